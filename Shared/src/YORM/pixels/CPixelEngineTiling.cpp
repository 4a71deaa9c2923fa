// CPixelEngine: the tiling.  The output rectangle of an engine (its scaled
// bounds: the unit square through the engine's matrix) is cut into a
// row-major grid of tiles sized from the largest block of memory the system
// can still give, within the tile-size limits callers set.  A tiling lasts
// from one GetTileCount to the next; GetTileBounds, GetTileFormat and
// GetTile(n ...) use the tiling of the last count.
#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "foundation/CException.h"
#include "foundation/MemoryServices.h"
#include "foundation/Utilities.h"
#include "pixels/CPixelEngine.h"
#include "pixels/CTile.h"
#include "toolbox/Memory.h"

namespace {

// A double truncated toward zero into 32 bits; NaN gives 0 and values
// beyond the range give the nearest limit.
SInt32 Truncate(double x) {
  // The tests come before the cast because converting NaN or an out-of-range double to an integer
  // is undefined in C++.
  if (!(x == x)) return 0;
  if (x >= 2147483647.0) return INT32_MAX;
  if (x <= -2147483648.0) return INT32_MIN;
  return SInt32(x);
}

// Division rounded up: 700 rows in tiles of 384 need 2 tiles.
SInt64 CeilDiv(SInt64 a, SInt64 b) { return b <= 0 ? 0 : (a + b - 1) / b; }

// Puts the engine's visible-channel mask back when the scope ends.
class VisibleChannelsSaver {
public:
  VisibleChannelsSaver(CPixelInfo& info, UInt32 mask) : mInfo(info), mSaved(info.visibleChannels()) {
    mInfo.SetVisibleChannels(mask);
  }
  ~VisibleChannelsSaver() { mInfo.SetVisibleChannels(mSaved); }
  VisibleChannelsSaver(const VisibleChannelsSaver&) = delete;
  VisibleChannelsSaver& operator=(const VisibleChannelsSaver&) = delete;

private:
  CPixelInfo& mInfo;
  UInt32 mSaved;
};

}  // namespace

// Takes the box around the four transformed corners, so a rotated or mirrored matrix still gives
// left <= right and top <= bottom. It also lowers the maximum tile size to the output size and
// never raises it; a caller who wants larger tiles after enlarging the matrix has to set the
// maximum again.
CRect CPixelEngine::CalcBounds() const {
  double xs[4] = {0, 1, 1, 0};
  double ys[4] = {0, 0, 1, 1};
  for (int i = 0; i < 4; ++i) mMatrix.Transform(xs[i], ys[i]);
  mScaledBounds.left = *std::min_element(xs, xs + 4);
  mScaledBounds.right = *std::max_element(xs, xs + 4);
  mScaledBounds.top = *std::min_element(ys, ys + 4);
  mScaledBounds.bottom = *std::max_element(ys, ys + 4);
  const SInt32 w = tolong(mScaledBounds.Width());
  const SInt32 h = tolong(mScaledBounds.Height());
  if (w < mOutMaxTileWidth) mOutMaxTileWidth = w;
  if (h < mOutMaxTileHeight) mOutMaxTileHeight = h;
  return mScaledBounds;
}

void CPixelEngine::SetMatrix(const CMatrix& matrix) {
  mMatrix = matrix;
  CalcBounds();
}

SInt32 CPixelEngine::CountVisibleChannels(SInt32 mask) { return countChannels(mask); }

SInt32 CPixelEngine::GetTileCount() const { return GetTileCount(CPixelInfo(info())); }

SInt32 CPixelEngine::GetTileCount(SInt32 mask) const {
  SPixelInfo s = info();
  s.loPlane = 0;
  // Planes run from 0 to the channel count less one. A count of 0 would give a hiPlane of -1,
  // which the CPixelInfo constructor refuses by throwing.
  s.hiPlane = CountVisibleChannels(mask) - 1;
  CPixelInfo request(s);
  request.SetVisibleChannels(UInt32(mask));
  return GetTileCount(request);
}

