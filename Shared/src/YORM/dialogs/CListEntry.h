// One row of a list box: a text with a font and a colour, enabled and
// selected states, and optionally sub-entries that a disclosure triangle
// opens (they are then shown in the list box right after the entry) and
// closes.  An entry computes its rectangle from its position in the list
// box's shown rows, draws itself and answers the clicks and keys the list
// box hands it.  Subclasses override the drawing and tracking hooks.
#pragma once

#include <string>
#include <vector>

#include "dialogs/CDrawer.h"
#include "dialogs/CTrackerRef.h"
#include "foundation/CRGBColor.h"
#include "foundation/CRect.h"
#include "foundation/CRegion.h"

class CListBox;

// The list box's message when a disclosure triangle opened or closed a row
// (parameter: the entry).
enum : SInt32 { kYORMListEntryDisclosedMessage = 1103 };

class CDisclosureTriangle {
public:
  CDisclosureTriangle();
  virtual ~CDisclosureTriangle();

  CDisclosureTriangle(const CDisclosureTriangle&) = delete;
  CDisclosureTriangle& operator=(const CDisclosureTriangle&) = delete;

  virtual void Open() { mOpen = true; }
  virtual void Close() { mOpen = false; }
  virtual bool IsOpen() const { return mOpen; }
  // The pressed look.
  virtual bool IsSelected() const { return mPressed; }
  // A press began on the triangle and the button is still down.
  virtual bool IsBeingTracked() const { return mBeingTracked; }
  virtual void EraseTriangle(CDrawer&, const CRect&) const {}
  virtual void DrawTriangle(CDrawer& drawer, const CRect& cell, bool active, bool) const;
  virtual bool TrackTriangle(CDrawer& drawer, const CRect& cell, const CPoint& point,
                             CTrackerRef& tracker);

  SInt32 GetThemeSize() const { return mThemeSize; }

private:
  // Inverts the open state and draws the triangle again.
  void Toggle(CDrawer& drawer, const CRect& cell);

  bool mOpen = false;
  bool mPressed = false;
  bool mBeingTracked = false;
  SInt32 mThemeSize = 0;
};

class CListEntry {
public:
  CListEntry(CListBox* list, const std::string& text);
  virtual ~CListEntry();

  CListEntry(const CListEntry&) = delete;
  CListEntry& operator=(const CListEntry&) = delete;

  virtual void Draw(CDrawer& drawer);
  virtual void DrawEntryText(CDrawer& drawer, const std::string& text, const CRect& r);
  virtual bool Track(CTrackerRef& tracker);
  // Case-insensitive order of the texts; sub-entries of other parents sort
  // by their topmost ancestor's text.
  virtual bool operator<(const CListEntry& other) const;
  // Equal texts.
  virtual bool operator==(const CListEntry& other) const;
  virtual void GetBoundsRect(CRect& r) const;
  virtual void GetDragRegion(CRegion& region) const;
  virtual void Select(bool state);
  virtual std::string GetText() const { return mText; }
  virtual void SetText(const std::string& text) { mText = text; }
  virtual void SetFontAttribute(YORMFont font) { mFont = font; }
  virtual YORMFont GetFontAttribute() const { return mFont; }
  virtual void SetRGBColorAttribute(const CRGBColor& colour) { mColor = colour; }
  virtual void GetRGBColorAttribute(CRGBColor& colour) const { colour = mColor; }
  // Whether a dropped row may be inserted above or below this one.
  virtual bool CanInsertAbove() const { return true; }
  virtual bool CanInsertBelow() const { return true; }
  virtual void EntryWasMoved(SInt32 from, SInt32 to);
  virtual void OpenSubEntries();
  virtual void CloseSubEntries();
  virtual void RemoveAllSubEntries();
  virtual SInt32 GetSubEntryCount() const { return static_cast<SInt32>(mSubEntries.size()); }
  virtual bool SubEntriesAreAllowed() const { return mTriangle != nullptr; }
  virtual void AddSubEntry(CListEntry* sub);
  // 1-based; the position must name a sub-entry.
  virtual CListEntry* GetSubEntry(SInt32 index);
  // 1-based; a position out of range does nothing.
  virtual void RemoveSubEntry(SInt32 index);
  virtual void AllowSubEntries(bool allow);
  virtual bool SubListIsOpen() const { return mOpen; }
  virtual bool IsSubListEntry() const { return mParent != nullptr; }
  virtual bool TrackTriangle(CTrackerRef& tracker);
  virtual void RemoveEntryRequest(CListEntry* sub);
  virtual void SortSubEntries(bool reverse);
  // Appends the open sub-tree, depth first.
  virtual void RestoreSubEntries(std::vector<CListEntry*>& out);
  virtual void GetTriangleBounds(const CRect& entry, CRect& cell) const;

  bool IsSelected() const { return mSelected; }
  void Enable(bool state) { mEnabled = state; }
  bool IsEnabled() const { return mEnabled; }
  // The bounds meet the list's view (inset by 1 and 3).
  bool IsVisible() const;
  void Invalidate();
  CListEntry* GetParentEntry() { return mParent; }
  const CListEntry* GetParentEntry() const { return mParent; }
  CDisclosureTriangle* GetTriangle() const { return mTriangle; }
  // The topmost ancestor (null for a top-level entry); depth = the number
  // of ancestors.
  CListEntry* GetRootParentEntry(SInt32& depth) const;
  CListBox* GetListBox() const { return mListBox; }

  // While set, RemoveEntryRequest does nothing.
  static bool mIgnoreRemovalRequests;

protected:
  // The selection background of drawing and tracking.
  void SetSelectionBackground(SInt16 depth) const;

  CListBox* mListBox;
  YORMFont mFont = kYORMSystemFont;
  std::string mText;
  CRGBColor mColor;
  bool mEnabled = true;
  bool mSelected = false;
  std::vector<CListEntry*> mSubEntries;
  bool mOpen = false;
  CDisclosureTriangle* mTriangle = nullptr;
  CListEntry* mParent = nullptr;
};
