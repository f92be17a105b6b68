/*
 * Each function decodes one image file into a tightly packed 8-bit RGBA block, using a different
 * library for each. They share one contract: the pixels are owned by the returned Decoded, and a
 * failure at any step returns an empty Decoded, which tests false. The JPEG and WebP decoders need
 * the file in memory and get it from readWholeFile, while the others hand their library a path or
 * an open FILE. Library handles sit in RAII owners, so the early returns need no cleanup of their
 * own.
 */
#include "BareDecoders.h"

#include <ImfArray.h>
#include <ImfRgbaFile.h>
#include <gif_lib.h>
#include <png.h>
#include <spng.h>
#include <stb_image.h>
#include <tiffio.h>
#include <turbojpeg.h>
#include <webp/decode.h>

#include <cmath>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

namespace bench {
namespace {

// unique_ptr skips its deleter for a null pointer, so a failed fopen never reaches fclose.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

struct PngReader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    // Runs on every exit from decodeWithLibpng, including when the info struct was never created;
    // hence the null passed in place of its address.
    ~PngReader() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

// Takes the size from the offset at the end of the file, then rewinds and reads once. An empty
// file counts as a failure, as does a short read, and after the latter `bytes` has already been
// resized, so callers must not use it when this returns false.
bool readWholeFile(const std::string& path, std::vector<unsigned char>* bytes) {
    File file(std::fopen(path.c_str(), "rb"));
    if (!file || std::fseek(file.get(), 0, SEEK_END) != 0) return false;
    const long size = std::ftell(file.get());
    // ftell reports failure as -1, so this one test covers both that and the empty file before the
    // cast to an unsigned size.
    if (size <= 0 || std::fseek(file.get(), 0, SEEK_SET) != 0) return false;
    bytes->resize(static_cast<std::size_t>(size));
    return std::fread(bytes->data(), 1, bytes->size(), file.get()) == bytes->size();
}

}  // namespace

// The null callbacks select libpng's default error handling, which jumps to the buffer set by
// setjmp below. `file` is declared before `reader` so that it is closed only after the read struct
// is gone.
Decoded decodeWithLibpng(const std::string& path) {
    File file(std::fopen(path.c_str(), "rb"));
    if (!file) return {};
    PngReader reader;
    reader.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!reader.png) return {};
    reader.info = png_create_info_struct(reader.png);
    if (!reader.info) return {};
    Decoded out;
    std::vector<png_bytep> rows;
    // Has to precede the first libpng call that can raise an error. `out` and `rows` are declared
    // above it because a longjmp may not skip the destructor of an object created after the
    // setjmp.
    if (setjmp(png_jmpbuf(reader.png))) return {};
    png_init_io(reader.png, file.get());
    png_read_info(reader.png, reader.info);
    const png_uint_32 width = png_get_image_width(reader.png, reader.info);
    const png_uint_32 height = png_get_image_height(reader.png, reader.info);
    // The transforms any RGBA consumer sets; each is a no-op on a file that
    // does not need it.
    png_set_expand(reader.png);
    // Scales by rounding instead of dropping the low byte: 0x00ff becomes 1, where plain
    // truncation would give 0.
    png_set_scale_16(reader.png);
    png_set_gray_to_rgb(reader.png);
    // Appends an opaque alpha only where there is none, so every row ends up with four channels
    // and the stride of width * 4 holds.
    png_set_filler(reader.png, 0xff, PNG_FILLER_AFTER);
    png_set_interlace_handling(reader.png);
    // Applies the transforms requested above to the row layout, so it must come after the last of
    // them and before any row is read.
    png_read_update_info(reader.png, reader.info);
    const std::size_t stride = static_cast<std::size_t>(width) * 4;
    out.pixels.reset(static_cast<unsigned char*>(std::malloc(stride * height)));
    if (!out.pixels) return {};
    rows.resize(height);
    // Points each row into the single block: at 2048 pixels wide the stride is 8192, and row 3
    // starts at byte 24576.
    for (png_uint_32 y = 0; y < height; ++y) rows[y] = out.pixels.get() + stride * y;
    png_read_image(reader.png, rows.data());
    out.width = width;
    out.height = height;
    return out;
}

Decoded decodeWithTurboJpeg(const std::string& path) {
    std::vector<unsigned char> bytes;
    if (!readWholeFile(path, &bytes)) return {};
    std::unique_ptr<void, int (*)(tjhandle)> handle(tjInitDecompress(), tjDestroy);
    if (!handle) return {};
    int width = 0;
    int height = 0;
    int subsampling = 0;
    int colorspace = 0;
    if (tjDecompressHeader3(handle.get(), bytes.data(), bytes.size(), &width, &height, &subsampling, &colorspace) != 0)
        return {};
    Decoded out;
    // Widened before multiplying so that large pictures do not overflow int. It matches the pitch
    // of 0 given to tjDecompress2, which means packed rows.
    const std::size_t stride = static_cast<std::size_t>(width) * 4;
    out.pixels.reset(static_cast<unsigned char*>(std::malloc(stride * static_cast<std::size_t>(height))));
    if (!out.pixels) return {};
    // Default flags: accurate DCT and smooth upsampling, as the host's reader.
    if (tjDecompress2(handle.get(), bytes.data(), bytes.size(), out.pixels.get(), width, 0, height, TJPF_RGBA, 0) != 0)
        return {};
    out.width = static_cast<std::uint32_t>(width);
    out.height = static_cast<std::uint32_t>(height);
    return out;
}

