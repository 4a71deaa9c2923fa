/*
 * Implements one row of a list box, along with the disclosure triangle that opens and closes its
 * sub-entries. The hierarchy lives in mParent and mSubEntries, while the list holds a flat run of
 * the rows now shown; opening inserts rows there and closing takes them out without deleting them.
 * A parent owns its sub-entries, and the shared flag mIgnoreRemovalRequests separates hiding a row
 * from destroying it. A click or key first flips the triangle's own state, then
 * CListEntry::TrackTriangle sees that it differs from mOpen and opens or closes the rows to match.
 */
#include "dialogs/CListEntry.h"

#include <algorithm>
#include <cctype>

#include "dialogs/CDialogItemRef.h"
#include "dialogs/CListBox.h"
#include "dialogs/WindowUtils.h"
#include "foundation/CException.h"
#include "foundation/Utilities.h"
#include "toolbox/Appearance.h"
#include "toolbox/MacWindows.h"

// While this is true RemoveEntryRequest does nothing, so a row can leave the list and still belong
// to its parent.
bool CListEntry::mIgnoreRemovalRequests = false;

namespace {

// Sets the removal-request flag for a scope; nested scopes (an entry
// deleted while its parent closes) leave the outer one's setting.
class CIgnoreRemovals {
public:
  CIgnoreRemovals() : mSaved(CListEntry::mIgnoreRemovalRequests) {
    CListEntry::mIgnoreRemovalRequests = true;
  }
  ~CIgnoreRemovals() { CListEntry::mIgnoreRemovalRequests = mSaved; }
  CIgnoreRemovals(const CIgnoreRemovals&) = delete;
  CIgnoreRemovals& operator=(const CIgnoreRemovals&) = delete;

private:
  bool mSaved;
};

// Makes the sort ignore case. The cast to unsigned char is needed because toupper is undefined for
// negative char values.
std::string UpperKey(const std::string& text) {
  std::string key(text);
  for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return key;
}

SInt16 WindowDepth(const CListBox* list) {
  OpaqueWindowPtr* window = list != nullptr ? list->GetWindowRef() : nullptr;
  return window != nullptr ? GetMinWindowDepth(window) : 32;
}

}  // namespace

// ---------------------------------------------------------------------------

CDisclosureTriangle::CDisclosureTriangle() {
  // Measures the theme's triangle from a rectangle 12 high and without width. If the call fails,
  // mThemeSize keeps its initial value.
  const Rect r{0, 0, 12, 0};
  const ThemeButtonDrawInfo info{kThemeStateActive, kThemeDisclosureDown, kThemeAdornmentNone};
  Rect out{0, 0, 0, 0};
  if (GetThemeButtonBackgroundBounds(&r, kThemeDisclosureButton, &info, &out) == noErr)
    mThemeSize = static_cast<SInt32>(out.bottom) - out.top;
}

CDisclosureTriangle::~CDisclosureTriangle() = default;

void CDisclosureTriangle::DrawTriangle(CDrawer& drawer, const CRect& cell, bool active,
                                       bool) const {
  CSaveGraphicState save(&drawer);
  CRect first(cell);
  first.left += 4;
  CRect second(first);
  // The width serves as the row height here: an unindented cell is the height plus 4 wide, and 4
  // were just cut off. With a height of 16 and a theme size of 12, the inset is 2 above and below.
  second.Inset(0, tolong((first.Width() - mThemeSize) * 0.5));
  second.bottom -= 1;
  ThemeButtonDrawInfo info{};
  info.state = mPressed ? kThemeStatePressed : (active ? kThemeStateActive : kThemeStateInactive);
  info.value = mOpen ? kThemeDisclosureDown : kThemeDisclosureRight;
  info.adornment = kThemeAdornmentNone;
  const Rect& q = second;
  DrawThemeButton(&q, kThemeDisclosureButton, &info, nullptr, nullptr, nullptr, 0);
}

void CDisclosureTriangle::Toggle(CDrawer& drawer, const CRect& cell) {
  EraseTriangle(drawer, cell);
  mOpen = !mOpen;
  DrawTriangle(drawer, cell, true, true);
}

