// The host's dialog-manager callback against the host stand-in's dialog
// manager: a window command opens a module window whose host-bound boss is
// built from the command, bound to it, given its window and its saved state;
// the host's messages reach the boss; a close started by the user goes
// through the host; a close started by the host saves the state and deletes
// the boss; bad bosses are refused with their messages.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "LiveHost.h"
#include "PaletteTemplates.h"
#include "dialogs/BossStreamDatabase.h"
#include "dialogs/CDialogRef.h"
#include "dialogs/EventDispatcher.h"
#include "dialogs/URegistrar.h"
#include "dialogs/XDialogBoss.h"
#include "dialogs/CTabStrip.h"
#include "dialogs/XTabbedDialogBoss.h"
#include "dialogs/ZelvoFilterObj.h"
#include "toolbox/Dialogs.h"
#include "foundation/CMemoryDatabase.h"
#include "foundation/Utilities.h"
#include "host/QZCall.h"
#include "host/QZDialogCallbacks.h"
#include "host/QZEntry.h"
#include "host/QZSetup.h"
#include "hostapi/QZSlots.h"
#include "toolbox/CarbonEvents.h"
#include "toolbox/Files.h"
#include "toolbox/MacWindows.h"
#include "toolbox/Memory.h"
#include "toolbox/Resources.h"
#include "toolbox/testing_cf.h"

using hosttest::RecordingObj;

namespace {

constexpr UInt32 kContainerClass = 'tdlg';
constexpr SInt32 kTemplateID = hosttest::kPaletteTemplateID;

// A container that records host changes and answers the focus question.
class TestDialog : public CDialogRef {
public:
  static constexpr UInt32 kClassID = kContainerClass;
  explicit TestDialog(LStream* stream) : CDialogRef(stream) {}
  UInt32 GetClassID() const override { return kClassID; }
  SInt32 GetDialogID() const override { return kTemplateID; }
  void InitSelf() override {
    SetPlatformWindowLimits(300, 200, 300, 200);
    // Through the application object, which finds the container's boss.
    if (qzobj != nullptr) qzobj->RequestNotification(this, kCurdocNotification);
  }
  void ListenToMessage(SInt32 message, void* parameter) override {
    if (message == kHostChangedMessage) {
      sChanges.push_back(*static_cast<TNotificationRec*>(parameter));
    } else if (message == kMayFocusLeaveMessage) {
      if (!sLetFocusGo) *static_cast<bool*>(parameter) = false;
    } else if (message == 9031) {
      ++sColourEdits;
    } else {
      CDialogRef::ListenToMessage(message, parameter);
    }
  }
  static inline std::vector<TNotificationRec> sChanges;
  static inline bool sLetFocusGo = true;
  static inline int sColourEdits = 0;
};

// The stream bytes the last boss was made from.
std::vector<UInt8> gBossStream;

LStream* Capture(LStream* stream) {
  gBossStream.clear();
  if (stream == nullptr) return stream;
  const SInt32 start = SInt32(stream->GetMarker());
  const SInt32 length = SInt32(stream->GetLength()) - start;
  gBossStream.resize(size_t(std::max(length, 0)));
  if (length > 0) stream->ReadData(gBossStream.data(), length);
  stream->SetMarker(start, LStream::kFromStart);
  return stream;
}

template <SInt32 DialogID, UInt32 ClassID>
class TestBoss : public XDialogBoss {
public:
  static constexpr UInt32 kClassID = ClassID;
  explicit TestBoss(LStream* stream) : CDialogBoss(Capture(stream)), XDialogBoss(stream) {}
  UInt32 GetClassID() const override { return ClassID; }
  SInt32 GetDialogID() const override { return DialogID; }

protected:
  Handle LoadTemplate(UInt32 type, SInt32 id) const override {
    return Get1Resource(type, static_cast<SInt16>(id));
  }
};

class TestPalette : public TestBoss<29900, 'tpal'>, public CFloatingDialog {
public:
  explicit TestPalette(LStream* stream) : CDialogBoss(Capture(stream)), TestBoss(stream) {}
};
class TestModal : public TestBoss<29800, 'tmod'>, public CModalDialog {
public:
  explicit TestModal(LStream* stream) : CDialogBoss(Capture(stream)), TestBoss(stream) {}
};
using BadBoss = TestBoss<1234, 'tbad'>;

// A boss of a dialog id the host cannot show, counted while it lives.
class CountedBadBoss : public TestBoss<4321, 'tbdc'> {
public:
  explicit CountedBadBoss(LStream* stream) : CDialogBoss(Capture(stream)), TestBoss(stream) { ++sLive; }
  ~CountedBadBoss() override { --sLive; }
  static inline int sLive = 0;
};

// Tabs of palettes, on the test's template.
template <UInt32 ID>
using PaletteTab = hosttest::TemplateTab<ID>;
using TabOne = PaletteTab<'tb01'>;
using TabTwo = PaletteTab<'tb02'>;

// A palette tab that counts the colour edits it hears.
template <UInt32 ID>
class ColourTab : public PaletteTab<ID> {
public:
  using PaletteTab<ID>::PaletteTab;
  void ListenToMessage(SInt32 message, void* parameter) override {
    if (message == 9031)
      ++sEdits;
    else
      CDialogRef::ListenToMessage(message, parameter);
  }
  static inline int sEdits = 0;
};
using ColourTabOne = ColourTab<'tc01'>;
using ColourTabTwo = ColourTab<'tc02'>;

using HostPalette = hosttest::TemplatePalette;

class HzwMain : public hosttest::TemplatePaletteTest {
protected:
  void SetUp() override {
    ASSERT_TRUE(live.SetUp());
    tbtest::ClearCapturedNotifications();
    // The templates live in a resource file of the test's own.
    ASSERT_NO_FATAL_FAILURE(Start<RecordingObj>());
    TRegistrar<TestDialog>::Register();
    TXDialogBossRegistrar<TestPalette>::Register();
    TXDialogBossRegistrar<TestModal>::Register();
    TXDialogBossRegistrar<BadBoss>::Register();
    TestDialog::sChanges.clear();
    TestDialog::sLetFocusGo = true;
    TestDialog::sColourEdits = 0;
    live.host.Trace().Clear();
  }

