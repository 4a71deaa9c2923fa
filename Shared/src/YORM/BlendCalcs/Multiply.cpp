// Multiply: every channel of the composite multiplied by the layer's (or
// the effect colour's) value faded towards white by its coverage.
#include "BlendCalcs/BlendFrames.h"
#include "BlendCalcs/OpaqueRuns.h"

using namespace blendcalc;

// Multiplies 8-bit planar pixels in place by a source image or a flat colour. The layer and outer
// effect paths share one scheme: the old value is laid over white by its old alpha, multiplied by
// the faded source, and turned back through the black table with the new alpha. The layer path
// goes from wide blocks to runs of sixteen to single pixels; the effect path chooses by channel
// count and variant. The inner effect path uses neither alpha nor table in its arithmetic.
// Truncated and rounded divisions differ between paths and decide the result bytes, so they are
// not interchangeable.
void blendmodes::multiply(const BlendInfo& source, const BlendInfo& destination, const unsigned char* mask,
                          bool update) {
  const LayerFrame f = MakeLayerFrame(source, destination, mask);
  const unsigned char* table = BlackWorldTable();
#if defined(__SSE2__)
  // Over an opaque pixel: D' = floor(D (255 - floor(m (255 - S) / 255)) / 255).
  const auto opaque = [](int32_t, __m128i D, __m128i S, __m128i m) {
    using namespace v16;
    // With D = 200, S = 128 and m = 128 the faded source is 255 - 63 = 192, and 38,400 / 255
    // truncates to 150. The products stay at or below 65,025, so they fit unsigned 16-bit lanes.
    return TDiv(Mul(D, Sub(Set(255), TDiv(Mul(m, Sub(Set(255), S))))));
  };
  // Elsewhere: g over white with the old alpha, the faded source, their
  // product turned back through the black table with the new alpha.
  const auto newAlpha = [](__m128i a, __m128i m) {
    using namespace v16;
    // Must truncate exactly as the scalar a2 below, or pixels in a run and pixels after it would
    // differ.
    return Add(a, TDiv(Mul(Sub(Set(255), a), m)));
  };
  const auto general = ByReciprocal([=](int32_t, __m128i D, __m128i S, __m128i m, __m128i a, const v16::Reciprocal& q) {
    using namespace v16;
    // At alpha 0 this gives 255 whatever D holds, so the stale value of an empty pixel has no
    // influence.
    const __m128i g = Sub(Set(255), TDiv(Mul(Sub(Set(255), D), a)));
    const __m128i sf = Sub(Set(255), TDiv(Mul(m, Sub(Set(255), S))));
    // For D = 100, S = 128 and a = m = 128: g = 178, sf = 192, their product 134, the new alpha
    // 191, and the table entry 93.
    return BlackWorldBy(TDiv(Mul(g, sf)), q);
  });
#else
  // Only placeholders for the template arguments; without SSE2 the walk ignores them and calls the
  // per-pixel form.
  const int opaque = 0, general = 0, newAlpha = 0;
#endif
  // The wide body runs while this argument is evaluated, and the walk gets just the columns left
  // over. The captured f is still the full frame, which is harmless because only its channel count
  // and plane steps are read here.
  ForEachLayerPixelInRuns(WideModeRuns(wide::kMultiply, update, f), opaque, general, newAlpha, update, [&, f](int32_t m, unsigned char& alpha, const unsigned char* s, unsigned char* d) {
    // Copied first because alpha refers to the stored byte, and every channel below still needs
    // the old value.
    const int32_t a = alpha;
    // The mask byte is at least 1 here, so a2 is at least 1 and column 0 of the table is not read.
    // It is used for the look-up even when update is false.
    const int32_t a2 = a + tdiv((255 - a) * m);
    if (update) alpha = static_cast<unsigned char>(a2);
    for (int32_t c = 0; c < f.channels; ++c) {
      unsigned char& D = d[c * f.destinationPlaneBytes];
      const int32_t g = 255 - tdiv((255 - D) * a);
      const int32_t sf = 255 - tdiv(m * (255 - s[c * f.sourcePlaneBytes]));
      D = B(table, tdiv(g * sf), a2);
    }
  });
}

