// Graphics worlds and pixel maps of the QuickDraw stand-in.  A world is a
// port record with its own pixel map, pixel memory (a locked Memory Manager
// handle from the application heap or temporary memory, or the caller's
// buffer), colour table and device.  Pixel memory does not move or get
// purged, so LockPixels always succeeds and baseAddr stays valid.

#include <algorithm>
#include <cstring>
#include <new>
#include <unordered_map>

#include "QDInternal.h"

namespace {

// The record behind a GWorldPtr.
struct GWorldRecord : OpaqueGrafPtr {
  Handle pixels = nullptr;     // null for caller-owned memory
  GWorldFlags pixelState = 0;  // pixelsLocked / pixelsPurgeable as the caller set them
};

// Live worlds by pixel map, for the calls that are given only the map.
std::unordered_map<PixMapHandle, GWorldRecord*>& Worlds() {
  // The map is allocated once and not deleted, so it can still be used by code that runs while the
  // program exits.
  static auto* worlds = new std::unordered_map<PixMapHandle, GWorldRecord*>;
  return *worlds;
}

// The portKind check is what makes the downcast valid: a window port or a null pointer gives null.
// NewWorld sets portKind only once the record is complete.
GWorldRecord* AsGWorld(GWorldPtr gw) {
  if (!gw || gw->portKind != kQDPortKindGWorld) return nullptr;
  return static_cast<GWorldRecord*>(gw);
}

bool ValidDepth(int d) { return d == 1 || d == 2 || d == 4 || d == 8 || d == 16 || d == 32; }

// A new handle holding a copy of a colour table (also of the static tables
// of the virtual screen, which are not Memory Manager blocks).
CTabHandle CopyTable(CTabHandle src) {
  // A null source gives null just as a failed allocation does; callers treat both as no table.
  if (!src || !*src) return nullptr;
  int32_t n = qd::TableEntries(src);
  Handle h = NewHandleClear(ColorTableSize(n));
  if (!h) return nullptr;
  ColorTable* ct = reinterpret_cast<ColorTable*>(*h);
  // The source is dereferenced again here because the allocation above may have moved its block.
  ct->ctSeed = (*src)->ctSeed;
  ct->ctFlags = (*src)->ctFlags;
  // ctSize holds the index of the last entry, not the count: 256 entries are stored as 255.
  ct->ctSize = SInt16(n - 1);
  for (int32_t i = 0; i < n; ++i) ct->ctTable[i] = (*src)->ctTable[i];
  return reinterpret_cast<CTabHandle>(h);
}

// Depth and layout of a pixel format code or plain depth.
bool FormatInfo(UInt32 format, int* depth, OSType* pixelFormat) {
  // A pixelFormat of 0 means the usual layout for that depth. For an unknown code both outputs
  // stay untouched.
  switch (format) {
    case 1: case 2: case 4: case 8: case 16: case 32:
      *depth = int(format);
      *pixelFormat = 0;
      return true;
    case k1IndexedGrayPixelFormat: case k2IndexedGrayPixelFormat:
    // The indexed gray codes are the depth plus 0x20, so 0x28 gives a depth of 8.
    case k4IndexedGrayPixelFormat: case k8IndexedGrayPixelFormat:
      *depth = int(format - 0x20);
      *pixelFormat = 0;
      return true;
    case k16LE555PixelFormat: case k16BE565PixelFormat: case k16LE565PixelFormat:
      *depth = 16;
      *pixelFormat = format;
      return true;
    case k32BGRAPixelFormat: case k32ABGRPixelFormat: case k32RGBAPixelFormat:
      *depth = 32;
      *pixelFormat = format;
      return true;
    default: return false;
  }
}

// Sets the top row pixel by pixel, which works at depths below 8 bits too, then copies that row's
// bytes to the rows below.
void FillWhite(PixMapHandle pm) {
  qd::PixelView pv;
  if (!pv.Init(pm) || pv.bounds.Empty()) return;
  uint32_t white = pv.FromRGB(RGBColor{0xFFFF, 0xFFFF, 0xFFFF});
  for (int32_t h = pv.bounds.left; h < pv.bounds.right; ++h) pv.Set(h, pv.bounds.top, white);
  const size_t rb = size_t(pv.rowBytes);
  // Here v counts rows of memory from the base, not coordinates, so bounds that don't start at 0
  // make no difference.
  for (int32_t v = 1; v < pv.bounds.bottom - pv.bounds.top; ++v)
    std::memcpy(pv.base + size_t(v) * rb, pv.base, rb);
}

// Builds the parts of a world: pixel map, table, memory, device.  On
// failure everything made is released and the error answered.
struct WorldParts {
  PixMapHandle pm = nullptr;
  Handle pixels = nullptr;
  GDHandle device = nullptr;
  // There is no destructor doing this: on success the handles pass to a GWorldRecord, and each
  // failure path has to call Release itself. The table goes first because it is reached through
  // the map. The device's gdPMap is the same map, so it is not disposed a second time. Clearing
  // the fields makes a second call harmless.
  void Release() {
    if (pm) {
      if (*pm && (*pm)->pmTable) DisposeCTable((*pm)->pmTable);
      DisposeHandle(reinterpret_cast<Handle>(pm));
    }
    if (pixels) DisposeHandle(pixels);
    if (device) DisposeHandle(reinterpret_cast<Handle>(device));
    pm = nullptr;
    pixels = nullptr;
    device = nullptr;
  }
};

// The arguments are checked before anything is allocated, so those early returns leave parts
// empty; later failures call Release. Either way the caller has nothing to free after an error.
QDErr MakeParts(WorldParts& parts, int depth, OSType pixelFormat, const Rect& bounds, CTabHandle cTable,
                GWorldFlags flags, Ptr buffer, SInt32 bufferRowBytes) {
  const int32_t width = int32_t(bounds.right) - bounds.left;
  const int32_t height = int32_t(bounds.bottom) - bounds.top;
  if (width <= 0 || height <= 0) return qdParamErr;
  int32_t rowBytes;
  if (buffer) {
    rowBytes = bufferRowBytes;
    // A row must hold width times depth bits. Ten pixels at depth 1 need 10 bits, so 2 row bytes
    // pass and 1 is refused.
    if (rowBytes <= 0 || int64_t(rowBytes) * 8 < int64_t(width) * depth) return qdParamErr;
  } else {
    int32_t align = (flags & alignPix) ? 16 : 4;
    // Bits are rounded up to bytes, then to the alignment. Five pixels at depth 16 take 10 bytes,
    // which become 12, or 16 with alignPix.
    int64_t rb = (int64_t(width) * depth + 7) / 8;
    rowBytes = int32_t((rb + align - 1) / align * align);
  }
  // Row bytes live in 14 bits of the pixel map.
  if (rowBytes > 0x3FFE) return qdParamErr;
  const int64_t bytes = int64_t(rowBytes) * height;
  if (bytes > 0x7FFFFFFF) return memFullErr;

  Handle pmh = NewHandleClear(sizeof(PixMap));
  if (!pmh) return memFullErr;
  parts.pm = reinterpret_cast<PixMapHandle>(pmh);
  PixMap* pm = *parts.pm;
  // The flag bit marks the record as a pixel map rather than a bitmap. CopyBits depends on it when
  // UpdateGWorld passes these maps as BitMap pointers.
  pm->rowBytes = SInt16(rowBytes | kPixMapRowBytesFlag);
  pm->bounds = bounds;
  pm->pmVersion = 0;
  // Resolutions are 16.16 fixed-point numbers, so this is 72 dots per inch.
  pm->hRes = pm->vRes = 72 << 16;
  pm->pixelSize = SInt16(depth);
  pm->pixelFormat = pixelFormat;
  // Direct pixels have three components, of 5 bits each at depth 16 and 8 bits at depth 32;
  // indexed pixels have a single component as wide as the pixel.
  if (depth >= 16) {
    pm->pixelType = RGBDirect;
    pm->cmpCount = 3;
    pm->cmpSize = depth == 32 ? 8 : 5;
  } else {
    pm->pixelType = 0;
    pm->cmpCount = 1;
    pm->cmpSize = SInt16(depth);
  }
  // The caller's table is used only at indexed depths and when it has entries, and then as a copy,
  // so the world owns its table. Otherwise a system table is made, at direct depths as well.
  // Making the table may move the map's block, so from here the map is reached through *parts.pm
  // and not through pm.
  CTabHandle table;
  if (depth <= 8 && cTable && qd::TableEntries(cTable) > 0)
    table = CopyTable(cTable);
  else
    table = qd::NewSystemCTable(SInt16(depth));
  // The map was allocated cleared, so its pmTable is still null here and Release skips it.
  if (!table) {
    parts.Release();
    return memFullErr;
  }
  (*parts.pm)->pmTable = table;

  // With the caller's buffer, parts.pixels stays null, which later keeps ReleaseWorld from freeing
  // that memory. Its contents are left as they are.
  if (buffer) {
    (*parts.pm)->baseAddr = buffer;
  } else {
    OSErr err = noErr;
    parts.pixels = (flags & useTempMem) ? TempNewHandle(Size(bytes), &err) : NewHandle(Size(bytes));
    if (!parts.pixels) {
      parts.Release();
      return memFullErr;
    }
    // Lock before taking the address: baseAddr is a plain pointer and would dangle if the block
    // moved.
    HLock(parts.pixels);
    (*parts.pm)->baseAddr = *parts.pixels;
    // This comes last because it works through the map, which needs its bounds, depth, table and
    // address by now.
    FillWhite(parts.pm);
  }

  if (!(flags & noNewDevice)) {
    Handle gdh = NewHandleClear(sizeof(GDevice));
    if (!gdh) {
      parts.Release();
      return memFullErr;
    }
    parts.device = reinterpret_cast<GDHandle>(gdh);
    GDevice* gd = *parts.device;
    gd->gdType = depth >= 16 ? directType : clutType;
    gd->gdFlags = SInt16((1 << gdDevType) | (1 << ramInit) | (1 << noDriver) | (1 << allInit));
    // The device shares the world's map rather than owning a copy, so drawing to either reaches
    // the same pixels and the map is freed once.
    gd->gdPMap = parts.pm;
    gd->gdRect = bounds;
    gd->gdRefNum = 0;
  }
  return noErr;
}

// Frees the map, table, pixels and device but leaves the record and its regions, so UpdateGWorld
// can put new parts into the same record. The map leaves Worlds() before its handle is freed, so
// no later lookup finds a dead key.
void ReleaseWorld(GWorldRecord* gw) {
  if (gw->portPixMap) Worlds().erase(gw->portPixMap);
  if (gw->portPixMap) {
    PixMapHandle pm = gw->portPixMap;
    if (*pm && (*pm)->pmTable) DisposeCTable((*pm)->pmTable);
    DisposeHandle(reinterpret_cast<Handle>(pm));
    gw->portPixMap = nullptr;
  }
  if (gw->pixels) DisposeHandle(gw->pixels);
  gw->pixels = nullptr;
  if (gw->gworldDevice) {
    // If this device is current, switch to the main one before freeing it; otherwise GetGDevice
    // would return a disposed handle.
    if (GetGDevice() == gw->gworldDevice) SetGDevice(GetMainDevice());
    DisposeHandle(reinterpret_cast<Handle>(gw->gworldDevice));
  }
  gw->gworldDevice = nullptr;
}

// Common path of NewGWorld and NewGWorldFromPtr. After any error past the null check, *out is null
// and nothing stays allocated. The world is entered in Worlds() and registered as a port only when
// complete.
QDErr NewWorld(GWorldPtr* out, int depth, OSType pixelFormat, const Rect* boundsRect, CTabHandle cTable,
               GDHandle aGDevice, GWorldFlags flags, Ptr buffer, SInt32 rowBytes) {
  if (!out) return qdParamErr;
  *out = nullptr;
  if (!boundsRect) return qdParamErr;
  // Depth 0 takes the depth of the deepest device that the rectangle touches, read as global
  // coordinates, or of the main device if it touches none.
  if (depth == 0) {
    Rect global = *boundsRect;
    GDHandle max = GetMaxDevice(&global);
    if (!max) max = GetMainDevice();
    depth = (*(*max)->gdPMap)->pixelSize;
  }
  if (!ValidDepth(depth)) return cDepthErr;
  // An explicit format wins over the native-endian flag, and indexed depths are unaffected.
  if ((flags & kNativeEndianPixMap) && pixelFormat == 0) {
    if (depth == 32) pixelFormat = k32BGRAPixelFormat;
    if (depth == 16) pixelFormat = k16LE555PixelFormat;
  }
  WorldParts parts;
  QDErr err = MakeParts(parts, depth, pixelFormat, *boundsRect, cTable, flags, buffer, rowBytes);
  // MakeParts has already released whatever it made.
  if (err != noErr) return err;
  GWorldRecord* gw = new (std::nothrow) GWorldRecord();  // zeroed, then initialised
  if (!gw) {
    parts.Release();
    return memFullErr;
  }
  // The world's own device comes first, so aGDevice matters only when noNewDevice is given.
  GDHandle device = parts.device ? parts.device : (aGDevice ? aGDevice : GetMainDevice());
  qd::InitPortRecord(gw, parts.pm, device, *boundsRect);
  // A missing region means the port could not be set up. The record is not yet in Worlds() or
  // registered, so freeing the parts and the record undoes everything.
  if (!gw->visRgn || !gw->clipRgn) {
    DisposeRgn(gw->visRgn);
    DisposeRgn(gw->clipRgn);
    parts.Release();
    delete gw;
    return memFullErr;
  }
  gw->portKind = kQDPortKindGWorld;
  // UpdateGWorld reads these flags later: foreign pixels make it refuse, and temporary pixels make
  // it allocate the new memory from the same place.
  gw->portFlags = kQDPortFlagOwnPixMap | (buffer ? kQDPortFlagForeignPixels : 0) |
                  ((flags & useTempMem) ? kQDPortFlagTempPixels : 0);
  // Null when noNewDevice was given, so ReleaseWorld doesn't dispose a device that belongs to the
  // caller.
  gw->gworldDevice = parts.device;
  gw->pixels = parts.pixels;
  gw->pixelState = (flags & pixelsLocked) ? pixelsLocked : 0;
  Worlds()[gw->portPixMap] = gw;
  qd::RegisterPort(gw);
  *out = gw;
  return noErr;
}

}  // namespace

