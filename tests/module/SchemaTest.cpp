// The node type's attributes as the host holds them after initialize, read
// back through the session and the attribute function sets.
#include "ModuleFixture.h"

#ifdef PIXELTAP_TESTS_CALL_LAYER
#include <host/AttributeObject.h>
#include <maya/MFnAttribute.h>
#include <maya/MFnNumericAttribute.h>
#include <maya/MFnNumericData.h>
#include <maya/MFnTypedAttribute.h>
#endif

#include <string>
#include <vector>

namespace moduletest {
namespace {

using host::testing::journal;

// Checks a node type's schema against hand-written tables: the attributes' flags and defaults,
// which inputs make which outputs stale, and the order of the calls that define them. The
// attribute table drives both read-back tests and also supplies the addAttribute part of the
// expected call journal, so a change to a row or its position reaches several tests. Each test
// loads the module itself before touching the node type. The last two tests inject a fault into
// one host call and check how far initialize gets and what status the load returns.
struct AttributeRow {
    const char* longName;
    const char* shortName;
    host::AttributeType type;
    // Long name of the enclosing compound, or "" for a top-level attribute; childrenOf matches on
    // it.
    const char* parent;
    bool keyable;
    bool writable;
    bool usedAsColor;
    // Says only whether a minimum exists. Where it does, the tests expect that minimum to be 0.
    bool hasMin;
    double defaultValue;  // numeric attributes only
};

using Type = host::AttributeType;

// In the order the type adds them.
constexpr AttributeRow kAttributes[] = {
    {"imageName", "img", Type::string, "", false, true, false, false, 0},
    {"coordinates", "coord", Type::compound, "", false, true, false, false, 0},
    {"xCoord", "x", Type::doubleFloat, "coordinates", true, true, false, true, 0},
    {"yCoord", "y", Type::doubleFloat, "coordinates", true, true, false, true, 0},
    {"fractionMode", "mode", Type::boolean, "", true, true, false, false, 1},
    {"flipHorizontal", "fh", Type::boolean, "", true, true, false, false, 0},
    {"flipVertical", "fv", Type::boolean, "", true, true, false, false, 0},
    {"dimensions", "dim", Type::compound, "", false, true, false, false, 0},
    {"width", "wdt", Type::longInt, "dimensions", false, false, false, false, 0},
    {"height", "hgt", Type::longInt, "dimensions", false, false, false, false, 0},
    {"outColor", "out", Type::compound, "", false, false, true, false, 0},
    {"outColorR", "r", Type::doubleFloat, "outColor", false, false, false, false, 0},
    {"outColorG", "g", Type::doubleFloat, "outColor", false, false, false, false, 0},
    {"outColorB", "b", Type::doubleFloat, "outColor", false, false, false, false, 0},
    {"outAlpha", "a", Type::doubleFloat, "", false, false, false, false, 0},
};

// Derives a compound's child list from the parent column, so the table states each relation once.
// Table order is kept: "coordinates" gives xCoord then yCoord, and an attribute without children,
// such as "outAlpha", gives an empty list.
std::vector<std::string> childrenOf(const std::string& parent) {
    std::vector<std::string> children;
    for (const AttributeRow& row : kAttributes) {
        if (parent == row.parent) {
            children.push_back(row.longName);
        }
    }
    return children;
}

class SchemaTest : public ModuleTest {};

TEST_F(SchemaTest, AttributesAsTheHostSeesThem) {
    ASSERT_TRUE(loadModule());
    const std::vector<host::AttributeInfo> infos = session_.attributes("pixelTap");
    // Has to stop the test on a mismatch, because the loop below uses one index for both
    // sequences. The rows are also matched by position, so a changed order fails even when the set
    // of attributes is the same.
    ASSERT_EQ(infos.size(), std::size(kAttributes));
    for (std::size_t i = 0; i < infos.size(); ++i) {
        const AttributeRow& row = kAttributes[i];
        const host::AttributeInfo& info = infos[i];
        SCOPED_TRACE(row.longName);
        EXPECT_EQ(info.longName, row.longName);
        EXPECT_EQ(info.shortName, row.shortName);
        EXPECT_EQ(info.type, row.type);
        EXPECT_EQ(info.parent, row.parent);
        // Checks the link from the other side: the parent names its children in table order, and
        // an attribute that is not a compound has none.
        EXPECT_EQ(info.children, childrenOf(row.longName));

        EXPECT_EQ(info.keyable, row.keyable);
        EXPECT_EQ(info.writable, row.writable);
        EXPECT_EQ(info.usedAsColor, row.usedAsColor);
        // Flags the module never sets keep the host's defaults.
        EXPECT_TRUE(info.readable);
        EXPECT_TRUE(info.storable);
        // The default and limits are compared for numeric types only; for a string or compound row
        // the table's 0 and false are fillers.
        if (row.type != Type::string && row.type != Type::compound) {
            EXPECT_EQ(info.defaultValue, row.defaultValue);
            EXPECT_EQ(info.hasMin, row.hasMin);
            if (row.hasMin) {
                EXPECT_EQ(info.minValue, 0.0);
            }
            EXPECT_FALSE(info.hasMax);
        }
    }
}

#ifdef PIXELTAP_TESTS_CALL_LAYER
// The same definitions through the interface's function sets, called in
// this process (natively only: on Windows the interface is in another ABI).
TEST_F(SchemaTest, AttributesThroughTheFunctionSets) {
    ASSERT_TRUE(loadModule());
    for (const AttributeRow& row : kAttributes) {
        SCOPED_TRACE(row.longName);
        const MObject object = host::attributeObject("pixelTap", row.shortName);
        ASSERT_FALSE(object.isNull());
        // The short and the long name have to lead to the same object, not to two equal-looking
        // definitions.
        EXPECT_EQ(object, host::attributeObject("pixelTap", row.longName));
        MFnAttribute attribute(object);
        EXPECT_EQ(attribute.isKeyable(), row.keyable);
        EXPECT_EQ(attribute.isWritable(), row.writable);
        EXPECT_EQ(attribute.isUsedAsColor(), row.usedAsColor);
        EXPECT_TRUE(attribute.isReadable());
        EXPECT_TRUE(attribute.isStorable());

        if (row.type == Type::string) {
            MFnTypedAttribute typed(object);
            EXPECT_EQ(typed.attrType(), MFnData::kString);
        } else if (row.type != Type::compound) {
            MFnNumericAttribute numeric(object);
            // Strings and compounds are already excluded here, so what is neither boolean nor
            // longInt is a doubleFloat row, which the function set reports as kDouble.
            const MFnNumericData::Type unit = row.type == Type::boolean   ? MFnNumericData::kBoolean
                                              : row.type == Type::longInt ? MFnNumericData::kLong
                                                                          : MFnNumericData::kDouble;
            EXPECT_EQ(numeric.unitType(), unit);
            // No row has -1 as its default, so a getDefault that returned true without writing the
            // value would fail the comparison below.
            double value = -1;
            EXPECT_TRUE(numeric.getDefault(value));
            EXPECT_EQ(value, row.defaultValue);
            EXPECT_EQ(numeric.hasMin(), row.hasMin);
            if (row.hasMin) {
                // Reset because the value still holds the default, which is 0 for both rows with a
                // minimum. Without this, a getMin that wrote nothing would pass.
                value = -1;
                EXPECT_TRUE(numeric.getMin(value));
                EXPECT_EQ(value, 0.0);
            }
            EXPECT_FALSE(numeric.hasMax());
        }
    }
}
#endif

TEST_F(SchemaTest, NewNodeHasTheDefaults) {
    ASSERT_TRUE(loadModule());
    const std::string node = newNode();
    host::Value value;
    ASSERT_TRUE(get(node + ".imageName", &value));
    EXPECT_EQ(value.text, "");
    EXPECT_EQ(getNumber(node + ".xCoord"), 0.0);
    EXPECT_EQ(getNumber(node + ".yCoord"), 0.0);
    EXPECT_EQ(getNumber(node + ".fractionMode"), 1.0);
    EXPECT_EQ(getNumber(node + ".flipHorizontal"), 0.0);
    EXPECT_EQ(getNumber(node + ".flipVertical"), 0.0);
}

constexpr const char* kOutputs[] = {"dimensions", "width",     "height",    "outColor",
                                    "outColorR",  "outColorG", "outColorB", "outAlpha"};

TEST_F(SchemaTest, EachInputPutsItsOutputsOutOfDate) {
    struct Case {
        const char* input;
        // Whether setting this input also makes dimensions, width and height stale. The colour
        // outputs and outAlpha are expected to go stale for each input.
        bool dirtiesSize;
    };
    constexpr Case kCases[] = {
        {"imageName", true},     {"coordinates", false},    {"xCoord", false},      {"yCoord", false},
        {"fractionMode", false}, {"flipHorizontal", false}, {"flipVertical", false},
    };
    ASSERT_TRUE(loadModule());
    const std::string picture = flatPng("a.png", 4, 4, Rgba{1, 2, 3, 4});
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.input);
        // A fresh node per case, so that values set for one input cannot affect the next.
        const std::string node = newNode();
        ASSERT_TRUE(setString(node + ".imageName", picture));
        // Reading an output is what brings it up to date; the next loop confirms that it worked.
        // Were an output still dirty before the set, finding it dirty afterwards would prove
        // nothing.
        for (const char* output : kOutputs) {
            ASSERT_TRUE(get(node + "." + output)) << output;
        }
        for (const char* output : kOutputs) {
            ASSERT_FALSE(session_.isDirty(node + "." + output)) << output << " not clean to begin with";
        }
        const std::string plug = node + "." + c.input;
        const std::string input = c.input;
        host::Result set;
        if (input == "imageName") {
            // Sets the path the node already has: the outputs are expected to go stale on the set
            // itself, even with an unchanged value.
            set = session_.setAttr(plug, host::Value::string(picture));
        } else if (input == "coordinates") {
            // A compound takes one value per child, in child order: xCoord 2, yCoord 1.
            set = session_.setAttr(plug, host::Value::compound({host::Value::real(2), host::Value::real(1)}));
        } else if (input == "xCoord" || input == "yCoord") {
            set = session_.setAttr(plug, host::Value::real(1));
        } else {
            // Moves each switch off its default: fractionMode starts at 1 and gets false, the two
            // flips start at 0 and get true.
            set = session_.setAttr(plug, host::Value::boolean(input != "fractionMode"));
        }
        ASSERT_TRUE(set) << set.message;
        for (const char* output : kOutputs) {
            const std::string name = output;
            const bool sizeOutput = name == "dimensions" || name == "width" || name == "height";
            // For xCoord, width is a size output and dirtiesSize is false, so it must stay clean,
            // while outAlpha must be dirty. For imageName the expression is true for all eight
            // outputs.
            EXPECT_EQ(session_.isDirty(node + "." + output), !sizeOutput || c.dirtiesSize) << output;
        }
    }
}

