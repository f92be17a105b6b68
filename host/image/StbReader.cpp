// TGA and BMP through stb_image, and nothing else of it.
//
// stb reads through callbacks on the byte source, 128 bytes at a time, so a
// file is streamed. Its allocations go to an allocator that zeroes every
// block and holds a read to a budget set from the picture's size: stb fills
// a truncated TGA from memory it never wrote, and a header can ask for more
// than the limits allow. stb itself treats reading past the end as zeros;
// the callbacks notice it and the read is refused as truncated. Since stb
// allocates the whole picture before it reads a pixel and then writes every
// pixel, zeros or not, a file that says its size and is too short for the
// pixels its header claims is refused before stb runs.
//
// stb delivers rows top-down; they are flipped in place. It ignores the TGA
// bit for right-to-left pixel order, so such rows are mirrored here. A TGA
// that is not 32-bit is held once in its own channel count and once as RGBA
// while stb converts it, so its peak is below twice the final buffer.
//
// The BMP and TGA layouts stb reads wrongly are put right in the bytes it is
// given, not in stb (the system's stb_image is used as it is), by rewriting
// the front of the file: the headers and the palette, a few hundred bytes,
// where reading these variants here would mean a second BMP decoder.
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
//  - A TGA colour map whose first entry index is not 0 is one stb misplaces
//    (it skips that many bytes, not entries): it is given the map from index
//    0, the entries below the first one copies of it, as stb reads an index
//    past the map as the map's first entry.
#include "CheckedSize.h"
#include "Formats.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Budget state of the read in progress on this thread.
struct StbBudget {
    static constexpr int kMaxBlocks = 16;  // stb holds at most a few at once
    struct Block {
        void* pointer;
        std::size_t size;
    };
    std::size_t limit = 0;
    std::size_t used = 0;
    bool refused = false;  // over the budget or out of blocks
    Block blocks[kMaxBlocks] = {};
    int count = 0;

    int find(void* p) const {
        for (int i = 0; i < count; ++i)
            if (blocks[i].pointer == p) return i;
        return -1;
    }
    void forget(int i) { blocks[i] = blocks[--count]; }
};

thread_local StbBudget* tBudget = nullptr;

bool admit(StbBudget* budget, std::size_t oldSize, std::size_t newSize) {
    const std::size_t others = budget->used - oldSize;
    if (newSize > budget->limit || others > budget->limit - newSize) {
        budget->refused = true;
        return false;
    }
    return true;
}

void* stbMalloc(std::size_t size) {
    StbBudget* budget = tBudget;
    if (budget == nullptr) return nullptr;  // stb is only used inside a budgeted read
    if (budget->count == StbBudget::kMaxBlocks || !admit(budget, 0, size)) {
        budget->refused = true;
        return nullptr;
    }
    void* p = std::calloc(size != 0 ? size : 1, 1);
    if (p == nullptr) return nullptr;
    budget->blocks[budget->count++] = {p, size};
    budget->used += size;
    return p;
}

void stbFree(void* p) {
    if (p == nullptr) return;
    StbBudget* budget = tBudget;
    if (budget != nullptr) {
        const int i = budget->find(p);
        if (i >= 0) {
            budget->used -= budget->blocks[i].size;
            budget->forget(i);
        }
    }
    std::free(p);
}

// Unused by the TGA and BMP paths today; stb requires it to be defined.
[[maybe_unused]] void* stbRealloc(void* p, std::size_t size) {
    if (p == nullptr) return stbMalloc(size);
    StbBudget* budget = tBudget;
    const int i = budget != nullptr ? budget->find(p) : -1;
    if (i < 0) return nullptr;
    const std::size_t old = budget->blocks[i].size;
    if (!admit(budget, old, size)) return nullptr;
    void* grown = std::realloc(p, size != 0 ? size : 1);
    if (grown == nullptr) return nullptr;
    if (size > old) std::memset(static_cast<unsigned char*>(grown) + old, 0, size - old);
    budget->used = budget->used - old + size;
    budget->blocks[i] = {grown, size};
    return grown;
}

}  // namespace

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_TGA
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_MALLOC(size) stbMalloc(size)
#define STBI_REALLOC(p, size) stbRealloc(p, size)
#define STBI_FREE(p) stbFree(p)
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#pragma GCC diagnostic ignored "-Wpedantic"
#pragma GCC diagnostic ignored "-Wconversion"
#endif
#include <stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace host::image {

