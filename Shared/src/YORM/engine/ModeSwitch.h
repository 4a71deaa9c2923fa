// Conversion of incoming tiles into an engine's pixel mode: the converted
// tile keeps the incoming geometry, resolution, alpha planes and opacity
// map, and its primary planes are converted by the pair (incoming mode,
// engine mode).  Unsupported pairs throw.  Grey input goes through the
// 8-bit and 16-bit grey families below.
#pragma once

#include <memory>

#include "pixels/CPaletteInfo.h"
#include "pixels/PixelMode.h"
#include "toolbox/MacTypes.h"

class CTile;
class CColorInfo;
class ColorTransform;

namespace modeswitch {

// What the conversion needs to know of the engine.
struct EngineTarget {
  PixelMode mode;
  SInt32 depth;         // bits per sample: 8 or 16
  SInt32 primaryCount;  // primary channels of the engine's mode
  const ColorTransform* transform;  // the receive transform, may be null
  const SPaletteInfo* palette = nullptr;  // the engine's colour table, may be null
};

// A new tile in the engine's mode, or null when the tile can be stored as
// it is.  Throws CException or CLoggingException for unsupported pairs.
std::unique_ptr<CTile> ModeSwitch(const CTile& inTile, const EngineTarget& engine, const CColorInfo* colour);

void Gray8ModeSwitch(const unsigned char* src, SInt32 srcRowBytes, unsigned char* dst, SInt32 dstRowBytes,
                     SInt32 dstPlaneBytes, SInt32 width, SInt32 height, const SPaletteInfo& palette,
                     PixelMode engineMode);
void Gray16ModeSwitch(const unsigned char* src, SInt32 srcRowBytes, unsigned char* dst, SInt32 dstRowBytes,
                      SInt32 dstPlaneBytes, SInt32 width, SInt32 height, PixelMode engineMode);

// Floyd-Steinberg error diffusion with serpentine scanning into 1-bit rows
// (most significant bit first); a bit is set for a light pixel.
void Gray8To1Bit(const unsigned char* src, SInt32 srcRowBytes, unsigned char* dst, SInt32 dstRowBytes, SInt32 width,
                 SInt32 height);
void Gray8ToGray8(const unsigned char* src, SInt32 srcRowBytes, unsigned char* dst, SInt32 dstRowBytes, SInt32 width,
                  SInt32 height);
void Gray8ToGray16(const unsigned char* src, SInt32 srcRowBytes, unsigned char* dst, SInt32 dstRowBytes,
                   SInt32 width, SInt32 height, const SPaletteInfo& palette);
void Gray8ToRGB(const unsigned char* src, SInt32 srcRowBytes, unsigned char* dst, SInt32 dstRowBytes,
                SInt32 dstPlaneBytes, SInt32 width, SInt32 height, const SPaletteInfo& palette);
void Gray8ToCMYK(const unsigned char* src, SInt32 srcRowBytes, unsigned char* dst, SInt32 dstRowBytes,
                 SInt32 dstPlaneBytes, SInt32 width, SInt32 height, const SPaletteInfo& palette);
void Gray8ToLab(const unsigned char* src, SInt32 srcRowBytes, unsigned char* dst, SInt32 dstRowBytes,
                SInt32 dstPlaneBytes, SInt32 width, SInt32 height, const SPaletteInfo& palette);
void Gray8ToRGB48(const unsigned char* src, SInt32 srcRowBytes, unsigned char* dst, SInt32 dstRowBytes,
                  SInt32 dstPlaneBytes, SInt32 width, SInt32 height, const SPaletteInfo& palette);
// 8-bit grey rows into indexes of an indexed engine: each level, through
// the tile's palette, becomes the index of the engine palette's valid entry
// nearest to it (the level itself without an engine palette).
void Gray8ToIndexed(const unsigned char* src, SInt32 srcRowBytes, unsigned char* dst, SInt32 dstRowBytes,
                    SInt32 width, SInt32 height, const SPaletteInfo& palette, const SPaletteInfo* enginePalette);
void Gray16ToIndexed8(const unsigned char* src, SInt32 srcRowBytes, unsigned char* dst, SInt32 dstRowBytes,
                      SInt32 width, SInt32 height);
void Gray16ToRGB(const unsigned char* src, SInt32 srcRowBytes, unsigned char* dst, SInt32 dstRowBytes,
                 SInt32 dstPlaneBytes, SInt32 width, SInt32 height);
void Gray16ToRGB48(const unsigned char* src, SInt32 srcRowBytes, unsigned char* dst, SInt32 dstRowBytes,
                   SInt32 dstPlaneBytes, SInt32 width, SInt32 height);
void Gray16ToLab(const unsigned char* src, SInt32 srcRowBytes, unsigned char* dst, SInt32 dstRowBytes,
                 SInt32 dstPlaneBytes, SInt32 width, SInt32 height);
void Gray16ToCMYK(const unsigned char* src, SInt32 srcRowBytes, unsigned char* dst, SInt32 dstRowBytes,
                  SInt32 dstPlaneBytes, SInt32 width, SInt32 height);

// A 16-bit CMYK tile into an 8-bit planar CMYK tile (high bytes).
void DownSizeCMYK(const CTile& src, CTile& dst);

}  // namespace modeswitch
