// TIFF: the reader's bytes for every kind it takes, against libtiff's own
// RGBA decode where that defines the same result and against the stored
// samples converted here otherwise; Debian's libtiff test pictures; damaged
// files judged as libtiff judges them; the kinds refused.
#include "ReadBack.h"
#include "TiffWriter.h"

#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>

namespace imagetest {
namespace {

using host::image::ReadError;

// ---- the stored samples converted as the reader's header says, independently ----

unsigned rawSample(const TiffImage& t, std::uint32_t x, std::uint32_t y, unsigned s) {
    // With separate planes a row holds one sample a pixel, and the planes follow one another
    // whole. Otherwise the samples of a pixel lie side by side in one row.
    const unsigned perRow = t.separate ? 1 : t.samples;
    // Each row starts on a byte boundary, so its bits are rounded up: 37 one-bit samples take (37
    // + 7) / 8 = 5 bytes.
    const std::size_t rowBytes = (std::size_t{t.width} * perRow * t.bits + 7) / 8;
    const std::size_t plane = t.separate ? rowBytes * t.height * s : 0;
    const std::size_t index = t.separate ? x : std::size_t{x} * t.samples + s;
    const unsigned char* row = t.data.data() + plane + rowBytes * y;
    switch (t.bits) {
    // The samples are taken in this machine's own byte order, and bigEndian is not consulted: it
    // may change how the file is written, not which picture is expected. The memcpy spares the
    // code an unaligned read.
    case 16: {
        std::uint16_t v;
        std::memcpy(&v, row + index * 2, 2);
        return v;
    }
    case 8: return row[index];
    default: {
        // Packed samples run from the top bit of each byte down. With 4 bits, index 1 starts at
        // bit 4, is shifted by 8 - 4 - 4 = 0 and so is the low half of the byte. This holds for 1,
        // 2 and 4 bits, where a sample does not cross into the next byte.
        const std::size_t bit = index * t.bits;
        return (row[bit / 8] >> (8 - t.bits - bit % 8)) & ((1u << t.bits) - 1);
    }
    }
}

unsigned to8(const TiffImage& t, std::uint32_t x, std::uint32_t y, unsigned s) {
    // Floats are located here by themselves because rawSample knows only integers of up to 16
    // bits. The offset follows the same layout, without rounding, as these samples fill whole
    // bytes.
    if (t.sampleFormat == SAMPLEFORMAT_IEEEFP) {
        const unsigned perRow = t.separate ? 1 : t.samples;
        const std::size_t size = t.bits / 8;
        const std::size_t rowBytes = std::size_t{t.width} * perRow * size;
        const std::size_t at = (t.separate ? rowBytes * t.height * s : 0) + rowBytes * y +
                               size * (t.separate ? x : std::size_t{x} * t.samples + s);
        if (size == 8) {
            double d;
            std::memcpy(&d, t.data.data() + at, 8);
            // NaN is asked for by name since it fails both range comparisons and would otherwise
            // reach the cast. Out of range values are clamped, and the rest round half up: 0.5
            // gives 127.5 + 0.5, so 128.
            if (std::isnan(d) || d <= 0) return 0;
            if (d >= 1) return 255;
            return static_cast<unsigned>(std::lround(std::floor(d * 255.0 + 0.5)));
        }
        float f;
        std::memcpy(&f, t.data.data() + at, 4);
        // The same rule as for doubles, but computed in single precision.
        if (std::isnan(f) || f <= 0) return 0;
        if (f >= 1) return 255;
        return static_cast<unsigned>(std::lround(std::floor(f * 255.0f + 0.5f)));
    }
    const unsigned v = rawSample(t, x, y, s);
    // 16 bits are rounded to the nearest of 255 steps: 128 gives 0.498 and becomes 0, 129 gives
    // 0.502 and becomes 1.
    if (t.bits == 16) return static_cast<unsigned>(std::lround(std::floor(v * 255.0 / 65535.0 + 0.5)));
    // The integer division loses nothing for 1, 2, 4 or 8 bits, because 1, 3, 15 and 255 each
    // divide 255. A 4-bit 7 becomes 7 * 255 / 15 = 119.
    return v * 255 / ((1u << t.bits) - 1);
}

// Builds the expected picture straight from the stored samples, four bytes a pixel, without
// calling the reader or libtiff. Compression, tiling, fill order, byte order and orientation are
// not looked at, so cases that differ only in those expect the same conversion.
Bytes converted(const TiffImage& t) {
    Bytes out(std::size_t{t.width} * t.height * 4);
    // Only the first extra sample can be alpha. An unspecified one leaves the pixel opaque and its
    // values unused.
    const bool alpha = !t.extraSamples.empty() &&
                       (t.extraSamples[0] == EXTRASAMPLE_ASSOCALPHA || t.extraSamples[0] == EXTRASAMPLE_UNASSALPHA);
    // This is both the number of colour samples and the index of the alpha sample that follows
    // them.
    const unsigned colours = t.photometric == PHOTOMETRIC_RGB ? 3 : t.photometric == PHOTOMETRIC_SEPARATED ? 4 : 1;
    // The width of the map is decided once for the whole of it: a single entry above 255 makes
    // every entry count as 16-bit.
    bool wideMap = false;
    for (std::uint16_t v : t.colourMap) wideMap = wideMap || v > 255;
    for (std::uint32_t y = 0; y < t.height; ++y)
        for (std::uint32_t x = 0; x < t.width; ++x) {
            // Rows come out bottom first: with a height of 21, stored row 0 goes to output row 20
            // and stored row 20 to output row 0.
            unsigned char* p = out.data() + ((std::size_t{t.height} - 1 - y) * t.width + x) * 4;
            unsigned c[4] = {0, 0, 0, 255};
            if (t.photometric == PHOTOMETRIC_PALETTE) {
                const unsigned index = rawSample(t, x, y, 0);
                // The map holds its reds, then its greens, then its blues, n of each. For 4 bits n
                // is 16, so index 3 finds its green at 19 and its blue at 35.
                const std::size_t n = std::size_t{1} << t.bits;
                for (int k = 0; k < 3; ++k) {
                    const unsigned v = t.colourMap[k * n + index];
                    // Narrow entries are used as they are. Wide ones are scaled like 16-bit
                    // samples, so 65535 gives 255 while 256 gives only 1.
                    c[k] = wideMap ? static_cast<unsigned>(std::floor(v * 255.0 / 65535.0 + 0.5)) : v;
                }
            } else if (colours == 1) {
                unsigned g = to8(t, x, y, 0);
                if (t.photometric == PHOTOMETRIC_MINISWHITE) g = 255 - g;
                c[0] = c[1] = c[2] = g;
            } else if (colours == 3) {
                for (unsigned k = 0; k < 3; ++k) c[k] = to8(t, x, y, k);
            } else {
                // Each ink is inverted and dimmed by the inverted black. With an ink of 55 and a
                // black of 55 that is 200 * 200 / 255 = 156.9, rounded to 157.
                const double k = 255 - to8(t, x, y, 3);
                for (unsigned i = 0; i < 3; ++i)
                    c[i] = static_cast<unsigned>(std::floor((255 - to8(t, x, y, i)) * k / 255.0 + 0.5));
            }
            if (alpha) {
                c[3] = to8(t, x, y, colours);
                // Associated alpha means the colours were already multiplied by it, so they are
                // divided back: a colour of 64 under alpha 128 gives 127.5, rounded to 128. Alpha
                // 0 gives black instead of a division by zero, and a colour greater than its alpha
                // is held at 255. The division works on values already reduced to 8 bits, so
                // 16-bit samples are rounded twice.
                if (t.extraSamples[0] == EXTRASAMPLE_ASSOCALPHA)
                    for (int k = 0; k < 3; ++k)
                        c[k] = c[3] == 0 ? 0 : std::min(255u, static_cast<unsigned>(std::floor(c[k] * 255.0 / c[3] + 0.5)));
            }
            for (int k = 0; k < 4; ++k) p[k] = static_cast<unsigned char>(c[k]);
        }
    return out;
}

// ---- the table ----

enum Reference { own = 1, libtiff = 2, both = 3 };

// One row of the table. The name serves as the test's name and as the file's, so it must be unique
// and hold only letters, digits and underscores, as GoogleTest asks.
struct TiffCase {
    const char* name;
    // Runs on an image that already has its default size and before its samples are filled in, so
    // it may change the size and the layout but should not count on any data.
    std::function<void(TiffImage*)> setUp;
    // A set of Reference bits, not a plain choice: own and libtiff are tested separately, and both
    // is 1 | 2 = 3.
    int reference;
};

// GoogleTest finds this by its name and prints the case by it, where it would otherwise dump the
// struct's bytes.
void PrintTo(const TiffCase& c, std::ostream* os) { *os << c.name; }

// Makes a map that is the same on every run. As 97 is odd, 256 entries in a row hold 256 different
// values, so a wrong index shows. The narrow map begins 13, 110, both below 256; the second entry
// of the wide one is 110 * 257 + 40 = 28310, where the added 40 keeps it from being a plain
// repeated byte.
std::vector<std::uint16_t> colourMap(unsigned bits, bool wide) {
    const std::size_t n = std::size_t{1} << bits;
    std::vector<std::uint16_t> map(3 * n);
    for (std::size_t i = 0; i < 3 * n; ++i) {
        const unsigned v = static_cast<unsigned>((i * 97 + 13) % 256);
        map[i] = static_cast<std::uint16_t>(wide ? v * 257 + (i % 3) * 40 : v);
    }
    return map;
}

// Returns a function that sets just these four fields and leaves the rest of the image alone. A
// case that needs more calls it first and then sets its own fields, since in the other order the
// helper could overwrite them.
auto grey(unsigned bits, unsigned compression, unsigned photometric = PHOTOMETRIC_MINISBLACK, unsigned predictor = 1) {
    return [=](TiffImage* t) {
        t->bits = bits;
        t->compression = compression;
        t->photometric = photometric;
        t->predictor = predictor;
    };
}

auto palette(unsigned bits, bool wide, unsigned compression, std::uint32_t tile = 0) {
    return [=](TiffImage* t) {
        t->bits = bits;
        t->photometric = PHOTOMETRIC_PALETTE;
        // The map's length follows from the bit depth, 3 * 2^bits entries, so a case that changes
        // the bits later would need a new map.
        t->colourMap = colourMap(bits, wide);
        t->compression = compression;
        t->tileWidth = t->tileHeight = tile;
    };
}

auto rgb(unsigned bits, unsigned compression, bool separate = false, std::uint32_t tile = 0, unsigned predictor = 1,
         std::vector<std::uint16_t> extras = {}) {
    return [=](TiffImage* t) {
        t->bits = bits;
        // The extras are counted here, so cases that set samples by hand afterwards, such as the
        // CMYK ones, replace the whole count and not only the colours.
        t->samples = 3 + static_cast<unsigned>(extras.size());
        t->extraSamples = extras;
        t->photometric = PHOTOMETRIC_RGB;
        t->compression = compression;
        t->separate = separate;
        t->tileWidth = t->tileHeight = tile;
        t->predictor = predictor;
        // Five rows a strip cut 21 rows into four full strips and a last one of a single row.
        // Cases that need another height set it after this call, or it would be put back to 5.
        t->rowsPerStrip = 5;
    };
}

// These three must stay above kCases: the table copies them while it is being initialised, and
// objects of one source file are initialised in the order they stand. Below it, the table would
// read vectors not yet built.
const std::vector<std::uint16_t> kAssociated{EXTRASAMPLE_ASSOCALPHA};
const std::vector<std::uint16_t> kUnassociated{EXTRASAMPLE_UNASSALPHA};
const std::vector<std::uint16_t> kUnspecified{EXTRASAMPLE_UNSPECIFIED};

// JPEG is lossy, so its cases have libtiff as their only reference: the stored samples no longer
// say what comes out. The kinds that libtiff's RGBA decode does not define in the same way, such
// as 16-bit, float and alpha, have only the stored samples.
const TiffCase kCases[] = {
    {"grey1_none", grey(1, COMPRESSION_NONE), both},
    {"grey1_white_packbits", grey(1, COMPRESSION_PACKBITS, PHOTOMETRIC_MINISWHITE), both},
    {"grey1_fax4", grey(1, COMPRESSION_CCITTFAX4, PHOTOMETRIC_MINISWHITE), both},
    {"grey2_lzw", grey(2, COMPRESSION_LZW), both},
    {"grey4_deflate", grey(4, COMPRESSION_ADOBE_DEFLATE), both},
    {"grey4_white_none", grey(4, COMPRESSION_NONE, PHOTOMETRIC_MINISWHITE), both},
    {"grey8_lzw_predictor", grey(8, COMPRESSION_LZW, PHOTOMETRIC_MINISBLACK, PREDICTOR_HORIZONTAL), both},
    {"grey8_white_deflate", grey(8, COMPRESSION_ADOBE_DEFLATE, PHOTOMETRIC_MINISWHITE), both},
    {"grey8_jpeg", [](TiffImage* t) { grey(8, COMPRESSION_JPEG)(t); t->rowsPerStrip = 8; }, libtiff},
    {"grey16_deflate_predictor", grey(16, COMPRESSION_ADOBE_DEFLATE, PHOTOMETRIC_MINISBLACK, PREDICTOR_HORIZONTAL), own},
    {"grey16_white_none", grey(16, COMPRESSION_NONE, PHOTOMETRIC_MINISWHITE), own},
    {"grey8_unassociated_alpha",
     [](TiffImage* t) { grey(8, COMPRESSION_LZW)(t); t->samples = 2; t->extraSamples = kUnassociated; }, own},
    {"grey16_associated_alpha_separate",
     [](TiffImage* t) {
         grey(16, COMPRESSION_NONE)(t);
         t->samples = 2;
         t->extraSamples = kAssociated;
         // Grey and alpha then lie in two planes, and the alpha of a pixel has to be found a whole
         // plane further on.
         t->separate = true;
     },
     own},
    {"float32_grey", [](TiffImage* t) { grey(32, COMPRESSION_NONE)(t); t->sampleFormat = SAMPLEFORMAT_IEEEFP; }, own},
    {"float32_rgb_deflate_predictor3",
     [](TiffImage* t) {
         // The floating point predictor rearranges the bytes of each row before compression, so a
         // reader that skipped undoing it would give wrong numbers and not just wrong differences.
         rgb(32, COMPRESSION_ADOBE_DEFLATE, false, 0, PREDICTOR_FLOATINGPOINT)(t);
         t->sampleFormat = SAMPLEFORMAT_IEEEFP;
     },
     own},
    {"float32_rgba_separate_tiles",
     [](TiffImage* t) {
         rgb(32, COMPRESSION_LZW, true, 16, 1, kUnassociated)(t);
         t->sampleFormat = SAMPLEFORMAT_IEEEFP;
     },
     own},
    {"float64_grey_lzw", [](TiffImage* t) { grey(64, COMPRESSION_LZW)(t); t->sampleFormat = SAMPLEFORMAT_IEEEFP; }, own},
    {"float64_rgb_none_big_endian",
     [](TiffImage* t) {
         rgb(64, COMPRESSION_NONE)(t);
         t->sampleFormat = SAMPLEFORMAT_IEEEFP;
         t->bigEndian = true;
     },
     own},
    {"palette1", palette(1, false, COMPRESSION_NONE), both},
    {"palette2_lzw", palette(2, false, COMPRESSION_LZW), both},
    {"palette4_packbits_tiles", palette(4, false, COMPRESSION_PACKBITS, 16), both},
    {"palette8_deflate", palette(8, false, COMPRESSION_ADOBE_DEFLATE), both},
    {"palette8_wide_map", palette(8, true, COMPRESSION_NONE), own},
    {"palette4_wide_map", palette(4, true, COMPRESSION_LZW), own},
    // One entry past 255, the last blue one, makes the whole map 16-bit.
    {"palette8_wide_by_its_last_blue_entry", [](TiffImage* t) {
         palette(8, false, COMPRESSION_NONE)(t);
         // The entry at 767 decides for the other 767. They are then scaled as 16-bit values, so
         // even 255 becomes 255 * 255 / 65535 + 0.5 = 1.49, cut to 1, and a reader that judged the
         // map by its first entries would give a far brighter picture.
         t->colourMap.back() = 256;
     }, own},
    {"rgb8_none", rgb(8, COMPRESSION_NONE), both},
    {"rgb8_lzw_predictor", rgb(8, COMPRESSION_LZW, false, 0, PREDICTOR_HORIZONTAL), both},
    {"rgb8_deflate", rgb(8, COMPRESSION_ADOBE_DEFLATE), both},
    {"rgb8_packbits", rgb(8, COMPRESSION_PACKBITS), both},
    {"rgb8_separate_lzw", rgb(8, COMPRESSION_LZW, true), both},
    {"rgb8_tiles_deflate", rgb(8, COMPRESSION_ADOBE_DEFLATE, false, 16), both},
    {"rgb8_tiles_wider_than_tall", [](TiffImage* t) { rgb(8, COMPRESSION_LZW, false, 32)(t); t->tileHeight = 16; }, both},
    // libtiff's RGBA reader gives up on this one without a word.
    {"rgb8_separate_tiles", rgb(8, COMPRESSION_NONE, true, 16), own},
    {"rgb8_unspecified_extra", rgb(8, COMPRESSION_LZW, false, 0, 1, kUnspecified), own},
    {"rgb8_jpeg_ycbcr", [](TiffImage* t) {
         rgb(8, COMPRESSION_JPEG)(t);
         t->photometric = PHOTOMETRIC_YCBCR;
         t->jpegRgb = true;
         // JPEG strips must be a multiple of the block height, 8 rows or 16 where the chroma is
         // halved vertically, so the 5 rows set by rgb() cannot stay.
         t->rowsPerStrip = 16;
     }, libtiff},
    {"rgb8_jpeg_ycbcr_tiles", [](TiffImage* t) {
         rgb(8, COMPRESSION_JPEG, false, 16)(t);
         t->photometric = PHOTOMETRIC_YCBCR;
         t->jpegRgb = true;
     }, libtiff},
    {"rgb8_jpeg_rgb", [](TiffImage* t) { rgb(8, COMPRESSION_JPEG)(t); t->rowsPerStrip = 8; }, libtiff},
    {"rgb16_lzw_predictor", rgb(16, COMPRESSION_LZW, false, 0, PREDICTOR_HORIZONTAL), own},
    {"rgb16_separate_tiles", rgb(16, COMPRESSION_ADOBE_DEFLATE, true, 16), own},
    {"rgba8_associated", rgb(8, COMPRESSION_LZW, false, 0, 1, kAssociated), own},
    {"rgba8_unassociated", rgb(8, COMPRESSION_NONE, false, 0, 1, kUnassociated), own},
    {"rgba8_unassociated_separate_tiles", rgb(8, COMPRESSION_PACKBITS, true, 16, 1, kUnassociated), own},
    {"rgba16_associated", rgb(16, COMPRESSION_ADOBE_DEFLATE, false, 0, 1, kAssociated), own},
    {"rgba16_unassociated_separate", rgb(16, COMPRESSION_NONE, true, 0, 1, kUnassociated), own},
    {"cmyk8", [](TiffImage* t) {
         rgb(8, COMPRESSION_LZW)(t);
         // The fourth sample is black and is not listed as an extra, so converted() finds no alpha
         // and leaves the pixels opaque.
         t->samples = 4;
         t->photometric = PHOTOMETRIC_SEPARATED;
     }, own},
    {"cmyk16_separate_tiles", [](TiffImage* t) {
         rgb(16, COMPRESSION_NONE, true, 16)(t);
         t->samples = 4;
         t->photometric = PHOTOMETRIC_SEPARATED;
     }, own},
    {"ycbcr_subsampled_2x2", [](TiffImage* t) {
         // Even sides let the 2 x 2 chroma blocks cover the picture exactly, where 37 x 21 would
         // leave blocks hanging over the edge.
         t->width = 38;
         t->height = 22;
         rgb(8, COMPRESSION_NONE)(t);
         t->photometric = PHOTOMETRIC_YCBCR;
         t->ycbcrSubsampling = 2;
         // The strips keep to whole blocks as well: 22 rows make five strips of four rows and one
         // of two.
         t->rowsPerStrip = 4;
     }, libtiff},
    {"ycbcr_subsampled_2x2_lzw", [](TiffImage* t) {
         t->width = 38;
         t->height = 22;
         rgb(8, COMPRESSION_LZW)(t);
         t->photometric = PHOTOMETRIC_YCBCR;
         t->ycbcrSubsampling = 2;
         t->rowsPerStrip = 22;
     }, libtiff},
    // Uncompressed strips are read past libtiff, which must be matched: byte
    // order, bit order, strips of several rows and planes of several strips.
    {"rgb16_none_big_endian", [](TiffImage* t) { rgb(16, COMPRESSION_NONE)(t); t->bigEndian = true; }, own},
    {"float32_rgba_none_separate_big_endian",
     [](TiffImage* t) {
         rgb(32, COMPRESSION_NONE, true, 0, 1, kUnassociated)(t);
         t->sampleFormat = SAMPLEFORMAT_IEEEFP;
         // The expected picture is the same as without this field, so the reader has to swap each
         // 4-byte sample back itself.
         t->bigEndian = true;
     },
     own},
    {"grey8_none_big_endian", [](TiffImage* t) { grey(8, COMPRESSION_NONE)(t); t->bigEndian = true; t->rowsPerStrip = 4; }, both},
    {"grey1_none_lsb_first", [](TiffImage* t) { grey(1, COMPRESSION_NONE)(t); t->fillOrder = FILLORDER_LSB2MSB; t->rowsPerStrip = 3; }, both},
    {"rgb8_none_lsb_first", [](TiffImage* t) { rgb(8, COMPRESSION_NONE)(t); t->fillOrder = FILLORDER_LSB2MSB; }, both},
    {"palette4_none_lsb_first_big_endian", [](TiffImage* t) {
         palette(4, false, COMPRESSION_NONE)(t);
         // Two 4-bit indices share a byte, so a reader that did not reverse its bits would both
         // mix the bits of each index and swap the two pixels.
         t->fillOrder = FILLORDER_LSB2MSB;
         t->bigEndian = true;
         t->rowsPerStrip = 2;
     }, both},
    {"rgb8_none_separate_strips", [](TiffImage* t) { rgb(8, COMPRESSION_NONE, true)(t); t->rowsPerStrip = 4; }, both},
    {"first_of_three_pages", [](TiffImage* t) { rgb(8, COMPRESSION_LZW)(t); t->pages = 3; }, both},
    {"orientation_bottom_left_not_applied", [](TiffImage* t) {
         rgb(8, COMPRESSION_NONE)(t);
         // converted() takes no account of this tag, so the case fails if the reader turns the
         // picture over because of it.
         t->orientation = ORIENTATION_BOTLEFT;
     }, both},
    {"orientation_left_top_not_applied", [](TiffImage* t) {
         grey(8, COMPRESSION_NONE)(t);
         // This orientation would swap the axes. Were it applied, the picture would come back as
         // 21 x 37 and fail the size checks before its pixels are compared.
         t->orientation = ORIENTATION_LEFTTOP;
     }, both},
};

// The size is chosen to be awkward: 37 x 21 fills neither whole bytes at 1 bit nor whole tiles,
// and needs 3 x 2 tiles of 16 with the outer ones partly empty. The order matters: the default
// size first, then the case, which may replace it, and the samples last, when the layout is
// settled.
TiffImage makeImage(const TiffCase& c) {
    TiffImage t;
    t.width = 37;
    t.height = 21;
    c.setUp(&t);
    fillTiff(&t);
    return t;
}

// GoogleTest builds a new fixture for each case, so each has a folder of its own.
class TiffKinds : public ::testing::TestWithParam<TiffCase> {
protected:
    TempDir dir_;
};

TEST_P(TiffKinds, MatchTheReference) {
    const TiffCase& c = GetParam();
    const TiffImage image = makeImage(c);
    const Bytes file = encodeTiff(image);
    ASSERT_FALSE(file.empty()) << "libtiff did not write the file";
    const Read read = readBoth(dir_, std::string(c.name) + ".tif", file);
    // The checks up to here stop the test when they fail, since comparing pixels means nothing
    // without a picture of the right size.
    ASSERT_TRUE(read.result) << read.result.reason << " / " << read.result.detail;
    ASSERT_EQ(read.width, image.width);
    ASSERT_EQ(read.height, image.height);
    if (c.reference & libtiff) {
        Bytes rgba;
        std::uint32_t w = 0, h = 0;
        std::string message;
        ASSERT_TRUE(libtiffRgba(file, &rgba, &w, &h, &message)) << message;
        // Compared as a bool on purpose: EXPECT_EQ would print both vectors on a mismatch, and
        // even this small picture has 37 * 21 * 4 = 3108 bytes.
        EXPECT_TRUE(read.pixels == rgba) << "differs from libtiff's RGBA decode";
    }
    if (c.reference & own) {
        EXPECT_TRUE(read.pixels == converted(image)) << "differs from the stored samples";
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, TiffKinds, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TiffCase>& info) { return std::string(info.param.name); });

// Whether libtiff's RGBA reader gives the reader's bytes for a file: 8 bits
// or fewer, unsigned, no alpha, no CMYK, an 8-bit colour map.
bool rgbaIsExact(const Bytes& file) {
    const TempDir dir;
    const std::string path = dir.write("kind.tif", file);
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    // Returning 1 tells libtiff that the message has been dealt with, so it does not go on to its
    // global handlers, which print to stderr.
    TIFFOpenOptionsSetErrorHandlerExtR(options, [](TIFF*, void*, const char*, const char*, va_list) { return 1; }, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, [](TIFF*, void*, const char*, const char*, va_list) { return 1; }, nullptr);
    TIFF* tif = TIFFOpenExt(path.c_str(), "r", options);
    // The options can go once the file is open, and freeing them before the null check covers the
    // failed open too.
    TIFFOpenOptionsFree(options);
    if (tif == nullptr) return false;
    std::uint16_t bits = 1, samples = 1, format = 1, photometric = 0, extraCount = 0;
    std::uint16_t* extras = nullptr;
    // The Defaulted calls fill in what the TIFF format assumes when a tag is absent, so a file
    // without the tag is judged by the value libtiff would decode it with.
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extras);
    // The photometric tag has no default, so without it the variable keeps its 0, which is the
    // value of PHOTOMETRIC_MINISWHITE.
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    bool exact = bits <= 8 && format == SAMPLEFORMAT_UINT && extraCount == 0 &&
                 (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE ||
                  photometric == PHOTOMETRIC_RGB || photometric == PHOTOMETRIC_YCBCR || photometric == PHOTOMETRIC_PALETTE);
    if (exact && photometric == PHOTOMETRIC_PALETTE) {
        // The three arrays belong to the open file, so they are read before TIFFClose. One entry
        // above 255 in any of them is enough to say no.
        std::uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
        TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b);
        for (std::size_t i = 0; i < (std::size_t{1} << bits); ++i) exact = exact && r[i] < 256 && g[i] < 256 && b[i] < 256;
    }
    TIFFClose(tif);
    return exact;
}

