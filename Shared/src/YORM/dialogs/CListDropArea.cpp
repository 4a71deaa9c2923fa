/*
 * Lets a row of a list be dragged to a new place, or onto an action cell that announces it. DoDrag
 * puts the row's position into a drag task. While the mouse is over the list, InsideDropArea turns
 * its point into an insertion index and a matching mark, or scrolls near an edge. ReceiveDragItem
 * then moves the row to the index last shown, so mInsertionIndex and mInsertionMark must change
 * together with what is on screen. An index of 0 means that no mark is shown and a drop is
 * refused.
 */
#include "dialogs/CListDropArea.h"

#include <algorithm>

#include "dialogs/CDragTask.h"
#include "dialogs/CListBox.h"
#include "foundation/DrawingGuards.h"
#include "toolbox/MacWindows.h"
#include "toolbox/OSUtils.h"

namespace {

// The item reference and size of the position a list drag carries.
constexpr DragItemRef kListDragItem = 1;

}  // namespace

CListDropArea::CListDropArea(CListBox* list) : CDropArea(list->GetWindowRef()), mListBox(list) {}

CListDropArea::~CListDropArea() = default;

// The drag image is the row's frame, two pixels wide, in screen coordinates: the bounds less the
// same rectangle inset by 2.
bool CListDropArea::DoDrag(CTrackerRef& tracker, SInt32 row) {
  if (row == 0 || !tracker.IsMouseDrag()) return false;
  if (row < 1 || row > mListBox->GetEntryCount()) return false;
  CRect bounds;
  mListBox->GetEntry(row)->GetBoundsRect(bounds);
  mListBox->LocalToScreenRect(bounds);
  CRect inner(bounds);
  inner.Inset(2, 2);
  CRegion outline(bounds);
  outline -= CRegion(inner);
  // A mark left from an earlier drag is not this drag's.
  mInsertionIndex = 0;
  mInsertionMark = CRegion();
  CDragTask task;
  SInt32 position = row;
  task.AddFlavor(kListDragItem, mListBox->GetDragAndDropFlavor(), &position, sizeof position, outline,
                 mListBox->DragAndDropIsInternalOnly());
  return task.DoDrag(tracker);
}

// With fewer than two rows there is nothing to reorder. The mouse arrives in screen coordinates
// and is compared with the view in local ones.
bool CListDropArea::PointInDropArea(const CPoint& mouse, DragRef) {
  if (mListBox->GetEntryCount() < 2) return false;
  CPoint p(mouse);
  mListBox->ScreenToLocalPoint(p);
  CRect view;
  mListBox->GetViewRect(view);
  return view.Contains(p);
}

bool CListDropArea::ItemIsAcceptable(DragRef drag, DragItemRef item) {
  return mListBox->IsVisible() && mListBox->IsEnabled() &&
         FlavorIsInDrag(drag, item, mListBox->GetDragAndDropFlavor()) &&
         mListBox->DragAndDropReorderingEnabled();
}

void CListDropArea::EnterDropArea(const CPoint& mouse, DragRef drag) {
  mInsertionMark = CRegion();
  mInsertionIndex = 0;
  InsideDropArea(mouse, drag);
}

// The index is cleared but the region is kept, so GetDropRegion still returns the shown mark while
// LeaveDropArea runs.
void CListDropArea::RemoveMark(const CPoint& mouse, DragRef drag) {
  if (mInsertionIndex == 0) return;
  mInsertionIndex = 0;
  LeaveDropArea(mouse, drag);
}

