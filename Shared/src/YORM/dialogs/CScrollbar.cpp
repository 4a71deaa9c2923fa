/*
 * A grow box resizes the dialog through GrowWindow, and a scroll bar maps 32-bit item counts onto
 * a control with 16-bit values. SetNumberOfItems fixes both ranges, and GetValue and SetValue
 * convert between them. During a press, Track hands the mouse to HandleControlClick, which calls
 * ScrollControlActionProc again and again; that callback finds its object through gSelf, moves the
 * control and broadcasts to the listeners while the button is still down.
 */
#include "dialogs/CScrollbar.h"

#include <algorithm>

#include "dialogs/CButtons.h"
#include "dialogs/CDialogBoss.h"
#include "dialogs/CDialogRef.h"
#include "foundation/Utilities.h"
#include "toolbox/Appearance.h"
#include "toolbox/MacWindows.h"

namespace {

// The scroll bar whose control is being tracked.
CScrollbar* gSelf = nullptr;

// Control values and Rect fields are 16 bits wide, and a plain cast would wrap: 40000 becomes
// 32767 here, not -25536.
SInt16 Clamp16(SInt32 v) { return static_cast<SInt16>(std::clamp<SInt32>(v, -32768, 32767)); }

}  // namespace

// ---------------------------------------------------------------------------

CResizeItem::CResizeItem(CDialogRef* dialog, const CRect& bounds)
    : CDialogItemRef(dialog, bounds, "") {}

CResizeItem::~CResizeItem() = default;

bool CResizeItem::Track(CTrackerRef& tracker) {
  if (!IsEnabled() || !tracker.DidButtonGoDown()) return false;
  CDialogBoss* boss = GetDialogBoss();
  OpaqueWindowPtr* window = GetWindowRef();
  // The press is consumed even when there is nothing to resize.
  if (boss == nullptr || window == nullptr) return true;
  // GrowWindow reads this rectangle as sizes, not as a place: top and left hold the minimum height
  // and width, bottom and right the maximum ones.
  const Rect limits{Clamp16(boss->GetMinHeight()), Clamp16(boss->GetMinWidth()),
                    Clamp16(boss->GetMaxHeight()), Clamp16(boss->GetMaxWidth())};
  CPoint p;
  // The point stays in screen coordinates, which GrowWindow expects, so there is no
  // ScreenToLocalPoint here as in the other Track methods.
  tracker.GetPoint(p);
  const Point start = p;
  const SInt32 answer = GrowWindow(window, start, &limits);
  // Zero means the size did not change. Otherwise the low word is the width and the high word the
  // height: 0x012C0190 is 400 wide and 300 high.
  if (answer != 0) {
    const SInt16 width = static_cast<SInt16>(static_cast<UInt32>(answer) & 0xFFFF);
    const SInt16 height = static_cast<SInt16>(static_cast<UInt32>(answer) >> 16);
    boss->Size(width, height);
  }
  return true;
}

void CResizeItem::PositionGrowIcon(SInt32 h, SInt32 v) {
  SInt32 w = 15;
  GetThemeMetric(kThemeMetricScrollBarWidth, &w);
  const CRect b = GetBounds();
  // Move takes distances, so the current corner is subtracted: with h at 400, a width of 15 and
  // the left edge at 380, the box moves 5 to the right.
  Move(static_cast<SInt32>(h - w - b.left), static_cast<SInt32>(v - w - b.top));
}

