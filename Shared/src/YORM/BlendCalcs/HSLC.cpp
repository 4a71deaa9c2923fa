// The worker of hue, saturation, colour and luminosity in the three
// families.  Everything is integer RGB: one luminosity of fixed weights
// (0.3, 0.59, 0.11 in 14-bit fixed point), one saturation (largest minus
// smallest channel) and one gamut clip.  CMYK is blended on RGB converted
// from it and back; other modes go to normal.
#include "BlendCalcs/BlendColour.h"
#include "BlendCalcs/BlendFrames.h"
#include "BlendCalcs/HSLCModel.h"
#include "BlendCalcs/VectorBodies.h"
#include "foundation/MemoryServices.h"

#include <type_traits>

using namespace blendcalc;
using blendmodes::Thslc;

namespace {

// Scratch buffers of one call, released on every exit.
struct Scratch {
  // Starts as null, so that slots a call does not use hold a defined value when the destructor
  // passes all four to mem::free.
  unsigned char* p[4] = {nullptr, nullptr, nullptr, nullptr};
  ~Scratch() {
    for (auto* b : p) mem::free(b);
  }
};

// Blends three planes pixel by pixel: the source and backdrop triples go through HSLCResult, and
// HSLCStep moves each channel towards that result by the mask. The mode and update are template
// parameters, so the rounding and division rules below are settled per instantiation. Mask and
// alpha must have the row spacing of the destination.
template <Thslc sel, bool update>
void RGBKernel(SInt32 width, SInt32 height, const unsigned char* source, SInt32 sourcePlaneBytes,
               unsigned char* destination, SInt32 destinationPlaneBytes, const unsigned char* mask,
               unsigned char* alpha, SInt32 sourceRowBytes, SInt32 destinationRowBytes) {
  // Hue and saturation round the alpha gain, colour and luminosity truncate it: from alpha 100 at
  // mask 52 the new alpha is 132 or 131.
  constexpr bool roundedGain = sel == blendmodes::kHue || sel == blendmodes::kSaturation;
  constexpr bool divideBack = update && (sel == blendmodes::kColour || sel == blendmodes::kLuminosity);
  // Chooses what a pixel of alpha 0 receives: a mix of the source with white by the mask, or the
  // plain source colour. Luminosity mixes in both forms, colour just when alpha is not updated.
  constexpr bool fadeOverWhite =
      sel == blendmodes::kLuminosity || (sel == blendmodes::kColour && !update);
  // The wide body takes the whole blocks of sixteen of every row where it is
  // in use, the loop below the columns after them.
  SInt32 first = 0;
  // The wide body receives the same planes and strides with the width cut to a multiple of
  // sixteen; first then keeps the loop off those columns, which would otherwise be blended twice.
  if (width >= 16 && height > 0 && UseWideBodies()) {
    wide::Rows rows;
    rows.width = width & ~static_cast<SInt32>(15);
    rows.height = height;
    rows.channels = 3;
    rows.source = source;
    rows.destination = destination;
    rows.mask = mask;
    rows.alpha = alpha;
    rows.sourceRowBytes = sourceRowBytes;
    rows.destinationRowBytes = destinationRowBytes;
    rows.sourcePlaneBytes = sourcePlaneBytes;
    rows.destinationPlaneBytes = destinationPlaneBytes;
    wide::HSLCRuns(static_cast<int32_t>(sel), update, rows);
    first = rows.width;
  }
  for (SInt32 y = 0; y < height; ++y) {
    for (SInt32 x = first; x < width; ++x) {
      const int32_t m = mask[x];
      // Skipping here leaves colour and alpha exactly as they were.
      if (m == 0) continue;
      const int32_t a = alpha[x];
      int32_t a2 = a;
      if (update) {
        a2 = a + (roundedGain ? rdiv((255 - a) * m) : tdiv((255 - a) * m));
        alpha[x] = static_cast<unsigned char>(a2);
      }
      int32_t s[3], b[3], r[3];
      // All three channels are read before one is written, because each result depends on the
      // whole triple.
      for (int c = 0; c < 3; ++c) {
        s[c] = source[x + c * sourcePlaneBytes];
        b[c] = destination[x + c * destinationPlaneBytes];
      }
      // Tests the old alpha, even if the new one has just been stored. Mixing with white at s =
      // 100 and m = 128 gives -19840 / 255, which C++ truncates towards zero to -77, so the result
      // is 178. Leaving the loop here also keeps a zero divisor away from the division below,
      // since a2 is at least a.
      if (a == 0) {
        for (int c = 0; c < 3; ++c)
          destination[x + c * destinationPlaneBytes] =
              static_cast<unsigned char>(fadeOverWhite ? 255 + (m * (s[c] - 255)) / 255 : s[c]);
        continue;
      }
      HSLCResult(sel, b, s, r);
      for (int c = 0; c < 3; ++c) {
        int32_t v = HSLCStep(sel, b[c], r[c], m);
        if (divideBack) {
          // With a2 = 200, a value of 100 becomes 127, while 220 would become 280 and is held at
          // 255 before the cast.
          v = v * 255 / a2;
          if (v > 255) v = 255;
        }
        destination[x + c * destinationPlaneBytes] = static_cast<unsigned char>(v);
      }
    }
    source += sourceRowBytes;
    destination += destinationRowBytes;
    mask += destinationRowBytes;
    alpha += destinationRowBytes;
  }
}

}  // namespace

