/*
 * Holds the items of one dialog window by id and passes keys, clicks, activation, drawing and size
 * changes on to them. Init() builds the items and applies a saved state; Destroy() has to run
 * before the object is deleted, since the destructor frees no items. The container owns its items,
 * while target, latent target, default and cancel item are bare pointers that ForgetItem() clears
 * when an item goes. Track() leads keys to the cancel item, the default item or the target, and
 * Close() only requests the closing, by an Apple event.
 */
#include "dialogs/CDialogRef.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "dialogs/CPopUpMenu.h"
#include "dialogs/CTextEdit.h"
#include "dialogs/CToolTips.h"
#include "dialogs/CDialogBoss.h"
#include "dialogs/CDialogItemRef.h"
#include "dialogs/DialogHost.h"
#include "dialogs/EventDispatcher.h"
#include "dialogs/WindowUtils.h"
#include "foundation/Alerts.h"
#include "foundation/CException.h"
#include "foundation/DrawingGuards.h"
#include "foundation/LDataStream.h"
#include "foundation/LPeriodical.h"
#include "foundation/SystemChecks.h"
#include "toolbox/AppleEvents.h"
#include "toolbox/Appearance.h"
#include "toolbox/Controls.h"
#include "toolbox/MacWindows.h"
#include "toolbox/OSUtils.h"

namespace {

// The window written into a container's construction stream: a
// pointer-size value, accepted only when it names a live window.
OpaqueWindowPtr* ReadWindow(LStream* stream) {
  if (stream == nullptr) return nullptr;
  SInt64 value = 0;
  stream->ReadData(&value, sizeof(value));
  auto* window = reinterpret_cast<OpaqueWindowPtr*>(static_cast<uintptr_t>(value));
  if (window != nullptr && !IsValidWindowPtr(window))
    throw CException("CDialogRef::CDialogRef(LStream*) - not a window", 0);
  return window;
}

// The theme font of each toolkit font, as the drawer selects it.
ThemeFontID ThemeFontOf(YORMFont font) {
  // Indexed by the font's own value without a check, so the entries must keep the order of
  // YORMFont and the caller must stay within the 12 entries; SetDialogFont() tests the range
  // first.
  static constexpr ThemeFontID kThemes[12] = {
      kThemeSystemFont,         kThemeSmallSystemFont,           kThemeLabelFont,
      kThemeSystemFontDetail,   kThemeSystemFont,                kThemeSystemFontDetail,
      kThemeEmphasizedSystemFont, kThemeSmallEmphasizedSystemFont, kThemeSystemFontDetailEmphasized,
      kThemeSystemFont,         kThemeSystemFontDetail,          kThemeSystemFontDetail};
  return kThemes[font];
}

}  // namespace

CDialogRef::CDialogRef(OpaqueWindowPtr* window) { InitCDialogRef(window); }

CDialogRef::CDialogRef(LStream* stream) { InitCDialogRef(ReadWindow(stream)); }

CDialogRef::~CDialogRef() = default;

void CDialogRef::InitCDialogRef(OpaqueWindowPtr* window) {
  mDefaultItem = mCancelItem = mTarget = mLatentTarget = nullptr;
  mFirstSizeCall = true;
  mWindow = window;
  mMacOSX = util::IsMacOSX();
  SetDialogFont(kYORMSystemFont);
  mCloseWithoutVerify = false;
  mWindowClosing = false;
  SInt32 version = 0;
  if (Gestalt('apvr', &version) != noErr) version = 0;
  mAppearanceVersion = version;
}

void CDialogRef::ListenToMessage(SInt32, void*) {}

CDialogBoss* CDialogRef::GetDialogBoss() const {
  return mWindow != nullptr ? EventDispatcher::GetDialogBoss(mWindow) : nullptr;
}

// ---------------------------------------------------------------------------
// Building and tearing down

void CDialogRef::Init() {
  LDataStream empty(LStream::kHostEndian);
  Init(empty);
}