// Debian's libtiff source holds libtiff's own test pictures (scripts/setup).
TEST(TiffTestImages, ReadAsLibtiffReadsThem) {
    const std::filesystem::path folder = PIXELTAP_LIBTIFF_SOURCE "/test/images";
    // The pictures are not part of the program's own sources, so without them the test is skipped
    // and not failed.
    if (!std::filesystem::is_directory(folder)) GTEST_SKIP() << "no libtiff source at " << folder;
    TempDir dir;
    int compared = 0, read = 0, refused = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        // The extension is looked for anywhere in the name, so .tiff files are taken as well.
        if (name.find(".tif") == std::string::npos) continue;
        SCOPED_TRACE(name);
        std::ifstream in(entry.path(), std::ios::binary);
        // The extra parentheses around the first iterator keep this from being parsed as the
        // declaration of a function.
        const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const Read ours = readBoth(dir, name, file);
        Bytes rgba;
        std::uint32_t w = 0, h = 0;
        std::string message;
        const bool theirs = libtiffRgba(file, &rgba, &w, &h, &message);
        // The two verdicts need not agree here. A refusal by the reader is checked only if libtiff
        // reads the file, and a file refused by both simply counts as refused.
        if (!ours.result) {
            ++refused;
            // What libtiff reads, the reader refuses only as a kind it does not take.
            if (theirs) {
                EXPECT_EQ(ours.result.error, ReadError::unsupported) << ours.result.reason;
            }
            continue;
        }
        ++read;
        // libtiff's RGBA reader takes no 64-bit floats.
        if (name.find("float64") == std::string::npos) {
            EXPECT_TRUE(theirs) << "libtiff refuses it: " << message;
        }
        // A file that both read but whose kind the two convert differently counts as read, not as
        // compared.
        if (theirs && rgbaIsExact(file)) {
            ++compared;
            EXPECT_EQ(ours.width, w);
            EXPECT_EQ(ours.height, h);
            EXPECT_TRUE(ours.pixels == rgba) << "differs from libtiff's RGBA decode";
        }
    }
    // Without this the test would pass on a folder where nothing reached the comparison.
    EXPECT_GT(compared, 10);
    std::printf("libtiff's test pictures: %d read (%d compared byte for byte), %d refused\n", read, compared, refused);
}

