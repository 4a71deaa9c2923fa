// The engine's scaled composite preview fed by the tile driver: every tile
// rendered at 1:1 while the switch is on is point-sampled into the small
// copy, in whatever order (or on however many threads) the tiles come;
// multitone engines: their layer previews are three-plane RGB tiles, their
// composite and channel previews carry the one multitone plane.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

#include "NearestScaledRule.h"
#include "RenderTestSupport.h"
#include "foundation/CMatrix.h"
#include "pixels/CPixelEngine.h"
#include "toolbox/testing.h"

namespace scaled_preview_render_test {

using namespace rendertest;

namespace {

class ScaledPreviewRenderTest : public ::testing::Test {
protected:
  void SetUp() override { tbtest::Reset(); }
  void TearDown() override { tbtest::Reset(); }
};

unsigned char RampValue(int p, int x, int y) { return (unsigned char)((x * 7 + y * 3 + p * 60) & 255); }
const rendertest::Pattern kRamp = [](int p, int x, int y) { return RampValue(p, x, y); };

// The grid of tiles over a w x h image, tiles of size t clipped at the
// image's right and bottom edges.
std::vector<CRect> Grid(int w, int h, int t) {
  std::vector<CRect> tiles;
  for (int top = 0; top < h; top += t)
    for (int left = 0; left < w; left += t)
      tiles.emplace_back(top, left, std::min(top + t, h), std::min(left + t, w));
  return tiles;
}

// What the preview must hold when every tile of the grid was sampled into
// it: worked out from the sampling rule alone (scale 128 / the longer side,
// covered preview pixels [trunc(edge x scale)), step trunc(65536 / scale)
// in 16.16) over the composite, which for one opaque layer over white is
// the layer's own pixels.
struct Expected {
  int pw = 0, ph = 0;
  std::vector<int> value;  // plane-major, -1 where no tile reaches
  int at(int p, int x, int y) const { return value[size_t((p * ph + y) * pw + x)]; }
};

Expected Predict(int W, int H, int planes, const std::vector<CRect>& tiles) {
  Expected e;
  const double scale = W > H ? 128.0 / W : 128.0 / H;
  e.pw = W > H ? 128 : int(W * scale);
  e.ph = W > H ? int(H * scale) : 128;
  e.value.assign(size_t(planes * e.pw * e.ph), -1);
  const long long step = (long long)(65536.0 / scale);
  for (const CRect& t : tiles) {
    const int x0 = int(std::max(t.left * scale, 0.0)), x1 = int(std::min(t.right * scale, double(e.pw)));
    const int y0 = int(std::max(t.top * scale, 0.0)), y1 = int(std::min(t.bottom * scale, double(e.ph)));
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        const int sx = int(t.left) + int(((x - x0) * step) >> 16);
        const int sy = int(t.top) + int(((y - y0) * step) >> 16);
        for (int p = 0; p < planes; ++p) e.value[size_t((p * e.ph + y) * e.pw + x)] = RampValue(p, sx, sy);
      }
  }
  return e;
}

void RenderAll(const CImageEngine& e, const std::vector<CRect>& tiles) {
  for (const CRect& r : tiles) {
    auto t = Tile(e, r);
    e.GetTile(t.get());
  }
}

void ExpectPreview(const CImageEngine& e, const Expected& want, int planes) {
  const CTile* p = e.PreviewTile();
  ASSERT_NE(nullptr, p);
  ASSERT_EQ(want.pw, p->width());
  ASSERT_EQ(want.ph, p->height());
  ASSERT_NE(nullptr, p->constOpacityMap());
  for (int y = 0; y < want.ph; ++y)
    for (int x = 0; x < want.pw; ++x) {
      const bool reached = want.at(0, x, y) >= 0;
      ASSERT_EQ(reached ? 255 : 0, p->constOpacityMap()[y * p->getOpacityMapRowbytes() + x]) << x << "," << y;
      if (!reached) continue;
      for (int c = 0; c < planes; ++c)
        ASSERT_EQ(want.at(c, x, y), p->buffer()[c * p->planeBytes() + y * p->rowBytes() + x])
            << "plane " << c << " at " << x << "," << y;
    }
}

TEST_F(ScaledPreviewRenderTest, RenderedTilesFillThePreviewInAnyOrder) {
  const int W = 300, H = 200;
  const std::vector<CRect> grid = Grid(W, H, 64);
  const Expected want = Predict(W, H, 3, grid);
  ASSERT_EQ(85, want.ph);  // trunc(200 x 128 / 300)

  // Row by row from the top-left tile, and backwards from the bottom-right
  // one: the first tile to arrive need not lie at the canvas's corner.
  for (bool backwards : {false, true}) {
    CImageEngine e;
    MakeEngine(e, kImageModeRGBColor, 3, W, H);
    AddLayer(e, CRect(0, 0, H, W), kRamp);
    e.CPrivateImageEngine::SetPreviewCanvasSize(W, H);
    ASSERT_TRUE(e.GetUpdateScaledPreview());
    EXPECT_FALSE(e.HasCachedTile());
    std::vector<CRect> order = grid;
    if (backwards) std::reverse(order.begin(), order.end());
    RenderAll(e, order);
    SCOPED_TRACE(backwards ? "backwards" : "forwards");
    ExpectPreview(e, want, 3);
  }
}

TEST_F(ScaledPreviewRenderTest, OnlyTheRenderedTilesReachThePreview) {
  const int W = 256, H = 128;
  CImageEngine e;
  MakeEngine(e, kImageModeGrayScale, 1, W, H);
  AddLayer(e, CRect(0, 0, H, W), kRamp);
  e.CPrivateImageEngine::SetPreviewCanvasSize(W, H);
  // One tile in the middle of the image, 64 x 32 at (96, 48).
  const std::vector<CRect> one{CRect(48, 96, 80, 160)};
  RenderAll(e, one);
  const Expected want = Predict(W, H, 1, one);
  ASSERT_EQ(128, want.pw);
  ASSERT_EQ(64, want.ph);
  // Scale 0.5: preview columns 48 to 79 and rows 24 to 39; the rest stays
  // transparent.
  EXPECT_EQ(-1, want.at(0, 47, 30));
  EXPECT_NE(-1, want.at(0, 48, 24));
  EXPECT_EQ(-1, want.at(0, 80, 30));
  ExpectPreview(e, want, 1);
}

TEST_F(ScaledPreviewRenderTest, NothingIsSampledWithTheSwitchOffOrWithoutACanvas) {
  const int W = 32, H = 16;
  {
    CImageEngine e;
    MakeEngine(e, kImageModeRGBColor, 3, W, H);
    AddLayer(e, CRect(0, 0, H, W), kRamp);
    e.CPrivateImageEngine::SetPreviewCanvasSize(W, H);
    e.SetUpdateScaledPreview(false);
    RenderAll(e, Grid(W, H, 16));
    EXPECT_FALSE(e.HasCachedTile());
    e.SetUpdateScaledPreview(true);
    RenderAll(e, Grid(W, H, 16));
    EXPECT_TRUE(e.HasCachedTile());
  }
  {
    // An engine whose canvas was never recorded renders its tiles all the
    // same, and has no preview.
    CImageEngine e;
    MakeEngine(e, kImageModeRGBColor, 3, W, H);
    AddLayer(e, CRect(0, 0, H, W), kRamp);
    auto t = Tile(e, CRect(0, 0, H, W));
    ASSERT_NO_THROW(e.GetTile(t.get()));
    EXPECT_EQ(RampValue(1, 5, 3), t->buffer()[t->planeBytes() + 3 * t->rowBytes() + 5]);
    EXPECT_FALSE(e.HasCachedTile());
  }
}

TEST_F(ScaledPreviewRenderTest, TileIsDeliveredWhenThePreviewCannotBeMade) {
  // The preview of a 300 x 200 canvas is 128 x 85 in three planes (about
  // 33 kB); the tile's own blocks are far smaller.  With blocks above 20 kB
  // refused the tile still comes out whole, and the preview is made by a
  // later tile once memory is there again.
  const int W = 300, H = 200;
  CImageEngine e;
  MakeEngine(e, kImageModeRGBColor, 3, W, H);
  AddLayer(e, CRect(0, 0, H, W), kRamp);
  e.CPrivateImageEngine::SetPreviewCanvasSize(W, H);
  auto t = Tile(e, CRect(0, 0, 16, 16));
  tbtest::FailAllocationsOver(20000);
  ASSERT_NO_THROW(e.GetTile(t.get()));
  tbtest::FailAllocationsOver(-1);
  EXPECT_FALSE(e.HasCachedTile());
  for (int p = 0; p < 3; ++p)
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) ASSERT_EQ(RampValue(p, x, y), t->buffer()[p * t->planeBytes() + y * t->rowBytes() + x]);
  e.GetTile(t.get());
  EXPECT_TRUE(e.HasCachedTile());
}

