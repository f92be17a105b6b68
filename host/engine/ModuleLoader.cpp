// Opening and closing module files through the operating system's dynamic loader.
#include "ModuleLoader.h"
#include "common/Utf8.h"

#ifdef _WIN32
#  define WIN32_LEAN_AND_MEAN
#  include <windows.h>

#  include <cstdint>
#  include <vector>
#else
#  include <dlfcn.h>
#  include <sys/stat.h>
#endif

namespace host {

namespace {

// Why the file at `path` is no module to open, by what it is; empty for a
// regular file (or a link to one) and for a path that names nothing, which
// the loader then explains. A FIFO would block the loader's open for good.
std::string notAFile(const std::string& path) {
#ifdef _WIN32
    const std::wstring wide = widenUtf8(path);
    const DWORD attributes = wide.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return "the path is a directory";
    return std::string();
#else
    struct stat info;
    if (stat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode)) return std::string();
    if (S_ISDIR(info.st_mode)) return "the path is a directory";
    if (S_ISFIFO(info.st_mode)) return "the path is a FIFO (named pipe), not a regular file";
    if (S_ISSOCK(info.st_mode)) return "the path is a socket, not a regular file";
    if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) return "the path is a device, not a regular file";
    return "the path is not a regular file";
#endif
}

}  // namespace

#ifdef _WIN32

namespace {

// The DLLs a module imports are loaded here before the module itself, and
// held until it is: freed in between, one not loaded yet would run its
// start-up and shut-down twice.
class Dependencies {
public:
    Dependencies() = default;
    Dependencies(const Dependencies&) = delete;
    Dependencies& operator=(const Dependencies&) = delete;
    ~Dependencies() {
        for (HMODULE library : held_) FreeLibrary(library);
    }
    HMODULE load(const char* name) {
        HMODULE library = LoadLibraryA(name);
        if (library) held_.push_back(library);
        return library;
    }

private:
    std::vector<HMODULE> held_;
};

// Whether every DLL and entry the module at `path` imports is there, asked
// before it is loaded: Windows refuses a module whose imports it cannot
// satisfy with only an error number (126, 127), and Wine loads one that
// imports an entry a DLL lacks, binding the entry to a stub. Either way the
// host says which DLL or entry is missing, as a module built for another
// interface or C++ ABI meets it. Empty when all are there, or when the file
// is no image to look into (the loader then says why).
std::string unmetImport(const std::wstring& path, Dependencies& dependencies) {
    HMODULE mapped = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_IMAGE_RESOURCE | LOAD_LIBRARY_AS_DATAFILE);
    if (!mapped) return std::string();
    // A handle of a module mapped as a resource has its low bits set.
    const unsigned char* base =
        reinterpret_cast<const unsigned char*>(reinterpret_cast<std::uintptr_t>(mapped) & ~std::uintptr_t(3));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    std::string unmet;
    if (dos->e_magic == IMAGE_DOS_SIGNATURE && nt->Signature == IMAGE_NT_SIGNATURE &&
        nt->OptionalHeader.Magic == IMAGE_NT_OPTIONAL_HDR_MAGIC) {
        const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
        for (const auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
             imports.VirtualAddress && d->Name && unmet.empty(); ++d) {
            const char* dll = reinterpret_cast<const char*>(base + d->Name);
            HMODULE library = dependencies.load(dll);
            if (!library) {
                unmet = "it needs " + std::string(dll) + ", which cannot be found or loaded";
                break;
            }
            const DWORD names = d->OriginalFirstThunk ? d->OriginalFirstThunk : d->FirstThunk;
            for (const auto* t = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + names);
                 t->u1.AddressOfData && unmet.empty(); ++t) {
                if (IMAGE_SNAP_BY_ORDINAL(t->u1.Ordinal)) {
                    const WORD ordinal = static_cast<WORD>(IMAGE_ORDINAL(t->u1.Ordinal));
                    if (!GetProcAddress(library, MAKEINTRESOURCEA(ordinal)))
                        unmet = "it imports ordinal " + std::to_string(ordinal) + " from " + dll +
                                ", which has no such entry";
                } else {
                    const char* name =
                        reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + t->u1.AddressOfData)->Name;
                    if (!GetProcAddress(library, name))
                        unmet = "it imports " + std::string(name) + " from " + dll + ", which has no such entry";
                }
            }
        }
    }
    FreeLibrary(mapped);
    return unmet;
}

}  // namespace

bool ModuleHandle::open(const std::string& path, std::string* error) {
    close();
    std::wstring wide = widenUtf8(path);
    if (wide.empty()) {
        if (error) *error = "the path is not valid UTF-8";
        return false;
    }
    const std::string what = notAFile(path);
    if (!what.empty()) {
        if (error) *error = what;
        return false;
    }
    Dependencies dependencies;
    const std::string unmet = unmetImport(wide, dependencies);
    if (!unmet.empty()) {
        if (error) *error = unmet;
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
    // A name without a '/' is the loader's to search for; a path is looked at first.
    if (path.find('/') != std::string::npos) {
        const std::string what = notAFile(path);
        if (!what.empty()) {
            if (error) *error = what;
            return false;
        }
    }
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
