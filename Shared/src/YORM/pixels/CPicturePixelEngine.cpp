/*
 * Turns a source engine into one QuickDraw picture while the object is being constructed, then
 * hands out copies of that handle. The constructor chooses a writer, retries the header until it
 * fits, passes the source's tiles on one by one and closes the picture with its end opcode and
 * size word. mWriteOffset is the state these steps share: it marks the end of the bytes written so
 * far, and the tile writers get it as a pointer into the handle. Such a pointer holds only while
 * the handle stays put, so the handle is grown between locks and not under one.
 */
#include "pixels/CPicturePixelEngine.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "foundation/CException.h"
#include "pixels/CTile.h"
#include "pixels/PICTParamBlock.h"
#include "toolbox/Memory.h"

namespace {

// Locks a handle for the scope and puts its state back.
class HandleLock {
public:
  explicit HandleLock(Handle h) : mHandle(h), mState(HGetState(h)) { HLock(h); }
  ~HandleLock() { HSetState(mHandle, mState); }
  HandleLock(const HandleLock&) = delete;
  HandleLock& operator=(const HandleLock&) = delete;

private:
  Handle mHandle;
  SignedByte mState;
};

constexpr SInt64 kLargestHeaderRoom = SInt64(1) << 20;

// Makes the source hand out full-width bands for the scope and puts its
// tile limits back.
class FullWidthTiles {
public:
  // The maximum is raised before the minimum so that the two do not cross: a source 1000 wide with
  // limits 1 and 256 goes to 1 and 1000, then to 1000 and 1000. The destructor goes back in the
  // opposite order.
  explicit FullWidthTiles(const CPixelEngine& source)
      : mSource(source), mMinWidth(source.GetMinimumTileWidth()), mMaxWidth(source.GetMaximumTileWidth()) {
    const SInt32 w = std::max<SInt32>(source.width(), 1);
    source.SetMaximumTileWidth(std::max(w, mMaxWidth));
    source.SetMinimumTileWidth(w);
  }
  ~FullWidthTiles() {
    // A destructor that runs while an exception unwinds must not throw another, hence the empty
    // handler.
    try {
      mSource.SetMinimumTileWidth(mMinWidth);
      mSource.SetMaximumTileWidth(mMaxWidth);
    } catch (...) {
    }
  }
  FullWidthTiles(const FullWidthTiles&) = delete;
  FullWidthTiles& operator=(const FullWidthTiles&) = delete;

private:
  const CPixelEngine& mSource;
  SInt32 mMinWidth;
  SInt32 mMaxWidth;
};

}  // namespace

CPicturePixelEngine::CPicturePixelEngine(const CPixelEngine& source, bool flag)
    : CPixelEngine(), mPackType(1), mBufferSize(0), mPicture(nullptr), mWriteOffset(0), mFlag(flag) {
  try {
    Initialize(source.info(), source.GetMemoryAllowance());
    mMatrix.Scale(bounds().Width(), bounds().Height());
    CalcBounds();

    // The screen drawing's writer when it is installed, else the least one
    // of the pixel engines; the same writer serves the whole picture.
    const PixelEnginePictureHooks* hooks = CPixelEngine::GetPictureHooks();
    mUseHooks = hooks != nullptr;
    if (hooks) mHooks = *hooks;

    mPackType = 1;
    mBufferSize = mUseHooks ? mHooks.pictureBytes(*this, 32) : pictwriter::GetMemRequiredForPictureHandle(*this, 32);
    mPicture = NewHandle(mBufferSize);
    if (!mPicture) {
      const OSErr err = MemError();
      throw CException("insufficient memory to make picture", err != noErr ? SInt32(err) : SInt32(memFullErr));
    }
    for (;;) {
      unsigned char* end = nullptr;
      {
        // Each round starts again at the front of the handle with a fresh block; a null end means
        // that the header did not fit.
        HandleLock lock(mPicture);
        PICTParamBlock block(width());
        block.packType = mPackType;
        block.bufferSize = SInt32(GetHandleSize(mPicture));
        block.depth = 32;
        block.primaryChannelCount = primaryChannelCount();
        block.flag = 0;
        block.bufferStart = block.writePosition = reinterpret_cast<unsigned char*>(*mPicture);
        end = mUseHooks ? mHooks.writePICTHeader(*this, block) : pictwriter::WritePICTHeader(*this, block);
        if (end) {
          mPackType = block.packType;
          mWriteOffset = SInt32(end - block.bufferStart);
          break;
        }
      }
      // A header is a few kilobytes at most (its largest part an embedded
      // profile of under 32 KB): a writer still short of room beyond that
      // is not fed more memory.
      const SInt64 size = GetHandleSize(mPicture);
      if (size >= kLargestHeaderRoom) throw CException("insufficient memory to make picture", memFullErr);
      // From 1000 bytes the room goes to 2256, then 4768, up to 1048576. The added 256 lets even
      // an empty handle grow.
      GrowPicture(std::min<SInt64>(2 * size + 256, kLargestHeaderRoom));
    }
    std::unique_ptr<FullWidthTiles> bands;
    if (mUseHooks) bands = std::make_unique<FullWidthTiles>(source);
    // Counted after the band limits are set, since the tile numbers must belong to the tiling that
    // GetTile uses below.
    const SInt32 count = CPixelEngine::GetTileCount(&source);
    for (SInt32 n = 0; n < count; ++n) {
      std::unique_ptr<CTile> tile = CPixelEngine::GetTile(&source, n);
      if (tile) SetTile(*tile);
    }
    bands.reset();
    Finish();
  } catch (...) {
    // The destructor does not run for an object whose constructor throws, so the handle is given
    // back here.
    DisposePicture();
    throw;
  }
}

