#pragma once
// The pictures the benchmarks and bench/compare-peers decode: generated here,
// written to a directory under build/, never committed.
//
// Content is photograph-like on purpose (smooth gradients with fine noise),
// so that zlib and the JPEG entropy coder do realistic work: a flat picture
// would make every decoder look equally fast.
#include <cstdint>
#include <string>
#include <vector>

namespace bench {

enum class ImageKind { rgbaPng, rgbPng, jpeg };

struct TestImage {
    ImageKind kind;
    std::uint32_t side;  // square pictures
    std::string path;
};

const char* kindName(ImageKind kind);  // "rgba-png", "rgb-png", "jpeg"

// The file for `kind` at `side` pixels square in `directory`, written unless
// a complete one is already there. An empty string if it could not be written.
std::string ensureTestImage(const std::string& directory, ImageKind kind, std::uint32_t side);

// Every kind at every side, in that order.
std::vector<TestImage> ensureTestImages(const std::string& directory, const std::vector<std::uint32_t>& sides);

// The generated picture itself, RGBA, top row first.
std::vector<unsigned char> makePicture(std::uint32_t side);

}  // namespace bench
