// What a PNG costs against what it holds: image data too short for the rows
// its header claims, refused before the picture is allocated, and the
// densest real streams still read; Adam7 pictures touching memory as their
// data fills them; a stream that goes on past the last row inflated to its
// end and checked; an invalid IHDR named as such, not as too large.
#include "Allocations.h"
#include "LibpngReference.h"
#include "ReadBack.h"

#include <png.h>
#include <zlib.h>

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstring>

namespace imagetest {
namespace {

using host::image::ReadError;

void putBigEndian(Bytes* out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out->push_back(static_cast<unsigned char>(value >> (24 - 8 * i)));
}

void putChunk(Bytes* out, const char* type, const Bytes& data) {
    putBigEndian(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = out->size();
    out->insert(out->end(), type, type + 4);
    out->insert(out->end(), data.begin(), data.end());
    putBigEndian(out, static_cast<std::uint32_t>(crc32(0, out->data() + start, static_cast<uInt>(data.size() + 4))));
}

struct Header {
    std::uint32_t width;
    std::uint32_t height;
    int depth;
    int colour;
    int interlace;
};

Bytes ihdrData(const Header& h) {
    Bytes d;
    putBigEndian(&d, h.width);
    putBigEndian(&d, h.height);
    d.insert(d.end(), {static_cast<unsigned char>(h.depth), static_cast<unsigned char>(h.colour), 0, 0,
                       static_cast<unsigned char>(h.interlace)});
    return d;
}

// Signature, IHDR, the stream in IDAT chunks of `idatBytes`, and IEND
// unless `cut`.
Bytes pngOf(const Header& h, const Bytes& stream, std::size_t idatBytes = 1 << 20, bool cut = false) {
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    putChunk(&out, "IHDR", ihdrData(h));
    for (std::size_t at = 0; at < stream.size(); at += idatBytes)
        putChunk(&out, "IDAT", Bytes(stream.begin() + static_cast<std::ptrdiff_t>(at),
                                     stream.begin() + static_cast<std::ptrdiff_t>(std::min(stream.size(), at + idatBytes))));
    if (!cut) putChunk(&out, "IEND", {});
    return out;
}

Bytes zlibOf(const Bytes& raw, int level = 9) {
    Bytes out(compressBound(static_cast<uLong>(raw.size())));
    uLongf size = static_cast<uLongf>(out.size());
    EXPECT_EQ(compress2(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()), level), Z_OK);
    out.resize(size);
    return out;
}

// A zlib stream of `rows` filtered rows of zeros, `rowBytes` each with its
// filter byte, left open (no end, no Adler-32), then `padding` empty stored
// blocks: valid data that inflates to nothing.
Bytes openStreamOfZeroRows(std::size_t rowBytes, std::size_t rows, std::size_t padding) {
    z_stream z{};
    EXPECT_EQ(deflateInit(&z, 9), Z_OK);
    const Bytes zeros(rowBytes * rows, 0);
    Bytes out(compressBound(static_cast<uLong>(zeros.size())) + 64);
    z.next_in = const_cast<unsigned char*>(zeros.data());
    z.avail_in = static_cast<uInt>(zeros.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_SYNC_FLUSH), Z_OK);
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    for (std::size_t i = 0; i < padding; ++i) out.insert(out.end(), {0x00, 0x00, 0x00, 0xff, 0xff});
    return out;
}

constexpr Header kHugeRgba{16384, 16384, 8, 6, 0};
constexpr Header kFlatGrey{2048, 2048, 8, 0, 0};

// 2048 x 2048 grey zeros at zlib's best: about 1,030 bytes inflated a byte,
// next to deflate's most.
Bytes flatGreyStream() { return zlibOf(Bytes(std::size_t{2049} * 2048, 0)); }

TEST(PngBounds, ImageDataTooShortForItsRowsIsTruncatedBeforeThePicture) {
    const Bytes flat = flatGreyStream();
    const Bytes partFlat(flat.begin(), flat.begin() + static_cast<std::ptrdiff_t>(flat.size() * 3 / 4));
    const Bytes tiny = zlibOf(Bytes(10, 0));
    const std::string tinyHeld = "holds " + std::to_string(tiny.size()) + " bytes";
    struct Case {
        const char* name;
        Bytes file;
        std::string held;  // the bytes the message counts
    };
    const Case cases[] = {
        {"16384 x 16384 RGBA from a stream of 10 zeros", pngOf(kHugeRgba, tiny), tinyHeld},
        {"the same over IDAT chunks of one byte", pngOf(kHugeRgba, tiny, 1), tinyHeld},
        // Only the bytes in the file count, not the length the chunk claims.
        {"an IDAT claiming 1 MiB, the file cut after 100 of them",
         [] {
             Bytes f = pngOf(kHugeRgba, Bytes(1 << 20, 0), 1 << 20, true);
             f.resize(8 + 25 + 8 + 100);
             return f;
         }(),
         "holds 100 bytes"},
        // A chunk after the first IDAT counts for the image data only if it
        // is one, and only for the bytes of it the file holds.
        {"a 2 MiB text chunk after the IDAT",
         [&] {
             Bytes f = pngOf(kHugeRgba, tiny, 1 << 20, true);
             putChunk(&f, "tEXt", Bytes(2 << 20, 'a'));
             putChunk(&f, "IEND", {});
             return f;
         }(),
         tinyHeld},
        {"a second IDAT claiming 2 MiB, the file cut after 50 bytes of it",
         [&] {
             Bytes f = pngOf(kHugeRgba, tiny, 1 << 20, true);
             putChunk(&f, "IDAT", Bytes(2 << 20, 0));
             f.resize(f.size() - (2 << 20) - 4 + 50);
             return f;
         }(),
         "holds " + std::to_string(tiny.size() + 50) + " bytes"},
        {"Adam7 1-bit 16384 x 16384, its first pass in 600 bytes",
         pngOf({16384, 16384, 1, 0, 1}, openStreamOfZeroRows(257, 2048, 0), 1 << 20, true), "holds "},
        // Three quarters of the densest stream zlib makes: a bound of 2,064
        // bytes a byte would let it through to the rows.
        {"three quarters of a flat 2048 x 2048 picture's stream", pngOf(kFlatGrey, partFlat), "holds "},
        {"the same over IDAT chunks of 100 bytes", pngOf(kFlatGrey, partFlat, 100), "holds "},
        // 40 KB of chunk headers: from a file, looked up past the first block read.
        {"the same over IDAT chunks of one byte", pngOf(kFlatGrey, partFlat, 1), "holds "},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testalloc::refused = 0;
        testalloc::refuseFrom = std::size_t{4} << 20;
        const Read read = readBoth(dir, "short.png", c.file);
        testalloc::refuseFrom = 0;
        EXPECT_EQ(read.result.error, ReadError::truncated) << read.result.detail;
        EXPECT_NE(read.result.detail.find("the image data " + c.held), std::string::npos)
            << read.result.detail;
        EXPECT_NE(read.result.detail.find(" take "), std::string::npos) << read.result.detail;
        EXPECT_EQ(testalloc::refused, 0) << "an allocation of 4 MiB or more was tried";
    }
}

// Image data that holds exactly the bytes the rows need at 1,032 a byte
// (beyond the 64 KiB let through) goes on to the rows; a byte fewer, or
// rows a byte longer, are refused from its length.
TEST(PngBounds, ImageDataAtTheBoundGoesOnToTheRows) {
    // Four grey rows of 16,383 + 258 * 100 pixels: 64 KiB and 103,200 bytes
    // of filtered rows, the filter bytes counted; or 4 bytes more.
    struct Case {
        std::uint32_t width;
        std::size_t held;
        bool refused;
    };
    const Case cases[] = {{16383 + 258 * 100, 100, false}, {16383 + 258 * 100, 99, true}, {16384 + 258 * 100, 100, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x 4 from " + std::to_string(c.held) + " bytes");
        Bytes stream = zlibOf(Bytes(10, 0));
        stream.resize(c.held, 0);
        const Read read = readMemory(pngOf({c.width, 4, 8, 0, 0}, stream), "bound.png");
        EXPECT_NE(read.result.error, ReadError::none);
        EXPECT_EQ(read.result.detail.find("the image data holds ") != std::string::npos, c.refused)
            << read.result.detail;
    }
}

// Files at deflate's densest still read, from memory and from a file, in
// chunks whose headers lie past the reader's first block of the file (read
// ahead there, and the file's reading put back where it was).
TEST(PngBounds, DensestStreamsRead) {
    const Bytes flat = flatGreyStream();
    ASSERT_GT(flat.size() * 1032, std::size_t{2049} * 2048);
    ASSERT_LT(flat.size() * 1000, std::size_t{2049} * 2048) << "not near deflate's bound";
    const std::pair<const char*, std::size_t> splits[] = {{"one IDAT", 1 << 20}, {"IDATs of 100 bytes", 100},
                                                          {"IDATs of 5,000 bytes", 5000},
                                                          {"IDATs of one byte, 50 KB of them", 1}};
    TempDir dir;
    for (const auto& [name, idatBytes] : splits) {
        SCOPED_TRACE(name);
        const Read read = readBoth(dir, "flat.png", pngOf(kFlatGrey, flat, idatBytes));
        ASSERT_EQ(read.result.error, ReadError::none) << read.result.detail;
        ASSERT_EQ(read.width, 2048u);
        for (std::uint32_t r : {0u, 1024u, 2047u}) {
            const unsigned char* p = pixelAt(read, 2047 - r, r);
            EXPECT_EQ(std::vector<int>(p, p + 4), (std::vector<int>{0, 0, 0, 255}));
        }
    }
}

// Adam7 pictures of every shape near the passes' edges (one row, one
// column, sizes that leave passes empty, the early passes held packed in
// the odd rows or not) read as libpng reads them.
TEST(PngBounds, Adam7ShapesAsLibpng) {
    const std::pair<int, int> sizes[] = {{1, 1},  {1, 2},  {2, 1},   {1, 9},   {9, 1},  {2, 2},  {3, 3},
                                         {5, 3},  {3, 5},  {8, 8},   {9, 9},   {33, 17}, {17, 33}, {64, 3},
                                         {3, 64}, {101, 2}, {2, 101}, {7, 4}, {255, 9}};
    const std::pair<int, int> kinds[] = {{PNG_COLOR_TYPE_GRAY, 1}, {PNG_COLOR_TYPE_RGB, 8}, {PNG_COLOR_TYPE_RGB_ALPHA, 16}};
    for (const auto& [w, h] : sizes)
        for (const auto& [colour, depth] : kinds) {
            SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h) + " colour " + std::to_string(colour) + " depth " +
                         std::to_string(depth));
            PngImage image;
            image.width = w;
            image.height = h;
            image.colourType = colour;
            image.bitDepth = depth;
            image.interlaced = true;
            const int channels = colour == PNG_COLOR_TYPE_GRAY ? 1 : colour == PNG_COLOR_TYPE_RGB ? 3 : 4;
            std::uint32_t state = static_cast<std::uint32_t>(w * 977 + h);
            for (int i = 0; i < w * h * channels; ++i) {
                state = state * 1103515245u + 12345u;
                image.samples.push_back(static_cast<std::uint16_t>((state >> 8) & ((1u << depth) - 1)));
            }
            const Bytes file = encodePng(image);
            const Read ours = readMemory(file, "adam7.png");
            const ReferenceRead libpng = readPngWithLibpng(file.data(), file.size(), kLimits);
            ASSERT_EQ(ours.result.error, ReadError::none) << ours.result.detail;
            ASSERT_EQ(libpng.error, ReadError::none) << libpng.detail;
            EXPECT_TRUE(ours.pixels == libpng.pixels);
        }
}

