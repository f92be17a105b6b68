// JPEG through libjpeg-turbo's libjpeg API.
//
// Not TurboJPEG: its header function fails on any libjpeg warning, and a
// warning in the markers before the image data (stray bytes before a marker,
// an APPn segment whose length is wrong) leaves the picture itself intact.
// The libjpeg API reports warnings one by one, so the error manager here lets
// those pass while the header is read and refuses every warning from then on:
// damage in the entropy-coded data, or data that ends early, would otherwise
// be padded with grey.
//
// The header is read and its size checked against the limits before the
// picture buffer is allocated; the picture is then decoded bottom-up straight
// into RGBA with the accurate integer DCT (the same bytes on every build and
// SIMD level, and the same as TurboJPEG's decode with those flags). A
// progressive file with more than 500 scans is refused.
//
// The cost of a read is bounded by the file's size. Before the picture is
// allocated, the first scan is weighed against the bytes that follow the
// header: Huffman coding spends at least one bit on each block of a
// progressive DC scan and two on each block of a sequential scan (a DC code
// and an end-of-block code), so a file too short for that is truncated
// whatever it holds. Arithmetic coding has no such floor (a flat picture
// costs next to nothing), nor has a first scan of one small component beside
// large ones that no scan codes, so every file is also given one of the same
// order: at most 4096 bytes of picture and coefficient arrays (below) a
// byte after the header, beyond a free 16 MiB (a progressive grey file's
// floor of a bit a block is 3072). Then, row by row of every scan,
// the blocks decoded so far are held to 256 a byte of the entropy-coded
// data taken so far (the scans' own bytes: not the tables, comments and APPn
// segments, which cost a decoder nothing), beyond a free 2^20: a scan of
// end-of-block runs costs a few bytes however large the picture, and each
// block visited some 10 ns. Encoders' usual progressions decode at most 24
// blocks a byte of a flat picture (72 arithmetic-coded), so no real file
// comes near it; scripts of hundreds of scans over flat pictures do.
//
// A file of several scans (progressive, or sequential with a scan a
// component) is decoded into libjpeg's coefficient arrays for the whole
// picture before a row comes out: 2 bytes a sample of each component, its
// grid of blocks padded to whole MCUs (grey 2 bytes a pixel, 4:2:0 colour
// 3, 4:4:4 colour 6, CMYK 8). The picture and those arrays together must
// fit in the memory of the largest picture the limit allows (4 bytes a
// pixel of it), or the file is refused before either is allocated; and
// libjpeg's memory manager is held to the arrays and 8 MiB of working
// memory, so it cannot take more than was judged.
//
// A cut arithmetic-coded scan is refused as truncated. libjpeg's arithmetic
// decoder, on reaching a marker, goes on as if zero bytes followed, without
// a warning: that is how an encoder may end a scan, dropping the zero bytes
// that would close it. So the data is handed over a marker at a time, and
// when the decoder asks for bytes at a marker within a scan it is given
// zero bytes, as it would supply itself, and counted; an encoder drops only
// the few zero bytes at the very end, so a scan that needs more than 64 of
// them (a few more ahead of a long flat stretch) lacks real data. The pixels
// are the same as when libjpeg supplies the zeros. A progressive DC
// refinement scan codes one bit a block at a fixed probability and may end
// in a zero byte for every 8 blocks, so a cut there is seldom told.
//
// CMYK and YCCK files are converted, not refused: they are decoded to CMYK
// and turned into RGB in place, taking the stored values as Adobe writes
// them, inverted (255 means no ink): R = C*K/255, G = M*K/255, B = Y*K/255,
// rounded, alpha 255. No colour profile is applied.
//
// Memory: a file is streamed through a fixed input buffer and a memory block
// is used in place. The compressed bytes read are capped from the pixel
// limit (a file that says its size is refused before reading), so a stream
// that never ends costs time up to the cap, never memory. Files of several
// scans also need the coefficient arrays (above).
//
// libjpeg itself is loaded on the first JPEG read (on Windows it is linked
// in): most runs read none, and every library a process maps at start costs
// each run time.
//
// libjpeg reports errors by longjmp. All of that stays in this file, in
// functions whose locals are trivially destructible; the wording of a
// failure is built only after control is back in ordinary C++.
#include "CheckedSize.h"
#include "Formats.h"
#include "LibraryLoader.h"
#include "PageFaulter.h"

#include <cstdio>  // jpeglib.h needs FILE and size_t declared first

#include <jerror.h>
#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <type_traits>
#include <vector>

