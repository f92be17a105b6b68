// The host's PNG reader held to libpng (the reference reader of
// tests/support, which is how the host read PNG before): the same bytes and
// the same verdict on every PNG of the tests' fixtures, of libpng's own test
// pictures (PngSuite and contrib/testpngs), on a generated table of every
// colour type, bit depth, interlacing and filter type, and on damaged files.
// Where the two are meant to differ, the row says so and what the host's
// reader gives instead.
#include "LibpngReference.h"
#include "ReadBack.h"

#include <png.h>
#include <zlib.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

namespace imagetest {
namespace {

using host::image::ReadError;

// Compares byte by byte up to the shorter length and words the first mismatch, with four bytes to
// a pixel. In a picture 5 wide, byte 46 is pixel 11: column 1, buffer row 2, channel 2. Buffers
// that agree as far as the shorter one goes count as equal only if their lengths match too.
std::string firstDifference(const Bytes& got, const Bytes& want, std::uint32_t width) {
    for (std::size_t i = 0; i < std::min(got.size(), want.size()); ++i)
        if (got[i] != want[i]) {
            const std::size_t pixel = i / 4;
            return "pixel (" + std::to_string(pixel % width) + ", buffer row " + std::to_string(pixel / width) +
                   ") channel " + std::to_string(i % 4) + ": ours " + std::to_string(got[i]) + ", libpng " +
                   std::to_string(want[i]);
        }
    return got.size() == want.size() ? "" : "sizes differ";
}

// Both readers on the same bytes: the same verdict, and on success the same
// size and pixels.
::testing::AssertionResult sameAsLibpng(const Bytes& file) {
    // Only the error codes are held against each other. The detail texts of the two readers may
    // differ, and serve just to explain a failure.
    const Read ours = readMemory(file, "differential.png");
    const ReferenceRead libpng = readPngWithLibpng(file.data(), file.size(), kLimits);
    if (ours.result.error != libpng.error)
        return ::testing::AssertionFailure()
               << "verdicts differ: ours " << host::image::toString(ours.result.error) << " (" << ours.result.detail
               << "), libpng " << host::image::toString(libpng.error) << " (" << libpng.detail << ")";
    // Both refused with the same error, so there are no pixels to compare.
    if (!ours.result) return ::testing::AssertionSuccess();
    // The sizes are settled before the pixels, because firstDifference turns byte positions into
    // columns and rows with this width.
    if (ours.width != libpng.width || ours.height != libpng.height)
        return ::testing::AssertionFailure() << "sizes differ";
    if (ours.pixels != libpng.pixels)
        return ::testing::AssertionFailure() << firstDifference(ours.pixels, libpng.pixels, ours.width);
    return ::testing::AssertionSuccess();
}

constexpr int G = PNG_COLOR_TYPE_GRAY;
constexpr int GA = PNG_COLOR_TYPE_GRAY_ALPHA;
constexpr int RGB = PNG_COLOR_TYPE_RGB;
constexpr int RGBA = PNG_COLOR_TYPE_RGB_ALPHA;
constexpr int PAL = PNG_COLOR_TYPE_PALETTE;

// Samples per pixel in PngImage::samples. A palette picture has one, the index, although its
// decoded pixels are RGBA. What is none of the four types tested for is taken as RGBA.
int channelsOf(int colourType) {
    return colourType == G || colourType == PAL ? 1 : colourType == GA ? 2 : colourType == RGB ? 3 : 4;
}

struct Kind {
    int colourType;
    int bitDepth;
};
// The fifteen pairs of colour type and bit depth that PNG permits. The tests below loop over this
// table, so a pair left out here goes untested by both the small and the large generated pictures.
constexpr Kind kKinds[] = {{G, 1},   {G, 2},   {G, 4},    {G, 8},   {G, 16},  {RGB, 8},  {RGB, 16}, {PAL, 1},
                           {PAL, 2}, {PAL, 4}, {PAL, 8},  {GA, 8},  {GA, 16}, {RGBA, 8}, {RGBA, 16}};

// The array is indexed by the PNG colour type itself, whose values are 0, 2, 3, 4 and 6. The
// question marks fill the unused places 1 and 5, so the order of the names must stay.
std::string kindName(const Kind& k) {
    const char* names[] = {"grey", "?", "rgb", "palette", "greyAlpha", "?", "rgba"};
    return names[k.colourType] + std::to_string(k.bitDepth);
}

// Samples with runs and repeats (so every filter has something to predict)
// and noise; the first pixel's colour recurs so that a colour key hits.
PngImage picture(const Kind& k, int width, int height, bool trns, std::uint32_t seed) {
    PngImage image;
    image.width = width;
    image.height = height;
    image.colourType = k.colourType;
    image.bitDepth = k.bitDepth;
    // The largest sample the bit depth holds: 15 for 4 bits, 65535 for 16. It doubles as the bit
    // mask for the samples below.
    const std::uint32_t maxValue = (1u << k.bitDepth) - 1;
    // Zero for anything but a palette picture, which the sample loop uses to tell the two apart. A
    // palette has an entry for every index the depth can express, 16 for 4 bits, so no index
    // points past its end.
    const std::uint32_t paletteSize = k.colourType == PAL ? std::min<std::uint32_t>(maxValue + 1, 256) : 0;
    // The same seed gives the same picture on every run, so a failure named by its trace can be
    // repeated. The sequence of calls to next() is part of that: an extra call changes all the
    // samples after it.
    std::uint32_t state = seed * 2654435761u + 1;
    // A linear congruential generator modulo 2^32. Its lowest bits repeat after a few steps, so
    // they are shifted out and 24 bits are left.
    auto next = [&state] {
        state = state * 1103515245u + 12345u;
        return state >> 8;
    };
    const int channels = channelsOf(k.colourType);
    const std::size_t count = std::size_t(width) * height * channels;
    for (std::size_t i = 0; i < count; ++i) {
        // About one sample in three is the same channel of the pixel before plus 0 to 3, the
        // others are noise. The first pixel has nothing before it, so the index test must guard
        // the look back. The look back ignores row ends: a row's first pixel may follow the last
        // one of the row above.
        const std::uint32_t value = next() % 3 == 0 && i >= std::size_t(channels)
                                        ? image.samples[i - channels] + (next() & 3)
                                        : next();
        // Brings the value back into range after the small addition: for 8-bit grey, 255 + 3 = 258
        // becomes 2. A palette index is reduced by the palette's size instead.
        image.samples.push_back(static_cast<std::uint16_t>(paletteSize != 0 ? value % paletteSize : value & maxValue));
    }
    // Copies pixel 0 over pixels 3, 10, 17 and so on, all channels together. Even the smallest
    // table picture, 1 x 9, has its pixel 3 replaced this way.
    for (std::size_t i = 3 * channels; i + channels <= count; i += 7 * channels)
        for (int c = 0; c < channels; ++c) image.samples[i + c] = image.samples[c];
    for (std::uint32_t i = 0; i < paletteSize; ++i)
        for (int c = 0; c < 3; ++c) image.palette.push_back(static_cast<std::uint8_t>(next()));
    if (trns && k.colourType == PAL) {
        // Alpha for the first half of the entries, rounded up: 1 of 2, 8 of 16, 128 of 256. PNG
        // takes the entries without one as opaque, so both cases occur in one picture.
        for (std::uint32_t i = 0; i < (paletteSize + 1) / 2; ++i) image.trnsAlpha.push_back(static_cast<std::uint8_t>(next()));
    } else if (trns && (k.colourType == G || k.colourType == RGB)) {
        // Reached only by grey and RGB. The types with an alpha channel of their own may not carry
        // a tRNS, so for them the request is dropped without a word.
        image.trnsColour = true;
    }
    return image;
}

// Most significant byte first, as PNG stores its lengths: 0x01020304 becomes 01 02 03 04. The four
// bytes from `at` on must exist already, since nothing is grown here.
void putBigEndian(Bytes* file, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) (*file)[at + i] = static_cast<unsigned char>(value >> (24 - 8 * i));
}

// Builds a complete chunk: 4 bytes of length, 4 of type, the data and 4 of CRC, hence the 12. The
// type is copied unchecked, so that tests can pass illegal ones, but it must have four characters.
Bytes chunk(const std::string& type, const Bytes& data) {
    Bytes out(12 + data.size());
    putBigEndian(&out, 0, static_cast<std::uint32_t>(data.size()));
    for (std::size_t i = 0; i < 4; ++i) out[4 + i] = static_cast<unsigned char>(type[i]);
    for (std::size_t i = 0; i < data.size(); ++i) out[8 + i] = data[i];
    // The CRC covers type and data, so it has to come after both are in place. The chunk stands
    // alone in `out`, so its offset is 0.
    fixCrc(&out, {0, static_cast<std::uint32_t>(data.size()), type});
    return out;
}

// The data starts 8 bytes into the chunk, after length and type, and the CRC is left out. The
// chunk must come from this same file, as its offset is used as it is.
Bytes chunkData(const Bytes& file, const Chunk& c) {
    return Bytes(file.begin() + static_cast<std::ptrdiff_t>(c.offset + 8),
                 file.begin() + static_cast<std::ptrdiff_t>(c.offset + 8 + c.length));
}

// The file with its image data re-cut into IDAT chunks of `piece` bytes.
Bytes withIdatsOf(const Bytes& file, std::size_t piece) {
    // Two passes: the first joins the data of all IDATs, the second copies the other chunks and
    // puts the new IDATs in. `piece` must not be 0, or the cutting loop would not advance.
    Bytes data;
    // The 8-byte PNG signature belongs to no chunk and is copied on its own.
    Bytes out(file.begin(), file.begin() + 8);
    bool placed = false;
    const std::vector<Chunk> chunks = pngChunks(file);
    for (const Chunk& c : chunks)
        if (c.type == "IDAT") {
            const Bytes d = chunkData(file, c);
            data.insert(data.end(), d.begin(), d.end());
        }
    for (const Chunk& c : chunks) {
        if (c.type != "IDAT") {
            out.insert(out.end(), file.begin() + static_cast<std::ptrdiff_t>(c.offset),
                       file.begin() + static_cast<std::ptrdiff_t>(c.offset + 12 + c.length));
            continue;
        }
        // All the new IDATs go where the first old one stood and the later old ones are dropped.
        // This keeps them in one unbroken run, as PNG demands.
        if (placed) continue;
        placed = true;
        // The last piece takes what is left: 100 bytes in pieces of 64 give chunks of 64 and 36.
        for (std::size_t at = 0; at < data.size(); at += piece) {
            const Bytes part = chunk("IDAT", Bytes(data.begin() + static_cast<std::ptrdiff_t>(at),
                                                   data.begin() + static_cast<std::ptrdiff_t>(std::min(at + piece, data.size()))));
            out.insert(out.end(), part.begin(), part.end());
        }
    }
    return out;
}

// Takes the file by value and leaves the caller's alone. Offsets found in the old file still hold
// up to `at` and are off by the chunk's size after it. Of two chunks inserted at the same offset,
// the one inserted last comes first in the file.
Bytes withChunkAt(Bytes file, std::size_t at, const Bytes& chunkBytes) {
    file.insert(file.begin() + static_cast<std::ptrdiff_t>(at), chunkBytes.begin(), chunkBytes.end());
    return file;
}

// Gives the first chunk of the type, as a reference into `chunks`. The vector must outlive it:
// callers that pass a temporary take the offset, or a copy, within the same statement.
const Chunk& chunkOf(const std::vector<Chunk>& chunks, const std::string& type) {
    for (const Chunk& c : chunks)
        if (c.type == type) return c;
    // Static, so that the reference returned after a failed search stays valid. The failure is
    // recorded but the test runs on with this empty chunk.
    static const Chunk none{};
    ADD_FAILURE() << "no " << type;
    return none;
}

// ---- the generated table ----

TEST(PngDifferential, EveryKindFilterInterlacingAndOddWidth) {
    int files = 0;
    for (const Kind& kind : kKinds)
        for (bool interlaced : {false, true})
            for (int filter = -1; filter <= 4; ++filter)
                for (bool trns : {false, true}) {
                    // PNG allows no tRNS beside a real alpha channel, and picture() would ignore
                    // the wish, so these rounds would only repeat the ones without.
                    if (trns && (kind.colourType == GA || kind.colourType == RGBA)) continue;
                    // Odd widths up to 17 leave the rows of the shallow depths ending inside a
                    // byte: 17 pixels of 1 bit are two bytes and one bit. At width 1 some Adam7
                    // passes have no columns at all.
                    for (int width = 1; width <= 17; width += 2) {
                        // The filter spans only -1 to 4, so width * 31 + filter differs for every
                        // pair. Interlacing and tRNS are not in the seed: the samples are the same
                        // with and without them, which helps to narrow down a failure.
                        PngImage image = picture(kind, width, 9, trns, static_cast<std::uint32_t>(width * 31 + filter));
                        image.interlaced = interlaced;
                        image.filter = filter;
                        const Bytes file = encodePng(image);
                        SCOPED_TRACE(kindName(kind) + (interlaced ? " interlaced" : "") + " filter " +
                                     std::to_string(filter) + (trns ? " tRNS" : "") + " width " + std::to_string(width));
                        // An empty file would be refused by both readers alike and so pass the
                        // comparison, hence the stop here.
                        ASSERT_FALSE(file.empty());
                        EXPECT_TRUE(sameAsLibpng(file));
                        ++files;
                    }
                }
    // Guards against loops that quietly shrink. As they stand they give 2808 files: 11 kinds with
    // and without tRNS and 4 kinds without make 26, times 2 interlacings, 6 filters and 9 widths.
    EXPECT_GT(files, 1000);
}

// Rows long enough for the vector paths and many inflate calls, image data
// cut into chunks of every awkward size.
TEST(PngDifferential, LargePicturesAndSplitImageData) {
    for (const Kind& kind : kKinds)
        for (int filter = -1; filter <= 4; ++filter) {
            // One of the six filter settings is interlaced, so each kind gets one large interlaced
            // picture beside five plain ones.
            const bool interlaced = filter == 3;
            // 517 is 5 more than a multiple of 16, so work done in blocks of pixels leaves a rest
            // at the end of each row.
            PngImage image = picture(kind, 517, 131, kind.colourType != GA && kind.colourType != RGBA,
                                     static_cast<std::uint32_t>(filter + 100));
            image.interlaced = interlaced;
            image.filter = filter;
            const Bytes file = encodePng(image);
            SCOPED_TRACE(kindName(kind) + " filter " + std::to_string(filter));
            EXPECT_TRUE(sameAsLibpng(file));
        }
    PngImage image = picture({RGBA, 8}, 23, 19, false, 5);
    image.interlaced = true;
    const Bytes file = encodePng(image);
    // With pieces of 1 byte even the two-byte zlib header is spread over two chunks, and so is
    // every longer code in the stream.
    for (std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}, std::size_t{64}}) {
        SCOPED_TRACE("IDATs of " + std::to_string(piece) + " bytes");
        EXPECT_TRUE(sameAsLibpng(withIdatsOf(file, piece)));
    }
    // Over a megabyte of filtered rows in one stream, all Paeth.
    PngImage big = picture({RGBA, 8}, 1031, 301, false, 9);
    // Each row is 1031 * 4 + 1 = 4125 bytes with its filter byte, and 301 rows make 1,241,625.
    big.filter = 4;
    EXPECT_TRUE(sameAsLibpng(encodePng(big)));
}

