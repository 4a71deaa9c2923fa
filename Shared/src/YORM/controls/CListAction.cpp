/*
 * Adds a strip of button cells along the bottom of a list box, to the left of its resize box.
 * CResizableListBox owns the cells and the resize item, places the cells from right to left, and
 * hands each mouse event to the resize box, the pressed cell, a newly hit cell or the list itself,
 * in that order. A plain cell follows the pointer while the button is down and broadcasts on
 * release; a pop-up cell runs its menu on the press and broadcasts the choice. Cell positions
 * derive from the resize box, so adding, removing, sizing and moving all end in ResizeListActions.
 */
#include "controls/CListAction.h"

#include <algorithm>

#include "controls/CScrollbar.h"
#include "dialogs/CDialogRef.h"
#include "dialogs/WindowUtils.h"
#include "foundation/DrawingGuards.h"
#include "toolbox/Appearance.h"
#include "toolbox/MacWindows.h"
#include "toolbox/Menus.h"

namespace {

// Whether the pointer left the pressed cell; shared by every cell, one
// press at a time.
bool sOutOfBounds = false;

// A list without a dialog counts as running on Mac OS X.
bool OnMacOSX(const CListBox* list) {
  const CDialogRef* dialog = list->GetDialogRef();
  return dialog == nullptr || dialog->IsMacOS_X();
}

}  // namespace

// ---------------------------------------------------------------------------
// CListAction

CListAction::CListAction(CListBox* list, SInt32 width, SInt32 iconID)
    : mBounds(0, 0, 0, width), mColor(kYORMBlackColor), mIconID(iconID), mListBox(list) {}

CListAction::~CListAction() = default;

void CListAction::Enable(bool state) {
  mEnabled = state;
  mListBox->Invalidate(mBounds);
}

// Hiding does not close the gap: ResizeListActions still reserves the width of a hidden cell.
void CListAction::SetVisible(bool state) {
  mVisible = state;
  mListBox->Invalidate(mBounds);
}

void CListAction::AddToolTip(const std::string& text) { mToolTipText = text; }

void CListAction::RemoveToolTip() { mToolTipText.clear(); }

void CListAction::SetToolTipText(const std::string& text) {
  RemoveToolTip();
  AddToolTip(text);
}

// Neighbouring cells share a border column, so the top and left lines are left out: a cell
// spanning 100 to 120 is hit from 101 on.
CRect CListAction::HitRect() const {
  CRect hit(mBounds);
  hit.top += 1;
  hit.left += 1;
  return hit;
}

// The tracker reports screen coordinates, while the cell's bounds are in the list's local ones.
CPoint CListAction::LocalPoint(const CTrackerRef& tracker) const {
  CPoint p;
  tracker.GetPoint(p);
  mListBox->ScreenToLocalPoint(p);
  return p;
}

// Draws at once instead of invalidating, so that the pressed look follows the pointer while the
// button is still held.
void CListAction::DrawNow(bool pressed) {
  if (mListBox->GetWindowRef() == nullptr) return;
  CDialogItemDrawer drawer(mListBox);
  Draw(*drawer, pressed);
}

void CListAction::Draw(CDrawer& drawer, bool pressed) {
  if (!mVisible) return;
  CSaveGraphicState save(&drawer);
  CRect q(mBounds);
  // One pixel more to the right and below makes the frame overlap that of the neighbour, so two
  // cells show a single dividing line.
  q.right += 1;
  q.bottom += 1;
  CRect icon(mBounds);
  if (OnMacOSX(mListBox)) {
    const ThemeButtonDrawInfo info{pressed ? kThemeStatePressed : kThemeStateActive,
                                   kThemeButtonOff, kThemeAdornmentNone};
    const Rect& r = q;
    DrawThemeButton(&r, kThemeSmallBevelButton, &info, nullptr, nullptr, nullptr, 0);
  } else {
    // Disabled wins over pressed.
    const ThemeDrawState state =
        !mEnabled ? kThemeStateInactive : (pressed ? kThemeStatePressed : kThemeStateActive);
    const Rect& r = q;
    DrawThemePlacard(&r, state);
    if (pressed) icon.Offset(1, 1);
  }
  icon.top -= 1;
  if (mIconID != 0) drawer.DrawIconCentered(icon, mIconID, mEnabled);
}

