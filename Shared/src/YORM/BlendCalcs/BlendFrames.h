// Shared arithmetic and the walks of the three kernel families.  Each mode's
// source file supplies only its per-pixel rule; the walks here find the
// buffers, step over rows and pixels and leave masked-out pixels alone.
#pragma once

#include <cstdint>

#include "BlendCalcs/BlendCalcs.h"

namespace blendcalc {

// x / 255 rounded to nearest (exact for 0 <= x <= 65,025): t = x + 128,
// (t + (t >> 8)) >> 8.  The signed form shifts arithmetically.
inline int32_t rdiv(int32_t x) {
  const int32_t t = x + 128;
  return (t + (t >> 8)) >> 8;
}
// x / 255 truncated (x >= 0).
inline int32_t tdiv(int32_t x) { return x / 255; }
// The truncated step from b towards t by c: the quotient of the signed
// difference truncated towards zero, so c = 255 reaches t and c = 0 keeps b.
inline int32_t tstep(int32_t b, int32_t t, int32_t c) {
  // Written without a branch on the sign: blend data has no predictable one.
  const int32_t d = t - b;
  const int32_t q = ((d < 0 ? -d : d) * c) / 255;
  return b + (d < 0 ? -q : q);
}
// The rounded step of normal: g + rounded((s - g) * m / 255), arithmetic shifts.
inline int32_t rstep(int32_t g, int32_t s, int32_t m) {
  const int32_t t = (s - g) * m + 128;
  return g + ((t + (t >> 8)) >> 8);
}
// v * 255 / a2 truncated; a2 = 255 (an opaque pixel) needs no division.
inline int32_t DivBack(int32_t v, int32_t a2) { return a2 == 255 ? v : v * 255 / a2; }
inline unsigned char clamp255(int32_t v) { return static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255 : v); }
inline unsigned char B(const unsigned char* table, int32_t r, int32_t a) {
  return table[(static_cast<uint32_t>(r) << 8) | static_cast<uint32_t>(a)];
}

// The dissolve pattern's index of (x, y) in two steps, so that a walk
// hashes each row once: the row's hash h = (y * 1,103,515,245 + 12,345) >> 3
// and then ((x ^ h) * 1,103,515,245 + 12,345) >> 3, both in wrapping 32-bit
// arithmetic, modulo 16,384.
inline uint32_t DissolveRowHash(SInt32 y) { return (static_cast<uint32_t>(y) * 1103515245u + 12345u) >> 3; }
inline uint32_t DissolveIndexInRow(SInt32 x, uint32_t rowHash) {
  return (((static_cast<uint32_t>(x) ^ rowHash) * 1103515245u + 12345u) >> 3) & 16383u;
}

// The buffers of one layer blend, found from the two records.
struct LayerFrame {
  int32_t width = 0;
  int32_t height = 0;
  int32_t channels = 0;
  const unsigned char* source = nullptr;
  unsigned char* destination = nullptr;
  const unsigned char* mask = nullptr;
  unsigned char* alpha = nullptr;
  int32_t sourceRowBytes = 0;
  int32_t destinationRowBytes = 0;
  int32_t sourcePlaneBytes = 0;
  int32_t destinationPlaneBytes = 0;
};
LayerFrame MakeLayerFrame(const BlendInfo& source, const BlendInfo& destination, const unsigned char* mask);

// Calls fn(m, alpha byte, source pixel, destination pixel) for every pixel
// whose mask byte m is not 0.  Channel c lies c plane bytes further.
template <class Fn>
void ForEachLayerPixel(const LayerFrame& f, Fn fn) {
  if (f.channels <= 0) return;
  const unsigned char* s = f.source;
  unsigned char* d = f.destination;
  const unsigned char* m = f.mask;
  unsigned char* a = f.alpha;
  for (int32_t y = 0; y < f.height; ++y) {
    for (int32_t x = 0; x < f.width; ++x) {
      if (m[x] == 0) continue;
      fn(static_cast<int32_t>(m[x]), a[x], s + x, d + x);
    }
    s += f.sourceRowBytes;
    d += f.destinationRowBytes;
    m += f.destinationRowBytes;
    a += f.destinationRowBytes;
  }
}

