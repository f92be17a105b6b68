// The PNM and SGI readers against PIL (Debian's python3-pil, run by
// /usr/bin/python3 through pil_decode.py), on every file of the table
// (PnmSgiCases) that PIL reads.
//
// PIL must find the samples the test wrote where it wrote them, as PIL's own
// rules scale them (emulated below, to the bit); and where those rules give
// every sample of a file the value ours does, the reader's RGBA must be
// PIL's, byte for byte. Where they differ, the reader is held to the exact
// values worked out from the samples (the format tests), PIL only to finding
// the same samples. PIL 9.4's rules:
//  - PNM: binary samples of maxval 255 as stored; others round(v / maxval *
//    255), in doubles, halves to even (ours go up); grey of a maxval over 255
//    is its 32-bit mode I: binary samples of maxval 65535 as stored, others
//    round(v / maxval * 65535). PBM: 0 black, 255 white.
//  - SGI: 1-byte samples as stored; 2-byte ones their high byte (ours are
//    rounded, as PNG's 16-bit samples are).
// It reads no PAM, and no SGI of 2 channels or of dimension 3 and 1 channel.
#include "PnmSgiCases.h"
#include "ReadBack.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

namespace imagetest {
namespace {

struct PilRead {
    std::string mode;  // or "error"
    std::string message;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint32_t> samples;  // top row first
};

unsigned bands(const std::string& mode) { return mode == "RGBA" ? 4 : mode == "RGB" ? 3 : 1; }

PilRead readPil(const std::string& path) {
    PilRead read;
    std::ifstream in(path, std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t lineEnd = all.find('\n');
    std::istringstream header(all.substr(0, lineEnd));
    header >> read.mode;
    if (read.mode == "error" || lineEnd == std::string::npos) {
        read.mode = "error";
        read.message = all;
        return read;
    }
    header >> read.width >> read.height;
    const unsigned char* data = reinterpret_cast<const unsigned char*>(all.data()) + lineEnd + 1;
    const std::size_t count = std::size_t{read.width} * read.height * bands(read.mode);
    const std::size_t size = read.mode == "I" ? 4 : 1;
    if (all.size() - lineEnd - 1 != count * size) {
        read.mode = "error";
        read.message = "short sample data";
        return read;
    }
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t v = 0;
        for (std::size_t b = 0; b < size; ++b) v |= std::uint32_t{data[i * size + b]} << (8 * b);
        read.samples.push_back(v);
    }
    return read;
}

// Python's round(a / b * c) on integers: IEEE doubles, halves to even.
std::uint32_t pythonRound(std::uint32_t a, std::uint32_t b, double c) {
    return static_cast<std::uint32_t>(std::nearbyint(static_cast<double>(a) / b * c));
}

// What PIL holds for a file: its mode and samples, and the values ours has
// for the same samples.
struct Model {
    std::string mode;
    std::vector<std::uint32_t> pil;
    std::vector<std::uint32_t> ours;
};

Model model(const PnmImage& image) {
    Model m;
    const bool bitmap = image.kind == '1' || image.kind == '4';
    const bool colour = image.kind == '3' || image.kind == '6';
    const bool binary = image.kind >= '4';
    m.mode = colour ? "RGB" : !bitmap && image.maxval > 255 ? "I" : "L";
    for (std::uint16_t v : image.samples) {
        std::uint32_t pil = 0;
        if (bitmap) pil = v != 0 ? 0 : 255;
        else if (m.mode == "I") pil = binary && image.maxval == 65535 ? v : pythonRound(v, image.maxval, 65535);
        else if (binary && image.maxval == 255) pil = v;
        else pil = std::min<std::uint32_t>(255, pythonRound(v, image.maxval, 255));
        m.pil.push_back(pil);
        m.ours.push_back(bitmap ? (v != 0 ? 0 : 255) : nearestByte(v, image.maxval));
    }
    return m;
}

bool pilReads(const SgiImage& image) { return image.dimension != 3 || image.channels == 3 || image.channels == 4; }

Model model(const SgiImage& image) {
    Model m;
    const unsigned channels = image.dimension == 3 ? image.channels : 1;
    const std::uint32_t height = image.dimension == 1 ? 1 : image.height;
    m.mode = channels == 4 ? "RGBA" : channels == 3 ? "RGB" : "L";
    // PIL's rows from the top: the file's from its last.
    for (std::uint32_t r = 0; r < height; ++r)
        for (std::size_t i = 0; i < std::size_t{image.width} * channels; ++i) {
            const std::uint16_t v = image.samples[std::size_t{height - 1 - r} * image.width * channels + i];
            m.pil.push_back(image.bpc == 2 ? v >> 8 : v);
            m.ours.push_back(image.bpc == 2 ? nearestByte(v, 65535) : v);
        }
    return m;
}

// PIL's 8-bit samples as the reader delivers a picture: RGBA, the bottom row first.
Bytes asRgbaBottomUp(const PilRead& pil) {
    const unsigned n = bands(pil.mode);
    Bytes out;
    for (std::uint32_t r = pil.height; r-- > 0;)
        for (std::uint32_t x = 0; x < pil.width; ++x) {
            const std::uint32_t* s = &pil.samples[(std::size_t{r} * pil.width + x) * n];
            const unsigned char v[4] = {static_cast<unsigned char>(s[0]), static_cast<unsigned char>(s[n >= 3 ? 1 : 0]),
                                        static_cast<unsigned char>(s[n >= 3 ? 2 : 0]),
                                        static_cast<unsigned char>(n == 4 ? s[3] : 255)};
            out.insert(out.end(), v, v + 4);
        }
    return out;
}

struct Entry {
    std::string name;
    std::string path;
    Model model;
    Bytes want;  // ours, worked out from the samples
};

TEST(PilReference, PnmAndSgiReadAsPilReadsThem) {
    TempDir dir;
    std::vector<Entry> entries;
    std::string command = PIXELTAP_PYTHON " " PIXELTAP_PIL_SCRIPT;
    for (const PnmCase& c : pnmCases()) {
        if (c.image.kind == '7') continue;
        entries.push_back({c.name, dir.write(c.name + ".pnm", encodePnm(c.image)), model(c.image), expectedRgba(c.image)});
    }
    for (const SgiCase& c : sgiCases()) {
        if (!pilReads(c.image)) continue;
        entries.push_back({c.name, dir.write(c.name + ".sgi", encodeSgi(c.image)), model(c.image), expectedRgba(c.image)});
    }
    for (const Entry& e : entries) command += " '" + e.path + "'";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char version[64] = {};
    const bool said = std::fgets(version, sizeof version, pipe) != nullptr;
    const int status = ::pclose(pipe);
    ASSERT_TRUE(said && status == 0) << "cannot run " << command
                                     << " (scripts/setup installs python3-pil)";
    RecordProperty("pil_version", std::string(version, std::strcspn(version, "\n")));

    int byteForByte = 0;
    int sampleForSample = 0;
    for (const Entry& e : entries) {
        SCOPED_TRACE(e.name);
        const PilRead pil = readPil(e.path + ".pil");
        ASSERT_NE(pil.mode, "error") << pil.message;
        EXPECT_EQ(pil.mode, e.model.mode);
        // PIL finds the samples where the test put them.
        EXPECT_TRUE(pil.samples == e.model.pil) << "PIL's samples are not the ones written";
        const Read ours = readFile(e.path);
        ASSERT_TRUE(ours.result) << ours.result.reason;
        EXPECT_EQ(ours.width, pil.width);
        EXPECT_EQ(ours.height, pil.height);
        if (e.model.mode != "I" && e.model.pil == e.model.ours) {
            EXPECT_TRUE(ours.pixels == asRgbaBottomUp(pil)) << "the reader's RGBA is not PIL's";
            ++byteForByte;
        } else {
            EXPECT_TRUE(ours.pixels == e.want);
            ++sampleForSample;
        }
    }
    RecordProperty("byte_for_byte", byteForByte);
    RecordProperty("sample_for_sample", sampleForSample);
    // Most files are of the kinds whose scaling PIL shares.
    EXPECT_GT(byteForByte, 30);
    EXPECT_GT(sampleForSample, 10);
}

}  // namespace
}  // namespace imagetest
