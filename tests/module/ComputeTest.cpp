// compute as the host drives it: what each branch asks of the data block,
// what it writes and cleans, and how it reports an unreadable picture.
#include "ModuleFixture.h"

#include <string>
#include <vector>

namespace moduletest {
namespace {

using host::testing::failNth;
using host::testing::journal;

// The expected error text, compared with its leading space both in perror journal lines and in the
// messages that reach the sink.
const char kLoadFailed[] = " the requested image could not be loaded";

// Pixel (column, row) of the file, top row first: each pixel distinct.
Rgba fileColour(std::uint32_t column, std::uint32_t fileRow) {
    // The casts wrap at 256, so this holds for columns up to 12 and rows up to 6. The 10 x 5
    // picture stays inside that, at most 9 * 20 = 180 and 4 * 40 = 160. Blue and alpha are fixed
    // but differ from each other, so a swap of those two shows.
    return Rgba{static_cast<unsigned char>(column * 20), static_cast<unsigned char>(fileRow * 40), 7, 200};
}

// Gives each test a loaded module and a freshly written picture whose pixels name their own
// position, so a colour read through a node tells which pixel the module chose.
class ComputeTest : public ModuleTest {
protected:
    // A failed ASSERT here keeps the test body from running, so the tests may rely on the module
    // and the picture being there. The pixels are pushed row by row, top row first, which is the
    // row order fileColour counts in.
    void SetUp() override {
        ASSERT_TRUE(loadModule());
        std::vector<Rgba> pixels;
        for (std::uint32_t row = 0; row < 5; ++row) {
            for (std::uint32_t column = 0; column < 10; ++column) {
                pixels.push_back(fileColour(column, row));
            }
        }
        picture_ = scratchPath("chart.png");
        ASSERT_TRUE(writePng(picture_, 10, 5, pixels));
    }

    // A node on the 10 x 5 picture at pixel (3, 2) in pixel mode.
    std::string chartNode() {
        // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in
        // a function that returns a string. The two flip inputs are not set here; tests that
        // depend on them set them themselves.
        const std::string node = newNode();
        EXPECT_TRUE(setString(node + ".imageName", picture_));
        EXPECT_TRUE(setNumber(node + ".xCoord", 3));
        EXPECT_TRUE(setNumber(node + ".yCoord", 2));
        EXPECT_TRUE(setBool(node + ".fractionMode", false));
        return node;
    }

    // The journal line of a successful read of the picture. It carries the full path, so it must
    // be built after SetUp has chosen one.
    std::string readLine() const { return "readFromFile " + picture_ + " -> kSuccess"; }

