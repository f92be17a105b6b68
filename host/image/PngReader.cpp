// PNG, read here from the format's own rules: the chunk walk, the zlib
// stream, the five row filters and the expansion of every colour type and
// bit depth into 8-bit RGBA.
//
// The stream is inflated by zlib, or on x86-64, for a file of 64 KiB or more
// (or of a size not known), by ISA-L, which is about twice as fast but costs
// a fixed 0.1 to 0.2 ms on its first use in a process: its library is loaded
// then (dlopen; every library mapped at start-up costs every run), and it
// asks the CPU its features, each question a trap under a hypervisor. Where
// ISA-L cannot be loaded, zlib reads every file.
//
// What is checked: the signature; IHDR (first, once, 13 bytes, valid
// values); the CRC of every critical chunk read (IHDR, PLTE, every IDAT);
// PLTE before the image data of a palette picture; the zlib header (method,
// window of at most 32 KiB, no preset dictionary, its check bits) and that no
// distance reaches back further than the window it declares; every filter
// type; that the image data holds every row; and the stream's end and
// Adler-32 when it ends with the last row. Ancillary chunks are skipped
// unread, their CRCs unchecked, except tRNS, which is taken when it is
// valid and ignored when it is not (bad CRC, wrong length, out of place, a
// second one, or followed by a PLTE); a PLTE in a grey picture is ignored. A
// stream that goes on past the last row is neither inflated further nor
// checked: its Adler-32 covers data the picture does not hold. Reading stops
// with the image data: the first chunk after it is not read, IEND included,
// and a file may end there or inside that chunk's header.
//
// The verdicts are libpng's (the tests hold the two readers to the same
// ones): a chunk that libpng holds whole before it looks at it is judged
// once it is all there, so a file cut inside it is truncated; any other
// chunk's header among the image data ends it; a flipped bit in an IDAT is
// named by the chunk's CRC, checked once the chunk is read, rather than by
// the inflate or filter error it caused.
//
// Rows are inflated into a block of filtered rows, unfiltered into a row
// buffer (or, for 8-bit RGBA without interlacing, straight into the picture)
// and expanded into their bottom-up place in the picture buffer.
#include "CheckedSize.h"
#include "PngPrivate.h"


#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace host::image {

namespace {

constexpr std::size_t kFeedBytes = 256 * 1024;
constexpr std::size_t kFirstFeedBytes = 16 * 1024;
// Filtered rows inflated per call: large enough that the inflater's fixed
// cost per call is small, small enough to stay in the L2 cache.
constexpr std::size_t kBlockBytes = 256 * 1024;

bool isChunk(const unsigned char* type, const char* name) { return std::memcmp(type, name, 4) == 0; }

bool isKnownCritical(const unsigned char* type) {
    return isChunk(type, "IHDR") || isChunk(type, "PLTE") || isChunk(type, "IDAT") || isChunk(type, "IEND");
}

bool isLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

std::string typeName(const unsigned char* type) { return std::string(reinterpret_cast<const char*>(type), 4); }

// ---- input ----

// The bytes after the head: a memory block in place, or a file in blocks.
class Input {
public:
    explicit Input(ByteSource& source) : source_(source) {
        std::uint64_t size = 0;
        memory_ = source.unreadMemory();
        if (memory_ != nullptr && source.remaining(&size) && toSize(size, &end_)) return;
        memory_ = nullptr;
        end_ = 0;
    }

    // The first read is small, so that a small picture costs no block's
    // worth of fresh memory; a file that fills it gets full blocks after. A
    // file known to be smaller still gets one byte more than its size: read
    // whole at once, and a full buffer still means that more may follow.
    void startBuffer(bool sized, std::uint64_t size) {
        if (memory_ != nullptr) return;
        if (sized && size < capacity_) capacity_ = static_cast<std::size_t>(size) + 1;
        buffer_.reset(new unsigned char[capacity_]);
    }

