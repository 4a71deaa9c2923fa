// The per-byte operators, inline for the kernels; Operators.cpp exports
// them under their own names.
#pragma once

#include "BlendCalcs/BlendFrames.h"

namespace blendops {

using blendcalc::tstep;

// Coverage above 255 counts as full, which keeps every faded source below within 0 to 255.
inline int32_t W(UInt32 c) { return static_cast<int32_t>(c > 255 ? 255 : c); }
// Narrows without limiting, so v must already lie in 0 to 255 or it wraps.
inline unsigned char U8(int32_t v) { return static_cast<unsigned char>(v); }

// White is neutral here: s = 255 gives f = b, while 200 over 100 gives 45.
inline unsigned char iadd(unsigned char s, unsigned char b, UInt32 c) {
  const int32_t f = s + b - 255 > 0 ? s + b - 255 : 0;
  return U8(tstep(b, f, W(c)));
}

inline unsigned char isubtract(unsigned char s, unsigned char b, UInt32 c) {
  const int32_t f = 255 - s + b < 255 ? 255 - s + b : 255;
  return U8(tstep(b, f, W(c)));
}

inline unsigned char iexclusion(unsigned char s, unsigned char b, UInt32 c) {
  const int32_t f = s + b - 2 * (s * b / 255);
  return U8(tstep(b, f, W(c)));
}

inline unsigned char ihardlight(unsigned char s, unsigned char b, UInt32 c) {
  const int32_t dark = b * s / 128, light = b + (255 - b) * (s - 128) / 128;
  // Both formulas meet at the switch: s = 128 gives exactly b on the dark side.
  const int32_t f = s <= 128 ? dark : light;
  return U8(tstep(b, f, W(c)));
}

inline unsigned char icolorburn(unsigned char s, unsigned char b, UInt32 c) {
  if (b == 255) return 255;
  if (s == 255) return b;
  // Coverage fades the source towards white before the division instead of stepping the result.
  // With s = 100, b = 200 and c = 255, x is 100, the quotient 140 and the result 115. x reaches 0
  // only for s = 0 at full coverage, hence the test before dividing.
  const int32_t x = 255 - W(c) * (255 - s) / 255;
  if (x == 0) return 0;
  const int32_t q = (255 - b) * 255 / x;
  return q >= 256 ? 0 : U8(255 - q > 0 ? 255 - q : 0);
}

// The source's complement scaled by coverage: s = 100 gives 155 at c = 255 and 77 at c = 128.
inline int32_t Strength(unsigned char s, UInt32 c) { return W(c) * (255 - s) / 255; }

inline unsigned char isyntheticmaskdarken(unsigned char s, unsigned char b, UInt32 c) {
  const int32_t x = 255 - Strength(s, c);
  return U8(x < b ? x : b);
}
inline unsigned char isyntheticmasklighten(unsigned char s, unsigned char b, UInt32 c) {
  const int32_t x = 255 - Strength(s, c);
  return U8(x > b ? x : b);
}
inline unsigned char isyntheticmaskscreen(unsigned char s, unsigned char b, UInt32 c) {
  const int32_t x = 255 - Strength(s, c);
  return U8(255 - x * (255 - b) / 255);
}
// Equals the sum in iadd with the faded source in place of s, since b - e is x + b - 255.
inline unsigned char isyntheticmaskadd(unsigned char s, unsigned char b, UInt32 c) {
  const int32_t e = Strength(s, c);
  return U8(b - e > 0 ? b - e : 0);
}
inline unsigned char isyntheticmasksubtract(unsigned char s, unsigned char b, UInt32 c) {
  const int32_t e = Strength(s, c);
  return U8(b + e < 255 ? b + e : 255);
}

}  // namespace blendops
