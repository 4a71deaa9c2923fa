// The effect burn-in steps that the layer compositing loop calls for one
// layer of one tile.  Under-effects (outer shadow, outer glow, the under part
// of the bevel) are burned into the tile's planes before the layer's content
// is joined; over-effects (inner glow, inner shadow, the over part of the
// bevel) are burned into the layer's own channels in the silo before the
// join.  Each answers 0 or a TImageEngineError code; the loop does not look
// at the answer.  They run inside one tile's rendering: they may read the
// engine and the layer, and write only the buffers they are given.
#pragma once

#include "compositing/BlendInfo.h"
#include "engine/CPrivateImageEngine.h"
#include "toolbox/MacTypes.h"

namespace effectburnin {

using LayerIterator = CPrivateImageEngine::LayerList::const_iterator;

// `tile` describes the output planes, `alpha` is the tile's accumulated
// alpha, `mask` the layer's coverage in the silo (maskRowBytes per row).
SInt32 Burn_OuterShadow(const CPrivateImageEngine& engine, LayerIterator layer, BlendBufferFields& tile,
                        unsigned char* alpha, const unsigned char* mask, SInt32 maskRowBytes);
SInt32 Burn_OuterGlow(const CPrivateImageEngine& engine, LayerIterator layer, BlendBufferFields& tile,
                      unsigned char* alpha, const unsigned char* mask, SInt32 maskRowBytes);
// `layerOpacity` is the layer's opacity byte (the destination record's).
SInt32 Burn_UnderBevel(const CPrivateImageEngine& engine, LayerIterator layer, BlendBufferFields& tile,
                       unsigned char* alpha, UInt32 layerOpacity);

// `target` is the record of the layer's pixels in the silo; its alpha is
// the accumulated alpha and its silo gives the transparency mask.
SInt32 Burn_InnerGlow(const CPrivateImageEngine& engine, LayerIterator layer, BlendInfo& target);
SInt32 Burn_InnerShadow(const CPrivateImageEngine& engine, LayerIterator layer, BlendBufferFields& target,
                        unsigned char* alpha, const unsigned char* mask, SInt32 maskRowBytes);
SInt32 Burn_OverBevel(const CPrivateImageEngine& engine, LayerIterator layer, BlendBufferFields& target,
                      unsigned char* alpha, UInt32 layerOpacity, const unsigned char* mask, SInt32 maskRowBytes);

// The farthest, in pixels, the effects of a layer read around the pixels
// they paint: each effect's blur radius, with a shadow's offset, and one
// pixel more; 0 for a layer without effects.  The tile renderer sizes the
// pieces it composites by it (each piece reads this margin again).
SInt32 EffectReach(const CLayer& layer);

}  // namespace effectburnin
