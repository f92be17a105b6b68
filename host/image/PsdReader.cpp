// The PSD reader: the merged picture a Photoshop file stores for readers
// that do not composite its layers. Our own code; the format is plain.
//
// Taken: grey and RGB, 8 or 16 bits a channel, raw or PackBits (RLE)
// compressed. The merged data holds the colour channels, then any extra
// ones; with 4 or more channels in an RGB file (2 or more in a grey one)
// the first extra channel is read as the picture's alpha, as stb_image does
// (PIL takes it only when an RGB file has exactly 4). Photoshop composites
// that picture over white, so a pixel of alpha a holds c * a + white * (1 - a);
// the white is taken out to give straight alpha, as stb_image does (PIL
// leaves it in): c = (stored - (255 - a)) * 255 / a, rounded to nearest and
// clamped to 0..255; a pixel of alpha 0 reads as 0, 0, 0, 0. For 16-bit
// files the samples are reduced to 8 bits first (v * 255 / 65535, rounded).
// Refused by name: bitmap, indexed, CMYK, multichannel, duotone and Lab
// modes, 32-bit channels, ZIP-compressed data, large-document (PSB) files,
// and files saved without their merged picture (version information that
// says there is none).
//
// Cost: the sections before the picture are skipped unread, except the
// image resources, which are walked for the version information. Before
// the picture is allocated, a file that says its size must hold what the
// header claims: raw data whole, or for RLE the row-length table and rows
// of the lengths it gives, each at least the 2 bytes a 128-byte run takes.
// A row must unpack to exactly its length from exactly its bytes; it may
// take more bytes than the shortest packing (writers split literal runs and
// pad with no-ops). Memory: the picture, the RLE lengths of the channels
// read (2 bytes a row), two rows and the longest packed row (under 64 KiB).
#include "CheckedSize.h"
#include "Formats.h"
#include "StraightAlpha.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace host::image {

