// Writes the seed corpora of the fuzzers:
//   make-fuzz-seeds OUTDIR [EXAMPLES_DIR]
//   OUTDIR/image_reader   every format and variant the reader takes, small,
//                         and a few damaged ones
//   OUTDIR/png_differential  the PNGs of image_reader, and one per filter
//                         type, with tRNS and with split image data
//   OUTDIR/format_differential  the GIFs and WebPs of image_reader
//   OUTDIR/sample_lookup  sizes, the special doubles and every switch
//   OUTDIR/script         scene scripts: each command, good and bad, and the
//                         bundled example scenes
#include "GifFiles.h"
#include "PatternImages.h"
#include "HdrFiles.h"
#include "PsdFiles.h"
#include "WebpFiles.h"
#include "PnmEncoder.h"
#include "SgiEncoder.h"
#include "TiffWriter.h"

#ifndef _WIN32
#include "ExrFiles.h"
#endif

#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;
using imagetest::Bytes;
using imagetest::JpegKind;

namespace {

// Counts the files put has written and is printed by main at the end. copySeeds does not go
// through put, so its copies are not in the total.
int gWritten = 0;

// Declared ahead because psdSeeds and hdrSeeds call it above its definition.
bool put(const fs::path& dir, const std::string& name, const Bytes& bytes);

// PSD: grey and RGB(A), 8 and 16 bits, raw and RLE, with a resource to walk.
bool psdSeeds(const fs::path& dir) {
    // The numbers are PSD's own codes: mode 1 is greyscale and 3 is RGB, compression 0 is raw and
    // 1 is RLE. A channel beyond the mode's own count (2 for grey, 4 for RGB) is the alpha.
    struct Kind {
        const char* name;
        unsigned mode, channels, depth, compression;
    };
    const Kind kinds[] = {{"grey8", 1, 1, 8, 0}, {"greya16-rle", 1, 2, 16, 1}, {"rgb8-rle", 3, 3, 8, 1},
                          {"rgba8", 3, 4, 8, 0}, {"rgba16-rle", 3, 4, 16, 1}};
    // Results are gathered with &= rather than &&, so put still runs after an earlier failure and
    // one unwritable file does not cost the rest of the corpus. The other seed functions do the
    // same.
    bool ok = true;
    for (const Kind& k : kinds) {
        imagetest::PsdImage image;
        image.width = 6;
        image.height = 3;
        image.mode = k.mode;
        image.channels = k.channels;
        image.depth = k.depth;
        image.compression = k.compression;
        // The division comes first, so samples come in runs of four equal values, which gives RLE
        // something to pack. With four channels i reaches 71, and 17 * 5000 = 85000 wraps to 19464
        // in the cast.
        for (unsigned i = 0; i < 6 * 3 * k.channels; ++i) image.samples.push_back(static_cast<std::uint16_t>(i / 4 * 5000));
        image.resources = imagetest::psdResource(0x0421, {0, 0, 0, 1, 1, 0, 0, 0, 0});
        ok &= put(dir, std::string(k.name) + ".psd", imagetest::encodePsd(image));
    }
    return ok;
}

// Radiance HDR: flat and run-length coded, both row orders.
bool hdrSeeds(const fs::path& dir) {
    bool ok = true;
    // Kind 0 is flat, 1 is run-length coded, and 2 is run-length coded with its own resolution
    // line.
    for (int kind = 0; kind < 3; ++kind) {
        imagetest::HdrImage image;
        image.width = 9;
        image.height = 2;
        // In every second group of four bytes the last one, the shared exponent in RGBE, is 130,
        // which scales the mantissas by 2^(130-128) = 4. The other bytes climb by 17 every three
        // bytes and wrap: at i = 70, 23 * 17 = 391 becomes 135.
        for (unsigned i = 0; i < 9 * 2 * 4; ++i) image.rgbe.push_back(static_cast<unsigned char>(i % 8 == 7 ? 130 : i / 3 * 17));
        image.rle = kind != 0;
        // In Radiance's notation this runs the rows bottom-up and the columns right to left. The 2
        // and the 9 repeat height and width above and have to change with them.
        if (kind == 2) image.resolution = "+Y 2 -X 9";
        ok &= put(dir, "hdr-" + std::to_string(kind) + ".hdr", imagetest::encodeHdr(image));
    }
    return ok;
}

// The directory must already exist: main creates all five before any seed is made. A failure is
// reported here, so callers just pass the false on.
bool put(const fs::path& dir, const std::string& name, const Bytes& bytes) {
    if (!imagetest::writeFile((dir / name).string(), bytes)) {
        std::fprintf(stderr, "make-fuzz-seeds: cannot write %s\n", (dir / name).string().c_str());
        return false;
    }
    ++gWritten;
    return true;
}

// Run twice, for image_reader and, through differentialSeeds, for png_differential, so both
// directories hold these files under the same names.
bool pngSeeds(const fs::path& dir) {
    bool ok = true;
    struct PngCase {
        const char* name;
        int colorType, bitDepth;
        bool interlaced;
    };
    // Colour types are PNG's: 0 grey, 2 RGB, 3 palette, 4 grey with alpha, 6 RGBA. The table holds
    // each bit depth PNG allows for them, 2-bit palette only in its interlaced form.
    const PngCase pngs[] = {
        {"grey1", 0, 1, false},     {"grey2", 0, 2, false},  {"grey4", 0, 4, false},  {"grey8", 0, 8, false},
        {"grey16", 0, 16, false},   {"rgb8", 2, 8, false},   {"rgb16", 2, 16, false}, {"palette1", 3, 1, false},
        {"palette4", 3, 4, false},  {"palette8", 3, 8, false}, {"greya8", 4, 8, false}, {"greya16", 4, 16, false},
        {"rgba8", 6, 8, false},     {"rgba16", 6, 16, false}, {"rgba8-adam7", 6, 8, true},
        {"palette2-adam7", 3, 2, true},
    };
    // 7 by 5 is small, yet all seven Adam7 passes hold a pixel: the second pass needs a width of
    // at least 5 and the third a height of at least 5. A 1-bit row also ends inside a byte, so its
    // padding gets read.
    for (const PngCase& c : pngs)
        ok &= put(dir, std::string(c.name) + ".png", imagetest::encodePng(7, 5, c.colorType, c.bitDepth, c.interlaced));
    const Bytes rgba = imagetest::encodePng(7, 5);
    // IEND takes 12 bytes and the IDAT's CRC 4, so where IEND follows the last IDAT directly,
    // dropping 20 bytes leaves the image data itself four bytes short.
    ok &= put(dir, "cut-in-idat.png", imagetest::truncated(rgba, rgba.size() - 20));
    ok &= put(dir, "corrupt-zlib.png", imagetest::withCorruptZlib(rgba));
    ok &= put(dir, "bad-crc.png", imagetest::withBadCrc(rgba, "IHDR"));
    // The header claims 10,000,000,000 pixels, more than 32 bits can count, over image data made
    // for 7 by 5. Either side alone is beyond the 4096 that the image reader's fuzzer allows.
    ok &= put(dir, "huge.png", imagetest::withPngSize(rgba, 100000, 100000));
    return ok;
}

// Each filter type on its own, colour keys and palette alpha, image data in
// small chunks: what the differential fuzzer mutates.
bool differentialSeeds(const fs::path& dir) {
    bool ok = pngSeeds(dir);
    struct Case {
        const char* name;
        int colourType, bitDepth;
    };
    const Case cases[] = {{"rgba8", 6, 8}, {"rgb8", 2, 8}, {"grey8", 0, 8}, {"rgba16", 6, 16}, {"palette8", 3, 8}};
    // Filters 0 to 4 are PNG's None, Sub, Up, Average and Paeth, so the five kinds give 25 files.
    for (const Case& c : cases)
        for (int filter = 0; filter <= 4; ++filter) {
            imagetest::PngImage image;
            image.width = 9;
            image.height = 6;
            image.colourType = c.colourType;
            image.bitDepth = c.bitDepth;
            image.filter = filter;
            // Interlacing rides on the Paeth files alone, which brings Adam7 in for all five kinds
            // without doubling the number of seeds.
            image.interlaced = filter == 4;
            image.idatBytes = 40;
            // Covers the colour types in the table above. Grey with alpha is not among them;
            // adding it would need a count of 2 here, or too few samples would be made.
            const int channels = c.colourType == 6 ? 4 : c.colourType == 2 ? 3 : 1;
            // The modulus keeps samples in range: 1 << bitDepth normally, but 16 for palettes,
            // since just 16 entries are filled in below although the indices are 8 bits wide. At i
            // = 10 the sum is 372, which gives 116 for 8-bit grey and index 4 for a palette.
            for (int i = 0; i < 9 * 6 * channels; ++i)
                image.samples.push_back(static_cast<std::uint16_t>((i * 37 + i / 5) % (c.colourType == 3 ? 16 : 1 << c.bitDepth)));
            if (c.colourType == 3) {
                for (int i = 0; i < 16 * 3; ++i) image.palette.push_back(static_cast<std::uint8_t>(i * 11));
                // Five alphas for sixteen entries: PNG lets tRNS be shorter than the palette and
                // treats the remaining entries as opaque.
                image.trnsAlpha = {0, 40, 80, 120, 160};
            } else if (c.colourType != 6) {
                // A colour key is valid for grey and RGB only. PNG forbids tRNS where there is an
                // alpha channel, so colour type 6 gets none.
                image.trnsColour = true;
            }
            ok &= put(dir, std::string(c.name) + "-filter" + std::to_string(filter) + ".png", imagetest::encodePng(image));
        }
    return ok;
}

// A PNG whose zlib stream holds its filtered rows in stored blocks and then
// more data than the rows: libpng does not inflate past the last row, so it
// never checks the Adler-32, and a mutated row byte (its chunk's CRC made
// right again by the fuzzer, for inputs of odd length) reaches its filters;
// the host's reader inflates on and refuses it by the Adler-32.
Bytes withOpenStream(const Bytes& png) {
    Bytes rows;
    // The 8-byte signature is not a chunk, so the chunk loops below do not copy it and it has to
    // go in first.
    Bytes out(png.begin(), png.begin() + 8);
    bool placed = false;
    for (const imagetest::Chunk& c : imagetest::pngChunks(png)) {
        // A zlib stream may be split anywhere between IDAT chunks, so the payloads are joined
        // before inflating. A payload starts 8 bytes into its chunk, after the length and the
        // type.
        if (c.type == "IDAT") rows.insert(rows.end(), png.begin() + static_cast<std::ptrdiff_t>(c.offset + 8),
                                          png.begin() + static_cast<std::ptrdiff_t>(c.offset + 8 + c.length));
    }
    // 64 KiB bounds the inflated rows. A larger picture makes uncompress fail and the function
    // return an empty result; the largest seed here, 16-bit RGBA at 7 by 5, needs 5 * (1 + 56) =
    // 285 bytes.
    Bytes filtered(1 << 16);
    uLongf size = static_cast<uLongf>(filtered.size());
    if (uncompress(filtered.data(), &size, rows.data(), static_cast<uLong>(rows.size())) != Z_OK) return {};
    filtered.resize(size);
    // These 16 zeros are the surplus after the last row. They go in before compressing, so the new
    // stream's Adler-32 covers them and the seed itself is consistent.
    filtered.insert(filtered.end(), 16, 0);
    Bytes stream(compressBound(static_cast<uLong>(filtered.size())));
    uLongf streamSize = static_cast<uLongf>(stream.size());
    // Level 0 stores instead of compressing, so row bytes stand in the file as they are and
    // changing one changes just that byte of the rows. With any other level a mutation would hit
    // Huffman codes.
    if (compress2(stream.data(), &streamSize, filtered.data(), static_cast<uLong>(filtered.size()), 0) != Z_OK) return {};
    stream.resize(streamSize);
    for (const imagetest::Chunk& c : imagetest::pngChunks(png)) {
        if (c.type == "IDAT") {
            // The whole stream goes where the first IDAT stood. Later IDATs are dropped, as their
            // data is already in it.
            if (placed) continue;
            placed = true;
            // Taken before the length field is appended, so it marks the start of the chunk, the
            // same meaning offset has in the chunks read above.
            const std::size_t at = out.size();
            // PNG lengths are big-endian: a stream of 312 bytes is written as 0, 0, 1, 56.
            for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(stream.size() >> (24 - 8 * i)));
            out.insert(out.end(), {'I', 'D', 'A', 'T'});
            out.insert(out.end(), stream.begin(), stream.end());
            // Leaves room for the CRC. The chunk has to be complete before fixCrc is called on it.
            out.resize(out.size() + 4);
            imagetest::fixCrc(&out, {at, static_cast<std::uint32_t>(stream.size()), "IDAT"});
            continue;
        }
        // Other chunks are copied whole with their own CRCs; the 12 is length, type and CRC at 4
        // bytes apiece.
        out.insert(out.end(), png.begin() + static_cast<std::ptrdiff_t>(c.offset),
                   png.begin() + static_cast<std::ptrdiff_t>(c.offset + 12 + c.length));
    }
    return out;
}

