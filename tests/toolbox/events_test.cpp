// The event stand-ins: the input script reaching the classic calls and the
// Carbon handlers, the standard window handler, timers, the re-entrant
// loop, Apple events to the own process and MPRemoteCall.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "toolbox/AppleEvents.h"
#include "toolbox/CarbonEvents.h"
#include "toolbox/Events.h"
#include "toolbox/MacWindows.h"
#include "toolbox/OSUtils.h"
#include "toolbox/testing.h"

namespace events_test {

namespace {

class EventsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tbtest::Reset();
    tbtest::SetTicks(600);
  }
  void TearDown() override {
    while (WindowRef w = GetWindowList()) DisposeWindow(w);
    tbtest::Reset();
    tbtest::UseRealClock();
  }

  // A visible document window with a close box, content at (left, top).
  WindowRef MakeWindow(SInt16 left, SInt16 top, SInt16 width, SInt16 height,
                       WindowAttributes extra = 0) {
    const Rect r{top, left, SInt16(top + height), SInt16(left + width)};
    WindowRef w = nullptr;
    EXPECT_EQ(CreateNewWindow(kDocumentWindowClass,
                              kWindowCloseBoxAttribute | kWindowStandardHandlerAttribute | extra, &r,
                              &w),
              noErr);
    ShowWindow(w);
    SelectWindow(w);
    return w;
  }
};

// What a handler saw, one line per event.
struct Log {
  std::vector<std::string> lines;
};

std::string FourCC(UInt32 c) {
  std::string s;
  for (int i = 3; i >= 0; --i) s += char((c >> (8 * i)) & 0xFF);
  return s;
}

OSStatus Recorder(EventHandlerCallRef, EventRef e, void* data) {
  auto* log = static_cast<Log*>(data);
  std::string line = FourCC(GetEventClass(e)) + " " + std::to_string(GetEventKind(e));
  Point p{};
  if (GetEventParameter(e, kEventParamMouseLocation, typeQDPoint, nullptr, sizeof p, nullptr, &p) == noErr)
    line += " @" + std::to_string(p.h) + "," + std::to_string(p.v);
  UInt32 clicks = 0;
  if (GetEventParameter(e, kEventParamClickCount, typeUInt32, nullptr, sizeof clicks, nullptr, &clicks) ==
      noErr)
    line += " x" + std::to_string(clicks);
  char c = 0;
  if (GetEventParameter(e, kEventParamKeyMacCharCodes, typeChar, nullptr, 1, nullptr, &c) == noErr)
    line += std::string(" '") + c + "'";
  UInt32 mods = 0;
  if (GetEventParameter(e, kEventParamKeyModifiers, typeUInt32, nullptr, sizeof mods, nullptr, &mods) ==
      noErr)
    line += " m" + std::to_string(mods);
  log->lines.push_back(line);
  return eventNotHandledErr;
}

const EventTypeSpec kInput[] = {
    {kEventClassMouse, kEventMouseDown},
    {kEventClassMouse, kEventMouseUp},
    {kEventClassKeyboard, kEventRawKeyDown},
    {kEventClassKeyboard, kEventRawKeyUp},
};

TEST_F(EventsTest, ScriptedInputReachesWindowHandlersInOrder) {
  WindowRef w = MakeWindow(100, 100, 200, 150);
  Log log;
  ASSERT_EQ(InstallWindowEventHandler(w, Recorder, 4, kInput, &log, nullptr), noErr);
  // A click, a double click 10 ticks later, a shift-'a' and a command-'q'.
  tbtest::ScriptClick(150, 150);
  tbtest::ScriptWait(10);
  tbtest::ScriptClick(151, 151);
  tbtest::ScriptWait(5);
  tbtest::ScriptClick(151, 151);
  tbtest::ScriptKey('A', 0x00, shiftKey);
  tbtest::ScriptKey('q', 0x0C, cmdKey);
  RunCurrentEventLoop(1.0);
  // The second press comes 10 ticks after the first release, the third 5
  // after the second, both within GetDblTime (30) and 4 pixels: a double,
  // then a triple click.
  const std::vector<std::string> expected = {
      "mous 1 @150,150 x1 m0", "mous 2 @150,150 x1 m0", "mous 1 @151,151 x2 m0",
      "mous 2 @151,151 x2 m0", "mous 1 @151,151 x3 m0", "mous 2 @151,151 x3 m0",
      "keyb 1 'A' m512",       "keyb 3 'A' m512",       "keyb 1 'q' m256",
      "keyb 3 'q' m256",
  };
  EXPECT_EQ(log.lines, expected);
  EXPECT_EQ(tbtest::ScriptStepsLeft(), 0u);
}

