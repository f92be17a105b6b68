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
//   - a wrong Adler-32 (or damage) after the last row is refused (the
//     stream is inflated to its end), where libpng, which stops inflating
//     once it has every row, sees it only if its last call reached that far;
//   - a stream with more data after the last row reads, where libpng, if the
//     last row took the chunk's last byte, calls it short at the next chunk
//     (or truncated, or refuses that chunk's header);
//   - an IHDR after an ancillary chunk that claims a picture over the limit
//     is "too large" at once, where libpng's caller, which looked for the
//     size only at IHDR's own place and then at the first IDAT, first met
//     any fault in between;
//   - IDAT chunks too short to hold the rows at deflate's best ratio are
//     truncated before the picture is allocated, where libpng meets
//     whatever fault the data holds first, or an IEND;
//   - ISA-L takes a deflate block whose Huffman code set zlib refuses as
//     incomplete or over-subscribed, so such a picture reads where libpng
//     refuses it (when the stream ends with the last row its Adler-32 still
//     holds the picture to the bytes that were compressed).
#include "LibpngReference.h"
#include "image/ImageReader.h"

#include <zlib.h>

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

// What zlib makes of the image data: the bytes it inflates before it stops,
// and its message if it stops at a fault.
struct ZlibView {
    std::uint64_t bytes = 0;
    std::string error;
};

ZlibView inflateWithZlib(const std::uint8_t* data, std::size_t size) {
    imagetest::Bytes stream;
    const imagetest::Bytes file(data, data + size);
    for (const imagetest::Chunk& chunk : imagetest::pngChunks(file))
        if (chunk.type == "IDAT" && chunk.offset + 8 + std::uint64_t{chunk.length} <= size)
            stream.insert(stream.end(), file.begin() + static_cast<std::ptrdiff_t>(chunk.offset + 8),
                          file.begin() + static_cast<std::ptrdiff_t>(chunk.offset + 8 + chunk.length));
    ZlibView view;
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return view;
    unsigned char out[4096];
    z.next_in = stream.data();
    z.avail_in = static_cast<uInt>(stream.size());
    for (;;) {
        z.next_out = out;
        z.avail_out = sizeof out;
        const int code = inflate(&z, Z_NO_FLUSH);
        view.bytes += sizeof out - z.avail_out;
        if (code == Z_DATA_ERROR) view.error = z.msg != nullptr ? z.msg : "data error";
        if (code != Z_OK || view.bytes > (std::uint64_t{1} << 24)) break;
    }
    inflateEnd(&z);
    return view;
}

// The filtered bytes of the picture the first IHDR describes, filter bytes
// included.
std::uint64_t filteredBytes(const std::uint8_t* file, std::size_t size) {
    const imagetest::Bytes bytes(file, file + size);
    const std::uint8_t* data = nullptr;
    for (const imagetest::Chunk& chunk : imagetest::pngChunks(bytes))
        if (chunk.type == "IHDR" && chunk.length == 13 && chunk.offset + 21 <= size) {
            data = file + chunk.offset - 8;  // so that the fields sit where they would after the signature
            break;
        }
    if (data == nullptr) return 0;
    auto be32 = [&](std::size_t at) {
        return std::uint32_t{data[at]} << 24 | std::uint32_t{data[at + 1]} << 16 | std::uint32_t{data[at + 2]} << 8 |
               data[at + 3];
    };
    const std::uint64_t width = be32(16);
    const std::uint64_t height = be32(20);
    const int depth = data[24];
    const int colour = data[25];
    const int channels = colour == 2 ? 3 : colour == 4 ? 2 : colour == 6 ? 4 : 1;
    const std::uint64_t bits = std::uint64_t(channels) * depth;
    static const int startRow[7] = {0, 0, 4, 0, 2, 0, 1}, rowStep[7] = {8, 8, 8, 4, 4, 2, 2};
    static const int startColumn[7] = {0, 4, 0, 2, 0, 1, 0}, columnStep[7] = {8, 8, 4, 4, 2, 2, 1};
    auto rows = [&](std::uint64_t w, std::uint64_t h) { return w == 0 ? 0 : h * ((w * bits + 7) / 8 + 1); };
    if (data[28] == 0) return rows(width, height);
    std::uint64_t total = 0;
    for (int pass = 0; pass < 7; ++pass) {
        const std::uint64_t w = width > std::uint64_t(startColumn[pass])
                                    ? (width - startColumn[pass] + columnStep[pass] - 1) / columnStep[pass] : 0;
        const std::uint64_t h = height > std::uint64_t(startRow[pass])
                                    ? (height - startRow[pass] + rowStep[pass] - 1) / rowStep[pass] : 0;
        total += rows(w, h);
    }
    return total;
}

// Every chunk's CRC made right, where the chunks can be walked.
imagetest::Bytes withGoodCrcs(const std::uint8_t* data, std::size_t size) {
    imagetest::Bytes file(data, data + size);
    for (const imagetest::Chunk& chunk : imagetest::pngChunks(file))
        if (chunk.offset + 12 + std::uint64_t{chunk.length} <= file.size()) imagetest::fixCrc(&file, chunk);
    return file;
}

}  // namespace

// The fuzzer's inputs are small, which the host's reader inflates with zlib,
// as libpng does; ISA-L, which it takes for big files, is the one to hold to
// libpng here.
[[maybe_unused]] const bool kIsalForEverySize = (host::image::setPngFastInflateFrom(0), true);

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
        // happened to reach the end; the host's reader inflates to the end
        // and checks it, and refuses a stream cut or not ended there.
        const bool adlerChecked =
            (ours.error == ReadError::corrupt || ours.error == ReadError::truncated) &&
            libpng.error == ReadError::none &&
            (ours.detail.find("Adler-32 mismatch") != std::string::npos ||
             ours.detail.find(" after the last row (") != std::string::npos ||
             ours.detail.find("goes on past the last row") != std::string::npos ||
             ours.detail.find("before the end of the compressed image data") != std::string::npos);
        // More data after the last row reads, as libpng reads it when it asks
        // zlib for more after the last row; it asks only while the chunk
        // has bytes left, and otherwise calls the stream short at the next
        // chunk.
        const bool dataAfterLastRow = ours && libpng.error == ReadError::corrupt &&
                                      libpng.detail.rfind("libpng: Not enough compressed data", 0) == 0;
        // Of the rest: ISA-L takes Huffman code sets that zlib refuses as
        // incomplete or over-subscribed ("invalid distances set"), and reads
        // on; and a stream with data past the last row reads, whatever
        // libpng, whose verdict then hangs on where its calls end, says.
        const ZlibView zlib = inflateWithZlib(data, size);
        const bool zlibOnly = zlib.error.find(" set") != std::string::npos ||
                              (ours && zlib.bytes > filteredBytes(data, size));
        // An IHDR out of its place (after an ancillary chunk) over the size
        // limit: libpng's caller looked for the size only at IHDR's place,
        // and then at the first IDAT, so any fault before that came first.
        const bool sizeOutOfPlace = ours.error == ReadError::tooLarge && libpng.error != ReadError::none &&
                                    std::memcmp(data + 12, "IHDR", 4) != 0;
        // Image data too short for its rows: no reader can take it.
        const bool shortData = ours.error == ReadError::truncated && libpng.error != ReadError::none &&
                               ours.detail.rfind("the image data holds ", 0) == 0;
        std::free(picture.pixels);
        if (!cutHeader && !cancelledTrns && !cutAndDamaged && !adlerChecked && !dataAfterLastRow && !zlibOnly &&
            !sizeOutOfPlace && !shortData)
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
