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

// Any double text: "-3", "+1e-3", "inf", "-inf", "nan", "0x1p-1". The
// whole text must be the number.
std::optional<double> parseDouble(const std::string& text);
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
