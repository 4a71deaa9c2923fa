// The preview drawer: synchronous drawing through the engine, and the
// asynchronous drawing job it starts, stops, re-spawns and releases.
#include <gtest/gtest.h>

#include "dialogs/CDrawer.h"
#include "dialogs/CPixelEngineDrawer.h"
#include "display/CooperativeTimer.h"
#include "display/DisplayTestSupport.h"
#include "display/ScreenDrawing.h"
#include "foundation/CRGBColor.h"
#include "toolbox/CarbonEvents.h"
#include "toolbox/testing.h"

using namespace displaytest;
using testsupport::World;

namespace {

class PreviewDrawerTest : public ::testing::Test {
protected:
  void SetUp() override {
    tbtest::Reset();
    tbtest::SetTicks(600);
    display::InstallScreenDrawing();
  }
};

TEST_F(PreviewDrawerTest, WithoutAnEngineNothingIsDrawn) {
  CPixelEngineDrawer drawer(nullptr);
  EXPECT_FALSE(drawer.IsValid());
  CRect r(1, 2, 3, 4);
  drawer.GetBoundsRect(r);
  EXPECT_EQ(r, CRect(0, 0, 0, 0));
  World world(32, Rect{0, 0, 4, 4});
  CDrawer cd(world.get());
  drawer.DirectDraw(cd, CRect(0, 0, 4, 4), CRect(0, 0, 4, 4));
  EXPECT_EQ(drawer.GetThread(), nullptr);
  EXPECT_FALSE(drawer.CanDrawFocusRect());
}

TEST_F(PreviewDrawerTest, SynchronousDrawingIsCompleteOnReturn) {
  TestEngine engine(Planar(kImageModeRGBColor, 3, 6, 4));
  CPixelEngineDrawer drawer(&engine);
  drawer.SetAsynchronousState(false);
  World world(32, Rect{0, 0, 4, 6});
  CDrawer cd(world.get());
  drawer.Draw(cd, CRect(0, 0, 4, 6), CRegion(CRect(0, 0, 4, 6)));
  const auto P = enginetest::Pattern;
  EXPECT_EQ(world.rgb(5, 3), RGB(P(5, 3, 0), P(5, 3, 1), P(5, 3, 2)));
  EXPECT_EQ(drawer.GetThread(), nullptr);
}

TEST_F(PreviewDrawerTest, AsynchronousDrawingSpawnsStopsAndRespawns) {
  TestEngine engine(Planar(kImageModeRGBColor, 3, 600, 300));
  CPixelEngineDrawer drawer(&engine);
  World world(32, Rect{0, 0, 10, 10});
  CDrawer cd(world.get());
  drawer.DirectDraw(cd, CRect(0, 0, 300, 600), CRect(1, 1, 9, 9));
  display::IPixelEngineCooperativeThread* first = drawer.GetThread();
  ASSERT_NE(first, nullptr);
  // Tiles of at most 256 x 256: 3 x 2 of them.
  EXPECT_EQ(display::GetThreadedTileCount(engine), 6);
  // The drawing job keeps drawn tiles in its drawer, not in the engine's
  // cache, and switches that off.
  EXPECT_FALSE(engine.GetTileCaching());

  // The same state again does not stop the drawing.
  drawer.SetAsynchronousState(true);
  EXPECT_EQ(display::GetThreadedTileCount(engine), 6);
  // The same engine again neither.
  drawer.AttachPixelEngine(&engine);
  EXPECT_EQ(display::GetThreadedTileCount(engine), 6);

  drawer.Stop();
  EXPECT_EQ(display::GetThreadedTileCount(engine), 0);
  // A draw after Stop re-spawns the same job.
  drawer.DirectDraw(cd, CRect(0, 0, 300, 600), CRect(1, 1, 9, 9));
  EXPECT_EQ(drawer.GetThread(), first);
  EXPECT_EQ(display::GetThreadedTileCount(engine), 6);

  // Another engine stops the drawing of the first.
  TestEngine other(Planar(kImageModeRGBColor, 3, 10, 10));
  drawer.AttachPixelEngine(&other);
  EXPECT_EQ(display::GetThreadedTileCount(engine), 0);
  // Detaching releases the job; the next draw makes a new one.
  drawer.AttachPixelEngine(nullptr);
  EXPECT_EQ(drawer.GetThread(), nullptr);
  drawer.AttachPixelEngine(&engine);
  drawer.DirectDraw(cd, CRect(0, 0, 300, 600), CRect(1, 1, 9, 9));
  EXPECT_NE(drawer.GetThread(), nullptr);
  // Switching to synchronous drawing ends the timer drawing.
  drawer.SetAsynchronousState(false);
  EXPECT_EQ(display::GetThreadedTileCount(engine), 0);
  RunCurrentEventLoop(1.0);
}

}  // namespace
