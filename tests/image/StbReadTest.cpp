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

// A 40-byte BMP header made a 56-byte (V3) one holding `masks` (red, green,
// blue, alpha) in its last 16 bytes.
Bytes asV3Header(Bytes bmp, const std::uint32_t (&masks)[4]) {
    Bytes inHeader;
    for (std::uint32_t m : masks) put32(&inHeader, m);
    bmp.insert(bmp.begin() + 54, inHeader.begin(), inHeader.end());
    auto set32 = [&bmp](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) bmp[at + i] = static_cast<unsigned char>(v >> (8 * i));
    };
    set32(2, static_cast<std::uint32_t>(bmp.size()));
    set32(10, bmp[10] + 16u);
    set32(14, 56);
    return bmp;
}

// A colour-mapped TGA, 8-bit indices into `entries` 24-bit BGR entries that
// begin at index `first`; top-left origin, no footer.
Bytes mappedTga(unsigned first, const Bytes& map, unsigned width, unsigned height, const Bytes& indices) {
    Bytes b = {0, 1, 1};
    put16(&b, first);
    put16(&b, static_cast<unsigned>(map.size() / 3));
    b.push_back(24);
    put16(&b, 0);
    put16(&b, 0);
    put16(&b, width);
    put16(&b, height);
    b.push_back(8);
    b.push_back(0x20);
    return cat(cat(b, map), indices);
}

// Pixels used below, as RGBA.
const Bytes kRed = {255, 0, 0, 255}, kGreen = {0, 255, 0, 255}, kBlue = {0, 0, 255, 255},
            kWhite = {255, 255, 255, 255}, kBlack = {0, 0, 0, 255};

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
    // A palette index past the palette reads as black: 8 bits, a palette of
    // 2 (the header's count); 4 bits, 3 of 16; 1 bit, 1 of 2; OS/2, 16 of 256.
    {
        const Bytes palette = paletteOf(2, true);
        const Bytes first = {palette[2], palette[1], palette[0], 255}, second = {palette[6], palette[5], palette[4], 255};
        cases.push_back({"bmp8_indexPastPalette", "n.bmp",
                         cat(cat(bmpHeader(4, 1, 8, 4, 0, 2 * 4, 2), palette), {0, 1, 2, 200}), 4, 1,
                         rgba({first, second, kBlack, kBlack})});
        cases.push_back({"bmp4_indexPastPalette", "o.bmp",
                         cat(cat(bmpHeader(3, 1, 4, 4, 0, 3 * 4, 3), paletteOf(3, true)), {0x1f, 0x20, 0, 0}), 3, 1,
                         rgba({second, kBlack, {15, 223, 32, 255}})});
        cases.push_back({"bmp1_indexPastPalette", "p.bmp",
                         cat(cat(bmpHeader(2, 1, 1, 4, 0, 4, 1), paletteOf(1, true)), {0x40, 0, 0, 0}), 2, 1,
                         rgba({first, kBlack})});
        const Bytes os2 = paletteOf(16, false);
        cases.push_back({"bmp8_os2IndexPastPalette", "q.bmp", cat(os2Header(2, 1, 8, os2, 4), {15, 200, 0, 0}), 2, 1,
                         rgba({{os2[45 + 2], os2[45 + 1], os2[45], 255}, kBlack})});
        // Unused bytes between the palette and the pixels are not colours.
        cases.push_back({"bmp8_gapAfterPalette", "r.bmp",
                         cat(cat(cat(bmpHeader(3, 1, 8, 4, 0, 2 * 4 + 100, 2), palette), Bytes(100, 0xee)),
                             {1, 0, 150, 0}),
                         3, 1, rgba({second, first, kBlack})});
    }
    // A 56-byte (V3) header holds its bit-field masks: 16-bit 5-6-5, and 32-bit with alpha.
    cases.push_back({"bmp16_v3BitFields", "s.bmp",
                     cat(asV3Header(bmpHeader(2, 1, 16, 4, 3), {0xf800, 0x07e0, 0x001f, 0}), {0x00, 0xf8, 0x1f, 0x00}),
                     2, 1, rgba({kRed, kBlue})});
    cases.push_back({"bmp32_v3BitFieldsAlpha", "t.bmp",
                     cat(asV3Header(bmpHeader(2, 1, 32, 8, 3), {0xff0000, 0xff00, 0xff, 0xff000000}),
                         {0, 0, 255, 77, 0, 255, 0, 255}),
                     2, 1, rgba({{255, 0, 0, 77}, kGreen})});
    // Bit fields wider than 8 bits, 11-11-10: their top 8 bits.
    cases.push_back({"bmp32_11_11_10", "u.bmp",
                     cat(cat(bmpHeader(2, 1, 32, 8, 3, 12), {0x00, 0x00, 0xe0, 0xff, 0x00, 0xfc, 0x1f, 0x00, 0xff, 0x03, 0, 0}),
                         {0x00, 0x00, 0xe0, 0xff, 0xff, 0x03, 0x00, 0x80}),
                     2, 1, rgba({kRed, {128, 0, 255, 255}})});
    // A TGA colour map from index 1 (entries 1 and 2, red and green); an
    // index below or past the map reads as its first entry. No footer.
    cases.push_back({"tga8_mapFromIndex1", "v.tga", mappedTga(1, {0, 0, 255, 0, 255, 0}, 4, 1, {1, 2, 0, 3}), 4, 1,
                     rgba({kRed, kGreen, kRed, kRed})});
    // The same map from index 0 reads as it always did.
    cases.push_back({"tga8_mapFromIndex0", "w.tga", mappedTga(0, {0, 0, 255, 0, 255, 0}, 3, 1, {0, 1, 7}), 3, 1,
                     rgba({kRed, kGreen, kRed})});
    return cases;
}

// stb keeps a BMP palette in a stack array of 256 entries and fills only as
// many as the file gives; reading a picture with a whole palette of white
// first leaves white in that stack memory, so an index past the next file's
// palette would read white were stack bytes let through. (Run under
// valgrind it is also "uninitialised value" then.)
TEST(StbFormats, IndexPastThePaletteIsBlackNotStackMemory) {
    TempDir dir;
    Bytes white;
    for (int i = 0; i < 256; ++i) white.insert(white.end(), {255, 255, 255, 0});
    const Read first = readBoth(dir, "white.bmp", cat(cat(bmpHeader(2, 1, 8, 4, 0, 256 * 4, 256), white), {200, 7, 0, 0}));
    ASSERT_TRUE(first.result) << first.result.reason;
    ASSERT_EQ(first.pixels, rgba({kWhite, kWhite}));
    const Read bad = readBoth(dir, "bad.bmp",
                              cat(cat(bmpHeader(2, 1, 8, 4, 0, 2 * 4, 2), paletteOf(2, true)), {200, 7, 0, 0}));
    ASSERT_TRUE(bad.result) << bad.result.reason;
    EXPECT_EQ(bad.pixels, rgba({kBlack, kBlack}));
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
