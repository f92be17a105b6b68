// The module loader, through real modules opened with the platform's loader.
#include "Allocations.h"
#include "Engine.h"
#include "HostTestSupport.h"

#ifdef PIXELTAP_TESTS_CALL_LAYER
#include <maya/MDataBlock.h>
#include <maya/MDataHandle.h>
#include <maya/MFnCompoundAttribute.h>
#include <maya/MFnNumericAttribute.h>
#include <maya/MFnPlugin.h>
#include <maya/MPxNode.h>
#endif

#include <algorithm>
#include <functional>
#include <new>
#include <stdexcept>
#include <tuple>

#ifndef _WIN32
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#endif

namespace {

// Cuts away the folder part and the last extension, so "build/fixtureNode.so" gives "fixtureNode".
// With no slash, find_last_of gives npos and adding 1 wraps to 0, which keeps the whole path; with
// no dot, the npos count keeps the whole file name. A backslash does not count as a separator.
std::string stem(const std::string& path) {
    std::string file = path.substr(path.find_last_of('/') + 1);
    return file.substr(0, file.find_last_of('.'));
}

// compare clamps the count to the length of s, so a line shorter than the prefix compares unequal
// instead of throwing.
bool startsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

// The address after the last '@' of a journal line.
std::string addressOf(const std::string& line) { return line.substr(line.find_last_of('@') + 1); }

}  // namespace

// Gives each test a session of its own with a sink that captures what it reports. The journal and
// the injected faults live outside the session, in host::testing, so they have to be reset around
// each test or one test's entries would be counted in the next.
class LoaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        host::testing::journalOff();
        host::testing::journalClear();
        host::testing::clearFaults();
        session.setMessageSink(&sink);
    }
    // Runs before the members are destroyed, so the session's own destructor works with the
    // journal off and without leftover faults.
    void TearDown() override {
        host::testing::journalOff();
        host::testing::journalClear();
        host::testing::clearFaults();
    }
    // Declared before the session and so destroyed after it: a session still sends messages while
    // it ends, and the sink it holds a pointer to must outlive that.
    host::CapturingSink sink;
    host::Session session;
};

TEST_F(LoaderTest, LoadsAModuleAndRecordsWhatItToldMFnPlugin) {
    host::Result r = session.loadPlugin(FIXTURE_NODE);
    ASSERT_TRUE(r) << r.message;
    // A successful load hands back the module's name in text; the later calls use that name, not
    // the path.
    EXPECT_EQ(r.text, "fixtureNode");
    EXPECT_EQ(session.loadedPlugins(), std::vector<std::string>{"fixtureNode"});
    EXPECT_EQ(session.pluginVendor("fixtureNode"), "fixture vendor");
    EXPECT_EQ(session.pluginVersion("fixtureNode"), "2.5") << "the unload entry's defaults must not overwrite it";
    EXPECT_TRUE(session.hasNodeType("fixtureNode"));
    EXPECT_EQ(session.nodeTypeId("fixtureNode"), 0x7f001u);
    EXPECT_TRUE(sink.messages.empty());

    // Loading the same path twice is an error, not a second reference to the module.
    host::Result again = session.loadPlugin(FIXTURE_NODE);
    EXPECT_FALSE(again);
    EXPECT_NE(again.message.find("loaded already"), std::string::npos) << again.message;
}

// A callback table of another size comes from a layer of another build: it is
// refused, saying so, and the layer attached stays, so modules still run.
TEST_F(LoaderTest, ALayerTableOfAnotherSizeIsRefusedAndTheAttachedOneStays) {
    // Loaded first so that the loop has a node type to create, which needs a working layer.
    ASSERT_TRUE(session.loadPlugin(FIXTURE_NODE));
    // No size at all, one pointer too small and one pointer too large: a table that is bigger is
    // refused just as one that is smaller.
    const std::uint32_t kSizes[] = {0, sizeof(pt_layer) - sizeof(void*), sizeof(pt_layer) + sizeof(void*)};
    for (std::uint32_t size : kSizes) {
        SCOPED_TRACE(size);
        sink.clear();
        // Value-initialized, so its callbacks are null; were it attached, creating a node through
        // it could not work.
        pt_layer other{};
        other.size = size;
        EXPECT_EQ(pt_attach_layer(&other), PT_INVALID_PARAMETER);
        // Detaching a table that was refused must not take away the one that is attached; the
        // createNode below checks that.
        pt_detach_layer(&other);
        EXPECT_EQ(sink.texts(), std::vector<std::string>{"cannot attach the interface layer: its callback table is " +
                                                         std::to_string(size) + " bytes, this engine's " +
                                                         std::to_string(sizeof(pt_layer)) +
                                                         " (the two are of different builds)"});
        // Made through the layer's creator, which the refused table has none of.
        host::Result made = session.createNode("fixtureNode");
        EXPECT_TRUE(made) << made.message;
    }
}

// What a layer names as unimplemented is said once, under its name; a call
// that names nothing is shown as "?".
TEST_F(LoaderTest, AnUnimplementedCallNamedAtTheBoundaryIsReportedOnce) {
    // The repeated name adds no second message, so three calls leave two texts.
    pt_unimplemented("MFnThing::act");
    pt_unimplemented("MFnThing::act");
    pt_unimplemented(nullptr);
    EXPECT_EQ(sink.texts(), (std::vector<std::string>{"unimplemented: MFnThing::act", "unimplemented: ?"}));
}

// Each case stops the load at another stage. The opened and started flags tell how far it gets,
// and the journal is counted against them: a missing file gives neither entry, a module with a bad
// version is opened and closed without running its entry point, and a failing initializePlugin
// gives both.
TEST_F(LoaderTest, RefusesModulesItCannotStart) {
    struct Case {
        const char* name;
        const char* path;
        MStatus::MStatusCode status;
        const char* says;
        bool opened;
        bool started;  // initializePlugin was called
    };
    const Case kCases[] = {
        {"newerInterface", FIXTURE_NEWER, MStatus::kFailure, "601", true, false},
        {"garbledVersion", FIXTURE_GARBLED, MStatus::kFailure, "not a decimal number", true, false},
#ifndef _WIN32
        {"tenDigitVersion", FIXTURE_LONG_VERSION, MStatus::kFailure, "not a decimal number", true, false},
        {"emptyVersion", FIXTURE_EMPTY_VERSION, MStatus::kFailure, "not a decimal number", true, false},
#endif
        {"noVersion", FIXTURE_UNVERSIONED, MStatus::kFailure, "exports no MApiVersion", true, false},
        {"initializePluginFails", FIXTURE_FAILING, MStatus::kInvalidParameter, "initializePlugin", true, true},
        // It could never be asked to give its types back before it is closed.
        {"noUninitializePlugin", FIXTURE_NO_UNINITIALIZE, MStatus::kFailure, "exports no uninitializePlugin", true,
         false},
        {"missingFile", "/nonexistent/module.so", MStatus::kFailure, "/nonexistent/module.so", false, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case so that the counts below belong to a single load.
        host::testing::journalClear();
        host::testing::journalOn();
        host::Result r = session.loadPlugin(c.path);
        host::testing::journalOff();
        // When initializePlugin itself fails, its own status comes through (kInvalidParameter
        // here); the host's own refusals are kFailure.
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.message.find(c.says), std::string::npos) << r.message;
        EXPECT_TRUE(session.loadedPlugins().empty());
        EXPECT_FALSE(session.hasNodeType("fixtureNode"));
        EXPECT_EQ(host::testing::journal("close").size(), c.opened ? 1u : 0u)
            << "a module that was opened is closed again";
        EXPECT_EQ(host::testing::journal("initializePlugin").size(), c.started ? 1u : 0u);
    }
    // The host's refusals go into the Result and not to the sink, so over all the cases the sink
    // holds just the one line from the module that did run.
    EXPECT_EQ(sink.texts(), std::vector<std::string>{"fixture refuses to start"});
}

