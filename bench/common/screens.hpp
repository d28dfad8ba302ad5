// Screen contents the desktop benchmarks draw themselves.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "capture/image.hpp"

namespace bench {

// A diagonal gradient through three colours, each pixel rounded to the
// nearest level: no dithering, so the levels meet in straight steps (a
// wallpaper as a desktop draws it).
inline capture::Image smooth_gradient(uint32_t width, uint32_t height) {
    struct Stop {
        float at, rgb[3];
    };
    static constexpr Stop kStops[] = {{0, {30, 60, 114}}, {0.4f, {42, 82, 152}}, {1, {109, 213, 237}}};
    capture::Image img{width, height, std::vector<uint8_t>(size_t{width} * height * 4)};
    const float span = float(width) * float(width) + float(height) * float(height);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const float t = (float(x) * float(width) + float(y) * float(height)) / span;
            const Stop& a = t < kStops[1].at ? kStops[0] : kStops[1];
            const Stop& b = t < kStops[1].at ? kStops[1] : kStops[2];
            const float f = (t - a.at) / (b.at - a.at);
            uint8_t* p = img.rgba.data() + (size_t{y} * width + x) * 4;
            for (int c = 0; c < 3; ++c) p[c] = uint8_t(std::lround(a.rgb[c] + (b.rgb[c] - a.rgb[c]) * f));
            p[3] = 255;
        }
    return img;
}

}  // namespace bench
