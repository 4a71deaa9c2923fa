// Add: the complements of layer and composite summed; the result falls
// short of white by that sum, clamped at black.  A layer kernel only.
#include "BlendCalcs/BlendFrames.h"
#include "BlendCalcs/BlendOperators.h"
#include "BlendCalcs/OpaqueRuns.h"

using namespace blendcalc;

void blendmodes::add(const BlendInfo& source, const BlendInfo& destination, const unsigned char* mask, bool update) {
  const LayerFrame f = MakeLayerFrame(source, destination, mask);
  ForEachLayerPixel(WideModeRuns(wide::kAdd, update, f), [&, f](int32_t m, unsigned char& alpha, const unsigned char* s, unsigned char* d) {
    const int32_t a = alpha;
    const int32_t a2 = a + tdiv((255 - a) * m);
    for (int32_t c = 0; c < f.channels; ++c) {
      unsigned char& D = d[c * f.destinationPlaneBytes];
      const int32_t g = 255 - tdiv((255 - D) * a);
      const int32_t b = blendops::iadd(s[c * f.sourcePlaneBytes], static_cast<unsigned char>(g), static_cast<UInt32>(m));
      const int32_t q = DivBack(255 - b, a2);
      D = static_cast<unsigned char>(255 - (q > 255 ? 255 : q));
    }
    // Like every other layer kernel, the new alpha is kept when the
    // background is transparent.
    if (update) alpha = static_cast<unsigned char>(a2);
  });
}
