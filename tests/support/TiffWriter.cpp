// TIFF files written by libtiff for the tests, and libtiff's own RGBA decode
// of a file as a reference.
#include "TiffWriter.h"

#include <tiffio.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

namespace imagetest {

namespace {

// Writes test pictures as TIFF files through libtiff, decodes a file back to RGBA with libtiff,
// and makes damaged files or cut points from files already written. rowBytes and planeBytes define
// how TiffImage's data is laid out; fillTiff sizes the data by them and encodeTiff slices it into
// strips or tiles by them, so the three must agree. Writing goes through a temporary file, while
// reading goes through callbacks over a Memory. libtiff's messages are kept from the global
// handlers in both directions.
std::size_t rowBytes(const TiffImage& image, unsigned samples) {
    return (std::size_t{image.width} * samples * image.bits + 7) / 8;
}

// With jpegRgb the caller's data is plain RGB and libtiff does the conversion, so the data has no
// subsampled layout even though the file is YCbCr.
bool subsampled(const TiffImage& image) {
    return image.photometric == PHOTOMETRIC_YCBCR && !image.jpegRgb && image.ycbcrSubsampling > 1;
}

// Bytes of rows [first, first + count) of one plane (or of all for a contiguous picture).
std::size_t planeBytes(const TiffImage& image, std::uint32_t count) {
    if (subsampled(image)) {
        // Subsampled data comes in blocks of ss x ss luma bytes followed by one Cb and one Cr. For
        // ss 2, a picture 5 wide with 3 rows has 3 blocks across and 2 down, each of 4 + 2 bytes:
        // 36 in all. Partial blocks at the right and bottom count as whole ones.
        const std::size_t ss = image.ycbcrSubsampling;
        const std::size_t across = (image.width + ss - 1) / ss;
        return across * (ss * ss + 2) * ((count + ss - 1) / ss);
    }
    return rowBytes(image, image.separate ? 1 : image.samples) * count;
}

// Reads a whole file's bytes.
Bytes slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The stream libtiff reads from: borrowed bytes and a position. Both this and the bytes must
// outlive the TIFF handle, which keeps a pointer to it.
struct Memory {
    const Bytes* bytes;
    toff_t at;
};

tmsize_t memRead(thandle_t h, void* out, tmsize_t n) {
    auto* m = static_cast<Memory*>(h);
    // A seek may have gone past the end; without this test the subtraction below would wrap round.
    if (m->at >= m->bytes->size()) return 0;
    const tmsize_t count = std::min<tmsize_t>(n, static_cast<tmsize_t>(m->bytes->size() - m->at));
    std::memcpy(out, m->bytes->data() + m->at, static_cast<std::size_t>(count));
    m->at += static_cast<toff_t>(count);
    return count;
}
// Refuses writes, as the bytes are const.
tmsize_t memWrite(thandle_t, void*, tmsize_t) { return -1; }
toff_t memSeek(thandle_t h, toff_t off, int whence) {
    // toff_t is unsigned, so a negative offset arrives as a huge number and the addition wraps it
    // back to the right place. SEEK_SET uses the offset as it is.
    auto* m = static_cast<Memory*>(h);
    if (whence == SEEK_CUR) off += m->at;
    if (whence == SEEK_END) off += m->bytes->size();
    m->at = off;
    return off;
}
// Nothing to release: the caller owns the Memory and its bytes.
int memClose(thandle_t) { return 0; }
toff_t memSize(thandle_t h) { return static_cast<Memory*>(h)->bytes->size(); }
// Zero tells libtiff there is no mapping, so it goes through memRead.
int memMap(thandle_t, void**, toff_t*) { return 0; }
void memUnmap(thandle_t, void*, toff_t) {}

int quietError(TIFF*, void* user, const char* module, const char* format, va_list args) {
    auto* message = static_cast<std::string*>(user);
    // Keeps just the first message, usually the cause of those that follow. A null user drops them
    // all, and a long message is cut at 511 characters.
    if (message != nullptr && message->empty()) {
        char text[512];
        std::vsnprintf(text, sizeof text, format, args);
        *message = std::string(module != nullptr ? module : "") + ": " + text;
    }
    // Nonzero stops libtiff from passing the message on to its global handler, which would print
    // it.
    return 1;
}
int quietWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// The handlers stay with the handle after the options are freed, so a message given here must live
// until TIFFClose: decoding can still write to it.
TIFF* openMemory(Memory* memory, std::string* message) {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, quietError, message);
    TIFFOpenOptionsSetWarningHandlerExtR(options, quietWarning, nullptr);
    TIFF* tif = TIFFClientOpenExt("reference", "rm", memory, memRead, memWrite, memSeek, memClose, memSize, memMap,
                                  memUnmap, options);
    TIFFOpenOptionsFree(options);
    return tif;
}

}  // namespace

