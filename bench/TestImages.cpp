/*
 * Generates one deterministic picture per side length, encodes it in the requested format and
 * keeps the result on disk for later runs. ensureTestImages walks the kinds and sides and calls
 * ensureTestImage for each pair, which returns an existing file at once or else makes the picture,
 * picks a writer and renames the finished file into place. The writers share the same RGBA input
 * and report failure as false, which becomes an empty path and finally an empty list.
 */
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

// The photograph-like picture as a PNG of another kind.
bool writeKind(const std::string& path, const std::vector<unsigned char>& rgba, std::uint32_t side, ImageKind kind) {
    // Starts as 8-bit RGBA (PNG colour type 6), and each case changes just what sets its kind
    // apart. Filter 4 is Paeth and 3 is Average in the PNG numbering.
    imagetest::PngImage image;
    image.width = static_cast<int>(side);
    image.height = static_cast<int>(side);
    image.colourType = 6;
    image.compression = 6;
    const std::size_t pixels = std::size_t{side} * side;
    switch (kind) {
    case ImageKind::rgbaPaethPng: image.filter = 4; break;
    case ImageKind::rgbaAveragePng: image.filter = 3; break;
    case ImageKind::adam7Png: image.interlaced = true; break;
    case ImageKind::palettePng:
        image.colourType = 3;
        for (int i = 0; i < 256; ++i) {
            // The index itself is the colour, with bits rrrgggbb, each field stretched to 0..255.
            // Index 182 (10110110) has red 5, green 5 and blue 2, giving 182, 182, 170.
            image.palette.push_back(static_cast<std::uint8_t>((i >> 5) * 255 / 7));
            image.palette.push_back(static_cast<std::uint8_t>(((i >> 2) & 7) * 255 / 7));
            image.palette.push_back(static_cast<std::uint8_t>((i & 3) * 85));
            // tRNS may be shorter than the palette. Entries 0 to 191 fall from alpha 255 to 64,
            // and the 64 entries after them are opaque by the PNG rules.
            if (i < 192) image.trnsAlpha.push_back(static_cast<std::uint8_t>(255 - i));
        }
        break;
    case ImageKind::greyPng: image.colourType = 0; break;
    case ImageKind::rgba16Png: image.bitDepth = 16; break;
    // The remaining kinds have writers of their own, so reaching this is reported as a failed
    // write.
    default: return false;
    }
    const int channels = image.colourType == 6 ? 4 : 1;
    image.samples.reserve(pixels * channels);
    for (std::size_t i = 0; i < pixels; ++i) {
        const unsigned char* p = rgba.data() + 4 * i;
        if (image.colourType == 3) {
            // Packs the pixel into the index layout the palette was built with, so the two must
            // change together. (200, 100, 50) gives 6, 3 and 0, which is 192 + 12 + 0 = 204.
            image.samples.push_back(static_cast<std::uint16_t>((p[0] >> 5) << 5 | (p[1] >> 5) << 2 | p[2] >> 6));
        } else if (image.colourType == 0) {
            // Green counts twice and alpha is dropped: (200, 100, 50) becomes 450 / 4 = 112.
            image.samples.push_back(static_cast<std::uint16_t>((p[0] + 2 * p[1] + p[2]) / 4));
        } else {
            // At 16 bits the low byte is borrowed from the next channel, with alpha wrapping round
            // to red. Neighbouring bytes 0x12 and 0x34 give the sample 0x1234.
            for (int c = 0; c < 4; ++c)
                image.samples.push_back(image.bitDepth == 16 ? static_cast<std::uint16_t>(p[c] << 8 | p[(c + 1) & 3])
                                                             : p[c]);
        }
    }
    const imagetest::Bytes png = imagetest::encodePng(image);
    return !png.empty() && imagetest::writeFile(path, png);
}

// Looks at type and size only; the contents are not examined.
bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

}  // namespace

