#pragma once
// SGI files (.rgb, .sgi) written byte by byte: verbatim or run-length
// encoded, 1 to 4 channels, 1 or 2 bytes a sample; and their pieces, for
// tests that build a file's tables themselves.
#include "Encoders.h"

#include <cstdint>
#include <vector>

namespace imagetest {

struct SgiImage {
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    unsigned channels = 3;   // the header's zsize
    unsigned bpc = 1;        // bytes a sample
    unsigned dimension = 3;  // 1: one row; 2: one channel; 3: `channels`
    bool rle = false;
    std::uint32_t colormap = 0;
    // Samples as stored, channels interleaved, the bottom row first (the
    // file's row 0).
    std::vector<std::uint16_t> samples;
    // RLE: the rows' data in the file row by row, each row's channels
    // together, rather than channel by channel.
    bool rowsInterleaved = false;
};

// The 512-byte header.
Bytes sgiHeader(const SgiImage& image);

// One row of samples run-length encoded, with its terminator: runs of three
// or more equal samples as repeats, the rest as literals.
Bytes sgiRleRow(const std::vector<std::uint16_t>& row, unsigned bpc);

Bytes encodeSgi(const SgiImage& image);

}  // namespace imagetest