// Gives each instantiation a plain function name with one common signature, which is what lets
// KernelFor return any of them as a pointer.
#define KELVANE_RGB_KERNEL(name, sel, update)                                                                    \
  void name(SInt32 width, SInt32 height, const unsigned char* source, SInt32 sourcePlaneBytes,                  \
            unsigned char* destination, SInt32 destinationPlaneBytes, const unsigned char* mask,               \
            unsigned char* alpha, SInt32 sourceRowBytes, SInt32 destinationRowBytes) {                          \
    RGBKernel<sel, update>(width, height, source, sourcePlaneBytes, destination, destinationPlaneBytes, mask,   \
                           alpha, sourceRowBytes, destinationRowBytes);                                          \
  }
KELVANE_RGB_KERNEL(RGB_Hue, blendmodes::kHue, false)
KELVANE_RGB_KERNEL(RGB_Hue_UpdateCumulative, blendmodes::kHue, true)
KELVANE_RGB_KERNEL(RGB_Saturation, blendmodes::kSaturation, false)
KELVANE_RGB_KERNEL(RGB_Saturation_UpdateCumulative, blendmodes::kSaturation, true)
KELVANE_RGB_KERNEL(RGB_Luminosity, blendmodes::kLuminosity, false)
KELVANE_RGB_KERNEL(RGB_Luminosity_UpdateCumulative, blendmodes::kLuminosity, true)
KELVANE_RGB_KERNEL(RGB_Color, blendmodes::kColour, false)
KELVANE_RGB_KERNEL(RGB_Color_UpdateCumulative, blendmodes::kColour, true)
#undef KELVANE_RGB_KERNEL

namespace {
using RGBKernelProc = void (*)(SInt32, SInt32, const unsigned char*, SInt32, unsigned char*, SInt32,
                               const unsigned char*, unsigned char*, SInt32, SInt32);
RGBKernelProc KernelFor(Thslc sel, bool update) {
  switch (sel) {
    case blendmodes::kHue: return update ? RGB_Hue_UpdateCumulative : RGB_Hue;
    case blendmodes::kSaturation: return update ? RGB_Saturation_UpdateCumulative : RGB_Saturation;
    case blendmodes::kLuminosity: return update ? RGB_Luminosity_UpdateCumulative : RGB_Luminosity;
    default: return update ? RGB_Color_UpdateCumulative : RGB_Color;
  }
}
}  // namespace

