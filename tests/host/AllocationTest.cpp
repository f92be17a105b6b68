// The evaluation path allocates nothing once warm: setting a number, and the
// compute it triggers (data-block requests, writes, setClean), run on slots
// found by index, with the host's scratch space reused.
#include "HostTestSupport.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<bool> gCounting{false};
std::atomic<long> gAllocations{0};
}  // namespace

void* operator new(std::size_t size) {
    if (gCounting.load(std::memory_order_relaxed)) gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// The replacement pairs malloc with free throughout; gcc cannot see that.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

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
    gAllocations = 0;
    gCounting = true;
    for (int i = 0; i < 100; ++i) {
        (void)session.setDouble(input, 0.01 * i);
        (void)session.getDouble(output, &value);
    }
    gCounting = false;
    EXPECT_EQ(gAllocations.load(), 0);
    EXPECT_EQ(value, 4 * 0.99);
}