void CPicturePixelEngine::GrowPicture(SInt64 atLeast) {
  const SInt64 size = GetHandleSize(mPicture);
  if (atLeast <= size) return;
  if (size >= INT32_MAX || atLeast > INT32_MAX) throw CException("insufficient memory to make picture", memFullErr);
  SetHandleSize(mPicture, Size(atLeast));
  if (MemError() != noErr) throw CException("insufficient memory to make picture", MemError());
}

CPicturePixelEngine::~CPicturePixelEngine() { DisposePicture(); }

void CPicturePixelEngine::DisposePicture() {
  if (mPicture) DisposeHandle(mPicture);
  mPicture = nullptr;
}

void CPicturePixelEngine::Finish() {
  // With 1001 bytes written this is 1001 + 1 + 2 = 1004: a pad byte, because version 2 opcodes
  // start at even offsets, and the two-byte end opcode 00FF.
  const SInt32 total = mWriteOffset + (mWriteOffset & 1) + 2;
  if (GetHandleSize(mPicture) < total) {
    SetHandleSize(mPicture, total);
    if (MemError() != noErr) throw CException("insufficient memory to make picture", MemError());
  }
  unsigned char* p = reinterpret_cast<unsigned char*>(*mPicture);
  if (mWriteOffset & 1) p[mWriteOffset++] = 0;
  p[mWriteOffset++] = 0x00;
  p[mWriteOffset++] = 0xFF;
  // The size word holds the low 16 bits of the length, big-endian.
  p[0] = static_cast<unsigned char>((mWriteOffset >> 8) & 0xFF);
  // For 70000 bytes (hex 11170) the word is hex 1170, so the two bytes are 11 and 70.
  p[1] = static_cast<unsigned char>(mWriteOffset & 0xFF);
  SetHandleSize(mPicture, mWriteOffset);
}

char** CPicturePixelEngine::GetPicture(SInt16, char**, TPreferredDepth, CRegion*) {
  if (!mPicture) return nullptr;
  Handle copy = mPicture;
  // HandToHand overwrites its argument with the new handle, so it gets a local variable and
  // mPicture keeps naming the engine's own.
  if (HandToHand(&copy) != noErr) return nullptr;
  return copy;
}

void CPicturePixelEngine::GetTile(CTile* tile) const {
  if (!tile || !tile->buffer()) return;
  std::memset(tile->buffer(), 0, size_t(tile->bytes() > 0 ? tile->bytes() : 0));
}

void CPicturePixelEngine::SetTileContent(CTile& tile) {
  if (!mPicture) return;
  if (mUseHooks) {
    // The writer names the room the tile may take; the handle grows to it
    // before anything is written.
    for (int attempt = 0; attempt < 2; ++attempt) {
      // Zero means that the tile is written, a positive result is the room needed from
      // mWriteOffset on, a negative one is a failure. The offset moves on success only, so the
      // second attempt writes at the same place.
      SInt32 needed = 0;
      {
        HandleLock lock(mPicture);
        PICTParamBlock block(tile.width());
        FillTileBlock(block, tile);
        needed = mHooks.writePICTTile(*this, block);
        if (needed == 0) {
          mWriteOffset = SInt32(block.writePosition - block.bufferStart);
          return;
        }
      }
      if (needed < 0) break;
      GrowPicture(SInt64(mWriteOffset) + needed);
    }
    throw CException("insufficient memory to make picture", memFullErr);
  }
  const SInt64 need = SInt64(mWriteOffset) + pictwriter::TileBytesNeeded(tile);
  if (need > INT32_MAX) throw CException("insufficient memory to make picture", memFullErr);
  GrowPicture(need);
  HandleLock lock(mPicture);
  PICTParamBlock block(tile.width());
  FillTileBlock(block, tile);
  pictwriter::WritePICTTile(*this, block);
  mWriteOffset = SInt32(block.writePosition - block.bufferStart);
}

void CPicturePixelEngine::FillTileBlock(PICTParamBlock& block, CTile& tile) const {
  block.packType = mPackType;
  block.bufferStart = reinterpret_cast<unsigned char*>(*mPicture);
  block.writePosition = block.bufferStart + mWriteOffset;
  block.bufferSize = SInt32(GetHandleSize(mPicture));
  block.depth = 32;
  block.primaryChannelCount = primaryChannelCount();
  block.tile = &tile;
  block.flag = mFlag ? 1 : 0;
}