SInt32 CPixelEngine::GetTileCount(const CPixelInfo& request) const {
  mExportInfo.Initialize(request.info());
  CalcBounds();

  SInt64 w = Truncate(mScaledBounds.Width() + 0.5);
  if (w < 0) w = 0;
  SetExportTileHeight(0);

  SInt64 tileWidth = std::max<SInt64>(w, 1);
  // A maximum of 1 or less counts as no limit, which covers the 0 that CalcBounds leaves for an
  // output without width.
  if (mOutMaxTileWidth > 1 && mOutMaxTileWidth < tileWidth) tileWidth = mOutMaxTileWidth;
  mExportTileWidth = SInt32(tileWidth);

  // Bytes of one tile row; a planar request counts the planes it holds plus
  // one, the room its consumer needs beside the tile.
  SInt64 rowBytes = (SInt64(mExportInfo.depth()) * tileWidth + 7) / 8;
  // Three planes (0 to 2) of 8-bit samples in a tile 512 wide give 512 * (2 - 0 + 2) = 2048 bytes.
  if (mExportInfo.format() == kPlanar) rowBytes *= SInt64(mExportInfo.hiPlane()) - mExportInfo.loPlane() + 2;
  if (rowBytes < 1) rowBytes = 1;

  const SInt64 h = tolong(std::max(std::fabs(mScaledBounds.Height() + 0.5), 1.0));

  // Bytes of source per scan line.  A degenerate matrix whose scaled width
  // rounds to 0 counts as one pixel wide rather than dividing by zero.
  SInt64 scanLine = rowBytes * width() / std::max<SInt64>(w, 1);
  if (scanLine < rowBytes) scanLine = rowBytes;

  const SInt64 m = MaxBlock();
  // The budget is the number of scan lines a tile may hold. With a largest block of 16 MB it is (4
  // MB - 1 MB) / 8192 = 384 lines; up to 8 MB an eighth of the block is used instead. Both
  // formulas give 1 MB at 8 MB, so the budget does not jump there.
  const SInt64 budget = (m / 4 > 2097152) ? (m / 4 - 1048576) / scanLine : (m / 8) / scanLine;
  if (budget <= 0) throw CLoggingException("GetTileCount", "Not enough memory for a single scan line.");

  // A positive maximum below the budget wins; CalcBounds has already held it to the output height.
  // Otherwise the tile is as high as the output or the budget, whichever is less.
  const SInt64 tileHeight =
      (mOutMaxTileHeight > 0 && mOutMaxTileHeight < budget) ? mOutMaxTileHeight : std::min(h, budget);
  SetExportTileHeight(SInt32(tileHeight));

  const SInt64 rows = CeilDiv(tolong(mScaledBounds.Height()), tileHeight);
  const SInt64 columns = CeilDiv(tolong(mScaledBounds.Width()), tileWidth);
  // An output of 1000 by 700 in tiles of 512 by 384 has 2 columns and 2 rows, so 4 tiles. The
  // product is kept in 64 bits so that the range test sees the true count.
  const SInt64 count = std::max<SInt64>(rows, 0) * std::max<SInt64>(columns, 0);
  if (count > INT32_MAX) {
    throw CLoggingException("GetTileCount", "tile count %" PRId64 " beyond range", static_cast<int64_t>(count));
  }
  mExportTileCount = SInt32(count);
  return mExportTileCount;
}

// Turns the index into a row and column and cuts the last ones at the output's edge. In that 1000
// by 700 example tile 3 is row 1, column 1 and covers 512 to 1000 across and 384 to 700 down,
// before the origins are added. The scaled bounds are read as they are now, so take a new count
// after SetMatrix.
CRect CPixelEngine::GetTileBounds(SInt32 n) const {
  if (n < 0 || n >= mExportTileCount) {
    throw CLoggingException("GetTileBounds",
                            "index [%" PRId32 "] out of range {0:%" PRId32 "}. Image width[%" PRId32
                            "]height[%" PRId32 "].",
                            n, mExportTileCount, width(), height());
  }
  const SInt64 W = Truncate(std::fabs(mScaledBounds.Width()) + 0.5);
  const SInt64 H = Truncate(std::fabs(mScaledBounds.Height()) + 0.5);
  const SInt64 tileWidth = std::max<SInt32>(mExportTileWidth, 1);
  const SInt64 tileHeight = mExportTileHeight;
  // The column count is worked out again here and has to agree with the one in GetTileCount, or an
  // index would land in another row.
  const SInt64 columns = std::max<SInt64>((W + tileWidth - 1) / tileWidth, 1);
  const SInt64 row = n / columns;
  const SInt64 column = n % columns;

  const CRect own = bounds();
  double top = double(row * tileHeight) + own.top;
  double bottom = std::min(top + double(tileHeight), double(H) + own.top);
  double left = double(column * tileWidth) + own.left;
  double right = std::min(left + double(tileWidth), double(W) + own.left);
  top += mScaledBounds.top;
  bottom += mScaledBounds.top;
  left += mScaledBounds.left;
  right += mScaledBounds.left;
  return CRect(top, left, bottom, right);
}

