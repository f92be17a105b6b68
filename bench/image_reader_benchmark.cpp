// The host's image reader against the same decoder called bare, on the
// pictures bench/TestImages generates: RGBA PNG, RGB PNG and JPEG, 512, 2048
// and 4096 pixels square. Both read the same file from the page cache. Then
// the host's PNG reader against libpng's (the reader the host had before,
// kept as the tests' reference), both from memory, on every PNG kind at 2048
// pixels square; and the reader alone on hostile shapes of those files.
// WebP, lossy and lossless at 2048 pixels square, against libwebp's own
// WebPDecodeRGBA reading the same file. Last, a 2048-pixel GIF, the reader
// against giflib's DGifSlurp to RGBA.
// And the PNM and SGI readers on the same picture, 2048 pixels square; TGA
// and BMP against stb_image's readers.
// Beside each PNG kind, ISA-L inflating the same stream alone: the limit
// the reader's own work (chunks, unfilter, expansion) is measured against.
// OpenEXR, half RGBA at 2048 pixels square, ZIP and PIZ, tiled PIZ: the
// reader against the library's own RGBA read (Imf::RgbaInputFile to half
// RGBA) of the same file.
#include "BareDecoders.h"
#include "ExrFiles.h"
#include "GifFiles.h"
#include "HdrFiles.h"
#include "LibpngReference.h"
#include "PatternImages.h"
#include "PsdFiles.h"
#include "PnmEncoder.h"
#include "SgiEncoder.h"
#include "TestImages.h"
#include "WebpFiles.h"

#include "image/ImageReader.h"
#include "TiffWriter.h"

#include <tiffio.h>

#include <host/Session.h>
#include <maya/MImage.h>
#include <maya/MString.h>

#include <ImfRgbaFile.h>

#include <benchmark/benchmark.h>
#include <webp/decode.h>
#if defined(PIXELTAP_BENCH_ISAL)
#include <isa-l/igzip_lib.h>
#endif
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Allocation and release of the pixels fall inside the timed loop, as they do in BM_bare, where
// each Decoded is destroyed at the end of its iteration.
void BM_readImageFile(benchmark::State& state, const std::string& path) {
    const host::image::Limits limits{host::Session::defaultPixelLimit(), host::Session::kMaxSide};
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        host::image::Picture picture;
        const host::image::ReadResult result = host::image::readImageFile(path, limits, &picture);
        if (!result) {
            state.SkipWithError(result.reason.c_str());
            break;
        }
        benchmark::DoNotOptimize(picture.pixels[0]);
        bytes = std::uint64_t{picture.width} * picture.height * 4;
        std::free(picture.pixels);
    }
    // Throughput is counted in decoded RGBA bytes, not file bytes, so formats that compress
    // differently can be compared. A 512-pixel picture counts as 512 * 512 * 4 = 1 MiB per
    // iteration.
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes * state.iterations()));
}

// The module's own path to the reader, to show what the interface layer adds.
void BM_MImageReadFromFile(benchmark::State& state, const std::string& path) {
    host::Session session;
    host::CapturingSink sink;
    session.setMessageSink(&sink);
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        // Made anew for each iteration, so the cost of constructing and destroying the image
        // object is measured too.
        MImage image;
        if (!image.readFromFile(MString(path.c_str()))) {
            state.SkipWithError("MImage::readFromFile failed");
            break;
        }
        unsigned width = 0;
        unsigned height = 0;
        image.getSize(width, height);
        benchmark::DoNotOptimize(image.pixels()[0]);
        bytes = std::uint64_t{width} * height * 4;
    }
    // The sink is declared after the session and so is destroyed first. Detaching it here keeps
    // the session from holding a pointer to a dead sink while it tears down; the break above also
    // passes through this line.
    session.setMessageSink(nullptr);
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes * state.iterations()));
}

// One body serves every bare decoder. The function pointer picks the library, and the path is
// opened and read again on each iteration, as in BM_readImageFile.
void BM_bare(benchmark::State& state, bench::Decoded (*decode)(const std::string&), const std::string& path) {
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        const bench::Decoded picture = decode(path);
        if (!picture) {
            state.SkipWithError("the bare decoder failed");
            break;
        }
        benchmark::DoNotOptimize(picture.pixels[0]);
        bytes = std::uint64_t{picture.width} * picture.height * 4;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes * state.iterations()));
}

