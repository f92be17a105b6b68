// Radiance HDR: every kind read exactly, against the value the format gives
// each RGBE pixel; the variants not taken refused by name; broken and
// hostile files refused before the picture is allocated.
#include "HdrFiles.h"
#include "ReadBack.h"

#include <cmath>

namespace imagetest {
namespace {

using host::image::ReadError;

// Pixels of every kind: black (exponent 0), dim, bright past 1, the top of
// the range, and many exponents around 128 where 0..1 lies.
Bytes patterned(std::uint32_t width, std::uint32_t height) {
    // Filled in file order, four bytes a pixel (R, G, B, E), first scanline first. Whether that
    // scanline is the top or the bottom of the picture is left to the resolution line.
    Bytes rgbe;
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            // 31 and 41 share no factor, so 41 neighbouring pixels of a row take each value of i
            // once. In row 0, x = 0 gives i = 0 (black) and x = 4 gives 124 % 41 = 1 (exponent
            // 255), so even the 7-wide picture holds both extremes.
            const unsigned i = (x * 31 + y * 17) % 41;
            // Of the widths used here only 300 gets this constant right half: 150 equal pixels,
            // more than the 127 one run code can hold, so a channel needs several runs.
            if (x >= width / 2 && width > 16) {  // runs
                rgbe.insert(rgbe.end(), {200, 100, 50, 128});
                continue;
            }
            // Apart from the two extremes the exponents are 120 to 131. At 120 the brightest
            // mantissa gives 255.5 / 65536, which rounds to 1 of 255; at 131 it gives 255.5 / 32,
            // far past the clamp.
            const unsigned e = i == 0 ? 0 : i == 1 ? 255 : 120 + (i * 7 + y) % 12;
            // Red and green differ by 61 modulo 256, so they are never equal: no pixel here can
            // pass for a run-length header (2, 2) or an old-style run (1, 1, 1).
            for (int c = 0; c < 3; ++c) rgbe.push_back(static_cast<unsigned char>((i * 97 + c * 61 + x * 13) % 256));
            rgbe.push_back(static_cast<unsigned char>(e));
        }
    return rgbe;
}

// The picture worked out here: (m + 0.5) * 2^(e - 136) (0 where e is 0),
// clamped, scaled and rounded; rows bottom-up, columns left to right.
Bytes expected(const Bytes& rgbe, std::uint32_t width, std::uint32_t height, bool topDown, bool rightToLeft) {
    Bytes out(std::size_t{width} * height * 4);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            const unsigned char* p = &rgbe[(std::size_t{y} * width + x) * 4];
            // With the top scanline first, scanline 0 of a picture 4 high lands in row 3, the last
            // of the bottom-up buffer.
            const std::uint32_t row = topDown ? height - 1 - y : y;
            const std::uint32_t column = rightToLeft ? width - 1 - x : x;
            unsigned char* q = &out[(std::size_t{row} * width + column) * 4];
            for (int c = 0; c < 3; ++c) {
                // 136 is the exponent's bias of 128 plus the 8 bits of the mantissa. Mantissa 200
                // at exponent 128 is 200.5 / 256 = 0.783, which becomes 200 of 255.
                const double v = p[3] == 0 ? 0 : std::ldexp(p[c] + 0.5, p[3] - 136);
                // The clamp comes before the scaling, so the rounded value stays within 0..255 and
                // the cast cannot wrap for exponents up to 255.
                q[c] = static_cast<unsigned char>(std::lround(std::min(1.0, v) * 255));
            }
            q[3] = 255;
        }
    return out;
}

