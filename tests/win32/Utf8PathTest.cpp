// Paths reach the host as UTF-8 in every build; on Windows the host turns
// them into wide paths for the loader and the file reader, so names beyond
// the ANSI code page work there too.
#include <host/Session.h>

#include "EngineImage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>

#ifndef PIXELTAP_MODULE_PATH
#  error "PIXELTAP_MODULE_PATH names the built module, set by the build"
#endif
#ifndef PIXELTAP_FIXTURES_DIR
#  error "PIXELTAP_FIXTURES_DIR names tests/win32/fixtures, set by the build"
#endif

namespace {

namespace fs = std::filesystem;

// Greek, Cyrillic and CJK: no single ANSI code page holds all three.
const char kFolder[] = "\xce\xb5\xce\xb9\xce\xba\xcf\x8c\xce\xbd\xce\xb1-\xd0\xba\xd0\xb0\xd1\x80\xd1\x82\xd0\xb0-\xe7\x94\xbb";

class Utf8PathTest : public ::testing::Test {
protected:
    void SetUp() override {
        session_.setMessageSink(&sink_);
        dir_ = fs::u8path(::testing::TempDir()) / "pixeltap_utf8" / fs::u8path(kFolder);
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
        ASSERT_TRUE(fs::create_directories(dir_));
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir_.parent_path(), ignored);
    }
    std::string copied(const fs::path& from, const std::string& name) {
        const fs::path to = dir_ / fs::u8path(name);
        fs::copy_file(from, to);
        return to.u8string();
    }

    host::CapturingSink sink_;
    host::Session session_;
    fs::path dir_;
};

TEST_F(Utf8PathTest, ModuleAndImageLoadFromNonAsciiPaths) {
    const std::string module = copied(fs::u8path(PIXELTAP_MODULE_PATH), fs::u8path(PIXELTAP_MODULE_PATH).filename().u8string());
    const std::string image = copied(fs::u8path(PIXELTAP_FIXTURES_DIR) / "rgb8.png", "\xe7\x94\xbb-\xc3\xbc.png");
    ASSERT_NE(module.find(kFolder), std::string::npos);

    host::testing::EngineImage direct;
    EXPECT_EQ(direct.read(image), PT_SUCCESS) << image;

    const host::Result loaded = session_.loadPlugin(module);
    ASSERT_TRUE(loaded) << loaded.message;
    ASSERT_TRUE(session_.createNode("pixelTap", "tap"));
    ASSERT_TRUE(session_.setAttr("tap.imageName", host::Value::string(image)));
    host::Value width;
    ASSERT_TRUE(session_.getAttr("tap.width", &width));
    EXPECT_EQ(width.number, 37);
    EXPECT_TRUE(sink_.messages.empty());
    ASSERT_TRUE(session_.deleteNode("tap"));
    EXPECT_TRUE(session_.unloadPlugin(loaded.text));
}

}  // namespace
