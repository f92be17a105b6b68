// OpenEXR: the reader's bytes are the C++ library's own read of the same
// file (Imf::RgbaInputFile for half channels, Imf::InputFile into floats
// otherwise) put through the reader's rule, for every kind it takes; kinds it
// does not take are refused by name; damaged files are refused with the
// right verdict; windows are held to the limits and to the file's size
// before anything large is allocated.
#include "Allocations.h"
#include "ExrFiles.h"
#include "ReadBack.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace imagetest {
namespace {

using host::image::ReadError;

const char* const kCompressions[] = {"none", "rle", "zips", "zip", "piz", "pxr24", "b44", "b44a", "dwaa", "dwab"};

struct ExrCase {
    std::string name;
    ExrImage image;
};

void PrintTo(const ExrCase& c, std::ostream* os) { *os << c.name; }

ExrImage basic(int width, int height, const char* channels, ExrType type, int compression, ExrLayout layout) {
    ExrImage image;
    image.displayWidth = width;
    image.displayHeight = height;
    image.channels = channels;
    image.type = type;
    image.compression = compression;
    image.layout = layout;
    return image;
}

// Every compression in both layouts and both float types, the channel sets
// and the windows taking turns; then the odd ones.
std::vector<ExrCase> exrCases() {
    std::vector<ExrCase> cases;
    const char* const channelSets[] = {"RGBA", "RGB", "Y", "YA"};
    int turn = 0;
    for (int compression = 0; compression < 6; ++compression)
        for (ExrLayout layout : {ExrLayout::scanline, ExrLayout::tiled})
            for (ExrType type : {ExrType::half, ExrType::floating}) {
                const char* channels = channelSets[turn % 4];
                ExrImage image = basic(37, 45, channels, type, compression, layout);
                image.tileWidth = 16;
                image.tileHeight = 8;
                switch (turn / 4 % 3) {
                case 0: break;  // the display window
                case 1: image.dataX0 = 3, image.dataY0 = 5, image.dataX1 = 30, image.dataY1 = 40; break;
                case 2: image.dataX0 = -6, image.dataY0 = -9, image.dataX1 = 41, image.dataY1 = 33; break;
                }
                fillExrPattern(&image, static_cast<unsigned>(turn), true);
                cases.push_back({std::string(kCompressions[compression]) +
                                     (layout == ExrLayout::tiled ? "Tiled" : "Scanline") +
                                     (type == ExrType::half ? "Half" : "Float") + channels +
                                     std::to_string(turn / 4 % 3),
                                 image});
                ++turn;
            }
    const auto add = [&](std::string name, ExrImage image, unsigned seed) {
        fillExrPattern(&image, seed, true);
        cases.push_back({std::move(name), image});
    };
    add("onePixel", basic(1, 1, "RGBA", ExrType::half, 3, ExrLayout::scanline), 1);
    add("wideZip", basic(301, 70, "RGBA", ExrType::half, 3, ExrLayout::scanline), 2);
    add("tallPiz", basic(9, 300, "RGB", ExrType::floating, 4, ExrLayout::scanline), 3);
    add("pxr24Big", basic(130, 300, "RGBA", ExrType::floating, 5, ExrLayout::scanline), 4);
    add("pizTiledBig", basic(200, 150, "YA", ExrType::half, 4, ExrLayout::tiled), 14);
    {
        ExrImage image = basic(40, 30, "RGBA", ExrType::half, 3, ExrLayout::mipmapped);
        add("mipmapped", image, 5);
        image.layout = ExrLayout::scanline;
        image.decreasingY = true;
        add("decreasingY", image, 6);
        image.decreasingY = false;
        image.extraParts = 2;
        add("multiPart", image, 7);
        image.extraParts = 0;
        image.layout = ExrLayout::tiled;
        image.tileWidth = 64;
        image.tileHeight = 64;
        add("oneBigTile", image, 8);
        // One chunk of 16 MiB unpacked: the library's buffers are let grow
        // with the largest chunk.
        image.displayWidth = image.displayHeight = 1024;
        image.tileWidth = image.tileHeight = 1024;
        image.type = ExrType::floating;
        add("hugeTile", image, 18);
        // Smooth, so that the file is small beside the chunk.
        std::vector<float>& values = cases.back().image.values;
        for (std::size_t i = 0; i < values.size(); ++i) values[i] = float(i % 1000) / 999.0f;
    }
    {
        // Past the display window on every side, and one beside it.
        ExrImage image = basic(20, 20, "RGBA", ExrType::floating, 1, ExrLayout::scanline);
        image.dataX0 = 25, image.dataY0 = 2, image.dataX1 = 40, image.dataY1 = 10;
        add("dataBesideDisplay", image, 9);
        image.dataX0 = -300, image.dataY0 = -200, image.dataX1 = 300, image.dataY1 = 200;
        add("dataAroundDisplay", image, 10);
    }
    add("greyAlphaFloatZip", basic(33, 17, "YA", ExrType::floating, 3, ExrLayout::scanline), 11);
    add("rgOnly", basic(8, 8, "RG", ExrType::half, 0, ExrLayout::scanline), 12);
    add("greyBesideColourIsNotRead", basic(8, 8, "R G B Y", ExrType::floating, 3, ExrLayout::scanline), 17);
    add("alphaAndBlueWithOthers", basic(8, 8, "A B Z depth.R", ExrType::half, 2, ExrLayout::scanline), 13);
    {
        // An object id beside the colour, of a type the picture does not take.
        ExrImage image = basic(23, 19, "R G B id", ExrType::floating, 4, ExrLayout::tiled);
        image.uintChannel = "id";
        add("uintIdBesideFloats", image, 15);
        image.type = ExrType::half;
        image.compression = 3;
        add("uintIdBesideHalves", image, 16);
    }
    return cases;
}

class ExrRead : public ::testing::TestWithParam<ExrCase> {};

TEST_P(ExrRead, MatchesTheLibrarysOwnRead) {
    TempDir dir;
    const Bytes file = encodeExr(GetParam().image);
    const ExrReference ref = decodeExrReference(file);
    ASSERT_TRUE(ref.ok) << ref.error;
    const Read read = readBoth(dir, "case.exr", file);
    ASSERT_TRUE(read.result) << read.result.reason << " / " << read.result.detail;
    EXPECT_EQ(int(read.width), ref.width);
    EXPECT_EQ(int(read.height), ref.height);
    ASSERT_EQ(read.pixels.size(), ref.pixels.size());
    std::size_t differ = 0;
    for (std::size_t i = 0; i < read.pixels.size(); ++i)
        if (read.pixels[i] != ref.pixels[i]) {
            if (differ++ < 5)
                ADD_FAILURE() << "byte " << i << " (pixel " << i / 4 << " channel " << i % 4 << "): "
                              << int(read.pixels[i]) << " against " << int(ref.pixels[i]);
        }
    EXPECT_EQ(differ, 0u);
}

INSTANTIATE_TEST_SUITE_P(Kinds, ExrRead, ::testing::ValuesIn(exrCases()),
                         [](const ::testing::TestParamInfo<ExrCase>& info) { return info.param.name; });

// What the reader does not take is refused by name, never read.
TEST(ExrRefused, KindsNotTakenAreNamed) {
    TempDir dir;
    struct Case {
        const char* name;
        ExrImage image;
        const char* words;
    };
    std::vector<Case> cases;
    const auto add = [&](const char* name, ExrImage image, const char* words) {
        fillExrPattern(&image, 3, false);
        cases.push_back({name, image, words});
    };
    add("deep", basic(8, 6, "RGBA", ExrType::floating, 0, ExrLayout::deepScanline), "holds deep data");
    add("luminanceChroma", basic(8, 6, "Y RY BY", ExrType::half, 3, ExrLayout::scanline), "holds luminance and chroma");
    add("uintRed", basic(8, 6, "RGB", ExrType::uint, 0, ExrLayout::scanline),
        "stores its B channel as 32-bit unsigned integers");
    add("noColour", basic(8, 6, "Z", ExrType::floating, 0, ExrLayout::scanline), "has no R, G, B or Y channel");
    add("alphaAlone", basic(8, 6, "A", ExrType::half, 0, ExrLayout::scanline), "has no R, G, B or Y channel");
    {
        ExrImage image = basic(8, 6, "RGBA", ExrType::half, 3, ExrLayout::scanline);
        image.sampled = "B";
        add("sampledBlue", image, "sub-samples its B channel");
    }
    for (int compression = 6; compression < 10; ++compression) {
        static const char* const kWords[] = {"is B44-compressed", "is B44A-compressed", "is DWAA-compressed",
                                             "is DWAB-compressed"};
        add(kCompressions[compression], basic(40, 40, "RGBA", ExrType::half, compression, ExrLayout::scanline),
            kWords[compression - 6]);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = encodeExr(c.image);
        const Read read = readBoth(dir, "refused.exr", file);
        EXPECT_EQ(read.result.error, ReadError::unsupported) << read.result.reason;
        EXPECT_NE(read.result.reason.find(std::string("the OpenEXR file ") + c.words), std::string::npos)
            << read.result.reason;
        EXPECT_NE(read.result.reason.find("a variant this reader does not take"), std::string::npos)
            << read.result.reason;
    }
}

// A header's windows are held to the limits and, past a free size, to the
// file's size; a chunk table to the room the file has for it.
TEST(ExrLimits, WindowsAndChunksAreWeighedBeforeTheyAreRead) {
    TempDir dir;
    struct Case {
        const char* name;
        int width, height, dataWidth, dataHeight;
        ReadError error;
        const char* words;
    };
    const Case cases[] = {
        {"overTheLimit", 100000, 100000, 4, 4, ReadError::tooLarge, "100000 x 100000 pixels, over the limit"},
        {"displayFromAFewBytes", 16384, 16384, 4, 4, ReadError::tooLarge,
         "claims a display window of 16384 x 16384 from"},
        {"dataFromAFewBytes", 4, 4, 16384, 16384, ReadError::tooLarge, "claims a data window of 16384 x 16384 from"},
        {"displayJustOverTheFreeSize", 2049, 2048, 4, 4, ReadError::tooLarge, "display window of 2049 x 2048"},
        {"dataAtTheFreeSize", 2048, 2048, 2048, 2048, ReadError::truncated, "truncated"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = exrClaiming(c.width, c.height, c.dataWidth, c.dataHeight, 3);
        ASSERT_LT(file.size(), 1024u);
        const Read read = readBoth(dir, "claims.exr", file);
        EXPECT_EQ(read.result.error, c.error) << read.result.reason << " / " << read.result.detail;
        EXPECT_NE(read.result.reason.find(c.words), std::string::npos) << read.result.reason;
    }
    // At the free size a display window needs no more bytes: what the data
    // window leaves is transparent black.
    const Read free = readBoth(dir, "free.exr", exrClaiming(2048, 2048, 4, 4, 3));
    ASSERT_TRUE(free.result) << free.result.reason;
    EXPECT_EQ(free.width, 2048u);
    EXPECT_EQ(pixelAt(free, 0, 0)[3], 0);
    EXPECT_NE(pixelAt(free, 0, 2047)[3], 0);
}

// The layout of a single-part file, to cut and damage it where its
// structures meet.
struct ExrMap {
    std::vector<std::size_t> boundaries;  // where each structure ends
    std::size_t headerEnd = 0;            // past the header's closing NUL
    std::size_t tableEnd = 0;             // past the chunk offset table
    std::vector<std::size_t> chunks;      // each chunk's first byte
};

std::uint32_t le32(const Bytes& b, std::size_t at) {
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
}

ExrMap mapExr(const Bytes& file, std::size_t chunkCount) {
    ExrMap map;
    std::size_t at = 8;
    map.boundaries = {4, 8};
    while (file[at] != 0) {
        while (file[at] != 0) ++at;  // name
        ++at;
        map.boundaries.push_back(at);
        while (file[at] != 0) ++at;  // type
        ++at;
        map.boundaries.push_back(at);
        const std::uint32_t size = le32(file, at);
        at += 4;
        map.boundaries.push_back(at);
        at += size;
        map.boundaries.push_back(at);
    }
    map.headerEnd = ++at;
    map.boundaries.push_back(at);
    map.tableEnd = at + chunkCount * 8;
    for (std::size_t i = 0; i < chunkCount; ++i) {
        const std::size_t offset = le32(file, at + i * 8);
        map.chunks.push_back(offset);
        map.boundaries.push_back(at + i * 8 + 8);
    }
    for (std::size_t offset : map.chunks) {
        map.boundaries.push_back(offset + 4);
        map.boundaries.push_back(offset + 8);
    }
    return map;
}

// A file cut anywhere is truncated; one damaged in its structure is refused.
TEST(ExrBroken, CutAndDamagedFilesAreRefused) {
    TempDir dir;
    ExrImage image = basic(20, 40, "RGBA", ExrType::half, 3, ExrLayout::scanline);  // 16 lines a chunk: 3 chunks
    fillExrPattern(&image, 5, false);
    const Bytes file = encodeExr(image);
    const ExrMap map = mapExr(file, 3);
    ASSERT_TRUE(readBoth(dir, "whole.exr", file).result);
    std::vector<std::size_t> cuts = map.boundaries;
    for (std::size_t b : map.boundaries) cuts.push_back(b - 1);
    for (std::size_t i = 1; i < 8; ++i) cuts.push_back(i);
    cuts.push_back(file.size() - 1);
    {
        // Cut inside the table's second entry.
        const Bytes cut(file.begin(), file.begin() + std::ptrdiff_t(map.headerEnd + 12));
        const Read read = readBoth(dir, "cut.exr", cut);
        EXPECT_EQ(read.result.detail, "chunk table cut short at entry 1");
    }
    {
        // A multi-part file's chunks lead with their part's number.
        ExrImage parts = image;
        parts.extraParts = 1;
        const Bytes multi = encodeExr(parts);
        // Cut inside the first part's last chunk, somewhere in the middle of
        // the file (the second part's chunks after it).
        int insideLast = 0;
        for (std::size_t cut = multi.size() * 2 / 5; cut < multi.size() * 3 / 5; cut += 61) {
            const Read read = readBoth(dir, "cut.exr", Bytes(multi.begin(), multi.begin() + std::ptrdiff_t(cut)));
            if (read.result.detail.rfind("chunk at line 32:", 0) != 0) continue;
            ++insideLast;
            EXPECT_EQ(read.result.error, ReadError::truncated) << read.result.reason << " / " << read.result.detail;
        }
        EXPECT_GT(insideLast, 0);
    }
    for (std::size_t cut : cuts) {
        if (cut == 0 || cut >= file.size()) continue;
        SCOPED_TRACE("cut at " + std::to_string(cut));
        const Read read = readBoth(dir, "cut.exr", Bytes(file.begin(), file.begin() + std::ptrdiff_t(cut)));
        EXPECT_EQ(read.result.error, ReadError::truncated) << read.result.reason << " / " << read.result.detail;
    }
    // Damage: the version's flags, an attribute's size, the header's end,
    // each chunk's offset, line and size, and a byte of its compressed data.
    struct Damage {
        std::size_t at;
        unsigned char with;
    };
    // Where an attribute's size is, found by its name and type.
    const auto sizeOf = [&](const std::string& name, const std::string& type) {
        std::string key = name + '\0' + type + '\0';
        const auto found = std::search(file.begin(), file.end(), key.begin(), key.end());
        return std::size_t(found - file.begin()) + key.size();
    };
    std::vector<Damage> damages = {{4, 0x03},
                                   {5, 0x7f},
                                   {sizeOf("compression", "compression"), 2},
                                   {sizeOf("dataWindow", "box2i"), 15},
                                   {sizeOf("channels", "chlist"), 3},
                                   {map.headerEnd - 1, 'x'}};
    for (std::size_t i = 0; i < 3; ++i) {
        const std::size_t entry = map.headerEnd + i * 8;
        damages.push_back({entry, static_cast<unsigned char>(file[entry] ^ 0x55)});
        damages.push_back({entry + 5, 0x40});
        damages.push_back({map.chunks[i], static_cast<unsigned char>(file[map.chunks[i]] ^ 0x10)});
        damages.push_back({map.chunks[i] + 4, static_cast<unsigned char>(file[map.chunks[i] + 4] ^ 0x20)});
        damages.push_back({map.chunks[i] + 7, 0x10});
        damages.push_back({map.chunks[i] + 12, static_cast<unsigned char>(file[map.chunks[i] + 12] ^ 0xff)});
    }
    // An offset past the end with others after it within the file is a
    // damaged table, not a cut file; its top byte is read too.
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE("chunk " + std::to_string(i) + " sent past the end");
        Bytes damaged = file;
        damaged[map.headerEnd + i * 8 + 7] = 0x01;
        const Read read = readBoth(dir, "damaged.exr", damaged);
        EXPECT_EQ(read.result.error, ReadError::corrupt) << read.result.reason;
        EXPECT_EQ(read.result.detail, "chunk " + std::to_string(i) + " past the end at " + std::to_string(file.size()) +
                                          ", chunk " + std::to_string(i + 1) + " within it");
    }
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE("chunk " + std::to_string(i) + " sent into the header");
        Bytes damaged = file;
        damaged[map.headerEnd + i * 8 + 1] = 0;
        const Read read = readBoth(dir, "damaged.exr", damaged);
        EXPECT_EQ(read.result.error, ReadError::corrupt) << read.result.reason;
        EXPECT_EQ(read.result.detail, "chunk " + std::to_string(i) + " at " + std::to_string(map.chunks[i] & 0xff) +
                                          ", inside the headers");
    }
    {
        // Two entries at one offset.
        Bytes damaged = file;
        std::copy_n(file.begin() + std::ptrdiff_t(map.headerEnd), 8,
                    damaged.begin() + std::ptrdiff_t(map.headerEnd + 8));
        const Read read = readBoth(dir, "damaged.exr", damaged);
        EXPECT_EQ(read.result.error, ReadError::corrupt) << read.result.reason;
        EXPECT_EQ(read.result.detail, "two chunks at one offset");
    }
    {
        // A version the core does not take, in headers that are whole: no cut file.
        Bytes damaged = file;
        damaged[4] = 0x03;
        const Read read = readBoth(dir, "damaged.exr", damaged);
        EXPECT_EQ(read.result.error, ReadError::corrupt) << read.result.reason << " / " << read.result.detail;
    }
    for (const Damage& d : damages) {
        SCOPED_TRACE("byte " + std::to_string(d.at) + " made " + std::to_string(d.with));
        Bytes damaged = file;
        ASSERT_NE(damaged[d.at], d.with);
        damaged[d.at] = d.with;
        const Read read = readBoth(dir, "damaged.exr", damaged);
        EXPECT_FALSE(read.result);
        EXPECT_TRUE(read.result.error == ReadError::corrupt || read.result.error == ReadError::truncated ||
                    read.result.error == ReadError::unsupported)
            << toString(read.result.error) << ": " << read.result.reason << " / " << read.result.detail;
    }
}

