// Tiles flattened into texels that OpenGL takes directly (uploaded as BGRA):
// 32-bit native words R << 16 | G << 8 | B, or 16-bit native words
// (R >> 3) << 10 | (G >> 3) << 5 | B >> 3.  Texture sizes.
#pragma once

#include "toolbox/MacTypes.h"

class CPixelEngine;
class CTile;

namespace display {

// Writes the tile's width x height texels, rows `rowBytes` apart.  Grey,
// RGB and CMYK tiles (CMYK through the screen's ink model); other modes
// write nothing and answer false.
bool FlattenTileToAGPBuffer(unsigned char* dst, SInt32 rowBytes, const CTile* tile, bool sixteenBit);

// The smallest power of two not below n (n >= 1); 0 for n <= 0.
SInt32 GetClosestPowerOf2(SInt32 n);

// False when both are null, true when one is; else whether the bounds differ.
bool PixelEnginesDiffer(const CPixelEngine* a, const CPixelEngine* b);

}  // namespace display
