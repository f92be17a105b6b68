/*
 * Encodes a vector of colours as an eight-bit RGBA PNG through libpng. writePng checks the pixel
 * count, opens the file and creates the libpng structs, then hands them to encode, which writes
 * header, rows and trailer. A failed check, open, write or flush comes back as false, and
 * destructors release the structs and the file.
 */
#include "TestPng.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <memory>

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

struct PngWriter {
    png_structp png = nullptr;
    png_infop info = nullptr;
    PngWriter() {
        png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        if (png != nullptr) {
            info = png_create_info_struct(png);
        }
    }
    ~PngWriter() { png_destroy_write_struct(&png, &info); }
    PngWriter(const PngWriter&) = delete;
    PngWriter& operator=(const PngWriter&) = delete;
};

// Kept apart from objects with destructors: libpng reports errors by longjmp.
bool encode(PngWriter& writer, std::FILE* file, std::uint32_t width, std::uint32_t height, const Rgba* pixels) {
    if (setjmp(png_jmpbuf(writer.png))) {
        return false;
    }
    png_init_io(writer.png, file);
    png_set_IHDR(writer.png, writer.info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(writer.png, writer.info);
    for (std::uint32_t row = 0; row < height; ++row) {
        // Widened before multiplying, so that the offset of a late row cannot wrap at 32 bits.
        png_write_row(writer.png, reinterpret_cast<png_const_bytep>(pixels + std::size_t{row} * width));
    }
    png_write_end(writer.png, nullptr);
    return true;
}

}  // namespace

bool writePng(const std::string& path, std::uint32_t width, std::uint32_t height, const std::vector<Rgba>& pixels) {
    static_assert(sizeof(Rgba) == 4, "Rgba is the file's byte layout");
    if (pixels.size() != std::size_t{width} * height) {
        return false;
    }
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
    if (!file) {
        return false;
    }
    PngWriter writer;
    // info stays null if either create call failed, so this one test covers both.
    if (writer.info == nullptr) {
        return false;
    }
    // The flush brings out write errors still held in the stdio buffer; FileCloser drops the
    // result of fclose.
    return encode(writer, file.get(), width, height, pixels.data()) && std::fflush(file.get()) == 0;
}

bool writeFlatPng(const std::string& path, std::uint32_t width, std::uint32_t height, Rgba colour) {
    return writePng(path, width, height, std::vector<Rgba>(std::size_t{width} * height, colour));
}