TEST_F(EventsTest, ClicksFarApartOrLateAreSingle) {
  WindowRef w = MakeWindow(100, 100, 200, 150);
  Log log;
  InstallWindowEventHandler(w, Recorder, 1, kInput, &log, nullptr);
  tbtest::ScriptClick(150, 150);
  tbtest::ScriptWait(31);  // longer than GetDblTime
  tbtest::ScriptClick(150, 150);
  tbtest::ScriptWait(2);
  tbtest::ScriptClick(160, 150);  // 10 pixels away
  RunCurrentEventLoop(2.0);
  ASSERT_EQ(log.lines.size(), 3u);
  for (const std::string& l : log.lines) EXPECT_NE(l.find(" x1"), std::string::npos) << l;
}

TEST_F(EventsTest, TrackingLoopFollowsTheScript) {
  WindowRef w = MakeWindow(100, 100, 200, 150);
  SetPortWindowPort(w);
  tbtest::ScriptMoveMouse(110, 120);
  tbtest::ScriptMouseDown(optionKey);
  tbtest::ScriptMoveMouse(115, 125);
  tbtest::ScriptWait(3);
  tbtest::ScriptMoveMouse(130, 140);
  tbtest::ScriptMouseUp();
  EventRecord e{};
  ASSERT_TRUE(GetNextEvent(mDownMask, &e));
  EXPECT_EQ(e.what, mouseDown);
  EXPECT_EQ(e.where.h, 110);
  EXPECT_EQ(e.where.v, 120);
  EXPECT_EQ(e.modifiers & optionKey, optionKey);
  EXPECT_EQ(e.modifiers & btnState, 0);
  std::vector<Point> seen;
  std::vector<bool> option;
  const UInt32 t0 = TickCount();
  while (StillDown()) {
    Point p;
    GetMouse(&p);
    seen.push_back(p);
    KeyMap keys;
    GetKeys(keys);
    const auto* bytes = reinterpret_cast<const UInt8*>(keys);
    option.push_back((bytes[kVK_Option >> 3] >> (kVK_Option & 7)) & 1);
  }
  // Local coordinates: content at (100, 100).
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].h, 15);
  EXPECT_EQ(seen[0].v, 25);
  EXPECT_EQ(seen[1].h, 15);  // the wait step: the mouse stayed
  EXPECT_EQ(seen[2].h, 30);
  EXPECT_EQ(seen[2].v, 40);
  EXPECT_EQ(option, (std::vector<bool>{true, true, true}));
  EXPECT_EQ(TickCount() - t0, 3u);
  // The button is up, the option key released with it, the mouse-up queued.
  EXPECT_FALSE(Button());
  ASSERT_TRUE(GetNextEvent(mUpMask, &e));
  EXPECT_EQ(e.where.h, 130);
  EXPECT_EQ(GetCurrentKeyModifiers() & optionKey, 0u);
  EXPECT_EQ(GetCurrentKeyModifiers() & btnState, btnState);
}

TEST_F(EventsTest, TrackingEndsWhenTheScriptRunsOut) {
  tbtest::ScriptMouseDown();
  EventRecord e{};
  ASSERT_TRUE(GetNextEvent(mDownMask, &e));
  int steps = 0;
  while (StillDown() && steps < 100) ++steps;
  EXPECT_EQ(steps, 0);
  EXPECT_TRUE(GetNextEvent(mUpMask, &e));
}

