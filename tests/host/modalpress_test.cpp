// A press outside a modal dialog while the host stand-in runs its modal
// loop: the host makes the press its current event and idles with it, so a
// module may take it (answering a null event); a press nobody takes is
// refused with a beep and reaches no window; a press in the dialog goes to
// the dialog as before.  The module's side is played by entries of the
// test's own (a dialog hook and an idle entry), beside the test module
// bundle that makes the host idle.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "HostTestSupport.h"
#include "hostapi/QZGroups.h"
#include "hostapi/QZSlots.h"
#include "hostapp/Host.h"
#include "toolbox/CarbonEvents.h"
#include "toolbox/Events.h"
#include "toolbox/MacWindows.h"
#include "toolbox/testing.h"
#include "toolbox/testing_cf.h"
#include "toolbox/testing_events.h"
#include "toolbox/testing_files.h"

using namespace hostapp;

namespace {

struct Module {
  QZFuncHandle hzcore = nullptr, hzdev = nullptr, application = nullptr;
  WindowRef dialog = nullptr;  // the modal dialog's window
  bool take = true;            // whether the idle entry takes a press
  std::vector<EventRecord> pressesAtIdle;
};
Module* gModule = nullptr;

// The host's current event record, as a module reaches it (it need not be
// aligned: it is read and written bytewise).
void* CurrentEvent() {
  void* event = nullptr;
  QZSlotProc<qzslot::application2_event>(gModule->application)(&event);
  return event;
}

UInt16 CurrentEventKind() {
  EventRecord e{};
  if (void* event = CurrentEvent()) std::memcpy(&e, event, sizeof e);
  return e.what;
}

// The dialog hook: a modal dialog whose window enters the application-modal
// state, as the module's dialogs do.
SInt32 DialogHook(qzvoidrec* r) {
  auto* rec = reinterpret_cast<qzdialogmsgrec*>(r);
  Module& m = *gModule;
  switch (rec->message) {
    case kQZDialogSetUp:
      *reinterpret_cast<SInt32*>(rec->arg16) = kQZModalDialogID;
      rec->answer = kQZDialogHandled;
      break;
    case kQZDialogCreated: {
      QZWindowRef w = nullptr;
      QZSlotProc<qzslot::hzdev12_window>(m.hzdev)(&w);
      m.dialog = static_cast<WindowRef>(w);
      break;
    }
    case kQZDialogModalState:
      if (m.dialog != nullptr) BeginAppModalStateForWindow(m.dialog);
      break;
    case kQZDialogClose:
      if (m.dialog != nullptr) EndAppModalStateForWindow(m.dialog);
      break;
    default:
      break;
  }
  return 0;
}

// The idle entry: notes every press it is handed and, when told to, takes
// it (the host's current event becomes a null event).
SInt32 Idle(qzvoidrec*) {
  void* event = CurrentEvent();
  if (event == nullptr) return 0;
  EventRecord e;
  std::memcpy(&e, event, sizeof e);
  if (e.what != mouseDown) return 0;
  gModule->pressesAtIdle.push_back(e);
  if (gModule->take) {
    e.what = nullEvent;
    std::memcpy(event, &e, sizeof e);
  }
  return 0;
}

// Mouse-downs that reach a window's handlers.
struct Presses {
  int count = 0;
};
OSStatus CountPress(EventHandlerCallRef, EventRef, void* data) {
  ++static_cast<Presses*>(data)->count;
  return eventNotHandledErr;
}

// A click as the scripted sessions play it: the event loop playing the
// script ends its turn just before the press, so the host's modal loop
// reads the press itself.
void ScriptedClick(SInt16 h, SInt16 v) {
  tbtest::ScriptMoveMouse(h, v);
  tbtest::ScriptCall([] { QuitEventLoop(GetCurrentEventLoop()); });
  tbtest::ScriptMouseDown();
  tbtest::ScriptMouseUp();
}

class ModalPress : public ::testing::Test {
protected:
  void SetUp() override {
    tbtest::Reset();
    tbtest::SetFolderRoot(folder.Path());
    tbtest::EchoNotifications(false);
    tbtest::SetTicks(0);
    host = std::make_unique<QZHost>();
    // A module that is set up makes the host idle.
    host->LoadBundle(QZTEST_BUNDLE);
    ASSERT_EQ(host->Activate(), 0);
    ASSERT_EQ(host->RunSetup(), 0);
    setup = host->SetupRecord();
    hooks = host->HooksRecord();
    module.hzcore = Group(QZGroup::hzcore);
    module.hzdev = Group(QZGroup::hzdev);
    module.application = Group(QZGroup::application);
    gModule = &module;
    ASSERT_EQ(hooks.allochook(kQZHookKindDialog, &hookID), 0);
    ASSERT_EQ(setup.requestopcode(hookID, DialogHook, kQZEntryKind, kQZDefaultPriority, 0), 0);
    ASSERT_EQ(setup.requestopcode(kQZCBIdle, Idle, kQZEntryKind, kQZDefaultPriority, 0), 0);
    // Another window, clear of the dialog (which opens at 120, 80 to 420,
    // 280).
    const Rect bounds{100, 500, 300, 700};
    other = NewCWindow(nullptr, &bounds, reinterpret_cast<ConstStr255Param>("\x05Other"), true, 0,
                       kFirstWindowOfClass, false, 0);
    ASSERT_NE(other, nullptr);
    static const EventTypeSpec kDown[] = {{kEventClassMouse, kEventMouseDown}};
    InstallWindowEventHandler(other, CountPress, 1, kDown, &otherPresses, nullptr);
  }
  void TearDown() override {
    host.reset();
    if (other != nullptr) DisposeWindow(other);
    gModule = nullptr;
  }

