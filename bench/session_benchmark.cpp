// Evaluation through the host's C++ API: the module really loaded, nodes
// really created, values set and outputs pulled as a scrubbing user would.
#include "TestImages.h"

#include <host/Session.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kCoordinates = 1 << 12;

std::vector<double> randomFractions() {
    std::mt19937 random(600);
    std::uniform_real_distribution<double> fraction(0.0, 1.0);
    std::vector<double> values(kCoordinates);
    for (double& v : values) v = fraction(random);
    return values;
}

struct Tap {
    std::string name;
    host::PlugRef xCoord;
    host::PlugRef outColorR;
};

// A session with the module loaded and `count` nodes on `image`, each having
// read its picture once, so that every later request is a cached one.
class Scene {
public:
    Scene(std::size_t count, const std::string& image) {
        session_.setMessageSink(&sink_);
        ok_ = static_cast<bool>(session_.loadPlugin(PIXELTAP_MODULE_PATH));
        for (std::size_t i = 0; ok_ && i < count; ++i) {
            const host::Result created = session_.createNode("pixelTap");
            if (!created) {
                ok_ = false;
                break;
            }
            Tap tap{created.text, session_.findPlug(created.text + ".xCoord"),
                    session_.findPlug(created.text + ".outColorR")};
            double value = 0;
            ok_ = tap.xCoord && tap.outColorR &&
                  session_.setAttr(created.text + ".imageName", host::Value::string(image)) &&
                  session_.getDouble(tap.outColorR, &value);
            taps_.push_back(std::move(tap));
        }
    }
    bool ok() const { return ok_; }
    std::string problem() const {
        std::string text = "the scene could not be set up";
        for (const std::string& line : sink_.texts()) text += "; " + line;
        return text;
    }
    host::Session& session() { return session_; }
    const std::vector<Tap>& taps() const { return taps_; }

private:
    host::CapturingSink sink_;  // outlives the session, which may report while it tears down
    host::Session session_;
    std::vector<Tap> taps_;
    bool ok_ = false;
};

std::string imagePath(std::uint32_t side) {
    return bench::ensureTestImage(PIXELTAP_BENCH_IMAGES, bench::ImageKind::rgbaPng, side);
}

// One set of xCoord and one get of outColorR per iteration, round-robin over
// the nodes, so that with many nodes each request lands on a different one.
void BM_cachedSetGet(benchmark::State& state) {
    const std::size_t count = static_cast<std::size_t>(state.range(0));
    // Small pictures for many nodes: each node holds its own copy.
    Scene scene(count, imagePath(count > 1 ? 64 : 512));
    if (!scene.ok()) {
        state.SkipWithError(scene.problem().c_str());
        return;
    }
    const std::vector<double> xs = randomFractions();
    const std::vector<Tap>& taps = scene.taps();
    host::Session& session = scene.session();
    std::size_t i = 0;
    std::size_t node = 0;
    bool failed = false;
    for (auto _ : state) {
        double red = 0;
        const Tap& tap = taps[node];
        failed |= !session.setDouble(tap.xCoord, xs[i]);
        failed |= !session.getDouble(tap.outColorR, &red);
        benchmark::DoNotOptimize(red);
        i = (i + 1) & (kCoordinates - 1);
        node = node + 1 == count ? 0 : node + 1;
    }
    if (failed) state.SkipWithError("a set or get failed");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_cachedSetGet)->ArgName("nodes")->Arg(1)->Arg(1000);

// The same by plug name and Value, as scripts and the command line do it.
void BM_cachedSetGetByName(benchmark::State& state) {
    Scene scene(1, imagePath(512));
    if (!scene.ok()) {
        state.SkipWithError(scene.problem().c_str());
        return;
    }
    const std::vector<double> xs = randomFractions();
    const std::string x = scene.taps()[0].name + ".xCoord";
    const std::string r = scene.taps()[0].name + ".outColorR";
    host::Session& session = scene.session();
    std::size_t i = 0;
    bool failed = false;
    for (auto _ : state) {
        host::Value red;
        failed |= !session.setAttr(x, host::Value::real(xs[i]));
        failed |= !session.getAttr(r, &red);
        benchmark::DoNotOptimize(red.number);
        i = (i + 1) & (kCoordinates - 1);
    }
    if (failed) state.SkipWithError("a set or get failed");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_cachedSetGetByName);

// Start-up as the command line pays it before any picture: a session, the
// module loaded, one node created; then all of it torn down again.
void BM_startup(benchmark::State& state) {
    host::CapturingSink sink;
    for (auto _ : state) {
        host::Session session;
        session.setMessageSink(&sink);
        if (!session.loadPlugin(PIXELTAP_MODULE_PATH) || !session.createNode("pixelTap")) {
            state.SkipWithError("the module could not be loaded or the node created");
            break;
        }
    }
}
BENCHMARK(BM_startup)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
