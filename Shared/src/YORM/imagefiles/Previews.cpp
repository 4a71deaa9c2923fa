// Preview pictures kept in an image file's resources, thumbnails drawn from
// them, the icon data of a picture, and the picture shown when a file has
// no preview.
#include <algorithm>
#include <cstring>
#include <memory>

#include "foundation/Utilities.h"
#include "imagefiles/CImageFile.h"
#include "imagefiles/Thumbnails.h"
#include "pixels/CEncapsulatedPixelEngine.h"
#include "pixels/CRasterPixelEngine.h"
#include "toolbox/ByteOrder.h"
#include "toolbox/Memory.h"
#include "toolbox/QDOffscreen.h"
#include "toolbox/QDText.h"
#include "toolbox/Quickdraw.h"
#include "toolbox/Resources.h"
#include "toolbox/TextUtils.h"

namespace {

// The current resource file is restored and the file opened for reading a
// preview is closed, whatever way the reader leaves.
class PreviewResourceFile {
public:
  explicit PreviewResourceFile(ResFileRefNum ref) : mSaved(CurResFile()), mRef(ref) {
    if (mRef != kResFileNotOpened) UseResFile(mRef);
  }
  ~PreviewResourceFile() {
    if (mRef != kResFileNotOpened) CloseResFile(mRef);
    UseResFile(mSaved);
  }
  PreviewResourceFile(const PreviewResourceFile&) = delete;
  PreviewResourceFile& operator=(const PreviewResourceFile&) = delete;
  bool IsOpen() const { return mRef != kResFileNotOpened; }

private:
  ResFileRefNum mSaved;
  ResFileRefNum mRef;
};

// The 'pnot' record as the file holds it (big-endian): modification date,
// version, then the previewed resource's type and id, either packed (type at
// 6, id at 10) or with the type on a four-byte boundary (type at 8, id at 12).
bool PnotEntry(Handle pnot, SInt32 typeAt, OSType* type, SInt16* id) {
  if (pnot == nullptr || *pnot == nullptr) return false;
  const SInt32 size = GetHandleSize(pnot);
  if (size < typeAt + 6) return false;
  const auto* p = reinterpret_cast<const unsigned char*>(*pnot);
  *type = bigendian::Get32(p + typeAt);
  *id = bigendian::GetS16(p + typeAt + 4);
  return true;
}

// Detaches a resource so that it outlives its file, answering it as a picture.
PicHandle Detached(Handle h) {
  if (h == nullptr) return nullptr;
  DetachResource(h);
  return reinterpret_cast<PicHandle>(h);
}

bool IsSquare(Handle h) {
  Rect r;
  if (h == nullptr || QDGetPictureBounds(reinterpret_cast<PicHandle>(h), &r) == nullptr) return true;
  return (r.right - r.left) == (r.bottom - r.top);
}

// The preview id a thumbnail is drawn from: the 'pnot' record's id when it
// names a picture, in either layout; -1 when there is none.
SInt16 ThumbnailPreviewID() {
  Handle pnot = Get1IndResource('pnot', 1);
  OSType type = 0;
  SInt16 id = -1;
  if (PnotEntry(pnot, 8, &type, &id) && type == 'PICT') return id;
  OSType packedType = 0;
  SInt16 packedID = -1;
  if (PnotEntry(pnot, 6, &packedType, &packedID) && packedType == 'PICT' && packedID == 0x4354) return packedID;
  return -1;
}

// The picture a thumbnail is drawn from, detached from its file, or null.
PicHandle ThumbnailPicture() {
  const SInt16 preview = ThumbnailPreviewID();
  if (preview == -1) return Detached(Get1IndResource('PICT', 1));
  const ResourceCount count = Count1Resources('PICT');
  if (count <= 1) return Detached(Get1Resource('PICT', preview));
  static const unsigned char kPreviewName[] = {7, 'P', 'r', 'e', 'v', 'i', 'e', 'w'};
  Handle last = nullptr;
  for (ResourceCount i = 1; i <= count; ++i) {
    last = Get1IndResource('PICT', i);
    if (last == nullptr) continue;
    ResID id = 0;
    ResType type = 0;
    Str255 name;
    name[0] = 0;
    GetResInfo(last, &id, &type, name);
    if ((id != preview && EqualString(name, kPreviewName, false, false)) || !IsSquare(last)) return Detached(last);
  }
  if (last == nullptr) last = Get1Resource('PICT', preview);
  return Detached(last);
}

// Draws into an offscreen world of its own and restores the port.
class OffscreenDrawing {
public:
  OffscreenDrawing(SInt16 depth, const Rect& bounds) {
    GetGWorld(&mSavedPort, &mSavedDevice);
    mError = NewGWorld(&mWorld, depth, &bounds, nullptr, nullptr, 0);
    if (mError == noErr && mWorld != nullptr) {
      mPixels = GetGWorldPixMap(mWorld);
      if (!LockPixels(mPixels)) mError = memFullErr;
    }
    if (mError == noErr && mWorld != nullptr) SetGWorld(mWorld, nullptr);
  }
  ~OffscreenDrawing() {
    SetGWorld(mSavedPort, mSavedDevice);
    if (mWorld != nullptr) {
      if (mPixels != nullptr) UnlockPixels(mPixels);
      DisposeGWorld(mWorld);
    }
  }
  OffscreenDrawing(const OffscreenDrawing&) = delete;
  OffscreenDrawing& operator=(const OffscreenDrawing&) = delete;

