#pragma once
// The PNG reader the host used before it read PNG itself (libpng's
// progressive API), kept for the tests, the differential fuzzer and the
// benchmarks: the reference the host's own reader is held to, byte for byte
// and verdict for verdict.
#include "Encoders.h"
#include "image/ImageReader.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace imagetest {

struct ReferenceRead {
    host::image::ReadError error = host::image::ReadError::none;
    std::string detail;  // libpng's words, or the reader's
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    Bytes pixels;  // 8-bit RGBA, bottom-up, as the host's reader gives them
};

// The whole of `data` as a PNG file; what is not one is "not an image".
ReferenceRead readPngWithLibpng(const unsigned char* data, std::size_t size, const host::image::Limits& limits);

}  // namespace imagetest
