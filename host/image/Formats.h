#pragma once
// Private to the image reader: the byte source every decoder reads from, the
// per-format entry points, and the pieces of a failure they share.
#include "image/ImageReader.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace host::image {

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
// Picture buffers are std::malloc'd because the caller frees them with std::free.
using PixelBuffer = std::unique_ptr<unsigned char, FreeDeleter>;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// What stands at a path. Only regular files are read: a FIFO would block the
// open or the reads, a device may never end.
enum class FileKind { regular, directory, fifo, socket, device, other };

// Opens a UTF-8 path for binary reading, without blocking; on failure returns
// null and sets *error to the errno value, or *kind to what is there when it
// is not a regular file.
FileHandle openFile(const std::string& path, int* error, FileKind* kind);

// A file or a memory block read front to back. The first bytes are loaded
// once into a small head buffer so the format can be told from them; reads
// then serve the head first, so decoders see the stream from its start.
class ByteSource {
public:
    static constexpr std::size_t kHeadCapacity = 512;

    ByteSource(const unsigned char* data, std::size_t size);
    explicit ByteSource(FileHandle file);
    ByteSource(const ByteSource&) = delete;
    ByteSource& operator=(const ByteSource&) = delete;

    // Loads the head; false on a read error (see readError()).
    bool loadHead();
    const unsigned char* head() const { return head_; }
    std::size_t headSize() const { return headSize_; }

    // Fewer than n bytes only at the end of the data or on a read error.
    std::size_t read(void* out, std::size_t n);
    void skip(std::uint64_t n);
    bool atEnd();
    std::uint64_t position() const { return position_; }
    // errno of the first failed file read, 0 if none.
    int readError() const { return readError_; }

    // Bytes from the current position to the end, when that is known
    // (memory, or a file that can seek).
    bool remaining(std::uint64_t* size);
    // For memory sources: the unread bytes in place, no copy. Null for files.
    const unsigned char* unreadMemory() const;
    // Up to n bytes at `offset` from the data's start, for formats read out
    // of order (TIFF). A file is then read only this way: the stream's
    // position no longer follows position().
    std::size_t readAt(std::uint64_t offset, void* out, std::size_t n);

private:
    std::size_t readUnderlying(unsigned char* out, std::size_t n);

    const unsigned char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t offset_ = 0;  // into data_, past the head
    // The stream's buffer, before the stream, which is closed first.
    unsigned char buffer_[4096];
    FileHandle file_;
    std::uint64_t pulled_ = 0;  // bytes the file has given, the head's included
    bool ended_ = false;        // a read came back short without an error
    // Zeroed, so that a look past headSize() finds no leftover of an earlier read.
    unsigned char head_[kHeadCapacity] = {};
    std::size_t headSize_ = 0;
    std::size_t headPos_ = 0;
    std::uint64_t position_ = 0;
    int readError_ = 0;
};

// What a decoder reports: the error, the clause that ends the user's sentence
// ("the PNG file is truncated") and the decoder's own terse detail.
struct DecodeResult {
    ReadError error = ReadError::none;
    std::string why;
    std::string detail;
};

// The usual clause for an error of a format ("PNG", "JPEG", ...).
DecodeResult failure(ReadError error, const char* format, std::string detail);

// Refuses compressed data longer than `cap` before any header is parsed:
// `bytes` is its size, or with `atLeast` how much was read before the cap.
DecodeResult compressedTooLarge(const char* format, std::uint64_t bytes, bool atLeast, std::uint64_t cap);

// Refuses a zero or over-limit size from a header, before any allocation.
DecodeResult checkSize(const char* format, std::uint64_t width, std::uint64_t height,
                       const Limits& limits);

// A file that says its size and holds fewer than `needed` bytes, the least
// the pixels its header claims can take, is refused before the picture is
// allocated.
DecodeResult checkFileHolds(const char* format, ByteSource& source, std::uint64_t needed);

// Each decoder reads the whole stream from its first byte; on success it
// fills `picture` (RGBA, bottom-up) and returns error none.
DecodeResult decodePng(ByteSource& source, const Limits& limits, Picture* picture);
DecodeResult decodeJpeg(ByteSource& source, const Limits& limits, Picture* picture);
DecodeResult decodeTga(ByteSource& source, const Limits& limits, Picture* picture);
DecodeResult decodeBmp(ByteSource& source, const Limits& limits, Picture* picture);
DecodeResult decodeTiff(ByteSource& source, const Limits& limits, Picture* picture);
DecodeResult decodePsd(ByteSource& source, const Limits& limits, Picture* picture);
DecodeResult decodeHdr(ByteSource& source, const Limits& limits, Picture* picture);
DecodeResult decodeWebp(ByteSource& source, const Limits& limits, Picture* picture);
DecodeResult decodeGif(ByteSource& source, const Limits& limits, Picture* picture);
DecodeResult decodePnm(ByteSource& source, const Limits& limits, Picture* picture);
DecodeResult decodeSgi(ByteSource& source, const Limits& limits, Picture* picture);
DecodeResult decodeExr(ByteSource& source, const Limits& limits, Picture* picture);

// How a file's first bytes stand to the PNG signature, judged in this one
// place (PngHeader.cpp) for the format's detection and the PNG reader's
// verdict alike.
enum class PngSignature {
    none,      // not a PNG
    cutShort,  // the data ends inside the first four bytes, which match so far
    png,       // the first four match, and the rest as far as the data goes
    damaged,   // the first four match, the rest not, as a text-mode transfer leaves them
};
PngSignature pngSignature(const unsigned char* head, std::size_t size);

// Whether the first bytes are a Netpbm magic number, P1 to P7, as far as
// they go (PnmHeader.cpp).
bool looksLikePnm(const unsigned char* head, std::size_t size);

// Whether an 18-byte header reads as a TGA header (TGA has no signature).
bool looksLikeTga(const unsigned char* head, std::size_t size);

}  // namespace host::image
