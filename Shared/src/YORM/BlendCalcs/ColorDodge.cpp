// Colour dodge: brightens the composite by dividing it by the complement of
// the layer's (or effect colour's) value.  The layer entry chooses a kernel
// by the image mode.  A white blend value (divisor 0) dodges every value
// above 0 to 255 and leaves 0, stepped by the coverage like any quotient.
#include <vector>

#include "BlendCalcs/BlendColour.h"
#include "BlendCalcs/BlendFrames.h"
#include "BlendCalcs/OpaqueRuns.h"
#include "foundation/MemoryServices.h"

using namespace blendcalc;

namespace {

// The quotient of step 2: p * 255 / (255 - s), limited to 255.
inline int32_t DodgeTarget(int32_t p, int32_t s) {
  const int32_t x = 255 - s;
  if (x == 0) return p > 0 ? 255 : 0;
  const int32_t q = p * 255 / x;
  return q > 255 ? 255 : q;
}

inline int32_t Div(int32_t x, bool rounded) { return rounded ? rdiv(x) : tdiv(x); }

inline unsigned char Unpremultiply(int32_t r, int32_t a2) {
  const int32_t v = DivBack(r, a2);
  return static_cast<unsigned char>(v > 255 ? 255 : v);
}

// One pixel of the layer rule; roundP / roundStep per channel.
template <class RoundP, class RoundStep>
void DodgePixel(int32_t channels, const unsigned char* s, int32_t spb, unsigned char* d, int32_t dpb, int32_t m,
                int32_t a, int32_t a2, RoundP roundP, RoundStep roundStep) {
  for (int32_t c = 0; c < channels; ++c) {
    unsigned char& D = d[c * dpb];
    const int32_t S = s[c * spb];
    const int32_t p = Div(D * a, roundP(c));
    const int32_t q = DodgeTarget(p, S);
    const int32_t r = p + Div((q - p) * m, roundStep(c));
    D = Unpremultiply(r, a2);
  }
}

#if defined(__SSE2__)
// Over an opaque pixel: D + (q - D) m / 255, rounded or truncated by channel
// as roundStep says, with q = min(255, D 255 / (255 - S)).  A white source
// divides by 1 instead of 0, which gives 255 for every D above 0 and 0 for
// D = 0, as the per-pixel quotient does.
template <class RoundStep>
auto OpaqueDodge(RoundStep roundStep) {
  return [=](int32_t c, __m128i D, __m128i S, __m128i m) {
    using namespace v16;
    const __m128i x = _mm_max_epi16(Sub(Set(255), S), Set(1));
    const __m128i q = Min(Quotient(Mul(D, Set(255)), x), Set(255));
    const __m128i t = Mul(Sub(q, D), m);
    return Add(D, roundStep(c) ? RDiv(t) : TDiv(t));
  };
}
#define KELVANE_OPAQUE_DODGE(roundStep) OpaqueDodge(roundStep)
#else
#define KELVANE_OPAQUE_DODGE(roundStep) 0
#endif

void FadeOverWhite(int32_t channels, const unsigned char* s, int32_t spb, unsigned char* d, int32_t dpb, int32_t m) {
  for (int32_t c = 0; c < channels; ++c) d[c * dpb] = static_cast<unsigned char>(255 - tdiv((255 - s[c * spb]) * m));
}

void DodgeGeneral(const LayerFrame& f, bool update) {
  const auto opaque = KELVANE_OPAQUE_DODGE([](int32_t) { return false; });
  ForEachLayerPixelWithOpaqueRuns(f, opaque, [&, f](int32_t m, unsigned char& alpha, const unsigned char* s, unsigned char* d) {
    const int32_t a = alpha;
    const int32_t a2 = a + tdiv((255 - a) * m);
    if (update) alpha = static_cast<unsigned char>(a2);
    if (a == 0) {
      FadeOverWhite(f.channels, s, f.sourcePlaneBytes, d, f.destinationPlaneBytes, m);
      return;
    }
    DodgePixel(
        f.channels, s, f.sourcePlaneBytes, d, f.destinationPlaneBytes, m, a, a2, [](int32_t) { return false; },
        [](int32_t) { return false; });
  });
}

}  // namespace

