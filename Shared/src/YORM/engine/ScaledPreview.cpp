/*
 * Keeps a small planar copy of the canvas up to date from the tiles being rendered and hands out
 * resampled copies of it. Setting the canvas size comes first, since the scale depends on it; the
 * first accepted tile then creates the preview, and each later one overwrites the area it covers.
 * A new canvas size drops the preview, to be made afresh by the next tile. One mutex guards these
 * three steps, so tiles may arrive from several threads.
 */
#include "engine/ScaledPreview.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "foundation/CException.h"
#include "foundation/Utilities.h"
#include "pixels/CImageScaler.h"
#include "pixels/CTile.h"

namespace {

SInt32 tileMaxRow(const CTile& tile) { return tile.height() - 1; }

}  // namespace

// Defined here because the owned tile's type is only declared in the header, and deleting it needs
// the full class.
CPreviewCache::~CPreviewCache() = default;

CPreviewService::~CPreviewService() = default;

void CPreviewService::SetPreviewCanvasSize(SInt32 width, SInt32 height) {
  if (width < 1) throw CLoggingException("SetPreviewCanvasSize", "width < 1 (%d)", int(width));
  if (height < 1) throw CLoggingException("SetPreviewCanvasSize", "height < 1 (%d)", int(height));
  const std::lock_guard<std::mutex> lock(mPreviewLock);
  // Setting the same size again keeps the pixels sampled so far.
  if (width == mCanvasWidth && height == mCanvasHeight) return;
  mCanvasWidth = width;
  mCanvasHeight = height;
  try {
    if (mCacheStarted) ClearPreviewCache();
    else InitCache();
    mPreviewTile.reset();
  } catch (const std::exception& e) {
    // The new size is already stored, so the old preview is dropped on failure too; otherwise it
    // would be paired with the wrong canvas.
    mPreviewTile.reset();
    LOGPROC("\"%s\"", e.what());
    throw;
  } catch (...) {
    mPreviewTile.reset();
    LOGPROC("exception caught");
    throw;
  }
}

