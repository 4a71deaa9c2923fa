// CPicturePixelEngine: turns any pixel engine into a QuickDraw picture
// (PICT version 2, asked for at 32 bits) held in a memory handle.  The
// picture is written once, at construction, tile by tile from the source,
// by the screen drawing's picture writer when it is installed (full-width
// bands under one pixel record), else by the pixel engines' least writer
// (one 32-bit record per tile); afterwards the engine hands out copies of
// it.  It serves no pixels of its own: its tiles read as zeros.
#pragma once

#include "pixels/CPixelEngine.h"
#include "toolbox/MacTypes.h"

class CTile;
class PICTParamBlock;

class CPicturePixelEngine : public CPixelEngine {
public:
  // Writes the picture of `source`.  No memory for the picture throws
  // CException "insufficient memory to make picture" with the Memory
  // Manager's error; failures of the writer and of the source pass on.
  // `flag` is handed to the writer with every tile.
  CPicturePixelEngine(const CPixelEngine& source, bool flag);
  ~CPicturePixelEngine() override;

  // A new handle holding a copy of the picture (the caller owns it), or
  // null when no copy can be made.  The arguments are not used: a handle
  // of the caller's own is neither read nor changed.
  char** GetPicture(SInt16 transferMode, char** picture, TPreferredDepth depth, CRegion* maskRegion) override;

  using CPixelEngine::GetTile;
  // Every byte of the tile becomes 0.
  void GetTile(CTile* tile) const override;
  // Appends the tile's rows to the picture (the handle grows as needed).
  void SetTileContent(CTile& tile) override;

  // The picture itself (owned by the engine).
  Handle GetPictureHandle() const { return mPicture; }
  SInt32 GetPackType() const { return mPackType; }
  SInt32 GetBufferSize() const { return mBufferSize; }

private:
  void Finish();
  void DisposePicture();
  // Grows the picture handle to at least `atLeast` bytes; no memory throws
  // "insufficient memory to make picture".
  void GrowPicture(SInt64 atLeast);
  void FillTileBlock(PICTParamBlock& block, CTile& tile) const;

  SInt32 mPackType;
  SInt32 mBufferSize;
  Handle mPicture;
  SInt32 mWriteOffset;
  bool mFlag;
  // The screen drawing's picture writer, when it was installed at
  // construction.
  bool mUseHooks = false;
  PixelEnginePictureHooks mHooks{nullptr, nullptr, nullptr};
};
