// The drawing-state guards that take a window: the port guard made with a
// window, and the update-region guard, restoring also when an exception
// ends the scope.

#include <gtest/gtest.h>

#include <stdexcept>

#include "foundation/CRegion.h"
#include "foundation/DrawingGuards.h"
#include "toolbox/MacWindows.h"
#include "toolbox/QDOffscreen.h"
#include "toolbox/Quickdraw.h"
#include "toolbox/testing.h"

namespace {

Rect Box(SInt16 left, SInt16 top, SInt16 right, SInt16 bottom) { return Rect{top, left, bottom, right}; }

GrafPtr CurrentPort() {
  GrafPtr p = nullptr;
  GetPort(&p);
  return p;
}

// A region of rectangles given in (left, top, right, bottom) order.
RgnHandle NewRects(std::initializer_list<Rect> rects) {
  RgnHandle all = NewRgn(), one = NewRgn();
  for (const Rect& r : rects) {
    RectRgn(one, &r);
    UnionRgn(all, one, all);
  }
  DisposeRgn(one);
  return all;
}

bool UpdateIs(WindowRef w, std::initializer_list<Rect> globalRects) {
  RgnHandle u = NewRgn(), expected = NewRects(globalRects);
  EXPECT_EQ(GetWindowRegion(w, kWindowUpdateRgn, u), noErr);
  const bool same = EqualRgn(u, expected);
  DisposeRgn(u);
  DisposeRgn(expected);
  return same;
}

class GuardsWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tbtest::Reset();
    GetGWorld(&mSavedPort, &mSavedDevice);
    const Rect w1 = Box(200, 100, 260, 140), w2 = Box(20, 30, 60, 50), g = Box(0, 0, 8, 8);
    ASSERT_EQ(CreateNewWindow(kDocumentWindowClass, kWindowNoAttributes, &w1, &mWindow), noErr);
    ASSERT_EQ(CreateNewWindow(kDocumentWindowClass, kWindowNoAttributes, &w2, &mOther), noErr);
    ASSERT_EQ(NewGWorld(&mWorld, 32, &g, nullptr, nullptr, 0), noErr);
    SetGWorld(mWorld, nullptr);
  }
  void TearDown() override {
    SetGWorld(mSavedPort, mSavedDevice);
    DisposeWindow(mWindow);
    DisposeWindow(mOther);
    DisposeGWorld(mWorld);
  }

  template <class Body>
  static void Scope(bool throwOut, Body body) {
    try {
      body();
      if (throwOut) throw std::runtime_error("leaving the scope");
    } catch (const std::runtime_error&) {
    }
  }

  WindowRef mWindow = nullptr;
  WindowRef mOther = nullptr;
  GWorldPtr mWorld = nullptr;
  CGrafPtr mSavedPort = nullptr;
  GDHandle mSavedDevice = nullptr;
};

TEST_F(GuardsWindowTest, SavePortWithAWindowMakesItsPortCurrent) {
  for (bool throwOut : {false, true}) {
    SCOPED_TRACE(throwOut);
    Scope(throwOut, [&] {
      CSavePort outer(mWindow);
      EXPECT_EQ(CurrentPort(), GetWindowPort(mWindow));
      {
        CSavePort inner(mOther);
        EXPECT_EQ(CurrentPort(), GetWindowPort(mOther));
        // Drawing now lands in the other window.
        RGBColor red{0xFFFF, 0, 0};
        RGBForeColor(&red);
        const Rect r = Box(0, 0, 1, 1);
        PaintRect(&r);
      }
      EXPECT_EQ(CurrentPort(), GetWindowPort(mWindow));
    });
    EXPECT_EQ(CurrentPort(), mWorld);
  }
  SetPortWindowPort(mOther);
  RGBColor got;
  GetCPixel(0, 0, &got);
  EXPECT_EQ(got.red, 0xFFFF);
  EXPECT_EQ(got.blue, 0);
  SetGWorld(mWorld, nullptr);

  // No window: the current port stays, and comes back all the same.
  {
    CSavePort none(static_cast<OpaqueWindowPtr*>(nullptr));
    EXPECT_EQ(CurrentPort(), mWorld);
    SetPortWindowPort(mWindow);
  }
  EXPECT_EQ(CurrentPort(), mWorld);
}