// Crosses sizes, orientations, coding and signature, and compares the whole pixel buffer with
// expected(), which works from the RGBE bytes and never sees the encoded file.
TEST(HdrRead, EveryKindExactlyAsTheFormatSays) {
    TempDir dir;
    struct Size {
        std::uint32_t width, height;
    };
    // 1 and 7 lie below the least width that may be run-length coded, 8 is that width, and 300 (1
    // * 256 + 44) needs both width bytes of the scanline header.
    const Size sizes[] = {{1, 1}, {7, 3}, {8, 2}, {300, 4}};
    struct Orientation {
        const char* y;
        const char* x;
        bool topDown, rightToLeft;
    };
    // -Y first means that y falls as the file goes on, so the top scanline comes first; -X means
    // that each scanline runs from right to left.
    const Orientation orientations[] = {
        {"-Y", "+X", true, false}, {"+Y", "+X", false, false}, {"-Y", "-X", true, true}, {"+Y", "-X", false, true}};
    for (const Size& size : sizes)
        for (const Orientation& o : orientations)
            for (bool rle : {false, true})
                for (const char* magic : {"#?RADIANCE", "#?RGBE"}) {
                    HdrImage image;
                    image.width = size.width;
                    image.height = size.height;
                    image.rgbe = patterned(size.width, size.height);
                    // Narrower pictures stay flat, so for widths 1 and 7 both values of rle give
                    // the same file.
                    image.rle = rle && size.width >= 8;
                    image.magic = magic;
                    // expected() takes no account of EXPOSURE, so the reader must pass over it:
                    // applying the 4.0 would change the pixels and fail the comparison.
                    image.variables = "# made by a test\nFORMAT=32-bit_rle_rgbe\nEXPOSURE=4.0\n";
                    image.resolution = std::string(o.y) + " " + std::to_string(size.height) + " " + o.x + " " +
                                       std::to_string(size.width);
                    SCOPED_TRACE(image.resolution + (image.rle ? " RLE " : " flat ") + magic);
                    const Read read = readBoth(dir, "a.hdr", encodeHdr(image));
                    ASSERT_TRUE(read.result) << read.result.reason;
                    EXPECT_EQ(read.width, size.width);
                    EXPECT_EQ(read.height, size.height);
                    EXPECT_EQ(read.pixels, expected(image.rgbe, size.width, size.height, o.topDown, o.rightToLeft));
                }
}

// The rounding and the half of the format's conversion, on single values.
TEST(HdrRead, ValuesOfSinglePixels) {
    TempDir dir;
    struct Case {
        unsigned char m, e, want;
    };
    // The half decides some of these: 127 at 129 would give 253.008 and so 253 without it, and 254
    // at 128 gives 253.506 with it, just enough to round up to 254.
    const Case cases[] = {
        {128, 129, 255},  // 128.5 / 128 = 1.004, past 1
        {127, 129, 254},  // 127.5 / 128 * 255 = 253.998
        {127, 136, 255},  // past 1
        {0, 128, 0},      // 0.5 / 256 * 255 = 0.498
        {2, 128, 2},      // 2.5 / 256 * 255 = 2.490 (1, 1, 1 would be an old-style run)
        {255, 128, 255},  // 255.5 / 256 * 255 = 254.502, where stb's 255 / 256 gives 254
        {254, 128, 254},  // 253.5
        {200, 0, 0},      // exponent 0 is black
        {255, 255, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.m) + " at " + std::to_string(c.e));
        HdrImage image;
        // Equal channels let one wanted value check red, green and blue. The size is left at
        // HdrImage's defaults, which have to mean 1 x 1 for these four bytes to fit.
        image.rgbe = {c.m, c.m, c.m, c.e};
        const Read read = readBoth(dir, "v.hdr", encodeHdr(image));
        ASSERT_TRUE(read.result) << read.result.reason;
        EXPECT_EQ(read.pixels, Bytes({c.want, c.want, c.want, 255}));
    }
}

