/*
 * Builds image files in memory for tests and gives them the means to damage those files precisely.
 * PNGs are written through libpng and JPEGs through TurboJPEG, with libjpeg recoding an existing
 * JPEG's coefficients; TGA and BMP headers are put together byte by byte, and the caller appends
 * the pixels. Encoders return an empty buffer on failure, so callers test for that. Other helpers
 * find PNG chunks or JPEG markers, insert bytes, repair a checksum and put the result on disk.
 */
#include "Encoders.h"

#include <png.h>
#include <turbojpeg.h>
#include <zlib.h>

#include <cstdio>  // jpeglib.h needs FILE and size_t declared first

#include <jpeglib.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

namespace imagetest {

namespace {

// libpng calls this for each piece of output; the io pointer is the Bytes that writeRows
// registered.
void appendBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// Given a null flush function, libpng would use its own, which takes the io pointer for a FILE.
void noFlush(png_structp) {}

int channelsOf(int colourType) {
    switch (colourType) {
    case PNG_COLOR_TYPE_GRAY: return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB: return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
    // Palette images come here: one index per pixel.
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
        // Rounds up to whole bytes: five 2-bit samples are 10 bits and take 2 bytes. The zero fill
        // matters, since samples are ORed in.
        row.assign((count * image.bitDepth + 7) / 8, 0);
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t bit = i * image.bitDepth;
            // At 2 bits, sample 1 starts at bit 2 and shifts by 4, and sample 4 opens byte 1 with
            // a shift of 6. A sample must fit its bit depth, or it spills into its neighbours.
            const int shift = 8 - image.bitDepth - int(bit % 8);
            row[bit / 8] = static_cast<unsigned char>(row[bit / 8] | (samples[i] << shift));
        }
    }
    return row;
}

// Hands libpng the rows as the file stores them, one at a time.
class RowSource {
public:
    // The pointer holds only until the next call, as an implementation may reuse its buffer.
    virtual const unsigned char* row(int y) = 0;

protected:
    ~RowSource() = default;
};

// Packs a row afresh on each request, so an interlaced image packs every row once per pass. The
// image is held by reference and must outlive this.
class SampleRows final : public RowSource {
public:
    explicit SampleRows(const PngImage& image) : image_(image) {}
    const unsigned char* row(int y) override {
        row_ = packRow(image_, y);
        return row_.data();
    }

private:
    const PngImage& image_;
    Bytes row_;
};

// Rows from 8-bit RGBA pixels that the caller keeps alive. With alpha a row points straight into
// them; without it, the colour bytes are copied to a buffer.
class RgbaRows final : public RowSource {
public:
    RgbaRows(const unsigned char* rgba, std::uint32_t width, bool alpha)
        : rgba_(rgba), width_(width), alpha_(alpha), row_(alpha ? 0 : std::size_t{width} * 3) {}
    const unsigned char* row(int y) override {
        const unsigned char* source = rgba_ + std::size_t{width_} * 4 * std::size_t(y);
        if (alpha_) return source;
        // Pixel 2, for example, moves from source bytes 8 to 10 into row bytes 6 to 8.
        for (std::uint32_t x = 0; x < width_; ++x) std::memcpy(&row_[3 * x], source + 4 * std::size_t{x}, 3);
        return row_.data();
    }

private:
    const unsigned char* rgba_;
    std::uint32_t width_;
    bool alpha_;
    Bytes row_;
};

// Kept apart from objects with destructors: libpng reports errors by longjmp.
bool writeRows(png_structp png, png_infop info, const PngImage& image, const std::vector<png_color>& palette,
               RowSource& rows, Bytes* out) {
    // An error in any libpng call below lands here, and the caller cleans up.
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_write_fn(png, out, appendBytes, noFlush);
    png_set_compression_level(png, image.compression);
    // libpng sends out an IDAT chunk whenever this buffer fills, so its size sets how the image
    // data is split.
    png_set_compression_buffer_size(png, static_cast<png_size_t>(image.idatBytes));
    // The filter flags are consecutive bits, so 0 to 4 select None, Sub, Up, Average and Paeth. A
    // negative value leaves the choice to libpng.
    if (image.filter >= 0) png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE << image.filter);
    png_set_IHDR(png, info, png_uint_32(image.width), png_uint_32(image.height), image.bitDepth,
                 image.colourType, image.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!palette.empty()) png_set_PLTE(png, info, palette.data(), int(palette.size()));
    if (!image.trnsAlpha.empty())
        png_set_tRNS(png, info, image.trnsAlpha.data(), int(image.trnsAlpha.size()), nullptr);
    // Makes the first pixel's colour the transparent one, so at least one pixel is sure to match
    // it.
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
    png_write_info(png, info);
    // Seven passes for Adam7, otherwise one. Each pass is given all the full rows, and libpng
    // picks out the pixels it needs.
    const int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; ++pass)
        for (int y = 0; y < image.height; ++y) png_write_row(png, rows.row(y));
    png_write_end(png, info);
    return true;
}

