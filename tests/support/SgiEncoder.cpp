// SGI files written byte by byte (SgiEncoder.h).
#include "SgiEncoder.h"

namespace imagetest {

namespace {

// Builds SGI files in memory: a 512-byte header, then the samples channel by channel, either
// verbatim or as run-length rows reached through two tables. The dimension field decides how many
// rows and channels are written, through rows and planes, while the header states the height and
// channels as given. channelRow picks one channel of one row out of the interleaved samples for
// both forms, and sgiRleRow packs it for the second.
void be16(Bytes* b, unsigned v) {
    b->push_back(static_cast<unsigned char>(v >> 8));
    b->push_back(static_cast<unsigned char>(v & 0xff));
}

void be32(Bytes* b, std::uint32_t v) {
    be16(b, v >> 16);
    be16(b, v & 0xffff);
}

// Two bytes, high byte first, for a bpc of 2; for other values just the low byte.
void sample(Bytes* b, std::uint16_t v, unsigned bpc) {
    if (bpc == 2) be16(b, v);
    else b->push_back(static_cast<unsigned char>(v));
}

// A run-length unit: a control (in a 2-byte unit's low byte) or a sample.
void unit(Bytes* b, unsigned v, unsigned bpc) { sample(b, static_cast<std::uint16_t>(v), bpc); }

unsigned rows(const SgiImage& image) { return image.dimension == 1 ? 1 : image.height; }
unsigned planes(const SgiImage& image) { return image.dimension == 3 ? image.channels : 1; }

// Channel c of row y, as stored.
std::vector<std::uint16_t> channelRow(const SgiImage& image, unsigned c, unsigned y) {
    std::vector<std::uint16_t> row(image.width);
    const unsigned n = planes(image);
    // The stride is planes(), not channels: a picture of dimension 1 or 2 holds one sample a
    // pixel, whatever its channels field says.
    for (std::uint32_t x = 0; x < image.width; ++x) row[x] = image.samples[(std::size_t{y} * image.width + x) * n + c];
    return row;
}

}  // namespace

Bytes sgiHeader(const SgiImage& image) {
    Bytes b;
    be16(&b, 474);
    b.push_back(image.rle ? 1 : 0);
    b.push_back(static_cast<unsigned char>(image.bpc));
    be16(&b, image.dimension);
    be16(&b, image.width);
    be16(&b, image.height);
    be16(&b, image.channels);
    be32(&b, 0);                                  // PIXMIN
    be32(&b, image.bpc == 2 ? 65535 : 255);       // PIXMAX
    be32(&b, 0);
    const char name[80] = "pixelTap test";
    b.insert(b.end(), name, name + 80);
    be32(&b, image.colormap);
    // The fields above take 108 bytes; zeros fill the rest, as the tables or samples start at 512.
    b.resize(512, 0);
    return b;
}

// With one byte a sample, {5, 5, 5, 1, 2} becomes 3, 5, 0x82, 1, 2, 0: a repeat of three, a
// literal of two marked by the top bit, and the zero terminator. An empty row is the terminator
// alone.
Bytes sgiRleRow(const std::vector<std::uint16_t>& row, unsigned bpc) {
    Bytes out;
    std::size_t x = 0;
    const std::size_t n = row.size();
    // Length of the run of equal samples at i, at most 127 because a control has seven bits for
    // its count.
    auto runAt = [&](std::size_t i) {
        std::size_t j = i;
        while (j < n && j - i < 127 && row[j] == row[i]) ++j;
        return j - i;
    };
    while (x < n) {
        const std::size_t run = runAt(x);
        if (run >= 3) {
            unit(&out, static_cast<unsigned>(run), bpc);
            sample(&out, row[x], bpc);
            x += run;
            continue;
        }
        // The run at x is shorter than 3 here, so the literal takes at least one sample and the
        // outer loop moves on.
        std::size_t end = x;
        while (end < n && end - x < 127 && runAt(end) < 3) ++end;
        unit(&out, static_cast<unsigned>(0x80 | (end - x)), bpc);
        for (; x < end; ++x) sample(&out, row[x], bpc);
    }
    unit(&out, 0, bpc);
    return out;
}

Bytes encodeSgi(const SgiImage& image) {
    Bytes out = sgiHeader(image);
    const unsigned height = rows(image);
    const unsigned n = planes(image);
    if (!image.rle) {
        for (unsigned c = 0; c < n; ++c)
            for (unsigned y = 0; y < height; ++y)
                for (std::uint16_t v : channelRow(image, c, y)) sample(&out, v, image.bpc);
        return out;
    }
    const std::size_t count = std::size_t{height} * n;
    std::vector<std::uint32_t> starts(count), lengths(count);
    Bytes data;
    // Each row of each channel has a 4-byte start and a 4-byte length. Two rows of three channels
    // make 6 entries, so the data starts at 512 + 48 = 560.
    const std::uint32_t dataStart = static_cast<std::uint32_t>(512 + 8 * count);
    auto add = [&](unsigned c, unsigned y) {
        const Bytes row = sgiRleRow(channelRow(image, c, y), image.bpc);
        // The tables are indexed by channel, then row, in whichever order the data is added;
        // starts count from the beginning of the file.
        starts[std::size_t{c} * height + y] = dataStart + static_cast<std::uint32_t>(data.size());
        lengths[std::size_t{c} * height + y] = static_cast<std::uint32_t>(row.size());
        data.insert(data.end(), row.begin(), row.end());
    };
    if (image.rowsInterleaved) {
        for (unsigned y = 0; y < height; ++y)
            for (unsigned c = 0; c < n; ++c) add(c, y);
    } else {
        for (unsigned c = 0; c < n; ++c)
            for (unsigned y = 0; y < height; ++y) add(c, y);
    }
    // All the starts come first, then all the lengths, which are in bytes and include each row's
    // terminator.
    for (std::uint32_t s : starts) be32(&out, s);
    for (std::uint32_t l : lengths) be32(&out, l);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

}  // namespace imagetest
