#pragma once
// A fresh session with captured messages and the fixture module loaded.
#include <host/Session.h>
#include <maya/MStatus.h>
#include <testing/Journal.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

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