// `image`, but for its samples, describes the file; `rows` gives its rows.
Bytes encode(const PngImage& image, RowSource& rows) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<png_color> palette;
    // Takes whole triples only: seven bytes give two entries.
    for (std::size_t i = 0; i + 2 < image.palette.size(); i += 3)
        palette.push_back({image.palette[i], image.palette[i + 1], image.palette[i + 2]});
    // A null info also covers a failed write struct, since libpng makes no info without one.
    const bool written = info != nullptr && writeRows(png, info, image, palette, rows, &out);
    png_destroy_write_struct(&png, &info);
    // Drops what was written before an error, so that a partial file is not taken for a good one.
    if (!written) out.clear();
    return out;
}

}  // namespace

Bytes encodePng(const PngImage& image) {
    SampleRows rows(image);
    return encode(image, rows);
}

Bytes encodeRgbaPng(const unsigned char* rgba, std::uint32_t width, std::uint32_t height, bool alpha) {
    // The samples stay empty here; the rows come from rgba instead.
    PngImage image;
    image.width = int(width);
    image.height = int(height);
    image.colourType = alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
    RgbaRows rows(rgba, width, alpha);
    return encode(image, rows);
}

bool writePng(const std::string& path, std::uint32_t width, std::uint32_t height, const std::vector<Rgba>& pixels) {
    // The pixels are handed on as one run of bytes, four to a pixel, so padding would shift them.
    static_assert(sizeof(Rgba) == 4, "Rgba is the file's byte layout");
    if (pixels.size() != std::size_t{width} * height) return false;
    const Bytes png = encodeRgbaPng(&pixels.data()->r, width, height);
    return !png.empty() && writeFile(path, png);
}

bool writeFlatPng(const std::string& path, std::uint32_t width, std::uint32_t height, Rgba colour) {
    return writePng(path, width, height, std::vector<Rgba>(std::size_t{width} * height, colour));
}

std::vector<Chunk> pngChunks(const Bytes& file) {
    std::vector<Chunk> chunks;
    // Starts past the 8-byte signature. A chunk takes 12 bytes besides its data, for length, type
    // and CRC: IHDR at 8 with 13 bytes of data puts the next chunk at 33.
    std::size_t at = 8;
    while (at + 12 <= file.size()) {
        const std::uint32_t length = std::uint32_t(file[at]) << 24 | std::uint32_t(file[at + 1]) << 16 |
                                     std::uint32_t(file[at + 2]) << 8 | file[at + 3];
        chunks.push_back({at, length, std::string(file.begin() + at + 4, file.begin() + at + 8)});
        at += 12 + std::size_t{length};
    }
    return chunks;
}

// The CRC covers type and data but not the length field. For IHDR at 8 with length 13 it runs over
// 17 bytes from 12 and is stored, high byte first, at 29. The chunk must lie wholly inside the
// file.
void fixCrc(Bytes* file, const Chunk& chunk) {
    const std::size_t start = chunk.offset + 4;
    uLong crc = crc32(0, file->data() + start, uInt(4 + chunk.length));
    const std::size_t at = start + 4 + chunk.length;
    for (int i = 0; i < 4; ++i) (*file)[at + i] = static_cast<unsigned char>(crc >> (24 - 8 * i));
}

