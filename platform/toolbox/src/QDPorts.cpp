// Ports, devices and drawing state of the QuickDraw stand-in: the current
// port and device, the virtual screen, port records and their accessors,
// the pen, colours, clipping, origins and coordinate conversion.

#include <algorithm>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "QDInternal.h"
#include "toolbox/Appearance.h"

// Keeps the drawing state that the rest of the toolbox reads: one in-memory screen, a current
// port, a current device, and the fields held in each port record. The screen is built on first
// demand, and CurrentPort falls back to the screen's own port, so the classic calls can use its
// result without a null check. OpenCPort and CloseCPort bracket a port's life and keep the set of
// open ports in step. Setters for pen, colour and clip write the port first and then tell its
// picture recorder, if it has one. Local coordinates are those of the pixel map's bounds, which
// SetOrigin shifts.
QDPictureRecorder::~QDPictureRecorder() = default;

namespace qd {

namespace {

QDErr gError = noErr;
// The top bit set means no highlight request is pending. LMSetHiliteMode can clear it, and
// TakeHiliteMode sets it again.
UInt8 gHiliteMode = 0xFF;
// Default text flags, copied into a port by InitPortRecord. A change here does not reach ports
// that are already set up.
UInt32 gTextFlags = 0;
// Null means no port has been chosen. The next CurrentPort call then puts the screen's port here.
GrafPtr gPort = nullptr;
GDHandle gDevice = nullptr;
SInt32 gRandomSeed = 1;

// The virtual screen: one device whose records are static (they are not
// Memory Manager blocks and must not be disposed of).
struct Screen {
  GDevice device{};
  // A handle is a pointer to a pointer, so the address of this field serves as the device's
  // GDHandle. pixMapPtr and tablePtr play the same part, which is why the struct must stay at one
  // address.
  GDPtr devicePtr = &device;
  PixMap pixMap{};
  PixMapPtr pixMapPtr = &pixMap;
  // A direct device's dummy colour table: header only, no entries.
  ColorTable table{};
  CTabPtr tablePtr = &table;
  std::vector<uint8_t> pixels;
  GrafPort port{};
  bool portReady = false;
  SInt16 width = 1024, height = 768, depth = 32;
};

Screen& TheScreen() {
  static Screen* s = [] {
    Screen* sc = new Screen;  // lives for the whole process
    return sc;
  }();
  return *s;
}

// Rebuilds pixels, pixel map and device from width, height and depth, reusing the same records so
// that handles to them stay valid. The port is not touched, so a caller that changes the size must
// set it up again.
void BuildScreen(Screen& s) {
  // Rows are padded to a multiple of four bytes. At 1024 pixels of 32 bits, (32768 + 31) / 32 * 4
  // gives 4096; at 1023 pixels of 8 bits, (8184 + 31) / 32 * 4 gives 1024 rather than 1023.
  const int32_t rowBytes = ((int32_t(s.width) * s.depth + 31) / 32) * 4;
  s.pixels.assign(size_t(rowBytes) * size_t(s.height), 0);
  PixMap& pm = s.pixMap;
  pm = PixMap{};
  pm.baseAddr = reinterpret_cast<Ptr>(s.pixels.data());
  // The flag marks the record as a PixMap rather than a BitMap. Code that wants the row length has
  // to mask it off, as GetPixRowBytes does.
  pm.rowBytes = SInt16(rowBytes | kPixMapRowBytesFlag);
  pm.bounds = Rect{0, 0, s.height, s.width};
  pm.hRes = pm.vRes = 72 << 16;
  pm.pixelSize = s.depth;
  if (s.depth >= 16) {
    pm.pixelType = RGBDirect;
    pm.cmpCount = 3;
    pm.cmpSize = s.depth == 32 ? 8 : 5;
  } else {
    pm.cmpCount = 1;
    pm.cmpSize = s.depth;
  }
  s.table = ColorTable{};
  s.table.ctSeed = s.depth;
  // ctSize holds the number of entries less one, so -1 stands for an empty table.
  s.table.ctSize = -1;
  pm.pmTable = &s.tablePtr;
  // Start white.
  PixelView pv;
  // Only direct depths are painted here. An 8-bit screen keeps the zero fill from assign, since
  // its colour table is attached later, in QDSetVirtualScreen.
  if (s.depth >= 16 && pv.Init(reinterpret_cast<const BitMap*>(&pm))) {
    uint32_t white = pv.FromRGB(RGBColor{0xFFFF, 0xFFFF, 0xFFFF});
    for (int32_t v = 0; v < s.height; ++v)
      for (int32_t h = 0; h < s.width; ++h) pv.Set(h, v, white);
  }
  GDevice& gd = s.device;
  gd = GDevice{};
  gd.gdType = s.depth >= 16 ? directType : clutType;
  // Each attribute constant is a bit number, not a mask, hence the shifts. TestDeviceAttribute
  // shifts the other way to read them.
  gd.gdFlags = SInt16((1 << gdDevType) | (1 << ramInit) | (1 << mainScreen) | (1 << screenDevice) |
                      (1 << screenActive) | (1 << allInit));
  gd.gdPMap = &s.pixMapPtr;
  gd.gdRect = pm.bounds;
  gd.gdNextGD = nullptr;
}

Screen& ReadyScreen() {
  Screen& s = TheScreen();
  // A null base address is the sign that the screen has not been built. Building late lets
  // QDSetVirtualScreen choose the size before anything uses the default one.
  if (!s.pixMap.baseAddr) BuildScreen(s);
  return s;
}

// Port records that are open: every port made by OpenCPort (windows and
// CreateNewPort) or by a graphics world, until CloseCPort or DisposeGWorld.
// The screen's own port is not in the set; it lives for the process.
std::unordered_set<GrafPtr>& OpenPorts() {
  static auto* ports = new std::unordered_set<GrafPtr>;
  return *ports;
}

}  // namespace

void RegisterPort(GrafPtr port) {
  // The set holds addresses only and does not own the records. Registering the same port twice has
  // no further effect.
  if (port) OpenPorts().insert(port);
}

void ForgetPort(GrafPtr port) {
  if (port) OpenPorts().erase(port);
}

bool IsOpenPort(GrafPtr port) {
  if (!port) return false;
  // The screen's port counts as open only once ScreenPort or an earlier call has set it up. Going
  // through TheScreen rather than ReadyScreen means that merely asking does not build the screen.
  if (port == &TheScreen().port) return TheScreen().portReady;
  return OpenPorts().count(port) != 0;
}

GrafPtr ScreenPort() {
  Screen& s = ReadyScreen();
  if (!s.portReady) {
    // The port is given the screen's own pixel map, not a copy as OpenCPort makes. A change to
    // that map through this port is therefore a change to the device's map too.
    InitPortRecord(&s.port, s.device.gdPMap, &s.devicePtr, s.pixMap.bounds);
    s.portReady = true;
  }
  return &s.port;
}

// Compares handles by address and does not follow gd itself, so a stale handle can be passed in.
// Devices outside the main list are left to IsWorldDevice.
bool IsKnownDevice(GDHandle gd) {
  if (!gd) return false;
  for (GDHandle d = MainDevice(); d; d = (*d)->gdNextGD)
    if (d == gd) return true;
  return IsWorldDevice(gd);
}

// Consumes a pending highlight request. With the mode at 0x7F the first call answers true and
// leaves 0xFF; the next call answers false until someone clears the top bit again.
bool TakeHiliteMode() {
  if (gHiliteMode & 0x80) return false;
  gHiliteMode |= 0x80;
  return true;
}

GDHandle MainDevice() { return &ReadyScreen().devicePtr; }

// Does not return null, because ScreenPort hands out the address of a static record. Many callers
// below dereference the result unchecked and rely on this.
GrafPtr CurrentPort() {
  if (!gPort) gPort = ScreenPort();
  return gPort;
}

// Null is allowed and means fall back to the screen's port at the next CurrentPort call. The
// public SetPort ignores null instead.
void SetCurrentPort(GrafPtr port) { gPort = port; }

void SetError(QDErr err) { gError = err; }

RGBColor ClassicColor(int32_t color) {
  switch (color) {
    case whiteColor: return RGBColor{0xFFFF, 0xFFFF, 0xFFFF};
    case yellowColor: return RGBColor{0xFFFF, 0xFFFF, 0};
    case magentaColor: return RGBColor{0xFFFF, 0, 0xFFFF};
    case redColor: return RGBColor{0xFFFF, 0, 0};
    case cyanColor: return RGBColor{0, 0xFFFF, 0xFFFF};
    case greenColor: return RGBColor{0, 0xFFFF, 0};
    case blueColor: return RGBColor{0, 0, 0xFFFF};
    // Black is the answer for blackColor and for any value that is not one of the classic
    // constants.
    default: return RGBColor{0, 0, 0};
  }
}

// Puts the drawing state of a port back to its defaults. It does not set portKind, portFlags,
// portRefCon or gworldDevice; those are up to whoever opens the port. The pixel map handle is
// stored as given, so ownership is recorded elsewhere, in portFlags.
void InitPortRecord(GrafPtr port, PixMapHandle pm, GDHandle device, const Rect& portRect) {
  port->device = device;
  port->portPixMap = pm;
  port->portVersion = SInt16(0xC000);
  port->grafVars = nullptr;
  port->chExtra = 0;
  port->pnLocHFrac = 0;
  port->portRect = portRect;
  // Regions that exist are reused, so a second initialisation does not allocate new ones. A caller
  // with a raw record must null both fields first, or garbage would be taken for a handle.
  if (!port->visRgn) port->visRgn = NewRgn();
  if (!port->clipRgn) port->clipRgn = NewRgn();
  RectRgn(port->visRgn, &portRect);
  // Covers nearly the whole 16-bit coordinate plane, so the clip restricts nothing until a caller
  // narrows it.
  SetRectRgn(port->clipRgn, -32767, -32767, 32767, 32767);
  // Zero bits in a pattern take the background colour and one bits the foreground, so the default
  // back pattern erases to the background while the pen and fill patterns below paint solid
  // foreground.
  std::memset(port->bkPat.pat, 0x00, 8);
  port->rgbFgColor = RGBColor{0, 0, 0};
  port->rgbBkColor = RGBColor{0xFFFF, 0xFFFF, 0xFFFF};
  port->pnLoc = Point{0, 0};
  port->pnSize = Point{1, 1};
  port->pnMode = patCopy;
  std::memset(port->pnPat.pat, 0xFF, 8);
  std::memset(port->fillPat.pat, 0xFF, 8);
  port->pnVis = 0;
  port->txFont = 0;
  port->txFace = 0;
  port->txMode = srcOr;
  port->txSize = 0;
  port->spExtra = 0;
  port->fgColor = blackColor;
  port->bkColor = whiteColor;
  port->colrBit = 0;
  port->patStretch = 0;
  port->picSave = nullptr;
  port->rgnSave = nullptr;
  port->polySave = nullptr;
  port->grafProcs = nullptr;
  port->picRecorder = nullptr;
  port->rgbOpColor = RGBColor{0, 0, 0};
  LMGetHiliteRGB(&port->rgbHiliteColor);
  port->portTextFlags = gTextFlags;
  port->globalOrigin = Point{0, 0};
}

// Works out where drawing may land: the pixel map's bounds cut by the visible region and then by
// the clip. Bounds of 1024 by 768 with a clip from h 1000 to 2000 and v 700 to 900 leave h 1000 to
// 1024 and v 700 to 768. A missing region does not restrict, but a missing pixel map gives an
// empty result. portRect plays no part.
BandRegion DrawingClip(GrafPtr port) {
  BandRegion clip;
  if (!port || !port->portPixMap || !*port->portPixMap) return clip;
  clip = BandRegion::FromRect(ToIRect((*port->portPixMap)->bounds));
  if (port->visRgn) clip = BandRegion::Combine(clip, ReadRgn(port->visRgn), RgnOp::Sect);
  if (port->clipRgn) clip = BandRegion::Combine(clip, ReadRgn(port->clipRgn), RgnOp::Sect);
  return clip;
}

// Gives the same area as a region handle, which the caller must dispose of. A null port means the
// current one, and null comes back if no region can be allocated.
RgnHandle NewDrawingClip(GrafPtr port) {
  RgnHandle r = NewRgn();
  if (r) WriteRgn(r, DrawingClip(port ? port : CurrentPort()));
  return r;
}

}  // namespace qd

