#include "Text.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace cli {

std::string formatDouble(double value) {
    // to_chars spells these "inf", "-inf" and "nan" or "-nan" depending on
    // the sign bit; one spelling each keeps the output stable.
    if (std::isnan(value)) return "nan";
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string formatValue(const host::Value& value) {
    using Kind = host::Value::Kind;
    switch (value.kind) {
    case Kind::none:
        return {};
    case Kind::boolean:
        return value.number != 0 ? "true" : "false";
    case Kind::integer: {
        char buffer[32];
        const auto result =
            std::to_chars(buffer, buffer + sizeof buffer, static_cast<long long>(value.number));
        return std::string(buffer, result.ptr);
    }
    case Kind::number:
        return formatDouble(value.number);
    case Kind::string:
        return value.text;
    case Kind::compound: {
        std::string text;
        for (const host::Value& child : value.children) {
            if (!text.empty()) text += ' ';
            text += formatValue(child);
        }
        return text;
    }
    }
    return {};
}

std::optional<double> parseDouble(const std::string& text) {
    // strtod reads every spelling of a double, hexadecimal ones included, and
    // saturates to infinity on overflow; the program runs in the "C" locale,
    // so the decimal point is always '.'.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return std::nullopt;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size()) return std::nullopt;
    return value;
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

// Optimal string alignment distance.
std::size_t editDistance(const std::string& a, const std::string& b) {
    const std::size_t n = a.size();
    const std::size_t m = b.size();
    std::vector<std::size_t> twoBack(m + 1), previous(m + 1), row(m + 1);
    for (std::size_t j = 0; j <= m; ++j) previous[j] = j;
    for (std::size_t i = 1; i <= n; ++i) {
        row[0] = i;
        for (std::size_t j = 1; j <= m; ++j) {
            const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            row[j] = std::min({previous[j] + 1, row[j - 1] + 1, previous[j - 1] + cost});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                row[j] = std::min(row[j], twoBack[j - 2] + 1);
        }
        twoBack.swap(previous);
        previous.swap(row);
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
    // Past this a name is no typo of anything a person would type, and the
    // distance, quadratic in the length, is not worth working out.
    constexpr std::size_t kLongest = 256;
    if (name.size() > kLongest) return std::string();
    const std::string wanted = folded(name);
    std::string best;
    std::size_t bestDistance = std::numeric_limits<std::size_t>::max();
    for (const std::string& candidate : candidates) {
        const std::size_t longer = std::max(wanted.size(), candidate.size());
        const std::size_t shorter = std::min(wanted.size(), candidate.size());
        // A third of the letters wrong still reads as a typo; more is a
        // different word.
        const std::size_t allowed = std::max<std::size_t>(1, longer / 3);
        // The distance is at least the difference in length.
        if (candidate.size() > kLongest || longer - shorter > allowed) continue;
        const std::size_t distance = editDistance(wanted, folded(candidate));
        if (distance <= allowed && distance < bestDistance) {
            best = candidate;
            bestDistance = distance;
        }
    }
    return best;
}

std::string hint(const std::string& name, const std::vector<std::string>& candidates) {
    const std::string best = closestName(name, candidates);
    return best.empty() ? std::string() : "; did you mean '" + best + "'?";
}

}  // namespace cli
