/*
 * Turns a layer's matte into highlight and shadow masks for a bevel. CreateBevelImage runs a
 * horizontal tent pass into one 16-bit map and a vertical pass from there into the height map,
 * then asks BevelLightFor for the light. SplitEmbossingMasks slides a 3 x 3 block over the heights
 * and hands each pair of slopes to BevelShading. The passes must run in this order, since each
 * reads what the one before wrote.
 */
#include "compositing/BevelRender.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "channels/TImageEngineError.h"
#include "foundation/Utilities.h"
#include "toolbox/Memory.h"

BevelLight BevelLightFor(double angle, SInt32 depth) {
  const double radians = angle * 3.14159265358979323846 / 180.0;
  // A smaller depth makes the normal taller and the relief flatter. For depth 10, g is 153, so Lz
  // is 19576 (from 19576.35) and N2 is 23409.
  const double g = 1530.0 / double(depth);
  BevelLight light;
  light.Lx = tolong(std::cos(radians) * 221.6159008);
  light.Ly = tolong(std::sin(radians) * 221.6159008);
  light.Lz = tolong(g * 127.95);
  light.N2 = tolong(g * g);
  return light;
}

void BevelShading(SInt32 gx, SInt32 gy, const BevelLight& light, unsigned char& highlight, unsigned char& shadow) {
  // A plateau needs its own answer: the formula below would give s of about 127 for it and so a
  // shadow of 2.
  if (gx == 0 && gy == 0) {
    highlight = 0;
    shadow = 0;
    return;
  }
  const double tx = double(gx) / 256.0;
  const double ty = double(gy) / 256.0;
  // The dot product of the light with the surface normal (tx, ty, g); Lz already contains g. Zero
  // or less means the light does not reach the slope.
  const double d = tx * light.Lx + ty * light.Ly + light.Lz;
  if (!(d > 0.0)) {
    highlight = 0;
    shadow = 255;
    return;
  }
  // Dividing by the normal's length leaves the cosine of the angle to the light times the light's
  // length, so s stays near 256 at most.
  const double length = std::sqrt(ty * ty + light.N2 + tx * tx);
  const double s = std::trunc(d / length);
  // A depth of 0 makes the normal infinitely tall: no slope is visible.
  const double si = std::isfinite(s) ? std::clamp(s, -1.0e6, 1.0e6) : 127.0;
  // The two bytes part around s = 127, and at most one of them is above 0: s = 200 gives highlight
  // 146 and shadow 0, while s = 100 gives highlight 0 and shadow 56.
  highlight = static_cast<unsigned char>(std::clamp(2.0 * si - 254.0, 0.0, 255.0));
  shadow = static_cast<unsigned char>(std::clamp(256.0 - 2.0 * si, 0.0, 255.0));
}

// Sizes that do not fit make it return silently with both masks unchanged. The height map must be
// two samples wider and two rows taller than the area shaded, because each block reaches to j + 2
// and i + 2.
void SplitEmbossingMasks(const ConvolutionMask& heights, ConvolutionMask& highlight, ConvolutionMask& shadow,
                         SInt32 width, SInt32 rows, double Lx, double Ly, double N2, double Lz) {
  if (width <= 0 || rows <= 0) return;
  // The masks and the height map must hold what is asked of them.
  if (SInt64(width) > highlight.RowBytes() || SInt64(width) > shadow.RowBytes() ||
      SInt64(width + 2) * 2 > heights.RowBytes())
    return;
  if (SInt64(rows) * highlight.RowBytes() > highlight.Length() || SInt64(rows) * shadow.RowBytes() > shadow.Length() ||
      SInt64(rows + 2) * heights.RowBytes() > heights.Length())
    return;
  BevelLight light;
  light.Lx = Lx;
  light.Ly = Ly;
  light.N2 = N2;
  light.Lz = Lz;
  // Row bytes are halved because the pointer steps in 16-bit samples.
  const SInt64 hs = heights.RowBytes() / 2;
  const UInt16* e = reinterpret_cast<const UInt16*>(heights.Buffer());
  for (SInt32 i = 0; i < rows; ++i) {
    const UInt16* r0 = e + SInt64(i) * hs;
    const UInt16* r1 = r0 + hs;
    const UInt16* r2 = r1 + hs;
    unsigned char* hi = highlight.Buffer() + SInt64(i) * highlight.RowBytes();
    unsigned char* sh = shadow.Buffer() + SInt64(i) * shadow.RowBytes();
    for (SInt32 j = 0; j < width; ++j) {
      // Each side sums three samples, at most 3 * 65535 = 196605, so the signed 32-bit difference
      // cannot overflow.
      const SInt32 gx = SInt32(r0[j]) + r1[j] + r2[j] - r0[j + 2] - r1[j + 2] - r2[j + 2];
      const SInt32 gy = SInt32(r2[j]) + r2[j + 1] + r2[j + 2] - r0[j] - r0[j + 1] - r0[j + 2];
      BevelShading(gx, gy, light, hi[j], sh[j]);
    }
  }
}

