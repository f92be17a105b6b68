#pragma once
// A fresh session with captured messages and the fixture module loaded.
#include "HostPrinters.h"

#include <host/Session.h>
#include <maya/MStatus.h>
#include <testing/Journal.h>

#include <gtest/gtest.h>

#ifdef _WIN32
#  include <process.h>
#else
#  include <unistd.h>
#endif

#include <string>
#include <vector>

// A file name in the temporary folder that no other process's run uses
// (another build tree's suite, a mutation sweep, running at the same time).
inline std::string scratchPath(const std::string& name) {
#ifdef _WIN32
    const int pid = _getpid();
#else
    const int pid = static_cast<int>(getpid());
#endif
    return ::testing::TempDir() + "pixeltap-" + std::to_string(pid) + "-" + name;
}

namespace host {

inline void PrintTo(const Value& value, std::ostream* os) { *os << "Value(" << value.toString() << ")"; }
inline void PrintTo(const Result& result, std::ostream* os) {
    *os << result.status.toString() << " \"" << result.message << "\"";
}

}  // namespace host

class FixtureSession : public ::testing::Test {
protected:
    void SetUp() override {
        host::testing::journalOff();
        host::testing::journalClear();
        host::testing::clearFaults();
        session.setMessageSink(&sink);
        host::Result loaded = session.loadPlugin(FIXTURE_NODE);
        ASSERT_TRUE(loaded) << loaded.message;
    }
    void TearDown() override {
        host::testing::journalOff();
        host::testing::journalClear();
        host::testing::clearFaults();
    }

    std::string make(const std::string& name) {
        host::Result r = session.createNode("fixtureNode", name);
        EXPECT_TRUE(r) << r.message;
        return r.text;
    }

    double number(const std::string& plug) {
        host::Value v;
        host::Result r = session.getAttr(plug, &v);
        EXPECT_TRUE(r) << plug << ": " << r.message;
        return v.number;
    }

    host::Result set(const std::string& plug, double value) { return session.setAttr(plug, host::Value::real(value)); }

    host::CapturingSink sink;
    host::Session session;
};
