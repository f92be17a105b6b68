// The host's rules as a module and the host's own callers see them: what a
// set stores, clamps and refuses, by either path; which connections are
// refused, and that a refusal changes nothing; that an upstream failure
// reaches whoever asked; how a type's declarations are checked; and the
// image reader's size limits. Driven through the session API and a fixture
// module loaded by the real loader.
#include "Allocations.h"
#include "EngineImage.h"
#include "HostTestSupport.h"

#ifdef PIXELTAP_TESTS_CALL_LAYER
#include <host/AttributeObject.h>
#include <maya/MFnAttribute.h>
#include <maya/MFnCompoundAttribute.h>
#include <maya/MFnNumericAttribute.h>
#include <maya/MImage.h>
#endif

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <utility>

using host::Result;
using host::Value;

namespace {

using Connections = std::vector<std::pair<std::string, std::string>>;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

std::string shown(double x) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.17g", x);
    return buffer;
}

std::string shown(const Result& r) { return std::string(r.status.toString()) + " " + r.message; }

std::string shown(const Value& v) {
    switch (v.kind) {
    case Value::Kind::none: return "none";
    case Value::Kind::string: return "'" + v.text + "'";
    case Value::Kind::compound: {
        std::string out = "(";
        for (const Value& c : v.children) out += (out.size() > 1 ? " " : "") + shown(c);
        return out + ")";
    }
    default: return shown(v.number);
    }
}

std::string shown(const host::Message& m) {
    const char* kind = m.kind == host::MessageKind::error     ? "error"
                       : m.kind == host::MessageKind::warning ? "warning"
                                                              : "info";
    return std::string(kind) + " " + host::Status::toString(m.code) + " " + m.text;
}

}  // namespace

class HostRules : public ::testing::Test {
protected:
    void SetUp() override {
        host::testing::journalOff();
        host::testing::journalClear();
        host::testing::clearFaults();
        session.setMessageSink(&sink);
        Result loaded = session.loadPlugin(FIXTURE_RULES);
        ASSERT_TRUE(loaded) << loaded.message;
        loadMessages = sink.messages;
        sink.clear();
        for (const host::AttributeInfo& a : session.attributes("fixtureNode")) types[a.longName] = a.type;
    }
    void TearDown() override {
        host::testing::journalOff();
        host::testing::journalClear();
        host::testing::clearFaults();
    }

    // Fresh nodes of the fixture type, connected, every plug read once, no
    // messages: only what the test does next leaves anything dirty or said.
    void scene(const std::vector<std::string>& names, const Connections& connections) {
        for (const std::string& n : session.nodes()) ASSERT_TRUE(session.deleteNode(n));
        for (const std::string& n : names) ASSERT_TRUE(session.createNode("fixtureNode", n));
        for (const auto& [from, to] : connections) {
            Result r = session.connectAttr(from, to);
            ASSERT_TRUE(r) << r.message;
        }
        for (const std::string& p : plugs()) (void)session.getAttr(p, nullptr);
        sink.clear();
    }

    std::vector<std::string> plugs() const {
        std::vector<std::string> out;
        for (const std::string& n : session.nodes())
            for (const std::string& a : session.listAttr(n)) out.push_back(n + "." + a);
        return out;
    }

    bool holdsANumber(const std::string& plug) const {
        const host::AttributeType type = types.at(plug.substr(plug.find('.') + 1));
        return type != host::AttributeType::string && type != host::AttributeType::compound;
    }

    // A plug's value as the general path (getAttr) or, for numbers, the cheap
    // one (getDouble) reads it; a failed read shows its status and message.
    std::string read(const std::string& plug, bool cheap) {
        host::PlugRef p = session.findPlug(plug);
        if (cheap && holdsANumber(plug)) {
            double x = 0;
            Result r = session.getDouble(p, &x);
            return r ? shown(x) : shown(r);
        }
        Value v;
        Result r = session.getAttr(p, &v);
        return r ? shown(v) : shown(r);
    }

    // All the session shows of its nodes: which plugs are dirty, then every
    // value (reading cleans, so the dirty flags come first).
    std::vector<std::string> snapshot(bool cheap = false) {
        std::vector<std::string> lines;
        const std::vector<std::string> all = plugs();
        for (const std::string& p : all) lines.push_back("dirty " + p + " " + (session.isDirty(p) ? "1" : "0"));
        for (const std::string& p : all) lines.push_back("value " + p + " " + read(p, cheap));
        return lines;
    }

    host::CapturingSink sink;
    host::Session session;
    std::vector<host::Message> loadMessages;
    std::map<std::string, host::AttributeType> types;  // by attribute long name
};

// ---- setting a value: the cheap numeric path and the general one ----

struct SetCase {
    const char* name;
    const char* plug;
    double value;
    bool accepted;
    const char* says;  // the refusal's message, or the one warning of an accepted set
    double stored;     // what the plug holds afterwards; NaN: not a number, not checked
};