namespace {

const char* const kName = "PSD";

unsigned be16(const unsigned char* p) { return unsigned{p[0]} << 8 | p[1]; }
std::uint32_t be32(const unsigned char* p) { return std::uint32_t{be16(p)} << 16 | be16(p + 2); }

struct PsdHeader {
    unsigned version;
    unsigned channels;
    std::uint32_t height;
    std::uint32_t width;
    unsigned depth;
    unsigned mode;
};

// The colour modes read; the others are named from a table in checkHeader.
enum : unsigned { kGrey = 1, kRgb = 3 };

DecodeResult variant(const std::string& what, const std::string& detail) {
    return {ReadError::unsupported, "the PSD file " + what + ", a variant this reader does not take", detail};
}

// Judges the 26-byte header; error none when the picture can be read.
DecodeResult checkHeader(const PsdHeader& h) {
    if (h.version == 2) return variant("is a large-document (PSB) file", "version 2");
    if (h.version != 1)
        return {ReadError::corrupt, "the PSD file gives version " + std::to_string(h.version) + ", where 1 is PSD's",
                "version " + std::to_string(h.version)};
    if (h.channels == 0 || h.channels > 56)
        return {ReadError::corrupt, "the PSD file gives " + std::to_string(h.channels) + " channels, where 1 to 56 can be",
                std::to_string(h.channels) + " channels"};
    static const char* const kModes[] = {"bitmap", nullptr, "indexed-colour", nullptr, "CMYK", nullptr, nullptr,
                                         "multichannel", "duotone", "Lab"};
    const std::string mode = "mode " + std::to_string(h.mode);
    if (h.mode != kGrey && h.mode != kRgb) {
        if (h.mode < 10 && kModes[h.mode] != nullptr) return variant(std::string("is in ") + kModes[h.mode] + " mode", mode);
        return {ReadError::corrupt, "the PSD file gives colour mode " + std::to_string(h.mode) + ", which PSD does not have",
                mode};
    }
    const std::string depth = std::to_string(h.depth) + " bits a channel";
    if (h.depth == 32) return variant("has 32-bit (floating-point) channels", depth);
    if (h.depth != 8 && h.depth != 16)
        return {ReadError::corrupt,
                "the PSD file gives " + depth + ", where a grey or RGB picture has 8, 16 or 32", depth};
    if (h.mode == kRgb && h.channels < 3)
        return {ReadError::corrupt,
                "the PSD file has " + std::to_string(h.channels) + " channels, too few for an RGB picture",
                std::to_string(h.channels) + " channels"};
    return {};
}

DecodeResult truncatedAt(ByteSource& source, const char* where) {
    return failure(ReadError::truncated, kName, std::string("data ends in the ") + where + " at byte " +
                                                    std::to_string(source.position()));
}

// Reads exactly n bytes, false when the data ends first.
bool readExactly(ByteSource& source, void* out, std::size_t n) { return source.read(out, n) == n; }

// Skips a section that a 4-byte length opens; false when it runs past the
// end of a file that says its size.
bool skipSection(ByteSource& source, std::uint32_t length) {
    std::uint64_t left = 0;
    if (source.remaining(&left) && left < length) return false;
    source.skip(length);
    return true;
}

// Walks the image resources for the version information (0x0421), whose
// fifth byte says whether the file holds a real merged picture. Resources
// past a malformed one are skipped, as the section's length allows.
DecodeResult walkResources(ByteSource& source, std::uint32_t length, bool* noMergedPicture) {
    std::uint64_t left = length;
    while (left >= 12) {
        unsigned char head[8];
        if (!readExactly(source, head, sizeof head)) return truncatedAt(source, "image resources");
        left -= sizeof head;
        if (std::memcmp(head, "8BIM", 4) != 0) break;
        const unsigned id = be16(head + 4);
        // The name, a Pascal string padded to an even length with its count.
        const std::uint64_t nameBytes = (std::uint64_t{head[6]} + 2) & ~std::uint64_t{1};
        if (nameBytes - 2 + 4 > left) break;
        source.skip(nameBytes - 2);
        unsigned char sizeBytes[4];
        if (!readExactly(source, sizeBytes, sizeof sizeBytes)) return truncatedAt(source, "image resources");
        left -= nameBytes - 2 + 4;
        const std::uint64_t size = be32(sizeBytes);
        const std::uint64_t padded = (size + 1) & ~std::uint64_t{1};
        if (padded > left) break;
        std::uint64_t read = 0;
        if (id == 0x0421 && size >= 5) {
            unsigned char info[5];
            if (!readExactly(source, info, sizeof info)) return truncatedAt(source, "image resources");
            read = sizeof info;
            if (info[4] == 0) *noMergedPicture = true;
        }
        source.skip(padded - read);
        left -= padded;
    }
    source.skip(left);
    return {};
}

// One channel's row as the file stores it, unpacked (RLE) or as read.
class RowReader {
public:
    // `longestPacked`: the longest RLE row the table gives (0 for raw data).
    RowReader(ByteSource& source, std::size_t rowBytes, bool rle, std::size_t longestPacked)
        : source_(source), rowBytes_(rowBytes), rle_(rle), row_(rowBytes), packed_(longestPacked) {}

