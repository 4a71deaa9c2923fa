// COffscreenDrawer: drawing into an owned offscreen world, and copying,
// scrolling and turning its pixels.
#include "dialogs/COffscreenDrawer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "dialogs/DrawUtils.h"
#include "foundation/CException.h"
#include "foundation/CRGBColor.h"
#include "foundation/DrawingGuards.h"
#include "toolbox/Memory.h"

namespace {

// Starting value of mTransferMode for buffers made from a pixel map, a picture or a size; those
// made from a Core Graphics image start with kSrcCopy instead.
constexpr SInt32 kDitherCopy = 64;
constexpr SInt32 kSrcCopy = 0;
constexpr SInt32 kRowBytesMask = 0x3FFF;

// The top bits of a pixel map's rowBytes are flags, so they must be masked off before any address
// arithmetic: 0x8190 gives 0x0190, that is 400 bytes, enough for 100 pixels of 32 bits.
SInt32 RowBytesOf(PixMapHandle pm) { return SInt32((**pm).rowBytes) & kRowBytesMask; }

// Locks a pixel map for a scope unless the drawer already holds it locked.
class PixelLock {
public:
  // Callers pass mLockCount > 0 as alreadyLocked. A null map or a failed LockPixels leaves
  // Locked() false, and callers must then leave the pixels alone.
  PixelLock(PixMapHandle pm, bool alreadyLocked) : mPixMap(pm) {
    if (alreadyLocked) {
      mLocked = true;
    } else if (pm && LockPixels(pm)) {
      mLocked = true;
      mUnlock = true;
    }
  }
  ~PixelLock() {
    // Only a lock taken here is undone; unlocking one that SaveGraphicState took would let the
    // pixels move while the drawer still counts on them.
    if (mUnlock) UnlockPixels(mPixMap);
  }
  bool Locked() const { return mLocked; }
  PixelLock(const PixelLock&) = delete;
  PixelLock& operator=(const PixelLock&) = delete;

private:
  PixMapHandle mPixMap;
  bool mLocked = false;
  bool mUnlock = false;
};

// The angle modulo 360, keeping the sign of the argument.
SInt32 Reduce(SInt32 degrees) { return degrees % 360; }

}  // namespace

// ---------------------------------------------------------------------------
// Making and unmaking

void COffscreenDrawer::MakeWorld(SInt16 depth, const Rect& bounds, GWorldFlags flags) {
  GWorldPtr world = nullptr;
  QDErr error = NewGWorld(&world, depth, &bounds, nullptr, nullptr, flags);
  if (error != noErr || !world) {
    // A null world can come with noErr, so MemError supplies the code to throw. Nothing is stored
    // in mGWorld before success: when a constructor throws, the destructor does not run, so a
    // failed world has to be disposed of here.
    if (error == noErr) error = MemError();
    if (world) DisposeGWorld(world);
    throw CException("Memory failure in COffscreenDrawer::COffscreenDrawer", error);
  }
  mGWorld = world;
  // Binding the drawer comes before any drawing, because EraseWhite and the Copy calls of the
  // constructors rely on the world and pixel map set here.
  SetGraphicDevice(world);
  mPixMap = GetGWorldPixMap(world);
}

// Makes the world the current port first, so the colours and the erase land in the buffer. Black
// on white also matters to a following CopyBits, which tints its result with any other foreground
// and background colours.
void COffscreenDrawer::EraseWhite(const Rect& bounds) {
  SetGWorld(mGWorld, nullptr);
  SetRGBColor(kYORMBlackColor);
  SetRGBBackColor(kYORMWhiteColor);
  CDrawer::Erase(CRect(bounds));
}

// Makes a buffer of the source's own depth and size, with its origin moved to 0,0. Bounds of left
// 10, top 20, right 110, bottom 70 become 0, 0, 100, 50, so right and bottom can serve directly as
// width and height. Temporary memory is used only when both tempMem and UseTempMemory() agree.
COffscreenDrawer::COffscreenDrawer(PixMapHandle pixMap, bool tempMem)
    : CDrawer(), mMask(nullptr), mTransferMode(kDitherCopy), mWidth(0), mHeight(0), mLockCount(0),
      mGWorld(nullptr), mPixMap(nullptr) {
  if (!pixMap || !*pixMap) throw CException("Memory failure in COffscreenDrawer::COffscreenDrawer", paramErr);
  Rect bounds = (**pixMap).bounds;
  OffsetRect(&bounds, SInt16(-bounds.left), SInt16(-bounds.top));
  mWidth = bounds.right;
  mHeight = bounds.bottom;
  MakeWorld((**pixMap).pixelSize, bounds, tempMem && UseTempMemory() ? useTempMem : 0);
  CSaveGraphicState save(this);
  EraseWhite(bounds);
  Copy(pixMap, CRect(bounds));
}

