// The BMP reader: the palette read, and the rows decoded straight into the
// picture's RGBA rows, bottom-up whichever way the file stores them.
//
// A palette index past the palette (the header's count of colours, or what
// fits before the pixels) reads as black, opaque. Bit fields take each
// channel's bits from its highest down, widened to 8 by repeating them, as
// stb_image does; a 32-bit BI_RGB picture whose every alpha byte is 0 is
// opaque. Reading stops at the last row's last pixel: its padding and what
// follows are not looked at. The headers are judged in BmpHeader.cpp.
#include "BmpPrivate.h"

#include "CheckedSize.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace host::image {

namespace {

const char kName[] = "BMP";

// One channel of a bit-field pixel: its mask, and how its bits are brought
// to the top of a byte.
struct Channel {
    std::uint32_t mask;
    int shift;      // right, or left when negative, to put the highest bit at 7
    unsigned bits;  // set in the mask, at most 8
};

Channel channelOf(std::uint32_t mask) {
    int high = 31;
    while (high >= 0 && (mask >> high & 1) == 0) --high;
    unsigned bits = 0;
    for (std::uint32_t m = mask; m != 0; m &= m - 1) ++bits;
    return {mask, high - 7, bits};
}

// The channel's bits widened to 8 by repeating them.
unsigned char channelValue(const Channel& c, std::uint32_t v) {
    static const unsigned kTimes[9] = {0, 0xff, 0x55, 0x49, 0x11, 0x21, 0x41, 0x81, 0x01};
    static const unsigned kThen[9] = {0, 0, 0, 1, 0, 2, 4, 6, 0};
    v &= c.mask;
    v = c.shift < 0 ? v << -c.shift : v >> c.shift;
    v >>= 8 - c.bits;
    return static_cast<unsigned char>(v * kTimes[c.bits] >> kThen[c.bits]);
}

struct BmpRows {
    const BmpLayout& layout;
    const unsigned char* palette;  // RGBA, 1 << bits entries
    Channel channels[4];
    unsigned alphaSeen = 0;        // every alpha byte of a straight 32-bit picture, or'd
};

void decodeRow(BmpRows& rows, const unsigned char* in, unsigned char* out) {
    const BmpLayout& l = rows.layout;
    const std::uint32_t width = l.width;
    switch (l.bits) {
    case 1:
        for (std::uint32_t x = 0; x < width; ++x, out += 4)
            std::memcpy(out, rows.palette + 4 * (in[x >> 3] >> (7 - (x & 7)) & 1), 4);
        return;
    case 4:
        for (std::uint32_t x = 0; x < width; ++x, out += 4)
            std::memcpy(out, rows.palette + 4 * ((x & 1) != 0 ? in[x >> 1] & 15 : in[x >> 1] >> 4), 4);
        return;
    case 8:
        for (std::uint32_t x = 0; x < width; ++x, out += 4) std::memcpy(out, rows.palette + 4 * in[x], 4);
        return;
    case 24:
        for (std::uint32_t x = 0; x < width; ++x, in += 3, out += 4)
            out[0] = in[2], out[1] = in[1], out[2] = in[0], out[3] = 255;
        return;
    default: break;
    }
    if (l.straight32) {
        unsigned seen = 0;
        for (std::uint32_t x = 0; x < width; ++x, in += 4, out += 4) {
            out[0] = in[2], out[1] = in[1], out[2] = in[0], out[3] = in[3];
            seen |= in[3];
        }
        rows.alphaSeen |= seen;
        return;
    }
    const Channel* c = rows.channels;
    const bool alpha = c[3].mask != 0;
    for (std::uint32_t x = 0; x < width; ++x, out += 4) {
        std::uint32_t v = 0;
        if (l.bits == 16) {
            v = std::uint32_t{in[0]} | std::uint32_t{in[1]} << 8;
            in += 2;
        } else {
            v = std::uint32_t{in[0]} | std::uint32_t{in[1]} << 8 | std::uint32_t{in[2]} << 16 | std::uint32_t{in[3]} << 24;
            in += 4;
        }
        out[0] = channelValue(c[0], v);
        out[1] = channelValue(c[1], v);
        out[2] = channelValue(c[2], v);
        out[3] = alpha ? channelValue(c[3], v) : 255;
    }
}

// Rows are read many at a time, so that a file takes few reads.
constexpr std::size_t kBlockBytes = 256 * 1024;

DecodeResult readRows(ByteSource& source, BmpRows& rows, unsigned char* pixels) {
    const BmpLayout& l = rows.layout;
    const std::size_t stride = std::size_t{l.width} * 4;
    const std::size_t rowBytes = (std::size_t{l.width} * l.bits + 7) / 8;
    const std::size_t storedStride = (rowBytes + 3) & ~std::size_t{3};
    const std::size_t blockRows = std::max<std::size_t>(1, kBlockBytes / storedStride);
    std::vector<unsigned char> block(std::min<std::size_t>(blockRows, l.height) * storedStride);
    for (std::uint32_t k = 0; k < l.height;) {
        const std::size_t count = std::min<std::size_t>(blockRows, l.height - k);
        // The last row's padding may be missing.
        const std::size_t want = count * storedStride - (k + count == l.height ? storedStride - rowBytes : 0);
        const std::size_t got = source.read(block.data(), want);
        for (std::size_t i = 0; i < count && i * storedStride + rowBytes <= got; ++i, ++k)
            decodeRow(rows, block.data() + i * storedStride, pixels + (l.topDown ? l.height - 1 - k : k) * stride);
        if (got != want)
            return failure(ReadError::truncated, kName,
                           "data ends at byte " + std::to_string(source.position()) + ", in row " + std::to_string(k) +
                               " as stored");
    }
    return {};
}

// The palette as RGBA, all the depth allows: the file's entries, then black.
DecodeResult readPalette(ByteSource& source, const BmpLayout& l, std::vector<unsigned char>* palette) {
    palette->assign(std::size_t{4} << l.bits, 0);
    for (std::size_t i = 3; i < palette->size(); i += 4) (*palette)[i] = 255;
    std::vector<unsigned char> stored(std::size_t{l.paletteEntries} * l.paletteEntryBytes);
    if (source.read(stored.data(), stored.size()) != stored.size())
        return failure(ReadError::truncated, kName,
                       "data ends at byte " + std::to_string(source.position()) + ", in the palette");
    for (std::size_t i = 0; i < l.paletteEntries; ++i) {
        const unsigned char* entry = stored.data() + i * l.paletteEntryBytes;
        unsigned char* rgba = palette->data() + 4 * i;
        rgba[0] = entry[2];
        rgba[1] = entry[1];
        rgba[2] = entry[0];
    }
    return {};
}

// The least a file can hold for the picture its header claims: the headers
// and the pixels, the last row without its padding.
std::uint64_t smallestFile(const BmpHeader& h, std::uint32_t width, std::uint32_t height) {
    const std::uint64_t rowBits = std::uint64_t{width} * h.bits;
    return 14 + h.headerSize + (rowBits + 31) / 32 * 4 * (height - 1) + (rowBits + 7) / 8;
}

}  // namespace

