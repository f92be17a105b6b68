// PSD's merged picture: every kind read exactly, against the samples written
// and against PIL; the variants not taken refused by name; broken and
// hostile files refused before the picture is allocated.
#include "PsdFiles.h"
#include "ReadBack.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace imagetest {
namespace {

using host::image::ReadError;

// Samples that reach every corner: 0 and the top, alpha 0 and full, colours
// both above and below what a white matte leaves at their alpha.
PsdImage patterned(unsigned mode, unsigned channels, unsigned depth, unsigned compression, std::uint32_t width,
                   std::uint32_t height) {
    PsdImage image;
    image.width = width;
    image.height = height;
    image.mode = mode;
    image.channels = channels;
    image.depth = depth;
    image.compression = compression;
    const unsigned top = depth == 16 ? 65535 : 255;
    for (unsigned c = 0; c < channels; ++c)
        for (std::uint32_t y = 0; y < height; ++y)
            for (std::uint32_t x = 0; x < width; ++x) {
                const unsigned i = (c * 7 + y * 13 + x * 29) % 23;
                unsigned v = i == 0 ? 0 : i == 1 ? top : (x / 5 + y * 37 + c * 101 + i * 977) * 2654435761u % (top + 1);
                if (x >= width / 2 && width > 16) v = top - (y + c) % 3;  // long runs for PackBits
                image.samples.push_back(static_cast<std::uint16_t>(v));
            }
    return image;
}

// The picture the file's samples call for, worked out here on its own:
// bottom row first, 16 bits rounded to 8, grey spread, the white matte out.
Bytes expected(const PsdImage& image) {
    const unsigned colours = image.mode == 3 ? 3 : 1;
    const bool alpha = image.channels > colours;
    const std::size_t plane = std::size_t{image.width} * image.height;
    Bytes out;
    for (std::uint32_t r = 0; r < image.height; ++r) {
        const std::uint32_t y = image.height - 1 - r;
        for (std::uint32_t x = 0; x < image.width; ++x) {
            auto sample = [&](unsigned c) {
                const double v = image.samples[c * plane + std::size_t{y} * image.width + x];
                return image.depth == 16 ? std::floor(v * 255.0 / 65535.0 + 0.5) : v;
            };
            const double a = alpha ? sample(colours) : 255;
            for (unsigned c = 0; c < 3; ++c) {
                double v = sample(colours == 3 ? c : 0);
                if (a == 0) v = 0;
                else if (a < 255) v = std::min(255.0, std::max(0.0, std::floor((v - (255 - a)) * 255 / a + 0.5)));
                out.push_back(static_cast<unsigned char>(v));
            }
            out.push_back(static_cast<unsigned char>(a));
        }
    }
    return out;
}

struct Kind {
    const char* name;
    unsigned mode, channels, depth;
};
constexpr Kind kKinds[] = {
    {"grey8", 1, 1, 8},     {"greyAlpha8", 1, 2, 8},   {"greyExtra8", 1, 3, 8},   {"grey16", 1, 1, 16},
    {"greyAlpha16", 1, 2, 16}, {"rgb8", 3, 3, 8},      {"rgba8", 3, 4, 8},        {"rgbaExtra8", 3, 5, 8},
    {"rgb16", 3, 3, 16},    {"rgba16", 3, 4, 16},
};

TEST(PsdRead, EveryKindExactlyAsItsSamplesSay) {
    TempDir dir;
    struct Size {
        std::uint32_t width, height;
    };
    const Size sizes[] = {{1, 1}, {7, 5}, {300, 3}};
    for (const Kind& kind : kKinds)
        for (unsigned compression : {0u, 1u})
            for (const Size& size : sizes) {
                SCOPED_TRACE(std::string(kind.name) + (compression ? " RLE " : " raw ") + std::to_string(size.width) +
                             " x " + std::to_string(size.height));
                PsdImage image = patterned(kind.mode, kind.channels, kind.depth, compression, size.width, size.height);
                image.resources = psdResource(0x03ed, Bytes(16, 1));  // resolution info, skipped
                image.layers = Bytes(6, 0);
                const Read read = readBoth(dir, "a.psd", encodePsd(image));
                ASSERT_TRUE(read.result) << read.result.reason;
                EXPECT_EQ(read.width, size.width);
                EXPECT_EQ(read.height, size.height);
                EXPECT_EQ(read.pixels, expected(image));
            }
}

Bytes slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// PIL reads 8-bit merged pictures (and an RGB file's fourth channel, with
// its white matte left in): the colour channels must match it byte for
// byte, and with the matte taken out of PIL's samples, the whole picture.
// Not RLE files with channels past those PIL reads: PIL skips a row-length
// table of its own channels only, and so reads the rows from the wrong place.
TEST(PsdRead, AgreesWithPil) {
#ifdef _WIN32
    GTEST_SKIP() << "PIL runs natively";
#endif
    TempDir dir;
    struct Case {
        PsdImage image;
        std::string path;
    };
    std::vector<Case> cases;
    std::string command = std::string(PIXELTAP_PYTHON) + " " + PIXELTAP_PIL_RGBA;
    for (const Kind& kind : kKinds) {
        if (kind.depth != 8) continue;
        for (unsigned compression : {0u, 1u}) {
            const bool pilReadsAll = kind.channels == (kind.mode == 3 ? 3u : 1u) || (kind.mode == 3 && kind.channels == 4);
            if (compression == 1 && !pilReadsAll) continue;
            Case c{patterned(kind.mode, kind.channels, kind.depth, compression, 37, 11), ""};
            c.path = dir.write(std::string(kind.name) + std::to_string(compression) + ".psd", encodePsd(c.image));
            command += " '" + c.path + "'";
            cases.push_back(c);
        }
    }
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const Bytes pil = slurp(c.path + ".rgba");
        ASSERT_EQ(pil.size(), std::size_t{c.image.width} * c.image.height * 4) << "PIL read nothing";
        const bool pilAlpha = c.image.mode == 3 && c.image.channels == 4;
        const bool alpha = c.image.channels > (c.image.mode == 3 ? 3u : 1u);
        // PIL's picture as our samples, its alpha (or ours, where PIL reads none) the extra channel.
        PsdImage fromPil = c.image;
        fromPil.channels = alpha ? (c.image.mode == 3 ? 4 : 2) : c.image.channels;
        const std::size_t plane = std::size_t{c.image.width} * c.image.height;
        const unsigned colours = c.image.mode == 3 ? 3 : 1;
        for (std::size_t i = 0; i < plane; ++i) {
            for (unsigned ch = 0; ch < colours; ++ch) fromPil.samples[ch * plane + i] = pil[i * 4 + ch];
            if (pilAlpha) fromPil.samples[3 * plane + i] = pil[i * 4 + 3];
        }
        const Read read = readFile(c.path);
        ASSERT_TRUE(read.result) << read.result.reason;
        EXPECT_EQ(read.pixels, expected(fromPil));
    }
}

