// The item container of one dialog window or of one tab of a tabbed
// window: owns the items under their ids, routes the events its boss hands
// it to the right item, keeps the keyboard target and moves it with Tab,
// knows the default and cancel items, keeps the dialog's size limits and
// remembered size, lays the items out again when the window is resized,
// and asks for its window's close with an Apple event to its own process.
// A container finds its boss through the event router's window registry.
#pragma once

#include <map>
#include <string>

#include "dialogs/CDialogPrefs.h"
#include "dialogs/CDrawer.h"
#include "dialogs/CTrackerRef.h"
#include "foundation/CRect.h"
#include "foundation/LListener.h"
#include "foundation/LStream.h"

class CDialogItemRef;
class CDialogBoss;
class CToolTips;
class CFlyOutPopUp;
class CListAction;
struct OpaqueWindowPtr;

// The Apple event that asks for a boss's close: class = the developer id.
enum : UInt32 { kQueryCloseDialogBossEventID = 'cls?' };

class CDialogRef : public LListener {
public:
  typedef std::map<SInt32, CDialogItemRef*> ItemMap;

  explicit CDialogRef(OpaqueWindowPtr* window);
  // Reads the window from the stream: the registry id of the window
  // (a pointer-size value) as the boss wrote it.
  explicit CDialogRef(LStream* stream);
  ~CDialogRef() override;

  CDialogRef(const CDialogRef&) = delete;
  CDialogRef& operator=(const CDialogRef&) = delete;

  void ListenToMessage(SInt32 message, void* parameter) override;
  virtual UInt32 GetClassID() const = 0;
  virtual SInt32 GetDialogID() const = 0;
  virtual void Init();
  virtual void Init(LStream& stream);
  virtual void InitSelf() {}
  virtual void InitSelf(SInt32) {}
  virtual void DestroySelf() {}
  virtual void DestroySelf(SInt32) {}
  virtual void Show();
  virtual void Hide();
  virtual void Close(bool withoutVerify);
  virtual bool Verify() { return true; }
  virtual bool Verify(const CDialogItemRef*) { return true; }
  virtual void Save(LStream& stream);
  virtual void Destroy();
  virtual void Draw();
  virtual void Size(SInt32 width, SInt32 height);
  virtual void Move(SInt32 dx, SInt32 dy);
  virtual void SwitchIn() {}
  virtual void SwitchOut() {}
  virtual void Activate();
  virtual void DeActivate();
  virtual void Invalidate();
  virtual void SetPreferences(LStream& stream);
  virtual void BeginDrawHilitedWindow(bool) const {}
  virtual void EndDrawHilitedWindow(bool) const {}
  virtual void OpenChildDialogBoss(UInt32 bossClassID, UInt32 dialogRefClassID);
  virtual void ChildDialogBossIsClosing(CDialogBoss*) {}
  virtual void SetTarget(CDialogItemRef* item, bool verify);
  virtual bool Track(CTrackerRef& tracker);
  virtual bool AdjustCursor(CTrackerRef& tracker);
  virtual std::string GetTitle() { return mPrefs.mTitle; }
  virtual void SetTitle(std::string title) { mPrefs.mTitle = std::move(title); }
  virtual void SetDialogBossTitle(std::string title) const;
  virtual bool ValidateWindowSize();
  virtual void SetPlatformWindowLimits(SInt32 minW, SInt32 minH, SInt32 maxW, SInt32 maxH);
  virtual SInt32 GetMinWidth() const { return mPrefs.mMinWidth; }
  virtual SInt32 GetMinHeight() const { return mPrefs.mMinHeight; }
  virtual void SetMinWidth(SInt32 v) { mPrefs.mMinWidth = v; }
  virtual void SetMinHeight(SInt32 v) { mPrefs.mMinHeight = v; }
  virtual SInt32 GetMaxWidth() const { return mPrefs.mMaxWidth; }
  virtual SInt32 GetMaxHeight() const { return mPrefs.mMaxHeight; }
  virtual void SetMaxWidth(SInt32 v) { mPrefs.mMaxWidth = v; }
  virtual void SetMaxHeight(SInt32 v) { mPrefs.mMaxHeight = v; }
  virtual void GetCustomSize(CRect& r) const { r = mPrefs.mCustomSize; }
  virtual void SetCustomSize(const CRect& r) { mPrefs.mCustomSize = r; }
  virtual const CPoint& GetLastDialogDimensions() const { return mPrefs.mLastDialogDimensions; }
  virtual void SetLastDialogDimensions(const CPoint& p);
  virtual SInt32 GetHorizontalIncrement() const { return mPrefs.mHorizontalIncrement; }
  virtual void SetHorizontalIncrement(SInt32 v) { mPrefs.mHorizontalIncrement = v; }
  virtual SInt32 GetVerticalIncrement() const { return mPrefs.mVerticalIncrement; }
  virtual void SetVerticalIncrement(SInt32 v) { mPrefs.mVerticalIncrement = v; }
  virtual void SetItem(CDialogItemRef* item, SInt32 id);
  virtual CDialogItemRef* GetDefaultItem() const { return mDefaultItem; }
  virtual CDialogItemRef* GetCancelItem() const { return mCancelItem; }
  virtual CDialogItemRef* GetLatentTarget() const { return mLatentTarget; }
  virtual void RemoveDialogItem(SInt32 id);
  // Takes the item out of the container without deleting it (its owner is
  // someone else); answers it, or null when there is none of that id.
  CDialogItemRef* ReleaseDialogItem(SInt32 id);