TEST_F(EventsTest, WaitNextEventSleepsOnTheVirtualClock) {
  EventRecord e{};
  const UInt32 t0 = TickCount();
  EXPECT_FALSE(WaitNextEvent(everyEvent, &e, 20, nullptr));
  EXPECT_EQ(e.what, nullEvent);
  EXPECT_EQ(TickCount() - t0, 20u);
  // A key comes after a script wait of 5 ticks: the sleep ends there.
  tbtest::ScriptWait(5);
  tbtest::ScriptKey('x', 7);
  EXPECT_TRUE(WaitNextEvent(everyEvent, &e, 60, nullptr));
  EXPECT_EQ(e.what, keyDown);
  EXPECT_EQ(e.message, UInt32('x') | (7u << 8));
  EXPECT_EQ(e.when, t0 + 25);
  EXPECT_TRUE(EventAvail(keyUpMask, &e));
  EXPECT_TRUE(GetNextEvent(keyUpMask, &e));
  EXPECT_FALSE(EventAvail(everyEvent, &e));
}

TEST_F(EventsTest, FlushEventsStopsAtTheStopMask) {
  PostEvent(keyDown, 'a');
  PostEvent(mouseDown, 0);
  PostEvent(keyDown, 'b');
  FlushEvents(keyDownMask, mDownMask);
  EventRecord e{};
  ASSERT_TRUE(GetNextEvent(everyEvent, &e));
  EXPECT_EQ(e.what, mouseDown);
  ASSERT_TRUE(GetNextEvent(everyEvent, &e));
  EXPECT_EQ(e.message, UInt32('b'));
}

TEST_F(EventsTest, StandardHandlerDragsAndCloses) {
  WindowRef w = MakeWindow(100, 100, 200, 150);
  Rect title{};
  {
    RgnHandle r = NewRgn();
    GetWindowRegion(w, kWindowTitleBarRgn, r);
    GetRegionBounds(r, &title);
    DisposeRgn(r);
  }
  // Drag from the middle of the title bar by (+40, +30).
  const SInt16 h = SInt16((title.left + title.right) / 2), v = SInt16((title.top + title.bottom) / 2);
  tbtest::ScriptMoveMouse(h, v);
  tbtest::ScriptMouseDown();
  tbtest::ScriptMoveMouse(SInt16(h + 20), SInt16(v + 10));
  tbtest::ScriptMoveMouse(SInt16(h + 40), SInt16(v + 30));
  tbtest::ScriptMouseUp();
  RunCurrentEventLoop(0.5);
  Rect content{};
  GetWindowBounds(w, kWindowContentRgn, &content);
  EXPECT_EQ(content.left, 140);
  EXPECT_EQ(content.top, 130);
  EXPECT_EQ(content.right, 340);

  // A click in the close box closes the window after kEventWindowClose and
  // kEventWindowClosed reach its handlers.
  Log log;
  const EventTypeSpec closing[] = {{kEventClassWindow, kEventWindowClose},
                                   {kEventClassWindow, kEventWindowClosed}};
  InstallWindowEventHandler(w, Recorder, 2, closing, &log, nullptr);
  RgnHandle r = NewRgn();
  GetWindowRegion(w, kWindowTitleBarRgn, r);
  GetRegionBounds(r, &title);
  DisposeRgn(r);
  WindowRef hit = nullptr;
  // The close box sits 7 pixels in from the title bar's left edge.
  const Point box{SInt16((title.top + title.bottom) / 2), SInt16(title.left + 10)};
  EXPECT_EQ(FindWindow(box, &hit), inGoAway);
  EXPECT_EQ(hit, w);
  tbtest::ScriptClick(box.h, box.v);
  RunCurrentEventLoop(0.5);
  EXPECT_FALSE(IsValidWindowPtr(w));
  EXPECT_EQ(log.lines, (std::vector<std::string>{"wind 72", "wind 73"}));
}

TEST_F(EventsTest, CloseBoxReleasedOutsideDoesNotClose) {
  WindowRef w = MakeWindow(100, 100, 200, 150);
  RgnHandle r = NewRgn();
  Rect title{};
  GetWindowRegion(w, kWindowTitleBarRgn, r);
  GetRegionBounds(r, &title);
  DisposeRgn(r);
  const SInt16 v = SInt16((title.top + title.bottom) / 2);
  tbtest::ScriptMoveMouse(SInt16(title.left + 10), v);
  tbtest::ScriptMouseDown();
  tbtest::ScriptMoveMouse(SInt16(title.left + 60), v);
  tbtest::ScriptMouseUp();
  RunCurrentEventLoop(0.5);
  EXPECT_TRUE(IsValidWindowPtr(w));
}

