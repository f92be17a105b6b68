// The Radiance HDR reader (RGBE), our own code.
//
// Taken: the 32-bit_rle_rgbe format (or none named), each scanline flat or
// in the new-style run-length coding, decided scanline by scanline as
// Radiance's own reader does; the resolution strings with Y first
// ("-Y H +X W", the usual one, and its flips "+Y", "-X"). Refused by name:
// XYZE pictures, the transposed orientations (X first), and old-style runs
// (a pixel of 1, 1, 1, n repeating the one before).
//
// A pixel is mantissas m and exponent e; its value is as Radiance's own
// colr_color() gives it, (m + 0.5) * 2^(e - 136), and 0 where e is 0 (stb_image
// leaves out the half, so its values are a little lower). Values are taken
// as stored: EXPOSURE and the other header variables are not applied, nor
// any transfer curve (the node samples what the file holds; what colour
// space a texture is in is its user's to say). Each is clamped to 0..1,
// scaled by 255 and rounded to nearest; alpha is 255.
//
// Cost: the header is read a line at a time, at most 64 KiB of it. Before
// the picture is allocated, a file that says its size must hold every
// scanline at its smallest (4 bytes a pixel flat, or 4 and 2 a run of 127 in
// each channel coded); a run may not cross the end of its scanline. Memory:
// the picture and one scanline.
#include "CheckedSize.h"
#include "Formats.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace host::image {

namespace {

const char* const kName = "Radiance HDR";
constexpr std::size_t kMaxHeader = 64 * 1024;

DecodeResult variant(const std::string& what, const std::string& detail) {
    return {ReadError::unsupported, "the Radiance HDR file " + what + ", a variant this reader does not take", detail};
}

DecodeResult corrupt(const std::string& what, const std::string& detail) {
    return {ReadError::corrupt, "the Radiance HDR file " + what, detail};
}

// One header line without its newline; false at the end of the data or
// past the header's cap.
bool readLine(ByteSource& source, std::string* line, std::size_t* headerBytes, bool* overCap) {
    line->clear();
    for (;;) {
        unsigned char c = 0;
        if (source.read(&c, 1) != 1) return false;
        if (++*headerBytes > kMaxHeader) {
            *overCap = true;
            return false;
        }
        if (c == '\n') return true;
        line->push_back(static_cast<char>(c));
    }
}

struct Orientation {
    bool topDown;      // -Y: the first scanline is the top one
    bool rightToLeft;  // -X
};

// "-Y 480 +X 640" and its flips; error none when taken.
DecodeResult parseResolution(const std::string& line, Orientation* o, std::uint64_t* width, std::uint64_t* height) {
    char sign[2] = {};
    char axis[2] = {};
    std::uint64_t size[2] = {};
    std::size_t at = 0;
    for (int i = 0; i < 2; ++i) {
        while (at < line.size() && line[at] == ' ') ++at;
        if (at + 2 > line.size() || (line[at] != '+' && line[at] != '-') || (line[at + 1] != 'X' && line[at + 1] != 'Y'))
            return corrupt("has no resolution line where one belongs", "resolution '" + line.substr(0, 64) + "'");
        sign[i] = line[at];
        axis[i] = line[at + 1];
        at += 2;
        while (at < line.size() && line[at] == ' ') ++at;
        const std::size_t digits = at;
        while (at < line.size() && line[at] >= '0' && line[at] <= '9' && at - digits < 10)
            size[i] = size[i] * 10 + static_cast<unsigned>(line[at++] - '0');
        if (at == digits || (at < line.size() && line[at] != ' '))
            return corrupt("has no resolution line where one belongs", "resolution '" + line.substr(0, 64) + "'");
    }
    while (at < line.size() && line[at] == ' ') ++at;
    if (at != line.size() || axis[0] == axis[1])
        return corrupt("has no resolution line where one belongs", "resolution '" + line.substr(0, 64) + "'");
    if (axis[0] == 'X')
        return variant("stores its picture by columns (" + line.substr(0, 64) + ")", "resolution '" + line.substr(0, 64) + "'");
    o->topDown = sign[0] == '-';
    o->rightToLeft = sign[1] == '-';
    *height = size[0];
    *width = size[1];
    return {};
}

DecodeResult truncatedAt(ByteSource& source) {
    return failure(ReadError::truncated, kName, "data ends at byte " + std::to_string(source.position()));
}

// One scanline into `row` (RGBE, left to right as stored).
DecodeResult readScanline(ByteSource& source, std::uint32_t width, unsigned char* row) {
    unsigned char* const end = row + std::size_t{width} * 4;
    if (source.read(row, 4) != 4) return truncatedAt(source);
    const bool rle = width >= 8 && width < 32768 && row[0] == 2 && row[1] == 2 && row[2] < 128;
    if (!rle) {
        if (width > 1 && source.read(row + 4, (std::size_t{width} - 1) * 4) != (std::size_t{width} - 1) * 4)
            return truncatedAt(source);
        for (const unsigned char* p = row; p < end; p += 4)
            if (p[0] == 1 && p[1] == 1 && p[2] == 1)
                return variant("uses old-style run-length coding", "run pixel at byte " + std::to_string(source.position()));
        return {};
    }
    const unsigned coded = unsigned{row[2]} << 8 | row[3];
    if (coded != width)
        return corrupt("codes a scanline " + std::to_string(coded) + " pixels wide in a picture " + std::to_string(width) + " wide",
                       "scanline width " + std::to_string(coded));
    std::vector<unsigned char> channel(width);
    for (int c = 0; c < 4; ++c) {
        std::size_t x = 0;
        while (x < width) {
            unsigned char code = 0;
            if (source.read(&code, 1) != 1) return truncatedAt(source);
            const bool run = code > 128;
            const std::size_t count = run ? code - 128u : code;
            if (count == 0 || count > width - x)
                return corrupt("has a run-length code that does not fit its scanline",
                               "code " + std::to_string(code) + " at byte " + std::to_string(source.position()));
            if (run) {
                unsigned char value = 0;
                if (source.read(&value, 1) != 1) return truncatedAt(source);
                std::memset(channel.data() + x, value, count);
            } else if (source.read(channel.data() + x, count) != count) {
                return truncatedAt(source);
            }
            x += count;
        }
        for (std::size_t i = 0; i < width; ++i) row[4 * i + c] = channel[i];
    }
    return {};
}

// The 8-bit value of mantissa m at exponent e (see the top of the file).
unsigned char toByte(unsigned m, unsigned e) {
    // 2^(e - 136), exact in a double, so the product is ldexp's.
    static const struct Scales {
        double of[256];
        Scales() {
            for (int e = 0; e < 256; ++e) of[e] = std::ldexp(1.0, e - 136);
        }
    } kScales;
    if (e == 0) return 0;
    const double v = (m + 0.5) * kScales.of[e];
    return static_cast<unsigned char>(std::floor(std::min(v, 1.0) * 255.0 + 0.5));
}

}  // namespace

