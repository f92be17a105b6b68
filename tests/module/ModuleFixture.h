#pragma once
// A fresh session with the built module loaded through the host's loader,
// its messages captured, the journal and fault injection reset.
#include "Encoders.h"
#include "HostPrinters.h"

#include <host/Session.h>
#include <maya/MStatus.h>
#include <testing/Journal.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

void PrintTo(const MStatus& status, std::ostream* os);

namespace moduletest {

using imagetest::Rgba;
using imagetest::writeFlatPng;
using imagetest::writePng;

// A status code's name ("kFailure"), as the host names the interface's
// codes: the test program may be built in another ABI than the interface.
const char* codeName(MStatus::MStatusCode code);

// "perror kFailure:" + text, as the journal records MStatus::perror.
std::string perrorLine(MStatus::MStatusCode code, const std::string& text);

// The journal lines from the first one equal to `from` (inclusive) up to,
// not including, the next line starting with `stopPrefix`; empty when `from`
// is not there.
std::vector<std::string> journalFrom(const std::string& from, const std::string& stopPrefix = "compute ");

// The journal lines whose first word is one of `ops`.
std::vector<std::string> journalOf(const std::vector<std::string>& ops);

class ModuleTest : public ::testing::Test {
protected:
    ModuleTest();
    ~ModuleTest() override;

    // Loads the module; call again after arming faults that act on loading.
    ::testing::AssertionResult loadModule();

    // A new pixelTap node; its name.
    std::string newNode();

    // A file in this test's own scratch folder.
    std::string scratchPath(const std::string& name) const;
    // A flat PNG of `colour` at scratchPath(name).
    std::string flatPng(const std::string& name, std::uint32_t width, std::uint32_t height, Rgba colour) const;

    ::testing::AssertionResult setString(const std::string& plug, const std::string& text);
    ::testing::AssertionResult setNumber(const std::string& plug, double value);
    ::testing::AssertionResult setBool(const std::string& plug, bool value);
    // The host's result of reading the plug; `value` receives the value.
    host::Result get(const std::string& plug, host::Value* value = nullptr);
    double getNumber(const std::string& plug);

    // Message texts the module's host sink received that contain `text`.
    int messagesContaining(const std::string& text) const;

    host::CapturingSink sink_;
    host::Session session_;
    std::string moduleName_;
    std::string scratch_;
};

}  // namespace moduletest