// ---- damaged files: the verdict is libtiff's ----

struct Damage {
    const char* name;
    std::function<void(TiffImage*)> setUp;
};

// The rows vary the decoder as well as the layout, because each codec notices damage in its own
// way and some barely notice it.
const Damage kDamaged[] = {
    {"rgb8_lzw_strips", rgb(8, COMPRESSION_LZW)},
    {"rgb8_deflate_tiles", rgb(8, COMPRESSION_ADOBE_DEFLATE, false, 16)},
    {"grey8_packbits", grey(8, COMPRESSION_PACKBITS)},
    {"rgb8_jpeg", [](TiffImage* t) { rgb(8, COMPRESSION_JPEG)(t); t->photometric = PHOTOMETRIC_YCBCR; t->jpegRgb = true; t->rowsPerStrip = 16; }},
    {"rgb8_separate_none", rgb(8, COMPRESSION_NONE, true)},
};

// `comparePixels`: also the picture when both read it. Damaged PackBits
// data decodes without an error either way, but differently row by row (the
// reader) and strip by strip (libtiff's RGBA reader), a run that overflows
// its row cut at the row or at the strip.
void expectLikeLibtiff(const TempDir& dir, const std::string& what, const Bytes& file, int* refusals,
                       bool comparePixels = true) {
    SCOPED_TRACE(what);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // Only the reader's own work runs between the start and the end of the capture. libtiff's
    // decode comes after it, so anything printed there is not held against the reader.
    const Read ours = readBoth(dir, "damaged.tif", file);
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(out + err, "") << "the read printed";
    Bytes rgba;
    std::uint32_t w = 0, h = 0;
    std::string message;
    const bool theirs = libtiffRgba(file, &rgba, &w, &h, &message);
    // A kind libtiff's RGBA reader does not convert says nothing of damage.
    if (message.rfind("Sorry", 0) == 0) return;
    // An uncompressed strip whose byte count falls short of its rows: libtiff
    // reads the rows' bytes past the count, the reader holds to the count.
    if (!ours.result && theirs && ours.result.detail.find("bytes for") != std::string::npos &&
        ours.result.reason.find("with no compression") != std::string::npos)
        return;
    // The heart of the check: both must take the file or both must refuse it, with no opinion here
    // on which is right.
    EXPECT_EQ(bool(ours.result), theirs) << ours.result.reason << " / " << ours.result.detail << " / libtiff: " << message;
    // The damaged file itself is asked for its kind, since a changed byte may have altered the bit
    // depth or the photometric of the picture it was made from.
    if (ours.result && theirs && comparePixels && rgbaIsExact(file)) {
        EXPECT_TRUE(ours.pixels == rgba) << "read as another picture";
    }
    if (!ours.result) {
        // Counted for the caller, which checks the sum to be sure that its damage did any harm.
        // Files that left by one of the early returns are not in it.
        ++*refusals;
        EXPECT_NE(ours.result.error, ReadError::none);
        // Where the damage hit the signature the file is no longer known as a TIFF, so the reason
        // has no need to name the format.
        if (ours.result.error != ReadError::notAnImage) {
            EXPECT_NE(ours.result.reason.find("TIFF"), std::string::npos) << ours.result.reason;
        }
    }
}