TEST_F(EventsTest, HandledEventsStopTheChainAndCallNextPassesOn) {
  WindowRef w = MakeWindow(100, 100, 200, 150);
  std::vector<int> order;
  struct Ctx {
    std::vector<int>* order;
    int id;
    bool callNext;
  };
  auto proc = [](EventHandlerCallRef call, EventRef e, void* data) -> OSStatus {
    auto* c = static_cast<Ctx*>(data);
    c->order->push_back(c->id);
    if (c->callNext) {
      const OSStatus r = CallNextEventHandler(call, e);
      c->order->push_back(-c->id);
      (void)r;
    }
    return noErr;
  };
  Ctx app{&order, 1, false}, first{&order, 2, false}, second{&order, 3, true};
  const EventTypeSpec down{kEventClassMouse, kEventMouseDown};
  InstallApplicationEventHandler(proc, 1, &down, &app, nullptr);
  InstallWindowEventHandler(w, proc, 1, &down, &first, nullptr);
  EventHandlerRef secondRef = nullptr;
  InstallWindowEventHandler(w, proc, 1, &down, &second, &secondRef);
  tbtest::ScriptClick(150, 150);
  RunCurrentEventLoop(0.1);
  // Last installed first; it calls the next (2), which handles it: the
  // application's handler never runs.
  EXPECT_EQ(order, (std::vector<int>{3, 2, -3}));
  order.clear();
  RemoveEventHandler(secondRef);
  tbtest::ScriptClick(150, 150);
  RunCurrentEventLoop(0.1);
  EXPECT_EQ(order, (std::vector<int>{2}));
}

// ---------------------------------------------------------------------------
// Timers and the loop

struct TimerLog {
  std::vector<double> times;
  double start = 0;
};

void TimerProc(EventLoopTimerRef, void* data) {
  auto* log = static_cast<TimerLog*>(data);
  log->times.push_back(GetCurrentEventTime() - log->start);
}

TEST_F(EventsTest, RepeatingTimerFiresOnTheVirtualClock) {
  TimerLog log;
  log.start = GetCurrentEventTime();
  EventLoopTimerRef t = nullptr;
  ASSERT_EQ(InstallEventLoopTimer(GetMainEventLoop(), 0, 0.1, TimerProc, &log, &t), noErr);
  EXPECT_EQ(RunCurrentEventLoop(0.25), eventLoopTimedOutErr);
  ASSERT_EQ(log.times.size(), 3u);
  EXPECT_DOUBLE_EQ(log.times[0], 0.0);
  EXPECT_NEAR(log.times[1], 0.1, 1e-9);
  EXPECT_NEAR(log.times[2], 0.2, 1e-9);
  EXPECT_NEAR(GetCurrentEventTime() - log.start, 0.25, 1e-9);
  RemoveEventLoopTimer(t);
}

TEST_F(EventsTest, NeverTimerWaitsForItsNextFireTime) {
  TimerLog log;
  log.start = GetCurrentEventTime();
  EventLoopTimerRef t = nullptr;
  InstallEventLoopTimer(GetMainEventLoop(), kEventDurationForever, 0, TimerProc, &log, &t);
  RunCurrentEventLoop(1.0);
  EXPECT_TRUE(log.times.empty());
  SetEventLoopTimerNextFireTime(t, 0.5);
  RunCurrentEventLoop(1.0);
  ASSERT_EQ(log.times.size(), 1u);
  EXPECT_NEAR(log.times[0], 1.5, 1e-9);
  RemoveEventLoopTimer(t);
}

const AEEventClass kOwnClass = 'Kvn1';
const AEEventID kCloseID = 'cls?';

struct NestedLog {
  TimerLog timer;
  std::vector<std::string> order;
  SInt32 value = 0;
};

NestedLog* gNested = nullptr;

