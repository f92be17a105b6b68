#pragma once
// Size arithmetic for picture buffers. Widths and heights come straight from
// file headers, and on a 32-bit build 65536 x 65536 x 4 already wraps
// std::size_t: a wrapped product would let a bomb through the limit check and
// then be written past a short buffer. Every product that sizes memory goes
// through these.
#include <cstddef>
#include <cstdint>
#include <limits>

namespace host::image {

inline bool checkedMul(std::uint64_t a, std::uint64_t b, std::uint64_t* out) {
    if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a) return false;
    *out = a * b;
    return true;
}

inline bool checkedAdd(std::uint64_t a, std::uint64_t b, std::uint64_t* out) {
    if (b > std::numeric_limits<std::uint64_t>::max() - a) return false;
    *out = a + b;
    return true;
}

// The value as a std::size_t, if it fits this build's address space.
inline bool toSize(std::uint64_t value, std::size_t* out) {
    if (value > std::numeric_limits<std::size_t>::max()) return false;
    *out = static_cast<std::size_t>(value);
    return true;
}

// Bytes of a width x height x channels buffer, if they fit std::size_t.
inline bool bufferBytes(std::uint32_t width, std::uint32_t height, std::uint32_t channels,
                        std::size_t* out) {
    std::uint64_t pixels = 0;
    std::uint64_t bytes = 0;
    return checkedMul(width, height, &pixels) && checkedMul(pixels, channels, &bytes) &&
           toSize(bytes, out);
}

}  // namespace host::image
