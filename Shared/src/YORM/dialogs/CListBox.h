// The toolkit's scrolling list: a dialog item showing rows of equal height
// (CListEntry) with a vertical scroll bar at its right, a theme list-box
// frame and focus ring, single or multiple selection by mouse and keyboard,
// type-ahead, optional sorted order, hierarchical rows opened by disclosure
// triangles, and reordering of rows by drag and drop.  It broadcasts 1000
// (with itself) after every mouse or key event it handled; GetDoubleClick()
// is true during the broadcast of a double click.
#pragma once

#include <string>
#include <vector>

#include "dialogs/CDialogItemRef.h"
#include "dialogs/CListEntry.h"
#include "foundation/LListener.h"

class CScrollbar;
class CListDropArea;
class CDrawer;
class COffscreenDrawer;

class CListBox : public CDialogItemRef, public LListener {
public:
  CListBox(CDialogRef* dialog, const CRect& bounds);
  ~CListBox() override;

  // Item overrides.
  void Enable(SInt32 state) override;
  void Move(SInt32 dx, SInt32 dy) override;
  void Size(SInt32 width, SInt32 height) override;
  SInt32 GetValue() const override { return -1; }
  void SetValue(SInt32) override {}
  void SetFontAttribute(YORMFont font) override;
  void Draw() override;
  bool Track(CTrackerRef& tracker) override;
  bool AllowBeTarget() override;
  void BeTarget(bool on) override;

  virtual void Sort();
  virtual SInt32 GetEntryCount() const { return static_cast<SInt32>(mEntries.size()); }
  // The position must lie between 1 and the count.
  virtual CListEntry* GetEntry(SInt32 index) const;
  // The first entry with this text, or null.
  virtual CListEntry* GetEntry(const std::string& text) const;
  // Position by identity; 0 when absent.
  virtual SInt32 GetEntryIndex(const CListEntry* entry) const;
  virtual void AddEntry(CListEntry* entry, bool scrollToIt);
  // Moves the entry before row `to` (count + 1: the end).
  virtual bool MoveEntry(SInt32 to, CListEntry* entry);
  // Position of the first entry equal to it (by text); 0 when none.
  virtual SInt32 FindEntry(const CListEntry& entry) const;
  virtual void InsertEntry(CListEntry* entry, SInt32 index, bool scrollToIt);
  virtual void RemoveEntry(SInt32 index);
  virtual void RemoveEntry(CListEntry* entry);
  virtual void RemoveAllEntries();
  virtual void SelectAll(bool state);
  virtual void SelectEntry(CListEntry* entry, bool state);
  virtual void SelectEntry(SInt32 index, bool state);
  virtual void SelectEntry(const std::string& text, bool state);
  virtual void SetEntryHeight(SInt32 h);
  virtual SInt32 GetEntryHeight() const { return mEntryHeight; }
  virtual SInt32 GetSelectedEntryCount() const;
  virtual CListEntry* GetSelectedEntry(SInt32 n) const;
  virtual SInt32 GetSelectedEntryIndex(SInt32 n) const;
  virtual SInt32 GetVisibleEntryCount() const;
  virtual CListEntry* GetVisibleEntry(SInt32 i) const;
  void ListenToMessage(SInt32 message, void* parameter) override;
  virtual void SetDoubleClick(bool on) { mDoubleClick = on; }
  virtual bool GetDoubleClick() const { return mDoubleClick; }
  virtual void GetViewRect(CRect& r) const { r = mViewRect; }
  virtual void GetContentRect(CRect& r) const { r = mContentRect; }
  virtual void DisableListDrawing() const;
  virtual bool IsListDrawingDisabled() const { return mListDrawingDisabled; }
  virtual void EnableListDrawing(bool invalidate) const;
  virtual void SetScrollValue(SInt32 index);
  virtual SInt32 GetScrollValue() const;
  virtual void SetRawScrollValue(SInt32 value);
  virtual SInt32 GetRawScrollValue() const;
  virtual void DrawEntry(CListEntry* entry);
  virtual void DrawListFrame(bool draw);
  virtual void DrawListFocusRect(bool draw) { mDrawFocusRing = draw; }
  virtual void AllowTypeAhead(bool allow) { mTypeAheadAllowed = allow; }
  virtual void UseIncrementalScrolling(bool on);
  virtual void AllowNoSelections(bool allow) { mNoSelectionAllowed = allow; }
  virtual void CanBeTargeted(bool can) { mCanBeTargeted = can; }
  virtual void AllowMultipleSelections(bool allow);
  virtual void CalculateScrollbarRect(CRect& r) const;
  virtual void KeepInSortedOrder(bool keep, bool reverse);
  virtual bool IsInSortedOrder(bool& reverse) const;
  virtual UInt32 GetDragAndDropFlavor() const { return mDragAndDropFlavor; }
  virtual bool DragAndDropIsInternalOnly() const { return mInternalOnly; }
  virtual bool DragAndDropReorderingEnabled() const { return mReorderingEnabled; }
  virtual void EnableDragAndDrop(bool reordering, UInt32 flavour, bool internalOnly);
  virtual void SizeContentRect();
  virtual void DrawEmptyPortion(CDrawer& drawer);
  virtual void DrawVisibleEntries();
  virtual void CalculateViewRect(CRect& r) const;
  virtual SInt32 PointInEntry(const CPoint& p) const;
  virtual SInt32 TypeAhead(const CTrackerRef& tracker) const;
  virtual void DrawListBackground(CDrawer& drawer, const CRect& r);
  virtual bool PointInEntryDragRegion(const CPoint& p, SInt32 index) const;
  virtual void PositionContentRect();
  virtual SInt32 GetFirstVisibleItemIndex() const;

