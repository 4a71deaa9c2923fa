// CTabDock: the tab strip across the top of a tabbed dialog boss's window.
// It lays out and draws one tab per item container of the boss, selects a
// tab on a click and lets the user drag a tab onto another tabbed window's
// strip or tear it off onto empty screen.  It is a drop area for the tabs
// of other strips, and reports to its boss (its listener) with messages:
//   4070  CPoint*: the window's only tab was dropped where nobody takes it;
//         the global top-left corner the window's content moves to
//   4071  none: the user selected another tab (the value is already set)
//   4072  STabWasDragged*: a tab was dropped on another strip or torn off
// CTabDragTask is the drag of one tab; its outline is the tab with its pane
// over an accepting strip and the frame of a window elsewhere.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "dialogs/CDialogItemRef.h"
#include "dialogs/CDragTask.h"
#include "dialogs/CDropArea.h"
#include "foundation/CPoint.h"
#include "foundation/CRect.h"
#include "foundation/CRegion.h"

class CDialogRef;
class CDrawer;
class CTabDock;
struct OpaqueWindowPtr;

enum : SInt32 {
  kTabDockMoveWindow = 4070,
  kTabDockTabChanged = 4071,
  kTabDockTabWasDragged = 4072,
};

// The private flavour of a tab drag: the source strip's id (4 bytes).
constexpr FlavorType kTabDockFlavor = 'DkTb';

// The data of message 4072.
struct STabWasDragged {
  SInt32 mTab;                  // index of the dragged tab
  CPoint mWhere;                // global top-left of the content of the window it is to become
  OpaqueWindowPtr* mWindow;     // window of the strip it was dropped on; null when torn off
};

class CTabDragTask : public CDragTask {
public:
  explicit CTabDragTask(CTabDock* dock);
  ~CTabDragTask() override;
  bool ModifyDragRegion(const CPoint& mouse, CRegion& region) override;

private:
  CTabDock* mTabDock;
};

class CTabDock : public CDialogItemRef, public CDropArea {
public:
  enum TDragRgnType { kWindowDragRgn = 0, kTabDragRgn = 1 };

  struct TabInfo {
    std::string mTitle;
    std::unique_ptr<CRegion> mShape;    // the tab's whole outline, window-local
    std::unique_ptr<CRegion> mVisible;  // the part not covered by tabs drawn over it
  };

  CTabDock(CDialogRef* container, const CRect& bounds);
  ~CTabDock() override;

  void Size(SInt32 w, SInt32 h) override;
  void SetValue(SInt32 value) override;
  void Draw() override;
  bool Track(CTrackerRef& tracker) override;

  virtual void AddTab(const std::string& title);
  virtual void RemoveTab(SInt32 index);
  virtual SInt32 GetTabCount() const { return SInt32(mTabInfo.size()); }
  virtual std::string GetTabTitle(SInt32 index) const;
  virtual void SetTabTitle(SInt32 index, const std::string& title);
  virtual void AllowTearOffTabs(bool allow) { mAllowTearOff = allow; }
  virtual bool TrackTab(const CTrackerRef& tracker);
  virtual void DrawTab(SInt32 index, bool pressed);
  virtual void BuildAllTabRegions();
  virtual void SetDragRgnType(TDragRgnType type);

  bool ItemIsAcceptable(DragRef drag, DragItemRef item) override;
  bool ReceiveDragItem(DragRef drag, DragItemRef item, const CRect& itemBounds) override;
  void GetDropRegion(CRegion& region) override;
  void HiliteDropArea(DragRef drag) override;
  void UnhiliteDropArea(DragRef drag) override;

  void SendDragItem();
  CRegion CalcDragRegion(const CPoint& mouse, bool acceptable);
  void AdjustedThemePen(CDrawer* drawer, SInt32 index);
  void RestoreThemePen();

  bool AllowsTearOff() const { return mAllowTearOff; }
  SInt32 GetTabHeight() const { return mTabHeight; }
  const TabInfo& GetTabInfo(SInt32 index) const { return mTabInfo[size_t(index)]; }
  bool IsTracking() const { return mIsTracking; }
  // The strip whose id a 'DkTb' flavour carries; null when none lives.
  static CTabDock* FindByID(UInt32 id);
  UInt32 GetDockID() const { return mDockID; }

private:
  SInt32 HitTab(const CPoint& local) const;
  void CompletePress();
  // Asks the current container whether it may be left; redraws the boss
  // and answers false when it refuses.
  bool ContainerAgreesToLeave();
  void RedrawNow();

  CPoint mGrabOffset;
  CTabDragTask* mDragTask = nullptr;
  std::vector<TabInfo> mTabInfo;
  bool mIsTracking = false;
  bool mIsPressed = false;
  bool mWasDropped = false;
  bool mAllowTearOff = true;
  CPoint mDragPoint;
  SInt32 mTrackedTab = -1;
  OpaqueWindowPtr* mDropWindow = nullptr;
  SInt32 mLeftMargin = 5;
  SInt32 mRightMargin = 5;
  SInt32 mTabHeight = 0;
  CRegion* mStructureRgn = nullptr;
  CRegion* mTabShapeRgn = nullptr;
  CRegion* mDragRgn = nullptr;
  UInt32 mDockID = 0;
};
