#pragma once
// Hand-made PSD files: the header, the sections before the merged picture
// and the picture itself, raw or PackBits-compressed.
#include "Encoders.h"

#include <cstdint>
#include <vector>

namespace imagetest {

struct PsdImage {
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    unsigned channels = 3;
    unsigned depth = 8;
    unsigned mode = 3;  // 1 grey, 3 RGB, ...
    unsigned version = 1;
    unsigned compression = 0;  // 0 raw, 1 RLE; others written as raw data
    // Planar, as the file stores them: channel by channel, rows top-down.
    std::vector<std::uint16_t> samples;
    Bytes colourModeData;
    Bytes resources;  // the image resources section's contents
    Bytes layers;     // the layer and mask section's contents
};

Bytes encodePsd(const PsdImage& image);

// One image resource block ("8BIM", id, empty name, data padded to even).
Bytes psdResource(unsigned id, const Bytes& data);

// PackBits, as Photoshop packs a row: runs of 3 or more repeated, the rest literal.
Bytes packBits(const Bytes& row);

// Where the sections of an encoded file start (each at its length field):
// colour mode data, image resources, layers; then the compression field
// and the picture data.
std::vector<std::size_t> psdSections(const PsdImage& image);

}  // namespace imagetest
