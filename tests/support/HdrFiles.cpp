// Hand-made Radiance HDR files (HdrFiles.h).
#include "HdrFiles.h"

namespace imagetest {

// Codes one channel greedily from left to right: at each position it emits either a run or a
// literal block, so 5 5 5 5 7 8 becomes 132 5, then 2 7 8. Empty input gives empty output.
Bytes hdrRuns(const Bytes& channel) {
    Bytes out;
    std::size_t i = 0;
    while (i < channel.size()) {
        // The cap of 127 keeps 128 + run within a byte; a longer stretch continues as another run.
        std::size_t run = 1;
        while (i + run < channel.size() && run < 127 && channel[i + run] == channel[i]) ++run;
        if (run >= 3) {
            out.push_back(static_cast<unsigned char>(128 + run));
            out.push_back(channel[i]);
            i += run;
            continue;
        }
        // A literal stops just before three equal bytes, leaving them to the next turn as a run;
        // pairs stay inside it.
        std::size_t n = 0;
        while (i + n < channel.size() && n < 128 &&
               !(i + n + 2 < channel.size() && channel[i + n] == channel[i + n + 1] && channel[i + n] == channel[i + n + 2]))
            ++n;
        if (n == 0) n = 1;
        out.push_back(static_cast<unsigned char>(n));
        out.insert(out.end(), channel.begin() + static_cast<std::ptrdiff_t>(i), channel.begin() + static_cast<std::ptrdiff_t>(i + n));
        i += n;
    }
    return out;
}

Bytes encodeHdr(const HdrImage& image) {
    const std::string resolution = image.resolution.empty()
                                       ? "-Y " + std::to_string(image.height) + " +X " + std::to_string(image.width)
                                       : image.resolution;
    // The variables end in their own newline, so the one added here makes the blank line that
    // closes the header.
    const std::string head = image.magic + "\n" + image.variables + "\n" + resolution + "\n";
    Bytes out(head.begin(), head.end());
    const std::size_t rowBytes = std::size_t{image.width} * 4;
    // The number of scanlines follows from the size of rgbe, not from height, and an incomplete
    // last row is dropped.
    for (std::size_t at = 0; at + rowBytes <= image.rgbe.size(); at += rowBytes) {
        if (!image.rle) {
            out.insert(out.end(), image.rgbe.begin() + static_cast<std::ptrdiff_t>(at),
                       image.rgbe.begin() + static_cast<std::ptrdiff_t>(at + rowBytes));
            continue;
        }
        // Each coded scanline opens with 2, 2 and the width, high byte first: 300 gives 1, 44.
        out.insert(out.end(), {2, 2, static_cast<unsigned char>(image.width >> 8), static_cast<unsigned char>(image.width)});
        for (int c = 0; c < 4; ++c) {
            Bytes channel;
            for (std::uint32_t x = 0; x < image.width; ++x) channel.push_back(image.rgbe[at + 4 * x + c]);
            const Bytes runs = hdrRuns(channel);
            out.insert(out.end(), runs.begin(), runs.end());
        }
    }
    return out;
}

}  // namespace imagetest
