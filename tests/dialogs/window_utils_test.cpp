// Window, screen and control utilities against the Window Manager stand-in:
// a 1024 x 768 main screen with a 22-pixel menu bar, document windows with
// a 22-pixel title bar and a 1-pixel frame.
#include <gtest/gtest.h>

#include "dialogs/WindowUtils.h"
#include "toolbox/Controls.h"
#include "toolbox/Events.h"
#include "toolbox/MacWindows.h"
#include "toolbox/OSUtils.h"
#include "toolbox/testing.h"

namespace {

class WindowUtilsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tbtest::Reset();
    tbtest::SetTicks(0);
  }
  void TearDown() override {
    while (WindowRef w = GetWindowList()) DisposeWindow(w);
    tbtest::Reset();
    tbtest::UseRealClock();
  }
  WindowRef MakeWindow(const Rect& content) {
    WindowRef w = nullptr;
    EXPECT_EQ(CreateNewWindow(kDocumentWindowClass, kWindowStandardHandlerAttribute, &content, &w), noErr);
    ShowWindow(w);
    SetPortWindowPort(w);
    return w;
  }
  // A second screen right of the main one, at `depth` bits.
  static void AddRightScreen(SInt16 depth) {
    tbtest::SetExtraScreens({Rect{0, 1024, 768, 2048}});
    GDHandle second = GetNextDevice(GetMainDevice());
    ASSERT_NE(second, nullptr);
    (*(*second)->gdPMap)->pixelSize = depth;
  }
};

void ExpectRect(const Rect& r, SInt16 t, SInt16 l, SInt16 b, SInt16 rt) {
  EXPECT_EQ(r.top, t);
  EXPECT_EQ(r.left, l);
  EXPECT_EQ(r.bottom, b);
  EXPECT_EQ(r.right, rt);
}

TEST_F(WindowUtilsTest, WindowRectAndConversions) {
  WindowRef w = MakeWindow(Rect{100, 120, 300, 420});
  Rect r;
  GetWindowRect(w, &r);
  ExpectRect(r, 100, 120, 300, 420);
  short h = 0, v = 0;
  GetOrigin(&h, &v);
  EXPECT_EQ(h, 120);
  EXPECT_EQ(v, 100);
  Rect local{10, 20, 30, 40};
  LocalToGlobalRect(&local);
  ExpectRect(local, 110, 140, 130, 160);
  GlobalToLocalRect(&local);
  ExpectRect(local, 10, 20, 30, 40);
  // Into the coordinates of another window's port, the current port kept.
  WindowRef other = MakeWindow(Rect{50, 60, 150, 160});
  SetPortWindowPort(w);
  Rect inOther{0, 0, 10, 10};
  LocalToPortRect(&inOther, GetWindowPort(other));
  ExpectRect(inOther, 50, 60, 60, 70);
  EXPECT_EQ(GetQDGlobalsThePort(), GetWindowPort(w));
}

TEST_F(WindowUtilsTest, DragRectIsTheTitleBar) {
  WindowRef w = MakeWindow(Rect{100, 100, 350, 400});
  Rect drag;
  EXPECT_EQ(GetDragRect(w, &drag), 1);
  // Structure 78..351 x 99..401; the title bar ends one above the content.
  ExpectRect(drag, 78, 99, 99, 401);
  EXPECT_EQ(GetTitleBarSize(w), 21);
  EXPECT_TRUE(IsWindowOnDesktop(w));
}

TEST_F(WindowUtilsTest, TitleBarOffScreenIsNotOnDesktop) {
  // The content starts at the screen's top: part of it shows, but the
  // title bar lies above the screen's usable area.
  WindowRef w = MakeWindow(Rect{10, 100, 300, 400});
  EXPECT_FALSE(IsWindowOnDesktop(w));
  MoveWindowOnDesktop(w);
  Rect drag;
  GetDragRect(w, &drag);
  EXPECT_GE(drag.top, 0);
}

TEST_F(WindowUtilsTest, MainScreenAndCentring) {
  Rect screen;
  GetMainScreen(screen);
  ExpectRect(screen, 23, 0, 768, 1024);
  // Centred in (46, 0, 768, 1024): free space 1024 - 200 = 824 and
  // 722 - 100 = 622, halves 412 and 311.
  Rect r{0, 0, 100, 200};
  CenterRectInScreen(&r, 0x8000, 0x8000);
  ExpectRect(r, 46 + 311, 412, 46 + 311 + 100, 612);
  WindowRef w = MakeWindow(Rect{5, 5, 105, 205});
  CenterAWindow(w, 0x8000, 0x8000, true);
  Rect placed;
  GetWindowRect(w, &placed);
  ExpectRect(placed, 357, 412, 457, 612);
}

TEST_F(WindowUtilsTest, ScreensUnderPointsAndRects) {
  AddRightScreen(16);
  Rect screen;
  GetScreenContainingPoint(Point{10, 1024}, screen);
  ExpectRect(screen, 0, 1024, 768, 2048);
  GetScreenContainingPoint(Point{10, 1023}, screen);
  ExpectRect(screen, 0, 0, 768, 1024);
  GetScreenContainingPoint(Point{-5, 10}, screen);
  ExpectRect(screen, 0, 0, 0, 0);
  // Straddling: 100 columns on the main screen, 200 on the second.
  GetScreenContainingRect(Rect{100, 924, 200, 1224}, screen);
  ExpectRect(screen, 0, 1024, 768, 2048);
  // 200 on the main one: the main screen below its menu bar.
  GetScreenContainingRect(Rect{100, 824, 200, 1124}, screen);
  ExpectRect(screen, 23, 0, 768, 1024);
  // A tie goes to the first in the device list, the main screen.
  GetScreenContainingRect(Rect{100, 974, 200, 1074}, screen);
  ExpectRect(screen, 23, 0, 768, 1024);
  // Off every screen: the main screen.
  GetScreenContainingRect(Rect{-500, -500, -400, -400}, screen);
  ExpectRect(screen, 23, 0, 768, 1024);
}