// Reads in 64 KiB blocks until fread returns nothing. A file that cannot be opened gives an empty
// vector, just as an empty file does.
std::vector<unsigned char> contents(const std::string& path) {
    std::vector<unsigned char> file;
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (in == nullptr) return file;
    unsigned char buffer[65536];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, in)) != 0;) file.insert(file.end(), buffer, buffer + got);
    std::fclose(in);
    return file;
}

// The encoded file is already in memory, so the loop times decoding without opening or reading a
// file. BM_pngLibpng takes the same bytes and the same limits, which makes the two rows
// comparable.
void BM_pngOwn(benchmark::State& state, const std::vector<unsigned char>& file) {
    const host::image::Limits limits{host::Session::defaultPixelLimit(), host::Session::kMaxSide};
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        host::image::Picture picture;
        const host::image::ReadResult result =
            host::image::readImageMemory(file.data(), file.size(), "bench.png", limits, &picture);
        if (!result) {
            state.SkipWithError(result.reason.c_str());
            break;
        }
        benchmark::DoNotOptimize(picture.pixels[0]);
        bytes = std::uint64_t{picture.width} * picture.height * 4;
        std::free(picture.pixels);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes * state.iterations()));
}

void BM_pngLibpng(benchmark::State& state, const std::vector<unsigned char>& file) {
    const host::image::Limits limits{host::Session::defaultPixelLimit(), host::Session::kMaxSide};
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        const imagetest::ReferenceRead read = imagetest::readPngWithLibpng(file.data(), file.size(), limits);
        if (read.error != host::image::ReadError::none) {
            state.SkipWithError(read.detail.c_str());
            break;
        }
        benchmark::DoNotOptimize(read.pixels[0]);
        bytes = std::uint64_t{read.width} * read.height * 4;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes * state.iterations()));
}

#if defined(PIXELTAP_BENCH_ISAL)
// A PNG's IDAT data joined, the zlib stream's two-byte header left off.
std::vector<unsigned char> deflateData(const std::vector<unsigned char>& file) {
    std::vector<unsigned char> data;
    for (std::size_t at = 8; at + 12 <= file.size();) {
        const std::size_t length = std::size_t{file[at]} << 24 | std::size_t{file[at + 1]} << 16 |
                                   std::size_t{file[at + 2]} << 8 | file[at + 3];
        if (length > file.size() - at - 12) break;
        if (std::memcmp(&file[at + 4], "IDAT", 4) == 0)
            data.insert(data.end(), file.begin() + at + 8, file.begin() + at + 8 + length);
        at += length + 12;
    }
    if (data.size() >= 2) data.erase(data.begin(), data.begin() + 2);
    return data;
}

// ISA-L alone: the whole stream in one call, its Adler-32 checked, into one
// buffer of the filtered rows' size, made once.
void BM_isalInflateAlone(benchmark::State& state, const std::vector<unsigned char>& file) {
    std::vector<unsigned char> data = deflateData(file);
    std::vector<unsigned char> out(std::size_t{64} << 20);
    inflate_state inflater;
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        isal_inflate_init(&inflater);
        inflater.crc_flag = ISAL_ZLIB_NO_HDR_VER;
        inflater.next_in = data.data();
        inflater.avail_in = static_cast<std::uint32_t>(data.size());
        inflater.next_out = out.data();
        inflater.avail_out = static_cast<std::uint32_t>(out.size());
        if (isal_inflate(&inflater) != ISAL_DECOMP_OK || inflater.block_state != ISAL_BLOCK_FINISH) {
            state.SkipWithError("ISA-L refused the stream");
            break;
        }
        benchmark::DoNotOptimize(out[0]);
        bytes = inflater.total_out;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes * state.iterations()));
}
#endif

