// The rows of the photograph-like image the benchmarks use (smooth shading
// with slight sensor noise), at any size: what PhotoSource.h holds at
// 4000 x 3000, and what the main job's photographs are made of.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace photosource {

// Row y of the image of w x h pixels: w RGB pixels, 8 bits a sample.
inline void Row(int32_t w, int32_t h, int32_t y, unsigned char* rgb) {
  for (int32_t x = 0; x < w; ++x) {
    const double fx = x / double(w), fy = y / double(h);
    const double shade = 0.5 + 0.25 * std::sin(fx * 9.0 + fy * 4.0) + 0.2 * std::cos(fy * 13.0 - fx * 3.0);
    const uint32_t grain = (uint32_t(x) * 2654435761u ^ uint32_t(y) * 40503u) >> 29;
    unsigned char* p = rgb + size_t(x) * 3;
    p[0] = static_cast<unsigned char>(std::min(255.0, 255 * shade * (0.8 + 0.2 * fx)));
    p[1] = static_cast<unsigned char>(std::min(255.0, 220 * shade) + (grain & 1));
    p[2] = static_cast<unsigned char>(std::min(255.0, 255 * (1 - shade) * (0.6 + 0.4 * fy)));
  }
}

}  // namespace photosource
