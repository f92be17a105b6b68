// Unfiltering a PNG row, in scalar code and in SSE2 code side by side.
//
// The five filters in scalar code, a loop for each pixel size, and beside it
// the SSE2 code for the filters and pixel sizes where it gains (Up at any
// size; Sub, Average and Paeth at 3, 4, 6 and 8 bytes a pixel). Then Average
// and Paeth two rows at a time, in SSE2 or scalar code by pixel size. Both
// builds have SSE2 (x86-64, and the 32-bit Windows build with -msse2); the
// code is held to the scalar code a row at a time on the same rows by
// tests/image/PngUnfilterTest.cpp.
#include "PngPrivate.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstdlib>
#include <cstring>

namespace host::image {

namespace {

// Branch-free: on photographs the choice is a coin toss, which a branch
// would mispredict on every other byte.
inline unsigned paeth(unsigned a, unsigned b, unsigned c) {
    const int bc = static_cast<int>(b) - static_cast<int>(c);
    const int ac = static_cast<int>(a) - static_cast<int>(c);
    const int pa = std::abs(bc);
    const int pb = std::abs(ac);
    const int pc = std::abs(bc + ac);
    const unsigned bOrC = pb <= pc ? b : c;
    return pa <= pb && pa <= pc ? a : bOrC;
}

// The scalar filters with the pixel size fixed, so that the pixel to the
// left (`a`) and the one above it (`c`) stay in registers: taking the size at
// run time made each byte wait for the store before it.
template <std::size_t BPP>
void unfilterFixed(int type, unsigned char* dst, const unsigned char* src, const unsigned char* prev,
                   std::size_t n) {
    unsigned a[BPP] = {};
    unsigned c[BPP] = {};
    switch (type) {
    case 0: std::memcpy(dst, src, n); break;
    case 1:
        for (std::size_t i = 0; i < n; i += BPP)
            for (std::size_t k = 0; k < BPP; ++k)
                dst[i + k] = static_cast<unsigned char>(a[k] = (src[i + k] + a[k]) & 0xff);
        break;
    case 2:
        for (std::size_t i = 0; i < n; ++i) dst[i] = static_cast<unsigned char>(src[i] + prev[i]);
        break;
    case 3:
        for (std::size_t i = 0; i < n; i += BPP)
            for (std::size_t k = 0; k < BPP; ++k)
                dst[i + k] = static_cast<unsigned char>(a[k] = (src[i + k] + ((a[k] + prev[i + k]) >> 1)) & 0xff);
        break;
    case 4:
        for (std::size_t i = 0; i < n; i += BPP)
            for (std::size_t k = 0; k < BPP; ++k) {
                const unsigned b = prev[i + k];
                dst[i + k] = static_cast<unsigned char>(a[k] = (src[i + k] + paeth(a[k], b, c[k])) & 0xff);
                c[k] = b;
            }
        break;
    }
}

// One Average or Paeth byte of a row whose byte to the left is `a`, above
// `b` and above-left `c`.
template <bool PAETH>
inline unsigned averageOrPaeth(unsigned x, unsigned a, unsigned b, unsigned c) {
    return (x + (PAETH ? paeth(a, b, c) : (a + b) >> 1)) & 0xff;
}

// Two rows of Average or Paeth at once, the second over the first: each row
// is a chain from pixel to pixel, so one row alone waits on its own latency;
// two chains side by side share it. The second row's byte above is the
// first's, just computed, so it runs a pixel behind.
template <std::size_t BPP, bool PAETH_A, bool PAETH_B>
void unfilterTwoFixed(unsigned char* dstA, unsigned char* dstB, const unsigned char* srcA, const unsigned char* srcB,
                      const unsigned char* prev, std::size_t n) {
    unsigned aA[BPP] = {}, cA[BPP] = {}, aB[BPP] = {}, cB[BPP] = {};
    for (std::size_t i = 0; i < n; i += BPP)
        for (std::size_t k = 0; k < BPP; ++k) {
            const unsigned b = prev[i + k];
            const unsigned x = averageOrPaeth<PAETH_A>(srcA[i + k], aA[k], b, cA[k]);
            cA[k] = b;
            aA[k] = x;
            dstA[i + k] = static_cast<unsigned char>(x);
            aB[k] = averageOrPaeth<PAETH_B>(srcB[i + k], aB[k], x, cB[k]);
            cB[k] = x;
            dstB[i + k] = static_cast<unsigned char>(aB[k]);
        }
}

#if defined(__SSE2__)

// One pixel of BPP bytes in the low bytes of a register. 3 and 6-byte pixels
// are moved as 4 and 8: the extra bytes are read from the next pixel or the
// slack, and written where the next pixel (or the slack) is written after.
template <int BPP>
inline __m128i loadPixel(const unsigned char* p) {
    if (BPP <= 4) {
        std::int32_t v;
        std::memcpy(&v, p, 4);
        return _mm_cvtsi32_si128(v);
    }
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}

template <int BPP>
inline void storePixel(unsigned char* p, __m128i v) {
    if (BPP <= 4) {
        const std::int32_t x = _mm_cvtsi128_si32(v);
        std::memcpy(p, &x, 4);
    } else {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
    }
}

void unfilterUpSse2(unsigned char* dst, const unsigned char* src, const unsigned char* prev, std::size_t n) {
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prev + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_add_epi8(s, b));
    }
    for (; i < n; ++i) dst[i] = static_cast<unsigned char>(src[i] + prev[i]);
}