#ifndef _WIN32
// A module built for an older interface than this host's loads.
TEST_F(LoaderTest, AModuleBuiltForAnOlderInterfaceLoads) {
    host::Result r = session.loadPlugin(FIXTURE_OLDER);
    ASSERT_TRUE(r) << r.message;
    // The module is fixtureOlder while the type it registers is fixtureNode: a module's name and
    // its types' names are separate.
    EXPECT_EQ(r.text, "fixtureOlder");
    EXPECT_TRUE(session.hasNodeType("fixtureNode"));
}
#endif

#ifdef _WIN32
// A module whose imports the host cannot satisfy is refused by the
// platform's loader; the message names what is missing, not only the
// loader's error number, and the host carries on.
TEST_F(LoaderTest, RefusesAModuleWhoseImportsAreNotThereNamingWhat) {
    struct Case {
        const char* name;
        const char* path;
        const char* says;
    };
    const Case kCases[] = {
        {"missingDll", FIXTURE_MISSING_DLL,
         "it needs pixeltapAbsent.dll, which cannot be found or loaded"},
        {"missingEntry", FIXTURE_MISSING_ENTRY,
         "it imports pixeltap_absent_entry from OpenMaya.dll, which has no such entry"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        host::Result r = session.loadPlugin(c.path);
        EXPECT_EQ(r.status, MStatus::kFailure);
        EXPECT_NE(r.message.find(c.says), std::string::npos) << r.message;
        EXPECT_TRUE(session.loadedPlugins().empty());
    }
    // The same session must still load a good module after both refusals.
    host::Result loaded = session.loadPlugin(FIXTURE_NODE);
    EXPECT_TRUE(loaded) << loaded.message;
}
#endif

TEST_F(LoaderTest, UnloadIsRefusedWhileNodesExistUnlessForced) {
    ASSERT_TRUE(session.loadPlugin(FIXTURE_NODE));
    ASSERT_TRUE(session.createNode("fixtureNode", "n"));
    // Without the force flag an existing node blocks the unload, and the type stays registered.
    host::Result refused = session.unloadPlugin("fixtureNode");
    EXPECT_FALSE(refused);
    EXPECT_NE(refused.message.find("n"), std::string::npos) << refused.message;
    EXPECT_TRUE(session.hasNodeType("fixtureNode"));

    // The second argument forces the unload: the nodes of the module's types are deleted, then
    // neither the types nor the module remain.
    host::Result forced = session.unloadPlugin("fixtureNode", true);
    ASSERT_TRUE(forced) << forced.message;
    EXPECT_TRUE(session.nodes().empty());
    EXPECT_FALSE(session.hasNodeType("fixtureNode"));
    EXPECT_TRUE(session.loadedPlugins().empty());
    // The name is no longer that of a loaded module, so a repeated unload fails.
    EXPECT_FALSE(session.unloadPlugin("fixtureNode"));
}

TEST_F(LoaderTest, AFailedUninitializeLeavesTheModuleLoaded) {
    ASSERT_TRUE(session.loadPlugin(FIXTURE_NODE));
    // Makes the first deregisterNode call fail with this status. It travels back through the
    // module's uninitializePlugin and becomes the status of the unload.
    host::testing::failNth("deregisterNode", 1, MStatus::kNotFound);
    host::Result r = session.unloadPlugin("fixtureNode");
    EXPECT_EQ(r.status, MStatus::kNotFound);
    // The type is still registered and its code is in the module, so the module has to stay loaded
    // with it.
    EXPECT_EQ(session.loadedPlugins(), std::vector<std::string>{"fixtureNode"});
    EXPECT_TRUE(session.hasNodeType("fixtureNode"));
    EXPECT_EQ(sink.texts(), std::vector<std::string>{"deregisterNode failed"});
    EXPECT_EQ(session.pluginVendor("fixtureNode"), "fixture vendor") << "the unload entry's MFnPlugin names nobody";
    ASSERT_EQ(sink.messages.size(), 1u);
    EXPECT_EQ(sink.messages[0].code, MStatus::kNotFound);
    EXPECT_TRUE(session.unloadPlugin("fixtureNode")) << "the fault was for the first call only";
}

TEST_F(LoaderTest, AnInjectedRegistrationFailureFailsTheLoadWithThatStatus) {
    // The first registerNode call fails; the module passes that status on from initializePlugin,
    // and the load reports it unchanged instead of a general failure.
    host::testing::failNth("registerNode", 1, MStatus::kInsufficientMemory);
    host::Result r = session.loadPlugin(FIXTURE_NODE);
    EXPECT_EQ(r.status, MStatus::kInsufficientMemory);
    EXPECT_FALSE(session.hasNodeType("fixtureNode"));
    EXPECT_TRUE(session.loadedPlugins().empty());
}

// A fault injected into the first of a type's declarations of a kind reaches
// the module as that call's status, and the type is as the module then made
// it: without what the call would have declared, or not at all.
TEST_F(LoaderTest, AnInjectedFaultInADeclarationReachesTheModuleAndShapesTheType) {
    // Looks an attribute up by its long name. An attribute that is not in the type gives a default
    // AttributeInfo with an empty longName, which the addChild case relies on to tell that "first"
    // is missing.
    auto info = [&](const std::string& name) {
        for (const host::AttributeInfo& a : session.attributes("fixtureNode"))
            if (a.longName == name) return a;
        return host::AttributeInfo{};
    };
    // op is the call that fails, loads tells whether the module still loads after it, and check
    // looks at the resulting type and runs just for the cases that load.
    struct Case {
        const char* op;
        bool loads;
        std::function<void()> check;
    };
    // A failed create or addAttribute ends the load, while a failed setMin, addChild or
    // attributeAffects leaves a type that lacks just that declaration.
    const Case kCases[] = {
        {"create", false, [] {}},
        {"addAttribute", false, [] {}},
        {"setMin", true, [&] { EXPECT_FALSE(info("input").hasMin); }},
        {"addChild", true,
         [&] {
             EXPECT_EQ(info("pair").children, std::vector<std::string>{"second"});
             EXPECT_EQ(info("first").longName, "") << "a child left out is not in the type";
         }},
        {"attributeAffects", true,
         [&] {
             // The output of a new node may be out of date from the start, so it is read once to
             // bring it up to date. Setting the input would then make it dirty if the relation had
             // been declared; it stays clean because that first declaration failed.
             ASSERT_TRUE(session.createNode("fixtureNode", "n"));
             ASSERT_TRUE(session.getAttr("n.out", nullptr));
             ASSERT_TRUE(session.setAttr("n.input", host::Value::real(2)));
             EXPECT_FALSE(session.isDirty("n.out")) << "input was never declared to affect out";
             EXPECT_TRUE(session.isDirty("n.sum"));
         }},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.op);
        // Clears what an earlier case set before the count starts at its first call.
        host::testing::clearFaults();
        host::testing::failNth(c.op, 1, MStatus::kInsufficientMemory);
        host::Result r = session.loadPlugin(FIXTURE_NODE);
        // Cleared again before the unload, so that the fault cannot reach calls made there.
        host::testing::clearFaults();
        EXPECT_EQ(static_cast<bool>(r), c.loads) << r.message;
        EXPECT_EQ(session.hasNodeType("fixtureNode"), c.loads);
        // An ASSERT inside a check returns from that lambda alone, so the loop still goes on to
        // the unload below.
        if (c.loads) c.check();
        if (r) {
            // Forced, because the attributeAffects case leaves its node "n" behind. The next case
            // needs the module out of the session to load it again.
            ASSERT_TRUE(session.unloadPlugin("fixtureNode", true));
        }
    }
}