Bytes encodeJpeg(const Bytes& pixels, int width, int height, int format, int subsampling, int quality,
                 bool progressive, bool fastDct) {
    tjhandle handle = tjInitCompress();
    if (handle == nullptr) return {};
    // Null makes TurboJPEG allocate the output, which is why tjFree releases it.
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    const int flags = (fastDct ? 0 : TJFLAG_ACCURATEDCT) | (progressive ? TJFLAG_PROGRESSIVE : 0);
    // The 0 after the width is the pitch: rows are packed without padding.
    const int status = tjCompress2(handle, pixels.data(), width, 0, height, format, &jpeg, &size,
                                   subsampling, quality, flags);
    Bytes out;
    if (status == 0) out.assign(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(handle);
    return out;
}

namespace {

// The libjpeg part must stay first, because recodeFailed casts a pointer to it back to the whole.
struct RecodeError {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

// Replaces libjpeg's default handler, which would end the process. It must not return.
void recodeFailed(j_common_ptr info) { std::longjmp(reinterpret_cast<RecodeError*>(info->err)->jump, 1); }

// Zeroed from the start, so that the destroy calls in recodeJpeg do nothing for a codec that was
// never created.
struct Recode {
    jpeg_decompress_struct in{};
    jpeg_compress_struct out{};
    RecodeError inError{}, outError{};
    unsigned char* bytes = nullptr;
    unsigned long size = 0;
};

// All libjpeg calls of a recode; false when libjpeg fails.
bool runRecode(Recode* r, const Bytes& jpeg, const Recoding& how, std::vector<jpeg_scan_info>* script) {
    r->in.err = jpeg_std_error(&r->inError.pub);
    r->out.err = jpeg_std_error(&r->outError.pub);
    r->inError.pub.error_exit = recodeFailed;
    r->outError.pub.error_exit = recodeFailed;
    // Each codec has its own jump target, and both must be set before the first call that can
    // fail.
    if (setjmp(r->inError.jump) != 0 || setjmp(r->outError.jump) != 0) return false;
    jpeg_create_decompress(&r->in);
    jpeg_create_compress(&r->out);
    jpeg_mem_src(&r->in, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&r->in, TRUE);
    // Works on the stored DCT coefficients without decoding to pixels, so the recoding loses
    // nothing.
    jvirt_barray_ptr* coefficients = jpeg_read_coefficients(&r->in);
    // Resets the output to defaults, so the options have to follow it.
    jpeg_copy_critical_parameters(&r->in, &r->out);
    r->out.arith_code = how.arithmetic ? TRUE : FALSE;
    r->out.restart_in_rows = static_cast<int>(how.restartRows);
    if (how.progressive) jpeg_simple_progression(&r->out);
    // One DC scan, then each AC coefficient in its own scan, sent from the high bits down. With
    // bitScans 3 that is 63 first scans at bit 2 and two refining rounds, 190 scans in all. Every
    // scan names component 0, so this suits one-component JPEGs. It replaces any script set by
    // progressive.
    if (how.bitScans > 0) {
        auto scan = [script](int ss, int ah, int al) {
            jpeg_scan_info info{};
            info.comps_in_scan = 1;
            info.Ss = info.Se = ss;
            info.Ah = ah;
            info.Al = al;
            script->push_back(info);
        };
        scan(0, 0, 0);
        for (int k = 1; k < 64; ++k) scan(k, 0, how.bitScans - 1);
        for (int bit = how.bitScans - 1; bit > 0; --bit)
            for (int k = 1; k < 64; ++k) scan(k, bit, bit - 1);
        // libjpeg keeps this pointer, so the script must not grow after this.
        r->out.scan_info = script->data();
        r->out.num_scans = static_cast<int>(script->size());
    }
    jpeg_mem_dest(&r->out, &r->bytes, &r->size);
    jpeg_write_coefficients(&r->out, coefficients);
    jpeg_finish_compress(&r->out);
    // Comes last because the coefficient arrays belong to the input and are read until the output
    // is finished.
    jpeg_finish_decompress(&r->in);
    return true;
}

}  // namespace

Bytes recodeJpeg(const Bytes& jpeg, const Recoding& how) {
    // On the heap, and the script out here too, so that a longjmp inside runRecode skips no
    // destructor and the state can still be read afterwards.
    auto* r = new Recode;
    std::vector<jpeg_scan_info> script;
    Bytes out;
    if (runRecode(r, jpeg, how, &script)) out.assign(r->bytes, r->bytes + r->size);
    jpeg_destroy_compress(&r->out);
    jpeg_destroy_decompress(&r->in);
    std::free(r->bytes);
    delete r;
    return out;
}

bool writeFile(const std::string& path, const Bytes& data) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool written = data.empty() || std::fwrite(data.data(), 1, data.size(), f) == data.size();
    // Closing can fail when buffered bytes are flushed, so it counts too. It stands first so that
    // the file is closed even after a failed write.
    return std::fclose(f) == 0 && written;
}

std::size_t jpegMarker(const Bytes& jpeg, unsigned char marker) {
    std::size_t at = 2;  // past SOI
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xff) {
        if (jpeg[at + 1] == marker) return at;
        if (jpeg[at + 1] == 0xda) break;  // the image data follows
        // The length counts its own two bytes but not the marker: a segment at 2 with length 16
        // leads to 20.
        at += 2 + (std::size_t{jpeg[at + 2]} << 8 | jpeg[at + 3]);
    }
    return 0;  // no such marker before the image data: the caller's damage lands on SOI
}