// Noise in every kind, each filter type: ties of the Paeth predictor and odd
// sums of the Average one come up often.
bool openStreamSeeds(const fs::path& dir) {
    bool ok = true;
    struct Case {
        const char* name;
        int colourType, bitDepth, channels;
    };
    const Case cases[] = {{"rgba8", 6, 8, 4}, {"rgb8", 2, 8, 3}, {"grey8", 0, 8, 1}, {"greya8", 4, 8, 2},
                          {"rgba16", 6, 16, 4}, {"rgb16", 2, 16, 3}, {"grey2", 0, 2, 1}};
    // A fixed start makes the same files on every run. The state carries on from one picture to
    // the next, so a case inserted in the middle changes the noise of all those after it.
    std::uint32_t state = 99;
    for (const Case& c : cases)
        for (int filter = 0; filter <= 4; ++filter) {
            imagetest::PngImage image;
            image.width = 7;
            image.height = 5;
            image.colourType = c.colourType;
            image.bitDepth = c.bitDepth;
            image.filter = filter;
            for (int i = 0; i < 7 * 5 * c.channels; ++i) {
                // Unsigned arithmetic wraps modulo 2^32, as this generator needs. The low bits of
                // such a generator repeat quickly, hence the shift by 8 before masking to the bit
                // depth: 2-bit grey keeps values 0 to 3, 16-bit ones 0 to 65535.
                state = state * 1664525u + 1013904223u;
                image.samples.push_back(static_cast<std::uint16_t>((state >> 8) & ((1u << c.bitDepth) - 1)));
            }
            const Bytes open = withOpenStream(imagetest::encodePng(image));
            // An empty result means zlib failed. This ends the function at once, where a failed
            // write would let it go on.
            if (open.empty()) return false;
            ok &= put(dir, std::string("open-") + c.name + "-filter" + std::to_string(filter) + ".png", open);
        }
    return ok;
}