// GetPictInfo serves only to reject a picture it cannot read; the size comes from
// QDGetPictureBounds, shifted to the origin. Depth 0 leaves the choice of depth to QuickDraw.
COffscreenDrawer::COffscreenDrawer(PicHandle picture, bool)
    : CDrawer(), mMask(nullptr), mTransferMode(kDitherCopy), mWidth(0), mHeight(0), mLockCount(0),
      mGWorld(nullptr), mPixMap(nullptr) {
  if (!picture || !*picture) throw CException("GetPictInfo failure in COffscreenDrawer::COffscreenDrawer", paramErr);
  PictInfo info{};
  const OSErr infoError = GetPictInfo(picture, &info, returnColorTable, 256, systemMethod, 0);
  // The colour table is released before the error is looked at, so it is freed on the throwing
  // path too.
  if (info.theColorTable) DisposeHandle(reinterpret_cast<Handle>(info.theColorTable));
  if (infoError != noErr) throw CException("GetPictInfo failure in COffscreenDrawer::COffscreenDrawer", infoError);
  Rect bounds{0, 0, 0, 0};
  QDGetPictureBounds(picture, &bounds);
  OffsetRect(&bounds, SInt16(-bounds.left), SInt16(-bounds.top));
  mWidth = bounds.right;
  mHeight = bounds.bottom;
  MakeWorld(0, bounds, 0);
  CSaveGraphicState save(this);
  EraseWhite(bounds);
  Copy(picture, CRect(bounds));
}

// A given size wins over the image's own, and the image is stretched to fill it. With neither, the
// size is 0 by 0. A size without an image gives a white buffer, since Copy returns on a null
// image. The range test is written as a negated conjunction so that a NaN size is refused as well.
// Fractions are cut off: 10.7 becomes 10.
COffscreenDrawer::COffscreenDrawer(CGImageRef image, const CGSize* size)
    : CDrawer(), mMask(nullptr), mTransferMode(kSrcCopy), mWidth(0), mHeight(0), mLockCount(0),
      mGWorld(nullptr), mPixMap(nullptr) {
  double width = 0, height = 0;
  if (size) {
    width = size->width;
    height = size->height;
  } else if (image) {
    width = double(CGImageGetWidth(image));
    height = double(CGImageGetHeight(image));
  }
  // A QuickDraw rectangle holds 16-bit coordinates.
  if (!(width >= 0 && width <= 32767 && height >= 0 && height <= 32767))
    throw CException("Memory failure in COffscreenDrawer::COffscreenDrawer", paramErr);
  const Rect bounds{0, 0, SInt16(height), SInt16(width)};
  mWidth = bounds.right;
  mHeight = bounds.bottom;
  // The depth is fixed at 32 because Copy draws the image through a bitmap context whose pixels
  // have an unused first component followed by RGB.
  MakeWorld(32, bounds, 0);
  CSaveGraphicState save(this);
  EraseWhite(bounds);
  Copy(image, CRect(bounds));
}

// The mode is ignored. Sizes are checked before the casts to SInt16, which would otherwise turn a
// width such as 40000 negative.
COffscreenDrawer::COffscreenDrawer(SInt32 width, SInt32 height, PixelMode, bool tempMem)
    : CDrawer(), mMask(nullptr), mTransferMode(kDitherCopy), mWidth(0), mHeight(0), mLockCount(0),
      mGWorld(nullptr), mPixMap(nullptr) {
  if (width < 0 || height < 0 || width > 32767 || height > 32767)
    throw CException("Memory failure in COffscreenDrawer::COffscreenDrawer", paramErr);
  const Rect bounds{0, 0, SInt16(height), SInt16(width)};
  mWidth = width;
  mHeight = height;
  MakeWorld(32, bounds, tempMem && UseTempMemory() ? useTempMem : 0);
  CSaveGraphicState save(this);
  EraseWhite(bounds);
}

