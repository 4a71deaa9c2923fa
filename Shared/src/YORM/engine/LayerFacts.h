// What the tile renderer reads of a layer, gathered in one record: its
// kind, visibility bits, clipping, opacities, bounds, matte and user mask,
// and which effects are enabled.  The renderer reads a layer only through
// ReadLayerFacts and joins it only through JoinLayer, so the layer model
// and the compositing loop meet in one place.
#pragma once

#include "compositing/BlendInfo.h"
#include "foundation/CRect.h"
#include "toolbox/MacTypes.h"

class CLayer;

namespace render {

struct LayerFacts {
  bool visible = true;
  bool imageLayer = false;
  bool adjustment = false;   // an image layer that adjusts what lies below
  bool dynamicFill = false;  // an image layer filled by a generator
  bool spot = false;
  bool sample = false;
  bool groupWithPrevious = false;  // clipped to the layer below
  bool underEffectsVisible = true;
  bool contentVisible = true;
  bool overEffectsVisible = true;
  bool outerShadow = false;
  bool outerGlow = false;
  bool innerGlow = false;
  bool innerShadow = false;
  bool bevel = false;
  SInt32 blendMode = 0;
  double opacity = 1.0;      // 0.0 to 1.0
  SInt32 fillOpacity = 255;  // 0 to 255
  CRect bounds;              // image pixels
  SInt32 matte = -1;         // channel key, negative when none
  bool userMaskVisible = false;
  SInt32 userMask = -1;      // channel key, negative when none
  CRect userMaskBounds;      // image pixels
  unsigned char maskDefault = 0;  // user mask value outside its bounds
};

LayerFacts ReadLayerFacts(const CLayer& layer);

// The layer's opacity as a byte: opacity x 255 truncated, within 0 to 255.
SInt32 OpacityByte(double opacity);

// Joins the layer's pixels (source) to what lies below (destination) under
// the transparency mask: an adjustment layer through its own blend, any
// other layer through its blend-if ranges and the kernel of its blend mode.
void JoinLayer(const CLayer& layer, const LayerFacts& facts, const BlendInfo& source,
               const BlendInfo& destination, unsigned char* mask, bool update);

}  // namespace render

#include <mutex>

namespace render {
// Tiles of one image may be rendered on several threads at once: their
// silos, records and output are their own, the blend tables are read-only,
// the channel store serves reads from several threads (readers pin the
// blocks they copy from, each channel has a lock of its own) and the
// memory manager guards its registry.  The renderer itself takes no lock.  This lock is kept for
// callers that want work of their own done one thread at a time around
// rendering.
std::mutex& StoreLock();
}  // namespace render
