/*
 * Presents a picture, a pixel map, a region mask or a flat colour as a pixel engine by wrapping an
 * inner engine that does the drawing. Constructors given a source build the inner engine, and Init
 * then copies its description, channels and palette outward. Later changes of origin, tile limits
 * and curves go to both engines, while tile requests go inward. The region mask paints its region
 * into a one-bit offscreen band, redrawn at another position as rows are asked for, and turns the
 * bits into bitmap or grey pixels. The flat colour simply fills the tile.
 */
#include "pixels/CRasterPixelEngine.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "foundation/CException.h"
#include "foundation/DrawingGuards.h"
#include "foundation/MemoryServices.h"
#include "foundation/Utilities.h"
#include "pixels/CMacPixMapEngine.h"
#include "pixels/CTile.h"
#include "pixels/DisplayInfo.h"
#include "toolbox/Memory.h"

// ---- Helpers ----

void EncapsulatedPixMap::clear() {
  if (colourTable) DisposeHandle(reinterpret_cast<Handle>(colourTable));
  if (pixMap) DisposeHandle(reinterpret_cast<Handle>(pixMap));
  if (pixelHandle) DisposeHandle(pixelHandle);
  mem::free(pixelBlock);
  // Nulling the handles keeps a second clear from disposing them again.
  colourTable = nullptr;
  pixMap = nullptr;
  pixelHandle = nullptr;
  pixelBlock = nullptr;
}

void copybytesInvertSource(SInt32 bytes, SInt32 rows, const unsigned char* source, SInt32 sourceRowBytes,
                           unsigned char* destination, SInt32 destinationRowBytes) {
  // Since 255 - v undoes itself, the same call converts between the two sample polarities. Only
  // `bytes` bytes of a row are written, so destination padding keeps its content.
  if (!source || !destination || bytes <= 0) return;
  for (SInt32 r = 0; r < rows; ++r) {
    const unsigned char* s = source + SInt64(r) * sourceRowBytes;
    unsigned char* d = destination + SInt64(r) * destinationRowBytes;
    for (SInt32 i = 0; i < bytes; ++i) d[i] = static_cast<unsigned char>(255 - s[i]);
  }
}

namespace {

// Pixels run from the high bit down: x = 10 is byte 1, mask 0x20.
inline bool BitAt(const unsigned char* row, SInt64 x) { return (row[x >> 3] & (0x80u >> (x & 7))) != 0; }

// The eight bytes (255 for a set bit, 0 for a clear one, first bit first)
// of every byte of a one-bit row.
struct RegionBitsToBytes {
  unsigned char bytes[256][8];
  RegionBitsToBytes() {
    for (int v = 0; v < 256; ++v)
      for (int b = 0; b < 8; ++b) bytes[v][b] = (v & (0x80 >> b)) ? 255 : 0;
  }
};

// Bytes [0, columns) of a grey row from bits x0 .. x0 + columns - 1 of a
// one-bit row `width` bits wide (null for none): 255 where the bit is set,
// 0 where it is clear or lies outside the row.  Whole source bytes are
// expanded eight pixels at a time.
void ExpandRegionBitsToGrey(const unsigned char* s, SInt64 width, SInt64 x0, SInt32 columns, unsigned char* d) {
  // Built once, on the first call, and shared by later ones.
  static const RegionBitsToBytes kTable;
  // Columns lo to hi - 1 are those that fall inside the source row. With x0 = -3, width 10 and 20
  // columns, lo is 3 and hi is 13, so columns 0 to 2 and 13 to 19 become 0. A null row gives lo =
  // hi = columns: the whole row is cleared and none of the loops runs.
  const SInt64 lo = s ? std::clamp<SInt64>(-x0, 0, columns) : columns;
  const SInt64 hi = s ? std::clamp<SInt64>(width - x0, lo, columns) : columns;
  std::memset(d, 0, size_t(lo));
  std::memset(d + hi, 0, size_t(columns - hi));
  SInt64 x = lo;
  // Single pixels up to a source byte boundary, then whole bytes, then the rest. In the example
  // above column 3 already reads bit 0, so one table copy fills columns 3 to 10 and the last loop
  // does 11 and 12.
  for (; x < hi && ((x0 + x) & 7) != 0; ++x) d[x] = BitAt(s, x0 + x) ? 255 : 0;
  for (; x + 8 <= hi; x += 8) std::memcpy(d + x, kTable.bytes[s[(x0 + x) >> 3]], 8);
  for (; x < hi; ++x) d[x] = BitAt(s, x0 + x) ? 255 : 0;
}

inline void PutBit(unsigned char* row, SInt64 x, bool on) {
  const unsigned char m = static_cast<unsigned char>(0x80u >> (x & 7));
  if (on) {
    row[x >> 3] |= m;
  } else {
    row[x >> 3] &= static_cast<unsigned char>(~m);
  }
}

// Nearest-neighbour 1-bit resampling of the output rows and columns from
// (firstRow, firstColumn) on: output row i reads source row ((firstRow + i) *
// step) >> 16.  `sourceRow` answers a source row's bits or null (white).
template <class RowSource>
void Scale1BitWindow(RowSource sourceRow, SInt32 sourceWidth, unsigned char* destination, SInt32 destinationRowBytes,
                     SInt32 firstColumn, SInt32 firstRow, SInt32 width, SInt32 height, double scale) {
  // The source step per output pixel in 16.16 fixed point. Scale 2 gives 32768, so output row 5
  // reads source row 2; scale 0.5 gives 131072, and row 5 reads row 10. Positions are counted from
  // the start of the whole image, not of the window, so that neighbouring tiles sample the same
  // grid and meet without a seam.
  const SInt64 step = tolong(65536.0 / scale);
  const SInt64 rowBytes = (SInt64(width) + 7) / 8;
  for (SInt32 i = 0; i < height; ++i) {
    unsigned char* d = destination + SInt64(i) * destinationRowBytes;
    // Clearing the row first makes it white, so only set bits need writing, and a null source row
    // or a column outside the source simply stays white.
    std::memset(d, 0, size_t(rowBytes));
    const SInt64 sy = (SInt64(firstRow + i) * step) >> 16;
    const unsigned char* s = sourceRow(sy);
    if (!s) continue;
    for (SInt32 j = 0; j < width; ++j) {
      const SInt64 sx = (SInt64(firstColumn + j) * step) >> 16;
      if (sx >= 0 && sx < sourceWidth && BitAt(s, sx)) PutBit(d, j, true);
    }
  }
}

}  // namespace

