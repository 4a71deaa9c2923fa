/*
 * Provides rectangle arithmetic, coordinate conversion, mouse tracking, screen queries, window
 * placement and control highlighting. Scales and placement shares are 16.16 fixed-point numbers,
 * and their products go through RoundFixedProduct. Conversions between local and global
 * coordinates act on the current port, so the window functions make the window's port current for
 * a scope and then restore it. Placement builds on these layers: the drag strip and the screen
 * with the largest overlap decide whether a window can be reached, and centering computes a
 * rectangle on the main screen before the window is moved there.
 */
#include "dialogs/WindowUtils.h"

#include "toolbox/Appearance.h"
#include "toolbox/Events.h"
#include "toolbox/OSUtils.h"

namespace {

// Widened to 32 bits because the difference of two 16-bit edges can reach 65535.
SInt32 Width(const Rect& r) { return SInt32(r.right) - SInt32(r.left); }
SInt32 Height(const Rect& r) { return SInt32(r.bottom) - SInt32(r.top); }

}  // namespace

// Rounds the product of a whole number and a fixed-point one to the nearest whole number, halves
// upward: 3 times 0x8000 is 1.5 and gives 2, while -1.5 gives -1.
SInt16 RoundFixedProduct(int64_t product) {
  // An arithmetic shift of the sum, whose low 16 bits are kept.
  const int64_t rounded = (product + 0x8000) >> 16;
  return SInt16(uint16_t(uint64_t(rounded) & 0xFFFFu));
}

Rect* SlamRect(Rect* r) {
  // The far edges are computed first, since they need the old left and top.
  r->right = SInt16(Width(*r));
  r->left = 0;
  r->bottom = SInt16(Height(*r));
  r->top = 0;
  return r;
}

void RotateRect(Rect& r, short degrees) {
  const int turn = degrees % 360;  // the remainder keeps the sign
  // Only quarter turns exchange the sides: 450 leaves 90 and does, while 180 and negative angles
  // change nothing.
  if (turn != 90 && turn != 270) return;
  const SInt32 width = Width(r);
  const SInt32 height = Height(r);
  // The top left corner stays in place, so a rectangle 100 wide and 40 high becomes 40 wide and
  // 100 high from the same corner.
  r.bottom = SInt16(r.top + width);
  r.right = SInt16(r.left + height);
}

Rect* CenterRectInRect(Rect* r, const Rect* container, Fixed h, Fixed v) {
  const SInt32 width = Width(*r);
  const SInt32 height = Height(*r);
  SlamRect(r);
  // The share applies to the free space: a width of 100 in a container from 0 to 200 with h 0x8000
  // gives a left of 50. A rectangle larger than its container has negative free space and
  // overhangs on both sides.
  const SInt32 left = container->left + RoundFixedProduct(int64_t(Width(*container) - width) * h);
  const SInt32 top = container->top + RoundFixedProduct(int64_t(Height(*container) - height) * v);
  r->left = SInt16(left);
  r->right = SInt16(left + width);
  r->top = SInt16(top);
  r->bottom = SInt16(top + height);
  return r;
}

Fixed FitRectInRect(Rect* r, const Rect* container, bool grow) {
  SlamRect(r);
  const SInt32 width = r->right;
  const SInt32 height = r->bottom;
  Fixed scale = fixed1;
  // An empty rectangle keeps this scale, which avoids a ratio with a zero denominator.
  if (width > 0 && height > 0) {
    const Fixed across = FixRatio(SInt16(Width(*container)), SInt16(width));
    const Fixed down = FixRatio(SInt16(Height(*container)), SInt16(height));
    // The smaller ratio makes both sides fit: 200 by 100 in a square of 100 gives 0.5 and 1, so
    // the result is 100 by 50, centered with its top at 25.
    scale = across < down ? across : down;
  }
  if (scale < fixed1 || grow) {
    r->right = RoundFixedProduct(int64_t(width) * scale);
    r->bottom = RoundFixedProduct(int64_t(height) * scale);
  } else {
    // Without grow, a rectangle that already fits keeps its size, and the scale returned is 1.
    scale = fixed1;
  }
  CenterRectInRect(r, container, 0x8000, 0x8000);
  return scale;
}

void ScaleRect(Rect* r, Fixed s) {
  // All products are taken before any edge is overwritten, because Width and Height read the
  // edges.
  const int64_t left = int64_t(r->left) * s;
  const int64_t top = int64_t(r->top) * s;
  const int64_t width = int64_t(Width(*r)) * s;
  const int64_t height = int64_t(Height(*r)) * s;
  r->left = RoundFixedProduct(left);
  r->top = RoundFixedProduct(top);
  // Adding before rounding gives exactly the scaled right edge, so rectangles that share an edge
  // still share it after scaling.
  r->right = RoundFixedProduct(left + width);
  r->bottom = RoundFixedProduct(top + height);
}

