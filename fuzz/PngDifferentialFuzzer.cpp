// The host's PNG reader against libpng (the reference reader of
// tests/support) on arbitrary bytes: both must give the same verdict and, on
// success, the same picture. Allowed to differ, as the reader's notes say:
//   - a file cut inside the 8-byte header of the chunk after a whole,
//     checked picture reads (libpng: truncated), the same pixels as with an
//     IEND there;
//   - a tRNS that a following PLTE cancels leaves the picture opaque, where
//     libpng gives RGB without alpha and its caller refused the file, before
//     its image data, whatever that holds;
//   - a file both cut short and damaged in its image data may be called
//     corrupt by one and truncated by the other: libpng only warns about
//     damaged compressed data ("ADLER32 checksum mismatch") or a stream that
//     ends before the last row, and goes on to the cut; and near the cut ISA-L holds the last few bytes back for more
//     input where zlib inflates them, so either reader may meet the damage
//     (or a bad filter type) first.
#include "LibpngReference.h"
#include "image/ImageReader.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr host::image::Limits kLimits{std::uint64_t{1} << 20, 4096};

[[noreturn]] void fail(const char* what, const host::image::ReadResult& ours, const imagetest::ReferenceRead& libpng) {
    std::fprintf(stderr, "png_differential_fuzzer: %s\n  ours:   %s (%s)\n  libpng: %s (%s)\n", what,
                 host::image::toString(ours.error), ours.detail.c_str(), host::image::toString(libpng.error),
                 libpng.detail.c_str());
    std::abort();
}

// The data with its last 1 to 7 bytes replaced by an IEND chunk, read by
// libpng: the picture a cut inside the next chunk's header left whole.
bool endsInsideHeaderAfterWholePicture(const std::uint8_t* data, std::size_t size, const host::image::Picture& ours) {
    static const unsigned char kIend[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xae, 0x42, 0x60, 0x82};
    for (std::size_t cut = 1; cut < 8 && cut <= size; ++cut) {
        imagetest::Bytes fixed(data, data + size - cut);
        fixed.insert(fixed.end(), kIend, kIend + sizeof kIend);
        const imagetest::ReferenceRead read = imagetest::readPngWithLibpng(fixed.data(), fixed.size(), kLimits);
        if (read.error == host::image::ReadError::none && read.width == ours.width && read.height == ours.height &&
            std::memcmp(read.pixels.data(), ours.pixels, read.pixels.size()) == 0)
            return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 8 || std::memcmp(data, "\x89PNG", 4) != 0) return 0;  // the other formats are image_reader's
    host::image::Picture picture;
    const host::image::ReadResult ours = host::image::readImageMemory(data, size, "fuzz.png", kLimits, &picture);
    const imagetest::ReferenceRead libpng = imagetest::readPngWithLibpng(data, size, kLimits);
    using host::image::ReadError;
    if (ours.error != libpng.error) {
        const bool cutHeader = ours && libpng.error == ReadError::truncated &&
                               endsInsideHeaderAfterWholePicture(data, size, picture);
        // libpng's caller refused it before any image data was read.
        const bool cancelledTrns = libpng.error == ReadError::unsupported &&
                                   libpng.detail.find("expansion did not give 8-bit RGBA") != std::string::npos;
        // A file both cut short and damaged in its image data: either fault
        // may be met first, as the two inflaters stop at different points
        // near the cut and libpng only warns about damaged data.
        const bool oursInData = ours.detail.rfind("the compressed image data ", 0) == 0 ||
                                ours.detail.rfind("zlib header: ", 0) == 0 ||
                                ours.detail.find(" has filter type ") != std::string::npos;
        const bool libpngInData = libpng.detail.find("ADLER32 checksum mismatch") != std::string::npos ||
                                  libpng.detail.rfind("libpng: bad adaptive filter value", 0) == 0 ||
                                  libpng.detail.find("fails its check after the last row") != std::string::npos;
        const bool cutAndDamaged =
            (ours.error == ReadError::corrupt && libpng.error == ReadError::truncated && (oursInData || libpngInData)) ||
            (ours.error == ReadError::truncated && libpng.error == ReadError::corrupt && libpngInData);
        std::free(picture.pixels);
        if (!cutHeader && !cancelledTrns && !cutAndDamaged)
            fail("verdicts differ", ours, libpng);
        return 0;
    }
    if (ours) {
        const std::size_t bytes = std::size_t{picture.width} * picture.height * 4;
        const bool same = picture.width == libpng.width && picture.height == libpng.height &&
                          std::memcmp(picture.pixels, libpng.pixels.data(), bytes) == 0;
        std::free(picture.pixels);
        if (!same) fail("pictures differ", ours, libpng);
    }
    return 0;
}
