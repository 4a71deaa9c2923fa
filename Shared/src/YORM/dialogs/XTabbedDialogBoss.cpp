#include "dialogs/XTabbedDialogBoss.h"

#include "dialogs/CDialogRef.h"
#include "dialogs/CTabStrip.h"
#include "foundation/LHandleStream.h"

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

void XTabbedDialogBoss::TabBecameCurrent(SInt32 classID) { HostBoundServices().TabBecameCurrent(this, classID); }

void XTabbedDialogBoss::TabLeft(SInt32 classID) { HostBoundServices().TabLeft(this, classID); }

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
