#pragma once
// Hand-made progressive JPEGs of a flat grey picture: one DC scan, then AC
// scans of nothing but end-of-block runs, each a few bytes however large the
// picture, optionally padded with comment segments between the scans. Valid
// files that make a decoder visit every block once a scan, for tests of what
// such a file may cost.
#include "Encoders.h"

namespace imagetest {

struct EobRunJpeg {
    int width = 8;
    int height = 8;
    // AC scans after the DC scan: each coefficient's first scan (top bit 13),
    // then each one's refinements, one bit a scan; at most 63 * 14.
    int acScans = 1;
    // Bytes of comment segments before each AC scan's header; their text
    // starts as a scan header's would.
    std::size_t paddingPerScan = 0;
    // When not 1, the frame is of three components, the first at one
    // sample and the other two at `sampling` x `sampling` (2 to 4): all the
    // scans code the first alone, and the others, coded by none, stay flat.
    int sampling = 1;
};

Bytes encodeEobRunJpeg(const EobRunJpeg& how);

}  // namespace imagetest
