// GIF files written and read by giflib for the tests (GifFiles.h).
#include "GifFiles.h"

#include <gif_lib.h>

#include <cstring>
#include <memory>

namespace imagetest {

namespace {

// Writes GIFs with giflib into a byte vector and reads them back in two ways, as a whole file or
// only as far as the first frame. giflib reaches memory through two callbacks that find their
// state in `UserData`: the output vector here, a MemoryInput when reading. Both ways of reading
// end in `compose`, which lays the first frame over the screen as bottom-up RGBA. Other helpers
// work on the finished bytes without giflib, patching sizes or listing the offsets where the
// structures of a file begin and end.
int writeBytes(GifFileType* gif, const GifByteType* data, int size) {
    auto* out = static_cast<Bytes*>(gif->UserData);
    out->insert(out->end(), data, data + size);
    return size;
}

// Colour maps come from giflib's allocator and must go back through its own function, not delete.
struct MapFree {
    void operator()(ColorMapObject* map) const { GifFreeMapObject(map); }
};
using Map = std::unique_ptr<ColorMapObject, MapFree>;

// Null for an empty table, and for one whose size is no power of two.
Map makeMap(const std::vector<std::uint8_t>& rgb) {
    // A null map tells giflib to write no table at all, so a frame without a local one falls back
    // on the global table.
    if (rgb.empty()) return nullptr;
    std::vector<GifColorType> colours(rgb.size() / 3);
    for (std::size_t i = 0; i < colours.size(); ++i) colours[i] = {rgb[i * 3], rgb[i * 3 + 1], rgb[i * 3 + 2]};
    return Map(GifMakeMapObject(static_cast<int>(colours.size()), colours.data()));
}

// The rows of a frame of `height` in the order the file stores them.
std::vector<int> storedRows(int height, bool interlaced) {
    std::vector<int> rows;
    if (!interlaced) {
        for (int y = 0; y < height; ++y) rows.push_back(y);
        return rows;
    }
    // Interlaced rows come in four passes. A frame of height 10 is stored as 0, 8, then 4, then 2,
    // 6, then 1, 3, 5, 7, 9.
    const int start[] = {0, 4, 2, 1};
    const int step[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
        for (int y = start[pass]; y < height; y += step[pass]) rows.push_back(y);
    return rows;
}

// Reading position in a file that is borrowed, not owned. `at` never passes the end, and `ranOut`,
// once set, stays set for the whole read.
struct MemoryInput {
    const Bytes* file;
    std::size_t at;
    bool ranOut;
};

// Returns a short count at the end of the data, which giflib takes as a failed read. `ranOut`
// records it separately, so a caller can tell a truncated file from a damaged one.
int readBytes(GifFileType* gif, GifByteType* out, int size) {
    auto* in = static_cast<MemoryInput*>(gif->UserData);
    const std::size_t left = in->file->size() - in->at;
    const std::size_t n = std::min<std::size_t>(left, static_cast<std::size_t>(size));
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (n != 0) std::memcpy(out, in->file->data() + in->at, n);
    in->at += n;
    if (n < static_cast<std::size_t>(size)) in->ranOut = true;
    return static_cast<int>(n);
}

// Closing also frees the maps and saved images giflib holds, so whatever is needed from them must
// be copied out before the Reader goes.
struct GifClose {
    void operator()(GifFileType* gif) const {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};
using Reader = std::unique_ptr<GifFileType, GifClose>;

// The transparent index of the last Graphic Control Extension in `blocks`.
int transparentOf(const ExtensionBlock* blocks, int count) {
    // A later control block replaces an earlier one, and one that giflib cannot parse resets the
    // result to no transparency. firstFrame follows the same rule.
    int transparent = NO_TRANSPARENT_COLOR;
    for (int i = 0; i < count; ++i) {
        if (blocks[i].Function != GRAPHICS_EXT_FUNC_CODE) continue;
        GraphicsControlBlock gcb{};
        transparent = DGifExtensionToGCB(static_cast<std::size_t>(blocks[i].ByteCount), blocks[i].Bytes, &gcb) == GIF_OK
                          ? gcb.TransparentColor
                          : NO_TRANSPARENT_COLOR;
    }
    return transparent;
}

// The frame's indices (top-down) over the screen, by the reader's rules.
void compose(const GifFileType& gif, const GifImageDesc& desc, const GifByteType* raster, int transparent,
             GifDecoded* out) {
    out->width = static_cast<std::uint32_t>(gif.SWidth);
    out->height = static_cast<std::uint32_t>(gif.SHeight);
    // A local table replaces the global one entirely for this frame.
    const ColorMapObject* table = desc.ColorMap != nullptr ? desc.ColorMap : gif.SColorMap;
    out->frame.left = desc.Left;
    out->frame.top = desc.Top;
    out->frame.width = desc.Width;
    out->frame.height = desc.Height;
    out->frame.interlaced = desc.Interlace;
    out->frame.transparent = transparent;
    out->frame.indices.assign(raster, raster + std::size_t(desc.Width) * desc.Height);
    // Without a table there are no colours to give: the indices are kept, but `rgba` and
    // `tableSize` stay untouched.
    if (table == nullptr) {
        out->noColourTable = true;
        return;
    }
    out->tableSize = table->ColorCount;
    // Screen pixels that the frame does not cover stay 0, 0, 0, 0.
    out->rgba.assign(std::size_t(out->width) * out->height * 4, 0);
    for (int y = 0; y < desc.Height; ++y)
        for (int x = 0; x < desc.Width; ++x) {
            // Parts of the frame beyond the screen are clipped pixel by pixel.
            const unsigned sx = unsigned(desc.Left + x), sy = unsigned(desc.Top + y);
            if (sx >= out->width || sy >= out->height) continue;
            const int index = raster[std::size_t(y) * desc.Width + x];
            unsigned char* p = out->rgba.data() + (std::size_t(out->height - 1 - sy) * out->width + sx) * 4;
            // An index past the end of the table stays black, yet still gets its alpha below.
            if (index < table->ColorCount) {
                p[0] = table->Colors[index].Red;
                p[1] = table->Colors[index].Green;
                p[2] = table->Colors[index].Blue;
            }
            // A transparent pixel keeps its table colour and loses only its alpha. Without
            // transparency the value is -1, which no index equals.
            p[3] = index == transparent ? 0 : 255;
        }
}

}  // namespace

// Green counts down from 255, so up to 256 colours differ whatever the seed, which shifts only red
// and blue. With seed 0 the first two are 5, 255, 17 and 42, 254, 118.
std::vector<std::uint8_t> distinctColours(int count, int seed) {
    std::vector<std::uint8_t> rgb;
    for (int i = 0; i < count; ++i) {
        rgb.push_back(static_cast<std::uint8_t>(i * 37 + seed * 11 + 5));
        rgb.push_back(static_cast<std::uint8_t>(255 - i));
        rgb.push_back(static_cast<std::uint8_t>(i * 101 + seed * 53 + 17));
    }
    return rgb;
}

// Returns nothing on any failure, so a partial file never gets out. Each frame needs width *
// height indices, top row first even when interlaced, since the rows are reordered here.
Bytes encodeGif(const GifImage& image) {
    Bytes out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, writeBytes, &error);
    if (gif == nullptr) return {};
    // Has to come before the screen descriptor, because giflib writes the version signature along
    // with it.
    EGifSetGifVersion(gif, image.gif89);
    const Map global = makeMap(image.globalTable);
    bool ok = EGifPutScreenDesc(gif, image.screenWidth, image.screenHeight, 8, image.background, global.get()) == GIF_OK;
    if (ok && !image.comment.empty()) ok = EGifPutComment(gif, image.comment.c_str()) == GIF_OK;
    for (const GifFrame& frame : image.frames) {
        if (!ok) break;
        // A control block applies to the image that follows it, so it goes out before the image
        // descriptor. `graphicControl` forces one even without a transparent index.
        if (frame.transparent >= 0 || frame.graphicControl) {
            const GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, 0, frame.transparent};
            GifByteType extension[4];
            const std::size_t length = EGifGCBToExtension(&gcb, extension);
            ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension) == GIF_OK;
        }
        const Map local = makeMap(frame.localTable);
        // giflib drops the last frame's local table unfreed when this one has none.
        if (!local && gif->Image.ColorMap != nullptr) {
            // Clearing the pointer after the free keeps giflib from using or freeing the old table
            // again.
            GifFreeMapObject(gif->Image.ColorMap);
            gif->Image.ColorMap = nullptr;
        }
        ok = ok && EGifPutImageDesc(gif, frame.left, frame.top, frame.width, frame.height, frame.interlaced,
                                    local.get()) == GIF_OK;
        // EGifPutLine wants a writable line, so each row passes through a copy and the frame stays
        // unchanged.
        std::vector<GifPixelType> row(static_cast<std::size_t>(frame.width));
        for (int y : storedRows(frame.height, frame.interlaced)) {
            if (!ok) break;
            std::memcpy(row.data(), frame.indices.data() + std::size_t(y) * frame.width, row.size());
            ok = EGifPutLine(gif, row.data(), frame.width) == GIF_OK;
        }
    }
    // The close comes first in the condition so that it runs even after an earlier failure; it
    // also writes the trailer.
    if (EGifCloseFile(gif, &error) != GIF_OK || !ok) return {};
    return out;
}

