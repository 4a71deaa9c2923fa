// Conversions between 8-bit RGB and hue, saturation and brightness, as the
// pixel engines use them.
#pragma once

#include "toolbox/MacTypes.h"

namespace pixels {

// h, s, b from 0 to 1 (the hue wraps); r, g, b from 0 to 255, each
// component truncated.
void HSBtoRGB(double h, double s, double b, unsigned char& r, unsigned char& g, unsigned char& bl);
// r, g, b from 0 to 255; out = hue, saturation, brightness from 0 to 1.
void RGBtoHSB(SInt16 r, SInt16 g, SInt16 b, double out[3]);

}  // namespace pixels

namespace pixels {

// One RGB colour to CMYK in stored form (255 no ink): full black generation
// with complete under-colour removal, C = R + 255 - max, ..., K = max.
void RGBToStoredCMYK(SInt32 r, SInt32 g, SInt32 b, unsigned char out[4]);

}  // namespace pixels