void scale1bit(const unsigned char* source, SInt32 sourceRowBytes, unsigned char* destination,
               SInt32 destinationRowBytes, SInt32 width, SInt32 height, double scale, const unsigned char*) {
  // The negated comparison also refuses a NaN scale. No source height is passed, so the caller
  // must supply every row the output reaches: 100 output rows at scale 0.5 read up to source row
  // 198.
  if (!source || !destination || width <= 0 || height <= 0 || !(scale > 0.0)) return;
  // The source is as wide as its rows hold.
  const SInt32 sourceWidth = sourceRowBytes * 8;
  Scale1BitWindow([&](SInt64 row) { return source + row * sourceRowBytes; }, sourceWidth, destination,
                  destinationRowBytes, 0, 0, width, height, scale);
}

namespace {

// Writes one colour into every pixel of a tile by its strides.
void FillPixels(CTile& tile, const unsigned char* components, SInt32 count) {
  unsigned char* base = tile.buffer();
  if (!base) return;
  // Planes beyond the given components keep what they hold, and components beyond the tile's
  // planes are dropped.
  const SInt32 planes = std::min(tile.planes(), count);
  for (SInt32 y = 0; y < tile.height(); ++y) {
    for (SInt32 x = 0; x < tile.width(); ++x) {
      unsigned char* pixel = base + SInt64(y) * tile.rowBytes() + SInt64(x) * tile.colBytes();
      for (SInt32 p = 0; p < planes; ++p) pixel[SInt64(p) * tile.planeBytes()] = components[p];
    }
  }
}

}  // namespace

// Expects interleaved pixels of three bytes with no gap between them. The bytes from 3 * width to
// the end of a row are left alone.
void ColorizeRGB(SInt32 width, SInt32 height, unsigned char* buffer, SInt32 rowBytes, const CColorInfo& colour) {
  if (!buffer) return;
  unsigned char r = 0, g = 0, b = 0;
  colour.GetRGB(r, g, b);
  for (SInt32 y = 0; y < height; ++y) {
    unsigned char* p = buffer + SInt64(y) * rowBytes;
    for (SInt32 x = 0; x < width; ++x) {
      p[3 * x] = r;
      p[3 * x + 1] = g;
      p[3 * x + 2] = b;
    }
  }
}