void colordodge3channels_update_cumulative(SInt32 width, SInt32 height, const unsigned char* s0,
                                           const unsigned char* s1, const unsigned char* s2, unsigned char* d0,
                                           unsigned char* d1, unsigned char* d2, const unsigned char* mask,
                                           unsigned char* alpha, SInt32 sourceRowBytes, SInt32 destinationRowBytes) {
  const unsigned char* src[3] = {s0, s1, s2};
  unsigned char* dst[3] = {d0, d1, d2};
#if defined(__SSE2__)
  const auto opaque = OpaqueDodge([](int32_t) { return false; });
#endif
  for (SInt32 y = 0; y < height; ++y) {
    for (SInt32 x = 0; x < width; ++x) {
#if defined(__SSE2__)
      if ((x & 15) == 0 && x + 16 <= width && AllOpaqueRun(alpha + x)) {
        const __m128i m8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask + x));
        for (int c = 0; c < 3; ++c) OpaqueChannelRun(src[c] + x, dst[c] + x, m8, c, opaque);
        x += 15;
        continue;
      }
#endif
      const int32_t m = mask[x];
      if (m == 0) continue;
      const int32_t a = alpha[x];
      const int32_t a2 = a + tdiv((255 - a) * m);
      alpha[x] = static_cast<unsigned char>(a2);
      for (int c = 0; c < 3; ++c) {
        unsigned char& D = dst[c][x];
        const int32_t S = src[c][x];
        if (a == 0) {
          D = static_cast<unsigned char>(255 - tdiv((255 - S) * m));
          continue;
        }
        const int32_t p = tdiv(D * a);
        D = Unpremultiply(p + tdiv((DodgeTarget(p, S) - p) * m), a2);
      }
    }
    for (int c = 0; c < 3; ++c) {
      src[c] += sourceRowBytes;
      dst[c] += destinationRowBytes;
    }
    mask += destinationRowBytes;
    alpha += destinationRowBytes;
  }
}

void colordodge4channels(const BlendInfo& source, const BlendInfo& destination, const unsigned char* mask,
                         bool update) {
  LayerFrame f = MakeLayerFrame(source, destination, mask);
  f.channels = 4;
  // Over an opaque pixel the premultiplication is the value itself; the
  // step rounds channel 3 with the update flag and every channel without.
  const auto opaque = KELVANE_OPAQUE_DODGE([update](int32_t c) { return !update || c == 3; });
  // The wide body takes the whole blocks of sixteen where it is in use, the
  // walk below the columns after them.
  ForEachLayerPixelWithOpaqueRuns(WideModeRuns(wide::kColorDodgeCMYK, update, f), opaque, [&, f](int32_t m, unsigned char& alpha, const unsigned char* s, unsigned char* d) {
    const int32_t a = alpha;
    if (update) {
      const int32_t a2 = a + tdiv((255 - a) * m);
      alpha = static_cast<unsigned char>(a2);
      if (a == 0) {
        FadeOverWhite(4, s, f.sourcePlaneBytes, d, f.destinationPlaneBytes, m);
        return;
      }
      DodgePixel(
          4, s, f.sourcePlaneBytes, d, f.destinationPlaneBytes, m, a, a2, [](int32_t c) { return c > 0; },
          [](int32_t c) { return c == 3; });
    } else {
      const int32_t a2 = a + rdiv((255 - a) * m);
      DodgePixel(
          4, s, f.sourcePlaneBytes, d, f.destinationPlaneBytes, m, a, a2, [](int32_t) { return true; },
          [](int32_t) { return true; });
    }
  });
}

