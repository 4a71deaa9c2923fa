// The drawing-state guards: each puts its state back when its scope ends,
// normally or through an exception; guards of one kind nest.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "foundation/DrawingGuards.h"
#include "toolbox/QDOffscreen.h"
#include "toolbox/Files.h"
#include "toolbox/Quickdraw.h"
#include "toolbox/Resources.h"
#include "toolbox/testing.h"

namespace {

// Compares the full 16-bit components, so a colour that came back cut to 8 bits, say 0x1111 as
// 0x1100, counts as different.
bool SameColor(const RGBColor& a, const RGBColor& b) {
  return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

// GetClip fills a region the caller supplies, so a temporary one is made and disposed here. Only
// the bounding box comes back, which is enough because the clips compared with it are plain
// rectangles.
Rect ClipBounds() {
  RgnHandle r = NewRgn();
  GetClip(r);
  Rect b;
  GetRegionBounds(r, &b);
  DisposeRgn(r);
  return b;
}

// World A is current when a test starts and world B is the place to switch to. Each test changes
// state under a guard and checks, after the scope, that A or its settings are back, once for a
// normal exit and mostly once more for an exception.
class GuardsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tbtest::Reset();
    GetGWorld(&mSavedPort, &mSavedDevice);
    // Rect lists top, left, bottom, right, so world A is 30 wide and 20 high.
    const Rect a = {0, 0, 20, 30}, b = {0, 0, 10, 10};
    ASSERT_EQ(NewGWorld(&mWorldA, 32, &a, nullptr, nullptr, 0), noErr);
    ASSERT_EQ(NewGWorld(&mWorldB, 8, &b, nullptr, nullptr, 0), noErr);
    SetGWorld(mWorldA, nullptr);
  }
  void TearDown() override {
    // The port is switched back first, so that neither world is current when it is disposed.
    SetGWorld(mSavedPort, mSavedDevice);
    DisposeGWorld(mWorldA);
    DisposeGWorld(mWorldB);
  }

  // Runs `body` inside a scope and lets an exception end it when asked to.
  template <class Body>
  static void Scope(bool throwOut, Body body) {
    // Guards live inside body, so only a throw from within body unwinds them; a throw after body()
    // finds them already destroyed. That is why the test bodies throw on their own.
    try {
      body();
      if (throwOut) throw std::runtime_error("leaving the scope");
    } catch (const std::runtime_error&) {
    }
  }

  GWorldPtr mWorldA = nullptr;
  GWorldPtr mWorldB = nullptr;
  CGrafPtr mSavedPort = nullptr;
  GDHandle mSavedDevice = nullptr;
};

TEST_F(GuardsTest, PortIsRestored) {
  for (bool throwOut : {false, true}) {
    SCOPED_TRACE(throwOut);
    Scope(throwOut, [&] {
      CSavePort save;
      SetPort(mWorldB);
      EXPECT_EQ(GetQDGlobalsThePort(), mWorldB);
      if (throwOut) throw std::runtime_error("out");
    });
    EXPECT_EQ(GetQDGlobalsThePort(), mWorldA);
    Scope(throwOut, [&] {
      CSavePort save(mWorldB);  // makes the given port current
      EXPECT_EQ(GetQDGlobalsThePort(), mWorldB);
    });
    EXPECT_EQ(GetQDGlobalsThePort(), mWorldA);
  }
}

TEST_F(GuardsTest, NestedGuardsLeaveTheOutermostStateInForce) {
  {
    CSavePort outer;
    SetPort(mWorldB);
    {
      CSavePort inner;
      SetPort(mWorldA);
      SetPort(mWorldB);
    }
    // The outer guard saved A and the inner one saved B, so the end of the inner scope must leave
    // B current; going back to the outermost state too early would show A.
    EXPECT_EQ(GetQDGlobalsThePort(), mWorldB);
  }
  EXPECT_EQ(GetQDGlobalsThePort(), mWorldA);

  const RGBColor red = {0xFFFF, 0, 0}, green = {0, 0xFFFF, 0};
  RGBColor fg;
  {
    CSaveColor outer;
    // Set after the outer guard saved black and before the inner one saves, so each level has a
    // colour of its own to put back: red for inner, black for outer.
    RGBForeColor(&red);
    {
      CSaveColor inner;
      RGBForeColor(&green);
    }
    GetForeColor(&fg);
    EXPECT_TRUE(SameColor(fg, red));
  }
  GetForeColor(&fg);
  EXPECT_TRUE(SameColor(fg, RGBColor{0, 0, 0}));
}

