// Free pixel kernels used by the tile code and the display code: layout
// copies between interleaved and planar buffers, transparency chequerboards,
// the tinted overlay of an alpha or spot channel on CMYK planes and display
// bitmaps, and an RGB to Lab conversion for chequerboard colours.
//
// 16-bit samples are in the processor's native order; an 8-bit value taken
// from one is its most significant byte.  A channel mask has bit 31 for
// channel 0, bit 30 for channel 1 and so on.
#pragma once

#include <cstring>

#include "foundation/CRect.h"
#include "toolbox/MacTypes.h"

namespace pixelkernels {

// A 16-bit sample in the processor's order, read or written at any
// alignment.
inline UInt16 Load16(const unsigned char* p) {
  UInt16 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void Store16(unsigned char* p, UInt16 v) { std::memcpy(p, &v, sizeof v); }

}  // namespace pixelkernels

// Interleaved to planar: sample p of pixel x of row y, at source + y *
// sourceRowBytes + (x * planes + p) samples, goes to destination + p *
// destinationPlaneBytes + y * destinationRowBytes + x samples.
void swizzle8bit(const unsigned char* source, UInt32 width, UInt32 height, UInt32 sourceRowBytes,
                 unsigned char* destination, UInt32 destinationRowBytes, UInt32 destinationPlaneBytes,
                 UInt32 planes);
void swizzle16bit(const unsigned char* source, UInt32 width, UInt32 height, UInt32 sourceRowBytes,
                  unsigned char* destination, UInt32 destinationRowBytes,
                  UInt32 destinationPlaneBytes, UInt32 planes);

// Planar to 8-bit interleaved: channel i of pixel x goes to byte i of
// destination pixel x (pixels `channels` bytes apart).  16-bit sources give
// their high byte.  The flip variants complement channels 0 to 3 (the
// process inks) and not the channels after them; a channel whose mask bit is
// clear is written as 0.
void swizzleNc8d(SInt32 width, SInt32 height, const unsigned char* source, unsigned char* destination,
                 SInt32 sourceRowBytes, SInt32 sourcePlaneBytes, SInt32 destinationRowBytes,
                 SInt32 channelMask, SInt32 channels);
void swizzleNc8dflip(SInt32 width, SInt32 height, const unsigned char* source,
                     unsigned char* destination, SInt32 sourceRowBytes, SInt32 sourcePlaneBytes,
                     SInt32 destinationRowBytes, SInt32 channelMask, SInt32 channels);
void swizzleNc16d(SInt32 width, SInt32 height, const unsigned char* source, unsigned char* destination,
                  SInt32 sourceRowBytes, SInt32 sourcePlaneBytes, SInt32 destinationRowBytes,
                  SInt32 channelMask, SInt32 channels);
void swizzleNc16dflip(SInt32 width, SInt32 height, const unsigned char* source,
                      unsigned char* destination, SInt32 sourceRowBytes, SInt32 sourcePlaneBytes,
                      SInt32 destinationRowBytes, SInt32 channelMask, SInt32 channels);

#define KELVANE_DECLARE_SWIZZLE(name)                                                            \
  void name(SInt32 width, SInt32 height, const unsigned char* source, unsigned char* destination, \
            SInt32 sourceRowBytes, SInt32 sourcePlaneBytes, SInt32 destinationRowBytes,           \
            SInt32 channelMask)
KELVANE_DECLARE_SWIZZLE(swizzle4c8d);
KELVANE_DECLARE_SWIZZLE(swizzle5c8d);
KELVANE_DECLARE_SWIZZLE(swizzle6c8d);
KELVANE_DECLARE_SWIZZLE(swizzle4c8dflip);
KELVANE_DECLARE_SWIZZLE(swizzle5c8dflip);
KELVANE_DECLARE_SWIZZLE(swizzle6c8dflip);
KELVANE_DECLARE_SWIZZLE(swizzle4c16d);
KELVANE_DECLARE_SWIZZLE(swizzle5c16d);
KELVANE_DECLARE_SWIZZLE(swizzle6c16d);
KELVANE_DECLARE_SWIZZLE(swizzle4c16dflip);
KELVANE_DECLARE_SWIZZLE(swizzle5c16dflip);
KELVANE_DECLARE_SWIZZLE(swizzle6c16dflip);
#undef KELVANE_DECLARE_SWIZZLE

// Transparency chequerboards over an area given in image coordinates (the
// buffer points at the area's first pixel; rows top to bottom - 1, columns
// left to right - 1, edges taken with tolong).  A pixel (x, y) is odd when
// exactly one of x & s and y & s is non-zero, so the pattern is anchored to
// the image origin.  The square size s must be 4 or 8; any other size
// writes nothing.
// Grey: odd pixels get `first`, the others `second`.
void ApplyGreyscaleChecquerPattern(unsigned char first, unsigned char second, UInt32 squareSize,
                                   unsigned char* buffer, SInt32 colBytes, SInt32 rowBytes,
                                   const CRect& bounds);
// 16-bit grey: as above, the byte value widened unchanged (0 to 255).
void ApplyG16ChecquerPattern(unsigned char first, unsigned char second, UInt32 squareSize,
                             unsigned char* buffer, SInt32 colBytes, SInt32 rowBytes,
                             const CRect& bounds);
// RGB, three planes planeBytes apart: odd pixels get the second colour.
void ApplyRGBChecquerPattern(unsigned char r1, unsigned char g1, unsigned char b1, unsigned char r2,
                             unsigned char g2, unsigned char b2, UInt32 squareSize,
                             unsigned char* buffer, SInt32 colBytes, SInt32 rowBytes,
                             SInt32 planeBytes, const CRect& bounds);
// 48-bit RGB: as above, each component times 257.
void ApplyRGB16ChecquerPattern(unsigned char r1, unsigned char g1, unsigned char b1,
                               unsigned char r2, unsigned char g2, unsigned char b2,
                               UInt32 squareSize, unsigned char* buffer, SInt32 colBytes,
                               SInt32 rowBytes, SInt32 planeBytes, const CRect& bounds);
// CMYK, four components each, four planes: odd pixels get the second colour.
void ApplyCMYKChecquerPattern(const unsigned char* first, const unsigned char* second,
                              UInt32 squareSize, unsigned char* buffer, SInt32 colBytes,
                              SInt32 rowBytes, SInt32 planeBytes, const CRect& bounds);
// 1-bit, most significant bit first, pixel x of a row at bit x - left: the
// bit of a pixel is set when its colour (odd: first, other: second) is
// true; bits are only ever set, never cleared.
void ApplyBitMapChecquerPattern(bool first, bool second, UInt32 squareSize, unsigned char* buffer,
                                SInt32 rowBytes, const CRect& bounds);

// 8-bit RGB to 8-bit Lab for chequerboard colours (outputs may alias inputs).
void RGB2LAB(unsigned char r, unsigned char g, unsigned char b, unsigned char* L, unsigned char* a,
             unsigned char* bOut);

// The four tinted tables of an alpha or spot channel overlay on CMYK planes.
void BuildAlphaGammaTable(const UInt16* gamma, UInt16* outC, UInt16* outM, UInt16* outY,
                          UInt16* outK, UInt16 c, UInt16 m, UInt16 y, UInt16 k, double opacity);
// Overlays one row of an alpha channel on four CMYK planes through the
// tables; pixels whose alpha byte is 255 are left alone.
void calcAlphaCMYKLine(SInt32 width, const unsigned char* alpha, unsigned char* c, unsigned char* m,
                       unsigned char* y, unsigned char* k, const UInt16* tableC,
                       const UInt16* tableM, const UInt16* tableY, const UInt16* tableK,
                       const UInt16* weights, SInt32 alphaStep, SInt32 planeStep, bool inverted);

// One channel of depth 8 or 16 into display bitmaps.  DIB forms are 24-bit
// and bottom-up (source row 0 is the last destination row); ARGB forms are
// 32-bit words with bytes 0, r, g, b in memory.  The colour forms tint: a
// value of 255 gives white, 0 the full colour.  Other depths write nothing.
void copySingleAlphaDIB(SInt32 width, SInt32 height, const unsigned char* source,
                        SInt32 sourceRowBytes, unsigned char* destination,
                        SInt32 destinationRowBytes, SInt32 depth);
void copySingleAlphaARGB(SInt32 width, SInt32 height, const unsigned char* source,
                         SInt32 sourceRowBytes, unsigned char* destination,
                         SInt32 destinationRowBytes, SInt32 depth);
void copySingleAlphaDIBColour(SInt32 width, SInt32 height, const unsigned char* source,
                              SInt32 sourceRowBytes, unsigned char* destination,
                              SInt32 destinationRowBytes, unsigned char r, unsigned char g,
                              unsigned char b, SInt32 depth);
void copySingleAlphaARGBColour(SInt32 width, SInt32 height, const unsigned char* source,
                               SInt32 sourceRowBytes, unsigned char* destination,
                               SInt32 destinationRowBytes, unsigned char r, unsigned char g,
                               unsigned char b, SInt32 depth);