// ---- Effect-colour walk ----------------------------------------------------

struct FxArgs {
  int32_t width, height;
  const unsigned char* matte;
  int32_t matteRowBytes;
  unsigned char* destination;
  int32_t destinationRowBytes, destinationPlaneBytes, opacity, channels;
  const unsigned char* colour;
  unsigned char* alpha;
  const unsigned char* mask;
  int32_t maskRowBytes;
};

enum FxVariant { kGradedKnockOut, kKnockOut, kMatte, kNoMatte };
inline FxVariant VariantOf(UInt32 flags, const unsigned char* matte) {
  if (flags & kEffectKnockOut) return (flags & kEffectGradedKnockOut) ? kGradedKnockOut : kKnockOut;
  return matte ? kMatte : kNoMatte;
}

// Which pixels a mode rewrites with a colour coverage of 0.
struct FxSkipRules {
  // Knock-out: colour skipped only where the mask is 255 (else also k0 = 0).
  bool knockOutAtZero = false;
  // Graded knock-out: colour applied also where k = 0.
  bool gradedAtZero = false;
  // One-channel matte variant: pixels skipped only where the matte byte is 0.
  bool matte1OnlyMatteZero = false;
};

// The per-pixel coverage of a variant.
struct FxPixel {
  int32_t k0;          // coverage that raises the alpha
  int32_t k;           // coverage of the colour
  bool raiseAlpha;     // the alpha is raised with k0
  bool applyColour;    // the channels are rewritten
};

inline FxPixel FxCoverage(FxVariant v, const FxSkipRules& r, int32_t channels, int32_t op, int32_t matte,
                          int32_t mask) {
  FxPixel p{0, 0, false, false};
  switch (v) {
    case kGradedKnockOut:
      p.k0 = op * matte / 255;
      p.raiseAlpha = true;
      p.k = p.k0 * (255 - mask) / 255;
      p.applyColour = r.gradedAtZero || p.k > 0;
      break;
    case kKnockOut:
      p.k0 = op * matte / 255;
      p.raiseAlpha = true;
      p.k = p.k0;
      p.applyColour = mask < 255 && (r.knockOutAtZero || p.k0 > 0);
      break;
    case kMatte:
      p.k0 = op * matte / 255;
      p.k = p.k0;
      if (channels == 1 && r.matte1OnlyMatteZero) p.applyColour = p.raiseAlpha = matte != 0;
      else p.applyColour = p.raiseAlpha = p.k0 != 0;
      break;
    case kNoMatte:
      if (mask == 0 || op == 0) break;
      p.k0 = op * mask / 255;
      p.k = op;
      p.raiseAlpha = p.applyColour = true;
      break;
  }
  return p;
}

// Walks an effect rectangle: fn(const FxPixel&, alpha byte, destination
// pixel) for every pixel of the variant (also those only gaining alpha).
template <class Fn>
void ForEachFxPixel(const FxArgs& e, FxVariant v, Fn fn) {
  const unsigned char* mt = e.matte;
  const unsigned char* mk = e.mask;
  unsigned char* d = e.destination;
  unsigned char* a = e.alpha;
  for (int32_t y = 0; y < e.height; ++y) {
    for (int32_t x = 0; x < e.width; ++x) fn(mt ? static_cast<int32_t>(mt[x]) : 0, mk ? static_cast<int32_t>(mk[x]) : 0, a[x], d + x);
    if (mt) mt += e.matteRowBytes;
    if (mk) mk += e.maskRowBytes;
    d += e.destinationRowBytes;
    a += e.destinationRowBytes;
  }
  (void)v;
}

