// The image reader on arbitrary bytes, through the memory entry that shares
// every decoder with MImage::readFromFile.
//
// Checked beyond "no crash, no leak": a success gives a picture inside the
// limits whose every byte can be read (ASan sees the buffer's real size); a
// failure gives no picture, a known error and a sentence naming the file.
#include "image/ImageReader.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Far below the host's default, so that a header claiming a large picture is
// cheap to explore and an over-limit claim is refused rather than allocated.
constexpr host::image::Limits kLimits{std::uint64_t{1} << 20, 4096};
const std::string kName = "fuzz.img";

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "image_reader_fuzzer: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    host::image::Picture picture;
    const host::image::ReadResult result = host::image::readImageMemory(data, size, kName, kLimits, &picture);
    if (result) {
        if (picture.pixels == nullptr || picture.width == 0 || picture.height == 0) fail("success without a picture");
        if (picture.width > kLimits.maxSide || picture.height > kLimits.maxSide ||
            std::uint64_t{picture.width} * picture.height > kLimits.maxPixels)
            fail("success with a picture over the limits");
        const std::size_t bytes = std::size_t{picture.width} * picture.height * 4;
        unsigned sum = 0;
        for (std::size_t i = 0; i < bytes; ++i) sum += picture.pixels[i];
        // Keeps the reads from being optimised away.
        if (sum == 0xFFFFFFFFu) std::fputc('\0', stderr);
        std::free(picture.pixels);
        if (!result.reason.empty()) fail("success with a reason");
        return 0;
    }
    if (picture.pixels != nullptr || picture.width != 0 || picture.height != 0) fail("failure with a picture");
    if (result.error == host::image::ReadError::cannotOpen) fail("memory that 'cannot be opened'");
    const std::string prefix = "cannot read image '" + kName + "': ";
    if (result.reason.compare(0, prefix.size(), prefix) != 0 || result.reason.size() == prefix.size())
        fail("failure without the user's sentence");
    return 0;
}
