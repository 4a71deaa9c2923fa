// Window Manager stand-in, second part: finding the window and part under
// a point, the tracking loops of the title bar and the frame's boxes,
// modality, groups, the user focus, screens and positioning.
#include "toolbox/MacWindows.h"

#include <algorithm>
#include <map>
#include <vector>

#include "toolbox/Events.h"
#include "toolbox/Files.h"  // paramErr
#include "toolbox/OSUtils.h"
#include "toolbox/testing.h"
#include "WindowsInternal.h"

// Answers which window and frame part lies under a global point, runs the mouse loops for
// dragging, growing and the frame's boxes, and places windows on screens. What the window record
// does not hold sits in a side table keyed by window, next to a stack of modal windows and one
// focus window; Forget clears a window from all three before its record is freed. Hit testing,
// tracking and the drawing in Windows.cpp take the box rectangles from the same functions, so they
// agree. The tracking loops read the mouse through Track, and positioning works on structure
// rectangles inside the bounds from GetAvailableWindowPositioningBounds.
struct OpaqueWindowGroupRef {
  WindowClass windowClass;
};

namespace {

// The defaults are what the getters report for a window that no setter has touched.
struct WindowExtra {
  SInt16 kind = kApplicationWindowKind;
  WindowModality modality = kWindowModalityNone;
  WindowRef unavailable = nullptr;
  // Guards userState: until a first zoom out has saved a rectangle, zooming in does nothing.
  bool hasUserState = false;
  Rect userState{};
  // Null means the window follows the group of its class.
  WindowGroupRef group = nullptr;
};

// Allocated once and not freed, so the table stays usable during static destruction. Map nodes do
// not move, so a reference to one window's entry survives the insertion of others.
std::map<WindowRef, WindowExtra>& Extras() {
  static auto* m = new std::map<WindowRef, WindowExtra>;
  return *m;
}

// Creates a default entry on first use, so callers check the window first; otherwise a dead
// pointer would gain an entry that nothing removes.
WindowExtra& Extra(WindowRef w) { return Extras()[w]; }

// The innermost modal window is at the back.
std::vector<WindowRef>& ModalStack() {
  static auto* v = new std::vector<WindowRef>;
  return *v;
}

// Null leaves the choice to GetUserFocusWindow, which then takes the front non-floating window.
WindowRef gFocus = nullptr;
// Pixels taken off the bottom of the main screen; SetDockHeight keeps it from going negative.
SInt16 gDockHeight = 0;

// Extra screens made by tests: device records without pixels, chained
// after the main device.
struct ExtraScreen {
  GDevice device{};
  // A GDHandle is a pointer to a pointer, so the address of this field serves as the handle. The
  // record points into itself and must not be copied or moved, which is why the list holds
  // pointers.
  GDPtr devicePtr = &device;
  PixMap pixMap{};
  PixMapPtr pixMapPtr = &pixMap;
};
std::vector<ExtraScreen*>& ExtraScreens() {
  static auto* v = new std::vector<ExtraScreen*>;
  return *v;
}

// Stays the zero rectangle when the window is not in the list, since GetWindowBounds then writes
// nothing.
Rect StructureRect(WindowRef w) {
  Rect r{};
  GetWindowBounds(w, kWindowStructureRgn, &r);
  return r;
}

// Pixels the two rectangles share, 0 when they are disjoint.
SInt32 Area(const Rect& a, const Rect& b) {
  Rect s;
  if (!SectRect(&a, &b, &s)) return 0;
  return SInt32(s.right - s.left) * SInt32(s.bottom - s.top);
}

// Tracks the button until it goes up; `step` sees the mouse after each
// step of the script.
template <typename F>
void Track(F step) {
  while (StillDown()) {
    Point p;
    GetGlobalMouse(&p);
    step(p);
  }
  // One more step after the release: even a click that ends at once runs `step`, and the last
  // point it sees is where the button went up.
  Point p;
  GetGlobalMouse(&p);
  step(p);
}

}  // namespace

