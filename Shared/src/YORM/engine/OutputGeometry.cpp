// The engine's output geometry: the output matrix (rotate, skew, the two
// export scalings) and the outline of the transformed image derived from
// it, the tiling of the output, the nearest-neighbour scaled copy of the
// whole output that layer previews use, the planar-to-interleaved
// conversion of a tile, and the members of the engine's interface that do
// nothing.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <vector>

#include "channels/CacheableObj.h"
#include "channels/ChannelStoreSupport.h"
#include "channels/scratchHeader.h"
#include "engine/CPrivateImageEngine.h"
#include "foundation/CException.h"
#include "foundation/CMatrix.h"
#include "foundation/LStream.h"
#include "foundation/Utilities.h"
#include "foundation/temp_data.h"
#include "paths/CPath.h"
#include "pixels/CTile.h"

using outputresampling::Edge;
using outputresampling::Outline;

// ---- The output matrix and the outline ----

void CPrivateImageEngine::rotate(double degrees) {
  if (degrees == 0.0) return;
  CMatrix m = GetMatrix();
  m.Rotate(degrees);
  SetMatrix(m);
  const double r = mRotation + degrees;
  mRotation = r - 360.0 * std::floor(r / 360.0);
  RefreshInverseVariables();
}

void CPrivateImageEngine::skew(double degrees) {
  if (degrees == 0.0) return;
  CMatrix m = GetMatrix();
  m.Skew(0.0, degrees);
  SetMatrix(m);
  RefreshInverseVariables();
}

void CPrivateImageEngine::scale_export(SInt32 percent) {
  CMatrix m = GetMatrix();
  m.Scale(percent / 100.0);
  SetMatrix(m);
}

void CPrivateImageEngine::scale_export(double width, double height) {
  const SInt32 w = this->width(), h = this->height();
  if (w < 1 || h < 1) return;
  CMatrix m = GetMatrix();
  m.Scale(width / w, height / h);
  SetMatrix(m);
}

void CPrivateImageEngine::RefreshInverseVariables() const {
  const CMatrix& m = GetMatrix();
  double corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (auto& c : corners) m.Transform(c[0], c[1]);
  const Outline outline = outputresampling::MakeOutline(corners);
  const std::lock_guard<std::mutex> lock(mOutlineLock);
  mOutline = outline;
}

Outline CPrivateImageEngine::GetOutline() const {
  const std::lock_guard<std::mutex> lock(mOutlineLock);
  return mOutline;
}

void CPrivateImageEngine::DefineEdge(Edge* edge, SInt32 edgeNumber, CRect& bounds) const {
  if (!edge || edgeNumber < 0 || edgeNumber > 3) return;
  const std::lock_guard<std::mutex> lock(mOutlineLock);
  outputresampling::DefineEdge(*edge, edgeNumber, bounds, mOutline.states);
}

void CPrivateImageEngine::LocalInit() {
  // Room in the disk cache for one full image.  The cache grows as channels
  // are written anyway: an image too large for the cache file, or a file
  // that cannot be lengthened now, only goes without the room made ahead.
  const SInt64 line = (SInt64(width()) * depth() + 7) / 8;
  const SInt64 length = line * height() * std::max<SInt32>(planes(), 1);
  if (length > 0 && length + scratchHeader::kRegionLength <= channelstore::kMaxCacheFileLength) {
    try {
      SetBlessedCacheStreamLength(UInt32(length));
    } catch (const std::exception& e) {
      LOGPROC("disk cache not sized: %s", e.what());
    }
  }
  RefreshInverseVariables();
}

void CPrivateImageEngine::CalcSrcImageArea(double margin, double xScale, double yScale, const CRect& outputRect,
                                           CRect& sourceArea, CPoint& sourceOrigin) const {
  outputresampling::CalcSrcImageArea(margin, xScale, yScale, outputRect, width(), height(), sourceArea,
                                     sourceOrigin);
}

// ---- Tiling ----

SInt32 CPrivateImageEngine::GetTileCount() const {
  RefreshInverseVariables();
  return CPixelEngine::GetTileCount();
}

