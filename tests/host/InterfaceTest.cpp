// Interface classes, messages, the journal and fault injection.
#include "EngineImage.h"
#include "HostTestSupport.h"

#ifdef PIXELTAP_TESTS_CALL_LAYER
#include <host/AttributeObject.h>
#include <maya/MFnCompoundAttribute.h>
#include <maya/MFnNumericAttribute.h>
#include <maya/MFnPlugin.h>
#include <maya/MFnTypedAttribute.h>
#include <maya/MImage.h>
#include <maya/MPlug.h>
#include <maya/MPxNode.h>
#include <maya/MString.h>
#include <maya/MTypeId.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <limits>
#include <map>

#ifdef _WIN32
#  define WIN32_LEAN_AND_MEAN
#  include <windows.h>
#else
#  include <dlfcn.h>
#  include <malloc.h>
#endif

using host::Value;

// Tests that call the interface classes in this process run natively only:
// on Windows the classes are built in the application's C++ ABI, the tests
// in mingw-w64's, and what they cover is reached there through modules.
#ifdef PIXELTAP_TESTS_CALL_LAYER
TEST(MStringTest, ComparesByContent) {
    // Each row gives a string built one way, the text to compare it with and the expected answer.
    // The MString is built in the table itself, so the constructors under test run before the loop
    // starts.
    struct Case {
        const char* name;
        MString a;
        const char* b;
        bool equal;
    };
    // The rows cover the ways to an empty string (no argument, empty text, null text) and the
    // constructor that takes a length: "abcdef" with length 3 must equal "abc".
    const Case kCases[] = {
        {"same", MString("abc"), "abc", true},
        {"prefix", MString("abc"), "ab", false},
        {"emptyIsEmptyText", MString(), "", true},
        {"emptyFromText", MString(""), "", true},
        {"nullText", MString(static_cast<const char*>(nullptr)), "", true},
        {"lengthCut", MString("abcdef", 3), "abc", true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.a == c.b, c.equal);
        EXPECT_EQ(c.a != c.b, !c.equal);
        // The same comparison between two MString objects, which must agree with the one against
        // plain text.
        EXPECT_EQ(c.a == MString(c.b), c.equal);
    }
    MString s("first");
    // The source pointer lies inside the buffer being replaced, so the assignment has to take the
    // characters before it lets the old buffer go. Skipping one character of "first" leaves
    // "irst", four long.
    s = s.asChar() + 1;  // assigning from its own buffer
    EXPECT_EQ(s, "irst");
    EXPECT_EQ(s.length(), 4u);
}
#endif

TEST(ValueTest, PrintsShortestForms) {
    struct Case {
        const char* name;
        Value value;
        const char* text;
    };
    // A whole real prints without a decimal point, and 1.0 / 3 prints with the sixteen digits
    // needed to read back as the same double. A compound joins its parts with single spaces, each
    // part in its own form, so reals and an integer can stand side by side.
    const Case kCases[] = {
        {"half", Value::real(0.5), "0.5"},
        {"whole", Value::real(1), "1"},
        {"third", Value::real(1.0 / 3), "0.3333333333333333"},
        {"integer", Value::integer(-7), "-7"},
        {"true", Value::boolean(true), "true"},
        {"text", Value::string("some text"), "some text"},
        {"compound", Value::compound({Value::real(0.5), Value::real(0.25), Value::integer(0)}), "0.5 0.25 0"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.value.toString(), c.text);
    }
}

TEST(SessionTest, DefaultPixelLimitFitsTheAddressSpace) {
    // The limit follows the pointer size of the build: 2^28, or 268435456 pixels, with 8-byte
    // pointers, and 2^26, or 67108864, otherwise.
    EXPECT_EQ(host::Session::defaultPixelLimit(), sizeof(void*) == 8 ? (1ull << 28) : (1ull << 26));
    host::Session session;
    EXPECT_EQ(session.pixelLimit(), host::Session::defaultPixelLimit());
    // Constructing a session is enough to make it the current one; no separate call is made here.
    EXPECT_EQ(host::Session::current(), &session);
}

TEST(MessageTest, StderrSinkPrefixesErrorsAndWarnings) {
    // The sink is used on its own, without a session. Errors and warnings get a prefix, an info
    // message goes out bare, and each message ends with a newline.
    host::StderrSink sink;
    ::testing::internal::CaptureStderr();
    sink.message({host::MessageKind::error, "e1"});
    sink.message({host::MessageKind::warning, "w1"});
    sink.message({host::MessageKind::info, "i1"});
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "error: e1\nwarning: w1\ni1\n");
}

#ifdef PIXELTAP_TESTS_CALL_LAYER
// A module's message goes to the session's sink alone; with no session to
// hear it, to stderr, so that it is not lost.
TEST(MessageTest, AModulesMessageGoesToTheSessionOrWithoutOneToStderr) {
    // The first half only means something while no session is alive, so a session left over from
    // elsewhere ends the test here instead of giving a misleading failure further down.
    ASSERT_EQ(host::Session::current(), nullptr);
    ::testing::internal::CaptureStderr();
    MStatus(MStatus::kNotFound).perror("nobody listens");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "error: nobody listens\n");

    host::Session session;
    host::CapturingSink sink;
    // From here on the message has a listener. The second capture of stderr must come back empty,
    // which shows that the message moves to the sink and is not merely copied there.
    session.setMessageSink(&sink);
    ::testing::internal::CaptureStderr();
    MStatus(MStatus::kNotFound).perror("the session listens");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(sink.texts(), std::vector<std::string>{"the session listens"});
}
#endif

#ifdef PIXELTAP_TESTS_CALL_LAYER
// With no session a module has nowhere to register a type or declare an
// attribute: each call refuses, and none reaches for a session.
TEST(NoSessionTest, RegistrationsAndDeclarationsRefuse) {
    // A live session would accept some of these calls, so its absence is a precondition of the
    // whole table.
    ASSERT_EQ(host::Session::current(), nullptr);
    MObject none;
    MFnPlugin plugin(none);
    MFnNumericAttribute numeric;
    const MObject stray = numeric.create("strayValue", "sv", MFnNumericData::kDouble, 0.0);
    struct Case {
        const char* name;
        MStatus status;
        MStatus::MStatusCode want;
    };
    // The four calls run while the table is being built; the loop below only compares the statuses
    // they returned. The two plug-in calls answer kInvalidParameter and the two node calls
    // kFailure, so the codes differ by class.
    const Case cases[] = {
        {"registerNode",
         plugin.registerNode("lostNode", MTypeId(0x7f1f0), [] { return static_cast<void*>(nullptr); },
                             [] { return MStatus(MStatus::kSuccess); }),
         MStatus::kInvalidParameter},
        {"deregisterNode", plugin.deregisterNode(MTypeId(0x7f1f0)), MStatus::kInvalidParameter},
        {"addAttribute", MPxNode::addAttribute(stray), MStatus::kFailure},
        {"attributeAffects", MPxNode::attributeAffects(stray, stray), MStatus::kFailure},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.status, c.want);
    }
}
#endif

// Adds nothing to its base; the name groups the tests. Because the base loads the module with
// ASSERT in SetUp, a failed load keeps the test body from running, and the bodies can rely on
// fixtureNode being registered.
class InterfaceTest : public FixtureSession {};

#ifdef PIXELTAP_TESTS_CALL_LAYER
TEST_F(InterfaceTest, PerrorSendsTheTextVerbatimWithItsStatus) {
    // The journal goes on only now, after SetUp has loaded the module, so what loading recorded is
    // not in the way.
    host::testing::journalOn();
    MStatus(MStatus::kNotFound).perror(" leading space kept");
    ASSERT_EQ(sink.messages.size(), 1u);
    EXPECT_EQ(sink.messages[0].kind, host::MessageKind::error);
    EXPECT_EQ(sink.messages[0].text, " leading space kept");
    EXPECT_EQ(sink.messages[0].code, MStatus::kNotFound);
    // The journal puts the text straight after the colon. The space seen here is the message's own
    // first character, which is how the line shows that nothing was trimmed.
    EXPECT_EQ(host::testing::journal("perror"), std::vector<std::string>{"perror kNotFound: leading space kept"});
}
#endif

