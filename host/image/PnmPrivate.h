#pragma once
// Private to the PNM reader: its header as read, and the buffered input the
// header and the plain formats' samples are read through, a byte at a time.
//
// PnmHeader.cpp reads and judges the header (P1 to P6, and PAM's P7);
// PnmReader.cpp reads the samples into the picture.
#include "Formats.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace host::image {

// A header's numbers are kept up to this, so that a longer one still reads
// as too large rather than wrapping.
constexpr std::uint64_t kPnmSaturated = std::uint64_t{1} << 40;

struct PnmHeader {
    char kind = 0;  // the magic number's digit, '1' to '7'
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    std::uint64_t depth = 0;   // samples a pixel
    std::uint64_t maxval = 0;  // 1 for the bitmaps
    // PAM's: the fields it gave, and its tuple type, its lines joined by
    // spaces, kept to kPamTupleTypeChars.
    bool hasWidth = false, hasHeight = false, hasDepth = false, hasMaxval = false;
    std::string tupleType;
};

constexpr std::size_t kPamTupleTypeChars = 64;

// P1 to P3 store their samples as decimal text, the rest in binary.
inline bool isPlain(const PnmHeader& h) { return h.kind >= '1' && h.kind <= '3'; }
// P1 and P4: one bit a pixel, 1 for black.
inline bool isBitmap(const PnmHeader& h) { return h.kind == '1' || h.kind == '4'; }

// The name a kind goes by in messages: PBM, PGM, PPM or PAM.
const char* pnmName(char kind);

// The file read front to back through a buffer of its own.
class PnmInput {
public:
    explicit PnmInput(ByteSource& source) : source_(source) {}
    PnmInput(const PnmInput&) = delete;
    PnmInput& operator=(const PnmInput&) = delete;

    // The next byte, or -1 at the end of the data.
    int get() {
        if (at_ == end_ && !refill()) return -1;
        return buffer_[at_++];
    }
    // Fewer than n bytes only at the end of the data.
    std::size_t read(unsigned char* out, std::size_t n);
    // Bytes from here to the end, when known.
    bool remaining(std::uint64_t* bytes);

private:
    bool refill();

    ByteSource& source_;
    std::size_t at_ = 0;
    std::size_t end_ = 0;
    unsigned char buffer_[16384];
};

inline bool isPnmSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// A byte as a message quotes it: 'x', or "byte 10" for one that does not print.
std::string quotedByte(int c);

// Reads the header from just past the magic number, leaving the input at the
// first byte of the samples.
DecodeResult readPnmHeader(PnmInput& in, char kind, PnmHeader* header);
// Whether the header's values make a picture this reader takes.
DecodeResult checkPnmHeader(const PnmHeader& header, const Limits& limits);

}  // namespace host::image