// GIFs of each kind the reader takes: interlaced, a local table, a
// transparent index, an index past the table, a frame at an offset and over
// the screen's edge, an animation; and one cut in its image data.
bool gifSeeds(const fs::path& dir) {
    using imagetest::GifFrame;
    using imagetest::GifImage;
    // Makes a frame whose indices step by 7 modulo entries. It neither knows nor checks the colour
    // table, so a caller can ask for more indices than the table has colours.
    const auto frame = [](int left, int top, int width, int height, int entries) {
        GifFrame f;
        f.left = left;
        f.top = top;
        f.width = width;
        f.height = height;
        for (int i = 0; i < width * height; ++i) f.indices.push_back(static_cast<std::uint8_t>(i * 7 % entries));
        return f;
    };
    const auto screen = [](int width, int height, int entries) {
        GifImage image;
        image.screenWidth = width;
        image.screenHeight = height;
        image.globalTable = imagetest::distinctColours(entries);
        return image;
    };
    bool ok = true;
    GifImage plain = screen(9, 6, 16);
    plain.frames.push_back(frame(0, 0, 9, 6, 16));
    ok &= put(dir, "plain.gif", imagetest::encodeGif(plain));
    GifImage interlaced = plain;
    interlaced.frames[0].interlaced = true;
    // Index 3 does occur in the copied pixels, first at i = 5, where 35 % 16 = 3, so the
    // transparency has an effect.
    interlaced.frames[0].transparent = 3;
    ok &= put(dir, "interlaced-transparent.gif", imagetest::encodeGif(interlaced));
    GifImage local = screen(12, 10, 2);
    // The indices run from 0 to 3 while the local table set next is made for 2 colours, so indices
    // 2 and 3 lie past it.
    local.frames.push_back(frame(2, 3, 7, 5, 4));
    local.frames[0].localTable = imagetest::distinctColours(2, 5);
    local.comment = "seed";
    ok &= put(dir, "local-past-table.gif", imagetest::encodeGif(local));
    GifImage edge = screen(8, 8, 8);
    // At (5, 4) a 6 by 6 frame would end at (11, 10) on an 8 by 8 screen, so 3 columns and 4 rows
    // of it are visible.
    edge.frames.push_back(frame(5, 4, 6, 6, 8));
    edge.frames.push_back(frame(0, 0, 8, 8, 8));
    // With 8 columns and a step of 7 modulo 8, index 0 falls on the whole left column, where the
    // first frame or the background can show through.
    edge.frames.back().transparent = 0;
    ok &= put(dir, "edge-animation.gif", imagetest::encodeGif(edge));
    const Bytes pattern = imagetest::encodeGifPattern(24, 16);
    ok &= put(dir, "pattern.gif", pattern);
    ok &= put(dir, "cut.gif", imagetest::truncated(pattern, pattern.size() * 2 / 3));
    return ok;
}

