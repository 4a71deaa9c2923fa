// Drawable system images.  The screen drawing keeps the tiles it has drawn as
// platform bitmaps in the tile cache of the engine they came from, and the
// adorners of an engine draw their mattes into grey platform bitmaps.  The
// drawing side owns the real implementations; this header holds the
// interface the pixel engines use, and the factory of grey bitmaps that the
// drawing side replaces with its own when it starts.
#pragma once

#include "foundation/CRect.h"
#include "foundation/IUnknown.h"
#include "toolbox/MacTypes.h"

class IPlatformBitMap : public IUnknown {
public:
  // Bytes of memory the bitmap holds.
  virtual SInt32 Size() const = 0;

protected:
  virtual ~IPlatformBitMap() = default;
};

// Makes a grey bitmap of a rectangle's size (the caller owns the reference).
typedef IPlatformBitMap* (*GrayscalePlatformBitMapFactory)(const CRect& bounds);

// A new grey bitmap of the rectangle's size (width and height rounded with
// tolong, at least 0) through the installed factory.  Until the drawing side
// installs one, the bitmap is plain memory of one byte per pixel, all 0.
IPlatformBitMap* CreateGrayscalePlatformBitMap(const CRect& bounds);
// Installs the factory; null puts the plain-memory one back.
void SetGrayscalePlatformBitMapFactory(GrayscalePlatformBitMapFactory factory);

// The plain-memory grey bitmap made without a drawing side: width x height
// bytes, rows `width` bytes apart.
class CMemoryGreyBitMap : public IPlatformBitMap {
public:
  CMemoryGreyBitMap(SInt32 width, SInt32 height);
  CMemoryGreyBitMap(const CMemoryGreyBitMap&) = delete;
  CMemoryGreyBitMap& operator=(const CMemoryGreyBitMap&) = delete;

  SInt32 QueryInterface(const GUID& id, void** out) override;
  SInt32 AddRef() override;
  SInt32 Release() override;
  SInt32 Size() const override;

  SInt32 Width() const { return mWidth; }
  SInt32 Height() const { return mHeight; }
  unsigned char* Pixels() const { return mPixels; }

protected:
  ~CMemoryGreyBitMap() override;

private:
  SInt32 mRefCount;
  SInt32 mWidth;
  SInt32 mHeight;
  unsigned char* mPixels;
};
