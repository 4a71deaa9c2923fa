// Items that manage space: the grow box that resizes a dialog window, and a
// live scroll bar that maps a list of any length onto the 16-bit range of
// its control.
#pragma once

#include "dialogs/CDialogItemRef.h"

class CResizeItem : public CDialogItemRef {
public:
  CResizeItem(CDialogRef* dialog, const CRect& bounds);
  ~CResizeItem() override;
  void Draw() override;
  bool Track(CTrackerRef& tracker) override;
  void SetDialogRef(CDialogRef* dialog) override { CDialogItemRef::SetDialogRef(dialog); }
  // Places the box so that it ends, one scroll-bar width square, at (h, v).
  void PositionGrowIcon(SInt32 h, SInt32 v);
};

class CScrollbar : public CDialogItemRef {
public:
  CScrollbar(CDialogRef* dialog, const CRect& bounds, SInt32 value, SInt32 maximum, bool small);
  ~CScrollbar() override;
  // In items: the control's value scaled to the highest first visible item.
  SInt32 GetValue() const override;
  void SetValue(SInt32 value) override;
  void SetBoundsRect(const CRect& r) override;
  bool Track(CTrackerRef& tracker) override;

  SInt32 GetNumberOfItems() const { return mNumberOfItems; }
  void SetNumberOfItems(SInt32 count, SInt32 visible);
  SInt32 GetSmallIncrement() const { return mSmallIncrement; }
  void SetSmallIncrement(SInt32 n);
  SInt32 GetLargeIncrement() const { return mLargeIncrement; }
  void SetLargeIncrement(SInt32 n) { mLargeIncrement = n; }
  // The highest first visible item, at least 1.
  SInt32 GetMaxValue() const;
  void SetViewSize(SInt32 n);
  SInt32 GetControlMaximumValue() const { return mControlMaximum; }

  static void ScrollControlActionProc(ControlRef control, ControlPartCode part);

private:
  SInt32 mNumberOfItems = 0;
  SInt32 mSmallIncrement = 1;
  SInt32 mLargeIncrement = 0;
  SInt32 mVisibleItems = 0;
  SInt16 mThumbValue = -1;
  SInt32 mControlMaximum = 1;
  ControlActionUPP mActionUPP = nullptr;
};
