// The TGA reader: the 18-byte header judged, the colour map read, and the
// pixels, stored one by one or run-length encoded, decoded straight into the
// picture's RGBA rows.
//
// The pixels read as stb_image read them before this reader (the tests hold
// the two together): 8-bit pixels are grey whatever the picture type; 15 and
// 16-bit ones are 5 bits a channel, red highest, each v * 255 / 31 rounded
// down, and opaque, but for a 16-bit grey picture, grey and alpha; 32-bit
// ones keep their alpha, straight. A colour map's entries read the same way;
// an index outside the map reads as its first entry. A run-length packet may
// run on into the next row. The origin bits put rows bottom-up and left to
// right. Reading stops at the last pixel; nothing after it is looked at.
#include "CheckedSize.h"
#include "Formats.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace host::image {

namespace {

const char kName[] = "TGA";

unsigned le16(const unsigned char* p) { return unsigned{p[0]} | unsigned{p[1]} << 8; }

struct TgaHeader {
    unsigned idLength;
    bool mapped;  // colour map type 1
    bool rle;     // picture types 9 to 11
    bool grey;    // picture types 3 and 11
    unsigned mapFirst;
    unsigned mapLength;
    unsigned mapBits;
    std::uint32_t width;
    std::uint32_t height;
    unsigned bits;
    bool topDown;      // descriptor bit 5
    bool rightToLeft;  // descriptor bit 4
};

TgaHeader parseTgaHeader(const unsigned char* head) {
    TgaHeader h{};
    h.idLength = head[0];
    h.mapped = head[1] == 1;
    h.rle = head[2] >= 8;
    h.grey = (head[2] & 7) == 3;
    h.mapFirst = le16(head + 3);
    h.mapLength = le16(head + 5);
    h.mapBits = head[7];
    h.width = le16(head + 12);
    h.height = le16(head + 14);
    h.bits = head[16];
    h.topDown = (head[17] & 0x20) != 0;
    h.rightToLeft = (head[17] & 0x10) != 0;
    return h;
}

// How a stored pixel (or colour-map entry) of `bits` is laid out.
enum class TgaPixel { grey, greyAlpha, rgb555, bgr, bgra };

TgaPixel pixelKind(unsigned bits, bool grey) {
    switch (bits) {
    case 8: return TgaPixel::grey;
    case 15: return TgaPixel::rgb555;
    case 16: return grey ? TgaPixel::greyAlpha : TgaPixel::rgb555;
    case 24: return TgaPixel::bgr;
    default: return TgaPixel::bgra;
    }
}

unsigned storedBytes(TgaPixel kind) {
    switch (kind) {
    case TgaPixel::grey: return 1;
    case TgaPixel::greyAlpha:
    case TgaPixel::rgb555: return 2;
    case TgaPixel::bgr: return 3;
    case TgaPixel::bgra: return 4;
    }
    return 4;
}

// 5-bit channels to 8 bits, rounded down.
struct Scale5 {
    unsigned char to8[32];
    Scale5() {
        for (unsigned v = 0; v < 32; ++v) to8[v] = static_cast<unsigned char>(v * 255 / 31);
    }
};
const Scale5 kScale5;

void expand(TgaPixel kind, const unsigned char* in, std::size_t count, unsigned char* out) {
    switch (kind) {
    case TgaPixel::grey:
        for (std::size_t i = 0; i < count; ++i, out += 4) out[0] = out[1] = out[2] = in[i], out[3] = 255;
        return;
    case TgaPixel::greyAlpha:
        for (std::size_t i = 0; i < count; ++i, in += 2, out += 4) out[0] = out[1] = out[2] = in[0], out[3] = in[1];
        return;
    case TgaPixel::rgb555:
        for (std::size_t i = 0; i < count; ++i, in += 2, out += 4) {
            const unsigned v = le16(in);
            out[0] = kScale5.to8[v >> 10 & 31];
            out[1] = kScale5.to8[v >> 5 & 31];
            out[2] = kScale5.to8[v & 31];
            out[3] = 255;
        }
        return;
    case TgaPixel::bgr:
        for (std::size_t i = 0; i < count; ++i, in += 3, out += 4) out[0] = in[2], out[1] = in[1], out[2] = in[0], out[3] = 255;
        return;
    case TgaPixel::bgra:
        for (std::size_t i = 0; i < count; ++i, in += 4, out += 4)
            out[0] = in[2], out[1] = in[1], out[2] = in[0], out[3] = in[3];
        return;
    }
}

// What the pixel loops need of a picture: how a stored unit (a pixel, or a
// colour-map index) becomes RGBA.
struct TgaLayout {
    std::uint32_t width;
    std::uint32_t height;
    unsigned unitBytes;
    TgaPixel kind;                     // of the pixels, when not mapped
    bool mapped;
    unsigned mapFirst;
    std::vector<unsigned char> map;  // RGBA entries
    std::size_t mapEntries;
};

void expandUnits(const TgaLayout& l, const unsigned char* in, std::size_t count, unsigned char* out) {
    if (!l.mapped) {
        expand(l.kind, in, count, out);
        return;
    }
    for (std::size_t i = 0; i < count; ++i, in += l.unitBytes, out += 4) {
        const unsigned index = l.unitBytes == 1 ? in[0] : le16(in);
        // Below the first entry, the subtraction wraps past the map too.
        const unsigned entry = index - l.mapFirst;
        std::memcpy(out, l.map.data() + (entry < l.mapEntries ? std::size_t{entry} * 4 : 0), 4);
    }
}

// The file's bytes a block at a time, handed to the pixel loops in place.
class TgaInput {
public:
    static constexpr std::size_t kBlockBytes = 256 * 1024;  // holds the widest row
    explicit TgaInput(ByteSource& source) : source_(source), block_(kBlockBytes) {}