  TCommandID AddPalette(UInt32 bossClass = 'tpal') {
    return obj->XAddWindowCommand(SInt32(bossClass), SInt32(kContainerClass), kFloatingWindowType);
  }
  XDialogBoss* Boss(const TCommandID& id) { return obj->GetDialogBoss(id); }
  // The trace lines, in order, of the dialog manager's window slots (not
  // the record slots 24 and 25) and of its messages.
  std::vector<std::string> DialogTrace() {
    std::vector<std::string> out;
    for (const std::string& line : live.host.Trace().Lines())
      if ((line.rfind("hzcore.", 0) == 0 && line.rfind("hzcore.24(", 0) != 0 && line.rfind("hzcore.25(", 0) != 0) ||
          line.rfind("dialog.message", 0) == 0)
        out.push_back(line);
    return out;
  }
  static bool Has(const std::string& line, const std::string& part) { return line.find(part) != std::string::npos; }
  SInt32 Message(SInt32 dialog, UInt32 message, SInt32 a12, SInt32 a16, SInt32 a20) {
    SInt32 answer = -1;
    QZCall<qzslot::hzcore13_message>(dialog, message, a12, a16, a20, &answer);
    return answer;
  }
};

TEST_F(HzwMain, OpeningBuildsTheBossFromTheCommand) {
  const TCommandID id = AddPalette();
  obj->qz::XProcessCommand(id);
  XDialogBoss* boss = Boss(id);
  ASSERT_NE(boss, nullptr);
  // The stream: the container class (little-endian), the title's length
  // and the title.
  const std::vector<UInt8> expected = {'g', 'l', 'd', 't', 0x0A, 0, 0, 0,
                                       'H', 'Z', 'W', ' ', 'O', 'r', 'v', 'e', 'l', 'l'};
  EXPECT_EQ(gBossStream, expected);
  EXPECT_EQ(boss->GetTitle(), "HZW Orvell");
  EXPECT_EQ(boss->GetClassID(), 'tpal');
  ASSERT_NE(boss->GetDialogRef(), nullptr);
  ASSERT_EQ(live.host.ModuleWindows().size(), 1u);
  EXPECT_EQ(boss->GetWindowRef(), live.host.ModuleWindows()[0]);
  EXPECT_NE(obj->FindCommand(id)->hostDialogID, 0);
}

TEST_F(HzwMain, HostMessagesReachTheBoss) {
  const TCommandID id = AddPalette();
  obj->qz::XProcessCommand(id);
  ASSERT_NE(Boss(id), nullptr);
  const SInt32 dialog = obj->FindCommand(id)->hostDialogID;

  // The container's subscription reached its boss.
  ASSERT_EQ(Boss(id)->GetNotificationList().size(), 1u);
  EXPECT_EQ(Boss(id)->GetNotificationList().front().mDialogRef, Boss(id)->GetDialogRef());
  obj->RemoveNotification(Boss(id)->GetDialogRef(), kCurdocNotification);
  EXPECT_TRUE(Boss(id)->GetNotificationList().empty());
  obj->RequestNotification(Boss(id)->GetDialogRef(), kCurdocNotification);

  // The idle check: the front document appeared.
  hostapp::Document doc;
  live.Add(std::move(doc));
  live.host.Idle();
  ASSERT_FALSE(TestDialog::sChanges.empty());
  EXPECT_EQ(TestDialog::sChanges.back().kind, kCurdocNotification);
  EXPECT_EQ(TestDialog::sChanges.back().GetOldShort(), -1);

  // Key switch-out, refused and allowed; message 1 only with (20000, 0, 0).
  TestDialog::sLetFocusGo = false;
  EXPECT_EQ(Message(dialog, kQZDialogKeySwitchOut, 0, 0, 0), kQZDialogRefused);
  EXPECT_EQ(Message(dialog, kQZDialogQuery, 20000, 0, 0), kQZDialogRefused);
  EXPECT_EQ(Message(dialog, kQZDialogQuery, 20001, 0, 0), kQZDialogNotHandled);
  TestDialog::sLetFocusGo = true;
  EXPECT_EQ(Message(dialog, kQZDialogKeySwitchOut, 0, 0, 0), kQZDialogHandled);
  EXPECT_EQ(Message(dialog, 0x12345678u, 0, 0, 0), kQZDialogNotHandled);

  // A colour edit reaches the open palette's container.
  qzlongrec edit{};
  edit.value = 3;
  obj->qzeditsave(&edit);
  edit.value = 2;
  obj->qzeditsave(&edit);
  EXPECT_EQ(TestDialog::sColourEdits, 1);
}

TEST_F(HzwMain, HostStartedCloseSavesAndDeletesTheBoss) {
  const TCommandID id = AddPalette();
  obj->qz::XProcessCommand(id);
  ASSERT_NE(Boss(id), nullptr);
  ASSERT_EQ(database.GetIDCount(TSysType(UInt32('DBOS'))), 0);
  ASSERT_TRUE(live.host.CloseModuleWindow(live.host.ModuleWindows()[0]));
  EXPECT_EQ(Boss(id), nullptr);
  EXPECT_TRUE(live.host.ModuleWindows().empty());
  EXPECT_EQ(database.GetIDCount(TSysType(UInt32('DBOS'))), 1);
  EXPECT_TRUE(obj->GetReopenList().empty());
  // Choosing the command again opens the window again, from the saved state.
  obj->qz::XProcessCommand(id);
  EXPECT_NE(Boss(id), nullptr);
  EXPECT_EQ(live.host.ModuleWindows().size(), 1u);
}

TEST_F(HzwMain, ChoosingAnOpenWindowsCommandClosesItThroughTheHost) {
  const TCommandID id = AddPalette();
  obj->qz::XProcessCommand(id);
  ASSERT_NE(Boss(id), nullptr);
  live.host.Trace().Clear();
  obj->qz::XProcessCommand(id);  // the user's close: a request to the toolkit
  for (int i = 0; i < 5 && Boss(id) != nullptr; ++i) RunCurrentEventLoop(0.01);
  EXPECT_EQ(Boss(id), nullptr);
  EXPECT_TRUE(live.host.ModuleWindows().empty());
  EXPECT_EQ(database.GetIDCount(TSysType(UInt32('DBOS'))), 1);
  // The toolkit asks the host: begin on the window's dialog, close (during
  // which the closing message arrives), end.  Each line is written when its
  // call returns.
  const std::vector<std::string> trace = DialogTrace();
  ASSERT_EQ(trace.size(), 4u);
  EXPECT_TRUE(Has(trace[0], "hzcore.5("));
  EXPECT_TRUE(Has(trace[1], "dialog.message(") && Has(trace[1], "close"));
  EXPECT_TRUE(Has(trace[2], "hzcore.20("));
  EXPECT_TRUE(Has(trace[3], "hzcore.6("));
}

TEST_F(HzwMain, FloatingWindowClosedWhileQuittingIsReopenedLater) {
  const TCommandID palette = AddPalette();
  obj->qz::XProcessCommand(palette);
  obj->SetShuttingDown(true);
  live.host.CloseModuleWindows();
  ASSERT_EQ(obj->GetReopenList().size(), 1u);
  EXPECT_EQ(obj->GetReopenList()[0], palette);
}

TEST_F(HzwMain, ModalDialogEndsWithItsLoop) {
  const TCommandID id = obj->XAddWindowCommand('tmod', SInt32(kContainerClass), kModalWindowType);
  obj->qz::XProcessCommand(id);  // the modal loop runs and the host closes the dialog at the end
  EXPECT_EQ(Boss(id), nullptr);
  EXPECT_TRUE(live.host.ModuleWindows().empty());
  EXPECT_TRUE(obj->GetReopenList().empty());
}

TEST_F(HzwMain, InvalidDialogIdIsShownAndNothingStaysBound) {
  const TCommandID id = AddPalette('tbad');
  obj->qz::XProcessCommand(id);
  EXPECT_EQ(Boss(id), nullptr);
  EXPECT_TRUE(live.host.ModuleWindows().empty());
  ASSERT_EQ(tbtest::CapturedNotifications().size(), 1u);
  EXPECT_EQ(tbtest::CapturedNotifications()[0].message,
            "HZW_DIALOGSETUP -- Invalid dialog id! Try kFloatingDialogID, kModalDialogDialogID, "
            "kCloseableModalDialogID or kTriButtonModalDialogID.");
}

// The host makes no window for a set-up it is not answered 1 with, and
// sends that window no later message, a close included: the set-up itself
// must leave nothing behind.  Opened through the host's own call (without
// the clean-up the module's command does afterwards), a boss whose dialog
// id is neither 29900 nor 29800 is gone once the set-up is answered, no
// record was handed to the host, the command holds no boss, the host was
// answered "refused" and the user was told why.
TEST_F(HzwMain, InvalidDialogIdAtSetUpLeavesNoBossAndNoRecordBehind) {
  TXDialogBossRegistrar<CountedBadBoss>::Register();
  const TCommandID id = AddPalette(CountedBadBoss::kClassID);
  TCommandID command = id;
  SInt32 dialog = -1;
  live.host.Trace().Clear();
  QZCall<qzslot::hzcore2_openwindow>(obj->GetDialogHookID(), static_cast<void*>(&command), &dialog);
  EXPECT_EQ(CountedBadBoss::sLive, 0);
  EXPECT_EQ(Boss(id), nullptr);
  EXPECT_TRUE(live.host.ModuleWindows().empty());
  std::vector<std::string> setups;
  for (const std::string& line : live.host.Trace().Lines()) {
    EXPECT_NE(line.rfind("hzcore.25(", 0), 0u) << "a record was attached: " << line;
    if (Has(line, "set-up")) setups.push_back(line);
  }
  ASSERT_EQ(setups.size(), 1u);
  EXPECT_TRUE(Has(setups[0], "= 2")) << setups[0];
  ASSERT_EQ(tbtest::CapturedNotifications().size(), 1u);
  EXPECT_EQ(tbtest::CapturedNotifications()[0].message,
            "HZW_DIALOGSETUP -- Invalid dialog id! Try kFloatingDialogID, kModalDialogDialogID, "
            "kCloseableModalDialogID or kTriButtonModalDialogID.");
}

TEST_F(HzwMain, UnregisteredBossClassIsRefusedWithItsMessage) {
  const TCommandID id = AddPalette('zzzz');
  obj->qz::XProcessCommand(id);
  EXPECT_EQ(Boss(id), nullptr);
  ASSERT_EQ(tbtest::CapturedNotifications().size(), 1u);
  EXPECT_EQ(tbtest::CapturedNotifications()[0].message,
            "CDialogBoss could not create classID 'zzzz'... did you forget to register it in InitDialogs?");
  std::vector<std::string> setups;
  for (const std::string& line : DialogTrace())
    if (Has(line, "set-up")) setups.push_back(line);
  ASSERT_EQ(setups.size(), 1u);
  EXPECT_TRUE(Has(setups[0], "= 2")) << setups[0];
}

TEST_F(HzwMain, MessagesToAWindowWithoutRecordAreNotAnswered) {
  qzdialogmsgrec rec{};
  rec.opcode = obj->GetDialogHookID();
  rec.message = kQZDialogActivate;
  rec.answer = 77;
  EXPECT_EQ(hzwmain(reinterpret_cast<qzvoidrec*>(&rec)), 0);
  EXPECT_EQ(rec.answer, 77);
}

TEST_F(HzwMain, AlertFilterHasTheHostRedrawItsWindows) {
  hostapp::Document doc;
  const SInt16 id = live.Add(std::move(doc));
  auto* document = static_cast<WindowRef>(live.host.DocumentWindow(id));
  ASSERT_NE(document, nullptr);
  const Rect bounds{60, 60, 160, 260};
  const unsigned char title[] = {5, 'A', 'l', 'e', 'r', 't'};
  DialogRef alert = NewFeaturesDialog(nullptr, &bounds, title, false, 5, nullptr, false, 0, nullptr, 0);
  ASSERT_NE(alert, nullptr);
  WindowRef stranger = nullptr;
  ASSERT_EQ(CreateNewWindow(kDocumentWindowClass, 0, &bounds, &stranger), noErr);
  ZelvoFilterObj filter;
  EventRecord event{};
  event.what = updateEvt;
  DialogItemIndex hit = 0;
  live.host.Trace().Clear();
  event.window = document;
  EXPECT_FALSE(CDialogFilterObj::ModalFilterProc(alert, &event, &hit));
  event.window = stranger;
  EXPECT_FALSE(CDialogFilterObj::ModalFilterProc(alert, &event, &hit));
  const std::vector<std::string> calls = live.Calls("wap.19");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_TRUE(Has(calls[0], "= 0")) << calls[0];
  EXPECT_TRUE(Has(calls[1], "= -50")) << calls[1];
  DisposeWindow(stranger);
  DisposeDialog(alert);
}

TEST_F(HzwMain, TabCommandsOpenJoinSwitchAndClosePalettes) {
  TRegistrar<TabOne>::Register();
  TRegistrar<TabTwo>::Register();
  TXTabbedDialogBossRegistrar<HostPalette>::Register();
  const TCommandID one = obj->XAddTabbedPaletteCommand(kUtilitiesMenuID, "One", 'tb01');
  const TCommandID two = obj->XAddTabbedPaletteCommand(kUtilitiesMenuID, "Two", 'tb02');
  // Their items in the host's menu, as the menu callback adds them.
  for (const TCommandID& id : {one, two}) ASSERT_NO_FATAL_FAILURE(hosttest::AddMenuItem(*obj, id));

  // Each tab opens a palette of its own.
  obj->qz::XProcessCommand(one);
  obj->qz::XProcessCommand(two);
  XDialogBoss* first = Boss(one);
  XDialogBoss* second = Boss(two);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  ASSERT_NE(first, second);
  EXPECT_TRUE(first->IsPalette());
  EXPECT_EQ(first->GetCurrentTabClassID(), SInt32('tb01'));
  EXPECT_EQ(live.host.ModuleWindows().size(), 2u);
  EXPECT_TRUE(obj->XGetCommandChecked(one));
  EXPECT_TRUE(obj->XGetCommandChecked(two));

  // Tab two is dragged onto the first palette: its palette empties and
  // closes, the two tabs share one list and one palette.
  auto* tabbed = dynamic_cast<CTabbedDialogBoss*>(second);
  ASSERT_NE(tabbed, nullptr);
  STabWasDragged drag{0, CPoint(0, 0), first->GetWindowRef()};
  tabbed->ListenToMessage(kTabDockTabWasDragged, &drag);
  ASSERT_EQ(first->GetTabCount(), 2);
  EXPECT_EQ(Boss(two), first);
  ASSERT_NE(obj->GetTabList(one), nullptr);
  EXPECT_EQ(*obj->GetTabList(one), (std::vector<SInt32>{'tb01', 'tb02'}));
  EXPECT_EQ(*obj->GetTabList(two), (std::vector<SInt32>{'tb01', 'tb02'}));
  // The emptied palette stands for a temporary command until it has closed
  // through the host.
  TCommandID doomed;
  EXPECT_TRUE(obj->GetDoomedTabbedWindowCommand(doomed));
  for (int i = 0; i < 5 && live.host.ModuleWindows().size() > 1; ++i) RunCurrentEventLoop(0.01);
  EXPECT_EQ(live.host.ModuleWindows().size(), 1u);
  EXPECT_FALSE(obj->GetDoomedTabbedWindowCommand(doomed));
  EXPECT_EQ(Boss(one), first);
  EXPECT_EQ(Boss(two), first);

  // Choosing tab one while tab two is current switches tabs; choosing the
  // current tab closes the palette.
  first->ChangeTabByClassID('tb02');
  obj->qz::XProcessCommand(one);
  EXPECT_EQ(first->GetCurrentTabClassID(), SInt32('tb01'));
  EXPECT_TRUE(obj->XGetCommandChecked(one));
  EXPECT_FALSE(obj->XGetCommandChecked(two));
  obj->qz::XProcessCommand(one);
  for (int i = 0; i < 5 && Boss(one) != nullptr; ++i) RunCurrentEventLoop(0.01);
  EXPECT_EQ(Boss(one), nullptr);
  EXPECT_EQ(Boss(two), nullptr);
}

TEST_F(HzwMain, AColourEditReachesTheCurrentTabOfEveryOpenPaletteOnce) {
  TRegistrar<ColourTabOne>::Register();
  TRegistrar<ColourTabTwo>::Register();
  TXTabbedDialogBossRegistrar<HostPalette>::Register();
  ColourTabOne::sEdits = ColourTabTwo::sEdits = 0;
  const TCommandID one = obj->XAddTabbedPaletteCommand(kUtilitiesMenuID, "One", 'tc01');
  const TCommandID two = obj->XAddTabbedPaletteCommand(kUtilitiesMenuID, "Two", 'tc02');
  for (const TCommandID& id : {one, two}) ASSERT_NO_FATAL_FAILURE(hosttest::AddMenuItem(*obj, id));
  qzlongrec edit{};
  // Nothing open: nobody hears it.
  edit.value = 3;
  obj->qzeditsave(&edit);
  EXPECT_EQ(ColourTabOne::sEdits + ColourTabTwo::sEdits, 0);

  // Two palettes of one tab each: each tab hears the edit once; another
  // kind of edit-save reaches nobody.
  obj->qz::XProcessCommand(one);
  obj->qz::XProcessCommand(two);
  ASSERT_NE(Boss(one), nullptr);
  ASSERT_NE(Boss(two), nullptr);
  obj->qzeditsave(&edit);
  EXPECT_EQ(ColourTabOne::sEdits, 1);
  EXPECT_EQ(ColourTabTwo::sEdits, 1);
  edit.value = 2;
  obj->qzeditsave(&edit);
  EXPECT_EQ(ColourTabOne::sEdits, 1);
  EXPECT_EQ(ColourTabTwo::sEdits, 1);

  // Both tabs in one palette, tab two in front: its container hears the
  // edit once, though two commands name the palette; tab one has no
  // container while it is behind.
  auto* tabbed = dynamic_cast<CTabbedDialogBoss*>(Boss(two));
  ASSERT_NE(tabbed, nullptr);
  XDialogBoss* first = Boss(one);
  STabWasDragged drag{0, CPoint(0, 0), first->GetWindowRef()};
  tabbed->ListenToMessage(kTabDockTabWasDragged, &drag);
  ASSERT_EQ(Boss(two), first);
  first->ChangeTabByClassID('tc02');
  edit.value = 3;
  obj->qzeditsave(&edit);
  EXPECT_EQ(ColourTabOne::sEdits, 1);
  EXPECT_EQ(ColourTabTwo::sEdits, 2);
  for (int i = 0; i < 5 && live.host.ModuleWindows().size() > 1; ++i) RunCurrentEventLoop(0.01);
}

}  // namespace