// A 2048 x 2048 RGB TIFF, LZW with the horizontal predictor in strips of
// 8 rows, a smooth picture with noise: the reader, and libtiff's own RGBA
// reader (strip by strip, its conversion), on the same bytes in memory.
std::vector<unsigned char> lzwTiff() {
    imagetest::TiffImage image;
    image.width = image.height = 2048;
    image.samples = 3;
    image.photometric = PHOTOMETRIC_RGB;
    image.compression = COMPRESSION_LZW;
    image.predictor = PREDICTOR_HORIZONTAL;
    image.rowsPerStrip = 8;
    image.data.resize(imagetest::tiffDataBytes(image));
    std::uint32_t noise = 1;
    for (std::size_t i = 0; i < image.data.size(); ++i) {
        noise = noise * 1103515245u + 12345u;
        const std::size_t x = (i / 3) % 2048, y = i / (3 * 2048);
        image.data[i] = static_cast<unsigned char>((x / 8 + y / 8 + (i % 3) * 60 + ((noise >> 16) & 7)) & 0xff);
    }
    return imagetest::encodeTiff(image);
}

void BM_tiffOwn(benchmark::State& state, const std::vector<unsigned char>& file) {
    const host::image::Limits limits{host::Session::defaultPixelLimit(), host::Session::kMaxSide};
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        host::image::Picture picture;
        const host::image::ReadResult result =
            host::image::readImageMemory(file.data(), file.size(), "bench.tif", limits, &picture);
        if (!result) {
            state.SkipWithError(result.reason.c_str());
            break;
        }
        benchmark::DoNotOptimize(picture.pixels[0]);
        bytes = std::uint64_t{picture.width} * picture.height * 4;
        std::free(picture.pixels);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes * state.iterations()));
}

void BM_tiffLibtiffRgba(benchmark::State& state, const std::vector<unsigned char>& file) {
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        std::vector<unsigned char> rgba;
        std::uint32_t width = 0, height = 0;
        if (!imagetest::libtiffRgba(file, &rgba, &width, &height)) {
            state.SkipWithError("libtiff failed");
            break;
        }
        benchmark::DoNotOptimize(rgba[0]);
        bytes = std::uint64_t{width} * height * 4;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes * state.iterations()));
}

// The whole file read, then libwebp's plain decode to RGBA.
void BM_bareWebp(benchmark::State& state, const std::string& path) {
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        const std::vector<unsigned char> file = contents(path);
        int width = 0;
        int height = 0;
        std::uint8_t* rgba = WebPDecodeRGBA(file.data(), file.size(), &width, &height);
        if (rgba == nullptr) {
            state.SkipWithError("WebPDecodeRGBA failed");
            break;
        }
        benchmark::DoNotOptimize(rgba[0]);
        bytes = std::uint64_t(width) * std::uint64_t(height) * 4;
        WebPFree(rgba);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes * state.iterations()));
}

// The library's own RGBA read: the file opened by name, read to half RGBA.
void BM_bareExrRgba(benchmark::State& state, const std::string& path) {
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        Imf::RgbaInputFile file(path.c_str());
        const Imath::Box2i window = file.dataWindow();
        const int width = window.max.x - window.min.x + 1;
        const int height = window.max.y - window.min.y + 1;
        std::vector<Imf::Rgba> pixels(std::size_t(width) * std::size_t(height));
        file.setFrameBuffer(pixels.data() - window.min.x - std::ptrdiff_t(window.min.y) * width, 1, std::size_t(width));
        file.readPixels(window.min.y, window.max.y);
        benchmark::DoNotOptimize(pixels[0]);
        bytes = std::uint64_t(width) * std::uint64_t(height) * 4;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes * state.iterations()));
}

// The benchmark picture at `side` as a half RGBA OpenEXR file, written once.
std::string exrImage(std::uint32_t side, int compression, bool tiled) {
    const std::string path = std::string(PIXELTAP_BENCH_IMAGES) + "/rgba-" + std::to_string(compression) +
                             (tiled ? "-tiled-" : "-") + std::to_string(side) + ".exr";
    if (!contents(path).empty()) return path;
    imagetest::ExrImage image;
    image.displayWidth = image.displayHeight = int(side);
    image.compression = compression;
    image.layout = tiled ? imagetest::ExrLayout::tiled : imagetest::ExrLayout::scanline;
    image.tileWidth = image.tileHeight = 64;
    const std::vector<unsigned char> rgba = bench::makePicture(side);
    image.values.reserve(rgba.size());
    for (unsigned char v : rgba) image.values.push_back(float(v) / 255.0f);
    const std::vector<unsigned char> file = imagetest::encodeExr(image);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return std::string();
    const bool written = !file.empty() && std::fwrite(file.data(), 1, file.size(), f) == file.size();
    return std::fclose(f) == 0 && written ? path : std::string();
}

