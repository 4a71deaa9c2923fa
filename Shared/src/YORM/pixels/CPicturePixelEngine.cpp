#include "pixels/CPicturePixelEngine.h"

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

}  // namespace

CPicturePixelEngine::CPicturePixelEngine(const CPixelEngine& source, bool flag)
    : CPixelEngine(), mPackType(1), mBufferSize(0), mPicture(nullptr), mWriteOffset(0), mFlag(flag) {
  try {
    Initialize(source.info(), source.GetMemoryAllowance());
    mMatrix.Scale(bounds().Width(), bounds().Height());
    CalcBounds();

    mPackType = 1;
    mBufferSize = pictwriter::GetMemRequiredForPictureHandle(*this, 32);
    mPicture = NewHandle(mBufferSize);
    if (!mPicture) {
      const OSErr err = MemError();
      throw CException("insufficient memory to make picture", err != noErr ? SInt32(err) : SInt32(memFullErr));
    }
    {
      HandleLock lock(mPicture);
      PICTParamBlock block(width());
      block.packType = mPackType;
      block.bufferSize = mBufferSize;
      block.depth = 32;
      block.primaryChannelCount = primaryChannelCount();
      block.flag = 0;
      block.bufferStart = block.writePosition = reinterpret_cast<unsigned char*>(*mPicture);
      unsigned char* end = pictwriter::WritePICTHeader(*this, block);
      mPackType = block.packType;
      mWriteOffset = SInt32(end - block.bufferStart);
    }
    const SInt32 count = CPixelEngine::GetTileCount(&source);
    for (SInt32 n = 0; n < count; ++n) {
      std::unique_ptr<CTile> tile = CPixelEngine::GetTile(&source, n);
      if (tile) SetTile(*tile);
    }
    Finish();
  } catch (...) {
    DisposePicture();
    throw;
  }
}

CPicturePixelEngine::~CPicturePixelEngine() { DisposePicture(); }

void CPicturePixelEngine::DisposePicture() {
  if (mPicture) DisposeHandle(mPicture);
  mPicture = nullptr;
}

void CPicturePixelEngine::Finish() {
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
  p[1] = static_cast<unsigned char>(mWriteOffset & 0xFF);
  SetHandleSize(mPicture, mWriteOffset);
}

char** CPicturePixelEngine::GetPicture(SInt16, char**, TPreferredDepth, CRegion*) {
  if (!mPicture) return nullptr;
  Handle copy = mPicture;
  if (HandToHand(&copy) != noErr) return nullptr;
  return copy;
}

void CPicturePixelEngine::GetTile(CTile* tile) const {
  if (!tile || !tile->buffer()) return;
  std::memset(tile->buffer(), 0, size_t(tile->bytes() > 0 ? tile->bytes() : 0));
}

void CPicturePixelEngine::SetTileContent(CTile& tile) {
  if (!mPicture) return;
  const SInt64 need = SInt64(mWriteOffset) + pictwriter::TileBytesNeeded(tile);
  if (need > INT32_MAX) throw CException("insufficient memory to make picture", memFullErr);
  if (GetHandleSize(mPicture) < need) {
    SetHandleSize(mPicture, Size(need));
    if (MemError() != noErr) throw CException("insufficient memory to make picture", MemError());
  }
  HandleLock lock(mPicture);
  PICTParamBlock block(tile.width());
  block.packType = mPackType;
  block.bufferStart = reinterpret_cast<unsigned char*>(*mPicture);
  block.writePosition = block.bufferStart + mWriteOffset;
  block.bufferSize = SInt32(GetHandleSize(mPicture));
  block.depth = 32;
  block.primaryChannelCount = primaryChannelCount();
  block.tile = &tile;
  block.flag = mFlag ? 1 : 0;
  pictwriter::WritePICTTile(*this, block);
  mWriteOffset = SInt32(block.writePosition - block.bufferStart);
}
