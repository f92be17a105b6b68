#pragma once
// UTF-8, as the host takes names: well-formed sequences and control characters.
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

// An invisible format character at text[i] (a well-formed sequence of
// `length` bytes): one that changes how the text around it shows without
// showing itself, such as a right-to-left override, a zero-width space or
// joiner, a byte-order mark, a soft hyphen or a tag character.
bool isFormat(const std::string& text, std::size_t i, std::size_t length);

}  // namespace host
