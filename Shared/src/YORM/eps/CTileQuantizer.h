// Colour reduction of preview tiles: an RGB tile to an indexed tile of at
// most N colours (exact when its colours, counted at 6-6-5 bits, are few
// enough; otherwise a variance-based median cut and serpentine
// Floyd-Steinberg dithering through an inverse colour map filled block by
// block), and grey or RGB tiles to one-bit tiles by error diffusion.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "pixels/CPaletteInfo.h"
#include "toolbox/MacTypes.h"

class CTile;

// One box of the median cut: cells min to max on each axis (red, green,
// blue), the split cell of each axis, its volume, population and spreads.
struct QuantizationBox {
  SInt32 mMin[3] = {0, 0, 0};
  SInt32 mMax[3] = {0, 0, 0};
  SInt32 mSplit[3] = {0, 0, 0};
  SInt32 mVolume = 0;
  UInt32 mPopulation = 0;
  UInt64 mSpread[3] = {0, 0, 0};

  void Update(const UInt32* histogram);
  void DeriveColour(SPaletteInfo& palette, const UInt32* histogram, unsigned char index) const;
};

// The box of greatest weighted spread among those with a volume, or null.
QuantizationBox* FindSplitCandidate(QuantizationBox* boxes, SInt32 count);

class CTileQuantizer {
public:
  static constexpr SInt32 kCells = 64 * 64 * 32;
  static SInt32 CellIndex(SInt32 r, SInt32 g, SInt32 b) { return ((r >> 2) << 11) | ((g >> 2) << 5) | (b >> 3); }

  CTileQuantizer();
  virtual ~CTileQuantizer();
  CTileQuantizer(const CTileQuantizer&) = delete;
  CTileQuantizer& operator=(const CTileQuantizer&) = delete;

  // Keeps an RGB tile (not owned) and chooses at most `colours` colours
  // (limited to 2 to 256).  A grey tile throws CException "Unquantized
  // greyscale not supported yet"; other modes are ignored.
  void Initialize(const CTile* tile, SInt32 colours);
  // A new indexed tile of the source's size with the palette (the caller
  // owns it); null when no tile was kept.
  std::unique_ptr<CTile> GetQuantizedTile();

  SInt32 GetPaletteSize() const { return mPaletteSize; }
  SInt32 GetCellCount() const { return mCellCount; }
  SInt32 GetColourCount() const { return mColourCount; }
  bool IsExact() const { return mExactMap != nullptr; }
  const SPaletteInfo& GetPalette() const { return mPalette; }

private:
  void BuildRGBHistogram();
  void BuildUnQuantizedTileFromRGB();
  void QuantizeRGB();
  SInt32 MedianCut(const UInt32* histogram, QuantizationBox* boxes, SInt32 count, SInt32 wanted);
  void WriteUnQuantizedTile(CTile* out) const;
  void FloydSteinbergDither(CTile* out);
  // Fills the 8 x 8 x 4 block of the inverse map around cell (red, green, blue).
  void FillInverseRGBColourMap(SInt32 red, SInt32 green, SInt32 blue);

  const CTile* mTile;
  std::vector<UInt32> mHistogram;
  SInt32 mCellCount;
  SInt32 mColourCount;
  SInt32 mPaletteSize;
  SPaletteInfo mPalette;
  std::unique_ptr<std::map<SInt32, unsigned char>> mExactMap;
};

// Grey of an RGB sample as the one-bit converter weighs it.
inline SInt32 OneBitGrey(SInt32 r, SInt32 g, SInt32 b) { return (r * 4915 + g * 9667 + b * 1802 + 8192) >> 14; }

class CGSTo1BitTileQuantizer {
public:
  // Keeps a greyscale tile (not owned); other tiles are ignored.
  void Initialize(const CTile* tile);
  // A new bitmap tile (bit set for the light levels), or null without a tile.
  std::unique_ptr<CTile> GetQuantizedTile() const;

private:
  const CTile* mTile = nullptr;
};

class CRGBTo1BitTileQuantizer {
public:
  void Initialize(const CTile* tile);
  std::unique_ptr<CTile> GetQuantizedTile() const;

private:
  const CTile* mTile = nullptr;
};
