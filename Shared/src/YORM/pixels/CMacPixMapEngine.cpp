/*
 * Gives a QuickDraw pixel map, or a picture drawn into an offscreen world, to the pixel engine as
 * a described source that hands out tiles. The constructors obtain a map and call BuildPMap, which
 * checks it, describes its mode, size and palette to the base class and turns grey indices into
 * levels. DoAntiAliasing may then shrink the map in place and describe it again. GetTile reads the
 * resulting map on request, unpacking each depth into the tile's own layout and polarity. mPixMap
 * is only a view: the map belongs to the offscreen world, the owned copy, the encapsulated map or
 * the caller, and Clear lets go of whichever applies.
 */
#include "pixels/CMacPixMapEngine.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "foundation/CException.h"
#include "foundation/DrawingGuards.h"
#include "foundation/MemoryServices.h"
#include "foundation/TInterfacePtr.h"
#include "foundation/Utilities.h"
#include "pixels/CImageScaler.h"
#include "pixels/CTile.h"
#include "pixels/ColorTransform.h"
#include "toolbox/Memory.h"

namespace {

// ---- Colour tables, read within their handle ----

SInt32 TableEntryCount(CTabHandle table) {
  // ctSize holds the last index, so the count is ctSize + 1, capped by what the handle has room
  // for. With ctSize 255 but only 10 entries' worth of bytes after the header, the answer is 10. A
  // null or too short handle gives 0, which lets callers loop without a check of their own.
  if (!table || !*table) return 0;
  const Size size = GetHandleSize(reinterpret_cast<Handle>(table));
  const Size header = Size(offsetof(ColorTable, ctTable));
  if (size < header) return 0;
  const SInt64 held = (SInt64(size) - header) / SInt64(sizeof(ColorSpec));
  return SInt32(std::min<SInt64>(SInt64((*table)->ctSize) + 1, held));
}

// Dereferences without a test, so call it only where TableEntryCount gave more than 0. The pointer
// goes into a handle and should not be kept across calls that may move memory.
const ColorSpec* TableEntries(CTabHandle table) { return (*table)->ctTable; }

// Takes the top 8 bits of a 16-bit colour component: 0xFFFF gives 255, 0x80FF gives 128.
unsigned char High(UInt16 v) { return static_cast<unsigned char>(v >> 8); }

unsigned char Luminance(const RGBColor& c) {
  // The three weights add up to 16384, which is 1 << 14, and 8192 rounds to nearest. White
  // therefore stays exactly 255, and pure red gives (4915 * 255 + 8192) >> 14 = 76.
  return static_cast<unsigned char>((4915 * High(c.red) + 9667 * High(c.green) + 1802 * High(c.blue) + 8192) >> 14);
}

// ---- The built-in picture header reader ----

bool AllGrey(CTabHandle table, bool* blackAndWhiteOnly) {
  *blackAndWhiteOnly = true;
  // An empty table passes as grey and as black and white. On a false return *blackAndWhiteOnly
  // reflects only the entries seen so far, so it counts only when the result is true.
  const SInt32 n = TableEntryCount(table);
  for (SInt32 i = 0; i < n; ++i) {
    const RGBColor& c = TableEntries(table)[i].rgb;
    // Compares the high bytes alone, so components that differ only in their low bytes still pass
    // as grey here; isGrayScaleClut compares all 16 bits.
    if (High(c.red) != High(c.green) || High(c.green) != High(c.blue)) return false;
    if (High(c.red) != 0 && High(c.red) != 255) *blackAndWhiteOnly = false;
  }
  return true;
}

// Fills `out` from GetPictInfo and the picture's frame. It supplies no transform of its own, so
// *transform is always null afterwards, and on failure `out` is left untouched.
bool BuiltInHeaderReader(PicHandle picture, SPixelInfo& out, ColorTransform** transform) {
  if (transform) *transform = nullptr;
  if (!picture || !*picture) return false;
  PictInfo info;
  if (GetPictInfo(picture, &info, returnColorTable, 256, popularMethod, 0) != noErr) return false;
  Rect frame;
  QDGetPictureBounds(picture, &frame);
  out = SPixelInfo();
  // CRect takes top, left, bottom, right, so the height comes before the width.
  out.bounds = CRect(0, 0, SInt32(frame.bottom) - frame.top, SInt32(frame.right) - frame.left);
  out.dpi = info.hRes > 0 ? FixedToFloat64(info.hRes) : 72.0;
  out.whiteIsZero = false;
  bool blackAndWhite = true;
  // Without a colour table both flags stay true and the depth alone decides: depth 1 or less gives
  // a bitmap, anything deeper grey.
  const bool grey = info.theColorTable ? AllGrey(info.theColorTable, &blackAndWhite) : true;
  // The table was made for this call by GetPictInfo and is the caller's to dispose; AllGrey has
  // finished with it by now.
  if (info.theColorTable) DisposeCTable(info.theColorTable);
  if (grey && blackAndWhite && info.depth <= 1) {
    out.mode = kImageModeBitmap;
  } else if (grey) {
    out.mode = kImageModeGrayScale;
  } else {
    out.mode = kImageModeRGBColor;
    out.hiPlane = 2;
    out.colBytes = 3;
  }
  return true;
}

// Shared by all engines; null means that BuiltInHeaderReader is used.
PictureHeaderReader gHeaderReader = nullptr;

// Keeps a handle's state and locks it for the scope.
class HandleLocker {
public:
  // Saving the state rather than simply unlocking at the end lets lockers nest: a handle that was
  // locked on entry is still locked afterwards. A null handle is accepted and does nothing.
  explicit HandleLocker(Handle h) : mHandle(h), mState(h ? HGetState(h) : 0) {
    if (mHandle) HLock(mHandle);
  }
  ~HandleLocker() {
    if (mHandle) HSetState(mHandle, mState);
  }
  HandleLocker(const HandleLocker&) = delete;
  HandleLocker& operator=(const HandleLocker&) = delete;

private:
  Handle mHandle;
  SignedByte mState;
};

// Keeps a pixel map's pixel state and locks its pixels for the scope.
class PixelsLocker {
public:
  // mPixMap is declared before mState and both are set before LockPixels runs, so the saved state
  // is the one from before the lock.
  explicit PixelsLocker(PixMapHandle pm) : mPixMap(pm), mState(GetPixelsState(pm)) { LockPixels(mPixMap); }
  ~PixelsLocker() { SetPixelsState(mPixMap, mState); }
  PixelsLocker(const PixelsLocker&) = delete;
  PixelsLocker& operator=(const PixelsLocker&) = delete;

private:
  PixMapHandle mPixMap;
  GWorldFlags mState;
};

SInt32 MapWidth(const PixMap& pm) { return SInt32(pm.bounds.right) - pm.bounds.left; }
SInt32 MapHeight(const PixMap& pm) { return SInt32(pm.bounds.bottom) - pm.bounds.top; }
// The top bits of rowBytes are flags, one of which marks the record as a PixMap, so they must be
// masked off before any row arithmetic.
SInt32 MapRowBytes(const PixMap& pm) { return SInt32(UInt16(pm.rowBytes) & kRowBytesMask); }

}  // namespace

