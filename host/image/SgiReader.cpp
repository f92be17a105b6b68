// The SGI reader (.rgb, .sgi): the 512-byte header read and judged, and
// verbatim pictures read; run-length encoded ones in SgiRle.cpp.
//
// 1 to 4 channels (grey, grey and alpha, RGB, RGBA), 1 or 2 bytes a sample,
// the latter reduced to 8 bits as PNG's 16-bit samples are. The header's
// PIXMIN and PIXMAX are not applied: values are as stored. Pictures with a
// colour map (the header's colormap field other than 0) are not taken.
// Rows are stored bottom row first, as the picture is delivered.
#include "SgiPrivate.h"

#include "CheckedSize.h"
#include "SampleScale.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace host::image {

namespace {

// Turns an SGI file into interleaved RGBA, with decodeSgi driving the steps. The header fields are
// copied out by parseSgiHeader, judged by checkSgiHeader and reduced by sgiLayout to width,
// height, channels and bytes a sample; the later steps divide by and allocate from that layout, so
// the checks must come first. The samples then come from readVerbatim, or from readSgiTables and
// readSgiRleRows. Both ways hand over one channel's row at a time to putSgiRow, which spreads it
// over the pixels.
unsigned be16(const unsigned char* p) { return unsigned{p[0]} << 8 | p[1]; }
std::uint32_t be32(const unsigned char* p) { return std::uint32_t{be16(p)} << 16 | be16(p + 2); }

// Null makes checkSgiHeader call the file corrupt, a name makes it unsupported. It also gives null
// for 0, so the caller tests for 0 first.
const char* colormapName(std::uint32_t colormap) {
    switch (colormap) {
    case 1: return "dithered (3-3-2 bits a pixel)";
    case 2: return "screen (an index into a hardware colour map)";
    case 3: return "a colour map";
    default: return nullptr;
    }
}

// A channel's row as stored, in 8-bit samples.
void toBytes(const unsigned char* stored, std::uint32_t width, unsigned bpc, unsigned char* values) {
    if (bpc == 1) {
        std::memcpy(values, stored, width);
        return;
    }
    // Samples are big-endian pairs: x = 3 is taken from bytes 6 and 7.
    for (std::uint32_t x = 0; x < width; ++x) values[x] = reduce16(be16(stored + 2 * x));
}

// Rows are read many at a time, so that a file takes few reads.
constexpr std::size_t kVerbatimBlockBytes = 256 * 1024;

// The file holds each channel as a whole plane, one after another, so the picture is passed over
// once per channel. The row counter moves on only for rows that arrived complete.
DecodeResult readVerbatim(ByteSource& source, const SgiLayout& layout, unsigned char* pixels) {
    const std::size_t stride = std::size_t{layout.width} * 4;
    const std::size_t rowBytes = std::size_t{layout.width} * layout.bpc;
    // A width of 1000 at 2 bytes a sample makes rows of 2000 bytes, 131 to a block. The division
    // needs a width other than 0.
    const std::size_t blockRows = std::max<std::size_t>(1, kVerbatimBlockBytes / rowBytes);
    std::vector<unsigned char> stored(std::min<std::size_t>(blockRows, layout.height) * rowBytes);
    std::vector<unsigned char> values(layout.width);
    for (unsigned c = 0; c < layout.channels; ++c)
        for (std::uint32_t y = 0; y < layout.height;) {
            const std::size_t want = std::min<std::size_t>(blockRows, layout.height - y) * rowBytes;
            const std::size_t got = source.read(stored.data(), want);
            // A row cut off by the file's end is not written, and y is left naming it: with
            // 100-byte rows, 250 bytes received store two rows and the failure names the third.
            for (const unsigned char* row = stored.data(); row + rowBytes <= stored.data() + got; row += rowBytes, ++y) {
                toBytes(row, layout.width, layout.bpc, values.data());
                putSgiRow(layout, c, values.data(), pixels + y * stride);
            }
            if (got != want)
                return failure(ReadError::truncated, "SGI",
                               "the samples end in row " + std::to_string(y) + " of channel " + std::to_string(c));
        }
    return {};
}

}  // namespace

// Judges nothing, and reads up to byte 107 of `head`, so the caller must have made sure of the
// length.
SgiHeader parseSgiHeader(const unsigned char* head) {
    SgiHeader header;
    header.storage = head[2];
    header.bpc = head[3];
    header.dimension = be16(head + 4);
    header.xsize = be16(head + 6);
    header.ysize = be16(head + 8);
    header.zsize = be16(head + 10);
    header.colormap = be32(head + 104);
    return header;
}