TEST_F(GuardsTest, ClipIsRestoredAndTheSavedRegionIsAvailable) {
  const Rect start = {2, 3, 12, 20};
  ClipRect(&start);
  for (bool throwOut : {false, true}) {
    SCOPED_TRACE(throwOut);
    Scope(throwOut, [&] {
      const Rect inner = {5, 5, 6, 6};
      CSaveClip save(inner);  // clips to the rectangle
      Rect now = ClipBounds();
      EXPECT_TRUE(EqualRect(&now, &inner));
      Rect saved;
      // The guard converts to the region it saved, so the old clip can be read while the new one
      // is in force.
      GetRegionBounds(save, &saved);
      EXPECT_TRUE(EqualRect(&saved, &start));
      const Rect other = {0, 0, 1, 1};
      // A second change inside the scope: the guard must put back the saved clip, not merely undo
      // the rectangle it set itself.
      ClipRect(&other);
      if (throwOut) throw std::runtime_error("out");
    });
    Rect after = ClipBounds();
    EXPECT_TRUE(EqualRect(&after, &start));
  }
  // With a region: clips to it; with none: leaves the clip unchanged.
  RgnHandle rgn = NewRgn();
  SetRectRgn(rgn, 1, 1, 4, 4);
  {
    CSaveClip save(rgn);
    Rect now = ClipBounds();
    const Rect expect = {1, 1, 4, 4};
    EXPECT_TRUE(EqualRect(&now, &expect));
  }
  DisposeRgn(rgn);
  {
    // The cast gives the null a region type, which selects the constructor that takes a region.
    CSaveClip save(static_cast<OpaqueRgnHandle*>(nullptr));
    Rect now = ClipBounds();
    EXPECT_TRUE(EqualRect(&now, &start));
    ClipRect(&start);
  }
  Rect after = ClipBounds();
  EXPECT_TRUE(EqualRect(&after, &start));
}

TEST_F(GuardsTest, ResourceFileIsRestored) {
  // Two resource files on the chain; the upper one is current after opening.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("qd-guards-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  ResFileRefNum refs[2];
  for (int i = 0; i < 2; ++i) {
    FSSpec spec;
    const OSErr err = tbfiles::PathToSpec((dir / ("f" + std::to_string(i) + ".rsrc")).string(), &spec);
    // The file does not exist yet, so fnfErr is an expected answer here; the spec is still used to
    // create the file.
    ASSERT_TRUE(err == noErr || err == fnfErr) << err;
    FSpCreateResFile(&spec, 0x5A564733 /* ZVG3 */, 0x72737263 /* rsrc */, smSystemScript);
    ASSERT_EQ(ResError(), noErr);
    refs[i] = FSpOpenResFile(&spec, fsRdWrPerm);
    ASSERT_NE(refs[i], kResFileNotOpened);
  }
  // Opening left refs[1] current. Going back to refs[0] gives the guard a file to restore that
  // differs from the one it selects.
  UseResFile(refs[0]);
  for (bool throwOut : {false, true}) {
    SCOPED_TRACE(throwOut);
    Scope(throwOut, [&] {
      CSaveResFile save(refs[1]);  // makes the given file current
      EXPECT_EQ(CurResFile(), refs[1]);
      // Use changes the current file through the guard without saving again: the scope still ends
      // at refs[0].
      save.Use(kSystemResFile);
      EXPECT_EQ(CurResFile(), kSystemResFile);
      {
        CSaveResFile inner;
        UseResFile(refs[1]);
      }
      EXPECT_EQ(CurResFile(), kSystemResFile);
      if (throwOut) throw std::runtime_error("out");
    });
    EXPECT_EQ(CurResFile(), refs[0]);
  }
  // Both files are closed before their folder is removed, and the system file is made current so
  // that no closed reference stays selected.
  CloseResFile(refs[1]);
  CloseResFile(refs[0]);
  UseResFile(kSystemResFile);
  std::error_code ec;
  // The overload with an error code does not throw for a file system error, so a failed clean-up
  // cannot fail the test.
  std::filesystem::remove_all(dir, ec);
}

TEST_F(GuardsTest, PenIsRestored) {
  // The two coordinates differ, as do the two sizes, so a guard that swapped h and v would be
  // caught.
  MoveTo(3, 4);
  PenSize(2, 5);
  PenMode(patXor);
  for (bool throwOut : {false, true}) {
    SCOPED_TRACE(throwOut);
    Scope(throwOut, [&] {
      CSavePen save;
      PenNormal();
      // PenNormal resets size, mode and pattern but not the location, so the pen is moved
      // separately.
      MoveTo(9, 9);
      Pattern grey;
      GetQDGlobalsGray(&grey);
      PenPat(&grey);
      if (throwOut) throw std::runtime_error("out");
    });
    PenState pen;
    GetPenState(&pen);
    EXPECT_EQ(pen.pnLoc.h, 3);
    EXPECT_EQ(pen.pnLoc.v, 4);
    EXPECT_EQ(pen.pnSize.h, 2);
    EXPECT_EQ(pen.pnSize.v, 5);
    EXPECT_EQ(pen.pnMode, patXor);
    // The pen starts with the solid black pattern, all bits set; the scope left grey behind.
    for (UInt8 b : pen.pnPat.pat) EXPECT_EQ(b, 0xFF);
  }
}

