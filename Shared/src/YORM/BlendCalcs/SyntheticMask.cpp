// Synthetic-mask blends: layer kernels that treat the layer's values as mask
// amounts (255 minus the value is the strength).  None writes the alpha.
#include "BlendCalcs/BlendFrames.h"
#include "BlendCalcs/BlendOperators.h"

using namespace blendcalc;

namespace {
// Walk over every pixel (mask 0 included) for the kernels that need it.
template <class Fn>
void EveryPixel(const LayerFrame& f, Fn fn) {
  if (f.channels <= 0) return;
  // The mask is stepped by the destination's row bytes, so it must share that layout; only the
  // source has a stride of its own. The callback receives pointers into channel 0 and adds the
  // plane offsets itself.
  for (int32_t y = 0; y < f.height; ++y)
    for (int32_t x = 0; x < f.width; ++x)
      fn(static_cast<int32_t>(f.mask[y * f.destinationRowBytes + x]), f.source + y * f.sourceRowBytes + x,
         f.destination + y * f.destinationRowBytes + x);
}

// Runs op on the destination premultiplied towards 0 and divides the result by the alpha the pixel
// would have after the blend. That alpha is computed here but not stored. For D 200, alpha 128 and
// mask 128, h is 100 and a2 is 128 + 63 = 191, so an op result of 100 is stored as 25500 / 191 =
// 133.
template <class Op>
void DivideBack(const BlendInfo& source, const BlendInfo& destination, const unsigned char* mask, Op op) {
  const LayerFrame f = MakeLayerFrame(source, destination, mask);
  ForEachLayerPixel(f, [&, f](int32_t m, unsigned char& alpha, const unsigned char* s, unsigned char* d) {
    const int32_t a = alpha;
    // a2 is 0 only where alpha and mask are both 0, and such a pixel must not reach the division
    // below.
    const int32_t a2 = a + tdiv((255 - a) * m);
    for (int32_t c = 0; c < f.channels; ++c) {
      unsigned char& D = d[c * f.destinationPlaneBytes];
      const int32_t h = tdiv(D * a);
      const int32_t q = op(static_cast<int32_t>(s[c * f.sourcePlaneBytes]), h, m) * 255 / a2;
      // An op result above a2 gives a quotient over 255, which would wrap in the byte without this
      // limit. Only the upper end is limited, so op must not return a negative value.
      D = static_cast<unsigned char>(q > 255 ? 255 : q);
    }
  });
}
}  // namespace

// The old destination value is not read: a mask of 0 stores 255, which is why this kernel must
// visit masked-out pixels too.
void SyntheticMaskBlendNormal(const BlendInfo& source, const BlendInfo& destination, const unsigned char* mask, bool) {
  const LayerFrame f = MakeLayerFrame(source, destination, mask);
  EveryPixel(f, [&](int32_t m, const unsigned char* s, unsigned char* d) {
    for (int32_t c = 0; c < f.channels; ++c)
      d[c * f.destinationPlaneBytes] = static_cast<unsigned char>(255 - tdiv((255 - s[c * f.sourcePlaneBytes]) * m));
  });
}

// Steps the stored value directly, with no premultiply by alpha and no division afterwards.
void SyntheticMaskBlendReplace(const BlendInfo& source, const BlendInfo& destination, const unsigned char* mask,
                               bool) {
  const LayerFrame f = MakeLayerFrame(source, destination, mask);
  EveryPixel(f, [&](int32_t m, const unsigned char* s, unsigned char* d) {
    for (int32_t c = 0; c < f.channels; ++c) {
      unsigned char& D = d[c * f.destinationPlaneBytes];
      D = static_cast<unsigned char>(tstep(D, s[c * f.sourcePlaneBytes], m));
    }
  });
}

// S and h already lie within 0 to 255, so the narrowing casts lose nothing.
#define KELVANE_SYNTHETIC(name, op)                                                                          \
  void name(const BlendInfo& source, const BlendInfo& destination, const unsigned char* mask, bool) {        \
    DivideBack(source, destination, mask, [](int32_t S, int32_t h, int32_t m) {                              \
      return static_cast<int32_t>(op(static_cast<unsigned char>(S), static_cast<unsigned char>(h),           \
                                     static_cast<UInt32>(m)));                                               \
    });                                                                                                      \
  }
KELVANE_SYNTHETIC(SyntheticMaskBlendDarken, isyntheticmaskdarken)
KELVANE_SYNTHETIC(SyntheticMaskBlendLighten, isyntheticmasklighten)
KELVANE_SYNTHETIC(SyntheticMaskBlendScreen, isyntheticmaskscreen)
KELVANE_SYNTHETIC(SyntheticMaskBlendAdd, isyntheticmaskadd)
KELVANE_SYNTHETIC(SyntheticMaskBlendSubtract, isyntheticmasksubtract)
#undef KELVANE_SYNTHETIC

void SyntheticMaskBlendDifference(const BlendInfo& source, const BlendInfo& destination, const unsigned char* mask,
                                  bool) {
  DivideBack(source, destination, mask, [](int32_t S, int32_t h, int32_t m) {
    // Fades the source towards 255 as the mask falls: S 55 gives 55 at mask 255 and 255 at mask 0.
    const int32_t x = 255 - tdiv((255 - S) * m);
    // Ordering the subtraction keeps the result at 0 or above, as DivideBack needs.
    return h > x ? h - x : x - h;
  });
}
