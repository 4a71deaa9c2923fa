// Where the engine's whole output, scaled into a preview tile by nearest
// neighbours, takes each preview pixel from, worked out from the rule
// alone: every engine tile's bounds are scaled by (preview size / output
// size) and rounded half away from zero, and within that rectangle the
// preview's k-th column (row) reads the tile's column (row) (k x step) >> 16,
// step = trunc(65536 / scale).
#pragma once

#include <cmath>

#include "engine/CPrivateImageEngine.h"

namespace rendertest {

struct ImagePixel {
  int x = -1, y = -1;
};

inline ImagePixel NearestScaledSource(const CPrivateImageEngine& e, int previewWidth, int previewHeight, int c,
                                      int r) {
  const SInt32 n = e.GetTileCount();
  const CRect whole = e.GetScaledBounds();
  const double sx = previewWidth / whole.Width(), sy = previewHeight / whole.Height();
  const SInt64 xStep = SInt64(65536.0 / sx), yStep = SInt64(65536.0 / sy);
  auto round = [](double v) { return int(v >= 0 ? std::trunc(v + 0.5) : std::trunc(v - 0.5)); };
  ImagePixel found;
  for (SInt32 i = 0; i < n; ++i) {
    const CRect b = e.GetTileBounds(i);
    const int left = round((b.left - whole.left) * sx), right = round((b.right - whole.left) * sx);
    const int top = round((b.top - whole.top) * sy), bottom = round((b.bottom - whole.top) * sy);
    if (c < left || c >= right || r < top || r >= bottom) continue;
    found.x = int(b.left) + int(std::min<SInt64>((SInt64(c - left) * xStep) >> 16, SInt64(b.Width()) - 1));
    found.y = int(b.top) + int(std::min<SInt64>((SInt64(r - top) * yStep) >> 16, SInt64(b.Height()) - 1));
  }
  return found;
}

}  // namespace rendertest
