// The PNG reader's row filters: its SSE2 and scalar code agree row by row.
//
// The SSE2 code gives the bytes the scalar code gives, for every filter and
// pixel size, on the same rows: widths around the 16-byte vector, bytes at
// random and bytes that tie and wrap (Paeth's ties, Average's ninth bit),
// rows above of each kind.
#include "PngPrivate.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <string>
#include <vector>

namespace imagetest {
namespace {

using host::image::kSlack;

using Row = std::vector<unsigned char>;

struct Content {
    const char* name;
    const unsigned char* values;  // drawn from at random; null for any byte
    std::size_t count;
};

constexpr unsigned char kEdges[] = {0, 1, 2, 127, 128, 254, 255};
constexpr unsigned char kZero[] = {0};

constexpr Content kRows[] = {
    {"any bytes", nullptr, 0},
    {"edge bytes", kEdges, sizeof kEdges},
};
constexpr Content kRowsAbove[] = {
    {"any bytes", nullptr, 0},
    {"edge bytes", kEdges, sizeof kEdges},
    {"zeros", kZero, 1},
};

constexpr std::size_t kPixelBytes[] = {1, 2, 3, 4, 6, 8};
constexpr std::size_t kWidths[] = {1, 2, 3, 5, 15, 16, 17, 33, 101};

Row makeRow(const Content& content, std::size_t n, std::mt19937* random) {
    Row row(n + kSlack);
    std::uniform_int_distribution<std::size_t> pick(0, content.values ? content.count - 1 : 255);
    for (unsigned char& byte : row)
        byte = content.values ? content.values[pick(*random)] : static_cast<unsigned char>(pick(*random));
    return row;
}

TEST(PngUnfilter, SimdRowsMatchTheScalarCode) {
    std::mt19937 random(11);
    for (int type = 0; type <= 4; ++type)
        for (std::size_t bpp : kPixelBytes)
            for (std::size_t width : kWidths)
                for (const Content& rowKind : kRows)
                    for (const Content& aboveKind : kRowsAbove) {
                        const std::size_t n = width * bpp;
                        SCOPED_TRACE("filter " + std::to_string(type) + ", " + std::to_string(bpp) +
                                     " bytes a pixel, " + std::to_string(width) + " pixels, row of " +
                                     rowKind.name + ", row above of " + aboveKind.name);
                        const Row src = makeRow(rowKind, n, &random);
                        const Row prev = makeRow(aboveKind, n, &random);
                        // Poisoned apart, so that a byte neither writes differs too.
                        Row scalar(n + kSlack, 0xa5);
                        Row simd(n + kSlack, 0x5a);
                        host::image::unfilterScalar(type, scalar.data(), src.data(), prev.data(), n, bpp);
                        host::image::unfilter(type, simd.data(), src.data(), prev.data(), n, bpp);
                        // The slack past the row is the SIMD code's to write.
                        ASSERT_EQ(Row(scalar.begin(), scalar.begin() + n), Row(simd.begin(), simd.begin() + n));
                    }
}

}  // namespace
}  // namespace imagetest