#ifndef _WIN32
// Peak resident memory, in MiB, that reading `file` adds in a child process.
long residentGrowthMib(const Bytes& file) {
    const pid_t child = fork();
    if (child == 0) {
        struct rusage usage {};
        getrusage(RUSAGE_SELF, &usage);
        const long before = usage.ru_maxrss;
        host::image::Picture picture;
        const host::image::ReadResult result =
            host::image::readImageMemory(file.data(), file.size(), "touch.png", kLimits, &picture);
        getrusage(RUSAGE_SELF, &usage);
        const long grown = std::min(usage.ru_maxrss - before, 250L * 1024) / 1024;  // MiB, fits an exit status
        _exit(result.error == ReadError::truncated ? static_cast<int>(grown) : 255);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// 1-bit Adam7 pictures whose data holds their first passes and is then
// cut: the rows read touch about as much memory as their pixels take, not
// the eighth or quarter of the picture's rows they lie on (for 16384 x
// 16384, a 1 GiB picture: 128 and 256 MiB), nor, once pass 6 has begun, all
// its even rows. Padded with empty stored blocks to pass the image data's
// length check.
TEST(PngBounds, Adam7TouchesMemoryAsItsDataFillsIt) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's shadow of the 1 GiB picture counts in the resident figure";
#endif
    struct Case {
        const char* name;
        std::uint32_t side;
        std::size_t bytes;  // of filtered rows, all zeros
        long mostMiB;       // the packed pixels (4 bytes each) and the reader's buffers
    };
    const Case cases[] = {
        {"16384 x 16384, pass 1", 16384, std::size_t{257} * 2048, 16 + 8},
        {"16384 x 16384, passes 1 to 3", 16384, std::size_t{257} * 2048 * 3, 64 + 8},
        // Passes 1 to 5 (a quarter of the pixels, 16 MiB) and pass 6's first
        // row: half the picture is its even rows, 32 MiB.
        {"4096 x 4096, passes 1 to 5 and a row of pass 6", 4096, 527872 + 257, 16 + 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = pngOf({c.side, c.side, 1, 0, 1}, openStreamOfZeroRows(c.bytes, 1, 7000), 1 << 20, true);
        const long grown = residentGrowthMib(file);
        EXPECT_GE(grown, 0);
        EXPECT_LE(grown, c.mostMiB);
    }
}
#endif

TEST(PngBounds, StreamGoingOnPastTheLastRow) {
    // 64 x 8 RGB rows, then 1,000 bytes more, in one stream.
    const Header h{64, 8, 8, 2, 0};
    Bytes raw(std::size_t{8} * (64 * 3 + 1) + 1000, 9);
    for (std::size_t y = 0; y < 8; ++y) raw[y * (64 * 3 + 1)] = 0;
    const Bytes stream = zlibOf(raw);
    Bytes wrongCheck = stream;
    wrongCheck.back() ^= 0x40;
    Bytes unended = openStreamOfZeroRows(64 * 3 + 1, 9, 0);
    // Many times the block the rows are inflated in, past the last row.
    Bytes longer = raw;
    longer.resize(raw.size() + 300000, 0);
    struct Case {
        const char* name;
        Bytes file;
        ReadError want;
        const char* detail;
    };
    const Case cases[] = {
        {"its Adler-32 right", pngOf(h, stream), ReadError::none, ""},
        {"300 KB more, its Adler-32 right", pngOf(h, zlibOf(longer)), ReadError::none, ""},
        {"its Adler-32 wrong", pngOf(h, wrongCheck), ReadError::corrupt, "after the last row (Adler-32 mismatch)"},
        {"its Adler-32 wrong, the stream over IDATs of 7 bytes", pngOf(h, wrongCheck, 7), ReadError::corrupt,
         "after the last row (Adler-32 mismatch)"},
        {"no end before IEND", pngOf(h, unended), ReadError::corrupt,
         "goes on past the last row and does not end before the IEND chunk"},
        {"no end, the file cut after it", pngOf(h, unended, 1 << 20, true), ReadError::truncated,
         "before the end of the compressed image data"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Read read = readBoth(dir, "past.png", c.file);
        EXPECT_EQ(read.result.error, c.want) << read.result.detail;
        EXPECT_NE(read.result.detail.find(c.detail), std::string::npos) << read.result.detail;
    }
}

// IHDR's fields judged before its size: over the limit but invalid, a
// header is named invalid; valid, too large.
TEST(PngBounds, InvalidIhdrIsNamedInvalidNotTooLarge) {
    struct Case {
        const char* name;
        std::uint32_t length;
        Header header;
        ReadError want;
        const char* detail;
    };
    constexpr std::uint32_t big = 100000;
    const Case cases[] = {
        {"valid", 13, {big, big, 8, 2, 0}, ReadError::tooLarge, ""},
        {"a length of 0x2020200d", 0x2020200d, {big, big, 8, 2, 0}, ReadError::corrupt, "IHDR: invalid length 538976269"},
        {"a length of 14", 14, {big, big, 8, 2, 0}, ReadError::corrupt, "IHDR: invalid length 14"},
        {"interlace method 32", 13, {big, big, 8, 2, 32}, ReadError::corrupt, "IHDR: invalid interlace method 32"},
        {"colour type 7", 13, {big, big, 8, 7, 0}, ReadError::corrupt, "IHDR: invalid colour type 7 with bit depth 8"},
        {"RGB of bit depth 4", 13, {big, big, 4, 2, 0}, ReadError::corrupt, "IHDR: invalid colour type 2 with bit depth 4"},
        {"width 2^31", 13, {0x80000000u, big, 8, 2, 0}, ReadError::corrupt, "IHDR: invalid size 2147483648 x"},
        {"height 2^31", 13, {big, 0x80000000u, 8, 2, 0}, ReadError::corrupt, "IHDR: invalid size 100000 x 2147483648"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = pngOf(c.header, zlibOf(Bytes(100, 0)));
        file[8] = static_cast<unsigned char>(c.length >> 24);
        file[9] = static_cast<unsigned char>(c.length >> 16);
        file[10] = static_cast<unsigned char>(c.length >> 8);
        file[11] = static_cast<unsigned char>(c.length);
        const Read read = readMemory(file, "ihdr.png");
        EXPECT_EQ(read.result.error, c.want) << read.result.detail;
        EXPECT_NE(read.result.detail.find(c.detail), std::string::npos) << read.result.detail;
        const ReferenceRead libpng = readPngWithLibpng(file.data(), file.size(), kLimits);
        EXPECT_EQ(libpng.error, c.want) << libpng.detail;
    }
    // A zero size is judged from the head still, the file cut inside IHDR.
    {
        Bytes file = pngOf({0, 23045, 8, 2, 0}, {});
        file.resize(29);
        const Read read = readMemory(file, "ihdr.png");
        EXPECT_EQ(read.result.error, ReadError::corrupt) << read.result.detail;
        EXPECT_EQ(readPngWithLibpng(file.data(), file.size(), kLimits).error, ReadError::corrupt);
    }
    // Compression and filter methods too, each named.
    for (int field : {10, 11}) {
        Bytes file = pngOf({big, big, 8, 2, 0}, zlibOf(Bytes(100, 0)));
        file[16 + field] = 1;
        const std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, file.data() + 12, 17));
        for (int i = 0; i < 4; ++i) file[29 + i] = static_cast<unsigned char>(crc >> (24 - 8 * i));
        const Read read = readMemory(file, "ihdr.png");
        EXPECT_EQ(read.result.error, ReadError::corrupt) << read.result.detail;
        EXPECT_NE(read.result.detail.find(field == 10 ? "IHDR: invalid compression method 1"
                                                      : "IHDR: invalid filter method 1"),
                  std::string::npos)
            << read.result.detail;
    }
}

}  // namespace
}  // namespace imagetest