// Every PNM kind, plain and binary, 8 and 16-bit, PAM's tuple types; SGI
// verbatim and RLE of each channel count and sample size; a few damaged.
#ifndef _WIN32
// OpenEXR: each compression read, scanline and tiled, half and float, grey,
// a data window past the display window, multi-part, mip-mapped, cut.
bool exrSeeds(const fs::path& dir) {
    bool ok = true;
    // Sets size, layout and channels before filling the pattern, which works from them. Tiles of 4
    // by 4 do not divide 9 by 7, so those at the right and bottom edges are partial.
    const auto make = [](int compression, imagetest::ExrLayout layout, imagetest::ExrType type, const char* channels) {
        imagetest::ExrImage image;
        image.displayWidth = 9;
        image.displayHeight = 7;
        image.compression = compression;
        image.layout = layout;
        image.type = type;
        image.channels = channels;
        image.tileWidth = image.tileHeight = 4;
        imagetest::fillExrPattern(&image, unsigned(compression), true);
        return image;
    };
    // The order is OpenEXR's compression numbering, because the loop index serves both as the code
    // in the file and as the name. A name out of place would mislabel a seed.
    static const char* const kNames[] = {"none", "rle", "zips", "zip", "piz", "pxr24"};
    for (int c = 0; c < 6; ++c) {
        ok &= put(dir, std::string("scanline-") + kNames[c] + ".exr",
                  imagetest::encodeExr(make(c, imagetest::ExrLayout::scanline, imagetest::ExrType::half, "RGBA")));
        // The tiled files also switch to float samples and the YA channels, so the twelve files of
        // this loop vary sample type and channels without a full cross product.
        ok &= put(dir, std::string("tiled-") + kNames[c] + ".exr",
                  imagetest::encodeExr(make(c, imagetest::ExrLayout::tiled, imagetest::ExrType::floating, "YA")));
    }
    imagetest::ExrImage windowed = make(3, imagetest::ExrLayout::scanline, imagetest::ExrType::floating, "RGB");
    // OpenEXR windows include both corners: x from -2 to 5 is 8 columns and y from 3 to 9 is 7
    // rows, against a display of 9 by 7 from the origin. They overlap in part, and a corner is
    // negative.
    windowed.dataX0 = -2, windowed.dataY0 = 3, windowed.dataX1 = 5, windowed.dataY1 = 9;
    // make filled the pattern for the old window, so it is filled again once the corners have
    // moved.
    imagetest::fillExrPattern(&windowed, 9, true);
    ok &= put(dir, "data-window.exr", imagetest::encodeExr(windowed));
    imagetest::ExrImage parts = make(1, imagetest::ExrLayout::scanline, imagetest::ExrType::half, "RGB");
    parts.extraParts = 1;
    ok &= put(dir, "multi-part.exr", imagetest::encodeExr(parts));
    const Bytes mipmapped = imagetest::encodeExr(make(4, imagetest::ExrLayout::mipmapped, imagetest::ExrType::half, "Y"));
    ok &= put(dir, "mipmapped.exr", mipmapped);
    ok &= put(dir, "cut.exr", imagetest::truncated(mipmapped, mipmapped.size() * 2 / 3));
    return ok;
}
#endif

