// The main object's idle callback: pending layer updates on a null event,
// a new update delay on any other, nothing while an idle guard is alive;
// and the tracking of a mouse drag in the palette's preview tab while the
// effects dialog is open: the tab sees the mouse-down, every position while
// the button stays down and the mouse-up, and the host's event becomes a
// null event.  The user's mouse is played by the toolbox stand-in's input
// script; the clock is the stand-in's.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../hostapp/TestDocs.h"
#include "LiveHost.h"
#include "dialogs/CDialogBoss.h"
#include "dialogs/CTrackerRef.h"
#include "dialogs/EventDispatcher.h"
#include "foundation/CException.h"
#include "host/QZEntry.h"
#include "host/qzObj.h"
#include "hostapp/DocumentFile.h"
#include "module/KelvaneObj.h"
#include "module/pageitems/CBlockIdle.h"
#include "module/controller/CPageItemIEController.h"
#include "module/controller/CPixelEngineDrawer.h"
#include "module/ui/PreviewTabDialog.h"
#include "toolbox/Events.h"
#include "toolbox/Files.h"
#include "toolbox/MacWindows.h"
#include "toolbox/OSUtils.h"
#include "toolbox/Resources.h"
#include "toolbox/testing.h"
#include "toolbox/testing_cf.h"
#include "toolbox/testing_events.h"

namespace {

// A preview tab that writes down the events it is handed.
class RecordingPreview : public PreviewTabDialog {
public:
  using PreviewTabDialog::PreviewTabDialog;
  SInt32 GetDialogID() const override { return 0; }
  bool Track(CTrackerRef& tracker) override {
    const EventRecord& e = tracker.GetEvent();
    seen.push_back({e.what, e.where.h, e.where.v});
    if (throwMessage != nullptr) throw CException(throwMessage, 1);
    if (throwOther) throw 7;
    return true;
  }
  struct Seen {
    UInt16 what;
    SInt16 h, v;
    bool operator==(const Seen&) const = default;
  };
  std::vector<Seen> seen;
  const char* throwMessage = nullptr;
  bool throwOther = false;
};

class PlainBoss : public CDialogBoss {
public:
  using CDialogBoss::CDialogBoss;
  UInt32 GetClassID() const override { return 'xbs3'; }
  SInt32 GetDialogID() const override { return 0; }
};

class PreviewTracking : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(live.SetUp());
    tbtest::EchoNotifications(false);
    FSSpec file;
    ASSERT_EQ(tbfiles::PathToSpec(KELVANE_RSRC_FILE, &file), noErr);
    const SInt16 before = CurResFile();
    const SInt16 ref = FSpOpenResFile(&file, 1);
    ASSERT_GT(ref, 0);
    UseResFile(before);
    initialqzresfnum = ref;

    main = std::make_unique<KelvaneObj>();
    main->XPreFlight();
    main->XRequestForCommands(0);
    ASSERT_NE(main->GetPageItemIEController(), nullptr);

    // The palette's window at (100, 100) to (400, 300) with its preview tab.
    const Rect bounds{100, 100, 300, 400};
    window = NewCWindow(nullptr, &bounds, reinterpret_cast<ConstStr255Param>("\x07Preview"), true, 0,
                        kFirstWindowOfClass, false, 0);
    ASSERT_NE(window, nullptr);
    boss = std::make_unique<PlainBoss>(PreviewTabDialog::kClassID, "Preview");
    boss->SetWindowRef(window);
    preview = std::make_unique<RecordingPreview>(window);
    boss->SetDialogRef(preview.get());
    EventDispatcher::RegisterDialogBoss(boss.get());
    SetOpen(true, true);
  }
  void TearDown() override {
    _myevent = nullptr;
    if (main) SetOpen(false, false);
    if (boss) {
      EventDispatcher::UnRegisterDialogBoss(boss.get());
      boss->SetDialogRef(nullptr);
    }
    preview.reset();
    boss.reset();
    if (window != nullptr) DisposeWindow(window);
    main.reset();
  }
  // Whether the preview tab and the effects dialog are open, as the host
  // interface keeps their bosses: only whether there is one counts here.
  void SetOpen(bool previewTab, bool effects) {
    static char tag;
    XDialogBoss* open = reinterpret_cast<XDialogBoss*>(&tag);
    main->SetDialogBoss(main->GetPreviewTabCommand(), previewTab ? open : nullptr);
    main->SetDialogBoss(main->GetEffectsCommand(), effects ? open : nullptr);
  }
  // The host's current event: the button goes down at (h, v).
  void MouseDownAt(SInt16 h, SInt16 v) {
    event = EventRecord{};
    event.what = mouseDown;
    event.where.h = h;
    event.where.v = v;
    tbtest::SetMouse(h, v);
    tbtest::SetButton(true);
    _myevent = &event;
  }
  const CPixelEngineDrawer* Drawer() const { return main->GetPageItemIEController()->GetPreviewDrawer(); }
  std::vector<std::string> Messages() const {
    std::vector<std::string> m;
    for (const tbtest::NotificationRecord& n : tbtest::CapturedNotifications()) m.push_back(n.message);
    return m;
  }

  hosttest::LiveHost live;
  std::unique_ptr<KelvaneObj> main;
  WindowRef window = nullptr;
  std::unique_ptr<PlainBoss> boss;
  std::unique_ptr<RecordingPreview> preview;
  EventRecord event{};
};

