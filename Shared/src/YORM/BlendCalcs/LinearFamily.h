// The walks of the modes whose rule is a formula of (destination, blend
// value, coverage) on stored values, without premultiplying: linear burn,
// linear dodge, linear light, pin light and vivid light.
#pragma once

#include "BlendCalcs/BlendFrames.h"
#include "BlendCalcs/OpaqueRuns.h"

namespace blendcalc {

// Layer walk: the new alpha (truncated gain) is stored first when the
// update flag is set; rule(D, S, m, a) gives each channel.  A mode with a
// wide body names it: the body takes the whole blocks of sixteen where it
// is in use.
template <class Rule>
void StoredValueLayer(const BlendInfo& source, const BlendInfo& destination, const unsigned char* mask, bool update,
                      int32_t channels, Rule rule, const wide::Mode* wideMode = nullptr) {
  LayerFrame f = MakeLayerFrame(source, destination, mask);
  // The caller's count replaces the frame's before the wide body runs, since WideModeRuns is
  // handed f and both passes must cover the same channels.
  f.channels = channels;
  // WideModeRuns is evaluated before the walk starts and hands back the frame that the walk
  // covers. The lambda still reads f, but takes only the channel count and plane strides from it.
  ForEachLayerPixel(wideMode ? WideModeRuns(*wideMode, update, f) : f, [&](int32_t m, unsigned char& alpha, const unsigned char* s, unsigned char* d) {
    // The old alpha is read before the store below, because the rule needs the value from before
    // this layer: linear burn tests it for 0.
    const int32_t a = alpha;
    // The gain is a share of what alpha lacks, so it can reach 255 but not pass it: alpha 100 and
    // m = 128 give 155 * 128 / 255 = 77 and a new alpha of 177.
    if (update) alpha = static_cast<unsigned char>(a + tdiv((255 - a) * m));
    for (int32_t c = 0; c < f.channels; ++c) {
      unsigned char& D = d[c * f.destinationPlaneBytes];
      // A rule may return less than 0 or more than 255, so the clamp has to come before the store
      // into a byte.
      D = clamp255(rule(static_cast<int32_t>(D), static_cast<int32_t>(s[c * f.sourcePlaneBytes]), m, a));
    }
  });
}

// Effect walk of these modes: truncated alpha gain; knock-out and graded
// knock-out rewrite also with a coverage of 0.
template <class Rule>
void StoredValueEffect(const FxArgs& e, UInt32 flags, Rule rule) {
  // The pixel lambda ignores the two values before k, so the rule takes three arguments here and
  // four in the layer walk. It writes colour only and leaves alpha to FxKernel.
  FxKernel(
      e, flags, FxSkipRules{true, true, false}, [](FxVariant) { return false; },
      [&](unsigned char* px, int32_t, int32_t, int32_t k) {
        for (int32_t c = 0; c < e.channels; ++c) {
          unsigned char& D = px[c * e.destinationPlaneBytes];
          D = clamp255(rule(static_cast<int32_t>(D), static_cast<int32_t>(e.colour[c]), k));
        }
      });
}

// Inner effect walk: ForEachInnerPixel supplies the coverage k of each pixel and is handed invert,
// and the lambda stores the clamped result. It takes the same three-argument rule as
// StoredValueEffect, so one makeRule serves both.
template <class Rule>
void StoredValueInner(const FxArgs& e, bool invert, Rule rule) {
  ForEachInnerPixel(e, invert, [&](int32_t k, int32_t, unsigned char* px) {
    for (int32_t c = 0; c < e.channels; ++c) {
      unsigned char& D = px[c * e.destinationPlaneBytes];
      D = clamp255(rule(static_cast<int32_t>(D), static_cast<int32_t>(e.colour[c]), k));
    }
  });
}

// One named variant kernel: the effect walk with its variant and channel
// count fixed.
template <class Rule>
void StoredValueVariant(FxVariant v, SInt32 channels, SInt32 width, SInt32 height, const unsigned char* matte,
                        SInt32 matteRowBytes, unsigned char* destination, SInt32 destinationRowBytes,
                        SInt32 destinationPlaneBytes, SInt32 opacity, const unsigned char* colour,
                        unsigned char* alpha, const unsigned char* mask, SInt32 maskRowBytes, Rule rule) {
  // The matte and both knock-out variants do nothing without a matte; only kNoMatte goes on with a
  // null pointer.
  if (v != kNoMatte && !matte) return;
  // The variant is turned back into the flag bits and matte pointer that the effect walk takes.
  // Graded knock-out needs both bits; kMatte and kNoMatte both give 0 and differ only in the matte
  // passed below.
  const UInt32 flags = v == kGradedKnockOut ? kEffectKnockOut | kEffectGradedKnockOut
                       : v == kKnockOut     ? kEffectKnockOut
                                            : 0u;
  // For kNoMatte a matte from the caller is dropped here, so it cannot reach the walk.
  StoredValueEffect(MakeFxArgs(width, height, v == kNoMatte ? nullptr : matte, matteRowBytes, destination,
                               destinationRowBytes, destinationPlaneBytes, opacity, channels, colour, alpha, mask,
                               maskRowBytes),
                    flags, rule);
}

}  // namespace blendcalc

