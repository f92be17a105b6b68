#pragma once
// stb_image's decode of a TGA or BMP held in memory, as RGBA rows bottom-up
// (StbReference.cpp): the reference the reader's own decoders are held to.
#include "Encoders.h"

#include <cstdint>
#include <string>

namespace imagetest {

struct StbDecoded {
    bool read = false;
    std::string reason;  // stb's, when it refuses
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    Bytes pixels;  // RGBA, bottom row first
};

StbDecoded stbDecode(const Bytes& file);

}  // namespace imagetest
