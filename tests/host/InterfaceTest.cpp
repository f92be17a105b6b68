// Interface classes, messages, the journal and fault injection.
#include "HostTestSupport.h"

#include <testing/EngineImage.h>
#ifdef PIXELTAP_TESTS_CALL_LAYER
#include <host/AttributeObject.h>
#include <maya/MFnCompoundAttribute.h>
#include <maya/MFnNumericAttribute.h>
#include <maya/MImage.h>
#include <maya/MString.h>
#endif

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>

using host::Value;

// Tests that call the interface classes in this process run natively only:
// on Windows the classes are built in the application's C++ ABI, the tests
// in mingw-w64's, and what they cover is reached there through modules.
#ifdef PIXELTAP_TESTS_CALL_LAYER
TEST(MStringTest, ComparesByContent) {
    struct Case {
        const char* name;
        MString a;
        const char* b;
        bool equal;
    };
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
        EXPECT_EQ(c.a == MString(c.b), c.equal);
    }
    MString s("first");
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
    EXPECT_EQ(host::Session::defaultPixelLimit(), sizeof(void*) == 8 ? (1ull << 28) : (1ull << 26));
    host::Session session;
    EXPECT_EQ(session.pixelLimit(), host::Session::defaultPixelLimit());
    EXPECT_EQ(host::Session::current(), &session);
}

TEST(MessageTest, StderrSinkPrefixesErrorsAndWarnings) {
    host::StderrSink sink;
    ::testing::internal::CaptureStderr();
    sink.message({host::MessageKind::error, "e1"});
    sink.message({host::MessageKind::warning, "w1"});
    sink.message({host::MessageKind::info, "i1"});
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "error: e1\nwarning: w1\ni1\n");
}

class InterfaceTest : public FixtureSession {};

#ifdef PIXELTAP_TESTS_CALL_LAYER
TEST_F(InterfaceTest, PerrorSendsTheTextVerbatimWithItsStatus) {
    host::testing::journalOn();
    MStatus(MStatus::kNotFound).perror(" leading space kept");
    ASSERT_EQ(sink.messages.size(), 1u);
    EXPECT_EQ(sink.messages[0].kind, host::MessageKind::error);
    EXPECT_EQ(sink.messages[0].text, " leading space kept");
    EXPECT_EQ(sink.messages[0].code, MStatus::kNotFound);
    EXPECT_EQ(host::testing::journal("perror"), std::vector<std::string>{"perror kNotFound: leading space kept"});
}
#endif

// The same through a module: its perror in initializePlugin.
TEST_F(InterfaceTest, AModulesPerrorReachesTheSinkWithItsStatus) {
    host::testing::journalOn();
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
    ASSERT_TRUE(set("n.input", 0.5));
    host::testing::journalOn();
    EXPECT_EQ(number("n.out"), 1.0);
    const std::vector<std::string> expected = {
        "compute out",     "inputValue input", "asDouble input", "inputValue fail", "asBool fail",
        "inputValue first", "asDouble first",  "inputValue second", "asDouble second", "outputValue out",
        "set out 1",       "setClean out",
    };
    EXPECT_EQ(host::testing::journal(), expected);
    host::testing::journalOff();
    host::testing::journalClear();
    EXPECT_EQ(number("n.sum.sumB"), 2.0);
    EXPECT_TRUE(host::testing::journal().empty()) << "nothing is recorded while the journal is off";
}

TEST_F(InterfaceTest, TheInitializerCallsAreJournaledInOrder) {
    ASSERT_TRUE(session.unloadPlugin("fixtureNode"));
    host::testing::journalOn();
    ASSERT_TRUE(session.loadPlugin(FIXTURE_NODE));
    std::vector<std::string> j = host::testing::journal();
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
    EXPECT_EQ(host::testing::journal("addAttribute").size(), 8u);
}

