// pixeltap-host run: a scene script from a file or stdin.
#include "Commands.h"
#include "ConsoleSink.h"
#include "InputFile.h"
#include "LineReader.h"
#include "Script.h"
#include "Text.h"

#include <host/Session.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace cli {

// Runs a scene script line by line. The command picks the input, opens it and hands each line to a
// ScriptRunner working on one session, so what one line creates is there for the next. Values go
// to stdout, messages through one sink to stderr. A failing line marks the run without ending it;
// the loop stops at the end of the input, on a read error, or once output is lost.
const char kRunHelp[] =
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

// Help is looked for among all the arguments before they are counted, so it wins over a usage
// error.
int runCommand(const std::vector<std::string>& args) {
    std::string path = "-";
    for (const std::string& arg : args) {
        if (arg == "--help" || arg == "-h") {
            writeText(stdout, usage(Command::run) + kRunHelp);
            ConsoleSink sink(stderr);
            return sink.flushed(stdout) ? kExitOk : kExitFailed;
        }
    }
    // A lone "-" passes and means stdin. One argument starting with "--" is refused as an unknown
    // option would be, while "-x" is taken as a file name.
    if (args.size() > 1 || (args.size() == 1 && args[0].size() > 1 && args[0].compare(0, 2, "--") == 0)) {
        std::fputs("pixeltap-host run: expected one SCRIPT or -\n", stderr);
        writeText(stderr, usage(Command::run));
        std::fputs("(pixeltap-host run --help tells more)\n", stderr);
        return kExitUsage;
    }
    if (!args.empty()) path = args[0];

    // Stays null for stdin, which is not this command's to close.
    FilePtr file;
    if (path != "-") {
        std::string problem;
        file = openInput(path, "script", &problem);
        if (!file) {
            writeText(stderr, "error: " + problem + "\n");
            return kExitFailed;
        }
    }
    const bool fromStdin = path == "-";
    std::FILE* in = fromStdin ? stdin : file.get();

    // Declared outside the block: the session holds a pointer to the sink, so the sink must still
    // exist while the session is torn down.
    ConsoleSink sink(stderr);
    bool failed = false;
    {
        host::Session session;
        session.setMessageSink(&sink);
        ScriptRunner runner(session, sink, stdout, fromStdin ? "<stdin>" : path);
        std::string line;
        LineRead read = LineRead::end;
        // Lost output is tested before the read, so no further line is taken from the input once
        // nothing can be written.
        for (int number = 1; !runner.outputLost() && (read = readLine(in, kMaxLineBytes, &line)) != LineRead::end; ++number) {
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
        // When output was lost, that ended the loop, so the input's state is not looked at.
        const bool readError = !runner.outputLost() && std::ferror(in);
        // The read error belongs to the script as a whole, so the last line's location is cleared
        // first.
        sink.setLocation({});
        if (readError) {
            sink.error("cannot read script '" + (fromStdin ? std::string("<stdin>") : path) + "'" +
                       (reason != 0 ? std::string(": ") + std::strerror(reason) : ""));
        }
        // Lost output is included here: the runner marks itself failed when it happens.
        failed = runner.anyFailed() || readError;
    }
    return failed ? kExitFailed : kExitOk;
}

}  // namespace cli
