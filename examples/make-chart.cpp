// Writes the bundled chart, or a picture of one colour for tests, as PNG.
//
//   make-chart OUT.png
//   make-chart --solid R G B A WIDTH HEIGHT OUT.png
//
// The chart, 64 x 32, as displayed (top row first):
//
//   +-------------+-------------+
//   |  red        |  green      |   left half opaque,
//   |  opaque     |  alpha ramp |   right half alpha 192 at column 32
//   +-------------+-------------+   falling by 4 a column to 68 at column 63
//   |  blue       |  white      |
//   |  opaque     |  alpha ramp |
//   +-------------+-------------+
//
// The host's rows run bottom-up, so fraction (0, 0) is the blue corner and
// the default sample (0.5, 0.5) lands on column 32 of the green quadrant.
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Rgba {
    unsigned char r, g, b, a;
};

struct Picture {
    unsigned width = 0;
    unsigned height = 0;
    std::vector<unsigned char> rows;  // top row first, as PNG stores them
};

constexpr unsigned kChartWidth = 64;
constexpr unsigned kChartHeight = 32;

Rgba chartPixel(unsigned x, unsigned rowFromTop) {
    const bool top = rowFromTop < kChartHeight / 2;
    const bool left = x < kChartWidth / 2;
    Rgba p{};
    if (top && left) p = {255, 0, 0, 255};
    if (top && !left) p = {0, 255, 0, 255};
    if (!top && left) p = {0, 0, 255, 255};
    if (!top && !left) p = {255, 255, 255, 255};
    if (!left) p.a = static_cast<unsigned char>(192 - 4 * (x - kChartWidth / 2));
    return p;
}

Picture chart() {
    Picture picture{kChartWidth, kChartHeight, {}};
    for (unsigned y = 0; y < kChartHeight; ++y) {
        for (unsigned x = 0; x < kChartWidth; ++x) {
            const Rgba p = chartPixel(x, y);
            picture.rows.insert(picture.rows.end(), {p.r, p.g, p.b, p.a});
        }
    }
    return picture;
}

Picture solid(Rgba colour, unsigned width, unsigned height) {
    Picture picture{width, height, {}};
    for (unsigned i = 0; i < width * height; ++i)
        picture.rows.insert(picture.rows.end(), {colour.r, colour.g, colour.b, colour.a});
    return picture;
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// libpng reports errors by longjmp, so nothing with a destructor lives in
// this frame.
bool writeRows(std::FILE* file, const Picture& picture, unsigned char** rows) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, picture.width, picture.height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

bool writePng(const std::string& path, const Picture& picture) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
    if (!file) return false;
    std::vector<unsigned char*> rows(picture.height);
    for (unsigned y = 0; y < picture.height; ++y)
        rows[y] = const_cast<unsigned char*>(&picture.rows[std::size_t{4} * picture.width * y]);
    return writeRows(file.get(), picture, rows.data()) && std::fflush(file.get()) == 0;
}

bool parseUnsigned(const char* text, unsigned max, unsigned* value) {
    char* end = nullptr;
    const unsigned long parsed = std::strtoul(text, &end, 10);
    if (*text == '\0' || *end != '\0' || parsed > max) return false;
    *value = static_cast<unsigned>(parsed);
    return true;
}

int usage() {
    std::fputs("usage: make-chart OUT.png\n"
               "       make-chart --solid R G B A WIDTH HEIGHT OUT.png\n",
               stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    Picture picture;
    std::string out;
    if (argc == 2) {
        picture = chart();
        out = argv[1];
    } else if (argc == 9 && std::strcmp(argv[1], "--solid") == 0) {
        unsigned channel[4];
        unsigned width = 0, height = 0;
        for (int i = 0; i < 4; ++i) {
            if (!parseUnsigned(argv[2 + i], 255, &channel[i])) return usage();
        }
        if (!parseUnsigned(argv[6], 4096, &width) || !parseUnsigned(argv[7], 4096, &height) || width == 0 ||
            height == 0)
            return usage();
        picture = solid({static_cast<unsigned char>(channel[0]), static_cast<unsigned char>(channel[1]),
                         static_cast<unsigned char>(channel[2]), static_cast<unsigned char>(channel[3])},
                        width, height);
        out = argv[8];
    } else {
        return usage();
    }
    if (!writePng(out, picture)) {
        std::fprintf(stderr, "make-chart: cannot write '%s'\n", out.c_str());
        return 1;
    }
    return 0;
}