TEST_F(InterfaceTest, FaultsHitTheNthCallOrEveryCallFromIt) {
    make("n");
    struct Case {
        const char* name;
        bool onward;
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
        host::testing::clearFaults();
        if (c.onward)
            host::testing::failFrom("inputValue", c.n * 4 - 3, MStatus::kNotFound);
        else
            host::testing::failNth("inputValue", c.n * 4 - 3, MStatus::kNotFound);
        bool expected[] = {c.failsFirstRead, c.failsSecondRead, c.failsThirdRead};
        for (bool fails : expected) {
            ASSERT_TRUE(set("n.input", 1));
            host::Result r = session.getAttr("n.out", nullptr);
            EXPECT_EQ(r.status, fails ? MStatus::kNotFound : MStatus::kSuccess) << r.message;
        }
    }
}

TEST_F(InterfaceTest, AttributeDefinitionsReadBackThroughTheSession) {
    std::map<std::string, host::AttributeInfo> byName;
    for (const host::AttributeInfo& a : session.attributes("fixtureNode")) byName[a.longName] = a;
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
    MFnNumericAttribute numeric(host::attributeObject("fixtureNode", "in"));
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
    ASSERT_EQ(info.size(), 12u);
    EXPECT_EQ(info[2].longName, "pair");
    EXPECT_EQ(info[3].longName, "first");
    EXPECT_EQ(info[3].parent, "pair");
    EXPECT_EQ(info[10].type, "double");
}

#endif

// What the image class reads through: the engine's reader, its message and journal line.
TEST_F(InterfaceTest, AFailedReadReportsTheReasonAndHoldsNoPicture) {
    host::testing::EngineImage image;
    host::testing::journalOn();
    EXPECT_EQ(image.read("/nonexistent/picture.png"), PT_FAILURE);
    EXPECT_EQ(image.pixels(), nullptr);
    ASSERT_EQ(sink.messages.size(), 1u);
    EXPECT_EQ(sink.messages[0].kind, host::MessageKind::error);
    EXPECT_NE(sink.messages[0].text.find("/nonexistent/picture.png"), std::string::npos) << sink.messages[0].text;
    EXPECT_EQ(host::testing::journal("readFromFile"),
              std::vector<std::string>{"readFromFile /nonexistent/picture.png -> kFailure"});
}

#ifdef PIXELTAP_TESTS_CALL_LAYER
TEST_F(InterfaceTest, AReadReplacesThePictureAndAFailedOneDropsIt) {
    // A 2 x 1 24-bit BMP: blue pixel, then red (stored BGR, rows bottom-up).
    const unsigned char bmp[] = {
        'B', 'M', 62, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,                        // file header
        40, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0, 8, 0, 0, 0,  // info header
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        255, 0, 0, 0, 0, 255, 0, 0,  // pixels + row padding
    };
    std::string path = ::testing::TempDir() + "host_interface_test.bmp";
    {
        std::ofstream file(path, std::ios::binary);
        file.write(reinterpret_cast<const char*>(bmp), sizeof bmp);
    }
    MImage image;
    MStatus status = image.readFromFile(path.c_str());
    std::remove(path.c_str());
    ASSERT_TRUE(status) << (sink.texts().empty() ? "" : sink.texts()[0]);
    unsigned w = 0, h = 0;
    ASSERT_TRUE(image.getSize(w, h));
    EXPECT_EQ(w, 2u);
    EXPECT_EQ(h, 1u);
    const unsigned char* p = image.pixels();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ((std::vector<int>{p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]}),
              (std::vector<int>{0, 0, 255, 255, 255, 0, 0, 255}));
    EXPECT_FALSE(image.readFromFile("/nonexistent/picture.png"));
    EXPECT_EQ(image.pixels(), nullptr);
}

TEST_F(InterfaceTest, AStubReportsItselfOnceAndFails) {
    MFnNumericAttribute numeric;
    for (int i = 0; i < 2; ++i) {
        MStatus status;
        MObject made = numeric.create("vector", "v", MFnNumericData::k3Float, 0.0, &status);
        EXPECT_EQ(status, MStatus::kNotImplemented);
        EXPECT_TRUE(made.isNull());
        EXPECT_FALSE(numeric.setKeyable(true)) << "the set holds no attribute after a failed create";
    }
    ASSERT_EQ(sink.messages.size(), 1u);
    EXPECT_EQ(sink.messages[0].text.rfind("unimplemented: ", 0), 0u) << sink.messages[0].text;
}
#endif
