/*
 * Keeps a vector of row pointers and draws, selects and scrolls them beside a scroll bar that
 * belongs to the list. Row indexes are 1-based, and 0 stands for no row. The scroll bar's value is
 * a 1-based pixel offset into the content; methods that change it go on to PositionContentRect,
 * and drawing and hit testing work from that value. Track receives mouse and key events, offers
 * them to the bar and the rows, adjusts the selection and ends in SuccessEnding, which broadcasts
 * a hit, or FailureEnding, which does not. Rows may remove themselves while they track, so Track
 * checks its indexes and pointers again after such calls.
 */
#include "dialogs/CListBox.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <memory>

#include "dialogs/CDialogBoss.h"
#include "dialogs/CDialogRef.h"
#include "dialogs/CListDropArea.h"
#include "dialogs/COffscreenDrawer.h"
#include "dialogs/CScrollbar.h"
#include "dialogs/WindowUtils.h"
#include "foundation/CException.h"
#include "foundation/DrawingGuards.h"
#include "foundation/Utilities.h"
#include "toolbox/Appearance.h"
#include "toolbox/MacWindows.h"
#include "toolbox/OSUtils.h"
#include "toolbox/Quickdraw.h"

namespace {

// The state of one mouse gesture, shared by every list box: the row that
// follows the mouse, the fixed end of a range selection, and the row of the
// previous press.
SInt32 sCurrentEntryIndex = 0;
SInt32 sAnchorEntryIndex = 0;
SInt32 sLastMouseEntry = 0;

// The typed prefix of type-ahead and the calendar second of its last key.
std::string sTextAhead;
SInt64 sPrevTime = 0;

// Width of the list's scroll bar.
constexpr SInt32 kScrollbarWidth = 11;

// Cuts toward zero, so 10.9 becomes 10 and -0.5 becomes 0.
SInt32 Trunc(double v) { return static_cast<SInt32>(v); }

ThemeDrawState StateOf(bool enabled) { return enabled ? kThemeStateActive : kThemeStateInactive; }

}  // namespace

CListBox::CListBox(CDialogRef* dialog, const CRect& bounds)
    : CDialogItemRef(dialog, bounds, "") {
  // Only spares early reallocations; the list grows past 24 rows as needed.
  mEntries.reserve(24);
  SetRGBColorAttribute(kYORMWindowColor);
  // The bar does not exist yet at this point, so CalculateViewRect cannot pass it the view height;
  // SetViewSize does that further down.
  CalculateViewRect(mViewRect);
  CRect bar;
  CalculateScrollbarRect(bar);
  mScrollbar = new CScrollbar(dialog, bar, 1, 1, true);
  mScrollbar->AddListener(this);
  // Zero is the value of a list without rows: GetFirstVisibleItemIndex answers 0 for it, whereas 1
  // means scrolled to the top of the content.
  mScrollbar->SetValue(0);
  mScrollbar->SetNumberOfItems(0, Trunc(bar.Height()));
  mScrollbar->SetSmallIncrement(mEntryHeight);
  SetLargeIncrement();
  mScrollbar->SetInitializationFlag();
  mScrollbar->SetViewSize(Trunc(mViewRect.Height()));
  // The content starts with no height and takes only its sides from the view. PositionContentRect
  // keeps the height it finds and SizeContentRect sets it from the row count.
  mContentRect = CRect(0, mViewRect.left, 0, mViewRect.right);
  // Rows are drawn where clicks find them from the start, not only after
  // the first scroll: the content's top follows the scroll value at once.
  PositionContentRect();
}

CListBox::~CListBox() {
  // A pen hidden by DisableListDrawing must be shown again, or the window would stay unable to
  // draw after the list is gone.
  if (mListDrawingDisabled) EnableListDrawing(false);
  // The rows go while the scroll bar and the drop area still exist; the bar is deleted last.
  ClearListEntries();
  DestroyDropArea();
  delete mScrollbar;
  mScrollbar = nullptr;
}

// ---------------------------------------------------------------------------
// Entries

CListEntry* CListBox::GetEntry(SInt32 index) const {
  // Valid indexes run from 1 to the row count. Anything else throws, so callers holding an index
  // from before a change to the rows must check it first.
  if (index < 1 || index > GetEntryCount())
    throw CException("CListBox::GetEntry index out of range", -50);
  return mEntries[static_cast<size_t>(index - 1)];
}

CListEntry* CListBox::GetEntry(const std::string& text) const {
  // Compares the whole text, case included; of several equal rows the topmost is returned, and
  // null if there is none.
  for (CListEntry* e : mEntries)
    if (e->GetText() == text) return e;
  return nullptr;
}

SInt32 CListBox::GetEntryIndex(const CListEntry* entry) const {
  // Looks for this very object and not an equal one; 0 means the entry is not in the list.
  auto it = std::find(mEntries.begin(), mEntries.end(), entry);
  return it == mEntries.end() ? 0 : static_cast<SInt32>(it - mEntries.begin()) + 1;
}

SInt32 CListBox::FindEntry(const CListEntry& entry) const {
  // Compares by value with operator==, unlike GetEntryIndex, and returns the first equal row or 0.
  for (size_t i = 0; i < mEntries.size(); ++i)
    if (*mEntries[i] == entry) return static_cast<SInt32>(i) + 1;
  return 0;
}

void CListBox::AddEntry(CListEntry* entry, bool scrollToIt) {
  if (entry == nullptr) return;
  // From here on the list holds the entry, and ClearListEntries deletes it unless it is a sub-list
  // entry.
  mEntries.push_back(entry);
  if (mKeepSorted) Sort();
  SizeContentRect();
  mScrollbar->SetNumberOfItems(Trunc(mContentRect.Height()), Trunc(mViewRect.Height()));
  // The index is looked up again because Sort may have moved the new row away from the end.
  if (scrollToIt) SetScrollValue(GetEntryIndex(entry));
}

void CListBox::InsertEntry(CListEntry* entry, SInt32 index, bool scrollToIt) {
  if (entry == nullptr) return;
  // In a sorted list that already has rows the requested index is ignored and the sort decides the
  // place.
  if (mKeepSorted && !mEntries.empty()) {
    mEntries.push_back(entry);
    Sort();
  } else if (index > GetEntryCount()) {
    mEntries.push_back(entry);
  } else {
    // The entry goes in front of the row now at index, so an index of 1 or less puts it at the
    // top.
    mEntries.insert(mEntries.begin() + std::max<SInt32>(index - 1, 0), entry);
  }
  SizeContentRect();
  mScrollbar->SetNumberOfItems(Trunc(mContentRect.Height()), Trunc(mViewRect.Height()));
  if (scrollToIt) SetScrollValue(GetEntryIndex(entry));
}

