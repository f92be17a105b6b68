// pixeltap-host: the command line of the stand-in host.
#include "Commands.h"

#include <iostream>
#include <string>
#include <vector>

namespace {

const char kUsage[] =
    "usage: pixeltap-host sample [IMAGE [X Y]] [--pixels] [--flip-h] [--flip-v] [--plugin PATH]\n"
    "       pixeltap-host run [SCRIPT | -]\n"
    "       pixeltap-host COMMAND --help\n";

const char kHelp[] =
    "\n"
    "  sample  sample one pixel of a picture (default: the bundled chart)\n"
    "  run     run a scene script\n";

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        std::cerr << kUsage;
        return cli::kExitUsage;
    }
    const std::string command = args.front();
    args.erase(args.begin());
    if (command == "--help" || command == "-h" || command == "help") {
        std::cout << kUsage << kHelp;
        return cli::kExitOk;
    }
    if (command == "sample") return cli::sampleCommand(args);
    if (command == "run") return cli::runCommand(args);
    std::cerr << "pixeltap-host: unknown command '" << command << "'\n" << kUsage;
    return cli::kExitUsage;
}