// The benchmark picture at `side` as a WebP file beside the others, written once.
std::string webpImage(std::uint32_t side, bool lossless) {
    const std::string path = std::string(PIXELTAP_BENCH_IMAGES) + "/" + (lossless ? "lossless" : "lossy") + "-" +
                             std::to_string(side) + ".webp";
    if (!contents(path).empty()) return path;
    const std::vector<unsigned char> file =
        imagetest::encodeWebp(bench::makePicture(side), int(side), int(side), lossless, 80);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return std::string();
    const bool written = !file.empty() && std::fwrite(file.data(), 1, file.size(), f) == file.size();
    return std::fclose(f) == 0 && written ? path : std::string();
}

// The 512-pixel RGBA picture with 40 MB of text before its image data: the
// reader skips the text, so the cost is reading it, not holding it.
std::string withBigTextChunk(const std::string& path) {
    // Drops the last four characters, so the path must end in a four-character extension such as
    // ".png": "rgba-png-512.png" becomes "rgba-png-512-40mb-text.png".
    const std::string out = path.substr(0, path.size() - 4) + "-40mb-text.png";
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (in == nullptr) return std::string();
    std::vector<unsigned char> file;
    unsigned char buffer[65536];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, in)) != 0;) file.insert(file.end(), buffer, buffer + got);
    std::fclose(in);
    constexpr std::uint32_t kText = 40u << 20;
    // A PNG chunk is a 4-byte length, a 4-byte type, the data and a 4-byte CRC, which is 12 bytes
    // around the text. Filling it all with 'a' supplies the text; the other fields are overwritten
    // below.
    std::vector<unsigned char> chunk(12 + std::size_t{kText}, 'a');
    // The length counts the data alone and is stored high byte first: 40 << 20 is 0x02800000,
    // written as 02 80 00 00.
    for (int i = 0; i < 4; ++i) chunk[i] = static_cast<unsigned char>(kText >> (24 - 8 * i));
    std::memcpy(&chunk[4], "tEXt", 4);
    // The CRC covers the type and the data but not the length, so it starts at byte 4 and spans 4
    // + kText bytes.
    const std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, &chunk[4], 4 + kText));
    for (int i = 0; i < 4; ++i) chunk[8 + kText + i] = static_cast<unsigned char>(crc >> (24 - 8 * i));
    // The signature takes 8 bytes and the IHDR chunk 12 + 13, which gives 33. IHDR has to remain
    // the first chunk.
    file.insert(file.begin() + 33, chunk.begin(), chunk.end());  // after the signature and IHDR
    std::FILE* f = std::fopen(out.c_str(), "wb");
    if (f == nullptr) return std::string();
    const bool written = std::fwrite(file.data(), 1, file.size(), f) == file.size();
    // fclose comes first in the condition so that the file is closed even after a short write. Its
    // result counts because buffered bytes may fail to reach the disk only at that point.
    return std::fclose(f) == 0 && written ? out : std::string();
}

// The picture as a PSD file of 2048 pixels square in the bench folder: RGB
// 8-bit RLE (as Photoshop saves one) or RGBA 16-bit raw; empty on failure.
std::string psdFile(const std::string& name, unsigned channels, unsigned depth, unsigned compression) {
    imagetest::PsdImage image;
    image.width = image.height = 2048;
    image.channels = channels;
    image.depth = depth;
    image.compression = compression;
    const std::size_t plane = std::size_t{2048} * 2048;
    image.samples.resize(plane * channels);
    for (unsigned c = 0; c < channels; ++c)
        for (std::size_t i = 0; i < plane; ++i) {
            const std::size_t x = i % 2048, y = i / 2048;
            // Smooth bands with noise, as a photograph's runs are short.
            const unsigned v = static_cast<unsigned>((x * (c + 1) + y * 3 + (i * 2654435761u >> 28)) % 256);
            image.samples[c * plane + i] = static_cast<std::uint16_t>(depth == 16 ? v * 257 : v);
        }
    const std::string path = std::string(PIXELTAP_BENCH_IMAGES) + "/" + name;
    const imagetest::Bytes bytes = imagetest::encodePsd(image);
    return imagetest::writeFile(path, bytes) ? path : std::string();
}

