// OpenEXR in a build without OpenEXR's core library (the 32-bit Windows
// one): the format is told from its magic number and refused by name.
#include "Formats.h"

namespace host::image {

DecodeResult decodeExr(ByteSource&, const Limits&, Picture*) {
    return {ReadError::unsupported, "OpenEXR files are not read by this build", "built without OpenEXRCore"};
}

}  // namespace host::image
