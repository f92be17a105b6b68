// GIF through giflib: the first frame drawn over the logical screen.
//
// What is read: the first image descriptor only, with giflib's low-level
// calls (DGifSlurp would read and allocate every frame of an animation):
// the records before it are walked with DGifGetRecordType, extensions are
// skipped but for a Graphic Control Extension, and the frame is decoded a
// row at a time with DGifGetLine straight into the picture. Nothing after
// the frame's image data (its sub-blocks up to their terminator) is read:
// neither later frames nor the trailer.
//
// The picture is the logical screen, its size from the screen descriptor.
// What the frame does not cover is transparent black (0, 0, 0, 0); a frame
// that runs past the screen's edge is clipped to it. Each index takes its
// colour from the frame's local colour table, else the global one; a frame
// with neither is corrupt. An index past the table (a 4-entry table read
// with 3-bit codes, say) is opaque black, as BMP's are. The transparent
// index of the last Graphic Control Extension before the frame (one whose
// block is not 4 bytes long gives none) keeps its table colour with alpha
// 0: values as stored, as PNG's tRNS keeps a palette entry's colour. Rows
// come out bottom-up; interlaced frames are put back in order.
//
// Refused: a screen or frame of no width or height (corrupt), or over the
// pixel limit (too large); data that ends early, whether the file is cut,
// an end code comes before the frame's last pixel, or its sub-blocks stop
// (truncated); damage giflib finds in the codes or the blocks (corrupt).
// The signature must be GIF87a or GIF89a.
//
// Cost follows the data. LZW codes at most 4096 pixels in a 12-bit code,
// 2731 a byte, so before the picture is allocated a frame claiming more
// pixels than the rest of the file could code at that rate is refused as
// truncated, and a screen larger than 4 Mi pixels (16 MiB of RGBA) must be
// backed the same way by the whole file, else it is refused as too large:
// a few hundred bytes cannot claim a 1 GiB picture however small their
// frame. The frame's image data may run to at most 3 bytes a pixel (two
// 12-bit codes, one of them a clear code) and 4 KiB besides; giflib's
// decoding is linear in the bytes it reads (a stream of nothing but clear
// codes, its slowest, runs at about 1 MB a second). The bytes read are
// capped, as a JPEG's are, at 4 bytes a pixel of the limit plus 1 MiB.
// Memory: the picture, a row of indices and giflib's tables (about 25 KiB).
//
// giflib itself is loaded on the first GIF read (on Windows it is linked
// in). It reports failures by return values and an error code, and prints
// nothing.
#include "CheckedSize.h"
#include "Formats.h"
#include "LibraryLoader.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace host::image {

