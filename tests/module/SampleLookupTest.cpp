// The pixel lookup on its own: no host, buffers built here.
#include "SampleLookup.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Infinity and NaN have no integer value, and converting them to an integer type is undefined in
// C++, so the lookup has to settle them before any such conversion.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// One call of mapCoordinate and the pixel it must give. The rows fix an order of steps: scale,
// round with halves going up, flip, clamp. Fraction 0.25 on 10 pixels is 2.5, rounds to 3 and
// flips to 10 - 3 = 7; flipping first would give 7.5 and so 8. Pixel 10 flipped is 0; clamping
// first would turn it into 9 and then 1.
struct AxisCase {
    const char* name;
    // Values far outside the axis must end at its edge and not wrap: 2 to the 40 cut to 32 bits
    // would be 0, but the row expects 9. NaN is treated like 0, so it gives pixel 0, or 9 when
    // flipped.
    double coordinate;
    // The large sizes rule out narrow arithmetic. With 4294967295 pixels, a flipped 0 is first
    // 4294967295 itself and is then clamped to 4294967294, which no signed 32-bit integer can
    // hold.
    std::uint32_t size;
    // When set, the coordinate is a share of the size. On 4 pixels the borders therefore lie at
    // 0.125, 0.375 and 0.625: 0.124 * 4 = 0.496 rounds to 0, while 0.125 * 4 = 0.5 rounds up to 1.
    bool fraction;
    // A flip takes the pixel to size - pixel, not size - 1 - pixel. Pixel 3 of 10 becomes 7, and
    // both 0 and 1 end at 9, since 10 - 0 is clamped.
    bool flip;
    // Lies between 0 and size - 1 in each row, so it can index the axis directly.
    std::uint32_t expected;
};

// An axis of 10 pixels (the width of a 10 x 5 picture) unless the row says
// otherwise.
constexpr AxisCase kAxisCases[] = {
    {"pixel_2_5_rounds_up", 2.5, 10, false, false, 3},
    {"pixel_2_49_rounds_down", 2.49, 10, false, false, 2},
    {"pixel_9_4", 9.4, 10, false, false, 9},
    {"pixel_9_5_clamped_to_last", 9.5, 10, false, false, 9},
    {"pixel_1e12_clamped", 1e12, 10, false, false, 9},
    {"pixel_1e300_clamped", 1e300, 10, false, false, 9},
    {"pixel_max_double_clamped", std::numeric_limits<double>::max(), 10, false, false, 9},
    {"pixel_plus_infinity", kInf, 10, false, false, 9},
    {"pixel_minus_3_clamped_to_0", -3.0, 10, false, false, 0},
    {"pixel_minus_3_flipped_is_12_clamped", -3.0, 10, false, true, 9},
    {"pixel_minus_infinity", -kInf, 10, false, false, 0},
    {"pixel_minus_infinity_flipped", -kInf, 10, false, true, 9},
    {"pixel_minus_1e300_flipped", -1e300, 10, false, true, 9},
    {"pixel_1e300_flipped", 1e300, 10, false, true, 0},
    {"pixel_2_to_the_40_not_wrapped", 1099511627776.0, 10, false, false, 9},
    {"pixel_minus_2_to_the_32_not_wrapped", -4294967296.0, 10, false, false, 0},
    {"flip_pixel_0_is_10_clamped", 0.0, 10, false, true, 9},
    {"flip_pixel_1", 1.0, 10, false, true, 9},
    {"flip_pixel_3", 3.0, 10, false, true, 7},
    {"flip_pixel_9", 9.0, 10, false, true, 1},
    {"flip_pixel_10", 10.0, 10, false, true, 0},
    {"fraction_0", 0.0, 10, true, false, 0},
    {"fraction_0_25_is_2_5_rounds_up", 0.25, 10, true, false, 3},
    {"fraction_0_5", 0.5, 10, true, false, 5},
    {"fraction_1_clamped", 1.0, 10, true, false, 9},
    {"fraction_flip_0", 0.0, 10, true, true, 9},
    {"fraction_flip_0_25", 0.25, 10, true, true, 7},
    {"fraction_flip_1", 1.0, 10, true, true, 0},
    {"fraction_infinity", kInf, 10, true, false, 9},
    {"fraction_minus_infinity_flipped", -kInf, 10, true, true, 9},
    {"axis4_below_0_125", 0.124, 4, true, false, 0},
    {"axis4_at_0_125", 0.125, 4, true, false, 1},
    {"axis4_below_0_375", 0.374, 4, true, false, 1},
    {"axis4_at_0_375", 0.375, 4, true, false, 2},
    {"axis4_below_0_625", 0.624, 4, true, false, 2},
    {"axis4_at_0_625", 0.625, 4, true, false, 3},
    {"axis4_at_1", 1.0, 4, true, false, 3},
    {"nan_pixel", kNaN, 10, false, false, 0},
    {"nan_pixel_flipped", kNaN, 10, false, true, 9},
    {"nan_fraction", kNaN, 10, true, false, 0},
    {"nan_fraction_flipped", kNaN, 10, true, true, 9},
    {"height_5_y_5", 5.0, 5, false, false, 4},
    {"height_5_fraction_flip_0_3", 0.3, 5, true, true, 3},
    {"size_1_any_value", 123.0, 1, false, false, 0},
    {"size_1_flipped", -7.0, 1, true, true, 0},
    {"axis_70000_last", 69999.4, 70000, false, false, 69999},
    {"axis_70000_fraction_half", 0.5, 70000, true, false, 35000},
    {"axis_70000_flipped_above_int16", 1.0, 70000, false, true, 69999},
    {"axis_max_uint32_fraction_1", 1.0, 4294967295u, true, false, 4294967294u},
    {"axis_max_uint32_flipped_0", 0.0, 4294967295u, false, true, 4294967294u},
};