void CResizeItem::Draw() {
  if (!IsVisible()) return;
  CDialogItemDrawer drawer(this);
  CRect b = GetBounds();
  const bool osx = GetDialogRef() != nullptr && GetDialogRef()->IsMacOS_X();
  if (osx) {
    const double oldTop = b.top, oldLeft = b.left;
    // The theme's grow box is drawn one pixel up and to the left of the bounds, so the area that
    // is clipped and erased grows by the same pixel.
    b.top -= 1;
    b.left -= 1;
    drawer->SetClip(CRegion(b), true);
    drawer->Erase(b);
    const Point origin{static_cast<SInt16>(oldTop - 1), static_cast<SInt16>(oldLeft - 1)};
    DrawThemeStandaloneGrowBox(origin, 8, false, IsEnabled() ? kThemeStateActive : kThemeStateInactive);
    return;
  }
  if (!IsEnabled()) {
    drawer->SetRGBColor(kYORMBackgroundColor);
    drawer->Paint(b);
    return;
  }
  const Rect& q = b;
  const SInt32 L = q.left, T = q.top, R = q.right, B = q.bottom;
  // Draws a connected line through points given as horizontal, vertical pairs. The list must hold
  // at least one point, since the first is read without a test.
  auto stroke = [&](std::initializer_list<std::pair<SInt32, SInt32>> points) {
    auto it = points.begin();
    drawer->MoveTo(it->first, it->second);
    for (++it; it != points.end(); ++it) drawer->LineTo(it->first, it->second);
  };
  drawer->SetRGBColor(kYORMBlackColor);
  drawer->Frame(b);
  drawer->SetRGBColor(kYORMWhiteColor);
  // Three parallel ridges, each two pixels right of and below the one before. The grey strokes
  // further down run beside these white ones and give them their shadow.
  stroke({{L + 3, T + 7}, {L + 7, T + 3}, {L + 8, T + 3}});
  stroke({{L + 5, T + 9}, {L + 9, T + 5}, {L + 10, T + 5}});
  stroke({{L + 7, T + 11}, {L + 11, T + 7}, {L + 12, T + 7}});
  drawer->SetRGBColor(CRGBColor(0x737E, 0x737E, 0x737E));
  stroke({{L + 4, T + 8}, {L + 8, T + 4}});
  stroke({{L + 6, T + 10}, {L + 10, T + 6}});
  stroke({{L + 8, T + 12}, {L + 12, T + 8}});
  drawer->SetRGBColor(CRGBColor(0xAD91, 0xAD91, 0xAD91));
  // Start and end are the same, which makes the pen mark a single pixel.
  stroke({{L + 3, T + 8}, {L + 3, T + 8}});
  stroke({{L + 5, T + 10}, {L + 5, T + 10}});
  stroke({{L + 7, T + 12}, {L + 7, T + 12}});
  drawer->SetRGBColor(kYORMWhiteColor);
  stroke({{L + 1, B - 1}, {L + 1, T + 1}, {R - 1, T + 1}});
  drawer->SetRGBColor(CRGBColor(0x849C, 0x849C, 0x849C));
  stroke({{L + 2, B - 1}, {R - 1, B - 1}, {R - 1, T + 2}});
}

// ---------------------------------------------------------------------------

CScrollbar::CScrollbar(CDialogRef* dialog, const CRect& bounds, SInt32 value, SInt32 maximum,
                       bool small)
    : CDialogItemRef(dialog, bounds, "") {
  mValue = -1;
  const SInt32 initial = std::min(std::max<SInt32>(value, 0), maximum);
  OpaqueWindowPtr* window = dialog != nullptr ? dialog->GetWindowRef() : nullptr;
  if (window != nullptr) {
    const Rect& r = bounds;
    Str255 empty{};
    mControl = NewControl(window, &r, empty, true, Clamp16(initial), 1, Clamp16(maximum),
                          kControlScrollBarLiveProc, 0);
    if (mControl != nullptr && small) {
      const UInt16 size = kControlSizeSmall;
      SetControlData(mControl, 0, kControlSizeTag, sizeof(size), &size);
    }
  }
  // Until the first SetNumberOfItems the control's own range stands for
  // the items, so that call keeps a value within its new maximum.
  mNumberOfItems = std::max<SInt32>(maximum, 1);
  mVisibleItems = 0;
  mControlMaximum = std::clamp<SInt32>(maximum, 1, 32767);
  mThumbValue = -1;
  mSmallIncrement = 1;
  mLargeIncrement = maximum - 1;
  mActionUPP = NewControlActionUPP(&ScrollControlActionProc);
}

CScrollbar::~CScrollbar() {
  if (mActionUPP != nullptr) DisposeControlActionUPP(mActionUPP);
  // Keeps the action callback from reaching a scroll bar that is gone.
  if (gSelf == this) gSelf = nullptr;
}

// 100 items with 10 visible give 91, the first item of the last full view. Fewer items than fit,
// such as 5 of 10, would give -4 and are raised to 1. The sum is done in 64 bits so that extreme
// counts cannot overflow.
SInt32 CScrollbar::GetMaxValue() const {
  const int64_t highest = int64_t(mNumberOfItems) - mVisibleItems + 1;
  return static_cast<SInt32>(std::clamp<int64_t>(highest, 1, INT32_MAX));
}

void CScrollbar::SetNumberOfItems(SInt32 count, SInt32 visible) {
  // Read before the counts change, because GetValue scales by them.
  const SInt32 old = GetValue();
  mNumberOfItems = count;
  mVisibleItems = visible;
  // A visible count of 0 makes the item count itself the maximum. With 100000 items and 10
  // visible, the maximum is 99991 and the control's range stops at 32767.
  const SInt32 m = std::max<SInt32>(visible != 0 ? GetMaxValue() : count, 1);
  mControlMaximum = m < 32768 ? m : 32767;
  if (mControl != nullptr) {
    SetControlMaximum(mControl, static_cast<SInt16>(mControlMaximum));
    if (old > m) SetControlValue(mControl, static_cast<SInt16>(mControlMaximum));
  }
}