// The four-byte counterpart of ColorizeRGB, with the same layout rule.
void ColorizeCMYK(SInt32 width, SInt32 height, unsigned char* buffer, SInt32 rowBytes, const CColorInfo& colour) {
  if (!buffer) return;
  unsigned char c = 0, m = 0, y = 0, k = 0;
  colour.GetCMYK(c, m, y, k, true);
  for (SInt32 row = 0; row < height; ++row) {
    unsigned char* p = buffer + SInt64(row) * rowBytes;
    for (SInt32 x = 0; x < width; ++x) {
      p[4 * x] = c;
      p[4 * x + 1] = m;
      p[4 * x + 2] = y;
      p[4 * x + 3] = k;
    }
  }
}

// ---- CRasterPixelEngine ----

CRasterPixelEngine::CRasterPixelEngine() : CPixelEngine() {}

CRasterPixelEngine::CRasterPixelEngine(CRegion& region, SInt32 depth, double scale) : CPixelEngine() {
  // The inner engine must exist before Init, which copies from it and returns at once when there
  // is none.
  mPixelEngine.reset(new CRegionMaskPixelEngine(region, depth, scale));
  Init();
}

CRasterPixelEngine::CRasterPixelEngine(const SPixelInfo& info, CColorInfo& colour) : CPixelEngine() {
  mPixelEngine.reset(new ColorizedPixelEngine(info, colour));
  Init();
}

CRasterPixelEngine::CRasterPixelEngine(PicHandle picture) : CPixelEngine() {
  mPixelEngine.reset(new CMacPixMapEngine(picture, 1048576, nullptr));
  Init();
}

CRasterPixelEngine::CRasterPixelEngine(PixMapHandle map, bool copy) : CPixelEngine() {
  mPixelEngine.reset(new CMacPixMapEngine(map, copy, false, 0, nullptr));
  Init();
}

CRasterPixelEngine::~CRasterPixelEngine() = default;

// Makes `engine` describe the same image as `source`: first the pixel description, then the
// matrix, one channel record for each primary channel, the tile height and the palette. Initialize
// comes first because the steps after it read the mode and bounds it sets.
void TakeOverDescription(CPixelEngine& engine, const CPixelEngine& source) {
  engine.Initialize(source.info(), source.GetMemoryAllowance());
  // The unit square maps onto the image.
  CMatrix matrix = engine.GetMatrix();
  matrix.Scale(engine.bounds().Width(), engine.bounds().Height());
  engine.SetMatrix(matrix);

  const PixelMode m = engine.mode();
  const SInt32 primaries = getPrimaryCount(m);
  for (SInt32 i = 0; i < primaries; ++i) {
    std::string name;
    GetDefaultChannelName(name, m, i);
    CColorInfo colour;
    // Each primary channel gets the colour of its own ink or light, so RGB channel 1 is (0, 255,
    // 0) and CMYK channel 3 is black alone. The mode is tested inside the loop, so an unsupported
    // mode throws only when it has primary channels.
    switch (m) {
      case kImageModeBitmap:
      case kImageModeGrayScale:
      case kImageModeIndexedColor: colour.SetNewGrey(1); break;
      case kImageModeRGBColor:
        if (i == 0) {
          colour.SetNewRGB(static_cast<unsigned char>(255), 0, 0);
        } else if (i == 1) {
          colour.SetNewRGB(static_cast<unsigned char>(0), 255, 0);
        } else if (i == 2) {
          colour.SetNewRGB(static_cast<unsigned char>(0), 0, 255);
        } else {
          throw CException("CRasterPixelEngine::Init unnexpected channel index in RGB mode", -1);
        }
        break;
      case kImageModeCMYKColor:
        if (i > 3) throw CException("CRasterPixelEngine::Init unnexpected channel index in CMYK mode", -1);
        colour.SetNewCMYK(static_cast<unsigned char>(i == 0 ? 255 : 0), i == 1 ? 255 : 0, i == 2 ? 255 : 0,
                          i == 3 ? 255 : 0, true);
        break;
      default: throw CException("CRasterPixelEngine::Init this mode is not supported", -1);
    }
    engine.AddChannelRecord(name, colour, 1.0, false, -1);
  }
  engine.SetMaximumTileHeight(engine.height());
  // Only grey and indexed modes carry a palette over; for other modes the source is not asked for
  // one.
  if (m == kImageModeGrayScale || m == kImageModeIndexedColor) {
    SPaletteInfo palette;
    source.GetColorPalette(palette);
    engine.SetColorPalette(palette);
  }
}

void CRasterPixelEngine::Init() {
  const CPixelEngine* source = mPixelEngine.get();
  if (!source) return;
  TakeOverDescription(*this, *source);
}