// src.out = 2 feeds fed.input and half.second; src.sum = (2, 3) feeds fed.pair.
const SetCase kSetCases[] = {
    {"insideTheLimits", "n.input", 5, true, nullptr, 5},
    {"atTheMinimum", "n.input", 0, true, nullptr, 0},
    {"atTheMaximum", "n.input", 10, true, nullptr, 10},
    {"belowTheMinimum", "n.input", -0.5, true, "setAttr n.input: -0.5 is below the minimum 0; clamped to 0", 0},
    {"aboveTheMaximum", "n.input", 12, true, "setAttr n.input: 12 is above the maximum 10; clamped to 10", 10},
    {"infinityAboveTheMaximum", "n.input", kInf, true, "setAttr n.input: inf is above the maximum 10; clamped to 10",
     10},
    {"notWritable", "n.out", 1, false, "cannot set n.out: n.out is not writable", 2},
    {"connected", "fed.input", 1, false, "cannot set fed.input: it is connected from src.out", 2},
    {"connectedAndBelowTheMinimum", "fed.input", -1, false, "cannot set fed.input: it is connected from src.out", 2},
    {"longTruncates", "n.count", 2.7, true, nullptr, 2},
    {"longTruncatesTowardZero", "n.count", -2.7, true, nullptr, -2},
    {"longSaturates", "n.count", 3e9, true,
     "setAttr n.count: 3e+09 is outside the range of a long (-2147483648 to 2147483647); clamped to 2147483647",
     2147483647},
    {"longFromNaN", "n.count", kNaN, true, nullptr, 0},
    {"byteSaturates", "n.tiny", 300, true, "setAttr n.tiny: 300 is outside the range of a byte (0 to 255); clamped to 255",
     255},
    {"byteFromANegative", "n.tiny", -1, true, "setAttr n.tiny: -1 is outside the range of a byte (0 to 255); clamped to 0",
     0},
    {"byteAtItsLargest", "n.tiny", 255, true, nullptr, 255},
    {"byteJustPastItsRange", "n.tiny", 256, true,
     "setAttr n.tiny: 256 is outside the range of a byte (0 to 255); clamped to 255", 255},
    {"byteTruncatedIntoItsRange", "n.tiny", 255.7, true, nullptr, 255},
    {"byteFromANegativeFraction", "n.tiny", -0.5, true, nullptr, 0},
    {"boolFromAFraction", "n.flag", 0.5, true, nullptr, 1},
    {"boolFromANegative", "n.flag", -2, true, nullptr, 1},
    {"boolFromZero", "n.flag", 0, true, nullptr, 0},
    {"floatRounds", "n.ratio", 0.1, true, nullptr, static_cast<double>(0.1f)},
    {"floatSaturates", "n.ratio", 1e300, true,
     "setAttr n.ratio: 1e+300 is outside the range of a float (-3.4028234663852886e+38 to 3.4028234663852886e+38); "
     "clamped to 3.4028234663852886e+38",
     static_cast<double>(std::numeric_limits<float>::max())},
    {"floatTakesInfinity", "n.ratio", kInf, true, nullptr, kInf},
    {"compoundChild", "n.first", 0.25, true, nullptr, 0.25},
    {"compoundChildAboveItsMaximum", "n.t2", 5, true, "setAttr n.t2: 5 is above the maximum 1; clamped to 1", 1},
    {"childOfAConnectedCompound", "fed.first", 1, false, "cannot set fed.first: it is connected from src.sumA", 2},
    {"freeSiblingOfAConnectedChild", "half.first", 0.5, true, nullptr, 0.5},
    {"compoundWithAConnectedChild", "half.pair", 1, false, "cannot set half.pair: half.second is connected", kNaN},
    {"compound", "n.pair", 1, false, "cannot set n.pair: pair takes 2 values, one per child", kNaN},
    {"string", "n.label", 1, false, "cannot set n.label: label takes a string", kNaN},
};

TEST_F(HostRules, TheCheapNumericPathsStoreRefuseAndClampAsTheGeneralPathDoes) {
    for (const SetCase& c : kSetCases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> seen[2];
        for (bool cheap : {false, true}) {
            scene({"src", "n", "fed", "half"},
                  {{"src.out", "fed.input"}, {"src.sum", "fed.pair"}, {"src.out", "half.second"}});
            if (HasFatalFailure()) return;
            host::PlugRef plug = session.findPlug(c.plug);
            ASSERT_TRUE(plug);
            Result r = cheap ? session.setDouble(plug, c.value) : session.setAttr(plug, Value::real(c.value));
            std::vector<std::string>& lines = seen[cheap];
            lines.push_back("result " + shown(r));
            for (const host::Message& m : sink.messages) lines.push_back("message " + shown(m));
            for (const std::string& line : snapshot(cheap)) lines.push_back(line);
            if (cheap) continue;

            // The general path states the rule.
            if (c.accepted) {
                EXPECT_TRUE(r) << r.message;
            } else {
                EXPECT_EQ(r.status, MStatus::kInvalidParameter);
                EXPECT_EQ(r.message, c.says);
            }
            if (c.accepted && c.says) {
                ASSERT_EQ(sink.messages.size(), 1u);
                EXPECT_EQ(sink.messages[0].kind, host::MessageKind::warning);
                EXPECT_EQ(sink.messages[0].text, c.says);
            } else {
                EXPECT_TRUE(sink.messages.empty()) << sink.messages[0].text;
            }
            if (!std::isnan(c.stored)) {
                Value v;
                ASSERT_TRUE(session.getAttr(c.plug, &v));
                EXPECT_EQ(v.number, c.stored);
            }
        }
        EXPECT_EQ(seen[true], seen[false]) << "the cheap path differs from the general one";
    }
}

TEST_F(HostRules, ACompoundWithAConnectedChildTakesNoValueAsAWhole) {
    scene({"src", "half"}, {{"src.out", "half.second"}});
    const std::vector<std::string> before = snapshot();
    Result r = session.setAttr("half.pair", Value::compound({Value::real(0.5), Value::real(0.25)}));
    EXPECT_EQ(r.status, MStatus::kInvalidParameter);
    EXPECT_EQ(r.message, "cannot set half.pair: half.second is connected");
    EXPECT_EQ(snapshot(), before) << "not even the unconnected child takes its part";
    EXPECT_TRUE(sink.messages.empty());

    ASSERT_TRUE(session.disconnectAttr("src.out", "half.second"));
    ASSERT_TRUE(session.setAttr("half.pair", Value::compound({Value::real(0.5), Value::real(0.25)})));
    EXPECT_EQ(read("half.pair", false), "(0.5 0.25)");
}

// ---- connections ----

