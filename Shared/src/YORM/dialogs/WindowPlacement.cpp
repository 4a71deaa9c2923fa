/*
 * Measures a window in screen coordinates and keeps its origin, size, limits and flags in an
 * object that a record database can store. SaveWindowPosition measures the live window before
 * storing; RestoreWindowPosition loads the record, sizes the window, centers or moves it, brings
 * it back on screen if necessary and measures it again. The current origin and size go into the
 * record, while the preferred ones live only in memory and serve as the other state for Zoom.
 * Operations on the window get it through Window(), which throws if none is set, so a reference
 * must be supplied first.
 */
#include "dialogs/WindowPlacement.h"

#include <exception>

#include "dialogs/WindowUtils.h"
#include "foundation/CException.h"
#include "foundation/DrawingGuards.h"
#include "foundation/LStream.h"
#include "foundation/Utilities.h"

namespace {

constexpr UInt32 kWlocType = 'wloc';

// A coordinate as stored: the double truncated to a whole number, then to
// 16 bits.
SInt16 Stored(double value) {
  // The clamp comes first because converting a double outside the SInt32 range is undefined.
  const double t = value < -2147483648.0 ? -2147483648.0 : (value > 2147483647.0 ? 2147483647.0 : value);
  // Only the low 16 bits survive: 70000.9 becomes 70000 and is stored as 4464, while -5.7 is
  // stored as -5.
  return SInt16(UInt16(UInt32(SInt32(t)) & 0xFFFFu));
}

// Truncates toward zero, so -5.7 gives -5. There is no clamp here: the value must fit in 32 bits.
SInt32 Whole(double value) { return SInt32(value); }

}  // namespace

void WDialogRef::LocalToScreenRect(CRect& r) const {
  // Without a window the rectangle stays as it was, whereas GetBoundsRect resets it.
  if (mWindow == nullptr) return;
  Point origin{0, 0};
  {
    // LocalToGlobal works in the current port, so the window's port is current for this block
    // only.
    const CSavePort save(mWindow);
    Rect bounds;
    GetWindowPortBounds(mWindow, &bounds);
    origin = Point{bounds.top, bounds.left};
    LocalToGlobal(&origin);
    // Subtracting the local corner leaves the pure offset: a local left of 10 that lands at 210
    // gives 200. Otherwise a port whose origin is not 0,0 would have it counted twice.
    origin.v = SInt16(origin.v - bounds.top);
    origin.h = SInt16(origin.h - bounds.left);
  }
  r.Offset(origin.h, origin.v);
}

void WDialogRef::GetBoundsRect(CRect& r) const {
  if (mWindow == nullptr) {
    r = CRect();
    return;
  }
  Rect bounds;
  GetWindowPortBounds(mWindow, &bounds);
  r = CRect(bounds);
  LocalToScreenRect(r);
}

// ---------------------------------------------------------------------------

wlocObj::wlocObj(SInt32 recordID) : mRecordID(recordID) { Init(); }

// The reference is copied, so a later change to the caller's object does not reach this one.
wlocObj::wlocObj(WDialogRef& ref, SInt32 recordID) : mDialogRef(ref), mRecordID(recordID) { Init(); }

wlocObj::~wlocObj() = default;

void wlocObj::Init() {
  mMinimumSize = CPoint(100, 100);
  mMaximumSize = CPoint(100, 100);
  // An origin of 0,0 makes RestoreWindowPosition center the window, which is what happens on first
  // use.
  mCurrentOrigin = CPoint(0, 0);
  mPreferedOrigin = CPoint(100, 100);
  mCurrentSize = CPoint(100, 100);
  mPreferedSize = CPoint(100, 100);
  // Shares of the free space left of and above the window: half puts it in the middle, a quarter
  // puts it above the middle.
  mPlacementH = 0.5;
  mPlacementV = 0.25;
  mLanguage = 0;
  mZoomed = false;
  mVisible = false;
}

WindowRef wlocObj::Window() const {
  WindowRef w = mDialogRef.GetWindowRef();
  if (w == nullptr) throw CException("Window Reference is nil.", 0);
  return w;
}

void wlocObj::read(LStream& in) {
  // The version is read to get past it; its value does not change how the rest is read.
  SInt32 version = 0;
  bool visible = false, zoomed = false;
  SInt16 v[8];
  in >> version >> visible >> zoomed;
  for (SInt16& value : v) in >> value;
  // Only a whole record changes the object.
  mVisible = visible;
  mZoomed = zoomed;
  // The stream has vertical before horizontal while CPoint takes x first, hence the crossed
  // indexes. write() must keep the same order.
  mCurrentOrigin = CPoint(v[1], v[0]);
  mMinimumSize = CPoint(v[3], v[2]);
  mMaximumSize = CPoint(v[5], v[4]);
  mCurrentSize = CPoint(v[7], v[6]);
}