bool pnmSgiSeeds(const fs::path& dir) {
    bool ok = true;
    // kind is the digit after the P in the file's magic number. tupleType matters to PAM, kind 7,
    // alone.
    struct Pnm {
        const char* name;
        char kind;
        std::uint32_t maxval;
        const char* tupleType;
    };
    // A binary PNM sample takes two bytes once maxval exceeds 255. 1000 and 4095 are included
    // because they do not fill their bits and so need real scaling, not just a shift.
    const Pnm pnms[] = {{"plain.pbm", '1', 1, ""},      {"plain.pgm", '2', 255, ""},   {"plain.ppm", '3', 1000, ""},
                        {"raw.pbm", '4', 1, ""},        {"raw.pgm", '5', 255, ""},     {"raw16.pgm", '5', 65535, ""},
                        {"raw.ppm", '6', 255, ""},      {"raw16.ppm", '6', 4095, ""},  {"bw.pam", '7', 1, "BLACKANDWHITE"},
                        {"grey.pam", '7', 255, "GRAYSCALE"}, {"greya.pam", '7', 255, "GRAYSCALE_ALPHA"},
                        {"rgb16.pam", '7', 65535, "RGB"}, {"rgba.pam", '7', 255, "RGB_ALPHA"}};
    for (const Pnm& p : pnms) {
        imagetest::PnmImage image;
        image.kind = p.kind;
        image.width = 5;
        image.height = 4;
        image.maxval = p.maxval;
        image.tupleType = p.tupleType;
        // pnmChannels looks at the image, so kind and tupleType have to be set before this loop.
        // The modulo keeps samples at or below maxval; for maxval 1 they start 1, 0, 1, 0.
        for (std::size_t i = 0; i < 5 * 4 * imagetest::pnmChannels(image); ++i)
            image.samples.push_back(static_cast<std::uint16_t>((i * 7919 + 3) % (p.maxval + 1)));
        image.perLine = 5;
        ok &= put(dir, p.name, imagetest::encodePnm(image));
    }
    // One whitespace byte ends the header after 255, and the pixels start right behind it: 3 * 2 =
    // 6 bytes, appended below as binary.
    const std::string commented = "P5\n# a comment\n3 2 # and another\n255\n";
    Bytes pgm(commented.begin(), commented.end());
    pgm.insert(pgm.end(), {1, 2, 3, 4, 5, 6});
    ok &= put(dir, "commented.pgm", pgm);
    ok &= put(dir, "cut.pgm", imagetest::truncated(pgm, pgm.size() - 2));
    // The two pixels are 0x64 = 100, exactly maxval, and 0x65 = 101, one above it.
    const std::string over = "P5 2 1 100 \x64\x65";
    ok &= put(dir, "over-maxval.pgm", Bytes(over.begin(), over.end()));
    for (bool rle : {false, true})
        for (unsigned bpc : {1u, 2u})
            for (unsigned channels : {1u, 2u, 3u, 4u}) {
                imagetest::SgiImage image;
                image.width = 9;
                image.height = 3;
                image.channels = channels;
                image.bpc = bpc;
                image.rle = rle;
                // Runs of four equal samples give RLE both repeats and changes. 4099 is 0x1003, so
                // in 2-byte samples both bytes differ from run to run and swapped bytes would
                // show.
                for (std::size_t i = 0; i < 9 * 3 * channels; ++i)
                    image.samples.push_back(static_cast<std::uint16_t>((i / 4) * (bpc == 2 ? 4099 : 37)));
                ok &= put(dir, std::string(rle ? "rle" : "verbatim") + "-" + std::to_string(bpc) + "-" +
                                   std::to_string(channels) + ".sgi",
                          imagetest::encodeSgi(image));
            }
    imagetest::SgiImage grey;
    grey.width = 9;
    grey.height = 2;
    grey.channels = 1;
    // Dimension 2 is SGI's form for a single channel with several rows.
    grey.dimension = 2;
    grey.rle = true;
    grey.samples.assign(18, 50);
    const Bytes rleGrey = imagetest::encodeSgi(grey);
    // An SGI file has its header and row tables in front of the row data, so losing three bytes at
    // the end shortens the data and leaves the tables whole.
    ok &= put(dir, "rle-cut.sgi", imagetest::truncated(rleGrey, rleGrey.size() - 3));
    return ok;
}

// TIFFs through each way the reader reads: uncompressed rows of its own (in
// either byte order, bits LSB first, planes of several strips), libtiff's
// codecs in strips and tiles, and YCbCr for libtiff's RGBA reader.
bool tiffSeeds(const fs::path& dir) {
    // The numbers are TIFF's tag values. Photometric: 1 grey with black as zero, 2 RGB, 3 palette,
    // 6 YCbCr. Compression: 1 none, 5 LZW, 7 JPEG, 8 deflate, 32773 PackBits. A nonzero tile goes
    // with zero rowsPerStrip, and the reverse.
    struct Seed {
        const char* name;
        unsigned bits, samples, photometric, compression;
        bool separate, bigEndian;
        unsigned fillOrder, rowsPerStrip, tile, subsampling;
    };
    // The pictures are 6 rows high, so 2 rows a strip gives three strips a plane, 4 leaves a short
    // last strip and 8 fits all in one. TIFF tile sides are multiples of 16, so the single tile is
    // larger than the picture and padded.
    const Seed seeds[] = {
        {"rgb8-lzw.tif", 8, 3, 2, 5, false, false, 0, 3, 0, 0},
        {"rgb16-none-be.tif", 16, 3, 2, 1, false, true, 0, 2, 0, 0},
        {"grey1-none-lsb.tif", 1, 1, 1, 1, false, false, 2, 3, 0, 0},
        {"rgba8-none-separate.tif", 8, 4, 2, 1, true, false, 0, 2, 0, 0},
        {"rgb8-deflate-tiles.tif", 8, 3, 2, 8, false, false, 0, 0, 16, 0},
        {"palette4-packbits.tif", 4, 1, 3, 32773, false, false, 0, 4, 0, 0},
        {"ycbcr-jpeg.tif", 8, 3, 6, 7, false, false, 0, 8, 0, 0},
        {"ycbcr22-none.tif", 8, 3, 6, 1, false, false, 0, 4, 0, 2},
    };
    bool ok = true;
    for (const Seed& s : seeds) {
        imagetest::TiffImage image;
        image.width = 9;
        image.height = 6;
        image.bits = s.bits;
        image.samples = s.samples;
        image.photometric = s.photometric;
        image.compression = s.compression;
        image.separate = s.separate;
        image.bigEndian = s.bigEndian;
        image.fillOrder = s.fillOrder;
        image.rowsPerStrip = s.rowsPerStrip;
        image.tileWidth = image.tileHeight = s.tile;
        image.ycbcrSubsampling = s.subsampling;
        image.jpegRgb = s.compression == 7;
        // TIFF needs a fourth sample explained: 2 marks it as alpha not multiplied into the
        // colours.
        if (s.samples == 4) image.extraSamples = {2};
        // A 4-bit palette has 2^4 entries for each of three colours. The largest value is 47 * 5 =
        // 235; a map wholly below 256 is what libtiff's RGBA reader takes for an 8-bit one.
        if (s.photometric == 3)
            for (int i = 0; i < 3 * 16; ++i) image.colourMap.push_back(static_cast<std::uint16_t>(i * 5));
        imagetest::fillTiff(&image);
        const Bytes file = imagetest::encodeTiff(image);
        // An empty result is counted as a failure here. Without the test a zero-byte seed would be
        // written and reported as a success.
        ok &= !file.empty() && put(dir, s.name, file);
    }
    return ok;
}

