// The photograph-like 4000 x 3000 8-bit RGB image the image-file benchmarks
// write and read (smooth shading with slight sensor noise, not random
// bytes, so that coders meet realistic content; its rows at any size for
// the main job's photographs), and a pixel engine that
// hands it out in full-width bands.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "PhotoRows.h"
#include "foundation/CMatrix.h"
#include "pixels/CPixelEngine.h"
#include "pixels/CTile.h"

namespace photosource {

constexpr SInt32 kW = 4000, kH = 3000;

inline const std::vector<unsigned char>& Image() {
  static const std::vector<unsigned char> image = [] {
    std::vector<unsigned char> v(size_t(kW) * kH * 3);
    for (SInt32 y = 0; y < kH; ++y) Row(kW, kH, y, &v[size_t(y) * kW * 3]);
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
