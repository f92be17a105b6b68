// Results the 32-bit Windows build must give exactly as the native one,
// through the built module and the host's loader: pixel choices at the
// doubles just below a half-way point, where extended-precision or fused
// arithmetic would round the other way.
#include <host/Session.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

#ifndef PIXELTAP_MODULE_PATH
#  error "PIXELTAP_MODULE_PATH names the built module, set by the build"
#endif

namespace {

constexpr std::uint32_t kSide = 10;

// Byte of column c (red) and of row r (green), r counted from the bottom.
constexpr unsigned char channelOf(std::uint32_t index) { return static_cast<unsigned char>(10 + 20 * index); }

// A 24-bit BMP, rows bottom-up as the format stores them, so its row r is
// the host's row r.
bool writeGridBmp(const std::string& path) {
    const std::uint32_t rowBytes = (kSide * 3 + 3) & ~3u;
    const std::uint32_t dataBytes = rowBytes * kSide;
    std::vector<unsigned char> file(54 + dataBytes, 0);
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) file[at + i] = static_cast<unsigned char>(v >> (8 * i));
    };
    file[0] = 'B';
    file[1] = 'M';
    put32(2, static_cast<std::uint32_t>(file.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, kSide);
    put32(22, kSide);
    file[26] = 1;
    file[28] = 24;
    put32(34, dataBytes);
    for (std::uint32_t r = 0; r < kSide; ++r) {
        for (std::uint32_t c = 0; c < kSide; ++c) {
            unsigned char* px = &file[54 + r * rowBytes + c * 3];
            px[0] = 0;             // blue
            px[1] = channelOf(r);  // green
            px[2] = channelOf(c);  // red
        }
    }
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return false;
    const bool written = std::fwrite(file.data(), 1, file.size(), out) == file.size();
    return std::fclose(out) == 0 && written;
}

struct BoundaryCase {
    const char* name;
    double coordinate;
    bool fraction;
    bool flip;
    std::uint32_t expected;  // pixel index on a 10-pixel axis
};

// Expected values follow IEEE double arithmetic step by step: scale, then
// add 0.5, then truncate. Where the rows say "x87/fma", 80-bit or fused
// arithmetic would give the index one lower.
const BoundaryCase kCases[] = {
    {"pixel_half_up", 2.5, false, false, 3},
    {"pixel_below_half", std::nextafter(2.5, 0.0), false, false, 2},
    {"pixel_below_last_half", std::nextafter(9.5, 0.0), false, false, 9},
    // 0.49999999999999994 + 0.5 rounds to 1.0 in double (x87: 0).
    {"pixel_below_first_half", std::nextafter(0.5, 0.0), false, false, 1},
    {"pixel_below_first_half_flipped", std::nextafter(0.5, 0.0), false, true, 9},
    {"fraction_quarter", 0.25, true, false, 3},
    // 10 * 0.049999999999999996 rounds to 0.49999999999999994 (x87/fma: 0).
    {"fraction_scaled_below_first_half", std::nextafter(0.05, 0.0), true, false, 1},
    // 10 * 0.44999999999999996 rounds to exactly 4.5 (x87/fma: 4).
    {"fraction_scaled_onto_half", std::nextafter(0.45, 0.0), true, false, 5},
    {"fraction_scaled_onto_half_flipped", std::nextafter(0.45, 0.0), true, true, 5},
    {"fraction_below_end", std::nextafter(1.0, 0.0), true, false, 9},
};

void PrintTo(const BoundaryCase& c, std::ostream* os) { *os << c.name; }

class SameResultsTest : public ::testing::TestWithParam<BoundaryCase> {
protected:
    void SetUp() override {
        session_.setMessageSink(&sink_);
        dir_ = std::filesystem::path(::testing::TempDir()) / "pixeltap_same_results" /
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::error_code ignored;
        std::filesystem::create_directories(dir_, ignored);
        const std::string grid = (dir_ / "grid.bmp").string();
        ASSERT_TRUE(writeGridBmp(grid)) << grid;
        const host::Result loaded = session_.loadPlugin(PIXELTAP_MODULE_PATH);
        ASSERT_TRUE(loaded) << loaded.message;
        const host::Result created = session_.createNode("pixelTap", "tap");
        ASSERT_TRUE(created) << created.message;
        ASSERT_TRUE(session_.setAttr("tap.imageName", host::Value::string(grid)));
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    // The index the node's output byte names, or -1 for a value no pixel has.
    int indexOf(const std::string& plug) {
        host::Value value;
        const host::Result got = session_.getAttr(plug, &value);
        EXPECT_TRUE(got) << plug << ": " << got.message;
        const double byte = value.number * 256.0;
        const int index = static_cast<int>((byte - 10.0) / 20.0);
        return channelOf(static_cast<std::uint32_t>(index)) == byte ? index : -1;
    }

    host::CapturingSink sink_;
    host::Session session_;
    std::filesystem::path dir_;
};

TEST_P(SameResultsTest, PicksTheSamePixelOnBothAxes) {
    const BoundaryCase& c = GetParam();
    ASSERT_TRUE(session_.setAttr("tap.fractionMode", host::Value::boolean(c.fraction)));
    ASSERT_TRUE(session_.setAttr("tap.flipHorizontal", host::Value::boolean(c.flip)));
    ASSERT_TRUE(session_.setAttr("tap.flipVertical", host::Value::boolean(c.flip)));
    // The other axis sits on a plain value, so each axis is seen alone.
    ASSERT_TRUE(session_.setAttr("tap.xCoord", host::Value::real(c.coordinate)));
    ASSERT_TRUE(session_.setAttr("tap.yCoord", host::Value::real(0.0)));
    EXPECT_EQ(indexOf("tap.outColorR"), static_cast<int>(c.expected)) << "x = " << c.coordinate;

    ASSERT_TRUE(session_.setAttr("tap.yCoord", host::Value::real(c.coordinate)));
    ASSERT_TRUE(session_.setAttr("tap.xCoord", host::Value::real(0.0)));
    EXPECT_EQ(indexOf("tap.outColorG"), static_cast<int>(c.expected)) << "y = " << c.coordinate;
    EXPECT_TRUE(sink_.messages.empty());
}

INSTANTIATE_TEST_SUITE_P(Boundaries, SameResultsTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<BoundaryCase>& info) { return info.param.name; });

}  // namespace