// Both engines must move together. The region mask locates a tile by its distance from its own
// bounds, so moving the outer engine alone would shift the picture inside the tile.
void CRasterPixelEngine::origin(const CPoint& p) {
  CPixelEngine::origin(p);
  if (mPixelEngine) mPixelEngine->origin(p);
}

// Tile limits are kept in both engines, because GetTileCount copies the inner engine's values back
// here. A limit set only on the outer one would be lost at the next count.
void CRasterPixelEngine::SetMinimumTileWidth(SInt32 width) const {
  if (mPixelEngine) mPixelEngine->SetMinimumTileWidth(width);
  CPixelEngine::SetMinimumTileWidth(width);
}

void CRasterPixelEngine::SetMinimumTileHeight(SInt32 height) const {
  if (mPixelEngine) mPixelEngine->SetMinimumTileHeight(height);
  CPixelEngine::SetMinimumTileHeight(height);
}

void CRasterPixelEngine::SetMaximumTileWidth(SInt32 width) const {
  if (mPixelEngine) mPixelEngine->SetMaximumTileWidth(width);
  CPixelEngine::SetMaximumTileWidth(width);
}

void CRasterPixelEngine::SetMaximumTileHeight(SInt32 height) const {
  if (mPixelEngine) mPixelEngine->SetMaximumTileHeight(height);
  CPixelEngine::SetMaximumTileHeight(height);
}

SInt32 CRasterPixelEngine::GetChannelInfoCount() const {
  return mPixelEngine ? mPixelEngine->GetChannelInfoCount() : CPixelEngine::GetChannelInfoCount();
}

void CRasterPixelEngine::GetDisplayInfoFromChannelIndex(SInt32 index, DisplayInfo& info, std::string& name) const {
  if (mPixelEngine) mPixelEngine->GetDisplayInfoFromChannelIndex(index, info, name);
}

// The curve goes to both engines, and GetTile relies on that when it picks its path.
void CRasterPixelEngine::SetTransferCurves(const unsigned char (*curve)[256], bool asIs) {
  CPixelEngine::SetTransferCurves(curve, asIs);
  if (mPixelEngine) mPixelEngine->SetTransferCurves(curve, asIs);
}

// Lets the base class count the tiles of the inner engine, then refreshes this engine's export
// description, export layout and tile limits from it. Callers that read those figures here get the
// ones of the latest count. The three setters also pass the values back to the inner engine, which
// leaves its limits as they were.
SInt32 CRasterPixelEngine::GetTileCount() const {
  if (!mPixelEngine) return CPixelEngine::GetTileCount();
  const CPixelEngine* inner = mPixelEngine.get();
  const SInt32 n = CPixelEngine::GetTileCount(inner);
  CalcBounds();
  SetCPixelInfo(mExportInfo, info());
  mExportTileCount = inner->GetExportTileCount();
  mExportTileWidth = inner->GetExportTileWidth();
  mExportTileHeight = inner->GetExportTileHeight();
  mOutMinTileWidth = inner->GetMinimumTileWidth();
  SetMinimumTileHeight(inner->GetMinimumTileHeight());
  SetMaximumTileWidth(inner->GetMaximumTileWidth());
  SetMaximumTileHeight(inner->GetMaximumTileHeight());
  return n;
}

// With a curve set, the tile comes straight from the inner engine; otherwise the base class
// fetches it from there. Without an inner engine the tile is left untouched.
void CRasterPixelEngine::GetTile(CTile* tile) const {
  if (!mPixelEngine || !tile) return;
  if (GetTransferCurves()) {
    // Our callers apply this engine's curve, which the inner engine holds too.
    mPixelEngine->GetTile(tile);
  } else {
    CPixelEngine::GetTile(mPixelEngine.get(), tile);
  }
}

void CRasterPixelEngine::SetTileContent(CTile& tile) { CPixelEngine::SetTile(mPixelEngine.get(), tile); }

SChannelInfo* CRasterPixelEngine::GetIndexedChanInfo(SInt32 index) const {
  return mPixelEngine ? mPixelEngine->GetIndexedChanInfo(index) : nullptr;
}

// ---- Region mask ----