namespace tbwindows {

// Centred in the title bar's height, 7 pixels from its left. For a document window with content at
// top 100, left 50, the bar spans 78 to 99 and starts at 49; its height of 21 gives size 12, so
// the box runs from 82 to 94 and from 56 to 68. A floating window's bar is 15 high and gets size
// 9.
Rect CloseBoxOf(WindowRef w) {
  // An empty rectangle stands for "no box": no point hits it and the drawing skips it.
  if (!(w->attributes & kWindowCloseBoxAttribute)) return Rect{0, 0, 0, 0};
  const Rect t = TitleBarRect(w);
  if (EmptyRect(&t)) return t;
  const SInt16 size = SInt16(t.bottom - t.top >= 20 ? 12 : 9);
  const SInt16 top = SInt16(t.top + (t.bottom - t.top - size) / 2);
  return Rect{top, SInt16(t.left + 7), SInt16(top + size), SInt16(t.left + 7 + size)};
}

// The third slot from the left, 43 pixels into the bar for size 12 (7 + 2 * 18). Slots are fixed:
// a missing close or collapse box does not shift it.
Rect ZoomBoxOf(WindowRef w) {
  if (!(w->attributes & kWindowFullZoomAttribute)) return Rect{0, 0, 0, 0};
  const Rect t = TitleBarRect(w);
  if (EmptyRect(&t)) return t;
  const SInt16 size = SInt16(t.bottom - t.top >= 20 ? 12 : 9);
  const SInt16 top = SInt16(t.top + (t.bottom - t.top - size) / 2);
  const SInt16 left = SInt16(t.left + 7 + 2 * (size + 6));
  return Rect{top, left, SInt16(top + size), SInt16(left + size)};
}

// The second slot, between close and zoom: 25 pixels into the bar for size 12, 22 for size 9.
Rect CollapseBoxOf(WindowRef w) {
  if (!(w->attributes & kWindowCollapseBoxAttribute)) return Rect{0, 0, 0, 0};
  const Rect t = TitleBarRect(w);
  if (EmptyRect(&t)) return t;
  const SInt16 size = SInt16(t.bottom - t.top >= 20 ? 12 : 9);
  const SInt16 top = SInt16(t.top + (t.bottom - t.top - size) / 2);
  const SInt16 left = SInt16(t.left + 7 + size + 6);
  return Rect{top, left, SInt16(top + size), SInt16(left + size)};
}

// Lies inside the content rectangle, not the frame, and needs no title bar.
Rect GrowBoxOf(WindowRef w) {
  if (!(w->attributes & kWindowResizableAttribute)) return Rect{0, 0, 0, 0};
  const Rect& c = w->contentRect;
  return Rect{SInt16(c.bottom - 15), SInt16(c.right - 15), c.bottom, c.right};
}

void TakeUserFocus(WindowRef w) { gFocus = w; }

WindowClass GroupClassOf(WindowRef w) {
  // Read without the list's validity test: the window may be between its
  // places in the list.
  const auto it = Extras().find(w);
  // Looks up with find rather than Extra, so asking for a class adds no entry.
  if (it != Extras().end() && it->second.group != nullptr) return it->second.group->windowClass;
  return w->windowClass;
}

// Must run before the record is freed: a later window could get the same address and would inherit
// the kind, group and saved zoom state.
void Forget(WindowRef w) {
  Extras().erase(w);
  if (gFocus == w) gFocus = nullptr;
  auto& m = ModalStack();
  // Removes every occurrence, as a window may have been pushed more than once.
  m.erase(std::remove(m.begin(), m.end(), w), m.end());
}

}  // namespace tbwindows

using namespace tbwindows;

// ---------------------------------------------------------------------------
// Finding and tracking

