// The byte source under every decoder: a file streamed through stdio, or a
// block of memory, with the first bytes held back for format detection.
#include "Formats.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#ifdef _WIN32
#include <windows.h>

#include "common/Utf8.h"
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace host::image {

#ifndef _WIN32
namespace {

FileKind kindOf(mode_t mode) {
    if (S_ISREG(mode)) return FileKind::regular;
    if (S_ISDIR(mode)) return FileKind::directory;
    if (S_ISFIFO(mode)) return FileKind::fifo;
    if (S_ISSOCK(mode)) return FileKind::socket;
    if (S_ISCHR(mode) || S_ISBLK(mode)) return FileKind::device;
    return FileKind::other;
}

}  // namespace
#endif

FileHandle openFile(const std::string& path, int* error, FileKind* kind) {
    errno = 0;
    *error = 0;
    *kind = FileKind::regular;
#ifdef _WIN32
    // Paths are UTF-8 inside the host; the narrow fopen would take them in the
    // ANSI code page.
    const std::wstring widePath = widenUtf8(path);
    if (widePath.empty()) {
        *error = path.empty() ? ENOENT : EINVAL;
        return nullptr;
    }
    FileHandle file(_wfopen(widePath.c_str(), L"rb"));
    if (!file) {
        // Windows refuses to open a folder with EACCES; say what it is.
        const DWORD attributes = GetFileAttributesW(widePath.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            *error = EISDIR;
            *kind = FileKind::directory;
            return file;
        }
        *error = errno != 0 ? errno : ENOENT;
        return file;
    }
    // Device names (NUL, CON, COM1) open anywhere.
    struct _stat64 status;
    if (_fstat64(_fileno(file.get()), &status) == 0 && (status.st_mode & _S_IFMT) != _S_IFREG) {
        *kind = (status.st_mode & _S_IFMT) == _S_IFIFO ? FileKind::fifo : FileKind::device;
        return nullptr;
    }
    return file;
#else
    // O_NONBLOCK so that a FIFO without a writer cannot hold the open; the
    // kind is then taken from the open file itself, so a file swapped in
    // between a check and the open cannot slip through.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat status;
    if (fd < 0) {
        *error = errno != 0 ? errno : ENOENT;
        // A socket cannot be opened at all (ENXIO); say what it is.
        if (::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) *kind = kindOf(status.st_mode);
        return nullptr;
    }
    if (::fstat(fd, &status) != 0) {
        *error = errno != 0 ? errno : EIO;
        ::close(fd);
        return nullptr;
    }
    *kind = kindOf(status.st_mode);
    if (*kind != FileKind::regular) {
        if (*kind == FileKind::directory) *error = EISDIR;
        ::close(fd);
        return nullptr;
    }
    // O_NONBLOCK is the only status flag the open set.
    (void)::fcntl(fd, F_SETFL, 0);
    FileHandle file(::fdopen(fd, "rb"));
    if (!file) {
        *error = errno != 0 ? errno : ENOMEM;
        ::close(fd);
    }
    return file;
#endif
}

ByteSource::ByteSource(const unsigned char* data, std::size_t size) : data_(data), size_(size) {}

ByteSource::ByteSource(FileHandle file) : file_(std::move(file)) {
    // Its own buffer spares the stream an allocation and a look at the file.
    (void)std::setvbuf(file_.get(), reinterpret_cast<char*>(buffer_), _IOFBF, sizeof buffer_);
}

std::size_t ByteSource::readUnderlying(unsigned char* out, std::size_t n) {
    if (!file_) {
        std::size_t count = std::min(n, size_ - offset_);
        if (count != 0) std::memcpy(out, data_ + offset_, count);
        offset_ += count;
        return count;
    }
    // After the end or an error no read is tried again.
    if (readError_ != 0 || ended_) return 0;
    errno = 0;
    std::size_t count = std::fread(out, 1, n, file_.get());
    if (count < n) {
        if (std::ferror(file_.get()))
            readError_ = errno != 0 ? errno : EIO;
        else
            ended_ = true;
    }
    pulled_ += count;
    return count;
}

bool ByteSource::loadHead() {
    // A short read is retried: stdio may return less than asked on pipes.
    while (headSize_ < kHeadCapacity) {
        std::size_t got = readUnderlying(head_ + headSize_, kHeadCapacity - headSize_);
        if (got == 0) break;
        headSize_ += got;
    }
    return readError_ == 0;
}

std::size_t ByteSource::read(void* out, std::size_t n) {
    auto* bytes = static_cast<unsigned char*>(out);
    std::size_t done = 0;
    if (headPos_ < headSize_) {
        done = std::min(n, headSize_ - headPos_);
        std::memcpy(bytes, head_ + headPos_, done);
        headPos_ += done;
    }
    while (done < n) {
        std::size_t got = readUnderlying(bytes + done, n - done);
        if (got == 0) break;
        done += got;
    }
    position_ += done;
    return done;
}

void ByteSource::skip(std::uint64_t n) {
    std::uint64_t fromHead = std::min<std::uint64_t>(n, headSize_ - headPos_);
    headPos_ += static_cast<std::size_t>(fromHead);
    position_ += fromHead;
    n -= fromHead;
    if (n == 0) return;
    if (!file_) {
        std::uint64_t count = std::min<std::uint64_t>(n, size_ - offset_);
        offset_ += static_cast<std::size_t>(count);
        position_ += count;
        return;
    }
    // Read and drop rather than seek: it works on any stream and a skip past
    // the end then ends the data the same way a short read does.
    unsigned char scratch[4096];
    while (n != 0) {
        std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(n, sizeof scratch));
        std::size_t got = readUnderlying(scratch, want);
        position_ += got;
        n -= got;
        if (got < want) return;
    }
}