CRasterPixelEngine::CRegionMaskPixelEngine::CRegionMaskPixelEngine(const CRegion& region, SInt32 depth, double scale)
    : CPixelEngine(), CImageScaler(), mRegion(region), mBand{0, 0, 0, 0}, mBandHeight(0), mRegionWidth(0),
      mRegionHeight(0), mScale(scale), mGWorld(nullptr), mPixMap(nullptr) {
  // Written as a negated test so that NaN is refused along with zero and negative scales; the
  // second test refuses infinity, which would make the scaled size meaningless.
  if (!(scale > 0.0) || !std::isfinite(scale)) {
    throw CException("CRegionMaskPixelEngine: the scale must be positive", -50);
  }
  CRect b;
  region.GetBoundsRect(b);
  CRect s = b;
  s.Scale(scale, scale);
  const SInt32 W = tolong(s.Width());
  const SInt32 H = tolong(s.Height());
  const bool bitmap = depth == 1;
  const SInt32 bits = bitmap ? 1 : 8;

  // The region moved so that its bounds start at (0, 0); the band covers
  // the whole region to begin with.
  const Rect r = b;
  mRegion = region;
  // From here on region coordinates start at 0, so a region row number is also a row number of the
  // band's coordinate system, whatever the region's place in the document.
  mRegion.Offset(-double(r.left), -double(r.top));
  mRegionWidth = SInt32(r.right) - r.left;
  mRegionHeight = SInt32(r.bottom) - r.top;
  mBand = Rect{0, 0, SInt16(mRegionHeight), SInt16(mRegionWidth)};
  const SInt16 err = create1BitGWorldBand(&mBand, &mGWorld);
  if (err != noErr) {
    throw CException("CRegionMaskPixelEngine cannot build a gworld to draw target picture", err);
  }
  // The band may have come back shorter than the region, so its height is taken from the rectangle
  // that create1BitGWorldBand updated.
  mBandHeight = SInt32(mBand.bottom) - mBand.top;
  mPixMap = GetGWorldPixMap(mGWorld);
  try {
    BlitBand();

    SPixelInfo d;
    d.bounds.top = std::trunc(s.top);
    // Only the top-left is truncated; the far edges are set from the rounded size so that the
    // bounds measure exactly W by H. Scaled edges of 4.5 and 19.5 give W = 15 and bounds from 4 to
    // 19.
    d.bounds.left = std::trunc(s.left);
    d.bounds.bottom = d.bounds.top + H;
    d.bounds.right = d.bounds.left + W;
    d.loPlane = d.hiPlane = 0;
    d.colBytes = 1;
    // For W = 100 a bitmap needs 13 bytes, which rounds to 16, a power of two, and so becomes 32;
    // a grey row needs 100 and becomes 112.
    d.rowBytes = calcRowBytes((bits * W + 7) / 8);
    d.planeBytes = tolong(double(d.rowBytes) * H);
    d.mode = bitmap ? kImageModeBitmap : kImageModeGrayScale;
    // The region is painted black, which sets its bits. Set bits and grey 255 therefore mean
    // inside the region, and zero means white.
    d.whiteIsZero = true;
    d.dpi = FixedToFloat64((*mPixMap)->hRes);
    if (!(d.dpi >= 1.0)) d.dpi = 72.0;
    Initialize(d, 1048576);
    mMatrix.Scale(bounds().Width(), bounds().Height());
    CalcBounds();

    mXScale = mYScale = scale;
    mDestinationWidth = std::max<SInt32>(W, 1);
    mDestinationHeight = std::max<SInt32>(H, 1);
    mSourceWidth = std::max<SInt32>(tolong(b.Width()), 1);
    mSourceHeight = std::max<SInt32>(tolong(b.Height()), 1);
    // The scaler's sizes and factors must be in place before this call. At scale 1 GetTile copies
    // bits directly and asks for no contributions, so the scaler is not prepared.
    if (scale != 1.0) Initialise();
    SetMaximumTileHeight(mBandHeight);
  } catch (...) {
    // A constructor that throws never reaches its destructor, so the offscreen world has to be
    // released here.
    DisposeGWorld(mGWorld);
    mGWorld = nullptr;
    throw;
  }
}

CRasterPixelEngine::CRegionMaskPixelEngine::~CRegionMaskPixelEngine() {
  if (mGWorld) DisposeGWorld(mGWorld);
}

