// Laying effect colours through soft masks into a tile: the colour bytes of
// an effect in the image's mode, the inner effects over the layer's own
// pixels (with and without a convolved mask), and the two masks of a bevel.
#pragma once

#include "compositing/BlendInfo.h"
#include "compositing/EffectConvolution.h"
#include "effects/EffectTypes.h"
#include "pixels/PixelMode.h"
#include "toolbox/MacTypes.h"

class Ink;

namespace effectburnin {

// The colour bytes of `ink` in an image of `mode` (grey one byte, RGB
// three, CMYK four, Lab three) into colour[0...]; answers the count.  Any
// other mode throws CException "<where> unexpected image mode!" with code
// -1.
SInt32 EffectColourBytes(const Ink& ink, PixelMode mode, unsigned char colour[4], const char* where);

// Lays an inner effect over the layer's pixels: the convolved mask over
// maskRect (rows maskRowBytes apart) re-seated into tileRect (places the
// convolution did not reach count as fully covered), roughened by `noise`,
// and blended with the inner-effect kernel of `mode` through the layer's
// transparency mask `matte` (origin at tileRect's top-left).  `tilePlane` is
// the accumulated alpha, addressed like info's planes.
void BlendInnerEffect(const unsigned char* matte, SInt32 matteRowBytes, const LongRect& maskRect,
                      const LongRect& tileRect, const unsigned char* mask, SInt32 maskRowBytes, TBlendMode mode,
                      UInt32 opacity, unsigned char* tilePlane, BlendBufferFields& info, SInt32 channelCount,
                      unsigned char* colour, signed char noise);

// An inner effect over a tile that the convolution does not reach: the
// effect kernel of `mode` without a mask over all of tileRect (nothing for
// dissolve).
void CoverInnerEffectTileSansShadowMap(BlendBufferFields& info, UInt32 opacity, const LongRect& tileRect,
                                       unsigned char* colour, TBlendMode mode, const unsigned char* matte,
                                       SInt32 matteRowBytes, SInt32 channelCount, unsigned char* tilePlane,
                                       signed char noise);

// Blends a bevel's highlight and shadow masks (over `rect`) into info's
// planes: with a matte (moved by dx, dy when either is not 0) through the
// inner-effect kernels, else through the effect-colour kernels.  Modes 1, 2
// and 7 to 16 have their own kernels, 9 dissolves, all others are normal.
// An image mode other than grey, RGB, CMYK or Lab throws CException
// "BlendBevels unexpected image mode!" (-1).
void BlendBevels(PixelMode mode, const Ink& highlightInk, TBlendMode highlightMode, UInt32 highlightOpacity,
                 const Ink& shadowInk, TBlendMode shadowMode, UInt32 shadowOpacity, BlendBufferFields& info,
                 unsigned char* tilePlane, const ConvolutionMask& highlight, const ConvolutionMask& shadow,
                 const LongRect& rect, SInt32 dx, SInt32 dy, const unsigned char* matte, SInt32 matteRowBytes);

}  // namespace effectburnin