Decoded decodeWithLibspng(const std::string& path) {
    File file(std::fopen(path.c_str(), "rb"));
    if (!file) return {};
    // The context reads from `file` without owning it, so `file` is declared first and outlives
    // it.
    std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> ctx(spng_ctx_new(0), spng_ctx_free);
    if (!ctx || spng_set_png_file(ctx.get(), file.get()) != 0) return {};
    spng_ihdr ihdr{};
    std::size_t size = 0;
    if (spng_get_ihdr(ctx.get(), &ihdr) != 0 || spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size) != 0)
        return {};
    Decoded out;
    out.pixels.reset(static_cast<unsigned char*>(std::malloc(size)));
    if (!out.pixels) return {};
    // tRNS applied, as every RGBA consumer wants.
    if (spng_decode_image(ctx.get(), out.pixels.get(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS) != 0) return {};
    out.width = ihdr.width;
    out.height = ihdr.height;
    return out;
}

Decoded decodeWithStbImage(const std::string& path) {
    int width = 0;
    int height = 0;
    int channels = 0;
    Decoded out;
    // The 4 asks for RGBA whatever the file holds; `channels` only receives the file's own count.
    // FreeDeleter fits this buffer as long as stb_image keeps its default malloc.
    out.pixels.reset(stbi_load(path.c_str(), &width, &height, &channels, 4));
    if (!out.pixels) return {};
    out.width = static_cast<std::uint32_t>(width);
    out.height = static_cast<std::uint32_t>(height);
    return out;
}

Decoded decodeWithGiflib(const std::string& path) {
    int error = 0;
    std::unique_ptr<GifFileType, void (*)(GifFileType*)> gif(DGifOpenFileName(path.c_str(), &error),
                                                             [](GifFileType* g) { DGifCloseFile(g, nullptr); });
    if (!gif || DGifSlurp(gif.get()) != GIF_OK) return {};
    const SavedImage& frame = gif->SavedImages[0];
    // A frame's own colour table takes precedence over the global one; a file with neither is
    // refused below.
    const ColorMapObject* table = frame.ImageDesc.ColorMap ? frame.ImageDesc.ColorMap : gif->SColorMap;
    if (table == nullptr || frame.ImageDesc.Width != gif->SWidth || frame.ImageDesc.Height != gif->SHeight) return {};
    GraphicsControlBlock control{};
    // Without a graphics control block the index is NO_TRANSPARENT_COLOR, which is negative, so no
    // table entry matches it and all stay opaque.
    const int transparent =
        DGifSavedExtensionToGCB(gif.get(), 0, &control) == GIF_OK ? control.TransparentColor : NO_TRANSPARENT_COLOR;
    // Sized for every value a raster byte can take and zeroed, so an index beyond the table is
    // still in bounds: with 4 colours, index 7 gives transparent black.
    unsigned char rgba[256][4] = {};
    for (int i = 0; i < table->ColorCount; ++i) {
        rgba[i][0] = table->Colors[i].Red;
        rgba[i][1] = table->Colors[i].Green;
        rgba[i][2] = table->Colors[i].Blue;
        rgba[i][3] = i == transparent ? 0 : 255;
    }
    const std::size_t pixels = std::size_t(gif->SWidth) * std::size_t(gif->SHeight);
    Decoded out;
    out.pixels.reset(static_cast<unsigned char*>(std::malloc(pixels * 4)));
    if (!out.pixels) return {};
    for (std::size_t i = 0; i < pixels; ++i) std::memcpy(out.pixels.get() + i * 4, rgba[frame.RasterBits[i]], 4);
    out.width = static_cast<std::uint32_t>(gif->SWidth);
    out.height = static_cast<std::uint32_t>(gif->SHeight);
    return out;
}

