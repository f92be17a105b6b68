// The node's image cache, seen through the reads the host's journal records.
#include "ModuleFixture.h"

#include <string>
#include <vector>

namespace moduletest {
namespace {

using host::testing::journal;

// The two colours differ in red, blue and alpha, so the outputs tell which picture was sampled:
// kRed's 255 reads back as 255/256 = 0.99609375, while kBlue's alpha of 128 would read as 0.5.
constexpr Rgba kRed = {255, 0, 0, 255};
constexpr Rgba kBlue = {0, 0, 255, 128};
// The leading space belongs to the text: perrorLine puts the colon straight before it, which gives
// "perror <code>: the requested ...".
const char kLoadFailed[] = " the requested image could not be loaded";

class ImageCacheTest : public ModuleTest {
protected:
    void SetUp() override {
        // The module must be loaded first, since the node type comes from it. The journal is
        // switched on last, so loading and node creation leave no lines in it.
        ASSERT_TRUE(loadModule());
        node_ = newNode();
        host::testing::journalOn();
    }

    // Puts the colour outputs out of date without touching the file name.
    void touchCoordinates() {
        // Counting up makes every call write a new value, 0.001 and then 0.002. The test pictures
        // are flat, so moving the sample point cannot change the colour read.
        ++touches_;
        ASSERT_TRUE(setNumber(node_ + ".xCoord", 0.001 * touches_));
    }

    std::vector<std::string> reads() const { return journal("readFromFile"); }
    // An empty path leaves two spaces in a row, "readFromFile  -> ", which
    // EmptyNameIsReadEveryTime looks for.
    static std::string readLine(const std::string& path, MStatus::MStatusCode code) {
        return "readFromFile " + path + " -> " + moduletest::codeName(code);
    }

    std::string node_;
    int touches_ = 0;
};

TEST_F(ImageCacheTest, UnchangedNameIsReadOnce) {
    const std::string a = flatPng("a.png", 3, 2, kRed);
    ASSERT_TRUE(setString(node_ + ".imageName", a));
    EXPECT_TRUE(get(node_ + ".outColorR"));
    touchCoordinates();
    EXPECT_TRUE(get(node_ + ".outColorR"));
    EXPECT_TRUE(get(node_ + ".width"));
    // The second colour request recomputes and the width request is answered too, yet the whole
    // list of reads holds one line, so both were served from the picture already held.
    EXPECT_EQ(reads(), std::vector<std::string>({readLine(a, MStatus::kSuccess)}));
}

// A skipped read leaves the caller's status as the input requests left it;
// a real read replaces it with the reader's.
TEST_F(ImageCacheTest, SkippedReadLeavesTheCallersStatus) {
    // The same fault is armed twice. The first compute has a file to read, the second finds the
    // name unchanged, and only in the second may the fault reach the caller.
    const std::string a = flatPng("a.png", 3, 2, kRed);
    ASSERT_TRUE(setString(node_ + ".imageName", a));
    // The last of the six input requests of the first colour compute.
    host::testing::failNth("inputValue", 6, MStatus::kInvalidParameter);
    EXPECT_TRUE(get(node_ + ".outColorR")) << "the read's success replaces the input request's failure";
    EXPECT_EQ(messagesContaining(kLoadFailed), 0);

    touchCoordinates();
    // The fault is armed anew for the second compute, and its count of six has to start again here
    // because the first compute has already made its six requests.
    host::testing::failNth("inputValue", 6, MStatus::kInvalidParameter);
    const host::Result skipped = get(node_ + ".outColorR");
    EXPECT_EQ(skipped.status, MStatus::kInvalidParameter);
    // With no read to replace it, the failed input request surfaces under the load message. The
    // list covers both computes, so it also shows that the first one reported nothing.
    EXPECT_EQ(journal("perror"), std::vector<std::string>({perrorLine(MStatus::kInvalidParameter, kLoadFailed)}));
    EXPECT_EQ(reads().size(), 1u);
}

// No imageName is set in this test. The colour, height and alpha requests each fail and each try
// the read again, so an empty name never counts as already loaded.
TEST_F(ImageCacheTest, EmptyNameIsReadEveryTime) {
    const host::Result first = get(node_ + ".outColorR");
    EXPECT_FALSE(first);
    const host::Result second = get(node_ + ".height");
    EXPECT_FALSE(second);
    const host::Result third = get(node_ + ".outAlpha");
    EXPECT_FALSE(third);
    const std::vector<std::string> lines = reads();
    ASSERT_EQ(lines.size(), 3u);
    for (const std::string& line : lines) {
        // A position of 0 means the line starts with this text. The code after the arrow is left
        // open; the test only asks that the first two failures agree on it.
        EXPECT_EQ(line.rfind("readFromFile  -> ", 0), 0u) << line;
    }
    EXPECT_EQ(first.status, second.status);
    EXPECT_EQ(journal("perror").size(), 3u);
}

// The order is a good name, a missing one asked for twice, then the good one again. That makes
// four reads, because a failure leaves nothing behind that could satisfy a later request.
TEST_F(ImageCacheTest, FailedReadEmptiesTheCache) {
    const std::string a = flatPng("a.png", 3, 2, kRed);
    const std::string missing = scratchPath("missing.png");
    ASSERT_TRUE(setString(node_ + ".imageName", a));
    ASSERT_TRUE(get(node_ + ".outColorR"));

    ASSERT_TRUE(setString(node_ + ".imageName", missing));
    const host::Result failed = get(node_ + ".outColorR");
    EXPECT_FALSE(failed);
    // Still out of date, so asking again reads again.
    const host::Result failedAgain = get(node_ + ".outColorR");
    EXPECT_EQ(failedAgain.status, failed.status);

    ASSERT_TRUE(setString(node_ + ".imageName", a));
    EXPECT_TRUE(get(node_ + ".outColorR"));

    const std::vector<std::string> lines = reads();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], readLine(a, MStatus::kSuccess));
    // The test doesn't fix which code a missing file gives; it takes the code from the failed
    // result and requires the journal to show the same one.
    EXPECT_EQ(lines[1], readLine(missing, static_cast<MStatus::MStatusCode>(failed.status.statusCode())));
    EXPECT_EQ(lines[2], lines[1]);
    EXPECT_EQ(lines[3], readLine(a, MStatus::kSuccess)) << "the old picture is no fallback";
}

