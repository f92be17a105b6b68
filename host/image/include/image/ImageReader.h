#pragma once
// The host's image reader: the body of MImage::readFromFile.
//
// Formats, found from the file's first bytes (never its name):
//   PNG   own code   every colour type and bit depth, interlaced or not;
//                    ancillary chunks (gAMA, sRGB, iCCP, text...) are ignored;
//                    inflated by ISA-L on x86-64, by zlib elsewhere
//   JPEG  libjpeg    grey, colour, progressive; CMYK/YCCK converted to RGB
//                    taking the values as Adobe-inverted; a libjpeg warning in
//                    the markers before the image data (stray bytes, a broken
//                    APPn segment) is let pass, any later one fails the read,
//                    so a truncated or damaged picture is refused
//   TGA   own code   uncompressed, RLE, colour-mapped (from any first
//                    entry index), grey; either origin; a colour-map index
//                    outside the map reads as the map's first entry
//   BMP   own code   OS/2 1.x, 40-byte, V3, V4, V5 headers; 1 to 32 bits a
//                    pixel, uncompressed or bit fields (wider than 8 bits
//                    cut to their top 8); RLE, embedded JPEG or PNG, 2 bits
//                    a pixel refused by name; a palette index past the
//                    palette reads as black
//   TIFF  libtiff    the first page: strips or tiles, contiguous or separate
//                    planes, 1 to 16-bit and float samples, grey, palette,
//                    RGB, CMYK, YCbCr, alpha, every compression libtiff
//                    decodes; the Orientation tag not applied (rows as
//                    stored); see TiffReader.cpp. The Windows build's
//                    libtiff decodes no LZMA, Zstandard, JBIG or LERC data
//   PSD   own code   the merged picture: grey and RGB, 8 or 16 bits, raw or
//                    RLE; an extra channel is alpha, Photoshop's white matte
//                    taken out; other modes, 32-bit, ZIP, PSB and files
//                    without a merged picture refused by name
//   HDR   own code   Radiance RGBE, flat or new-style RLE scanlines, rows
//                    and columns in either order (Y first); values
//                    (m + 0.5) * 2^(e - 136), clamped to 0..1, linear; XYZE,
//                    old-style runs and column-first files refused by name
//   WebP  libwebp    lossy, lossless, with alpha; an animation's first frame
//                    on a transparent canvas, as libwebp's animation decoder
//                    shows it at time 0; lossy YUV to RGB is libwebp's own
//   GIF   giflib     the first frame only, over the logical screen (the
//                    picture), clipped to it; what it leaves uncovered is
//                    transparent black; its transparent index keeps its
//                    table colour, alpha 0; an index past the colour table
//                    reads as opaque black; a frame without a colour table
//                    is corrupt
//   PNM   own code   PBM, PGM and PPM, plain and binary (P1 to P6), and PAM
//                    (P7) of the tuple types BLACKANDWHITE, GRAYSCALE,
//                    GRAYSCALE_ALPHA, RGB and RGB_ALPHA; any maxval to
//                    65535, samples scaled to the nearest 8-bit value
//                    (halves up); a sample over the maxval is corrupt; the
//                    first picture of a file holding several
//   SGI   own code   verbatim and RLE, 1 to 4 channels (grey, grey and
//                    alpha, RGB, RGBA), 1 or 2 bytes a sample; PIXMIN and
//                    PIXMAX are not applied; colour-mapped files are not
//                    taken; an RLE run past its row's end is corrupt
//   EXR   OpenEXRCore  the first part, scanline or tiled (level 0),
//                    uncompressed, RLE, ZIPS, ZIP, PIZ, PXR24; R, G, B, A, Y
//                    as half or float; the display window, transparent
//                    black outside the data window; associated alpha
//                    divided out; floats clamped to 0..1, linear; deep,
//                    RY/BY, sub-sampled, B44(A) and DWA(A/B) refused by
//                    name; see ExrReader.cpp. The Windows build refuses
//                    OpenEXR by name (no OpenEXR core there yet)
//   Other known signatures (QOI, DDS, ...) are "unsupported".
// Output: 8-bit RGBA, 4 bytes a pixel, rows bottom-up (row 0 is the bottom
// row as displayed), values as stored in the file: no gamma or colour-space
// conversion, straight alpha, alpha 255 where the file has none, 16-bit
// channels scaled to 8 bits with rounding, palette, grey and tRNS expanded.
// Limits: at most `maxPixels` pixels and `maxSide` pixels a side, checked
// from the header before any large allocation.
// TGA and BMP reading stops at the picture's last row: what follows it is
// neither read nor checked. A PNG is read to the end of its image data (the
// last IDAT chunk's CRC, the zlib stream's end and Adler-32), and nothing
// after it, IEND included; its ancillary chunks are skipped unread. A PNG
// stream that goes on past the picture's last row is not inflated further,
// so its Adler-32 is not checked. A JPEG must run to its EOI marker. A GIF
// is read to the end of its first frame's image data, and nothing after it.
// Only regular files are opened: a directory, FIFO, socket or device is
// refused at once, without blocking.
// No exception leaves the reader: running out of memory is a failed read.
// Memory: the returned buffer plus a small constant, files streamed; except
// that a JPEG of several scans also needs libjpeg's coefficients (2 to 8
// bytes a pixel by its components; picture and coefficients together at
// most 4 bytes a pixel of the limit, judged from the header).
// A TGA or BMP file too short for the pixels its header claims is refused
// before the picture is allocated, and so is a JPEG whose first scan claims
// more than its bytes can code (Huffman) or whose picture and coefficients
// come to more than 4096 bytes a byte beyond 16 MiB; the scans of a JPEG
// decode at most 256 blocks a byte of its entropy-coded data beyond 2^20.
// A JPEG stream is read up to a cap of 4
// bytes a pixel of the limit, plus 1 MiB. A WebP file is held whole in
// memory (capped the same way), and its picture may hold at most 4096
// pixels a byte of the file beyond a free 2048 x 2048, checked before it is
// allocated; a lossless one also needs libwebp's copy of the picture.
// A GIF's bytes are capped the same way. A GIF whose first frame claims
// more pixels than the rest of the file can code at LZW's best (2731 a byte)
// is refused before the picture is allocated, as is one whose screen is
// over 4 Mi pixels and over that rate for the whole file; its frame's image
// data may run to 3 bytes a pixel, plus 4 KiB.
// A PNM or SGI file too short for the samples its header claims is refused
// before the picture is allocated (plain PNM samples counted at their
// fewest bytes), and so is an RLE SGI whose tables point a row past the
// file's end. Their memory is the picture and buffers of at most a few
// hundred KiB, and an RLE SGI's tables (12 bytes a row); an RLE SGI's rows
// are read front to back whatever order its tables give, each row's
// decoding bounded by its width, so its work by the pixel limit.
// An OpenEXR's windows may hold at most 4096 pixels a byte of the file
// beyond a free 2048 x 2048, its chunk table is checked against the file's
// size before any chunk is read, and its chunks are decoded one at a time.
#include "image/Export.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace host::image {

enum class ReadError {
    none,
    cannotOpen,   // missing, unreadable, not a regular file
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
    // Terse detail from the decoder, for logs ("IDAT at byte 57 fails its CRC").
    std::string detail;

    explicit operator bool() const { return error == ReadError::none; }
};

// Exported so that the reader's own tests, benchmarks and fuzzers reach it
// wherever it is built in (see image/Export.h).

// On success fills `picture`; on failure leaves it empty.
HOST_IMAGE_API ReadResult readImageFile(const std::string& path, const Limits& limits, Picture* picture);

// The same, on bytes already in memory (`name` only names them in messages).
HOST_IMAGE_API ReadResult readImageMemory(const unsigned char* data, std::size_t size, const std::string& name,
                                          const Limits& limits, Picture* picture);

HOST_IMAGE_API const char* toString(ReadError error);

// The size from which a PNG file is inflated by ISA-L where the build has it
// (64 KiB; smaller files by zlib); returns the one before. The tests set it
// to 0 to hold ISA-L to the same results on small files.
HOST_IMAGE_API std::uint64_t setPngFastInflateFrom(std::uint64_t bytes);

}  // namespace host::image
