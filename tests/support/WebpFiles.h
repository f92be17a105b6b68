#pragma once
// WebP files made with libwebp's own encoders (stills with WebPEncode, an
// animation with libwebpmux's WebPAnimEncoder), and libwebp's own decode of
// them as the reference the reader is held to.
#include "Encoders.h"

#include <cstdint>
#include <vector>

namespace imagetest {

// `rgba`: width * height pixels, top row first. Lossy at `quality`, or
// lossless; an empty result when libwebp refuses.
Bytes encodeWebp(const Bytes& rgba, int width, int height, bool lossless, int quality = 80);

struct WebpFrame {
    Bytes rgba;  // the whole canvas, top row first
    int durationMs = 100;
};
// An animation of canvas-sized frames; the encoder crops each to what
// changes, so later frames are smaller, offset sub-frames.
Bytes encodeAnimatedWebp(const std::vector<WebpFrame>& frames, int width, int height, bool lossless,
                         int quality = 80);

// An animation put together frame by frame with libwebpmux: each frame a
// still WebP bitstream placed at (x, y) (even numbers) on the canvas.
struct WebpPlacedFrame {
    Bytes still;  // a file from encodeWebp
    int x = 0;
    int y = 0;
    bool blend = true;
};
Bytes muxAnimatedWebp(const std::vector<WebpPlacedFrame>& frames, int width, int height);

// A file of a few hundred bytes whose header claims a width x height
// picture: an animation's canvas (two 2 x 2 frames), a lossless bitstream's
// size (a flat picture, which decodes at any size) or a lossy one's.
enum class WebpClaim { animationCanvas, lossless, lossy };
Bytes webpClaiming(WebpClaim claim, std::uint32_t width, std::uint32_t height);

// libwebp's verdict and pixels: WebPDecodeRGBA for a still file, the first
// frame from WebPAnimDecoder for an animated one. Rows bottom-up, as the
// reader gives them.
struct WebpReference {
    bool ok = false;
    bool truncated = false;  // the header or demuxer said the data ends early
    int width = 0;
    int height = 0;
    Bytes pixels;
};
WebpReference decodeWebpReference(const Bytes& file);

// One chunk of a WebP file (RIFF's own header aside).
struct WebpChunk {
    std::size_t offset;  // of its four-letter name
    std::uint32_t size;  // of its payload
    char name[5];
};
// The top-level chunks and, inside an ANMF, the chunks of its frame.
std::vector<WebpChunk> webpChunks(const Bytes& file);

}  // namespace imagetest
