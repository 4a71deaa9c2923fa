// Subtract: the layer's ink taken from the composite's ink.  A layer kernel
// only; it never changes the accumulated alpha.
#include "BlendCalcs/BlendFrames.h"
#include "BlendCalcs/BlendOperators.h"
#include "BlendCalcs/OpaqueRuns.h"

using namespace blendcalc;

void blendmodes::subtract(const BlendInfo& source, const BlendInfo& destination, const unsigned char* mask, bool) {
  const LayerFrame f = MakeLayerFrame(source, destination, mask);
  ForEachLayerPixel(WideModeRuns(wide::kSubtract, false, f), [&, f](int32_t m, unsigned char& alpha, const unsigned char* s, unsigned char* d) {
    const int32_t a = alpha;
    const int32_t a2 = a + tdiv((255 - a) * m);
    for (int32_t c = 0; c < f.channels; ++c) {
      unsigned char& D = d[c * f.destinationPlaneBytes];
      const int32_t g = 255 - tdiv((255 - D) * a);
      const int32_t r = blendops::isubtract(s[c * f.sourcePlaneBytes], static_cast<unsigned char>(g), static_cast<UInt32>(m));
      const int32_t q = DivBack(255 - r, a2);
      D = static_cast<unsigned char>(q >= 256 ? 0 : 255 - q);
    }
  });
}
