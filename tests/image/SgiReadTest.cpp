// SGI: every kind read exactly, the file's bottom row first as delivered;
// header fields the picture does not use left unread; RLE tables pointing
// rows anywhere past themselves, in any order, at shared or overlapping
// data; and a picture of many rows at one short run read with no buffer of
// its size but the picture.
#include "Allocations.h"
#include "PnmSgiCases.h"
#include "ReadBack.h"

#include <algorithm>
#include <cstdlib>

namespace imagetest {
namespace {

void putBe32(Bytes* b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b->push_back(static_cast<unsigned char>(v >> (24 - 8 * i)));
}

// An RLE file of `image`'s header, with the tables and row data given.
Bytes rleFile(SgiImage image, const std::vector<std::uint32_t>& starts, const std::vector<std::uint32_t>& lengths,
              const Bytes& data) {
    image.rle = true;
    Bytes out = sgiHeader(image);
    for (std::uint32_t s : starts) putBe32(&out, s);
    for (std::uint32_t l : lengths) putBe32(&out, l);
    return cat(out, data);
}

SgiImage grey(std::uint32_t width, std::uint32_t height, unsigned bpc = 1) {
    SgiImage image;
    image.width = width;
    image.height = height;
    image.channels = 1;
    image.bpc = bpc;
    return image;
}

Bytes greyRows(std::uint32_t width, std::initializer_list<unsigned char> rowValues) {
    Bytes out;
    for (unsigned char v : rowValues) out.insert(out.end(), width, v);
    return out;
}

Bytes asRgba(const Bytes& grey) {
    Bytes out;
    for (unsigned char v : grey) out.insert(out.end(), {v, v, v, 255});
    return out;
}

TEST(SgiFormats, EveryKindReadsExactly) {
    TempDir dir;
    for (const SgiCase& c : sgiCases()) {
        SCOPED_TRACE(c.name);
        const Read read = readBoth(dir, c.name + ".rgb", encodeSgi(c.image));
        ASSERT_TRUE(read.result) << read.result.reason << " / " << read.result.detail;
        EXPECT_EQ(read.width, c.image.width);
        EXPECT_EQ(read.height, c.image.dimension == 1 ? 1u : c.image.height);
        EXPECT_EQ(read.pixels, expectedRgba(c.image));
    }
}

// Dimension 1 is one row and one channel, 2 one channel, whatever ysize and
// zsize say; PIXMIN, PIXMAX and the name are not applied.
TEST(SgiFormats, HeaderFieldsThePictureDoesNotUse) {
    TempDir dir;
    SgiImage row;
    row.width = 4;
    row.height = 1;
    row.channels = 1;
    row.dimension = 1;
    row.samples = {0, 100, 200, 255};
    const Bytes want = asRgba({0, 100, 200, 255});
    struct Case {
        const char* name;
        unsigned dimension;
        std::uint32_t ysize, zsize;
        std::uint32_t pixmin, pixmax;
    };
    const Case cases[] = {
        {"dimension 1 with ysize 7, zsize 3", 1, 7, 3, 0, 255},
        {"dimension 1 with ysize 0, zsize 0", 1, 0, 0, 0, 255},
        {"dimension 2 with zsize 4", 2, 1, 4, 0, 255},
        {"PIXMIN 100 and PIXMAX 120", 2, 1, 1, 100, 120},
        {"PIXMIN above PIXMAX", 2, 1, 1, 300, 2},
    };
    for (bool rle : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (rle ? ", RLE" : ", verbatim"));
            SgiImage image = row;
            image.rle = rle;
            image.dimension = c.dimension;
            Bytes file = encodeSgi(image);
            file[8] = static_cast<unsigned char>(c.ysize >> 8);
            file[9] = static_cast<unsigned char>(c.ysize);
            file[10] = static_cast<unsigned char>(c.zsize >> 8);
            file[11] = static_cast<unsigned char>(c.zsize);
            for (int i = 0; i < 4; ++i) {
                file[12 + i] = static_cast<unsigned char>(c.pixmin >> (24 - 8 * i));
                file[16 + i] = static_cast<unsigned char>(c.pixmax >> (24 - 8 * i));
            }
            std::fill(file.begin() + 24, file.begin() + 104, 0xee);  // the name, unterminated
            const Read read = readBoth(dir, "fields.sgi", file);
            ASSERT_TRUE(read.result) << read.result.reason << " / " << read.result.detail;
            EXPECT_EQ(read.width, 4u);
            EXPECT_EQ(read.height, 1u);
            EXPECT_EQ(read.pixels, want);
        }
}

// Tables may point rows anywhere past themselves: each case a 3 x 3 grey
// picture (or as said) and what it reads as, the bottom row first.
TEST(SgiFormats, RleRowsWhereverTheTablesPoint) {
    TempDir dir;
    const std::uint32_t kData = 512 + 8 * 3;  // the first byte past the tables of three rows
    struct Case {
        const char* name;
        SgiImage image;
        std::vector<std::uint32_t> starts, lengths;
        Bytes data;
        Bytes want;  // grey, or RGBA when `rgba`
        bool rgba = false;
    };
    std::vector<Case> cases;
    cases.push_back({"every row at the same data", grey(3, 3), {kData, kData, kData}, {3, 3, 3}, {0x03, 77, 0},
                     asRgba(greyRows(3, {77, 77, 77}))});
    cases.push_back({"rows stored last row first", grey(3, 3), {kData + 6, kData + 3, kData}, {3, 3, 3},
                     {0x03, 30, 0, 0x03, 20, 0, 0x03, 10, 0}, asRgba(greyRows(3, {10, 20, 30}))});
    cases.push_back({"junk between the rows and after their terminators", grey(3, 3), {kData + 2, kData + 9, kData + 20},
                     {5, 8, 4}, {0xee, 0xee, 0x03, 10, 0, 0xee, 0xee, 0xee, 0xee, 0x03, 20, 0, 0xff, 0xff, 0xff, 0xff,
                                 0xee, 0xee, 0xee, 0xee, 0x03, 30, 0, 0x81},
                     asRgba(greyRows(3, {10, 20, 30}))});
    // A literal run of three, 3 9 0, then the terminator; from its second
    // byte on the same bytes are a repeat of three nines.
    {
        // Further apart than the reader reads ahead.
        Bytes data = {0x03, 10, 0};
        data.resize(3 + 300000, 0xee);
        data.insert(data.end(), {0x03, 20, 0, 0x03, 30, 0});
        cases.push_back({"rows far apart", grey(3, 3), {kData, kData + 300003, kData + 300006}, {3, 3, 3}, data,
                         asRgba(greyRows(3, {10, 20, 30}))});
    }
    cases.push_back({"one row's data inside another's", grey(3, 3), {kData, kData + 1, kData}, {5, 4, 5},
                     {0x83, 0x03, 9, 0, 0}, asRgba({3, 9, 0, 9, 9, 9, 3, 9, 0})});
    cases.push_back({"rows whose lengths end at their last pixel, without a terminator", grey(3, 3),
                     {kData, kData + 2, kData + 4}, {2, 2, 5}, {0x03, 10, 0x03, 20, 0x82, 1, 1, 0x01, 2},
                     asRgba({10, 10, 10, 20, 20, 20, 1, 1, 2})});
    // 2-byte units: the count is the unit's low byte, its high byte unread.
    cases.push_back({"2-byte controls with their high byte set", grey(3, 3, 2), {kData, kData + 8, kData + 16}, {8, 8, 10},
                     {0xff, 0x03, 0x00, 0x00, 0x12, 0x00, 0x00, 0x00, 0x00, 0x03, 0xff, 0xff, 0x00, 0x00, 0x00, 0x00,
                      0x80, 0x82, 0x80, 0x00, 0x7f, 0xff, 0xab, 0x01, 0x00, 0x00},
                     asRgba({0, 0, 0, 255, 255, 255, 128, 127, 0})});
    {
        // RGB whose channels' rows share their data across channels too.
        SgiImage rgb = grey(2, 1);
        rgb.channels = 3;
        cases.push_back({"channels sharing rows", rgb, {kData, kData, kData + 3}, {3, 3, 3}, {0x02, 40, 0, 0x82, 1, 2, 0},
                         {40, 40, 1, 255, 40, 40, 2, 255}, true});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Read read = readBoth(dir, "tables.sgi", rleFile(c.image, c.starts, c.lengths, c.data));
        ASSERT_TRUE(read.result) << read.result.reason << " / " << read.result.detail;
        EXPECT_EQ(read.pixels, c.want);
    }
}

// Long rows in a shuffled order, so that the window over the file is
// refilled and moved many times: the same pixels as the plain file.
TEST(SgiFormats, LongRowsInAnyOrder) {
    TempDir dir;
    SgiImage image;
    image.width = 3000;
    image.height = 40;
    image.channels = 4;
    image.bpc = 2;
    std::uint32_t state = 5;
    for (std::size_t i = 0; i < std::size_t{3000} * 40 * 4; ++i) {
        state = state * 1664525u + 1013904223u;
        // Runs and noise by turns.
        image.samples.push_back(static_cast<std::uint16_t>(i % 3000 < 1500 ? (i / 40) * 977 : state >> 16));
    }
    const std::uint32_t rows = 40 * 4;
    std::vector<std::uint32_t> order(rows);
    for (std::uint32_t i = 0; i < rows; ++i) order[i] = (i * 97 + 13) % rows;
    std::vector<std::uint32_t> starts(rows), lengths(rows);
    Bytes data;
    for (std::uint32_t index : order) {
        const std::uint32_t y = index % 40, c = index / 40;
        std::vector<std::uint16_t> row(3000);
        for (std::uint32_t x = 0; x < 3000; ++x) row[x] = image.samples[(std::size_t{y} * 3000 + x) * 4 + c];
        const Bytes encoded = sgiRleRow(row, 2);
        starts[index] = 512 + 8 * rows + static_cast<std::uint32_t>(data.size());
        lengths[index] = static_cast<std::uint32_t>(encoded.size());
        data.insert(data.end(), encoded.begin(), encoded.end());
    }
    const Read read = readBoth(dir, "long.sgi", rleFile(image, starts, lengths, data));
    ASSERT_TRUE(read.result) << read.result.reason << " / " << read.result.detail;
    EXPECT_TRUE(read.pixels == expectedRgba(image));
}

// Tables pointing 4096 rows at one short run: legal, and read running each
// row's few bytes again, with no buffer of 1 MiB or more but the picture.
TEST(SgiFormats, ManyRowsAtOneRunTakeOnlyThePicture) {
    constexpr std::uint32_t kWidth = 2032, kHeight = 4096;  // 16 runs of 127 a row
    Bytes row;
    for (int i = 0; i < 16; ++i) row.insert(row.end(), {0x7f, 99});
    row.push_back(0);
    const std::uint32_t data = 512 + 8 * kHeight;
    const Bytes file = rleFile(grey(kWidth, kHeight), std::vector<std::uint32_t>(kHeight, data),
                               std::vector<std::uint32_t>(kHeight, static_cast<std::uint32_t>(row.size())), row);
    EXPECT_LT(file.size(), 34000u);
#ifndef _WIN32
    // The reader's own allocations come through this program's operator new;
    // the picture is std::malloc'd.
    testalloc::refused = 0;
    testalloc::refuseFrom = std::size_t{1} << 20;
#endif
    host::image::Picture picture;
    const host::image::ReadResult result =
        host::image::readImageMemory(file.data(), file.size(), "bomb.sgi", kLimits, &picture);
    testalloc::refuseFrom = 0;
    ASSERT_TRUE(result) << result.reason << " / " << result.detail;
    EXPECT_EQ(testalloc::refused, 0);
    ASSERT_EQ(picture.width, kWidth);
    ASSERT_EQ(picture.height, kHeight);
    const std::size_t bytes = std::size_t{kWidth} * kHeight * 4;
    EXPECT_EQ(std::count(picture.pixels, picture.pixels + bytes, 99), static_cast<std::ptrdiff_t>(bytes / 4 * 3));
    std::free(picture.pixels);
}

TEST(SgiFormats, NameDoesNotChooseTheFormat) {
    TempDir dir;
    const SgiCase c = sgiCases().front();
    const Read read = readBoth(dir, "really-an-sgi.jpg", encodeSgi(c.image));
    ASSERT_TRUE(read.result) << read.result.reason;
    EXPECT_EQ(read.pixels, expectedRgba(c.image));
}

}  // namespace
}  // namespace imagetest
