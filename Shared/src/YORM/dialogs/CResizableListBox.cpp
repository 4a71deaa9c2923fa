/*
 * A list box gains a grow box under its scroll bar and a strip of action cells to the left of that
 * box. All the geometry comes from CListBox's scroll bar rectangle: CalculateResizeRect derives
 * the grow box from it, and the shortened scroll bar, the view and the cells follow from the grow
 * box. Size, Move and changes to the action list therefore lay the cells out again. A mouse press
 * is offered to the grow box first, then to the enabled cells, then to the list.
 */
#include "dialogs/CResizableListBox.h"

#include <algorithm>

#include "dialogs/CDialogRef.h"
#include "dialogs/CScrollbar.h"
#include "dialogs/WindowUtils.h"
#include "toolbox/Appearance.h"
#include "toolbox/MacWindows.h"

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
  // While CListBox's constructor ran, no override of this class was in effect yet, so the bar it
  // made is given its shorter bounds here.
  mScrollbar->SetBoundsRect(r);
}

CResizableListBox::~CResizableListBox() {
  for (CListAction* action : mActions) delete action;
  mActions.clear();
  mTrackedAction = nullptr;
  delete mResizeItem;
}

// The result is a square whose side is the scroll bar's width plus 5. A bar from 185 to 200 with
// its bottom at 300 gives left 180, top 280. The base version is called by name because this
// class's CalculateScrollbarRect calls this method, and the two would recurse without end.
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
  r.bottom -= resize.Height();
}

void CResizableListBox::CalculateViewRect(CRect& r) const {
  CListBox::CalculateViewRect(r);
  if (mActions.empty()) return;
  CRect resize;
  CalculateResizeRect(resize);
  r.bottom -= resize.Height() + 1;
  if (mScrollbar != nullptr) mScrollbar->SetViewSize(static_cast<SInt32>(r.Height()));
}

// The list box takes ownership and deletes the action in RemoveAction or in its destructor, so an
// action must be added once only and not be deleted by the caller.
void CResizableListBox::AddAction(CListAction* action) {
  if (action == nullptr) return;
  mActions.push_back(action);
  ResizeListActions();
}

void CResizableListBox::RemoveAction(CListAction* action) {
  auto it = std::find(mActions.begin(), mActions.end(), action);
  if (it == mActions.end()) return;
  // Cleared before the delete, so that a drag in progress does not send its next event to a
  // deleted action.
  if (mTrackedAction == action) mTrackedAction = nullptr;
  delete action;
  mActions.erase(it);
  ResizeListActions();
}

void CResizableListBox::HideResizeItem() const { mResizeItem->Hide(); }
void CResizableListBox::ShowResizeItem() const { mResizeItem->Show(); }

bool CResizableListBox::TrackResizeBox(CTrackerRef& tracker) { return mResizeItem->Track(tracker); }

// Cells are placed from right to left in the order they were added, each keeping its width. With
// the grow box's left at 180 and widths 30 and 20, the first cell spans 149 to 179 and the second
// 129 to 149.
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
  // The base must take the new size first, because CalculateResizeRect reads the base's scroll bar
  // rectangle.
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

void CResizableListBox::Erase(SInt32 inset) {
  CRect r;
  GetViewRect(r);
  r.Inset(inset, inset);
  CDialogItemRef::Erase(r);
}

void CResizableListBox::DrawResizeBox() {
  const CDialogRef* dialog = GetDialogRef();
  if (GetWindowRef() == nullptr) return;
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
    const CRect strip(resize.top - 1, mBounds.left - 1, mBounds.bottom, resize.left);
    const ThemeButtonDrawInfo info{kThemeStateActive, kThemeButtonOff, kThemeAdornmentNone};
    const Rect& q = strip;
    // One bevel button is drawn across the whole strip as the background, so it has to come before
    // the cells.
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
      // The pointer was copied to a local first, so the action still receives the release that
      // ends its tracking.
      if (tracker.DidButtonGoUp()) mTrackedAction = nullptr;
      return action->Track(tracker);
    }
    mTrackedAction = nullptr;
    if (tracker.DidButtonGoDown()) {
      for (CListAction* action : mActions) {
        CRect cell;
        action->GetBoundsRect(cell);
        if (action->IsEnabled() && cell.Contains(p)) {
          // Set before Track runs, so that RemoveAction can clear it if the action is removed
          // during that call.
          mTrackedAction = action;
          return action->Track(tracker);
        }
      }
    }
  }
  return CListBox::Track(tracker);
}