    std::string picture_;
};

// The compound, its three children, then alpha, which stands outside the compound. The first test
// asks for each in turn and also checks the others against it.
constexpr const char* kColourPlugs[] = {"outColor", "outColorR", "outColorG", "outColorB", "outAlpha"};

TEST_F(ComputeTest, ColourRequestReadsSixInputsAndWritesAllFourChannels) {
    // Buffer row 2 counted from the bottom is file row 2 of 5: the row in the middle.
    ASSERT_EQ(fileColour(3, 2).r, 60);
    ASSERT_EQ(fileColour(3, 2).g, 80);
    for (const char* plug : kColourPlugs) {
        SCOPED_TRACE(plug);
        const std::string node = chartNode();
        // Cleared only after chartNode, so that creating the node and setting its inputs leave no
        // lines in what is compared.
        host::testing::journalClear();
        host::testing::journalOn();
        EXPECT_TRUE(get(node + "." + plug));
        host::testing::journalOff();
        // The order is part of the expectation. All six inputs are requested before the file is
        // read, the name is converted before the read, and the coordinates and flags only after
        // the size is known. All four channels are written whichever plug was asked for.
        const std::vector<std::string> want = {
            std::string("compute ") + plug,
            "inputValue imageName",
            "inputValue xCoord",
            "inputValue yCoord",
            "inputValue fractionMode",
            "inputValue flipHorizontal",
            "inputValue flipVertical",
            "asString imageName",
            readLine(),
            "getSize",
            "asDouble xCoord",
            "asDouble yCoord",
            "asBool fractionMode",
            "asBool flipHorizontal",
            "asBool flipVertical",
            "pixels",
            "outputValue outColorR",
            "outputValue outColorG",
            "outputValue outColorB",
            "outputValue outAlpha",
            // Bytes 60, 80, 7 and 200 over 256.
            "set outColorR 0.234375",
            "set outColorG 0.3125",
            "set outColorB 0.02734375",
            "set outAlpha 0.78125",
            std::string("setClean ") + plug,
        };
        EXPECT_EQ(journalFrom(std::string("compute ") + plug), want);
        EXPECT_FALSE(session_.isDirty(node + "." + plug));
        // Children of a cleaned compound count as clean to the host; the
        // module cleans nothing beside the requested plug.
        EXPECT_EQ(journal("setClean").size(), 1u);
        // For outColor the three children are skipped and outAlpha must still be dirty. For
        // outColorR the other four must be, the compound included, even though their values have
        // just been written.
        for (const char* other : kColourPlugs) {
            const bool child = std::string(plug) == "outColor" && std::string(other) != "outAlpha";
            if (std::string(other) != plug && !child) {
                EXPECT_TRUE(session_.isDirty(node + "." + other)) << other << " was cleaned too";
            }
        }
        EXPECT_TRUE(sink_.messages.empty());
    }
}

TEST_F(ComputeTest, SizeRequestReadsOnlyTheNameAndWritesBothSizes) {
    for (const char* plug : {"width", "height"}) {
        SCOPED_TRACE(plug);
        const std::string node = chartNode();
        host::testing::journalClear();
        host::testing::journalOn();
        EXPECT_TRUE(get(node + "." + plug));
        host::testing::journalOff();
        const std::vector<std::string> want = {
            std::string("compute ") + plug,
            "inputValue imageName",
            "asString imageName",
            readLine(),
            "getSize",
            "outputValue width",
            "outputValue height",
            "set width 10",
            "set height 5",
            std::string("setClean ") + plug,
        };
        EXPECT_EQ(journalFrom(std::string("compute ") + plug), want);
        // The other size was written in the same call but not cleaned, so asking for it later runs
        // compute again.
        const std::string other = std::string(plug) == "width" ? "height" : "width";
        EXPECT_FALSE(session_.isDirty(node + "." + plug));
        EXPECT_TRUE(session_.isDirty(node + "." + other));
    }
}

TEST_F(ComputeTest, DimensionsIsLeftToTheHost) {
    const std::string node = chartNode();
    host::testing::journalOn();
    host::Value value;
    EXPECT_TRUE(get(node + ".dimensions", &value));
    // kUnknownParameter: the host falls back to the children at once.
    const std::vector<std::string> answer = journalFrom("compute dimensions");
    EXPECT_EQ(answer, std::vector<std::string>({"compute dimensions"}));
    // One request for the compound thus takes three compute calls: the one the module declines,
    // then one for each child.
    EXPECT_EQ(journal("compute"), std::vector<std::string>({"compute dimensions", "compute width", "compute height"}));
    EXPECT_EQ(value.toString(), "10 5");
    EXPECT_TRUE(sink_.messages.empty());
}

TEST_F(ComputeTest, PixelChoiceFollowsTheInputs) {
    struct Case {
        const char* name;
        double x;
        double y;
        bool fraction;
        bool flipH;
        bool flipV;
        // The expected pixel in file terms, with row 0 at the top, whereas y counts from the
        // bottom. For pixel_flip_h, x 3 becomes column 9 - 3 = 7 and y 0 is file row 4 - 0 = 4.
        std::uint32_t column;
        std::uint32_t fileRow;
    };
    // Buffer rows count from the bottom of the file: buffer row r is file row 4 - r.
    constexpr Case kCases[] = {
        {"pixel", 3, 2, false, false, false, 3, 2},
        {"pixel_bottom_row", 0, 0, false, false, false, 0, 4},
        {"pixel_flip_h", 3, 0, false, true, false, 7, 4},
        {"pixel_flip_v", 3, 0, false, false, true, 3, 0},
        {"fraction_default_corner", 0, 0, true, false, false, 0, 4},
        {"fraction_far_corner", 1, 1, true, false, false, 9, 0},
        {"fraction_flip_both", 0.25, 0.5, true, true, true, 7, 2},
        {"beyond_the_edge", 1e300, 1e12, false, false, false, 9, 0},
    };
    // One node serves all cases, so every case sets all five inputs; a flag left out would carry
    // over from the case before.
    const std::string node = chartNode();
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(setNumber(node + ".xCoord", c.x));
        ASSERT_TRUE(setNumber(node + ".yCoord", c.y));
        ASSERT_TRUE(setBool(node + ".fractionMode", c.fraction));
        ASSERT_TRUE(setBool(node + ".flipHorizontal", c.flipH));
        ASSERT_TRUE(setBool(node + ".flipVertical", c.flipV));
        const Rgba want = fileColour(c.column, c.fileRow);
        // Exact comparison works because dividing a byte by 256 only shifts its binary exponent:
        // 60 / 256 is 0.234375 with no rounding. A divisor of 255 would not allow this.
        EXPECT_EQ(getNumber(node + ".outColorR"), want.r / 256.0);
        EXPECT_EQ(getNumber(node + ".outColorG"), want.g / 256.0);
        EXPECT_EQ(getNumber(node + ".outColorB"), want.b / 256.0);
        EXPECT_EQ(getNumber(node + ".outAlpha"), want.a / 256.0);
    }
}

TEST_F(ComputeTest, UnreadablePictureIsReportedOnceAndWritesNothing) {
    const std::string node = chartNode();
    // Good reads first, so that outColor and width hold values and are clean before the name
    // changes. The dirty checks below then show that the failure did not clean them.
    ASSERT_TRUE(get(node + ".outColor"));
    ASSERT_TRUE(get(node + ".width"));
    const std::string missing = scratchPath("missing.png");
    ASSERT_TRUE(setString(node + ".imageName", missing));
    for (const char* plug : {"outColorR", "outAlpha", "outColor", "width", "height"}) {
        SCOPED_TRACE(plug);
        host::testing::journalClear();
        host::testing::journalOn();
        sink_.clear();
        const host::Result result = get(node + "." + plug);
        host::testing::journalOff();
        EXPECT_FALSE(result);
        const std::vector<std::string> readLines = journal("readFromFile");
        // One read for every plug in the loop: a failed read is not kept, so each request tries
        // the file again.
        ASSERT_EQ(readLines.size(), 1u);
        const std::string readPrefix = "readFromFile " + missing + " -> ";
        // rfind with position 0 is a starts-with test. What follows the prefix is the name of the
        // status the reader gave, compared next with the status get returned.
        ASSERT_EQ(readLines[0].rfind(readPrefix, 0), 0u) << readLines[0];
        EXPECT_EQ(std::string(result.status.toString()), readLines[0].substr(readPrefix.size()))
            << "the reader's own status reaches the host";
        EXPECT_EQ(journal("perror"), std::vector<std::string>({perrorLine(static_cast<MStatus::MStatusCode>(result.status.statusCode()), kLoadFailed)}));
        EXPECT_EQ(messagesContaining(kLoadFailed), 1);
        EXPECT_TRUE(journalOf({"outputValue", "set", "setClean", "getSize", "pixels"}).empty());
        EXPECT_TRUE(session_.isDirty(node + "." + plug));
    }
}

TEST_F(ComputeTest, InputRequestFailureReachesTheMessageWhenTheReadIsSkipped) {
    const std::string node = chartNode();
    // These requests load the picture, so the cases below can run without a read and the only
    // failure in play is the injected one.
    ASSERT_TRUE(get(node + ".outColorR"));
    ASSERT_TRUE(get(node + ".height"));
    // The same name again: outputs out of date, picture still held. (A failed
    // imageName request would hand the module an empty name, which is read.)
    ASSERT_TRUE(setString(node + ".imageName", picture_));
    struct Case {
        const char* plug;
        int failingRequest;
        MStatus::MStatusCode code;
        bool reported;
    };
    // Requests count in the order of the first test: the sixth is flipVertical, the last one, and
    // the third is yCoord, with three more after it. Since each request overwrites the status,
    // only a failure of the sixth is left when the picture is checked.
    constexpr Case kCases[] = {
        {"outAlpha", 6, MStatus::kNotFound, true},
        {"outColorG", 6, MStatus::kInvalidParameter, true},
        // A later input request succeeds and replaces the failure.
        {"outColorB", 3, MStatus::kFailure, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.plug);
        host::testing::journalClear();
        host::testing::journalOn();
        failNth("inputValue", c.failingRequest, c.code);
        const host::Result result = get(node + "." + c.plug);
        host::testing::journalOff();
        host::testing::clearFaults();
        EXPECT_TRUE(journal("readFromFile").empty()) << ::testing::PrintToString(journal());
        if (!c.reported) {
            EXPECT_TRUE(result);
            EXPECT_TRUE(journal("perror").empty());
            continue;
        }
        // Nothing was read, yet the load message appears, with the injected code as its status.
        EXPECT_EQ(result.status, c.code);
        EXPECT_EQ(journal("perror"), std::vector<std::string>({perrorLine(c.code, kLoadFailed)}));
        EXPECT_TRUE(journalOf({"outputValue", "set", "setClean"}).empty());
    }
}

// Only the last output request's status is returned; the writes go ahead.
TEST_F(ComputeTest, OutputRequestStatusOfTheLastRequestIsReturned) {
    struct Case {
        const char* plug;
        int failingRequest;
        bool returned;
    };
    // Output requests run outColorR, G, B, outAlpha for a colour and width, height for a size, so
    // request 4 and request 2 are the last of their kind.
    constexpr Case kCases[] = {
        {"outColorR", 1, false},
        {"outColorR", 4, true},
        {"width", 1, false},
        {"height", 2, true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(::testing::Message() << c.plug << " request " << c.failingRequest);
        // A new node for each case, because the requested plug is cleaned even when an error is
        // returned; a plug used twice, such as outColorR, would otherwise not be computed again.
        const std::string node = chartNode();
        host::testing::journalClear();
        host::testing::journalOn();
        failNth("outputValue", c.failingRequest, MStatus::kInsufficientMemory);
        const host::Result result = get(node + "." + c.plug);
        host::testing::journalOff();
        host::testing::clearFaults();
        if (c.returned) {
            EXPECT_EQ(result.status, MStatus::kInsufficientMemory);
        } else {
            EXPECT_TRUE(result);
        }
        const bool colour = std::string(c.plug) != "width" && std::string(c.plug) != "height";
        // The count is the same whether or not the failure is returned: a failed output request
        // stops neither the writes nor the cleaning.
        EXPECT_EQ(journal("set").size(), colour ? 4u : 2u);
        EXPECT_EQ(journal("setClean"), std::vector<std::string>({std::string("setClean ") + c.plug}));
        EXPECT_TRUE(journal("perror").empty());
    }
}

// A read that succeeds yet leaves no pixels (the host's fault injection can
// make one): the colour branch refuses it, the size branch reports 0 x 0.
TEST_F(ComputeTest, PictureWithoutPixelsIsRefusedForColour) {
    const std::string node = chartNode();
    host::testing::journalOn();
    // Injecting kSuccess makes the read report success with no picture behind it. The kFailure
    // expected below therefore comes from the module, not from the reader.
    failNth("readFromFile", 1, MStatus::kSuccess);
    const host::Result colour = get(node + ".outColorG");
    EXPECT_EQ(colour.status, MStatus::kFailure);
    EXPECT_EQ(journal("perror"), std::vector<std::string>({perrorLine(MStatus::kFailure, kLoadFailed)}));
    EXPECT_EQ(messagesContaining(kLoadFailed), 1);
    EXPECT_TRUE(journalOf({"pixels", "outputValue", "set", "setClean"}).empty());
    EXPECT_TRUE(session_.isDirty(node + ".outColorG"));

    // The empty picture is now the one held for this name.
    host::testing::journalClear();
    host::Value size;
    EXPECT_TRUE(get(node + ".dimensions", &size));
    EXPECT_EQ(size.toString(), "0 0");
    // Unlike a failed read, this one counted as a success, so the same name is not read again. The
    // width and height computes each write both sizes, which gives the four set lines below.
    EXPECT_TRUE(journal("readFromFile").empty());
    EXPECT_EQ(journal("set"), std::vector<std::string>({"set width 0", "set height 0", "set width 0", "set height 0"}));
    EXPECT_TRUE(journal("perror").empty());
}

}  // namespace
}  // namespace moduletest
