/*
 * Copies what blending needs to know of a layer into a plain struct, then blends by the procedure
 * its blend mode selects; a mode without one blends nothing.
 */
#include "compositing/render/LayerFacts.h"

#include <cmath>

#include "BlendCalcs/BlendCalcs.h"
#include "engine/CLayer.h"

namespace render {

LayerFacts ReadLayerFacts(const CLayer& layer) {
  LayerFacts f;
  f.visible = layer.IsVisible();
  f.imageLayer = layer.IsImageLayer();
  f.blendMode = layer.GetBlendMode();
  f.bounds = layer.Bounds();
  f.matte = layer.GetMatteChannel();
  return f;
}

// Truncates rather than rounds, so 0.5 gives 127; the negated test sends NaN to 0.
SInt32 OpacityByte(double opacity) {
  if (!(opacity > 0.0)) return 0;
  if (opacity >= 1.0) return 255;
  return static_cast<SInt32>(opacity * 255.0);
}

void JoinLayer(const CLayer& layer, const LayerFacts& facts, const BlendInfo& source, const BlendInfo& destination,
               unsigned char* mask, bool update) {
  (void)layer;
  if (facts.adjustment) return;
  if (LayerBlendProc proc = LayerBlendProcFor(facts.blendMode)) proc(source, destination, mask, update);
}

}  // namespace render
