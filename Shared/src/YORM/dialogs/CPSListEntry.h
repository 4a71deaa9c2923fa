// A list row laid out in columns, as a layers palette shows them: a control
// column at the left (toggle wells such as an eye and a brush), an optional
// preview thumbnail, the name, and an indicator column at the right.  The
// selected row is hilited except over its thumbnail.  The row draws only
// into its list box's update drawer (a buffer of the row's size) and copies
// the finished row to the window.  The column contents are hooks a subclass
// fills; here they draw nothing.
#pragma once

#include "dialogs/CListEntry.h"
#include "toolbox/Icons.h"

class CDialogRef;

class CPSListEntry : public CListEntry {
public:
  CPSListEntry(CListBox* list, const std::string& text);
  ~CPSListEntry() override;

  void Draw(CDrawer& drawer) override;
  // The list's text hook: the column version below draws the name.
  void DrawEntryText(CDrawer&, const std::string&, const CRect&) override {}
  bool Track(CTrackerRef& tracker) override;
  void Select(bool state) override;

  virtual void SetControlWidth(SInt32 w) { mControlWidth = w; }
  virtual SInt32 GetControlWidth() const { return mControlWidth; }
  virtual void SetPreviewWidth(SInt32 w) { mPreviewWidth = w; }
  virtual SInt32 GetPreviewWidth() const { return mPreviewWidth; }
  virtual void SetPreviewHeight(SInt32 h) { mPreviewHeight = h; }
  virtual SInt32 GetPreviewHeight() const { return mPreviewHeight; }
  virtual void SetIndicatorWidth(SInt32 w) { mIndicatorWidth = w; }
  virtual SInt32 GetIndicatorWidth() const { return mIndicatorWidth; }
  virtual void DrawEntryBackground();
  virtual void DrawEntryPreview(const CRect&) {}
  virtual void DrawEntryControls(const CRect&) {}
  virtual void DrawEntryIndicators(const CRect&) {}
  virtual void DrawEntryText(const CRect& r, bool emphasized);
  virtual void DrawToggleItem(CIconHandle icon, const CRect& r, bool on);
  virtual void DrawBottomDividerLine(const CPoint& from, const CPoint& to);
  // The thumbnail's rectangle, vertically centred in a row whose top is 0.
  virtual void GetPreviewRect(CRect& r) const;
  // The bounds; above 22 pixels high the last line is left to the divider.
  virtual void GetAdjustedBoundsRect(CRect& r) const;
  // What a selected row hilites: right of the control column, inset by 1,
  // without the thumbnail.
  virtual void GetSelectionRegion(CRegion& region) const;
  virtual void BuildEyeAreaRect(const CRect& row, CRect& r);
  virtual void BuildBrushAreaRect(const CRect& row, CRect& r);

  CDialogRef* GetDialogRef() const;

protected:
  // Line style of the column lines and the divider, with its colour set.
  SInt32 PrepareLine() const;

  SInt32 mControlWidth = 0;
  SInt32 mPreviewWidth = 0;
  SInt32 mPreviewHeight = 0;
  SInt32 mIndicatorWidth = 0;
};