TEST_F(ScaledPreviewRenderTest, ResampledOutputLeavesThePreviewAlone) {
  // At twice the image's size the tiles' bounds are output pixels: sampling
  // them as canvas pixels would put them in the wrong place.
  const int W = 32, H = 16;
  CImageEngine e;
  MakeEngine(e, kImageModeRGBColor, 3, W, H);
  auto* layer = AddLayer(e, CRect(0, 0, H, W), kRamp);
  e.SetCurrentLayer(layer->GetLayerID());
  e.CPrivateImageEngine::SetPreviewCanvasSize(W, H);
  CMatrix twice;
  twice.Scale(2 * W, 2 * H);
  e.SetMatrix(twice);
  auto t = Tile(e, CRect(0, 0, 2 * H, 2 * W));
  e.GetTile(t.get());
  EXPECT_FALSE(e.HasCachedTile());
}

TEST_F(ScaledPreviewRenderTest, TilesOnSeveralThreadsGiveTheSerialPreview) {
  const int W = 200, H = 150;
  const std::vector<CRect> grid = Grid(W, H, 16);
  CImageEngine e;
  MakeEngine(e, kImageModeRGBColor, 3, W, H);
  AddLayer(e, CRect(0, 0, H, W), kRamp);
  e.CPrivateImageEngine::SetPreviewCanvasSize(W, H);
  std::vector<std::thread> pool;
  const int threads = 4;
  for (int k = 0; k < threads; ++k)
    pool.emplace_back([&, k] {
      for (size_t i = size_t(k); i < grid.size(); i += threads) {
        auto t = Tile(e, grid[i]);
        e.GetTile(t.get());
      }
    });
  for (std::thread& t : pool) t.join();
  ExpectPreview(e, Predict(W, H, 3, grid), 3);
}