    // Up to `want` bytes in place (fewer at the end of a block); none only at
    // the end of the data.
    std::size_t peek(const unsigned char** p, std::size_t want) {
        if (pos_ == end_ && memory_ == nullptr) {
            consumed_ += end_;
            pos_ = 0;
            if (end_ == capacity_ && capacity_ < kFeedBytes) {
                capacity_ = kFeedBytes;
                buffer_.reset(new unsigned char[capacity_]);
            }
            end_ = source_.read(buffer_.get(), capacity_);
        }
        *p = (memory_ != nullptr ? memory_ : buffer_.get()) + pos_;
        return std::min(want, end_ - pos_);
    }
    void consume(std::size_t n) { pos_ += n; }

    // False when the data ends first; `*got` says how many came.
    bool read(unsigned char* out, std::size_t n, std::size_t* got = nullptr) {
        std::size_t done = 0;
        while (done < n) {
            const unsigned char* p = nullptr;
            const std::size_t k = peek(&p, n - done);
            if (k == 0) break;
            std::memcpy(out + done, p, k);
            consume(k);
            done += k;
        }
        if (got != nullptr) *got = done;
        return done == n;
    }

    // False when the data ends first.
    bool skip(std::uint64_t n) {
        while (n != 0) {
            const unsigned char* p = nullptr;
            const std::size_t k = peek(&p, static_cast<std::size_t>(std::min<std::uint64_t>(n, kFeedBytes)));
            if (k == 0) return false;
            consume(k);
            n -= k;
        }
        return true;
    }

    std::uint64_t position() const { return consumed_ + pos_; }

private:
    ByteSource& source_;
    const unsigned char* memory_ = nullptr;
    std::unique_ptr<unsigned char[]> buffer_;
    std::size_t capacity_ = kFirstFeedBytes;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    std::uint64_t consumed_ = 0;
};

// ---- the decoder ----

class PngDecoder {
public:
    PngDecoder(ByteSource& source, const Limits& limits)
        : in_(source), signature_(pngSignature(source.head(), source.headSize())), limits_(limits) {
        sized_ = source.remaining(&size_);
        const InflateChoice choice = chooseInflate(sized_, size_);
        fast_ = choice.fast;
        crc_ = choice.crc;
    }

    DecodeResult run(Picture* picture);

private:
    bool fail(ReadError error, std::string detail) {
        result_ = failure(error, "PNG", std::move(detail));
        return false;
    }
    bool cut(const std::string& where) {
        return fail(ReadError::truncated, "data ends at byte " + std::to_string(in_.position()) + ", " + where);
    }
    std::string at(std::uint64_t offset) const { return " at byte " + std::to_string(offset); }

    bool readHeader(std::uint32_t length, std::uint64_t offset);
    bool readPalette(std::uint32_t length, std::uint64_t offset);
    bool readTransparency(std::uint32_t length);
    bool startImage();
    bool readImageData(std::uint32_t length, std::uint64_t offset);
    bool feed(const unsigned char* p, std::size_t n);
    bool inflateSome(const unsigned char** p, std::size_t* n);
    bool takeRows();
    void startPass();
    bool endOfImageData(const unsigned char* type, bool dataEnded);

    std::uint32_t crcUpdate(std::uint32_t crc, const unsigned char* p, std::size_t n) const { return crc_(crc, p, n); }

    Input in_;
    PngSignature signature_;
    bool sized_ = false;  // the bytes left at the start are known: size_
    std::uint64_t size_ = 0;
    const Limits& limits_;
    bool fast_ = false;  // ISA-L inflates and checks the CRCs
    CrcFunction crc_ = nullptr;
    DecodeResult result_;
    Layout layout_;
    Transparency transparency_{};
    bool haveHeader_ = false;
    bool havePalette_ = false;
    bool sawPalette_ = false;  // a PLTE read, used or not
    bool haveTransparency_ = false;
    bool inImageData_ = false;
    int paletteSize_ = 0;
    unsigned char paletteRgb_[256][3] = {};
    unsigned char transparencyAlpha_[256] = {};
    int transparencyCount_ = -1;  // palette tRNS entries, -1 when none

    PixelBuffer pixels_;
    std::size_t stride_ = 0;

    // The zlib stream.
    unsigned char zlibHeader_[2] = {};
    int zlibHeaderBytes_ = 0;
    Inflater inflater_;
    bool streamEnded_ = false;  // its end and Adler-32 read and checked
    bool streamLeft_ = false;   // more data after the last row: not inflated
    bool streamFault_ = false;  // the failure is the stream's (its header or its data)

