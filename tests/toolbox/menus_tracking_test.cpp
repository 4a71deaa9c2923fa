// Menus from 'MENU' resources and pop-up menus tracking the scripted mouse.
#include <gtest/gtest.h>

#include <cstring>

#include "toolbox/Events.h"
#include "toolbox/MacWindows.h"
#include "toolbox/Menus.h"
#include "toolbox/testing.h"

namespace {

class MenuTrackingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tbtest::Reset();
    tbtest::SetTicks(0);
    menu = NewMenu(300, reinterpret_cast<const unsigned char*>("\x04Mode"));
    AppendMenu(menu, reinterpret_cast<const unsigned char*>("\x19Normal;Multiply;-;(Screen"));
    AppendMenu(menu, reinterpret_cast<const unsigned char*>("\x07Overlay"));
  }
  void TearDown() override {
    DisposeMenu(menu);
    while (WindowRef w = GetWindowList()) DisposeWindow(w);
    tbtest::Reset();
    tbtest::UseRealClock();
  }
  MenuRef menu = nullptr;
};

// The menu opens with item 1 at (100, 200) (global: top 100, left 200);
// items are 18 pixels high and the separator 8, so item k's middle lies at
// these heights: 1: 109, 2: 127, separator: 140, 4: 153, 5: 171.
struct Case {
  SInt16 v;
  SInt32 expected;
};

TEST_F(MenuTrackingTest, HeldPressChoosesWhereTheButtonGoesUp) {
  const Case cases[] = {
      {109, (300 << 16) | 1}, {127, (300 << 16) | 2}, {140, 0},  // separator
      {153, 0},                                                 // disabled
      {171, (300 << 16) | 5}, {300, 0},                         // outside
  };
  for (const Case& c : cases) {
    tbtest::SetMouse(210, 100);
    tbtest::SetButton(true);
    tbtest::ScriptMoveMouse(220, 120);
    tbtest::ScriptMoveMouse(230, c.v);
    tbtest::ScriptMouseUp();
    EXPECT_EQ(PopUpMenuSelect(menu, 100, 200, 1), c.expected) << c.v;
  }
}

TEST_F(MenuTrackingTest, MenuIsOnScreenWhileTracking) {
  tbtest::SetMouse(210, 100);
  tbtest::SetButton(true);
  WindowPartCode part = -1;
  WindowRef under = nullptr;
  tbtest::ScriptMoveMouse(230, 127);
  tbtest::ScriptCall([&] {
    Point p{127, 230};
    part = FindWindow(p, &under);
  });
  tbtest::ScriptMouseUp();
  EXPECT_EQ(PopUpMenuSelect(menu, 100, 200, 1), (300 << 16) | 2);
  EXPECT_EQ(part, inContent);
  ASSERT_NE(under, nullptr);
  // The menu's window is gone afterwards.
  EXPECT_FALSE(IsValidWindowPtr(under));
}

TEST_F(MenuTrackingTest, PopUpItemLiesAtTheGivenPoint) {
  // Opened on item 4's row: item 4 at top 100, so item 5 (middle 100 + 9 +
  // 18) is at 127.
  tbtest::SetMouse(210, 100);
  tbtest::SetButton(true);
  tbtest::ScriptMoveMouse(230, 127);
  tbtest::ScriptMouseUp();
  EXPECT_EQ(PopUpMenuSelect(menu, 100, 200, 4), (300 << 16) | 5);
}

TEST_F(MenuTrackingTest, ClickOpenedMenuTakesTheNextClick) {
  tbtest::ScriptWait(10);
  tbtest::ScriptClick(230, 127);
  EXPECT_EQ(PopUpMenuSelect(menu, 100, 200, 1), (300 << 16) | 2);
  // Nothing scripted: nothing chosen.
  EXPECT_EQ(PopUpMenuSelect(menu, 100, 200, 1), 0);
}

