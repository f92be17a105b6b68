// The PNM reader: PBM, PGM and PPM (P1 to P6, plain and binary) and PAM (P7),
// their samples read into RGBA, the file's top row last.
//
// Samples are scaled to 8 bits from any maxval (SampleScale.h); a sample over
// the maxval makes the file corrupt, a bitmap's character other than 0 or 1
// too. Only the first picture of a file holding several is read, and nothing
// after it. The header is read before anything is allocated, and a file too
// short for the samples its header claims is refused then.
#include "PnmPrivate.h"

#include "CheckedSize.h"
#include "SampleScale.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace host::image {

std::size_t PnmInput::read(unsigned char* out, std::size_t n) {
    const std::size_t buffered = std::min(n, end_ - at_);
    if (buffered != 0) std::memcpy(out, buffer_ + at_, buffered);
    at_ += buffered;
    return buffered == n ? n : buffered + source_.read(out + buffered, n - buffered);
}

bool PnmInput::remaining(std::uint64_t* bytes) {
    std::uint64_t rest = 0;
    if (!source_.remaining(&rest)) return false;
    *bytes = rest + (end_ - at_);
    return true;
}

bool PnmInput::refill() {
    at_ = 0;
    end_ = source_.read(buffer_, sizeof buffer_);
    return end_ != 0;
}

