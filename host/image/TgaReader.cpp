// The TGA reader, through stb_image (StbGlue.cpp).
//
// stb ignores the TGA bit for right-to-left pixel order, so such rows are
// mirrored here. A TGA that is not 32-bit is held once in its own channel
// count and once as RGBA while stb converts it, so its peak is below twice
// the final buffer. A colour map whose first entry index is not 0 is one stb
// misplaces (it skips that many bytes, not entries): it is given the map from
// index 0, the entries below the first one copies of it, as stb reads an
// index past the map as the map's first entry.
#include "StbGlue.h"

#include <algorithm>
#include <string>
#include <vector>

namespace host::image {

namespace {

constexpr unsigned kTgaRightToLeft = 0x10;  // image descriptor bit 4

// A colour map from a first entry index other than 0, given as one from 0
// (see the top of the file); the source is left at the stored map.
void straightenTga(ByteSource& source, StbStream* stream) {
    const unsigned char* head = source.head();
    const unsigned first = le16(head + 3);
    const std::size_t mapAt = 18 + std::size_t{head[0]};
    const std::size_t entryBytes = (std::size_t{head[7]} + 7) / 8;
    // A map of no entries stb refuses itself.
    if (head[1] != 1 || first == 0 || le16(head + 5) == 0 || mapAt + entryBytes > source.headSize()) return;
    const unsigned entries = first + le16(head + 5);
    std::vector<unsigned char> front(head, head + mapAt);
    front[3] = front[4] = 0;
    front[5] = static_cast<unsigned char>(entries);
    front[6] = static_cast<unsigned char>(entries >> 8);
    for (unsigned i = 0; i < first; ++i) front.insert(front.end(), head + mapAt, head + mapAt + entryBytes);
    source.skip(mapAt);
    stream->prefix = std::move(front);
}

// The least a file can hold for the picture its header claims: the header
// and the pixels stored one by one, or for RLE each packet of at most 128
// pixels at its smallest.
std::uint64_t smallestFile(const unsigned char* head, std::uint64_t width, std::uint64_t height) {
    const std::uint64_t pixels = width * height;
    const std::uint64_t pixelBytes = (std::uint64_t{head[16]} + 7) / 8;
    const bool rle = head[2] >= 8;
    return 18 + (rle ? (pixels + 127) / 128 * (1 + pixelBytes) : pixels * pixelBytes);
}

void mirrorRows(unsigned char* pixels, std::uint32_t width, std::uint32_t height) {
    const std::size_t stride = std::size_t{width} * 4;
    for (std::uint32_t y = 0; y < height; ++y) {
        unsigned char* row = pixels + y * stride;
        for (std::size_t left = 0, right = stride - 4; left < right; left += 4, right -= 4)
            std::swap_ranges(row + left, row + left + 4, row + right);
    }
}

}  // namespace

bool looksLikeTga(const unsigned char* head, std::size_t size) {
    if (size < 18) return false;
    const unsigned colourMapType = head[1];
    const unsigned imageType = head[2];
    const unsigned mapEntryBits = head[7];
    const unsigned bitsPerPixel = head[16];
    const unsigned descriptor = head[17];
    auto isDepth = [](unsigned bits) { return bits == 8 || bits == 15 || bits == 16 || bits == 24 || bits == 32; };
    if ((descriptor & 0xc0) != 0 || !isDepth(bitsPerPixel)) return false;
    if (colourMapType == 1)
        return (imageType == 1 || imageType == 9) && isDepth(mapEntryBits) &&
               (bitsPerPixel == 8 || bitsPerPixel == 16);
    return colourMapType == 0 && (imageType == 2 || imageType == 3 || imageType == 10 || imageType == 11);
}

DecodeResult decodeTga(ByteSource& source, const Limits& limits, Picture* picture) {
    const char* const name = "TGA";
    const unsigned char* head = source.head();
    // stb takes a zero size for "not a TGA"; it is a broken one.
    DecodeResult early = checkSize(name, le16(head + 12), le16(head + 14), limits);
    if (early.error != ReadError::none) return early;
    if (head[1] == 1 && std::uint32_t{le16(head + 3)} + le16(head + 5) > 0xffff)
        return {ReadError::corrupt, "the TGA colour map runs past index 65535",
                "colour map from " + std::to_string(le16(head + 3)) + ", " + std::to_string(le16(head + 5)) +
                    " entries"};
    // The header lies within the head, so stb can size the picture from it
    // before anything is allocated or streamed.
    int width = 0;
    int height = 0;
    const char* reason = nullptr;
    if (!probeWithStb(StbFormat::tga, std::vector<unsigned char>(head, head + source.headSize()), &width, &height,
                      &reason)) {
        if (source.headSize() < 18) return failure(ReadError::truncated, name, "stb_image: header cut short");
        return failure(classify(reason), name, std::string("stb_image: ") + (reason ? reason : "header refused"));
    }
    DecodeResult sized = checkStbSize(name, width, height, limits);
    if (sized.error != ReadError::none) return sized;
    DecodeResult held = checkFileHolds(
        name, source, smallestFile(head, static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height)));
    if (held.error != ReadError::none) return held;
    std::size_t budget = 0;
    DecodeResult room = stbBudget(name, width, height, &budget);
    if (room.error != ReadError::none) return room;

    StbStream stream{&source, false, {}, 0};
    straightenTga(source, &stream);
    PixelBuffer pixels;
    DecodeResult loaded = loadWithStb(name, &stream, budget, width, height, &pixels);
    if (loaded.error != ReadError::none) return loaded;
    if ((head[17] & kTgaRightToLeft) != 0)
        mirrorRows(pixels.get(), static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
    picture->pixels = pixels.release();
    picture->width = static_cast<std::uint32_t>(width);
    picture->height = static_cast<std::uint32_t>(height);
    return {};
}

}  // namespace host::image