// Handles one event per call and keeps the press alive between calls through the mouse capture.
// The press captures and draws the cell pressed, later events only matter while the mouse state is
// 1, and the release broadcasts only if it falls inside the hit rectangle.
bool CListAction::Track(CTrackerRef& tracker) {
  const CRect hit = HitRect();
  if (tracker.DidButtonGoDown()) {
    tracker.MouseCapture();
    // The flag is shared by all cells, so each press has to start it afresh.
    sOutOfBounds = false;
    DrawNow(true);
    return false;
  }
  if (tracker.GetMouseState() != 1) return false;
  if (tracker.DidButtonGoUp()) {
    const CPoint p = LocalPoint(tracker);
    tracker.ReleaseMouseCapture();
    // The cell never stays drawn pressed after the button went up.
    DrawNow(false);
    // Sent last, with the capture released and the cell drawn at rest, and no member is used
    // afterwards.
    if (hit.Contains(p)) BroadcastMessage(kYORMListActionMessage, this);
    return false;
  }
  if (tracker.GetEvent().what == mouseDown) {
    const bool inside = hit.Contains(LocalPoint(tracker));
    // Equality means the pointer crossed the edge. With the flag false (inside) and the pointer
    // now outside, both are false: the flag turns true and the cell is redrawn unpressed. Without
    // a crossing nothing is redrawn.
    if (inside == sOutOfBounds) {
      sOutOfBounds = !inside;
      DrawNow(inside);
    }
  }
  return false;
}

// ---------------------------------------------------------------------------
// CStaticListAction

CStaticListAction::CStaticListAction(CListBox* list, SInt32 width, SInt32 iconID)
    : CListAction(list, width, iconID) {}

CStaticListAction::~CStaticListAction() = default;

void CStaticListAction::Draw(CDrawer& drawer, bool pressed) {
  CListAction::Draw(drawer, pressed);
  if (!mVisible) return;
  CSaveGraphicState save(&drawer);
  OpaqueWindowPtr* window = mListBox->GetWindowRef();
  const SInt16 depth = window != nullptr ? GetMinWindowDepth(window) : 32;
  if (mEnabled) {
    // Black, the initial colour, stands for "no colour of its own" and takes the theme's dialog
    // text colour instead.
    if (mColor == kYORMBlackColor)
      SetThemeTextColor(kThemeTextColorDialogActive, depth, true);
    else
      drawer.SetRGBColor(mColor);
  } else {
    SetThemeTextColor(kThemeTextColorDialogInactive, depth, true);
  }
  if (mText.empty()) return;
  // The text starts 4 pixels in: it is kept inside the cell, off the
  // resize box and the neighbouring cell.
  drawer.SetClip(CRegion(mBounds), false);
  drawer.SetFont(mFont);
  YORMFontInfo info;
  drawer.GetFontInfo(&info);
  // Shortens the text to fit the cell's width.
  const std::string text = drawer.StringDot(mText, static_cast<SInt32>(mBounds.Width()));
  // Puts the baseline a little below the middle: bottom 100, height 20 and descent 3 give 100 -
  // (10 - 4) = 94.
  const double y =
      mBounds.bottom - static_cast<SInt32>(mBounds.Height() * 0.5 - (1 + info.descent));
  drawer.DrawTextLeft(text, CPoint(mBounds.left + 4, y));
}

// ---------------------------------------------------------------------------
// CPopUpListAction

CPopUpListAction::CPopUpListAction(CListBox* list, SInt32 width, SInt32 iconID, SInt32 menuID)
    : CPopUpMenu(menuID, true), CListAction(list, width, iconID) {}

CPopUpListAction::~CPopUpListAction() = default;

// The whole interaction happens on the press: DropDownHere returns with the chosen item, so there
// is no release to follow and the capture is given up before the menu opens.
bool CPopUpListAction::Track(CTrackerRef& tracker) {
  if (!tracker.DidButtonGoDown()) return false;
  const CRect hit = HitRect();
  tracker.ReleaseMouseCapture();
  if (!hit.Contains(LocalPoint(tracker))) return false;
  CPoint where(hit.left, hit.bottom + 1);
  mListBox->LocalToScreenPoint(where);
  DrawNow(true);
  const SInt32 chosen = DropDownHere(where, 1, mListBox->GetDialogWindowRef());
  DrawNow(false);
  // 0 means nothing was chosen. The value is set only for the duration of the broadcast, so a
  // listener must read it then. The cell is used again afterwards to reset it, so a listener must
  // not remove the cell from within this message.
  if (chosen != 0) {
    SetValue(chosen);
    CListAction::BroadcastMessage(kYORMListActionPopUpMessage, this);
    SetValue(0);
  }
  return false;
}