// ---- damage ----

struct Base {
    const char* name;
    Bytes file;
};

std::vector<Base> damageBases() {
    PngImage rgb = picture({RGB, 8}, 13, 7, false, 1);
    rgb.compression = 0;  // stored blocks: damage lands on known bytes
    rgb.idatBytes = 64;
    PngImage palette = picture({PAL, 4}, 9, 5, true, 2);
    PngImage rgba16 = picture({RGBA, 16}, 7, 6, false, 3);
    rgba16.interlaced = true;
    rgba16.idatBytes = 100;
    PngImage grey = picture({G, 1}, 17, 3, true, 4);
    // The stored RGB picture must stay first: BitFlippedImageDataIsNamedByItsCrc takes entry 0.
    return {{"rgb8 stored", encodePng(rgb)},
            {"palette4 tRNS", encodePng(palette)},
            {"rgba16 interlaced", encodePng(rgba16)},
            {"grey1 tRNS", encodePng(grey)}};
}

TEST(PngDifferential, EveryCrcFlipped) {
    for (const Base& base : damageBases()) {
        for (const Chunk& c : pngChunks(base.file)) {
            SCOPED_TRACE(std::string(base.name) + ": CRC of the " + c.type + " at byte " + std::to_string(c.offset));
            Bytes file = base.file;
            // Flips one bit in the second of the four CRC bytes and leaves the data alone. What
            // follows depends on the chunk, so no verdict is written down here and libpng's is the
            // measure.
            file[c.offset + 8 + c.length + 1] ^= 0x10;
            EXPECT_TRUE(sameAsLibpng(file));
        }
    }
}