TEST(TiffDamaged, CutAtEveryBoundaryAsLibtiffJudges) {
    TempDir dir;
    for (const Damage& d : kDamaged) {
        TiffImage image;
        image.width = 37;
        image.height = 21;
        d.setUp(&image);
        fillTiff(&image);
        const Bytes file = encodeTiff(image);
        ASSERT_FALSE(file.empty());
        int refusals = 0;
        // The cut is the length kept: a cut at 8 leaves the bytes 0 to 7.
        for (std::size_t cut : tiffBoundaries(file))
            expectLikeLibtiff(dir, std::string(d.name) + " cut at " + std::to_string(cut),
                              Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut)), &refusals);
        // Without a minimum the loop would also pass if the cuts were too few or did no damage.
        EXPECT_GT(refusals, 3) << d.name;
    }
}

// libtiff writes a file's directory after its data: a file cut anywhere in
// its data has lost its directory too, which is a truncation.
TEST(TiffDamaged, CutBeforeItsDirectoryIsTruncated) {
    TempDir dir;
    TiffImage image;
    image.width = 37;
    image.height = 21;
    rgb(8, COMPRESSION_NONE)(&image);
    fillTiff(&image);
    const Bytes file = encodeTiff(image);
    // The first cut keeps just the 8-byte header, whose directory offset then points past the end.
    // The second falls far inside the file, whose samples alone take 37 * 21 * 3 = 2331 bytes, and
    // the third takes off only the last 20 bytes.
    for (std::size_t cut : {std::size_t{8}, file.size() / 2, file.size() - 20}) {
        SCOPED_TRACE(cut);
        const Read read = readBoth(dir, "cut.tif", Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut)));
        EXPECT_EQ(read.result.error, ReadError::truncated) << read.result.reason << " / " << read.result.detail;
    }
}