namespace qd {

bool IsWorldDevice(GDHandle gd) {
  // Worlds without their own device store null, so a null argument would otherwise match them.
  if (!gd) return false;
  for (const auto& entry : Worlds())
    if (entry.second->gworldDevice == gd) return true;
  return false;
}

}  // namespace qd

QDErr NewGWorld(GWorldPtr* offscreenGWorld, SInt16 pixelDepth, const Rect* boundsRect, CTabHandle cTable,
                GDHandle aGDevice, GWorldFlags flags) {
  QDErr err = NewWorld(offscreenGWorld, pixelDepth, 0, boundsRect, cTable, aGDevice, flags, nullptr, 0);
  qd::SetError(err);
  return err;
}

// The new world draws straight into newBuffer and does not free it, so the buffer must outlive the
// world.
QDErr NewGWorldFromPtr(GWorldPtr* offscreenGWorld, UInt32 pixelFormat, const Rect* boundsRect,
                       CTabHandle cTable, GDHandle aGDevice, GWorldFlags flags, Ptr newBuffer,
                       SInt32 rowBytes) {
  int depth = 0;
  OSType fmt = 0;
  QDErr err;
  if (!newBuffer)
    err = qdParamErr;
  else if (!FormatInfo(pixelFormat, &depth, &fmt))
    err = cDepthErr;
  else
    err = NewWorld(offscreenGWorld, depth, fmt, boundsRect, cTable, aGDevice, flags, newBuffer, rowBytes);
  // The first two errors are found before NewWorld runs, so the output is cleared here for them.
  if (err != noErr && offscreenGWorld) *offscreenGWorld = nullptr;
  qd::SetError(err);
  return err;
}

