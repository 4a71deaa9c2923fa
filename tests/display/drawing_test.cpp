// Drawing engines into ports: the tile loop, its errors and kills, and the
// window pixels of the Core Graphics and CopyBits paths against a reference
// computed here from the engine's own samples.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "colour/ColorServices.h"
#include "common/DrawingRecorder.h"
#include "display/DisplayConversions.h"
#include "display/DisplayTestSupport.h"
#include "display/ScreenDrawing.h"
#include "foundation/CMatrix.h"
#include "foundation/CRegion.h"
#include "pixels/CColorInfo.h"
#include "toolbox/testing.h"

using namespace displaytest;
using testsupport::World;

namespace {

constexpr UInt32 kSentinel = 0x123456;

class DrawingTest : public ::testing::Test {
protected:
  void SetUp() override {
    tbtest::Reset();
    display::InstallScreenDrawing();
  }
  void TearDown() override { tbtest::SetYieldHook(nullptr, nullptr); }

  static void Fill(World& w, SInt32 width, SInt32 height, UInt32 colour = kSentinel) {
    for (SInt32 y = 0; y < height; ++y)
      for (SInt32 x = 0; x < width; ++x) w.setRGB(x, y, colour);
  }
};

// Records the lines drawn into a port.
struct LineRecorder : testsupport::DrawingRecorder {
  std::vector<std::pair<Point, Point>> lines;
  void OnLine(GrafPtr, Point from, Point to) override { lines.push_back({from, to}); }
};

TEST_F(DrawingTest, LineDrawTruncatesTowardZero) {
  World world(32, Rect{0, 0, 8, 8});
  LineRecorder recorder;
  world.get()->picRecorder = &recorder;
  display::LineDraw(1.9, -1.9, 2.5, 3.99, nullptr);
  world.get()->picRecorder = nullptr;
  ASSERT_EQ(recorder.lines.size(), 1u);
  EXPECT_EQ(recorder.lines[0].first.h, 1);
  EXPECT_EQ(recorder.lines[0].first.v, -1);
  EXPECT_EQ(recorder.lines[0].second.h, 2);
  EXPECT_EQ(recorder.lines[0].second.v, 3);
}

TEST_F(DrawingTest, TileDestinationsScaleAndRoundHalvesAwayFromZero) {
  const CRect engine(0, 0, 10, 10);
  // Twice the size, placed at (-10, 0.5): corners land on halves.
  const CRect dest(0.5, -10, 20.5, 10);
  const CRect r = display::TileDestination(CRect(0.25, 0.75, 5.25, 3.25), engine, dest);
  // top 0.5 + 0.5 = 1, left -10 + 1.5 = -8.5 -> -9, bottom 0.5 + 10.5 = 11,
  // right -10 + 6.5 = -3.5 -> -4.
  EXPECT_EQ(r, CRect(1, -9, 11, -4));
}

TEST_F(DrawingTest, NoVisibleChannelDrawsWhiteWithoutFetching) {
  TestEngine engine(Planar(kImageModeRGBColor, 3, 6, 4));
  engine.SetVisibleChannels(0);
  World world(32, Rect{0, 0, 10, 10});
  Fill(world, 10, 10);
  engine.Draw(world.get(), CRect(1, 2, 5, 8), nullptr);
  EXPECT_EQ(engine.fetches, 0);
  EXPECT_EQ(world.rgb(2, 1), 0xFFFFFFu);
  EXPECT_EQ(world.rgb(7, 4), 0xFFFFFFu);
  EXPECT_EQ(world.rgb(8, 4), kSentinel);
  EXPECT_EQ(world.rgb(1, 1), kSentinel);
}

TEST_F(DrawingTest, ModesWithoutConversionThrow) {
  World world(32, Rect{0, 0, 4, 4});
  for (PixelMode mode : {kImageModeDefault, kImageModeHSLColor, kImageModeHSBColor, kImageModeHexachrome,
                         kImageModeSpotColor}) {
    TestEngine engine(Planar(mode, 3, 2, 2));
    ASSERT_EQ(engine.mode(), mode);
    ASSERT_GE(engine.GetTileCount(), 1);
    auto tile = engine.GetTile(0);
    ASSERT_TRUE(tile);
    EXPECT_EQ(ThrownText([&] {
                display::DrawTile(engine, world.get(), tile.get(), CRect(0, 0, 2, 2), false, 0);
              }),
              "PlatformDrawTile:mode not supported")
        << int(mode);
  }
}

TEST_F(DrawingTest, MultitonePaletteCannotBeDrawn) {
  TestEngine engine(Planar(kImageModeGrayScale, 1, 2, 2));
  engine.mType = kImageModeMultitone;
  World world(32, Rect{0, 0, 4, 4});
  EXPECT_EQ(ThrownText([&] { engine.Draw(world.get(), CRect(0, 0, 2, 2), nullptr); }),
            "Do not yet honour a duotone palette.");
  EXPECT_FALSE(display::IsDrawing(engine)) << "the drawing flag is cleared on the way out";
}

struct KillAt {
  TestEngine* engine;
  SInt32 yields;
  SInt32 killAt;
};

void KillOnYield(void* context) {
  auto* k = static_cast<KillAt*>(context);
  if (++k->yields == k->killAt) k->engine->KillThreadTileCount();
}

TEST_F(DrawingTest, KillingTheTileCountStopsAtTheNextTile) {
  TestEngine engine(Planar(kImageModeRGBColor, 3, 4, 8));
  engine.SetMaximumTileHeight(2);
  ASSERT_EQ(engine.GetTileCount(), 4);
  KillAt kill{&engine, 0, 2};
  tbtest::SetYieldHook(&KillOnYield, &kill);
  World world(32, Rect{0, 0, 8, 4});
  Fill(world, 4, 8);
  engine.Draw(world.get(), CRect(0, 0, 8, 4), nullptr);
  // Tile 0 was drawn when tile 1 came in; the kill at the second yield
  // ended the loop, so tile 1 (held) and the rest are not drawn.
  EXPECT_EQ(engine.fetches, 2);
  const auto P = enginetest::Pattern;
  EXPECT_EQ(world.rgb(1, 1), RGB(P(1, 1, 0), P(1, 1, 1), P(1, 1, 2)));
  EXPECT_EQ(world.rgb(1, 2), kSentinel);
  EXPECT_EQ(world.rgb(1, 7), kSentinel);
  EXPECT_EQ(display::GetThreadedTileCount(engine), 0);
}

TEST_F(DrawingTest, AClipThatMeetsNoTileFetchesNothing) {
  TestEngine engine(Planar(kImageModeRGBColor, 3, 4, 8));
  engine.SetMaximumTileHeight(2);
  World world(32, Rect{0, 0, 20, 20});
  CRegion clip(CRect(15, 15, 18, 18));
  const SInt32 yieldsBefore = tbtest::YieldCount();
  engine.Draw(world.get(), CRect(0, 0, 8, 4), &clip);
  EXPECT_EQ(engine.fetches, 0);
  EXPECT_EQ(tbtest::YieldCount(), yieldsBefore);
  // One tile meeting the clip is fetched and drawn after the loop.
  CRegion one(CRect(4, 0, 5, 4));
  Fill(world, 20, 20);
  engine.Draw(world.get(), CRect(0, 0, 8, 4), &one);
  EXPECT_EQ(engine.fetches, 1);
  EXPECT_NE(world.rgb(0, 4), kSentinel);
}

// ---- Window pixels of both paths against a reference ----

// The colour the engine shows at engine pixel (x, y), worked out here from
// the samples the test engine writes.
typedef std::function<UInt32(SInt32 x, SInt32 y)> Reference;

// The ink model written out again from its description, in floating point
// only where it is exact (the shifts floor non-negative values).
UInt32 InkReference(int c, int m, int y, int k) {
  auto term = [](int K, int d) { return d > 0 ? (K * d) >> 16 : 0; };
  const int A = term(56950, c) + term(6553, m - c) + term(2031, y - c);
  const int B = term(23396, c - m) + m + term(3080, y - m);
  const int C = term(5636, c - y) + term(37289, m - y) + y;
  const int t = std::min({A, B, C});
  const int x = (255 - t) * k + 128;
  const int u = (x + (x >> 8)) >> 8;
  auto out = [&](int v) { return UInt32(255 - std::min(v + u, 255)); };
  return RGB(out(A), out(B), out(C));
}

struct EngineCase {
  const char* name;
  PixelMode mode;
  SInt32 planes;
  SInt32 depthBytes;
  Reference reference;
};

std::vector<EngineCase> Cases() {
  const auto P = enginetest::Pattern;
  return {
      {"rgb", kImageModeRGBColor, 3, 1, [P](SInt32 x, SInt32 y) { return RGB(P(x, y, 0), P(x, y, 1), P(x, y, 2)); }},
      {"grey", kImageModeGrayScale, 1, 1, [P](SInt32 x, SInt32 y) { return RGB(P(x, y, 0), P(x, y, 0), P(x, y, 0)); }},
      {"indexed", kImageModeIndexedColor, 1, 1,
       [P](SInt32 x, SInt32 y) { return RGB(P(x, y, 0), 255 - P(x, y, 0), P(x, y, 0) / 2); }},
      {"cmyk", kImageModeCMYKColor, 4, 1,
       [P](SInt32 x, SInt32 y) {
         return InkReference(255 - P(x, y, 0), 255 - P(x, y, 1), 255 - P(x, y, 2), 255 - P(x, y, 3));
       }},
      {"lab", kImageModeLabColor, 3, 1,
       [P](SInt32 x, SInt32 y) {
         unsigned char r, g, b;
         ColorServices::LAB2RGB(P(x, y, 0), P(x, y, 1), P(x, y, 2), &r, &g, &b);
         return RGB(r, g, b);
       }},
      {"rgb48", kImageModeRGB48, 3, 2, [P](SInt32 x, SInt32 y) { return RGB(P(x, y, 0), P(x, y, 1), P(x, y, 2)); }},
      {"gray16", kImageModeGray16, 1, 2, [P](SInt32 x, SInt32 y) { return RGB(P(x, y, 0), P(x, y, 0), P(x, y, 0)); }},
  };
}

void Prepare(TestEngine& engine, const EngineCase& c) {
  engine.SetMaximumTileHeight(5);
  if (c.mode == kImageModeIndexedColor) {
    engine.mType = kImageModeIndexedColor;
    for (int i = 0; i < 256; ++i) {
      engine.mColorTable[0][i] = static_cast<unsigned char>(i);
      engine.mColorTable[1][i] = static_cast<unsigned char>(255 - i);
      engine.mColorTable[2][i] = static_cast<unsigned char>(i / 2);
    }
  }
}

// Draws with CopyBits, tile by tile, as the copy path of the tile loop does.
void DrawWithCopyBits(const CPixelEngine& engine, GrafPtr port, const CRect& dest) {
  for (SInt32 i = 0; i < engine.GetTileCount(); ++i) {
    auto tile = engine.GetTile(i);
    const CRect r = display::TileDestination(tile->bounds(), engine.bounds(), dest);
    display::DrawTile(engine, port, tile.get(), r, display::LoopSingleAsGrey(engine),
                      display::LoopDisplayFlags(engine) | display::kDisplayUseCopyBits);
  }
}

TEST_F(DrawingTest, CoreGraphicsAndCopyBitsMatchTheReference) {
  constexpr SInt32 W = 9, H = 12;
  for (const EngineCase& c : Cases()) {
    for (const double scale : {1.0, 2.0, 3.0}) {
      const SInt32 dw = SInt32(W * scale), dh = SInt32(H * scale);
      const CRect dest(3, 2, 3 + dh, 2 + dw);
      for (int path = 0; path < 2; ++path) {
        TestEngine engine(Planar(c.mode, c.planes, W, H, c.depthBytes));
        Prepare(engine, c);
        ASSERT_GT(engine.GetTileCount(), 1) << c.name;
        World world(32, Rect{0, 0, SInt16(dh + 6), SInt16(dw + 4)});
        Fill(world, dw + 4, dh + 6);
        if (path == 0) {
          engine.Draw(world.get(), dest, nullptr);
        } else {
          DrawWithCopyBits(engine, world.get(), dest);
        }
        SInt32 wrong = 0;
        for (SInt32 y = 0; y < dh + 6; ++y) {
          for (SInt32 x = 0; x < dw + 4; ++x) {
            const bool inside = x >= 2 && x < 2 + dw && y >= 3 && y < 3 + dh;
            const UInt32 want = inside ? c.reference(SInt32((x - 2) / scale), SInt32((y - 3) / scale)) : kSentinel;
            if (world.rgb(x, y) != want && ++wrong < 4) {
              ADD_FAILURE() << c.name << " scale " << scale << " path " << path << " at " << x << "," << y
                            << std::hex << " got " << world.rgb(x, y) << " want " << want;
            }
          }
        }
        EXPECT_EQ(wrong, 0) << c.name << " scale " << scale << " path " << path;
      }
    }
  }
}

TEST_F(DrawingTest, ClipRegionsLimitWhatIsDrawn) {
  constexpr SInt32 W = 8, H = 10;
  TestEngine engine(Planar(kImageModeRGBColor, 3, W, H));
  engine.SetMaximumTileHeight(3);
  World world(32, Rect{0, 0, H, W});
  Fill(world, W, H);
  // Only tiles meeting the clip are fetched; the first tile (rows 0-2) is
  // outside it.
  CRegion clip(CRect(4, 1, 7, 6));
  engine.Draw(world.get(), CRect(0, 0, H, W), &clip);
  EXPECT_EQ(engine.fetches, 2);
  const auto P = enginetest::Pattern;
  EXPECT_EQ(world.rgb(2, 5), RGB(P(2, 5, 0), P(2, 5, 1), P(2, 5, 2)));
  EXPECT_EQ(world.rgb(1, 1), kSentinel);
  EXPECT_EQ(world.rgb(0, 9), kSentinel);
}

TEST_F(DrawingTest, HalfScaleDrawsEveryOtherPixelOnBothPaths) {
  constexpr SInt32 W = 8, H = 8;
  for (int path = 0; path < 2; ++path) {
    TestEngine engine(Planar(kImageModeRGBColor, 3, W, H));
    World world(32, Rect{0, 0, 4, 4});
    Fill(world, 4, 4);
    const CRect dest(0, 0, 4, 4);
    if (path == 0) {
      engine.Draw(world.get(), dest, nullptr);
    } else {
      DrawWithCopyBits(engine, world.get(), dest);
    }
    const auto P = enginetest::Pattern;
    for (SInt32 y = 0; y < 4; ++y) {
      for (SInt32 x = 0; x < 4; ++x) {
        // Each window pixel shows one of the four engine pixels it covers.
        bool found = false;
        for (SInt32 dy = 0; dy < 2; ++dy)
          for (SInt32 dx = 0; dx < 2; ++dx) {
            const SInt32 sx = 2 * x + dx, sy = 2 * y + dy;
            found = found || world.rgb(x, y) == RGB(P(sx, sy, 0), P(sx, sy, 1), P(sx, sy, 2));
          }
        EXPECT_TRUE(found) << "path " << path << " at " << x << "," << y;
      }
    }
  }
}

TEST_F(DrawingTest, AlphaChannelOverlaidAfterRGB) {
  // Four planes: RGB and an alpha channel shown as an overlay.
  TestEngine engine(Planar(kImageModeRGBColor, 4, 2, 2));
  for (const char* name : {"Red", "Green", "Blue"}) engine.AddChannelRecord(name, CColorInfo(0, 0, 0), 1.0, false, -1);
  engine.AddChannelRecord("alpha", CColorInfo(255, 0, 0), 1.0, false, -1);
  engine.SetVisibleChannels(0xF0000000u);
  // Black colour planes; an alpha sample of 0 is fully covered by the
  // channel's overlay colour (255 leaves the pixel as it is).
  engine.value = [](SInt32, SInt32, SInt32) -> unsigned char { return 0; };
  World world(32, Rect{0, 0, 2, 2});
  Fill(world, 2, 2);
  engine.Draw(world.get(), CRect(0, 0, 2, 2), nullptr);
  // Black RGB under a fully covering red alpha channel turns red.
  EXPECT_GT(world.rgb(0, 0) >> 16, 0u) << std::hex << world.rgb(0, 0);
  EXPECT_EQ(world.rgb(0, 0) & 0xFFFF, 0u);
  engine.SetVisibleChannels(0xE0000000u);
  engine.Draw(world.get(), CRect(0, 0, 2, 2), nullptr);
  EXPECT_EQ(world.rgb(0, 0), 0u);
}

TEST_F(DrawingTest, WideTilesAreDrawnInStrips) {
  // 5000 pixels of display row bytes 20000, more than QuickDraw's 14 bits,
  // shown at half size.
  constexpr SInt32 W = 5000, H = 2;
  for (int path = 0; path < 2; ++path) {
    TestEngine engine(Planar(kImageModeRGBColor, 3, W, H));
    engine.SetMinimumTileWidth(W);
    ASSERT_GE(engine.GetTileCount(), 1);
    ASSERT_EQ(engine.GetTileBounds(0).Width(), W);
    World world(32, Rect{0, 0, 1, W / 2});
    ASSERT_TRUE(world.ok());
    Fill(world, W / 2, 1);
    if (path == 0) {
      engine.Draw(world.get(), CRect(0, 0, 1, W / 2), nullptr);
    } else {
      DrawWithCopyBits(engine, world.get(), CRect(0, 0, 1, W / 2));
    }
    const auto P = enginetest::Pattern;
    for (SInt32 x : {0, 1000, 2046, 2047, 2048, 2049, 2499}) {
      bool found = false;
      for (SInt32 sy = 0; sy < 2; ++sy)
        // Strips of 4095 columns scale by slightly less than 2 each.
        for (SInt32 sx = std::max<SInt32>(0, 2 * x - 1); sx < 2 * x + 3; ++sx)
          found = found || world.rgb(x, 0) == RGB(P(sx, sy, 0), P(sx, sy, 1), P(sx, sy, 2));
      EXPECT_TRUE(found) << "path " << path << " x " << x << std::hex << " got " << world.rgb(x, 0);
    }
  }
}

TEST_F(DrawingTest, IndexedEnginesUseABitmapEvenWhenCopyBitsIsAsked) {
  TestEngine engine(Planar(kImageModeIndexedColor, 1, 2, 2));
  engine.mType = kImageModeIndexedColor;
  engine.SetTileCaching(true);
  ASSERT_GE(engine.GetTileCount(), 1);
  World world(32, Rect{0, 0, 2, 2});
  auto tile = engine.GetTile(0);
  display::DrawTile(engine, world.get(), tile.get(), CRect(0, 0, 2, 2), false, display::kDisplayUseCopyBits);
  // The platform path hands the bitmap to the cache; the copy path would not.
  EXPECT_GT(engine.GetApproxCacheMemorySize(), 0);
}

TEST_F(DrawingTest, BitmapEnginesDrawBlackOnWhite) {
  TestEngine engine(Describe(kImageModeBitmap, 0, 0, 1, 16, 16, 10, 2));
  // Set bits where x is odd.
  engine.value = [](SInt32 x, SInt32, SInt32) -> unsigned char { return static_cast<unsigned char>(x & 1); };
  World world(32, Rect{0, 0, 2, 10});
  Fill(world, 10, 2);
  engine.Draw(world.get(), CRect(0, 0, 2, 10), nullptr);
  // White is not zero: a set bit is white ink off, drawn white; a clear bit black.
  const UInt32 set = engine.whiteIsZero() ? 0u : 0xFFFFFFu;
  EXPECT_EQ(world.rgb(1, 0), set);
  EXPECT_EQ(world.rgb(0, 0), set ^ 0xFFFFFFu);
}

}  // namespace