// Fields that the dimension makes meaningless are not judged: ysize when it is 1, zsize when it is
// below 3. The size limits come last.
DecodeResult checkSgiHeader(const SgiHeader& h, const Limits& limits) {
    if (h.storage > 1)
        return {ReadError::corrupt,
                "the SGI file gives storage type " + std::to_string(h.storage) + ", where 0 is verbatim and 1 RLE",
                "header: storage " + std::to_string(h.storage)};
    if (h.bpc != 1 && h.bpc != 2)
        return {ReadError::corrupt, "the SGI file gives " + std::to_string(h.bpc) + " bytes a sample, where it has 1 or 2",
                "header: bpc " + std::to_string(h.bpc)};
    if (h.dimension < 1 || h.dimension > 3)
        return {ReadError::corrupt, "the SGI file gives dimension " + std::to_string(h.dimension) + ", where it has 1, 2 or 3",
                "header: dimension " + std::to_string(h.dimension)};
    if (h.colormap != 0) {
        const char* name = colormapName(h.colormap);
        if (name == nullptr)
            return {ReadError::corrupt, "the SGI file gives colormap type " + std::to_string(h.colormap),
                    "header: colormap " + std::to_string(h.colormap)};
        return {ReadError::unsupported,
                std::string("the SGI file's pixels are ") + name + ", a variant this reader does not take",
                "header: colormap " + std::to_string(h.colormap)};
    }
    if (h.dimension == 3 && h.zsize == 0)
        return {ReadError::corrupt, "the SGI file gives its picture no channels", "header: zsize 0"};
    if (h.dimension == 3 && h.zsize > 4)
        return {ReadError::unsupported,
                "the SGI file has " + std::to_string(h.zsize) + " channels, a variant this reader does not take",
                "header: zsize " + std::to_string(h.zsize)};
    return checkSize("SGI", h.xsize, h.dimension == 1 ? 1 : h.ysize, limits);
}

// Picks height and channels by the same rules as checkSgiHeader, and the two must stay in step, or
// a size other than the one checked would be allocated. Dimension 1 with ysize 0 has height 1.
SgiLayout sgiLayout(const SgiHeader& h) {
    return {h.xsize, h.dimension == 1 ? 1 : h.ysize, h.dimension == 3 ? h.zsize : 1, h.bpc};
}

// Touches only the bytes its channel owns, so channels may arrive in any order, as they can from
// run-length encoded files.
void putSgiRow(const SgiLayout& layout, unsigned channel, const unsigned char* values, unsigned char* out) {
    const std::uint32_t width = layout.width;
    // With three or four channels the channel number is the byte within the pixel: channel 2 at x
    // = 5 goes to out[22].
    if (layout.channels > 2) {
        for (std::uint32_t x = 0; x < width; ++x) out[4 * x + channel] = values[x];
    } else if (channel == 0) {
        // Grey is repeated in red, green and blue; a second channel, below, is the alpha.
        for (std::uint32_t x = 0; x < width; ++x, out += 4) out[0] = out[1] = out[2] = values[x];
    } else {
        for (std::uint32_t x = 0; x < width; ++x) out[4 * x + 3] = values[x];
    }
}

// `picture` is written only once every row has been decoded, and then takes over the buffer; on
// failure it is left as it was.
DecodeResult decodeSgi(ByteSource& source, const Limits& limits, Picture* picture) {
    if (source.headSize() < kSgiHeaderBytes)
        return failure(ReadError::truncated, "SGI",
                       "header cut short: " + std::to_string(source.headSize()) + " of 512 bytes");
    const SgiHeader header = parseSgiHeader(source.head());
    DecodeResult r = checkSgiHeader(header, limits);
    if (r.error != ReadError::none) return r;
    const SgiLayout layout = sgiLayout(header);
    source.skip(kSgiHeaderBytes);
    std::uint64_t rest = 0;
    // Zero stands for an unknown length and cannot be mistaken for a known one, which is at least
    // 512. The header is added back because it has already been skipped.
    const std::uint64_t fileBytes = source.remaining(&rest) ? kSgiHeaderBytes + rest : 0;

    SgiTables tables;
    if (header.storage == 1) {
        r = readSgiTables(source, layout, fileBytes, &tables);
        if (r.error != ReadError::none) return r;
    } else {
        // The sides are 16-bit: the product cannot wrap.
        const std::uint64_t need = kSgiHeaderBytes + std::uint64_t{layout.width} * layout.height * layout.channels * layout.bpc;
        // A 100 by 50 RGB picture at 1 byte a sample needs 512 + 15000 = 15512 bytes. Surplus
        // bytes are accepted; with the length unknown, a shortfall shows only in readVerbatim.
        if (fileBytes != 0 && fileBytes < need)
            return failure(ReadError::truncated, "SGI",
                           std::to_string(fileBytes) + " bytes, fewer than the " + std::to_string(need) +
                               " its pixels need");
    }
    std::size_t bytes = 0;
    if (!bufferBytes(layout.width, layout.height, 4, &bytes))
        return failure(ReadError::tooLarge, "SGI", "picture does not fit the address space");
    // The memory starts uninitialised: the rows fill every byte except the alpha of one- and
    // three-channel pictures, which is set below.
    PixelBuffer pixels(static_cast<unsigned char*>(std::malloc(bytes)));
    if (!pixels) return failure(ReadError::outOfMemory, "SGI", std::to_string(bytes) + " bytes for the picture");
    // No file channel gives these pictures their alpha.
    if (layout.channels == 1 || layout.channels == 3)
        for (std::size_t i = 3; i < bytes; i += 4) pixels.get()[i] = 255;
    r = header.storage == 1 ? readSgiRleRows(source, layout, tables, pixels.get())
                            : readVerbatim(source, layout, pixels.get());
    if (r.error != ReadError::none) return r;
    picture->pixels = pixels.release();
    picture->width = layout.width;
    picture->height = layout.height;
    return {};
}

}  // namespace host::image