// The module's static MTypeId and twelve MObjects are built when it is opened
// and destroyed, in reverse, when it is closed: after its type is gone.
TEST_F(LoaderTest, StaticObjectsLiveFromOpenToCloseAsTheJournalShows) {
    host::testing::journalOn();
    ASSERT_TRUE(session.loadPlugin(FIXTURE_NODE));
    ASSERT_TRUE(session.unloadPlugin("fixtureNode"));
    host::testing::journalOff();
    std::vector<std::string> j = host::testing::journal();

    // Gives the index of the first journal line with the prefix, or j.size() when there is none,
    // so a missing line sorts after the others.
    auto at = [&](const std::string& prefix) {
        return std::find_if(j.begin(), j.end(), [&](const std::string& l) { return startsWith(l, prefix); }) -
               j.begin();
    };
    // The module's static constructors write between the "load" line and the initializePlugin
    // line, and its static destructors after the "close" line. These positions cut the journal
    // into those stretches.
    std::ptrdiff_t load = at("load "), init = at("initializePlugin"), uninit = at("uninitializePlugin"),
                   close = at("close " + stem(FIXTURE_NODE));
    // Without a close line the scan for destroyed objects would have nothing to start from, so the
    // test stops here.
    ASSERT_LT(close, static_cast<std::ptrdiff_t>(j.size()));

    std::vector<std::string> built, destroyed;
    std::string typeIdBuilt, typeIdDestroyed;
    // From the start of the load up to the entry point, the MObjects journaled are the module's
    // statics. 520193 is 0x7f001, the fixture type's id, in decimal.
    for (std::ptrdiff_t i = load; i < init; ++i) {
        if (startsWith(j[i], "MObject @")) built.push_back(addressOf(j[i]));
        if (startsWith(j[i], "MTypeId 520193 @")) typeIdBuilt = addressOf(j[i]);
    }
    for (std::ptrdiff_t i = close; i < static_cast<std::ptrdiff_t>(j.size()); ++i) {
        if (startsWith(j[i], "~MObject @")) destroyed.push_back(addressOf(j[i]));
        if (startsWith(j[i], "~MTypeId 520193 @")) typeIdDestroyed = addressOf(j[i]);
    }
    ASSERT_EQ(built.size(), 12u);
    // C++ destroys static objects in the reverse order of their construction, so the reversed list
    // of addresses must match the destroyed list entry by entry, not just in number.
    std::reverse(built.begin(), built.end());
    EXPECT_EQ(destroyed, built);
    EXPECT_FALSE(typeIdBuilt.empty());
    EXPECT_EQ(typeIdDestroyed, typeIdBuilt);
    // Destroyed last means built first: the type id comes ahead of the MObjects in the module.
    EXPECT_TRUE(startsWith(j.back(), "~MTypeId 520193 @")) << "the type id is destroyed last";

    std::vector<std::string> reg = host::testing::journal("registerNode");
    std::vector<std::string> dereg = host::testing::journal("deregisterNode");
    ASSERT_EQ(reg.size(), 1u);
    ASSERT_EQ(dereg.size(), 1u);
    // The address after id@ is that of the module's own static MTypeId, which shows that the call
    // was handed that very object and not a temporary copy.
    EXPECT_EQ(reg[0], "registerNode fixtureNode 520193 id@" + typeIdBuilt);
    EXPECT_EQ(dereg[0], "deregisterNode 520193 id@" + typeIdBuilt);
    // The module is asked to give its types back while it is still open; after the close its code
    // could not run.
    EXPECT_LT(uninit, close);
    // Between open and close the host's own MObjects are not journaled.
    for (std::ptrdiff_t i = init; i < close; ++i) EXPECT_FALSE(startsWith(j[i], "MObject")) << j[i];
}

// Does not use the LoaderTest fixture, because the session must end inside the test body, and so
// it resets the journal itself.
TEST(LoaderSessionTest, DestroyingASessionUnloadsItsModulesAndDeletesItsNodes) {
    host::testing::journalClear();
    host::testing::journalOn();
    {
        // Lives in an inner scope so that its destructor runs while the journal is still on; the
        // entries counted below come from that destructor.
        host::Session session;
        ASSERT_TRUE(session.loadPlugin(FIXTURE_NODE));
        ASSERT_TRUE(session.createNode("fixtureNode"));
    }
    host::testing::journalOff();
    EXPECT_EQ(host::testing::journal("close").size(), 1u);
    EXPECT_EQ(host::testing::journal("uninitializePlugin").size(), 1u);
    host::testing::journalClear();
    // Once the session is gone there is no current one, so code that asks for it gets null and not
    // a dangling pointer.
    EXPECT_EQ(host::Session::current(), nullptr);
}

// A session's end breaks its connections before it deletes the nodes, and
// both nodes of each are told, as when a node is deleted.
TEST(LoaderSessionTest, ASessionsEndBreaksItsConnectionsTellingBothNodes) {
    // Outside the inner scope, since the messages checked are sent while the session is being
    // destroyed.
    host::CapturingSink sink;
    {
        host::Session session;
        session.setMessageSink(&sink);
        ASSERT_TRUE(session.loadPlugin(FIXTURE_NODE));
        ASSERT_TRUE(session.createNode("fixtureNode", "a"));
        ASSERT_TRUE(session.createNode("fixtureNode", "b"));
        ASSERT_TRUE(session.connectAttr("a.out", "b.input"));
        // Drops whatever was said while loading and connecting, so that just the messages of the
        // session's end are left.
        sink.clear();
    }
    // The source node is told first. Its line names its own plug and ends in 1; the destination's
    // line names b.input and ends in 0.
    EXPECT_EQ(sink.texts(), (std::vector<std::string>{"broken a.out 1", "broken b.input 0"}));
}

