// The PNG reader's row filters: its SSE2 and scalar code agree row by row.
//
// The SSE2 code, and the code taking two rows at once, give the bytes the
// scalar code gives a row at a time, for every filter and pixel size, on
// the same rows: widths around the 16-byte vector, bytes at random and bytes
// that tie and wrap (Paeth's ties, Average's ninth bit), rows above of each
// kind.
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

// The filters as the format defines them, a byte at a time: what the
// scalar code is held to.
unsigned char textbookPaeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = p > a ? p - a : a - p;
    const int pb = p > b ? p - b : b - p;
    const int pc = p > c ? p - c : c - p;
    if (pa <= pb && pa <= pc) return static_cast<unsigned char>(a);
    return static_cast<unsigned char>(pb <= pc ? b : c);
}

Row textbookUnfilter(int type, const Row& src, const Row& prev, std::size_t n, std::size_t bpp) {
    Row out(n);
    for (std::size_t i = 0; i < n; ++i) {
        const int a = i >= bpp ? out[i - bpp] : 0;
        const int b = prev[i];
        const int c = i >= bpp ? prev[i - bpp] : 0;
        const int predictor = type == 1 ? a : type == 2 ? b : type == 3 ? (a + b) / 2 : type == 4 ? textbookPaeth(a, b, c) : 0;
        out[i] = static_cast<unsigned char>(src[i] + predictor);
    }
    return out;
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
                        ASSERT_EQ(textbookUnfilter(type, src, prev, n, bpp), Row(scalar.begin(), scalar.begin() + n));
                    }
}

// Two rows at once give what the scalar code gives a row at a time, for
// every pair of filters: the second row over the first as unfiltered.
TEST(PngUnfilter, TwoRowsAtOnceMatchTheScalarCodeRowByRow) {
    std::mt19937 random(12);
    for (int typeA = 0; typeA <= 4; ++typeA)
        for (int typeB = 0; typeB <= 4; ++typeB)
            for (std::size_t bpp : kPixelBytes)
                for (std::size_t width : kWidths)
                    for (const Content& rowKind : kRows)
                        for (const Content& aboveKind : kRowsAbove) {
                            const std::size_t n = width * bpp;
                            SCOPED_TRACE("filters " + std::to_string(typeA) + " then " + std::to_string(typeB) +
                                         ", " + std::to_string(bpp) + " bytes a pixel, " + std::to_string(width) +
                                         " pixels, rows of " + rowKind.name + ", row above of " + aboveKind.name);
                            const Row srcA = makeRow(rowKind, n, &random);
                            const Row srcB = makeRow(rowKind, n, &random);
                            const Row prev = makeRow(aboveKind, n, &random);
                            Row scalarA(n + kSlack, 0xa5), scalarB(n + kSlack, 0xa5);
                            Row twoA(n + kSlack, 0x5a), twoB(n + kSlack, 0x5a);
                            host::image::unfilterScalar(typeA, scalarA.data(), srcA.data(), prev.data(), n, bpp);
                            host::image::unfilterScalar(typeB, scalarB.data(), srcB.data(), scalarA.data(), n, bpp);
                            host::image::unfilterTwo(typeA, typeB, twoA.data(), twoB.data(), srcA.data(),
                                                     srcB.data(), prev.data(), n, bpp);
                            ASSERT_EQ(Row(scalarA.begin(), scalarA.begin() + n), Row(twoA.begin(), twoA.begin() + n));
                            ASSERT_EQ(Row(scalarB.begin(), scalarB.begin() + n), Row(twoB.begin(), twoB.begin() + n));
                        }
}

}  // namespace
}  // namespace imagetest
