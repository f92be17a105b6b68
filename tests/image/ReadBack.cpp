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

}  // namespace

Read readFile(const std::string& path) {
    host::image::Picture picture;
    // Must be reset, even on failure.
    picture.pixels = reinterpret_cast<unsigned char*>(1);
    picture.width = picture.height = 77;
    auto result = host::image::readImageFile(path, kLimits, &picture);
    if (!result) expectEmpty(picture);
    return adopt(std::move(result), picture);
}

Read readMemory(const Bytes& bytes, const std::string& name) {
    host::image::Picture picture;
    picture.pixels = reinterpret_cast<unsigned char*>(1);
    picture.width = picture.height = 77;
    auto result = host::image::readImageMemory(bytes.data(), bytes.size(), name, kLimits, &picture);
    if (!result) expectEmpty(picture);
    return adopt(std::move(result), picture);
}

Read readBoth(const TempDir& dir, const std::string& name, const Bytes& bytes) {
    const std::string path = dir.write(name, bytes);
    Read fromFile = readFile(path);
    Read fromMemory = readMemory(bytes, path);
    EXPECT_EQ(fromFile.result.error, fromMemory.result.error);
    EXPECT_EQ(fromFile.result.reason, fromMemory.result.reason);
    EXPECT_EQ(fromFile.result.detail, fromMemory.result.detail);
    EXPECT_EQ(fromFile.width, fromMemory.width);
    EXPECT_EQ(fromFile.height, fromMemory.height);
    EXPECT_TRUE(fromFile.pixels == fromMemory.pixels) << "file and memory reads differ in their pixels";
    return fromFile;
}

}  // namespace imagetest

namespace host::image {
void PrintTo(ReadError error, std::ostream* os) { *os << toString(error); }
}  // namespace host::image
