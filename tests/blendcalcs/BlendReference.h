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

// Effect-colour family: the modes with a per-channel rule.
void Effect(int mode, blendtest::EffectCase& e, int opacity, UInt32 flags, bool withMatte);

// Inner-effect family.
void Inner(int mode, blendtest::EffectCase& e, int opacity, bool invert);

}  // namespace blendref
