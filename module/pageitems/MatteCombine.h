// Combination of two mattes into one that owns both.
#pragma once

#include <memory>

#include "module/pageitems/MatteRatio.h"
#include "pixels/CBooleanPixelEngine.h"

namespace mattecombine {
// Makes the engine `Combined` of the two mattes, which it owns from then
// on; when it cannot be made, both are deleted and the error passes on.
template <class Combined, class... Args>
CPixelEngine* Owning(CPixelEngine* a, CPixelEngine* b, Args... args) {
  std::unique_ptr<CPixelEngine> first(a), second(b);
  CPixelEngine* combined = new Combined(a, b, args...);
  first.release();
  second.release();
  return combined;
}
}  // namespace mattecombine

// The two mattes combined by the operation over the union of their bounds,
// samples compared as black coverage; the result owns both.  When the
// combination cannot be made, both are deleted and the error passes on.
inline CPixelEngine* CombineMattes(CPixelEngine* a, CPixelEngine* b, TPixelBooleanOperation op) {
  return mattecombine::Owning<CBooleanPixelEngine>(a, b, true, 1.0, op, kBooleanRaceWhiteIsZero,
                                                   kBooleanBoundsUnion);
}

// The two mattes' union as coverage (taken over): the larger coverage of
// each pixel, over the union of their bounds.  For mattes of partial
// values (anti-aliased edges, a picture's opacity) where a bitwise OR of
// the samples would make a pixel covered by two partial edges whole.
inline CPixelEngine* UniteCoverages(CPixelEngine* a, CPixelEngine* b) {
  return mattecombine::Owning<CMatteCoveragePixelEngine>(a, b, false);
}

// The two mattes' intersection as coverage (taken over): the smaller
// coverage of each pixel (nothing where either has no pixels), over the
// union of their bounds.
inline CPixelEngine* IntersectCoverages(CPixelEngine* a, CPixelEngine* b) {
  return mattecombine::Owning<CMatteCoveragePixelEngine>(a, b, true);
}