namespace {

// Decodes every frame before using the first, so damage in a later frame fails the file here while
// firstFrame may still accept it. DGifSlurp has already put interlaced rows in top-down order.
GifDecoded slurp(MemoryInput& input) {
    GifDecoded out;
    int error = 0;
    Reader gif(DGifOpen(&input, readBytes, &error));
    if (!gif) {
        out.error = error;
        return out;
    }
    if (DGifSlurp(gif.get()) == GIF_ERROR) {
        out.error = gif->Error;
        // When giflib fails without a code, the frame it was reading, the last one saved, shows
        // whether an empty size was the cause. Any other failure without a code is reported as -1.
        const SavedImage* last = gif->ImageCount > 0 ? &gif->SavedImages[gif->ImageCount - 1] : nullptr;
        // DGifSlurp refuses a frame of no size without a code of its own.
        if (out.error == 0 && last != nullptr && (last->ImageDesc.Width <= 0 || last->ImageDesc.Height <= 0))
            out.emptyFrame = true;
        else if (out.error == 0)
            out.error = -1;
        return out;
    }
    const SavedImage& first = gif->SavedImages[0];
    compose(*gif, first.ImageDesc, first.RasterBits, transparentOf(first.ExtensionBlocks, first.ExtensionBlockCount),
            &out);
    return out;
}

// Steps through the records up to the first image and decodes that one alone. Extensions are read
// on the way for their transparent index.
GifDecoded firstFrame(MemoryInput& input) {
    GifDecoded out;
    int error = 0;
    Reader gif(DGifOpen(&input, readBytes, &error));
    if (!gif) {
        out.error = error;
        return out;
    }
    int transparent = NO_TRANSPARENT_COLOR;
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR) {
            out.error = gif->Error;
            return out;
        }
        // The trailer arrived before any image, so giflib's code for a missing image descriptor is
        // given.
        if (type == TERMINATE_RECORD_TYPE) {
            out.error = D_GIF_ERR_NO_IMAG_DSCR;
            return out;
        }
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif.get(), &code, &block) == GIF_ERROR) {
                out.error = gif->Error;
                return out;
            }
            // The block starts with its length byte and the data follows, hence block[0] and block
            // + 1. An extension without data gives a null block.
            if (code == GRAPHICS_EXT_FUNC_CODE) {
                GraphicsControlBlock gcb{};
                transparent = block != nullptr && DGifExtensionToGCB(block[0], block + 1, &gcb) == GIF_OK
                                  ? gcb.TransparentColor
                                  : NO_TRANSPARENT_COLOR;
            }
            // The remaining sub-blocks must be read to their end, or the next record type would be
            // taken from the middle of the extension.
            while (block != nullptr)
                if (DGifGetExtensionNext(gif.get(), &block) == GIF_ERROR) {
                    out.error = gif->Error;
                    return out;
                }
            continue;
        }
        break;
    }
    if (DGifGetImageDesc(gif.get()) == GIF_ERROR) {
        // giflib sets no code when the file ends at the LZW code size.
        out.error = gif->Error != 0 ? gif->Error : D_GIF_ERR_READ_FAILED;
        return out;
    }
    // The size is checked before the raster is allocated, and an empty frame is reported by its
    // own flag instead of an error code.
    const GifImageDesc desc = gif->Image;
    if (desc.Width <= 0 || desc.Height <= 0) {
        out.emptyFrame = true;
        return out;
    }
    std::vector<GifByteType> raster(std::size_t(desc.Width) * desc.Height);
    // Lines arrive in stored order and are put at their final row, so the raster is top-down for
    // `compose`.
    for (int y : storedRows(desc.Height, desc.Interlace))
        if (DGifGetLine(gif.get(), raster.data() + std::size_t(y) * desc.Width, desc.Width) == GIF_ERROR) {
            out.error = gif->Error;
            return out;
        }
    compose(*gif, desc, raster.data(), transparent, &out);
    return out;
}

}  // namespace

