// Pixel descriptions the tests build again and again: any description
// field by field, planar and interleaved ones with rows of the system's own
// row bytes.  Header-only: the suites that use it link the pixel library.
#pragma once

#include "foundation/CRect.h"
#include "pixels/CPixelInfo.h"
#include "pixels/PixelMode.h"

namespace testsupport {

// A description field by field, at 72 dpi, with its bounds at (top, left).
inline SPixelInfo Describe(PixelMode mode, SInt32 lo, SInt32 hi, SInt32 colBytes, SInt32 rowBytes,
                           SInt32 planeBytes, double width, double height, double top = 0, double left = 0,
                           bool whiteIsZero = false) {
  SPixelInfo s;
  s.dpi = 72;
  s.bounds = CRect(top, left, top + height, left + width);
  s.loPlane = lo;
  s.hiPlane = hi;
  s.colBytes = colBytes;
  s.rowBytes = rowBytes;
  s.planeBytes = planeBytes;
  s.mode = mode;
  s.whiteIsZero = whiteIsZero;
  return s;
}

// `planes` planes of width x height samples of sampleBytes each, one after
// the other, rows of calcRowBytes(width * sampleBytes); bounds at the top
// left of `at`.
inline SPixelInfo Planar(PixelMode mode, SInt32 planes, SInt32 width, SInt32 height, SInt32 sampleBytes = 1,
                         CRect at = CRect()) {
  const SInt32 rowBytes = calcRowBytes(width * sampleBytes);
  return Describe(mode, 0, planes - 1, sampleBytes, rowBytes, rowBytes * height, width, height, at.top, at.left);
}

// The same over the given bounds (their size truncated to whole pixels).
inline SPixelInfo Planar(PixelMode mode, SInt32 planes, const CRect& bounds, SInt32 sampleBytes = 1) {
  SPixelInfo s = Planar(mode, planes, SInt32(bounds.Width()), SInt32(bounds.Height()), sampleBytes);
  s.bounds = bounds;
  return s;
}

// `channels` samples of sampleBytes each side by side in every pixel.
inline SPixelInfo Interleaved(PixelMode mode, SInt32 channels, SInt32 width, SInt32 height, SInt32 sampleBytes = 1,
                              CRect at = CRect()) {
  const SInt32 colBytes = channels * sampleBytes;
  return Describe(mode, 0, channels - 1, colBytes, calcRowBytes(width * colBytes), sampleBytes, width, height, at.top,
                  at.left);
}

}  // namespace testsupport