TEST_F(MenuTrackingTest, QueuedAnswersSkipTracking) {
  tbtest::AnswerNextPopUp(2);
  tbtest::AnswerNextPopUp(4);  // disabled: none
  EXPECT_EQ(PopUpMenuSelect(menu, 100, 200, 1), (300 << 16) | 2);
  EXPECT_EQ(PopUpMenuSelect(menu, 100, 200, 1), 0);
  ASSERT_EQ(tbtest::PopUpsShown().size(), 2u);
  EXPECT_EQ(tbtest::PopUpsShown()[0].menuID, 300);
}

// What GetMenuTrackingData answered at one moment.
struct TrackingAnswer {
  OSStatus status = 1;
  MenuTrackingData data{};
};

TrackingAnswer AskTracking(MenuRef which) {
  TrackingAnswer a;
  a.status = GetMenuTrackingData(which, &a.data);
  return a;
}

// The item rectangle of an open menu, from its window: the menu fills the
// content of the window it is drawn in.
Rect ItemRectInWindowAt(SInt16 h, SInt16 v, SInt16 top, SInt16 bottom) {
  WindowRef under = nullptr;
  Rect r{0, 0, 0, 0};
  if (FindWindow(Point{v, h}, &under) != inContent || under == nullptr) return r;
  GetWindowBounds(under, kWindowContentRgn, &r);
  r.top = top;
  r.bottom = bottom;
  return r;
}

bool SameRect(const Rect& a, const Rect& b) {
  return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}

// While a pop-up follows a held press, the tracking data name it, the item
// it highlights and the item under the mouse; a disabled item is under the
// mouse without being highlighted; outside, neither.  Before and after, and
// for a menu that is not open, there is nothing to report.
TEST_F(MenuTrackingTest, TrackingDataFollowTheMouseInAnOpenPopUp) {
  MenuTrackingData data{};
  EXPECT_EQ(GetMenuTrackingData(nullptr, &data), menuNotFoundErr);
  EXPECT_EQ(GetMenuTrackingData(menu, &data), menuNotFoundErr);
  EXPECT_EQ(GetMenuTrackingData(nullptr, nullptr), paramErr);
  MenuRef other = NewMenu(301, reinterpret_cast<const unsigned char*>("\x05Other"));
  AppendMenu(other, reinterpret_cast<const unsigned char*>("\x03One"));

  TrackingAnswer onTwo, anyOnTwo, otherOnTwo, onDisabled, outside;
  Rect expectedRect{0, 0, 0, 0};
  tbtest::SetMouse(210, 100);
  tbtest::SetButton(true);
  tbtest::ScriptMoveMouse(230, 127);
  tbtest::ScriptCall([&] {
    onTwo = AskTracking(menu);
    anyOnTwo = AskTracking(nullptr);
    otherOnTwo = AskTracking(other);
    // Item 2 spans 118 to 136 (item 1 at 100, 18 high).
    expectedRect = ItemRectInWindowAt(230, 127, 118, 136);
  });
  tbtest::ScriptMoveMouse(230, 153);
  tbtest::ScriptCall([&] { onDisabled = AskTracking(nullptr); });
  tbtest::ScriptMoveMouse(230, 300);
  tbtest::ScriptCall([&] { outside = AskTracking(nullptr); });
  tbtest::ScriptMoveMouse(230, 171);
  tbtest::ScriptMouseUp();
  EXPECT_EQ(PopUpMenuSelect(menu, 100, 200, 1), (300 << 16) | 5);

  ASSERT_EQ(onTwo.status, noErr);
  EXPECT_EQ(onTwo.data.menu, menu);
  EXPECT_EQ(onTwo.data.itemSelected, 2);
  EXPECT_EQ(onTwo.data.itemUnderMouse, 2);
  EXPECT_EQ(expectedRect.left, 200);
  EXPECT_TRUE(SameRect(onTwo.data.itemRect, expectedRect))
      << onTwo.data.itemRect.top << "," << onTwo.data.itemRect.left << "," << onTwo.data.itemRect.bottom << ","
      << onTwo.data.itemRect.right;
  // Four items of 18 and a separator of 8 below 100.
  EXPECT_EQ(onTwo.data.virtualMenuTop, 100);
  EXPECT_EQ(onTwo.data.virtualMenuBottom, 100 + 4 * 18 + 8);
  ASSERT_EQ(anyOnTwo.status, noErr);
  EXPECT_EQ(anyOnTwo.data.menu, menu);
  EXPECT_EQ(otherOnTwo.status, menuNotFoundErr);

  ASSERT_EQ(onDisabled.status, noErr);
  EXPECT_EQ(onDisabled.data.itemUnderMouse, 4);
  EXPECT_EQ(onDisabled.data.itemSelected, 0);
  EXPECT_TRUE(SameRect(onDisabled.data.itemRect, Rect{0, 0, 0, 0}));
  ASSERT_EQ(outside.status, noErr);
  EXPECT_EQ(outside.data.itemUnderMouse, 0);
  EXPECT_EQ(outside.data.itemSelected, 0);

  EXPECT_EQ(GetMenuTrackingData(nullptr, &data), menuNotFoundErr);
  EXPECT_EQ(GetMenuTrackingData(menu, &data), menuNotFoundErr);
  DisposeMenu(other);
}