void CPixelEngine::GetTileFormat(SInt32 n, CPixelInfo& out) const {
  SPixelInfo s = mExportInfo.info();
  try {
    s.bounds = GetTileBounds(n);
  } catch (const CException& e) {
    // Thrown again so that the failure is reported under this method's name with the original text
    // kept.
    throw CLoggingException("GetTileFormat", "%s", e.what());
  }
  // Rows are padded to 16 bytes: 100 pixels of 3 bytes take 300, stored as 304.
  SInt64 rowBytes = (SInt64(Truncate(double(s.colBytes) * s.bounds.Width())) + 15) & ~SInt64(15);
  // One-bit pixels pack eight to a byte: with a colBytes of 1, 1000 pixels give 1008 / 8 = 126,
  // which CPixelInfo rounds up to 128 below.
  if (mode() == kImageModeBitmap) rowBytes /= 8;
  s.rowBytes = SInt32(std::min<SInt64>(rowBytes, INT32_MAX));
  if (mExportInfo.format() == kInterleaved) {
    s.planeBytes = (depth() + 7) / 8;
  } else {
    s.planeBytes = SInt32(std::min<SInt64>(SInt64(s.rowBytes) * tolong(s.bounds.Height()), INT32_MAX));
  }
  out = CPixelInfo(s);
  // Building the CPixelInfo resets its visible mask to the default for the mode, so the engine's
  // mask has to be set afterwards.
  out.SetVisibleChannels(visibleChannels());
}

void CPixelEngine::BuildTileFormat(CPixelInfo& target, SInt32 mask) const {
  SPixelInfo s = target.info();
  const SInt32 planes = CountVisibleChannels(mask);
  s.loPlane = 0;
  s.hiPlane = planes - 1;
  const SInt32 sampleBytes = (target.depth() + 7) / 8;
  // calcRowBytes rounds up to 16 and adds another 16 when the result is a power of two, so 512
  // bytes become 528.
  SInt64 rowBytes = calcRowBytes(SInt32((SInt64(tolong(s.bounds.Width())) * target.depth() + 7) / 8));
  SInt64 colBytes = sampleBytes;
  SInt64 planeBytes = 0;
  // Interleaved samples of one pixel lie side by side: three 8-bit planes at width 512 get a
  // column stride of 3, a row stride of 1584 and a plane stride of 1. A single plane takes the
  // other branch, in line with Initialize, which calls one plane planar.
  if (target.format() == kInterleaved && planes > 1) {
    planeBytes = sampleBytes;
    colBytes *= planes;
    rowBytes *= planes;
  } else {
    planeBytes = rowBytes * tolong(s.bounds.Height());
  }
  s.colBytes = SInt32(colBytes);
  s.rowBytes = SInt32(std::min<SInt64>(rowBytes, INT32_MAX));
  s.planeBytes = SInt32(std::min<SInt64>(planeBytes, INT32_MAX));
  target.Initialize(s);
  target.SetVisibleChannels(UInt32(mask));
}

std::unique_ptr<CTile> CPixelEngine::GetTile(SInt32 n, SInt32 mask) const {
  CPixelInfo format;
  GetTileFormat(n, format);
  std::unique_ptr<CTile> tile(new CTile(format.info(), nullptr));
  // The SPixelInfo handed to the tile carries no channel mask, so the mask is passed on
  // separately.
  tile->SetVisibleChannels(format.visibleChannels());
  {
    // The subclass delivers the channels of the engine's visible mask into
    // the tile's planes; the mask is the caller's for the fetch only.
    VisibleChannelsSaver saver(const_cast<CPixelEngine&>(*this), UInt32(mask));
    // If the fetch throws, the saver still restores the mask and the unique_ptr frees the tile.
    GetTile(tile.get());
  }
  if (mTransferCurve) ApplyTransferCurves(mTransferCurve, tile->buffer(), tile->bytes(), tile->whiteIsZero());
  return tile;
}