// Moves a row in front of the one now at position to, counted before the row is taken out; count +
// 1 means the end. Returns false if nothing would change. With rows A B C D E, moving B to 5 gives
// A C D B E.
bool CListBox::MoveEntry(SInt32 to, CListEntry* entry) {
  if (entry == nullptr) return false;
  // By identity: with two rows of the same text the one asked for moves.
  const SInt32 from = GetEntryIndex(entry);
  if (from == 0 || from == to) return false;
  if (from < to) {
    // The place directly below the row itself is where it already stands.
    if (to == from + 1) return false;
    // Taking the row out shifts those below it up by one. For from 2 and to 5 the insertion index
    // becomes 4, and EntryWasMoved is told 4 as well.
    --to;
  }
  const bool wasSelected = entry->IsSelected();
  mEntries.erase(mEntries.begin() + (from - 1));
  InsertEntry(entry, to, true);
  if (wasSelected) {
    // Clearing the moved row too makes the next call take effect, since SelectEntry returns at
    // once when the state already matches. Other selected rows lose their selection.
    SelectAll(false);
    SelectEntry(entry, true);
    DrawVisibleEntries();
  }
  Invalidate(0);
  entry->EntryWasMoved(from, to);
  return true;
}

// Throws for a bad index, while the overload taking a pointer ignores an entry it does not find.
void CListBox::RemoveEntry(SInt32 index) { RemoveEntry(GetEntry(index)); }

void CListBox::RemoveEntry(CListEntry* entry) {
  const SInt32 at = GetEntryIndex(entry);
  if (at == 0) return;
  const SInt32 first = GetFirstVisibleItemIndex();
  // Tells Track, which may be further up the call stack, that the row it is tracking is gone and
  // its pointer must not be used.
  if (mTrackedEntry == entry) mTrackedEntry = nullptr;
  mEntries.erase(mEntries.begin() + (at - 1));
  // A row with a parent is handed to that parent for removal; the list deletes only rows without
  // one. It has left the vector by then, so the vector does not hold a dangling pointer.
  if (CListEntry* parent = entry->GetParentEntry())
    parent->RemoveEntryRequest(entry);
  else
    delete entry;
  SizeContentRect();
  mScrollbar->SetNumberOfItems(Trunc(mContentRect.Height()), Trunc(mViewRect.Height()));
  if (mEntries.empty())
    SetScrollValue(0);
  else
    SetScrollValue(first <= GetEntryCount() ? 1 : first);
}

void CListBox::RemoveAllEntries() {
  ClearListEntries();
  SizeContentRect();
  mScrollbar->SetNumberOfItems(0, Trunc(mViewRect.Height()));
  SetScrollValue(0);
}

void CListBox::ClearListEntries() {
  // Sub-list entries are taken out of the vector but not deleted here; only the remaining rows
  // are. This has to come first, as deleting a parent could otherwise leave its sub rows in the
  // vector.
  mEntries.erase(std::remove_if(mEntries.begin(), mEntries.end(),
                                [](const CListEntry* e) { return e->IsSubListEntry(); }),
                 mEntries.end());
  mTrackedEntry = nullptr;
  while (!mEntries.empty()) {
    CListEntry* last = mEntries.back();
    // Each row leaves the vector before it is deleted, so a lookup during its destruction does not
    // meet it.
    mEntries.pop_back();
    delete last;
  }
}

// Sorts the top-level rows and keeps open sub rows under their parents. Sub rows are lifted out,
// the rest is sorted, the parents sort their own sub entries, and each tree is then inserted
// behind its parent. B b1 A a1 becomes first A B and then A a1 B b1.
void CListBox::Sort() {
  std::vector<CListEntry*> subs;
  for (CListEntry* e : mEntries)
    if (e->IsSubListEntry()) subs.push_back(e);
  if (!subs.empty())
    mEntries.erase(std::remove_if(mEntries.begin(), mEntries.end(),
                                  [](const CListEntry* e) { return e->IsSubListEntry(); }),
                   mEntries.end());
  // The stable sort leaves rows that compare equal in the order they had.
  std::stable_sort(mEntries.begin(), mEntries.end(), mReverseSort ? &ReverseListSorter : &ListSorter);
  for (CListEntry* e : mEntries)
    if (e->GetSubEntryCount() > 0) e->SortSubEntries(mReverseSort);
  if (subs.empty()) return;
  for (size_t i = 0; i < mEntries.size();) {
    CListEntry* e = mEntries[i];
    // The index now points just behind the parent, which is where its tree goes; adding the tree's
    // size afterwards steps over the inserted rows to the next top-level row.
    ++i;
    if (!e->SubEntriesAreAllowed() || e->IsSubListEntry()) continue;
    std::vector<CListEntry*> tree;
    e->RestoreSubEntries(tree);
    mEntries.insert(mEntries.begin() + static_cast<std::ptrdiff_t>(i), tree.begin(), tree.end());
    i += tree.size();
  }
}

// ---------------------------------------------------------------------------
// Selection

void CListBox::SelectEntry(CListEntry* entry, bool state) {
  // A row already in the wanted state is not touched or redrawn, so callers may ask freely.
  if (entry == nullptr || entry->IsSelected() == state) return;
  // This recurses only once, because the nested calls pass false and do not reach this branch with
  // state set.
  if (state && !mMultipleSelectionsAllowed) SelectAll(false);
  // A drawer set up by an outer call is used as it is; only the call that installs one takes it
  // away again.
  if (mUpdateDrawer != nullptr) {
    entry->Select(state);
    return;
  }
  // A buffer of the row's size is the update drawer for the call.
  CRect b;
  entry->GetBoundsRect(b);
  std::unique_ptr<COffscreenDrawer> buffer;
  try {
    // The buffer is kept at least one pixel wide and high, even for a row with empty bounds.
    buffer = std::make_unique<COffscreenDrawer>(std::max<SInt32>(Trunc(b.Width()), 1),
                                                std::max<SInt32>(Trunc(b.Height()), 1),
                                                COffscreenDrawer::kDefaultPixelMode, false);
  } catch (const CException&) {
    // Without a buffer the row still changes state; it draws directly.
  }
  mUpdateDrawer = buffer.get();
  try {
    entry->Select(state);
  } catch (...) {
    // The buffer dies with this call, so the member must be cleared on the exception path too, or
    // later drawing would use a dead object.
    mUpdateDrawer = nullptr;
    throw;
  }
  mUpdateDrawer = nullptr;
}