// A 2048-pixel-square Radiance HDR file, run-length coded.
// The pattern as a TGA or BMP file of 2048 pixels square.
std::string tgaBmpFile(const std::string& name, const imagetest::Bytes& file) {
    const std::string path = std::string(PIXELTAP_BENCH_IMAGES) + "/" + name;
    return imagetest::writeFile(path, file) ? path : std::string();
}

std::string hdrFile() {
    imagetest::HdrImage image;
    image.width = image.height = 2048;
    image.rle = true;
    image.rgbe.resize(std::size_t{2048} * 2048 * 4);
    for (std::size_t i = 0; i < image.rgbe.size(); i += 4) {
        const std::size_t x = i / 4 % 2048, y = i / 4 / 2048;
        for (int c = 0; c < 3; ++c)
            image.rgbe[i + c] = static_cast<unsigned char>(128 + (x * (c + 1) + y + ((i * 2654435761u) >> 29)) % 128);
        image.rgbe[i + 3] = static_cast<unsigned char>(126 + y / 512);
    }
    const std::string path = std::string(PIXELTAP_BENCH_IMAGES) + "/rle.hdr";
    return imagetest::writeFile(path, imagetest::encodeHdr(image)) ? path : std::string();
}

// The 2048-pixel picture in 3-3-2 levels as a GIF, written once.
std::string gifTestImage() {
    const std::string path = std::string(PIXELTAP_BENCH_IMAGES) + "/gif-2048.gif";
    if (!contents(path).empty()) return path;
    constexpr std::uint32_t kSide = 2048;
    const std::vector<unsigned char> rgba = bench::makePicture(kSide);
    imagetest::GifImage image;
    image.screenWidth = image.screenHeight = int(kSide);
    for (int i = 0; i < 256; ++i)
        image.globalTable.insert(image.globalTable.end(), {static_cast<std::uint8_t>((i >> 5) * 255 / 7),
                                                            static_cast<std::uint8_t>(((i >> 2) & 7) * 255 / 7),
                                                            static_cast<std::uint8_t>((i & 3) * 85)});
    imagetest::GifFrame frame;
    frame.width = frame.height = int(kSide);
    frame.indices.resize(std::size_t(kSide) * kSide);
    for (std::size_t i = 0; i < frame.indices.size(); ++i)
        frame.indices[i] = static_cast<std::uint8_t>((rgba[i * 4] >> 5) << 5 | (rgba[i * 4 + 1] >> 5) << 2 |
                                                     rgba[i * 4 + 2] >> 6);
    image.frames.push_back(std::move(frame));
    const std::vector<unsigned char> file = imagetest::encodeGif(image);
    return !file.empty() && imagetest::writeFile(path, file) ? path : std::string();
}