// Separate planes round each row up on their own. With 3 pixels of three 4-bit samples and 2 rows,
// contiguous data is 5 x 2 = 10 bytes and separate data 2 x 2 x 3 = 12.
std::size_t tiffDataBytes(const TiffImage& image) {
    return planeBytes(image, image.height) * (image.separate ? image.samples : 1);
}

// Replaces the data with a pattern that depends on the seed and the layout alone, so a failing
// test can be repeated. The fields that tiffDataBytes reads must be set first.
void fillTiff(TiffImage* image, unsigned seed) {
    image->data.resize(tiffDataBytes(*image));
    if (image->sampleFormat == SAMPLEFORMAT_IEEEFP) {
        // Values inside and outside 0..1, with NaN and the infinities.
        const float special[] = {-1.0f, 0.0f, 1.0f, 2.5f, 0.5f, 1.0f / 510, 0.25f, std::numeric_limits<float>::quiet_NaN(),
                                 std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
        // Floating-point samples are taken to be 32 or 64 bits wide.
        const std::size_t bytes = image->bits / 8;
        const std::size_t count = image->data.size() / bytes;
        for (std::size_t i = 0; i < count; ++i) {
            // Sample 3 gets -1, sample 10 gets 0, sample 17 gets 1 and so on through the list; the
            // others lie between 0 and 999/997, so a few are just over 1.
            const float f = i % 7 == 3 ? special[(i / 7) % 10] : static_cast<float>((i * 37 + seed) % 1000) / 997.0f;
            // 64-bit samples: the same values, and one a little off each 8-bit step's half-way point.
            const double d = i % 11 == 5 ? (static_cast<double>(i % 255) + 0.5) / 255.0 + 1e-12 : f;
            // The 1e-12 is too small to survive in a float for most of these values, so a decoder
            // that narrows to float first can round them differently. Samples are stored in the
            // host's byte order, as libtiff expects them.
            if (bytes == 8) std::memcpy(image->data.data() + i * 8, &d, 8);
            else std::memcpy(image->data.data() + i * 4, &f, 4);
        }
        return;
    }
    std::uint32_t state = seed * 2654435761u + 12345u;
    for (std::size_t i = 0; i < image->data.size(); ++i) {
        // A linear congruential step; the byte is taken from bit 16 up because the low bits of
        // such a generator repeat after a short period.
        state = state * 1103515245u + 12345u;
        image->data[i] = static_cast<unsigned char>((state >> 16) ^ (i * 7));
    }
}

// An empty result means that some step failed; the temporary file is removed either way.
Bytes encodeTiff(const TiffImage& image) {
    std::string name = (std::filesystem::temp_directory_path() / "pixeltap-tiff-XXXXXX").string();
    // mkstemp writes the final name over the Xs in this buffer, so path is good for as long as
    // name is left alone.
    char* path = name.data();
    const int fd = mkstemp(path);
    if (fd < 0) return {};
    // The descriptor served to create the file under a unique name; libtiff opens it again by
    // path.
    close(fd);
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, quietError, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, quietWarning, nullptr);
    // In libtiff's modes the b asks for big-endian and does not mean binary; a plain w writes the
    // host's own order.
    TIFF* tif = TIFFOpenExt(path, image.bigEndian ? "wb" : "w", options);
    TIFFOpenOptionsFree(options);
    bool ok = tif != nullptr;
    // Each page is the same picture with the same tags. They are set anew every time, since
    // TIFFWriteDirectory leaves an empty directory behind.
    for (int page = 0; ok && page < image.pages; ++page) {
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, image.width);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, image.height);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, image.bits);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, image.samples);
        TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, image.sampleFormat);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, image.photometric);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, image.separate ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
        // The compression has to be set before the predictor and the JPEG settings: libtiff knows
        // those tags only once their codec is chosen.
        TIFFSetField(tif, TIFFTAG_COMPRESSION, image.compression);
        if (image.predictor != 1) TIFFSetField(tif, TIFFTAG_PREDICTOR, image.predictor);
        if (!image.extraSamples.empty())
            TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, static_cast<std::uint16_t>(image.extraSamples.size()),
                         image.extraSamples.data());
        if (!image.colourMap.empty()) {
            // The map holds all reds, then all greens, then all blues, 2^bits of each: 48 entries
            // for 4-bit samples.
            const std::size_t n = std::size_t{1} << image.bits;
            std::vector<std::uint16_t> map = image.colourMap;
            TIFFSetField(tif, TIFFTAG_COLORMAP, map.data(), map.data() + n, map.data() + 2 * n);
        }
        if (image.orientation != 0) TIFFSetField(tif, TIFFTAG_ORIENTATION, image.orientation);
        if (image.fillOrder != 0) TIFFSetField(tif, TIFFTAG_FILLORDER, image.fillOrder);
        if (image.photometric == PHOTOMETRIC_SEPARATED) TIFFSetField(tif, TIFFTAG_INKSET, INKSET_CMYK);
        if (image.photometric == PHOTOMETRIC_YCBCR && image.ycbcrSubsampling != 0)
            TIFFSetField(tif, TIFFTAG_YCBCRSUBSAMPLING, image.ycbcrSubsampling, image.ycbcrSubsampling);
        if (image.compression == COMPRESSION_JPEG) {
            TIFFSetField(tif, TIFFTAG_JPEGQUALITY, 90);
            // libtiff then takes RGB rows and converts them to the file's YCbCr itself, the case
            // that subsampled() leaves out.
            if (image.jpegRgb) TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        }
        if (image.tileWidth != 0) {
            TIFFSetField(tif, TIFFTAG_TILEWIDTH, image.tileWidth);
            TIFFSetField(tif, TIFFTAG_TILELENGTH, image.tileHeight);
        } else {
            // The default strip size is worked out from the tags already set, so this has to come
            // after them.
            TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP,
                         image.rowsPerStrip != 0 ? image.rowsPerStrip : TIFFDefaultStripSize(tif, 0));
        }
        const unsigned planes = image.separate ? image.samples : 1;
        const std::size_t plane = planeBytes(image, image.height);
        if (image.tileWidth == 0) {
            std::uint32_t rps = 0;
            // Read back because libtiff may have chosen the value, then held to the height so that
            // the sums below stay small. A height of 10 with 4 rows a strip gives 3 strips of 4, 4
            // and 2 rows.
            TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &rps);
            rps = std::min(rps, image.height);
            const std::uint32_t strips = (image.height + rps - 1) / rps;
            for (unsigned p = 0; ok && p < planes; ++p)
                for (std::uint32_t s = 0; ok && s < strips; ++s) {
                    const std::uint32_t rows = std::min(rps, image.height - s * rps);
                    // The plane's start plus the size of the rows before this strip. For
                    // subsampled data this is exact when rows per strip is a multiple of the
                    // subsampling.
                    const std::size_t at = p * plane + planeBytes(image, s * rps);
                    // A copy: libtiff swaps the bytes or bits of what it is given in place.
                    Bytes strip(image.data.begin() + static_cast<std::ptrdiff_t>(at),
                                image.data.begin() + static_cast<std::ptrdiff_t>(at + planeBytes(image, rows)));
                    // Strips are numbered plane by plane: with 3 strips a plane, the second
                    // plane's first strip is number 3.
                    ok = TIFFWriteEncodedStrip(tif, p * strips + s, strip.data(), static_cast<tmsize_t>(strip.size())) >= 0;
                }
        } else {
            const std::size_t row = rowBytes(image, image.separate ? 1 : image.samples);
            const std::size_t tileRow =
                (std::size_t{image.tileWidth} * (image.separate ? 1 : image.samples) * image.bits + 7) / 8;
            Bytes tile(tileRow * image.tileHeight);
            for (unsigned p = 0; ok && p < planes; ++p)
                for (std::uint32_t y = 0; ok && y < image.height; y += image.tileHeight)
                    for (std::uint32_t x = 0; ok && x < image.width; x += image.tileWidth) {
                        // Cleared for each tile: edge tiles fill only part of it, and libtiff may
                        // have changed the bytes of the tile before.
                        std::fill(tile.begin(), tile.end(), 0);
                        const std::size_t bitsPerPixel = std::size_t{image.bits} * (image.separate ? 1 : image.samples);
                        for (std::uint32_t r = 0; r < image.tileHeight && y + r < image.height; ++r) {
                            // A picture 20 pixels wide in 8-bit RGB with 16-pixel tiles has a
                            // second tile at x = 16: 4 columns, so 12 bytes from byte 48 of the
                            // row. The rest of each tile row stays zero.
                            const std::uint32_t columns = std::min(image.tileWidth, image.width - x);
                            // Whole bytes only: tile origins sit on byte boundaries at these depths.
                            const std::size_t from = x * bitsPerPixel / 8;
                            const std::size_t bytes = (columns * bitsPerPixel + 7) / 8;
                            std::memcpy(tile.data() + r * tileRow, image.data.data() + p * plane + (y + r) * row + from, bytes);
                        }
                        ok = TIFFWriteTile(tif, tile.data(), x, y, 0, static_cast<std::uint16_t>(p)) >= 0;
                    }
        }
        if (ok) ok = TIFFWriteDirectory(tif) != 0;
    }
    // Closing comes before reading the file back, so that everything libtiff still holds is on
    // disk.
    if (tif != nullptr) TIFFClose(tif);
    Bytes file = ok ? slurp(path) : Bytes();
    std::remove(path);
    return file;
}