// Follows a press until release. The mouse is captured on the press, so moves outside the cell
// still arrive and only change the pressed look; a release toggles the triangle if it is inside
// the cell. With the menu key held, right arrow opens a closed triangle and left arrow closes an
// open one.
bool CDisclosureTriangle::TrackTriangle(CDrawer& drawer, const CRect& cell, const CPoint& point,
                                        CTrackerRef& tracker) {
  const bool wasTracked = mBeingTracked;
  const bool inside = cell.Contains(point);
  if (mBeingTracked && tracker.DidMouseMoveWhileDown() && tracker.GetMouseState() == 1) {
    if (mPressed != inside) {
      mPressed = inside;
      DrawTriangle(drawer, cell, true, false);
    }
    return true;
  }
  if (tracker.DidButtonGoDown() && inside) {
    mPressed = true;
    mBeingTracked = true;
    tracker.MouseCapture();
    DrawTriangle(drawer, cell, true, false);
    return true;
  }
  if (mBeingTracked && tracker.DidButtonGoUp() && tracker.GetMouseState() == 1) {
    mPressed = false;
    mBeingTracked = false;
    if (inside)
      Toggle(drawer, cell);
    else
      DrawTriangle(drawer, cell, true, false);
    tracker.ReleaseMouseCapture();
    return true;
  }
  if (tracker.IsKeyStroke() && tracker.IsMenuKeyDown()) {
    const UInt16 key = tracker.GetVirtualKey();
    if ((key == kYORMVKRightArrow && !mOpen) || (key == kYORMVKLeftArrow && mOpen)) {
      Toggle(drawer, cell);
      return true;
    }
  }
  return wasTracked;
}

// ---------------------------------------------------------------------------

CListEntry::CListEntry(CListBox* list, const std::string& text)
    : mListBox(list), mText(text), mColor(kYORMTextColor) {}

CListEntry::~CListEntry() {
  RemoveAllSubEntries();
  delete mTriangle;
}

// Walks up to the topmost ancestor and counts the steps. A top-level entry gives null and depth 0,
// a sub-entry of a sub-entry gives depth 2.
CListEntry* CListEntry::GetRootParentEntry(SInt32& depth) const {
  depth = 0;
  CListEntry* root = nullptr;
  for (CListEntry* p = mParent; p != nullptr; p = p->mParent) {
    ++depth;
    root = p;
  }
  return root;
}

// Equality is by text, so two distinct entries can be equal; compare pointers where identity
// matters.
bool CListEntry::operator==(const CListEntry& other) const { return GetText() == other.GetText(); }

// Siblings compare by their own text, and a sub-entry is never less than its own parent. Otherwise
// the topmost ancestors decide, which keeps a branch together: "Pear" under "Apple" sorts before a
// top-level "Banana" because APPLE is less than BANANA.
bool CListEntry::operator<(const CListEntry& other) const {
  std::string mine, theirs;
  if (mParent == other.mParent) {
    mine = GetText();
    theirs = other.GetText();
  } else if (mParent == &other) {
    return false;
  } else {
    SInt32 depth = 0;
    const CListEntry* a = GetRootParentEntry(depth);
    const CListEntry* b = other.GetRootParentEntry(depth);
    mine = (a != nullptr ? a : this)->GetText();
    theirs = (b != nullptr ? b : &other)->GetText();
  }
  return UpperKey(mine) < UpperKey(theirs);
}

// Derived from the row's position at each call, so it is valid only until the list scrolls or its
// rows change. With a content top of -32 and rows of 16, row 3 spans 0 to 16.
void CListEntry::GetBoundsRect(CRect& r) const {
  const SInt32 i = mListBox->GetEntryIndex(this);
  const SInt32 h = mListBox->GetEntryHeight();
  CRect c;
  mListBox->GetContentRect(c);
  r.top = static_cast<double>(static_cast<SInt32>(c.top + double(i - 1) * h));
  r.bottom = r.top + h;
  r.left = c.left;
  r.right = c.right;
}

bool CListEntry::IsVisible() const {
  CRect b, v;
  GetBoundsRect(b);
  mListBox->GetViewRect(v);
  // A row that shows less than 3 pixels at the top or bottom of the view doesn't count as visible.
  v.Inset(1, 3);
  return b.Intersects(v);
}

void CListEntry::Invalidate() {
  CRect b;
  GetBoundsRect(b);
  mListBox->Invalidate(b);
}