// The cache holds a single picture: returning to a after b costs a new read, and the last step
// reads again because names are compared as text, not as files.
TEST_F(ImageCacheTest, SwitchingBackAndForthReadsEveryTime) {
    const std::string a = flatPng("a.png", 3, 2, kRed);
    const std::string b = flatPng("b.png", 2, 2, kBlue);
    // The same file under another spelling is another name.
    const std::string a2 = scratchPath("./a.png");
    for (const std::string& name : {a, b, a, a2}) {
        ASSERT_TRUE(setString(node_ + ".imageName", name));
        EXPECT_TRUE(get(node_ + ".outColorB"));
    }
    EXPECT_EQ(reads(), std::vector<std::string>({readLine(a, MStatus::kSuccess), readLine(b, MStatus::kSuccess),
                                                 readLine(a, MStatus::kSuccess), readLine(a2, MStatus::kSuccess)}));
    // The last name, a2, still leads to the red file, so red is 255/256.
    EXPECT_EQ(getNumber(node_ + ".outColorR"), 0.99609375);
}

TEST_F(ImageCacheTest, EachNodeReadsIntoItsOwnPicture) {
    const std::string a = flatPng("a.png", 3, 2, kRed);
    const std::string other = newNode();
    ASSERT_TRUE(setString(node_ + ".imageName", a));
    ASSERT_TRUE(setString(other + ".imageName", a));
    EXPECT_TRUE(get(node_ + ".outColorR"));
    EXPECT_TRUE(get(other + ".outColorR"));
    touchCoordinates();
    EXPECT_TRUE(get(node_ + ".outColorR"));
    // Both nodes name the same file, and two equal lines mean one read each. The later touch moves
    // only node_, which still finds its own picture and adds no third line.
    EXPECT_EQ(reads(), std::vector<std::string>(2, readLine(a, MStatus::kSuccess)));
}

TEST_F(ImageCacheTest, FileChangedOnDiskIsNotNoticed) {
    const std::string a = flatPng("a.png", 3, 2, kRed);
    ASSERT_TRUE(setString(node_ + ".imageName", a));
    EXPECT_EQ(getNumber(node_ + ".outColorR"), 0.99609375);
    // The file is overwritten under the same name with another size and colour. A new read would
    // give red 0, blue 255/256, alpha 0.5 and width 5, so each check below would catch it.
    ASSERT_TRUE(writeFlatPng(a, 5, 5, kBlue));
    touchCoordinates();
    EXPECT_EQ(getNumber(node_ + ".outColorR"), 0.99609375);
    EXPECT_EQ(getNumber(node_ + ".outColorB"), 0.0);
    EXPECT_EQ(getNumber(node_ + ".outAlpha"), 0.99609375);
    EXPECT_EQ(getNumber(node_ + ".width"), 3.0);
    EXPECT_EQ(reads().size(), 1u);
}

}  // namespace
}  // namespace moduletest
