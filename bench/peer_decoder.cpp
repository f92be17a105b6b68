// pixeltap-bench-peer: the bare decoders as whole processes, for
// bench/compare-peers, and the generator of its pictures.
//
//   pixeltap-bench-peer generate DIR SIDE...       write every test picture (every PNG kind), print their paths
//   pixeltap-bench-peer libpng|libspng|turbojpeg|stb|libtiff|giflib|libwebp|openexr FILE X Y
//                                                  decode FILE whole, print pixel (X, Y) as
//                                                  "R G B A", (0, 0) being the top-left pixel
#include "BareDecoders.h"
#include "TestImages.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Returns 2 so that callers can pass it straight on as the exit status; a failure to write, decode
// or find the pixel exits with 1 instead.
int usage() {
    std::fputs("usage: pixeltap-bench-peer generate DIR SIDE...\n"
               "       pixeltap-bench-peer libpng|libspng|turbojpeg|stb|libtiff|giflib|libwebp|openexr FILE X Y\n",
               stderr);
    return 2;
}

// Accepts text only if strtoul consumed at least one digit and stopped at the terminator, so ""
// and "12x" both fail, the latter leaving 12 in *value. A number too large for unsigned long comes
// back as ULONG_MAX and still passes, so callers must check the range themselves.
bool parseUnsigned(const char* text, unsigned long* value) {
    char* end = nullptr;
    *value = std::strtoul(text, &end, 10);
    return end != text && *end == '\0';
}

int generate(int argc, char** argv) {
    std::vector<std::uint32_t> sides;
    for (int i = 3; i < argc; ++i) {
        unsigned long side = 0;
        // One bad side rejects the whole command before any picture is written. The upper bound
        // also keeps the narrowing to 32 bits lossless.
        if (!parseUnsigned(argv[i], &side) || side == 0 || side > 65536) return usage();
        sides.push_back(static_cast<std::uint32_t>(side));
    }
    const std::vector<bench::TestImage> images = bench::ensureTestImages(argv[2], sides, true);
    if (images.empty()) {
        std::fprintf(stderr, "pixeltap-bench-peer: cannot write the pictures in %s\n", argv[2]);
        return 1;
    }
    for (const bench::TestImage& image : images)
        std::printf("%s %u %s\n", bench::kindName(image.kind), image.side, image.path.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Tested before the exact count below, because generate takes any number of sides: "generate
    // DIR 64 128" also has an argc of 5.
    if (argc >= 4 && std::strcmp(argv[1], "generate") == 0) return generate(argc, argv);
    if (argc != 5) return usage();
    const std::string decoder = argv[1];
    // The decoders share one signature, so only this choice depends on the name and the rest of
    // the run is common to them.
    bench::Decoded (*decode)(const std::string&) = nullptr;
    if (decoder == "libpng") decode = bench::decodeWithLibpng;
    else if (decoder == "turbojpeg") decode = bench::decodeWithTurboJpeg;
    else if (decoder == "libspng") decode = bench::decodeWithLibspng;
    else if (decoder == "stb") decode = bench::decodeWithStbImage;
    else if (decoder == "libtiff") decode = bench::decodeWithLibtiff;
    else if (decoder == "giflib") decode = bench::decodeWithGiflib;
    else if (decoder == "libwebp") decode = bench::decodeWithLibwebp;
    else if (decoder == "openexr") decode = bench::decodeWithOpenExr;
    else return usage();
    unsigned long x = 0;
    unsigned long y = 0;
    // Both coordinates are parsed before decoding, so a malformed one costs no decode.
    if (!parseUnsigned(argv[3], &x) || !parseUnsigned(argv[4], &y)) return usage();
    const bench::Decoded picture = decode(argv[2]);
    if (!picture) {
        std::fprintf(stderr, "pixeltap-bench-peer: %s cannot decode %s\n", argv[1], argv[2]);
        return 1;
    }
    // The coordinates are unsigned, so the upper bounds suffice; this must precede the pointer
    // arithmetic below.
    if (x >= picture.width || y >= picture.height) {
        std::fprintf(stderr, "pixeltap-bench-peer: (%lu, %lu) is outside the picture\n", x, y);
        return 1;
    }
    // Rows are packed at four bytes a pixel with no padding: at width 100, pixel (3, 2) starts at
    // byte (100 * 2 + 3) * 4 = 812. The cast makes the product at least size_t wide, which matters
    // where unsigned long has only 32 bits.
    const unsigned char* p = picture.pixels.get() + (static_cast<std::size_t>(picture.width) * y + x) * 4;
    std::printf("%u %u %u %u\n", p[0], p[1], p[2], p[3]);
    return 0;
}