namespace {

constexpr std::uint64_t kLzwPixelsPerByte = 2731;
constexpr std::uint64_t kFreeScreenPixels = std::uint64_t{1} << 22;
constexpr std::uint64_t kCodeBytesPerPixel = 3;
constexpr std::uint64_t kFrameDataSlack = 4096;
constexpr int kGraphicControl = 0xf9;

// The giflib entry points a read uses.
struct Giflib : DecoderLibrary {
    decltype(&DGifOpen) open;
    decltype(&DGifCloseFile) close;
    decltype(&DGifGetRecordType) getRecordType;
    decltype(&DGifGetExtension) getExtension;
    decltype(&DGifGetExtensionNext) getExtensionNext;
    decltype(&DGifGetImageDesc) getImageDesc;
    decltype(&DGifGetLine) getLine;
};

#if defined(PIXELTAP_GIF_LIBRARY)
Giflib loadGiflib() {
    Giflib lib{};
    // The library the headers are of.
    LibraryLoader find(PIXELTAP_GIF_LIBRARY, &lib);
    find(&lib.open, "DGifOpen");
    find(&lib.close, "DGifCloseFile");
    find(&lib.getRecordType, "DGifGetRecordType");
    find(&lib.getExtension, "DGifGetExtension");
    find(&lib.getExtensionNext, "DGifGetExtensionNext");
    find(&lib.getImageDesc, "DGifGetImageDesc");
    find(&lib.getLine, "DGifGetLine");
    return lib;
}
#else
Giflib loadGiflib() {
    return {{"giflib", ""}, &DGifOpen, &DGifCloseFile, &DGifGetRecordType, &DGifGetExtension, &DGifGetExtensionNext,
            &DGifGetImageDesc, &DGifGetLine};
}
#endif

const Giflib& giflib() {
    static const Giflib lib = loadGiflib();
    return lib;
}

// Why the input stopped giving bytes, when it was the reader's choice.
enum class Stop { none, overCap, overFrameData };

// What giflib reads through: the byte source, counted and capped, and the
// frame's sub-blocks followed so that their early end can be told apart
// from damage in the codes (giflib names both an image defect).
struct GifInput {
    ByteSource* source;
    std::uint64_t cap;
    std::uint64_t delivered;
    std::uint64_t frameDataEnd;  // past the frame's allowance; 0 before the frame
    bool shortRead;              // the data ended under a read
    Stop stop;
    bool inFrameData;
    unsigned pending;     // bytes of the sub-block whose length was read last, still to come
    bool terminatorSeen;  // the last length read was the terminator's 0
};

int readInput(GifFileType* gif, GifByteType* out, int n) {
    auto* input = static_cast<GifInput*>(gif->UserData);
    if (n <= 0) return 0;
    const std::uint64_t wanted = static_cast<std::uint64_t>(n);
    if (input->delivered + wanted > input->cap) {
        input->stop = Stop::overCap;
        return 0;
    }
    if (input->frameDataEnd != 0 && input->delivered + wanted > input->frameDataEnd) {
        input->stop = Stop::overFrameData;
        return 0;
    }
    const std::size_t got = input->source->read(out, static_cast<std::size_t>(n));
    input->delivered += got;
    if (got < wanted) {
        input->shortRead = true;
        return static_cast<int>(got);
    }
    // giflib reads a sub-block's length byte, then all its bytes at once.
    if (input->inFrameData) {
        if (input->pending == 0) {
            input->pending = out[0];
            input->terminatorSeen = out[0] == 0;
        } else {
            input->pending = 0;
        }
    }
    return n;
}

struct GifCloser {
    void operator()(GifFileType* gif) const { (void)giflib().close(gif, nullptr); }
};
using GifHandle = std::unique_ptr<GifFileType, GifCloser>;

std::string giflibCode(int code) { return "giflib error " + std::to_string(code); }

// A failed giflib call, in the reader's words.
DecodeResult giflibFailure(int code, const GifInput& input, const char* during) {
    const std::string detail = std::string(during) + ": " + giflibCode(code);
    if (input.stop == Stop::overCap) return compressedTooLarge("GIF", 0, true, input.cap);
    if (input.stop == Stop::overFrameData)
        return {ReadError::corrupt,
                "the GIF frame's image data runs past byte " + std::to_string(input.frameDataEnd) +
                    " of the file, more than LZW can spend on its pixels (3 bytes a pixel, and 4 KiB)",
                std::string(during) + ": image data past byte " + std::to_string(input.frameDataEnd)};
    if (code == D_GIF_ERR_NOT_ENOUGH_MEM) return failure(ReadError::outOfMemory, "GIF", detail);
    if (input.shortRead) return failure(ReadError::truncated, "GIF", detail);
    // The screen descriptor and global table fail only for want of bytes or of memory.
    if (code == D_GIF_ERR_NO_SCRN_DSCR) return failure(ReadError::outOfMemory, "GIF", detail);
    switch (code) {
    case D_GIF_ERR_EOF_TOO_SOON:
        return failure(ReadError::truncated, "GIF", detail + " (an end code before the frame's last pixel)");
    case D_GIF_ERR_IMAGE_DEFECT:
        if (input.terminatorSeen)
            return failure(ReadError::truncated, "GIF", detail + " (the sub-blocks end before the frame's last pixel)");
        return failure(ReadError::corrupt, "GIF", detail + " (a code that is not in the table)");
    case D_GIF_ERR_WRONG_RECORD: return failure(ReadError::corrupt, "GIF", detail + " (a block of no known type)");
    case D_GIF_ERR_READ_FAILED:
        // With bytes to spare: an LZW code size over 8, which giflib words so.
        return failure(ReadError::corrupt, "GIF", detail + " (an LZW code size over 8)");
    default: return failure(ReadError::corrupt, "GIF", detail);
    }
}

// The frame's place in the picture, judged before anything is allocated.
DecodeResult checkFrame(const GifImageDesc& frame, const Limits& limits) {
    if (frame.Width == 0 || frame.Height == 0)
        return {ReadError::corrupt, "the GIF file gives its first frame a width or height of zero",
                "frame " + std::to_string(frame.Width) + " x " + std::to_string(frame.Height)};
    DecodeResult sized = checkSize("GIF", std::uint64_t(frame.Width), std::uint64_t(frame.Height), limits);
    if (sized.error != ReadError::none) {
        sized.why = "the GIF file's first frame is " + std::to_string(frame.Width) + " x " +
                    std::to_string(frame.Height) + " pixels, over the pixel limit";
        sized.detail = "frame " + sized.detail;
    }
    return sized;
}

// A frame or a screen the file's bytes cannot stand for (see the top of the file).
DecodeResult checkCost(const GifFileType& gif, const GifInput& input, std::uint64_t fileBytes) {
    const std::uint64_t framePixels = std::uint64_t(gif.Image.Width) * std::uint64_t(gif.Image.Height);
    const std::uint64_t unread = fileBytes - input.delivered;
    if (framePixels > kLzwPixelsPerByte * unread) {
        const std::uint64_t needed = (framePixels + kLzwPixelsPerByte - 1) / kLzwPixelsPerByte;
        return {ReadError::truncated,
                "the GIF file is truncated: its first frame is " + std::to_string(gif.Image.Width) + " x " +
                    std::to_string(gif.Image.Height) + " pixels, which takes at least " + std::to_string(needed) +
                    " bytes of image data, and " + std::to_string(unread) + " follow its descriptor",
                std::to_string(framePixels) + " pixels from " + std::to_string(unread) + " bytes, over " +
                    std::to_string(kLzwPixelsPerByte) + " a byte"};
    }
    const std::uint64_t screenPixels = std::uint64_t(gif.SWidth) * std::uint64_t(gif.SHeight);
    if (screenPixels > kFreeScreenPixels && screenPixels > kLzwPixelsPerByte * fileBytes)
        return {ReadError::tooLarge,
                "the GIF file claims a " + std::to_string(gif.SWidth) + " x " + std::to_string(gif.SHeight) +
                    " screen from " + std::to_string(fileBytes) + " bytes, more than a GIF file is taken to hold (" +
                    std::to_string(kLzwPixelsPerByte) + " pixels a byte beyond " +
                    std::to_string(kFreeScreenPixels) + ")",
                std::to_string(screenPixels) + " screen pixels from " + std::to_string(fileBytes) + " bytes"};
    return {};
}

// Each index's RGBA: its table colour, opaque black past the table, alpha 0
// for the transparent index.
void buildPalette(const ColorMapObject& table, int transparent, unsigned char (*rgba)[4]) {
    const int count = std::min(table.ColorCount, 256);
    for (int i = 0; i < 256; ++i) {
        const bool inTable = i < count;
        rgba[i][0] = inTable ? table.Colors[i].Red : 0;
        rgba[i][1] = inTable ? table.Colors[i].Green : 0;
        rgba[i][2] = inTable ? table.Colors[i].Blue : 0;
        rgba[i][3] = i == transparent ? 0 : 255;
    }
}

// The frame's rows in the order they are stored: top-down, or an
// interlaced frame's four passes.
struct RowOrder {
    int pass;
    int row;
};

bool nextRow(bool interlaced, int height, RowOrder* at) {
    static const int kStart[] = {0, 4, 2, 1};
    static const int kStep[] = {8, 8, 4, 2};
    if (!interlaced) return ++at->row < height;
    at->row += kStep[at->pass];
    while (at->row >= height) {
        if (++at->pass == 4) return false;
        at->row = kStart[at->pass];
    }
    return true;
}

}  // namespace