TEST(TiffDamaged, FlippedBytesAsLibtiffJudges) {
    TempDir dir;
    for (const Damage& d : kDamaged) {
        TiffImage image;
        image.width = 37;
        image.height = 21;
        d.setUp(&image);
        fillTiff(&image);
        const Bytes file = encodeTiff(image);
        int refusals = 0;
        // Spreads about a hundred flips over a file of any size: 2600 bytes give a step of 26 and
        // 100 flips. The minimum of 1 matters for files below 97 bytes, where a step of 0 would
        // never end the loop.
        const std::size_t step = std::max<std::size_t>(1, file.size() / 97);
        for (std::size_t at = 0; at < file.size(); at += step) {
            Bytes damaged = file;
            // The XOR inverts four of the eight bits, so the byte is sure to change whatever it
            // held. Position 0 is included, which breaks the byte order mark.
            damaged[at] ^= 0xA5;
            expectLikeLibtiff(dir, std::string(d.name) + " flipped at " + std::to_string(at), damaged, &refusals,
                              image.compression != COMPRESSION_PACKBITS);
        }
        // One refusal is enough here, as many flips land in sample data and give another picture
        // instead of an error.
        EXPECT_GT(refusals, 0) << d.name;
    }
}

// Too few samples for the colours: corrupt, before the picture is allocated.
TEST(TiffDamaged, TooFewSamplesForTheColoursAreCorrupt) {
    TempDir dir;
    // RGB needs three samples, so one and two are the counts that fall short.
    for (unsigned samples : {1u, 2u}) {
        TiffImage image;
        image.width = 9;
        image.height = 5;
        image.photometric = PHOTOMETRIC_RGB;
        image.samples = samples;
        fillTiff(&image);
        const Bytes file = encodeTiff(image);
        ASSERT_FALSE(file.empty());
        const Read read = readBoth(dir, "few.tif", file);
        EXPECT_EQ(read.result.error, ReadError::corrupt) << read.result.reason;
        EXPECT_EQ(read.result.detail, std::to_string(samples) + " samples a pixel for its colours");
    }
}

