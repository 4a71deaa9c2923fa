// The drawing-state guards, the resource-file guard and the port text
// settings record.

#include "foundation/DrawingGuards.h"

#include "toolbox/MacWindows.h"

namespace {

GrafPtr ThePort() {
  GrafPtr port = nullptr;
  GetPort(&port);
  return port;
}

// What a port guard makes current again at its end: the saved port while it
// is open.  A port that went away inside the scope (the window of a dialog
// closed by the event being handled, a graphics world disposed of) is never
// made current again; the Window Manager's port, which is always open,
// stands in for it.
GrafPtr PortToRestore(GrafPtr saved) {
  if (IsValidPort(saved)) return saved;
  CGrafPtr screen = nullptr;
  GetCWMgrPort(&screen);
  return screen;
}

}  // namespace

void GetPortFInfo(PortFInfo* info) {
  if (!info) return;
  CGrafPtr port = ThePort();
  info->txFont = GetPortTextFont(port);
  info->txFace = GetPortTextFace(port);
  info->txMode = GetPortTextMode(port);
  info->txSize = GetPortTextSize(port);
  info->spExtra = GetPortSpExtra(port);
  info->chExtra = GetPortChExtra(port);
}

void SetPortFInfo(PortFInfo* info) {
  if (!info) return;
  TextFont(info->txFont);
  TextFace(info->txFace);
  TextMode(info->txMode);
  TextSize(info->txSize);
}

// ---------------------------------------------------------------------------

CSavePort::CSavePort() : mSavedPort(ThePort()) {}

CSavePort::CSavePort(OpaqueWindowPtr* window) : mSavedPort(ThePort()) {
  // A window that is not there leaves the current port as it is.
  if (CGrafPtr port = GetWindowPort(window)) SetPort(port);
}

CSavePort::CSavePort(OpaqueGrafPtr* port) : mSavedPort(ThePort()) { SetPort(port); }

CSavePort::~CSavePort() { SetPort(PortToRestore(mSavedPort)); }

// ---------------------------------------------------------------------------

void CSaveClip::Save() {
  // Without memory for the copy there is nothing to restore; the guard then
  // leaves the clip as the scope left it.
  if (mSavedClip) GetClip(mSavedClip);
}

CSaveClip::CSaveClip() : mPort(ThePort()), mSavedClip(NewRgn()) { Save(); }

CSaveClip::CSaveClip(const Rect& r) : mPort(ThePort()), mSavedClip(NewRgn()) {
  Save();
  ClipRect(&r);
}

CSaveClip::CSaveClip(OpaqueRgnHandle* rgn) : mPort(ThePort()), mSavedClip(NewRgn()) {
  Save();
  if (rgn) SetClip(rgn);
}

CSaveClip::~CSaveClip() {
  if (!mSavedClip) return;
  // The clip of a port that went away is not put into another one.
  if (IsValidPort(mPort)) SetClip(mSavedClip);
  DisposeRgn(mSavedClip);
}

// ---------------------------------------------------------------------------

CSaveResFile::CSaveResFile() : mSavedResFile(CurResFile()) {}

CSaveResFile::CSaveResFile(short refNum) : mSavedResFile(CurResFile()) { UseResFile(refNum); }

CSaveResFile::~CSaveResFile() { UseResFile(mSavedResFile); }

void CSaveResFile::Use(short refNum) const { UseResFile(refNum); }

// ---------------------------------------------------------------------------

CSavePen::CSavePen() : mPort(ThePort()) { GetPenState(&mSavedPen); }

CSavePen::~CSavePen() {
  if (IsValidPort(mPort)) SetPenState(&mSavedPen);
}

// ---------------------------------------------------------------------------

CSaveFont::CSaveFont() : mPort(ThePort()) { GetPortFInfo(&mSavedFont); }

CSaveFont::~CSaveFont() {
  if (IsValidPort(mPort)) SetPortFInfo(&mSavedFont);
}

// ---------------------------------------------------------------------------

CSaveColor::CSaveColor() : mPort(ThePort()) {
  GetForeColor(&mSavedFore);
  GetBackColor(&mSavedBack);
}

CSaveColor::~CSaveColor() {
  if (!IsValidPort(mPort)) return;
  RGBForeColor(&mSavedFore);
  RGBBackColor(&mSavedBack);
}

// ---------------------------------------------------------------------------

CSaveGWorld::CSaveGWorld() : mSavedWorld(nullptr), mSavedDevice(nullptr) {
  GetGWorld(&mSavedWorld, &mSavedDevice);
}

CSaveGWorld::~CSaveGWorld() {
  if (IsValidPort(mSavedWorld)) {
    SetGWorld(mSavedWorld, mSavedDevice);
  } else {
    // The world went away inside the scope: the screen's port and device.
    SetGWorld(PortToRestore(mSavedWorld), GetMainDevice());
  }
}

// ---------------------------------------------------------------------------

CRegion GetWindowUpdateRegion(OpaqueWindowPtr* window) {
  CRegion result;
  RgnHandle rgn = result;
  if (!rgn || !IsValidWindowPtr(window)) return result;
  if (GetWindowRegion(window, kWindowUpdateRgn, rgn) != noErr) {
    SetEmptyRgn(rgn);
    return result;
  }
  // The window server keeps it in global coordinates; the guard and its
  // callers work in the window's own.
  Point topLeft{0, 0};
  {
    CSavePort save(window);
    LocalToGlobal(&topLeft);
  }
  OffsetRgn(rgn, SInt16(-topLeft.h), SInt16(-topLeft.v));
  return result;
}

void SetWindowUpdateRegion(OpaqueWindowPtr* window, const CRegion& rgn) {
  if (!IsValidWindowPtr(window)) return;
  Rect all;
  GetWindowPortBounds(window, &all);
  ValidWindowRect(window, &all);
  InvalWindowRgn(window, rgn);
}

// ---------------------------------------------------------------------------

CSaveUpdateRgn::CSaveUpdateRgn(OpaqueWindowPtr* window)
    : mWindow(window), mSavedRgn(GetWindowUpdateRegion(window)) {}

CSaveUpdateRgn::~CSaveUpdateRgn() { SetWindowUpdateRegion(mWindow, mSavedRgn); }