namespace {

// stb's refill asks for its whole internal buffer and is short at the end of
// any file; a short answer to any other size means stb wanted bytes that are
// not there.
constexpr int kStbRefillBytes = 128;

// What stb reads: `prefix` (the file's first bytes, rewritten) if any, then
// the source from where the prefix leaves it.
struct StbStream {
    ByteSource* source;
    bool pastEnd;
    std::vector<unsigned char> prefix;
    std::size_t prefixUsed;
};

int readCallback(void* user, char* data, int size) {
    auto* stream = static_cast<StbStream*>(user);
    if (size <= 0) return 0;
    const std::size_t want = static_cast<std::size_t>(size);
    const std::size_t fromPrefix = std::min(want, stream->prefix.size() - stream->prefixUsed);
    if (fromPrefix != 0) std::memcpy(data, stream->prefix.data() + stream->prefixUsed, fromPrefix);
    stream->prefixUsed += fromPrefix;
    const std::size_t got = fromPrefix + stream->source->read(data + fromPrefix, want - fromPrefix);
    if (got == 0 || (got < want && size != kStbRefillBytes)) stream->pastEnd = true;
    return static_cast<int>(got);
}

void skipCallback(void* user, int n) {
    auto* stream = static_cast<StbStream*>(user);
    if (n <= 0) return;
    const std::size_t fromPrefix = std::min(static_cast<std::size_t>(n), stream->prefix.size() - stream->prefixUsed);
    stream->prefixUsed += fromPrefix;
    stream->source->skip(static_cast<std::uint64_t>(n) - fromPrefix);
}

int eofCallback(void* user) {
    auto* stream = static_cast<StbStream*>(user);
    return stream->prefixUsed == stream->prefix.size() && stream->source->atEnd() ? 1 : 0;
}

// Installs a budget for the stb calls on this thread for one scope.
class BudgetScope {
public:
    explicit BudgetScope(std::size_t limit) {
        budget_.limit = limit;
        tBudget = &budget_;
    }
    ~BudgetScope() { tBudget = nullptr; }
    BudgetScope(const BudgetScope&) = delete;
    BudgetScope& operator=(const BudgetScope&) = delete;
    const StbBudget& budget() const { return budget_; }
    // Hands a block to the caller: it is no longer stb's, nor budgeted.
    void release(void* p) {
        const int i = budget_.find(p);
        if (i >= 0) {
            budget_.used -= budget_.blocks[i].size;
            budget_.forget(i);
        }
    }

private:
    StbBudget budget_;
};

unsigned le16(const unsigned char* p) { return unsigned{p[0]} | unsigned{p[1]} << 8; }
std::uint32_t le32(const unsigned char* p) { return std::uint32_t{le16(p)} | std::uint32_t{le16(p + 2)} << 16; }
void putLe32(std::vector<unsigned char>* bytes, std::size_t at, std::uint32_t v) {
    if (at + 4 > bytes->size()) return;
    for (int i = 0; i < 4; ++i) (*bytes)[at + i] = static_cast<unsigned char>(v >> (8 * i));
}

constexpr unsigned kTgaRightToLeft = 0x10;  // image descriptor bit 4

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

// A colour map from a first entry index other than 0, given as one from 0
// (see the top of the file); the source is left at the stored map.
void straightenTga(ByteSource& source, StbStream* stream) {
    const unsigned char* head = source.head();
    const unsigned first = le16(head + 3);
    const std::size_t mapAt = 18 + std::size_t{head[0]};
    const std::size_t entryBytes = (std::size_t{head[7]} + 7) / 8;
    // A map of no entries stb refuses itself.
    if (head[1] != 1 || first == 0 || le16(head + 5) == 0 || mapAt + entryBytes > source.headSize()) return;
    const unsigned entries = first + le16(head + 5);
    std::vector<unsigned char> front(head, head + mapAt);
    front[3] = front[4] = 0;
    front[5] = static_cast<unsigned char>(entries);
    front[6] = static_cast<unsigned char>(entries >> 8);
    for (unsigned i = 0; i < first; ++i) front.insert(front.end(), head + mapAt, head + mapAt + entryBytes);
    source.skip(mapAt);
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
// and the pixels stored one by one, or for RLE each packet of at most 128
// pixels at its smallest. Zero when unknown.
std::uint64_t smallestFile(StbFormat format, const ByteSource& source, const BmpHeader& bmp,
                           std::uint64_t width, std::uint64_t height) {
    const unsigned char* head = source.head();
    const std::uint64_t pixels = width * height;
    if (format == StbFormat::tga) {
        const std::uint64_t pixelBytes = (std::uint64_t{head[16]} + 7) / 8;
        const bool rle = head[2] >= 8;
        return 18 + (rle ? (pixels + 127) / 128 * (1 + pixelBytes) : pixels * pixelBytes);
    }
    if (bmp.bits == 0 || bmp.headerSize > 124) return 0;
    const std::uint64_t rowBits = width * bmp.bits;
    return 14 + bmp.headerSize + (rowBits + 31) / 32 * 4 * (height - 1) + (rowBits + 7) / 8;
}

void mirrorRows(unsigned char* pixels, std::uint32_t width, std::uint32_t height) {
    const std::size_t stride = std::size_t{width} * 4;
    for (std::uint32_t y = 0; y < height; ++y) {
        unsigned char* row = pixels + y * stride;
        for (std::size_t left = 0, right = stride - 4; left < right; left += 4, right -= 4)
            std::swap_ranges(row + left, row + left + 4, row + right);
    }
}

ReadError classify(const char* reason) {
    if (reason == nullptr) return ReadError::corrupt;
    const std::string text(reason);
    if (text == "BMP RLE" || text == "BMP JPEG/PNG" || text == "unknown BMP" || text == "monochrome")
        return ReadError::unsupported;
    if (text == "too large") return ReadError::tooLarge;
    if (text == "outofmem") return ReadError::outOfMemory;
    return ReadError::corrupt;
}

void flipRows(unsigned char* pixels, std::size_t stride, std::uint32_t height) {
    for (std::uint32_t top = 0, bottom = height - 1; top < bottom; ++top, --bottom)
        std::swap_ranges(pixels + top * stride, pixels + (top + 1) * stride, pixels + bottom * stride);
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

DecodeResult decodeStb(ByteSource& source, StbFormat format, const Limits& limits, Picture* picture) {
    const char* name = format == StbFormat::tga ? "TGA" : "BMP";
    if (format == StbFormat::tga) {
        // stb takes a zero size for "not a TGA"; it is a broken one.
        DecodeResult sized = checkSize(name, le16(source.head() + 12), le16(source.head() + 14), limits);
        if (sized.error != ReadError::none) return sized;
    }

    // The header lies within the head, so stb can size the picture from it
    // before anything is allocated or streamed. The format's own probe, not
    // stb's try-every-format one, so that its reason is not overwritten.
    const BmpHeader bmp = format == StbFormat::bmp ? bmpHeader(source) : BmpHeader{};
    // A header whole in the head, or one of a size stb does not read.
    if (format == StbFormat::bmp && (bmp.known || (source.headSize() >= 30 && !knownHeaderSize(bmp.headerSize)))) {
        DecodeResult fault = bmpHeaderFault(bmp);
        if (fault.error != ReadError::none) return fault;
    }
    if (format == StbFormat::tga && source.head()[1] == 1 &&
        std::uint32_t{le16(source.head() + 3)} + le16(source.head() + 5) > 0xffff)
        return {ReadError::corrupt, "the TGA colour map runs past index 65535",
                "colour map from " + std::to_string(le16(source.head() + 3)) + ", " +
                    std::to_string(le16(source.head() + 5)) + " entries"};
    // stb probes the headers it is to read.
    const std::vector<unsigned char> probed =
        bmp.known ? bmpHeaders(source, bmp) : std::vector<unsigned char>(source.head(), source.head() + source.headSize());
    int width = 0;
    int height = 0;
    int channels = 0;
    {
        BudgetScope scope(1 << 20);
        stbi__g_failure_reason = nullptr;
        stbi__context header;
        stbi__start_mem(&header, probed.data(), static_cast<int>(probed.size()));
        const int known = format == StbFormat::tga ? stbi__tga_info(&header, &width, &height, &channels)
                                                   : stbi__bmp_info(&header, &width, &height, &channels);
        if (!known) {
            const char* reason = stbi_failure_reason();
            const std::size_t headerBytes =
                format == StbFormat::tga ? 18 : (source.headSize() >= 18 ? 14 + std::size_t{le16(source.head() + 14)} : 18);
            if (source.headSize() < headerBytes)
                return failure(ReadError::truncated, name, "stb_image: header cut short");
            const std::string detail = std::string("stb_image: ") + (reason ? reason : "header refused");
            const std::string variant = bmpVariant(reason, bmp);
            if (!variant.empty()) return {ReadError::unsupported, variant, detail};
            return failure(classify(reason), name, detail);
        }
    }
    // A BMP stored top-down gives its height negative.
    if (format == StbFormat::bmp && height < 0 && height != INT_MIN) height = -height;
    if (width < 0 || height < 0) return failure(ReadError::corrupt, name, "stb_image: negative size");
    DecodeResult sized = checkSize(name, static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height), limits);
    if (sized.error != ReadError::none) return sized;

    std::uint64_t fileBytes = 0;
    const std::uint64_t needed = smallestFile(format, source, bmp, static_cast<std::uint64_t>(width),
                                              static_cast<std::uint64_t>(height));
    if (source.remaining(&fileBytes) && fileBytes < needed)
        return failure(ReadError::truncated, name,
                       std::to_string(fileBytes) + " bytes, fewer than the " + std::to_string(needed) +
                           " its pixels need");

    // Room for the picture in RGBA, once more for stb's channel conversion,
    // and a little for palettes and bookkeeping.
    std::size_t pictureBytes = 0;
    std::uint64_t budget = 0;
    if (!bufferBytes(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), 4, &pictureBytes) ||
        !checkedMul(pictureBytes, 2, &budget) || !checkedAdd(budget, 1 << 20, &budget))
        return failure(ReadError::tooLarge, name, "picture does not fit the address space");
    std::size_t budgetBytes = 0;
    if (!toSize(budget, &budgetBytes)) budgetBytes = static_cast<std::size_t>(-1);

    BudgetScope scope(budgetBytes);
    StbStream stream{&source, false, {}, 0};
    if (format == StbFormat::bmp) straightenBmp(source, bmp, &stream);
    if (format == StbFormat::tga) straightenTga(source, &stream);
    const stbi_io_callbacks callbacks{readCallback, skipCallback, eofCallback};
    int gotWidth = 0;
    int gotHeight = 0;
    int fileChannels = 0;
    PixelBuffer pixels(stbi_load_from_callbacks(&callbacks, &stream, &gotWidth, &gotHeight, &fileChannels, 4));
    if (pixels) scope.release(pixels.get());
    if (!pixels) {
        const char* reason = stbi_failure_reason();
        if (scope.budget().refused)
            return failure(ReadError::outOfMemory, name, "stb_image: over the memory budget of the read");
        if (stream.pastEnd) return failure(ReadError::truncated, name, "stb_image: data ends early");
        return failure(classify(reason), name, std::string("stb_image: ") + (reason ? reason : "refused"));
    }
    if (stream.pastEnd)
        return failure(ReadError::truncated, name,
                       "stb_image: data ends at byte " + std::to_string(source.position()));
    if (gotWidth != width || gotHeight != height)
        return failure(ReadError::corrupt, name, "stb_image: size differs from the header's");

    flipRows(pixels.get(), static_cast<std::size_t>(width) * 4, static_cast<std::uint32_t>(height));
    if (format == StbFormat::tga && (source.head()[17] & kTgaRightToLeft) != 0)
        mirrorRows(pixels.get(), static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
    picture->pixels = pixels.release();
    picture->width = static_cast<std::uint32_t>(width);
    picture->height = static_cast<std::uint32_t>(height);
    return {};
}

}  // namespace host::image
