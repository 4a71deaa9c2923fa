// Two small pixel sources that serve the image layer:
//  - CMattePixelEngine holds a one-channel image (a matte) in one memory
//    block, or in its disk cache when no block can be had, and serves and
//    stores it tile by tile;
//  - CLayerPixelLineReplacer serves the flattened composite that the
//    engine's flatten writes to a temporary file, one line record (the
//    planes, then an opacity row) per line, so that the flatten can hand it
//    to ReplacePixels like any other source.
#pragma once

#include <cstdio>

#include "channels/CacheableObj.h"
#include "pixels/CPixelEngine.h"
#include "pixels/CPixelInfo.h"

class CMattePixelEngine : public CPixelEngine, private CacheableObj {
public:
  CMattePixelEngine();
  ~CMattePixelEngine() override;

  // One plane of width x height at `depth` (rows of (width x depth + 7) / 8
  // bytes rounded up to 16), 72 dpi, bitmap below depth 2 and grey
  // otherwise, white is zero; then a block of the plane's size.  Without a
  // block the matte lives in the disk cache.
  void Initialise(SInt32 width, SInt32 height, SInt32 depth);

  void GetTile(CTile* tile) const override;
  // With a block, the tile's rectangle is stored in place.  Without one each
  // tile row is appended to the disk cache at the full row length, which is
  // right only for full-width tiles stored top to bottom; other tiles are
  // refused with CLoggingException "SetTileContent".
  void SetTileContent(CTile& tile) override;

  bool HasBlock() const { return mBlock != nullptr; }
  const unsigned char* Block() const { return mData; }

private:
  void* mBlock = nullptr;
  unsigned char* mData = nullptr;
  SInt32 mNextDiskRow = 0;
};

class CLayerPixelLineReplacer : public CPixelEngine {
public:
  // A source of `engineLayout` over `file` laid out as `fileLayout`; the
  // file stays the caller's.
  CLayerPixelLineReplacer(const SPixelInfo& fileLayout, const SPixelInfo& engineLayout, FILE* file);
  ~CLayerPixelLineReplacer() override;

  // Reads the tile's lines (planes and opacity) from the file; a failing
  // seek or a short read keeps the rows read so far.
  void GetTile(CTile* tile) const override;
  // Read-only: nothing happens.
  void SetTileContent(CTile& tile) override;

  SInt64 FileLength() const { return mFileLength; }

private:
  FILE* mFile;
  SInt64 mFileLength = 0;
  SPixelInfo mFileLayout;
};
