#pragma once
// Pictures in every format the reader takes, and the damaged variants the
// hostile-file suite and the fuzzers' seed corpora are made of. Encoded with
// the real encoders (libpng, TurboJPEG) or, for BMP and TGA, written byte by
// byte, so each file is exactly what another program could have saved.
#include "Encoders.h"

#include <cstdint>
#include <string>
#include <vector>

namespace imagetest {

// The test pattern: every pixel differs from its neighbours, so a wrong row
// or column shows. (x, y) counts from the top-left pixel, as files store it.
Rgba patternPixel(std::uint32_t x, std::uint32_t y);

// PNG of the pattern. colorType and bitDepth as libpng names them
// (PNG_COLOR_TYPE_*, 1 .. 16); palette files take their colours from the
// pattern's first pixels.
Bytes encodePng(std::uint32_t width, std::uint32_t height, int colorType = 6, int bitDepth = 8,
                bool interlaced = false);

enum class JpegKind { colour444, colour420, grey, progressive, cmyk };
Bytes encodeJpeg(std::uint32_t width, std::uint32_t height, JpegKind kind, int quality = 90);

// Uncompressed BMP, 24 or 32 bits a pixel, bottom-up rows.
Bytes encodeBmp(std::uint32_t width, std::uint32_t height, int bitsPerPixel);
// TGA, 24 or 32 bits a pixel, uncompressed or run-length encoded.
Bytes encodeTga(std::uint32_t width, std::uint32_t height, int bitsPerPixel, bool rle);

// ---- damage ----

// The byte offset of a PNG chunk's length field, or npos.
std::size_t findPngChunk(const Bytes& png, const char type[4]);
// IHDR rewritten to claim width x height, its CRC made right again, so the
// decoder trusts the header and has to refuse the size itself.
Bytes withPngSize(Bytes png, std::uint32_t width, std::uint32_t height);
// The compressed stream damaged, the chunk CRC made right: only zlib notices.
Bytes withCorruptZlib(Bytes png);
// The CRC of the first chunk of `type` wrong, its data intact.
Bytes withBadCrc(Bytes png, const char type[4]);
// The byte offset of the last PNG chunk of `type`, or npos.
std::size_t findLastPngChunk(const Bytes& png, const char type[4]);
// A chunk of `type` holding `data` put in before the first chunk of `before`.
Bytes withPngChunk(Bytes png, const char before[4], const char type[4], const Bytes& data);
// The last IDAT's own CRC wrong.
Bytes withBadLastIdatCrc(Bytes png);
// The zlib stream's Adler-32 (the last four bytes of image data) wrong, the
// chunk CRC made right: only the stream's check notices.
Bytes withBadAdler(Bytes png);
// Everything up to the zlib stream's Adler-32: the file ends right after the
// last row's compressed data.
Bytes cutBeforeAdler(const Bytes& png);
Bytes truncated(const Bytes& data, std::size_t size);
// The frame header made to claim width x height (any SOF of the reader's).
Bytes withJpegSize(Bytes jpeg, std::uint32_t width, std::uint32_t height);
// The image data, from the first scan on, cut at `percent` and an EOI put
// after the cut, as a careless copy would leave it.
Bytes cutInImageData(const Bytes& jpeg, int percent);
// Reproducible noise.
Bytes randomBytes(std::size_t size, std::uint32_t seed);

}  // namespace imagetest
