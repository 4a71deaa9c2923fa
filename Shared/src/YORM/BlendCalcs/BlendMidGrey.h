// The values of overlay and hard light and their weighting around mid-grey.
#pragma once

#include "BlendCalcs/BlendFrames.h"

namespace blendcalc {

// Overlay of blend b over base a, layer form.
inline int32_t OverlayLayer(int32_t a, int32_t b) {
  const int32_t dark = 2 * a * b / 255, light = 255 - 2 * (255 - a) * (255 - b) / 255;
  return a <= 127 ? dark : light;
}
// Overlay of effect colour u over base g, effect form.
inline int32_t OverlayEffect(int32_t g, int32_t u) {
  const int32_t e = 2 * g - 256;
  const int32_t dark = u * g / 128, light = e + (255 - e) * u / 255;
  return g <= 127 ? dark : light;
}
// Hard light of blend s over base b.
inline int32_t HardLight(int32_t s, int32_t b) {
  const int32_t dark = b * s / 128, light = b + (255 - b) * (s - 128) / 128;
  return s <= 128 ? dark : light;
}
// A sample pulled towards 128 as its alpha falls.
inline int32_t MidGreyWeight(int32_t D, int32_t a) {
  const int32_t light = 128 + (D - 128) * a / 255, dark = D + (128 - D) * (255 - a) / 255;
  return a == 0 ? 128 : D > 127 ? light : dark;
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
