// The event tracker: click sequences, actions, modifiers and virtual keys.
#include <gtest/gtest.h>

#include "dialogs/CTrackerRef.h"
#include "toolbox/MacWindows.h"
#include "toolbox/Quickdraw.h"
#include "toolbox/testing.h"

namespace {

// Each test feeds hand-built event records to a CTrackerRef through its call operator, then asks
// the tracker what that event meant. The tracker remembers earlier events, so the order of the
// feeds is part of each test. Windows, mouse, keys and clock belong to the simulated toolbox that
// all tests share, which is why both SetUp and TearDown reset it.
class TrackerTest : public ::testing::Test {
protected:
  void SetUp() override {
    tbtest::Reset();
    tbtest::SetTicks(600);
  }
  // The loop reads the head of the window list afresh on each pass, since disposing a window takes
  // it off that list. The real clock is given back last, so the fixed tick count doesn't leak into
  // other tests.
  void TearDown() override {
    while (WindowRef w = GetWindowList()) DisposeWindow(w);
    tbtest::Reset();
    tbtest::UseRealClock();
  }

  WindowRef MakeWindow(SInt16 left, SInt16 top, SInt16 width, SInt16 height) {
    // Rect is ordered top, left, bottom, right, so the size has to be added to the origin: 100,
    // 100, 200, 150 gives {100, 100, 250, 300}, and the point 150, 150 lies inside.
    const Rect r{top, left, SInt16(top + height), SInt16(left + width)};
    WindowRef w = nullptr;
    EXPECT_EQ(CreateNewWindow(kDocumentWindowClass, kWindowStandardHandlerAttribute, &r, &w),
              noErr);
    ShowWindow(w);
    SelectWindow(w);
    return w;
  }