Bytes inserted(Bytes file, std::size_t at, const Bytes& bytes) {
    file.insert(file.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin(), bytes.end());
    return file;
}

// Low byte first, as TGA and BMP store numbers: 0x1234 becomes 34 12.
void put16(Bytes* b, unsigned v) {
    b->push_back(static_cast<unsigned char>(v & 0xff));
    b->push_back(static_cast<unsigned char>(v >> 8));
}

void put32(Bytes* b, std::uint32_t v) {
    put16(b, v & 0xffff);
    put16(b, v >> 16);
}

Bytes cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// An 18-byte header without image ID or colour map.
Bytes tgaHeader(unsigned type, unsigned width, unsigned height, unsigned bits, unsigned descriptor) {
    Bytes b = {0, 0, static_cast<unsigned char>(type), 0, 0, 0, 0, 0, 0, 0, 0, 0};
    put16(&b, width);
    put16(&b, height);
    b.push_back(static_cast<unsigned char>(bits));
    b.push_back(static_cast<unsigned char>(descriptor));
    return b;
}

// File and info headers take 14 + 40 = 54 bytes. The caller appends `between` bytes, such as a
// palette, and then the pixels: with 1024 between, the pixels start at 1078.
Bytes bmpHeader(std::int32_t width, std::int32_t height, unsigned bits, std::uint32_t pixelBytes,
                std::uint32_t compression, std::uint32_t between, std::uint32_t colours) {
    Bytes b = {'B', 'M'};
    put32(&b, 54 + between + pixelBytes);
    put32(&b, 0);
    put32(&b, 54 + between);
    put32(&b, 40);
    put32(&b, static_cast<std::uint32_t>(width));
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

// The older 12-byte info header with 16-bit sizes, so the palette starts at 26. A palette of 6
// bytes puts the pixels at 32.
Bytes os2Header(unsigned width, unsigned height, unsigned bits, const Bytes& palette, std::uint32_t pixelBytes) {
    Bytes b = {'B', 'M'};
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
        // False means the name is taken, so another is tried; other errors throw.
        if (std::filesystem::create_directory(candidate)) {
            path_ = candidate.string();
            return;
        }
    }
}

TempDir::~TempDir() {
    // The error code keeps the destructor from throwing.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::write(const std::string& name, const Bytes& bytes) const {
    const std::string path = (std::filesystem::path(path_) / name).string();
    // Closed on return, so the file is flushed before the caller uses the path.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

}  // namespace imagetest