// The same through a module: its perror in initializePlugin.
TEST_F(InterfaceTest, AModulesPerrorReachesTheSinkWithItsStatus) {
    host::testing::journalOn();
    // The load must fail as a whole when initializePlugin refuses. Only the first message is
    // checked below, so the host may add further messages of its own after the module's.
    EXPECT_FALSE(session.loadPlugin(FIXTURE_FAILING));
    ASSERT_FALSE(sink.messages.empty());
    EXPECT_EQ(sink.messages[0].kind, host::MessageKind::error);
    EXPECT_EQ(sink.messages[0].text, "fixture refuses to start");
    EXPECT_EQ(sink.messages[0].code, MStatus::kInvalidParameter);
    EXPECT_EQ(host::testing::journal("perror"),
              std::vector<std::string>{"perror kInvalidParameter:fixture refuses to start"});
}

TEST_F(InterfaceTest, TheJournalRecordsWhatComputeAskedOfTheDataBlock) {
    make("n");
    // Setting the input before the journal goes on leaves `out` to be computed by the read below,
    // while the set itself stays out of the record.
    ASSERT_TRUE(set("n.input", 0.5));
    host::testing::journalOn();
    EXPECT_EQ(number("n.out"), 1.0);
    // The full journal is compared, so order and count both matter: a request added to the
    // fixture's compute, or moved within it, changes this list. It also shows four inputValue
    // requests for one compute, a number the fault test further down builds on.
    const std::vector<std::string> expected = {
        "compute out",     "inputValue input", "asDouble input", "inputValue fail", "asBool fail",
        "inputValue first", "asDouble first",  "inputValue second", "asDouble second", "outputValue out",
        "set out 1",       "setClean out",
    };
    EXPECT_EQ(host::testing::journal(), expected);
    host::testing::journalOff();
    host::testing::journalClear();
    // A read with the journal off still gives its value. The journal was cleared just before, so
    // anything found in it afterwards would have been recorded by this read.
    EXPECT_EQ(number("n.sum.sumB"), 2.0);
    EXPECT_TRUE(host::testing::journal().empty()) << "nothing is recorded while the journal is off";
}

TEST_F(InterfaceTest, TheInitializerCallsAreJournaledInOrder) {
    // SetUp has already loaded the module with the journal off. It has to be unloaded and loaded
    // again for its initializer to run while the calls are being recorded. Unloading goes by the
    // plug-in's name, loading by its file.
    ASSERT_TRUE(session.unloadPlugin("fixtureNode"));
    host::testing::journalOn();
    ASSERT_TRUE(session.loadPlugin(FIXTURE_NODE));
    std::vector<std::string> j = host::testing::journal();
    // Looks for a complete line anywhere in the journal. A check therefore depends on the exact
    // wording of the entry, arguments included, but not on its position.
    auto has = [&](const std::string& line) { return std::find(j.begin(), j.end(), line) != j.end(); };
    EXPECT_TRUE(has("MFnPlugin vendor=\"fixture vendor\" version=\"2.5\" api=\"Any\""));
    EXPECT_TRUE(has("create numeric input in 13 1"));
    EXPECT_TRUE(has("setMin input 0"));
    EXPECT_TRUE(has("setMax input 10"));
    EXPECT_TRUE(has("setKeyable input 1"));
    EXPECT_TRUE(has("create typed label lb 4"));
    EXPECT_TRUE(has("create compound pair pr"));
    EXPECT_TRUE(has("addChild pair first"));
    EXPECT_TRUE(has("setWritable out 0"));
    EXPECT_TRUE(has("addAttribute imageName") == false);
    EXPECT_TRUE(has("attributeAffects fail out"));
    // Eight entries here stand against the twelve attributes the session lists for the same node
    // type in a later test; that list also contains children such as `first`, shown there under
    // their parent `pair`.
    EXPECT_EQ(host::testing::journal("addAttribute").size(), 8u);
}