// The picture as a P6 PPM, or as an SGI (RGBA, verbatim or RLE), in
// `directory`, written unless there already. Empty if it could not be.
std::string ownFormatImage(const std::string& directory, std::uint32_t side, const char* kind) {
    const std::string name = std::string(kind) + "-" + std::to_string(side);
    const bool ppm = std::strcmp(kind, "ppm") == 0;
    const std::string path = directory + "/" + name + (ppm ? ".ppm" : ".sgi");
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        std::fclose(f);
        return path;
    }
    const std::vector<unsigned char> rgba = bench::makePicture(side);
    imagetest::Bytes file;
    if (ppm) {
        imagetest::PnmImage image;
        image.kind = '6';
        image.width = image.height = side;
        for (std::size_t i = 0; i < rgba.size(); ++i)
            if (i % 4 != 3) image.samples.push_back(rgba[i]);
        file = imagetest::encodePnm(image);
    } else {
        imagetest::SgiImage image;
        image.width = image.height = side;
        image.channels = 4;
        image.rle = std::strcmp(kind, "rle-sgi") == 0;
        // SGI's rows from the bottom.
        for (std::uint32_t y = side; y-- > 0;)
            image.samples.insert(image.samples.end(), rgba.begin() + std::size_t{y} * side * 4,
                                 rgba.begin() + (std::size_t{y} + 1) * side * 4);
        file = imagetest::encodeSgi(image);
    }
    const std::string partial = path + ".partial";
    if (!imagetest::writeFile(partial, file) || std::rename(partial.c_str(), path.c_str()) != 0) {
        std::remove(partial.c_str());
        return std::string();
    }
    return path;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const std::vector<bench::TestImage> images = bench::ensureTestImages(PIXELTAP_BENCH_IMAGES, {512, 2048, 4096});
    if (images.empty()) {
        std::fprintf(stderr, "image_reader_benchmark: cannot write the test pictures in %s\n", PIXELTAP_BENCH_IMAGES);
        return 1;
    }
    for (const bench::TestImage& image : images) {
        const std::string suffix = std::string("/") + bench::kindName(image.kind) + "/" + std::to_string(image.side);
        const bool jpeg = image.kind == bench::ImageKind::jpeg;
        benchmark::RegisterBenchmark(("BM_readImageFile" + suffix).c_str(), BM_readImageFile, image.path)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string(jpeg ? "BM_bareTurboJpeg" : "BM_bareLibpng") + suffix).c_str(),
                                     BM_bare, jpeg ? bench::decodeWithTurboJpeg : bench::decodeWithLibpng, image.path)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BM_MImageReadFromFile" + suffix).c_str(), BM_MImageReadFromFile, image.path)
            ->Unit(benchmark::kMillisecond);
    }
    // Every PNG kind, ours and libpng's side by side (run with
    // --benchmark_enable_random_interleaving to interleave them).
    static std::vector<std::vector<unsigned char>> files;
    const std::vector<bench::TestImage> kinds = bench::ensureTestImages(PIXELTAP_BENCH_IMAGES, {2048}, true);
    files.reserve(kinds.size());
    for (const bench::TestImage& image : kinds) {
        if (image.kind == bench::ImageKind::jpeg) continue;
        files.push_back(contents(image.path));
        const std::string suffix = std::string("/") + bench::kindName(image.kind) + "/" + std::to_string(image.side);
        benchmark::RegisterBenchmark(("BM_pngOwn" + suffix).c_str(), BM_pngOwn, files.back())
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BM_pngLibpng" + suffix).c_str(), BM_pngLibpng, files.back())
            ->Unit(benchmark::kMillisecond);
#if defined(PIXELTAP_BENCH_ISAL)
        benchmark::RegisterBenchmark(("BM_isalInflateAlone" + suffix).c_str(), BM_isalInflateAlone, files.back())
            ->Unit(benchmark::kMillisecond);
#endif
    }
    for (const bench::TestImage& image : images)
        if (image.kind == bench::ImageKind::rgbaPng && image.side == 512) {
            const std::string text = withBigTextChunk(image.path);
            if (!text.empty())
                benchmark::RegisterBenchmark("BM_readImageFile/rgba-png-40mb-text/512", BM_readImageFile, text)
                    ->Unit(benchmark::kMillisecond);
        }
    static const std::vector<unsigned char> tiff = lzwTiff();
    benchmark::RegisterBenchmark("BM_tiffOwn/rgb-lzw/2048", BM_tiffOwn, tiff)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_tiffLibtiffRgba/rgb-lzw/2048", BM_tiffLibtiffRgba, tiff)
        ->Unit(benchmark::kMillisecond);
    // PSD's merged picture and Radiance HDR, ours against stb_image's readers.
    for (const auto& psd : {std::pair<const char*, std::string>{"rgb8-rle-psd", psdFile("rgb8-rle.psd", 3, 8, 1)},
                            {"rgba16-psd", psdFile("rgba16.psd", 4, 16, 0)},
                            {"rle-hdr", hdrFile()}}) {
        if (psd.second.empty()) continue;
        const std::string suffix = std::string("/") + psd.first + "/2048";
        benchmark::RegisterBenchmark(("BM_readImageFile" + suffix).c_str(), BM_readImageFile, psd.second)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BM_bareStbImage" + suffix).c_str(), BM_bare, bench::decodeWithStbImage, psd.second)
            ->Unit(benchmark::kMillisecond);
    }
    // TGA and BMP, our own readers, against stb_image's (the readers they replaced).
    for (const auto& file :
         {std::pair<const char*, std::string>{"rgb24-tga", tgaBmpFile("rgb24.tga", imagetest::encodeTga(2048, 2048, 24, false))},
          {"rgb24-rle-tga", tgaBmpFile("rgb24-rle.tga", imagetest::encodeTga(2048, 2048, 24, true))},
          {"rgba32-tga", tgaBmpFile("rgba32.tga", imagetest::encodeTga(2048, 2048, 32, false))},
          {"rgb24-bmp", tgaBmpFile("rgb24.bmp", imagetest::encodeBmp(2048, 2048, 24))},
          {"rgba32-bmp", tgaBmpFile("rgba32.bmp", imagetest::encodeBmp(2048, 2048, 32))}}) {
        if (file.second.empty()) continue;
        const std::string suffix = std::string("/") + file.first + "/2048";
        benchmark::RegisterBenchmark(("BM_readImageFile" + suffix).c_str(), BM_readImageFile, file.second)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BM_bareStbImage" + suffix).c_str(), BM_bare, bench::decodeWithStbImage, file.second)
            ->Unit(benchmark::kMillisecond);
    }
    for (const bool lossless : {false, true}) {
        const std::string path = webpImage(2048, lossless);
        if (path.empty()) continue;
        const std::string suffix = std::string("/") + (lossless ? "lossless" : "lossy") + "-webp/2048";
        benchmark::RegisterBenchmark(("BM_readImageFile" + suffix).c_str(), BM_readImageFile, path)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BM_bareWebp" + suffix).c_str(), BM_bareWebp, path)->Unit(benchmark::kMillisecond);
    }
    // OpenEXR: ZIP and PIZ scanlines, PIZ tiles.
    for (const auto& kind : {std::make_pair(3, false), std::make_pair(4, false), std::make_pair(4, true)}) {
        const std::string path = exrImage(2048, kind.first, kind.second);
        if (path.empty()) continue;
        const std::string suffix = std::string("/") + (kind.first == 3 ? "zip" : "piz") +
                                   (kind.second ? "-tiled" : "") + "-exr/2048";
        benchmark::RegisterBenchmark(("BM_readImageFile" + suffix).c_str(), BM_readImageFile, path)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BM_bareExrRgba" + suffix).c_str(), BM_bareExrRgba, path)
            ->Unit(benchmark::kMillisecond);
    }
    // GIF: the host's reader (the first frame, row by row) against DGifSlurp
    // and a palette expansion.
    const std::string gif = gifTestImage();
    if (!gif.empty()) {
        benchmark::RegisterBenchmark("BM_readImageFile/gif/2048", BM_readImageFile, gif)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_bareGiflib/gif/2048", BM_bare, bench::decodeWithGiflib, gif)
            ->Unit(benchmark::kMillisecond);
    }
    // PNM and SGI, our own readers: a P6 against stb_image's PNM reader on
    // the same file; SGI, which no library of the distribution decodes bare,
    // verbatim and RLE.
    for (const char* kind : {"ppm", "sgi", "rle-sgi"}) {
        const std::string path = ownFormatImage(PIXELTAP_BENCH_IMAGES, 2048, kind);
        if (path.empty()) {
            std::fprintf(stderr, "image_reader_benchmark: cannot write the %s picture\n", kind);
            return 1;
        }
        const std::string suffix = std::string("/") + kind + "/2048";
        benchmark::RegisterBenchmark(("BM_readImageFile" + suffix).c_str(), BM_readImageFile, path)
            ->Unit(benchmark::kMillisecond);
        if (std::strcmp(kind, "ppm") == 0)
            benchmark::RegisterBenchmark(("BM_bareStbImage" + suffix).c_str(), BM_bare, bench::decodeWithStbImage, path)
                ->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
