// stb_image's TGA and BMP readers, compiled here as the tests' reference for
// the reader's own: what stb makes of a file through its own API.
#include "StbReference.h"

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_TGA
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#pragma GCC diagnostic ignored "-Wpedantic"
#pragma GCC diagnostic ignored "-Wconversion"
#endif
#include <stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

#include <climits>

namespace imagetest {

StbDecoded stbDecode(const Bytes& file) {
    StbDecoded out;
    if (file.size() > static_cast<std::size_t>(INT_MAX)) return out;
    int width = 0;
    int height = 0;
    int channels = 0;
    stbi_uc* pixels = stbi_load_from_memory(file.data(), static_cast<int>(file.size()), &width, &height, &channels, 4);
    if (pixels == nullptr) {
        const char* reason = stbi_failure_reason();
        out.reason = reason != nullptr ? reason : "refused";
        return out;
    }
    out.read = true;
    out.width = static_cast<std::uint32_t>(width);
    out.height = static_cast<std::uint32_t>(height);
    // stb's rows are top-down; the reader's bottom-up.
    const std::size_t stride = std::size_t{out.width} * 4;
    for (std::uint32_t y = out.height; y-- > 0;)
        out.pixels.insert(out.pixels.end(), pixels + y * stride, pixels + (y + 1) * stride);
    stbi_image_free(pixels);
    return out;
}

}  // namespace imagetest