TEST_F(HostRules, ARefusedConnectionLeavesTheGraphAsItWas) {
    struct Case {
        const char* name;
        const char* source;
        const char* destination;
        const char* says;
    };
    const Case kCases[] = {
        {"intoAnUnwritablePlug", "a.input", "b.out", "cannot connect a.input to b.out: b.out is not writable"},
        {"aStringIntoANumber", "a.label", "c.input", "cannot connect a.label to c.input: a string cannot feed a double"},
        {"threeChildrenIntoTwo", "b.triple", "a.pair",
         "cannot connect b.triple to a.pair: a compound of 3 children cannot feed one of 2"},
        {"twoChildrenIntoThree", "a.pair", "b.triple",
         "cannot connect a.pair to b.triple: a compound of 2 children cannot feed one of 3"},
        {"oneChildIntoTwo", "a.spare", "a.pair", "cannot connect a.spare to a.pair: a compound of 1 child cannot feed one of 2"},
        {"aNumberIntoACompound", "a.out", "b.triple", "cannot connect a.out to b.triple: a double cannot feed a compound"},
        {"aCompoundIntoANumber", "a.triple", "b.t1", "cannot connect a.triple to b.t1: a compound cannot feed a double"},
        {"intoAConnectedPlug", "a.out", "b.input", "cannot connect a.out to b.input: b.input is already connected from x.out"},
        {"intoAChildOfAConnectedCompound", "a.out", "c.first",
         "cannot connect a.out to c.first: c.first is already connected from x.sumA"},
        {"intoACompoundWithAConnectedChild", "a.sum", "b.pair",
         "cannot connect a.sum to b.pair: b.second already has an incoming connection"},
        {"backUpstream", "b.out", "x.input", "cannot connect b.out to x.input: it would make a cycle"},
        {"refusedByTheNode", "a.label", "c.label", "cannot connect a.label to c.label: node c refuses it"},
        {"refusedByTheSourceNode", "a.fail", "c.input", "cannot connect a.fail to c.input: node a refuses it"},
    };
    const Connections existing = {{"x.out", "b.input"}, {"x.sum", "c.pair"}, {"x.sumA", "b.second"}};
    scene({"x", "a", "b", "c"}, existing);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> before = snapshot();
        Result r = session.connectAttr(c.source, c.destination);
        EXPECT_EQ(r.status, MStatus::kInvalidParameter);
        EXPECT_EQ(r.message, c.says);
        EXPECT_TRUE(sink.messages.empty()) << "neither node is told of a connection: " << sink.messages[0].text;
        EXPECT_EQ(snapshot(), before);
        EXPECT_EQ(session.disconnectAttr(c.source, c.destination).status, MStatus::kNotFound);
    }
    // The connections there before still carry values, and are still there to break.
    ASSERT_TRUE(session.setAttr("x.input", Value::real(4)));
    EXPECT_EQ(read("b.input", false), "8");
    EXPECT_EQ(read("b.second", false), "5");
    EXPECT_EQ(read("c.pair", false), "(5 6)");
    for (const auto& [from, to] : existing) {
        Result r = session.disconnectAttr(from, to);
        EXPECT_TRUE(r) << from << " -> " << to << ": " << r.message;
    }
}

// ---- failures upstream ----

TEST_F(HostRules, AnUpstreamFailureReachesTheRequestNamingTheUpstreamPlug) {
    struct Case {
        const char* name;
        Connections connections;
        const char* request;
        MStatus::MStatusCode code;
        const char* says;
        double fresh;  // the request's value once a.out computes again; NaN: it never does
    };
    // a.input is 3 when a.out fails, so a.out = 6 once it no longer does.
    const Case kCases[] = {
        {"intoACarelessCompute", {{"a.out", "b.input"}}, "b.careless", MStatus::kFailure,
         "cannot evaluate b.careless: compute of a.out failed (kFailure)", 18},
        {"intoACarefulCompute", {{"a.out", "b.input"}}, "b.out", MStatus::kFailure,
         "cannot evaluate b.out: compute of a.out failed (kFailure)", 12},
        {"intoACompoundChild", {{"a.out", "b.first"}}, "b.careless", MStatus::kFailure,
         "cannot evaluate b.careless: compute of a.out failed (kFailure)", 9},
        {"twoNodesDown", {{"a.out", "b.input"}, {"b.careless", "c.input"}}, "c.careless", MStatus::kFailure,
         "cannot evaluate c.careless: compute of a.out failed (kFailure)", 54},
        {"anUnhandledPlug", {{"a.stray", "b.input"}}, "b.careless", MStatus::kUnknownParameter,
         "cannot evaluate b.careless: compute of a.stray did not handle the plug (kUnknownParameter)", kNaN},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        scene({"a", "b", "c"}, c.connections);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(session.setAttr("a.input", Value::real(3)));
        ASSERT_TRUE(session.setAttr("a.fail", Value::boolean(true)));
        host::PlugRef plug = session.findPlug(c.request);
        ASSERT_TRUE(plug);

        Value value = Value::string("untouched");
        double number = -1;
        const Result byGetAttr = session.getAttr(plug, &value);
        const Result byGetDouble = session.getDouble(plug, &number);
        const Result byEvaluate = session.evaluate({plug}, 2).at(0);
        for (const Result* r : {&byGetAttr, &byGetDouble, &byEvaluate}) {
            EXPECT_EQ(r->status, c.code);
            EXPECT_EQ(r->message, c.says);
        }
        EXPECT_EQ(value, Value::string("untouched")) << "no value is handed out";
        EXPECT_EQ(number, -1);
        EXPECT_TRUE(session.isDirty(c.request)) << "nothing computed from a stale input is kept";

        ASSERT_TRUE(session.setAttr("a.fail", Value::boolean(false)));
        if (!std::isnan(c.fresh)) {
            EXPECT_EQ(read(c.request, false), shown(c.fresh));
        }
    }
}

// ---- out of date after any history ----

