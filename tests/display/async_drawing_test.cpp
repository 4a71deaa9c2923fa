// Tiles held by the engine's cache drawn through the background task, and
// the others through the cooperative pipeline.
#include <gtest/gtest.h>

#include "display/AsyncDrawing.h"
#include "display/DisplayTestSupport.h"
#include "display/ScreenDrawing.h"
#include "toolbox/testing.h"

using namespace displaytest;
using testsupport::World;

namespace {

// Draws one small engine three times into separate worlds and compares the pixels: first by the
// ordinary loop, which fills the tile cache, then asynchronously from that cache, then
// asynchronously after a purge. The engine's fetch counter shows where the tiles came from. Pixels
// reads a world back row by row, so equal vectors mean equal images.
std::vector<UInt32> Pixels(const World& w, SInt32 width, SInt32 height) {
  std::vector<UInt32> px;
  for (SInt32 y = 0; y < height; ++y)
    for (SInt32 x = 0; x < width; ++x) px.push_back(w.rgb(x, y));
  return px;
}

TEST(AsyncDrawingTest, CachedTilesAreDrawnThroughTheTaskAndMatchTheLoop) {
  tbtest::Reset();
  display::InstallScreenDrawing();
  constexpr SInt32 W = 12, H = 10;
  TestEngine engine(Planar(kImageModeRGBColor, 3, W, H));
  // Ten rows at no more than 3 a tile need at least four tiles, so each drawing has to handle
  // several.
  engine.SetMaximumTileHeight(3);
  engine.SetTileCaching(true);
  World first(32, Rect{0, 0, H, W});
  engine.Draw(first.get(), CRect(0, 0, H, W), nullptr);  // fills the cache
  const SInt32 fetches = engine.fetches;
  ASSERT_GT(engine.GetApproxCacheMemorySize(), 0);

  World second(32, Rect{0, 0, H, W});
  display::DrawTilesAsynchronously(engine, second.get(), CRect(0, 0, H, W), nullptr);
  EXPECT_EQ(engine.fetches, fetches) << "every tile came from the cache";
  EXPECT_EQ(Pixels(second, W, H), Pixels(first, W, H));
  EXPECT_EQ(display::GetThreadedTileCount(engine), 0);

  // Without cached tiles, the pipeline draws them.
  engine.PurgeTileCache();
  World third(32, Rect{0, 0, H, W});
  display::DrawTilesAsynchronously(engine, third.get(), CRect(0, 0, H, W), nullptr);
  EXPECT_GT(engine.fetches, fetches);
  EXPECT_EQ(Pixels(third, W, H), Pixels(first, W, H));
}

}  // namespace