WindowPartCode FindWindow(Point thePoint, WindowRef* window) {
  if (window) *window = nullptr;
  // Only the main screen has a menu bar; the same rows on another screen go on to the window
  // search.
  if (thePoint.v >= 0 && thePoint.v < GetMBarHeight()) {
    const Rect main = (*GetMainDevice())->gdRect;
    if (PtInRect(thePoint, &main)) return inMenuBar;
  }
  // The list runs front to back, so the first visible window whose structure holds the point is
  // the topmost one.
  for (WindowRef w = GetWindowList(); w; w = GetNextWindow(w)) {
    if (!IsWindowVisible(w)) continue;
    const Rect s = StructureRect(w);
    if (!PtInRect(thePoint, &s)) continue;
    if (window) *window = w;
    const Rect close = CloseBoxOf(w), zoom = ZoomBoxOf(w), collapse = CollapseBoxOf(w);
    const Rect grow = GrowBoxOf(w), title = TitleBarRect(w);
    // Order matters: the boxes overlap the title bar and the grow box overlaps the content, so the
    // smaller parts are tested first.
    if (PtInRect(thePoint, &close)) return inGoAway;
    if (PtInRect(thePoint, &zoom)) return IsWindowInStandardState(w, nullptr, nullptr) ? inZoomIn : inZoomOut;
    if (PtInRect(thePoint, &collapse)) return inCollapseBox;
    if (PtInRect(thePoint, &grow)) return inGrow;
    if (PtInRect(thePoint, &w->contentRect)) return inContent;
    if (PtInRect(thePoint, &title)) return inDrag;
    // What remains is the thin frame around the content and below the title bar.
    return inStructure;
  }
  return inDesk;
}

void DragWindow(WindowRef window, Point startPt, const Rect* boundsRect) {
  if (!IsValidWindowPtr(window)) return;
  Rect limit = boundsRect ? *boundsRect : (*GetMainDevice())->gdRect;
  // Even a caller's own limit cannot let the title bar slide under the menu bar's height.
  limit.top = std::max<SInt16>(limit.top, GetMBarHeight());
  // Each step starts again from these positions, not from the last move, so clamping does not add
  // up and the window catches up when the mouse returns.
  const Point origin{window->contentRect.top, window->contentRect.left};
  const Rect title0 = TitleBarRect(window);
  const SInt16 titleTop = SInt16(title0.top - origin.v);
  Track([&](Point p) {
    int32_t dh = int32_t(p.h) - startPt.h, dv = int32_t(p.v) - startPt.v;
    // The title bar keeps 4 pixels inside the limit, and its top below the
    // limit's top.
    const int32_t left = int32_t(title0.left) + dh, right = int32_t(title0.right) + dh;
    const int32_t top = int32_t(title0.top) + dv;
    // With the limit's left at 0 and the bar's right at 300, dh = -310 would put the right edge at
    // -10; adding 14 makes dh -296 and leaves the edge at 4.
    if (right < limit.left + 4) dh += limit.left + 4 - right;
    if (left > limit.right - 4) dh -= left - (limit.right - 4);
    if (top < limit.top) dv += limit.top - top;
    if (top > limit.bottom - 4) dv -= top - (limit.bottom - 4);
    (void)titleTop;
    MoveWindow(window, SInt16(origin.h + dh), SInt16(origin.v + dv), false);
  });
  // Holding Command at the release leaves the order and the active window as they were.
  const bool cmd = (GetCurrentKeyModifiers() & cmdKey) != 0;
  if (!cmd) SelectWindow(window);
}

// Only the point of release counts: leaving the box and coming back still answers true.
Boolean TrackGoAway(WindowRef window, Point thePt) {
  if (!IsValidWindowPtr(window)) return false;
  const Rect box = CloseBoxOf(window);
  Point last = thePt;
  Track([&](Point p) { last = p; });
  return PtInRect(last, &box);
}

Boolean TrackBox(WindowRef window, Point thePt, WindowPartCode partCode) {
  if (!IsValidWindowPtr(window)) return false;
  // Any part other than the collapse box is tracked as the zoom box.
  const Rect box = partCode == inCollapseBox ? CollapseBoxOf(window) : ZoomBoxOf(window);
  Point last = thePt;
  Track([&](Point p) { last = p; });
  return PtInRect(last, &box);
}