// Each level is the row height plus 4 wide. For rows of 16 at depth 1, an entry with a triangle
// gets the cell from 20 to 40 and one without gets 0 to 40, so the text of both starts at 40. An
// entry of neither kind would get the whole row, so callers check for a triangle or a parent
// first.
void CListEntry::GetTriangleBounds(const CRect& entry, CRect& cell) const {
  SInt32 depth = 0;
  GetRootParentEntry(depth);
  cell = entry;
  const double width = entry.Height() + 4;
  if (SubEntriesAreAllowed()) {
    cell.right = cell.left + width;
    if (depth > 0) cell.Offset(depth * width, 0);
  } else if (IsSubListEntry()) {
    cell.right = cell.left + (depth + 1) * width;
  }
}

// Leaves out the indent and the triangle, so those pixels don't belong to the part a row is
// dragged by.
void CListEntry::GetDragRegion(CRegion& region) const {
  CRect b;
  GetBoundsRect(b);
  if (mTriangle != nullptr || mParent != nullptr) {
    CRect cell;
    GetTriangleBounds(b, cell);
    b.left = cell.right;
  }
  region = CRegion(b);
}

void CListEntry::SetSelectionBackground(SInt16 depth) const {
  SetThemeBackground(mListBox->IsTarget() ? kThemeBrushPrimaryHighlightColor
                                          : kThemeBrushSecondaryHighlightColor,
                     depth, true);
}

void CListEntry::Draw(CDrawer& drawer) {
  CSaveGraphicState save(&drawer);
  CRect b, v;
  GetBoundsRect(b);
  mListBox->GetViewRect(v);
  if (!b.Intersects(v)) return;
  drawer.SetFont(mFont);
  drawer.SetClip(CRegion(v), false);
  const SInt16 depth = WindowDepth(mListBox);
  if (mEnabled) {
    // Black stands for the theme's list text colour; another colour is used as it is. The
    // background below treats kYORMBackgroundColor in the same way.
    if (mColor == kYORMBlackColor)
      SetThemeTextColor(kThemeTextColorListView, depth, true);
    else
      drawer.SetRGBColor(mColor);
  } else {
    drawer.SetRGBColor(kYORMDisabledTextColor);
  }
  // A disabled row that is still selected is drawn without the highlight.
  if (mSelected && mEnabled) {
    SetSelectionBackground(depth);
  } else {
    CRGBColor back;
    mListBox->GetRGBColorAttribute(back);
    if (back == kYORMBackgroundColor)
      SetThemeBackground(kThemeBrushListViewBackground, depth, true);
    else
      drawer.SetRGBBackColor(back);
  }
  drawer.Erase(b);
  CRect textRect(b);
  if (mTriangle != nullptr || mParent != nullptr) {
    CRect cell;
    GetTriangleBounds(b, cell);
    if (mTriangle != nullptr) mTriangle->DrawTriangle(drawer, cell, mEnabled, false);
    textRect.left = cell.right;
  } else {
    textRect.left += 4;
  }
  DrawEntryText(drawer, GetText(), textRect);
}

void CListEntry::DrawEntryText(CDrawer& drawer, const std::string& text, const CRect& r) {
  drawer.DrawTextLeft(drawer.StringDot(text, static_cast<SInt32>(r.Width())), r);
}

// A disabled row ignores deselection as well as selection. The state is stored before the
// visibility test, so a hidden row keeps it and shows it when next drawn.
void CListEntry::Select(bool state) {
  if (!mEnabled || mSelected == state) return;
  mSelected = state;
  OpaqueWindowPtr* window = mListBox->GetWindowRef();
  if (window == nullptr || !IsWindowVisible(window) || !IsVisible()) return;
  CDialogItemDrawer drawer(mListBox);
  CRect v;
  mListBox->GetViewRect(v);
  drawer->SetClip(CRegion(v), true);
  Draw(*drawer);
}

bool CListEntry::Track(CTrackerRef& tracker) {
  bool handled = false;
  if (mEnabled) handled = TrackTriangle(tracker);
  // Once a press is held by the triangle, its events don't reach the row selection below.
  if (!mEnabled || handled) return mTriangle != nullptr && mTriangle->IsBeingTracked();
  CRect b, v;
  GetBoundsRect(b);
  mListBox->GetViewRect(v);
  if (!b.Intersects(v)) return false;
  if (tracker.IsDoubleClick()) {
    if (!mSelected) mListBox->SelectEntry(this, true);
    return true;
  }
  if (tracker.DidButtonGoDown()) {
    if (tracker.IsMenuKeyDown())
      mListBox->SelectEntry(this, !IsSelected());
    else
      mListBox->SelectEntry(this, true);
    return true;
  }
  return false;
}