// Prints the row's name; GoogleTest would otherwise dump the struct's bytes, pointer included.
void PrintTo(const AxisCase& c, std::ostream* os) {
    *os << c.name;
}

class MapCoordinateTest : public ::testing::TestWithParam<AxisCase> {};

TEST_P(MapCoordinateTest, GivesThePixel) {
    const AxisCase& c = GetParam();
    EXPECT_EQ(mapCoordinate(c.coordinate, c.size, c.fraction, c.flip), c.expected)
        << "coordinate " << c.coordinate << " size " << c.size << " fraction " << c.fraction << " flip "
        << c.flip;
}

// The row names become test names, so a new row needs a name that is unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Axis, MapCoordinateTest, ::testing::ValuesIn(kAxisCases),
                         [](const ::testing::TestParamInfo<AxisCase>& info) { return std::string(info.param.name); });

// A 10 x 5 picture whose every byte is distinct from its neighbours' bytes,
// so a wrong offset shows as a wrong value.
std::vector<unsigned char> numberedPicture(std::uint32_t width, std::uint32_t height) {
    // Starting with a std::size_t makes the whole product use that type; width * height alone
    // would be computed in 32 bits.
    std::vector<unsigned char> bytes(std::size_t{4} * width * height);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // The values repeat only after 256 bytes, and a 10 x 5 picture has 200, so there each
        // value belongs to one offset.
        bytes[i] = static_cast<unsigned char>(i & 0xff);
    }
    return bytes;
}

TEST(SamplePixelTest, ColumnThreeOfRowTwoReadsBytes92To95) {
    const std::vector<unsigned char> bytes = numberedPicture(10, 5);
    // Column 3 of row 2 is pixel 2 * 10 + 3 = 23, and at four bytes a pixel it starts at byte 92.
    const PixelSample s = samplePixel(10, 5, bytes.data(), 3.0, 2.0, false, false, false);
    // Dividing a byte by 256 is exact in a double, so these tests can compare with EXPECT_EQ and
    // need no tolerance.
    EXPECT_EQ(s.red, 92 / 256.0);
    EXPECT_EQ(s.green, 93 / 256.0);
    EXPECT_EQ(s.blue, 94 / 256.0);
    EXPECT_EQ(s.alpha, 95 / 256.0);
}

// The picture is wider than it is high, so swapped axes or a flip applied to the wrong one give
// another pixel. In fraction_flip_v, y is 0.5 * 5 = 2.5, rounds to 3 and flips to 5 - 3 = 2, while
// x stays at column 3.
TEST(SamplePixelTest, AxesAreIndependentAndFlipsMirrorEach) {
    struct Case {
        const char* name;
        double x;
        double y;
        bool fraction;
        bool flipH;
        bool flipV;
        std::uint32_t column;
        std::uint32_t row;
    };
    constexpr Case kCases[] = {
        {"pixel_no_flip", 3.0, 2.0, false, false, false, 3, 2},
        {"pixel_flip_h", 3.0, 2.0, false, true, false, 7, 2},
        {"pixel_flip_v", 3.0, 2.0, false, false, true, 3, 3},
        {"pixel_flip_both", 3.0, 2.0, false, true, true, 7, 3},
        {"fraction_no_flip", 0.25, 0.5, true, false, false, 3, 3},
        {"fraction_flip_h", 0.25, 0.5, true, true, false, 7, 3},
        {"fraction_flip_v", 0.25, 0.5, true, false, true, 3, 2},
        {"fraction_flip_both", 1.0, 0.0, true, true, true, 0, 4},
        {"y_5_is_last_row", 0.0, 5.0, false, false, false, 0, 4},
    };
    const std::vector<unsigned char> bytes = numberedPicture(10, 5);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // The expected offset is worked out from the row's column and row, without calling
        // pixelOffset, so an error there can't cancel itself out.
        const std::size_t offset = (std::size_t{10} * c.row + c.column) * 4;
        const PixelSample s = samplePixel(10, 5, bytes.data(), c.x, c.y, c.fraction, c.flipH, c.flipV);
        EXPECT_EQ(s.red, bytes[offset] / 256.0);
        EXPECT_EQ(s.green, bytes[offset + 1] / 256.0);
        EXPECT_EQ(s.blue, bytes[offset + 2] / 256.0);
        EXPECT_EQ(s.alpha, bytes[offset + 3] / 256.0);
    }
}

