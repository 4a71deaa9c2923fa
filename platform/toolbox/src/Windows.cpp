// Window Manager stand-in: windows as ports with pixels of their own, kept
// in a front-to-back list of layers, composed onto QuickDraw's virtual
// screen on demand.  The only events posted from here are the activate and
// deactivate events of a change of active window; the update region only
// records what needs drawing, and the owner of a window draws it between
// BeginUpdate and EndUpdate.

#include "toolbox/MacWindows.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "toolbox/Files.h"  // paramErr
#include "toolbox/Controls.h"
#include "toolbox/Drag.h"
#include "toolbox/Memory.h"
#include "toolbox/Menus.h"
#include "toolbox/QDOffscreen.h"
#include "toolbox/QDPNG.h"
#include "toolbox/QDText.h"
#include "EventsInternal.h"
#include "QDInternal.h"
#include "WindowsInternal.h"

namespace {

// The windows, front to back.  Floating windows always come first.
std::vector<WindowRef>& Windows() {
  static auto* list = new std::vector<WindowRef>;
  return *list;
}

bool Live(WindowRef w) {
  if (!w) return false;
  const auto& list = Windows();
  return std::find(list.begin(), list.end(), w) != list.end();
}

bool KnownClass(WindowClass c) {
  switch (c) {
    case kAlertWindowClass:
    case kMovableAlertWindowClass:
    case kModalWindowClass:
    case kMovableModalWindowClass:
    case kFloatingWindowClass:
    case kDocumentWindowClass:
    case kUtilityWindowClass:
    case kHelpWindowClass:
    case kSheetWindowClass:
    case kToolbarWindowClass:
    case kPlainWindowClass:
    case kOverlayWindowClass:
    case kSheetAlertWindowClass:
    case kAltPlainWindowClass:
    case kDrawerWindowClass:
      return true;
    default:
      return false;
  }
}

bool IsFloating(WindowRef w) {
  return w->windowClass == kFloatingWindowClass || w->windowClass == kUtilityWindowClass;
}

// A help tag floats over the program's windows but is none of them: the
// front window is the one under it, which keeps its clicks and its keys
// while the tag shows.
bool IsHelpTag(WindowRef w) { return w->windowClass == kHelpWindowClass; }

// The layers of the window list, front to back: open menus and help tags
// above everything, modal dialogs and alerts above the floating windows,
// the floating windows above every other window.  A window's layer is that
// of its window group (by default the group of its class); it never leaves
// its layer, whatever asks to move it.
enum Layer { kTopLayer, kModalLayer, kFloatingLayer, kDocumentLayer };

Layer LayerOf(WindowRef w) {
  switch (tbwindows::GroupClassOf(w)) {
    case kHelpWindowClass:
    case kOverlayWindowClass:
      return kTopLayer;
    case kModalWindowClass:
    case kMovableModalWindowClass:
    case kAlertWindowClass:
    case kMovableAlertWindowClass:
      return kModalLayer;
    case kFloatingWindowClass:
    case kUtilityWindowClass:
      return kFloatingLayer;
    default:
      return kDocumentLayer;
  }
}

// The stretch of the list a layer occupies: [first, end).  The list is
// kept in layer order, so the stretch is found by counting.
void LayerSpan(Layer layer, size_t* first, size_t* end) {
  const auto& list = Windows();
  size_t i = 0;
  while (i < list.size() && LayerOf(list[i]) < layer) ++i;
  *first = i;
  while (i < list.size() && LayerOf(list[i]) == layer) ++i;
  *end = i;
}

// Puts `w` (not in the list) at `index` of the list, kept inside its layer.
void InsertInLayer(WindowRef w, size_t index) {
  size_t first, end;
  LayerSpan(LayerOf(w), &first, &end);
  index = std::clamp(index, first, end);
  Windows().insert(Windows().begin() + std::ptrdiff_t(index), w);
}

// When the active window (the highlighted one outside the floating layer)
// is hidden or goes away, the frontmost visible window behind it that is
// not floating becomes the active one and hears so, as the Window Manager
// does; the window that goes is passed over.
void ActivateNextAfter(WindowRef going) {
  if (IsFloating(going) || !going->hilited) return;
  going->hilited = false;
  for (WindowRef w : Windows()) {
    if (w == going || !w->visible || IsFloating(w)) continue;
    if (!w->hilited) {
      w->hilited = true;
      tbevents::PostActivate(w, true);
      tbwindows::TakeUserFocus(w);
    }
    return;
  }
}

void RemoveFromList(WindowRef w) {
  auto& list = Windows();
  list.erase(std::remove(list.begin(), list.end(), w), list.end());
}

size_t IndexOf(WindowRef w) {
  const auto& list = Windows();
  return size_t(std::find(list.begin(), list.end(), w) - list.begin());
}

struct FrameMetrics {
  SInt16 left, top, right, bottom;
};

FrameMetrics MetricsOf(WindowClass c) {
  switch (c) {
    case kDocumentWindowClass:
    case kMovableModalWindowClass:
    case kMovableAlertWindowClass:
      return {1, 22, 1, 1};
    case kFloatingWindowClass:
    case kUtilityWindowClass:
      return {1, 16, 1, 1};
    case kModalWindowClass:
    case kAlertWindowClass:
      return {3, 3, 3, 3};
    case kPlainWindowClass:
    case kAltPlainWindowClass:
      return {1, 1, 1, 1};
    default:
      return {0, 0, 0, 0};
  }
}

bool HasTitleBar(WindowClass c) { return MetricsOf(c).top > 3; }

Rect StructureOf(WindowRef w) {
  const FrameMetrics m = MetricsOf(w->windowClass);
  const Rect& c = w->contentRect;
  return Rect{SInt16(c.top - m.top), SInt16(c.left - m.left), SInt16(c.bottom + m.bottom),
              SInt16(c.right + m.right)};
}

Rect TitleBarOf(WindowRef w) {
  if (!HasTitleBar(w->windowClass)) return Rect{0, 0, 0, 0};
  const Rect s = StructureOf(w);
  return Rect{s.top, s.left, SInt16(w->contentRect.top - 1), s.right};
}

// What to add to a point of the window port's local coordinates to make it
// global.
Point LocalToGlobalDelta(WindowRef w) {
  const Rect& b = (*w->portPixMap)->bounds;
  return Point{SInt16(w->globalOrigin.v - b.top), SInt16(w->globalOrigin.h - b.left)};
}

// Content sizes the pixel map can hold: 32-bit rows live in 14 bits of
// rowBytes.
constexpr int32_t kMaxContentWidth = 0x3FFC / 4;

bool UsableContent(const Rect& r) {
  const int32_t w = int32_t(r.right) - r.left, h = int32_t(r.bottom) - r.top;
  return w > 0 && h > 0 && w <= kMaxContentWidth && h <= 0x7FFF;
}

// Fresh white 32-bit pixels of `width` × `height`.
Ptr NewWhitePixels(int32_t width, int32_t height, int32_t* rowBytes) {
  *rowBytes = width * 4;
  const Size bytes = Size(*rowBytes) * height;
  Ptr p = NewPtr(bytes);
  if (p) std::memset(p, 0xFF, size_t(bytes));
  return p;
}

void SetContentPixMap(WindowRef w, Ptr pixels, int32_t rowBytes, const Rect& bounds) {
  PixMap* pm = *w->portPixMap;
  pm->baseAddr = pixels;
  pm->rowBytes = SInt16(rowBytes | kPixMapRowBytesFlag);
  pm->bounds = bounds;
  pm->pmVersion = 0;
  pm->packType = 0;
  pm->packSize = 0;
  pm->hRes = pm->vRes = 72 << 16;
  pm->pixelType = RGBDirect;
  pm->pixelSize = 32;
  pm->cmpCount = 3;
  pm->cmpSize = 8;
  pm->pixelFormat = k32ARGBPixelFormat;
  pm->pmTable = w->pixelTable;
  pm->pmExt = nullptr;
}

// Frees what a window record holds; the record must be out of the list.
void FreeWindow(WindowRef w) {
  if (w->portPixMap) CloseCPort(w);  // also drops the current port if it was this one
  if (w->pixelTable) DisposeCTable(w->pixelTable);
  if (w->pixels) DisposePtr(w->pixels);
  if (w->updateRgn) DisposeRgn(w->updateRgn);
  if (w->savedVisRgn) DisposeRgn(w->savedVisRgn);
  delete w;
}

OSStatus MakeWindow(WindowClass windowClass, WindowAttributes attributes, const Rect& content,
                    WindowRef* out) {
  *out = nullptr;
  if (!KnownClass(windowClass)) return errUnrecognizedWindowClass;
  if (!UsableContent(content)) return paramErr;
  WindowRef w = new (std::nothrow) OpaqueWindowPtr();
  if (!w) return memFullErr;
  w->windowClass = windowClass;
  w->attributes = attributes;
  w->contentRect = content;
  switch (windowClass) {
    case kFloatingWindowClass:
    case kUtilityWindowClass:
    case kToolbarWindowClass: w->activationScope = kWindowActivationScopeIndependent; break;
    case kHelpWindowClass: w->activationScope = kWindowActivationScopeNone; break;
    default: w->activationScope = kWindowActivationScopeAll; break;
  }

  // OpenCPort makes the port record's regions and pixel map record (and
  // makes the port current, which the caller does not expect).
  GrafPtr savedPort = nullptr;
  GetPort(&savedPort);
  OpenCPort(w);
  SetPort(savedPort);
  if (!w->portPixMap || !w->visRgn || !w->clipRgn) {
    FreeWindow(w);
    return memFullErr;
  }
  const int32_t width = int32_t(content.right) - content.left;
  const int32_t height = int32_t(content.bottom) - content.top;
  int32_t rowBytes = 0;
  w->pixels = NewWhitePixels(width, height, &rowBytes);
  w->pixelTable = GetCTable(32);
  w->updateRgn = NewRgn();
  if (!w->pixels || !w->pixelTable || !w->updateRgn) {
    FreeWindow(w);
    return memFullErr;
  }
  SetContentPixMap(w, w->pixels, rowBytes, Rect{0, 0, SInt16(height), SInt16(width)});
  InitCPort(w);  // port rectangle, visible and clip regions from the new pixel map
  w->portKind = kQDPortKindWindow;
  w->portRefCon = w;
  w->globalOrigin = Point{content.top, content.left};
  *out = w;
  return noErr;
}

WindowClass ClassOfProcID(SInt16 procID) {
  switch (procID) {
    case dBoxProc:
    case altDBoxProc:
      return kModalWindowClass;
    case plainDBox:
      return kPlainWindowClass;
    case movableDBoxProc:
      return kMovableModalWindowClass;
    default:
      break;
  }
  // The floating window definition (resource 124) covers ids 1984 to 1999.
  if (procID >= 1984 && procID <= 1999) return kFloatingWindowClass;
  return kDocumentWindowClass;
}

RgnHandle NewRectRgn(const Rect& r) {
  RgnHandle rgn = NewRgn();
  if (rgn) RectRgn(rgn, &r);
  return rgn;
}

// Adds (or, with `add` false, removes) a region given in global coordinates
// to the update region, clipped to the content.
void ChangeUpdate(WindowRef w, RgnHandle globalRgn, bool add) {
  if (add) {
    RgnHandle content = NewRectRgn(w->contentRect);
    if (!content) return;
    SectRgn(globalRgn, content, content);
    UnionRgn(w->updateRgn, content, w->updateRgn);
    DisposeRgn(content);
  } else {
    DiffRgn(w->updateRgn, globalRgn, w->updateRgn);
  }
}

OSStatus ChangeUpdateLocal(WindowRef w, RgnHandle localRgn, bool add) {
  if (!Live(w)) return errInvalidWindowPtr;
  if (!localRgn) return paramErr;
  RgnHandle g = NewRgn();
  if (!g) return memFullErr;
  CopyRgn(localRgn, g);
  const Point d = LocalToGlobalDelta(w);
  OffsetRgn(g, d.h, d.v);
  ChangeUpdate(w, g, add);
  DisposeRgn(g);
  return noErr;
}

OSStatus ChangeUpdateLocalRect(WindowRef w, const Rect* r, bool add) {
  if (!Live(w)) return errInvalidWindowPtr;
  if (!r) return paramErr;
  RgnHandle rgn = NewRectRgn(*r);
  if (!rgn) return memFullErr;
  OSStatus err = ChangeUpdateLocal(w, rgn, add);
  DisposeRgn(rgn);
  return err;
}

void Resize(WindowRef w, SInt16 width, SInt16 height, bool addNewPart) {
  const Rect oldContent = w->contentRect;
  Rect newContent = oldContent;
  newContent.right = SInt16(int32_t(oldContent.left) + width);
  newContent.bottom = SInt16(int32_t(oldContent.top) + height);
  if (width <= 0 || height <= 0 || !UsableContent(newContent) ||
      int32_t(oldContent.left) + width > 0x7FFF || int32_t(oldContent.top) + height > 0x7FFF)
    return;
  if (width == oldContent.right - oldContent.left && height == oldContent.bottom - oldContent.top)
    return;
  int32_t rowBytes = 0;
  Ptr pixels = NewWhitePixels(width, height, &rowBytes);
  if (!pixels) return;
  PixMap* pm = *w->portPixMap;
  const int32_t oldRowBytes = pm->rowBytes & kRowBytesMask;
  const int32_t keepRows = std::min<int32_t>(height, oldContent.bottom - oldContent.top);
  const int32_t keepBytes = 4 * std::min<int32_t>(width, oldContent.right - oldContent.left);
  for (int32_t y = 0; y < keepRows; ++y)
    std::memcpy(pixels + size_t(y) * size_t(rowBytes), w->pixels + size_t(y) * size_t(oldRowBytes),
                size_t(keepBytes));
  DisposePtr(w->pixels);
  w->pixels = pixels;
  // The origin the owner set stays: the new pixels start where the old did.
  const Rect bounds{pm->bounds.top, pm->bounds.left, SInt16(pm->bounds.top + height),
                    SInt16(pm->bounds.left + width)};
  SetContentPixMap(w, pixels, rowBytes, bounds);
  w->portRect = bounds;
  RectRgn(w->visRgn, &bounds);
  if (w->savedVisRgn) RectRgn(w->savedVisRgn, &bounds);
  w->contentRect = newContent;

  // Nothing outside the content needs drawing; with addNewPart the part
  // that was not content before does.
  RgnHandle content = NewRectRgn(newContent);
  if (!content) return;
  SectRgn(w->updateRgn, content, w->updateRgn);
  if (addNewPart) {
    RgnHandle old = NewRectRgn(oldContent);
    if (old) {
      DiffRgn(content, old, content);
      UnionRgn(w->updateRgn, content, w->updateRgn);
      DisposeRgn(old);
    }
  }
  DisposeRgn(content);
}

void MoveContentTo(WindowRef w, SInt16 hGlobal, SInt16 vGlobal) {
  const SInt16 dh = SInt16(hGlobal - w->contentRect.left);
  const SInt16 dv = SInt16(vGlobal - w->contentRect.top);
  if (dh == 0 && dv == 0) return;
  OffsetRect(&w->contentRect, dh, dv);
  w->globalOrigin.h = SInt16(w->globalOrigin.h + dh);
  w->globalOrigin.v = SInt16(w->globalOrigin.v + dv);
  OffsetRgn(w->updateRgn, dh, dv);
}

}  // namespace

