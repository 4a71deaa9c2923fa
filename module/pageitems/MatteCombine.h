// Combination of two mattes into one that owns both.
#pragma once

#include <memory>

#include "pixels/CBooleanPixelEngine.h"

// The two mattes combined by the operation over the union of their bounds,
// samples compared as black coverage; the result owns both.  When the
// combination cannot be made, both are deleted and the error passes on.
inline CPixelEngine* CombineMattes(CPixelEngine* a, CPixelEngine* b, TPixelBooleanOperation op) {
  std::unique_ptr<CPixelEngine> first(a), second(b);
  CPixelEngine* combined =
      new CBooleanPixelEngine(a, b, true, 1.0, op, kBooleanRaceWhiteIsZero, kBooleanBoundsUnion);
  first.release();
  second.release();
  return combined;
}
