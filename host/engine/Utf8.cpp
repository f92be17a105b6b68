// UTF-8: telling well-formed sequences and control characters, and printable text.
#include <host/Types.h>

#include "Utf8.h"

#include <cstdint>

namespace host {

// Checks UTF-8 one sequence at a time and turns arbitrary bytes into text that is fit to show. The
// length check comes first: the two classifiers trust the length they are given and read that many
// bytes without testing bounds or form again. printable() runs all three at each position, copies
// what passes and escapes the rest byte by byte. The index must lie inside the text.
std::size_t utf8Length(const std::string& text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) return 1;
    // Leads c0 and c1 could only begin overlong forms, and f5 and above would pass U+10FFFF, so
    // they get 0 along with stray continuation bytes.
    std::size_t length = lead >= 0xc2 && lead <= 0xdf ? 2 : lead >= 0xe0 && lead <= 0xef ? 3 : lead >= 0xf0 && lead <= 0xf4 ? 4 : 0;
    if (length == 0 || i + length > text.size()) return 0;
    for (std::size_t k = 1; k < length; ++k)
        if ((byte(i + k) & 0xc0) != 0x80) return 0;
    const unsigned char second = byte(i + 1);
    // Four leads narrow the second byte's range: e0 80 and f0 80 would be overlong, ed a0 starts a
    // surrogate, and f4 90 would be U+110000.
    if ((lead == 0xe0 && second < 0xa0) || (lead == 0xed && second > 0x9f) || (lead == 0xf0 && second < 0x90) ||
        (lead == 0xf4 && second > 0x8f))
        return 0;
    return length;
}

bool isControl(const std::string& text, std::size_t i, std::size_t length) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (length == 1) return lead < 0x20 || lead == 0x7f;
    // U+0080 to U+009F are encoded as c2 80 to c2 9f, so the second byte settles it.
    return length == 2 && lead == 0xc2 && static_cast<unsigned char>(text[i + 1]) < 0xa0;
}

bool isFormat(const std::string& text, std::size_t i, std::size_t length) {
    if (length < 2) return false;
    const auto byte = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(text[i + k])); };
    // The mask strips the lead's length bits, leaving 5, 4 or 3 payload bits for lengths 2, 3 and
    // 4. For e2 80 8b the lead gives 2, and the next bytes make it 0x80 and then 0x200b, a
    // zero-width space.
    std::uint32_t c = byte(0) & (0xffu >> (length + 1));
    for (std::size_t k = 1; k < length; ++k) c = c << 6 | (byte(k) & 0x3f);
    return c == 0xad || c == 0x61c || c == 0x180e || (c >= 0x200b && c <= 0x200f) || (c >= 0x202a && c <= 0x202e) ||
           (c >= 0x2060 && c <= 0x2064) || (c >= 0x2066 && c <= 0x206f) || c == 0xfeff ||
           (c >= 0xfff9 && c <= 0xfffb) || c == 0xe0001 || (c >= 0xe0020 && c <= 0xe007f);
}

std::string printable(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = utf8Length(text, i);
        if (length != 0 && !isControl(text, i, length) && !isFormat(text, i, length)) {
            out.append(text, i, length);
            i += length;
            continue;
        }
        // Every byte of a control or format character or of a broken
        // sequence, as the escapes of a script's strings write them.
        for (std::size_t k = 0; k < (length != 0 ? length : 1); ++k, ++i) {
            const auto c = static_cast<unsigned char>(text[i]);
            if (c == '\n') {
                out += "\\n";
            } else if (c == '\r') {
                out += "\\r";
            } else if (c == '\t') {
                out += "\\t";
            } else {
                static const char kDigits[] = "0123456789abcdef";
                out += "\\x";
                out += kDigits[c >> 4];
                out += kDigits[c & 0xf];
            }
        }
    }
    return out;
}

}  // namespace host
