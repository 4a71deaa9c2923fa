// Linear burn: adds the blend value minus 255 to the backdrop.
#include "BlendCalcs/LinearFamily.h"

using namespace blendcalc;

namespace {
const wide::Mode kWide = wide::kLinearBurn;
}  // namespace

void blendmodes::linearburn(const BlendInfo& source, const BlendInfo& destination, const unsigned char* mask,
                            bool update) {
  // Over alpha 0 the layer's colour is laid over white by its coverage.
  StoredValueLayer(source, destination, mask, update, source.channels, [](int32_t D, int32_t S, int32_t m, int32_t a) {
    return a == 0 ? 255 - tdiv(m * (255 - S)) : LinearBurn(D, S, m);
  }, &kWide);
}
namespace {
auto MakeRule() { return LinearBurn; }
}  // namespace

KELVANE_STORED_VALUE_KERNELS(linearburn, linearburn, MakeRule)
