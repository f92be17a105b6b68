#pragma once
// Private to the PNG reader: what its files share. The reader's pipeline is
// visible from them: PngHeader.cpp (signature, IHDR), PngChunks.cpp (the
// chunk walk), PngRows.cpp (the rows from the zlib stream to the picture),
// PngInflate.cpp, PngUnfilter.cpp, PngExpand.cpp.
#include "Formats.h"

#include <cstddef>
#include <cstdint>

namespace host::image {

inline std::uint32_t bigEndian32(const unsigned char* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// ---- IHDR (PngHeader.cpp) ----

// IHDR's fields as stored, before anything is judged.
struct PngHeader {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int depth = 0;
    int colour = 0;
    int compression = 0;
    int filter = 0;
    int interlace = 0;
};

// The 13 bytes of IHDR's data.
PngHeader parseHeader(const unsigned char* data);

// Why a header cannot be read (its fields against the format's rules, then
// its size against the limits), or error none.
DecodeResult checkHeader(const PngHeader& header, const Limits& limits);

// The size where a file starts with IHDR, refused from the head before
// anything is allocated when it is over the limits; error none otherwise.
DecodeResult checkHeadSize(const ByteSource& source, const Limits& limits);

// What the rows are made of, from a header checkHeader took.
struct Layout {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int depth = 0;
    int colour = 0;
    bool interlaced = false;
    int channels = 0;
    std::size_t bitsPerPixel = 0;
    std::size_t bpp = 0;  // bytes a pixel for the filters, at least 1
};

Layout layoutOf(const PngHeader& header);

}  // namespace host::image
