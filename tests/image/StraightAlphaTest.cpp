// The table that divides associated alpha out, against the rounded division
// for every sample and alpha.
#include "StraightAlpha.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

TEST(StraightAlpha, everyEntryIsTheRoundedQuotient) {
    const host::image::StraightAlphaTable& table = host::image::straightAlphaTable();
    for (unsigned a = 0; a < 256; ++a)
        for (unsigned c = 0; c < 256; ++c) {
            const unsigned want =
                a == 0 ? 0 : std::min(255u, static_cast<unsigned>(std::floor(c * 255.0 / a + 0.5)));
            ASSERT_EQ(table[a][c], want) << "c " << c << ", a " << a;
        }
}

}  // namespace
