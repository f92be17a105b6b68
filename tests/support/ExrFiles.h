#pragma once
// OpenEXR files written with the C++ library (libOpenEXR), and that
// library's own read of them as the reference the reader is held to.
#include "Encoders.h"

#include <cstdint>
#include <string>
#include <vector>

namespace imagetest {

enum class ExrType { uint, half, floating };
enum class ExrLayout { scanline, tiled, mipmapped, deepScanline };

struct ExrImage {
    // The display window from (0, 0); the data window as given, inclusive.
    int displayWidth = 0;
    int displayHeight = 0;
    int dataX0 = 0, dataY0 = 0, dataX1 = -1, dataY1 = -1;  // x1 < x0: the display window
    std::string channels = "RGBA";  // one letter a channel ("Y", "YA", "RGB"...), or names split by spaces
    ExrType type = ExrType::half;
    int compression = 0;  // Imf::Compression's numbering (as the core's)
    ExrLayout layout = ExrLayout::scanline;
    int tileWidth = 16;
    int tileHeight = 16;
    bool decreasingY = false;
    int extraParts = 0;  // further parts after the first, for a multi-part file
    std::string sampled;  // a channel sampled every second pixel and line
    std::string uintChannel;  // a channel stored as 32-bit unsigned integers whatever `type` says
    // Per data-window pixel, top row first, the channels in the order given.
    std::vector<float> values;
};

std::vector<std::string> exrChannelNames(const ExrImage& image);
int exrDataWidth(const ExrImage& image);
int exrDataHeight(const ExrImage& image);

// Fills `values` with a pattern over 0..1 and past it (negative, over 1,
// and a NaN and infinities where `specials`), seeded by `seed`.
void fillExrPattern(ExrImage* image, unsigned seed, bool specials);

Bytes encodeExr(const ExrImage& image);

// A small picture (4 x 4, half RGBA, compressed as given) whose header then
// has its display and data windows made width x height from (0, 0), and its
// data window alone dataWidth x dataHeight: a few hundred bytes claiming a
// large picture.
Bytes exrClaiming(int width, int height, int dataWidth, int dataHeight, int compression);

// The library's read through its RGBA interface (Imf::RgbaInputFile) when
// the colour channels are half, else through Imf::InputFile into floats (an
// RGBA read would round floats to half): values put through the reader's
// rule (associated alpha divided out, clamped, * 255 rounded), the display
// window outside the data window 0, 0, 0, 0; rows bottom-up.
struct ExrReference {
    bool ok = false;
    std::string error;
    int width = 0;
    int height = 0;
    Bytes pixels;
};
ExrReference decodeExrReference(const Bytes& file);

// The reader's rule for one pixel's float values (alpha 1 where none).
void exrToRgba8(double r, double g, double b, double a, unsigned char* out);

}  // namespace imagetest
