// Platform bitmaps: reference-counted Core Graphics images over display
// pixel memory.  The drawing of tiles wraps each converted tile in one, the
// tile cache of an engine keeps them under their tile bounds, and the
// adorners of an engine draw their mattes into the grey variant.
#pragma once

#include "foundation/CRect.h"
#include "foundation/TUnknown.h"
#include "pixels/IPlatformBitMap.h"
#include "toolbox/CoreGraphics.h"
#include "toolbox/Quickdraw.h"

namespace display {

// A bitmap drawable by the screen drawing: its Core Graphics image.
class IDisplayBitMap : public IPlatformBitMap {
public:
  virtual SInt32 GetRowBytes() const = 0;
  // (0, 0, image height, image width); all 0 without an image.
  virtual void GetBounds(CRect& r) const = 0;
  // The held image (may be null).
  virtual CGImageRef GetSystemImageRef() const = 0;
};

// A Core Graphics image over 32-bit X, R, G, B pixels.  The bitmap owns the
// image and the pixel memory named by the held pixel map's base address
// (which must come from mem::alloc): both go with the last reference.
class QuartzPlatformBitMap : public TUnknown<IDisplayBitMap> {
public:
  QuartzPlatformBitMap();
  ~QuartzPlatformBitMap() override;
  QuartzPlatformBitMap(const QuartzPlatformBitMap&) = delete;
  QuartzPlatformBitMap& operator=(const QuartzPlatformBitMap&) = delete;

  // Holds `image` (retained) when no image is held yet.
  void Init(CGImageRef image);
  // Takes over the pixel map's memory and makes the image over it; nothing
  // when an image is already held.  Without provider, colour space or image
  // the bitmap stays without image.
  void Init(PixMap& pixMap);

  SInt32 Size() const override;
  SInt32 GetRowBytes() const override;
  void GetBounds(CRect& r) const override;
  CGImageRef GetSystemImageRef() const override { return mImage; }
  virtual const PixMap* GetBitMap() const { return &mPixMap; }

protected:
  CGImageRef mImage;
  PixMap mPixMap;
};

// A uniform mid-grey image of a rectangle's size (every byte 128), rows of
// the width rounded up to a multiple of 16.  It owns no pixel memory.
class QuartzGSPlatformBitMap : public QuartzPlatformBitMap {
public:
  QuartzGSPlatformBitMap();
  void Init(const Rect& rect);

  static size_t getBytes(void* info, void* buffer, size_t count);
  static void skipBytes(void* info, size_t count);
  static void rewind(void* info);
  static void releaseProvider(void* info);

private:
  CGDataProviderCallbacks mCallbacks;
};

// A new bitmap over the pixel map (one reference, the caller's).
IDisplayBitMap* CreatePlatformBitMap(PixMap& pixMap);
// A new grey bitmap of the rectangle's QuickDraw view.
IDisplayBitMap* CreateGrayscalePlatformBitMap(const CRect& rect);

}  // namespace display