bool CListEntry::TrackTriangle(CTrackerRef& tracker) {
  // Taken before the event is passed on: the press that starts tracking still returns false, and
  // Track goes on to select the row.
  bool result = mTriangle != nullptr && mTriangle->IsBeingTracked();
  if (!mEnabled || mTriangle == nullptr) return result;
  CPoint p;
  tracker.GetPoint(p);
  mListBox->ScreenToLocalPoint(p);
  CRect b, cell;
  GetBoundsRect(b);
  GetTriangleBounds(b, cell);
  {
    CDialogItemDrawer drawer(mListBox);
    const SInt16 depth = WindowDepth(mListBox);
    // The background has to match the row's, since toggling erases the cell before drawing the new
    // triangle.
    if (mSelected)
      SetSelectionBackground(depth);
    else
      SetThemeBackground(kThemeBrushListViewBackground, depth, true);
    if (mTriangle->TrackTriangle(*drawer, cell, p, tracker)) mListBox->Invalidate(cell);
  }
  if (mTriangle->IsOpen() != mOpen) {
    if (mTriangle->IsOpen())
      OpenSubEntries();
    else
      CloseSubEntries();
    mListBox->BroadcastMessage(kYORMListEntryDisclosedMessage, this);
  }
  return result;
}

void CListEntry::OpenSubEntries() {
  if (!SubEntriesAreAllowed() || mOpen) return;
  const SInt32 i = mListBox->FindEntry(*this);
  const SInt32 raw = mListBox->GetRawScrollValue();
  bool reverse = false;
  const bool sorted = mListBox->IsInSortedOrder(reverse);
  // Sorting is suspended so that the rows stay at the positions given below. The scroll value is
  // saved as well, because each insertion asks to scroll to its row.
  mListBox->KeepInSortedOrder(false, reverse);
  // The open sub-lists below come back with their rows, depth first.
  std::vector<CListEntry*> shown;
  for (CListEntry* sub : mSubEntries) {
    shown.push_back(sub);
    sub->RestoreSubEntries(shown);
  }
  SInt32 position = i;
  // For a parent at row 4 with sub-entries A (open, holding A1) and B, the rows become A at 5, A1
  // at 6 and B at 7.
  for (CListEntry* sub : shown) mListBox->InsertEntry(sub, ++position, true);
  mOpen = true;
  mListBox->Invalidate(0);
  mTriangle->Open();
  mListBox->KeepInSortedOrder(sorted, reverse);
  mListBox->SetRawScrollValue(raw);
}

void CListEntry::CloseSubEntries() {
  if (!SubEntriesAreAllowed() || !mOpen) return;
  const SInt32 raw = mListBox->GetRawScrollValue();
  {
    // The rows of open sub-lists below go too: no row stays shown whose
    // parent is hidden.  Their own open states are kept for the next opening.
    std::vector<CListEntry*> shown;
    // This must run while mOpen is still set, as RestoreSubEntries collects nothing from a closed
    // entry.
    RestoreSubEntries(shown);
    CIgnoreRemovals ignore;
    for (CListEntry* sub : shown) mListBox->RemoveEntry(sub);
  }
  mOpen = false;
  mListBox->Invalidate(0);
  mTriangle->Close();
  mListBox->SetRawScrollValue(raw);
}

// Disallowing deletes the sub-entries, it doesn't merely hide them. Allowing twice keeps the
// existing triangle.
void CListEntry::AllowSubEntries(bool allow) {
  if (!allow) {
    delete mTriangle;
    mTriangle = nullptr;
    RemoveAllSubEntries();
  } else if (mTriangle == nullptr) {
    mTriangle = new CDisclosureTriangle;
    if (mOpen) {
      // OpenSubEntries returns at once while mOpen is set, so it is cleared here and set again
      // there.
      mOpen = false;
      OpenSubEntries();
    }
  }
  mListBox->Invalidate(0);
}

