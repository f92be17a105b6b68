// The usage lines of pixeltap-host and its subcommands, each synopsis written once.
#include "Commands.h"

#include <initializer_list>

namespace cli {

namespace {

const char kSampleSynopsis[] =
    "pixeltap-host sample [IMAGE [X Y]] [--points FILE] [--pixels] [--flip-h] [--flip-v]\n"
    "                            [--format text|csv|json] [--values unit|byte|hex] [--plugin PATH]";
const char kRunSynopsis[] = "pixeltap-host run [SCRIPT | -]";
const char kHelpSynopsis[] = "pixeltap-host COMMAND --help";
const char kVersionSynopsis[] = "pixeltap-host --version";

// "usage: " before the first, the rest lined up under it.
std::string lines(std::initializer_list<const char*> synopses) {
    std::string text;
    for (const char* synopsis : synopses) {
        text += text.empty() ? "usage: " : "       ";
        text += synopsis;
        text += '\n';
    }
    return text;
}

}  // namespace

std::string usage(Command command) {
    switch (command) {
    case Command::sample: return lines({kSampleSynopsis});
    case Command::run: return lines({kRunSynopsis});
    case Command::any: break;
    }
    return lines({kSampleSynopsis, kRunSynopsis, kHelpSynopsis, kVersionSynopsis});
}

}  // namespace cli
