// Kernels of the display compositing of tiles (CPixelEngine.h has the
// operations that use them): showing an opacity map against white, and the
// built-in conversion of Lab planes to RGB planes.
//
// Flags are visible-channel bits.  The replace-white kernels take them from
// the low bits: replacewhite1channel uses bit 0; replacewhite3channels bit 2
// for plane 0, bit 1 for plane 1 and bit 0 for plane 2; the four-channel
// kernels bit 3 for plane 0 down to bit 0 for plane 3.  Samples are planar
// 8-bit: plane p of pixel (x, y) at buffer + p * planeBytes + y * rowBytes +
// x; the opacity of the pixel at map + y * mapRowBytes + x (255 opaque).
#pragma once

#include "toolbox/MacTypes.h"

// A visible sample v becomes v + (255 - v) * t / 255 with t = 255 - opacity
// (truncating); a hidden one becomes `fill`.
void replacewhite1channel(SInt32 width, SInt32 height, const unsigned char* map, SInt32 mapRowBytes,
                          unsigned char* buffer, SInt32 rowBytes, UInt32 flags, unsigned char fill);
void replacewhite3channels(SInt32 width, SInt32 height, const unsigned char* map, SInt32 mapRowBytes,
                           unsigned char* buffer, SInt32 rowBytes, SInt32 planeBytes, UInt32 flags,
                           unsigned char fill);
// Four planes; hidden samples become 255 or 1.  With all four visible the
// division by 255 rounds, (x + 128 + ((x + 128) >> 8)) >> 8.
void replacewhite4channels255(SInt32 width, SInt32 height, const unsigned char* map, SInt32 mapRowBytes,
                              unsigned char* buffer, SInt32 rowBytes, SInt32 planeBytes, UInt32 flags);
void replacewhite4channels1(SInt32 width, SInt32 height, const unsigned char* map, SInt32 mapRowBytes,
                            unsigned char* buffer, SInt32 rowBytes, SInt32 planeBytes, UInt32 flags);

// The built-in Lab to RGB conversion: 8-bit Lab planes (L * 255 / 100, a and
// b offset by 128; 16-bit samples give their high byte) to planar 8-bit
// sRGB.  A channel whose bit (31 for L, 30 for a, 29 for b) is clear in
// `flags` reads as 128.  dstDepth is not used.
void LAB2RGB(SInt32 width, SInt32 height, const unsigned char* src, unsigned char* dst, SInt32 srcRowBytes,
             SInt32 srcPlaneBytes, SInt32 srcDepth, SInt32 dstRowBytes, SInt32 dstPlaneBytes, SInt32 dstDepth,
             UInt32 flags);
