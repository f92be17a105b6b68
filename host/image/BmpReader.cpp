// The BMP reader, through stb_image (StbGlue.cpp).
//
// The layouts stb reads wrongly are put right in the bytes it is given, not
// in stb (the system's stb_image is used as it is), by rewriting the front of
// the file: the headers and the palette, a few hundred bytes, where reading
// these variants here would mean a second BMP decoder.
//  - stb sizes a palette from the pixel offset and keeps it in a stack array
//    of 256 entries it fills only that far: a pixel index past the palette
//    gave stack bytes, and unused bytes between palette and pixels were taken
//    for colours. stb is given the palette's own entries (the header's count,
//    or all the depth allows), padded to all the depth allows with black,
//    and the pixels straight after it: an index past the palette reads as
//    black, opaque.
//  - A true-colour file that also carries a palette has the palette skipped
//    (stb wants the pixels straight after the header and its masks).
//  - An OS/2 1.x palette, which stb sizes 4 entries short, is followed by the
//    12 bytes stb then skips.
//  - A 56-byte (V3) header holds its bit-field masks, where stb reads them
//    from the pixels after it: it is given as the 108-byte (V4) header that
//    begins the same way.
//  - Bit fields wider than 8 bits (10-10-10, 11-11-10), which stb refuses,
//    are cut to their top 8 bits.
// A header stb's own probe does not take, or whose variant this reader does
// not, is worded here before stb reads a pixel.
#include "StbGlue.h"

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

