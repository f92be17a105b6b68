#pragma once
// Private to the PNG reader: the declarations its files share.
//
// The reader's pipeline is visible from them: PngHeader.cpp (signature,
// IHDR), PngChunks.cpp (the chunk walk), PngRows.cpp (the rows from the zlib
// stream to the picture), and the three it calls a block or a row at a time,
// PngInflate.cpp, PngUnfilter.cpp and PngExpand.cpp.
#include "Formats.h"
#include "PageFaulter.h"

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// ISA-L's inflate state (x86-64 builds), held by pointer.
struct inflate_state;

namespace host::image {

inline std::uint32_t bigEndian32(const unsigned char* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// ---- IHDR (PngHeader.cpp) ----

// IHDR's fields as stored, before anything is judged.
struct PngHeader {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int depth = 0;
    int colour = 0;
    int compression = 0;
    int filter = 0;
    int interlace = 0;
};

// The 13 bytes of IHDR's data.
PngHeader parseHeader(const unsigned char* data);

// Why a header cannot be read (its fields against the format's rules, then
// its size against the limits), or error none.
DecodeResult checkHeader(const PngHeader& header, const Limits& limits);

// The size where a file starts with IHDR, refused from the head before
// anything is allocated when it is over the limits; error none otherwise.
DecodeResult checkHeadSize(const ByteSource& source, const Limits& limits);

// What the rows are made of, from a header checkHeader took.
struct Layout {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int depth = 0;
    int colour = 0;
    bool interlaced = false;
    int channels = 0;
    std::size_t bitsPerPixel = 0;
    std::size_t bpp = 0;  // bytes a pixel for the filters, at least 1
};

Layout layoutOf(const PngHeader& header);

// ---- inflate and CRCs (PngInflate.cpp) ----

enum class InflateStep { going, ended, failed };

using CrcFunction = std::uint32_t (*)(std::uint32_t, const unsigned char*, std::size_t);

struct InflateChoice {
    bool fast;  // ISA-L may inflate the stream, and computes the CRCs
    CrcFunction crc;
};

// For a file of `size` bytes (or, without `sized`, of a size not known).
InflateChoice chooseInflate(bool sized, std::uint64_t size);

struct IsalStateFree {
    void operator()(inflate_state* state) const;
};

// Each inflater takes the raw deflate data after the two-byte zlib header
// and checks the Adler-32 after it. run() inflates from *in (consumed as it
// goes) into up to outBytes at out, and says how many it wrote.
class IsalInflater {
public:
    void start();
    InflateStep run(const unsigned char** in, std::size_t* inBytes, unsigned char* out, std::size_t outBytes,
                    std::size_t* produced);
    const char* error() const { return error_; }

private:
    std::unique_ptr<inflate_state, IsalStateFree> state_;
    const char* error_ = "";
};

// zlib on the raw deflate data; the Adler-32 is computed and compared here so
// that both inflaters check the same things.
class ZlibInflater {
public:
    ZlibInflater() = default;
    ZlibInflater(const ZlibInflater&) = delete;
    ZlibInflater& operator=(const ZlibInflater&) = delete;
    ~ZlibInflater();

    bool start(int windowBits);
    InflateStep run(const unsigned char** in, std::size_t* inBytes, unsigned char* out, std::size_t outBytes,
                    std::size_t* produced);
    const char* error() const { return error_; }

private:
    z_stream z_{};
    bool started_ = false;
    bool deflateEnded_ = false;
    std::uint32_t adler_ = 0;
    unsigned char trailer_[4] = {};
    int trailerBytes_ = 0;
    const char* error_ = "";
};

// ISA-L does not hold a stream to the window its header declares; zlib
// refuses a distance beyond it (and beyond the output of the current call,
// which libpng makes one row). So a stream that declares less than 32 KiB
// and holds more than that is inflated by zlib, a row a call, and reaches
// the same verdict; any other stream cannot reach beyond its window.
class Inflater {
public:
    // `fast`: ISA-L may inflate it (chooseInflate). Throws std::bad_alloc
    // when zlib cannot start.
    void start(int windowBits, bool narrow, bool fast);

    // A narrow stream's output is asked for a row at a time.
    bool narrow() const { return narrow_; }

    InflateStep run(const unsigned char** in, std::size_t* inBytes, unsigned char* out, std::size_t outBytes,
                    std::size_t* produced);
    const char* error() const;

private:
    bool narrow_ = false;
    bool useIsal_ = false;
    IsalInflater isal_;
    ZlibInflater zlib_;
};

// ---- unfiltering (PngUnfilter.cpp) ----

// Over-reads and over-writes of one pixel's load or store (pixels of 1 to
// 3 bytes are moved 4 bytes at a time, of 6 bytes 8) stay inside the buffers.
inline constexpr std::size_t kSlack = 16;

// `dst` gets the row of `n` bytes unfiltered by filter `type` (0 to 4);
// `prev` is the row above, unfiltered (zeros for a pass's first row), and
// `bpp` the bytes a pixel: 1, 2, 3, 4, 6 or 8. For pixels of other than 4
// or 8 bytes every buffer has kSlack bytes past the row. SSE2 code where it
// has some, else scalar.
void unfilter(int type, unsigned char* dst, const unsigned char* src, const unsigned char* prev, std::size_t n,
              std::size_t bpp);

// The same by the scalar code alone, for every filter and pixel size.
void unfilterScalar(int type, unsigned char* dst, const unsigned char* src, const unsigned char* prev, std::size_t n,
                    std::size_t bpp);

// Two rows at once: `dstA` over `prev` as unfilter() does, then `dstB`
// (filter `typeB`, its bytes at `srcB`) over `dstA`. Average and Paeth rows,
// each a chain of pixels along the row, go quicker side by side.
void unfilterTwo(int typeA, int typeB, unsigned char* dstA, unsigned char* dstB, const unsigned char* srcA,
                 const unsigned char* srcB, const unsigned char* prev, std::size_t n, std::size_t bpp);

// ---- expansion and Adam7 (PngExpand.cpp) ----

// What tRNS and PLTE make of the pixels, as expansion reads it.
struct Transparency {
    bool colourKey = false;  // grey or RGB tRNS
    unsigned key[3] = {};    // the samples as stored, 16-bit
    unsigned char palette[256][4];
};

// One unfiltered row of `count` pixels into RGBA at dst, dst + step, ...
// (a row's buffer has kSlack bytes past it), by the best code this CPU runs.
void expandRow(const Layout& L, const Transparency& t, const unsigned char* s, std::uint32_t count, unsigned char* d,
               std::size_t step);

// The code a row is expanded by, each taking what the one before it cannot
// do better; the scalar code takes every kind.
enum class RowCode { scalar, sse2, ssse3 };

// This build has the code and this CPU runs it.
bool rowCodeRuns(RowCode code);

// expandRow by `code` (one that runs).
void expandRowBy(RowCode code, const Layout& L, const Transparency& t, const unsigned char* s, std::uint32_t count,
                 unsigned char* d, std::size_t step);

// Where Adam7 puts each pass's rows and pixels.
inline constexpr std::uint32_t kPassStartRow[7] = {0, 0, 4, 0, 2, 0, 1};
inline constexpr std::uint32_t kPassRowStep[7] = {8, 8, 8, 4, 4, 2, 2};
inline constexpr std::uint32_t kPassStartColumn[7] = {0, 4, 0, 2, 0, 1, 0};
inline constexpr std::uint32_t kPassColumnStep[7] = {8, 8, 4, 4, 2, 2, 1};

struct PassSize {
    std::uint32_t width;
    std::uint32_t height;
};

// The size of pass 0 to 6 (without interlacing, pass 0 is the picture).
PassSize passSize(const Layout& L, int pass);

// The image data's bytes once inflated, each row's filter byte included.
std::uint64_t filteredBytes(const Layout& L);

// ---- the rows (PngRows.cpp) ----

// From the image data's bytes to the picture: the zlib stream's header, the
// stream inflated into blocks of filtered rows, each row unfiltered and
// expanded into its place. The chunk walk feeds it the image data in order.
class RowPipeline {
public:
    // The picture and the row buffers for `layout`, the pixels coloured by
    // `transparency`, inflated by ISA-L where `fast`; false when they cannot
    // be had (result() says why).
    bool start(const Layout& layout, const Transparency& transparency, bool fast);

    // The image data's next bytes; false on a fault in the stream or its
    // rows (result() says which).
    bool feed(const unsigned char* p, std::size_t n);

    // Every row of every pass is in the picture.
    bool rowsDone() const { return pass_.finished; }
    // The stream's end and Adler-32 read and checked.
    bool streamEnded() const { return stream_.ended; }
    // The stream went on past the last row (inflated on, to its end).
    bool streamLeft() const { return stream_.left; }
    // The failure is the stream's (its header or its data), not its rows'.
    bool streamFault() const { return stream_.fault; }
    const DecodeResult& result() const { return result_; }

    // The picture, bottom-up RGBA, handed to the caller.
    unsigned char* releasePixels() { return picture_.pixels.release(); }

private:
    bool fail(ReadError error, std::string detail);
    bool inflateSome(const unsigned char** p, std::size_t* n);
    bool takeRows(bool wait);
    void startPass();
    void startPacking();
    unsigned char* packedRow(int pass, std::uint32_t row) const;
    void placePacked(std::uint32_t upTo);

    Layout layout_;
    Transparency transparency_{};
    bool fast_ = false;  // ISA-L may inflate the stream
    DecodeResult result_;

    // The picture, bottom-up RGBA.
    struct Canvas {
        PixelBuffer pixels;
        std::size_t stride = 0;
    } picture_;
    PageFaulter faulter_{nullptr, 0};

    // The zlib stream.
    struct Stream {
        unsigned char header[2] = {};
        int headerBytes = 0;
        Inflater inflater;
        bool ended = false;
        bool left = false;
        bool fault = false;
    } stream_;

    // Filtered rows as inflated.
    struct Block {
        std::unique_ptr<unsigned char[]> bytes;
        std::size_t capacity = 0;
        std::size_t start = 0;  // the first byte not yet taken
        std::size_t fill = 0;
        std::uint64_t total = 0;  // the image data inflated, filter bytes included
    } block_;

    // Three unfiltered rows (the row above and the one or two taken after
    // it), then a row of zeros for the row above a pass's first.
    struct Rows {
        std::unique_ptr<unsigned char[]> bytes;
        std::size_t capacity = 0;
        int above = 0;  // which of the three holds the row above
    } rows_;

    // Where the next row goes: Adam7's pass (0 without interlacing), its
    // size, and the row within it.
    struct Pass {
        int index = 0;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        std::uint32_t row = 0;
        std::size_t rowBytes = 0;
        bool finished = false;  // every pass's rows taken
    } pass_;

    // Adam7's passes 1 to 5 hold a quarter of the pixels but reach half the
    // picture's rows (pass 1 alone an eighth, for a 64th of the pixels). So
    // they are held packed, each row whole within one of the picture's odd
    // rows (which only pass 7 writes), and each even row gets its pixels
    // from them just before pass 6 writes there: the picture is touched as
    // its data fills it. Off where the odd rows cannot hold them.
    struct Packing {
        bool on = false;
        std::uint32_t firstSlot[5] = {};  // the odd row (counted from the top) of each pass's row 0
        std::uint32_t perSlot[5] = {};    // the pass's rows an odd row holds
        std::uint32_t placed = 0;         // the picture's rows placed so far, from the top
    } packing_;
};

}  // namespace host::image
