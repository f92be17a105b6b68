#pragma once
// A picture read by the host's image reader the way the interface's image
// class reads one (the session's limits, its messages, its journal line and
// injected faults), through the engine's C interface: for test programs,
// which are not always built in the C++ ABI of the interface classes.
#include "Engine.h"

#include <cstdint>
#include <string>

namespace host::testing {

class EngineImage {
public:
    EngineImage() = default;
    EngineImage(const EngineImage&) = delete;
    EngineImage& operator=(const EngineImage&) = delete;
    ~EngineImage() { pt_image_free(pixels_); }

    // The picture at `path`, replacing the one held; none after a failure.
    pt_status read(const std::string& path) {
        pt_image_free(pixels_);
        return pt_image_read(path.c_str(), &pixels_, &width_, &height_);
    }
    const unsigned char* pixels() const { return pixels_; }
    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }

private:
    unsigned char* pixels_ = nullptr;
    std::uint32_t width_ = 0, height_ = 0;
};

}  // namespace host::testing