void GetRectSize(const Rect* r, Point* size) {
  size->v = SInt16(Height(*r));
  size->h = SInt16(Width(*r));
}

SInt32 RectArea(const Rect& r) {
  // Products beyond 32 bits wrap, as 32-bit arithmetic does.
  return SInt32(uint32_t(Width(r)) * uint32_t(Height(r)));
}

// ---------------------------------------------------------------------------
// Regions, conversions and tracking

void SlamRegion(RgnHandle region) {
  if (region == nullptr) return;
  Rect bounds;
  GetRegionBounds(region, &bounds);
  // Shifts the region without changing its shape, so that its bounds start at 0,0.
  OffsetRgn(region, SInt16(-bounds.left), SInt16(-bounds.top));
}

// Uses the current port, so callers must make the right one current first, as GetWindowRect does.
void LocalToGlobalRect(Rect* r) {
  Point topLeft{r->top, r->left};
  Point botRight{r->bottom, r->right};
  LocalToGlobal(&topLeft);
  LocalToGlobal(&botRight);
  *r = Rect{topLeft.v, topLeft.h, botRight.v, botRight.h};
}

void GlobalToLocalRect(Rect* r) {
  Point topLeft{r->top, r->left};
  Point botRight{r->bottom, r->right};
  GlobalToLocal(&topLeft);
  GlobalToLocal(&botRight);
  *r = Rect{topLeft.v, topLeft.h, botRight.v, botRight.h};
}

void HiliteRect(const Rect* r) {
  // Clearing the mode makes the next inversion use the highlight color. QuickDraw sets it back
  // after drawing, so it is cleared before each call; a second call undoes the first.
  LMSetHiliteMode(0);
  InvertRect(r);
}

namespace {

// Top and left inclusive, bottom and right exclusive.
bool PointIn(const Point& pt, const Rect& r) {
  return pt.v >= r.top && pt.v < r.bottom && pt.h >= r.left && pt.h < r.right;
}

}  // namespace

bool TrackInRect(const Rect* r) {
  bool inside = false;
  bool lit = false;
  Point pt{};
  while (StillDown()) {
    GetMouse(&pt);
    inside = PointIn(pt, *r);
    // Inverts only when the mouse crosses the edge; inverting on every pass would make the
    // rectangle flicker.
    if (inside != lit) {
      HiliteRect(r);
      lit = inside;
    }
  }
  // Releasing inside leaves the rectangle lit, so one more inversion restores it.
  if (lit) HiliteRect(r);
  return inside;
}

bool TrackInPoly(PolyHandle poly) {
  if (poly == nullptr || *poly == nullptr) return false;
  // Copied because drawing may move the handle's block. The mouse is tested against this box, not
  // against the polygon's outline.
  const Rect box = (*poly)->polyBBox;
  bool inside = false;
  bool painted = false;
  Point pt{};
  while (StillDown()) {
    GetMouse(&pt);
    inside = PointIn(pt, box);
    if (inside == painted) continue;
    if (inside) {
      ForeColor(blackColor);
      PaintPoly(poly);
    } else {
      // Painting white erases the fill, and the black frame then redraws the outline. If the
      // button is released inside, the polygon stays filled.
      ForeColor(whiteColor);
      PaintPoly(poly);
      ForeColor(blackColor);
      FramePoly(poly);
    }
    painted = inside;
  }
  return inside;
}

// ---------------------------------------------------------------------------
// Ports and windows

void LocalToPortRect(Rect* r, GrafPtr port) {
  // The order matters: this step needs the caller's port, and the step after the switch needs the
  // target port.
  LocalToGlobalRect(r);
  CSavePort save(port);
  GlobalToLocalRect(r);
}

bool IsPortOneBit(GrafPtr port) {
  return port != nullptr && GetPixDepth(GetPortPixMap(port)) == 1;
}

void GetWindowRect(WindowRef window, Rect* r) {
  GetWindowPortBounds(window, r);
  CSavePort save(window);
  LocalToGlobalRect(r);
}

void GetOrigin(short* h, short* v) {
  Rect bounds;
  GetPortBounds(GetQDGlobalsThePort(), &bounds);
  // The corner is taken in local coordinates and converted, so the result is the port's position
  // on the screen.
  Point topLeft{bounds.top, bounds.left};
  LocalToGlobal(&topLeft);
  *h = topLeft.h;
  *v = topLeft.v;
}