namespace {

// The content rectangle whose frame sits 3 pixels inside the free area of the screen the window
// overlaps most. A document window on a 1024 by 768 main screen without a dock gets top 22 + 22 +
// 3 = 47, left 4, bottom 764, right 1020.
Rect StandardState(WindowRef w) {
  Rect avail{};
  GDHandle gd = GetScreenOfRect(&w->contentRect);
  GetAvailableWindowPositioningBounds(gd, &avail);
  SInt16 l, t, r, b;
  GetWindowFrameMetrics(w->windowClass, &l, &t, &r, &b);
  return Rect{SInt16(avail.top + t + 3), SInt16(avail.left + l + 3), SInt16(avail.bottom - b - 3),
              SInt16(avail.right - r - 3)};
}

}  // namespace

Boolean IsWindowInStandardState(WindowRef window, Point* idealSize, Rect* idealStandardState) {
  if (!IsValidWindowPtr(window)) return false;
  const Rect std = StandardState(window);
  // Point holds v before h, so the height comes first.
  if (idealSize) *idealSize = Point{SInt16(std.bottom - std.top), SInt16(std.right - std.left)};
  if (idealStandardState) *idealStandardState = std;
  // Exact comparison: a window one pixel off counts as being in its user state.
  return EqualRect(&std, &window->contentRect);
}

void ZoomWindow(WindowRef window, WindowPartCode partCode, Boolean front) {
  if (!IsValidWindowPtr(window)) return;
  WindowExtra& x = Extra(window);
  Rect target;
  if (partCode == inZoomOut) {
    // Saved on each zoom out, so zooming in returns to the latest place the user chose.
    x.userState = window->contentRect;
    x.hasUserState = true;
    target = StandardState(window);
  } else {
    if (!x.hasUserState) return;
    target = x.userState;
  }
  SetWindowBounds(window, kWindowContentRgn, &target);
  // Takes local coordinates, hence portRect. SetWindowBounds marks only newly gained content,
  // while a zoom has all of it redrawn.
  InvalWindowRect(window, &window->portRect);
  if (front) SelectWindow(window);
}

// Changes nothing itself: answers the new height in the high 16 bits and the width in the low, or
// 0 for no change. A 300 by 200 window dragged 50 right and 20 down gives (220 << 16) | 350.
SInt32 GrowWindow(WindowRef window, Point startPt, const Rect* sizeRect) {
  if (!IsValidWindowPtr(window)) return 0;
  const SInt32 w0 = window->contentRect.right - window->contentRect.left;
  const SInt32 h0 = window->contentRect.bottom - window->contentRect.top;
  // Not a place but a set of limits: left and right bound the width, top and bottom the height.
  const Rect lim = sizeRect ? *sizeRect : Rect{64, 64, 32000, 32000};
  SInt32 w = w0, h = h0;
  Track([&](Point p) {
    // The minimum is raised to at least 1; std::clamp needs the maximum to be no smaller than
    // that.
    w = std::clamp<SInt32>(w0 + p.h - startPt.h, std::max<SInt16>(lim.left, 1), lim.right);
    h = std::clamp<SInt32>(h0 + p.v - startPt.v, std::max<SInt16>(lim.top, 1), lim.bottom);
  });
  if (w == w0 && h == h0) return 0;
  return SInt32((uint32_t(h) << 16) | uint32_t(w));
}

OSStatus ResizeWindow(WindowRef window, Point inStartPoint, const Rect* inSizeConstraints,
                      Rect* outNewContentRect) {
  if (!IsValidWindowPtr(window)) return errInvalidWindowPtr;
  const SInt32 size = GrowWindow(window, inStartPoint, inSizeConstraints);
  if (size) SizeWindow(window, SInt16(size & 0xFFFF), SInt16(uint32_t(size) >> 16), true);
  // Read back from the window, because SizeWindow leaves the size alone when the pixel map cannot
  // hold it.
  if (outNewContentRect) *outNewContentRect = window->contentRect;
  return noErr;
}

