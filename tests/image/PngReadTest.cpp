// PNG: every colour type and bit depth comes out as the stored values in
// 8-bit RGBA, bottom-up, whatever gAMA or interlacing the file has.
#include "ReadBack.h"

#include <png.h>

#include <cmath>

namespace imagetest {
namespace {

// Checks a PNG reader by encoding pictures whose stored samples are known, reading them back and
// comparing every output byte. A table row goes through makeImage, which fills the samples,
// palette and transparency. encodePng turns that into a file, readBoth decodes it from disk and
// from memory, and expectedPixels works out the wanted bytes from the same samples without the
// reader. Hand-built pictures cover full palettes and row order. The result must be asserted
// before the pixels are compared, since a failed read has none.
struct PngCase {
    const char* name;
    int colourType;
    int bitDepth;
    bool interlaced;
    // Copied into the picture but ignored by expectedPixels, so a reader that applied gamma
    // correction would fail the comparison.
    bool gamma;
    // Means an alpha table for palette pictures and a single transparent colour for the other
    // types.
    bool trns;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// PngCase; without it a failure shows the raw bytes of the struct.
void PrintTo(const PngCase& c, std::ostream* os) { *os << c.name; }

constexpr int G = PNG_COLOR_TYPE_GRAY;
constexpr int GA = PNG_COLOR_TYPE_GRAY_ALPHA;
constexpr int RGB = PNG_COLOR_TYPE_RGB;
constexpr int RGBA = PNG_COLOR_TYPE_RGB_ALPHA;
constexpr int PAL = PNG_COLOR_TYPE_PALETTE;

// The booleans are positional: interlaced, gamma, trns. Rows must keep to depths PNG allows for
// the type, and trns stays false for types that already carry an alpha channel.
constexpr PngCase kPngCases[] = {
    {"grey1", G, 1, false, false, false},          {"grey2", G, 2, false, false, false},
    {"grey4", G, 4, false, false, false},          {"grey8", G, 8, false, false, false},
    {"grey16", G, 16, false, false, false},        {"grey2_trns", G, 2, false, false, true},
    {"grey8_trns", G, 8, false, false, true},      {"grey16_trns", G, 16, false, false, true},
    {"greyAlpha8", GA, 8, false, false, false},    {"greyAlpha16", GA, 16, false, false, false},
    {"rgb8", RGB, 8, false, false, false},         {"rgb16", RGB, 16, false, false, false},
    {"rgb8_trns", RGB, 8, false, false, true},     {"rgb16_trns", RGB, 16, false, false, true},
    {"rgba8", RGBA, 8, false, false, false},       {"rgba16", RGBA, 16, false, false, false},
    {"palette1", PAL, 1, false, false, false},     {"palette2", PAL, 2, false, false, false},
    {"palette4", PAL, 4, false, false, false},     {"palette8", PAL, 8, false, false, false},
    {"palette1_trns", PAL, 1, false, false, true},  {"palette2_trns", PAL, 2, false, false, true},
    {"palette4_trns", PAL, 4, false, false, true},  {"palette8_trns", PAL, 8, false, false, true},
    {"grey8_gamma", G, 8, false, true, false},     {"rgb8_gamma", RGB, 8, false, true, false},
    {"rgba16_gamma", RGBA, 16, false, true, false}, {"palette8_gamma", PAL, 8, false, true, false},
    {"grey4_interlaced", G, 4, true, false, false}, {"grey16_interlaced", G, 16, true, false, false},
    {"rgb8_interlaced", RGB, 8, true, true, false}, {"rgba16_interlaced", RGBA, 16, true, false, false},
    {"palette4_trns_interlaced", PAL, 4, true, false, true},
};

// Samples stored per pixel, not channels after decoding: a palette pixel counts as one because it
// stores just its index.
int channelsOf(int colourType) {
    return colourType == G || colourType == PAL ? 1 : colourType == GA ? 2 : colourType == RGB ? 3 : 4;
}

// A picture of distinct-looking samples; 16-bit values are spread so that
// scaling (rounding) and stripping (truncating) to 8 bits differ.
PngImage makeImage(const PngCase& c, int width, int height) {
    PngImage image;
    image.width = width;
    image.height = height;
    image.colourType = c.colourType;
    image.bitDepth = c.bitDepth;
    image.interlaced = c.interlaced;
    image.gamma = c.gamma;
    const std::uint32_t maxValue = (1u << c.bitDepth) - 1;
    // At depth 8 the palette stops at 200 entries, so indices are drawn below 200 rather than from
    // the full 0 to 255; depth 4 gives min(16, 200) = 16. Zero marks a picture without a palette.
    const std::uint32_t paletteSize = c.colourType == PAL ? std::min<std::uint32_t>(maxValue + 1, 200) : 0;
    // The fixed seed gives the same picture on every run, so a failure can be repeated.
    std::uint32_t state = 12345;
    auto next = [&state] {
        state = state * 1103515245u + 12345u;
        // The low bits of this kind of generator repeat after very short cycles, so they are
        // shifted out before the masks and remainders use the value.
        return state >> 8;
    };
    const std::size_t count = std::size_t(width) * height * channelsOf(c.colourType);
    for (std::size_t i = 0; i < count; ++i)
        image.samples.push_back(static_cast<std::uint16_t>(paletteSize != 0 ? next() % paletteSize : next() & maxValue));
    // The first pixel's colour recurs, so a colour tRNS has pixels to hit.
    const int channels = channelsOf(c.colourType);
    // Overwrites pixels 3, 8, 13 and so on with pixel 0; the bound leaves pictures of three pixels
    // or fewer untouched.
    for (std::size_t i = 3 * channels; i + channels <= count; i += 5 * channels)
        for (int k = 0; k < channels; ++k) image.samples[i + k] = image.samples[k];
    for (std::uint32_t i = 0; i < paletteSize; ++i) {
        image.palette.push_back(static_cast<std::uint8_t>(next()));
        image.palette.push_back(static_cast<std::uint8_t>(next()));
        image.palette.push_back(static_cast<std::uint8_t>(next()));
    }
    if (c.trns && c.colourType == PAL) {
        // Shorter than the palette: the entries past it stay opaque.
        for (std::uint32_t i = 0; i < (paletteSize + 1) / 2; ++i) image.trnsAlpha.push_back(static_cast<std::uint8_t>(next()));
    } else if (c.trns) {
        // No colour is stored with the flag: expectedPixels takes the first pixel's samples as the
        // transparent colour.
        image.trnsColour = true;
    }
    return image;
}

// At 16 bits, 65535 / 257 = 255, and 511 gives 1.99, rounded to 2, where keeping the high byte
// would give 1. At lower depths 255 divides exactly by the maximum, so depth 2 maps 0, 1, 2, 3 to
// 0, 85, 170, 255.
std::uint8_t to8(std::uint32_t value, int depth) {
    if (depth == 16) return static_cast<std::uint8_t>(std::lround(value / 257.0));
    return static_cast<std::uint8_t>(value * 255 / ((1u << depth) - 1));
}

// The reader's contract, computed independently: bottom-up 8-bit RGBA.
Bytes expectedPixels(const PngImage& image) {
    const int channels = channelsOf(image.colourType);
    Bytes out;
    for (int row = 0; row < image.height; ++row) {
        // Samples are held top row first, so with height 7 output row 0 is taken from picture row
        // 6.
        const int y = image.height - 1 - row;
        for (int x = 0; x < image.width; ++x) {
            const std::uint16_t* s = image.samples.data() + (std::size_t(y) * image.width + x) * channels;
            // Alpha starts opaque and keeps that value for types without alpha and for palette
            // entries past the end of trnsAlpha.
            std::uint8_t rgba[4] = {0, 0, 0, 255};
            switch (image.colourType) {
            case G: rgba[0] = rgba[1] = rgba[2] = to8(s[0], image.bitDepth); break;
            case GA:
                rgba[0] = rgba[1] = rgba[2] = to8(s[0], image.bitDepth);
                rgba[3] = to8(s[1], image.bitDepth);
                break;
            case RGB:
            case RGBA:
                for (int k = 0; k < channels; ++k) rgba[k] = to8(s[k], image.bitDepth);
                break;
            case PAL:
                for (int k = 0; k < 3; ++k) rgba[k] = image.palette[s[0] * 3 + k];
                if (s[0] < image.trnsAlpha.size()) rgba[3] = image.trnsAlpha[s[0]];
                break;
            }
            // Compares the stored samples, not the 8-bit results: two 16-bit greys that round to
            // the same byte must not both turn transparent.
            if (image.trnsColour && std::equal(s, s + channels, image.samples.data())) rgba[3] = 0;
            out.insert(out.end(), rgba, rgba + 4);
        }
    }
    return out;
}

// The first differing pixel, for a readable failure.
std::string firstDifference(const Bytes& got, const Bytes& want, int width) {
    // With width 13, byte 57 is pixel 14, reported as column 1, row 1, channel 1. Rows are buffer
    // rows, counted from the bottom of the picture. If the shared length matches, only a size
    // difference is left to report.
    for (std::size_t i = 0; i < std::min(got.size(), want.size()); ++i)
        if (got[i] != want[i]) {
            const std::size_t pixel = i / 4;
            return "pixel (" + std::to_string(pixel % width) + ", row " + std::to_string(pixel / width) +
                   ") channel " + std::to_string(i % 4) + ": got " + std::to_string(got[i]) + ", want " +
                   std::to_string(want[i]);
        }
    return got.size() == want.size() ? "" : "sizes differ";
}

class PngFormats : public ::testing::TestWithParam<PngCase> {
protected:
    TempDir dir_;
};

TEST_P(PngFormats, DecodesStoredValuesBottomUp) {
    // Thirteen pixels do not fill whole bytes below depth 8: at depth 1 a row takes two bytes with
    // three bits left over, which must not leak into the next row.
    const PngImage image = makeImage(GetParam(), 13, 7);
    const Read read = readBoth(dir_, std::string(GetParam().name) + ".png", encodePng(image));
    ASSERT_TRUE(read.result) << read.result.reason << " / " << read.result.detail;
    EXPECT_EQ(read.width, 13u);
    EXPECT_EQ(read.height, 7u);
    const Bytes want = expectedPixels(image);
    EXPECT_TRUE(read.pixels == want) << firstDifference(read.pixels, want, image.width);
}

// The case name becomes part of the test name, so names must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(AllTypes, PngFormats, ::testing::ValuesIn(kPngCases),
                         [](const ::testing::TestParamInfo<PngCase>& info) { return std::string(info.param.name); });

// Small pictures leave some Adam7 passes empty; the reader must still notice
// its last row, and every pass must land where the plain file puts it.
TEST(PngInterlace, EverySizeMatchesThePlainFile) {
    TempDir dir;
    // Adam7's second pass starts at column 4 and its third at row 4, so smaller sizes leave those
    // empty; 1x1 fills the first pass alone, while 8x8 fills all seven.
    constexpr int kSizes[][2] = {{1, 1}, {2, 1}, {1, 2}, {2, 2}, {3, 3}, {4, 5}, {5, 4}, {7, 9},
                                 {8, 8}, {9, 1}, {1, 9}, {17, 3}, {3, 17}, {33, 31}};
    for (const auto& size : kSizes) {
        SCOPED_TRACE(std::to_string(size[0]) + "x" + std::to_string(size[1]));
        // Four varied bytes per pixel make a misplaced pixel show up. expectedPixels does not look
        // at the interlaced flag, so its answer is that of the plain layout.
        PngImage image = makeImage({"rgba8", RGBA, 8, true, false, false}, size[0], size[1]);
        const Read read = readBoth(dir, "interlaced.png", encodePng(image));
        ASSERT_TRUE(read.result) << read.result.reason << " / " << read.result.detail;
        const Bytes want = expectedPixels(image);
        EXPECT_TRUE(read.pixels == want) << firstDifference(read.pixels, want, image.width);
    }
}

// Palettes and palette tRNS chunks of every length up to the largest the
// format allows, with every index in use: the last entries are the ones a
// bound off by one loses.
TEST(PngPalette, EveryEntryUpToAFullPaletteAndTrns) {
    TempDir dir;
    struct Case {
        const char* name;
        int bitDepth;
        unsigned entries;
        unsigned trnsEntries;
    };
    constexpr Case kCases[] = {
        {"one entry", 8, 1, 0},          {"one entry, its tRNS", 1, 1, 1},
        {"16 entries at depth 4", 4, 16, 16},
        {"255 entries", 8, 255, 0},      {"256 entries", 8, 256, 0},
        {"256 entries, 255 in tRNS", 8, 256, 255}, {"256 entries, 256 in tRNS", 8, 256, 256},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        PngImage image;
        image.colourType = PAL;
        image.bitDepth = c.bitDepth;
        image.width = 16;
        // Rounds up to whole rows of 16: 255 entries give 270 / 16 = 16 rows, whose 256th pixel is
        // the filler.
        image.height = static_cast<int>((c.entries + 15) / 16);
        // Red equals the index, so no two entries share a colour and an index off by one always
        // shows.
        for (unsigned i = 0; i < c.entries; ++i) {
            image.palette.push_back(static_cast<std::uint8_t>(i));
            image.palette.push_back(static_cast<std::uint8_t>(255 - i));
            image.palette.push_back(static_cast<std::uint8_t>(i * 7));
        }
        // Alphas fall from 255, so with 255 of them entry 254 gets 1 while entry 255 has none and
        // must come out opaque.
        for (unsigned i = 0; i < c.trnsEntries; ++i) image.trnsAlpha.push_back(static_cast<std::uint8_t>(255 - i));
        // Every index once, from the last one down, then index 0 to fill the row.
        for (int i = 0; i < image.width * image.height; ++i)
            image.samples.push_back(static_cast<std::uint16_t>(static_cast<unsigned>(i) < c.entries ? c.entries - 1 - i : 0));
        const Bytes file = encodePng(image);
        ASSERT_FALSE(file.empty());
        const Read read = readBoth(dir, "palette.png", file);
        ASSERT_TRUE(read.result) << read.result.reason << " / " << read.result.detail;
        const Bytes want = expectedPixels(image);
        EXPECT_TRUE(read.pixels == want) << firstDifference(read.pixels, want, image.width);
    }
}

// The expected bytes are written by hand, without expectedPixels, so a wrong row flip in that
// helper cannot hide the same mistake in the reader.
TEST(PngRowOrder, TopRowOfThePictureIsTheLastBufferRow) {
    TempDir dir;
    PngImage image;
    image.width = 2;
    image.height = 3;
    image.colourType = RGB;
    // Top row red, middle green, bottom blue, as displayed.
    image.samples = {255, 0, 0, 255, 0, 0, 0, 255, 0, 0, 255, 0, 0, 0, 255, 0, 0, 255};
    const Read read = readBoth(dir, "rows.png", encodePng(image));
    ASSERT_TRUE(read.result) << read.result.reason;
    EXPECT_EQ(pixelAt(read, 1, 0)[2], 255) << "buffer row 0 is the bottom (blue) row";
    EXPECT_EQ(pixelAt(read, 0, 2)[0], 255) << "buffer row 2 is the top (red) row";
    // The middle of three rows stays in place when flipped, so this checks its content, while the
    // two outer rows prove the order.
    EXPECT_EQ(pixelAt(read, 0, 1)[1], 255);
}

}  // namespace
}  // namespace imagetest
