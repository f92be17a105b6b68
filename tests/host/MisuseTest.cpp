// A module that breaks the interface's rules: a data block kept past its
// compute is refused, and what a throwing entry point or creator threw is named.
#include "HostTestSupport.h"

#include <string>
#include <vector>

namespace {

class MisuseTest : public ::testing::Test {
protected:
    void SetUp() override {
        session.setMessageSink(&sink);
        host::Result loaded = session.loadPlugin(FIXTURE_MISUSE);
        ASSERT_TRUE(loaded) << loaded.message;
    }

    std::string make(const std::string& name) {
        host::Result made = session.createNode("keptNode", name);
        EXPECT_TRUE(made) << made.message;
        return made.text;
    }
    host::Value get(const std::string& plug) {
        host::Value v;
        host::Result r = session.getAttr(plug, &v);
        EXPECT_TRUE(r) << plug << ": " << r.message;
        return v;
    }
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const host::Message& m : sink.messages) out.push_back(m.text);
        return out;
    }

    host::CapturingSink sink;
    host::Session session;
};

struct KeptCase {
    const char* name;
    int mode;
    const char* refused;  // the engine's message
    const char* status;   // what the module's request answered, through perror; "" for none
};

const KeptCase kKeptCases[] = {
    {"inputValue", 0, "inputValue source refused", "kept inputValue kFailure"},
    {"outputValue", 1, "outputValue first refused", "kept outputValue kFailure"},
    {"blockSetClean", 2, "setClean first refused", "kept setClean kFailure"},
    {"handleSetNumber", 3, "set first refused", ""},
    {"handleSetText", 4, "set firstText refused", ""},
    {"handleSetClean", 5, "setClean first refused", ""},
};

const char kEnded[] = ": its data block is of a compute that has ended (a block or handle kept past its compute)";

// Each request through a block or handle kept from an earlier compute is
// refused with a message, fails the compute that made it, and changes
// nothing of the node it came from; the node whose compute kept them may be
// gone by then.
TEST_F(MisuseTest, ABlockOrHandleKeptPastItsComputeIsRefused) {
    for (bool keeperDeleted : {false, true}) {
        for (const KeptCase& c : kKeptCases) {
            SCOPED_TRACE(std::string(c.name) + (keeperDeleted ? ", keeper deleted" : ""));
            const std::string keeper = make("keeper");
            const std::string user = make("user");
            ASSERT_TRUE(session.setAttr(keeper + ".source", host::Value::real(4)));
            EXPECT_EQ(get(keeper + ".first").number, 4.0);
            EXPECT_EQ(get(keeper + ".firstText").text, "first");
            if (keeperDeleted) {
                ASSERT_TRUE(session.deleteNode(keeper));
            }
            ASSERT_TRUE(session.setAttr(user + ".mode", host::Value::real(c.mode)));
            sink.clear();
            host::Value v;
            const host::Result r = session.getAttr(user + ".later", &v);
            EXPECT_FALSE(r);
            EXPECT_EQ(r.message, "cannot evaluate user.later: compute of user.later failed (kFailure)");
            std::vector<std::string> expected = {std::string(c.refused) + kEnded};
            if (*c.status) expected.push_back(c.status);
            EXPECT_EQ(texts(), expected);
            if (!keeperDeleted) {
                EXPECT_EQ(get(keeper + ".first").number, 4.0);
                EXPECT_EQ(get(keeper + ".firstText").text, "first");
                ASSERT_TRUE(session.deleteNode(keeper));
            }
            ASSERT_TRUE(session.deleteNode(user));
        }
    }
}

// A block used inside a compute that its own compute is still running
// (pulled from it) is that compute's, and is followed: its input, and its
// output as it stands (not yet written).
TEST_F(MisuseTest, ABlockOfAComputeStillRunningIsFollowed) {
    const std::string outer = make("outer");
    const std::string inner = make("inner");
    ASSERT_TRUE(session.setAttr(outer + ".source", host::Value::real(5)));
    ASSERT_TRUE(session.setAttr(inner + ".mode", host::Value::real(6)));
    ASSERT_TRUE(session.connectAttr(inner + ".later", outer + ".chained"));
    EXPECT_EQ(get(outer + ".first").number, 10.0);
    EXPECT_EQ(texts(), std::vector<std::string>{"kept inputValue kSuccess"});

    const std::string other = make("other");
    const std::string feeding = make("feeding");
    ASSERT_TRUE(session.setAttr(other + ".source", host::Value::real(5)));
    ASSERT_TRUE(session.setAttr(feeding + ".mode", host::Value::real(7)));
    ASSERT_TRUE(session.connectAttr(feeding + ".later", other + ".chained"));
    EXPECT_EQ(get(other + ".first").number, 5.0);
    EXPECT_EQ(texts(), (std::vector<std::string>{"kept inputValue kSuccess", "kept outputValue kSuccess"}));
}

// A module's own exception from a creator, from uninitializePlugin and
// from initializePlugin: each a failure naming what it threw.
TEST_F(MisuseTest, AThrowingCreatorIsReportedWithWhatItThrew) {
    const host::Result made = session.createNode("throwingNode", "t");
    EXPECT_FALSE(made);
    EXPECT_EQ(made.status.statusCode(), host::Status::kFailure);
    EXPECT_EQ(made.message,
              "cannot create a throwingNode node: its creator failed: it threw an exception: no room for a throwingNode");
    EXPECT_TRUE(session.createNode("keptNode", "afterwards"));
}

TEST_F(MisuseTest, AThrowingUninitializePluginIsReportedWithWhatItThrew) {
    const host::Result first = session.unloadPlugin("fixtureMisuse");
    EXPECT_FALSE(first);
    EXPECT_EQ(first.message, "uninitializePlugin of module 'fixtureMisuse' failed (kFailure): it threw an exception: "
                             "still busy; the module stays loaded");
    const host::Result second = session.unloadPlugin("fixtureMisuse");
    EXPECT_TRUE(second) << second.message;
}

TEST(MisuseLoadTest, AThrowingInitializePluginIsReportedWithWhatItThrew) {
    host::CapturingSink sink;
    host::Session session;
    session.setMessageSink(&sink);
    const host::Result loaded = session.loadPlugin(FIXTURE_THROWING_INIT);
    EXPECT_FALSE(loaded);
    EXPECT_EQ(loaded.message, "initializePlugin of module 'fixtureThrowingInit' failed (kFailure): it threw an "
                              "exception: out of licences; the module is not loaded");
    EXPECT_TRUE(session.loadedPlugins().empty());
    // What was thrown once is not named for a later failure that threw nothing.
    const host::Result failing = session.loadPlugin(FIXTURE_FAILING);
    EXPECT_FALSE(failing);
    EXPECT_EQ(failing.message.find("threw"), std::string::npos) << failing.message;
}

}  // namespace