// ---------------------------------------------------------------------------
// Kinds, modality, groups, focus

SInt16 GetWindowKind(WindowRef window) {
  return IsValidWindowPtr(window) ? Extra(window).kind : SInt16(0);
}

void SetWindowKind(WindowRef window, SInt16 kind) {
  if (IsValidWindowPtr(window)) Extra(window).kind = kind;
}

OSStatus SetWindowModality(WindowRef inWindow, WindowModality inModalKind, WindowRef inUnavailableWindow) {
  if (!IsValidWindowPtr(inWindow)) return errInvalidWindowPtr;
  if (inModalKind > kWindowModalityWindowModal) return paramErr;
  Extra(inWindow).modality = inModalKind;
  Extra(inWindow).unavailable = inUnavailableWindow;
  return noErr;
}

OSStatus SetWindowActivationScope(WindowRef inWindow, WindowActivationScope inScope) {
  if (!IsValidWindowPtr(inWindow)) return errInvalidWindowPtr;
  if (inScope > kWindowActivationScopeAll) return paramErr;
  inWindow->activationScope = inScope;
  return noErr;
}

OSStatus GetWindowActivationScope(WindowRef inWindow, WindowActivationScope* outScope) {
  if (!IsValidWindowPtr(inWindow)) return errInvalidWindowPtr;
  if (outScope == nullptr) return paramErr;
  *outScope = inWindow->activationScope;
  return noErr;
}

OSStatus GetWindowModality(WindowRef inWindow, WindowModality* outModalKind,
                           WindowRef* outUnavailableWindow) {
  if (!IsValidWindowPtr(inWindow)) return errInvalidWindowPtr;
  const WindowExtra& x = Extra(inWindow);
  if (outModalKind) *outModalKind = x.modality;
  if (outUnavailableWindow) *outUnavailableWindow = x.unavailable;
  return noErr;
}

OSStatus BeginAppModalStateForWindow(WindowRef inWindow) {
  if (!IsValidWindowPtr(inWindow)) return errInvalidWindowPtr;
  ModalStack().push_back(inWindow);
  return noErr;
}

// Ends must mirror begins: any window but the innermost gets paramErr and the stack stays as it
// is.
OSStatus EndAppModalStateForWindow(WindowRef inWindow) {
  auto& m = ModalStack();
  if (m.empty() || m.back() != inWindow) return paramErr;
  m.pop_back();
  return noErr;
}

WindowRef GetAppModalWindow() { return ModalStack().empty() ? nullptr : ModalStack().back(); }

// Groups are made on demand and kept, so a class always yields the same pointer and that pointer
// stays valid.
WindowGroupRef GetWindowGroupOfClass(WindowClass windowClass) {
  static std::map<WindowClass, OpaqueWindowGroupRef>* groups =
      new std::map<WindowClass, OpaqueWindowGroupRef>;
  auto it = groups->find(windowClass);
  if (it == groups->end()) it = groups->emplace(windowClass, OpaqueWindowGroupRef{windowClass}).first;
  return &it->second;
}

WindowGroupRef GetWindowGroup(WindowRef inWindow) {
  if (!IsValidWindowPtr(inWindow)) return nullptr;
  WindowExtra& x = Extra(inWindow);
  return x.group ? x.group : GetWindowGroupOfClass(inWindow->windowClass);
}

OSStatus SetWindowGroup(WindowRef inWindow, WindowGroupRef inNewGroup) {
  if (!IsValidWindowPtr(inWindow)) return errInvalidWindowPtr;
  if (!inNewGroup) return paramErr;
  Extra(inWindow).group = inNewGroup;
  // The layer follows the group's class, so the group must be stored first. With two floating
  // windows in front, a document window at index 3 that joins the floating group lands at index 2,
  // last of that layer.
  Relayer(inWindow);
  return noErr;
}

WindowClass GetWindowGroupClass(WindowGroupRef group) { return group ? group->windowClass : 0; }