// Decodes the first page. True means that the whole picture was decoded; after a failure part way,
// the size and pixels may already have been set, so callers go by the result.
bool libtiffRgba(const Bytes& file, Bytes* rgba, std::uint32_t* width, std::uint32_t* height, std::string* message) {
    std::string error;
    Memory memory{&file, 0};
    TIFF* tif = openMemory(&memory, &error);
    bool ok = false;
    if (tif != nullptr) {
        char why[1024] = {};
        TIFFRGBAImage image;
        // The 1 makes libtiff stop at the first decoding error rather than carry on with a partly
        // filled picture.
        if (TIFFRGBAImageOK(tif, why) && TIFFRGBAImageBegin(&image, tif, 1, why)) {
            // Overriding the orientation makes libtiff treat the stored rows as top-down whatever
            // the file's tag says; asking for bottom-left then puts the bottom row first in the
            // output.
            image.orientation = ORIENTATION_TOPLEFT;
            image.req_orientation = ORIENTATION_BOTLEFT;
            *width = image.width;
            *height = image.height;
            rgba->assign(std::size_t{image.width} * image.height * 4, 0);
            // libtiff packs each pixel into a 32-bit word with red in the low byte, which in
            // memory reads R, G, B, A on a little-endian host.
            ok = TIFFRGBAImageGet(&image, reinterpret_cast<std::uint32_t*>(rgba->data()), image.width, image.height) != 0;
            TIFFRGBAImageEnd(&image);
        } else if (error.empty()) {
            // A message from the error handler wins; libtiff's stated reason is used when the
            // handler heard nothing.
            error = why;
        }
        TIFFClose(tif);
    }
    if (message != nullptr) *message = error;
    return ok;
}