TEST(PngDifferential, CutAtEveryByte) {
    for (const Base& base : damageBases()) {
        for (std::size_t size = 0; size < base.file.size(); ++size) {
            SCOPED_TRACE(std::string(base.name) + " cut to " + std::to_string(size) + " bytes");
            const Bytes file(base.file.begin(), base.file.begin() + static_cast<std::ptrdiff_t>(size));
            // The chunks of the whole file, not of the cut one, since the place of IEND is needed
            // to sort the cuts. It relies on IEND being the last chunk.
            const std::vector<Chunk> chunks = pngChunks(base.file);
            const Chunk& iend = chunks.back();
            // Inside IEND's header the host's reader has the whole, checked
            // picture and takes it, as at IEND's first byte.
            if (size > iend.offset) {
                // The two readers are not compared on these cuts. Ours must succeed, and its
                // pixels are held against what libpng reads from the uncut file.
                const Read ours = readMemory(file, "cut.png");
                const ReferenceRead whole = readPngWithLibpng(base.file.data(), base.file.size(), kLimits);
                ASSERT_TRUE(ours.result) << ours.result.detail;
                EXPECT_EQ(ours.pixels, whole.pixels);
                continue;
            }
            EXPECT_TRUE(sameAsLibpng(file));
        }
    }
}

TEST(PngDifferential, BitFlippedImageDataIsNamedByItsCrc) {
    const Base base = damageBases()[0];
    for (const Chunk& c : pngChunks(base.file)) {
        if (c.type != "IDAT") continue;
        // Starts at byte 0, so in the first IDAT the zlib header is hit as well. The detail must
        // still name the CRC and not the header, so the reader may not report a decompression
        // fault ahead of it.
        for (std::uint32_t i = 0; i < c.length; i += 5) {
            Bytes file = base.file;
            // The stored CRC is left as it was. In a stored block a changed pixel byte still
            // inflates without complaint, so the checksums are what reveals it.
            file[c.offset + 8 + i] ^= 0x04;
            SCOPED_TRACE("bit flipped at byte " + std::to_string(c.offset + 8 + i));
            const Read ours = readMemory(file, "flip.png");
            EXPECT_EQ(ours.result.error, ReadError::corrupt);
            EXPECT_EQ(ours.result.detail, "IDAT at byte " + std::to_string(c.offset) + " fails its CRC");
            EXPECT_TRUE(sameAsLibpng(file));
        }
    }
}

