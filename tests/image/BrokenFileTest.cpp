// Files the reader must refuse, each with the right error and a reason that
// names the file; and paths that are no file at all.
#include "GifFiles.h"
#include "JpegScans.h"
#include "PatternImages.h"
#include "ReadBack.h"
#include "SgiEncoder.h"

#include <png.h>
#include <turbojpeg.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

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

Chunk lastChunkOf(const Bytes& file, const std::string& type) {
    Chunk last{};
    for (const Chunk& chunk : pngChunks(file))
        if (chunk.type == type) last = chunk;
    EXPECT_FALSE(last.type.empty()) << "no chunk " << type;
    return last;
}

// A chunk of `type` holding `data`, put in at byte `at` (a chunk boundary).
Bytes withChunk(Bytes file, std::size_t at, const std::string& type, const Bytes& data) {
    Bytes chunk(12 + data.size());
    putBigEndian(&chunk, 0, static_cast<std::uint32_t>(data.size()));
    std::copy(type.begin(), type.end(), chunk.begin() + 4);
    std::copy(data.begin(), data.end(), chunk.begin() + 8);
    fixCrc(&chunk, {0, static_cast<std::uint32_t>(data.size()), type});
    file.insert(file.begin() + static_cast<std::ptrdiff_t>(at), chunk.begin(), chunk.end());
    return file;
}

std::size_t firstIdat(const Bytes& file) { return chunkOf(file, "IDAT").offset; }
std::size_t afterLastIdat(const Bytes& file) {
    const Chunk idat = lastChunkOf(file, "IDAT");
    return idat.offset + 12 + idat.length;
}

// The stored zlib stream ends with its Adler-32, the last four data bytes of
// the last IDAT.
Bytes badAdler() {
    Bytes file = noisePng();
    const Chunk idat = lastChunkOf(file, "IDAT");
    file[idat.offset + 8 + idat.length - 1] ^= 0x01;
    fixCrc(&file, idat);
    return file;
}

// The last IDAT without the Adler-32, its length and CRC made good: every
// row is there, the stream's end is not.
Bytes withoutStreamEnd() {
    Bytes file = noisePng();
    const Chunk idat = lastChunkOf(file, "IDAT");
    file.erase(file.begin() + static_cast<std::ptrdiff_t>(idat.offset + 8 + idat.length - 4),
               file.begin() + static_cast<std::ptrdiff_t>(idat.offset + 8 + idat.length));
    putBigEndian(&file, idat.offset, idat.length - 4);
    fixCrc(&file, {idat.offset, idat.length - 4, "IDAT"});
    return file;
}