namespace tbwindows {
Rect TitleBarRect(WindowRef w) { return TitleBarOf(w); }

void Relayer(WindowRef w) {
  if (!Live(w)) return;
  // The window keeps its place as far as its new layer allows.
  const size_t index = IndexOf(w);
  RemoveFromList(w);
  InsertInLayer(w, index);
}
}  // namespace tbwindows

// ---------------------------------------------------------------------------
// Making and disposing of windows

OSStatus CreateNewWindow(WindowClass windowClass, WindowAttributes attributes,
                         const Rect* contentBounds, WindowRef* outWindow) {
  if (!outWindow) return paramErr;
  *outWindow = nullptr;
  if (!contentBounds) return paramErr;
  WindowRef w = nullptr;
  OSStatus err = MakeWindow(windowClass, attributes, *contentBounds, &w);
  if (err != noErr) return err;
  InsertInLayer(w, 0);
  *outWindow = w;
  return noErr;
}

WindowRef NewCWindow(void* wStorage, const Rect* boundsRect, ConstStr255Param title,
                     Boolean visible, SInt16 procID, WindowRef behind, Boolean goAwayFlag,
                     SInt32 refCon) {
  if (wStorage || !boundsRect) return nullptr;
  const WindowClass c = ClassOfProcID(procID);
  WindowAttributes attributes = goAwayFlag ? kWindowCloseBoxAttribute : kWindowNoAttributes;
  if (c == kDocumentWindowClass && procID != noGrowDocProc && procID != zoomNoGrow)
    attributes |= kWindowResizableAttribute;
  WindowRef w = nullptr;
  if (MakeWindow(c, attributes, *boundsRect, &w) != noErr) return nullptr;
  w->procID = procID;
  if (behind == kFirstWindowOfClass)
    InsertInLayer(w, 0);
  else if (behind && Live(behind))
    InsertInLayer(w, IndexOf(behind) + 1);
  else
    InsertInLayer(w, Windows().size());
  // The classic reference constant is a 32-bit value; it is kept widened.
  w->refCon = reinterpret_cast<SRefCon>(intptr_t(refCon));
  SetWTitle(w, title);
  if (visible) ShowWindow(w);
  return w;
}