Bytes encodeGifPattern(int width, int height, bool interlaced) {
    GifImage image;
    image.screenWidth = width;
    image.screenHeight = height;
    // The index is itself a 3-3-2 colour: 182 is binary 101 101 10, giving red 5 * 36 = 180, green
    // 180 and blue 2 * 85 = 170.
    for (int i = 0; i < 256; ++i)
        image.globalTable.insert(image.globalTable.end(), {static_cast<std::uint8_t>((i >> 5) * 36),
                                                            static_cast<std::uint8_t>(((i >> 2) & 7) * 36),
                                                            static_cast<std::uint8_t>((i & 3) * 85)});
    GifFrame frame;
    frame.width = width;
    frame.height = height;
    frame.interlaced = interlaced;
    frame.indices.resize(std::size_t(width) * height);
    // A fixed start value makes the noise, and so the file, the same on each call for a given
    // size.
    std::uint32_t state = 1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            // Smooth in 3-3-2 levels, one pixel in eight off by a level.
            const unsigned noise = (state >> 29) == 0 ? 1 : 0;
            // The mask keeps red in three bits: level 7 with noise added wraps round to 0.
            const unsigned r = (unsigned(x) * 8 / unsigned(width) + noise) & 7;
            const unsigned g = unsigned(y) * 8 / unsigned(height);
            const unsigned b = (unsigned(x + y) * 4 / unsigned(width + height)) & 3;
            // In a 16 x 16 picture, pixel (8, 4) without noise has red 4, green 2 and blue 1, so
            // its index is 128 + 8 + 1 = 137.
            frame.indices[std::size_t(y) * width + x] = static_cast<std::uint8_t>(r << 5 | g << 2 | b);
        }
    image.frames.push_back(frame);
    return encodeGif(image);
}

