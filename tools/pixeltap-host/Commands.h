#pragma once
// The subcommands of pixeltap-host. Each returns the process's exit status:
// 0 success, 1 a failed operation, 2 a usage error.
#include <string>
#include <vector>

namespace cli {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// The usage lines of a subcommand, or of them all: shown with a usage
// error, and first in --help.
enum class Command { sample, run, any };
std::string usage(Command command);
// The rest of each --help.
extern const char kSampleHelp[];
extern const char kRunHelp[];

// `args` are the subcommand's arguments, without the subcommand itself.
int sampleCommand(const std::vector<std::string>& args);
int runCommand(const std::vector<std::string>& args);
int versionCommand(const std::vector<std::string>& args);

}  // namespace cli