using qd::CurrentPort;

// Reading the error does not clear it. It stays until some call records another value.
QDErr QDError() { return qd::gError; }

UInt8 LMGetHiliteMode() { return qd::gHiliteMode; }
void LMSetHiliteMode(UInt8 value) { qd::gHiliteMode = value; }

UInt32 QDSwapPortTextFlags(CGrafPtr port, UInt32 newFlags) {
  // Without a port, the swap applies to the defaults that later port set-ups copy.
  if (!port) return QDSwapTextFlags(newFlags);
  UInt32 old = port->portTextFlags;
  port->portTextFlags = newFlags;
  return old;
}

// Returns the previous value so that the caller can put it back later.
UInt32 QDSwapTextFlags(UInt32 newFlags) {
  UInt32 old = qd::gTextFlags;
  qd::gTextFlags = newFlags;
  return old;
}

// ---------------------------------------------------------------------------
// Devices

GDHandle GetMainDevice() { return qd::MainDevice(); }
// The list holds just the main device, whose gdNextGD is null, so a walk with GetNextDevice ends
// after one step.
GDHandle GetDeviceList() { return qd::MainDevice(); }
GDHandle GetNextDevice(GDHandle curDevice) {
  if (!curDevice || !*curDevice) return nullptr;
  return (*curDevice)->gdNextGD;
}
GDHandle GetGDevice() {
  // Filled in on first use, so asking for the device also builds the screen if need be.
  if (!qd::gDevice) qd::gDevice = qd::MainDevice();
  return qd::gDevice;
}
// A device that no longer exists (the own device of a disposed graphics
// world) is not made current: the main device stands in.
void SetGDevice(GDHandle gd) { qd::gDevice = qd::IsKnownDevice(gd) ? gd : qd::MainDevice(); }