// However often a module's uninitializePlugin fails, the session that ends
// closes it: it cannot outlive its modules.
TEST(LoaderSessionTest, ASessionEndsEvenWhenAModulesUninitializeKeepsFailing) {
    host::CapturingSink sink;
    host::testing::clearFaults();
    host::testing::journalClear();
    host::testing::journalOn();
    {
        host::Session session;
        session.setMessageSink(&sink);
        ASSERT_TRUE(session.loadPlugin(FIXTURE_NODE));
        ASSERT_TRUE(session.createNode("fixtureNode"));
        // Unlike failNth, this makes each call from the first one on fail, so asking the module
        // again would not help. It is set after the load and the createNode, which must succeed.
        host::testing::failFrom("deregisterNode", 1, MStatus::kFailure);
    }
    host::testing::journalOff();
    host::testing::clearFaults();
    EXPECT_EQ(host::testing::journal("close").size(), 1u);
    EXPECT_EQ(host::testing::journal("uninitializePlugin").size(), 1u) << "asked once, then closed";
    host::testing::journalClear();
    EXPECT_EQ(host::Session::current(), nullptr);
    // First comes the message of the failed deregisterNode, then the session's own error, which
    // names the module and the status. The failure is reported although no caller is left to get a
    // Result.
    ASSERT_EQ(sink.messages.size(), 2u);
    EXPECT_EQ(sink.messages[0].text, "deregisterNode failed");
    EXPECT_EQ(sink.messages[1].kind, host::MessageKind::error);
    EXPECT_NE(sink.messages[1].text.find("uninitializePlugin of module 'fixtureNode' failed (kFailure)"),
              std::string::npos)
        << sink.messages[1].text;
}

