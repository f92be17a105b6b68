// The PNG reader the host had before it read PNG itself, kept as the
// reference its own reader is held to: libpng's full progressive API, on a
// block of memory.
//
// Not the simplified png_image API: it converts 8-bit files that carry gAMA
// and every 16-bit file, so the bytes would differ from the ones stored. Here
// every expansion is asked for by name (palette, grey, low bit depths, tRNS,
// 16 to 8 by png_set_scale_16, an opaque alpha where the file has none) and
// nothing else: no gamma, alpha-mode or shift calls. The ancillary chunks are
// not even parsed, so gAMA, sRGB or iCCP cannot change a value.
//
// The file is read in fixed blocks and walked chunk by chunk here, and each
// decoded row lands straight in its bottom-up place in the final buffer.
// libpng's progressive reader holds every chunk other than IDAT whole in
// memory before it looks at it, copying it again on every feed; so libpng is
// given only the chunks it needs at their full length, and any other chunk
// (text, profiles, unknown ones, a palette or tRNS longer than any valid one)
// as an empty stand-in with a good CRC, its data skipped unread. libpng then
// treats it exactly as before (ignored, or refused by its name or place)
// in time linear in the file and in constant memory.
//
// The image data is read to its end: the rest of the last IDAT chunk and its
// CRC, and the zlib stream's end code and Adler-32, which libpng checks once
// the next chunk's header shows the image data is over. Nothing after that
// header is read, IEND included. Compressed data beyond the picture's last
// row is skipped by libpng without being inflated (a tiny picture with a
// huge compressed tail costs reading its chunks, not inflating them).
//
// libpng reports errors by longjmp. All of that stays in this file, in
// functions whose locals are trivially destructible; the wording of a
// failure is built only after control is back in ordinary C++.
#include "LibpngReference.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <memory>
#include <string>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <vector>