// These names become part of the file names, so renaming a kind makes ensureTestImage generate its
// pictures again under the new name.
const char* kindName(ImageKind kind) {
    switch (kind) {
        case ImageKind::rgbaPng: return "rgba-png";
        case ImageKind::rgbPng: return "rgb-png";
        case ImageKind::jpeg: return "jpeg";
        case ImageKind::rgbaPaethPng: return "rgba-paeth-png";
        case ImageKind::rgbaAveragePng: return "rgba-average-png";
        case ImageKind::palettePng: return "palette-trns-png";
        case ImageKind::adam7Png: return "rgba-adam7-png";
        case ImageKind::greyPng: return "grey-png";
        case ImageKind::rgba16Png: return "rgba16-png";
    }
    return "?";
}

std::vector<unsigned char> makePicture(std::uint32_t side) {
    const std::size_t stride = static_cast<std::size_t>(side) * 4;
    std::vector<unsigned char> rgba(stride * side);
    // The fixed seed makes every run produce the same picture for a given side. It must not be
    // zero, since the shifts and XORs below would then yield zero for ever.
    std::uint32_t state = 0x9e3779b9u;
    for (std::uint32_t y = 0; y < side; ++y) {
        for (std::uint32_t x = 0; x < side; ++x) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            // The low four bits, 0..15, become noise from -8 to 7.
            const int noise = static_cast<int>(state & 15u) - 8;
            // The gradients run from 0 to at most 254: at side 512 the last column gives 511 * 255
            // / 512 = 254. Adding noise can leave the byte range at both ends, hence the clamp.
            const std::uint64_t u = static_cast<std::uint64_t>(x) * 255 / side;
            const std::uint64_t v = static_cast<std::uint64_t>(y) * 255 / side;
            auto clamp = [](long long c) { return static_cast<unsigned char>(c < 0 ? 0 : c > 255 ? 255 : c); };
            unsigned char* p = rgba.data() + stride * y + 4 * static_cast<std::size_t>(x);
            p[0] = clamp(static_cast<long long>(u) + noise);
            p[1] = clamp(static_cast<long long>(v) + noise);
            p[2] = clamp(static_cast<long long>((u + v) / 2) - noise);
            // Alpha falls from left to right but stays between 124 and 255, so it varies without
            // any pixel becoming fully transparent.
            p[3] = clamp(255 - static_cast<long long>(u / 2) + noise / 2);
        }
    }
    return rgba;
}

// A cached file is recognised by kind and side alone. After a change to makePicture or to the
// encoder settings, the old files must be deleted or they will still be used. Only the last level
// of the directory is created, so its parent has to exist.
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
                         : kind == ImageKind::rgbaPng || kind == ImageKind::rgbPng
                             ? writePng(partial, rgba, side, kind == ImageKind::rgbaPng)
                             : writeKind(partial, rgba, side, kind);
    // The partial file sits in the same directory, so the rename stays within one file system and
    // replaces the name in a single step.
    if (!written || std::rename(partial.c_str(), path.c_str()) != 0) {
        std::remove(partial.c_str());
        return {};
    }
    return path;
}

// All or nothing: one picture that cannot be made discards the whole list. An empty list of sides
// gives the same empty result.
std::vector<TestImage> ensureTestImages(const std::string& directory, const std::vector<std::uint32_t>& sides,
                                        bool allPng) {
    std::vector<TestImage> images;
    std::vector<ImageKind> kinds = {ImageKind::rgbaPng, ImageKind::rgbPng, ImageKind::jpeg};
    if (allPng)
        kinds.insert(kinds.end(), {ImageKind::rgbaPaethPng, ImageKind::rgbaAveragePng, ImageKind::palettePng,
                                   ImageKind::adam7Png, ImageKind::greyPng, ImageKind::rgba16Png});
    for (ImageKind kind : kinds) {
        for (std::uint32_t side : sides) {
            std::string path = ensureTestImage(directory, kind, side);
            if (path.empty()) return {};
            images.push_back({kind, side, std::move(path)});
        }
    }
    return images;
}

}  // namespace bench
