#pragma once
// Test files made on the spot, for the tests, the benchmarks and the
// fuzzers' seeds alike: PNGs through libpng's writer, JPEGs through
// TurboJPEG's compressor (and the means to damage their markers), TGA and
// BMP headers by hand.
#include <cstdint>
#include <string>
#include <vector>

namespace imagetest {

using Bytes = std::vector<unsigned char>;

struct Rgba {
    unsigned char r, g, b, a;
};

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
    int filter = -1;                      // every row with this filter type (0 to 4); -1: libpng's choice
};

// An empty result when libpng refuses the picture.
Bytes encodePng(const PngImage& image);

// 8-bit RGBA pixels, top row first, as an RGBA PNG or, without `alpha`, an
// RGB one, at libpng's default settings.
Bytes encodeRgbaPng(const unsigned char* rgba, std::uint32_t width, std::uint32_t height, bool alpha = true);

// `pixels` holds width * height colours, top row first, as the file stores
// them (the host hands them to the module bottom row first). False when the
// file could not be written.
bool writePng(const std::string& path, std::uint32_t width, std::uint32_t height, const std::vector<Rgba>& pixels);
// A picture of one colour.
bool writeFlatPng(const std::string& path, std::uint32_t width, std::uint32_t height, Rgba colour);

// One PNG chunk as it sits in a file.
struct Chunk {
    std::size_t offset;  // of the length field
    std::uint32_t length;
    std::string type;
};
std::vector<Chunk> pngChunks(const Bytes& file);
void fixCrc(Bytes* file, const Chunk& chunk);

// TurboJPEG compresses `pixels` (top-down rows of `format`, a TJPF_*); an
// empty result when it fails. The accurate DCT, or with `fastDct` the fast
// one, TurboJPEG's default.
Bytes encodeJpeg(const Bytes& pixels, int width, int height, int format, int subsampling,
                 int quality, bool progressive, bool fastDct = false);

// How recodeJpeg codes the coefficients again.
struct Recoding {
    bool arithmetic = false;  // else Huffman
    bool progressive = false;  // libjpeg's own progressive scans
    // For a grey picture, the most scans a progression can have: the DC,
    // then each AC coefficient in a scan of its own for its top bits and
    // then `bitScans - 1` more for one bit each (1 + 63 * bitScans scans;
    // libjpeg takes at most 11).
    int bitScans = 0;
    unsigned restartRows = 0;  // a restart marker every so many MCU rows
};
// The same picture recoded by libjpeg without loss, as jpegtran does; empty
// when libjpeg refuses it.
Bytes recodeJpeg(const Bytes& jpeg, const Recoding& how);

bool writeFile(const std::string& path, const Bytes& data);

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

}  // namespace imagetest
