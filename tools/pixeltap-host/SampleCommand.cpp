// pixeltap-host sample: one pixelTap node on one picture, three lines out.
#include "Commands.h"
#include "ConsoleSink.h"
#include "Paths.h"
#include "Text.h"

#include <host/Session.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

#if defined(_WIN32)
#  include <io.h>
#  define PIXELTAP_ISATTY(fd) _isatty(fd)
#else
#  include <unistd.h>
#  define PIXELTAP_ISATTY(fd) isatty(fd)
#endif

namespace cli {

const char kSampleHelp[] =
    "\n"
    "Samples one pixel of IMAGE (default: the bundled chart) through a pixelTap node\n"
    "and prints its colour, its alpha and the picture's size:\n"
    "\n"
    "    outColor R G B\n"
    "    outAlpha A\n"
    "    dimensions W H\n"
    "\n"
    "X and Y (default 0.5 0.5) are fractions of the width and height, 0 0 being the\n"
    "bottom-left pixel, or pixel positions with --pixels. Any double is taken:\n"
    "negative numbers, inf, -inf, nan.\n"
    "\n"
    "  --pixels       X and Y are pixel positions (fractionMode off)\n"
    "  --flip-h       mirror X (flipHorizontal)\n"
    "  --flip-v       mirror Y (flipVertical)\n"
    "  --plugin PATH  load this module instead of the one beside the host; a bare\n"
    "                 name is looked up as a script's loadPlugin does\n"
    "  --help         show this text\n"
    "\n"
    "Exit status: 0 sampled, 1 the module or the image could not be used or stdout\n"
    "could not be written, 2 usage error.\n";

namespace {

struct SampleOptions {
    std::string image;
    double x = 0.5;
    double y = 0.5;
    bool pixels = false;
    bool flipH = false;
    bool flipV = false;
    std::string plugin;
    bool help = false;
};

int usageError(const std::string& problem) {
    writeText(stderr, "pixeltap-host sample: " + problem + "\n" + usage(Command::sample) +
                          "(pixeltap-host sample --help tells more)\n");
    return kExitUsage;
}

// An argument starting with '-' is an option unless it reads as a number
// ("-3", "-inf"); "--" ends the options, for an image named "-x.png".
std::optional<SampleOptions> parse(const std::vector<std::string>& args, std::string* problem) {
    SampleOptions options;
    std::vector<std::string> positional;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsEnded || arg.size() < 2 || arg[0] != '-' || parseDouble(arg)) {
            positional.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--help" || arg == "-h") {
            options.help = true;
        } else if (arg == "--pixels") {
            options.pixels = true;
        } else if (arg == "--flip-h") {
            options.flipH = true;
        } else if (arg == "--flip-v") {
            options.flipV = true;
        } else if (arg == "--plugin") {
            if (i + 1 == args.size()) {
                *problem = "--plugin needs a PATH";
                return std::nullopt;
            }
            options.plugin = args[++i];
            // An empty PATH would quietly mean the default module.
            if (options.plugin.empty()) {
                *problem = "--plugin needs a PATH, not an empty one";
                return std::nullopt;
            }
        } else {
            *problem = "unknown option '" + arg + "'";
            return std::nullopt;
        }
    }
    if (options.help) return options;
    if (positional.size() == 2 || positional.size() > 3) {
        *problem = "expected IMAGE, or IMAGE X Y";
        return std::nullopt;
    }
    options.image = positional.empty() ? chartPath() : positional[0];
    if (positional.size() == 3) {
        const std::optional<double> x = parseDouble(positional[1]);
        const std::optional<double> y = parseDouble(positional[2]);
        if (!x || !y) {
            *problem = "'" + (x ? positional[2] : positional[1]) + "' is not a number";
            return std::nullopt;
        }
        options.x = *x;
        options.y = *y;
    }
    if (options.plugin.empty()) options.plugin = defaultModulePath();
    return options;
}

int channelByte(const host::Value& channel) {
    const double scaled = std::floor(channel.number * 256.0);
    return static_cast<int>(std::clamp(scaled, 0.0, 255.0));
}

}  // namespace

int sampleCommand(const std::vector<std::string>& args) {
    std::string problem;
    const std::optional<SampleOptions> options = parse(args, &problem);
    if (!options) return usageError(problem);
    if (options->help) {
        writeText(stdout, usage(Command::sample) + kSampleHelp);
        ConsoleSink sink(stderr);
        return sink.flushed(stdout) ? kExitOk : kExitFailed;
    }

    ConsoleSink sink(stderr);
    host::Session session;
    session.setMessageSink(&sink);

    // A failed evaluation has already been explained by the module's message
    // and the reader's reason; the session's summary would only repeat them.
    int errorsBefore = 0;
    auto fail = [&](const host::Result& result) {
        if (sink.errors() == errorsBefore && !result.message.empty()) sink.error(result.message);
        return kExitFailed;
    };

    // A bare name is searched for, as loadPlugin in a script does.
    std::string module = options->plugin;
    if (!isPath(module)) {
        module = findPlugin(options->plugin);
        if (module.empty()) {
            sink.error(pluginNotFound(options->plugin));
            return kExitFailed;
        }
    }
    host::Result result = session.loadPlugin(module);
    if (!result) return fail(result);
    result = session.createNode("pixelTap");
    if (!result) return fail(result);
    const std::string node = result.text + ".";

    const std::pair<const char*, host::Value> inputs[] = {
        {"imageName", host::Value::string(options->image)},
        {"xCoord", host::Value::real(options->x)},
        {"yCoord", host::Value::real(options->y)},
        {"fractionMode", host::Value::boolean(!options->pixels)},
        {"flipHorizontal", host::Value::boolean(options->flipH)},
        {"flipVertical", host::Value::boolean(options->flipV)},
    };
    for (const auto& [attribute, value] : inputs) {
        result = session.setAttr(node + attribute, value);
        if (!result) return fail(result);
    }

    // Nothing reaches stdout unless all three outputs evaluate.
    host::Value colour, alpha, dimensions;
    const std::pair<const char*, host::Value*> outputs[] = {
        {"outColor", &colour}, {"outAlpha", &alpha}, {"dimensions", &dimensions}};
    for (const auto& [attribute, value] : outputs) {
        errorsBefore = sink.errors();
        result = session.getAttr(node + attribute, value);
        if (!result) return fail(result);
    }

    std::string text = "outColor " + colour.toString();
    if (PIXELTAP_ISATTY(1) && colour.children.size() == 3) {
        text += "  \x1b[48;2;" + std::to_string(channelByte(colour.children[0])) + ';' +
                std::to_string(channelByte(colour.children[1])) + ';' +
                std::to_string(channelByte(colour.children[2])) + "m    \x1b[0m";
    }
    text += "\noutAlpha " + alpha.toString() + "\ndimensions " + dimensions.toString() + '\n';
    writeText(stdout, text);
    return sink.flushed(stdout) ? kExitOk : kExitFailed;
}

}  // namespace cli
