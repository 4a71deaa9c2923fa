/*
 * Converts one colour at a time between RGB and hue, saturation and brightness, and from RGB to
 * CMYK bytes in which 255 means no ink. The functions do not call each other and keep no state.
 * Fractions become bytes by truncation, not rounding, so 0.5 gives 127.
 */
#include "pixels/ColourModel.h"

#include <algorithm>
#include <cmath>

namespace {

// A component from 0 to 255 as a byte, truncated (and kept in range for
// values that arrive out of it).
unsigned char ToByte(double v) {
  if (!(v > 0.0)) return 0;
  if (v >= 255.0) return 255;
  return static_cast<unsigned char>(v);
}

}  // namespace

namespace pixels {

void HSBtoRGB(double h, double s, double b, unsigned char& r, unsigned char& g, unsigned char& bl) {
  if (s == 0.0) {
    r = g = bl = ToByte(b * 255.0);
    return;
  }
  const double x = (h - std::floor(h)) * 6.0;
  const double f = x - std::floor(x);
  const unsigned char v = ToByte(b * 255.0);
  const unsigned char p = ToByte((1.0 - s) * b * 255.0);
  const unsigned char q = ToByte((1.0 - s * f) * b * 255.0);
  const unsigned char t = ToByte((1.0 - (1.0 - f) * s) * b * 255.0);
  // Casting a NaN or an infinity to int is undefined, so a hue that is not finite gets sector -1
  // and comes out black.
  const int sector = std::isfinite(x) ? static_cast<int>(x) : -1;
  switch (sector) {
    case 0: r = v, g = t, bl = p; break;
    case 1: r = q, g = v, bl = p; break;
    case 2: r = p, g = v, bl = t; break;
    case 3: r = p, g = q, bl = v; break;
    case 4: r = t, g = p, bl = v; break;
    case 5: r = v, g = p, bl = q; break;
    default: r = g = bl = 0; break;
  }
}

void RGBtoHSB(SInt16 r, SInt16 g, SInt16 b, double out[3]) {
  const int mx = std::max({int(r), int(g), int(b)});
  const int mn = std::min({int(r), int(g), int(b)});
  const double brightness = mx / 255.0;
  if (mx == 0) {
    out[0] = out[1] = out[2] = 0.0;
    return;
  }
  const double saturation = double(mx - mn) / mx;
  double hue = 0.0;
  if (saturation != 0.0) {
    const double d = mx - mn;
    const double rc = (mx - r) / d, gc = (mx - g) / d, bc = (mx - b) / d;
    // For (255, 128, 0), d is 255, gc is 0.498 and bc is 1, so the hue is 0.502 / 6, about 0.084.
    if (r == mx) {
      hue = bc - gc;
    } else if (g == mx) {
      hue = 2.0 + rc - bc;
    } else {
      hue = 4.0 + gc - rc;
    }
    hue /= 6.0;
    if (hue < 0.0) hue += 1.0;
  }
  out[0] = hue;
  out[1] = saturation;
  out[2] = brightness;
}

}  // namespace pixels

namespace pixels {

// The largest component gets no ink of its own and K carries its level: (200, 100, 50) gives 255,
// 155, 105, 200.
void RGBToStoredCMYK(SInt32 r, SInt32 g, SInt32 b, unsigned char out[4]) {
  const SInt32 mx = std::max({r, g, b});
  out[0] = static_cast<unsigned char>(r + 255 - mx);
  out[1] = static_cast<unsigned char>(g + 255 - mx);
  out[2] = static_cast<unsigned char>(b + 255 - mx);
  out[3] = static_cast<unsigned char>(mx);
}

}  // namespace pixels
