#pragma once
// Hand-made Radiance HDR files: the header, the resolution line and the
// scanlines, flat or in the new-style run-length coding.
#include "Encoders.h"

#include <cstdint>
#include <string>

namespace imagetest {

struct HdrImage {
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    Bytes rgbe;  // 4 bytes a pixel, scanlines in file order
    bool rle = false;
    std::string magic = "#?RADIANCE";
    std::string variables = "FORMAT=32-bit_rle_rgbe\n";  // each line ends in a newline
    std::string resolution;  // empty: "-Y H +X W"
};

Bytes encodeHdr(const HdrImage& image);

// One channel of a scanline in the new-style coding: runs of 3 to 127,
// literals of up to 128.
Bytes hdrRuns(const Bytes& channel);

}  // namespace imagetest