TEST_F(WindowUtilsTest, WindowDepthsOverScreens) {
  AddRightScreen(16);
  WindowRef both = MakeWindow(Rect{100, 900, 200, 1200});
  EXPECT_EQ(GetMinWindowDepth(both), 16);
  EXPECT_EQ(GetMaxWindowDepth(both), 32);
  EXPECT_FALSE(IsWindowOneBit(both));
  WindowRef onMain = MakeWindow(Rect{100, 100, 200, 200});
  EXPECT_EQ(GetMinWindowDepth(onMain), 32);
  Rect localOnSecond{0, 1000, 10, 1010};  // local to onMain: global 1100
  EXPECT_EQ(GetMinWindowDepth(onMain, localOnSecond), 16);
  EXPECT_EQ(GetDeviceForWindow(onMain), GetMainDevice());
  WindowRef off = MakeWindow(Rect{-400, -600, -300, -500});
  EXPECT_EQ(GetMinWindowDepth(off), 32767);
  EXPECT_EQ(GetMaxWindowDepth(off), 1);
  EXPECT_EQ(GetDeviceForWindow(off), nullptr);
  // A one-bit screen ends the walk.
  (*(*GetNextDevice(GetMainDevice()))->gdPMap)->pixelSize = 1;
  EXPECT_TRUE(IsWindowOneBit(both));
}

TEST_F(WindowUtilsTest, RegionsOfAWindow) {
  WindowRef w = MakeWindow(Rect{100, 100, 200, 300});
  CRegion structure = GetWindowStructRegion(w);
  CRect bounds;
  structure.GetBoundsRect(bounds);
  const Rect s = bounds;
  ExpectRect(s, 78, 99, 201, 301);
  // Update region round trip: what was saved comes back exactly.
  BeginUpdate(w);
  EndUpdate(w);
  const Rect part{10, 10, 20, 30};
  InvalWindowRect(w, &part);
  CRegion saved = GetWindowUpdateRegion(w);
  BeginUpdate(w);
  EndUpdate(w);
  SetWindowUpdateRegion(w, saved);
  CRegion again = GetWindowUpdateRegion(w);
  CRect b1, b2;
  saved.GetBoundsRect(b1);
  again.GetBoundsRect(b2);
  const Rect r1 = b1, r2 = b2;
  ExpectRect(r2, r1.top, r1.left, r1.bottom, r1.right);
  EXPECT_FALSE(again.IsEmpty());
  // The visible region of a window alone on the screen: its port.
  CRegion visible = GetWindowVisibleRegion(w);
  EXPECT_FALSE(visible.IsEmpty());
}

TEST_F(WindowUtilsTest, SlamRegionMovesToTheOrigin) {
  RgnHandle rgn = NewRgn();
  const Rect r{30, 40, 50, 90};
  RectRgn(rgn, &r);
  SlamRegion(rgn);
  Rect b;
  GetRegionBounds(rgn, &b);
  ExpectRect(b, 0, 0, 20, 50);
  DisposeRgn(rgn);
}

TEST_F(WindowUtilsTest, ControlEnableToggleAndWink) {
  WindowRef w = MakeWindow(Rect{100, 100, 300, 300});
  const Rect b{10, 10, 30, 90};
  ControlRef c = NewControl(w, &b, nullptr, true, 0, 0, 1, kControlCheckBoxProc, 0);
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(GetCEnable(c));
  SetCEnable(c, false);
  EXPECT_EQ(GetControlHilite(c), 255);
  EXPECT_FALSE(GetCEnable(c));
  SetCEnable(c, true);
  EXPECT_EQ(GetControlHilite(c), 0);
  EXPECT_TRUE(ToggleControl(c));
  EXPECT_EQ(GetControlValue(c), 1);
  EXPECT_FALSE(ToggleControl(c));
  EXPECT_EQ(GetControlValue(c), 0);
  const UInt32 before = TickCount();
  WinkControl(c);
  EXPECT_EQ(TickCount() - before, 5u);
  EXPECT_EQ(GetControlHilite(c), 0);
}

TEST_F(WindowUtilsTest, TrackInRectAnswersTheLastPoint) {
  WindowRef w = MakeWindow(Rect{100, 100, 300, 300});
  (void)w;
  const Rect target{10, 10, 20, 20};
  // Down inside (global 105,105 is local 5,5: outside; 115 is inside), out,
  // back in, released inside.
  tbtest::SetMouse(115, 115);
  tbtest::SetButton(true);
  tbtest::ScriptMoveMouse(150, 150);
  tbtest::ScriptMoveMouse(112, 112);
  tbtest::ScriptMouseUp();
  EXPECT_TRUE(TrackInRect(&target));
  // Released on the bottom-right edge, which is outside.
  tbtest::SetMouse(115, 115);
  tbtest::SetButton(true);
  tbtest::ScriptMoveMouse(120, 120);
  tbtest::ScriptMouseUp();
  EXPECT_FALSE(TrackInRect(&target));
}

}  // namespace
