/*
 * Builds image files in memory for tests and reads them back through the image reader. PNG and
 * JPEG bytes come from libpng and TurboJPEG, while TGA and BMP headers are assembled from
 * little-endian fields. A test can locate a PNG chunk or JPEG marker in the result, alter the
 * bytes and, for PNG, recompute the chunk's CRC. The bytes then go to the reader from memory or
 * through a file in a temporary directory, and both routes end in adopt, which copies the pixels
 * and frees the reader's buffer.
 */
#include "Encoders.h"

#include <png.h>
#include <turbojpeg.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

namespace imagetest {

namespace {

// libpng's write callback. The io pointer is the address of encodePng's output vector, so that
// vector must outlive the write struct.
void appendBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// Needed although there is nothing to flush: given a null flush function, libpng falls back to its
// stdio default, which would treat the io pointer as a FILE.
void noFlush(png_structp) {}

int channelsOf(int colourType) {
    switch (colourType) {
    case PNG_COLOR_TYPE_GRAY: return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB: return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
    // Palette pictures land here, with one index per pixel.
    default: return 1;
    }
}

// Packs one row of samples as the file stores them: MSB-first below 8 bits,
// big-endian at 16.
Bytes packRow(const PngImage& image, int y) {
    const int channels = channelsOf(image.colourType);
    const std::size_t count = std::size_t(image.width) * channels;
    const std::uint16_t* samples = image.samples.data() + count * y;
    Bytes row;
    if (image.bitDepth == 16) {
        for (std::size_t i = 0; i < count; ++i) {
            row.push_back(static_cast<unsigned char>(samples[i] >> 8));
            row.push_back(static_cast<unsigned char>(samples[i] & 0xff));
        }
    } else if (image.bitDepth == 8) {
        for (std::size_t i = 0; i < count; ++i) row.push_back(static_cast<unsigned char>(samples[i]));
    } else {
        // Rounds up to whole bytes, so each row starts on a fresh byte: five 2-bit samples take
        // (10 + 7) / 8 = 2. The zero fill matters because samples are ORed in.
        row.assign((count * image.bitDepth + 7) / 8, 0);
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t bit = i * image.bitDepth;
            // At depth 2, samples 1, 2, 3, 0 get shifts 6, 4, 2, 0 and make 0x6c. A sample must
            // fit the bit depth, or its high bits spill into its left neighbour.
            const int shift = 8 - image.bitDepth - int(bit % 8);
            row[bit / 8] = static_cast<unsigned char>(row[bit / 8] | (samples[i] << shift));
        }
    }
    return row;
}

}  // namespace