    // The next n bytes (at most a block), or null when the data ends first.
    const unsigned char* take(std::size_t n) {
        if (end_ - next_ < n && !refill(n)) return nullptr;
        const unsigned char* p = block_.data() + next_;
        next_ += n;
        return p;
    }

private:
    bool refill(std::size_t n) {
        const std::size_t kept = end_ - next_;
        std::memmove(block_.data(), block_.data() + next_, kept);
        next_ = 0;
        end_ = kept + source_.read(block_.data() + kept, block_.size() - kept);
        return end_ >= n;
    }

    ByteSource& source_;
    std::vector<unsigned char> block_;
    std::size_t next_ = 0;
    std::size_t end_ = 0;
};

void mirrorRow(unsigned char* row, std::uint32_t width) {
    for (std::size_t left = 0, right = (std::size_t{width} - 1) * 4; left < right; left += 4, right -= 4)
        std::swap_ranges(row + left, row + left + 4, row + right);
}

DecodeResult endsEarly(const ByteSource& source, const std::string& where) {
    return failure(ReadError::truncated, kName, "data ends at byte " + std::to_string(source.position()) + ", " + where);
}

DecodeResult readRows(ByteSource& source, TgaInput& in, const TgaLayout& l, const TgaHeader& h,
                      unsigned char* pixels) {
    const std::size_t stride = std::size_t{l.width} * 4;
    const std::size_t rowUnits = std::size_t{l.width} * l.unitBytes;
    unsigned left = 0;  // of the packet under way
    bool repeats = false;
    unsigned char value[4] = {};
    for (std::uint32_t k = 0; k < l.height; ++k) {
        unsigned char* row = pixels + (h.topDown ? l.height - 1 - k : k) * stride;
        if (!h.rle) {
            const unsigned char* stored = in.take(rowUnits);
            if (stored == nullptr) return endsEarly(source, "in row " + std::to_string(k) + " as stored");
            expandUnits(l, stored, l.width, row);
        } else {
            for (std::uint32_t x = 0; x < l.width;) {
                if (left == 0) {
                    const unsigned char* packet = in.take(1);
                    if (packet == nullptr) return endsEarly(source, "at a packet of row " + std::to_string(k));
                    left = (packet[0] & 127u) + 1;
                    repeats = (packet[0] & 128u) != 0;
                    if (repeats) {
                        const unsigned char* stored = in.take(l.unitBytes);
                        if (stored == nullptr) return endsEarly(source, "in a run of row " + std::to_string(k));
                        expandUnits(l, stored, 1, value);
                    }
                }
                const std::uint32_t n = std::min<std::uint32_t>(left, l.width - x);
                if (repeats) {
                    for (std::uint32_t i = 0; i < n; ++i) std::memcpy(row + (x + i) * 4, value, 4);
                } else {
                    const unsigned char* stored = in.take(std::size_t{n} * l.unitBytes);
                    if (stored == nullptr) return endsEarly(source, "in a packet of row " + std::to_string(k));
                    expandUnits(l, stored, n, row + std::size_t{x} * 4);
                }
                x += n;
                left -= n;
            }
        }
        if (h.rightToLeft) mirrorRow(row, l.width);
    }
    return {};
}

// The least a file can hold for the picture its header claims: the header
// and the pixels stored one by one, or for RLE each packet of at most 128
// pixels at its smallest.
std::uint64_t smallestFile(const TgaHeader& h) {
    const std::uint64_t pixels = std::uint64_t{h.width} * h.height;
    const std::uint64_t pixelBytes = (std::uint64_t{h.bits} + 7) / 8;
    return 18 + (h.rle ? (pixels + 127) / 128 * (1 + pixelBytes) : pixels * pixelBytes);
}

}  // namespace