// Everything goes into one directory, so file names must differ across all the functions called
// here; the extensions keep, for example, rgba8.png and rgba8.psd apart.
bool imageSeeds(const fs::path& dir) {
    bool ok = pngSeeds(dir);

    const std::pair<const char*, JpegKind> jpegs[] = {{"444", JpegKind::colour444}, {"420", JpegKind::colour420},
                                                      {"grey", JpegKind::grey}, {"progressive", JpegKind::progressive},
                                                      {"cmyk", JpegKind::cmyk}};
    for (const auto& [name, kind] : jpegs) ok &= put(dir, std::string(name) + ".jpg", imagetest::encodeJpeg(9, 6, kind, 75));
    const Bytes jpeg = imagetest::encodeJpeg(9, 6, JpegKind::colour444, 75);
    ok &= put(dir, "cut.jpg", imagetest::truncated(jpeg, jpeg.size() / 2));
    ok &= put(dir, "arithmetic.jpg", imagetest::recodeJpeg(jpeg, {true, false, 0, 0}));
    ok &= put(dir, "arithmetic-progressive.jpg", imagetest::recodeJpeg(jpeg, {true, true, 0, 0}));
    ok &= put(dir, "arithmetic-restarts.jpg", imagetest::recodeJpeg(jpeg, {true, false, 0, 1}));

    {
        // WebP: lossy, lossy with alpha, lossless, an animation, a frame placed off the corner, a cut file.
        Bytes rgba;
        for (std::uint32_t i = 0; i < 9 * 6; ++i) {
            const imagetest::Rgba p = imagetest::patternPixel(i % 9, i / 9);
            rgba.insert(rgba.end(), {p.r, p.g, p.b, p.a});
        }
        const Bytes lossless = imagetest::encodeWebp(rgba, 9, 6, true);
        // All bytes are 255, alpha included, so the picture is opaque and needs no alpha data,
        // unlike the patterned one on the next line.
        ok &= put(dir, "lossy.webp", imagetest::encodeWebp(Bytes(9 * 6 * 4, 255), 9, 6, false, 75));
        ok &= put(dir, "lossy-alpha.webp", imagetest::encodeWebp(rgba, 9, 6, false, 75));
        ok &= put(dir, "lossless.webp", lossless);
        ok &= put(dir, "animated.webp",
                  imagetest::encodeAnimatedWebp({{rgba, 100}, {Bytes(9 * 6 * 4, 90), 100}}, 9, 6, false, 75));
        // The 9 by 6 frame at (2, 2) ends at (11, 8), inside the 12 by 10 canvas. WebP stores
        // frame offsets halved, so they must be even.
        ok &= put(dir, "placed.webp", imagetest::muxAnimatedWebp({{lossless, 2, 2, true}}, 12, 10));
        ok &= put(dir, "cut.webp", imagetest::truncated(lossless, lossless.size() / 2));
    }

    // Five 24-bit pixels are 15 bytes, so these rows need a byte of padding to reach BMP's
    // multiple of 4.
    ok &= put(dir, "24.bmp", imagetest::encodeBmp(5, 4, 24));
    ok &= put(dir, "32.bmp", imagetest::encodeBmp(5, 4, 32));
    // A palette of 3 of 256 entries and 8 unused bytes after it, an index past it.
    ok &= put(dir, "8-short-palette.bmp",
              imagetest::cat(imagetest::cat(imagetest::bmpHeader(3, 2, 8, 8, 0, 3 * 4 + 8, 3), Bytes(3 * 4 + 8, 0x80)),
                             {0, 1, 2, 0, 200, 1, 0, 0}));
    {
        // 16-bit 5-6-5 bit fields in a 56-byte (V3) header.
        Bytes v3 = imagetest::bmpHeader(2, 2, 16, 8, 3, 16);
        // Byte 14 is the low byte of the header size, right after the 14-byte file header. 56 is
        // the usual 40 plus the 16 bytes of masks inserted next; the call's last argument, 16, is
        // that same count.
        v3[14] = 56;
        // Little-endian masks for red 0xf800, green 0x07e0 and blue 0x001f, then an alpha mask of
        // zero.
        v3.insert(v3.end(), {0x00, 0xf8, 0, 0, 0xe0, 0x07, 0, 0, 0x1f, 0, 0, 0, 0, 0, 0, 0});
        ok &= put(dir, "16-v3.bmp", imagetest::cat(v3, {0x00, 0xf8, 0x1f, 0x00, 0xe0, 0x07, 0xff, 0xff}));
    }
    // A colour map from entry 2, 8-bit indices.
    ok &= put(dir, "mapped-from-2.tga",
              imagetest::Bytes{0, 1, 1, 2, 0, 2, 0, 24, 0, 0, 0, 0, 2, 0, 1, 0, 8, 0x20, 0, 0, 255, 0, 255, 0, 2, 3});
    ok &= put(dir, "24.tga", imagetest::encodeTga(5, 4, 24, false));
    ok &= put(dir, "32.tga", imagetest::encodeTga(5, 4, 32, false));
    ok &= put(dir, "24-rle.tga", imagetest::encodeTga(8, 3, 24, true));
    ok &= put(dir, "32-rle.tga", imagetest::encodeTga(8, 3, 32, true));
    // Grey and alpha, run-length encoded across the row's end; 5-5-5, right to left.
    ok &= put(dir, "16-grey-rle.tga", imagetest::cat(imagetest::tgaHeader(11, 3, 2, 16, 0x20),
                                                     {0x83, 40, 200, 0x01, 1, 2, 3, 4}));
    // Descriptor bit 0x10 runs columns right to left, and with 0x20 clear the rows start at the
    // bottom. The first pixel, 0x7c00 or pure red, thus lands bottom right, with green to its
    // left.
    ok &= put(dir, "15-right-to-left.tga", imagetest::cat(imagetest::tgaHeader(2, 2, 2, 15, 0x10),
                                                          {0x00, 0x7c, 0xe0, 0x03, 0x1f, 0x00, 0xff, 0x7f}));
    // 1 bit a pixel, top-down; 4 bits in an OS/2 header; 32-bit bit fields with alpha in a V5 header.
    ok &= put(dir, "1-top-down.bmp", imagetest::cat(imagetest::cat(imagetest::bmpHeader(9, -2, 1, 8, 0, 8), {0, 0, 0, 0, 255, 255, 255, 0}),
                                                    {0xa5, 0x80, 0, 0, 0x5a, 0x00, 0, 0}));
    // OS/2 palette entries are 3 bytes, without the fourth one of later headers. The bytes 0x1f,
    // 0x20 hold indices 1, 15 and 2 plus an unused half byte, and two zeros pad the row to 4.
    ok &= put(dir, "4-os2.bmp", imagetest::cat(imagetest::os2Header(3, 1, 4, Bytes(16 * 3, 0x40), 4), {0x1f, 0x20, 0, 0}));
    {
        Bytes v5 = imagetest::bmpHeader(2, 1, 32, 8, 3);
        v5[14] = 124;
        // The pixel offset is set by hand because the header has grown. 14 + 124 = 138 still fits
        // its low byte, so the upper bytes can stay zero.
        v5[10] = 14 + 124;
        Bytes masks;
        for (std::uint32_t m : {0xff0000u, 0xff00u, 0xffu, 0xff000000u}) imagetest::put32(&masks, m);
        // Pads the 16 bytes of masks to the 84 by which this header exceeds the 40-byte one; the
        // remaining fields are zero.
        masks.resize(124 - 40, 0);
        // Under these masks the bytes 1, 2, 3, 4 read as 0x04030201: blue 1, green 2, red 3, alpha
        // 4.
        ok &= put(dir, "32-v5-fields.bmp", imagetest::cat(imagetest::cat(v5, masks), {1, 2, 3, 4, 5, 6, 7, 8}));
    }
    ok &= psdSeeds(dir);
    ok &= hdrSeeds(dir);
    ok &= gifSeeds(dir);
    ok &= pnmSgiSeeds(dir);
    ok &= tiffSeeds(dir);
#ifndef _WIN32
    ok &= exrSeeds(dir);
#endif
    return ok;
}

