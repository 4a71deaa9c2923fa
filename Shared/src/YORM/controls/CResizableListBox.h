// A list box with a strip along its bottom edge: a resize box in the
// bottom-right corner and, to its left, an action bar of cells
// (CListAction) laid out from right to left in the order they were added.
#pragma once

#include <vector>

#include "controls/CListAction.h"
#include "controls/CListBox.h"

class CResizeItem;

class CResizableListBox : public CListBox {
public:
  CResizableListBox(CDialogRef* dialog, const CRect& bounds);
  ~CResizableListBox() override;

  void Enable(SInt32 state) override;
  void Move(SInt32 dx, SInt32 dy) override;
  void Size(SInt32 width, SInt32 height) override;
  void Erase(SInt32 inset) override;
  using CDialogItemRef::Erase;
  void Draw() override;
  bool Track(CTrackerRef& tracker) override;
  void DisableListDrawing() const override { CListBox::DisableListDrawing(); }
  void EnableListDrawing(bool invalidate) const override { CListBox::EnableListDrawing(invalidate); }
  void CalculateScrollbarRect(CRect& r) const override;
  void CalculateViewRect(CRect& r) const override;

  // The bar takes the action over.
  virtual void AddAction(CListAction* action);
  virtual void RemoveAction(CListAction* action);
  virtual void HideResizeItem() const;
  virtual void ShowResizeItem() const;
  virtual void DrawResizeBox();
  virtual void ResizeListActions();
  virtual bool TrackResizeBox(CTrackerRef& tracker);
  virtual void CalculateResizeRect(CRect& r) const;

  CResizeItem* GetResizeItem() const { return mResizeItem; }
  SInt32 GetActionCount() const { return static_cast<SInt32>(mActions.size()); }
  CListAction* GetAction(SInt32 i) const { return mActions[static_cast<size_t>(i - 1)]; }

private:
  CResizeItem* mResizeItem = nullptr;
  std::vector<CListAction*> mActions;
  CListAction* mTrackedAction = nullptr;
};
