/*
 * Copies a layer's state into a plain record, turns an opacity into a byte and chooses a layer's
 * blend call from that record. ReadLayerFacts therefore runs before JoinLayer, on the same layer,
 * and its record does not follow later changes to the layer.
 */
#include "engine/LayerFacts.h"

#include <cmath>

#include "engine/CImageLayer.h"
#include "engine/CLayer.h"

namespace render {

LayerFacts ReadLayerFacts(const CLayer& layer) {
  LayerFacts f;
  f.visible = layer.IsVisible();
  f.imageLayer = layer.IsImageLayer();
  f.spot = layer.IsSpotLayer();
  f.sample = layer.IsSampleLayer();
  f.groupWithPrevious = layer.GetGroupWithPreviousState();
  f.underEffectsVisible = layer.GetUnderEffectsVisible();
  f.contentVisible = layer.GetLayerContentVisible();
  f.overEffectsVisible = layer.GetOverEffectsVisible();
  bool on = false;
  f.outerShadow = layer.IsOuterShadowEnabled(on) && on;
  // Cleared before each query, so a getter that answers true without writing cannot pass on the
  // previous effect's state.
  on = false;
  f.outerGlow = layer.IsOuterGlowEnabled(on) && on;
  on = false;
  f.innerGlow = layer.IsInnerGlowEnabled(on) && on;
  on = false;
  f.innerShadow = layer.IsInnerShadowEnabled(on) && on;
  on = false;
  f.bevel = layer.IsBevelEnabled(on) && on;
  f.blendMode = layer.Mode();
  f.opacity = layer.Opacity();
  f.fillOpacity = layer.GetFillOpacity();
  f.bounds = layer.Bounds();
  f.matte = layer.GetMatteChannel();
  // For any other kind of layer the record keeps its defaults, such as userMask -1 for no mask.
  if (const auto* image = dynamic_cast<const CImageLayer*>(&layer)) {
    f.adjustment = f.imageLayer && image->IsAdjustmentLayer();
    f.dynamicFill = f.imageLayer && image->IsDynamicFillLayer();
    f.userMaskVisible = image->UserMaskIsVisible();
    f.userMask = image->GetMaskChannel();
    f.userMaskBounds = image->GetMaskChannelBounds();
    f.maskDefault = image->GetMaskDefaultColor();
  }
  return f;
}

SInt32 OpacityByte(double opacity) {
  // Written as a negated test so that NaN also gives 0 and never reaches the cast. Further down,
  // 0.5 gives 127.5 and so 127.
  if (!(opacity > 0.0)) return 0;
  if (opacity >= 1.0) return 255;
  return static_cast<SInt32>(opacity * 255.0);
}

void JoinLayer(const CLayer& layer, const LayerFacts& facts, const BlendInfo& source, const BlendInfo& destination,
               unsigned char* mask, bool update) {
  // An adjustment layer ignores the caller's update and passes false.
  if (facts.adjustment)
    layer.Blend(-1, source, destination, mask, false);
  else
    layer.BlendWithRanges(-1, source, destination, mask, update);
}

}  // namespace render

namespace render {
std::mutex& StoreLock() {
  // A function-local static is built once, on first use, even when several threads arrive
  // together.
  static std::mutex lock;
  return lock;
}
}  // namespace render
