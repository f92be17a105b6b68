#include "TestImages.h"

#include "Encoders.h"

#include <turbojpeg.h>

#include <cstdio>
#include <sys/stat.h>

namespace bench {
namespace {

bool writePng(const std::string& path, const std::vector<unsigned char>& rgba, std::uint32_t side, bool alpha) {
    const imagetest::Bytes png = imagetest::encodeRgbaPng(rgba.data(), side, side, alpha);
    return !png.empty() && imagetest::writeFile(path, png);
}

bool writeJpeg(const std::string& path, const std::vector<unsigned char>& rgba, std::uint32_t side) {
    // Quality 90 with 4:2:0 chroma: what cameras and most tools write; the
    // fast DCT, TurboJPEG's default.
    const imagetest::Bytes jpeg = imagetest::encodeJpeg(rgba, static_cast<int>(side), static_cast<int>(side),
                                                        TJPF_RGBA, TJSAMP_420, 90, false, true);
    return !jpeg.empty() && imagetest::writeFile(path, jpeg);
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
