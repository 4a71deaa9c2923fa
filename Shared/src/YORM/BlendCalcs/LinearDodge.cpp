// Linear dodge: adds the blend value to the backdrop.
#include "BlendCalcs/LinearFamily.h"

using namespace blendcalc;

void blendmodes::lineardodge(const BlendInfo& source, const BlendInfo& destination, const unsigned char* mask,
                             bool update) {
  StoredValueLayer(source, destination, mask, update, source.channels,
                   [](int32_t D, int32_t S, int32_t m, int32_t) { return LinearDodge(D, S, m); });
}
void fxblendmodes::lineardodge(KELVANE_FX_ARGS, UInt32 flags) {
  StoredValueEffect(KELVANE_FX_FORWARD, flags, LinearDodge);
}
void fxblendmodes::ovrlineardodge(KELVANE_FX_ARGS, bool invertMatte) {
  StoredValueInner(KELVANE_FX_FORWARD, invertMatte, LinearDodge);
}