// The seeds in `from` of the given extensions, copied into `to`.
bool copySeeds(const fs::path& from, std::initializer_list<const char*> extensions, const fs::path& to) {
    std::error_code error;
    // If the directory cannot be opened the iterator is at its end at once, so the loop is skipped
    // and the error reported below.
    for (const fs::directory_entry& entry : fs::directory_iterator(from, error)) {
        const std::string extension = entry.path().extension().string();
        for (const char* wanted : extensions)
            if (extension == wanted && !fs::copy_file(entry.path(), to / entry.path().filename(),
                                                      fs::copy_options::overwrite_existing, error))
                break;
        // The break above leaves just the loop over extensions. The outer loop must stop too,
        // since the next successful copy would clear the error and hide the failure.
        if (error) break;
    }
    if (error) std::fprintf(stderr, "make-fuzz-seeds: cannot copy the seeds of %s\n", from.string().c_str());
    return !error;
}

// Lays out 35 bytes: switches, width and height, x at offset 3, y at offset 11, then 16 bytes from
// 0 to 255 in steps of 17. The doubles are in the machine's own byte order.
Bytes lookupInput(std::uint8_t switches, std::uint8_t width, std::uint8_t height, double x, double y) {
    Bytes out{switches, width, height};
    unsigned char raw[8];
    std::memcpy(raw, &x, 8);
    out.insert(out.end(), raw, raw + 8);
    std::memcpy(raw, &y, 8);
    out.insert(out.end(), raw, raw + 8);
    for (int i = 0; i < 16; ++i) out.push_back(static_cast<unsigned char>(i * 17));
    return out;
}

bool lookupSeeds(const fs::path& dir) {
    const double inf = std::numeric_limits<double>::infinity();
    // 0.49999999999999994 is the largest double below 0.5, where adding 0.5 and rounding down
    // wrongly gives 1. 0.9999999999999999 is likewise the last one below 1, and 1e12 is too large
    // for a 32-bit integer.
    const double values[] = {0.0,  0.25, 0.5,   0.9999999999999999, 1.0, 2.5, -3.0, 9.5, 1e12, -1e300,
                             inf,  -inf, std::nan(""), std::numeric_limits<double>::denorm_min(), 0.49999999999999994};
    bool ok = true;
    int n = 0;
    for (double v : values) {
        // Steps through 0, 3 and 6, which sets and clears each of the three low bits at least
        // once; the 1x1 seed below adds all three together.
        for (std::uint8_t switches = 0; switches < 8; switches += 3) {
            // The 15 is the number of entries in values and has to change with it, or the index
            // could run past the end. n is advanced in the next statement, after this use.
            const double y = values[(n * 5) % 15];
            ok &= put(dir, "lookup-" + std::to_string(n++), lookupInput(switches, 9, 4, v, y));
        }
    }
    // The size bytes are one below the sizes in the file names: 0 for 1x1 here, 63 for 64x64 next.
    ok &= put(dir, "lookup-1x1", lookupInput(7, 0, 0, inf, -inf));
    ok &= put(dir, "lookup-64x64", lookupInput(1, 63, 63, 0.5, 0.999));
    return ok;
}