// Whatever was evaluated, set, failed, connected or broken before, a change
// upstream leaves everything it feeds out of date, and reading gives the
// fresh values: a value computed from an input that changed since is never
// handed out.
TEST_F(HostRules, AChangeUpstreamReachesEverythingItFeedsWhateverCameBefore) {
    struct Case {
        const char* name;
        Connections connections;
        std::vector<std::string> history;  // "set PLUG X", "get PLUG", "connect A B", "disconnect A B"
        double input;                      // then a.input is set to this
        std::vector<std::string> dirty;    // out of date right after that
        std::vector<std::pair<std::string, double>> values;  // and then read
    };
    // out = 2 input + first + second, sumA = input + 1, careless = 3 input + first,
    // sneaky = input + 1 (declared as following count).
    const Case kCases[] = {
        {"aChildOfAFedCompoundReadAlone", {{"a.sum", "b.pair"}}, {"set a.input 3", "get b.first"}, 5,
         {"b.pair", "b.first", "b.second", "b.out"}, {{"b.first", 6}, {"b.second", 7}, {"b.out", 15}}},
        {"aFedCompoundReadThenAChildAgain", {{"a.sum", "b.pair"}}, {"set a.input 3", "get b.pair", "set a.input 4", "get b.second"},
         5, {"b.pair", "b.first", "b.second", "b.out"}, {{"b.second", 7}, {"b.first", 6}, {"b.out", 15}}},
        {"aWritableOutputSetWhileItsInputIsOutOfDate", {{"a.out", "b.input"}}, {"set a.input 3", "set b.sumA 100"}, 4,
         {"b.input", "b.sumA", "b.out"}, {{"b.sumA", 9}, {"b.input", 8}, {"b.out", 16}}},
        {"aWritableOutputSetTwoNodesDown", {{"a.out", "b.input"}, {"b.out", "c.input"}},
         {"set a.input 3", "set c.sumA 100"}, 4, {"b.input", "c.input", "c.sumA"}, {{"c.sumA", 17}}},
        {"aComputeThatCleansOnlyTheRequestedPlug", {{"a.out", "b.input"}, {"b.sumA", "c.input"}},
         {"set a.input 2", "get b.out"}, 3, {"b.input", "b.out", "b.sumA", "c.input", "c.out"},
         {{"b.out", 12}, {"b.sumA", 7}, {"c.out", 14}}},
        {"aComputeThatLeavesItsDeclaredInputUnread", {{"a.out", "b.count"}}, {"set a.input 2", "get b.sneaky"}, 3,
         {"b.count", "b.sneaky"}, {{"b.sneaky", 2}, {"b.count", 6}}},
        {"aPartlyEvaluatedChain", {{"a.out", "b.input"}, {"b.out", "c.input"}}, {"set a.input 2", "get b.out"}, 3,
         {"b.out", "c.input", "c.out"}, {{"c.out", 24}, {"b.out", 12}}},
        {"aFailedCompute", {{"a.out", "b.input"}, {"b.out", "c.input"}},
         {"set a.input 3", "set a.fail 1", "get c.out", "set a.fail 0"}, 4, {"b.input", "b.out", "c.out"},
         {{"c.out", 32}, {"b.sumA", 9}}},
        {"aFailedComputeAfterItsInputsWereRead", {{"a.out", "b.input"}, {"b.out", "c.input"}},
         {"set a.input 3", "get c.input", "set c.fail 1", "get c.out", "set c.fail 0"}, 4,
         {"b.input", "c.input", "c.out"}, {{"c.out", 32}}},
        {"connectedWhileOutOfDate", {{"a.out", "b.input"}}, {"set a.input 3", "connect b.out c.input"}, 4,
         {"b.out", "c.input", "c.out"}, {{"c.input", 16}, {"c.out", 32}}},
        {"connectedFromAReadPlugIntoAnOutOfDateOne", {{"a.out", "b.input"}},
         {"set a.input 3", "get c.out", "connect b.sumA c.first"}, 4, {"c.first", "c.out", "c.careless"},
         {{"c.first", 9}, {"c.careless", 12}, {"c.out", 11}}},
        {"disconnectedAfterTheSourceChanged", {{"a.out", "b.input"}, {"b.out", "c.input"}},
         {"set a.input 3", "disconnect a.out b.input"}, 4, {"c.input", "c.out"},
         {{"b.input", 2}, {"b.out", 4}, {"c.out", 8}, {"a.out", 8}}},
        {"reconnectedAfterADisconnect", {{"a.out", "b.input"}},
         {"set a.input 3", "disconnect a.out b.input", "get b.out", "connect a.out b.input"}, 5,
         {"b.input", "b.out"}, {{"b.out", 20}}},
        {"aDiamond", {{"a.out", "b.input"}, {"a.out", "c.input"}, {"b.out", "d.first"}, {"c.out", "d.second"}},
         {"set a.input 1", "get b.out", "get d.second"}, 2, {"d.first", "d.second", "d.out"}, {{"d.out", 18}}},
        {"aChildFedAndItsSiblingSet", {{"a.out", "b.second"}}, {"set a.input 2", "set b.first 1", "get b.careless"}, 3,
         {"b.second", "b.out"}, {{"b.out", 2 + 1 + 6}, {"b.careless", 3 + 1}}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        scene({"a", "b", "c", "d"}, c.connections);
        if (HasFatalFailure()) return;
        for (const std::string& step : c.history) {
            SCOPED_TRACE(step);
            std::istringstream words(step);
            std::string verb, first, second;
            words >> verb >> first >> second;
            if (verb == "set") {
                Result r = session.setAttr(first, Value::real(std::stod(second)));
                ASSERT_TRUE(r) << r.message;
            } else if (verb == "get") {
                (void)session.getAttr(first, nullptr);  // some fail on purpose
            } else {
                Result r = verb == "connect" ? session.connectAttr(first, second) : session.disconnectAttr(first, second);
                ASSERT_TRUE(r) << r.message;
            }
        }
        ASSERT_TRUE(session.setAttr("a.input", Value::real(c.input)));
        for (const std::string& plug : c.dirty) EXPECT_TRUE(session.isDirty(plug)) << plug;
        for (const auto& [plug, value] : c.values) EXPECT_EQ(read(plug, false), shown(value)) << plug;
    }
}

// ---- a type's declarations ----

TEST_F(HostRules, DeclarationsATypeCannotHoldAreRefusedAndChangeNothing) {
    // The statuses the module was given, as it reported them.
    std::vector<std::string> said;
    for (const host::Message& m : loadMessages) said.push_back(shown(m));
    EXPECT_EQ(said,
              (std::vector<std::string>{
                  "error kInvalidParameter addChild triple first",
                  "error kInvalidParameter addChild spare t1",
                  "error kInvalidParameter addChild inner nest",
                  "error kInvalidParameter addChild nest nest",
                  "error kInvalidParameter affects self self",
                  "error kNotImplemented unimplemented: MFnTypedAttribute::create with default data",
                  "error kNotImplemented create seeded",
                  "error kNotImplemented unimplemented: MFnTypedAttribute::create with a data type other than kString",
                  "error kNotImplemented create matrix",
                  "error kNotImplemented unimplemented: MFnNumericAttribute::create with a multi-component type",
                  "error kNotImplemented create vector",
                  "error kInvalidParameter cannot add attribute 'clash' to node type 'fixtureNode': the name is taken",
                  "error kInvalidParameter addAttribute clash",
                  "error kInvalidParameter create noShort",
                  "error kInvalidParameter create (no long name)",
                  "error kInvalidParameter addChild nest (none)",
                  "error kInvalidParameter affects (none) out",
                  "error kInvalidParameter cannot add attribute 'clashingChild' to node type 'fixtureNode': the name is taken",
                  "error kInvalidParameter addAttribute holder",
              }));

    // A child has one parent: `first` stays pair's, t1 triple's, and the
    // compounds keep the children they were given first.
    std::map<std::string, host::AttributeInfo> info;
    for (const host::AttributeInfo& a : session.attributes("fixtureNode")) info[a.longName] = a;
    EXPECT_EQ(info["first"].parent, "pair");
    EXPECT_EQ(info["pair"].children, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(info["triple"].children, (std::vector<std::string>{"t1", "t2", "t3"}));
    EXPECT_EQ(info["t1"].parent, "triple");
    EXPECT_EQ(info["spare"].children, std::vector<std::string>{"lone"});
    EXPECT_EQ(info["nest"].children, std::vector<std::string>{"inner"});
    EXPECT_EQ(info["inner"].children, std::vector<std::string>{"deep"});
    EXPECT_EQ(info["nest"].parent, "");
    // Left out whole: no attribute of the type is named by what the refused ones asked for.
    for (const char* refused : {"clash", "seeded", "matrix", "vector", "clashingChild"})
        EXPECT_EQ(info.count(refused), 0u) << refused;
#ifdef PIXELTAP_TESTS_CALL_LAYER
    EXPECT_EQ(MFnAttribute(MFnAttribute(host::attributeObject("fixtureNode", "first")).parent()).name(), "pair");
    EXPECT_EQ(MFnAttribute(MFnAttribute(host::attributeObject("fixtureNode", "t1")).parent()).name(), "triple");
    EXPECT_EQ(MFnCompoundAttribute(host::attributeObject("fixtureNode", "triple")).numChildren(), 3u);
    EXPECT_EQ(MFnCompoundAttribute(host::attributeObject("fixtureNode", "spare")).numChildren(), 1u);
    EXPECT_EQ(MFnAttribute(host::attributeObject("fixtureNode", "input")).shortName(), "in");
    EXPECT_EQ(MFnAttribute(host::attributeObject("fixtureNode", "deep")).shortName(), "dp");
    // The limits read back as declared: t2 has a maximum and no minimum.
    MFnNumericAttribute limited(host::attributeObject("fixtureNode", "t2"));
    double limit = -1;
    EXPECT_TRUE(limited.hasMax());
    EXPECT_TRUE(limited.getMax(limit));
    EXPECT_EQ(limit, 1.0);
    EXPECT_FALSE(limited.hasMin());
#endif

    // An attribute cannot put itself out of date: `self` stays a plain input,
    // clean from the start, read and set without any compute.
    ASSERT_TRUE(session.createNode("fixtureNode", "n"));
    EXPECT_FALSE(session.isDirty("n.self"));
    host::testing::journalOn();
    EXPECT_EQ(read("n.self", false), "0");
    ASSERT_TRUE(session.setAttr("n.self", Value::real(4)));
    EXPECT_FALSE(session.isDirty("n.self"));
    EXPECT_EQ(read("n.self", false), "4");
    EXPECT_TRUE(host::testing::journal("compute").empty());
    host::testing::journalOff();
    EXPECT_EQ(session.attributeInfo(session.findPlug("n.in")).longName, "input") << "its short name stays input's";
}

// ---- the image reader's limits ----

namespace {

void put(std::string* b, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b->push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

// A 24-bit BI_RGB BMP of black pixels, bottom-up.
std::string writeBmp(const std::string& path, std::uint32_t width, std::uint32_t height) {
    const std::uint32_t row = (width * 3 + 3) / 4 * 4;
    const std::uint32_t pixelBytes = row * height;
    std::string b = "BM";
    put(&b, 54 + pixelBytes, 4);
    put(&b, 0, 4);
    put(&b, 54, 4);
    put(&b, 40, 4);
    put(&b, width, 4);
    put(&b, height, 4);
    put(&b, 1, 2);
    put(&b, 24, 2);
    put(&b, 0, 4);
    put(&b, pixelBytes, 4);
    put(&b, 2835, 4);
    put(&b, 2835, 4);
    put(&b, 0, 4);
    put(&b, 0, 4);
    b.resize(b.size() + pixelBytes, '\0');
    std::ofstream(path, std::ios::binary).write(b.data(), static_cast<std::streamsize>(b.size()));
    return path;
}

}  // namespace

TEST_F(HostRules, TheReaderTakesPicturesUpToItsLimitsExactly) {
    struct Case {
        const char* name;
        std::uint32_t width, height;
        std::uint64_t pixelLimit;
        const char* refusal;  // part of the reason; null: it reads
    };
    const std::uint64_t kDefault = host::Session::defaultPixelLimit();
    static_assert(host::Session::kMaxSide == 65536, "the side rows below are written for this limit");
    const Case kCases[] = {
        {"atThePixelLimit", 4, 3, 12, nullptr},
        {"atThePixelLimitTurned", 3, 4, 12, nullptr},
        {"onePixelOverThePixelLimit", 13, 1, 12, "the BMP picture is 13 x 1 pixels, over the limit of 12 pixels"},
        {"aRowOverThePixelLimit", 4, 4, 12, "the BMP picture is 4 x 4 pixels, over the limit of 12 pixels"},
        {"widthAtTheSideLimit", 65536, 1, kDefault, nullptr},
        {"widthOverTheSideLimit", 65537, 1, kDefault, "65537 x 1 pixels, over the limit"},
        {"heightAtTheSideLimit", 1, 65536, kDefault, nullptr},
        {"heightOverTheSideLimit", 1, 65537, kDefault, "1 x 65537 pixels, over the limit"},
        {"zeroWidth", 0, 4, kDefault, "the BMP file gives its picture a width or height of zero"},
        {"zeroHeight", 4, 0, kDefault, "the BMP file gives its picture a width or height of zero"},
    };
    const std::string path = scratchPath("host_rules_limits.bmp");
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        sink.clear();
        session.setPixelLimit(c.pixelLimit);
        writeBmp(path, c.width, c.height);
        host::testing::EngineImage image;
        const pt_status status = image.read(path);
        if (!c.refusal) {
            ASSERT_EQ(status, PT_SUCCESS) << (sink.texts().empty() ? "" : sink.texts()[0]);
            EXPECT_EQ(image.width(), c.width);
            EXPECT_EQ(image.height(), c.height);
            EXPECT_NE(image.pixels(), nullptr);
            EXPECT_TRUE(sink.messages.empty());
        } else {
            EXPECT_EQ(status, MStatus::kFailure);
            EXPECT_EQ(image.pixels(), nullptr);
            ASSERT_EQ(sink.messages.size(), 1u);
            EXPECT_NE(sink.messages[0].text.find(c.refusal), std::string::npos) << sink.messages[0].text;
        }
    }
    std::remove(path.c_str());
}

#ifdef PIXELTAP_TESTS_CALL_LAYER
// A fault injected into the layer's own getSize reaches the caller with its
// status, for the one call it names.
TEST_F(HostRules, AFaultInjectedIntoGetSizeHitsTheCallItNames) {
    const std::string path = ::testing::TempDir() + "host_rules_size.bmp";
    writeBmp(path, 3, 2);
    MImage image;
    ASSERT_TRUE(image.readFromFile(path.c_str()));
    std::remove(path.c_str());
    host::testing::failNth("getSize", 2, MStatus::kNotFound);
    const MStatus::MStatusCode expected[] = {MStatus::kSuccess, MStatus::kNotFound, MStatus::kSuccess};
    for (MStatus::MStatusCode code : expected) {
        unsigned w = 0, h = 0;
        EXPECT_EQ(image.getSize(w, h), code);
        EXPECT_EQ(w, code == MStatus::kSuccess ? 3u : 0u);
        EXPECT_EQ(h, code == MStatus::kSuccess ? 2u : 0u);
    }
}
#endif

#ifdef PIXELTAP_TESTS_CALL_LAYER
// Memory running out anywhere in a read, the reader's or the reporting and
// journal around it, gives a failed read with no picture or a good read
// with its picture; never a failure that holds one.
TEST_F(HostRules, AReadThatRunsOutOfMemoryFailsWithNoPictureOrSucceedsWithIt) {
    const std::string path = ::testing::TempDir() + "host_rules_memory.bmp";
    writeBmp(path, 3, 2);
    host::testing::journalOn();
    int failures = 0;
    for (long n = 1;; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n));
        MImage image;
        testalloc::failed = false;
        testalloc::failAt = n;
        const MStatus status = image.readFromFile(path.c_str());
        testalloc::failAt = 0;
        unsigned w = 0, h = 0;
        if (!testalloc::failed) {
            EXPECT_TRUE(status);
            break;
        }
        ++failures;
        if (status) {
            EXPECT_NE(image.pixels(), nullptr);
            EXPECT_TRUE(image.getSize(w, h));
            EXPECT_EQ(w * h, 6u);
        } else {
            EXPECT_EQ(status, MStatus::kInsufficientMemory);
            EXPECT_EQ(image.pixels(), nullptr);
        }
    }
    host::testing::journalOff();
    EXPECT_GT(failures, 0);
    std::remove(path.c_str());
}
#endif