// Finds the deepest device that meets the rectangle. A null rectangle lets every device in the
// list compete, and null is returned when none meets it.
GDHandle GetMaxDevice(const Rect* globalRect) {
  GDHandle best = nullptr;
  for (GDHandle gd = GetDeviceList(); gd; gd = GetNextDevice(gd)) {
    Rect sect;
    if (globalRect && !SectRect(globalRect, &(*gd)->gdRect, &sect)) continue;
    // The strict comparison keeps the earlier device when depths are equal.
    if (!best || (*(*gd)->gdPMap)->pixelSize > (*(*best)->gdPMap)->pixelSize) best = gd;
  }
  return best;
}

PixMapHandle GetGDevicePixMap(GDHandle gdh) { return gdh && *gdh ? (*gdh)->gdPMap : nullptr; }

Boolean TestDeviceAttribute(GDHandle gdh, SInt16 attribute) {
  // gdFlags is read as sixteen bits, so a number outside 0 to 15 is answered with false rather
  // than shifted.
  if (!gdh || !*gdh || attribute < 0 || attribute > 15) return false;
  return ((*gdh)->gdFlags >> attribute) & 1;
}

// Replaces the screen with one of another size or depth. Bad arguments record qdParamErr and leave
// the present screen as it was; success does not touch the recorded error.
void QDSetVirtualScreen(SInt16 width, SInt16 height, SInt16 depth) {
  if (width <= 0 || height <= 0 || (depth != 8 && depth != 16 && depth != 32)) {
    qd::SetError(qdParamErr);
    return;
  }
  qd::Screen& s = qd::TheScreen();
  s.width = width;
  s.height = height;
  s.depth = depth;
  qd::BuildScreen(s);
  if (depth == 8) {
    // An indexed screen takes the standard 8-bit table; the static table
    // holds only the header, so keep the colours in a real handle.
    CTabHandle t = qd::NewSystemCTable(8);
    // Has to come after BuildScreen, which points pmTable back at the static table. If the handle
    // cannot be made, that empty table stays in place.
    if (t) s.pixMap.pmTable = t;
  }
  // A screen port that is already in use gets the new bounds, and with them default pen, colours
  // and clip. One not yet handed out is set up by ScreenPort when first needed.
  if (s.portReady) {
    qd::InitPortRecord(&s.port, s.device.gdPMap, &s.devicePtr, s.pixMap.bounds);
  }
}

// ---------------------------------------------------------------------------
// Ports

void GetPort(GrafPtr* port) {
  if (port) *port = CurrentPort();
}

void SetPort(GrafPtr port) {
  if (port) qd::SetCurrentPort(port);
}

Boolean QDSwapPort(CGrafPtr inNewPort, CGrafPtr* outOldPort) {
  GrafPtr old = CurrentPort();
  // The old port is stored before the switch, so the caller can pass it back later to restore it.
  if (outOldPort) *outOldPort = old;
  if (inNewPort) qd::SetCurrentPort(inNewPort);
  return old != inNewPort;
}

CGrafPtr GetQDGlobalsThePort() { return CurrentPort(); }

namespace {
// A port's own pixel map record that shares the screen's pixels.
PixMapHandle NewScreenPixMapCopy() {
  Handle h = NewHandle(sizeof(PixMap));
  if (!h) return nullptr;
  PixMapHandle mainPM = (*qd::MainDevice())->gdPMap;
  // Copies the record but not what it points to: base address and colour table are shared with the
  // screen. Having its own bounds lets SetOrigin shift one port without moving the others.
  std::memcpy(*h, *mainPM, sizeof(PixMap));
  return reinterpret_cast<PixMapHandle>(h);
}
}  // namespace