// A strip whose byte count runs past the file's end is refused from the
// counts, even where its rows' bytes are all there; one of a plane the
// picture drops (an unspecified extra sample) is not looked at.
TEST(TiffDamaged, AStripPastTheEndIsRefusedFromItsCount) {
    // Plane 0 is red, which the picture needs, and plane 3 the unspecified extra, which it does
    // not. The same damage must be refused in the first and go unnoticed in the second.
    for (const std::size_t plane : {std::size_t{0}, std::size_t{3}}) {
        SCOPED_TRACE(plane);
        TiffImage image;
        image.width = 37;
        image.height = 21;
        rgb(8, COMPRESSION_NONE, true, 0, 1, kUnspecified)(&image);
        image.rowsPerStrip = image.height;  // a strip a plane, their counts an array
        fillTiff(&image);
        Bytes file = encodeTiff(image);
        ASSERT_FALSE(file.empty());
        TempDir dir;
        // Read before the patch, both to show that the file was good and to have the pixels that
        // the plane 3 case must still give.
        const Read whole = readBoth(dir, "whole.tif", file);
        ASSERT_TRUE(whole.result);
        // Reads a little-endian number by going from its highest byte down: the bytes 10 27 in hex
        // give 0x2710, which is 10000.
        const auto word = [&](std::size_t at, int bytes) {
            std::size_t v = 0;
            for (int i = bytes - 1; i >= 0; --i) v = v << 8 | file[at + static_cast<std::size_t>(i)];
            return v;
        };
        // Bytes 4 to 7 of the header hold the directory's offset. The directory starts with a
        // 2-byte count and goes on with entries of 12 bytes: tag at 0, type at 2, number of values
        // at 4, value or offset at 8.
        const std::size_t ifd = word(4, 4);
        bool patched = false;
        for (std::size_t e = ifd + 2; e < ifd + 2 + 12 * word(ifd, 2); e += 12) {
            // The counts may be stored in 2 or 4 bytes each, and the patch below must write the
            // same width or it would spill into the next count.
            const int size = word(e + 2, 2) == TIFF_SHORT ? 2 : 4;
            if (word(e, 2) != TIFFTAG_STRIPBYTECOUNTS || word(e + 4, 4) != 4) continue;
            // The plane's count, to the file's end and one byte more.
            const std::size_t offsets = [&] {
                for (std::size_t f = ifd + 2; f < ifd + 2 + 12 * word(ifd, 2); f += 12)
                    if (word(f, 2) == TIFFTAG_STRIPOFFSETS) {
                        // The offsets have a type of their own, which need not be that of the
                        // counts, so their width is looked up separately.
                        const int width = word(f + 2, 2) == TIFF_SHORT ? 2 : 4;
                        return word(word(f + 8, 4) + plane * static_cast<std::size_t>(width), width);
                    }
                return std::size_t{0};
            }();
            // The strip then ends one byte after the file: in a file of 4000 bytes a strip at 8
            // gets a count of 3993, and 8 + 3993 = 4001.
            const std::size_t count = file.size() - offsets + 1;
            // Four values of 2 or 4 bytes do not fit the entry's 4-byte value field, so it holds
            // the offset of an array, in which the plane picks its element.
            const std::size_t at = word(e + 8, 4) + plane * static_cast<std::size_t>(size);
            for (int i = 0; i < size; ++i)
                file[at + static_cast<std::size_t>(i)] = static_cast<unsigned char>(count >> (8 * i));
            patched = true;
        }
        // Makes sure the entry was found, since an unpatched file would pass the plane 3 case
        // without testing anything.
        ASSERT_TRUE(patched);
        const Read read = readBoth(dir, "past.tif", file);
        if (plane == 3) {
            EXPECT_TRUE(read.result) << read.result.reason;
            EXPECT_TRUE(read.pixels == whole.pixels);
            continue;
        }
        EXPECT_EQ(read.result.error, ReadError::truncated) << read.result.reason;
        // The message must name the end worked out above, which shows that the refusal came from
        // the count and not from a failed decode.
        const std::string runs = "runs to byte " + std::to_string(file.size() + 1) + " of ";
        EXPECT_NE(read.result.detail.find(runs), std::string::npos) << read.result.detail;
    }
}

// ---- kinds refused, by name ----

