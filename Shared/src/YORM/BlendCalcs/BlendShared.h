// Workers shared by pairs of modes that differ only in one comparison or
// one formula; each mode's own file holds its entry points.
#pragma once

#include "BlendCalcs/BlendFrames.h"

namespace blendcalc {

void DarkenOrLightenLayer(bool lighten, const BlendInfo& source, const BlendInfo& destination,
                          const unsigned char* mask, bool update);
void DarkenOrLightenEffect(bool lighten, const FxArgs& e, UInt32 flags);
void DarkenOrLightenInner(bool lighten, const FxArgs& e, bool invert);

}  // namespace blendcalc
