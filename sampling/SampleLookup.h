#pragma once
// Turning a coordinate pair into one pixel of an RGBA picture in memory.
// Pure: no host calls, no state, the buffer is only read.
//
// Buffer layout: 4 bytes a pixel (red, green, blue, alpha), rows of `width`
// pixels one after another, row 0 first as the reader delivers it.
// Preconditions (the caller's): at least one pixel on each axis, and a buffer
// of at least 4 * width * height bytes.
#include "PixelSample.h"

#include <cstdint>

// The pixel index on one axis of `size` pixels: scaled by `size` when
// `fraction` is set, rounded half up, mirrored to size - v when `flip` is
// set, then clamped to 0 .. size - 1. Any double is accepted; NaN counts as 0.
std::uint32_t mapCoordinate(double coordinate, std::uint32_t size, bool fraction, bool flip);

// The byte offset of pixel (column, row). 64-bit, so that every picture the
// host can hold is addressed, whatever the width of int or size_t.
std::uint64_t pixelOffset(std::uint32_t width, std::uint32_t column, std::uint32_t row);

PixelSample samplePixel(std::uint32_t width, std::uint32_t height, const unsigned char* pixels, double x,
                        double y, bool fraction, bool flipHorizontal, bool flipVertical);
