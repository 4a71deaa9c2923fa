// Exclusion: s + b - 2sb/255, the difference at the extremes and near
// mid-grey for mid-grey operands.
#include "BlendCalcs/BlendFrames.h"
#include "BlendCalcs/OpaqueRuns.h"
#include "BlendCalcs/BlendOperators.h"

using namespace blendcalc;

// Blends on the backdrop premultiplied by the old alpha, then divides by the new alpha a2. As with
// difference, a2 is used for the division even when update is false and the alpha plane keeps its
// value.
void blendmodes::exclusion(const BlendInfo& source, const BlendInfo& destination, const unsigned char* mask,
                           bool update) {
  const LayerFrame f = MakeLayerFrame(source, destination, mask);
#if defined(__SSE2__)
  // Over an opaque pixel: the truncated step from D towards X(S, D) by m.
  const auto opaque = [](int32_t, __m128i D, __m128i S, __m128i m) {
    using namespace v16;
    const __m128i P = TDiv(Mul(S, D));
    // S = 200 and D = 100 give P = 78 and a target of 300 - 156 = 144; at m = 128 the step is 44 *
    // 128 / 255, truncated to 22, so D becomes 122.
    return TStep(D, Sub(Add(S, D), Add(P, P)), m);
  };
  // Elsewhere the new alpha rounds its gain.
  const auto newAlpha = [](__m128i a, __m128i m) {
    using namespace v16;
    // Has to agree with the rdiv in the scalar lambda. From a = 100 at m = 52 the gain is 8060 /
    // 255 = 31.6, so 32 is added where truncation would add 31.
    return Add(a, RDiv(Mul(Sub(Set(255), a), m)));
  };
  const auto general = [=](int32_t, __m128i D, __m128i S, __m128i m, __m128i a) {
    using namespace v16;
    const __m128i P = RDiv(Mul(D, a));
    const __m128i Y = TDiv(Mul(S, P));
    // The step starts from the premultiplied P, not from D, and the division by the new alpha
    // comes last.
    return DivBack(TStep(P, Sub(Add(S, P), Add(Y, Y)), m), newAlpha(a, m));
  };
#else
  const int opaque = 0, general = 0, newAlpha = 0;
#endif
  ForEachLayerPixelInRuns(WideModeRuns(wide::kExclusion, update, f), opaque, general, newAlpha, update, [&, f](int32_t m, unsigned char& alpha, const unsigned char* s, unsigned char* d) {
    const int32_t a = alpha;
    const int32_t a2 = a + rdiv((255 - a) * m);
    if (update) alpha = static_cast<unsigned char>(a2);
    for (int32_t c = 0; c < f.channels; ++c) {
      unsigned char& D = d[c * f.destinationPlaneBytes];
      const int32_t P = rdiv(D * a);
      const int32_t r = blendops::iexclusion(s[c * f.sourcePlaneBytes], static_cast<unsigned char>(P), static_cast<UInt32>(m));
      const int32_t q = DivBack(r, a2);
      D = static_cast<unsigned char>(q > 255 ? 255 : q);
    }
  });
}

void fxblendmodes::exclusion(KELVANE_FX_ARGS, UInt32 flags) {
  const FxArgs e = KELVANE_FX_FORWARD;
  // These checks come before any write, so an unsupported channel count or an absent plane leaves
  // alpha unchanged too. Only the variant without a matte can do without that plane, and it
  // requires the mask instead.
  if (e.channels != 1 && e.channels != 3 && e.channels != 4) return;
  const FxVariant v = VariantOf(flags, e.matte);
  if (v != kNoMatte && !e.matte) return;
  if (v == kNoMatte && !e.mask) return;
  const unsigned char* white = WhiteWorldTable();
  // Three-channel knock-out leaves a pixel whose matte byte is 0 untouched.
  const bool threeChannelKnockOut = e.channels == 3 && (v == kKnockOut || v == kGradedKnockOut);
  const FxSkipRules rules{true, true, true};
  auto pixel = [&](int32_t matteByte, int32_t mk, unsigned char& alpha, unsigned char* px) {
    if (threeChannelKnockOut && matteByte == 0) return;
    // Yields two separate amounts: k0 raises the alpha and k steps the colour, and either part may
    // be switched off for a pixel.
    const FxPixel p = FxCoverage(v, rules, e.channels, e.opacity, matteByte, mk);
    if (!p.raiseAlpha && !p.applyColour) return;
    // Read before alpha is raised, since both the premultiplying and the table lookup that undoes
    // it must use the same old alpha.
    const int32_t a = alpha;
    // The gain is truncated here, unlike the rounded gain of the layer form.
    if (p.raiseAlpha) alpha = static_cast<unsigned char>(a + tdiv((255 - a) * p.k0));
    if (!p.applyColour) return;
    for (int32_t c = 0; c < e.channels; ++c) {
      unsigned char& D = px[c * e.destinationPlaneBytes];
      const int32_t P = rdiv(D * a);
      D = B(white, blendops::iexclusion(e.colour[c], static_cast<unsigned char>(P), static_cast<UInt32>(p.k)), a);
    }
  };
#if defined(__SSE2__)
  // Over an opaque run of the matte variant: the truncated step of D
  // towards X(u, D) by k.
  const auto runs = EffectRuns([](int32_t, __m128i D, __m128i u, __m128i k) {
    using namespace v16;
    const __m128i Y = TDiv(Mul(u, D));
    return TStep(D, Sub(Add(u, D), Add(Y, Y)), k);
  });
  // A true result means the pixels are done; running the loop below as well would apply the effect
  // twice.
  if (runs(e, v, rules, pixel)) return;
#endif
  ForEachFxPixel(e, v, pixel);
}

void fxblendmodes::ovrexclusion(KELVANE_FX_ARGS, bool invertMatte) {
  const FxArgs e = KELVANE_FX_FORWARD;
  // The stored D goes into the formula as it is, without regard to its alpha, and alpha is not
  // changed.
  ForEachInnerPixel(e, invertMatte, [&](int32_t k, int32_t, unsigned char* px) {
    for (int32_t c = 0; c < e.channels; ++c) {
      unsigned char& D = px[c * e.destinationPlaneBytes];
      D = blendops::iexclusion(e.colour[c], D, static_cast<UInt32>(k));
    }
  });
}