// Opens a port on the screen's pixels and makes it current. The caller owns the record and must
// end it with CloseCPort, which releases the pixel map copy and regions made here.
void OpenCPort(CGrafPtr port) {
  if (!port) return;
  // Allocated before the record is touched, so on failure the port keeps its old contents.
  // CreateNewPort depends on this to detect the failure.
  PixMapHandle pm = NewScreenPixMapCopy();
  if (!pm) {
    qd::SetError(memFullErr);
    return;
  }
  // The record may be uninitialised memory. Clearing both fields makes InitPortRecord allocate
  // fresh regions instead of trusting what is there.
  port->visRgn = nullptr;
  port->clipRgn = nullptr;
  qd::InitPortRecord(port, pm, qd::MainDevice(), (*pm)->bounds);
  port->portKind = kQDPortKindPort;
  // Tells CloseCPort that the pixel map handle belongs to this port and must be disposed of with
  // it.
  port->portFlags = kQDPortFlagOwnPixMap;
  port->portRefCon = nullptr;
  port->gworldDevice = nullptr;
  qd::RegisterPort(port);
  qd::SetCurrentPort(port);
  qd::SetError(noErr);
}

// Resets the state of an already open port while keeping its pixel map, its device and its region
// handles. The port rectangle goes back to the full bounds of the pixel map.
void InitCPort(CGrafPtr port) {
  if (!port || !port->portPixMap) return;
  qd::InitPortRecord(port, port->portPixMap, port->device ? port->device : qd::MainDevice(),
                     (*port->portPixMap)->bounds);
}

// Releases what the port owns but not the record itself, which stays with the caller. Handles are
// nulled after disposal so that no stale ones remain in the record.
void CloseCPort(CGrafPtr port) {
  if (!port) return;
  qd::ForgetPort(port);
  if (port->rgnSave) {
    // The saved region is a C++ object, unlike the handles below, so it is deleted rather than
    // disposed of.
    delete port->rgnSave;
    port->rgnSave = nullptr;
  }
  DisposeRgn(port->visRgn);
  DisposeRgn(port->clipRgn);
  port->visRgn = port->clipRgn = nullptr;
  // A pixel map that the port does not own is only detached. Even for an owned one just the record
  // goes, because the pixels and the colour table are shared with the screen.
  if ((port->portFlags & kQDPortFlagOwnPixMap) && port->portPixMap) {
    DisposeHandle(reinterpret_cast<Handle>(port->portPixMap));
  }
  port->portPixMap = nullptr;
  // Keeps the current port from pointing at a closed record. The next CurrentPort call goes back
  // to the screen's port.
  if (qd::gPort == port) qd::SetCurrentPort(nullptr);
}

CGrafPtr CreateNewPort() {
  // The braces zero the record, so portPixMap is null unless OpenCPort succeeds.
  CGrafPtr port = new (std::nothrow) GrafPort{};
  if (!port) {
    qd::SetError(memFullErr);
    return nullptr;
  }
  GrafPtr save = CurrentPort();
  OpenCPort(port);
  // OpenCPort makes the new port current, which creating one should not do, so the earlier port is
  // put back.
  qd::SetCurrentPort(save);
  if (!port->portPixMap) {
    delete port;
    return nullptr;
  }
  return port;
}

// Only for ports made by CreateNewPort, since the record is deleted here. A record the caller
// allocated in another way is ended with CloseCPort.
void DisposePort(CGrafPtr port) {
  if (!port) return;
  CloseCPort(port);
  delete port;
}

// Points the current port at other pixels by rewriting its pixel map record in place, so the
// handle stays the same. The pixels remain the caller's and must outlive their use by the port.
void SetPortBits(const BitMap* bm) {
  GrafPtr port = CurrentPort();
  if (!bm || !port->portPixMap || !*port->portPixMap) return;
  PixMap* pm = *port->portPixMap;
  // The flag in rowBytes tells whether the argument is really a PixMap. Only then may the full,
  // larger record be read from it.
  if (bm->rowBytes & kPixMapRowBytesFlag) {
    CTabHandle keep = pm->pmTable;
    std::memcpy(pm, bm, sizeof(PixMap));
    // A source without a colour table leaves the port with the one it had.
    if (!pm->pmTable) pm->pmTable = keep;
  } else {
    pm->baseAddr = bm->baseAddr;
    // A plain bit map is described as a one-bit pixel map. The flag is set so that later readers
    // treat the record as a PixMap.
    pm->rowBytes = SInt16((bm->rowBytes & kRowBytesMask) | kPixMapRowBytesFlag);
    pm->bounds = bm->bounds;
    pm->pixelType = 0;
    pm->pixelSize = 1;
    pm->cmpCount = 1;
    pm->cmpSize = 1;
    pm->pixelFormat = 0;
  }
}

// Moves only the bottom right corner of portRect. Regions and pixel map bounds are not adjusted,
// so drawing is still limited by those.
void PortSize(SInt16 width, SInt16 height) {
  GrafPtr port = CurrentPort();
  port->portRect.right = SInt16(port->portRect.left + width);
  port->portRect.bottom = SInt16(port->portRect.top + height);
}

void MovePortTo(SInt16 leftGlobal, SInt16 topGlobal) {
  GrafPtr port = CurrentPort();
  if (!port->portPixMap || !*port->portPixMap) return;
  const Rect& b = (*port->portPixMap)->bounds;
  // Solves LocalToGlobal for the origin that puts the port's top left corner at the given point.
  // With portRect.left 10, bounds.left 0 and leftGlobal 100 the origin is 90, and local 10 then
  // maps to 10 - 0 + 90 = 100.
  port->globalOrigin.h = SInt16(leftGlobal - (port->portRect.left - b.left));
  port->globalOrigin.v = SInt16(topGlobal - (port->portRect.top - b.top));
}

