/*
 * Keeps the state shared by dialog items and mirrors it to a Carbon control when the item has one.
 * The setters record a change in the members and then pass it to mControl, so an item works
 * without a control too. Drawing happens inside a CDialogItemDrawer, which obtains a drawer set up
 * with the window's theme and the item's font and colour, and gives it back at the end of its
 * scope. Clicks enter through TrackClick() and end in Hit(); the control's draw events come back
 * through the handler that InstallControlHandler() sets up.
 */
#include "dialogs/CDialogItemRef.h"

#include <algorithm>

#include "dialogs/CDialogRef.h"
#include "dialogs/DialogHost.h"
#include "dialogs/EventDispatcher.h"
#include "dialogs/ResourceUtils.h"
#include "dialogs/WindowUtils.h"
#include "foundation/CException.h"
#include "foundation/CUniString.h"
#include "foundation/DrawingGuards.h"
#include "foundation/SystemChecks.h"
#include "toolbox/Appearance.h"
#include "toolbox/MacWindows.h"

namespace {

// The value is clamped before the fraction is dropped, since QuickDraw coordinates have 16 bits:
// 12.9 gives 12, and 40000 gives 32767 instead of wrapping.
SInt16 Trunc16(double v) {
  return static_cast<SInt16>(std::clamp<double>(v, -32768.0, 32767.0));
}

// A Core Foundation string of the text in the host language's encoding.
CUniString SystemText(const std::string& text) {
  const UInt32 encoding = GetMacEncoding(DialogHost().GetLanguage());
  return CUniString(text, CUniString::FromHostEncoding(encoding));
}

}  // namespace

CDialogItemRef::CDialogItemRef(CDialogRef* dialog, const CRect& bounds, const std::string& text)
    : mText(text), mBounds(bounds), mColor(kYORMBlackColor) {
  SetDialogRef(dialog);
  // No control exists yet, so the font is only stored; it reaches a control when
  // SetFontAttribute() is called again after mControl is set.
  SetFontAttribute(kYORMSystemFont);
  SetRGBColorAttribute(kYORMBlackColor);
}

CDialogItemRef::~CDialogItemRef() {
  // The container must not keep pointing at an item that is gone.
  if (mDialogRef != nullptr) mDialogRef->ForgetItem(this);
  // The control goes before its handler's UPP, because it can send events to the handler until it
  // is disposed.
  if (mControl != nullptr) DisposeControl(mControl);
  if (mControlHandlerUPP != nullptr) DisposeEventHandlerUPP(mControlHandlerUPP);
}

void CDialogItemRef::SetItemID(SInt32 id, CDialogRef* dialog, SInt32 dialogResourceID) {
  mDialogRef = dialog;
  mDialogResourceID = dialogResourceID;
  mItemID = id;
}

OpaqueWindowPtr* CDialogItemRef::GetWindowRef() const {
  return mDialogRef != nullptr ? mDialogRef->GetWindowRef() : nullptr;
}

OpaqueWindowPtr* CDialogItemRef::GetDialogWindowRef() const {
  CDialogRef* dialog = GetDialogRef();
  return dialog != nullptr ? dialog->GetWindowRef() : nullptr;
}

CDialogBoss* CDialogItemRef::GetDialogBoss() const {
  OpaqueWindowPtr* window = GetDialogWindowRef();
  return window != nullptr ? EventDispatcher::GetDialogBoss(window) : nullptr;
}

void CDialogItemRef::Hit() {}

void CDialogItemRef::Show() { Show(true); }
void CDialogItemRef::Hide() { Show(false); }

void CDialogItemRef::Show(bool visible) {
  if (mVisible == visible) return;
  mVisible = visible;
  if (mControl != nullptr) {
    if (visible)
      ShowControl(mControl);
    else
      HideControl(mControl);
  }
  Invalidate(0);
}

// State 0 is disabled, 1 enabled and 2 latent. The control is deactivated only for 0, while
// IsEnabled() holds only for 1, so a latent item is passed over by the container's hit search and
// drawn with the inactive theme.
void CDialogItemRef::Enable(SInt32 state) {
  if (mEnableState == state) return;
  mEnableState = state;
  if (mControl != nullptr) {
    CDialogItemDrawer drawer(this);
    if (state != 0)
      ActivateControl(mControl);
    else
      DeactivateControl(mControl);
  }
  Invalidate(0);
}

