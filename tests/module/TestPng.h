#pragma once
// Writes the small pictures the module tests read back through the host.
#include <cstdint>
#include <string>
#include <vector>

struct Rgba {
    unsigned char r, g, b, a;
};

// `pixels` holds width * height colours, top row first, as the file stores
// them (the host hands them to the module bottom row first). False when the
// file could not be written.
bool writePng(const std::string& path, std::uint32_t width, std::uint32_t height, const std::vector<Rgba>& pixels);

// A picture of one colour.
bool writeFlatPng(const std::string& path, std::uint32_t width, std::uint32_t height, Rgba colour);