WindowRef NewWindow(void* wStorage, const Rect* boundsRect, ConstStr255Param title,
                    Boolean visible, SInt16 procID, WindowRef behind, Boolean goAwayFlag,
                    SInt32 refCon) {
  return NewCWindow(wStorage, boundsRect, title, visible, procID, behind, goAwayFlag, refCon);
}

void DisposeWindow(WindowRef window) {
  if (!Live(window)) return;
  ActivateNextAfter(window);
  // Its event target, handlers, queued events and tracking state go first.
  KillControls(window);
  tbevents::WindowGoing(window);
  tbwindows::Forget(window);
  RemoveFromList(window);
  FreeWindow(window);
}

Boolean IsValidWindowPtr(WindowRef window) { return Live(window); }

// ---------------------------------------------------------------------------
// Ports, class, attributes, reference constant, title

CGrafPtr GetWindowPort(WindowRef window) { return Live(window) ? window : nullptr; }

WindowRef GetWindowFromPort(CGrafPtr port) {
  // Compare addresses only: a stale port pointer is never read.
  for (WindowRef w : Windows())
    if (static_cast<CGrafPtr>(w) == port) return w;
  return nullptr;
}

Rect* GetWindowPortBounds(WindowRef window, Rect* bounds) {
  if (bounds) *bounds = Live(window) ? window->portRect : Rect{0, 0, 0, 0};
  return bounds;
}