OSErr NestedCloseHandler(const AppleEvent* e, AppleEvent*, SInt32) {
  AEDescList list{};
  SInt32 value = 0;
  if (AEGetParamDesc(e, keyDirectObject, typeAEList, &list) == noErr) {
    AEGetNthPtr(&list, 1, typeSInt32, nullptr, nullptr, &value, sizeof value, nullptr);
    AEDisposeDesc(&list);
  }
  gNested->value = value;
  gNested->order.push_back("apple event");
  return noErr;
}

void NestedTimer(EventLoopTimerRef t, void* data) {
  TimerProc(t, &static_cast<NestedLog*>(data)->timer);
  static_cast<NestedLog*>(data)->order.push_back("timer");
}

TEST_F(EventsTest, NestedLoopInTrackingFiresTimersAndDeliversOwnAppleEvent) {
  NestedLog log;
  gNested = &log;
  log.timer.start = GetCurrentEventTime();
  EventLoopTimerRef t = nullptr;
  InstallEventLoopTimer(GetMainEventLoop(), 0, 0.1, NestedTimer, &log, &t);
  ASSERT_EQ(AEInstallEventHandler(kOwnClass, kCloseID, NestedCloseHandler, 0, false), noErr);

  // Send the close request to the own process before the tracking starts.
  ProcessSerialNumber self{};
  GetCurrentProcess(&self);
  AEAddressDesc target{};
  ASSERT_EQ(AECreateDesc(typeProcessSerialNumber, &self, sizeof self, &target), noErr);
  AppleEvent ev{};
  ASSERT_EQ(AECreateAppleEvent(kOwnClass, kCloseID, &target, kAutoGenerateReturnID, kAnyTransactionID, &ev),
            noErr);
  AEDescList list{};
  AECreateList(nullptr, 0, false, &list);
  const SInt32 bossAddress = 0x1234;
  AEPutPtr(&list, 0, typeSInt32, &bossAddress, sizeof bossAddress);
  AEPutParamDesc(&ev, keyDirectObject, &list);
  AEDisposeDesc(&list);
  AppleEvent reply{};
  ASSERT_EQ(AESend(&ev, &reply, kAENoReply, kAENormalPriority, kAEDefaultTimeout, nullptr, nullptr), noErr);
  AEDisposeDesc(&ev);
  AEDisposeDesc(&target);

  // A tracking loop: the button held over two script waits of 0.1 s (6
  // ticks); each step runs the loop for 0.001 s, which passes inside the
  // user's wait: the loop at 0 eats 0.001 s of the first wait, StillDown
  // the rest (0.1), the loop at 0.1 the start of the second, StillDown the
  // rest (0.2), and the third loop finds the timer due at 0.2.
  tbtest::SetButton(true);
  tbtest::ScriptWait(6);
  tbtest::ScriptWait(6);
  tbtest::ScriptMouseUp();
  RunCurrentEventLoop(0.001);
  while (StillDown()) RunCurrentEventLoop(0.001);
  ASSERT_EQ(log.timer.times.size(), 3u);
  EXPECT_DOUBLE_EQ(log.timer.times[0], 0.0);
  EXPECT_NEAR(log.timer.times[1], 0.1, 1e-9);
  EXPECT_NEAR(log.timer.times[2], 0.2, 1e-9);
  EXPECT_EQ(log.value, 0x1234);
  ASSERT_GE(log.order.size(), 2u);
  EXPECT_EQ(log.order[0], "timer");
  EXPECT_EQ(log.order[1], "apple event");
  RemoveEventLoopTimer(t);
  gNested = nullptr;
}

TEST_F(EventsTest, AppleEventToAnotherProcessIsRefused) {
  ProcessSerialNumber other{0, 0x77};
  AEAddressDesc target{};
  AECreateDesc(typeProcessSerialNumber, &other, sizeof other, &target);
  AppleEvent ev{};
  AECreateAppleEvent(kOwnClass, kCloseID, &target, kAutoGenerateReturnID, kAnyTransactionID, &ev);
  EXPECT_EQ(AESend(&ev, nullptr, kAENoReply, kAENormalPriority, kAEDefaultTimeout, nullptr, nullptr),
            procNotFound);
  AEDisposeDesc(&ev);
  AEDisposeDesc(&target);
  EXPECT_EQ(tbae::PendingCount(), 0u);
}