TEST(SamplePixelTest, ChannelsAreBytesOver256) {
    // The filler 7 differs from the four bytes set below, so a read from any other pixel would
    // show.
    std::vector<unsigned char> bytes(4 * 10 * 5, 7);
    const std::size_t offset = 92;
    bytes[offset] = 255;
    bytes[offset + 1] = 128;
    bytes[offset + 2] = 0;
    bytes[offset + 3] = 64;
    const PixelSample s = samplePixel(10, 5, bytes.data(), 3.0, 2.0, false, false, false);
    // The divisor is 256, not 255, so a full channel stops at 0.99609375 and never reaches 1.0,
    // while 128 gives exactly 0.5.
    EXPECT_EQ(s.red, 0.99609375);
    EXPECT_EQ(s.green, 0.5);
    EXPECT_EQ(s.blue, 0.0);
    EXPECT_EQ(s.alpha, 0.25);
}

// With a size of 1, clamping leaves index 0 as the only result on both axes. The buffer has just
// four bytes, so any other index would read outside it.
TEST(SamplePixelTest, OnePixelPictureAlwaysReadsBytesZeroToThree) {
    const unsigned char pixel[4] = {10, 20, 30, 40};
    constexpr double kCoordinates[] = {0.0, 0.5, 1.0, -1.0, 2.5, 1e12, -1e300};
    for (double x : kCoordinates) {
        for (double y : {0.0, 0.7, -5.0, 9.0}) {
            // Counts through the eight combinations of the three switches, one bit each: bit 0 is
            // the fraction mode, bit 1 the horizontal flip, bit 2 the vertical one. The value 5
            // means fraction with a vertical flip.
            for (int switches = 0; switches < 8; ++switches) {
                SCOPED_TRACE(::testing::Message() << "x " << x << " y " << y << " switches " << switches);
                const PixelSample s =
                    samplePixel(1, 1, pixel, x, y, (switches & 1) != 0, (switches & 2) != 0, (switches & 4) != 0);
                EXPECT_EQ(s.red, 10 / 256.0);
                EXPECT_EQ(s.green, 20 / 256.0);
                EXPECT_EQ(s.blue, 30 / 256.0);
                EXPECT_EQ(s.alpha, 40 / 256.0);
            }
        }
        const PixelSample nan = samplePixel(1, 1, pixel, kNaN, kNaN, true, true, true);
        EXPECT_EQ(nan.red, 10 / 256.0);
    }
}

// Offsets beyond 2^31 would wrap in an int and point before the buffer.
TEST(PixelOffsetTest, Is64BitForTheLargestPictures) {
    // pixelOffset only calculates, so pictures of many gigabytes can be tested without a buffer.
    // The result is (width * row + column) * 4.
    struct Case {
        const char* name;
        std::uint32_t width;
        std::uint32_t column;
        std::uint32_t row;
        std::uint64_t expected;
    };
    // The second and third rows sit on either side of the int limit: 2147483644 still fits,
    // 2147483648 is one too many. In the 65536 square the pixel index fits 32 bits and only the
    // factor 4 overflows them; with width 70000, width * row alone is 4899930000 and already too
    // big.
    constexpr Case kCases[] = {
        {"column_3_row_2_of_10", 10, 3, 2, 92},
        {"last_of_2_to_the_29_pixels", 32768, 32767, 16383, 2147483644ull},
        {"first_past_2_to_the_29", 32768, 0, 16384, 2147483648ull},
        {"last_of_65536_square", 65536, 65535, 65535, 17179869180ull},
        {"width_times_row_over_32_bits", 70000, 69999, 69999, 19599999996ull},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pixelOffset(c.width, c.column, c.row), c.expected);
    }
}

}  // namespace