  bool ok() const { return mError == noErr && mWorld != nullptr; }
  QDErr error() const { return mError; }
  PixMapHandle pixels() const { return mPixels; }
  const unsigned char* row(SInt32 y) const {
    return reinterpret_cast<const unsigned char*>(GetPixBaseAddr(mPixels)) + SInt64(y) * GetPixRowBytes(mPixels);
  }

private:
  CGrafPtr mSavedPort = nullptr;
  GDHandle mSavedDevice = nullptr;
  GWorldPtr mWorld = nullptr;
  PixMapHandle mPixels = nullptr;
  QDErr mError = noErr;
};

void WhiteBackBlackFore() {
  const RGBColor white = {0xFFFF, 0xFFFF, 0xFFFF}, black = {0, 0, 0};
  RGBBackColor(&white);
  RGBForeColor(&black);
}

// The picture's frame fitted into 32 x 32 from the top-left corner with its
// proportions kept.
Rect IconTarget(PicHandle picture) {
  Rect frame;
  Rect target = {0, 0, 32, 32};
  if (QDGetPictureBounds(picture, &frame) == nullptr) return target;
  const SInt32 w = frame.right - frame.left, h = frame.bottom - frame.top;
  if (w <= 0 || h <= 0) return target;
  if (w < h)
    target.right = SInt16(32.0 / h * w);
  else
    target.bottom = SInt16(32.0 / w * h);
  return target;
}

// Draws the icon picture and its frame into the current offscreen world.
void DrawIcon(PicHandle picture, const Rect& target) {
  const Rect all = {0, 0, 32, 32};
  WhiteBackBlackFore();
  EraseRect(&all);
  DrawPicture(picture, &target);
  FrameRect(&target);
}

}  // namespace

PicHandle CImageFile::GetPreview() const {
  const FSSpec& spec = mFileSpec;
  const ResFileRefNum ref = FSpOpenResFile(&spec, 1);
  if (ref == kResFileNotOpened || ResError() != noErr) return nullptr;
  PreviewResourceFile file(ref);
  if (Handle h = Get1Resource('PICT', 256)) return Detached(h);
  if (Handle pnot = Get1IndResource('pnot', 1)) {
    OSType type = 0;
    SInt16 id = 0;
    if (!PnotEntry(pnot, 6, &type, &id) || type != 'PICT') return nullptr;
    return Detached(Get1Resource('PICT', id));
  }
  return Detached(Get1IndResource('PICT', 1));
}