bool CDialogItemRef::IsTarget() const {
  return mDialogRef != nullptr && mDialogRef->GetTarget() == this;
}

// On release the host's keyboard focus is cleared only while this window still holds it, so that a
// late call cannot take the focus from another window.
void CDialogItemRef::BeTarget(bool on) {
  OpaqueWindowPtr* window = GetWindowRef();
  IDialogHost& host = DialogHost();
  if (on) {
    if (window != nullptr) SetUserFocusWindow(window);
    if (host.ManagesKeyboardFocus(window)) host.SetWindowWithKeyboardFocus(window);
  } else if (host.ManagesKeyboardFocus(window) && host.GetWindowWithKeyboardFocus() == window) {
    host.SetWindowWithKeyboardFocus(nullptr);
  }
}

void CDialogItemRef::SetDefaultItem() const {
  if (mControl == nullptr) return;
  const Boolean isDefault = true;
  SetControlData(mControl, 0, kControlPushButtonDefaultTag, sizeof(isDefault), &isDefault);
}

void CDialogItemRef::SetText(const std::string& text) {
  if (text == mText) return;
  mText = text;
  if (mControl != nullptr) {
    CDialogItemDrawer drawer(this);
    CUniString title = SystemText(text);
    SetControlTitleWithCFString(mControl, title);
  }
}

SInt32 CDialogItemRef::GetValue() const {
  if (mControl != nullptr) return static_cast<SInt16>(GetControlValue(mControl));
  return mValue;
}

// mValue keeps all 32 bits, but the control receives only the low 16, read as signed: 70000 is
// passed as 4464 and 65535 as -1. GetValue() answers from the control when there is one.
void CDialogItemRef::SetValue(SInt32 value) {
  mValue = value;
  if (mControl != nullptr) {
    CDialogItemDrawer drawer(this);
    SetControlValue(mControl, static_cast<SInt16>(static_cast<UInt32>(value) & 0xFFFF));
  }
}

void CDialogItemRef::SetFontAttribute(YORMFont font) {
  mFont = font;
  if (mControl == nullptr) return;
  ControlFontStyleRec style{};
  style.flags = kControlUseFontMask;
  switch (font) {
    case kYORMLabelFont: style.font = -5; break;
    case kYORMSmallBoldFont: style.font = -3; break;
    case kYORMSmallSystemFont: style.font = -2; break;
    default: style.font = -1; break;
  }
  SetControlFontStyle(mControl, &style);
}

CRect CDialogItemRef::GetBounds() const {
  CRect r;
  GetBoundsRect(r);
  return r;
}

void CDialogItemRef::SetBoundsRect(const CRect& r) {
  if (r == mBounds) return;
  if (mControl == nullptr) {
    // Without a control the item clears its own old place. Invalidate(inset) reads the bounds
    // current at the call, so it runs once before mBounds changes and once after. The negative
    // inset widens the area: a left edge at 10 becomes 6, or 4 for the target.
    const SInt32 inset = IsTarget() ? -6 : -4;
    Invalidate(inset);
    CRect grown(mBounds);
    grown.Inset(inset, inset);
    Erase(grown);
    mBounds = r;
    Invalidate(inset);
    return;
  }
  CDialogItemDrawer drawer(this);
  mBounds = r;
  // Hiding before and showing after makes the control leave its old place and appear once at the
  // new one; a hidden item stays hidden throughout.
  if (mVisible) HideControl(mControl);
  MoveControl(mControl, Trunc16(r.left), Trunc16(r.top));
  SizeControl(mControl, Trunc16(r.Width()), Trunc16(r.Height()));
  if (mVisible) ShowControl(mControl);
}

void CDialogItemRef::Move(SInt32 dx, SInt32 dy) {
  if (dx == 0 && dy == 0) return;
  CRect r(mBounds);
  r.Offset(dx, dy);
  SetBoundsRect(r);
}

void CDialogItemRef::Size(SInt32 w, SInt32 h) {
  if (mBounds.Width() == w && mBounds.Height() == h) return;
  CRect r(mBounds);
  r.right = r.left + w;
  r.bottom = r.top + h;
  SetBoundsRect(r);
}

// The item's rectangle with its corner moved to 0,0: left 10, top 20, right 110, bottom 50 gives
// 0, 0, 100, 30. The point and rectangle conversions below use another local system, that of the
// container's window.
void CDialogItemRef::GetLocalRect(CRect& r) const {
  r = mBounds;
  r.Offset(-mBounds.left, -mBounds.top);
}

