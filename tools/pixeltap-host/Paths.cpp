#include "Paths.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#if defined(_WIN32)
#  include <windows.h>
#else
#  include <limits.h>
#  include <unistd.h>
#endif

#ifndef PIXELTAP_MODULE_FILE
#  error "PIXELTAP_MODULE_FILE names the module's file, set by the build"
#endif
#ifndef PIXELTAP_CHART_FILE
#  error "PIXELTAP_CHART_FILE names the chart's file, set by the build"
#endif

namespace fs = std::filesystem;

namespace cli {

namespace {

#if defined(_WIN32)
constexpr char kPathListSeparator = ';';
#else
constexpr char kPathListSeparator = ':';
#endif

fs::path selfPath() {
#if defined(_WIN32)
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return {};
        if (length < buffer.size()) {
            buffer.resize(length);
            return fs::path(buffer);
        }
        buffer.resize(buffer.size() * 2);
    }
#else
    std::error_code error;
    fs::path path = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::path() : path;
#endif
}

std::string withModuleSuffix(const std::string& name) {
    const std::string suffix = fs::path(PIXELTAP_MODULE_FILE).extension().string();
    return fs::path(name).has_extension() ? name : name + suffix;
}

bool isFile(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

}  // namespace

std::string executableDir() {
    return selfPath().parent_path().string();
}

std::string pluginsDir() {
    return (fs::path(executableDir()).parent_path() / "plug-ins").string();
}

std::string defaultModulePath() {
    return (fs::path(pluginsDir()) / PIXELTAP_MODULE_FILE).string();
}

std::string chartPath() {
    return (fs::path(executableDir()) / PIXELTAP_CHART_FILE).string();
}

bool isPath(const std::string& text) {
    return text.find('/') != std::string::npos || text.find('\\') != std::string::npos;
}

std::string findPlugin(const std::string& name) {
    const std::string file = withModuleSuffix(name);
    std::vector<std::string> dirs;
    if (const char* setting = std::getenv("PIXELTAP_PLUGIN_PATH")) {
        std::string list = setting;
        std::size_t start = 0;
        for (;;) {
            const std::size_t end = list.find(kPathListSeparator, start);
            const std::string dir = list.substr(start, end == std::string::npos ? end : end - start);
            if (!dir.empty()) dirs.push_back(dir);
            if (end == std::string::npos) break;
            start = end + 1;
        }
    }
    dirs.push_back(pluginsDir());
    for (const std::string& dir : dirs) {
        const fs::path candidate = fs::path(dir) / file;
        if (isFile(candidate)) return candidate.string();
    }
    return {};
}

}  // namespace cli