std::unique_ptr<CTile> CPixelEngine::GetTile(SInt32 n) const { return GetTile(n, SInt32(visibleChannels())); }

std::unique_ptr<CTile> CPixelEngine::GetTile(const CPixelEngine* engine, SInt32 n) {
  return engine->GetTile(n);
}

// Fills a tile the caller supplies, using the engine's visible mask as it stands, and then applies
// the engine's curve as the indexed form does.
void CPixelEngine::GetTile(const CPixelEngine* engine, CTile* tile) {
  if (!engine || !tile) return;
  engine->GetTile(tile);
  if (engine->mTransferCurve) {
    ApplyTransferCurves(engine->mTransferCurve, tile->buffer(), tile->bytes(), tile->whiteIsZero());
  }
}

// This form answers null whatever description it gets, so callers must test the result.
std::unique_ptr<CTile> CPixelEngine::GetTile(const SPixelInfo&) const { return nullptr; }

// The caller's own buffer is inverted in place when the polarities differ. The flag changes with
// it, so storing the same tile again does not invert it twice.
void CPixelEngine::SetTile(CTile& tile) {
  if (tile.whiteIsZero() != whiteIsZero()) {
    invertBuffer(tile.buffer(), tile.bytes());
    tile.SetWhiteIsZero(whiteIsZero());
  }
  SetTileContent(tile);
}

void CPixelEngine::SetTile(CPixelEngine* engine, CTile& tile) {
  if (engine) engine->SetTile(tile);
}

// Complements every byte, so a second call restores the data. For 23 bytes starting 3 past a
// boundary it does 5 single bytes, two words and 2 single bytes.
void CPixelEngine::invertBuffer(void* bytes, SInt32 n) {
  if (!bytes || n <= 0) return;
  unsigned char* p = static_cast<unsigned char*>(bytes);
  unsigned char* const end = p + n;
  // Single bytes up to an 8-byte boundary, whole words, then the rest.
  while (p < end && (reinterpret_cast<std::uintptr_t>(p) & 7) != 0) {
    *p = static_cast<unsigned char>(~*p);
    ++p;
  }
  while (end - p >= 8) {
    UInt64 word;
    // Copying through memcpy reads the bytes as a word without breaking the aliasing rules.
    std::memcpy(&word, p, 8);
    word = ~word;
    std::memcpy(p, &word, 8);
    p += 8;
  }
  while (p < end) {
    *p = static_cast<unsigned char>(~*p);
    ++p;
  }
}

void CPixelEngine::ApplyTransferCurves(const unsigned char* curve, unsigned char* buffer, SInt32 n,
                                       bool whiteIsZero) {
  if (!curve || !buffer || n <= 0) return;
  unsigned char table[256];
  // Only the curve's output is complemented, not the index: where the curve maps 10 to 30, a
  // white-is-zero buffer gets 225 for 10.
  for (int i = 0; i < 256; ++i) table[i] = whiteIsZero ? static_cast<unsigned char>(255 - curve[i]) : curve[i];
  for (SInt32 i = 0; i < n; ++i) buffer[i] = table[buffer[i]];
}

// A null curve removes the stored one. Without asIs the complement is stored, so 30 is kept as 225
// and GetTransferCurves returns 225; a white-is-zero tile complements it back to 30.
void CPixelEngine::SetTransferCurves(const unsigned char (*curve)[256], bool asIs) {
  if (!curve) {
    mem::free(mTransferCurve);
    mTransferCurve = nullptr;
    return;
  }
  if (!mTransferCurve) mTransferCurve = mem::alloc(256);
  for (int i = 0; i < 256; ++i) {
    mTransferCurve[i] = asIs ? (*curve)[i] : static_cast<unsigned char>(255 - (*curve)[i]);
  }
}

bool CPixelEngine::GetTransferCurves(unsigned char (&curve)[256]) const {
  if (!mTransferCurve) return false;
  std::memcpy(curve, mTransferCurve, 256);
  return true;
}

void CPixelEngine::SetMinimumTileWidth(SInt32 w) const {
  if (w < 1) throw CLoggingException("SetMinimumTileWidth", "Minimum tile width must be greater than zero.");
  mOutMinTileWidth = std::min(w, width());
  // Raising the maximum keeps the minimum from passing it.
  if (mOutMinTileWidth > mOutMaxTileWidth) mOutMaxTileWidth = mOutMinTileWidth;
}

