// Rows to pixels: a PNG row expanded into 8-bit RGBA, and Adam7's geometry.
//
// One unfiltered row of any colour type and bit depth in scalar code, and
// beside it vector code for the kinds where it gains, chosen once for the
// CPU: SSE2 for 8-bit grey and grey with alpha and 16-bit RGBA, SSSE3 (its
// byte shuffle; x86-64 only) for RGB of 8 and 16 bits. Palette rows stay
// scalar: without a gather a table lookup gains nothing from vectors. Then
// where each of Adam7's passes puts its rows and pixels.
#include "PngPrivate.h"

#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#define PIXELTAP_PNG_SSSE3 1
#include <tmmintrin.h>
#endif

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

#if defined(__SSE2__)

// scale16 on 16-bit lanes: (v + 128 - ((v + 128) >> 8)) >> 8, the same
// rounding with no lane past 16 bits.
inline __m128i scale16Sse2(__m128i v) {
    const __m128i q = _mm_srli_epi16(_mm_avg_epu16(v, _mm_set1_epi16(127)), 7);
    return _mm_srli_epi16(_mm_add_epi16(_mm_sub_epi16(v, q), _mm_set1_epi16(128)), 8);
}

// The pixels of a row without interlacing this code expands, from the
// first; the scalar code takes the rest.
std::uint32_t expandSse2(const Layout& L, const Transparency& t, const unsigned char* s, std::uint32_t count,
                         unsigned char* d) {
    std::uint32_t i = 0;
    if (L.colour == 0 && L.depth == 8) {
        // A key past 8 bits matches no sample.
        const bool keyed = t.colourKey && t.key[0] <= 255;
        const __m128i key = _mm_set1_epi8(static_cast<char>(t.key[0]));
        const __m128i opaque = _mm_set1_epi8(-1);
        for (; i + 16 <= count; i += 16) {
            const __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
            const __m128i alpha = keyed ? _mm_andnot_si128(_mm_cmpeq_epi8(g, key), opaque) : opaque;
            const __m128i gg = _mm_unpacklo_epi8(g, g), ga = _mm_unpacklo_epi8(g, alpha);
            const __m128i gg2 = _mm_unpackhi_epi8(g, g), ga2 = _mm_unpackhi_epi8(g, alpha);
            __m128i* out = reinterpret_cast<__m128i*>(d + std::size_t{i} * 4);
            _mm_storeu_si128(out, _mm_unpacklo_epi16(gg, ga));
            _mm_storeu_si128(out + 1, _mm_unpackhi_epi16(gg, ga));
            _mm_storeu_si128(out + 2, _mm_unpacklo_epi16(gg2, ga2));
            _mm_storeu_si128(out + 3, _mm_unpackhi_epi16(gg2, ga2));
        }
    } else if (L.colour == 4 && L.depth == 8) {
        // Each grey and alpha pair doubled to g a g a, then its second byte
        // made grey too.
        const __m128i keep = _mm_set1_epi32(static_cast<int>(0xffff00ffu));
        const __m128i second = _mm_set1_epi32(0x0000ff00);
        for (; i + 8 <= count; i += 8) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + std::size_t{i} * 2));
            const __m128i lo = _mm_unpacklo_epi16(v, v), hi = _mm_unpackhi_epi16(v, v);
            __m128i* out = reinterpret_cast<__m128i*>(d + std::size_t{i} * 4);
            _mm_storeu_si128(out, _mm_or_si128(_mm_and_si128(lo, keep), _mm_and_si128(_mm_slli_epi32(lo, 8), second)));
            _mm_storeu_si128(out + 1,
                             _mm_or_si128(_mm_and_si128(hi, keep), _mm_and_si128(_mm_slli_epi32(hi, 8), second)));
        }
    } else if (L.colour == 6 && L.depth == 16) {
        for (; i + 4 <= count; i += 4) {
            const unsigned char* p = s + std::size_t{i} * 8;
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
            // Big-endian samples: each lane's two bytes swapped.
            const __m128i u = _mm_or_si128(_mm_slli_epi16(x, 8), _mm_srli_epi16(x, 8));
            const __m128i v = _mm_or_si128(_mm_slli_epi16(y, 8), _mm_srli_epi16(y, 8));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + std::size_t{i} * 4),
                             _mm_packus_epi16(scale16Sse2(u), scale16Sse2(v)));
        }
    }
    return i;
}

