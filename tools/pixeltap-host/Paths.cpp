// Where the command line finds its module and chart: beside its own binary.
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
    // readlink itself: std::filesystem's read_symlink stats the link first
    // and starts with a buffer too small for most paths. Most paths fit the
    // small buffer on the stack; a longer one is read again into a long one.
    char small[256];
    ssize_t length = ::readlink("/proc/self/exe", small, sizeof small);
    if (length > 0 && static_cast<std::size_t>(length) < sizeof small)
        return fs::path(std::string(small, static_cast<std::size_t>(length)));
    std::string buffer(PATH_MAX, '\0');
    length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size()) return {};
    buffer.resize(static_cast<std::size_t>(length));
    return fs::path(buffer);
#endif
}

std::string withModuleSuffix(const std::string& name) {
    const std::string suffix = fs::path(PIXELTAP_MODULE_FILE).extension().string();
    return fs::path(name).has_extension() ? name : name + suffix;
}

// The host takes paths as UTF-8. On Windows a path's narrow form is in the
// ANSI code page, so every conversion names the encoding.
fs::path fromUtf8(const std::string& text) { return fs::u8path(text); }
std::string toUtf8(const fs::path& path) { return path.u8string(); }

bool isFile(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

}  // namespace

// Each path is put together from the binary's own as one std::filesystem
// path and turned into text once: every conversion parses it anew.
std::string pluginsDir() {
    return toUtf8(selfPath().parent_path().parent_path() / "plug-ins");
}

std::string defaultModulePath() {
    return toUtf8(selfPath().parent_path().parent_path() / "plug-ins" / PIXELTAP_MODULE_FILE);
}

std::string chartPath() {
    return toUtf8(selfPath().parent_path() / PIXELTAP_CHART_FILE);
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
        const fs::path candidate = fromUtf8(dir) / fromUtf8(file);
        if (isFile(candidate)) return toUtf8(candidate);
    }
    return {};
}

std::string pluginNotFound(const std::string& name) {
    std::string text = "cannot find plug-in '" + name + "' in PIXELTAP_PLUGIN_PATH or the plug-ins directory";
    // A file of that name here is not searched: a path names it.
    const std::string file = withModuleSuffix(name);
    if (isFile(fromUtf8(file))) text += " (a path needs a '/': ./" + file + ")";
    return text;
}

}  // namespace cli
