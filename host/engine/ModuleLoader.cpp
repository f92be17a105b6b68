#include "ModuleLoader.h"
#include "Utf8.h"

#ifdef _WIN32
#  define WIN32_LEAN_AND_MEAN
#  include <windows.h>
#else
#  include <dlfcn.h>
#endif

namespace host {

ModuleHandle& ModuleHandle::operator=(ModuleHandle&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = other.handle_;
        other.handle_ = nullptr;
    }
    return *this;
}

#ifdef _WIN32

std::wstring widenUtf8(const std::string& text) {
    if (text.empty()) return std::wstring();
    int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                                   nullptr, 0);
    if (size <= 0) return std::wstring();
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), &wide[0],
                        size);
    return wide;
}

bool ModuleHandle::open(const std::string& path, std::string* error) {
    close();
    std::wstring wide = widenUtf8(path);
    if (wide.empty()) {
        if (error) *error = "the path is not valid UTF-8";
        return false;
    }
    HMODULE module = LoadLibraryW(wide.c_str());
    if (!module) {
        if (error) *error = "LoadLibrary failed with error " + std::to_string(GetLastError());
        return false;
    }
    handle_ = reinterpret_cast<void*>(module);
    return true;
}

void* ModuleHandle::symbol(const char* name) const {
    if (!handle_) return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(handle_), name));
}

void ModuleHandle::close() {
    if (handle_) FreeLibrary(reinterpret_cast<HMODULE>(handle_));
    handle_ = nullptr;
}

#else

bool ModuleHandle::open(const std::string& path, std::string* error) {
    close();
    dlerror();
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char* why = dlerror();
        if (error) *error = why ? why : "dlopen failed";
        return false;
    }
    return true;
}

void* ModuleHandle::symbol(const char* name) const {
    if (!handle_) return nullptr;
    return dlsym(handle_, name);
}

void ModuleHandle::close() {
    if (handle_) dlclose(handle_);
    handle_ = nullptr;
}

#endif

}  // namespace host