#endif

#if defined(PIXELTAP_PNG_SSSE3)

// RGB rows, whose 3-byte pixels only a byte shuffle spreads well; 16 bytes
// are read for 12 (the row's slack covers the rest).
__attribute__((target("ssse3"))) std::uint32_t expandSsse3(const Layout& L, const Transparency& t,
                                                           const unsigned char* s, std::uint32_t count,
                                                           unsigned char* d) {
    std::uint32_t i = 0;
    const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xff000000u));
    if (L.colour == 2 && L.depth == 8) {
        const bool keyed = t.colourKey && t.key[0] <= 255 && t.key[1] <= 255 && t.key[2] <= 255;
        if (t.colourKey && !keyed) return 0;  // a key no 8-bit pixel matches: scalar
        const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
        const __m128i key = _mm_set1_epi32(static_cast<int>(t.key[0] | t.key[1] << 8 | t.key[2] << 16));
        for (; i + 4 <= count; i += 4) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + std::size_t{i} * 3));
            const __m128i rgb = _mm_shuffle_epi8(v, spread);
            const __m128i alpha = keyed ? _mm_andnot_si128(_mm_cmpeq_epi32(rgb, key), opaque) : opaque;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + std::size_t{i} * 4), _mm_or_si128(rgb, alpha));
        }
    } else if (L.colour == 2 && L.depth == 16 && !t.colourKey) {
        // Two pixels' samples into 16-bit lanes, each byte-swapped, alpha's lane zero.
        const __m128i spread = _mm_setr_epi8(1, 0, 3, 2, 5, 4, -1, -1, 7, 6, 9, 8, 11, 10, -1, -1);
        for (; i + 4 <= count; i += 4) {
            const unsigned char* p = s + std::size_t{i} * 6;
            const __m128i u = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), spread);
            const __m128i v = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 12)), spread);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + std::size_t{i} * 4),
                             _mm_or_si128(_mm_packus_epi16(scale16Sse2(u), scale16Sse2(v)), opaque));
        }
    }
    return i;
}

#endif

RowCode bestRowCode() {
#if defined(PIXELTAP_PNG_SSSE3)
    if (__builtin_cpu_supports("ssse3")) return RowCode::ssse3;
#endif
#if defined(__SSE2__)
    return RowCode::sse2;
#else
    return RowCode::scalar;
#endif
}

}  // namespace

bool rowCodeRuns(RowCode code) { return code <= bestRowCode(); }

void expandRowBy(RowCode code, const Layout& L, const Transparency& t, const unsigned char* s, std::uint32_t count,
                 unsigned char* d, std::size_t step) {
    // A row without interlacing fills the picture's row pixel by pixel: with
    // the step a constant, its loops are the compiler's to unroll.
    if (step != 4) {
        expandPixels(L, t, s, count, d, step);
        return;
    }
    std::uint32_t done = 0;
#if defined(PIXELTAP_PNG_SSSE3)
    if (code == RowCode::ssse3) done = expandSsse3(L, t, s, count, d);
#endif
#if defined(__SSE2__)
    if (done == 0 && code != RowCode::scalar) done = expandSse2(L, t, s, count, d);
#endif
    // The vector code takes whole bytes of 8 and 16-bit samples only.
    const std::size_t taken = std::size_t{done} * L.bitsPerPixel / 8;
    expandPixels(L, t, s + taken, count - done, d + std::size_t{done} * 4, std::integral_constant<std::size_t, 4>());
}

void expandRow(const Layout& L, const Transparency& t, const unsigned char* s, std::uint32_t count, unsigned char* d,
               std::size_t step) {
    static const RowCode best = bestRowCode();
    expandRowBy(best, L, t, s, count, d, step);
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
