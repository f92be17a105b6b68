// Dirty propagation, pull evaluation, connections and setAttr rules of the
// stand-in host's dependency graph, driven through the fixture node type.
#include "Allocations.h"
#include "HostTestSupport.h"

#ifdef PIXELTAP_TESTS_CALL_LAYER
#include <maya/MFnNumericAttribute.h>
#include <maya/MFnPlugin.h>
#include <maya/MPxNode.h>
#endif

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using host::Value;

namespace {

constexpr const char* kOutputs[] = {"out", "sum", "sumA", "sumB", "lazy"};

struct DirtyCase {
    const char* name;
    const char* plug;
    double value;
    const char* dirty[5];  // outputs expected out of date afterwards, the rest clean
};

// lazy is never cleaned by its compute, so it is dirty in every row.
constexpr DirtyCase kDirtyCases[] = {
    {"input", "input", 2, {"out", "sum", "sumA", "sumB", "lazy"}},
    {"pairChild", "pair.first", 2, {"out", "sum", "sumA", "sumB", "lazy"}},
    {"pairChildShortName", "f2", 2, {"out", "sum", "sumA", "sumB", "lazy"}},
    {"failAffectsOnlyOut", "fail", 0, {"out", "lazy"}},
};

bool listed(const char* const (&list)[5], const char* name) {
    return std::any_of(std::begin(list), std::end(list), [&](const char* s) { return s && std::strcmp(s, name) == 0; });
}

}  // namespace

class GraphTest : public FixtureSession {};

TEST_F(GraphTest, SettingAnInputDirtiesWhatItAffectsWithParentsAndChildren) {
    make("n");
    for (const DirtyCase& c : kDirtyCases) {
        SCOPED_TRACE(c.name);
        for (const char* o : kOutputs) number(std::string("n.") + o);
        ASSERT_TRUE(set(std::string("n.") + c.plug, c.value));
        for (const char* o : kOutputs)
            EXPECT_EQ(session.isDirty(std::string("n.") + o), listed(c.dirty, o)) << o;
    }
}

TEST_F(GraphTest, ConnectionsCarryDirtinessAndUnclampedValuesDownstream) {
    make("a");
    make("b");
    ASSERT_TRUE(session.connectAttr("a.out", "b.input"));
    EXPECT_EQ(number("b.out"), 4.0);  // a.out = 2 * 1, b.out = 2 * 2
    ASSERT_TRUE(set("a.input", 8));
    EXPECT_TRUE(session.isDirty("b.input"));
    EXPECT_TRUE(session.isDirty("b.out"));
    // b.input's maximum is 10, but a connection is not a setAttr: 16 arrives as is.
    EXPECT_EQ(number("b.input"), 16.0);
    EXPECT_EQ(number("b.out"), 32.0);
    EXPECT_TRUE(std::none_of(sink.messages.begin(), sink.messages.end(),
                             [](const host::Message& m) { return m.kind == host::MessageKind::warning; }));
}

TEST_F(GraphTest, ACompoundConnectionCarriesItsChildren) {
    make("a");
    make("b");
    ASSERT_TRUE(session.connectAttr("a.sum", "b.pair"));
    ASSERT_TRUE(set("a.input", 3));
    EXPECT_TRUE(session.isDirty("b.pair.first"));
    EXPECT_TRUE(session.isDirty("b.out"));
    EXPECT_EQ(number("b.first"), 4.0);
    EXPECT_EQ(number("b.second"), 5.0);
    EXPECT_EQ(number("b.out"), 2.0 + 4.0 + 5.0);
    EXPECT_FALSE(session.setAttr("b.first", Value::real(1))) << "a child of a connected compound is connected";
}

TEST_F(GraphTest, ACompoundComputeDoesNotHandleIsEvaluatedChildByChild) {
    make("n");
    ASSERT_TRUE(set("n.input", 4));
    host::testing::journalOn();
    Value v;
    ASSERT_TRUE(session.getAttr("n.sum", &v));
    EXPECT_EQ(v, Value::compound({Value::real(5), Value::integer(6)}));
    std::vector<std::string> computes = host::testing::journal("compute");
    EXPECT_EQ(computes, (std::vector<std::string>{"compute sum", "compute sumA", "compute sumB"}));
    EXPECT_FALSE(session.isDirty("n.sum"));
    EXPECT_FALSE(session.isDirty("n.sumA"));
}

TEST_F(GraphTest, AFailedComputeLeavesEveryStoredValueAndDirtyFlag) {
    make("n");
    EXPECT_EQ(number("n.out"), 2.0);
    EXPECT_EQ(number("n.sumA"), 2.0);
    ASSERT_TRUE(session.setAttr("n.label", Value::string("kept")));
    ASSERT_TRUE(session.setAttr("n.fail", Value::boolean(true)));

    Value v = Value::real(-1);
    host::Result r = session.getAttr("n.out", &v);
    EXPECT_EQ(r.status, MStatus::kFailure);
    EXPECT_NE(r.message.find("n.out"), std::string::npos) << r.message;
    EXPECT_EQ(v, Value::real(-1)) << "no value is handed out for a failed plug";
    EXPECT_TRUE(session.isDirty("n.out")) << "its setClean was undone";
    // sumA was clean; the 999 the failed compute wrote to it must be gone.
    EXPECT_FALSE(session.isDirty("n.sumA"));
    EXPECT_EQ(number("n.sumA"), 2.0);
    Value label;
    ASSERT_TRUE(session.getAttr("n.label", &label));
    EXPECT_EQ(label, Value::string("kept")) << "the string it wrote is undone too";
}

