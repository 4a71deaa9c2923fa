// Overlay: a doubled multiply where the base is dark and a doubled screen
// where it is light.  The layer kernel applies the layer opacity itself and
// keeps its own treatment of the accumulated alpha.
#include "BlendCalcs/BlendMidGrey.h"
#include "BlendCalcs/OpaqueRuns.h"

using namespace blendcalc;

void blendmodes::overlay(const BlendInfo& source, const BlendInfo& destination, const unsigned char* mask,
                         bool update) {
  const LayerFrame f = MakeLayerFrame(source, destination, mask);
  const int32_t opacity = source.opacity < 0 ? 0 : source.opacity > 255 ? 255 : source.opacity;
  // Locals: byte stores may alias any field the loop would read.
  const UInt32 visible = destination.visibleChannels;
  const int32_t blank = source.blankValue, channels = f.channels;
  const int32_t spb = f.sourcePlaneBytes, dpb = f.destinationPlaneBytes;
#if defined(__SSE2__)
  // Over an opaque pixel both settings of the update flag give the
  // truncated step from D towards OL(D, v) by k = floor(m opacity / 255).
  const auto opaque = [=](int32_t c, __m128i D, __m128i S, __m128i m) {
    using namespace v16;
    const bool shown = c < 32 && ((visible >> (31 - c)) & 1u);
    const __m128i v = shown ? S : Set(blank);
    const __m128i k = TDiv(Mul(m, Set(opacity)));
    const __m128i dark = TDiv(Mul(Add(D, D), v));
    const __m128i iD = Sub(Set(255), D);
    const __m128i light = Sub(Set(255), TDiv(Mul(Add(iD, iD), Sub(Set(255), v))));
    return TStep(D, Select(Greater(D, Set(127)), light, dark), k);
  };
  // Elsewhere: with the update flag the step from D (the blend value over
  // white where the old alpha is 0), without it the step from the sample
  // pulled towards mid-grey; pixels whose coverage is 0 are left alone.
  const auto newAlpha = [=](__m128i a, __m128i m) {
    using namespace v16;
    return Add(a, TDiv(Mul(Sub(Set(255), a), TDiv(Mul(m, Set(opacity))))));
  };
  const auto general = [=](int32_t c, __m128i D, __m128i S, __m128i m, __m128i a) {
    using namespace v16;
    const __m128i zero = _mm_setzero_si128();
    const bool shown = c < 32 && ((visible >> (31 - c)) & 1u);
    const __m128i v = shown ? S : Set(blank);
    const __m128i k = TDiv(Mul(m, Set(opacity)));
    const __m128i g = update ? D : MidGreyWeight(D, a);
    const __m128i dark = TDiv(Mul(Add(g, g), v));
    const __m128i ig = Sub(Set(255), g);
    const __m128i light = Sub(Set(255), TDiv(Mul(Add(ig, ig), Sub(Set(255), v))));
    __m128i r = TStep(g, Select(Greater(g, Set(127)), light, dark), k);
    if (update) r = Select(_mm_cmpeq_epi16(a, zero), Sub(Set(255), TDiv(Mul(Sub(Set(255), v), k))), r);
    return Select(_mm_cmpeq_epi16(k, zero), D, r);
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
    rows.visibleChannels = visible;
    rows.blankValue = blank;
    wide::ModeRuns(wide::kOverlay, update, rows);
    rest = AfterWholeBlocks(f);
  }
  ForEachLayerPixelInRuns(rest, opaque, general, newAlpha, update, [=](int32_t m, unsigned char& alpha, const unsigned char* s, unsigned char* d) {
    const int32_t k = tdiv(m * opacity);
    if (k == 0) return;
    const int32_t a = alpha;
    if (update) alpha = static_cast<unsigned char>(a + tdiv((255 - a) * k));
    for (int32_t c = 0; c < channels; ++c) {
      unsigned char& D = d[c * dpb];
      const bool shown = c < 32 && ((visible >> (31 - c)) & 1u);
      const int32_t v = shown ? s[c * spb] : blank;
      if (update) {
        D = static_cast<unsigned char>(a == 0 ? 255 - tdiv((255 - v) * k) : tstep(D, OverlayLayer(D, v), k));
      } else {
        const int32_t g = MidGreyWeight(D, a);
        D = static_cast<unsigned char>(tstep(g, OverlayLayer(g, v), k));
      }
    }
  });
}

void fxblendmodes::overlay(KELVANE_FX_ARGS, UInt32 flags) {
  ContrastEffect(false, KELVANE_FX_FORWARD, flags);
}

void fxblendmodes::ovroverlay(KELVANE_FX_ARGS, bool invertMatte) {
  const FxArgs e = KELVANE_FX_FORWARD;
  ForEachInnerPixel(e, invertMatte, [&](int32_t k, int32_t, unsigned char* px) {
    for (int32_t c = 0; c < e.channels; ++c) {
      unsigned char& D = px[c * e.destinationPlaneBytes];
      D = static_cast<unsigned char>(tstep(D, OverlayEffect(D, e.colour[c]), k));
    }
  });
}
