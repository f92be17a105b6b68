#pragma once
// The host's image reader: the body of MImage::readFromFile.
//
// Formats, found from the file's first bytes (never its name):
//   PNG   libpng     every colour type and bit depth, interlaced or not
//   JPEG  TurboJPEG  grey, colour, progressive; CMYK/YCCK as documented in
//                    the .cpp; a truncated or damaged file is refused
//   TGA   stb_image  uncompressed and RLE
//   BMP   stb_image
// Output: 8-bit RGBA, 4 bytes a pixel, rows bottom-up (row 0 is the bottom
// row as displayed), values as stored in the file: no gamma or colour-space
// conversion, straight alpha, alpha 255 where the file has none, 16-bit
// channels scaled to 8 bits with rounding, palette and grey expanded.
// Limits: at most `maxPixels` pixels and `maxSide` pixels a side, checked
// from the header before any large allocation.
// Memory: the returned buffer plus a small constant; no second full-size copy.
#include <cstddef>
#include <cstdint>
#include <string>

namespace host::image {

enum class ReadError {
    none,
    cannotOpen,   // missing, unreadable, a directory
    notAnImage,   // no known signature
    truncated,
    corrupt,
    tooLarge,
    unsupported,  // a known format in a variant the reader does not take
    outOfMemory,
};

struct Limits {
    std::uint64_t maxPixels;
    std::uint32_t maxSide;
};

struct Picture {
    unsigned char* pixels = nullptr;  // std::malloc'd; the caller frees it with std::free
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct ReadResult {
    ReadError error = ReadError::none;
    // One sentence for the user, naming the file, e.g.
    // "cannot read image 'a.png': the file is truncated".
    std::string reason;
    // Terse detail from the decoder, for logs ("libpng: IDAT: CRC error").
    std::string detail;

    explicit operator bool() const { return error == ReadError::none; }
};

// On success fills `picture`; on failure leaves it empty.
ReadResult readImageFile(const std::string& path, const Limits& limits, Picture* picture);

// The same, on bytes already in memory (`name` only names them in messages).
ReadResult readImageMemory(const unsigned char* data, std::size_t size, const std::string& name,
                           const Limits& limits, Picture* picture);

const char* toString(ReadError error);

}  // namespace host::image