// RGB blends in place, CMYK through RGB copies of one row at a time; both end in the same kernel,
// which also updates the real alpha plane.
void blendmodes::hslc(Thslc selector, const BlendInfo& source, const BlendInfo& destination,
                      const unsigned char* mask, bool update) {
  if (source.mode != kImageModeRGBColor && source.mode != kImageModeCMYKColor) {
    blendmodes::normal(source, destination, mask, update);
    return;
  }
  const LayerFrame f = MakeLayerFrame(source, destination, mask);
  // Must precede the buffer sizes below, which rely on a positive width and height.
  if (f.width <= 0 || f.height <= 0) return;
  const RGBKernelProc kernel = KernelFor(selector, update);
  if (source.mode == kImageModeRGBColor) {
    // Bit 31 - c stands for plane c, so these are the top three bits. If all are set, the source
    // can be read where it lies.
    const UInt32 colourBits = 0xE0000000u;
    if ((destination.visibleChannels & colourBits) == colourBits) {
      kernel(f.width, f.height, f.source, f.sourcePlaneBytes, f.destination, f.destinationPlaneBytes, f.mask,
             f.alpha, f.sourceRowBytes, f.destinationRowBytes);
      return;
    }
    // A hidden colour channel blends as 0: copy the source with that plane
    // cleared.
    Scratch scratch;
    const SInt32 plane = f.sourcePlaneBytes;
    // Span of one plane from its first byte to the last used one: width 10, row bytes 16 and
    // height 4 give 48 + 10 = 58. Taking the larger of this and the plane distance keeps the three
    // copied planes from overlapping. The copy retains the source row spacing, so the kernel gets
    // the same sourceRowBytes.
    const SInt32 bytes = f.sourceRowBytes * (f.height - 1) + f.width;
    scratch.p[0] = mem::alloc(3 * (plane > bytes ? plane : bytes));
    const SInt32 step = plane > bytes ? plane : bytes;
    for (int c = 0; c < 3; ++c) {
      const bool shown = (destination.visibleChannels >> (31 - c)) & 1u;
      for (SInt32 y = 0; y < f.height; ++y)
        for (SInt32 x = 0; x < f.width; ++x)
          scratch.p[0][c * step + y * f.sourceRowBytes + x] =
              shown ? f.source[c * f.sourcePlaneBytes + y * f.sourceRowBytes + x] : 0;
    }
    // Only the source copy has a cleared plane; the kernel still writes all three destination
    // planes.
    kernel(f.width, f.height, scratch.p[0], step, f.destination, f.destinationPlaneBytes, f.mask, f.alpha,
           f.sourceRowBytes, f.destinationRowBytes);
    return;
  }
  // CMYK, row by row through RGB rows: every buffer is obtained before the
  // alpha or a colour changes, and only pixels under the mask go back.
  Scratch scratch;
  const SInt32 w = f.width;
  // Each buffer holds three planes of w bytes, the first for the source row and the second for the
  // backdrop row. They are reused for every row.
  scratch.p[0] = mem::alloc(3 * w);
  scratch.p[1] = mem::alloc(3 * w);
  // The wide conversions take the whole blocks of sixteen of each row where
  // they are in use, the per-pixel ones the columns after them.
  const SInt32 first = UseWideBodies() ? (w & ~static_cast<SInt32>(15)) : 0;
  for (SInt32 y = 0; y < f.height; ++y) {
    const unsigned char* m = f.mask + y * f.destinationRowBytes;
    unsigned char* d = f.destination + y * f.destinationRowBytes;
    const unsigned char* s = f.source + y * f.sourceRowBytes;
    if (first > 0) {
      wide::CMYKRowToRGB(s, f.sourcePlaneBytes, scratch.p[0], w, first);
      wide::CMYKRowToRGB(d, f.destinationPlaneBytes, scratch.p[1], w, first);
    }
    blendcolour::CMYKPlanarBufferToPlanarRGB(s + first, scratch.p[0] + first, w - first, 1, f.sourceRowBytes,
                                             f.sourcePlaneBytes, w, w);
    blendcolour::CMYKPlanarBufferToPlanarRGB(d + first, scratch.p[1] + first, w - first, 1, f.destinationRowBytes,
                                             f.destinationPlaneBytes, w, w);
    // The row height is 1, so the row strides passed as w are never used to reach another row.
    // Mask and alpha point into the real planes, which makes the alpha change permanent here while
    // the colour is still in the scratch row.
    kernel(w, 1, scratch.p[0], w, scratch.p[1], w, m, f.alpha + y * f.destinationRowBytes, w, w);
    const unsigned char* rgb = scratch.p[1];
    if (first > 0) wide::RGBRowToCMYK(rgb, w, d, f.destinationPlaneBytes, m, first);
    for (SInt32 x = first; x < w; ++x) {
      // Four inks reduced to RGB cannot in general be recovered, so a pixel outside the mask must
      // keep its original bytes instead of taking the converted ones.
      if (m[x] == 0) continue;
      unsigned char cmyk[4];
      blendcolour::RGBToCMYK(rgb[x], rgb[x + w], rgb[x + 2 * w], cmyk);
      for (int c = 0; c < 4; ++c) d[x + c * f.destinationPlaneBytes] = cmyk[c];
    }
  }
}

