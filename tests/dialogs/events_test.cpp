// The event router and the item container: routing of clicks and keys,
// the modal rule, the close request and its handler, the idle timer, the
// keyboard target.
#include <algorithm>
#include <cmath>

#include "BossFixture.h"
#include "foundation/CException.h"
#include "foundation/DrawingGuards.h"
#include "foundation/LPeriodical.h"
#include "toolbox/Appearance.h"
#include "toolbox/AppleEvents.h"
#include "toolbox/CarbonEvents.h"
#include "toolbox/OSUtils.h"
#include "toolbox/testing_events.h"

namespace dlgtest {
namespace events_test {
namespace {

// The type under which the tests look in the database for what a boss leaves behind. The Escape
// test finds an entry with id 20000 after the close request is handled, while a boss that goes
// through Destroy leaves a count of 0.
constexpr UInt32 kDBOS = 0x534F4244;

// The parameters take h before v, the other way round from a braced Point, which holds v first.
// The time comes from TickCount at the moment of the call, so a test that wants a later event must
// move the clock before it builds the record.
EventRecord Record(EventKind what, SInt16 h = 0, SInt16 v = 0, UInt16 modifiers = 0) {
  EventRecord e{};
  e.what = what;
  e.where.h = h;
  e.where.v = v;
  e.when = TickCount();
  e.modifiers = modifiers;
  return e;
}

EventRecord KeyRecord(UInt8 ch, UInt8 code, UInt16 modifiers = 0) {
  EventRecord e = Record(keyDown, 0, 0, modifiers);
  // A classic key message carries the character in its low byte and the key code in the byte above
  // it. Escape, with character 27 and code 0x35, gives 0x351B.
  e.message = UInt32(ch) | (UInt32(code) << 8);
  return e;
}

// The tests work at two levels. After StartDispatcher they pass records to
// EventDispatcher::EventHook, which sets what to nullEvent when the toolkit used the record and
// leaves it as it was for the host otherwise. The others load a CTrackerRef by hand and call Track
// on the boss or its container, reading the answer directly. A close is a request that waits as a
// pending event, so nothing closes until DispatchPending runs.
class RouterTest : public DialogTest {
protected:
  // A shown boss at (100, 100) whose container holds the given items.
  template <class Boss = PlainBoss>
  Boss* Shown(SInt32 dialogID = 20100) {
    Boss* boss = Open<Boss>(NameDialog::kClassID, 'xbs1', dialogID);
    // With the window at (100, 100), a global point becomes a window point by taking 100 from each
    // coordinate: (130, 120) is (30, 20) inside.
    boss->Move(100, 100);
    boss->Show();
    SelectWindow(boss->GetWindowRef());
    return boss;
  }
  // The item is handed to the container by SetItem and no test deletes it. The returned pointer is
  // for reading the probe's records, and is stale once the item is removed or another one is set
  // under its id.
  ProbeItem* AddItem(CDialogBoss* boss, SInt32 id, const CRect& bounds, bool targetable = false) {
    auto* item = new ProbeItem(boss->GetDialogRef(), bounds, targetable);
    boss->GetDialogRef()->SetItem(item, id);
    return item;
  }
};

TEST_F(RouterTest, WithoutBossesEveryRecordIsLeftAlone) {
  StartDispatcher();
  for (EventKind kind : {nullEvent, mouseDown, keyDown, updateEvt, activateEvt}) {
    EventRecord e = Record(kind, 10, 10);
    // With no boss open the hook must not claim a record: what would turn into nullEvent if it
    // did.
    EventDispatcher::EventHook(&e);
    EXPECT_EQ(e.what, kind);
  }
  EventRef key = nullptr;
  ASSERT_EQ(CreateEvent(nullptr, kEventClassKeyboard, kEventRawKeyDown, 0, 0, &key), noErr);
  const char ch = 'a';
  SetEventParameter(key, kEventParamKeyMacCharCodes, typeChar, 1, &ch);
  EXPECT_EQ(EventDispatcher::CarbonEventHook(key), -9874);
  ReleaseEvent(key);
  // An event with no classic record is not handled either.
  EventRef moved = nullptr;
  ASSERT_EQ(CreateEvent(nullptr, kEventClassMouse, kEventMouseMoved, 0, 0, &moved), noErr);
  EXPECT_EQ(EventDispatcher::CarbonEventHook(moved), -9874);
  ReleaseEvent(moved);
}

TEST_F(RouterTest, ClickInContentTracksDownAndABuiltMouseUp) {
  StartDispatcher();
  PlainBoss* boss = Shown();
  ProbeItem* item = AddItem(boss, 1, CRect(10, 10, 50, 90));
  tbtest::SetMouse(130, 120);  // (30, 20) in the window
  // The button already reads as up when the press is dispatched. The test sends no mouse up of its
  // own, yet the item gets one: the release is built by the toolkit when it finds the button up.
  tbtest::SetButton(false);
  EventRecord down = Record(mouseDown, 130, 120);
  EventDispatcher::EventHook(&down);
  EXPECT_EQ(down.what, nullEvent);
  ASSERT_EQ(item->tracks.size(), 2u);
  EXPECT_EQ(item->tracks[0], mouseDown);
  EXPECT_EQ(item->tracks[1], mouseUp);
  CTrackerRef tracker;
  EventDispatcher::GetTrackerRef(tracker);
  // These two values are the state a finished click leaves behind. The test with the throwing
  // release expects the same pair, so a failure must end the click just as a normal release does.
  EXPECT_EQ(tracker.GetMouseState(), 2);
  EXPECT_EQ(tracker.mTrackedItem, nullptr);
}

// An item that captures the mouse on the press, as the tab strip does, and
// whose handling of the release can throw.
class PressItem : public ProbeItem {
public:
  using ProbeItem::ProbeItem;
  bool Track(CTrackerRef& tracker) override {
    // The base runs before the throw, so the release is in tracks even when its handling fails.
    // That is why the test can expect both mouseDown and mouseUp from the first click.
    ProbeItem::Track(tracker);
    if (tracker.DidButtonGoDown()) tracker.MouseCapture();
    if (tracker.DidButtonGoUp() && throwOnRelease) throw CException("the release failed", 0);
    return true;
  }
  bool throwOnRelease = true;
};

// A click whose release throws still ends its capture: the next click's
// press reaches the item as a press of its own.
TEST_F(RouterTest, AClickWhoseReleaseThrowsLeavesNoCaptureBehind) {
  StartDispatcher();
  PlainBoss* boss = Shown();
  auto* item = new PressItem(boss->GetDialogRef(), CRect(10, 10, 50, 90));
  boss->GetDialogRef()->SetItem(item, 1);
  tbtest::SetMouse(130, 120);
  tbtest::SetButton(false);
  EventRecord down = Record(mouseDown, 130, 120);
  // Nothing in the test catches the CException, so the hook has to contain it. If it came out
  // here, the test would end before the capture could be checked.
  EventDispatcher::EventHook(&down);
  EXPECT_EQ(item->tracks, (std::vector<EventKind>{mouseDown, mouseUp}));
  CTrackerRef tracker;
  EventDispatcher::GetTrackerRef(tracker);
  EXPECT_EQ(tracker.GetMouseState(), 2);
  EXPECT_EQ(tracker.mTrackedItem, nullptr);
  // The record of the first click is dropped and the throw turned off, so the last check sees the
  // second click alone, handled normally.
  item->tracks.clear();
  item->throwOnRelease = false;
  // Record reads TickCount, so the clock must move before the second press is built for that press
  // to carry the later time.
  tbtest::StepTicks(600);
  EventRecord again = Record(mouseDown, 130, 120);
  EventDispatcher::EventHook(&again);
  EXPECT_EQ(item->tracks, (std::vector<EventKind>{mouseDown, mouseUp}));
}

// An item whose press runs another click to its end, as a double click
// that opens a modal dialog runs that dialog's event loop while the press
// is still being tracked.
class NestingItem : public ProbeItem {
public:
  using ProbeItem::ProbeItem;
  bool Track(CTrackerRef& tracker) override {
    ProbeItem::Track(tracker);
    // The flag limits the item to one inner click. It is set before the hook is called again, so a
    // press that came back to this item during the nested call would not start another one.
    if (tracker.DidButtonGoDown() && !nested) {
      // The capture is taken before the inner click starts. This is the case under test: a capture
      // of the outer click is in force while another press is being routed.
      tracker.MouseCapture();
      nested = true;
      EventRecord inner{};
      inner.what = mouseDown;
      inner.where = innerWhere;
      inner.when = TickCount();
      tbtest::SetMouse(innerWhere.h, innerWhere.v);
      EventDispatcher::EventHook(&inner);
    }
    return true;
  }
  // A global point that the test must fill in before the outer click, because Track copies it into
  // the inner record.
  Point innerWhere{};
  bool nested = false;
};

// A click inside another click's tracking reaches its own item: the capture
// of the click around it is not this click's.
TEST_F(RouterTest, AClickInsideAnotherClicksTrackingReachesItsItem) {
  StartDispatcher();
  PlainBoss* outerBoss = Shown();
  auto* outer = new NestingItem(outerBoss->GetDialogRef(), CRect(10, 10, 50, 90));
  outerBoss->GetDialogRef()->SetItem(outer, 1);
  PlainBoss* innerBoss = Shown();
  // Shown puts both windows at (100, 100). The second has to move away, or it would lie over the
  // first and take the click at (130, 120) that is meant for the outer item.
  innerBoss->Move(500, 300);
  ProbeItem* inner = AddItem(innerBoss, 1, CRect(10, 10, 50, 90));
  // Point holds v first, so this is h 530 and v 320. Less the window's position of (500, 300),
  // that gives (30, 20).
  outer->innerWhere = Point{320, 530};  // (30, 20) in the inner window
  tbtest::SetMouse(130, 120);
  tbtest::SetButton(false);
  EventRecord down = Record(mouseDown, 130, 120);
  EventDispatcher::EventHook(&down);
  // Without this check the reason for a failure below would be unclear: it tells an inner click
  // that was never sent from one that did not reach its item.
  EXPECT_TRUE(outer->nested);
  EXPECT_EQ(inner->tracks, (std::vector<EventKind>{mouseDown, mouseUp}));
}

// An update fills what it redraws with the dialog background before the
// boss draws: what the window showed there (an item since moved away) goes;
// what lies outside the update is left as it is.
TEST_F(RouterTest, AnUpdateRedrawsOnTheDialogBackground) {
  StartDispatcher();
  PlainBoss* boss = Shown();
  ProbeItem* item = AddItem(boss, 1, CRect(10, 10, 50, 90));
  WindowRef window = boss->GetWindowRef();
  // Each component repeats its byte, so the high bytes 0x11, 0x22 and 0x33 read back from the
  // pixels as 0x112233.
  const RGBColor stale{0x1111, 0x2222, 0x3333};
  {
    // The block ends the port guard before the update is dispatched, so the painting set up here
    // does not hold the port during the hook.
    CSavePort port(window);
    RGBForeColor(&stale);
    const Rect all{0, 0, 100, 100};
    PaintRect(&all);
    const Rect none{-1000, -1000, 2000, 2000};
    // Validating a rectangle far larger than the window empties the update region left over from
    // showing it. It must come before the invalidation, so that the square from 20 to 60 is all
    // that remains to be redrawn.
    ValidWindowRect(window, &none);
    const Rect invalid{20, 20, 60, 60};
    InvalWindowRect(window, &invalid);
  }
  RGBColor background{};
  ASSERT_EQ(GetThemeBrushAsColor(kThemeBrushDialogBackgroundActive, 32, true, &background), noErr);
  // Reads one pixel as 0xRRGGBB from the window's 32-bit pixel map. The bounds turn coordinates
  // into offsets, the mask strips the flag bits from rowBytes, and byte 0 of the four is skipped
  // because it holds no colour. With bounds starting at (0, 0), pixel (20, 20) lies at 20 *
  // rowBytes + 80.
  auto pixel = [&](SInt32 h, SInt32 v) {
    const PixMap& m = **GetPortPixMap(GetWindowPort(window));
    const UInt8* p = reinterpret_cast<const UInt8*>(m.baseAddr) + size_t(v - m.bounds.top) * size_t(m.rowBytes & 0x3FFF) +
                     size_t(h - m.bounds.left) * 4;
    return UInt32(p[1]) << 16 | UInt32(p[2]) << 8 | UInt32(p[3]);
  };
  // RGBColor has 16 bits for each component and the pixel map has 8, so the high byte of each is
  // compared.
  const UInt32 expected = UInt32(background.red >> 8) << 16 | UInt32(background.green >> 8) << 8 | (background.blue >> 8);
  EventRecord update = Record(updateEvt);
  update.window = window;
  EventDispatcher::EventHook(&update);
  EXPECT_EQ(update.what, nullEvent);
  EXPECT_EQ(item->draws, 1);
  // A Rect leaves out its bottom and right edges, so the square covers 20 to 59 both ways, 1600
  // pixels. ASSERT stops at the first wrong one instead of reporting each of them.
  for (SInt32 v = 20; v < 60; ++v)
    for (SInt32 h = 20; h < 60; ++h) ASSERT_EQ(pixel(h, v), expected) << h << "," << v;
  // Both points were painted with the stale colour but lie outside the square, one before it and
  // one after it. A fill of the whole window would change them.
  EXPECT_EQ(pixel(10, 10), 0x112233u);
  EXPECT_EQ(pixel(70, 70), 0x112233u);
}

TEST_F(RouterTest, ClickBehindAModalDialogBeepsOnce) {
  StartDispatcher();
  PlainBoss* palette = Shown();
  ProbeItem* item = AddItem(palette, 1, CRect(0, 0, 200, 300));
  ModalBoss* modal = Open<ModalBoss>();
  modal->Move(500, 400);
  modal->Show();
  SelectWindow(modal->GetWindowRef());
  // The test needs the modal window in front. If it were not, the missing track below would prove
  // nothing about the modal rule.
  ASSERT_EQ(FrontWindow(), modal->GetWindowRef());
  // The point is (50, 50) inside the palette, well within its item, so the item would be tracked
  // if the modal dialog did not hold the click back.
  EventRecord down = Record(mouseDown, 150, 150);
  EventDispatcher::EventHook(&down);
  EXPECT_EQ(down.what, nullEvent);
  EXPECT_EQ(tbtest::BeepCount(), 1);
  EXPECT_TRUE(item->tracks.empty());
}

TEST_F(RouterTest, ClickInAnUnregisteredWindowIsLeftForTheHost) {
  StartDispatcher();
  // A boss is open, so the router is at work here. The record is left alone because of the window
  // that was hit, not because there is nothing to route to.
  Shown();
  // A Rect lists top, left, bottom and right: this window covers h 600 to 800 and v 300 to 400,
  // and the click at h 700, v 350 falls inside it.
  const Rect r{300, 600, 400, 800};
  WindowRef other = nullptr;
  ASSERT_EQ(CreateNewWindow(kDocumentWindowClass, 0, &r, &other), noErr);
  ShowWindow(other);
  SelectWindow(other);
  EventRecord down = Record(mouseDown, 700, 350);
  EventDispatcher::EventHook(&down);
  EXPECT_EQ(down.what, mouseDown);
  CTrackerRef tracker;
  EventDispatcher::GetTrackerRef(tracker);
  EXPECT_EQ(tracker.GetEvent().where.h, 700);  // the tracker still saw it
}

TEST_F(RouterTest, KeysGoToTheUserFocusWindowOnly) {
  StartDispatcher();
  PlainBoss* boss = Shown();
  ProbeItem* field = AddItem(boss, 1, CRect(10, 10, 30, 100), true);
  boss->GetDialogRef()->SetTarget(field, false);
  field->trackAnswer = true;
  // The focus on a window of no boss: the key is not the toolkit's.
  const Rect r{300, 600, 400, 800};
  WindowRef other = nullptr;
  ASSERT_EQ(CreateNewWindow(kDocumentWindowClass, 0, &r, &other), noErr);
  ShowWindow(other);
  SetUserFocusWindow(other);
  EventRecord unfocused = KeyRecord('a', 0);
  EventDispatcher::EventHook(&unfocused);
  EXPECT_EQ(unfocused.what, keyDown);
  EXPECT_TRUE(field->tracks.empty());
  // The focus is all that changes between the two keys; the target and the key stay the same. So
  // it is the focus window that decides whether the boss gets the key.
  SetUserFocusWindow(boss->GetWindowRef());
  EventRecord focused = KeyRecord('a', 0);
  EventDispatcher::EventHook(&focused);
  EXPECT_EQ(focused.what, nullEvent);
  EXPECT_EQ(field->tracks.size(), 1u);
}

TEST_F(RouterTest, EscapeAsksOnceForTheCloseAndTheHandlerClosesWithoutVerifying) {
  StartDispatcher();
  PlainBoss* boss = Shown();
  // The id is taken while the boss exists. Once the request has been handled the pointer must not
  // be used, and the id is the way to ask whether the boss is gone.
  const UInt32 id = boss->GetBossID();
  ProbeItem* cancel = AddItem(boss, 2, CRect(150, 200, 170, 280));
  boss->GetDialogRef()->SetCancelItem(cancel);
  MessageLog log;
  cancel->AddListener(&log);
  // This static flag makes the container refuse a close that is verified. The boss closing all the
  // same, with verifyCalls still at 0, shows that the close asked for by Escape skips the
  // question.
  NameDialog::allowClose = false;
  SetUserFocusWindow(boss->GetWindowRef());
  EventRecord esc = KeyRecord(27, 0x35);
  EventDispatcher::EventHook(&esc);
  EXPECT_EQ(esc.what, nullEvent);
  ASSERT_EQ(log.messages.size(), 1u);
  EXPECT_EQ(log.messages[0], 1000);
  EXPECT_EQ(log.parameters[0], cancel);
  // The key itself closes nothing: it tells the cancel item's listeners, marks the boss and leaves
  // one event waiting. The boss therefore outlives the handling of its own key.
  EXPECT_EQ(tbae::PendingCount(), 1u);
  EXPECT_TRUE(boss->IsCloseRequested());
  // A second Escape before the request arrives sends nothing more.
  EventRecord again = KeyRecord(27, 0x35);
  EventDispatcher::EventHook(&again);
  EXPECT_EQ(tbae::PendingCount(), 1u);
  ASSERT_TRUE(tbae::DispatchPending());
  EXPECT_EQ(EventDispatcher::FindDialogBossByID(id), nullptr);
  EXPECT_EQ(NameDialog::verifyCalls, 0);
  EXPECT_TRUE(mDatabase.Exists(kDBOS, 20000));
}

TEST_F(RouterTest, ReturnWithADisabledDefaultItemDoesNothingButIsUsed) {
  PlainBoss* boss = Shown();
  ProbeItem* ok = AddItem(boss, 1, CRect(150, 200, 170, 280));
  boss->GetDialogRef()->SetDefaultItem(ok);
  ok->Enable(0);
  MessageLog log;
  ok->AddListener(&log);
  CTrackerRef tracker;
  EventRecord ret = KeyRecord(13, 0x24);
  // The record is loaded into the tracker by hand and the container is called directly, so this
  // test needs no dispatcher.
  tracker(&ret);
  // True means that the key was used. A Return for a disabled default item ends here without a
  // message or a close request, and is not offered to anyone else as unused.
  EXPECT_TRUE(boss->GetDialogRef()->Track(tracker));
  EXPECT_TRUE(log.messages.empty());
  EXPECT_EQ(tbae::PendingCount(), 0u);
}

TEST_F(RouterTest, RefusedCloseKeepsTheWindowAndTakesANewRequest) {
  StartDispatcher();
  PlainBoss* boss = Shown();
  const UInt32 id = boss->GetBossID();
  NameDialog::allowClose = false;
  // False asks for a verified close, true for one that is not verified. The handler therefore
  // calls the container's check here, and its refusal keeps the boss.
  boss->GetDialogRef()->Close(false);
  ASSERT_TRUE(tbae::DispatchPending());
  EXPECT_EQ(EventDispatcher::FindDialogBossByID(id), boss);
  EXPECT_EQ(NameDialog::verifyCalls, 1);
  // Both marks must fall after a refusal. A boss still marked as having asked would send nothing
  // for the second Close, just as the second Escape sends nothing while a request is waiting.
  EXPECT_FALSE(boss->GetDialogRef()->IsWindowClosing());
  EXPECT_FALSE(boss->IsCloseRequested());
  NameDialog::allowClose = true;
  boss->GetDialogRef()->Close(false);
  EXPECT_EQ(tbae::PendingCount(), 1u);
  ASSERT_TRUE(tbae::DispatchPending());
  EXPECT_EQ(EventDispatcher::FindDialogBossByID(id), nullptr);
}

TEST_F(RouterTest, CloseRequestForABossThatIsGoneDoesNothing) {
  StartDispatcher();
  PlainBoss* boss = Shown();
  const UInt32 id = boss->GetBossID();
  boss->GetDialogRef()->Close(true);
  // The boss goes another way before its request arrives.
  boss->Destroy();
  delete boss;
  // The new boss opens while the old request is still waiting. The request must find its boss by
  // id, so that it comes to nothing instead of closing whichever boss is there now.
  PlainBoss* other = Shown();
  ASSERT_TRUE(tbae::DispatchPending());
  EXPECT_EQ(EventDispatcher::FindDialogBossByID(id), nullptr);
  EXPECT_EQ(EventDispatcher::FindDialogBossByID(other->GetBossID()), other);
  EXPECT_EQ(mDatabase.GetIDCount(kDBOS), 0);
}

// A container on the template without a close box.
class NoBoxDialog : public NameDialog {
public:
  // The same value is given by GetClassID and passed to Open, and TRegistrar must have registered
  // the class before Open can build a container from it.
  static constexpr UInt32 kClassID = 'nobx';
  using NameDialog::NameDialog;
  UInt32 GetClassID() const override { return kClassID; }
  SInt32 GetDialogID() const override { return 20200; }
};

TEST_F(RouterTest, CommandWClosesAModalDialogWithACloseBox) {
  StartDispatcher();
  // With the container refusing, the two kinds of close can be told apart: an unverified one goes
  // through, and a verified one is counted in verifyCalls and leaves the boss open.
  NameDialog::allowClose = false;
  ModalBoss* modal = Shown<ModalBoss>();
  const UInt32 id = modal->GetBossID();
  CTrackerRef tracker;
  EventRecord cmdW = KeyRecord('w', 0x0D, cmdKey);
  tracker(&cmdW);
  EXPECT_TRUE(modal->Track(tracker));
  ASSERT_TRUE(tbae::DispatchPending());
  EXPECT_EQ(EventDispatcher::FindDialogBossByID(id), nullptr);  // unverified
  EXPECT_EQ(NameDialog::verifyCalls, 0);

  FloatingModalBoss* both = Shown<FloatingModalBoss>();
  // The tracker still holds the Command-W record. The same key gives another result here: a boss
  // that is both floating and modal is asked first.
  EXPECT_TRUE(both->Track(tracker));
  ASSERT_TRUE(tbae::DispatchPending());
  EXPECT_EQ(NameDialog::verifyCalls, 1);  // asked, refused
  EXPECT_EQ(EventDispatcher::FindDialogBossByID(both->GetBossID()), both);

  TRegistrar<NoBoxDialog>::Register();
  ModalBoss* noBox = Open<ModalBoss>(NoBoxDialog::kClassID, 'xbs1', 20200);
  // Without a close box Command-W is not used at all: Track answers false, so the key stays free
  // for others, and no request is sent.
  EXPECT_FALSE(noBox->Track(tracker));
  EXPECT_EQ(tbae::PendingCount(), 0u);
}

class CountingIdler : public LPeriodical {
public:
  void SpendTime(const CTrackerRef&) override { ++ticks; }
  int ticks = 0;
};

TEST_F(RouterTest, IdleTimerFiresAtOnceThenEveryTenthOfASecondButNotWhileTheButtonIsDown) {
  StartDispatcher();
  CountingIdler idler;
  idler.StartIdling();
  // Counting from an immediate first tick, 0.35 s leaves room for the ticks up to 0.3 s; the fifth
  // would come at 0.4 s.
  RunCurrentEventLoop(0.35 * kEventDurationSecond);
  EXPECT_EQ(idler.ticks, 4);  // at 0, 0.1, 0.2 and 0.3 s
  // The button held outside any tracking loop: a tick does nothing.
  tbtest::SetButton(true);
  tbtest::ScriptWait(600);
  // The timer procedure is called by hand from here on, so each check covers exactly one tick and
  // no event loop has to run.
  EventDispatcher::EventLoopTimerProc(nullptr, nullptr);
  EXPECT_EQ(idler.ticks, 4);
  tbtest::ResetEventKnobs();
  tbtest::SetButton(false);
  EventDispatcher::EventLoopTimerProc(nullptr, nullptr);
  EXPECT_EQ(idler.ticks, 5);
  // A pending event holds the ticks back too.
  PostEvent(keyDown, 'a');
  EventDispatcher::EventLoopTimerProc(nullptr, nullptr);
  EXPECT_EQ(idler.ticks, 5);
}

TEST_F(RouterTest, TabWalksTheTargetsAndWraps) {
  PlainBoss* boss = Shown();
  CDialogRef* dialog = boss->GetDialogRef();
  ProbeItem* a = AddItem(boss, 1, CRect(10, 10, 30, 100), true);
  AddItem(boss, 2, CRect(40, 10, 60, 100), false);
  ProbeItem* c = AddItem(boss, 3, CRect(70, 10, 90, 100), true);
  CTrackerRef tracker;
  EventRecord tab = KeyRecord(9, 0x30);
  tracker(&tab);
  // Tab moves an existing target but does not pick a first one. With no target the key is answered
  // as unused.
  EXPECT_FALSE(dialog->Track(tracker));  // no target yet
  dialog->SetTarget(a, false);
  // From id 1 the walk passes over id 2, which cannot be a target, and stops at id 3.
  EXPECT_TRUE(dialog->Track(tracker));
  EXPECT_EQ(dialog->GetTarget(), c);
  EXPECT_TRUE(dialog->Track(tracker));
  EXPECT_EQ(dialog->GetTarget(), a);  // wrapped
  EventRecord shiftTab = KeyRecord(9, 0x30, shiftKey);
  tracker(&shiftTab);
  EXPECT_TRUE(dialog->Track(tracker));
  EXPECT_EQ(dialog->GetTarget(), c);  // from the first to the last
  // The only targetable item keeps the target.
  dialog->RemoveDialogItem(1);
  // The tracker still holds Shift-Tab. With one candidate left the walk comes back to where it
  // began, and the key still counts as used.
  EXPECT_TRUE(dialog->Track(tracker));
  EXPECT_EQ(dialog->GetTarget(), c);
}

TEST_F(RouterTest, OverlappingItemsGiveTheClickToTheLowestIdAndDrawItLast) {
  PlainBoss* boss = Shown();
  CDialogRef* dialog = boss->GetDialogRef();
  ProbeItem* low = AddItem(boss, 1, CRect(10, 10, 60, 100));
  ProbeItem* high = AddItem(boss, 2, CRect(20, 20, 70, 110));
  ProbeItem* disabled = AddItem(boss, 0, CRect(20, 20, 70, 110));
  // This item has the lowest id of the three and covers the point. Being disabled, it is passed
  // over and the click goes on to id 1.
  disabled->Enable(0);
  CTrackerRef tracker;
  EventRecord down = Record(mouseDown, 130, 130);  // (30, 30): in all three
  tracker(&down);
  dialog->Track(tracker);
  EXPECT_TRUE(disabled->tracks.empty());
  EXPECT_EQ(low->tracks.size(), 1u);
  EXPECT_TRUE(high->tracks.empty());
  // Draw goes in descending ids, so the lowest id ends on top.
  low->draws = high->draws = 0;
  dialog->Draw();
  EXPECT_EQ(low->draws, 1);
  EXPECT_EQ(high->draws, 1);
  // A higher drawOrder means drawn later. Drawing and hit testing thus agree: the item seen on top
  // is the one that takes the click.
  EXPECT_GT(low->drawOrder, high->drawOrder);
}

TEST_F(RouterTest, DeletingAnItemClearsEveryReferenceToIt) {
  PlainBoss* boss = Shown();
  CDialogRef* dialog = boss->GetDialogRef();
  ProbeItem* field = AddItem(boss, 1, CRect(10, 10, 30, 100), true);
  // One item is put in all four roles, so a single removal shows whether each of them is cleared.
  // The checks then go through the container, because field no longer points to a live item.
  dialog->SetTarget(field, false);
  dialog->SetDefaultItem(field);
  dialog->SetCancelItem(field);
  dialog->SetLatentTarget(field);
  dialog->RemoveDialogItem(1);
  EXPECT_EQ(dialog->GetTarget(), nullptr);
  EXPECT_EQ(dialog->GetDefaultItem(), nullptr);
  EXPECT_EQ(dialog->GetCancelItem(), nullptr);
  EXPECT_EQ(dialog->GetLatentTarget(), nullptr);
  // Replacing an item under its id does the same.
  ProbeItem* second = AddItem(boss, 2, CRect(10, 10, 30, 100), true);
  dialog->SetTarget(second, false);
  AddItem(boss, 2, CRect(10, 10, 30, 100), true);
  // The new item under id 2 could be a target too, but it does not inherit the role from the one
  // it replaced.
  EXPECT_EQ(dialog->GetTarget(), nullptr);
}

// A container whose fields refuse to be left.
class PickyDialog : public NameDialog {
public:
  static constexpr UInt32 kClassID = 'pick';
  using NameDialog::NameDialog;
  UInt32 GetClassID() const override { return kClassID; }
  using NameDialog::Verify;
  // Refuses for any item. The using declaration before it keeps the base's other Verify overloads
  // visible, which this declaration alone would hide.
  bool Verify(const CDialogItemRef*) override { return false; }
};

TEST_F(RouterTest, LeavingAFieldThatRefusesKeepsTheTargetUnlessClosingUnverified) {
  TRegistrar<PickyDialog>::Register();
  PlainBoss* boss = Open<PlainBoss>(PickyDialog::kClassID);
  CDialogRef* dialog = boss->GetDialogRef();
  auto* a = new ProbeItem(dialog, CRect(10, 10, 30, 100), true);
  auto* b = new ProbeItem(dialog, CRect(40, 10, 60, 100), true);
  dialog->SetItem(a, 1);
  dialog->SetItem(b, 2);
  dialog->SetTarget(a, false);
  // True asks for verification, so the field being left may object. Verify answers false and the
  // target stays on a.
  dialog->SetTarget(b, true);
  EXPECT_EQ(dialog->GetTarget(), a);
  dialog->SetTarget(b, false);  // without verification it moves
  EXPECT_EQ(dialog->GetTarget(), b);
  // While the dialog closes unverified the field is not asked.
  dialog->Close(true);
  // Close has only sent its request and nothing here dispatches it, so the dialog still exists.
  // The move succeeds although it asks for verification and Verify would refuse.
  dialog->SetTarget(a, true);
  EXPECT_EQ(dialog->GetTarget(), a);
}

TEST_F(RouterTest, LastDimensionsAndSavedLimitsStayWithinTheResourceLimits) {
  PlainBoss* boss = Shown();
  CDialogRef* dialog = boss->GetDialogRef();
  // Each dimension is held on its own: the width of 900 comes down to 300 and the height of 50
  // goes up to 200.
  dialog->SetLastDialogDimensions(CPoint(900, 50));
  EXPECT_EQ(dialog->GetLastDialogDimensions().x, 300);
  EXPECT_EQ(dialog->GetLastDialogDimensions().y, 200);
  // A saved state with a larger maximum width does not widen the limit.
  DialogRefPrefs saved;
  saved.mMaxWidth = 900;
  saved.mTitle = "Saved";
  LByteStream stream;
  saved.write(stream);
  stream.SetMarker(0, LStream::kFromStart);
  auto* again = new PlainBoss(NameDialog::kClassID, "Again");
  // This boss is built directly and not through Open, so the test itself has to enter it in the
  // fixture's list.
  mBosses.emplace_back(again->GetBossID(), again);
  LByteStream whole;
  CDialogBossPrefs bossPrefs;
  // Init reads the boss's state first and the container's after it, so the two must be written in
  // this order. The marker then has to go back to the start, or Init would begin reading at the
  // end.
  bossPrefs.write(whole);
  saved.write(whole);
  whole.SetMarker(0, LStream::kFromStart);
  again->Init(whole);
  EXPECT_EQ(again->GetDialogRef()->GetMaxWidth(), 300);
  EXPECT_EQ(again->GetDialogRef()->GetTitle(), "Saved");
}

TEST_F(RouterTest, ASavedCustomSizeThatIsNotANumberBecomesTheDefaultWithinTheLimits) {
  Shown();
  DialogRefPrefs saved;
  // Two of the sides are not numbers, while the pair 0 and 150 would be usable by itself. The test
  // still expects the default in both directions: a damaged size is replaced as a whole.
  saved.mCustomSize = CRect(std::nan(""), 0, std::nan(""), 150);
  auto* again = new PlainBoss(NameDialog::kClassID, "Again");
  mBosses.emplace_back(again->GetBossID(), again);
  LByteStream whole;
  CDialogBossPrefs bossPrefs;
  bossPrefs.write(whole);
  saved.write(whole);
  whole.SetMarker(0, LStream::kFromStart);
  again->Init(whole);
  CDialogRef* dialog = again->GetDialogRef();
  CRect r;
  dialog->GetCustomSize(r);
  // The default size is 100 x 100 at the origin, then bounded by the limits.
  EXPECT_EQ(r.top, 0);
  EXPECT_EQ(r.left, 0);
  // The default of 100 is subject to the limits too. With a minimum of 200, for example, the
  // answer would be 200.
  EXPECT_EQ(r.Height(), std::clamp<SInt32>(100, dialog->GetMinHeight(), dialog->GetMaxHeight()));
  EXPECT_EQ(r.Width(), std::clamp<SInt32>(100, dialog->GetMinWidth(), dialog->GetMaxWidth()));
}

}  // namespace
}  // namespace events_test
}  // namespace dlgtest