    // Rows.
    std::unique_ptr<unsigned char[]> block_;  // filtered rows as inflated
    std::uint64_t filteredBytes_ = 0;  // the image data inflated, filter bytes included
    std::size_t blockCapacity_ = 0;
    std::size_t blockFill_ = 0;
    std::unique_ptr<unsigned char[]> rows_;  // two unfiltered rows, then a row of zeros
    std::size_t rowCapacity_ = 0;
    int pass_ = 0;
    std::uint32_t passWidth_ = 0;
    std::uint32_t passHeight_ = 0;
    std::uint32_t passRow_ = 0;
    std::size_t passRowBytes_ = 0;
    int current_ = 0;  // which of the two rows gets the next one
    bool rowsDone_ = false;
};

// IHDR: its place and its CRC here, its fields by checkHeader.
bool PngDecoder::readHeader(std::uint32_t length, std::uint64_t offset) {
    if (length != 13) return fail(ReadError::corrupt, "IHDR of " + std::to_string(length) + " bytes, not 13");
    unsigned char data[4 + 13 + 4];
    std::memcpy(data, "IHDR", 4);
    if (!in_.read(data + 4, 17)) return cut("inside IHDR");
    if (haveHeader_) return fail(ReadError::corrupt, "a second IHDR" + at(offset));
    if (crcUpdate(0, data, 17) != bigEndian32(data + 17)) return fail(ReadError::corrupt, "IHDR fails its CRC");
    const PngHeader header = parseHeader(data + 4);
    DecodeResult judged = checkHeader(header, limits_);
    if (judged.error != ReadError::none) {
        result_ = std::move(judged);
        return false;
    }
    layout_ = layoutOf(header);
    haveHeader_ = true;
    return true;
}

// Like every chunk libpng holds whole before it looks at it, a PLTE (and a
// tRNS, a second IHDR) is judged only once it is all there: a file cut
// inside one is truncated whatever the chunk would have been refused for.
bool PngDecoder::readPalette(std::uint32_t length, std::uint64_t offset) {
    const bool palettePicture = layout_.colour == 3;
    const bool grey = layout_.colour == 0 || layout_.colour == 4;
    const std::string where = "PLTE" + at(offset);
    if (length > 3 * 256 && !haveHeader_) return fail(ReadError::corrupt, where + " before IHDR");
    if (length > 3 * 256 && sawPalette_) return fail(ReadError::corrupt, "a second PLTE" + at(offset));
    if (length > 3 * 256 && palettePicture)
        return fail(ReadError::corrupt, where + " of " + std::to_string(length) + " bytes");
    // A suggested palette too long to be one is of no use (but is one PLTE).
    if (length > 3 * 256) {
        if (!in_.skip(std::uint64_t{length} + 4)) return cut("inside the PLTE chunk");
        sawPalette_ = true;
        return true;
    }
    unsigned char data[4 + 3 * 256 + 4];
    std::memcpy(data, "PLTE", 4);
    if (!in_.read(data + 4, length + 4)) return cut("inside the PLTE chunk");
    if (!haveHeader_) return fail(ReadError::corrupt, where + " before IHDR");
    if (crcUpdate(0, data, 4 + length) != bigEndian32(data + 4 + length))
        return fail(ReadError::corrupt, where + " fails its CRC");
    if (inImageData_) return fail(ReadError::corrupt, where + " among the image data");
    if (sawPalette_) return fail(ReadError::corrupt, "a second PLTE" + at(offset));
    sawPalette_ = true;
    // A grey picture has no use for a palette; libpng ignores it too.
    if (grey) return true;
    // An empty palette is refused whatever the picture (libpng: "Invalid
    // palette"); one of a length that is no multiple of 3 only where it is used.
    if (length == 0 || length % 3 != 0) {
        if (palettePicture || length == 0)
            return fail(ReadError::corrupt, where + " of " + std::to_string(length) + " bytes");
        return true;
    }
    havePalette_ = true;
    paletteSize_ = static_cast<int>(length / 3);
    // Entries past what the picture's bit depth can index are dropped (as
    // libpng drops them), so a tRNS longer than the rest is ignored.
    if (palettePicture) paletteSize_ = std::min(paletteSize_, 1 << layout_.depth);
    std::memcpy(paletteRgb_, data + 4, length);
    // A tRNS must follow the palette it applies to; one before it is dropped.
    haveTransparency_ = false;
    transparency_.colourKey = false;
    transparencyCount_ = -1;
    return true;
}

bool PngDecoder::readTransparency(std::uint32_t length) {
    if (length > 256) {
        if (!haveHeader_) return fail(ReadError::corrupt, "a tRNS chunk before IHDR");
    if (inImageData_) return true;  // too late for the rows already read
        return in_.skip(std::uint64_t{length} + 4) || cut("inside a tRNS chunk");
    }
    unsigned char data[4 + 256 + 4];
    std::memcpy(data, "tRNS", 4);
    if (!in_.read(data + 4, length + 4)) return cut("inside a tRNS chunk");
    if (!haveHeader_) return fail(ReadError::corrupt, "a tRNS chunk before IHDR");
    if (inImageData_) return true;  // too late for the rows already read
    // Ancillary: a tRNS that cannot be used is ignored, not refused.
    if (haveTransparency_ || crcUpdate(0, data, 4 + length) != bigEndian32(data + 4 + length)) return true;
    const unsigned char* d = data + 4;
    switch (layout_.colour) {
    case 0:
        if (length != 2) return true;
        transparency_.colourKey = true;
        transparency_.key[0] = unsigned{d[0]} << 8 | d[1];
        break;
    case 2:
        if (length != 6) return true;
        transparency_.colourKey = true;
        for (int k = 0; k < 3; ++k) transparency_.key[k] = unsigned{d[2 * k]} << 8 | d[2 * k + 1];
        break;
    case 3:
        if (!havePalette_ || length == 0 || static_cast<int>(length) > paletteSize_) return true;
        transparencyCount_ = static_cast<int>(length);
        std::memcpy(transparencyAlpha_, d, length);
        break;
    default: return true;
    }
    haveTransparency_ = true;
    return true;
}

void PngDecoder::startPass() {
    const Layout& L = layout_;
    for (; pass_ < 7; ++pass_) {
        const PassSize size = passSize(L, pass_);
        passWidth_ = size.width;
        passHeight_ = size.height;
        if (passWidth_ != 0 && passHeight_ != 0) break;
        if (!L.interlaced) break;
    }
    if (pass_ == 7) {
        rowsDone_ = true;
        return;
    }
    passRow_ = 0;
    passRowBytes_ = (std::size_t{passWidth_} * L.bitsPerPixel + 7) / 8;
}

bool PngDecoder::startImage() {
    const Layout& L = layout_;
    if (L.colour == 3 && !havePalette_) return fail(ReadError::corrupt, "no PLTE before the image data");
    // A colour key is compared with the samples at their own depth: of a
    // key too wide for it, only the low bits count, as libpng takes it.
    if (L.depth < 16)
        for (unsigned& key : transparency_.key) key &= (1u << L.depth) - 1;
    // The palette as RGBA, every index valid: entries past the palette are
    // opaque black.
    for (int i = 0; i < 256; ++i) {
        const bool inPalette = i < paletteSize_;
        for (int k = 0; k < 3; ++k) transparency_.palette[i][k] = inPalette ? paletteRgb_[i][k] : 0;
        transparency_.palette[i][3] = i < transparencyCount_ ? transparencyAlpha_[i] : 255;
    }
    std::size_t bytes = 0;
    if (!bufferBytes(L.width, L.height, 4, &bytes))
        return fail(ReadError::tooLarge, "picture does not fit the address space");
    pixels_.reset(static_cast<unsigned char*>(std::malloc(bytes)));
    stride_ = std::size_t{L.width} * 4;
    const std::uint64_t rowBytes = (std::uint64_t{L.width} * L.bitsPerPixel + 7) / 8;
    rowCapacity_ = static_cast<std::size_t>(rowBytes) + kSlack;
    // A small picture needs no more than its own filtered rows.
    const std::uint64_t filtered = filteredBytes(L);
    filteredBytes_ = filtered;
    blockCapacity_ = static_cast<std::size_t>(std::min<std::uint64_t>(kBlockBytes, filtered + 64));
    blockCapacity_ = std::max(blockCapacity_, 2 * (rowCapacity_ + 1));
    block_.reset(new unsigned char[blockCapacity_ + kSlack]);
    rows_.reset(new unsigned char[3 * rowCapacity_]);
    if (!pixels_) return fail(ReadError::outOfMemory, "no memory for the picture");
    std::memset(block_.get() + blockCapacity_, 0, kSlack);
    std::memset(rows_.get(), 0, 3 * rowCapacity_);
    pass_ = 0;
    startPass();
    return true;
}

// Unfilters and places every whole row in the block; keeps the rest.
bool PngDecoder::takeRows() {
    const Layout& L = layout_;
    const unsigned char* zeros = rows_.get() + 2 * rowCapacity_;
    const bool direct = !L.interlaced && L.colour == 6 && L.depth == 8;
    std::size_t at = 0;
    while (!rowsDone_ && blockFill_ - at >= passRowBytes_ + 1) {
        const unsigned char* src = block_.get() + at;
        const int type = src[0];
        if (type > 4)
            return fail(ReadError::corrupt, "row " + std::to_string(passRow_) +
                                                (L.interlaced ? " of pass " + std::to_string(pass_ + 1) : "") +
                                                " has filter type " + std::to_string(type) + ", not 0 to 4");
        const std::uint32_t y = L.interlaced ? kPassStartRow[pass_] + passRow_ * kPassRowStep[pass_] : passRow_;
        unsigned char* const pictureRow = pixels_.get() + std::size_t{L.height - 1 - y} * stride_;
        if (direct) {
            const unsigned char* prev = passRow_ == 0 ? zeros : pictureRow + stride_;
            unfilter(type, pictureRow, src + 1, prev, passRowBytes_, 4);
        } else {
            unsigned char* row = rows_.get() + current_ * rowCapacity_;
            const unsigned char* prev = passRow_ == 0 ? zeros : rows_.get() + (1 - current_) * rowCapacity_;
            unfilter(type, row, src + 1, prev, passRowBytes_, L.bpp);
            if (L.interlaced)
                expandRow(L, transparency_, row, passWidth_, pictureRow + std::size_t{kPassStartColumn[pass_]} * 4,
                          std::size_t{kPassColumnStep[pass_]} * 4);
            else
                expandRow(L, transparency_, row, passWidth_, pictureRow, 4);
            current_ = 1 - current_;
        }
        at += passRowBytes_ + 1;
        if (++passRow_ == passHeight_) {
            if (!L.interlaced) {
                rowsDone_ = true;
            } else {
                ++pass_;
                startPass();
            }
        }
    }
    if (rowsDone_ && blockFill_ != at) streamLeft_ = true;  // output past the last row
    if (at != 0) {
        std::memmove(block_.get(), block_.get() + at, blockFill_ - at);
        blockFill_ -= at;
    }
    return true;
}

bool PngDecoder::inflateSome(const unsigned char** p, std::size_t* n) {
    const std::size_t capacity = blockCapacity_;
    for (;;) {
        std::size_t produced = 0;
        std::size_t space = capacity - blockFill_;
        if (inflater_.narrow() && !rowsDone_) space = passRowBytes_ + 1 - blockFill_;
        const std::size_t offered = *n;
        const InflateStep step = inflater_.run(p, n, block_.get() + blockFill_, space, &produced);
        blockFill_ += produced;
        // The rows inflated before a fault come first (a bad filter type in
        // them is the first fault), then the fault, wherever it lies.
        if (!rowsDone_ && !takeRows()) return false;
        if (step == InflateStep::failed) {
            streamFault_ = true;
            return fail(ReadError::corrupt,
                        std::string("the compressed image data is damaged") +
                            (rowsDone_ ? " after the last row (" : " (") + inflater_.error() + ")");
        }
        if (rowsDone_ && blockFill_ != 0) streamLeft_ = true;
        if (streamLeft_) return true;
        if (step == InflateStep::ended) {
            if (!rowsDone_)
                return fail(ReadError::corrupt, "the compressed image data ends before the last row");
            streamEnded_ = true;
            return true;
        }
        // Output that filled the space may have more behind it, even with
        // every input byte taken.
        if (produced < space && (*n == 0 || *n == offered)) return true;
    }
}

// The image data's bytes, in order, whatever the chunks they came in.
bool PngDecoder::feed(const unsigned char* p, std::size_t n) {
    if (streamEnded_ || streamLeft_) return true;
    while (zlibHeaderBytes_ < 2 && n != 0) {
        zlibHeader_[zlibHeaderBytes_++] = *p++;
        --n;
        const unsigned cmf = zlibHeader_[0];
        const unsigned flg = zlibHeader_[1];
        streamFault_ = true;  // until the header is found good
        // The window is refused from the first byte, as libpng does.
        if ((cmf >> 4) > 7)
            return fail(ReadError::corrupt, "zlib header: window of 2^" + std::to_string((cmf >> 4) + 8) + " bytes");
        if (zlibHeaderBytes_ < 2) {
            streamFault_ = false;
            continue;
        }
        if ((cmf & 0x0f) != 8)
            return fail(ReadError::corrupt, "zlib header: compression method " + std::to_string(cmf & 0x0f));
        if ((cmf * 256 + flg) % 31 != 0) return fail(ReadError::corrupt, "zlib header: check bits wrong");
        if ((flg & 0x20) != 0) {
            streamFault_ = false;  // refused as it stands, like zlib's need for a dictionary
            return fail(ReadError::corrupt, "zlib header: a preset dictionary");
        }
        streamFault_ = false;
        const int windowBits = static_cast<int>(cmf >> 4) + 8;
        inflater_.start(windowBits, windowBits < 15 && filteredBytes_ > (std::uint64_t{1} << windowBits), fast_);
    }
    if (n == 0) return true;
    return inflateSome(&p, &n);
}

bool PngDecoder::readImageData(std::uint32_t length, std::uint64_t offset) {
    std::uint32_t crc = crcUpdate(0, reinterpret_cast<const unsigned char*>("IDAT"), 4);
    std::uint32_t left = length;
    bool fed = true;
    while (left != 0) {
        const unsigned char* p = nullptr;
        const std::size_t k = in_.peek(&p, left);
        if (k == 0) {
            // A fault in the data stands, but for one the inflater met in a
            // chunk the file ends inside: that may be the cut itself.
            if (!fed && !streamFault_) return false;
            return cut(rowsDone_ ? "inside the image data, after the last row" : "inside the image data");
        }
        crc = crcUpdate(crc, p, k);
        // After a fault in the data the chunk is still read to its CRC: a
        // damaged chunk is named as such, not by what the damage did.
        if (fed) fed = feed(p, k);
        in_.consume(k);
        left -= static_cast<std::uint32_t>(k);
    }
    unsigned char stored[4];
    if (!in_.read(stored, 4)) {
        if (!fed && !streamFault_) return false;
        return cut("inside the CRC of an IDAT chunk");
    }
    if (crc != bigEndian32(stored)) return fail(ReadError::corrupt, "IDAT" + at(offset) + " fails its CRC");
    return fed;
}

// A chunk other than IDAT (or the end of the data) after the image data.
bool PngDecoder::endOfImageData(const unsigned char* type, bool dataEnded) {
    if (!rowsDone_) {
        if (dataEnded) return cut("inside the image data");
        if (isChunk(type, "IEND")) return fail(ReadError::corrupt, "IEND before the last row");
        return fail(ReadError::corrupt, "a " + typeName(type) + " chunk among the image data, before the last row");
    }
    if (streamEnded_ || streamLeft_) return true;
    if (dataEnded) return cut("before the end of the compressed image data");
    return fail(ReadError::corrupt,
                "the compressed image data does not end before the " + typeName(type) + " chunk");
}

DecodeResult PngDecoder::run(Picture* picture) {
    in_.startBuffer(sized_, size_);
    // The signature was judged from the head (pngSignature); here it is passed.
    if (!in_.skip(8)) {
        cut("inside the signature");
        return result_;
    }
    if (signature_ == PngSignature::damaged)
        return failure(ReadError::corrupt, "PNG", "signature damaged, as by a text-mode transfer");
    std::size_t got = 0;
    for (;;) {
        const std::uint64_t offset = in_.position();
        unsigned char header[8];
        if (!in_.read(header, 8, &got)) {
            // After a whole, checked picture the missing chunk can only be IEND.
            if (inImageData_ && endOfImageData(header + 4, true)) break;
            if (!inImageData_) cut(haveHeader_ ? "before the image data" : "before IHDR");
            return result_;
        }
        const std::uint32_t length = bigEndian32(header);
        const unsigned char* type = header + 4;
        if (inImageData_ && rowsDone_ && !isChunk(type, "IDAT")) {
            if (endOfImageData(type, false)) break;
            return result_;
        }
        if (length > 0x7fffffffu) {
            fail(ReadError::corrupt, "chunk length " + std::to_string(length) + at(offset) + " over 2^31 - 1");
            return result_;
        }
        const bool named = isLetter(type[0]) && isLetter(type[1]) && isLetter(type[2]) && isLetter(type[3]);
        const bool critical = (type[0] & 0x20) == 0;
        // A chunk that is refused by its name or place alone is refused at
        // its header, but for one of no bytes (or no name), which libpng
        // judges only once it is all there, its CRC (or all of it) read.
        auto refuse = [&](std::string detail) {
            if (length == 0 && !in_.skip(4)) return cut("inside a " + typeName(type) + " chunk");
            return fail(ReadError::corrupt, std::move(detail));
        };
        // Any other chunk's header among the image data ends it, whatever
        // the chunk, before the last row.
        if (inImageData_ && !isChunk(type, "IDAT")) {
            fail(ReadError::corrupt, isChunk(type, "IEND")
                                         ? std::string("IEND before the last row")
                                         : "a " + typeName(type) + " chunk among the image data, before the last row");
            return result_;
        }
        if (!named) {
            fail(ReadError::corrupt, "chunk type at byte " + std::to_string(offset) + " is not four letters");
            return result_;
        }
        if (!isKnownCritical(type)) {
            if (critical) {
                refuse("unknown critical chunk " + typeName(type) + at(offset) + (haveHeader_ ? "" : ", before IHDR"));
                return result_;
            }
            // Ancillary chunks are skipped unread wherever they are, but tRNS.
            if (!isChunk(type, "tRNS")) {
                if (!in_.skip(std::uint64_t{length} + 4)) {
                    cut(std::string("inside a ") + typeName(type) + " chunk");
                    return result_;
                }
                continue;
            }
        }
        if (!haveHeader_ && isChunk(type, "IDAT")) {
            fail(ReadError::corrupt, "an IDAT chunk before IHDR");
            return result_;
        }
        if (!haveHeader_ && isChunk(type, "IEND")) {
            refuse("IEND before IHDR");
            return result_;
        }
        bool ok = true;
        if (isChunk(type, "IHDR")) {
            ok = readHeader(length, offset);
        } else if (isChunk(type, "PLTE")) {
            ok = readPalette(length, offset);
        } else if (isChunk(type, "tRNS")) {
            ok = readTransparency(length);
        } else if (isChunk(type, "IDAT")) {
            if (!inImageData_) {
                inImageData_ = true;
                ok = startImage();
            }
            ok = ok && readImageData(length, offset);
        } else {
            refuse("IEND before the image data");
            return result_;
        }
        if (!ok) return result_;
    }
    picture->pixels = pixels_.release();
    picture->width = layout_.width;
    picture->height = layout_.height;
    return {};
}

}  // namespace

DecodeResult decodePng(ByteSource& source, const Limits& limits, Picture* picture) {
    // A bomb is refused from its header before anything is allocated.
    DecodeResult sized = checkHeadSize(source, limits);
    if (sized.error != ReadError::none) return sized;
    // Its buffers and the inflater's state are large for the stack.
    std::unique_ptr<PngDecoder> decoder(new PngDecoder(source, limits));
    return decoder->run(picture);
}

}  // namespace host::image
