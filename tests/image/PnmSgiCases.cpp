// The table of PNM and SGI files of every kind, and their expected RGBA.
#include "PnmSgiCases.h"

namespace imagetest {

// Starting at maxval and stepping by 7919, a prime, modulo maxval + 1 visits each value once
// before repeating, unless maxval + 1 is a multiple of 7919. For maxval 6 the samples go 6, 1, 3,
// 5, 0, 2, 4. The modulus is formed in 64 bits so that adding 1 cannot wrap to 0.
std::uint16_t patternSample(std::size_t i, std::uint32_t maxval) {
    return static_cast<std::uint16_t>((i * 7919 + maxval) % (std::uint64_t{maxval} + 1));
}

namespace {

PnmImage pnm(char kind, std::uint32_t width, std::uint32_t height, std::uint32_t maxval, const std::string& tupleType = "") {
    PnmImage image;
    image.kind = kind;
    image.width = width;
    image.height = height;
    // Bitmaps hold only 0 and 1, so the caller's maxval is ignored for kinds 1 and 4.
    image.maxval = kind == '1' || kind == '4' ? 1 : maxval;
    image.tupleType = tupleType;
    // pnmChannels is given the image itself, so the fields above must be filled in first. The same
    // count sizes the samples here and indexes them in expectedRgba, so the two must stay in step.
    const std::size_t samples = std::size_t{width} * height * pnmChannels(image);
    for (std::size_t i = 0; i < samples; ++i) image.samples.push_back(patternSample(i, image.maxval));
    image.perLine = width * pnmChannels(image);
    return image;
}

std::string named(char kind, std::uint32_t maxval, std::uint32_t width, std::uint32_t height) {
    // Starting from a std::string makes the + append the kind as a character; on a bare literal it
    // would be pointer arithmetic. Kind 2 with maxval 6 at 7 by 5 gives P2_maxval6_7x5.
    return std::string("P") + kind + "_maxval" + std::to_string(maxval) + "_" + std::to_string(width) + "x" +
           std::to_string(height);
}

// Rows that run (for RLE's repeats: runs of 5, and one of 200, longer than a
// repeat can be) then vary (its literals).
std::uint16_t sgiSample(std::uint32_t x, std::uint32_t y, unsigned c, unsigned bpc) {
    // A row needs more than 350 pixels to reach all three stretches. In the first, x 5 to 9 on row
    // 1 of channel 0 all give 37 + 11 = 48.
    const std::uint32_t v = x < 150   ? (x / 5) * 37 + y * 11 + c * 71
                            : x < 350 ? y * 53 + c * 17 + 5
                                      : x * 97 + y * 13 + c * 29 + (x * x) % 7;
    // Two-byte samples also add x, so neighbours within a stretch differ by one: at row 0, channel
    // 0, x 150 and 151 give 1465 and 1466. The runs of equal samples are those of one-byte files.
    return static_cast<std::uint16_t>(bpc == 2 ? (v * 263 + x) & 0xffff : v & 0xff);
}

SgiImage sgi(std::uint32_t width, std::uint32_t height, unsigned channels, unsigned bpc, bool rle, unsigned dimension = 3) {
    SgiImage image;
    image.width = width;
    image.height = height;
    image.channels = channels;
    image.bpc = bpc;
    image.rle = rle;
    image.dimension = dimension;
    // Dimension 1 means a single row and dimension 2 a single plane, whatever height and channels
    // say. The SGI expectedRgba applies the same two rules, and must, or its indices would not
    // match these samples.
    const unsigned rows = dimension == 1 ? 1 : height;
    const unsigned planes = dimension == 3 ? channels : 1;
    // Samples go in by row, then pixel, then channel, so channel c of a pixel is at (y * width +
    // x) * planes + c.
    for (std::uint32_t y = 0; y < rows; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            for (unsigned c = 0; c < planes; ++c) image.samples.push_back(sgiSample(x, y, c, bpc));
    return image;
}

// A pixel of `channels` 8-bit values as RGBA.
void putPixel(const unsigned char* v, unsigned channels, unsigned char* out) {
    // One or two channels are grey, spread over red, green and blue; without an alpha channel the
    // pixel is opaque. Any other count is taken as four, so v must then hold four values.
    switch (channels) {
    case 1: out[0] = out[1] = out[2] = v[0]; out[3] = 255; break;
    case 2: out[0] = out[1] = out[2] = v[0]; out[3] = v[1]; break;
    case 3: out[0] = v[0]; out[1] = v[1]; out[2] = v[2]; out[3] = 255; break;
    default: for (int i = 0; i < 4; ++i) out[i] = v[i]; break;
    }
}

}  // namespace

std::vector<PnmCase> pnmCases() {
    std::vector<PnmCase> cases;
    auto add = [&cases](std::string name, PnmImage image) { cases.push_back({std::move(name), std::move(image)}); };
    // Bitmaps: plain with and without whitespace between pixels; binary of
    // widths each side of a byte's eight pixels.
    add("P1_9x3", pnm('1', 9, 3, 1));
    {
        PnmImage packed = pnm('1', 9, 3, 1);
        // expectedRgba does not look at the separator, so this case must read as the same pixels
        // as P1_9x3.
        packed.separator = "";
        add("P1_9x3_noSpaces", packed);
    }
    add("P1_1x1", pnm('1', 1, 1, 1));
    for (std::uint32_t width : {1u, 7u, 8u, 9u, 17u}) add(named('4', 1, width, 3), pnm('4', width, 3, 1));
    for (std::uint32_t maxval : {1u, 2u, 6u, 15u, 100u, 255u, 256u, 1000u, 65535u}) add(named('2', maxval, 7, 5), pnm('2', 7, 5, maxval));
    // Binary samples take one byte up to maxval 255 and two from 256, so the list has values on
    // both sides of that change.
    for (std::uint32_t maxval : {1u, 2u, 6u, 100u, 254u, 255u, 256u, 1000u, 4095u, 65534u, 65535u})
        add(named('5', maxval, 7, 5), pnm('5', 7, 5, maxval));
    for (std::uint32_t maxval : {1u, 7u, 255u, 300u, 65535u}) add(named('3', maxval, 6, 4), pnm('3', 6, 4, maxval));
    for (std::uint32_t maxval : {1u, 6u, 100u, 255u, 256u, 1000u, 65535u}) add(named('6', maxval, 6, 4), pnm('6', 6, 4, maxval));
    // A larger one, so the samples run past the input's buffer.
    add(named('6', 255, 100, 80), pnm('6', 100, 80, 255));
    add(named('3', 255, 40, 30), pnm('3', 40, 30, 255));
    struct Pam {
        const char* type;
        std::uint32_t maxval;
    };
    const Pam pams[] = {{"BLACKANDWHITE", 1}, {"GRAYSCALE", 1},       {"GRAYSCALE", 255},      {"GRAYSCALE", 1000},
                        {"GRAYSCALE", 65535}, {"GRAYSCALE_ALPHA", 255}, {"GRAYSCALE_ALPHA", 6}, {"GRAYSCALE_ALPHA", 65535},
                        {"RGB", 255},         {"RGB", 1000},          {"RGB", 65535},          {"RGB_ALPHA", 255},
                        {"RGB_ALPHA", 10},    {"RGB_ALPHA", 65535}};
    for (const Pam& p : pams)
        add(std::string("P7_") + p.type + "_maxval" + std::to_string(p.maxval), pnm('7', 5, 4, p.maxval, p.type));
    return cases;
}

std::vector<SgiCase> sgiCases() {
    std::vector<SgiCase> cases;
    // The width of 400 takes each row through all three stretches of sgiSample.
    for (bool rle : {false, true})
        for (unsigned bpc : {1u, 2u})
            for (unsigned channels : {1u, 2u, 3u, 4u}) {
                const std::string name = std::string(rle ? "rle" : "verbatim") + "_bpc" + std::to_string(bpc) + "_z" +
                                         std::to_string(channels);
                cases.push_back({name, sgi(400, 3, channels, bpc, rle)});
            }
    for (bool rle : {false, true}) {
        const std::string how = rle ? "rle" : "verbatim";
        cases.push_back({how + "_dimension2", sgi(9, 4, 1, 1, rle, 2)});
        cases.push_back({how + "_dimension1", sgi(9, 1, 1, 1, rle, 1)});
        cases.push_back({how + "_dimension2_bpc2", sgi(9, 4, 1, 2, rle, 2)});
    }
    SgiImage interleaved = sgi(400, 3, 4, 1, true);
    // Only this flag differs from the rle_bpc1_z4 case, and expectedRgba ignores it, so both must
    // give the same pixels.
    interleaved.rowsInterleaved = true;
    cases.push_back({"rle_rowsInterleaved", interleaved});
    cases.push_back({"rle_1x1", sgi(1, 1, 3, 1, true)});
    cases.push_back({"rle_large", sgi(300, 200, 3, 1, true)});
    return cases;
}

Bytes expectedRgba(const PnmImage& image) {
    const unsigned channels = pnmChannels(image);
    const bool bitmap = image.kind == '1' || image.kind == '4';
    Bytes out(std::size_t{image.width} * image.height * 4);
    for (std::uint32_t y = 0; y < image.height; ++y)
        for (std::uint32_t x = 0; x < image.width; ++x) {
            unsigned char v[4];
            for (unsigned c = 0; c < channels; ++c) {
                const std::uint16_t s = image.samples[(std::size_t{y} * image.width + x) * channels + c];
                // In a bitmap 1 is black, hence the inversion; P7's BLACKANDWHITE is not counted
                // as a bitmap here, so its 1 becomes 255. Elsewhere halves go up: sample 1 of
                // maxval 6 is 42.5, which becomes 43.
                v[c] = bitmap ? (s != 0 ? 0 : 255) : nearestByte(s, image.maxval);
            }
            // PNM samples start at the top row and the output at the bottom one, so with height 3,
            // row 0 lands in output row 2.
            putPixel(v, channels, &out[((std::size_t{image.height} - 1 - y) * image.width + x) * 4]);
        }
    return out;
}

Bytes expectedRgba(const SgiImage& image) {
    const std::uint32_t height = image.dimension == 1 ? 1 : image.height;
    const unsigned channels = image.dimension == 3 ? image.channels : 1;
    Bytes out(std::size_t{image.width} * height * 4);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < image.width; ++x) {
            unsigned char v[4];
            for (unsigned c = 0; c < channels; ++c) {
                const std::uint16_t s = image.samples[(std::size_t{y} * image.width + x) * channels + c];
                // Two-byte samples scale from the full 16-bit range, so 1465 becomes 6; one-byte
                // samples pass through unchanged.
                v[c] = image.bpc == 2 ? nearestByte(s, 65535) : static_cast<unsigned char>(s);
            }
            // No flip here, unlike the PNM version: SGI rows already run from the bottom up.
            putPixel(v, channels, &out[(std::size_t{y} * image.width + x) * 4]);
        }
    return out;
}

}  // namespace imagetest
