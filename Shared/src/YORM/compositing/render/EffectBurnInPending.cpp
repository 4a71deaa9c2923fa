// Bodies of the effect burn-in steps until the effect renderer provides
// them: each leaves the tile and the layer's channels unchanged and answers
// 0, so a layer with effects composites as its content alone.  This file is
// replaced as a whole by the effect renderer's sources.
#include "compositing/render/EffectBurnIn.h"

namespace effectburnin {

SInt32 Burn_OuterShadow(const CPrivateImageEngine&, LayerIterator, BlendBufferFields&, unsigned char*,
                        const unsigned char*, SInt32) {
  return 0;
}
SInt32 Burn_OuterGlow(const CPrivateImageEngine&, LayerIterator, BlendBufferFields&, unsigned char*,
                      const unsigned char*, SInt32) {
  return 0;
}
SInt32 Burn_UnderBevel(const CPrivateImageEngine&, LayerIterator, BlendBufferFields&, unsigned char*, UInt32) {
  return 0;
}
SInt32 Burn_InnerGlow(const CPrivateImageEngine&, LayerIterator, BlendInfo&) { return 0; }
SInt32 Burn_InnerShadow(const CPrivateImageEngine&, LayerIterator, BlendBufferFields&, unsigned char*,
                        const unsigned char*, SInt32) {
  return 0;
}
SInt32 Burn_OverBevel(const CPrivateImageEngine&, LayerIterator, BlendBufferFields&, unsigned char*, UInt32,
                      const unsigned char*, SInt32) {
  return 0;
}

}  // namespace effectburnin
