// WebP through libwebp (and, for animations, libwebpdemux's demuxer).
//
// Kinds: lossy (VP8), lossless (VP8L), either with alpha (VP8X with an ALPH
// chunk, or VP8L's own), and the first frame of an animation. The pixels are
// libwebp's own RGBA decode (its YUV to RGB conversion and alpha for lossy
// files, straight alpha), written bottom-up straight into the picture: the
// decoder's `flip` option turns its output buffer over in place, so no second
// copy is made. ICC, EXIF and XMP chunks are ignored.
//
// An animation gives its first frame as libwebp's animation decoder shows it
// at time 0: the frame on a transparent canvas (0, 0, 0, 0) at its offset,
// the background colour of the ANIM chunk unused, as the animation decoder
// does. The frame is decoded here straight into the canvas, which is what that
// decoder does for its first frame (a key frame, never blended), without its
// two canvases of its own.
//
// Cost: the whole file is held in memory (a memory block is used in place),
// capped from the pixel limit. The canvas size is taken from the header and
// checked against the limits before the picture is allocated, and weighed
// against the file's size: at most 4096 pixels a byte of the file, beyond a
// free 2048 x 2048. A lossy file spends a bit or so on each 16 x 16 block
// (libwebp's encoder, 560 pixels a byte on a flat picture), so it is never
// refused by that; a lossless one can code a flat picture in next to nothing
// (a flat 4096 x 4096 in 706 bytes), and such a file past the free size is
// refused as too large. Memory: the file, the picture and, for a lossless
// picture (or a lossless-coded alpha plane), libwebp's own copy of it, as
// many bytes again (one byte a pixel for alpha). A lossy picture is decoded
// with libwebp's second thread, which filters and converts one row of
// macroblocks while the next is decoded, holding a few such rows more.
//
// libwebp is loaded on the first WebP read, libwebpdemux on the first
// animation (on Windows both are linked in).
#include "CheckedSize.h"
#include "Formats.h"
#include "LibraryLoader.h"

#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace host::image {