// Renumbers local coordinates without moving any pixels: the rectangle, the bounds and the visible
// region shift by the same amount. Going from 0 to 20 makes the pixel once called 0 answer to 20,
// with its global position unchanged. The clip is not shifted and keeps its numbers, so it covers
// other pixels afterwards.
void SetOrigin(SInt16 h, SInt16 v) {
  GrafPtr port = CurrentPort();
  SInt16 dh = SInt16(h - port->portRect.left), dv = SInt16(v - port->portRect.top);
  if (dh == 0 && dv == 0) return;
  // Called before the shift, so the recorder still sees the old coordinates in the port.
  if (port->picRecorder) port->picRecorder->OnOriginChange(port, dh, dv);
  OffsetRect(&port->portRect, dh, dv);
  if (port->portPixMap && *port->portPixMap) OffsetRect(&(*port->portPixMap)->bounds, dh, dv);
  if (port->visRgn) OffsetRgn(port->visRgn, dh, dv);
}

void GetClip(RgnHandle rgn) {
  GrafPtr port = CurrentPort();
  if (!rgn) return;
  // A port without a clip region reports the same wide-open rectangle that InitPortRecord starts
  // with.
  if (port->clipRgn)
    CopyRgn(port->clipRgn, rgn);
  else
    SetRectRgn(rgn, -32767, -32767, 32767, 32767);
}

void SetClip(RgnHandle rgn) {
  GrafPtr port = CurrentPort();
  if (!rgn) return;
  if (!port->clipRgn) port->clipRgn = NewRgn();
  // The region is copied, so the caller keeps its own handle and may change or dispose of it.
  CopyRgn(rgn, port->clipRgn);
  if (port->picRecorder) port->picRecorder->OnClipChange(port);
}

void ClipRect(const Rect* r) {
  GrafPtr port = CurrentPort();
  if (!r) return;
  if (!port->clipRgn) port->clipRgn = NewRgn();
  RectRgn(port->clipRgn, r);
  if (port->picRecorder) port->picRecorder->OnClipChange(port);
}

void LocalToGlobal(Point* pt) {
  GrafPtr port = CurrentPort();
  if (!pt || !port->portPixMap || !*port->portPixMap) return;
  const Rect& b = (*port->portPixMap)->bounds;
  // Subtracting the bounds gives the offset inside the pixel map, and globalOrigin places that map
  // on the screen. GlobalToLocal undoes exactly these two steps, so both must change together.
  pt->h = SInt16(pt->h - b.left + port->globalOrigin.h);
  pt->v = SInt16(pt->v - b.top + port->globalOrigin.v);
}

void GlobalToLocal(Point* pt) {
  GrafPtr port = CurrentPort();
  if (!pt || !port->portPixMap || !*port->portPixMap) return;
  const Rect& b = (*port->portPixMap)->bounds;
  pt->h = SInt16(pt->h + b.left - port->globalOrigin.h);
  pt->v = SInt16(pt->v + b.top - port->globalOrigin.v);
}

// ---------------------------------------------------------------------------
// Port accessors

namespace {

// Copies a field of the port into *out when both are there; answers out.
template <class T>
T* CopyPortField(CGrafPtr port, T OpaqueGrafPtr::*field, T* out) {
  // With a null port, out is left as it was and still returned, so a caller cannot tell the
  // failure from the result.
  if (port && out) *out = port->*field;
  return out;
}

}  // namespace

PixMapHandle GetPortPixMap(CGrafPtr port) { return port ? port->portPixMap : nullptr; }

const BitMap* GetPortBitMapForCopyBits(CGrafPtr port) {
  if (!port || !port->portPixMap) return nullptr;
  // The result points straight into the port's pixel map record, so it must not be disposed of or
  // kept after the port is closed. The flag in rowBytes still marks it as a PixMap.
  return reinterpret_cast<const BitMap*>(*port->portPixMap);
}

Rect* GetPortBounds(CGrafPtr port, Rect* rect) {
  // Unlike the accessors built on CopyPortField, this one writes an empty rectangle when the port
  // is null.
  if (rect) *rect = port ? port->portRect : Rect{0, 0, 0, 0};
  return rect;
}

void SetPortBounds(CGrafPtr port, const Rect* rect) {
  // Changes the rectangle alone. SetOrigin is the call that also shifts the bounds and the visible
  // region.
  if (port && rect) port->portRect = *rect;
}

RgnHandle GetPortVisibleRegion(CGrafPtr port, RgnHandle visRgn) {
  if (port && visRgn) {
    // Without a visible region, the whole port rectangle counts as visible.
    if (port->visRgn)
      CopyRgn(port->visRgn, visRgn);
    else
      RectRgn(visRgn, &port->portRect);
  }
  return visRgn;
}

void SetPortVisibleRegion(CGrafPtr port, RgnHandle visRgn) {
  if (!port || !visRgn) return;
  if (!port->visRgn) port->visRgn = NewRgn();
  CopyRgn(visRgn, port->visRgn);
}

RgnHandle GetPortClipRegion(CGrafPtr port, RgnHandle clipRgn) {
  if (port && clipRgn) {
    if (port->clipRgn)
      CopyRgn(port->clipRgn, clipRgn);
    else
      SetRectRgn(clipRgn, -32767, -32767, 32767, 32767);
  }
  return clipRgn;
}

void SetPortClipRegion(CGrafPtr port, RgnHandle clipRgn) {
  if (!port || !clipRgn) return;
  if (!port->clipRgn) port->clipRgn = NewRgn();
  CopyRgn(clipRgn, port->clipRgn);
  // The recorder belongs to the port passed in, which need not be the current one.
  if (port->picRecorder) port->picRecorder->OnClipChange(port);
}

