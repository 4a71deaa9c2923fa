// CTabbedDialogBoss: the boss of a window that shows one of several item
// containers (tabs) at a time under a tab strip.  Only the current tab
// exists as an object; every other tab lives on as the bytes its container
// wrote when it was last shown.  The boss saves and restores all tabs in its
// boss stream, collapses a floating window to its strip, keeps the window
// within the current tab's limits, and carries out the tab drags its strip
// reports: to another tabbed window, or out into a palette of its own.
//
// Saved stream (after the boss stream's name):
//   32-bit 7200; CTabbedDialogBossPrefs (current tab, bounds); CDialogBossPrefs;
//   tab 0's state; tab count N; N class ids; N tab states.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "dialogs/CDialogBoss.h"
#include "dialogs/URegistrar.h"
#include "foundation/CPoint.h"
#include "foundation/CRect.h"
#include "foundation/LDataStream.h"
#include "foundation/LListener.h"
#include "foundation/LStreamable.h"

class CDialogItemRef;
class CEmptyDialogRef;
class CTabDock;

enum : SInt32 { kTabbedBossStreamVersion = 7200, kTabDockItemID = 1000, kFlyOutItemID = 1001 };

class CTabbedDialogBossPrefs : public LStreamable {
public:
  CTabbedDialogBossPrefs() = default;
  ~CTabbedDialogBossPrefs() override;
  void read(LStream& in) override;
  void write(LStream& out) const override;

  SInt32 mCurrentTab = 0;
  CRect mBounds;
};

class CTabbedDialogBoss : public virtual CDialogBoss, public LListener {
public:
  // One tab; a copy owns its own copy of the stored state.
  struct DialogRefInfo {
    DialogRefInfo() = default;
    explicit DialogRefInfo(SInt32 classID) : mClassID(classID) {}
    DialogRefInfo(const DialogRefInfo& other);
    DialogRefInfo& operator=(const DialogRefInfo& other);
    DialogRefInfo(DialogRefInfo&&) = default;
    DialogRefInfo& operator=(DialogRefInfo&&) = default;

    SInt32 mClassID = -1;
    CPoint mMinSize;
    CPoint mMaxSize;
    std::unique_ptr<LDataStream> mPreferences;
  };

  CTabbedDialogBoss(SInt32 dialogRefClassID, const std::string& title);
  // Class id and title (read by the boss base), then optionally a count and
  // that many class ids of further tabs.
  explicit CTabbedDialogBoss(LStream* stream);
  ~CTabbedDialogBoss() override;

  void ListenToMessage(SInt32 message, void* parameter) override;

  void Init() override;
  void Init(LStream& stream) override;
  void Save(LStream& stream) override;
  void Destroy() override;
  void Zoom() override;
  void Draw() override;
  void Activate() override;
  void DeActivate() override;
  void SwitchIn() override;
  void SwitchOut() override;
  void Drag(CTrackerRef& tracker) override;
  bool Track(CTrackerRef& tracker) override;
  bool AdjustCursor(CTrackerRef& tracker) override;
  bool IsTabbed() const override { return true; }

  virtual void AddTab(SInt32 classID);
  virtual void AddTab(SInt32 classID, LStream& state);
  virtual void ChangeTab(SInt32 index);
  virtual void RemoveTab(SInt32 index);
  virtual SInt32 GetTabCount() const;
  virtual SInt32 GetTabClassID(SInt32 index) const;
  virtual SInt32 GetCurrentTabClassID() const;
  virtual void ChangeTabByClassID(SInt32 classID);
  virtual std::string GetTabTitle(SInt32 index) const;
  virtual void SetTabTitle(SInt32 index, const std::string& title);
  SInt32 GetMinHeight() const override;
  SInt32 GetMaxHeight() const override;
  virtual void GetDockBoundsRect(CRect& r) const;
  void GetContentBoundsRect(CRect& r) const override;
  virtual void GetContentBoundsRect(CRect& r, SInt32 tab) const;
  void GetStructureBoundsRect(CRect& r) const override;
  virtual void GetStructureBoundsRect(CRect& r, SInt32 tab) const;
  virtual void InvalidateHilitedRgn() {}
  virtual void DrawHilitedWindow(bool hilite);
  void IncrementDimensions(SInt32& w, SInt32& h) override;
  virtual bool IsCollapsed() const;
  virtual void Collapse(bool collapse);
  virtual void UnInstallDialogRef();
  virtual void InstallDialogRef(SInt32 classID);
  virtual void InstallFlyOutMenu(CDialogItemRef* popUp);
  void SizeItems(SInt32 w, SInt32 h) override;