void SetPortWindowPort(WindowRef window) {
  if (Live(window)) SetPort(window);
}

void GetCWMgrPort(CGrafPtr* wMgrCPort) {
  if (wMgrCPort) *wMgrCPort = qd::ScreenPort();
}

SInt16 GetWVariant(WindowRef window) { return Live(window) ? SInt16(window->procID & 0x0F) : SInt16(0); }

OSStatus GetWindowClass(WindowRef window, WindowClass* outClass) {
  if (!Live(window)) return errInvalidWindowPtr;
  if (!outClass) return paramErr;
  *outClass = window->windowClass;
  return noErr;
}

OSStatus GetWindowAttributes(WindowRef window, WindowAttributes* outAttributes) {
  if (!Live(window)) return errInvalidWindowPtr;
  if (!outAttributes) return paramErr;
  *outAttributes = window->attributes;
  return noErr;
}

OSStatus ChangeWindowAttributes(WindowRef window, WindowAttributes setThese,
                                WindowAttributes clearThese) {
  if (!Live(window)) return errInvalidWindowPtr;
  if (setThese & clearThese) return paramErr;
  window->attributes = (window->attributes | setThese) & ~clearThese;
  return noErr;
}

void SetWRefCon(WindowRef window, SRefCon data) {
  if (Live(window)) window->refCon = data;
}