SInt32 CPrivateImageEngine::GetTileCount(const CPixelInfo& info) const {
  SPixelInfo s = info.info();
  s.hiPlane = loPlane() + primaryChannelCount() + GetAlphaCount() - 1;
  if (s.hiPlane < s.loPlane) s.hiPlane = s.loPlane;
  CPixelInfo covered(info);
  covered(s);
  const SInt32 count = CPixelEngine::GetTileCount(covered);
  // The widened description only sizes the tiles: a caller that asked for
  // the colour planes alone must not be handed tiles of more planes.
  SetExportInfo(info);
  return count;
}

std::unique_ptr<CTile> CPrivateImageEngine::GetTile(const SPixelInfo& info) const {
  auto tile = std::make_unique<CTile>(info, nullptr);
  GetTile(tile.get());
  return tile;
}

namespace {

// An engine tile as 8-bit planar samples for the nearest-neighbour copy: the
// tile itself when it is so already, else a copy (16-bit samples keep their
// high-order byte; interleaved samples are taken at the column step).
class Planar8 {
public:
  explicit Planar8(const CTile& tile) {
    mWidth = tile.width();
    mHeight = tile.height();
    mPlanes = std::max<SInt32>(tile.planes(), 1);
    const bool plain = tile.depth() == 8 && tile.colBytes() == 1 && tile.format() != CPixelInfo::kInterleaved;
    if (plain) {
      mData = tile.buffer();
      mRowBytes = tile.rowBytes();
      mPlaneBytes = tile.planeBytes();
      return;
    }
    mRowBytes = std::max<SInt32>(mWidth, 1);
    mPlaneBytes = mRowBytes * std::max<SInt32>(mHeight, 1);
    mCopy.assign(size_t(mPlaneBytes) * size_t(mPlanes), 0);
    const bool wide = tile.depth() == 16;
    const SInt32 sample = wide ? 2 : 1;
    const bool interleaved = tile.format() == CPixelInfo::kInterleaved;
    for (SInt32 p = 0; p < mPlanes; ++p)
      for (SInt32 y = 0; y < mHeight; ++y)
        for (SInt32 x = 0; x < mWidth; ++x) {
          const SInt64 at = SInt64(y) * tile.rowBytes() + SInt64(x) * tile.colBytes() +
                            (interleaved ? SInt64(p) * sample : SInt64(p) * tile.planeBytes());
          if (at + sample > tile.bytes()) continue;
          unsigned char v = tile.buffer()[at];
          if (wide) {
            UInt16 s16;
            std::memcpy(&s16, tile.buffer() + at, 2);
            v = static_cast<unsigned char>(s16 >> 8);
          }
          mCopy[size_t(SInt64(p) * mPlaneBytes + SInt64(y) * mRowBytes + x)] = v;
        }
    mData = mCopy.data();
  }
  // A plane the tile lacks reads as its first.
  const unsigned char* Plane(SInt32 p) const { return mData + (p < mPlanes ? SInt64(p) * mPlaneBytes : 0); }
  SInt32 RowBytes() const { return mRowBytes; }
  SInt32 PlaneBytes() const { return mPlaneBytes; }
  SInt32 Planes() const { return mPlanes; }
  SInt32 Width() const { return mWidth; }
  SInt32 Height() const { return mHeight; }

private:
  const unsigned char* mData = nullptr;
  std::vector<unsigned char> mCopy;
  SInt32 mWidth = 0, mHeight = 0, mPlanes = 1, mRowBytes = 0, mPlaneBytes = 0;
};

}  // namespace

