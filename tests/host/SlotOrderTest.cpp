// MPxNode's virtual operations in the application's slot order: a module
// built against a declaration of the base class of its own, in that order
// (fixtures/slot-order), has each operation called through the host's base
// class and the right one of its overrides, or the base's, runs.
#include "HostTestSupport.h"

#include <cstdlib>
#include <string>
#include <vector>

#ifdef _WIN32
#  define WIN32_LEAN_AND_MEAN
#  include <windows.h>
#else
#  include <dlfcn.h>
#endif

namespace {

// The interface layer's probe of the operations the engine never calls,
// found by its C name: the layer may be built in another C++ ABI.
using SlotProbe = void (*)(void* object, char* out, unsigned size);

SlotProbe slotProbe() {
#ifdef _WIN32
    return reinterpret_cast<SlotProbe>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"OpenMaya.dll"), "pixeltap_probe_node_slots")));
#else
    return reinterpret_cast<SlotProbe>(dlsym(RTLD_DEFAULT, "pixeltap_probe_node_slots"));
#endif
}

class SlotOrderTest : public ::testing::Test {
protected:
    void SetUp() override {
        session.setMessageSink(&sink);
        host::Result loaded = session.loadPlugin(FIXTURE_SLOTS);
        ASSERT_TRUE(loaded) << loaded.message;
    }
    // The slots the module reported since the last call.
    std::vector<std::string> ran() {
        std::vector<std::string> texts = sink.texts();
        sink.clear();
        return texts;
    }

    host::CapturingSink sink;
    host::Session session;
};

TEST_F(SlotOrderTest, EachOperationReachesItsOwnSlot) {
    // postConstructor, at creation; it names the node's object.
    ASSERT_TRUE(session.createNode("slotNode", "a"));
    std::vector<std::string> created = ran();
    ASSERT_EQ(created.size(), 1u);
    const std::string prefix = "slot postConstructor 0x";
    ASSERT_EQ(created[0].rfind(prefix, 0), 0u) << created[0];
    void* object = reinterpret_cast<void*>(std::strtoul(created[0].c_str() + prefix.size(), nullptr, 16));
    ASSERT_TRUE(session.createNode("slotNode", "b"));
    ran();

    // compute, for a requested output.
    ASSERT_TRUE(session.setAttr("a.in", host::Value::real(2)));
    host::Value value;
    ASSERT_TRUE(session.getAttr("a.out", &value));
    EXPECT_EQ(value.number, 4.0);
    EXPECT_EQ(ran(), std::vector<std::string>{"slot compute"});

    // legalConnection on both ends; connectionMade is the base's (nothing
    // reported); connectionBroken on both ends.
    ASSERT_TRUE(session.connectAttr("a.out", "b.in"));
    EXPECT_EQ(ran(), (std::vector<std::string>{"slot legalConnection", "slot legalConnection"}));
    ASSERT_TRUE(session.disconnectAttr("a.out", "b.in"));
    EXPECT_EQ(ran(), (std::vector<std::string>{"slot connectionBroken", "slot connectionBroken"}));

    // The operations the host never calls, through the layer's base class.
    SlotProbe probe = slotProbe();
    ASSERT_NE(probe, nullptr);
    char answers[512] = {};
    probe(object, answers, sizeof answers);
    EXPECT_EQ(std::string(answers),
              "getInternalValueInContext 0\n"  // the base's: false
              "setInternalValueInContext 1\n"
              "getInternalValue 1\n"
              "setInternalValue 1\n"
              "copyInternalData -\n"
              "legalDisconnection 0\n"  // kSuccess, where the base answers kUnknownParameter
              "setDependentsDirty 8\n"  // kEndOfFile, where the base answers kSuccess
              "shouldSave 1\n"
              "type 1\n"                // kLocatorNode, where the base answers kDependNode
              "isAbstractClass 0\n");   // the base's
    EXPECT_EQ(ran(), (std::vector<std::string>{"slot setInternalValueInContext", "slot getInternalValue",
                                               "slot setInternalValue", "slot copyInternalData",
                                               "slot legalDisconnection", "slot setDependentsDirty",
                                               "slot shouldSave", "slot type"}));

    // The destructor, when the node goes.
    ASSERT_TRUE(session.deleteNode("a"));
    EXPECT_EQ(ran(), std::vector<std::string>{"slot destructor"});
}

}  // namespace
