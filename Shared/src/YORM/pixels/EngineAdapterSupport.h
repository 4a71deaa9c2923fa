// Small helpers shared by the pixel engines that adapt other engines: the
// description of a scratch tile over a rectangle, with strides that hold
// its samples whatever the layout.
#pragma once

#include <algorithm>

#include "foundation/CRect.h"
#include "foundation/Utilities.h"
#include "pixels/CPixelInfo.h"
#include "toolbox/MacTypes.h"

namespace pixadapt {

// `base` over `bounds`: rows of whole samples rounded up to 16 bytes; an
// interleaved description keeps its column bytes (all planes in one row)
// and one sample between planes, a planar one gets planes of rows x height.
inline SPixelInfo TileInfoOver(const CPixelInfo& base, const CRect& bounds) {
  SPixelInfo s = base.info();
  s.bounds = bounds;
  const SInt64 w = std::max<SInt32>(tolong(bounds.Width()), 1);
  const SInt64 h = std::max<SInt32>(tolong(bounds.Height()), 1);
  const SInt64 sampleBytes = (base.depth() + 7) / 8;
  SInt64 rowBytes = 0;
  SInt64 planeBytes = 0;
  if (base.format() == CPixelInfo::kInterleaved) {
    rowBytes = (w * std::max<SInt64>(base.colBytes(), sampleBytes) + 15) & ~SInt64(15);
    planeBytes = sampleBytes;
  } else {
    s.colBytes = SInt32(std::max<SInt64>(sampleBytes, 1));
    rowBytes = ((w * base.depth() + 7) / 8 + 15) & ~SInt64(15);
    planeBytes = rowBytes * h;
  }
  s.rowBytes = SInt32(std::min<SInt64>(rowBytes, INT32_MAX));
  s.planeBytes = SInt32(std::min<SInt64>(planeBytes, INT32_MAX));
  return s;
}

}  // namespace pixadapt