namespace host::image {

namespace {

void putLe32(std::vector<unsigned char>* bytes, std::size_t at, std::uint32_t v) {
    if (at + 4 > bytes->size()) return;
    for (int i = 0; i < 4; ++i) (*bytes)[at + i] = static_cast<unsigned char>(v >> (8 * i));
}


// The fields of a BMP header that the checks here need; the header lies
// within the head (a V5 header and its masks end at byte 150).
struct BmpHeader {
    std::uint32_t offset;      // of the pixel data
    std::uint32_t headerSize;  // 12 for OS/2 1.x
    unsigned planes;
    unsigned bits;
    std::uint32_t compression;
    std::uint32_t colours;     // palette entries the header gives, 0 for all
    std::uint32_t headersEnd;  // where the headers and any bit-field masks after them end
    std::uint32_t masks[3];    // red, green, blue, with bit fields
    bool known;                // the header is one stb reads, whole in the head
};

constexpr std::uint32_t kBitFields = 3;

bool knownHeaderSize(std::uint32_t size) { return size == 12 || size == 40 || size == 56 || size == 108 || size == 124; }

BmpHeader bmpHeader(const ByteSource& source) {
    const unsigned char* head = source.head();
    BmpHeader header{};
    if (source.headSize() < 30) return header;
    header.offset = le32(head + 10);
    header.headerSize = le32(head + 14);
    const bool os2 = header.headerSize == 12;
    header.planes = le16(head + (os2 ? 22 : 26));
    header.bits = le16(head + (os2 ? 24 : 28));
    if (!os2 && source.headSize() >= 34) header.compression = le32(head + 30);
    if (!os2 && source.headSize() >= 50) header.colours = le32(head + 46);
    const std::uint32_t size = header.headerSize;
    const bool sizeKnown = knownHeaderSize(size);
    header.headersEnd = 14 + size + (size == 40 && header.compression == kBitFields ? 12 : 0);
    header.known = sizeKnown && header.headersEnd <= source.headSize();
    if (header.known && !os2 && header.compression == kBitFields)
        for (int i = 0; i < 3; ++i) header.masks[i] = le32(head + 54 + 4 * i);
    return header;
}

bool hasPalette(const BmpHeader& header) { return header.bits <= 8; }

// Why a BMP header is wrong or not taken, in words, before stb sees it;
// error none when stb may read it.
DecodeResult bmpHeaderFault(const BmpHeader& header) {
    const std::string bits = std::to_string(header.bits);
    const std::uint32_t size = header.headerSize;
    if (size == 16 || size == 64 || size == 52)
        return {ReadError::unsupported,
                "the BMP file has a " + std::to_string(size) + "-byte " + (size == 52 ? "(V2)" : "(OS/2 2.x)") +
                    " header, a variant this reader does not take",
                "header of " + std::to_string(size) + " bytes"};
    if (!knownHeaderSize(size))
        return {ReadError::corrupt, "the BMP file gives its header a size of " + std::to_string(size) + " bytes",
                "header of " + std::to_string(size) + " bytes"};
    if (header.planes != 1)
        return {ReadError::corrupt,
                "the BMP file gives " + std::to_string(header.planes) + " colour planes, where a BMP has 1",
                std::to_string(header.planes) + " planes"};
    // Compressed variants stb names itself.
    if (header.compression != 0 && header.compression != kBitFields) return {};
    if (header.bits == 2)
        return {ReadError::unsupported, "the BMP file has 2 bits a pixel, a variant this reader does not take",
                "2 bits a pixel"};
    if (header.bits != 1 && header.bits != 4 && header.bits != 8 && header.bits != 16 && header.bits != 24 &&
        header.bits != 32)
        return {ReadError::corrupt, "the BMP file gives " + bits + " bits a pixel", bits + " bits a pixel"};
    if (header.compression == kBitFields && header.bits != 16 && header.bits != 32)
        return {ReadError::corrupt, "the BMP file has bit fields with " + bits + " bits a pixel, where only 16 or 32 can",
                "bit fields at " + bits + " bits a pixel"};
    if (header.offset < header.headersEnd)
        return {ReadError::corrupt,
                "the BMP file puts its pixels at byte " + std::to_string(header.offset) + ", inside its headers",
                "pixel offset " + std::to_string(header.offset) + " before " + std::to_string(header.headersEnd)};
    if (hasPalette(header) && header.offset - header.headersEnd < (header.headerSize == 12 ? 3u : 4u))
        return {ReadError::corrupt, "the BMP file leaves no room for its palette before its pixels",
                "pixel offset " + std::to_string(header.offset) + ", headers end at " + std::to_string(header.headersEnd)};
    if (header.compression == kBitFields) {
        static const char* const kChannel[] = {"red", "green", "blue"};
        for (int i = 0; i < 3; ++i)
            if (header.masks[i] == 0)
                return {ReadError::corrupt, std::string("the BMP file's bit-field mask for ") + kChannel[i] + " is empty",
                        std::string("no ") + kChannel[i] + " mask"};
        if (header.masks[0] == header.masks[1] && header.masks[1] == header.masks[2])
            return {ReadError::corrupt, "the BMP file's bit-field masks for red, green and blue are the same",
                    "equal masks"};
    }
    return {};
}

std::uint32_t topBits(std::uint32_t mask) {
    int high = 31;
    while (high >= 0 && (mask >> high & 1) == 0) --high;
    return high < 8 ? mask : mask & (0xffu << (high - 7));
}

// The headers stb is to see, from the head: a V3 header as a V4 one, bit
// fields cut to 8 bits, the pixel offset still the file's.
std::vector<unsigned char> bmpHeaders(const ByteSource& source, const BmpHeader& header) {
    const unsigned char* head = source.head();
    std::vector<unsigned char> out(head, head + header.headersEnd);
    if (header.headerSize == 56) {
        putLe32(&out, 14, 108);
        out.resize(14 + 108, 0);
    }
    if (header.compression == kBitFields && header.headerSize != 12) {
        const std::size_t masksEnd = header.headerSize == 40 ? 66 : 70;
        for (std::size_t at = 54; at + 4 <= std::min(masksEnd, out.size()); at += 4) putLe32(&out, at, topBits(le32(out.data() + at)));
    }
    return out;
}

// The palette entries stb is given from the file: those the header gives
// (or all the depth allows) that fit before the pixels.
std::uint32_t paletteEntries(const BmpHeader& header) {
    if (!hasPalette(header) || header.offset < header.headersEnd) return 0;
    const std::uint32_t all = 1u << header.bits;
    const std::uint32_t room = (header.offset - header.headersEnd) / (header.headerSize == 12 ? 3 : 4);
    const std::uint32_t given = header.colours != 0 && header.headerSize != 12 ? header.colours : all;
    return std::min({given, all, room});
}

// Reads the front of a BMP into stream->prefix as stb is to see it (see the
// top of the file) and leaves the source at the pixels. For a header stb
// would refuse anyway, or a file too short to hold one, nothing is done.
void straightenBmp(ByteSource& source, const BmpHeader& header, StbStream* stream) {
    if (!header.known || header.offset < header.headersEnd) return;
    const std::uint32_t copied = paletteEntries(header);
    if (hasPalette(header) && copied == 0) return;
    std::vector<unsigned char> front = bmpHeaders(source, header);
    source.skip(header.headersEnd);
    std::uint64_t gap = header.offset - header.headersEnd;
    if (hasPalette(header)) {
        const bool os2 = header.headerSize == 12;
        const std::size_t entryBytes = os2 ? 3 : 4;
        const std::size_t at = front.size();
        front.resize(at + (std::size_t{1} << header.bits) * entryBytes, 0);  // black past the palette
        const std::size_t want = copied * entryBytes;
        if (source.read(front.data() + at, want) != want) stream->pastEnd = true;
        gap -= want;
        // The 12 bytes stb skips after an OS/2 palette, which it sizes 4 entries short.
        if (os2) front.resize(front.size() + 12, 0);
    }
    source.skip(gap);
    putLe32(&front, 10, static_cast<std::uint32_t>(front.size()));
    stream->prefix = std::move(front);
}

// The why clause for the BMP variants stb names but does not take.
std::string bmpVariant(const char* reason, const BmpHeader& header) {
    const std::string text(reason != nullptr ? reason : "");
    std::string variant;
    if (text == "BMP RLE") variant = "is RLE-compressed";
    else if (text == "BMP JPEG/PNG" && header.compression == 4) variant = "holds a JPEG picture";
    else if (text == "BMP JPEG/PNG" && header.compression == 5) variant = "holds a PNG picture";
    else if (text == "BMP JPEG/PNG") variant = "uses compression type " + std::to_string(header.compression);
    else return std::string();
    return "the BMP file " + variant + ", a variant this reader does not take";
}

// The least a file can hold for the picture its header claims: the header
// and the pixels stored one by one. Zero when unknown.
std::uint64_t smallestFile(const BmpHeader& bmp, std::uint64_t width, std::uint64_t height) {
    if (bmp.bits == 0 || bmp.headerSize > 124) return 0;
    const std::uint64_t rowBits = width * bmp.bits;
    return 14 + bmp.headerSize + (rowBits + 31) / 32 * 4 * (height - 1) + (rowBits + 7) / 8;
}

}  // namespace

DecodeResult decodeBmp(ByteSource& source, const Limits& limits, Picture* picture) {
    const char* const name = "BMP";
    // The header lies within the head, so stb can size the picture from it
    // before anything is allocated or streamed.
    const BmpHeader bmp = bmpHeader(source);
    // A header whole in the head, or one of a size stb does not read.
    if (bmp.known || (source.headSize() >= 30 && !knownHeaderSize(bmp.headerSize))) {
        DecodeResult fault = bmpHeaderFault(bmp);
        if (fault.error != ReadError::none) return fault;
    }
    // stb probes the headers it is to read.
    const std::vector<unsigned char> probed =
        bmp.known ? bmpHeaders(source, bmp) : std::vector<unsigned char>(source.head(), source.head() + source.headSize());
    int width = 0;
    int height = 0;
    const char* reason = nullptr;
    if (!probeWithStb(StbFormat::bmp, probed, &width, &height, &reason)) {
        const std::size_t headerBytes = source.headSize() >= 18 ? 14 + std::size_t{le16(source.head() + 14)} : 18;
        if (source.headSize() < headerBytes) return failure(ReadError::truncated, name, "stb_image: header cut short");
        const std::string detail = std::string("stb_image: ") + (reason ? reason : "header refused");
        const std::string variant = bmpVariant(reason, bmp);
        if (!variant.empty()) return {ReadError::unsupported, variant, detail};
        return failure(classify(reason), name, detail);
    }
    // A BMP stored top-down gives its height negative.
    if (height < 0 && height != INT_MIN) height = -height;
    DecodeResult sized = checkStbSize(name, width, height, limits);
    if (sized.error != ReadError::none) return sized;
    DecodeResult held = checkFileHolds(
        name, source, smallestFile(bmp, static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height)));
    if (held.error != ReadError::none) return held;
    std::size_t budget = 0;
    DecodeResult room = stbBudget(name, width, height, &budget);
    if (room.error != ReadError::none) return room;

    StbStream stream{&source, false, {}, 0};
    straightenBmp(source, bmp, &stream);
    PixelBuffer pixels;
    DecodeResult loaded = loadWithStb(name, &stream, budget, width, height, &pixels);
    if (loaded.error != ReadError::none) return loaded;
    picture->pixels = pixels.release();
    picture->width = static_cast<std::uint32_t>(width);
    picture->height = static_cast<std::uint32_t>(height);
    return {};
}

}  // namespace host::image
