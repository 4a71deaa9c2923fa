// Vivid light: a colour dodge by the lightening target for light blend
// values and a colour burn by the darkening target for dark ones.
#include "BlendCalcs/LinearFamily.h"

using namespace blendcalc;

namespace {
const wide::Mode kWide = wide::kVividLight;
}  // namespace

void blendmodes::vividlight(const BlendInfo& source, const BlendInfo& destination, const unsigned char* mask,
                            bool update) {
  const unsigned char* white = WhiteWorldTable();
  StoredValueLayer(source, destination, mask, update, source.channels,
                   [white](int32_t D, int32_t S, int32_t m, int32_t) { return VividLight(white, D, S, m); }, &kWide);
}
namespace {
// The rule of the effect families, reading the white table.
auto MakeVividRule() {
  const unsigned char* white = WhiteWorldTable();
  return [white](int32_t D, int32_t c, int32_t k) { return VividLight(white, D, c, k); };
}
}  // namespace

KELVANE_STORED_VALUE_KERNELS(vividlight, vividLight, MakeVividRule)