template <int BPP>
void unfilterSubSse2(unsigned char* dst, const unsigned char* src, std::size_t n) {
    __m128i a = _mm_setzero_si128();
    for (std::size_t i = 0; i < n; i += BPP) {
        a = _mm_add_epi8(loadPixel<BPP>(src + i), a);
        storePixel<BPP>(dst + i, a);
    }
}

template <int BPP>
void unfilterAverageSse2(unsigned char* dst, const unsigned char* src, const unsigned char* prev, std::size_t n) {
    const __m128i one = _mm_set1_epi8(1);
    __m128i a = _mm_setzero_si128();
    for (std::size_t i = 0; i < n; i += BPP) {
        const __m128i b = loadPixel<BPP>(prev + i);
        // (a + b) >> 1 without a ninth bit: avg rounds up, so take back the
        // half where a + b is odd.
        const __m128i mean = _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), one));
        a = _mm_add_epi8(loadPixel<BPP>(src + i), mean);
        storePixel<BPP>(dst + i, a);
    }
}

inline __m128i abs16(__m128i x) { return _mm_max_epi16(x, _mm_sub_epi16(_mm_setzero_si128(), x)); }

// Paeth's predictor on 16-bit lanes.
inline __m128i paethSse2(__m128i a, __m128i b, __m128i c) {
    // With p = a + b - c: |p - a| = |b - c|, |p - b| = |a - c|, |p - c| = |both summed|.
    const __m128i bc = _mm_sub_epi16(b, c);
    const __m128i ac = _mm_sub_epi16(a, c);
    const __m128i pa = abs16(bc);
    const __m128i pb = abs16(ac);
    const __m128i pc = abs16(_mm_add_epi16(bc, ac));
    const __m128i smallest = _mm_min_epi16(_mm_min_epi16(pa, pb), pc);
    // a on a tie with either, then b on a tie with c.
    const __m128i takeB = _mm_cmpeq_epi16(smallest, pb);
    const __m128i bOrC = _mm_or_si128(_mm_and_si128(takeB, b), _mm_andnot_si128(takeB, c));
    const __m128i takeA = _mm_cmpeq_epi16(smallest, pa);
    return _mm_or_si128(_mm_and_si128(takeA, a), _mm_andnot_si128(takeA, bOrC));
}

template <int BPP>
void unfilterPaethSse2(unsigned char* dst, const unsigned char* src, const unsigned char* prev, std::size_t n) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i low = _mm_set1_epi16(0xff);
    __m128i a = zero;  // 16-bit lanes
    __m128i c = zero;
    for (std::size_t i = 0; i < n; i += BPP) {
        const __m128i b = _mm_unpacklo_epi8(loadPixel<BPP>(prev + i), zero);
        const __m128i x = _mm_unpacklo_epi8(loadPixel<BPP>(src + i), zero);
        a = _mm_and_si128(_mm_add_epi16(x, paethSse2(a, b, c)), low);
        storePixel<BPP>(dst + i, _mm_packus_epi16(a, a));
        c = b;
    }
}

template <bool PAETH>
inline __m128i predictSse2(__m128i a, __m128i b, __m128i c) {
    return PAETH ? paethSse2(a, b, c) : _mm_srli_epi16(_mm_add_epi16(a, b), 1);
}