// Passing null goes back to the built-in reader.
void SetPictureHeaderReader(PictureHeaderReader reader) { gHeaderReader = reader; }

bool ReadPictureHeader(PicHandle picture, SPixelInfo& out, ColorTransform** transform) {
  return (gHeaderReader ? gHeaderReader : BuiltInHeaderReader)(picture, out, transform);
}

// ---- Colour-table routines ----

bool isGrayScaleClut(CTabHandle table) {
  const SInt32 n = TableEntryCount(table);
  // Unlike AllGrey, an empty or missing table is not grey here, so the code that follows a true
  // answer can count on at least one entry.
  if (n < 1) return false;
  for (SInt32 i = 0; i < n; ++i) {
    const RGBColor& c = TableEntries(table)[i].rgb;
    if (c.red != c.green || c.green != c.blue) return false;
  }
  return true;
}

// Replaces the tile's palette with the high bytes of the table, at most 256 entries. A grey
// palette uses the first component only, since all three are equal; entries past the end of the
// table keep the values SPaletteInfo starts with.
void CopyCTableToSPalette(CTabHandle table, CTile* tile, bool grey) {
  if (!tile) return;
  SPaletteInfo palette;
  palette.mType = grey ? kImageModeGrayScale : kImageModeIndexedColor;
  const SInt32 n = std::min<SInt32>(TableEntryCount(table), 256);
  for (SInt32 i = 0; i < n; ++i) {
    const RGBColor& c = TableEntries(table)[i].rgb;
    palette.mColorTable[0][i] = High(c.red);
    if (!grey) {
      palette.mColorTable[1][i] = High(c.green);
      palette.mColorTable[2][i] = High(c.blue);
    }
  }
  tile->SetColorPalette(palette);
}

