// samplePixel against the limit: a bare indexed load of the same pixel, on a
// 4096 x 4096 picture at random coordinates. The picture is 64 MiB, so both
// mostly wait on cache misses. Two forms of each: independent lookups, which
// the processor overlaps (throughput), and chained ones, where the next
// coordinate waits for the previous pixel, as one lookup per compute does
// (latency). Both sides turn the same random double coordinates into the
// pixel's index inside the timed loop; the bare side's rounding is the
// shortest that picks the same pixel for fractions in [0, 1), and the scene
// checks that it does.
#include "SampleLookup.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

constexpr std::uint32_t kSide = 4096;
constexpr std::size_t kPairs = 1 << 16;  // a power of two, for the index mask

struct Scene {
    std::vector<unsigned char> pixels;
    std::vector<double> x, y;  // fractions, as the node takes them by default
    bool sameIndices = true;   // bareIndex picks what mapCoordinate picks
};

inline std::uint32_t bareIndex(double fraction) {
    const auto v = static_cast<std::uint32_t>(fraction * kSide + 0.5);
    return v < kSide ? v : kSide - 1;
}

const Scene& scene() {
    static const Scene s = [] {
        Scene s;
        s.pixels.resize(std::size_t{kSide} * kSide * 4);
        std::mt19937 random(2422);
        for (unsigned char& byte : s.pixels) byte = static_cast<unsigned char>(random());
        std::uniform_real_distribution<double> fraction(0.0, 1.0);
        for (std::size_t i = 0; i < kPairs; ++i) {
            s.x.push_back(fraction(random));
            s.y.push_back(fraction(random));
            s.sameIndices = s.sameIndices && bareIndex(s.x.back()) == mapCoordinate(s.x.back(), kSide, true, false) &&
                            bareIndex(s.y.back()) == mapCoordinate(s.y.back(), kSide, true, false);
        }
        return s;
    }();
    return s;
}

// Always 0, but computed from the pixel without a branch (the compiler may not
// fold x * 0.0, and a predicted branch would let the processor run ahead), so
// adding it to the next index makes that index wait for this pixel.
std::size_t after(const PixelSample& sample) { return static_cast<std::size_t>(sample.red * 0.0); }

void BM_samplePixel(benchmark::State& state) {
    const Scene& s = scene();
    const bool chained = state.range(0) != 0;
    std::size_t i = 0;
    for (auto _ : state) {
        const PixelSample sample = samplePixel(kSide, kSide, s.pixels.data(), s.x[i], s.y[i], true, false, false);
        benchmark::DoNotOptimize(sample);
        i = (i + 1 + (chained ? after(sample) : 0)) & (kPairs - 1);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_samplePixel)->ArgName("chained")->Arg(0)->Arg(1);

void BM_bareIndexedLoad(benchmark::State& state) {
    const Scene& s = scene();
    if (!s.sameIndices) {
        state.SkipWithError("the bare rounding picks other pixels than mapCoordinate");
        return;
    }
    const bool chained = state.range(0) != 0;
    std::size_t i = 0;
    for (auto _ : state) {
        const unsigned char* p = s.pixels.data() + (std::size_t{kSide} * bareIndex(s.y[i]) + bareIndex(s.x[i])) * 4;
        const PixelSample sample{p[0] / 256.0, p[1] / 256.0, p[2] / 256.0, p[3] / 256.0};
        benchmark::DoNotOptimize(sample);
        i = (i + 1 + (chained ? after(sample) : 0)) & (kPairs - 1);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_bareIndexedLoad)->ArgName("chained")->Arg(0)->Arg(1);

void BM_mapCoordinate(benchmark::State& state) {
    const Scene& s = scene();
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(mapCoordinate(s.x[i], kSide, true, false));
        i = (i + 1) & (kPairs - 1);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_mapCoordinate);

}  // namespace

BENCHMARK_MAIN();
