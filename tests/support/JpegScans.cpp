// Progressive JPEGs of end-of-block runs, written byte by byte (JpegScans.h).
#include "JpegScans.h"

#include <algorithm>
#include <cstdint>

namespace imagetest {
namespace {

// Entropy-coded bits, most significant first, 0xFF followed by a stuffed zero.
class BitWriter {
public:
    explicit BitWriter(Bytes* out) : out_(out) {}
    void put(std::uint32_t bits, int count) {
        for (int i = count - 1; i >= 0; --i) {
            byte_ = static_cast<unsigned char>(byte_ << 1 | ((bits >> i) & 1));
            if (++filled_ == 8) emit();
        }
    }
    // Pads the last byte with one bits, as encoders do.
    void flush() {
        while (filled_ != 0) put(1, 1);
    }

private:
    void emit() {
        out_->push_back(byte_);
        if (byte_ == 0xff) out_->push_back(0);
        byte_ = 0;
        filled_ = 0;
    }
    Bytes* out_;
    unsigned char byte_ = 0;
    int filled_ = 0;
};

void segment(Bytes* out, unsigned char marker, const Bytes& body) {
    out->push_back(0xff);
    out->push_back(marker);
    const std::size_t length = body.size() + 2;
    out->push_back(static_cast<unsigned char>(length >> 8));
    out->push_back(static_cast<unsigned char>(length));
    out->insert(out->end(), body.begin(), body.end());
}

void scanHeader(Bytes* out, int ss, int se, int ah, int al) {
    segment(out, 0xda, {1, 1, 0x00, static_cast<unsigned char>(ss), static_cast<unsigned char>(se),
                        static_cast<unsigned char>(ah << 4 | al)});
}

// Comment segments whose text starts as a scan header would, so that a
// reader that looked inside them would take what follows for scan data.
void comments(Bytes* out, std::size_t bytes) {
    while (bytes >= 4) {
        const std::size_t body = std::min<std::size_t>(bytes - 4, 65533);
        Bytes text(body, 'c');
        const unsigned char sos[] = {0xff, 0xda, 0x00, 0x02};
        std::copy(sos, sos + std::min<std::size_t>(body, sizeof sos), text.begin());
        segment(out, 0xfe, text);
        bytes -= body + 4;
    }
}

}  // namespace

Bytes encodeEobRunJpeg(const EobRunJpeg& how) {
    Bytes out = {0xff, 0xd8};
    Bytes quant = {0x00};
    quant.resize(65, 1);
    segment(&out, 0xdb, quant);
    Bytes frame = {8, static_cast<unsigned char>(how.height >> 8), static_cast<unsigned char>(how.height),
                   static_cast<unsigned char>(how.width >> 8), static_cast<unsigned char>(how.width), 1, 1, 0x11, 0};
    if (how.sampling != 1) {
        frame[5] = 3;
        const auto factors = static_cast<unsigned char>(how.sampling << 4 | how.sampling);
        for (unsigned char id = 2; id <= 3; ++id) {
            frame.push_back(id);
            frame.push_back(factors);
            frame.push_back(0);
        }
    }
    segment(&out, 0xc2, frame);
    // DC: category 0 (no difference) as the one-bit code 0. AC: EOB14 (a run
    // of 16384 + 14 bits) as 0, EOB0 to EOB13 as the 5-bit codes 10000 on.
    Bytes dc = {0x00, 1};
    dc.resize(1 + 16, 0);
    dc.push_back(0x00);
    Bytes ac = {0x10, 1, 0, 0, 0, 14};
    ac.resize(1 + 16, 0);
    ac.push_back(0xe0);
    for (int r = 0; r < 14; ++r) ac.push_back(static_cast<unsigned char>(r << 4));
    segment(&out, 0xc4, dc);
    segment(&out, 0xc4, ac);

    // The first component's blocks, at 1 / sampling of the picture's size.
    const int side = 8 * how.sampling;
    const std::uint64_t blocks = std::uint64_t((how.width + side - 1) / side) * ((how.height + side - 1) / side);
    scanHeader(&out, 0, 0, 0, 0);
    {
        BitWriter bits(&out);
        for (std::uint64_t b = 0; b < blocks; ++b) bits.put(0, 1);
        bits.flush();
    }
    for (int scan = 0; scan < how.acScans; ++scan) {
        comments(&out, how.paddingPerScan);
        const int k = 1 + scan % 63;
        const int pass = scan / 63;  // 0: the top bit, 13; then one bit lower each pass
        if (pass == 0)
            scanHeader(&out, k, k, 0, 13);
        else
            scanHeader(&out, k, k, 14 - pass, 13 - pass);
        BitWriter bits(&out);
        for (std::uint64_t left = blocks; left != 0;) {
            const std::uint64_t run = std::min<std::uint64_t>(left, 32767);
            int r = 0;
            while ((std::uint64_t{2} << r) <= run) ++r;
            if (r == 14)
                bits.put(0, 1);
            else
                bits.put(0x10 + r, 5);
            bits.put(static_cast<std::uint32_t>(run - (std::uint64_t{1} << r)), r);
            left -= run;
        }
        bits.flush();
    }
    out.push_back(0xff);
    out.push_back(0xd9);
    return out;
}

}  // namespace imagetest
