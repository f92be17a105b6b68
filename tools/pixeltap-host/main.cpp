// pixeltap-host: the command line of the stand-in host.
#include "Commands.h"
#include "ConsoleSink.h"
#include "Text.h"

#include <csignal>
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

#ifdef _WIN32
#  define WIN32_LEAN_AND_MEAN
#  include <windows.h>
#endif

namespace {

const char kHelp[] =
    "\n"
    "  sample  sample a pixel of a picture, or many (default: the bundled chart)\n"
    "  run     run a scene script\n"
    "\n"
    "--version prints the host's version, the interface version it offers and\n"
    "the version and vendor of the module beside it.\n";

int dispatch(std::vector<std::string> args) {
    const std::string usageText = cli::usage(cli::Command::any);
    if (args.empty()) {
        cli::writeText(stderr, usageText);
        return cli::kExitUsage;
    }
    const std::string command = args.front();
    args.erase(args.begin());
    if (command == "--help" || command == "-h" || command == "help") {
        cli::writeText(stdout, usageText + kHelp);
        cli::ConsoleSink sink(stderr);
        return sink.flushed(stdout) ? cli::kExitOk : cli::kExitFailed;
    }
    if (command == "sample") return cli::sampleCommand(args);
    if (command == "run") return cli::runCommand(args);
    if (command == "--version") return cli::versionCommand(args);
    cli::writeText(stderr, "pixeltap-host: unknown command '" + command + "'\n" + usageText);
    return cli::kExitUsage;
}

// Nothing thrown ends the host by std::terminate: memory running out where
// no command catches it is a failed run, said as such.
int run(std::vector<std::string> args) {
    try {
        return dispatch(std::move(args));
    } catch (const std::bad_alloc&) {
        std::fputs("pixeltap-host: out of memory\n", stderr);
    } catch (const std::exception& e) {
        std::fputs("pixeltap-host: ", stderr);
        std::fputs(e.what(), stderr);
        std::fputs("\n", stderr);
    }
    return cli::kExitFailed;
}

}  // namespace

#ifdef _WIN32
// Windows hands narrow arguments over in the ANSI code page; the host takes
// UTF-8, so the wide arguments are converted instead.
int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        const int size = WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, nullptr, 0, nullptr, nullptr);
        std::string arg(size > 0 ? static_cast<std::size_t>(size) : 1u, '\0');
        if (size > 0) WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, &arg[0], size, nullptr, nullptr);
        arg.resize(arg.size() - 1);
        args.push_back(std::move(arg));
    }
    return run(std::move(args));
}
#else
int main(int argc, char** argv) {
    // A reader that leaves early (`| head -1`) ends the host as it ends other
    // Unix tools, by SIGPIPE, whatever the caller's own setting of it.
    std::signal(SIGPIPE, SIG_DFL);
    return run(std::vector<std::string>(argv + 1, argv + argc));
}
#endif
