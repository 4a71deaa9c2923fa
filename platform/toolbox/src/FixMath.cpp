// 16.16 fixed-point and 2.30 fract arithmetic.  Overflow saturates to the
// largest value of the sign, as the platform's routines do.
#include <cmath>

#include "toolbox/MacTypes.h"

namespace {

SInt32 Saturate(SInt64 v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return SInt32(0x80000000u);
  return SInt32(v);
}

// Divides and rounds to nearest, halves away from zero.
SInt64 DivRound(SInt64 num, SInt64 den) {
  const bool negative = (num < 0) != (den < 0);
  const SInt64 an = num < 0 ? -num : num;
  const SInt64 ad = den < 0 ? -den : den;
  const SInt64 q = (an + ad / 2) / ad;
  return negative ? -q : q;
}

}  // namespace

Fixed FixMul(Fixed a, Fixed b) { return Saturate(DivRound(SInt64(a) * b, 0x10000)); }

Fixed FixDiv(Fixed a, Fixed b) {
  if (b == 0) return a < 0 ? negativeInfinity : positiveInfinity;
  return Saturate(DivRound(SInt64(a) * 0x10000, b));
}

Fixed FixRatio(SInt16 numer, SInt16 denom) {
  if (denom == 0) return numer < 0 ? negativeInfinity : positiveInfinity;
  return Saturate(DivRound(SInt64(numer) * 0x10000, denom));
}

SInt16 FixRound(Fixed x) {
  // Rounds half up, as the platform does for positive values.
  return SInt16((SInt64(x) + 0x8000) >> 16);
}

double Fix2X(Fixed x) { return double(x) / 65536.0; }

Fixed X2Fix(double x) {
  const double v = std::floor(x * 65536.0 + 0.5);
  if (v >= 2147483647.0) return positiveInfinity;
  if (v <= -2147483648.0) return negativeInfinity;
  return Fixed(v);
}

Fixed Long2Fix(SInt32 x) { return Saturate(SInt64(x) * 0x10000); }

SInt32 Fix2Long(Fixed x) { return SInt32(DivRound(x, 0x10000)); }

Fract FracMul(Fract a, Fract b) { return Saturate(DivRound(SInt64(a) * b, SInt64(1) << 30)); }

Fract FracDiv(Fract a, Fract b) {
  if (b == 0) return a < 0 ? negativeInfinity : positiveInfinity;
  return Saturate(DivRound(SInt64(a) * (SInt64(1) << 30), b));
}

double Frac2X(Fract x) { return double(x) / 1073741824.0; }

Fract X2Frac(double x) {
  const double v = std::floor(x * 1073741824.0 + 0.5);
  if (v >= 2147483647.0) return positiveInfinity;
  if (v <= -2147483648.0) return negativeInfinity;
  return Fract(v);
}
