// The X Y pairs of a points file.
#include "Points.h"

#include "LineReader.h"
#include "Text.h"

#include <optional>

namespace cli {

namespace {

// Turns a points stream into X Y pairs: each line is read under a length limit, split into words
// at blanks, and its two words parsed as doubles. A line that is no pair goes to a second list
// with its number instead of ending the read, so one pass finds them all and the good points keep
// their order.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> out;
    std::size_t i = 0;
    // A '#' ends the word it touches as well: "1 2#c" gives "1" and "2".
    while (i < line.size() && line[i] != '#') {
        if (isSpace(line[i])) {
            ++i;
            continue;
        }
        const std::size_t start = i;
        while (i < line.size() && !isSpace(line[i]) && line[i] != '#') ++i;
        out.push_back(line.substr(start, i - start));
    }
    return out;
}

}  // namespace

bool readPoints(std::FILE* in, std::vector<Point>* points, std::vector<BadPoint>* bad) {
    std::string line;
    LineRead read = LineRead::end;
    // The number also moves on for blank and refused lines, so it matches what an editor shows.
    for (int number = 1; (read = readLine(in, kMaxPointLine, &line)) != LineRead::end; ++number) {
        if (read == LineRead::tooLong) {
            bad->push_back({number, "a line of more than " + std::to_string(kMaxPointLine) + " bytes"});
            continue;
        }
        const std::vector<std::string> pair = words(line);
        if (pair.empty()) continue;
        if (pair.size() != 2) {
            bad->push_back({number, "expected X Y, got " + std::to_string(pair.size()) +
                                        (pair.size() == 1 ? " word" : " words")});
            continue;
        }
        const std::optional<double> x = parseDouble(pair[0]);
        const std::optional<double> y = parseDouble(pair[1]);
        if (!x || !y) {
            // X is tested first: when both words are bad, the message is about X.
            bad->push_back({number, whyNotANumber(x ? pair[1] : pair[0])});
            continue;
        }
        points->push_back({*x, *y, number});
    }
    return !std::ferror(in);
}

}  // namespace cli