// Writes an 8-bit map's pixels into the tile. True means that the tile now holds indices and a
// palette made from the table; false means that it got no palette here, either because luminances
// were written or because nothing could be done. GetTile uses the answer to decide whether the
// palette is still to be set. The caller must have clipped width and height to both buffers.
bool CopyCTableToTile(SInt32 width, SInt32 height, const unsigned char* source, SInt32 sourceRowBytes, CTile* tile,
                      PixMapHandle map) {
  if (!tile || !source || !map || !*map) return false;
  unsigned char* dst = tile->buffer();
  if (!dst) return false;
  CTabHandle table = (*map)->pmTable;
  const SInt32 rowBytes = tile->rowBytes();
  auto copyIndices = [&] {
    for (SInt32 y = 0; y < height; ++y) {
      std::memcpy(dst + SInt64(y) * rowBytes, source + SInt64(y) * sourceRowBytes, size_t(width));
    }
  };
  switch (tile->mode()) {
    case kImageModeGrayScale:
      if (isGrayScaleClut(table)) {
        CopyCTableToSPalette(table, tile, true);
        copyIndices();
        return true;
      } else {
        // The luminance of each index's colour, in the tile's polarity.
        const SInt32 n = TableEntryCount(table);
        // Indices the table does not cover stay at level 0, so every possible byte can be looked
        // up.
        unsigned char levels[256] = {};
        for (SInt32 i = 0; i < std::min<SInt32>(n, 256); ++i) levels[i] = Luminance(TableEntries(table)[i].rgb);
        for (SInt32 y = 0; y < height; ++y) {
          const unsigned char* s = source + SInt64(y) * sourceRowBytes;
          unsigned char* d = dst + SInt64(y) * rowBytes;
          for (SInt32 x = 0; x < width; ++x) {
            d[x] = tile->whiteIsZero() ? static_cast<unsigned char>(255 - levels[s[x]]) : levels[s[x]];
          }
        }
        return false;
      }
    case kImageModeIndexedColor:
      CopyCTableToSPalette(table, tile, isGrayScaleClut(table));
      copyIndices();
      return true;
    default:
      LOG(" do not support this mode for the outgoing tile");
      std::memset(dst, 0, size_t(std::max<SInt32>(tile->bytes(), 0)));
      return false;
  }
}

// ---- Construction ----

CMacPixMapEngine::CMacPixMapEngine(PicHandle picture, SInt32 memoryBudget, const RGBColor* background)
    : CPixelEngine(), mPixMap(nullptr), mOffscreen(nullptr), mEncapsulated(), mCopiedPixels(),
      mOwnedPixMap(), mGreyLevels{}, mHasGreyLevels(false) {
  if (!picture || !*picture) {
    throw CException("CMacPixMapEngine constructed with a bad PictureHandle", qdParamErr);
  }
  SPixelInfo header;
  ColorTransform* transform = nullptr;
  bool read = false;
  {
    // The lock covers the reading of the header only and is gone before the picture is drawn.
    HandleLocker locker(reinterpret_cast<Handle>(picture));
    read = ReadPictureHeader(picture, header, &transform);
  }
  if (!read) throw CException("CMacPixMapEngine constructed with a bad PictureHandle", pictureDataErr);
  TInterfacePtr<ColorTransform> cmm(transform);
  try {
    // Bitmap pictures also go through the grey path and end up as an 8-bit map.
    const SInt16 err = (header.mode == kImageModeBitmap || header.mode == kImageModeGrayScale)
                           ? PrepareGScaleGWorld(picture, background)
                           : PrepareRGBGWorld(picture, background);
    if (err != noErr) throw CException("CMacPixMapEngine constructed with a bad PictureHandle", err);
    BuildPMap(memoryBudget);
    // The picture's colour transform, when it converts from the mode the
    // picture was drawn in.
    if (cmm.get() && SetCMM(cmm.get())) cmm.release();
  } catch (...) {
    // The destructor does not run for an object whose constructor throws, and mOffscreen is a
    // plain pointer, so the world has to be disposed here.
    Clear();
    throw;
  }
}