void wlocObj::write(LStream& out) const {
  out << SInt32(1) << mVisible << mZoomed;
  out << Stored(mCurrentOrigin.y) << Stored(mCurrentOrigin.x);
  out << Stored(mMinimumSize.y) << Stored(mMinimumSize.x);
  out << Stored(mMaximumSize.y) << Stored(mMaximumSize.x);
  out << Stored(mCurrentSize.y) << Stored(mCurrentSize.x);
}

void wlocObj::Hide() {
  HideWindow(Window());
  mVisible = false;
}

void wlocObj::Show() {
  WindowRef w = Window();
  ShowWindow(w);
  SelectWindow(w);
  mVisible = true;
}

void wlocObj::Size() { Size(Whole(mCurrentSize.x), Whole(mCurrentSize.y)); }

void wlocObj::Size(SInt32 width, SInt32 height) {
  // Fetched before anything changes, so a missing window throws with the remembered size intact.
  WindowRef w = Window();
  // The hook takes both values by reference, so an override can adjust them before they are
  // remembered and applied.
  BeginReSizeWindow(width, height);
  mCurrentSize = CPoint(width, height);
  SizeWindow(w, SInt16(width), SInt16(height), ::IsWindowVisible(w));
  EndReSizeWindow(width, height);
}

void wlocObj::Move() { Move(Whole(mCurrentOrigin.x), Whole(mCurrentOrigin.y)); }

void wlocObj::Move(SInt32 h, SInt32 v) {
  // MoveWindow takes the global position of the content area, the same corner that GetBoundsRect
  // reports. False keeps the window's place in the stacking order.
  MoveWindow(Window(), SInt16(h), SInt16(v), false);
  mCurrentOrigin = CPoint(h, v);
}

void wlocObj::Zoom() {
  WindowRef w = Window();
  // The target is chosen before the flag flips: a zoomed window returns to the current geometry,
  // any other goes to the preferred one.
  const CPoint& origin = mZoomed ? mCurrentOrigin : mPreferedOrigin;
  const CPoint& size = mZoomed ? mCurrentSize : mPreferedSize;
  mZoomed = !mZoomed;
  // Calls the toolbox directly because Move and Size would overwrite the current geometry, which
  // is needed for the way back.
  MoveWindow(w, SInt16(Whole(origin.x)), SInt16(Whole(origin.y)), false);
  SizeWindow(w, SInt16(Whole(size.x)), SInt16(Whole(size.y)), ::IsWindowVisible(w));
}

void wlocObj::SetDialogRef(WDialogRef& ref) { mDialogRef = ref; }

void wlocObj::SaveWindowPosition(CDatabase& database) {
  // Called only for its exception, so that an object without a window never stores an empty
  // rectangle.
  Window();
  CRect bounds;
  mDialogRef.GetBoundsRect(bounds);
  mCurrentOrigin = CPoint(bounds.left, bounds.top);
  mCurrentSize = CPoint(bounds.right - bounds.left, bounds.bottom - bounds.top);
  database.PutData(TSysType(kWlocType), mRecordID, *this);
}

void wlocObj::RestoreWindowPosition(CDatabase& database) {
  WindowRef w = Window();
  try {
    database.GetData(TSysType(kWlocType), mRecordID, *this);
  } catch (const std::exception&) {
    // No record, or one cut short: the window keeps its present size.
    SetCurrentWindowSize();
  }
  // The size must be set before the placement, because centering works from the window's actual
  // size.
  Size();
  // 0,0 stands for no saved position, so a window saved exactly there is centered as well.
  if (mCurrentOrigin.x == 0 && mCurrentOrigin.y == 0) {
    // Converts the shares to 16.16 fixed point: 0.25 becomes 16384, or 0x4000.
    CenterAWindow(w, Fixed(65536.0 * mPlacementH), Fixed(65536.0 * mPlacementV), false);
    // CenterAWindow does not know this object, so the new origin has to be measured; Move() below
    // records it itself.
    SetCurrentWindowOrigin();
  } else {
    Move();
  }
  // Tested after placement, since the screens may differ from those present when the record was
  // saved.
  if (!IsWindowOnDesktop(w)) {
    MoveWindowOnDesktop(w);
    SetCurrentWindowOrigin();
  }
  // The preferred geometry is taken from the window as finally placed, replacing the values from
  // Init.
  SetPreferedWindowSize();
  SetPreferedWindowOrigin();
}

// Takes effect at the next RestoreWindowPosition that centers; the shares are not part of the
// record.
void wlocObj::SetWindowPlacement(double horizontal, double vertical) {
  mPlacementH = horizontal;
  mPlacementV = vertical;
}

void wlocObj::GetWindowPlacement(double& horizontal, double& vertical) {
  horizontal = mPlacementH;
  vertical = mPlacementV;
}

// Measures the live window, while GetCurrentWindowSize answers the remembered size.
void wlocObj::GetWindowSize(SInt32& width, SInt32& height) const {
  Window();
  CRect bounds;
  mDialogRef.GetBoundsRect(bounds);
  width = Whole(bounds.right - bounds.left);
  height = Whole(bounds.bottom - bounds.top);
}