COffscreenDrawer::~COffscreenDrawer() {
  // Saved states name the world as their device: put them back while it lives.
  while (!mStateStack.empty()) {
    IGraphicState* state = mStateStack.back();
    mStateStack.pop_back();
    delete state;
  }
  // One unlock is enough however high the count is, because only the first save locks the pixels.
  if (mLockCount > 0 && mPixMap) UnlockPixels(mPixMap);
  if (mGWorld) DisposeGWorld(mGWorld);
}

// ---------------------------------------------------------------------------
// Drawer operations

void COffscreenDrawer::Erase(const CRect& r) { CDrawer::Erase(r); }

void COffscreenDrawer::Erase(const CRegion& rgn) { CDrawer::Erase(rgn); }

CRegion COffscreenDrawer::GetClip() const { return CDrawer::GetClip(); }

// The first of nested saves locks the pixels and later ones only count, so the base address stays
// valid until the matching last restore. PixelLock reads the same count to avoid locking again.
void COffscreenDrawer::SaveGraphicState() {
  if (mLockCount == 0 && mPixMap) LockPixels(mPixMap);
  ++mLockCount;
  CDrawer::SaveGraphicState();
}

// The base class restores first, while the pixels are still locked. A count already at 0, as
// Rotate leaves it, skips the unlock.
void COffscreenDrawer::RestoreGraphicState() {
  CDrawer::RestoreGraphicState();
  if (mLockCount > 0) {
    --mLockCount;
    if (mLockCount == 0 && mPixMap) UnlockPixels(mPixMap);
  }
}

// Replacing one port by another also redirects the saved states that name the old one; otherwise a
// later restore would go back to a world that Rotate has replaced. Without a current port, or with
// a null one, the base class handles it.
void COffscreenDrawer::SetGraphicDevice(GrafPtr port) {
  if (mGraphicDevice && port) {
    for (IGraphicState* state : mStateStack)
      if (state && *state->GetGraphicDevice() == mGraphicDevice) state->SetGraphicDevice(port);
    mGraphicDevice = port;
  } else {
    CDrawer::SetGraphicDevice(port);
  }
}

// ---------------------------------------------------------------------------
// Sources into the buffer

void COffscreenDrawer::Copy(PicHandle picture, const CRect& r) {
  if (picture) ::DrawPicture(picture, r);
}

// Stretches the whole source to r. LockPixels fails when the source's pixels have been purged, and
// then nothing is copied.
void COffscreenDrawer::Copy(PixMapHandle pixMap, const CRect& r) {
  if (!pixMap || !*pixMap || !mPixMap) return;
  if (!LockPixels(pixMap)) return;
  const Rect source = (**pixMap).bounds;
  const Rect destination = r;
  CopyBits(reinterpret_cast<const BitMap*>(*pixMap), reinterpret_cast<const BitMap*>(*mPixMap), &source,
           &destination, SInt16(mTransferMode), nullptr);
  UnlockPixels(pixMap);
}

// Core Graphics draws straight into the buffer's memory, so the pixels must stay locked for as
// long as the context exists; the lock is declared first and ends after the context is released.
void COffscreenDrawer::Copy(CGImageRef image, const CRect& r) {
  if (!image || !mPixMap) return;
  PixelLock lock(mPixMap, mLockCount > 0);
  if (!lock.Locked()) return;
  CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
  if (!space) return;
  CGContextRef context = CGBitmapContextCreate(GetPixBaseAddr(mPixMap), size_t(mWidth), size_t(mHeight),
                                               size_t((**mPixMap).cmpSize), size_t(RowBytesOf(mPixMap)), space,
                                               kCGImageAlphaNoneSkipFirst);
  // The context keeps its own reference to the colour space, so this one can go at once, on the
  // failure path too.
  CGColorSpaceRelease(space);
  if (!context) return;
  CGContextDrawImage(context, CGRectMake(r.left, r.top, r.Width(), r.Height()), image);
  CGContextRelease(context);
}

// ---------------------------------------------------------------------------
// The buffer to a port

void COffscreenDrawer::Draw(GrafPtr const& port) const { Draw(port, 0, 0); }