void CDialogRef::Init(LStream& stream) {
  CSaveUpdateRgn keepUpdate(mWindow);
  CRegion visible;
  // An empty visible region keeps the items from showing or invalidating while they are built; it
  // is put back on both ways out, success and exception.
  if (mWindow != nullptr) {
    visible = GetWindowVisibleRegion(mWindow);
    SetWindowVisibleRegion(mWindow, CRegion());
    SetThemeWindowBackground(mWindow, kThemeBrushDialogBackgroundActive, false);
  }
  try {
    // The items of the item list, numbered from 1; the window template
    // sets the size limits.
    if (GetDialogID() != 0) AddDialogItems(GetDialogID(), this, mItems, 1, true);
    // Taken after the items are added, because the limits are set by then. The four saved limits
    // are overwritten with these below, and a damaged state is dropped whole, so a stream
    // contributes only the title, the steps and the custom size.
    const DialogRefPrefs resourceLimits = mPrefs;
    if (stream.GetLength() > 0) {
      // A damaged saved state leaves the defaults in place.
      try {
        SetPreferences(stream);
      } catch (const LStream::Exception&) {
        mPrefs = resourceLimits;
      }
    }
    mPrefs.mMinWidth = resourceLimits.mMinWidth;
    mPrefs.mMaxWidth = resourceLimits.mMaxWidth;
    mPrefs.mMinHeight = resourceLimits.mMinHeight;
    mPrefs.mMaxHeight = resourceLimits.mMaxHeight;
    InitSelf();
    // Runs after InitSelf(), so that limits changed there bound the size too.
    ValidateWindowSize();
  } catch (...) {
    if (mWindow != nullptr) SetWindowVisibleRegion(mWindow, visible);
    throw;
  }
  if (mWindow != nullptr) SetWindowVisibleRegion(mWindow, visible);
  // Only a completed Init() opens the container to Track(), which ignores events until then.
  mInitializing = false;
}

void CDialogRef::Destroy() {
  delete mToolTips;
  mToolTips = nullptr;
  DestroySelf();
  RemoveDialogItems(this, mItems);
}

// ---------------------------------------------------------------------------
// Items

CDialogItemRef* CDialogRef::GetItem(SInt32 id) const {
  auto it = mItems.find(id);
  return it != mItems.end() ? it->second : nullptr;
}

// Takes ownership of item and puts it under id, deleting a different item already there. The old
// entry leaves the map before the delete, so that ForgetItem(), also called by the item's
// destructor, finds no entry to erase. Registering the same item again under its id deletes
// nothing.
void CDialogRef::SetItem(CDialogItemRef* item, SInt32 id, ItemMap& items, CDialogRef* dialog,
                         SInt32 dialogResourceID) {
  auto it = items.find(id);
  if (it != items.end()) {
    CDialogItemRef* old = it->second;
    items.erase(it);
    if (old != item) {
      if (dialog != nullptr) dialog->ForgetItem(old);
      delete old;
    }
  }
  items[id] = item;
  if (item != nullptr) item->SetItemID(id, dialog, dialogResourceID);
}

void CDialogRef::SetItem(CDialogItemRef* item, SInt32 id) {
  SetItem(item, id, mItems, this, GetDialogID());
}

void CDialogRef::RemoveDialogItem(SInt32 id) {
  auto it = mItems.find(id);
  if (it == mItems.end()) return;
  CDialogItemRef* item = it->second;
  mItems.erase(it);
  if (item == nullptr) return;
  // Hidden while it still knows its container, because invalidating its area needs the window.
  // SetDialogRef(nullptr) then makes the item's destructor skip its own ForgetItem() call.
  item->Hide();
  ForgetItem(item);
  item->SetDialogRef(nullptr);
  delete item;
}

// Ownership passes to the caller. The item still points at this container, whose ForgetItem() its
// destructor calls, so it must get a new container or be deleted before this one goes.
CDialogItemRef* CDialogRef::ReleaseDialogItem(SInt32 id) {
  auto it = mItems.find(id);
  if (it == mItems.end()) return nullptr;
  CDialogItemRef* item = it->second;
  mItems.erase(it);
  if (item != nullptr) ForgetItem(item);
  return item;
}

