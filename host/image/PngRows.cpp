// The PNG reader's row pipeline: the image data's bytes into the picture.
//
// The zlib stream's header checked, the stream inflated a block of filtered
// rows at a time, each row unfiltered into a row buffer (or, for 8-bit RGBA
// without interlacing, straight into the picture) and expanded into its
// bottom-up place in the picture buffer, pass by pass; a pass's rows go two
// at a time where both are in hand. The calls out of this file (inflate,
// unfilter, expand) are a block or a row (or two) each.
#include "CheckedSize.h"
#include "PngPrivate.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace host::image {

namespace {

// Filtered rows inflated per call: large enough that the inflater's fixed
// cost per call is small, small enough to stay in the L2 cache.
constexpr std::size_t kBlockBytes = 256 * 1024;

}  // namespace

bool RowPipeline::fail(ReadError error, std::string detail) {
    result_ = failure(error, "PNG", std::move(detail));
    return false;
}

bool RowPipeline::start(const Layout& layout, const Transparency& transparency, bool fast) {
    layout_ = layout;
    transparency_ = transparency;
    fast_ = fast;
    const Layout& L = layout_;
    std::size_t bytes = 0;
    if (!bufferBytes(L.width, L.height, 4, &bytes))
        return fail(ReadError::tooLarge, "picture does not fit the address space");
    picture_.pixels.reset(static_cast<unsigned char*>(std::malloc(bytes)));
    picture_.stride = std::size_t{L.width} * 4;
    const std::uint64_t rowBytes = (std::uint64_t{L.width} * L.bitsPerPixel + 7) / 8;
    rows_.capacity = static_cast<std::size_t>(rowBytes) + kSlack;
    // A small picture needs no more than its own filtered rows.
    const std::uint64_t filtered = filteredBytes(L);
    block_.total = filtered;
    block_.capacity = static_cast<std::size_t>(std::min<std::uint64_t>(kBlockBytes, filtered + 64));
    block_.capacity = std::max(block_.capacity, 2 * (rows_.capacity + 1));
    block_.bytes.reset(new unsigned char[block_.capacity + kSlack]);
    rows_.bytes.reset(new unsigned char[4 * rows_.capacity]);
    if (!picture_.pixels) return fail(ReadError::outOfMemory, "no memory for the picture");
    faulter_ = PageFaulter(picture_.pixels.get(), bytes);
    std::memset(block_.bytes.get() + block_.capacity, 0, kSlack);
    std::memset(rows_.bytes.get(), 0, 4 * rows_.capacity);
    pass_.index = 0;
    startPacking();
    startPass();
    return true;
}

void RowPipeline::startPacking() {
    const Layout& L = layout_;
    packing_ = Packing{};
    if (!L.interlaced || L.height < 2) return;
    std::uint64_t slots = 0;
    for (int pass = 0; pass < 5; ++pass) {
        const PassSize size = passSize(L, pass);
        packing_.firstSlot[pass] = static_cast<std::uint32_t>(slots);
        if (size.width == 0 || size.height == 0) continue;
        packing_.perSlot[pass] = L.width / size.width;
        slots += (size.height + packing_.perSlot[pass] - 1) / packing_.perSlot[pass];
    }
    packing_.on = slots <= L.height / 2;
}

unsigned char* RowPipeline::packedRow(int pass, std::uint32_t row) const {
    const std::uint32_t slot = packing_.firstSlot[pass] + row / packing_.perSlot[pass];
    const std::uint32_t y = 2 * slot + 1;
    const std::size_t column = std::size_t{row % packing_.perSlot[pass]} * passSize(layout_, pass).width;
    return picture_.pixels.get() + std::size_t{layout_.height - 1 - y} * picture_.stride + column * 4;
}

// The pixels of passes 1 to 5 into their places in the rows above `upTo`.
void RowPipeline::placePacked(std::uint32_t upTo) {
    const Layout& L = layout_;
    upTo = std::min(upTo, L.height);
    for (std::uint32_t y = packing_.placed; y < upTo; ++y) {
        unsigned char* const pictureRow = picture_.pixels.get() + std::size_t{L.height - 1 - y} * picture_.stride;
        for (int pass = 0; pass < 5 && y % 2 == 0; ++pass) {
            if (packing_.perSlot[pass] == 0 || y < kPassStartRow[pass] ||
                (y - kPassStartRow[pass]) % kPassRowStep[pass] != 0)
                continue;
            const unsigned char* from = packedRow(pass, (y - kPassStartRow[pass]) / kPassRowStep[pass]);
            unsigned char* to = pictureRow + std::size_t{kPassStartColumn[pass]} * 4;
            const std::size_t step = std::size_t{kPassColumnStep[pass]} * 4;
            for (std::uint32_t i = passSize(L, pass).width; i != 0; --i, from += 4, to += step) std::memcpy(to, from, 4);
        }
    }
    packing_.placed = std::max(packing_.placed, upTo);
}