DecodeResult decodeHdr(ByteSource& source, const Limits& limits, Picture* picture) {
    std::string line;
    std::size_t headerBytes = 0;
    bool overCap = false;
    auto cutShort = [&] {
        if (overCap)
            return corrupt("has a header longer than " + std::to_string(kMaxHeader) + " bytes", "header over the cap");
        return failure(ReadError::truncated, kName, "header cut short at byte " + std::to_string(source.position()));
    };
    if (!readLine(source, &line, &headerBytes, &overCap)) return cutShort();
    // Variables until an empty line.
    for (;;) {
        if (!readLine(source, &line, &headerBytes, &overCap)) return cutShort();
        if (line.empty()) break;
        if (line.compare(0, 7, "FORMAT=") == 0) {
            const std::string format = line.substr(7);
            if (format == "32-bit_rle_xyze") return variant("holds XYZE (CIE XYZ) values", line);
            if (format != "32-bit_rle_rgbe") return corrupt("names the format '" + format.substr(0, 64) + "'", line.substr(0, 80));
        }
    }
    if (!readLine(source, &line, &headerBytes, &overCap)) return cutShort();
    Orientation orientation{};
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    DecodeResult parsed = parseResolution(line, &orientation, &width, &height);
    if (parsed.error != ReadError::none) return parsed;
    DecodeResult sized = checkSize(kName, width, height, limits);
    if (sized.error != ReadError::none) return sized;

    const std::uint64_t flat = 4 * width;
    const std::uint64_t coded = 4 + 4 * 2 * ((width + 126) / 127);
    const std::uint64_t least = width >= 8 && width < 32768 ? std::min(flat, coded) : flat;
    std::uint64_t left = 0;
    if (source.remaining(&left) && left < least * height)
        return failure(ReadError::truncated, kName,
                       std::to_string(left) + " bytes of scanlines, fewer than the " + std::to_string(least * height) +
                           " its size needs at the least");

    const auto w = static_cast<std::uint32_t>(width);
    const auto h = static_cast<std::uint32_t>(height);
    std::size_t pictureBytes = 0;
    if (!bufferBytes(w, h, 4, &pictureBytes)) return failure(ReadError::tooLarge, kName, "picture does not fit the address space");
    PixelBuffer pixels(static_cast<unsigned char*>(std::malloc(pictureBytes)));
    if (!pixels) return failure(ReadError::outOfMemory, kName, "picture buffer");
    std::vector<unsigned char> row(std::size_t{w} * 4);
    const std::size_t stride = std::size_t{w} * 4;
    for (std::uint32_t y = 0; y < h; ++y) {
        DecodeResult got = readScanline(source, w, row.data());
        if (got.error != ReadError::none) return got;
        unsigned char* target = pixels.get() + (orientation.topDown ? h - 1 - y : y) * stride;
        for (std::uint32_t x = 0; x < w; ++x) {
            const unsigned char* p = row.data() + 4 * std::size_t{x};
            unsigned char* q = target + 4 * std::size_t{orientation.rightToLeft ? w - 1 - x : x};
            for (int c = 0; c < 3; ++c) q[c] = toByte(p[c], p[3]);
            q[3] = 255;
        }
    }
    picture->pixels = pixels.release();
    picture->width = w;
    picture->height = h;
    return {};
}

}  // namespace host::image
