// The integer colour model of hue, saturation, colour and luminosity.
#pragma once

#include <cstdint>

#include "BlendCalcs/BlendCalcs.h"

namespace blendcalc {

inline int32_t Lum(const int32_t c[3]) { return (4915 * c[0] + 9667 * c[1] + 1802 * c[2] + 8192) >> 14; }
inline int32_t Sat(const int32_t c[3]) {
  const int32_t mx = c[0] > c[1] ? (c[0] > c[2] ? c[0] : c[2]) : (c[1] > c[2] ? c[1] : c[2]);
  const int32_t mn = c[0] < c[1] ? (c[0] < c[2] ? c[0] : c[2]) : (c[1] < c[2] ? c[1] : c[2]);
  return mx - mn;
}
// Largest channel s, smallest 0, middle scaled; all 0 for a grey.
inline void SetSat(const int32_t c[3], int32_t s, int32_t out[3]) {
  const int32_t mx = c[0] > c[1] ? (c[0] > c[2] ? c[0] : c[2]) : (c[1] > c[2] ? c[1] : c[2]);
  const int32_t mn = c[0] < c[1] ? (c[0] < c[2] ? c[0] : c[2]) : (c[1] < c[2] ? c[1] : c[2]);
  for (int i = 0; i < 3; ++i) {
    if (mx == mn) out[i] = 0;
    else if (c[i] == mx) out[i] = s;
    else if (c[i] == mn) out[i] = 0;
    else out[i] = (c[i] - mn) * s / (mx - mn);
  }
}
// The mode result r for backdrop b and blend colour s, clipped into 0..255
// around the target luminosity.
inline void HSLCResult(blendmodes::Thslc sel, const int32_t b[3], const int32_t s[3], int32_t r[3]) {
  int32_t base[3];
  int32_t L;
  switch (sel) {
    case blendmodes::kHue: SetSat(s, Sat(b), base); L = Lum(b); break;
    case blendmodes::kSaturation: SetSat(b, Sat(s), base); L = Lum(b); break;
    case blendmodes::kColour: base[0] = s[0]; base[1] = s[1]; base[2] = s[2]; L = Lum(b); break;
    default: base[0] = b[0]; base[1] = b[1]; base[2] = b[2]; L = Lum(s); break;
  }
  const int32_t d = L - Lum(base);
  for (int i = 0; i < 3; ++i) r[i] = base[i] + d;
  int32_t n = r[0] < r[1] ? (r[0] < r[2] ? r[0] : r[2]) : (r[1] < r[2] ? r[1] : r[2]);
  if (n < 0)
    for (int i = 0; i < 3; ++i) r[i] = L + (L * (r[i] - L)) / (L - n);
  const int32_t x = r[0] > r[1] ? (r[0] > r[2] ? r[0] : r[2]) : (r[1] > r[2] ? r[1] : r[2]);
  if (x > 255)
    for (int i = 0; i < 3; ++i) r[i] = L + ((r[i] - L) * (255 - L)) / (x - L);
}
// b + k * (r - b) / 255 truncated toward zero; saturation lowers the
// product by one where the result is below the backdrop.
inline int32_t HSLCStep(blendmodes::Thslc sel, int32_t b, int32_t r, int32_t k) {
  int32_t p = k * (r - b);
  if (sel == blendmodes::kSaturation && r < b) p -= 1;
  return b + p / 255;
}

}  // namespace blendcalc