TEST_F(GuardsTest, FontRestoresFontFaceModeAndSizeButNotTheExtras) {
  TextFont(kFontIDSerif);
  TextFace(italic);
  TextMode(srcCopy);
  TextSize(18);
  for (bool throwOut : {false, true}) {
    SCOPED_TRACE(throwOut);
    // The guard leaves the extras alone, so they are cleared by hand; otherwise the second round
    // would start with the values of the first.
    CharExtra(0);
    SpaceExtra(0);
    Scope(throwOut, [&] {
      CSaveFont save;
      TextFont(kFontIDMono);
      TextFace(bold | underline);
      TextMode(srcXor);
      TextSize(9);
      CharExtra(1 << 16);
      SpaceExtra(2 << 16);
      if (throwOut) throw std::runtime_error("out");
    });
    EXPECT_EQ(GetPortTextFont(mWorldA), kFontIDSerif);
    EXPECT_EQ(GetPortTextFace(mWorldA), italic);
    EXPECT_EQ(GetPortTextMode(mWorldA), srcCopy);
    EXPECT_EQ(GetPortTextSize(mWorldA), 18);
    // CharExtra takes a Fixed with 16 fraction bits, but the port keeps 12: 1.0 goes in as 1 << 16
    // and reads back as 1 << 12. The space extra stays a Fixed.
    EXPECT_EQ(GetPortChExtra(mWorldA), 1 << 12);
    EXPECT_EQ(GetPortSpExtra(mWorldA), 2 << 16);
  }
  PortFInfo info;
  GetPortFInfo(&info);
  EXPECT_EQ(info.txFont, kFontIDSerif);
  EXPECT_EQ(info.txFace, italic);
  EXPECT_EQ(info.txMode, srcCopy);
  EXPECT_EQ(info.txSize, 18);
  EXPECT_EQ(info.spExtra, 2 << 16);
  EXPECT_EQ(info.chExtra, 1 << 12);
}

TEST_F(GuardsTest, ColorsAreRestored) {
  const RGBColor fg = {0x1111, 0x2222, 0x3333}, bk = {0xAAAA, 0xBBBB, 0xCCCC};
  RGBForeColor(&fg);
  RGBBackColor(&bk);
  for (bool throwOut : {false, true}) {
    SCOPED_TRACE(throwOut);
    Scope(throwOut, [&] {
      CSaveColor save;
      // ForeColor and BackColor set the colours by the old constants, a different route from
      // RGBForeColor; the exact RGB values must return all the same.
      ForeColor(redColor);
      BackColor(blueColor);
      if (throwOut) throw std::runtime_error("out");
    });
    RGBColor f, b;
    GetForeColor(&f);
    GetBackColor(&b);
    EXPECT_TRUE(SameColor(f, fg));
    EXPECT_TRUE(SameColor(b, bk));
  }
}

TEST_F(GuardsTest, GWorldAndDeviceAreRestored) {
  CGrafPtr port;
  GDHandle device;
  // Takes the port and device pair as found, to compare with after each scope.
  GetGWorld(&port, &device);
  for (bool throwOut : {false, true}) {
    SCOPED_TRACE(throwOut);
    Scope(throwOut, [&] {
      CSaveGWorld save;
      SetGWorld(mWorldB, nullptr);
      CGrafPtr p;
      GDHandle d;
      GetGWorld(&p, &d);
      EXPECT_EQ(p, mWorldB);
      if (throwOut) throw std::runtime_error("out");
    });
    CGrafPtr p;
    GDHandle d;
    GetGWorld(&p, &d);
    EXPECT_EQ(p, port);
    EXPECT_EQ(d, device);
  }
}

TEST_F(GuardsTest, GuardsWorkTogetherInOneScope) {
  const Rect clip = {1, 1, 9, 9};
  ClipRect(&clip);
  try {
    // Declared first and so destroyed last: colour, pen and clip are put back while world B is
    // still current, and only then does the port return to A. With another order they would be
    // restored into the wrong world.
    CSaveGWorld world;
    SetGWorld(mWorldB, nullptr);
    CSaveClip savedClip;
    CSavePen pen;
    CSaveColor color;
    ForeColor(greenColor);
    PenSize(4, 4);
    const Rect tiny = {0, 0, 2, 2};
    ClipRect(&tiny);
    throw std::runtime_error("drawing failed");
  } catch (const std::runtime_error&) {
  }
  CGrafPtr p;
  GDHandle d;
  GetGWorld(&p, &d);
  EXPECT_EQ(p, mWorldA);
  Rect now = ClipBounds();
  EXPECT_TRUE(EqualRect(&now, &clip));
  // World B's own state came back too before the world was switched back.
  SetGWorld(mWorldB, nullptr);
  PenState pen;
  GetPenState(&pen);
  EXPECT_EQ(pen.pnSize.h, 1);
  RGBColor fg;
  GetForeColor(&fg);
  EXPECT_TRUE(SameColor(fg, RGBColor{0, 0, 0}));
  Rect bClip = ClipBounds();
  EXPECT_LT(bClip.left, -1000);  // B's wide-open clip
}

}  // namespace
