// A plain per-pixel reference of the kernel families, written from the mode
// rules apart from the kernels: one pixel at a time, every rounding spelled
// out where it is used, including the deliberate differences of the
// specialised kernels (by channel count, update flag and column).
#pragma once

#include <cstdint>
#include <vector>

#include "BlendTestSupport.h"

namespace blendref {

// Layer family: mode is the TBlendMode index.  Works on the case's planes,
// mask and alpha in place.  Colour dodge follows the case's image mode.
void Layer(int mode, blendtest::LayerCase& c, bool update, PixelMode pixelMode);

// Effect-colour family: every mode but dissolve (below).  The component
// modes are modelled on one and three channels.
void Effect(int mode, blendtest::EffectCase& e, int opacity, UInt32 flags, bool withMatte);

// Inner-effect family.  The component modes are modelled on one and three
// channels (four go through the colour services).
void Inner(int mode, blendtest::EffectCase& e, int opacity, bool invert);

// The dissolve kernels of the effect families over the rectangle whose
// top-left pixel is (left, top), reading the given pattern table.
int DissolvePosition(int x, int y);
void EffectDissolve(blendtest::EffectCase& e, int left, int top, int opacity, UInt32 flags, const signed char* table);
void InnerDissolve(blendtest::EffectCase& e, int left, int top, int opacity, bool invert, const signed char* table);

}  // namespace blendref