bool scriptSeeds(const fs::path& dir, const fs::path& examples) {
    // Neighbouring string literals join, so the comma after a group is what ends a script; losing
    // one would silently merge two. The pictures they name are not written by this function.
    const char* scripts[] = {
        "createNode pixelTap -n tap\n"
        "setAttr tap.imageName -type \"string\" \"a.png\"\n"
        "getAttr tap.outColor\ngetAttr tap.outAlpha\ngetAttr tap.dimensions\n",

        "createNode pixelTap\nsetAttr pixelTap1.img -type \"string\" \"a.jpg\"; setAttr pixelTap1.mode false\n"
        "setAttr pixelTap1.coord 2 3; setAttr pixelTap1.fh on; setAttr pixelTap1.fv 1\n"
        "getAttr pixelTap1.r; getAttr pixelTap1.g; getAttr pixelTap1.b; getAttr pixelTap1.a\n"
        "getAttr pixelTap1.wdt; getAttr pixelTap1.hgt\nlistAttr pixelTap1\n",

        "createNode pixelTap -n a\ncreateNode pixelTap -n b\n"
        "setAttr a.imageName -type \"string\" \"a.tga\"\nsetAttr b.imageName -type \"string\" \"grey.png\"\n"
        "connectAttr a.outColorR b.xCoord\nconnectAttr a.outAlpha b.yCoord\ngetAttr b.outColor\n"
        "disconnectAttr a.outColorR b.xCoord\ngetAttr b.outColor\ndelete a\ngetAttr b.outColor\n",

        "createNode pixelTap -n t\nsetAttr t.imageName -type \"string\" \"cut.png\"\ngetAttr t.outColor\n"
        "setAttr t.imageName -type \"string\" \"huge.png\"\ngetAttr t.width\n"
        "setAttr t.imageName -type \"string\" \"empty.png\"\ngetAttr t.outAlpha\n"
        "setAttr t.imageName -type \"string\" \"\"\ngetAttr t.outAlpha\n"
        "setAttr t.imageName -type \"string\" \"a.bmp\"\ngetAttr t.outAlpha\n",

        "createNode pixelTap -n t\nsetAttr t.xCoord nan\nsetAttr t.yCoord -inf\nsetAttr t.xCoord 1e308\n"
        "setAttr t.imageName -type \"string\" \"a.png\"\ngetAttr t.outColor\n"
        "connectAttr t.outColorR t.xCoord\nconnectAttr t.width t.yCoord\ngetAttr t.outColor\n",

        ("unloadPlugin pixelTap\ncreateNode pixelTap\nloadPlugin pixelTap\nunloadPlugin pixelTap -f\n"
         "createNode nothing\nsetAttr\ngetAttr x\nbogus command\n\"unterminated\n// comment\n;;;\n"),

        "createNode pixelTap -n t\nunloadPlugin pixelTap\nunloadPlugin pixelTap -f\ngetAttr t.outColor\n",
    };
    bool ok = true;
    int n = 0;
    // strlen leaves out the terminating zero, so the files end with the script's own last newline.
    for (const char* text : scripts)
        ok &= put(dir, "script-" + std::to_string(n++) + ".scene", Bytes(text, text + std::strlen(text)));
    std::error_code error;
    // The examples are optional: an empty path, or one that is not a directory, is passed over
    // without making the result false.
    if (!examples.empty() && fs::is_directory(examples, error)) {
        for (const fs::directory_entry& entry : fs::directory_iterator(examples, error)) {
            if (entry.path().extension() != ".scene") continue;
            // Binary mode keeps line endings as they are in the example.
            std::ifstream in(entry.path(), std::ios::binary);
            // The extra parentheses round the first iterator stop this line from being parsed as a
            // function declaration.
            Bytes text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            // The prefix keeps an example from replacing one of the numbered scripts above.
            ok &= put(dir, "example-" + entry.path().filename().string(), text);
        }
    }
    return ok;
}

}  // namespace

// Exits with 2 for wrong usage, 1 if a directory or any seed failed, and 0 otherwise.
int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: make-fuzz-seeds OUTDIR [EXAMPLES_DIR]\n");
        return 2;
    }
    const fs::path out = argv[1];
    bool ok = true;
    for (const char* name : {"image_reader", "png_differential", "format_differential", "sample_lookup", "script"}) {
        std::error_code error;
        // Directories that already exist are no error, so the program can be run again over an old
        // corpus.
        fs::create_directories(out / name, error);
        if (error) {
            std::fprintf(stderr, "make-fuzz-seeds: cannot create %s\n", (out / name).string().c_str());
            return 1;
        }
    }
    ok &= imageSeeds(out / "image_reader");
    ok &= differentialSeeds(out / "png_differential");
    // Has to come after imageSeeds, whose GIF and WebP files it copies.
    ok &= copySeeds(out / "image_reader", {".gif", ".webp"}, out / "format_differential");
    // Shares the directory with differentialSeeds; the open- prefix of its names keeps the two
    // sets apart.
    ok &= openStreamSeeds(out / "png_differential");
    ok &= lookupSeeds(out / "sample_lookup");
    ok &= scriptSeeds(out / "script", argc == 3 ? fs::path(argv[2]) : fs::path());
    std::printf("make-fuzz-seeds: %d files in %s\n", gWritten, out.string().c_str());
    return ok ? 0 : 1;
}
