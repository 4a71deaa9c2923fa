// CDragTask: one outgoing drag of the toolkit on the Drag Manager.  It owns
// the drag, adds flavours with their outlines, draws the outline while the
// mouse moves and afterwards tells where the drop went.
//
// Every drag carries two private sender-only flavours on item 0: 'ACPT'
// (one byte: whether the drop area under the mouse accepts the drag,
// rewritten by the drop areas) and 'THIS' (the task's id, 4 bytes).  The id
// is looked up in the table of live tasks, so a drag never carries an
// address and a stale or foreign id simply finds no task.
#pragma once

#include "foundation/CPoint.h"
#include "foundation/CRegion.h"
#include "toolbox/Drag.h"
#include "toolbox/MacTypes.h"

class CTrackerRef;
struct OpaqueWindowPtr;

// The private flavours of every toolkit drag.
constexpr FlavorType kDragTask = 'THIS';
constexpr FlavorType kDragIsAcceptable = 'ACPT';

class CDragTask {
public:
  // Makes the drag and adds 'ACPT' (1) and 'THIS' to item 0.  Throws
  // CException("CDragTask::CDragTask failure", code) when no drag could be made.
  CDragTask();
  virtual ~CDragTask();
  CDragTask(const CDragTask&) = delete;
  CDragTask& operator=(const CDragTask&) = delete;

  // Runs the drag from the tracker's mouse-down in the tracker's window;
  // true when a drop took place.
  virtual bool DoDrag(CTrackerRef& tracker);
  // Adds `region` (global) to the outline and the flavour to `item`; true
  // when the Drag Manager took the flavour.
  virtual bool AddFlavor(SInt32 item, UInt32 flavor, void* data, SInt32 size, const CRegion& region,
                         bool senderOnly);
  // A drop nobody takes does not zoom back.
  virtual void SetCanDragNowhere();
  // The drag's pinned mouse, global.
  virtual CPoint GetDragPosition();
  // Whether the drop area under the mouse accepts the drag (the 'ACPT' byte).
  virtual bool PrivatelyAcceptable();
  virtual bool DropLocationIsOwnerWindow();
  virtual bool DropLocationIsFinderTrash();
  // Called on every outline redraw with the mouse (global) and a copy of the
  // outline; answering true shows `region` instead.
  virtual bool ModifyDragRegion(const CPoint& mouse, CRegion& region);

  OSErr DoDragDrawing(SInt16 message, OpaqueRgnHandle* showRegion, OpaqueRgnHandle* hideRegion);

  // The task that started the drag, from its 'THIS' flavour; null for a drag
  // of no live task of this process.
  static CDragTask* GetDragTask(DragRef drag);
  static OSErr HandleDragDrawing(SInt16 message, OpaqueRgnHandle* showRegion, Point showOrigin,
                                 OpaqueRgnHandle* hideRegion, Point hideOrigin, void* refCon, DragRef drag);

  DragRef GetDragRef() const { return mDragRef; }
  OpaqueWindowPtr* GetOwnerWindow() const { return mOwnerWindow; }
  const CRegion& GetDragRegion() const { return mDragRegion; }

protected:
  bool mIsAccepted;
  OpaqueWindowPtr* mOwnerWindow;
  DragRef mDragRef;
  DragDrawingUPP mDragDrawingProc;
  CRegion mDragRegion;

private:
  UInt32 mTaskID;
};