void CDialogRef::RemoveDialogItems(CDialogRef* dialog, ItemMap& items) {
  for (auto& entry : items) {
    CDialogItemRef* item = entry.second;
    // Emptied first, so that ForgetItem(), called here and by the item's destructor, finds no
    // match and cannot erase the entry the loop stands on.
    entry.second = nullptr;
    if (item == nullptr) continue;
    // Caught for each item, so that one failing item does not keep the rest from being deleted.
    try {
      if (auto* idler = dynamic_cast<LPeriodical*>(item); idler != nullptr && idler->IsIdling())
        idler->StopIdling();
      if (dialog != nullptr) dialog->ForgetItem(item);
      delete item;
    } catch (const CException& e) {
      util::ErrorAlert(e.what());
    } catch (...) {
      util::ErrorAlert("CDialogRef::RemoveDialogItems unhandled exception thrown");
    }
  }
  items.clear();
}

void CDialogRef::ForgetItem(const CDialogItemRef* item) {
  if (item == nullptr) return;
  // An item its owner deletes while this container still lists it (a tab's
  // fly-out pop-up that a tabbed boss shows) leaves the list too.
  for (auto it = mItems.begin(); it != mItems.end(); ++it)
    if (it->second == item) {
      mItems.erase(it);
      break;
    }
  if (mTarget == item) mTarget = nullptr;
  if (mLatentTarget == item) mLatentTarget = nullptr;
  if (mDefaultItem == item) mDefaultItem = nullptr;
  if (mCancelItem == item) mCancelItem = nullptr;
  if (mFlyOutMenu != nullptr && static_cast<const CDialogItemRef*>(mFlyOutMenu) == item) mFlyOutMenu = nullptr;
  // A tip must not outlive its item.
  if (mToolTips != nullptr) mToolTips->ForgetItem(item);
  EventDispatcher::ForgetTrackedItem(item);
}

// ---------------------------------------------------------------------------
// Fly-out menu and tool tips

void CDialogRef::SetFlyOutMenu(CFlyOutPopUp* menu) {
  // The menu is kept only under a tabbed boss. Otherwise it is deleted here, so the caller must
  // not touch it after the call.
  CDialogBoss* boss = GetDialogBoss();
  if (boss != nullptr && boss->IsTabbed()) {
    if (menu != nullptr) menu->AddListener(this);
    mFlyOutMenu = menu;
    return;
  }
  delete menu;
  mFlyOutMenu = nullptr;
}

void CDialogRef::AddToolTip(const CDialogItemRef* item, const std::string& text) {
  if (mToolTips == nullptr) mToolTips = new CToolTips(mWindow);
  mToolTips->AddToolTip(item, text);
}

void CDialogRef::AddToolTip(const CDialogItemRef* item, const CListAction* action, const std::string& text) {
  if (mToolTips == nullptr) mToolTips = new CToolTips(mWindow);
  mToolTips->AddToolTip(item, action, text);
}

void CDialogRef::EnableToolTips(bool on) {
  if (mToolTips != nullptr) mToolTips->EnableToolTips(on);
}

void CDialogRef::RemoveToolTip(const CDialogItemRef* item) {
  if (mToolTips != nullptr) mToolTips->RemoveToolTip(item);
}

void CDialogRef::RemoveToolTip(const CListAction* action) {
  if (mToolTips != nullptr) mToolTips->RemoveToolTip(action);
}

void CDialogRef::RemoveAllToolTips() {
  if (mToolTips != nullptr) mToolTips->PurgeToolTips();
}

bool CDialogRef::AreToolTipsEnabled() const { return mToolTips != nullptr && mToolTips->AreToolTipsEnabled(); }

// Null is ignored, so this call cannot clear the default item, whereas SetCancelItem() accepts
// null for that purpose. The container becomes a listener of the item, and a control is marked as
// the default button.
void CDialogRef::SetDefaultItem(CDialogItemRef* item) {
  if (item == nullptr) return;
  mDefaultItem = item;
  item->AddListener(this);
  item->SetDefaultItem();
}