WindowRef GetUserFocusWindow() {
  // A hidden focus window is passed over but not forgotten; it can have the keys again once shown.
  if (gFocus && IsValidWindowPtr(gFocus) && IsWindowVisible(gFocus)) return gFocus;
  return FrontNonFloatingWindow();
}

OSStatus SetUserFocusWindow(WindowRef inWindow) {
  // The constant is a number cast to a pointer, so it is compared before the validity test, which
  // would reject it.
  if (inWindow == reinterpret_cast<WindowRef>(intptr_t(kUserFocusAuto))) {
    gFocus = nullptr;
    return noErr;
  }
  if (inWindow && !IsValidWindowPtr(inWindow)) return errInvalidWindowPtr;
  gFocus = inWindow;
  return noErr;
}

// ---------------------------------------------------------------------------
// Screens and positioning

SInt16 GetMBarHeight() { return 22; }

OSStatus GetAvailableWindowPositioningBounds(GDHandle inDevice, Rect* availableRect) {
  if (!availableRect) return paramErr;
  if (!inDevice) inDevice = GetMainDevice();
  Rect r = (*inDevice)->gdRect;
  if (inDevice == GetMainDevice()) {
    r.top = SInt16(r.top + GetMBarHeight());
    // A dock taller than the screen gives an empty area, never one with its bottom above its top.
    r.bottom = SInt16(std::max<int32_t>(r.top, r.bottom - gDockHeight));
  }
  *availableRect = r;
  return noErr;
}

GDHandle GetScreenOfRect(const Rect* globalRect) {
  GDHandle best = GetMainDevice();
  if (!globalRect) return best;
  // Starting below 0 lets the first device win even without overlap, and the strict comparison
  // keeps the earlier device on a tie.
  SInt32 bestArea = -1;
  for (GDHandle gd = GetDeviceList(); gd; gd = GetNextDevice(gd)) {
    const SInt32 a = Area(*globalRect, (*gd)->gdRect);
    if (a > bestArea) {
      best = gd;
      bestArea = a;
    }
  }
  return best;
}

OSStatus ConstrainWindowToScreen(WindowRef inWindowRef, WindowRegionCode inRegionCode,
                                 WindowConstrainOptions inOptions, const Rect* inScreenRect,
                                 Rect* outStructure) {
  (void)inRegionCode;
  if (!IsValidWindowPtr(inWindowRef)) return errInvalidWindowPtr;
  Rect s = StructureRect(inWindowRef);
  Rect avail{};
  if (inScreenRect)
    avail = *inScreenRect;
  else
    GetAvailableWindowPositioningBounds(GetScreenOfRect(&s), &avail);
  Rect n = s;
  // Shrinks before moving, so the offsets below are worked out for the final size.
  if ((inOptions & kWindowConstrainMayResize)) {
    if (n.right - n.left > avail.right - avail.left) n.right = SInt16(n.left + (avail.right - avail.left));
    if (n.bottom - n.top > avail.bottom - avail.top) n.bottom = SInt16(n.top + (avail.bottom - avail.top));
  }
  SInt16 dh = 0, dv = 0;
  if (n.right > avail.right) dh = SInt16(avail.right - n.right);
  // Runs after the right edge's test so that the left edge wins when the window is too wide. In an
  // area from 0 to 800, a window from 100 to 1000 first gets dh = -200, then -100, and ends at 0
  // to 900. The vertical pair favours the top in the same way.
  if (n.left + dh < avail.left) dh = SInt16(avail.left - n.left);
  if (n.bottom > avail.bottom) dv = SInt16(avail.bottom - n.bottom);
  if (n.top + dv < avail.top) dv = SInt16(avail.top - n.top);
  OffsetRect(&n, dh, dv);
  if (!(inOptions & kWindowConstrainCalcOnly) && !EqualRect(&n, &s))
    SetWindowBounds(inWindowRef, kWindowStructureRgn, &n);
  if (outStructure) *outStructure = n;
  return noErr;
}