// What initialize asks of the host, in order.
const std::vector<std::string> kInitializeCalls = {
    "create typed imageName img 4",
    "create numeric xCoord x 13 0",
    "setKeyable xCoord 1",
    "setMin xCoord 0",
    "create numeric yCoord y 13 0",
    "setKeyable yCoord 1",
    "setMin yCoord 0",
    "create numeric fractionMode mode 1 1",
    "setKeyable fractionMode 1",
    "create numeric flipHorizontal fh 1 0",
    "setKeyable flipHorizontal 1",
    "create numeric flipVertical fv 1 0",
    "setKeyable flipVertical 1",
    "create numeric width wdt 7 0",
    "setWritable width 0",
    "create numeric height hgt 7 0",
    "setWritable height 0",
    "create numeric outColorR r 13 0",
    "setWritable outColorR 0",
    "create numeric outColorG g 13 0",
    "setWritable outColorG 0",
    "create numeric outColorB b 13 0",
    "setWritable outColorB 0",
    "create numeric outAlpha a 13 0",
    "setWritable outAlpha 0",
    "create compound coordinates coord",
    "addChild coordinates xCoord",
    "addChild coordinates yCoord",
    "create compound dimensions dim",
    "addChild dimensions width",
    "addChild dimensions height",
    "create compound outColor out",
    "setUsedAsColor outColor 1",
    "setWritable outColor 0",
    "addChild outColor outColorR",
    "addChild outColor outColorG",
    "addChild outColor outColorB",
};

