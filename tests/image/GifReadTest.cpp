// GIF: the reader's bytes are giflib's own decode of the first frame (its
// indices and tables, composed here), and PIL's where PIL reads it the same
// way; broken files get giflib's verdict, cuts and flipped bytes included.
#include "GifFiles.h"
#include "ReadBack.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

namespace imagetest {
namespace {

using host::image::ReadError;

// Indices that make every neighbour differ, within `entries`.
std::vector<std::uint8_t> noiseIndices(int width, int height, int entries, std::uint32_t seed) {
    std::vector<std::uint8_t> out(std::size_t(width) * height);
    for (auto& v : out) {
        seed = seed * 1664525u + 1013904223u;
        v = static_cast<std::uint8_t>((seed >> 16) % unsigned(entries));
    }
    return out;
}

GifFrame frameOf(int left, int top, int width, int height, int entries, std::uint32_t seed) {
    GifFrame frame;
    frame.left = left;
    frame.top = top;
    frame.width = width;
    frame.height = height;
    frame.indices = noiseIndices(width, height, entries, seed);
    return frame;
}

GifImage screenOf(int width, int height, int tableSize) {
    GifImage image;
    image.screenWidth = width;
    image.screenHeight = height;
    if (tableSize > 0) image.globalTable = distinctColours(tableSize);
    return image;
}

// A screen-filling frame over a global table of `entries`.
GifImage plain(int width, int height, int entries, std::uint32_t seed = 1) {
    GifImage image = screenOf(width, height, entries);
    image.frames.push_back(frameOf(0, 0, width, height, entries, seed));
    return image;
}

struct GifCase {
    std::string name;
    std::function<GifImage()> make;
};

void PrintTo(const GifCase& c, std::ostream* os) { *os << c.name; }

std::vector<GifCase> gifCases() {
    std::vector<GifCase> cases;
    // Every size a colour table can have, each index used.
    for (int entries = 2; entries <= 256; entries *= 2)
        cases.push_back({"table" + std::to_string(entries), [entries] { return plain(23, 11, entries, unsigned(entries)); }});
    cases.push_back({"gif87a", [] {
                         GifImage image = plain(9, 5, 16);
                         image.gif89 = false;
                         return image;
                     }});
    // Interlaced, at heights that end each pass at a different place.
    for (int height : {1, 2, 3, 4, 5, 8, 9, 13, 17, 31}) {
        cases.push_back({"interlaced_height" + std::to_string(height), [height] {
                             GifImage image = plain(7, height, 32, unsigned(height));
                             image.frames[0].interlaced = true;
                             return image;
                         }});
    }
    cases.push_back({"localTable", [] {
                         GifImage image = plain(12, 6, 8);
                         image.frames[0].localTable = distinctColours(64, 3);
                         image.frames[0].indices = noiseIndices(12, 6, 64, 9);
                         return image;
                     }});
    cases.push_back({"localTableOnly", [] {
                         GifImage image = screenOf(12, 6, 0);
                         image.frames.push_back(frameOf(0, 0, 12, 6, 4, 5));
                         image.frames[0].localTable = distinctColours(4, 7);
                         return image;
                     }});
    cases.push_back({"transparentIndex", [] {
                         GifImage image = plain(10, 6, 8);
                         image.frames[0].transparent = 3;
                         return image;
                     }});
    cases.push_back({"graphicControlWithoutTransparency", [] {
                         GifImage image = plain(10, 6, 8);
                         image.frames[0].graphicControl = true;
                         return image;
                     }});
    // Two-entry tables are coded with 2-bit codes: indices 2 and 3 lie past the table.
    cases.push_back({"indexPastTable", [] {
                         GifImage image = screenOf(8, 4, 2);
                         image.frames.push_back(frameOf(0, 0, 8, 4, 4, 11));
                         return image;
                     }});
    cases.push_back({"transparentIndexPastTable", [] {
                         GifImage image = screenOf(8, 4, 2);
                         image.frames.push_back(frameOf(0, 0, 8, 4, 4, 12));
                         image.frames[0].transparent = 3;
                         return image;
                     }});
    cases.push_back({"frameAtAnOffset", [] {
                         GifImage image = screenOf(20, 15, 16);
                         image.frames.push_back(frameOf(5, 6, 7, 4, 16, 13));
                         return image;
                     }});
    cases.push_back({"interlacedTransparentFrameAtAnOffset", [] {
                         GifImage image = screenOf(20, 30, 16);
                         image.frames.push_back(frameOf(3, 2, 9, 19, 16, 14));
                         image.frames[0].interlaced = true;
                         image.frames[0].transparent = 0;
                         return image;
                     }});
    cases.push_back({"frameOverTheScreenEdge", [] {
                         GifImage image = screenOf(10, 10, 16);
                         image.frames.push_back(frameOf(6, 5, 8, 9, 16, 15));
                         return image;
                     }});
    cases.push_back({"frameOffTheScreen", [] {
                         GifImage image = screenOf(10, 10, 16);
                         image.frames.push_back(frameOf(12, 3, 4, 4, 16, 16));
                         return image;
                     }});
    // Only the first frame is read: the later ones, with their own tables
    // and transparency, change nothing.
    cases.push_back({"threeFrames", [] {
                         GifImage image = plain(16, 8, 16);
                         image.comment = "made for the tests";
                         image.frames.push_back(frameOf(2, 2, 5, 5, 4, 17));
                         image.frames.back().localTable = distinctColours(4, 9);
                         image.frames.back().transparent = 1;
                         image.frames.push_back(frameOf(0, 0, 16, 8, 16, 18));
                         return image;
                     }});
    // Large enough for 12-bit codes, table resets and many sub-blocks.
    cases.push_back({"noise256", [] { return plain(300, 200, 256, 19); }});
    cases.push_back({"oneLongRow", [] { return plain(5000, 1, 64, 20); }});
    cases.push_back({"oneTallColumn", [] {
                         GifImage image = plain(1, 3000, 64, 21);
                         image.frames[0].interlaced = true;
                         return image;
                     }});
    return cases;
}

// The RGBA PIL reads, top-down; empty without PIL.
struct PilRead {
    bool available = false;
    std::uint32_t width = 0, height = 0;
    Bytes rgba;
};

// PIL's output goes into `dir`, never beside the file: giflib's pictures are
// shared by every build tree.
PilRead readWithPil(const std::string& path, const TempDir& dir) {
    PilRead read;
#ifdef PIXELTAP_PIL_PYTHON
    const std::string out =
        (std::filesystem::path(dir.path()) / (std::filesystem::path(path).filename().string() + ".pil")).string();
    const std::string command = std::string("\"") + PIXELTAP_PIL_PYTHON + "\" \"" + PIXELTAP_GIF_PIL_SCRIPT + "\" \"" +
                                path + "\" \"" + out + "\"";
    if (std::system(command.c_str()) != 0) return read;
    std::ifstream in(out, std::ios::binary);
    in >> read.width >> read.height;
    in.get();
    read.rgba.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    read.available = read.rgba.size() == std::size_t(read.width) * read.height * 4;
    EXPECT_TRUE(read.available) << "PIL's output for " << path;
#else
    (void)path;
    (void)dir;
#endif
    return read;
}

// The reader against PIL, where PIL reads as the reader does: inside the
// frame (PIL fills the rest with the transparent or first index), at indices
// in the table (PIL gives the others grey), and with the frame on the screen
// (PIL grows the screen to hold it).
void expectSameAsPil(const Read& read, const GifDecoded& reference, const std::string& path, const TempDir& dir) {
    const PilRead pil = readWithPil(path, dir);
    if (!pil.available) return;
    const GifFrame& f = reference.frame;
    if (f.left + f.width > int(read.width) || f.top + f.height > int(read.height)) return;
    ASSERT_EQ(pil.width, read.width);
    ASSERT_EQ(pil.height, read.height);
    int compared = 0;
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x) {
            if (f.indices[std::size_t(y) * f.width + x] >= reference.tableSize) continue;
            const unsigned sx = unsigned(f.left + x), sy = unsigned(f.top + y);
            const unsigned char* want = pil.rgba.data() + (std::size_t(sy) * pil.width + sx) * 4;
            const unsigned char* got = pixelAt(read, sx, read.height - 1 - sy);
            ASSERT_TRUE(std::equal(got, got + 4, want)) << "PIL differs at (" << sx << ", " << sy << ")";
            ++compared;
        }
    EXPECT_GT(compared, 0);
}

class GifFormats : public ::testing::TestWithParam<GifCase> {
protected:
    TempDir dir_;
};

TEST_P(GifFormats, MatchesGiflibAndPil) {
    const Bytes file = encodeGif(GetParam().make());
    ASSERT_FALSE(file.empty()) << "giflib refused to write it";
    const std::string name = GetParam().name + ".gif";
    const Read read = readBoth(dir_, name, file);
    ASSERT_TRUE(read.result) << read.result.reason << " / " << read.result.detail;
    const GifDecoded slurp = decodeGifWithSlurp(file);
    ASSERT_TRUE(slurp.ok()) << "giflib error " << slurp.error;
    EXPECT_EQ(read.width, slurp.width);
    EXPECT_EQ(read.height, slurp.height);
    EXPECT_TRUE(read.pixels == slurp.rgba) << "the pixels differ from giflib's";
    const GifDecoded first = decodeGifFirstFrame(file);
    EXPECT_TRUE(first.rgba == slurp.rgba);
    expectSameAsPil(read, slurp, (std::filesystem::path(dir_.path()) / name).string(), dir_);
}

INSTANTIATE_TEST_SUITE_P(Generated, GifFormats, ::testing::ValuesIn(gifCases()),
                         [](const ::testing::TestParamInfo<GifCase>& info) { return info.param.name; });

// The decisions the reference holds too, said outright on one file: the
// frame's top-left pixel is the last buffer row's, a transparent pixel keeps
// its table colour, an index past the table is opaque black, and what the
// frame leaves uncovered is transparent black.
TEST(GifPixels, WhereTheFrameAndItsIndicesLand) {
    TempDir dir;
    GifImage image = screenOf(6, 5, 4);
    image.globalTable = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
    image.globalTable.resize(12);
    GifFrame frame;
    frame.left = 2;
    frame.top = 1;
    frame.width = 3;
    frame.height = 2;
    frame.transparent = 1;
    frame.localTable = {1, 2, 3, 4, 5, 6};  // two entries, 2-bit codes
    frame.indices = {0, 1, 2, 3, 0, 1};
    image.frames.push_back(frame);
    // An opaque picture of the same size read just before: its buffer is the
    // one the next read is likely given, so a picture not cleared shows it.
    const Read before = readBoth(dir, "opaque.gif", encodeGif(plain(6, 5, 4)));
    ASSERT_TRUE(before.result) << before.result.reason;
    const Read read = readBoth(dir, "where.gif", encodeGif(image));
    ASSERT_TRUE(read.result) << read.result.reason;
    ASSERT_EQ(read.width, 6u);
    ASSERT_EQ(read.height, 5u);
    const auto at = [&](unsigned x, unsigned yFromTop) {
        const unsigned char* p = pixelAt(read, x, read.height - 1 - yFromTop);
        return Bytes(p, p + 4);
    };
    EXPECT_EQ(at(2, 1), (Bytes{1, 2, 3, 255}));
    EXPECT_EQ(at(3, 1), (Bytes{4, 5, 6, 0}));
    EXPECT_EQ(at(4, 1), (Bytes{0, 0, 0, 255}));
    EXPECT_EQ(at(2, 2), (Bytes{0, 0, 0, 255}));
    EXPECT_EQ(at(3, 2), (Bytes{1, 2, 3, 255}));
    EXPECT_EQ(at(4, 2), (Bytes{4, 5, 6, 0}));
    for (unsigned y = 0; y < 5; ++y)
        for (unsigned x = 0; x < 6; ++x)
            if (y < 1 || y > 2 || x < 2 || x > 4) {
                EXPECT_EQ(at(x, y), (Bytes{0, 0, 0, 0})) << x << ", " << y;
            }
}

// A frame that covers all but a column or a row of the screen, off by one
// at any edge: those pixels are transparent black, whatever the buffer held
// before (an opaque picture of the same size is read just before each).
TEST(GifPixels, TheUncoveredRowOrColumnIsTransparentBlack) {
    TempDir dir;
    constexpr int kWidth = 40, kHeight = 30;
    struct Place {
        int left, top, width, height;
    };
    const Place places[] = {{1, 0, kWidth, kHeight},     {0, 1, kWidth, kHeight},    {0, 0, kWidth - 1, kHeight},
                            {0, 0, kWidth, kHeight - 1}, {0, 0, kWidth, kHeight}, {0, 0, kWidth + 5, kHeight + 5}};
    for (const Place& p : places) {
        SCOPED_TRACE(std::to_string(p.left) + ", " + std::to_string(p.top) + ", " + std::to_string(p.width) + " x " +
                     std::to_string(p.height));
        ASSERT_TRUE(readBoth(dir, "opaque.gif", encodeGif(plain(kWidth, kHeight, 16, 7))).result);
        GifImage image = screenOf(kWidth, kHeight, 16);
        image.frames.push_back(frameOf(p.left, p.top, p.width, p.height, 16, 8));
        const Bytes file = encodeGif(image);
        const Read read = readBoth(dir, "frame.gif", file);
        ASSERT_TRUE(read.result) << read.result.reason;
        EXPECT_TRUE(read.pixels == decodeGifWithSlurp(file).rgba);
    }
}

std::vector<std::filesystem::path> gifsIn(const std::filesystem::path& root) {
    std::vector<std::filesystem::path> out;
    for (const char* dir : {"pic", "tests"}) {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(root / dir, error))
            if (entry.path().extension() == ".gif") out.push_back(entry.path());
    }
    std::sort(out.begin(), out.end());
    return out;
}

