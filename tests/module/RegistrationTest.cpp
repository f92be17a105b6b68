// Loading and unloading the module: its entries, its exports and the
// lifetime of its module-wide objects.
#include "ModuleFixture.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <algorithm>
#include <cstring>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace moduletest {
namespace {

using host::testing::journal;

class RegistrationTest : public ModuleTest {};

TEST_F(RegistrationTest, LoadAndUnloadSucceedSilently) {
    // Switched on before loading, so that the MFnPlugin built during the load is recorded too.
    host::testing::journalOn();
    ASSERT_TRUE(loadModule());
    EXPECT_EQ(moduleName_, "pixelTap");
    EXPECT_TRUE(session_.hasNodeType("pixelTap"));
    EXPECT_EQ(session_.nodeTypeId("pixelTap"), 2422u);
    EXPECT_EQ(session_.pluginVendor(moduleName_), PIXELTAP_VENDOR);
    EXPECT_EQ(session_.pluginVersion(moduleName_), "1.0");
    const host::Result unloaded = session_.unloadPlugin(moduleName_);
    EXPECT_TRUE(unloaded) << unloaded.message;
    EXPECT_FALSE(session_.hasNodeType("pixelTap"));
    // The first line is expected from loading, with the vendor and version given, and the second
    // from unloading, where MFnPlugin's defaults appear. Comparing the whole list also rules out a
    // third one.
    EXPECT_EQ(journal("MFnPlugin"),
              std::vector<std::string>({std::string("MFnPlugin vendor=\"") + PIXELTAP_VENDOR + "\" version=\"1.0\" api=\"Any\"",
                                        "MFnPlugin vendor=\"Unknown\" version=\"Unknown\" api=\"Any\""}));
    EXPECT_TRUE(journal("perror").empty());
    EXPECT_TRUE(sink_.messages.empty());
}

// The address after the last '@' of a journal line.
std::string addressOf(const std::string& line) {
    // Without an '@', rfind gives npos, and adding 1 wraps to 0, so the whole line is returned.
    return line.substr(line.rfind('@') + 1);
}

TEST_F(RegistrationTest, ModuleWideObjectsLiveFromOpenToClose) {
    // Recording has to start before the load, because the module-wide objects are built while the
    // library is being loaded, ahead of its entry point.
    host::testing::journalOn();
    ASSERT_TRUE(loadModule());
    ASSERT_TRUE(session_.unloadPlugin(moduleName_));
    host::testing::journalOff();

    const std::vector<std::string> lines = journal();
    std::vector<std::string> lifetimes;
    // The line count stands for "not found" and is also a neutral start for std::min. If no
    // deregisterNode line turns up, the check on firstEnd fails, as no position can exceed the
    // count.
    std::size_t initializeAt = lines.size();
    std::size_t deregisterAt = lines.size();
    std::size_t firstLifetime = lines.size();
    std::size_t firstEnd = lines.size();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string word = lines[i].substr(0, lines[i].find(' '));
        // Only the first word is compared, so other lines that merely mention these types are left
        // out.
        if (word == "MTypeId" || word == "MObject" || word == "~MObject" || word == "~MTypeId") {
            lifetimes.push_back(lines[i]);
            firstLifetime = std::min(firstLifetime, i);
            if (word[0] == '~') {
                firstEnd = std::min(firstEnd, i);
            }
        } else if (word == "initializePlugin") {
            initializeAt = i;
        } else if (word == "deregisterNode") {
            deregisterAt = i;
        }
    }
    // MTypeId, fifteen handles, then their ends in reverse, the id last.
    ASSERT_EQ(lifetimes.size(), 32u) << ::testing::PrintToString(lifetimes);
    ASSERT_EQ(lifetimes.front().rfind("MTypeId 2422 @", 0), 0u) << lifetimes.front();
    const std::string id = addressOf(lifetimes.front());
    EXPECT_EQ(lifetimes.back(), "~MTypeId 2422 @" + id);
    std::set<std::string> handles;
    // The list is symmetric: entry 0 and entry 31 are the id, and handle 1 + i must pair with end
    // 30 - i. For i = 0 that is 1 with 30, for i = 14 it is 15 with 16.
    for (int i = 0; i < 15; ++i) {
        const std::string& built = lifetimes[1 + i];
        ASSERT_EQ(built.rfind("MObject @", 0), 0u) << built;
        EXPECT_EQ(lifetimes[30 - i], "~MObject @" + addressOf(built)) << "destroyed in reverse order";
        handles.insert(addressOf(built));
    }
    // A set drops duplicates, so a size of fifteen means that each handle has an address of its
    // own.
    EXPECT_EQ(handles.size(), 15u);
    EXPECT_LT(firstLifetime, initializeAt) << "built before initializePlugin";
    EXPECT_GT(firstEnd, deregisterAt) << "destroyed after uninitializePlugin";