// Reads the same output three times with a fault armed and checks which of the reads fail. A fault
// for the nth call hits one read, while a fault from the nth call onward hits that read and the
// ones after it.
TEST_F(InterfaceTest, FaultsHitTheNthCallOrEveryCallFromIt) {
    make("n");
    struct Case {
        const char* name;
        bool onward;
        // Counts reads of the output, not calls of inputValue; the loop turns one into the other.
        int n;
        bool failsFirstRead, failsSecondRead, failsThirdRead;
    };
    // The fixture's compute asks for `input` first and returns that request's status.
    constexpr Case kCases[] = {
        {"nth", false, 2, false, true, false},
        {"from", true, 2, false, true, true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Removes the fault of the previous case. The onward fault has no end of its own, and a
        // leftover of either kind would upset the expectations of the next row.
        host::testing::clearFaults();
        // One compute makes four inputValue requests, so the first request of read n is call 4n -
        // 3. For n = 2 that is call 5: calls 1 to 4 belong to the first read, and call 5 is the
        // second read's request for `input`, the one whose status compute returns.
        if (c.onward)
            host::testing::failFrom("inputValue", c.n * 4 - 3, MStatus::kNotFound);
        else
            host::testing::failNth("inputValue", c.n * 4 - 3, MStatus::kNotFound);
        bool expected[] = {c.failsFirstRead, c.failsSecondRead, c.failsThirdRead};
        for (bool fails : expected) {
            // Makes the output dirty again, even though the value is the same each time. Without
            // it a read after a successful one would find a clean output, ask for no input and
            // never meet the fault.
            ASSERT_TRUE(set("n.input", 1));
            // Only the status matters here, so no place for the value is given.
            host::Result r = session.getAttr("n.out", nullptr);
            EXPECT_EQ(r.status, fails ? MStatus::kNotFound : MStatus::kSuccess) << r.message;
        }
    }
}

TEST_F(InterfaceTest, AttributeDefinitionsReadBackThroughTheSession) {
    std::map<std::string, host::AttributeInfo> byName;
    // Copies the definitions into a map by long name. Looking up a name that is missing would
    // quietly add a default entry, so a misspelt name shows up as wrong field values and not as a
    // lookup error.
    for (const host::AttributeInfo& a : session.attributes("fixtureNode")) byName[a.longName] = a;
    // The reference stays good while the later lookups use operator[], because inserting into a
    // std::map does not move its existing elements.
    const host::AttributeInfo& input = byName["input"];
    EXPECT_TRUE(input.hasMin);
    EXPECT_EQ(input.minValue, 0.0);
    EXPECT_TRUE(input.hasMax);
    EXPECT_EQ(input.maxValue, 10.0);
    EXPECT_EQ(input.defaultValue, 1.0);
    EXPECT_TRUE(input.keyable);
    EXPECT_TRUE(input.readable);
    EXPECT_TRUE(input.storable);
    EXPECT_FALSE(input.usedAsColor);
    EXPECT_EQ(byName["pair"].children, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(byName["second"].parent, "pair");
    // One set made them all: its setters landed on the attribute it had just created, and only there.
    EXPECT_FALSE(byName["out"].writable);
    EXPECT_TRUE(byName["sumA"].writable);
    EXPECT_TRUE(byName["fail"].writable);
    EXPECT_FALSE(byName["first"].hasMin);
    EXPECT_FALSE(byName["label"].keyable);
}

#ifdef PIXELTAP_TESTS_CALL_LAYER
TEST_F(InterfaceTest, AttributeDefinitionsReadBackThroughTheFunctionSets) {
    // The attribute is asked for by its short name `in`, while the other lookups in this test use
    // long names; both forms must find it.
    MFnNumericAttribute numeric(host::attributeObject("fixtureNode", "in"));
    // Starts on a value that is neither the minimum nor the default, so a getter that reports
    // success without writing anything is caught.
    double value = -1;
    EXPECT_TRUE(numeric.hasMin());
    EXPECT_TRUE(numeric.getMin(value));
    EXPECT_EQ(value, 0.0);
    EXPECT_TRUE(numeric.getDefault(value));
    EXPECT_EQ(value, 1.0);
    EXPECT_TRUE(numeric.isKeyable());
    EXPECT_TRUE(numeric.isReadable());
    EXPECT_TRUE(numeric.isStorable());
    EXPECT_FALSE(numeric.isUsedAsColor());

    MFnCompoundAttribute compound(host::attributeObject("fixtureNode", "pair"));
    ASSERT_EQ(compound.numChildren(), 2u);
    // Children are numbered from zero, so index 1 is the second child. The next two checks go down
    // from compound to child and back up to the parent.
    MFnAttribute child(compound.child(1));
    EXPECT_EQ(child.name(), "second");
    EXPECT_EQ(MFnAttribute(child.parent()).name(), "pair");
    // One set made them all: its setters landed on the attribute it had just created, and only there.
    EXPECT_FALSE(MFnAttribute(host::attributeObject("fixtureNode", "out")).isWritable());
    EXPECT_TRUE(MFnAttribute(host::attributeObject("fixtureNode", "sumA")).isWritable());
    EXPECT_TRUE(MFnAttribute(host::attributeObject("fixtureNode", "fail")).isWritable());
    EXPECT_FALSE(MFnNumericAttribute(host::attributeObject("fixtureNode", "first")).hasMin());
    EXPECT_FALSE(MFnAttribute(host::attributeObject("fixtureNode", "label")).isKeyable());

    std::vector<host::AttributeInfo> info = session.attributes("fixtureNode");
    // The count and the positions below are tied to the order in which the fixture declares its
    // attributes. A compound is followed by its children: `pair` stands at 2 and `first` at 3. An
    // attribute added to the fixture changes the count and may shift the positions.
    ASSERT_EQ(info.size(), 12u);
    EXPECT_EQ(info[2].longName, "pair");
    EXPECT_EQ(info[3].longName, "first");
    EXPECT_EQ(info[3].parent, "pair");
    EXPECT_EQ(info[10].type, host::AttributeType::doubleFloat);
}

#endif

// What the image class reads through: the engine's reader, its message and journal line.
TEST_F(InterfaceTest, AFailedReadReportsTheReasonAndHoldsNoPicture) {
    // Uses the engine's image directly, so this test also runs in builds where the interface
    // classes can't be called from the test process.
    host::testing::EngineImage image;
    host::testing::journalOn();
    EXPECT_EQ(image.read("/nonexistent/picture.png"), PT_FAILURE);
    EXPECT_EQ(image.pixels(), nullptr);
    ASSERT_EQ(sink.messages.size(), 1u);
    EXPECT_EQ(sink.messages[0].kind, host::MessageKind::error);
    // The wording of the reason is left open; the message only has to name the file that could not
    // be read.
    EXPECT_NE(sink.messages[0].text.find("/nonexistent/picture.png"), std::string::npos) << sink.messages[0].text;
    // A failed read is recorded too, with the path and the status it ended in.
    EXPECT_EQ(host::testing::journal("readFromFile"),
              std::vector<std::string>{"readFromFile /nonexistent/picture.png -> kFailure"});
}

#ifdef PIXELTAP_TESTS_CALL_LAYER
// One image goes through both outcomes: a good read gives it a picture, and a failed read
// afterwards must leave it with none, not with the earlier one.
TEST_F(InterfaceTest, AReadReplacesThePictureAndAFailedOneDropsIt) {
    // A 2 x 1 24-bit BMP: blue pixel, then red (stored BGR, rows bottom-up).
    const unsigned char bmp[] = {
        'B', 'M', 62, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,                        // file header
        40, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0, 8, 0, 0, 0,  // info header
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        255, 0, 0, 0, 0, 255, 0, 0,  // pixels + row padding
    };
    std::string path = scratchPath("host_interface_test.bmp");
    {
        // The inner block closes the stream, which puts the bytes in the file before the image
        // opens it.
        std::ofstream file(path, std::ios::binary);
        file.write(reinterpret_cast<const char*>(bmp), sizeof bmp);
    }
    MImage image;
    MStatus status = image.readFromFile(path.c_str());
    // Removed before the status is checked, because a failing ASSERT leaves the test at once and
    // would leave the file behind.
    std::remove(path.c_str());
    // On failure the output shows the first captured message, which is where the reason for a
    // failed read is reported.
    ASSERT_TRUE(status) << (sink.texts().empty() ? "" : sink.texts()[0]);
    unsigned w = 0, h = 0;
    ASSERT_TRUE(image.getSize(w, h));
    EXPECT_EQ(w, 2u);
    EXPECT_EQ(h, 1u);
    const unsigned char* p = image.pixels();
    ASSERT_NE(p, nullptr);
    // The pixels come out as red, green, blue, alpha. The stored bytes 255, 0, 0 are blue first
    // and become 0, 0, 255, and the alpha missing from a 24-bit file is filled in as 255. The red
    // pixel follows as 255, 0, 0, 255.
    EXPECT_EQ((std::vector<int>{p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]}),
              (std::vector<int>{0, 0, 255, 255, 255, 0, 0, 255}));
    EXPECT_FALSE(image.readFromFile("/nonexistent/picture.png"));
    EXPECT_EQ(image.pixels(), nullptr);
}

TEST_F(InterfaceTest, AStubReportsItselfOnceAndFails) {
    MFnNumericAttribute numeric;
    // Two rounds, because the status must be kNotImplemented each time while the message appears
    // only once; the count after the loop checks the latter.
    for (int i = 0; i < 2; ++i) {
        MStatus status;
        MObject made = numeric.create("vector", "v", MFnNumericData::k3Float, 0.0, &status);
        EXPECT_EQ(status, MStatus::kNotImplemented);
        EXPECT_TRUE(made.isNull());
        EXPECT_FALSE(numeric.setKeyable(true)) << "the set holds no attribute after a failed create";
    }
    ASSERT_EQ(sink.messages.size(), 1u);
    // rfind with position 0 can match only at the start, so this tests for the prefix and leaves
    // the rest of the message open.
    EXPECT_EQ(sink.messages[0].text.rfind("unimplemented: ", 0), 0u) << sink.messages[0].text;
}
#endif

#ifdef PIXELTAP_TESTS_CALL_LAYER
TEST(MStringTest, TwoStringsAreEqualOnlyWithTheSameCharacters) {
    struct Case {
        const char* name;
        const char* a;
        const char* b;
        bool equal;
    };
    // Differences at the first and at the last character, and strings where one is the start of
    // the other, catch a comparison that stops early or looks only at the shorter length.
    constexpr Case kCases[] = {
        {"same", "abc", "abc", true},
        {"prefix", "ab", "abc", false},
        {"longer", "abcd", "abc", false},
        {"oneCharacterEach", "a", "b", false},
        {"lastCharacter", "abc", "abd", false},
        {"firstCharacter", "xbc", "abc", false},
        {"bothEmpty", "", "", true},
        {"emptyAndNot", "", "a", false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const MString a(c.a), b(c.b);
        // Each pair is compared in both directions, since a prefix mistake may show in one
        // direction only: "ab" against "abc" and "abc" against "ab".
        EXPECT_EQ(a == b, c.equal);
        EXPECT_EQ(b == a, c.equal);
        EXPECT_EQ(a != b, !c.equal);
        EXPECT_EQ(a == c.b, c.equal) << "against text";
        EXPECT_EQ(b == c.a, c.equal) << "against text";
        EXPECT_EQ(a != c.b, !c.equal) << "against text";
    }
}

TEST(MStringTest, CopiesAndAssignmentsKeepTheirCharactersWhateverHappensToTheOriginal) {
    // Made on the heap so that it can be destroyed in the middle of the test while its copies are
    // still in use.
    auto* original = new MString("shared text");
    MString copy(*original);
    MString assigned;
    assigned = *original;
    EXPECT_EQ(copy, *original);
    delete original;
    // Strings of the same size made now would take the freed characters' place.
    const MString others[] = {MString("other text!"), MString("second text"), MString("third text!")};
    EXPECT_EQ(copy, "shared text");
    EXPECT_EQ(assigned, "shared text");
    EXPECT_EQ(copy.length(), 11u);

    assigned = assigned;  // itself
    EXPECT_EQ(assigned, "shared text");
    assigned = copy;  // a string sharing its characters
    EXPECT_EQ(assigned, "shared text");
    // Gives `copy` other characters while `assigned` still has the old ones; the change must not
    // reach `assigned`.
    copy = others[0];
    EXPECT_EQ(copy, "other text!");
    EXPECT_EQ(assigned, "shared text") << "assigning over one sharer leaves the other";

    // Assigning null text empties the string. asChar still has to return readable empty text and
    // not a null pointer, which EXPECT_STREQ below tells apart.
    assigned = static_cast<const char*>(nullptr);
    EXPECT_EQ(assigned, "");
    EXPECT_EQ(assigned.length(), 0u);
    EXPECT_STREQ(assigned.asChar(), "");
    // With null text the given length has nothing to count, so the result is empty and the 5 is
    // disregarded.
    MString fromNothing(static_cast<const char*>(nullptr), 5);
    EXPECT_EQ(fromNothing.length(), 0u);
    EXPECT_STREQ(MString("abc", 0).asChar(), "");
}

TEST_F(InterfaceTest, AnObjectsCopyRefersToTheSameAttributeAndOutlivesTheOriginal) {
    // On the heap, so that the original handle can go while its two copies are still asked for the
    // attribute's name.
    auto* original = new MObject(host::attributeObject("fixtureNode", "input"));
    ASSERT_FALSE(original->isNull());
    MObject copy(*original);
    MObject assigned;
    EXPECT_TRUE(assigned.isNull());
    // A default-made object and kNullObj are equal, so either can stand for "no attribute".
    EXPECT_EQ(assigned, MObject::kNullObj);
    assigned = *original;
    EXPECT_EQ(copy, *original);
    EXPECT_EQ(assigned, *original);
    delete original;
    assigned = assigned;
    EXPECT_EQ(MFnAttribute(copy).name(), "input");
    EXPECT_EQ(MFnAttribute(assigned).name(), "input");
    // Letting one handle go to null must not disturb the other: `copy` still refers to the
    // attribute and so differs from it.
    assigned = MObject();
    EXPECT_TRUE(assigned.isNull());
    EXPECT_NE(assigned, copy);
}

// Which function set takes which attribute: the base set any, the others
// only their own kind; a set that refused holds nothing.
TEST_F(InterfaceTest, AFunctionSetTakesOnlyAnAttributeOfItsKind) {
    struct Case {
        const char* name;
        const char* attribute;  // of fixtureNode; null for the null object
        // Which of the four function sets accept the attribute. A child counts by its own kind, so
        // `second` is numeric like a top-level attribute would be.
        bool base, numeric, typed, compound;
    };
    constexpr Case kCases[] = {
        {"numeric", "input", true, true, false, false},
        {"string", "label", true, false, true, false},
        {"compound", "pair", true, false, false, true},
        {"child", "second", true, true, false, false},
        {"null", nullptr, false, false, false, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const MObject attribute = c.attribute ? host::attributeObject("fixtureNode", c.attribute) : MObject();
        // Guards the table: if a name were not found, the row would silently test the null object
        // instead of the attribute it names.
        ASSERT_EQ(attribute.isNull(), c.attribute == nullptr);
        const MString expectedName = c.attribute ? c.attribute : "";
        // Checks one set in three ways: the status its constructor gave, its name together with
        // the status of that query, and the object it holds. A set that refused must answer with
        // an empty name and a null object.
        auto check = [&](const MFnAttribute& set, MStatus status, bool takes, const char* kind) {
            SCOPED_TRACE(kind);
            EXPECT_EQ(status, takes ? MStatus::kSuccess : MStatus::kInvalidParameter);
            // kNotFound is neither of the expected outcomes, so a call that leaves the status
            // untouched can't pass. The resets between the constructors below serve the same end.
            MStatus named = MStatus::kNotFound;
            EXPECT_EQ(set.name(&named), takes ? expectedName : MString());
            EXPECT_EQ(static_cast<bool>(named), takes);
            EXPECT_EQ(set.object(), takes ? attribute : MObject());
        };
        MStatus status = MStatus::kNotFound;
        MFnAttribute base(attribute, &status);
        check(base, status, c.base, "MFnAttribute");
        status = MStatus::kNotFound;
        MFnNumericAttribute numeric(attribute, &status);
        check(numeric, status, c.numeric, "MFnNumericAttribute");
        status = MStatus::kNotFound;
        MFnTypedAttribute typed(attribute, &status);
        check(typed, status, c.typed, "MFnTypedAttribute");
        status = MStatus::kNotFound;
        MFnCompoundAttribute compound(attribute, &status);
        check(compound, status, c.compound, "MFnCompoundAttribute");
    }
}
#endif

#ifdef PIXELTAP_TESTS_CALL_LAYER
// Limits and defaults as a numeric set reads them back; a limit that was
// never set is a failure and leaves the caller's value alone.
TEST_F(InterfaceTest, ANumericSetReportsOnlyTheLimitsThatWereSet) {
    struct Case {
        const char* name;
        bool setMin, setMax;
    };
    constexpr Case kCases[] = {
        {"both", true, true},
        {"minOnly", true, false},
        {"maxOnly", false, true},
        {"neither", false, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        MFnNumericAttribute numeric;
        MStatus status;
        // The attribute is made on its own and not added to any node type, so each row starts with
        // no limits and nothing from the fixture plays a part.
        const MObject made = numeric.create(c.name, c.name, MFnNumericData::kDouble, 0.5, &status);
        ASSERT_TRUE(status);
        if (c.setMin) {
            ASSERT_TRUE(numeric.setMin(-2));
        }
        if (c.setMax) {
            ASSERT_TRUE(numeric.setMax(3));
        }
        // Reads through a second set built on the same object. The values must therefore be stored
        // with the attribute and not in the set that wrote them.
        const MFnNumericAttribute read(made);
        EXPECT_EQ(read.hasMin(), c.setMin);
        EXPECT_EQ(read.hasMax(), c.setMax);
        // 99 is none of the values set, so it shows whether a getter wrote. In the row minOnly,
        // getMin succeeds and gives -2, while getMax fails and must leave 99 in place.
        double value = 99;
        EXPECT_EQ(read.getMin(value), c.setMin ? MStatus::kSuccess : MStatus::kFailure);
        EXPECT_EQ(value, c.setMin ? -2.0 : 99.0);
        value = 99;
        EXPECT_EQ(read.getMax(value), c.setMax ? MStatus::kSuccess : MStatus::kFailure);
        EXPECT_EQ(value, c.setMax ? 3.0 : 99.0);
        EXPECT_TRUE(read.getDefault(value));
        EXPECT_EQ(value, 0.5);
        EXPECT_EQ(read.unitType(), MFnNumericData::kDouble);
    }
}

// Each flag set through the base set reads back alone, both ways.
TEST_F(InterfaceTest, EachFlagReadsBackAsItWasSet) {
    struct Flag {
        const char* name;
        // Pointers to the setter and getter of one flag, so that the loops can treat the flags
        // alike and compare any one with the others.
        MStatus (MFnAttribute::*set)(bool);
        bool (MFnAttribute::*is)(MStatus*) const;
    };
    const Flag kFlags[] = {
        {"keyable", &MFnAttribute::setKeyable, &MFnAttribute::isKeyable},
        {"writable", &MFnAttribute::setWritable, &MFnAttribute::isWritable},
        {"readable", &MFnAttribute::setReadable, &MFnAttribute::isReadable},
        {"storable", &MFnAttribute::setStorable, &MFnAttribute::isStorable},
        {"usedAsColor", &MFnAttribute::setUsedAsColor, &MFnAttribute::isUsedAsColor},
    };
    for (const Flag& f : kFlags) {
        SCOPED_TRACE(f.name);
        // Both states are needed: with only one, a flag whose default already has that value would
        // pass even if its setter did nothing.
        for (bool state : {false, true}) {
            // A fresh attribute for each round, so no flag value carries over from the round
            // before.
            MFnNumericAttribute numeric;
            const MObject made = numeric.create("flagged", "fg", MFnNumericData::kDouble, 0);
            ASSERT_FALSE(made.isNull());
            // Every other flag the opposite way, to see that only this one moved.
            for (const Flag& g : kFlags) ASSERT_TRUE((numeric.*g.set)(!state));
            ASSERT_TRUE((numeric.*f.set)(state));
            MFnAttribute read(made);
            for (const Flag& g : kFlags) {
                MStatus status = MStatus::kNotFound;
                // Both loops take references into the same table, so equal addresses mean the same
                // flag. With `keyable` set to true, it alone must read true and the other four
                // false.
                EXPECT_EQ((read.*g.is)(&status), &g == &f ? state : !state) << g.name;
                EXPECT_TRUE(status) << g.name;
            }
        }
    }
}

// An empty set, or one given an attribute of another kind by setObject,
// answers every query with a failure and a neutral value.
TEST_F(InterfaceTest, ASetWithoutAnAttributeOfItsKindAnswersNeutrally) {
    // These three stay empty for the whole query loop. The lambdas refer to them and don't copy
    // them, so no attribute may be given to them before that loop is done.
    MFnNumericAttribute numeric;
    MFnTypedAttribute typed;
    MFnCompoundAttribute compound;
    struct Query {
        const char* name;
        std::function<bool(MStatus*)> ask;  // true when the answer is the neutral one
    };
    const Query kQueries[] = {
        {"name", [&](MStatus* s) { return numeric.name(s) == ""; }},
        {"shortName", [&](MStatus* s) { return numeric.shortName(s) == ""; }},
        {"parent", [&](MStatus* s) { return numeric.parent(s).isNull(); }},
        {"isKeyable", [&](MStatus* s) { return !numeric.isKeyable(s); }},
        {"isWritable", [&](MStatus* s) { return !numeric.isWritable(s); }},
        {"isReadable", [&](MStatus* s) { return !numeric.isReadable(s); }},
        {"isStorable", [&](MStatus* s) { return !numeric.isStorable(s); }},
        {"isUsedAsColor", [&](MStatus* s) { return !numeric.isUsedAsColor(s); }},
        {"hasMin", [&](MStatus* s) { return !numeric.hasMin(s); }},
        {"hasMax", [&](MStatus* s) { return !numeric.hasMax(s); }},
        {"unitType", [&](MStatus* s) { return numeric.unitType(s) == MFnNumericData::kInvalid; }},
        {"attrType", [&](MStatus* s) { return typed.attrType(s) == MFnData::kInvalid; }},
        {"numChildren", [&](MStatus* s) { return compound.numChildren(s) == 0; }},
        {"child", [&](MStatus* s) { return compound.child(0, s).isNull(); }},
    };
    for (const Query& q : kQueries) {
        SCOPED_TRACE(q.name);
        // Starts as success, so that the query itself has to write the failure.
        MStatus status = MStatus::kSuccess;
        EXPECT_TRUE(q.ask(&status));
        EXPECT_EQ(status, MStatus::kInvalidParameter);
        // The status argument is optional, and the neutral answer must be the same without it.
        EXPECT_TRUE(q.ask(nullptr)) << "without a status";
    }
    double value = 99;
    // With no attribute the limit getters answer kFailure, the same code as for a limit that was
    // not set, while getDefault answers kInvalidParameter. Callers can't tell the two reasons
    // apart from getMin or getMax.
    EXPECT_EQ(numeric.getMin(value), MStatus::kFailure);
    EXPECT_EQ(numeric.getMax(value), MStatus::kFailure);
    EXPECT_EQ(numeric.getDefault(value), MStatus::kInvalidParameter);
    EXPECT_EQ(value, 99.0);
    EXPECT_FALSE(numeric.setMin(1));
    EXPECT_FALSE(numeric.setKeyable(true));

    // setObject hands a set any attribute; the kind-bound queries still tell.
    const MObject label = host::attributeObject("fixtureNode", "label");
    const MObject input = host::attributeObject("fixtureNode", "input");
    // Unlike the constructor, which refuses an attribute of another kind, setObject accepts it and
    // the set then really holds it. Only the queries that need a numeric attribute go on failing.
    EXPECT_TRUE(numeric.setObject(label));
    EXPECT_EQ(numeric.object(), label);
    EXPECT_EQ(numeric.unitType(), MFnNumericData::kInvalid);
    EXPECT_EQ(numeric.getDefault(value), MStatus::kInvalidParameter);
    EXPECT_EQ(numeric.getMin(value), MStatus::kFailure);
    EXPECT_EQ(value, 99.0);
    EXPECT_TRUE(typed.setObject(input));
    EXPECT_EQ(typed.attrType(), MFnData::kInvalid);
    // The same set works as soon as it is given an attribute of its kind; the earlier mismatch
    // leaves no trace.
    EXPECT_TRUE(typed.setObject(label));
    EXPECT_EQ(typed.attrType(), MFnData::kString);
    EXPECT_EQ(typed.name(), "label");
    EXPECT_EQ(typed.shortName(), "lb");
}

TEST_F(InterfaceTest, ACompoundSetNamesItsChildrenByIndex) {
    MFnCompoundAttribute compound(host::attributeObject("fixtureNode", "pair"));
    MStatus status = MStatus::kNotFound;
    EXPECT_EQ(compound.numChildren(&status), 2u);
    EXPECT_TRUE(status);
    const char* const kChildren[] = {"first", "second"};
    for (unsigned i = 0; i < 2; ++i) {
        status = MStatus::kNotFound;
        const MObject child = compound.child(i, &status);
        EXPECT_TRUE(status);
        EXPECT_EQ(MFnAttribute(child).name(), kChildren[i]);
        MStatus parentStatus = MStatus::kNotFound;
        // The parent is compared as an object, not by name, so it must be the very attribute the
        // compound set holds.
        EXPECT_EQ(MFnAttribute(child).parent(&parentStatus), compound.object());
        EXPECT_TRUE(parentStatus);
    }
    status = MStatus::kSuccess;
    // Two children have the indices 0 and 1, so 2 is the first one out of range.
    EXPECT_TRUE(compound.child(2, &status).isNull());
    EXPECT_EQ(status, MStatus::kInvalidParameter);
    status = MStatus::kNotFound;
    // Having no parent is a valid answer: the object is null but the status is success. A null
    // parent from an empty set comes with kInvalidParameter instead, so the status is what tells
    // them apart.
    EXPECT_TRUE(MFnAttribute(compound.object()).parent(&status).isNull()) << "a top-level attribute has no parent";
    EXPECT_TRUE(status);
}

// Creating reports through the status and leaves the set on what it made.
TEST_F(InterfaceTest, CreateReportsItsOutcomeThroughTheStatus) {
    MFnTypedAttribute typed;
    MStatus status = MStatus::kNotFound;
    const MObject text = typed.create("words", "w", MFnData::kString, MObject::kNullObj, &status);
    EXPECT_TRUE(status);
    EXPECT_EQ(typed.object(), text);
    EXPECT_EQ(typed.attrType(), MFnData::kString);
    status = MStatus::kSuccess;
    // Any non-null object as default data is refused; `text` serves only because it is at hand.
    EXPECT_TRUE(typed.create("data", "d", MFnData::kString, text, &status).isNull())
        << "no default data can be given in this host";
    EXPECT_EQ(status, MStatus::kNotImplemented);
    // The failed create also drops the attribute the set held before. The attribute itself lives
    // on through `text`, which is added to the compound further down.
    EXPECT_TRUE(typed.object().isNull());

    MFnCompoundAttribute compound;
    status = MStatus::kNotFound;
    const MObject group = compound.create("group", "g", &status);
    EXPECT_TRUE(status);
    EXPECT_EQ(compound.object(), group);
    EXPECT_TRUE(compound.addChild(text));
    EXPECT_EQ(compound.numChildren(), 1u);
    status = MStatus::kSuccess;
    // An empty long name is refused, even though the short name is usable.
    EXPECT_TRUE(compound.create("", "g", &status).isNull());
    EXPECT_EQ(status, MStatus::kInvalidParameter);

    MFnNumericAttribute numeric;
    status = MStatus::kNotFound;
    // The returned object is dropped on purpose: the set keeps what it made, and the queries below
    // go through the set.
    numeric.create("flag", "f", MFnNumericData::kBoolean, 1, &status);
    EXPECT_TRUE(status);
    EXPECT_EQ(numeric.unitType(), MFnNumericData::kBoolean);
    MStatus fromObject = MStatus::kNotFound;
    EXPECT_FALSE(numeric.object(&fromObject).isNull());
    EXPECT_TRUE(fromObject);
}
#endif

// The data block and its handles through a module (fixtures/HandlesNode.cpp):
// what each read gives, what each write stores, the ways of cleaning.
class HandlesTest : public ::testing::Test {
protected:
    // The sink is in place before the module is loaded, and the node is created right after. Tests
    // below rely on that order: message 0 comes from loading and message 1 from creating the node
    // `h`.
    void SetUp() override {
        host::testing::journalOff();
        host::testing::journalClear();
        session.setMessageSink(&sink);
        host::Result loaded = session.loadPlugin(FIXTURE_HANDLES);
        ASSERT_TRUE(loaded) << loaded.message;
        host::Result made = session.createNode("handleNode", "h");
        ASSERT_TRUE(made) << made.message;
    }
    // The journal belongs to the process and not to the session, so a test that ends early with it
    // on would otherwise pass its entries to the next test.
    void TearDown() override {
        host::testing::journalOff();
        host::testing::journalClear();
    }

    // A failed read is reported but does not stop the test; the caller then gets whatever the
    // value holds, so one fault can show as two failures.
    host::Value get(const std::string& plug) {
        host::Value v;
        host::Result r = session.getAttr(plug, &v);
        EXPECT_TRUE(r) << plug << ": " << r.message;
        return v;
    }
    // Changing the source also makes the outputs computed from it dirty, which many tests here
    // depend on. The ASSERT leaves only this helper, not the test that called it.
    void setSource(double value) {
        host::Result r = session.setAttr("h.source", host::Value::real(value));
        ASSERT_TRUE(r) << r.message;
    }

    // Declared before the session, so it is destroyed after it. Members go in reverse order, and
    // the session holds a pointer to this sink.
    host::CapturingSink sink;
    host::Session session;
};

TEST_F(HandlesTest, IntegerReadsTruncateTowardZeroAndClampToTheirRange) {
    struct Case {
        const char* name;
        double source;
        // Kept as doubles because the value read from the session is compared through its
        // `number`, which is a double.
        double asInt, asShort;
        bool asBool;
    };
    // Truncation and clamping are separate: 2.7 gives 2 and -2.7 gives -2, while 40000 fits an int
    // but stops at 32767 as a short. As a bool anything other than zero is true, so 0.25 is true
    // although its integer reads are 0, and not-a-number is true while its integers are 0.
    constexpr Case kCases[] = {
        {"zero", 0, 0, 0, false},
        {"fraction", 2.7, 2, 2, true},
        {"negativeFraction", -2.7, -2, -2, true},
        {"belowOne", 0.25, 0, 0, true},
        {"beyondShort", 40000, 40000, 32767, true},
        {"belowShort", -40000, -40000, -32768, true},
        {"beyondInt", 1e10, 2147483647, 32767, true},
        {"belowInt", -1e10, -2147483648.0, -32768, true},
        {"infinite", std::numeric_limits<double>::infinity(), 2147483647, 32767, true},
        {"notANumber", std::numeric_limits<double>::quiet_NaN(), 0, 0, true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        setSource(c.source);
        EXPECT_EQ(get("h.intRead").number, c.asInt);
        EXPECT_EQ(get("h.shortRead").number, c.asShort);
        EXPECT_EQ(get("h.boolRead").number, c.asBool ? 1.0 : 0.0);
        // The expected value makes the same trip through float, so the rounding of a number such
        // as 2.7 is allowed for and the comparison can be exact.
        const double asFloat = static_cast<double>(static_cast<float>(c.source));
        // Only not-a-number differs from itself. That row can't be compared by equality, so the
        // other branch checks for exactly this property.
        if (c.source == c.source) {
            EXPECT_EQ(get("h.floatRead").number, asFloat);
        } else {
            EXPECT_NE(get("h.floatRead").number, get("h.floatRead").number) << "stays not a number";
        }
    }
}

TEST_F(HandlesTest, EachKindOfSetStoresItsValue) {
    struct Case {
        const char* name;
        double source;
        const char* text;
    };
    constexpr Case kCases[] = {
        {"positive", 3.6, "some words"},
        {"negative", -7.25, "x"},
        {"zero", 0, ""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        setSource(c.source);
        ASSERT_TRUE(session.setAttr("h.text", host::Value::string(c.text)));
        EXPECT_EQ(get("h.boolOut").number, c.source != 0 ? 1.0 : 0.0);
        EXPECT_EQ(get("h.floatOut").number, static_cast<double>(static_cast<float>(c.source)));
        // The cast drops the fraction toward zero: 3.6 is stored as 3 and -7.25 as -7.
        EXPECT_EQ(get("h.intOut").number, static_cast<double>(static_cast<int>(c.source)));
        EXPECT_EQ(get("h.textOut").text, c.text);
        // This output is twice the source, so -7.25 gives -14.5. The doubling tells it from the
        // outputs that pass the source through.
        EXPECT_EQ(get("h.byPlug").number, 2 * c.source) << "written through the plug compute was given";
    }
}

TEST_F(HandlesTest, AnOutputReadThroughItsOwnPlugGivesItsLastValue) {
    for (int i = 1; i <= 3; ++i) {
        setSource(i);
        // Each compute adds one to the value the output had before, so the passes give 1, 2 and 3.
        // The repeated read doubles as a check for an extra compute, which would show as i + 1.
        EXPECT_EQ(get("h.counter").number, i);
        EXPECT_EQ(get("h.counter").number, i) << "clean: not computed again";
    }
}

// Cleaned through the block by attribute, or through the output's handle:
// either way the next read does not compute again.
TEST_F(HandlesTest, EachWayOfCleaningKeepsTheValueUntilTheSourceChanges) {
    for (const char* output : {"cleanedByObject", "cleanedByHandle", "byPlug"}) {
        SCOPED_TRACE(output);
        const std::string plug = std::string("h.") + output;
        setSource(4);
        // Turning the journal off keeps its entries, so those of the previous output have to be
        // cleared before this one is recorded.
        host::testing::journalClear();
        host::testing::journalOn();
        // The comparison is made with a std::string because two character pointers would be
        // compared by address. With the source at 4, byPlug gives 8 and the other two give 4.
        EXPECT_EQ(get(plug).number, output == std::string("byPlug") ? 8.0 : 4.0);
        get(plug);
        EXPECT_FALSE(session.isDirty(plug));
        host::testing::journalOff();
        // Two reads and a single compute entry: the second read used the stored value.
        EXPECT_EQ(host::testing::journal("compute"), std::vector<std::string>{std::string("compute ") + output});
        // The block's setClean and the handle's are recorded alike.
        EXPECT_EQ(host::testing::journal("setClean"), std::vector<std::string>{std::string("setClean ") + output});
        // Cleaning lasts only until the next change of the source; without this check an output
        // stuck on clean would pass as well.
        setSource(5);
        EXPECT_TRUE(session.isDirty(plug));
    }
}

// A handle of an attribute the node lacks is null: every read gives the
// neutral value (its text stays empty even after a caller wrote to it),
// and cleaning it is recorded but cleans nothing.
TEST_F(HandlesTest, ANullHandleReadsAsNothingAndCleansNothing) {
    setSource(6);
    ASSERT_TRUE(session.setAttr("h.text", host::Value::string("abc")));
    host::testing::journalOn();
    // The text begins with a space because the string read in front of it is empty. Then come five
    // zeros for the bool, double, float, int and short reads, and last the status of the handle
    // request.
    EXPECT_EQ(get("h.strayRead").text, " 0 0 0 0 0 kInvalidParameter");
    host::testing::journalOff();
    const std::vector<std::string> cleans = host::testing::journal("setClean");
    // Cleaning the null handle leaves an entry under the missing attribute's name, followed by the
    // regular one for the output that was being computed.
    EXPECT_EQ(cleans, (std::vector<std::string>{"setClean stranger", "setClean strayRead"}));
    // Picks out the reads made through the null handle. They are sorted because their order is not
    // part of the check, only which reads were made and how often; the string is read twice,
    // before and after the write.
    std::vector<std::string> reads;
    for (const std::string& line : host::testing::journal())
        if (line.rfind("as", 0) == 0 && line.find(" stranger") != std::string::npos) reads.push_back(line);
    std::sort(reads.begin(), reads.end());
    EXPECT_EQ(reads, (std::vector<std::string>{"asBool stranger", "asDouble stranger", "asFloat stranger",
                                               "asInt stranger", "asShort stranger", "asString stranger",
                                               "asString stranger"}));
    EXPECT_EQ(get("h.textOut").text, "abc");
    // The source changed to 6 and this output has not been read since, so it must still be dirty.
    // Had the null clean marked it as clean, it would give its old value here.
    EXPECT_EQ(get("h.intRead").number, 6.0) << "cleaning the null handle cleaned the output in the node's first slot";
}

TEST_F(HandlesTest, ANodeAndItsPlugsKnowTheirNames) {
    EXPECT_EQ(get("h.names").text, "h h.names h.nms kSuccess");
    // A second node of the same type must answer with its own name, so the names can't be stored
    // with the type.
    ASSERT_TRUE(session.createNode("handleNode", "second"));
    EXPECT_EQ(get("second.names").text, "second second.names second.nms kSuccess");
}

// Arrays of plugs grow past any first size, copy and assign whole, survive
// assignment to themselves, and start over when cleared.
TEST_F(HandlesTest, APlugArrayHoldsWhatWasAppendedInOrder) {
    // Twenty marks with a p at each third index, from 0 to 18, so a lost, doubled or moved element
    // shifts the pattern. The full text repeats this run four times and ends with a single p.
    const std::string twenty = "p--p--p--p--p--p--p-";
    EXPECT_EQ(get("h.plugList").text, twenty + " " + twenty + " " + twenty + " " + twenty + " p");
}

// The base class's answers for the operations the host never calls, on a
// node that overrides only the two the slot module leaves to the base.
TEST_F(HandlesTest, TheBaseClassAnswersTheOperationsTheHostNeverCalls) {
    // Message 0 comes from loading the module and message 1 from the creation of the node in
    // SetUp, so both must have arrived.
    ASSERT_GE(sink.messages.size(), 2u);
    const std::string prefix = "handleNode 0x";
    const std::string& created = sink.messages[1].text;
    ASSERT_EQ(created.rfind(prefix, 0), 0u) << created;
    // The node reports its own address in hexadecimal when it is created. The probe needs that
    // address to call the node's virtual functions directly, since the session offers no way to
    // reach them.
    void* object = reinterpret_cast<void*>(std::strtoul(created.c_str() + prefix.size(), nullptr, 16));
#ifdef _WIN32
    // Looked up by name in a library that is already loaded, as GetModuleHandleW finds a module
    // but does not load it.
    auto probe = reinterpret_cast<void (*)(void*, char*, unsigned)>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"OpenMaya.dll"), "pixeltap_probe_node_slots")));
#else
    // Searches the symbols visible to the whole process, so the test program need not name the
    // library that holds the probe.
    auto probe = reinterpret_cast<void (*)(void*, char*, unsigned)>(dlsym(RTLD_DEFAULT, "pixeltap_probe_node_slots"));
#endif
    ASSERT_NE(probe, nullptr);
    char answers[512] = {};
    probe(object, answers, sizeof answers);
    // One line for each operation, in the order the probe calls them; the comparison covers the
    // text as a whole.
    EXPECT_EQ(std::string(answers),
              "getInternalValueInContext 1\n"  // the node's
              "setInternalValueInContext 0\n"
              "getInternalValue 0\n"
              "setInternalValue 0\n"
              "copyInternalData -\n"
              "legalDisconnection 5\n"  // kUnknownParameter
              "setDependentsDirty 0\n"
              "shouldSave 0\n"
              "type 0\n"  // kDependNode
              "isAbstractClass 1\n");  // the node's
}

// The module's handles are recorded as they are built when it is opened and
// destroyed when it is closed, a copy among them, none with a number.
TEST(HandlesLifetimeTest, EachModuleWideHandleIsBuiltAtOpenAndDestroyedAtClose) {
    host::CapturingSink sink;
    host::Session session;
    session.setMessageSink(&sink);
    host::testing::journalClear();
    // This test does not use the fixture class, because the module has to be opened and closed
    // within the recorded stretch and the fixture would have loaded it beforehand.
    host::testing::journalOn();
    ASSERT_TRUE(session.loadPlugin(FIXTURE_HANDLES));
    ASSERT_TRUE(session.unloadPlugin("fixtureHandles"));
    host::testing::journalOff();
    std::vector<std::string> built = host::testing::journal("MObject"), destroyed = host::testing::journal("~MObject");
    host::testing::journalClear();
    // The number follows from the handles the module declares, so a handle added to it changes
    // both counts. The ASSERTs also make it valid to use one index for both lists below.
    ASSERT_EQ(built.size(), 21u) << ::testing::PrintToString(built);
    ASSERT_EQ(destroyed.size(), 21u) << ::testing::PrintToString(destroyed);
    for (std::size_t i = 0; i < built.size(); ++i) {
        EXPECT_EQ(built[i].rfind("MObject @0x", 0), 0u) << built[i];
        EXPECT_EQ(destroyed[i].rfind("~MObject @0x", 0), 0u) << destroyed[i];
        // Matches by address: for a handle recorded as built at some address there must be an
        // entry for its destruction at the same one. The order of destruction is left open.
        EXPECT_NE(std::find(destroyed.begin(), destroyed.end(), "~" + built[i]), destroyed.end()) << built[i];
    }
}

TEST_F(HandlesTest, TheModuleReadsBackWhatItsPluginSetRecorded) {
    ASSERT_FALSE(sink.messages.empty());
    // The module sends this line while it is being loaded, so it is the first message the sink
    // received.
    EXPECT_EQ(sink.messages[0].text, "plugin kSuccess handles vendor 3.1 Any fixtureHandles");
}

// A module that answers kSuccess without changing the proposed answer
// leaves the host's: legal, unless the module refuses.
TEST_F(HandlesTest, AConnectionStandsOnTheHostsAnswerUnlessTheModuleChangesIt) {
    ASSERT_TRUE(session.createNode("handleNode", "other"));
    host::Result open = session.connectAttr("h.byPlug", "other.open");
    EXPECT_TRUE(open) << open.message;
    // The same source plug with another destination, so the refusal comes from what the module
    // says about `closed`.
    EXPECT_FALSE(session.connectAttr("h.byPlug", "other.closed"));
    setSource(1.5);
    // An accepted connection must also carry values: the source 1.5 is doubled by byPlug and
    // arrives as 3.
    EXPECT_EQ(get("other.open").number, 3.0);
}

#ifdef PIXELTAP_TESTS_CALL_LAYER
TEST(MStringTest, ComparedWithNoTextItIsEqualOnlyWhenEmpty) {
    // A typed variable makes the call pick the comparison with plain text.
    const char* const nothing = nullptr;
    EXPECT_TRUE(MString() == nothing);
    EXPECT_TRUE(MString("") == nothing);
    EXPECT_FALSE(MString("a") == nothing);
    EXPECT_TRUE(MString("a") != nothing);
}

TEST(ValueClassesTest, AnAssignedTypeIdTakesTheOthersNumber) {
    MTypeId a(1), b(0x7f0ff);
    a = b;
    EXPECT_EQ(a.id(), 0x7f0ffu);
    EXPECT_TRUE(a == b);
    // Copying is checked after the assignment, so the copy has to take the new number and not the
    // 1 that `a` was made with.
    const MTypeId copy(a);
    EXPECT_EQ(copy.id(), 0x7f0ffu);
}

// A plug of nothing: no attribute, no name, equal to no attribute object.
TEST_F(InterfaceTest, ANullPlugNamesNothingAndSaysSo) {
    const MPlug plug;
    EXPECT_TRUE(plug.isNull());
    MStatus status = MStatus::kSuccess;
    EXPECT_TRUE(plug.attribute(&status).isNull());
    EXPECT_EQ(status, MStatus::kInvalidParameter);
    EXPECT_TRUE(plug.attribute().isNull());
    status = MStatus::kSuccess;
    EXPECT_EQ(plug.name(&status), "");
    EXPECT_EQ(status, MStatus::kInvalidParameter);
    EXPECT_EQ(plug.name(), "");
    EXPECT_EQ(plug.partialName(), "");
    // Even the null object is not equal to a null plug, so this comparison can't serve as a test
    // for a plug without an attribute; isNull is the test for that.
    EXPECT_FALSE(plug == MObject());
    EXPECT_FALSE(plug == host::attributeObject("fixtureNode", "input"));
    EXPECT_TRUE(plug != MObject());
}

// A plug-in set on something that is no module's record.
TEST_F(InterfaceTest, APluginSetOnNoModuleRecordFailsAndReadsNothing) {
    MObject nothing;
    MStatus status = MStatus::kSuccess;
    // Vendor, version and API version are given here, yet the reads below must come back empty:
    // what is passed to a set without a module record is not kept for reading.
    MFnPlugin plugin(nothing, "vendor", "1.0", "Any", &status);
    EXPECT_EQ(status, MStatus::kInvalidParameter);
    // The four text queries share one signature, so one loop covers them, each with a status and
    // without one.
    for (MString (MFnPlugin::*read)(MStatus*) const :
         {&MFnPlugin::vendor, &MFnPlugin::version, &MFnPlugin::apiVersion, &MFnPlugin::name}) {
        status = MStatus::kSuccess;
        EXPECT_EQ((plugin.*read)(&status), "");
        EXPECT_EQ(status, MStatus::kInvalidParameter);
        EXPECT_EQ((plugin.*read)(nullptr), "");
    }
}

// A 1 x 1 24-bit BMP in the temporary folder; its path.
std::string writeOnePixelBmp(const std::string& name) {
    // The file size is 54 bytes of headers plus one row of 4: three bytes of colour and one of
    // padding. The colour is stored blue first, so 10, 20, 30 means red 30, and that is the first
    // byte of the decoded picture.
    const unsigned char bmp[] = {
        'B', 'M', 58, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,
        40, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0, 4, 0, 0, 0,
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        10, 20, 30, 0,
    };
    const std::string path = scratchPath(name);
    // The stream is closed when the function returns, so a caller can read the file at once.
    // Removing it is left to the caller.
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bmp), sizeof bmp);
    return path;
}