// The twelve variant kernels and three inner kernels of a stored-value mode
// and the two entries that choose among them; makeRule() gives the mode's
// rule(D, c, k).
#define KELVANE_VARIANT_DEF(Name, suffix, variant, channels, makeRule)                                              \
  void Name##suffix(KELVANE_VARIANT_ARGS) {                                                                 \
    blendcalc::StoredValueVariant(blendcalc::variant, channels, width, height, matte, matteRowBytes,         \
                                  destination, destinationRowBytes, destinationPlaneBytes, opacity, colour,  \
                                  accumulatedAlpha, transparencyMask, maskRowBytes, makeRule());             \
  }
// One-channel kernels take no plane stride and pass 0: a channel is reached at c *
// destinationPlaneBytes, and c is only ever 0.
#define KELVANE_VARIANT_DEF_1(Name, suffix, variant, makeRule)                                                      \
  void Name##suffix(KELVANE_VARIANT_ARGS_1) {                                                               \
    blendcalc::StoredValueVariant(blendcalc::variant, 1, width, height, matte, matteRowBytes, destination,   \
                                  destinationRowBytes, 0, opacity, colour, accumulatedAlpha, transparencyMask, \
                                  maskRowBytes, makeRule());                                                 \
  }
// mode names the fxblendmodes members and the inner kernels, Name the variant kernels. The kernel
// tables are indexed by VariantOf(flags, matte), so their order (graded knock-out, knock-out,
// matte, no matte) must stay in step with its results. Channel counts other than 1, 3 and 4 leave
// the destination alone. The one-channel inner kernel takes its colour by value and passes its
// address on as an array of one. The expansion defines global functions and fxblendmodes members,
// so it belongs outside any namespace.
#define KELVANE_STORED_VALUE_KERNELS(mode, Name, makeRule)                                                  \
  KELVANE_VARIANT_DEF(Name, 4ChanKO, kGradedKnockOut, 4, makeRule)                                          \
  KELVANE_VARIANT_DEF(Name, 4ChanKOSansShadowMap, kKnockOut, 4, makeRule)                                   \
  KELVANE_VARIANT_DEF(Name, 4Chan, kMatte, 4, makeRule)                                                     \
  KELVANE_VARIANT_DEF(Name, 4ChanSansShadowMap, kNoMatte, 4, makeRule)                                      \
  KELVANE_VARIANT_DEF(Name, 3ChanKO, kGradedKnockOut, 3, makeRule)                                          \
  KELVANE_VARIANT_DEF(Name, 3ChanKOSansShadowMap, kKnockOut, 3, makeRule)                                   \
  KELVANE_VARIANT_DEF(Name, 3Chan, kMatte, 3, makeRule)                                                     \
  KELVANE_VARIANT_DEF(Name, 3ChanSansShadowMap, kNoMatte, 3, makeRule)                                      \
  KELVANE_VARIANT_DEF_1(Name, 1ChanKO, kGradedKnockOut, makeRule)                                           \
  KELVANE_VARIANT_DEF_1(Name, 1ChanKOSansShadowMap, kKnockOut, makeRule)                                    \
  KELVANE_VARIANT_DEF_1(Name, 1Chan, kMatte, makeRule)                                                      \
  KELVANE_VARIANT_DEF_1(Name, 1ChanSansShadowMap, kNoMatte, makeRule)                                       \
  void fxblendmodes::mode(KELVANE_FX_ARGS, UInt32 flags) {                                                  \
    using Kernel = void (*)(KELVANE_VARIANT_ARGS);                                                          \
    using Kernel1 = void (*)(KELVANE_VARIANT_ARGS_1);                                                       \
    static const Kernel four[4] = {Name##4ChanKO, Name##4ChanKOSansShadowMap, Name##4Chan,                  \
                                   Name##4ChanSansShadowMap};                                               \
    static const Kernel three[4] = {Name##3ChanKO, Name##3ChanKOSansShadowMap, Name##3Chan,                 \
                                    Name##3ChanSansShadowMap};                                              \
    static const Kernel1 one[4] = {Name##1ChanKO, Name##1ChanKOSansShadowMap, Name##1Chan,                  \
                                   Name##1ChanSansShadowMap};                                               \
    const int v = blendcalc::VariantOf(flags, matte);                                                       \
    if (channelCount == 4 || channelCount == 3)                                                             \
      (channelCount == 4 ? four : three)[v](width, height, matte, matteRowBytes, destination,               \
                                            destinationRowBytes, destinationPlaneBytes, opacity, colour,    \
                                            accumulatedAlpha, transparencyMask, maskRowBytes);              \
    else if (channelCount == 1)                                                                             \
      one[v](width, height, matte, matteRowBytes, destination, destinationRowBytes, opacity, colour,        \
             accumulatedAlpha, transparencyMask, maskRowBytes);                                             \
  }                                                                                                         \
  void ovr##mode##4(KELVANE_INNER_ARGS) {                                                                   \
    blendcalc::StoredValueInner(                                                                            \
        blendcalc::MakeFxArgs(width, height, matte, matteRowBytes, destination, destinationRowBytes,        \
                              destinationPlaneBytes, opacity, 4, colour, accumulatedAlpha, transparencyMask, \
                              maskRowBytes),                                                                \
        invertMatte, makeRule());                                                                           \
  }                                                                                                         \
  void ovr##mode##3(KELVANE_INNER_ARGS) {                                                                   \
    blendcalc::StoredValueInner(                                                                            \
        blendcalc::MakeFxArgs(width, height, matte, matteRowBytes, destination, destinationRowBytes,        \
                              destinationPlaneBytes, opacity, 3, colour, accumulatedAlpha, transparencyMask, \
                              maskRowBytes),                                                                \
        invertMatte, makeRule());                                                                           \
  }                                                                                                         \
  void ovr##mode##1(KELVANE_INNER_ARGS_1) {                                                                 \
    blendcalc::StoredValueInner(                                                                            \
        blendcalc::MakeFxArgs(width, height, matte, matteRowBytes, destination, destinationRowBytes, 0,     \
                              opacity, 1, &colour, accumulatedAlpha, transparencyMask, maskRowBytes),       \
        invertMatte, makeRule());                                                                           \
  }                                                                                                         \
  void fxblendmodes::ovr##mode(KELVANE_FX_ARGS, bool invertMatte) {                                         \
    if (channelCount == 4)                                                                                  \
      ovr##mode##4(width, height, matte, matteRowBytes, destination, destinationRowBytes,                   \
                   destinationPlaneBytes, opacity, colour, accumulatedAlpha, transparencyMask, maskRowBytes,  \
                   invertMatte);                                                                            \
    else if (channelCount == 3)                                                                             \
      ovr##mode##3(width, height, matte, matteRowBytes, destination, destinationRowBytes,                   \
                   destinationPlaneBytes, opacity, colour, accumulatedAlpha, transparencyMask, maskRowBytes,  \
                   invertMatte);                                                                            \
    else if (channelCount == 1)                                                                             \
      ovr##mode##1(width, height, matte, matteRowBytes, destination, destinationRowBytes, opacity,          \
                   colour[0], accumulatedAlpha, transparencyMask, maskRowBytes, invertMatte);               \
  }