namespace imagetest {

namespace {

using host::image::Limits;
using host::image::ReadError;

// The reader's front, as far as a PNG goes: the data in fixed blocks.
class ByteSource {
public:
    ByteSource(const unsigned char* data, std::size_t size) : data_(data), size_(size) {}
    std::size_t read(unsigned char* out, std::size_t n) {
        n = std::min(n, size_ - offset_);
        if (n != 0) std::memcpy(out, data_ + offset_, n);
        offset_ += n;
        return n;
    }
    std::uint64_t position() const { return offset_; }

private:
    const unsigned char* data_;
    std::size_t size_;
    std::size_t offset_ = 0;
};

struct DecodeResult {
    ReadError error = ReadError::none;
    std::string detail;
};

DecodeResult failure(ReadError error, const char*, std::string detail) { return {error, std::move(detail)}; }

DecodeResult checkSize(const char*, std::uint64_t width, std::uint64_t height, const Limits& limits) {
    const std::string size = "size " + std::to_string(width) + " x " + std::to_string(height);
    if (width == 0 || height == 0) return {ReadError::corrupt, size};
    if (width > limits.maxSide || height > limits.maxSide || width * height > limits.maxPixels)
        return {ReadError::tooLarge, size};
    return {};
}

constexpr std::size_t kFeedBytes = 64 * 1024;
// No chunk we let through (IHDR, PLTE, tRNS) comes near these; they bound
// what a hostile file can make libpng hold.
constexpr png_alloc_size_t kChunkMallocMax = 1024 * 1024;
constexpr png_uint_32 kChunkCacheMax = 64;

// Chunks libpng knows but we never use: dropped unread.
const png_byte kIgnoredChunks[] = {
    'b', 'K', 'G', 'D', 0, 'c', 'H', 'R', 'M', 0, 'e', 'X', 'I', 'f', 0, 'g', 'A', 'M', 'A', 0,
    'h', 'I', 'S', 'T', 0, 'i', 'C', 'C', 'P', 0, 'i', 'T', 'X', 't', 0, 'o', 'F', 'F', 's', 0,
    'p', 'C', 'A', 'L', 0, 'p', 'H', 'Y', 's', 0, 's', 'B', 'I', 'T', 0, 's', 'C', 'A', 'L', 0,
    's', 'P', 'L', 'T', 0, 's', 'R', 'G', 'B', 0, 't', 'E', 'X', 't', 0, 't', 'I', 'M', 'E', 0,
    'z', 'T', 'X', 't', 0,
};

// Everything the libpng callbacks touch. It must stay trivially
// destructible: libpng's errors longjmp across the frames that use it.
struct PngRun {
    ByteSource* source;
    const Limits* limits;
    unsigned char* feed;    // kFeedBytes, owned by the caller
    unsigned char* pixels;  // std::calloc'd in the info callback; the caller adopts it
    png_uint_32 width;
    png_uint_32 height;
    std::size_t stride;
    int lastPass;           // the last pass that holds pixels
    png_uint_32 lastRow;    // the last image row of that pass
    bool done;              // every row delivered
    bool ended;             // IEND seen
    bool atDataEnd;         // the data ended just after the image data's last chunk
    ReadError refusal;      // set by our own callbacks before they call png_error
    char message[256];      // libpng's error
    char warning[256];      // libpng's last warning
};
static_assert(std::is_trivially_destructible<PngRun>::value, "PngRun lives across longjmp");

enum class RunEnd { done, libpngError, dataEnded, imageEndedEarly };

void copyMessage(char (&to)[256], png_const_charp text) {
    std::strncpy(to, text != nullptr ? text : "", sizeof to - 1);
    to[sizeof to - 1] = '\0';
}

void onError(png_structp png, png_const_charp text) {
    auto* run = static_cast<PngRun*>(png_get_error_ptr(png));
    copyMessage(run->message, text);
    png_longjmp(png, 1);
}

void onWarning(png_structp png, png_const_charp text) {
    auto* run = static_cast<PngRun*>(png_get_error_ptr(png));
    copyMessage(run->warning, text);
    // libpng's word for inflate failing after the last row: a bad Adler-32 or
    // a damaged end. It only warns; a picture whose stream fails its check
    // is not taken as good.
    if (run->done && text != nullptr && std::strstr(text, "Truncated compressed data") != nullptr) {
        run->refusal = ReadError::corrupt;
        png_error(png, "IDAT: the compressed data fails its check after the last row (Adler-32 or end code)");
    }
}

// Adam7: the first row and row step of each pass, and whether the pass has
// any pixel in a picture of this width.
constexpr png_uint_32 kPassStartRow[7] = {0, 0, 4, 0, 2, 0, 1};
constexpr png_uint_32 kPassRowStep[7] = {8, 8, 8, 4, 4, 2, 2};
constexpr png_uint_32 kPassStartColumn[7] = {0, 4, 0, 2, 0, 1, 0};

void findLastRow(PngRun* run, bool interlaced) {
    run->lastPass = 0;
    run->lastRow = run->height - 1;
    if (!interlaced) return;
    for (int pass = 6; pass >= 0; --pass) {
        if (run->width <= kPassStartColumn[pass] || run->height <= kPassStartRow[pass]) continue;
        const png_uint_32 step = kPassRowStep[pass];
        const png_uint_32 start = kPassStartRow[pass];
        run->lastPass = pass;
        run->lastRow = start + (run->height - 1 - start) / step * step;
        return;
    }
}

void onInfo(png_structp png, png_infop info) {
    auto* run = static_cast<PngRun*>(png_get_progressive_ptr(png));
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int depth = 0;
    int colour = 0;
    int interlace = 0;
    png_get_IHDR(png, info, &width, &height, &depth, &colour, &interlace, nullptr, nullptr);
    run->width = width;
    run->height = height;
    const std::uint64_t pixels = std::uint64_t{width} * height;  // both below 2^31
    if (width > run->limits->maxSide || height > run->limits->maxSide || pixels > run->limits->maxPixels) {
        run->refusal = ReadError::tooLarge;
        png_error(png, "picture over the size limit");
    }

    const bool hasTrns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colour == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (hasTrns) png_set_tRNS_to_alpha(png);
    if (depth == 16) png_set_scale_16(png);
    if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    // 0xffff so the filler is opaque whether libpng adds it before or after
    // the 16-to-8 step.
    if ((colour & PNG_COLOR_MASK_ALPHA) == 0 && !hasTrns) png_set_add_alpha(png, 0xffff, PNG_FILLER_AFTER);
    (void)png_set_interlace_handling(png);
    png_read_update_info(png, info);

    std::size_t bytes = 0;
    if (png_get_bit_depth(png, info) != 8 || png_get_channels(png, info) != 4 ||
        png_get_rowbytes(png, info) != std::size_t{width} * 4) {
        run->refusal = ReadError::unsupported;
        png_error(png, "expansion did not give 8-bit RGBA");
    }
    bytes = std::size_t{width} * height * 4;
    // Zeroed: interlaced passes combine into the rows left by earlier passes.
    run->pixels = static_cast<unsigned char*>(std::calloc(bytes, 1));
    if (run->pixels == nullptr) {
        run->refusal = ReadError::outOfMemory;
        png_error(png, "no memory for the picture");
    }
    run->stride = std::size_t{width} * 4;
    findLastRow(run, interlace != PNG_INTERLACE_NONE);
}

void onRow(png_structp png, png_bytep row, png_uint_32 rowNumber, int pass) {
    auto* run = static_cast<PngRun*>(png_get_progressive_ptr(png));
    if (run->done || rowNumber >= run->height) return;
    if (row != nullptr) {
        unsigned char* target = run->pixels + (run->height - 1 - rowNumber) * run->stride;
        png_progressive_combine_row(png, target, row);
    }
    if (pass == run->lastPass && rowNumber == run->lastRow) run->done = true;
}

void onEnd(png_structp png, png_infop) {
    static_cast<PngRun*>(png_get_progressive_ptr(png))->ended = true;
}

std::uint32_t bigEndian32(const unsigned char* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

void putBigEndian32(unsigned char* p, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(value >> (24 - 8 * i));
}

bool isChunk(const unsigned char* type, const char* name) { return std::memcmp(type, name, 4) == 0; }

bool isLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// How many of a chunk's data bytes libpng is given; fewer than `length` means
// it gets a stand-in of that length and the data is skipped. A header libpng
// refuses by itself (a length over 2^31 - 1, a type that is not four letters;
// IHDR checks its length before it buffers) is passed on as it is.
std::uint32_t keptLength(const unsigned char* type, std::uint32_t length) {
    if (length > PNG_UINT_31_MAX || !isLetter(type[0]) || !isLetter(type[1]) || !isLetter(type[2]) ||
        !isLetter(type[3]))
        return length;
    if (isChunk(type, "IDAT") || isChunk(type, "IHDR")) return length;
    // Longer than any valid one: one byte keeps libpng on its "invalid" path.
    if (isChunk(type, "PLTE")) return length <= 3 * PNG_MAX_PALETTE_LENGTH ? length : 1;
    if (isChunk(type, "tRNS")) return length <= PNG_MAX_PALETTE_LENGTH ? length : 0;
    return 0;
}

// After the last row, the header of the next chunk, whatever it is: libpng
// checks on it that the zlib stream has ended.
void showEnd(png_structp png, png_infop info) {
    static const unsigned char kEnd[8] = {0, 0, 0, 0, 'I', 'E', 'N', 'D'};
    png_process_data(png, info, const_cast<unsigned char*>(kEnd), sizeof kEnd);
}

// Walks the stream chunk by chunk (see the top of the file). A libpng error
// longjmps out of it to feed().
RunEnd walk(PngRun* run, png_structp png, png_infop info) {
    std::uint64_t passing = 8;  // bytes still to hand on as they are: the signature first
    std::uint64_t skipping = 0; // bytes of a stand-in's chunk still to drop
    unsigned char header[8];
    std::size_t headerBytes = 0;
    for (;;) {
        const std::size_t got = run->source->read(run->feed, kFeedBytes);
        if (got == 0) {
            if (!run->done || passing != 0 || skipping != 0 || headerBytes != 0) return RunEnd::dataEnded;
            // The data ends where a chunk would start after the last row: show
            // libpng an end so that it checks the zlib stream ended.
            run->atDataEnd = true;
            showEnd(png, info);
            return RunEnd::done;
        }
        unsigned char* at = run->feed;
        unsigned char* const end = run->feed + got;
        while (at != end) {
            const std::size_t left = static_cast<std::size_t>(end - at);
            if (passing != 0) {
                const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(passing, left));
                png_process_data(png, info, at, n);
                at += n;
                passing -= n;
                if (run->ended) return run->done ? RunEnd::done : RunEnd::imageEndedEarly;
                continue;
            }
            if (skipping != 0) {
                const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(skipping, left));
                at += n;
                skipping -= n;
                continue;
            }
            const std::size_t n = std::min(sizeof header - headerBytes, left);
            std::memcpy(header + headerBytes, at, n);
            at += n;
            headerBytes += n;
            if (headerBytes < sizeof header) continue;
            headerBytes = 0;

            const unsigned char* type = header + 4;
            if (run->done && !isChunk(type, "IDAT")) {
                // The image data is over; what follows is not read.
                showEnd(png, info);
                return RunEnd::done;
            }
            const std::uint32_t length = bigEndian32(header);
            const std::uint32_t kept = keptLength(type, length);
            if (kept == length) {
                png_process_data(png, info, header, sizeof header);
                passing = std::uint64_t{length} + 4;
                continue;
            }
            // The stand-in: the kept bytes are zeros, for only their count matters.
            unsigned char standIn[8 + 1 + 4] = {};
            putBigEndian32(standIn, kept);
            std::memcpy(standIn + 4, type, 4);
            putBigEndian32(standIn + 8 + kept,
                           static_cast<std::uint32_t>(crc32(crc32(0, nullptr, 0), standIn + 4, 4 + kept)));
            png_process_data(png, info, standIn, 8 + kept + 4);
            if (run->ended) return run->done ? RunEnd::done : RunEnd::imageEndedEarly;
            skipping = std::uint64_t{length} + 4;
        }
    }
}

RunEnd feed(PngRun* run, png_structp png, png_infop info) {
    if (setjmp(png_jmpbuf(png))) return RunEnd::libpngError;
    png_set_user_limits(png, run->limits->maxSide, run->limits->maxSide);
    png_set_chunk_malloc_max(png, kChunkMallocMax);
    png_set_chunk_cache_max(png, kChunkCacheMax);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kIgnoredChunks,
                                static_cast<int>(sizeof kIgnoredChunks / 5));
    png_set_progressive_read_fn(png, run, onInfo, onRow, onEnd);
    return walk(run, png, info);
}

