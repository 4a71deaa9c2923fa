// The drawing guards when the port they saved goes away inside their scope
// (a window disposed of, a graphics world freed): the port guards make the
// Window Manager's port current instead of the freed one, and the guards of
// that port's clip, pen, font and colours put nothing into the port that is
// current by then.  A port that is still open is restored as always.
#include <gtest/gtest.h>

#include "common/PortFixture.h"
#include "foundation/DrawingGuards.h"
#include "toolbox/MacWindows.h"
#include "toolbox/QDOffscreen.h"
#include "toolbox/QDText.h"
#include "toolbox/Quickdraw.h"
#include "toolbox/testing.h"

namespace {

GrafPtr Current() {
  GrafPtr p = nullptr;
  GetPort(&p);
  return p;
}

CGrafPtr WindowManagerPort() {
  CGrafPtr p = nullptr;
  GetCWMgrPort(&p);
  return p;
}

// What the screen's port holds of the state the guards keep.
struct PortState {
  Rect clip{};
  Point penSize{};
  SInt16 penMode = 0;
  SInt16 font = 0;
  SInt16 size = 0;
  Style face = 0;
  RGBColor fore{}, back{};

  static PortState Of(CGrafPtr port) {
    PortState s;
    RgnHandle r = NewRgn();
    GetPortClipRegion(port, r);
    GetRegionBounds(r, &s.clip);
    DisposeRgn(r);
    GetPortPenSize(port, &s.penSize);
    s.penMode = SInt16(GetPortPenMode(port));
    s.font = GetPortTextFont(port);
    s.size = GetPortTextSize(port);
    s.face = GetPortTextFace(port);
    GetPortForeColor(port, &s.fore);
    GetPortBackColor(port, &s.back);
    return s;
  }
  bool operator==(const PortState& o) const {
    return EqualRect(&clip, &o.clip) && penSize.h == o.penSize.h && penSize.v == o.penSize.v &&
           penMode == o.penMode && font == o.font && size == o.size && face == o.face &&
           fore.red == o.fore.red && fore.green == o.fore.green && fore.blue == o.fore.blue &&
           back.red == o.back.red && back.green == o.back.green && back.blue == o.back.blue;
  }
};

class ClosedPortGuardsTest : public testsupport::PortRestoringTest {
 protected:
  static WindowRef NewWindow() {
    const Rect r{60, 80, 160, 280};
    WindowRef w = nullptr;
    EXPECT_EQ(CreateNewWindow(kDocumentWindowClass, 0, &r, &w), noErr);
    return w;
  }
  static GWorldPtr NewWorld() {
    const Rect r{0, 0, 10, 10};
    GWorldPtr world = nullptr;
    EXPECT_EQ(NewGWorld(&world, 32, &r, nullptr, nullptr, 0), noErr);
    return world;
  }
};

TEST_F(ClosedPortGuardsTest, ThePortGuardDoesNotBringBackADisposedWindowsPort) {
  WindowRef w = NewWindow();
  ASSERT_NE(w, nullptr);
  SetPortWindowPort(w);
  {
    CSavePort save;
    DisposeWindow(w);
  }
  EXPECT_NE(static_cast<void*>(Current()), static_cast<void*>(w));
  EXPECT_EQ(Current(), WindowManagerPort());

  // The same when the guard made the window's port current itself and
  // another window was current before: the other one comes back.
  WindowRef other = NewWindow();
  WindowRef doomed = NewWindow();
  SetPortWindowPort(other);
  {
    CSavePort save(doomed);
    EXPECT_EQ(Current(), GetWindowPort(doomed));
    DisposeWindow(doomed);
  }
  EXPECT_EQ(Current(), GetWindowPort(other));

  // And when the saved window is disposed of while a third is current.
  WindowRef third = NewWindow();
  {
    CSavePort save(third);
    DisposeWindow(other);
  }
  EXPECT_EQ(Current(), WindowManagerPort());
}

TEST_F(ClosedPortGuardsTest, TheWorldGuardFallsBackToTheScreenAndItsDevice) {
  GWorldPtr world = NewWorld();
  GWorldPtr inner = NewWorld();
  SetGWorld(world, nullptr);
  {
    CSaveGWorld save;
    SetGWorld(inner, nullptr);
    DisposeGWorld(world);
  }
  CGrafPtr port = nullptr;
  GDHandle device = nullptr;
  GetGWorld(&port, &device);
  EXPECT_EQ(port, WindowManagerPort());
  EXPECT_EQ(device, GetMainDevice());

  // A world that stays open is restored with its own device.
  SetGWorld(inner, nullptr);
  {
    CSaveGWorld save;
    SetPort(WindowManagerPort());
  }
  GetGWorld(&port, &device);
  EXPECT_EQ(port, inner);
  EXPECT_EQ(device, GetGWorldDevice(inner));
  DisposeGWorld(inner);
}

// The clip, pen, font and colour guards of a window that goes away leave
// the screen's port (current after the disposal) as it was; the same
// guards on an open port restore as always.
TEST_F(ClosedPortGuardsTest, StateGuardsOfADisposedPortPutNothingIntoAnother) {
  const PortState screenBefore = PortState::Of(WindowManagerPort());
  WindowRef w = NewWindow();
  SetPortWindowPort(w);
  // The window's state differs from the screen's in everything kept.
  const Rect clip{1, 2, 30, 40};
  ClipRect(&clip);
  PenSize(3, 4);
  PenMode(patXor);
  TextFont(kFontIDMono);
  TextSize(17);
  TextFace(bold);
  const RGBColor red{0xFFFF, 0, 0}, blue{0, 0, 0xFFFF};
  RGBForeColor(&red);
  RGBBackColor(&blue);
  const PortState windowState = PortState::Of(GetWindowPort(w));
  ASSERT_FALSE(windowState == screenBefore);
  {
    CSaveClip saveClip;
    CSavePen savePen;
    CSaveFont saveFont;
    CSaveColor saveColor;
    DisposeWindow(w);
    ASSERT_EQ(Current(), WindowManagerPort());
  }
  EXPECT_TRUE(PortState::Of(WindowManagerPort()) == screenBefore);

  // On a port that stays open the guards restore what they saved.
  GWorldPtr world = NewWorld();
  SetGWorld(world, nullptr);
  ClipRect(&clip);
  PenSize(3, 4);
  TextFont(kFontIDMono);
  RGBForeColor(&red);
  const PortState open = PortState::Of(world);
  {
    CSaveClip saveClip;
    CSavePen savePen;
    CSaveFont saveFont;
    CSaveColor saveColor;
    const Rect tiny{0, 0, 1, 1};
    ClipRect(&tiny);
    PenSize(9, 9);
    TextFont(kFontIDSerif);
    RGBForeColor(&blue);
  }
  EXPECT_TRUE(PortState::Of(world) == open);
  SetGWorld(mSavedPort, mSavedDevice);
  DisposeGWorld(world);
}

}  // namespace
