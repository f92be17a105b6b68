#pragma once
// The subcommands of pixeltap-host. Each returns the process's exit status:
// 0 success, 1 a failed operation, 2 a usage error.
#include <string>
#include <vector>

namespace cli {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// The synopsis, shown with a usage error, and the whole text of --help.
extern const char kSampleUsage[];
extern const char kSampleHelp[];
extern const char kRunUsage[];
extern const char kRunHelp[];

// `args` are the subcommand's arguments, without the subcommand itself.
int sampleCommand(const std::vector<std::string>& args);
int runCommand(const std::vector<std::string>& args);
int versionCommand(const std::vector<std::string>& args);

}  // namespace cli
