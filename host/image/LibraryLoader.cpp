// Decoding libraries opened on first use, and the read refused when one cannot be.
#include "LibraryLoader.h"

#if !defined(_WIN32)
#include <dlfcn.h>
#endif

namespace host::image {

// Collects the outcome of dlopen and dlsym in the caller's DecoderLibrary, whose error stays empty
// while the library is usable and otherwise becomes the text of cannotLoad's refusal.
DecodeResult cannotLoad(const char* format, const DecoderLibrary& library) {
    return {ReadError::unsupported,
            std::string(format) + " pictures cannot be read here: " + library.name + " cannot be loaded (" +
                library.error + ")",
            library.error};
}

#if !defined(_WIN32)
LibraryLoader::LibraryLoader(const char* name, DecoderLibrary* library)
    : library_(library), handle_(dlopen(name, RTLD_NOW | RTLD_LOCAL)) {
    library_->name = name;
    if (handle_ == nullptr) {
        // dlerror() clears its message as it returns it, so one call is made and its result kept.
        const char* why = dlerror();
        library_->error = why != nullptr ? why : "dlopen failed";
    }
}

LibraryLoader::~LibraryLoader() {
    // Reads error through library_, so the DecoderLibrary must outlive the loader.
    if (handle_ != nullptr && !library_->error.empty()) dlclose(handle_);
}

void* LibraryLoader::lookup(const char* symbol) {
    // After a failed open every entry point becomes null and dlopen's reason stands.
    if (handle_ == nullptr) return nullptr;
    void* entry = dlsym(handle_, symbol);
    if (entry == nullptr && library_->error.empty()) library_->error = std::string("it has no ") + symbol;
    return entry;
}
#endif

}  // namespace host::image
