// Colour burn: darkens the composite by dividing its complement by the
// layer's (or effect colour's) value.
#include "BlendCalcs/BlendFrames.h"
#include "BlendCalcs/BlendOperators.h"
#include "BlendCalcs/OpaqueRuns.h"

using namespace blendcalc;

void blendmodes::colorburn(const BlendInfo& source, const BlendInfo& destination, const unsigned char* mask,
                           bool update) {
  const LayerFrame f = MakeLayerFrame(source, destination, mask);
#if defined(__SSE2__)
  // Over an opaque pixel the result is the burn operator itself.  Its faded
  // source x is 0 only for S = 0 and m = 255; dividing by 1 there instead
  // gives 255 for D = 255 and 0 for every other D, as the operator does.
  const auto opaque = [](int32_t, __m128i D, __m128i S, __m128i m) {
    using namespace v16;
    const __m128i x = _mm_max_epi16(Sub(Set(255), TDiv(Mul(m, Sub(Set(255), S)))), Set(1));
    const __m128i q = Quotient(Mul(Sub(Set(255), D), Set(255)), x);
    return _mm_subs_epu16(Set(255), q);
  };
#else
  const int opaque = 0;
#endif
  // The wide body takes the whole blocks of sixteen where it is in use, the
  // walk below the columns after them.
  ForEachLayerPixelWithOpaqueRuns(WideModeRuns(wide::kColorBurn, update, f), opaque, [&, f](int32_t m, unsigned char& alpha, const unsigned char* s, unsigned char* d) {
    const int32_t a = alpha;
    const int32_t a2 = a + rdiv((255 - a) * m);
    if (update) alpha = static_cast<unsigned char>(a2);
    for (int32_t c = 0; c < f.channels; ++c) {
      unsigned char& D = d[c * f.destinationPlaneBytes];
      const int32_t S = s[c * f.sourcePlaneBytes];
      if (a == 0) {
        D = static_cast<unsigned char>(update ? 255 - rdiv((255 - S) * m) : 255);
        continue;
      }
      const int32_t g = 255 - rdiv((255 - D) * a);
      const int32_t b = blendops::icolorburn(static_cast<unsigned char>(S), static_cast<unsigned char>(g), static_cast<UInt32>(m));
      const int32_t q = DivBack(255 - b, a2);
      D = static_cast<unsigned char>(255 - (q > 255 ? 255 : q));
    }
  });
}

namespace {
// Burn of a value p by a colour byte u at coverage k.
int32_t Burn(int32_t p, int32_t u, int32_t k) {
  if (u == 255 || p == 255) return p;
  const int32_t y = 255 - tdiv((255 - u) * k);
  if (y == 0) return 0;
  const int32_t q = (255 - p) * 255 / y;
  return 255 - (q > 255 ? 255 : q);
}
}  // namespace

void fxblendmodes::colorburn(KELVANE_FX_ARGS, UInt32 flags) {
  const FxArgs e = KELVANE_FX_FORWARD;
  const unsigned char* white = WhiteWorldTable();
  FxKernel(
      e, flags, FxSkipRules{true, true, false}, [](FxVariant) { return false; },
      [&](unsigned char* px, int32_t a, int32_t, int32_t k) {
        for (int32_t c = 0; c < e.channels; ++c) {
          unsigned char& D = px[c * e.destinationPlaneBytes];
          D = B(white, Burn(rdiv(D * a), e.colour[c], k), a);
        }
      });
}

void fxblendmodes::ovrcolorburn(KELVANE_FX_ARGS, bool invertMatte) {
  const FxArgs e = KELVANE_FX_FORWARD;
  ForEachInnerPixel(e, invertMatte, [&](int32_t k, int32_t, unsigned char* px) {
    for (int32_t c = 0; c < e.channels; ++c) {
      unsigned char& D = px[c * e.destinationPlaneBytes];
      D = static_cast<unsigned char>(Burn(D, e.colour[c], k));
    }
  });
}
