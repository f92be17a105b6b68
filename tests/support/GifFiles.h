#pragma once
// GIF files for the tests, the benchmarks and the fuzzers' seeds: written by
// giflib's encoder (EGif*), read back by giflib's decoder as the reference
// the host's reader is held to, and walked block by block so that tests can
// cut and damage them where their structure changes.
#include "Encoders.h"

#include <cstdint>
#include <string>
#include <vector>

namespace imagetest {

struct GifFrame {
    int left = 0;
    int top = 0;
    int width = 1;
    int height = 1;
    bool interlaced = false;
    std::vector<std::uint8_t> localTable;  // RGB triples, a power of two of them; empty for none
    int transparent = -1;                  // with a Graphic Control Extension before the frame; -1 for none
    bool graphicControl = false;           // write the extension even without a transparent index
    std::vector<std::uint8_t> indices;     // width * height, rows top-down as displayed
};

struct GifImage {
    int screenWidth = 1;
    int screenHeight = 1;
    std::vector<std::uint8_t> globalTable;  // RGB triples, a power of two of them; empty for none
    int background = 0;
    bool gif89 = true;
    std::string comment;  // a comment extension before the first frame, if not empty
    std::vector<GifFrame> frames;
};

// The file giflib writes; empty when giflib refuses the picture. Interlaced
// frames are handed to giflib in their passes' order, as it expects.
Bytes encodeGif(const GifImage& image);

// A `width` x `height` picture in 256 colours that LZW does real work on
// (a smooth gradient with noise, as the benchmarks' pictures), global table.
Bytes encodeGifPattern(int width, int height, bool interlaced = false);

// A few dozen bytes claiming a `side` x `side` screen: a 1 x 1 frame on it.
Bytes gifClaimingScreen(int side);
// A 16 x 16 picture whose screen and frame descriptors claim `side` x `side`,
// its image data as it was.
Bytes gifClaimingFrame(int side);

// `count` colours, each its own (for colour tables).
std::vector<std::uint8_t> distinctColours(int count, int seed = 0);

// What giflib's decoder makes of a file, composed into the host's picture:
// the first frame over the screen, bottom-up RGBA; what it leaves uncovered
// (0, 0, 0, 0); an index past its colour table opaque black; the transparent
// index of the last Graphic Control Extension before it with its colour and
// alpha 0.
struct GifDecoded {
    int error = 0;           // giflib's D_GIF_ERR_*, 0 on success
    bool noColourTable = false;  // giflib read the frame, which has no table
    bool emptyFrame = false;     // the frame has no width or no height (DGifSlurp fails without a code)
    std::uint32_t width = 0;     // the screen
    std::uint32_t height = 0;
    GifFrame frame;          // the first frame as giflib read it (its indices top-down)
    int tableSize = 0;       // entries of the table its indices take colours from
    bool ranOut = false;     // giflib asked for bytes past the end of the file
    Bytes rgba;
    bool ok() const { return error == 0 && !noColourTable && !emptyFrame; }
};

// DGifSlurp: every frame of the file read (and every one must be sound).
GifDecoded decodeGifWithSlurp(const Bytes& file);
// giflib's record calls up to the first frame's last row, and nothing after:
// the verdict on the part of a file the host's reader reads.
GifDecoded decodeGifFirstFrame(const Bytes& file);

// Offsets in a file where one of its structures ends and the next begins:
// the header, the screen descriptor and tables, each extension's label and
// sub-blocks, each image descriptor, code size byte and data sub-block, the
// trailer. `frameDataEnd` (if given) is where the first frame's sub-blocks
// end, after their terminator.
std::vector<std::size_t> gifBoundaries(const Bytes& file, std::size_t* frameDataEnd = nullptr);

}  // namespace imagetest
