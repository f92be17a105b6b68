// The run-length encoded rows of an SGI picture: the offset and length
// tables, judged against the file before the picture is allocated, and each
// row decoded from a window onto the file that only moves forward.
//
// Tables may point rows anywhere past themselves, in any order, several at
// the same data (which is legal). Rows are decoded in the order of their
// data's offset, so the file is read once, front to back, and the window
// need only hold what one row can read: a row's decoding ends at its
// terminator, or at its fault, within the units the longest valid row of
// that width takes. The memory is the picture, the tables and a window of
// at most twice that row; the work at most that row for every row and
// channel, which the pixel limit bounds, however the tables point.
//
// A run that would go past the row's end is corrupt, and so is a row that
// ends short of its width. A row whose length ends right after its last
// pixel needs no terminator. With 2-byte samples a run's count is the low
// byte of its unit, as other readers take it.
#include "SgiPrivate.h"

#include "SampleScale.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace host::image {

namespace {

// A row of `width` pixels takes at most a run of one pixel for each (two
// units) and its terminator; at least two units for every 127 pixels.
std::uint64_t longestRowUnits(std::uint32_t width) { return 2 * std::uint64_t{width} + 1; }
std::uint64_t shortestRowUnits(std::uint32_t width) { return 2 * ((std::uint64_t{width} + 126) / 127); }

std::string rowName(const SgiLayout& layout, std::uint32_t index) {
    return "row " + std::to_string(index % layout.height) + " of channel " + std::to_string(index / layout.height);
}

std::uint32_t be32(const unsigned char* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// One table of `count` big-endian words, read in small pieces.
bool readTable(ByteSource& source, std::vector<std::uint32_t>* table, std::size_t count) {
    table->resize(count);
    unsigned char piece[4096];
    for (std::size_t at = 0; at < count;) {
        const std::size_t words = std::min(count - at, sizeof piece / 4);
        if (source.read(piece, words * 4) != words * 4) return false;
        for (std::size_t i = 0; i < words; ++i) (*table)[at + i] = be32(piece + 4 * i);
        at += words;
    }
    return true;
}

// A row's data, `bytes` of it, decoded into `values` (8-bit samples).
DecodeResult decodeRow(const unsigned char* data, std::size_t bytes, const SgiLayout& layout, std::uint32_t index,
                       unsigned char* values) {
    const unsigned bpc = layout.bpc;
    const std::size_t units = bytes / bpc;
    const std::uint32_t width = layout.width;
    auto sample = [&](std::size_t unit) {
        return bpc == 1 ? data[unit] : reduce16(std::uint32_t{data[2 * unit]} << 8 | data[2 * unit + 1]);
    };
    std::uint32_t x = 0;
    std::size_t at = 0;
    for (;;) {
        if (at == units) {
            if (x == width) return {};
            return failure(ReadError::corrupt, "SGI",
                           rowName(layout, index) + ": its data ends after " + std::to_string(x) + " of " +
                               std::to_string(width) + " pixels");
        }
        const unsigned control = data[at * bpc + bpc - 1];
        ++at;
        const std::uint32_t count = control & 0x7f;
        if (count == 0) {
            if (x == width) return {};
            return failure(ReadError::corrupt, "SGI",
                           rowName(layout, index) + ": it ends after " + std::to_string(x) + " of " +
                               std::to_string(width) + " pixels");
        }
        if (count > width - x)
            return failure(ReadError::corrupt, "SGI",
                           rowName(layout, index) + ": a run of " + std::to_string(count) + " pixels from column " +
                               std::to_string(x) + " goes past its end at " + std::to_string(width));
        const bool literal = (control & 0x80) != 0;
        if ((literal ? count : 1) > units - at)
            return failure(ReadError::corrupt, "SGI",
                           rowName(layout, index) + ": its data ends inside a run at column " + std::to_string(x));
        if (literal) {
            if (bpc == 1) std::memcpy(values + x, data + at, count);
            else
                for (std::uint32_t i = 0; i < count; ++i) values[x + i] = sample(at + i);
            at += count;
        } else {
            std::memset(values + x, sample(at), count);
            ++at;
        }
        x += count;
    }
}

}  // namespace

DecodeResult readSgiTables(ByteSource& source, const SgiLayout& layout, std::uint64_t fileBytes, SgiTables* tables) {
    const std::size_t rows = std::size_t{layout.height} * layout.channels;
    const std::uint64_t dataStart = kSgiHeaderBytes + 8 * std::uint64_t{rows};
    if (fileBytes != 0 && fileBytes < dataStart)
        return failure(ReadError::truncated, "SGI",
                       std::to_string(fileBytes) + " bytes, fewer than the " + std::to_string(dataStart) +
                           " its header and RLE tables take");
    if (!readTable(source, &tables->starts, rows) || !readTable(source, &tables->lengths, rows))
        return failure(ReadError::truncated, "SGI", "the RLE tables end early");
    const std::uint64_t shortest = shortestRowUnits(layout.width) * layout.bpc;
    for (std::uint32_t i = 0; i < rows; ++i) {
        const std::uint64_t start = tables->starts[i];
        const std::uint64_t length = tables->lengths[i];
        if (start < dataStart)
            return failure(ReadError::corrupt, "SGI",
                           rowName(layout, i) + ": its data at byte " + std::to_string(start) +
                               " is inside the header and RLE tables, which end at " + std::to_string(dataStart));
        if (length < shortest)
            return failure(ReadError::corrupt, "SGI",
                           rowName(layout, i) + ": " + std::to_string(length) + " bytes, fewer than the " +
                               std::to_string(shortest) + " its " + std::to_string(layout.width) + " pixels need");
        if (fileBytes != 0 && start + length > fileBytes)
            return failure(ReadError::truncated, "SGI",
                           rowName(layout, i) + ": its data runs to byte " + std::to_string(start + length) +
                               ", past the file's end at " + std::to_string(fileBytes));
    }
    tables->order.resize(rows);
    for (std::uint32_t i = 0; i < rows; ++i) tables->order[i] = i;
    const std::vector<std::uint32_t>& starts = tables->starts;
    std::sort(tables->order.begin(), tables->order.end(), [&starts](std::uint32_t a, std::uint32_t b) {
        return starts[a] != starts[b] ? starts[a] < starts[b] : a < b;
    });
    return {};
}

DecodeResult readSgiRleRows(ByteSource& source, const SgiLayout& layout, const SgiTables& tables,
                            unsigned char* pixels) {
    const std::size_t stride = std::size_t{layout.width} * 4;
    const std::size_t longest = static_cast<std::size_t>(longestRowUnits(layout.width) * layout.bpc);
    std::vector<unsigned char> window(std::max<std::size_t>(2 * longest, 65536));
    std::vector<unsigned char> values(layout.width);
    // The window holds the file's bytes from `first` to `last`, at `begin` to
    // `end` in `window`; the source stands at `last`.
    std::uint64_t first = source.position();
    std::uint64_t last = first;
    std::size_t begin = 0;
    std::size_t end = 0;
    for (std::uint32_t index : tables.order) {
        const std::uint64_t start = tables.starts[index];
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(tables.lengths[index], longest));
        if (start >= last) {
            source.skip(start - last);
            first = last = start;
            begin = end = 0;
        } else {
            begin += static_cast<std::size_t>(start - first);
            first = start;
        }
        if (start + want > last) {
            if (begin + want > window.size()) {
                std::memmove(window.data(), window.data() + begin, end - begin);
                end -= begin;
                begin = 0;
            }
            const std::size_t got = source.read(window.data() + end, window.size() - end);
            end += got;
            last += got;
            if (start + want > last)
                return failure(ReadError::truncated, "SGI",
                               rowName(layout, index) + ": the data ends at byte " + std::to_string(last));
        }
        DecodeResult row = decodeRow(window.data() + begin, want, layout, index, values.data());
        if (row.error != ReadError::none) return row;
        putSgiRow(layout, index / layout.height, values.data(), pixels + (index % layout.height) * stride);
    }
    return {};
}

}  // namespace host::image