void CDialogItemRef::SetLocalRect(const CRect& r) {
  CRect b(mBounds);
  b.right = b.left + r.Width();
  b.bottom = b.top + r.Height();
  SetBoundsRect(b);
}

void CDialogItemRef::LocalToScreenPoint(CPoint& p) const {
  if (mDialogRef) mDialogRef->LocalToScreenPoint(p);
}
void CDialogItemRef::ScreenToLocalPoint(CPoint& p) const {
  if (mDialogRef) mDialogRef->ScreenToLocalPoint(p);
}
void CDialogItemRef::LocalToScreenRect(CRect& r) const {
  if (mDialogRef) mDialogRef->LocalToScreenRect(r);
}
void CDialogItemRef::ScreenToLocalRect(CRect& r) const {
  if (mDialogRef) mDialogRef->ScreenToLocalRect(r);
}

// The caller owns the drawer and must return it to DestroyDrawer(); null means the item has no
// window. The graphic state is saved before the first change so that it can be restored later, and
// the unique_ptr frees the drawer if a later call throws.
CDrawer* CDialogItemRef::CreateDrawer(bool& flag) const {
  flag = false;
  OpaqueWindowPtr* window = GetWindowRef();
  if (window == nullptr) return nullptr;
  auto drawer = std::make_unique<CDrawer>(GetWindowPort(window));
  drawer->SaveGraphicState();
  drawer->SetPenWidth(1);
  drawer->SetFont(GetFontAttribute());
  const bool active = IsEnabled();
  const SInt16 depth = GetMinWindowDepth(window);
  SetThemeWindowBackground(window,
                           active ? kThemeBrushDialogBackgroundActive
                                  : kThemeBrushDialogBackgroundInactive,
                           false);
  SetThemeTextColorForWindow(window, active, depth, true);
  if (mControl != nullptr) {
    SetUpControlBackground(mControl, depth, true);
    ControlKind kind{};
    if (GetControlKind(mControl, &kind) == noErr) {
      const OSType k = kind.kind;
      if (k != 'push' && k != 'cbox' && k != 'popb' && k != 'rdio' && k != 'sbar')
        SetUpControlTextColor(mControl, depth, true);
    }
  }
  CRGBColor colour;
  GetRGBColorAttribute(colour);
  // Black stands for no colour of the item's own, so the theme's text colour stays. Another colour
  // is set last in order to override the theme's.
  if (colour != kYORMBlackColor) drawer->SetRGBColor(colour);
  return drawer.release();
}

void CDialogItemRef::DestroyDrawer(CDrawer* drawer, bool) const {
  if (drawer == nullptr) return;
  drawer->RestoreGraphicState();
  delete drawer;
}

void CDialogItemRef::Draw() {
  if (mControl == nullptr) return;
  CDialogItemDrawer drawer(this);
  DrawControlInCurrentPort(mControl);
}

void CDialogItemRef::Erase(const CRect& r) {
  CDialogItemDrawer drawer(this);
  if (static_cast<CDrawer*>(drawer) == nullptr) return;
  drawer->Erase(r);
}

void CDialogItemRef::Erase(const CRegion& rgn) {
  CDialogItemDrawer drawer(this);
  if (static_cast<CDrawer*>(drawer) == nullptr) return;
  drawer->Erase(rgn);
}

namespace {
// The item's bounds for erasing and invalidating: a default button outside
// the Aqua appearance draws its ring 4 pixels out.
CRect GrownBounds(const CDialogItemRef& item, SInt32 inset) {
  CRect r;
  item.GetBoundsRect(r);
  CDialogRef* dialog = item.GetDialogRef();
  if (item.GetControl() != nullptr && !util::DrawingWithAqua() && dialog != nullptr &&
      dialog->GetDefaultItem() == &item)
    r.Inset(-4, -4);
  // The two insets add up: for a default button with its left edge at 100, an inset of -4 gives
  // 92.
  r.Inset(inset, inset);
  return r;
}
}  // namespace

void CDialogItemRef::Erase(SInt32 inset) { Erase(GrownBounds(*this, inset)); }

void CDialogItemRef::Invalidate(SInt32 inset) const { Invalidate(GrownBounds(*this, inset)); }

