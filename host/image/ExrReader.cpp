// OpenEXR through the library's C core (OpenEXRCore), loaded on first use.
//
// Taken: the first part of the file, scanline or tiled (the full-resolution
// level of a mip- or rip-mapped one), uncompressed or RLE, ZIPS, ZIP, PIZ or
// PXR24-compressed (B44, B44A, DWAA and DWAB refused by name: see
// checkCompression); channels R, G, B, A and Y (grey), half or float, read by those
// exact names (a layer's "diffuse.R" is not the picture's R). A colour
// channel the file lacks reads as 0, a missing alpha as 1, as the library's
// own RGBA interface fills them; grey (Y, without RY/BY) goes to all three.
// Refused by name: deep data, luminance/chroma files (RY, BY: the C++
// library rebuilds their chroma with its own filter, which the core does not
// offer and this reader does not imitate), sub-sampled channels, 32-bit
// unsigned integer R, G, B, A or Y, and a part with none of R, G, B, Y.
//
// The picture is the display window: what the data window leaves of it is
// transparent black (0, 0, 0, 0), what lies outside it is not read. Rows
// bottom-up: the display window's last line (largest y) is row 0.
//
// Values are taken as stored, linear: no transfer curve (the node samples
// what the file holds, and the colour space a texture is in is its user's to
// say). EXR colour is associated (premultiplied): where alpha is over 0 each
// colour is divided by it (in double), then clamped to 0..1, scaled by 255
// and rounded to nearest; where it is 0 or less the colour is kept as stored
// (light added without cover). NaN reads as 0 (so a NaN alpha keeps the
// colour as stored).
//
// Cost: the library reads the file through ByteSource with the file's size
// known, so it checks attribute sizes and chunk offsets against it; the
// chunk table may not claim more chunks than the file has room for (16
// bytes a chunk at the least), and a table that does not hold together is
// refused, not rebuilt by scanning. The display and data windows are each
// held to the pixel limit, and past a free 2048 x 2048 to at most 4096
// pixels a byte of the file, before anything large is allocated. Chunks are
// decoded one at a time into a buffer of that chunk's floats. Memory: the
// picture, the chunk's float buffer (20 bytes a pixel of a chunk: a chunk
// holds at most 256 rows, or one tile) and the library's own buffers for
// the chunk (its packed and unpacked bytes and decompression scratch),
// which it allocates through this reader, held to 16 MiB plus four times
// its largest chunk.
#include "CheckedSize.h"
#include "Formats.h"
#include "LibraryLoader.h"

// The core's header has anonymous structs in unions, which C++ takes as an extension.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
#include <openexr.h>
#pragma GCC diagnostic pop

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <vector>

