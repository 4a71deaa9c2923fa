// Tabbed dialog bosses bound to the host's dialog manager: the modal tabbed
// dialog (the base of the module's modal effects dialog) and the floating
// palettes, whose tabs are palette commands of the host interface.  They
// tell the host when a tab joins, leaves or becomes current, let tabs be
// torn off onto the desktop, and hand a torn-off tab to the host, which
// opens it as a palette of its own.
#pragma once

#include "dialogs/CTabbedDialogBoss.h"
#include "dialogs/XDialogBoss.h"

class XTabbedDialogBoss : public XDialogBoss, public CTabbedDialogBoss {
public:
  static constexpr UInt32 kClassID = 'xbs0';
  static constexpr SInt32 kDialogID = 29800;

  XTabbedDialogBoss(UInt32 dialogRefClassID, const std::string& title);
  explicit XTabbedDialogBoss(LStream* stream);

  UInt32 GetClassID() const override { return kClassID; }
  SInt32 GetDialogID() const override { return kDialogID; }
  // With `allocate`, Init makes the window itself instead of taking the
  // host's (a torn-off tab's new palette).
  virtual void AllocateWindow(bool allocate) { mOwnsWindow = allocate; }

  void Init() override;
  void Init(LStream& stream) override;
  void Destroy() override;
  void Save(LStream& stream) override;
  bool IsTabbed() const override { return true; }

  // The tab part, one for both bases.
  SInt32 GetTabCount() const override { return CTabbedDialogBoss::GetTabCount(); }
  SInt32 GetTabClassID(SInt32 index) const override { return CTabbedDialogBoss::GetTabClassID(index); }
  SInt32 GetCurrentTabClassID() const override { return CTabbedDialogBoss::GetCurrentTabClassID(); }
  void ChangeTabByClassID(SInt32 classID) override { CTabbedDialogBoss::ChangeTabByClassID(classID); }
  CDialogRef* GetTabDialogRef(SInt32 classID) const override;

protected:
  void TabBecameCurrent(SInt32 classID) override;
  void TabLeft(SInt32 classID) override;
  void TabJoined(SInt32 classID) override;
  CTabbedDialogBoss* MakeTornOffBoss(LStream& stream) override;
  bool HandOverTornOffTab(SInt32 classID, CTabbedDialogBoss* newBoss) override;
};

class XModalTabbedDialogBoss : public XTabbedDialogBoss, public CModalDialog {
public:
  XModalTabbedDialogBoss(UInt32 dialogRefClassID, const std::string& title);
  explicit XModalTabbedDialogBoss(LStream* stream);
};

class XFloatingTabbedDialogBoss : public XTabbedDialogBoss, public CFloatingDialog {
public:
  static constexpr UInt32 kClassID = 'xbs3';
  static constexpr SInt32 kDialogID = 29900;

  XFloatingTabbedDialogBoss(UInt32 dialogRefClassID, const std::string& title);
  explicit XFloatingTabbedDialogBoss(LStream* stream);

  UInt32 GetClassID() const override { return kClassID; }
  SInt32 GetDialogID() const override { return kDialogID; }
  // Named after the palette's first tab, as the host keeps its tab lists.
  std::string GetBossStreamResourceName(const CDialogBoss* boss) override;
};

// Registration of a host-bound tabbed boss class: among the dialog bosses,
// the host-bound bosses and the tabbed bosses (a torn-off tab's palette is
// made through the last).
template <class T>
class TXTabbedDialogBossRegistrar {
public:
  TXTabbedDialogBossRegistrar() = delete;
  static void Register() {
    TXDialogBossRegistrar<T>::Register();
    RegisterTabbedDialogBossClass(T::kClassID, &CreateTabbed);
  }
  static CTabbedDialogBoss* CreateTabbed(LStream* stream) { return new T(stream); }
};
