// Long lives: the module loaded and unloaded again and again, many nodes
// created and deleted, one node's image switched among good and bad files.
// Run under the asan preset, LeakSanitizer checks at exit that nothing of it
// was left behind.
#include "ReliabilityFixture.h"

#include <string>
#include <vector>

namespace reliability {
namespace {

constexpr int kLoadCycles = 1000;
constexpr int kNodes = 100000;
constexpr int kImageSwitches = 10000;

TEST(StressTest, LoadAndUnloadTheModule) {
    host::CapturingSink sink;
    host::Session session;
    session.setMessageSink(&sink);
    for (int cycle = 0; cycle < kLoadCycles; ++cycle) {
        const host::Result loaded = session.loadPlugin(PIXELTAP_MODULE_PATH);
        ASSERT_TRUE(loaded) << "cycle " << cycle << ": " << loaded.message;
        // A node in every tenth cycle, so that unloading also has a type with
        // nodes behind it to refuse and then force.
        if (cycle % 10 == 0) {
            ASSERT_TRUE(session.createNode("pixelTap"));
            ASSERT_FALSE(session.unloadPlugin(loaded.text)) << "unloaded with a node left, cycle " << cycle;
            ASSERT_TRUE(session.unloadPlugin(loaded.text, true)) << "cycle " << cycle;
        } else {
            const host::Result unloaded = session.unloadPlugin(loaded.text);
            ASSERT_TRUE(unloaded) << "cycle " << cycle << ": " << unloaded.message;
        }
    }
    EXPECT_TRUE(session.loadedPlugins().empty());
    EXPECT_FALSE(session.hasNodeType("pixelTap"));
}

class StressSessionTest : public SessionTest {};

TEST_F(StressSessionTest, CreateAndDeleteManyNodes) {
    std::vector<std::string> names;
    names.reserve(kNodes);
    for (int i = 0; i < kNodes; ++i) {
        const host::Result r = session_.createNode("pixelTap");
        ASSERT_TRUE(r) << "node " << i << ": " << r.message;
        names.push_back(r.text);
    }
    EXPECT_EQ(session_.nodes().size(), static_cast<std::size_t>(kNodes));
    // Newest first, as an undo would, then the module must unload cleanly.
    for (auto it = names.rbegin(); it != names.rend(); ++it) ASSERT_TRUE(session_.deleteNode(*it)) << *it;
    EXPECT_TRUE(session_.nodes().empty());
    EXPECT_TRUE(session_.unloadPlugin("pixelTap"));
    EXPECT_EQ(sink_.messages.size(), 0u);
}

TEST_F(StressSessionTest, SwitchOneNodesImageAmongGoodAndBadFiles) {
    const std::string good = scratch_ + "/good.png";
    const std::string grey = scratch_ + "/grey.jpg";
    const std::string cut = scratch_ + "/cut.png";
    const std::string missing = scratch_ + "/missing.png";
    ASSERT_TRUE(writeFile(good, encodePng(16, 8)));
    ASSERT_TRUE(writeFile(grey, encodeJpeg(8, 8, JpegKind::grey)));
    const Bytes png = encodePng(16, 8);
    ASSERT_TRUE(writeFile(cut, truncated(png, png.size() / 2)));
    const struct {
        const std::string* path;
        bool readable;
        int width;
    } files[] = {{&good, true, 16}, {&cut, false, 0}, {&grey, true, 8}, {&missing, false, 0}};

    const std::string node = tapNode(good);
    const host::PlugRef width = session_.findPlug(node + ".width");
    const host::PlugRef name = session_.findPlug(node + ".imageName");
    ASSERT_TRUE(width && name);
    int failures = 0;
    for (int i = 0; i < kImageSwitches; ++i) {
        const auto& file = files[i % 4];
        ASSERT_TRUE(session_.setAttr(name, host::Value::string(*file.path)));
        double got = -1;
        const host::Result r = session_.getDouble(width, &got);
        ASSERT_EQ(static_cast<bool>(r), file.readable) << "switch " << i << ": " << r.message;
        if (file.readable) {
            ASSERT_EQ(got, file.width) << "switch " << i;
        }
        if (!r) ++failures;
        // Messages are not kept: ten thousand of them would only cost memory.
        sink_.clear();
    }
    EXPECT_EQ(failures, kImageSwitches / 2);
}

}  // namespace
}  // namespace reliability
