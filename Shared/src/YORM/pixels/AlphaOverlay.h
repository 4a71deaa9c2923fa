// Overlay of alpha and spot channels onto display buffers.  Each visible
// extra channel of a tile is shown in its display colour and opacity: an
// alpha channel tints the pixels it does not cover fully, a spot channel
// darkens them like printed ink through its solidity tables.  The engine's
// BlendAlphas (CPixelEngine.h) walks the channels and calls the kernel of the
// destination layout; the kernels are declared here.
//
// An alpha sample of 255 means fully covered (the channel shows nothing
// there), 0 not covered; 16-bit samples (native order) give their high byte.
// Pixels whose sample is 255 are never changed.
#pragma once

#include "toolbox/MacTypes.h"

class ColorDither;

// The destination layout of the overlay.
enum TAlphaBlendChannelLayout : SInt32 {
  kAlphaLayoutDIB = 0,      // 24-bit B, G, R pixels; source rows taken bottom-up
  kAlphaLayoutRGB = 1,      // R, G, B at the start of each pixel
  kAlphaLayoutCMYK = 2,     // C, M, Y, K (255 no ink) at the start of each pixel
  kAlphaLayoutARGB = 3,     // 32-bit A, R, G, B, or 16-bit 5-5-5 pixels
  kAlphaLayoutCLUT = 4,     // 8-bit palette indexes, colours from the planar source
  kAlphaLayoutRGB16 = 5,    // a planar RGB row written as 16-bit 5-5-5 pixels
  kAlphaLayoutRRGGBB = 6,   // planar 8-bit R, G, B planes
  kAlphaLayoutCMYKInk = 7   // as CMYK, bytes holding ink amounts (0 no ink)
};

// One extra channel of a tile: sample (x, y) at plane + y * rowBytes + x *
// colBytes, 8 or 16 bits.
struct AlphaSource {
  const unsigned char* plane;
  SInt32 rowBytes;
  SInt32 colBytes;
  SInt32 depth;
  unsigned char Sample(SInt32 x, SInt32 y) const;
};

// The display buffer: width x height pixels, rows rowBytes apart, pixels
// colBytes apart where the layout has no fixed pixel size.
struct AlphaDestination {
  unsigned char* buffer;
  SInt32 width;
  SInt32 height;
  SInt32 rowBytes;
  SInt32 colBytes;
};

// What a kernel needs of the channel record.
struct AlphaChannelLook {
  unsigned char rgb[3];     // display colour, high bytes of the 16-bit RGB
  unsigned char cmyk[4];    // display colour as CMYK bytes of the layout's form
  UInt16 cmyk16[4];         // display colour as 16-bit stored CMYK (65535 no ink)
  SInt32 o16;               // truncate(opacity * 65536)
  double opacity;
  const UInt16* solidity[3];  // red, green, blue solidity tables (spot channels)
  const UInt16* gamma;        // the engine's spot gamma table
};

// Tints: amount = (o16 * (255 - a)) >> 16, each byte d becomes d + (c - d) *
// amount / 255 (truncating toward zero).
void BlendARGB(const AlphaSource& src, const AlphaDestination& dst, const AlphaChannelLook& look);
void BlendMultiplyAlpha_RRGGBB_s8(const AlphaSource& src, const AlphaDestination& dst,
                                  const AlphaChannelLook& look);
void BlendMultiplyAlpha_RRGGBB_s16(const AlphaSource& src, const AlphaDestination& dst,
                                   const AlphaChannelLook& look);
// Layouts 1, 2 and 7, non-spot: d + ((c - d) * o16) >> 16 for every pixel not
// fully covered; `bytes` colour bytes (3 or 4) from the start of each pixel.
void BlendAlphaTint(const AlphaSource& src, const AlphaDestination& dst, const unsigned char* colour,
                    SInt32 bytes, SInt32 o16);
// Layout 1, spot.
void BlendSpotAlpha_RGB(const AlphaSource& src, const AlphaDestination& dst,
                        const AlphaChannelLook& look);
// Layouts 2 and 7, spot (ink form for layout 7).
void BlendSpotAlpha_CMYK(const AlphaSource& src, const AlphaDestination& dst,
                         const AlphaChannelLook& look, bool ink);
// Layout 3 at 8 bits, spot.
void BlendSpotAlpha_ARGB(const AlphaSource& src, const AlphaDestination& dst,
                         const AlphaChannelLook& look, bool grey);
// Layout 3 at 4 bits: 16-bit 5-5-5 pixels, most significant byte first.
void BlendR5G5R5(const AlphaSource& src, const AlphaDestination& dst, const AlphaChannelLook& look);
void BlendSpotAlpha_4BitRGB(const AlphaSource& src, const AlphaDestination& dst,
                            const AlphaChannelLook& look);
// Layout 0, both kinds.
void BlendAlphaToDIB(const AlphaSource& src, const AlphaDestination& dst, const AlphaChannelLook& look,
                     bool spot, bool grey);
// Layout 4, both kinds: the colour comes from the planar source buffer
// (red at `colours`, green planeBytes further, blue twice that), the index
// from the dither object.  Throws when there is no dither object.
void BlendAlphaCLUT(const AlphaSource& src, const AlphaDestination& dst, const AlphaChannelLook& look,
                    bool spot, const unsigned char* colours, SInt32 colourRowBytes,
                    SInt32 colourColBytes, SInt32 colourPlaneBytes, ColorDither* dither);
// Layout 6: planes height * rowBytes apart.  Spot: d + (T[d] - d) * (255 - a)
// / 255 through the solidity tables.
void BlendSpotAlpha_RRGGBB_s8(const AlphaSource& src, const AlphaDestination& dst,
                              const AlphaChannelLook& look);
void BlendSpotAlpha_RRGGBB_s16(const AlphaSource& src, const AlphaDestination& dst,
                               const AlphaChannelLook& look);
// Layout 6 dispatch by source depth (8 or 16, else CLoggingException
// "BlendAlphaRRGGBB" / "unsupported source depth (n)").
void BlendAlphaRRGGBB(const AlphaSource& src, const AlphaDestination& dst, const AlphaChannelLook& look,
                      bool spot);

// Expands a 5-bit sample to 8 bits and back.
inline unsigned char Expand5(UInt32 v) { return static_cast<unsigned char>((v << 3) | (v >> 2)); }
inline UInt32 Reduce5(unsigned char v) { return UInt32(v) >> 3; }
