// Session::evaluate on 8 threads over distinct pixelTap nodes that share
// their pictures on disk; built by the tsan preset, where a race anywhere in
// the host, the reader or the module fails the run.
#include "ReliabilityFixture.h"

#include <string>
#include <vector>

namespace reliability {
namespace {

constexpr unsigned kThreads = 8;
constexpr int kNodes = 64;
constexpr int kRounds = 4;
// One plug per node, of several kinds.
constexpr const char* kOutputs[] = {"outColor", "outAlpha", "outColorG", "dimensions", "height"};

class ParallelEvaluationTest : public SessionTest {
protected:
    void SetUp() override {
        pictures_ = {scratch_ + "/a.png", scratch_ + "/b.jpg", scratch_ + "/c.tga", scratch_ + "/d.bmp",
                     scratch_ + "/cut.png"};
        const Bytes png = encodePng(32, 16);
        ASSERT_TRUE(writeFile(pictures_[0], png));
        ASSERT_TRUE(writeFile(pictures_[1], encodeJpeg(24, 24, JpegKind::colour444)));
        ASSERT_TRUE(writeFile(pictures_[2], encodeTga(20, 10, 32, true)));
        ASSERT_TRUE(writeFile(pictures_[3], encodeBmp(12, 30, 24)));
        ASSERT_TRUE(writeFile(pictures_[4], truncated(png, png.size() / 2)));
        for (int i = 0; i < kNodes; ++i) nodes_.push_back(tapNode(pictures_[i % pictures_.size()]));
    }

    void setCoordinates(int round) {
        for (int i = 0; i < kNodes; ++i) {
            ASSERT_TRUE(session_.setAttr(nodes_[i] + ".xCoord", host::Value::real((i * 7 + round) % 10 / 10.0)));
            ASSERT_TRUE(session_.setAttr(nodes_[i] + ".yCoord", host::Value::real((i * 3 + round) % 10 / 10.0)));
        }
    }

    std::vector<host::PlugRef> plugs() const {
        std::vector<host::PlugRef> out;
        for (int i = 0; i < kNodes; ++i) out.push_back(session_.findPlug(nodes_[i] + "." + kOutputs[i % 5]));
        return out;
    }

