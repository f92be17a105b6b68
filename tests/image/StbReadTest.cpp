// TGA and BMP from hand-made bytes: exact RGBA, bottom-up, whichever row
// order the file itself uses.
#include "ReadBack.h"

namespace imagetest {
namespace {

struct StbCase {
    const char* name;
    const char* fileName;
    Bytes bytes;
    std::uint32_t width;
    std::uint32_t height;
    Bytes want;  // RGBA, bottom row first
};

// `entries` BGR palette entries, each its own colour; with the reserved
// byte of a BMP palette entry unless the palette is OS/2's.
Bytes paletteOf(unsigned entries, bool reservedByte) {
    Bytes p;
    for (unsigned i = 0; i < entries; ++i) {
        p.push_back(static_cast<unsigned char>(i * 16));
        p.push_back(static_cast<unsigned char>(255 - i * 16));
        p.push_back(static_cast<unsigned char>(i * 7 + 1));
        if (reservedByte) p.push_back(0);
    }
    return p;
}

// Pixels used below, as RGBA.
const Bytes kRed = {255, 0, 0, 255}, kGreen = {0, 255, 0, 255}, kBlue = {0, 0, 255, 255},
            kWhite = {255, 255, 255, 255};

Bytes rgba(std::initializer_list<Bytes> pixels) {
    Bytes out;
    for (const Bytes& p : pixels) out.insert(out.end(), p.begin(), p.end());
    return out;
}

std::vector<StbCase> stbCases() {
    std::vector<StbCase> cases;
    // 2 x 2, displayed as: top row red, green; bottom row blue, white.
    const Bytes want2x2 = rgba({kBlue, kWhite, kRed, kGreen});

    // TGA's default origin is bottom-left: the file stores the bottom row first, BGR.
    cases.push_back({"tga24_bottomUp", "a.tga",
                     cat(tgaHeader(2, 2, 2, 24, 0), {255, 0, 0, 255, 255, 255, 0, 0, 255, 0, 255, 0}), 2, 2,
                     want2x2});
    // Descriptor bit 5: top-left origin, top row first; 32-bit BGRA with alpha.
    cases.push_back({"tga32_topDown", "b.tga",
                     cat(tgaHeader(2, 2, 2, 32, 0x28),
                         {0, 0, 255, 128, 0, 255, 0, 64, 255, 0, 0, 255, 255, 255, 255, 0}),
                     2, 2, rgba({kBlue, {255, 255, 255, 0}, {255, 0, 0, 128}, {0, 255, 0, 64}})});
    // RLE: a run of 3 blue, then 1 literal white (bottom row first), then a run of 2 red.
    cases.push_back({"tga24_rle", "c.tga",
                     cat(tgaHeader(10, 3, 2, 24, 0),
                         {0x82, 255, 0, 0, 0x00, 255, 255, 255, 0x81, 0, 0, 255}),
                     3, 2, rgba({kBlue, kBlue, kBlue, kWhite, kRed, kRed})});
    // Descriptor bit 4: each row stored right to left, bottom row first.
    cases.push_back({"tga24_rightToLeft", "h.tga",
                     cat(tgaHeader(2, 2, 2, 24, 0x10), {255, 255, 255, 255, 0, 0, 0, 255, 0, 0, 0, 255}), 2, 2,
                     want2x2});
    // Both: top row first, right to left; 32-bit.
    cases.push_back({"tga32_topRight", "i.tga",
                     cat(tgaHeader(2, 2, 2, 32, 0x38),
                         {0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255, 255, 0, 0, 255}),
                     2, 2, want2x2});
    // RLE runs cross the row order too: the top row's literal white is its rightmost pixel.
    cases.push_back({"tga24_rle_rightToLeft", "j.tga",
                     cat(tgaHeader(10, 3, 2, 24, 0x10),
                         {0x82, 255, 0, 0, 0x00, 255, 255, 255, 0x81, 0, 0, 255}),
                     3, 2, rgba({kBlue, kBlue, kBlue, kRed, kRed, kWhite})});
    // 8-bit grey, top-left origin.
    cases.push_back({"tga8_grey", "d.tga", cat(tgaHeader(3, 2, 1, 8, 0x20), {10, 200}), 2, 1,
                     rgba({{10, 10, 10, 255}, {200, 200, 200, 255}})});

    // BMP with a positive height stores the bottom row first; 24-bit rows pad to 4 bytes.
    cases.push_back({"bmp24_bottomUp", "e.bmp",
                     cat(bmpHeader(2, 2, 24, 16),
                         {255, 0, 0, 255, 255, 255, 0, 0, 0, 0, 255, 0, 255, 0, 0, 0}),
                     2, 2, want2x2});
    // Negative height: top row first.
    cases.push_back({"bmp24_topDown", "f.bmp",
                     cat(bmpHeader(2, -2, 24, 16),
                         {0, 0, 255, 0, 255, 0, 0, 0, 255, 0, 0, 255, 255, 255, 0, 0}),
                     2, 2, want2x2});
    // 32-bit BI_RGB: BGRX/BGRA; with some alpha set, stb keeps it.
    cases.push_back({"bmp32_alpha", "g.bmp",
                     cat(bmpHeader(2, 1, 32, 8), {255, 0, 0, 77, 0, 0, 255, 255}), 2, 1,
                     rgba({{0, 0, 255, 77}, kRed})});
    // True colour with a palette as well (which the pixels do not use).
    cases.push_back({"bmp24_withPalette", "k.bmp",
                     cat(cat(bmpHeader(2, 2, 24, 16, 0, 16 * 4, 16), paletteOf(16, true)),
                         {255, 0, 0, 255, 255, 255, 0, 0, 0, 0, 255, 0, 255, 0, 0, 0}),
                     2, 2, want2x2});
    // 16-bit 5-6-5 bit fields, then a palette.
    cases.push_back({"bmp16_565_withPalette", "l.bmp",
                     cat(cat(bmpHeader(2, 1, 16, 4, 3, 12 + 16 * 4, 16),
                             cat({0x00, 0xf8, 0, 0, 0xe0, 0x07, 0, 0, 0x1f, 0, 0, 0}, paletteOf(16, true))),
                         {0x00, 0xf8, 0x1f, 0x00}),
                     2, 1, rgba({kRed, kBlue})});
    // OS/2 1.x, 8-bit indices into a 16-entry palette of 3-byte entries; the
    // last entries are the ones easily lost.
    {
        const Bytes palette = paletteOf(16, false);
        auto entry = [&palette](unsigned i) {
            return Bytes{palette[i * 3 + 2], palette[i * 3 + 1], palette[i * 3], 255};
        };
        cases.push_back({"bmp8_os2Palette", "m.bmp", cat(os2Header(3, 1, 8, palette, 4), {0, 14, 15, 0}), 3, 1,
                         rgba({entry(0), entry(14), entry(15)})});
    }
    return cases;
}

TEST(StbFormats, DecodesExactBytesBottomUp) {
    TempDir dir;
    for (const StbCase& c : stbCases()) {
        SCOPED_TRACE(c.name);
        const Read read = readBoth(dir, c.fileName, c.bytes);
        EXPECT_TRUE(read.result) << read.result.reason << " / " << read.result.detail;
        if (!read.result) continue;
        EXPECT_EQ(read.width, c.width);
        EXPECT_EQ(read.height, c.height);
        EXPECT_EQ(read.pixels, c.want);
    }
}

// The format is told from the bytes: a PNG named .tga is read as PNG, a TGA
// named .png as TGA.
TEST(StbFormats, NameDoesNotChooseTheFormat) {
    TempDir dir;
    const StbCase tga = stbCases().front();
    const Read read = readBoth(dir, "really-a-tga.png", tga.bytes);
    ASSERT_TRUE(read.result) << read.result.reason;
    EXPECT_EQ(read.pixels, tga.want);
}

}  // namespace
}  // namespace imagetest