Bytes contents(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The pictures of giflib's source package (scripts/setup unpacks it): an
// animation, interlacing, transparency among them. Without them this test
// fails rather than passing on nothing.
TEST(GifFiles, GiflibsOwnTestPictures) {
    const std::filesystem::path root = PIXELTAP_GIFLIB_SOURCE;
    ASSERT_TRUE(std::filesystem::is_directory(root / "pic"))
        << (root / "pic").string() << " is missing: run scripts/setup (it unpacks giflib's source package)";
    const std::vector<std::filesystem::path> files = gifsIn(root);
    EXPECT_GE(files.size(), 9u);
    TempDir dir;
    for (const auto& path : files) {
        SCOPED_TRACE(path.string());
        const Bytes file = contents(path);
        const Read read = readBoth(dir, path.filename().string(), file);
        ASSERT_TRUE(read.result) << read.result.reason << " / " << read.result.detail;
        const GifDecoded slurp = decodeGifWithSlurp(file);
        ASSERT_TRUE(slurp.ok()) << "giflib error " << slurp.error;
        EXPECT_EQ(read.width, slurp.width);
        EXPECT_EQ(read.height, slurp.height);
        EXPECT_TRUE(read.pixels == slurp.rgba) << "the pixels differ from giflib's";
        expectSameAsPil(read, slurp, path.string(), dir);
    }
}

// ---- broken files ----

// giflib's verdict on the first frame, in the reader's words.
// giflib reads a screen of no size; the reader does not.
ReadError expectedVerdict(const GifDecoded& reference) {
    if (reference.ok()) return reference.width == 0 || reference.height == 0 ? ReadError::corrupt : ReadError::none;
    if (reference.noColourTable || reference.emptyFrame) return ReadError::corrupt;
    switch (reference.error) {
    // giflib's word for an LZW code size over 8 too, when it has bytes to spare.
    case D_GIF_ERR_READ_FAILED: return reference.ranOut ? ReadError::truncated : ReadError::corrupt;
    case D_GIF_ERR_NO_SCRN_DSCR:
    case D_GIF_ERR_EOF_TOO_SOON: return ReadError::truncated;
    case D_GIF_ERR_NOT_GIF_FILE: return ReadError::notAnImage;
    default: return ReadError::corrupt;
    }
}

// A few small files whose every structure is exercised by the cuts and flips.
std::vector<std::pair<const char*, GifImage>> damageBases() {
    std::vector<std::pair<const char*, GifImage>> bases;
    bases.push_back({"plain", plain(9, 6, 8, 31)});
    GifImage rich = screenOf(12, 9, 16);
    rich.comment = "a comment";
    rich.frames.push_back(frameOf(1, 2, 8, 7, 8, 32));
    rich.frames[0].interlaced = true;
    rich.frames[0].transparent = 2;
    rich.frames[0].localTable = distinctColours(8, 4);
    rich.frames.push_back(frameOf(0, 0, 12, 9, 16, 33));
    bases.push_back({"interlacedLocalTransparentTwoFrames", rich});
    return bases;
}

Bytes cut(const Bytes& file, std::size_t size) { return Bytes(file.begin(), file.begin() + std::ptrdiff_t(size)); }

// Cut at every place one structure ends and the next begins: truncated
// while the first frame's data is incomplete, as giflib finds; read whole
// from the end of its sub-blocks on, later frames and trailer unread.
TEST(GifDamage, CutAtEveryBlockBoundary) {
    TempDir dir;
    for (const auto& [name, image] : damageBases()) {
        SCOPED_TRACE(name);
        const Bytes file = encodeGif(image);
        const Read whole = readBoth(dir, "whole.gif", file);
        ASSERT_TRUE(whole.result) << whole.result.reason;
        std::size_t frameEnd = 0;
        const std::vector<std::size_t> boundaries = gifBoundaries(file, &frameEnd);
        ASSERT_GT(frameEnd, 0u);
        ASSERT_GE(boundaries.size(), 8u);
        for (std::size_t at : boundaries) {
            SCOPED_TRACE("cut to " + std::to_string(at) + " of " + std::to_string(file.size()));
            const Bytes part = cut(file, at);
            const Read read = readBoth(dir, "cut.gif", part);
            if (at >= frameEnd) {
                ASSERT_TRUE(read.result) << read.result.reason;
                EXPECT_TRUE(read.pixels == whole.pixels);
                continue;
            }
            EXPECT_EQ(read.result.error, ReadError::truncated) << read.result.reason << " / " << read.result.detail;
            EXPECT_EQ(expectedVerdict(decodeGifFirstFrame(part)), ReadError::truncated);
            EXPECT_NE(read.result.reason.find("cannot read image '"), std::string::npos);
        }
    }
}

// Every byte flipped, two ways: the reader's verdict is giflib's on the
// first frame (and its pixels giflib's when both read it), but for the
// version, which must be 87a or 89a.
TEST(GifDamage, FlippedBytesGetGiflibsVerdict) {
    TempDir dir;
    int read = 0, refused = 0;
    for (const auto& [name, image] : damageBases()) {
        SCOPED_TRACE(name);
        const Bytes file = encodeGif(image);
        for (std::size_t i = 0; i < file.size(); ++i)
            for (unsigned char mask : {0x01, 0xff}) {
                SCOPED_TRACE("byte " + std::to_string(i) + " ^ " + std::to_string(mask));
                Bytes damaged = file;
                damaged[i] ^= mask;
                const Read got = readBoth(dir, "flipped.gif", damaged);
                const GifDecoded reference = decodeGifFirstFrame(damaged);
                ReadError want = i >= 3 && i < 6 ? ReadError::notAnImage : expectedVerdict(reference);
                // giflib names a code not in the table and sub-blocks that stop early alike.
                if (reference.error == D_GIF_ERR_IMAGE_DEFECT && got.result.error == ReadError::truncated)
                    want = ReadError::truncated;
                ASSERT_EQ(got.result.error, want) << got.result.reason << " / " << got.result.detail;
                if (want != ReadError::none) {
                    ++refused;
                    continue;
                }
                ++read;
                EXPECT_EQ(got.width, reference.width);
                EXPECT_TRUE(got.pixels == reference.rgba) << "the pixels differ from giflib's";
            }
    }
    EXPECT_GT(read, 0);
    EXPECT_GT(refused, 0);
}

// A GIF's bytes by hand, for what giflib's encoder will not write.
Bytes header(unsigned width, unsigned height, unsigned flags, const Bytes& table) {
    Bytes b = {'G', 'I', 'F', '8', '9', 'a'};
    put16(&b, width);
    put16(&b, height);
    b.insert(b.end(), {static_cast<unsigned char>(flags), 0, 0});
    return cat(b, table);
}

Bytes descriptor(unsigned left, unsigned top, unsigned width, unsigned height, unsigned flags) {
    Bytes b = {','};
    put16(&b, left);
    put16(&b, top);
    put16(&b, width);
    put16(&b, height);
    b.push_back(static_cast<unsigned char>(flags));
    return b;
}

// LZW data of 3-bit codes (code size 2) in one sub-block, then the terminator.
Bytes codes3(const std::vector<unsigned>& codes, bool terminator = true) {
    Bytes data;
    unsigned acc = 0, bits = 0;
    for (unsigned c : codes) {
        acc |= c << bits;
        bits += 3;
        while (bits >= 8) {
            data.push_back(static_cast<unsigned char>(acc));
            acc >>= 8;
            bits -= 8;
        }
    }
    if (bits != 0) data.push_back(static_cast<unsigned char>(acc));
    Bytes out = {2, static_cast<unsigned char>(data.size())};
    out = cat(out, data);
    if (terminator) out.push_back(0);
    return out;
}

// Clear, one index, clear... for each pixel: every code 3 bits wide.
std::vector<unsigned> flatCodes(const std::vector<unsigned>& pixels, bool end = true) {
    std::vector<unsigned> codes;
    for (unsigned p : pixels) codes.insert(codes.end(), {4, p});
    if (end) codes.push_back(5);
    return codes;
}

const Bytes kTable4 = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
Bytes gce(unsigned flags, unsigned index, unsigned length = 4) {
    Bytes b = {'!', 0xf9, static_cast<unsigned char>(length), static_cast<unsigned char>(flags), 0, 0,
               static_cast<unsigned char>(index)};
    b.resize(3 + length, 0);
    b.push_back(0);
    return b;
}

// A 2 x 1 picture over a 4-entry global table: indices 1, 2.
Bytes twoPixels(const Bytes& beforeFrame = {}) {
    return cat(cat(cat(cat(header(2, 1, 0x81, kTable4), beforeFrame), descriptor(0, 0, 2, 1, 0)), codes3(flatCodes({1, 2}))),
               {';'});
}

struct HandCase {
    const char* name;
    std::function<Bytes()> make;
    ReadError want;
    const char* reason;  // part of the sentence
    Bytes pixels;        // when read: RGBA, bottom row first
};

void PrintTo(const HandCase& c, std::ostream* os) { *os << c.name; }

std::vector<HandCase> handCases() {
    const Bytes one = {40, 50, 60, 255}, two = {70, 80, 90, 255};
    return {
        {"asWritten", [] { return twoPixels(); }, ReadError::none, "", cat(one, two)},
        {"transparentIndex", [] { return twoPixels(gce(1, 2)); }, ReadError::none, "", cat(one, {70, 80, 90, 0})},
        // The last Graphic Control Extension before the frame decides.
        {"lastGraphicControlDecides", [] { return twoPixels(cat(gce(1, 2), gce(1, 1))); }, ReadError::none, "",
         cat({40, 50, 60, 0}, two)},
        {"laterGraphicControlWithoutTransparency", [] { return twoPixels(cat(gce(1, 2), gce(0, 2))); },
         ReadError::none, "", cat(one, two)},
        // One whose block is not 4 bytes long gives none (giflib will not read it).
        {"graphicControlOfFiveBytes", [] { return twoPixels(gce(1, 2, 5)); }, ReadError::none, "", cat(one, two)},
        {"applicationAndCommentExtensions",
         [] { return twoPixels(cat({'!', 0xff, 3, 'a', 'b', 'c', 2, 'd', 'e', 0}, {'!', 0xfe, 1, 'x', 0})); },
         ReadError::none, "", cat(one, two)},
        // Codes after the frame's last pixel are not decoded, its sub-blocks skipped to the terminator.
        {"dataAfterTheLastPixel",
         [] {
             return cat(cat(cat(header(2, 1, 0x81, kTable4), descriptor(0, 0, 2, 1, 0)),
                            codes3({4, 1, 4, 2, 7, 7, 7, 7}, false)),
                        {3, 9, 9, 9, 0, ';'});
         },
         ReadError::none, "", cat(one, two)},
        {"noColourTable",
         [] { return cat(cat(cat(header(2, 1, 0x01, {}), descriptor(0, 0, 2, 1, 0)), codes3(flatCodes({1, 2}))), {';'}); },
         ReadError::corrupt, "no colour table", {}},
        {"trailerBeforeAnyFrame", [] { return cat(header(2, 1, 0x81, kTable4), {';'}); }, ReadError::corrupt,
         "without a picture", {}},
        {"unknownBlock", [] { return cat(header(2, 1, 0x81, kTable4), {0x00, ','}); }, ReadError::corrupt,
         "GIF file is corrupt", {}},
        {"frameOfNoWidth",
         [] { return cat(cat(cat(header(2, 1, 0x81, kTable4), descriptor(0, 0, 0, 1, 0)), codes3({4, 5})), {';'}); },
         ReadError::corrupt, "width or height of zero", {}},
        {"screenOfNoHeight", [] { Bytes f = twoPixels(); f[8] = 0; return f; }, ReadError::corrupt,
         "width or height of zero", {}},
        {"lzwCodeSize9",
         [] {
             Bytes f = twoPixels();
             f[13 + 12 + 10] = 9;
             return f;
         },
         ReadError::corrupt, "GIF file is corrupt", {}},
        // A code past the next free one: not in the table.
        {"codeNotInTheTable",
         [] { return cat(cat(cat(header(2, 1, 0x81, kTable4), descriptor(0, 0, 2, 1, 0)), codes3({4, 6, 5})), {';'}); },
         ReadError::corrupt, "GIF file is corrupt", {}},
        // Data that stops early in a whole file: an end code, or the sub-blocks' terminator.
        {"endCodeBeforeTheLastPixel",
         [] { return cat(cat(cat(header(2, 1, 0x81, kTable4), descriptor(0, 0, 2, 1, 0)), codes3({4, 1, 5})), {';'}); },
         ReadError::truncated, "GIF file is truncated", {}},
        {"subBlocksEndBeforeTheLastPixel",
         [] { return cat(cat(cat(header(2, 2, 0x81, kTable4), descriptor(0, 0, 2, 2, 0)), codes3({4, 1})), {';'}); },
         ReadError::truncated, "GIF file is truncated", {}},
        {"cutInTheLzwData", [] { Bytes f = twoPixels(); f.resize(13 + 12 + 12); return f; }, ReadError::truncated,
         "GIF file is truncated", {}},
        {"signatureCutShort", [] { return Bytes{'G', 'I', 'F', '8'}; }, ReadError::truncated, "GIF file is truncated", {}},
        {"threeLettersAlone", [] { return Bytes{'G', 'I', 'F'}; }, ReadError::truncated, "GIF file is truncated", {}},
        {"twoLettersAreNothing", [] { return Bytes{'G', 'I'}; }, ReadError::notAnImage, "not an image", {}},
        {"versionThatIsNone", [] { Bytes f = twoPixels(); f[4] = '8'; return f; }, ReadError::notAnImage,
         "not an image", {}},
        {"screenOverThePixelLimit", [] { return cat(header(65535, 65535, 0x81, kTable4), {';'}); }, ReadError::tooLarge,
         "GIF picture is 65535 x 65535 pixels, over the limit", {}},
        // A frame over the limit on a small screen (which would clip it).
        {"frameOverTheLimit",
         [] {
             Bytes f = cat(header(2, 1, 0x81, kTable4), descriptor(0, 0, 65535, 65535, 0));
             f.push_back(2);
             f.resize(f.size() + 2'000'000, 0x11);
             return f;
         },
         ReadError::tooLarge, "first frame is 65535 x 65535 pixels, over the pixel limit", {}},
    };
}

class GifHandMade : public ::testing::TestWithParam<HandCase> {};

TEST_P(GifHandMade, ReadOrRefusedWithTheRightReason) {
    TempDir dir;
    const HandCase& c = GetParam();
    const Read read = readBoth(dir, std::string(c.name) + ".gif", c.make());
    ASSERT_EQ(read.result.error, c.want) << read.result.reason << " / " << read.result.detail;
    EXPECT_NE(read.result.reason.find(c.reason), std::string::npos) << read.result.reason;
    if (c.want == ReadError::none) {
        EXPECT_EQ(read.pixels, c.pixels);
    }
}

INSTANTIATE_TEST_SUITE_P(Bytes, GifHandMade, ::testing::ValuesIn(handCases()),
                         [](const ::testing::TestParamInfo<HandCase>& info) { return std::string(info.param.name); });

// giflib agrees where it has a verdict of its own (the reader's own rules,
// the version and the colour table and the limits, aside).
TEST(GifHandMadeAgainstGiflib, SameVerdict) {
    for (const HandCase& c : handCases()) {
        const std::string name = c.name;
        if (name == "versionThatIsNone" || name.rfind("screenOver", 0) == 0 || name.rfind("frameOver", 0) == 0 ||
            name == "twoLettersAreNothing" || name == "threeLettersAlone" || name == "signatureCutShort")
            continue;
        SCOPED_TRACE(name);
        const GifDecoded reference = decodeGifFirstFrame(c.make());
        ReadError want = expectedVerdict(reference);
        if (reference.error == D_GIF_ERR_IMAGE_DEFECT && c.want == ReadError::truncated) want = ReadError::truncated;
        EXPECT_EQ(want, c.want) << "giflib error " << reference.error;
        if (c.want == ReadError::none) {
            EXPECT_EQ(reference.rgba, c.pixels);
        }
    }
}

// ---- what a file costs ----

TEST(GifCost, FewBytesClaimingAHugePictureAreRefusedBeforeItIsAllocated) {
    TempDir dir;
    // A 16384 x 16384 screen and a 1 x 1 frame: nothing in it wrong but its size.
    const Bytes screen = cat(cat(cat(header(16384, 16384, 0x81, kTable4), descriptor(0, 0, 1, 1, 0)),
                                 codes3(flatCodes({1}))),
                             {';'});
    const Read small = readBoth(dir, "screen.gif", screen);
    EXPECT_EQ(small.result.error, ReadError::tooLarge) << small.result.reason;
    EXPECT_NE(small.result.reason.find("claims a 16384 x 16384 screen from " + std::to_string(screen.size()) + " bytes"),
              std::string::npos)
        << small.result.reason;
    // The frame as large: its data cannot code it.
    Bytes frame = cat(cat(header(16384, 16384, 0x81, kTable4), descriptor(0, 0, 16384, 16384, 0)),
                      codes3(flatCodes({1, 2, 3, 1, 2, 3})));
    frame.resize(300, 0);
    const Read big = readBoth(dir, "frame.gif", frame);
    EXPECT_EQ(big.result.error, ReadError::truncated) << big.result.reason;
    EXPECT_NE(big.result.reason.find("first frame is 16384 x 16384 pixels, which takes at least 98293 bytes"),
              std::string::npos)
        << big.result.reason;
}

// The same with just enough bytes is read: the bounds are LZW's best
// rate, 2731 pixels a byte of the file, and for the screen 4 Mi pixels free.
TEST(GifCost, TheBoundsAreLzwsBestRate) {
    TempDir dir;
    // A 1 x 1 frame, the file made `size` bytes long after its trailer.
    const auto withScreen = [](unsigned width, unsigned height, std::size_t size) {
        Bytes f = cat(cat(cat(header(width, height, 0x81, kTable4), descriptor(0, 0, 1, 1, 0)), codes3(flatCodes({1}))),
                      {';'});
        if (f.size() < size) f.resize(size, 'x');
        return f;
    };
    EXPECT_TRUE(readBoth(dir, "free.gif", withScreen(2048, 2048, 0)).result);
    EXPECT_EQ(readBoth(dir, "over.gif", withScreen(2048, 2049, 0)).result.error, ReadError::tooLarge);
    // 2048 x 2049 pixels take 1537 bytes at 2731 a byte.
    EXPECT_EQ(readBoth(dir, "short.gif", withScreen(2048, 2049, 1536)).result.error, ReadError::tooLarge);
    EXPECT_TRUE(readBoth(dir, "paid.gif", withScreen(2048, 2049, 1537)).result);
    // A frame of 2731 pixels a byte of what follows its descriptor (read,
    // and found to end early), and one row more (refused unread).
    const auto withFrame = [](unsigned height) {
        Bytes f = cat(header(2731, height, 0x81, kTable4), descriptor(0, 0, 2731, height, 0));
        f.push_back(2);
        f.resize(f.size() + 100, 0);
        return f;
    };
    const Read paid = readBoth(dir, "frame.gif", withFrame(100));
    EXPECT_EQ(paid.result.error, ReadError::truncated);
    EXPECT_EQ(paid.result.reason.find("which takes at least"), std::string::npos) << paid.result.reason;
    const Read over = readBoth(dir, "frame.gif", withFrame(101));
    EXPECT_EQ(over.result.error, ReadError::truncated);
    EXPECT_NE(over.result.reason.find("which takes at least 101 bytes of image data, and 100 follow"), std::string::npos)
        << over.result.reason;
}

// Whatever comes before the frame, the bytes read are capped as a JPEG's
// are: 4 bytes a pixel of the limit and 1 MiB; the file's own length is no
// reason to refuse it (its later frames are never read).
TEST(GifCost, TheBytesReadAreCapped) {
    TempDir dir;
    Bytes comment = {'!', 0xfe};
    for (int i = 0; i < 5000; ++i) {
        comment.push_back(255);
        comment.resize(comment.size() + 255, 'c');
    }
    comment.push_back(0);
    const Bytes padded = twoPixels(comment);
    const host::image::Limits small{16, 65536};
    for (const bool fromFile : {false, true}) {
        SCOPED_TRACE(fromFile ? "file" : "memory");
        host::image::Picture picture;
        const std::string path = dir.write("padded.gif", padded);
        const host::image::ReadResult result =
            fromFile ? host::image::readImageFile(path, small, &picture)
                     : host::image::readImageMemory(padded.data(), padded.size(), path, small, &picture);
        EXPECT_EQ(result.error, ReadError::tooLarge);
        EXPECT_EQ(result.reason, "cannot read image '" + path + "': the GIF data runs past 1048640 bytes, more than a "
                                 "picture within the pixel limit can need");
        EXPECT_EQ(picture.pixels, nullptr);
    }
    // 2 MiB after the frame are not read.
    const Bytes later = cat(twoPixels(), Bytes(2u << 20, 'x'));
    host::image::Picture picture;
    EXPECT_TRUE(host::image::readImageMemory(later.data(), later.size(), "later.gif", small, &picture));
    std::free(picture.pixels);
}

// A frame's image data may run to 3 bytes a pixel and 4 KiB: a 2 x 1 frame
// in a stream of clear codes stops there, not at the end of the file.
TEST(GifCost, FrameDataPastWhatLzwCanSpendIsRefused) {
    TempDir dir;
    for (std::size_t clears : {std::size_t{10000}, std::size_t{11000}, std::size_t{2'000'000}}) {
        std::vector<unsigned> codes(clears, 4);
        const std::vector<unsigned> tail = flatCodes({1, 2});
        codes.insert(codes.end(), tail.begin(), tail.end());
        // 3-bit codes in sub-blocks of 255 bytes.
        const Bytes one = codes3(codes, false);
        Bytes data(one.begin() + 2, one.end());
        Bytes f = cat(header(2, 1, 0x81, kTable4), descriptor(0, 0, 2, 1, 0));
        f.push_back(2);
        for (std::size_t i = 0; i < data.size(); i += 255) {
            const std::size_t n = std::min<std::size_t>(255, data.size() - i);
            f.push_back(static_cast<unsigned char>(n));
            f.insert(f.end(), data.begin() + std::ptrdiff_t(i), data.begin() + std::ptrdiff_t(i + n));
        }
        f.insert(f.end(), {0, ';'});
        SCOPED_TRACE(std::to_string(data.size()) + " bytes of data");
        const Read read = readBoth(dir, "clears.gif", f);
        if (data.size() + data.size() / 255 + 1 <= 4096 + 6) {
            EXPECT_TRUE(read.result) << read.result.reason;
        } else {
            EXPECT_EQ(read.result.error, ReadError::corrupt) << read.result.reason;
            EXPECT_NE(read.result.reason.find("more than LZW can spend on its pixels"), std::string::npos)
                << read.result.reason;
        }
    }
}

// At the allowance exactly: a 60 x 17 frame (1020 pixels) may spend
// 1020 * 3 * 256 / 255 + 4096 = 7168 bytes on its sub-blocks, terminator
// included; sub-blocks of junk after its last pixel (skipped unread) bring
// it to that, and one byte more is refused.
TEST(GifCost, TheFrameDataAllowanceToTheByte) {
    TempDir dir;
    GifImage image = plain(60, 17, 16, 41);
    const Bytes file = encodeGif(image);
    std::size_t frameEnd = 0;
    (void)gifBoundaries(file, &frameEnd);
    ASSERT_GT(frameEnd, 0u);
    const std::size_t dataStart = 13 + 16 * 3 + 10 + 1;  // after the code size byte
    for (const std::size_t total : {std::size_t{7168}, std::size_t{7169}}) {
        SCOPED_TRACE(std::to_string(total) + " bytes of sub-blocks");
        // Junk sub-blocks, none of a single byte (that would be a terminator), before the terminator.
        std::size_t junk = total - (frameEnd - dataStart);
        Bytes padding;
        while (junk > 0) {
            std::size_t block = std::min<std::size_t>(junk, 256);
            if (junk - block == 1) block -= 1;
            padding.push_back(static_cast<unsigned char>(block - 1));
            padding.resize(padding.size() + block - 1, 0x5a);
            junk -= block;
        }
        const Bytes padded = inserted(file, frameEnd - 1, padding);
        const Read read = readBoth(dir, "allowance.gif", padded);
        if (total == 7168) {
            ASSERT_TRUE(read.result) << read.result.reason;
            EXPECT_TRUE(read.pixels == decodeGifWithSlurp(file).rgba);
        } else {
            EXPECT_EQ(read.result.error, ReadError::corrupt) << read.result.reason;
            EXPECT_NE(read.result.reason.find("runs past byte " + std::to_string(dataStart + 7168)), std::string::npos)
                << read.result.reason;
        }
    }
}

}  // namespace
}  // namespace imagetest
