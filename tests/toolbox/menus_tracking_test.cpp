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