void CPreviewService::UpdateScaledPreview(const CTile* tile) const {
  if (!tile || !tile->buffer()) return;
  // Only planar tiles of one byte per sample are sampled.
  if (tile->format() == CPixelInfo::kInterleaved || tile->colBytes() != 1 || tile->width() < 1 || tile->height() < 1 ||
      tile->rowBytes() < tile->width() || tile->planes() < 1)
    return;
  const std::lock_guard<std::mutex> lock(mPreviewLock);
  if (!mPreviewTile) {
    mPreviewScale = 128;
    if (mCanvasWidth == -1 || mCanvasHeight == -1) {
      throw CLoggingException("UpdateScaledPreview",
                              "uninitialised canvas dimension. Remember to call SetPreviewCanvasSize");
    }
    SInt32 w, h;
    // The longer side becomes 128 and the other follows in proportion: a 1024 x 512 canvas gives
    // scale 0.125 and a 128 x 64 preview. A canvas smaller than 128 is enlarged.
    if (mCanvasWidth > mCanvasHeight) {
      mPreviewScale = 128.0 / mCanvasWidth;
      w = 128;
      h = SInt32(mCanvasHeight * mPreviewScale);
    } else {
      mPreviewScale = 128.0 / mCanvasHeight;
      h = 128;
      w = SInt32(mCanvasWidth * mPreviewScale);
    }
    // A canvas far longer than wide still gets a preview one pixel across.
    w = std::max<SInt32>(w, 1);
    h = std::max<SInt32>(h, 1);
    SPixelInfo s;
    s.dpi = 72.0;
    // The preview's corner is the canvas's: tiles may be rendered in any
    // order (or on several threads), so the first one need not lie there.
    s.bounds = CRect(0, 0, h, w);
    s.loPlane = 0;
    s.hiPlane = std::max<SInt32>(tile->planes(), 1) - 1;
    s.colBytes = 1;
    s.rowBytes = (w + 15) & ~15;
    s.planeBytes = s.rowBytes * h;
    s.mode = tile->mode();
    s.whiteIsZero = tile->whiteIsZero();
    auto made = std::make_unique<CTile>(s, nullptr);
    std::memset(made->buffer(), 0, size_t(made->planeBytes()) * size_t(made->planes()));
    made->makeOpacityMap(false);
    // Stored only once it is complete, so an exception while building it leaves no half-made
    // preview behind.
    mPreviewTile = std::move(made);
  }
  CTile& preview = *mPreviewTile;
  const CRect pb = preview.bounds();
  CRect in = tile->bounds();
  in.Scale(mPreviewScale, mPreviewScale);
  in.Offset(-pb.left, -pb.top);
  const double pw = pb.Width(), ph = pb.Height();
  // Both edges are truncated alike, so tiles that share an edge leave no gap or overlap. At scale
  // 0.125, a tile from 256 to 512 fills columns 32 to 63 and its neighbour starts at 64.
  const SInt32 x0 = SInt32(std::max(in.left, 0.0)), x1 = SInt32(std::min(in.right, pw));
  const SInt32 y0 = SInt32(std::max(in.top, 0.0)), y1 = SInt32(std::min(in.bottom, ph));
  if (y0 >= y1 || x0 >= x1) return;
  // Source pixels per preview pixel in 16.16 fixed point: scale 0.125 gives 524288, or 8 pixels.
  // Positions count from the tile's own corner, so the fourth column reads source column 24.
  const SInt64 step = SInt64(65536.0 / mPreviewScale);
  SInt32 planes = std::min(preview.planes(), tile->planes());
  // Every plane read must lie within the incoming tile's buffer.
  while (planes > 0 &&
         SInt64(planes - 1) * tile->planeBytes() + SInt64(tileMaxRow(*tile)) * tile->rowBytes() + tile->width() > tile->bytes())
    --planes;
  if (planes == 0) return;
  const unsigned char* opacity = tile->constOpacityMap();
  // An opacity map too small for the tile's area rejects the whole update, before any pixel is
  // written.
  if (opacity && (tile->getOpacityMapRowbytes() < tile->width() ||
                  SInt64(tile->height() - 1) * tile->getOpacityMapRowbytes() + tile->width() > tile->getOpacityMapSize()))
    return;
  const SInt32 tileW = tile->width(), tileH = tile->height();
  unsigned char* previewOpacity = preview.opacityMap();
  for (SInt32 i = 0; i < y1 - y0; ++i) {
    // Never read past the incoming tile, whatever its scaled bounds say.
    const SInt32 sy = std::min<SInt64>((SInt64(i) * step) >> 16, tileH - 1);
    for (SInt32 j = 0; j < x1 - x0; ++j) {
      const SInt32 sx = std::min<SInt64>((SInt64(j) * step) >> 16, tileW - 1);
      const SInt64 at = SInt64(sy) * tile->rowBytes() + SInt64(sx) * tile->colBytes();
      const SInt64 to = SInt64(y0 + i) * preview.rowBytes() + (x0 + j);
      for (SInt32 p = 0; p < planes; ++p) {
        preview.buffer()[to + SInt64(p) * preview.planeBytes()] = tile->buffer()[at + SInt64(p) * tile->planeBytes()];
      }
      if (previewOpacity) {
        // A tile without an opacity map counts as fully opaque.
        previewOpacity[SInt64(y0 + i) * preview.getOpacityMapRowbytes() + x0 + j] =
            opacity ? opacity[SInt64(sy) * tile->getOpacityMapRowbytes() + sx] : 255;
      }
    }
  }
}

CTile* CPreviewService::GetCompositePreviewTile(const CRect& size) const {
  const std::lock_guard<std::mutex> lock(mPreviewLock);
  if (!mPreviewTile) {
    LOGPROC("Expecting a cached tile. UpdateScaledPreview never called");
    return nullptr;
  }
  const CRect pb = mPreviewTile->bounds();
  // Only the size of the rectangle matters, not its position, and each axis has its own factor, so
  // the proportions may change. The lock is held while scaling, so no update can alter the source
  // midway.
  TileScaler scaler(size.Width() / pb.Width(), size.Height() / pb.Height(), mPreviewTile.get());
  return scaler.ScaleTile().release();
}