// An image holds no size until a read succeeds; getSize is journaled and
// takes injected faults like the host's other operations.
TEST_F(InterfaceTest, AnImageWithoutAPictureHasNoSizeAndGetSizeTakesFaults) {
    MImage image;
    // Values no read here produces, to show that a failed getSize does not write to them.
    unsigned w = 7, h = 9;
    EXPECT_EQ(image.getSize(w, h), MStatus::kFailure);
    EXPECT_EQ(w, 7u);
    EXPECT_EQ(h, 9u);
    EXPECT_EQ(image.pixels(), nullptr);

    const std::string path = writeOnePixelBmp("host_interface_size.bmp");
    ASSERT_TRUE(image.readFromFile(path.c_str()));
    std::remove(path.c_str());
    host::testing::journalOn();
    // The call made above on the empty image does not count toward the two. The next call
    // succeeds, the one after it fails, and the third succeeds again because the fault is for one
    // call only.
    host::testing::failNth("getSize", 2, MStatus::kEndOfFile);
    EXPECT_TRUE(image.getSize(w, h));
    EXPECT_EQ(w, 1u);
    EXPECT_EQ(h, 1u);
    w = h = 0;
    EXPECT_EQ(image.getSize(w, h), MStatus::kEndOfFile);
    EXPECT_EQ(w, 0u) << "a failed getSize leaves the size alone";
    EXPECT_TRUE(image.getSize(w, h));
    ASSERT_NE(image.pixels(), nullptr);
    EXPECT_EQ(image.pixels()[0], 30);
    // The failed getSize is recorded like the others. The two pixels entries come from the two
    // checks just above, so another call to pixels() there would change this list.
    EXPECT_EQ(host::testing::journal(), (std::vector<std::string>{"getSize", "getSize", "getSize", "pixels", "pixels"}));
    host::testing::journalOff();
    // Releasing takes the image back to the state it started in, with neither size nor pixels.
    image.release();
    EXPECT_EQ(image.getSize(w, h), MStatus::kFailure);
    EXPECT_EQ(image.pixels(), nullptr);
}
#endif

