// Byte-plane arithmetic of tile compositing: combining a layer's matte with
// its user mask and opacity, the dissolve coverage of adjustment layers, and
// the accumulation of coverage into a tile's alpha (its opacity map).
// Coverage and alpha are one byte per pixel, 0 nothing to 255 full.
#pragma once

#include "pixels/PixelMode.h"
#include "toolbox/MacTypes.h"

class CColorInfo;

namespace compositing {

// The opacity value that means "leave the opacity out of the coverage": the
// kernels of overlay, hard light, soft light and mode 20 apply it
// themselves.
constexpr SInt32 kNoOpacity = 1000;

// A user byte of 0 makes the mask byte 0; otherwise a non-zero mask byte
// becomes user * mask / 255.  Then, unless opacity is kNoOpacity, each byte
// becomes opacity * byte / 255.  All divisions truncate.
void mergemasks(const unsigned char* user, unsigned char* mask, SInt32 opacity, SInt32 n);
// Each byte becomes factor * byte / 255, truncated.
void mungemasks(unsigned char* mask, SInt32 factor, SInt32 n);
// rows rows of rowBytes bytes: mask = (mask * alpha / 255) * f / 255.
void calcdissolvetransparency(unsigned char* mask, const unsigned char* alpha, SInt32 rows, SInt32 rowBytes,
                              unsigned char f);

// alpha += (255 - alpha) * coverage / 255, rounded, over width x rows.
void UpdateAccumulatedAlpha(SInt32 width, SInt32 rows, const unsigned char* coverage, unsigned char* alpha,
                            SInt32 rowBytes);
// The same with the coverage first scaled by opacity (truncated); an
// opacity above 254 is full, 0 leaves the alpha unchanged.
void UpdateAccumulatedAlpha_withOpacity(SInt32 width, SInt32 rows, const unsigned char* coverage,
                                        unsigned char* alpha, SInt32 rowBytes, UInt32 opacity);
// The accumulation of the modes that carry their opacity outside the
// coverage (overlay, hard light, soft light): h = coverage * opacity / 255
// and alpha += h * (255 - alpha) / 255, both truncated.
void UpdateAccumulatedAlphaTruncated(SInt32 width, SInt32 rows, const unsigned char* coverage,
                                     unsigned char* alpha, SInt32 rowBytes, UInt32 opacity);

// Fills the primary planes of a planar 8-bit buffer (planeBytes apart)
// with the colour in the given mode: grey, RGB or CMYK.  Any other mode
// throws CLoggingException "SetPlanarBufferToBackgroundColor" and leaves the
// buffer as it was.
void FillPlanesWithColour(unsigned char* buffer, SInt32 planeBytes, PixelMode mode, const CColorInfo& colour);

// The grey-and-white pattern standing for transparency, in squares of 8
// image pixels, over an area given in image coordinates (edges truncated);
// rows are depth * width / 8 bytes, one after another; planes planeBytes
// apart.  Depth 1 sets every byte to 255; a depth other than 1, 8 or 16
// throws CLoggingException "MakeChequerBoard".
void MakeChequerBoard(unsigned char* buffer, SInt32 left, SInt32 top, SInt32 right, SInt32 bottom,
                      SInt32 planeBytes, SInt32 planes, SInt32 depth, PixelMode mode);
// 4-pixel squares of 204 and 255 over 8-bit planes, rows rowBytes apart;
// fromOrigin counts x and y from the area's corner.  Lab keeps its a and b
// planes neutral and uses squares 4 wide and 8 tall on its L plane.
void Make4BitChequerBoard(unsigned char* buffer, SInt32 left, SInt32 top, SInt32 right, SInt32 bottom,
                          SInt32 rowBytes, SInt32 planeBytes, SInt32 planes, bool fromOrigin, PixelMode mode);

}  // namespace compositing