  // The stored state of the tab of that class, in a new stream the caller
  // owns (the live state for the current tab); null when no tab has it.
  LStream* GetTabPreferences(SInt32 classID) const;
  void PositionPrivateItems(SInt32 width, SInt32 height);
  void PositionPrivateItems();

  CTabDock* GetTabDock() const { return mTabDock; }
  CEmptyDialogRef* GetPrivateDialogRef() const { return mPrivateDialogRef; }
  const CTabbedDialogBossPrefs& GetTabbedPrefs() const { return mPrefs; }
  const std::vector<DialogRefInfo>& GetDialogRefInfoList() const { return mDialogRefInfoList; }

protected:
  // What a tab's container offers as its fly-out pop-up (item 1001 of the
  // private container); none by default.
  virtual CDialogItemRef* GetFlyOutMenuOf(CDialogRef* container) const;
  virtual void ReleaseFlyOutMenuOf(CDialogRef* container);

  // Hooks for a boss bound to the host, which tells the host about its
  // tabs; the plain boss has no host to tell.
  // The user made the tab of `classID` current.
  virtual void TabBecameCurrent(SInt32 classID);
  // The tab of `classID` left this boss, or joined it.
  virtual void TabLeft(SInt32 classID);
  virtual void TabJoined(SInt32 classID);
  // The boss of a torn-off tab, made through the class registry from the
  // stream (class id, title); a host-bound boss allocates its window here.
  virtual CTabbedDialogBoss* MakeTornOffBoss(LStream& stream);
  // The torn-off boss has been initialised, moved and saved.  A host-bound
  // boss hands the tab to the host, which reopens it from the saved stream,
  // and answers true: the new boss is then closed.  The plain boss keeps
  // the new boss open as the tab's window (false).
  virtual bool HandOverTornOffTab(SInt32 classID, CTabbedDialogBoss* newBoss);

  // The strip's height allowance: its height less 1 (0 without a strip).
  SInt32 DockAllowance() const;
  SInt32 DockBottom() const;
  // A new container of the class for this window; null when the registry
  // cannot make one.
  CDialogRef* MakeContainer(SInt32 classID) const;
  void StoreState(DialogRefInfo& info, CDialogRef* container);
  void DisposeContainer();

  CTabDock* mTabDock = nullptr;
  CEmptyDialogRef* mPrivateDialogRef = nullptr;
  CTabbedDialogBossPrefs mPrefs;
  std::vector<DialogRefInfo> mDialogRefInfoList;
  bool mWasResizable = false;

private:
  void InitTabs();
  void TabWasDragged(SInt32 index, const CPoint& where, OpaqueWindowPtr* window);
};

// The tabbed boss made by the class registered under `classID` through
// TTabbedDialogBossRegistrar from the stream; null for any other id.
CTabbedDialogBoss* CreateTabbedDialogBoss(UInt32 classID, LStream* stream);
void RegisterTabbedDialogBossClass(UInt32 classID, CTabbedDialogBoss* (*factory)(LStream*));

// Registration of a tabbed boss class: in the class registry as a dialog
// boss (as every boss is made there), and among the tabbed bosses, whose
// factory hands the new boss out as a CTabbedDialogBoss (the boss base is a
// virtual base, so the two addresses differ).
template <class T>
class TTabbedDialogBossRegistrar {
public:
  TTabbedDialogBossRegistrar() = delete;
  static void Register() {
    URegistrar::RegisterClass(T::kClassID, &CreateBoss);
    RegisterTabbedDialogBossClass(T::kClassID, &CreateTabbed);
  }
  static void* CreateBoss(LStream* stream) { return static_cast<CDialogBoss*>(new T(stream)); }
  static CTabbedDialogBoss* CreateTabbed(LStream* stream) { return new T(stream); }
};
