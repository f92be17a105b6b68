// The PNG reader's row code: its vector and scalar code agree row by row.
//
// The SSE2 code, and the code taking two rows at once, give the bytes the
// scalar code gives a row at a time, for every filter and pixel size, on
// the same rows: widths around the 16-byte vector, bytes at random and bytes
// that tie and wrap (Paeth's ties, Average's ninth bit), rows above of each
// kind. And each vector code's expansion gives what the scalar code gives,
// for every pixel kind.
#include "PngPrivate.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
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
        const int predictor =
            type == 1 ? a : type == 2 ? b : type == 3 ? (a + b) / 2 : type == 4 ? textbookPaeth(a, b, c) : 0;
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

// ---- expansion ----

struct PixelKind {
    const char* name;
    int colour;
    int depth;
    int channels;
    bool colourKey;
};

constexpr PixelKind kPixelKinds[] = {
    {"grey 1", 0, 1, 1, false},         {"grey 2", 0, 2, 1, true},          {"grey 4", 0, 4, 1, false},
    {"grey 8", 0, 8, 1, false},         {"grey 8 keyed", 0, 8, 1, true},    {"grey 16", 0, 16, 1, false},
    {"grey 16 keyed", 0, 16, 1, true},  {"RGB 8", 2, 8, 3, false},          {"RGB 8 keyed", 2, 8, 3, true},
    {"RGB 16", 2, 16, 3, false},        {"RGB 16 keyed", 2, 16, 3, true},   {"palette 1", 3, 1, 1, false},
    {"palette 4", 3, 4, 1, false},      {"palette 8", 3, 8, 1, false},      {"grey+alpha 8", 4, 8, 2, false},
    {"grey+alpha 16", 4, 16, 2, false}, {"RGBA 8", 6, 8, 4, false},         {"RGBA 16", 6, 16, 4, false},
};

struct CodeCase {
    const char* name;
    host::image::RowCode code;
};

constexpr CodeCase kVectorCodes[] = {
    {"SSE2", host::image::RowCode::sse2},
    {"SSSE3", host::image::RowCode::ssse3},
};

// Keys: two that the rows' samples often match (every sample drawn from
// few values), the second at the top of 8 bits; one past 8 bits that no
// 8-bit sample matches.
struct KeyCase {
    const char* name;
    unsigned key[3];
};

constexpr KeyCase kKeys[] = {
    {"key 1 0 255", {1, 0, 255}},
    {"key 255 255 255", {255, 255, 255}},
    {"key past 8 bits", {256, 1, 0}},
};

// The rows each code expands against the scalar code's, bytes of each
// content (and, for 16-bit samples, every value in turn), into
// destinations poisoned apart, at the step of a row without interlacing
// and at one of Adam7's.
TEST(PngExpand, VectorRowsMatchTheScalarCode) {
    std::mt19937 random(13);
    constexpr unsigned char kFew[] = {0, 1, 255};
    const Content contents[] = {{"any bytes", nullptr, 0}, {"few bytes", kFew, sizeof kFew}};
    constexpr std::uint32_t kCounts[] = {1, 3, 4, 5, 7, 8, 9, 15, 16, 17, 33, 101, 32768};
    for (const CodeCase& code : kVectorCodes) {
        if (!host::image::rowCodeRuns(code.code)) {
            std::printf("%s: not in this build or on this CPU\n", code.name);
            continue;
        }
        for (const PixelKind& kind : kPixelKinds)
            for (const KeyCase& key : kKeys)
                for (std::uint32_t count : kCounts)
                    for (int content = 0; content < 3; ++content)
                        for (std::size_t step : {std::size_t{4}, std::size_t{8}}) {
                            if (!kind.colourKey && &key != &kKeys[0]) continue;
                            host::image::Layout L;
                            L.width = count;
                            L.height = 1;
                            L.colour = kind.colour;
                            L.depth = kind.depth;
                            L.channels = kind.channels;
                            L.bitsPerPixel = static_cast<std::size_t>(kind.channels * kind.depth);
                            L.bpp = L.bitsPerPixel < 8 ? 1 : L.bitsPerPixel / 8;
                            host::image::Transparency t;
                            t.colourKey = kind.colourKey;
                            for (int c = 0; c < 3; ++c) t.key[c] = key.key[c];
                            for (int e = 0; e < 256; ++e)
                                for (int c = 0; c < 4; ++c)
                                    t.palette[e][c] = static_cast<unsigned char>(e * 7 + c * 61);
                            const std::size_t n = (std::size_t{count} * L.bitsPerPixel + 7) / 8;
                            const char* contentName = content < 2 ? contents[content].name : "16-bit values counting";
                            SCOPED_TRACE(std::string(code.name) + ", " + kind.name + ", " + key.name + ", " +
                                         std::to_string(count) + " pixels of " + contentName + ", step " +
                                         std::to_string(step));
                            Row row = makeRow(contents[content < 2 ? content : 0], n, &random);
                            if (content == 2)
                                for (std::size_t i = 0; i + 1 < n; i += 2) {
                                    row[i] = static_cast<unsigned char>(i / 2 >> 8);
                                    row[i + 1] = static_cast<unsigned char>(i / 2);
                                }
                            const std::size_t out = std::size_t{count} * step;
                            Row scalar(out, 0xa5);
                            Row vector(out, 0xa5);
                            host::image::expandRowBy(host::image::RowCode::scalar, L, t, row.data(), count,
                                                     scalar.data(), step);
                            host::image::expandRowBy(code.code, L, t, row.data(), count, vector.data(), step);
                            ASSERT_EQ(scalar, vector);
                        }
    }
}

}  // namespace
}  // namespace imagetest