OSStatus RepositionWindow(WindowRef window, WindowRef parentWindow, WindowPositionMethod method) {
  if (!IsValidWindowPtr(window)) return errInvalidWindowPtr;
  Rect within{};
  const bool onParent = method == kWindowCenterOnParentWindow ||
                        method == kWindowCascadeOnParentWindow ||
                        method == kWindowAlertPositionOnParentWindow;
  // A method on the parent without a valid parent falls back to the main screen.
  if (onParent && IsValidWindowPtr(parentWindow)) {
    within = StructureRect(parentWindow);
  } else {
    GDHandle gd = GetMainDevice();
    if (IsValidWindowPtr(parentWindow) && method != kWindowCenterOnMainScreen &&
        method != kWindowCascadeOnMainScreen && method != kWindowAlertPositionOnMainScreen) {
      const Rect ps = StructureRect(parentWindow);
      gd = GetScreenOfRect(&ps);
    }
    GetAvailableWindowPositioningBounds(gd, &within);
  }
  const Rect s = StructureRect(window);
  const SInt16 w = SInt16(s.right - s.left), h = SInt16(s.bottom - s.top);
  SInt16 left = SInt16(within.left + (within.right - within.left - w) / 2);
  SInt16 top;
  switch (method) {
    // Between 22 and 768, a window 146 high has 600 pixels free: its top goes to 222, with 400
    // left below.
    case kWindowAlertPositionOnMainScreen:
    case kWindowAlertPositionOnParentWindow:
    case kWindowAlertPositionOnParentWindowScreen:
      // A third of the free height above, two thirds below.
      top = SInt16(within.top + (within.bottom - within.top - h) / 3);
      break;
    case kWindowCascadeOnMainScreen:
    case kWindowCascadeOnParentWindow:
    case kWindowCascadeOnParentWindowScreen:
      left = SInt16(within.left + 10);
      top = SInt16(within.top + 10);
      if (onParent) {
        left = SInt16(within.left + 20);
        top = SInt16(within.top + 20);
      }
      break;
    default:
      top = SInt16(within.top + (within.bottom - within.top - h) / 2);
      break;
  }
  Rect n{top, left, SInt16(top + h), SInt16(left + w)};
  SetWindowBounds(window, kWindowStructureRgn, &n);
  // Placing on a parent near a screen edge may reach past it; this pass pulls the window back into
  // the free area of the screen it overlaps most.
  return ConstrainWindowToScreen(window, kWindowStructureRgn, kWindowConstrainStandardOptions, nullptr,
                                 nullptr);
}

// ---------------------------------------------------------------------------
// Knobs

namespace tbtest {

void SetDockHeight(SInt16 pixels) { gDockHeight = std::max<SInt16>(pixels, 0); }

void SetExtraScreens(const std::vector<Rect>& screens) {
  auto& v = ExtraScreens();
  // The main device still links to these records until the loop or the final assignment relinks
  // it, so nothing may walk the device list in between.
  for (ExtraScreen* s : v) delete s;
  v.clear();
  GDHandle prev = GetMainDevice();
  for (const Rect& r : screens) {
    auto* s = new ExtraScreen;
    s->pixMap.bounds = r;
    s->pixMap.pixelSize = 32;
    s->pixMap.pixelType = RGBDirect;
    s->pixMap.cmpCount = 3;
    s->pixMap.cmpSize = 8;
    s->device.gdType = directType;
    s->device.gdFlags = SInt16((1 << gdDevType) | (1 << screenDevice) | (1 << screenActive));
    s->device.gdPMap = &s->pixMapPtr;
    s->device.gdRect = r;
    (*prev)->gdNextGD = &s->devicePtr;
    prev = &s->devicePtr;
    v.push_back(s);
  }
  (*prev)->gdNextGD = nullptr;
}

void ResetWindowKnobs() {
  gDockHeight = 0;
  // An empty list also cuts the extra devices off the main device's chain.
  SetExtraScreens({});
  ModalStack().clear();
  gFocus = nullptr;
}

}  // namespace tbtest