DecodeResult decodeBmp(ByteSource& source, const Limits& limits, Picture* picture) {
    const BmpHeader header = parseBmpHeader(source.head(), source.headSize());
    DecodeResult r = checkBmpHeader(header);
    if (r.error != ReadError::none) return r;
    const std::uint32_t width = header.width;
    const std::uint32_t height = header.headerSize != 12 && header.height > 0x7fffffff ? 0u - header.height : header.height;
    r = checkSize(kName, width, height, limits);
    if (r.error == ReadError::none) r = checkFileHolds(kName, source, smallestFile(header, width, height));
    BmpLayout l{};
    if (r.error == ReadError::none) r = bmpLayout(header, &l);
    if (r.error != ReadError::none) return r;
    std::size_t bytes = 0;
    if (!bufferBytes(l.width, l.height, 4, &bytes))
        return failure(ReadError::tooLarge, kName, "picture does not fit the address space");

    source.skip(header.headersEnd);
    std::vector<unsigned char> palette;
    if (l.paletteEntryBytes != 0) {
        r = readPalette(source, l, &palette);
        if (r.error != ReadError::none) return r;
    }
    source.skip(header.offset - header.headersEnd - std::uint64_t{l.paletteEntries} * l.paletteEntryBytes);
    PixelBuffer pixels(static_cast<unsigned char*>(std::malloc(bytes)));
    if (!pixels) return failure(ReadError::outOfMemory, kName, std::to_string(bytes) + " bytes for the picture");
    BmpRows rows{l, palette.data(), {channelOf(l.masks[0]), channelOf(l.masks[1]), channelOf(l.masks[2]), channelOf(l.masks[3])}};
    r = readRows(source, rows, pixels.get());
    if (r.error != ReadError::none) return r;
    if (l.zeroAlphaIsOpaque && rows.alphaSeen == 0)
        for (std::size_t i = 3; i < bytes; i += 4) pixels.get()[i] = 255;
    picture->pixels = pixels.release();
    picture->width = l.width;
    picture->height = l.height;
    return {};
}

}  // namespace host::image
