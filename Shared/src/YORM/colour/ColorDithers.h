// The three index makers of 8-bit colour pictures: a fixed 3-3-2 bit
// palette, the system's standard 256-colour palette (nearest colour at 4
// bits per component) and a 6 x 6 x 6 colour cube with ordered dithering
// and a gamma-corrected palette.
#pragma once

#include <vector>

#include "pixels/ColorDither.h"

class PrimitiveDither : public ColorDither {
public:
  SInt32 Dither(SInt32 x, SInt32 y, unsigned char red, unsigned char green, unsigned char blue) override;
  unsigned char* WriteMac256Clut(unsigned char* table) override;
  void WriteMac256ClutToStream(LStream* stream) override;
};

class MacSystemClutDither : public ColorDither {
public:
  MacSystemClutDither();
  SInt32 Dither(SInt32 x, SInt32 y, unsigned char red, unsigned char green, unsigned char blue) override;
  unsigned char* WriteMac256Clut(unsigned char* table) override;
  void WriteMac256ClutToStream(LStream* stream) override;
  // The palette's RGB byte triples.
  static const unsigned char (*SystemClut())[3];

private:
  void BuildInverseLookUp();
  std::vector<unsigned char> mLookUp;
};

class CubeDither : public ColorDither {
public:
  CubeDither();
  SInt32 Dither(SInt32 first, SInt32 second, unsigned char red, unsigned char green, unsigned char blue) override;
  unsigned char* WriteMac256Clut(unsigned char* table) override;
  void WriteMac256ClutToStream(LStream* stream) override;
  SInt32 Threshold(SInt32 i, SInt32 j) const { return mThreshold[i & 15][j & 15]; }

private:
  SInt32 mLevel[256];
  SInt32 mFraction[256];
  SInt32 mThreshold[16][16];
};

// The maker the pixel engines call through SetDitherFactory.
ColorDither* MakeColourDither(SInt32 kind);
