// CEncapsulatedPixelEngine: a complete copy of another engine's pixels in
// one memory block, so that the copy outlives its source and can be
// written to a stream and read back.  The image files make thumbnails so.
//
// The store holds, for an image of width w, height h, d bits per sample and
// n planes: rows of calcRowBytes((w * d + 7) / 8) bytes, planes 0 to n - 1
// one after the other, then one opacity plane with the same rows (one byte
// per pixel, byte x of a row for column x; 1-bit images do not use it).
// Stored samples are never white-is-zero.
#pragma once

#include <memory>

#include "pixels/CPixelEngine.h"

class CTile;
class LStream;

class CEncapsulatedPixelEngine : public CPixelEngine {
public:
  static constexpr SInt32 kEncapsulatedPixelEngineVersion = 0x10000;

  // An empty engine: no store, size 0, row bytes 0.
  CEncapsulatedPixelEngine();
  ~CEncapsulatedPixelEngine() override;

  // The 'PE02' part, then version, data length, row bytes and the store.
  // Reading refuses (CLoggingException "read") a version other than
  // 0x10000, a negative length, and a length or row bytes other than those
  // of the store the read description needs (the stored bytes are skipped
  // first when the stream holds them); a store that cannot be allocated
  // throws as well.  A length of 0 leaves the engine without a store.
  void read(LStream& in) override;
  void write(LStream& out) const override;

  using CPixelEngine::GetTile;
  // Copies the stored pixels that the tile covers into it (a tile of
  // another mode or depth is left untouched; without a store it is zeroed).
  void GetTile(CTile* tile) const override;
  // Stores the pixels of a tile of the engine's mode and depth that fall
  // inside the engine (white-is-zero samples complemented).
  void SetTileContent(CTile& tile) override;

  // Copies every tile of `source`.  No memory for the store throws
  // CLoggingException "Init" / "insufficient resources to allocate %li
  // bytes of memory.".
  void Init(const CPixelEngine& source);

  SInt32 GetStoreSize() const { return mStoreSize; }
  SInt32 GetStoreRowBytes() const { return mRowBytes; }
  const unsigned char* GetStore() const { return mStorageBuffer; }

  // Row bytes and store size of the store the engine's description needs;
  // false when the store would not fit 32 bits.
  bool StoreGeometry(SInt32& rowBytes, SInt32& storeSize) const;

private:
  void FreeStore();
  void CopyTileSamples(CTile& tile, bool intoStore) const;

  unsigned char* mStorageBuffer;
  SInt32 mStoreSize;
  SInt32 mRowBytes;
};

// A new copy of `source` (the caller owns it); exceptions delete the copy
// and pass on.
CEncapsulatedPixelEngine* CreateCEncapsulatedPixelEngine(const CPixelEngine& source);

// Splits `count` interleaved three-sample pixels (source pixels srcStep
// bytes apart) into three planes planeBytes apart and copies their opacity
// bytes.
void InlineSetLineContent(SInt32 count, const unsigned char* source, unsigned char* destination, SInt32 planeBytes,
                          unsigned char* destinationMask, const unsigned char* sourceMask, SInt32 sourceStep);