    // The one id object serves registration and deregistration.
    EXPECT_EQ(journal("registerNode"), std::vector<std::string>({"registerNode pixelTap 2422 id@" + id}));
    // The address is part of the compared line, so passing a temporary copy of the id would fail
    // even though its number is the same.
    EXPECT_EQ(journal("deregisterNode"), std::vector<std::string>({"deregisterNode 2422 id@" + id}));
}

// `name` becomes the suffix of the test's name, where GoogleTest accepts only letters, digits and
// underscores; `code` is the status the host is told to return.
struct FailureCase {
    const char* name;
    MStatus::MStatusCode code;
};

// Several codes are tried so that a module returning one fixed failure code, rather than the one
// it was given, can't pass.
constexpr FailureCase kFailures[] = {
    {"Failure", MStatus::kFailure},
    {"InsufficientMemory", MStatus::kInsufficientMemory},
    {"InvalidParameter", MStatus::kInvalidParameter},
    {"NotFound", MStatus::kNotFound},
    {"NotImplemented", MStatus::kNotImplemented},
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << moduletest::codeName(c.code);
}

// ModuleTest already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class RegistrationFailureTest : public ModuleTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(RegistrationFailureTest, RegisterNodeFailureIsReportedAndReturned) {
    const MStatus::MStatusCode code = GetParam().code;
    host::testing::journalOn();
    // The fault must be armed before the load, as registration happens during it. loadPlugin is
    // called directly because loadModule would hide the status that the next check compares.
    host::testing::failNth("registerNode", 1, code);
    const host::Result result = session_.loadPlugin(PIXELTAP_MODULE_PATH);
    EXPECT_EQ(result.status, code);
    EXPECT_EQ(journal("perror"), std::vector<std::string>({perrorLine(code, "registerNode failed")}));
    // The same failure is looked for in two places: the journal shows the perror call with its
    // code, the sink shows that the user gets the message exactly once.
    EXPECT_EQ(messagesContaining("registerNode failed"), 1);
    EXPECT_FALSE(session_.hasNodeType("pixelTap"));
}

TEST_P(RegistrationFailureTest, DeregisterNodeFailureIsReportedAndReturned) {
    const MStatus::MStatusCode code = GetParam().code;
    // The load has to succeed first, since only a registered node can be deregistered. The journal
    // starts afterwards, so the single perror line belongs to the unload.
    ASSERT_TRUE(loadModule());
    host::testing::journalOn();
    host::testing::failNth("deregisterNode", 1, code);
    const host::Result result = session_.unloadPlugin(moduleName_);
    EXPECT_EQ(result.status, code);
    EXPECT_EQ(journal("perror"), std::vector<std::string>({perrorLine(code, "deregisterNode failed")}));
    EXPECT_EQ(messagesContaining("deregisterNode failed"), 1);
}

// The names read like "Status/RegistrationFailureTest.<test>/NotFound"; the fixture replaces their
// slashes when it names the scratch folder.
INSTANTIATE_TEST_SUITE_P(Status, RegistrationFailureTest, ::testing::ValuesIn(kFailures),
                         [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// The version record is read as the host reads it: straight from the file.
TEST_F(RegistrationTest, ApiVersionIsFourBytes) {
    // These are the names looked up in the library. It is opened with the system's own loader
    // here, not through the session, so the checks see what the file really exports.
    const char* symbols[] = {"initializePlugin", "uninitializePlugin", "MApiVersion"};
#ifdef _WIN32
    HMODULE module = LoadLibraryA(PIXELTAP_MODULE_PATH);
    ASSERT_NE(module, nullptr);
    auto lookup = [&](const char* name) { return reinterpret_cast<const void*>(GetProcAddress(module, name)); };
#else
    void* module = dlopen(PIXELTAP_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    auto lookup = [&](const char* name) { return static_cast<const void*>(dlsym(module, name)); };
#endif
    // A missing symbol doesn't stop the loop, so one run lists all that are absent.
    for (const char* name : symbols) {
        EXPECT_NE(lookup(name), nullptr) << name;
    }
    const void* version = lookup("MApiVersion");
    // This one must stop the test, because memcmp below would read through the pointer.
    ASSERT_NE(version, nullptr);
    // Four bytes cover the three digits and the terminating zero, so a longer text such as "6001"
    // would not match.
    EXPECT_EQ(std::memcmp(version, "600", 4), 0);
    // Nothing of the module's own shows through.
    EXPECT_EQ(lookup("samplePixel"), nullptr);
    EXPECT_EQ(lookup("DllMain"), nullptr);
#ifdef _WIN32
    FreeLibrary(module);
#else
    // The library is closed only after the last use of `version`, which points into it.
    dlclose(module);
#endif
}

}  // namespace
}  // namespace moduletest
