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

void put16(Bytes* b, unsigned v) {
    b->push_back(static_cast<unsigned char>(v & 0xff));
    b->push_back(static_cast<unsigned char>(v >> 8));
}
void put32(Bytes* b, std::uint32_t v) {
    put16(b, v & 0xffff);
    put16(b, v >> 16);
}

Bytes tgaHeader(unsigned type, unsigned width, unsigned height, unsigned bits, unsigned descriptor) {
    Bytes b = {0, 0, static_cast<unsigned char>(type), 0, 0, 0, 0, 0, 0, 0, 0, 0};
    put16(&b, width);
    put16(&b, height);
    b.push_back(static_cast<unsigned char>(bits));
    b.push_back(static_cast<unsigned char>(descriptor));
    return b;
}

Bytes cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// BITMAPFILEHEADER + BITMAPINFOHEADER (40 bytes), BI_RGB, no palette.
Bytes bmpHeader(std::int32_t width, std::int32_t height, unsigned bits, std::uint32_t pixelBytes) {
    Bytes b = {'B', 'M'};
    put32(&b, 54 + pixelBytes);
    put32(&b, 0);
    put32(&b, 54);
    put32(&b, 40);
    put32(&b, static_cast<std::uint32_t>(width));
    put32(&b, static_cast<std::uint32_t>(height));
    put16(&b, 1);
    put16(&b, bits);
    put32(&b, 0);
    put32(&b, pixelBytes);
    put32(&b, 2835);
    put32(&b, 2835);
    put32(&b, 0);
    put32(&b, 0);
    return b;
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
    return cases;
}

TEST(StbFormats, DecodesExactBytesBottomUp) {
    TempDir dir;
    for (const StbCase& c : stbCases()) {
        SCOPED_TRACE(c.name);
        const Read read = readBoth(dir, c.fileName, c.bytes);
        ASSERT_TRUE(read.result) << read.result.reason << " / " << read.result.detail;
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