CMacPixMapEngine::CMacPixMapEngine(PixMapHandle map, bool copy, bool antiAlias, double factor,
                                   const unsigned char* curve)
    : CPixelEngine(), mPixMap(nullptr), mOffscreen(nullptr), mEncapsulated(), mCopiedPixels(),
      mOwnedPixMap(), mGreyLevels{}, mHasGreyLevels(false) {
  if (!map || !*map) throw CException("CMacPixMapEngine constructed with a bad PixMapHandle", qdParamErr);
  try {
    if (copy) {
      PixMapHandle pm = NewPixMap();
      if (!pm) throw CException("CMacPixMapEngine cannot copy the pixel map", memFullErr);
      // Owned from here on, so that a later throw disposes the copied record.
      mOwnedPixMap.reset(pm);
      CopyPixMap(map, pm);
      mPixMap = pm;
      const SInt64 bytes = SInt64(GetPixRowBytes(map)) * (SInt64((*map)->bounds.bottom) - (*map)->bounds.top);
      const Ptr source = GetPixBaseAddr(map);
      if (bytes > 0 && source) {
        // CopyPixMap copied the record with the original's base address. If this allocation fails,
        // PixMapRelease clears that address before disposal, so the original's pixels are not
        // touched.
        Ptr pixels = bytes <= INT32_MAX ? NewPtr(Size(bytes)) : nullptr;
        if (!pixels) throw CException("CMacPixMapEngine cannot copy the pixel map", memFullErr);
        {
          PixelsLocker locker(map);
          // Asks for the base address again because the earlier value was read before the pixels
          // were locked, and the allocation since then may have moved them.
          std::memcpy(pixels, GetPixBaseAddr(map), size_t(bytes));
        }
        mCopiedPixels.reset(pixels);
        (*pm)->baseAddr = pixels;
      } else {
        (*pm)->baseAddr = nullptr;
      }
    } else {
      // Works on the caller's map itself: the index conversion in BuildPMap and the reduction in
      // DoAntiAliasing then change the caller's pixels and bounds. Pass copy to keep them.
      mPixMap = map;
    }
    // Has to come before DoAntiAliasing, which tests the mode set here and needs 8-bit indices
    // already turned into levels; filtering raw indices would average table positions instead of
    // greys.
    BuildPMap(1048576);
    if (antiAlias) DoAntiAliasing(factor, curve);
  } catch (...) {
    Clear();
    throw;
  }
}

CMacPixMapEngine::CMacPixMapEngine(const EncapsulatedPixMap& map, SInt32 memoryBudget, bool antiAlias,
                                   double factor, const unsigned char* curve)
    : CPixelEngine(), mPixMap(nullptr), mOffscreen(nullptr), mEncapsulated(map), mCopiedPixels(),
      mOwnedPixMap(), mGreyLevels{}, mHasGreyLevels(false) {
  try {
    // Takes the handle from the engine's own copy of the wrapper, the one that Clear later clears.
    mPixMap = mEncapsulated.pixMap;
    if (!mPixMap || !*mPixMap) throw CException("CMacPixMapEngine constructed with a bad PixMapHandle", qdParamErr);
    BuildPMap(memoryBudget);
    if (antiAlias) DoAntiAliasing(factor, curve);
  } catch (...) {
    Clear();
    throw;
  }
}

CMacPixMapEngine::~CMacPixMapEngine() { Clear(); }

void CMacPixMapEngine::PixMapRelease::operator()(PixMapPtr* map) const {
  // The pixels are not the map's to release.
  if (*map) (*map)->baseAddr = nullptr;
  DisposePixMap(map);
}

void CMacPixMapEngine::PixelsRelease::operator()(char* pixels) const { DisposePtr(pixels); }

// Used by the destructor and by each constructor's failure path. Every member is emptied after its
// release, so a second call finds nothing to do. mPixMap is merely reset, because the map behind
// it went with its owner or belongs to the caller.
void CMacPixMapEngine::Clear() {
  if (mOffscreen) DisposeGWorld(mOffscreen);
  mOffscreen = nullptr;
  mOwnedPixMap.reset();
  mCopiedPixels.reset();
  mEncapsulated.clear();
  mPixMap = nullptr;
}

// Draws the picture into a 32-bit world kept in mOffscreen. On an error after the world exists it
// stays there, for Clear in the constructor's handler to dispose.
SInt16 CMacPixMapEngine::PrepareRGBGWorld(PicHandle picture, const RGBColor* background) {
  Rect frame;
  QDGetPictureBounds(picture, &frame);
  QDErr err = NewGWorld(&mOffscreen, 32, &frame, nullptr, nullptr, 0);
  // Bad parameters would fail in the same way again, so temporary memory is tried only after other
  // errors.
  if (err == qdParamErr) return err;
  if (err != noErr) err = NewGWorld(&mOffscreen, 32, &frame, nullptr, nullptr, useTempMem);
  if (err != noErr) return err;
  mPixMap = GetGWorldPixMap(mOffscreen);
  CSaveGWorld saver;
  SetGWorld(mOffscreen, nullptr);
  LockPixels(mPixMap);
  ForeColor(blackColor);
  Rect r;
  GetPortBounds(mOffscreen, &r);
  if (background) {
    RGBBackColor(background);
    EraseRect(&r);
    // The background colour is for the erase only; the picture itself is drawn with black and
    // white as the port's colours in both branches.
    BackColor(whiteColor);
  } else {
    BackColor(whiteColor);
    EraseRect(&r);
  }
  DrawPicture(picture, &r);
  // A picture whose data is broken is outside data gone wrong: no engine.
  const QDErr drawn = QDError();
  UnlockPixels(mPixMap);
  // Only broken picture data counts as failure; any other QuickDraw error from the drawing is
  // passed over and the result kept.
  return drawn == pictureDataErr ? drawn : SInt16(noErr);
}