#if defined(PIXELTAP_TESTS_CALL_LAYER) && defined(__GLIBC__)
// What the interface's values hold they give back: the heap in use is the
// same after a round of making, sharing, replacing and dropping them as
// before it (a first round warms up whatever the session keeps).
class GivesBackTest : public InterfaceTest {
protected:
    // The bytes glibc counts as handed out and not yet freed. The figure is not limited to the
    // objects under test, so whatever else allocates between two readings shows up in it.
    static std::size_t heapInUse() { return mallinfo2().uordblks; }

    template <typename Round>
    void expectNothingKept(Round round) {
        round();
        // Measured after one full round, so memory that is allocated once and kept is already
        // included. The second round must then end on exactly the same figure; a single block kept
        // or one freed too many fails the test.
        const std::size_t before = heapInUse();
        round();
        EXPECT_EQ(heapInUse(), before);
    }
};

TEST_F(GivesBackTest, StringsFreeTheirCharactersWithTheirLastSharer) {
    expectNothingKept([] {
        // Each pass takes the strings through sharing, replacing and sharing again. `c` leaves the
        // characters of `a`, takes its own, then drops those for the ones `b` still shares, and at
        // the end `b` moves to a third text. Each text must be freed once its last holder is gone.
        for (int i = 0; i < 100; ++i) {
            MString a("some characters of a string");
            MString b(a);
            MString c;
            c = a;
            c = "replaced by other characters";
            c = b;
            b = MString("yet another string's characters");
        }
    });
}

TEST_F(GivesBackTest, HandlesReleaseWhatTheyReferTo) {
    expectNothingKept([] {
        // The set holds on to the attribute it made last, so `other` has one more holder than the
        // two handles until the set goes at the end of the round.
        MFnNumericAttribute numeric;
        MObject kept = numeric.create("made", "m", MFnNumericData::kDouble, 0);
        MObject other = numeric.create("other", "o", MFnNumericData::kDouble, 0);
        kept = other;  // the first attribute's last handle goes
        other = kept;
    });
}

TEST_F(GivesBackTest, AnImageFreesItsPictureWhenItReadsAnotherAndWhenItGoes) {
    // Written before the measured rounds, so that only the work of the image falls between the two
    // readings.
    const std::string path = writeOnePixelBmp("host_interface_gives_back.bmp");
    expectNothingKept([&] {
        MImage image;
        // Nine of the ten reads replace an earlier picture, and the last picture is freed with the
        // image. A failing ASSERT leaves only the lambda, so the comparison after it still runs.
        for (int i = 0; i < 10; ++i) ASSERT_TRUE(image.readFromFile(path.c_str()));
    });
    // Both rounds read the file, so it can be removed only after the helper has returned.
    std::remove(path.c_str());
}
#endif