// A module linked into the test itself: a node type with one attribute.
// Natively only: on Windows a module's code is built in the application's
// C++ ABI, and the tests in mingw-w64's.
#ifdef PIXELTAP_TESTS_CALL_LAYER
namespace {

// The smallest useful node type: it has no compute, so its attribute is plain stored data. Several
// of the modules below borrow its creator and initializer for types of other names.
class TinyNode : public MPxNode {
public:
    static void* creator() { return new TinyNode; }
    static MStatus initialize() {
        MFnNumericAttribute numeric;
        // The default is passed as a double even for a kLong attribute; a new node reads it as the
        // integer 3.
        value = numeric.create("value", "v", MFnNumericData::kLong, 3.0);
        // Takes effect just because the host is running this as a type's initializer at that
        // moment; the same call made elsewhere fails.
        return addAttribute(value);
    }
    // One handle for the whole class. Each run of initialize overwrites it, so after several types
    // were registered with this initializer it refers to the attribute of the last one.
    static MObject value;
};
MObject TinyNode::value;
// Registration and deregistration must pass the same id, since a type is given back by its id and
// not by its name.
const MTypeId kTinyId(0x7f100);

// registerNode runs TinyNode::initialize before it returns, so TinyNode::value is set once this
// has succeeded.
MStatus tinyInitialize(MObject plugin) {
    MFnPlugin fn(plugin, "tests", "0.1");
    return fn.registerNode("tinyNode", kTinyId, TinyNode::creator, TinyNode::initialize);
}

// Builds its MFnPlugin from the module alone; the vendor and version given at initialization are
// kept.
MStatus tinyUninitialize(MObject plugin) { return MFnPlugin(plugin).deregisterNode(kTinyId); }

// A module that registers the type gRegistering names, and one whose
// uninitializePlugin first tries to take the fixture module's type away.
struct {
    // Set by the test before each load, because an entry point receives nothing but the module's
    // MObject.
    const char* name;
    unsigned id;
} gRegistering;

MStatus registeringInitialize(MObject plugin) {
    MFnPlugin fn(plugin, "tests", "0.1");
    return fn.registerNode(gRegistering.name, MTypeId(gRegistering.id), TinyNode::creator, TinyNode::initialize);
}

// The first request is for the fixture module's type and is refused. Returning that status at once
// leaves this module's own type registered, so the unload fails and the module stays whole.
MStatus thievingUninitialize(MObject plugin) {
    MStatus status = MFnPlugin(plugin).deregisterNode(MTypeId(0x7f001));
    if (!status) return status;
    return MFnPlugin(plugin).deregisterNode(kTinyId);
}

// A module whose type's initializer tries to register another type.
MObject gNestingPlugin;
// The inner call's status is kept here instead of being returned, since returning it would make
// the outer registration fail too.
MStatus gNestedRegistration;

// An initializer takes no arguments, so the module has to come from gNestingPlugin.
MStatus nestingTypeInitialize() {
    gNestedRegistration =
        MFnPlugin(gNestingPlugin).registerNode("innerNode", MTypeId(0x7f101), TinyNode::creator, TinyNode::initialize);
    // Goes on to declare the normal attribute, so the outer type is complete in spite of the
    // refused inner registration.
    return TinyNode::initialize();
}

MStatus nestingInitialize(MObject plugin) {
    // Must be set before registerNode, which calls nestingTypeInitialize during the registration.
    gNestingPlugin = plugin;
    return MFnPlugin(plugin, "tests", "0.1")
        .registerNode("outerNode", MTypeId(0x7f102), TinyNode::creator, nestingTypeInitialize);
}

// Gives back the outer type alone, as the inner one was refused.
MStatus nestingUninitialize(MObject plugin) { return MFnPlugin(plugin).deregisterNode(MTypeId(0x7f102)); }

// A node whose compute asks its data block for no attribute at all, as a
// module holding an MObject it never set may.
MStatus gNullInput = MStatus::kSuccess, gNullOutput = MStatus::kSuccess;
// Its result depends on a trigger so that reading the result runs compute; an output that nothing
// affects is not computed.
class AskingNode : public MPxNode {
public:
    static void* creator() { return new AskingNode; }
    static MStatus initialize() {
        MFnNumericAttribute numeric;
        result = numeric.create("result", "r", MFnNumericData::kDouble, 0.0);
        // An attribute must be part of the type before attributeAffects can relate it, so both are
        // added first and a failure ends the registration.
        MStatus status = addAttribute(result);
        if (!status) return status;
        trigger = numeric.create("trigger", "tg", MFnNumericData::kDouble, 0.0);
        status = addAttribute(trigger);
        if (!status) return status;
        return attributeAffects(trigger, result);
    }
    MStatus compute(const MPlug&, MDataBlock& block) override {
        // A default-made MObject is a null handle and names no attribute.
        const MObject none;
        // The refusal comes back through the status argument. Nothing is thrown, so the lines
        // after it still run and produce a value.
        block.inputValue(none, &gNullInput);
        block.outputValue(none, &gNullOutput);
        block.outputValue(result).set(1.0);
        // Marks the result up to date; without this the host would have reason to compute it again
        // at the next read.
        return block.setClean(result);
    }
    static MObject result, trigger;
};
MObject AskingNode::result;
MObject AskingNode::trigger;

MStatus askingInitialize(MObject plugin) {
    return MFnPlugin(plugin, "tests", "0.1")
        .registerNode("askingNode", MTypeId(0x7f104), AskingNode::creator, AskingNode::initialize);
}

MStatus askingUninitialize(MObject plugin) { return MFnPlugin(plugin).deregisterNode(MTypeId(0x7f104)); }

// A node whose two outputs affect each other, as a module may declare: a
// change of the input reaches both, and the loop ends there.
class LoopNode : public MPxNode {
public:
    static void* creator() { return new LoopNode; }
    static MStatus initialize() {
        MFnNumericAttribute numeric;
        input = numeric.create("input", "in", MFnNumericData::kDouble, 0.0);
        first = numeric.create("first", "fi", MFnNumericData::kDouble, 0.0);
        second = numeric.create("second", "se", MFnNumericData::kDouble, 0.0);
        // All three attributes are added before any relation between them is declared. The list
        // holds pointers to the static handles, and the first failure ends the registration.
        for (const MObject* a : {&input, &first, &second}) {
            MStatus status = addAttribute(*a);
            if (!status) return status;
        }
        // The relations are input to first, first to second and second to first. The input reaches
        // second through first alone, so the host has to follow the chain and also stop when it
        // comes back to first.
        for (const auto& [from, to] : {std::make_pair(&input, &first), std::make_pair(&first, &second),
                                       std::make_pair(&second, &first)}) {
            MStatus status = attributeAffects(*from, *to);
            if (!status) return status;
        }
        return MStatus::kSuccess;
    }
    // Serves both outputs and tells them apart by the plug it is asked for. With an input of 5,
    // first becomes 6 and second 7, so a mixed-up output would show in the number.
    MStatus compute(const MPlug& plug, MDataBlock& block) override {
        const double in = block.inputValue(input).asDouble();
        const bool isFirst = plug.attribute() == first;
        block.outputValue(isFirst ? first : second).set(in + (isFirst ? 1.0 : 2.0));
        // Cleans just the plug asked for; the other output is computed when it is read itself.
        return block.setClean(plug);
    }
    static MObject input, first, second;
};
MObject LoopNode::input;
MObject LoopNode::first;
MObject LoopNode::second;

MStatus loopInitialize(MObject plugin) {
    return MFnPlugin(plugin, "tests", "0.1").registerNode("loopNode", MTypeId(0x7f105), LoopNode::creator,
                                                          LoopNode::initialize);
}

MStatus loopUninitialize(MObject plugin) { return MFnPlugin(plugin).deregisterNode(MTypeId(0x7f105)); }

// A node type over handles its module keeps from one registration to the
// next, as statics are kept: its input affects its output only while
// gReusedAffects says so.
bool gReusedAffects = true;
class ReusedNode : public MPxNode {
public:
    static void* creator() { return new ReusedNode; }
    static MStatus initialize() {
        MFnNumericAttribute numeric;
        // True for the first registration alone. Later ones skip creation and declare over the
        // same handles, so whatever an attribute kept from the earlier type would come along.
        if (input.isNull()) {
            input = numeric.create("input", "in", MFnNumericData::kDouble, 0.0);
            output = numeric.create("output", "out", MFnNumericData::kDouble, 0.0);
        }
        // Adding the same attributes again works because the type that held them has been
        // deregistered by then.
        for (const MObject* a : {&input, &output}) {
            MStatus status = addAttribute(*a);
            if (!status) return status;
        }
        // The one declaration that differs between registrations. Without the relation, output has
        // nothing that affects it and compute is not called for it.
        return gReusedAffects ? attributeAffects(input, output) : MStatus(MStatus::kSuccess);
    }
    MStatus compute(const MPlug& plug, MDataBlock& block) override {
        // An input of 2 gives 3, which cannot be confused with the output's default of 0.
        block.outputValue(output).set(block.inputValue(input).asDouble() + 1.0);
        return block.setClean(plug);
    }
    static MObject input, output;
};
MObject ReusedNode::input;
MObject ReusedNode::output;

MStatus reusedInitialize(MObject plugin) {
    return MFnPlugin(plugin, "tests", "0.1").registerNode("reusedNode", MTypeId(0x7f106), ReusedNode::creator,
                                                          ReusedNode::initialize);
}

MStatus reusedUninitialize(MObject plugin) { return MFnPlugin(plugin).deregisterNode(MTypeId(0x7f106)); }

// A module whose second type tries to take the first type's attribute, and
// to make one of its own attributes a compound's child after adding it.
MStatus gSharedAdd, gAddedMadeChild;
// Provides an initializer alone; the type is registered with TinyNode's creator.
class SharingNode : public MPxNode {
public:
    static MStatus initialize() {
        // TinyNode::value already belongs to tinyNode, so this is refused. The status is kept for
        // the test and not returned, so that the rest of the initializer runs.
        gSharedAdd = addAttribute(TinyNode::value);
        MFnNumericAttribute numeric;
        MFnCompoundAttribute compound;
        MObject own = numeric.create("own", "ow", MFnNumericData::kDouble, 0.0);
        MStatus status = addAttribute(own);
        if (!status) return status;
        // This compound is not itself added to the type. It exists to be offered a child that a
        // type already owns, and that offer must fail.
        compound.create("holder", "hd");
        gAddedMadeChild = compound.addChild(own);
        return MStatus::kSuccess;
    }
};
const MTypeId kSharingId(0x7f103);

MStatus sharingInitialize(MObject plugin) {
    MFnPlugin fn(plugin, "tests", "0.1");
    // Must come first: its initializer creates TinyNode::value and gives it an owner, which is
    // what the second type then runs into.
    MStatus status = fn.registerNode("tinyNode", kTinyId, TinyNode::creator, TinyNode::initialize);
    if (!status) return status;
    return fn.registerNode("sharingNode", kSharingId, TinyNode::creator, SharingNode::initialize);
}

// Gives the types back in the reverse order of their registration and returns the first failure,
// leaving the other type registered in that case.
MStatus sharingUninitialize(MObject plugin) {
    MFnPlugin fn(plugin);
    MStatus status = fn.deregisterNode(kSharingId);
    return status ? fn.deregisterNode(kTinyId) : status;
}

// Node types whose creators give nothing, fail, or run out of memory, and
// registrations the host refuses: through a function set attached to no
// module, and of a node kind it does not have.
void* creatorGivingNothing() { return nullptr; }
// The text of this exception is expected at the end of the message that createNode returns.
void* creatorFailing() { throw std::runtime_error("a creator fails"); }
// Kept apart from other exceptions because the host reports it with a status of its own,
// kInsufficientMemory.
void* creatorOutOfMemory() { throw std::bad_alloc(); }
// Not a standard exception: nothing to name.
void* creatorThrowingANumber() { throw 7; }
// The statuses of the refused registrations are stored and not returned, so the module still loads
// and the test can look at each.
MStatus gUnattached, gLocator, gNoCreator;
MString gApiVersion;

MStatus creatorsInitialize(MObject plugin) {
    // The fourth argument is an API version; apiVersion gives back this text, "4.5".
    MFnPlugin fn(plugin, "tests", "0.1", "4.5");
    gApiVersion = fn.apiVersion();
    MObject none;
    // A function set made over a null MObject belongs to no module, so a type registered through
    // it would have no owner.
    gUnattached = MFnPlugin(none).registerNode("unattachedNode", MTypeId(0x7f110), TinyNode::creator,
                                               TinyNode::initialize);
    // A node kind other than the default is refused as not implemented, and is also reported to
    // the sink.
    gLocator = fn.registerNode("locatorNode", MTypeId(0x7f111), TinyNode::creator, TinyNode::initialize,
                               MPxNode::kLocatorNode);
    gNoCreator = fn.registerNode("noCreatorNode", MTypeId(0x7f115), nullptr, TinyNode::initialize);
    // These registrations succeed, because a creator is called when a node is made and not when
    // its type is registered. make_tuple turns the names into plain pointers and the creators
    // share one signature, so the four tuples have one type, as the braced list needs.
    for (const auto& [name, id, creator] :
         {std::make_tuple("nothingNode", 0x7f112u, &creatorGivingNothing),
          std::make_tuple("failingNode", 0x7f113u, &creatorFailing),
          std::make_tuple("hungryNode", 0x7f114u, &creatorOutOfMemory),
          std::make_tuple("numberNode", 0x7f116u, &creatorThrowingANumber)}) {
        MStatus status = fn.registerNode(name, MTypeId(id), creator, TinyNode::initialize);
        if (!status) return status;
    }
    return MStatus::kSuccess;
}

MStatus creatorsUninitialize(MObject plugin) {
    MFnPlugin fn(plugin);
    // The ids of the three refused registrations are left out, since no types were registered
    // under them.
    for (unsigned id : {0x7f112u, 0x7f113u, 0x7f114u, 0x7f116u}) {
        MStatus status = fn.deregisterNode(MTypeId(id));
        if (!status) return status;
    }
    return MStatus::kSuccess;
}

}  // namespace

