// Placeholder until the format readers land: refuses every file.
#include "image/ImageReader.h"

namespace host::image {

// Clears the picture before refusing, so the caller finds null pixels and zero sizes;
// MImage::readFromFile then frees that null harmlessly and turns unsupported into kFailure.
ReadResult readImageFile(const std::string& path, const Limits&, Picture* picture) {
    *picture = Picture{};
    return {ReadError::unsupported, "cannot read image '" + path + "': no reader is built in", "placeholder"};
}

// Behaves like readImageFile without looking at the bytes; name serves the message alone.
ReadResult readImageMemory(const unsigned char*, std::size_t, const std::string& name, const Limits&,
                           Picture* picture) {
    *picture = Picture{};
    return {ReadError::unsupported, "cannot read image '" + name + "': no reader is built in", "placeholder"};
}

// Returns string literals, so the caller must not free them; a value outside the enumeration gives
// "unknown".
const char* toString(ReadError error) {
    switch (error) {
    case ReadError::none: return "none";
    case ReadError::cannotOpen: return "cannot open";
    case ReadError::notAnImage: return "not an image";
    case ReadError::truncated: return "truncated";
    case ReadError::corrupt: return "corrupt";
    case ReadError::tooLarge: return "too large";
    case ReadError::unsupported: return "unsupported";
    case ReadError::outOfMemory: return "out of memory";
    }
    return "unknown";
}

}  // namespace host::image
