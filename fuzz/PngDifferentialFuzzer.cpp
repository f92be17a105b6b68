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
//     (or a bad filter type) first;
//   - a wrong Adler-32 (or damage) right after the last row is refused,
//     where libpng, which stops inflating once it has every row, sees it
//     only if its last call happened to reach that far;
//   - a stream with more data after the last row reads, where libpng, if the
//     last row took the chunk's last byte, calls it short at the next chunk.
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

// Every chunk's CRC made right, where the chunks can be walked.
imagetest::Bytes withGoodCrcs(const std::uint8_t* data, std::size_t size) {
    imagetest::Bytes file(data, data + size);
    for (const imagetest::Chunk& chunk : imagetest::pngChunks(file))
        if (chunk.offset + 12 + std::uint64_t{chunk.length} <= file.size()) imagetest::fixCrc(&file, chunk);
    return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t inputSize) {
    if (inputSize < 8 || std::memcmp(input, "\x89PNG", 4) != 0) return 0;  // the other formats are image_reader's
    // Inputs of odd length get their CRCs made right first, so that a mutation
    // of the image data reaches the inflate, the filters and the expansion
    // rather than stopping at the chunk's CRC; the others are read as they are.
    const imagetest::Bytes repaired = inputSize % 2 == 1 ? withGoodCrcs(input, inputSize) : imagetest::Bytes();
    const std::uint8_t* data = repaired.empty() ? input : repaired.data();
    const std::size_t size = repaired.empty() ? inputSize : repaired.size();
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
                                  libpng.detail.find("Extra compression data") != std::string::npos ||
                                  libpng.detail.rfind("libpng: bad adaptive filter value", 0) == 0 ||
                                  libpng.detail.find("fails its check after the last row") != std::string::npos;
        const bool cutAndDamaged =
            (ours.error == ReadError::corrupt && libpng.error == ReadError::truncated && (oursInData || libpngInData)) ||
            (ours.error == ReadError::truncated && libpng.error == ReadError::corrupt && libpngInData);
        // libpng stops inflating once it has every row, unless its last call
        // happened to reach the end; the host's reader checks the end whenever
        // the stream ends with the last row.
        const bool adlerChecked = ours.error == ReadError::corrupt && libpng.error == ReadError::none &&
                                  (ours.detail.find("Adler-32 mismatch") != std::string::npos ||
                                   ours.detail.find(" after the last row (") != std::string::npos);
        // More data after the last row reads, as libpng reads it when it asks
        // zlib for more after the last row; it asks only while the chunk
        // has bytes left, and otherwise calls the stream short at the next
        // chunk.
        const bool dataAfterLastRow = ours && libpng.error == ReadError::corrupt &&
                                      libpng.detail.rfind("libpng: Not enough compressed data", 0) == 0;
        std::free(picture.pixels);
        if (!cutHeader && !cancelledTrns && !cutAndDamaged && !adlerChecked && !dataAfterLastRow)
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