void CListBox::SelectEntry(SInt32 index, bool state) {
  CListEntry* entry = GetEntry(index);
  SelectEntry(entry, state);
  // A newly selected row outside the view is brought to the top, which needs a redraw of the
  // visible rows; deselecting does not scroll.
  if (state && !entry->IsVisible()) {
    SetScrollValue(index);
    DrawVisibleEntries();
  }
}

void CListBox::SelectEntry(const std::string& text, bool state) {
  const CListEntry* entry = GetEntry(text);
  // Going through the index brings the scrolling of that overload with it. A text no row has is
  // ignored.
  if (entry != nullptr) SelectEntry(GetEntryIndex(entry), state);
}

void CListBox::SelectAll(bool state) {
  if (state && !mMultipleSelectionsAllowed)
    throw CException(
        "CListBox::SelectAll() -- attempting to select all in a non multi select list", 0);
  // Walks by index and reads the size on each pass, so a change to the rows during a selection
  // does not leave an invalid iterator behind.
  for (size_t i = 0; i < mEntries.size(); ++i)
    if (mEntries[i]->IsSelected() != state) SelectEntry(mEntries[i], state);
}

SInt32 CListBox::GetSelectedEntryCount() const {
  return static_cast<SInt32>(
      std::count_if(mEntries.begin(), mEntries.end(), [](const CListEntry* e) { return e->IsSelected(); }));
}

SInt32 CListBox::GetSelectedEntryIndex(SInt32 n) const {
  SInt32 seen = 0;
  // Counts selected rows from the top, n starting at 1. If fewer than n are selected, or n is
  // below 1, the throw after the loop is reached.
  for (size_t i = 0; i < mEntries.size(); ++i)
    if (mEntries[i]->IsSelected() && ++seen == n) return static_cast<SInt32>(i) + 1;
  throw CException("CListBox::GetSelectedEntryIndex index out of range", 0);
}

CListEntry* CListBox::GetSelectedEntry(SInt32 n) const {
  SInt32 seen = 0;
  for (CListEntry* e : mEntries)
    if (e->IsSelected() && ++seen == n) return e;
  throw CException("CListBox::GetSelectedEntry index out of range", 0);
}

void CListBox::AllowMultipleSelections(bool allow) {
  if (allow == mMultipleSelectionsAllowed) return;
  mMultipleSelectionsAllowed = allow;
  if (allow || GetSelectedEntryCount() == 0) return;
  // The first selected row stays the only one.
  const SInt32 first = GetSelectedEntryIndex(1);
  // Runs from the bottom and stops above the first selected row, so that row is not deselected on
  // the way.
  for (SInt32 i = GetEntryCount(); i > first; --i)
    if (GetEntry(i)->IsSelected()) SelectEntry(GetEntry(i), false);
  SelectEntry(first, true);
}

// ---------------------------------------------------------------------------
// Options

void CListBox::SetLargeIncrement() {
  const double H = mViewRect.Height();
  const SInt32 h = mEntryHeight;
  // A page is the number of whole rows in the view less one, so one row of the old page stays in
  // sight. With a view of 100 and rows of 18, 100 - (10 + 18) gives 72, four rows of the five that
  // fit. In a very low view a single row is the minimum.
  const double page = H - (tolong(H) % h + h);
  mScrollbar->SetLargeIncrement(std::max<SInt32>(h, Trunc(page)));
}

void CListBox::SetEntryHeight(SInt32 h) {
  // The height is a divisor in the scroll and hit-test arithmetic, so zero must not get in.
  if (h < 1) throw CException("CListBox::SetEntryHeight - Bad parameter", -50);
  if (h == mEntryHeight) return;
  mEntryHeight = h;
  SizeContentRect();
  mScrollbar->SetSmallIncrement(h);
  mScrollbar->SetNumberOfItems(Trunc(mContentRect.Height()), Trunc(mViewRect.Height()));
  SetLargeIncrement();
  PositionContentRect();
  if (!mEntries.empty()) Invalidate(0);
}

void CListBox::UseIncrementalScrolling(bool on) {
  if (on == mIncrementalScrolling) return;
  mIncrementalScrolling = on;
  // The bar's arrows step by a whole row when this is on and by one pixel when it is off.
  mScrollbar->SetSmallIncrement(on ? mEntryHeight : 1);
}

void CListBox::KeepInSortedOrder(bool keep, bool reverse) {
  if (keep == mKeepSorted && reverse == mReverseSort) return;
  mKeepSorted = keep;
  mReverseSort = reverse;
  // Switching sorting off leaves the rows in their present order; there is nothing to redraw.
  if (keep) {
    Sort();
    Invalidate(0);
  }
}

bool CListBox::IsInSortedOrder(bool& reverse) const {
  reverse = mReverseSort;
  return mKeepSorted;
}

void CListBox::DrawListFrame(bool draw) {
  if (draw == mDrawFrame) return;
  mDrawFrame = draw;
  mFrameInset = draw ? 3 : 0;
  // The dimensions stay the same; calling Size recalculates the view, the bar and the page step
  // from the new inset.
  Size(Trunc(mBounds.Width()), Trunc(mBounds.Height()));
}

void CListBox::EnableDragAndDrop(bool reordering, UInt32 flavour, bool internalOnly) {
  mReorderingEnabled = reordering;
  mDragAndDropFlavor = flavour;
  mInternalOnly = internalOnly;
  UpdateDropArea();
}

void CListBox::UpdateDropArea() {
  if (mDropArea == nullptr)
    mDropArea = new CListDropArea(this);
  else if (!mReorderingEnabled && mInternalOnly)
    DestroyDropArea();
}

void CListBox::DestroyDropArea() {
  delete mDropArea;
  mDropArea = nullptr;
}

bool CListBox::StartRowDrag(CTrackerRef& tracker, SInt32 index) {
  if (mDropArea == nullptr || GetWindowRef() == nullptr) return false;
  CDialogItemDrawer drawer(this);
  CRect bar;
  CalculateScrollbarRect(bar);
  // During the drag drawing is confined to the rows and the scroll bar. The drawer has to live
  // until DoDrag returns for this clip to hold.
  CRegion clip(mViewRect);
  clip += CRegion(bar);
  drawer->SetClip(clip, true);
  return mDropArea->DoDrag(tracker, index);
}