// The port is unregistered and stops being current before its memory goes, so QuickDraw keeps no
// pointer to a freed record. Null and ports that are not worlds are ignored.
void DisposeGWorld(GWorldPtr offscreenWorld) {
  GWorldRecord* gw = AsGWorld(offscreenWorld);
  if (!gw) return;
  qd::ForgetPort(gw);
  if (qd::CurrentPort() == gw) {
    qd::SetCurrentPort(nullptr);
    SetGDevice(GetMainDevice());
  }
  delete gw->rgnSave;
  gw->rgnSave = nullptr;
  DisposeRgn(gw->visRgn);
  DisposeRgn(gw->clipRgn);
  ReleaseWorld(gw);
  delete gw;
}

// Builds a complete second set of parts, copies the pixels if asked, then swaps them into the same
// record. The caller's GWorldPtr stays valid, but a rebuild replaces the pixel map handle, so
// callers must get it again with GetGWorldPixMap. The result is 0 when nothing was rebuilt,
// gwFlagErr on failure, and otherwise tells what changed.
GWorldFlags UpdateGWorld(GWorldPtr* offscreenGWorld, SInt16 pixelDepth, const Rect* boundsRect,
                         CTabHandle cTable, GDHandle aGDevice, GWorldFlags flags) {
  if (!offscreenGWorld || !boundsRect) {
    qd::SetError(qdParamErr);
    return gwFlagErr;
  }
  GWorldRecord* gw = AsGWorld(*offscreenGWorld);
  // With no world to update, this acts as NewGWorld and reports the new world as changed in depth
  // and memory.
  if (!gw) {
    QDErr err = NewGWorld(offscreenGWorld, pixelDepth, boundsRect, cTable, aGDevice, flags);
    return err == noErr ? GWorldFlags(newDepth | reallocPix) : gwFlagErr;
  }
  // The caller owns this memory, so it can't be reallocated here.
  if (gw->portFlags & kQDPortFlagForeignPixels) {
    qd::SetError(qdParamErr);
    return gwFlagErr;
  }
  PixMap* old = *gw->portPixMap;
  const int oldDepth = old->pixelSize;
  // Depth 0 keeps the present depth, whereas NewWorld would look at the devices.
  const int depth = pixelDepth == 0 ? oldDepth : pixelDepth;
  const Rect oldBounds = old->bounds;
  const bool depthChanged = depth != oldDepth;
  const bool sizeChanged = (oldBounds.right - oldBounds.left) != (boundsRect->right - boundsRect->left) ||
                           (oldBounds.bottom - oldBounds.top) != (boundsRect->bottom - boundsRect->top);
  // Direct depths ignore cTable, so a different table alone doesn't cause a rebuild there.
  const bool tableChanged = depth <= 8 && cTable && !qd::SameColors(cTable, old->pmTable);
  const bool moved = !EqualRect(&oldBounds, boundsRect);
  GWorldFlags result = 0;
  if (!depthChanged && !sizeChanged && !tableChanged) {
    if (moved) {
      // Same pixels, new coordinates.
      SInt16 dh = SInt16(boundsRect->left - oldBounds.left), dv = SInt16(boundsRect->top - oldBounds.top);
      // The map's bounds, port rectangle, visible region and device rectangle must move together,
      // or drawing would land at the wrong offset. For example, left going from 0 to 10 gives dh
      // 10.
      OffsetRect(&(*gw->portPixMap)->bounds, dh, dv);
      gw->portRect = *boundsRect;
      RectRgn(gw->visRgn, boundsRect);
      if (gw->gworldDevice) (*gw->gworldDevice)->gdRect = *boundsRect;
    }
    qd::SetError(noErr);
    return result;
  }
  if (!ValidDepth(depth)) {
    qd::SetError(cDepthErr);
    return gwFlagErr;
  }
  // A layout code belongs to one depth, so it is dropped when the depth changes.
  OSType fmt = (depth == oldDepth) ? old->pixelFormat : 0;
  WorldParts parts;
  // Memory source and device choice follow the existing world; the same bits in the caller's flags
  // have no effect.
  GWorldFlags makeFlags = (gw->portFlags & kQDPortFlagTempPixels) ? useTempMem : 0;
  if (!gw->gworldDevice) makeFlags |= noNewDevice;
  // The old table is passed on only at the same depth. MakeParts copies it, so ReleaseWorld can
  // free the original below.
  QDErr err = MakeParts(parts, depth, fmt, *boundsRect, cTable ? cTable : (depth == oldDepth ? old->pmTable : nullptr),
                        makeFlags, nullptr, 0);
  // The old world has not been touched yet, so it remains usable after a failure.
  if (err != noErr) {
    qd::SetError(err);
    return gwFlagErr;
  }
  // The copy needs both maps alive, so it runs before ReleaseWorld. Without either flag the new
  // pixels stay white.
  if (flags & (clipPix | stretchPix)) {
    const BitMap* src = reinterpret_cast<const BitMap*>(*gw->portPixMap);
    const BitMap* dst = reinterpret_cast<const BitMap*>(*parts.pm);
    Rect dstRect = *boundsRect;
    Rect srcRect = oldBounds;
    // Keeping the old size in dstRect avoids scaling. Going from 100 to 60 pixels wide, the right
    // 40 fall outside the new map; going from 50 to 80, the last 30 stay white.
    if (!(flags & stretchPix)) {
      // Same pixels at the same place relative to the top-left corner.
      dstRect = Rect{boundsRect->top, boundsRect->left, SInt16(boundsRect->top + (oldBounds.bottom - oldBounds.top)),
                     SInt16(boundsRect->left + (oldBounds.right - oldBounds.left))};
    }
    CopyBits(src, dst, &srcRect, &dstRect, (flags & ditherPix) ? ditherCopy : srcCopy, nullptr);
  }
  // Must be read before ReleaseWorld, which makes the main device current if this one was.
  const bool wasCurrentDevice = gw->gworldDevice && GetGDevice() == gw->gworldDevice;
  ReleaseWorld(gw);
  gw->portPixMap = parts.pm;
  Worlds()[parts.pm] = gw;
  gw->pixels = parts.pixels;
  gw->gworldDevice = parts.device;
  // A world without its own device keeps the one it was created with.
  if (parts.device) gw->device = parts.device;
  if (wasCurrentDevice && parts.device) SetGDevice(parts.device);
  gw->portRect = *boundsRect;
  RectRgn(gw->visRgn, boundsRect);
  if (depthChanged) result |= newDepth;
  if (sizeChanged || depthChanged) result |= reallocPix;
  if (tableChanged) result |= mapPix;
  // Reached only after a rebuild, so these bits are not reported when the pixels were left in
  // place.
  if (flags & clipPix) result |= clipPix;
  if (flags & stretchPix) result |= stretchPix;
  qd::SetError(noErr);
  return result;
}

