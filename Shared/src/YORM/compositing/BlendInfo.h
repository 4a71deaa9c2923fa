// The records of one side of a layer blend.  A BlendInfo describes a tile's
// pixel buffer (planar, 8-bit samples unless the engine is 16-bit), the
// accumulated alpha of the composite being built and the layer's opacity;
// both records of a blend pair share one BufferSilo of scratch planes.
#pragma once

#include "foundation/CRect.h"
#include "pixels/PixelMode.h"
#include "toolbox/MacTypes.h"

class BufferSilo;
class ColorTransform;

// The common part: one pixel buffer of a tile.
struct BlendBufferFields {
  SInt32 top = 0;
  SInt32 left = 0;
  SInt32 bottom = 0;
  SInt32 right = 0;
  // Planes described; in an interleaved byte buffer also the pixel step.
  SInt32 channels = 0;
  SInt32 rowBytes = 0;
  // Whole plane in planar layout, 1 in an interleaved byte buffer.
  SInt32 planeBytes = 0;
  // Size of the buffer in bytes from `buffer`.
  SInt32 bytes = 0;
  // Channel 0 at (top, left).
  unsigned char* buffer = nullptr;
  UInt16 width = 0;
  UInt16 height = 0;
  ColorTransform* cmm = nullptr;
  PixelMode mode = kImageModeDefault;
  // Bit 31 is channel 0, bit 30 channel 1, and so on.
  UInt32 visibleChannels = 0;
  // Accumulated alpha of the tile being built: 0 nothing painted, 255 opaque.
  unsigned char* alpha = nullptr;
};

struct BlendInfo : BlendBufferFields {
  BlendInfo() = default;
  BlendInfo(const BlendInfo&) = default;
  BlendInfo& operator=(const BlendInfo&) = default;

  // Tile-relative rectangle that `alpha` covers.
  CRect alphaBounds;
  SInt32 alphaRowBytes = 0;
  BufferSilo* silo = nullptr;
  // Layer opacity 0 to 255 (truncated from 0.0 to 1.0 times 255).
  SInt32 opacity = 0;
  // Layer fill opacity 0 to 255; carried, not read by compositing.
  SInt32 fillOpacity = 0;
  // Value a kernel uses for a primary channel hidden in the destination's
  // visibleChannels: 255 for CMYK, else 0.
  unsigned char blankValue = 0;
};
