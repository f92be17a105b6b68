// WebP: the reader's bytes are libwebp's own RGBA decode (WebPDecodeRGBA, and
// for an animation the first frame as WebPAnimDecoder gives it), bottom-up,
// for every kind; damaged files get libwebp's verdict; the canvas is weighed
// against the file's size before anything is allocated.
#include "PatternImages.h"
#include "ReadBack.h"
#include "WebpFiles.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace imagetest {
namespace {

using host::image::ReadError;

// The pattern, top row first; alpha 255 throughout when not `alpha`.
Bytes patternRgba(int width, int height, bool alpha) {
    Bytes rgba;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const Rgba p = patternPixel(std::uint32_t(x), std::uint32_t(y));
            rgba.insert(rgba.end(), {p.r, p.g, p.b, alpha ? p.a : static_cast<unsigned char>(255)});
        }
    return rgba;
}

Bytes flatRgba(int width, int height, Rgba colour) {
    Bytes rgba;
    for (int i = 0; i < width * height; ++i) rgba.insert(rgba.end(), {colour.r, colour.g, colour.b, colour.a});
    return rgba;
}

// The pattern's second frame: a block of it changed, the rest as before.
Bytes changedRgba(int width, int height) {
    Bytes rgba = patternRgba(width, height, true);
    for (int y = height / 4; y < height / 2; ++y)
        for (int x = width / 3; x < width / 2; ++x) {
            unsigned char* p = rgba.data() + (std::size_t(y) * width + x) * 4;
            p[0] = 255 - p[0];
            p[1] = 20;
        }
    return rgba;
}

struct WebpCase {
    const char* name;
    int width, height;
    bool lossless;
    int quality;
    bool alpha;
    int frames;  // 0: a still file
};

void PrintTo(const WebpCase& c, std::ostream* os) { *os << c.name; }

constexpr WebpCase kWebpCases[] = {
    {"lossy", 37, 21, false, 80, false, 0},
    {"lossyAlpha", 37, 21, false, 80, true, 0},
    {"lossyQ100", 64, 48, false, 100, false, 0},
    {"lossyBigAlpha", 301, 203, false, 70, true, 0},
    {"lossless", 37, 21, true, 0, false, 0},
    {"losslessAlpha", 37, 21, true, 0, true, 0},
    {"onePixelLossy", 1, 1, false, 80, false, 0},
    {"onePixelLossless", 1, 1, true, 0, true, 0},
    {"oneColumnLossless", 1, 33, true, 0, true, 0},
    {"oneRowLossyAlpha", 33, 1, false, 80, true, 0},
    {"animatedLossy", 40, 30, false, 80, true, 3},
    {"animatedLossless", 40, 30, true, 0, true, 3},
};

Bytes makeFile(const WebpCase& c) {
    if (c.frames == 0) return encodeWebp(patternRgba(c.width, c.height, c.alpha), c.width, c.height, c.lossless, c.quality);
    std::vector<WebpFrame> frames;
    for (int i = 0; i < c.frames; ++i)
        frames.push_back({i % 2 == 0 ? patternRgba(c.width, c.height, c.alpha) : changedRgba(c.width, c.height), 100});
    return encodeAnimatedWebp(frames, c.width, c.height, c.lossless, c.quality);
}

class WebpKinds : public ::testing::TestWithParam<WebpCase> {
protected:
    TempDir dir_;
};

TEST_P(WebpKinds, MatchesLibwebp) {
    const WebpCase& c = GetParam();
    const Bytes file = makeFile(c);
    ASSERT_FALSE(file.empty());
    const WebpReference want = decodeWebpReference(file);
    ASSERT_TRUE(want.ok);
    const Read read = readBoth(dir_, std::string(c.name) + ".webp", file);
    ASSERT_TRUE(read.result) << read.result.reason << " / " << read.result.detail;
    ASSERT_EQ(read.width, std::uint32_t(c.width));
    ASSERT_EQ(read.height, std::uint32_t(c.height));
    EXPECT_TRUE(read.pixels == want.pixels);
    // Lossless: the pattern itself, row 0 its bottom row; opaque files opaque.
    const Bytes source = patternRgba(c.width, c.height, c.alpha);
    for (int row = 0; row < c.height; ++row)
        for (int x = 0; x < c.width; ++x) {
            const unsigned char* got = pixelAt(read, std::uint32_t(x), std::uint32_t(row));
            const unsigned char* stored = source.data() + (std::size_t(c.height - 1 - row) * c.width + x) * 4;
            if (!c.alpha) {
                ASSERT_EQ(got[3], 255) << x << ", " << row;
            }
            if (c.lossless) {
                ASSERT_TRUE(std::equal(got, got + 4, stored)) << x << ", " << row;
            }
        }
}

