// Linear dodge: adds the blend value to the backdrop.
#include "BlendCalcs/LinearFamily.h"

using namespace blendcalc;

namespace {
const wide::Mode kWide = wide::kLinearDodge;
}  // namespace

void blendmodes::lineardodge(const BlendInfo& source, const BlendInfo& destination, const unsigned char* mask,
                             bool update) {
  // The sum can reach 510, and the walk clamps it: D = 200 and S = 100 at full coverage give 300,
  // stored as 255. The old alpha plays no part.
  StoredValueLayer(source, destination, mask, update, source.channels,
                   [](int32_t D, int32_t S, int32_t m, int32_t) { return LinearDodge(D, S, m); }, &kWide);
}
namespace {
auto MakeRule() { return LinearDodge; }
}  // namespace

KELVANE_STORED_VALUE_KERNELS(lineardodge, lineardodge, MakeRule)