void CPixelEngine::SetMinimumTileHeight(SInt32 h) const {
  if (h < 1) throw CLoggingException("SetMinimumTileHeight", "Minimum tile height must be greater than zero.");
  mOutMinTileHeight = std::min(h, height());
  // Going through SetMaximumTileHeight also holds the new maximum to the scaled output height.
  if (mOutMinTileHeight > mOutMaxTileHeight) SetMaximumTileHeight(mOutMinTileHeight);
}

void CPixelEngine::SetMaximumTileWidth(SInt32 w) const {
  if (w == mOutMaxTileWidth) return;
  if (w < 1) throw CLoggingException("SetMaximumTileWidth", "called with newmaxtilewidth of %" PRId32, w);
  // The bounds may not have been worked out yet, so they are refreshed before a width of zero is
  // treated as an error.
  if (Truncate(mScaledBounds.Width()) <= 0) CalcBounds();
  const SInt32 candidate = std::min(w, Truncate(mScaledBounds.Width()));
  if (candidate <= 0) {
    throw CLoggingException("SetMaximumTileWidth", "mScaledBounds.Width() <= 0! [%3.2f]", mScaledBounds.Width());
  }
  if (candidate >= mOutMinTileWidth) {
    mOutMaxTileWidth = candidate;
    return;
  }
  // CalcBounds can lower the maximum below the minimum. This message reports limits that had
  // already crossed, the last one a request that is simply too small.
  if (mOutMaxTileWidth < mOutMinTileWidth) {
    throw CLoggingException("SetMaximumTileWidth", "mOutMaxTileWidth [%" PRId32 "] < mOutMinTileWidth [%" PRId32 "]",
                            mOutMaxTileWidth, mOutMinTileWidth);
  }
  throw CLoggingException("SetMaximumTileWidth", "candidatevalue [%" PRId32 "] < mOutMinTileWidth [%" PRId32 "]",
                          candidate, mOutMinTileWidth);
}

void CPixelEngine::SetMaximumTileHeight(SInt32 h) const {
  if (mScaledBounds.bottom == mScaledBounds.top) CalcBounds();
  // Adding 0.5 rounds the output height: 1000 asked for on an output 700.6 high gives 701. Zero or
  // less is stored as it is, and GetTileCount reads it as no limit.
  mOutMaxTileHeight = Truncate(std::min(double(h), mScaledBounds.Height() + 0.5));
}

void CPixelEngine::SetExportTileWidth(SInt32 w) const {
  if (w > 0 && w <= width()) mExportTileWidth = w;
}

// Zero is accepted, unlike for the width, because GetTileCount clears the height with it. A value
// outside the range leaves the old height in place.
void CPixelEngine::SetExportTileHeight(SInt32 h) const {
  if (h >= 0 && h <= height()) mExportTileHeight = h;
}

// Scales resolution and pixel size together, so the physical size stays the same: 100 pixels at 72
// dpi with factor 2 become 200 at 144. Only the description changes; no pixels are touched here.
void CPixelEngine::ScaleResolution(double factor) {
  SPixelInfo s = info();
  s.dpi *= factor;
  const double newWidth = s.bounds.Width() * factor;
  const double newHeight = s.bounds.Height() * factor;
  s.bounds.right = s.bounds.left + newWidth;
  s.bounds.bottom = s.bounds.top + newHeight;
  SInt64 rowBytes = 0;
  if (mode() == kImageModeBitmap) {
    rowBytes = (SInt64(tolong(newWidth)) + 31) / 8;
  } else {
    rowBytes = (SInt64(s.colBytes) * tolong(newWidth) + 3) & ~SInt64(3);
  }
  rowBytes = (rowBytes + 15) & ~SInt64(15);
  s.rowBytes = SInt32(std::min<SInt64>(rowBytes, INT32_MAX));
  if (format() == kPlanar) s.planeBytes = SInt32(std::min<SInt64>(rowBytes * tolong(newHeight), INT32_MAX));
  // The changes were made on a copy, so a description that Initialize refuses leaves the engine's
  // own as it was. An accepted one also resets the visible mask to the mode's default.
  CPixelInfo::Initialize(s);
}
