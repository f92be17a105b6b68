// JPEG: the reader's bytes are TurboJPEG's own accurate-DCT decode, bottom-up,
// and close to what was compressed, also when the markers before the image
// data are damaged; CMYK comes out as Adobe-inverted RGB.
#include "JpegScans.h"
#include "PatternImages.h"
#include "ReadBack.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>

namespace imagetest {
namespace {

// Damage in the markers before the image data, which leaves the picture
// intact: libjpeg warns and reads on.
Bytes junkBeforeDqt(const Bytes& jpeg) { return inserted(jpeg, jpegMarker(jpeg, 0xdb), {0x12, 0x34, 0x56, 0x78}); }
Bytes ff00BeforeDqt(const Bytes& jpeg) { return inserted(jpeg, jpegMarker(jpeg, 0xdb), {0xff, 0x00}); }
Bytes junkBeforeFirstScan(const Bytes& jpeg) { return inserted(jpeg, jpegMarker(jpeg, 0xda), {0x01, 0x02, 0x03}); }
// An APP1 Exif segment whose length stops short of its content.
Bytes shortExifSegment(const Bytes& jpeg) {
    return inserted(jpeg, jpegMarker(jpeg, 0xdb),
                    {0xff, 0xe1, 0x00, 0x08, 'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 0x2a, 0, 8, 0, 0, 0, 0x55, 0x66});
}
// An Adobe APP14 segment cut after its name, the rest of its fields left behind.
Bytes truncatedAdobeSegment(const Bytes& jpeg) {
    return inserted(jpeg, jpegMarker(jpeg, 0xdb),
                    {0xff, 0xee, 0x00, 0x07, 'A', 'd', 'o', 'b', 'e', 0x00, 0x64, 0x00, 0x00, 0x00, 0x00, 0x01});
}
// The JFIF segment replaced by an Adobe one with a colour transform code
// that does not exist (JFIF would decide the colours without looking at it).
Bytes unknownAdobeTransform(const Bytes& jpeg) {
    Bytes file = jpeg;
    const std::size_t jfif = jpegMarker(file, 0xe0);
    file.erase(file.begin() + jfif, file.begin() + jfif + 2 + (file[jfif + 2] << 8 | file[jfif + 3]));
    return inserted(file, jfif,
                    {0xff, 0xee, 0x00, 0x0e, 'A', 'd', 'o', 'b', 'e', 0x00, 0x64, 0x00, 0x00, 0x00, 0x00, 0x07});
}

struct JpegCase {
    const char* name;
    int format;  // TJPF_* of the source pixels
    int subsampling;
    int quality;
    bool progressive;
    int tolerance;  // largest channel difference from the source
    Bytes (*damage)(const Bytes&);  // applied to the compressed file; the picture must not change
};

void PrintTo(const JpegCase& c, std::ostream* os) { *os << c.name; }

constexpr JpegCase kJpegCases[] = {
    {"colour444_q100", TJPF_RGB, TJSAMP_444, 100, false, 3, nullptr},
    {"colour420_q90", TJPF_RGB, TJSAMP_420, 90, false, 40, nullptr},
    {"grey_q100", TJPF_GRAY, TJSAMP_GRAY, 100, false, 2, nullptr},
    {"progressive444_q100", TJPF_RGB, TJSAMP_444, 100, true, 3, nullptr},
    {"progressive420_q75", TJPF_RGB, TJSAMP_420, 75, true, 60, nullptr},
    {"junkBeforeMarker", TJPF_RGB, TJSAMP_420, 90, false, 40, junkBeforeDqt},
    {"ff00BeforeMarker", TJPF_RGB, TJSAMP_420, 90, false, 40, ff00BeforeDqt},
    {"shortExifSegment", TJPF_RGB, TJSAMP_420, 90, false, 40, shortExifSegment},
    {"truncatedAdobeSegment", TJPF_RGB, TJSAMP_444, 100, false, 3, truncatedAdobeSegment},
    {"unknownAdobeTransform", TJPF_RGB, TJSAMP_444, 100, false, 3, unknownAdobeTransform},
    {"progressive_junkBeforeFirstScan", TJPF_RGB, TJSAMP_444, 100, true, 3, junkBeforeFirstScan},
};

int pixelSize(int format) { return tjPixelSize[format]; }

// A smooth picture with a hard edge: JPEG keeps it close at high quality.
Bytes makePixels(int format, int width, int height) {
    Bytes pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < pixelSize(format); ++c)
                pixels.push_back(static_cast<unsigned char>(std::min(255, x * 3 + y * 2 + c * 50 + (x > width / 2 ? 60 : 0))));
    return pixels;
}

// TurboJPEG's own decode with the reader's flags, as the reference.
Bytes referenceDecode(const Bytes& jpeg, int width, int height, int format) {
    tjhandle handle = tjInitDecompress();
    Bytes out(std::size_t(width) * height * pixelSize(format));
    EXPECT_EQ(tjDecompress2(handle, jpeg.data(), jpeg.size(), out.data(), width, 0, height, format,
                            TJFLAG_BOTTOMUP | TJFLAG_ACCURATEDCT),
              0);
    tjDestroy(handle);
    return out;
}

class JpegFormats : public ::testing::TestWithParam<JpegCase> {
protected:
    TempDir dir_;
};

TEST_P(JpegFormats, MatchesTurboJpegAndTheSource) {
    const JpegCase& c = GetParam();
    constexpr int kWidth = 37;
    constexpr int kHeight = 21;
    const Bytes source = makePixels(c.format, kWidth, kHeight);
    const Bytes jpeg = encodeJpeg(source, kWidth, kHeight, c.format, c.subsampling, c.quality, c.progressive);
    const Read read = readBoth(dir_, std::string(c.name) + ".jpg", c.damage ? c.damage(jpeg) : jpeg);
    ASSERT_TRUE(read.result) << read.result.reason << " / " << read.result.detail;
    ASSERT_EQ(read.width, std::uint32_t(kWidth));
    ASSERT_EQ(read.height, std::uint32_t(kHeight));
    EXPECT_TRUE(read.pixels == referenceDecode(jpeg, kWidth, kHeight, TJPF_RGBA));

    int worst = 0;
    for (int row = 0; row < kHeight; ++row)
        for (int x = 0; x < kWidth; ++x) {
            const unsigned char* got = pixelAt(read, x, row);
            const unsigned char* want = source.data() + (std::size_t(kHeight - 1 - row) * kWidth + x) * pixelSize(c.format);
            for (int k = 0; k < 3; ++k) worst = std::max(worst, std::abs(got[k] - want[c.format == TJPF_GRAY ? 0 : k]));
            ASSERT_EQ(got[3], 255);
        }
    EXPECT_LE(worst, c.tolerance);
}

INSTANTIATE_TEST_SUITE_P(Variants, JpegFormats, ::testing::ValuesIn(kJpegCases),
                         [](const ::testing::TestParamInfo<JpegCase>& info) { return std::string(info.param.name); });

// Noise in the top rows and one flat colour below them: an arithmetic coder
// ends such a scan in zero bytes it drops, which the decoder must supply.
Bytes noiseThenFlat(int width, int height, int noiseRows) {
    Bytes pixels(std::size_t(width) * height * 3, 200);
    std::uint32_t state = 5;
    for (std::size_t i = 0; i < std::size_t(width) * noiseRows * 3; ++i) {
        state = state * 1664525u + 1013904223u;
        pixels[i] = static_cast<unsigned char>(state >> 24);
    }
    return pixels;
}

struct ArithmeticCase {
    const char* name;
    int subsampling;
    Recoding how;
    int width, height;
    int noiseRows;  // flat below
};

void PrintTo(const ArithmeticCase& c, std::ostream* os) { *os << c.name; }

const ArithmeticCase kArithmeticCases[] = {
    {"sequential444", TJSAMP_444, {true, false, 0, 0}, 64, 64, 64},
    {"sequential420", TJSAMP_420, {true, false, 0, 0}, 64, 64, 64},
    {"progressive420", TJSAMP_420, {true, true, 0, 0}, 64, 64, 64},
    {"restartEveryRow", TJSAMP_420, {true, false, 0, 1}, 64, 64, 64},
    {"sequential_flatBelowNoise", TJSAMP_444, {true, false, 0, 0}, 512, 512, 100},
    {"progressive_flatBelowNoise", TJSAMP_444, {true, true, 0, 0}, 512, 512, 100},
    {"restarts_flatBelowNoise", TJSAMP_420, {true, false, 0, 4}, 512, 512, 100},
};

class JpegArithmetic : public ::testing::TestWithParam<ArithmeticCase> {
protected:
    Bytes huffman() const {
        const ArithmeticCase& c = GetParam();
        return encodeJpeg(noiseThenFlat(c.width, c.height, c.noiseRows), c.width, c.height, TJPF_RGB, c.subsampling,
                          90, false);
    }
    TempDir dir_;
};

// Recoding keeps the coefficients, so the arithmetic-coded file decodes to
// the Huffman-coded original's pixels.
TEST_P(JpegArithmetic, ReadsAsTheHuffmanOriginal) {
    const ArithmeticCase& c = GetParam();
    const Bytes original = huffman();
    const Bytes arithmetic = recodeJpeg(original, c.how);
    ASSERT_FALSE(arithmetic.empty());
    ASSERT_NE(arithmetic, original);
    const Read read = readBoth(dir_, std::string(c.name) + ".jpg", arithmetic);
    ASSERT_TRUE(read.result) << read.result.reason << " / " << read.result.detail;
    ASSERT_EQ(read.width, std::uint32_t(c.width));
    EXPECT_TRUE(read.pixels == referenceDecode(original, c.width, c.height, TJPF_RGBA));
}

// Cut inside the image data, an EOI after the cut: refused as a cut Huffman
// file is, not read on from made-up zeros. (A cut that leaves little to
// decode, as in a small smooth picture, cannot be told.)
TEST_P(JpegArithmetic, CutInTheImageDataIsTruncated) {
    const ArithmeticCase& c = GetParam();
    const Bytes arithmetic = recodeJpeg(huffman(), c.how);
    for (int percent : {40, 60, 90}) {
        SCOPED_TRACE(percent);
        const Read read = readBoth(dir_, std::string(c.name) + "_cut.jpg", cutInImageData(arithmetic, percent));
        EXPECT_EQ(read.result.error, host::image::ReadError::truncated) << read.result.reason << " / " << read.result.detail;
        EXPECT_NE(read.result.reason.find("the JPEG file is truncated"), std::string::npos) << read.result.reason;
    }
}

// Cut inside the image data with nothing after it, not even an EOI: the
// data simply ends, and that is truncation too, wherever it ends: also
// right after a stuffed 0xFF 0x00, or between its two bytes.
TEST_P(JpegArithmetic, CutWithNothingAfterIsTruncated) {
    const ArithmeticCase& c = GetParam();
    const Bytes arithmetic = recodeJpeg(huffman(), c.how);
    std::vector<std::size_t> sizes;
    for (int percent : {40, 60, 90}) sizes.push_back(cutInImageData(arithmetic, percent).size() - 2);
    for (std::size_t at = arithmetic.size() / 2; at + 1 < arithmetic.size(); ++at)
        if (arithmetic[at] == 0xff && arithmetic[at + 1] == 0) {
            sizes.push_back(at + 2);
            sizes.push_back(at + 1);
            break;
        }
    for (std::size_t size : sizes) {
        SCOPED_TRACE("cut to " + std::to_string(size) + " of " + std::to_string(arithmetic.size()) + " bytes");
        const Bytes file(arithmetic.begin(), arithmetic.begin() + static_cast<std::ptrdiff_t>(size));
        const Read read = readBoth(dir_, std::string(c.name) + "_open.jpg", file);
        EXPECT_EQ(read.result.error, host::image::ReadError::truncated) << read.result.reason << " / " << read.result.detail;
    }
}

// A progressive DC refinement scan over a flat picture codes a zero bit a
// block, all of which the encoder drops: the decoder supplies a zero byte
// for each 8 blocks of it, however few or many blocks there are.
TEST(JpegArithmeticFlat, AllOfADcRefinementScanDroppedReads) {
    TempDir dir;
    for (const auto& [width, height] : {std::make_pair(128, 64), std::make_pair(512, 512)}) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        const Bytes original = encodeJpeg(noiseThenFlat(width, height, 0), width, height, TJPF_RGB, TJSAMP_444, 90, false);
        const Bytes arithmetic = recodeJpeg(original, {true, true, 0, 0});
        ASSERT_FALSE(arithmetic.empty());
        const Read read = readBoth(dir, "flat.jpg", arithmetic);
        ASSERT_TRUE(read.result) << read.result.reason << " / " << read.result.detail;
        EXPECT_TRUE(read.pixels == referenceDecode(original, width, height, TJPF_RGBA));
    }
}

// Segments libjpeg skips unread (APPn here), of the longest length there
// is and one after another, so that they run across the blocks a file is
// read in: the picture reads as without them.
TEST(JpegSegments, LongSegmentsBeforeThePictureAreSkipped) {
    TempDir dir;
    Bytes pixels(64 * 48 * 3);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<unsigned char>(i * 31 % 251);
    const Bytes plain = encodeJpeg(pixels, 64, 48, TJPF_RGB, TJSAMP_420, 90, false);
    const Read want = readBoth(dir, "plain.jpg", plain);
    ASSERT_TRUE(want.result) << want.result.reason;
    for (const std::size_t length : {std::size_t{0xffff}, std::size_t{40000}})
        for (int count : {1, 2, 3}) {
            SCOPED_TRACE(std::to_string(count) + " segments of " + std::to_string(length) + " bytes");
            Bytes segment = {0xff, 0xef, static_cast<unsigned char>(length >> 8), static_cast<unsigned char>(length)};
            segment.resize(2 + length, 0x20);
            Bytes file = plain;
            for (int i = 0; i < count; ++i) file = inserted(file, 2, segment);
            const Read read = readBoth(dir, "segments.jpg", file);
            ASSERT_TRUE(read.result) << read.result.reason << " / " << read.result.detail;
            EXPECT_TRUE(read.pixels == want.pixels);
        }
}

// A file is read through a buffer of 64 KiB, and arithmetic-coded data is
// handed to libjpeg a marker at a time: a marker or a stuffed 0xFF 0x00
// across the end of the first buffer reads as anywhere else.
TEST(JpegArithmeticBuffer, MarkerOrStuffedByteAcrossTheBufferEnd) {
    TempDir dir;
    constexpr int kSide = 512;
    const Bytes original = encodeJpeg(noiseThenFlat(kSide, kSide, kSide), kSide, kSide, TJPF_RGB, TJSAMP_420, 90, false);
    const Bytes arithmetic = recodeJpeg(original, {true, false, 0, 1});
    const Bytes want = referenceDecode(original, kSide, kSide, TJPF_RGBA);
    constexpr std::size_t kBuffer = 64 * 1024;
    for (const bool restart : {true, false}) {
        // The first 0xFF past the 40,000th byte that starts a restart marker or a stuffed byte.
        std::size_t at = 40000;
        while (at + 1 < arithmetic.size() &&
               !(arithmetic[at] == 0xff && (restart ? arithmetic[at + 1] >= 0xd0 && arithmetic[at + 1] <= 0xd7
                                                    : arithmetic[at + 1] == 0)))
            ++at;
        ASSERT_LT(at + 1, arithmetic.size());
        for (const std::size_t last : {kBuffer - 1, kBuffer - 2}) {
            SCOPED_TRACE(std::string(restart ? "restart marker" : "stuffed byte") + " at " + std::to_string(last));
            // An APP15 segment before the tables moves the 0xFF to `last`.
            const std::size_t pad = last - at - 4;
            Bytes segment = {0xff, 0xef, static_cast<unsigned char>((pad + 2) >> 8), static_cast<unsigned char>(pad + 2)};
            segment.resize(4 + pad, 0x55);
            const Bytes file = inserted(arithmetic, jpegMarker(arithmetic, 0xdb), segment);
            ASSERT_EQ(file[last], 0xff);
            const Read read = readBoth(dir, "boundary.jpg", file);
            ASSERT_TRUE(read.result) << read.result.reason << " / " << read.result.detail;
            EXPECT_TRUE(read.pixels == want);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Coding, JpegArithmetic, ::testing::ValuesIn(kArithmeticCases),
                         [](const ::testing::TestParamInfo<ArithmeticCase>& info) { return std::string(info.param.name); });

TEST(JpegRowOrder, TopRowOfThePictureIsTheLastBufferRow) {
    TempDir dir;
    // 16 x 16: the top 8 rows red, the bottom 8 blue, each a whole block row.
    Bytes source;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            source.push_back(y < 8 ? 255 : 0);
            source.push_back(0);
            source.push_back(y < 8 ? 0 : 255);
        }
    const Read read = readBoth(dir, "rows.jpg", encodeJpeg(source, 16, 16, TJPF_RGB, TJSAMP_444, 100, false));
    ASSERT_TRUE(read.result) << read.result.reason;
    EXPECT_GT(pixelAt(read, 3, 0)[2], 240) << "buffer row 0 is the bottom (blue) row";
    EXPECT_LT(pixelAt(read, 3, 0)[0], 15);
    EXPECT_GT(pixelAt(read, 3, 15)[0], 240) << "buffer row 15 is the top (red) row";
}

TEST(JpegCmyk, ConvertsAdobeInvertedValues) {
    TempDir dir;
    constexpr int kWidth = 16;
    constexpr int kHeight = 8;
    Bytes source;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            // Left half: 255 everywhere, which Adobe's inverted CMYK reads as no ink.
            const bool blank = x < 8;
            source.push_back(blank ? 255 : static_cast<unsigned char>(40 + y * 20));
            source.push_back(blank ? 255 : 200);
            source.push_back(blank ? 255 : static_cast<unsigned char>(x * 12));
            source.push_back(blank ? 255 : 180);
        }
    const Bytes jpeg = encodeJpeg(source, kWidth, kHeight, TJPF_CMYK, TJSAMP_444, 100, false);
    const Read read = readBoth(dir, "cmyk.jpg", jpeg);
    ASSERT_TRUE(read.result) << read.result.reason << " / " << read.result.detail;

    const Bytes cmyk = referenceDecode(jpeg, kWidth, kHeight, TJPF_CMYK);
    for (int i = 0; i < kWidth * kHeight; ++i) {
        SCOPED_TRACE("pixel " + std::to_string(i));
        const unsigned char* c = cmyk.data() + i * 4;
        const unsigned char* got = read.pixels.data() + i * 4;
        for (int k = 0; k < 3; ++k) EXPECT_EQ(got[k], (c[k] * c[3] + 127) / 255);
        EXPECT_EQ(got[3], 255);
    }
    EXPECT_GE(pixelAt(read, 2, 3)[0], 250) << "no ink is white";
}

// Every product C x K comes out rounded to the nearest value, the ones just
// below a half included: noise gives every remainder modulo 255.
TEST(JpegCmyk, EveryProductRoundsToTheNearest) {
    TempDir dir;
    constexpr int kSide = 48;
    Bytes source(kSide * kSide * 4);
    std::uint32_t state = 11;
    for (auto& b : source) b = static_cast<unsigned char>((state = state * 1664525u + 1013904223u) >> 24);
    const Bytes jpeg = encodeJpeg(source, kSide, kSide, TJPF_CMYK, TJSAMP_444, 95, false);
    const Read read = readBoth(dir, "noise-cmyk.jpg", jpeg);
    ASSERT_TRUE(read.result) << read.result.reason << " / " << read.result.detail;
    const Bytes cmyk = referenceDecode(jpeg, kSide, kSide, TJPF_CMYK);
    int halves = 0;  // products whose exact value lies just below a half
    for (int i = 0; i < kSide * kSide; ++i) {
        const unsigned char* c = cmyk.data() + i * 4;
        const unsigned char* got = read.pixels.data() + i * 4;
        for (int k = 0; k < 3; ++k) {
            const int product = c[k] * c[3];
            if (product % 255 == 127) ++halves;
            ASSERT_EQ(got[k], static_cast<int>(std::lround(product / 255.0))) << "pixel " << i << " channel " << k;
        }
    }
    EXPECT_GT(halves, 0);
}

// Scans of end-of-block runs over a flat 2048 x 2048 grey picture (65,536
// blocks a scan, 8 KB of DC data, some 5 bytes an AC scan): the scans may
// decode 256 blocks a byte of entropy-coded data beyond a free 2^20, which
// 40 AC scans stay within and 60 do not. Comment segments between the
// scans buy no decoding: they cost the decoder nothing.
TEST(JpegCost, OnlyEntropyCodedBytesBuyDecoding) {
    TempDir dir;
    struct Case {
        const char* name;
        int acScans;
        std::size_t padding;  // of comments before each AC scan
        int badLength;        // of an APP1 segment after SOI, which libjpeg lets pass; -1 for none
        bool reads;
    };
    const Case cases[] = {
        {"40 scans", 40, 0, -1, true},
        {"40 scans, padded", 40, 3000, -1, true},
        // The length counts itself: 0 and 1 are too short, and the next marker follows.
        {"40 scans after a segment of length 1", 40, 0, 1, true},
        {"40 scans after a segment of length 0", 40, 0, 0, true},
        {"60 scans", 60, 0, -1, false},
        {"60 scans, 64 KiB of comments before each", 60, 65536, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EobRunJpeg how;
        how.width = how.height = 2048;
        how.acScans = c.acScans;
        how.paddingPerScan = c.padding;
        Bytes file = encodeEobRunJpeg(how);
        if (c.badLength >= 0) file = inserted(file, 2, {0xff, 0xe1, 0, static_cast<unsigned char>(c.badLength)});
        const Read read = readBoth(dir, "eob.jpg", file);
        if (c.reads) {
            ASSERT_TRUE(read.result) << read.result.reason << " / " << read.result.detail;
            EXPECT_EQ(read.width, 2048u);
            EXPECT_EQ(pixelAt(read, 2047, 2047)[0], 128);
        } else {
            EXPECT_EQ(read.result.error, host::image::ReadError::tooLarge) << read.result.reason;
            EXPECT_NE(read.result.reason.find("bytes of entropy-coded data can call for (256 a byte at most, beyond "
                                              "1048576)"),
                      std::string::npos)
                << read.result.reason;
            // The sentence's figures are the detail's.
            std::istringstream detail(read.result.detail);
            std::uint64_t blocks = 0, bytes = 0;
            int scans = 0;
            std::string word[3];
            detail >> blocks >> word[0] >> word[1] >> scans >> word[2] >> word[2] >> bytes;
            ASSERT_TRUE(detail) << read.result.detail;
            EXPECT_GT(blocks, 1048576 + 256 * bytes);
            EXPECT_NE(read.result.reason.find("first " + std::to_string(scans) + " scans decode " +
                                              std::to_string(blocks) + " blocks, more than its " +
                                              std::to_string(bytes) + " bytes"),
                      std::string::npos)
                << read.result.reason;
        }
    }
}

// An arithmetic-coded scan of a flat picture but for noise at the left of
// its top 8 rows: past the noise the decoder is given zero bytes at the
// marker for the rest of the scan (1.2 million blocks, more than the free
// ones), and the bytes it took before them still count.
TEST(JpegCost, ArithmeticScanEndingInSuppliedZerosReads) {
    TempDir dir;
    constexpr int kWidth = 6144;
    constexpr int kHeight = 4096;
    Bytes pixels(std::size_t(kWidth) * kHeight * 3, 128);
    std::uint32_t state = 1;
    for (std::size_t row = 0; row < 8; ++row)
        for (std::size_t i = 0; i < 2500 * 3; ++i) {
            state = state * 1664525u + 1013904223u;
            pixels[row * kWidth * 3 + i] = static_cast<unsigned char>(state >> 24);
        }
    const Bytes original = encodeJpeg(pixels, kWidth, kHeight, TJPF_RGB, TJSAMP_444, 90, false);
    const Read read = readBoth(dir, "flat-tail.jpg", recodeJpeg(original, {true, false, 0, 0}));
    ASSERT_TRUE(read.result) << read.result.reason << " / " << read.result.detail;
    EXPECT_EQ(read.width, std::uint32_t(kWidth));
}

// Whatever its scans code, a file's picture and coefficients may take at
// most 4096 bytes a byte of what follows its header, beyond 16 MiB: a flat
// 3072 x 3072 grey picture (36 MiB), arithmetic-coded in some 100 bytes,
// reads with 5,120 bytes after its header (zeros past its end), not with
// one fewer.
TEST(JpegCost, PictureAndCoefficientsAtMost4096BytesAByte) {
    TempDir dir;
    const Bytes flat = recodeJpeg(encodeJpeg(Bytes(3072 * 3072, 100), 3072, 3072, TJPF_GRAY, TJSAMP_GRAY, 90, false),
                                  {true, false, 0, 0});
    const std::size_t sos = jpegMarker(flat, 0xda);
    ASSERT_NE(sos, 0u);
    const std::size_t header = sos + 2 + (std::size_t{flat[sos + 2]} << 8 | flat[sos + 3]);
    const std::size_t follow = (std::size_t{36} << 20) / 4096 - (std::size_t{16} << 20) / 4096;  // 5,120
    ASSERT_LT(flat.size(), header + follow);
    for (const std::size_t bytes : {follow, follow - 1}) {
        SCOPED_TRACE(bytes);
        Bytes file = flat;
        file.resize(header + bytes, 0);
        const Read read = readBoth(dir, "flat.jpg", file);
        if (bytes == follow) {
            EXPECT_TRUE(read.result) << read.result.reason << " / " << read.result.detail;
        } else {
            EXPECT_EQ(read.result.error, host::image::ReadError::tooLarge) << read.result.reason;
            EXPECT_NE(read.result.detail.find("37748736 bytes of picture and coefficients from 5119 bytes"),
                      std::string::npos)
                << read.result.detail;
        }
    }
}

// A file of several scans is decoded into libjpeg's coefficient arrays for
// the whole picture (2 bytes a sample of each component, its grid of blocks
// padded to whole MCUs), and the picture and those together must fit in the
// memory of the largest picture the limit allows (4 bytes a pixel): at the
// bound it reads, a pixel of limit less and it is refused before either is
// allocated. A file of one scan needs no coefficient arrays.
TEST(JpegMemory, PictureAndCoefficientsWithinTheLargestPicture) {
    TempDir dir;
    struct Case {
        const char* name;
        int format;
        int subsampling;
        int side;
        bool progressive;
        std::uint64_t bytes;  // picture and coefficients
    };
    const Case cases[] = {
        // 4 + 2 bytes a pixel.
        {"grey 64", TJPF_GRAY, TJSAMP_GRAY, 64, true, 64 * 64 * 6},
        // 10 x 10 luma blocks (9 padded to 2 x 2 MCUs), 5 x 5 of each chroma.
        {"4:2:0 65", TJPF_RGB, TJSAMP_420, 65, true, 65 * 65 * 4 + (100 + 25 + 25) * 128},
        // 3 components of 9 x 9 blocks.
        {"4:4:4 65", TJPF_RGB, TJSAMP_444, 65, true, 65 * 65 * 4 + 3 * 81 * 128},
        {"cmyk 40", TJPF_CMYK, TJSAMP_444, 40, true, 40 * 40 * 4 + 4 * 25 * 128},
        {"sequential 4:2:0 65", TJPF_RGB, TJSAMP_420, 65, false, 65 * 65 * 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes pixels(std::size_t(c.side) * c.side * tjPixelSize[c.format], 90);
        const Bytes jpeg = encodeJpeg(pixels, c.side, c.side, c.format, c.subsampling, 90, c.progressive);
        ASSERT_EQ(c.bytes % 4, 0u);
        for (const std::uint64_t maxPixels : {c.bytes / 4, c.bytes / 4 - 1}) {
            SCOPED_TRACE(maxPixels);
            if (!c.progressive && maxPixels != c.bytes / 4) continue;  // the pixel limit's own refusal
            host::image::Picture picture;
            const host::image::ReadResult result =
                host::image::readImageMemory(jpeg.data(), jpeg.size(), "m.jpg", {maxPixels, 65536}, &picture);
            std::free(picture.pixels);
            if (maxPixels == c.bytes / 4) {
                EXPECT_TRUE(result) << result.reason << " / " << result.detail;
            } else {
                EXPECT_EQ(result.error, host::image::ReadError::tooLarge) << result.reason;
                EXPECT_NE(result.reason.find("for its coefficients"), std::string::npos) << result.reason;
                EXPECT_NE(result.detail.find(" + " + std::to_string(c.bytes - 4 * std::uint64_t(c.side) * c.side) +
                                             " bytes"),
                          std::string::npos)
                    << result.detail;
            }
        }
    }
}

// Coefficient arrays larger than libjpeg's working allowance (18 MiB against
// 8): libjpeg is given its arrays' share too, and the file reads.
TEST(JpegMemory, LargeCoefficientArraysRead) {
    TempDir dir;
    const Bytes jpeg = encodeJpeg(Bytes(3072 * 3072, 77), 3072, 3072, TJPF_GRAY, TJSAMP_GRAY, 90, true);
    const Read read = readBoth(dir, "big.jpg", jpeg);
    ASSERT_TRUE(read.result) << read.result.reason << " / " << read.result.detail;
    EXPECT_EQ(read.height, 3072u);
}

}  // namespace
}  // namespace imagetest