// The zlib stream rewritten in one IDAT, its header and trailer as given.
Bytes withStream(const Bytes& file, const Bytes& stream) {
    // The new IDAT gets a correct CRC from chunk(), so a fault put into `stream` gets past the
    // chunk check and is met by the inflater. The stream goes where the first IDAT stood, and any
    // further ones are dropped.
    Bytes out(file.begin(), file.begin() + 8);
    bool placed = false;
    for (const Chunk& c : pngChunks(file)) {
        if (c.type == "IDAT") {
            if (!placed) {
                const Bytes idat = chunk("IDAT", stream);
                out.insert(out.end(), idat.begin(), idat.end());
            }
            placed = true;
            continue;
        }
        out.insert(out.end(), file.begin() + static_cast<std::ptrdiff_t>(c.offset),
                   file.begin() + static_cast<std::ptrdiff_t>(c.offset + 12 + c.length));
    }
    return out;
}

// The data of all IDATs in file order, which together form one zlib stream. withStream is the way
// back.
Bytes streamOf(const Bytes& file) {
    Bytes data;
    for (const Chunk& c : pngChunks(file))
        if (c.type == "IDAT") {
            const Bytes d = chunkData(file, c);
            data.insert(data.end(), d.begin(), d.end());
        }
    return data;
}

// The filtered rows of `file` deflated again with a window of 2^bits.
Bytes rowsDeflated(const Bytes& filtered, int bits) {
    z_stream z{};
    // A positive window size asks zlib for its own header and an Adler-32 trailer, which PNG
    // needs. The checksum is worked out from the rows given, so rows altered beforehand still come
    // with a correct one.
    deflateInit2(&z, 9, Z_DEFLATED, bits, 9, Z_DEFAULT_STRATEGY);
    // Room for the worst case, so that the single deflate call with Z_FINISH can complete.
    Bytes out(deflateBound(&z, static_cast<uLong>(filtered.size())) + 64);
    // The cast is for zlib's older signature, whose next_in is not const. deflate only reads its
    // input.
    z.next_in = const_cast<unsigned char*>(filtered.data());
    z.avail_in = static_cast<uInt>(filtered.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

Bytes inflated(const Bytes& stream) {
    // 4 MiB are far more than the pictures here need. A stream that inflates to more would fail in
    // uncompress and be reported.
    Bytes out(1 << 22);
    uLongf size = static_cast<uLongf>(out.size());
    if (uncompress(out.data(), &size, stream.data(), static_cast<uLong>(stream.size())) != Z_OK) ADD_FAILURE() << "uncompress";
    out.resize(size);
    return out;
}

// Rewrites just the two header bytes; the compressed data keeps its distances. The first holds
// log2 of the window less 8 above the method, 8. The second keeps its top three bits and gets a
// check value that makes the pair a multiple of 31. With 8 bits and a second byte of 0xda: 0x08,
// 0xc0 is 2240, which leaves 8, so 23 is added and 2263 = 73 * 31.
void setWindow(Bytes* stream, int bits) {
    (*stream)[0] = static_cast<unsigned char>(((bits - 8) << 4) | 8);
    (*stream)[1] = static_cast<unsigned char>((*stream)[1] & 0xe0);
    (*stream)[1] = static_cast<unsigned char>((*stream)[1] + (31 - ((*stream)[0] * 256 + (*stream)[1]) % 31) % 31);
}

// 64 x 32 RGBA rows that repeat every four: the stream reaches back over 1 KiB.
PngImage repeatingRows() {
    PngImage image;
    image.width = 64;
    image.height = 32;
    image.colourType = RGBA;
    // Filter type 0 leaves the samples as they are, so equal rows stay equal in the stream. With
    // its filter byte a row takes 257 bytes, and the same row lies 4 * 257 = 1028 bytes back. The
    // cases with a falsely declared 256-byte window build on that.
    image.filter = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64 * 4; ++x) image.samples.push_back(static_cast<std::uint16_t>((x * 37 + (y % 4) * 101) * 7 % 251));
    return image;
}

TEST(PngDifferential, DamagedStreamsAndChunks) {
    const PngImage image = repeatingRows();
    const Bytes plain = encodePng(image);
    const Bytes stream = streamOf(plain);
    const Bytes filtered = inflated(stream);
    const std::vector<Chunk> chunks = pngChunks(plain);
    const Chunk& ihdr = chunkOf(chunks, "IHDR");
    const std::size_t firstIdat = chunkOf(chunks, "IDAT").offset;

    struct Case {
        std::string name;
        Bytes file;
        ReadError want;
        bool asLibpng = true;  // libpng's verdict too
    };
    std::vector<Case> cases;
    {
        Bytes s = stream;
        s[s.size() - 1] ^= 1;
        cases.push_back({"a wrong Adler-32", withStream(plain, s), ReadError::corrupt});
    }
    {
        Bytes s = rowsDeflated(filtered, 15);
        setWindow(&s, 8);
        cases.push_back({"a window of 256 bytes, distances of 1 KiB", withStream(plain, s), ReadError::corrupt});
    }
    {
        Bytes s = rowsDeflated(filtered, 9);
        cases.push_back({"a window of 512 bytes, as used", withStream(plain, s), ReadError::none});
    }
    for (int row : {0, 17, 31}) {
        Bytes f = filtered;
        f[std::size_t(row) * (64 * 4 + 1)] = 5;
        cases.push_back({"filter byte 5 in row " + std::to_string(row), withStream(plain, rowsDeflated(f, 15)),
                         ReadError::corrupt});
    }
    cases.push_back({"a second IHDR", withChunkAt(plain, ihdr.offset + 25, chunk("IHDR", chunkData(plain, ihdr))),
                     ReadError::corrupt});
    cases.push_back({"an unknown critical chunk", withChunkAt(plain, firstIdat, chunk("CRIT", Bytes(10, 1))),
                     ReadError::corrupt});
    cases.push_back({"an unknown ancillary chunk", withChunkAt(plain, firstIdat, chunk("crIt", Bytes(10, 1))),
                     ReadError::none});
    for (const bool wrongCheck : {false, true}) {
        // The rows, then more compressed data: inflated to the stream's end,
        // so its Adler-32 is checked. libpng stops at the first byte past the
        // last row ("Extra compressed data", a warning) and reads either.
        Bytes more = filtered;
        more.insert(more.end(), 5000, 7);
        Bytes s = rowsDeflated(more, 15);
        if (wrongCheck) s[s.size() - 1] ^= 1;
        cases.push_back({std::string("more data than rows, then a ") + (wrongCheck ? "wrong" : "right") + " Adler-32",
                         withStream(plain, s), wrongCheck ? ReadError::corrupt : ReadError::none, !wrongCheck});
    }
    {
        Bytes s = stream;
        s.resize(s.size() - 4);
        cases.push_back({"the stream without its Adler-32", withStream(plain, s), ReadError::corrupt});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Read ours = readMemory(c.file, "damaged.png");
        EXPECT_EQ(ours.result.error, c.want) << ours.result.detail;
        if (c.asLibpng) {
            EXPECT_TRUE(sameAsLibpng(c.file));
        }
    }
}

// The edges of the zlib stream and of chunk lengths, on the picture above:
// what follows the stream's end, a fault in the rows before a cut, a
// window too small for the distances (inflated by zlib, worded by it), and
// the longest tRNS that is read against one a byte longer.
TEST(PngDifferential, StreamAndChunkEdges) {
    const PngImage image = repeatingRows();
    const Bytes plain = encodePng(image);
    const Bytes filtered = inflated(streamOf(plain));
    const PngImage paletteImage = picture({PAL, 8}, 16, 16, false, 11);
    const Bytes palette = encodePng(paletteImage);
    const std::size_t paletteIdat = chunkOf(pngChunks(palette), "IDAT").offset;

    struct Case {
        std::string name;
        Bytes file;
        ReadError want;
        std::string detail;  // a part of ours, when it says more than the verdict
    };
    std::vector<Case> cases;
    for (int bits : {9, 15}) {
        Bytes s = rowsDeflated(filtered, bits);
        s.insert(s.end(), 16, 0);
        cases.push_back({"zero bytes after the Adler-32, a window of 2^" + std::to_string(bits), withStream(plain, s),
                         ReadError::none, ""});
    }
    {
        Bytes f = filtered;
        f[0] = 7;
        Bytes file = withStream(plain, rowsDeflated(f, 15));
        const Chunk idat = chunkOf(pngChunks(file), "IDAT");
        file.resize(idat.offset + 8 + idat.length * 3 / 4);
        cases.push_back({"filter byte 7 in row 0, the file cut later in the same IDAT", file, ReadError::corrupt,
                         "row 0 has filter type 7"});
    }
    {
        Bytes s = rowsDeflated(filtered, 15);
        setWindow(&s, 8);
        cases.push_back({"a window of 256 bytes, distances of 1 KiB", withStream(plain, s), ReadError::corrupt,
                         "the compressed image data is damaged (invalid distance too far back)"});
    }
    {
        Bytes s = rowsDeflated(filtered, 15);
        setWindow(&s, 16);
        cases.push_back({"a window of 64 KiB", withStream(plain, s), ReadError::corrupt, "zlib header: window of 2^16 bytes"});
    }
    {
        Bytes s = rowsDeflated(filtered, 15);
        s[1] = static_cast<unsigned char>((s[1] & 0xe0) | 0x20);  // a preset dictionary, the check bits made good
        s[1] = static_cast<unsigned char>(s[1] + (31 - (s[0] * 256 + s[1]) % 31) % 31);
        Bytes file = withStream(plain, s);
        const Chunk idat = chunkOf(pngChunks(file), "IDAT");
        file.resize(idat.offset + 8 + idat.length * 3 / 4);
        cases.push_back({"a preset dictionary, the file cut later in the same IDAT", file, ReadError::corrupt,
                         "zlib header: a preset dictionary"});
    }
    {
        Bytes s = rowsDeflated(filtered, 15);
        s[0] = static_cast<unsigned char>((s[0] & 0xf0) | 7);  // compression method 7, the check bits made good
        s[1] = static_cast<unsigned char>(s[1] & 0xe0);
        s[1] = static_cast<unsigned char>(s[1] + (31 - (s[0] * 256 + s[1]) % 31) % 31);
        cases.push_back({"a zlib header of compression method 7", withStream(plain, s), ReadError::corrupt,
                         "zlib header: compression method 7"});
    }
    cases.push_back({"a tRNS of 256 entries in a palette of 256",
                     withChunkAt(palette, paletteIdat, chunk("tRNS", Bytes(256, 0x40))), ReadError::none, ""});
    cases.push_back({"a tRNS of 257 bytes in a palette picture",
                     withChunkAt(palette, paletteIdat, chunk("tRNS", Bytes(257, 0x40))), ReadError::none, ""});
    cases.push_back({"a tRNS of 257 bytes in an RGBA picture",
                     withChunkAt(plain, chunkOf(pngChunks(plain), "IDAT").offset, chunk("tRNS", Bytes(257, 1))),
                     ReadError::none, ""});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Read ours = readMemory(c.file, "edge.png");
        EXPECT_EQ(ours.result.error, c.want) << ours.result.detail;
        EXPECT_NE(ours.result.detail.find(c.detail), std::string::npos) << ours.result.detail;
        EXPECT_TRUE(sameAsLibpng(c.file));
    }
}

