// pixeltap-host run: a scene script from a file or stdin.
#include "Commands.h"
#include "ConsoleSink.h"
#include "Script.h"
#include "Text.h"

#include <host/Session.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

namespace cli {

namespace {

struct CloseFile {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// One line without its '\n' (NUL bytes kept, for the parser to refuse);
// false at the end of the input, or on a read error, with nothing read.
bool readLine(std::FILE* in, std::string* line) {
    line->clear();
    int c = 0;
    while ((c = std::getc(in)) != EOF) {
        if (c == '\n') return true;
        line->push_back(static_cast<char>(c));
    }
    return !line->empty() && !std::ferror(in);
}

}  // namespace

const char kRunHelp[] =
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
            writeText(stdout, usage(Command::run) + kRunHelp);
            ConsoleSink sink(stderr);
            return sink.flushed(stdout) ? kExitOk : kExitFailed;
        }
    }
    if (args.size() > 1 || (args.size() == 1 && args[0].size() > 1 && args[0].compare(0, 2, "--") == 0)) {
        std::fputs("pixeltap-host run: expected one SCRIPT or -\n", stderr);
        writeText(stderr, usage(Command::run));
        std::fputs("(pixeltap-host run --help tells more)\n", stderr);
        return kExitUsage;
    }
    if (!args.empty()) path = args[0];

    std::unique_ptr<std::FILE, CloseFile> file;
    if (path != "-") {
        // The path is UTF-8; on Windows only a path object opens it as such.
        const std::filesystem::path native = std::filesystem::u8path(path);
        // POSIX opens a directory as a file that fails on the first read;
        // Windows refuses to open it. Either way the script was not read.
        std::error_code ignored;
        if (std::filesystem::is_directory(native, ignored)) {
            writeText(stderr, "error: cannot read script '" + path + "': the path is a directory\n");
            return kExitFailed;
        }
        errno = 0;
#if defined(_WIN32)
        file.reset(_wfopen(native.c_str(), L"rb"));
#else
        file.reset(std::fopen(native.c_str(), "rb"));
#endif
        if (!file) {
            const int reason = errno;
            writeText(stderr, "error: cannot open script '" + path + "'" +
                                  (reason != 0 ? std::string(": ") + std::strerror(reason) : std::string()) + "\n");
            return kExitFailed;
        }
    }
    const bool fromStdin = path == "-";
    std::FILE* in = fromStdin ? stdin : file.get();

    ConsoleSink sink(stderr);
    bool failed = false;
    {
        host::Session session;
        session.setMessageSink(&sink);
        ScriptRunner runner(session, sink, stdout, fromStdin ? "<stdin>" : path);
        std::string line;
        for (int number = 1; !runner.outputLost() && readLine(in, &line); ++number)
            runner.runLine(line, number);
        // A read error ends the loop as the end of the script does; the
        // stream tells them apart.
        const int reason = errno;
        const bool readError = !runner.outputLost() && std::ferror(in);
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