void GetGWorld(CGrafPtr* port, GDHandle* gdh) {
  if (port) *port = qd::CurrentPort();
  if (gdh) *gdh = GetGDevice();
}

// The world's own device wins even over a given gdh, so its port and device stay paired. Otherwise
// a known gdh is used, then the port's device; if there is none, the current device stays. A null
// port changes nothing.
void SetGWorld(CGrafPtr port, GDHandle gdh) {
  if (!port) return;
  qd::SetCurrentPort(port);
  GWorldRecord* gw = AsGWorld(port);
  if (gw && gw->gworldDevice)
    SetGDevice(gw->gworldDevice);
  else if (gdh && qd::IsKnownDevice(gdh))
    SetGDevice(gdh);
  else if (port->device)
    SetGDevice(port->device);
}

PixMapHandle GetGWorldPixMap(GWorldPtr offscreenGWorld) {
  return offscreenGWorld ? offscreenGWorld->portPixMap : nullptr;
}

// For a port without its own device, answers the device recorded in the port, or the main one.
GDHandle GetGWorldDevice(GWorldPtr offscreenGWorld) {
  if (!offscreenGWorld) return nullptr;
  GWorldRecord* gw = AsGWorld(offscreenGWorld);
  if (gw && gw->gworldDevice) return gw->gworldDevice;
  return offscreenGWorld->device ? offscreenGWorld->device : GetMainDevice();
}