void CDialogRef::SetCancelItem(CDialogItemRef* item) {
  mCancelItem = item;
  if (item != nullptr) item->AddListener(this);
}

// ---------------------------------------------------------------------------
// Target

CDialogItemRef* CDialogRef::GetNextTarget() const {
  // Searches one full round that begins after the target: with items 1 to 4 and target 2 the order
  // is 3, 4, 1, 2. The target comes last, so it is the answer when no other item accepts the role.
  // A target not found under its id starts the search at the first item.
  if (mItems.empty()) return nullptr;
  std::vector<CDialogItemRef*> order;
  auto start = mTarget != nullptr ? mItems.find(mTarget->GetItemID()) : mItems.end();
  if (start != mItems.end() && start->second == mTarget) {
    // After the target to the end, then from the first up to the target.
    for (auto it = std::next(start); it != mItems.end(); ++it) order.push_back(it->second);
    for (auto it = mItems.begin(); it != std::next(start); ++it) order.push_back(it->second);
  } else {
    for (auto& entry : mItems) order.push_back(entry.second);
  }
  for (CDialogItemRef* item : order)
    if (item != nullptr && item->AllowBeTarget()) return item;
  return nullptr;
}

// The same round backwards: with items 1 to 4 and target 2 the order is 1, 4, 3, 2.
CDialogItemRef* CDialogRef::GetPreviousTarget() const {
  if (mItems.empty()) return nullptr;
  std::vector<CDialogItemRef*> order;
  auto start = mTarget != nullptr ? mItems.find(mTarget->GetItemID()) : mItems.end();
  if (start != mItems.end() && start->second == mTarget) {
    auto rstart = std::make_reverse_iterator(start);  // the item before the target
    for (auto it = rstart; it != mItems.rend(); ++it) order.push_back(it->second);
    for (auto it = mItems.rbegin(); it != rstart; ++it) order.push_back(it->second);
  } else {
    for (auto it = mItems.rbegin(); it != mItems.rend(); ++it) order.push_back(it->second);
  }
  for (CDialogItemRef* item : order)
    if (item != nullptr && item->AllowBeTarget()) return item;
  return nullptr;
}

// The old target stays in three cases: the new item does not accept the role, the host does not
// release another window's focus, or Verify() of the old target fails. The caller gets no answer
// and has to compare GetTarget() if it matters.
void CDialogRef::SetTarget(CDialogItemRef* item, bool verify) {
  if (item == mTarget) return;
  if (item != nullptr && !item->AllowBeTarget()) return;
  IDialogHost& host = DialogHost();
  const bool hostFocus = host.ManagesKeyboardFocus(mWindow);
  if (hostFocus) {
    OpaqueWindowPtr* focus = host.GetWindowWithKeyboardFocus();
    if (focus != nullptr && focus != mWindow && host.ManagesKeyboardFocus(focus)) {
      CDialogBoss* focusBoss = EventDispatcher::GetDialogBoss(focus);
      if ((focusBoss == nullptr || !focusBoss->IsHostBound()) &&
          !host.ReleaseHostDialogFocus(focus))
        return;
    }
  }
  if (mTarget != nullptr) {
    if (verify && !mTarget->IsLatent() && IsInitialized() && !mCloseWithoutVerify &&
        !Verify(mTarget))
      return;
    CDialogItemRef* old = mTarget;
    // Switched before BeTarget(false), so that the old item's IsTarget() is already false while it
    // gives up the role.
    mTarget = item;
    old->BeTarget(false);
  } else {
    mTarget = item;
  }
  if (item != nullptr) {
    item->BeTarget(true);
    // A null item leaves mLatentTarget alone; DeActivate() relies on this to remember the target
    // it takes away.
    mLatentTarget = item->IsLatent() ? item : nullptr;
  }
  if (hostFocus) {
    if (mTarget != nullptr) {
      if (host.GetWindowWithKeyboardFocus() != mWindow) host.SetWindowWithKeyboardFocus(mWindow);
    } else if (item == nullptr) {
      host.SetWindowWithKeyboardFocus(nullptr);
    }
  }
}

