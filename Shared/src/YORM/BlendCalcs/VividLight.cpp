// Vivid light: a colour dodge by the lightening target for light blend
// values and a colour burn by the darkening target for dark ones.
#include "BlendCalcs/LinearFamily.h"

using namespace blendcalc;

void blendmodes::vividlight(const BlendInfo& source, const BlendInfo& destination, const unsigned char* mask,
                            bool update) {
  const unsigned char* white = WhiteWorldTable();
  StoredValueLayer(source, destination, mask, update, source.channels,
                   [white](int32_t D, int32_t S, int32_t m, int32_t) { return VividLight(white, D, S, m); });
}
void fxblendmodes::vividlight(KELVANE_FX_ARGS, UInt32 flags) {
  const unsigned char* white = WhiteWorldTable();
  StoredValueEffect(KELVANE_FX_FORWARD, flags,
                    [white](int32_t D, int32_t c, int32_t k) { return VividLight(white, D, c, k); });
}
void fxblendmodes::ovrvividlight(KELVANE_FX_ARGS, bool invertMatte) {
  const unsigned char* white = WhiteWorldTable();
  StoredValueInner(KELVANE_FX_FORWARD, invertMatte,
                   [white](int32_t D, int32_t c, int32_t k) { return VividLight(white, D, c, k); });
}
