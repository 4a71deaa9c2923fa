// Which ports are open: window ports while their window lives, graphics
// worlds until they are disposed of, ports of CreateNewPort and OpenCPort
// records until they are closed, and the Window Manager's port always.
// Also the devices SetGDevice and SetGWorld accept, and the variation code a
// window keeps from its procID.
#include <gtest/gtest.h>

#include "common/PortFixture.h"
#include "toolbox/MacWindows.h"
#include "toolbox/QDOffscreen.h"
#include "toolbox/Quickdraw.h"
#include "toolbox/testing.h"

namespace {

class PortValidityTest : public testsupport::PortRestoringTest {};

TEST_F(PortValidityTest, WindowPortsAreOpenWhileTheirWindowLives) {
  const Rect r{50, 60, 150, 260};
  WindowRef w = nullptr;
  ASSERT_EQ(CreateNewWindow(kDocumentWindowClass, 0, &r, &w), noErr);
  CGrafPtr port = GetWindowPort(w);
  ASSERT_NE(port, nullptr);
  EXPECT_TRUE(IsValidPort(port));
  WindowRef classic = NewCWindow(nullptr, &r, nullptr, false, 0, kFirstWindowOfClass, false, 0);
  ASSERT_NE(classic, nullptr);
  EXPECT_TRUE(IsValidPort(GetWindowPort(classic)));

  DisposeWindow(w);
  EXPECT_FALSE(IsValidPort(port));
  // The other window is not affected.
  EXPECT_TRUE(IsValidPort(GetWindowPort(classic)));
  DisposeWindow(classic);
  EXPECT_FALSE(IsValidPort(classic));
}

TEST_F(PortValidityTest, WorldsAndMadePortsAreOpenUntilDisposedOf) {
  const Rect bounds{0, 0, 8, 8};
  GWorldPtr world = nullptr;
  ASSERT_EQ(NewGWorld(&world, 32, &bounds, nullptr, nullptr, 0), noErr);
  EXPECT_TRUE(IsValidPort(world));
  // A world whose pixels are reallocated stays the same open port.
  const Rect larger{0, 0, 16, 16};
  UpdateGWorld(&world, 8, &larger, nullptr, nullptr, 0);
  EXPECT_TRUE(IsValidPort(world));
  DisposeGWorld(world);
  EXPECT_FALSE(IsValidPort(world));

  CGrafPtr made = CreateNewPort();
  ASSERT_NE(made, nullptr);
  EXPECT_TRUE(IsValidPort(made));
  DisposePort(made);
  EXPECT_FALSE(IsValidPort(made));

  // A record the caller owns: open from OpenCPort to CloseCPort.
  GrafPort record{};
  EXPECT_FALSE(IsValidPort(&record));
  OpenCPort(&record);
  EXPECT_TRUE(IsValidPort(&record));
  CloseCPort(&record);
  EXPECT_FALSE(IsValidPort(&record));

  EXPECT_FALSE(IsValidPort(nullptr));
}

TEST_F(PortValidityTest, TheWindowManagersPortIsTheScreensAndAlwaysOpen) {
  CGrafPtr wm = nullptr;
  GetCWMgrPort(&wm);
  ASSERT_NE(wm, nullptr);
  EXPECT_TRUE(IsValidPort(wm));
  Rect portRect{};
  GetPortBounds(wm, &portRect);
  const Rect screen = (**GetMainDevice()).gdRect;
  EXPECT_TRUE(EqualRect(&portRect, &screen));
  // It is the port that stands in when the current one is disposed of.
  const Rect bounds{0, 0, 4, 4};
  GWorldPtr world = nullptr;
  ASSERT_EQ(NewGWorld(&world, 32, &bounds, nullptr, nullptr, 0), noErr);
  SetGWorld(world, nullptr);
  DisposeGWorld(world);
  GrafPtr now = nullptr;
  GetPort(&now);
  EXPECT_EQ(now, wm);
  GetCWMgrPort(nullptr);  // no place to answer: nothing happens
}

// The own device of a disposed world is not made current again, neither by
// SetGDevice nor by SetGWorld; the main device (or the port's own) stands in.
TEST_F(PortValidityTest, ADisposedWorldsDeviceIsNeverMadeCurrent) {
  const Rect bounds{0, 0, 4, 4};
  GWorldPtr world = nullptr;
  ASSERT_EQ(NewGWorld(&world, 8, &bounds, nullptr, nullptr, 0), noErr);
  GDHandle own = GetGWorldDevice(world);
  ASSERT_NE(own, GetMainDevice());
  SetGWorld(world, nullptr);
  EXPECT_EQ(GetGDevice(), own);
  CGrafPtr port = nullptr;
  GDHandle device = nullptr;
  GetGWorld(&port, &device);
  ASSERT_EQ(device, own);
  DisposeGWorld(world);
  EXPECT_EQ(GetGDevice(), GetMainDevice());

  SetGDevice(device);
  EXPECT_EQ(GetGDevice(), GetMainDevice());
  const Rect r{50, 60, 150, 260};
  WindowRef w = nullptr;
  ASSERT_EQ(CreateNewWindow(kDocumentWindowClass, 0, &r, &w), noErr);
  SetGWorld(GetWindowPort(w), device);
  EXPECT_EQ(GetGDevice(), GetMainDevice());

  // Devices that exist are taken as before: a live world's own device and
  // the extra screens.
  GWorldPtr live = nullptr;
  ASSERT_EQ(NewGWorld(&live, 32, &bounds, nullptr, nullptr, 0), noErr);
  SetGDevice(GetGWorldDevice(live));
  EXPECT_EQ(GetGDevice(), GetGWorldDevice(live));
  tbtest::SetExtraScreens({Rect{0, 1024, 768, 2048}});
  GDHandle second = GetNextDevice(GetMainDevice());
  ASSERT_NE(second, nullptr);
  SetGDevice(second);
  EXPECT_EQ(GetGDevice(), second);
  SetGDevice(GetMainDevice());
  DisposeGWorld(live);
}

// A window keeps the definition it was made with: the variation code is
// the procID's low four bits (the floating definition's 1989 is variant 5,
// 1990 variant 6); a window made by class has none.
TEST_F(PortValidityTest, WindowsKeepTheVariantOfTheirProcID) {
  const Rect r{50, 60, 150, 260};
  struct Case {
    SInt16 procID;
    SInt16 variant;
    WindowClass windowClass;
  };
  const Case cases[] = {
      {floatZoomProc, 5, kFloatingWindowClass},
      {1990, 6, kFloatingWindowClass},
      {movableDBoxProc, 5, kMovableModalWindowClass},
      {zoomDocProc, 8, kDocumentWindowClass},
      {0, 0, kDocumentWindowClass},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.procID);
    WindowRef w = NewCWindow(nullptr, &r, nullptr, false, c.procID, kFirstWindowOfClass, false, 0);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->procID, c.procID);
    EXPECT_EQ(GetWVariant(w), c.variant);
    WindowClass cls = 0;
    GetWindowClass(w, &cls);
    EXPECT_EQ(cls, c.windowClass);
    DisposeWindow(w);
  }
  WindowRef byClass = nullptr;
  ASSERT_EQ(CreateNewWindow(kFloatingWindowClass, 0, &r, &byClass), noErr);
  EXPECT_EQ(GetWVariant(byClass), 0);
  DisposeWindow(byClass);
  EXPECT_EQ(GetWVariant(byClass), 0);  // a window that is gone: nothing read
}

}  // namespace
