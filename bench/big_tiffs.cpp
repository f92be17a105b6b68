// Writes big TIFFs of each main kind, row by row through libtiff, for
// bench/tiff-memory to measure the reader's peak memory on.
//   big_tiffs FOLDER SIDE
#include <tiffio.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// One file to generate. Not every combination has a code path in write: tiles are filled as 8 or
// 16-bit integers only, and subsampled kinds are written as 8-bit strips.
struct Kind {
    const char* name;
    unsigned bits;
    unsigned samples;
    bool floats;
    unsigned photometric;
    unsigned compression;
    bool separate;
    // The value 1u << 31 is a marker for strips of half the picture's height, understood only by
    // the scanline branch of write.
    std::uint32_t rowsPerStrip;  // 0: the whole picture in one strip (per plane)
    std::uint32_t tile;          // tiled when not 0
    unsigned subsampling;        // YCbCr, both ways
    // The TIFF predictor tag: 1 is none, 2 horizontal differencing, 3 the floating-point form.
    unsigned predictor;
};

// The name becomes part of the output file name, so it must be unique here or a later kind
// overwrites an earlier one.
const Kind kKinds[] = {
    {"rgb8-lzw-strips16", 8, 3, false, PHOTOMETRIC_RGB, COMPRESSION_LZW, false, 16, 0, 0, 2},
    {"rgb8-lzw-onestrip", 8, 3, false, PHOTOMETRIC_RGB, COMPRESSION_LZW, false, 0, 0, 0, 2},
    {"rgb8-none-onestrip", 8, 3, false, PHOTOMETRIC_RGB, COMPRESSION_NONE, false, 0, 0, 0, 1},
    {"rgb8-none-halfstrips", 8, 3, false, PHOTOMETRIC_RGB, COMPRESSION_NONE, false, 1u << 31, 0, 0, 1},
    {"rgb8-none-separate-onestrip", 8, 3, false, PHOTOMETRIC_RGB, COMPRESSION_NONE, true, 0, 0, 0, 1},
    {"rgb8-lzw-separate-strips16", 8, 3, false, PHOTOMETRIC_RGB, COMPRESSION_LZW, true, 16, 0, 0, 2},
    {"rgba16-deflate-strips16", 16, 4, false, PHOTOMETRIC_RGB, COMPRESSION_ADOBE_DEFLATE, false, 16, 0, 0, 2},
    {"rgb16-deflate-onestrip", 16, 3, false, PHOTOMETRIC_RGB, COMPRESSION_ADOBE_DEFLATE, false, 0, 0, 0, 2},
    {"rgb32f-deflate-strips16", 32, 3, true, PHOTOMETRIC_RGB, COMPRESSION_ADOBE_DEFLATE, false, 16, 0, 0, 3},
    {"rgb32f-none-onestrip", 32, 3, true, PHOTOMETRIC_RGB, COMPRESSION_NONE, false, 0, 0, 0, 1},
    {"grey32f-lzw-onestrip", 32, 1, true, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW, false, 0, 0, 0, 3},
    {"rgb8-packbits-onestrip", 8, 3, false, PHOTOMETRIC_RGB, COMPRESSION_PACKBITS, false, 0, 0, 0, 1},
    {"rgb8-lzw-tiles256", 8, 3, false, PHOTOMETRIC_RGB, COMPRESSION_LZW, false, 0, 256, 0, 2},
    {"rgb8-none-separate-tiles256", 8, 3, false, PHOTOMETRIC_RGB, COMPRESSION_NONE, true, 0, 256, 0, 1},
    {"rgb16-deflate-tiles1024", 16, 3, false, PHOTOMETRIC_RGB, COMPRESSION_ADOBE_DEFLATE, false, 0, 1024, 0, 2},
    {"ycbcr-jpeg-strips16", 8, 3, false, PHOTOMETRIC_YCBCR, COMPRESSION_JPEG, false, 16, 0, 0, 1},
    {"ycbcr-jpeg-onestrip", 8, 3, false, PHOTOMETRIC_YCBCR, COMPRESSION_JPEG, false, 0, 0, 0, 1},
    {"ycbcr-jpeg-tiles256", 8, 3, false, PHOTOMETRIC_YCBCR, COMPRESSION_JPEG, false, 0, 256, 0, 1},
    {"ycbcr22-none-strips16", 8, 3, false, PHOTOMETRIC_YCBCR, COMPRESSION_NONE, false, 16, 0, 2, 1},
    {"ycbcr22-lzw-onestrip", 8, 3, false, PHOTOMETRIC_YCBCR, COMPRESSION_LZW, false, 0, 0, 2, 1},
};

