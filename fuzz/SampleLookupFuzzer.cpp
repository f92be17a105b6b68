// The sample lookup on arbitrary sizes (up to a small bound), buffers,
// coordinates and switches.
//
// The buffer is allocated at exactly 4 * width * height bytes, so ASan stops
// any read outside it; the result is checked against the mapping rule
// written out again here, step by step, in plain double arithmetic.
#include "SampleLookup.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

constexpr std::uint32_t kMaxSide = 64;

// Input layout: switches (1 byte), width and height (1 byte each, taken
// modulo kMaxSide, plus 1), x and y (8 bytes each, the raw bits of a double,
// so NaNs, infinities, subnormals and huge values all occur), then the pixel
// bytes, repeated to fill the buffer.
struct Input {
    bool fraction, flipH, flipV;
    std::uint32_t width, height;
    double x, y;
    const std::uint8_t* fill;
    std::size_t fillSize;
};

bool parse(const std::uint8_t* data, std::size_t size, Input* in) {
    if (size < 19) return false;
    in->fraction = data[0] & 1;
    in->flipH = data[0] & 2;
    in->flipV = data[0] & 4;
    in->width = data[1] % kMaxSide + 1;
    in->height = data[2] % kMaxSide + 1;
    std::memcpy(&in->x, data + 3, 8);
    std::memcpy(&in->y, data + 11, 8);
    in->fill = data + 19;
    in->fillSize = size - 19;
    return true;
}

// The rule: scale by n in fraction mode; add 0.5 and truncate toward zero
// (NaN gives 0), never narrowing; mirror to n - v; clamp above to n - 1,
// then below to 0.
std::uint32_t expectedIndex(double v, std::uint32_t n, bool fraction, bool flip) {
    if (fraction) v = static_cast<double>(n) * v;
    const double sum = v + 0.5;
    double whole = std::isnan(sum) ? 0.0 : std::trunc(sum);
    if (flip) whole = static_cast<double>(n) - whole;
    if (whole >= static_cast<double>(n)) whole = static_cast<double>(n) - 1;
    if (whole < 0) whole = 0;
    return static_cast<std::uint32_t>(whole);
}

[[noreturn]] void fail(const char* what, const Input& in) {
    std::fprintf(stderr, "sample_lookup_fuzzer: %s (size %ux%u, x %.17g, y %.17g, fraction %d, flip %d %d)\n", what,
                 in.width, in.height, in.x, in.y, in.fraction, in.flipH, in.flipV);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in;
    if (!parse(data, size, &in)) return 0;
    const std::size_t bytes = std::size_t{in.width} * in.height * 4;
    std::unique_ptr<unsigned char[]> pixels(new unsigned char[bytes]);
    for (std::size_t i = 0; i < bytes; ++i)
        pixels[i] = in.fillSize ? in.fill[i % in.fillSize] : static_cast<unsigned char>(i * 7);

    const std::uint32_t column = mapCoordinate(in.x, in.width, in.fraction, in.flipH);
    const std::uint32_t row = mapCoordinate(in.y, in.height, in.fraction, in.flipV);
    if (column != expectedIndex(in.x, in.width, in.fraction, in.flipH)) fail("column breaks the mapping rule", in);
    if (row != expectedIndex(in.y, in.height, in.fraction, in.flipV)) fail("row breaks the mapping rule", in);

    const PixelSample s =
        samplePixel(in.width, in.height, pixels.get(), in.x, in.y, in.fraction, in.flipH, in.flipV);
    const unsigned char* p = &pixels[(std::size_t{in.width} * row + column) * 4];
    if (s.red != p[0] / 256.0 || s.green != p[1] / 256.0 || s.blue != p[2] / 256.0 || s.alpha != p[3] / 256.0)
        fail("channels are not the bytes of the mapped pixel divided by 256", in);
    return 0;
}
