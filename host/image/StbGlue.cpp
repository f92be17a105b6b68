// The stb_image glue of the TGA and BMP readers, and nothing else of stb.
//
// Its allocations are held to a budget, its reads served from the byte
// source, and the steps of a read through it that both readers take are here.
//
// stb reads through callbacks on the byte source, 128 bytes at a time, so a
// file is streamed. Its allocations go to an allocator that zeroes every
// block and holds a read to a budget set from the picture's size: stb fills
// a truncated TGA from memory it never wrote, and a header can ask for more
// than the limits allow. stb itself treats reading past the end as zeros;
// the callbacks notice it and the read is refused as truncated. Since stb
// allocates the whole picture before it reads a pixel and then writes every
// pixel, zeros or not, a file that says its size and is too short for the
// pixels its header claims is refused before stb runs (checkFileHolds).
//
// stb delivers rows top-down; they are flipped in place.
#include "StbGlue.h"

#include "CheckedSize.h"

#include <algorithm>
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

void flipRows(unsigned char* pixels, std::size_t stride, std::uint32_t height) {
    for (std::uint32_t top = 0, bottom = height - 1; top < bottom; ++top, --bottom)
        std::swap_ranges(pixels + top * stride, pixels + (top + 1) * stride, pixels + bottom * stride);
}

}  // namespace

bool probeWithStb(StbFormat format, const std::vector<unsigned char>& header, int* width, int* height,
                  const char** reason) {
    BudgetScope scope(1 << 20);
    stbi__g_failure_reason = nullptr;
    stbi__context context;
    stbi__start_mem(&context, header.data(), static_cast<int>(header.size()));
    int channels = 0;
    const int known = format == StbFormat::tga ? stbi__tga_info(&context, width, height, &channels)
                                               : stbi__bmp_info(&context, width, height, &channels);
    *reason = known ? nullptr : stbi_failure_reason();
    return known != 0;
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

DecodeResult checkStbSize(const char* format, int width, int height, const Limits& limits) {
    if (width < 0 || height < 0) return failure(ReadError::corrupt, format, "stb_image: negative size");
    return checkSize(format, static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height), limits);
}

DecodeResult checkFileHolds(const char* format, ByteSource& source, std::uint64_t needed) {
    std::uint64_t fileBytes = 0;
    if (source.remaining(&fileBytes) && fileBytes < needed)
        return failure(ReadError::truncated, format,
                       std::to_string(fileBytes) + " bytes, fewer than the " + std::to_string(needed) +
                           " its pixels need");
    return {};
}

DecodeResult stbBudget(const char* format, int width, int height, std::size_t* budget) {
    std::size_t pictureBytes = 0;
    std::uint64_t bytes = 0;
    if (!bufferBytes(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), 4, &pictureBytes) ||
        !checkedMul(pictureBytes, 2, &bytes) || !checkedAdd(bytes, 1 << 20, &bytes))
        return failure(ReadError::tooLarge, format, "picture does not fit the address space");
    if (!toSize(bytes, budget)) *budget = static_cast<std::size_t>(-1);
    return {};
}

DecodeResult loadWithStb(const char* format, StbStream* stream, std::size_t budget, int width, int height,
                         PixelBuffer* pixels) {
    BudgetScope scope(budget);
    const stbi_io_callbacks callbacks{readCallback, skipCallback, eofCallback};
    int gotWidth = 0;
    int gotHeight = 0;
    int fileChannels = 0;
    pixels->reset(stbi_load_from_callbacks(&callbacks, stream, &gotWidth, &gotHeight, &fileChannels, 4));
    if (*pixels) scope.release(pixels->get());
    if (!*pixels) {
        const char* reason = stbi_failure_reason();
        if (scope.budget().refused)
            return failure(ReadError::outOfMemory, format, "stb_image: over the memory budget of the read");
        if (stream->pastEnd) return failure(ReadError::truncated, format, "stb_image: data ends early");
        return failure(classify(reason), format, std::string("stb_image: ") + (reason ? reason : "refused"));
    }
    if (stream->pastEnd)
        return failure(ReadError::truncated, format,
                       "stb_image: data ends at byte " + std::to_string(stream->source->position()));
    if (gotWidth != width || gotHeight != height)
        return failure(ReadError::corrupt, format, "stb_image: size differs from the header's");
    flipRows(pixels->get(), static_cast<std::size_t>(width) * 4, static_cast<std::uint32_t>(height));
    return {};
}

}  // namespace host::image
