// Every allocation the reader makes may fail: each one in turn is made to,
// and each read must come back as a failed read, out of memory, with no
// picture, never as an exception.
#include "Allocations.h"
#include "HdrFiles.h"
#include "PsdFiles.h"
#include "GifFiles.h"
#include "ReadBack.h"
#include "WebpFiles.h"
#include "SgiEncoder.h"
#include "PatternImages.h"

#ifndef _WIN32
#include "ExrFiles.h"
#endif

#include <png.h>
#include <turbojpeg.h>

#include <cstdlib>

namespace imagetest {
namespace {

using host::image::ReadError;

// The 8 x 8 x 4 = 256 samples step by 7, which shares no factor with 256, so each byte value
// occurs exactly once.
Bytes smallPng() {
    PngImage image;
    image.width = image.height = 8;
    image.colourType = PNG_COLOR_TYPE_RGB_ALPHA;
    for (int i = 0; i < 8 * 8 * 4; ++i) image.samples.push_back(static_cast<std::uint16_t>(i * 7 % 256));
    return encodePng(image);
}

Bytes smallJpeg() {
    Bytes pixels(16 * 16 * 3);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<unsigned char>(i * 13 % 251);
    return encodeJpeg(pixels, 16, 16, TJPF_RGB, TJSAMP_444, 90, false);
}

Bytes smallPsd() {
    PsdImage image;
    image.width = 5;
    image.height = 3;
    image.channels = 4;
    image.compression = 1;
    for (int i = 0; i < 5 * 3 * 4; ++i) image.samples.push_back(static_cast<std::uint16_t>(i * 11 % 256));
    return encodePsd(image);
}

// Radiance's per-channel run-length scanlines need a width of at least 8, hence 9. The fourth byte
// of each pixel, its exponent, is held at 128 while the other three vary.
Bytes smallHdr() {
    HdrImage image;
    image.width = 9;
    image.height = 2;
    image.rle = true;
    for (int i = 0; i < 9 * 2 * 4; ++i) image.rgbe.push_back(static_cast<unsigned char>(i % 4 == 3 ? 128 : i * 5));
    return encodeHdr(image);
}

// The frame covers columns 2 to 10 of a 12-wide screen, so part of the screen is left undrawn.
// Stepping the indices by 5 modulo 8 reaches all eight colours, the transparent 3 first at i = 7.
Bytes smallGif() {
    GifImage image;
    image.screenWidth = 12;
    image.screenHeight = 6;
    image.globalTable = distinctColours(8);
    GifFrame frame;
    frame.left = 2;
    frame.width = 9;
    frame.height = 5;
    frame.transparent = 3;
    for (int i = 0; i < 9 * 5; ++i) frame.indices.push_back(static_cast<std::uint8_t>(i * 5 % 8));
    image.frames.push_back(frame);
    return encodeGif(image);
}

// 16-bit, so that the scaling table is allocated too.
Bytes smallPgm() {
    const std::string header = "P5\n4 4\n1000\n";
    // 4 x 4 samples of two bytes each make 32 bytes; every sample is 0x0303 = 771, within the
    // header's maximum of 1000.
    return cat(Bytes(header.begin(), header.end()), Bytes(32, 3));
}

Bytes smallRleSgi() {
    SgiImage image;
    image.width = image.height = 4;
    image.rle = true;
    // Dividing by 5 gives runs of five equal samples, with values 0 to 9, for the run-length
    // encoder to pack.
    for (int i = 0; i < 4 * 4 * 3; ++i) image.samples.push_back(static_cast<std::uint16_t>(i / 5));
    return encodeSgi(image);
}

#ifndef _WIN32
// Tiled PIZ, so that the core's buffers and scratch are allocated too.
Bytes smallExr() {
    ExrImage image;
    image.displayWidth = 12;
    image.displayHeight = 10;
    image.compression = 4;
    image.layout = ExrLayout::tiled;
    // 12 x 10 is no whole number of 8 x 8 tiles, so the right and bottom tiles are partial.
    image.tileWidth = image.tileHeight = 8;
    fillExrPattern(&image, 2, false);
    return encodeExr(image);
}
#endif

// Raises n until a read finishes without reaching its nth allocation: a read that makes five fails
// for n = 1 to 5 and must succeed at n = 6, which ends the loop.
TEST(AllocationFailure, EveryAllocationOfAReadFailsCleanly) {
#ifdef _WIN32
    // The skip acts at run time and the rest is still compiled, so the exr case below needs its
    // own guard.
    GTEST_SKIP() << "the host library's allocations do not come through this program's operator new";
#endif
    TempDir dir;
    // The name also serves as the extension of the file written, as in alloc.png.
    struct Case {
        const char* name;
        Bytes file;
    };
    const Case cases[] = {{"png", smallPng()}, {"jpeg", smallJpeg()}, {"psd", smallPsd()}, {"hdr", smallHdr()},
                          {"pgm", smallPgm()}, {"sgi", smallRleSgi()},
                          {"webp", encodeWebp(Bytes(8 * 8 * 4, 99), 8, 8, true)}, {"gif", smallGif()},
                          {"tga", encodeTga(9, 4, 24, true)}, {"bmp", encodeBmp(5, 3, 32)},
#ifndef _WIN32
                          {"exr", smallExr()},
#endif
                          };
    int failures = 0;  // a JPEG in memory may allocate nothing at all
    for (const Case& c : cases) {
        for (bool fromFile : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (fromFile ? " from a file" : " from memory"));
            const std::string path = dir.write(std::string("alloc.") + c.name, c.file);
            for (long n = 1;; ++n) {
                host::image::Picture picture;
                host::image::ReadResult result;
                // Cleared before each read: a flag left set by the previous round would keep the
                // loop from ever ending.
                testalloc::failed = false;
                testalloc::failAt = n;
                if (fromFile)
                    result = host::image::readImageFile(path, kLimits, &picture);
                else
                    result = host::image::readImageMemory(c.file.data(), c.file.size(), path, kLimits, &picture);
                // Disarmed before anything is checked, so that the test's own strings and messages
                // cannot be the allocation that fails.
                testalloc::failAt = 0;
                if (!testalloc::failed) {
                    EXPECT_TRUE(result) << result.reason;
                    std::free(picture.pixels);
                    break;
                }
                ++failures;
                EXPECT_EQ(result.error, ReadError::outOfMemory) << "allocation " << n << ": " << result.reason;
                EXPECT_EQ(picture.pixels, nullptr) << "allocation " << n;
                // Does nothing for the expected null, and frees the pixels if the check above has
                // failed.
                std::free(picture.pixels);
                // The sentence itself may be what could not be allocated.
                if (!result.reason.empty()) {
                    EXPECT_EQ(result.reason, "cannot read image '" + path + "': there is not enough memory to read the file");
                    EXPECT_FALSE(result.detail.empty()) << "allocation " << n;
                }
            }
        }
    }
    // Guards against a hook that never fires, which would let every read succeed at n = 1 and the
    // test pass without trying a failure.
    EXPECT_GT(failures, 0);
}

}  // namespace
}  // namespace imagetest