// Four channels, matte present, no knock-out: one pass with every channel
// unrolled; the opacity multiplication is skipped at full opacity.
void fxblendmult4chanNoKOPlusShadMap(SInt32 width, SInt32 height, SInt32 opacity, unsigned char* destination,
                                     SInt32 matteRowBytes, SInt32 destinationRowBytes, unsigned char* alpha,
                                     const unsigned char* matte, UInt32 c0, UInt32 c1, UInt32 c2, UInt32 c3,
                                     const unsigned char* table, SInt32 destinationPlaneBytes) {
  // The caller passes 255 - colour, so the fade below needs no subtraction per pixel.
  const int32_t inv[4] = {static_cast<int32_t>(c0), static_cast<int32_t>(c1), static_cast<int32_t>(c2),
                          static_cast<int32_t>(c3)};
  for (SInt32 y = 0; y < height; ++y) {
    for (SInt32 x = 0; x < width; ++x) {
      const int32_t k = opacity == 255 ? matte[x] : tdiv(opacity * matte[x]);
      // A small matte can vanish under the opacity: 100 * 2 / 255 truncates to 0, and the pixel
      // keeps both colour and alpha.
      if (k == 0) continue;
      const int32_t a = alpha[x];
      // The gain is rounded here, while the layer walk truncates it: for a = k = 128 this stores
      // 192, not 191.
      const int32_t a2 = a + rdiv((255 - a) * k);
      alpha[x] = static_cast<unsigned char>(a2);
      for (int c = 0; c < 4; ++c) {
        unsigned char& D = destination[x + c * destinationPlaneBytes];
        const int32_t g = 255 - rdiv((255 - D) * a);
        const int32_t cf = 255 - rdiv(inv[c] * k);
        D = B(table, rdiv(g * cf), a2);
      }
    }
    // The matte has its own row step; alpha rows are spaced like destination rows.
    matte += matteRowBytes;
    destination += destinationRowBytes;
    alpha += destinationRowBytes;
  }
}

// Four channels, no matte, no knock-out: the colour factors are faded by the
// opacity once per call; the mask only raises the alpha.
void fxblendmult4chanNoKO(SInt32 width, SInt32 height, SInt32 opacity, unsigned char* destination, SInt32,
                          SInt32 destinationRowBytes, SInt32 maskRowBytes, unsigned char* alpha,
                          const unsigned char* mask, UInt32 c0, UInt32 c1, UInt32 c2, UInt32 c3,
                          const unsigned char* table, SInt32 destinationPlaneBytes) {
  // At opacity 0 the factors would all be 255, yet pixels would still pass through the table, and
  // those with alpha 0 would read column 0 and turn to 0.
  if (opacity == 0) return;
  // An inverted colour of 255 at opacity 128 gives a factor of 127.
  const int32_t cf[4] = {255 - rdiv(static_cast<int32_t>(c0) * opacity),
                         255 - rdiv(static_cast<int32_t>(c1) * opacity),
                         255 - rdiv(static_cast<int32_t>(c2) * opacity),
                         255 - rdiv(static_cast<int32_t>(c3) * opacity)};
  for (SInt32 y = 0; y < height; ++y) {
    for (SInt32 x = 0; x < width; ++x) {
      // The test is on the mask, not on k0: where k0 truncates to 0 the alpha stays, but the
      // colour factor still applies in full.
      if (mask[x] == 0) continue;
      const int32_t k0 = opacity == 255 ? mask[x] : tdiv(opacity * mask[x]);
      const int32_t a = alpha[x];
      const int32_t a2 = a + rdiv((255 - a) * k0);
      alpha[x] = static_cast<unsigned char>(a2);
      for (int c = 0; c < 4; ++c) {
        unsigned char& D = destination[x + c * destinationPlaneBytes];
        const int32_t g = 255 - rdiv((255 - D) * a);
        D = B(table, rdiv(g * cf[c]), a2);
      }
    }
    mask += maskRowBytes;
    destination += destinationRowBytes;
    alpha += destinationRowBytes;
  }
}