void CListBox::SetFontAttribute(YORMFont font) {
  CDialogItemRef::SetFontAttribute(font);
  for (CListEntry* e : mEntries) e->SetFontAttribute(font);
}

void CListBox::Enable(SInt32 state) {
  CDialogItemRef::Enable(state);
  mScrollbar->Enable(state);
  // The rows are given the list's resulting state, read after the base class has taken the new
  // one, and not the raw argument.
  for (CListEntry* e : mEntries) e->Enable(IsEnabled());
  if (!IsEnabled()) BeTarget(false);
}

bool CListBox::AllowBeTarget() {
  // A list in a floating dialog does not take the focus. Without a boss the cast yields null and
  // the other conditions decide.
  if (dynamic_cast<CFloatingDialog*>(GetDialogBoss()) != nullptr) return false;
  if (!mCanBeTargeted) return false;
  return IsEnabled() && IsVisible();
}

void CListBox::BeTarget(bool) { Draw(); }

// ---------------------------------------------------------------------------
// Geometry and scrolling

void CListBox::CalculateScrollbarRect(CRect& r) const {
  r = mBounds;
  r.Inset(mFrameInset, mFrameInset);
  // The bar takes the right edge inside the frame inset. For bounds from 0 to 200 it spans 186 to
  // 197 with the inset of 3, and 189 to 200 without a frame.
  r.left = r.right - kScrollbarWidth;
  if (!mDrawFrame) {
    r.top -= 1;
    r.bottom += 1;
  }
}

void CListBox::CalculateViewRect(CRect& r) const {
  r = mBounds;
  r.Inset(mFrameInset, mFrameInset);
  CRect bar;
  CalculateScrollbarRect(bar);
  r.right -= bar.Width();
  // Although const, this method also passes the view height to the bar, so calling it merely to
  // get a rectangle has that effect. The bar is null while the constructor first calls it.
  if (mScrollbar != nullptr) mScrollbar->SetViewSize(Trunc(r.Height()));
}

void CListBox::SizeContentRect() {
  // The product is formed in double, so many rows of great height cannot overflow an integer.
  mContentRect.bottom = mContentRect.top + double(GetEntryCount()) * mEntryHeight;
}

void CListBox::PositionContentRect() {
  // The height is saved first because moving the top alone would change it. A scroll value of 1
  // puts the content's top at the view's top; with 19 it lies 18 pixels above.
  const double height = mContentRect.Height();
  mContentRect.top = mViewRect.top + 1 - GetRawScrollValue();
  mContentRect.bottom = mContentRect.top + height;
}

void CListBox::Size(SInt32 width, SInt32 height) {
  const bool ring = IsTarget() && mDrawFocusRing && GetWindowRef() != nullptr;
  // Reads mBounds when called, so the same lambda gives the old frame before the resize and the
  // new one after it.
  auto frameRect = [this]() {
    CRect r(mBounds);
    r.Inset(mFrameInset, mFrameInset);
    r.right -= 1;
    return r;
  };
  // The old focus ring must be erased while the old bounds still hold; afterwards its place could
  // no longer be calculated.
  if (ring) {
    CDialogItemDrawer drawer(this);
    const CRect r = frameRect();
    DrawThemeFocusRect(r, false);
    if (mDrawFrame) DrawThemeListBoxFrame(r, StateOf(IsEnabled()));
  }
  CDialogItemRef::Size(width, height);
  CalculateViewRect(mViewRect);
  CRect bar;
  CalculateScrollbarRect(bar);
  mScrollbar->SetBoundsRect(bar);
  mContentRect.left = mViewRect.left;
  mContentRect.right = mViewRect.right;
  mScrollbar->SetNumberOfItems(Trunc(mContentRect.Height()), Trunc(mViewRect.Height()));
  SetLargeIncrement();
  // Tested before the content is repositioned: if its old top is not at the view's new top, as in
  // a scrolled list, the whole list is redrawn.
  if (mContentRect.top != mViewRect.top) Invalidate(0);
  PositionContentRect();
  if (ring) {
    CDialogItemDrawer drawer(this);
    DrawThemeFocusRect(frameRect(), true);
  }
}

void CListBox::Move(SInt32 dx, SInt32 dy) {
  mScrollbar->Move(dx, dy);
  CDialogItemRef::Move(dx, dy);
  // The scroll value does not change with a move, so shifting both rectangles by the same distance
  // keeps them in step.
  mViewRect.Offset(dx, dy);
  mContentRect.Offset(dx, dy);
}

SInt32 CListBox::GetRawScrollValue() const { return mScrollbar->GetValue(); }

void CListBox::SetRawScrollValue(SInt32 value) {
  // Only the upper end is limited here; callers must not pass values below 1.
  mScrollbar->SetValue(std::min(value, mScrollbar->GetMaxValue()));
  PositionContentRect();
}

// With rows of 18 the values 1 to 18 give row 1 and 19 gives row 2. A value of 0 gives 1 here,
// unlike in GetFirstVisibleItemIndex.
SInt32 CListBox::GetScrollValue() const { return (GetRawScrollValue() - 1) / mEntryHeight + 1; }

void CListBox::SetScrollValue(SInt32 index) {
  // Converts a row to the pixel value that puts it at the top: row 3 with a height of 18 gives 37.
  // The 64-bit product cannot overflow, and row 0 is raised to 1.
  const int64_t raw = (int64_t(index) - 1) * mEntryHeight + 1;
  mScrollbar->SetValue(static_cast<SInt32>(std::clamp<int64_t>(raw, 1, INT32_MAX)));
  PositionContentRect();
}

SInt32 CListBox::GetFirstVisibleItemIndex() const {
  const SInt32 raw = GetRawScrollValue();
  return raw == 0 ? 0 : (raw - 1) / mEntryHeight + 1;
}

SInt32 CListBox::GetVisibleEntryCount() const {
  const SInt32 raw = GetRawScrollValue();
  const SInt32 first = (raw - 1) / mEntryHeight;
  // Rows showing only in part count too. With value 1, a view of 100 and rows of 18 the last is 99
  // / 18 = 5 from zero, so six rows. The limit is the total row count, not the rows left below the
  // first, so callers must still check the end.
  const SInt32 last = Trunc(((raw - 1) + mViewRect.Height() - 1) / mEntryHeight);
  return std::min(last - first + 1, GetEntryCount());
}

CListEntry* CListBox::GetVisibleEntry(SInt32 i) const {
  return GetEntry(GetFirstVisibleItemIndex() + i - 1);
}

