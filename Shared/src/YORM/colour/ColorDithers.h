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

// The inverse colour map of a 256-entry palette: for each of 8 x 8 x 8
// cells of the RGB cube (32 levels of a component per cell), the palette
// entry nearest to the cell's centre (16, 48, ... 240 on each axis); of
// equally near entries the first.  Nothing in the module makes one.
class InverseColorMap {
public:
  // The palette as three arrays of 256 components.
  InverseColorMap(const unsigned char red[256], const unsigned char green[256], const unsigned char blue[256]);
  // The 512 cells, index 64 x red cell + 8 x green cell + blue cell.
  const unsigned char* Map() const { return mMap; }
  unsigned char Lookup(unsigned char red, unsigned char green, unsigned char blue) const {
    return mMap[((red >> 5) << 6) | ((green >> 5) << 3) | (blue >> 5)];
  }

private:
  unsigned char mRed[256], mGreen[256], mBlue[256];
  UInt32 mDistance[512];
  unsigned char mMap[512];
};

// Median-cut quantisation of a 15-bit colour histogram (red in bits 0 to 4,
// green 5 to 9, blue 10 to 14, one count per code) into a palette of at
// most `maximum` colours.  Nothing in the module makes one.
class MedianCut {
public:
  struct cube_t {
    UInt16 lower, upper;  // indexes into the listed codes
    UInt32 count;         // pixels in the box
    SInt32 level;         // splits that made the box
    unsigned char rmin, rmax, gmin, gmax, bmin, bmax;
  };

  // Fills palette[0 .. n - 1] and answers n; the histogram then holds, for
  // every code that occurs, its palette index.  A histogram in which no
  // code occurs answers 0 and is left as it is; a maximum of 1 or less
  // makes one colour.
  SInt32 Process(UInt16* histogram, unsigned char (*palette)[3], SInt32 maximum);
  const std::vector<cube_t>& Boxes() const { return mBoxes; }

private:
  void Shrink(cube_t* box) const;
  void InvMap(UInt16* histogram, unsigned char (*palette)[3], UInt16 boxes) const;

  std::vector<UInt16> mCodes;
  std::vector<cube_t> mBoxes;
};