    // The next row, or an error.
    DecodeResult next(unsigned packedBytes, const unsigned char** row) {
        *row = row_.data();
        if (!rle_) {
            if (!readExactly(source_, row_.data(), rowBytes_)) return truncatedAt(source_, "picture data");
            return {};
        }
        if (!readExactly(source_, packed_.data(), packedBytes)) return truncatedAt(source_, "picture data");
        if (!unpack(packedBytes))
            return {ReadError::corrupt, "the PSD file has a compressed row that does not unpack to its width",
                    "RLE row ending at byte " + std::to_string(source_.position())};
        return {};
    }

private:
    // PackBits: n < 128 copies n + 1 bytes, n > 128 repeats the next byte
    // 257 - n times, 128 is a no-op.
    bool unpack(std::size_t packedBytes) {
        const unsigned char* in = packed_.data();
        const unsigned char* const end = in + packedBytes;
        std::size_t out = 0;
        while (in < end) {
            const unsigned n = *in++;
            if (n < 128) {
                const std::size_t count = n + 1;
                if (count > static_cast<std::size_t>(end - in) || count > rowBytes_ - out) return false;
                std::memcpy(row_.data() + out, in, count);
                in += count;
                out += count;
            } else if (n > 128) {
                const std::size_t count = 257 - n;
                if (in == end || count > rowBytes_ - out) return false;
                std::memset(row_.data() + out, *in++, count);
                out += count;
            }
        }
        return out == rowBytes_;
    }

    ByteSource& source_;
    std::size_t rowBytes_;
    bool rle_;
    std::vector<unsigned char> row_;
    std::vector<unsigned char> packed_;
};

// Takes Photoshop's white out of a pixel (see the top of the file).
// (over * 510 + a) / (2 * a), rounding over * 255 / a, is (over * 255 + a / 2) / a
// for odd a too, the table's entry.
void unmatte(unsigned char* p, const StraightAlphaTable& straight) {
    const unsigned a = p[3];
    if (a == 255) return;
    const unsigned char* divided = straight[a].data();
    for (int c = 0; c < 3; ++c) {
        const int over = int{p[c]} - int(255 - a);
        p[c] = over <= 0 ? 0 : divided[over];
    }
}

// One channel's row into every fourth byte of the picture's row, channels
// `first` to `last` (grey fills three).
void scatterRow(const unsigned char* row, std::uint32_t width, bool wide, unsigned first, unsigned last,
                unsigned char* target) {
    if (!wide && first == last) {
        for (std::uint32_t x = 0; x < width; ++x) target[4 * x + first] = row[x];
        return;
    }
    for (std::uint32_t x = 0; x < width; ++x) {
        const unsigned value = wide ? (be16(row + 2 * x) * 255 + 32895) >> 16 : row[x];
        for (unsigned c = first; c <= last; ++c) target[4 * x + c] = static_cast<unsigned char>(value);
    }
}

}  // namespace

