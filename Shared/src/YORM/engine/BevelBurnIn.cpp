// The bevel and emboss burnt into a tile in two parts: the under part
// straight into the tile before the layer's content, the over part into
// the layer's own pixels inside its coverage.  Both spread the layer's matte
// into a height map around the part of the tile the relief can reach, light
// it, and blend the highlight and shadow colours through the two masks.
#include <algorithm>
#include <cmath>
#include <memory>

#include "channels/TImageEngineError.h"
#include "compositing/BevelRender.h"
#include "compositing/CompositingMasks.h"
#include "effects/EffectsSettings.h"
#include "effects/LayerEffects.h"
#include "engine/EffectBlend.h"
#include "engine/EffectBurnInCore.h"
#include "foundation/CException.h"
#include "foundation/Utilities.h"
#include "pixels/Ink.h"

namespace effectburnin {

namespace {

struct BevelParameters {
  TBevelStyle style = kInnerBevel;
  UInt32 highlightOpacity = 0;
  UInt32 shadowOpacity = 0;
  TBlendMode highlightMode = kScreenBlend;
  TBlendMode shadowMode = kMultiplyBlend;
  Ink highlight;
  Ink shadow;
  SInt32 radius = 2;
  double angle = 0;
  SInt32 depth = 100;
  bool inverted = false;
};

// Reads the bevel of the layer; throws CLoggingException "<where>" ("unable
// to get bevel style") when the layer has none.
BevelParameters ReadBevel(const EffectEngine& engine, const EffectLayer& layer, UInt32 layerOpacity,
                          const char* where) {
  BevelParameters p;
  const EffectsSettings* fx = layer.effects;
  const CBevelEffect* bevel =
      fx ? dynamic_cast<const CBevelEffect*>(fx->GetLayerEffectBySignature(effectsig::kBevel)) : nullptr;
  if (!bevel || !fx->GetBevelStyle(p.style)) throw CLoggingException(where, "unable to get bevel style");
  const UInt32 opacityByte = std::min<UInt32>(layerOpacity, 255);
  p.highlightOpacity = UInt32(bevel->GetOpacity()) * opacityByte / 255;
  p.shadowOpacity = UInt32(bevel->GetShadowOpacity()) * opacityByte / 255;
  TBlendMode mode;
  if (fx->GetBevelHilightBlendMode(mode)) p.highlightMode = mode;
  if (fx->GetBevelShadowBlendMode(mode)) p.shadowMode = mode;
  Ink ink;
  if (fx->GetBevelHilightBlendColor(ink)) p.highlight = ink;
  if (fx->GetBevelShadowBlendColor(ink)) p.shadow = ink;
  double blur = 0;
  if (fx->GetBevelBlur(blur)) p.radius = EffectRadius(blur);
  if (bevel->GetUseGlobalAngle()) {
    p.angle = engine.globalAngle;
  } else {
    p.angle = bevel->GetAngle();
  }
  SInt32 depth = 0;
  if (fx->GetBevelDepth(depth)) p.depth = depth;
  bool inverted = false;
  if (fx->IsBevelInverted(inverted)) p.inverted = inverted;
  return p;
}

double AdjustedAngle(double angle, bool inverted) {
  if (inverted) angle += 180;
  if (angle > 360) angle -= 360;
  return angle;
}

LongRect Grown(const LongRect& r, SInt32 by) {
  return LongRect(r.top - by, r.left - by, r.bottom + by, r.right + by);
}

LongRect Clipped(const LongRect& r, const LongRect& to) {
  return LongRect(std::max(r.top, to.top), std::max(r.left, to.left), std::min(r.bottom, to.bottom),
                  std::min(r.right, to.right));
}

bool IsEmpty(const LongRect& r) { return r.bottom <= r.top || r.right <= r.left; }

// The relief over destination d of a tile: the matte around d (widened by
// one pixel for the slopes and by the radius for the tent) read at
// `matteOpacity`, its masks, and the two colours blended over d.
SInt32 BevelOver(const EffectEngine& engine, const EffectLayer& layer, BlendBufferFields& tile, unsigned char* alpha,
                 const LongRect& d, const LongRect& layerRect, SInt32 radius, double angle, UInt32 highlightOpacity,
                 UInt32 shadowOpacity, TBlendMode highlightMode, TBlendMode shadowMode, const Ink& highlight,
                 const Ink& shadow, SInt32 depth, unsigned char matteOpacity, const unsigned char* mask,
                 SInt32 maskRowBytes) {
  const SInt32 r = radius;
  effectTileRects rects;
  rects.destination = Grown(d, 1);
  const LongRect& d1 = rects.destination;
  const LongRect e(d1.top - r, d1.left - r, d1.bottom + r - 1, d1.right + r - 1);
  ConvolutionMask matte(e, 1);
  // The matte is read wherever the layer covers the widened area, placed
  // where it lies, so that the relief of a pixel does not depend on the
  // tile it falls in.
  const LongRect read = Clipped(e, layerRect);
  if (!IsEmpty(read)) {
    const SInt32 code = GetOverlappingMask(layer, matte.Buffer(), matte.RowBytes(), read.left - e.left,
                                           read.top - e.top, read, matteOpacity);
    if (code != kIENoError) return code;
  }
  ConvolutionMask* hi = nullptr;
  ConvolutionMask* lo = nullptr;
  const SInt32 code = CreateBevelImage(rects, e, r, angle, depth, matte.Buffer(), matte.RowBytes(), &hi, &lo);
  std::unique_ptr<ConvolutionMask> highlightMask(hi), shadowMask(lo);
  if (code != kIENoError) return code;
  if (!highlightMask || !shadowMask) return kIENoError;
  // The transparency mask starts at the tile's top-left; the masks at d.
  const SInt32 mx = mask ? d.left - tile.left : 0;
  const SInt32 my = mask ? d.top - tile.top : 0;
  const unsigned char* coverage = mask ? mask + SInt64(my) * maskRowBytes + mx : nullptr;
  BlendBevels(engine.mode, highlight, highlightMode, highlightOpacity, shadow, shadowMode, shadowOpacity, tile, alpha,
              *highlightMask, *shadowMask, d, 0, 0, coverage, maskRowBytes);
  return kIENoError;
}

LongRect LayerRect(const CRect& bounds) {
  return LongRect(tolong(bounds.top), tolong(bounds.left), tolong(bounds.bottom), tolong(bounds.right));
}

}  // namespace

SInt32 ConvolveForUnderBevel(const EffectEngine& engine, const EffectLayer& layer, BlendBufferFields& tile,
                             unsigned char* alpha, SInt32 radius, double angle, UInt32 highlightOpacity,
                             UInt32 shadowOpacity, TBlendMode highlightMode, TBlendMode shadowMode,
                             const Ink& highlight, const Ink& shadow, SInt32 depth, unsigned char matteOpacity) {
  effectTileRects rects;
  if (rects.Initialize(0, 0, radius, tile.top, tile.left, tile.bottom, tile.right, layer.bounds) != 0)
    return kIENoError;
  return BevelOver(engine, layer, tile, alpha, rects.destination, rects.layer, radius, angle, highlightOpacity,
                   shadowOpacity, highlightMode, shadowMode, highlight, shadow, depth, matteOpacity, nullptr, 0);
}

SInt32 ConvolveForOverBevel(const EffectEngine& engine, const EffectLayer& layer, BlendBufferFields& target,
                            unsigned char* alpha, SInt32 radius, double angle, UInt32 highlightOpacity,
                            UInt32 shadowOpacity, TBlendMode highlightMode, TBlendMode shadowMode,
                            const Ink& highlight, const Ink& shadow, SInt32 depth, const unsigned char* mask,
                            SInt32 maskRowBytes) {
  const SInt32 r = std::clamp(radius, 1, kMaxTentRadius);
  const LongRect t(target.top, target.left, target.bottom, target.right);
  const LongRect l = LayerRect(layer.bounds);
  const LongRect a = Clipped(LongRect(t.top - r, t.left - r, t.bottom + r + 1, t.right + r + 1), l);
  if (IsEmpty(a)) return kIENoError;
  const LongRect d = Clipped(LongRect(a.top - r + 1, a.left - r + 1, a.bottom + r, a.right + r), t);
  if (IsEmpty(d)) return kIENoError;
  return BevelOver(engine, layer, target, alpha, d, l, r, angle, highlightOpacity, shadowOpacity, highlightMode,
                   shadowMode, highlight, shadow, depth, 255, mask, maskRowBytes);
}

SInt32 UnderBevel(const EffectEngine& engine, const EffectLayer& layer, BlendBufferFields& tile,
                  unsigned char* alpha, UInt32 layerOpacity) {
  const BevelParameters p = ReadBevel(engine, layer, layerOpacity, "Burn_UnderBevel");
  if (p.style == kInnerBevel) return kIENoError;
  const bool inverted = p.style == kPillowEmboss ? !p.inverted : p.inverted;
  // The matte is read at the layer's own opacity byte; layers whose mode
  // takes its opacity later read it whole.
  const UInt32 decided = layer.decidedOpacity;
  const unsigned char matteOpacity =
      decided == UInt32(compositing::kNoOpacity) ? 255 : static_cast<unsigned char>(std::min<UInt32>(decided, 255));
  return ConvolveForUnderBevel(engine, layer, tile, alpha, p.radius, AdjustedAngle(p.angle, inverted),
                               p.highlightOpacity, p.shadowOpacity, p.highlightMode, p.shadowMode, p.highlight,
                               p.shadow, p.depth, matteOpacity);
}

SInt32 OverBevel(const EffectEngine& engine, const EffectLayer& layer, BlendBufferFields& target,
                 unsigned char* alpha, UInt32 layerOpacity, const unsigned char* mask, SInt32 maskRowBytes) {
  const BevelParameters p = ReadBevel(engine, layer, layerOpacity, "Burn_OverBevel");
  if (p.style == kOuterBevel) return kIENoError;
  return ConvolveForOverBevel(engine, layer, target, alpha, p.radius, AdjustedAngle(p.angle, p.inverted),
                              p.highlightOpacity, p.shadowOpacity, p.highlightMode, p.shadowMode, p.highlight,
                              p.shadow, p.depth, mask, maskRowBytes);
}

}  // namespace effectburnin