TEST_F(GuardsWindowTest, UpdateRegionCopiesAreInTheWindowsOwnCoordinates) {
  const Rect a = Box(1, 2, 11, 12);
  InvalWindowRect(mWindow, &a);
  CRegion saved = GetWindowUpdateRegion(mWindow);
  Rect b;
  GetRegionBounds(saved, &b);
  EXPECT_EQ(b.left, 1);
  EXPECT_EQ(b.top, 2);
  EXPECT_EQ(b.right, 11);
  EXPECT_EQ(b.bottom, 12);
  EXPECT_TRUE(GetWindowUpdateRegion(nullptr).IsEmpty());

  // Setting answers the region back, whatever was there.
  const Rect other = Box(30, 20, 40, 30);
  InvalWindowRect(mWindow, &other);
  SetWindowUpdateRegion(mWindow, saved);
  EXPECT_TRUE(UpdateIs(mWindow, {Box(201, 102, 211, 112)}));
  SetWindowUpdateRegion(mWindow, CRegion());
  EXPECT_TRUE(UpdateIs(mWindow, {}));
  SetWindowUpdateRegion(nullptr, saved);  // nothing to do
}

TEST_F(GuardsWindowTest, SaveUpdateRgnRestoresTheUpdateRegion) {
  // A region of two parts on a window away from the screen's origin.
  const Rect a = Box(0, 0, 10, 5), b = Box(30, 20, 50, 40);
  for (bool throwOut : {false, true}) {
    SCOPED_TRACE(throwOut);
    SetWindowUpdateRegion(mWindow, CRegion());
    InvalWindowRect(mWindow, &a);
    InvalWindowRect(mWindow, &b);
    Scope(throwOut, [&] {
      CSaveUpdateRgn save(mWindow);
      // Drawing in an update validates everything ...
      BeginUpdate(mWindow);
      EndUpdate(mWindow);
      EXPECT_TRUE(UpdateIs(mWindow, {}));
      // ... and what is invalidated inside the scope is dropped at its end.
      const Rect c = Box(55, 35, 60, 40);
      InvalWindowRect(mWindow, &c);
      {
        CSaveUpdateRgn inner(mWindow);
        SetWindowUpdateRegion(mWindow, CRegion());
      }
      EXPECT_TRUE(UpdateIs(mWindow, {Box(255, 135, 260, 140)}));
    });
    EXPECT_TRUE(UpdateIs(mWindow, {Box(200, 100, 210, 105), Box(230, 120, 250, 140)}));
  }
  // The other window's update region is not touched.
  EXPECT_TRUE(UpdateIs(mOther, {}));
}

TEST_F(GuardsWindowTest, SaveUpdateRgnFollowsAWindowThatMoves) {
  const Rect a = Box(5, 5, 15, 15);
  InvalWindowRect(mWindow, &a);
  {
    CSaveUpdateRgn save(mWindow);
    ValidWindowRect(mWindow, &a);
    MoveWindow(mWindow, 400, 300, false);
  }
  // The saved region is the window's own: it comes back at the new place.
  EXPECT_TRUE(UpdateIs(mWindow, {Box(405, 305, 415, 315)}));
}

TEST_F(GuardsWindowTest, SaveUpdateRgnOutlivingItsWindowDoesNothing) {
  WindowRef w = nullptr;
  const Rect r = Box(0, 0, 10, 10);
  ASSERT_EQ(CreateNewWindow(kPlainWindowClass, kWindowNoAttributes, &r, &w), noErr);
  InvalWindowRect(w, &r);
  {
    CSaveUpdateRgn save(w);
    DisposeWindow(w);
  }
  EXPECT_FALSE(IsValidWindowPtr(w));
  { CSaveUpdateRgn none(nullptr); }
}

}  // namespace
