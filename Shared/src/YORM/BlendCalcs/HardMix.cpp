// Hard mix: a threshold mode.  S + D of 256 or more counts as white, 255 or
// less as black; the coverage fades the destination towards that.
#include "BlendCalcs/BlendFrames.h"
#include "BlendCalcs/OpaqueRuns.h"

using namespace blendcalc;

void blendmodes::hardmix(const BlendInfo& source, const BlendInfo& destination, const unsigned char* mask,
                         bool update) {
  const LayerFrame f = MakeLayerFrame(source, destination, mask);
  const unsigned char* white = WhiteWorldTable();
  ForEachLayerPixel(WideModeRuns(wide::kHardMix, update, f), [&, f](int32_t m, unsigned char& alpha, const unsigned char* s, unsigned char* d) {
    if (update) alpha = static_cast<unsigned char>(alpha + tdiv((255 - alpha) * m));
    const int32_t e = rdiv(254 * m);
    for (int32_t c = 0; c < f.channels; ++c) {
      unsigned char& D = d[c * f.destinationPlaneBytes];
      const int32_t h = s[c * f.sourcePlaneBytes] + D - 255;
      // Column 1 of the white table is 0 for h = 0 and 255 for any h >= 1.
      const bool lightSum = h >= 0 && B(white, h, 1) != 0;
      D = static_cast<unsigned char>(rdiv(D * (255 - e)) + (lightSum ? e : 0));
    }
  });
}