void CScrollbar::SetSmallIncrement(SInt32 n) {
  mSmallIncrement = n;
  SetNumberOfItems(mNumberOfItems, mVisibleItems);
}

SInt32 CScrollbar::GetValue() const {
  if (mControl == nullptr || mControlMaximum == 0) return 0;
  const double control = GetControlValue(mControl);
  // The control's share of its range is applied to the item range. With a maximum of 99991, a
  // control value of 16384 out of 32767 stands for item 49997.
  return tolong(control / mControlMaximum * GetMaxValue());
}

void CScrollbar::SetValue(SInt32 value) {
  const SInt32 maxValue = GetMaxValue();
  const SInt32 v = std::min(value, maxValue);
  if (mControl == nullptr) return;
  CDialogItemDrawer drawer(this);
  // While the control's range covers the items, the value is used as it is; beyond that it is
  // scaled down, so that item 99991 of 99991 lands on 32767.
  const SInt32 control = mControlMaximum >= maxValue
                             ? v
                             : tolong(static_cast<double>(v) / maxValue * mControlMaximum);
  SetControlValue(mControl, Clamp16(control));
}

void CScrollbar::SetViewSize(SInt32 n) {
  if (mControl != nullptr) SetControlViewSize(mControl, n);
}

void CScrollbar::SetBoundsRect(const CRect& r) {
  CDialogItemRef::SetBoundsRect(r);
  Invalidate(0);
}

bool CScrollbar::Track(CTrackerRef& tracker) {
  if (!tracker.DidButtonGoDown() || mControl == nullptr) return false;
  CPoint p;
  tracker.GetPoint(p);
  ScreenToLocalPoint(p);
  const Point local = p;
  ControlPartCode part = 0;
  ControlRef under = FindControlUnderMouse(local, GetWindowRef(), &part);
  if (part == 0 || under != mControl) return false;
  // This relies on the arrow and page part codes running without a gap from the up button to page
  // down. Any other part but the thumb consumes the press without scrolling.
  if (part < kControlUpButtonPart || (part > kControlPageDownPart && part != kControlIndicatorPart))
    return true;
  // The thumb's starting value is the one that the callback's first comparison needs.
  if (part == kControlIndicatorPart) mThumbValue = GetControlValue(mControl);
  // The callback receives just a control and a part code, so the object is passed through this
  // variable for the length of the call.
  gSelf = this;
  HandleControlClick(mControl, local, tracker.GetEvent().modifiers, mActionUPP);
  gSelf = nullptr;
  return true;
}

void CScrollbar::ScrollControlActionProc(ControlRef control, ControlPartCode part) {
  CScrollbar* self = gSelf;
  if (self == nullptr || control == nullptr) return;
  const SInt32 value = GetControlValue(control);
  const SInt32 minimum = GetControlMinimum(control);
  const SInt32 maximum = ::GetControlMaximum(control);
  SInt32 old = value;
  SInt32 next = value;
  switch (part) {
    case kControlUpButtonPart:
      // Steps stop at the ends of the range. Likewise for paging down: from 85 with a page of 10
      // and a maximum of 91, the result is 91, not 95.
      next = value - minimum > self->mSmallIncrement ? value - self->mSmallIncrement : minimum;
      break;
    case kControlDownButtonPart:
      next = value + self->mSmallIncrement < maximum ? value + self->mSmallIncrement : maximum;
      break;
    case kControlPageUpPart:
      next = value - minimum > self->mLargeIncrement ? value - self->mLargeIncrement : minimum;
      break;
    case kControlPageDownPart:
      next = value + self->mLargeIncrement < maximum ? value + self->mLargeIncrement : maximum;
      break;
    case kControlIndicatorPart:
      // The Control Manager has already moved the thumb, so the value read above is the new one.
      // The change shows only against the value kept from the previous call.
      old = self->mThumbValue;
      self->mThumbValue = static_cast<SInt16>(value);
      break;
    default:
      break;
  }
  // A change sends the hit message after the control is updated, so listeners read the new value.
  // With no change, as when an arrow is held at the end of the range, the held message goes out
  // instead.
  if (next != old) {
    SetControlValue(control, static_cast<SInt16>(next));
    self->BroadcastMessage(kYORMItemHitMessage, self);
  } else {
    self->BroadcastMessage(kYORMItemHeldMessage, self);
  }
}
