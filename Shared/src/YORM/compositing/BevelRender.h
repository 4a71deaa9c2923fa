// The relief of the bevel and emboss effect: the layer's 8-bit matte spread
// by the tent filter into a 16-bit height map, its slope at each pixel lit
// by a light from the effect's angle at 30 degrees above the horizon, and
// split into a highlight mask (surfaces facing the light) and a shadow mask
// (surfaces facing away).
#pragma once

#include "compositing/EffectConvolution.h"
#include "toolbox/MacTypes.h"

// The light of a bevel, all whole numbers: Lx, Ly = cos, sin of the angle
// times 221.6159008 (127.95 x sqrt 3, a light of length 255.9 at 30
// degrees), Lz = G x 127.95 and N2 = G x G with G = 1530 / depth (the
// height of the surface normal against slopes in units of 256), each
// rounded half away from zero.
struct BevelLight {
  double Lx = 0, Ly = 0, Lz = 0, N2 = 0;
};
BevelLight BevelLightFor(double angle, SInt32 depth);

// The shading of one slope (gx: left column minus right column, gy: bottom
// row minus top row of a 3 x 3 block of heights): highlight and shadow
// bytes.  A plateau gives 0 and 0; a slope facing away gives 0 and 255.
void BevelShading(SInt32 gx, SInt32 gy, const BevelLight& light, unsigned char& highlight, unsigned char& shadow);

// Shades `rows` x `width` samples of the masks from the height map: sample
// (i, j) from the 3 x 3 block of heights whose top-left sample is (i, j).
void SplitEmbossingMasks(const ConvolutionMask& heights, ConvolutionMask& highlight, ConvolutionMask& shadow,
                         SInt32 width, SInt32 rows, double Lx, double Ly, double N2, double Lz);

// Makes the highlight and shadow masks (1 byte per sample, over the
// destination of `rects` less 2 on the bottom and right) from the matte over
// `source` (the destination widened by r before and r - 1 after), rows
// matteRowBytes apart.  Answers 0 (with null masks when the destination is
// empty or no work memory was found) or 9 (kIEInsufficientMemory) or 3 for
// a radius the tent refuses; the caller owns and deletes the masks.
SInt32 CreateBevelImage(const effectTileRects& rects, const LongRect& source, SInt32 radius, double angle,
                        SInt32 depth, const unsigned char* matte, SInt32 matteRowBytes, ConvolutionMask** highlight,
                        ConvolutionMask** shadow);
