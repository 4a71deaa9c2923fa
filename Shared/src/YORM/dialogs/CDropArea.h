// CDropArea: one drop target inside a window.  All areas share one tracking
// and one receive handler, installed with the Drag Manager for every window
// when the first area is made and removed when the last one goes; the
// handlers find the area under the mouse, highlight it and hand it the
// dropped items.  Subclasses say what they accept and what a drop does.
#pragma once

#include <map>
#include <memory>

#include "foundation/CPoint.h"
#include "foundation/CRect.h"
#include "foundation/CRegion.h"
#include "toolbox/Drag.h"
#include "toolbox/MacTypes.h"
#include "toolbox/Memory.h"

struct OpaqueWindowPtr;

class CDropArea {
public:
  // Throws CException("Drag and drop is not supported on this machine.", 0)
  // without a Drag Manager, and the handler installation's failures.
  explicit CDropArea(OpaqueWindowPtr* window);
  virtual ~CDropArea();
  CDropArea(const CDropArea&) = delete;
  CDropArea& operator=(const CDropArea&) = delete;

  virtual bool ItemIsAcceptable(DragRef drag, DragItemRef item) = 0;
  virtual bool ReceiveDragItem(DragRef drag, DragItemRef item, const CRect& itemBounds) = 0;
  // The area in the window's local coordinates: the port bounds inset by 1.
  virtual void GetDropRegion(CRegion& region);
  virtual void HiliteDropArea(DragRef drag);
  virtual void UnhiliteDropArea(DragRef drag);
  virtual bool DragIsAcceptable(DragRef drag);
  virtual void InsideDropArea(const CPoint& mouse, DragRef drag);
  virtual bool PointInDropArea(const CPoint& mouse, DragRef drag);
  virtual void EnterDropArea(const CPoint& mouse, DragRef drag);
  virtual void LeaveDropArea(const CPoint& mouse, DragRef drag);
  virtual bool FlavorIsInDrag(DragRef drag, DragItemRef item, FlavorType flavor);
  virtual void DoDragReceive(DragRef drag);
  virtual void DoDragSendData(FlavorType flavor, DragItemRef item, DragRef drag);
  virtual void DoDragInput(Point* mouse, SInt16* modifiers, DragRef drag);

  OpaqueWindowPtr* GetWindow() const { return mWindow; }
  bool IsHilited() const { return mIsHilited; }
  bool IsAcceptable() const { return mIsAcceptable; }

  static void InstallHandlers(CDropArea* area);
  static void RemoveHandlers(CDropArea* area);
  static CDropArea* FindDropArea(OpaqueWindowPtr* window, const CPoint& mouse, DragRef drag);
  static CDropArea* GetCurrentDropArea() { return mCurrentDropArea; }
  static bool HandlersInstalled() { return mDragTrackingProc != nullptr; }

  static OSErr HandleDragTracking(DragTrackingMessage message, OpaqueWindowPtr* window, void* refCon, DragRef drag);
  static OSErr HandleDragReceive(OpaqueWindowPtr* window, void* refCon, DragRef drag);
  static OSErr HandleDragSendData(FlavorType flavor, void* refCon, DragItemRef item, DragRef drag);
  static OSErr HandleDragInput(Point* mouse, SInt16* modifiers, void* refCon, DragRef drag);

  static bool DragAndDropIsPresent();
  // The flavour's data in a new handle of exactly its size (the caller owns
  // it); null when it is empty or cannot be read.
  static Handle CreateDataHandleFromDrag(DragRef drag, DragItemRef item, FlavorType flavor);
  // Copies the flavour into `value` only when its size is exactly sizeof(T).
  template <typename T>
  static bool CopyDataFromDrag(DragRef drag, DragItemRef item, FlavorType flavor, T& value) {
    Size size = 0;
    if (GetFlavorDataSize(drag, item, flavor, &size) != noErr || size != Size(sizeof(T))) return false;
    T copy{};
    if (GetFlavorData(drag, item, flavor, &copy, &size, 0) != noErr || size != Size(sizeof(T))) return false;
    value = copy;
    return true;
  }

protected:
  // Writes mIsAcceptable into the drag's 'ACPT' flavour (silently nothing on
  // a drag no toolkit task started).
  void WriteAcceptable(DragRef drag) const;

  bool mIsHilited;
  OpaqueWindowPtr* mWindow;
  bool mIsAcceptable;

  static std::multimap<OpaqueWindowPtr*, CDropArea*>* mDropAreaList;
  static CDropArea* mCurrentDropArea;
  static DragTrackingHandlerUPP mDragTrackingProc;
  static DragReceiveHandlerUPP mDragReceiveProc;
};