void RowPipeline::startPass() {
    const Layout& L = layout_;
    for (; pass_.index < 7; ++pass_.index) {
        const PassSize size = passSize(L, pass_.index);
        pass_.width = size.width;
        pass_.height = size.height;
        if (pass_.width != 0 && pass_.height != 0) break;
        if (!L.interlaced) break;
    }
    if (pass_.index == 7) {
        pass_.finished = true;
        return;
    }
    pass_.row = 0;
    pass_.rowBytes = (std::size_t{pass_.width} * L.bitsPerPixel + 7) / 8;
}

// Unfilters and places every whole row in the block; keeps the rest, and
// with `wait` a pass's row whose next row is not yet whole.
bool RowPipeline::takeRows(bool wait) {
    const Layout& L = layout_;
    const unsigned char* zeros = rows_.bytes.get() + 3 * rows_.capacity;
    const bool direct = !L.interlaced && L.colour == 6 && L.depth == 8;
    const std::size_t stride = picture_.stride;
    std::size_t at = block_.start;
    while (!pass_.finished && block_.fill - at >= pass_.rowBytes + 1) {
        const std::size_t rowStep = pass_.rowBytes + 1;
        const unsigned char* src = block_.bytes.get() + at;
        const int type = src[0];
        if (type > 4)
            return fail(ReadError::corrupt, "row " + std::to_string(pass_.row) +
                                                (L.interlaced ? " of pass " + std::to_string(pass_.index + 1) : "") +
                                                " has filter type " + std::to_string(type) + ", not 0 to 4");
        // The pass's next row, when it is in hand too, is unfiltered with
        // this one (a bad filter type in it is the next turn's to refuse);
        // when more output is to come, this row waits for it.
        const bool nextInHand = block_.fill - at >= 2 * rowStep;
        if (wait && !nextInHand && pass_.row + 1 < pass_.height) break;
        const bool two = pass_.row + 1 < pass_.height && nextInHand && src[rowStep] <= 4;
        const int pass = pass_.index;
        const std::uint32_t y = L.interlaced ? kPassStartRow[pass] + pass_.row * kPassRowStep[pass] : pass_.row;
        unsigned char* const pictureRow = picture_.pixels.get() + std::size_t{L.height - 1 - y} * stride;
        const std::size_t rowsApart = L.interlaced ? kPassRowStep[pass] : 1;
        unsigned char* const pictureRowB = two ? pictureRow - rowsApart * stride : nullptr;
        // Rows run down the picture only without interlacing.
        if (!L.interlaced) faulter_.before(two ? pictureRowB : pictureRow);
        if (direct) {
            const unsigned char* prev = pass_.row == 0 ? zeros : pictureRow + stride;
            if (two)
                unfilterTwo(type, src[rowStep], pictureRow, pictureRowB, src + 1, src + rowStep + 1, prev,
                            pass_.rowBytes, 4);
            else
                unfilter(type, pictureRow, src + 1, prev, pass_.rowBytes, 4);
        } else {
            unsigned char* const rows = rows_.bytes.get();
            unsigned char* row = rows + (rows_.above + 1) % 3 * rows_.capacity;
            unsigned char* rowB = rows + (rows_.above + 2) % 3 * rows_.capacity;
            const unsigned char* prev = pass_.row == 0 ? zeros : rows + rows_.above * rows_.capacity;
            if (two)
                unfilterTwo(type, src[rowStep], row, rowB, src + 1, src + rowStep + 1, prev, pass_.rowBytes, L.bpp);
            else
                unfilter(type, row, src + 1, prev, pass_.rowBytes, L.bpp);
            if (packing_.on && pass < 5) {
                expandRow(L, transparency_, row, pass_.width, packedRow(pass, pass_.row), 4);
                if (two) expandRow(L, transparency_, rowB, pass_.width, packedRow(pass, pass_.row + 1), 4);
            } else {
                // Pass 6 writes every even row, pass 7 every odd one: the
                // packed passes are placed before either reaches them.
                if (packing_.on) placePacked(pass == 5 ? y + (two ? rowsApart : 0) + 1 : L.height);
                const std::size_t column = L.interlaced ? std::size_t{kPassStartColumn[pass]} * 4 : 0;
                const std::size_t step = L.interlaced ? std::size_t{kPassColumnStep[pass]} * 4 : 4;
                expandRow(L, transparency_, row, pass_.width, pictureRow + column, step);
                if (two) expandRow(L, transparency_, rowB, pass_.width, pictureRowB + column, step);
            }
            rows_.above = (rows_.above + (two ? 2 : 1)) % 3;
        }
        at += two ? 2 * rowStep : rowStep;
        pass_.row += two ? 2 : 1;
        if (pass_.row == pass_.height) {
            if (!L.interlaced) {
                pass_.finished = true;
            } else {
                ++pass_.index;
                startPass();
            }
        }
    }
    if (pass_.finished && block_.fill != at) stream_.left = true;  // output past the last row
    block_.start = at;
    return true;
}

