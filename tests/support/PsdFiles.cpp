// Hand-made PSD files (PsdFiles.h): big-endian fields, sections by length.
#include "PsdFiles.h"

namespace imagetest {

namespace {

// Builds PSD files in memory, field by field, with the high byte of each number first. encodePsd
// writes the fixed header, the three length-prefixed sections and the compression field, then the
// picture, whose rows channelRows cuts from the planar samples and packBits compresses for
// compression 1. psdSections works out the same layout from the section sizes alone, so a change
// to what encodePsd writes before the picture has to be made there too.
void be16(Bytes* b, unsigned v) {
    b->push_back(static_cast<unsigned char>(v >> 8));
    b->push_back(static_cast<unsigned char>(v));
}

void be32(Bytes* b, std::uint32_t v) {
    be16(b, v >> 16);
    be16(b, v & 0xffff);
}

// The length counts the contents only, not its own four bytes; an empty section is just a zero
// length.
void section(Bytes* b, const Bytes& contents) {
    be32(b, static_cast<std::uint32_t>(contents.size()));
    b->insert(b->end(), contents.begin(), contents.end());
}

// The rows of one channel as bytes, each row a vector.
std::vector<Bytes> channelRows(const PsdImage& image, unsigned channel) {
    std::vector<Bytes> rows(image.height);
    const std::size_t perChannel = std::size_t{image.width} * image.height;
    for (std::uint32_t y = 0; y < image.height; ++y)
        for (std::uint32_t x = 0; x < image.width; ++x) {
            const std::uint16_t v = image.samples[channel * perChannel + std::size_t{y} * image.width + x];
            if (image.depth == 16) be16(&rows[y], v);
            else rows[y].push_back(static_cast<unsigned char>(v));
        }
    return rows;
}

}  // namespace

// The row {5, 5, 5, 1, 2} packs to 254, 5, then 1, 1, 2: 257 - 3 = 254 repeats the 5 three times,
// and a control of n - 1 = 1 announces two literal bytes. Both kinds stop at 128 bytes, so repeat
// controls run from 129 to 254 and literal ones from 0 to 127.
Bytes packBits(const Bytes& row) {
    Bytes out;
    std::size_t i = 0;
    while (i < row.size()) {
        std::size_t run = 1;
        while (i + run < row.size() && run < 128 && row[i + run] == row[i]) ++run;
        if (run >= 3) {
            out.push_back(static_cast<unsigned char>(257 - run));
            out.push_back(row[i]);
            i += run;
            continue;
        }
        // A literal up to the next run of 3.
        std::size_t n = 0;
        // A pair of equal bytes does not end the literal, since only three in a row are worth a
        // repeat.
        while (i + n < row.size() && n < 128 &&
               !(i + n + 2 < row.size() && row[i + n] == row[i + n + 1] && row[i + n] == row[i + n + 2]))
            ++n;
        if (n == 0) n = 1;
        out.push_back(static_cast<unsigned char>(n - 1));
        out.insert(out.end(), row.begin() + static_cast<std::ptrdiff_t>(i), row.begin() + static_cast<std::ptrdiff_t>(i + n));
        i += n;
    }
    return out;
}

Bytes psdResource(unsigned id, const Bytes& data) {
    Bytes b = {'8', 'B', 'I', 'M'};
    be16(&b, id);
    be16(&b, 0);  // an empty name and its pad byte
    // The length is the data's own; the pad byte added below for an odd size is not counted in it.
    be32(&b, static_cast<std::uint32_t>(data.size()));
    b.insert(b.end(), data.begin(), data.end());
    if (data.size() % 2 != 0) b.push_back(0);
    return b;
}

std::vector<std::size_t> psdSections(const PsdImage& image) {
    // The header is 26 bytes: 4 + 2 + 6 + 2 + 4 + 4 + 2 + 2. With all three sections empty the
    // result is 26, 30, 34, 38 and 40.
    std::vector<std::size_t> at = {26};
    at.push_back(at.back() + 4 + image.colourModeData.size());
    at.push_back(at.back() + 4 + image.resources.size());
    at.push_back(at.back() + 4 + image.layers.size());
    at.push_back(at.back() + 2);
    return at;
}

Bytes encodePsd(const PsdImage& image) {
    Bytes b = {'8', 'B', 'P', 'S'};
    be16(&b, image.version);
    b.insert(b.end(), 6, 0);
    be16(&b, image.channels);
    be32(&b, image.height);
    be32(&b, image.width);
    be16(&b, image.depth);
    be16(&b, image.mode);
    section(&b, image.colourModeData);
    section(&b, image.resources);
    section(&b, image.layers);
    be16(&b, image.compression);
    std::vector<std::vector<Bytes>> channels;
    for (unsigned c = 0; c < image.channels; ++c) channels.push_back(channelRows(image, c));
    // The packed lengths of all rows of all channels come before the first packed byte, so the
    // data is gathered apart and joined on at the end.
    if (image.compression == 1) {
        Bytes data;
        for (auto& rows : channels)
            for (Bytes& row : rows) {
                row = packBits(row);
                be16(&b, static_cast<unsigned>(row.size()));
                data.insert(data.end(), row.begin(), row.end());
            }
        return cat(b, data);
    }
    for (const auto& rows : channels)
        for (const Bytes& row : rows) b.insert(b.end(), row.begin(), row.end());
    return b;
}

}  // namespace imagetest