// Finds the tallest band that memory allows, trying temporary memory and then the application's
// own heap at each height, and halving the height after both fail: 1000 rows, then 500, then 250.
// The height reached is left in `band`. When even one row fails, the last error is returned.
SInt16 CRasterPixelEngine::CRegionMaskPixelEngine::create1BitGWorldBand(Rect* band, GWorldPtr* world) {
  if (!band || !world) return qdParamErr;
  *world = nullptr;
  SInt32 h = SInt32(band->bottom) - band->top;
  QDErr err = qdParamErr;
  for (;;) {
    band->bottom = SInt16(band->top + h);
    err = NewGWorld(world, 1, band, nullptr, nullptr, useTempMem);
    if (err == noErr) break;
    err = NewGWorld(world, 1, band, nullptr, nullptr, 0);
    if (err == noErr) break;
    h >>= 1;
    if (h < 1) return err;
  }
  // Restores the caller's port when the function returns.
  CSaveGWorld saver;
  SetGWorld(*world, nullptr);
  Rect port;
  GetPortBounds(*world, &port);
  // Fresh offscreen pixels have no defined content.
  EraseRect(&port);
  return noErr;
}

SInt32 CRasterPixelEngine::CRegionMaskPixelEngine::BandRowBytes() const {
  // The high bits of a PixMap's rowBytes are flags, not part of the length.
  return mPixMap && *mPixMap ? SInt32((*mPixMap)->rowBytes & kRowBytesMask) : 0;
}

// Repaints the whole band with the part of the region that its current origin brings into view.
// The erase is needed because the same memory held another stretch of rows before.
void CRasterPixelEngine::CRegionMaskPixelEngine::BlitBand() const {
  if (!mGWorld) return;
  CSaveGWorld saver;
  SetGWorld(mGWorld, nullptr);
  LockPixels(mPixMap);
  PenNormal();
  ForeColor(blackColor);
  BackColor(whiteColor);
  Rect port;
  GetPortBounds(mGWorld, &port);
  EraseRect(&port);
  PaintRgn(mRegion);
  UnlockPixels(mPixMap);
}

bool CRasterPixelEngine::CRegionMaskPixelEngine::MoveBandDown() const {
  if (!mGWorld) return false;
  return PositionBand(SInt32(mBand.top) + mBandHeight);
}

// Makes sure the band covers `row`, and answers false for a row outside the region. A row already
// covered costs nothing, so reading rows in order repaints once per band.
bool CRasterPixelEngine::CRegionMaskPixelEngine::PositionBand(SInt32 row) const {
  if (!mGWorld || row < 0 || row >= mRegionHeight || mBandHeight < 1) return false;
  if (row >= mBand.top && row < mBand.bottom) return true;
  // Bands start at multiples of the band height, so each row has one fixed band: with 250 rows per
  // band, row 620 gives top 500 and rows 500 to 749.
  const SInt32 top = (row / mBandHeight) * mBandHeight;
  {
    CSaveGWorld saver;
    SetGWorld(mGWorld, nullptr);
    // Moving the origin gives the same pixels new row numbers. mBand is read back afterwards so
    // that it matches the port which BlitBand is about to paint.
    SetOrigin(0, SInt16(top));
    GetPortBounds(mGWorld, &mBand);
  }
  BlitBand();
  return true;
}

// The pointer is good only until a row of another band is asked for, because that repaints the
// same memory. Callers finish with one row before fetching the next.
const unsigned char* CRasterPixelEngine::CRegionMaskPixelEngine::RegionRow(SInt32 row) const {
  if (!PositionBand(row)) return nullptr;
  const unsigned char* base = reinterpret_cast<const unsigned char*>(GetPixBaseAddr(mPixMap));
  if (!base) return nullptr;
  return base + SInt64(row - mBand.top) * BandRowBytes();
}

void CRasterPixelEngine::CRegionMaskPixelEngine::xscale1bitlines(const unsigned char* source,
                                                                  unsigned char* destination, SInt32 width,
                                                                  SInt32 rows, SInt32 sourceRowBytes,
                                                                  SInt32 destinationRowBytes) const {
  if (!source || !destination) return;
  for (SInt32 r = 0; r < rows; ++r) {
    const unsigned char* s = source + SInt64(r) * sourceRowBytes;
    unsigned char* d = destination + SInt64(r) * destinationRowBytes;
    for (SInt32 c = 0; c < width; ++c) {
      const ScalerContribution* entry = ColumnContribution(c);
      SInt64 sum = 0;
      if (entry) {
        for (SInt32 k = 0; k < entry->count; ++k) {
          if (BitAt(s, entry->index[k])) sum += SInt64(255) * entry->weight[k];
        }
      }
      const SInt64 v = (sum + 32768) >> 16;
      d[c] = static_cast<unsigned char>(std::clamp<SInt64>(v, 0, 255));
    }
  }
}

