#pragma once

// One pixel's channels, each the stored byte divided by 256: 0.0 up to
// 0.99609375, never 1.0.
struct PixelSample {
    double red;
    double green;
    double blue;
    double alpha;
};