  static EventRecord Mouse(EventKind what, SInt16 h, SInt16 v, UInt32 when,
                           UInt16 modifiers = 0) {
    EventRecord e{};
    e.what = what;
    e.where.h = h;
    e.where.v = v;
    e.when = when;
    e.modifiers = modifiers;
    return e;
  }
  static EventRecord Key(EventKind what, UInt8 charCode, UInt8 keyCode, UInt16 modifiers = 0) {
    EventRecord e{};
    e.what = what;
    // The character goes in the low byte and the key code in the next one: Escape, 27 with 0x35,
    // becomes 0x351B.
    e.message = static_cast<UInt32>(charCode) | (static_cast<UInt32>(keyCode) << 8);
    e.modifiers = modifiers;
    return e;
  }
  // A full click (down then up) fed to the tracker; answers whether the
  // down was a double click.
  static bool Click(CTrackerRef& t, SInt16 h, SInt16 v, UInt32 when) {
    EventRecord down = Mouse(mouseDown, h, v, when);
    t(&down);
    // Must be asked before the release is fed, because the answer concerns the event the tracker
    // holds now.
    const bool dbl = t.IsDoubleClick();
    EventRecord up = Mouse(mouseUp, h, v, when + 1);
    t(&up);
    return dbl;
  }
};

TEST_F(TrackerTest, DoubleClickNeedsTimeDistanceAndTheSameWindow) {
  WindowRef w = MakeWindow(100, 100, 200, 150);
  SetPortWindowPort(w);
  // Read from the system, not written as a number, so the two time cases sit exactly on either
  // side of the limit.
  const UInt32 dbl = GetDblTime();
  struct Case {
    SInt16 dh, dv;
    UInt32 dt;
    bool expected;
  } cases[] = {
      {4, 4, 5, true},          // at the distance limit, inclusive
      {-4, -4, 5, true},        // either direction
      {5, 0, 5, false},         // one pixel too far horizontally
      {0, 5, 5, false},         // vertically
      {0, 0, dbl - 1, true},    // just in time
      {0, 0, dbl, false},       // the time limit is exclusive
  };
  for (const Case& c : cases) {
    // A fresh tracker for each case, otherwise the last click of one case could pair with the
    // first of the next.
    CTrackerRef t;
    EXPECT_FALSE(Click(t, 150, 150, 1000));
    // Time counts from the first press at 1000, not from its release at 1001: in the last case the
    // release is only dbl - 1 ticks back, yet the pair is refused.
    EventRecord second = Mouse(mouseDown, SInt16(150 + c.dh), SInt16(150 + c.dv), 1000 + c.dt);
    t(&second);
    EXPECT_EQ(t.IsDoubleClick(), c.expected) << c.dh << "," << c.dv << " after " << c.dt;
    if (!c.expected) {
      // The refused click is the new first click.
      CPoint p;
      t.GetPreviousClickPoint(p);
      EXPECT_EQ(p.x, 150 + c.dh);
      EXPECT_EQ(p.y, 150 + c.dv);
    }
  }
}

TEST_F(TrackerTest, QuickClicksInTwoWindowsAreNotADoubleClick) {
  WindowRef a = MakeWindow(100, 100, 200, 150);
  // Two windows at the same screen point: the second one in front; the
  // first click lands in it, then it is hidden so the second lands in `a`.
  WindowRef b = MakeWindow(100, 100, 200, 150);
  CTrackerRef t;
  EXPECT_FALSE(Click(t, 150, 150, 1000));
  // Same point and only 3 ticks later, so the change of window alone can refuse the pair.
  HideWindow(b);
  EXPECT_FALSE(Click(t, 150, 150, 1003));
  (void)a;
}

// The presses are at x 150, 151 and 155. The third is 5 pixels from the first, past the limit of
// 4, so it can pair only with the second.
TEST_F(TrackerTest, KeyBetweenClicksKeepsTheDoubleClickAndThirdClickCountsAgain) {
  WindowRef w = MakeWindow(100, 100, 200, 150);
  SetPortWindowPort(w);
  CTrackerRef t;
  EXPECT_FALSE(Click(t, 150, 150, 1000));
  EventRecord key = Key(keyDown, 'a', 0);
  t(&key);
  EXPECT_TRUE(Click(t, 151, 150, 1005));
  // The second click becomes the first of the next pair: a third click 4
  // pixels from the second (8 from the first) is again a double click.
  EXPECT_TRUE(Click(t, 155, 150, 1010));
  // RemoveDoubleClick: the next quick click starts afresh.
  t.RemoveDoubleClick();
  EXPECT_FALSE(Click(t, 155, 150, 1012));
}

TEST_F(TrackerTest, PressFedAgainTracksMovementNotANewPress) {
  WindowRef w = MakeWindow(100, 100, 200, 150);
  SetPortWindowPort(w);
  CTrackerRef t;
  EventRecord d1 = Mouse(mouseDown, 150, 150, 1000);
  t(&d1);
  EXPECT_TRUE(t.DidButtonGoDown());
  EXPECT_FALSE(t.DidMouseMoveWhileDown());
  // A second mouseDown with no mouseUp between them means the button is still held, so it reports
  // movement and no new press.
  EventRecord d2 = Mouse(mouseDown, 151, 150, 1001);
  t(&d2);
  EXPECT_TRUE(t.DidMouseMoveWhileDown());
  EXPECT_FALSE(t.DidButtonGoDown());
  // Movement is measured against the event fed just before, not the original press: the same point
  // again counts as still.
  EventRecord d3 = d2;
  t(&d3);
  EXPECT_FALSE(t.DidMouseMoveWhileDown());
  EventRecord up = Mouse(mouseUp, 151, 150, 1002);
  t(&up);
  EXPECT_TRUE(t.DidButtonGoUp());
  EXPECT_FALSE(t.DidWinRightButtonGoDown());
  EXPECT_FALSE(t.DidWinRightButtonGoUp());
}

TEST_F(TrackerTest, VirtualKeys) {
  struct Case {
    UInt8 ch, code;
    UInt16 mods;
    UInt16 key;
    bool cancel;
    bool defaultKey;
  } cases[] = {
      {27, 0x35, 0, 27, true, false},       // Escape
      {27, 0x47, 0, 26, false, false},      // keypad Clear
      {27, 0x10, 0, 0xFFFF, false, false},  // character 27 on another key
      {'.', 0x2F, cmdKey, 1, true, false},  // Command-period
      {'.', 0x2F, 0, 0xFFFF, false, false},
      {16, 0x7A, 0, 14, false, false},      // F1
      {16, 0x6F, 0, 25, false, false},      // F12
      {16, 0x69, 0, 33, false, false},      // F13
      {16, 0x71, 0, 35, false, false},      // F15
      {16, 0x00, 0, 0xFFFF, false, false},  // character 16 with another key code
      {3, 0x4C, 0, 3, false, true},         // Enter
      {13, 0x24, 0, 13, false, true},       // Return
      {1, 0x73, 0, 4, false, false},        // Home
      {4, 0x77, 0, 5, false, false},        // End
      {11, 0x74, 0, 6, false, false},       // Page Up
      {12, 0x79, 0, 7, false, false},       // Page Down
      {8, 0x33, 0, 8, false, false},        // Backspace
      {9, 0x30, 0, 9, false, false},        // Tab
      {5, 0x72, 0, 10, false, false},       // Help
      {28, 0x7B, 0, 28, false, false},      // arrows
      {31, 0x7D, 0, 31, false, false},
      {32, 0x31, 0, 32, false, false},      // space
      {127, 0x75, 0, 127, false, false},    // forward Delete
      {'a', 0x00, 0, 0xFFFF, false, false},
      {200, 0x00, 0, 0xFFFF, false, false},
  };
  for (const Case& c : cases) {
    // Auto-repeated keys must give the same answers as the first press.
    for (EventKind kind : {keyDown, autoKey}) {
      CTrackerRef t;
      EventRecord e = Key(kind, c.ch, c.code, c.mods);
      t(&e);
      EXPECT_EQ(t.GetVirtualKey(), c.key) << int(c.ch) << "/" << int(c.code);
      EXPECT_EQ(t.DidCancel(), c.cancel) << int(c.ch) << "/" << int(c.code);
      EXPECT_EQ(t.DidDefaultKey(), c.defaultKey) << int(c.ch);
      EXPECT_EQ(t.GetCharacter(), c.ch);
      EXPECT_TRUE(t.IsKeyStroke());
    }
    // A release yields no key at all: 0xFFFF stands for none, and even letting go of Escape
    // doesn't cancel.
    CTrackerRef up;
    EventRecord e = Key(keyUp, c.ch, c.code, c.mods);
    up(&e);
    EXPECT_EQ(up.GetVirtualKey(), 0xFFFF);
    EXPECT_EQ(up.GetCharacter(), 0);
    EXPECT_FALSE(up.IsKeyStroke());
    EXPECT_FALSE(up.DidCancel());
  }
}

TEST_F(TrackerTest, KeyActionsAndTheirReleases) {
  CTrackerRef t;
  EventRecord space = Key(keyDown, 32, 0x31);
  t(&space);
  EXPECT_TRUE(t.TestAction(kYORMSpaceKeyDown));
  EXPECT_FALSE(t.TestAction(kYORMSpaceKeyUp));
  EventRecord spaceUp = Key(keyUp, 32, 0x31);
  t(&spaceUp);
  EXPECT_TRUE(t.TestAction(kYORMSpaceKeyUp));
  EXPECT_FALSE(t.TestAction(kYORMSpaceKeyDown));
  EventRecord tab = Key(keyDown, 9, 0x30, shiftKey);
  t(&tab);
  EXPECT_TRUE(t.DidTabKeyGoDown());
  EXPECT_TRUE(t.TestAction(kYORMShiftKeyDown));
  EXPECT_FALSE(t.TestAction(kYORMShiftKeyUp));
  // Shift is still set in this record, yet it counts as going up: the direction comes from the
  // kind of event, not from a change in the modifiers.
  EventRecord tabUp = Key(keyUp, 9, 0x30, shiftKey);
  t(&tabUp);
  EXPECT_TRUE(t.TestAction(kYORMTabKeyUp));
  EXPECT_TRUE(t.TestAction(kYORMShiftKeyUp));
  EventRecord cmdA = Key(keyDown, 'a', 0, cmdKey | optionKey | controlKey);
  t(&cmdA);
  EXPECT_TRUE(t.DidMenuKeyGoDown());
  EXPECT_TRUE(t.TestAction(kYORMOptionKeyDown));
  EXPECT_TRUE(t.TestAction(kYORMControlKeyDown));
  EXPECT_FALSE(t.TestAction(kYORMMenuKeyUp));
  EXPECT_FALSE(t.TestAction(kYORMNoAction));
  EXPECT_FALSE(t.TestAction(12345));
  // A zeroed record is a null event, the one case here where kYORMNoAction holds.
  EventRecord nothing{};
  t(&nothing);
  EXPECT_TRUE(t.TestAction(kYORMNoAction));
  EXPECT_EQ(t.GetAction(), 2147483647);
}

TEST_F(TrackerTest, ModifiersFromTheEventAndTheSpaceBarFromTheKeyboard) {
  CTrackerRef t;
  EventRecord e = Mouse(mouseDown, 10, 10, 100, cmdKey | shiftKey | alphaLock);
  t(&e);
  // The tracker has modifier bits of its own: cmdKey, shiftKey and alphaLock are 0x700 in the
  // event but 0x1060 here.
  EXPECT_EQ(t.GetModifiers(), 0x40u | 0x20u | 0x1000u);
  EXPECT_TRUE(t.IsMenuKeyDown());
  EXPECT_TRUE(t.IsShiftKeyDown());
  EXPECT_FALSE(t.IsMacOptionKeyDown());
  // The event carries no space bit: it is read from the live keyboard.
  tbtest::SetKeyDown(49, true);
  // No new event was fed, so the keyboard is consulted at the time of the call.
  EXPECT_EQ(t.GetModifiers(), 0x40u | 0x20u | 0x1000u | 0x200u);
  EXPECT_TRUE(t.TestModifier(kYORMSpaceModifier));
  tbtest::SetKeyDown(49, false);
  EventRecord f = Mouse(mouseDown, 10, 10, 100, optionKey | controlKey);
  CTrackerRef u;
  u(&f);
  EXPECT_EQ(u.GetModifiers(), 0x80u | 0x100u);
  EXPECT_TRUE(u.IsModKeyDown());
  EXPECT_TRUE(u.IsContextualMenu());
  EXPECT_FALSE(u.IsMouseDrag());
}

TEST_F(TrackerTest, ConstructedFromAMouseDownStartsASequenceInItsWindow) {
  WindowRef w = MakeWindow(100, 100, 200, 150);
  SetPortWindowPort(w);
  EventRecord down = Mouse(mouseDown, 150, 140, 1000);
  // Constructing from the press already counts as feeding it; passing the same record in again
  // would be taken for movement.
  CTrackerRef t(down);
  EXPECT_EQ(t.GetWindowRef(), w);
  CPoint p;
  t.GetPreviousClickPoint(p);
  EXPECT_EQ(p.x, 150);
  EXPECT_EQ(p.y, 140);
  // Copies carry the sequence: a quick second click completes it.
  CTrackerRef copy = t;
  EventRecord up = Mouse(mouseUp, 150, 140, 1001);
  copy(&up);
  EventRecord second = Mouse(mouseDown, 151, 141, 1004);
  copy(&second);
  EXPECT_TRUE(copy.IsDoubleClick());
  // Nothing under a point on the desktop.
  EventRecord desk = Mouse(mouseDown, 900, 700, 1000);
  CTrackerRef d(desk);
  EXPECT_EQ(d.GetWindowRef(), nullptr);
  EXPECT_EQ(d.GetMouseState(), 0);
  d.MouseCapture();
  EXPECT_EQ(d.GetMouseState(), 1);
  d.ReleaseMouseCapture();
  // Releasing the capture leaves state 2 and doesn't go back to 0.
  EXPECT_EQ(d.GetMouseState(), 2);
}

TEST_F(TrackerTest, MouseDragFollowsTheScriptedMouse) {
  WindowRef w = MakeWindow(100, 100, 200, 150);
  SetPortWindowPort(w);
  tbtest::SetMouse(150, 150);
  tbtest::SetButton(true);
  EventRecord down = Mouse(mouseDown, 150, 150, 1000);
  CTrackerRef t;
  t(&down);
  // The moves are queued before the call because IsMouseDrag follows the live mouse while it runs:
  // here it meets a move of 20 across and 10 down, then the release.
  tbtest::ScriptMoveMouse(170, 160);
  tbtest::ScriptMouseUp();
  EXPECT_TRUE(t.IsMouseDrag());

  // The first half left the mouse moved and the button up, so both are set again to match the
  // press.
  tbtest::SetMouse(150, 150);
  tbtest::SetButton(true);
  CTrackerRef still;
  still(&down);
  // With a release and no movement before it, the wait ends as a plain click.
  tbtest::ScriptMouseUp();
  EXPECT_FALSE(still.IsMouseDrag());
}

}  // namespace
