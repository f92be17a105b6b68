// The PNG reader's chunk walk and entry point.
//
// PNG is read here from the format's own rules: the chunk walk (this file),
// the rows from the zlib stream to the picture (PngRows.cpp), and the files
// they call (PngPrivate.h lists them).
//
// What is checked: the signature; IHDR (first, once, 13 bytes, valid
// values); the CRC of every critical chunk read (IHDR, PLTE, every IDAT);
// PLTE before the image data of a palette picture; the zlib header (method,
// window of at most 32 KiB, no preset dictionary, its check bits) and that no
// distance reaches back further than the window it declares; every filter
// type; that the image data holds every row (the IDAT chunks' total length
// against the rows' at deflate's best ratio, before the picture is
// allocated, then the rows themselves); and the stream's end and Adler-32,
// the stream inflated to its end where it goes on past the last row.
// Ancillary chunks are skipped unread, their CRCs unchecked, except tRNS,
// which is taken when it is valid and ignored when it is not (bad CRC, wrong
// length, out of place, a second one, or followed by a PLTE); a PLTE in a
// grey picture is ignored. Reading stops with the image data: the first
// chunk after it is not read, IEND included,
// and a file may end there or inside that chunk's header.
//
// The verdicts are libpng's (the tests hold the two readers to the same
// ones): a chunk that libpng holds whole before it looks at it is judged
// once it is all there, so a file cut inside it is truncated; any other
// chunk's header among the image data ends it; a flipped bit in an IDAT is
// named by the chunk's CRC, checked once the chunk is read, rather than by
// the inflate or filter error it caused.
#include "CheckedSize.h"
#include "PngPrivate.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

namespace host::image {

namespace {

constexpr std::size_t kFeedBytes = 256 * 1024;
constexpr std::size_t kFirstFeedBytes = 16 * 1024;

bool isChunk(const unsigned char* type, const char* name) { return std::memcmp(type, name, 4) == 0; }

bool isKnownCritical(const unsigned char* type) {
    return isChunk(type, "IHDR") || isChunk(type, "PLTE") || isChunk(type, "IDAT") || isChunk(type, "IEND");
}

bool isLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

std::string typeName(const unsigned char* type) { return std::string(reinterpret_cast<const char*>(type), 4); }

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