namespace {
// The world whose pixel map this is, if any (the pixel state lives there).
GWorldRecord* WorldOfPixMap(PixMapHandle pm) {
  if (!pm) return nullptr;
  auto it = Worlds().find(pm);
  return it == Worlds().end() ? nullptr : it->second;
}
}  // namespace

// Just records the flag, for a map that belongs to a world. The answer depends on baseAddr alone,
// so a map without a world can succeed too.
Boolean LockPixels(PixMapHandle pm) {
  if (!pm || !*pm) return false;
  if (GWorldRecord* gw = WorldOfPixMap(pm)) gw->pixelState |= pixelsLocked;
  return (*pm)->baseAddr != nullptr;
}

// Clears only the recorded flag; the handle locked in MakeParts stays locked, so baseAddr remains
// valid.
void UnlockPixels(PixMapHandle pm) {
  if (GWorldRecord* gw = WorldOfPixMap(pm)) gw->pixelState &= ~GWorldFlags(pixelsLocked);
}

GWorldFlags GetPixelsState(PixMapHandle pm) {
  if (GWorldRecord* gw = WorldOfPixMap(pm)) return gw->pixelState;
  return 0;
}

void SetPixelsState(PixMapHandle pm, GWorldFlags state) {
  // Other bits are dropped, so GetPixelsState returns nothing but these two.
  if (GWorldRecord* gw = WorldOfPixMap(pm)) gw->pixelState = state & (pixelsLocked | pixelsPurgeable);
}