// ---------------------------------------------------------------------------
// Events

bool CDialogRef::Track(CTrackerRef& tracker) {
  if (mInitializing) return false;
  if (mToolTips != nullptr) mToolTips->KillToolTips();
  if (tracker.DidTabKeyGoDown()) {
    if (mTarget == nullptr) return false;
    CDialogItemRef* next = tracker.IsShiftKeyDown() ? GetPreviousTarget() : GetNextTarget();
    if (next == nullptr) return false;
    SetTarget(next, true);
    return true;
  }
  if (tracker.IsKeyStroke()) {
    if (mCancelItem != nullptr && tracker.DidCancel()) {
      // A disabled cancel button still uses up its key, so the key does not reach the target; the
      // default button below does the same.
      if (!mCancelItem->IsEnabled()) return true;
      mCancelItem->BroadcastMessage(kYORMItemHitMessage, mCancelItem);
      Close(true);
      return true;
    }
    if (mDefaultItem != nullptr && tracker.DidDefaultKey()) {
      if (!mDefaultItem->IsEnabled()) return true;
      mDefaultItem->BroadcastMessage(kYORMItemHitMessage, mDefaultItem);
      Close(false);
      return true;
    }
    return mTarget != nullptr ? mTarget->Track(tracker) : false;
  }
  // In this state the tracked item keeps receiving the mouse wherever the pointer is, without a
  // new hit search.
  if (tracker.GetMouseState() == 1)
    return tracker.mTrackedItem != nullptr ? tracker.mTrackedItem->Track(tracker) : false;

  CPoint p;
  tracker.GetPoint(p);
  ScreenToLocalPoint(p);
  CDialogItemRef* found = nullptr;
  // The first match wins, so of two overlapping items the one earlier in the map gets the event;
  // Draw() runs the other way round and paints that one last, on top.
  for (auto& entry : mItems) {
    CDialogItemRef* item = entry.second;
    if (item != nullptr && item->IsEnabled() && item->IsVisible() && item->GetBounds().Contains(p)) {
      found = item;
      break;
    }
  }
  if (found == nullptr) {
    if (tracker.mTrackedItem != nullptr) {
      // One more call gives the item the chance to notice that the pointer has left it before it
      // is dropped.
      tracker.mTrackedItem->Track(tracker);
      tracker.mTrackedItem = nullptr;
    }
    return false;
  }
  if (tracker.mTrackedItem != nullptr && tracker.mTrackedItem != found) {
    tracker.mTrackedItem->Track(tracker);
    if (tracker.DidButtonGoDown()) SetTarget(found, true);
    tracker.mTrackedItem = found;
    return found->Track(tracker);
  }
  if (tracker.mTrackedItem == found) return found->Track(tracker);
  tracker.mTrackedItem = found;
  if (tracker.DidButtonGoDown() && found->AllowBeTarget() && mTarget != found)
    SetTarget(found, true);
  // Something must still be tracked after the item's own Track(): if tracking was dropped
  // meanwhile, nothing is closed. The cancel item closes without verifying, the default item asks
  // for verification.
  if (found->Track(tracker) && tracker.mTrackedItem != nullptr) {
    if (found == mCancelItem) {
      Close(true);
    } else if (found == mDefaultItem) {
      Close(false);
    }
    return true;
  }
  return false;
}

bool CDialogRef::AdjustCursor(CTrackerRef& tracker) {
  CPoint p;
  tracker.GetPoint(p);
  ScreenToLocalPoint(p);
  for (auto& entry : mItems) {
    CDialogItemRef* item = entry.second;
    if (item != nullptr && item->GetBounds().Contains(p)) return item->AdjustCursor(tracker);
  }
  return false;
}