void wlocObj::GetWindowOrigin(SInt32& h, SInt32& v) const {
  Window();
  CRect bounds;
  mDialogRef.GetBoundsRect(bounds);
  h = Whole(bounds.left);
  v = Whole(bounds.top);
}

void wlocObj::GetCurrentWindowOrigin(SInt32& h, SInt32& v) const {
  h = Whole(mCurrentOrigin.x);
  v = Whole(mCurrentOrigin.y);
}
void wlocObj::SetCurrentWindowOrigin(SInt32 h, SInt32 v) { mCurrentOrigin = CPoint(h, v); }
// Remembers where the live window is now, and throws if there is none.
void wlocObj::SetCurrentWindowOrigin() {
  SInt32 h = 0, v = 0;
  GetWindowOrigin(h, v);
  SetCurrentWindowOrigin(h, v);
}
void wlocObj::GetCurrentWindowSize(SInt32& width, SInt32& height) const {
  width = Whole(mCurrentSize.x);
  height = Whole(mCurrentSize.y);
}
void wlocObj::SetCurrentWindowSize(SInt32 width, SInt32 height) { mCurrentSize = CPoint(width, height); }
void wlocObj::SetCurrentWindowSize() {
  SInt32 width = 0, height = 0;
  GetWindowSize(width, height);
  SetCurrentWindowSize(width, height);
}
void wlocObj::GetPreferedWindowOrigin(SInt32& h, SInt32& v) const {
  h = Whole(mPreferedOrigin.x);
  v = Whole(mPreferedOrigin.y);
}
void wlocObj::SetPreferedWindowOrigin(SInt32 h, SInt32 v) { mPreferedOrigin = CPoint(h, v); }
void wlocObj::SetPreferedWindowOrigin() {
  SInt32 h = 0, v = 0;
  GetWindowOrigin(h, v);
  SetPreferedWindowOrigin(h, v);
}
void wlocObj::GetPreferedWindowSize(SInt32& width, SInt32& height) const {
  width = Whole(mPreferedSize.x);
  height = Whole(mPreferedSize.y);
}
void wlocObj::SetPreferedWindowSize(SInt32 width, SInt32 height) { mPreferedSize = CPoint(width, height); }
void wlocObj::SetPreferedWindowSize() {
  SInt32 width = 0, height = 0;
  GetWindowSize(width, height);
  SetPreferedWindowSize(width, height);
}
void wlocObj::GetMinimumWindowSize(SInt32& width, SInt32& height) const {
  width = Whole(mMinimumSize.x);
  height = Whole(mMinimumSize.y);
}
void wlocObj::SetMinimumWindowSize(SInt32 width, SInt32 height) { mMinimumSize = CPoint(width, height); }
void wlocObj::GetMaximumWindowSize(SInt32& width, SInt32& height) const {
  width = Whole(mMaximumSize.x);
  height = Whole(mMaximumSize.y);
}
void wlocObj::SetMaximumWindowSize(SInt32 width, SInt32 height) { mMaximumSize = CPoint(width, height); }

namespace {

// Compares the live size with the whole part of a remembered one.
bool SameSize(const wlocObj& o, const CPoint& size) {
  SInt32 width = 0, height = 0;
  o.GetWindowSize(width, height);
  return width == SInt32(size.x) && height == SInt32(size.y);
}

}  // namespace

bool wlocObj::IsWindowMinimumSize() const { return SameSize(*this, mMinimumSize); }
bool wlocObj::IsWindowMaximumSize() const { return SameSize(*this, mMaximumSize); }
bool wlocObj::IsWindowPreferedSize() const { return SameSize(*this, mPreferedSize); }
bool wlocObj::IsWindowPreferedOrigin() const {
  SInt32 h = 0, v = 0;
  GetWindowOrigin(h, v);
  return h == SInt32(mPreferedOrigin.x) && v == SInt32(mPreferedOrigin.y);
}
bool wlocObj::IsWindowZoomed() const { return mZoomed; }
void wlocObj::SetWindowZoomedState(bool zoomed) { mZoomed = zoomed; }
// Answers the remembered flag, set by Show, Hide, read() and the setter; the window itself is not
// asked.
bool wlocObj::IsWindowVisible() const { return mVisible; }
void wlocObj::SetWindowVisibleState(bool visible) { mVisible = visible; }
// Kept in memory only: read() and write() leave the language out.
SInt32 wlocObj::GetWindowLanguage() const { return mLanguage; }
void wlocObj::SetWindowLanguage(SInt32 language) { mLanguage = language; }

void wlocObj::GetWindowFrameSize(CRect& r) const {
  r = CRect(0, 0, 0, 0);
  throw CException("GetWindowFrameSize not yet implemented", 0);
}

void wlocObj::BeginReSizeWindow(SInt32&, SInt32&) {}
void wlocObj::EndReSizeWindow(SInt32, SInt32) {}