namespace {

// Runs `blend(row, col, rgb pointer, plane bytes)` over an effect area held
// as three RGB planes: in place for three channels, through a packed RGB
// copy for four (CMYK).  Only pixels the blend reports as coloured with a
// coverage above 0 go back to CMYK.
template <class Blend>
void OverRGB(const FxArgs& e, Blend blend) {
  // In place there is nothing to copy back, so the result of blend is ignored.
  if (e.channels == 3) {
    for (int32_t y = 0; y < e.height; ++y)
      for (int32_t x = 0; x < e.width; ++x)
        blend(y, x, e.destination + y * e.destinationRowBytes + x, e.destinationPlaneBytes);
    return;
  }
  if (e.width <= 0 || e.height <= 0) return;
  const SInt32 w = e.width;
  Scratch scratch;
  scratch.p[0] = mem::alloc(3 * w);
  // One flag per pixel of the row, recording whether blend asked for its colour to be written
  // back.
  scratch.p[1] = mem::alloc(w);
  for (int32_t y = 0; y < e.height; ++y) {
    unsigned char* d = e.destination + y * e.destinationRowBytes;
    unsigned char* rgb = scratch.p[0];
    // The whole row is converted first; blend then works on the packed planes, w bytes apart, with
    // the same pointer and plane distance interface as in the three-channel case.
    blendcolour::CMYKPlanarBufferToPlanarRGB(d, rgb, w, 1, e.destinationRowBytes, e.destinationPlaneBytes, w, w);
    for (int32_t x = 0; x < w; ++x) scratch.p[1][x] = blend(y, x, rgb + x, w) ? 1 : 0;
    for (int32_t x = 0; x < w; ++x) {
      if (!scratch.p[1][x]) continue;
      unsigned char cmyk[4];
      blendcolour::RGBToCMYK(rgb[x], rgb[x + w], rgb[x + 2 * w], cmyk);
      for (int c = 0; c < 4; ++c) d[x + c * e.destinationPlaneBytes] = cmyk[c];
    }
  }
}

// Calls walk with the mode as a compile-time constant.
template <class Walk>
void WithMode(Thslc selector, const Walk& walk) {
  // Passes the mode as a type, because the walks read it through decltype in a constexpr, which a
  // runtime argument would not allow.
  switch (selector) {
    case blendmodes::kHue: walk(std::integral_constant<Thslc, blendmodes::kHue>{}); break;
    case blendmodes::kSaturation: walk(std::integral_constant<Thslc, blendmodes::kSaturation>{}); break;
    case blendmodes::kColour: walk(std::integral_constant<Thslc, blendmodes::kColour>{}); break;
    default: walk(std::integral_constant<Thslc, blendmodes::kLuminosity>{}); break;
  }
}

// Converts the effect colour once per call, so that the walks can work in RGB for both channel
// counts.
void EffectColourRGB(const FxArgs& e, int32_t rgb[3]) {
  if (e.channels == 4) {
    unsigned char out[3];
    blendcolour::CMYKToRGB(e.colour, out);
    for (int c = 0; c < 3; ++c) rgb[c] = out[c];
  } else {
    for (int c = 0; c < 3; ++c) rgb[c] = e.colour[c];
  }
}

}  // namespace