SInt32 CPopUpListAction::DropDownHere(const CPoint& where, SInt32 item, OpaqueWindowPtr* window) {
  // Gives the menu the font and size of the window's port; without a window or a menu the font is
  // left alone.
  if (window != nullptr && GetMenuRef() != nullptr) {
    CGrafPtr port = GetWindowPort(window);
    SetMenuFont(GetMenuRef(), GetPortTextFont(port), static_cast<UInt16>(GetPortTextSize(port)));
  }
  return CPopUpMenu::DropDownHere(where, item, window);
}

// ---------------------------------------------------------------------------
// CResizableListBox

CResizableListBox::CResizableListBox(CDialogRef* dialog, const CRect& bounds)
    : CListBox(dialog, bounds) {
  mActions.reserve(4);
  CRect r;
  CalculateResizeRect(r);
  mResizeItem = new CResizeItem(dialog, r);
  mResizeItem->SetInitializationFlag();
  // The scroll bar ends above the resize box from the start.
  CalculateScrollbarRect(r);
  mScrollbar->SetBoundsRect(r);
}

// The cells handed to AddAction are deleted here along with the resize item.
CResizableListBox::~CResizableListBox() {
  for (CListAction* action : mActions) delete action;
  mActions.clear();
  mTrackedAction = nullptr;
  delete mResizeItem;
}

// Asks CListBox for the scroll bar's rectangle by name, because this class's own version calls
// back here and would recurse without end. A bar from 185 to 200 with bottom 300 gives a 20 x 20
// box: left 180, top 280.
void CResizableListBox::CalculateResizeRect(CRect& r) const {
  CRect s;
  CListBox::CalculateScrollbarRect(s);
  r = s;
  r.top = r.bottom - (s.Width() + 5);
  r.left -= 5;
}

void CResizableListBox::CalculateScrollbarRect(CRect& r) const {
  CListBox::CalculateScrollbarRect(r);
  CRect resize;
  CalculateResizeRect(resize);
  r.top += 1;
  // Ends the bar where the resize box begins.
  r.bottom -= resize.Height();
}

void CResizableListBox::CalculateViewRect(CRect& r) const {
  CListBox::CalculateViewRect(r);
  // Without cells the view keeps its full height; with them it gives up the resize box's height
  // plus the line above it.
  if (mActions.empty()) return;
  CRect resize;
  CalculateResizeRect(resize);
  r.bottom -= resize.Height() + 1;
  // Although const, this also tells the scroll bar the reduced height, so its view size follows
  // the strip.
  if (mScrollbar != nullptr) mScrollbar->SetViewSize(static_cast<SInt32>(r.Height()));
}

// Takes ownership of the cell, which must not be added twice or it would be deleted twice. Its
// width is kept; its position is overwritten by the layout.
void CResizableListBox::AddAction(CListAction* action) {
  if (action == nullptr) return;
  mActions.push_back(action);
  ResizeListActions();
}

void CResizableListBox::RemoveAction(CListAction* action) {
  // A cell that is not in the list is neither removed nor deleted.
  auto it = std::find(mActions.begin(), mActions.end(), action);
  if (it == mActions.end()) return;
  // Otherwise the next mouse event would go to a deleted cell.
  if (mTrackedAction == action) mTrackedAction = nullptr;
  delete action;
  mActions.erase(it);
  ResizeListActions();
}

void CResizableListBox::HideResizeItem() const { mResizeItem->Hide(); }
void CResizableListBox::ShowResizeItem() const { mResizeItem->Show(); }

bool CResizableListBox::TrackResizeBox(CTrackerRef& tracker) { return mResizeItem->Track(tracker); }