// Stretches or shrinks the whole buffer to the destination.
void COffscreenDrawer::Draw(GrafPtr const& port, const CRect& destination) const {
  Draw(port, CRect(0, 0, mHeight, mWidth), destination);
}

void COffscreenDrawer::Draw(GrafPtr const& port, SInt32 h, SInt32 v) const {
  // CRect takes top, left, bottom, right. A buffer 100 wide and 40 high drawn at h 10, v 20 goes
  // to CRect(20, 10, 60, 110), without scaling.
  Draw(port, CRect(0, 0, mHeight, mWidth), CRect(v, h, v + mHeight, h + mWidth));
}

// The other Draw overloads end here. The method is const: it locks through PixelLock and leaves
// mLockCount unchanged.
void COffscreenDrawer::Draw(GrafPtr const& port, const CRect& source, const CRect& destination) const {
  if (!port || !mPixMap) return;
  PixelLock lock(mPixMap, mLockCount > 0);
  if (!lock.Locked()) return;
  CSavePort savePort(port);
  CSaveColor saveColor;
  // CopyBits tints with the port's colours unless they are black on white; the guards above put
  // the caller's port and colours back.
  ForeColor(blackColor);
  BackColor(whiteColor);
  const Rect src = source;
  const Rect dst = destination;
  const BitMap* to = GetPortBitMapForCopyBits(port);
  const BitMap* from = reinterpret_cast<const BitMap*>(*mPixMap);
  if (mMask && mMask->mPixMap) {
    // If the mask's pixels cannot be locked nothing is drawn, rather than the buffer without its
    // mask. The same source rectangle is used for both, so the mask must be laid out in the
    // buffer's coordinates.
    PixelLock maskLock(mMask->mPixMap, mMask->mLockCount > 0);
    if (!maskLock.Locked()) return;
    CopyDeepMask(from, reinterpret_cast<const BitMap*>(*mMask->mPixMap), to, &src, &src, &dst,
                 SInt16(mTransferMode), nullptr);
  } else {
    CopyBits(from, to, &src, &dst, SInt16(mTransferMode), nullptr);
  }
}

// The mask is not owned and the destructor does not delete it, so it must outlive every Draw that
// uses it. Null detaches it.
void COffscreenDrawer::AttachMask(const COffscreenDrawer* mask) { mMask = mask; }

void COffscreenDrawer::Erase() { CDrawer::Erase(CRect(0, 0, mHeight, mWidth)); }

// Copies the buffer onto itself through its own port, clipped to its bounds; CopyBits copes with
// overlapping rectangles. With a buffer 100 wide and 40 high and dy -10, the content lands in rows
// -10 to 29, and rows 30 to 39 keep their old pixels and are reported in uncovered.
void COffscreenDrawer::Offset(SInt32 dx, SInt32 dy, CRegion* uncovered) {
  CSaveGraphicState save(this);
  const CRect full(0, 0, mHeight, mWidth);
  const CRect moved(dy, dx, dy + mHeight, dx + mWidth);
  SetClip(CRegion(full), false);
  Draw(mGraphicDevice, full, moved);
  if (uncovered) {
    CRegion stale(full);
    stale -= CRegion(moved);
    *uncovered = stale;
  }
}

// ---------------------------------------------------------------------------
// Turning