// ---- long chains ----

// A chain of any length evaluates, its computes nesting only a few deep,
// because its sources are brought up to date first, in order. A compute
// that pulls what its type does not declare is refused once the nesting
// gets deep, with a message; never a crash.
TEST_F(HostRules, ALongChainEvaluatesAndAnUndeclaredOneIsRefusedBeforeTheStackRunsOut) {
    auto chain = [&](int length, const std::string& output) {
        // Newest first: deleting a chain from its head would dirty all of it each time.
        const std::vector<std::string> old = session.nodes();
        for (auto n = old.rbegin(); n != old.rend(); ++n) ASSERT_TRUE(session.deleteNode(*n));
        for (int i = 0; i < length; ++i) ASSERT_TRUE(session.createNode("fixtureNode", "c" + std::to_string(i)));
        for (int i = 0; i + 1 < length; ++i) {
            Result r = session.connectAttr("c" + std::to_string(i) + "." + output,
                                           "c" + std::to_string(i + 1) + ".input");
            ASSERT_TRUE(r) << r.message;
        }
    };
    struct Case {
        int length;
        const char* output;
        bool evaluates;
    };
    // Requesting the end of a chain of sneaky nests one compute per node.
    const Case kCases[] = {
        {20000, "sumA", true}, {100, "sneaky", true}, {256, "sneaky", true}, {257, "sneaky", false},
        {1000, "sneaky", false}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::to_string(c.length) + " x " + c.output);
        chain(c.length, c.output);
        if (HasFatalFailure()) return;
        const std::string last = "c" + std::to_string(c.length - 1) + "." + c.output;
        Value first, v;
        ASSERT_TRUE(session.getAttr("c0.input", &first));
        Result r = session.getAttr(last, &v);
        if (c.evaluates) {
            ASSERT_TRUE(r) << r.message;
            EXPECT_EQ(v.number, first.number + c.length);  // each node adds one
            // The last node's input, fed through a declared chain, is brought
            // up to date the same way when the chain's head changes.
            if (std::string(c.output) == "sumA") {
                ASSERT_TRUE(session.setAttr("c0.input", Value::real(first.number + 1)));
                Result fed = session.getAttr("c" + std::to_string(c.length - 1) + ".input", &v);
                ASSERT_TRUE(fed) << fed.message;
                EXPECT_EQ(v.number, first.number + c.length);
            }
        } else {
            EXPECT_FALSE(r);
            EXPECT_NE(r.message.find("computes nest deeper than 256"), std::string::npos) << r.message;
            // Refused again when asked again, and the host goes on.
            EXPECT_FALSE(session.getAttr(last, &v));
            EXPECT_TRUE(session.getAttr("c0.sneaky", &v));
        }
    }

    // A long chain reached twice, once through a node that depends on it too
    // (a diamond): every source is brought up to date before what it feeds,
    // so nothing nests deep.
    chain(1000, "sumA");
    if (HasFatalFailure()) return;
    for (const char* n : {"y", "r"}) ASSERT_TRUE(session.createNode("fixtureNode", n));
    for (const auto& [from, to] : Connections{{"c999.sumA", "y.input"}, {"c999.sumA", "r.first"}, {"y.sumA", "r.second"}})
        ASSERT_TRUE(session.connectAttr(from, to));
    Value end, joined;
    Result r = session.getAttr("r.out", &joined);
    ASSERT_TRUE(r) << r.message;
    ASSERT_TRUE(session.getAttr("c999.sumA", &end));
    Value input;
    ASSERT_TRUE(session.getAttr("r.input", &input));
    EXPECT_EQ(joined.number, 2 * input.number + end.number + (end.number + 1));
}