// Only the screen is large; the single frame carries one index.
Bytes gifClaimingScreen(int side) {
    GifImage image;
    image.screenWidth = image.screenHeight = side;
    image.globalTable = distinctColours(4);
    GifFrame frame;
    frame.indices = {1};
    image.frames.push_back(frame);
    return encodeGif(image);
}

// Encodes a true 16 x 16 frame and then overwrites the sizes, so the file claims side * side
// pixels but holds data for 256.
Bytes gifClaimingFrame(int side) {
    GifImage image;
    image.screenWidth = image.screenHeight = 16;
    image.globalTable = distinctColours(4);
    GifFrame frame;
    frame.width = frame.height = 16;
    frame.indices.assign(16 * 16, 2);
    image.frames.push_back(frame);
    Bytes file = encodeGif(image);
    // The signature and screen descriptor take 13 bytes and the four colours 12, so the image
    // descriptor starts at 25. Anything written between the table and the frame would move it.
    const std::size_t descriptor = 13 + 4 * 3;
    // Screen width and height, then frame width and height, each 16 bits with the low byte first:
    // 40000 is stored as 40 9C. `side` must fit in 16 bits.
    for (std::size_t at : {std::size_t{6}, std::size_t{8}, descriptor + 5, descriptor + 7}) {
        file[at] = static_cast<unsigned char>(side & 0xff);
        file[at + 1] = static_cast<unsigned char>(side >> 8);
    }
    return file;
}

