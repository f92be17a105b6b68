// The host's GIF and WebP readers against the formats' own libraries (the
// tests' references: giflib's records up to the first frame, composed over
// the screen; libwebp's still or animation decoder) on arbitrary bytes.
// Whatever the reader takes as a picture, the library reads too, to the same
// pixels: damage never reads as a picture, and no picture reads wrong.
// The other way round is not asked: the reader refuses on purpose some files
// the libraries take (a GIF version other than 87a and 89a, a picture over
// the limits or claiming more pixels than its bytes can code at the format's
// best rate), and its verdicts on damaged files are the tests' business.
#include "GifFiles.h"
#include "WebpFiles.h"
#include "image/ImageReader.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr host::image::Limits kLimits{std::uint64_t{1} << 20, 4096};

[[noreturn]] void fail(const char* format, const char* what, const host::image::ReadResult& ours) {
    std::fprintf(stderr, "format_differential_fuzzer: %s: %s\n  ours: %s (%s)\n", format, what,
                 host::image::toString(ours.error), ours.detail.c_str());
    std::abort();
}

void compare(const char* format, const host::image::ReadResult& ours, const host::image::Picture& picture,
             bool theyRead, std::uint32_t width, std::uint32_t height, const imagetest::Bytes& pixels) {
    if (!theyRead) fail(format, "read as a picture where the library refuses it", ours);
    if (picture.width != width || picture.height != height) fail(format, "a picture of another size", ours);
    if (pixels.size() != std::size_t{width} * height * 4 ||
        std::memcmp(pixels.data(), picture.pixels, pixels.size()) != 0)
        fail(format, "other pixels than the library's", ours);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const bool gif = size >= 3 && std::memcmp(data, "GIF", 3) == 0;
    const bool webp = size >= 12 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "WEBP", 4) == 0;
    if (!gif && !webp) return 0;
    host::image::Picture picture;
    const host::image::ReadResult ours =
        host::image::readImageMemory(data, size, gif ? "fuzz.gif" : "fuzz.webp", kLimits, &picture);
    // The library is asked only about what the reader took: it has no
    // limits of its own, and a claimed screen may be any size.
    if (ours.error != host::image::ReadError::none) return 0;
    const imagetest::Bytes file(data, data + size);
    if (gif) {
        const imagetest::GifDecoded theirs = imagetest::decodeGifFirstFrame(file);
        compare("GIF", ours, picture, theirs.ok(), theirs.width, theirs.height, theirs.rgba);
    } else {
        const imagetest::WebpReference theirs = imagetest::decodeWebpReference(file);
        compare("WebP", ours, picture, theirs.ok, std::uint32_t(theirs.width), std::uint32_t(theirs.height),
                theirs.pixels);
    }
    std::free(picture.pixels);
    return 0;
}
