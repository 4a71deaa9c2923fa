/*
 * Converts 8-bit planar pixels between CMYK and RGB in integer arithmetic and between Lab and RGB
 * in double precision. The CMYK walks hand each pixel to a single-colour routine; the Lab walks go
 * through XYZ themselves, using the curve and rounding helpers above them. A walk reads a pixel's
 * samples before it writes any of them, and its result is 0 in every case. The reciprocal table is
 * the only shared state, filled during static initialisation and constant afterwards.
 */
#include "BlendCalcs/BlendColour.h"

#include <cmath>

#include "BlendCalcs/BlendFrames.h"

namespace blendcolour {

using blendcalc::rdiv;

// The product is at most 65,025, where rdiv is still exact. A stored 128 under K = 128 gives
// 16,384 / 255, rounded to 64.
void CMYKToRGB(const unsigned char cmyk[4], unsigned char rgb[3]) {
  for (int c = 0; c < 3; ++c) rgb[c] = static_cast<unsigned char>(rdiv(cmyk[c] * cmyk[3]));
}

SInt32 CMYKPlanarBufferToPlanarRGB(const unsigned char* s, unsigned char* d, SInt32 width, SInt32 height,
                                   SInt32 srb, SInt32 spb, SInt32 drb, SInt32 dpb) {
  for (SInt32 y = 0; y < height; ++y) {
    for (SInt32 x = 0; x < width; ++x) {
      const unsigned char cmyk[4] = {s[y * srb + x], s[y * srb + x + spb], s[y * srb + x + 2 * spb],
                                     s[y * srb + x + 3 * spb]};
      unsigned char rgb[3];
      CMYKToRGB(cmyk, rgb);
      for (int c = 0; c < 3; ++c) d[y * drb + x + c * dpb] = rgb[c];
    }
  }
  return 0;
}

namespace {

// For every K from 1 to 255, the multiplier M with (n M) >> 32 equal to
// n / K for every n below 2^16: M = floor((2^32 - 1) / K) + 1, whose error
// times any such n stays below 2^32 / K.  The quotients of the colour
// formula need n up to 255 x 255 + 127.
struct Reciprocals {
  // Entries need 64 bits because m[1] is 2^32. m[0] is only a filler, as RGBToCMYK handles K = 0
  // before it divides.
  uint64_t m[256];
  Reciprocals() {
    m[0] = 0;
    for (uint64_t k = 1; k < 256; ++k) m[k] = 0xFFFFFFFFull / k + 1u;
  }
};
const Reciprocals kReciprocals;

inline int32_t Quotient(int32_t n, int32_t k) {
  return static_cast<int32_t>((uint64_t(UInt32(n)) * kReciprocals.m[k]) >> 32);
}

}  // namespace

// Inputs must lie in 0 to 255, since the largest becomes the table index. For (200, 100, 50), K is
// 200 and the inks are 255, 128 and 64, which CMYKToRGB turns back into 200, 100 and 50.
void RGBToCMYK(int32_t r, int32_t g, int32_t b, unsigned char cmyk[4]) {
  int32_t k = r > g ? r : g;
  k = k > b ? k : b;
  if (k == 0) {
    // Black has no ratio to K, so the three colours are stored as no ink and K alone carries it.
    cmyk[0] = cmyk[1] = cmyk[2] = 255;
  } else {
    // Adding half the divisor rounds to nearest; being less than k, it leaves the largest channel
    // at exactly 255.
    const int32_t half = k / 2;
    const int32_t v[3] = {Quotient(r * 255 + half, k), Quotient(g * 255 + half, k), Quotient(b * 255 + half, k)};
    for (int c = 0; c < 3; ++c) cmyk[c] = static_cast<unsigned char>(v[c] > 255 ? 255 : v[c]);
  }
  cmyk[3] = static_cast<unsigned char>(k);
}

SInt32 RGBPlanarBufferToPlanarCMYK(const unsigned char* s, unsigned char* d, SInt32 width, SInt32 height,
                                   SInt32 srb, SInt32 spb, SInt32 drb, SInt32 dpb) {
  for (SInt32 y = 0; y < height; ++y) {
    for (SInt32 x = 0; x < width; ++x) {
      unsigned char cmyk[4];
      RGBToCMYK(s[y * srb + x], s[y * srb + x + spb], s[y * srb + x + 2 * spb], cmyk);
      for (int c = 0; c < 4; ++c) d[y * drb + x + c * dpb] = cmyk[c];
    }
  }
  return 0;
}

namespace {
constexpr double kXn = 0.95047, kYn = 1.0, kZn = 1.08883;
double ToLinear(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }
double FromLinear(double v) { return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055; }
// The straight segment replaces the cube root near zero, where its slope grows without bound; FInv
// switches at the same point.
double F(double t) { return t > 216.0 / 24389.0 ? std::cbrt(t) : (24389.0 / 27.0 * t + 16.0) / 116.0; }
double FInv(double f) { return f * f * f > 216.0 / 24389.0 ? f * f * f : (116.0 * f - 16.0) / (24389.0 / 27.0); }
// Takes 0 to 1 and clamps before the cast, because converting an out-of-range double to a byte is
// undefined.
unsigned char Byte(double v) {
  const double r = std::floor(v * 255.0 + 0.5);
  return static_cast<unsigned char>(r < 0 ? 0 : r > 255 ? 255 : r);
}
// Takes a value already on the byte scale, unlike Byte.
unsigned char ByteRaw(double v) {
  const double r = std::floor(v + 0.5);
  return static_cast<unsigned char>(r < 0 ? 0 : r > 255 ? 255 : r);
}
}  // namespace

SInt32 LabPlanarBufferToPlanarRGB(const unsigned char* s, unsigned char* d, SInt32 width, SInt32 height, SInt32 srb,
                                  SInt32 spb, SInt32 drb, SInt32 dpb) {
  for (SInt32 y = 0; y < height; ++y) {
    for (SInt32 x = 0; x < width; ++x) {
      const double L = s[y * srb + x] * 100.0 / 255.0;
      const double A = s[y * srb + x + spb] - 128.0;
      const double Bv = s[y * srb + x + 2 * spb] - 128.0;
      // Bytes (255, 128, 128) make all three terms 1, hence the white point and RGB white.
      const double fy = (L + 16.0) / 116.0, fx = fy + A / 500.0, fz = fy - Bv / 200.0;
      const double X = kXn * FInv(fx), Y = kYn * FInv(fy), Z = kZn * FInv(fz);
      const double r = 3.2404542 * X - 1.5371385 * Y - 0.4985314 * Z;
      const double g = -0.9692660 * X + 1.8760108 * Y + 0.0415560 * Z;
      const double b = 0.0556434 * X - 0.2040259 * Y + 1.0572252 * Z;
      d[y * drb + x] = Byte(FromLinear(r < 0 ? 0 : r));
      d[y * drb + x + dpb] = Byte(FromLinear(g < 0 ? 0 : g));
      d[y * drb + x + 2 * dpb] = Byte(FromLinear(b < 0 ? 0 : b));
    }
  }
  return 0;
}

SInt32 RGBPlanarBufferToPlanarLab(const unsigned char* s, unsigned char* d, const unsigned char* mask,
                                  SInt32 maskRowBytes, SInt32 width, SInt32 height, SInt32 srb, SInt32 spb,
                                  SInt32 drb, SInt32 dpb) {
  for (SInt32 y = 0; y < height; ++y) {
    for (SInt32 x = 0; x < width; ++x) {
      // Skipped pixels keep their old destination bytes; a null mask converts the whole rectangle.
      if (mask && mask[y * maskRowBytes + x] == 0) continue;
      const double r = ToLinear(s[y * srb + x] / 255.0);
      const double g = ToLinear(s[y * srb + x + spb] / 255.0);
      const double b = ToLinear(s[y * srb + x + 2 * spb] / 255.0);
      const double X = 0.4124564 * r + 0.3575761 * g + 0.1804375 * b;
      const double Y = 0.2126729 * r + 0.7151522 * g + 0.0721750 * b;
      const double Z = 0.0193339 * r + 0.1191920 * g + 0.9503041 * b;
      // Dividing by the white point makes the three terms agree for greys, so a and b land on 128.
      const double fx = F(X / kXn), fy = F(Y / kYn), fz = F(Z / kZn);
      d[y * drb + x] = ByteRaw((116.0 * fy - 16.0) * 255.0 / 100.0);
      d[y * drb + x + dpb] = ByteRaw(500.0 * (fx - fy) + 128.0);
      d[y * drb + x + 2 * dpb] = ByteRaw(200.0 * (fy - fz) + 128.0);
    }
  }
  return 0;
}

}  // namespace blendcolour