SInt32 CreateBevelImage(const effectTileRects& rects, const LongRect& source, SInt32 radius, double angle,
                        SInt32 depth, const unsigned char* matte, SInt32 matteRowBytes, ConvolutionMask** highlight,
                        ConvolutionMask** shadow) {
  // Cleared before any check, so every early return leaves the caller with null masks.
  if (highlight) *highlight = nullptr;
  if (shadow) *shadow = nullptr;
  if (!highlight || !shadow || !matte) return kIENoError;
  if (radius < 1 || radius > kMaxTentRadius) return kIEBadParameter;
  const LongRect& d = rects.destination;
  const SInt32 r = radius;
  // Sides are taken in 64 bits, since the difference of two 32-bit coordinates can overflow.
  const SInt64 dw = SInt64(d.right) - d.left;
  const SInt64 dh = SInt64(d.bottom) - d.top;
  const SInt64 sw = SInt64(source.right) - source.left;
  const SInt64 sh = SInt64(source.bottom) - source.top;
  auto horizontal = std::make_unique<ConvolutionMask>(source, 2);
  auto heights = std::make_unique<ConvolutionMask>(source, 2);
  if (!horizontal->Buffer() || !heights->Buffer()) return kIEInsufficientMemory;
  const convolutionLoopOffsets hplan(source.left, source.right, d.left, d.right, r, 65536);
  const convolutionLoopOffsets vplan(source.top, source.bottom, d.top, d.bottom, r, 65536);
  if (hplan.narrow || dw <= 0 || dh <= 0) return kIENoError;
  // The destination must lie within the source as the passes read it.
  if (d.left - source.left != r || d.top - source.top != r || sw < dw + 2 * r - 1 || sh < dh + 2 * r - 1 ||
      matteRowBytes < sw)
    return kIEBadParameter;
  // Room for three rows of 64-bit running sums, one column per destination sample, used by the
  // vertical pass.
  Ptr accumulators = NewPtr(Size(3 * dw * SInt64(sizeof(UInt64))));
  if (!accumulators) return kIENoError;
  // Filters all source rows, not just the destination's, because the vertical pass reads rows
  // above and below it.
  HConvolve(SInt32(sh), r, SInt32(sw), r, SInt32(dw), reinterpret_cast<UInt16*>(horizontal->Buffer()),
            horizontal->RowBytes() / 2, matte, matteRowBytes);
  if (!vplan.narrow) {
    VEmbossConvolve(SInt32(dw), r, SInt32(sh), r, SInt32(dh), reinterpret_cast<const UInt16*>(horizontal->Buffer()),
                    horizontal->RowBytes() / 2, reinterpret_cast<UInt16*>(heights->Buffer()),
                    heights->RowBytes() / 2, reinterpret_cast<UInt64*>(accumulators));
  }
  DisposePtr(accumulators);
  // The 3 x 3 block uses up two columns and two rows, matching the dw - 2 and dh - 2 passed to the
  // shading.
  const LongRect maskRect(d.top, d.left, d.bottom - 2, d.right - 2);
  auto hi = std::make_unique<ConvolutionMask>(maskRect, 1);
  auto lo = std::make_unique<ConvolutionMask>(maskRect, 1);
  // The unique_ptrs free whichever mask was made; ownership passes to the caller only by the
  // releases at the end.
  if (!hi->Buffer() || !lo->Buffer()) return kIEInsufficientMemory;
  const BevelLight light = BevelLightFor(angle, depth);
  SplitEmbossingMasks(*heights, *hi, *lo, SInt32(dw - 2), SInt32(dh - 2), light.Lx, light.Ly, light.N2, light.Lz);
  *highlight = hi.release();
  *shadow = lo.release();
  return kIENoError;
}