Boolean PixMap32Bit(PixMapHandle pmHandle) { return pmHandle && *pmHandle && (*pmHandle)->pixelSize == 32; }

void AllowPurgePixels(PixMapHandle pm) {
  if (GWorldRecord* gw = WorldOfPixMap(pm)) gw->pixelState |= pixelsPurgeable;
}

void NoPurgePixels(PixMapHandle pm) {
  if (GWorldRecord* gw = WorldOfPixMap(pm)) gw->pixelState &= ~GWorldFlags(pixelsPurgeable);
}

// ---------------------------------------------------------------------------
// Pixel maps

PixMapHandle NewPixMap() {
  // The new map takes depth and format from the current device, or 32-bit direct when there is
  // none. Its bounds, baseAddr and row length stay zero for the caller to fill in.
  Handle h = NewHandleClear(sizeof(PixMap));
  if (!h) {
    qd::SetError(memFullErr);
    return nullptr;
  }
  PixMapHandle pm = reinterpret_cast<PixMapHandle>(h);
  GDHandle gd = GetGDevice();
  const PixMap* devPM = (gd && *gd && (*gd)->gdPMap) ? *(*gd)->gdPMap : nullptr;
  PixMap* p = *pm;
  p->rowBytes = SInt16(kPixMapRowBytesFlag);
  p->hRes = p->vRes = 72 << 16;
  if (devPM) {
    p->pixelType = devPM->pixelType;
    p->pixelSize = devPM->pixelSize;
    p->cmpCount = devPM->cmpCount;
    p->cmpSize = devPM->cmpSize;
    p->pixelFormat = devPM->pixelFormat;
  } else {
    p->pixelType = RGBDirect;
    p->pixelSize = 32;
    p->cmpCount = 3;
    p->cmpSize = 8;
  }
  CTabHandle t = devPM && devPM->pmTable ? CopyTable(devPM->pmTable) : nullptr;
  // Also covers a failed copy of the device's table.
  if (!t) t = qd::NewSystemCTable((*pm)->pixelSize);
  if (!t) {
    DisposeHandle(h);
    qd::SetError(memFullErr);
    return nullptr;
  }
  (*pm)->pmTable = t;
  qd::SetError(noErr);
  return pm;
}