bool looksLikeTga(const unsigned char* head, std::size_t size) {
    if (size < 18) return false;
    const unsigned colourMapType = head[1];
    const unsigned imageType = head[2];
    const unsigned mapEntryBits = head[7];
    const unsigned bitsPerPixel = head[16];
    const unsigned descriptor = head[17];
    auto isDepth = [](unsigned bits) { return bits == 8 || bits == 15 || bits == 16 || bits == 24 || bits == 32; };
    if ((descriptor & 0xc0) != 0 || !isDepth(bitsPerPixel)) return false;
    if (colourMapType == 1)
        return (imageType == 1 || imageType == 9) && isDepth(mapEntryBits) &&
               (bitsPerPixel == 8 || bitsPerPixel == 16);
    return colourMapType == 0 && (imageType == 2 || imageType == 3 || imageType == 10 || imageType == 11);
}

DecodeResult decodeTga(ByteSource& source, const Limits& limits, Picture* picture) {
    // The format was told by a whole header that holds values a TGA's can.
    const TgaHeader h = parseTgaHeader(source.head());
    DecodeResult r = checkSize(kName, h.width, h.height, limits);
    if (r.error != ReadError::none) return r;
    if (h.mapped && h.mapFirst + h.mapLength > 0xffff)
        return {ReadError::corrupt, "the TGA colour map runs past index 65535",
                "colour map from " + std::to_string(h.mapFirst) + ", " + std::to_string(h.mapLength) + " entries"};
    r = checkFileHolds(kName, source, smallestFile(h));
    if (r.error != ReadError::none) return r;
    if (h.mapped && h.mapLength == 0)
        return {ReadError::corrupt, "the TGA file has a colour map of no entries",
                "colour map of 0 entries from " + std::to_string(h.mapFirst)};

    TgaLayout l{h.width, h.height, (h.bits + 7) / 8, pixelKind(h.bits, h.grey), h.mapped, h.mapFirst, {}, 0};
    std::size_t bytes = 0;
    if (!bufferBytes(h.width, h.height, 4, &bytes))
        return failure(ReadError::tooLarge, kName, "picture does not fit the address space");
    source.skip(18 + std::uint64_t{h.idLength});
    TgaInput in(source);
    if (h.mapped) {
        const TgaPixel entryKind = pixelKind(h.mapBits, false);
        const unsigned char* stored = in.take(std::size_t{h.mapLength} * storedBytes(entryKind));
        if (stored == nullptr) return endsEarly(source, "in the colour map");
        l.map.resize(std::size_t{h.mapLength} * 4);
        l.mapEntries = h.mapLength;
        expand(entryKind, stored, h.mapLength, l.map.data());
    }
    PixelBuffer pixels(static_cast<unsigned char*>(std::malloc(bytes)));
    if (!pixels) return failure(ReadError::outOfMemory, kName, std::to_string(bytes) + " bytes for the picture");
    r = readRows(source, in, l, h, pixels.get());
    if (r.error != ReadError::none) return r;
    picture->pixels = pixels.release();
    picture->width = h.width;
    picture->height = h.height;
    return {};
}

}  // namespace host::image
