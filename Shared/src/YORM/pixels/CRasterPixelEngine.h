// CRasterPixelEngine: a pixel engine that owns one inner engine, publishes
// the inner engine's description as its own and forwards tile traffic and
// tile-size settings to it.  The inner engines made here are a mask drawn
// from a QuickDraw region (CRegionMaskPixelEngine), a flat colour
// (ColorizedPixelEngine) and a QuickDraw picture or pixel map
// (CMacPixMapEngine).
//
// The file also holds the small helpers of the QuickDraw pixel-map engines:
// the encapsulated pixel map handed from the banded page renderer to them,
// the pixel-map builder, an inverting row copy and 16.16 conversion.
#pragma once

#include <memory>
#include <string>

#include "foundation/CRegion.h"
#include "pixels/CColorInfo.h"
#include "pixels/CImageScaler.h"
#include "pixels/CPixelEngine.h"
#include "toolbox/QDOffscreen.h"
#include "toolbox/QDPictures.h"
#include "toolbox/Quickdraw.h"

class CTile;
struct savedpixmap;
struct VQTile;

// A pixel map with its own memory: a copy of the map's colour table, the
// pixel map record in a handle, and the pixels either in a memory handle or
// in a plain block from mem::alloc.  Whoever holds one releases it with
// clear().
struct EncapsulatedPixMap {
  CTabHandle colourTable;
  PixMapHandle pixMap;
  Handle pixelHandle;
  unsigned char* pixelBlock;

  EncapsulatedPixMap() : colourTable(nullptr), pixMap(nullptr), pixelHandle(nullptr), pixelBlock(nullptr) {}
  // Disposes of the three handles and frees the block; all four become null.
  void clear();
};

// The state of a host pixel map being filled band by band: the map and the
// image row at which the next band starts.  The host rendering delivers an
// image's tiles to FillPixMapFromTile (the two operations live with the host
// rendering of boxes).
struct PixMapBuilder {
  explicit PixMapBuilder(savedpixmap** pixmap) : mPixMap(pixmap), mRow(0) {}
  // The tile callback given to the host: FillBand of the builder `builder`.
  // Never throws.
  static void FillPixMapFromTile(VQTile* tile, UInt32 index, void* builder);
  // Copies a full-width tile of 32-bit pixels into the map's rows from the
  // current row on, and moves the current row down by the tile's height.
  void FillBand(VQTile* tile, UInt32 index);
  savedpixmap** mPixMap;
  SInt32 mRow;
};

// 16.16 fixed point as a double.
inline double FixedToFloat64(SInt32 v) { return double(v) * (1.0 / 65536.0); }

// Copies `rows` rows of `bytes` bytes, each byte complemented (255 - v);
// rows advance by their own row bytes.
void copybytesInvertSource(SInt32 bytes, SInt32 rows, const unsigned char* source, SInt32 sourceRowBytes,
                           unsigned char* destination, SInt32 destinationRowBytes);

// Nearest-neighbour resampling of a 1-bit image (most significant bit
// first): output row i reads source row (i * step) >> 16 and output column j
// source column (j * step) >> 16, step = tolong(65536 / scale).  Rows of
// `width` output bits are packed eight to a byte, a final partial byte of a
// row from its most significant bit; bits of that byte past the width are
// cleared.  `end` (the end of the destination) is not consulted.
void scale1bit(const unsigned char* source, SInt32 sourceRowBytes, unsigned char* destination,
               SInt32 destinationRowBytes, SInt32 width, SInt32 height, double scale,
               const unsigned char* end);

// Fills `height` rows of `width` interleaved pixels: R, G, B (three bytes
// a pixel) or C, M, Y, K as GetCMYK(..., true) gives them (four bytes).
void ColorizeRGB(SInt32 width, SInt32 height, unsigned char* buffer, SInt32 rowBytes, const CColorInfo& colour);
void ColorizeCMYK(SInt32 width, SInt32 height, unsigned char* buffer, SInt32 rowBytes, const CColorInfo& colour);

// Makes `engine` present `source`'s pixel description as its own: the
// description (resolution, bounds, planes, strides, mode, white-is-zero) and
// the source's memory allowance, the engine matrix scaled so that the unit
// square maps onto the image, one channel record per primary channel of the
// mode (default names; grey for bitmap, grey and indexed images, the
// primaries for RGB and CMYK), the maximum tile height the image height and,
// for grey and indexed images, the source's palette.  A mode with primary
// channels other than these throws CException "CRasterPixelEngine::Init
// this mode is not supported" (code -1); a mode without primaries adds no
// record.  The source stays the caller's.
void TakeOverDescription(CPixelEngine& engine, const CPixelEngine& source);

class CRasterPixelEngine : public CPixelEngine {
public:
  class CRegionMaskPixelEngine;
  class ColorizedPixelEngine;
  class CDIBEngine;

  // A mask of `region`: depth 1 gives a bitmap mask, any other depth an
  // 8-bit greyscale mask, both white-is-zero (255 or a set bit inside);
  // the region is drawn at `scale`.
  CRasterPixelEngine(CRegion& region, SInt32 depth, double scale);
  // A flat colour in the description `info`.
  CRasterPixelEngine(const SPixelInfo& info, CColorInfo& colour);
  // A QuickDraw picture drawn offscreen on white (memory budget 1 MB).
  explicit CRasterPixelEngine(PicHandle picture);
  // A pixel map, read in place or (copy true) from a copy of it.
  CRasterPixelEngine(PixMapHandle map, bool copy);
  ~CRasterPixelEngine() override;

