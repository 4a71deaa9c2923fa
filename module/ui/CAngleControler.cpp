/*
 * Shows an angle as a round button with a hand and lets the user turn it with the mouse. Track
 * turns the mouse position into degrees through PointToAngle, stores them with SetValue, which
 * redraws, and then tells the listeners. Draw gets the hand's two ends from HandGeometry, which
 * uses the same angles as PointToAngle: 0 points right and 90 points down.
 */
#include "module/ui/CAngleControler.h"

#include <cmath>

#include "dialogs/CDrawer.h"
#include "dialogs/CTrackerRef.h"
#include "dialogs/WindowUtils.h"
#include "foundation/Utilities.h"
#include "toolbox/Appearance.h"
#include "toolbox/Quickdraw.h"

namespace {

// The theme button kind the dial is drawn as: a round bevel button.
constexpr ThemeButtonKind kDialButtonKind = 12;
// The hand's pens.
constexpr ThemeBrush kActivePen = 27;
constexpr ThemeBrush kInactivePen = 28;
constexpr double kPi = 3.14159265358979323846;

ThemeButtonDrawInfo DialInfo(bool enabled) {
  ThemeButtonDrawInfo info{};
  info.state = enabled ? kThemeStateActive : kThemeStateInactive;
  info.value = kThemeButtonOn;
  info.adornment = kThemeAdornmentNone;
  return info;
}

}  // namespace

CAngleControler::CAngleControler(CDialogRef* dialog, const CRect& bounds) : CDialogItemRef(dialog, bounds, "") {}
CAngleControler::~CAngleControler() = default;

void CAngleControler::SetValue(SInt32 degrees) {
  CDialogItemRef::SetValue(degrees);
  Draw();
}

SInt32 CAngleControler::PointToAngle(const CRect& bounds, const CPoint& point) const {
  const Rect& r = bounds;
  Point pt;
  pt.h = SInt16(tolong(std::trunc(point.x)));
  pt.v = SInt16(tolong(std::trunc(point.y)));
  SInt16 angle = 0;
  PtToAngle(&r, pt, &angle);
  // PtToAngle counts clockwise from the top, so taking off 90 moves zero to the right: a point at
  // the right gives 90 - 90 = 0, one at the top 0 - 90 = -90.
  return SInt32(angle) - 90;
}

bool CAngleControler::Track(CTrackerRef& tracker) {
  if (!IsEnabled()) return true;
  CPoint p;
  tracker.GetPoint(p);
  ScreenToLocalPoint(p);
  const bool down = tracker.DidButtonGoDown();
  if (down || (tracker.DidMouseMoveWhileDown() && tracker.GetMouseState() == 1)) {
    // Capturing the mouse keeps the drag going when the pointer leaves the dial.
    if (down) tracker.MouseCapture();
    CRect bounds;
    GetBoundsRect(bounds);
    const SInt32 a = PointToAngle(bounds, p);
    // Moves that leave the angle unchanged cause no redraw and no message. The value is set before
    // the broadcast, so listeners read the new one.
    if (a != GetValue()) {
      SetValue(a);
      BroadcastMessage(kYORMItemHitMessage, this);
    }
  } else if (tracker.DidButtonGoUp() && tracker.GetMouseState() == 1) {
    tracker.ReleaseMouseCapture();
    BroadcastMessage(1001, this);
  }
  return true;
}

void CAngleControler::HandGeometry(const CRect& content, SInt32 degrees, SInt32& centreH, SInt32& centreV,
                                   SInt32& endH, SInt32& endV) {
  CRect r = content;
  r.left += 4.5;
  r.top += 4.5;
  r.right -= 4.5;
  r.bottom -= 4.5;
  // For a content square from 0 to 29, the inset one runs from 4.5 to 24.5, so the radius is 10
  // and the centre 14.5, cut to 14. At 0 degrees the hand ends at 24 across and 14 down.
  const double radius = r.Height() / 2;
  const double theta = double(degrees) * kPi / 180;
  const double cx = r.left + r.Width() / 2, cy = r.top + r.Height() / 2;
  centreH = tolong(std::trunc(cx));
  centreV = tolong(std::trunc(cy));
  endH = tolong(std::trunc(cx + double(tolong(std::cos(theta) * radius))));
  endV = tolong(std::trunc(cy + double(tolong(std::sin(theta) * radius))));
}

void CAngleControler::Draw() {
  if (!IsVisible() || GetDialogRef() == nullptr) return;
  CDialogItemDrawer drawer(this);
  CRect b;
  GetBoundsRect(b);
  const Rect& bounds = b;
  const ThemeButtonDrawInfo info = DialInfo(IsEnabled());
  Rect content = bounds, background = bounds;
  GetThemeButtonContentBounds(&bounds, kDialButtonKind, &info, &content);
  GetThemeButtonBackgroundBounds(&bounds, kDialButtonKind, &info, &background);
  drawer->Erase(CRect(background.top, background.left, background.bottom, background.right));
  DrawThemeButton(&bounds, kDialButtonKind, &info, nullptr, nullptr, nullptr, 0);

  const SInt16 depth = GetWindowRef() != nullptr ? GetMinWindowDepth(GetWindowRef()) : 32;
  SetThemePen(IsEnabled() ? kActivePen : kInactivePen, depth, true);
  const CRect c(content.top, content.left, content.bottom, content.right);
  SInt32 ch = 0, cv = 0, eh = 0, ev = 0;
  HandGeometry(c, GetValue(), ch, cv, eh, ev);
  MoveTo(SInt16(ch), SInt16(cv));
  LineTo(SInt16(eh), SInt16(ev));

  // The hub: the inner rectangle shrunk to a few pixels around the centre.
  CRect r = c;
  r.left += 4.5;
  r.top += 4.5;
  r.right -= 4.5;
  r.bottom -= 4.5;
  // For an inset width of 20 this is 10 - 2 = 8 on each side, which leaves a hub 4 wide.
  const double insetH = double(tolong(r.Width() / 2) - 2), insetV = double(tolong(r.Height() / 2) - 2);
  r.left += insetH;
  r.right -= insetH;
  r.top += insetV;
  r.bottom -= insetV;
  const Rect& hub = r;
  PaintOval(&hub);
}