DecodeResult decodeGif(ByteSource& source, const Limits& limits, Picture* picture) {
    // No sane GIF's first frame is larger than the raw RGBA of the largest picture allowed.
    std::uint64_t cap = 0;
    if (!checkedMul(limits.maxPixels, 4, &cap) || !checkedAdd(cap, 1 << 20, &cap))
        cap = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t fileBytes = 0;
    const bool sized = source.remaining(&fileBytes);

    const Giflib& lib = giflib();
    if (!lib.error.empty()) return cannotLoad("GIF", lib);

    GifInput input{&source, cap, 0, 0, false, Stop::none, false, 0, false};
    int error = 0;
    GifHandle gif(lib.open(&input, readInput, &error));
    if (!gif) return giflibFailure(error, input, "screen descriptor");

    DecodeResult screen = checkSize("GIF", std::uint64_t(gif->SWidth), std::uint64_t(gif->SHeight), limits);
    if (screen.error != ReadError::none) return screen;

    int transparent = -1;
    for (GifRecordType type = UNDEFINED_RECORD_TYPE; type != IMAGE_DESC_RECORD_TYPE;) {
        if (lib.getRecordType(gif.get(), &type) == GIF_ERROR) return giflibFailure(gif->Error, input, "record");
        if (type == TERMINATE_RECORD_TYPE)
            return {ReadError::corrupt, "the GIF file ends without a picture", "trailer before any image descriptor"};
        if (type != EXTENSION_RECORD_TYPE) continue;
        int code = 0;
        GifByteType* block = nullptr;
        if (lib.getExtension(gif.get(), &code, &block) == GIF_ERROR)
            return giflibFailure(gif->Error, input, "extension");
        if (code == kGraphicControl)
            transparent = block != nullptr && block[0] == 4 && (block[1] & 1) != 0 ? block[4] : -1;
        while (block != nullptr)
            if (lib.getExtensionNext(gif.get(), &block) == GIF_ERROR)
                return giflibFailure(gif->Error, input, "extension");
    }
    if (lib.getImageDesc(gif.get()) == GIF_ERROR) return giflibFailure(gif->Error, input, "image descriptor");

    const GifImageDesc frame = gif->Image;
    const ColorMapObject* table = frame.ColorMap != nullptr ? frame.ColorMap : gif->SColorMap;
    if (table == nullptr)
        return {ReadError::corrupt, "the GIF file's first frame has no colour table, local or global",
                "no colour table"};
    DecodeResult placed = checkFrame(frame, limits);
    if (placed.error != ReadError::none) return placed;
    if (sized) {
        DecodeResult cost = checkCost(*gif, input, fileBytes);
        if (cost.error != ReadError::none) return cost;
    }
    const std::uint64_t framePixels = std::uint64_t(frame.Width) * std::uint64_t(frame.Height);
    input.frameDataEnd = input.delivered + framePixels * kCodeBytesPerPixel * 256 / 255 + kFrameDataSlack;
    input.inFrameData = true;

    const std::uint32_t width = static_cast<std::uint32_t>(gif->SWidth);
    const std::uint32_t height = static_cast<std::uint32_t>(gif->SHeight);
    std::size_t bytes = 0;
    if (!bufferBytes(width, height, 4, &bytes))
        return failure(ReadError::tooLarge, "GIF", "picture does not fit the address space");
    // What the frame leaves uncovered is transparent black; a frame that
    // covers the screen writes every pixel itself (and a read that fails
    // part way hands out nothing).
    const bool covers = frame.Left == 0 && frame.Top == 0 && std::uint32_t(frame.Width) >= width &&
                        std::uint32_t(frame.Height) >= height;
    PixelBuffer pixels(static_cast<unsigned char*>(covers ? std::malloc(bytes) : std::calloc(bytes, 1)));
    if (!pixels) return failure(ReadError::outOfMemory, "GIF", std::to_string(bytes) + " bytes for the picture");
    std::vector<GifPixelType> line(static_cast<std::size_t>(frame.Width));

    unsigned char rgba[256][4];
    buildPalette(*table, transparent, rgba);
    // The part of each row on the screen.
    const std::uint32_t left = static_cast<std::uint32_t>(frame.Left);
    const std::size_t across = left < width ? std::min<std::size_t>(frame.Width, width - left) : 0;
    const std::size_t stride = std::size_t{width} * 4;
    RowOrder at{0, 0};
    do {
        if (lib.getLine(gif.get(), line.data(), frame.Width) == GIF_ERROR)
            return giflibFailure(gif->Error, input, ("row " + std::to_string(at.row)).c_str());
        const std::uint32_t y = static_cast<std::uint32_t>(frame.Top) + static_cast<std::uint32_t>(at.row);
        if (y >= height) continue;
        unsigned char* out = pixels.get() + std::size_t{height - 1 - y} * stride + std::size_t{left} * 4;
        for (std::size_t x = 0; x < across; ++x) std::memcpy(out + x * 4, rgba[line[x]], 4);
    } while (nextRow(frame.Interlace, frame.Height, &at));

    picture->pixels = pixels.release();
    picture->width = width;
    picture->height = height;
    return {};
}

}  // namespace host::image