SInt32 CListBox::PointInEntry(const CPoint& p) const {
  if (!mViewRect.Contains(p)) return 0;
  // Reverses the scroll arithmetic: 20 pixels below the view's top at value 1 gives 20 / 18 + 1,
  // row 2. Empty space below the rows and disabled rows both yield 0.
  const SInt32 n = (Trunc(p.y - mViewRect.top + GetRawScrollValue()) - 1) / mEntryHeight + 1;
  if (n < 1 || n > GetEntryCount() || !GetEntry(n)->IsEnabled()) return 0;
  return n;
}

bool CListBox::PointInEntryDragRegion(const CPoint& p, SInt32 index) const {
  if (index < 1 || index > GetEntryCount()) return false;
  CRegion region;
  GetEntry(index)->GetDragRegion(region);
  return region.Contains(p);
}

void CListBox::ScrollOneRowDown() {
  const SInt32 h = mEntryHeight;
  const SInt32 rest = tolong(mViewRect.Height()) % h;
  // The part of a row needed to make the view's bottom edge meet a row's end. For a view of 100
  // and rows of 18 it is 8; with row 1 first the value becomes 27, and the view ends exactly where
  // row 7 does.
  const SInt32 k = rest != 0 ? h - rest : 0;
  mScrollbar->SetValue(GetFirstVisibleItemIndex() * h + k + 1);
  PositionContentRect();
  DrawVisibleEntries();
}

// ---------------------------------------------------------------------------
// Drawing

void CListBox::DisableListDrawing() const {
  // Calls do not nest: a second one changes nothing, and a single EnableListDrawing ends the
  // state. This keeps HidePen and ShowPen in balance.
  if (mListDrawingDisabled) return;
  mListDrawingDisabled = true;
  mHiddenPenWindow = GetWindowRef();
  if (mHiddenPenWindow != nullptr) {
    CSavePort port(mHiddenPenWindow);
    HidePen();
  }
}

void CListBox::EnableListDrawing(bool invalidate) const {
  if (!mListDrawingDisabled) return;
  mListDrawingDisabled = false;
  // The pen goes back in the window it was hidden in, also when the list
  // has left its container meanwhile (as it is deleted), as long as that
  // window is still there.
  OpaqueWindowPtr* window = mHiddenPenWindow;
  mHiddenPenWindow = nullptr;
  if (window != nullptr && IsValidWindowPtr(window)) {
    CSavePort port(window);
    ShowPen();
  }
  if (invalidate) Invalidate(0);
}

void CListBox::Draw() {
  if (GetWindowRef() == nullptr || !IsVisible()) return;
  CDialogItemDrawer drawer(this);
  if (mDrawFrame) {
    CRect r(mBounds);
    r.Inset(mFrameInset, mFrameInset);
    r.right -= 1;
    const ThemeDrawState state = StateOf(IsEnabled());
    // The focus ring appears only on an enabled target list that has rows. Otherwise the ring is
    // erased before the frame is drawn, so the frame is painted last.
    if (IsEnabled() && IsTarget() && GetEntryCount() > 0) {
      DrawThemeListBoxFrame(r, state);
      if (mDrawFocusRing) DrawThemeFocusRect(r, true);
    } else {
      if (mDrawFocusRing) DrawThemeFocusRect(r, false);
      DrawThemeListBoxFrame(r, state);
    }
  }
  {
    // The clip to the view must end with this block, since the scroll bar drawn next lies outside
    // the view.
    CSaveGraphicState save(drawer);
    drawer->SetClip(CRegion(mViewRect), true);
    DrawVisibleEntries();
    DrawEmptyPortion(*drawer);
  }
  mScrollbar->Draw();
}

void CListBox::DrawVisibleEntries() {
  const SInt32 first = GetFirstVisibleItemIndex();
  const SInt32 n = GetVisibleEntryCount();
  for (SInt32 i = 1; i <= n; ++i) {
    const SInt32 at = first + i - 1;
    // Near the end the visible count can run past the last row, and at scroll value 0 the first
    // index is 0; both end the loop here.
    if (at < 1 || at > GetEntryCount()) break;
    DrawEntry(GetEntry(at));
  }
}

void CListBox::DrawEntry(CListEntry* entry) {
  if (entry == nullptr || GetWindowRef() == nullptr) return;
  CDialogItemDrawer drawer(this);
  CRegion clip = drawer->GetClip();
  // While the boss has an update region, rows that do not touch it are skipped. ListenToMessage
  // uses this to draw just the strip a scroll has uncovered.
  if (CDialogBoss* boss = GetDialogBoss())
    if (CRegion* update = boss->GetUpdateRegion()) clip &= *update;
  CRect b;
  entry->GetBoundsRect(b);
  if (!clip.Intersects(b)) return;
  // With an update drawer already in place, as within SelectEntry, the row draws with that one and
  // no second buffer is made.
  if (mUpdateDrawer != nullptr) {
    entry->Draw(*drawer);
    return;
  }
  try {
    DrawEntryThroughBuffer(entry, *drawer);
  } catch (...) {
    // A row that cannot be drawn leaves its place as it was.
  }
  mUpdateDrawer = nullptr;
}

void CListBox::DrawEntryThroughBuffer(CListEntry* entry, CDrawer& drawer) {
  CRect b;
  entry->GetBoundsRect(b);
  COffscreenDrawer buffer(Trunc(b.Width()), Trunc(b.Height()), COffscreenDrawer::kDefaultPixelMode,
                          false);
  // The row receives the list's drawer as its argument and can reach the buffer only through this
  // member, which must be cleared before the buffer goes out of scope.
  mUpdateDrawer = &buffer;
  try {
    entry->Draw(drawer);
  } catch (...) {
    mUpdateDrawer = nullptr;
    throw;
  }
  mUpdateDrawer = nullptr;
}

void CListBox::DrawEmptyPortion(CDrawer& drawer) {
  const double H = mViewRect.Height();
  // Counts the rows needed to cover the view, a partial one included: 100 / 18 gives 6. With that
  // many entries nothing is left to erase.
  const SInt32 rows = Trunc(H / mEntryHeight) + (tolong(H) % mEntryHeight != 0 ? 1 : 0);
  if (GetEntryCount() >= rows) return;
  CRect r(mViewRect);
  // Below existing rows only the rest is erased; in an empty list the whole view is.
  if (GetEntryCount() > 0) r.top = mContentRect.bottom;
  DrawListBackground(drawer, r);
}

