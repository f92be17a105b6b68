// Every fixture decodes to the same bytes in every build: the hashes below
// were taken from the native build (Debian's libpng and libjpeg-turbo) and
// the 32-bit Windows build (the same sources, cross-built) must match them.
// The TIFF fixtures are PIL's (make_fixtures.py), read by libtiff in both.
// The OpenEXR ones are written by make_fixtures.py, read by OpenEXRCore in both.
// The lossless ones were also checked against the generator's colours.
// Regenerate the fixtures with fixtures/make_fixtures.py; then the hashes.
// Progressive and baseline 4:2:0 share their coefficients, so their hash.
#include <host/Session.h>

#include "EngineImage.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>

#ifndef PIXELTAP_FIXTURES_DIR
#  error "PIXELTAP_FIXTURES_DIR names tests/win32/fixtures, set by the build"
#endif

namespace {

struct DecodeCase {
    const char* file;
    std::uint64_t hash;  // FNV-1a over width, height (little-endian) and the RGBA bytes
};

constexpr DecodeCase kCases[] = {
    {"rgb8.png", 0xacc0f55674569846ull},
    {"rgba8_interlaced.png", 0x7c487ef135eb071bull},
    {"rgba16.png", 0x3a4e823279fb2925ull},
    {"greyalpha8.png", 0xd1d8f14f3dbd2646ull},
    {"palette_trns.png", 0x93cc878e77c9aff5ull},
    {"grey2.png", 0x43029287ba0eacbbull},
    {"rgb24.bmp", 0x92a2e1cab48f931aull},
    {"rgba32_rle.tga", 0xb18bd042091cabfcull},
    {"ycc420.jpg", 0x888e6d0e947413b1ull},
    {"ycc422.jpg", 0xeceded089159b7e3ull},
    {"ycc444.jpg", 0xbe01e612d43ee221ull},
    {"grey.jpg", 0x13606f9f7a172f52ull},
    {"progressive420.jpg", 0x888e6d0e947413b1ull},
    {"rgba8_lzw.tif", 0x7c487ef135eb071bull},  // the same colours and alpha as rgba8_interlaced.png
    {"rgb8_jpeg.tif", 0x3218fb17527c4873ull},
    // OpenEXR, read by OpenEXRCore in both; each hash also computed from the values written.
    {"rgba_half_zip.exr", 0x2c2684408fa7eebeull},
    {"rgb_float_none.exr", 0xd4e7a562c25e2900ull},
    {"grey_half_zip.exr", 0x838ba5764cbff84cull},
};

void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.file; }

std::uint64_t fnv1a(std::uint64_t hash, const unsigned char* bytes, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        hash = (hash ^ bytes[i]) * 0x100000001b3ull;
    }
    return hash;
}

std::string hex(std::uint64_t value) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%016" PRIx64, value);
    return text;
}

class SameBytesTest : public ::testing::TestWithParam<DecodeCase> {
protected:
    SameBytesTest() { session_.setMessageSink(&sink_); }
    host::CapturingSink sink_;
    host::Session session_;
};

TEST_P(SameBytesTest, DecodesToTheRecordedBytes) {
    const DecodeCase& c = GetParam();
    const std::string path = std::string(PIXELTAP_FIXTURES_DIR) + "/" + c.file;
    host::testing::EngineImage image;
    ASSERT_EQ(image.read(path), PT_SUCCESS) << path;
    const std::uint32_t width = image.width();
    const std::uint32_t height = image.height();
    EXPECT_EQ(width, 37u);
    EXPECT_EQ(height, 23u);
    ASSERT_NE(image.pixels(), nullptr);
    unsigned char size[8];
    for (int i = 0; i < 4; ++i) {
        size[i] = static_cast<unsigned char>(width >> (8 * i));
        size[4 + i] = static_cast<unsigned char>(height >> (8 * i));
    }
    std::uint64_t hash = fnv1a(0xcbf29ce484222325ull, size, sizeof size);
    hash = fnv1a(hash, image.pixels(), static_cast<std::size_t>(width) * height * 4);
    EXPECT_EQ(hex(hash), hex(c.hash)) << c.file;
    EXPECT_TRUE(sink_.messages.empty());
}

std::string caseName(const ::testing::TestParamInfo<DecodeCase>& info) {
    std::string name = info.param.file;
    for (char& ch : name) {
        if (ch == '.') ch = '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, SameBytesTest, ::testing::ValuesIn(kCases), caseName);

}  // namespace
