// The burn-in entry points of the compositing loop: they gather what the
// steps read of the engine and of the layer and run the steps.
#include "engine/EffectBurnIn.h"

#include <algorithm>
#include <cmath>

#include "channels/ScratchObj.h"
#include "compositing/BufferSilo.h"
#include "compositing/EffectConvolution.h"
#include "effects/CLayerEffectsCollection.h"
#include "engine/CLayer.h"
#include "engine/EffectBurnInCore.h"
#include "engine/LayerFacts.h"

namespace effectburnin {

namespace {

// Copies the few engine values the effect steps work from. Each entry point below builds this view
// and a LayerView afresh and passes both to the step of the same name, so no view outlives its
// call.
EffectEngine EngineView(const CPrivateImageEngine& engine) {
  EffectEngine e;
  e.mode = engine.info().mode;
  e.primaryChannels = engine.primaryChannelCount();
  e.globalAngle = engine.GetGlobalAngle();
  return e;
}

// The effect set of a layer (null when it has none).
const EffectsSettings* EffectsOf(const CLayer& layer) { return layer.EffectSet(); }

// Gathers what the steps read of one layer. The iterator must point at a layer, as it is
// dereferenced at once. If the layer is neither an image adjustment layer nor has a matte,
// readMatte is left as EffectLayer sets it up.
EffectLayer LayerView(const CPrivateImageEngine& engine, LayerIterator it) {
  const CLayer& layer = **it;
  const render::LayerFacts f = render::ReadLayerFacts(layer);
  EffectLayer l;
  l.effects = EffectsOf(layer);
  l.opacity = f.opacity;
  l.bounds = f.bounds;
  l.imageLayer = f.imageLayer;
  l.adjustment = f.adjustment;
  l.contentVisible = f.contentVisible;
  l.decidedOpacity = engine.DecideOpacity(it);
  if (f.imageLayer && f.adjustment) {
    // An adjustment layer's shape is its user mask, over the engine's
    // bounds when the layer has none of its own.
    l.bounds = engine.AdjustmentBounds(layer);
    const CPrivateImageEngine* e = &engine;
    // The closure holds a plain pointer to the engine and a copy of the iterator, so it may be
    // called only while both remain valid.
    l.readMatte = [e, it](unsigned char* buffer, SInt32 rowBytes, SInt32 x, SInt32 y, const CRect& rect,
                          unsigned char opacity) {
      return e->GetOverlappingAdjustmentMask(it, buffer, rowBytes, x, y, rect, opacity);
    };
  } else if (f.matte >= 0) {
    // A matte key of 0 or more names a channel in the engine's scratch store; a negative one means
    // there is no matte to read.
    const ScratchObj& store = engine;
    const SInt32 key = f.matte;
    l.readMatte = [&store, key](unsigned char* buffer, SInt32 rowBytes, SInt32 x, SInt32 y, const CRect& rect,
                                unsigned char opacity) {
      // GetChannelFromRect takes just a start address, so x and y are worked in here: x = 8, y = 2
      // with 64 row bytes starts at byte 136. The adjustment reader above passes x and y on.
      return store.GetChannelFromRect(buffer + SInt64(y) * rowBytes + x, rect, rowBytes, key, true, opacity);
    };
  }
  return l;
}

}  // namespace

// Answers how many pixels a layer's effects may extend in any direction: the largest need of any
// single effect, not their sum. It is 0 without an effect set or when no blur is reported.
SInt32 EffectReach(const CLayer& layer) {
  const EffectsSettings* fx = EffectsOf(layer);
  if (!fx) return 0;
  SInt64 reach = 0;
  auto consider = [&reach](double blur, double distance) {
    const SInt64 radius = std::max<SInt32>(EffectRadius(blur), 0);
    // The shadow's angle is not looked at, so the full distance counts for every side. A value
    // that is not finite counts as 0, and the cap keeps the conversion to an integer defined.
    const double offset = std::isfinite(distance) ? std::min(std::fabs(distance), 1.0e6) : 0.0;
    // Radius 5 with distance 7.3 needs 5 + 8 + 1 = 14 pixels.
    reach = std::max<SInt64>(reach, radius + SInt64(std::ceil(offset)) + 1);
  };
  double blur = 0, distance = 0;
  if (fx->GetOuterShadowBlur(blur)) {
    distance = 0;
    fx->GetOuterShadowDistance(distance);
    consider(blur, distance);
  }
  if (fx->GetInnerShadowBlur(blur)) {
    // Set back to 0 because the getter's answer is ignored; otherwise the outer shadow's distance
    // could carry over into this one.
    distance = 0;
    fx->GetInnerShadowDistance(distance);
    consider(blur, distance);
  }
  if (fx->GetOuterGlowBlur(blur)) consider(blur, 0);
  if (fx->GetInnerGlowBlur(blur)) consider(blur, 0);
  if (fx->GetBevelBlur(blur)) consider(blur, 0);
  return SInt32(std::min<SInt64>(reach, INT32_MAX));
}

SInt32 Burn_OuterShadow(const CPrivateImageEngine& engine, LayerIterator layer, BlendBufferFields& tile,
                        unsigned char* alpha, const unsigned char* mask, SInt32 maskRowBytes) {
  return OuterShadow(EngineView(engine), LayerView(engine, layer), tile, alpha, mask, maskRowBytes);
}

SInt32 Burn_OuterGlow(const CPrivateImageEngine& engine, LayerIterator layer, BlendBufferFields& tile,
                      unsigned char* alpha, const unsigned char* mask, SInt32 maskRowBytes) {
  return OuterGlow(EngineView(engine), LayerView(engine, layer), tile, alpha, mask, maskRowBytes);
}

SInt32 Burn_UnderBevel(const CPrivateImageEngine& engine, LayerIterator layer, BlendBufferFields& tile,
                       unsigned char* alpha, UInt32 layerOpacity) {
  return UnderBevel(EngineView(engine), LayerView(engine, layer), tile, alpha, layerOpacity);
}

SInt32 Burn_InnerGlow(const CPrivateImageEngine& engine, LayerIterator layer, BlendInfo& target) {
  // Unlike the other steps, the inner glow takes its mask and alpha from the target itself.
  // Without a silo it passes a null mask and 0 row bytes.
  const unsigned char* mask = target.silo ? target.silo->mTransparencyMask : nullptr;
  const SInt32 rowBytes = target.silo ? target.silo->mRowBytes : 0;
  return InnerGlow(EngineView(engine), LayerView(engine, layer), target, target.alpha, mask, rowBytes);
}

SInt32 Burn_InnerShadow(const CPrivateImageEngine& engine, LayerIterator layer, BlendBufferFields& target,
                        unsigned char* alpha, const unsigned char* mask, SInt32 maskRowBytes) {
  return InnerShadow(EngineView(engine), LayerView(engine, layer), target, alpha, mask, maskRowBytes);
}

SInt32 Burn_OverBevel(const CPrivateImageEngine& engine, LayerIterator layer, BlendBufferFields& target,
                      unsigned char* alpha, UInt32 layerOpacity, const unsigned char* mask, SInt32 maskRowBytes) {
  return OverBevel(EngineView(engine), LayerView(engine, layer), target, alpha, layerOpacity, mask, maskRowBytes);
}

}  // namespace effectburnin
