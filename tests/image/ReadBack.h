#pragma once
// Reading the encoders' files back through both entry points of the reader.
#include "Encoders.h"
#include "image/ImageReader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace imagetest {

// The limits the session passes natively.
inline constexpr host::image::Limits kLimits{std::uint64_t{1} << 28, 65536};

// What a read gave, with the buffer copied out (the reader's is freed).
struct Read {
    host::image::ReadResult result;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    Bytes pixels;
};

Read readFile(const std::string& path);
Read readMemory(const Bytes& bytes, const std::string& name);

// Reads `bytes` from a file named `name` and from memory, expects both reads
// to agree exactly (to the detail of a failure), and returns the file read.
Read readBoth(const TempDir& dir, const std::string& name, const Bytes& bytes);

// RGBA of the pixel at column x of buffer row r (row 0 is the bottom row).
inline const unsigned char* pixelAt(const Read& read, std::uint32_t x, std::uint32_t r) {
    return read.pixels.data() + (std::size_t{r} * read.width + x) * 4;
}

}  // namespace imagetest

namespace host::image {
void PrintTo(ReadError error, std::ostream* os);
}
