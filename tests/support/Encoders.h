#pragma once
// Test files made on the spot, for the tests, the benchmarks and the
// fuzzers' seeds alike: PNGs through libpng's writer, JPEGs through
// TurboJPEG's compressor.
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

bool writeFile(const std::string& path, const Bytes& data);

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