// A tile whose data does not decode fails the read, wherever it is.
TEST(ExrBroken, ADamagedTileFailsTheRead) {
    TempDir dir;
    ExrImage image = basic(20, 12, "RGB", ExrType::half, 3, ExrLayout::tiled);
    image.tileWidth = image.tileHeight = 8;  // 3 x 2 tiles
    fillExrPattern(&image, 6, false);
    // Smooth, so that each tile is stored deflated, not as it is.
    for (std::size_t i = 0; i < image.values.size(); ++i) image.values[i] = float(i % 60) / 64.0f;
    const Bytes file = encodeExr(image);
    ASSERT_TRUE(readBoth(dir, "tiles.exr", file).result);
    // Each tile's leader is 20 bytes, its zlib stream's header right after.
    const ExrMap map = mapExr(file, 6);
    for (std::size_t tile = 0; tile < 6; ++tile) {
        SCOPED_TRACE("tile " + std::to_string(tile));
        const std::size_t offset = map.chunks[tile];
        ASSERT_LT(offset + 21, file.size());
        Bytes damaged = file;
        damaged[offset + 20] ^= 0xff;
        const Read read = readBoth(dir, "damaged.exr", damaged);
        EXPECT_EQ(read.result.error, ReadError::corrupt) << read.result.reason << " / " << read.result.detail;
        const std::string where = "tile " + std::to_string(tile % 3) + ", " + std::to_string(tile / 3) + ":";
        EXPECT_EQ(read.result.detail.rfind(where, 0), 0u) << read.result.detail;
        // Its size made to run into the chunk after it in the file.
        if (map.chunks[tile] == *std::max_element(map.chunks.begin(), map.chunks.end())) continue;
        Bytes longer = file;
        longer[offset + 16] = static_cast<unsigned char>(longer[offset + 16] + 8);
        const Read overlapping = readBoth(dir, "damaged.exr", longer);
        EXPECT_EQ(overlapping.result.error, ReadError::corrupt) << overlapping.result.reason;
        EXPECT_NE(overlapping.result.detail.find("run into the next chunk"), std::string::npos)
            << overlapping.result.detail;
    }
}

}  // namespace
}  // namespace imagetest
