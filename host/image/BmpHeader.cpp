// The BMP headers read from the head and judged, and the way their pixels
// read worked out from them.
//
// Taken: OS/2 1.x (12-byte), 40-byte, V3 (56), V4 (108) and V5 (124)
// headers; 1, 4, 8, 16, 24 and 32 bits a pixel, uncompressed (BI_RGB) or bit
// fields. Refused as variants not taken: RLE, embedded JPEG and PNG, other
// compression types, 2 bits a pixel, OS/2 2.x and V2 headers. The pixels
// read as stb_image read them before this reader (the tests hold the two
// together), but for what it read wrongly: a V3 header's masks are taken
// from it, bit fields wider than 8 bits are cut to their top 8 bits, and a
// palette is what the header says it is, black past it.
#include "BmpPrivate.h"

#include <algorithm>
#include <string>

namespace host::image {

namespace {

unsigned le16(const unsigned char* p) { return unsigned{p[0]} | unsigned{p[1]} << 8; }
std::uint32_t le32(const unsigned char* p) { return std::uint32_t{le16(p)} | std::uint32_t{le16(p + 2)} << 16; }

bool knownHeaderSize(std::uint32_t size) { return size == 12 || size == 40 || size == 56 || size == 108 || size == 124; }

bool hasPalette(const BmpHeader& h) { return h.bits <= 8; }

int highBit(std::uint32_t mask) {
    int high = 31;
    while (high >= 0 && (mask >> high & 1) == 0) --high;
    return high;
}

// A mask cut to the 8 bits from its highest one down.
std::uint32_t topBits(std::uint32_t mask) {
    const int high = highBit(mask);
    return high < 8 ? mask : mask & (0xffu << (high - 7));
}

unsigned bitCount(std::uint32_t mask) {
    unsigned n = 0;
    for (; mask != 0; mask &= mask - 1) ++n;
    return n;
}

const char* variantOf(std::uint32_t compression) {
    switch (compression) {
    case 1:
    case 2: return "is RLE-compressed";
    case 4: return "holds a JPEG picture";
    case 5: return "holds a PNG picture";
    default: return nullptr;
    }
}

DecodeResult cutShort(const BmpHeader& h, std::uint64_t needs) {
    return failure(ReadError::truncated, "BMP",
                   "header cut short: " + std::to_string(h.headBytes) + " of " + std::to_string(needs) + " bytes");
}

}  // namespace

BmpHeader parseBmpHeader(const unsigned char* head, std::size_t size) {
    BmpHeader h{};
    h.headBytes = size;
    // The head is zeroed past the data: a short file's missing fields read 0.
    h.offset = le32(head + 10);
    h.headerSize = le32(head + 14);
    const bool os2 = h.headerSize == 12;
    h.width = os2 ? le16(head + 18) : le32(head + 18);
    h.height = os2 ? le16(head + 20) : le32(head + 22);
    h.planes = le16(head + (os2 ? 22 : 26));
    h.bits = le16(head + (os2 ? 24 : 28));
    if (!os2) {
        h.compression = le32(head + 30);
        h.colours = le32(head + 46);
    }
    const std::uint32_t headerSize = knownHeaderSize(h.headerSize) ? h.headerSize : 0;
    h.headersEnd = 14 + headerSize + (headerSize == 40 && h.compression == kBmpBitFields ? 12 : 0);
    if (!os2 && headerSize != 0)
        for (int i = 0; i < 4; ++i) h.masks[i] = i < 3 || headerSize >= 56 ? le32(head + 54 + 4 * i) : 0;
    return h;
}

DecodeResult checkBmpHeader(const BmpHeader& h) {
    const std::uint32_t size = h.headerSize;
    if (h.headBytes < 18) return cutShort(h, 18);
    if (size == 16 || size == 64 || size == 52)
        return {ReadError::unsupported,
                "the BMP file has a " + std::to_string(size) + "-byte " + (size == 52 ? "(V2)" : "(OS/2 2.x)") +
                    " header, a variant this reader does not take",
                "header of " + std::to_string(size) + " bytes"};
    if (!knownHeaderSize(size))
        return {ReadError::corrupt, "the BMP file gives its header a size of " + std::to_string(size) + " bytes",
                "header of " + std::to_string(size) + " bytes"};
    if (h.headBytes < h.headersEnd) return cutShort(h, h.headersEnd);
    const std::string bits = std::to_string(h.bits);
    if (h.planes != 1)
        return {ReadError::corrupt, "the BMP file gives " + std::to_string(h.planes) + " colour planes, where a BMP has 1",
                std::to_string(h.planes) + " planes"};
    if (h.compression != kBmpRgb && h.compression != kBmpBitFields) {
        const char* variant = variantOf(h.compression);
        const std::string type = std::to_string(h.compression);
        return {ReadError::unsupported,
                std::string("the BMP file ") + (variant != nullptr ? variant : "uses compression type " + type) +
                    ", a variant this reader does not take",
                "compression " + type};
    }
    if (h.bits == 2)
        return {ReadError::unsupported, "the BMP file has 2 bits a pixel, a variant this reader does not take",
                "2 bits a pixel"};
    if (h.bits != 1 && h.bits != 4 && h.bits != 8 && h.bits != 16 && h.bits != 24 && h.bits != 32)
        return {ReadError::corrupt, "the BMP file gives " + bits + " bits a pixel", bits + " bits a pixel"};
    if (h.compression == kBmpBitFields && h.bits != 16 && h.bits != 32)
        return {ReadError::corrupt, "the BMP file has bit fields with " + bits + " bits a pixel, where only 16 or 32 can",
                "bit fields at " + bits + " bits a pixel"};
    if (h.offset < h.headersEnd)
        return {ReadError::corrupt,
                "the BMP file puts its pixels at byte " + std::to_string(h.offset) + ", inside its headers",
                "pixel offset " + std::to_string(h.offset) + " before " + std::to_string(h.headersEnd)};
    if (hasPalette(h) && h.offset - h.headersEnd < (size == 12 ? 3u : 4u))
        return {ReadError::corrupt, "the BMP file leaves no room for its palette before its pixels",
                "pixel offset " + std::to_string(h.offset) + ", headers end at " + std::to_string(h.headersEnd)};
    if (h.compression == kBmpBitFields) {
        static const char* const kChannel[] = {"red", "green", "blue"};
        for (int i = 0; i < 3; ++i)
            if (h.masks[i] == 0)
                return {ReadError::corrupt, std::string("the BMP file's bit-field mask for ") + kChannel[i] + " is empty",
                        std::string("no ") + kChannel[i] + " mask"};
        // A 40-byte header's three masks may not be the same, cut to 8 bits either.
        const std::uint32_t r = h.masks[0], g = h.masks[1], b = h.masks[2];
        if ((r == g && g == b) || (size == 40 && topBits(r) == topBits(g) && topBits(g) == topBits(b)))
            return {ReadError::corrupt, "the BMP file's bit-field masks for red, green and blue are the same",
                    "equal masks"};
    }
    if (h.offset > 0x7fffffff)
        return {ReadError::corrupt, "the BMP file puts its pixels past 2 GiB, at byte " + std::to_string(h.offset),
                "pixel offset " + std::to_string(h.offset)};
    if (h.width > 0x7fffffff || h.height == 0x80000000u)
        return {ReadError::corrupt, "the BMP file gives its picture a negative width or height",
                "size " + std::to_string(static_cast<std::int32_t>(h.width)) + " x " +
                    std::to_string(static_cast<std::int32_t>(h.height))};
    return {};
}

DecodeResult bmpLayout(const BmpHeader& h, BmpLayout* out) {
    BmpLayout l{};
    const bool os2 = h.headerSize == 12;
    l.width = h.width;
    l.topDown = !os2 && h.height > 0x7fffffff;
    l.height = l.topDown ? 0u - h.height : h.height;
    l.bits = h.bits;
    if (hasPalette(h)) {
        l.paletteEntryBytes = os2 ? 3 : 4;
        const std::uint32_t all = 1u << h.bits;
        const std::uint32_t room = (h.offset - h.headersEnd) / l.paletteEntryBytes;
        const std::uint32_t given = h.colours != 0 && !os2 ? h.colours : all;
        l.paletteEntries = std::min(std::min(given, all), room);
    }
    if (os2 && (h.bits == 16 || h.bits == 32))
        return {ReadError::corrupt, "the BMP file has an OS/2 header with " + std::to_string(h.bits) +
                                        " bits a pixel, which such a header cannot describe",
                "OS/2 header, " + std::to_string(h.bits) + " bits a pixel"};
    if (h.compression == kBmpBitFields) {
        for (int i = 0; i < 4; ++i) l.masks[i] = topBits(h.masks[i]);
    } else if (h.bits == 16) {
        // Five bits a channel; a V3 or later header's alpha mask, as it stands, is used.
        l.masks[0] = 0x7c00;
        l.masks[1] = 0x03e0;
        l.masks[2] = 0x001f;
        l.masks[3] = h.masks[3];
        if (bitCount(l.masks[3]) > 8)
            return {ReadError::corrupt, "the BMP file's alpha mask is wider than 8 bits",
                    "alpha mask " + std::to_string(l.masks[3])};
    } else if (h.bits == 32) {
        l.masks[0] = 0xff0000;
        l.masks[1] = 0xff00;
        l.masks[2] = 0xff;
        l.masks[3] = 0xff000000;
        l.zeroAlphaIsOpaque = true;
    }
    l.straight32 = h.bits == 32 && l.masks[0] == 0xff0000 && l.masks[1] == 0xff00 && l.masks[2] == 0xff &&
                   l.masks[3] == 0xff000000;
    *out = l;
    return {};
}

}  // namespace host::image
