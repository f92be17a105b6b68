// TIFF in a build without libtiff (the 32-bit Windows one): the format is
// told from its signature and refused by name.
#include "Formats.h"

namespace host::image {

DecodeResult decodeTiff(ByteSource&, const Limits&, Picture*) {
    return {ReadError::unsupported, "TIFF files are not read by this build", "built without libtiff"};
}

}  // namespace host::image