namespace host::image {

namespace {

const char* const kName = "OpenEXR";
constexpr std::uint64_t kPixelsPerByte = 4096;
constexpr std::uint64_t kFreePixels = 2048 * 2048;
constexpr std::uint64_t kLeastChunkBytes = 16;
constexpr std::uint64_t kLibraryFreeBytes = 16u << 20;

struct Core : DecoderLibrary {
    decltype(&exr_start_read) startRead;
    decltype(&exr_finish) finish;
    decltype(&exr_get_count) partCount;
    decltype(&exr_get_storage) storage;
    decltype(&exr_get_data_window) dataWindow;
    decltype(&exr_get_display_window) displayWindow;
    decltype(&exr_get_channels) channels;
    decltype(&exr_get_compression) compression;
    decltype(&exr_get_tile_descriptor) tileDescriptor;
    decltype(&exr_get_chunk_count) chunkCount;
    decltype(&exr_get_scanlines_per_chunk) linesPerChunk;
    decltype(&exr_get_chunk_unpacked_size) chunkUnpackedSize;
    decltype(&exr_read_scanline_chunk_info) scanlineChunk;
    decltype(&exr_read_tile_chunk_info) tileChunk;
    decltype(&exr_decoding_initialize) decodingInitialize;
    decltype(&exr_decoding_choose_default_routines) decodingRoutines;
    decltype(&exr_decoding_update) decodingUpdate;
    decltype(&exr_decoding_run) decodingRun;
    decltype(&exr_decoding_destroy) decodingDestroy;
    decltype(&exr_get_error_code_as_string) codeName;
};

#if defined(PIXELTAP_EXR_LIBRARY)
Core loadCore() {
    Core lib{};
    LibraryLoader find(PIXELTAP_EXR_LIBRARY, &lib);
    find(&lib.startRead, "exr_start_read");
    find(&lib.finish, "exr_finish");
    find(&lib.partCount, "exr_get_count");
    find(&lib.storage, "exr_get_storage");
    find(&lib.dataWindow, "exr_get_data_window");
    find(&lib.displayWindow, "exr_get_display_window");
    find(&lib.channels, "exr_get_channels");
    find(&lib.compression, "exr_get_compression");
    find(&lib.tileDescriptor, "exr_get_tile_descriptor");
    find(&lib.chunkCount, "exr_get_chunk_count");
    find(&lib.linesPerChunk, "exr_get_scanlines_per_chunk");
    find(&lib.chunkUnpackedSize, "exr_get_chunk_unpacked_size");
    find(&lib.scanlineChunk, "exr_read_scanline_chunk_info");
    find(&lib.tileChunk, "exr_read_tile_chunk_info");
    find(&lib.decodingInitialize, "exr_decoding_initialize");
    find(&lib.decodingRoutines, "exr_decoding_choose_default_routines");
    find(&lib.decodingUpdate, "exr_decoding_update");
    find(&lib.decodingRun, "exr_decoding_run");
    find(&lib.decodingDestroy, "exr_decoding_destroy");
    find(&lib.codeName, "exr_get_error_code_as_string");
    return lib;
}
#else
Core loadCore() {
    return {{"OpenEXRCore", ""}, &exr_start_read, &exr_finish, &exr_get_count, &exr_get_storage, &exr_get_data_window,
            &exr_get_display_window, &exr_get_channels, &exr_get_compression, &exr_get_tile_descriptor,
            &exr_get_chunk_count,
            &exr_get_scanlines_per_chunk, &exr_get_chunk_unpacked_size, &exr_read_scanline_chunk_info,
            &exr_read_tile_chunk_info, &exr_decoding_initialize, &exr_decoding_choose_default_routines,
            &exr_decoding_update, &exr_decoding_run, &exr_decoding_destroy, &exr_get_error_code_as_string};
}
#endif

const Core& core() {
    static const Core lib = loadCore();
    return lib;
}

// One read's state, where the library's callbacks (which carry no pointer
// of ours for allocations) find it.
struct Input {
    ByteSource* source = nullptr;
    std::uint64_t size = 0;
    std::uint64_t allocated = 0;    // the library's bytes in use
    std::uint64_t allocationCap = 0;
    bool overCap = false;
    bool outOfMemory = false;
    std::string message;  // the library's first error message
};

thread_local Input* current = nullptr;

// Each block carries its size ahead of it, so the budget can be given back.
constexpr std::size_t kBlockHead = 16;

void* allocate(std::size_t bytes) {
    Input* input = current;
    if (input == nullptr || bytes > std::numeric_limits<std::size_t>::max() - kBlockHead) return nullptr;
    if (bytes > input->allocationCap || input->allocated > input->allocationCap - bytes) {
        input->overCap = true;
        return nullptr;
    }
    auto* block = static_cast<unsigned char*>(::operator new(bytes + kBlockHead, std::nothrow));
    if (block == nullptr) {
        input->outOfMemory = true;
        return nullptr;
    }
    std::memcpy(block, &bytes, sizeof bytes);
    input->allocated += bytes;
    return block + kBlockHead;
}

void release(void* pointer) {
    if (pointer == nullptr) return;
    unsigned char* block = static_cast<unsigned char*>(pointer) - kBlockHead;
    std::size_t bytes = 0;
    std::memcpy(&bytes, block, sizeof bytes);
    if (current != nullptr) current->allocated -= bytes;
    ::operator delete(block);
}

void onError(exr_const_context_t, exr_result_t, const char* message) {
    if (current != nullptr && current->message.empty() && message != nullptr) current->message = message;
}

std::int64_t readBytes(exr_const_context_t, void* user, void* out, std::uint64_t n, std::uint64_t offset,
                       exr_stream_error_func_ptr_t) {
    auto* input = static_cast<Input*>(user);
    if (offset >= input->size) return 0;
    const std::uint64_t want = std::min<std::uint64_t>(n, input->size - offset);
    std::size_t count = 0;
    if (!toSize(want, &count)) return -1;
    return static_cast<std::int64_t>(input->source->readAt(offset, out, count));
}

std::int64_t fileSize(exr_const_context_t, void* user) {
    return static_cast<std::int64_t>(static_cast<Input*>(user)->size);
}

// Ends the context on every way out; the budget's pointer with it.
struct Context {
    const Core& lib;
    exr_context_t handle = nullptr;
    ~Context() {
        if (handle != nullptr) lib.finish(&handle);
        current = nullptr;
    }
};

DecodeResult unsupported(const std::string& what, const std::string& detail) {
    return {ReadError::unsupported, "the OpenEXR file " + what + ", a variant this reader does not take", detail};
}

// The library's verdict on the data, `what` naming the step.
DecodeResult libraryFailure(const Input& input, exr_result_t code, const std::string& what) {
    std::string detail = what + ": " + core().codeName(code);
    if (!input.message.empty()) detail += " (" + input.message.substr(0, 200) + ")";
    if (input.overCap)
        return {ReadError::tooLarge, "the OpenEXR file asks for more memory than its picture can need",
                detail + "; over " + std::to_string(input.allocationCap) + " bytes of the library's"};
    // Worded as any other allocation that fails in a read (ImageReader.cpp).
    if (input.outOfMemory || code == EXR_ERR_OUT_OF_MEMORY) throw std::bad_alloc();
    if (code == EXR_ERR_FEATURE_NOT_IMPLEMENTED) return failure(ReadError::unsupported, kName, detail);
    return failure(ReadError::corrupt, kName, detail);
}

struct Box {
    std::int64_t x0, y0, x1, y1;  // inclusive, as the file gives them
    std::uint64_t width() const { return static_cast<std::uint64_t>(x1 - x0 + 1); }
    std::uint64_t height() const { return static_cast<std::uint64_t>(y1 - y0 + 1); }
};

Box boxOf(const exr_attr_box2i_t& box) { return {box.min.x, box.min.y, box.max.x, box.max.y}; }

// A window held to the limit and, past the free size, to the file's size.
DecodeResult checkWindow(const char* which, const Box& box, const Limits& limits, std::uint64_t fileBytes) {
    if (box.x1 < box.x0 || box.y1 < box.y0)
        return {ReadError::corrupt, std::string("the OpenEXR file's ") + which + " window is empty",
                which + std::string(" window ") + std::to_string(box.x0) + "," + std::to_string(box.y0) + " to " +
                    std::to_string(box.x1) + "," + std::to_string(box.y1)};
    DecodeResult sized = checkSize(kName, box.width(), box.height(), limits);
    if (sized.error != ReadError::none) return sized;
    const std::uint64_t pixels = box.width() * box.height();
    std::uint64_t allowed = 0;
    if (pixels <= kFreePixels || !checkedMul(fileBytes, kPixelsPerByte, &allowed) || pixels <= allowed) return {};
    return {ReadError::tooLarge,
            std::string("the OpenEXR file claims a ") + which + " window of " + std::to_string(box.width()) + " x " +
                std::to_string(box.height()) + " from " + std::to_string(fileBytes) +
                " bytes, more than this reader takes a file to hold (" + std::to_string(kPixelsPerByte) +
                " pixels a byte beyond " + std::to_string(kFreePixels) + ")",
            std::to_string(pixels) + " pixels from " + std::to_string(fileBytes) + " bytes"};
}

// Where each of the picture's channels comes from: an index into the
// part's channel list, or -1.
struct Layout {
    int slot[4] = {-1, -1, -1, -1};  // R, G, B, A
    bool grey = false;               // Y feeds R, G and B
};

const char* pixelTypeName(exr_pixel_type_t type) {
    switch (type) {
    case EXR_PIXEL_UINT: return "32-bit unsigned integers";
    case EXR_PIXEL_HALF: return "half floats";
    case EXR_PIXEL_FLOAT: return "floats";
    default: return "an unknown pixel type";
    }
}

DecodeResult readLayout(const exr_attr_chlist_t& list, Layout* layout) {
    static const char* const kNames[] = {"R", "G", "B", "A"};
    int y = -1;
    for (int i = 0; i < list.num_channels; ++i) {
        const exr_attr_chlist_entry_t& entry = list.entries[i];
        const std::string name(entry.name.str, static_cast<std::size_t>(std::max(entry.name.length, 0)));
        if (name == "RY" || name == "BY")
            return unsupported("holds luminance and chroma (RY, BY)", "channel " + name);
        int which = -1;
        for (int k = 0; k < 4; ++k)
            if (name == kNames[k]) which = k;
        if (which < 0 && name != "Y") continue;
        if (entry.x_sampling != 1 || entry.y_sampling != 1)
            return unsupported("sub-samples its " + name + " channel",
                               "channel " + name + " sampled " + std::to_string(entry.x_sampling) + " x " +
                                   std::to_string(entry.y_sampling));
        if (entry.pixel_type != EXR_PIXEL_HALF && entry.pixel_type != EXR_PIXEL_FLOAT)
            return unsupported(std::string("stores its ") + name + " channel as " + pixelTypeName(entry.pixel_type),
                               "channel " + name + " of type " + std::to_string(entry.pixel_type));
        if (which < 0)
            y = i;
        else
            layout->slot[which] = i;
    }
    const bool colour = layout->slot[0] >= 0 || layout->slot[1] >= 0 || layout->slot[2] >= 0;
    if (!colour && y >= 0) {
        layout->slot[0] = y;
        layout->grey = true;
    }
    if (!colour && y < 0) return unsupported("has no R, G, B or Y channel", "no colour channel");
    return {};
}

// The core (3.1) has no DWA decoder, and its B44 decoder gives wrong values
// for a block cut by the edge of a tile and for float channels beside half
// ones (and fails on some small pictures), so neither is taken.
DecodeResult checkCompression(exr_compression_t compression) {
    switch (compression) {
    case EXR_COMPRESSION_B44: return unsupported("is B44-compressed", "B44 compression");
    case EXR_COMPRESSION_B44A: return unsupported("is B44A-compressed", "B44A compression");
    case EXR_COMPRESSION_DWAA: return unsupported("is DWAA-compressed", "DWAA compression");
    case EXR_COMPRESSION_DWAB: return unsupported("is DWAB-compressed", "DWAB compression");
    default: return {};
    }
}

unsigned char toByte(double v) {
    if (!(v > 0.0)) return 0;  // NaN too
    return static_cast<unsigned char>(std::floor(std::min(v, 1.0) * 255.0 + 0.5));
}

// One chunk's floats into the picture: `area` in the file's coordinates,
// `planes` its R, G, B and A planes, `display` the picture's window.
void putChunk(const float* planes, const Box& area, const Box& display, const Layout& layout, unsigned char* pixels) {
    const std::int64_t x0 = std::max(area.x0, display.x0);
    const std::int64_t x1 = std::min(area.x1, display.x1);
    const std::int64_t y0 = std::max(area.y0, display.y0);
    const std::int64_t y1 = std::min(area.y1, display.y1);
    if (x0 > x1 || y0 > y1) return;
    const std::size_t width = static_cast<std::size_t>(display.width());
    const std::size_t areaWidth = static_cast<std::size_t>(area.width());
    const std::size_t plane = areaWidth * static_cast<std::size_t>(area.height());
    const float* r = planes;
    const float* g = layout.grey ? r : planes + plane;
    const float* b = layout.grey ? r : planes + 2 * plane;
    const float* a = planes + 3 * plane;
    for (std::int64_t y = y0; y <= y1; ++y) {
        const std::size_t in =
            static_cast<std::size_t>(y - area.y0) * areaWidth + static_cast<std::size_t>(x0 - area.x0);
        unsigned char* out =
            pixels + (static_cast<std::size_t>(display.y1 - y) * width + static_cast<std::size_t>(x0 - display.x0)) * 4;
        for (std::size_t i = in; i <= in + static_cast<std::size_t>(x1 - x0); ++i, out += 4) {
            const double alpha = a[i];
            double c[3] = {r[i], g[i], b[i]};
            if (alpha > 0.0)
                for (double& v : c) v /= alpha;
            out[0] = toByte(c[0]);
            out[1] = toByte(c[1]);
            out[2] = toByte(c[2]);
            out[3] = toByte(alpha);
        }
    }
}

// The file's own structure, read here to judge the chunk table before the
// core trusts it (the core rebuilds a table whose offsets lie past the end
// of the file by scanning the file).
class FileBytes {
public:
    FileBytes(ByteSource& source, std::uint64_t size) : source_(source), size_(size) {}
    // The byte at `at`; false past the end.
    bool at(std::uint64_t offset, unsigned char* out) {
        if (offset >= size_) return false;
        if (offset < start_ || offset >= start_ + held_) {
            start_ = offset;
            held_ = source_.readAt(offset, window_, sizeof window_);
            if (held_ == 0) return false;
        }
        *out = window_[offset - start_];
        return true;
    }
    bool le(std::uint64_t offset, int bytes, std::uint64_t* out) {
        *out = 0;
        for (int i = bytes - 1; i >= 0; --i) {
            unsigned char b = 0;
            if (!at(offset + static_cast<std::uint64_t>(i), &b)) return false;
            *out = *out << 8 | b;
        }
        return true;
    }

private:
    ByteSource& source_;
    std::uint64_t size_;
    unsigned char window_[4096];
    std::uint64_t start_ = 0;
    std::size_t held_ = 0;
};

// Past the headers: one, or for a multi-part file each ending in a NUL and
// all of them in another; zero when the data ends first.
std::uint64_t headersEnd(FileBytes& bytes, bool multiPart) {
    std::uint64_t at = 8;
    for (;;) {
        unsigned char c = 0;
        if (!bytes.at(at, &c)) return 0;
        if (c == 0) {
            ++at;
            if (!multiPart) return at;
            if (!bytes.at(at, &c)) return 0;
            if (c == 0) return at + 1;
            continue;
        }
        for (int field = 0; field < 2; ++field) {  // name, type
            do {
                if (!bytes.at(at++, &c)) return 0;
            } while (c != 0);
        }
        std::uint64_t length = 0;
        if (!bytes.le(at, 4, &length)) return 0;
        at += 4 + length;
    }
}

struct ChunkTable {
    std::vector<std::uint64_t> offsets;  // in the table's order
    std::vector<std::uint64_t> sorted;   // in the file's
    bool multiPart = false;
    bool tiled = false;
};

// The first part's chunk table: every offset past the tables and with room
// for a chunk's leader before the end of the file. Offsets past the end with
// none but such offsets after them are a file cut short; any other a
// damaged table.
DecodeResult checkChunkTable(ByteSource& source, std::uint64_t size, std::int32_t chunks, ChunkTable* table) {
    FileBytes bytes(source, size);
    std::uint64_t flags = 0;
    if (!bytes.le(4, 4, &flags)) return failure(ReadError::truncated, kName, "version cut short");
    const bool multiPart = (flags & 0x1000) != 0;
    table->multiPart = multiPart;
    const std::uint64_t tableStart = headersEnd(bytes, multiPart);
    if (tableStart == 0) return failure(ReadError::corrupt, kName, "the headers do not end");
    const std::uint64_t tableEnd = tableStart + static_cast<std::uint64_t>(chunks) * 8;
    const std::uint64_t leader = (multiPart ? 4 : 0) + (table->tiled ? 20 : 8);
    std::vector<std::uint64_t>& offsets = table->offsets;
    offsets.clear();
    std::int32_t pastEnd = -1;  // the first chunk past the end
    for (std::int32_t i = 0; i < chunks; ++i) {
        std::uint64_t offset = 0;
        if (!bytes.le(tableStart + static_cast<std::uint64_t>(i) * 8, 8, &offset))
            return failure(ReadError::truncated, kName, "chunk table cut short at entry " + std::to_string(i));
        if (offset < tableEnd)
            return failure(ReadError::corrupt, kName,
                           "chunk " + std::to_string(i) + " at " + std::to_string(offset) + ", inside the headers");
        const bool past = offset > size || size - offset < leader;
        if (past && pastEnd < 0) pastEnd = i;
        if (!past && pastEnd >= 0)
            return failure(ReadError::corrupt, kName,
                           "chunk " + std::to_string(pastEnd) + " past the end at " + std::to_string(size) +
                               ", chunk " + std::to_string(i) + " within it");
        offsets.push_back(offset);
    }
    if (pastEnd >= 0)
        return failure(ReadError::truncated, kName,
                       "chunk " + std::to_string(pastEnd) + " at " + std::to_string(offsets[std::size_t(pastEnd)]) +
                           ", past the end at " + std::to_string(size));
    table->sorted = offsets;
    std::sort(table->sorted.begin(), table->sorted.end());
    if (std::adjacent_find(table->sorted.begin(), table->sorted.end()) != table->sorted.end())
        return failure(ReadError::corrupt, kName, "two chunks at one offset");
    return {};
}

// A chunk may not run into the one after it in the file.
bool overlapsNext(const ChunkTable& table, std::size_t index, const exr_chunk_info_t& info) {
    if (index >= table.offsets.size()) return false;
    const auto next = std::upper_bound(table.sorted.begin(), table.sorted.end(), table.offsets[index]);
    return next != table.sorted.end() && (info.data_offset > *next || info.packed_size > *next - info.data_offset);
}

// A chunk the core will not take: cut short if its leader's size runs past
// the end of the file.
DecodeResult chunkFailure(const Input& input, exr_result_t code, const ChunkTable& table, std::size_t index,
                          const std::string& what) {
    if (index >= table.offsets.size()) return libraryFailure(input, code, what);
    FileBytes bytes(*input.source, input.size);
    const std::uint64_t sizeAt = table.offsets[index] + (table.multiPart ? 4 : 0) + (table.tiled ? 16 : 4);
    std::uint64_t packed = 0;
    if (bytes.le(sizeAt, 4, &packed) && (sizeAt + 4 > input.size || packed > input.size - (sizeAt + 4)))
        return failure(ReadError::truncated, kName,
                       what + ": " + std::to_string(packed) + " bytes from " + std::to_string(sizeAt + 4) +
                           ", past the end at " + std::to_string(input.size));
    return libraryFailure(input, code, what);
}

struct Decoder {
    const Core& lib;
    exr_context_t context;
    Input& input;
    const Layout& layout;
    const Box& display;
    const ChunkTable& table;
    unsigned char* pixels;
    std::vector<float> floats;
    exr_decode_pipeline_t pipeline{};
    bool started = false;

