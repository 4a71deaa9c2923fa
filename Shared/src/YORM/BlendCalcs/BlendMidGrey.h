// The values of overlay and hard light and their weighting around mid-grey.
#pragma once

#include "BlendCalcs/BlendFrames.h"

namespace blendcalc {

// Overlay of blend b over base a, layer form.
inline int32_t OverlayLayer(int32_t a, int32_t b) {
  return a <= 127 ? 2 * a * b / 255 : 255 - 2 * (255 - a) * (255 - b) / 255;
}
// Overlay of effect colour u over base g, effect form.
inline int32_t OverlayEffect(int32_t g, int32_t u) {
  if (g <= 127) return u * g / 128;
  const int32_t e = 2 * g - 256;
  return e + (255 - e) * u / 255;
}
// Hard light of blend s over base b.
inline int32_t HardLight(int32_t s, int32_t b) {
  return s <= 128 ? b * s / 128 : b + (255 - b) * (s - 128) / 128;
}
// A sample pulled towards 128 as its alpha falls.
inline int32_t MidGreyWeight(int32_t D, int32_t a) {
  if (a == 0) return 128;
  if (D > 127) return 128 + (D - 128) * a / 255;
  return D + (128 - D) * (255 - a) / 255;
}
// Its inverse for a result r under the new alpha (never 0).
inline int32_t MidGreyUnweight(int32_t r, int32_t a2) {
  if (a2 == 255) return r == 1 ? 0 : r;  // the quotients are r - 128 and 128 - r
  if (r > 127) {
    const int32_t q = (r - 128) * 255 / a2;
    return q > 126 ? 255 : 128 + q;
  }
  const int32_t q = (128 - r) * 255 / a2;
  return q > 126 ? 0 : 128 - q;
}

// The effect-colour kernel of overlay (hardLight false) and hard light.
void ContrastEffect(bool hardLight, const FxArgs& e, UInt32 flags);

}  // namespace blendcalc
