// The evaluation path allocates nothing once warm: setting a number, and the
// compute it triggers (data-block requests, writes, setClean), run on slots
// found by index, with the host's scratch space reused. And a node made with
// each of its allocations failing in turn, a plug array that cannot grow,
// and what the host makes for values and modules it frees once nothing
// holds it.
#include "Allocations.h"
#include "HostTestSupport.h"

#ifdef PIXELTAP_TESTS_CALL_LAYER
#include <maya/MPlug.h>
#include <maya/MPlugArray.h>
#endif

#include <functional>
#include <new>
#include <string>
#include <thread>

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

// Each allocation of a createNode failing in turn, the module's creator's
// among them: a failure is reported as running out of memory (the session's
// C++ API may also throw it), never as another failure, and the session
// goes on.
TEST_F(AllocationTest, CreatingANodeWithEachAllocationFailingInTurnFailsAsOutOfMemory) {
    for (long n = 1; n < 1000; ++n) {
        SCOPED_TRACE(n);
        const std::string name = "n" + std::to_string(n);
        testalloc::failed = false;
        host::Result r;
        testalloc::failAt = n;
        try {
            r = session.createNode("fixtureNode", name);
        } catch (const std::bad_alloc&) {
            testalloc::failAt = 0;
            continue;
        }
        testalloc::failAt = 0;
        if (!testalloc::failed) {
            ASSERT_TRUE(r) << r.message;
            break;
        }
        if (r) {
            EXPECT_TRUE(session.hasNode(name));
        } else {
            EXPECT_EQ(r.status, MStatus::kInsufficientMemory) << r.message;
            EXPECT_FALSE(session.hasNode(name));
        }
    }
    make("after");
    ASSERT_TRUE(set("after.input", 2));
    EXPECT_EQ(number("after.out"), 4.0);
}

// A connection with each of its allocations failing in turn is made whole or
// not at all: one not made leaves nothing behind for the next connection's
// cycle search, so the other way round is then no cycle.
TEST_F(AllocationTest, AConnectionWithEachAllocationFailingInTurnIsMadeWholeOrNotAtAll) {
#ifdef _WIN32
    GTEST_SKIP() << "the host library's allocations do not come through this program's operator new";
#endif
    for (long n = 1; n < 200; ++n) {
        SCOPED_TRACE(n);
        const std::string a = "a" + std::to_string(n), b = "b" + std::to_string(n);
        make(a);
        make(b);
        testalloc::failed = false;
        testalloc::failAt = n;
        bool made = false;
        try {
            made = static_cast<bool>(session.connectAttr(a + ".out", b + ".input"));
        } catch (const std::bad_alloc&) {
        }
        testalloc::failAt = 0;
        if (!testalloc::failed) {
            EXPECT_TRUE(made);
            break;
        }
        EXPECT_EQ(static_cast<bool>(session.connectAttr(b + ".out", a + ".input")), !made);
    }
}

#ifdef PIXELTAP_TESTS_CALL_LAYER
// A plug array that cannot grow keeps what it holds and goes on working.
TEST(PlugArrayAllocationTest, AnArrayThatCannotGrowKeepsWhatItHolds) {
    MPlugArray plugs;
    testalloc::failed = false;
    testalloc::failAt = 1;
    plugs.append(MPlug());
    testalloc::failAt = 0;
    if (!testalloc::failed) GTEST_SKIP() << "a sanitizer's allocator answers the layer's nothrow allocations";
    EXPECT_EQ(plugs.length(), 0u);
    for (int i = 0; i < 8; ++i) plugs.append(MPlug());
    ASSERT_EQ(plugs.length(), 8u);
    testalloc::failed = false;
    testalloc::failAt = 1;
    plugs.append(MPlug());  // the ninth needs more room
    testalloc::failAt = 0;
    ASSERT_TRUE(testalloc::failed.load());
    EXPECT_EQ(plugs.length(), 8u);
    plugs.append(MPlug());
    EXPECT_EQ(plugs.length(), 9u);
    EXPECT_TRUE(plugs[8].isNull());
}
#endif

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

namespace {

// getAttr of `plug` on a thread of its own, whose undo log has yet to grow,
// with the request's allocation number `n` failing (a throw counts as
// running out of memory); `reached` says whether it got that far.
host::Result readOnAFreshThread(host::Session& session, const std::string& plug, long n, bool* reached) {
    host::Result r;
    std::thread fresh([&] {
        host::Value v;
        testalloc::failed = false;
        testalloc::failAt = n;
        try {
            r = session.getAttr(plug, &v);
        } catch (const std::bad_alloc&) {
            r = host::Result::fail(host::Status::kInsufficientMemory, "thrown");
        }
        testalloc::failAt = 0;
        *reached = testalloc::failed;
    });
    fresh.join();
    return r;
}

}  // namespace

