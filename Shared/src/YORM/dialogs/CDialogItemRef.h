// The base of every item a dialog's item container holds: text, value,
// bounds, visibility, enabled state, font and colour attributes, item id
// and container, and optionally a Carbon control that draws and tracks the
// item.  Items tell their listeners about user actions with messages (1000
// with the item as data when the user changed or pressed it).
#pragma once

#include <string>

#include "dialogs/CDrawer.h"
#include "dialogs/CTrackerRef.h"
#include "foundation/CRGBColor.h"
#include "foundation/CRect.h"
#include "foundation/CRegion.h"
#include "foundation/LBroadcaster.h"
#include "toolbox/CarbonEvents.h"
#include "toolbox/Controls.h"

class CDialogRef;
class CDialogBoss;

// The common message of items: the user changed or pressed the item.
enum : SInt32 { kYORMItemHitMessage = 1000 };

// Window bindings: how an item follows a change of its window's size.
enum : SInt32 {
  kYORMStretchRight = 1,
  kYORMStretchBottom = 2,
  kYORMBindHorizontal = 4,
  kYORMBindVertical = 8,
};

class CDialogItemRef : public LBroadcaster {
public:
  CDialogItemRef(CDialogRef* dialog, const CRect& bounds, const std::string& text);
  ~CDialogItemRef() override;

  CDialogItemRef(const CDialogItemRef&) = delete;
  CDialogItemRef& operator=(const CDialogItemRef&) = delete;

  virtual void Hit();
  virtual void Show();
  virtual void Hide();
  virtual bool IsVisible() const { return mVisible; }
  virtual void Enable(SInt32 state);
  virtual bool IsLatent() const { return mEnableState == 2; }
  virtual bool IsEnabled() const { return mEnableState == 1; }
  virtual bool IsTarget() const;
  virtual void MakeTargetable(bool) {}
  virtual void Move(SInt32 dx, SInt32 dy);
  virtual void Size(SInt32 w, SInt32 h);
  virtual std::string GetText() const { return mText; }
  virtual void SetText(const std::string& text);
  virtual SInt32 GetValue() const;
  virtual void SetValue(SInt32 value);
  virtual void Erase(const CRect& r);
  virtual void Erase(const CRegion& rgn);
  virtual void Erase(SInt32 inset);
  virtual void Invalidate(SInt32 inset) const;
  virtual void Invalidate(const CRect& r) const;
  virtual void Invalidate(const CRegion& rgn) const;
  virtual void SetFontAttribute(YORMFont font);
  virtual YORMFont GetFontAttribute() const { return mFont; }
  virtual void SetRGBColorAttribute(const CRGBColor& color) { mColor = color; }
  virtual void GetRGBColorAttribute(CRGBColor& color) const { color = mColor; }
  virtual void GetBoundsRect(CRect& r) const { r = mBounds; }
  virtual void SetBoundsRect(const CRect& r);
  virtual CRect GetBounds() const;
  virtual CDrawer* CreateDrawer(bool& flag) const;
  virtual void Draw();
  virtual void DestroyDrawer(CDrawer* drawer, bool flag) const;
  virtual bool Track(CTrackerRef& tracker);
  virtual bool AdjustCursor(CTrackerRef& tracker);
  virtual void SetDialogRef(CDialogRef* dialog) { mDialogRef = dialog; }
  virtual CDialogRef* GetDialogRef() const { return mDialogRef; }
  virtual void EmbedDialogItemIntoContainerItem(CDialogItemRef* container);
  virtual bool AllowBeTarget() { return false; }
  virtual void BeTarget(bool on);
  virtual void NotifyDefaultKey(bool on) { mDefaultKeyNotified = on; }
  virtual bool PreDrawControl(CDrawer*) { return true; }

  void Show(bool visible);
  SInt32 GetEnableState() const { return mEnableState; }

  SInt32 GetItemID() const { return mItemID; }
  void SetItemID(SInt32 id, CDialogRef* dialog, SInt32 dialogResourceID);
  SInt32 GetDialogResourceID() const { return mDialogResourceID; }
  void SetDialogResourceID(SInt32 id) { mDialogResourceID = id; }
  OpaqueWindowPtr* GetWindowRef() const;
  OpaqueWindowPtr* GetDialogWindowRef() const;
  CDialogBoss* GetDialogBoss() const;
  void SetInitializationFlag() { mInitialized = true; }
  bool IsInitialized() const { return mInitialized; }
  SInt32 GetWindowBindingType() const { return mWindowBindingType; }
  void SetWindowBindingType(SInt32 binding) { mWindowBindingType = binding; }
  bool GetDefaultKeyNotified() const { return mDefaultKeyNotified; }
  void SetDefaultItem() const;
  ControlRef GetControl() const { return mControl; }

  void GetLocalRect(CRect& r) const;
  void SetLocalRect(const CRect& r);
  void LocalToScreenPoint(CPoint& p) const;
  void ScreenToLocalPoint(CPoint& p) const;
  void LocalToScreenRect(CRect& r) const;
  void ScreenToLocalRect(CRect& r) const;

  // Tracks a click in the item's control; a non-zero answer (the part)
  // means the click ended in the control, and Hit() was called.
  ControlPartCode TrackClick(CTrackerRef& tracker);

  // The control event handler item classes install for (kEventClassControl,
  // kEventControlHit) and (kEventClassControl, kEventControlDraw).
  static OSStatus MyControlEventHandler(EventHandlerCallRef callRef, EventRef event,
                                        CDialogItemRef* item);
  static OSStatus ControlEventHandlerEntry(EventHandlerCallRef callRef, EventRef event,
                                           void* item);

protected:
  // Installs the control event handler on mControl.
  void InstallControlHandler();

  std::string mText;
  SInt32 mValue = 0;
  CRect mBounds;
  bool mVisible = true;
  SInt32 mEnableState = 1;
  SInt32 mDialogResourceID = 0;
  SInt32 mItemID = -1;
  ControlRef mControl = nullptr;
  EventHandlerUPP mControlHandlerUPP = nullptr;
  YORMFont mFont = kYORMSystemFont;
  CRGBColor mColor;
  CDialogRef* mDialogRef = nullptr;
  bool mInitialized = true;
  SInt32 mWindowBindingType = 0;
  bool mDefaultKeyNotified = false;
};

// The scoped drawing context of an item.
class CDialogItemDrawer {
public:
  explicit CDialogItemDrawer(const CDialogItemRef* item);
  ~CDialogItemDrawer();
  CDialogItemDrawer(const CDialogItemDrawer&) = delete;
  CDialogItemDrawer& operator=(const CDialogItemDrawer&) = delete;

  CDrawer* operator->() const;
  operator CDrawer*() const;

private:
  const CDialogItemRef* mDialogItem;
  CDrawer* mDrawer = nullptr;
  bool mDrawerFlag = false;
};
