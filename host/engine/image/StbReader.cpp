// TGA and BMP through stb_image, and nothing else of it.
//
// stb reads through callbacks on the byte source, 128 bytes at a time, so a
// file is streamed. Its allocations go to an allocator that zeroes every
// block and holds a read to a budget set from the picture's size: stb fills
// a truncated TGA from memory it never wrote, and a header can ask for more
// than the limits allow. stb itself treats reading past the end as zeros;
// the callbacks notice it and the read is refused as truncated.
//
// stb delivers rows top-down; they are flipped in place. A TGA that is not
// 32-bit is held once in its own channel count and once as RGBA while stb
// converts it, so its peak is below twice the final buffer.
#include "image/CheckedSize.h"
#include "image/Formats.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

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

struct StbStream {
    ByteSource* source;
    bool pastEnd;
};

int readCallback(void* user, char* data, int size) {
    auto* stream = static_cast<StbStream*>(user);
    if (size <= 0) return 0;
    const std::size_t got = stream->source->read(data, static_cast<std::size_t>(size));
    if (got == 0 || (got < static_cast<std::size_t>(size) && size != kStbRefillBytes)) stream->pastEnd = true;
    return static_cast<int>(got);
}

void skipCallback(void* user, int n) {
    if (n > 0) static_cast<StbStream*>(user)->source->skip(static_cast<std::uint64_t>(n));
}

int eofCallback(void* user) { return static_cast<StbStream*>(user)->source->atEnd() ? 1 : 0; }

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

ReadError classify(const char* reason) {
    if (reason == nullptr) return ReadError::corrupt;
    const std::string text(reason);
    if (text == "BMP RLE" || text == "BMP JPEG/PNG" || text == "unknown BMP" || text == "monochrome" ||
        text == "bad BMP" || text == "bad bpp")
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
    // before anything is allocated or streamed.
    int width = 0;
    int height = 0;
    int channels = 0;
    {
        BudgetScope scope(1 << 20);
        if (!stbi_info_from_memory(source.head(), static_cast<int>(source.headSize()), &width, &height,
                                   &channels)) {
            const char* reason = stbi_failure_reason();
            const std::size_t headerBytes =
                format == StbFormat::tga ? 18 : (source.headSize() >= 18 ? 14 + std::size_t{le16(source.head() + 14)} : 18);
            if (source.headSize() < headerBytes)
                return failure(ReadError::truncated, name, "stb_image: header cut short");
            return failure(classify(reason), name, std::string("stb_image: ") + (reason ? reason : "header refused"));
        }
    }
    // A BMP stored top-down gives its height negative.
    if (format == StbFormat::bmp && height < 0 && height != INT_MIN) height = -height;
    if (width < 0 || height < 0) return failure(ReadError::corrupt, name, "stb_image: negative size");
    DecodeResult sized = checkSize(name, static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height), limits);
    if (sized.error != ReadError::none) return sized;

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
    StbStream stream{&source, false};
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
    picture->pixels = pixels.release();
    picture->width = static_cast<std::uint32_t>(width);
    picture->height = static_cast<std::uint32_t>(height);
    return {};
}

}  // namespace host::image