// unfilterTwoFixed's two chains in SSE2, a pixel a step, on 16-bit lanes.
template <int BPP, bool PAETH_A, bool PAETH_B>
void unfilterTwoSse2(unsigned char* dstA, unsigned char* dstB, const unsigned char* srcA, const unsigned char* srcB,
                     const unsigned char* prev, std::size_t n) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i low = _mm_set1_epi16(0xff);
    __m128i aA = zero, cA = zero, aB = zero, cB = zero;
    for (std::size_t i = 0; i < n; i += BPP) {
        const __m128i b = _mm_unpacklo_epi8(loadPixel<BPP>(prev + i), zero);
        const __m128i x = _mm_unpacklo_epi8(loadPixel<BPP>(srcA + i), zero);
        const __m128i y = _mm_unpacklo_epi8(loadPixel<BPP>(srcB + i), zero);
        aA = _mm_and_si128(_mm_add_epi16(x, predictSse2<PAETH_A>(aA, b, cA)), low);
        cA = b;
        storePixel<BPP>(dstA + i, _mm_packus_epi16(aA, aA));
        aB = _mm_and_si128(_mm_add_epi16(y, predictSse2<PAETH_B>(aB, aA, cB)), low);
        cB = aA;
        storePixel<BPP>(dstB + i, _mm_packus_epi16(aB, aB));
    }
}

// Two Paeth rows of pixels of up to 4 bytes in one register: the low half
// the first row's pixel i, the high half the second row's pixel i - 1,
// whose pixel above (the first row's pixel i - 1) the step before gave. One
// chain then carries both rows, at the cost of one.
template <int BPP>
void unfilterTwoPaethSse2(unsigned char* dstA, unsigned char* dstB, const unsigned char* srcA,
                          const unsigned char* srcB, const unsigned char* prev, std::size_t n) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i low = _mm_set1_epi16(0xff);
    __m128i a = zero;  // 16-bit lanes: the first row's pixel to the left, then the second's
    __m128i c = zero;
    __m128i b = _mm_unpacklo_epi8(loadPixel<BPP>(prev), zero);
    __m128i x = _mm_unpacklo_epi8(loadPixel<BPP>(srcA), zero);
    for (std::size_t i = 0;; i += BPP) {
        a = _mm_and_si128(_mm_add_epi16(x, paethSse2(a, b, c)), low);
        const __m128i pixels = _mm_packus_epi16(a, a);
        if (i != 0) storePixel<BPP>(dstB + i - BPP, _mm_srli_epi64(pixels, 32));
        if (i + BPP == n) break;
        storePixel<BPP>(dstA + i, pixels);
        c = b;
        // Above the second row's pixel i is the first row's, just made.
        b = _mm_unpacklo_epi64(_mm_unpacklo_epi8(loadPixel<BPP>(prev + i + BPP), zero), a);
        x = _mm_unpacklo_epi8(_mm_unpacklo_epi32(loadPixel<BPP>(srcA + i + BPP), loadPixel<BPP>(srcB + i)), zero);
    }
    // The second row's last pixel, over the first's.
    const __m128i lastA = _mm_packus_epi16(a, a);
    storePixel<BPP>(dstA + n - BPP, lastA);
    const __m128i aB = _mm_srli_si128(a, 8);
    const __m128i bB = a;
    const __m128i cB = _mm_srli_si128(b, 8);
    const __m128i xB = _mm_unpacklo_epi8(loadPixel<BPP>(srcB + n - BPP), zero);
    const __m128i last = _mm_and_si128(_mm_add_epi16(xB, paethSse2(aB, bB, cB)), low);
    storePixel<BPP>(dstB + n - BPP, _mm_packus_epi16(last, last));
}

template <int BPP>
bool unfilterPixelsSse2(int type, unsigned char* dst, const unsigned char* src, const unsigned char* prev,
                        std::size_t n) {
    switch (type) {
    case 1: unfilterSubSse2<BPP>(dst, src, n); return true;
    case 3: unfilterAverageSse2<BPP>(dst, src, prev, n); return true;
    case 4: unfilterPaethSse2<BPP>(dst, src, prev, n); return true;
    default: return false;
    }
}

#endif

}  // namespace

void unfilterScalar(int type, unsigned char* dst, const unsigned char* src, const unsigned char* prev,
                    std::size_t n, std::size_t bpp) {
    switch (bpp) {
    case 1: unfilterFixed<1>(type, dst, src, prev, n); break;
    case 2: unfilterFixed<2>(type, dst, src, prev, n); break;
    case 3: unfilterFixed<3>(type, dst, src, prev, n); break;
    case 4: unfilterFixed<4>(type, dst, src, prev, n); break;
    case 6: unfilterFixed<6>(type, dst, src, prev, n); break;
    default: unfilterFixed<8>(type, dst, src, prev, n); break;
    }
}

