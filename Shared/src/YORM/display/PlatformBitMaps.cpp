/*
 * Wraps Quartz images as display bitmaps, built from an existing CGImage, from a 32-bit pixel map
 * or as a flat grey rectangle. The image is created at most once: each Init returns early when one
 * is present, and the size queries answer zeros until then. The two functions at the end allocate
 * a bitmap, run the matching Init and return it even if no image could be made.
 */
#include "display/PlatformBitMaps.h"

#include <cstring>

#include "foundation/MemoryServices.h"

namespace display {

QuartzPlatformBitMap::QuartzPlatformBitMap() : mImage(nullptr) {
  std::memset(static_cast<void*>(&mPixMap), 0, sizeof mPixMap);
}

QuartzPlatformBitMap::~QuartzPlatformBitMap() {
  // The image goes first because its provider reads straight from the pixel memory freed next.
  if (mImage) CGImageRelease(mImage);
  if (mPixMap.baseAddr) mem::free(mPixMap.baseAddr);
}

void QuartzPlatformBitMap::Init(CGImageRef image) {
  if (mImage || !image) return;
  mImage = CGImageRetain(image);
}

void QuartzPlatformBitMap::Init(PixMap& pm) {
  if (mImage) return;
  // The memory becomes the bitmap's from here on, image or not.
  if (mPixMap.baseAddr && mPixMap.baseAddr != pm.baseAddr) mem::free(mPixMap.baseAddr);
  mPixMap = pm;
  // The top bits of rowBytes are flags in a PixMap, so they are masked off to leave the byte
  // count.
  const SInt32 rowBytes = UInt16(pm.rowBytes) & kRowBytesMask;
  const SInt32 h = pm.bounds.bottom - pm.bounds.top;
  const SInt32 w = pm.bounds.right - pm.bounds.left;
  if (!pm.baseAddr || rowBytes <= 0 || h <= 0 || w <= 0) return;
  // No release callback is given: Quartz reads the pixels in place, and the destructor frees them.
  CGDataProviderRef provider =
      CGDataProviderCreateWithData(nullptr, pm.baseAddr, size_t(rowBytes) * size_t(h), nullptr);
  if (!provider) return;
  CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
  if (space) {
    // Four bytes a pixel, 8 bits a channel, with the first byte skipped rather than used as alpha.
    mImage = CGImageCreate(size_t(w), size_t(h), 8, 32, size_t(rowBytes), space,
                           kCGImageAlphaNoneSkipFirst, provider, nullptr, false,
                           kCGRenderingIntentDefault);
    CGColorSpaceRelease(space);
  }
  CGDataProviderRelease(provider);
}

SInt32 QuartzPlatformBitMap::Size() const {
  if (!mImage) return 0;
  // Counts whole rows, so any row padding is included.
  return SInt32(CGImageGetBytesPerRow(mImage) * CGImageGetHeight(mImage));
}

SInt32 QuartzPlatformBitMap::GetRowBytes() const {
  return mImage ? SInt32(CGImageGetBytesPerRow(mImage)) : 0;
}

void QuartzPlatformBitMap::GetBounds(CRect& r) const {
  if (!mImage) {
    r(0, 0, 0, 0);
    return;
  }
  r(0, 0, double(CGImageGetHeight(mImage)), double(CGImageGetWidth(mImage)));
}

QuartzGSPlatformBitMap::QuartzGSPlatformBitMap()
    : mCallbacks{&QuartzGSPlatformBitMap::getBytes, &QuartzGSPlatformBitMap::skipBytes,
                 &QuartzGSPlatformBitMap::rewind, &QuartzGSPlatformBitMap::releaseProvider} {}

void QuartzGSPlatformBitMap::Init(const Rect& rect) {
  if (mImage) return;
  const SInt32 w = rect.right - rect.left;
  const SInt32 h = rect.bottom - rect.top;
  if (w <= 0 || h <= 0) return;
  // Rounds the row up to a multiple of 16 bytes: a width of 100 gives 115 & ~15 = 112.
  const SInt32 rowBytes = (w + 15) & ~15;
  CGDataProviderRef provider = CGDataProviderCreate(this, &mCallbacks);
  if (!provider) return;
  CGColorSpaceRef space = CGColorSpaceCreateDeviceGray();
  if (space) {
    mImage = CGImageCreate(size_t(w), size_t(h), 8, 8, size_t(rowBytes), space, kCGImageAlphaNone,
                           provider, nullptr, false, kCGRenderingIntentDefault);
    CGColorSpaceRelease(space);
  }
  CGDataProviderRelease(provider);
}

size_t QuartzGSPlatformBitMap::getBytes(void*, void* buffer, size_t count) {
  // Every byte is the same mid grey, so no read position is kept and skipping or rewinding has
  // nothing to do.
  std::memset(buffer, 128, count);
  return count;
}

void QuartzGSPlatformBitMap::skipBytes(void*, size_t) {}
void QuartzGSPlatformBitMap::rewind(void*) {}
void QuartzGSPlatformBitMap::releaseProvider(void*) {}

IDisplayBitMap* CreatePlatformBitMap(PixMap& pixMap) {
  auto* bitmap = new QuartzPlatformBitMap();
  bitmap->Init(pixMap);
  return bitmap;
}

IDisplayBitMap* CreateGrayscalePlatformBitMap(const CRect& rect) {
  auto* bitmap = new QuartzGSPlatformBitMap();
  bitmap->Init(static_cast<const Rect&>(rect));
  return bitmap;
}

}  // namespace display