void fxblendmodes::hslc(Thslc selector, KELVANE_FX_ARGS, UInt32 flags) {
  // A single channel has no hue or saturation, so it goes to the normal effect with all arguments
  // unchanged.
  if (channelCount == 1) {
    fxblendmodes::normal(width, height, matte, matteRowBytes, destination, destinationRowBytes,
                         destinationPlaneBytes, opacity, channelCount, colour, accumulatedAlpha, transparencyMask,
                         maskRowBytes, flags);
    return;
  }
  const FxArgs e = KELVANE_FX_FORWARD;
  if (e.channels != 3 && e.channels != 4) return;
  const FxVariant v = VariantOf(flags, e.matte);
  if (v != kNoMatte && !e.matte) return;
  if (v == kNoMatte && !e.mask) return;
  const unsigned char* white = WhiteWorldTable();
  int32_t u[3];
  EffectColourRGB(e, u);
  // One walk per mode, so that each mode's rule is folded into its loop.
  const auto walk = [&](auto mode) {
    constexpr Thslc sel = decltype(mode)::value;
    OverRGB(e, [&](int32_t y, int32_t x, unsigned char* px, SInt32 pb) -> bool {
      const int32_t mt = e.matte ? e.matte[y * e.matteRowBytes + x] : 0;
      const int32_t mk = e.mask ? e.mask[y * e.maskRowBytes + x] : 0;
      unsigned char& alpha = e.alpha[y * e.destinationRowBytes + x];
      // The old alpha, kept because the cases below overwrite it while the premultiplying and the
      // final lookup still need it.
      const int32_t a = alpha;
      int32_t k;
      switch (v) {
        // The matte alone raises alpha, while the mask weakens the colour step. Opacity 200, matte
        // 255 and mask 100 give k0 = 200 and k = 200 * 155 / 255 = 121; an alpha of 55 rises by
        // 156 to 211.
        case kGradedKnockOut: {
          const int32_t k0 = e.opacity * mt / 255;
          alpha = static_cast<unsigned char>(a + k0 * (255 - a) / 255);
          k = k0 * (255 - mk) / 255;
          break;
        }
        case kKnockOut: {
          const int32_t k0 = e.opacity * mt / 255;
          alpha = static_cast<unsigned char>(a + k0 * (255 - a) / 255);
          // Comes after the alpha write: under a full mask the alpha still rises and just the
          // colour is kept. Any lower mask value lets the full k0 through, unlike the graded case.
          if (mk == 255) return false;
          k = k0;
          break;
        }
        case kMatte: {
          if (mt == 0) return false;
          const int32_t k0 = e.opacity * mt / 255;
          alpha = static_cast<unsigned char>(a + k0 * (255 - a) / 255);
          k = k0;
          break;
        }
        // Without a matte the mask scales the alpha gain but not the colour step: opacity 200 and
        // mask 128 raise alpha by a coverage of 100, while the colour moves by 200.
        default: {
          if (mk == 0) return false;
          const int32_t k1 = e.opacity * mk / 255;
          alpha = static_cast<unsigned char>(a + k1 * (255 - a) / 255);
          k = e.opacity;
          break;
        }
      }
      int32_t P[3], r[3];
      for (int c = 0; c < 3; ++c) P[c] = rdiv(px[c * pb] * a);
      HSLCResult(sel, P, u, r);
      bool changed = false;
      for (int c = 0; c < 3; ++c) {
        // The stepped value is premultiplied by the old alpha: turn it back
        // through that alpha's column so untouched colour keeps its value.
        const unsigned char out = B(white, HSLCStep(sel, P[c], r[c], k), a);
        changed = changed || out != px[c * pb];
        px[c * pb] = out;
      }
      // For CMYK this decides whether the pixel is converted back, so one whose RGB did not change
      // keeps its exact inks.
      return k > 0 && changed;
    });
  };
  WithMode(selector, walk);
}

// Blends the stored colour without reading or writing the accumulated alpha. Both matte and mask
// are required.
void fxblendmodes::ovrhslc(Thslc selector, KELVANE_FX_ARGS, bool invertMatte) {
  if (channelCount == 1) {
    fxblendmodes::ovrnormal(width, height, matte, matteRowBytes, destination, destinationRowBytes,
                            destinationPlaneBytes, opacity, channelCount, colour, accumulatedAlpha, transparencyMask,
                            maskRowBytes, invertMatte);
    return;
  }
  const FxArgs e = KELVANE_FX_FORWARD;
  if ((e.channels != 3 && e.channels != 4) || !e.matte || !e.mask) return;
  int32_t u[3];
  EffectColourRGB(e, u);
  const int32_t inv = invertMatte ? 255 : 0;
  const auto walk = [&](auto mode) {
    constexpr Thslc sel = decltype(mode)::value;
    OverRGB(e, [&](int32_t y, int32_t x, unsigned char* px, SInt32 pb) -> bool {
      // The mask is just a gate here: any value above 0 admits the full k.
      if (e.mask[y * e.maskRowBytes + x] == 0) return false;
      // Opacity 128 with an inverted matte of 55 gives 128 * 200 / 255 = 100.
      const int32_t k = e.opacity * (e.matte[y * e.matteRowBytes + x] ^ inv) / 255;
      if (k == 0) return false;
      int32_t D[3], r[3];
      for (int c = 0; c < 3; ++c) D[c] = px[c * pb];
      HSLCResult(sel, D, u, r);
      for (int c = 0; c < 3; ++c) px[c * pb] = static_cast<unsigned char>(HSLCStep(sel, D[c], r[c], k));
      // Reports every pixel with coverage as coloured, without comparing, so for CMYK each of them
      // is converted back.
      return true;
    });
  };
  WithMode(selector, walk);
}
