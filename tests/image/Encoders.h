#pragma once
// Test files made on the spot: PNGs through libpng's writer, JPEGs through
// TurboJPEG's compressor (and the means to damage their markers), TGA and BMP
// headers by hand, and the helpers to read them back through both
// entry points of the reader.
#include "image/ImageReader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace imagetest {

using Bytes = std::vector<unsigned char>;

// The limits the session passes natively.
inline constexpr host::image::Limits kLimits{std::uint64_t{1} << 28, 65536};

struct PngImage {
    int width = 1;
    int height = 1;
    int colourType = 0;  // PNG_COLOR_TYPE_*
    int bitDepth = 8;
    bool interlaced = false;
    bool gamma = false;  // write a gAMA chunk of 1/2.2
    // Samples as stored, one per channel (an index for palette pictures),
    // rows top-down as in the file.
    std::vector<std::uint16_t> samples;
    std::vector<std::uint8_t> palette;    // RGB triples
    std::vector<std::uint8_t> trnsAlpha;  // palette tRNS
    bool trnsColour = false;              // grey/RGB tRNS: the colour of the first pixel
    int idatBytes = 8192;                 // libpng's compression buffer, hence the IDAT chunk size
    int compression = 6;
};

Bytes encodePng(const PngImage& image);

// One PNG chunk as it sits in a file.
struct Chunk {
    std::size_t offset;  // of the length field
    std::uint32_t length;
    std::string type;
};
std::vector<Chunk> pngChunks(const Bytes& file);
void fixCrc(Bytes* file, const Chunk& chunk);

// TurboJPEG compresses `pixels` (top-down rows of `format`, a TJPF_*).
Bytes encodeJpeg(const Bytes& pixels, int width, int height, int format, int subsampling,
                 int quality, bool progressive);

// Offset of the 0xFF of the first marker segment `marker` (0xDB for DQT,
// 0xDA for SOS...) before the image data; 0 if there is none.
std::size_t jpegMarker(const Bytes& jpeg, unsigned char marker);
// `bytes` inserted at offset `at`.
Bytes inserted(Bytes file, std::size_t at, const Bytes& bytes);

// Hand-made TGA and BMP headers, little-endian as the formats store them.
void put16(Bytes* b, unsigned v);
void put32(Bytes* b, std::uint32_t v);
Bytes cat(Bytes a, const Bytes& b);
// The 18-byte TGA header, no image ID, no colour map.
Bytes tgaHeader(unsigned type, unsigned width, unsigned height, unsigned bits, unsigned descriptor);
// BITMAPFILEHEADER + BITMAPINFOHEADER (40 bytes); `between` bytes (bit
// masks, a palette of `colours`) follow before the pixels.
Bytes bmpHeader(std::int32_t width, std::int32_t height, unsigned bits, std::uint32_t pixelBytes,
                std::uint32_t compression = 0, std::uint32_t between = 0, std::uint32_t colours = 0);
// BITMAPFILEHEADER + OS/2 1.x BITMAPCOREHEADER (12 bytes), then `palette`
// (3-byte BGR entries).
Bytes os2Header(unsigned width, unsigned height, unsigned bits, const Bytes& palette, std::uint32_t pixelBytes);

// A temporary directory removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string write(const std::string& name, const Bytes& bytes) const;

private:
    std::string path_;
};

// What a read gave, with the buffer copied out (the reader's is freed).
struct Read {
    host::image::ReadResult result;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    Bytes pixels;
};

Read readFile(const std::string& path);
Read readMemory(const Bytes& bytes, const std::string& name);

// Reads `bytes` from a file named `name` and from memory, expects both reads
// to agree exactly, and returns the file read.
Read readBoth(const TempDir& dir, const std::string& name, const Bytes& bytes);

// RGBA of the pixel at column x of buffer row r (row 0 is the bottom row).
inline const unsigned char* pixelAt(const Read& read, std::uint32_t x, std::uint32_t r) {
    return read.pixels.data() + (std::size_t{r} * read.width + x) * 4;
}

}  // namespace imagetest

namespace host::image {
void PrintTo(ReadError error, std::ostream* os);
}