namespace host::image {

namespace {

constexpr std::size_t kInputBytes = 64 * 1024;
constexpr int kMaxScans = 500;
constexpr int kRowsPerCall = 16;
constexpr std::uint64_t kMemoryPerByte = 4096;
constexpr std::uint64_t kFreeMemory = 16 << 20;
constexpr std::uint64_t kBlocksPerByte = 256;
constexpr std::uint64_t kFreeBlocks = 1 << 20;
constexpr std::uint64_t kMaxSuppliedZeros = 64;
// libjpeg's own memory beside the coefficient arrays: sample rows and
// tables, some 3 MiB at the widest picture.
constexpr std::uint64_t kLibjpegWorkingBytes = 8 << 20;

// Where the count of entropy-coded bytes stands in the stream.
enum class EntropyState { outside, marker, length1, length2, segment, data, dataFF };

// The bytes of the file's entropy-coded data seen so far: every byte after a
// scan header up to the marker that ends the scan, restart markers counted,
// stuffed zeros and fill bytes not. Marker segments (tables, comments, APPn)
// do not count: they cost a decoder next to nothing.
struct EntropyCount {
    EntropyState state;
    unsigned char marker;
    std::uint32_t length;     // of the segment being read
    std::uint64_t left;       // of its body
    std::uint64_t bytes;
};

struct JpegError {
    jpeg_error_mgr pub;  // first, so libjpeg's pointer to it is one to this
    std::jmp_buf jump;
    bool inHeader;       // reading the markers before the first scan
    bool warning;        // the failure is a libjpeg warning
    int code;            // libjpeg's message code of the failure, -1 for our own
    ReadError refusal;   // our own reason to stop, none for libjpeg's
    char message[JMSG_LENGTH_MAX];
    char why[256];       // with our own refusal: the user's clause, if not the usual one
};

struct JpegInput {
    jpeg_source_mgr pub;     // first, as above
    ByteSource* source;
    unsigned char* buffer;   // kInputBytes for a file; null for a memory block
    // The bytes at hand not yet given to libjpeg (in the buffer, or the memory block).
    const unsigned char* held;
    const unsigned char* end;
    std::uint64_t delivered;  // bytes taken from the source
    std::uint64_t cap;
    std::uint64_t fileBytes;  // 0 when unknown
    bool split;               // handing over a marker at a time (arithmetic coding)
    std::uint64_t zeros;      // supplied at the current marker
    EntropyCount entropy;     // over the bytes libjpeg has taken
    const unsigned char* counted;  // where the count stands in the bytes at hand
};

// The scans of a file read so far, and the blocks in them.
struct ScanCount {
    int scan;
    std::uint64_t blocks;   // in the scans before the current one
    std::uint64_t current;  // in the current scan
};

// Everything the libjpeg callbacks touch; it lives across longjmp.
struct JpegRun {
    jpeg_decompress_struct info;
    JpegError error;
    JpegInput input;
    jpeg_progress_mgr progress;
    ScanCount scans;
    unsigned char* pixels;  // std::malloc'd; the caller adopts it
    std::size_t pixelBytes;
    bool cmyk;
};
static_assert(std::is_trivially_destructible<JpegRun>::value, "JpegRun lives across longjmp");

// The libjpeg entry points a read uses.
struct Libjpeg : DecoderLibrary {
    decltype(&jpeg_std_error) stdError;
    decltype(&jpeg_CreateDecompress) createDecompress;
    decltype(&jpeg_read_header) readHeader;
    decltype(&jpeg_start_decompress) startDecompress;
    decltype(&jpeg_read_scanlines) readScanlines;
    decltype(&jpeg_finish_decompress) finishDecompress;
    decltype(&jpeg_destroy_decompress) destroyDecompress;
    decltype(&jpeg_resync_to_restart) resyncToRestart;
};

#if defined(PIXELTAP_JPEG_LIBRARY)
Libjpeg loadLibjpeg() {
    Libjpeg lib{};
    // The library the headers are of.
    LibraryLoader find(PIXELTAP_JPEG_LIBRARY, &lib);
    find(&lib.stdError, "jpeg_std_error");
    find(&lib.createDecompress, "jpeg_CreateDecompress");
    find(&lib.readHeader, "jpeg_read_header");
    find(&lib.startDecompress, "jpeg_start_decompress");
    find(&lib.readScanlines, "jpeg_read_scanlines");
    find(&lib.finishDecompress, "jpeg_finish_decompress");
    find(&lib.destroyDecompress, "jpeg_destroy_decompress");
    find(&lib.resyncToRestart, "jpeg_resync_to_restart");
    return lib;
}
#else
Libjpeg loadLibjpeg() {
    return {{"libjpeg", ""},         &jpeg_std_error,      &jpeg_CreateDecompress,  &jpeg_read_header,
            &jpeg_start_decompress, &jpeg_read_scanlines, &jpeg_finish_decompress, &jpeg_destroy_decompress,
            &jpeg_resync_to_restart};
}
#endif

const Libjpeg& libjpeg() {
    static const Libjpeg lib = loadLibjpeg();
    return lib;
}

JpegError* errorOf(j_common_ptr info) { return reinterpret_cast<JpegError*>(info->err); }

[[noreturn]] void stop(j_common_ptr info, bool warning) {
    JpegError* error = errorOf(info);
    (*info->err->format_message)(info, error->message);
    error->code = info->err->msg_code;
    error->warning = warning;
    std::longjmp(error->jump, 1);
}

// Our own refusal: `why` for the user (empty for the usual clause), `message` for the detail.
[[noreturn]] void stopWith(j_common_ptr info, ReadError refusal, const char* why, const char* message) {
    JpegError* error = errorOf(info);
    std::snprintf(error->why, sizeof error->why, "%s", why);
    std::snprintf(error->message, sizeof error->message, "%s", message);
    error->code = -1;
    error->warning = false;
    error->refusal = refusal;
    std::longjmp(error->jump, 1);
}

unsigned long long ull(std::uint64_t v) { return static_cast<unsigned long long>(v); }

void onErrorExit(j_common_ptr info) { stop(info, false); }

void onMessage(j_common_ptr info, int level) {
    if (level >= 0) return;  // trace output
    // The data running out is never a harmless header warning.
    if (errorOf(info)->inHeader && info->err->msg_code != JWRN_JPEG_EOF) {
        ++info->err->num_warnings;
        return;
    }
    stop(info, true);
}

void onOutputMessage(j_common_ptr) {}

JpegInput* inputOf(j_decompress_ptr info) { return reinterpret_cast<JpegInput*>(info->src); }

// The blocks of the scan whose header was read last.
std::uint64_t scanBlocks(const jpeg_decompress_struct& info) {
    if (info.comps_in_scan == 1) {
        const jpeg_component_info* c = info.cur_comp_info[0];
        return std::uint64_t{c->width_in_blocks} * c->height_in_blocks;
    }
    std::uint64_t perMcu = 0;
    for (int i = 0; i < info.comps_in_scan; ++i)
        perMcu += std::uint64_t(info.cur_comp_info[i]->h_samp_factor) * info.cur_comp_info[i]->v_samp_factor;
    const std::uint64_t mcuWidth = 8 * std::uint64_t(info.max_h_samp_factor);
    const std::uint64_t mcuHeight = 8 * std::uint64_t(info.max_v_samp_factor);
    const std::uint64_t across = (info.image_width + mcuWidth - 1) / mcuWidth;
    const std::uint64_t down = (info.image_height + mcuHeight - 1) / mcuHeight;
    return across * down * perMcu;
}

// Counts the entropy-coded bytes in [from, end), the stream's next bytes.
void countEntropy(EntropyCount* count, const unsigned char* from, const unsigned char* end) {
    while (from < end) {
        const unsigned char byte = *from;
        switch (count->state) {
        case EntropyState::outside:
            if (byte == 0xFF) count->state = EntropyState::marker;
            ++from;
            break;
        case EntropyState::marker:
            ++from;
            if (byte == 0xFF) break;  // fill
            count->marker = byte;
            // SOI, EOI, TEM and RSTn stand alone; a stray 0xFF 0x00 is no marker.
            if (byte == 0x00 || byte == JPEG_EOI || byte == 0xD8 || byte == 0x01 ||
                (byte >= JPEG_RST0 && byte <= JPEG_RST0 + 7))
                count->state = EntropyState::outside;
            else
                count->state = EntropyState::length1;
            break;
        case EntropyState::length1:
            count->length = std::uint32_t{byte} << 8;
            count->state = EntropyState::length2;
            ++from;
            break;
        case EntropyState::length2:
            count->length |= byte;
            count->left = count->length >= 2 ? count->length - 2 : 0;
            count->state = EntropyState::segment;
            ++from;
            break;
        case EntropyState::segment: {
            const std::uint64_t skipped = std::min<std::uint64_t>(count->left, std::uint64_t(end - from));
            from += skipped;
            count->left -= skipped;
            if (count->left == 0) count->state = count->marker == 0xDA ? EntropyState::data : EntropyState::outside;
            break;
        }
        case EntropyState::data: {
            const void* found = std::memchr(from, 0xFF, static_cast<std::size_t>(end - from));
            const unsigned char* stop = found != nullptr ? static_cast<const unsigned char*>(found) : end;
            count->bytes += std::uint64_t(stop - from);
            from = stop;
            if (found != nullptr) {
                count->state = EntropyState::dataFF;
                ++from;
            }
            break;
        }
        case EntropyState::dataFF:
            ++from;
            if (byte == 0xFF) break;  // fill
            if (byte == 0x00) {
                ++count->bytes;  // a data byte 0xFF, its stuffed zero not counted
                count->state = EntropyState::data;
            } else if (byte >= JPEG_RST0 && byte <= JPEG_RST0 + 7) {
                count->bytes += 2;
                count->state = EntropyState::data;
            } else {
                --from;  // the marker that ends the scan
                count->state = EntropyState::marker;
            }
            break;
        }
    }
}

// The entropy-coded bytes libjpeg has taken, up to its place `at`; when
// that is in bytes supplied at a marker, it has taken all it was handed.
std::uint64_t countedTo(JpegInput* input, const unsigned char* at) {
    if (at < input->counted || at > input->held) at = input->held;
    countEntropy(&input->entropy, input->counted, at);
    input->counted = at;
    return input->entropy.bytes;
}

// Called before each row of blocks is decoded, in every scan. The blocks
// decoded so far, the current scan's counted by its rows done, are held to
// kBlocksPerByte a byte of the entropy-coded data taken from the source so
// far, beyond kFreeBlocks (a small flat picture, arithmetic-coded, is a few
// bytes): the bytes up to the decoder's place, so a file and the same bytes
// in memory are judged alike.
void onProgress(j_common_ptr common) {
    auto* info = reinterpret_cast<j_decompress_ptr>(common);
    if (info->input_scan_number > kMaxScans)
        stopWith(common, ReadError::unsupported,
                 "the progressive JPEG file has more than 500 scans, more than this reader takes",
                 "Progressive JPEG image has more than 500 scans");
    // The decompress struct is the run's first member.
    JpegRun* run = reinterpret_cast<JpegRun*>(common);
    ScanCount* scans = &run->scans;
    if (info->input_scan_number != scans->scan) {
        scans->scan = info->input_scan_number;
        scans->blocks += scans->current;
        scans->current = scanBlocks(*info);
    }
    const std::uint64_t rows = std::max<std::uint64_t>(info->total_iMCU_rows, 1);
    const std::uint64_t done = std::min<std::uint64_t>(info->input_iMCU_row, rows);
    const std::uint64_t blocks = scans->blocks + scans->current / rows * done + scans->current % rows * done / rows;
    const std::uint64_t bytes = countedTo(&run->input, info->src->next_input_byte);
    if (blocks > kFreeBlocks + kBlocksPerByte * bytes) {
        char why[256];
        char message[JMSG_LENGTH_MAX];
        std::snprintf(why, sizeof why,
                      "the JPEG file's first %d scans decode %llu blocks, more than its %llu bytes of entropy-coded "
                      "data can call for (%llu a byte at most, beyond %llu)",
                      scans->scan, ull(blocks), ull(bytes), ull(kBlocksPerByte), ull(kFreeBlocks));
        std::snprintf(message, sizeof message, "%llu blocks in %d scans from %llu bytes, over %llu a byte beyond %llu",
                      ull(blocks), scans->scan, ull(bytes), ull(kBlocksPerByte), ull(kFreeBlocks));
        stopWith(common, ReadError::tooLarge, why, message);
    }
}

void initSource(j_decompress_ptr) {}
void termSource(j_decompress_ptr) {}

// Where the next marker starts in [from, end): the first of a run of 0xFF
// bytes that a byte other than 0 follows (or that reaches `end`).
const unsigned char* nextMarker(const unsigned char* from, const unsigned char* end) {
    while (from < end) {
        const void* found = std::memchr(from, 0xFF, static_cast<std::size_t>(end - from));
        if (found == nullptr) return end;
        const unsigned char* p = static_cast<const unsigned char*>(found);
        const unsigned char* q = p;
        while (q < end && *q == 0xFF) ++q;
        if (q == end || *q != 0) return p;
        from = q + 1;
    }
    return end;
}

// Reads more of a file behind the bytes still held; false at its end.
bool readMore(j_decompress_ptr info, JpegInput* input) {
    if (input->buffer == nullptr) return false;
    if (input->delivered > input->cap) {
        char message[64];
        std::snprintf(message, sizeof message, "over %llu compressed bytes", ull(input->cap));
        stopWith(reinterpret_cast<j_common_ptr>(info), ReadError::tooLarge, "", message);
    }
    // libjpeg has taken every byte before the ones still held.
    countedTo(input, input->held);
    const std::size_t kept = static_cast<std::size_t>(input->end - input->held);
    std::memmove(input->buffer, input->held, kept);
    const std::size_t got = input->source->read(input->buffer + kept, kInputBytes - kept);
    input->held = input->buffer;
    input->end = input->buffer + kept + got;
    input->delivered += got;
    input->counted = input->buffer;
    return got != 0;
}

// Whether the held bytes start with a marker other than RSTn, reading on
// through a run of 0xFF bytes at the end of the buffer.
bool heldStartsWithMarker(j_decompress_ptr info, JpegInput* input) {
    for (;;) {
        const unsigned char* p = input->held;
        while (p < input->end && *p == 0xFF) ++p;
        if (p == input->held) return false;
        if (p < input->end) return *p != 0 && (*p < JPEG_RST0 || *p > JPEG_RST0 + 7);
        if (input->end - input->held == static_cast<std::ptrdiff_t>(kInputBytes) || !readMore(info, input))
            return false;
    }
}

// Gives libjpeg the held bytes: all of them, or when splitting up to the
// next marker (past the one they start with).
void handOver(JpegInput* input) {
    const unsigned char* stop = input->end;
    if (input->split) {
        const unsigned char* from = input->held;
        while (from < input->end && *from == 0xFF) ++from;
        if (from != input->held && from < input->end) ++from;
        stop = nextMarker(from, input->end);
        input->zeros = 0;
    }
    input->pub.next_input_byte = input->held;
    input->pub.bytes_in_buffer = static_cast<std::size_t>(stop - input->held);
    input->held = stop;
}

// The zero bytes an encoder may have dropped at the end of the current
// scan: those its last flat stretch would have cost. Adaptive coding of a
// flat stretch spends about one bit on 10,000 blocks, so a byte for each
// 8192 blocks of the scan is more than enough; a progressive DC refinement
// scan spends one bit on every block at a fixed probability, zero bits
// where the picture is flat, so there it may be a byte for each 8 blocks.
// Never unbounded: a marker reader asking within a scan is given zeros too,
// and refuses them only once it sees the marker.
std::uint64_t zerosAllowed(const jpeg_decompress_struct& info) {
    const bool dcRefinement = info.progressive_mode && info.Ss == 0 && info.Ah != 0;
    return kMaxSuppliedZeros + scanBlocks(info) / (dcRefinement ? 8 : 8192);
}

boolean fillInput(j_decompress_ptr info) {
    JpegInput* input = inputOf(info);
    if (input->held == input->end && !readMore(info, input)) {
        // As libjpeg's own sources do: warn (which stops the read), and end
        // the data with an EOI should the warning ever be let through.
        static const JOCTET kEoi[] = {0xFF, JPEG_EOI};
        WARNMS(info, JWRN_JPEG_EOF);
        input->pub.next_input_byte = kEoi;
        input->pub.bytes_in_buffer = sizeof kEoi;
        return TRUE;
    }
    // The arithmetic decoder asking for bytes at a marker within a scan.
    if (input->split && info->input_iMCU_row < info->total_iMCU_rows && heldStartsWithMarker(info, input)) {
        if (++input->zeros > zerosAllowed(*info)) {
            char message[JMSG_LENGTH_MAX];
            std::snprintf(message, sizeof message,
                          "arithmetic-coded data of scan %d ends at byte %llu, at row %u of %u of its blocks",
                          info->input_scan_number, ull(input->delivered - std::uint64_t(input->end - input->held)),
                          info->input_iMCU_row, info->total_iMCU_rows);
            stopWith(reinterpret_cast<j_common_ptr>(info), ReadError::truncated, "", message);
        }
        static const JOCTET kZero[] = {0};
        input->pub.next_input_byte = kZero;
        input->pub.bytes_in_buffer = sizeof kZero;
        return TRUE;
    }
    handOver(input);
    return TRUE;
}

void skipInput(j_decompress_ptr info, long count) {
    jpeg_source_mgr* src = info->src;
    if (count <= 0) return;
    while (static_cast<unsigned long>(count) > src->bytes_in_buffer) {
        count -= static_cast<long>(src->bytes_in_buffer);
        fillInput(info);
    }
    src->next_input_byte += count;
    src->bytes_in_buffer -= static_cast<std::size_t>(count);
}

enum class RunEnd { done, failed, noMemory };

// The bytes from the current position to the end of the file, 0 when unknown.
std::uint64_t unreadBytes(const JpegInput& input) {
    if (input.fileBytes == 0) return 0;
    return input.pub.bytes_in_buffer + std::uint64_t(input.end - input.held) + (input.fileBytes - input.delivered);
}

// The bytes of libjpeg's whole-picture coefficient arrays, which a file of
// several scans is decoded into before any row comes out: each component's
// blocks, its grid padded to whole MCUs, 64 coefficients of 2 bytes a block.
// None for a file of one scan.
std::uint64_t coefficientBytes(const jpeg_decompress_struct& info) {
    if (!info.progressive_mode && info.comps_in_scan == info.num_components) return 0;
    std::uint64_t bytes = 0;
    for (int i = 0; i < info.num_components; ++i) {
        const jpeg_component_info& c = info.comp_info[i];
        const std::uint64_t h = std::uint64_t(c.h_samp_factor);
        const std::uint64_t v = std::uint64_t(c.v_samp_factor);
        const std::uint64_t across = (c.width_in_blocks + h - 1) / h * h;
        const std::uint64_t down = (c.height_in_blocks + v - 1) / v * v;
        bytes += across * down * sizeof(JBLOCK);
    }
    return bytes;
}

// Refuses a first scan that the bytes after the header cannot code (see the
// top of the file).
DecodeResult checkCost(const jpeg_decompress_struct& info, const JpegInput& input) {
    if (input.fileBytes == 0) return {};
    const std::uint64_t unread = unreadBytes(input);
    const std::string claim = "claims a " + std::to_string(info.image_width) + " x " +
                              std::to_string(info.image_height) + " picture from " +
                              std::to_string(input.fileBytes) + " bytes";
    if (!info.arith_code) {
        const std::uint64_t blocks = scanBlocks(info);
        const std::uint64_t bits = blocks * (info.progressive_mode ? 1 : 2);
        if (bits > 8 * unread)
            return {ReadError::truncated,
                    "the JPEG file is truncated: it " + claim + ", and its first scan alone needs at least " +
                        std::to_string((bits + 7) / 8) + " bytes",
                    std::to_string(blocks) + " blocks in the first scan need " + std::to_string((bits + 7) / 8) +
                        " bytes or more, " + std::to_string(unread) + " follow the header"};
    }
    // What the picture and the coefficient arrays cost to fill, whatever the
    // scans code: arithmetic-coded data, and a first scan of one small
    // component beside large ones no scan codes, have no floor of their own.
    const std::uint64_t memory = std::uint64_t{info.image_width} * info.image_height * 4 + coefficientBytes(info);
    if (memory <= kFreeMemory + kMemoryPerByte * unread) return {};
    return {ReadError::tooLarge,
            "the JPEG file " + claim + ", more than its data is taken to hold (" + std::to_string(kMemoryPerByte) +
                " bytes of picture and coefficients a byte, beyond 16 MiB)",
            std::to_string(memory) + " bytes of picture and coefficients from " + std::to_string(unread) +
                " bytes of data, over " + std::to_string(kMemoryPerByte) + " a byte beyond " +
                std::to_string(kFreeMemory)};
}

// A read may use the memory of the largest picture the limit allows (and
// the 16 MiB every read has beside its picture): a file of several scans
// must fit its picture and its coefficient arrays in that, or it is refused
// before either is allocated.
DecodeResult checkMemory(const jpeg_decompress_struct& info, std::uint64_t pictureBytes, std::uint64_t coefficients,
                         const Limits& limits) {
    std::uint64_t budget = 0;
    if (!checkedMul(limits.maxPixels, 4, &budget)) return {};
    if (pictureBytes + coefficients <= budget) return {};
    const std::uint64_t kMiB = 1 << 20;
    return {ReadError::tooLarge,
            "the JPEG picture is " + std::to_string(info.image_width) + " x " + std::to_string(info.image_height) +
                " pixels in several scans, which need " + std::to_string((pictureBytes + kMiB - 1) / kMiB) +
                " MiB for the picture and " + std::to_string((coefficients + kMiB - 1) / kMiB) +
                " MiB for its coefficients, over the " + std::to_string(budget / kMiB) +
                " MiB the pixel limit allows a picture",
            std::to_string(pictureBytes) + " + " + std::to_string(coefficients) + " bytes over " +
                std::to_string(budget)};
}

// Every libjpeg call of a read. Returns with run->info to be destroyed by the caller.
RunEnd runDecode(JpegRun* run, const Limits* limits, DecodeResult* sized) {
    const Libjpeg& lib = libjpeg();
    jpeg_decompress_struct* info = &run->info;
    if (setjmp(run->error.jump) != 0) return RunEnd::failed;

    lib.createDecompress(info, JPEG_LIB_VERSION, sizeof *info);
    info->src = &run->input.pub;
    info->progress = &run->progress;

    run->error.inHeader = true;
    lib.readHeader(info, TRUE);
    run->error.inHeader = false;

    *sized = checkSize("JPEG", info->image_width, info->image_height, *limits);
    if (sized->error != ReadError::none) return RunEnd::done;
    *sized = checkCost(*info, run->input);
    if (sized->error != ReadError::none) return RunEnd::done;
    if (info->arith_code) {
        // From here the data goes a marker at a time (see the top of the file).
        JpegInput* input = &run->input;
        input->held = input->pub.next_input_byte;
        input->pub.bytes_in_buffer = 0;
        input->split = true;
        handOver(input);
    }
    if (!bufferBytes(info->image_width, info->image_height, 4, &run->pixelBytes)) {
        *sized = failure(ReadError::tooLarge, "JPEG", "picture does not fit the address space");
        return RunEnd::done;
    }
    const std::uint64_t coefficients = coefficientBytes(*info);
    *sized = checkMemory(*info, run->pixelBytes, coefficients, *limits);
    if (sized->error != ReadError::none) return RunEnd::done;
    // libjpeg held to what was just judged: its arrays and working memory
    // beyond the picture's share, or it fails ("backing store").
    info->mem->max_memory_to_use =
        static_cast<long>(std::min<std::uint64_t>(coefficients + kLibjpegWorkingBytes, std::numeric_limits<long>::max()));

    run->cmyk = info->jpeg_color_space == JCS_CMYK || info->jpeg_color_space == JCS_YCCK;
    info->out_color_space = run->cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    info->dct_method = JDCT_ISLOW;
    run->pixels = static_cast<unsigned char*>(std::malloc(run->pixelBytes));
    if (run->pixels == nullptr) return RunEnd::noMemory;

    lib.startDecompress(info);
    const std::size_t stride = std::size_t{info->output_width} * 4;
    JSAMPROW rows[kRowsPerCall];
    PageFaulter faulter(run->pixels, run->pixelBytes);
    while (info->output_scanline < info->output_height) {
        const JDIMENSION first = info->output_scanline;
        const JDIMENSION count = std::min<JDIMENSION>(kRowsPerCall, info->output_height - first);
        for (JDIMENSION i = 0; i < count; ++i)
            rows[i] = run->pixels + std::size_t{info->output_height - 1 - first - i} * stride;
        faulter.before(rows[count - 1]);
        lib.readScanlines(info, rows, count);
    }
    lib.finishDecompress(info);
    return RunEnd::done;
}

bool contains(const char* text, const char* part) { return std::strstr(text, part) != nullptr; }

DecodeResult libraryFailure(const JpegRun& run, const Limits& limits) {
    const JpegError& failed = run.error;
    const char* message = failed.message;
    if (failed.refusal != ReadError::none && failed.why[0] != '\0') return {failed.refusal, failed.why, message};
    // The stream running past the cap.
    if (failed.refusal == ReadError::tooLarge) return compressedTooLarge("JPEG", 0, true, run.input.cap);
    if (failed.refusal != ReadError::none) return failure(failed.refusal, "JPEG", message);
    // A frame of no width, or of a height left to a later DNL marker, which libjpeg does not take.
    if (failed.code == JERR_EMPTY_IMAGE && (run.info.image_width == 0 || run.info.image_height == 0))
        return checkSize("JPEG", run.info.image_width, run.info.image_height, limits);
    const char* kind = failed.warning ? "warning" : "error";
    const std::string detail = std::string("libjpeg-turbo ") + kind + ": " + message;
    const jpeg_decompress_struct& info = run.info;
    if (failed.code == JERR_IMAGE_TOO_BIG) {
        DecodeResult overLimit = checkSize("JPEG", info.image_width, info.image_height, limits);
        if (overLimit.error != ReadError::none) return overLimit;
        return {ReadError::tooLarge,
                "the JPEG picture is " + std::to_string(info.image_width) + " x " + std::to_string(info.image_height) +
                    " pixels, over libjpeg's limit of " + std::to_string(JPEG_MAX_DIMENSION) + " a side",
                detail};
    }
    if (failed.code == JERR_NO_BACKING_STORE)
        return {ReadError::tooLarge, "the JPEG picture needs more memory in libjpeg than the reader allows it",
                detail};
    if (failed.code == JERR_BAD_PRECISION)
        return {ReadError::unsupported,
                "the JPEG file has " + std::to_string(info.data_precision) +
                    "-bit samples, a variant this reader does not take (8-bit only)",
                detail};
    if (failed.code == JERR_SOF_UNSUPPORTED) {
        const int sof = info.err->msg_parm.i[0];
        const bool lossless = sof == 0xc3 || sof == 0xc7 || sof == 0xcb || sof == 0xcf;
        char marker[8];
        std::snprintf(marker, sizeof marker, "0x%02x", static_cast<unsigned>(sof));
        return {ReadError::unsupported,
                std::string("the JPEG file is ") + (lossless ? "lossless" : "hierarchical") + " (frame marker " + marker +
                    "), a variant this reader does not take",
                detail};
    }
    // Damage found in zero bytes supplied at a marker: the real data had ended.
    if (failed.warning && run.input.zeros != 0)
        return failure(ReadError::truncated, "JPEG", detail + " (in zero bytes supplied past the end of the scan's data)");
    ReadError error = ReadError::corrupt;
    if (contains(message, "Premature end") || contains(message, "premature end") ||
        contains(message, "contains no image"))
        error = ReadError::truncated;
    else if (contains(message, "Maximum supported image dimension"))
        error = ReadError::tooLarge;
    else if (contains(message, "nsupported") || contains(message, "not supported") ||
             contains(message, "omitted at compile time"))
        error = ReadError::unsupported;
    else if (contains(message, "memory"))
        error = ReadError::outOfMemory;
    return failure(error, "JPEG", detail);
}

void cmykToRgba(unsigned char* pixels, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i, pixels += 4) {
        const unsigned k = pixels[3];
        pixels[0] = static_cast<unsigned char>((pixels[0] * k + 127) / 255);
        pixels[1] = static_cast<unsigned char>((pixels[1] * k + 127) / 255);
        pixels[2] = static_cast<unsigned char>((pixels[2] * k + 127) / 255);
        pixels[3] = 255;
    }
}

struct RunCloser {
    void operator()(JpegRun* run) const {
        libjpeg().destroyDecompress(&run->info);
        std::free(run->pixels);
        delete run;
    }
};

}  // namespace

