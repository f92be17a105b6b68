#pragma once
// Private to the TGA and BMP readers: the stb_image glue they share.
//
// stb_image behind a memory budget and a byte stream (StbGlue.cpp), and the
// steps of a read through it that both readers take.
#include "Formats.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace host::image {

// Which of stb's readers probes a header.
enum class StbFormat { tga, bmp };

inline unsigned le16(const unsigned char* p) { return unsigned{p[0]} | unsigned{p[1]} << 8; }
inline std::uint32_t le32(const unsigned char* p) { return std::uint32_t{le16(p)} | std::uint32_t{le16(p + 2)} << 16; }

// What stb reads: `prefix` (the file's first bytes, rewritten) if any, then
// the source from where the prefix leaves it.
struct StbStream {
    ByteSource* source;
    bool pastEnd;
    std::vector<unsigned char> prefix;
    std::size_t prefixUsed;
};

// stb's probe of `header` (the bytes stb is to see first) by the format's own
// probe, not stb's try-every-format one, so that its reason is not
// overwritten. The picture's size, or false and stb's reason (null for none).
bool probeWithStb(StbFormat format, const std::vector<unsigned char>& header, int* width, int* height,
                  const char** reason);

// The error a reason of stb's stands for.
ReadError classify(const char* reason);

// The size stb found in the header, refused when negative or over the limits.
DecodeResult checkStbSize(const char* format, int width, int height, const Limits& limits);

// A file that says its size and holds fewer than `needed` bytes, the least
// the pixels its header claims can take, is refused before stb allocates
// the picture (and fills what the file lacks with zeros).
DecodeResult checkFileHolds(const char* format, ByteSource& source, std::uint64_t needed);

// The memory stb may take for a picture of that size: the picture in RGBA,
// once more for its channel conversion, and a little for palettes and
// bookkeeping. Refused when it cannot fit the address space.
DecodeResult stbBudget(const char* format, int width, int height, std::size_t* budget);

// stb's read of the picture from `stream` in RGBA, held to `budget`; on
// success the rows are in `pixels`, bottom-up.
DecodeResult loadWithStb(const char* format, StbStream* stream, std::size_t budget, int width, int height,
                         PixelBuffer* pixels);

}  // namespace host::image
