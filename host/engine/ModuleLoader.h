#pragma once
// Opening and closing module files: the one place that knows the operating
// system's dynamic loader.
#include <string>

namespace host {

class ModuleHandle {
public:
    ModuleHandle() = default;
    ~ModuleHandle() { close(); }
    ModuleHandle(const ModuleHandle&) = delete;
    ModuleHandle& operator=(const ModuleHandle&) = delete;

    // Opens `path` (UTF-8) with every symbol bound now and none made global.
    // On failure fills `error` with the loader's reason.
    bool open(const std::string& path, std::string* error);
    void* symbol(const char* name) const;
    void close();
    explicit operator bool() const { return handle_ != nullptr; }

private:
    void* handle_ = nullptr;
};

}  // namespace host