namespace {

Rect LocalToGlobalOf(WindowRef window, const Rect& local) {
  Rect global = local;
  CSavePort save(window);
  LocalToGlobalRect(&global);
  return global;
}

SInt16 DeviceDepth(GDHandle device) {
  // A device without a pixel map reports 0, which GetMinWindowDepth skips.
  if (device == nullptr || *device == nullptr || (*device)->gdPMap == nullptr) return 0;
  return GetPixDepth((*device)->gdPMap);
}

bool IsActiveScreen(GDHandle device) {
  return TestDeviceAttribute(device, screenDevice) && TestDeviceAttribute(device, screenActive);
}

}  // namespace

short GetMaxWindowDepth(WindowRef window, Rect& local) {
  const Rect global = LocalToGlobalOf(window, local);
  const GDHandle device = GetMaxDevice(&global);
  // When the rectangle touches no device, the answer is 1 bit.
  return device != nullptr ? DeviceDepth(device) : 1;
}

short GetMaxWindowDepth(WindowRef window) {
  Rect bounds;
  GetWindowPortBounds(window, &bounds);
  return GetMaxWindowDepth(window, bounds);
}

short GetMinWindowDepth(WindowRef window, Rect& local) {
  const Rect global = LocalToGlobalOf(window, local);
  // This start value is also the answer when no active screen is touched, so IsWindowOneBit is
  // then false.
  short depth = 32767;
  // Stops early at depth 1, since no screen can be shallower.
  for (GDHandle device = GetDeviceList(); device != nullptr && depth != 1;
       device = GetNextDevice(device)) {
    if (!IsActiveScreen(device)) continue;
    Rect common;
    if (!SectRect(&global, &(*device)->gdRect, &common)) continue;
    const SInt16 d = DeviceDepth(device);
    if (d > 0 && d < depth) depth = d;
  }
  return depth;
}

short GetMinWindowDepth(WindowRef window) {
  Rect bounds;
  GetWindowPortBounds(window, &bounds);
  return GetMinWindowDepth(window, bounds);
}

// True as soon as one of the screens the window touches is one bit deep.
bool IsWindowOneBit(WindowRef window) { return GetMinWindowDepth(window) == 1; }
bool IsWindowOneBit(WindowRef window, Rect& local) { return GetMinWindowDepth(window, local) == 1; }

GDHandle GetDeviceForWindow(WindowRef window) {
  Rect global;
  GetWindowRect(window, &global);
  return GetMaxDevice(&global);
}

CRegion GetWindowVisibleRegion(WindowRef window) {
  CRegion result;
  RgnHandle rgn = result;
  if (rgn != nullptr) GetPortVisibleRegion(GetWindowPort(window), rgn);
  return result;
}

// Has no effect: both arguments are ignored.
void SetWindowVisibleRegion(WindowRef, const CRegion&) {}

CRegion GetWindowStructRegion(WindowRef window) {
  CRegion result;
  RgnHandle rgn = result;
  // A failed query yields an empty region.
  if (rgn != nullptr && GetWindowRegion(window, kWindowStructureRgn, rgn) != noErr) SetEmptyRgn(rgn);
  return result;
}

// ---------------------------------------------------------------------------
// Screens and window placement

short GetDragRect(WindowRef window, Rect* drag) {
  Rect content;
  GetWindowRect(window, &content);
  Rect box = content;
  RgnHandle title = NewRgn();
  if (title != nullptr) {
    if (GetWindowRegion(window, kWindowTitleBarRgn, title) == noErr) {
      Rect titleBounds;
      GetRegionBounds(title, &titleBounds);
      UnionRect(&content, &titleBounds, &box);
    }
    DisposeRgn(title);
  }
  *drag = box;
  // The side on which the title bar extends further past the content decides: 2 means a strip at
  // the left, 1 a strip on top. With content starting at 60 and the title bar at 38, the strip
  // runs from 38 to 59.
  if (SInt32(content.left) - box.left > SInt32(content.top) - box.top) {
    drag->right = SInt16(content.left - 1);
    return 2;
  }
  drag->bottom = SInt16(content.top - 1);
  return 1;
}

short GetTitleBarSize(WindowRef window) {
  Rect drag;
  // Measures across the strip: its height when on top, its width when at the side.
  if (GetDragRect(window, &drag) == 1) return SInt16(Height(drag));
  return SInt16(Width(drag));
}

void GetMainScreen(Rect& r) {
  r = (*GetMainDevice())->gdRect;
  // Leaves out the menu bar and one more line: a bar of 22 pixels on a screen starting at 0 gives
  // a top of 23.
  r.top = SInt16(r.top + GetMBarHeight() + 1);
}

