// The evaluation path allocates nothing once warm: setting a number, and the
// compute it triggers (data-block requests, writes, setClean), run on slots
// found by index, with the host's scratch space reused. And what the host
// makes for values and modules it frees once nothing holds it.
#include "Allocations.h"
#include "HostTestSupport.h"

#include <functional>
#include <string>

class AllocationTest : public FixtureSession {};

TEST_F(AllocationTest, SetAndComputeThroughPlugRefsAllocateNothingOnceWarm) {
    make("a");
    make("b");
    ASSERT_TRUE(session.connectAttr("a.out", "b.input"));
    host::PlugRef input = session.findPlug("a.input");
    host::PlugRef output = session.findPlug("b.out");
    ASSERT_TRUE(input && output);
    double value = 0;
    for (int warm = 0; warm < 3; ++warm) {
        ASSERT_TRUE(session.setDouble(input, 1 + warm));
        ASSERT_TRUE(session.getDouble(output, &value));
    }
    testalloc::count = 0;
    testalloc::counting = true;
    for (int i = 0; i < 100; ++i) {
        (void)session.setDouble(input, 0.01 * i);
        (void)session.getDouble(output, &value);
    }
    testalloc::counting = false;
    EXPECT_EQ(testalloc::count.load(), 0);
    EXPECT_EQ(value, 4 * 0.99);
}

#if defined(__GLIBC__)
#include <malloc.h>

namespace {

// Bytes the C library's heap holds for the program: texts and attributes
// are malloc'ed or new'ed, so whatever is never freed stays counted here.
long heldBytes() { return static_cast<long>(mallinfo2().uordblks); }

}  // namespace

// Whatever the host makes for a value or a module it frees again: after
// many rounds it holds no more than after the first. A leak of one text a
// round, or of a type's attributes per load, would hold tens of kilobytes.
TEST_F(AllocationTest, StringsAndModulesTheHostNoLongerNeedsAreFreed) {
    make("a");
    make("b");
    struct Round {
        const char* name;
        int rounds;
        std::function<void(int)> round;
    };
    const std::string text(40, 'x');
    const Round kRounds[] = {
        // The failing compute writes the label, so its undo shares the text.
        {"settingStringsAndUndoingAComputeThatWroteOne", 2000,
         [&](int i) {
             ASSERT_TRUE(session.setAttr("a.label", host::Value::string(text + std::to_string(i))));
             ASSERT_TRUE(session.setAttr("a.fail", host::Value::boolean(true)));
             ASSERT_FALSE(session.getAttr("a.out", nullptr));
             host::Value v;
             ASSERT_TRUE(session.getAttr("a.label", &v));
         }},
        {"loadingAndUnloadingAModule", 100,
         [&](int) {
             ASSERT_TRUE(session.unloadPlugin("fixtureNode", true));
             ASSERT_TRUE(session.loadPlugin(FIXTURE_NODE));
         }},
    };
    for (const Round& r : kRounds) {
        SCOPED_TRACE(r.name);
        for (int i = 0; i < 3; ++i) r.round(i);
        const long before = heldBytes();
        for (int i = 0; i < r.rounds; ++i) r.round(i);
        EXPECT_LT(heldBytes() - before, 16 * 1024);
    }
}
#endif
