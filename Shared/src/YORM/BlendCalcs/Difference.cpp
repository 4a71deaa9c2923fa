// Difference: the absolute difference of the two operands.
#include "BlendCalcs/BlendFrames.h"
#include "BlendCalcs/OpaqueRuns.h"

using namespace blendcalc;

// Premultiplies each backdrop channel by the old alpha and each source channel by the mask, takes
// the absolute difference and divides it by the new alpha. That alpha a2 is computed whether or
// not update is set, so update decides just whether the alpha plane is written. The vector
// functions repeat the arithmetic of the scalar lambda, since pixels of one row may go through
// either.
void blendmodes::difference(const BlendInfo& source, const BlendInfo& destination, const unsigned char* mask,
                            bool update) {
  const LayerFrame f = MakeLayerFrame(source, destination, mask);
#if defined(__SSE2__)
  // Over an opaque pixel: D' = |D - rounded(S m / 255)|.
  const auto opaque = [](int32_t, __m128i D, __m128i S, __m128i m) {
    const __m128i Q = v16::RDiv(v16::Mul(S, m));
    // Of the two saturating subtractions at least one is 0, so OR-ing them gives the absolute
    // difference: D = 50 and Q = 200 give 0 | 150 = 150.
    return _mm_or_si128(_mm_subs_epu16(D, Q), _mm_subs_epu16(Q, D));
  };
  const auto newAlpha = [](__m128i a, __m128i m) {
    using namespace v16;
    return Add(a, TDiv(Mul(Sub(Set(255), a), m)));
  };
  const auto general = [=](int32_t, __m128i D, __m128i S, __m128i m, __m128i a) {
    using namespace v16;
    const __m128i P = RDiv(Mul(D, a)), Q = RDiv(Mul(S, m));
    return DivBack(_mm_or_si128(_mm_subs_epu16(P, Q), _mm_subs_epu16(Q, P)), newAlpha(a, m));
  };
#else
  const int opaque = 0, general = 0, newAlpha = 0;
#endif
  ForEachLayerPixelInRuns(WideModeRuns(wide::kDifference, update, f), opaque, general, newAlpha, update, [&, f](int32_t m, unsigned char& alpha, const unsigned char* s, unsigned char* d) {
    // A copy, because alpha is a reference that may be overwritten two lines down while P still
    // needs the old value.
    const int32_t a = alpha;
    const int32_t a2 = a + tdiv((255 - a) * m);
    if (update) alpha = static_cast<unsigned char>(a2);
    for (int32_t c = 0; c < f.channels; ++c) {
      unsigned char& D = d[c * f.destinationPlaneBytes];
      const int32_t P = rdiv(D * a);
      const int32_t Q = rdiv(s[c * f.sourcePlaneBytes] * m);
      const int32_t q = DivBack(P > Q ? P - Q : Q - P, a2);
      // Capped before the cast, which would wrap a larger quotient.
      D = static_cast<unsigned char>(q > 255 ? 255 : q);
    }
  });
}

void fxblendmodes::difference(KELVANE_FX_ARGS, UInt32 flags) {
  const FxArgs e = KELVANE_FX_FORWARD;
  const unsigned char* white = WhiteWorldTable();
  FxKernel(
      e, flags, FxSkipRules{true, true, true}, [](FxVariant) { return false; },
      [&](unsigned char* px, int32_t a, int32_t, int32_t k) {
        for (int32_t c = 0; c < e.channels; ++c) {
          unsigned char& D = px[c * e.destinationPlaneBytes];
          const int32_t P = rdiv(D * a);
          // Truncated here, whereas the layer worker rounds the same product: colour 101 at k =
          // 128 gives 12928 / 255 = 50.7, hence 50 here and 51 there. The vector body has to
          // truncate as well.
          const int32_t Q = tdiv(e.colour[c] * k);
          D = B(white, P > Q ? P - Q : Q - P, a);
        }
      }
#if defined(__SSE2__)
      ,
      // Over an opaque run: |D - floor(u k / 255)|.
      EffectRuns([](int32_t, __m128i D, __m128i u, __m128i k) {
        const __m128i Q = v16::TDiv(v16::Mul(u, k));
        return _mm_or_si128(_mm_subs_epu16(D, Q), _mm_subs_epu16(Q, D));
      })
#endif
  );
}

// Works on the stored D directly, with no premultiplying and no division, and leaves alpha alone.
void fxblendmodes::ovrdifference(KELVANE_FX_ARGS, bool invertMatte) {
  const FxArgs e = KELVANE_FX_FORWARD;
  ForEachInnerPixel(e, invertMatte, [&](int32_t k, int32_t, unsigned char* px) {
    for (int32_t c = 0; c < e.channels; ++c) {
      unsigned char& D = px[c * e.destinationPlaneBytes];
      const int32_t Q = tdiv(e.colour[c] * k);
      D = static_cast<unsigned char>(D > Q ? D - Q : Q - D);
    }
  });
}
