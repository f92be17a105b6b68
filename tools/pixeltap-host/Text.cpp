// The command line's numbers, booleans, hints and text output.
#include "Text.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <limits>

namespace cli {

namespace {

// from_chars reads decimal numbers and the words inf, infinity and nan, in
// either build alike, and reports a value past a double's range (too large,
// or too small to tell from 0) instead of rounding it to infinity or 0. It
// takes no '+', which the command line does, once.
std::errc readDouble(const std::string& text, double* value) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    if (begin != end && *begin == '+') {
        ++begin;
        if (begin != end && (*begin == '+' || *begin == '-')) return std::errc::invalid_argument;
    }
    if (begin == end) return std::errc::invalid_argument;
    const auto result = std::from_chars(begin, end, *value, std::chars_format::general);
    if (result.ec != std::errc()) return result.ec;
    return result.ptr == end ? std::errc() : std::errc::invalid_argument;
}

}  // namespace

std::optional<double> parseDouble(const std::string& text) {
    double value = 0;
    if (readDouble(text, &value) != std::errc()) return std::nullopt;
    return value;
}

std::string whyNotANumber(const std::string& text) {
    double ignored = 0;
    if (readDouble(text, &ignored) == std::errc::result_out_of_range)
        return "'" + text + "' is out of the range of a double";
    return "'" + text + "' is not a number";
}

std::optional<int> parseInt(const std::string& text) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    const bool plus = begin != end && *begin == '+';
    if (plus) ++begin;
    if (begin == end || (plus && (*begin == '-' || *begin == '+'))) return std::nullopt;
    int value = 0;
    const auto result = std::from_chars(begin, end, value);
    if (result.ec != std::errc() || result.ptr != end) return std::nullopt;
    return value;
}

namespace {

std::string folded(const std::string& text) {
    std::string out = text;
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// Past this a name is no typo of anything a person would type.
constexpr std::size_t kLongest = 256;
// However long the name, a hint is at most this many edits away: the work
// per candidate is then a band of the table, not all of it.
constexpr std::size_t kMostEdits = 4;

// As tolower in the "C" locale the program runs in, without a call.
char foldedChar(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The optimal string alignment distance of `one` and `other`, case folded,
// when it is at most `limit`; otherwise limit + 1. Only the cells within
// `limit` of the diagonal are worked out, and a row all past `limit` ends the
// work.
std::size_t boundedDistance(const std::string& one, const std::string& other, std::size_t limit) {
    const std::size_t far = limit + 1;
    if ((one.size() > other.size() ? one.size() - other.size() : other.size() - one.size()) > limit) return far;
    // What both begin and end with costs nothing (names often share a long
    // stem): the table is made for the rest.
    std::size_t begin = 0;
    while (begin < one.size() && begin < other.size() && foldedChar(one[begin]) == foldedChar(other[begin])) ++begin;
    std::size_t endA = one.size(), endB = other.size();
    while (endA > begin && endB > begin && foldedChar(one[endA - 1]) == foldedChar(other[endB - 1])) --endA, --endB;
    const char* a = one.data() + begin;
    const char* b = other.data() + begin;
    const std::size_t n = endA - begin;
    const std::size_t m = endB - begin;
    std::array<std::size_t, kLongest + 2> rows[3];
    std::size_t* twoBack = rows[0].data();
    std::size_t* previous = rows[1].data();
    std::size_t* row = rows[2].data();
    for (std::size_t j = 0; j <= m && j <= far; ++j) previous[j] = j;
    if (far <= m) previous[far] = far;
    for (std::size_t i = 1; i <= n; ++i) {
        const std::size_t lo = i > limit ? i - limit : 1;
        const std::size_t hi = std::min(m, i + limit);
        row[lo - 1] = lo == 1 ? i : far;
        std::size_t smallest = row[lo - 1];
        const char ai = foldedChar(a[i - 1]);
        for (std::size_t j = lo; j <= hi; ++j) {
            const char bj = foldedChar(b[j - 1]);
            std::size_t d = std::min({previous[j] + 1, row[j - 1] + 1, previous[j - 1] + (ai == bj ? 0 : 1)});
            if (i > 1 && j > 1 && ai == foldedChar(b[j - 2]) && foldedChar(a[i - 2]) == bj)
                d = std::min(d, twoBack[j - 2] + 1);
            row[j] = std::min(d, far);
            smallest = std::min(smallest, row[j]);
        }
        // The next row reads one cell past this band.
        if (hi < m) row[hi + 1] = far;
        if (smallest > limit) return far;
        std::swap(twoBack, previous);
        std::swap(previous, row);
    }
    return previous[m];
}

}  // namespace

std::optional<bool> parseBool(const std::string& text) {
    const std::string word = folded(text);
    if (word == "true" || word == "on" || word == "yes" || word == "1") return true;
    if (word == "false" || word == "off" || word == "no" || word == "0") return false;
    return std::nullopt;
}

std::string closestName(const std::string& name, const std::vector<std::string>& candidates) {
    if (name.size() > kLongest) return std::string();
    const std::string* best = nullptr;
    std::size_t bestDistance = kMostEdits + 1;
    for (const std::string& candidate : candidates) {
        if (bestDistance == 0) break;
        if (candidate.size() > kLongest) continue;
        // A third of the letters wrong still reads as a typo; more is a
        // different word. Past the best so far a candidate cannot win: ties
        // go to the earlier one.
        const std::size_t longer = std::max(name.size(), candidate.size());
        const std::size_t allowed = std::min({std::max<std::size_t>(1, longer / 3), kMostEdits, bestDistance - 1});
        const std::size_t distance = boundedDistance(name, candidate, allowed);
        if (distance <= allowed) {
            best = &candidate;
            bestDistance = distance;
        }
    }
    return best ? *best : std::string();
}

std::string hint(const std::string& name, const std::vector<std::string>& candidates) {
    const std::string best = closestName(name, candidates);
    return best.empty() ? std::string() : "; did you mean '" + best + "'?";
}

void writeText(std::FILE* out, const std::string& text) { std::fwrite(text.data(), 1, text.size(), out); }

void writeLine(std::FILE* out, const std::string& text) {
    writeText(out, text);
    std::fputc('\n', out);
}

}  // namespace cli