Decoded decodeWithLibtiff(const std::string& path) {
    // This setting is process-wide and stays in force after the call returns.
    TIFFSetWarningHandler(nullptr);
    std::unique_ptr<TIFF, void (*)(TIFF*)> tif(TIFFOpen(path.c_str(), "r"), TIFFClose);
    if (!tif) return {};
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t bits = 0;
    std::uint16_t samples = 0;
    std::uint16_t planar = 0;
    std::uint16_t photometric = 0;
    TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height);
    // The defaulted getter fills in the standard's value when a tag is absent, such as 1 for bits
    // and for samples. The variables must be 16 bits wide, since libtiff writes through untyped
    // varargs pointers.
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_PHOTOMETRIC, &photometric);
    const std::size_t size = std::size_t(width) * height * 4;
    Decoded out;
    out.pixels.reset(static_cast<unsigned char*>(std::malloc(size)));
    if (!out.pixels) return {};
    out.width = width;
    out.height = height;
    if (bits == 8 && samples == 4 && planar == PLANARCONFIG_CONTIG && photometric == PHOTOMETRIC_RGB &&
        !TIFFIsTiled(tif.get())) {
        std::size_t at = 0;
        // Strips are laid end to end, each limited to the space left. A 100 x 50 picture with 16
        // rows per strip gives three strips of 6400 bytes and one of 800, 20000 in all.
        for (tstrip_t s = 0; s < TIFFNumberOfStrips(tif.get()) && at < size; ++s) {
            const tmsize_t got = TIFFReadEncodedStrip(tif.get(), s, out.pixels.get() + at, tmsize_t(size - at));
            if (got < 0) return {};
            at += std::size_t(got);
        }
        // A total below `size` means rows are missing, so the picture is dropped. The move is
        // required because Decoded cannot be copied.
        return at == size ? std::move(out) : Decoded{};
    }
    // libtiff packs each pixel into a 32-bit word with red in the low byte, which in memory reads
    // R, G, B, A on a little-endian machine.
    if (!TIFFReadRGBAImageOriented(tif.get(), width, height, reinterpret_cast<std::uint32_t*>(out.pixels.get()),
                                   ORIENTATION_TOPLEFT, 0))
        return {};
    return out;
}

Decoded decodeWithLibwebp(const std::string& path) {
    std::vector<unsigned char> bytes;
    if (!readWholeFile(path, &bytes)) return {};
    int width = 0;
    int height = 0;
    Decoded out;
    // A null return is the one failure signal here; the dimensions are used only after it is ruled
    // out.
    out.pixels.reset(WebPDecodeRGBA(bytes.data(), bytes.size(), &width, &height));
    if (!out.pixels) return {};
    out.width = static_cast<std::uint32_t>(width);
    out.height = static_cast<std::uint32_t>(height);
    return out;
}

// The file stores pixels for its data window, while the result has the size of the display window.
// The two may differ or only partly overlap, so pixels are read in full and then copied by
// coordinate.
Decoded decodeWithOpenExr(const std::string& path) {
    try {
        Imf::RgbaInputFile file(path.c_str());
        const Imath::Box2i display = file.displayWindow();
        const Imath::Box2i data = file.dataWindow();
        // Window bounds are inclusive, hence the + 1: 10 to 19 is 10 pixels.
        const int width = display.max.x - display.min.x + 1;
        const int height = display.max.y - display.min.y + 1;
        const int dataWidth = data.max.x - data.min.x + 1;
        const int dataHeight = data.max.y - data.min.y + 1;
        Imf::Array2D<Imf::Rgba> pixels(dataHeight, dataWidth);
        // The library addresses a pixel as base + x + y * dataWidth in file coordinates, so the
        // base is moved back by the window's origin. With an origin of (10, 5) and a width of 100
        // it moves back 510, and pixel (10, 5) lands on element 0.
        file.setFrameBuffer(&pixels[0][0] - data.min.x - data.min.y * dataWidth, 1, std::size_t(dataWidth));
        file.readPixels(data.min.y, data.max.y);
        Decoded out;
        // Zeroed because display pixels outside the data window are never written; they stay
        // transparent black.
        out.pixels.reset(static_cast<unsigned char*>(std::calloc(std::size_t(width) * height, 4)));
        if (!out.pixels) return {};
        const auto byte = [](float v) {
            // The comparison order sends NaN to 0, as it fails v > 0. A value of 0.5 gives 127.5
            // and rounds to 128.
            return static_cast<unsigned char>(std::lround((v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f) * 255.0f));
        };
        for (int y = data.min.y; y <= data.max.y; ++y) {
            if (y < display.min.y || y > display.max.y) continue;
            for (int x = data.min.x; x <= data.max.x; ++x) {
                if (x < display.min.x || x > display.max.x) continue;
                const Imf::Rgba& v = pixels[y - data.min.y][x - data.min.x];
                unsigned char* p =
                    out.pixels.get() + (std::size_t(y - display.min.y) * width + std::size_t(x - display.min.x)) * 4;
                p[0] = byte(v.r);
                p[1] = byte(v.g);
                p[2] = byte(v.b);
                p[3] = byte(v.a);
            }
        }
        out.width = static_cast<std::uint32_t>(width);
        out.height = static_cast<std::uint32_t>(height);
        return out;
    } catch (const std::exception&) {
        // The library reports bad files by throwing; the caller sees the same empty result as from
        // the other decoders.
        return {};
    }
}

}  // namespace bench