namespace {

constexpr std::uint64_t kPixelsPerByte = 4096;
constexpr std::uint64_t kFreePixels = 2048 * 2048;
constexpr std::size_t kReadBlock = 64 * 1024;

struct Libwebp : DecoderLibrary {
    decltype(&WebPGetFeaturesInternal) getFeatures;
    decltype(&WebPInitDecoderConfigInternal) initConfig;
    decltype(&WebPDecode) decode;
    decltype(&WebPFreeDecBuffer) freeBuffer;
};

struct Libwebpdemux : DecoderLibrary {
    decltype(&WebPDemuxInternal) demux;
    decltype(&WebPDemuxGetFrame) getFrame;
    decltype(&WebPDemuxReleaseIterator) releaseIterator;
    decltype(&WebPDemuxDelete) destroy;
};

#if defined(PIXELTAP_WEBP_LIBRARY)
Libwebp loadLibwebp() {
    Libwebp lib{};
    LibraryLoader find(PIXELTAP_WEBP_LIBRARY, &lib);
    find(&lib.getFeatures, "WebPGetFeaturesInternal");
    find(&lib.initConfig, "WebPInitDecoderConfigInternal");
    find(&lib.decode, "WebPDecode");
    find(&lib.freeBuffer, "WebPFreeDecBuffer");
    return lib;
}

Libwebpdemux loadLibwebpdemux() {
    Libwebpdemux lib{};
    LibraryLoader find(PIXELTAP_WEBPDEMUX_LIBRARY, &lib);
    find(&lib.demux, "WebPDemuxInternal");
    find(&lib.getFrame, "WebPDemuxGetFrame");
    find(&lib.releaseIterator, "WebPDemuxReleaseIterator");
    find(&lib.destroy, "WebPDemuxDelete");
    return lib;
}
#else
Libwebp loadLibwebp() {
    return {{"libwebp", ""}, &WebPGetFeaturesInternal, &WebPInitDecoderConfigInternal, &WebPDecode, &WebPFreeDecBuffer};
}

Libwebpdemux loadLibwebpdemux() {
    return {{"libwebpdemux", ""}, &WebPDemuxInternal, &WebPDemuxGetFrame, &WebPDemuxReleaseIterator, &WebPDemuxDelete};
}
#endif

const Libwebp& libwebp() {
    static const Libwebp lib = loadLibwebp();
    return lib;
}

const Libwebpdemux& libwebpdemux() {
    static const Libwebpdemux lib = loadLibwebpdemux();
    return lib;
}

const char* statusName(VP8StatusCode status) {
    switch (status) {
    case VP8_STATUS_OK: return "OK";
    case VP8_STATUS_OUT_OF_MEMORY: return "OUT_OF_MEMORY";
    case VP8_STATUS_INVALID_PARAM: return "INVALID_PARAM";
    case VP8_STATUS_BITSTREAM_ERROR: return "BITSTREAM_ERROR";
    case VP8_STATUS_UNSUPPORTED_FEATURE: return "UNSUPPORTED_FEATURE";
    case VP8_STATUS_SUSPENDED: return "SUSPENDED";
    case VP8_STATUS_USER_ABORT: return "USER_ABORT";
    case VP8_STATUS_NOT_ENOUGH_DATA: return "NOT_ENOUGH_DATA";
    }
    return "unknown status";
}

// libwebp's verdict on the data, `what` saying which step gave it.
DecodeResult statusFailure(VP8StatusCode status, const char* what) {
    const std::string detail = std::string("libwebp ") + what + ": " + statusName(status);
    switch (status) {
    case VP8_STATUS_NOT_ENOUGH_DATA:
    case VP8_STATUS_SUSPENDED: return failure(ReadError::truncated, "WebP", detail);
    case VP8_STATUS_OUT_OF_MEMORY: return failure(ReadError::outOfMemory, "WebP", detail);
    case VP8_STATUS_UNSUPPORTED_FEATURE: return failure(ReadError::unsupported, "WebP", detail);
    default: return failure(ReadError::corrupt, "WebP", detail);
    }
}

// The file's bytes, whole: a memory block in place, a file read into `held`.
DecodeResult takeBytes(ByteSource& source, const Limits& limits, std::vector<unsigned char>* held,
                       const unsigned char** data, std::size_t* size) {
    // No sane WebP is larger than the raw RGBA of the largest picture allowed.
    std::uint64_t cap = 0;
    if (!checkedMul(limits.maxPixels, 4, &cap) || !checkedAdd(cap, 1 << 20, &cap))
        cap = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t known = 0;
    const bool sized = source.remaining(&known);
    if (sized && known > cap) return compressedTooLarge("WebP", known, false, cap);
    if (const unsigned char* memory = source.unreadMemory()) {
        *data = memory;
        *size = static_cast<std::size_t>(known);
        return {};
    }
    std::size_t want = kReadBlock;
    if (sized && !toSize(known + 1, &want)) return compressedTooLarge("WebP", known, false, cap);
    for (;;) {
        const std::size_t have = held->size();
        held->resize(have + want);
        const std::size_t got = source.read(held->data() + have, want);
        held->resize(have + got);
        if (got < want) break;
        if (held->size() > cap) return compressedTooLarge("WebP", 0, true, cap);
        want = kReadBlock;
    }
    *data = held->data();
    *size = held->size();
    return {};
}

// The canvas against the file's size (see the top of the file).
DecodeResult checkCost(std::uint64_t width, std::uint64_t height, std::uint64_t bytes) {
    const std::uint64_t pixels = width * height;
    std::uint64_t allowed = 0;
    if (pixels <= kFreePixels || !checkedMul(bytes, kPixelsPerByte, &allowed) || pixels <= allowed) return {};
    return {ReadError::tooLarge,
            "the WebP file claims a " + std::to_string(width) + " x " + std::to_string(height) + " picture from " +
                std::to_string(bytes) + " bytes, more than this reader takes a file to hold (" +
                std::to_string(kPixelsPerByte) + " pixels a byte beyond " + std::to_string(kFreePixels) + ")",
            std::to_string(pixels) + " pixels from " + std::to_string(bytes) + " bytes, over " +
                std::to_string(kPixelsPerByte) + " a byte"};
}

// Decodes one bitstream (a still file, or an animation's frame) into the
// picture's rows bottom-up, its top-left pixel at (left, top) of the canvas.
VP8StatusCode decodeInto(const unsigned char* data, std::size_t size, unsigned char* pixels, std::uint32_t canvasWidth,
                         std::uint32_t canvasHeight, std::uint32_t left, std::uint32_t top, std::uint32_t height) {
    const Libwebp& lib = libwebp();
    WebPDecoderConfig config;
    if (!lib.initConfig(&config, WEBP_DECODER_ABI_VERSION)) return VP8_STATUS_INVALID_PARAM;
    const std::size_t stride = std::size_t{canvasWidth} * 4;
    // The bitstream's bottom row is the lowest buffer row it covers; flipping
    // makes libwebp start from its top one.
    config.output.colorspace = MODE_RGBA;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = pixels + std::size_t{canvasHeight - top - height} * stride + std::size_t{left} * 4;
    config.output.u.RGBA.stride = static_cast<int>(stride);
    config.output.u.RGBA.size = std::size_t{height} * stride;
    config.options.flip = 1;
    // A lossy picture's filtering and colour conversion run on a second thread
    // beside the decoding; the bytes are the same.
    config.options.use_threads = 1;
    const VP8StatusCode status = lib.decode(data, size, &config);
    lib.freeBuffer(&config.output);
    return status;
}

struct DemuxCloser {
    void operator()(WebPDemuxer* demux) const { libwebpdemux().destroy(demux); }
};

// The first frame of an animation onto the transparent canvas.
DecodeResult decodeFirstFrame(const unsigned char* data, std::size_t size, unsigned char* pixels,
                              std::uint32_t width, std::uint32_t height) {
    const Libwebpdemux& lib = libwebpdemux();
    if (!lib.error.empty()) return cannotLoad("WebP", lib);
    const WebPData whole = {data, size};
    WebPDemuxState state = WEBP_DEMUX_PARSE_ERROR;
    std::unique_ptr<WebPDemuxer, DemuxCloser> demux(lib.demux(&whole, 1, &state, WEBP_DEMUX_ABI_VERSION));
    // Taken in part, the data ends before the container does.
    if (state == WEBP_DEMUX_PARSING_HEADER || state == WEBP_DEMUX_PARSED_HEADER)
        return failure(ReadError::truncated, "WebP", "libwebpdemux: the container ends past the data");
    if (!demux)
        return failure(ReadError::corrupt, "WebP", "libwebpdemux: the container does not parse");
    WebPIterator frame;
    if (!lib.getFrame(demux.get(), 1, &frame))
        return failure(ReadError::corrupt, "WebP", "libwebpdemux: the animation has no first frame");
    const WebPData bits = frame.fragment;
    const std::uint32_t left = static_cast<std::uint32_t>(frame.x_offset);
    const std::uint32_t top = static_cast<std::uint32_t>(frame.y_offset);
    const std::uint32_t frameHeight = static_cast<std::uint32_t>(frame.height);
    lib.releaseIterator(&frame);
    // The demuxer keeps each frame inside the canvas.
    std::memset(pixels, 0, std::size_t{width} * height * 4);
    const VP8StatusCode status = decodeInto(bits.bytes, bits.size, pixels, width, height, left, top, frameHeight);
    if (status != VP8_STATUS_OK) return statusFailure(status, "first frame");
    return {};
}

}  // namespace