  QZFuncHandle Group(QZGroup group) {
    const QZGroupInfo& info = QZGetGroupInfo(group);
    std::vector<SInt32> list{kQZRequestListTag};
    list.insert(list.end(), info.ordinals, info.ordinals + info.count);
    QZFuncHandle handle = nullptr;
    EXPECT_EQ(setup.requestgroup(info.tag(), &handle, list.data(), SInt32(list.size())), 0) << info.name;
    return handle;
  }
  // Opens the modal dialog; its loop plays the script queued before and
  // returns when the host has closed the dialog at the script's end.
  void RunModalDialog() {
    int command = 1;
    SInt32 dialog = 0;
    ASSERT_EQ(QZSlotProc<qzslot::hzcore4_openmodal>(module.hzcore)(hookID, &command, &dialog), 0);
    EXPECT_NE(dialog, 0);
  }

  hosttest::TempFolder folder;
  std::unique_ptr<QZHost> host;
  qzsetuprec setup{};
  qzhooksrec hooks{};
  SInt32 hookID = -1;
  Module module;
  WindowRef other = nullptr;
  Presses otherPresses;
};

TEST_F(ModalPress, APressOutsideTheDialogIsTheHostsCurrentEventAtIdle) {
  ScriptedClick(600, 200);
  const SInt32 beeps = tbtest::BeepCount();
  RunModalDialog();
  ASSERT_EQ(module.pressesAtIdle.size(), 1u);
  EXPECT_EQ(module.pressesAtIdle[0].where.h, 600);
  EXPECT_EQ(module.pressesAtIdle[0].where.v, 200);
  // Taken: no beep, and the other window never heard of it.
  EXPECT_EQ(tbtest::BeepCount(), beeps);
  EXPECT_EQ(otherPresses.count, 0);
  // Between events the host's current event is a null event.
  EXPECT_EQ(CurrentEventKind(), nullEvent);
}

TEST_F(ModalPress, APressNobodyTakesIsRefusedWithABeep) {
  module.take = false;
  ScriptedClick(600, 200);
  const SInt32 beeps = tbtest::BeepCount();
  RunModalDialog();
  ASSERT_EQ(module.pressesAtIdle.size(), 1u);
  EXPECT_EQ(tbtest::BeepCount(), beeps + 1);
  EXPECT_EQ(otherPresses.count, 0);
  EXPECT_EQ(CurrentEventKind(), nullEvent);
}

TEST_F(ModalPress, APressInTheDialogGoesToTheDialog) {
  // The dialog's window gets a counter once it exists (the press comes
  // after a call step that installs it).
  Presses dialogPresses;
  tbtest::ScriptCall([&] {
    static const EventTypeSpec kDown[] = {{kEventClassMouse, kEventMouseDown}};
    ASSERT_NE(module.dialog, nullptr);
    InstallWindowEventHandler(module.dialog, CountPress, 1, kDown, &dialogPresses, nullptr);
  });
  ScriptedClick(200, 150);
  const SInt32 beeps = tbtest::BeepCount();
  RunModalDialog();
  EXPECT_TRUE(module.pressesAtIdle.empty());
  EXPECT_EQ(dialogPresses.count, 1);
  EXPECT_EQ(tbtest::BeepCount(), beeps);
}

}  // namespace
