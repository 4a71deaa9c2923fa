// The static colour conversions the mode switch hands whole planes to.
// With a colour transform they convert through it; without one they use
// built-in formulas: luminance (4915 R + 9667 G + 1802 B) / 16384 for grey,
// the naive complement with grey-component replacement for CMYK, and the
// CIE formulas (D50 white, sRGB primaries) for Lab.  Engine CMYK planes are
// stored inverted (255 no ink, 0 full ink).
#pragma once

#include "toolbox/MacTypes.h"

class ColorTransform;

namespace ColorServices {

void RGBToGrayscale(const unsigned char* src, SInt32 srcColBytes, SInt32 srcRowBytes, SInt32 srcPlaneBytes,
                    unsigned char* dst, SInt32 dstRowBytes, SInt32 width, SInt32 height);
void RGB48ToGrayscale(const unsigned char* src, SInt32 srcColBytes, SInt32 srcRowBytes, SInt32 srcPlaneBytes,
                      unsigned char* dst, SInt32 dstRowBytes, SInt32 width, SInt32 height);
void RGBToCMYK(const unsigned char* src, SInt32 srcColBytes, SInt32 srcRowBytes, SInt32 srcPlaneBytes,
               unsigned char* dst, SInt32 dstRowBytes, SInt32 dstPlaneBytes, SInt32 width, SInt32 height,
               const ColorTransform* transform);
void RGB48ToRGB(const unsigned char* src, SInt32 srcColBytes, SInt32 srcRowBytes, SInt32 srcPlaneBytes,
                unsigned char* dst, SInt32 dstRowBytes, SInt32 dstColBytes, SInt32 dstPlaneBytes, SInt32 width,
                SInt32 height);
void RGB48ToCMYK(const unsigned char* src, SInt32 srcColBytes, SInt32 srcRowBytes, SInt32 srcPlaneBytes,
                 unsigned char* dst, SInt32 dstColBytes, SInt32 dstRowBytes, SInt32 dstPlaneBytes, SInt32 width,
                 SInt32 height, const ColorTransform* transform);
// `inverted`: the source planes hold 255 for no ink.
void CMYKToGrayscale(const unsigned char* src, SInt32 srcRowBytes, SInt32 srcPlaneBytes, unsigned char* dst,
                     SInt32 dstRowBytes, SInt32 dstPlaneBytes, SInt32 width, SInt32 height, bool inverted,
                     const ColorTransform* transform);
void CMYK16ToGrayscale(const unsigned char* src, SInt32 srcRowBytes, SInt32 srcPlaneBytes, unsigned char* dst,
                       SInt32 dstRowBytes, SInt32 dstPlaneBytes, SInt32 width, SInt32 height, bool inverted,
                       const ColorTransform* transform);
void CMYKToRGB(const unsigned char* src, SInt32 srcRowBytes, SInt32 srcPlaneBytes, unsigned char* dst,
               SInt32 dstRowBytes, SInt32 dstPlaneBytes, SInt32 width, SInt32 height, bool inverted,
               const ColorTransform* transform);
void CMYK16ToRGB(const unsigned char* src, SInt32 srcRowBytes, SInt32 srcPlaneBytes, unsigned char* dst,
                 SInt32 dstRowBytes, SInt32 dstPlaneBytes, SInt32 width, SInt32 height, bool inverted,
                 const ColorTransform* transform);
void LabToGrayscale(const unsigned char* src, SInt32 srcRowBytes, SInt32 srcPlaneBytes, unsigned char* dst,
                    SInt32 dstRowBytes, SInt32 dstPlaneBytes, SInt32 width, SInt32 height,
                    const ColorTransform* transform);
void LabToRGB(const unsigned char* src, SInt32 srcRowBytes, SInt32 srcPlaneBytes, unsigned char* dst,
              SInt32 dstRowBytes, SInt32 dstPlaneBytes, SInt32 width, SInt32 height, const ColorTransform* transform);
void LabToCMYK(const unsigned char* src, SInt32 srcRowBytes, SInt32 srcPlaneBytes, unsigned char* dst,
               SInt32 dstRowBytes, SInt32 dstPlaneBytes, SInt32 width, SInt32 height,
               const ColorTransform* transform);

}  // namespace ColorServices