void CPrivateImageEngine::GetScaledTile(CTile* out) const {
  using namespace outputresampling;
  if (!out || !out->buffer()) return;
  const SInt32 n = GetTileCount();
  // The engine's tiles lie in output pixels: the whole output is scaled to
  // the tile's size.
  const CRect whole = GetScaledBounds();
  if (!(whole.Width() > 0) || !(whole.Height() > 0)) return;
  const double sx = out->width() / whole.Width();
  const double sy = out->height() / whole.Height();
  unsigned char* outOpacity = out->makeOpacityMap(false);
  const SInt32 outOpacityRowBytes = out->getOpacityMapRowbytes();
  const SInt32 xStep = SInt32(std::min(65536.0 / sx, 2147483647.0));
  const SInt32 yStep = SInt32(std::min(65536.0 / sy, 2147483647.0));
  const SInt32 outPlanes = out->planes();
  for (SInt32 i = 0; i < n; ++i) {
    std::unique_ptr<CTile> tile = GetTile(i, SInt32(visibleChannels()));
    if (!tile || !tile->buffer()) continue;
    // A tile that comes without an opacity map (the copying roads, the
    // transformed fill) is opaque.
    const unsigned char* opacity = tile->makeOpacityMap(true);
    const SInt32 opacityRowBytes = tile->getOpacityMapRowbytes();
    CRect r = tile->bounds();
    r.Offset(-whole.left, -whole.top);
    r.Scale(sx, sy);
    r.Round();
    const SInt32 first = std::max<SInt32>(SInt32(r.left), 0);
    const SInt32 end = std::min<SInt32>(SInt32(r.right), out->width());
    const SInt32 top = std::max<SInt32>(SInt32(r.top), 0);
    const SInt32 bottom = std::min<SInt32>(SInt32(r.bottom), out->height());
    if (first >= end || top >= bottom) continue;
    const Planar8 source(*tile);
    // The copy starts at the tile's first column and row; a rectangle
    // clipped at the preview's left or top starts that much further in.
    const SInt64 skipX = SInt64(first - SInt32(r.left)) * xStep, skipY = SInt64(top - SInt32(r.top)) * yStep;
    // Rows and columns of a scaled rectangle that rounding made wider than
    // the tile repeat the tile's last one.
    const SInt32 rows = bottom - top;
    std::vector<SInt32> columns(static_cast<size_t>(end - first)), lines(static_cast<size_t>(rows));
    for (SInt32 j = 0; j < end - first; ++j)
      columns[size_t(j)] = SInt32(std::min<SInt64>((skipX + SInt64(j) * xStep) >> 16, source.Width() - 1));
    for (SInt32 k = 0; k < rows; ++k)
      lines[size_t(k)] = SInt32(std::min<SInt64>((skipY + SInt64(k) * yStep) >> 16, source.Height() - 1));
    const bool straight = skipX == 0 && skipY == 0 && (SInt64(end - first - 1) * xStep >> 16) < source.Width() &&
                          (SInt64(rows - 1) * yStep >> 16) < source.Height() && source.Planes() >= outPlanes;
    unsigned char* dst = out->buffer() + SInt64(top) * out->rowBytes();
    unsigned char* dstOpacity = outOpacity + SInt64(top) * outOpacityRowBytes;
    if (straight) {
      // The copy kernel of the preview's plane count.
      switch (outPlanes) {
        case 1:
          Scale1PlaneWithOpacity(first, end, rows, source.Plane(0), source.RowBytes(), dst, out->rowBytes(), opacity,
                                 opacityRowBytes, dstOpacity, outOpacityRowBytes, xStep, yStep);
          break;
        case 3:
          Scale3PlanesWithOpacity(first, end, rows, source.Plane(0), source.RowBytes(), source.PlaneBytes(), dst,
                                  out->rowBytes(), out->planeBytes(), opacity, opacityRowBytes, dstOpacity,
                                  outOpacityRowBytes, xStep, yStep);
          break;
        case 4:
          Scale4PlanesWithOpacity(first, end, rows, source.Plane(0), source.RowBytes(), source.PlaneBytes(), dst,
                                  out->rowBytes(), out->planeBytes(), opacity, opacityRowBytes, dstOpacity,
                                  outOpacityRowBytes, xStep, yStep);
          break;
        default:
          ScalePlanesWithOpacity(outPlanes, first, end, rows, source.Plane(0), source.RowBytes(), source.PlaneBytes(),
                                 dst, out->rowBytes(), out->planeBytes(), opacity, opacityRowBytes, dstOpacity,
                                 outOpacityRowBytes, xStep, yStep);
          break;
      }
      continue;
    }
    for (SInt32 k = 0; k < rows; ++k) {
      const SInt32 sy0 = lines[size_t(k)];
      for (SInt32 j = first; j < end; ++j) {
        const SInt32 sx0 = columns[size_t(j - first)];
        for (SInt32 p = 0; p < outPlanes; ++p)
          dst[SInt64(p) * out->planeBytes() + SInt64(k) * out->rowBytes() + j] =
              source.Plane(p)[SInt64(sy0) * source.RowBytes() + sx0];
        dstOpacity[SInt64(k) * outOpacityRowBytes + j] = opacity[SInt64(sy0) * opacityRowBytes + sx0];
      }
    }
  }
}