void CListBox::DrawListBackground(CDrawer& drawer, const CRect& r) {
  CRGBColor colour;
  GetRGBColorAttribute(colour);
  // This one colour stands for the theme's list background, whose brush depends on the screen
  // depth; without a window 32 is used. Other colours are filled as they are.
  if (colour == kYORMBackgroundColor) {
    OpaqueWindowPtr* window = GetWindowRef();
    SetThemeBackground(kThemeBrushListViewBackground,
                       window != nullptr ? GetMinWindowDepth(window) : 32, true);
  } else {
    drawer.SetRGBBackColor(colour);
  }
  drawer.Erase(r);
}

void CListBox::ListenToMessage(SInt32 message, void* parameter) {
  if (message != kYORMItemHitMessage || parameter != mScrollbar) return;
  // Must be computed while the content rectangle still has its old position: the difference is the
  // old scroll value less the new one. From 1 to 19 it is -18, which moves the picture up by 18
  // pixels.
  const double dv = (mViewRect.top - mContentRect.top) - (GetRawScrollValue() - 1);
  const double oldTop = mContentRect.top;
  PositionContentRect();
  if (mContentRect.top == oldTop || GetWindowRef() == nullptr) return;
  CDialogItemDrawer drawer(this);
  drawer->SetClip(CRegion(mViewRect), true);
  CRegion update;
  const Rect& view = mViewRect;
  ScrollRect(&view, 0, static_cast<SInt16>(std::clamp<double>(dv, -32768, 32767)), update);
  // Drawing is narrowed to the area the shift has uncovered, so the pixels already moved are not
  // painted again.
  drawer->SetClip(update, true);
  CDialogBoss* boss = GetDialogBoss();
  // The boss now holds a pointer to a local region, so it must be reset on every way out, the
  // exception included.
  if (boss != nullptr) boss->SetUpdateRegion(&update);
  try {
    DrawVisibleEntries();
  } catch (...) {
    if (boss != nullptr) boss->SetUpdateRegion(nullptr);
    throw;
  }
  if (boss != nullptr) boss->SetUpdateRegion(nullptr);
}

// ---------------------------------------------------------------------------
// Tracking

CPoint CListBox::LocalPoint(const CTrackerRef& tracker) const {
  CPoint p;
  tracker.GetPoint(p);
  ScreenToLocalPoint(p);
  return p;
}

void CListBox::SuccessEnding(CTrackerRef& tracker) {
  // The double-click state is readable only while the message is broadcast and is cleared right
  // after it.
  SetDoubleClick(tracker.IsDoubleClick());
  BroadcastMessage(kYORMItemHitMessage, this);
  // After a double click the gesture is over; without this, holding the button and moving would go
  // on changing the selection in the button-down branch of Track.
  if (GetDoubleClick()) sCurrentEntryIndex = 0;
  SetDoubleClick(false);
  CDialogItemRef::Track(tracker);
}

bool CListBox::FailureEnding(CTrackerRef& tracker) {
  // The base class still sees the event, but its result is dropped and no hit is broadcast.
  CDialogItemRef::Track(tracker);
  return false;
}

SInt32 CListBox::TypeAhead(const CTrackerRef& tracker) const {
  if (mEntries.empty()) return 0;
  const SInt64 now = CalendarTime();
  // Both times are whole seconds, so keys join one prefix while their seconds differ by at most
  // one; after a longer pause a new prefix begins.
  if (std::difftime(static_cast<std::time_t>(now), static_cast<std::time_t>(sPrevTime)) > 1)
    sTextAhead.clear();
  sPrevTime = now;
  sTextAhead.push_back(static_cast<char>(tracker.GetCharacter()));
  const std::string& prefix = sTextAhead;
  // Takes the first row that matches the typed text, or whose whole text the typed text begins
  // with, or that sorts after it. This relies on rows in ascending order. With Apple, Bob and
  // Carl, typing "bz" passes the first two and stops at Carl; if no row qualifies, the last one is
  // taken.
  for (size_t i = 0; i < mEntries.size(); ++i) {
    const std::string text = mEntries[i]->GetText();
    size_t k = 0;
    for (; k < prefix.size() && k < text.size(); ++k) {
      const int a = std::toupper(static_cast<unsigned char>(prefix[k]));
      const int b = std::toupper(static_cast<unsigned char>(text[k]));
      if (a != b) break;
    }
    if (k == prefix.size() || k == text.size()) return static_cast<SInt32>(i) + 1;
    const int a = std::toupper(static_cast<unsigned char>(prefix[k]));
    const int b = std::toupper(static_cast<unsigned char>(text[k]));
    if (a < b) return static_cast<SInt32>(i) + 1;
  }
  return GetEntryCount();
}

