/*
 * Prepares what a reliability test starts from: an emptied folder named after the test, and a
 * session that captures messages and has the module loaded. The fixture's constructor does both,
 * after which tests add nodes, point them at pictures and count what the sink received. The
 * folders share one root, made on first use and removed at exit.
 */
#include "ReliabilityFixture.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace reliability {

namespace {

// This process's scratch root, removed at exit by the process that made it
// (a forked child leaves it alone).
struct ScratchRoot {
    const pid_t owner = getpid();
    const std::filesystem::path path = std::filesystem::path(::testing::TempDir()) /
                                       ("pixeltap_reliability-" + std::to_string(owner));
    ~ScratchRoot() {
        std::error_code ignored;
        if (getpid() == owner) std::filesystem::remove_all(path, ignored);
    }
};

}  // namespace

std::string scratchFolder() {
    // Per process, so that runs side by side (other build trees, a mutation sweep) stay apart.
    static const ScratchRoot root;
    // Null outside a running test, so call this only from a test or its fixture.
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    // Parameterised tests have slashes in their names, which would nest folders.
    for (char& c : name)
        if (c == '/') c = '_';
    const std::filesystem::path dir = root.path / name;
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    std::filesystem::create_directories(dir, ignored);
    return dir.string();
}

// The sink goes in before the load, so that messages from loading are captured too. EXPECT,
// because ASSERT returns and a constructor cannot use it.
SessionTest::SessionTest() : scratch_(scratchFolder()) {
    session_.setMessageSink(&sink_);
    const host::Result loaded = session_.loadPlugin(PIXELTAP_MODULE_PATH);
    EXPECT_TRUE(loaded) << loaded.message;
}

std::string SessionTest::tapNode(const std::string& image) {
    const host::Result created = session_.createNode("pixelTap");
    EXPECT_TRUE(created) << created.message;
    EXPECT_TRUE(setImage(created.text, image));
    return created.text;
}

::testing::AssertionResult SessionTest::setImage(const std::string& node, const std::string& image) {
    const host::Result r = session_.setAttr(node + ".imageName", host::Value::string(image));
    if (r) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "setAttr " << node << ".imageName: " << r.message;
}

int SessionTest::messagesContaining(const std::string& text) const {
    int n = 0;
    for (const host::Message& m : sink_.messages)
        if (m.text.find(text) != std::string::npos) ++n;
    return n;
}

}  // namespace reliability