void CPrivateImageEngine::Click(CPoint& where) {
  const PathID* shown = GetVisibleClippingPath();
  if (!shown) return;
  if (CPath* path = GetClippingPathByID(*shown)) path->SelectNearestContour(where);
}

void CPrivateImageEngine::veczero(void* buffer, SInt32 bytes) const {
  if (buffer && bytes > 0) std::memset(buffer, 0, size_t(bytes));
}

void CPrivateImageEngine::vec255(void* buffer, SInt32 bytes) const {
  if (buffer && bytes > 0) std::memset(buffer, 255, size_t(bytes));
}

// ---- Planar samples into the tile's interleaved layout ----

void CPrivateImageEngine::ConvertToInterleaved(CTile& tile) const {
  const SInt32 sample = depth() == 16 ? 2 : 1;
  const SInt32 planes = tile.planes();
  const SInt32 w = tile.width(), h = tile.height();
  if (planes < 1 || w < 1 || h < 1 || !tile.buffer()) return;
  // The planar rows: the tile's width rounded up to 16 samples; planes one
  // after another.
  const SInt64 planarRow = ((SInt64(w) + 15) & ~SInt64(15)) * sample;
  const SInt64 planarPlane = planarRow * h;
  const SInt64 bytes = tile.bytes();
  if (planarPlane * planes > bytes || SInt64(w) * planes * sample > tile.rowBytes() ||
      SInt64(tile.rowBytes()) * (h - 1) + SInt64(w) * planes * sample > bytes) {
    throw CLoggingException("ConvertToInterleaved", "the tile's buffer cannot hold both layouts");
  }
  unsigned char* buffer = tile.buffer();
  const SInt32 rowBytes = tile.rowBytes();
  // One planar row of plane p, row y into its interleaved places.
  auto spread = [&](const unsigned char* row, SInt32 p, SInt32 y) {
    unsigned char* out = buffer + SInt64(y) * rowBytes + SInt64(p) * sample;
    for (SInt32 x = 0; x < w; ++x)
      std::memcpy(out + SInt64(x) * planes * sample, row + SInt64(x) * sample, size_t(sample));
  };
  std::unique_ptr<temp_data<unsigned char>> copy;
  try {
    copy = std::make_unique<temp_data<unsigned char>>(SInt32(bytes));
  } catch (...) {
    copy.reset();
  }
  if (copy) {
    std::memcpy(copy->get(), buffer, size_t(bytes));
    for (SInt32 p = 0; p < planes; ++p)
      for (SInt32 y = 0; y < h; ++y) spread(copy->get() + SInt64(p) * planarPlane + SInt64(y) * planarRow, p, y);
    return;
  }
  // No memory for a copy: the samples go out to the disk cache and come
  // back a row at a time.
  CacheableObj cache;
  cache.OpenCache();
  LStream* stream = cache.GetStream();
  if (!stream) throw CLoggingException("ConvertToInterleaved", "no disk cache");
  stream->SetLength(SInt32(bytes));
  stream->SetMarker(0, LStream::kFromStart);
  stream->WriteData(buffer, SInt32(bytes));
  stream->SetMarker(0, LStream::kFromStart);
  std::vector<unsigned char> row(static_cast<size_t>(planarRow));
  for (SInt32 p = 0; p < planes; ++p)
    for (SInt32 y = 0; y < h; ++y) {
      stream->SetMarker(SInt32(SInt64(p) * planarPlane + SInt64(y) * planarRow), LStream::kFromStart);
      stream->ReadData(row.data(), SInt32(planarRow));
      spread(row.data(), p, y);
    }
}