// Draws in colour into a scratch world first, then lets CopyBits map the result onto an 8-bit
// world with a grey table, so colour and dithered content is reduced by QuickDraw in one step.
// Only the 8-bit world outlives the call.
SInt16 CMacPixMapEngine::PrepareGScaleGWorld(PicHandle picture, const RGBColor* background) {
  Rect frame;
  QDGetPictureBounds(picture, &frame);
  GWorldPtr scratch = nullptr;
  QDErr err = NewGWorld(&scratch, 32, &frame, nullptr, nullptr, useTempMem);
  // A 16-bit scratch world needs half the memory and is accepted when 32 bits cannot be had.
  if (err != noErr) err = NewGWorld(&scratch, 16, &frame, nullptr, nullptr, useTempMem);
  if (err != noErr) return err;
  PixMapHandle scratchMap = GetGWorldPixMap(scratch);
  QDErr drawn = noErr;
  {
    CSaveGWorld saver;
    SetGWorld(scratch, nullptr);
    LockPixels(scratchMap);
    ForeColor(blackColor);
    Rect r;
    GetPortBounds(scratch, &r);
    if (background) {
      RGBBackColor(background);
      EraseRect(&r);
    }
    BackColor(whiteColor);
    DrawPicture(picture, &r);
    drawn = QDError();

    CTabHandle grey = GetCTable(40);
    err = NewGWorld(&mOffscreen, 8, &frame, grey, nullptr, useTempMem);
    // NewGWorld keeps its own copy of the table, so this one can go whether or not the world was
    // made.
    if (grey) DisposeCTable(grey);
    if (err == noErr) {
      SetWhiteIsZero(false);
      mPixMap = GetGWorldPixMap(mOffscreen);
      SetGWorld(mOffscreen, nullptr);
      LockPixels(mPixMap);
      Rect to;
      GetPortBounds(mOffscreen, &to);
      CopyBits(GetPortBitMapForCopyBits(scratch), GetPortBitMapForCopyBits(mOffscreen), &r, &to, srcCopy, nullptr);
      UnlockPixels(mPixMap);
    }
    UnlockPixels(scratchMap);
  }
  DisposeGWorld(scratch);
  // An allocation error takes precedence. With broken picture data the 8-bit world does exist and
  // is left to Clear.
  if (err == noErr && drawn == pictureDataErr) err = drawn;
  return err;
}

void CMacPixMapEngine::CheckPixMap() const {
  if (!mPixMap || !*mPixMap) throw CException("CMacPixMapEngine constructed with a bad PixMapHandle", qdParamErr);
  const PixMap& pm = **mPixMap;
  const SInt32 size = pm.pixelSize;
  if (size != 1 && size != 2 && size != 4 && size != 8 && size != 16 && size != 32) {
    throw CException("CMacPixMapEngine cannot read pixels of this size", cDepthErr);
  }
  const SInt64 w = MapWidth(pm), h = MapHeight(pm);
  // A row must hold all its pixels, rounded up to whole bytes: 10 pixels of 1 bit need (10 + 7) /
  // 8 = 2 bytes. The 64-bit arithmetic keeps the product from overflowing.
  if (w < 1 || h < 1 || !pm.baseAddr || SInt64(MapRowBytes(pm)) < (w * size + 7) / 8) {
    throw CException("CMacPixMapEngine constructed with a bad PixMapHandle", qdParamErr);
  }
}

