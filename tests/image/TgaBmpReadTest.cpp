// TGA and BMP from hand-made bytes: exact RGBA, bottom-up, whichever row
// order the file itself uses; the kinds stb_image reads otherwise than the
// reader (TgaBmpReferenceTest.cpp holds the rest to it) among them.
#include "PatternImages.h"
#include "ReadBack.h"

namespace imagetest {
namespace {

struct TgaBmpCase {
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

// The same with a 108-byte (V4) or 124-byte (V5) header: the masks, then
// the colour space fields, zero.
Bytes asLongHeader(Bytes bmp, const std::uint32_t (&masks)[4], std::uint32_t size) {
    Bytes inHeader;
    for (std::uint32_t m : masks) put32(&inHeader, m);
    inHeader.resize(size - 40, 0);
    bmp.insert(bmp.begin() + 54, inHeader.begin(), inHeader.end());
    auto set32 = [&bmp](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) bmp[at + i] = static_cast<unsigned char>(v >> (8 * i));
    };
    set32(2, static_cast<std::uint32_t>(bmp.size()));
    set32(10, bmp[10] + size - 40);
    set32(14, size);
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

// A TGA header with an image ID field of `id` after it.
Bytes withImageId(Bytes header, const Bytes& id) {
    header[0] = static_cast<unsigned char>(id.size());
    return cat(header, id);
}

// The header of a colour-mapped TGA (type 1, or 9 for RLE) with 8-bit
// indices into a map of 24-bit entries, then `map`.
Bytes colourMapped(unsigned type, unsigned width, unsigned height, const Bytes& map) {
    Bytes header = tgaHeader(type, width, height, 8, 0);
    header[1] = 1;
    header[5] = 3;  // entries, little-endian
    header[7] = 24;
    return cat(header, map);
}

// Pixels used below, as RGBA.
const Bytes kRed = {255, 0, 0, 255}, kGreen = {0, 255, 0, 255}, kBlue = {0, 0, 255, 255},
            kWhite = {255, 255, 255, 255}, kBlack = {0, 0, 0, 255};

Bytes rgba(std::initializer_list<Bytes> pixels) {
    Bytes out;
    for (const Bytes& p : pixels) out.insert(out.end(), p.begin(), p.end());
    return out;
}

std::vector<TgaBmpCase> tgaBmpCases() {
    std::vector<TgaBmpCase> cases;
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
    // 32-bit BI_RGB: BGRX/BGRA; with some alpha set, it is kept.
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
    // V4 and V5 headers: bit fields with alpha, and plain 24-bit pixels.
    for (std::uint32_t size : {108u, 124u}) {
        const std::string v = size == 108 ? "v4" : "v5";
        cases.push_back({size == 108 ? "bmp32_v4BitFieldsAlpha" : "bmp32_v5BitFieldsAlpha", "t3.bmp",
                         cat(asLongHeader(bmpHeader(2, 1, 32, 8, 3), {0xff0000, 0xff00, 0xff, 0xff000000}, size),
                             {0, 0, 255, 77, 0, 255, 0, 255}),
                         2, 1, rgba({{255, 0, 0, 77}, kGreen})});
        cases.push_back({size == 108 ? "bmp24_v4" : "bmp24_v5", "t4.bmp",
                         cat(asLongHeader(bmpHeader(2, 1, 24, 8), {0, 0, 0, 0}, size), {0, 0, 255, 0, 255, 0, 0, 0}),
                         2, 1, rgba({kRed, kGreen})});
    }
    // An alpha mask wider than 8 bits, 20 of them in a V3 header: its top 8 bits.
    cases.push_back({"bmp32_v3WideAlpha", "t2.bmp",
                     cat(asV3Header(bmpHeader(2, 1, 32, 8, 3), {0xf, 0xf0, 0xf00, 0xfffff000}),
                         {0x0f, 0x00, 0x00, 0x7f, 0xf0, 0x0f, 0x00, 0xff}),
                     2, 1, rgba({{255, 0, 0, 127}, {0, 255, 255, 255}})});
    // Bit fields wider than 8 bits, 11-11-10: their top 8 bits.
    cases.push_back({"bmp32_11_11_10", "u.bmp",
                     cat(cat(bmpHeader(2, 1, 32, 8, 3, 12), {0x00, 0x00, 0xe0, 0xff, 0x00, 0xfc, 0x1f, 0x00, 0xff, 0x03, 0, 0}),
                         {0x00, 0x00, 0xe0, 0xff, 0xff, 0x03, 0x00, 0x80}),
                     2, 1, rgba({kRed, {128, 0, 255, 255}})});
    // Masks of a V4 header that are the same once cut to their top 8 bits
    // (0x3fc): each channel reads those bits.
    cases.push_back({"bmp32_v4MasksTheSameCut", "u3.bmp",
                     cat(asLongHeader(bmpHeader(2, 1, 32, 8, 3), {0x3ff, 0x3fe, 0x3fd, 0}, 108),
                         {0xfc, 0x03, 0, 0, 0x03, 0, 0, 0}),
                     2, 1, rgba({kWhite, kBlack})});
    // 16-bit BI_RGB pixels in a V4 header are 5-5-5 and take the header's
    // alpha mask, here of 8 bits, the most it may have.
    cases.push_back({"bmp16_v4AlphaMask", "u5.bmp",
                     cat(asLongHeader(bmpHeader(2, 1, 16, 4), {0, 0, 0, 0xff00}, 108), {0xff, 0x7f, 0, 0}), 2, 1,
                     rgba({{255, 255, 255, 127}, {0, 0, 0, 0}})});
    // An OS/2 palette of one 3-byte entry, the least there is room for.
    cases.push_back({"bmp8_os2OneEntryPalette", "u4.bmp", cat(os2Header(2, 1, 8, {10, 20, 30}, 4), {0, 5, 0, 0}), 2, 1,
                     rgba({{30, 20, 10, 255}, kBlack})});
    // Two channels may share a mask: each reads the same bits.
    cases.push_back({"bmp32_redAndGreenShareAMask", "u2.bmp",
                     cat(cat(bmpHeader(1, 1, 32, 4, 3, 12), {0x00, 0x00, 0xff, 0x00, 0x00, 0x00, 0xff, 0x00, 0xff, 0, 0, 0}),
                         {0x10, 0x20, 0x30, 0x40}),
                     1, 1, rgba({{0x30, 0x30, 0x10, 255}})});
    // A TGA colour map from index 1 (entries 1 and 2, red and green); an
    // index below or past the map reads as its first entry. No footer.
    cases.push_back({"tga8_mapFromIndex1", "v.tga", mappedTga(1, {0, 0, 255, 0, 255, 0}, 4, 1, {1, 2, 0, 3}), 4, 1,
                     rgba({kRed, kGreen, kRed, kRed})});
    // The same map from index 0 reads as it always did.
    cases.push_back({"tga8_mapFromIndex0", "w.tga", mappedTga(0, {0, 0, 255, 0, 255, 0}, 3, 1, {0, 1, 7}), 3, 1,
                     rgba({kRed, kGreen, kRed})});
    // A map from index 2 after an image ID, its entries each their own
    // colour, so that a map read a byte off shows.
    {
        Bytes tga = inserted(mappedTga(2, {10, 20, 30, 40, 50, 60}, 5, 1, {2, 3, 0, 1, 4}), 18, Bytes(5, 'i'));
        tga[0] = 5;
        const Bytes first = {30, 20, 10, 255}, second = {60, 50, 40, 255};
        cases.push_back({"tga8_mapFromIndex2_imageId", "w2.tga", tga, 5, 1, rgba({first, second, first, first, first})});
    }
    // Run-length encoded, from index 1, a map of 256 entries (its count's low
    // byte 0): one literal packet of four indices.
    {
        Bytes map;
        for (unsigned k = 0; k < 256; ++k) map.insert(map.end(), {static_cast<unsigned char>(k), static_cast<unsigned char>(255 - k), 7});
        Bytes tga = mappedTga(1, map, 4, 1, {0x03, 0, 1, 128, 255});
        tga[2] = 9;
        auto entry = [](unsigned k) { return Bytes{7, static_cast<unsigned char>(255 - k), static_cast<unsigned char>(k), 255}; };
        cases.push_back({"tga8_rleMapOf256FromIndex1", "w3.tga", tga, 4, 1, rgba({entry(0), entry(0), entry(127), entry(254)})});
    }
    // 16-bit indices into a map from index 256 (the index's high byte set,
    // and the count's once the entries below are counted in).
    {
        Bytes tga = mappedTga(256, {10, 20, 30, 40, 50, 60}, 3, 1, {0, 1, 1, 1, 0, 0});
        tga[16] = 16;
        const Bytes first = {30, 20, 10, 255}, second = {60, 50, 40, 255};
        cases.push_back({"tga16_mapFromIndex256", "w4.tga", tga, 3, 1, rgba({first, second, first})});
    }
    // The same with all 256 entries.
    {
        Bytes palette;
        for (unsigned i = 0; i < 256; ++i) palette.insert(palette.end(), {static_cast<unsigned char>(i), 7, static_cast<unsigned char>(255 - i)});
        auto entry = [](unsigned i) { return Bytes{static_cast<unsigned char>(255 - i), 7, static_cast<unsigned char>(i), 255}; };
        cases.push_back({"bmp8_os2FullPalette", "w.bmp", cat(os2Header(4, 1, 8, palette, 4), {0, 253, 254, 255}), 4, 1,
                         rgba({entry(0), entry(253), entry(254), entry(255)})});
    }

    // An image ID field between the header and the pixels.
    cases.push_back({"tga24_imageId", "n.tga",
                     cat(withImageId(tgaHeader(2, 2, 2, 24, 0), Bytes(37, 'i')),
                         {255, 0, 0, 255, 255, 255, 0, 0, 255, 0, 255, 0}),
                     2, 2, want2x2});
    // The longest image ID there is, longer than what a reader holds of the
    // file's start at once.
    cases.push_back({"tga24_longestImageId", "n2.tga",
                     cat(withImageId(tgaHeader(2, 2, 2, 24, 0), Bytes(255, 'i')),
                         {255, 0, 0, 255, 255, 255, 0, 0, 255, 0, 255, 0}),
                     2, 2, want2x2});
    // Colour-mapped: a 3-entry BGR map, then 8-bit indices, bottom row first;
    // plain, with an image ID before the map, and run-length encoded.
    const Bytes map = {255, 0, 0, 0, 0, 255, 0, 255, 0};  // blue, red, green
    cases.push_back({"tga8_colourMapped", "o.tga", cat(colourMapped(1, 2, 2, map), {0, 0, 1, 2}), 2, 2,
                     rgba({kBlue, kBlue, kRed, kGreen})});
    cases.push_back({"tga8_colourMapped_imageId", "p.tga",
                     cat(cat(withImageId(colourMapped(1, 2, 1, {}), Bytes(9, 'x')), map), {2, 1}), 2, 1,
                     rgba({kGreen, kRed})});
    cases.push_back({"tga8_colourMapped_rle", "q.tga", cat(colourMapped(9, 3, 1, map), {0x81, 1, 0x00, 2}), 3, 1,
                     rgba({kRed, kRed, kGreen})});
    // The shortest RLE file there is: 256 pixels in two runs of 128.
    {
        Bytes want;
        for (int i = 0; i < 128; ++i) want.insert(want.end(), kRed.begin(), kRed.end());
        for (int i = 0; i < 128; ++i) want.insert(want.end(), kGreen.begin(), kGreen.end());
        cases.push_back({"tga24_rle_longestRuns", "u.tga",
                         cat(tgaHeader(10, 16, 16, 24, 0), {0xff, 0, 0, 255, 0xff, 0, 255, 0}), 16, 16, want});
    }
    // 16-bit indices, little-endian.
    {
        Bytes header = colourMapped(1, 3, 1, map);
        header[16] = 16;
        cases.push_back({"tga16_colourMapped", "v.tga", cat(header, {2, 0, 0, 0, 1, 0}), 3, 1,
                         rgba({kGreen, kBlue, kRed})});
    }
    // Grey, run-length encoded: a run of 2, then a literal pair.
    cases.push_back({"tga8_grey_rle", "r.tga", cat(tgaHeader(11, 4, 1, 8, 0), {0x81, 30, 0x01, 90, 250}), 4, 1,
                     rgba({{30, 30, 30, 255}, {30, 30, 30, 255}, {90, 90, 90, 255}, {250, 250, 250, 255}})});
    // 15 and 16 bits a pixel: 5-5-5 little-endian, red in the high bits.
    for (unsigned bits : {15u, 16u})
        cases.push_back({bits == 15 ? "tga15" : "tga16", "s.tga",
                         cat(tgaHeader(2, 2, 2, bits, 0x20), {0x00, 0x7c, 0xe0, 0x03, 0x1f, 0x00, 0xff, 0x7f}), 2, 2,
                         rgba({kBlue, kWhite, kRed, kGreen})});

    // True colour with the pixel data after a gap (a palette it does not
    // use, or free space), wherever the gap ends: within the first bytes of
    // the file, just past them, or far beyond, past 16 MiB too, where the
    // offset needs all four of its bytes.
    for (std::uint32_t gap : {100u, 458u, 459u, 1024u, 2000u, 9000u, 1u << 24})
        cases.push_back({gap == 1024 ? "bmp24_with256EntryPalette" : "bmp24_afterAGap", "t.bmp",
                         cat(cat(bmpHeader(2, 2, 24, 16, 0, gap, gap == 1024 ? 256 : 0),
                                 gap == 1024 ? paletteOf(256, true) : Bytes(gap, 0xee)),
                             {255, 0, 0, 255, 255, 255, 0, 0, 0, 0, 255, 0, 255, 0, 0, 0}),
                         2, 2, want2x2});
    return cases;
}

// An index past the palette reads black, not what an earlier picture's
// palette left: stb_image kept its palette in a stack array of 256 entries
// and filled only as many as the file gave, so reading a picture with a
// whole palette of white first would leave white there for the next.
TEST(TgaBmpFormats, IndexPastThePaletteIsBlackNotStackMemory) {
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

TEST(TgaBmpFormats, DecodesExactBytesBottomUp) {
    TempDir dir;
    for (const TgaBmpCase& c : tgaBmpCases()) {
        SCOPED_TRACE(c.name);
        const Read read = readBoth(dir, c.fileName, c.bytes);
        EXPECT_TRUE(read.result) << read.result.reason << " / " << read.result.detail;
        if (!read.result) continue;
        EXPECT_EQ(read.width, c.width);
        EXPECT_EQ(read.height, c.height);
        EXPECT_EQ(read.pixels, c.want);
    }
}

// Pictures of over a million pixels, uncompressed and RLE, past the reader's
// first block of the file.
TEST(TgaBmpFormats, LargeTgaReads) {
    TempDir dir;
    constexpr std::uint32_t kWidth = 1100;
    constexpr std::uint32_t kHeight = 1000;
    for (bool rle : {false, true}) {
        SCOPED_TRACE(rle ? "RLE" : "uncompressed");
        const Read read = readBoth(dir, "large.tga", encodeTga(kWidth, kHeight, 24, rle));
        ASSERT_TRUE(read.result) << read.result.reason << " / " << read.result.detail;
        ASSERT_EQ(read.width, kWidth);
        for (std::uint32_t y : {0u, kHeight / 2, kHeight - 1}) {
            const Rgba want = patternPixel(7, y);  // not a repeated column
            const unsigned char* got = pixelAt(read, 7, kHeight - 1 - y);
            EXPECT_EQ(Bytes(got, got + 4), (Bytes{want.r, want.g, want.b, 255})) << "row " << y;
        }
    }
}

// A file's last bytes arrive whatever its length, on either side of the
// first block read: grey TGAs one row high, of every width from 480 to 530.
TEST(TgaBmpFormats, LastBytesArriveWhateverTheLength) {
    TempDir dir;
    for (unsigned width = 480; width <= 530; ++width) {
        SCOPED_TRACE(std::to_string(18 + width) + " bytes");
        Bytes grey(width);
        for (unsigned x = 0; x < width; ++x) grey[x] = static_cast<unsigned char>(x * 7 + 1);
        const Read read = readBoth(dir, "row.tga", cat(tgaHeader(3, width, 1, 8, 0), grey));
        ASSERT_TRUE(read.result) << read.result.reason;
        ASSERT_EQ(read.width, width);
        for (unsigned x = width - 3; x < width; ++x) EXPECT_EQ(pixelAt(read, x, 0)[0], grey[x]) << "column " << x;
    }
}

// The format is told from the bytes: a PNG named .tga is read as PNG, a TGA
// named .png as TGA.
TEST(TgaBmpFormats, NameDoesNotChooseTheFormat) {
    TempDir dir;
    const TgaBmpCase tga = tgaBmpCases().front();
    const Read read = readBoth(dir, "really-a-tga.png", tga.bytes);
    ASSERT_TRUE(read.result) << read.result.reason;
    EXPECT_EQ(read.pixels, tga.want);
}

}  // namespace
}  // namespace imagetest
