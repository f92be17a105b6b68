#pragma once
// A fresh session with the built module loaded through the host's loader,
// messages captured, and a scratch folder of its own.
#include "PatternImages.h"

#include <host/Session.h>

#include <gtest/gtest.h>

#include <string>

namespace reliability {

using namespace imagetest;

constexpr char kModuleMessage[] = " the requested image could not be loaded";

// A scratch folder named after the running test, emptied first.
std::string scratchFolder();

class SessionTest : public ::testing::Test {
protected:
    SessionTest();

    // A new pixelTap node reading `image`; its name.
    std::string tapNode(const std::string& image);
    ::testing::AssertionResult setImage(const std::string& node, const std::string& image);
    int messagesContaining(const std::string& text) const;

    host::CapturingSink sink_;
    host::Session session_;
    std::string scratch_;
};

// Sanitizer builds reserve far more address space than any limit we could set.
constexpr bool kUnderSanitizer =
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    true;
#elif defined(__has_feature)
#  if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    true;
#  else
    false;
#  endif
#else
    false;
#endif

}  // namespace reliability