SRefCon GetWRefCon(WindowRef window) { return Live(window) ? window->refCon : nullptr; }

void SetWTitle(WindowRef window, ConstStr255Param title) {
  if (!Live(window)) return;
  if (!title)
    window->title.clear();
  else
    window->title.assign(reinterpret_cast<const char*>(title + 1), title[0]);
}

void GetWTitle(WindowRef window, Str255 title) {
  if (!title) return;
  title[0] = 0;
  if (!Live(window)) return;
  const size_t n = std::min<size_t>(window->title.size(), 255);
  std::memcpy(title + 1, window->title.data(), n);
  title[0] = UInt8(n);
}

// ---------------------------------------------------------------------------
// Visibility, order, place and size

void ShowWindow(WindowRef window) {
  if (!Live(window) || window->visible) return;
  window->visible = true;
  // What a hidden window shows was never seen: all of it needs drawing.
  RgnHandle all = NewRectRgn(window->contentRect);
  if (all) {
    ChangeUpdate(window, all, true);
    DisposeRgn(all);
  }
}

void HideWindow(WindowRef window) {
  if (!Live(window) || !window->visible) return;
  window->visible = false;
  if (window->hilited && !IsFloating(window)) {
    tbevents::PostActivate(window, false);
    ActivateNextAfter(window);
  }
}

