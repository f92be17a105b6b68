#pragma once
// Small text helpers of the command line: number parsing, the "did you
// mean" hint, and writing text out. Values print as host::Value::toString
// writes them, numbers as host::formatNumber.
#include <host/Session.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace cli {

// The number syntax of scene scripts and of the command line: decimal, with
// an optional sign, fraction and exponent ("-3", "+1e-3", ".5", "2."), or
// inf, infinity or nan in any case and with an optional sign. The whole text
// must be the number. Hexadecimal is not taken, nor a value past a double's
// range: one too large to hold (1e309) or too small to tell from 0 (1e-400).
std::optional<double> parseDouble(const std::string& text);
// Why parseDouble refuses `text`: "'x' is not a number", or "'1e309' is out
// of the range of a double".
std::string whyNotANumber(const std::string& text);
std::optional<int> parseInt(const std::string& text);
// true/false, on/off, yes/no, 1/0, in any case.
std::optional<bool> parseBool(const std::string& text);

// The candidate closest to `name` by edit distance (case folded, a swap of
// two neighbours counting as one edit), when close enough to be a likely
// typo; empty otherwise. Ties go to the earlier candidate.
std::string closestName(const std::string& name, const std::vector<std::string>& candidates);

// "; did you mean 'x'?" or nothing.
std::string hint(const std::string& name, const std::vector<std::string>& candidates);

// `text` as it is, NUL bytes and all; then a line end. Failures show in
// the stream's error mark (ConsoleSink::flushed reports them).
void writeText(std::FILE* out, const std::string& text);
void writeLine(std::FILE* out, const std::string& text);

}  // namespace cli
