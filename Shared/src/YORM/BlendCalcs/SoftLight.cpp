// Soft light: darkens or lightens by how far the blend value lies below or
// above mid-grey, through constant tables instead of roots and cubes.
#include "BlendCalcs/BlendMidGrey.h"
#include "BlendCalcs/SoftLightTables.h"

using namespace blendcalc;

namespace {
// The table form of soft light of blend value s over d at coverage k.
inline int32_t SoftTable(int32_t d, int32_t s, int32_t k) {
  if (s <= 127) return d - tdiv(tdiv((255 - 2 * s) * kSoftLightDarken[d]) * k);
  return d + tdiv(tdiv((2 * s - 256) * kSoftLightLighten[d]) * k);
}
}  // namespace

void blendmodes::softlight(const BlendInfo& source, const BlendInfo& destination, const unsigned char* mask,
                           bool update) {
  const LayerFrame f = MakeLayerFrame(source, destination, mask);
  const int32_t O = source.opacity < 0 ? 0 : source.opacity > 255 ? 255 : source.opacity;
  // Locals: byte stores may alias any field the loop would read.
  const UInt32 visible = destination.visibleChannels;
  const int32_t blank = source.blankValue, channels = f.channels;
  const int32_t spb = f.sourcePlaneBytes, dpb = f.destinationPlaneBytes;
  ForEachLayerPixel(f, [=](int32_t m, unsigned char& alpha, const unsigned char* s, unsigned char* d) {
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
