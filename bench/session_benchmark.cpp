// Evaluation through the host's C++ API: the module really loaded, nodes
// really created, values set and outputs pulled as a scrubbing user would.
#include "TestImages.h"

#include <host/Session.h>

#include "ConsoleSink.h"
#include "Script.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <sstream>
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

// The shapes that grew faster than their input before: each is one row, its
// time per node (or per letter) flat as the argument grows.

// A session with the module loaded and `count` pixelTap nodes, named
// pixelTap1 ...; null when the module or a node could not be made.
std::unique_ptr<host::Session> sessionWithNodes(host::CapturingSink& sink, int count) {
    auto session = std::make_unique<host::Session>();
    session->setMessageSink(&sink);
    bool ok = static_cast<bool>(session->loadPlugin(PIXELTAP_MODULE_PATH));
    for (int i = 0; ok && i < count; ++i) ok = static_cast<bool>(session->createNode("pixelTap"));
    return ok ? std::move(session) : nullptr;
}

std::string nodeName(int i) { return "pixelTap" + std::to_string(i + 1); }

// One request at the end of a chain of nodes, outAlpha into the next xCoord,
// every node on one small picture: evaluated without deep recursion.
void BM_longChain(benchmark::State& state) {
    const int length = static_cast<int>(state.range(0));
    const std::string image = imagePath(64);
    host::CapturingSink sink;
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<host::Session> session = sessionWithNodes(sink, length);
        bool ok = session != nullptr;
        for (int i = 0; ok && i < length; ++i)
            ok = static_cast<bool>(session->setAttr(nodeName(i) + ".imageName", host::Value::string(image)));
        for (int i = 0; ok && i + 1 < length; ++i)
            ok = static_cast<bool>(session->connectAttr(nodeName(i) + ".outAlpha", nodeName(i + 1) + ".xCoord"));
        state.ResumeTiming();
        host::Value alpha;
        ok = ok && session->getAttr(nodeName(length - 1) + ".outAlpha", &alpha);
        state.PauseTiming();
        session.reset();
        sink.clear();
        state.ResumeTiming();
        if (!ok) {
            state.SkipWithError("the chain could not be built or evaluated");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * length);
}
BENCHMARK(BM_longChain)->ArgName("nodes")->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// One setAttr by name among many nodes, as a script names its plugs.
void BM_setAttrByNameAmongNodes(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    host::CapturingSink sink;
    const std::unique_ptr<host::Session> session = sessionWithNodes(sink, count);
    const std::string plug = nodeName(count / 2) + ".fractionMode";
    for (auto _ : state) {
        if (!session || !session->setAttr(plug, host::Value::boolean(true))) {
            state.SkipWithError("the set failed");
            break;
        }
    }
}
BENCHMARK(BM_setAttrByNameAmongNodes)->ArgName("nodes")->Arg(1000)->Arg(20000);

