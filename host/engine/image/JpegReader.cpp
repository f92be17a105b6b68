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
// CMYK and YCCK files are converted, not refused: they are decoded to CMYK
// and turned into RGB in place, taking the stored values as Adobe writes
// them, inverted (255 means no ink): R = C*K/255, G = M*K/255, B = Y*K/255,
// rounded, alpha 255. No colour profile is applied.
//
// Memory: a file is streamed through a fixed input buffer and a memory block
// is used in place. The compressed bytes read are capped from the pixel
// limit (a file that says its size is refused before reading), so a stream
// that never ends costs time up to the cap, never memory. Progressive files
// also need libjpeg's coefficient buffer for the whole picture.
//
// libjpeg reports errors by longjmp. All of that stays in this file, in
// functions whose locals are trivially destructible; the wording of a
// failure is built only after control is back in ordinary C++.
#include "image/CheckedSize.h"
#include "image/Formats.h"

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

struct JpegError {
    jpeg_error_mgr pub;  // first, so libjpeg's pointer to it is one to this
    std::jmp_buf jump;
    bool inHeader;       // reading the markers before the first scan
    bool warning;        // the failure is a libjpeg warning
    int code;            // libjpeg's message code of the failure, -1 for our own
    ReadError refusal;   // our own reason to stop, none for libjpeg's
    char message[JMSG_LENGTH_MAX];
};

struct JpegInput {
    jpeg_source_mgr pub;     // first, as above
    ByteSource* source;
    unsigned char* buffer;   // kInputBytes for a file; null for a memory block
    std::uint64_t delivered;
    std::uint64_t cap;
};

// Everything the libjpeg callbacks touch; it lives across longjmp.
struct JpegRun {
    jpeg_decompress_struct info;
    JpegError error;
    JpegInput input;
    jpeg_progress_mgr progress;
    unsigned char* pixels;  // std::malloc'd; the caller adopts it
    std::size_t pixelBytes;
    bool cmyk;
};
static_assert(std::is_trivially_destructible<JpegRun>::value, "JpegRun lives across longjmp");

JpegError* errorOf(j_common_ptr info) { return reinterpret_cast<JpegError*>(info->err); }

[[noreturn]] void stop(j_common_ptr info, bool warning) {
    JpegError* error = errorOf(info);
    (*info->err->format_message)(info, error->message);
    error->code = info->err->msg_code;
    error->warning = warning;
    std::longjmp(error->jump, 1);
}

[[noreturn]] void stopWith(j_common_ptr info, ReadError refusal, const char* message) {
    JpegError* error = errorOf(info);
    std::snprintf(error->message, sizeof error->message, "%s", message);
    error->code = -1;
    error->warning = false;
    error->refusal = refusal;
    std::longjmp(error->jump, 1);
}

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

void onProgress(j_common_ptr info) {
    if (reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > kMaxScans)
        stopWith(info, ReadError::none, "Progressive JPEG image has more than 500 scans");
}

JpegInput* inputOf(j_decompress_ptr info) { return reinterpret_cast<JpegInput*>(info->src); }

void initSource(j_decompress_ptr) {}
void termSource(j_decompress_ptr) {}

