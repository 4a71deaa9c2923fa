// The planar colour-space conversions the blend kernels need, in their least
// form: closed formulas on 8-bit samples without profiles.  The signatures
// are those of the colour subsystem's planar conversions, so the kernels can
// move to it unchanged once it exists.  CMYK samples are in stored form
// (255 = no ink); Lab samples are L * 255 / 100 and a, b offset by 128.
#pragma once

#include <cstdint>

#include "toolbox/MacTypes.h"

namespace blendcolour {

// Four CMYK planes to three RGB planes, each side at its own strides:
// R = C * K / 255 rounded (likewise G from M, B from Y).
SInt32 CMYKPlanarBufferToPlanarRGB(const unsigned char* source, unsigned char* destination, SInt32 width,
                                   SInt32 height, SInt32 sourceRowBytes, SInt32 sourcePlaneBytes,
                                   SInt32 destinationRowBytes, SInt32 destinationPlaneBytes);
// Three RGB planes to four CMYK planes: K = the largest of R, G, B (the
// least black that reaches the colour) and C = R * 255 / K rounded, so that
// the forward formula gives R back within one level.
SInt32 RGBPlanarBufferToPlanarCMYK(const unsigned char* source, unsigned char* destination, SInt32 width,
                                   SInt32 height, SInt32 sourceRowBytes, SInt32 sourcePlaneBytes,
                                   SInt32 destinationRowBytes, SInt32 destinationPlaneBytes);
// Three Lab planes to three RGB planes (sRGB, D65), each at its own strides.
SInt32 LabPlanarBufferToPlanarRGB(const unsigned char* source, unsigned char* destination, SInt32 width,
                                  SInt32 height, SInt32 sourceRowBytes, SInt32 sourcePlaneBytes,
                                  SInt32 destinationRowBytes, SInt32 destinationPlaneBytes);
// Three RGB planes to Lab; only pixels whose mask byte is not 0 are written
// when a mask (rows maskRowBytes apart) is given.
SInt32 RGBPlanarBufferToPlanarLab(const unsigned char* source, unsigned char* destination,
                                  const unsigned char* mask, SInt32 maskRowBytes, SInt32 width, SInt32 height,
                                  SInt32 sourceRowBytes, SInt32 sourcePlaneBytes, SInt32 destinationRowBytes,
                                  SInt32 destinationPlaneBytes);
// One CMYK colour in stored form to RGB by the formula above.
void CMYKToRGB(const unsigned char cmyk[4], unsigned char rgb[3]);
// One RGB colour to CMYK in stored form by the formula above.
void RGBToCMYK(int32_t r, int32_t g, int32_t b, unsigned char cmyk[4]);

}  // namespace blendcolour