void CDialogItemRef::Invalidate(const CRect& r) const {
  OpaqueWindowPtr* window = GetWindowRef();
  if (window == nullptr) return;
  CSavePort port(window);
  CRegion visible = GetWindowVisibleRegion(window);
  // An empty visible region, which CDialogRef::Init sets while it builds the items, makes this
  // call do nothing. Otherwise the whole of r is invalidated, not just its visible part.
  if (visible.Intersects(r)) InvalWindowRect(window, r);
}

void CDialogItemRef::Invalidate(const CRegion& rgn) const {
  OpaqueWindowPtr* window = GetWindowRef();
  if (window == nullptr) return;
  CSavePort port(window);
  CRegion visible = GetWindowVisibleRegion(window);
  visible &= rgn;
  if (!visible.IsEmpty()) InvalWindowRgn(window, rgn);
}

bool CDialogItemRef::Track(CTrackerRef&) { return false; }
bool CDialogItemRef::AdjustCursor(CTrackerRef&) { return false; }

void CDialogItemRef::EmbedDialogItemIntoContainerItem(CDialogItemRef* container) {
  if (container == nullptr || mControl == nullptr || container->mControl == nullptr) return;
  EmbedControl(mControl, container->mControl);
}

ControlPartCode CDialogItemRef::TrackClick(CTrackerRef& tracker) {
  if (mControl == nullptr) return 0;
  // The drawer lives until the method returns, so Hit() runs inside its scope and must not delete
  // the item: the drawer's destructor still calls it.
  CDialogItemDrawer drawer(this);
  CPoint p;
  tracker.GetPoint(p);
  ScreenToLocalPoint(p);
  const Point local = p;
  const ControlPartCode part =
      HandleControlClick(mControl, local, tracker.GetEvent().modifiers,
                         kControlActionUseOwn);
  if (part != 0) Hit();
  return part;
}

OSStatus CDialogItemRef::MyControlEventHandler(EventHandlerCallRef callRef, EventRef event,
                                               CDialogItemRef* item) {
  if (item == nullptr || !item->IsInitialized() || GetEventClass(event) != kEventClassControl)
    return eventNotHandledErr;
  if (GetEventKind(event) == kEventControlDraw) {
    CDialogItemDrawer drawer(item);
    // True lets the control's standard drawing follow while the drawer's settings are in force;
    // false means the event ends here without it.
    if (item->PreDrawControl(drawer)) return CallNextEventHandler(callRef, event);
    return noErr;
  }
  return eventNotHandledErr;
}

OSStatus CDialogItemRef::ControlEventHandlerEntry(EventHandlerCallRef callRef, EventRef event,
                                                  void* item) {
  // A C++ exception must not run through the Toolbox code that calls this handler, so it is turned
  // into an unhandled event.
  try {
    return MyControlEventHandler(callRef, event, static_cast<CDialogItemRef*>(item));
  } catch (...) {
    return eventNotHandledErr;
  }
}

void CDialogItemRef::InstallControlHandler() {
  // A UPP that is already set makes further calls do nothing. The handler receives the bare
  // `this`, so the control must not outlive the item; the destructor disposes it.
  if (mControl == nullptr || mControlHandlerUPP != nullptr) return;
  mControlHandlerUPP = NewEventHandlerUPP(&ControlEventHandlerEntry);
  const EventTypeSpec types[] = {{kEventClassControl, kEventControlHit},
                                 {kEventClassControl, kEventControlDraw}};
  InstallControlEventHandler(mControl, mControlHandlerUPP, 2, types, this, nullptr);
}

CDialogItemDrawer::CDialogItemDrawer(const CDialogItemRef* item) : mDialogItem(item) {
  if (mDialogItem != nullptr) mDrawer = mDialogItem->CreateDrawer(mDrawerFlag);
}

CDialogItemDrawer::~CDialogItemDrawer() {
  if (mDialogItem != nullptr) mDialogItem->DestroyDrawer(mDrawer, mDrawerFlag);
}

CDrawer* CDialogItemDrawer::operator->() const {
  if (mDrawer == nullptr) throw CException("CDialogItemDrawer::operator -> () - mDrawer is nil", 0);
  return mDrawer;
}

CDialogItemDrawer::operator CDrawer*() const {
  if (mDrawer == nullptr)
    throw CException("CDialogItemDrawer::operator CDrawer*() - mDrawer is nil", 0);
  return mDrawer;
}