// Each row changes the header around the same 8 x 2 pixels, so the refusal has to come from the
// header. The error kind, a phrase of the reason and the absence of pixels are all checked.
TEST(HdrRead, RefusalsSayWhatIsWrong) {
    TempDir dir;
    struct Case {
        const char* name;
        std::string variables;
        std::string resolution;
        bool rle;
        ReadError error;
        const char* why;
    };
    // Variants the format allows but the reader does not take are unsupported, and lines that
    // break the format are corrupt. A size that parses but is too big is tooLarge, while
    // 99999999999 does not fit in 32 bits and counts as no resolution line at all.
    const Case cases[] = {
        {"xyze", "FORMAT=32-bit_rle_xyze\n", "", false, ReadError::unsupported, "holds XYZE (CIE XYZ) values"},
        {"otherFormat", "FORMAT=24-bit\n", "", false, ReadError::corrupt, "names the format '24-bit'"},
        {"columnsFirst", "", "+X 8 -Y 2", false, ReadError::unsupported, "stores its picture by columns (+X 8 -Y 2)"},
        {"columnsFirstFlipped", "", "-X 8 +Y 2", false, ReadError::unsupported, "stores its picture by columns"},
        {"sameAxis", "", "-Y 2 +Y 8", false, ReadError::corrupt, "has no resolution line"},
        {"noSize", "", "-Y +X 8", false, ReadError::corrupt, "has no resolution line"},
        {"junkAfter", "", "-Y 2 +X 8 z", false, ReadError::corrupt, "has no resolution line"},
        {"text", "", "hello", false, ReadError::corrupt, "has no resolution line"},
        {"zeroWidth", "", "-Y 2 +X 0", false, ReadError::corrupt, "width or height of zero"},
        {"huge", "", "-Y 100000 +X 100000", false, ReadError::tooLarge, "100000 x 100000"},
        {"hugeDigits", "", "-Y 99999999999 +X 8", false, ReadError::corrupt, "has no resolution line"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HdrImage image;
        image.width = 8;
        image.height = 2;
        image.rgbe = patterned(8, 2);
        image.rle = c.rle;
        image.variables = c.variables;
        image.resolution = c.resolution;
        const Read read = readBoth(dir, "r.hdr", encodeHdr(image));
        EXPECT_EQ(read.result.error, c.error) << read.result.reason;
        EXPECT_NE(read.result.reason.find(c.why), std::string::npos) << read.result.reason;
        EXPECT_TRUE(read.pixels.empty());
    }
}

// Damage inside the scanlines.
TEST(HdrRead, BrokenScanlinesAreNamed) {
    TempDir dir;
    // One scanline of 8 pixels, with the empty line ending the header. There is no FORMAT line,
    // and the "good" row shows that the file reads without one.
    const std::string head = "#?RADIANCE\n\n-Y 1 +X 8\n";
    const Bytes top(head.begin(), head.end());
    // 2, 2 marks a run-length coded scanline and 0, 8 is its width, high byte first. Then each
    // channel is one run: 0x88 is 128 + 8, the next byte repeated 8 times, for red 1, green 2,
    // blue 3 and exponent 128.
    const Bytes runs = {2, 2, 0, 8, 0x88, 1, 0x88, 2, 0x88, 3, 0x88, 128};
    struct Case {
        const char* name;
        Bytes scanline;
        ReadError error;
        const char* why;
    };
    // Each broken row departs from the good one in one respect. In wrongWidth the runs agree with
    // the header's 9, so only the resolution line contradicts it. In oldStyleRun 1, 1, 1, 6 would
    // repeat the pixel before it 6 times; with the 24 zeros the data is 32 bytes, just what 8 flat
    // pixels take. cutInRuns lacks the value of its last run.
    const Case cases[] = {
        {"good", runs, ReadError::none, ""},
        {"wrongWidth", {2, 2, 0, 9, 0x89, 1, 0x89, 2, 0x89, 3, 0x89, 128}, ReadError::corrupt, "codes a scanline 9 pixels wide"},
        {"runPastEnd", {2, 2, 0, 8, 0x89, 1, 0x88, 2, 0x88, 3, 0x88, 128}, ReadError::corrupt, "run-length code that does not fit"},
        {"literalPastEnd", {2, 2, 0, 8, 9, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0x88, 2, 0x88, 3, 0x88, 128}, ReadError::corrupt, "run-length code that does not fit"},
        {"codeZero", {2, 2, 0, 8, 0, 0x88, 1, 0x88, 2, 0x88, 3, 0x88, 128}, ReadError::corrupt, "run-length code that does not fit"},
        {"code128", {2, 2, 0, 8, 0x80, 0x88, 1, 0x88, 2, 0x88, 3, 0x88, 128}, ReadError::corrupt, "run-length code that does not fit"},
        {"oldStyleRun", cat({9, 9, 9, 128, 1, 1, 1, 6}, Bytes(24, 0)), ReadError::unsupported, "uses old-style run-length coding"},
        {"cutInRuns", {2, 2, 0, 8, 0x88, 1, 0x88, 2, 0x88, 3, 0x88}, ReadError::truncated, "is truncated"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Padding past the picture keeps the size check out of the way.
        const Read read = readBoth(dir, "s.hdr", cat(cat(top, c.scanline), c.error == ReadError::truncated ? Bytes() : Bytes(40, 0)));
        EXPECT_EQ(read.result.error, c.error) << read.result.reason;
        EXPECT_NE(read.result.reason.find(c.why), std::string::npos) << read.result.reason;
        if (c.error == ReadError::none) {
            // Exponent 128 makes the value (m + 0.5) / 256, so mantissas 1, 2 and 3 come to 1.494,
            // 2.490 and 3.486 and round back to 1, 2 and 3.
            const unsigned char r = static_cast<unsigned char>(std::lround((1.5 / 256) * 255));
            const unsigned char g = static_cast<unsigned char>(std::lround((2.5 / 256) * 255));
            const unsigned char b = static_cast<unsigned char>(std::lround((3.5 / 256) * 255));
            for (std::uint32_t x = 0; x < 8; ++x) EXPECT_EQ(Bytes(pixelAt(read, x, 0), pixelAt(read, x, 0) + 4), Bytes({r, g, b, 255}));
        }
    }
}

// A flat scanline may start with a pixel of 2, 2: with a blue of 128 or
// more it is no run-length header (whose width would be 32768 or more),
// nor in a picture under 8 pixels wide, which is never run-length coded.
TEST(HdrRead, FlatScanlineStartingTwoTwo) {
    TempDir dir;
    for (std::uint32_t width : {8u, 7u}) {
        SCOPED_TRACE(width);
        HdrImage image;
        image.width = width;
        // Blue and exponent of 128 would make a header width of 128 * 256 + 128 = 32896.
        image.rgbe.assign(std::size_t{width} * 4, 128);
        image.rgbe[0] = image.rgbe[1] = 2;
        // Now the first pixel is 2, 2, 0, 7, exactly the header of a scanline 7 wide. Only the
        // rule on the picture's width tells that it is flat.
        if (width == 7) image.rgbe[2] = 0, image.rgbe[3] = 7;
        const Read read = readBoth(dir, "t.hdr", encodeHdr(image));
        ASSERT_TRUE(read.result) << read.result.reason;
        EXPECT_EQ(read.pixels, expected(image.rgbe, width, 1, true, false));
    }
}

// Cut anywhere, a file is truncated (or, inside its signature, no image);
// a header past 64 KiB is refused, not read on.
TEST(HdrRead, CutAnywhereIsTruncated) {
    TempDir dir;
    for (bool rle : {false, true}) {
        HdrImage image;
        image.width = 9;
        image.height = 2;
        image.rgbe = patterned(9, 2);
        image.rle = rle;
        const Bytes file = encodeHdr(image);
        // Starts at one byte and stops one short of the whole file, so each cut lacks something.
        for (std::size_t size = 1; size < file.size(); ++size) {
            SCOPED_TRACE((rle ? "RLE cut at " : "flat cut at ") + std::to_string(size));
            const Read read = readBoth(dir, "cut.hdr", Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(size)));
            // 10 is the length of "#?RADIANCE": a shorter cut has no whole signature to know the
            // format by. This relies on HdrImage's default magic being that string.
            EXPECT_EQ(read.result.error, size < 10 ? ReadError::notAnImage : ReadError::truncated) << read.result.reason;
            EXPECT_TRUE(read.pixels.empty());
        }
    }
    HdrImage image;
    image.rgbe = {1, 2, 3, 128};
    // A comment line is valid at any length, so only the size can be at fault: this line alone
    // takes 65537 bytes with its newline.
    image.variables = std::string(65536, '#') + "\n";
    const Read read = readBoth(dir, "long.hdr", encodeHdr(image));
    EXPECT_EQ(read.result.error, ReadError::corrupt) << read.result.reason;
    EXPECT_NE(read.result.reason.find("header longer than 65536 bytes"), std::string::npos) << read.result.reason;
    // 65001 bytes leave 535 for the signature, the empty line and the resolution line, so the same
    // kind of header just under the limit reads.
    image.variables = std::string(65000, '#') + "\n";
    EXPECT_TRUE(readBoth(dir, "long.hdr", encodeHdr(image)).result);
}

}  // namespace
}  // namespace imagetest