void CDialogRef::Activate() {
  CDialogBoss* boss = GetDialogBoss();
  if (dynamic_cast<CFloatingDialog*>(boss) == nullptr) {
    ControlRef root = nullptr;
    if (mWindow != nullptr && GetRootControl(mWindow, &root) == noErr && root != nullptr)
      ActivateControl(root);
    // Only items at state 2 come back; one that was disabled before keeps state 0. This has to
    // precede SetTarget(), which would keep a still latent item as mLatentTarget.
    for (auto& entry : mItems)
      if (entry.second != nullptr && entry.second->IsLatent()) entry.second->Enable(1);
  }
  if (mLatentTarget != nullptr) SetTarget(mLatentTarget, false);
  Draw();
}

void CDialogRef::DeActivate() {
  if (mTarget != nullptr) {
    // Stored before SetTarget() takes the target away, so that Activate() can restore it. With
    // verify false, an unfinished entry does not block the deactivation.
    mLatentTarget = mTarget;
    SetTarget(nullptr, false);
  }
  CDialogBoss* boss = GetDialogBoss();
  if (dynamic_cast<CFloatingDialog*>(boss) != nullptr) return;
  ControlRef root = nullptr;
  if (mWindow != nullptr && GetRootControl(mWindow, &root) == noErr && root != nullptr)
    DeactivateControl(root);
  // Enabled items go from 1 to 2 while disabled ones stay at 0, which is how Activate() tells them
  // apart.
  for (auto& entry : mItems)
    if (entry.second != nullptr && entry.second->IsEnabled()) entry.second->Enable(2);
}

// Sends a request to close the boss instead of closing it here. Each failing step returns before
// mWindowClosing is set, so a later call can try again. After a success further calls only update
// mCloseWithoutVerify, which SetTarget() reads to skip Verify().
void CDialogRef::Close(bool withoutVerify) {
  CDialogBoss* boss = GetDialogBoss();
  if (boss == nullptr) return;
  mCloseWithoutVerify = withoutVerify;
  if (mWindowClosing) return;
  ProcessSerialNumber self{};
  if (GetCurrentProcess(&self) != noErr) return;
  AEDescObj address;
  if (AECreateDesc(typeProcessSerialNumber, &self, sizeof(self), &address) != noErr) return;
  AEDescObj event;
  if (AECreateAppleEvent(DialogHost().GetDeveloperID(), kQueryCloseDialogBossEventID, &address,
                         kAutoGenerateReturnID, kAnyTransactionID, &event) != noErr)
    return;
  AEDescObj list;
  if (AECreateList(nullptr, 0, false, &list) != noErr) return;
  // The boss travels as its process-unique id, never as an address.
  const SInt32 bossID = static_cast<SInt32>(boss->GetBossID());
  const Boolean force = withoutVerify;
  if (AEPutPtr(&list, 1, typeSInt32, &bossID, sizeof(bossID)) != noErr) return;
  if (AEPutPtr(&list, 2, typeBoolean, &force, sizeof(force)) != noErr) return;
  if (AEPutParamDesc(&event, keyDirectObject, &list) != noErr) return;
  AEDescObj reply;
  if (AESend(&event, &reply, kAENoReply, kAEHighPriority, kNoTimeOut, nullptr, nullptr) != noErr)
    return;
  // Marked only once the request is on its way.
  boss->SetCloseRequested(true);
  mWindowClosing = true;
}

// ---------------------------------------------------------------------------
// Drawing

void CDialogRef::Draw() {
  if (mWindow == nullptr || !IsWindowVisible(mWindow)) return;
  CDialogBoss* boss = GetDialogBoss();
  CRegion* update = boss != nullptr ? boss->GetUpdateRegion() : nullptr;
  CSavePort port(mWindow);
  CSaveClip clip;
  if (update != nullptr) {
    CRegion c(*update);
    ::SetClip(c);
  }
  for (auto it = mItems.rbegin(); it != mItems.rend(); ++it) {
    CDialogItemRef* item = it->second;
    if (item == nullptr || !item->IsVisible()) continue;
    if (update != nullptr) {
      CRect r = item->GetBounds();
      // Text edits and the default item are tested 4 pixels beyond their bounds and the target one
      // more: a default item that is also the target, with its left edge at 10, is tested from 5.
      // Without this, an update that touches only the margin would leave them undrawn.
      if (dynamic_cast<CTextEdit*>(item) != nullptr || item == mDefaultItem) r.Inset(-4, -4);
      if (item == mTarget) r.Inset(-1, -1);
      if (!update->Intersects(r)) continue;
    }
    item->Draw();
  }
}

