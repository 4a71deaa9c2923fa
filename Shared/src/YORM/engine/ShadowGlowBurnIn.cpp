// Shadows and glows burnt into a tile: the drop shadow and the outer glow
// straight into the tile's planes before the layer's content, the inner
// glow and the inner shadow into the layer's own pixels inside its
// coverage.  Each takes the layer's matte around the tile, moves it by the
// shadow's offset, spreads and blurs it with the tent filter, roughens it
// with noise and lays the effect colour through it.
#include <algorithm>
#include <cmath>
#include <memory>

#include "BlendCalcs/BlendCalcs.h"
#include "channels/TImageEngineError.h"
#include "effects/EffectsSettings.h"
#include "effects/LayerEffects.h"
#include "engine/EffectBlend.h"
#include "engine/EffectBurnInCore.h"
#include "foundation/CException.h"
#include "foundation/MemoryServices.h"
#include "foundation/Utilities.h"
#include "pixels/Ink.h"

namespace effectburnin {

namespace {

constexpr double kDegreesToRadians = 0.017453292519943295;

// Halves go away from zero on both sides, 2.5 to 3 and -2.5 to -3, so opposite directions give
// mirrored offsets.
double RoundAway(double v) { return v >= 0 ? std::trunc(v + 0.5) : std::trunc(v - 0.5); }

SInt32 ToSInt32(double v) {
  // NaN is the one value unequal to itself and becomes 0. The clamp below keeps the conversion
  // within the integer's range, outside which its result would be undefined.
  if (!(v == v)) return 0;
  return SInt32(std::clamp(v, -1.0e9, 1.0e9));
}

// The effect object of a kind, null when the layer has none.
template <class T>
const T* EffectOf(const EffectLayer& layer, UInt32 signature) {
  if (!layer.effects) return nullptr;
  // An object of another class stored under the signature also gives null, so callers treat it as
  // an absent effect.
  return dynamic_cast<const T*>(layer.effects->GetLayerEffectBySignature(signature));
}

// Keeps the low eight bits and reads them as signed: 50 stays 50, 200 becomes -56 and 256 becomes
// 0, which means no noise.
signed char NoiseByte(SInt32 percent) { return static_cast<signed char>(static_cast<UInt8>(UInt32(percent) & 0xFFu)); }

// The parameters every blurred effect shares.
struct Common {
  SInt32 radius = 2;
  TBlendMode mode = kNormalBlend;
  Ink colour;
  signed char noise = 0;
};

// Each value is replaced only when its getter succeeds; otherwise the default in Common stands,
// such as radius 2 or normal blending. The layer must have effect settings, which the callers
// ensure by finding their effect object first.
Common ReadCommon(const EffectLayer& layer, UInt32 signature) {
  Common c;
  const EffectsSettings* fx = layer.effects;
  double blur = 0;
  TBlendMode mode = kNormalBlend;
  Ink colour;
  SInt32 noise = 0;
  switch (signature) {
    case effectsig::kDropShadow:
      if (fx->GetOuterShadowBlur(blur)) c.radius = EffectRadius(blur);
      if (fx->GetOuterShadowBlendMode(mode)) c.mode = mode;
      if (fx->GetOuterShadowBlendColor(colour)) c.colour = colour;
      if (fx->GetOuterShadowNoise(noise)) c.noise = NoiseByte(noise);
      break;
    case effectsig::kInnerShadow:
      if (fx->GetInnerShadowBlur(blur)) c.radius = EffectRadius(blur);
      if (fx->GetInnerShadowBlendMode(mode)) c.mode = mode;
      if (fx->GetInnerShadowBlendColor(colour)) c.colour = colour;
      if (fx->GetInnerShadowNoise(noise)) c.noise = NoiseByte(noise);
      break;
    case effectsig::kOuterGlow:
      if (fx->GetOuterGlowBlur(blur)) c.radius = EffectRadius(blur);
      if (fx->GetOuterGlowBlendMode(mode)) c.mode = mode;
      if (fx->GetOuterGlowBlendColor(colour)) c.colour = colour;
      if (fx->GetOuterGlowNoise(noise)) c.noise = NoiseByte(noise);
      break;
    // The inner glow, and with it any signature not named above.
    default:
      if (fx->GetInnerGlowBlur(blur)) c.radius = EffectRadius(blur);
      if (fx->GetInnerGlowBlendMode(mode)) c.mode = mode;
      if (fx->GetInnerGlowBlendColor(colour)) c.colour = colour;
      if (fx->GetInnerGlowNoise(noise)) c.noise = NoiseByte(noise);
      break;
  }
  return c;
}

// The angle of a shadow: the engine's global angle when the shadow follows
// it, else its own.
bool ShadowAngle(const EffectEngine& engine, const CShadowEffect& shadow, double& angle) {
  if (shadow.GetUseGlobalAngle()) {
    angle = engine.globalAngle;
  } else {
    angle = shadow.GetAngle();
  }
  return true;
}

// Frees an array from mem::alloc at the end of its scope.
struct AllocGuard {
  unsigned char* p = nullptr;
  ~AllocGuard() { mem::free(p); }
};

}  // namespace

// The offset points away from the angle, with y growing downwards. Angle 90 and distance 5 give
// (0, 5), straight down; angle 120 and distance 10 give (5, 9), as 8.66 rounds to 9.
void ShadowOffset(double angle, double distance, SInt32& dx, SInt32& dy) {
  const double a = angle * kDegreesToRadians;
  dx = ToSInt32(-RoundAway(distance * std::cos(a)));
  dy = ToSInt32(RoundAway(distance * std::sin(a)));
}

SInt32 GetOverlappingMask(const EffectLayer& layer, unsigned char* buffer, SInt32 rowBytes, SInt32 x, SInt32 y,
                          const LongRect& rect, unsigned char opacity) {
  if (!layer.imageLayer) return kIEGetMatteAndMaskForNonImageLayer;
  // The matte of an image layer, the user mask of an adjustment layer; a
  // layer without either gives its effects no shape.
  if (!layer.readMatte) return kIENoError;
  // The reader wants layer coordinates, so the layer's corner is subtracted: a left edge at 120 on
  // a layer starting at 100 becomes 20. Edges before the layer's corner come out negative.
  const CRect relative(rect.top - layer.bounds.top, rect.left - layer.bounds.left, rect.bottom - layer.bounds.top,
                       rect.right - layer.bounds.left);
  return layer.readMatte(buffer, rowBytes, x, y, relative, opacity);
}

// The shared path of all four effects: work out the rectangles, read the layer's matte, blur it,
// then lay the colour through it. Inner effects leave through their own blend routine; outer ones
// go on to knock-out, noise and a blend kernel. A result of kIENoError can also mean there was
// nothing to paint.
SInt32 ConvolveForGlowOrShadow(const EffectEngine& engine, const EffectLayer& layer, BlendBufferFields& tile,
                               unsigned char* alpha, SInt32 radius, SInt32 dx, SInt32 dy, SInt32 intensity,
                               UInt32 opacity, TBlendMode mode, const Ink& colour, const unsigned char* mask,
                               SInt32 maskRowBytes, SInt32 flags, signed char noise) {
  const bool inner = (flags & kPassInner) != 0;
  // Inner effects are confined to the layer's coverage, so without a mask there is nothing to
  // paint into.
  if (inner && !mask) return kIENoError;
  unsigned char bytes[4] = {0, 0, 0, 0};
  EffectColourBytes(colour, engine.mode, bytes, "CPrivateImageEngine::ConvolveForGlowOrShadow");

  effectTileRects rects;
  // A nonzero answer means there is no matte to read or blur. An outer effect then paints nothing,
  // while an inner one still covers the clipped tile with its colour.
  if (rects.Initialize(dx, dy, radius, tile.top, tile.left, tile.bottom, tile.right, layer.bounds) != 0) {
    if (inner)
      CoverInnerEffectTileSansShadowMap(tile, opacity, rects.clippedTile, bytes, mode, mask, maskRowBytes,
                                        engine.primaryChannels, alpha, noise);
    return kIENoError;
  }
  AllocGuard buffer{mem::alloc(rects.imageSize)};
  // The matte reader may write nothing at all, as for a layer without a matte, so the buffer must
  // already mean no coverage.
  std::fill(buffer.p, buffer.p + rects.imageSize, static_cast<unsigned char>(0));
  SInt32 code = GetOverlappingMask(layer, buffer.p, rects.imageRowBytes, rects.maskOffsetX, rects.maskOffsetY,
                                   rects.source, 255);
  if (code != kIENoError) return code;
  // A convolution that fails leaves the matte unblurred: nothing is painted.
  code = CreateConvolutionImage(rects, buffer.p, radius, intensity, flags);
  if (code != kIENoError) return code;

  const LongRect& d = rects.destination;
  const SInt32 dw = d.right - d.left;
  const SInt32 dh = d.bottom - d.top;
  // Distance from the tile's first pixel to the destination's first pixel within one plane. With
  // 256-byte rows, 3 rows down and 10 columns in, it is 778. The same offset is applied to alpha,
  // which must therefore share the tile's row layout.
  const SInt32 offset = (d.top - tile.top) * tile.rowBytes + (d.left - tile.left);
  if (inner) {
    // This call gets whole rectangles and unshifted pointers, unlike the outer kernels, and takes
    // the noise as an argument, so the noise step further down is for outer effects only.
    BlendInnerEffect(mask, maskRowBytes, d, rects.clippedTile, buffer.p, rects.imageRowBytes, mode, opacity, alpha,
                     tile, engine.primaryChannels, bytes, noise);
    return kIENoError;
  }

  // The kernels read the coverage only to knock the effect out; it is then
  // re-seated over the destination (the layer's coverage where the clipped
  // tile lies, 0 elsewhere), so that every row they read is there.
  AllocGuard seated;
  const unsigned char* coverage = nullptr;
  SInt32 coverageRowBytes = maskRowBytes;
  if (flags & kPassKnockOut) {
    const LongRect& c = rects.clippedTile;
    // Rows of the re-seated coverage hold the whole destination row.
    const SInt32 rowBytes = std::max(maskRowBytes, dw);
    // The mask begins at the clipped tile, so its place in the new array is that tile's corner
    // relative to the destination's.
    seated.p = ReSeatTransparencyMask(c.left - d.left, c.top - d.top, mask, maskRowBytes, c.right - c.left,
                                      c.bottom - c.top, dw, dh, rowBytes, (flags & kPassInnerShadow) != 0, 0);
    if (seated.p) {
      coverage = seated.p;
      coverageRowBytes = rowBytes;
    }
  }
  // Noise goes in after the blur, which would otherwise smooth the grain away.
  if (noise != 0) AddNoiseTo8BitMatte(buffer.p, rects.imageRowBytes, d.top, d.left, d.bottom, d.right, noise, false);
  // Dissolve has a different signature from the other kernels: it takes the destination's edges
  // instead of a width and height, and the tile's channel count instead of the engine's primary
  // channels.
  if (mode == kDissolveBlend) {
    fxblendmodes::dissolve(d.left, d.top, d.right, d.bottom, buffer.p, rects.imageRowBytes, tile.buffer + offset,
                           tile.rowBytes, tile.planeBytes, SInt32(opacity), tile.channels, bytes, alpha + offset,
                           coverage, coverageRowBytes, (flags & kPassKnockOut) ? 1u : 0u);
    return kIENoError;
  }
  EffectBlendProc proc = EffectBlendProcFor(mode);
  // A mode without a kernel of its own is painted as normal.
  if (!proc) proc = fxblendmodes::normal;
  // Bit 0 asks for the knock-out and bit 1 says the content is not marked visible. A knocked-out
  // shadow under visible content gives 1; without knock-out under hidden content it gives 2.
  const UInt32 kernelFlags = ((flags & kPassKnockOut) ? 1u : 0u) + ((flags & kPassContentVisible) ? 0u : 2u);
  proc(dw, dh, buffer.p, rects.imageRowBytes, tile.buffer + offset, tile.rowBytes, tile.planeBytes, SInt32(opacity),
       engine.primaryChannels, bytes, alpha + offset, coverage, coverageRowBytes, kernelFlags);
  return kIENoError;
}

// The shadow is painted into the tile itself, so the layer's opacity has to be worked in here.
// Settings that cannot be read come back as error codes, whereas the inner shadow throws.
SInt32 OuterShadow(const EffectEngine& engine, const EffectLayer& layer, BlendBufferFields& tile,
                   unsigned char* alpha, const unsigned char* mask, SInt32 maskRowBytes) {
  const CShadowEffect* shadow = EffectOf<CShadowEffect>(layer, effectsig::kDropShadow);
  if (!shadow) return kIENoError;
  // The product is cut down, not rounded: 75 at layer opacity 0.5 gives 37, and 1 at 0.5 gives 0,
  // which skips the effect.
  const UInt32 opacity = UInt32(std::trunc(shadow->GetOpacity() * std::clamp(layer.opacity, 0.0, 1.0)));
  if (opacity == 0) return kIENoError;
  double angle = 0;
  if (!ShadowAngle(engine, *shadow, angle)) return kIEUnableToGetOuterShadowAngle;
  double distance = 0;
  if (!layer.effects->GetOuterShadowDistance(distance)) {
    LOGPROC("unable to get outer shadow distance");
    return kIEUnableToGetOuterShadowDistance;
  }
  SInt32 intensity = 0;
  if (!layer.effects->GetOuterShadowIntensity(intensity)) return kIEUnableToGetOuterShadowIntensity;
  SInt32 dx = 0, dy = 0;
  ShadowOffset(angle, distance, dx, dy);
  const Common c = ReadCommon(layer, effectsig::kDropShadow);
  const SInt32 flags = (shadow->GetOuterShadowKnocksOut() ? kPassKnockOut : 0) +
                       (layer.contentVisible ? kPassContentVisible : 0);
  return ConvolveForGlowOrShadow(engine, layer, tile, alpha, c.radius, dx, dy, intensity, opacity, c.mode, c.colour,
                                 mask, maskRowBytes, flags, c.noise);
}

// Works like the drop shadow but with no offset, so the blurred matte spreads evenly around the
// layer.
SInt32 OuterGlow(const EffectEngine& engine, const EffectLayer& layer, BlendBufferFields& tile, unsigned char* alpha,
                 const unsigned char* mask, SInt32 maskRowBytes) {
  const CGlowEffect* glow = EffectOf<CGlowEffect>(layer, effectsig::kOuterGlow);
  if (!glow) return kIENoError;
  const UInt32 opacity = UInt32(std::trunc(glow->GetOpacity() * std::clamp(layer.opacity, 0.0, 1.0)));
  if (opacity == 0) return kIENoError;
  const SInt32 intensity = glow->GetIntensity();
  const Common c = ReadCommon(layer, effectsig::kOuterGlow);
  // The glow has no knock-out setting of its own: it is kept out from under the content whenever
  // that content is shown. The visible flag is not passed, so the kernel flags are 3 with content
  // and 2 without.
  const SInt32 flags = layer.contentVisible ? kPassKnockOut : 0;
  return ConvolveForGlowOrShadow(engine, layer, tile, alpha, c.radius, 0, 0, intensity, opacity, c.mode, c.colour,
                                 mask, maskRowBytes, flags, c.noise);
}

SInt32 InnerGlow(const EffectEngine& engine, const EffectLayer& layer, BlendBufferFields& target,
                 unsigned char* alpha, const unsigned char* mask, SInt32 maskRowBytes) {
  const CGlowEffect* glow = EffectOf<CGlowEffect>(layer, effectsig::kInnerGlow);
  if (!glow) return kIENoError;
  // The target holds the layer's own pixels, so the effect's opacity is used as it stands, without
  // the layer's opacity that the two outer effects multiply in.
  const UInt32 opacity = glow->GetOpacity();
  if (opacity == 0) return kIENoError;
  const SInt32 intensity = glow->GetIntensity();
  const Common c = ReadCommon(layer, effectsig::kInnerGlow);
  // The edge setting reaches the blur step through the flags, since the same inner path serves
  // both kinds of glow.
  const SInt32 flags = kPassInner + (glow->GetEdge() ? kPassEdgeGlow : 0);
  return ConvolveForGlowOrShadow(engine, layer, target, alpha, c.radius, 0, 0, intensity, opacity, c.mode, c.colour,
                                 mask, maskRowBytes, flags, c.noise);
}

// Follows the inner glow's path with a shifted matte, so a layer without this effect, or with
// opacity 0, leaves the target unchanged. Callers must be ready for exceptions as well as result
// codes.
SInt32 InnerShadow(const EffectEngine& engine, const EffectLayer& layer, BlendBufferFields& target,
                   unsigned char* alpha, const unsigned char* mask, SInt32 maskRowBytes) {
  const CShadowEffect* shadow = EffectOf<CShadowEffect>(layer, effectsig::kInnerShadow);
  if (!shadow) return kIENoError;
  const UInt32 opacity = shadow->GetOpacity();
  if (opacity == 0) return kIENoError;
  double angle = 0;
  if (!ShadowAngle(engine, *shadow, angle)) throw CException("Burn_InnerShadow", -1);
  double distance = 0;
  if (!layer.effects->GetInnerShadowDistance(distance))
    throw CLoggingException("Burn_InnerShadow", "unable to get inner shadow distance");
  const SInt32 intensity = shadow->GetIntensity();
  SInt32 dx = 0, dy = 0;
  ShadowOffset(angle, distance, dx, dy);
  const Common c = ReadCommon(layer, effectsig::kInnerShadow);
  // Knock-out and visibility flags are left out because the inner path returns before either is
  // read.
  return ConvolveForGlowOrShadow(engine, layer, target, alpha, c.radius, dx, dy, intensity, opacity, c.mode, c.colour,
                                 mask, maskRowBytes, kPassInner + kPassInnerShadow, c.noise);
}

}  // namespace effectburnin
