// The host's dialog manager as a module meets it: a test hook stands for the
// module's dialog callback, installed under a hook id the host gave out, and
// opens, drives and closes module windows through the dialog-manager slots.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "hostapi/QZSlots.h"
#include "hostapp/Host.h"
#include "toolbox/CarbonEvents.h"
#include "toolbox/MacWindows.h"
#include "toolbox/testing.h"

using namespace hostapp;

namespace {

// What the test hook does and what it saw.
struct HookState {
  QZFuncHandle hzcore = nullptr, hzdev = nullptr;
  SInt32 resourceID = kQZFloatingDialogID;  // what set-up names
  SInt32 setupAnswer = kQZDialogHandled;
  SInt32 switchOutAnswer = kQZDialogHandled;
  int record = 0;                       // the record attached at set-up
  void* commandSeen = nullptr;
  WindowRef window = nullptr;           // from device slot 12 at "created"
  std::vector<std::string> messages;    // names, in order
  int recordMismatches = 0;
};
HookState* gHook = nullptr;

std::string Name(UInt32 m) {
  switch (m) {
    case kQZDialogSetUp: return "set-up";
    case kQZDialogCreated: return "created";
    case kQZDialogQuery: return "query";
    case kQZDialogPosition: return "position";
    case kQZDialogModalState: return "modal state";
    case kQZDialogActivate: return "activate";
    case kQZDialogDeactivate: return "deactivate";
    case kQZDialogDocumentCheck: return "document check";
    case kQZDialogFocusLost: return "focus lost";
    case kQZDialogKeySwitchOut: return "key switch-out";
    case kQZDialogClose: return "close";
    default: return "other";
  }
}

// The module's side: a record attached at set-up, read back with every
// later message and detached at close.
SInt32 TestHook(qzvoidrec* r) {
  auto* rec = reinterpret_cast<qzdialogmsgrec*>(r);
  HookState& h = *gHook;
  h.messages.push_back(Name(rec->message));
  if (rec->message == kQZDialogSetUp) {
    QZSlotProc<qzslot::hzcore25_setrecord>(h.hzcore)(&h.record);
    h.commandSeen = reinterpret_cast<void*>(rec->arg20);
    *reinterpret_cast<SInt32*>(rec->arg16) = h.resourceID;
    rec->answer = h.setupAnswer;
    return 0;
  }
  void* record = nullptr;
  QZSlotProc<qzslot::hzcore24_getrecord>(h.hzcore)(&record);
  if (record != &h.record) {
    ++h.recordMismatches;
    return 0;
  }
  switch (rec->message) {
    case kQZDialogCreated: {
      QZWindowRef w = nullptr;
      EXPECT_EQ(QZSlotProc<qzslot::hzdev12_window>(h.hzdev)(&w), 0);
      h.window = static_cast<WindowRef>(w);
      rec->answer = kQZDialogHandled;
      break;
    }
    case kQZDialogKeySwitchOut:
    case kQZDialogQuery:
      rec->answer = h.switchOutAnswer;
      break;
    case kQZDialogClose:
      QZSlotProc<qzslot::hzcore25_setrecord>(h.hzcore)(nullptr);
      break;
    default:
      break;
  }
  return 0;
}

class DialogManager : public ::testing::Test {
 protected:
  void SetUp() override {
    tbtest::Reset();
    tbtest::SetTicks(0);
    host = std::make_unique<QZHost>();
    host->Trace().Enable(true);
    setup = host->SetupRecord();
    hooks = host->HooksRecord();
    hook.hzcore = Group(QZGroup::hzcore);
    hook.hzdev = Group(QZGroup::hzdev);
    gHook = &hook;
    ASSERT_EQ(hooks.allochook(kQZHookKindDialog, &hookID), 0);
    ASSERT_EQ(setup.requestopcode(hookID, TestHook, kQZEntryKind, kQZDefaultPriority, 0), 0);
  }
  void TearDown() override {
    host.reset();
    gHook = nullptr;
  }

  QZFuncHandle Group(QZGroup group) {
    const QZGroupInfo& info = QZGetGroupInfo(group);
    std::vector<SInt32> list{kQZRequestListTag};
    list.insert(list.end(), info.ordinals, info.ordinals + info.count);
    QZFuncHandle handle = nullptr;
    EXPECT_EQ(setup.requestgroup(info.tag(), &handle, list.data(), SInt32(list.size())), 0) << info.name;
    return handle;
  }
  template <class S>
  typename S::Proc Slot() {
    return QZSlotProc<S>(Group(S::group));
  }