    ~Decoder() {
        if (started) lib.decodingDestroy(context, &pipeline);
    }

    DecodeResult chunk(const exr_chunk_info_t& info, const Box& area, std::size_t index, const std::string& what) {
        if (overlapsNext(table, index, info))
            return failure(ReadError::corrupt, kName,
                           what + ": " + std::to_string(info.packed_size) + " bytes from " +
                               std::to_string(info.data_offset) + " run into the next chunk");
        exr_result_t code = started ? lib.decodingUpdate(context, 0, &info, &pipeline)
                                    : lib.decodingInitialize(context, 0, &info, &pipeline);
        if (code != EXR_ERR_SUCCESS) return chunkFailure(input, code, table, index, what);
        started = true;
        // A plane a channel, since the core's routines for interleaved
        // halves assume an order of their own; the channels not wanted go to
        // a fifth plane, each over the one before, since the core (3.1)
        // fails on a channel left without a place.
        const std::size_t count = static_cast<std::size_t>(area.width() * area.height());
        floats.assign(count * 5, 0.0f);
        std::fill(floats.begin() + static_cast<std::ptrdiff_t>(count * 3),
                  floats.begin() + static_cast<std::ptrdiff_t>(count * 4), 1.0f);
        for (int i = 0; i < pipeline.channel_count; ++i) {
            std::size_t plane = 4;
            for (int k = 0; k < 4; ++k)
                if (layout.slot[k] == i) plane = static_cast<std::size_t>(k);
            exr_coding_channel_info_t& channel = pipeline.channels[i];
            channel.decode_to_ptr = reinterpret_cast<std::uint8_t*>(floats.data() + count * plane);
            // Those as stored (4 bytes at most), the picture's as floats.
            const bool wanted = plane < 4;
            const std::int16_t bytes = wanted ? std::int16_t{sizeof(float)} : channel.bytes_per_element;
            channel.user_pixel_stride = bytes;
            channel.user_line_stride = static_cast<std::int32_t>(area.width()) * bytes;
            channel.user_data_type = wanted ? std::uint16_t{EXR_PIXEL_FLOAT} : channel.data_type;
            channel.user_bytes_per_element = bytes;
        }
        code = lib.decodingRoutines(context, 0, &pipeline);
        if (code == EXR_ERR_SUCCESS) code = lib.decodingRun(context, 0, &pipeline);
        if (code != EXR_ERR_SUCCESS) return chunkFailure(input, code, table, index, what);
        putChunk(floats.data(), area, display, layout, pixels);
        return {};
    }
};

DecodeResult readScanlines(Decoder& decoder, const Box& data) {
    std::int32_t lines = 0;
    exr_result_t code = decoder.lib.linesPerChunk(decoder.context, 0, &lines);
    if (code != EXR_ERR_SUCCESS || lines <= 0) return libraryFailure(decoder.input, code, "lines per chunk");
    std::size_t index = 0;
    for (std::int64_t y = data.y0; y <= data.y1; y += lines, ++index) {
        const std::string what = "chunk at line " + std::to_string(y);
        exr_chunk_info_t info;
        code = decoder.lib.scanlineChunk(decoder.context, 0, static_cast<int>(y), &info);
        if (code != EXR_ERR_SUCCESS) return chunkFailure(decoder.input, code, decoder.table, index, what);
        const Box area{data.x0, info.start_y, data.x1, std::int64_t{info.start_y} + info.height - 1};
        if (info.height <= 0 || info.width != static_cast<std::int32_t>(data.width()))
            return failure(ReadError::corrupt, kName, what + " of an odd size");
        DecodeResult result = decoder.chunk(info, area, index, what);
        if (result.error != ReadError::none) return result;
    }
    return {};
}

DecodeResult readTiles(Decoder& decoder, const Box& data) {
    std::uint32_t tileWidth = 0;
    std::uint32_t tileHeight = 0;
    exr_tile_level_mode_t levels = EXR_TILE_ONE_LEVEL;
    exr_tile_round_mode_t round = EXR_TILE_ROUND_DOWN;
    exr_result_t code = decoder.lib.tileDescriptor(decoder.context, 0, &tileWidth, &tileHeight, &levels, &round);
    if (code != EXR_ERR_SUCCESS || tileWidth == 0 || tileHeight == 0)
        return libraryFailure(decoder.input, code, "tile description");
    const std::uint64_t across = (data.width() + tileWidth - 1) / tileWidth;
    const std::uint64_t down = (data.height() + tileHeight - 1) / tileHeight;
    for (std::uint64_t ty = 0; ty < down; ++ty) {
        for (std::uint64_t tx = 0; tx < across; ++tx) {
            const std::string what = "tile " + std::to_string(tx) + ", " + std::to_string(ty);
            const std::size_t index = static_cast<std::size_t>(ty * across + tx);
            exr_chunk_info_t info;
            code = decoder.lib.tileChunk(decoder.context, 0, static_cast<int>(tx), static_cast<int>(ty), 0, 0, &info);
            if (code != EXR_ERR_SUCCESS) return chunkFailure(decoder.input, code, decoder.table, index, what);
            const std::int64_t x0 = data.x0 + static_cast<std::int64_t>(tx * tileWidth);
            const std::int64_t y0 = data.y0 + static_cast<std::int64_t>(ty * tileHeight);
            const Box area{x0, y0, x0 + info.width - 1, y0 + info.height - 1};
            if (info.width <= 0 || info.height <= 0 || area.x1 > data.x1 || area.y1 > data.y1)
                return failure(ReadError::corrupt, kName, what + " of an odd size");
            DecodeResult result = decoder.chunk(info, area, index, what);
            if (result.error != ReadError::none) return result;
        }
    }
    return {};
}

DecodeResult decodeWith(Input& input, ByteSource& source, const Limits& limits, Picture* picture) {
    std::uint64_t size = 0;
    if (!source.remaining(&size)) return failure(ReadError::cannotOpen, kName, "the file's size is unknown");
    if (size > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return compressedTooLarge(kName, size, false,
                                  static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()));
    const Core& lib = core();
    if (!lib.error.empty()) return cannotLoad(kName, lib);

    input.source = &source;
    input.size = size;
    // The header's attributes are in the file: what the library holds of them
    // follows its size.
    if (!checkedMul(size, 2, &input.allocationCap) ||
        !checkedAdd(input.allocationCap, kLibraryFreeBytes, &input.allocationCap))
        input.allocationCap = std::numeric_limits<std::uint64_t>::max();
    current = &input;
    Context context{lib};
    // As the core's default initialiser has it.
    exr_context_initializer_t init{};
    init.size = sizeof init;
    init.zip_level = -2;
    init.dwa_quality = -1.0f;
    init.error_handler_fn = onError;
    init.alloc_fn = allocate;
    init.free_fn = release;
    init.user_data = &input;
    init.read_fn = readBytes;
    init.size_fn = fileSize;
    init.max_image_width = static_cast<int>(std::min<std::uint64_t>(limits.maxSide, std::numeric_limits<int>::max()));
    init.max_image_height = init.max_image_width;
    init.flags = EXR_CONTEXT_FLAG_SILENT_HEADER_PARSE | EXR_CONTEXT_FLAG_DISABLE_CHUNK_RECONSTRUCTION;
    exr_result_t code = lib.startRead(&context.handle, kName, &init);
    if (code != EXR_ERR_SUCCESS) {
        // The core reads ahead in blocks, so its asking past the end says
        // nothing; the headers' own walk does.
        FileBytes bytes(source, size);
        std::uint64_t flags = 0;
        if (code != EXR_ERR_OUT_OF_MEMORY && !input.overCap && !input.outOfMemory &&
            (!bytes.le(4, 4, &flags) || headersEnd(bytes, (flags & 0x1000) != 0) == 0))
            return failure(ReadError::truncated, kName,
                           "the data ends inside the header; " + libraryFailure(input, code, "header").detail);
        return libraryFailure(input, code, "header");
    }

    exr_storage_t storage = EXR_STORAGE_SCANLINE;
    code = lib.storage(context.handle, 0, &storage);
    if (code != EXR_ERR_SUCCESS) return libraryFailure(input, code, "first part");
    if (storage == EXR_STORAGE_DEEP_SCANLINE || storage == EXR_STORAGE_DEEP_TILED)
        return unsupported("holds deep data", "deep first part");
    if (storage != EXR_STORAGE_SCANLINE && storage != EXR_STORAGE_TILED)
        return failure(ReadError::corrupt, kName, "storage " + std::to_string(storage));

    exr_attr_box2i_t displayBox{};
    exr_attr_box2i_t dataBox{};
    code = lib.displayWindow(context.handle, 0, &displayBox);
    if (code == EXR_ERR_SUCCESS) code = lib.dataWindow(context.handle, 0, &dataBox);
    if (code != EXR_ERR_SUCCESS) return libraryFailure(input, code, "windows");
    const Box display = boxOf(displayBox);
    const Box data = boxOf(dataBox);
    DecodeResult result = checkWindow("display", display, limits, size);
    if (result.error != ReadError::none) return result;
    result = checkWindow("data", data, limits, size);
    if (result.error != ReadError::none) return result;

    exr_compression_t compression = EXR_COMPRESSION_NONE;
    code = lib.compression(context.handle, 0, &compression);
    if (code != EXR_ERR_SUCCESS) return libraryFailure(input, code, "compression");
    result = checkCompression(compression);
    if (result.error != ReadError::none) return result;

    const exr_attr_chlist_t* channels = nullptr;
    code = lib.channels(context.handle, 0, &channels);
    if (code != EXR_ERR_SUCCESS || channels == nullptr) return libraryFailure(input, code, "channels");
    Layout layout;
    result = readLayout(*channels, &layout);
    if (result.error != ReadError::none) return result;

    std::int32_t chunks = 0;
    std::uint64_t unpacked = 0;
    code = lib.chunkCount(context.handle, 0, &chunks);
    if (code == EXR_ERR_SUCCESS) code = lib.chunkUnpackedSize(context.handle, 0, &unpacked);
    if (code != EXR_ERR_SUCCESS || chunks <= 0) return libraryFailure(input, code, "chunk count");
    if (static_cast<std::uint64_t>(chunks) > size / kLeastChunkBytes)
        return failure(ReadError::truncated, kName,
                       std::to_string(chunks) + " chunks claimed by " + std::to_string(size) + " bytes");
    ChunkTable table;
    table.tiled = storage == EXR_STORAGE_TILED;
    result = checkChunkTable(source, size, chunks, &table);
    if (result.error != ReadError::none) return result;
    // From here the library holds the chunk table and one chunk's buffers.
    std::uint64_t cap = 0;
    if (checkedMul(unpacked, 4, &cap) && checkedAdd(cap, kLibraryFreeBytes, &cap) &&
        checkedAdd(cap, static_cast<std::uint64_t>(chunks) * 8, &cap))
        input.allocationCap = std::max(input.allocationCap, cap);
    else
        input.allocationCap = std::numeric_limits<std::uint64_t>::max();

    std::size_t bytes = 0;
    if (!bufferBytes(static_cast<std::uint32_t>(display.width()), static_cast<std::uint32_t>(display.height()), 4,
                     &bytes))
        return failure(ReadError::tooLarge, kName, "picture over the address space");
    PixelBuffer pixels(static_cast<unsigned char*>(std::calloc(bytes, 1)));
    if (!pixels) return failure(ReadError::outOfMemory, kName, std::to_string(bytes) + " bytes for the picture");

    Decoder decoder{lib, context.handle, input, layout, display, table, pixels.get(), {}};
    result = storage == EXR_STORAGE_TILED ? readTiles(decoder, data) : readScanlines(decoder, data);
    if (result.error != ReadError::none) return result;

    picture->pixels = pixels.release();
    picture->width = static_cast<std::uint32_t>(display.width());
    picture->height = static_cast<std::uint32_t>(display.height());
    return {};
}

}  // namespace

DecodeResult decodeExr(ByteSource& source, const Limits& limits, Picture* picture) {
    Input input;
    DecodeResult result = decodeWith(input, source, limits, picture);
    // The core may go on past an allocation that failed, or word it as
    // something else: the read fails as out of memory all the same.
    if (input.outOfMemory) {
        std::free(picture->pixels);
        *picture = Picture{};
        throw std::bad_alloc();
    }
    return result;
}

}  // namespace host::image