void COffscreenDrawer::Rotate(SInt32 degrees) {
  const SInt32 r = Reduce(degrees);
  // Only quarter and half turns move pixels; any other angle (negative
  // remainders included) leaves the buffer as it is rather than blank.
  if (r != 90 && r != 180 && r != 270) return;
  if (!mPixMap || !mGWorld) return;
  const Rect bounds = (**mPixMap).bounds;
  const SInt32 w = bounds.right - bounds.left;
  const SInt32 h = bounds.bottom - bounds.top;
  const SInt16 pixelSize = (**mPixMap).pixelSize;
  Rect turned = bounds;
  if (r == 90 || r == 270) {
    turned.right = SInt16(turned.left + h);
    turned.bottom = SInt16(turned.top + w);
  }
  GWorldPtr temporary = nullptr;
  // Only depths up to 8 bits index a colour table, so only they hand theirs on; without it the
  // same index could mean another colour.
  QDErr error = NewGWorld(&temporary, pixelSize, &turned, pixelSize <= 8 ? (**mPixMap).pmTable : nullptr,
                          GetGWorldDevice(mGWorld), UseTempMemory() ? useTempMem : 0);
  if (error != noErr || !temporary) {
    if (error == noErr) error = MemError();
    if (temporary) DisposeGWorld(temporary);
    throw CException("Memory failure in COffscreenDrawer::Rotate", error);
  }
  PixMapHandle temporaryPixels = GetGWorldPixMap(temporary);
  const SInt32 newWidth = turned.right - turned.left;
  const SInt32 newHeight = turned.bottom - turned.top;
  {
    // Both locks end with this block, before UpdateGWorld is asked to reshape the world.
    PixelLock own(mPixMap, mLockCount > 0);
    PixelLock other(temporaryPixels, false);
    if (own.Locked() && other.Locked()) {
      (**temporaryPixels).pixelFormat = (**mPixMap).pixelFormat;
      RotateSelf(reinterpret_cast<const unsigned char*>(GetPixBaseAddr(mPixMap)),
                 reinterpret_cast<unsigned char*>(GetPixBaseAddr(temporaryPixels)), w, h, RowBytesOf(mPixMap),
                 newWidth, newHeight, RowBytesOf(temporaryPixels), pixelSize, degrees);
    }
  }
  mWidth = newWidth;
  mHeight = newHeight;
  // Saved states must not unlock pixels of the world being remade.
  if (mLockCount > 0) UnlockPixels(mPixMap);
  const GWorldFlags result = UpdateGWorld(&mGWorld, pixelSize, &turned, (**mPixMap).pmTable, nullptr, clipPix);
  // A restore that matches a save made before the turn now finds 0 and skips its unlock, and Draw
  // locks the pixels for itself again until the next save.
  mLockCount = 0;
  if ((result & gwFlagErr) == 0) {
    // UpdateGWorld may return a different world with a different pixel map, so the drawer, its
    // saved states and mPixMap are all pointed at the current one before anything is drawn.
    SetGraphicDevice(mGWorld);
    mPixMap = GetGWorldPixMap(mGWorld);
    CSaveGWorld saveWorld;
    CSaveColor saveColor;
    SetGWorld(mGWorld, nullptr);
    RGBForeColor(kYORMBlackColor);
    RGBBackColor(kYORMWhiteColor);
    EraseRect(&turned);
  }
  {
    CSaveGWorld saveWorld;
    SetGWorld(mGWorld, nullptr);
    Copy(temporaryPixels, CRect(turned));
  }
  DisposeGWorld(temporary);
}