DecodeResult decodeWebp(ByteSource& source, const Limits& limits, Picture* picture) {
    std::vector<unsigned char> held;
    const unsigned char* data = nullptr;
    std::size_t size = 0;
    DecodeResult result = takeBytes(source, limits, &held, &data, &size);
    if (result.error != ReadError::none) return result;

    const Libwebp& lib = libwebp();
    if (!lib.error.empty()) return cannotLoad("WebP", lib);
    WebPBitstreamFeatures features;
    const VP8StatusCode status = lib.getFeatures(data, size, &features, WEBP_DECODER_ABI_VERSION);
    if (status != VP8_STATUS_OK) return statusFailure(status, "header");
    const std::uint32_t width = static_cast<std::uint32_t>(features.width);
    const std::uint32_t height = static_cast<std::uint32_t>(features.height);
    result = checkSize("WebP", width, height, limits);
    if (result.error != ReadError::none) return result;
    result = checkCost(width, height, size);
    if (result.error != ReadError::none) return result;

    std::size_t bytes = 0;
    if (!bufferBytes(width, height, 4, &bytes))
        return failure(ReadError::tooLarge, "WebP", "picture does not fit the address space");
    PixelBuffer pixels(static_cast<unsigned char*>(std::malloc(bytes)));
    if (!pixels) return failure(ReadError::outOfMemory, "WebP", std::to_string(bytes) + " bytes for the picture");
    if (features.has_animation) {
        result = decodeFirstFrame(data, size, pixels.get(), width, height);
        if (result.error != ReadError::none) return result;
    } else {
        const VP8StatusCode decoded = decodeInto(data, size, pixels.get(), width, height, 0, 0, height);
        if (decoded != VP8_STATUS_OK) return statusFailure(decoded, "decode");
    }
    picture->pixels = pixels.release();
    picture->width = width;
    picture->height = height;
    return {};
}

}  // namespace host::image