// The stream's Adler-32 moved into an IDAT of its own, so that it reaches
// zlib only after the last row is out.
Bytes adlerApart(Bytes file = noisePng()) {
    const Chunk idat = lastChunkOf(file, "IDAT");
    const auto dataEnd = file.begin() + static_cast<std::ptrdiff_t>(idat.offset + 8 + idat.length);
    const Bytes adler(dataEnd - 4, dataEnd);
    file.erase(dataEnd - 4, dataEnd + 4);  // with the CRC
    putBigEndian(&file, idat.offset, idat.length - 4);
    file.insert(file.begin() + static_cast<std::ptrdiff_t>(idat.offset + 8 + idat.length - 4), 4, 0);
    fixCrc(&file, {idat.offset, idat.length - 4, "IDAT"});
    return withChunk(file, idat.offset + 12 + idat.length - 4, "IDAT", adler);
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

// The 64 x 48 JPEG's frame header changed at `offset` from its marker.
Bytes jpegFrameByte(std::size_t offset, unsigned char value) {
    Bytes f = jpeg();
    f[jpegMarker(f, 0xc0) + offset] = value;
    return f;
}

// A flat grey picture, 64 x 64 and some bytes long, and the same made to
// claim 16384 x 16384: all but a few bytes of such a picture would be missing.
Bytes flatGrey(int side) { return encodeJpeg(Bytes(std::size_t(side) * side, 128), side, side, TJPF_GRAY, TJSAMP_GRAY, 90, false); }
Bytes claimingHuge(const Recoding& how) {
    const Bytes small = flatGrey(64);
    return withJpegSize(how.arithmetic || how.progressive ? recodeJpeg(small, how) : small, 16384, 16384);
}
// A flat 2048 x 2048 picture in 442 arithmetic-coded scans: 11 KB, and each
// scan 65536 blocks.
Bytes manyScansOverFlat() { return recodeJpeg(flatGrey(2048), {true, false, 7, 0}); }
// The same behind 1 MB of APP15 segments, which buy it no decoding.
Bytes manyScansBehindPadding() {
    Bytes f = manyScansOverFlat();
    Bytes segment = {0xff, 0xef, 0xff, 0xff};
    segment.resize(2 + 0xffff, 0x20);
    for (int i = 0; i < 16; ++i) f = inserted(f, 2, segment);
    return f;
}
// A progressive 8192 x 8192 picture of three components whose only scan
// codes the first, at one sample to the others' 4 x 4.
Bytes smallComponentAlone() {
    EobRunJpeg how;
    how.width = how.height = 8192;
    how.acScans = 0;
    how.sampling = 4;
    return encodeEobRunJpeg(how);
}
// 694 scans, each a legal step of the progression.
Bytes tooManyScans() { return recodeJpeg(flatGrey(16), {false, false, 11, 0}); }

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

// A restart marker every MCU row, the second one numbered as the sixth.
Bytes restartOutOfTurn() {
    Bytes f = recodeJpeg(jpeg(), {false, false, 0, 1});
    for (std::size_t i = jpegMarker(f, 0xda) + 2; i + 1 < f.size(); ++i)
        if (f[i] == 0xff && f[i + 1] == 0xd1) {
            f[i + 1] = 0xd5;
            return f;
        }
    ADD_FAILURE() << "no second restart marker";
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

// An image ID field of `length` bytes put in after the TGA header.
Bytes withTgaImageId(Bytes file, unsigned char length) {
    file[0] = length;
    file.insert(file.begin() + 18, length, 'i');
    return file;
}

// A 24-bit BMP with `pixelBytes` of pixel data after its 54-byte header.
Bytes bmp(std::uint32_t width, std::uint32_t height, std::size_t pixelBytes) {
    Bytes b(54 + pixelBytes, 0);
    auto put32 = [&b](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<unsigned char>(v >> (8 * i));
    };
    b[0] = 'B';
    b[1] = 'M';
    put32(2, static_cast<std::uint32_t>(b.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, width);
    put32(22, height);
    b[26] = 1;   // planes
    b[28] = 24;  // bits a pixel
    put32(34, static_cast<std::uint32_t>(pixelBytes));
    return b;
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes smallGif() {
    GifImage image;
    image.screenWidth = 16;
    image.screenHeight = 8;
    image.globalTable = distinctColours(16);
    GifFrame frame;
    frame.width = 16;
    frame.height = 8;
    for (int i = 0; i < 16 * 8; ++i) frame.indices.push_back(static_cast<std::uint8_t>(i * 7 % 16));
    image.frames.push_back(frame);
    return encodeGif(image);
}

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
        {"text that starts as a BMP's signature does", "b.bmp", [] { return text("Bitmaps, words about them\n"); },
         ReadError::notAnImage},
        {"gif cut in its screen descriptor", "anim.gif", [] { return text("GIF89a\x01\x00\x01\x00"); },
         ReadError::truncated},
        {"gif cut in its image data", "cut.gif", [] { const Bytes f = smallGif(); return cut(f, f.size() - 6); },
         ReadError::truncated},
        {"gif with its colour table taken away", "notable.gif",
         [] {
             Bytes f = smallGif();
             f[10] &= 0x7f;
             f.erase(f.begin() + 13, f.begin() + 13 + 16 * 3);
             return f;
         },
         ReadError::corrupt},
        {"png cut in its signature", "sig.png", [] { return cut(noisePng(), 3); }, ReadError::truncated},
        // A PNG's first four bytes make it a PNG (a damaged one past them);
        // three of them followed by something else are no image.
        {"png's first three signature bytes, then text", "png3.png",
         [] { return text("\x89PNx and then some words"); }, ReadError::notAnImage},
        {"png's first four signature bytes, then text", "png4.png",
         [] { return text("\x89PNG and then some words"); }, ReadError::corrupt},
        {"jpeg's first two signature bytes, then text", "jpeg2.jpg",
         [] { return text("\xff\xd8 and then some words"); }, ReadError::notAnImage},
        {"png cut after its signature", "sig8.png", [] { return cut(noisePng(), 8); }, ReadError::truncated},
        {"png cut inside IHDR", "ihdr.png", [] { return cut(noisePng(), 20); }, ReadError::truncated},
        {"png cut after IHDR", "afterihdr.png", [] { return cut(noisePng(), 33); }, ReadError::truncated},
        {"png cut inside the first IDAT", "idat1.png",
         [] { const Bytes f = noisePng(); return cut(f, chunkOf(f, "IDAT").offset + 100); }, ReadError::truncated},
        {"png cut half way", "half.png", [] { const Bytes f = noisePng(); return cut(f, f.size() / 2); }, ReadError::truncated},
        {"png text-mode damage", "crlf.png",
         [] { Bytes f = noisePng(); f[4] = '\n'; return f; }, ReadError::corrupt},
        // A chunk of no bytes refused by its place is judged once its CRC is there.
        {"png IEND before IHDR, cut in its CRC", "iendcut.png",
         [] { return cut(withChunk(noisePng(), 8, "IEND", {}), 8 + 8 + 2); }, ReadError::truncated},
        {"png bad IHDR CRC", "crc0.png", [] { return badCrc("IHDR", 0); }, ReadError::corrupt},
        {"png bad CRC in an early IDAT", "crc1.png", [] { return badCrc("IDAT", 1); }, ReadError::corrupt},
        {"png corrupt zlib data", "zlib.png", corruptZlib, ReadError::corrupt},
        {"png bad CRC in the last IDAT", "crclast.png",
         [] { Bytes f = noisePng(); f[afterLastIdat(f) - 1] ^= 0x55; return f; }, ReadError::corrupt},
        {"png bad Adler-32", "adler.png", badAdler, ReadError::corrupt},
        {"png cut right after the last row's data", "noadler.png",
         [] { const Bytes f = noisePng(); return cut(f, afterLastIdat(f) - 8); }, ReadError::truncated},
        {"png bad Adler-32 in an IDAT of its own", "adler2.png", [] { return adlerApart(badAdler()); }, ReadError::corrupt},
        {"png bad CRC in an IDAT holding only the Adler-32", "crcadler.png",
         [] { Bytes f = adlerApart(); f[afterLastIdat(f) - 1] ^= 0x55; return f; }, ReadError::corrupt},
        {"png cut inside an IDAT holding only the Adler-32", "cutadler.png",
         [] { const Bytes f = adlerApart(); return cut(f, afterLastIdat(f) - 6); }, ReadError::truncated},
        {"png stream without its end, then IEND", "noend.png", withoutStreamEnd, ReadError::corrupt},
        {"png stream without its end, file ending after the IDAT", "noendcut.png",
         [] { const Bytes f = withoutStreamEnd(); return cut(f, afterLastIdat(f)); }, ReadError::truncated},
        {"png text chunk between IDATs", "textmid.png",
         [] { const Bytes f = noisePng(); return withChunk(f, chunkOf(f, "IDAT", 1).offset, "tEXt", text("a\0b")); },
         ReadError::corrupt},
        {"png 40 MB unknown critical chunk", "critical.png",
         [] { const Bytes f = noisePng(); return withChunk(f, firstIdat(f), "CRIT", Bytes(40u << 20, 1)); },
         ReadError::corrupt},
        {"png palette picture with an overlong PLTE", "longplte.png",
         [] {
             PngImage image;
             image.width = image.height = 2;
             image.colourType = PNG_COLOR_TYPE_PALETTE;
             image.samples = {0, 1, 1, 0};
             image.palette = {1, 2, 3, 4, 5, 6};
             Bytes f = encodePng(image);
             const Chunk plte = chunkOf(f, "PLTE");
             f.erase(f.begin() + static_cast<std::ptrdiff_t>(plte.offset),
                     f.begin() + static_cast<std::ptrdiff_t>(plte.offset + 12 + plte.length));
             return withChunk(f, plte.offset, "PLTE", Bytes(3 * 300, 7));
         },
         ReadError::corrupt},
        {"png width 0", "w0.png", [] { return withSize(0, 64); }, ReadError::corrupt},
        {"png height 0", "h0.png", [] { return withSize(64, 0); }, ReadError::corrupt},
        {"png 100000 x 100000", "huge.png", [] { return withSize(100000, 100000); }, ReadError::tooLarge},
        {"png 60000 x 60000 (sides fit, pixels do not)", "wide.png", [] { return withSize(60000, 60000); }, ReadError::tooLarge},
        // The size is judged from the head, before IHDR's CRC or its end is read.
        {"png 100000 x 100000 with a bad IHDR CRC", "hugecrc.png",
         [] { Bytes f = withSize(100000, 100000); f[chunkOf(f, "IHDR").offset + 8 + 13] ^= 0x55; return f; },
         ReadError::tooLarge},
        {"png 100000 x 100000 cut after its size", "hugecut.png", [] { return cut(withSize(100000, 100000), 24); },
         ReadError::tooLarge},
        {"jpeg cut in its signature", "sig.jpg", [] { return cut(jpeg(), 2); }, ReadError::truncated},
        {"jpeg cut in its header", "head.jpg", [] { return cut(jpeg(), 100); }, ReadError::truncated},
        {"jpeg cut in its scan", "scan.jpg", [] { const Bytes f = jpeg(); return cut(f, f.size() * 2 / 3); }, ReadError::truncated},
        {"jpeg cut before EOI", "eoi.jpg", [] { const Bytes f = jpeg(); return cut(f, f.size() - 2); }, ReadError::truncated},
        {"jpeg 65535 x 65535", "huge.jpg", [] { return jpegSized(65535, 65535); }, ReadError::tooLarge},
        {"jpeg width 0", "w0.jpg", [] { return jpegSized(0, 48); }, ReadError::corrupt},
        {"jpeg 65535 x 4096", "wide.jpg", [] { return jpegSized(65535, 4096); }, ReadError::tooLarge},
        {"jpeg 12-bit", "deep.jpg", [] { return jpegFrameByte(4, 12); }, ReadError::unsupported},
        {"jpeg lossless", "lossless.jpg", [] { return jpegFrameByte(1, 0xc3); }, ReadError::unsupported},
        {"jpeg 694 scans", "scans.jpg", tooManyScans, ReadError::unsupported},
        {"huffman jpeg claiming 16384 x 16384", "claim.jpg", [] { return claimingHuge({}); }, ReadError::truncated},
        {"progressive huffman jpeg claiming 16384 x 16384", "claimp.jpg",
         [] { return claimingHuge({false, true, 0, 0}); }, ReadError::truncated},
        {"arithmetic jpeg claiming 16384 x 16384", "claima.jpg", [] { return claimingHuge({true, false, 0, 0}); },
         ReadError::tooLarge},
        {"arithmetic jpeg of 442 scans over a flat picture", "scansa.jpg", manyScansOverFlat, ReadError::tooLarge},
        {"the same behind 1 MB of padding", "scansp.jpg", manyScansBehindPadding, ReadError::tooLarge},
        {"jpeg height 0", "h0.jpg", [] { return jpegSized(64, 0); }, ReadError::corrupt},
        // More than the entropy decoder reads ahead of the last block.
        {"jpeg junk after its image data", "junk.jpg",
         [] { const Bytes f = jpeg(); return inserted(f, f.size() - 2, Bytes(64, 0x12)); }, ReadError::corrupt},
        {"jpeg junk before its second scan", "scan2.jpg", progressiveWithJunkBeforeSecondScan, ReadError::corrupt},
        {"jpeg restart marker out of turn", "rst.jpg", restartOutOfTurn, ReadError::corrupt},
        {"bmp cut inside its header", "cuthead.bmp", [] { return cut(bmp(2, 2, 16), 26); }, ReadError::truncated},
        {"bmp cut inside its header, after the planes", "cuthead2.bmp", [] { return cut(bmp(2, 2, 16), 40); },
         ReadError::truncated},
        {"tga width 0", "w0.tga", [] { return tga(0, 2, 0); }, ReadError::corrupt},
        {"tga height 0", "h0.tga", [] { return tga(2, 0, 0); }, ReadError::corrupt},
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
        {"bmp width 0", "w0.bmp", [] { return bmp(0, 4, 0); }, ReadError::corrupt},
        {"bmp height 0", "h0.bmp", [] { return bmp(4, 0, 0); }, ReadError::corrupt},
        {"bmp 65537 x 1", "wide.bmp", [] { return bmp(65537, 1, 196612); }, ReadError::tooLarge},
        // Long enough for its pixels, but it says they start past its end.
        {"bmp whose pixel data starts past its end", "offset.bmp",
         [] {
             Bytes f = bmp(2, 2, 16);
             f[10] = 0x88;  // offset 5000
             f[11] = 0x13;
             return f;
         }, ReadError::truncated},
        // The ID field makes the file longer than the header and pixels alone:
        // only the pixels running out can tell it is cut.
        {"tga with an image ID, cut in its last row", "idrow.tga",
         [] { return cut(withTgaImageId(tga(4, 4, 4 * 4 * 3), 20), 18 + 20 + 4 * 4 * 3 - 2); }, ReadError::truncated},
        {"tga RLE with an image ID, cut in its last packet", "idrle.tga",
         [] {
             Bytes f = withTgaImageId(tga(4, 4, 0), 20);
             f[2] = 10;
             for (int i = 0; i < 16; ++i) f.insert(f.end(), {0x00, 1, 2, 3});  // 16 literal packets of one pixel
             return cut(f, f.size() - 1);
         }, ReadError::truncated},
        {"tga colour-mapped with no colour map entries", "nomap.tga",
         [] {
             Bytes f = tga(2, 1, 2);
             f[1] = 1;   // colour-mapped
             f[2] = 1;
             f[7] = 24;  // entry size; no entries
             f[16] = 8;
             return f;
         }, ReadError::corrupt},
        {"jpeg of 12-bit precision", "twelve.jpg",
         [] { Bytes f = jpeg(); f[jpegMarker(f, 0xc0) + 4] = 12; return f; }, ReadError::unsupported},
        {"bmp with an OS/2 2.x header", "os2v2.bmp",
         [] {
             Bytes f = bmp(2, 2, 16);
             f[14] = 64;  // the header's size; its 24 more bytes are zeros
             f[10] = 14 + 64;
             f.insert(f.begin() + 54, 24, 0);
             return f;
         },
         ReadError::unsupported},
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

// The decoders' own complaints go into the result, never to the program's
// standard streams: the host is a library, its caller decides what is shown.
TEST(BrokenFiles, RefusedWithoutAWordOnStdoutOrStderr) {
    TempDir dir;
    for (const BrokenCase& c : brokenCases()) {
        SCOPED_TRACE(c.name);
        const Bytes file = c.make();
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        const Read read = readBoth(dir, c.fileName, file);
        const std::string out = ::testing::internal::GetCapturedStdout();
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_FALSE(read.result);
        EXPECT_EQ(out, "");
        EXPECT_EQ(err, "");
    }
}

// BMP variants the reader knows and does not take are named, not called corrupt.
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
        {"compression 6", cat(bmpHeader(4, 4, 32, 64, 6), Bytes(64, 0)), "uses compression type 6"},
        // Not a number to take as negative and read as uncompressed.
        {"compression 2^31", cat(bmpHeader(4, 4, 24, 48, 0x80000000u), Bytes(48, 0)),
         "uses compression type 2147483648"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Read read = readBoth(dir, std::string(c.name) + ".bmp", c.bytes);
        EXPECT_EQ(read.result.error, ReadError::unsupported) << read.result.reason;
        EXPECT_NE(read.result.reason.find(std::string("the BMP file ") + c.says), std::string::npos)
            << read.result.reason;
    }
}

// The sentence names the real reason with its numbers, and the detail says
// the same.
TEST(BrokenFiles, JpegRefusalsSayWhatAndHowMuch) {
    TempDir dir;
    struct Case {
        const char* name;
        Bytes bytes;
        std::vector<std::string> says;  // in the sentence
        std::string detailSays;
    };
    const Bytes claim = claimingHuge({});
    const Bytes claimArithmetic = claimingHuge({true, false, 0, 0});
    const Case cases[] = {
        {"wide", jpegSized(65535, 4096), {"65535 x 4096 pixels", "limit of 65500 a side"}, "65500"},
        {"12-bit", jpegFrameByte(4, 12), {"12-bit samples", "8-bit only"}, "precision 12"},
        {"lossless", jpegFrameByte(1, 0xc3), {"lossless", "0xc3"}, "0xc3"},
        {"694 scans", tooManyScans(), {"more than 500 scans"}, "more than 500 scans"},
        {"huffman claim", claim,
         {"truncated", "16384 x 16384 picture from " + std::to_string(claim.size()) + " bytes", "1048576 bytes"},
         "1048576 bytes"},
        // Two bits a block of a sequential scan: 600 KB after the end (which
        // count as bytes that follow) are half of what it needs.
        {"huffman claim, 600 KB after its end", [&claim] { Bytes f = claim; f.resize(f.size() + 600000, 0); return f; }(),
         {"truncated", "1048576 bytes"}, "need 1048576 bytes or more"},
        // A progressive file's first scan is of DC only, at least a bit a block.
        {"progressive huffman claim", claimingHuge({false, true, 0, 0}), {"truncated", "524288 bytes"},
         "4194304 blocks in the first scan need 524288 bytes"},
        {"arithmetic claim", claimArithmetic,
         {"16384 x 16384 picture from " + std::to_string(claimArithmetic.size()) + " bytes",
          "4096 bytes of picture and coefficients a byte, beyond 16 MiB"},
         "1073741824 bytes of picture and coefficients from"},
        // A first scan of one component at a sixteenth of the picture's size,
        // the two others coded by no scan: 256 MiB of picture and 264 of
        // coefficients to fill from 8 KB.
        {"small component scanned alone", smallComponentAlone(),
         {"8192 x 8192 picture from", "4096 bytes of picture and coefficients a byte"},
         "545259520 bytes of picture and coefficients from"},
        {"many scans", manyScansOverFlat(), {"scans decode", "256 a byte"}, "256 a byte"},
        // libjpeg's warnings stop a read too, and are called warnings.
        {"cut", [] { const Bytes f = jpeg(); return cut(f, f.size() * 2 / 3); }(),
         {"truncated"}, "libjpeg-turbo warning: Premature end of JPEG file"},
        // 4:2:0, three components in the scan: 1024 x 1024 MCUs of 6 blocks.
        {"colour claim", jpegSized(16384, 16384),
         {"truncated", "16384 x 16384 picture from " + std::to_string(jpegSized(16384, 16384).size()) + " bytes",
          "1572864 bytes"},
         "6291456 blocks in the first scan need 1572864 bytes"},
        {"colour claim, a side one more than whole MCUs", jpegSized(16385, 16000), {"1537500 bytes"},
         "6150000 blocks"},
        // 4:2:2: MCUs of 16 x 8 pixels and 4 blocks, 1024 across and 2048 down.
        {"4:2:2 colour claim", withJpegSize(encodeJpeg(Bytes(64 * 48 * 3, 90), 64, 48, TJPF_RGB, TJSAMP_422, 90, false),
                                            16384, 16384),
         {"truncated", "2097152 bytes"}, "8388608 blocks in the first scan"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Read read = readBoth(dir, "says.jpg", c.bytes);
        EXPECT_FALSE(read.result);
        for (const std::string& part : c.says) EXPECT_NE(read.result.reason.find(part), std::string::npos) << read.result.reason;
        EXPECT_NE(read.result.detail.find(c.detailSays), std::string::npos) << read.result.detail;
    }
}

// A BMP or TGA refused, in words that say what is wrong with it.
TEST(BrokenFiles, BmpAndTgaRefusalsSayWhatIsWrong) {
    TempDir dir;
    auto with16 = [](Bytes b, std::size_t at, unsigned v) {
        b[at] = static_cast<unsigned char>(v);
        b[at + 1] = static_cast<unsigned char>(v >> 8);
        return b;
    };
    auto fields = [](std::uint32_t r, std::uint32_t g, std::uint32_t b) {
        Bytes masks;
        for (std::uint32_t m : {r, g, b}) put32(&masks, m);
        return cat(cat(bmpHeader(2, 1, 32, 8, 3, 12), masks), Bytes(8, 0));
    };
    const Bytes truecolour = cat(bmpHeader(2, 1, 24, 8), Bytes(8, 0));
    struct Case {
        const char* name;
        Bytes bytes;
        ReadError want;
        const char* says;
        const char* detailSays = "";
    };
    const Case cases[] = {
        {"two planes", with16(truecolour, 26, 2), ReadError::corrupt, "the BMP file gives 2 colour planes"},
        {"no red mask", fields(0, 0xff00, 0xff), ReadError::corrupt, "mask for red is empty", "no red mask"},
        {"no blue mask", fields(0xff0000, 0xff00, 0), ReadError::corrupt, "mask for blue is empty", "no blue mask"},
        // Apart as stored, the same cut to their top 8 bits (0x3fc).
        {"masks the same cut to 8 bits", fields(0x3ff, 0x3fe, 0x3fd), ReadError::corrupt,
         "masks for red, green and blue are the same"},
        // An OS/2 palette entry is 3 bytes, another's 4.
        {"no room for an OS/2 palette", [] { Bytes b = os2Header(2, 1, 8, Bytes(2, 9), 4); return cat(b, Bytes(4, 0)); }(),
         ReadError::corrupt, "no room for its palette"},
        {"negative width", cat(bmpHeader(-2, 1, 24, 8), Bytes(8, 0)), ReadError::corrupt, "negative width or height"},
        {"height of -2^31", cat(bmpHeader(2, INT32_MIN, 24, 8), Bytes(8, 0)), ReadError::corrupt,
         "negative width or height"},
        {"OS/2 header, 16 bits", cat(os2Header(2, 1, 16, {}, 4), Bytes(4, 0)), ReadError::corrupt,
         "OS/2 header with 16 bits a pixel"},
        {"OS/2 header, 32 bits", cat(os2Header(2, 1, 32, {}, 8), Bytes(8, 0)), ReadError::corrupt,
         "OS/2 header with 32 bits a pixel"},
        // A V4 header's alpha mask is used by 16-bit BI_RGB pixels too, up to 8 bits of it.
        {"a 9-bit alpha mask, 16-bit BI_RGB",
         [] {
             Bytes masks;
             for (std::uint32_t m : {0u, 0u, 0u, 0x1ff00u}) put32(&masks, m);
             masks.resize(68, 0);
             Bytes b = inserted(cat(bmpHeader(2, 1, 16, 4), Bytes(4, 0)), 54, masks);
             b[10] = 54 + 68;
             b[14] = 108;
             return b;
         }(),
         ReadError::corrupt, "alpha mask is wider than 8 bits"},
        {"room for 3 bytes of palette", cat(cat(bmpHeader(2, 1, 8, 4, 0, 3), Bytes(3, 9)), Bytes(4, 0)), ReadError::corrupt,
         "no room for its palette"},
        {"bit fields at 24 bits", cat(bmpHeader(2, 1, 24, 8, 3, 12), Bytes(20, 0)), ReadError::corrupt,
         "bit fields with 24 bits a pixel"},
        {"7 bits a pixel", with16(truecolour, 28, 7), ReadError::corrupt, "gives 7 bits a pixel"},
        {"2 bits a pixel", cat(cat(bmpHeader(4, 1, 2, 4, 0, 16, 4), Bytes(16, 9)), Bytes(4, 0)), ReadError::unsupported,
         "has 2 bits a pixel, a variant this reader does not take"},
        {"no green mask", fields(0xff0000, 0, 0xff), ReadError::corrupt, "mask for green is empty"},
        {"equal masks", fields(0xff, 0xff, 0xff), ReadError::corrupt, "masks for red, green and blue are the same"},
        {"OS/2 2.x header", [&] { Bytes b = truecolour; b[14] = 64; return cat(b, Bytes(64, 0)); }(),
         ReadError::unsupported, "64-byte (OS/2 2.x) header"},
        {"pixels inside the header", [&] { Bytes b = truecolour; b[10] = 30; return b; }(), ReadError::corrupt,
         "pixels at byte 30, inside its headers"},
        {"no room for the palette", cat(bmpHeader(2, 1, 8, 4), Bytes(4, 0)), ReadError::corrupt,
         "no room for its palette"},
        {"V2 header", [&] { Bytes b = truecolour; b[14] = 52; return cat(b, Bytes(52, 0)); }(), ReadError::unsupported,
         "52-byte (V2) header"},
        {"pixels past 2 GiB", [&] { Bytes b = truecolour; b[13] = 0x80; return b; }(), ReadError::corrupt,
         "puts its pixels past 2 GiB"},
        {"tga colour map past index 65535",
         [] {
             Bytes b = {0, 1, 1, 0xff, 0xff, 2, 0, 24, 0, 0, 0, 0, 1, 0, 1, 0, 16, 0};
             return cat(b, Bytes(8, 0));
         }(),
         ReadError::corrupt, "colour map runs past index 65535"},
        {"tga colour map of no entries from index 3",
         cat(Bytes{0, 1, 1, 3, 0, 0, 0, 24, 0, 0, 0, 0, 2, 0, 1, 0, 8, 0}, Bytes{1, 2, 3, 4}), ReadError::corrupt,
         "the TGA file has a colour map of no entries"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Read read = readBoth(dir, c.name[0] == 't' && c.name[1] == 'g' ? "bad.tga" : "bad.bmp", c.bytes);
        EXPECT_EQ(read.result.error, c.want) << read.result.reason << " / " << read.result.detail;
        EXPECT_NE(read.result.reason.find(c.says), std::string::npos) << read.result.reason;
        EXPECT_NE(read.result.detail.find(c.detailSays), std::string::npos) << read.result.detail;
    }
}

// A BMP's verdict does not hang on where its file is cut: a header size
// that none has is corrupt, one of a variant not taken unsupported, from the
// first byte past the size's field; a header cut short is truncated, from
// its first byte to its last; a whole header is judged whole.
TEST(BrokenFiles, BmpHeaderVerdictsHoldWhereverTheFileIsCut) {
    TempDir dir;
    const Bytes whole = cat(bmpHeader(2, 2, 24, 16), Bytes(16, 7));
    auto sized = [&whole](std::uint32_t size) {
        Bytes b = whole;
        for (int i = 0; i < 4; ++i) b[14 + i] = static_cast<unsigned char>(size >> (8 * i));
        return b;
    };
    struct Case {
        const char* name;
        Bytes bytes;
        std::size_t from;  // the first length the verdict holds for
        std::size_t to;    // the last
        ReadError want;
    };
    const Case cases[] = {
        {"a 40-byte header cut", whole, 2, 53, ReadError::truncated},
        {"a header of 4 bytes", sized(4), 18, whole.size(), ReadError::corrupt},
        {"a header of 41 bytes", sized(41), 18, whole.size(), ReadError::corrupt},
        {"an OS/2 2.x header", sized(64), 18, whole.size(), ReadError::unsupported},
        // The last row's 2 bytes of padding may be missing.
        {"a 40-byte header, its pixels cut", whole, 54, whole.size() - 3, ReadError::truncated},
        {"a 40-byte header, the last row's padding cut", whole, whole.size() - 2, whole.size(), ReadError::none},
    };
    for (const Case& c : cases)
        for (std::size_t length = c.from; length <= c.to; ++length) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(length) + " bytes");
            const Read read = readBoth(dir, "cut.bmp", cut(c.bytes, length));
            EXPECT_EQ(read.result.error, c.want) << read.result.reason << " / " << read.result.detail;
        }
}

// TGA has no signature: a file is taken for one only when its header holds
// values a TGA's can (a kind of picture the reader takes, a depth there is, no
// interleaving); else it is no image at all, whatever its name.
TEST(BrokenFiles, TgaIsKnownByAHeaderItCouldHold) {
    TempDir dir;
    auto with = [](std::size_t at, unsigned char value) {
        Bytes b = tga(2, 2, 12);
        b[at] = value;
        return b;
    };
    struct Case {
        const char* name;
        Bytes bytes;
        ReadError want;
    };
    const Case cases[] = {
        {"24-bit true colour", tga(2, 2, 12), ReadError::none},
        {"12 bits a pixel", with(16, 12), ReadError::notAnImage},
        {"two-way interleaving", with(17, 0x40), ReadError::notAnImage},
        {"four-way interleaving", with(17, 0x80), ReadError::notAnImage},
        {"colour map type 2", with(1, 2), ReadError::notAnImage},
        {"colour-mapped picture type without a map", with(2, 1), ReadError::notAnImage},
        {"picture type 4", with(2, 4), ReadError::notAnImage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readBoth(dir, "maybe.tga", c.bytes).result.error, c.want);
    }
}

// A file too short for the pixels its header claims says how short; one
// that holds them but not what comes before them says where it ends.
TEST(BrokenFiles, ShortFilesSayHowShortTheyAre) {
    TempDir dir;
    // 256 pixels in RLE packets of at most 128, each 1 + 3 bytes at least.
    Bytes rle = tga(16, 16, 7);
    rle[2] = 10;
    // The longest BMP header there is, 124 bytes.
    Bytes v5 = inserted(bmpHeader(3, 2, 24, 16), 54, Bytes(84, 0));
    v5[10] += 84;
    v5[14] = 124;
    struct Case {
        const char* name;
        const char* fileName;
        Bytes bytes;
        const char* detail;
    };
    const Case cases[] = {
        // Four bytes make a PNG: the reader, not the format's guess, says where it ends.
        {"PNG cut in the first four bytes of its signature", "sig3.png", cut(noisePng(), 3), "signature cut short"},
        {"PNG cut after the first four bytes of its signature", "sig4.png", cut(noisePng(), 4),
         "data ends at byte 4, inside the signature"},
        {"RLE TGA", "rle.tga", rle, "25 bytes, fewer than the 26 its pixels need"},
        {"TGA", "plain.tga", tga(4, 2, 23), "41 bytes, fewer than the 42 its pixels need"},
        {"BMP", "plain.bmp", cat(bmpHeader(3, 2, 24, 16), Bytes(15, 0)), "69 bytes, fewer than the 75 its pixels need"},
        {"BMP with a V5 header", "v5.bmp", cat(v5, Bytes(15, 0)), "153 bytes, fewer than the 159 its pixels need"},
        {"TGA with an image ID of 100 bytes", "id.tga", cut(withTgaImageId(tga(4, 2, 24), 100), 130),
         "data ends at byte 130, in row 1"},
        // Long enough for its pixels but not for its colour map.
        {"TGA cut in its colour map", "map.tga",
         [] {
             Bytes f = tga(2, 1, 100);
             f[1] = 1;  // colour-mapped: 256 entries of 24 bits
             f[2] = 1;
             f[6] = 1;
             f[7] = 24;
             f[16] = 8;
             return f;
         }(),
         "data ends at byte 118, in the colour map"},
        {"BMP cut in its palette", "palette.bmp",
         cut(cat(cat(bmpHeader(4, 1, 8, 4, 0, 256 * 4, 256), Bytes(256 * 4, 9)), {1, 2, 3, 4}), 1000),
         "data ends at byte 1000, in the palette"},
        // The free space is skipped past the bytes held for the format's guess.
        {"BMP cut in the free space before its pixels", "gap.bmp",
         cut(cat(bmpHeader(2, 2, 24, 16, 0, 2000), Bytes(2000, 0xee)), 1500), "data ends at byte 1500, in row 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Read read = readBoth(dir, c.fileName, c.bytes);
        EXPECT_EQ(read.result.error, ReadError::truncated) << read.result.reason;
        EXPECT_NE(read.result.detail.find(c.detail), std::string::npos) << read.result.detail;
    }
}

TEST(BrokenFiles, TooLargeNamesTheSizeAndTheLimit) {
    TempDir dir;
    const Read read = readBoth(dir, "huge.png", withSize(100000, 100000));
    EXPECT_NE(read.result.reason.find("100000 x 100000"), std::string::npos) << read.result.reason;
    EXPECT_NE(read.result.reason.find("268435456"), std::string::npos) << read.result.reason;
}

// Exactly the limit reads, one more is refused, in every format: the pixel
// limit and the side limit each on their own.
TEST(Limits, TakenExactlyByEveryFormat) {
    constexpr host::image::Limits kSmall{15, 8};
    struct Format {
        const char* name;
        Bytes (*make)(std::uint32_t width, std::uint32_t height);
    };
    const Format kFormats[] = {
        {"png",
         [](std::uint32_t w, std::uint32_t h) {
             PngImage image;
             image.width = static_cast<int>(w);
             image.height = static_cast<int>(h);
             image.samples.assign(std::size_t{w} * h, 128);
             return encodePng(image);
         }},
        {"jpeg",
         [](std::uint32_t w, std::uint32_t h) {
             return encodeJpeg(Bytes(std::size_t{w} * h * 3, 128), static_cast<int>(w), static_cast<int>(h), TJPF_RGB,
                               TJSAMP_444, 90, false);
         }},
        {"tga", [](std::uint32_t w, std::uint32_t h) { return tga(w, h, std::size_t{w} * h * 3); }},
        {"bmp", [](std::uint32_t w, std::uint32_t h) { return bmp(w, h, std::size_t{(w * 3 + 3) / 4 * 4} * h); }},
        {"ppm",
         [](std::uint32_t w, std::uint32_t h) {
             return cat(text("P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n"), Bytes(std::size_t{w} * h * 3, 9));
         }},
        {"pam",
         [](std::uint32_t w, std::uint32_t h) {
             return cat(text("P7\nWIDTH " + std::to_string(w) + "\nHEIGHT " + std::to_string(h) +
                             "\nDEPTH 1\nMAXVAL 255\nTUPLTYPE GRAYSCALE\nENDHDR\n"),
                        Bytes(std::size_t{w} * h, 9));
         }},
        {"sgi",
         [](std::uint32_t w, std::uint32_t h) {
             SgiImage image;
             image.width = w;
             image.height = h;
             image.samples.assign(std::size_t{w} * h * 3, 9);
             return encodeSgi(image);
         }},
        {"rle sgi",
         [](std::uint32_t w, std::uint32_t h) {
             SgiImage image;
             image.width = w;
             image.height = h;
             image.rle = true;
             image.samples.assign(std::size_t{w} * h * 3, 9);
             return encodeSgi(image);
         }},
    };
    struct Size {
        std::uint32_t width, height;
        bool reads;
    };
    constexpr Size kSizes[] = {
        {5, 3, true}, {3, 5, true}, {4, 4, false}, {8, 2, false},  // pixels: 15 read, 16 do not
        {8, 1, true}, {9, 1, false}, {1, 8, true}, {1, 9, false},  // sides: 8 reads, 9 does not
    };
    for (const Format& f : kFormats) {
        for (const Size& size : kSizes) {
            SCOPED_TRACE(std::string(f.name) + " " + std::to_string(size.width) + " x " + std::to_string(size.height));
            const Bytes file = f.make(size.width, size.height);
            host::image::Picture picture;
            const host::image::ReadResult read =
                host::image::readImageMemory(file.data(), file.size(), "limit", kSmall, &picture);
            std::free(picture.pixels);
            EXPECT_EQ(read.error, size.reads ? ReadError::none : ReadError::tooLarge) << read.reason;
            if (read) {
                EXPECT_EQ(picture.width, size.width);
                EXPECT_EQ(picture.height, size.height);
            }
        }
    }
}

// The limits at their extremes: none at all lets a picture through whatever
// it costs to read, a pixel limit of zero lets nothing through.
TEST(Limits, AtTheirExtremes) {
    TempDir dir;
    // Noise, so that the file is longer than a picture within a small pixel
    // limit could need.
    Bytes pixels(1000 * 700 * 3);
    std::uint32_t state = 3;
    for (auto& b : pixels) b = static_cast<unsigned char>((state = state * 1664525u + 1013904223u) >> 24);
    const Bytes big = encodeJpeg(pixels, 1000, 700, TJPF_RGB, TJSAMP_444, 90, false);
    ASSERT_GT(big.size(), std::size_t{9} << 17);  // past 1 MiB and then some
    const Bytes small = jpegSized(64, 48);

    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    struct Case {
        const char* name;
        host::image::Limits limits;
        const Bytes* file;
        ReadError want;
    };
    const Case cases[] = {
        {"no pixel limit", {kMax, 65536}, &big, ReadError::none},
        {"a pixel limit a quarter of the largest", {kMax / 4, 65536}, &big, ReadError::none},
        {"a pixel limit of 2^62", {std::uint64_t{1} << 62, 65536}, &big, ReadError::none},
        {"a pixel limit of zero", {0, 65536}, &small, ReadError::tooLarge},
        {"a side limit of zero", {kMax, 0}, &small, ReadError::tooLarge},
    };
    const std::string path = dir.write("limits.jpg", big);
    const std::string smallPath = dir.write("small.jpg", small);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host::image::Picture picture;
        const host::image::ReadResult fromMemory =
            host::image::readImageMemory(c.file->data(), c.file->size(), "limits.jpg", c.limits, &picture);
        std::free(picture.pixels);
        EXPECT_EQ(fromMemory.error, c.want) << fromMemory.reason;
        const host::image::ReadResult fromFile =
            host::image::readImageFile(c.file == &big ? path : smallPath, c.limits, &picture);
        std::free(picture.pixels);
        EXPECT_EQ(fromFile.error, c.want) << fromFile.reason;
    }
    // Nor does a zero pixel limit let a picture of any other format through.
    for (const Bytes& file : {noisePng(), tga(2, 2, 12), bmp(2, 2, 16), text("P5 2 2 255 abcd"), sgiHeader(SgiImage{})}) {
        host::image::Picture picture;
        const host::image::ReadResult read =
            host::image::readImageMemory(file.data(), file.size(), "zero", {0, 65536}, &picture);
        EXPECT_EQ(read.error, ReadError::tooLarge) << read.reason;
        EXPECT_EQ(picture.pixels, nullptr);
    }
}

// OpenEXR's magic number cut short is a truncated OpenEXR file, and so is
// the magic number and version alone.
TEST(BrokenFiles, OpenExrMagicNumber) {
    TempDir dir;
    for (std::size_t length = 1; length < 4; ++length) {
        const Read read = readBoth(dir, "a.exr", text(std::string("v/1\x01", length)));
        EXPECT_EQ(read.result.error, ReadError::truncated) << length << ": " << read.result.reason;
        EXPECT_NE(read.result.reason.find("the OpenEXR file is truncated"), std::string::npos) << read.result.reason;
    }
    const Read whole = readBoth(dir, "a.exr", text(std::string("v/1\x01\x02\0\0\0", 8)));
    EXPECT_EQ(whole.result.error, ReadError::truncated) << whole.result.reason;
    EXPECT_NE(whole.result.reason.find("the OpenEXR file is truncated"), std::string::npos) << whole.result.reason;
}

// Signatures of formats the reader does not take name the format, alone or
// followed by the rest of a file; the same bytes with any one of them wrong,
// or without the last, are no signature at all.
TEST(BrokenFiles, OtherFormatsAreNamedByTheirWholeSignature) {
    TempDir dir;
    struct Case {
        std::string signature;
        const char* format;
        std::size_t sizeField;  // a WebP's bytes 4 to 7 are its length, not its signature
    };
    const Case cases[] = {
        {"qoif", "QOI", 0},
        {"DDS ", "DDS", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format + (": " + c.signature));
        for (const std::string& file : {c.signature, c.signature + "VP8 and the rest of the picture"}) {
            const Read whole = readBoth(dir, "other", text(file));
            EXPECT_EQ(whole.result.error, ReadError::unsupported) << whole.result.reason;
            EXPECT_NE(whole.result.reason.find(std::string("the file is a ") + c.format + " image"), std::string::npos)
                << whole.result.reason;
        }
        // Read right after the whole signature, so that what the short one
        // lacks is what a reader looking past the data may find.
        const Read shortOne = readBoth(dir, "other", text(c.signature.substr(0, c.signature.size() - 1)));
        EXPECT_EQ(shortOne.result.error, ReadError::notAnImage) << shortOne.result.reason;
        for (std::size_t i = 0; i < c.signature.size(); ++i) {
            if (c.sizeField != 0 && i >= c.sizeField && i < c.sizeField + 4) continue;
            SCOPED_TRACE("byte " + std::to_string(i) + " wrong");
            std::string wrong = c.signature;
            wrong[i] = static_cast<char>(wrong[i] ^ 0x40);
            const Read almost = readBoth(dir, "other", text(wrong));
            EXPECT_EQ(almost.result.error, ReadError::notAnImage) << almost.result.reason;
        }
    }
}

// An empty file is called empty; one byte of anything is not.
TEST(BrokenFiles, EmptyIsNotTheSameAsUnknown) {
    TempDir dir;
    // The path as the writer joined it (with the platform's separator).
    const auto named = [&dir](const char* name) { return (std::filesystem::path(dir.path()) / name).string(); };
    EXPECT_EQ(readBoth(dir, "empty", {}).result.reason, "cannot read image '" + named("empty") + "': the file is empty");
    // One of no format says which formats there are, as this build reads them.
    const std::string unknown = readBoth(dir, "one", {'x'}).result.reason;
    const std::string known = "cannot read image '" + named("one") + "': the file is not an image in a format this reader knows (it reads ";
    EXPECT_EQ(unknown.compare(0, known.size(), known), 0) << unknown;
    for (const char* format : {"PNG", "JPEG", "GIF", "TIFF", "WebP", "PSD", "Radiance HDR", "PNM", "SGI", "TGA", "BMP"})
        EXPECT_NE(unknown.find(format), std::string::npos) << format << " in " << unknown;
}

// A signature is whole or it is none: TIFF's first three bytes are no
// image (the fourth, a NUL in little-endian order, is not taken from the
// zeroes past the data), and a PNG cut inside its signature says it is one.
TEST(BrokenFiles, SignaturesCutShortAreJudgedByTheirFormat) {
    TempDir dir;
    for (const std::string& start : {std::string("II*"), std::string("II+"), std::string("MM\0", 3)}) {
        const Read read = readBoth(dir, "start", text(start));
        EXPECT_EQ(read.result.error, ReadError::notAnImage) << read.result.reason;
    }
    // Each whole one alone, classic and BigTIFF in either order, is a TIFF cut short.
    for (const std::string& whole : {std::string("II*\0", 4), std::string("MM\0*", 4), std::string("II+\0", 4),
                                     std::string("MM\0+", 4)}) {
        const Read read = readBoth(dir, "whole", text(whole));
        EXPECT_EQ(read.result.error, ReadError::truncated) << read.result.reason;
        EXPECT_NE(read.result.reason.find("TIFF"), std::string::npos) << read.result.reason;
    }
    const Read png = readBoth(dir, "sig3.png", text("\x89PN"));
    EXPECT_EQ(png.result.error, ReadError::truncated) << png.result.reason;
    EXPECT_NE(png.result.reason.find("PNG"), std::string::npos) << png.result.reason;
    EXPECT_EQ(png.result.reason.find("JPEG"), std::string::npos) << png.result.reason;
}

// TGA has no signature: a header cut by its last byte is no image at all,
// however much it looks like the whole one read just before it.
TEST(BrokenFiles, TgaHeaderCutByOneByteIsNotAnImage) {
    TempDir dir;
    const Bytes header = tga(2, 2, 0);
    EXPECT_EQ(readBoth(dir, "header.tga", header).result.error, ReadError::truncated);
    const Read read = readBoth(dir, "header.tga", cut(header, 17));
    EXPECT_EQ(read.result.error, ReadError::notAnImage) << read.result.reason;
}

// Refused on its length alone, before any header is read: the reason says
// so, and gives no size of a picture.
TEST(BrokenFiles, CompressedDataOverTheCapNamesItsLength) {
    Bytes file(2u << 20, 0);
    file[0] = 0xff;
    file[1] = 0xd8;
    file[2] = 0xff;
    const host::image::Limits small{16, 65536};
    host::image::Picture picture;
    const host::image::ReadResult result =
        host::image::readImageMemory(file.data(), file.size(), "padded.jpg", small, &picture);
    EXPECT_EQ(result.error, ReadError::tooLarge);
    EXPECT_EQ(result.reason, "cannot read image 'padded.jpg': the JPEG file is 2097152 bytes, more than a picture "
                             "within the pixel limit can need (1048640 at most)");
    EXPECT_EQ(picture.pixels, nullptr);
}

// A 1 x 1 picture whose one row is followed, inside the same compressed
// stream, by 256 MiB of zeros and 8 MiB of noise: libpng stops inflating at
// the row, so the tail costs reading its chunks, not inflating them.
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

// Nothing after the image data is read: a file cut inside IEND's own 8-byte
// header still holds the whole, checked picture.
TEST(PngTail, CutInsideIendsHeaderStillReads) {
    TempDir dir;
    const Bytes whole = noisePng(PNG_COLOR_TYPE_RGB_ALPHA);
    const Read full = readBoth(dir, "whole.png", whole);
    ASSERT_TRUE(full.result) << full.result.reason;
    const std::size_t iend = chunkOf(whole, "IEND").offset;
    for (std::size_t keep = 1; keep < 8; ++keep) {
        SCOPED_TRACE(std::to_string(keep) + " bytes of IEND's header");
        const Read read = readBoth(dir, "cutiend.png", cut(whole, iend + keep));
        ASSERT_TRUE(read.result) << read.result.reason << " / " << read.result.detail;
        EXPECT_TRUE(read.pixels == full.pixels);
    }
}

// A damaged PNG is refused for the fault itself, not for what the fault did
// further on (a flipped bit in an IDAT is its chunk's CRC, not the filter
// type or inflate error it happens to make).
TEST(PngVerdicts, TheFaultIsNamed) {
    TempDir dir;
    struct Case {
        const char* name;
        Bytes file;
        const char* detail;
    };
    const Bytes plain = noisePng();
    const Chunk second = chunkOf(plain, "IDAT", 1);
    const Case cases[] = {
        {"bad Adler-32", badAdler(), "(Adler-32 mismatch)"},
        {"bad Adler-32 in an IDAT of its own", adlerApart(badAdler()), "(Adler-32 mismatch)"},
        {"a reserved deflate block type", corruptZlib(), "the compressed image data is damaged ("},
        {"a bit flipped in an IDAT", [&] { Bytes f = plain; f[second.offset + 8 + 100] ^= 4; return f; }(),
         "fails its CRC"},
        {"a filter type byte of 5, CRC made good",
         [&] {
             Bytes f = plain;
             // Stored deflate blocks: the zlib header, a 5-byte block header, then row 0's filter byte.
             const Chunk idat = chunkOf(f, "IDAT");
             f[idat.offset + 8 + 2 + 5] = 5;
             fixCrc(&f, idat);
             return f;
         }(),
         "row 0 has filter type 5"},
        {"a filter type byte of 5 in Adam7's second pass, CRC made good",
         [&] {
             PngImage image;
             image.width = image.height = 8;
             image.colourType = PNG_COLOR_TYPE_GRAY;
             image.interlaced = true;
             image.compression = 0;
             image.samples.assign(64, 9);
             Bytes f = encodePng(image);
             // Passes 1 and 2 are a pixel each: filter byte and sample.
             const Chunk idat = chunkOf(f, "IDAT");
             f[idat.offset + 8 + 2 + 5 + 2] = 5;
             fixCrc(&f, idat);
             return f;
         }(),
         "row 0 of pass 2 has filter type 5"},
        {"stream without its end, then IEND", withoutStreamEnd(), "does not end before the IEND chunk"},
        {"IEND after the first IDAT", withChunk(plain, second.offset, "IEND", {}), "IEND before the last row"},
        {"a whole stream of one row fewer than the picture", withPngSize(encodePng(8, 4), 8, 5),
         "the compressed image data ends before the last row"},
        {"a signature's line end turned by a text-mode transfer", [&] { Bytes f = plain; f[4] = '\n'; return f; }(),
         "signature damaged, as by a text-mode transfer"},
        {"IEND before IHDR", withChunk(plain, 8, "IEND", {}), "IEND before IHDR"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Read read = readBoth(dir, "fault.png", c.file);
        EXPECT_EQ(read.result.error, ReadError::corrupt) << read.result.reason;
        EXPECT_NE(read.result.detail.find(c.detail), std::string::npos) << read.result.detail;
    }
}

#if defined(__x86_64__) && !defined(_WIN32)
// On x86-64 a file of the threshold's size or more is inflated by ISA-L,
// a smaller one by zlib: each names a damaged stream in its own words.
TEST(PngInflaters, EachTakesTheFilesTheThresholdGivesIt) {
    const Bytes file = corruptZlib();
    struct Case {
        const char* name;
        std::uint64_t from;
        const char* detail;
    };
    const Case cases[] = {
        {"zlib, the file under the threshold", file.size() + 1, "(invalid block type)"},
        {"ISA-L, the file at the threshold", file.size(), "(invalid deflate block)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint64_t usual = host::image::setPngFastInflateFrom(c.from);
        host::image::Picture picture;
        const host::image::ReadResult read =
            host::image::readImageMemory(file.data(), file.size(), "inflated.png", kLimits, &picture);
        host::image::setPngFastInflateFrom(usual);
        std::free(picture.pixels);
        EXPECT_EQ(read.error, ReadError::corrupt) << read.reason;
        EXPECT_NE(read.detail.find(c.detail), std::string::npos) << read.detail;
    }
}
#endif

// Chunks the reader has no use for, wherever they may stand, and what
// follows the image data: the picture reads as from the plain file.
TEST(PngChunks, SkippedOrIgnoredAsTheyWere) {
    TempDir dir;
    const Bytes plain = noisePng();
    const Read want = readBoth(dir, "plain.png", plain);
    ASSERT_TRUE(want.result) << want.result.reason;
    struct Case {
        const char* name;
        Bytes file;
    };
    const Case cases[] = {
        {"40 MB text chunk before the image data", withChunk(plain, firstIdat(plain), "tEXt", Bytes(40u << 20, 'a'))},
        {"the stream's Adler-32 in an IDAT of its own", adlerApart(plain)},
        {"unknown ancillary chunk right after the signature", withChunk(plain, 8, "prVt", Bytes(1000, 2))},
        {"text chunk after the image data", withChunk(plain, afterLastIdat(plain), "tEXt", text("k\0v"))},
        {"overlong tRNS in an RGB picture", withChunk(plain, firstIdat(plain), "tRNS", Bytes(300, 9))},
        {"overlong PLTE in an RGB picture", withChunk(plain, firstIdat(plain), "PLTE", Bytes(3 * 300, 9))},
        {"ancillary chunk with a bad CRC",
         [&] { Bytes f = withChunk(plain, firstIdat(plain), "zTXt", Bytes(100, 3)); f[firstIdat(plain) + 108] ^= 1; return f; }()},
        {"garbage after IEND", [&] { Bytes f = plain; f.insert(f.end(), 5000, 0xee); return f; }()},
        {"garbage in place of IEND", [&] { Bytes f = cut(plain, afterLastIdat(plain)); f.insert(f.end(), 100, 0xee); return f; }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Read read = readBoth(dir, "chunks.png", c.file);
        ASSERT_TRUE(read.result) << read.result.reason << " / " << read.result.detail;
        EXPECT_EQ(read.width, want.width);
        EXPECT_TRUE(read.pixels == want.pixels);
    }
}

// A chunk's header or CRC may stand anywhere in a file, also across the
// blocks a file is read in: text chunks of every length that puts the
// image data's header, or its CRC, across 256 KiB from the start.
TEST(PngChunks, HeadersAndCrcsAnywhereInTheFile) {
    TempDir dir;
    const Bytes plain = noisePng();
    const Read want = readBoth(dir, "plain.png", plain);
    ASSERT_TRUE(want.result) << want.result.reason;
    const std::size_t at = firstIdat(plain);
    const std::uint32_t idatLength = chunkOf(plain, "IDAT").length;
    for (const std::size_t target : {std::size_t{256} << 10, (std::size_t{256} << 10) - 8 - idatLength})
        for (std::size_t k = 1; k < 8; ++k) {
            // The text chunk takes 12 bytes of its own.
            const std::size_t idat = target - k;
            SCOPED_TRACE("IDAT at byte " + std::to_string(idat));
            const Bytes file = withChunk(plain, at, "tEXt", Bytes(idat - at - 12, 'a'));
            ASSERT_EQ(chunkOf(file, "IDAT").offset, idat);
            const Read read = readBoth(dir, "across.png", file);
            ASSERT_TRUE(read.result) << read.result.reason << " / " << read.result.detail;
            EXPECT_TRUE(read.pixels == want.pixels);
        }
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
#ifdef _WIN32
        {"device", "NUL", ReadError::cannotOpen},
#else
        {"device", "/dev/null", ReadError::cannotOpen},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Read read = readFile(c.path);
        EXPECT_EQ(read.result.error, c.want) << read.result.reason;
        EXPECT_NE(read.result.reason.find("'" + c.path + "'"), std::string::npos) << read.result.reason;
    }
    EXPECT_NE(readFile(cases[3].path).result.reason.find("is a device, not a regular file"), std::string::npos);
}

#ifndef _WIN32
// What open() says, as the end of the user's sentence.
TEST(Paths, WhyAFileCannotBeOpened) {
    TempDir dir;
    const std::string file = dir.write("plain.png", noisePng());
    std::filesystem::create_symlink("loop-b.png", dir.path() + "/loop-a.png");
    std::filesystem::create_symlink("loop-a.png", dir.path() + "/loop-b.png");
    struct Case {
        const char* name;
        std::string path;
        const char* says;
    };
    const std::string fifo = dir.path() + "/pipe.png";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string socketPath = dir.path() + "/socket.png";
    const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listening, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    ASSERT_EQ(::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    const Case cases[] = {
        {"a symbolic link loop", dir.path() + "/loop-a.png", "the file cannot be opened: too many levels of symbolic links"},
        {"a path through a file", file + "/inside.png", "the file cannot be opened: not a directory"},
        {"a name too long", dir.path() + "/" + std::string(300, 'n') + ".png", "the file cannot be opened: file name too long"},
        {"a FIFO", fifo, "the path is a FIFO (named pipe), not a regular file"},
        {"a socket", socketPath, "the path is a socket, not a regular file"},
#ifdef __linux__
        // Write-only, even for root.
        {"a file no one may read", "/proc/sys/vm/drop_caches", "permission to read the file is denied"},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Read read = readFile(c.path);
        EXPECT_EQ(read.result.error, ReadError::cannotOpen);
        EXPECT_EQ(read.result.reason, "cannot read image '" + c.path + "': " + c.says);
    }
    ::close(listening);
}

// With the standard input closed, the file gets descriptor 0: still a file.
TEST(Paths, ReadsWithTheStandardInputClosed) {
    TempDir dir;
    const Bytes png = noisePng();
    const std::string path = dir.write("stdin.png", png);
    const int saved = ::dup(0);
    ASSERT_GE(saved, 0);
    ::close(0);
    const Read read = readFile(path);
    ::dup2(saved, 0);
    ::close(saved);
    EXPECT_TRUE(read.result) << read.result.reason;
    EXPECT_EQ(read.width, 64u);
}

#ifdef __linux__
// Regular files whose every read fails: they cannot be read, which is not the
// same as being empty, and the detail gives the system's reason. Which
// reason each gives depends on the kernel, so it is asked first.
TEST(Paths, FilesWhoseReadsFail) {
    int tried = 0;
    for (const char* path : {"/proc/self/mem", "/proc/self/attr/exec", "/proc/self/clear_refs"}) {
        SCOPED_TRACE(path);
        const int fd = ::open(path, O_RDONLY);
        if (fd < 0) continue;
        char byte;
        errno = 0;
        const ssize_t got = ::read(fd, &byte, 1);
        const int why = errno;
        ::close(fd);
        if (got >= 0) continue;
        ++tried;
        const Read read = readFile(path);
        EXPECT_EQ(read.result.error, ReadError::cannotOpen) << read.result.reason;
        EXPECT_EQ(read.result.reason, std::string("cannot read image '") + path + "': the file cannot be read");
        EXPECT_NE(read.result.detail.find(std::strerror(why)), std::string::npos) << read.result.detail;
    }
    EXPECT_GT(tried, 0);
}
#endif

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
