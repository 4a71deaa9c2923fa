// The photograph-like 4000 x 3000 8-bit RGB image the image-file benchmarks
// write and read (smooth shading with slight sensor noise, not random
// bytes, so that coders meet realistic content), and a pixel engine that
// hands it out in full-width bands.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "foundation/CMatrix.h"
#include "pixels/CPixelEngine.h"
#include "pixels/CTile.h"

namespace photosource {

constexpr SInt32 kW = 4000, kH = 3000;

inline const std::vector<unsigned char>& Image() {
  static const std::vector<unsigned char> image = [] {
    std::vector<unsigned char> v(size_t(kW) * kH * 3);
    for (SInt32 y = 0; y < kH; ++y) {
      for (SInt32 x = 0; x < kW; ++x) {
        const double fx = x / double(kW), fy = y / double(kH);
        const double shade = 0.5 + 0.25 * std::sin(fx * 9.0 + fy * 4.0) + 0.2 * std::cos(fy * 13.0 - fx * 3.0);
        const UInt32 grain = (UInt32(x) * 2654435761u ^ UInt32(y) * 40503u) >> 29;
        unsigned char* p = &v[(size_t(y) * kW + size_t(x)) * 3];
        p[0] = static_cast<unsigned char>(std::min(255.0, 255 * shade * (0.8 + 0.2 * fx)));
        p[1] = static_cast<unsigned char>(std::min(255.0, 220 * shade) + (grain & 1));
        p[2] = static_cast<unsigned char>(std::min(255.0, 255 * (1 - shade) * (0.6 + 0.4 * fy)));
      }
    }
    return v;
  }();
  return image;
}

inline SPixelInfo Description() {
  SPixelInfo s;
  s.dpi = 72;
  s.bounds = CRect(0, 0, kH, kW);
  s.mode = kImageModeRGBColor;
  s.loPlane = 0;
  s.hiPlane = 2;
  s.colBytes = 3;
  s.rowBytes = kW * 3;
  s.planeBytes = 1;
  s.whiteIsZero = false;
  return s;
}

// The image as a pixel engine of full-width bands of 64 rows (as an image
// engine hands out its composite), so that the writers are measured rather
// than a band per row.
class MemoryEngine : public CPixelEngine {
public:
  using CPixelEngine::GetTile;
  MemoryEngine() : CPixelEngine(Description(), 64 << 20) {
    SetMatrix(CMatrix(kW, 0, 0, kH, 0, 0));
    SetMaximumTileHeight(64);
    SetMinimumTileHeight(64);
  }
  void GetTile(CTile* tile) const override {
    const CRect b = tile->bounds();
    const auto& image = Image();
    for (SInt32 y = SInt32(b.top); y < SInt32(b.bottom); ++y)
      std::memcpy(tile->buffer() + SInt64(y - SInt32(b.top)) * tile->rowBytes(),
                  &image[(size_t(y) * kW + size_t(b.left)) * 3], size_t(tile->width()) * 3);
  }
  void SetTileContent(CTile&) override {}
};

}  // namespace photosource