void colordodgeLab(const BlendInfo& source, const BlendInfo& destination, const unsigned char* mask, bool update) {
  const LayerFrame f = MakeLayerFrame(source, destination, mask);
  if (f.width <= 0 || f.height <= 0) return;
  const SInt32 plane = f.width * f.height;
  // Both sides in RGB, packed rows of width bytes.
  struct Buffers {
    unsigned char* s = nullptr;
    unsigned char* d = nullptr;
    ~Buffers() {
      mem::free(s);
      mem::free(d);
    }
  } buf;
  buf.s = mem::alloc(3 * plane);
  buf.d = mem::alloc(3 * plane);
  blendcolour::LabPlanarBufferToPlanarRGB(f.source, buf.s, f.width, f.height, f.sourceRowBytes, f.sourcePlaneBytes,
                                          f.width, plane);
  blendcolour::LabPlanarBufferToPlanarRGB(f.destination, buf.d, f.width, f.height, f.destinationRowBytes,
                                          f.destinationPlaneBytes, f.width, plane);
  for (SInt32 y = 0; y < f.height; ++y) {
    for (SInt32 x = 0; x < f.width; ++x) {
      const int32_t m = f.mask[y * f.destinationRowBytes + x];
      if (m == 0) continue;
      unsigned char& alpha = f.alpha[y * f.destinationRowBytes + x];
      const int32_t a = alpha;
      const int32_t a2 = a + tdiv((255 - a) * m);
      if (update) alpha = static_cast<unsigned char>(a2);
      DodgePixel(
          3, buf.s + y * f.width + x, plane, buf.d + y * f.width + x, plane, m, a, a2, [](int32_t) { return false; },
          [](int32_t) { return false; });
    }
  }
  // Only the pixels the layer covers go back: the others keep their Lab
  // values exactly instead of a lossy round trip.
  blendcolour::RGBPlanarBufferToPlanarLab(buf.d, f.destination, f.mask, f.destinationRowBytes, f.width, f.height,
                                          f.width, plane, f.destinationRowBytes, f.destinationPlaneBytes);
}

void blendmodes::colordodge(const BlendInfo& source, const BlendInfo& destination, const unsigned char* mask,
                            bool update) {
  switch (source.mode) {
    case kImageModeCMYKColor:
      colordodge4channels(source, destination, mask, update);
      return;
    case kImageModeLabColor:
      colordodgeLab(source, destination, mask, update);
      return;
    case kImageModeRGBColor: {
      // Three planes whatever the record says; the alpha is always stored.
      // The wide body takes the whole blocks of sixteen where it is in use,
      // the kernel below the columns after them.
      LayerFrame whole = MakeLayerFrame(source, destination, mask);
      whole.channels = 3;
      const LayerFrame f = WideModeRuns(wide::kColorDodge, true, whole);
      colordodge3channels_update_cumulative(
          f.width, f.height, f.source, f.source + f.sourcePlaneBytes, f.source + 2 * f.sourcePlaneBytes,
          f.destination, f.destination + f.destinationPlaneBytes, f.destination + 2 * f.destinationPlaneBytes,
          f.mask, f.alpha, f.sourceRowBytes, f.destinationRowBytes);
      return;
    }
    case kImageModeGrayScale:
    case kImageModeMultitone:
      DodgeGeneral(WideModeRuns(wide::kColorDodge, update, MakeLayerFrame(source, destination, mask)), update);
      return;
    default:
      return;
  }
}

void fxblendmodes::colordodge(KELVANE_FX_ARGS, UInt32 flags) {
  const FxArgs e = KELVANE_FX_FORWARD;
  const unsigned char* white = WhiteWorldTable();
  FxKernel(
      e, flags, FxSkipRules{true, true, false}, [](FxVariant) { return false; },
      [&](unsigned char* px, int32_t a, int32_t, int32_t k) {
        for (int32_t c = 0; c < e.channels; ++c) {
          unsigned char& D = px[c * e.destinationPlaneBytes];
          const int32_t p = rdiv(D * a);
          const int32_t r = p + tdiv((DodgeTarget(p, e.colour[c]) - p) * k);
          // r is premultiplied by the old alpha: turn it back through that
          // alpha's column so untouched colour keeps its value.
          D = B(white, r, a);
        }
      });
}

void fxblendmodes::ovrcolordodge(KELVANE_FX_ARGS, bool invertMatte) {
  // Every channel count works on the stored planes directly (CMYK included).
  const FxArgs e = KELVANE_FX_FORWARD;
  ForEachInnerPixel(e, invertMatte, [&](int32_t k, int32_t, unsigned char* px) {
    for (int32_t c = 0; c < e.channels; ++c) {
      unsigned char& D = px[c * e.destinationPlaneBytes];
      D = static_cast<unsigned char>(D + tdiv((DodgeTarget(D, e.colour[c]) - D) * k));
    }
  });
}