  // Opens a window through slot 2 under the test hook.
  SInt32 Open(SInt32* dialog) { return Slot<qzslot::hzcore2_openwindow>()(hookID, &command, dialog); }
  void CloseThroughHost(SInt32 dialog) {
    EXPECT_EQ(Slot<qzslot::hzcore5_begin>()(dialog), 0);
    EXPECT_EQ(Slot<qzslot::hzcore20_close>()(0, 0, 0), 0);
    EXPECT_EQ(Slot<qzslot::hzcore6_end>()(), 0);
  }

  std::unique_ptr<QZHost> host;
  qzsetuprec setup{};
  qzhooksrec hooks{};
  SInt32 hookID = -1;
  HookState hook;
  int command = 7;
};

using Names = std::vector<std::string>;

TEST_F(DialogManager, AFloatingWindowOpenedAndClosedShowsSetUpCreatedActivateClose) {
  SInt32 dialog = 0;
  ASSERT_EQ(Open(&dialog), 0);
  EXPECT_NE(dialog, 0);
  EXPECT_EQ(hook.commandSeen, &command);
  ASSERT_NE(hook.window, nullptr);
  EXPECT_EQ(host->ModuleWindows(), std::vector<void*>{hook.window});
  WindowClass windowClass = 0;
  ASSERT_EQ(GetWindowClass(hook.window, &windowClass), noErr);
  EXPECT_EQ(windowClass, WindowClass(kFloatingWindowClass));
  EXPECT_TRUE(IsWindowVisible(hook.window));

  CloseThroughHost(dialog);
  EXPECT_EQ(hook.messages, (Names{"set-up", "created", "position", "activate", "close"}));
  EXPECT_EQ(hook.recordMismatches, 0);
  EXPECT_TRUE(host->ModuleWindows().empty());
  EXPECT_FALSE(IsValidWindowPtr(hook.window));

  // The trace tells the same story, inside the open and close calls.
  std::vector<std::string> lines;
  for (const std::string& l : host->Trace().Lines())
    if (l.rfind("dialog.message", 0) == 0 || l.rfind("hzcore.2(", 0) == 0 || l.rfind("hzcore.20(", 0) == 0)
      lines.push_back(l);
  const std::string pre = "dialog.message(" + std::to_string(hookID) + ", " + std::to_string(dialog) + ", ";
  EXPECT_EQ(lines, (Names{pre + "set-up) = 1", pre + "created) = 1", pre + "position) = 0", pre + "activate) = 0",
                          "hzcore.2(" + std::to_string(hookID) + ", ptr, &" + std::to_string(dialog) + ") = 0",
                          pre + "close) = 0", "hzcore.20(0, 0, 0) = 0"}));
  // Closed: the dialog is gone for every call.
  EXPECT_NE(Slot<qzslot::hzcore5_begin>()(dialog), 0);
}

TEST_F(DialogManager, AModalDialogsLoopRunsInsideTheOpenCall) {
  hook.resourceID = kQZModalDialogID;
  bool ranInLoop = false;
  SInt32 dialog = 0;
  // The user waits a moment, then the module closes its dialog (OK) from
  // inside the loop.
  tbtest::ScriptWait(30);
  tbtest::ScriptCall([&] {
    ranInLoop = true;
    ASSERT_NE(hook.window, nullptr);
    EXPECT_TRUE(IsWindowVisible(hook.window));
    EXPECT_EQ(Slot<qzslot::hzcore16_dialogofwindow>()(hook.window, 0, &dialog), 0);
    // Without a sequence begun, the close is the running modal dialog's.
    EXPECT_EQ(Slot<qzslot::hzcore20_close>()(0, 0, 0), 0);
  });
  SInt32 opened = 0;
  ASSERT_EQ(Slot<qzslot::hzcore4_openmodal>()(hookID, &command, &opened), 0);
  EXPECT_TRUE(ranInLoop);
  EXPECT_EQ(dialog, opened);
  ASSERT_GE(hook.messages.size(), 6u);
  EXPECT_EQ(Names(hook.messages.begin(), hook.messages.begin() + 5),
            (Names{"set-up", "created", "position", "modal state", "activate"}));
  EXPECT_EQ(hook.messages.back(), "close");
  // Between them only the document checks of the host's idle time.
  for (size_t i = 5; i + 1 < hook.messages.size(); ++i) EXPECT_EQ(hook.messages[i], "document check");
  EXPECT_FALSE(IsValidWindowPtr(hook.window));
  EXPECT_EQ(tbtest::ScriptStepsLeft(), 0u);
}

TEST_F(DialogManager, AModalDialogLeftAloneIsClosedByTheHostWhenTheScriptEnds) {
  hook.resourceID = kQZModalDialogID;
  ASSERT_EQ(Slot<qzslot::hzcore3_opendialog>()(hookID, &command, nullptr), 0);
  ASSERT_FALSE(hook.messages.empty());
  EXPECT_EQ(hook.messages.back(), "close");
  EXPECT_TRUE(host->ModuleWindows().empty());
}

TEST_F(DialogManager, OpenIsRefusedWithoutAValidHookOrDialogResource) {
  SInt32 dialog = 99;
  EXPECT_EQ(Slot<qzslot::hzcore2_openwindow>()(hookID + 1, &command, &dialog), -50);
  EXPECT_EQ(Slot<qzslot::hzcore2_openwindow>()(-1, &command, &dialog), -50);
  EXPECT_TRUE(hook.messages.empty());
  struct Case {
    SInt32 resource, answer;
  };
  for (const Case c : {Case{1234, kQZDialogHandled}, Case{kQZFloatingDialogID, kQZDialogNotHandled},
                       Case{kQZModalDialogID, kQZDialogRefused}}) {
    hook.messages.clear();
    hook.resourceID = c.resource;
    hook.setupAnswer = c.answer;
    dialog = 99;
    EXPECT_NE(Open(&dialog), 0) << c.resource;
    EXPECT_EQ(dialog, 0);
    EXPECT_EQ(hook.messages, Names{"set-up"});
    EXPECT_TRUE(host->ModuleWindows().empty());
  }
}

TEST_F(DialogManager, RecordsBelongToTheWindowOfTheMessage) {
  // Outside a message there is no window to ask.
  void* record = &command;
  EXPECT_NE(Slot<qzslot::hzcore24_getrecord>()(&record), 0);
  EXPECT_EQ(record, nullptr);
  EXPECT_NE(Slot<qzslot::hzcore25_setrecord>()(&command), 0);
  QZWindowRef w = &command;
  EXPECT_NE(Slot<qzslot::hzdev12_window>()(&w), 0);

  // Two windows: each message finds its own record (the hook counts
  // mismatches).
  SInt32 first = 0, second = 0;
  ASSERT_EQ(Open(&first), 0);
  WindowRef firstWindow = hook.window;
  ASSERT_EQ(Open(&second), 0);
  EXPECT_NE(first, second);
  EXPECT_NE(firstWindow, hook.window);
  // Opening the second deactivated the first.
  EXPECT_EQ(Names(hook.messages.begin() + 4, hook.messages.begin() + 7),
            (Names{"set-up", "created", "position"}));
  EXPECT_EQ(Names(hook.messages.end() - 2, hook.messages.end()), (Names{"deactivate", "activate"}));
  hook.messages.clear();
  host->Idle();
  EXPECT_EQ(hook.messages, (Names{"document check", "document check"}));
  EXPECT_EQ(hook.recordMismatches, 0);
  // After its close, a window's record is gone with it; the other stays.
  CloseThroughHost(first);
  hook.messages.clear();
  host->Idle();
  EXPECT_EQ(hook.messages, Names{"document check"});
  EXPECT_EQ(hook.recordMismatches, 0);
}

TEST_F(DialogManager, TheKeyboardFocusLeavesAModuleWindowOnlyWhenItAgrees) {
  SInt32 dialog = 0;
  ASSERT_EQ(Open(&dialog), 0);
  WindowRef moduleWindow = hook.window;
  const Rect bounds{100, 100, 300, 400};
  WindowRef other = NewCWindow(nullptr, &bounds, nullptr, true, 0, kFirstWindowOfClass, false, 0);
  ASSERT_NE(other, nullptr);

  EXPECT_EQ(host->KeyboardFocusWindow(), nullptr);
  ASSERT_EQ(Slot<qzslot::screen17_setfocus>()(moduleWindow), 0);
  QZWindowRef focus = nullptr;
  EXPECT_EQ(Slot<qzslot::screen16_focuswindow>()(&focus), 0);
  EXPECT_EQ(focus, moduleWindow);

  // The window refuses: the focus stays.
  hook.messages.clear();
  hook.switchOutAnswer = kQZDialogRefused;
  EXPECT_FALSE(host->TakeKeyboardFocus(other));
  EXPECT_EQ(hook.messages, Names{"key switch-out"});
  EXPECT_EQ(host->KeyboardFocusWindow(), moduleWindow);
  // It agrees: the focus moves and the window hears that it lost it.
  hook.messages.clear();
  hook.switchOutAnswer = kQZDialogHandled;
  EXPECT_TRUE(host->TakeKeyboardFocus(other));
  EXPECT_EQ(hook.messages, (Names{"key switch-out", "focus lost"}));
  EXPECT_EQ(host->KeyboardFocusWindow(), other);

  // The module takes it back and gives it up itself.
  ASSERT_EQ(Slot<qzslot::screen17_setfocus>()(moduleWindow), 0);
  hook.messages.clear();
  EXPECT_EQ(Slot<qzslot::screen17_setfocus>()(nullptr), 0);
  EXPECT_EQ(hook.messages, Names{"focus lost"});
  EXPECT_EQ(host->KeyboardFocusWindow(), nullptr);
  int notAWindow = 0;
  EXPECT_NE(Slot<qzslot::screen17_setfocus>()(&notAWindow), 0);
  DisposeWindow(other);
  CloseThroughHost(dialog);
}

TEST_F(DialogManager, TheFocusHandOverSequenceOfTheToolkit) {
  SInt32 dialog = 0;
  ASSERT_EQ(Open(&dialog), 0);
  const auto isDialogWindow = Slot<qzslot::info1_focuswindow>();
  const auto isHostWindow = Slot<qzslot::info2_hostwindow>();
  EXPECT_EQ(isDialogWindow(hook.window), 1);
  EXPECT_EQ(isHostWindow(hook.window), 1);
  const Rect bounds{100, 100, 300, 400};
  WindowRef stranger = NewCWindow(nullptr, &bounds, nullptr, true, 0, kFirstWindowOfClass, false, 0);
  EXPECT_EQ(isDialogWindow(stranger), 0);
  EXPECT_EQ(isHostWindow(stranger), 0);
  SInt32 found = 0;
  EXPECT_NE(Slot<qzslot::hzcore16_dialogofwindow>()(stranger, 0, &found), 0);
  DisposeWindow(stranger);

  // The toolkit's order: the window's dialog, begin, its current item, the
  // question to the dialog's hook, end.
  ASSERT_EQ(Slot<qzslot::hzcore16_dialogofwindow>()(hook.window, 0, &found), 0);
  EXPECT_EQ(found, dialog);
  ASSERT_EQ(Slot<qzslot::hzcore5_begin>()(found), 0);
  SInt32 item = 5;
  ASSERT_EQ(Slot<qzslot::hzcore42_currentitem>()(&found, &item), 0);
  EXPECT_EQ(item, -1);
  hook.messages.clear();
  SInt32 answer = 0;
  hook.switchOutAnswer = kQZDialogRefused;
  ASSERT_EQ(Slot<qzslot::hzcore13_message>()(found, kQZDialogQuery, 20000, 0, 0, &answer), 0);
  EXPECT_EQ(answer, kQZDialogRefused);
  EXPECT_EQ(hook.messages, Names{"query"});
  EXPECT_EQ(Slot<qzslot::hzcore6_end>()(), 0);

  // The item question: the host refuses only when it is set to.
  SInt32 flag = 1;
  EXPECT_EQ(Slot<qzslot::hzcore41_mayleave>()(-1, 7, &flag), 0);
  EXPECT_EQ(flag, 1);
  host->Options().refuseFocusLeave = true;
  EXPECT_EQ(Slot<qzslot::hzcore41_mayleave>()(-1, 7, &flag), 0);
  EXPECT_EQ(flag, 0);
  CloseThroughHost(dialog);
}

// The mouse-down question, asked from a handler of the module's window as
// the toolkit's window handler asks it.
std::vector<int> gMouseFlags;
QZFuncHandle gDevice = nullptr;
OSStatus AskMouseDown(EventHandlerCallRef, EventRef, void*) {
  UInt8 flag = 9;
  QZSlotProc<qzslot::hzdev53_mousedown>(gDevice)(&flag);
  gMouseFlags.push_back(flag);
  return eventNotHandledErr;
}

TEST_F(DialogManager, MouseDownsInTheContentAreTheModulesAndOnTheFrameTheHosts) {
  SInt32 dialog = 0;
  ASSERT_EQ(Open(&dialog), 0);
  gDevice = hook.hzdev;
  gMouseFlags.clear();
  static const EventTypeSpec kDown[] = {{kEventClassMouse, kEventMouseDown}};
  ASSERT_EQ(InstallWindowEventHandler(hook.window, AskMouseDown, 1, kDown, nullptr, nullptr), noErr);
  Rect content{}, structure{};
  ASSERT_EQ(GetWindowBounds(hook.window, kWindowContentRgn, &content), noErr);
  ASSERT_EQ(GetWindowBounds(hook.window, kWindowStructureRgn, &structure), noErr);
  ASSERT_LT(structure.top, content.top);
  tbtest::ScriptClick(SInt16(content.left + 10), SInt16(content.top + 10));
  tbtest::ScriptClick(SInt16((content.left + content.right) / 2), SInt16((structure.top + content.top) / 2));
  while (tbtest::ScriptStepsLeft() > 0) RunCurrentEventLoop(0.05);
  EXPECT_EQ(gMouseFlags, (std::vector<int>{1, 0}));
  // Outside a mouse-down the answer is no.
  UInt8 flag = 9;
  EXPECT_EQ(QZSlotProc<qzslot::hzdev53_mousedown>(hook.hzdev)(&flag), 0);
  EXPECT_EQ(flag, 0);
}

TEST_F(DialogManager, TheCloseBoxClosesThroughTheHost) {
  SInt32 dialog = 0;
  ASSERT_EQ(Open(&dialog), 0);
  hook.messages.clear();
  // The user clicks the palette's close box.
  // The close box lies at the title bar's left, 7 pixels in, centred
  // vertically; at least 9 pixels square.
  Rect content{}, structure{};
  ASSERT_EQ(GetWindowBounds(hook.window, kWindowContentRgn, &content), noErr);
  ASSERT_EQ(GetWindowBounds(hook.window, kWindowStructureRgn, &structure), noErr);
  tbtest::ScriptClick(SInt16(structure.left + 7 + 4), SInt16((structure.top + content.top) / 2));
  while (tbtest::ScriptStepsLeft() > 0) RunCurrentEventLoop(0.05);
  EXPECT_EQ(hook.messages, Names{"close"});
  EXPECT_FALSE(IsValidWindowPtr(hook.window));
  EXPECT_TRUE(host->ModuleWindows().empty());
  EXPECT_FALSE(host->CloseModuleWindow(hook.window));

  // The host closes a window itself (as at quitting): the same message.
  ASSERT_EQ(Open(&dialog), 0);
  hook.messages.clear();
  EXPECT_TRUE(host->CloseModuleWindow(hook.window));
  EXPECT_EQ(hook.messages, Names{"close"});
}

TEST_F(DialogManager, NumbersInTheEditFieldsUnits) {
  const auto toText = Slot<qzslot::numstr32_val2str>();
  const auto toValue = Slot<qzslot::numstr33_str2val>();
  const QZLibraryInfo& info = QZGetLibraryInfo(QZLibraryTableID::accessorstring);
  ZVAccessorStringFuncGrpRec strings{};
  ASSERT_EQ(setup.requestlibrary(info.library, kQZLibraryVersion, info.index, &strings, sizeof strings), 0);
  struct Case {
    SInt32 value;
    SInt16 units;
    std::u16string text;
  };
  // Values by hand: 16.16 numbers; 100 a plain number with one decimal, 101
  // a fraction as a percentage, 105 degrees; +4000 per extra decimal.
  const Case cases[] = {
      {0x00028000, 100, u"2.5"},        {82575, 100, u"1.3"},   // 82575 / 65536 = 1.25999...
      {82575, 4100, u"1.26"},           {82575, 8100, u"1.26"},  // 1.260 without its trailing zero
      {8192, 101, u"12.5%"},            {8519, 101, u"13%"},     // 0.12999... = 12.999 %
      {0x00010000, 101, u"100%"},       {0x002D0000, 105, u"45\u00B0"},
      {-0x005A0000, 105, u"-90\u00B0"}, {0, 100, u"0"},
  };
  for (const Case& c : cases) {
    QZStringRef text = nullptr;
    UInt8 ok = 0;
    ASSERT_EQ(toText(c.value, &text, c.units, 0, &ok), 0);
    EXPECT_EQ(ok, 1);
    SInt32 length = -1;
    ASSERT_EQ(QZLibSlotProc<qzslot::str13_length>(strings)(text, &length), 0);
    std::vector<UniChar> units(size_t(std::max<SInt32>(length, 1)), 0);
    if (length > 0) {
      EXPECT_EQ(QZLibSlotProc<qzslot::str12_getchars>(strings)(text, 0, length, units.data(), 0), 0);
    }
    const std::u16string got(units.begin(), units.begin() + std::max<SInt32>(length, 0));
    EXPECT_EQ(got, c.text) << c.value << " in " << c.units;
    QZLibSlotProc<qzslot::str3_release>(strings)(text);
  }
  // And back: units and blanks around the number are accepted.
  struct Back {
    const char* text;
    SInt16 units;
    SInt32 value;
  };
  const Back back[] = {{"12.5%", 101, 8192}, {" 45\xA1 ", 105, 0x002D0000}, {"7", 100, 0x00070000},
                       {"2.25", 4100, 0x00024000}, {"50 %", 101, 0x00008000}};
  for (const Back& b : back) {
    // The text in the system encoding (Mac Roman: 0xA1 is the degree sign).
    QZStringRef s = nullptr;
    const SInt32 n = SInt32(std::strlen(b.text));
    ASSERT_EQ(QZLibSlotProc<qzslot::str19_make>(strings)(reinterpret_cast<const UInt8*>(b.text), 0, n, &s), 0);
    SInt32 value = 0;
    UInt8 ok = 0;
    EXPECT_EQ(toValue(s, &value, b.units, 0, 0, &ok), 0);
    EXPECT_EQ(ok, 1) << b.text;
    EXPECT_EQ(value, b.value) << b.text;
    QZLibSlotProc<qzslot::str3_release>(strings)(s);
  }
}

TEST_F(DialogManager, RangeChecksShowTheHostsAlert) {
  const auto prepare = Slot<qzslot::error2_preparecheck>();
  const auto check = Slot<qzslot::error6_rangecheck>();
  EXPECT_EQ(prepare(), 0);
  EXPECT_EQ(check(50 << 16, 0, 100 << 16, 100, 0, 26, 0), 0);
  EXPECT_EQ(check(100 << 16, 0, 100 << 16, 100, 0, 26, 0), 0);
  EXPECT_EQ(check(0, 0, 0, 100, 0, 26, 0), 0);  // no range set
  EXPECT_TRUE(host->Alerts().empty());
  EXPECT_EQ(check((100 << 16) + 1, 0, 100 << 16, 100, 0, 26, 0), 1);
  EXPECT_EQ(check(-(361 << 16), -(360 << 16), 360 << 16, 105, 0, 26, 0), 1);
  ASSERT_EQ(host->Alerts().size(), 2u);
  EXPECT_EQ(host->Alerts()[0].number, 26);
  EXPECT_EQ(host->Alerts()[0].text, "Please enter a value between 0 and 100.");
  EXPECT_EQ(host->Alerts()[1].text, "Please enter a value between -360\u00B0 and 360\u00B0.");
}

TEST_F(DialogManager, ToolTipPreferenceAndInstalledCallbacks) {
  UInt8 on = 9;
  EXPECT_EQ(Slot<qzslot::prefs172_tooltips>()(&on), 0);
  EXPECT_EQ(on, 1);
  host->Options().toolTips = false;
  EXPECT_EQ(Slot<qzslot::prefs172_tooltips>()(&on), 0);
  EXPECT_EQ(on, 0);

  const auto has = Slot<qzslot::orvell8_hascallback>();
  SInt16 installed = 9;
  EXPECT_EQ(has(kQZCBIdle, &installed), kQZNoCallbackInstalled);
  EXPECT_EQ(installed, 0);
  ASSERT_EQ(setup.requestopcode(kQZCBIdle, TestHook, kQZEntryKind, kQZDefaultPriority, 0), 0);
  EXPECT_EQ(has(kQZCBIdle, &installed), 0);
  EXPECT_EQ(installed, 1);
  EXPECT_EQ(Slot<qzslot::orvell9_removeopcode>()(kQZCBIdle), 0);
  EXPECT_EQ(has(kQZCBIdle, &installed), kQZNoCallbackInstalled);
}

}  // namespace
