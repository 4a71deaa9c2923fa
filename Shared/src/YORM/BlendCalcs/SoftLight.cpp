// Soft light: darkens or lightens by how far the blend value lies below or
// above mid-grey, through constant tables instead of roots and cubes.
#include "BlendCalcs/BlendMidGrey.h"
#include "BlendCalcs/SoftLightTables.h"
#include "BlendCalcs/OpaqueRuns.h"

using namespace blendcalc;

namespace {
// The table form of soft light of blend value s over d at coverage k.
inline int32_t SoftTable(int32_t d, int32_t s, int32_t k) {
  if (s <= 127) return d - tdiv(tdiv((255 - 2 * s) * kSoftLightDarken[d]) * k);
  return d + tdiv(tdiv((2 * s - 256) * kSoftLightLighten[d]) * k);
}
#if defined(__SSE2__)
// table[i] for eight lanes; the look-ups themselves stay scalar.
inline __m128i Lookup(const unsigned char* table, __m128i i16) {
  alignas(16) uint16_t index[8], value[8];
  _mm_store_si128(reinterpret_cast<__m128i*>(index), i16);
  for (int j = 0; j < 8; ++j) value[j] = table[index[j]];
  return _mm_load_si128(reinterpret_cast<const __m128i*>(value));
}
#endif
}  // namespace

void blendmodes::softlight(const BlendInfo& source, const BlendInfo& destination, const unsigned char* mask,
                           bool update) {
  const LayerFrame f = MakeLayerFrame(source, destination, mask);
  const int32_t O = source.opacity < 0 ? 0 : source.opacity > 255 ? 255 : source.opacity;
  // Locals: byte stores may alias any field the loop would read.
  const UInt32 visible = destination.visibleChannels;
  const int32_t blank = source.blankValue, channels = f.channels;
  const int32_t spb = f.sourcePlaneBytes, dpb = f.destinationPlaneBytes;
#if defined(__SSE2__)
  // Over an opaque pixel the mid-grey weighting leaves D and the new alpha
  // is 255.  Without the update flag: the table form at the scaled blend
  // value, a result of 1 stored as 0; with it: the form on the stored value.
  // Pixels whose coverage k is 0 are left alone.
  const auto opaque = [=](int32_t c, __m128i D, __m128i S, __m128i m) {
    using namespace v16;
    const bool shown = c < 32 && ((visible >> (31 - c)) & 1u);
    const __m128i v = shown ? S : Set(blank);
    const __m128i k = TDiv(Mul(m, Set(O)));
    const __m128i c255 = Set(255);
    __m128i r;
    if (update) {
      const __m128i dark = Sub(D, TDiv(Mul(TDiv(Mul(TDiv(Mul(Sub(c255, Add(v, v)), D)), k)), Sub(c255, D))));
      const __m128i lift = Sub(Lookup(kSoftlightLUT, D), D);
      const __m128i light = Add(D, TDiv(Mul(TDiv(Mul(Sub(Add(v, v), c255), k)), lift)));
      r = Select(Greater(v, Set(127)), light, dark);
    } else {
      const __m128i s = TDiv(Mul(v, k));
      const __m128i dark = Sub(D, TDiv(Mul(TDiv(Mul(Sub(c255, Add(s, s)), Lookup(kSoftLightDarken, D))), k)));
      const __m128i light =
          Add(D, TDiv(Mul(TDiv(Mul(Sub(Add(s, s), Set(256)), Lookup(kSoftLightLighten, D))), k)));
      r = Select(Greater(s, Set(127)), light, dark);
      r = _mm_andnot_si128(_mm_cmpeq_epi16(r, Set(1)), r);
    }
    return Select(_mm_cmpeq_epi16(k, _mm_setzero_si128()), D, r);
  };
#else
  const int opaque = 0;
#endif
  // The wide body takes the whole blocks of sixteen where it is in use, the
  // walk below the columns after them.
  LayerFrame rest = f;
  if (WideBlocks(f)) {
    wide::Rows rows = WideRows(f);
    rows.opacity = O;
    rows.visibleChannels = visible;
    rows.blankValue = blank;
    wide::ModeRuns(wide::kSoftLight, update, rows);
    rest = AfterWholeBlocks(f);
  }
  ForEachLayerPixelWithOpaqueRuns(rest, opaque, [=](int32_t m, unsigned char& alpha, const unsigned char* s, unsigned char* d) {
    const int32_t k = tdiv(m * O);
    if (k == 0) return;
    const int32_t a = alpha;
    const int32_t a2 = a + tdiv((255 - a) * k);
    if (update) alpha = static_cast<unsigned char>(a == 0 ? k : a2);
    for (int32_t c = 0; c < channels; ++c) {
      unsigned char& D = d[c * dpb];
      const bool shown = c < 32 && ((visible >> (31 - c)) & 1u);
      const int32_t S = shown ? s[c * spb] : blank;
      if (update) {
        if (a == 0) {
          D = static_cast<unsigned char>(255 - tdiv((255 - S) * k));
          continue;
        }
        int32_t R;
        if (S <= 127) R = D - tdiv(tdiv(tdiv((255 - 2 * S) * D) * k) * (255 - D));
        else R = D + tdiv(tdiv((2 * S - 255) * k) * (kSoftlightLUT[D] - D));
        const int32_t v = DivBack(R, a2);
        D = static_cast<unsigned char>(v > 255 ? 255 : v);
      } else {
        const int32_t g = MidGreyWeight(D, a);
        D = static_cast<unsigned char>(MidGreyUnweight(SoftTable(g, tdiv(S * k), k), a2));
      }
    }
  });
}

