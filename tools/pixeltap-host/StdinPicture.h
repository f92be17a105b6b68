#pragma once
// `sample -`: the picture piped to standard input, held in a private
// temporary file (only its owner may read it) so that the node reads it by
// name as it reads any picture. The file goes as soon as the node has read
// it, and in any case when this object goes or the process is interrupted.
#include <cstddef>
#include <cstdint>
#include <string>

namespace cli {

// What stdin may bring: more is refused rather than written to disk.
constexpr std::uint64_t kMaxStdinPicture = std::uint64_t{2} << 30;

// Writes all `size` bytes to `fd`, again after a write that was interrupted
// or took only part; false, with errno set, when a write fails.
bool writeAll(int fd, const char* data, std::size_t size);

class StdinPicture {
public:
    StdinPicture() = default;
    ~StdinPicture() { remove(); }
    StdinPicture(const StdinPicture&) = delete;
    StdinPicture& operator=(const StdinPicture&) = delete;

    // Copies all of stdin into a new temporary file; false with `problem`
    // set when stdin is a terminal, cannot be read, is too long, or the
    // file cannot be made or written.
    bool save(std::string* problem);
    // The file's path, in UTF-8.
    const std::string& path() const { return path_; }
    void remove();

private:
    std::string path_;
};

}  // namespace cli