TEST_F(GraphTest, AnUpstreamFailureReachesTheCallerNamingTheFailedPlug) {
    make("a");
    make("b");
    ASSERT_TRUE(session.connectAttr("a.out", "b.input"));
    ASSERT_TRUE(session.setAttr("a.fail", Value::boolean(true)));
    host::Result r = session.getAttr("b.out", nullptr);
    EXPECT_EQ(r.status, MStatus::kFailure);
    EXPECT_NE(r.message.find("b.out"), std::string::npos) << r.message;
    EXPECT_NE(r.message.find("a.out"), std::string::npos) << r.message;
    EXPECT_TRUE(session.isDirty("b.out"));
}

TEST_F(GraphTest, APlugItsComputeDoesNotCleanStaysDirtyAndIsComputedAgain) {
    make("n");
    host::testing::journalOn();
    EXPECT_EQ(number("n.lazy"), 10.0);
    EXPECT_TRUE(session.isDirty("n.lazy"));
    EXPECT_EQ(number("n.lazy"), 10.0);
    EXPECT_EQ(host::testing::journal("compute").size(), 2u);
}

// The same where the node's input is connected, so that a read first brings
// its sources up to date: the plug itself is still computed once a read.
TEST_F(GraphTest, APlugItsComputeDoesNotCleanIsComputedOnceAReadWhenItsNodeIsFed) {
    make("a");
    make("n");
    ASSERT_TRUE(session.connectAttr("a.out", "n.input"));
    host::testing::journalOn();
    EXPECT_EQ(number("n.lazy"), 20.0);
    EXPECT_EQ(host::testing::journal("compute"), (std::vector<std::string>{"compute out", "compute lazy"}));
    host::testing::journalClear();
    EXPECT_EQ(number("n.lazy"), 20.0);
    EXPECT_EQ(host::testing::journal("compute"), std::vector<std::string>{"compute lazy"});
}

// Clearing the marks that stop propagation upstream takes memory; without
// it none of them is trusted, and a change still reaches all it feeds.
TEST_F(GraphTest, MarksNotClearedForWantOfMemoryAreAllForgotten) {
#ifdef _WIN32
    GTEST_SKIP() << "the host library's allocations do not come through this program's operator new";
#endif
    make("a");
    make("b");
    make("c");
    ASSERT_TRUE(session.connectAttr("a.out", "b.input"));
    ASSERT_TRUE(session.connectAttr("b.out", "c.input"));
    ASSERT_TRUE(set("a.input", 3));
    const host::PlugRef written = session.findPlug("c.sumA");
    bool setOk = false;
    // A fresh thread: its scratch for the clearing is empty, so the first
    // mark it follows upstream needs an allocation, the one that fails.
    std::thread([&] {
        testalloc::failed = false;
        testalloc::failAt = 1;
        setOk = static_cast<bool>(session.setAttr(written, Value::real(100)));
        testalloc::failAt = 0;
    }).join();
    ASSERT_TRUE(setOk);
    EXPECT_TRUE(testalloc::failed.load());
    ASSERT_TRUE(set("a.input", 4));
    EXPECT_TRUE(session.isDirty("c.sumA"));
    EXPECT_EQ(number("c.sumA"), 17.0);
}

TEST_F(GraphTest, SetAttrClampsToMinimumAndMaximumWithAWarning) {
    struct Case {
        const char* name;
        double value;
        double stored;
        bool warns;
    };
    constexpr Case kCases[] = {
        {"below", -0.5, 0, true}, {"above", 12, 10, true}, {"atMin", 0, 0, false}, {"inside", 5.5, 5.5, false}};
    make("n");
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        sink.clear();
        ASSERT_TRUE(set("n.input", c.value));
        EXPECT_EQ(number("n.input"), c.stored);
        ASSERT_EQ(sink.messages.size(), c.warns ? 1u : 0u);
        if (c.warns) {
            EXPECT_EQ(sink.messages[0].kind, host::MessageKind::warning);
            EXPECT_NE(sink.messages[0].text.find("n.input"), std::string::npos) << sink.messages[0].text;
        }
    }
}

TEST_F(GraphTest, ConnectionsThatWouldMakeACycleAreRefused) {
    struct Case {
        const char* name;
        const char* source;
        const char* destination;
        bool allowed;
    };
    constexpr Case kCases[] = {
        {"forward", "a.out", "b.input", true},
        {"backAcrossNodes", "b.out", "a.input", false},
        {"backThroughAChild", "b.sumA", "a.pair.first", false},
        {"intoItsOwnInput", "a.out", "a.input", false},
        {"compoundIntoItsOwnCompound", "b.sum", "b.pair", false},
        {"unrelatedWithinANode", "a.lazy", "a.first", true},
        // Through a compound connection: b.sum carries b.input's change into c.pair.
        {"aCompoundOnward", "b.sum", "c.pair", true},
        {"backFromBelowAFedCompound", "c.out", "b.first", false},
        {"backFromAChildBelowAFedCompound", "c.sumA", "b.pair.second", false},
        {"fromAChildOfAFedCompoundBack", "c.first", "b.second", false},
        {"intoTheChildOfAnUpstreamCompound", "c.out", "a.pair.second", false},
        {"throughWhatAnInputAffectsUpstream", "c.out", "a.fail", false},
        {"besideTheWayBack", "c.lazy", "a.second", true},
        {"fromAPlugItFeedsOnItsOwnNode", "b.sumB", "b.fail", true},
    };
    make("a");
    make("b");
    make("c");
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        host::Result r = session.connectAttr(c.source, c.destination);
        EXPECT_EQ(static_cast<bool>(r), c.allowed) << r.message;
        if (!c.allowed) {
            EXPECT_NE(r.message.find("cycle"), std::string::npos) << r.message;
        }
    }
}