// A smooth picture with a little noise, as a photograph compresses.
unsigned value(std::uint32_t x, std::uint32_t y, unsigned s, std::uint32_t side, std::uint32_t* state) {
    *state = *state * 1103515245u + 12345u;
    // Taken from bits 16 to 19 because the low bits of such a generator repeat quickly. From state
    // 1 the first noise is 6, so the first sample at (0, 0) is 6. The sum below can pass 255 and
    // then wraps: 199 + 49 + 120 + 15 = 383 becomes 127.
    const unsigned noise = (*state >> 16) & 15;
    return ((x * 200 / side) + (y * 50 / side) + s * 60 + noise) & 255;
}

// Swallows libtiff's warnings only; its errors still go to the error handler.
void quiet(const char*, const char*, va_list) {}

// Sets the tags, then writes the samples by one of three routes: subsampled strips, tiles or
// scanlines. The tags come first because libtiff derives the tile and scanline sizes from them.
// Returns false if the file cannot be opened or at the first failed write.
bool write(const std::string& path, const Kind& k, std::uint32_t side) {
    // Classic TIFF has 32-bit offsets and so ends at 4 GiB. At 16384 square the largest
    // uncompressed kind, 12 bytes a pixel, takes about 3.2 billion bytes and still fits; above
    // that side BigTIFF is used.
    TIFF* tif = TIFFOpen(path.c_str(), side > 16384 ? "w8" : "w");
    if (tif == nullptr) return false;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, side);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, side);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, k.bits);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, k.samples);
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, k.floats ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, k.photometric);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, k.separate ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, k.compression);
    if (k.samples == 4) {
        // The tag takes a count and an array, here one entry saying that the fourth sample is
        // alpha not multiplied into the colours.
        const std::uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    // The predictor and JPEG tags belong to the codec, so libtiff knows them only once the
    // compression has been set.
    if (k.predictor != 1) TIFFSetField(tif, TIFFTAG_PREDICTOR, k.predictor);
    if (k.compression == COMPRESSION_JPEG) {
        TIFFSetField(tif, TIFFTAG_JPEGQUALITY, 90);
        // Lets the scanline and tile branches supply plain RGB, with libtiff converting to YCbCr.
        // It also affects the buffer sizes libtiff reports, so it must be set before they are
        // queried.
        TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    }
    const unsigned ss = k.subsampling != 0 ? k.subsampling : 1;
    if (k.photometric == PHOTOMETRIC_YCBCR && k.compression != COMPRESSION_JPEG)
        TIFFSetField(tif, TIFFTAG_YCBCRSUBSAMPLING, ss, ss);
    // With separate planes each pass writes one sample per pixel and `p` selects it; interleaved
    // data takes one pass with `s` running over the samples. Either way p + s is the sample's
    // number.
    const unsigned planes = k.separate ? k.samples : 1;
    const unsigned perPixel = k.separate ? 1 : k.samples;
    // Every file restarts from the same seed, so a kind at a given side always gets the same
    // samples.
    std::uint32_t state = 1;
    bool ok = true;
    if (ss > 1) {
        // Subsampled YCbCr: blocks of ss x ss luma then Cb, Cr, a row of blocks at a time.
        const std::uint32_t rps = k.rowsPerStrip == 0 ? side : k.rowsPerStrip;
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rps);
        // Bytes for one row of blocks, which covers ss picture rows. At side 4096 with ss 2 that
        // is 2048 blocks of 6 bytes, 12288, and a strip of 16 rows holds 8 of them, 98304 bytes.
        const std::size_t blockRow = std::size_t{side / ss} * (ss * ss + 2);
        std::vector<unsigned char> strip(blockRow * (rps / ss));
        for (std::uint32_t y = 0, s = 0; ok && y < side; y += rps, ++s) {
            // The gradient runs over byte positions within a block row, not over pixels, so
            // blockRow stands in for the side. Luma and chroma bytes are filled alike; only the
            // amount and texture of the data matter.
            for (std::size_t i = 0; i < strip.size(); ++i) strip[i] = static_cast<unsigned char>(value(
                static_cast<std::uint32_t>(i % blockRow), y, 0, static_cast<std::uint32_t>(blockRow), &state));
            ok = TIFFWriteEncodedStrip(tif, s, strip.data(), static_cast<tmsize_t>(strip.size())) >= 0;
        }
    } else if (k.tile != 0) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, k.tile);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, k.tile);
        // The size covers one plane when planes are separate: 65536 bytes for a 256 tile at 8
        // bits, against 196608 for interleaved RGB.
        std::vector<unsigned char> tile(static_cast<std::size_t>(TIFFTileSize(tif)));
        for (unsigned p = 0; ok && p < planes; ++p)
            for (std::uint32_t y = 0; ok && y < side; y += k.tile)
                for (std::uint32_t x = 0; ok && x < side; x += k.tile) {
                    // Tiles are stored at full size even where they overhang the right or bottom
                    // edge, so the overhang is filled too, with the gradient simply continuing
                    // past `side`.
                    for (std::uint32_t r = 0; r < k.tile; ++r)
                        for (std::uint32_t c = 0; c < k.tile; ++c)
                            for (unsigned s = 0; s < perPixel; ++s) {
                                const unsigned v = value(x + c, y + r, p + s, side, &state);
                                const std::size_t i = (std::size_t{r} * k.tile + c) * perPixel + s;
                                if (k.bits == 8) tile[i] = static_cast<unsigned char>(v);
                                else {
                                    // Multiplying by 257 repeats the byte in both halves, so 255
                                    // maps to 65535 and 6 to 0x0606.
                                    const std::uint16_t w = static_cast<std::uint16_t>(v * 257);
                                    std::memcpy(&tile[i * 2], &w, 2);
                                }
                            }
                    ok = TIFFWriteTile(tif, tile.data(), x, y, 0, static_cast<std::uint16_t>(p)) >= 0;
                }
    } else {
        // Three cases: 0 gives one strip, the marker gives side / 2 (2048 rows at side 4096, so
        // two strips), and anything else is taken as it stands.
        const std::uint32_t rps = k.rowsPerStrip == 0 ? side : k.rowsPerStrip == (1u << 31) ? side / 2 : k.rowsPerStrip;
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rps);
        // One row is all this branch buffers itself, even when the strip spans the whole picture.
        std::vector<unsigned char> row(static_cast<std::size_t>(TIFFScanlineSize(tif)));
        // Planes are the outer loop, so each is written from top to bottom before the next begins;
        // compressed strips have to be written in row order.
        for (unsigned p = 0; ok && p < planes; ++p)
            for (std::uint32_t y = 0; ok && y < side; ++y) {
                // The row is refilled for every write, which also matters because the predictor
                // may difference the caller's buffer in place.
                for (std::uint32_t x = 0; x < side; ++x)
                    for (unsigned s = 0; s < perPixel; ++s) {
                        const unsigned v = value(x, y, p + s, side, &state);
                        const std::size_t i = std::size_t{x} * perPixel + s;
                        if (k.floats) {
                            // Float samples are scaled to 0..1, so 255 is stored as 1.0.
                            const float f = static_cast<float>(v) / 255.0f;
                            std::memcpy(&row[i * 4], &f, 4);
                        } else if (k.bits == 16) {
                            const std::uint16_t w = static_cast<std::uint16_t>(v * 257);
                            std::memcpy(&row[i * 2], &w, 2);
                        } else {
                            row[i] = static_cast<unsigned char>(v);
                        }
                    }
                ok = TIFFWriteScanline(tif, row.data(), y, static_cast<std::uint16_t>(p)) >= 0;
            }
    }
    // Reached after a failed write as well, so the handle is released either way.
    TIFFClose(tif);
    return ok;
}

}  // namespace

// A kind that cannot be written is reported and counted, and the remaining ones are still tried.
// The exit status is 2 for wrong usage, 1 if any kind failed and 0 otherwise.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: big_tiffs FOLDER SIDE\n");
        return 2;
    }
    TIFFSetWarningHandler(quiet);
    const std::uint32_t side = static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10));
    int failed = 0;
    for (const Kind& k : kKinds) {
        // Uses the side as typed, not the parsed number: `out 4096` gives
        // out/rgb8-lzw-strips16-4096.tif.
        const std::string path = std::string(argv[1]) + "/" + k.name + "-" + argv[2] + ".tif";
        if (!write(path, k, side)) {
            std::fprintf(stderr, "big_tiffs: cannot write %s\n", path.c_str());
            ++failed;
        }
    }
    return failed == 0 ? 0 : 1;
}
