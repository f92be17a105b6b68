// UTF-8 text widened for Windows's wide-character calls (nothing elsewhere).
#include "common/Utf8.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace host {

// Converts in two passes, the first only measuring, so the wide string is sized exactly and, with
// the byte count given, includes no terminator.
std::wstring widenUtf8(const std::string& text) {
    if (text.empty()) return std::wstring();
    int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                                   nullptr, 0);
    // Malformed UTF-8 ends here, since MB_ERR_INVALID_CHARS makes the measuring call return 0.
    if (size <= 0) return std::wstring();
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), &wide[0],
                        size);
    return wide;
}

}  // namespace host
#endif