// Fills the tile in one of three ways: a direct bit copy at scale 1, nearest-neighbour sampling
// for a scaled bitmap, or weighted averaging for scaled grey. Each first writes the engine's
// polarity, and the last step adapts it to the tile's.
void CRasterPixelEngine::CRegionMaskPixelEngine::GetTile(CTile* tile) const {
  if (!tile) return;
  unsigned char* dst = tile->buffer();
  if (!dst) return;
  const PixelMode m = tile->mode();
  if (m != kImageModeBitmap && m != kImageModeGrayScale) {
    throw CLoggingException("GetTile", "outTile mode not supported");
  }
  const CRect eb = bounds();
  const CRect tb = tile->bounds();
  // The tile's first pixel in engine pixels from the engine's top-left.
  const SInt32 x0 = tolong(tb.left - eb.left);
  const SInt32 y0 = tolong(tb.top - eb.top);
  const SInt32 columns = tile->width();
  const SInt32 rows = tile->height();
  const SInt32 rowBytes = tile->rowBytes();
  auto sourceRow = [this](SInt64 row) -> const unsigned char* {
    // Rows outside the region answer null, which the code below treats as white, so a tile may
    // reach beyond the region. The range is tested before the row is narrowed to 32 bits.
    return (row < 0 || row >= mRegionHeight) ? nullptr : RegionRow(SInt32(row));
  };

  if (mScale == 1.0) {
    for (SInt32 y = 0; y < rows; ++y) {
      unsigned char* d = dst + SInt64(y) * rowBytes;
      const unsigned char* s = sourceRow(SInt64(y0) + y);
      if (m == kImageModeBitmap) {
        const SInt64 bytes = (SInt64(columns) + 7) / 8;
        std::memset(d, 0, size_t(bytes));
        if (!s) continue;
        for (SInt32 x = 0; x < columns; ++x) {
          const SInt64 sx = SInt64(x0) + x;
          if (sx >= 0 && sx < mRegionWidth && BitAt(s, sx)) PutBit(d, x, true);
        }
      } else {
        ExpandRegionBitsToGrey(s, mRegionWidth, x0, columns, d);
      }
    }
  } else if (m == kImageModeBitmap) {
    Scale1BitWindow(sourceRow, mRegionWidth, dst, rowBytes, x0, y0, columns, rows, mScale);
  } else {
    // The region rows that the tile's rows draw on, reduced horizontally
    // into a work buffer, then resampled vertically into the tile.
    SInt32 first = INT32_MAX, last = -1;
    for (SInt32 y = 0; y < rows; ++y) {
      const ScalerContribution* c = RowContribution(y0 + y);
      if (!c) continue;
      for (SInt32 k = 0; k < c->count; ++k) {
        first = std::min(first, c->index[k]);
        last = std::max(last, c->index[k]);
      }
    }
    if (last < first) {
      for (SInt32 y = 0; y < rows; ++y) std::memset(dst + SInt64(y) * rowBytes, 0, size_t(columns));
    } else {
      const SInt32 count = last - first + 1;
      // Rounds up to a multiple of 16, so 100 columns take 112 bytes.
      const SInt32 workRowBytes = (columns + 15) & ~15;
      unsigned char* work = mem::alloc(SInt32(std::min<SInt64>(SInt64(workRowBytes) * count, INT32_MAX - 16)));
      try {
        for (SInt32 j = 0; j < count; ++j) {
          unsigned char* w = work + SInt64(j) * workRowBytes;
          const unsigned char* s = sourceRow(SInt64(first) + j);
          for (SInt32 x = 0; x < columns; ++x) {
            // Contributions are looked up by the engine's column, not the tile's, so a pixel gets
            // the same value whichever tile it falls in.
            const ScalerContribution* c = ColumnContribution(x0 + x);
            SInt64 sum = 0;
            if (c && s) {
              for (SInt32 k = 0; k < c->count; ++k) {
                if (c->index[k] < mRegionWidth && BitAt(s, c->index[k])) sum += SInt64(255) * c->weight[k];
              }
            }
            // Weights are fractions of 65536, and 32768 rounds to nearest. Set bits with a total
            // weight of 32768 give (255 * 32768 + 32768) >> 16 = 128; a full 65536 gives 255. The
            // clamp catches sums that leave the byte range.
            w[x] = static_cast<unsigned char>(std::clamp<SInt64>((sum + 32768) >> 16, 0, 255));
          }
        }
        // Row 0 of the work buffer is region row `first`, hence the extra arguments that relate
        // contribution indexes to it.
        yscaleWindow(work, dst, y0, rows, first, count, columns, workRowBytes, rowBytes);
      } catch (...) {
        mem::free(work);
        throw;
      }
      mem::free(work);
    }
  }
  if (whiteIsZero() != tile->whiteIsZero()) invertBuffer(dst, tile->bytes());
}

