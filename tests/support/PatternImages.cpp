/*
 * Turns one arithmetic pixel pattern into PNG, JPEG, BMP and TGA bytes, and derives damaged files
 * from finished ones. The PNG and JPEG builders prepare samples and pass them to overloads that do
 * the encoding, while BMP and TGA are laid out here byte by byte. The damaging functions find a
 * chunk or marker, work on a copy and return it; input without the target comes back unchanged.
 * Where a PNG edit has to get past the chunk check, the CRC is recomputed last, because it covers
 * the edited bytes.
 */
#include "PatternImages.h"

#include <png.h>
#include <turbojpeg.h>

#include <cstring>

namespace imagetest {

// The casts wrap red, green and blue modulo 256, while alpha stays between 159 and 255 because the
// remainder is at most 96. Pixel (1, 0) gives red 37, green 7, blue 130 and alpha 254.
Rgba patternPixel(std::uint32_t x, std::uint32_t y) {
    return Rgba{static_cast<unsigned char>(x * 37 + y * 11), static_cast<unsigned char>(y * 53 + 7),
                  static_cast<unsigned char>((x ^ y) * 29 + 101), static_cast<unsigned char>(255 - (x + y) % 97)};
}

namespace {

void putBig32(unsigned char* p, std::uint32_t v) {
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

std::uint32_t getBig32(const unsigned char* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

void putLittle(Bytes& out, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

// Recomputes the CRC of the chunk whose length field is at `at`.
void fixCrc(Bytes& png, std::size_t at) {
    // Length and type are read back from the buffer, so both must hold their final values before
    // this runs.
    fixCrc(&png, Chunk{at, getBig32(&png[at]), std::string(png.begin() + at + 4, png.begin() + at + 8)});
}

// One row of samples as the file stores them, scaled to the bit depth.
void appendRow(std::vector<std::uint16_t>& samplesOut, std::uint32_t width, std::uint32_t y, int colorType,
               int bitDepth) {
    const int channels = colorType == PNG_COLOR_TYPE_RGBA         ? 4
                         : colorType == PNG_COLOR_TYPE_RGB        ? 3
                         : colorType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                                  : 1;
    const unsigned maxValue = (1u << bitDepth) - 1;
    for (std::uint32_t x = 0; x < width; ++x) {
        const Rgba c = patternPixel(x, y);
        unsigned samples[4] = {c.r, c.g, c.b, c.a};
        if (colorType == PNG_COLOR_TYPE_PALETTE) {
            // Palette samples are indices, and the modulo keeps them inside a table of 2^bitDepth
            // entries. At depth 2, x = 3 and y = 2 give 9 % 4 = 1.
            samples[0] = (x + y * 3) % (maxValue + 1);
        } else if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) {
            // Grey uses red as its level. Alpha moves up to second place because only the first
            // `channels` samples are stored.
            samples[1] = c.a;
        }
        for (int i = 0; i < channels; ++i) {
            unsigned v = samples[i];
            // Scaling would turn palette indices into wrong ones, so they are left alone. 255 *
            // 257 is 65535, the full 16-bit range; at lower depths the division rounds down, so
            // 130 at depth 2 becomes 390 / 255 = 1.
            if (colorType != PNG_COLOR_TYPE_PALETTE) v = bitDepth == 16 ? v * 257 : v * maxValue / 255;
            samplesOut.push_back(static_cast<std::uint16_t>(v));
        }
    }
}

}  // namespace

Bytes encodePng(std::uint32_t width, std::uint32_t height, int colorType, int bitDepth, bool interlaced) {
    PngImage image;
    image.width = static_cast<int>(width);
    image.height = static_cast<int>(height);
    image.colourType = colorType;
    image.bitDepth = bitDepth;
    image.interlaced = interlaced;
    for (std::uint32_t y = 0; y < height; ++y) appendRow(image.samples, width, y, colorType, bitDepth);
    if (colorType == PNG_COLOR_TYPE_PALETTE) {
        // One entry for each index the depth allows, so no sample from appendRow points past the
        // palette.
        const int entries = 1 << bitDepth;
        for (int i = 0; i < entries; ++i) {
            const Rgba c = patternPixel(static_cast<std::uint32_t>(i), 0);
            image.palette.insert(image.palette.end(), {c.r, c.g, c.b});
        }
    }
    return encodePng(image);
}

Bytes encodeJpeg(std::uint32_t width, std::uint32_t height, JpegKind kind, int quality) {
    const bool grey = kind == JpegKind::grey;
    const bool cmyk = kind == JpegKind::cmyk;
    const int format = grey ? TJPF_GRAY : cmyk ? TJPF_CMYK : TJPF_RGBA;
    const int bytesPerPixel = tjPixelSize[format];
    Bytes pixels(static_cast<std::size_t>(width) * height * bytesPerPixel);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const Rgba c = patternPixel(x, y);
            unsigned char* p = &pixels[(static_cast<std::size_t>(y) * width + x) * bytesPerPixel];
            // Only the first bytesPerPixel bytes are copied: grey keeps red alone, CMYK takes the
            // pattern's alpha as its fourth ink, and RGBA is opaque.
            const unsigned char all[4] = {c.r, c.g, c.b, cmyk ? c.a : static_cast<unsigned char>(255)};
            std::memcpy(p, all, static_cast<std::size_t>(bytesPerPixel));
        }
    }
    // Progressive and CMYK fall through to 4:4:4, so their chroma is not subsampled.
    const int subsampling = grey                         ? TJSAMP_GRAY
                            : kind == JpegKind::colour420 ? TJSAMP_420
                                                          : TJSAMP_444;
    return encodeJpeg(pixels, static_cast<int>(width), static_cast<int>(height), format, subsampling, quality,
                      kind == JpegKind::progressive);
}

Bytes encodeBmp(std::uint32_t width, std::uint32_t height, int bitsPerPixel) {
    const std::uint32_t bytesPerPixel = static_cast<std::uint32_t>(bitsPerPixel) / 8;
    // BMP rows are padded to a multiple of four bytes. Five pixels at 24 bits take 15 bytes, and
    // (15 + 3) & ~3 gives 16.
    const std::uint32_t stride = (width * bytesPerPixel + 3) & ~3u;
    const std::uint32_t imageSize = stride * height;
    Bytes out{'B', 'M'};
    putLittle(out, 14 + 40 + imageSize, 4);
    putLittle(out, 0, 4);
    putLittle(out, 14 + 40, 4);
    putLittle(out, 40, 4);
    putLittle(out, width, 4);
    putLittle(out, height, 4);  // positive: bottom-up
    putLittle(out, 1, 2);
    putLittle(out, static_cast<std::uint32_t>(bitsPerPixel), 2);
    putLittle(out, 0, 4);  // BI_RGB
    putLittle(out, imageSize, 4);
    putLittle(out, 2835, 4);
    putLittle(out, 2835, 4);
    putLittle(out, 0, 4);
    putLittle(out, 0, 4);
    for (std::uint32_t row = 0; row < height; ++row) {
        // The bottom picture row is written first, to agree with the positive height in the
        // header.
        const std::uint32_t y = height - 1 - row;
        std::size_t start = out.size();
        for (std::uint32_t x = 0; x < width; ++x) {
            const Rgba c = patternPixel(x, y);
            out.push_back(c.b);
            out.push_back(c.g);
            out.push_back(c.r);
            if (bytesPerPixel == 4) out.push_back(c.a);
        }
        // Fills the row up to the stride with zeros; measuring from `start` keeps this right
        // whatever the width.
        out.resize(start + stride, 0);
    }
    return out;
}

Bytes encodeTga(std::uint32_t width, std::uint32_t height, int bitsPerPixel, bool rle) {
    const int bytesPerPixel = bitsPerPixel / 8;
    Bytes out{0, 0, static_cast<unsigned char>(rle ? 10 : 2), 0, 0, 0, 0, 0};
    putLittle(out, 0, 2);
    putLittle(out, 0, 2);
    // Width and height have two bytes each in a TGA header, so sizes above 65535 would lose their
    // high bits.
    putLittle(out, width, 2);
    putLittle(out, height, 2);
    out.push_back(static_cast<unsigned char>(bitsPerPixel));
    // The low bits count the alpha bits per pixel: 8 when a fourth byte is written, otherwise 0.
    out.push_back(static_cast<unsigned char>(0x20 | (bytesPerPixel == 4 ? 8 : 0)));  // top-left origin
    auto pixel = [&](std::uint32_t x, std::uint32_t y) {
        // Every third pixel of a row repeats its left neighbour, so run-length
        // files hold runs as well as literal packets.
        const Rgba c = patternPixel(x - (x % 3 == 2 ? 1 : 0), y);
        Bytes p{c.b, c.g, c.r};
        if (bytesPerPixel == 4) p.push_back(c.a);
        return p;
    };
    for (std::uint32_t y = 0; y < height; ++y) {
        std::uint32_t x = 0;
        while (x < width) {
            if (!rle) {
                Bytes p = pixel(x++, y);
                out.insert(out.end(), p.begin(), p.end());
                continue;
            }
            const Bytes first = pixel(x, y);
            // A packet stores its count less one in seven bits, hence the limit of 128, and a run
            // stops at the row's end. A row of five pixels repeats pixel 1 at x = 2 and becomes a
            // literal, a run of two (0x81) and two literals.
            std::uint32_t run = 1;
            while (x + run < width && run < 128 && pixel(x + run, y) == first) ++run;
            if (run > 1) {
                out.push_back(static_cast<unsigned char>(0x80 | (run - 1)));
                out.insert(out.end(), first.begin(), first.end());
            } else {
                // Header 0 is a literal packet of one pixel; neighbouring literals are not merged.
                out.push_back(0);
                out.insert(out.end(), first.begin(), first.end());
            }
            x += run;
        }
    }
    return out;
}

std::size_t findPngChunk(const Bytes& png, const char type[4]) {
    // Chunks start after the 8-byte signature. Each takes 12 bytes besides its data: length, type
    // and CRC. An IHDR at 8 with 13 data bytes puts the next chunk at 33.
    std::size_t at = 8;
    while (at + 12 <= png.size()) {
        const std::uint32_t length = getBig32(&png[at]);
        if (std::memcmp(&png[at + 4], type, 4) == 0) return at;
        at += 12 + static_cast<std::size_t>(length);
    }
    return std::string::npos;
}

Bytes withPngSize(Bytes png, std::uint32_t width, std::uint32_t height) {
    const std::size_t at = findPngChunk(png, "IHDR");
    if (at == std::string::npos) return png;
    // Chunk data starts 8 bytes after the length field, and IHDR opens with width, then height,
    // both big-endian.
    putBig32(&png[at + 8], width);
    putBig32(&png[at + 12], height);
    fixCrc(png, at);
    return png;
}

Bytes withCorruptZlib(Bytes png) {
    const std::size_t at = findPngChunk(png, "IDAT");
    if (at == std::string::npos) return png;
    const std::uint32_t length = getBig32(&png[at]);
    // Past the two-byte zlib header: the deflate blocks themselves.
    for (std::uint32_t i = 2; i < length; i += 3) png[at + 8 + i] ^= 0xA5;
    fixCrc(png, at);
    return png;
}

Bytes withBadCrc(Bytes png, const char type[4]) {
    const std::size_t at = findPngChunk(png, type);
    if (at == std::string::npos) return png;
    const std::uint32_t length = getBig32(&png[at]);
    // The CRC follows the data directly; flipping its first byte is enough to make it differ from
    // the stored value.
    png[at + 8 + length] ^= 0xFF;
    return png;
}

std::size_t findLastPngChunk(const Bytes& png, const char type[4]) {
    std::size_t found = std::string::npos;
    std::size_t at = 8;
    while (at + 12 <= png.size()) {
        if (std::memcmp(&png[at + 4], type, 4) == 0) found = at;
        at += 12 + static_cast<std::size_t>(getBig32(&png[at]));
    }
    return found;
}

Bytes withPngChunk(Bytes png, const char before[4], const char type[4], const Bytes& data) {
    const std::size_t at = findPngChunk(png, before);
    if (at == std::string::npos) return png;
    Bytes chunk(12 + data.size());
    putBig32(&chunk[0], static_cast<std::uint32_t>(data.size()));
    std::memcpy(&chunk[4], type, 4);
    // An empty vector may return a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!data.empty()) std::memcpy(&chunk[8], data.data(), data.size());
    // The buffer holds just this chunk, so its length field is at 0. Length, type and data have to
    // be in place first.
    fixCrc(chunk, 0);
    png.insert(png.begin() + static_cast<std::ptrdiff_t>(at), chunk.begin(), chunk.end());
    return png;
}

Bytes withBadLastIdatCrc(Bytes png) {
    const std::size_t at = findLastPngChunk(png, "IDAT");
    if (at == std::string::npos) return png;
    png[at + 8 + getBig32(&png[at])] ^= 0xFF;
    return png;
}

Bytes withBadAdler(Bytes png) {
    const std::size_t at = findLastPngChunk(png, "IDAT");
    // With fewer than four bytes in the last IDAT, the Adler-32 would begin in an earlier chunk,
    // so the file is left alone.
    if (at == std::string::npos || getBig32(&png[at]) < 4) return png;
    png[at + 8 + getBig32(&png[at]) - 1] ^= 0x01;
    fixCrc(png, at);
    return png;
}

Bytes cutBeforeAdler(const Bytes& png) {
    const std::size_t at = findLastPngChunk(png, "IDAT");
    if (at == std::string::npos || getBig32(&png[at]) < 4) return png;
    // Drops the Adler-32, the chunk's CRC and whatever follows, while the length field still
    // claims the full data. An IDAT at 41 with length 100 leaves 145 bytes.
    return truncated(png, at + 8 + getBig32(&png[at]) - 4);
}

Bytes withJpegSize(Bytes jpeg, std::uint32_t width, std::uint32_t height) {
    std::size_t sof = 0;
    // The first marker found in this order wins; 0 stands for not found.
    for (unsigned char marker : {0xc0, 0xc1, 0xc2, 0xc9, 0xca})
        if (sof == 0) sof = jpegMarker(jpeg, marker);
    if (sof == 0) return jpeg;
    // After the marker come two length bytes and one precision byte, then height before width.
    // Each keeps only its low 16 bits.
    jpeg[sof + 5] = static_cast<unsigned char>(height >> 8);
    jpeg[sof + 6] = static_cast<unsigned char>(height);
    jpeg[sof + 7] = static_cast<unsigned char>(width >> 8);
    jpeg[sof + 8] = static_cast<unsigned char>(width);
    return jpeg;
}

Bytes cutInImageData(const Bytes& jpeg, int percent) {
    const std::size_t sos = jpegMarker(jpeg, 0xda);
    if (sos == 0 || jpeg.size() < 2) return jpeg;
    // The segment length counts its own two bytes but not the marker, so this lands on the first
    // entropy-coded byte. The last two bytes are taken as the EOI and left out of the percentage:
    // with start 600 and size 1602, 50 percent cuts at 1100.
    const std::size_t start = sos + 2 + (std::size_t{jpeg[sos + 2]} << 8 | jpeg[sos + 3]);
    Bytes cut = truncated(jpeg, start + (jpeg.size() - 2 - start) * static_cast<std::size_t>(percent) / 100);
    cut.push_back(0xff);
    cut.push_back(0xd9);
    return cut;
}

Bytes truncated(const Bytes& data, std::size_t size) {
    // A size beyond the end is clamped, so the result is never longer than the input.
    return Bytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(size < data.size() ? size : data.size()));
}

Bytes randomBytes(std::size_t size, std::uint32_t seed) {
    Bytes out(size);
    // Xorshift never leaves state zero, so seed 0 is replaced by 1 and both give the same bytes.
    // The first byte for them is 0x21, from state 0x42021.
    std::uint32_t state = seed ? seed : 1;
    for (unsigned char& b : out) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        b = static_cast<unsigned char>(state);
    }
    return out;
}

}  // namespace imagetest
