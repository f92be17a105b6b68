#pragma once
// Associated alpha divided out, c = round(c * 255 / a), by looking up
// instead of dividing for every sample.
#include <array>
#include <cstdint>

namespace host::image {

// Entry [a][c]: (c * 255 + a / 2) / a, at most 255; 0 where a is 0.
// Built on first use, each alpha's row by stepping c * 255 + a / 2 up by
// 255 with its quotient and remainder (one division an alpha).
using StraightAlphaTable = std::array<std::array<unsigned char, 256>, 256>;

inline const StraightAlphaTable& straightAlphaTable() {
    static const StraightAlphaTable table = [] {
        StraightAlphaTable t{};
        for (unsigned a = 1; a < 256; ++a) {
            const unsigned stepQuotient = 255 / a;
            const unsigned stepRemainder = 255 % a;
            unsigned quotient = 0;
            unsigned remainder = a / 2;
            for (unsigned char& entry : t[a]) {
                entry = static_cast<unsigned char>(quotient < 255 ? quotient : 255);
                quotient += stepQuotient;
                remainder += stepRemainder;
                if (remainder >= a) {
                    remainder -= a;
                    ++quotient;
                }
            }
        }
        return t;
    }();
    return table;
}

}  // namespace host::image