// Tiles fetched by index that the tile driver does not render feed the
// preview too: the white tile of an engine without layers, and the tile of
// a rotated image.
TEST_F(ScaledPreviewRenderTest, TilesFetchedByIndexFeedThePreview) {
  const int W = 32, H = 16;
  {
    CImageEngine empty;
    MakeEngine(empty, kImageModeRGBColor, 3, W, H);
    empty.CPrivateImageEngine::SetPreviewCanvasSize(W, H);
    for (SInt32 i = 0; i < empty.GetTileCount(); ++i) ASSERT_TRUE(empty.GetTile(i, SInt32(empty.visibleChannels())));
    ASSERT_TRUE(empty.HasCachedTile());
    // Scale 128 / 32 = 4: the whole 128 x 64 preview is the white tiles.
    const CTile* p = empty.PreviewTile();
    ASSERT_EQ(128, p->width());
    ASSERT_EQ(64, p->height());
    for (int c = 0; c < 3; ++c)
      for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 128; ++x) ASSERT_EQ(255, p->buffer()[c * p->planeBytes() + y * p->rowBytes() + x]);
  }
  CImageEngine turned;
  MakeEngine(turned, kImageModeRGBColor, 3, W, H);
  AddLayer(turned, CRect(0, 0, H, W), kRamp);
  turned.CPrivateImageEngine::SetPreviewCanvasSize(W, H);
  turned.rotate(30);
  ASSERT_GE(turned.GetTileCount(), 1);
  std::unique_ptr<CTile> t = turned.GetTile(0, SInt32(turned.visibleChannels()));
  ASSERT_TRUE(t);
  EXPECT_TRUE(turned.HasCachedTile());
  // With the switch off nothing reaches a fresh engine's preview.
  CImageEngine quiet;
  MakeEngine(quiet, kImageModeRGBColor, 3, W, H);
  AddLayer(quiet, CRect(0, 0, H, W), kRamp);
  quiet.CPrivateImageEngine::SetPreviewCanvasSize(W, H);
  quiet.CPrivateImageEngine::SetUpdateScaledPreview(false);
  quiet.rotate(30);
  ASSERT_GE(quiet.GetTileCount(), 1);
  quiet.GetTile(0, SInt32(quiet.visibleChannels()));
  EXPECT_FALSE(quiet.HasCachedTile());
}