TEST_F(PreviewTracking, ADragInThePreviewIsTrackedToTheMouseUp) {
  const bool asynchronous = Drawer()->GetAsynchronousState();
  MouseDownAt(150, 200);
  tbtest::ScriptMoveMouse(160, 204);
  tbtest::ScriptMouseUp();
  main->idle();

  // The mouse-down, the position while the button is down, and the
  // mouse-up where the mouse was last seen.
  using Seen = RecordingPreview::Seen;
  EXPECT_EQ(preview->seen,
            (std::vector<Seen>{{mouseDown, 150, 200}, {mouseDown, 160, 204}, {mouseUp, 160, 204}}));
  // The host sees no mouse-down; the drawer is as it was.
  EXPECT_EQ(event.what, nullEvent);
  EXPECT_EQ(Drawer()->GetAsynchronousState(), asynchronous);
  EXPECT_TRUE(Messages().empty());
}

TEST_F(PreviewTracking, WithoutTheEffectsDialogTheClickIsTheHosts) {
  SetOpen(true, false);
  MouseDownAt(150, 200);
  main->idle();
  EXPECT_TRUE(preview->seen.empty());
  EXPECT_EQ(event.what, mouseDown);

  // Outside the palette's window nothing is tracked either.
  SetOpen(true, true);
  MouseDownAt(20, 20);
  main->idle();
  EXPECT_TRUE(preview->seen.empty());
  EXPECT_EQ(event.what, mouseDown);
}

TEST_F(PreviewTracking, AFailureWhileTrackingIsShownAndIdleGoesOn) {
  const bool asynchronous = Drawer()->GetAsynchronousState();
  preview->throwMessage = "The preview failed.";
  MouseDownAt(150, 200);
  main->idle();
  EXPECT_EQ(Messages(), std::vector<std::string>{"The preview failed."});
  EXPECT_EQ(Drawer()->GetAsynchronousState(), asynchronous);

  tbtest::ClearCapturedNotifications();
  preview->throwMessage = nullptr;
  preview->throwOther = true;
  MouseDownAt(150, 200);
  main->idle();
  EXPECT_EQ(Messages(), std::vector<std::string>{"Unknown exception caught in KelvaneObj::idle."});
  EXPECT_EQ(Drawer()->GetAsynchronousState(), asynchronous);
}

// Pending updates at idle, over the poster's body text box.
class IdleUpdates : public PreviewTracking {
protected:
  void SetUp() override {
    PreviewTracking::SetUp();
    live.Add(hostapp::ReadDocument(testdocs::ExamplePath("poster.json")));
    tbtest::SetTicks(20000);
    c = main->GetPageItemIEController();
    c->AddMultipleLayers({3});  // the body text box
    ASSERT_EQ(c->GetEntryCount(), 1);
    c->AddListener(&heard);
  }
  void TearDown() override {
    c->RemoveListener(&heard);
    PreviewTracking::TearDown();
  }
  // An update is due: the entry is marked and the delay has run out.
  void MakeUpdateDue() {
    c->SetPendingUpdates(true);
    tbtest::StepTicks(91);
    heard.messages.clear();
  }
  void HostEvent(UInt16 what) {
    event = EventRecord{};
    event.what = what;
    _myevent = &event;
  }
  struct Heard : LListener {
    void ListenToMessage(SInt32 message, void*) override { messages.push_back(message); }
    std::vector<SInt32> messages;
  } heard;
  CPageItemIEController* c = nullptr;
};

TEST_F(IdleUpdates, ANullEventRunsTheUpdatesThatAreDue) {
  ASSERT_TRUE(main->GetPreferences().GetAutoUpdateState());
  MakeUpdateDue();
  HostEvent(nullEvent);
  main->idle();
  ASSERT_FALSE(heard.messages.empty());
  EXPECT_EQ(heard.messages.front(), 101010);
  EXPECT_EQ(heard.messages.back(), 101012);
  EXPECT_EQ(c->AreUpdatesPending(), nullptr);
  EXPECT_EQ(c->GetUpdateTime(), TickCount() + 90);
}

TEST_F(IdleUpdates, AnyOtherEventOnlyStartsTheDelayAgain) {
  MakeUpdateDue();
  HostEvent(keyDown);
  main->idle();
  EXPECT_TRUE(heard.messages.empty());
  EXPECT_NE(c->AreUpdatesPending(), nullptr);
  EXPECT_EQ(c->GetUpdateTime(), TickCount() + 90);

  // Automatic updates off: a null event does the same.
  main->GetPreferences().SetAutoUpdateState(false);
  tbtest::StepTicks(91);
  HostEvent(nullEvent);
  main->idle();
  EXPECT_TRUE(heard.messages.empty());
  EXPECT_NE(c->AreUpdatesPending(), nullptr);
  EXPECT_EQ(c->GetUpdateTime(), TickCount() + 90);
}

TEST_F(IdleUpdates, NothingHappensWhileAnIdleGuardIsAlive) {
  MakeUpdateDue();
  const UInt32 deadline = c->GetUpdateTime();
  HostEvent(nullEvent);
  {
    CBlockIdle outer;
    {
      CBlockIdle inner;
    }
    // The inner guard's end does not unblock.
    main->idle();
    HostEvent(keyDown);
    main->idle();
  }
  EXPECT_TRUE(heard.messages.empty());
  EXPECT_EQ(c->GetUpdateTime(), deadline);
  EXPECT_NE(c->AreUpdatesPending(), nullptr);
}

}  // namespace
