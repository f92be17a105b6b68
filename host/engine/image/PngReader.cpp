// PNG through libpng's full progressive API.
//
// Not the simplified png_image API: it converts 8-bit files that carry gAMA
// and every 16-bit file, so the bytes would differ from the ones stored. Here
// every expansion is asked for by name (palette, grey, low bit depths, tRNS,
// 16 to 8 by png_set_scale_16, an opaque alpha where the file has none) and
// nothing else: no gamma, alpha-mode or shift calls. The ancillary chunks are
// not even parsed, so gAMA, sRGB or iCCP cannot change a value.
//
// The file is fed to libpng in fixed chunks, and each decoded row lands
// straight in its bottom-up place in the final buffer. Feeding stops at the
// last row, so whatever follows it (more compressed data, the rest of the
// last IDAT chunk and its CRC, IEND) is neither read nor checked: a small
// picture with a huge compressed tail costs nothing, and a file cut after its
// last row still reads.
//
// libpng reports errors by longjmp. All of that stays in this file, in
// functions whose locals are trivially destructible; the wording of a
// failure is built only after control is back in ordinary C++.
#include "image/CheckedSize.h"
#include "image/Formats.h"

#include <png.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <vector>

namespace host::image {

namespace {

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
    copyMessage(static_cast<PngRun*>(png_get_error_ptr(png))->warning, text);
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
    if (!bufferBytes(width, height, 4, &bytes)) {
        run->refusal = ReadError::tooLarge;
        png_error(png, "picture does not fit the address space");
    }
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
    if (pass == run->lastPass && rowNumber == run->lastRow) {
        run->done = true;
        // Drop the rest of this feed too: nothing after the last row matters.
        // Leaving by longjmp, not png_process_data_pause: a pause from inside
        // IDAT processing underflows libpng's buffer count, and on data cut
        // after the last row it then loops for ever.
        png_longjmp(png, 1);
    }
}

void onEnd(png_structp png, png_infop) {
    static_cast<PngRun*>(png_get_progressive_ptr(png))->ended = true;
}

RunEnd feed(PngRun* run, png_structp png, png_infop info) {
    if (setjmp(png_jmpbuf(png))) return run->done ? RunEnd::done : RunEnd::libpngError;
    png_set_user_limits(png, run->limits->maxSide, run->limits->maxSide);
    png_set_chunk_malloc_max(png, kChunkMallocMax);
    png_set_chunk_cache_max(png, kChunkCacheMax);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kIgnoredChunks,
                                static_cast<int>(sizeof kIgnoredChunks / 5));
    png_set_progressive_read_fn(png, run, onInfo, onRow, onEnd);
    while (!run->done && !run->ended) {
        const std::size_t got = run->source->read(run->feed, kFeedBytes);
        if (got == 0) return RunEnd::dataEnded;
        png_process_data(png, info, run->feed, got);
    }
    return run->done ? RunEnd::done : RunEnd::imageEndedEarly;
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

std::string withWarning(std::string detail, const PngRun& run) {
    if (run.warning[0] != '\0') detail += std::string(" (last warning: ") + run.warning + ")";
    return detail;
}

std::uint32_t bigEndian32(const unsigned char* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

}  // namespace

DecodeResult decodePng(ByteSource& source, const Limits& limits, Picture* picture) {
    // The size sits at a fixed place in the first chunk: refuse a bomb from it
    // before libpng allocates anything.
    if (source.headSize() >= 24 && std::memcmp(source.head() + 12, "IHDR", 4) == 0) {
        DecodeResult sized = checkSize("PNG", bigEndian32(source.head() + 16),
                                       bigEndian32(source.head() + 20), limits);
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
    PixelBuffer pixels(run.pixels);

    switch (end) {
    case RunEnd::done:
        picture->pixels = pixels.release();
        picture->width = run.width;
        picture->height = run.height;
        return {};
    case RunEnd::libpngError:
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

}  // namespace host::image
