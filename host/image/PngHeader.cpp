// The front of a PNG file, read and judged apart from the chunk walk: its
// signature, and IHDR as it is stored, with the rules its fields obey.
#include "Formats.h"

#include <cstring>

namespace host::image {

namespace {

constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

}  // namespace

// The first four bytes are enough to take a file as a PNG: the reader words
// the damage of the rest (a text-mode transfer, for one) better than "not
// an image" would.
PngSignature pngSignature(const unsigned char* head, std::size_t size) {
    if (size == 0 || std::memcmp(head, kSignature, size < 4 ? size : 4) != 0) return PngSignature::none;
    if (size < 4) return PngSignature::cutShort;
    if (size >= 8 && std::memcmp(head, kSignature, 8) != 0) return PngSignature::damaged;
    return PngSignature::png;
}

}  // namespace host::image