// ---- Multitone engines ----

TEST_F(ScaledPreviewRenderTest, MultitoneLayerPreviewIsAThreePlaneRGBTile) {
  const int W = 40, H = 30, w = 20, h = 12;
  CImageEngine e;
  MakeEngine(e, kImageModeMultitone, 1, W, H);
  ASSERT_EQ(1, e.primaryChannelCount());
  AddLayer(e, CRect(0, 0, H, W), [](int, int, int) { return (unsigned char)200; });
  TestLayer* layer = AddLayer(e, CRect(0, 0, H, W), kRamp);
  CTile* preview = e.GetLayerPreviewTile(layer->GetLayerID(), CRect(0, 0, h, w));
  ASSERT_NE(nullptr, preview);
  EXPECT_EQ(kImageModeRGBColor, preview->mode());
  EXPECT_EQ(3, preview->planes());
  EXPECT_EQ(0, preview->loPlane());
  EXPECT_EQ(2, preview->hiPlane());
  EXPECT_EQ(32, preview->rowBytes());  // 20 rounded up to 16
  EXPECT_EQ(32 * h, preview->planeBytes());
  EXPECT_EQ(w, preview->width());
  EXPECT_EQ(h, preview->height());
  // Each preview pixel shows the nearest pixel of an engine tile scaled by
  // (20 / 40, 12 / 30); the layer alone and opaque, its grey in every
  // colour plane.
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) {
      const ImagePixel at = NearestScaledSource(e, w, h, c, r);
      const int sx = at.x, sy = at.y;
      for (int p = 0; p < 3; ++p)
        ASSERT_EQ(RampValue(0, sx, sy), preview->buffer()[p * preview->planeBytes() + r * preview->rowBytes() + c])
            << p << " " << c << "," << r;
    }
}