// Also lists setReadable, setStorable and setMax, which have no expected line: a call to one of
// them would appear as an extra entry and break the comparison.
const std::vector<std::string> kSchemaOps = {"create",     "setKeyable",     "setWritable", "setReadable",
                                             "setStorable", "setUsedAsColor", "setMin",      "setMax",
                                             "addChild",    "addAttribute",   "attributeAffects"};

// Joins the three phases in the order initialize must run them: 37 lines that create and
// configure, 15 additions in table order, then 38 dependencies. Compounds are created after their
// children but added before them, which is why the additions follow the table and not the creation
// list.
std::vector<std::string> expectedInitializeJournal() {
    std::vector<std::string> lines = kInitializeCalls;
    for (const AttributeRow& row : kAttributes) {
        lines.push_back(std::string("addAttribute ") + row.longName);
    }
    const char* const colourOutputs[] = {"outColor", "outColorR", "outColorG", "outColorB", "outAlpha"};
    // The size outputs depend on imageName alone, and these three lines come before the
    // input-by-output pairs.
    for (const char* output : {"dimensions", "width", "height"}) {
        lines.push_back(std::string("attributeAffects imageName ") + output);
    }
    // The input is the outer loop, so the five outputs of one input stay together: 7 x 5 = 35
    // lines.
    for (const char* input :
         {"imageName", "coordinates", "xCoord", "yCoord", "fractionMode", "flipHorizontal", "flipVertical"}) {
        for (const char* output : colourOutputs) {
            lines.push_back(std::string("attributeAffects ") + input + " " + output);
        }
    }
    return lines;
}