Boolean IsWindowVisible(WindowRef window) { return Live(window) && window->visible; }

void ShowHide(WindowRef window, Boolean showFlag) {
  if (showFlag)
    ShowWindow(window);
  else
    HideWindow(window);
}

void BringToFront(WindowRef window) {
  if (!Live(window)) return;
  RemoveFromList(window);
  InsertInLayer(window, 0);
}

void SelectWindow(WindowRef window) {
  if (!Live(window)) return;
  BringToFront(window);
  // One window of the document layer is active at a time; the one that
  // loses the highlight gets a deactivate event, the new one an activate.
  if (!IsFloating(window))
    for (WindowRef w : Windows())
      if (w != window && !IsFloating(w) && w->hilited) {
        w->hilited = false;
        tbevents::PostActivate(w, false);
      }
  if (!window->hilited) tbevents::PostActivate(window, true);
  window->hilited = true;
  // The keys go to the window made active, whichever window had them.
  if (!IsFloating(window)) tbwindows::TakeUserFocus(window);
}

void SendBehind(WindowRef window, WindowRef behindWindow) {
  if (!Live(window) || window == behindWindow) return;
  RemoveFromList(window);
  if (behindWindow && Live(behindWindow))
    InsertInLayer(window, IndexOf(behindWindow) + 1);
  else
    InsertInLayer(window, Windows().size());
}

void HiliteWindow(WindowRef window, Boolean fHilite) {
  if (Live(window)) window->hilited = fHilite;
}

Boolean IsWindowHilited(WindowRef window) { return Live(window) && window->hilited; }

WindowRef FrontWindow() {
  for (WindowRef w : Windows())
    if (w->visible && !IsHelpTag(w)) return w;
  return nullptr;
}

WindowRef FrontNonFloatingWindow() {
  for (WindowRef w : Windows())
    if (w->visible && !IsFloating(w) && !IsHelpTag(w)) return w;
  return nullptr;
}

WindowRef GetWindowList() { return Windows().empty() ? nullptr : Windows().front(); }

WindowRef GetNextWindow(WindowRef window) {
  if (!Live(window)) return nullptr;
  const size_t i = IndexOf(window) + 1;
  return i < Windows().size() ? Windows()[i] : nullptr;
}

void MoveWindow(WindowRef window, SInt16 hGlobal, SInt16 vGlobal, Boolean front) {
  if (!Live(window)) return;
  const int32_t width = int32_t(window->contentRect.right) - window->contentRect.left;
  const int32_t height = int32_t(window->contentRect.bottom) - window->contentRect.top;
  if (int32_t(hGlobal) + width > 0x7FFF || int32_t(vGlobal) + height > 0x7FFF) return;
  MoveContentTo(window, hGlobal, vGlobal);
  if (front) SelectWindow(window);
}

void SizeWindow(WindowRef window, SInt16 w, SInt16 h, Boolean fUpdate) {
  if (Live(window)) Resize(window, w, h, fUpdate);
}

OSStatus GetWindowBounds(WindowRef window, WindowRegionCode regionCode, Rect* globalBounds) {
  if (!Live(window)) return errInvalidWindowPtr;
  if (!globalBounds) return paramErr;
  switch (regionCode) {
    case kWindowContentRgn:
    case kWindowGlobalPortRgn:
      *globalBounds = window->contentRect;
      return noErr;
    case kWindowStructureRgn:
      *globalBounds = StructureOf(window);
      return noErr;
    default:
      return errWindowRegionCodeInvalid;
  }
}

OSStatus GetWindowStructureWidths(WindowRef window, Rect* outRect) {
  if (!Live(window)) return errInvalidWindowPtr;
  if (!outRect) return paramErr;
  const FrameMetrics m = MetricsOf(window->windowClass);
  *outRect = Rect{m.top, m.left, m.bottom, m.right};
  return noErr;
}

