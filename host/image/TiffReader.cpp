// TIFF through libtiff: the first image of the file, read strip by strip or
// tile by tile and converted to RGBA here.
//
// Kinds taken: strips and tiles, contiguous or separate planes; 1, 2, 4, 8
// and 16-bit unsigned samples and 32 or 64-bit IEEE floats; grey
// (min-is-black, min-is-white, which is inverted), palette (1 to 8 bits),
// RGB, CMYK (InkSet CMYK, four inks), YCbCr; extra samples, the first of
// them alpha when it is marked associated or unassociated (others are
// dropped); every compression the libtiff in use decodes.
//   - 1, 2 and 4-bit samples are scaled to 8 bits exactly (v * 255 / max);
//     16-bit ones as PNG's are, (v * 255 + 32895) >> 16; floats clamped to
//     0..1 (NaN as 0), times 255, rounded to nearest, no transfer curve.
//   - A colour map whose entries all stay below 256 is taken as 8-bit
//     values, as libtiff's own RGBA reader takes it (writers that store
//     8-bit maps unscaled are common); otherwise entries are reduced as
//     16-bit samples are.
//   - Associated alpha is divided out after the samples are reduced to 8
//     bits: c = round(c * 255 / a) = (c * 255 + a / 2) / a, at most 255, and
//     0 where a is 0.
//   - CMYK is converted as the JPEG reader converts its (Adobe-inverted)
//     CMYK, the values first inverted since TIFF stores ink amounts:
//     R = ((255 - C) * (255 - K) + 127) / 255, the same for G with M and B
//     with Y. No profile is applied. CMYK with alpha is not taken.
//   - YCbCr is converted by libtiff: JPEG-compressed files are decoded to
//     RGB by libjpeg (JPEGCOLORMODE RGB); other YCbCr files, and old-style
//     JPEG ones, go through libtiff's RGBA reader.
//   - The Orientation tag is not applied, as the JPEG reader applies no
//     EXIF orientation: rows are taken as stored, the first stored row as
//     the top one.
// Refused, naming the kind: other photometric interpretations (CIE L*a*b*,
// LogLuv, ...), signed or 32-bit integer samples, 16-bit floats, palette
// indices over 8 bits, a compression libtiff has no decoder for.
//
// Cost. Before the picture is allocated, every strip or tile must lie
// inside the file and its bytes must be able to code its rows at the
// compression's best ratio (none 1, PackBits 64, Deflate 1032, LZW 4096,
// JPEG 16384 decoded bytes a byte; CCITT fax 8 rows a byte; others 2^20),
// so a file of a few hundred bytes that claims a big picture is refused
// unread. Memory: the picture, one row (or tile, at most 16 MiB) of raw
// samples, and libtiff's copy of one compressed strip's or tile's stored
// bytes (memory too is read through libtiff's calls, not mapped; the rows
// of uncompressed strips are read here, straight from the file), so
// 4*W*H + the largest compressed strip + a little. The RGBA-reader kinds
// (subsampled YCbCr, old-style JPEG) add libtiff's buffer of one decoded
// strip or tile. What libtiff holds must fit, with the picture, in the
// memory of the largest picture the pixel limit allows (4 bytes a pixel and
// 16 MiB), or the file is refused as too large before the picture is
// allocated.
//
// libtiff is loaded on the first TIFF read, by the name the build found it
// under (on Windows it is linked in). Its error and warning handlers are set
// for each read through its open options: nothing is printed, warnings are
// let pass and the first error becomes the read's detail.
#include "CheckedSize.h"
#include "Formats.h"
#include "LibraryLoader.h"
#include "StraightAlpha.h"

#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <limits>
#include <vector>