GifDecoded decodeGifWithSlurp(const Bytes& file) {
    MemoryInput input{&file, 0, false};
    GifDecoded out = slurp(input);
    // The decoder builds its result without this flag, so it is copied over after the read, on
    // failures too.
    out.ranOut = input.ranOut;
    return out;
}

GifDecoded decodeGifFirstFrame(const Bytes& file) {
    MemoryInput input{&file, 0, false};
    GifDecoded out = firstFrame(input);
    out.ranOut = input.ranOut;
    return out;
}

// Walks the file by its length fields without decoding pixels and stops at the first thing it
// cannot follow, keeping the offsets found so far. `frameDataEnd` may be null; it stays 0 unless a
// frame's data is complete up to its terminator.
std::vector<std::size_t> gifBoundaries(const Bytes& file, std::size_t* frameDataEnd) {
    std::vector<std::size_t> at;
    if (frameDataEnd != nullptr) *frameDataEnd = 0;
    if (file.size() < 13) return at;
    at.push_back(6);
    std::size_t p = 13;
    at.push_back(p);
    if (file[10] & 0x80) {
        // The low three bits give the table size: 1 means 4 colours, and 3 << 2 = 12 bytes.
        p += 3u << ((file[10] & 7) + 1);
        at.push_back(p);
    }
    // Sub-blocks from `p` to their terminator, each end a boundary.
    const auto subBlocks = [&]() {
        while (p < file.size()) {
            const std::size_t length = file[p];
            // A length that runs past the file carries `p` beyond the end, which stops the loop;
            // the final filter drops that offset.
            p += 1 + length;
            at.push_back(p);
            if (length == 0) return true;
        }
        return false;
    };
    while (p < file.size()) {
        const unsigned char kind = file[p];
        if (kind == ';') {
            at.push_back(p + 1);
            break;
        }
        if (kind == '!') {
            p += 2;  // the introducer and the label
            at.push_back(p - 1);
            at.push_back(p);
            if (!subBlocks()) break;
            continue;
        }
        // An image descriptor takes 10 bytes with its separator, and the flags read next are the
        // last of them.
        if (kind != ',' || p + 10 > file.size()) break;
        const unsigned flags = file[p + 9];
        at.push_back(p + 1);
        p += 10;
        at.push_back(p);
        if (flags & 0x80) {
            p += 3u << ((flags & 7) + 1);
            at.push_back(p);
        }
        p += 1;  // the LZW code size
        at.push_back(p);
        if (!subBlocks()) break;
        // Set by the first complete frame and left alone by later ones.
        if (frameDataEnd != nullptr && *frameDataEnd == 0) *frameDataEnd = p;
    }
    std::vector<std::size_t> inside;
    // Keeps offsets strictly inside the file, so its full length is not among them. They were
    // gathered in ascending order, so comparing with the last one is enough to drop repeats.
    for (std::size_t b : at)
        if (b < file.size() && (inside.empty() || inside.back() != b)) inside.push_back(b);
    return inside;
}

}  // namespace imagetest