  CDialogItemRef* GetItem(SInt32 id) const;
  SInt32 GetItemCount() const { return static_cast<SInt32>(mItems.size()); }
  const ItemMap& GetItems() const { return mItems; }
  static void SetItem(CDialogItemRef* item, SInt32 id, ItemMap& items, CDialogRef* dialog,
                      SInt32 dialogResourceID);
  static void RemoveDialogItems(CDialogRef* dialog, ItemMap& items);
  // Makes the items of the item list ('DITL') dialogID into `items`, the
  // i-th entry (from 0) under firstItemID + i; with setLimits the window
  // template ('DLOG') sets the size limits and the custom size.
  static void AddDialogItems(SInt32 dialogID, CDialogRef* dialog, ItemMap& items, SInt32 firstItemID,
                             bool setLimits);

  // The fly-out menu a tabbed boss shows beside its tabs (not owned): under
  // any other boss a menu handed in is deleted at once.
  virtual void SetFlyOutMenu(CFlyOutPopUp* menu);
  CFlyOutPopUp* GetFlyOutMenu() const { return mFlyOutMenu; }
  // Tool tips of the window's items, made on the first AddToolTip.
  virtual void AddToolTip(const CDialogItemRef* item, const std::string& text);
  virtual void AddToolTip(const CDialogItemRef* item, const CListAction* action, const std::string& text);
  virtual void EnableToolTips(bool on);
  void DisableToolTips() { EnableToolTips(false); }
  virtual void RemoveToolTip(const CDialogItemRef* item);
  virtual void RemoveToolTip(const CListAction* action);
  virtual void RemoveAllToolTips();
  virtual bool AreToolTipsEnabled() const;
  CToolTips* GetToolTips() const { return mToolTips; }

  void SetDefaultItem(CDialogItemRef* item);
  void SetCancelItem(CDialogItemRef* item);
  CDialogItemRef* GetTarget() const { return mTarget; }
  CDialogItemRef* GetNextTarget() const;
  CDialogItemRef* GetPreviousTarget() const;
  void SetLatentTarget(CDialogItemRef* item) { mLatentTarget = item; }
  // Forgets every reference to an item that is about to be deleted.
  void ForgetItem(const CDialogItemRef* item);

  void Show(bool visible);
  void SetDialogFont(YORMFont font);
  void GetLocalRect(CRect& r) const;
  void GetBoundsRect(CRect& r) const;
  void LocalToScreenPoint(CPoint& p) const;
  void ScreenToLocalPoint(CPoint& p) const;
  void LocalToScreenRect(CRect& r) const;
  void ScreenToLocalRect(CRect& r) const;

  bool IsInitialized() const { return !mInitializing; }
  bool IsFirstSizeCall() const { return mFirstSizeCall; }
  void SetFirstSizeCall(bool first) { mFirstSizeCall = first; }
  void SetWindowClosing(bool closing) { mWindowClosing = closing; }
  bool IsWindowClosing() const { return mWindowClosing; }
  bool GetCloseWithoutVerify() const { return mCloseWithoutVerify; }
  bool IsMacOS_X() const { return mMacOSX; }
  SInt32 GetAppearanceVersion() const { return mAppearanceVersion; }
  OpaqueWindowPtr* GetWindowRef() const { return mWindow; }
  CDialogBoss* GetDialogBoss() const;
  const DialogRefPrefs& GetPrefs() const { return mPrefs; }

protected:
  void InitCDialogRef(OpaqueWindowPtr* window);

  ItemMap mItems;
  bool mInitializing = true;
  bool mFirstSizeCall = true;
  OpaqueWindowPtr* mWindow = nullptr;
  DialogRefPrefs mPrefs;
  CDialogItemRef* mDefaultItem = nullptr;
  CDialogItemRef* mCancelItem = nullptr;
  bool mMacOSX = true;
  SInt32 mAppearanceVersion = 0;
  bool mWindowClosing = false;
  bool mCloseWithoutVerify = false;
  CDialogItemRef* mTarget = nullptr;
  CDialogItemRef* mLatentTarget = nullptr;
  CToolTips* mToolTips = nullptr;
  CFlyOutPopUp* mFlyOutMenu = nullptr;
};

// A container without resources, ready without Init.
class CEmptyDialogRef : public CDialogRef {
public:
  explicit CEmptyDialogRef(OpaqueWindowPtr* window);
  UInt32 GetClassID() const override { return 0; }
  SInt32 GetDialogID() const override { return 0; }
};