// Whatever a module's compute throws ends in the layer as a failed compute:
// undone like any other, reported, and the host goes on.
TEST_F(HostRules, AComputeThatThrowsIsAFailedCompute) {
    ASSERT_TRUE(session.createNode("fixtureNode", "n"));
    Value v;
    Result r = session.getAttr("n.thrower", &v);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.message, "cannot evaluate n.thrower: compute of n.thrower failed (kFailure)");
    EXPECT_TRUE(session.isDirty("n.thrower")) << "the write before the throw is undone";
    ASSERT_TRUE(session.setAttr("n.count", Value::integer(3)));
    EXPECT_TRUE(session.getAttr("n.careless", &v));
}

// ---- plug names ----

// One reader of plug names for the whole host: an attribute by its long or
// short name, or by a path through its parents, each step by either name.
TEST_F(HostRules, PlugNamesNameAnAttributeOrAPathThroughItsParents) {
    ASSERT_TRUE(session.createNode("fixtureNode", "n"));
    struct Case {
        const char* plug;
        const char* attribute;  // what it names, or null
        const char* refusal;    // the message when it names nothing
    };
    const Case kCases[] = {
        {"n.first", "first", nullptr},
        {"n.f1", "first", nullptr},
        {"n.pair.first", "first", nullptr},
        {"n.pr.f1", "first", nullptr},
        {"n.triple.t2", "t2", nullptr},
        {"n.nest.inner.deep", "deep", nullptr},
        {"n.ns.ir.dp", "deep", nullptr},
        {"n.inner.deep", "deep", nullptr},
        {"n.nest.deep", nullptr, "node 'n' has no attribute 'nest.deep'"},
        {"n.pair.inner.deep", nullptr, "node 'n' has no attribute 'pair.inner.deep'"},
        {"n.sum.first", nullptr, "node 'n' has no attribute 'sum.first'"},
        {"n.first.pair", nullptr, "node 'n' has no attribute 'first.pair'"},
        {"n.pair.pair.first", nullptr, "node 'n' has no attribute 'pair.pair.first'"},
        {"n.nothing", nullptr, "node 'n' has no attribute 'nothing'"},
        {"ghost.first", nullptr, "no node named 'ghost'"},
        {"n.", nullptr, "'n.' is not a plug (node.attribute)"},
        {".first", nullptr, "'.first' is not a plug (node.attribute)"},
        {"nfirst", nullptr, "'nfirst' is not a plug (node.attribute)"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.plug);
        Result r;
        const host::PlugRef plug = session.findPlug(c.plug, &r);
        // The lookup the command line words its own refusals from agrees.
        const host::PlugLookup found = session.lookupPlug(c.plug);
        EXPECT_EQ(static_cast<bool>(found), c.attribute != nullptr);
        if (c.attribute) {
            ASSERT_TRUE(plug) << r.message;
            EXPECT_EQ(session.attributeInfo(plug).longName, c.attribute);
            EXPECT_EQ(found.plug.attribute, plug.attribute);
        } else {
            EXPECT_FALSE(plug);
            EXPECT_EQ(r.message, c.refusal);
        }
    }
}