    // Up to `n` bytes from byte `at` on, ahead of the walk, which goes on
    // where it was: from memory, the block in hand, or the file read there
    // and then placed back where the blocks' reads go on from.
    std::size_t copyAhead(std::uint64_t at, unsigned char* out, std::size_t n) {
        const std::uint64_t inHand = consumed_ + end_;
        std::size_t done = 0;
        if (at < inHand && at >= consumed_) {
            done = static_cast<std::size_t>(std::min<std::uint64_t>(n, inHand - at));
            std::memcpy(out, (memory_ != nullptr ? memory_ : buffer_.get()) + (at - consumed_), done);
        }
        if (done == n || memory_ != nullptr || at + done < inHand) return done;
        done += source_.readAt(at + done, out + done, n - done);
        unsigned char none = 0;
        (void)source_.readAt(inHand, &none, 0);
        return done;
    }

private:
    ByteSource& source_;
    const unsigned char* memory_ = nullptr;
    std::unique_ptr<unsigned char[]> buffer_;
    std::size_t capacity_ = kFirstFeedBytes;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    std::uint64_t consumed_ = 0;
};

// The chunk walk: each chunk's place, length and CRC judged, IHDR, PLTE and
// tRNS read, the image data handed to the rows in order.
class ChunkWalk {
public:
    ChunkWalk(ByteSource& source, const Limits& limits) : in_(source), limits_(limits) {
        file_.signature = pngSignature(source.head(), source.headSize());
        file_.sized = source.remaining(&file_.size);
        const InflateChoice choice = chooseInflate(file_.sized, file_.size);
        file_.fast = choice.fast;
        file_.crc = choice.crc;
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
    // What the rows answer; their failure is the read's.
    bool fromRows(bool ok) {
        if (!ok) result_ = rows_.result();
        return ok;
    }

    bool readHeader(std::uint32_t length, std::uint64_t offset);
    bool readPalette(std::uint32_t length, std::uint64_t offset);
    bool readTransparency(std::uint32_t length);
    bool imageDataHolds(std::uint32_t length);
    bool startImage();
    bool readImageData(std::uint32_t length, std::uint64_t offset);
    bool endOfImageData(const unsigned char* type, bool dataEnded);

    std::uint32_t crcUpdate(std::uint32_t crc, const unsigned char* p, std::size_t n) const {
        return file_.crc(crc, p, n);
    }

    Input in_;
    const Limits& limits_;
    DecodeResult result_;

    // What was found of the file before its chunks.
    struct File {
        PngSignature signature = PngSignature::none;
        bool sized = false;  // the bytes left at the start are known: size
        std::uint64_t size = 0;
        bool fast = false;  // ISA-L inflates and checks the CRCs
        CrcFunction crc = nullptr;
    } file_;

    // The chunks met so far.
    struct Seen {
        bool header = false;
        bool palette = false;     // a PLTE taken as the palette
        bool anyPalette = false;  // a PLTE read, used or not
        bool transparency = false;
        bool imageData = false;
    } seen_;

    Layout layout_;

    // PLTE and tRNS as read; the image data's start makes them transparency_.
    struct Colours {
        int paletteSize = 0;
        unsigned char paletteRgb[256][3] = {};
        unsigned char alpha[256] = {};
        int alphaCount = -1;  // palette tRNS entries, -1 when none
    } colours_;
    Transparency transparency_{};

    RowPipeline rows_;
};

// IHDR: its place and its CRC here, its fields by checkHeader.
bool ChunkWalk::readHeader(std::uint32_t length, std::uint64_t offset) {
    if (length != 13)
        return fail(ReadError::corrupt, "IHDR: invalid length " + std::to_string(length) + ", not 13");
    unsigned char data[4 + 13 + 4];
    std::memcpy(data, "IHDR", 4);
    if (!in_.read(data + 4, 17)) return cut("inside IHDR");
    if (seen_.header) return fail(ReadError::corrupt, "a second IHDR" + at(offset));
    if (crcUpdate(0, data, 17) != bigEndian32(data + 17)) return fail(ReadError::corrupt, "IHDR fails its CRC");
    const PngHeader header = parseHeader(data + 4);
    DecodeResult judged = checkHeader(header, limits_);
    if (judged.error != ReadError::none) {
        result_ = std::move(judged);
        return false;
    }
    layout_ = layoutOf(header);
    seen_.header = true;
    return true;
}

// Like every chunk libpng holds whole before it looks at it, a PLTE (and a
// tRNS, a second IHDR) is judged only once it is all there: a file cut
// inside one is truncated whatever the chunk would have been refused for.
bool ChunkWalk::readPalette(std::uint32_t length, std::uint64_t offset) {
    const bool palettePicture = layout_.colour == 3;
    const bool grey = layout_.colour == 0 || layout_.colour == 4;
    const std::string where = "PLTE" + at(offset);
    if (length > 3 * 256 && !seen_.header) return fail(ReadError::corrupt, where + " before IHDR");
    if (length > 3 * 256 && seen_.anyPalette) return fail(ReadError::corrupt, "a second PLTE" + at(offset));
    if (length > 3 * 256 && palettePicture)
        return fail(ReadError::corrupt, where + " of " + std::to_string(length) + " bytes");
    // A suggested palette too long to be one is of no use (but is one PLTE).
    if (length > 3 * 256) {
        if (!in_.skip(std::uint64_t{length} + 4)) return cut("inside the PLTE chunk");
        seen_.anyPalette = true;
        return true;
    }
    unsigned char data[4 + 3 * 256 + 4];
    std::memcpy(data, "PLTE", 4);
    if (!in_.read(data + 4, length + 4)) return cut("inside the PLTE chunk");
    if (!seen_.header) return fail(ReadError::corrupt, where + " before IHDR");
    if (crcUpdate(0, data, 4 + length) != bigEndian32(data + 4 + length))
        return fail(ReadError::corrupt, where + " fails its CRC");
    if (seen_.imageData) return fail(ReadError::corrupt, where + " among the image data");
    if (seen_.anyPalette) return fail(ReadError::corrupt, "a second PLTE" + at(offset));
    seen_.anyPalette = true;
    // A grey picture has no use for a palette; libpng ignores it too.
    if (grey) return true;
    // An empty palette is refused whatever the picture (libpng: "Invalid
    // palette"); one of a length that is no multiple of 3 only where it is used.
    if (length == 0 || length % 3 != 0) {
        if (palettePicture || length == 0)
            return fail(ReadError::corrupt, where + " of " + std::to_string(length) + " bytes");
        return true;
    }
    seen_.palette = true;
    colours_.paletteSize = static_cast<int>(length / 3);
    // Entries past what the picture's bit depth can index are dropped (as
    // libpng drops them), so a tRNS longer than the rest is ignored.
    if (palettePicture) colours_.paletteSize = std::min(colours_.paletteSize, 1 << layout_.depth);
    std::memcpy(colours_.paletteRgb, data + 4, length);
    // A tRNS must follow the palette it applies to; one before it is dropped.
    seen_.transparency = false;
    transparency_.colourKey = false;
    colours_.alphaCount = -1;
    return true;
}

bool ChunkWalk::readTransparency(std::uint32_t length) {
    if (length > 256) {
        if (!seen_.header) return fail(ReadError::corrupt, "a tRNS chunk before IHDR");
        if (seen_.imageData) return true;  // too late for the rows already read
        return in_.skip(std::uint64_t{length} + 4) || cut("inside a tRNS chunk");
    }
    unsigned char data[4 + 256 + 4];
    std::memcpy(data, "tRNS", 4);
    if (!in_.read(data + 4, length + 4)) return cut("inside a tRNS chunk");
    if (!seen_.header) return fail(ReadError::corrupt, "a tRNS chunk before IHDR");
    if (seen_.imageData) return true;  // too late for the rows already read
    // Ancillary: a tRNS that cannot be used is ignored, not refused.
    if (seen_.transparency || crcUpdate(0, data, 4 + length) != bigEndian32(data + 4 + length)) return true;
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
        if (!seen_.palette || length == 0 || static_cast<int>(length) > colours_.paletteSize) return true;
        colours_.alphaCount = static_cast<int>(length);
        std::memcpy(colours_.alpha, d, length);
        break;
    default: return true;
    }
    seen_.transparency = true;
    return true;
}

// Deflate codes at most 258 bytes in 2 bits (a length and a distance of one
// bit each), so the image data's bytes, the zlib header included, inflate to
// at most 1032 times as many. A file whose IDAT chunks cannot hold the rows
// IHDR claims is refused before the picture is allocated: its chunk headers
// are looked up ahead, until they hold enough. Rows of up to kFreeFiltered
// bytes are left to the rows' own verdict, whatever the data.
constexpr std::uint64_t kMostInflated = 1032;
constexpr std::uint64_t kFreeFiltered = 64 * 1024;

bool ChunkWalk::imageDataHolds(std::uint32_t length) {
    const std::uint64_t filtered = filteredBytes(layout_);
    if (!file_.sized || filtered <= kFreeFiltered) return true;
    const std::uint64_t need = (filtered - kFreeFiltered + kMostInflated - 1) / kMostInflated;
    const std::uint64_t start = in_.position();
    const std::uint64_t end = file_.size;
    std::uint64_t held = std::min<std::uint64_t>(length, end - std::min(end, start));
    std::uint64_t at = start + length + 4;
    unsigned char window[4096];
    std::uint64_t windowAt = 0;
    std::size_t windowBytes = 0;
    while (held < need && at + 8 <= end) {
        if (at < windowAt || at + 8 > windowAt + windowBytes) {
            windowAt = at;
            windowBytes = in_.copyAhead(at, window, sizeof window);
            if (windowBytes < 8) break;
        }
        const unsigned char* header = window + (at - windowAt);
        const std::uint32_t next = bigEndian32(header);
        if (!isChunk(header + 4, "IDAT") || next > 0x7fffffffu) break;
        held += std::min<std::uint64_t>(next, end - (at + 8));
        at += std::uint64_t{next} + 12;
    }
    if (held >= need) return true;
    return fail(ReadError::truncated,
                "the image data holds " + std::to_string(held) + " bytes, which inflate to at most " +
                    std::to_string(held * kMostInflated) + ", and the rows IHDR claims (" +
                    std::to_string(layout_.width) + " x " + std::to_string(layout_.height) + ") take " +
                    std::to_string(filtered));
}

bool ChunkWalk::startImage() {
    const Layout& L = layout_;
    if (L.colour == 3 && !seen_.palette) return fail(ReadError::corrupt, "no PLTE before the image data");
    // A colour key is compared with the samples at their own depth: of a
    // key too wide for it, only the low bits count, as libpng takes it.
    if (L.depth < 16)
        for (unsigned& key : transparency_.key) key &= (1u << L.depth) - 1;
    // The palette as RGBA, every index valid: entries past the palette are
    // opaque black.
    for (int i = 0; i < 256; ++i) {
        const bool inPalette = i < colours_.paletteSize;
        for (int k = 0; k < 3; ++k) transparency_.palette[i][k] = inPalette ? colours_.paletteRgb[i][k] : 0;
        transparency_.palette[i][3] = i < colours_.alphaCount ? colours_.alpha[i] : 255;
    }
    return fromRows(rows_.start(layout_, transparency_, file_.fast));
}

bool ChunkWalk::readImageData(std::uint32_t length, std::uint64_t offset) {
    std::uint32_t crc = crcUpdate(0, reinterpret_cast<const unsigned char*>("IDAT"), 4);
    std::uint32_t left = length;
    bool fed = true;
    while (left != 0) {
        const unsigned char* p = nullptr;
        const std::size_t k = in_.peek(&p, left);
        if (k == 0) {
            // A fault in the data stands, but for one the inflater met in a
            // chunk the file ends inside: that may be the cut itself.
            if (!fed && !rows_.streamFault()) return false;
            return cut(rows_.rowsDone() ? "inside the image data, after the last row" : "inside the image data");
        }
        crc = crcUpdate(crc, p, k);
        // After a fault in the data the chunk is still read to its CRC: a
        // damaged chunk is named as such, not by what the damage did.
        if (fed) fed = fromRows(rows_.feed(p, k));
        in_.consume(k);
        left -= static_cast<std::uint32_t>(k);
    }
    unsigned char stored[4];
    if (!in_.read(stored, 4)) {
        if (!fed && !rows_.streamFault()) return false;
        return cut("inside the CRC of an IDAT chunk");
    }
    if (crc != bigEndian32(stored)) return fail(ReadError::corrupt, "IDAT" + at(offset) + " fails its CRC");
    return fed;
}

// A chunk other than IDAT (or the end of the data) after the image data.
bool ChunkWalk::endOfImageData(const unsigned char* type, bool dataEnded) {
    if (!rows_.rowsDone()) {
        if (dataEnded) return cut("inside the image data");
        if (isChunk(type, "IEND")) return fail(ReadError::corrupt, "IEND before the last row");
        return fail(ReadError::corrupt, "a " + typeName(type) + " chunk among the image data, before the last row");
    }
    if (rows_.streamEnded()) return true;
    if (dataEnded) return cut("before the end of the compressed image data");
    return fail(ReadError::corrupt, std::string("the compressed image data ") +
                                        (rows_.streamLeft() ? "goes on past the last row and " : "") +
                                        "does not end before the " + typeName(type) + " chunk");
}

DecodeResult ChunkWalk::run(Picture* picture) {
    in_.startBuffer(file_.sized, file_.size);
    // The signature was judged from the head (pngSignature); here it is passed.
    if (!in_.skip(8)) {
        cut("inside the signature");
        return result_;
    }
    if (file_.signature == PngSignature::damaged)
        return failure(ReadError::corrupt, "PNG", "signature damaged, as by a text-mode transfer");
    std::size_t got = 0;
    for (;;) {
        const std::uint64_t offset = in_.position();
        unsigned char header[8];
        if (!in_.read(header, 8, &got)) {
            // After a whole, checked picture the missing chunk can only be IEND.
            if (seen_.imageData && endOfImageData(header + 4, true)) break;
            if (!seen_.imageData) cut(seen_.header ? "before the image data" : "before IHDR");
            return result_;
        }
        const std::uint32_t length = bigEndian32(header);
        const unsigned char* type = header + 4;
        if (seen_.imageData && rows_.rowsDone() && !isChunk(type, "IDAT")) {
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
        if (seen_.imageData && !isChunk(type, "IDAT")) {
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
                refuse("unknown critical chunk " + typeName(type) + at(offset) + (seen_.header ? "" : ", before IHDR"));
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
        if (!seen_.header && isChunk(type, "IDAT")) {
            fail(ReadError::corrupt, "an IDAT chunk before IHDR");
            return result_;
        }
        if (!seen_.header && isChunk(type, "IEND")) {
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
            if (!seen_.imageData) {
                seen_.imageData = true;
                ok = imageDataHolds(length) && startImage();
            }
            ok = ok && readImageData(length, offset);
        } else {
            refuse("IEND before the image data");
            return result_;
        }
        if (!ok) return result_;
    }
    picture->pixels = rows_.releasePixels();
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
    std::unique_ptr<ChunkWalk> walk(new ChunkWalk(source, limits));
    return walk->run(picture);
}

}  // namespace host::image