// Frees the map and its table but not the pixels at baseAddr. A world's map must not be passed
// here, since ReleaseWorld disposes it as well.
void DisposePixMap(PixMapHandle pm) {
  if (!pm) return;
  if (*pm && (*pm)->pmTable) DisposeCTable((*pm)->pmTable);
  DisposeHandle(reinterpret_cast<Handle>(pm));
}

void CopyPixMap(PixMapHandle srcPM, PixMapHandle dstPM) {
  if (!srcPM || !dstPM || !*srcPM || !*dstPM || srcPM == dstPM) return;
  // Save the destination's table handle first, because the memcpy overwrites it with the source's.
  // baseAddr is copied as a pointer, so both maps then share the same pixels.
  CTabHandle dstTable = (*dstPM)->pmTable;
  CTabHandle srcTable = (*srcPM)->pmTable;
  std::memcpy(*dstPM, *srcPM, sizeof(PixMap));
  // The table's contents are copied into the destination's own table.
  if (srcTable) {
    int32_t n = qd::TableEntries(srcTable);
    if (!dstTable) {
      dstTable = CopyTable(srcTable);
    } else {
      SetHandleSize(reinterpret_cast<Handle>(dstTable), ColorTableSize(n));
      // If the table can't be resized, the destination keeps its old colours.
      if (MemError() == noErr) {
        (*dstTable)->ctSeed = (*srcTable)->ctSeed;
        (*dstTable)->ctFlags = (*srcTable)->ctFlags;
        (*dstTable)->ctSize = SInt16(n - 1);
        for (int32_t i = 0; i < n; ++i) (*dstTable)->ctTable[i] = (*srcTable)->ctTable[i];
      }
    }
  }
  (*dstPM)->pmTable = dstTable;
}