OSStatus SetWindowBounds(WindowRef window, WindowRegionCode regionCode, const Rect* globalBounds) {
  if (!Live(window)) return errInvalidWindowPtr;
  if (!globalBounds) return paramErr;
  Rect content = *globalBounds;
  if (regionCode == kWindowStructureRgn) {
    const FrameMetrics m = MetricsOf(window->windowClass);
    content = Rect{SInt16(content.top + m.top), SInt16(content.left + m.left),
                   SInt16(content.bottom - m.bottom), SInt16(content.right - m.right)};
  } else if (regionCode != kWindowContentRgn) {
    return errWindowRegionCodeInvalid;
  }
  if (!UsableContent(content)) return paramErr;
  MoveContentTo(window, content.left, content.top);
  Resize(window, SInt16(content.right - content.left), SInt16(content.bottom - content.top), true);
  return noErr;
}

OSStatus GetWindowRegion(WindowRef window, WindowRegionCode inRegionCode, RgnHandle ioWinRgn) {
  if (!Live(window)) return errInvalidWindowPtr;
  if (!ioWinRgn) return paramErr;
  switch (inRegionCode) {
    case kWindowStructureRgn:
    case kWindowOpaqueRgn: {
      const Rect s = StructureOf(window);
      RectRgn(ioWinRgn, &s);
      return noErr;
    }
    case kWindowContentRgn:
    case kWindowGlobalPortRgn:
      RectRgn(ioWinRgn, &window->contentRect);
      return noErr;
    case kWindowUpdateRgn:
      CopyRgn(window->updateRgn, ioWinRgn);
      return noErr;
    case kWindowTitleBarRgn:
    case kWindowDragRgn: {
      const Rect t = TitleBarOf(window);
      if (EmptyRect(&t))
        SetEmptyRgn(ioWinRgn);
      else
        RectRgn(ioWinRgn, &t);
      return noErr;
    }
    default:
      return errWindowRegionCodeInvalid;
  }
}

// ---------------------------------------------------------------------------
// The update region

OSStatus InvalWindowRect(WindowRef window, const Rect* bounds) {
  return ChangeUpdateLocalRect(window, bounds, true);
}

OSStatus InvalWindowRgn(WindowRef window, RgnHandle region) {
  return ChangeUpdateLocal(window, region, true);
}

OSStatus ValidWindowRect(WindowRef window, const Rect* bounds) {
  return ChangeUpdateLocalRect(window, bounds, false);
}

OSStatus ValidWindowRgn(WindowRef window, RgnHandle region) {
  return ChangeUpdateLocal(window, region, false);
}

void BeginUpdate(WindowRef window) {
  if (!Live(window) || window->savedVisRgn) return;
  RgnHandle saved = NewRgn();
  RgnHandle local = NewRgn();
  if (!saved || !local) {
    DisposeRgn(saved);
    DisposeRgn(local);
    return;
  }
  CopyRgn(window->visRgn, saved);
  CopyRgn(window->updateRgn, local);
  const Point d = LocalToGlobalDelta(window);
  OffsetRgn(local, SInt16(-d.h), SInt16(-d.v));
  SectRgn(window->visRgn, local, window->visRgn);
  DisposeRgn(local);
  SetEmptyRgn(window->updateRgn);
  window->savedVisRgn = saved;
  window->savedVisOrigin = Point{window->portRect.top, window->portRect.left};
}

void EndUpdate(WindowRef window) {
  if (!Live(window) || !window->savedVisRgn) return;
  // An origin moved inside the update moved the visible region with it.
  OffsetRgn(window->savedVisRgn, SInt16(window->portRect.left - window->savedVisOrigin.h),
            SInt16(window->portRect.top - window->savedVisOrigin.v));
  CopyRgn(window->savedVisRgn, window->visRgn);
  DisposeRgn(window->savedVisRgn);
  window->savedVisRgn = nullptr;
}

// ---------------------------------------------------------------------------
// The screen

void GetWindowFrameMetrics(WindowClass windowClass, SInt16* left, SInt16* top, SInt16* right,
                           SInt16* bottom) {
  const FrameMetrics m = MetricsOf(windowClass);
  if (left) *left = m.left;
  if (top) *top = m.top;
  if (right) *right = m.right;
  if (bottom) *bottom = m.bottom;
}