// Describes the current map to the base class. It runs once at construction and again after
// DoAntiAliasing has changed the record, so everything here is derived afresh from the map except
// the grey levels, which must be applied only once.
void CMacPixMapEngine::BuildPMap(SInt32 memoryBudget) {
  CheckPixMap();
  PixMap& pm = **mPixMap;
  const SInt32 w = MapWidth(pm), h = MapHeight(pm);
  const SInt32 size = pm.pixelSize;
  SPixelInfo d;
  d.dpi = FixedToFloat64(pm.hRes);
  // A resolution below 1, such as 0 in a map that carries none, becomes 72.
  if (!(d.dpi >= 1.0)) d.dpi = 72.0;
  d.bounds = CRect(0, 0, h, w);
  d.loPlane = d.hiPlane = 0;
  d.colBytes = 1;
  d.whiteIsZero = false;
  if (size == 1) {
    d.mode = kImageModeBitmap;
    d.rowBytes = (w + 7) / 8;
    d.planeBytes = d.rowBytes * h;
  } else if (size <= 8) {
    d.mode = kImageModeGrayScale;
    // Maps of 2 and 4 bits are described with one byte per pixel, because GetTile unpacks them to
    // that.
    d.rowBytes = w;
    d.planeBytes = SInt32(std::min<SInt64>(SInt64(w) * h, INT32_MAX));
  } else {
    d.mode = kImageModeRGBColor;
    d.hiPlane = 2;
    d.colBytes = 3;
    d.rowBytes = MapRowBytes(pm);
    d.planeBytes = 1;
  }

  bool setPalette = false;
  SPaletteInfo palette;
  GetColorPalette(palette);
  CTabHandle table = pm.pmTable;
  // Without a usable table the map stays grey and its raw values serve as samples. Tables of 16-
  // and 32-bit maps are ignored.
  if (size >= 2 && size <= 8 && TableEntryCount(table) > 0) {
    const SInt32 n = 1 << size;
    const SInt32 held = std::min(TableEntryCount(table), n);
    if (isGrayScaleClut(table)) {
      unsigned char levels[256] = {};
      // Red stands for all three components, which isGrayScaleClut has just found equal.
      for (SInt32 i = 0; i < held; ++i) levels[i] = High(TableEntries(table)[i].rgb.red);
      if (size == 8) {
        // Indices become grey levels in place, once: a map described again
        // (after anti-aliasing) already holds levels.
        if (!mHasGreyLevels) {
          PixelsLocker locker(mPixMap);
          unsigned char* p = reinterpret_cast<unsigned char*>(pm.baseAddr);
          const SInt64 bytes = SInt64(MapRowBytes(pm)) * h;
          for (SInt64 i = 0; i < bytes; ++i) p[i] = levels[p[i]];
        }
      } else {
        // Packed pixels cannot hold 8-bit levels, so the lookup waits until GetTile unpacks them.
        // A 2-bit table of 0xFFFF, 0xAAAA, 0x5555, 0 gives 255, 170, 85, 0, and a pixel of value 1
        // comes out as 170.
        for (SInt32 i = 0; i < n; ++i) mGreyLevels[i] = levels[i];
      }
      mHasGreyLevels = true;
      palette.mType = kImageModeGrayScale;
      // The samples handed out are levels by now, no longer indices, so the palette is the
      // identity ramp.
      for (SInt32 i = 0; i < 256; ++i) palette.mColorTable[0][i] = static_cast<unsigned char>(i);
    } else {
      d.mode = kImageModeIndexedColor;
      palette.mType = kImageModeIndexedColor;
      for (SInt32 i = 0; i < 256; ++i) {
        // Indices beyond the table's entries become black.
        const bool present = i < held;
        const RGBColor c = present ? TableEntries(table)[i].rgb : RGBColor{0, 0, 0};
        palette.mColorTable[0][i] = High(c.red);
        palette.mColorTable[1][i] = High(c.green);
        palette.mColorTable[2][i] = High(c.blue);
      }
    }
    setPalette = true;
  }

  Initialize(d, memoryBudget);
  if (setPalette) SetColorPalette(palette);
  SetMatrix(CMatrix(w, 0, 0, h, 0, 0));
  SetMaximumTileHeight(h);
}

