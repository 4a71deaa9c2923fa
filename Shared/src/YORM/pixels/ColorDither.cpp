/*
 * Passes requests for a dither object to one replaceable global maker, after turning away kinds
 * outside the three known ones.
 */
#include "pixels/ColorDither.h"

namespace {
DitherFactory gDitherFactory = nullptr;
}

ColorDither::~ColorDither() = default;

void SetDitherFactory(DitherFactory factory) { gDitherFactory = factory; }

ColorDither* MakeDitherObject(SInt32 kind) {
  if (kind != kPrimitiveDither && kind != kMacSystemClutDither && kind != kCubeDither) return nullptr;
  return gDitherFactory ? gDitherFactory(kind) : nullptr;
}
