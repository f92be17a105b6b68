#pragma once
// UTF-8, as the host takes names and paths: well-formed sequences, control characters, wide paths.
#include <cstddef>
#include <string>

namespace host {

// The length of the well-formed UTF-8 sequence at text[i], or 0 where the
// bytes there are none (a stray continuation byte, a sequence cut short, an
// overlong form, a surrogate, past U+10FFFF).
std::size_t utf8Length(const std::string& text, std::size_t i);

// A C0 or C1 control character, or DEL, at text[i] (a well-formed sequence
// of `length` bytes).
bool isControl(const std::string& text, std::size_t i, std::size_t length);

#ifdef _WIN32
// Paths are UTF-8 throughout the host; Windows wants them wide. Empty when
// `text` is empty or not valid UTF-8.
std::wstring widenUtf8(const std::string& text);
#endif

}  // namespace host