bool CListBox::Track(CTrackerRef& tracker) {
  if (mEntries.empty()) return false;
  // The bar has the first chance at an event. Two quick clicks in it must not reach listeners as a
  // double click on a row, so that mark is removed.
  if (mScrollbar->Track(tracker)) {
    tracker.RemoveDoubleClick();
    SuccessEnding(tracker);
    return true;
  }
  const SInt32 count = GetEntryCount();
  const bool extend = tracker.IsShiftKeyDown() || tracker.IsMenuKeyDown();

  // A. A press.
  if (tracker.DidButtonGoDown() || tracker.IsDoubleClick() || tracker.DidWinRightButtonGoDown()) {
    // With the mouse captured, moves and the release still arrive when the pointer leaves the
    // window; the two release branches below give it back.
    tracker.MouseCapture();
    const CPoint p = LocalPoint(tracker);
    const SInt32 row = PointInEntry(p);
    sCurrentEntryIndex = sAnchorEntryIndex = row;
    // Two quick presses count as a double click only if both fall on the same row.
    if (tracker.IsDoubleClick() && row != sLastMouseEntry) tracker.RemoveDoubleClick();
    sLastMouseEntry = row;
    if (row == 0) {
      // A press inside the view but on no enabled row clears the selection, where an empty
      // selection is permitted.
      if (mNoSelectionAllowed && mViewRect.Contains(p)) {
        SelectAll(false);
        SuccessEnding(tracker);
        return true;
      }
      return FailureEnding(tracker);
    }
    CListEntry* entry = GetEntry(row);
    // Read before the row tracks the press, as tracking may itself change the selection.
    const bool wasSelected = entry->IsSelected();
    // Serves as a sign of life: RemoveEntry and ClearListEntries reset it if the row vanishes
    // during its own Track.
    mTrackedEntry = entry;
    const bool handled = entry->Track(tracker);
    if (mTrackedEntry == nullptr) {
      // The row is gone and its pointer unusable. The next press cannot pair with it as a double
      // click, and the row above becomes the current one.
      sLastMouseEntry = 0;
      if (sCurrentEntryIndex > 1) --sCurrentEntryIndex;
    } else {
      mTrackedEntry = nullptr;
      if (!handled) return FailureEnding(tracker);
    }
    const SInt32 current = sCurrentEntryIndex;
    // Rows may have been removed while tracking, so the index is checked again before use. The
    // press still counts as a success.
    if (current < 1 || current > GetEntryCount()) {
      SuccessEnding(tracker);
      return true;
    }
    // In a single-selection list, or on a plain press on an unselected row, this row becomes the
    // only one selected. A plain press on a selected row of a multiple selection leaves the others
    // selected.
    if (!mMultipleSelectionsAllowed || (!extend && !wasSelected)) {
      for (SInt32 i = 1; i <= GetEntryCount(); ++i)
        if (i != current) SelectEntry(GetEntry(i), false);
      SelectEntry(GetEntry(current), true);
      SuccessEnding(tracker);
      return true;
    }
    {
      CDialogItemDrawer drawer(this);
      CRect clip(mViewRect);
      clip.right += kScrollbarWidth + 1;
      drawer->SetClip(CRegion(clip), true);
      DrawEntry(GetEntry(current));
    }
    // Shift makes one run between the pressed row and the far end of the selection, which becomes
    // the anchor. With 3 and 7 selected and the press on 7, rows 4 to 6 are added. With 3 to 7
    // selected and the press on 5, rows 6 and 7 are cleared.
    if (tracker.IsShiftKeyDown() && GetSelectedEntryCount() > 1) {
      const SInt32 first = GetSelectedEntryIndex(1);
      const SInt32 last = GetSelectedEntryIndex(GetSelectedEntryCount());
      if (first == current) {
        sAnchorEntryIndex = last;
        for (SInt32 i = first + 1; i < last; ++i)
          if (!GetEntry(i)->IsSelected()) SelectEntry(GetEntry(i), true);
      } else {
        sAnchorEntryIndex = first;
        for (SInt32 i = first; i < current; ++i)
          if (!GetEntry(i)->IsSelected()) SelectEntry(GetEntry(i), true);
        for (SInt32 i = current + 1; i <= last; ++i)
          if (GetEntry(i)->IsSelected()) SelectEntry(GetEntry(i), false);
      }
    }
    SuccessEnding(tracker);
    return true;
  }

  // B. The button is still down over a gesture that began in the list.
  if (tracker.IsButtonDown() && sCurrentEntryIndex >= 1 && sCurrentEntryIndex <= count &&
      tracker.GetMouseState() == 1) {
    const CPoint p = LocalPoint(tracker);
    CListEntry* current = GetEntry(sCurrentEntryIndex);
    // A triangle that is being tracked keeps the gesture to itself, so the selection does not
    // follow the mouse meanwhile.
    if (current->GetTriangle() != nullptr && current->GetTriangle()->IsBeingTracked()) {
      if (current->Track(tracker)) {
        SuccessEnding(tracker);
        return true;
      }
      return FailureEnding(tracker);
    }
    const SInt32 under = PointInEntry(p);
    // When the pointer is over no row, the current row receives the event instead.
    bool handled = GetEntry(under != 0 ? under : sCurrentEntryIndex)->Track(tracker);
    // A drag starts only if the pointer is still within the drag region of the row where the
    // gesture stands.
    if (mDropArea != nullptr && tracker.IsMouseDrag() &&
        PointInEntryDragRegion(p, sCurrentEntryIndex)) {
      handled = StartRowDrag(tracker, sCurrentEntryIndex);
      Invalidate(0);
    }
    if (handled) {
      SuccessEnding(tracker);
      return true;
    }
    // The row's tracking or the drag may have reordered or removed rows, so the index is checked
    // and the pointer fetched anew.
    if (sCurrentEntryIndex < 1 || sCurrentEntryIndex > GetEntryCount())
      return FailureEnding(tracker);
    current = GetEntry(sCurrentEntryIndex);
    CRect A;
    if (current->IsVisible())
      current->GetBoundsRect(A);
    else
      A = mViewRect;
    CDialogItemDrawer drawer(this);
    CRect clip(mViewRect);
    CRect bar;
    CalculateScrollbarRect(bar);
    CRegion both(clip);
    both += CRegion(bar);
    drawer->SetClip(both, true);
    const bool multi = mMultipleSelectionsAllowed && extend;
    if (p.y < A.top && sCurrentEntryIndex > 1) {
      const SInt32 old = sCurrentEntryIndex;
      if (multi) {
        // Moving back toward the anchor gives up the row being left, and moving away keeps it.
        // With anchor 3 and current row 5, going up clears 5 and leaves 3 and 4 selected.
        if (sCurrentEntryIndex > sAnchorEntryIndex) SelectEntry(GetEntry(sCurrentEntryIndex), false);
        --sCurrentEntryIndex;
        if (!GetEntry(sCurrentEntryIndex)->IsSelected()) SelectEntry(GetEntry(sCurrentEntryIndex), true);
      } else {
        SelectEntry(GetEntry(sCurrentEntryIndex), false);
        --sCurrentEntryIndex;
        SelectEntry(GetEntry(sCurrentEntryIndex), true);
      }
      // Leaving the topmost visible row upward scrolls the new current row to the top. Each event
      // moves by one row at most.
      if (old == GetFirstVisibleItemIndex()) {
        SetScrollValue(sCurrentEntryIndex);
        DrawVisibleEntries();
      }
      SuccessEnding(tracker);
      return true;
    }
    if (p.y > A.bottom && sCurrentEntryIndex < GetEntryCount()) {
      if (multi) {
        if (sCurrentEntryIndex < sAnchorEntryIndex) SelectEntry(GetEntry(sCurrentEntryIndex), false);
        ++sCurrentEntryIndex;
        if (!GetEntry(sCurrentEntryIndex)->IsSelected()) SelectEntry(GetEntry(sCurrentEntryIndex), true);
      } else {
        SelectEntry(GetEntry(sCurrentEntryIndex), false);
        ++sCurrentEntryIndex;
        SelectEntry(GetEntry(sCurrentEntryIndex), true);
      }
      // The new current row is the first one below the visible rows, so the list moves on just far
      // enough to show it.
      if (sCurrentEntryIndex == GetFirstVisibleItemIndex() + GetVisibleEntryCount())
        ScrollOneRowDown();
      SuccessEnding(tracker);
      return true;
    }
    return FailureEnding(tracker);
  }

  // C. The release.
  if (tracker.DidButtonGoUp()) {
    const CPoint p = LocalPoint(tracker);
    const SInt32 under = PointInEntry(p);
    // The row under the pointer sees the release while the capture still holds.
    const bool handled = under != 0 && GetEntry(under)->Track(tracker);
    tracker.ReleaseMouseCapture();
    // With both indexes at 0 the button-down branch is closed until a new press.
    sCurrentEntryIndex = sAnchorEntryIndex = 0;
    if (handled) {
      SuccessEnding(tracker);
      return true;
    }
    return FailureEnding(tracker);
  }

  // D. The right button's release.
  if (tracker.DidWinRightButtonGoUp() && tracker.GetMouseState() == 1) {
    tracker.ReleaseMouseCapture();
    return FailureEnding(tracker);
  }

  // E. A keystroke.
  if (tracker.IsKeyStroke()) {
    if (TrackKey(tracker)) {
      SuccessEnding(tracker);
      return true;
    }
    return FailureEnding(tracker);
  }
  return FailureEnding(tracker);
}