TEST_F(ScaledPreviewRenderTest, MultitoneCompositeAndChannelPreviewsCarryTheOnePlane) {
  const int W = 64, H = 32;
  CImageEngine e;
  MakeEngine(e, kImageModeMultitone, 1, W, H);
  AddLayer(e, CRect(0, 0, H, W), kRamp);
  e.CPrivateImageEngine::SetPreviewCanvasSize(W, H);
  const std::vector<CRect> grid = Grid(W, H, 16);
  for (const CRect& r : grid) {
    auto t = Tile(e, r);
    e.GetTile(t.get());
    EXPECT_EQ(kImageModeMultitone, t->mode());
  }
  // The small copy: one multitone plane, 128 x 64 (scale 2, so every
  // preview pixel repeats an image pixel).
  const Expected want = Predict(W, H, 1, grid);
  ExpectPreview(e, want, 1);
  EXPECT_EQ(kImageModeMultitone, e.PreviewTile()->mode());
  EXPECT_EQ(1, e.PreviewTile()->planes());
  EXPECT_EQ(RampValue(0, 10, 5), e.PreviewTile()->buffer()[10 * e.PreviewTile()->rowBytes() + 21]);

  // The composite at the image's size, and its channel view: a multitone
  // composite is copied whole, whichever channel is shown.
  const CRect size(0, 0, H, W);
  std::unique_ptr<CTile> full(e.GetCompositePreviewTile(size));
  ASSERT_NE(nullptr, full);
  ASSERT_EQ(W, full->width());
  ASSERT_EQ(H, full->height());
  for (UInt32 mask : {0x80000000u, 0u}) {
    e.SetVisibleChannels(mask);
    std::unique_ptr<CTile> view(e.GetCompositeChannelPreviewTile(size));
    ASSERT_NE(nullptr, view);
    ASSERT_EQ(full->planes(), view->planes());
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        ASSERT_EQ(full->buffer()[y * full->rowBytes() + x], view->buffer()[y * view->rowBytes() + x]) << x << "," << y;
      }
  }
}

// What the channel view hands the screen drawing.
struct Drawn {
  int calls = 0;
  bool singleAsGrey = false;
  SInt32 mode = -1;
  SInt32 planes = 0;
};
Drawn gDrawn;

void RecordTile(const CPixelEngine&, OpaqueGrafPtr*, const CTile* tile, const CRect&, SInt16, bool singleAsGrey,
                UInt32) {
  ++gDrawn.calls;
  gDrawn.singleAsGrey = singleAsGrey;
  gDrawn.mode = tile->mode();
  gDrawn.planes = tile->planes();
}

TEST_F(ScaledPreviewRenderTest, MultitoneChannelViewIsDrawnInItsInkUnlessAnAlphaIsShown) {
  static const PixelEngineDrawingHooks hooks{nullptr, nullptr, &RecordTile};
  CPixelEngine::SetDrawingHooks(&hooks);
  struct Unhook {
    ~Unhook() { CPixelEngine::SetDrawingHooks(nullptr); }
  } unhook;
  gDrawn = Drawn();

  const int W = 32, H = 16;
  CImageEngine e;
  MakeEngine(e, kImageModeMultitone, 1, W, H);
  AddLayer(e, CRect(0, 0, H, W), kRamp);
  e.CPrivateImageEngine::SetPreviewCanvasSize(W, H);
  for (const CRect& r : Grid(W, H, 16)) {
    auto t = Tile(e, r);
    e.GetTile(t.get());
  }
  // The base channel first in the order, an alpha channel after it.
  e.InsertChannel(new SChannelInfo(&e, 0), -1);
  e.InsertChannel(new SChannelInfo(&e, 1), -1);
  ASSERT_EQ(2, e.GetChannelIDCount());
  const UInt32 before = e.visibleChannels();
  // The base channel shown: the composite preview in its ink, not as a
  // single grey.
  e.DrawChannelPreview(e.GetChannelID(0), nullptr, CRect(0, 0, 8, 16));
  ASSERT_EQ(1, gDrawn.calls);
  EXPECT_FALSE(gDrawn.singleAsGrey);
  EXPECT_EQ(kImageModeMultitone, gDrawn.mode);
  EXPECT_EQ(1, gDrawn.planes);
  EXPECT_EQ(before, e.visibleChannels());
  // Only the alpha channel shown: drawn as a single grey.
  e.DrawChannelPreview(e.GetChannelID(1), nullptr, CRect(0, 0, 8, 16));
  ASSERT_EQ(2, gDrawn.calls);
  EXPECT_TRUE(gDrawn.singleAsGrey);
  EXPECT_EQ(before, e.visibleChannels());
}

}  // namespace

}  // namespace scaled_preview_render_test
