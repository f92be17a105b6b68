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

enum class LineRead { line, tooLong, end };

// One line without its '\n' (NUL bytes kept, for the parser to refuse).
// A line longer than kMaxLineBytes is read to its end but not kept, so that
// an input without line ends costs no more memory than one line may hold.
// `end` at the end of the input, or on a read error, with nothing read.
LineRead readLine(std::FILE* in, std::string* line) {
    line->clear();
    bool tooLong = false;
    bool any = false;
    int c = 0;
    while ((c = std::getc(in)) != EOF) {
        if (c == '\n') return tooLong ? LineRead::tooLong : LineRead::line;
        any = true;
        if (tooLong) continue;
        if (line->size() == kMaxLineBytes) {
            tooLong = true;
            std::string().swap(*line);
            continue;
        }
        line->push_back(static_cast<char>(c));
    }
    if (!any || std::ferror(in)) return LineRead::end;
    return tooLong ? LineRead::tooLong : LineRead::line;
}

}  // namespace

const char kRunUsage[] = "usage: pixeltap-host run [SCRIPT | -]\n";

const char kRunHelp[] =
    "usage: pixeltap-host run [SCRIPT | -]\n"
    "\n"
    "Runs a scene script from the file SCRIPT, or from stdin for - or no argument.\n"
    "Statements end with ';' or a newline; // starts a comment; strings are in double\n"
    "quotes with backslash escapes; a line holds at most 1 MiB and a statement 4096\n"
    "words (a longer one is refused and the script goes on). Commands:\n"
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
            std::fputs(kRunHelp, stdout);
            ConsoleSink sink(stderr);
            return sink.flushed(stdout) ? kExitOk : kExitFailed;
        }
    }
    if (args.size() > 1 || (args.size() == 1 && args[0].size() > 1 && args[0].compare(0, 2, "--") == 0)) {
        std::fputs("pixeltap-host run: expected one SCRIPT or -\n", stderr);
        std::fputs(kRunUsage, stderr);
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
        LineRead read = LineRead::end;
        for (int number = 1; !runner.outputLost() && (read = readLine(in, &line)) != LineRead::end; ++number) {
            // An editor's UTF-8 byte-order mark is not part of the first command.
            if (number == 1 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
            if (read == LineRead::tooLong)
                runner.refuseLongLine(number);
            else
                runner.runLine(line, number);
        }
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
