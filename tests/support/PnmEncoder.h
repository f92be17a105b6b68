#pragma once
// Netpbm files written byte by byte: PBM, PGM and PPM, plain and binary
// (P1 to P6), and PAM (P7), with the header's and the plain samples'
// spacing chosen by the caller.
#include "Encoders.h"

#include <cstdint>
#include <string>
#include <vector>

namespace imagetest {

struct PnmImage {
    char kind = '6';  // the magic number's digit, '1' to '7'
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    std::uint32_t maxval = 255;  // not written for P1 and P4
    std::string tupleType;       // P7's; its DEPTH is the channels it names
    // Samples as stored, channels interleaved, the top row first; for P1 and
    // P4, 1 for black.
    std::vector<std::uint16_t> samples;
    // The header as the file holds it, from the magic number to the
    // character ending it; empty for the usual "P6\n3 2\n255\n".
    std::string header;
    // Plain formats: what stands between samples, and a line end after
    // every `perLine` samples (0: none).
    std::string separator = " ";
    unsigned perLine = 0;
};

// Channels a pixel of `image` has: 1, 3, or for P7 its tuple type's.
unsigned pnmChannels(const PnmImage& image);

// The header encodePnm writes when `image.header` is empty.
std::string pnmHeader(const PnmImage& image);

Bytes encodePnm(const PnmImage& image);

}  // namespace imagetest