// Takes ownership: the sub-entry is deleted by the removal methods here or with this entry. The
// first one added also gives the entry its triangle.
void CListEntry::AddSubEntry(CListEntry* sub) {
  if (sub == nullptr) throw CException("CListEntry::AddSubEntry - Bad parameter", -50);
  sub->mParent = this;
  if (mOpen) {
    const CListEntry* after = mSubEntries.empty() ? this : mSubEntries.back();
    mListBox->InsertEntry(sub, mListBox->FindEntry(*after) + 1, true);
  }
  mSubEntries.push_back(sub);
  AllowSubEntries(true);
}

CListEntry* CListEntry::GetSubEntry(SInt32 index) {
  if (index < 1 || index > GetSubEntryCount())
    throw CException("CListEntry::GetSubEntry - Bad parameter", -50);
  return mSubEntries[static_cast<size_t>(index - 1)];
}

// Positions start at 1 and a bad one is ignored, whereas GetSubEntry throws. The row leaves the
// list with removal requests ignored, so that the sub-entry is deleted just once, at the end.
void CListEntry::RemoveSubEntry(SInt32 index) {
  if (index < 1 || index > GetSubEntryCount()) return;
  CListEntry* sub = mSubEntries[static_cast<size_t>(index - 1)];
  if (mOpen) {
    CIgnoreRemovals ignore;
    mListBox->RemoveEntry(sub);
  }
  mSubEntries.erase(mSubEntries.begin() + (index - 1));
  delete sub;
}

void CListEntry::RemoveAllSubEntries() {
  {
    CIgnoreRemovals ignore;
    for (CListEntry* sub : mSubEntries) {
      if (!mOpen) continue;
      // By identity: an entry of equal text elsewhere must stay.
      const SInt32 at = mListBox->GetEntryIndex(sub);
      // An open entry under a closed parent keeps mOpen although its rows are not in the list; for
      // those the position is 0.
      if (at != 0) mListBox->RemoveEntry(at);
    }
  }
  std::vector<CListEntry*> subs;
  // The member is emptied before the deletions, so it never holds pointers to deleted entries.
  // Each sub-entry's destructor then clears its own branch in the same way.
  subs.swap(mSubEntries);
  for (CListEntry* sub : subs) delete sub;
}

// Deletes the sub-entry, so the caller must not use the pointer afterwards. One that isn't a
// direct sub-entry is left alone.
void CListEntry::RemoveEntryRequest(CListEntry* sub) {
  if (mIgnoreRemovalRequests) return;
  auto it = std::find(mSubEntries.begin(), mSubEntries.end(), sub);
  if (it == mSubEntries.end()) return;
  mSubEntries.erase(it);
  delete sub;
}

// Reorders the ownership vectors of open entries only and moves no rows in the list. Entries of
// equal text keep their order.
void CListEntry::SortSubEntries(bool reverse) {
  if (!mOpen) return;
  std::stable_sort(mSubEntries.begin(), mSubEntries.end(),
                   reverse ? &CListBox::ReverseListSorter : &CListBox::ListSorter);
  for (CListEntry* sub : mSubEntries)
    if (sub->GetSubEntryCount() > 0) sub->SortSubEntries(reverse);
}

// Appends the sub-entries that show when this entry is open, each followed by its own open branch.
// The output isn't cleared, so calls can add to one vector.
void CListEntry::RestoreSubEntries(std::vector<CListEntry*>& out) {
  if (!mOpen) return;
  for (CListEntry* sub : mSubEntries) {
    out.push_back(sub);
    if (sub->SubListIsOpen() && sub->GetSubEntryCount() > 0) sub->RestoreSubEntries(out);
  }
}

// Gives a moved sub-entry a new parent: the nearest entry above row `to` that allows sub-entries.
// If none is found it becomes a top-level entry; an entry that already was one stays so.
void CListEntry::EntryWasMoved(SInt32, SInt32 to) {
  if (mParent == nullptr) return;
  auto& siblings = mParent->mSubEntries;
  siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
  mParent = nullptr;
  const SInt32 count = mListBox->GetEntryCount();
  for (SInt32 i = std::min(to - 1, count); i >= 1; --i) {
    CListEntry* candidate = mListBox->GetEntry(i);
    if (candidate == this || !candidate->SubEntriesAreAllowed()) continue;
    // Opening comes before joining mSubEntries: this entry already has a row, and a closed parent
    // would otherwise insert it a second time.
    candidate->OpenSubEntries();
    mParent = candidate;
    candidate->mSubEntries.push_back(this);
    return;
  }
}