void CDialogRef::Invalidate() {
  if (mWindow == nullptr) return;
  CSavePort port(mWindow);
  CRect local;
  GetLocalRect(local);
  if (GetWindowVisibleRegion(mWindow).Intersects(local)) InvalWindowRect(mWindow, local);
}

void CDialogRef::Show() { Show(true); }
void CDialogRef::Hide() { Show(false); }

void CDialogRef::Show(bool visible) {
  for (auto& entry : mItems) {
    if (entry.second == nullptr) continue;
    if (visible)
      entry.second->Show();
    else
      entry.second->Hide();
  }
}

void CDialogRef::SetDialogFont(YORMFont font) {
  if (mWindow == nullptr || font < kYORMSystemFont || font > kYORMDetailFont) return;
  CSavePort port(mWindow);
  UseThemeFont(ThemeFontOf(font), -1);
}

// ---------------------------------------------------------------------------
// Geometry and sizes

void CDialogRef::GetLocalRect(CRect& r) const {
  Rect bounds{0, 0, 0, 0};
  if (mWindow != nullptr) GetPortBounds(GetWindowPort(mWindow), &bounds);
  r = CRect(bounds);
}

void CDialogRef::GetBoundsRect(CRect& r) const {
  GetLocalRect(r);
  LocalToScreenRect(r);
}

// QuickDraw converts in the current port, so the window's port is made current and the caller's
// put back afterwards. Point holds 16-bit whole numbers, so fractions do not survive. Without a
// window p stays as it is. The three conversions below work alike.
void CDialogRef::LocalToScreenPoint(CPoint& p) const {
  if (mWindow == nullptr) return;
  CSavePort port(mWindow);
  Point q = p;
  LocalToGlobal(&q);
  p = CPoint(q);
}

void CDialogRef::ScreenToLocalPoint(CPoint& p) const {
  if (mWindow == nullptr) return;
  CSavePort port(mWindow);
  Point q = p;
  GlobalToLocal(&q);
  p = CPoint(q);
}

void CDialogRef::LocalToScreenRect(CRect& r) const {
  if (mWindow == nullptr) return;
  CSavePort port(mWindow);
  Rect q = r;
  LocalToGlobalRect(&q);
  r = CRect(q);
}

void CDialogRef::ScreenToLocalRect(CRect& r) const {
  if (mWindow == nullptr) return;
  CSavePort port(mWindow);
  Rect q = r;
  GlobalToLocalRect(&q);
  r = CRect(q);
}

// Clamped to the limits: a width of 300 with limits 100 to 200 is kept as 200. Size() measures its
// change from this value, so record new dimensions after calling Size(), or the difference would
// be 0.
void CDialogRef::SetLastDialogDimensions(const CPoint& p) {
  CPoint d(p);
  if (d.x < mPrefs.mMinWidth)
    d.x = mPrefs.mMinWidth;
  else if (d.x > mPrefs.mMaxWidth)
    d.x = mPrefs.mMaxWidth;
  if (d.y < mPrefs.mMinHeight)
    d.y = mPrefs.mMinHeight;
  else if (d.y > mPrefs.mMaxHeight)
    d.y = mPrefs.mMaxHeight;
  mPrefs.mLastDialogDimensions = d;
}

// Zero or a negative number leaves that limit as it is.
void CDialogRef::SetPlatformWindowLimits(SInt32 minW, SInt32 minH, SInt32 maxW, SInt32 maxH) {
  if (minW > 0) mPrefs.mMinWidth = minW;
  if (minH > 0) mPrefs.mMinHeight = minH;
  if (maxW > 0) mPrefs.mMaxWidth = maxW;
  if (maxH > 0) mPrefs.mMaxHeight = maxH;
}