struct PngStructs {
    png_structp png = nullptr;
    png_infop info = nullptr;
    PngStructs() = default;
    PngStructs(const PngStructs&) = delete;
    PngStructs& operator=(const PngStructs&) = delete;
    ~PngStructs() { png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr); }
};

bool contains(const char* text, const char* part) { return std::strstr(text, part) != nullptr; }

ReadError classify(const char* message) {
    if (contains(message, "exceeds user limit") || contains(message, "too large")) return ReadError::tooLarge;
    if (contains(message, "memory")) return ReadError::outOfMemory;
    return ReadError::corrupt;
}

// IHDR's bit depth, colour type and methods, as libpng takes them.
bool validIhdrFields(const unsigned char* f) {
    const int depth = f[0], colour = f[1];
    const bool depthFits = colour == 0   ? depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16
                           : colour == 3 ? depth == 1 || depth == 2 || depth == 4 || depth == 8
                           : colour == 2 || colour == 4 || colour == 6 ? depth == 8 || depth == 16
                                                                       : false;
    return depthFits && f[2] == 0 && f[3] == 0 && f[4] <= 1;
}

std::string withWarning(std::string detail, const PngRun& run) {
    if (run.warning[0] != '\0') detail += std::string(" (last warning: ") + run.warning + ")";
    return detail;
}

