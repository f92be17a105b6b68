#pragma once
// Private to the SGI reader: the 512-byte header as stored, the picture it
// describes, and the run-length encoded rows' tables.
//
// SgiReader.cpp reads and judges the header and reads verbatim pictures;
// SgiRle.cpp reads the tables and the rows of RLE ones.
#include "Formats.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace host::image {

constexpr std::size_t kSgiHeaderBytes = 512;

// The header's fields, big-endian in the file.
struct SgiHeader {
    unsigned storage = 0;    // 0 verbatim, 1 RLE
    unsigned bpc = 0;        // bytes a sample
    unsigned dimension = 0;  // 1: one row; 2: one channel; 3: zsize channels
    std::uint32_t xsize = 0;
    std::uint32_t ysize = 0;
    std::uint32_t zsize = 0;
    std::uint32_t colormap = 0;  // 0 normal; 1 dithered, 2 screen, 3 a colour map
};

SgiHeader parseSgiHeader(const unsigned char* head);
// Whether the fields make a picture this reader takes.
DecodeResult checkSgiHeader(const SgiHeader& header, const Limits& limits);

// The picture a judged header describes. Rows are stored bottom row first,
// each channel's rows after the last one's.
struct SgiLayout {
    std::uint32_t width;
    std::uint32_t height;
    unsigned channels;  // 1 grey, 2 grey and alpha, 3 RGB, 4 RGBA
    unsigned bpc;
};

SgiLayout sgiLayout(const SgiHeader& header);

// A channel's row of 8-bit samples put into the picture's RGBA row.
void putSgiRow(const SgiLayout& layout, unsigned channel, const unsigned char* values, unsigned char* rgbaRow);

// Each row's data, for row y of channel c at index c * height + y.
struct SgiTables {
    std::vector<std::uint32_t> starts;   // offsets from the file's start
    std::vector<std::uint32_t> lengths;  // bytes
    std::vector<std::uint32_t> order;    // the indices by their data's offset
};

// Reads the offset and length tables from just past the header and judges
// them against the file's size; `fileBytes` 0 when that is not known.
DecodeResult readSgiTables(ByteSource& source, const SgiLayout& layout, std::uint64_t fileBytes, SgiTables* tables);
// Decodes every row into `pixels` (RGBA, its alpha already filled in).
DecodeResult readSgiRleRows(ByteSource& source, const SgiLayout& layout, const SgiTables& tables,
                            unsigned char* pixels);

}  // namespace host::image