// All 4 rows go in one strip, so the patched file still has a strip count that fits its claimed
// size.
Bytes tiffClaimingHuge(unsigned compression) {
    TiffImage image;
    image.width = 64;
    image.height = 4;
    image.compression = compression;
    image.rowsPerStrip = 4;
    image.data.assign(tiffDataBytes(image), 0);
    return tiffClaimingHuge(image);
}

Bytes tiffClaimingHuge(const TiffImage& small) {
    // Written small by libtiff, then its size and strip length patched.
    Bytes file = encodeTiff(small);
    if (file.empty()) return file;
    // Bytes 4 to 7 hold the first directory's offset, read low byte first: small must be written
    // little-endian.
    const std::size_t dir = file[4] | file[5] << 8 | file[6] << 16 | std::size_t{file[7]} << 24;
    const unsigned entries = file[dir] | file[dir + 1] << 8;
    for (unsigned i = 0; i < entries; ++i) {
        // An entry is 12 bytes after the 2-byte count: tag, type, a 4-byte count and a 4-byte
        // value that starts at e[8].
        unsigned char* e = &file[dir + 2 + 12 * i];
        const unsigned tag = e[0] | e[1] << 8;
        const unsigned type = e[2] | e[3] << 8;
        // Rows per strip grows along with the height, otherwise the picture would need far more
        // strips than the file lists.
        if (tag != TIFFTAG_IMAGEWIDTH && tag != TIFFTAG_IMAGELENGTH && tag != TIFFTAG_ROWSPERSTRIP) continue;
        // 16384 is 0x4000, small enough for a SHORT, so either type of entry can be patched in
        // place.
        const std::uint32_t v = 16384;
        if (type == TIFF_SHORT) {
            e[8] = v & 0xff;
            e[9] = v >> 8;
        } else {
            e[8] = v & 0xff;
            e[9] = (v >> 8) & 0xff;
            e[10] = 0;
            e[11] = 0;
        }
    }
    return file;
}

