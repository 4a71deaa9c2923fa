// Pin light: replaces values beyond a target derived from the blend value:
// darker blend values pull light destinations down, lighter ones pull dark
// destinations up; 128 changes nothing.
#include "BlendCalcs/LinearFamily.h"

using namespace blendcalc;

namespace {
const wide::Mode kWide = wide::kPinLight;
}  // namespace

void blendmodes::pinlight(const BlendInfo& source, const BlendInfo& destination, const unsigned char* mask,
                          bool update) {
  StoredValueLayer(source, destination, mask, update, source.channels,
                   [](int32_t D, int32_t S, int32_t m, int32_t) { return PinLight(D, S, m); }, &kWide);
}
namespace {
auto MakeRule() { return PinLight; }
}  // namespace

KELVANE_STORED_VALUE_KERNELS(pinlight, pinLight, MakeRule)