namespace blendcalc {

// At full coverage this is b + s - 255: b = 100 and s = 55 give -100, which the walks clamp to 0.
// s = 255 leaves b alone at any coverage.
inline int32_t LinearBurn(int32_t b, int32_t s, int32_t k) { return b - tdiv(k * (255 - s)); }
// The coverage scales s before the addition: s = 100 at k = 128 adds 12800 / 255 = 50.
inline int32_t LinearDodge(int32_t b, int32_t s, int32_t k) { return b + tdiv(k * s); }
// Linear light with the rounded division, negative products moved down by
// one first.
inline int32_t LinearLightRounded(int32_t b, int32_t s, int32_t k) {
  // At full coverage the closing - 1 turns 2 * s - 255 into 2 * s - 256: s = 200 gives 145 - 1 =
  // 144. With k = 128 the product 18560 rounds to 73, so b rises by 72. A coverage of 0 still
  // gives b - 1.
  int32_t x = k * (2 * s - 255);
  if (x < 0) x -= 1;
  return b + rdiv(x) - 1;
}
// The truncating form of the general layer loop.
inline int32_t LinearLightTruncated(int32_t b, int32_t s, int32_t k) {
  // Integer division truncates toward zero, so the extra - 1 makes a product of -254 count as -1
  // instead of 0. For s = 200 and k = 128, 18560 / 255 gives 72 and b rises by 71, one less than
  // in the rounded form.
  const int32_t x = k * (2 * s - 255);
  return b + (x < 0 ? (x - 1) / 255 : x / 255) - 1;
}

// Pin light and vivid light targets of a blend value c.
inline int32_t DarkTarget(int32_t c) { return (255 * c + 64) / 128; }
// Each target spreads one half of the range of c over about 0..255. DarkTarget gives 0 for 0, 128
// for 64 and 253 for 127; LightTarget gives 0 for 128, 129 for 192 and 255 for 255, where the
// second term supplies the one that doubling 127 lacks.
inline int32_t LightTarget(int32_t c) { return 2 * (c - 128) + (c - 128) / 64; }

// c sets a limit, not an amount: a dark c only pulls down values above its target, a light c only
// lifts values below its target, and 128 changes nothing. For k in 0..255 the result stays between
// x and the target.
inline int32_t PinLight(int32_t x, int32_t c, int32_t k) {
  if (c <= 127) {
    const int32_t t = DarkTarget(c);
    // With x = 200, c = 64 and k = 128 the target is 128, and 72 * 128 / 255 = 36 takes x down to
    // 164.
    return x > t ? x - (x - t) * k / 255 : x;
  }
  if (c >= 129) {
    const int32_t t = LightTarget(c);
    return x < t ? x + (t - x) * k / 255 : x;
  }
  return x;
}

inline int32_t VividLight(const unsigned char* white, int32_t x, int32_t c, int32_t k) {
  // Full coverage has a branch of its own because the dark side differs: here it looks up the
  // inverted x in the table, while partial coverage multiplies.
  if (k == 255) {
    // c = 255 has the target 255 and would select column 0, so it is answered directly; c = 254
    // has the target 253 and selects column 2.
    if (c >= 128) return c == 255 ? 255 : B(white, x, 255 - LightTarget(c));
    // c = 0 is kept off column 0 in the same way; c = 1 already has the target 2.
    return c == 0 ? 0 : 255 - B(white, 255 - x, DarkTarget(c));
  }
  // k is at most 254 here, so the scaled target is at most 254 and the column at least 1, even for
  // c = 255.
  if (c >= 128) return B(white, x, 255 - tdiv(k * LightTarget(c)));
  // With x = 200, c = 64 and k = 128 the target is 128: 128 * 127 / 255 = 63 leaves a factor of
  // 192, and 200 * 192 / 255 = 150.
  return tdiv(x * (255 - tdiv(k * (255 - DarkTarget(c)))));
}

}  // namespace blendcalc