// A data block asked for no attribute refuses, and the compute goes on.
TEST_F(LoaderTest, ADataBlockAskedForNoAttributeRefuses) {
    ASSERT_TRUE(session.loadStaticPlugin("asking", askingInitialize, askingUninitialize));
    ASSERT_TRUE(session.createNode("askingNode", "k"));
    host::Value v;
    // This read runs AskingNode::compute, which fills in gNullInput and gNullOutput as well as the
    // value.
    ASSERT_TRUE(session.getAttr("k.result", &v));
    EXPECT_EQ(v.number, 1.0);
    EXPECT_EQ(gNullInput, MStatus::kInvalidParameter);
    EXPECT_EQ(gNullOutput, MStatus::kInvalidParameter);
    // Deleted first so that the unload needs no force.
    ASSERT_TRUE(session.deleteNode("k"));
    EXPECT_TRUE(session.unloadPlugin("asking"));
}

// Outputs that affect each other register, and a change of the input puts
// both out of date.
TEST_F(LoaderTest, OutputsThatAffectEachOtherAreBothReachedByAChange) {
    ASSERT_TRUE(session.loadStaticPlugin("loop", loopInitialize, loopUninitialize));
    ASSERT_TRUE(session.createNode("loopNode", "l"));
    // The second round matters most: by then both outputs have been read and are up to date, so
    // they give new numbers only if the change of the input reached them again.
    for (double in : {1.0, 5.0}) {
        ASSERT_TRUE(session.setAttr("l.input", host::Value::real(in)));
        host::Value first, second;
        ASSERT_TRUE(session.getAttr("l.first", &first));
        ASSERT_TRUE(session.getAttr("l.second", &second));
        EXPECT_EQ(first.number, in + 1.0);
        EXPECT_EQ(second.number, in + 2.0);
    }
    ASSERT_TRUE(session.deleteNode("l"));
    EXPECT_TRUE(session.unloadPlugin("loop"));
}

// A type registered again over the handles of its last registration is what
// its new declarations make it: an output that nothing affects any more is
// a plain attribute, neither out of date nor computed.
TEST_F(LoaderTest, ATypeRegisteredAgainOverItsOldHandlesIsWhatItsNewDeclarationsMakeIt) {
    // The order counts. The first pass declares the relation, and the second registers over the
    // same handles without it, so a relation left over from the first pass would show.
    for (const bool affects : {true, false}) {
        SCOPED_TRACE(affects ? "input affects output" : "nothing affects output");
        gReusedAffects = affects;
        ASSERT_TRUE(session.loadStaticPlugin("reused", reusedInitialize, reusedUninitialize));
        ASSERT_TRUE(session.createNode("reusedNode", "r"));
        // A new node's output is out of date when something affects it, and otherwise holds its
        // default and needs no computing.
        EXPECT_EQ(session.isDirty("r.output"), affects);
        ASSERT_TRUE(session.setAttr("r.input", host::Value::real(2.0)));
        host::Value v;
        ASSERT_TRUE(session.getAttr("r.output", &v));
        // With the relation compute gives 2 + 1 = 3; without it the output keeps its default of 0.
        EXPECT_EQ(v.number, affects ? 3.0 : 0.0);
        // Forced, because node "r" still exists.
        ASSERT_TRUE(session.unloadPlugin("reused", true));
    }
    // Put back to its starting value, as the flag is global and outlives this test.
    gReusedAffects = true;
}

// An attribute belongs to the one type that added it, as it was added: another
// type cannot add it too, nor can it become a compound's child, and the first
// type keeps it whole.
TEST_F(LoaderTest, AnAttributeOfOneTypeCannotBeAddedToAnother) {
    ASSERT_TRUE(session.loadStaticPlugin("sharing", sharingInitialize, sharingUninitialize));
    EXPECT_EQ(gSharedAdd, MStatus::kInvalidParameter);
    EXPECT_EQ(gAddedMadeChild, MStatus::kInvalidParameter) << "a type's attributes are fixed once added";
    // Holds "own" alone: neither the attribute taken from tinyNode nor the compound made a part of
    // the type.
    const std::vector<host::AttributeInfo> own = session.attributes("sharingNode");
    ASSERT_EQ(own.size(), 1u);
    EXPECT_EQ(own[0].longName, "own");
    ASSERT_EQ(session.attributes("tinyNode").size(), 1u);
    // Writes and reads the value through a node, to show that the refused attempt left the first
    // type's attribute in working order.
    ASSERT_TRUE(session.createNode("tinyNode", "t"));
    host::Value v;
    ASSERT_TRUE(session.setAttr("t.value", host::Value::integer(5)));
    ASSERT_TRUE(session.getAttr("t.value", &v));
    EXPECT_EQ(v.number, 5.0);
    ASSERT_TRUE(session.deleteNode("t"));
    EXPECT_TRUE(session.unloadPlugin("sharing"));
}

TEST_F(LoaderTest, RegistrationsTheHostCannotHoldAndCreatorsThatFailAreRefused) {
    // The load succeeds although three registrations were refused, since the module did not return
    // their statuses.
    ASSERT_TRUE(session.loadStaticPlugin("creators", creatorsInitialize, creatorsUninitialize));
    EXPECT_EQ(gApiVersion, "4.5");
    EXPECT_EQ(gUnattached, MStatus::kInvalidParameter);
    EXPECT_FALSE(session.hasNodeType("unattachedNode"));
    EXPECT_EQ(gLocator, MStatus::kNotImplemented);
    EXPECT_EQ(gNoCreator, MStatus::kInvalidParameter);
    EXPECT_FALSE(session.hasNodeType("noCreatorNode"));
    EXPECT_FALSE(session.hasNodeType("locatorNode"));
    // Of the three refused registrations just the locator's is reported to the sink; the others
    // are told by their status alone.
    EXPECT_EQ(sink.texts(),
              std::vector<std::string>{"unimplemented: MFnPlugin::registerNode for node kinds other than kDependNode"});
    struct Case {
        const char* type;
        MStatus::MStatusCode status;
        const char* says;
    };
    // Compared in full. A standard exception adds its text, bad_alloc has its own wording and
    // status, and a thrown number leaves nothing to add after "failed".
    const Case kCases[] = {
        {"nothingNode", MStatus::kFailure, "cannot create a nothingNode node: its creator gave nothing"},
        {"failingNode", MStatus::kFailure,
         "cannot create a failingNode node: its creator failed: it threw an exception: a creator fails"},
        {"hungryNode", MStatus::kInsufficientMemory, "cannot create a hungryNode node: its creator ran out of memory"},
        {"numberNode", MStatus::kFailure, "cannot create a numberNode node: its creator failed"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.type);
        host::Result r = session.createNode(c.type);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.message, c.says);
    }
    // A creator that fails leaves no half-made node behind, which is also why the unload below
    // needs no force.
    EXPECT_TRUE(session.nodes().empty());
    EXPECT_TRUE(session.unloadPlugin("creators"));
}