// Reduces the map by `factor` in both directions and writes the result over its own pixels, then
// corrects the record and has BuildPMap describe it again. Only 8-bit grey and 32-bit RGB maps are
// accepted; for others it throws before changing anything.
void CMacPixMapEngine::DoAntiAliasing(double factor, const unsigned char* curve) {
  CheckPixMap();
  // The negated test also refuses NaN, for which every comparison is false.
  if (!(factor >= 1.0) || !std::isfinite(factor)) {
    throw CException("cannot antialias by this factor", qdParamErr);
  }
  PixMap* pm = *mPixMap;
  const double s = 1.0 / factor;
  const SInt32 w = MapWidth(*pm), h = MapHeight(*pm);
  // Partial pixels at the right and bottom are dropped: 101 x 50 reduced by 2 gives 50 x 25. A
  // side that would vanish, such as 3 by a factor of 4, is refused below.
  const SInt32 w2 = SInt32(std::floor(w * s)), h2 = SInt32(std::floor(h * s));
  if (w2 < 1 || h2 < 1) throw CException("cannot antialias by this factor", qdParamErr);
  const SInt32 rowBytes = MapRowBytes(*pm);
  const SInt32 size = pm->pixelSize;
  const PixelMode m = mode();
  if (!((m == kImageModeGrayScale && size == 8) || (m == kImageModeRGBColor && size == 32))) {
    throw CException("cannot antialias this Mac mode", 0);
  }
  TInterfacePtr<IImageScaler> scaler(IImageScaler::NewImageScaler(s, s, 8, w2, h2, w, h, curve));
  // The record is written through a plain pointer after further allocations, so its handle is
  // locked, and pm is read again because creating the scaler may have moved it.
  HandleLocker locker(reinterpret_cast<Handle>(mPixMap));
  pm = *mPixMap;
  unsigned char* pixels = reinterpret_cast<unsigned char*>(pm->baseAddr);
  SInt32 newRowBytes = 0;
  unsigned char* scratch = nullptr;
  try {
    if (m == kImageModeGrayScale) {
      // Rounds the row up to a multiple of 4 bytes: 50 pixels take 52.
      const SInt32 R = (w2 + 3) & ~3;
      scratch = mem::alloc(SInt32(std::min<SInt64>(SInt64(R) * h, INT32_MAX - 16)));
      // The horizontal pass goes to scratch, w2 wide but still h rows high. The vertical pass can
      // then write over the map, since it reads only from scratch.
      scaler->xscalelines(pixels, scratch, w2, h, rowBytes, h * rowBytes, R, R * h, 1);
      scaler->yscalelines(scratch, pixels, w2, h2, R, R * h, R, h2 * R, 1);
      newRowBytes = R;
    } else {
      scratch = mem::alloc(SInt32(std::min<SInt64>(SInt64(4) * w2 * h, INT32_MAX - 16)));
      scaler->argbxscalelines(reinterpret_cast<const UInt32*>(pixels), reinterpret_cast<UInt32*>(scratch), w2, h,
                              rowBytes, 4 * w2);
      scaler->argbyscalelines(reinterpret_cast<const UInt32*>(scratch), reinterpret_cast<UInt32*>(pixels), w2, h2,
                              4 * w2, 4 * w2);
      newRowBytes = 4 * w2;
    }
  } catch (...) {
    mem::free(scratch);
    throw;
  }
  mem::free(scratch);
  // Puts back the flag that marks the record as a PixMap; MapRowBytes masks it off again.
  pm->rowBytes = SInt16(UInt16(newRowBytes) | kPixMapRowBytesFlag);
  pm->bounds.right = SInt16(pm->bounds.left + w2);
  pm->bounds.bottom = SInt16(pm->bounds.top + h2);
  BuildPMap(1048576);
}

// ---- Tiles ----