bool CListBox::TrackKey(CTrackerRef& tracker) {
  // Selected rows may use the key before the list does. The count is read on each pass, since a
  // row's tracking may change the selection.
  for (SInt32 n = 1; n <= GetSelectedEntryCount(); ++n)
    if (GetEntry(GetSelectedEntryIndex(n))->Track(tracker)) return true;

  const UInt8 c = tracker.GetCharacter();
  if (tracker.IsMenuKeyDown()) {
    // The permission is checked first because SelectAll(true) throws in a single-selection list.
    if ((c == 'A' || c == 'a') && mMultipleSelectionsAllowed) {
      SelectAll(true);
      return true;
    }
    if ((c == 'D' || c == 'd') && mNoSelectionAllowed) {
      SelectAll(false);
      return true;
    }
    // With the menu key down no other key is used, so shortcuts do not end up in type-ahead.
    return false;
  }
  const UInt16 key = tracker.GetVirtualKey();
  if (std::isprint(c)) {
    if (!mTypeAheadAllowed) return false;
    const SInt32 i = TypeAhead(tracker);
    if (i == 0) return true;
    CListEntry* entry = GetEntry(i);
    if (entry->IsVisible()) {
      for (SInt32 k = 1; k <= GetEntryCount(); ++k)
        if (k != i && GetEntry(k)->IsSelected()) SelectEntry(GetEntry(k), false);
      SelectEntry(entry, true);
    } else {
      // Scrolls before changing the selection and draws once all states are set.
      SetScrollValue(i);
      for (SInt32 k = 1; k <= GetEntryCount(); ++k)
        if (GetEntry(k)->IsSelected()) SelectEntry(GetEntry(k), false);
      SelectEntry(entry, true);
      DrawVisibleEntries();
    }
    return true;
  }

  const SInt32 count = GetEntryCount();
  const SInt32 raw = GetRawScrollValue();
  auto scrollTo = [this](SInt32 i) {
    SetScrollValue(i);
    DrawVisibleEntries();
  };
  // True once the last row is at least partly in view: first row 10 with six visible of 15 gives
  // 16. End and Page Down then report the key as unused.
  const bool pastEnd = GetFirstVisibleItemIndex() + GetVisibleEntryCount() > count;
  switch (key) {
    case kYORMVKHome:
      if (raw <= 1) return false;
      scrollTo(1);
      return true;
    case kYORMVKEnd:
      if (pastEnd) return false;
      scrollTo(count);
      return true;
    case kYORMVKPageUp:
      if (raw <= 1) return false;
      // Paging keys move the view and leave the selection alone; going up stops at value 1, the
      // top.
      mScrollbar->SetValue(std::max<SInt32>(1, raw - mScrollbar->GetLargeIncrement()));
      PositionContentRect();
      DrawVisibleEntries();
      return true;
    case kYORMVKPageDown:
      if (pastEnd) return false;
      SetRawScrollValue(raw + mScrollbar->GetLargeIncrement());
      DrawVisibleEntries();
      return true;
    case kYORMVKUpArrow: {
      // With nothing selected the first row is taken, a single selection moves up one row, and a
      // multiple one shrinks to its topmost row. On row 1 only the view can still move.
      const SInt32 selected = GetSelectedEntryCount();
      if (selected == 0) {
        SelectEntry(GetEntry(1), true);
        if (!GetEntry(1)->IsVisible()) scrollTo(1);
      } else if (selected == 1) {
        const SInt32 s = GetSelectedEntryIndex(1);
        if (s == 1) {
          if (raw > 1) scrollTo(1);
        } else {
          SelectEntry(GetEntry(s), false);
          SelectEntry(GetEntry(s - 1), true);
          if (!GetEntry(s - 1)->IsVisible() || s - 1 < GetFirstVisibleItemIndex()) scrollTo(s - 1);
        }
      } else {
        const SInt32 first = GetSelectedEntryIndex(1);
        for (SInt32 i = first + 1; i <= count; ++i)
          if (GetEntry(i)->IsSelected()) SelectEntry(GetEntry(i), false);
      }
      return true;
    }
    case kYORMVKDownArrow: {
      // Mirrors the up arrow: with nothing selected the last row is taken, and a multiple
      // selection shrinks to its lowest row.
      const SInt32 selected = GetSelectedEntryCount();
      if (selected == 0) {
        SelectEntry(GetEntry(count), true);
        if (!GetEntry(count)->IsVisible()) scrollTo(count);
      } else if (selected == 1) {
        const SInt32 s = GetSelectedEntryIndex(1);
        if (s == count) {
          // Also scrolls if the last row shows only in part. With a content of 180 and a view of
          // 100 the end is reached at value 81.
          if (!GetEntry(s)->IsVisible() ||
              raw < Trunc(mContentRect.Height() - mViewRect.Height()) + 1)
            scrollTo(s);
        } else {
          SelectEntry(GetEntry(s), false);
          SelectEntry(GetEntry(s + 1), true);
          if (!GetEntry(s + 1)->IsVisible())
            scrollTo(s + 1);
          else if (s + 1 >= GetFirstVisibleItemIndex() + GetVisibleEntryCount())
            ScrollOneRowDown();
        }
      } else {
        const SInt32 last = GetSelectedEntryIndex(selected);
        for (SInt32 i = 1; i < last; ++i)
          if (GetEntry(i)->IsSelected()) SelectEntry(GetEntry(i), false);
      }
      return true;
    }
    default:
      return false;
  }
}