void fxblendmodes::softlight(KELVANE_FX_ARGS, UInt32 flags) {
  const FxArgs e = KELVANE_FX_FORWARD;
  FxKernel(
      e, flags, FxSkipRules{true, true, false}, [](FxVariant) { return false; },
      [&](unsigned char* px, int32_t a, int32_t a2, int32_t K) {
        for (int32_t c = 0; c < e.channels; ++c) {
          unsigned char& D = px[c * e.destinationPlaneBytes];
          const int32_t p = rdiv(D * a);
          const int32_t J = tdiv(e.colour[c] * a2);
          const int32_t r = SoftTable(p, J, K);
          // A pixel that is still fully transparent shows no colour: 0.
          D = static_cast<unsigned char>(a2 == 0 ? 0 : MidGreyUnweight(r, a2));
        }
      });
}

namespace {
void InnerSoftLight(const FxArgs& e, bool invert) {
  ForEachInnerPixelRaw(e, invert, [&](int32_t mp, int32_t g, unsigned char* px) {
    const int32_t k = rdiv(e.opacity * mp);
    if (k == 0) return;
    for (int32_t c = 0; c < e.channels; ++c) {
      unsigned char& D = px[c * e.destinationPlaneBytes];
      const int32_t u = c == 0 ? rdiv(e.colour[0] * g) : tdiv(e.colour[c] * g);
      if (u <= 127) D = static_cast<unsigned char>(D - tdiv(k * tdiv((255 - 2 * u) * kSoftLightDarken[D])));
      else D = static_cast<unsigned char>(D + tdiv(k * tdiv((2 * u - 256) * kSoftLightLighten[D])));
    }
  });
}
}  // namespace

void ovrsoftlight1(KELVANE_FX_ARGS, bool invertMatte) { InnerSoftLight(KELVANE_FX_FORWARD, invertMatte); }
void ovrsoftlight3(KELVANE_FX_ARGS, bool invertMatte) { InnerSoftLight(KELVANE_FX_FORWARD, invertMatte); }
void ovrsoftlight4(KELVANE_FX_ARGS, bool invertMatte) { InnerSoftLight(KELVANE_FX_FORWARD, invertMatte); }

void fxblendmodes::ovrsoftlight(KELVANE_FX_ARGS, bool invertMatte) {
  switch (channelCount) {
    case 1: ovrsoftlight1(width, height, matte, matteRowBytes, destination, destinationRowBytes, destinationPlaneBytes,
                          opacity, channelCount, colour, accumulatedAlpha, transparencyMask, maskRowBytes, invertMatte);
      return;
    case 3: ovrsoftlight3(width, height, matte, matteRowBytes, destination, destinationRowBytes, destinationPlaneBytes,
                          opacity, channelCount, colour, accumulatedAlpha, transparencyMask, maskRowBytes, invertMatte);
      return;
    case 4: ovrsoftlight4(width, height, matte, matteRowBytes, destination, destinationRowBytes, destinationPlaneBytes,
                          opacity, channelCount, colour, accumulatedAlpha, transparencyMask, maskRowBytes, invertMatte);
      return;
    default: return;
  }
}
