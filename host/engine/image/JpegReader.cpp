// JPEG through TurboJPEG (libjpeg-turbo's own API).
//
// The header is read first and its size checked against the limits before
// the picture buffer is allocated; the picture is then decoded bottom-up
// straight into RGBA with the accurate integer DCT (the same bytes on every
// build and SIMD level). Any libjpeg warning fails the read, so a truncated
// or damaged file is refused instead of being padded with grey, and a
// progressive file with an absurd number of scans is refused too.
//
// CMYK and YCCK files are converted, not refused: they are decoded to CMYK
// and turned into RGB in place, taking the stored values as Adobe writes
// them, inverted (255 means no ink): R = C*K/255, G = M*K/255, B = Y*K/255,
// rounded, alpha 255. No colour profile is applied.
//
// Memory: TurboJPEG decodes from one buffer holding the whole compressed
// file, so a file is read into memory in full (a memory block is used in
// place); that buffer is capped by the pixel limit. Progressive files also
// need libjpeg's coefficient buffer for the whole picture while decoding.
#include "image/CheckedSize.h"
#include "image/Formats.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace host::image {

namespace {

constexpr int kFlags = TJFLAG_BOTTOMUP | TJFLAG_ACCURATEDCT | TJFLAG_STOPONWARNING | TJFLAG_LIMITSCANS;

struct TjCloser {
    void operator()(void* handle) const { tjDestroy(handle); }
};
using TjHandle = std::unique_ptr<void, TjCloser>;

bool contains(const char* text, const char* part) { return std::strstr(text, part) != nullptr; }

DecodeResult libraryFailure(tjhandle handle) {
    const char* message = tjGetErrorStr2(handle);
    if (message == nullptr) message = "unknown error";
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
    const char* kind = tjGetErrorCode(handle) == TJERR_WARNING ? "warning" : "error";
    return failure(error, "JPEG", std::string("libjpeg-turbo ") + kind + ": " + message);
}

// Reads the rest of a file source into `owned`, at most `cap` bytes.
DecodeResult readWhole(ByteSource& source, std::uint64_t cap, std::vector<unsigned char>* owned) {
    std::uint64_t size = 0;
    if (source.remaining(&size)) {
        std::size_t bytes = 0;
        if (size > cap || !toSize(size, &bytes))
            return compressedTooLarge("JPEG", size, false, cap);
        owned->resize(bytes);
        owned->resize(source.read(owned->data(), bytes));
        return {};
    }
    // A stream that cannot tell its size: grow in steps up to the cap.
    constexpr std::size_t kStep = 1 << 20;
    for (;;) {
        const std::size_t have = owned->size();
        if (have > cap) return compressedTooLarge("JPEG", have, true, cap);
        owned->resize(have + kStep);
        const std::size_t got = source.read(owned->data() + have, kStep);
        owned->resize(have + got);
        if (got < kStep) return {};
    }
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

}  // namespace

DecodeResult decodeJpeg(ByteSource& source, const Limits& limits, Picture* picture) {
    // No sane JPEG is larger than the raw RGBA of the largest picture allowed.
    std::uint64_t cap = 0;
    if (!checkedMul(limits.maxPixels, 4, &cap) || !checkedAdd(cap, 1 << 20, &cap))
        cap = std::numeric_limits<std::uint64_t>::max();
    cap = std::min<std::uint64_t>(cap, std::numeric_limits<unsigned long>::max());

    std::vector<unsigned char> owned;
    const unsigned char* data = source.unreadMemory();
    std::uint64_t size = 0;
    if (data != nullptr) {
        source.remaining(&size);
        if (size > cap) return compressedTooLarge("JPEG", size, false, cap);
    } else {
        DecodeResult read = readWhole(source, cap, &owned);
        if (read.error != ReadError::none) return read;
        data = owned.data();
        size = owned.size();
    }
    const auto length = static_cast<unsigned long>(size);

    TjHandle handle(tjInitDecompress());
    if (!handle) return failure(ReadError::outOfMemory, "JPEG", "tjInitDecompress failed");

    int width = 0;
    int height = 0;
    int subsampling = 0;
    int colourspace = 0;
    if (tjDecompressHeader3(handle.get(), data, length, &width, &height, &subsampling, &colourspace) != 0)
        return libraryFailure(handle.get());
    if (width < 0 || height < 0) return failure(ReadError::corrupt, "JPEG", "negative size in header");
    // libjpeg ends a cut stream with a made-up EOI; before the frame header
    // that leaves no size at all (a real zero-height frame is an error of its own).
    if (width == 0 || height == 0)
        return failure(ReadError::truncated, "JPEG", "data ends before the frame header");
    DecodeResult sized = checkSize("JPEG", static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height), limits);
    if (sized.error != ReadError::none) return sized;

    std::size_t bytes = 0;
    if (!bufferBytes(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), 4, &bytes))
        return failure(ReadError::tooLarge, "JPEG", "picture does not fit the address space");
    PixelBuffer pixels(static_cast<unsigned char*>(std::malloc(bytes)));
    if (!pixels) return failure(ReadError::outOfMemory, "JPEG", std::to_string(bytes) + " bytes for the picture");

    const bool cmyk = colourspace == TJCS_CMYK || colourspace == TJCS_YCCK;
    if (tjDecompress2(handle.get(), data, length, pixels.get(), width, width * 4, height,
                      cmyk ? TJPF_CMYK : TJPF_RGBA, kFlags) != 0)
        return libraryFailure(handle.get());
    if (cmyk) cmykToRgba(pixels.get(), bytes / 4);

    picture->pixels = pixels.release();
    picture->width = static_cast<std::uint32_t>(width);
    picture->height = static_cast<std::uint32_t>(height);
    return {};
}

}  // namespace host::image
