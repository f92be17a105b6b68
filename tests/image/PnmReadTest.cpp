// PBM, PGM, PPM and PAM: every kind read exactly, bottom row first, from
// headers and plain samples spaced every way Netpbm allows; the first of
// several pictures; every maxval scaled to the nearest 8-bit value, 65535
// as PNG's 16-bit samples are.
#include "PnmSgiCases.h"
#include "ReadBack.h"

#include <png.h>

#include <algorithm>

namespace imagetest {
namespace {

TEST(PnmFormats, EveryKindReadsExactly) {
    TempDir dir;
    for (const PnmCase& c : pnmCases()) {
        SCOPED_TRACE(c.name);
        const Read read = readBoth(dir, c.name + ".pnm", encodePnm(c.image));
        ASSERT_TRUE(read.result) << read.result.reason << " / " << read.result.detail;
        EXPECT_EQ(read.width, c.image.width);
        EXPECT_EQ(read.height, c.image.height);
        EXPECT_EQ(read.pixels, expectedRgba(c.image));
    }
}

// A 3 x 2 grey picture of maxval 255 behind each header: the same pixels.
TEST(PnmFormats, HeadersSpacedAsNetpbmAllows) {
    TempDir dir;
    PnmImage base;
    base.kind = '5';
    base.width = 3;
    base.height = 2;
    base.samples = {10, 20, 30, 40, 50, 60};
    const Bytes want = expectedRgba(base);
    struct Case {
        const char* name;
        char kind;
        const char* header;
    };
    const Case cases[] = {
        {"spaces only", '5', "P5 3 2 255 "},
        {"a comment line", '5', "P5\n# made by hand\n3 2\n255\n"},
        {"comments right after the magic and a number", '5', "P5#a\n3#b\n 2\t255\n"},
        {"a comment ending the header", '5', "P5 3 2 255#the samples follow this line\n"},
        {"a comment ended by CR", '5', "P5 #c\r3 2 255\n"},
        {"CR LF between the numbers", '5', "P5\r\n3\r\n2\r\n255\n"},
        {"vertical tab and form feed", '5', "P5\v3\f2 255\t"},
        {"leading zeros", '5', "P5\n0003 02\n00255\n"},
        {"blank lines and comments", '5', "P5\n\n#a\n#b\n\n3 2\n#c\n255\n"},
        {"an empty comment", '5', "P5\n#\n3 2 255\n"},
        {"pam", '7', "P7\nWIDTH 3\nHEIGHT 2\nDEPTH 1\nMAXVAL 255\nTUPLTYPE GRAYSCALE\nENDHDR\n"},
        {"pam in another order, with comments, blank lines and indents", '7',
         "P7\n#made by hand\n\n  TUPLTYPE GRAYSCALE\nMAXVAL 255\n\tDEPTH 1\n  # indented comment\nHEIGHT 2\nWIDTH 3\nENDHDR\n"},
        {"pam with CR LF line ends and blanks after values", '7',
         "P7\r\nWIDTH 3 \r\nHEIGHT\t2\r\nDEPTH 1\r\nMAXVAL 255\r\nTUPLTYPE GRAYSCALE \r\nENDHDR\r\n"},
        {"pam with an empty TUPLTYPE line first", '7',
         "P7\nWIDTH 3\nHEIGHT 2\nDEPTH 1\nMAXVAL 255\nTUPLTYPE\nTUPLTYPE GRAYSCALE\nENDHDR\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PnmImage image = base;
        image.kind = c.kind;
        image.header = c.header;
        const Read read = readBoth(dir, "h.pnm", encodePnm(image));
        ASSERT_TRUE(read.result) << read.result.reason << " / " << read.result.detail;
        EXPECT_EQ(read.width, 3u);
        EXPECT_EQ(read.height, 2u);
        EXPECT_EQ(read.pixels, want);
    }
}

// Plain samples apart by any whitespace or comments; a bitmap's pixels need
// none between them.
TEST(PnmFormats, PlainSamplesSpacedAnyWay) {
    TempDir dir;
    struct Case {
        const char* name;
        char kind;
        const char* separator;
    };
    const Case cases[] = {
        {"newlines", '2', "\n"},          {"tabs", '2', "\t"},         {"several spaces", '2', "   "},
        {"CR LF", '3', "\r\n"},           {"a comment", '2', " # between\n"}, {"a comment straight after", '3', "#x\n"},
        {"a comment ended by CR", '2', "#x\r"}, {"bitmap, none", '1', ""}, {"bitmap, comments", '1', "#0 1\n"},
        {"bitmap, newlines", '1', "\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PnmImage image;
        image.kind = c.kind;
        image.width = 4;
        image.height = 3;
        image.maxval = c.kind == '1' ? 1 : 1000;
        const unsigned channels = c.kind == '3' ? 3 : 1;
        for (std::size_t i = 0; i < 4 * 3 * channels; ++i) image.samples.push_back(patternSample(i, image.maxval));
        image.separator = c.separator;
        const Read read = readBoth(dir, "plain.pnm", encodePnm(image));
        ASSERT_TRUE(read.result) << read.result.reason << " / " << read.result.detail;
        EXPECT_EQ(read.pixels, expectedRgba(image));
    }
}

// Several pictures in a file: the first is read, and nothing after it.
TEST(PnmFormats, TheFirstOfSeveralPictures) {
    TempDir dir;
    PnmImage first;
    first.kind = '6';
    first.width = 2;
    first.height = 2;
    first.samples = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    PnmImage second = first;
    second.width = 3;
    second.samples.assign(18, 200);
    for (char kind : {'6', '3', '7'}) {
        SCOPED_TRACE(kind);
        PnmImage a = first;
        PnmImage b = second;
        a.kind = b.kind = kind;
        a.tupleType = b.tupleType = "RGB";
        const Read read = readBoth(dir, "two.pnm", cat(encodePnm(a), encodePnm(b)));
        ASSERT_TRUE(read.result) << read.result.reason;
        EXPECT_EQ(read.width, 2u);
        EXPECT_EQ(read.pixels, expectedRgba(a));
        // And a second picture cut short, or no picture at all, after it.
        const Read cut = readBoth(dir, "cut.pnm", cat(encodePnm(a), {'P', '6', '\n', '9'}));
        ASSERT_TRUE(cut.result) << cut.result.reason;
        EXPECT_EQ(cut.pixels, expectedRgba(a));
    }
}

// Every sample of every maxval up to 300, and of a few larger ones: the
// nearest 8-bit value, halves up.
TEST(PnmFormats, EveryMaxvalScalesToTheNearestByte) {
    std::vector<std::uint32_t> maxvals;
    for (std::uint32_t m = 1; m <= 300; ++m) maxvals.push_back(m);
    for (std::uint32_t m : {510u, 1000u, 1023u, 4095u, 32767u, 65534u}) maxvals.push_back(m);
    for (std::uint32_t maxval : maxvals) {
        SCOPED_TRACE("maxval " + std::to_string(maxval));
        PnmImage image;
        image.kind = '5';
        image.width = maxval + 1;
        image.height = 1;
        image.maxval = maxval;
        for (std::uint32_t v = 0; v <= maxval; ++v) image.samples.push_back(static_cast<std::uint16_t>(v));
        const Bytes file = encodePnm(image);
        const Read read = readMemory(file, "scale.pgm");
        ASSERT_TRUE(read.result) << read.result.reason;
        for (std::uint32_t v = 0; v <= maxval; ++v)
            ASSERT_EQ(pixelAt(read, v, 0)[0], nearestByte(v, maxval)) << "sample " << v;
    }
}

// Maxval 65535 is PNG's 16 bits: every value, grey and in colour, reads as
// the PNG reader reads the same samples from a libpng-written PNG.
TEST(PnmFormats, Maxval65535ReadsAsSixteenBitPng) {
    for (bool colour : {false, true}) {
        SCOPED_TRACE(colour ? "RGB" : "grey");
        const unsigned channels = colour ? 3 : 1;
        PnmImage pnm;
        pnm.kind = colour ? '6' : '5';
        pnm.width = 256;
        pnm.height = colour ? 86 : 256;
        pnm.maxval = 65535;
        PngImage png;
        png.width = static_cast<int>(pnm.width);
        png.height = static_cast<int>(pnm.height);
        png.colourType = colour ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY;
        png.bitDepth = 16;
        for (std::size_t i = 0; i < std::size_t{pnm.width} * pnm.height * channels; ++i)
            pnm.samples.push_back(static_cast<std::uint16_t>(i * 40503 % 65536));
        png.samples = pnm.samples;
        const Read fromPnm = readMemory(encodePnm(pnm), "all.ppm");
        const Read fromPng = readMemory(encodePng(png), "all.png");
        ASSERT_TRUE(fromPnm.result) << fromPnm.result.reason;
        ASSERT_TRUE(fromPng.result) << fromPng.result.reason;
        EXPECT_TRUE(fromPnm.pixels == fromPng.pixels);
        // Every 16-bit value is there.
        std::vector<bool> seen(65536);
        for (std::uint16_t v : pnm.samples) seen[v] = true;
        EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 65536);
    }
}

// The format is told from the bytes, whatever the name says.
TEST(PnmFormats, NameDoesNotChooseTheFormat) {
    TempDir dir;
    const PnmCase c = pnmCases().front();
    const Read read = readBoth(dir, "really-a-pbm.png", encodePnm(c.image));
    ASSERT_TRUE(read.result) << read.result.reason;
    EXPECT_EQ(read.pixels, expectedRgba(c.image));
}

}  // namespace
}  // namespace imagetest
