/*
 * Gives each module test a host session with captured messages, a scratch folder of its own and
 * helpers that turn the host's journal into lines to compare. The journal and the armed faults
 * live outside the fixture, so the constructor resets them before a test and the destructor stops
 * them after it. A test calls loadModule before newNode, then sets and reads plugs by their full
 * name through the session. Helpers that return an AssertionResult leave the verdict to the
 * caller, while those that return a value record a failure themselves.
 */
#include "ModuleFixture.h"

#ifdef _WIN32
#  include <process.h>
#else
#  include <unistd.h>
#endif

#include <filesystem>
#include <ostream>
#include <sstream>
#include <system_error>

// GoogleTest picks this overload by the argument's type, so a failed comparison prints a name such
// as kFailure instead of raw bytes.
void PrintTo(const MStatus& status, std::ostream* os) {
    *os << moduletest::codeName(status.statusCode());
}

namespace moduletest {

namespace {

// A line without a space comes back whole, because find then returns npos.
std::string firstWord(const std::string& line) {
    return line.substr(0, line.find(' '));
}

int currentProcessId() {
#ifdef _WIN32
    return _getpid();
#else
    return static_cast<int>(getpid());
#endif
}

}  // namespace

// The cast relies on the host's enumeration and the interface's using the same numbers for the
// same codes.
const char* codeName(MStatus::MStatusCode code) {
    return host::Status::toString(static_cast<host::Status::Code>(code));
}

// No space is added after the colon; a text that has one, like the load message, must bring it
// along.
std::string perrorLine(MStatus::MStatusCode code, const std::string& text) {
    return std::string("perror ") + moduletest::codeName(code) + ":" + text;
}

std::vector<std::string> journalFrom(const std::string& from, const std::string& stopPrefix) {
    const std::vector<std::string> all = host::testing::journal();
    std::vector<std::string> out;
    bool inside = false;
    for (const std::string& line : all) {
        if (!inside) {
            // The starting line is stored without being tested against stopPrefix, so `from` may
            // itself be a "compute " line. From "compute A", "x", "compute B" the result is
            // "compute A" and "x".
            inside = line == from;
            if (inside) {
                out.push_back(line);
            }
            continue;
        }
        if (line.rfind(stopPrefix, 0) == 0) {
            break;
        }
        out.push_back(line);
    }
    return out;
}

// The result keeps the journal's order, not that of `ops`, and the inner break stores a line once
// even if `ops` repeats a word.
std::vector<std::string> journalOf(const std::vector<std::string>& ops) {
    std::vector<std::string> out;
    for (const std::string& line : host::testing::journal()) {
        for (const std::string& op : ops) {
            if (firstWord(line) == op) {
                out.push_back(line);
                break;
            }
        }
    }
    return out;
}

// sink_ is declared before session_ and therefore destroyed after it, so the pointer handed over
// here stays valid for the session's whole life.
ModuleTest::ModuleTest() {
    host::testing::journalOff();
    host::testing::journalClear();
    host::testing::clearFaults();
    session_.setMessageSink(&sink_);
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    // Names of parameterised tests contain slashes, which would create nested folders. With
    // underscores the scratch folder sits exactly one level below the process's folder, as the
    // destructor's parent_path() expects.
    for (char& c : name) {
        if (c == '/') {
            c = '_';
        }
    }
    // Per process, so that runs side by side (another build tree, a mutation sweep) stay apart.
    scratch_ = (std::filesystem::path(::testing::TempDir()) /
                ("pixeltap_module_tests-" + std::to_string(currentProcessId())) / name)
                   .string();
    // The folder is emptied first, since an earlier run with the same process id may have left
    // files. Errors go into the code instead of being thrown.
    std::error_code ignored;
    std::filesystem::remove_all(scratch_, ignored);
    std::filesystem::create_directories(scratch_, ignored);
}

// The body runs before the members are destroyed, so the journal is already off when session_ is
// torn down.
ModuleTest::~ModuleTest() {
    host::testing::journalOff();
    host::testing::clearFaults();
    std::error_code ignored;
    std::filesystem::remove_all(scratch_, ignored);
    // The process's folder goes with its last test's (removing a folder that still has some fails).
    std::filesystem::remove(std::filesystem::path(scratch_).parent_path(), ignored);
}

::testing::AssertionResult ModuleTest::loadModule() {
    const host::Result result = session_.loadPlugin(PIXELTAP_MODULE_PATH);
    if (!result) {
        return ::testing::AssertionFailure() << "loadPlugin(" << PIXELTAP_MODULE_PATH
                                             << "): " << result.status.toString() << " "
                                             << result.message;
    }
    // Reached only on success; a failed load leaves the previous name in place.
    moduleName_ = result.text;
    return ::testing::AssertionSuccess();
}

std::string ModuleTest::newNode() {
    // An ASSERT can't be used in a function that returns a value, so a failure is recorded and the
    // test carries on with whatever text the result holds.
    const host::Result result = session_.createNode("pixelTap");
    EXPECT_TRUE(result) << result.message;
    return result.text;
}

std::string ModuleTest::scratchPath(const std::string& name) const {
    return (std::filesystem::path(scratch_) / name).string();
}

std::string ModuleTest::flatPng(const std::string& name, std::uint32_t width, std::uint32_t height,
                                Rgba colour) const {
    const std::string path = scratchPath(name);
    EXPECT_TRUE(writeFlatPng(path, width, height, colour)) << path;
    return path;
}

namespace {

::testing::AssertionResult checked(const host::Result& result, const std::string& plug) {
    if (result) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "setAttr " << plug << ": " << result.message;
}

}  // namespace

::testing::AssertionResult ModuleTest::setString(const std::string& plug, const std::string& text) {
    return checked(session_.setAttr(plug, host::Value::string(text)), plug);
}

::testing::AssertionResult ModuleTest::setNumber(const std::string& plug, double value) {
    return checked(session_.setAttr(plug, host::Value::real(value)), plug);
}

::testing::AssertionResult ModuleTest::setBool(const std::string& plug, bool value) {
    return checked(session_.setAttr(plug, host::Value::boolean(value)), plug);
}

// Callers interested only in the outcome pass no value, and the local one then takes it.
host::Result ModuleTest::get(const std::string& plug, host::Value* value) {
    host::Value ignored;
    return session_.getAttr(plug, value != nullptr ? value : &ignored);
}

double ModuleTest::getNumber(const std::string& plug) {
    host::Value value;
    const host::Result result = get(plug, &value);
    EXPECT_TRUE(result) << plug << ": " << result.message;
    return value.number;
}

// Counts messages, not occurrences: a message that contains the text twice counts once.
int ModuleTest::messagesContaining(const std::string& text) const {
    int count = 0;
    for (const host::Message& message : sink_.messages) {
        if (message.text.find(text) != std::string::npos) {
            ++count;
        }
    }
    return count;
}

}  // namespace moduletest