// A compute that writes and then fails, on a thread whose undo log has yet to
// grow, with each allocation of the request failing in turn: whether the
// request ran out of memory or the compute failed, no write of it is left.
TEST_F(AllocationTest, AFailedComputeLeavesNoWriteWhenItsUndoLogCannotGrow) {
    for (long n = 1; n < 400; ++n) {
        SCOPED_TRACE(n);
        const std::string name = make("f" + std::to_string(n));
        ASSERT_TRUE(session.setAttr(name + ".fail", host::Value::boolean(true)));
        ASSERT_TRUE(session.setAttr(name + ".label", host::Value::string("kept")));
        bool reached = false;
        const host::Result r = readOnAFreshThread(session, name + ".out", n, &reached);
        EXPECT_FALSE(r);
        host::Value label;
        ASSERT_TRUE(session.getAttr(name + ".label", &label));
        EXPECT_EQ(label.text, "kept");
        EXPECT_TRUE(session.isDirty(name + ".out"));
        if (!reached) break;
    }
}

// A change whose walk downstream runs out of memory part way leaves nothing
// that stops the next change's walk short: what the next one reaches is
// computed anew. A fresh session each time, so that the walk's work list has
// to grow; each allocation of the set failing in turn.
TEST(AllocationWalkTest, AChangeAfterOneThatRanOutOfMemoryReachesEverythingDownstream) {
#ifdef _WIN32
    GTEST_SKIP() << "the host library's allocations do not come through this program's operator new";
#endif
    host::CapturingSink sink;
    // More than the connections' cycle searches left room for.
    std::vector<std::string> fed;
    for (int i = 0; i < 40; ++i) fed.push_back("c" + std::to_string(i));
    long failures = 0;
    for (long n = 1; n < 400; ++n) {
        SCOPED_TRACE(n);
        host::Session session;
        session.setMessageSink(&sink);
        ASSERT_TRUE(session.loadPlugin(FIXTURE_NODE));
        ASSERT_TRUE(session.createNode("fixtureNode", "a"));
        ASSERT_TRUE(session.createNode("fixtureNode", "b"));
        ASSERT_TRUE(session.connectAttr("a.out", "b.input"));
        host::Value v;
        for (const std::string& c : fed) {
            ASSERT_TRUE(session.createNode("fixtureNode", c));
            ASSERT_TRUE(session.connectAttr("b.out", c + ".input"));
            ASSERT_TRUE(session.getAttr(c + ".out", &v));
        }
        testalloc::failed = false;
        testalloc::failAt = n;
        try {
            (void)session.setAttr("a.input", host::Value::real(2));
        } catch (const std::bad_alloc&) {
        }
        testalloc::failAt = 0;
        const bool reached = testalloc::failed;
        failures += reached ? 1 : 0;
        ASSERT_TRUE(session.setAttr("a.input", host::Value::real(3)));
        for (const std::string& c : fed) {
            ASSERT_TRUE(session.getAttr(c + ".out", &v));
            EXPECT_EQ(v.number, 24.0) << c << ": 2 x (2 x (2 x 3))";
        }
        if (!reached) break;
    }
    EXPECT_GT(failures, 0) << "the change allocates as its walk grows";
}

// A compute that writes a compound's children and cleans the compound, which
// it did not write, on a thread whose undo log has yet to grow, with each
// allocation of the request failing in turn: an allocation that fails fails
// the request as running out of memory, the one the clean makes too.
TEST(AllocationCleanTest, ACleanThatCannotBeLoggedFailsTheRequestAsOutOfMemory) {
#ifdef _WIN32
    GTEST_SKIP() << "the host library's allocations do not come through this program's operator new";
#endif
    host::CapturingSink sink;
    host::Session session;
    session.setMessageSink(&sink);
    ASSERT_TRUE(session.loadPlugin(FIXTURE_RULES));
    for (long n = 1; n < 400; ++n) {
        SCOPED_TRACE(n);
        const std::string name = "w" + std::to_string(n);
        ASSERT_TRUE(session.createNode("fixtureNode", name));
        bool reached = false;
        const host::Result r = readOnAFreshThread(session, name + ".whole", n, &reached);
        if (!reached) {
            EXPECT_TRUE(r) << r.message;
            break;
        }
        EXPECT_EQ(r.status, host::Status::kInsufficientMemory) << r.message;
    }
}
