#include "module/ui/KelvanePalette.h"

#include <cmath>

#include "dialogs/CDialogBoss.h"
#include "dialogs/ControlsHost.h"
#include "foundation/CException.h"
#include "module/KelvaneObj.h"
#include "module/controller/CPageItemIEController.h"
#include "toolbox/CarbonEvents.h"
#include "toolbox/MacWindows.h"

namespace {

// The palette's title is the first string of the module's texts.
constexpr SInt32 kModuleStrings = 20000;
constexpr SInt32 kPaletteTitleIndex = 0;
// The Appearance Manager's chasing-arrows indicator.
constexpr SInt16 kChasingArrowsProc = 112;
// How long one busy step lets the event loop run.
constexpr double kBusyEventTime = 0.001;

}  // namespace

// ---------------------------------------------------------------------------
// CFlyOutMenu

CFlyOutMenu::CFlyOutMenu(KelvanePalette* palette, SInt32 menuID) : CFlyOutPopUp(palette, menuID), mPalette(palette) {}

CFlyOutMenu::~CFlyOutMenu() = default;

void CFlyOutMenu::UpdateMenu() {
  if (mPalette != nullptr) mPalette->UpdateFlyoutMenu(this);
}

// ---------------------------------------------------------------------------
// KelvanePalette

KelvanePalette::KelvanePalette(OpaqueWindowPtr* window) : CDialogRef(window) {
  SetDialogFont(kYORMApplicationFont);
}

KelvanePalette::KelvanePalette(LStream* stream) : CDialogRef(stream) { SetDialogFont(kYORMApplicationFont); }

KelvanePalette::~KelvanePalette() { ReleaseFlyOutMenu(); }

void KelvanePalette::ReleaseFlyOutMenu() {
  // The tab made its fly-out menu and owns it: the tabbed boss shows it but
  // never takes it over, and a tab made and dropped again while the palette
  // is built (and the tab shown at quit) must give it back.
  CFlyOutPopUp* menu = mFlyOutMenu;
  mFlyOutMenu = nullptr;
  delete menu;
}

void KelvanePalette::InitSelf() {
  SetMinWidth(kMinWidth);
  SetMinHeight(kMinHeight);
  SetMaxWidth(kMaxSize);
  SetMaxHeight(kMaxSize);
  InitBusyTimeResources();
  KelvaneObj* obj = KelvaneObj::GetKelvaneObj();
  mController = obj != nullptr ? obj->GetPageItemIEController() : nullptr;
  if (mController == nullptr) throw CException("CPageItemIEController is nil (KelvanePalette::InitSelf)", 0);
  if (CDialogBoss* boss = GetDialogBoss()) boss->SetTitle(obj->GetStringByIndex(kModuleStrings, kPaletteTitleIndex));
}

void KelvanePalette::DestroySelf() {
  DeleteBusyTimeResources();
  ReleaseFlyOutMenu();
  if (mController != nullptr) mController->RemoveListener(this);
}

bool KelvanePalette::IsWindowShown() const { return mWindow != nullptr && IsWindowVisible(mWindow); }

bool KelvanePalette::IsFlyOutMenu(const void* data) const {
  // Items send themselves as dialog items.
  CFlyOutPopUp* menu = GetFlyOutMenu();
  return data != nullptr && menu != nullptr && data == static_cast<const void*>(static_cast<CDialogItemRef*>(menu));
}

void KelvanePalette::ListenToMessage(SInt32 message, void*) {
  // A hidden palette neither shows its busy state nor follows the host's
  // tool-tip preference.
  if (!IsWindowShown()) return;
  CDrawer drawer(GetWindowPort(mWindow));
  CSaveGraphicState saveState(&drawer);
  switch (message) {
    case kBusyBegins:
      BeginBusyTime(drawer);
      break;
    case kBusyStep:
      BusyTime(drawer);
      break;
    case kBusyEnds:
      EndBusyTime(drawer);
      break;
    default:
      break;
  }
  const bool toolTips = ControlsHost().ToolTipPreference() != 0;
  if (toolTips != AreToolTipsEnabled()) EnableToolTips(toolTips);
}

SInt32 KelvanePalette::BusyLeft() const {
  CRect bounds;
  GetBoundsRect(bounds);
  return static_cast<SInt32>(std::trunc(static_cast<double>(bounds.Width()) - kBusyRightOffset));
}

void KelvanePalette::Size(SInt32, SInt32) {
  // The tabs lay their items out themselves; only the indicator moves here.
  if (mBusyControl == nullptr) return;
  const SInt32 left = BusyLeft();
  if (IsControlVisible(mBusyControl)) {
    HideControl(mBusyControl);
    MoveControl(mBusyControl, SInt16(left), 0);
    ShowControl(mBusyControl);
  } else {
    MoveControl(mBusyControl, SInt16(left), 0);
  }
}

void KelvanePalette::UpdateFlyoutMenu(CFlyOutPopUp*) {}

void KelvanePalette::BeginBusyTime(CDrawer&) {
  if (mBusyControl != nullptr || mWindow == nullptr) return;
  const SInt32 left = BusyLeft();
  Rect r;
  r.top = 0;
  r.left = SInt16(left);
  r.bottom = SInt16(kBusySize);
  r.right = SInt16(left + kBusySize);
  const unsigned char emptyTitle[1] = {0};
  mBusyControl = NewControl(mWindow, &r, emptyTitle, false, 0, 0, 0, kChasingArrowsProc, 0);
}

void KelvanePalette::BusyTime(CDrawer&) {
  if (mBusyControl == nullptr) return;
  if (!IsControlVisible(mBusyControl)) ShowControl(mBusyControl);
  RunCurrentEventLoop(kBusyEventTime);
}

void KelvanePalette::EndBusyTime(CDrawer&) {
  if (mBusyControl != nullptr && IsControlVisible(mBusyControl)) HideControl(mBusyControl);
}

void KelvanePalette::InitBusyTimeResources() { mBusyControl = nullptr; }

void KelvanePalette::DeleteBusyTimeResources() {
  if (mBusyControl != nullptr) DisposeControl(mBusyControl);
  mBusyControl = nullptr;
}
