// The module's creator out of memory, met by the stand-in host: the node's
// creation fails for want of memory, said so, and the host goes on. The
// module's own allocations are refused by pointing its import of malloc at
// a function that refuses, for the one call; the module is the built one,
// unchanged.
#include <host/Session.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <windows.h>

#include "ImportPatch.h"

#ifndef PIXELTAP_MODULE_PATH
#  error "PIXELTAP_MODULE_PATH names the built module, set by the build"
#endif

namespace {

void* refuse(std::size_t) { return nullptr; }

class CreatorMemoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        session_.setMessageSink(&sink_);
        const host::Result loaded = session_.loadPlugin(PIXELTAP_MODULE_PATH);
        ASSERT_TRUE(loaded) << loaded.message;
        module_ = GetModuleHandleW(L"pixelTap.mll");
        ASSERT_NE(module_, nullptr);
    }

    host::Result createWithoutMemory(const std::string& name) {
        void* refusing = nullptr;
        auto* function = &refuse;
        std::memcpy(&refusing, &function, sizeof refusing);
        void* const previous = import_patch(module_, "msvcrt.dll", "malloc", refusing);
        EXPECT_NE(previous, nullptr) << "the module imports no malloc from msvcrt.dll";
        const host::Result created = session_.createNode("pixelTap", name);
        if (previous) (void)import_patch(module_, "msvcrt.dll", "malloc", previous);
        return created;
    }

    host::CapturingSink sink_;
    host::Session session_;
    HMODULE module_ = nullptr;
};

TEST_F(CreatorMemoryTest, ACreatorOutOfMemoryFailsThatNodeForWantOfMemoryAndTheHostGoesOn) {
    const host::Result failed = createWithoutMemory("tap");
    EXPECT_EQ(failed.status, host::Status::kInsufficientMemory) << failed.status.toString();
    EXPECT_EQ(failed.message, "cannot create a pixelTap node: its creator ran out of memory");

    // Nothing of the failed node is left: its name is free, a node made now
    // evaluates, and once that one is gone no node holds the module.
    const host::Result made = session_.createNode("pixelTap", "tap");
    ASSERT_TRUE(made) << made.message;
    ASSERT_TRUE(session_.setAttr("tap.imageName", host::Value::string(PIXELTAP_FIXTURES_DIR "/rgb24.bmp")));
    host::Value red;
    const host::Result got = session_.getAttr("tap.outColorR", &red);
    EXPECT_TRUE(got) << got.message;
    EXPECT_TRUE(sink_.messages.empty());
    ASSERT_TRUE(session_.deleteNode("tap"));
    const host::Result unloaded = session_.unloadPlugin("pixelTap");
    EXPECT_TRUE(unloaded) << unloaded.message;
}

}  // namespace
