// Every allocation the reader makes may fail: each one in turn is made to,
// and each read must come back as a failed read, out of memory, with no
// picture, never as an exception.
#include "Encoders.h"
#include "ReadBack.h"

#include <png.h>
#include <turbojpeg.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
// While positive, counts allocations down; the one that takes it to zero fails.
std::atomic<long> gFailAt{0};
std::atomic<bool> gFailed{false};
}  // namespace

void* operator new(std::size_t size) {
    if (gFailAt.load(std::memory_order_relaxed) > 0 && gFailAt.fetch_sub(1, std::memory_order_relaxed) == 1) {
        gFailed = true;
        throw std::bad_alloc();
    }
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// The replacement pairs malloc with free throughout; gcc cannot see that.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace imagetest {
namespace {

using host::image::ReadError;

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

TEST(AllocationFailure, EveryAllocationOfAReadFailsCleanly) {
#ifdef _WIN32
    GTEST_SKIP() << "the host library's allocations do not come through this program's operator new";
#endif
    TempDir dir;
    struct Case {
        const char* name;
        Bytes file;
    };
    const Case cases[] = {{"png", smallPng()}, {"jpeg", smallJpeg()}};
    int failures = 0;  // a JPEG in memory may allocate nothing at all
    for (const Case& c : cases) {
        for (bool fromFile : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (fromFile ? " from a file" : " from memory"));
            const std::string path = dir.write(std::string("alloc.") + c.name, c.file);
            for (long n = 1;; ++n) {
                host::image::Picture picture;
                host::image::ReadResult result;
                gFailed = false;
                gFailAt = n;
                if (fromFile)
                    result = host::image::readImageFile(path, kLimits, &picture);
                else
                    result = host::image::readImageMemory(c.file.data(), c.file.size(), path, kLimits, &picture);
                gFailAt = 0;
                if (!gFailed) {
                    EXPECT_TRUE(result) << result.reason;
                    std::free(picture.pixels);
                    break;
                }
                ++failures;
                EXPECT_EQ(result.error, ReadError::outOfMemory) << "allocation " << n << ": " << result.reason;
                EXPECT_EQ(picture.pixels, nullptr) << "allocation " << n;
                std::free(picture.pixels);
                // The sentence itself may be what could not be allocated.
                if (!result.reason.empty()) {
                    EXPECT_EQ(result.reason, "cannot read image '" + path + "': there is not enough memory to read the file");
                }
            }
        }
    }
    EXPECT_GT(failures, 0);
}

}  // namespace
}  // namespace imagetest