namespace {

// Where a sample stands, for messages: the file's row (from the top) and column.
std::string place(std::uint64_t row, std::uint64_t column) {
    return "row " + std::to_string(row) + ", column " + std::to_string(column);
}

// The least the samples can take: binary ones as stored; plain ones a
// character a bitmap's pixel, else a digit and a separator each but the last.
std::uint64_t leastSampleBytes(const PnmHeader& h) {
    std::uint64_t samples = 0;
    if (h.kind == '4') {
        checkedMul((h.width + 7) / 8, h.height, &samples);
        return samples;
    }
    std::uint64_t pixels = 0;
    if (!checkedMul(h.width, h.height, &pixels) || !checkedMul(pixels, h.depth, &samples)) return ~std::uint64_t{0};
    if (h.kind == '1') return samples;
    if (isPlain(h)) return samples * 2 - 1;
    return h.maxval > 255 ? samples * 2 : samples;
}

// RGB to RGBA, the commonest: four pixels at a time as three words in and
// four out where the words are little-endian.
void expandRgb(const unsigned char* values, std::uint32_t width, unsigned char* out) {
    std::uint32_t x = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    for (; x + 4 <= width; x += 4, values += 12, out += 16) {
        std::uint32_t in[3];
        std::memcpy(in, values, 12);
        const std::uint32_t pixels[4] = {in[0] | 0xff000000u, in[0] >> 24 | in[1] << 8 | 0xff000000u,
                                         in[1] >> 16 | in[2] << 16 | 0xff000000u, in[2] >> 8 | 0xff000000u};
        std::memcpy(out, pixels, 16);
    }
#endif
    for (; x < width; ++x, values += 3, out += 4) {
        out[0] = values[0];
        out[1] = values[1];
        out[2] = values[2];
        out[3] = 255;
    }
}

// A row of 8-bit samples, `channels` a pixel, as RGBA. The two rows never
// overlap; saying so lets the compiler vectorise the loops.
void expandRow(const unsigned char* __restrict values, unsigned channels, std::uint32_t width,
               unsigned char* __restrict out) {
    switch (channels) {
    case 1:
        for (std::uint32_t x = 0; x < width; ++x, out += 4) {
            out[0] = out[1] = out[2] = values[x];
            out[3] = 255;
        }
        break;
    case 2:
        for (std::uint32_t x = 0; x < width; ++x, out += 4, values += 2) {
            out[0] = out[1] = out[2] = values[0];
            out[3] = values[1];
        }
        break;
    case 3: expandRgb(values, width, out); break;
    default: std::memcpy(out, values, std::size_t{width} * 4); break;
    }
}

// What the rows are read with.
struct Rows {
    const PnmHeader& header;
    const char* format;
    std::uint32_t width;
    std::uint32_t height;
    unsigned channels;
    std::uint32_t maxval;
    std::vector<unsigned char> scale;   // every sample's 8-bit value
    std::vector<unsigned char> values;  // a row's samples, scaled
};

// One binary row's samples, scaled into rows->values; the row as stored in `stored`.
DecodeResult scaleBinaryRow(Rows* rows, const unsigned char* stored, std::uint32_t y) {
    const std::size_t samples = std::size_t{rows->width} * rows->channels;
    unsigned char* values = rows->values.data();
    const unsigned char* scale = rows->scale.data();
    const std::uint32_t maxval = rows->maxval;
    std::size_t bad = samples;
    std::uint32_t badValue = 0;
    if (maxval > 255) {
        for (std::size_t i = 0; i < samples; ++i) {
            const std::uint32_t v = std::uint32_t{stored[2 * i]} << 8 | stored[2 * i + 1];
            if (v > maxval) {
                bad = i;
                badValue = v;
                break;
            }
            values[i] = scale[v];
        }
    } else {
        for (std::size_t i = 0; i < samples; ++i) {
            const std::uint32_t v = stored[i];
            if (v > maxval) {
                bad = i;
                badValue = v;
                break;
            }
            values[i] = scale[v];
        }
    }
    if (bad == samples) return {};
    return failure(ReadError::corrupt, rows->format,
                   "sample " + std::to_string(badValue) + " over maxval " + std::to_string(maxval) + " at " +
                       place(y, bad / rows->channels));
}

// P4: eight pixels a byte, the first in the top bit, 1 for black; each row
// starts a byte.
void bitmapRow(const unsigned char* stored, std::uint32_t width, unsigned char* values) {
    for (std::uint32_t x = 0; x < width; ++x) values[x] = (stored[x / 8] >> (7 - x % 8) & 1) != 0 ? 0 : 255;
}

// Rows are read many at a time, so that a file takes few reads.
constexpr std::size_t kBinaryBlockBytes = 256 * 1024;

DecodeResult readBinary(PnmInput& in, Rows* rows, unsigned char* pixels) {
    const PnmHeader& h = rows->header;
    const std::size_t stride = std::size_t{rows->width} * 4;
    const std::size_t samples = std::size_t{rows->width} * rows->channels;
    const std::size_t rowBytes = h.kind == '4' ? (std::size_t{rows->width} + 7) / 8 : samples * (rows->maxval > 255 ? 2 : 1);
    const std::size_t blockRows = std::max<std::size_t>(1, kBinaryBlockBytes / rowBytes);
    std::vector<unsigned char> stored(std::min<std::size_t>(blockRows, rows->height) * rowBytes);
    // 8-bit samples of maxval 255 are the values themselves.
    const bool asStored = h.kind != '4' && rows->maxval == 255;
    for (std::uint32_t y = 0; y < rows->height;) {
        const std::size_t want = std::min<std::size_t>(blockRows, rows->height - y) * rowBytes;
        const std::size_t got = in.read(stored.data(), want);
        // The rows that came whole are read before a cut after them is told.
        for (const unsigned char* row = stored.data(); row + rowBytes <= stored.data() + got; row += rowBytes, ++y) {
            const unsigned char* values = row;
            if (h.kind == '4') {
                bitmapRow(row, rows->width, rows->values.data());
                values = rows->values.data();
            } else if (!asStored) {
                DecodeResult scaled = scaleBinaryRow(rows, row, y);
                if (scaled.error != ReadError::none) return scaled;
                values = rows->values.data();
            }
            expandRow(values, rows->channels, rows->width, pixels + (rows->height - 1 - y) * stride);
        }
        if (got != want)
            return failure(ReadError::truncated, rows->format,
                           "the samples end in row " + std::to_string(y) + " of " + std::to_string(rows->height));
    }
    return {};
}

// Past whitespace and comments in plain samples; the first other character.
int nextPlainChar(PnmInput& in) {
    for (;;) {
        int c = in.get();
        if (c == '#') {
            do c = in.get();
            while (c >= 0 && c != '\n' && c != '\r');
        }
        if (c < 0 || !isPnmSpace(c)) return c;
    }
}

// P1: a character a pixel, '1' for black, whitespace between them or not.
DecodeResult plainBitmapRow(PnmInput& in, Rows* rows, std::uint32_t y) {
    unsigned char* values = rows->values.data();
    for (std::uint32_t x = 0; x < rows->width; ++x) {
        const int c = nextPlainChar(in);
        if (c == '0' || c == '1') {
            values[x] = c == '1' ? 0 : 255;
            continue;
        }
        if (c < 0) return failure(ReadError::truncated, rows->format, "the pixels end at " + place(y, x));
        return failure(ReadError::corrupt, rows->format, quotedByte(c) + " for the pixel at " + place(y, x));
    }
    return {};
}

// P2 and P3: decimal samples, apart by whitespace or comments.
DecodeResult plainRow(PnmInput& in, Rows* rows, std::uint32_t y) {
    const std::size_t samples = std::size_t{rows->width} * rows->channels;
    unsigned char* values = rows->values.data();
    for (std::size_t i = 0; i < samples; ++i) {
        int c = nextPlainChar(in);
        if (c < 0)
            return failure(ReadError::truncated, rows->format, "the samples end at " + place(y, i / rows->channels));
        if (c < '0' || c > '9')
            return failure(ReadError::corrupt, rows->format,
                           quotedByte(c) + " for a sample at " + place(y, i / rows->channels));
        std::uint32_t v = 0;
        unsigned digits = 0;
        for (; c >= '0' && c <= '9'; c = in.get(), ++digits) v = std::min<std::uint32_t>(v * 10 + static_cast<unsigned>(c - '0'), 1u << 20);
        if (c == '#') {
            while (c >= 0 && c != '\n' && c != '\r') c = in.get();
        } else if (c >= 0 && !isPnmSpace(c)) {
            return failure(ReadError::corrupt, rows->format,
                           quotedByte(c) + " inside a sample at " + place(y, i / rows->channels));
        }
        if (v > rows->maxval)
            return failure(ReadError::corrupt, rows->format,
                           (digits > 6 ? "a sample of " + std::to_string(digits) + " digits" : "sample " + std::to_string(v)) +
                               " over maxval " + std::to_string(rows->maxval) + " at " + place(y, i / rows->channels));
        values[i] = rows->scale[v];
    }
    return {};
}

DecodeResult readPlain(PnmInput& in, Rows* rows, unsigned char* pixels) {
    const std::size_t stride = std::size_t{rows->width} * 4;
    for (std::uint32_t y = 0; y < rows->height; ++y) {
        DecodeResult row = rows->header.kind == '1' ? plainBitmapRow(in, rows, y) : plainRow(in, rows, y);
        if (row.error != ReadError::none) return row;
        expandRow(rows->values.data(), rows->channels, rows->width, pixels + (rows->height - 1 - y) * stride);
    }
    return {};
}

}  // namespace

