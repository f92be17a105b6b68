#pragma once
// Private to the image reader: a decoding library opened on the first read
// that needs it, its entry points resolved, and its refusal when it cannot be.
//
// Natively the readers load libjpeg, giflib, libtiff, libwebp,
// libwebpdemux and OpenEXR's core this way, by the name the build found each under: most runs
// read none of those formats, and every library a process maps at start-up
// costs each run time. On Windows they are linked in, and a reader fills its
// entry points with the functions themselves.
#include "Formats.h"

#include <string>

namespace host::image {

// What a reader knows of its library besides the entry points: the name it
// is loaded by, and why it cannot be used (empty when it can).
struct DecoderLibrary {
    std::string name;
    std::string error;
};

// A read of a format whose library cannot be used, naming the library.
DecodeResult cannotLoad(const char* format, const DecoderLibrary& library);

#if !defined(_WIN32)
// Opens a library (dlopen) and resolves the entry points a reader asks for.
// The first failure is kept in the library's `error`: the loader's reason
// when it does not open, "it has no SYMBOL" for the first entry point it
// lacks. One that opened but lacks an entry point is closed again when the
// loader goes; one that has them all stays loaded for the process.
class LibraryLoader {
public:
    LibraryLoader(const char* name, DecoderLibrary* library);
    LibraryLoader(const LibraryLoader&) = delete;
    LibraryLoader& operator=(const LibraryLoader&) = delete;
    ~LibraryLoader();

    // Resolves one entry point: `find(&lib.open, "DGifOpen")`.
    template <typename Function>
    void operator()(Function* entry, const char* symbol) {
        *entry = reinterpret_cast<Function>(lookup(symbol));
    }

private:
    void* lookup(const char* symbol);

    DecoderLibrary* library_;
    void* handle_;
};
#endif

}  // namespace host::image
