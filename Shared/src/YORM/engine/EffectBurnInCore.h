// The effect burn-in steps written against what they read of the engine and
// of one layer, so that the steps do not depend on how the layer keeps its
// attributes: the engine's mode, primary channel count and global angle;
// the layer's effect set, opacity, bounds and kind, and a reader of its
// matte.  The entry points the compositing loop calls (EffectBurnIn.h)
// gather these and call the steps here.
#pragma once

#include <functional>

#include "compositing/BlendInfo.h"
#include "compositing/EffectConvolution.h"
#include "effects/EffectTypes.h"
#include "foundation/CRect.h"
#include "pixels/PixelMode.h"
#include "toolbox/MacTypes.h"

class EffectsSettings;
class Ink;

namespace effectburnin {

struct EffectEngine {
  PixelMode mode = kImageModeRGBColor;
  SInt32 primaryChannels = 3;
  // Whole degrees.
  SInt32 globalAngle = 120;
};

// Reads the layer's matte over `rect` (layer coordinates) into
// buffer + y x rowBytes + x, each byte scaled by opacity / 255; answers 0 or
// a TImageEngineError code.
using MatteReader = std::function<SInt32(unsigned char* buffer, SInt32 rowBytes, SInt32 x, SInt32 y, const CRect& rect,
                                         unsigned char opacity)>;

struct EffectLayer {
  // The layer's effect set; null when it has none (every parameter read
  // then fails).
  const EffectsSettings* effects = nullptr;
  // 0.0 to 1.0.
  double opacity = 1.0;
  CRect bounds;
  bool imageLayer = true;
  bool adjustment = false;
  bool contentVisible = true;
  // What the loop decided for the layer's coverage: its opacity byte, or
  // the no-opacity marker (1000) for modes that take their opacity later.
  UInt32 decidedOpacity = 255;
  // Reads the layer's shape: the matte of an image layer, the user mask of
  // an adjustment layer.  Empty when the layer has no matte channel:
  // effects then have no shape.
  MatteReader readMatte;
};

// The offset of a shadow at `angle` degrees and `distance` pixels: the
// matte moved dx columns right and dy rows down, dx = -round(d cos a),
// dy = round(d sin a), rounding half away from zero.
void ShadowOffset(double angle, double distance, SInt32& dx, SInt32& dy);

// The layer's shape over `rect` (image pixels) into the buffer at (x, y):
// the matte of an image layer, the user mask of an adjustment layer; 18 for
// a layer that is not an image layer; nothing (0) for a layer without one.
SInt32 GetOverlappingMask(const EffectLayer& layer, unsigned char* buffer, SInt32 rowBytes, SInt32 x, SInt32 y,
                          const LongRect& rect, unsigned char opacity);

// The common pass of shadows and glows over one tile (flags of
// EffectConvolution.h).  Answers 0 or a TImageEngineError code, also the
// convolution's when it fails (nothing is painted then).
SInt32 ConvolveForGlowOrShadow(const EffectEngine& engine, const EffectLayer& layer, BlendBufferFields& tile,
                               unsigned char* alpha, SInt32 radius, SInt32 dx, SInt32 dy, SInt32 intensity,
                               UInt32 opacity, TBlendMode mode, const Ink& colour, const unsigned char* mask,
                               SInt32 maskRowBytes, SInt32 flags, signed char noise);

// The four blurred effects, parameters read from the layer's effect set.
SInt32 OuterShadow(const EffectEngine& engine, const EffectLayer& layer, BlendBufferFields& tile,
                   unsigned char* alpha, const unsigned char* mask, SInt32 maskRowBytes);
SInt32 OuterGlow(const EffectEngine& engine, const EffectLayer& layer, BlendBufferFields& tile, unsigned char* alpha,
                 const unsigned char* mask, SInt32 maskRowBytes);
SInt32 InnerGlow(const EffectEngine& engine, const EffectLayer& layer, BlendBufferFields& target,
                 unsigned char* alpha, const unsigned char* mask, SInt32 maskRowBytes);
SInt32 InnerShadow(const EffectEngine& engine, const EffectLayer& layer, BlendBufferFields& target,
                   unsigned char* alpha, const unsigned char* mask, SInt32 maskRowBytes);

// The two parts of the bevel and emboss.  `layerOpacity` is the layer's
// opacity byte.
SInt32 UnderBevel(const EffectEngine& engine, const EffectLayer& layer, BlendBufferFields& tile,
                  unsigned char* alpha, UInt32 layerOpacity);
SInt32 OverBevel(const EffectEngine& engine, const EffectLayer& layer, BlendBufferFields& target,
                 unsigned char* alpha, UInt32 layerOpacity, const unsigned char* mask, SInt32 maskRowBytes);

// The bevel passes with their parameters: the matte around the part of
// `tile` the relief can reach, read at `matteOpacity`, lit from `angle`.
// The over part blends through the layer's transparency mask (origin at the
// tile's top-left), the under part without one.
SInt32 ConvolveForUnderBevel(const EffectEngine& engine, const EffectLayer& layer, BlendBufferFields& tile,
                             unsigned char* alpha, SInt32 radius, double angle, UInt32 highlightOpacity,
                             UInt32 shadowOpacity, TBlendMode highlightMode, TBlendMode shadowMode,
                             const Ink& highlight, const Ink& shadow, SInt32 depth, unsigned char matteOpacity);
SInt32 ConvolveForOverBevel(const EffectEngine& engine, const EffectLayer& layer, BlendBufferFields& target,
                            unsigned char* alpha, SInt32 radius, double angle, UInt32 highlightOpacity,
                            UInt32 shadowOpacity, TBlendMode highlightMode, TBlendMode shadowMode,
                            const Ink& highlight, const Ink& shadow, SInt32 depth, const unsigned char* mask,
                            SInt32 maskRowBytes);

}  // namespace effectburnin