// Deflate data written a bit at a time: fields least significant bit first,
// Huffman codes most significant bit first.
class BitWriter {
public:
    void field(std::uint32_t value, int bits) {
        for (int i = 0; i < bits; ++i) put((value >> i) & 1);
    }
    void code(std::uint32_t value, int bits) {
        for (int i = bits - 1; i >= 0; --i) put((value >> i) & 1);
    }
    // A fixed-code literal or length symbol.
    void fixedSymbol(unsigned s) {
        if (s < 144) code(0x30 + s, 8);
        else if (s < 256) code(0x190 + s - 144, 9);
        else if (s < 280) code(s - 256, 7);
        else code(0xc0 + s - 280, 8);
    }
    // A final dynamic block's header: `litLengths` and `distLengths` sent
    // through a code-length code of lengths 0 to 15, each 4 bits.
    void dynamicHeader(const std::vector<int>& litLengths, const std::vector<int>& distLengths) {
        field(1, 1);
        field(2, 2);
        field(static_cast<std::uint32_t>(litLengths.size() - 257), 5);
        field(static_cast<std::uint32_t>(distLengths.size() - 1), 5);
        field(19 - 4, 4);
        for (int s : {16, 17, 18, 0, 8, 7, 9, 6, 10, 11, 5, 4, 12, 13, 3, 2, 14, 1, 15}) field(s < 16 ? 4 : 0, 3);
        for (int n : litLengths) code(static_cast<std::uint32_t>(n), 4);
        for (int n : distLengths) code(static_cast<std::uint32_t>(n), 4);
    }
    Bytes bytes() const { return bytes_; }

private:
    void put(unsigned bit) {
        if (bits_ % 8 == 0) bytes_.push_back(0);
        bytes_.back() = static_cast<unsigned char>(bytes_.back() | bit << (bits_ % 8));
        ++bits_;
    }
    Bytes bytes_;
    std::size_t bits_ = 0;
};