// A forced unload of a module whose nodes are still there.
void BM_forcedUnload(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    host::CapturingSink sink;
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<host::Session> session = sessionWithNodes(sink, count);
        state.ResumeTiming();
        const bool ok = session && session->unloadPlugin("pixelTap", true);
        state.PauseTiming();
        session.reset();
        sink.clear();
        state.ResumeTiming();
        if (!ok) {
            state.SkipWithError("the nodes could not be made or the module unloaded");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_forcedUnload)->ArgName("nodes")->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Graph edits and script lookups among many nodes: each row's time per
// operation is flat as the scene grows, so a script of them grows linearly.

// A chain of `length` nodes, outAlpha into the next xCoord, linked in the
// order `order` gives: 0 from the head, 1 from the tail, 2 shuffled.
bool linkChain(host::Session& session, int length, int order) {
    std::vector<int> links(length > 0 ? length - 1 : 0);
    for (std::size_t i = 0; i < links.size(); ++i) links[i] = static_cast<int>(i);
    if (order == 1) std::reverse(links.begin(), links.end());
    if (order == 2) std::shuffle(links.begin(), links.end(), std::mt19937(600));
    for (int i : links) {
        const host::PlugRef from = session.findPlug(nodeName(i) + ".outAlpha");
        const host::PlugRef to = session.findPlug(nodeName(i + 1) + ".xCoord");
        if (!session.connectAttr(from, to)) return false;
    }
    return true;
}

// Linking a chain of nodes made beforehand: a cycle check and a
// propagation a link.
void BM_linkChain(benchmark::State& state) {
    const int length = static_cast<int>(state.range(0));
    const int order = static_cast<int>(state.range(1));
    host::CapturingSink sink;
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<host::Session> session = sessionWithNodes(sink, length);
        state.ResumeTiming();
        const bool ok = session && linkChain(*session, length, order);
        state.PauseTiming();
        session.reset();
        sink.clear();
        state.ResumeTiming();
        if (!ok) {
            state.SkipWithError("the chain could not be built");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * (length - 1));
}
BENCHMARK(BM_linkChain)
    ->ArgNames({"nodes", "order"})
    ->ArgsProduct({{1000, 10000, 100000}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond);

// One set of the head of a chain, again and again: what it feeds is out of
// date already after the first.
void BM_setChainHead(benchmark::State& state) {
    const int length = static_cast<int>(state.range(0));
    host::CapturingSink sink;
    const std::unique_ptr<host::Session> session = sessionWithNodes(sink, length);
    if (!session || !linkChain(*session, length, 0)) {
        state.SkipWithError("the chain could not be built");
        return;
    }
    const host::PlugRef head = session->findPlug(nodeName(0) + ".xCoord");
    const std::vector<double> xs = randomFractions();
    std::size_t i = 0;
    for (auto _ : state) {
        if (!session->setDouble(head, xs[i])) {
            state.SkipWithError("the set failed");
            break;
        }
        i = (i + 1) & (kCoordinates - 1);
    }
}
BENCHMARK(BM_setChainHead)->ArgName("nodes")->Arg(1000)->Arg(10000)->Arg(100000);

// A script's lookup of a node that is not there, with its hint: each node's
// name is a candidate. `letters`: the names' length (pixelTapN, or a long
// stem and a number, 255 letters).
void BM_scriptMissesANode(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const bool longNames = state.range(1) != 0;
    host::CapturingSink sink;
    auto session = std::make_unique<host::Session>();
    session->setMessageSink(&sink);
    bool ok = static_cast<bool>(session->loadPlugin(PIXELTAP_MODULE_PATH));
    const std::string stem = longNames ? std::string(249, 'n') : "pixelTap";
    for (int i = 0; ok && i < count; ++i) {
        char number[16];
        std::snprintf(number, sizeof number, longNames ? "%06d" : "%d", i + 1);
        ok = static_cast<bool>(session->createNode("pixelTap", stem + number));
    }
    if (!ok) {
        state.SkipWithError("the nodes could not be made");
        return;
    }
    std::FILE* const discard = std::fopen("/dev/null", "w");
    cli::ConsoleSink console(discard);
    cli::ScriptRunner runner(*session, console, discard, "bench.scene");
    // A typo of the last node's name, found only after all the others.
    char number[16];
    std::snprintf(number, sizeof number, longNames ? "%06d" : "%d", count);
    const std::string line = "getAttr " + stem + "x" + number + ".xCoord";
    int lineNumber = 0;
    for (auto _ : state) runner.runLine(line, ++lineNumber);
    std::fclose(discard);
    // Once more with the messages kept, to see that the hint was made.
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* const kept = open_memstream(&text, &size);
    cli::ConsoleSink keptConsole(kept);
    cli::ScriptRunner check(*session, keptConsole, kept, "bench.scene");
    check.runLine(line, ++lineNumber);
    std::fclose(kept);
    const std::string err(text, size);
    std::free(text);
    if (err.find("did you mean") == std::string::npos) state.SkipWithError(("no hint: " + err).c_str());
}
BENCHMARK(BM_scriptMissesANode)
    ->ArgNames({"nodes", "long"})
    ->ArgsProduct({{1000, 10000, 100000}, {0}})
    ->Args({400, 1})
    ->Args({4000, 1})
    ->Unit(benchmark::kMicrosecond);

// A connection from a chain's tail back to its head, refused as a cycle, again
// and again: the search between its ends is the whole chain.
void BM_refusedCycle(benchmark::State& state) {
    const int length = static_cast<int>(state.range(0));
    host::CapturingSink sink;
    const std::unique_ptr<host::Session> session = sessionWithNodes(sink, length);
    if (!session || !linkChain(*session, length, 0)) {
        state.SkipWithError("the chain could not be built");
        return;
    }
    const host::PlugRef tail = session->findPlug(nodeName(length - 1) + ".outAlpha");
    const host::PlugRef head = session->findPlug(nodeName(0) + ".xCoord");
    for (auto _ : state) {
        if (session->connectAttr(tail, head)) {
            state.SkipWithError("the cycle was not refused");
            break;
        }
    }
}
BENCHMARK(BM_refusedCycle)->ArgName("nodes")->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// Two chains of half the nodes each, the second's tail connected to the
// first's head and disconnected again, again and again: a pair an iteration.
void BM_toggleBetweenChains(benchmark::State& state) {
    const int length = static_cast<int>(state.range(0));
    const int half = length / 2;
    host::CapturingSink sink;
    const std::unique_ptr<host::Session> session = sessionWithNodes(sink, length);
    bool ok = session != nullptr;
    for (int i = 0; ok && i + 1 < length; ++i) {
        if (i + 1 == half) continue;
        ok = static_cast<bool>(session->connectAttr(session->findPlug(nodeName(i) + ".outAlpha"),
                                                    session->findPlug(nodeName(i + 1) + ".xCoord")));
    }
    if (!ok) {
        state.SkipWithError("the chains could not be built");
        return;
    }
    const host::PlugRef from = session->findPlug(nodeName(length - 1) + ".outAlpha");
    const host::PlugRef to = session->findPlug(nodeName(0) + ".xCoord");
    for (auto _ : state) {
        if (!session->connectAttr(from, to) || !session->disconnectAttr(from, to)) {
            state.SkipWithError("the chains could not be joined");
            break;
        }
        sink.clear();
    }
}
BENCHMARK(BM_toggleBetweenChains)->ArgName("nodes")->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