boolean fillInput(j_decompress_ptr info) {
    JpegInput* input = inputOf(info);
    std::size_t got = 0;
    if (input->buffer != nullptr) {
        if (input->delivered > input->cap) {
            char message[64];
            std::snprintf(message, sizeof message, "over %llu compressed bytes",
                          static_cast<unsigned long long>(input->cap));
            stopWith(reinterpret_cast<j_common_ptr>(info), ReadError::tooLarge, message);
        }
        got = input->source->read(input->buffer, kInputBytes);
    }
    if (got == 0) {
        // As libjpeg's own sources do: warn (which stops the read), and end
        // the data with an EOI should the warning ever be let through.
        static const JOCTET kEoi[] = {0xFF, JPEG_EOI};
        WARNMS(info, JWRN_JPEG_EOF);
        input->pub.next_input_byte = kEoi;
        input->pub.bytes_in_buffer = sizeof kEoi;
        return TRUE;
    }
    input->delivered += got;
    input->pub.next_input_byte = input->buffer;
    input->pub.bytes_in_buffer = got;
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

// Every libjpeg call of a read. Returns with run->info to be destroyed by the caller.
RunEnd runDecode(JpegRun* run, const Limits* limits, DecodeResult* sized) {
    jpeg_decompress_struct* info = &run->info;
    if (setjmp(run->error.jump) != 0) return RunEnd::failed;

    jpeg_create_decompress(info);
    info->src = &run->input.pub;
    info->progress = &run->progress;

    run->error.inHeader = true;
    jpeg_read_header(info, TRUE);
    run->error.inHeader = false;

    *sized = checkSize("JPEG", info->image_width, info->image_height, *limits);
    if (sized->error != ReadError::none) return RunEnd::done;
    if (!bufferBytes(info->image_width, info->image_height, 4, &run->pixelBytes)) {
        *sized = failure(ReadError::tooLarge, "JPEG", "picture does not fit the address space");
        return RunEnd::done;
    }

    run->cmyk = info->jpeg_color_space == JCS_CMYK || info->jpeg_color_space == JCS_YCCK;
    info->out_color_space = run->cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    info->dct_method = JDCT_ISLOW;
    run->pixels = static_cast<unsigned char*>(std::malloc(run->pixelBytes));
    if (run->pixels == nullptr) return RunEnd::noMemory;

    jpeg_start_decompress(info);
    const std::size_t stride = std::size_t{info->output_width} * 4;
    JSAMPROW rows[kRowsPerCall];
    while (info->output_scanline < info->output_height) {
        const JDIMENSION first = info->output_scanline;
        const JDIMENSION count = std::min<JDIMENSION>(kRowsPerCall, info->output_height - first);
        for (JDIMENSION i = 0; i < count; ++i)
            rows[i] = run->pixels + std::size_t{info->output_height - 1 - first - i} * stride;
        jpeg_read_scanlines(info, rows, count);
    }
    jpeg_finish_decompress(info);
    return RunEnd::done;
}

bool contains(const char* text, const char* part) { return std::strstr(text, part) != nullptr; }

DecodeResult libraryFailure(const JpegRun& run, const Limits& limits) {
    const JpegError& failed = run.error;
    const char* message = failed.message;
    // The one refusal of its own is the stream running past the cap.
    if (failed.refusal == ReadError::tooLarge) return compressedTooLarge("JPEG", 0, true, run.input.cap);
    if (failed.refusal != ReadError::none) return failure(failed.refusal, "JPEG", message);
    // A frame of no width, or of a height left to a later DNL marker, which libjpeg does not take.
    if (failed.code == JERR_EMPTY_IMAGE && (run.info.image_width == 0 || run.info.image_height == 0))
        return checkSize("JPEG", run.info.image_width, run.info.image_height, limits);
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
    const char* kind = failed.warning ? "warning" : "error";
    return failure(error, "JPEG", std::string("libjpeg-turbo ") + kind + ": " + message);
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
        jpeg_destroy_decompress(&run->info);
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

    std::unique_ptr<JpegRun, RunCloser> run(new JpegRun{});
    std::vector<unsigned char> buffer;
    run->input.source = &source;
    run->input.cap = cap;
    run->input.pub.init_source = initSource;
    run->input.pub.fill_input_buffer = fillInput;
    run->input.pub.skip_input_data = skipInput;
    run->input.pub.resync_to_restart = jpeg_resync_to_restart;
    run->input.pub.term_source = termSource;
    if (const unsigned char* data = source.unreadMemory()) {
        run->input.pub.next_input_byte = data;
        run->input.pub.bytes_in_buffer = static_cast<std::size_t>(size);
    } else {
        buffer.resize(kInputBytes);
        run->input.buffer = buffer.data();
    }
    run->info.err = jpeg_std_error(&run->error.pub);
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