DecodeResult decodeJpeg(ByteSource& source, const Limits& limits, Picture* picture) {
    // No sane JPEG is larger than the raw RGBA of the largest picture allowed.
    std::uint64_t cap = 0;
    if (!checkedMul(limits.maxPixels, 4, &cap) || !checkedAdd(cap, 1 << 20, &cap))
        cap = std::numeric_limits<std::uint64_t>::max();

    std::uint64_t size = 0;
    const bool sized = source.remaining(&size);
    if (sized && size > cap) return compressedTooLarge("JPEG", size, false, cap);

    const Libjpeg& lib = libjpeg();
    if (!lib.error.empty()) return cannotLoad("JPEG", lib);

    std::unique_ptr<JpegRun, RunCloser> run(new JpegRun{});
    std::vector<unsigned char> buffer;
    run->input.source = &source;
    run->input.cap = cap;
    run->input.pub.init_source = initSource;
    run->input.pub.fill_input_buffer = fillInput;
    run->input.pub.skip_input_data = skipInput;
    run->input.pub.resync_to_restart = lib.resyncToRestart;
    run->input.pub.term_source = termSource;
    run->input.fileBytes = sized ? size : 0;
    if (const unsigned char* data = source.unreadMemory()) {
        run->input.held = data;
        run->input.end = data + size;
        run->input.delivered = size;
    } else {
        buffer.resize(kInputBytes);
        run->input.buffer = buffer.data();
        run->input.held = run->input.end = run->input.buffer;
    }
    run->input.counted = run->input.held;
    run->info.err = lib.stdError(&run->error.pub);
    run->error.pub.error_exit = onErrorExit;
    run->error.pub.emit_message = onMessage;
    run->error.pub.output_message = onOutputMessage;
    run->progress.progress_monitor = onProgress;

    DecodeResult result;
    switch (runDecode(run.get(), &limits, &result)) {
    case RunEnd::failed: return libraryFailure(*run, limits);
    case RunEnd::noMemory:
        return failure(ReadError::outOfMemory, "JPEG", std::to_string(run->pixelBytes) + " bytes for the picture");
    case RunEnd::done: break;
    }
    if (result.error != ReadError::none) return result;
    if (run->cmyk) cmykToRgba(run->pixels, run->pixelBytes / 4);

    picture->pixels = run->pixels;
    run->pixels = nullptr;
    picture->width = run->info.image_width;
    picture->height = run->info.image_height;
    return {};
}

}  // namespace host::image
