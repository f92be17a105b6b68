// A scene script with each allocation failing in turn: the statement that
// meets the failure fails as "out of memory", nothing escapes the runner,
// and the session goes on to answer the next statement rightly.
#include "ConsoleSink.h"
#include "Script.h"

#include "Allocations.h"
#include "Encoders.h"

#include <host/Session.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include <unistd.h>

namespace {

struct CloseFile {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, CloseFile>;

std::string contents(std::FILE* file) {
    std::fflush(file);
    std::rewind(file);
    std::string text;
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
    return text;
}

TEST(ScriptMemory, EachFailedAllocationFailsItsStatementAndTheSessionGoesOn) {
    // Named by process: test programs of other build trees may run beside this one.
    const std::string picture = ::testing::TempDir() + "script-memory-" + std::to_string(getpid()) + ".png";
    ASSERT_TRUE(imagetest::writeFlatPng(picture, 3, 2, {64, 128, 192, 255}));
    const std::string script = "loadPlugin \"" PIXELTAP_MODULE_PATH "\"; createNode pixelTap -n tap; "
                               "setAttr tap.imageName -type \"string\" \"" + picture + "\"; getAttr tap.outColor";

    bool sawFailure = false;
    for (long n = 1;; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n) + " fails");
        File out(std::tmpfile()), err(std::tmpfile());
        ASSERT_TRUE(out && err);
        bool failed = false;
        bool reported = false;
        {
            // The sink outlives the session, which reports as it unloads.
            cli::ConsoleSink sink(err.get());
            host::Session session;
            session.setMessageSink(&sink);
            cli::ScriptRunner runner(session, sink, out.get(), "memory.scene");
            testalloc::failed = false;
            testalloc::failAt = n;
            runner.runLine(script, 1);
            testalloc::failAt = 0;
            failed = testalloc::failed;
            reported = failed && runner.anyFailed();
            if (reported) {
                sawFailure = true;
                // Whatever the first pass left, the same statements again
                // reach the picture's colour. The module is loaded afresh:
                // it lets a failed declaration of its own go by, and its
                // node type is then a broken one.
                runner.runLine("delete tap; unloadPlugin pixelTap", 2);
                runner.runLine(script, 3);
            }
            EXPECT_FALSE(runner.outputLost());
        }
        // A failure the module lets by unreported (one of its declarations
        // it does not check) leaves a node type of its own making.
        if (failed && !reported) continue;
        const std::string printed = contents(out.get());
        EXPECT_NE(printed.find("0.25 0.5 0.75\n"), std::string::npos) << printed << contents(err.get());
        if (!failed) break;
    }
    EXPECT_TRUE(sawFailure);
    std::remove(picture.c_str());
}

}  // namespace

// The session reports through the sink from inside its own calls, where
// nothing may be thrown: a message whose line cannot be built still shows.
TEST(ScriptMemory, AMessageShowsWhenItsLineCannotBeBuilt) {
    File err(std::tmpfile());
    ASSERT_TRUE(err);
    cli::ConsoleSink sink(err.get());
    sink.setLocation("memory.scene:7: ");
    const host::Message message{host::MessageKind::warning, "a text longer than any short string"};
    testalloc::failed = false;
    testalloc::failAt = 1;
    EXPECT_NO_THROW(sink.message(message));
    testalloc::failAt = 0;
    EXPECT_TRUE(testalloc::failed);
    EXPECT_EQ(contents(err.get()), "memory.scene:7: warning: a text longer than any short string\n");
}
