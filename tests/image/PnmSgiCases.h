#pragma once
// The PNM and SGI files of every kind the reader takes, and the RGBA each
// must read as, worked out here from the samples written: the nearest 8-bit
// value, halves up, in exact integer arithmetic. The reader's own tests and
// the comparison with PIL go through the same table.
#include "Encoders.h"
#include "PnmEncoder.h"
#include "SgiEncoder.h"

#include <cstdint>
#include <string>
#include <vector>

namespace imagetest {

struct PnmCase {
    std::string name;
    PnmImage image;
};

struct SgiCase {
    std::string name;
    SgiImage image;
};

std::vector<PnmCase> pnmCases();
std::vector<SgiCase> sgiCases();

// v * 255 / maxval to the nearest integer, halves up.
inline unsigned char nearestByte(std::uint32_t v, std::uint32_t maxval) {
    return static_cast<unsigned char>((std::uint64_t{2} * v * 255 + maxval) / (std::uint64_t{2} * maxval));
}

// What the file of `image` reads as: RGBA, the bottom row first.
Bytes expectedRgba(const PnmImage& image);
Bytes expectedRgba(const SgiImage& image);

// Samples of a test pattern, 0 to maxval, every value of a small maxval
// among the first maxval + 1, maxval itself first.
std::uint16_t patternSample(std::size_t i, std::uint32_t maxval);

}  // namespace imagetest
