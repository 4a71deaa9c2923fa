// Index makers for 8-bit colour pictures and overlays: each turns an RGB
// colour at a pixel position into an index of a 256-colour palette.  The
// kinds (primitive 3-3-2, system palette, colour cube) belong to colour
// management, which installs its maker here when it starts.
#pragma once

#include "toolbox/MacTypes.h"

class LStream;

class ColorDither {
public:
  ColorDither() = default;
  ColorDither(const ColorDither&) = delete;
  ColorDither& operator=(const ColorDither&) = delete;
  virtual ~ColorDither();

  // The palette index (0 to 255) for one pixel; x and y are its coordinates.
  virtual SInt32 Dither(SInt32 x, SInt32 y, unsigned char red, unsigned char green,
                        unsigned char blue) = 0;
  // Writes the 256-entry colour table (2048 bytes: value, red, green, blue
  // as big-endian 16-bit words per entry) and answers the address just past
  // it.  The stream form writes the same bytes.
  virtual unsigned char* WriteMac256Clut(unsigned char* table) = 0;
  virtual void WriteMac256ClutToStream(LStream* stream) = 0;
};

// Dither kinds of a pixel engine.
enum : SInt32 { kPrimitiveDither = 0, kMacSystemClutDither = 1, kCubeDither = 2 };

// Makes a dither object of a kind (the caller owns it), or null.
typedef ColorDither* (*DitherFactory)(SInt32 kind);
// Installs the maker; null removes it.
void SetDitherFactory(DitherFactory factory);
// A new dither object of a kind through the installed maker; null for a
// kind other than 0, 1 and 2 and while no maker is installed.
ColorDither* MakeDitherObject(SInt32 kind);
