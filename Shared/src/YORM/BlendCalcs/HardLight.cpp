// Hard light: a doubled multiply where the blend value is dark and a doubled
// screen where it is light.
#include "BlendCalcs/BlendMidGrey.h"
#include "BlendCalcs/BlendOperators.h"
#include "BlendCalcs/OpaqueRuns.h"

using namespace blendcalc;

void blendmodes::hardlight(const BlendInfo& source, const BlendInfo& destination, const unsigned char* mask,
                           bool update) {
  const LayerFrame f = MakeLayerFrame(source, destination, mask);
  const int32_t opacity = source.opacity < 0 ? 0 : source.opacity > 255 ? 255 : source.opacity;
#if defined(__SSE2__)
  // Over an opaque pixel the weighting leaves D and the new alpha is 255:
  // the truncated step from D towards HL(S, D) by k, a result of 1 stored
  // as 0.
  const auto opaque = [=](int32_t, __m128i D, __m128i S, __m128i m) {
    using namespace v16;
    const __m128i k = TDiv(Mul(m, Set(opacity)));
    const __m128i dark = _mm_srli_epi16(Mul(D, S), 7);
    const __m128i light = Add(D, _mm_srli_epi16(Mul(Sub(Set(255), D), _mm_subs_epu16(S, Set(128))), 7));
    const __m128i r = TStep(D, Select(Greater(S, Set(128)), light, dark), k);
    return _mm_andnot_si128(_mm_cmpeq_epi16(r, Set(1)), r);
  };
  // Elsewhere: weighted around mid-grey with the old alpha, stepped, and
  // unweighted with the new alpha (from k with the update flag, from the
  // mask byte without it).  With the update flag a new alpha of 0 leaves
  // the pixel alone.
  const auto newAlpha = [=](__m128i a, __m128i m) {
    using namespace v16;
    return Add(a, TDiv(Mul(Sub(Set(255), a), TDiv(Mul(m, Set(opacity))))));
  };
  const auto general = [=](int32_t, __m128i D, __m128i S, __m128i m, __m128i a) {
    using namespace v16;
    const __m128i k = TDiv(Mul(m, Set(opacity)));
    const __m128i a2 = Add(a, TDiv(Mul(Sub(Set(255), a), update ? k : m)));
    const __m128i g = MidGreyWeight(D, a);
    const __m128i dark = _mm_srli_epi16(Mul(g, S), 7);
    const __m128i light = Add(g, _mm_srli_epi16(Mul(Sub(Set(255), g), _mm_subs_epu16(S, Set(128))), 7));
    const __m128i r = TStep(g, Select(Greater(S, Set(128)), light, dark), k);
    return Select(_mm_cmpeq_epi16(a2, _mm_setzero_si128()), D, MidGreyUnweight(r, a2));
  };
#else
  const int opaque = 0, general = 0, newAlpha = 0;
#endif
  // The wide body takes the whole blocks of sixteen where it is in use, the
  // walk below the columns after them.
  LayerFrame rest = f;
  if (WideBlocks(f)) {
    wide::Rows rows = WideRows(f);
    rows.opacity = opacity;
    wide::ModeRuns(wide::kHardLight, update, rows);
    rest = AfterWholeBlocks(f);
  }
  ForEachLayerPixelInRuns(rest, opaque, general, newAlpha, update, [&, f](int32_t m, unsigned char& alpha, const unsigned char* s, unsigned char* d) {
    const int32_t k = tdiv(m * opacity);
    const int32_t a = alpha;
    int32_t a2;
    if (update) {
      a2 = a + tdiv((255 - a) * k);
      if (a2 == 0) return;
      alpha = static_cast<unsigned char>(a2);
    } else {
      a2 = a + tdiv((255 - a) * m);
    }
    for (int32_t c = 0; c < f.channels; ++c) {
      unsigned char& D = d[c * f.destinationPlaneBytes];
      const int32_t g = MidGreyWeight(D, a);
      const int32_t r = blendops::ihardlight(s[c * f.sourcePlaneBytes], static_cast<unsigned char>(g), static_cast<UInt32>(k));
      D = static_cast<unsigned char>(MidGreyUnweight(r, a2));
    }
  });
}

namespace blendcalc {

void ContrastEffect(bool hardLight, const FxArgs& e, UInt32 flags) {
  const unsigned char* white = WhiteWorldTable();
  FxKernel(
      e, flags, FxSkipRules{true, true, true}, [](FxVariant) { return false; },
      [&](unsigned char* px, int32_t a, int32_t, int32_t k) {
        for (int32_t c = 0; c < e.channels; ++c) {
          unsigned char& D = px[c * e.destinationPlaneBytes];
          const int32_t u = e.colour[c];
          const int32_t g = rdiv(D * a);
          int32_t v = tstep(g, hardLight ? HardLight(u, g) : OverlayEffect(g, u), k);
          if (hardLight && v == 1) v = 0;
          // The stepped value is premultiplied by the old alpha: turn it back
          // into a colour through that alpha's column, as colour burn does.
          D = B(white, v, a);
        }
      }
#if defined(__SSE2__)
      ,
      // Over an opaque run: the truncated step of D towards OE(D, u) or
      // HL(u, D) by k, hard light storing 1 as 0.
      EffectRuns([hardLight](int32_t, __m128i D, __m128i u, __m128i k) {
        using namespace v16;
        __m128i target;
        if (hardLight) {
          const __m128i dark = _mm_srli_epi16(Mul(D, u), 7);
          const __m128i light = Add(D, _mm_srli_epi16(Mul(Sub(Set(255), D), _mm_subs_epu16(u, Set(128))), 7));
          target = Select(Greater(u, Set(128)), light, dark);
        } else {
          const __m128i e = _mm_subs_epu16(Add(D, D), Set(256));
          const __m128i light = Add(e, TDiv(Mul(Sub(Set(255), e), u)));
          target = Select(Greater(D, Set(127)), light, _mm_srli_epi16(Mul(u, D), 7));
        }
        const __m128i v = TStep(D, target, k);
        return hardLight ? _mm_andnot_si128(_mm_cmpeq_epi16(v, Set(1)), v) : v;
      })
#endif
  );
}

}  // namespace blendcalc

void fxblendmodes::hardlight(KELVANE_FX_ARGS, UInt32 flags) {
  ContrastEffect(true, KELVANE_FX_FORWARD, flags);
}

void fxblendmodes::ovrhardlight(KELVANE_FX_ARGS, bool invertMatte) {
  const FxArgs e = KELVANE_FX_FORWARD;
  ForEachInnerPixel(e, invertMatte, [&](int32_t k, int32_t, unsigned char* px) {
    for (int32_t c = 0; c < e.channels; ++c) {
      unsigned char& D = px[c * e.destinationPlaneBytes];
      int32_t v = tstep(D, HardLight(e.colour[c], D), k);
      if (v == 1) v = 0;
      D = static_cast<unsigned char>(v);
    }
  });
}