TEST(PsdRead, VariantsNotTakenAreNamed) {
    TempDir dir;
    struct Case {
        const char* name;
        unsigned mode, channels, depth, version, compression;
        ReadError error;
        const char* why;
    };
    const Case cases[] = {
        {"bitmap", 0, 1, 1, 1, 0, ReadError::unsupported, "is in bitmap mode"},
        {"indexed", 2, 1, 8, 1, 0, ReadError::unsupported, "is in indexed-colour mode"},
        {"cmyk", 4, 4, 8, 1, 0, ReadError::unsupported, "is in CMYK mode"},
        {"multichannel", 7, 2, 8, 1, 0, ReadError::unsupported, "is in multichannel mode"},
        {"duotone", 8, 1, 8, 1, 0, ReadError::unsupported, "is in duotone mode"},
        {"lab", 9, 3, 8, 1, 0, ReadError::unsupported, "is in Lab mode"},
        {"float", 3, 3, 32, 1, 0, ReadError::unsupported, "has 32-bit (floating-point) channels"},
        {"psb", 3, 3, 8, 2, 0, ReadError::unsupported, "is a large-document (PSB) file"},
        {"zip", 3, 3, 8, 1, 2, ReadError::unsupported, "has ZIP-compressed picture data"},
        {"zipPredicted", 3, 3, 8, 1, 3, ReadError::unsupported, "has ZIP-compressed picture data"},
        {"mode5", 5, 3, 8, 1, 0, ReadError::corrupt, "gives colour mode 5, which PSD does not have"},
        {"mode10", 10, 3, 8, 1, 0, ReadError::corrupt, "gives colour mode 10, which PSD does not have"},
        {"version3", 3, 3, 8, 3, 0, ReadError::corrupt, "gives version 3, where 1 is PSD's"},
        {"version0", 3, 3, 8, 0, 0, ReadError::corrupt, "gives version 0, where 1 is PSD's"},
        {"noChannels", 1, 0, 8, 1, 0, ReadError::corrupt, "gives 0 channels, where 1 to 56 can be"},
        {"57channels", 3, 57, 8, 1, 0, ReadError::corrupt, "gives 57 channels, where 1 to 56 can be"},
        {"rgbOfTwo", 3, 2, 8, 1, 0, ReadError::corrupt, "has 2 channels, too few for an RGB picture"},
        {"depth12", 3, 3, 12, 1, 0, ReadError::corrupt, "gives 12 bits a channel, where a grey or RGB picture"},
        {"depth1", 1, 1, 1, 1, 0, ReadError::corrupt, "gives 1 bits a channel"},
        {"compression4", 3, 3, 8, 1, 4, ReadError::corrupt, "gives compression method 4, which PSD does not have"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PsdImage image = patterned(c.mode, c.channels, c.depth == 8 ? 8 : 16, 0, 4, 3);
        image.depth = c.depth;
        image.version = c.version;
        image.compression = c.compression;
        const Read read = readBoth(dir, "v.psd", encodePsd(image));
        EXPECT_EQ(read.result.error, c.error) << read.result.reason;
        EXPECT_NE(read.result.reason.find(std::string("the PSD file ") + c.why), std::string::npos) << read.result.reason;
        EXPECT_TRUE(read.pixels.empty());
    }
}

// The version information's fifth byte says whether a merged picture was
// saved; the resource is found among others, wherever it stands.
TEST(PsdRead, NoMergedPictureIsNamed) {
    TempDir dir;
    const Bytes versionInfo = {0, 0, 0, 1, 0, 0, 0, 0, 0};  // version 1, no real merged data
    Bytes withMerged = versionInfo;
    withMerged[4] = 1;
    struct Case {
        const char* name;
        Bytes resources;
        bool reads;
    };
    const Case cases[] = {
        {"alone", psdResource(0x0421, versionInfo), false},
        {"afterOthers", cat(psdResource(0x03ed, Bytes(7, 3)), psdResource(0x0421, versionInfo)), false},
        {"saysMerged", cat(psdResource(0x0421, withMerged), psdResource(0x03ed, Bytes(16, 0))), true},
        {"tooShortToSay", psdResource(0x0421, Bytes(4, 0)), true},
        {"otherIdsOnly", cat(psdResource(0x0420, versionInfo), psdResource(0x0422, versionInfo)), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PsdImage image = patterned(3, 3, 8, 1, 5, 4);
        image.resources = c.resources;
        const Read read = readBoth(dir, "m.psd", encodePsd(image));
        if (c.reads) {
            ASSERT_TRUE(read.result) << read.result.reason;
            EXPECT_EQ(read.pixels, expected(image));
            continue;
        }
        EXPECT_EQ(read.result.error, ReadError::unsupported) << read.result.reason;
        EXPECT_NE(read.result.reason.find("the PSD file holds no merged picture"), std::string::npos)
            << read.result.reason;
    }
}

// Cut anywhere, a file is truncated (or, inside its signature, no image).
TEST(PsdRead, CutAnywhereIsTruncated) {
    TempDir dir;
    for (unsigned compression : {0u, 1u}) {
        PsdImage image = patterned(3, 4, 16, compression, 5, 3);
        image.resources = psdResource(0x03ed, Bytes(3, 1));
        image.layers = Bytes(4, 0);
        const Bytes file = encodePsd(image);
        for (std::size_t size = 1; size < file.size(); ++size) {
            SCOPED_TRACE((compression ? "RLE cut at " : "raw cut at ") + std::to_string(size));
            const Read read = readBoth(dir, "cut.psd", Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(size)));
            EXPECT_EQ(read.result.error, size < 4 ? ReadError::notAnImage : ReadError::truncated) << read.result.reason;
            EXPECT_TRUE(read.pixels.empty());
        }
    }
}

// Damage in the compressed rows: lengths too short or too long for a row,
// rows that do not unpack to their width; a row packed longer than it need
// be reads.
TEST(PsdRead, BrokenRowsAreCorrupt) {
    TempDir dir;
    PsdImage image = patterned(1, 1, 8, 1, 4, 2);
    image.samples = {1, 2, 3, 4, 9, 9, 9, 9};
    const Bytes good = encodePsd(image);  // rows: 03 01 02 03 04 | fd 09
    const std::size_t table = psdSections(image).back();
    ASSERT_EQ(good.size(), table + 4 + 5 + 2);
    struct Case {
        const char* name;
        Bytes table;
        Bytes rows;
        ReadError error;
        const char* why;
    };
    const Case cases[] = {
        {"lengthTooShort", {0, 1, 0, 2}, {9, 0, 1, 2, 3, 4}, ReadError::corrupt, "gives a compressed row 1 bytes, too few"},
        {"lengthTooLong", {0, 6, 0, 2}, {3, 1, 2, 3, 4, 0, 0xfd, 9}, ReadError::corrupt, "compressed row that does not unpack"},
        // Longer than one literal run of the row, as some writers pack.
        {"splitLiterals", {0, 7, 0, 2}, {1, 1, 2, 1, 3, 4, 0x80, 0xfd, 9}, ReadError::none, ""},
        {"literalPastRow", {0, 5, 0, 2}, {4, 1, 2, 3, 4, 0xfd, 9}, ReadError::corrupt, "compressed row that does not unpack"},
        {"runPastRow", {0, 5, 0, 2}, {3, 1, 2, 3, 4, 0xfc, 9}, ReadError::corrupt, "compressed row that does not unpack"},
        {"rowShort", {0, 5, 0, 2}, {2, 1, 2, 3, 0x80, 0xfd, 9}, ReadError::corrupt, "compressed row that does not unpack"},
        {"runWithoutByte", {0, 4, 0, 2}, {1, 1, 2, 0xff, 0xfd, 9}, ReadError::corrupt, "compressed row that does not unpack"},
        {"literalPastItsBytes", {0, 3, 0, 2}, {3, 1, 2, 0xfd, 9}, ReadError::corrupt, "compressed row that does not unpack"},
        {"noOpsPad", {0, 5, 0, 3}, {3, 1, 2, 3, 4, 0x80, 0xfd, 9}, ReadError::none, ""},
        {"lengthsPastFile", {0, 5, 0x7f, 0xff}, {3, 1, 2, 3, 4, 0xfd, 9}, ReadError::truncated, "is truncated"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(table));
        file = cat(cat(file, c.table), c.rows);
        const Read read = readBoth(dir, "r.psd", file);
        EXPECT_EQ(read.result.error, c.error) << read.result.reason;
        EXPECT_NE(read.result.reason.find(c.why), std::string::npos) << read.result.reason;
        const Bytes want = {9, 9, 9, 255, 9, 9, 9, 255, 9, 9, 9, 255, 9, 9, 9, 255,
                            1, 1, 1, 255, 2, 2, 2, 255, 3, 3, 3, 255, 4, 4, 4, 255};
        EXPECT_EQ(read.pixels, c.error == ReadError::none ? want : Bytes());
    }
}

// The least a row can take is 2 bytes for each 128 or part of 128: a
// 1-byte row given 1 byte and a 129-byte row given 3 are too few, a
// 128-byte row given 2 is enough.
TEST(PsdRead, RowLengthsUnderTheLeastAreRefusedFirst) {
    TempDir dir;
    for (std::uint32_t width : {1u, 129u}) {
        SCOPED_TRACE(width);
        PsdImage image = patterned(1, 1, 8, 1, width, 1);
        Bytes file = encodePsd(image);
        const std::size_t table = psdSections(image).back();
        file[table] = 0;
        file[table + 1] = static_cast<unsigned char>(width == 1 ? 1 : 3);
        file.resize(table + 2 + 300, 0);
        const Read read = readBoth(dir, "l.psd", file);
        EXPECT_EQ(read.result.error, ReadError::corrupt) << read.result.reason;
        EXPECT_NE(read.result.reason.find("too few for a row of"), std::string::npos) << read.result.reason;
    }
    // The least itself reads: 128 bytes from one run of 2.
    PsdImage image = patterned(1, 1, 8, 1, 128, 1);
    Bytes file = encodePsd(image);
    const std::size_t table = psdSections(image).back();
    file.resize(table);
    file = cat(file, {0, 2, 0x81, 7});
    const Read read = readBoth(dir, "l.psd", file);
    ASSERT_TRUE(read.result) << read.result.reason << " / " << read.result.detail;
    EXPECT_EQ(read.pixels, [] {
        Bytes grey;
        for (int i = 0; i < 128; ++i) grey.insert(grey.end(), {7, 7, 7, 255});
        return grey;
    }());
}

// A section whose length runs past the end of the file is truncated, named
// by the section, before anything more is read.
TEST(PsdRead, SectionsPastTheEndAreNamed) {
    TempDir dir;
    PsdImage image = patterned(3, 3, 8, 0, 2, 2);
    const std::vector<std::size_t> at = psdSections(image);
    const char* const names[] = {"colour mode data", "image resources", "layer and mask data"};
    for (int s = 0; s < 3; ++s) {
        SCOPED_TRACE(names[s]);
        Bytes file = encodePsd(image);
        file[at[s]] = 0x7f;  // the section's length
        const Read read = readBoth(dir, "s.psd", file);
        EXPECT_EQ(read.result.error, ReadError::truncated) << read.result.reason;
        EXPECT_NE(read.result.detail.find(names[s]), std::string::npos) << read.result.detail;
    }
}

}  // namespace
}  // namespace imagetest