// Canonical codes of the lengths given, by symbol (RFC 1951, 3.2.2).
std::vector<std::uint32_t> canonicalCodes(const std::vector<int>& lengths) {
    std::vector<std::uint32_t> count(16, 0), next(16, 0), codes(lengths.size(), 0);
    for (int n : lengths) ++count[static_cast<std::size_t>(n)];
    count[0] = 0;
    for (std::size_t bits = 1, code = 0; bits < 16; ++bits) {
        code = (code + count[bits - 1]) << 1;
        next[bits] = static_cast<std::uint32_t>(code);
    }
    for (std::size_t s = 0; s < lengths.size(); ++s)
        if (lengths[s] != 0) codes[s] = next[static_cast<std::size_t>(lengths[s])]++;
    return codes;
}

// Streams that zlib (and libpng with it) refuses but that more lenient
// inflaters take: libdeflate reads every one of them as a picture. Whatever
// inflates the image data must keep these verdicts. Each stream makes the
// 200 x 200 grey picture of zeros (its filtered data all zeros): a stored
// block of zeros, then one block with the construct.
TEST(PngDifferential, StreamsZlibRefusesThatLenientInflatersTake) {
    PngImage image;
    image.width = 200;
    image.height = 200;
    image.colourType = G;
    image.samples.assign(200 * 200, 0);
    const Bytes plain = encodePng(image);
    const std::size_t filtered = 200 * 201;
    // A final fixed or dynamic block after `stored` zeros in a stored block.
    auto stream = [&](std::size_t stored, const std::function<void(BitWriter&)>& block) {
        Bytes s = {0x78, 0x01, 0};  // a stored block, not the last
        const auto n = static_cast<std::uint16_t>(stored);
        for (std::uint16_t v : {n, static_cast<std::uint16_t>(~n)}) {
            s.push_back(static_cast<unsigned char>(v & 0xff));
            s.push_back(static_cast<unsigned char>(v >> 8));
        }
        s.insert(s.end(), stored, 0);
        BitWriter w;
        block(w);
        const Bytes tail = w.bytes();
        s.insert(s.end(), tail.begin(), tail.end());
        const Bytes zeros(filtered, 0);
        const auto adler = static_cast<std::uint32_t>(adler32(1, zeros.data(), static_cast<uInt>(zeros.size())));
        for (int i = 3; i >= 0; --i) s.push_back(static_cast<unsigned char>(adler >> (8 * i)));
        return s;
    };
    // 286 literal and length symbols: 226 of 8 bits and 60 of 9, a whole code.
    std::vector<int> lit(286, 9);
    std::fill(lit.begin(), lit.begin() + 226, 8);
    std::vector<int> lit287(287, 9);  // 225 of 8 bits and 62 of 9
    std::fill(lit287.begin(), lit287.begin() + 225, 8);
    const std::vector<std::uint32_t> litCodes = canonicalCodes(lit), lit287Codes = canonicalCodes(lit287);

    struct Case {
        std::string name;
        Bytes stream;
        std::string detail;
    };
    const std::vector<Case> cases = {
        {"a fixed block's distance code 30", stream(filtered - 3, [](BitWriter& w) {
             w.field(1, 1);
             w.field(1, 2);
             w.fixedSymbol(257);  // length 3
             w.code(30, 5);
             w.field(0, 13);  // 24,577 bytes back, were code 30 a distance
             w.fixedSymbol(256);
         }),
         "(invalid distance code)"},
        {"a fixed block's length code 286", stream(filtered - 258, [](BitWriter& w) {
             w.field(1, 1);
             w.field(1, 2);
             w.fixedSymbol(286);  // 258 bytes, were it a length
             w.code(0, 5);        // one byte back
             w.fixedSymbol(256);
         }),
         "(invalid literal/length code)"},
        {"a dynamic block of 287 literal and length codes", stream(filtered - 1, [&](BitWriter& w) {
             w.dynamicHeader(lit287, {1, 1});
             w.code(lit287Codes[0], lit287[0]);
             w.code(lit287Codes[256], lit287[256]);
         }),
         "(too many length or distance symbols)"},
        {"a match in a dynamic block of no distance codes", stream(filtered - 4, [&](BitWriter& w) {
             w.dynamicHeader(lit, {0});
             w.code(litCodes[0], lit[0]);
             w.code(litCodes[257], lit[257]);  // length 3
             w.code(0, 1);                     // one byte back, were there a distance code
             w.code(litCodes[256], lit[256]);
         }),
         "(invalid distance code)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = withStream(plain, c.stream);
        const Read ours = readMemory(file, "lenient.png");
        EXPECT_EQ(ours.result.error, ReadError::corrupt) << ours.result.detail;
        EXPECT_NE(ours.result.detail.find("the compressed image data is damaged " + c.detail), std::string::npos)
            << ours.result.detail;
        EXPECT_TRUE(sameAsLibpng(file));
    }
}

// A read gives back all it took, with either inflater (zlib's for a
// narrow window, whose state is freed on its own): the heap in use is the
// same before and after, once the first reads have set up what lives on
// (glibc's per-thread cache of freed blocks, counted as in use, can take
// two reads to settle).
TEST(PngMemory, EachReadFreesWhatItTook) {
#if !defined(__GLIBC__) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "needs glibc's own heap and its figures (the address sanitizer finds leaks itself)";
#else
    if (mallinfo2().uordblks == 0) GTEST_SKIP() << "the heap gives no figures";
    const PngImage image = picture({RGB, 8}, 61, 40, false, 12);
    const Bytes plain = encodePng(image);
    const Bytes filtered = inflated(streamOf(plain));
    const Bytes narrow = withStream(plain, rowsDeflated(filtered, 9));
    for (const Bytes* file : {&plain, &narrow}) {
        SCOPED_TRACE(file == &plain ? "a window of 32 KiB" : "a window of 512 bytes");
        for (int i = 0; i < 3; ++i) {
            const std::size_t before = mallinfo2().uordblks;
            {
                host::image::Picture picture;
                const host::image::ReadResult result =
                    host::image::readImageMemory(file->data(), file->size(), "heap.png", kLimits, &picture);
                EXPECT_TRUE(result) << result.detail;
                std::free(picture.pixels);
            }
            if (i == 2) {
                EXPECT_EQ(mallinfo2().uordblks, before);
            }
        }
    }
#endif
}

// Chunks where they should not be, or not as they should be: each taken,
// ignored or refused as libpng does.
// `file` with byte `index` of its IHDR's data set to `value`, the CRC made good.
Bytes withIhdrByte(const Bytes& file, std::size_t index, unsigned char value) {
    // Relies on IHDR being the first chunk: its data is bytes 16 to 28, its CRC 29 to 32, and the
    // next chunk starts at 33. `index` runs from 0 to 12, where 10 is the compression method, 11
    // the filter method and 12 the interlace method.
    Bytes f(file.begin(), file.begin() + 8);
    Bytes ihdr(file.begin() + 16, file.begin() + 29);
    ihdr[index] = value;
    const Bytes replaced = chunk("IHDR", ihdr);
    f.insert(f.end(), replaced.begin(), replaced.end());
    f.insert(f.end(), file.begin() + 33, file.end());
    return f;
}

TEST(PngDifferential, ChunksOutOfPlace) {
    const PngImage greyImage = picture({G, 8}, 9, 4, false, 7);
    const Bytes grey = encodePng(greyImage);
    // The grey of pixel 0, which picture() repeats through the image, so a key wrongly used or
    // wrongly ignored changes pixels.
    const auto firstGrey = static_cast<unsigned char>(greyImage.samples[0]);
    PngImage paletteImage = picture({PAL, 4}, 9, 4, true, 8);
    const Bytes palette = encodePng(paletteImage);
    const std::vector<Chunk> greyChunks = pngChunks(grey);
    const std::vector<Chunk> paletteChunks = pngChunks(palette);
    const Chunk& plte = chunkOf(paletteChunks, "PLTE");
    const Chunk& trns = chunkOf(paletteChunks, "tRNS");
    const Bytes plteBytes = chunk("PLTE", chunkData(palette, plte));
    const Bytes trnsBytes = chunk("tRNS", chunkData(palette, trns));
    const std::size_t greyIdat = chunkOf(greyChunks, "IDAT").offset;
    const std::size_t paletteIdat = chunkOf(paletteChunks, "IDAT").offset;
    struct Case {
        const char* name;
        Bytes file;
        ReadError want;
    };
    const Case cases[] = {
        {"a PLTE in a grey picture", withChunkAt(grey, greyIdat, plteBytes), ReadError::none},
        {"a PLTE with a bad CRC in a grey picture",
         [&] { Bytes f = withChunkAt(grey, greyIdat, plteBytes); f[greyIdat + plteBytes.size() - 1] ^= 1; return f; }(),
         ReadError::corrupt},
        {"a second PLTE", withChunkAt(palette, paletteIdat, plteBytes), ReadError::corrupt},
        {"a PLTE of 59 bytes", [&] {
             Bytes f(palette.begin(), palette.begin() + static_cast<std::ptrdiff_t>(plte.offset));
             // 59 is not a multiple of 3, so the entries do not come out even.
             const Bytes odd = chunk("PLTE", Bytes(59, 3));
             f.insert(f.end(), odd.begin(), odd.end());
             f.insert(f.end(), palette.begin() + static_cast<std::ptrdiff_t>(plte.offset + 12 + plte.length), palette.end());
             return f;
         }(), ReadError::corrupt},
        // Entries past what the bit depth can index are dropped, and a tRNS
        // longer than what is left is ignored.
        {"a PLTE longer than its bit depth allows, and a tRNS as long", [&] {
             Bytes f(palette.begin(), palette.begin() + static_cast<std::ptrdiff_t>(plte.offset));
             Bytes entries = chunkData(palette, plte);
             // Twenty entries where 4 bits can index 16. After the cut to 16, the tRNS of 18 bytes
             // is too long, though it would have fitted the twenty.
             entries.resize(20 * 3, 7);
             for (const Bytes& c : {chunk("PLTE", entries), chunk("tRNS", Bytes(18, 0x40))}) f.insert(f.end(), c.begin(), c.end());
             // Goes on behind the old tRNS, so that both the old PLTE and the old tRNS are
             // replaced and neither occurs twice.
             f.insert(f.end(), palette.begin() + static_cast<std::ptrdiff_t>(trns.offset + 12 + trns.length), palette.end());
             return f;
         }(), ReadError::none},
        {"an empty PLTE in an RGB picture",
         withChunkAt(encodePng(picture({RGB, 8}, 5, 3, false, 9)), 33, chunk("PLTE", {})), ReadError::corrupt},
        {"an IHDR of compression method 1", withIhdrByte(grey, 10, 1), ReadError::corrupt},
        {"an IHDR of filter method 1", withIhdrByte(grey, 11, 1), ReadError::corrupt},
        {"an IHDR of interlace method 2", withIhdrByte(grey, 12, 2), ReadError::corrupt},
        {"an empty PLTE in a grey picture", withChunkAt(grey, greyIdat, chunk("PLTE", {})), ReadError::none},
        {"an empty PLTE in a grey picture with alpha",
         withChunkAt(encodePng(picture({GA, 8}, 5, 3, false, 9)), 33, chunk("PLTE", {})), ReadError::none},
        // A second PLTE is refused before its length is looked at.
        {"a second PLTE, too long to be one, in an RGB picture",
         withChunkAt(withChunkAt(encodePng(picture({RGB, 8}, 5, 3, false, 9)), 33, chunk("PLTE", Bytes(771, 5))), 33,
                     chunk("PLTE", {1, 2, 3})),
         ReadError::corrupt},
        // A PLTE too long to be used still counts as the picture's one.
        {"a PLTE too long to be one, then a second, in an RGB picture",
         withChunkAt(withChunkAt(encodePng(picture({RGB, 8}, 5, 3, false, 9)), 33, chunk("PLTE", {1, 2, 3})), 33,
                     chunk("PLTE", Bytes(771, 5))),
         ReadError::corrupt},
        {"a tRNS before PLTE in a palette picture", withChunkAt(palette, plte.offset, trnsBytes), ReadError::none},
        {"a tRNS before IHDR", withChunkAt(grey, 8, chunk("tRNS", {0, 1})), ReadError::corrupt},
        {"an IDAT before IHDR", withChunkAt(grey, 8, chunk("IDAT", {0, 1})), ReadError::corrupt},
        {"an ancillary chunk before IHDR", withChunkAt(grey, 8, chunk("teSt", {0, 1})), ReadError::none},
        {"a grey tRNS of 3 bytes", withChunkAt(grey, greyIdat, chunk("tRNS", {0, 1, 2})), ReadError::none},
        // Ignored, not read as the key of the picture's first grey.
        {"a grey tRNS of 3 bytes naming a grey of the picture",
         withChunkAt(grey, greyIdat, chunk("tRNS", {0, firstGrey, 0})), ReadError::none},
        // Only the low byte of a key of an 8-bit picture counts.
        {"a grey tRNS key over 255", withChunkAt(grey, greyIdat, chunk("tRNS", {4, firstGrey})), ReadError::none},
        {"a text chunk among the image data, the file ending after it",
         [&] {
             const Bytes split = withIdatsOf(grey, 10);
             // Chunk 0 is the IHDR and chunk 1 the first IDAT, so chunk 2 is an IDAT with image
             // data on both sides.
             const Chunk second = pngChunks(split)[2];
             Bytes f = withChunkAt(split, second.offset, chunk("tEXt", {'a', 0, 'b'}));
             // The tEXt has 3 bytes of data and 12 around them. The file therefore ends exactly
             // behind it, with the rest of the image data gone.
             f.resize(second.offset + 15);
             return f;
         }(),
         ReadError::corrupt},
        {"an IEND of no bytes among the image data", withChunkAt(withIdatsOf(grey, 10), pngChunks(withIdatsOf(grey, 10))[2].offset, chunk("IEND", {})),
         ReadError::corrupt},
        {"an unknown critical chunk of no bytes", withChunkAt(grey, greyIdat, chunk("CRIT", {})), ReadError::corrupt},
        {"a chunk type of no letters", withChunkAt(grey, greyIdat, chunk("\xe1\x01\x02\x03", {9})), ReadError::corrupt},
        {"a chunk type whose first byte alone is a letter", withChunkAt(grey, greyIdat, chunk("a\x01\x02\x03", {9})),
         ReadError::corrupt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Read ours = readMemory(c.file, "placed.png");
        EXPECT_EQ(ours.result.error, c.want) << ours.result.detail;
        EXPECT_TRUE(sameAsLibpng(c.file));
        // Cut inside the chunk in question, each reader waits for all of it.
        for (std::size_t keep : {std::size_t{20}, std::size_t{45}, c.file.size() - 30}) {
            const Bytes cutFile(c.file.begin(), c.file.begin() + static_cast<std::ptrdiff_t>(std::min(keep, c.file.size())));
            EXPECT_TRUE(sameAsLibpng(cutFile)) << "cut to " << keep;
        }
    }
}

// A tRNS before PLTE in an RGB picture: the palette cancels it, as libpng
// means to; libpng then gives RGB without alpha, which its old caller refused.
TEST(PngDifferential, RgbTrnsBeforePlteReadsOpaque) {
    // sameAsLibpng cannot be used for this picture, as the verdicts are meant to differ. Ours is
    // compared with libpng's reading of the same file without its tRNS.
    PngImage image = picture({RGB, 8}, 11, 6, true, 6);
    image.palette = {1, 2, 3, 4, 5, 6};
    const Bytes file = encodePng(image);
    std::vector<Chunk> chunks = pngChunks(file);
    const Chunk& trns = chunkOf(chunks, "tRNS");
    const Chunk& plte = chunkOf(chunks, "PLTE");
    // The cuts below copy the range from PLTE to tRNS, which would be an invalid range if the
    // encoder wrote them the other way round.
    ASSERT_LT(plte.offset, trns.offset);
    // tRNS moved in front of PLTE.
    Bytes moved(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(plte.offset));
    const auto trnsBytes = file.begin() + static_cast<std::ptrdiff_t>(trns.offset);
    moved.insert(moved.end(), trnsBytes, trnsBytes + 12 + trns.length);
    // The stretch from PLTE up to the old tRNS follows the moved chunk, and after that comes
    // everything behind the old tRNS. No chunk is lost or doubled, and the CRCs stay valid since
    // no chunk changes inside.
    moved.insert(moved.end(), file.begin() + static_cast<std::ptrdiff_t>(plte.offset), trnsBytes);
    moved.insert(moved.end(), trnsBytes + 12 + trns.length, file.end());
    Bytes without(file.begin(), trnsBytes);
    without.insert(without.end(), trnsBytes + 12 + trns.length, file.end());

    const Read ours = readMemory(moved, "order.png");
    ASSERT_TRUE(ours.result) << ours.result.detail;
    const ReferenceRead opaque = readPngWithLibpng(without.data(), without.size(), kLimits);
    ASSERT_EQ(opaque.error, ReadError::none);
    EXPECT_EQ(ours.pixels, opaque.pixels);
    EXPECT_EQ(readPngWithLibpng(moved.data(), moved.size(), kLimits).error, ReadError::unsupported)
        << "libpng now reads it: this difference can go";
}

// ---- files ----

std::vector<std::filesystem::path> pngsUnder(const std::filesystem::path& dir) {
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
        if (entry.is_regular_file() && entry.path().extension() == ".png") found.push_back(entry.path());
    // The order in which a directory is walked is unspecified; sorting makes the runs comparable.
    std::sort(found.begin(), found.end());
    return found;
}

Bytes contents(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The pictures libpng ships for its own tests, from Debian's source package
// (scripts/setup unpacks it); without them this test fails rather than
// passing on nothing.
TEST(PngDifferential, LibpngsOwnTestPictures) {
    const std::filesystem::path root = PIXELTAP_LIBPNG_SOURCE;
    for (const char* dir : {"contrib/pngsuite", "contrib/testpngs"}) {
        ASSERT_TRUE(std::filesystem::is_directory(root / dir))
            << (root / dir).string() << " is missing: run scripts/setup (it unpacks libpng's source package)";
        const std::vector<std::filesystem::path> files = pngsUnder(root / dir);
        // A half-unpacked source tree would otherwise pass on the few pictures it has.
        EXPECT_GT(files.size(), 40u) << dir;
        for (const auto& path : files) {
            SCOPED_TRACE(path.string());
            EXPECT_TRUE(sameAsLibpng(contents(path)));
        }
    }
}

TEST(PngDifferential, TheTestsOwnFixtures) {
    const std::vector<std::filesystem::path> files = pngsUnder(PIXELTAP_FIXTURE_PNGS);
    // With no fixtures the loop would check nothing and the test would pass.
    EXPECT_FALSE(files.empty());
    for (const auto& path : files) {
        SCOPED_TRACE(path.string());
        EXPECT_TRUE(sameAsLibpng(contents(path)));
    }
}

}  // namespace
}  // namespace imagetest
