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

// The first three are the peers' pictures; the rest are the PNG kinds the
// host's reader is compared with libpng on: every row Paeth or every row
// Average, palette with tRNS (the picture in 3-3-2 levels), Adam7, grey and
// 16-bit RGBA (the 8-bit values in the high byte, noise in the low one).
enum class ImageKind {
    rgbaPng,
    rgbPng,
    jpeg,
    rgbaPaethPng,
    rgbaAveragePng,
    palettePng,
    adam7Png,
    greyPng,
    rgba16Png,
};

struct TestImage {
    ImageKind kind;
    std::uint32_t side;  // square pictures
    std::string path;
};

const char* kindName(ImageKind kind);  // "rgba-png", "rgb-png", "jpeg", "rgba-paeth-png", ...

// The file for `kind` at `side` pixels square in `directory`, written unless
// a complete one is already there. An empty string if it could not be written.
std::string ensureTestImage(const std::string& directory, ImageKind kind, std::uint32_t side);

// The peers' three kinds (rgba-png, rgb-png, jpeg) at every side, in that
// order; with `allPng`, the other PNG kinds after them.
std::vector<TestImage> ensureTestImages(const std::string& directory, const std::vector<std::uint32_t>& sides,
                                        bool allPng = false);

// The generated picture itself, RGBA, top row first.
std::vector<unsigned char> makePicture(std::uint32_t side);

}  // namespace bench