// Claims success without deregistering anything, so the host itself has to remove the module's
// types.
static MStatus forgetfulUninitialize(MObject) { return MStatus::kSuccess; }

// The types a module leaves registered go with it when it is unloaded,
// whichever was registered first in the session.
TEST_F(LoaderTest, TypesAModuleLeavesRegisteredGoWithIt) {
    // Loaded before the fixture module, so its type is the older one in the session; removing it
    // must not disturb the type registered after it.
    ASSERT_TRUE(session.loadStaticPlugin("forgetful", tinyInitialize, forgetfulUninitialize));
    ASSERT_TRUE(session.loadPlugin(FIXTURE_NODE));
    ASSERT_TRUE(session.unloadPlugin("forgetful"));
    EXPECT_FALSE(session.hasNodeType("tinyNode"));
    EXPECT_TRUE(session.hasNodeType("fixtureNode"));
    EXPECT_FALSE(session.createNode("tinyNode"));
}

// Unloading a module deletes the nodes of its types and no others; while
// nodes of its types exist it is refused, naming the first five.
TEST_F(LoaderTest, UnloadingAModuleTouchesOnlyTheNodesOfItsTypes) {
    ASSERT_TRUE(session.loadPlugin(FIXTURE_NODE));
    ASSERT_TRUE(session.loadStaticPlugin("tiny", tinyInitialize, tinyUninitialize));
    struct Case {
        int nodes;
        const char* says;
    };
    // The node counts build up, as nodes from earlier cases stay. Five nodes are listed in full;
    // with seven, the sixth and seventh are replaced by "...", while the count still says 7.
    const Case kCases[] = {
        {1, "cannot unload module 'tiny': 1 node(s) of its types exist (t1)"},
        {5, "cannot unload module 'tiny': 5 node(s) of its types exist (t1, t2, t3, t4, t5)"},
        {7, "cannot unload module 'tiny': 7 node(s) of its types exist (t1, t2, t3, t4, t5, ...)"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.nodes);
        for (int i = 1; i <= c.nodes; ++i) {
            const std::string name = "t" + std::to_string(i);
            // Makes just the missing nodes: t1 in the first case, t2 to t5 in the second, t6 and
            // t7 in the third.
            if (!session.hasNode(name)) {
                ASSERT_TRUE(session.createNode("tinyNode", name));
            }
        }
        EXPECT_EQ(session.unloadPlugin("tiny").message, c.says);
    }
    ASSERT_TRUE(session.createNode("fixtureNode", "f"));
    // Forcing deletes the seven tinyNode nodes; "f" belongs to a type of the other module and
    // stays.
    ASSERT_TRUE(session.unloadPlugin("tiny", true));
    EXPECT_EQ(session.nodes(), std::vector<std::string>{"f"});
    EXPECT_EQ(session.loadedPlugins(), std::vector<std::string>{"fixtureNode"});
}

// Declarations belong in a type's initializer; made anywhere else they
// fail, and change nothing.
TEST_F(LoaderTest, DeclarationsOutsideATypesInitializerFail) {
    ASSERT_TRUE(session.loadStaticPlugin("tiny", tinyInitialize, tinyUninitialize));
    MFnNumericAttribute numeric;
    // Creating an attribute works outside an initializer; it is adding it to a type, or relating
    // it, that does not.
    const MObject stray = numeric.create("strayValue", "sv", MFnNumericData::kDouble, 0.0);
    struct Case {
        const char* name;
        MStatus status;
    };
    // The calls are made while this array is being built, with no type being initialized; the loop
    // just looks at the statuses they gave.
    const Case kCases[] = {
        {"addAttribute", MPxNode::addAttribute(stray)},
        {"attributeAffects", MPxNode::attributeAffects(TinyNode::value, TinyNode::value)},
        {"attributeAffectsNew", MPxNode::attributeAffects(stray, TinyNode::value)},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.status, MStatus::kFailure);
    }
    host::Result made = session.createNode("tinyNode");
    ASSERT_TRUE(made);
    // The type still has its one attribute, and that attribute is not out of date, so neither the
    // stray attribute nor the relation of value to itself was taken in.
    EXPECT_EQ(session.listAttr(made.text), std::vector<std::string>{"value"});
    EXPECT_FALSE(session.isDirty(made.text + ".value"));
    ASSERT_TRUE(session.unloadPlugin("tiny", true));
    EXPECT_EQ(MPxNode::attributeAffects(stray, TinyNode::value), MStatus::kFailure) << "nor once its type is gone";
}

// Out of memory while an attribute is made: the set says so and holds nothing.
TEST_F(LoaderTest, AnAttributeThatCannotBeMadeForWantOfMemoryFailsSo) {
    // Made before the loop, so that the allocations of the names themselves are not among those
    // made to fail.
    const MString longName("aRatherLongAttributeNameThatIsNotShort"), shortName("arl");
    int failures = 0;
    // Fails the first allocation, then the second, and so on, until create finishes before
    // reaching the nth. If it made three allocations, n = 1 to 3 would fail and n = 4 would
    // succeed and end the loop.
    for (long n = 1;; ++n) {
        MFnNumericAttribute numeric;
        MStatus status;
        testalloc::failed = false;
        // Set right before create, after the function set has been built, so that counting covers
        // the call under test.
        testalloc::failAt = n;
        const MObject made = numeric.create(longName, shortName, MFnNumericData::kDouble, 0.0, &status);
        // Switched off at once, because the assertions below may allocate as well.
        testalloc::failAt = 0;
        if (!testalloc::failed) {
            EXPECT_EQ(status, MStatus::kSuccess);
            EXPECT_FALSE(made.isNull());
            break;
        }
        // Counted so that the test cannot pass without having failed a single allocation.
        ++failures;
        EXPECT_EQ(status, MStatus::kInsufficientMemory) << "allocation " << n;
        EXPECT_TRUE(made.isNull()) << "allocation " << n;
    }
    EXPECT_GT(failures, 0);
    // A compound set attached to nothing has nothing to add a child to.
    MFnNumericAttribute numeric;
    const MObject child = numeric.create("loneChild", "lc", MFnNumericData::kDouble, 0.0);
    EXPECT_EQ(MFnCompoundAttribute().addChild(child), MStatus::kInvalidParameter);
}

// Each case lacks one of the three things and has the other two, so the refusal can be traced to
// that one. It comes before an entry point has registered anything, as the missing node type
// shows.
TEST_F(LoaderTest, ABuiltInModuleNeedsANameAndBothEntryPoints) {
    struct Case {
        const char* name;
        const char* moduleName;
        host::Session::EntryPoint initialize, uninitialize;
    };
    const Case kCases[] = {
        {"noName", "", tinyInitialize, tinyUninitialize},
        {"noInitialize", "tiny", nullptr, tinyUninitialize},
        {"noUninitialize", "tiny", tinyInitialize, nullptr},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        host::Result r = session.loadStaticPlugin(c.moduleName, c.initialize, c.uninitialize);
        EXPECT_EQ(r.status, MStatus::kInvalidParameter);
        EXPECT_EQ(r.message, "a built-in module needs a name and both entry points");
        EXPECT_TRUE(session.loadedPlugins().empty());
        EXPECT_FALSE(session.hasNodeType("tinyNode"));
    }
}

