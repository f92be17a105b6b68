// A picture from stdin in a private temporary file, removed once read.
#include "StdinPicture.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#if defined(_WIN32)
#  include <fcntl.h>
#  include <io.h>
#  include <share.h>
#  include <sys/stat.h>
#  define WIN32_LEAN_AND_MEAN
#  include <windows.h>
#else
#  include <fcntl.h>
#  include <unistd.h>
#endif

namespace cli {

namespace {

std::string reasonText(int reason) { return reason != 0 ? std::string(": ") + std::strerror(reason) : std::string(); }

#if !defined(_WIN32)
// The file an interrupted run leaves behind is removed by its signal's
// handler, which may only call what is safe there: unlink, raise.
char gPendingPath[4096];

void removeAndRaise(int signal) {
    if (gPendingPath[0] != '\0') unlink(gPendingPath);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

const int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP};
// What each was before; one the caller ignores (nohup's SIGHUP) stays ignored.
void (*gBefore[3])(int) = {SIG_DFL, SIG_DFL, SIG_DFL};
#endif

// A new file of the owner's alone, open for writing; -1 with errno set.
int createPrivateFile(std::string* path) {
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    if (error) {
        errno = error.value();
        return -1;
    }
#if defined(_WIN32)
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path candidate =
            folder / ("pixeltap-stdin-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(attempt));
        int fd = -1;
        if (_wsopen_s(&fd, candidate.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, _SH_DENYNO,
                      _S_IREAD | _S_IWRITE) == 0) {
            *path = candidate.u8string();
            return fd;
        }
        if (errno != EEXIST) return -1;
    }
    errno = EEXIST;
    return -1;
#else
    std::string name = (folder / "pixeltap-stdin-XXXXXX").string();
    if (name.size() >= sizeof gPendingPath) {
        errno = ENAMETOOLONG;
        return -1;
    }
    // mkstemp makes it readable and writable by its owner only.
    const int fd = mkstemp(name.data());
    if (fd >= 0) *path = name;
    return fd;
#endif
}

}  // namespace

bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
#if defined(_WIN32)
        const int n = _write(fd, data, static_cast<unsigned>(std::min<std::size_t>(size, 1u << 30)));
#else
        const ssize_t n = write(fd, data, size);
#endif
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool StdinPicture::save(std::string* problem) {
#if defined(_WIN32)
    // _isatty holds every character device a terminal, the null device too;
    // only a console has a console mode.
    DWORD mode = 0;
    if (GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode)) {
#else
    if (isatty(STDIN_FILENO)) {
#endif
        *problem = "no picture on stdin: it is a terminal (pipe a picture in, or name a file)";
        return false;
    }
#if defined(_WIN32)
    _setmode(_fileno(stdin), _O_BINARY);
#endif
    std::string path;
    errno = 0;
    const int fd = createPrivateFile(&path);
    if (fd < 0) {
        *problem = "cannot make a temporary file for the picture on stdin" + reasonText(errno);
        return false;
    }
    path_ = path;
#if !defined(_WIN32)
    std::memcpy(gPendingPath, path.c_str(), path.size() + 1);
    for (int i = 0; i < 3; ++i) {
        gBefore[i] = std::signal(kInterrupts[i], removeAndRaise);
        if (gBefore[i] == SIG_IGN) std::signal(kInterrupts[i], SIG_IGN);
    }
#endif

    std::vector<char> buffer(1 << 16);
    std::uint64_t total = 0;
    bool ok = true;
    for (;;) {
        const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), stdin);
        total += got;
        if (total > kMaxStdinPicture) {
            *problem = "the picture on stdin is longer than " + std::to_string(kMaxStdinPicture >> 30) +
                       " GiB, the most it may hold";
            ok = false;
            break;
        }
        if (got > 0 && !writeAll(fd, buffer.data(), got)) {
            *problem = "cannot write the picture on stdin to '" + path + "'" + reasonText(errno);
            ok = false;
            break;
        }
        if (got < buffer.size()) {
            if (std::ferror(stdin)) {
                *problem = "cannot read the picture on stdin" + reasonText(errno);
                ok = false;
            }
            break;
        }
    }
#if defined(_WIN32)
    if (_close(fd) != 0 && ok) {
#else
    if (close(fd) != 0 && ok) {
#endif
        *problem = "cannot write the picture on stdin to '" + path + "'" + reasonText(errno);
        ok = false;
    }
    if (ok && total == 0) {
        *problem = "no picture on stdin: it is empty";
        ok = false;
    }
    if (!ok) remove();
    return ok;
}

void StdinPicture::remove() {
    if (path_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove(std::filesystem::u8path(path_), ignored);
    path_.clear();
#if !defined(_WIN32)
    gPendingPath[0] = '\0';
    for (int i = 0; i < 3; ++i) std::signal(kInterrupts[i], gBefore[i]);
#endif
}

}  // namespace cli
