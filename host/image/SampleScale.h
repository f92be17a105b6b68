#pragma once
// Samples of other ranges brought to 8 bits, for the readers of our own
// that take them (PNM, SGI): one rule, rounding to the nearest value.
#include <cstdint>
#include <vector>

namespace host::image {

// v * 255 / maxval rounded to the nearest, halves up. For maxval 65535 this
// is the rule 16-bit PNG samples are reduced by, (v * 255 + 32895) >> 16, to
// the last value: no 16-bit value lies half way between two 8-bit ones.
inline unsigned char scaleSample(std::uint32_t v, std::uint32_t maxval) {
    return static_cast<unsigned char>((v * 255u + maxval / 2) / maxval);
}

// 16-bit samples, as PNG's are reduced.
inline unsigned char reduce16(std::uint32_t v) { return static_cast<unsigned char>((v * 255u + 32895u) >> 16); }

// Every sample 0 .. maxval scaled, so that a row is scaled by looking up.
inline std::vector<unsigned char> scaleTable(std::uint32_t maxval) {
    std::vector<unsigned char> table(std::size_t{maxval} + 1);
    for (std::uint32_t v = 0; v <= maxval; ++v) table[v] = scaleSample(v, maxval);
    return table;
}

}  // namespace host::image