// The address attribute of an event: the target while it is being made,
// the sender when its handler gets it.  An event sent with the own
// process's short address (kCurrentProcess) arrives from the own serial
// number; one received from another process names that process.
struct AddressLog {
  std::vector<ProcessSerialNumber> senders;
  std::vector<OSErr> results;
};
AddressLog* gAddresses = nullptr;

OSErr AddressHandler(const AppleEvent* e, AppleEvent*, SInt32) {
  ProcessSerialNumber psn{};
  DescType type = 0;
  Size size = 0;
  const OSErr err = AEGetAttributePtr(e, keyAddressAttr, typeProcessSerialNumber, &type, &psn, sizeof psn, &size);
  gAddresses->results.push_back(err);
  if (err == noErr && type == typeProcessSerialNumber && size == Size(sizeof psn)) gAddresses->senders.push_back(psn);
  return noErr;
}

bool SamePSN(const ProcessSerialNumber& a, const ProcessSerialNumber& b) {
  return a.highLongOfPSN == b.highLongOfPSN && a.lowLongOfPSN == b.lowLongOfPSN;
}

TEST_F(EventsTest, AddressAttributeIsTheTargetThenTheSender) {
  AddressLog log;
  gAddresses = &log;
  ASSERT_EQ(AEInstallEventHandler(kOwnClass, kCloseID, AddressHandler, 0, false), noErr);
  const ProcessSerialNumber shortSelf{0, kCurrentProcess};
  ProcessSerialNumber self{};
  ASSERT_EQ(GetCurrentProcess(&self), noErr);
  AEAddressDesc target{};
  ASSERT_EQ(AECreateDesc(typeProcessSerialNumber, &shortSelf, sizeof shortSelf, &target), noErr);
  AppleEvent ev{};
  ASSERT_EQ(AECreateAppleEvent(kOwnClass, kCloseID, &target, kAutoGenerateReturnID, kAnyTransactionID, &ev),
            noErr);

  // While made: the target as given, in its own type only.
  ProcessSerialNumber got{};
  DescType type = 0;
  Size size = 0;
  ASSERT_EQ(AEGetAttributePtr(&ev, keyAddressAttr, typeWildCard, &type, &got, sizeof got, &size), noErr);
  EXPECT_EQ(type, typeProcessSerialNumber);
  EXPECT_EQ(size, Size(sizeof got));
  EXPECT_TRUE(SamePSN(got, shortSelf));
  SInt32 wrong = 0;
  EXPECT_EQ(AEGetAttributePtr(&ev, keyAddressAttr, typeSInt32, &type, &wrong, sizeof wrong, &size),
            errAECoercionFail);
  // An event made without an address has none.
  AppleEvent bare{};
  ASSERT_EQ(AECreateAppleEvent(kOwnClass, kCloseID, nullptr, kAutoGenerateReturnID, kAnyTransactionID, &bare),
            noErr);
  EXPECT_EQ(AEGetAttributePtr(&bare, keyAddressAttr, typeWildCard, &type, &got, sizeof got, &size),
            errAEDescNotFound);
  AEDisposeDesc(&bare);

  // Sent to the own process and received: the sender is the own process.
  ASSERT_EQ(AESend(&ev, nullptr, kAENoReply, kAENormalPriority, kNoTimeOut, nullptr, nullptr), noErr);
  // Received from another process: that process.
  const ProcessSerialNumber other{0, 0x77};
  ASSERT_EQ(tbae::ReceiveFrom(&ev, other), noErr);
  ASSERT_EQ(tbae::PendingCount(), 2u);
  OSErr result = -1;
  ASSERT_TRUE(tbae::DispatchPending(&result));
  EXPECT_EQ(result, noErr);
  ASSERT_TRUE(tbae::DispatchPending(&result));
  EXPECT_EQ(result, noErr);
  EXPECT_FALSE(tbae::DispatchPending(&result));
  EXPECT_EQ(result, errAEEventNotHandled);
  ASSERT_EQ(log.senders.size(), 2u);
  EXPECT_TRUE(SamePSN(log.senders[0], self));
  EXPECT_TRUE(SamePSN(log.senders[1], other));
  // The event as made still names its target.
  ASSERT_EQ(AEGetAttributePtr(&ev, keyAddressAttr, typeProcessSerialNumber, &type, &got, sizeof got, &size), noErr);
  EXPECT_TRUE(SamePSN(got, shortSelf));
  AEDisposeDesc(&ev);
  AEDisposeDesc(&target);
  gAddresses = nullptr;
}

