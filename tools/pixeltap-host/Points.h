#pragma once
// The points file of `sample --points`: one "X Y" pair a line; blank lines
// and what follows a '#' are skipped.
#include <cstdio>
#include <string>
#include <vector>

namespace cli {

struct Point {
    double x = 0, y = 0;
    int line = 0;
};

struct BadPoint {
    int line = 0;
    std::string problem;
};

// The most a points line may hold; a longer one is a bad line.
constexpr std::size_t kMaxPointLine = 4096;

// Reads every line of `in`: the pairs into `points`, each line that is no
// pair into `bad`. False when the input could not be read to its end.
bool readPoints(std::FILE* in, std::vector<Point>* points, std::vector<BadPoint>* bad);

}  // namespace cli
