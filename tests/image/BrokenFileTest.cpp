// Files the reader must refuse, each with the right error and a reason that
// names the file; and paths that are no file at all.
#include "Encoders.h"

#include <png.h>
#include <turbojpeg.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <functional>

namespace imagetest {
namespace {

using host::image::ReadError;

// A 64 x 64 RGB picture of noise, stored without compression in IDAT chunks
// of about 1 KiB, so that cuts and damage can land in the middle of the data.
Bytes noisePng(int colourType = PNG_COLOR_TYPE_RGB) {
    PngImage image;
    image.width = 64;
    image.height = 64;
    image.colourType = colourType;
    image.compression = 0;
    image.idatBytes = 1024;
    std::uint32_t state = 7;
    const int channels = colourType == PNG_COLOR_TYPE_RGB ? 3 : 4;
    for (int i = 0; i < 64 * 64 * channels; ++i) {
        state = state * 1664525u + 1013904223u;
        image.samples.push_back(static_cast<std::uint16_t>(state >> 24));
    }
    return encodePng(image);
}

Chunk chunkOf(const Bytes& file, const std::string& type, int nth = 0) {
    for (const Chunk& chunk : pngChunks(file))
        if (chunk.type == type && nth-- == 0) return chunk;
    ADD_FAILURE() << "no chunk " << type;
    return {};
}

Bytes cut(Bytes file, std::size_t size) {
    file.resize(size);
    return file;
}

void putBigEndian(Bytes* file, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) (*file)[at + i] = static_cast<unsigned char>(value >> (24 - 8 * i));
}

// IHDR with another size, its CRC made good so only the size is wrong.
Bytes withSize(std::uint32_t width, std::uint32_t height) {
    Bytes file = noisePng();
    const Chunk ihdr = chunkOf(file, "IHDR");
    putBigEndian(&file, ihdr.offset + 8, width);
    putBigEndian(&file, ihdr.offset + 12, height);
    fixCrc(&file, ihdr);
    return file;
}

Bytes badCrc(const std::string& type, int nth) {
    Bytes file = noisePng();
    const Chunk chunk = chunkOf(file, type, nth);
    file[chunk.offset + 8 + chunk.length] ^= 0x55;
    return file;
}

// Stored deflate blocks with a broken block header, CRC made good: only
// zlib can notice.
Bytes corruptZlib() {
    Bytes file = noisePng();
    const Chunk idat = chunkOf(file, "IDAT");
    file[idat.offset + 8 + 2] = 0xff;  // the first block's header: reserved block type 3
    fixCrc(&file, idat);
    return file;
}

Bytes jpeg() {
    Bytes pixels(64 * 48 * 3);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<unsigned char>(i * 31 % 251);
    return encodeJpeg(pixels, 64, 48, TJPF_RGB, TJSAMP_420, 90, false);
}

// The 64 x 48 JPEG with the frame header's size changed.
Bytes jpegSized(unsigned width, unsigned height) {
    Bytes f = jpeg();
    const std::size_t sof = jpegMarker(f, 0xc0);  // height, width at +5
    f[sof + 5] = static_cast<unsigned char>(height >> 8);
    f[sof + 6] = static_cast<unsigned char>(height & 0xff);
    f[sof + 7] = static_cast<unsigned char>(width >> 8);
    f[sof + 8] = static_cast<unsigned char>(width & 0xff);
    return f;
}

// Stray bytes where a marker of a progressive file's second scan should be:
// past the first scan's data, so it is damage in the image data.
Bytes progressiveWithJunkBeforeSecondScan() {
    Bytes pixels(64 * 48 * 3);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<unsigned char>(i * 31 % 251);
    const Bytes f = encodeJpeg(pixels, 64, 48, TJPF_RGB, TJSAMP_420, 90, true);
    for (std::size_t i = jpegMarker(f, 0xda) + 2; i + 1 < f.size(); ++i)
        if (f[i] == 0xff && f[i + 1] == 0xda) return inserted(f, i, {0x12, 0x34});
    ADD_FAILURE() << "no second scan";
    return f;
}

Bytes tga(unsigned width, unsigned height, std::size_t pixelBytes) {
    Bytes b(18 + pixelBytes, 0x40);
    std::fill(b.begin(), b.begin() + 18, 0);
    b[2] = 2;  // uncompressed true-colour
    b[12] = static_cast<unsigned char>(width & 0xff);
    b[13] = static_cast<unsigned char>(width >> 8);
    b[14] = static_cast<unsigned char>(height & 0xff);
    b[15] = static_cast<unsigned char>(height >> 8);
    b[16] = 24;
    return b;
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

struct BrokenCase {
    const char* name;
    const char* fileName;
    std::function<Bytes()> make;
    ReadError want;
};

std::vector<BrokenCase> brokenCases() {
    return {
        {"empty", "empty.png", [] { return Bytes{}; }, ReadError::notAnImage},
        {"text named png", "notes.png", [] { return text("just some words, not a picture\n"); }, ReadError::notAnImage},
        {"gif", "anim.gif", [] { return text("GIF89a\x01\x00\x01\x00"); }, ReadError::unsupported},
        {"png cut in its signature", "sig.png", [] { return cut(noisePng(), 3); }, ReadError::truncated},
        {"png cut after its signature", "sig8.png", [] { return cut(noisePng(), 8); }, ReadError::truncated},
        {"png cut inside IHDR", "ihdr.png", [] { return cut(noisePng(), 20); }, ReadError::truncated},
        {"png cut after IHDR", "afterihdr.png", [] { return cut(noisePng(), 33); }, ReadError::truncated},
        {"png cut inside the first IDAT", "idat1.png",
         [] { const Bytes f = noisePng(); return cut(f, chunkOf(f, "IDAT").offset + 100); }, ReadError::truncated},
        {"png cut half way", "half.png", [] { const Bytes f = noisePng(); return cut(f, f.size() / 2); }, ReadError::truncated},
        {"png text-mode damage", "crlf.png",
         [] { Bytes f = noisePng(); f[4] = '\n'; return f; }, ReadError::corrupt},
        {"png bad IHDR CRC", "crc0.png", [] { return badCrc("IHDR", 0); }, ReadError::corrupt},
        {"png bad CRC in an early IDAT", "crc1.png", [] { return badCrc("IDAT", 1); }, ReadError::corrupt},
        {"png corrupt zlib data", "zlib.png", corruptZlib, ReadError::corrupt},
        {"png width 0", "w0.png", [] { return withSize(0, 64); }, ReadError::corrupt},
        {"png height 0", "h0.png", [] { return withSize(64, 0); }, ReadError::corrupt},
        {"png 100000 x 100000", "huge.png", [] { return withSize(100000, 100000); }, ReadError::tooLarge},
        {"png 60000 x 60000 (sides fit, pixels do not)", "wide.png", [] { return withSize(60000, 60000); }, ReadError::tooLarge},
        {"jpeg cut in its signature", "sig.jpg", [] { return cut(jpeg(), 2); }, ReadError::truncated},
        {"jpeg cut in its header", "head.jpg", [] { return cut(jpeg(), 100); }, ReadError::truncated},
        {"jpeg cut in its scan", "scan.jpg", [] { const Bytes f = jpeg(); return cut(f, f.size() * 2 / 3); }, ReadError::truncated},
        {"jpeg cut before EOI", "eoi.jpg", [] { const Bytes f = jpeg(); return cut(f, f.size() - 2); }, ReadError::truncated},
        {"jpeg 65535 x 65535", "huge.jpg", [] { return jpegSized(65535, 65535); }, ReadError::tooLarge},
        {"jpeg width 0", "w0.jpg", [] { return jpegSized(0, 48); }, ReadError::corrupt},
        {"jpeg height 0", "h0.jpg", [] { return jpegSized(64, 0); }, ReadError::corrupt},
        // More than the entropy decoder reads ahead of the last block.
        {"jpeg junk after its image data", "junk.jpg",
         [] { const Bytes f = jpeg(); return inserted(f, f.size() - 2, Bytes(64, 0x12)); }, ReadError::corrupt},
        {"jpeg junk before its second scan", "scan2.jpg", progressiveWithJunkBeforeSecondScan, ReadError::corrupt},
        {"tga width 0", "w0.tga", [] { return tga(0, 2, 0); }, ReadError::corrupt},
        {"tga 65535 x 65535", "huge.tga", [] { return tga(65535, 65535, 30); }, ReadError::tooLarge},
        {"tga cut in its pixels", "short.tga", [] { return tga(16, 16, 16 * 16 * 3 - 40); }, ReadError::truncated},
        {"tga cut in its last row", "lastrow.tga", [] { return tga(4, 4, 4 * 4 * 3 - 2); }, ReadError::truncated},
        {"tga RLE cut short", "rle.tga",
         [] {
             Bytes f = tga(8, 8, 4);
             f[2] = 10;     // RLE true-colour
             f[18] = 0x85;  // a run of 6, then data for 64 pixels never comes
             return f;
         }, ReadError::truncated},
        {"bmp cut in its header", "head.bmp", [] { return text("BM\x36\x00\x00\x00\x00\x00"); }, ReadError::truncated},
    };
}

TEST(BrokenFiles, RefusedWithTheRightErrorAndTheFileNamed) {
    TempDir dir;
    for (const BrokenCase& c : brokenCases()) {
        SCOPED_TRACE(c.name);
        const Read read = readBoth(dir, c.fileName, c.make());
        EXPECT_EQ(read.result.error, c.want) << read.result.reason << " / " << read.result.detail;
        EXPECT_EQ(read.result.reason.rfind("cannot read image '", 0), 0u) << read.result.reason;
        EXPECT_NE(read.result.reason.find(c.fileName), std::string::npos) << read.result.reason;
        EXPECT_FALSE(read.result.detail.empty());
        EXPECT_TRUE(read.pixels.empty());
    }
}

// BMP variants stb_image knows and does not take are named, not called corrupt.
TEST(BrokenFiles, UnsupportedBmpVariantsAreNamed) {
    TempDir dir;
    struct Case {
        const char* name;
        Bytes bytes;
        const char* says;
    };
    const Bytes pixels(16, 0);
    const Case cases[] = {
        {"rle8", cat(bmpHeader(4, 4, 8, 16, 1, 16 * 4, 16), cat(Bytes(16 * 4, 0), pixels)), "is RLE-compressed"},
        {"rle4", cat(bmpHeader(4, 4, 4, 16, 2, 16 * 4, 16), cat(Bytes(16 * 4, 0), pixels)), "is RLE-compressed"},
        {"jpeg", cat(bmpHeader(4, 4, 0, 16, 4), pixels), "holds a JPEG picture"},
        {"png", cat(bmpHeader(4, 4, 0, 16, 5), pixels), "holds a PNG picture"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Read read = readBoth(dir, std::string(c.name) + ".bmp", c.bytes);
        EXPECT_EQ(read.result.error, ReadError::unsupported) << read.result.reason;
        EXPECT_NE(read.result.reason.find(std::string("the BMP file ") + c.says), std::string::npos)
            << read.result.reason;
    }
}

TEST(BrokenFiles, TooLargeNamesTheSizeAndTheLimit) {
    TempDir dir;
    const Read read = readBoth(dir, "huge.png", withSize(100000, 100000));
    EXPECT_NE(read.result.reason.find("100000 x 100000"), std::string::npos) << read.result.reason;
    EXPECT_NE(read.result.reason.find("268435456"), std::string::npos) << read.result.reason;
}

// A 1 x 1 picture whose one row is followed, inside the same compressed
// stream, by 256 MiB of zeros and 8 MiB of noise: the reader stops at the
// row, so it neither inflates nor reads what follows.
Bytes pngWithHugeTail() {
    Bytes file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    auto chunk = [&file](const char* type, const Bytes& data) {
        const std::size_t at = file.size();
        file.resize(at + 4);
        putBigEndian(&file, at, static_cast<std::uint32_t>(data.size()));
        file.insert(file.end(), type, type + 4);
        file.insert(file.end(), data.begin(), data.end());
        file.resize(file.size() + 4);
        fixCrc(&file, {at, static_cast<std::uint32_t>(data.size()), type});
    };
    chunk("IHDR", {0, 0, 0, 1, 0, 0, 0, 1, 8, 6, 0, 0, 0});

    z_stream z{};
    deflateInit(&z, 1);
    Bytes compressed(1 << 20);
    auto pump = [&](const Bytes& in, int flush) {
        z.next_in = const_cast<unsigned char*>(in.data());
        z.avail_in = static_cast<uInt>(in.size());
        do {
            z.next_out = compressed.data();
            z.avail_out = static_cast<uInt>(compressed.size());
            deflate(&z, flush);
            const std::size_t produced = compressed.size() - z.avail_out;
            if (produced != 0) chunk("IDAT", Bytes(compressed.begin(), compressed.begin() + produced));
        } while (z.avail_out == 0);
    };
    pump({0, 10, 20, 30, 40}, Z_NO_FLUSH);  // filter byte, then RGBA
    const Bytes zeros(1 << 20, 0);
    for (int i = 0; i < 256; ++i) pump(zeros, Z_NO_FLUSH);
    Bytes noise(8 << 20);
    std::uint32_t state = 1;
    for (auto& b : noise) b = static_cast<unsigned char>((state = state * 1664525u + 1013904223u) >> 24);
    pump(noise, Z_FINISH);
    deflateEnd(&z);
    chunk("IEND", {});
    return file;
}

TEST(PngTail, StopsAtTheLastRow) {
    TempDir dir;
    const Bytes file = pngWithHugeTail();
    ASSERT_GT(file.size(), std::size_t{8} << 20);
    const Read read = readBoth(dir, "tail.png", file);
    ASSERT_TRUE(read.result) << read.result.reason << " / " << read.result.detail;
    ASSERT_EQ(read.width, 1u);
    EXPECT_EQ(read.pixels, (Bytes{10, 20, 30, 40}));
}

// The other side of stopping at the last row: a PNG cut after its image
// data, before IEND, still reads, and the same pixels as the whole file.
TEST(PngTail, CutAfterTheImageDataStillReads) {
    TempDir dir;
    const Bytes whole = noisePng(PNG_COLOR_TYPE_RGB_ALPHA);
    const Read full = readBoth(dir, "whole.png", whole);
    const Read cutRead = readBoth(dir, "noiend.png", cut(whole, chunkOf(whole, "IEND").offset));
    ASSERT_TRUE(full.result) << full.result.reason;
    ASSERT_TRUE(cutRead.result) << cutRead.result.reason << " / " << cutRead.result.detail;
    EXPECT_TRUE(cutRead.pixels == full.pixels);
}

TEST(Paths, NoFileToRead) {
    TempDir dir;
    std::filesystem::create_directory(dir.path() + "/folder.png");
    struct Case {
        const char* name;
        std::string path;
        ReadError want;
    };
    const Case cases[] = {
        {"missing", dir.path() + "/missing.png", ReadError::cannotOpen},
        {"directory", dir.path() + "/folder.png", ReadError::cannotOpen},
        {"empty path", "", ReadError::cannotOpen},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Read read = readFile(c.path);
        EXPECT_EQ(read.result.error, c.want) << read.result.reason;
        EXPECT_NE(read.result.reason.find("'" + c.path + "'"), std::string::npos) << read.result.reason;
    }
}

#ifndef _WIN32
TEST(Paths, UnreadableFile) {
    TempDir dir;
    const std::string path = dir.write("locked.png", noisePng());
    std::filesystem::permissions(path, std::filesystem::perms::none);
    if (std::FILE* probe = std::fopen(path.c_str(), "rb")) {
        std::fclose(probe);
        GTEST_SKIP() << "permissions do not stop this user (root?)";
    }
    const Read read = readFile(path);
    EXPECT_EQ(read.result.error, ReadError::cannotOpen);
    EXPECT_NE(read.result.reason.find("permission"), std::string::npos) << read.result.reason;
}
#endif

}  // namespace
}  // namespace imagetest
