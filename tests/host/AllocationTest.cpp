// The evaluation path allocates nothing once warm: setting a number, and the
// compute it triggers (data-block requests, writes, setClean), run on slots
// found by index, with the host's scratch space reused.
#include "Allocations.h"
#include "HostTestSupport.h"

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
