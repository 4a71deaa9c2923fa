/*
 * Lays effect colours into a tile's planes through 8-bit masks, using blend kernels picked by
 * mode. EffectColourBytes turns an ink into the bytes and channel count that the kernels take;
 * BlendBevels calls it itself, while the two inner-effect functions are handed finished colour
 * bytes. Each blending function works out one offset from the buffer's origin and applies it to
 * both the image planes and the accumulated alpha, so the two must share origin and row bytes.
 * Dissolve is handled apart from the other modes, and a mode without a kernel is blended as
 * normal. Temporary masks are freed by small guards on every way out.
 */
#include "engine/EffectBlend.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "BlendCalcs/BlendCalcs.h"
#include "foundation/CException.h"
#include "foundation/MemoryServices.h"
#include "pixels/CColorInfo.h"
#include "pixels/Ink.h"

namespace effectburnin {

namespace {

// CIE L*a*b* (D65 white) of an 8-bit sRGB colour, as Lab image bytes: L
// scaled to 0 ... 255, a and b offset by 128.
void RGBToLabBytes(unsigned char r8, unsigned char g8, unsigned char b8, unsigned char out[3]) {
  // Undoes the sRGB curve, since the matrix below applies to linear light only.
  auto linear = [](unsigned char v) {
    const double c = v / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  const double r = linear(r8), g = linear(g8), b = linear(b8);
  // Dividing by the white point makes white come out as 1 on all three axes, so greys land on a =
  // b = 0. White therefore gives bytes 255, 128, 128 and black 0, 128, 128.
  const double x = (0.4124 * r + 0.3576 * g + 0.1805 * b) / 0.95047;
  const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
  const double z = (0.0193 * r + 0.1192 * g + 0.9505 * b) / 1.08883;
  // Cube root, with a straight line for very small values. At t = 0 the line gives 16/116, which
  // makes L exactly 0.
  auto f = [](double t) { return t > 216.0 / 24389.0 ? std::cbrt(t) : (24389.0 / 27.0 * t + 16.0) / 116.0; };
  const double L = 116.0 * f(y) - 16.0;
  const double A = 500.0 * (f(x) - f(y));
  const double B = 200.0 * (f(y) - f(z));
  auto byte = [](double v) { return static_cast<unsigned char>(std::clamp(std::floor(v + 0.5), 0.0, 255.0)); };
  out[0] = byte(L * 255.0 / 100.0);
  out[1] = byte(A + 128.0);
  out[2] = byte(B + 128.0);
}

// Kernel pairs of a bevel's table: 1, 2 and 7 to 16 their own, 9 dissolve
// (answered as null), every other mode normal.
bool BevelOwnKernel(SInt32 mode) { return mode == 1 || mode == 2 || (mode >= 7 && mode <= 16); }

}  // namespace

// Writes only as many bytes as it answers and leaves the rest of colour untouched. The count
// depends on the image mode alone, never on the ink.
SInt32 EffectColourBytes(const Ink& ink, PixelMode mode, unsigned char colour[4], const char* where) {
  CColorInfo info;
  info.SetInk(ink);
  switch (mode) {
    case kImageModeGrayScale:
      colour[0] = info.GetGreyScaleValue();
      return 1;
    case kImageModeRGBColor:
      info.GetRGB(colour[0], colour[1], colour[2]);
      return 3;
    case kImageModeCMYKColor:
      info.GetCMYK(colour[0], colour[1], colour[2], colour[3], false);
      return 4;
    case kImageModeLabColor:
      // A Lab ink is scaled directly, which spares it the detour through 8-bit RGB that every
      // other ink takes. L 5000 becomes 127.
      if (ink.GetMode() == kDisplayLabColorMode) {
        // Lab inks: L 0 ... 10000, a and b signed hundredths.
        colour[0] = static_cast<unsigned char>(std::clamp(SInt32(ink[0]) * 255 / 10000, 0, 255));
        // The cast to SInt16 brings back the sign: 0xF060 is -4000, that is -40, and gives byte
        // 88. The division drops the fraction towards zero.
        colour[1] = static_cast<unsigned char>(std::clamp(SInt32(SInt16(ink[1])) / 100 + 128, 0, 255));
        colour[2] = static_cast<unsigned char>(std::clamp(SInt32(SInt16(ink[2])) / 100 + 128, 0, 255));
      } else {
        unsigned char r, g, b;
        info.GetRGB(r, g, b);
        RGBToLabBytes(r, g, b, colour);
      }
      return 3;
    default:
      throw CException(std::string(where) + " unexpected image mode!", -1);
  }
}

void BlendInnerEffect(const unsigned char* matte, SInt32 matteRowBytes, const LongRect& maskRect,
                      const LongRect& tileRect, const unsigned char* mask, SInt32 maskRowBytes, TBlendMode mode,
                      UInt32 opacity, unsigned char* tilePlane, BlendBufferFields& info, SInt32 channelCount,
                      unsigned char* colour, signed char noise) {
  const SInt32 tw = tileRect.right - tileRect.left;
  const SInt32 th = tileRect.bottom - tileRect.top;
  // The re-seated mask keeps the layer mask's row bytes, or the tile's
  // width where that is more, so that every row the kernels read is there.
  const SInt32 seatedRowBytes = std::max(matteRowBytes, tw);
  // The first two arguments place the mask relative to the tile: a mask starting 10 pixels left of
  // the tile is passed -10. The result is a new buffer owned by this function; when there is none,
  // nothing is blended.
  unsigned char* seated =
      ReSeatTransparencyMask(maskRect.left - tileRect.left, maskRect.top - tileRect.top, mask, maskRowBytes,
                             maskRect.right - maskRect.left, maskRect.bottom - maskRect.top, tw, th, seatedRowBytes,
                             false, 255);
  if (!seated) return;
  // Releases the re-seated mask on both the dissolve return and the normal end, and also if a
  // kernel throws.
  struct Free {
    unsigned char* p;
    ~Free() { mem::free(p); }
  } guard{seated};
  // Noise goes into the private copy, so the caller's convolved mask stays as it was and can serve
  // other tiles.
  if (noise != 0)
    AddNoiseTo8BitMatte(seated, seatedRowBytes, tileRect.top, tileRect.left, tileRect.bottom, tileRect.right, noise,
                        true);
  // Index of the tile's top left pixel within a plane. A tile 10 columns and 3 rows into a buffer
  // with 64 row bytes gives 10 + 3 * 64 = 202. The tile must not start above or left of info's
  // origin.
  const SInt32 o = (tileRect.left - info.left) + (tileRect.top - info.top) * info.rowBytes;
  // Dissolve is sorted out before the lookup because its kernel takes the tile's edges in place of
  // a width and height, and so does not fit InnerEffectBlendProc.
  if (mode == kDissolveBlend) {
    fxblendmodes::dissolve(tileRect.left, tileRect.top, tileRect.right, tileRect.bottom, seated, seatedRowBytes,
                           info.buffer + o, info.rowBytes, info.planeBytes, SInt32(opacity), channelCount, colour,
                           tilePlane + o, matte, matteRowBytes, 0);
    return;
  }
  InnerEffectBlendProc proc = InnerEffectBlendProcFor(mode);
  if (!proc) proc = fxblendmodes::ovrnormal;
  proc(tw, th, seated, seatedRowBytes, info.buffer + o, info.rowBytes, info.planeBytes, SInt32(opacity), channelCount,
       colour, tilePlane + o, matte, matteRowBytes, false);
}

// Counterpart of BlendInnerEffect for tiles without a convolved mask. The kernel gets a null mask,
// so only opacity and the layer's matte limit the colour, and noise has nothing to roughen.
void CoverInnerEffectTileSansShadowMap(BlendBufferFields& info, UInt32 opacity, const LongRect& tileRect,
                                       unsigned char* colour, TBlendMode mode, const unsigned char* matte,
                                       SInt32 matteRowBytes, SInt32 channelCount, unsigned char* tilePlane,
                                       signed char noise) {
  (void)noise;
  if (mode == kDissolveBlend) return;
  const SInt32 tw = tileRect.right - tileRect.left;
  const SInt32 th = tileRect.bottom - tileRect.top;
  if (tw <= 0 || th <= 0) return;
  EffectBlendProc proc = EffectBlendProcFor(mode);
  if (!proc) proc = fxblendmodes::normal;
  const SInt32 o = (tileRect.left - info.left) + info.rowBytes * (tileRect.top - info.top);
  proc(tw, th, nullptr, 0, info.buffer + o, info.rowBytes, info.planeBytes, SInt32(opacity), channelCount, colour,
       tilePlane + o, matte, matteRowBytes, 0);
}

void BlendBevels(PixelMode mode, const Ink& highlightInk, TBlendMode highlightMode, UInt32 highlightOpacity,
                 const Ink& shadowInk, TBlendMode shadowMode, UInt32 shadowOpacity, BlendBufferFields& info,
                 unsigned char* tilePlane, const ConvolutionMask& highlight, const ConvolutionMask& shadow,
                 const LongRect& rect, SInt32 dx, SInt32 dy, const unsigned char* matte, SInt32 matteRowBytes) {
  unsigned char hiColour[4] = {0, 0, 0, 0};
  unsigned char shColour[4] = {0, 0, 0, 0};
  // One channel count serves both inks, as it follows from the image mode. These calls come before
  // the empty check, so an unsupported mode throws even for an empty rect, and before any
  // allocation or blending.
  const SInt32 channels = EffectColourBytes(highlightInk, mode, hiColour, "BlendBevels");
  EffectColourBytes(shadowInk, mode, shColour, "BlendBevels");
  const SInt32 width = rect.right - rect.left;
  const SInt32 height = rect.bottom - rect.top;
  if (width <= 0 || height <= 0) return;
  // Held at 0 or more so that the kernels never start before the planes.
  const SInt32 o = std::max(0, (rect.left - info.left) + (rect.top - info.top) * info.rowBytes);

  unsigned char* shifted = nullptr;
  // The caller's matte is not altered: the move produces a copy, and matte then points to it for
  // both passes. If no copy comes back, blending goes on with the matte in its old place. Either
  // one is read with matteRowBytes.
  if (matte && (dx != 0 || dy != 0)) {
    shifted = ReSeatTransparencyMask1(dx, dy, matte, matteRowBytes, width, height);
    if (shifted) matte = shifted;
  }
  struct Free {
    unsigned char* p;
    ~Free() { mem::free(p); }
  } guard{shifted};

  // One pass for one mask. Whether there is a matte decides the kernel family, and within each
  // family dissolve is taken first because it wants the rect's edges.
  auto blend = [&](const ConvolutionMask& m, TBlendMode bm, UInt32 opacity, unsigned char* colour) {
    if (matte) {
      if (bm == kDissolveBlend) {
        fxblendmodes::ovrdissolve(rect.left, rect.top, rect.right, rect.bottom, m.Buffer(), m.RowBytes(),
                                  info.buffer + o, info.rowBytes, info.planeBytes, SInt32(opacity), channels, colour,
                                  tilePlane + o, matte, matteRowBytes, false);
        return;
      }
      // The table is asked only for the modes a bevel has kernels for. Mode 5, for one, becomes
      // normal here even if the table could answer it, and a null answer becomes normal too.
      InnerEffectBlendProc proc = BevelOwnKernel(bm) ? InnerEffectBlendProcFor(bm) : fxblendmodes::ovrnormal;
      if (!proc) proc = fxblendmodes::ovrnormal;
      proc(width, height, m.Buffer(), m.RowBytes(), info.buffer + o, info.rowBytes, info.planeBytes,
           SInt32(opacity), channels, colour, tilePlane + o, matte, matteRowBytes, false);
    } else {
      if (bm == kDissolveBlend) {
        fxblendmodes::dissolve(rect.left, rect.top, rect.right, rect.bottom, m.Buffer(), m.RowBytes(),
                               info.buffer + o, info.rowBytes, info.planeBytes, SInt32(opacity), channels, colour,
                               tilePlane + o, nullptr, matteRowBytes, 0);
        return;
      }
      EffectBlendProc proc = BevelOwnKernel(bm) ? EffectBlendProcFor(bm) : fxblendmodes::normal;
      if (!proc) proc = fxblendmodes::normal;
      proc(width, height, m.Buffer(), m.RowBytes(), info.buffer + o, info.rowBytes, info.planeBytes,
           SInt32(opacity), channels, colour, tilePlane + o, nullptr, matteRowBytes, 0);
    }
  };
  // The shadow is laid over the result of the highlight, in the same planes and alpha. Where the
  // two masks overlap, swapping the calls would change the pixels.
  blend(highlight, highlightMode, highlightOpacity, hiColour);
  blend(shadow, shadowMode, shadowOpacity, shColour);
}

}  // namespace effectburnin
