// The host's image reader against the same decoder called bare, on the
// pictures bench/TestImages generates: RGBA PNG, RGB PNG and JPEG, 512, 2048
// and 4096 pixels square. Both read the same file from the page cache. Then
// the host's PNG reader against libpng's (the reader the host had before,
// kept as the tests' reference), both from memory, on every PNG kind at 2048
// pixels square; and the reader alone on hostile shapes of those files.
// Last, a 2048-pixel GIF, the reader against giflib's DGifSlurp to RGBA.
#include "BareDecoders.h"
#include "GifFiles.h"
#include "LibpngReference.h"
#include "TestImages.h"

#include "image/ImageReader.h"

#include <host/Session.h>
#include <maya/MImage.h>
#include <maya/MString.h>

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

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
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes * state.iterations()));
}

// The module's own path to the reader, to show what the interface layer adds.
void BM_MImageReadFromFile(benchmark::State& state, const std::string& path) {
    host::Session session;
    host::CapturingSink sink;
    session.setMessageSink(&sink);
    std::uint64_t bytes = 0;
    for (auto _ : state) {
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
    session.setMessageSink(nullptr);
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes * state.iterations()));
}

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

std::vector<unsigned char> contents(const std::string& path) {
    std::vector<unsigned char> file;
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (in == nullptr) return file;
    unsigned char buffer[65536];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, in)) != 0;) file.insert(file.end(), buffer, buffer + got);
    std::fclose(in);
    return file;
}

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

// The 512-pixel RGBA picture with 40 MB of text before its image data: the
// reader skips the text, so the cost is reading it, not holding it.
std::string withBigTextChunk(const std::string& path) {
    const std::string out = path.substr(0, path.size() - 4) + "-40mb-text.png";
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (in == nullptr) return std::string();
    std::vector<unsigned char> file;
    unsigned char buffer[65536];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, in)) != 0;) file.insert(file.end(), buffer, buffer + got);
    std::fclose(in);
    constexpr std::uint32_t kText = 40u << 20;
    std::vector<unsigned char> chunk(12 + std::size_t{kText}, 'a');
    for (int i = 0; i < 4; ++i) chunk[i] = static_cast<unsigned char>(kText >> (24 - 8 * i));
    std::memcpy(&chunk[4], "tEXt", 4);
    const std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, &chunk[4], 4 + kText));
    for (int i = 0; i < 4; ++i) chunk[8 + kText + i] = static_cast<unsigned char>(crc >> (24 - 8 * i));
    file.insert(file.begin() + 33, chunk.begin(), chunk.end());  // after the signature and IHDR
    std::FILE* f = std::fopen(out.c_str(), "wb");
    if (f == nullptr) return std::string();
    const bool written = std::fwrite(file.data(), 1, file.size(), f) == file.size();
    return std::fclose(f) == 0 && written ? out : std::string();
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
    }
    for (const bench::TestImage& image : images)
        if (image.kind == bench::ImageKind::rgbaPng && image.side == 512) {
            const std::string text = withBigTextChunk(image.path);
            if (!text.empty())
                benchmark::RegisterBenchmark("BM_readImageFile/rgba-png-40mb-text/512", BM_readImageFile, text)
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
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