TEST(TiffRefused, KindsNotTakenAreNamed) {
    // The words are a part of the reason that must appear in it, so the rest of the message may
    // change without breaking the test.
    struct Refusal {
        const char* name;
        std::function<void(TiffImage*)> setUp;
        const char* words;
    };
    const Refusal refusals[] = {
        {"signed", [](TiffImage* t) { grey(8, COMPRESSION_NONE)(t); t->sampleFormat = SAMPLEFORMAT_INT; }, "signed integer samples"},
        {"int32", [](TiffImage* t) { grey(32, COMPRESSION_NONE)(t); }, "32-bit samples"},
        {"lab", [](TiffImage* t) { rgb(8, COMPRESSION_NONE)(t); t->photometric = PHOTOMETRIC_CIELAB; }, "CIE L*a*b*"},
        {"cmyk_alpha", [](TiffImage* t) {
             rgb(8, COMPRESSION_NONE, false, 0, 1, kUnassociated)(t);
             // Four inks and the alpha. The list of extras set by rgb() still has its one entry,
             // which marks the fifth sample as alpha.
             t->samples = 5;
             t->photometric = PHOTOMETRIC_SEPARATED;
         }, "CMYK with alpha"},
        {"palette16", palette(16, true, COMPRESSION_NONE), "16-bit palette indices"},
    };
    TempDir dir;
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        TiffImage image;
        image.width = 9;
        image.height = 5;
        r.setUp(&image);
        fillTiff(&image);
        const Bytes file = encodeTiff(image);
        ASSERT_FALSE(file.empty());
        const Read read = readBoth(dir, std::string(r.name) + ".tif", file);
        EXPECT_EQ(read.result.error, ReadError::unsupported) << read.result.reason;
        EXPECT_NE(read.result.reason.find(r.words), std::string::npos) << read.result.reason;
    }
}

#ifdef _WIN32
// The Windows build's libtiff is compiled without the codecs whose libraries
// are not built there: their data is refused by name, not judged corrupt.
TEST(TiffRefused, CodecsThisBuildLacksAreNamed) {
    TiffImage image;
    image.width = 9;
    image.height = 5;
    fillTiff(&image);
    const Bytes plain = encodeTiff(image);
    ASSERT_FALSE(plain.empty());
    // The last byte is widened before its shift, because a value of 128 or more shifted by 24
    // would not fit an int.
    const std::size_t dir = plain[4] | plain[5] << 8 | plain[6] << 16 | std::size_t{plain[7]} << 24;
    const unsigned entries = plain[dir] | plain[dir + 1] << 8;
    const struct {
        unsigned compression;
        const char* words;
    } lacking[] = {{COMPRESSION_LZMA, "LZMA data, which this build cannot decode"},
                   {COMPRESSION_ZSTD, "Zstandard data, which this build cannot decode"},
                   {COMPRESSION_JBIG, "JBIG data, which this build cannot decode"},
                   {34887, "compression 34887"}};  // LERC
    TempDir tmp;
    for (const auto& c : lacking) {
        SCOPED_TRACE(c.words);
        // Each turn starts from the unpatched bytes, so one compression does not carry over to the
        // next.
        Bytes file = plain;
        bool patched = false;
        for (unsigned i = 0; i < entries; ++i) {
            unsigned char* e = &file[dir + 2 + 12 * i];
            if ((e[0] | e[1] << 8) != TIFFTAG_COMPRESSION) continue;
            // The tag holds a single 2-byte value, which sits in the entry itself, low byte first:
            // 34887 is 0x8847 and is written as 47 88. The strip still holds plain samples, so the
            // refusal has to come from the tag alone.
            e[8] = static_cast<unsigned char>(c.compression & 0xff);
            e[9] = static_cast<unsigned char>(c.compression >> 8);
            patched = true;
        }
        ASSERT_TRUE(patched);
        const Read read = readBoth(tmp, "lacking.tif", file);
        EXPECT_EQ(read.result.error, ReadError::unsupported) << read.result.reason;
        EXPECT_NE(read.result.reason.find(c.words), std::string::npos) << read.result.reason;
    }
}
#endif

// ---- what libtiff holds beside the picture, within the pixel limit's memory ----

// Read from memory at the smallest pixel limit whose memory (4 bytes a pixel
// and 16 MiB) takes the picture and what libtiff holds of the file, and at
// one pixel less, which must refuse it before the picture is allocated.
void expectHeldWithinTheLimit(const TiffImage& image, std::uint64_t held) {
    const Bytes file = encodeTiff(image);
    ASSERT_FALSE(file.empty());
    const std::uint64_t picture = std::uint64_t{image.width} * image.height * 4;
    // Below the free 16 MiB the held bytes would not raise the limit above the picture's own
    // pixels, and the test would show nothing about them. It also catches a 0 from storedBytes.
    ASSERT_GT(held, std::uint64_t{16} << 20) << "the case holds no more than the free 16 MiB";
    // The smallest limit whose memory takes both: 4 * pixels + 16 MiB >= picture + held.
    const std::uint64_t pixels = (picture + held - (std::uint64_t{16} << 20) + 3) / 4;
    // For 2400 x 2400 pixels the picture takes 23,040,000 bytes. Were 20,000,001 bytes held,
    // 26,262,785 would remain after the free 16,777,216, and the + 3 rounds them up to 6,565,697
    // pixels. One pixel less falls short by a few bytes, so the pair pins the bound from both
    // sides.
    for (const std::uint64_t limit : {pixels, pixels - 1}) {
        SCOPED_TRACE(limit);
        host::image::Picture read;
        const host::image::ReadResult result =
            host::image::readImageMemory(file.data(), file.size(), "held.tif", {limit, 65536}, &read);
        if (limit == pixels) {
            EXPECT_TRUE(result) << result.reason;
        } else {
            EXPECT_EQ(result.error, ReadError::tooLarge) << result.reason;
            EXPECT_NE(result.reason.find("would have libtiff hold " + std::to_string(held) + " bytes"),
                      std::string::npos) << result.reason;
            // Together with the error this shows that a refusal hands out no buffer.
            EXPECT_EQ(read.pixels, nullptr);
        }
        // The caller owns the pixels of a successful read. After a refusal the pointer is null,
        // which free accepts.
        std::free(read.pixels);
    }
}

// Asks libtiff for the strip's count as it is in the file, so the expected number does not rest on
// how well the data compresses. A file that does not open gives 0, which the caller's minimum then
// rejects.
std::uint64_t storedBytes(const Bytes& file, std::uint32_t strip) {
    const TempDir dir;
    TIFF* tif = TIFFOpen(dir.write("stored.tif", file).c_str(), "r");
    if (tif == nullptr) return 0;
    const std::uint64_t bytes = TIFFGetStrileByteCount(tif, strip);
    TIFFClose(tif);
    return bytes;
}