// ---- values through connections ----

// A connection converts what it carries to the destination's type, as
// setAttr does, but holds it to no minimum or maximum and says nothing.
TEST_F(HostRules, ValuesThroughAConnectionAreConvertedToTheDestinationsTypeWithoutAWarning) {
    struct Case {
        const char* name;
        double sent;
        double tiny, count, flag, ratio, input;  // byte, long, bool, float, double (min 0, max 10)
    };
    const Case kCases[] = {
        {"pastAByte", 300, 255, 300, 1, 300, 300},
        {"aNegative", -2.7, 0, -2, 1, static_cast<double>(-2.7f), -2.7},
        {"aFraction", 255.7, 255, 255, 1, static_cast<double>(255.7f), 255.7},
        {"belowOne", 0.1, 0, 0, 1, static_cast<double>(0.1f), 0.1},
        {"pastALong", 3e9, 255, 2147483647, 1, 3e9, 3e9},
        {"zero", 0, 0, 0, 0, 0, 0},
    };
    scene({"src", "n"},
          {{"src.first", "n.tiny"}, {"src.first", "n.count"}, {"src.first", "n.flag"}, {"src.first", "n.ratio"},
           {"src.first", "n.input"}});
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        sink.clear();
        ASSERT_TRUE(session.setAttr("src.first", Value::real(c.sent)));
        for (bool cheap : {false, true}) {
            EXPECT_EQ(read("n.tiny", cheap), shown(c.tiny));
            EXPECT_EQ(read("n.count", cheap), shown(c.count));
            EXPECT_EQ(read("n.flag", cheap), shown(c.flag));
            EXPECT_EQ(read("n.ratio", cheap), shown(c.ratio));
            EXPECT_EQ(read("n.input", cheap), shown(c.input));
        }
        EXPECT_TRUE(sink.messages.empty()) << sink.messages[0].text;
    }
}

// ---- outputs declared through a compound ----

// An output declared affected as a compound has children that are outputs
// too; a compound whose children alone are declared is out of date with
// them. Either way a change of the input reaches every part, on the node
// and downstream.
TEST_F(HostRules, ACompoundOutputIsOutOfDateWholeWhetherDeclaredAsAWholeOrChildByChild) {
    struct Case {
        const char* plug;
        const char* fresh;  // once n.input is 4; m.out = 2 * m.input + the pair
        bool staysDirty;    // its compute leaves it, or a child of it, dirty
    };
    const Case kCases[] = {
        {"n.whole", "(14 24)", false}, {"n.w1", "14", false},         {"n.whole.w2", "24", false},
        {"n.parts", "(8 12)", true},   {"n.p1", "8", false},          {"n.p2", "12", true},
        {"m.pair", "(14 24)", false},  {"m.out", "40", false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.plug);
        scene({"n", "m"}, {{"n.whole", "m.pair"}});
        if (HasFatalFailure()) return;
        EXPECT_EQ(session.isDirty(c.plug), c.staysDirty);
        ASSERT_TRUE(session.setAttr("n.input", Value::real(4)));
        EXPECT_TRUE(session.isDirty(c.plug));
        EXPECT_EQ(read(c.plug, false), c.fresh);
        EXPECT_EQ(session.isDirty(c.plug), c.staysDirty);
    }
}

// ---- strings through compute ----

// A compute sees a string input as it was set (empty on a fresh node, and
// when set to nothing), writes a string output, and cleans it through its
// data handle: read twice, it is computed once.
TEST_F(HostRules, AComputeReadsAndWritesStringsAsTheyWereSet) {
    struct Case {
        const char* name;
        const char* label;  // null: never set
    };
    constexpr Case kCases[] = {{"fresh", nullptr}, {"empty", ""}, {"text", "some text"}, {"again", "a"}};
    ASSERT_TRUE(session.createNode("fixtureNode", "n"));
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        if (c.label) {
            ASSERT_TRUE(session.setAttr("n.label", Value::string(c.label)));
        }
        const std::string label = c.label ? c.label : "";
        EXPECT_TRUE(session.isDirty("n.echo"));
        host::testing::journalClear();
        host::testing::journalOn();
        EXPECT_EQ(read("n.echo", false), "'" + label + "'");
        EXPECT_EQ(read("n.echo", false), "'" + label + "'");
        EXPECT_EQ(read("n.labelLength", false), shown(static_cast<double>(label.size())));
        host::testing::journalOff();
        EXPECT_EQ(host::testing::journal("compute"), std::vector<std::string>{"compute echo"});
        EXPECT_FALSE(session.isDirty("n.echo"));
    }
}