void unfilter(int type, unsigned char* dst, const unsigned char* src, const unsigned char* prev, std::size_t n,
              std::size_t bpp) {
#if defined(__SSE2__)
    if (type == 2) {
        unfilterUpSse2(dst, src, prev, n);
        return;
    }
    bool done = false;
    switch (bpp) {
    case 3: done = unfilterPixelsSse2<3>(type, dst, src, prev, n); break;
    case 4: done = unfilterPixelsSse2<4>(type, dst, src, prev, n); break;
    case 6: done = unfilterPixelsSse2<6>(type, dst, src, prev, n); break;
    case 8: done = unfilterPixelsSse2<8>(type, dst, src, prev, n); break;
    default: break;
    }
    if (done) return;
#endif
    unfilterScalar(type, dst, src, prev, n, bpp);
}

namespace {

template <std::size_t BPP, bool PAETH_A, bool PAETH_B>
void unfilterTwoBest(unsigned char* dstA, unsigned char* dstB, const unsigned char* srcA, const unsigned char* srcB,
                     const unsigned char* prev, std::size_t n) {
#if defined(__SSE2__)
    if (PAETH_A && PAETH_B && BPP <= 4) {
        unfilterTwoPaethSse2<static_cast<int>(BPP)>(dstA, dstB, srcA, srcB, prev, n);
        return;
    }
    if (BPP >= 3) {
        unfilterTwoSse2<static_cast<int>(BPP), PAETH_A, PAETH_B>(dstA, dstB, srcA, srcB, prev, n);
        return;
    }
#endif
    // Two-byte Average rows gain nothing together.
    if (BPP == 2 && !PAETH_A && !PAETH_B) {
        unfilterFixed<BPP>(3, dstA, srcA, prev, n);
        unfilterFixed<BPP>(3, dstB, srcB, dstA, n);
        return;
    }
    unfilterTwoFixed<BPP, PAETH_A, PAETH_B>(dstA, dstB, srcA, srcB, prev, n);
}

template <std::size_t BPP>
void unfilterTwoOf(int typeA, int typeB, unsigned char* dstA, unsigned char* dstB, const unsigned char* srcA,
                   const unsigned char* srcB, const unsigned char* prev, std::size_t n) {
    if (typeA == 4) {
        if (typeB == 4)
            unfilterTwoBest<BPP, true, true>(dstA, dstB, srcA, srcB, prev, n);
        else
            unfilterTwoBest<BPP, true, false>(dstA, dstB, srcA, srcB, prev, n);
    } else {
        if (typeB == 4)
            unfilterTwoBest<BPP, false, true>(dstA, dstB, srcA, srcB, prev, n);
        else
            unfilterTwoBest<BPP, false, false>(dstA, dstB, srcA, srcB, prev, n);
    }
}

bool unfiltersTogether(int typeA, int typeB) { return (typeA == 3 || typeA == 4) && (typeB == 3 || typeB == 4); }

}  // namespace

void unfilterTwo(int typeA, int typeB, unsigned char* dstA, unsigned char* dstB, const unsigned char* srcA,
                 const unsigned char* srcB, const unsigned char* prev, std::size_t n, std::size_t bpp) {
    if (!unfiltersTogether(typeA, typeB)) {
        unfilter(typeA, dstA, srcA, prev, n, bpp);
        unfilter(typeB, dstB, srcB, dstA, n, bpp);
        return;
    }
    switch (bpp) {
    case 1: unfilterTwoOf<1>(typeA, typeB, dstA, dstB, srcA, srcB, prev, n); break;
    case 2: unfilterTwoOf<2>(typeA, typeB, dstA, dstB, srcA, srcB, prev, n); break;
    case 3: unfilterTwoOf<3>(typeA, typeB, dstA, dstB, srcA, srcB, prev, n); break;
    case 4: unfilterTwoOf<4>(typeA, typeB, dstA, dstB, srcA, srcB, prev, n); break;
    case 6: unfilterTwoOf<6>(typeA, typeB, dstA, dstB, srcA, srcB, prev, n); break;
    default: unfilterTwoOf<8>(typeA, typeB, dstA, dstB, srcA, srcB, prev, n); break;
    }
}

}  // namespace host::image
