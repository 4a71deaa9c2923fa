#include "dialogs/XTabbedDialogBoss.h"

#include "dialogs/CDialogRef.h"
#include "dialogs/CTabStrip.h"
#include "dialogs/DialogHost.h"
#include "dialogs/EventDispatcher.h"
#include "foundation/LHandleStream.h"
#include "toolbox/AppleEvents.h"

namespace {

// Asks the own process's close handling to close the boss once the code
// that asked has returned (its window's last tab has just left it, so no
// container is left to ask).  Answers whether the request went out.
bool RequestClose(CDialogBoss* boss) {
  ProcessSerialNumber self{};
  if (GetCurrentProcess(&self) != noErr) return false;
  AEDescObj address;
  if (AECreateDesc(typeProcessSerialNumber, &self, sizeof(self), &address) != noErr) return false;
  AEDescObj event;
  if (AECreateAppleEvent(DialogHost().GetDeveloperID(), kQueryCloseDialogBossEventID, &address,
                         kAutoGenerateReturnID, kAnyTransactionID, &event) != noErr)
    return false;
  AEDescObj list;
  if (AECreateList(nullptr, 0, false, &list) != noErr) return false;
  const SInt32 bossID = static_cast<SInt32>(boss->GetBossID());
  const Boolean force = true;
  if (AEPutPtr(&list, 1, typeSInt32, &bossID, sizeof(bossID)) != noErr) return false;
  if (AEPutPtr(&list, 2, typeBoolean, &force, sizeof(force)) != noErr) return false;
  if (AEPutParamDesc(&event, keyDirectObject, &list) != noErr) return false;
  AEDescObj reply;
  return AESend(&event, &reply, kAENoReply, kAEHighPriority, kNoTimeOut, nullptr, nullptr) == noErr;
}

}  // namespace

XTabbedDialogBoss::XTabbedDialogBoss(UInt32 dialogRefClassID, const std::string& title)
    : CDialogBoss(dialogRefClassID, title),
      XDialogBoss(dialogRefClassID, title),
      CTabbedDialogBoss(SInt32(dialogRefClassID), title) {
  // The host supplies the window unless told otherwise.
  mOwnsWindow = false;
}

XTabbedDialogBoss::XTabbedDialogBoss(LStream* stream)
    : CDialogBoss(stream), XDialogBoss(stream), CTabbedDialogBoss(stream) {
  mOwnsWindow = false;
}

void XTabbedDialogBoss::Init() {
  LHandleStream empty(LStream::kHostEndian);
  Init(empty);
}

void XTabbedDialogBoss::Init(LStream& stream) {
  CTabbedDialogBoss::Init(stream);
  if (CTabDock* dock = GetTabDock()) dock->AllowTearOffTabs(true);
  PositionWindow();
}

void XTabbedDialogBoss::Destroy() {
  if (mCloseRequested)
    XDialogBoss::Destroy();
  else
    CTabbedDialogBoss::Destroy();
}

void XTabbedDialogBoss::Save(LStream& stream) {
  CTabbedDialogBoss::Save(stream);
  HostBoundServices().PaletteSaved();
}

CDialogRef* XTabbedDialogBoss::GetTabDialogRef(SInt32 classID) const {
  // Only the current tab has a container.
  return classID == GetCurrentTabClassID() ? GetDialogRef() : nullptr;
}

void XTabbedDialogBoss::TabBecameCurrent(SInt32 classID) {
  // Only a palette's tabs are commands of the host, whose check marks follow
  // the front tab; the tabs of a modal tabbed dialog are no commands, and
  // the host has nothing to mark for them.
  if (IsPalette()) HostBoundServices().TabBecameCurrent(this, classID);
}

void XTabbedDialogBoss::TabLeft(SInt32 classID) {
  HostBoundServices().TabLeft(this, classID);
  // A palette whose last tab left closes through the host; an emptied
  // window would otherwise stay on screen with nothing in it.
  if (GetTabCount() == 0 && !mCloseRequested && GetWindowRef() != nullptr && RequestClose(this))
    mCloseRequested = true;
}

void XTabbedDialogBoss::TabJoined(SInt32 classID) { HostBoundServices().TabJoined(this, classID); }

CTabbedDialogBoss* XTabbedDialogBoss::MakeTornOffBoss(LStream& stream) {
  CTabbedDialogBoss* torn = CTabbedDialogBoss::MakeTornOffBoss(stream);
  // The torn-off palette has no host window: it makes its own.
  if (auto* hostBound = dynamic_cast<XTabbedDialogBoss*>(torn)) hostBound->AllocateWindow(true);
  return torn;
}

bool XTabbedDialogBoss::HandOverTornOffTab(SInt32 classID, CTabbedDialogBoss*) {
  return HostBoundServices().HandOverTornOffTab(classID);
}

XModalTabbedDialogBoss::XModalTabbedDialogBoss(UInt32 dialogRefClassID, const std::string& title)
    : CDialogBoss(dialogRefClassID, title), XTabbedDialogBoss(dialogRefClassID, title) {}

XModalTabbedDialogBoss::XModalTabbedDialogBoss(LStream* stream) : CDialogBoss(stream), XTabbedDialogBoss(stream) {}

XFloatingTabbedDialogBoss::XFloatingTabbedDialogBoss(UInt32 dialogRefClassID, const std::string& title)
    : CDialogBoss(dialogRefClassID, title), XTabbedDialogBoss(dialogRefClassID, title) {}

XFloatingTabbedDialogBoss::XFloatingTabbedDialogBoss(LStream* stream)
    : CDialogBoss(stream), XTabbedDialogBoss(stream) {}

std::string XFloatingTabbedDialogBoss::GetBossStreamResourceName(const CDialogBoss* boss) {
  const CDialogBoss* named = boss != nullptr ? boss : this;
  if (const auto* palette = dynamic_cast<const XDialogBoss*>(named)) {
    const std::string name = HostBoundServices().GetPaletteStreamName(palette);
    if (!name.empty()) return name;
  }
  return CDialogBoss::GetBossStreamResourceName(boss);
}