RGBColor* GetPortForeColor(CGrafPtr port, RGBColor* c) { return CopyPortField(port, &OpaqueGrafPtr::rgbFgColor, c); }
RGBColor* GetPortBackColor(CGrafPtr port, RGBColor* c) { return CopyPortField(port, &OpaqueGrafPtr::rgbBkColor, c); }
RGBColor* GetPortOpColor(CGrafPtr port, RGBColor* c) { return CopyPortField(port, &OpaqueGrafPtr::rgbOpColor, c); }
RGBColor* GetPortHiliteColor(CGrafPtr port, RGBColor* c) {
  return CopyPortField(port, &OpaqueGrafPtr::rgbHiliteColor, c);
}
Pattern* GetPortBackPat(CGrafPtr port, Pattern* pat) { return CopyPortField(port, &OpaqueGrafPtr::bkPat, pat); }
Point* GetPortPenSize(CGrafPtr port, Point* penSize) { return CopyPortField(port, &OpaqueGrafPtr::pnSize, penSize); }
void SetPortPenSize(CGrafPtr port, Point penSize) {
  if (!port) return;
  port->pnSize = penSize;
  if (port->picRecorder) port->picRecorder->OnPenChange(port);
}
SInt32 GetPortPenMode(CGrafPtr port) { return port ? port->pnMode : 0; }
void SetPortPenMode(CGrafPtr port, SInt32 penMode) {
  if (!port) return;
  // The mode is narrowed to the 16 bits that the port record holds.
  port->pnMode = SInt16(penMode);
  if (port->picRecorder) port->picRecorder->OnPenChange(port);
}
Point* GetPortPenLocation(CGrafPtr port, Point* penLocation) {
  return CopyPortField(port, &OpaqueGrafPtr::pnLoc, penLocation);
}
SInt16 GetPortPenVisibility(CGrafPtr port) { return port ? port->pnVis : 0; }
SInt16 GetPortTextFont(CGrafPtr port) { return port ? port->txFont : 0; }
Style GetPortTextFace(CGrafPtr port) { return port ? Style(port->txFace) : 0; }
SInt16 GetPortTextMode(CGrafPtr port) { return port ? port->txMode : 0; }
SInt16 GetPortTextSize(CGrafPtr port) { return port ? port->txSize : 0; }
SInt16 GetPortChExtra(CGrafPtr port) { return port ? port->chExtra : 0; }
Fixed GetPortSpExtra(CGrafPtr port) { return port ? port->spExtra : 0; }
// The text setters only store the value. Unlike the pen setters above, they do not notify a
// picture recorder.
void SetPortTextFont(CGrafPtr port, SInt16 txFont) {
  if (port) port->txFont = txFont;
}
void SetPortTextFace(CGrafPtr port, StyleParameter face) {
  if (port) port->txFace = face;
}
void SetPortTextMode(CGrafPtr port, SInt16 mode) {
  if (port) port->txMode = mode;
}
void SetPortTextSize(CGrafPtr port, SInt16 txSize) {
  if (port) port->txSize = txSize;
}

SInt16 GetPixDepth(PixMapHandle pixMap) { return pixMap && *pixMap ? (*pixMap)->pixelSize : 0; }
Ptr GetPixBaseAddr(PixMapHandle pm) { return pm && *pm ? (*pm)->baseAddr : nullptr; }
// Strips the PixMap flag, leaving the true distance in bytes between rows.
SInt32 GetPixRowBytes(PixMapHandle pm) { return pm && *pm ? ((*pm)->rowBytes & kRowBytesMask) : 0; }
Rect* GetPixBounds(PixMapHandle pm, Rect* bounds) {
  if (bounds) *bounds = pm && *pm ? (*pm)->bounds : Rect{0, 0, 0, 0};
  return bounds;
}

Boolean IsPortOffscreen(CGrafPtr port) { return port && port->portKind == kQDPortKindGWorld; }
// Any port qualifies, since there is only one kind of port record here.
Boolean IsPortColor(CGrafPtr port) { return port != nullptr; }
// Only the address is looked at until the port is known to be open, so a
// port record that was closed or disposed of answers false safely.
Boolean IsValidPort(CGrafPtr port) {
  return qd::IsOpenPort(port) && port->portPixMap && *port->portPixMap;
}
Boolean IsPortRegionBeingDefined(CGrafPtr port) { return port && port->rgnSave; }
Boolean IsPortPictureBeingDefined(CGrafPtr port) { return port && (port->picSave || port->picRecorder); }
Boolean IsPortPolyBeingDefined(CGrafPtr port) { return port && port->polySave; }

// ---------------------------------------------------------------------------
// Globals

