/*
 * Makes grey bitmaps through a replaceable factory, whose fallback is a zeroed, reference-counted
 * block of memory that starts with one reference for the caller.
 */
#include "pixels/IPlatformBitMap.h"

#include <cstring>

#include "foundation/CException.h"
#include "foundation/MemoryServices.h"
#include "foundation/Utilities.h"

namespace {

IPlatformBitMap* MakeMemoryGreyBitMap(const CRect& bounds) {
  SInt32 width = tolong(bounds.Width());
  SInt32 height = tolong(bounds.Height());
  if (width < 0) width = 0;
  if (height < 0) height = 0;
  return new CMemoryGreyBitMap(width, height);
}

GrayscalePlatformBitMapFactory gGreyFactory = MakeMemoryGreyBitMap;

}  // namespace

IPlatformBitMap* CreateGrayscalePlatformBitMap(const CRect& bounds) { return gGreyFactory(bounds); }

void SetGrayscalePlatformBitMapFactory(GrayscalePlatformBitMapFactory factory) {
  gGreyFactory = factory ? factory : MakeMemoryGreyBitMap;
}

CMemoryGreyBitMap::CMemoryGreyBitMap(SInt32 width, SInt32 height)
    : mRefCount(1), mWidth(width), mHeight(height), mPixels(nullptr) {
  // Multiplied in 64 bits so that the limit sees the true size: 65536 x 65536 would wrap to 0 in
  // 32 bits. The limit also keeps the 32-bit product in Size from overflowing.
  const SInt64 size = SInt64(width) * height;
  if (size > 0x7FFFFFF0) {
    throw CLoggingException("CMemoryGreyBitMap", "bitmap of %dx%d pixels too large", int(width),
                            int(height));
  }
  mPixels = mem::alloc(SInt32(size));
  std::memset(mPixels, 0, size_t(size));
}

CMemoryGreyBitMap::~CMemoryGreyBitMap() { mem::free(mPixels); }

SInt32 CMemoryGreyBitMap::QueryInterface(const GUID&, void** out) {
  if (out) *out = nullptr;
  return kInterfaceNotFoundErr;
}

SInt32 CMemoryGreyBitMap::AddRef() { return ++mRefCount; }

SInt32 CMemoryGreyBitMap::Release() {
  // The count is copied because the member is gone once the object deletes itself.
  const SInt32 count = --mRefCount;
  if (count == 0) delete this;
  return count;
}

SInt32 CMemoryGreyBitMap::Size() const { return mWidth * mHeight; }