void COffscreenDrawer::RotateSelf(const unsigned char* src, unsigned char* dst, SInt32 srcWidth, SInt32 srcHeight,
                                  SInt32 srcRowBytes, SInt32 dstWidth, SInt32 dstHeight, SInt32 dstRowBytes,
                                  SInt32 pixelSize, SInt32 degrees) {
  SInt32 a = Reduce(degrees);
  // A negative row distance swaps the quarter turns: 90 becomes 270 and 270 becomes 90, while 180
  // stays. An angle of 0 becomes 360 and is refused by the next test. Rotate itself passes masked,
  // non-negative distances.
  if (srcRowBytes < 0) a = 360 - a;
  if (a != 90 && a != 180 && a != 270) return;
  if (!src || !dst || srcWidth <= 0 || srcHeight <= 0 || dstWidth <= 0 || dstHeight <= 0 || dstRowBytes <= 0)
    return;
  const int64_t srcStride = srcRowBytes;
  // The distance may be negative, so its size is what counts. 64-bit arithmetic keeps the products
  // from overflowing.
  const int64_t srcRowBits = int64_t(std::abs(srcRowBytes)) * 8;
  // The rows must hold the pixels they are said to hold.
  if (int64_t(srcWidth) * pixelSize > srcRowBits || int64_t(dstWidth) * pixelSize > int64_t(dstRowBytes) * 8) return;
  // Only the pixels both images have are mapped.
  const bool quarter = a != 180;
  // A quarter turn swaps the source's sides: a source 3 wide and 2 high fills 2 by 3. A larger
  // destination is filled only that far, and a smaller one cuts the image off.
  const SInt32 width = std::min(dstWidth, quarter ? srcHeight : srcWidth);
  const SInt32 height = std::min(dstHeight, quarter ? srcWidth : srcHeight);
  // Source (column, row) of destination (x, y).
  auto sourceOf = [&](SInt32 x, SInt32 y, SInt32& sx, SInt32& sy) {
    // With a source 3 wide and 2 high, destination (0, 0) comes from source (2, 0) at 90, from (2,
    // 1) at 180 and from (0, 1) at 270.
    if (a == 90) {
      sx = srcWidth - 1 - y;
      sy = x;
    } else if (a == 180) {
      sx = srcWidth - 1 - x;
      sy = srcHeight - 1 - y;
    } else {
      sx = y;
      sy = srcHeight - 1 - x;
    }
  };
  auto srcRow = [&](SInt32 sy) { return src + int64_t(sy) * srcStride; };
  switch (pixelSize) {
    case 1: {
      // Whole destination bytes; pixels beyond the image are 0.
      for (SInt32 y = 0; y < height; ++y) {
        unsigned char* row = dst + int64_t(y) * dstRowBytes;
        // A half turn writes just the bytes the image needs, 2 for a width of 10; a quarter turn
        // writes the whole row, so the bytes past the image are cleared.
        const SInt32 bytes = a == 180 ? (srcWidth + 7) / 8 : dstRowBytes;
        for (SInt32 b = 0; b < bytes && b < dstRowBytes; ++b) {
          unsigned char out = 0;
          for (SInt32 bit = 0; bit < 8; ++bit) {
            const SInt32 x = b * 8 + bit;
            if (x >= width) break;
            SInt32 sx, sy;
            sourceOf(x, y, sx, sy);
            const unsigned char* s = srcRow(sy);
            // The leftmost pixel is the highest bit. For sx 10 this reads byte 1 and shifts it
            // right by 5.
            if ((s[sx >> 3] >> (7 - (sx & 7))) & 1) out = UInt8(out | (0x80 >> bit));
          }
          row[b] = out;
        }
      }
      break;
    }
    case 4: {
      for (SInt32 y = 0; y < height; ++y) {
        unsigned char* row = dst + int64_t(y) * dstRowBytes;
        for (SInt32 x = 0; x < width; ++x) {
          SInt32 sx, sy;
          sourceOf(x, y, sx, sy);
          // Two pixels share a byte, the even one in the high half: sx 5 is the low half of byte
          // 2.
          const unsigned char in = srcRow(sy)[sx >> 1];
          const unsigned char nibble = (sx & 1) ? (in & 0x0F) : (in >> 4);
          unsigned char& out = row[x >> 1];
          // High nibble first; the other nibble of the byte is kept.
          out = (x & 1) ? UInt8((out & 0xF0) | nibble) : UInt8((out & 0x0F) | (nibble << 4));
        }
      }
      break;
    }
    case 8:
    case 16:
    case 24:
    case 32: {
      // Whole pixels are moved, so the byte order inside them does not matter. These loops follow
      // the same mapping as sourceOf but step a pointer along the source instead of working out
      // each position.
      const SInt32 bytes = pixelSize / 8;
      for (SInt32 y = 0; y < height; ++y) {
        unsigned char* out = dst + int64_t(y) * dstRowBytes;
        if (a == 180) {
          // Starts at the last pixel of the mirrored row and walks backwards.
          const unsigned char* in = srcRow(srcHeight - 1 - y) + int64_t(srcWidth - 1) * bytes;
          for (SInt32 x = 0; x < width; ++x, out += bytes, in -= bytes) std::memcpy(out, in, size_t(bytes));
        } else if (a == 90) {
          // Down the source column srcWidth - 1 - y.
          const unsigned char* in = srcRow(0) + int64_t(srcWidth - 1 - y) * bytes;
          for (SInt32 x = 0; x < width; ++x, out += bytes, in += srcStride) std::memcpy(out, in, size_t(bytes));
        } else {
          // Up the source column y.
          const unsigned char* in = srcRow(srcHeight - 1) + int64_t(y) * bytes;
          for (SInt32 x = 0; x < width; ++x, out += bytes, in -= srcStride) std::memcpy(out, in, size_t(bytes));
        }
      }
      break;
    }
    default:
      break;
  }
}