// A node type is registered from a module's initializePlugin, never from
// another type's initializer: that registration fails, the outer one goes on.
TEST_F(LoaderTest, ATypesInitializerCannotRegisterAnotherType) {
    // Preset to success, so that the failure checked below must have been written during this
    // load.
    gNestedRegistration = MStatus::kSuccess;
    host::Result r = session.loadStaticPlugin("nesting", nestingInitialize, nestingUninitialize);
    ASSERT_TRUE(r) << r.message;
    EXPECT_EQ(gNestedRegistration, MStatus::kFailure);
    EXPECT_FALSE(session.hasNodeType("innerNode"));
    ASSERT_TRUE(session.hasNodeType("outerNode"));
    host::Result made = session.createNode("outerNode");
    ASSERT_TRUE(made) << made.message;
    // The attribute declared after the refused registration is there, so the outer initializer did
    // run to its end.
    EXPECT_EQ(session.listAttr(made.text), std::vector<std::string>{"value"});
    EXPECT_TRUE(session.unloadPlugin("nesting", true));
    // The handle refers to a module that is gone, and a global would otherwise carry it into later
    // tests.
    gNestingPlugin = MObject();
}

// A type's name and id are its own: a second module cannot register either
// again, and cannot deregister a type it did not register.
TEST_F(LoaderTest, ATypesNameAndIdAreItsModulesAlone) {
    ASSERT_TRUE(session.loadPlugin(FIXTURE_NODE));
    struct Case {
        const char* name;
        const char* typeName;
        unsigned id;
        const char* says;
    };
    // Each case clashes in one respect alone: 0x7f001, shown as 520193 in the message, is taken
    // while "otherNode" is free, and 0x7f0aa is free while "fixtureNode" is taken.
    const Case kCases[] = {
        {"anIdTaken", "otherNode", 0x7f001, "cannot register node type 'otherNode': type id 520193 is taken"},
        {"aNameTaken", "fixtureNode", 0x7f0aa, "cannot register node type 'fixtureNode': the name is taken"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        sink.clear();
        gRegistering = {c.typeName, c.id};
        host::Result r = session.loadStaticPlugin("second", registeringInitialize, tinyUninitialize);
        EXPECT_FALSE(r);
        EXPECT_NE(r.message.find("initializePlugin of module 'second' failed"), std::string::npos) << r.message;
        EXPECT_EQ(sink.texts(), std::vector<std::string>{c.says});
        // A module whose load failed is not kept in the list, which is also what lets the next
        // case use the name "second" again.
        EXPECT_EQ(session.loadedPlugins(), std::vector<std::string>{"fixtureNode"});
        EXPECT_FALSE(session.hasNodeType("otherNode"));
        EXPECT_EQ(session.nodeTypeId("fixtureNode"), 0x7f001u);
    }

    // Its type has a free name and id, so it loads; the trouble starts in its uninitializePlugin.
    ASSERT_TRUE(session.loadStaticPlugin("thief", tinyInitialize, thievingUninitialize));
    EXPECT_FALSE(session.unloadPlugin("thief"));
    EXPECT_TRUE(session.hasNodeType("fixtureNode"));
    EXPECT_TRUE(session.hasNodeType("tinyNode"));
    // The fixture's type must still work after the attempt, not just be listed.
    EXPECT_TRUE(session.createNode("fixtureNode", "n"));
    EXPECT_TRUE(session.unloadPlugin("fixtureNode", true));
    EXPECT_FALSE(session.hasNodeType("fixtureNode"));
}

TEST_F(LoaderTest, ABuiltInModuleLivesLikeALoadedOne) {
    ASSERT_TRUE(session.loadStaticPlugin("tiny", tinyInitialize, tinyUninitialize));
    // The name identifies a built-in module, so loading it again under the same name is refused as
    // it is for a file.
    EXPECT_FALSE(session.loadStaticPlugin("tiny", tinyInitialize, tinyUninitialize));
    EXPECT_EQ(session.pluginVendor("tiny"), "tests");
    // Made without a name, so the host picks one and returns it in text.
    host::Result made = session.createNode("tinyNode");
    ASSERT_TRUE(made);
    host::Value v;
    // "v" is the attribute's short name; it reaches the same value as "value" does below.
    ASSERT_TRUE(session.getAttr(made.text + ".v", &v));
    EXPECT_EQ(v, host::Value::integer(3));
    ASSERT_TRUE(session.setAttr(made.text + ".value", host::Value::real(7.9)));
    ASSERT_TRUE(session.getAttr(made.text + ".value", &v));
    EXPECT_EQ(v, host::Value::integer(7)) << "a long truncates";
    // A node still exists, so the plain unload is refused just as it is for a module loaded from a
    // file.
    EXPECT_FALSE(session.unloadPlugin("tiny"));
    EXPECT_TRUE(session.unloadPlugin("tiny", true));
    EXPECT_FALSE(session.hasNodeType("tinyNode"));
    EXPECT_FALSE(TinyNode::value.isNull()) << "handles outlive the type, as a module's statics do";
}
#endif

#ifndef _WIN32
// A module path that names something other than a file is refused before the
// platform's loader opens it (a FIFO would block it), saying what it names.
TEST_F(LoaderTest, AModulePathNamingNoFileIsRefusedSayingWhatItNames) {
    const std::string fifo = scratchPath("module-fifo.so");
    const std::string folder = scratchPath("module-folder.so");
    const std::string socketPath = scratchPath("module-socket.so");
    // Clears leftovers of an earlier run: mkfifo, mkdir and bind each fail when their path exists
    // already.
    for (const std::string& p : {fifo, socketPath}) std::remove(p.c_str());
    ::rmdir(folder.c_str());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    // bind is what creates the socket's file; nobody has to listen on it for the path to name a
    // socket.
    const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listening, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path is a fixed array that has to hold the path and its terminating zero, hence strictly
    // less. For the same reason the copy below takes size() + 1 bytes.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    ASSERT_EQ(::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    struct Case {
        const char* name;
        std::string path;
        const char* says;
    };
    const Case cases[] = {
        {"a FIFO", fifo, "the path is a FIFO (named pipe), not a regular file"},
        {"a folder", folder, "the path is a directory"},
        {"a socket", socketPath, "the path is a socket, not a regular file"},
        {"a device", "/dev/null", "the path is a device, not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host::Result r = session.loadPlugin(c.path);
        EXPECT_FALSE(r);
        // Compared in full, so the message must name both the path and the kind of thing found
        // there.
        EXPECT_EQ(r.message, "cannot load module '" + c.path + "': " + c.says);
        EXPECT_TRUE(session.loadedPlugins().empty());
    }
    ::close(listening);
    // Closing a bound socket does not remove its file, so it is removed here along with the FIFO.
    for (const std::string& p : {fifo, socketPath}) std::remove(p.c_str());
    ::rmdir(folder.c_str());
}
#endif
