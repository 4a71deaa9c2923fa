// Hue: one of the four component modes; the work is done by the worker of
// its family (HSLC.cpp).
#include "BlendCalcs/BlendFrames.h"

void blendmodes::hue(const BlendInfo& s, const BlendInfo& d, const unsigned char* m, bool update) {
  blendmodes::hslc(blendmodes::kHue, s, d, m, update);
}
void fxblendmodes::hue(KELVANE_FX_ARGS, UInt32 flags) {
  fxblendmodes::hslc(blendmodes::kHue, width, height, matte, matteRowBytes, destination, destinationRowBytes,
                     destinationPlaneBytes, opacity, channelCount, colour, accumulatedAlpha, transparencyMask,
                     maskRowBytes, flags);
}
void fxblendmodes::ovrhue(KELVANE_FX_ARGS, bool invertMatte) {
  fxblendmodes::ovrhslc(blendmodes::kHue, width, height, matte, matteRowBytes, destination, destinationRowBytes,
                        destinationPlaneBytes, opacity, channelCount, colour, accumulatedAlpha, transparencyMask,
                        maskRowBytes, invertMatte);
}