bool RowPipeline::inflateSome(const unsigned char** p, std::size_t* n) {
    const std::size_t capacity = block_.capacity;
    for (;;) {
        // Past the last row the output is only counted into the Adler-32.
        if (pass_.finished) block_.start = block_.fill = 0;
        // The rows not yet taken go back to the block's start only when the
        // space after them runs short: a chunk of image data inflates to a
        // few rows, and moving what is left of one after each chunk cost
        // some 5 % of the read. A row waiting for the next one always finds
        // room for both here (the block holds two rows).
        const std::size_t rowStep = pass_.rowBytes + 1;
        if (block_.start != 0 && (stream_.inflater.narrow() || capacity - block_.fill < capacity / 4)) {
            std::memmove(block_.bytes.get(), block_.bytes.get() + block_.start, block_.fill - block_.start);
            block_.fill -= block_.start;
            block_.start = 0;
        }
        std::size_t produced = 0;
        std::size_t space = capacity - block_.fill;
        if (stream_.inflater.narrow() && !pass_.finished) space = rowStep - block_.fill;
        const std::size_t offered = *n;
        const InflateStep step = stream_.inflater.run(p, n, block_.bytes.get() + block_.fill, space, &produced);
        block_.fill += produced;
        // The rows inflated before a fault come first (a bad filter type in
        // them is the first fault), then the fault, wherever it lies.
        if (!pass_.finished && !takeRows(step == InflateStep::going && !stream_.inflater.narrow())) return false;
        if (step == InflateStep::failed) {
            stream_.fault = true;
            return fail(ReadError::corrupt,
                        std::string("the compressed image data is damaged") +
                            (pass_.finished ? " after the last row (" : " (") + stream_.inflater.error() + ")");
        }
        if (pass_.finished && block_.fill != 0) stream_.left = true;
        if (step == InflateStep::ended) {
            if (!pass_.finished)
                return fail(ReadError::corrupt, "the compressed image data ends before the last row");
            stream_.ended = true;
            return true;
        }
        // Output that filled the space may have more behind it, even with
        // every input byte taken.
        if (produced < space && (*n == 0 || *n == offered)) return true;
    }
}

// The image data's bytes, in order, whatever the chunks they came in. A
// stream that goes on past the last row is inflated to its end, its output
// dropped, so that its Adler-32 is checked: damage that made it run long
// would otherwise read as a picture.
bool RowPipeline::feed(const unsigned char* p, std::size_t n) {
    if (stream_.ended) return true;
    while (stream_.headerBytes < 2 && n != 0) {
        stream_.header[stream_.headerBytes++] = *p++;
        --n;
        const unsigned cmf = stream_.header[0];
        const unsigned flg = stream_.header[1];
        stream_.fault = true;  // until the header is found good
        // The window is refused from the first byte, as libpng does.
        if ((cmf >> 4) > 7)
            return fail(ReadError::corrupt, "zlib header: window of 2^" + std::to_string((cmf >> 4) + 8) + " bytes");
        if (stream_.headerBytes < 2) {
            stream_.fault = false;
            continue;
        }
        if ((cmf & 0x0f) != 8)
            return fail(ReadError::corrupt, "zlib header: compression method " + std::to_string(cmf & 0x0f));
        if ((cmf * 256 + flg) % 31 != 0) return fail(ReadError::corrupt, "zlib header: check bits wrong");
        if ((flg & 0x20) != 0) {
            stream_.fault = false;  // refused as it stands, like zlib's need for a dictionary
            return fail(ReadError::corrupt, "zlib header: a preset dictionary");
        }
        stream_.fault = false;
        const int windowBits = static_cast<int>(cmf >> 4) + 8;
        stream_.inflater.start(windowBits, windowBits < 15 && block_.total > (std::uint64_t{1} << windowBits), fast_);
    }
    if (n == 0) return true;
    return inflateSome(&p, &n);
}

}  // namespace host::image