// A pop-up opened by a click that is over stays open until the next click
// and is reported all that time (the mouse away from it: no item under it,
// none highlighted); so is a menu of the menu bar while MenuSelect tracks
// it.
TEST_F(MenuTrackingTest, TrackingDataNameAClickOpenedPopUpAndAMenuOfTheBar) {
  tbtest::SetMouse(500, 500);
  TrackingAnswer open;
  tbtest::ScriptCall([&] { open = AskTracking(nullptr); });
  tbtest::ScriptWait(10);
  tbtest::ScriptClick(600, 600);
  EXPECT_EQ(PopUpMenuSelect(menu, 100, 200, 1), 0);
  ASSERT_EQ(open.status, noErr);
  EXPECT_EQ(open.data.menu, menu);
  EXPECT_EQ(open.data.itemSelected, 0);
  EXPECT_EQ(open.data.itemUnderMouse, 0);

  MenuRef bar = NewMenu(128, reinterpret_cast<const unsigned char*>("\x04""Edit"));
  AppendMenu(bar, reinterpret_cast<const unsigned char*>("\x0C""Copy/C;Cut/X"));
  InsertMenu(bar, 0);
  // The first title begins 10 pixels from the left; the menu opens below
  // the bar (22 high), its first item from 22 to 40.
  tbtest::SetMouse(15, 10);
  tbtest::SetButton(true);
  TrackingAnswer inBar, popUpMeanwhile;
  tbtest::ScriptMoveMouse(30, 31);
  tbtest::ScriptCall([&] {
    inBar = AskTracking(nullptr);
    popUpMeanwhile = AskTracking(menu);
  });
  tbtest::ScriptMouseUp();
  EXPECT_EQ(MenuSelect(Point{10, 15}), (128 << 16) | 1);
  ASSERT_EQ(inBar.status, noErr);
  EXPECT_EQ(inBar.data.menu, bar);
  EXPECT_EQ(inBar.data.itemSelected, 1);
  EXPECT_EQ(inBar.data.virtualMenuTop, 22);
  EXPECT_EQ(inBar.data.itemRect.top, 22);
  EXPECT_EQ(inBar.data.itemRect.bottom, 40);
  EXPECT_EQ(popUpMeanwhile.status, menuNotFoundErr);

  MenuTrackingData data{};
  EXPECT_EQ(GetMenuTrackingData(nullptr, &data), menuNotFoundErr);
  DisposeMenu(bar);
}

TEST_F(MenuTrackingTest, SetMenuIDAndMenuKey) {
  SetMenuID(menu, 301);
  EXPECT_EQ(GetMenuID(menu), 301);
  MenuRef bar = NewMenu(128, reinterpret_cast<const unsigned char*>("\x04""Edit"));
  AppendMenu(bar, reinterpret_cast<const unsigned char*>("\x0C""Copy/C;Cut/X"));
  InsertMenu(bar, 0);
  EXPECT_EQ(MenuKey('c'), (128 << 16) | 1);
  EXPECT_EQ(MenuKey('X'), (128 << 16) | 2);
  DisableMenuItem(bar, 2);
  EXPECT_EQ(MenuKey('x'), 0);
  DisposeMenu(bar);
}

}  // namespace
