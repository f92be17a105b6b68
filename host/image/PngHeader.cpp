// The front of a PNG file: its signature, and IHDR read and judged.
//
// Both apart from the chunk walk: IHDR as it is stored, and a pure function
// with the rules its fields obey.
#include "PngPrivate.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace host::image {

namespace {

constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

bool validDepth(int colour, int depth) {
    switch (colour) {
    case 0: return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case 3: return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case 2:
    case 4:
    case 6: return depth == 8 || depth == 16;
    default: return false;
    }
}

}  // namespace

// The first four bytes are enough to take a file as a PNG: the reader words
// the damage of the rest (a text-mode transfer, for one) better than "not
// an image" would.
PngSignature pngSignature(const unsigned char* head, std::size_t size) {
    if (size == 0 || std::memcmp(head, kSignature, size < 4 ? size : 4) != 0) return PngSignature::none;
    if (size < 4) return PngSignature::cutShort;
    if (size >= 8 && std::memcmp(head, kSignature, 8) != 0) return PngSignature::damaged;
    return PngSignature::png;
}

PngHeader parseHeader(const unsigned char* d) {
    PngHeader header;
    header.width = bigEndian32(d);
    header.height = bigEndian32(d + 4);
    header.depth = d[8];
    header.colour = d[9];
    header.compression = d[10];
    header.filter = d[11];
    header.interlace = d[12];
    return header;
}

namespace {

// Fields no PNG can have, named as invalid before the size is judged:
// damage that makes a size huge often makes them wrong too.
DecodeResult checkFields(const PngHeader& h) {
    auto invalid = [](const std::string& what) { return failure(ReadError::corrupt, "PNG", "IHDR: invalid " + what); };
    if (h.width > 0x7fffffffu || h.height > 0x7fffffffu)
        return invalid("size " + std::to_string(h.width) + " x " + std::to_string(h.height) + ", over 2^31 - 1");
    if (!validDepth(h.colour, h.depth))
        return invalid("colour type " + std::to_string(h.colour) + " with bit depth " + std::to_string(h.depth));
    if (h.compression != 0) return invalid("compression method " + std::to_string(h.compression));
    if (h.filter != 0) return invalid("filter method " + std::to_string(h.filter));
    if (h.interlace > 1) return invalid("interlace method " + std::to_string(h.interlace));
    return {};
}

}  // namespace

DecodeResult checkHeader(const PngHeader& h, const Limits& limits) {
    DecodeResult fields = checkFields(h);
    if (fields.error != ReadError::none) return fields;
    return checkSize("PNG", h.width, h.height, limits);
}

// The size sits at a fixed place in the first chunk. It is judged there only
// when the rest of IHDR in the head is valid: an IHDR of the wrong length or
// with an invalid field is refused as invalid by the chunk walk, which reads
// no more than IHDR's 25 bytes for it.
DecodeResult checkHeadSize(const ByteSource& source, const Limits& limits) {
    const unsigned char* head = source.head();
    if (source.headSize() < 24 || std::memcmp(head + 12, "IHDR", 4) != 0 || bigEndian32(head + 8) != 13) return {};
    PngHeader header = parseHeader(head + 16);
    // A head cut inside IHDR's fields is judged by its size alone.
    if (source.headSize() < 8 + 8 + 13) header = PngHeader{header.width, header.height, 8, 0, 0, 0, 0};
    if (checkFields(header).error != ReadError::none) return {};
    return checkSize("PNG", header.width, header.height, limits);
}

Layout layoutOf(const PngHeader& h) {
    Layout L;
    L.width = h.width;
    L.height = h.height;
    L.depth = h.depth;
    L.colour = h.colour;
    L.interlaced = h.interlace == 1;
    L.channels = L.colour == 0 || L.colour == 3 ? 1 : L.colour == 4 ? 2 : L.colour == 2 ? 3 : 4;
    L.bitsPerPixel = static_cast<std::size_t>(L.channels * L.depth);
    L.bpp = std::max<std::size_t>(1, L.bitsPerPixel / 8);
    return L;
}

}  // namespace host::image