TEST_F(SchemaTest, InitializeCreatesAddsAndDeclaresInOrder) {
    // Switched on before the load, since initialize runs during it.
    host::testing::journalOn();
    ASSERT_TRUE(loadModule());
    const std::vector<std::string> expected = expectedInitializeJournal();
    // 3 size dependencies plus 7 x 5 colour ones, written as a literal so that it does not rest on
    // the helper that builds the expected list.
    EXPECT_EQ(journalOf({"attributeAffects"}).size(), 38u);
    EXPECT_EQ(journalOf(kSchemaOps), expected);
    EXPECT_TRUE(journal("perror").empty());
}

TEST_F(SchemaTest, FailingToAddImageNameStopsInitialize) {
    // Two different codes show that the status is passed on, not replaced by one fixed failure
    // code.
    for (MStatus::MStatusCode code : {MStatus::kFailure, MStatus::kInvalidParameter}) {
        SCOPED_TRACE(moduletest::codeName(code));
        sink_.clear();
        host::testing::journalClear();
        host::testing::journalOn();
        // The first addAttribute call is the one for imageName.
        host::testing::failNth("addAttribute", 1, code);
        const host::Result result = session_.loadPlugin(PIXELTAP_MODULE_PATH);
        host::testing::journalOff();
        host::testing::clearFaults();
        EXPECT_EQ(result.status, code) << "initialize's status reaches the host through registerNode";
        // The refused call is journalled too, and it is the only one: the other 14 additions are
        // not attempted.
        EXPECT_EQ(journal("addAttribute"), std::vector<std::string>({"addAttribute imageName"}));
        EXPECT_TRUE(journal("attributeAffects").empty());
        // The creates all ran before the addition.
        EXPECT_EQ(journal("create").size(), 15u);
        // One failure gives two reports, innermost first: initialize names the attribute, then the
        // registration reports the same code.
        EXPECT_EQ(journal("perror"), std::vector<std::string>({perrorLine(code, "could not addAttribute imageName"),
                                                               perrorLine(code, "registerNode failed")}));
        EXPECT_EQ(messagesContaining("could not addAttribute imageName"), 1);
        EXPECT_FALSE(session_.hasNodeType("pixelTap"));
    }
}

// Only the addition of imageName decides whether the load succeeds. A single failure in another
// schema call leaves the load successful, reports nothing and does not cut the sequence short.
TEST_F(SchemaTest, LaterFailuresInInitializeAreNotExamined) {
    struct Case {
        const char* op;
        int n;
    };
    // Picks calls at the edges: addAttribute 2 is the first after imageName and 15 the last,
    // attributeAffects 38 is the last dependency, setWritable 7 is outColor and addChild 7 is
    // outColorB.
    constexpr Case kCases[] = {
        {"addAttribute", 2}, {"addAttribute", 15}, {"attributeAffects", 1}, {"attributeAffects", 38},
        {"setKeyable", 1},   {"setMin", 2},        {"setWritable", 7},      {"setUsedAsColor", 1},
        {"addChild", 1},     {"addChild", 7},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(::testing::Message() << c.op << " #" << c.n);
        host::testing::journalClear();
        host::testing::journalOn();
        host::testing::failNth(c.op, c.n, MStatus::kFailure);
        const host::Result result = session_.loadPlugin(PIXELTAP_MODULE_PATH);
        host::testing::journalOff();
        host::testing::clearFaults();
        EXPECT_TRUE(result) << result.message;
        EXPECT_TRUE(journal("perror").empty());
        // Everything after the failure still ran.
        EXPECT_EQ(journal("attributeAffects").size(), 38u);
        // The successful load has to be undone before the next case loads the same module; the
        // load's result text identifies the plug-in to unload.
        EXPECT_TRUE(session_.unloadPlugin(result.text));
    }
}

}  // namespace
}  // namespace moduletest
