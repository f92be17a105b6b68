// Rows to pixels: a PNG row expanded into 8-bit RGBA, and Adam7's geometry.
//
// One unfiltered row of any colour type and bit depth, and where each of
// Adam7's passes puts its rows and pixels.
#include "PngPrivate.h"

#include <cstring>
#include <type_traits>

namespace host::image {

namespace {

// 16 to 8 bits, rounded to the nearest: v * 255 / 65535.
inline unsigned char scale16(unsigned v) { return static_cast<unsigned char>((v * 255u + 32895u) >> 16); }

inline unsigned sample16(const unsigned char* p) { return unsigned{p[0]} << 8 | p[1]; }

inline void put(unsigned char* d, unsigned char r, unsigned char g, unsigned char b, unsigned char a) {
    d[0] = r;
    d[1] = g;
    d[2] = b;
    d[3] = a;
}

std::uint32_t passCount(std::uint32_t size, std::uint32_t start, std::uint32_t step) {
    return size > start ? (size - start + step - 1) / step : 0;
}

// `step` is a std::size_t, or a constant of one.
template <typename Step>
inline void expandPixels(const Layout& L, const Transparency& t, const unsigned char* s, std::uint32_t count,
                         unsigned char* d, Step step) {
    switch (L.colour) {
    case 0:
        if (L.depth < 8) {
            const unsigned mask = (1u << L.depth) - 1;
            const unsigned scale = 255 / mask;
            const unsigned key = t.key[0];
            for (std::uint32_t i = 0; i < count; ++i, d += step) {
                const std::size_t bit = std::size_t{i} * L.depth;
                const unsigned v = (s[bit >> 3] >> (8 - L.depth - (bit & 7))) & mask;
                const auto g = static_cast<unsigned char>(v * scale);
                put(d, g, g, g, t.colourKey && v == key ? 0 : 255);
            }
        } else if (L.depth == 8) {
            for (std::uint32_t i = 0; i < count; ++i, d += step)
                put(d, s[i], s[i], s[i], t.colourKey && s[i] == t.key[0] ? 0 : 255);
        } else {
            for (std::uint32_t i = 0; i < count; ++i, d += step) {
                const unsigned v = sample16(s + 2 * i);
                const unsigned char g = scale16(v);
                put(d, g, g, g, t.colourKey && v == t.key[0] ? 0 : 255);
            }
        }
        break;
    case 2:
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ || defined(_WIN32)
        if (L.depth == 8 && !t.colourKey) {
            // Four bytes at a time, the fourth (the next pixel's red, or the
            // row's slack) replaced by an opaque alpha.
            for (std::uint32_t i = 0; i < count; ++i, d += step, s += 3) {
                std::uint32_t v;
                std::memcpy(&v, s, 4);
                v |= 0xff000000u;
                std::memcpy(d, &v, 4);
            }
            break;
        }
#endif
        if (L.depth == 8) {
            for (std::uint32_t i = 0; i < count; ++i, d += step, s += 3) {
                const bool clear = t.colourKey && s[0] == t.key[0] && s[1] == t.key[1] && s[2] == t.key[2];
                put(d, s[0], s[1], s[2], clear ? 0 : 255);
            }
        } else {
            for (std::uint32_t i = 0; i < count; ++i, d += step, s += 6) {
                const unsigned r = sample16(s), g = sample16(s + 2), b = sample16(s + 4);
                const bool clear = t.colourKey && r == t.key[0] && g == t.key[1] && b == t.key[2];
                put(d, scale16(r), scale16(g), scale16(b), clear ? 0 : 255);
            }
        }
        break;
    case 3: {
        const unsigned mask = (1u << L.depth) - 1;
        if (L.depth == 8) {
            for (std::uint32_t i = 0; i < count; ++i, d += step) std::memcpy(d, t.palette[s[i]], 4);
            break;
        }
        for (std::uint32_t i = 0; i < count; ++i, d += step) {
            const std::size_t bit = std::size_t{i} * L.depth;
            std::memcpy(d, t.palette[(s[bit >> 3] >> (8 - L.depth - (bit & 7))) & mask], 4);
        }
        break;
    }
    case 4:
        if (L.depth == 8) {
            for (std::uint32_t i = 0; i < count; ++i, d += step, s += 2) put(d, s[0], s[0], s[0], s[1]);
        } else {
            for (std::uint32_t i = 0; i < count; ++i, d += step, s += 4) {
                const unsigned char g = scale16(sample16(s));
                put(d, g, g, g, scale16(sample16(s + 2)));
            }
        }
        break;
    case 6:
        if (L.depth == 8) {
            for (std::uint32_t i = 0; i < count; ++i, d += step, s += 4) std::memcpy(d, s, 4);
        } else {
            for (std::uint32_t i = 0; i < count; ++i, d += step, s += 8)
                put(d, scale16(sample16(s)), scale16(sample16(s + 2)), scale16(sample16(s + 4)),
                    scale16(sample16(s + 6)));
        }
        break;
    }
}

}  // namespace

void expandRow(const Layout& L, const Transparency& t, const unsigned char* s, std::uint32_t count, unsigned char* d,
               std::size_t step) {
    // A row without interlacing fills the picture's row pixel by pixel: with
    // the step a constant, its loops are the compiler's to unroll.
    if (step == 4)
        expandPixels(L, t, s, count, d, std::integral_constant<std::size_t, 4>());
    else
        expandPixels(L, t, s, count, d, step);
}

PassSize passSize(const Layout& L, int pass) {
    if (!L.interlaced) return {L.width, L.height};
    return {passCount(L.width, kPassStartColumn[pass], kPassColumnStep[pass]),
            passCount(L.height, kPassStartRow[pass], kPassRowStep[pass])};
}

std::uint64_t filteredBytes(const Layout& L) {
    std::uint64_t filtered = 0;
    for (int pass = 0; pass < (L.interlaced ? 7 : 1); ++pass) {
        const PassSize size = passSize(L, pass);
        if (size.width != 0)
            filtered += std::uint64_t{size.height} * ((std::uint64_t{size.width} * L.bitsPerPixel + 7) / 8 + 1);
    }
    return filtered;
}

}  // namespace host::image