static Pattern* FillPat(Pattern* p, const UInt8 (&bytes)[8]) {
  if (p) std::memcpy(p->pat, bytes, 8);
  return p;
}
Pattern* GetQDGlobalsBlack(Pattern* p) {
  static const UInt8 b[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  return FillPat(p, b);
}
Pattern* GetQDGlobalsWhite(Pattern* p) {
  static const UInt8 b[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  return FillPat(p, b);
}
Pattern* GetQDGlobalsGray(Pattern* p) {
  static const UInt8 b[8] = {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55};
  return FillPat(p, b);
}
Pattern* GetQDGlobalsLightGray(Pattern* p) {
  static const UInt8 b[8] = {0x88, 0x22, 0x88, 0x22, 0x88, 0x22, 0x88, 0x22};
  return FillPat(p, b);
}
Pattern* GetQDGlobalsDarkGray(Pattern* p) {
  static const UInt8 b[8] = {0x77, 0xDD, 0x77, 0xDD, 0x77, 0xDD, 0x77, 0xDD};
  return FillPat(p, b);
}

BitMap* GetQDGlobalsScreenBits(BitMap* screenBits) {
  if (!screenBits) return screenBits;
  // Only the bounds mean something: the screen's pixels are deeper than a
  // bit map, so the record carries no pixels that CopyBits could misread.
  screenBits->baseAddr = nullptr;
  screenBits->rowBytes = 0;
  screenBits->bounds = (*qd::MainDevice())->gdRect;
  return screenBits;
}

// Indexes count from 1, so index 1 reads kSystem[0] and 38 the last row. Any other list or index
// leaves the pattern untouched. The limit below must follow the table's size.
void GetIndPattern(Pattern* thePat, SInt16 patternListID, SInt16 index) {
  // The system list: tones from black to white, then lines, grids, bricks
  // and dots.
  static const UInt8 kSystem[38][8] = {
      {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {0x77, 0xDD, 0x77, 0xDD, 0x77, 0xDD, 0x77, 0xDD},
      {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55}, {0x88, 0x22, 0x88, 0x22, 0x88, 0x22, 0x88, 0x22},
      {0x88, 0x00, 0x22, 0x00, 0x88, 0x00, 0x22, 0x00}, {0x80, 0x00, 0x08, 0x00, 0x80, 0x00, 0x08, 0x00},
      {0xEE, 0xBB, 0xEE, 0xBB, 0xEE, 0xBB, 0xEE, 0xBB}, {0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00},
      {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA}, {0xFF, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00},
      {0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88}, {0xFF, 0x80, 0x80, 0x80, 0xFF, 0x08, 0x08, 0x08},
      {0xFF, 0x88, 0x88, 0x88, 0xFF, 0x88, 0x88, 0x88}, {0xFF, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80},
      {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80}, {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01},
      {0x11, 0x22, 0x44, 0x88, 0x11, 0x22, 0x44, 0x88}, {0x88, 0x44, 0x22, 0x11, 0x88, 0x44, 0x22, 0x11},
      {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81}, {0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA},
      {0xCC, 0xCC, 0x33, 0x33, 0xCC, 0xCC, 0x33, 0x33}, {0xF0, 0xF0, 0xF0, 0xF0, 0x0F, 0x0F, 0x0F, 0x0F},
      {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
      {0x00, 0x44, 0x00, 0x11, 0x00, 0x44, 0x00, 0x11}, {0x22, 0x00, 0x88, 0x00, 0x22, 0x00, 0x88, 0x00},
      {0xDD, 0x77, 0xDD, 0x77, 0xDD, 0x77, 0xDD, 0x77}, {0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33},
      {0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00}, {0x18, 0x18, 0xFF, 0xFF, 0x18, 0x18, 0x18, 0x18},
      {0x08, 0x1C, 0x3E, 0x7F, 0xFF, 0x7F, 0x3E, 0x1C}, {0x10, 0x38, 0x7C, 0xFE, 0x7C, 0x38, 0x10, 0x00},
      {0xC0, 0xC0, 0x00, 0x00, 0x0C, 0x0C, 0x00, 0x00}, {0x82, 0x44, 0x39, 0x44, 0x82, 0x01, 0x01, 0x01},
      {0xF8, 0x74, 0x22, 0x47, 0x8F, 0x17, 0x22, 0x71}, {0x55, 0xA0, 0x40, 0x40, 0x55, 0x0A, 0x04, 0x04},
      {0x20, 0x50, 0x88, 0x88, 0x88, 0x88, 0x05, 0x02}, {0xBF, 0x00, 0xBF, 0xBF, 0xB0, 0xB0, 0xB0, 0xB0},
  };
  if (!thePat || patternListID != sysPatListID || index < 1 || index > 38) return;
  std::memcpy(thePat->pat, kSystem[index - 1], 8);
}

namespace {
SInt32 gFlushCount = 0;
}

// Both arguments are ignored and the call is merely counted, for QDFlushCount to report.
void QDFlushPortBuffer(CGrafPtr, RgnHandle) { ++gFlushCount; }
SInt32 QDFlushCount() { return gFlushCount; }

SInt32 GetQDGlobalsRandomSeed() { return qd::gRandomSeed; }
void SetQDGlobalsRandomSeed(SInt32 randomSeed) { qd::gRandomSeed = randomSeed; }

SInt16 Random() {
  // Park and Miller's minimal standard generator, as QuickDraw's.
  uint64_t next = (uint64_t(uint32_t(qd::gRandomSeed)) * 16807u) % 2147483647u;
  // Zero would multiply to zero for ever, so a seed of 0 is moved on to 1. From seed 1 the next
  // value is 16807, and after that 282475249, whose low 16 bits give 15089.
  if (next == 0) next = 1;
  // The remainder is below 2147483647, so it fits a signed 32-bit seed.
  qd::gRandomSeed = SInt32(next);
  SInt16 r = SInt16(uint16_t(next & 0xFFFF));
  // Folding -32768 into 0 keeps the range even on both sides, from -32767 to 32767.
  return r == -32768 ? 0 : r;
}

// ---------------------------------------------------------------------------
// Pen

void HidePen() { --CurrentPort()->pnVis; }
// pnVis is a counter that HidePen lowers, not a switch, so nested hides need as many shows to get
// back to the starting 0.
void ShowPen() { ++CurrentPort()->pnVis; }
void GetPen(Point* pt) {
  if (pt) *pt = CurrentPort()->pnLoc;
}

void GetPenState(PenState* s) {
  if (!s) return;
  GrafPtr port = CurrentPort();
  s->pnLoc = port->pnLoc;
  s->pnSize = port->pnSize;
  s->pnMode = port->pnMode;
  s->pnPat = port->pnPat;
}

// Restores what GetPenState saved. Pen visibility is not part of the state, so a hidden pen stays
// hidden.
void SetPenState(const PenState* s) {
  if (!s) return;
  GrafPtr port = CurrentPort();
  port->pnLoc = s->pnLoc;
  port->pnSize = s->pnSize;
  port->pnMode = s->pnMode;
  port->pnPat = s->pnPat;
  if (port->picRecorder) port->picRecorder->OnPenChange(port);
}

void PenSize(SInt16 width, SInt16 height) {
  GrafPtr port = CurrentPort();
  // Point lists the vertical part first, so height comes before width. MoveTo swaps its arguments
  // for the same reason.
  port->pnSize = Point{height, width};
  if (port->picRecorder) port->picRecorder->OnPenChange(port);
}

void PenMode(SInt16 mode) {
  GrafPtr port = CurrentPort();
  port->pnMode = mode;
  if (port->picRecorder) port->picRecorder->OnPenChange(port);
}

void PenPat(const Pattern* pat) {
  if (!pat) return;
  GrafPtr port = CurrentPort();
  port->pnPat = *pat;
  if (port->picRecorder) port->picRecorder->OnPenChange(port);
}

void PenNormal() {
  GrafPtr port = CurrentPort();
  port->pnSize = Point{1, 1};
  port->pnMode = patCopy;
  std::memset(port->pnPat.pat, 0xFF, 8);
  if (port->picRecorder) port->picRecorder->OnPenChange(port);
}

void BackPat(const Pattern* pat) {
  if (!pat) return;
  GrafPtr port = CurrentPort();
  port->bkPat = *pat;
  // The back pattern is reported through the pen notification; there is no separate one for it
  // here.
  if (port->picRecorder) port->picRecorder->OnPenChange(port);
}

void MoveTo(SInt16 h, SInt16 v) { CurrentPort()->pnLoc = Point{v, h}; }

void Move(SInt16 dh, SInt16 dv) {
  GrafPtr port = CurrentPort();
  port->pnLoc.h = SInt16(port->pnLoc.h + dh);
  port->pnLoc.v = SInt16(port->pnLoc.v + dv);
}

// Turns the offset into an absolute end point from the current pen location and leaves the drawing
// to LineTo.
void Line(SInt16 dh, SInt16 dv) {
  GrafPtr port = CurrentPort();
  LineTo(SInt16(port->pnLoc.h + dh), SInt16(port->pnLoc.v + dv));
}

// ---------------------------------------------------------------------------
// Colours

void ForeColor(SInt32 color) {
  GrafPtr port = CurrentPort();
  port->rgbFgColor = qd::ClassicColor(color);
  // Holds the classic constant here, whereas RGBForeColor stores a pixel value in the same field.
  // Only rgbFgColor has one meaning after either call. BackColor and RGBBackColor differ in the
  // same way.
  port->fgColor = color;
  if (port->picRecorder) port->picRecorder->OnColorChange(port);
}

void BackColor(SInt32 color) {
  GrafPtr port = CurrentPort();
  port->rgbBkColor = qd::ClassicColor(color);
  port->bkColor = color;
  if (port->picRecorder) port->picRecorder->OnColorChange(port);
}

// Converts a colour to the pixel value of the port's own depth, or 0 if the pixel map cannot be
// viewed.
static SInt32 PortIndex(GrafPtr port, const RGBColor& c) {
  qd::PixelView pv;
  if (!pv.Init(port->portPixMap)) return 0;
  return SInt32(pv.FromRGB(c));
}

void RGBForeColor(const RGBColor* color) {
  if (!color) return;
  GrafPtr port = CurrentPort();
  port->rgbFgColor = *color;
  port->fgColor = PortIndex(port, *color);
  if (port->picRecorder) port->picRecorder->OnColorChange(port);
}

void RGBBackColor(const RGBColor* color) {
  if (!color) return;
  GrafPtr port = CurrentPort();
  port->rgbBkColor = *color;
  port->bkColor = PortIndex(port, *color);
  if (port->picRecorder) port->picRecorder->OnColorChange(port);
}

void GetForeColor(RGBColor* color) {
  if (color) *color = CurrentPort()->rgbFgColor;
}

void GetBackColor(RGBColor* color) {
  if (color) *color = CurrentPort()->rgbBkColor;
}

void OpColor(const RGBColor* color) {
  if (!color) return;
  GrafPtr port = CurrentPort();
  port->rgbOpColor = *color;
  if (port->picRecorder) port->picRecorder->OnColorChange(port);
}

void HiliteColor(const RGBColor* color) {
  if (!color) return;
  GrafPtr port = CurrentPort();
  port->rgbHiliteColor = *color;
  if (port->picRecorder) port->picRecorder->OnColorChange(port);
}

void GetCPixel(SInt16 h, SInt16 v, RGBColor* cPix) {
  if (!cPix) return;
  qd::PixelView pv;
  *cPix = RGBColor{0, 0, 0};
  if (!pv.Init(CurrentPort()->portPixMap)) return;
  // Right and bottom edges lie outside, so on a 1024 wide map with left at 0 the last valid h is
  // 1023. Points outside read as black. The clip is not consulted, because reading is not drawing.
  if (h < pv.bounds.left || h >= pv.bounds.right || v < pv.bounds.top || v >= pv.bounds.bottom) return;
  *cPix = pv.ToRGB(pv.Get(h, v));
}

void SetCPixel(SInt16 h, SInt16 v, const RGBColor* cPix) {
  if (!cPix) return;
  GrafPtr port = CurrentPort();
  qd::PixelView pv;
  if (!pv.Init(port->portPixMap)) return;
  // The drawing clip never reaches past the pixel map's bounds, so this one test also keeps the
  // write inside the pixels.
  if (!qd::DrawingClip(port).Contains(h, v)) return;
  pv.Set(h, v, pv.FromRGB(*cPix));
}

Boolean GetPixel(SInt16 h, SInt16 v) {
  qd::PixelView pv;
  if (!pv.Init(CurrentPort()->portPixMap)) return false;
  if (h < pv.bounds.left || h >= pv.bounds.right || v < pv.bounds.top || v >= pv.bounds.bottom) return false;
  RGBColor c = pv.ToRGB(pv.Get(h, v));
  // Any colour other than pure white counts as a set pixel. A point outside the bounds answers
  // false, the same as white.
  return !(c.red == 0xFFFF && c.green == 0xFFFF && c.blue == 0xFFFF);
}