// The search that refuses a cycle stops where its two ends meet; what it had
// still to visit is no part of the next change's walk.
TEST_F(GraphTest, ARefusedCycleLeavesNothingForTheNextChange) {
    for (const char* n : {"a", "b", "c", "d"}) make(n);
    ASSERT_TRUE(session.connectAttr("a.out", "b.input"));
    ASSERT_TRUE(session.connectAttr("c.out", "d.input"));
    number("b.out");
    number("d.out");
    ASSERT_FALSE(session.connectAttr("b.out", "a.input"));
    ASSERT_TRUE(set("c.input", 3));
    EXPECT_TRUE(session.isDirty("d.out"));
    EXPECT_FALSE(session.isDirty("b.out"));
    EXPECT_FALSE(session.isDirty("b.input"));
}

TEST_F(GraphTest, SetAttrRefusesUnwritableConnectedAndMistypedPlugs) {
    make("a");
    make("b");
    ASSERT_TRUE(session.connectAttr("a.out", "b.input"));
    ASSERT_TRUE(session.connectAttr("a.sum", "b.pair"));
    struct Case {
        const char* name;
        const char* plug;
        Value value;
        const char* says;
    };
    const Case kCases[] = {
        {"unwritableOutput", "a.out", Value::real(1), "not writable"},
        {"connectedInput", "b.input", Value::real(1), "connected"},
        {"childOfConnectedCompound", "b.second", Value::real(1), "connected"},
        {"stringIntoNumber", "a.input", Value::string("x"), "number"},
        {"numberIntoString", "a.label", Value::real(1), "string"},
        {"compoundOfWrongArity", "a.pair", Value::compound({Value::real(1)}), "2 values"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        host::Result r = session.setAttr(c.plug, c.value);
        EXPECT_FALSE(r);
        EXPECT_NE(r.message.find(c.says), std::string::npos) << r.message;
    }
    EXPECT_EQ(number("b.input"), 2.0) << "a refused setAttr changes nothing";
}

TEST_F(GraphTest, CompoundValuesAreSetAndGotAsTheirChildren) {
    make("n");
    ASSERT_TRUE(session.setAttr("n.pair", Value::compound({Value::real(0.25), Value::integer(3)})));
    Value v;
    ASSERT_TRUE(session.getAttr("n.pair", &v));
    EXPECT_EQ(v, Value::compound({Value::real(0.25), Value::real(3)}));
    EXPECT_EQ(number("n.out"), 2.0 + 0.25 + 3.0);
    ASSERT_TRUE(session.setAttr("n.label", Value::string("some text")));
    ASSERT_TRUE(session.getAttr("n.label", &v));
    EXPECT_EQ(v, Value::string("some text"));
}

TEST_F(GraphTest, DisconnectingKeepsTheLastValueAndFreesTheInput) {
    make("a");
    make("b");
    ASSERT_TRUE(session.connectAttr("a.out", "b.input"));
    ASSERT_TRUE(set("a.input", 3));
    EXPECT_EQ(number("b.input"), 6.0);
    ASSERT_TRUE(session.disconnectAttr("a.out", "b.input"));
    EXPECT_FALSE(session.disconnectAttr("a.out", "b.input"));
    EXPECT_EQ(number("b.input"), 6.0);
    ASSERT_TRUE(set("b.input", 1));
    EXPECT_EQ(number("b.out"), 2.0);
}

TEST_F(GraphTest, NodesGetTypeNumberNamesThatStayUnique) {
    EXPECT_EQ(make(""), "fixtureNode1");
    EXPECT_EQ(make("fixtureNode2x"), "fixtureNode2x");
    EXPECT_EQ(make(""), "fixtureNode2");
    EXPECT_FALSE(session.createNode("fixtureNode", "fixtureNode1"));
    EXPECT_FALSE(session.createNode("noSuchType"));
    ASSERT_TRUE(session.deleteNode("fixtureNode1"));
    EXPECT_EQ(session.nodes(), (std::vector<std::string>{"fixtureNode2x", "fixtureNode2"}));
}

// A node's name is printed as it is, so nothing in it may move a terminal's
// cursor, colour it or break a line: the refusal shows the name escaped.
TEST_F(GraphTest, ANodeNameIsPrintableUtf8WithoutDotsOrSpaces) {
    struct Case {
        const char* name;
        std::string requested;
        const char* refusal;  // null: it names a node
    };
    const Case kCases[] = {
        {"plain", "tap", nullptr},
        {"utf8", "caf\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xa8", nullptr},
        {"newline", "two\nlines", "'two\\nlines' is not a valid node name: it holds a control character"},
        {"tab", "a\tb", "'a\\tb' is not a valid node name: it holds a control character"},
        {"escape", "esc\x1b[31m", "'esc\\x1b[31m' is not a valid node name: it holds a control character"},
        {"delete", "del\x7f", "'del\\x7f' is not a valid node name: it holds a control character"},
        {"c1Control", "csi\xc2\x9b", "'csi\\xc2\\x9b' is not a valid node name: it holds a control character"},
        {"noBreakSpaceIsNoControl", "nb\xc2\xa0sp", nullptr},
        {"softHyphen", "soft\xc2\xadhyphen",
         "'soft\\xc2\\xadhyphen' is not a valid node name: it holds an invisible format character"},
        {"rightToLeftOverride", "abc\xe2\x80\xae" "fed",
         "'abc\\xe2\\x80\\xaefed' is not a valid node name: it holds an invisible format character"},
        {"zeroWidthSpace", "a\xe2\x80\x8b" "b",
         "'a\\xe2\\x80\\x8bb' is not a valid node name: it holds an invisible format character"},
        {"rightToLeftMark", "a\xe2\x80\x8f" "b",
         "'a\\xe2\\x80\\x8fb' is not a valid node name: it holds an invisible format character"},
        {"byteOrderMark", "\xef\xbb\xbftap",
         "'\\xef\\xbb\\xbftap' is not a valid node name: it holds an invisible format character"},
        {"tag", "x\xf3\xa0\x80\x81",
         "'x\\xf3\\xa0\\x80\\x81' is not a valid node name: it holds an invisible format character"},
        {"arabicLettersAreNoFormat", "\xd8\xa8\xd8\xa7\xd8\xa8", nullptr},
        {"hyphenAfterTheZeroWidthRange", "a\xe2\x80\x90" "b", nullptr},
        {"strayContinuation", "x\x80", "'x\\x80' is not a valid node name: it is not valid UTF-8"},
        {"cutShort", "x\xe2\x82", "'x\\xe2\\x82' is not a valid node name: it is not valid UTF-8"},
        {"leadWithoutItsContinuation", "x\xc3(y", "'x\\xc3(y' is not a valid node name: it is not valid UTF-8"},
        {"overlong", "x\xe0\x80\xae", "'x\\xe0\\x80\\xae' is not a valid node name: it is not valid UTF-8"},
        {"surrogate", "x\xed\xa0\x80", "'x\\xed\\xa0\\x80' is not a valid node name: it is not valid UTF-8"},
        // Each bound of the second byte, from the valid side.
        {"theFirstThreeByteCodePoint", "x\xe0\xa0\x80", nullptr},
        {"theLastBeforeTheSurrogates", "x\xed\x9f\xbf", nullptr},
        {"theFirstFourByteCodePoint", "x\xf0\x90\x80\x80", nullptr},
        {"theLastCodePoints", "x\xf4\x8f\xbf\xbd", nullptr},
        {"pastTheLastCodePoint", "x\xf4\x90\x80\x80",
         "'x\\xf4\\x90\\x80\\x80' is not a valid node name: it is not valid UTF-8"},
        {"dot", "a.b", "'a.b' is not a valid node name: it holds a '.'"},
        {"space", "a b", "'a b' is not a valid node name: it holds a ' '"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        host::Result r = session.createNode("fixtureNode", c.requested);
        if (!c.refusal) {
            ASSERT_TRUE(r) << r.message;
            EXPECT_EQ(r.text, c.requested);
            EXPECT_TRUE(session.hasNode(c.requested));
        } else {
            EXPECT_EQ(r.status, MStatus::kInvalidParameter);
            EXPECT_EQ(r.message, c.refusal);
            EXPECT_FALSE(session.hasNode(c.requested));
        }
    }
}

TEST_F(GraphTest, NewNodesHoldDefaultsAndComputeOnFirstRead) {
    make("n");
    EXPECT_EQ(number("n.input"), 1.0);
    EXPECT_TRUE(session.isDirty("n.out"));
    EXPECT_FALSE(session.isDirty("n.input"));
    EXPECT_EQ(number("n.out"), 2.0);
    EXPECT_FALSE(session.isDirty("n.out"));
}

TEST_F(GraphTest, UnknownParameterForAPlainOutputIsAFailure) {
    make("n");
    host::Result r = session.getAttr("n.stray", nullptr);
    EXPECT_EQ(r.status, MStatus::kUnknownParameter);
    EXPECT_NE(r.message.find("n.stray"), std::string::npos) << r.message;
    EXPECT_TRUE(session.isDirty("n.stray"));
}

TEST_F(GraphTest, BothNodesAreAskedBeforeAndToldAfterAConnectionChanges) {
    make("a");
    make("b");
    host::Result refused = session.connectAttr("a.label", "b.label");
    EXPECT_FALSE(refused);
    EXPECT_NE(refused.message.find("refuses"), std::string::npos) << refused.message;
    EXPECT_TRUE(sink.messages.empty()) << "a refused connection is not made";

    ASSERT_TRUE(session.connectAttr("a.out", "b.input"));
    ASSERT_TRUE(session.disconnectAttr("a.out", "b.input"));
    EXPECT_EQ(sink.texts(), (std::vector<std::string>{"made a.out 1", "made b.input 0", "broken a.out 1",
                                                      "broken b.input 0"}));
}

// The source changes, nothing reads the destination, then the connection is
// broken: the destination is its own again, holding what it last received,
// not an out-of-date plug that nothing could bring up to date.
TEST_F(GraphTest, AnInputDisconnectedWhileItsSourceWasOutOfDateHoldsWhatItLastReceived) {
    struct Case {
        const char* name;
        const char* source;
        const char* destination;
        Value received;  // a.input = 1: out = 2, sum = (2, 3)
        double out;      // b.out from what b holds afterwards
    };
    const Case kCases[] = {
        {"aNumber", "a.out", "b.input", Value::real(2), 2 * 2.0},
        {"aCompound", "a.sum", "b.pair", Value::compound({Value::real(2), Value::real(3)}), 2 + 2.0 + 3.0},
        {"aCompoundsChild", "a.sumB", "b.second", Value::real(3), 2 + 3.0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        for (const std::string& n : session.nodes()) ASSERT_TRUE(session.deleteNode(n));
        make("a");
        make("b");
        ASSERT_TRUE(session.connectAttr(c.source, c.destination));
        EXPECT_EQ(number("b.out"), c.out);
        ASSERT_TRUE(set("a.input", 5));
        ASSERT_TRUE(session.isDirty(c.destination));
        ASSERT_TRUE(session.disconnectAttr(c.source, c.destination));

        EXPECT_FALSE(session.isDirty(c.destination));
        Value v;
        host::Result r = session.getAttr(c.destination, &v);
        ASSERT_TRUE(r) << r.message;
        EXPECT_EQ(v, c.received);
        EXPECT_EQ(number("b.out"), c.out);
        ASSERT_TRUE(set("a.input", 6));
        EXPECT_FALSE(session.isDirty(c.destination)) << "nothing leads into it any more";
        EXPECT_FALSE(session.isDirty("b.out"));
    }
}

// A connection whose way back to its source goes through a parent or a child
// of a plug on the way closes a cycle as surely as one through the plug itself.
TEST_F(GraphTest, ACycleClosedThroughACompoundOrItsChildIsRefused) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> existing;
        const char* source;
        const char* destination;
    };
    const Case kCases[] = {
        // b.pair would feed a.out, which feeds its child b.first.
        {"aCompoundFedByWhatItsChildFeeds", {{"a.out", "b.first"}}, "b.pair", "a.pair"},
        // b.first would feed a.sumA, which feeds it through b.pair.
        {"aChildFedThroughItsParent", {{"a.sum", "b.pair"}}, "b.first", "a.input"},
        // a.input reaches b.pair, and on through its child b.first to c.
        {"onThroughAChildOfAFedCompound", {{"a.sum", "b.pair"}, {"b.first", "c.input"}}, "c.out", "a.input"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        for (const std::string& n : session.nodes()) ASSERT_TRUE(session.deleteNode(n));
        for (const char* n : {"a", "b", "c"}) make(n);
        for (const auto& [from, to] : c.existing) ASSERT_TRUE(session.connectAttr(from, to));
        sink.clear();
        host::Result r = session.connectAttr(c.source, c.destination);
        EXPECT_FALSE(r);
        EXPECT_EQ(r.message, std::string("cannot connect ") + c.source + " to " + c.destination +
                                 ": it would make a cycle");
        EXPECT_TRUE(sink.messages.empty()) << "neither node is told: " << sink.messages[0].text;
        // Evaluation still ends, as it would not round a cycle.
        EXPECT_TRUE(session.getAttr("c.out", nullptr));
    }
}

// A name the plug syntax could not read back is refused, and a node that is
// not there is reported as such by whatever asks about it.
TEST_F(GraphTest, NodeNamesThatCouldNotBeReadBackAreRefusedAndAbsentNodesReported) {
    make("kept");
    const struct {
        const char* name;
        const char* message;  // control characters written escaped, so one message stays one line
    } kRefused[] = {
        {"a.b", "'a.b' is not a valid node name: it holds a '.'"},
        {"a b", "'a b' is not a valid node name: it holds a ' '"},
        {"a\tb", "'a\\tb' is not a valid node name: it holds a control character"},
        {"a\nb", "'a\\nb' is not a valid node name: it holds a control character"},
        {".", "'.' is not a valid node name: it holds a '.'"},
        {" ", "' ' is not a valid node name: it holds a ' '"},
    };
    for (const auto& c : kRefused) {
        SCOPED_TRACE(c.name);
        host::Result r = session.createNode("fixtureNode", c.name);
        EXPECT_EQ(r.status, MStatus::kInvalidParameter);
        EXPECT_EQ(r.message, c.message);
    }
    EXPECT_EQ(session.nodes(), std::vector<std::string>{"kept"});

    host::Result listed;
    EXPECT_TRUE(session.listAttr("ghost", &listed).empty());
    EXPECT_EQ(listed.status, MStatus::kNotFound);
    EXPECT_EQ(listed.message, "no node named 'ghost'");
    EXPECT_EQ(session.deleteNode("ghost").message, "no node named 'ghost'");
    // A destination naming nothing, after a source that names a plug.
    EXPECT_EQ(session.connectAttr("kept.out", "ghost.input").message, "no node named 'ghost'");
    EXPECT_EQ(session.disconnectAttr("kept.out", "ghost.input").message, "no node named 'ghost'");
    EXPECT_EQ(session.nodeType("ghost"), "");
    EXPECT_FALSE(session.hasNode("ghost"));
    EXPECT_EQ(session.listAttr("kept", &listed).size(), 12u);
    EXPECT_TRUE(listed);
}

// Once the failing compute upstream is mended, every plug reads again,
// whichever way it is asked for: nothing remembers the failure.
TEST_F(GraphTest, AMendedUpstreamFailureIsForgottenEverywhere) {
    make("a");
    make("b");
    ASSERT_TRUE(session.connectAttr("a.out", "b.input"));
    ASSERT_TRUE(session.setAttr("a.fail", Value::boolean(true)));
    EXPECT_FALSE(session.getAttr("b.out", nullptr));
    ASSERT_TRUE(session.setAttr("a.fail", Value::boolean(false)));
    EXPECT_EQ(number("a.out"), 2.0) << "a node nothing leads into";
    EXPECT_EQ(number("b.out"), 4.0);
}

// The undo of a failed compute covers a plug it only cleaned, never wrote.
TEST_F(GraphTest, AFailedComputeThatCleanedAPlugItDidNotWriteLeavesItDirty) {
    make("n");
    ASSERT_TRUE(session.isDirty("n.sumB"));
    ASSERT_TRUE(session.setAttr("n.fail", Value::boolean(true)));
    EXPECT_FALSE(session.getAttr("n.out", nullptr));
    EXPECT_TRUE(session.isDirty("n.sumB"));
    EXPECT_EQ(number("n.sumB"), 3.0) << "so it is computed when read";
}

// Breaking one of several connections out of a node leaves the others
// carrying its changes.
TEST_F(GraphTest, TheConnectionsLeftAfterOneIsBrokenStillCarryChanges) {
    for (const char* n : {"a", "b", "c", "d"}) make(n);
    ASSERT_TRUE(session.connectAttr("a.out", "b.input"));
    ASSERT_TRUE(session.connectAttr("a.out", "c.input"));
    ASSERT_TRUE(session.connectAttr("a.sum", "d.pair"));
    EXPECT_EQ(number("c.out"), 4.0);
    ASSERT_TRUE(session.disconnectAttr("a.out", "b.input"));
    ASSERT_TRUE(set("a.input", 3));
    EXPECT_TRUE(session.isDirty("c.input"));
    EXPECT_TRUE(session.isDirty("d.first"));
    EXPECT_EQ(number("c.input"), 6.0);
    EXPECT_EQ(number("d.first"), 4.0);
    EXPECT_FALSE(session.isDirty("b.input")) << "the broken one is its own";
}

// A compute that checks its input's status stops there when the input
// could not be pulled: it gets the failure, not a value.
TEST_F(GraphTest, AComputeIsToldItsInputCouldNotBePulled) {
    make("a");
    make("b");
    ASSERT_TRUE(session.connectAttr("a.out", "b.input"));
    ASSERT_TRUE(session.setAttr("a.fail", Value::boolean(true)));
    host::testing::journalOn();
    EXPECT_FALSE(session.getAttr("b.out", nullptr));
    host::testing::journalOff();
    // a's failing compute wrote these; b's wrote nothing.
    EXPECT_EQ(host::testing::journal("set"), (std::vector<std::string>{"set out 999", "set sumA 999", "set label 999"}));
}

// Two values are equal when they are of one kind and hold the same: a number
// is not equal to the integer or boolean of the same value, nor nothing to 0.
TEST(ValueTest, ValuesAreEqualWhenOfOneKindHoldingTheSame) {
    using host::Value;
    struct Case {
        const char* name;
        Value one, other;
        bool equal;
    };
    const Case cases[] = {
        {"numbers", Value::real(1.5), Value::real(1.5), true},
        {"differentNumbers", Value::real(1.5), Value::real(2), false},
        {"integerAndNumber", Value::integer(1), Value::real(1), false},
        {"booleanAndInteger", Value::boolean(true), Value::integer(1), false},
        {"nothing", Value(), Value(), true},
        {"nothingAndZero", Value(), Value::real(0), false},
        {"texts", Value::string("a"), Value::string("a"), true},
        {"differentTexts", Value::string("a"), Value::string("b"), false},
        {"compounds", Value::compound({Value::real(1), Value::real(2)}), Value::compound({Value::real(1), Value::real(2)}),
         true},
        {"differentChildren", Value::compound({Value::real(1)}), Value::compound({Value::integer(1)}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.one == c.other, c.equal);
        EXPECT_EQ(c.other == c.one, c.equal);
    }
}

TEST(StatusTest, EachStatusIsNamedAndAnyOtherIsUnknown) {
    struct Case {
        int code;
        const char* name;
    };
    constexpr Case kCases[] = {
        {MStatus::kSuccess, "kSuccess"},           {MStatus::kFailure, "kFailure"},
        {MStatus::kInsufficientMemory, "kInsufficientMemory"}, {MStatus::kInvalidParameter, "kInvalidParameter"},
        {MStatus::kLicenseFailure, "kLicenseFailure"}, {MStatus::kUnknownParameter, "kUnknownParameter"},
        {MStatus::kNotImplemented, "kNotImplemented"}, {MStatus::kNotFound, "kNotFound"},
        {MStatus::kEndOfFile, "kEndOfFile"},       {-1, "kUnknownStatus"},
        {1000, "kUnknownStatus"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(host::Status::toString(static_cast<host::Status::Code>(c.code)), c.name);
    }
}

// A null plug (what findPlug gives for a name that names nothing) is refused
// by every call that takes one, naming the call; nothing is touched.
TEST_F(GraphTest, EveryCallTakingAPlugRefusesANullOne) {
    make("n");
    const host::PlugRef none{};
    const host::PlugRef out = session.findPlug("n.out");
    double x = 0;
    Value v;
    struct Case {
        const char* name;
        host::Result result;
    };
    const Case kCases[] = {
        {"setAttr on a null plug", session.setAttr(none, Value::real(1))},
        {"getAttr on a null plug", session.getAttr(none, &v)},
        {"setDouble on a null plug", session.setDouble(none, 1)},
        {"getDouble on a null plug", session.getDouble(none, &x)},
        {"connectAttr on a null plug", session.connectAttr(out, none)},
        {"connectAttr on a null plug", session.connectAttr(none, out)},
        {"disconnectAttr on a null plug", session.disconnectAttr(none, out)},
        {"disconnectAttr on a null plug", session.disconnectAttr(out, none)},
        {"evaluate: a null plug", session.evaluate({none}, 1).at(0)},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.result.status, MStatus::kInvalidParameter);
        EXPECT_EQ(c.result.message, c.name);
    }
    EXPECT_TRUE(session.isDirty("n.out"));
}

// getDouble reads numbers only: a string or a compound is refused, naming
// the plug, and the value asked for is left as it was.
TEST_F(GraphTest, GetDoubleRefusesAPlugThatHoldsNoNumber) {
    make("n");
    for (const char* plug : {"n.label", "n.pair"}) {
        SCOPED_TRACE(plug);
        double x = 7;
        host::Result r = session.getDouble(session.findPlug(plug), &x);
        EXPECT_EQ(r.status, MStatus::kInvalidParameter);
        EXPECT_EQ(r.message, std::string(plug) + " does not hold a number");
        EXPECT_EQ(x, 7);
    }
}

// A writable output set by hand holds that value only until what it depends
// on changes: then it is computed again, however it was set, and however far
// upstream the change was made.
TEST_F(GraphTest, AnOutputSetByHandIsComputedAgainWhenItsInputChanges) {
    struct Case {
        const char* name;
        std::function<host::Result(const std::string&, double)> setter;
    };
    const Case cases[] = {
        {"setAttr", [this](const std::string& plug, double v) { return set(plug, v); }},
        {"setDouble", [this](const std::string& plug, double v) { return session.setDouble(session.findPlug(plug), v); }},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string a = make("a" + std::to_string(round));
        const std::string b = make("b" + std::to_string(round));
        ++round;
        ASSERT_TRUE(session.connectAttr(a + ".out", b + ".input"));
        ASSERT_TRUE(c.setter(a + ".input", 1));
        ASSERT_TRUE(c.setter(b + ".sumA", 50));
        EXPECT_EQ(number(b + ".sumA"), 50.0);
        ASSERT_TRUE(c.setter(a + ".input", 3));
        EXPECT_TRUE(session.isDirty(b + ".sumA"));
        EXPECT_EQ(number(b + ".sumA"), 7.0) << "2 * 3 through the connection, plus 1";
        // Set by hand again, and again out of date by the next change.
        ASSERT_TRUE(c.setter(b + ".sumA", 50));
        ASSERT_TRUE(c.setter(a + ".input", 4));
        EXPECT_EQ(number(b + ".sumA"), 9.0);
    }
}

// A writable output fed through a connection keeps the value it last received
// when the connection is broken, until what it depends on on its own node
// changes.
TEST_F(GraphTest, AnOutputDisconnectedKeepsWhatItLastReceivedUntilItsInputChanges) {
    make("a");
    make("b");
    ASSERT_TRUE(session.connectAttr("a.out", "b.sumA"));
    ASSERT_TRUE(set("a.input", 2));
    EXPECT_EQ(number("b.sumA"), 4.0);
    ASSERT_TRUE(session.disconnectAttr("a.out", "b.sumA"));
    EXPECT_FALSE(session.isDirty("b.sumA"));
    EXPECT_EQ(number("b.sumA"), 4.0) << "received, not computed from b.input";
    ASSERT_TRUE(set("b.input", 5));
    EXPECT_EQ(number("b.sumA"), 6.0);
    // Disconnected while what it would receive is out of date, it has nothing
    // received to keep: it is computed on its own node.
    ASSERT_TRUE(session.connectAttr("a.out", "b.sumA"));
    EXPECT_EQ(number("b.sumA"), 4.0);
    ASSERT_TRUE(set("a.input", 3));
    ASSERT_TRUE(session.disconnectAttr("a.out", "b.sumA"));
    EXPECT_TRUE(session.isDirty("b.sumA"));
    EXPECT_EQ(number("b.sumA"), 6.0);
}

namespace {

// The fixture type's attributes as the cycle rule sees them, for a reference
// written from the rule itself: a connection closes a cycle when a change of
// its destination comes back to its source's family (the plug, its children,
// its parents), through what a plug's family affects on its node and through
// the connections out of the family.
struct ReferenceGraph {
    struct Link {
        std::string from, fromAttribute, to, toAttribute;
    };
    std::vector<Link> links;

    static std::vector<std::string> family(const std::string& a) {
        if (a == "pair") return {"pair", "first", "second"};
        if (a == "sum") return {"sum", "sumA", "sumB"};
        if (a == "first" || a == "second") return {a, "pair"};
        if (a == "sumA" || a == "sumB") return {a, "sum"};
        return {a};
    }
    static std::vector<std::string> affects(const std::string& a) {
        if (a == "input") return {"out", "sum", "sumA", "sumB", "lazy", "stray"};
        if (a == "pair") return {"out", "sum", "sumA", "sumB"};
        if (a == "fail") return {"out"};
        return {};
    }
    bool closesCycle(const std::string& from, const std::string& fromAttribute, const std::string& to,
                     const std::string& toAttribute) const {
        const std::vector<std::string> target = family(fromAttribute);
        std::vector<std::pair<std::string, std::string>> seen{{to, toAttribute}}, pending{{to, toAttribute}};
        auto visit = [&](const std::string& n, const std::string& a) {
            if (std::find(seen.begin(), seen.end(), std::make_pair(n, a)) != seen.end()) return;
            seen.emplace_back(n, a);
            pending.emplace_back(n, a);
        };
        while (!pending.empty()) {
            const auto [n, a] = pending.back();
            pending.pop_back();
            if (n == from && std::find(target.begin(), target.end(), a) != target.end()) return true;
            for (const std::string& f : family(a)) {
                for (const std::string& o : affects(f)) visit(n, o);
                for (const Link& l : links)
                    if (l.from == n && l.fromAttribute == f) visit(l.to, l.toAttribute);
            }
        }
        return false;
    }
};

struct RandomGraphCase {
    const char* name;
    int nodes;
    // Only outputs into inputs: then nodes connect round in a loop only
    // where plugs do, and the host's order of the nodes is never lost.
    bool outputsIntoInputs;
    unsigned seed;
};

constexpr RandomGraphCase kRandomGraphCases[] = {
    {"fewNodesAnyPlugs", 5, false, 1},
    {"manyNodesAnyPlugs", 24, false, 2},
    {"fewNodesOutputsIntoInputs", 6, true, 3},
    {"manyNodesOutputsIntoInputs", 40, true, 4},
};

}  // namespace

// Random connections, disconnections and node deletions, each connection's
// verdict held to the reference: every cycle refused with the one message,
// every other connection made.
TEST_F(GraphTest, RandomConnectionsAreRefusedExactlyWhenTheyCloseACycle) {
    const std::vector<std::string> numericSources = {"input", "first", "second", "out", "sumA", "sumB", "lazy", "stray"};
    const std::vector<std::string> numericDestinations = {"input", "first", "second", "sumA", "sumB",
                                                          "lazy",  "stray", "fail"};
    const std::vector<std::string> outputSources = {"out", "sumA", "sumB"};
    const std::vector<std::string> inputDestinations = {"input", "first", "second"};
    for (const RandomGraphCase& c : kRandomGraphCases) {
        SCOPED_TRACE(c.name);
        for (const std::string& n : session.nodes()) ASSERT_TRUE(session.deleteNode(n));
        std::mt19937 random(c.seed);
        ReferenceGraph reference;
        std::vector<std::string> nodes;
        int made = 0, created = 0, cycles = 0, compared = 0;
        auto pick = [&](const std::vector<std::string>& from) { return from[random() % from.size()]; };
        auto fresh = [&] { nodes.push_back(make("r" + std::to_string(created++))); };
        for (int i = 0; i < c.nodes; ++i) fresh();
        for (int step = 0; step < 3000; ++step) {
            sink.clear();
            const unsigned roll = random() % 100;
            if (roll < 2) {
                // A node goes, its connections with it, and another comes.
                const std::size_t k = random() % nodes.size();
                ASSERT_TRUE(session.deleteNode(nodes[k]));
                auto& links = reference.links;
                links.erase(std::remove_if(links.begin(), links.end(),
                                           [&](const ReferenceGraph::Link& l) {
                                               return l.from == nodes[k] || l.to == nodes[k];
                                           }),
                            links.end());
                nodes.erase(nodes.begin() + static_cast<std::ptrdiff_t>(k));
                fresh();
                continue;
            }
            if (roll < 30 && !reference.links.empty()) {
                const std::size_t k = random() % reference.links.size();
                const ReferenceGraph::Link l = reference.links[k];
                ASSERT_TRUE(session.disconnectAttr(l.from + "." + l.fromAttribute, l.to + "." + l.toAttribute));
                reference.links.erase(reference.links.begin() + static_cast<std::ptrdiff_t>(k));
                continue;
            }
            const std::string from = pick(nodes), to = pick(nodes);
            std::string fromAttribute, toAttribute;
            const bool compound = random() % 5 == 0;
            if (c.outputsIntoInputs) {
                fromAttribute = compound ? "sum" : pick(outputSources);
                toAttribute = compound ? "pair" : pick(inputDestinations);
            } else {
                fromAttribute = compound ? pick({"pair", "sum"}) : pick(numericSources);
                toAttribute = compound ? pick({"pair", "sum"}) : pick(numericDestinations);
            }
            const std::string source = from + "." + fromAttribute, destination = to + "." + toAttribute;
            const bool cycle = reference.closesCycle(from, fromAttribute, to, toAttribute);
            const host::Result r = session.connectAttr(source, destination);
            const std::string refused = "cannot connect " + source + " to " + destination + ": it would make a cycle";
            if (r) {
                EXPECT_FALSE(cycle) << step << ": " << source << " -> " << destination << " was made";
                reference.links.push_back({from, fromAttribute, to, toAttribute});
                ++made;
                ++compared;
            } else if (r.message == refused) {
                EXPECT_TRUE(cycle) << step << ": " << source << " -> " << destination << " was refused";
                ++cycles;
                ++compared;
            } else {
                // Refused before the cycle check (a destination fed already): the
                // reference has nothing to say.
                EXPECT_EQ(r.message.find("cycle"), std::string::npos) << r.message;
            }
        }
        EXPECT_GT(made, 200);
        EXPECT_GT(cycles, 50);
        EXPECT_GT(compared, 1000);
    }
}

#ifdef PIXELTAP_TESTS_CALL_LAYER
namespace {

// A type of more attributes than one 64-bit word holds: x0 ... x69, each
// even one affecting the next odd one, and x63 affecting x64 across the
// words' border.
class WideNode : public MPxNode {
public:
    static constexpr int kCount = 70;
    static void* creator() { return new WideNode; }
    static MStatus initialize() {
        MFnNumericAttribute numeric;
        for (int i = 0; i < kCount; ++i) {
            const std::string name = "x" + std::to_string(i);
            attributes[i] = numeric.create(name.c_str(), name.c_str(), MFnNumericData::kDouble, 0.0);
            MStatus status = addAttribute(attributes[i]);
            if (!status) return status;
        }
        for (int i = 0; i + 1 < kCount; i += 2) attributeAffects(attributes[i], attributes[i + 1]);
        return attributeAffects(attributes[63], attributes[64]);
    }
    static MObject attributes[kCount];
};
MObject WideNode::attributes[WideNode::kCount];
const MTypeId kWideId(0x7f120);

MStatus wideInitialize(MObject plugin) {
    return MFnPlugin(plugin, "tests", "0.1").registerNode("wideNode", kWideId, WideNode::creator, WideNode::initialize);
}
MStatus wideUninitialize(MObject plugin) { return MFnPlugin(plugin).deregisterNode(kWideId); }

}  // namespace

// Cycles through attributes past the first 64, and past the border between
// the two words, are found as below it; connections beside them are made.
TEST(WideGraphTest, CyclesThroughAttributesPastTheSixtyFourthAreRefused) {
    struct Case {
        const char* name;
        const char* source;
        const char* destination;
        bool allowed;
    };
    // a, b and c made in that order: a connection into an earlier node goes
    // against their order and is searched.
    const Case kCases[] = {
        {"onward", "a.x69", "b.x68", true},
        {"backThroughTheSecondWord", "b.x69", "a.x68", false},
        {"backBesideIt", "b.x67", "a.x66", true},
        {"acrossTheBorder", "b.x65", "c.x63", true},
        {"backAcrossTheBorder", "c.x64", "b.x64", false},
        {"backFromTheFirstWord", "c.x1", "b.x65", true},
        {"intoTheFirstWordAndBack", "c.x65", "b.x0", true},
        {"roundThroughBoth", "b.x1", "c.x62", false},
    };
    host::CapturingSink sink;
    host::Session session;
    session.setMessageSink(&sink);
    ASSERT_TRUE(session.loadStaticPlugin("wide", wideInitialize, wideUninitialize));
    for (const char* n : {"a", "b", "c"}) ASSERT_TRUE(session.createNode("wideNode", n));
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const host::Result r = session.connectAttr(c.source, c.destination);
        EXPECT_EQ(static_cast<bool>(r), c.allowed) << r.message;
        if (!c.allowed) {
            EXPECT_EQ(r.message, std::string("cannot connect ") + c.source + " to " + c.destination +
                                     ": it would make a cycle");
        }
    }
    for (const std::string& n : session.nodes()) ASSERT_TRUE(session.deleteNode(n));
    EXPECT_TRUE(session.unloadPlugin("wide"));
}
#endif
