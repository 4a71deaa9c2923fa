// Darken keeps, channel by channel, the darker of the blended colour and the
// colour beneath; lighten (Lighten.cpp) the lighter.  Both share the workers
// here.
#include "BlendCalcs/BlendShared.h"
#include "BlendCalcs/OpaqueBlocks.h"
#include "BlendCalcs/OpaqueRuns.h"

namespace blendcalc {

void DarkenOrLightenLayer(bool lighten, const BlendInfo& source, const BlendInfo& destination,
                          const unsigned char* mask, bool update) {
  const LayerFrame f = MakeLayerFrame(source, destination, mask);
  const unsigned char* table = BlackWorldTable();
  if (update && f.channels == 4) {
    (lighten ? lighten4channelsUpdateAlpha : darken4channelsUpdateAlpha)(
        f.width, f.height, f.source, f.destination, f.mask, f.alpha, table, f.sourceRowBytes, f.destinationRowBytes,
        f.sourcePlaneBytes, f.destinationPlaneBytes);
    return;
  }
  if (f.channels <= 0) return;
  // One pixel of the general loop.
  auto pixel = [&](int32_t m, unsigned char& alpha, const unsigned char* s, unsigned char* d) {
    const int32_t a = alpha;
    const int32_t a2 = a + tdiv((255 - a) * m);
    for (int32_t c = 0; c < f.channels; ++c) {
      unsigned char& D = d[c * f.destinationPlaneBytes];
      const int32_t S = s[c * f.sourcePlaneBytes];
      int32_t g = 255 - tdiv((255 - D) * a);
      if (!lighten && S <= g) g = g - tdiv((g - S) * m);
      if (lighten && S >= g) g = g + tdiv((S - g) * m);
      D = B(table, g, a2);
    }
    if (update) alpha = static_cast<unsigned char>(a2);
  };
#if defined(__SSE2__)
  // Where the source wins, the truncated step of g towards it by m; g = D
  // over an opaque run, where the new alpha is 255 and column 255 the
  // identity.
  const auto winner = [lighten](__m128i g, __m128i S, __m128i m) {
    using namespace v16;
    return lighten ? Add(g, TDiv(Mul(_mm_subs_epu16(S, g), m))) : Sub(g, TDiv(Mul(_mm_subs_epu16(g, S), m)));
  };
  const auto opaque = [=](int32_t, __m128i D, __m128i S, __m128i m) { return winner(D, S, m); };
  const auto newAlpha = [](__m128i a, __m128i m) {
    using namespace v16;
    return Add(a, TDiv(Mul(Sub(Set(255), a), m)));
  };
  const auto general = ByReciprocal([=](int32_t, __m128i D, __m128i S, __m128i m, __m128i a, const v16::Reciprocal& q) {
    using namespace v16;
    const __m128i g = Sub(Set(255), TDiv(Mul(Sub(Set(255), D), a)));
    return BlackWorldBy(winner(g, S, m), q);
  });
#else
  const int opaque = 0, general = 0, newAlpha = 0;
#endif
  // Pixels are independent: the wide body may take the whole blocks of
  // every row first and the walk below the columns after them.
  LayerFrame rest = f;
  if (WideBlocks(f)) {
    wide::DarkenOrLightenRuns(lighten, update, WideRows(f));
    rest = AfterWholeBlocks(f);
  }
  ForEachLayerPixelInRuns(rest, opaque, general, newAlpha, update,
                          [&](int32_t m, unsigned char& alpha, const unsigned char* s, unsigned char* d) {
                            pixel(m, alpha, s, d);
                          });
}

void DarkenOrLightenEffect(bool lighten, const FxArgs& e, UInt32 flags) {
  const unsigned char* white = WhiteWorldTable();
  FxKernel(
      e, flags, FxSkipRules{}, [](FxVariant) { return false; },
      [&](unsigned char* px, int32_t a, int32_t, int32_t k) {
        for (int32_t c = 0; c < e.channels; ++c) {
          unsigned char& D = px[c * e.destinationPlaneBytes];
          const int32_t u = e.colour[c];
          int32_t n = rdiv(D * a);
          if (lighten ? n <= u : u <= n) n = rstep(n, u, k);
          D = B(white, n, a);
        }
      }
#if defined(__SSE2__)
      ,
      // Over an opaque run: the rounded step of D towards the colour where
      // the colour wins.
      EffectRuns([lighten](int32_t, __m128i D, __m128i u, __m128i k) {
        using namespace v16;
        return Select(lighten ? Greater(D, u) : Greater(u, D), D, RStep(D, u, k));
      })
#endif
  );
}

void DarkenOrLightenInner(bool lighten, const FxArgs& e, bool invert) {
  ForEachInnerPixel(e, invert, [&](int32_t k, int32_t, unsigned char* px) {
    for (int32_t c = 0; c < e.channels; ++c) {
      unsigned char& D = px[c * e.destinationPlaneBytes];
      const int32_t u = e.colour[c];
      if (lighten ? D <= u : u <= D) D = static_cast<unsigned char>(rstep(D, u, k));
    }
  });
}

}  // namespace blendcalc

void blendmodes::darken(const BlendInfo& s, const BlendInfo& d, const unsigned char* m, bool update) {
  blendcalc::DarkenOrLightenLayer(false, s, d, m, update);
}
void fxblendmodes::darken(KELVANE_FX_ARGS, UInt32 flags) {
  blendcalc::DarkenOrLightenEffect(false, KELVANE_FX_FORWARD, flags);
}
void fxblendmodes::ovrdarken(KELVANE_FX_ARGS, bool invertMatte) {
  blendcalc::DarkenOrLightenInner(false, KELVANE_FX_FORWARD, invertMatte);
}