DecodeResult decodePsd(ByteSource& source, const Limits& limits, Picture* picture) {
    unsigned char head[26];
    if (!readExactly(source, head, sizeof head)) return failure(ReadError::truncated, kName, "header cut short");
    const PsdHeader h{be16(head + 4), be16(head + 12), be32(head + 14), be32(head + 18), be16(head + 22), be16(head + 24)};
    DecodeResult fault = checkHeader(h);
    if (fault.error != ReadError::none) return fault;
    DecodeResult sized = checkSize(kName, h.width, h.height, limits);
    if (sized.error != ReadError::none) return sized;

    unsigned char length[4];
    if (!readExactly(source, length, 4) || !skipSection(source, be32(length))) return truncatedAt(source, "colour mode data");
    std::uint64_t fileLeft = 0;
    if (!readExactly(source, length, 4) || (source.remaining(&fileLeft) && fileLeft < be32(length)))
        return truncatedAt(source, "image resources");
    bool noMergedPicture = false;
    DecodeResult walked = walkResources(source, be32(length), &noMergedPicture);
    if (walked.error != ReadError::none) return walked;
    if (noMergedPicture)
        return variant("holds no merged picture (it was saved without maximised compatibility)",
                       "version information: no real merged data");
    if (!readExactly(source, length, 4) || !skipSection(source, be32(length))) return truncatedAt(source, "layer and mask data");
    unsigned char compression[2];
    if (!readExactly(source, compression, 2)) return truncatedAt(source, "picture data");
    const unsigned method = be16(compression);
    if (method == 2 || method == 3) return variant("has ZIP-compressed picture data", "compression " + std::to_string(method));
    if (method > 3)
        return {ReadError::corrupt, "the PSD file gives compression method " + std::to_string(method) + ", which PSD does not have",
                "compression " + std::to_string(method)};
    const bool rle = method == 1;

    const unsigned colours = h.mode == kRgb ? 3 : 1;
    const unsigned used = std::min(h.channels, colours + 1);
    const std::uint64_t sampleBytes = h.depth / 8;
    const std::size_t rowBytes = static_cast<std::size_t>(h.width * sampleBytes);
    const std::uint64_t rows = std::uint64_t{used} * h.height;

    // The RLE lengths of the rows read; the table holds every channel's.
    std::vector<std::uint16_t> lengths;
    std::uint64_t needed = rows * rowBytes;
    if (rle) {
        std::uint64_t left = 0;
        const std::uint64_t table = std::uint64_t{h.channels} * h.height * 2;
        if (source.remaining(&left) && left < table)
            return failure(ReadError::truncated, kName,
                           std::to_string(left) + " bytes left, fewer than the " + std::to_string(table) +
                               " of its row-length table");
        lengths.resize(static_cast<std::size_t>(rows));
        std::vector<unsigned char> bytes(static_cast<std::size_t>(rows) * 2);
        if (!readExactly(source, bytes.data(), bytes.size())) return truncatedAt(source, "row-length table");
        source.skip(table - bytes.size());
        const std::uint64_t least = 2 * ((rowBytes + 127) / 128);
        needed = 0;
        for (std::size_t i = 0; i < lengths.size(); ++i) {
            lengths[i] = static_cast<std::uint16_t>(be16(bytes.data() + 2 * i));
            if (lengths[i] < least)
                return {ReadError::corrupt,
                        "the PSD file gives a compressed row " + std::to_string(lengths[i]) +
                            " bytes, too few for a row of " + std::to_string(rowBytes) + " bytes",
                        "RLE row " + std::to_string(i) + " of " + std::to_string(lengths[i]) + " bytes"};
            needed += lengths[i];
        }
    }
    std::uint64_t left = 0;
    if (source.remaining(&left) && left < needed)
        return failure(ReadError::truncated, kName,
                       std::to_string(left) + " bytes of picture data, fewer than the " + std::to_string(needed) +
                           " its rows need");

    std::size_t pictureBytes = 0;
    if (!bufferBytes(h.width, h.height, 4, &pictureBytes))
        return failure(ReadError::tooLarge, kName, "picture does not fit the address space");
    PixelBuffer pixels(static_cast<unsigned char*>(std::malloc(pictureBytes)));
    if (!pixels) return failure(ReadError::outOfMemory, kName, "picture buffer");
    unsigned char* const out = pixels.get();
    if (used == colours) std::memset(out, 255, pictureBytes);

    RowReader reader(source, rowBytes, rle,
                     lengths.empty() ? 0 : *std::max_element(lengths.begin(), lengths.end()));
    const std::size_t stride = std::size_t{h.width} * 4;
    for (unsigned channel = 0; channel < used; ++channel) {
        for (std::uint32_t y = 0; y < h.height; ++y) {
            const unsigned char* row = nullptr;
            DecodeResult got = reader.next(rle ? lengths[std::size_t{channel} * h.height + y] : 0, &row);
            if (got.error != ReadError::none) return got;
            unsigned char* target = out + (h.height - 1 - y) * stride;
            // Grey fills all three colour channels; the alpha channel is the fourth.
            const unsigned first = channel == colours ? 3 : channel;
            const unsigned last = channel == colours || colours == 3 ? first : 2;
            scatterRow(row, h.width, sampleBytes != 1, first, last, target);
        }
    }
    if (used > colours) {
        const StraightAlphaTable& straight = straightAlphaTable();
        for (std::size_t i = 0; i < pictureBytes; i += 4) unmatte(out + i, straight);
    }
    picture->pixels = pixels.release();
    picture->width = h.width;
    picture->height = h.height;
    return {};
}

}  // namespace host::image