// A change of the modifier keys alone converts to a null event carrying the
// new modifiers and the mouse position; the button state stays the
// device's.  Mouse-moved events still have no classic record.
TEST_F(EventsTest, ModifierChangesConvertToNullEvents) {
  tbtest::SetMouse(321, 123);
  tbtest::SetButton(false);
  EventRef e = nullptr;
  ASSERT_EQ(CreateEvent(nullptr, kEventClassKeyboard, kEventRawKeyModifiersChanged, 0, 0, &e), noErr);
  const UInt32 held = cmdKey | shiftKey;
  SetEventParameter(e, kEventParamKeyModifiers, typeUInt32, sizeof held, &held);
  EventRecord r{};
  r.what = keyDown;
  ASSERT_TRUE(ConvertEventRefToEventRecord(e, &r));
  EXPECT_EQ(r.what, nullEvent);
  EXPECT_EQ(r.message, 0u);
  EXPECT_EQ(r.where.h, 321);
  EXPECT_EQ(r.where.v, 123);
  EXPECT_EQ(r.modifiers, EventModifiers(cmdKey | shiftKey | btnState));
  ReleaseEvent(e);

  EventRef moved = nullptr;
  ASSERT_EQ(CreateEvent(nullptr, kEventClassMouse, kEventMouseMoved, 0, 0, &moved), noErr);
  EXPECT_FALSE(ConvertEventRefToEventRecord(moved, &r));
  ReleaseEvent(moved);
}

TEST_F(EventsTest, ProcessCalls) {
  ProcessSerialNumber self{}, front{}, current{0, kCurrentProcess};
  GetCurrentProcess(&self);
  GetFrontProcess(&front);
  Boolean same = false;
  SameProcess(&self, &front, &same);
  EXPECT_TRUE(same);
  SameProcess(&self, &current, &same);
  EXPECT_TRUE(same);
  tbtest::SetProcessInFront(false);
  GetFrontProcess(&front);
  SameProcess(&self, &front, &same);
  EXPECT_FALSE(same);
  ProcessInfoRec info{};
  EXPECT_EQ(GetProcessInformation(&front, &info), procNotFound);
  ProcessSerialNumber p{0, kNoProcess};
  EXPECT_EQ(GetNextProcess(&p), noErr);
  EXPECT_EQ(GetNextProcess(&p), procNotFound);
}

TEST_F(EventsTest, QuitEndsTheInnermostLoopOnly) {
  struct Ctx {
    int fired = 0;
    OSStatus inner = 0;
  } ctx;
  auto proc = [](EventLoopTimerRef, void* data) {
    auto* c = static_cast<Ctx*>(data);
    if (++c->fired == 1) {
      // A nested loop quit by the next firing.
      c->inner = RunCurrentEventLoop(10.0);
    } else if (c->fired == 2) {
      QuitEventLoop(GetMainEventLoop());
    }
  };
  EventLoopTimerRef t = nullptr;
  InstallEventLoopTimer(GetMainEventLoop(), 0, 0.5, proc, &ctx, &t);
  const double start = GetCurrentEventTime();
  // The outer loop's own first firing nests a loop; the second timer firing
  // cannot come inside the firing timer itself, so the nested loop runs its
  // 10 s; the outer loop then fires again and quits itself.
  const OSStatus outer = RunCurrentEventLoop(60.0);
  EXPECT_EQ(ctx.inner, eventLoopTimedOutErr);
  EXPECT_EQ(outer, eventLoopQuitErr);
  EXPECT_NEAR(GetCurrentEventTime() - start, 10.0, 1e-9);
  EXPECT_EQ(EventLoopDepth(), 0);
  RemoveEventLoopTimer(t);
}