  // The drawer of the row being drawn, alive only while one row draws (or
  // while SelectEntry selects one row); null otherwise.
  COffscreenDrawer* GetUpdateDrawer() const { return mUpdateDrawer; }
  CScrollbar* GetScrollbar() const { return mScrollbar; }
  CListDropArea* GetDropArea() const { return mDropArea; }
  SInt32 GetFrameInset() const { return mFrameInset; }
  bool AllowsMultipleSelections() const { return mMultipleSelectionsAllowed; }

  static bool ListSorter(const CListEntry* a, const CListEntry* b) { return *a < *b; }
  static bool ReverseListSorter(const CListEntry* a, const CListEntry* b) { return *b < *a; }

protected:
  // Drops the shown sub-entries (their parents own them) and deletes the
  // top-level entries, last first.
  void ClearListEntries();
  // Sets the scroll bar's large increment: a page less one row, at least a row.
  void SetLargeIncrement();
  void SuccessEnding(CTrackerRef& tracker);
  bool FailureEnding(CTrackerRef& tracker);
  // The point of the tracker in the window's local coordinates.
  CPoint LocalPoint(const CTrackerRef& tracker) const;
  // Scrolls one row down so the last row aligns with the view's bottom.
  void ScrollOneRowDown();
  bool TrackKey(CTrackerRef& tracker);
  // Draws one row with a buffer of its size as the update drawer.
  void DrawEntryThroughBuffer(CListEntry* entry, CDrawer& drawer);
  // Makes or deletes the drop area after the drag-and-drop settings changed.
  void UpdateDropArea();
  void DestroyDropArea();
  // Drags row `index` through the drop area; true when it was dropped.
  bool StartRowDrag(CTrackerRef& tracker, SInt32 index);

  CRect mViewRect;
  CScrollbar* mScrollbar = nullptr;
  CRect mContentRect;
  CListEntry* mTrackedEntry = nullptr;
  SInt32 mEntryHeight = 16;
  SInt32 mFrameInset = 3;
  bool mDrawFrame = true;
  bool mDrawFocusRing = true;
  bool mTypeAheadAllowed = true;
  bool mReverseSort = false;
  bool mKeepSorted = true;
  bool mIncrementalScrolling = true;
  bool mNoSelectionAllowed = true;
  bool mMultipleSelectionsAllowed = true;
  bool mCanBeTargeted = true;
  CListDropArea* mDropArea = nullptr;
  UInt32 mDragAndDropFlavor = 0;
  bool mDoubleClick = false;
  bool mInternalOnly = true;
  bool mReorderingEnabled = false;
  std::vector<CListEntry*> mEntries;
  COffscreenDrawer* mUpdateDrawer = nullptr;
  mutable bool mListDrawingDisabled = false;
  // The window whose pen DisableListDrawing hid.
  mutable OpaqueWindowPtr* mHiddenPenWindow = nullptr;
};