namespace host::image {

namespace {

constexpr std::uint64_t kMaxTileBytes = 16u << 20;

struct Libtiff : DecoderLibrary {
    decltype(&TIFFOpenOptionsAlloc) optionsAlloc;
    decltype(&TIFFOpenOptionsFree) optionsFree;
    decltype(&TIFFOpenOptionsSetMaxSingleMemAlloc) optionsSetMaxAlloc;
    decltype(&TIFFOpenOptionsSetErrorHandlerExtR) optionsSetError;
    decltype(&TIFFOpenOptionsSetWarningHandlerExtR) optionsSetWarning;
    decltype(&TIFFClientOpenExt) clientOpen;
    decltype(&TIFFClose) close;
    decltype(&TIFFGetField) getField;
    decltype(&TIFFGetFieldDefaulted) getFieldDefaulted;
    decltype(&TIFFSetField) setField;
    decltype(&TIFFIsTiled) isTiled;
    decltype(&TIFFIsCODECConfigured) codecConfigured;
    decltype(&TIFFScanlineSize) scanlineSize;
    decltype(&TIFFTileSize) tileSize;
    decltype(&TIFFTileRowSize) tileRowSize;
    decltype(&TIFFNumberOfStrips) numberOfStrips;
    decltype(&TIFFNumberOfTiles) numberOfTiles;
    decltype(&TIFFGetStrileOffset) strileOffset;
    decltype(&TIFFGetStrileByteCount) strileByteCount;
    decltype(&TIFFReadScanline) readScanline;
    decltype(&TIFFReadEncodedTile) readEncodedTile;
    decltype(&TIFFRGBAImageOK) rgbaOk;
    decltype(&TIFFRGBAImageBegin) rgbaBegin;
    decltype(&TIFFRGBAImageGet) rgbaGet;
    decltype(&TIFFRGBAImageEnd) rgbaEnd;
};

#if defined(PIXELTAP_TIFF_LIBRARY)
Libtiff loadLibtiff() {
    Libtiff lib{};
    LibraryLoader find(PIXELTAP_TIFF_LIBRARY, &lib);
    find(&lib.optionsAlloc, "TIFFOpenOptionsAlloc");
    find(&lib.optionsFree, "TIFFOpenOptionsFree");
    find(&lib.optionsSetMaxAlloc, "TIFFOpenOptionsSetMaxSingleMemAlloc");
    find(&lib.optionsSetError, "TIFFOpenOptionsSetErrorHandlerExtR");
    find(&lib.optionsSetWarning, "TIFFOpenOptionsSetWarningHandlerExtR");
    find(&lib.clientOpen, "TIFFClientOpenExt");
    find(&lib.close, "TIFFClose");
    find(&lib.getField, "TIFFGetField");
    find(&lib.getFieldDefaulted, "TIFFGetFieldDefaulted");
    find(&lib.setField, "TIFFSetField");
    find(&lib.isTiled, "TIFFIsTiled");
    find(&lib.codecConfigured, "TIFFIsCODECConfigured");
    find(&lib.scanlineSize, "TIFFScanlineSize");
    find(&lib.tileSize, "TIFFTileSize");
    find(&lib.tileRowSize, "TIFFTileRowSize");
    find(&lib.numberOfStrips, "TIFFNumberOfStrips");
    find(&lib.numberOfTiles, "TIFFNumberOfTiles");
    find(&lib.strileOffset, "TIFFGetStrileOffset");
    find(&lib.strileByteCount, "TIFFGetStrileByteCount");
    find(&lib.readScanline, "TIFFReadScanline");
    find(&lib.readEncodedTile, "TIFFReadEncodedTile");
    find(&lib.rgbaOk, "TIFFRGBAImageOK");
    find(&lib.rgbaBegin, "TIFFRGBAImageBegin");
    find(&lib.rgbaGet, "TIFFRGBAImageGet");
    find(&lib.rgbaEnd, "TIFFRGBAImageEnd");
    return lib;
}
#else
Libtiff loadLibtiff() {
    return {{"libtiff", ""},
            &TIFFOpenOptionsAlloc,
            &TIFFOpenOptionsFree,
            &TIFFOpenOptionsSetMaxSingleMemAlloc,
            &TIFFOpenOptionsSetErrorHandlerExtR,
            &TIFFOpenOptionsSetWarningHandlerExtR,
            &TIFFClientOpenExt,
            &TIFFClose,
            &TIFFGetField,
            &TIFFGetFieldDefaulted,
            &TIFFSetField,
            &TIFFIsTiled,
            &TIFFIsCODECConfigured,
            &TIFFScanlineSize,
            &TIFFTileSize,
            &TIFFTileRowSize,
            &TIFFNumberOfStrips,
            &TIFFNumberOfTiles,
            &TIFFGetStrileOffset,
            &TIFFGetStrileByteCount,
            &TIFFReadScanline,
            &TIFFReadEncodedTile,
            &TIFFRGBAImageOK,
            &TIFFRGBAImageBegin,
            &TIFFRGBAImageGet,
            &TIFFRGBAImageEnd};
}
#endif

const Libtiff& libtiff() {
    static const Libtiff lib = loadLibtiff();
    return lib;
}

// What libtiff's callbacks reach: the bytes and the first error.
struct TiffInput {
    ByteSource* source;
    std::uint64_t size;
    std::uint64_t offset;
    char message[512];
    bool failed;
};

int onError(TIFF*, void* user, const char* module, const char* format, va_list args) {
    auto* input = static_cast<TiffInput*>(user);
    if (!input->failed) {
        input->failed = true;
        char text[400];
        std::vsnprintf(text, sizeof text, format, args);
        std::snprintf(input->message, sizeof input->message, "%s: %s", module != nullptr ? module : "libtiff", text);
    }
    return 1;  // handled: libtiff's global handler (stderr) is not called
}

int onWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

tmsize_t readProc(thandle_t handle, void* out, tmsize_t n) {
    auto* input = static_cast<TiffInput*>(handle);
    if (n <= 0) return 0;
    const std::size_t got = input->source->readAt(input->offset, out, static_cast<std::size_t>(n));
    input->offset += got;
    return static_cast<tmsize_t>(got);
}

tmsize_t writeProc(thandle_t, void*, tmsize_t) { return -1; }

toff_t seekProc(thandle_t handle, toff_t offset, int whence) {
    auto* input = static_cast<TiffInput*>(handle);
    std::uint64_t base = 0;
    if (whence == SEEK_CUR) base = input->offset;
    if (whence == SEEK_END) base = input->size;
    std::uint64_t to = 0;
    if (!checkedAdd(base, offset, &to)) return static_cast<toff_t>(-1);
    input->offset = to;
    return to;
}

int closeProc(thandle_t) { return 0; }
toff_t sizeProc(thandle_t handle) { return static_cast<TiffInput*>(handle)->size; }

// Memory is read through the same calls as a file, not mapped: libtiff's
// path and words are then the same for both.
int mapProc(thandle_t, void**, toff_t*) { return 0; }

void unmapProc(thandle_t, void*, toff_t) {}

struct TiffCloser {
    const Libtiff* lib;
    void operator()(TIFF* tif) const { lib->close(tif); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

struct OptionsFreer {
    const Libtiff* lib;
    void operator()(TIFFOpenOptions* options) const { lib->optionsFree(options); }
};

enum class Colour { grey, palette, rgb, cmyk, viaRgba };

// How the stored samples make a pixel.
struct Layout {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    unsigned bits = 8;
    bool floats = false;
    unsigned samples = 1;  // per pixel
    bool separate = false;
    Colour colour = Colour::grey;
    bool invert = false;    // min-is-white
    int alpha = -1;         // the sample that is alpha, -1 for none
    bool associated = false;
    std::uint16_t compression = COMPRESSION_NONE;
    unsigned char palette[256][3] = {};
};

// The channel of the picture a sample goes to, -1 for none.
int channelOf(const Layout& layout, unsigned sample) {
    if (static_cast<int>(sample) == layout.alpha) return 3;
    switch (layout.colour) {
    case Colour::grey:
    case Colour::palette: return sample == 0 ? 0 : -1;
    case Colour::rgb: return sample < 3 ? static_cast<int>(sample) : -1;
    case Colour::cmyk: return sample < 4 ? static_cast<int>(sample) : -1;
    case Colour::viaRgba: break;
    }
    return -1;
}

unsigned reduce16(unsigned v) { return (v * 255 + 32895) >> 16; }

template <typename Float>
unsigned char fromFloat(Float v) {
    if (!(v > 0)) return 0;  // NaN too
    if (v >= 1) return 255;
    return static_cast<unsigned char>(v * 255 + Float(0.5));
}

// Samples `first`, `first + step`, ... of a row, `count` of them, reduced to
// 8 bits, into every fourth byte of `out`.
void scatter(const Layout& layout, const unsigned char* row, std::size_t first, std::size_t step,
             std::size_t count, unsigned char* out) {
    const unsigned char flip = layout.invert ? 255 : 0;
    std::size_t index = first;
    const bool index8 = layout.colour == Colour::palette && first == 0;
    switch (layout.bits) {
    case 1:
    case 2:
    case 4: {
        const unsigned bits = layout.bits;
        const unsigned max = (1u << bits) - 1;
        const unsigned scale = index8 ? 1 : 255 / max;
        for (std::size_t i = 0; i < count; ++i, index += step, out += 4) {
            const std::size_t bit = index * bits;
            const unsigned v = (row[bit >> 3] >> (8 - bits - (bit & 7))) & max;
            *out = static_cast<unsigned char>(v * scale) ^ flip;
        }
        break;
    }
    case 8:
        for (std::size_t i = 0; i < count; ++i, index += step, out += 4) *out = row[index] ^ flip;
        break;
    case 16:
        if (layout.floats) return;  // refused before
        for (std::size_t i = 0; i < count; ++i, index += step, out += 4) {
            std::uint16_t v;
            std::memcpy(&v, row + index * 2, 2);
            *out = static_cast<unsigned char>(reduce16(v)) ^ flip;
        }
        break;
    case 32:
        for (std::size_t i = 0; i < count; ++i, index += step, out += 4) {
            float v;
            std::memcpy(&v, row + index * 4, 4);
            *out = fromFloat(v) ^ flip;
        }
        break;
    case 64:
        for (std::size_t i = 0; i < count; ++i, index += step, out += 4) {
            double v;
            std::memcpy(&v, row + index * 8, 8);
            *out = fromFloat(v) ^ flip;
        }
        break;
    default: break;
    }
}

// Every sample of a contiguous row (or the one plane's samples of a
// separate one) to the picture's channels.
void scatterRow(const Layout& layout, const unsigned char* row, unsigned plane, std::size_t count,
                unsigned char* out) {
    if (!layout.separate) {
        for (unsigned s = 0; s < layout.samples; ++s) {
            const int channel = channelOf(layout, s);
            if (channel >= 0) scatter(layout, row, s, layout.samples, count, out + channel);
        }
        return;
    }
    const int channel = channelOf(layout, plane);
    if (channel >= 0) scatter(layout, row, 0, 1, count, out + channel);
}

// The channels as scattered to straight RGBA.
void finishPixels(const Layout& layout, unsigned char* p, std::size_t count) {
    const StraightAlphaTable& straight = straightAlphaTable();
    for (std::size_t i = 0; i < count; ++i, p += 4) {
        switch (layout.colour) {
        case Colour::grey: p[1] = p[2] = p[0]; break;
        case Colour::palette: {
            const unsigned char* entry = layout.palette[p[0]];
            p[0] = entry[0];
            p[1] = entry[1];
            p[2] = entry[2];
            break;
        }
        case Colour::cmyk: {
            const unsigned k = 255u - p[3];
            p[0] = static_cast<unsigned char>(((255u - p[0]) * k + 127) / 255);
            p[1] = static_cast<unsigned char>(((255u - p[1]) * k + 127) / 255);
            p[2] = static_cast<unsigned char>(((255u - p[2]) * k + 127) / 255);
            break;
        }
        case Colour::rgb:
        case Colour::viaRgba: break;
        }
        if (layout.alpha < 0) {
            p[3] = 255;
        } else if (layout.associated) {
            const unsigned char* divided = straight[p[3]].data();
            for (int c = 0; c < 3; ++c) p[c] = divided[p[c]];
        }
    }
}

// 8-bit RGB or RGBA rows the commonest case, without the general passes.
bool fastRow(const Layout& layout, const unsigned char* row, std::size_t count, unsigned char* out) {
    if (layout.separate || layout.bits != 8 || layout.colour != Colour::rgb || layout.invert) return false;
    if (layout.samples == 3 && layout.alpha < 0) {
        for (std::size_t i = 0; i < count; ++i, row += 3, out += 4) {
            out[0] = row[0];
            out[1] = row[1];
            out[2] = row[2];
            out[3] = 255;
        }
        return true;
    }
    if (layout.samples == 4 && layout.alpha == 3) {
        std::memcpy(out, row, count * 4);
        if (!layout.associated) return true;
        const StraightAlphaTable& straight = straightAlphaTable();
        for (std::size_t i = 0; i < count; ++i, out += 4) {
            if (out[3] == 255) continue;
            const unsigned char* divided = straight[out[3]].data();
            out[0] = divided[out[0]];
            out[1] = divided[out[1]];
            out[2] = divided[out[2]];
        }
        return true;
    }
    return false;
}

struct Run {
    const Libtiff& lib;
    TIFF* tif;
    TiffInput& input;
    const Layout& layout;
    unsigned char* pixels;
};

std::string ull(std::uint64_t v) { return std::to_string(v); }

DecodeResult libraryFailure(const TiffInput& input, const char* what) {
    const std::string message = input.failed ? input.message : what;
    std::string lower = message;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* sign : {"out of memory", "no space", "cannot allocate", "memory allocation"})
        if (lower.find(sign) != std::string::npos) return failure(ReadError::outOfMemory, "TIFF", message);
    for (const char* sign : {"read error", "cannot read", "can not read", "io error", "not enough data", "premature", "unexpected end",
                             "past end", "beyond end", "end of file", "short read", "seek error"})
        if (lower.find(sign) != std::string::npos) return failure(ReadError::truncated, "TIFF", message);
    return failure(ReadError::corrupt, "TIFF", message);
}

// Uncompressed strips are read here a row at a time, straight from the
// file: libtiff would first copy the row's whole strip into memory (a whole
// plane of a picture in separate planes, or one of two halves of it), the
// strip chopping it does being for single contiguous strips only. The rows
// come out as libtiff gives them: bits reversed for FillOrder 2, samples
// put in this machine's byte order.
struct PlainStrips {
    std::uint32_t rowsPerStrip = 1;
    std::uint32_t stripsPerPlane = 1;
    std::uint32_t strips = 0;
    bool reverseBits = false;
    unsigned swapBytes = 0;  // a sample's bytes when they are to be swapped
};

PlainStrips plainStrips(const Run& run) {
    const Layout& layout = run.layout;
    PlainStrips plain;
    run.lib.getFieldDefaulted(run.tif, TIFFTAG_ROWSPERSTRIP, &plain.rowsPerStrip);
    plain.rowsPerStrip = std::min(std::max<std::uint32_t>(plain.rowsPerStrip, 1), layout.height);
    plain.stripsPerPlane = (layout.height - 1) / plain.rowsPerStrip + 1;
    plain.strips = run.lib.numberOfStrips(run.tif);
    std::uint16_t fillOrder = FILLORDER_MSB2LSB;
    run.lib.getFieldDefaulted(run.tif, TIFFTAG_FILLORDER, &fillOrder);
    plain.reverseBits = fillOrder == FILLORDER_LSB2MSB;
    const std::uint16_t one = 1;
    unsigned char first = 0;
    std::memcpy(&first, &one, 1);
    const bool bigEndianFile = run.input.source->head()[0] == 'M';
    if (layout.bits >= 16 && bigEndianFile == (first == 1)) plain.swapBytes = layout.bits / 8;
    return plain;
}

unsigned char reversed(unsigned char b) {
    b = static_cast<unsigned char>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = static_cast<unsigned char>((b & 0xCC) >> 2 | (b & 0x33) << 2);
    return static_cast<unsigned char>((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

DecodeResult readPlainRow(const Run& run, const PlainStrips& plain, unsigned plane, std::uint32_t y,
                          unsigned char* row, std::size_t bytes) {
    const std::uint64_t strip = std::uint64_t{plane} * plain.stripsPerPlane + y / plain.rowsPerStrip;
    if (strip >= plain.strips) return failure(ReadError::corrupt, "TIFF", "no strip " + ull(strip));
    const std::uint64_t at = run.lib.strileOffset(run.tif, static_cast<std::uint32_t>(strip)) +
                             std::uint64_t{y % plain.rowsPerStrip} * bytes;
    if (run.input.source->readAt(at, row, bytes) != bytes)
        return failure(ReadError::truncated, "TIFF", "strip " + ull(strip) + " cut short");
    if (plain.reverseBits)
        for (std::size_t i = 0; i < bytes; ++i) row[i] = reversed(row[i]);
    if (plain.swapBytes != 0)
        for (std::size_t i = 0; i + plain.swapBytes <= bytes; i += plain.swapBytes)
            std::reverse(row + i, row + i + plain.swapBytes);
    return {};
}

DecodeResult readStrips(const Run& run) {
    const Layout& layout = run.layout;
    const tmsize_t rowBytes = run.lib.scanlineSize(run.tif);
    if (rowBytes <= 0) return libraryFailure(run.input, "no scanline size");
    std::vector<unsigned char> row(static_cast<std::size_t>(rowBytes));
    const unsigned planes = layout.separate ? layout.samples : 1;
    const std::size_t stride = std::size_t{layout.width} * 4;
    const bool plain = layout.compression == COMPRESSION_NONE;
    const PlainStrips strips = plain ? plainStrips(run) : PlainStrips{};
    for (unsigned plane = 0; plane < planes; ++plane) {
        if (layout.separate && channelOf(layout, plane) < 0) continue;
        for (std::uint32_t y = 0; y < layout.height; ++y) {
            if (plain) {
                DecodeResult got = readPlainRow(run, strips, plane, y, row.data(), row.size());
                if (got.error != ReadError::none) return got;
            } else if (run.lib.readScanline(run.tif, row.data(), y, static_cast<std::uint16_t>(plane)) < 0) {
                return libraryFailure(run.input, "a row cannot be read");
            }
            unsigned char* out = run.pixels + (layout.height - 1 - y) * stride;
            if (fastRow(layout, row.data(), layout.width, out)) continue;
            scatterRow(layout, row.data(), plane, layout.width, out);
            if (!layout.separate) finishPixels(layout, out, layout.width);
        }
    }
    if (layout.separate) finishPixels(layout, run.pixels, std::size_t{layout.width} * layout.height);
    return {};
}

DecodeResult readTiles(const Run& run) {
    const Layout& layout = run.layout;
    std::uint32_t tileWidth = 0;
    std::uint32_t tileHeight = 0;
    run.lib.getField(run.tif, TIFFTAG_TILEWIDTH, &tileWidth);
    run.lib.getField(run.tif, TIFFTAG_TILELENGTH, &tileHeight);
    const tmsize_t tileBytes = run.lib.tileSize(run.tif);
    const tmsize_t rowBytes = run.lib.tileRowSize(run.tif);
    if (tileWidth == 0 || tileHeight == 0 || tileBytes <= 0 || rowBytes <= 0)
        return failure(ReadError::corrupt, "TIFF", "tile size zero");
    if (static_cast<std::uint64_t>(tileBytes) > kMaxTileBytes)
        return {ReadError::unsupported,
                "the TIFF file's tiles are " + ull(static_cast<std::uint64_t>(tileBytes)) +
                    " bytes each, more than this reader takes (16 MiB)",
                "tile of " + ull(static_cast<std::uint64_t>(tileBytes)) + " bytes"};
    std::vector<unsigned char> tile(static_cast<std::size_t>(tileBytes));
    const std::uint32_t across = (layout.width - 1) / tileWidth + 1;
    const std::uint32_t down = (layout.height - 1) / tileHeight + 1;
    const unsigned planes = layout.separate ? layout.samples : 1;
    const std::size_t stride = std::size_t{layout.width} * 4;
    for (unsigned plane = 0; plane < planes; ++plane) {
        if (layout.separate && channelOf(layout, plane) < 0) continue;
        for (std::uint32_t ty = 0; ty < down; ++ty)
            for (std::uint32_t tx = 0; tx < across; ++tx) {
                const std::uint32_t index = (plane * down + ty) * across + tx;
                if (run.lib.readEncodedTile(run.tif, index, tile.data(), tileBytes) < 0)
                    return libraryFailure(run.input, "a tile cannot be read");
                const std::uint32_t x0 = tx * tileWidth;
                const std::uint32_t y0 = ty * tileHeight;
                const std::size_t columns = std::min(tileWidth, layout.width - x0);
                const std::uint32_t rows = std::min(tileHeight, layout.height - y0);
                for (std::uint32_t r = 0; r < rows; ++r) {
                    const unsigned char* in = tile.data() + std::size_t(r) * static_cast<std::size_t>(rowBytes);
                    unsigned char* out = run.pixels + (layout.height - 1 - (y0 + r)) * stride + std::size_t{x0} * 4;
                    if (fastRow(layout, in, columns, out)) continue;
                    scatterRow(layout, in, plane, columns, out);
                    if (!layout.separate) finishPixels(layout, out, columns);
                }
            }
    }
    if (layout.separate) finishPixels(layout, run.pixels, std::size_t{layout.width} * layout.height);
    return {};
}

// libtiff's own conversion, for the kinds it alone converts; the stored
// row order kept whatever the Orientation tag says.
DecodeResult readViaRgba(const Run& run) {
    char message[1024] = {};
    TIFFRGBAImage image;
    if (!run.lib.rgbaOk(run.tif, message) || !run.lib.rgbaBegin(&image, run.tif, 1, message))
        return {ReadError::unsupported, std::string("the TIFF file uses a variant this reader does not take (") +
                                            message + ")", message};
    image.orientation = ORIENTATION_TOPLEFT;
    image.req_orientation = ORIENTATION_BOTLEFT;
    const int ok = run.lib.rgbaGet(&image, reinterpret_cast<std::uint32_t*>(run.pixels), run.layout.width,
                                   run.layout.height);
    run.lib.rgbaEnd(&image);
    if (!ok) return libraryFailure(run.input, "the picture cannot be read");
    // ABGR packed words, so R, G, B, A in memory on a little-endian machine;
    // alpha stays associated, as libtiff gives it.
    return {};
}

DecodeResult unsupported(const std::string& kind) {
    return {ReadError::unsupported, "the TIFF file holds " + kind + ", a kind this reader does not take",
            "unsupported: " + kind};
}

const char* compressionName(std::uint16_t compression) {
    switch (compression) {
    case COMPRESSION_NONE: return "no compression";
    case COMPRESSION_LZW: return "LZW";
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE: return "Deflate";
    case COMPRESSION_PACKBITS: return "PackBits";
    case COMPRESSION_JPEG: return "JPEG";
    case COMPRESSION_OJPEG: return "old-style JPEG";
    case COMPRESSION_CCITTRLE:
    case COMPRESSION_CCITTRLEW:
    case COMPRESSION_CCITTFAX3:
    case COMPRESSION_CCITTFAX4: return "CCITT fax";
    case COMPRESSION_LZMA: return "LZMA";
    case COMPRESSION_ZSTD: return "Zstandard";
    case COMPRESSION_WEBP: return "WebP";
    case COMPRESSION_JBIG: return "JBIG";
    default: return nullptr;
    }
}

// The most decoded bytes one compressed byte can give (rows: for fax, the
// most rows), for each compression.
std::uint64_t bestRatio(std::uint16_t compression, bool* rows) {
    *rows = false;
    switch (compression) {
    case COMPRESSION_NONE: return 1;
    case COMPRESSION_PACKBITS: return 64;
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE: return 1032;
    case COMPRESSION_LZW: return 4096;
    case COMPRESSION_JPEG:
    case COMPRESSION_OJPEG: return 16384;
    case COMPRESSION_CCITTRLE:
    case COMPRESSION_CCITTRLEW:
    case COMPRESSION_CCITTFAX3:
    case COMPRESSION_CCITTFAX4: *rows = true; return 8;
    default: return std::uint64_t{1} << 20;
    }
}

// Every strip or tile inside the file and long enough for its rows.
// `held`: the most libtiff holds at once beside the picture and the reader's
// row or tile: a strip's or tile's stored bytes where it copies them first
// (compressed data), and for the kinds its RGBA reader converts, one decoded
// strip or tile too.
DecodeResult checkStriles(const Libtiff& lib, TIFF* tif, const Layout& layout, std::uint64_t fileSize,
                          std::uint64_t* held) {
    const bool tiled = lib.isTiled(tif) != 0;
    const std::uint32_t count = tiled ? lib.numberOfTiles(tif) : lib.numberOfStrips(tif);
    std::uint32_t rowsPer = 0;
    std::uint64_t bytesPer = 0;  // decoded, of one strip or tile
    std::uint64_t rowBytes = 0;
    if (tiled) {
        std::uint32_t tileWidth = 0;
        lib.getField(tif, TIFFTAG_TILEWIDTH, &tileWidth);
        lib.getField(tif, TIFFTAG_TILELENGTH, &rowsPer);
        const tmsize_t size = lib.tileSize(tif);
        const tmsize_t row = lib.tileRowSize(tif);
        if (size <= 0 || row <= 0 || rowsPer == 0 || tileWidth == 0)
            return failure(ReadError::corrupt, "TIFF", "tile size zero");
        bytesPer = static_cast<std::uint64_t>(size);
        rowBytes = static_cast<std::uint64_t>(row);
    } else {
        lib.getFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPer);
        rowsPer = std::min(std::max<std::uint32_t>(rowsPer, 1), layout.height);
        const tmsize_t row = lib.scanlineSize(tif);
        if (row <= 0) return failure(ReadError::corrupt, "TIFF", "scanline size zero");
        rowBytes = static_cast<std::uint64_t>(row);
        if (!checkedMul(rowBytes, rowsPer, &bytesPer)) return failure(ReadError::corrupt, "TIFF", "strip size");
    }
    if (count == 0) return failure(ReadError::corrupt, "TIFF", "no strips");
    bool inRows = false;
    const std::uint64_t ratio = bestRatio(layout.compression, &inRows);
    const std::uint64_t perPlane = layout.separate ? count / layout.samples : count;
    const bool viaRgba = layout.colour == Colour::viaRgba;
    std::uint64_t stored = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        // Only what the picture is made of: not the planes it drops (libtiff's
        // RGBA reader reads them all).
        if (!viaRgba && layout.separate && perPlane != 0 && channelOf(layout, static_cast<unsigned>(i / perPlane)) < 0)
            continue;
        const std::uint64_t offset = lib.strileOffset(tif, i);
        const std::uint64_t bytes = lib.strileByteCount(tif, i);
        if (layout.compression != COMPRESSION_NONE) stored = std::max(stored, bytes);
        std::uint64_t end = 0;
        if (!checkedAdd(offset, bytes, &end) || end > fileSize)
            return failure(ReadError::truncated, "TIFF",
                           "strip or tile " + ull(i) + " runs to byte " + ull(end) + " of " + ull(fileSize));
        // The last strip of a plane holds only the rows left.
        std::uint64_t want = bytesPer;
        std::uint64_t rows = rowsPer;
        if (!tiled && perPlane != 0 && (i % perPlane) == perPlane - 1) {
            rows = layout.height - (perPlane - 1) * std::uint64_t{rowsPer};
            if (rows > rowsPer) rows = rowsPer;
            want = rows * rowBytes;
        }
        std::uint64_t most = 0;
        if (!checkedMul(bytes, ratio, &most)) most = std::numeric_limits<std::uint64_t>::max();
        const bool short_ = inRows ? most < rows : most < want;
        if (short_)
            return {ReadError::truncated,
                    "the TIFF file's strip or tile " + ull(i) + " holds " + ull(bytes) +
                        " bytes, too few to code its " + ull(want) + " bytes of samples with " +
                        compressionName(layout.compression),
                    "strip " + ull(i) + ": " + ull(bytes) + " bytes for " + ull(want)};
    }
    *held = stored + (viaRgba ? bytesPer : 0);
    return {};
}

// The colour map, 8-bit, as the class header says.
void loadPalette(const Libtiff& lib, TIFF* tif, Layout* layout) {
    std::uint16_t* red = nullptr;
    std::uint16_t* green = nullptr;
    std::uint16_t* blue = nullptr;
    lib.getField(tif, TIFFTAG_COLORMAP, &red, &green, &blue);
    const std::size_t entries = std::size_t{1} << layout->bits;
    bool wide = false;
    for (std::size_t i = 0; i < entries; ++i)
        if (red[i] >= 256 || green[i] >= 256 || blue[i] >= 256) wide = true;
    for (std::size_t i = 0; i < entries; ++i) {
        const std::uint16_t v[3] = {red[i], green[i], blue[i]};
        for (int c = 0; c < 3; ++c)
            layout->palette[i][c] = static_cast<unsigned char>(wide ? reduce16(v[c]) : v[c]);
    }
}

// The layout from the first directory's tags; an empty result when it is one taken.
DecodeResult readLayout(const Libtiff& lib, TIFF* tif, Layout* layout) {
    std::uint16_t bits = 1, samples = 1, format = SAMPLEFORMAT_UINT, planar = PLANARCONFIG_CONTIG;
    std::uint16_t photometric = 0, compression = COMPRESSION_NONE;
    lib.getFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    lib.getFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    lib.getFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
    lib.getFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    lib.getFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    layout->compression = compression;
    if (!lib.getField(tif, TIFFTAG_PHOTOMETRIC, &photometric)) {
        // libtiff's own guess for files without it: grey for one sample, RGB for three.
        photometric = samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    }
    if (!lib.codecConfigured(compression)) {
        const char* name = compressionName(compression);
        return unsupported(name != nullptr ? std::string(name) + " data, which this build cannot decode"
                                           : "compression " + ull(compression));
    }
    layout->samples = samples;
    layout->separate = planar == PLANARCONFIG_SEPARATE && samples > 1;
    layout->bits = bits;
    if (format == SAMPLEFORMAT_IEEEFP) {
        if (bits != 32 && bits != 64) return unsupported(ull(bits) + "-bit floating-point samples");
        layout->floats = true;
    } else if (format != SAMPLEFORMAT_UINT && format != SAMPLEFORMAT_VOID) {
        return unsupported(format == SAMPLEFORMAT_INT ? "signed integer samples" : "samples of format " + ull(format));
    } else if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16) {
        return unsupported(ull(bits) + "-bit samples");
    }

    std::uint16_t extraCount = 0;
    std::uint16_t* extras = nullptr;
    lib.getFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extras);
    unsigned colourSamples = 1;
    switch (photometric) {
    case PHOTOMETRIC_MINISWHITE: layout->invert = true; /* fall through */
    case PHOTOMETRIC_MINISBLACK: layout->colour = Colour::grey; break;
    case PHOTOMETRIC_PALETTE:
        if (layout->floats || bits > 8) return unsupported(ull(bits) + "-bit palette indices");
        layout->colour = Colour::palette;
        break;
    case PHOTOMETRIC_RGB: layout->colour = Colour::rgb; colourSamples = 3; break;
    case PHOTOMETRIC_SEPARATED: {
        std::uint16_t inkSet = INKSET_CMYK;
        lib.getFieldDefaulted(tif, TIFFTAG_INKSET, &inkSet);
        if (inkSet != INKSET_CMYK || samples - extraCount != 4) return unsupported("inks other than CMYK");
        layout->colour = Colour::cmyk;
        colourSamples = 4;
        break;
    }
    case PHOTOMETRIC_YCBCR:
        if (compression == COMPRESSION_JPEG) {
            // libjpeg converts to RGB; the sizes of rows follow.
            lib.setField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
            layout->colour = Colour::rgb;
            colourSamples = 3;
        } else {
            layout->colour = Colour::viaRgba;
        }
        break;
    case PHOTOMETRIC_CIELAB: return unsupported("CIE L*a*b* colour");
    case PHOTOMETRIC_LOGLUV:
    case PHOTOMETRIC_LOGL: return unsupported("LogLuv colour");
    default: return unsupported("photometric interpretation " + ull(photometric));
    }
    if (compression == COMPRESSION_OJPEG) layout->colour = Colour::viaRgba;
    if (layout->colour == Colour::viaRgba) return {};
    if (samples < colourSamples || (layout->colour == Colour::palette && samples != 1 + extraCount))
        return failure(ReadError::corrupt, "TIFF", ull(samples) + " samples a pixel for its colours");
    if (extraCount != 0 && extras != nullptr &&
        (extras[0] == EXTRASAMPLE_ASSOCALPHA || extras[0] == EXTRASAMPLE_UNASSALPHA) &&
        samples > colourSamples) {
        layout->alpha = static_cast<int>(colourSamples);
        layout->associated = extras[0] == EXTRASAMPLE_ASSOCALPHA;
    }
    if (layout->colour == Colour::cmyk && layout->alpha >= 0) return unsupported("CMYK with alpha");
    if (layout->colour == Colour::palette) loadPalette(lib, tif, layout);
    return {};
}

}  // namespace

DecodeResult decodeTiff(ByteSource& source, const Limits& limits, Picture* picture) {
    std::uint64_t size = 0;
    if (!source.remaining(&size)) return failure(ReadError::cannotOpen, "TIFF", "the file's size is unknown");
    const Libtiff& lib = libtiff();
    if (!lib.error.empty()) return cannotLoad("TIFF", lib);

    TiffInput input{};
    input.source = &source;
    input.size = size;
    std::unique_ptr<TIFFOpenOptions, OptionsFreer> options(lib.optionsAlloc(), OptionsFreer{&lib});
    if (!options) return failure(ReadError::outOfMemory, "TIFF", "open options");
    lib.optionsSetError(options.get(), onError, &input);
    lib.optionsSetWarning(options.get(), onWarning, &input);
    // libtiff's own tables follow the file's size; a file cannot ask for more.
    std::uint64_t most = 0;
    if (!checkedMul(size, 8, &most) || !checkedAdd(most, 16u << 20, &most) ||
        most > static_cast<std::uint64_t>(std::numeric_limits<tmsize_t>::max()))
        most = static_cast<std::uint64_t>(std::numeric_limits<tmsize_t>::max());
    lib.optionsSetMaxAlloc(options.get(), static_cast<tmsize_t>(most));

    TiffHandle tif(lib.clientOpen("TIFF", "rm", &input, readProc, writeProc,
                                  seekProc, closeProc, sizeProc, mapProc, unmapProc, options.get()),
                   TiffCloser{&lib});
    if (!tif) {
        if (size < 8) return failure(ReadError::truncated, "TIFF", "header cut short");
        return libraryFailure(input, "the file cannot be opened");
    }

    Layout layout;
    lib.getField(tif.get(), TIFFTAG_IMAGEWIDTH, &layout.width);
    lib.getField(tif.get(), TIFFTAG_IMAGELENGTH, &layout.height);
    DecodeResult sized = checkSize("TIFF", layout.width, layout.height, limits);
    if (sized.error != ReadError::none) return sized;
    DecodeResult judged = readLayout(lib, tif.get(), &layout);
    if (judged.error != ReadError::none) return judged;
    std::uint64_t held = 0;
    DecodeResult fits = checkStriles(lib, tif.get(), layout, size, &held);
    if (fits.error != ReadError::none) return fits;

    std::size_t bytes = 0;
    if (!bufferBytes(layout.width, layout.height, 4, &bytes))
        return failure(ReadError::tooLarge, "TIFF", "picture over the address space");
    // What libtiff holds beside the picture is held to what the largest
    // picture within the pixel limit may take: 4 bytes a pixel and 16 MiB.
    std::uint64_t budget = 0;
    std::uint64_t wanted = 0;
    if (!checkedMul(limits.maxPixels, 4, &budget) || !checkedAdd(budget, kMaxTileBytes, &budget))
        budget = std::numeric_limits<std::uint64_t>::max();
    if (!checkedAdd(bytes, held, &wanted) || wanted > budget)
        return {ReadError::tooLarge,
                "the TIFF file's strips or tiles would have libtiff hold " + ull(held) + " bytes beside the " +
                    ull(bytes) + "-byte picture, more than this reader takes (" + ull(budget) + " in all)",
                "held " + ull(held) + " + picture " + ull(bytes) + " over " + ull(budget)};
    PixelBuffer pixels(static_cast<unsigned char*>(std::malloc(bytes)));
    if (!pixels) return failure(ReadError::outOfMemory, "TIFF", ull(bytes) + " bytes for the picture");

    const Run run{lib, tif.get(), input, layout, pixels.get()};
    DecodeResult read;
    if (layout.colour == Colour::viaRgba)
        read = readViaRgba(run);
    else if (lib.isTiled(tif.get()))
        read = readTiles(run);
    else
        read = readStrips(run);
    if (read.error != ReadError::none) return read;

    picture->pixels = pixels.release();
    picture->width = layout.width;
    picture->height = layout.height;
    return {};
}

}  // namespace host::image
