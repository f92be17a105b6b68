// The TGA and BMP readers held to stb_image, the library they replaced, read
// through its own API: a table of generated files of every kind both take,
// byte for byte, and the same files cut short and with a bit flipped, whose
// verdicts must be sane beside stb's.
//
// Where the reader means to differ from stb (stb ignores a TGA's right-to-left
// bit, misplaces a colour map that starts past index 0, reads a V3 BMP
// header's masks from after it, refuses bit fields wider than 8 bits, takes
// the bytes before the pixels for palette entries and reads a truncated file
// as zeros), a file is compared with stb's rows mirrored, or only judged on
// its own; README's known limits list these.
#include "ReadBack.h"
#include "StbReference.h"

#include <algorithm>
#include <string>
#include <vector>

namespace imagetest {
namespace {

using host::image::ReadError;

// Reproducible bytes.
struct Noise {
    std::uint32_t state;
    unsigned char next() {
        state = state * 1664525u + 1013904223u;
        return static_cast<unsigned char>(state >> 24);
    }
    Bytes bytes(std::size_t n) {
        Bytes b(n);
        for (unsigned char& c : b) c = next();
        return b;
    }
};

struct Sample {
    std::string name;
    Bytes file;
};

// ---- TGA ----

struct TgaKind {
    unsigned type;  // 1, 2, 3, 9, 10, 11
    unsigned bits;
    unsigned mapBits;  // 0 without a colour map
    unsigned mapLength;
    unsigned descriptor;
    unsigned width;
    unsigned height;
    unsigned idLength;
};

// The stored units (pixels or indices) of a picture, for the kind.
Bytes tgaUnits(const TgaKind& k, Noise& noise) {
    const unsigned unit = (k.bits + 7) / 8;
    Bytes units;
    for (unsigned i = 0; i < k.width * k.height; ++i) {
        if (k.mapBits == 0) {
            const Bytes p = noise.bytes(unit);
            units.insert(units.end(), p.begin(), p.end());
            continue;
        }
        // Now and then an index past the map.
        const unsigned index = noise.next() % (k.mapLength + 2);
        units.push_back(static_cast<unsigned char>(index));
        if (unit == 2) units.push_back(static_cast<unsigned char>(index >> 8));
    }
    return units;
}

// Packets of every length from 1 to 128, runs and literals in turn, that
// cross the rows' ends; a run repeats its first pixel.
Bytes tgaPackets(const Bytes& units, unsigned unit, Noise& noise) {
    Bytes out;
    const std::size_t count = units.size() / unit;
    bool run = true;
    for (std::size_t i = 0; i < count;) {
        const std::size_t n = std::min<std::size_t>(count - i, 1 + noise.next() % 128);
        out.push_back(static_cast<unsigned char>((run ? 0x80 : 0) | (n - 1)));
        out.insert(out.end(), units.begin() + static_cast<std::ptrdiff_t>(i * unit),
                   units.begin() + static_cast<std::ptrdiff_t>((run ? i + 1 : i + n) * unit));
        i += n;
        run = !run;
    }
    return out;
}

Bytes makeTga(const TgaKind& k, Noise& noise) {
    Bytes b = {static_cast<unsigned char>(k.idLength), static_cast<unsigned char>(k.mapBits != 0),
               static_cast<unsigned char>(k.type)};
    put16(&b, 0);
    put16(&b, k.mapBits != 0 ? k.mapLength : 0);
    b.push_back(static_cast<unsigned char>(k.mapBits));
    put16(&b, 0);
    put16(&b, 0);
    put16(&b, k.width);
    put16(&b, k.height);
    b.push_back(static_cast<unsigned char>(k.bits));
    b.push_back(static_cast<unsigned char>(k.descriptor));
    b = cat(b, noise.bytes(k.idLength));
    if (k.mapBits != 0) b = cat(b, noise.bytes(k.mapLength * ((k.mapBits + 7) / 8)));
    const Bytes units = tgaUnits(k, noise);
    return cat(b, k.type >= 9 ? tgaPackets(units, (k.bits + 7) / 8, noise) : units);
}

std::vector<Sample> tgaSamples() {
    std::vector<Sample> samples;
    Noise noise{7};
    struct Size {
        unsigned width, height;
    };
    const Size sizes[] = {{1, 1}, {5, 3}, {130, 2}};
    for (unsigned type : {2u, 3u, 10u, 11u})
        for (unsigned bits : {8u, 15u, 16u, 24u, 32u})
            for (unsigned descriptor : {0x00u, 0x20u, 0x10u, 0x38u})
                for (const Size& s : sizes) {
                    const TgaKind k{type, bits, 0, 0, descriptor, s.width, s.height, s.width == 5 ? 9u : 0u};
                    samples.push_back({"tga type " + std::to_string(type) + ", " + std::to_string(bits) +
                                           " bits, descriptor " + std::to_string(descriptor) + ", " +
                                           std::to_string(s.width) + " x " + std::to_string(s.height),
                                       makeTga(k, noise)});
                }
    for (unsigned type : {1u, 9u})
        for (unsigned bits : {8u, 16u})
            for (unsigned mapBits : {8u, 15u, 16u, 24u, 32u})
                for (unsigned mapLength : {1u, 5u, 256u})
                    for (unsigned descriptor : {0x00u, 0x20u}) {
                        const TgaKind k{type, bits, mapBits, mapLength, descriptor, 7, 3, mapLength == 5 ? 3u : 0u};
                        samples.push_back({"tga type " + std::to_string(type) + ", " + std::to_string(bits) +
                                               "-bit indices into " + std::to_string(mapLength) + " entries of " +
                                               std::to_string(mapBits) + " bits, descriptor " +
                                               std::to_string(descriptor),
                                           makeTga(k, noise)});
                    }
    return samples;
}

// ---- BMP ----

struct BmpKind {
    std::uint32_t headerSize;  // 12, 40, 108, 124
    unsigned bits;
    std::uint32_t compression;
    std::int32_t width;
    std::int32_t height;  // negative: top-down
    std::uint32_t masks[4];
    bool givesColours;  // the header counts its palette's entries
    bool zeroAlpha;     // every fourth byte of 32-bit pixels 0
};

Bytes makeBmp(const BmpKind& k, Noise& noise) {
    const bool os2 = k.headerSize == 12;
    const std::uint32_t entries = k.bits <= 8 ? 1u << k.bits : 0;
    const std::uint32_t masksAfter = k.headerSize == 40 && k.compression == 3 ? 12 : 0;
    const std::uint32_t offset = 14 + k.headerSize + masksAfter + entries * (os2 ? 3 : 4);
    const std::uint32_t stride = (static_cast<std::uint32_t>(k.width) * k.bits + 31) / 32 * 4;
    const std::uint32_t rows = static_cast<std::uint32_t>(k.height < 0 ? -k.height : k.height);
    Bytes b = {'B', 'M'};
    put32(&b, offset + stride * rows);
    put32(&b, 0);
    put32(&b, offset);
    put32(&b, k.headerSize);
    if (os2) {
        put16(&b, static_cast<unsigned>(k.width));
        put16(&b, rows);
        put16(&b, 1);
        put16(&b, k.bits);
    } else {
        put32(&b, static_cast<std::uint32_t>(k.width));
        put32(&b, static_cast<std::uint32_t>(k.height));
        put16(&b, 1);
        put16(&b, k.bits);
        put32(&b, k.compression);
        put32(&b, stride * rows);
        put32(&b, 2835);
        put32(&b, 2835);
        put32(&b, k.givesColours ? entries : 0);
        put32(&b, 0);
        if (k.headerSize > 40) {
            for (std::uint32_t m : k.masks) put32(&b, m);
            b.resize(14 + k.headerSize, 0);
        }
        if (masksAfter != 0)
            for (int i = 0; i < 3; ++i) put32(&b, k.masks[i]);
    }
    for (std::uint32_t i = 0; i < entries; ++i) {
        const Bytes entry = noise.bytes(os2 ? 3 : 4);
        b.insert(b.end(), entry.begin(), entry.end());
    }
    Bytes pixels = noise.bytes(std::size_t{stride} * rows);
    if (k.zeroAlpha)
        for (std::size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 0;
    return cat(b, pixels);
}

std::vector<Sample> bmpSamples() {
    std::vector<Sample> samples;
    Noise noise{11};
    auto add = [&](const BmpKind& k, const std::string& what) {
        samples.push_back({"bmp " + std::to_string(k.headerSize) + "-byte header, " + std::to_string(k.bits) + " bits, " +
                               what + ", " + std::to_string(k.width) + " x " + std::to_string(k.height),
                           makeBmp(k, noise)});
    };
    const std::int32_t widths[] = {1, 2, 3, 5, 9, 33};
    for (std::uint32_t size : {12u, 40u, 108u, 124u})
        for (unsigned bits : {1u, 4u, 8u, 16u, 24u, 32u})
            for (std::int32_t width : widths)
                for (std::int32_t height : {3, -3}) {
                    // OS/2 headers have neither negative heights nor bit fields; and stb
                    // sizes their palettes 4 entries short, so they are held to it elsewhere.
                    if (size == 12 && (height < 0 || bits != 24)) continue;
                    BmpKind k{size, bits, 0, width, height, {0x1234, 0, 0, bits == 16 ? 0x8000u : 0u},
                              width % 2 == 1, false};
                    add(k, "BI_RGB");
                    if (bits == 32) {
                        k.zeroAlpha = true;
                        add(k, "BI_RGB, alpha all 0");
                    }
                }
    struct Fields {
        unsigned bits;
        std::uint32_t masks[4];
        bool zeroAlpha;
    };
    const Fields fields[] = {
        {16, {0xf800, 0x07e0, 0x001f, 0}, false},
        {16, {0x7c00, 0x03e0, 0x001f, 0x8000}, false},
        {16, {0x0f00, 0x00f0, 0x000f, 0xf000}, false},
        {16, {0x00f0, 0x0f00, 0xf000, 0x000f}, false},
        {16, {0x8100, 0x0011, 0x4000, 0}, false},  // bits apart
        {32, {0xff0000, 0xff00, 0xff, 0xff000000}, false},
        {32, {0xff0000, 0xff00, 0xff, 0xff000000}, true},
        {32, {0xff000000, 0xff0000, 0xff00, 0xff}, false},
        {32, {0xff, 0xff00, 0xff0000, 0}, false},
        {32, {0x3f000000, 0x0fc000, 0x3f, 0x80000000}, false},
    };
    for (std::uint32_t size : {40u, 108u, 124u})
        for (const Fields& f : fields)
            for (std::int32_t width : {1, 3, 6})
                for (std::int32_t height : {2, -2}) {
                    BmpKind k{size, f.bits, 3, width, height, {f.masks[0], f.masks[1], f.masks[2], f.masks[3]}, false,
                              f.zeroAlpha};
                    add(k, "bit fields");
                }
    return samples;
}

// ---- what may differ ----

unsigned le16(const Bytes& b, std::size_t at) { return at + 2 <= b.size() ? unsigned{b[at]} | unsigned{b[at + 1]} << 8 : 0; }
std::uint32_t le32(const Bytes& b, std::size_t at) { return std::uint32_t{le16(b, at)} | std::uint32_t{le16(b, at + 2)} << 16; }

bool isBmp(const Bytes& f) { return f.size() >= 2 && f[0] == 'B' && f[1] == 'M'; }

// The TGA's rows are stored right to left, which stb does not undo.
bool mirrored(const Bytes& f) { return !isBmp(f) && f.size() >= 18 && (f[17] & 0x10) != 0; }

std::uint32_t topBits(std::uint32_t mask) {
    int high = 31;
    while (high >= 0 && (mask >> high & 1) == 0) --high;
    return high < 8 ? mask : mask & (0xffu << (high - 7));
}

// Whether the reader means to read the file otherwise than stb does.
bool readsOtherwise(const Bytes& f) {
    if (f.size() < 18) return false;
    if (!isBmp(f)) {
        // Interleaving bits (not a TGA to the reader), a colour map from past index 0.
        return (f[17] & 0xc0) != 0 || (f[1] == 1 && le16(f, 3) != 0);
    }
    const std::uint32_t size = le32(f, 14);
    if (size == 56) return true;
    // stb sizes an OS/2 palette 4 entries short, and takes a gap before its
    // pixels for palette entries or, in a 24-bit file, refuses one.
    if (size == 12) return le16(f, 24) <= 8 || le32(f, 10) != 26;
    if (size != 40 && size != 108 && size != 124) return false;
    if (f.size() < 14 + size) return false;
    const unsigned bits = le16(f, 28);
    const std::uint32_t compression = le32(f, 30);
    if (compression > 0x7fffffff) return true;
    const std::uint32_t headersEnd = 14 + size + (size == 40 && compression == 3 ? 12 : 0);
    const std::uint32_t offset = le32(f, 10);
    if (offset < headersEnd || (bits > 8 && offset != headersEnd)) return true;
    if (compression == 3)
        for (int i = 0; i < (size == 40 ? 3 : 4); ++i)
            if (f.size() >= 58 + 4 * std::size_t(i) && topBits(le32(f, 54 + 4 * i)) != le32(f, 54 + 4 * i)) return true;
    if (bits <= 8 && bits != 0) {
        // stb sizes the palette from the pixels' offset; the reader from the header too.
        const std::uint32_t all = bits < 32 ? 1u << bits : 0;
        const std::uint32_t stbEntries = (offset - headersEnd) / 4;
        const std::uint32_t colours = le32(f, 46);
        // Past a palette shorter than the depth allows stb reads its own stack.
        const std::uint32_t ours = std::min({colours != 0 ? colours : all, all, stbEntries});
        return stbEntries > 256 || ours != all;
    }
    return false;
}

Bytes mirrorRows(Bytes pixels, std::uint32_t width) {
    const std::size_t stride = std::size_t{width} * 4;
    for (std::size_t row = 0; row + stride <= pixels.size(); row += stride)
        for (std::size_t l = 0, r = stride - 4; l < r; l += 4, r -= 4)
            std::swap_ranges(pixels.begin() + static_cast<std::ptrdiff_t>(row + l),
                             pixels.begin() + static_cast<std::ptrdiff_t>(row + l + 4),
                             pixels.begin() + static_cast<std::ptrdiff_t>(row + r));
    return pixels;
}

std::vector<Sample> allSamples() {
    std::vector<Sample> samples = tgaSamples();
    const std::vector<Sample> bmp = bmpSamples();
    samples.insert(samples.end(), bmp.begin(), bmp.end());
    return samples;
}

// Every kind both read gives the same bytes.
TEST(TgaBmpReference, EveryKindReadsAsStbReadsIt) {
    TempDir dir;
    int compared = 0;
    for (const Sample& s : allSamples()) {
        SCOPED_TRACE(s.name);
        ASSERT_FALSE(readsOtherwise(s.file));
        const Read ours = readBoth(dir, "same", s.file);
        const StbDecoded stb = stbDecode(s.file);
        ASSERT_TRUE(stb.read) << stb.reason;
        ASSERT_TRUE(ours.result) << ours.result.reason << " / " << ours.result.detail;
        EXPECT_EQ(ours.width, stb.width);
        EXPECT_EQ(ours.height, stb.height);
        EXPECT_EQ(ours.pixels, mirrored(s.file) ? mirrorRows(stb.pixels, stb.width) : stb.pixels);
        ++compared;
    }
    EXPECT_GT(compared, 700);
}

// The pixels the header claims, as stb reads it.
std::uint64_t claimedPixels(const Bytes& f) {
    if (f.size() < 18) return 0;
    if (!isBmp(f)) return std::uint64_t{le16(f, 12)} * le16(f, 14);
    if (le32(f, 14) == 12) return std::uint64_t{le16(f, 18)} * le16(f, 20);
    const std::uint32_t height = le32(f, 22);
    return std::uint64_t{le32(f, 18)} * (height > 0x7fffffff ? 0u - height : height);
}

// What the reader said of a damaged file, beside stb's decode of it.
void judgeDamaged(const Bytes& damaged, const Read& whole, const std::string& what) {
    SCOPED_TRACE(what);
    const Read ours = readMemory(damaged, "damaged");
    if (!ours.result) {
        EXPECT_TRUE(ours.pixels.empty());
        EXPECT_NE(ours.result.reason.find("'damaged'"), std::string::npos) << ours.result.reason;
    }
    // A header made to claim a big picture: stb would fill it with zeros,
    // the reader is to refuse it from its size or the file's.
    if (claimedPixels(damaged) > (1u << 20)) {
        EXPECT_TRUE(ours.result.error == ReadError::truncated || ours.result.error == ReadError::tooLarge ||
                    ours.result.error == ReadError::corrupt)
            << ours.result.reason;
        return;
    }
    if (readsOtherwise(damaged)) return;
    const StbDecoded stb = stbDecode(damaged);
    // Never a picture that stb refuses.
    if (!stb.read) {
        EXPECT_FALSE(ours.result) << "stb: " << stb.reason;
    }
    if (ours.result && stb.read) {
        EXPECT_EQ(ours.width, stb.width);
        EXPECT_EQ(ours.pixels, mirrored(damaged) ? mirrorRows(stb.pixels, stb.width) : stb.pixels);
    }
    // stb reads a file cut short as zeros, TGA headers cut short, pictures
    // of no pixels and sides over the host's limit: that, and only that, the
    // reader may refuse where stb reads.
    if (!ours.result && stb.read) {
        const bool empty = stb.width == 0 || stb.height == 0;
        EXPECT_TRUE(ours.result.error == ReadError::truncated ||
                    (ours.result.error == ReadError::notAnImage && damaged.size() < 18) ||
                    (ours.result.error == ReadError::corrupt && empty) ||
                    (ours.result.error == ReadError::tooLarge && std::max(stb.width, stb.height) > kLimits.maxSide))
            << ours.result.reason << " / " << ours.result.detail;
    }
    (void)whole;
}

// Cut anywhere: truncated (or, where the cut leaves no header to know the
// format by, no image at all), never a picture unless the cut took only
// what the picture does not need.
TEST(TgaBmpReference, CutFilesAreTruncatedWhereverTheyAreCut) {
    int cuts = 0;
    for (const Sample& s : allSamples()) {
        SCOPED_TRACE(s.name);
        const Read whole = readMemory(s.file, "whole");
        ASSERT_TRUE(whole.result) << whole.result.reason;
        const std::size_t header = isBmp(s.file) ? 14 + le32(s.file, 14) : 18;
        for (std::size_t length = 0; length < s.file.size(); ++length) {
            // Every byte of the headers and the rows' first bytes; elsewhere a sample.
            if (length > header + 64 && length % 7 != 0 && length + 2 < s.file.size()) continue;
            const Bytes damaged(s.file.begin(), s.file.begin() + static_cast<std::ptrdiff_t>(length));
            const Read ours = readMemory(damaged, "damaged");
            SCOPED_TRACE(std::to_string(length) + " bytes");
            if (ours.result) {
                EXPECT_EQ(ours.pixels, whole.pixels) << "a picture from a cut file";
            } else if (length < (isBmp(s.file) ? 2u : 18u)) {
                EXPECT_EQ(ours.result.error, ReadError::notAnImage) << ours.result.reason;
            } else {
                EXPECT_EQ(ours.result.error, ReadError::truncated) << ours.result.reason;
            }
            judgeDamaged(damaged, whole, "cut");
            ++cuts;
        }
    }
    EXPECT_GT(cuts, 40000);
}

// A bit flipped in any byte of the headers, at the ends of a colour map or
// palette, and in a few of the pixels.
TEST(TgaBmpReference, FlippedBitsGiveSaneVerdicts) {
    int flips = 0;
    for (const Sample& s : allSamples()) {
        SCOPED_TRACE(s.name);
        const Read whole = readMemory(s.file, "whole");
        // The headers and bit-field masks whole, the first and last bytes of
        // an image ID, colour map or palette.
        const bool bmp = isBmp(s.file);
        const std::size_t headers = bmp ? 14 + le32(s.file, 14) + 12 : 18;
        const std::size_t pixels = std::min<std::size_t>(s.file.size(), bmp ? le32(s.file, 10) : 18 + 48);
        std::vector<std::size_t> at;
        for (std::size_t i = 0; i < pixels; ++i)
            if (i < headers + 16 || i + 8 >= pixels) at.push_back(i);
        for (std::size_t i = pixels; i < s.file.size(); i += std::max<std::size_t>(1, (s.file.size() - pixels) / 5)) at.push_back(i);
        for (std::size_t i : at)
            for (unsigned char bit : {0x01, 0x10, 0x80}) {
                Bytes damaged = s.file;
                damaged[i] ^= bit;
                judgeDamaged(damaged, whole, "byte " + std::to_string(i) + " ^ " + std::to_string(bit));
                ++flips;
            }
    }
    EXPECT_GT(flips, 30000);
}

}  // namespace
}  // namespace imagetest
