// pixeltap-host sample: one pixelTap node on one picture, at one point or many.
#include "Commands.h"
#include "ConsoleSink.h"
#include "InputFile.h"
#include "Paths.h"
#include "Points.h"
#include "SampleOutput.h"
#include "StdinPicture.h"
#include "Text.h"

#include <host/Session.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#if defined(_WIN32)
#  include <io.h>
// Samples one picture through one pixelTap node. The options are parsed, the points gathered, a
// piped picture saved to a file, the module loaded and the node's fixed inputs set; then each
// point is written to xCoord and yCoord and the colour and alpha read back. Samples collect in one
// string that is written at the end, while messages go to stderr as they arise. A failure before
// the point loop ends the run with nothing on stdout; a failing point is reported and the others
// go on.
#  define PIXELTAP_ISATTY(fd) _isatty(fd)
#else
#  include <unistd.h>
#  define PIXELTAP_ISATTY(fd) isatty(fd)
#endif

namespace cli {

const char kSampleHelp[] =
    "\n"
    "Samples a pixel of IMAGE (default: the bundled chart; - reads it from stdin)\n"
    "through a pixelTap node and prints its colour, its alpha and the picture's size:\n"
    "\n"
    "    outColor R G B\n"
    "    outAlpha A\n"
    "    dimensions W H\n"
    "\n"
    "X and Y (default 0.5 0.5) are fractions of the width and height, 0 0 being the\n"
    "bottom-left pixel, or pixel positions with --pixels. Any double is taken:\n"
    "negative numbers, inf, -inf, nan. The column read is i = floor(V + 0.5), V\n"
    "being X * W for a fraction or X for a position (W the width); with --flip-h\n"
    "it is W - i; then it is clamped to 0..W-1, and nan reads as V = 0. So in\n"
    "fraction mode X = 0.5 / W .. 1.5 / W reads column 1, and flipped, position\n"
    "X = 0 reads the last column, as X = 1 does. Rows alike, from Y and the height.\n"
    "\n"
    "  --points FILE  sample every \"X Y\" line of FILE (- for stdin) through the\n"
    "                 same node, the picture read once; blank lines and #\n"
    "                 comments are skipped; each output line carries its point\n"
    "  --pixels       X and Y are pixel positions (fractionMode off)\n"
    "  --flip-h       mirror X (flipHorizontal)\n"
    "  --flip-v       mirror Y (flipVertical)\n"
    "  --format F     text (the default), csv (with a header row) or json (JSON\n"
    "                 Lines: an object a point, with the picture's size)\n"
    "  --values V     unit (the module's byte/256, the default), byte (0-255) or\n"
    "                 hex (#rrggbbaa)\n"
    "  --plugin PATH  load this module instead of the one beside the host; a bare\n"
    "                 name is looked up as a script's loadPlugin does\n"
    "  --help         show this text\n"
    "\n"
    "The colour swatch shown on a terminal is left out when NO_COLOR is set or\n"
    "TERM is dumb.\n"
    "\n"
    "Exit status: 0 sampled, 1 the module, the image or a point could not be used\n"
    "or stdout could not be written, 2 usage error.\n";

namespace {

// The defaults are those of a bare `sample`: the middle of the picture, in fractions, printed as
// text. image and plugin start empty and get their defaults at the end of parse(), which --help
// does not reach.
struct SampleOptions {
    std::string image;
    double x = 0.5;
    double y = 0.5;
    std::string points;  // empty: the one point X Y
    bool pixels = false;
    bool flipH = false;
    bool flipV = false;
    OutputFormat format = OutputFormat::text;
    ValueForm values = ValueForm::unit;
    std::string plugin;
    bool help = false;
};

// Writes to stderr, so that stdout carries nothing but samples or help, and returns the status for
// the caller to pass on.
int usageError(const std::string& problem) {
    writeText(stderr, "pixeltap-host sample: " + problem + "\n" + usage(Command::sample) +
                          "(pixeltap-host sample --help tells more)\n");
    return kExitUsage;
}

// A number, or a word that only a number starts with ("-1e999", "-0x10"),
// to be refused as such rather than as an unknown option.
bool numberLike(const std::string& arg) {
    // The second character alone decides for "-0x10" and "-.5x"; "-x.png" passes neither test and
    // stays an option. The cast is needed because isdigit is undefined for negative values, which
    // a signed char gives for bytes above 127.
    return parseDouble(arg) || (arg.size() > 1 && (std::isdigit(static_cast<unsigned char>(arg[1])) || arg[1] == '.'));
}

// An argument starting with '-' is an option unless it reads as a number
// ("-3", "-inf") or is "-" alone (stdin); "--" ends the options, for an
// image named "-x.png".
std::optional<SampleOptions> parse(const std::vector<std::string>& args, std::string* problem) {
    SampleOptions options;
    std::vector<std::string> positional;
    bool optionsEnded = false;
    // The option's value, which must be there and not be empty.
    auto value = [&](std::size_t* i, const char* what) -> std::optional<std::string> {
        const std::string& option = args[*i];
        // Tells the two cases apart for the message: the option was the last argument, or an empty
        // one follows it.
        if (*i + 1 == args.size() || args[*i + 1].empty()) {
            *problem = option + " needs " + what + (*i + 1 == args.size() ? "" : ", not an empty one");
            return std::nullopt;
        }
        // Moves the caller's index onto the value, so the loop goes on after it and the value is
        // never examined as an option itself: `--plugin --x` takes "--x" as the path.
        return args[++*i];
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // The size test takes "-" and also an empty argument, which then counts as a positional
        // word.
        if (optionsEnded || arg.size() < 2 || arg[0] != '-' || numberLike(arg)) {
            positional.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--help" || arg == "-h") {
            // Parsing goes on after --help, so an unknown option behind it is still a usage error.
            options.help = true;
        } else if (arg == "--pixels") {
            options.pixels = true;
        } else if (arg == "--flip-h") {
            options.flipH = true;
        } else if (arg == "--flip-v") {
            options.flipV = true;
        } else if (arg == "--plugin") {
            // An empty PATH would quietly mean the default module.
            const std::optional<std::string> path = value(&i, "a PATH");
            if (!path) return std::nullopt;
            options.plugin = *path;
        } else if (arg == "--points") {
            const std::optional<std::string> file = value(&i, "a FILE");
            if (!file) return std::nullopt;
            options.points = *file;
        } else if (arg == "--format") {
            const std::optional<std::string> name = value(&i, "text, csv or json");
            if (!name) return std::nullopt;
            const std::optional<OutputFormat> format = parseOutputFormat(*name);
            if (!format) {
                *problem = "--format takes text, csv or json, not '" + *name + "'";
                return std::nullopt;
            }
            options.format = *format;
        } else if (arg == "--values") {
            const std::optional<std::string> name = value(&i, "unit, byte or hex");
            if (!name) return std::nullopt;
            const std::optional<ValueForm> values = parseValueForm(*name);
            if (!values) {
                *problem = "--values takes unit, byte or hex, not '" + *name + "'";
                return std::nullopt;
            }
            options.values = *values;
        } else {
            *problem = "unknown option '" + arg + "'";
            return std::nullopt;
        }
    }
    // Leaves before the checks on positional words: `--help a b` shows the help, though two words
    // would otherwise be refused.
    if (options.help) return options;
    // One positional word may still stand beside --points, as the image.
    if (!options.points.empty() && positional.size() > 1) {
        *problem = "--points takes the points from FILE: expected IMAGE alone, not X Y";
        return std::nullopt;
    }
    // Zero, one or three words pass. Two would leave a coordinate without its partner.
    if (positional.size() == 2 || positional.size() > 3) {
        *problem = "expected IMAGE, or IMAGE X Y";
        return std::nullopt;
    }
    options.image = positional.empty() ? chartPath() : positional[0];
    // stdin can be read through once, so it cannot serve as both inputs.
    if (options.image == "-" && options.points == "-") {
        *problem = "the picture and the points cannot both come from stdin (-)";
        return std::nullopt;
    }
    if (positional.size() == 3) {
        const std::optional<double> x = parseDouble(positional[1]);
        const std::optional<double> y = parseDouble(positional[2]);
        // Both are parsed before either is stored, and the message names X when both are bad.
        if (!x || !y) {
            *problem = whyNotANumber(x ? positional[2] : positional[1]);
            return std::nullopt;
        }
        options.x = *x;
        options.y = *y;
    }
    if (options.plugin.empty()) options.plugin = defaultModulePath();
    return options;
}

// The swatch is for a person at a terminal that shows colour.
bool swatchWanted() {
    // Descriptor 1 is stdout, where the samples go; stderr may be a terminal without bringing the
    // swatch.
    if (!PIXELTAP_ISATTY(1)) return false;
    // Being set is enough, even to an empty value.
    if (std::getenv("NO_COLOR") != nullptr) return false;
    const char* term = std::getenv("TERM");
    // An unset TERM does not rule the swatch out; only the exact word "dumb" does.
    return !(term != nullptr && std::strcmp(term, "dumb") == 0);
}

// In fraction mode a value past 1 reads the edge pixel, which is seldom what
// was meant: most often pixel positions without --pixels. (One below 0 is
// clamped to the minimum by the host, which says so.)
void warnPastFraction(ConsoleSink& sink, const char* axis, double value) {
    // The negated test also returns for nan, whose comparisons are all false. Exactly 1 gives no
    // warning, 1.5 does.
    if (!(value > 1)) return;
    sink.message({host::MessageKind::warning, std::string(axis) + " " + host::formatNumber(value) +
                                                  " is outside 0..1: as a fraction it reads the edge pixel"
                                                  " (pixel positions need --pixels)"});
}

}  // namespace

// kExitUsage comes from parse() alone. A bad points line or a failed point gives kExitFailed even
// though the good samples are still printed.
int sampleCommand(const std::vector<std::string>& args) {
    std::string problem;
    const std::optional<SampleOptions> options = parse(args, &problem);
    if (!options) return usageError(problem);
    if (options->help) {
        writeText(stdout, usage(Command::sample) + kSampleHelp);
        ConsoleSink sink(stderr);
        return sink.flushed(stdout) ? kExitOk : kExitFailed;
    }

    // Declared before the session, and so destroyed after it, because the session keeps a pointer
    // to it.
    ConsoleSink sink(stderr);
    bool anyFailed = false;

    // The points first, all of them: a file that cannot be read leaves
    // nothing half written.
    std::vector<Point> points;
    const std::string pointsName = options->points == "-" ? "<stdin>" : options->points;
    if (options->points.empty()) {
        points.push_back({options->x, options->y, 0});
    } else {
        FilePtr file;
        if (options->points != "-") {
            file = openInput(options->points, "points", &problem);
            if (!file) {
                sink.error(problem);
                return kExitFailed;
            }
        }
        std::FILE* in = file ? file.get() : stdin;
        std::vector<BadPoint> bad;
        // Cleared so that a value left by an earlier call is not printed as the reason; if it is
        // still 0 after a failure, no reason is given.
        errno = 0;
        if (!readPoints(in, &points, &bad)) {
            // Copied at once, since building the message may change errno.
            const int reason = errno;
            sink.error("cannot read points '" + pointsName + "'" +
                       (reason != 0 ? std::string(": ") + std::strerror(reason) : std::string()));
            return kExitFailed;
        }
        // Bad lines do not hold back the good ones: three good lines and one bad print three
        // samples and exit with kExitFailed.
        for (const BadPoint& b : bad) {
            sink.setLocation(pointsName + ":" + std::to_string(b.line) + ": ");
            sink.error(b.problem);
        }
        sink.setLocation({});
        anyFailed = !bad.empty();
        if (points.empty()) {
            // When there were bad lines their messages already explain the empty list; a file of
            // blanks and comments needs this one.
            if (!anyFailed) sink.error("no points in '" + pointsName + "'");
            return kExitFailed;
        }
    }

    // The node takes its picture by file name through imageName, so a piped picture is first saved
    // and the node is given that file's path.
    StdinPicture piped;
    std::string image = options->image;
    if (image == "-") {
        if (!piped.save(&problem)) {
            sink.error(problem);
            return kExitFailed;
        }
        image = piped.path();
        // Messages name the picture as the user did.
        sink.nameFile(image, "-");
    }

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
    // Also fails the run before any output: nothing has been written to stdout yet.
    host::Result result = session.loadPlugin(module);
    if (!result) return fail(result);
    result = session.createNode("pixelTap");
    if (!result) return fail(result);
    // The session returns the new node's name in result.text; with the dot it becomes the prefix
    // of the plug names below.
    const std::string node = result.text + ".";
    // The plugs are looked up once here, so the point loop works with references instead of
    // resolving names for each point.
    const host::PlugRef x = session.findPlug(node + "xCoord");
    const host::PlugRef y = session.findPlug(node + "yCoord");
    const host::PlugRef colour = session.findPlug(node + "outColor");
    const host::PlugRef alpha = session.findPlug(node + "outAlpha");
    const host::PlugRef dimensions = session.findPlug(node + "dimensions");

    // These inputs hold for the whole run; the coordinates alone change from point to point.
    // fractionMode is the opposite of --pixels.
    const std::pair<const char*, host::Value> inputs[] = {
        {"imageName", host::Value::string(image)},
        {"fractionMode", host::Value::boolean(!options->pixels)},
        {"flipHorizontal", host::Value::boolean(options->flipH)},
        {"flipVertical", host::Value::boolean(options->flipV)},
    };
    for (const auto& [attribute, value] : inputs) {
        result = session.setAttr(node + attribute, value);
        if (!result) return fail(result);
    }

    // The picture is read once, before any point: a picture that cannot be
    // read fails the run with nothing written. The node holds it then, and
    // a piped picture's file is not needed again.
    host::Value size;
    // Notes the error count just before the evaluation, so fail() can tell whether this evaluation
    // has already explained itself.
    errorsBefore = sink.errors();
    result = session.getAttr(dimensions, &size);
    // Removed before the result is tested, so a picture that fails to read leaves no file behind
    // either.
    piped.remove();
    if (!result) return fail(result);

    // Decided by the option and not by the count: a points file with a single line still gets the
    // one-line form with its coordinates.
    const bool onePoint = options->points.empty();
    // The CSV header goes in before any point is tried, so it is written even when every point
    // fails.
    std::string text = sampleHeader(options->format, options->values);
    for (const Point& point : points) {
        // Warnings and errors about this point then start with its place in the file, such as
        // "FILE:7: ".
        if (!onePoint) sink.setLocation(pointsName + ":" + std::to_string(point.line) + ": ");
        // A position past 1 is ordinary with --pixels, so the warning is for fractions alone.
        if (!options->pixels) {
            warnPastFraction(sink, "X", point.x);
            warnPastFraction(sink, "Y", point.y);
        }
        Sample sample;
        sample.x = point.x;
        sample.y = point.y;
        // Taken anew for each point: against an older count, an earlier point's error would
        // silence this one's message.
        errorsBefore = sink.errors();
        // Each step below runs only if the one before succeeded, so result keeps the first
        // failure. Both coordinates must be set before an output is read, or the colour would
        // belong to a mix of this point and the last.
        result = session.setAttr(x, host::Value::real(point.x));
        if (result) result = session.setAttr(y, host::Value::real(point.y));
        // Nothing of a point is written unless all its outputs evaluate.
        if (result) result = session.getAttr(colour, &sample.colour);
        if (result) result = session.getAttr(alpha, &sample.alpha);
        if (!result) {
            // The status it returns is not used here; anyFailed carries the failure to the end
            // while the loop goes on.
            fail(result);
            anyFailed = true;
            continue;
        }
        // The size read before the loop serves every point, as the picture does not change between
        // them.
        sample.dimensions = size;
        // The three-line shape is for a single point in text form; CSV and JSON have one shape
        // however many points there are.
        text += formatSample(sample, options->format, options->values, onePoint && options->format == OutputFormat::text,
                             swatchWanted());
    }
    sink.setLocation({});
    writeText(stdout, text);
    // A write error may show only when the buffer is flushed, so success is not reported before
    // this.
    if (!sink.flushed(stdout)) return kExitFailed;
    return anyFailed ? kExitFailed : kExitOk;
}

}  // namespace cli