// The first cell added ends up rightmost. With the resize box at 180 and widths 20 and 30, the
// first spans 159 to 179 and the second 129 to 159, sharing column 159.
void CResizableListBox::ResizeListActions() {
  CRect resize;
  CalculateResizeRect(resize);
  double x = resize.left;
  for (CListAction* action : mActions) {
    CRect cell;
    action->GetBoundsRect(cell);
    const double width = cell.Width();
    CRect placed(resize.top - 1, 0, resize.bottom - 1, x - 1);
    placed.left = placed.right - width;
    action->SetBoundsRect(placed);
    x = placed.left + 1;
  }
}

void CResizableListBox::Enable(SInt32 state) {
  mResizeItem->Enable(state);
  mResizeItem->Invalidate(0);
  CListBox::Enable(state);
}

void CResizableListBox::Size(SInt32 width, SInt32 height) {
  // The base class goes first, since the resize box is computed from its scroll bar rectangle.
  CListBox::Size(width, height);
  CRect r;
  CalculateResizeRect(r);
  mResizeItem->SetBoundsRect(r);
  ResizeListActions();
}

void CResizableListBox::Move(SInt32 dx, SInt32 dy) {
  CListBox::Move(dx, dy);
  mResizeItem->Move(dx, dy);
  ResizeListActions();
}

// Clears only the view, leaving the strip and scroll bar, and calls CDialogItemRef directly to
// bypass any version in CListBox.
void CResizableListBox::Erase(SInt32 inset) {
  CRect r;
  GetViewRect(r);
  r.Inset(inset, inset);
  CDialogItemRef::Erase(r);
}

void CResizableListBox::DrawResizeBox() {
  const CDialogRef* dialog = GetDialogRef();
  if (GetWindowRef() == nullptr) return;
  // Before Mac OS X the area under the box is first cleared with the dialog's background.
  if (dialog != nullptr && !dialog->IsMacOS_X()) {
    CDialogItemDrawer drawer(this);
    SetThemeBackground(IsEnabled() ? kThemeBrushDialogBackgroundActive
                                   : kThemeBrushDialogBackgroundInactive,
                       GetMinWindowDepth(GetWindowRef()), true);
    drawer->Erase(mResizeItem->GetBounds());
  }
  mResizeItem->Draw();
}

void CResizableListBox::Draw() {
  if (GetWindowRef() == nullptr || !IsVisible()) return;
  DrawResizeBox();
  if (!mActions.empty()) {
    CDialogItemDrawer drawer(this);
    const CRect resize = mResizeItem->GetBounds();
    // An empty bevel fills the strip from the list's left edge to the resize box; the cells are
    // then drawn over it.
    const CRect strip(resize.top - 1, mBounds.left - 1, mBounds.bottom, resize.left);
    const ThemeButtonDrawInfo info{kThemeStateActive, kThemeButtonOff, kThemeAdornmentNone};
    const Rect& q = strip;
    DrawThemeButton(&q, kThemeSmallBevelButton, &info, nullptr, nullptr, nullptr, 0);
    for (CListAction* action : mActions) action->Draw(*drawer, false);
  }
  CListBox::Draw();
}

bool CResizableListBox::Track(CTrackerRef& tracker) {
  CPoint p;
  tracker.GetPoint(p);
  ScreenToLocalPoint(p);
  if (tracker.DidButtonGoDown() && mResizeItem->GetBounds().Contains(p))
    return TrackResizeBox(tracker);
  if (!mActions.empty()) {
    if (mTrackedAction != nullptr && tracker.GetMouseState() == 1) {
      CListAction* action = mTrackedAction;
      // Cleared before the cell sees the release, since its broadcast may lead to RemoveAction;
      // the local copy carries the call.
      if (tracker.DidButtonGoUp()) mTrackedAction = nullptr;
      return action->Track(tracker);
    }
    // A press that is no longer being tracked is forgotten here.
    mTrackedAction = nullptr;
    if (tracker.DidButtonGoDown()) {
      for (CListAction* action : mActions) {
        CRect cell;
        action->GetBoundsRect(cell);
        // A press on a disabled cell falls through to the list's own tracking.
        if (action->IsEnabled() && cell.Contains(p)) {
          mTrackedAction = action;
          return action->Track(tracker);
        }
      }
    }
  }
  return CListBox::Track(tracker);
}