TEST_F(EventsTest, RemoteCallRunsOnTheMainLoop) {
  struct Ctx {
    std::thread::id ranOn;
  } ctx;
  auto remote = [](void* p) -> void* {
    static_cast<Ctx*>(p)->ranOn = std::this_thread::get_id();
    return p;
  };
  void* answer = nullptr;
  std::thread worker([&] { answer = MPRemoteCall(remote, &ctx, kMPOwningProcessRemoteContext); });
  // The main thread runs its loop until the call has been made.
  for (int i = 0; i < 100000 && ctx.ranOn == std::thread::id(); ++i) {
    RunCurrentEventLoop(0.001);
    std::this_thread::yield();
  }
  worker.join();
  EXPECT_EQ(ctx.ranOn, std::this_thread::get_id());
  EXPECT_EQ(answer, &ctx);
}

TEST_F(EventsTest, UpdateEventsDrawThroughTheStandardHandler) {
  WindowRef w = MakeWindow(100, 100, 50, 40);
  int draws = 0;
  const EventTypeSpec draw{kEventClassWindow, kEventWindowDrawContent};
  InstallWindowEventHandler(
      w,
      [](EventHandlerCallRef, EventRef, void* d) -> OSStatus {
        ++*static_cast<int*>(d);
        return noErr;
      },
      1, &draw, &draws, nullptr);
  RunCurrentEventLoop(0.01);
  EXPECT_EQ(draws, 1);
  RgnHandle r = NewRgn();
  GetWindowRegion(w, kWindowUpdateRgn, r);
  EXPECT_TRUE(EmptyRgn(r));
  DisposeRgn(r);
  RunCurrentEventLoop(0.01);
  EXPECT_EQ(draws, 1);
}

TEST_F(EventsTest, CarbonEventsConvertToRecords) {
  EventRef e = nullptr;
  CreateEvent(nullptr, kEventClassKeyboard, kEventRawKeyDown, 0, 0, &e);
  const char c = 'z';
  const UInt32 code = 6;
  SetEventParameter(e, kEventParamKeyMacCharCodes, typeChar, 1, &c);
  SetEventParameter(e, kEventParamKeyCode, typeUInt32, sizeof code, &code);
  EventRecord r{};
  ASSERT_TRUE(ConvertEventRefToEventRecord(e, &r));
  EXPECT_EQ(r.what, keyDown);
  EXPECT_EQ(r.message, UInt32('z') | (6u << 8));
  UInt32 wrong = 0;
  EXPECT_EQ(GetEventParameter(e, kEventParamKeyCode, typeQDPoint, nullptr, 4, nullptr, &wrong),
            errAECoercionFail);
  EXPECT_EQ(GetEventParameter(e, kEventParamMouseLocation, typeQDPoint, nullptr, 4, nullptr, &wrong),
            eventParameterNotFoundErr);
  ReleaseEvent(e);
  CreateEvent(nullptr, kEventClassCommand, kEventCommandProcess, 0, 0, &e);
  EXPECT_FALSE(ConvertEventRefToEventRecord(e, &r));
  ReleaseEvent(e);
}

TEST_F(EventsTest, AppModalStateRefusesClicksInOtherWindows) {
  WindowRef back = MakeWindow(50, 50, 300, 300);
  WindowRef modal = MakeWindow(400, 100, 100, 100);
  Log log;
  InstallWindowEventHandler(back, Recorder, 1, kInput, &log, nullptr);
  BeginAppModalStateForWindow(modal);
  const SInt32 beeps = tbtest::BeepCount();
  tbtest::ScriptClick(100, 100);
  RunCurrentEventLoop(0.1);
  EXPECT_TRUE(log.lines.empty());
  EXPECT_EQ(tbtest::BeepCount(), beeps + 1);
  EndAppModalStateForWindow(modal);
  tbtest::ScriptClick(100, 100);
  RunCurrentEventLoop(0.1);
  EXPECT_EQ(log.lines.size(), 1u);
}

}  // namespace

}  // namespace events_test
