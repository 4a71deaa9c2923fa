// The per-byte operators: s is the layer's value, b the destination's value
// as the calling kernel prepared it, c the weight 0 to 255.
#include "BlendCalcs/BlendFrames.h"

using blendcalc::tstep;

namespace {
int32_t W(UInt32 c) { return static_cast<int32_t>(c > 255 ? 255 : c); }
unsigned char U8(int32_t v) { return static_cast<unsigned char>(v); }
}  // namespace

unsigned char iadd(unsigned char s, unsigned char b, UInt32 c) {
  const int32_t f = s + b - 255 > 0 ? s + b - 255 : 0;
  return U8(tstep(b, f, W(c)));
}

unsigned char isubtract(unsigned char s, unsigned char b, UInt32 c) {
  const int32_t f = 255 - s + b < 255 ? 255 - s + b : 255;
  return U8(tstep(b, f, W(c)));
}

unsigned char iexclusion(unsigned char s, unsigned char b, UInt32 c) {
  const int32_t f = s + b - 2 * (s * b / 255);
  return U8(tstep(b, f, W(c)));
}

unsigned char ihardlight(unsigned char s, unsigned char b, UInt32 c) {
  const int32_t f = s <= 128 ? b * s / 128 : b + (255 - b) * (s - 128) / 128;
  return U8(tstep(b, f, W(c)));
}

unsigned char icolorburn(unsigned char s, unsigned char b, UInt32 c) {
  if (b == 255) return 255;
  if (s == 255) return b;
  const int32_t x = 255 - W(c) * (255 - s) / 255;
  if (x == 0) return 0;
  const int32_t q = (255 - b) * 255 / x;
  return q >= 256 ? 0 : U8(255 - q > 0 ? 255 - q : 0);
}

namespace {
int32_t Strength(unsigned char s, UInt32 c) { return W(c) * (255 - s) / 255; }
}  // namespace

unsigned char isyntheticmaskdarken(unsigned char s, unsigned char b, UInt32 c) {
  const int32_t x = 255 - Strength(s, c);
  return U8(x < b ? x : b);
}
unsigned char isyntheticmasklighten(unsigned char s, unsigned char b, UInt32 c) {
  const int32_t x = 255 - Strength(s, c);
  return U8(x > b ? x : b);
}
unsigned char isyntheticmaskscreen(unsigned char s, unsigned char b, UInt32 c) {
  const int32_t x = 255 - Strength(s, c);
  return U8(255 - x * (255 - b) / 255);
}
unsigned char isyntheticmaskadd(unsigned char s, unsigned char b, UInt32 c) {
  const int32_t e = Strength(s, c);
  return U8(b - e > 0 ? b - e : 0);
}
unsigned char isyntheticmasksubtract(unsigned char s, unsigned char b, UInt32 c) {
  const int32_t e = Strength(s, c);
  return U8(b + e < 255 ? b + e : 255);
}