INSTANTIATE_TEST_SUITE_P(Variants, WebpKinds, ::testing::ValuesIn(kWebpCases),
                         [](const ::testing::TestParamInfo<WebpCase>& info) { return std::string(info.param.name); });

TEST(WebpRowOrder, TopRowOfThePictureIsTheLastBufferRow) {
    TempDir dir;
    Bytes rgba;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const unsigned char red = y < 8 ? 255 : 0;
            rgba.insert(rgba.end(), {red, 0, static_cast<unsigned char>(255 - red), 255});
        }
    for (bool lossless : {false, true}) {
        SCOPED_TRACE(lossless ? "lossless" : "lossy");
        const Read read = readBoth(dir, "rows.webp", encodeWebp(rgba, 16, 16, lossless, 100));
        ASSERT_TRUE(read.result) << read.result.reason;
        EXPECT_GT(pixelAt(read, 3, 0)[2], 240) << "buffer row 0 is the bottom (blue) row";
        EXPECT_LT(pixelAt(read, 3, 0)[0], 15);
        EXPECT_GT(pixelAt(read, 3, 15)[0], 240) << "buffer row 15 is the top (red) row";
    }
}

// Frames placed by hand: the first one smaller than the canvas and off its
// corner, on a transparent canvas; a second frame covering all of it must
// not show.
TEST(WebpAnimation, FirstFrameAtItsOffsetOnATransparentCanvas) {
    TempDir dir;
    constexpr int kWidth = 30, kHeight = 20;
    const Bytes small = encodeWebp(patternRgba(12, 8, true), 12, 8, true);
    const Bytes smallLossy = encodeWebp(patternRgba(12, 8, true), 12, 8, false, 90);
    const Bytes cover = encodeWebp(flatRgba(kWidth, kHeight, {9, 9, 9, 255}), kWidth, kHeight, true);
    struct Case {
        const char* name;
        std::vector<WebpPlacedFrame> frames;
    };
    const Case cases[] = {
        {"lossless_blend", {{small, 6, 4, true}, {cover, 0, 0, true}}},
        {"lossless_noBlend", {{small, 6, 4, false}, {cover, 0, 0, true}}},
        {"lossy_corner", {{smallLossy, 18, 12, true}, {cover, 0, 0, false}}},
        {"one_frame", {{small, 0, 0, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = muxAnimatedWebp(c.frames, kWidth, kHeight);
        ASSERT_FALSE(file.empty());
        const WebpReference want = decodeWebpReference(file);
        ASSERT_TRUE(want.ok);
        const Read read = readBoth(dir, "placed.webp", file);
        ASSERT_TRUE(read.result) << read.result.reason << " / " << read.result.detail;
        ASSERT_EQ(read.width, std::uint32_t(kWidth));
        ASSERT_EQ(read.height, std::uint32_t(kHeight));
        EXPECT_TRUE(read.pixels == want.pixels);
        const int left = c.frames[0].x, top = c.frames[0].y;
        for (int row = 0; row < kHeight; ++row)
            for (int x = 0; x < kWidth; ++x) {
                const int y = kHeight - 1 - row;
                const unsigned char* got = pixelAt(read, std::uint32_t(x), std::uint32_t(row));
                const bool inside = x >= left && x < left + 12 && y >= top && y < top + 8;
                if (!inside) {
                    ASSERT_EQ(got[0] | got[1] | got[2] | got[3], 0) << x << ", " << y;
                } else if (c.frames[0].still == small) {
                    const Rgba p = patternPixel(std::uint32_t(x - left), std::uint32_t(y - top));
                    ASSERT_EQ(got[0], p.r) << x << ", " << y;
                    ASSERT_EQ(got[3], p.a) << x << ", " << y;
                }
            }
    }
}

// libwebp's own sample picture, from its Debian source package.
TEST(WebpSamples, LibwebpsTestPictureMatchesLibwebp) {
    TempDir dir;
    // A path object, so that Windows opens it by its wide name.
    std::ifstream in(std::filesystem::path(PIXELTAP_LIBWEBP_SOURCE) / "examples" / "test.webp", std::ios::binary);
    ASSERT_TRUE(in) << "run scripts/setup";
    const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const WebpReference want = decodeWebpReference(file);
    ASSERT_TRUE(want.ok);
    const Read read = readBoth(dir, "test.webp", file);
    ASSERT_TRUE(read.result) << read.result.reason;
    EXPECT_EQ(read.width, std::uint32_t(want.width));
    EXPECT_EQ(read.height, std::uint32_t(want.height));
    EXPECT_TRUE(read.pixels == want.pixels);
}

// The files the damage is done to: each container layout there is.
std::vector<std::pair<std::string, Bytes>> damageSubjects() {
    return {
        {"lossy", encodeWebp(patternRgba(24, 20, false), 24, 20, false, 80)},
        {"lossyAlpha", encodeWebp(patternRgba(24, 20, true), 24, 20, false, 80)},
        {"losslessAlpha", encodeWebp(patternRgba(24, 20, true), 24, 20, true)},
        {"animated", encodeAnimatedWebp({{patternRgba(24, 20, true), 100}, {changedRgba(24, 20), 100}}, 24, 20, false)},
        {"placed", muxAnimatedWebp({{encodeWebp(patternRgba(8, 6, true), 8, 6, true), 4, 2, true}}, 24, 20)},
    };
}

// Cut at every chunk's start, after its header, inside it, and inside the
// RIFF header: truncated, as libwebp says, never a picture.
TEST(WebpDamage, CutAtEveryChunkBoundaryIsTruncated) {
    TempDir dir;
    for (const auto& [name, file] : damageSubjects()) {
        ASSERT_FALSE(file.empty()) << name;
        std::vector<std::size_t> cuts = {1, 4, 8, 11, 12, 16};
        for (const WebpChunk& chunk : webpChunks(file))
            for (std::size_t at : {chunk.offset, chunk.offset + 4, chunk.offset + 8, chunk.offset + 8 + chunk.size / 2,
                                   chunk.offset + 8 + chunk.size - 1})
                if (at < file.size()) cuts.push_back(at);
        cuts.push_back(file.size() - 1);
        for (std::size_t at : cuts) {
            SCOPED_TRACE(name + " cut to " + std::to_string(at) + " of " + std::to_string(file.size()));
            const Bytes cutFile(file.begin(), file.begin() + std::ptrdiff_t(at));
            const Read read = readBoth(dir, "cut.webp", cutFile);
            EXPECT_EQ(read.result.error, ReadError::truncated) << read.result.reason << " / " << read.result.detail;
            EXPECT_NE(read.result.reason.find("the WebP file is truncated"), std::string::npos) << read.result.reason;
            if (at >= 12) {
                EXPECT_FALSE(decodeWebpReference(cutFile).ok);
            }
        }
    }
}

// Any one byte flipped: the reader gives libwebp's picture where libwebp
// reads one, and its verdict where it does not; a size made larger than the
// file can hold is refused as such first.
TEST(WebpDamage, FlippedBytesGetLibwebpsVerdict) {
    TempDir dir;
    for (const auto& [name, file] : damageSubjects()) {
        int refused = 0;
        for (std::size_t at = 0; at < file.size(); ++at)
            for (unsigned char mask : {0x01, 0xff}) {
                SCOPED_TRACE(name + ": byte " + std::to_string(at) + " ^ " + std::to_string(mask));
                Bytes damaged = file;
                damaged[at] ^= mask;
                const Read read = readMemory(damaged, "flipped.webp");
                if (read.result.error == ReadError::tooLarge) {
                    const std::string& why = read.result.reason;
                    ASSERT_TRUE(why.find("over the limit of") != std::string::npos ||
                                why.find("pixels a byte beyond") != std::string::npos)
                        << why;
                    continue;
                }
                const WebpReference want = decodeWebpReference(damaged);
                if (want.ok) {
                    ASSERT_TRUE(read.result) << read.result.reason << " / " << read.result.detail;
                    ASSERT_TRUE(read.pixels == want.pixels);
                    continue;
                }
                ++refused;
                const bool signature = at < 4 || (at >= 8 && at < 12);
                if (signature) {
                    ASSERT_EQ(read.result.error, ReadError::notAnImage) << read.result.reason;
                } else if (want.truncated) {
                    ASSERT_EQ(read.result.error, ReadError::truncated) << read.result.reason << " / " << read.result.detail;
                } else {
                    ASSERT_TRUE(read.result.error == ReadError::corrupt || read.result.error == ReadError::unsupported)
                        << read.result.reason << " / " << read.result.detail;
                }
                EXPECT_TRUE(read.pixels.empty());
            }
        EXPECT_GT(refused, 0) << name;
    }
}

// An animation whose frame does not fit its canvas: libwebpdemux refuses
// the container, and the reader says so.
TEST(WebpDamage, FrameOutsideTheCanvasIsCorrupt) {
    TempDir dir;
    Bytes file = muxAnimatedWebp({{encodeWebp(patternRgba(8, 6, true), 8, 6, true), 4, 2, true}}, 24, 20);
    const std::size_t vp8x = webpChunks(file).front().offset;
    file[vp8x + 12] = 9;  // a canvas 10 pixels wide, the frame reaching to 12
    ASSERT_FALSE(decodeWebpReference(file).ok);
    const Read read = readBoth(dir, "outside.webp", file);
    EXPECT_EQ(read.result.error, ReadError::corrupt) << read.result.reason;
    EXPECT_EQ(read.result.detail, "libwebpdemux: the container does not parse");
}

// The RIFF signature cut short is a truncated WebP; RIFF of another kind is
// no image this reader knows.
TEST(WebpDamage, SignatureCutShortIsTruncated) {
    TempDir dir;
    const Bytes file = encodeWebp(patternRgba(4, 4, false), 4, 4, true);
    for (std::size_t size = 1; size < 12; ++size) {
        SCOPED_TRACE(size);
        const Read read = readBoth(dir, "short.webp", Bytes(file.begin(), file.begin() + std::ptrdiff_t(size)));
        EXPECT_EQ(read.result.error, ReadError::truncated) << read.result.reason;
    }
    Bytes wave = file;
    std::copy_n("WAVE", 4, wave.begin() + 8);
    EXPECT_EQ(readBoth(dir, "wave.wav", wave).result.error, ReadError::notAnImage);
    Bytes shortWave(wave.begin(), wave.begin() + 10);
    EXPECT_EQ(readBoth(dir, "wave.wav", shortWave).result.error, ReadError::notAnImage);
}

// Files of a few hundred bytes whose header claims a 16383 x 16383 picture
// (within the pixel limit): an animation's canvas, a lossless or a lossy
// bitstream's own size. The lossless one would even decode: a flat picture.
// Each is refused from its size before the picture is allocated.
TEST(WebpLimits, SmallFileClaimingAHugePictureIsTooLarge) {
    TempDir dir;
    const std::pair<const char*, Bytes> cases[] = {
        {"animation", webpClaiming(WebpClaim::animationCanvas, 16383, 16383)},
        {"lossless", webpClaiming(WebpClaim::lossless, 16383, 16383)},
        {"lossy", webpClaiming(WebpClaim::lossy, 16383, 16383)},
    };
    for (const auto& [name, file] : cases) {
        SCOPED_TRACE(name);
        ASSERT_LT(file.size(), 1024u);
        const Read read = readBoth(dir, "bomb.webp", file);
        EXPECT_EQ(read.result.error, ReadError::tooLarge) << read.result.reason;
        EXPECT_NE(read.result.reason.find("claims a 16383 x 16383 picture from " + std::to_string(file.size()) + " bytes"),
                  std::string::npos)
            << read.result.reason;
        // Over the pixel limit it is that limit that refuses it.
        host::image::Picture picture;
        const auto limited = host::image::readImageMemory(file.data(), file.size(), "bomb.webp", {1000, 65536}, &picture);
        EXPECT_EQ(limited.error, ReadError::tooLarge);
        EXPECT_NE(limited.reason.find("over the limit of 1000 pixels"), std::string::npos) << limited.reason;
        EXPECT_EQ(picture.pixels, nullptr);
    }
}

// Lossless coding can make a flat picture of any size from a few hundred
// bytes: up to 2048 x 2048 is read whatever the file's size, beyond it no
// more than 4096 pixels a byte.
TEST(WebpLimits, FlatLosslessPictureIsReadUpToTheFreeSize) {
    TempDir dir;
    struct Case {
        int width, height;
        bool read;
    };
    for (const Case& c : {Case{2048, 2048, true}, Case{2049, 2048, false}, Case{1024, 4096, true}}) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        const Bytes file = encodeWebp(flatRgba(c.width, c.height, {10, 200, 30, 255}), c.width, c.height, true);
        ASSERT_LT(file.size(), 1024u);
        const Read read = readMemory(file, "flat.webp");
        if (c.read) {
            ASSERT_TRUE(read.result) << read.result.reason;
            EXPECT_TRUE(read.pixels == decodeWebpReference(file).pixels);
        } else {
            EXPECT_EQ(read.result.error, ReadError::tooLarge) << read.result.reason;
        }
    }
    // Past the free size a gradient codes enough bytes a pixel to be read.
    Bytes gradient;
    for (int y = 0; y < 2100; ++y)
        for (int x = 0; x < 2100; ++x)
            gradient.insert(gradient.end(), {static_cast<unsigned char>(x * 255 / 2100),
                                             static_cast<unsigned char>(y * 255 / 2100), static_cast<unsigned char>(x + y), 255});
    const Bytes file = encodeWebp(gradient, 2100, 2100, true);
    const Read read = readMemory(file, "gradient.webp");
    ASSERT_TRUE(read.result) << read.result.reason << " (" << file.size() << " bytes)";
    EXPECT_TRUE(read.pixels == decodeWebpReference(file).pixels);
}

// At most 4096 pixels a byte, the file's every byte counted (what follows
// the RIFF container too): a flat 4096 x 2048 lossless picture reads from
// 2048 bytes, not from 2047.
TEST(WebpLimits, PixelsAByteCountTheWholeFile) {
    TempDir dir;
    const Bytes flat = encodeWebp(flatRgba(4096, 2048, {10, 200, 30, 255}), 4096, 2048, true);
    ASSERT_LT(flat.size(), 2047u);
    for (const std::size_t size : {std::size_t{2048}, std::size_t{2047}}) {
        SCOPED_TRACE(size);
        Bytes file = flat;
        file.resize(size, 0);
        const Read read = readMemory(file, "padded.webp");
        if (size == 2048) {
            ASSERT_TRUE(read.result) << read.result.reason;
            EXPECT_EQ(read.width, 4096u);
        } else {
            EXPECT_EQ(read.result.error, ReadError::tooLarge) << read.result.reason;
            EXPECT_NE(read.result.reason.find("4096 x 2048 picture from 2047 bytes"), std::string::npos)
                << read.result.reason;
        }
    }
}

// No WebP is longer than the raw RGBA of the largest picture allowed, plus
// 1 MiB: with a limit of 16 pixels, a 4 x 4 picture padded to 1 MiB + 64
// bytes reads, a byte more is refused on its length, from a file as from memory.
TEST(WebpLimits, FileOverTheCapIsRefusedOnItsLength) {
    TempDir dir;
    const Bytes small = encodeWebp(patternRgba(4, 4, true), 4, 4, true);
    const host::image::Limits limits{16, 65536};
    constexpr std::size_t kCap = 16 * 4 + (1u << 20);
    for (const std::size_t size : {kCap, kCap + 1}) {
        SCOPED_TRACE(size);
        Bytes file = small;
        file.resize(size, 0);
        const std::string path = dir.write("long.webp", file);
        host::image::Picture fromFile, fromMemory;
        const auto a = host::image::readImageFile(path, limits, &fromFile);
        const auto b = host::image::readImageMemory(file.data(), file.size(), "long.webp", limits, &fromMemory);
        std::free(fromFile.pixels);
        std::free(fromMemory.pixels);
        if (size == kCap) {
            EXPECT_TRUE(a) << a.reason;
            EXPECT_TRUE(b) << b.reason;
        } else {
            EXPECT_EQ(a.error, ReadError::tooLarge);
            EXPECT_EQ(b.reason, "cannot read image 'long.webp': the WebP file is 1048641 bytes, more than a picture "
                                "within the pixel limit can need (1048640 at most)");
        }
    }
}

}  // namespace
}  // namespace imagetest