void CMacPixMapEngine::GetTile(CTile* tile) const {
  if (!tile || !mPixMap || !*mPixMap) return;
  unsigned char* dst = tile->buffer();
  const PixMap& pm = **mPixMap;
  const unsigned char* base = reinterpret_cast<const unsigned char*>(pm.baseAddr);
  if (!dst || !base) return;
  const SInt32 R = MapRowBytes(pm);
  const SInt32 size = pm.pixelSize;
  const CRect eb = bounds();
  const CRect tb = tile->bounds();
  // The tile's place in the map, kept to the pixels the map has.
  const SInt32 left = tolong(tb.left - eb.left), top = tolong(tb.top - eb.top);
  const SInt32 w = std::min(tile->width(), MapWidth(pm) - left);
  const SInt32 h = std::min(tile->height(), MapHeight(pm) - top);
  if (left < 0 || top < 0 || w <= 0 || h <= 0) return;
  // Rounds down to the byte that holds the first pixel; the 1-, 2- and 4-bit cases add the rest
  // themselves. With 4 bits and left = 5 this is byte 20 / 8 = 2, and `first` is 1, the low half
  // of that byte.
  const unsigned char* start = base + SInt64(top) * R + (SInt64(size) * left) / 8;
  const SInt32 tileRowBytes = tile->rowBytes();
  const bool complement = tile->whiteIsZero() != whiteIsZero();
  // Inverts a sample when the tile and the engine disagree on whether zero is white.
  auto put = [complement](unsigned char v) { return complement ? static_cast<unsigned char>(255 - v) : v; };
  bool givePalette = true;

  switch (size) {
    case 1: {
      const SInt32 bytes = (w + 7) / 8;
      const SInt32 shift = left & 7;
      for (SInt32 y = 0; y < h; ++y) {
        const unsigned char* s = start + SInt64(y) * R;
        unsigned char* d = dst + SInt64(y) * tileRowBytes;
        if (shift == 0) {
          for (SInt32 i = 0; i < bytes; ++i) d[i] = put(s[i]);
          continue;
        }
        // A tile that does not start on a byte of the map: its columns are
        // counted from its own first column.
        std::memset(d, 0, size_t(bytes));
        for (SInt32 x = 0; x < w; ++x) {
          const SInt32 b = shift + x;
          // Bit 7 is the leftmost pixel. With left = 10 the shift is 2, so column 6 reads b = 8,
          // the top bit of the next source byte.
          if (s[b >> 3] & (0x80u >> (b & 7))) d[x >> 3] |= static_cast<unsigned char>(0x80u >> (x & 7));
        }
        for (SInt32 i = 0; i < bytes; ++i) d[i] = put(d[i]);
      }
      break;
    }
    case 2:
    case 4: {
      const SInt32 perByte = 8 / size;
      const SInt32 mask = (1 << size) - 1;
      const SInt32 first = left % perByte;
      for (SInt32 y = 0; y < h; ++y) {
        const unsigned char* s = start + SInt64(y) * R;
        unsigned char* d = dst + SInt64(y) * tileRowBytes;
        for (SInt32 x = 0; x < w; ++x) {
          const SInt32 px = first + x;
          // The first pixel sits in the highest bits: at 2 bits the four pixels of a byte need
          // shifts of 6, 4, 2 and 0.
          const SInt32 shift = 8 - size * (px % perByte + 1);
          const unsigned char v = static_cast<unsigned char>((s[px / perByte] >> shift) & mask);
          d[x] = put(mHasGreyLevels ? mGreyLevels[v] : v);
        }
      }
      break;
    }
    case 8: {
      bool indices = true;
      if (mode() == kImageModeIndexedColor && pm.pmTable) {
        const bool answered = CopyCTableToTile(w, h, start, R, tile, mPixMap);
        if (answered) givePalette = false;
        // A grey tile of a colour map keeps the luminance just written.
        if (!answered && tile->mode() == kImageModeGrayScale) indices = false;
      } else if (pm.pmTable && mode() == kImageModeGrayScale) {
        givePalette = false;
      }
      if (indices) {
        // Reads from the map and not from the tile, so rows that CopyCTableToTile has already
        // filled are simply written again, with the polarity applied once.
        for (SInt32 y = 0; y < h; ++y) {
          const unsigned char* s = start + SInt64(y) * R;
          unsigned char* d = dst + SInt64(y) * tileRowBytes;
          for (SInt32 x = 0; x < w; ++x) d[x] = put(s[x]);
        }
      }
      break;
    }
    case 16: {
      const bool little = pm.pixelFormat == k16LE555PixelFormat;
      const SInt64 col = tile->colBytes(), plane = tile->planeBytes();
      for (SInt32 y = 0; y < h; ++y) {
        const unsigned char* s = start + SInt64(y) * R;
        unsigned char* d = dst + SInt64(y) * tileRowBytes;
        for (SInt32 x = 0; x < w; ++x) {
          const UInt32 v = little ? (UInt32(s[2 * x + 1]) << 8) | s[2 * x] : (UInt32(s[2 * x]) << 8) | s[2 * x + 1];
          unsigned char* p = d + x * col;
          // Each 5-bit component moves to the top of its byte, so the largest value is 31 << 3 =
          // 248. Stepping by `col` per pixel and by `plane` per component serves interleaved and
          // planar tiles alike.
          p[0] = put(static_cast<unsigned char>(((v >> 10) & 31) << 3));
          p[plane] = put(static_cast<unsigned char>(((v >> 5) & 31) << 3));
          p[2 * plane] = put(static_cast<unsigned char>((v & 31) << 3));
        }
      }
      break;
    }
    case 32: {
      const bool bgra = pm.pixelFormat == k32BGRAPixelFormat;
      const SInt64 col = tile->colBytes(), plane = tile->planeBytes();
      for (SInt32 y = 0; y < h; ++y) {
        const unsigned char* s = start + SInt64(y) * R;
        unsigned char* d = dst + SInt64(y) * tileRowBytes;
        for (SInt32 x = 0; x < w; ++x) {
          const unsigned char* px = s + 4 * SInt64(x);
          unsigned char* p = d + x * col;
          // Bytes alpha, red, green, blue; or blue, green, red, alpha.
          p[0] = put(bgra ? px[2] : px[1]);
          p[plane] = put(bgra ? px[1] : px[2]);
          p[2 * plane] = put(bgra ? px[0] : px[3]);
        }
      }
      break;
    }
    default: return;
  }
  // Reached with givePalette still set when no branch above has settled the matter; the tile then
  // takes the palette that BuildPMap gave the engine.
  if (givePalette && (tile->mode() == kImageModeIndexedColor || tile->mode() == kImageModeGrayScale)) {
    SPaletteInfo palette;
    GetColorPalette(palette);
    tile->SetColorPalette(palette);
  }
}