// Offsets at which to cut a file short so that each cut lands on or inside a different structure.
// The set sorts them and drops duplicates.
std::vector<std::size_t> tiffBoundaries(const Bytes& file) {
    std::set<std::size_t> at{0, 4, 8};
    Memory memory{&file, 0};
    TIFF* tif = openMemory(&memory, nullptr);
    // When libtiff cannot open the file, there are just the header's own offsets to return.
    if (tif == nullptr) return {at.begin(), at.end()};
    const bool little = file[0] == 'I';
    do {
        const std::size_t dir = static_cast<std::size_t>(TIFFCurrentDirOffset(tif));
        at.insert(dir);
        // The count must lie within the file before it is read directly from the bytes.
        if (dir + 2 <= file.size()) {
            const unsigned entries = little ? file[dir] | file[dir + 1] << 8 : file[dir] << 8 | file[dir + 1];
            at.insert(dir + 2);
            // Half-way through the entries; with an odd number of them this falls inside one, as
            // 11 entries give 66 bytes, five and a half entries.
            at.insert(dir + 2 + 12 * entries / 2);
            at.insert(dir + 2 + 12 * entries);
            // Past the 4-byte offset of the next directory, which follows the entries.
            at.insert(dir + 2 + 12 * entries + 4);
        }
        const std::uint32_t count = TIFFIsTiled(tif) ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::size_t offset = static_cast<std::size_t>(TIFFGetStrileOffset(tif, i));
            const std::size_t bytes = static_cast<std::size_t>(TIFFGetStrileByteCount(tif, i));
            at.insert(offset);
            at.insert(offset + bytes / 2);
            // Cutting here loses just the last byte of the strip or tile.
            at.insert(offset + bytes - 1);
        }
    } while (TIFFReadDirectory(tif));
    TIFFClose(tif);
    // Keeps the cuts that leave at least one byte and remove at least one.
    std::vector<std::size_t> cuts;
    for (std::size_t a : at)
        if (a > 0 && a < file.size()) cuts.push_back(a);
    return cuts;
}

}  // namespace imagetest