// ---- Flat colour ----

CRasterPixelEngine::ColorizedPixelEngine::ColorizedPixelEngine(const SPixelInfo& info, const CColorInfo& colour)
    : CPixelEngine(), mColour(colour) {
  // A colour of this kind becomes a single spot channel of one byte per pixel. Only the resolution
  // and bounds of `info` are used; its mode, planes and strides are replaced.
  if (mColour.mode() == kDisplayInkListEntry) {
    SPixelInfo d;
    d.dpi = info.dpi;
    d.bounds = info.bounds;
    d.loPlane = d.hiPlane = 0;
    d.colBytes = 1;
    d.rowBytes = calcRowBytes(tolong(info.bounds.Width()));
    d.planeBytes = 1;
    d.mode = kImageModeSpotColor;
    d.whiteIsZero = false;
    Initialize(d, 262144);
    mMatrix.Scale(d.bounds.Width(), d.bounds.Height());
    CalcBounds();
    AddChannelRecord("spot channel", mColour, 1.0, true, -1);
  } else {
    Initialize(info, 262144);
    mMatrix.Scale(info.bounds.Width(), info.bounds.Height());
    CalcBounds();
  }
  if (mode() == kImageModeIndexedColor) {
    SPaletteInfo palette;
    GetColorPalette(palette);
    unsigned char r = 0, g = 0, b = 0;
    mColour.GetRGB(r, g, b);
    // Puts the colour in palette entry 0, which is the index GetTile fills an indexed tile with.
    // The two must stay in step.
    palette.mColorTable[0][0] = r;
    palette.mColorTable[1][0] = g;
    palette.mColorTable[2][0] = b;
    palette.mType = kImageModeIndexedColor;
    SetColorPalette(palette);
  }
  SetMaximumTileHeight(height());
}

CRasterPixelEngine::ColorizedPixelEngine::~ColorizedPixelEngine() = default;

void CRasterPixelEngine::ColorizedPixelEngine::GetTile(CTile* tile) const {
  if (!tile) return;
  unsigned char* buffer = tile->buffer();
  if (!buffer) return;
  const SInt32 bytes = tile->bytes();
  // The engine's own mode picks the case; the tile's mode matters only for multichannel and spot.
  switch (mode()) {
    case kImageModeBitmap:
    case kImageModeGrayScale: {
      unsigned char grey = mColour.GetGreyScaleValue();
      // The grey in the tile's own polarity.
      if (tile->whiteIsZero()) grey = static_cast<unsigned char>(255 - grey);
      std::memset(buffer, grey, size_t(bytes));
      break;
    }
    case kImageModeIndexedColor: std::memset(buffer, 0, size_t(bytes)); break;
    case kImageModeRGBColor: {
      unsigned char rgb[3];
      mColour.GetRGB(rgb[0], rgb[1], rgb[2]);
      // The row loop assumes packed three-byte pixels; other layouts, such as planar ones, go
      // through the tile's strides in FillPixels.
      if (tile->format() == kInterleaved && tile->colBytes() == 3) {
        ColorizeRGB(tile->width(), tile->height(), buffer, tile->rowBytes(), mColour);
      } else {
        FillPixels(*tile, rgb, 3);
      }
      break;
    }
    case kImageModeCMYKColor: {
      unsigned char cmyk[4];
      mColour.GetCMYK(cmyk[0], cmyk[1], cmyk[2], cmyk[3], true);
      if (tile->format() == kInterleaved && tile->colBytes() == 4) {
        ColorizeCMYK(tile->width(), tile->height(), buffer, tile->rowBytes(), mColour);
      } else {
        FillPixels(*tile, cmyk, 4);
      }
      break;
    }
    case kImageModeMultichannel:
      // Full coverage when the tile has the engine's mode, none when it has another.
      std::memset(buffer, tile->mode() == kImageModeMultichannel ? 255 : 0, size_t(bytes));
      break;
    case kImageModeSpotColor:
      std::memset(buffer, tile->mode() == kImageModeSpotColor ? 255 : 0, size_t(bytes));
      break;
    default: throw CLoggingException("GetTile", "Mode Unsupported");
  }
}

CRasterPixelEngine::CDIBEngine::~CDIBEngine() = default;
