// Opening a script or points file by its UTF-8 path.
#include "InputFile.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace cli {

FilePtr openInput(const std::string& path, const char* what, std::string* problem) {
    // The path is UTF-8; on Windows only a path object opens it as such.
    const std::filesystem::path native = std::filesystem::u8path(path);
    // POSIX opens a directory as a file that fails on the first read;
    // Windows refuses to open it. Either way the input was not read.
    std::error_code ignored;
    if (std::filesystem::is_directory(native, ignored)) {
        *problem = std::string("cannot read ") + what + " '" + path + "': the path is a directory";
        return nullptr;
    }
    errno = 0;
#if defined(_WIN32)
    FilePtr file(_wfopen(native.c_str(), L"rb"));
#else
    FilePtr file(std::fopen(native.c_str(), "rb"));
#endif
    if (!file) {
        const int reason = errno;
        *problem = std::string("cannot open ") + what + " '" + path + "'" +
                   (reason != 0 ? std::string(": ") + std::strerror(reason) : std::string());
    }
    return file;
}

}  // namespace cli