bool ByteSource::atEnd() {
    if (headPos_ < headSize_) return false;
    if (!file_) return offset_ == size_;
    if (readError_ != 0 || ended_) return true;
    int c = std::fgetc(file_.get());
    if (c == EOF) return true;
    std::ungetc(c, file_.get());
    return false;
}

bool ByteSource::remaining(std::uint64_t* size) {
    std::uint64_t head = headSize_ - headPos_;
    if (!file_) {
        *size = head + (size_ - offset_);
        return true;
    }
    // Only regular files are read, so the file's size says where it ends.
#ifdef _WIN32
    struct _stat64 status;
    if (_fstat64(_fileno(file_.get()), &status) != 0) return false;
#else
    struct stat status;
    if (::fstat(fileno(file_.get()), &status) != 0) return false;
#endif
    const std::uint64_t end = static_cast<std::uint64_t>(status.st_size);
    if (status.st_size < 0 || end < pulled_) return false;
    *size = head + (end - pulled_);
    return true;
}

const unsigned char* ByteSource::unreadMemory() const {
    if (file_ || headPos_ != 0) return nullptr;
    // The head was copied from the front of data_, so the unread bytes are
    // data_ itself while nothing has been consumed.
    return data_;
}

std::size_t ByteSource::readAt(std::uint64_t offset, void* out, std::size_t n) {
    if (!file_) {
        if (offset >= size_) return 0;
        const std::size_t count = std::min<std::uint64_t>(n, size_ - offset);
        std::memcpy(out, data_ + offset, count);
        return count;
    }
    if (readError_ != 0) return 0;
#ifdef _WIN32
    const bool placed = offset <= INT64_MAX && _fseeki64(file_.get(), static_cast<__int64>(offset), SEEK_SET) == 0;
#else
    const bool placed = offset <= static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()) &&
                        ::fseeko(file_.get(), static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
    if (!placed) return 0;
    errno = 0;
    const std::size_t count = std::fread(out, 1, n, file_.get());
    if (count < n && std::ferror(file_.get())) readError_ = errno != 0 ? errno : EIO;
    return count;
}

}  // namespace host::image
