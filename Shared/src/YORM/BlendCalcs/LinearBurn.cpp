// Linear burn: adds the blend value minus 255 to the backdrop.
#include "BlendCalcs/LinearFamily.h"

using namespace blendcalc;

void blendmodes::linearburn(const BlendInfo& source, const BlendInfo& destination, const unsigned char* mask,
                            bool update) {
  // Over alpha 0 the layer's colour is laid over white by its coverage.
  StoredValueLayer(source, destination, mask, update, source.channels, [](int32_t D, int32_t S, int32_t m, int32_t a) {
    return a == 0 ? 255 - tdiv(m * (255 - S)) : LinearBurn(D, S, m);
  });
}
void fxblendmodes::linearburn(KELVANE_FX_ARGS, UInt32 flags) {
  StoredValueEffect(KELVANE_FX_FORWARD, flags, LinearBurn);
}
void fxblendmodes::ovrlinearburn(KELVANE_FX_ARGS, bool invertMatte) {
  StoredValueInner(KELVANE_FX_FORWARD, invertMatte, LinearBurn);
}