DecodeResult decodePnm(ByteSource& source, const Limits& limits, Picture* picture) {
    PnmInput in(source);
    (void)in.get();  // the 'P' that told the format
    const int kind = in.get();
    if (kind < 0) return failure(ReadError::truncated, "PNM", "magic number cut short");
    PnmHeader header;
    DecodeResult r = readPnmHeader(in, static_cast<char>(kind), &header);
    if (r.error != ReadError::none) return r;
    r = checkPnmHeader(header, limits);
    if (r.error != ReadError::none) return r;

    const char* format = pnmName(header.kind);
    std::uint64_t rest = 0;
    const std::uint64_t least = leastSampleBytes(header);
    if (in.remaining(&rest) && rest < least)
        return failure(ReadError::truncated, format,
                       std::to_string(rest) + " bytes of samples, fewer than the " + std::to_string(least) +
                           " its pixels need");
    Rows rows{header,
              format,
              static_cast<std::uint32_t>(header.width),
              static_cast<std::uint32_t>(header.height),
              static_cast<unsigned>(header.depth),
              static_cast<std::uint32_t>(header.maxval),
              scaleTable(static_cast<std::uint32_t>(header.maxval)),
              {}};
    rows.values.resize(std::size_t{rows.width} * rows.channels);
    std::size_t bytes = 0;
    if (!bufferBytes(rows.width, rows.height, 4, &bytes))
        return failure(ReadError::tooLarge, format, "picture does not fit the address space");
    PixelBuffer pixels(static_cast<unsigned char*>(std::malloc(bytes)));
    if (!pixels) return failure(ReadError::outOfMemory, format, std::to_string(bytes) + " bytes for the picture");
    r = isPlain(header) ? readPlain(in, &rows, pixels.get()) : readBinary(in, &rows, pixels.get());
    if (r.error != ReadError::none) return r;
    picture->pixels = pixels.release();
    picture->width = rows.width;
    picture->height = rows.height;
    return {};
}

}  // namespace host::image