SInt32 CImageFile::GetThumbnail(SInt32 width, SInt32 height, CEncapsulatedPixelEngine** result) const {
  if (result) *result = nullptr;
  if (width < 1) {
    LOGPROC("hdimension is illegal (%d)", int(width));
    return kThumbnailNoTiles;
  }
  if (height < 1) {
    LOGPROC("vdimension is illegal (%d)", int(height));
    return kThumbnailBadHeight;
  }
  FSRef fileRef;
  const FSSpec& spec = mFileSpec;
  if (const OSErr err = FSpMakeFSRef(&spec, &fileRef); err != noErr) {
    LOGPROC("FSpMakeFSRef failed. Error %d.\n", int(err));
    return kThumbnailDone;
  }
  ResFileRefNum ref = kResFileNotOpened;
  HFSUniStr255 fork;
  FSGetResourceForkName(&fork);
  if (FSOpenResourceFile(&fileRef, fork.length, fork.unicode, 1, &ref) != noErr) {
    FSGetDataForkName(&fork);
    if (FSOpenResourceFile(&fileRef, fork.length, fork.unicode, 1, &ref) != noErr) ref = kResFileNotOpened;
  }
  if (ref == kResFileNotOpened || ResError() != noErr) return kThumbnailDone;
  PicHandle picture = nullptr;
  {
    PreviewResourceFile file(ref);
    picture = ThumbnailPicture();
  }
  if (picture == nullptr) return kThumbnailDone;
  // The detached picture belongs to this reader once drawn.
  struct Kill {
    PicHandle p;
    ~Kill() { KillPicture(p); }
  } kill{picture};
  const Rect bounds = {0, 0, SInt16(std::min<SInt32>(height, 32767)), SInt16(std::min<SInt32>(width, 32767))};
  OffscreenDrawing offscreen(32, bounds);
  if (!offscreen.ok()) {
    if (offscreen.error() == paramErr)
      LOGPROC("NewGWorld doesn't like its parameters. targetRect (TLBR) = {%d,%d,%d,%d}", 0, 0, int(height),
              int(width));
    else
      LOGPROC("NewGWorld returned err %d", int(offscreen.error()));
    return kThumbnailNoOffscreen;
  }
  const RGBColor white = {0xFFFF, 0xFFFF, 0xFFFF};
  RGBBackColor(&white);
  EraseRect(&bounds);
  DrawPicture(picture, &bounds);
  CRasterPixelEngine raster(offscreen.pixels(), true);
  if (result) *result = CreateCEncapsulatedPixelEngine(raster);
  return kThumbnailDone;
}

PicHandle CImageFile::BuildNoPreviewPicture(SInt32 width, SInt32 height) {
  width = std::clamp<SInt32>(width, 1, 32767);
  height = std::clamp<SInt32>(height, 1, 32767);
  const Rect frame = {0, 0, SInt16(height), SInt16(width)};
  // Recorded in a port of its own, so that no state of the caller's port
  // changes.
  const Rect one = {0, 0, 1, 1};
  OffscreenDrawing port(8, one);
  if (!port.ok()) return nullptr;
  PicHandle picture = OpenPicture(&frame);
  if (picture == nullptr) return nullptr;
  WhiteBackBlackFore();
  EraseRect(&frame);
  TextFont(applFont);
  TextSize(9);
  TextFace(normal);
  static const unsigned char kNo[] = {2, 'N', 'o'};
  static const unsigned char kPreview[] = {7, 'P', 'r', 'e', 'v', 'i', 'e', 'w'};
  static const unsigned char kSupplied[] = {8, 'S', 'u', 'p', 'p', 'l', 'i', 'e', 'd'};
  static const unsigned char* const kLines[] = {kNo, kPreview, kSupplied};
  for (SInt32 i = 0; i < 3; ++i) {
    MoveTo(SInt16((width - StringWidth(kLines[i])) / 2), SInt16(height / 2 - 10 + 10 * i));
    DrawString(kLines[i]);
  }
  FrameRect(&frame);
  ClosePicture();
  return picture;
}

Handle MakeICONResHandle(PicHandle picture) {
  const Rect all = {0, 0, 32, 32};
  OffscreenDrawing offscreen(1, all);
  if (!offscreen.ok() || picture == nullptr) return nullptr;
  const Rect target = IconTarget(picture);
  DrawIcon(picture, target);
  Handle h = NewHandle(256);
  if (h == nullptr) return nullptr;
  auto* out = reinterpret_cast<unsigned char*>(*h);
  for (SInt32 y = 0; y < 32; ++y) std::memcpy(out + 4 * y, offscreen.row(y), 4);
  EraseRect(&target);
  PaintRect(&target);
  for (SInt32 y = 0; y < 32; ++y) std::memcpy(out + 128 + 4 * y, offscreen.row(y), 4);
  return h;
}

Handle MakeICL8ResHandle(PicHandle picture) {
  const Rect all = {0, 0, 32, 32};
  OffscreenDrawing offscreen(8, all);
  if (!offscreen.ok() || picture == nullptr) return nullptr;
  DrawIcon(picture, IconTarget(picture));
  Handle h = NewHandle(1024);
  if (h == nullptr) return nullptr;
  auto* out = reinterpret_cast<unsigned char*>(*h);
  for (SInt32 y = 0; y < 32; ++y) std::memcpy(out + 32 * y, offscreen.row(y), 32);
  return h;
}