bool CDialogRef::ValidateWindowSize() {
  CRect& r = mPrefs.mCustomSize;
  const CRect before(r);
  // A saved size with an edge that is not a number (a damaged state) is
  // the default size, which the limits then bound like any other.
  if (!std::isfinite(r.top) || !std::isfinite(r.left) || !std::isfinite(r.bottom) || !std::isfinite(r.right))
    r = DialogRefPrefs().mCustomSize;
  // The top left corner stays and the opposite edges move: top 20 and bottom 70 with a minimum of
  // 100 give bottom 120. The maximum is applied after the minimum and so wins if the two conflict.
  if (r.Height() < mPrefs.mMinHeight) r.bottom = r.top + mPrefs.mMinHeight;
  if (r.Height() > mPrefs.mMaxHeight) r.bottom = r.top + mPrefs.mMaxHeight;
  if (r.Width() < mPrefs.mMinWidth) r.right = r.left + mPrefs.mMinWidth;
  if (r.Width() > mPrefs.mMaxWidth) r.right = r.left + mPrefs.mMaxWidth;
  return r != before;
}

void CDialogRef::Size(SInt32 width, SInt32 height) {
  // Only the change against the last recorded dimensions counts. From 400 to 500 wide, an item
  // bound horizontally moves right by 100; if it also stretches, its right edge at 390 becomes 500
  // - (400 - 390) = 490, which keeps the 10 pixels to the window's edge. A stretch flag without
  // its bind flag has no effect.
  const CPoint old = mPrefs.mLastDialogDimensions;
  for (auto& entry : mItems) {
    CDialogItemRef* item = entry.second;
    if (item == nullptr) continue;
    const SInt32 binding = item->GetWindowBindingType();
    if (binding == 0) continue;
    const CRect bounds = item->GetBounds();
    CRect r(bounds);
    if (binding & kYORMBindHorizontal) {
      if (binding & kYORMStretchRight)
        r.right = width - static_cast<SInt32>(old.x - static_cast<SInt32>(r.right));
      else
        r.Offset(static_cast<SInt32>(width - old.x), 0);
    }
    if (binding & kYORMBindVertical) {
      if (binding & kYORMStretchBottom)
        r.bottom = height - static_cast<SInt32>(old.y - static_cast<SInt32>(r.bottom));
      else
        r.Offset(0, static_cast<SInt32>(height - old.y));
    }
    if (r != bounds) item->SetBoundsRect(r);
  }
}

void CDialogRef::Move(SInt32 dx, SInt32 dy) {
  for (auto& entry : mItems)
    if (entry.second != nullptr) entry.second->Move(dx, dy);
}

void CDialogRef::SetDialogBossTitle(std::string title) const {
  if (CDialogBoss* boss = GetDialogBoss()) boss->SetTitle(title);
}

void CDialogRef::OpenChildDialogBoss(UInt32 bossClassID, UInt32 dialogRefClassID) {
  CSavePort port;
  if (CDialogBoss* boss = GetDialogBoss()) boss->OpenChildDialogBoss(bossClassID, dialogRefClassID);
}

// ---------------------------------------------------------------------------
// Persistence

void CDialogRef::Save(LStream& stream) {
  CDialogBoss* boss = GetDialogBoss();
  // The rectangle is recorded in screen coordinates, as GetBoundsRect() converts it. Under a
  // tabbed boss the remembered one is written unchanged.
  if (boss == nullptr || !boss->IsTabbed()) GetBoundsRect(mPrefs.mCustomSize);
  mPrefs.write(stream);
}

void CDialogRef::SetPreferences(LStream& stream) { mPrefs.read(stream); }

CEmptyDialogRef::CEmptyDialogRef(OpaqueWindowPtr* window) : CDialogRef(window) {
  // This container accepts events without a call to Init().
  mInitializing = false;
}
