// The module's own dialogs opened from its compiled resources inside this
// test program: the host stand-in behind the group handles, a main object
// (preferences, style store, strings), and modal bosses that make the
// dialogs' windows from their 'DLOG' and the containers through the class
// registry, as the toolkit opens every child dialog.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "LiveHost.h"
#include "ModuleTestSupport.h"
#include "dialogs/BossStreamDatabase.h"
#include "dialogs/CDialogBoss.h"
#include "dialogs/CDialogItemRef.h"
#include "dialogs/CDialogRef.h"
#include "dialogs/EventDispatcher.h"
#include "dialogs/URegistrar.h"
#include "foundation/CMemoryDatabase.h"
#include "foundation/CSession.h"
#include "host/QZEntry.h"
#include "module/KelvaneObj.h"
#include "module/ui/CNameDialogs.h"
#include "module/ui/CPrefsDialog.h"
#include "module/ui/CStyleDialog.h"
#include "module/ui/EffectsDialogBoss.h"
#include "module/ui/EffectsTabDialog.h"
#include "module/styles/CEffectSettings.h"
#include "module/ui/ModuleDialogs.h"
#include "toolbox/Files.h"
#include "toolbox/MacWindows.h"
#include "toolbox/Resources.h"
#include "toolbox/testing.h"

namespace uitest {

// The modal boss of the module's child dialogs in this program: its window
// comes from the 'DLOG' of the dialog it holds.
class ModalBoss : public CDialogBoss, public CModalDialog {
public:
  static constexpr UInt32 kClassID = 'xbs1';
  explicit ModalBoss(LStream* stream) : CDialogBoss(stream) { sMade.push_back(this); }
  ModalBoss(UInt32 container, const std::string& title) : CDialogBoss(container, title) { sMade.push_back(this); }
  ~ModalBoss() override { std::erase(sMade, this); }
  UInt32 GetClassID() const override { return kClassID; }
  SInt32 GetDialogID() const override {
    switch (GetDialogRefClassID()) {
      case CNameDialog::kClassID: return CNameDialog::kDialogID;
      case CNameStyleDialog::kClassID: return CNameStyleDialog::kDialogID;
      case CPrefsDialog::kClassID: return CPrefsDialog::kDialogID;
      case CStyleDialog::kClassID: return CStyleDialog::kDialogID;
      default: return 0;
    }
  }
  // Every modal boss alive, oldest first.
  static inline std::vector<ModalBoss*> sMade;
};

// An effects dialog that is not opened (no window, no controller): a parent
// for the dialogs that behave differently under it.
class EffectsParent {
public:
  EffectsParent() : mBoss(new EffectsDialogBoss(static_cast<LStream*>(nullptr))) {}
  ~EffectsParent() { mBoss->SetDialogRef(nullptr); }
  EffectsParent(const EffectsParent&) = delete;
  EffectsParent& operator=(const EffectsParent&) = delete;
  EffectsDialogBoss& Boss() { return *mBoss; }

private:
  std::unique_ptr<EffectsDialogBoss> mBoss;
};

// A tab of the effects dialog that records the settings applied to it and
// whether its boss let the canvas follow at that moment.
class ProbeTab : public EffectsTabDialog {
public:
  explicit ProbeTab(EffectsDialogBoss& boss) : EffectsTabDialog(static_cast<OpaqueWindowPtr*>(nullptr)), mBoss(boss) {}
  UInt32 GetClassID() const override { return 'prob'; }
  SInt32 GetDialogID() const override { return 0; }
  CFrame* GetPanelFrame() override { return nullptr; }
  void Apply(SInt32) override {}
  void ActivateEffect(bool) override {}
  void ApplyEffects(const CEffectSettings& settings) override {
    applied.push_back(settings);
    canvasFlags.push_back(mBoss.GetUpdateCanvasSize());
  }
  std::vector<CEffectSettings> applied;
  std::vector<bool> canvasFlags;

private:
  EffectsDialogBoss& mBoss;
};

class UIDialogTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { moduletest::OpenModuleResources(); }
  void SetUp() override {
    ASSERT_TRUE(live.SetUp());
    CSession::Instance()->SetLanguageID(0);
    mBossStates.Open(CDatabase::kReadWrite);
    SetBossStreamDatabase(&mBossStates);
    obj = std::make_unique<KelvaneObj>();
    mSavedObj = qzobj;
    qzobj = obj.get();
    obj->XSwitchLanguage(0);
    RegisterModuleDialogs();
    // In place of the host-bound boss: this program has no host windows.
    URegistrar::RegisterClass(ModalBoss::kClassID,
                              [](LStream* s) -> void* { return static_cast<CDialogBoss*>(new ModalBoss(s)); });
  }
  void TearDown() override {
    while (!ModalBoss::sMade.empty()) {
      ModalBoss* boss = ModalBoss::sMade.back();
      boss->Destroy();
      delete boss;
    }
    qzobj = mSavedObj;
    obj.reset();
    SetBossStreamDatabase(nullptr);
    while (WindowRef w = GetWindowList()) DisposeWindow(w);
  }

  // Opens a dialog of the class in a new modal boss under `parent`.
  template <class Dialog>
  Dialog* Open(CDialogBoss* parent = nullptr) {
    auto* boss = new ModalBoss(Dialog::kClassID, "Untitled");
    boss->SetParentDialogBoss(parent);
    try {
      boss->Init();
    } catch (...) {
      boss->Destroy();
      delete boss;
      throw;
    }
    return dynamic_cast<Dialog*>(boss->GetDialogRef());
  }
  // The youngest modal boss's dialog, as a Dialog (null when it is not one).
  template <class Dialog>
  static Dialog* Youngest() {
    return ModalBoss::sMade.empty() ? nullptr : dynamic_cast<Dialog*>(ModalBoss::sMade.back()->GetDialogRef());
  }
  // What an item does when the user changes it: the message its listeners
  // hear.
  static void Hit(CDialogItemRef* item) {
    ASSERT_NE(item, nullptr);
    item->BroadcastMessage(kYORMItemHitMessage, item);
  }
  // The messages the host was asked to show, by their numbers.
  std::vector<std::string> ErrorAlerts() { return live.Calls("error.14"); }

  hosttest::LiveHost live;
  std::unique_ptr<KelvaneObj> obj;
  qzObj* mSavedObj = nullptr;
  CMemoryDatabase mBossStates;
};

}  // namespace uitest
