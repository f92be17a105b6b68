// Netpbm files written byte by byte (PnmEncoder.h).
#include "PnmEncoder.h"

namespace imagetest {

// Builds a Netpbm file in memory: a text header, then the samples as decimal text (P1 to P3), as
// packed bits (P4) or as one or two bytes each (P5 to P7). encodePnm puts the caller's own header
// in unchanged if there is one, and otherwise takes pnmHeader's, whose P7 form gets its DEPTH from
// pnmChannels. Neither header nor samples are checked against each other, so a caller can describe
// a picture that its samples do not match.
unsigned pnmChannels(const PnmImage& image) {
    if (image.kind == '3' || image.kind == '6') return 3;
    if (image.kind != '7') return 1;
    if (image.tupleType == "GRAYSCALE_ALPHA") return 2;
    if (image.tupleType == "RGB") return 3;
    if (image.tupleType == "RGB_ALPHA") return 4;
    return 1;
}

std::string pnmHeader(const PnmImage& image) {
    const std::string size = std::to_string(image.width) + " " + std::to_string(image.height);
    if (image.kind == '7')
        return "P7\nWIDTH " + std::to_string(image.width) + "\nHEIGHT " + std::to_string(image.height) + "\nDEPTH " +
               std::to_string(pnmChannels(image)) + "\nMAXVAL " + std::to_string(image.maxval) + "\nTUPLTYPE " +
               image.tupleType + "\nENDHDR\n";
    std::string header = std::string("P") + image.kind + "\n" + size + "\n";
    if (image.kind != '1' && image.kind != '4') header += std::to_string(image.maxval) + "\n";
    return header;
}

Bytes encodePnm(const PnmImage& image) {
    const std::string header = image.header.empty() ? pnmHeader(image) : image.header;
    Bytes out(header.begin(), header.end());
    const bool plain = image.kind >= '1' && image.kind <= '3';
    if (plain) {
        for (std::size_t i = 0; i < image.samples.size(); ++i) {
            if (i != 0) {
                // The line end takes the separator's place: with perLine 3, a newline stands
                // before samples 3 and 6.
                const bool lineEnd = image.perLine != 0 && i % image.perLine == 0;
                const std::string gap = lineEnd ? "\n" : image.separator;
                out.insert(out.end(), gap.begin(), gap.end());
            }
            const std::string value = std::to_string(image.samples[i]);
            out.insert(out.end(), value.begin(), value.end());
        }
        out.push_back('\n');
        return out;
    }
    if (image.kind == '4') {
        for (std::uint32_t y = 0; y < image.height; ++y) {
            for (std::uint32_t x = 0; x < image.width; x += 8) {
                unsigned byte = 0;
                // The leftmost pixel is the top bit, and each row starts a new byte. A row of 10
                // pixels takes two bytes, the second holding pixels 8 and 9 in 0x80 and 0x40, its
                // other bits zero.
                for (std::uint32_t bit = 0; bit < 8 && x + bit < image.width; ++bit)
                    if (image.samples[std::size_t{y} * image.width + x + bit] != 0) byte |= 0x80u >> bit;
                out.push_back(static_cast<unsigned char>(byte));
            }
        }
        return out;
    }
    for (std::uint16_t v : image.samples) {
        // The width of a sample follows maxval, not its value: at maxval 256 a sample of 5 is
        // still two bytes, 0 then 5.
        if (image.maxval > 255) out.push_back(static_cast<unsigned char>(v >> 8));
        out.push_back(static_cast<unsigned char>(v & 0xff));
    }
    return out;
}

}  // namespace imagetest
