#pragma once
// TIFF files written by libtiff for the tests, and libtiff's own RGBA decode
// of a file as a reference.
#include "Encoders.h"

#include <cstdint>
#include <string>
#include <vector>

namespace imagetest {

struct TiffImage {
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    unsigned bits = 8;
    unsigned samples = 1;  // per pixel, extra samples included
    unsigned sampleFormat = 1;   // SAMPLEFORMAT_*
    unsigned photometric = 1;    // PHOTOMETRIC_*
    bool separate = false;       // PLANARCONFIG_SEPARATE
    unsigned compression = 1;    // COMPRESSION_*
    unsigned predictor = 1;
    std::uint32_t rowsPerStrip = 0;  // 0: libtiff's default
    std::uint32_t tileWidth = 0;     // tiled when not 0 (a multiple of 16)
    std::uint32_t tileHeight = 0;
    std::vector<std::uint16_t> extraSamples;  // EXTRASAMPLE_* for each extra sample
    std::vector<std::uint16_t> colourMap;     // red, green, blue entries, 1 << bits each
    unsigned orientation = 0;                 // written when not 0
    unsigned ycbcrSubsampling = 0;            // 1 or 2, both ways, for YCbCr
    bool jpegRgb = false;                     // JPEG of YCbCr, libjpeg converting from RGB
    int pages = 1;                            // the same picture again as further pages
    bool bigEndian = false;                   // a Motorola-order file ("MM")
    unsigned fillOrder = 0;                   // FILLORDER_*, written when not 0
    // The samples exactly as libtiff takes them for the picture (rows of a
    // contiguous picture, or every plane one after the other; 16-bit and
    // float samples in this machine's byte order); made by fillTiff when empty.
    Bytes data;
};

// Bytes of the decoded picture as libtiff lays them out (its strip or tile
// boundaries left aside).
std::size_t tiffDataBytes(const TiffImage& image);

// Fills `data` with a pattern that reaches every value the samples can hold.
void fillTiff(TiffImage* image, unsigned seed = 1);

// The file libtiff writes; empty when it refuses.
Bytes encodeTiff(const TiffImage& image);

// libtiff's RGBA reader on the file: true with RGBA rows bottom-up, the rows
// as stored (the Orientation tag not applied); false when it fails.
// `message` receives libtiff's first error.
bool libtiffRgba(const Bytes& file, Bytes* rgba, std::uint32_t* width, std::uint32_t* height,
                 std::string* message = nullptr);

// Where the file's structures start and end: the header, each directory and
// each strip or tile, by libtiff's account.
std::vector<std::size_t> tiffBoundaries(const Bytes& file);

// A few hundred bytes whose one strip claims a 16384 x 16384 grey picture:
// 8-bit grey, the strip's data a small stream of the compression given.
Bytes tiffClaimingHuge(unsigned compression);
// The same of a small picture of any kind written in strips (one a plane):
// its width, height and rows per strip patched to 16384.
Bytes tiffClaimingHuge(const TiffImage& small);

}  // namespace imagetest