  using CPixelEngine::GetTile;
  using CPixelEngine::GetTileCount;

  // Moves this engine's origin, then the inner engine's.
  void origin(const CPoint& p) override;
  // The inner engine's setter first, then this engine's.
  void SetMinimumTileWidth(SInt32 width) const override;
  void SetMinimumTileHeight(SInt32 height) const override;
  void SetMaximumTileWidth(SInt32 width) const override;
  void SetMaximumTileHeight(SInt32 height) const override;
  SInt32 GetChannelInfoCount() const override;
  void GetDisplayInfoFromChannelIndex(SInt32 index, DisplayInfo& info, std::string& name) const override;
  // This engine's curves, then the inner engine's.
  void SetTransferCurves(const unsigned char (*curve)[256], bool asIs) override;
  // The inner engine's tiling, taken over as this engine's.
  SInt32 GetTileCount() const override;
  // The inner engine's tile.  The inner engine's transfer curve is applied
  // here only while this engine has none of its own: a curve set through
  // this engine is in both, and the callers of this engine apply it once.
  void GetTile(CTile* tile) const override;
  void SetTileContent(CTile& tile) override;
  SChannelInfo* GetIndexedChanInfo(SInt32 index) const override;

  CPixelEngine* GetInnerEngine() const { return mPixelEngine.get(); }

protected:
  // An empty engine without an inner engine (for derived engines that set
  // one themselves and then call Init).
  CRasterPixelEngine();
  // Takes the inner engine's description as this engine's: the
  // description, the matrix scaled to the image, one channel record per
  // primary channel, the maximum tile height and, for grey and indexed
  // images, the palette.
  void Init();

  std::unique_ptr<CPixelEngine> mPixelEngine;
};

// A mask drawn from a QuickDraw region into a 1-bit offscreen band and
// delivered as 1-bit or 8-bit tiles at a scale.
class CRasterPixelEngine::CRegionMaskPixelEngine : public CPixelEngine, private CImageScaler {
public:
  // Throws CException "CRegionMaskPixelEngine cannot build a gworld to draw
  // target picture" (with the QuickDraw error) when no band can be made.
  CRegionMaskPixelEngine(const CRegion& region, SInt32 depth, double scale);
  ~CRegionMaskPixelEngine() override;

  using CPixelEngine::GetTile;
  // Fills a bitmap or greyscale tile (other modes throw CLoggingException
  // "GetTile" / "outTile mode not supported"), complemented when its
  // white-is-zero flag differs from the engine's.
  void GetTile(CTile* tile) const override;
  void SetTileContent(CTile&) override {}

  // The horizontal pass from 1-bit rows to 8-bit samples: output column c
  // of a row is (sum of 255 * bit * weight + 32768) >> 16 over column c's
  // contributions.
  void xscale1bitlines(const unsigned char* source, unsigned char* destination, SInt32 width, SInt32 rows,
                       SInt32 sourceRowBytes, SInt32 destinationRowBytes) const;

  // Makes a 1-bit world over `band`, halving its height until one can be
  // had; answers 0 (the band's bottom is the height that succeeded) or the
  // QuickDraw error.
  static SInt16 create1BitGWorldBand(Rect* band, GWorldPtr* world);

  SInt32 BandHeight() const { return mBandHeight; }

private:
  // Erases the band and paints the region's rows that fall in it.
  void BlitBand() const;
  // Moves the band down by its height; answers whether it still meets the region.
  bool MoveBandDown() const;
  // Makes the band hold region row `row`; false when the row is outside the region.
  bool PositionBand(SInt32 row) const;
  // Region row `row`'s bits (the band is moved as needed); null outside.
  const unsigned char* RegionRow(SInt32 row) const;
  SInt32 BandRowBytes() const;

  CRegion mRegion;
  mutable Rect mBand;
  SInt32 mBandHeight;
  SInt32 mRegionWidth;
  SInt32 mRegionHeight;
  double mScale;
  GWorldPtr mGWorld;
  PixMapHandle mPixMap;
};

// A flat colour of a given description.
class CRasterPixelEngine::ColorizedPixelEngine : public CPixelEngine {
public:
  ColorizedPixelEngine(const SPixelInfo& info, const CColorInfo& colour);
  ~ColorizedPixelEngine() override;

  using CPixelEngine::GetTile;
  // Fills the tile with the colour by the engine's mode; other modes throw
  // CLoggingException "GetTile" / "Mode Unsupported".
  void GetTile(CTile* tile) const override;
  void SetTileContent(CTile&) override {}

  const CColorInfo& GetColour() const { return mColour; }

private:
  CColorInfo mColour;
};

// An inner engine whose tiles a derived class supplies.
class CRasterPixelEngine::CDIBEngine : public CPixelEngine {
public:
  CDIBEngine() = default;
  ~CDIBEngine() override;
  using CPixelEngine::GetTile;
  void SetTileContent(CTile&) override {}
};