// ---- the journal ----

// Each write of a compute is journaled as the module made it: an int in
// full, a bool as true or false, a double in its shortest form, a string as
// it is.
TEST_F(HostRules, TheJournalRecordsEachWriteAsTheModuleMadeIt) {
    struct Case {
        const char* name;
        const char* plug;
        Value value;
        const char* requested;
        std::vector<std::string> sets;
    };
    const Case kCases[] = {
        {"anOddInt", "n.count", Value::integer(3), "n.counted", {"set counted 3", "set odd true"}},
        {"aLargeEvenInt", "n.count", Value::integer(1000000), "n.odd", {"set counted 1000000", "set odd false"}},
        {"aNegativeInt", "n.count", Value::integer(-7), "n.counted", {"set counted -7", "set odd true"}},
        {"aDouble", "n.input", Value::real(0.1), "n.out", {"set out 0.2"}},
        {"aString", "n.label", Value::string("some text"), "n.echo", {"set echo some text", "set labelLength 9"}},
    };
    ASSERT_TRUE(session.createNode("fixtureNode", "n"));
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(session.setAttr(c.plug, c.value));
        host::testing::journalClear();
        host::testing::journalOn();
        EXPECT_TRUE(session.getAttr(c.requested, nullptr));
        host::testing::journalOff();
        EXPECT_EQ(host::testing::journal("set"), c.sets);
    }
}

// ---- what a compute may ask of its data block ----

// Attributes that are not the node's (one whose addAttribute was refused,
// one never added) are refused to a compute with kInvalidParameter, and
// writes through the handles it got change nothing.
TEST_F(HostRules, ADataBlockRefusesAttributesThatAreNotTheNodes) {
    ASSERT_TRUE(session.createNode("fixtureNode", "n"));
    Result r = session.getAttr("n.foreign", nullptr);
    EXPECT_EQ(r.status, MStatus::kInvalidParameter);
    EXPECT_EQ(r.message, "cannot evaluate n.foreign: compute of n.foreign failed (kInvalidParameter)");
    EXPECT_TRUE(session.isDirty("n.foreign"));
    EXPECT_TRUE(sink.messages.empty()) << "a number takes no text: " << sink.messages[0].text;
    EXPECT_EQ(read("n.in", false), "1") << "input, which clash's short name would have named";
}

// A compute that reads its own plug gets the value stored there, without
// computing it again.
TEST_F(HostRules, AComputeReadingItsOwnPlugGetsItsStoredValue) {
    ASSERT_TRUE(session.createNode("fixtureNode", "n"));
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(session.setAttr("n.count", Value::integer(round)));
        host::testing::journalClear();
        host::testing::journalOn();
        EXPECT_EQ(read("n.runs", false), shown(round));
        host::testing::journalOff();
        EXPECT_EQ(host::testing::journal("compute"), std::vector<std::string>{"compute runs"});
    }
}

// A compound fed from one whose compute fails is not cleaned by the read
// that fails: it is read again, and fresh, once the source is mended.
TEST_F(HostRules, ACompoundFedFromAFailingSourceStaysOutOfDate) {
    scene({"a", "b"}, {{"a.whole", "b.pair"}});
    ASSERT_TRUE(session.setAttr("a.fail", Value::boolean(true)));
    Result r = session.getAttr("b.pair", nullptr);
    EXPECT_EQ(r.status, MStatus::kFailure);
    EXPECT_NE(r.message.find("cannot evaluate b.pair: compute of a."), std::string::npos) << r.message;
    EXPECT_TRUE(session.isDirty("b.pair"));
    ASSERT_TRUE(session.setAttr("a.fail", Value::boolean(false)));
    EXPECT_EQ(read("b.pair", false), "(11 21)");
    EXPECT_FALSE(session.isDirty("b.pair"));
}

// An upstream failure fails only the computes that read it: sneaky is
// declared to follow count but reads input, so a failure feeding count does
// not touch it, and a string connection carries its text.
TEST_F(HostRules, AFailureFailsOnlyWhatReadsItAndAStringConnectionCarriesText) {
    scene({"a", "c", "r"}, {{"a.out", "r.count"}, {"c.out", "r.input"}, {"c.label", "r.echo"}});
    ASSERT_TRUE(session.setAttr("c.label", Value::string("carried")));
    ASSERT_TRUE(session.setAttr("a.fail", Value::boolean(true)));
    ASSERT_TRUE(session.setAttr("a.input", Value::real(3)));
    EXPECT_EQ(read("r.sneaky", false), "3") << "c.out = 2, plus one";
    EXPECT_EQ(read("r.echo", false), "'carried'");
}

// A compute that writes and then fails is undone however deep it runs in a
// nest of computes, the deepest the host allows included: a chain of sneaky
// nodes nests one compute per node, ending in one whose out fails.
TEST_F(HostRules, AFailedComputeIsUndoneAtEveryNestingDepth) {
    for (const int depth : {2, 255, 256}) {
        SCOPED_TRACE(depth);
        for (const std::string& n : session.nodes()) ASSERT_TRUE(session.deleteNode(n));
        for (int i = 0; i < depth; ++i) ASSERT_TRUE(session.createNode("fixtureNode", "c" + std::to_string(i)));
        ASSERT_TRUE(session.connectAttr("c0.out", "c1.input"));
        for (int i = 1; i + 1 < depth; ++i)
            ASSERT_TRUE(session.connectAttr("c" + std::to_string(i) + ".sneaky", "c" + std::to_string(i + 1) + ".input"));
        ASSERT_TRUE(session.setAttr("c0.label", Value::string("kept")));
        ASSERT_TRUE(session.setAttr("c0.fail", Value::boolean(true)));
        Value v;
        EXPECT_FALSE(session.getAttr("c" + std::to_string(depth - 1) + ".sneaky", &v));
        ASSERT_TRUE(session.getAttr("c0.label", &v));
        EXPECT_EQ(v.text, "kept") << "the failed compute's write is undone";
        EXPECT_TRUE(session.isDirty("c0.out"));
        EXPECT_TRUE(session.isDirty("c0.sumA"));
    }
}
