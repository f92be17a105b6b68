#pragma once
// Private to the BMP reader: the headers as stored and the way their pixels
// read, judged in BmpHeader.cpp and read in BmpReader.cpp.
#include "Formats.h"

#include <cstddef>
#include <cstdint>

namespace host::image {

constexpr std::uint32_t kBmpRgb = 0;
constexpr std::uint32_t kBmpBitFields = 3;

// The fields of the file header and the picture's header that the reader
// uses, as stored; from the head, which holds the longest header (a V5
// header ends at byte 138, its bit-field masks inside it).
struct BmpHeader {
    std::size_t headBytes;     // of the file that the head holds
    std::uint32_t offset;      // of the pixel data
    std::uint32_t headerSize;  // 12 for OS/2 1.x, 40, 56 (V3), 108 (V4), 124 (V5)
    std::uint32_t width;       // 16 bits in an OS/2 header
    std::uint32_t height;      // negative (as a 32-bit int) when the rows are stored top-down
    unsigned planes;
    unsigned bits;
    std::uint32_t compression;
    std::uint32_t colours;     // palette entries the header gives, 0 for all
    std::uint32_t headersEnd;  // where the headers and any bit-field masks after them end
    std::uint32_t masks[4];    // red, green, blue, alpha, where the file gives them
};

BmpHeader parseBmpHeader(const unsigned char* head, std::size_t size);

// Why a header cannot be read, is wrong or is of a variant not taken, or
// error none. Judged before the picture's size.
DecodeResult checkBmpHeader(const BmpHeader& header);

// How the pixels read, from a judged header.
struct BmpLayout {
    std::uint32_t width;
    std::uint32_t height;
    bool topDown;
    unsigned bits;
    unsigned paletteEntryBytes;  // 3 in an OS/2 file, 4 otherwise; 0 without a palette
    std::uint32_t paletteEntries;  // read from the file: those given that fit before the pixels
    std::uint32_t masks[4];        // of 16 and 32-bit pixels, each at most 8 bits
    bool straight32;               // 32-bit pixels stored B, G, R, A
    bool zeroAlphaIsOpaque;        // every alpha 0 reads as 255 (32-bit BI_RGB)
};

// The layout, or why the header's pixels cannot be read (a refusal that
// comes after the picture's size has been judged).
DecodeResult bmpLayout(const BmpHeader& header, BmpLayout* layout);

}  // namespace host::image
