// Colour: one of the four component modes; the work is done by the worker of
// its family (HSLC.cpp).
#include "BlendCalcs/BlendFrames.h"

void blendmodes::colour(const BlendInfo& s, const BlendInfo& d, const unsigned char* m, bool update) {
  blendmodes::hslc(blendmodes::kColour, s, d, m, update);
}
void fxblendmodes::colour(KELVANE_FX_ARGS, UInt32 flags) {
  fxblendmodes::hslc(blendmodes::kColour, width, height, matte, matteRowBytes, destination, destinationRowBytes,
                     destinationPlaneBytes, opacity, channelCount, colour, accumulatedAlpha, transparencyMask,
                     maskRowBytes, flags);
}
void fxblendmodes::ovrcolour(KELVANE_FX_ARGS, bool invertMatte) {
  fxblendmodes::ovrhslc(blendmodes::kColour, width, height, matte, matteRowBytes, destination, destinationRowBytes,
                        destinationPlaneBytes, opacity, channelCount, colour, accumulatedAlpha, transparencyMask,
                        maskRowBytes, invertMatte);
}