// One strip of LZW, its stored bytes copied whole by libtiff: they count.
TEST(TiffMemory, ACompressedStripCountsWithThePicture) {
    TiffImage image;
    image.width = image.height = 2400;
    rgb(8, COMPRESSION_LZW)(&image);
    // Replaces the 5 rows set by rgb(), so that the 2400 * 2400 * 3 = 17,280,000 bytes of samples
    // are compressed as one strip. In many small strips no single one would come near 16 MiB.
    image.rowsPerStrip = image.height;
    fillTiff(&image);
    // The image is encoded here and again inside the helper, so the count is right only because
    // the same image gives the same file each time.
    expectHeldWithinTheLimit(image, storedBytes(encodeTiff(image), 0));
}

// Subsampled YCbCr goes through libtiff's RGBA reader, which decodes a
// whole strip first: its stored bytes and the decoded ones count.
TEST(TiffMemory, TheRgbaReadersDecodedStripCounts) {
    TiffImage image;
    image.width = image.height = 2400;
    rgb(8, COMPRESSION_LZW)(&image);
    image.photometric = PHOTOMETRIC_YCBCR;
    image.ycbcrSubsampling = 2;
    image.rowsPerStrip = image.height;
    fillTiff(&image);
    // Each 2 x 2 block stores four luma bytes and one each of the two chromas, six in all. A pair
    // of rows takes 1200 * 6 = 7200 bytes, and 1200 pairs make 8,640,000.
    const std::uint64_t decoded = std::uint64_t{image.width / 2} * 6 * image.height / 2;
    expectHeldWithinTheLimit(image, storedBytes(encodeTiff(image), 0) + decoded);
}

// What libtiff allocates at once follows the file's size (8 bytes a byte
// and 16 MiB): a flat subsampled strip of a few KB decoding to 17 MB is not
// taken, as it would be from a file of its size.
TEST(TiffMemory, LibtiffsAllocationsFollowTheFilesSize) {
    TiffImage image;
    image.width = image.height = 3400;
    rgb(8, COMPRESSION_LZW)(&image);
    image.photometric = PHOTOMETRIC_YCBCR;
    image.ycbcrSubsampling = 2;
    image.rowsPerStrip = image.height;
    // One value throughout, in place of fillTiff's samples, lets LZW shrink the strip to very
    // little, and the test needs that gap between stored and decoded size.
    image.data.assign(tiffDataBytes(image), 128);
    const Bytes file = encodeTiff(image);
    ASSERT_FALSE(file.empty());
    // Guards the premise: the decoded strip has 1700 * 6 * 1700 = 17,340,000 bytes, 562,784 more
    // than 16 MiB, so the file must stay below 70,348 bytes for the allowance to fall short.
    ASSERT_LT(file.size() * 8 + (16u << 20), tiffDataBytes(image));
    const Read read = readMemory(file, "flat.tif");
    EXPECT_EQ(read.result.error, ReadError::outOfMemory) << read.result.reason << " / " << read.result.detail;
}

// ---- bombs: a few hundred bytes claiming 16384 x 16384 ----

TEST(TiffBombs, ShortStripsAreRefusedBeforeThePicture) {
    const unsigned compressions[] = {COMPRESSION_ADOBE_DEFLATE, COMPRESSION_LZW, COMPRESSION_PACKBITS, COMPRESSION_NONE};
    for (unsigned compression : compressions) {
        SCOPED_TRACE(compression);
        const Bytes file = tiffClaimingHuge(compression);
        ASSERT_FALSE(file.empty());
        // The claimed picture would take 16384 * 16384 * 4 bytes, which is 1 GiB, so the refusal
        // must come from comparing the claim with the file and not from trying to decode it.
        EXPECT_LT(file.size(), 1000u);
        const Read read = readMemory(file, "bomb.tif");
        EXPECT_EQ(read.result.error, ReadError::truncated) << read.result.reason;
        // libtiff itself puts the byte count of a lone uncompressed strip right, past the file's end.
        if (compression != COMPRESSION_NONE) {
            EXPECT_NE(read.result.reason.find("too few to code"), std::string::npos) << read.result.reason;
        }
    }
}

// The best ratio is the bound, to the row: a one-column LZW strip of N bytes
// may claim N * 4096 rows, and one more is refused unread.
TEST(TiffBombs, AStripMayClaimUpToItsBestRatio) {
    TiffImage image;
    image.width = 1;
    image.height = 4;
    image.compression = COMPRESSION_LZW;
    // The whole picture is one strip, so its byte count is a single value held in the directory
    // entry itself, where the loop below reads it.
    image.rowsPerStrip = 4;
    image.data.assign(tiffDataBytes(image), 0);
    const Bytes small = encodeTiff(image);
    ASSERT_FALSE(small.empty());
    const std::size_t ifd = small[4] | small[5] << 8 | small[6] << 16 | std::size_t{small[7]} << 24;
    const unsigned entries = small[ifd] | small[ifd + 1] << 8;
    std::size_t stored = 0;
    for (unsigned i = 0; i < entries; ++i) {
        const unsigned char* e = &small[ifd + 2 + 12 * i];
        // Two bytes are enough whether the count is stored as a 2-byte or a 4-byte little-endian
        // number, because the strip is only a few bytes long.
        if ((e[0] | e[1] << 8) == TIFFTAG_STRIPBYTECOUNTS) stored = e[8] | e[9] << 8;
    }
    ASSERT_GT(stored, 0u);
    for (const std::size_t rows : {stored * 4096, stored * 4096 + 1}) {
        SCOPED_TRACE(rows);
        // This allows a stored size of up to 15 bytes, as 15 * 4096 + 1 = 61441, and keeps the row
        // counts within the two bytes that a short value can take.
        ASSERT_LE(rows, 65536u);
        Bytes file = small;
        for (unsigned i = 0; i < entries; ++i) {
            unsigned char* e = &file[ifd + 2 + 12 * i];
            const unsigned tag = e[0] | e[1] << 8;
            // Height and rows per strip are changed together. With the height alone the file would
            // claim many strips of 4 rows while its directory describes one.
            if (tag != TIFFTAG_IMAGELENGTH && tag != TIFFTAG_ROWSPERSTRIP) continue;
            const bool isShort = (e[2] | e[3] << 8) == TIFF_SHORT;
            e[8] = static_cast<unsigned char>(rows & 0xff);
            e[9] = static_cast<unsigned char>(rows >> 8 & 0xff);
            // A short value ends after two bytes, so the third is written only for the 4-byte
            // type.
            if (!isShort) e[10] = static_cast<unsigned char>(rows >> 16);
        }
        const Read read = readMemory(file, "ratio.tif");
        // Both row counts are refused, because the strip really holds only 4 rows. What separates
        // them is the reason: at the bound the reader goes on and fails later, one row above it
        // the ratio alone is enough.
        EXPECT_FALSE(read.result);
        const bool byRatio = read.result.reason.find("too few to code") != std::string::npos;
        EXPECT_EQ(byRatio, rows > stored * 4096) << read.result.reason;
    }
}

}  // namespace
}  // namespace imagetest
