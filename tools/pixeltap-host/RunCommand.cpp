// pixeltap-host run: a scene script from a file or stdin.
#include "Commands.h"
#include "ConsoleSink.h"
#include "Script.h"

#include <host/Session.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <system_error>

namespace cli {

const char kRunUsage[] = "usage: pixeltap-host run [SCRIPT | -]\n";

const char kRunHelp[] =
    "usage: pixeltap-host run [SCRIPT | -]\n"
    "\n"
    "Runs a scene script from the file SCRIPT, or from stdin for - or no argument.\n"
    "Statements end with ';' or a newline; // starts a comment; strings are in double\n"
    "quotes with backslash escapes. Commands:\n"
    "\n"
    "  loadPlugin NAME|PATH              a bare NAME is looked up in PIXELTAP_PLUGIN_PATH,\n"
    "                                    then in the plug-ins directory beside the host\n"
    "  unloadPlugin NAME [-f]\n"
    "  createNode TYPE [-n NAME]         prints the node's name (default TYPE1, TYPE2, ...)\n"
    "  setAttr NODE.ATTR VALUE...        a compound takes its children's values in order\n"
    "  setAttr NODE.ATTR -type \"string\" \"TEXT\"\n"
    "  getAttr NODE.ATTR                 prints the value; a compound's children on one line\n"
    "  connectAttr SRC.ATTR DST.ATTR\n"
    "  disconnectAttr SRC.ATTR DST.ATTR\n"
    "  delete NODE\n"
    "  listAttr NODE                     prints the node's attributes, one a line\n"
    "\n"
    "ATTR is a long or a short name; booleans are true/false, on/off, yes/no or 1/0.\n"
    "A failing command prints FILE:LINE: error: ... on stderr and the script goes on;\n"
    "when stdout cannot be written, or the script cannot be read, it stops there; a\n"
    "pipe whose reader leaves early ends it by SIGPIPE, on systems that have it.\n"
    "Exit status: 0 all commands succeeded, 1 some failed (or the script could not be\n"
    "read, or stdout written), 2 usage error.\n";

int runCommand(const std::vector<std::string>& args) {
    std::string path = "-";
    for (const std::string& arg : args) {
        if (arg == "--help" || arg == "-h") {
            std::cout << kRunHelp;
            ConsoleSink sink(std::cerr);
            return sink.flushed(std::cout) ? kExitOk : kExitFailed;
        }
    }
    if (args.size() > 1 || (args.size() == 1 && args[0].size() > 1 && args[0].compare(0, 2, "--") == 0)) {
        std::cerr << "pixeltap-host run: expected one SCRIPT or -\n"
                  << kRunUsage << "(pixeltap-host run --help tells more)\n";
        return kExitUsage;
    }
    if (!args.empty()) path = args[0];

    std::ifstream file;
    if (path != "-") {
        // The path is UTF-8; on Windows only a path object opens it as such.
        const std::filesystem::path native = std::filesystem::u8path(path);
        // POSIX opens a directory as a file that fails on the first read;
        // Windows refuses to open it. Either way the script was not read.
        std::error_code ignored;
        if (std::filesystem::is_directory(native, ignored)) {
            std::cerr << "error: cannot read script '" << path << "': the path is a directory\n";
            return kExitFailed;
        }
        errno = 0;
        file.open(native, std::ios::binary);
        if (!file) {
            const int reason = errno;
            std::cerr << "error: cannot open script '" << path << "'"
                      << (reason != 0 ? std::string(": ") + std::strerror(reason) : std::string()) << "\n";
            return kExitFailed;
        }
    }
    const bool fromStdin = path == "-";
    std::istream& in = fromStdin ? std::cin : file;

    ConsoleSink sink(std::cerr);
    bool failed = false;
    {
        host::Session session;
        session.setMessageSink(&sink);
        ScriptRunner runner(session, sink, std::cout, fromStdin ? "<stdin>" : path);
        std::string line;
        for (int number = 1; !runner.outputLost() && std::getline(in, line); ++number)
            runner.runLine(line, number);
        // A read error ends the loop as the end of the script does; the
        // stream tells them apart (stdin only through its C stream).
        const int reason = errno;
        const bool readError = !runner.outputLost() && (in.bad() || (fromStdin && std::ferror(stdin)));
        sink.setLocation({});
        if (readError) {
            sink.error("cannot read script '" + (fromStdin ? std::string("<stdin>") : path) + "'" +
                       (reason != 0 ? std::string(": ") + std::strerror(reason) : ""));
        }
        failed = runner.anyFailed() || readError;
    }
    return failed ? kExitFailed : kExitOk;
}

}  // namespace cli