Bytes encodePng(const PngImage& image) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, appendBytes, noFlush);
    png_set_compression_level(png, image.compression);
    png_set_compression_buffer_size(png, static_cast<png_size_t>(image.idatBytes));
    png_set_IHDR(png, info, png_uint_32(image.width), png_uint_32(image.height), image.bitDepth,
                 image.colourType, image.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> palette;
    // An incomplete last triple is dropped: 7 bytes give two entries.
    for (std::size_t i = 0; i + 2 < image.palette.size(); i += 3)
        palette.push_back({image.palette[i], image.palette[i + 1], image.palette[i + 2]});
    if (!palette.empty()) png_set_PLTE(png, info, palette.data(), int(palette.size()));
    if (!image.trnsAlpha.empty())
        png_set_tRNS(png, info, image.trnsAlpha.data(), int(image.trnsAlpha.size()), nullptr);
    // Reads the first pixel straight from the samples, so there must be at least one sample for
    // grey and three otherwise.
    if (image.trnsColour) {
        png_color_16 colour{};
        if (image.colourType == PNG_COLOR_TYPE_GRAY) {
            colour.gray = image.samples[0];
        } else {
            colour.red = image.samples[0];
            colour.green = image.samples[1];
            colour.blue = image.samples[2];
        }
        png_set_tRNS(png, info, nullptr, 0, &colour);
    }
    if (image.gamma) png_set_gAMA(png, info, 1.0 / 2.2);
    // Writes the chunks set up so far, so header, palette, transparency and gamma must all be set
    // before this.
    png_write_info(png, info);
    // Gives 7 for Adam7 and 1 otherwise. Every pass is handed all the full-width rows and libpng
    // picks the pixels that belong to it, which is why the rows are packed once beforehand.
    const int passes = png_set_interlace_handling(png);
    std::vector<Bytes> rows;
    for (int y = 0; y < image.height; ++y) rows.push_back(packRow(image, y));
    for (int pass = 0; pass < passes; ++pass)
        for (int y = 0; y < image.height; ++y) png_write_row(png, rows[y].data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// Walks from chunk to chunk by the stored lengths, starting after the 8-byte signature; CRCs are
// not checked. The 12 is length, type and CRC, 4 bytes each. A chunk whose length runs past the
// end is still listed, and ends the walk.
std::vector<Chunk> pngChunks(const Bytes& file) {
    std::vector<Chunk> chunks;
    std::size_t at = 8;
    while (at + 12 <= file.size()) {
        const std::uint32_t length = std::uint32_t(file[at]) << 24 | std::uint32_t(file[at + 1]) << 16 |
                                     std::uint32_t(file[at + 2]) << 8 | file[at + 3];
        chunks.push_back({at, length, std::string(file.begin() + at + 4, file.begin() + at + 8)});
        at += 12 + std::size_t{length};
    }
    return chunks;
}

// The CRC covers type and data but not the length field, and is stored big-endian after the data.
// For a chunk at offset 33 with length 10, it sums 14 bytes from 37 and writes at 51 to 54. The
// chunk record must still match the file: inserting bytes ahead of it makes its offset stale.
void fixCrc(Bytes* file, const Chunk& chunk) {
    const std::size_t start = chunk.offset + 4;
    uLong crc = crc32(0, file->data() + start, uInt(4 + chunk.length));
    const std::size_t at = start + 4 + chunk.length;
    for (int i = 0; i < 4; ++i) (*file)[at + i] = static_cast<unsigned char>(crc >> (24 - 8 * i));
}

Bytes encodeJpeg(const Bytes& pixels, int width, int height, int format, int subsampling, int quality,
                 bool progressive) {
    tjhandle handle = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    const int flags = TJFLAG_ACCURATEDCT | (progressive ? TJFLAG_PROGRESSIVE : 0);
    // A pitch of 0 means rows without padding. With a null buffer, TurboJPEG allocates the output
    // itself, hence tjFree below.
    const int status = tjCompress2(handle, pixels.data(), width, 0, height, format, &jpeg, &size,
                                   subsampling, quality, flags);
    EXPECT_EQ(status, 0) << tjGetErrorStr2(handle);
    Bytes out(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(handle);
    return out;
}

std::size_t jpegMarker(const Bytes& jpeg, unsigned char marker) {
    std::size_t at = 2;  // past SOI
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xff) {
        // Compared before the SOS check, so SOS itself can be found.
        if (jpeg[at + 1] == marker) return at;
        if (jpeg[at + 1] == 0xda) break;  // the image data follows
        // The segment length counts its own two bytes but not the marker's: a segment at 2 with
        // length 16 puts the next at 20.
        at += 2 + (std::size_t{jpeg[at + 2]} << 8 | jpeg[at + 3]);
    }
    ADD_FAILURE() << "no marker 0x" << std::hex << int(marker) << " before the image data";
    return 0;
}

Bytes inserted(Bytes file, std::size_t at, const Bytes& bytes) {
    file.insert(file.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin(), bytes.end());
    return file;
}

void put16(Bytes* b, unsigned v) {
    b->push_back(static_cast<unsigned char>(v & 0xff));
    b->push_back(static_cast<unsigned char>(v >> 8));
}

// Low half first, so 0x01020304 is stored as 04 03 02 01.
void put32(Bytes* b, std::uint32_t v) {
    put16(b, v & 0xffff);
    put16(b, v >> 16);
}

Bytes cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes tgaHeader(unsigned type, unsigned width, unsigned height, unsigned bits, unsigned descriptor) {
    Bytes b = {0, 0, static_cast<unsigned char>(type), 0, 0, 0, 0, 0, 0, 0, 0, 0};
    put16(&b, width);
    put16(&b, height);
    b.push_back(static_cast<unsigned char>(bits));
    b.push_back(static_cast<unsigned char>(descriptor));
    return b;
}

Bytes bmpHeader(std::int32_t width, std::int32_t height, unsigned bits, std::uint32_t pixelBytes,
                std::uint32_t compression, std::uint32_t between, std::uint32_t colours) {
    Bytes b = {'B', 'M'};
    // 54 is the 14-byte file header plus the 40-byte info header.
    put32(&b, 54 + between + pixelBytes);
    put32(&b, 0);
    put32(&b, 54 + between);
    put32(&b, 40);
    put32(&b, static_cast<std::uint32_t>(width));
    // A negative height keeps its two's complement bits, -2 becoming fe ff ff ff; BMP uses the
    // sign to mark top-down rows.
    put32(&b, static_cast<std::uint32_t>(height));
    put16(&b, 1);
    put16(&b, bits);
    put32(&b, compression);
    put32(&b, pixelBytes);
    put32(&b, 2835);
    put32(&b, 2835);
    put32(&b, colours);
    put32(&b, 0);
    return b;
}

Bytes os2Header(unsigned width, unsigned height, unsigned bits, const Bytes& palette, std::uint32_t pixelBytes) {
    Bytes b = {'B', 'M'};
    // 14 + 12 header bytes, then the palette, so the pixels start right after it.
    const std::uint32_t offset = 26 + static_cast<std::uint32_t>(palette.size());
    put32(&b, offset + pixelBytes);
    put32(&b, 0);
    put32(&b, offset);
    put32(&b, 12);
    put16(&b, width);
    put16(&b, height);
    put16(&b, 1);
    put16(&b, bits);
    return cat(b, palette);
}

TempDir::TempDir() {
    std::random_device random;
    const auto base = std::filesystem::temp_directory_path();
    for (;;) {
        auto candidate = base / ("pixeltap-image-" + std::to_string(random()));
        // False means the name already exists, so another number is tried. The directory is thus
        // always newly created, and the destructor's recursive removal can't take an older one.
        // Other errors throw.
        if (std::filesystem::create_directory(candidate)) {
            path_ = candidate.string();
            return;
        }
    }
}

TempDir::~TempDir() {
    // Selects the overload that reports errors here, as an exception must not leave a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::write(const std::string& name, const Bytes& bytes) const {
    const std::string path = (std::filesystem::path(path_) / name).string();
    // The stream closes on return, so the data is flushed before the caller opens the path.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

namespace {

// Takes ownership of the picture's malloc-style buffer, copying it as 4 bytes per pixel and then
// freeing it. The size is computed in size_t, since width * height * 4 can exceed 32 bits. A null
// buffer leaves the pixels empty.
Read adopt(host::image::ReadResult result, host::image::Picture picture) {
    Read read;
    read.result = std::move(result);
    read.width = picture.width;
    read.height = picture.height;
    if (picture.pixels != nullptr)
        read.pixels.assign(picture.pixels, picture.pixels + std::size_t{picture.width} * picture.height * 4);
    std::free(picture.pixels);
    return read;
}

}  // namespace

Read readFile(const std::string& path) {
    host::image::Picture picture;
    picture.pixels = reinterpret_cast<unsigned char*>(1);  // must be reset, even on failure
    auto result = host::image::readImageFile(path, kLimits, &picture);
    if (!result) {
        // A failed read has to leave null here, because adopt copies from and frees any other
        // pointer.
        EXPECT_EQ(picture.pixels, nullptr);
    }
    return adopt(std::move(result), picture);
}

Read readMemory(const Bytes& bytes, const std::string& name) {
    host::image::Picture picture;
    picture.pixels = reinterpret_cast<unsigned char*>(1);
    auto result = host::image::readImageMemory(bytes.data(), bytes.size(), name, kLimits, &picture);
    if (!result) {
        EXPECT_EQ(picture.pixels, nullptr);
    }
    return adopt(std::move(result), picture);
}

Read readBoth(const TempDir& dir, const std::string& name, const Bytes& bytes) {
    const std::string path = dir.write(name, bytes);
    Read fromFile = readFile(path);
    // Passes the full path as the name, so both reads are given the same one.
    Read fromMemory = readMemory(bytes, path);
    EXPECT_EQ(fromFile.result.error, fromMemory.result.error);
    EXPECT_EQ(fromFile.result.reason, fromMemory.result.reason);
    EXPECT_EQ(fromFile.width, fromMemory.width);
    EXPECT_EQ(fromFile.height, fromMemory.height);
    // Compared as a bool so that a mismatch prints this message, not the buffers' contents.
    EXPECT_TRUE(fromFile.pixels == fromMemory.pixels) << "file and memory reads differ in their pixels";
    return fromFile;
}

}  // namespace imagetest

namespace host::image {
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ReadError.
void PrintTo(ReadError error, std::ostream* os) { *os << toString(error); }
}  // namespace host::image
