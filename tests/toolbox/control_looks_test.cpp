// The look of theme elements and controls that the toolkit's items ask for:
// the round bevel button, the arrows of a small scroll bar, and TextEdit's
// text colour.  Every probe is placed by geometry worked out by hand.
#include <gtest/gtest.h>

#include <cstring>

#include "toolbox/Appearance.h"
#include "toolbox/Controls.h"
#include "toolbox/MacWindows.h"
#include "toolbox/TextEdit.h"
#include "toolbox/testing.h"

namespace {

class ControlLooks : public ::testing::Test {
 protected:
  void SetUp() override {
    tbtest::Reset();
    const Rect r{100, 100, 350, 400};
    CreateNewWindow(kDocumentWindowClass, kWindowStandardHandlerAttribute, &r, &window);
    ShowWindow(window);
    SelectWindow(window);
    SetPortWindowPort(window);
  }
  void TearDown() override {
    while (WindowRef w = GetWindowList()) DisposeWindow(w);
    tbtest::Reset();
  }
  // The 8-bit channels of a window pixel (local coordinates).
  struct Rgb8 {
    int r, g, b;
  };
  Rgb8 At(SInt16 h, SInt16 v) const {
    SetPortWindowPort(window);
    RGBColor c;
    GetCPixel(h, v, &c);
    return Rgb8{c.red >> 8, c.green >> 8, c.blue >> 8};
  }
  static bool Near(const Rgb8& p, int r, int g, int b) {
    return std::abs(p.r - r) <= 1 && std::abs(p.g - g) <= 1 && std::abs(p.b - b) <= 1;
  }
  void Paint(const Rect& r, UInt16 red, UInt16 green, UInt16 blue) {
    const RGBColor c{red, green, blue};
    RGBForeColor(&c);
    PaintRect(&r);
  }
  WindowRef window = nullptr;
};

// A round button is a disc, not a square: on a green ground 40 x 40 at
// (20, 20), the corners stay green, the middle is the face, the top of the
// circle is the frame; "on" sinks the bevel but does not fill the disc with
// the accent.  Inactive, the frame fades to the inactive grey.
TEST_F(ControlLooks, RoundButtonIsAFramedDiscInBothStates) {
  const Rect b{20, 20, 60, 60};
  struct Case {
    ThemeDrawState state;
    int frame, face;
  } cases[] = {{kThemeStateActive, 0x55, 0xEE}, {kThemeStateInactive, 0xAA, 0xE8}};
  for (const Case& c : cases) {
    Paint(Rect{10, 10, 70, 70}, 0, 0xFFFF, 0);
    const ThemeButtonDrawInfo info{c.state, kThemeButtonOn, kThemeAdornmentNone};
    ASSERT_EQ(DrawThemeButton(&b, kThemeLargeRoundButton, &info, nullptr, nullptr, nullptr, 0), noErr);
    for (const Point corner : {Point{20, 20}, Point{20, 59}, Point{59, 20}, Point{59, 59}})
      EXPECT_TRUE(Near(At(corner.h, corner.v), 0, 0xFF, 0)) << corner.h << "," << corner.v;
    EXPECT_TRUE(Near(At(40, 40), c.face, c.face, c.face)) << c.state;
    EXPECT_TRUE(Near(At(40, 20), c.frame, c.frame, c.frame)) << c.state;
    EXPECT_TRUE(Near(At(20, 40), c.frame, c.frame, c.frame)) << c.state;
  }
}

// Its content is the disc's square (centred in wider bounds) inside the
// frame and the bevel ring: 2 pixels in.
TEST_F(ControlLooks, RoundButtonContentIsInsideTheDisc) {
  const Rect b{20, 20, 60, 70};  // 50 wide, 40 high: the disc spans 25 to 65
  const ThemeButtonDrawInfo info{kThemeStateActive, kThemeButtonOn, kThemeAdornmentNone};
  Rect content{};
  ASSERT_EQ(GetThemeButtonContentBounds(&b, kThemeLargeRoundButton, &info, &content), noErr);
  EXPECT_EQ(content.top, 22);
  EXPECT_EQ(content.left, 27);
  EXPECT_EQ(content.bottom, 58);
  EXPECT_EQ(content.right, 63);
}

// A small vertical scroll bar 11 wide at local (200, 10): its up arrow's
// square is 200-211 by 10-21, and the arrow sits in the 7-pixel box
// 202-209 by 12-19 centred on (205, 15): a triangle with its base on row
// 16 from 202 to 208 and its tip at (205, 13).  Inside it lie (205, 14) and
// row 15 from 204 to 206; the box's upper corners and the row below the base
// keep the bar's ground.  The down arrow (200-211 by 199-210) mirrors it.
TEST_F(ControlLooks, SmallScrollBarShowsWholeArrows) {
  const Rect bounds{10, 200, 210, 211};
  ControlRef bar = NewControl(window, &bounds, nullptr, true, 1, 1, 50, kControlScrollBarLiveProc, 0);
  ASSERT_NE(bar, nullptr);
  const SInt16 size = kControlSizeSmall;
  ASSERT_EQ(SetControlData(bar, 0, kControlSizeTag, sizeof size, &size), noErr);
  Draw1Control(bar);
  const int ink = 0x55, ground = 0xF8;
  for (const Point p : {Point{14, 205}, Point{15, 204}, Point{15, 205}, Point{15, 206}})
    EXPECT_TRUE(Near(At(p.h, p.v), ink, ink, ink)) << "up arrow at " << p.h << "," << p.v;
  for (const Point p : {Point{12, 202}, Point{12, 208}, Point{18, 205}})
    EXPECT_TRUE(Near(At(p.h, p.v), ground, ground, ground)) << "beside the up arrow at " << p.h << "," << p.v;
  // Down arrow: box 202-209 by 201-208, centre (205, 204); base on row 203
  // from 202 to 208, tip at (205, 206): inside (205, 204) and row 203 from
  // 204 to 206; below the tip, row 207 keeps the ground.
  for (const Point p : {Point{204, 205}, Point{203, 204}, Point{203, 205}, Point{203, 206}})
    EXPECT_TRUE(Near(At(p.h, p.v), ink, ink, ink)) << "down arrow at " << p.h << "," << p.v;
  for (const Point p : {Point{207, 202}, Point{207, 208}, Point{207, 205}})
    EXPECT_TRUE(Near(At(p.h, p.v), ground, ground, ground)) << "beside the down arrow at " << p.h << "," << p.v;
}

// TextEdit draws a record's text in the port's foreground colour: black
// gives black ink, the half grey a caller dims with gives nothing darker
// than that grey, and the text still shows.
TEST_F(ControlLooks, TextTakesThePortsForegroundColour) {
  const Rect view{20, 20, 40, 200};
  TEHandle te = TENew(&view, &view);
  ASSERT_NE(te, nullptr);
  const char text[] = "MMMM 8888";
  TESetText(text, SInt32(std::strlen(text)), te);
  struct Case {
    UInt16 grey;
    int darkest;
  } cases[] = {{0x0000, 0x00}, {0x8000, 0x80}};
  for (const Case& c : cases) {
    const RGBColor white{0xFFFF, 0xFFFF, 0xFFFF}, ink{c.grey, c.grey, c.grey};
    RGBBackColor(&white);
    RGBForeColor(&ink);
    TEUpdate(&view, te);
    int darkest = 0xFF;
    for (SInt16 v = view.top; v < view.bottom; ++v)
      for (SInt16 h = view.left; h < view.right; ++h) darkest = std::min(darkest, At(h, v).g);
    EXPECT_NEAR(darkest, c.darkest, 1) << c.grey;
  }
  TEDispose(te);
}

}  // namespace
