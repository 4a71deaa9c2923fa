// The walks of the modes whose rule is a formula of (destination, blend
// value, coverage) on stored values, without premultiplying: linear burn,
// linear dodge, linear light, pin light and vivid light.
#pragma once

#include "BlendCalcs/BlendFrames.h"

namespace blendcalc {

// Layer walk: the new alpha (truncated gain) is stored first when the
// update flag is set; rule(D, S, m, a) gives each channel.
template <class Rule>
void StoredValueLayer(const BlendInfo& source, const BlendInfo& destination, const unsigned char* mask, bool update,
                      int32_t channels, Rule rule) {
  LayerFrame f = MakeLayerFrame(source, destination, mask);
  f.channels = channels;
  ForEachLayerPixel(f, [&](int32_t m, unsigned char& alpha, const unsigned char* s, unsigned char* d) {
    const int32_t a = alpha;
    if (update) alpha = static_cast<unsigned char>(a + tdiv((255 - a) * m));
    for (int32_t c = 0; c < f.channels; ++c) {
      unsigned char& D = d[c * f.destinationPlaneBytes];
      D = clamp255(rule(static_cast<int32_t>(D), static_cast<int32_t>(s[c * f.sourcePlaneBytes]), m, a));
    }
  });
}

// Effect walk of these modes: truncated alpha gain; knock-out and graded
// knock-out rewrite also with a coverage of 0.
template <class Rule>
void StoredValueEffect(const FxArgs& e, UInt32 flags, Rule rule) {
  FxKernel(
      e, flags, FxSkipRules{true, true, false}, [](FxVariant) { return false; },
      [&](unsigned char* px, int32_t, int32_t, int32_t k) {
        for (int32_t c = 0; c < e.channels; ++c) {
          unsigned char& D = px[c * e.destinationPlaneBytes];
          D = clamp255(rule(static_cast<int32_t>(D), static_cast<int32_t>(e.colour[c]), k));
        }
      });
}

template <class Rule>
void StoredValueInner(const FxArgs& e, bool invert, Rule rule) {
  ForEachInnerPixel(e, invert, [&](int32_t k, int32_t, unsigned char* px) {
    for (int32_t c = 0; c < e.channels; ++c) {
      unsigned char& D = px[c * e.destinationPlaneBytes];
      D = clamp255(rule(static_cast<int32_t>(D), static_cast<int32_t>(e.colour[c]), k));
    }
  });
}

inline int32_t LinearBurn(int32_t b, int32_t s, int32_t k) { return b - tdiv(k * (255 - s)); }
inline int32_t LinearDodge(int32_t b, int32_t s, int32_t k) { return b + tdiv(k * s); }
// Linear light with the rounded division, negative products moved down by
// one first.
inline int32_t LinearLightRounded(int32_t b, int32_t s, int32_t k) {
  int32_t x = k * (2 * s - 255);
  if (x < 0) x -= 1;
  return b + rdiv(x) - 1;
}
// The truncating form of the general layer loop.
inline int32_t LinearLightTruncated(int32_t b, int32_t s, int32_t k) {
  const int32_t x = k * (2 * s - 255);
  return b + (x < 0 ? (x - 1) / 255 : x / 255) - 1;
}

// Pin light and vivid light targets of a blend value c.
inline int32_t DarkTarget(int32_t c) { return (255 * c + 64) / 128; }
inline int32_t LightTarget(int32_t c) { return 2 * (c - 128) + (c - 128) / 64; }

inline int32_t PinLight(int32_t x, int32_t c, int32_t k) {
  if (c <= 127) {
    const int32_t t = DarkTarget(c);
    return x > t ? x - (x - t) * k / 255 : x;
  }
  if (c >= 129) {
    const int32_t t = LightTarget(c);
    return x < t ? x + (t - x) * k / 255 : x;
  }
  return x;
}

inline int32_t VividLight(const unsigned char* white, int32_t x, int32_t c, int32_t k) {
  if (k == 255) {
    if (c >= 128) return c == 255 ? 255 : B(white, x, 255 - LightTarget(c));
    return c == 0 ? 0 : 255 - B(white, 255 - x, DarkTarget(c));
  }
  if (c >= 128) return B(white, x, 255 - tdiv(k * LightTarget(c)));
  return tdiv(x * (255 - tdiv(k * (255 - DarkTarget(c)))));
}

}  // namespace blendcalc
