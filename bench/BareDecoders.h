#pragma once
// Each decoder called the plain way a program using it directly would:
// the whole file to 8-bit RGBA, nothing else. These are the limits the host's
// reader is measured against, so they take no shortcut the reader cannot
// take (they decode every row, at full size, with the same quality options).
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace bench {

struct FreeDeleter {
    void operator()(unsigned char* p) const { std::free(p); }
};

struct Decoded {
    std::unique_ptr<unsigned char[], FreeDeleter> pixels;  // RGBA, top row first
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    explicit operator bool() const { return pixels != nullptr; }
};

Decoded decodeWithLibpng(const std::string& path);
Decoded decodeWithTurboJpeg(const std::string& path);
Decoded decodeWithLibspng(const std::string& path);
Decoded decodeWithStbImage(const std::string& path);
// The first frame of a GIF through DGifSlurp (which reads every frame), its
// indices expanded through its colour table; a frame that covers the screen.
Decoded decodeWithGiflib(const std::string& path);
// The first page of a TIFF: its strips read straight in when they already are
// 8-bit RGBA, else through TIFFReadRGBAImageOriented, top row first.
Decoded decodeWithLibtiff(const std::string& path);
Decoded decodeWithLibwebp(const std::string& path);  // WebPDecodeRGBA
// An OpenEXR file through the library's RGBA interface, its half values
// clamped to 0..1 and scaled to 8 bits, rounded (the display window's size).
Decoded decodeWithOpenExr(const std::string& path);

}  // namespace bench