    std::vector<std::string> pictures_;
    std::vector<std::string> nodes_;
};

TEST_F(ParallelEvaluationTest, EightThreadsGiveTheSerialResults) {
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        setCoordinates(round);
        const std::vector<host::PlugRef> requested = plugs();
        sink_.clear();
        const std::vector<host::Result> results = session_.evaluate(requested, kThreads);
        ASSERT_EQ(results.size(), requested.size());
        std::vector<host::Value> parallel(requested.size());
        for (std::size_t i = 0; i < requested.size(); ++i) {
            const bool readable = i % pictures_.size() != 4;
            EXPECT_EQ(static_cast<bool>(results[i]), readable) << nodes_[i] << ": " << results[i].message;
            if (!readable) continue;
            // Clean now, so reading does not compute again.
            EXPECT_FALSE(session_.isDirty(nodes_[i] + "." + kOutputs[i % 5])) << nodes_[i];
            ASSERT_TRUE(session_.getAttr(requested[i], &parallel[i]));
        }
        // Every failing node reported exactly once, each on its own line.
        EXPECT_EQ(messagesContaining(kModuleMessage), kNodes / static_cast<int>(pictures_.size()));

        // The same requests one by one on this thread, from scratch.
        for (const std::string& node : nodes_) ASSERT_TRUE(setImage(node, ""));
        for (int i = 0; i < kNodes; ++i) ASSERT_TRUE(setImage(nodes_[i], pictures_[i % pictures_.size()]));
        for (std::size_t i = 0; i < requested.size(); ++i) {
            if (i % pictures_.size() == 4) continue;
            host::Value serial;
            ASSERT_TRUE(session_.getAttr(requested[i], &serial));
            EXPECT_EQ(serial, parallel[i]) << nodes_[i];
        }
    }
}

TEST_F(ParallelEvaluationTest, ConnectedNodesShareAThreadAndStayCorrect) {
    // A chain feeding many: every consumer pulls the same upstream node, so
    // all of them must be evaluated on one thread.
    for (int i = 1; i < kNodes; ++i)
        ASSERT_TRUE(session_.connectAttr(nodes_[0] + ".outColorR", nodes_[i] + ".xCoord"));
    const std::vector<host::PlugRef> requested = plugs();
    const std::vector<host::Result> results = session_.evaluate(requested, kThreads);
    for (std::size_t i = 0; i < results.size(); ++i)
        EXPECT_EQ(static_cast<bool>(results[i]), i % pictures_.size() != 4) << nodes_[i] << ": " << results[i].message;
}

TEST_F(ParallelEvaluationTest, SeparateChainsCleanOnTheirOwnThreadsAndAChangeStillReachesTheirEnds) {
    // Chains of eight nodes with readable pictures, outAlpha into the next
    // xCoord: one group each, each cleaning on its own thread what a change
    // of its head put out of date (and taking off the marks that would stop
    // the next change's walk).
    constexpr std::size_t kLength = 8;
    std::vector<std::string> readable;
    for (int i = 0; i < kNodes; ++i)
        if (i % pictures_.size() != 4) readable.push_back(nodes_[i]);
    std::vector<host::PlugRef> heads, ends;
    std::vector<std::string> endNames;
    for (std::size_t first = 0; first + kLength <= readable.size(); first += kLength) {
        for (std::size_t k = first; k + 1 < first + kLength; ++k)
            ASSERT_TRUE(session_.connectAttr(readable[k] + ".outAlpha", readable[k + 1] + ".xCoord"));
        heads.push_back(session_.findPlug(readable[first] + ".xCoord"));
        endNames.push_back(readable[first + kLength - 1] + ".outColor");
        ends.push_back(session_.findPlug(endNames.back()));
    }
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        for (const host::PlugRef& head : heads) ASSERT_TRUE(session_.setDouble(head, round / 4.0));
        for (const std::string& end : endNames) EXPECT_TRUE(session_.isDirty(end)) << end;
        const std::vector<host::Result> parallel = session_.evaluate(ends, kThreads);
        std::vector<host::Value> values(ends.size());
        for (std::size_t i = 0; i < ends.size(); ++i) {
            ASSERT_TRUE(parallel[i]) << parallel[i].message;
            EXPECT_FALSE(session_.isDirty(endNames[i]));
            ASSERT_TRUE(session_.getAttr(ends[i], &values[i]));
        }
        // The same change again reaches every end, which reads as before.
        for (const host::PlugRef& head : heads) ASSERT_TRUE(session_.setDouble(head, round / 4.0));
        for (std::size_t i = 0; i < ends.size(); ++i) {
            EXPECT_TRUE(session_.isDirty(endNames[i])) << endNames[i];
            host::Value serial;
            ASSERT_TRUE(session_.getAttr(ends[i], &serial));
            EXPECT_EQ(serial, values[i]) << endNames[i];
        }
    }
}

TEST_F(ParallelEvaluationTest, OneNodeAskedTwiceIsNotComputedOnTwoThreads) {
    std::vector<host::PlugRef> requested;
    for (const char* output : {"outColorR", "outColorG", "outColorB", "outAlpha", "width", "height"})
        for (int copy = 0; copy < 4; ++copy) requested.push_back(session_.findPlug(nodes_[0] + "." + output));
    const std::vector<host::Result> results = session_.evaluate(requested, kThreads);
    for (const host::Result& r : results) EXPECT_TRUE(r) << r.message;
}

TEST_F(ParallelEvaluationTest, NullPlugFailsAlone) {
    std::vector<host::PlugRef> requested{host::PlugRef{}, session_.findPlug(nodes_[0] + ".outAlpha")};
    const std::vector<host::Result> results = session_.evaluate(requested, kThreads);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_FALSE(results[0]);
    EXPECT_TRUE(results[1]) << results[1].message;
}

}  // namespace
}  // namespace reliability
