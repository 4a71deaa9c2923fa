// Screen: lightens the destination by the blend colour.  The destination is
// premultiplied towards 0, screened, and turned back through the white table
// with the new alpha.
#include "BlendCalcs/BlendFrames.h"
#include "BlendCalcs/OpaqueRuns.h"

using namespace blendcalc;

void blendmodes::screen(const BlendInfo& source, const BlendInfo& destination, const unsigned char* mask,
                        bool update) {
  const LayerFrame f = MakeLayerFrame(source, destination, mask);
  const unsigned char* white = WhiteWorldTable();
#if defined(__SSE2__)
  // Over an opaque pixel: D' = D + floor(floor((255 - D) S / 255) m / 255).
  const auto opaque = [](int32_t, __m128i D, __m128i S, __m128i m) {
    using namespace v16;
    return Add(D, TDiv(Mul(TDiv(Mul(Sub(Set(255), D), S)), m)));
  };
  // Elsewhere: the destination premultiplied towards 0, screened, and
  // turned back through the white table with the new alpha.
  const auto newAlpha = [](__m128i a, __m128i m) {
    using namespace v16;
    return Add(a, TDiv(Mul(Sub(Set(255), a), m)));
  };
  const auto general = ByReciprocal([=](int32_t, __m128i D, __m128i S, __m128i m, __m128i a, const v16::Reciprocal& q) {
    using namespace v16;
    const __m128i dp = TDiv(Mul(D, a));
    const __m128i t = TDiv(Mul(Sub(Set(255), dp), S));
    return WhiteWorldBy(Add(dp, TDiv(Mul(t, m))), q);
  });
#else
  const int opaque = 0, general = 0, newAlpha = 0;
#endif
  ForEachLayerPixelInRuns(WideModeRuns(wide::kScreen, update, f), opaque, general, newAlpha, update, [&, f](int32_t m, unsigned char& alpha, const unsigned char* s, unsigned char* d) {
    const int32_t a = alpha;
    const int32_t a2 = a + tdiv((255 - a) * m);
    if (update) alpha = static_cast<unsigned char>(a2);
    for (int32_t c = 0; c < f.channels; ++c) {
      unsigned char& D = d[c * f.destinationPlaneBytes];
      const int32_t dp = tdiv(D * a);
      const int32_t t = tdiv((255 - dp) * s[c * f.sourcePlaneBytes]);
      D = B(white, dp + tdiv(t * m), a2);
    }
  });
}

void fxblendmodes::screen(KELVANE_FX_ARGS, UInt32 flags) {
  const FxArgs e = KELVANE_FX_FORWARD;
  const unsigned char* white = WhiteWorldTable();
  const bool four = e.channels == 4;
  FxKernel(
      e, flags, FxSkipRules{true, true, false}, [](FxVariant) { return false; },
      [&](unsigned char* px, int32_t a, int32_t a2, int32_t k) {
        for (int32_t c = 0; c < e.channels; ++c) {
          unsigned char& D = px[c * e.destinationPlaneBytes];
          const int32_t dp = rdiv(D * a);
          int32_t u;
          if (four) u = rdiv(rdiv((255 - dp) * e.colour[c]) * k);
          else u = tdiv(tdiv((255 - dp) * e.colour[c]) * k);
          D = B(white, dp + u, a2);
        }
      }
#if defined(__SSE2__)
      ,
      // Over an opaque run: D + ((255 - D) u / 255) k / 255, rounded on four
      // channels and truncated otherwise.
      EffectRuns([four](int32_t, __m128i D, __m128i u, __m128i k) {
        using namespace v16;
        const __m128i x = Mul(Sub(Set(255), D), u);
        return Add(D, four ? RDiv(Mul(RDiv(x), k)) : TDiv(Mul(TDiv(x), k)));
      })
#endif
  );
}

void fxblendmodes::ovrscreen(KELVANE_FX_ARGS, bool invertMatte) {
  const FxArgs e = KELVANE_FX_FORWARD;
  ForEachInnerPixelRaw(e, invertMatte, [&](int32_t mp, int32_t, unsigned char* px) {
    const int32_t k = e.channels == 4 ? rdiv(e.opacity * mp) : tdiv(e.opacity * mp);
    for (int32_t c = 0; c < e.channels; ++c) {
      unsigned char& D = px[c * e.destinationPlaneBytes];
      const int32_t s = rdiv(e.colour[c] * k);
      D = static_cast<unsigned char>(D + rdiv(s * (255 - D)));
    }
  });
}
