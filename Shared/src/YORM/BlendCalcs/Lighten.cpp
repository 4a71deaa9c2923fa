// Lighten keeps, channel by channel, the lighter of the blended colour and
// the colour beneath (workers in Darken.cpp).
#include "BlendCalcs/BlendShared.h"

void blendmodes::lighten(const BlendInfo& s, const BlendInfo& d, const unsigned char* m, bool update) {
  blendcalc::DarkenOrLightenLayer(true, s, d, m, update);
}
void fxblendmodes::lighten(KELVANE_FX_ARGS, UInt32 flags) {
  blendcalc::DarkenOrLightenEffect(true, KELVANE_FX_FORWARD, flags);
}
void fxblendmodes::ovrlighten(KELVANE_FX_ARGS, bool invertMatte) {
  blendcalc::DarkenOrLightenInner(true, KELVANE_FX_FORWARD, invertMatte);
}
