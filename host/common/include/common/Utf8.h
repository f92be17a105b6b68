#pragma once
// UTF-8 text widened for Windows's wide-character calls.
//
// Paths are UTF-8 throughout the host; Windows wants them wide. Shared by
// the engine's module loader and the image reader's file opening.
#ifdef _WIN32
#include <string>

namespace host {

// Empty when `text` is empty or not valid UTF-8.
std::wstring widenUtf8(const std::string& text);

}  // namespace host
#endif
