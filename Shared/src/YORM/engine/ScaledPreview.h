// The engine's small copy of its composite, at most 128 pixels on its
// longer side, filled as a side effect of rendering: every composite tile
// the renderer makes while the engine's scaled-preview switch is on is
// point-sampled into it (UpdateScaledPreview).  The copy is handed out at any
// size, resampled, without rendering the image again.
#pragma once

#include <memory>
#include <mutex>

#include "foundation/CRect.h"
#include "toolbox/MacTypes.h"

class CTile;

// Owns the small tile.
class CPreviewCache {
public:
  CPreviewCache() = default;
  CPreviewCache(const CPreviewCache&) = delete;
  CPreviewCache& operator=(const CPreviewCache&) = delete;
  virtual ~CPreviewCache();

  // The preview keeps no disk copy (its tile is at most 128 x 128 per
  // plane): these record only that the cache was started and emptied.
  void InitCache() { mCacheStarted = true; }
  void ClearPreviewCache() { mCacheCleared = mCacheStarted; }

protected:
  // Made on the first update: a cache of the rendering.
  mutable std::unique_ptr<CTile> mPreviewTile;
  bool mCacheStarted = false;
  bool mCacheCleared = false;
};

class CPreviewService : private CPreviewCache {
public:
  CPreviewService() = default;
  ~CPreviewService() override;

  // The size of the full canvas; a change discards the preview.  A width or
  // height below 1 throws CLoggingException "SetPreviewCanvasSize".
  void SetPreviewCanvasSize(SInt32 width, SInt32 height);
  // Samples one rendered composite tile (planar, one byte per sample) into
  // the preview; before the canvas is set it throws CLoggingException
  // "UpdateScaledPreview".  Tiles of other layouts (interleaved, 16-bit,
  // 1-bit) leave the preview as it is.  The preview's corner is the
  // canvas's, whichever tile comes first.  Updates from tiles rendered on
  // several threads are serialised.
  virtual void UpdateScaledPreview(const CTile* tile) const;
  bool HasCachedTile() const { return mPreviewTile != nullptr; }
  // The preview resampled to the rectangle's size (the caller owns it), or
  // null before any tile was sampled.
  CTile* GetCompositePreviewTile(const CRect& size) const;

  double GetPreviewScale() const { return mPreviewScale; }
  SInt32 GetPreviewCanvasWidth() const { return mCanvasWidth; }
  SInt32 GetPreviewCanvasHeight() const { return mCanvasHeight; }
  // The preview tile itself (the service keeps it), or null.
  const CTile* PreviewTile() const { return mPreviewTile.get(); }
  using CPreviewCache::ClearPreviewCache;
  using CPreviewCache::InitCache;

private:
  // Serialises the updates of tiles rendered on several threads, and the
  // readers of the preview tile with them.
  mutable std::mutex mPreviewLock;
  mutable double mPreviewScale = 1.0;
  SInt32 mCanvasWidth = -1;
  SInt32 mCanvasHeight = -1;
};