void fxblendmodes::multiply(KELVANE_FX_ARGS, UInt32 flags) {
  const FxArgs e = KELVANE_FX_FORWARD;
  if (e.channels != 1 && e.channels != 3 && e.channels != 4) return;
  const unsigned char* table = BlackWorldTable();
  const FxVariant v = VariantOf(flags, e.matte);
  // Each variant needs its own plane: the matte for all but kNoMatte, the mask for that one.
  if (v != kNoMatte && !e.matte) return;
  if (v == kNoMatte && !e.mask) return;
  if (e.channels == 4 && v == kMatte) {
    fxblendmult4chanNoKOPlusShadMap(e.width, e.height, e.opacity, e.destination, e.matteRowBytes,
                                    e.destinationRowBytes, e.alpha, e.matte, 255u - e.colour[0], 255u - e.colour[1],
                                    255u - e.colour[2], 255u - e.colour[3], table, e.destinationPlaneBytes);
    return;
  }
  if (e.channels == 4 && v == kNoMatte) {
    fxblendmult4chanNoKO(e.width, e.height, e.opacity, e.destination, e.matteRowBytes, e.destinationRowBytes,
                         e.maskRowBytes, e.alpha, e.mask, 255u - e.colour[0], 255u - e.colour[1], 255u - e.colour[2],
                         255u - e.colour[3], table, e.destinationPlaneBytes);
    return;
  }
  FxSkipRules rules;
  if (e.channels == 1) rules.knockOutAtZero = rules.gradedAtZero = true;
  auto pixel = [&](int32_t matte, int32_t mk, unsigned char& alpha, unsigned char* px) {
    FxPixel p;
    if (e.channels == 4) {
      // Knock-out on four channels: a fully covered pixel is skipped whole;
      // elsewhere the colour is applied also with k = 0.
      if (mk == 255) return;
      p = FxCoverage(v, FxSkipRules{true, true, false}, 4, e.opacity, matte, mk);
    } else {
      p = FxCoverage(v, rules, e.channels, e.opacity, matte, mk);
    }
    if (!p.raiseAlpha && !p.applyColour) return;
    const int32_t a = alpha;
    // The alpha rises by k0 while the colour is faded by k; the two are kept apart because a
    // variant may apply one without the other.
    const int32_t a2 = p.raiseAlpha ? a + tdiv((255 - a) * p.k0) : a;
    alpha = static_cast<unsigned char>(a2);
    if (!p.applyColour) return;
    const int32_t k = p.k;
    for (int32_t c = 0; c < e.channels; ++c) {
      unsigned char& D = px[c * e.destinationPlaneBytes];
      const int32_t u = e.colour[c];
      const int32_t g = 255 - rdiv((255 - D) * a);
      int32_t r;
      // Channels 0 and 1 of three round both divisions; the rest truncate. 38,400 / 255 is 151
      // rounded and 150 truncated. The run rule below has to follow the same split.
      if (e.channels == 3 && c < 2) r = rdiv(g * (255 - rdiv((255 - u) * k)));
      else if (e.channels == 1) r = tdiv(g * (255 - tdiv(k * (255 - u))));
      else r = tdiv(g * (255 - tdiv((255 - u) * k)));
      D = B(table, r, a2);
    }
  };
#if defined(__SSE2__)
  // Over an opaque run of the matte variant (one and three channels): D
  // times the colour faded by k, rounded on channels 0 and 1 of three.
  const bool three = e.channels == 3;
  const auto runs = EffectRuns([three](int32_t c, __m128i D, __m128i u, __m128i k) {
    using namespace v16;
    const __m128i x = Mul(Sub(Set(255), u), k);
    if (three && c < 2) return RDiv(Mul(D, Sub(Set(255), RDiv(x))));
    return TDiv(Mul(D, Sub(Set(255), TDiv(x))));
  });
  // The runs answer false for variants other than the matte one without touching a pixel, so the
  // walk below then does all the work.
  if (runs(e, v, rules, pixel)) return;
#endif
  ForEachFxPixel(e, v, pixel);
}

void fxblendmodes::ovrmultiply(KELVANE_FX_ARGS, bool invertMatte) {
  const FxArgs e = KELVANE_FX_FORWARD;
  // The composite counts as opaque: D is multiplied directly, and this code leaves the alpha
  // alone.
  ForEachInnerPixel(e, invertMatte, [&](int32_t k, int32_t, unsigned char* px) {
    for (int32_t c = 0; c < e.channels; ++c) {
      unsigned char& D = px[c * e.destinationPlaneBytes];
      const int32_t u = e.colour[c];
      // Three rounding patterns: one channel truncates the fade and rounds the product, channel 2
      // of three truncates both, the others round both. With u = k = 128 the factor is 192 when
      // truncated and 191 when rounded.
      if (e.channels == 1) D = static_cast<unsigned char>(rdiv(D * (255 - tdiv(k * (255 - u)))));
      else if (e.channels == 3 && c == 2) D = static_cast<unsigned char>(tdiv(D * (255 - tdiv((255 - u) * k))));
      else D = static_cast<unsigned char>(rdiv(D * (255 - rdiv((255 - u) * k))));
    }
  });
}