DecodeResult decodePng(ByteSource& source, const unsigned char* head, std::size_t headSize, const Limits& limits,
                       ReferenceRead* picture) {
    // The size sits at a fixed place in the first chunk: refuse a bomb from it
    // before libpng allocates anything, unless the rest of IHDR is invalid,
    // which libpng then names ("Invalid IHDR data", "IHDR: invalid").
    if (headSize >= 24 && std::memcmp(head + 12, "IHDR", 4) == 0 && bigEndian32(head + 8) == 13 &&
        bigEndian32(head + 16) <= 0x7fffffffu && bigEndian32(head + 20) <= 0x7fffffffu &&
        (headSize < 29 || validIhdrFields(head + 24))) {
        DecodeResult sized = checkSize("PNG", bigEndian32(head + 16), bigEndian32(head + 20), limits);
        if (sized.error != ReadError::none) return sized;
    }

    PngRun run{};
    run.source = &source;
    run.limits = &limits;
    std::vector<unsigned char> feedBuffer(kFeedBytes);
    run.feed = feedBuffer.data();

    PngStructs structs;
    structs.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &run, onError, onWarning);
    if (structs.png != nullptr) structs.info = png_create_info_struct(structs.png);
    if (structs.info == nullptr) return failure(ReadError::outOfMemory, "PNG", "libpng: cannot create its structs");

    const RunEnd end = feed(&run, structs.png, structs.info);
    std::unique_ptr<unsigned char, decltype(&std::free)> pixels(run.pixels, &std::free);

    switch (end) {
    case RunEnd::done:
        picture->pixels.assign(pixels.get(), pixels.get() + std::size_t{run.width} * run.height * 4);
        picture->width = run.width;
        picture->height = run.height;
        return {};
    case RunEnd::libpngError:
        // The file ends after its last row, before the compressed stream does.
        if (run.atDataEnd)
            return failure(ReadError::truncated, "PNG",
                           "data ends at byte " + std::to_string(source.position()) +
                               ", before the end of the compressed image data (libpng: " + run.message + ")");
        if (run.refusal == ReadError::tooLarge) {
            DecodeResult sized = checkSize("PNG", run.width, run.height, limits);
            if (sized.error == ReadError::tooLarge) return sized;
        }
        if (run.refusal != ReadError::none)
            return failure(run.refusal, "PNG", std::string("libpng: ") + run.message);
        return failure(classify(run.message), "PNG", withWarning(std::string("libpng: ") + run.message, run));
    case RunEnd::dataEnded:
        return failure(ReadError::truncated, "PNG",
                       withWarning("data ends at byte " + std::to_string(source.position()) +
                                       (run.pixels != nullptr ? ", inside the image data" : ", before the image data"),
                                   run));
    case RunEnd::imageEndedEarly:
        return failure(ReadError::corrupt, "PNG", withWarning("IEND before the last row", run));
    }
    return failure(ReadError::corrupt, "PNG", "unexpected end of decoding");
}

}  // namespace

ReferenceRead readPngWithLibpng(const unsigned char* data, std::size_t size, const Limits& limits) {
    ReferenceRead read;
    static const unsigned char kPng[4] = {0x89, 'P', 'N', 'G'};
    if (size < 4) {
        read.error = size != 0 && std::memcmp(data, kPng, size) == 0 ? ReadError::truncated : ReadError::notAnImage;
        return read;
    }
    if (std::memcmp(data, kPng, 4) != 0) {
        read.error = ReadError::notAnImage;
        return read;
    }
    ByteSource source(data, size);
    const DecodeResult result = decodePng(source, data, std::min<std::size_t>(size, 512), limits, &read);
    read.error = result.error;
    read.detail = result.detail;
    if (result.error != ReadError::none) read = ReferenceRead{result.error, result.detail, 0, 0, {}};
    return read;
}

}  // namespace imagetest