// The common effect-colour kernel: coverage by variant, alpha gain (rounded
// or truncated as gainRounded(variant) says), then rule(pixel, a, a', k)
// over the channels when the colour is applied.
// runs(e, variant, pixel) may take over the walk (OpaqueRuns.h); the plain
// form walks pixel by pixel.
struct PixelByPixel {
  template <class Pixel>
  bool operator()(const FxArgs&, FxVariant, const FxSkipRules&, Pixel&) const {
    return false;
  }
};
template <class GainRounded, class Rule, class Runs = PixelByPixel>
void FxKernel(const FxArgs& e, UInt32 flags, const FxSkipRules& rules, GainRounded gainRounded, Rule rule,
              const Runs& runs = Runs()) {
  if (e.channels != 1 && e.channels != 3 && e.channels != 4) return;
  const FxVariant v = VariantOf(flags, e.matte);
  if (v != kNoMatte && !e.matte) return;
  if (v == kNoMatte && !e.mask) return;
  const bool rounded = gainRounded(v);
  auto pixel = [&](int32_t matte, int32_t mask, unsigned char& alpha, unsigned char* px) {
    const FxPixel p = FxCoverage(v, rules, e.channels, e.opacity, matte, mask);
    if (!p.raiseAlpha && !p.applyColour) return;
    const int32_t a = alpha;
    int32_t a2 = a;
    if (p.raiseAlpha) a2 = a + (rounded ? rdiv((255 - a) * p.k0) : tdiv((255 - a) * p.k0));
    alpha = static_cast<unsigned char>(a2);
    if (p.applyColour) rule(px, a, a2, p.k);
  };
  if (runs(e, v, rules, pixel)) return;
  ForEachFxPixel(e, v, pixel);
}

inline FxArgs MakeFxArgs(SInt32 width, SInt32 height, const unsigned char* matte, SInt32 matteRowBytes,
                         unsigned char* destination, SInt32 destinationRowBytes, SInt32 destinationPlaneBytes,
                         SInt32 opacity, SInt32 channelCount, const unsigned char* colour, unsigned char* alpha,
                         const unsigned char* mask, SInt32 maskRowBytes) {
  return FxArgs{width,       height,  matte,        matteRowBytes, destination, destinationRowBytes,
                destinationPlaneBytes, opacity, channelCount, colour,        alpha,       mask,
                maskRowBytes};
}

// The inner-effect walk: fn(k, destination pixel) for every pixel whose mask
// byte is not 0, k = opacity * (matte XOR invert) / 255 truncated.
template <class Fn>
void ForEachInnerPixel(const FxArgs& e, bool invert, Fn fn) {
  if (e.channels != 1 && e.channels != 3 && e.channels != 4) return;
  if (!e.matte || !e.mask) return;
  const int32_t inv = invert ? 255 : 0;
  const unsigned char* mt = e.matte;
  const unsigned char* mk = e.mask;
  unsigned char* d = e.destination;
  for (int32_t y = 0; y < e.height; ++y) {
    for (int32_t x = 0; x < e.width; ++x) {
      if (mk[x] == 0) continue;
      fn(e.opacity * (mt[x] ^ inv) / 255, static_cast<int32_t>(mk[x]), d + x);
    }
    mt += e.matteRowBytes;
    mk += e.maskRowBytes;
    d += e.destinationRowBytes;
  }
}

// As ForEachInnerPixel, but fn(matte', mask, destination pixel) with matte'
// the matte byte XOR the invert byte, for kernels that form k their own way.
template <class Fn>
void ForEachInnerPixelRaw(const FxArgs& e, bool invert, Fn fn) {
  if (e.channels != 1 && e.channels != 3 && e.channels != 4) return;
  if (!e.matte || !e.mask) return;
  const int32_t inv = invert ? 255 : 0;
  const unsigned char* mt = e.matte;
  const unsigned char* mk = e.mask;
  unsigned char* d = e.destination;
  for (int32_t y = 0; y < e.height; ++y) {
    for (int32_t x = 0; x < e.width; ++x) {
      if (mk[x] == 0) continue;
      fn(static_cast<int32_t>(mt[x] ^ inv), static_cast<int32_t>(mk[x]), d + x);
    }
    mt += e.matteRowBytes;
    mk += e.maskRowBytes;
    d += e.destinationRowBytes;
  }
}

}  // namespace blendcalc

#define KELVANE_FX_FORWARD \
  blendcalc::MakeFxArgs(width, height, matte, matteRowBytes, destination, destinationRowBytes, \
                        destinationPlaneBytes, opacity, channelCount, colour, accumulatedAlpha, transparencyMask, \
                        maskRowBytes)
