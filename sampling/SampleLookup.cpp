#include "SampleLookup.h"

#include <cmath>
#include <cstddef>

std::uint32_t mapCoordinate(double coordinate, std::uint32_t size, bool fraction, bool flip) {
    const double n = static_cast<double>(size);
    double v = coordinate;
    if (fraction) {
        v = n * v;
    }
    // Everything stays in double up to the clamps: a rounded value is never
    // narrowed, so 1e300 and the infinities act by sign and size alone.
    const double shifted = v + 0.5;
    v = std::isnan(shifted) ? 0.0 : std::trunc(shifted);
    if (flip) {
        v = n - v;
    }
    if (v >= n) {
        v = n - 1.0;
    }
    if (v < 0.0) {
        v = 0.0;
    }
    return static_cast<std::uint32_t>(v);
}

std::uint64_t pixelOffset(std::uint32_t width, std::uint32_t column, std::uint32_t row) {
    return (static_cast<std::uint64_t>(width) * row + column) * 4u;
}

PixelSample samplePixel(std::uint32_t width, std::uint32_t height, const unsigned char* pixels, double x,
                        double y, bool fraction, bool flipHorizontal, bool flipVertical) {
    const std::uint32_t column = mapCoordinate(x, width, fraction, flipHorizontal);
    const std::uint32_t row = mapCoordinate(y, height, fraction, flipVertical);
    const unsigned char* pixel = pixels + static_cast<std::size_t>(pixelOffset(width, column, row));
    return PixelSample{pixel[0] / 256.0, pixel[1] / 256.0, pixel[2] / 256.0, pixel[3] / 256.0};
}
