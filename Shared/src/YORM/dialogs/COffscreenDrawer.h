// COffscreenDrawer: a drawing context whose port is an offscreen graphics
// world it owns.  It is made empty at a size, or from a pixel map, a picture
// or a Core Graphics image; what is drawn into it is then copied to a
// window's port (optionally through a mask buffer), scrolled within itself,
// or turned by quarter or half turns.  The list box draws each entry into
// one of these so entries are drawn without flicker.
#pragma once

#include "dialogs/CDrawer.h"
#include "foundation/CRect.h"
#include "foundation/CRegion.h"
#include "toolbox/CoreGraphics.h"
#include "toolbox/QDOffscreen.h"
#include "toolbox/QDPictures.h"
#include "toolbox/Quickdraw.h"

class COffscreenDrawer : public CDrawer {
public:
  // The buffer is 32 bits deep whatever the mode; 0 is the only one used.
  enum PixelMode { kDefaultPixelMode = 0 };

  COffscreenDrawer(PixMapHandle pixMap, bool tempMem);
  COffscreenDrawer(PicHandle picture, bool unused);
  COffscreenDrawer(CGImageRef image, const CGSize* size);
  COffscreenDrawer(SInt32 width, SInt32 height, PixelMode mode, bool tempMem);
  ~COffscreenDrawer() override;

  void Erase(const CRect& r) override;
  void Erase(const CRegion& rgn) override;
  CRegion GetClip() const override;
  void SaveGraphicState() override;
  void RestoreGraphicState() override;
  void SetGraphicDevice(GrafPtr port) override;

  // Draw a source into the buffer's current port at `r`.
  virtual void Copy(PicHandle picture, const CRect& r);
  virtual void Copy(PixMapHandle pixMap, const CRect& r);
  virtual void Copy(CGImageRef image, const CRect& r);
  // Copy the buffer (or its `source` part) to a port.
  virtual void Draw(GrafPtr const& port) const;
  virtual void Draw(GrafPtr const& port, const CRect& destination) const;
  virtual void Draw(GrafPtr const& port, SInt32 h, SInt32 v) const;
  virtual void Draw(GrafPtr const& port, const CRect& source, const CRect& destination) const;
  virtual void AttachMask(const COffscreenDrawer* mask);
  virtual void Erase();
  // Scrolls the buffer's content by (dx, dy); `uncovered` (when given)
  // receives the stale strip the caller must redraw.
  virtual void Offset(SInt32 dx, SInt32 dy, CRegion* uncovered);
  // Turns the buffer by a quarter (90: counter-clockwise, 270: clockwise) or
  // half turn; other angles leave it as it is.
  virtual void Rotate(SInt32 degrees);
  // Turns raw pixels of 1, 4, 8, 16, 24 or 32 bits; rows are `rowBytes`
  // apart (negative: stored bottom-up).  Other angles or depths write nothing.
  virtual void RotateSelf(const unsigned char* src, unsigned char* dst, SInt32 srcWidth, SInt32 srcHeight,
                          SInt32 srcRowBytes, SInt32 dstWidth, SInt32 dstHeight, SInt32 dstRowBytes,
                          SInt32 pixelSize, SInt32 degrees);

  SInt32 GetWidth() const { return mWidth; }
  SInt32 GetHeight() const { return mHeight; }
  GWorldPtr GetGWorld() const { return mGWorld; }
  PixMapHandle GetPixMap() const { return mPixMap; }
  SInt32 GetTransferMode() const { return mTransferMode; }
  SInt16 GetLockCount() const { return mLockCount; }

private:
  // Makes the world, binds the drawer to it and erases it white.
  void MakeWorld(SInt16 depth, const Rect& bounds, GWorldFlags flags);
  void EraseWhite(const Rect& bounds);

  const COffscreenDrawer* mMask;
  SInt32 mTransferMode;
  SInt32 mWidth;
  SInt32 mHeight;
  SInt16 mLockCount;
  GWorldPtr mGWorld;
  PixMapHandle mPixMap;
};