void CListDropArea::InsideDropArea(const CPoint& mouse, DragRef drag) {
  const SInt32 n = mListBox->GetEntryCount();
  if (n < 1) return;
  const SInt32 h = mListBox->GetEntryHeight();
  const SInt32 half = h / 2;
  CRect v;
  mListBox->GetViewRect(v);
  CSavePort port(mListBox->GetWindowRef());
  CSaveClip clip(static_cast<const Rect&>(v));
  CPoint p(mouse);
  mListBox->ScreenToLocalPoint(p);

  // The 1-based row under the mouse: with rows of 16 and no scrolling, 16 pixels below the view's
  // top gives 15 / 16 + 1, cut to row 1, and 17 pixels gives row 2. The next line clamps it to a
  // position GetEntry accepts.
  const SInt32 r =
      static_cast<SInt32>((mListBox->GetRawScrollValue() + (p.y - v.top) - 1) / h + 1);
  const SInt32 c = r <= 0 ? 1 : std::min(r, n);

  // Near the top or bottom edge the list scrolls by a row.
  SInt32 target = 0;
  if (c > 1 && p.y < v.top + half)
    target = c - 1;
  else if (c < n && p.y > v.bottom - half)
    target = c == n - 1 ? n : mListBox->GetFirstVisibleItemIndex() + 1;
  if (target != 0) {
    // A shown mark goes first and the scroll waits for the next call, so the rows are never
    // scrolled with a mark on them.
    if (mInsertionIndex != 0) {
      RemoveMark(mouse, drag);
      return;
    }
    mListBox->Invalidate(0);
    mListBox->SetScrollValue(target);
    mListBox->DrawVisibleEntries();
    // Five ticks, a twelfth of a second, limit the speed of the automatic scrolling.
    Delay(5, nullptr);
    return;
  }

  // If the position can't be read, -1 matches no row below and the stay-in-place case doesn't
  // arise.
  SInt32 g = -1;
  SInt32 dragged = 0;
  if (CopyDataFromDrag(drag, kListDragItem, mListBox->GetDragAndDropFlavor(), dragged)) g = dragged;
  CListEntry* e = mListBox->GetEntry(c);
  CRect E;
  e->GetBoundsRect(E);
  const bool upper = p.y < E.top + half;
  if (upper ? !e->CanInsertAbove() : !e->CanInsertBelow()) {
    RemoveMark(mouse, drag);
    return;
  }
  const SInt32 index = upper ? c : c + 1;
  // The lower half of row 3 and the upper half of row 4 both give index 4, so crossing between
  // them redraws nothing.
  if (index == mInsertionIndex) return;

  CRect mark;
  CRegion region;
  // When row 3 is dragged, the lower half of row 2, both halves of row 3 and the upper half of row
  // 4 all leave it in place.
  const bool stays = upper ? (c - 1 == g || c == g) : (c + 1 == g || c == g);
  if (stays) {
    // A drop here leaves the row where it is: the row is outlined.
    const SInt32 outlined = c == g ? c : g;
    mListBox->GetEntry(outlined)->GetBoundsRect(mark);
    mark.bottom -= 1;
    CRect inner(mark);
    inner.Inset(1, 1);
    region = CRegion(mark);
    region -= CRegion(inner);
  } else if (upper) {
    mark = E;
    mark.bottom = E.top + 2;
    mark.top = c > 1 ? E.top - 1 : E.top;
    mark.Offset(0, -1);
    region = CRegion(mark);
  } else {
    mark = E;
    if (c < n) {
      // Between two rows this gives the same bar as the upper half of the next row: an edge at 116
      // yields 114 to 117 after the offset. Below the last row the bar ends at the row's own
      // bottom.
      mark.top = E.bottom - 1;
      mark.bottom = E.bottom + 2;
    } else {
      mark.top = E.bottom - 2;
      mark.bottom = E.bottom + 1;
    }
    mark.Offset(0, -1);
    region = CRegion(mark);
  }
  // The old mark must be left before mInsertionMark is replaced, because GetDropRegion returns
  // that member.
  if (mInsertionIndex != 0) LeaveDropArea(mouse, drag);
  mInsertionMark = region;
  mInsertionIndex = index;
  // The base method is named explicitly: this class's own override would clear the new mark and
  // call InsideDropArea again.
  CDropArea::EnterDropArea(mouse, drag);
}

bool CListDropArea::ReceiveDragItem(DragRef drag, DragItemRef item, const CRect&) {
  if (mInsertionIndex == 0) return false;
  const UInt32 flavour = mListBox->GetDragAndDropFlavor();
  if (!FlavorIsInDrag(drag, item, flavour)) return false;
  SInt32 dropped = 0;
  if (!CopyDataFromDrag(drag, item, flavour, dropped)) return false;
  if (dropped == 0 || dropped == mInsertionIndex) return false;
  // The position may come from another list sharing the flavour: only a
  // row of this list is moved, and only to a place in it.
  const SInt32 count = mListBox->GetEntryCount();
  if (dropped < 1 || dropped > count || mInsertionIndex > count + 1) return false;
  mListBox->MoveEntry(mInsertionIndex, mListBox->GetEntry(dropped));
  return true;
}

// ---------------------------------------------------------------------------
// CDropListAction

CDropListAction::CDropListAction(CListBox* list, SInt32 width, SInt32 iconID, UInt32 flavour)
    : CListAction(list, width, iconID), CDropArea(list->GetWindowRef()), mFlavour(flavour) {}

CDropListAction::~CDropListAction() = default;

void CDropListAction::GetDropRegion(CRegion& region) {
  CRect r;
  GetBoundsRect(r);
  r.Inset(1, 1);
  region = CRegion(r);
}

// The clip leaves out the cell's outermost pixel, so that edge stays as it is when the pressed
// look changes.
void CDropListAction::DrawInDropRegion(bool pressed) {
  if (mWindow == nullptr) return;
  CSavePort port(mWindow);
  CRegion region;
  GetDropRegion(region);
  CSaveClip clip(static_cast<OpaqueRgnHandle*>(region));
  DrawNow(pressed);
}

void CDropListAction::HiliteDropArea(DragRef) { DrawInDropRegion(true); }

void CDropListAction::UnhiliteDropArea(DragRef) { DrawInDropRegion(false); }

bool CDropListAction::ItemIsAcceptable(DragRef drag, DragItemRef item) {
  return IsEnabled() && FlavorIsInDrag(drag, item, mFlavour);
}

bool CDropListAction::ReceiveDragItem(DragRef drag, DragItemRef item, const CRect&) {
  mLastItemDragged = 0;
  if (!FlavorIsInDrag(drag, item, mFlavour)) return false;
  SInt32 position = 0;
  if (!CopyDataFromDrag(drag, item, mFlavour, position)) return false;
  // Only a row of this cell's list is announced: listeners index the list
  // with it.  A position from another list sharing the flavour may lie
  // beyond this one's rows.
  const CListBox* list = GetListBox();
  if (position < 1 || list == nullptr || position > list->GetEntryCount()) return false;
  // Stored before the broadcast so that a listener can read it with GetLastItemDragged. It stays 0
  // after a refused drop.
  mLastItemDragged = position;
  // The cast matters because the parameter travels as void*: with two base classes, the address
  // must be that of the CListAction part.
  BroadcastMessage(kYORMListActionDropMessage, static_cast<CListAction*>(this));
  return true;
}
