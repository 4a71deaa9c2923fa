// Dragging rows of a list box: the list's drop area starts the drag of one
// row, follows the mouse over the list with an insertion mark and automatic
// scrolling, and moves the row on a drop; a drop cell of the list's action
// bar accepts dropped rows and announces them (1101).  A drag carries only
// the dragged row's 1-based position, a signed 32-bit value in host byte
// order, under the list's own flavour on item 1.
#pragma once

#include "dialogs/CDropArea.h"
#include "dialogs/CListAction.h"
#include "foundation/CRegion.h"

class CListBox;

class CListDropArea : public CDropArea {
public:
  explicit CListDropArea(CListBox* list);
  ~CListDropArea() override;

  bool ItemIsAcceptable(DragRef drag, DragItemRef item) override;
  bool ReceiveDragItem(DragRef drag, DragItemRef item, const CRect& itemBounds) override;
  void GetDropRegion(CRegion& region) override { region = mInsertionMark; }
  void HiliteDropArea(DragRef drag) override { CDropArea::HiliteDropArea(drag); }
  void UnhiliteDropArea(DragRef drag) override { CDropArea::UnhiliteDropArea(drag); }
  void InsideDropArea(const CPoint& mouse, DragRef drag) override;
  bool PointInDropArea(const CPoint& mouse, DragRef drag) override;
  void EnterDropArea(const CPoint& mouse, DragRef drag) override;

  // Drags row `row`; true when a drop took place.
  virtual bool DoDrag(CTrackerRef& tracker, SInt32 row);

  // The row before which a drop would insert (0: none), and its mark.
  SInt32 GetInsertionIndex() const { return mInsertionIndex; }
  const CRegion& GetInsertionMark() const { return mInsertionMark; }

private:
  // Removes a shown mark.
  void RemoveMark(const CPoint& mouse, DragRef drag);

  CListBox* mListBox;
  CRegion mInsertionMark;
  SInt32 mInsertionIndex = 0;
};

class CDropListAction : public CListAction, public CDropArea {
public:
  CDropListAction(CListBox* list, SInt32 width, SInt32 iconID, UInt32 flavour);
  ~CDropListAction() override;

  void GetDropRegion(CRegion& region) override;
  void HiliteDropArea(DragRef drag) override;
  void UnhiliteDropArea(DragRef drag) override;
  bool ItemIsAcceptable(DragRef drag, DragItemRef item) override;
  bool ReceiveDragItem(DragRef drag, DragItemRef item, const CRect& itemBounds) override;

  // The position received by the last drop.
  SInt32 GetLastItemDragged() const { return mLastItemDragged; }

private:
  void DrawInDropRegion(bool pressed);

  SInt32 mLastItemDragged = 0;
  UInt32 mFlavour;
};