// The main screen is used whichever screen the rectangle was on.
Rect* CenterRectInScreen(Rect* r, Fixed h, Fixed v) {
  Rect screen;
  GetMainScreen(screen);
  // The menu bar is taken off a second time.
  screen.top = SInt16(screen.top + GetMBarHeight() + 1);
  return CenterRectInRect(r, &screen, h, v);
}

void GetScreenContainingPoint(const Point& pt, Rect& screen) {
  for (GDHandle device = GetDeviceList(); device != nullptr; device = GetNextDevice(device)) {
    if (IsActiveScreen(device) && PointIn(pt, (*device)->gdRect)) {
      screen = (*device)->gdRect;
      return;
    }
  }
  screen = Rect{0, 0, 0, 0};
}

void GetScreenContainingRect(const Rect& r, Rect& screen) {
  GDHandle best = nullptr;
  SInt32 bestArea = 0;
  for (GDHandle device = GetDeviceList(); device != nullptr; device = GetNextDevice(device)) {
    if (!IsActiveScreen(device)) continue;
    Rect common;
    if (!SectRect(&r, &(*device)->gdRect, &common)) continue;
    const SInt32 area = RectArea(common);
    // The strict comparison keeps the first screen found when two overlaps are equal.
    if (area > bestArea) {
      best = device;
      bestArea = area;
    }
  }
  const GDHandle main = GetMainDevice();
  // A rectangle that touches no active screen is assigned to the main one.
  if (best == nullptr) best = main;
  screen = (*best)->gdRect;
  // Only the main screen loses space to the menu bar.
  if (best == main) screen.top = SInt16(screen.top + GetMBarHeight() + 1);
}

void GetScreenContainingWindow(WindowRef window, Rect& screen) {
  Rect global;
  GetWindowRect(window, &global);
  GetScreenContainingRect(global, screen);
}

bool IsWindowOnDesktop(WindowRef window) {
  Rect drag;
  GetDragRect(window, &drag);
  Rect screen;
  GetScreenContainingWindow(window, screen);
  Rect common;
  // Any overlap of the drag strip is enough, since the user can then still grab the window;
  // visible content alone does not count.
  return SectRect(&drag, &screen, &common);
}

void MoveWindowOnDesktop(WindowRef window) {
  // Works on the structure region, so the frame counts too, and moves the window without resizing
  // it.
  ConstrainWindowToScreen(window, kWindowStructureRgn, kWindowConstrainMoveRegardlessOfFit, nullptr,
                          nullptr);
}

void CenterAWindow(WindowRef window, Fixed h, Fixed v, bool front) {
  Rect bounds;
  GetWindowPortBounds(window, &bounds);
  // Only the size of the port bounds matters here; their position is replaced by screen
  // coordinates that MoveWindow can use.
  CenterRectInScreen(&bounds, h, v);
  MoveWindow(window, bounds.left, bounds.top, front);
}

// ---------------------------------------------------------------------------
// Controls and drawing state

namespace {

// Pushes buffered drawing to the screen at once instead of waiting for the next event call.
void FlushOwner(ControlRef control) {
  if (WindowRef owner = GetControlOwner(control); owner != nullptr)
    QDFlushPortBuffer(GetWindowPort(owner), nullptr);
}

}  // namespace

void SetCEnable(ControlRef control, bool enable) {
  // Highlight 0 means active and 255 inactive; values between them mark a single part.
  const UInt16 wanted = enable ? 0 : 255;
  // An unchanged state returns early, which saves a redraw and a flush.
  if (GetControlHilite(control) == wanted) return;
  HiliteControl(control, ControlPartCode(wanted));
  FlushOwner(control);
}

bool GetCEnable(ControlRef control) { return GetControlHilite(control) == 0; }

void WinkControl(ControlRef control) {
  HiliteControl(control, 1);
  // Without this flush the highlight might not reach the screen before the 5-tick pause ends.
  FlushOwner(control);
  UInt32 ticks = 0;
  Delay(5, &ticks);
  HiliteControl(control, 0);
  FlushOwner(control);
}

bool ToggleControl(ControlRef control) {
  // Any value other than 0 turns off, so a mixed checkbox with value 2 becomes 0.
  const SInt16 value = GetControlValue(control) == 0 ? 1 : 0;
  SetControlValue(control, value);
  return value != 0;
}

// Resets the current port's drawing state without saving it, so callers that need the old state
// must keep it themselves.
void NormalizePort() { NormalizeThemeDrawingState(); }
