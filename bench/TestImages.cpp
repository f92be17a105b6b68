#include "TestImages.h"

#include <png.h>
#include <turbojpeg.h>

#include <cstdio>
#include <memory>
#include <sys/stat.h>

namespace bench {
namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

bool writePng(const std::string& path, const std::vector<unsigned char>& rgba, std::uint32_t side, bool alpha) {
    File file(std::fopen(path.c_str(), "wb"));
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    std::vector<unsigned char> row(static_cast<std::size_t>(side) * 4);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file.get());
    png_set_IHDR(png, info, side, side, 8, alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    const std::size_t stride = static_cast<std::size_t>(side) * 4;
    for (std::uint32_t y = 0; y < side; ++y) {
        const unsigned char* src = rgba.data() + stride * y;
        if (alpha) {
            png_write_row(png, src);
            continue;
        }
        for (std::uint32_t x = 0; x < side; ++x) {
            row[3 * x + 0] = src[4 * x + 0];
            row[3 * x + 1] = src[4 * x + 1];
            row[3 * x + 2] = src[4 * x + 2];
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fflush(file.get()) == 0;
}

bool writeJpeg(const std::string& path, const std::vector<unsigned char>& rgba, std::uint32_t side) {
    tjhandle handle = tjInitCompress();
    if (!handle) return false;
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    // Quality 90 with 4:2:0 chroma: what cameras and most tools write.
    const int rc = tjCompress2(handle, rgba.data(), static_cast<int>(side), 0, static_cast<int>(side), TJPF_RGBA,
                               &jpeg, &size, TJSAMP_420, 90, 0);
    tjDestroy(handle);
    std::unique_ptr<unsigned char, void (*)(unsigned char*)> owned(jpeg, tjFree);
    if (rc != 0) return false;
    File file(std::fopen(path.c_str(), "wb"));
    return file && std::fwrite(jpeg, 1, size, file.get()) == size && std::fflush(file.get()) == 0;
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

}  // namespace

const char* kindName(ImageKind kind) {
    switch (kind) {
        case ImageKind::rgbaPng: return "rgba-png";
        case ImageKind::rgbPng: return "rgb-png";
        case ImageKind::jpeg: return "jpeg";
    }
    return "?";
}

std::vector<unsigned char> makePicture(std::uint32_t side) {
    const std::size_t stride = static_cast<std::size_t>(side) * 4;
    std::vector<unsigned char> rgba(stride * side);
    std::uint32_t state = 0x9e3779b9u;
    for (std::uint32_t y = 0; y < side; ++y) {
        for (std::uint32_t x = 0; x < side; ++x) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            const int noise = static_cast<int>(state & 15u) - 8;
            const std::uint64_t u = static_cast<std::uint64_t>(x) * 255 / side;
            const std::uint64_t v = static_cast<std::uint64_t>(y) * 255 / side;
            auto clamp = [](long long c) { return static_cast<unsigned char>(c < 0 ? 0 : c > 255 ? 255 : c); };
            unsigned char* p = rgba.data() + stride * y + 4 * static_cast<std::size_t>(x);
            p[0] = clamp(static_cast<long long>(u) + noise);
            p[1] = clamp(static_cast<long long>(v) + noise);
            p[2] = clamp(static_cast<long long>((u + v) / 2) - noise);
            p[3] = clamp(255 - static_cast<long long>(u / 2) + noise / 2);
        }
    }
    return rgba;
}

std::string ensureTestImage(const std::string& directory, ImageKind kind, std::uint32_t side) {
    const std::string path = directory + "/" + kindName(kind) + "-" + std::to_string(side) +
                             (kind == ImageKind::jpeg ? ".jpg" : ".png");
    if (exists(path)) return path;
    ::mkdir(directory.c_str(), 0777);
    const std::vector<unsigned char> rgba = makePicture(side);
    // Written aside and renamed, so an interrupted run never leaves a
    // half-written file that a later run would take as complete.
    const std::string partial = path + ".partial";
    const bool written = kind == ImageKind::jpeg ? writeJpeg(partial, rgba, side)
                                                 : writePng(partial, rgba, side, kind == ImageKind::rgbaPng);
    if (!written || std::rename(partial.c_str(), path.c_str()) != 0) {
        std::remove(partial.c_str());
        return {};
    }
    return path;
}

std::vector<TestImage> ensureTestImages(const std::string& directory, const std::vector<std::uint32_t>& sides) {
    std::vector<TestImage> images;
    for (ImageKind kind : {ImageKind::rgbaPng, ImageKind::rgbPng, ImageKind::jpeg}) {
        for (std::uint32_t side : sides) {
            std::string path = ensureTestImage(directory, kind, side);
            if (path.empty()) return {};
            images.push_back({kind, side, std::move(path)});
        }
    }
    return images;
}

}  // namespace bench
