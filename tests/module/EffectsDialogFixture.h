// The effects dialog over the example poster: the main object and its
// controller on a live host, the dialog in a window the "host" made, and
// reaching its tabs and fields.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ModuleTestSupport.h"
#include "PageEngineFixture.h"
#include "dialogs/BossStreamDatabase.h"
#include "dialogs/CPreviewItem.h"
#include "dialogs/CTextEdit.h"
#include "dialogs/CTrackerRef.h"
#include "dialogs/ControlsHost.h"
#include "dialogs/EventDispatcher.h"
#include "effects/CLayerEffectsCollection.h"
#include "foundation/CMemoryDatabase.h"
#include "foundation/CSession.h"
#include "host/QZColours.h"
#include "host/QZEntry.h"
#include "module/KelvaneObj.h"
#include "module/controller/CPageItemIEController.h"
#include "module/styles/CEffectSettings.h"
#include "module/ui/EffectsDialogBoss.h"
#include "module/ui/EffectsTabDialog.h"
#include "toolbox/Events.h"
#include "toolbox/MacWindows.h"
#include "toolbox/testing.h"

namespace moduletest {

// The host's valid colours as the pop-ups list them, from the host
// stand-in's colour list.
class ColourListHost : public IControlsHost {
public:
  std::vector<NamedColor> ValidColors() const override {
    std::vector<NamedColor> out;
    for (SInt16 id = qzutil::GetFirstValidColor(nullptr); id >= 0; id = qzutil::GetNextValidColor(nullptr, id)) {
      NamedColor c;
      c.name = qzutil::GetColorNameFromColorID(id);
      qzutil::getrgbfromcolor(id, &c.rgb);
      if (!c.name.empty()) out.push_back(c);
    }
    return out;
  }
};

// Events at points of a tab's own, on the screen, fed to a tracker.
class TabEvents {
public:
  TabEvents(CDialogRef* tab, CTrackerRef& tracker) : mTracker(tracker) { tab->LocalToScreenPoint(mOrigin); }
  void operator()(EventKind what, double x, double y) const {
    EventRecord e{};
    e.what = what;
    e.where.h = SInt16(mOrigin.x + x);
    e.where.v = SInt16(mOrigin.y + y);
    e.when = 1000;
    mTracker(&e);
  }

private:
  CTrackerRef& mTracker;
  CPoint mOrigin = CPoint(0, 0);
};

class EffectsDialogFixture : public PageEngineTest {
protected:
  static void SetUpTestSuite() { OpenModuleResources(); }
  void SetUp() override {
    PageEngineTest::SetUp();
    tbtest::SetTicks(10000);
    CSession::Instance()->SetLanguageID(0);
    mDatabase.Open(CDatabase::kReadWrite);
    SetBossStreamDatabase(&mDatabase);
    SetControlsHost(&mColours);
    mObj = std::make_unique<KelvaneObj>();
    qzobj = mObj.get();
    mObj->XPreFlight();
    ASSERT_NE(Controller(), nullptr);
  }
  void TearDown() override {
    if (mBoss != nullptr && EventDispatcher::FindDialogBossByID(mBossID) == mBoss) {
      mBoss->Destroy();
      delete mBoss;
    }
    mBoss = nullptr;
    qzobj = nullptr;
    mObj.reset();
    SetControlsHost(nullptr);
    SetBossStreamDatabase(nullptr);
    while (WindowRef w = GetWindowList()) DisposeWindow(w);
  }

  CPageItemIEController* Controller() const { return mObj->GetPageItemIEController(); }

  // Layers of the boxes, all of them chosen.
  std::vector<CLayerID> AddLayers(const std::vector<SInt32>& boxes) {
    Controller()->AddMultipleLayers(boxes);
    std::vector<CLayerID> ids;
    for (SInt32 box : boxes) {
      const CPageItemEntry* entry = Controller()->Find(box);
      EXPECT_NE(entry, nullptr) << box;
      if (entry != nullptr) ids.push_back(entry->GetLayerID());
    }
    Controller()->SetActiveLayers(ids);
    return ids;
  }

  // The boss Open puts in the window.
  virtual EffectsDialogBoss* MakeBoss() { return new EffectsDialogBoss(nullptr); }

  // The dialog in a window the "host" made, showing its first tab.
  EffectsDialogBoss* Open() {
    const Rect bounds{60, 60, 60 + 420 + 40, 60 + 420};
    WindowRef window = nullptr;
    EXPECT_EQ(CreateNewWindow(kMovableModalWindowClass, kWindowStandardHandlerAttribute, &bounds, &window), noErr);
    mBoss = MakeBoss();
    mBoss->SetWindowRef(window);
    mBoss->Init();
    mBossID = mBoss->GetBossID();
    return mBoss;
  }
  template <class Tab>
  Tab* Shown() const {
    return dynamic_cast<Tab*>(mBoss->GetDialogRef());
  }
  template <class Tab>
  Tab* ShowTab(SInt32 index) {
    mBoss->ChangeTab(index);
    return Shown<Tab>();
  }
  static CTextEdit* Field(CDialogRef* tab, SInt32 id) { return dynamic_cast<CTextEdit*>(tab->GetItem(id)); }
  // Types a value into a field and lets it apply, as when the typing ends.
  static void Type(EffectsTabDialog* tab, SInt32 id, double value) {
    CTextEdit* f = Field(tab, id);
    ASSERT_NE(f, nullptr) << id;
    f->SetTextValue(value);
    tab->ListenToMessage(kYORMItemHitMessage, static_cast<CDialogItemRef*>(f));
  }
  // A preview item (item 900, 100 x 100 at the tab's origin) on the tab.
  static CPreviewItem* AddPreview(CDialogRef* tab) {
    auto* preview = new CPreviewItem(tab, CRect(0, 0, 100, 100));
    tab->SetItem(preview, 900);
    return preview;
  }
  CEffectSettings& Working() const { return *mBoss->GetEffectSettings(); }
  CLayerEffectsCollection& WorkingSet() const { return *Working().GetLayerEffects(); }

  CMemoryDatabase mDatabase;
  ColourListHost mColours;
  std::unique_ptr<KelvaneObj> mObj;
  EffectsDialogBoss* mBoss = nullptr;
  UInt32 mBossID = 0;
};

}  // namespace moduletest