namespace {

// The close, zoom, collapse and grow boxes of a window's frame, drawn on
// the screen port.
void DrawFrameBoxes(WindowRef w) {
  const RGBColor frame{0x4444, 0x4444, 0x4444};
  const RGBColor closeFace{0xDDDD, 0x5555, 0x4444};
  const RGBColor face{0xCCCC, 0xCCCC, 0xCCCC};
  const Rect boxes[3] = {tbwindows::CloseBoxOf(w), tbwindows::CollapseBoxOf(w), tbwindows::ZoomBoxOf(w)};
  for (int i = 0; i < 3; ++i) {
    if (EmptyRect(&boxes[i])) continue;
    RGBForeColor(i == 0 && w->hilited ? &closeFace : &face);
    PaintOval(&boxes[i]);
    RGBForeColor(&frame);
    FrameOval(&boxes[i]);
  }
  const Rect grow = tbwindows::GrowBoxOf(w);
  if (!EmptyRect(&grow)) {
    RGBForeColor(&frame);
    PenNormal();
    for (SInt16 d = 4; d < 15; d = SInt16(d + 4)) {
      MoveTo(SInt16(grow.right - d), SInt16(grow.bottom - 1));
      LineTo(SInt16(grow.right - 1), SInt16(grow.bottom - d));
    }
  }
}

}  // namespace

void ComposeScreen() {
  CGrafPtr savedPort = nullptr;
  GDHandle savedDevice = nullptr;
  GetGWorld(&savedPort, &savedDevice);
  // A port of its own over the screen's pixels, so no owner's port state
  // (clip, colours, pen) is touched.
  CGrafPtr screen = CreateNewPort();
  if (!screen) return;
  SetGWorld(screen, GetMainDevice());
  Rect all;
  GetPortBounds(screen, &all);
  const RGBColor desktop{0x6666, 0x7777, 0x9999};
  const RGBColor frame{0x4444, 0x4444, 0x4444};
  const RGBColor titleActive{0xDDDD, 0xDDDD, 0xDDDD};
  const RGBColor titleInactive{0xEEEE, 0xEEEE, 0xEEEE};
  const RGBColor black{0, 0, 0}, white{0xFFFF, 0xFFFF, 0xFFFF};
  RGBForeColor(&desktop);
  PaintRect(&all);
  const BitMap* screenBits = GetPortBitMapForCopyBits(screen);
  const auto& list = Windows();
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    WindowRef w = *it;
    if (!w->visible) continue;
    const Rect s = StructureOf(w);
    RGBForeColor(&frame);
    PaintRect(&s);
    const Rect t = TitleBarOf(w);
    if (!EmptyRect(&t)) {
      Rect inner = t;
      InsetRect(&inner, 1, 1);
      RGBForeColor(w->hilited ? &titleActive : &titleInactive);
      PaintRect(&inner);
      if (!w->title.empty()) {
        ClipRect(&inner);
        RGBForeColor(&black);
        TextFont(0);
        TextSize(SInt16(inner.bottom - inner.top > 16 ? 12 : 9));
        // The title starts after the frame's boxes.
        SInt16 titleLeft = SInt16(inner.left + 6);
        const Rect boxes[3] = {tbwindows::CloseBoxOf(w), tbwindows::CollapseBoxOf(w), tbwindows::ZoomBoxOf(w)};
        for (const Rect& b : boxes)
          if (!EmptyRect(&b)) titleLeft = std::max<SInt16>(titleLeft, SInt16(b.right + 6));
        MoveTo(titleLeft, SInt16(inner.bottom - 5));
        DrawText(w->title.data(), 0, SInt16(w->title.size()));
        ClipRect(&all);
      }
    }
    // Plain colours, so srcCopy copies the pixels as they are.
    RGBForeColor(&black);
    RGBBackColor(&white);
    const BitMap* content = GetPortBitMapForCopyBits(w);
    CopyBits(content, screenBits, &content->bounds, &w->contentRect, srcCopy, nullptr);
    DrawFrameBoxes(w);
  }
  ClipRect(&all);
  tbdrag::DrawOutline();
  tbmenus::DrawMenuBarInto(all);
  SetGWorld(savedPort, savedDevice);
  DisposePort(screen);
}

OSErr WriteScreenPNG(const char* path) {
  if (!path) return paramErr;
  ComposeScreen();
  return QDWritePNG(GetGDevicePixMap(GetMainDevice()), path);
}

OSErr WriteWindowPNG(WindowRef window, const char* path) {
  if (!Live(window) || !path) return paramErr;
  return QDWritePNG(static_cast<CGrafPtr>(window), path);
}
