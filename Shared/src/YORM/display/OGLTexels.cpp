/*
 * Converts tile samples into packed 16-bit or 32-bit texels, and gives two small helpers for
 * sizing a texture and comparing engines. The flattening loop runs row by row, brings a grey, RGB
 * or CMYK sample to 8-bit red, green and blue, and hands them to one texel writer.
 */
#include "display/OGLTexels.h"

#include <cstring>

#include "display/DisplayConversions.h"
#include "foundation/Utilities.h"
#include "pixels/CPixelEngine.h"
#include "pixels/CTile.h"

namespace display {

namespace {

// Expects components of 0 to 255, since larger ones would spill into their neighbour's bits.
// memcpy lets the row start at an unaligned address.
inline void PutTexel(unsigned char* row, SInt32 x, bool sixteen, UInt32 r, UInt32 g, UInt32 b) {
  if (sixteen) {
    const UInt16 t = static_cast<UInt16>(((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
    std::memcpy(row + 2 * SInt64(x), &t, 2);
  } else {
    const UInt32 t = (r << 16) | (g << 8) | b;
    std::memcpy(row + 4 * SInt64(x), &t, 4);
  }
}

}  // namespace

bool FlattenTileToAGPBuffer(unsigned char* dst, SInt32 rowBytes, const CTile* tile, bool sixteen) {
  if (!dst || !tile) return false;
  const SInt32 w = tile->width(), h = tile->height();
  auto sample = [tile](SInt32 x, SInt32 y, SInt32 p) -> UInt32 {
    return tile->buffer()[SInt64(y) * tile->rowBytes() + SInt64(x) * tile->colBytes() + SInt64(p) * tile->planeBytes()];
  };
  switch (tile->mode()) {
    case kImageModeGrayScale:
      for (SInt32 y = 0; y < h; ++y)
        for (SInt32 x = 0; x < w; ++x) {
          const UInt32 g = sample(x, y, 0);
          PutTexel(dst + SInt64(y) * rowBytes, x, sixteen, g, g, g);
        }
      return true;
    case kImageModeRGBColor:
      for (SInt32 y = 0; y < h; ++y)
        for (SInt32 x = 0; x < w; ++x)
          PutTexel(dst + SInt64(y) * rowBytes, x, sixteen, sample(x, y, 0), sample(x, y, 1), sample(x, y, 2));
      return true;
    case kImageModeCMYKColor: {
      // XOR with 0xFF turns samples whose white is 255 into ink amounts: 255 becomes 0, no ink.
      const UInt32 invert = tile->whiteIsZero() ? 0u : 0xFF;
      for (SInt32 y = 0; y < h; ++y)
        for (SInt32 x = 0; x < w; ++x) {
          unsigned char r, g, b;
          CMYKInksToRGB(sample(x, y, 0) ^ invert, sample(x, y, 1) ^ invert, sample(x, y, 2) ^ invert,
                        sample(x, y, 3) ^ invert, r, g, b);
          PutTexel(dst + SInt64(y) * rowBytes, x, sixteen, r, g, b);
        }
      return true;
    }
    default:
      LOGPROC("Unsupported tile mode");
      return false;
  }
}

SInt32 GetClosestPowerOf2(SInt32 n) {
  if (n <= 0) return 0;
  // Doubling gives 8 for 5 and 8 for 8. It stops at 2^30, so the result fits a signed 32-bit
  // value.
  UInt32 p = 1;
  while (p < UInt32(n) && p < 0x40000000u) p <<= 1;
  return SInt32(p);
}

bool PixelEnginesDiffer(const CPixelEngine* a, const CPixelEngine* b) {
  if (!a && !b) return false;
  if (!a || !b) return true;
  return a->bounds() != b->bounds();
}

}  // namespace display
