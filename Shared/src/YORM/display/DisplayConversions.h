// Conversions of one tile into a display buffer: 32-bit pixels whose bytes
// are X, R, G, B in memory (X ignored), rows of 4 x width bytes.  One
// conversion per engine mode; the shared steps (white fill, blending a
// tile's transparency towards white or a chequerboard) are here too.
//
// 16-bit samples are shown by their high byte.  The display flags steer the
// conversions (see DisplayFlags below).
#pragma once

#include "foundation/auto_data.h"
#include "toolbox/MacTypes.h"
#include "toolbox/Quickdraw.h"

class CPixelEngine;
class CTile;

namespace display {

// Display flags: the low byte chooses the background of transparent pixels
// (0 white, 4 or 8 a chequerboard of that square size); the others:
enum : UInt32 {
  kDisplayChequerFromTileCorner = 0x10000,  // chequer squares start at the tile's corner
  kDisplaySingleAsGrey = 0x20000,           // the one visible channel is shown as grey
  kDisplayUseCopyBits = 0x40000,            // draw with CopyBits instead of a bitmap
};

// Every pixel of `height` rows of rowBytes / 4 pixels becomes white.
void SetARGBWhite(unsigned char* buffer, SInt32 rowBytes, SInt32 height);

// Blends the converted pixels of a tile with an opacity map towards the
// background the flags choose (white or the engine's chequerboard).
void BlendARGBWhites(const CPixelEngine& engine, const CTile* tile, unsigned char* buffer,
                     SInt32 rowBytes, UInt32 flags);

// Plain planar conversions (one byte a sample): R, G, B from planes 0, 1,
// 2, a hidden channel giving 0; the grey form takes the first visible of
// the three for all components (black when none is visible).
void PlanarTileToARGB(SInt32 width, SInt32 height, const unsigned char* src, SInt32 srcRowBytes,
                      SInt32 planeBytes, unsigned char* buffer, SInt32 rowBytes, UInt32 mask);
void PlanarTileToGreyscaleARGB(SInt32 width, SInt32 height, const unsigned char* src,
                               SInt32 srcRowBytes, SInt32 planeBytes, unsigned char* buffer,
                               SInt32 rowBytes, UInt32 mask);
void PlanarTileToARGBPixMap(const CPixelEngine& engine, const CTile* tile, unsigned char* buffer,
                            SInt32 rowBytes, UInt32 mask, UInt32 flags);

// The conversions by engine mode.
void PrepareRGBPixMap(const CPixelEngine& engine, unsigned char* buffer, const CTile* tile,
                      UInt32 mask, UInt32 flags);
void PrepareGray16PixMap(const CPixelEngine& engine, unsigned char* buffer, const CTile* tile,
                         UInt32 flags);
// Grey, indexed and multitone engines through the engine's palette.  A
// multitone palette throws CException "Do not yet honour a duotone
// palette." (code -1), an unknown palette mode "Cannot honour this palette
// mode" (code -1).
void PrepareLUTPixMap(const CPixelEngine& engine, unsigned char* buffer, const CTile* tile,
                      UInt32 mask, UInt32 flags);
void PrepareLUTFromGrayScalePalette(const CPixelEngine& engine, SInt32 width, SInt32 height,
                                    const unsigned char* src, SInt32 srcRowBytes, SInt32 colBytes,
                                    unsigned char* buffer, SInt32 rowBytes);
// Turns `image` into an 8-bit indexed image with a colour table from the
// engine's palette (or a grey ramp) and pixels in `holder`: all index 255
// with mask 0, else the first visible channel's plane.
void PrepareGScalePixMap(const CPixelEngine& engine, PixMap& image, const unsigned char* src,
                         SInt32 width, SInt32 height, SInt32 rowBytes, SInt32 planeBytes,
                         SInt32 colBytes, UInt32 mask, auto_data<unsigned char>& holder,
                         bool greyRamp);

void PrepareCMYKPixMap(const CPixelEngine& engine, unsigned char* buffer, const CTile* tile,
                       UInt32 mask, UInt32 flags);
void PrepareLABPixMap(const CPixelEngine& engine, unsigned char* buffer, const CTile* tile,
                      UInt32 mask, UInt32 flags);
void PrepareRGB48PixMap(const CPixelEngine& engine, unsigned char* buffer, SInt32 rowBytes,
                        SInt32 size, const CTile* tile, UInt32 mask);
// A 48-bit tile through the engine's colour transform into `kind` pixels
// (4 display pixels, 5 packed 24-bit RGB).  False, with the buffer as it
// was, when the engine has no transform that can convert or it failed.
bool PlanarRGB48ToPackingType(const CPixelEngine& engine, unsigned char* buffer, SInt32 rowBytes,
                              SInt32 size, const CTile* tile, UInt32 mask, SInt32 kind);

// The built-in ink model of CMYK engines without a colour transform; the
// output pixels are display pixels (X, R, G, B) rows dstRowBytes apart.
void NoCMMCMYKTransfer(SInt32 width, SInt32 height, const unsigned char* src, unsigned char* dst,
                       SInt32 srcRowBytes, SInt32 dstRowBytes, SInt32 planeBytes, SInt32 colBytes,
                       UInt32 mask, UInt32 invert);
void NoCMMCMYKTransfer16(SInt32 width, SInt32 height, const unsigned char* src, unsigned char* dst,
                         SInt32 srcRowBytes, SInt32 dstRowBytes, SInt32 planeBytes,
                         SInt32 colBytes, UInt32 mask, UInt32 invert);
// One pixel of the ink model: ink amounts (0 none, 255 full) to R, G, B.
void CMYKInksToRGB(UInt32 c, UInt32 m, UInt32 y, UInt32 k, unsigned char& r, unsigned char& g,
                   unsigned char& b);

}  // namespace display
