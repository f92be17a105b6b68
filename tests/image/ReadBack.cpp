#include "ReadBack.h"

#include <cstdlib>

namespace imagetest {

namespace {

Read adopt(host::image::ReadResult result, host::image::Picture picture) {
    Read read;
    read.result = std::move(result);
    read.width = picture.width;
    read.height = picture.height;
    if (picture.pixels != nullptr)
        read.pixels.assign(picture.pixels, picture.pixels + std::size_t{picture.width} * picture.height * 4);
    std::free(picture.pixels);
    return read;
}

// A failed read leaves no picture behind: no buffer, and no size either.
void expectEmpty(const host::image::Picture& picture) {
    EXPECT_EQ(picture.pixels, nullptr);
    EXPECT_EQ(picture.width, 0u);
    EXPECT_EQ(picture.height, 0u);
}

Read readFileOnce(const std::string& path) {
    host::image::Picture picture;
    // Must be reset, even on failure.
    picture.pixels = reinterpret_cast<unsigned char*>(1);
    picture.width = picture.height = 77;
    auto result = host::image::readImageFile(path, kLimits, &picture);
    if (!result) expectEmpty(picture);
    return adopt(std::move(result), picture);
}

Read readMemoryOnce(const Bytes& bytes, const std::string& name) {
    host::image::Picture picture;
    picture.pixels = reinterpret_cast<unsigned char*>(1);
    picture.width = picture.height = 77;
    auto result = host::image::readImageMemory(bytes.data(), bytes.size(), name, kLimits, &picture);
    if (!result) expectEmpty(picture);
    return adopt(std::move(result), picture);
}

// `sameDetail`: the detail too (the two inflaters name a fault each in its
// own words there).
void expectSame(const Read& a, const Read& b, const char* what, bool sameDetail) {
    EXPECT_EQ(a.result.error, b.result.error) << what;
    EXPECT_EQ(a.result.reason, b.result.reason) << what;
    if (sameDetail) {
        EXPECT_EQ(a.result.detail, b.result.detail) << what;
    }
    EXPECT_EQ(a.width, b.width) << what;
    EXPECT_EQ(a.height, b.height) << what;
    EXPECT_TRUE(a.pixels == b.pixels) << what << ": the pixels differ";
}

// A small PNG is inflated by zlib, a big one by ISA-L where the build has
// it: each read is made again with ISA-L taking every size, and the two must
// agree, so that the small files of the tests hold both inflaters.
template <typename ReadOnce>
Read readWithEachInflater(ReadOnce readOnce) {
    Read read = readOnce();
    const std::uint64_t usual = host::image::setPngFastInflateFrom(0);
    const Read fast = readOnce();
    host::image::setPngFastInflateFrom(usual);
    expectSame(read, fast, "read with ISA-L for every size", false);
    return read;
}

}  // namespace

Read readFile(const std::string& path) {
    return readWithEachInflater([&] { return readFileOnce(path); });
}

Read readMemory(const Bytes& bytes, const std::string& name) {
    return readWithEachInflater([&] { return readMemoryOnce(bytes, name); });
}

Read readBoth(const TempDir& dir, const std::string& name, const Bytes& bytes) {
    const std::string path = dir.write(name, bytes);
    Read fromFile = readFile(path);
    Read fromMemory = readMemory(bytes, path);
    expectSame(fromFile, fromMemory, "file and memory reads", true);
    return fromFile;
}

}  // namespace imagetest

namespace host::image {
void PrintTo(ReadError error, std::ostream* os) { *os << toString(error); }
}  // namespace host::image
