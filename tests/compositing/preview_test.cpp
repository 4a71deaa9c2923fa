// Layer previews: the layer rendered alone, in normal mode at full opacity
// with its effects off, and everything put back as it was; the cached tile
// reused within the recache tolerance; more layers than a fixed record of
// 512 would hold; drawing a preview into a port; the channel view of the
// composite preview; mattes and masks drawn as grey pictures.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "NearestScaledRule.h"
#include "RenderTestSupport.h"
#include "common/GraphicsWorld.h"
#include "foundation/CException.h"
#include "pixels/CPixelEngine.h"
#include "toolbox/testing.h"

namespace preview_test {

using namespace rendertest;

namespace {

class PreviewTest : public ::testing::Test {
protected:
  void SetUp() override { tbtest::Reset(); }
  void TearDown() override { tbtest::Reset(); }
};

const rendertest::Pattern kRed = [](int p, int, int) { return (unsigned char)(p == 0 ? 255 : 0); };
const rendertest::Pattern kRamp = [](int p, int x, int y) { return (unsigned char)(x * 9 + y * 5 + p * 70); };
unsigned char Soft(int x, int y) { return (unsigned char)((x * 23 + y * 11) & 255); }

TEST_F(PreviewTest, LayerIsRenderedAloneAndEverythingIsPutBack) {
  const int w = 16, h = 8;
  CImageEngine e;
  MakeEngine(e, kImageModeRGBColor, 3, w, h);
  AddLayer(e, CRect(0, 0, h, w), kRed);
  TestLayer* layer = AddLayer(e, CRect(0, 0, h, w), kRamp, Soft);
  TestLayer* above = AddLayer(e, CRect(0, 0, h, w), kRed);
  layer->SetMode(7);  // multiply
  layer->SetOpacity(0.4);
  layer->Hide();
  layer->SetOverEffectsVisible(false);
  above->Hide();
  const bool update = e.GetUpdateScaledPreview();

  CTile* preview = e.GetLayerPreviewTile(layer->GetLayerID(), CRect(0, 0, h, w));
  ASSERT_NE(nullptr, preview);
  EXPECT_EQ(preview, layer->GetPreviewTile());

  // The same layer alone, normal and opaque, composited over white.
  CImageEngine alone;
  MakeEngine(alone, kImageModeRGBColor, 3, w, h);
  AddLayer(alone, CRect(0, 0, h, w), kRamp, Soft);
  auto expected = Tile(alone, CRect(0, 0, h, w));
  alone.GetTile(expected.get());
  for (int p = 0; p < 3; ++p)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        ASSERT_EQ(expected->buffer()[p * expected->planeBytes() + y * expected->rowBytes() + x],
                  preview->buffer()[p * preview->planeBytes() + y * preview->rowBytes() + x])
            << p << " " << x << "," << y;

  EXPECT_EQ(7, layer->Mode());
  EXPECT_DOUBLE_EQ(0.4, layer->Opacity());
  EXPECT_FALSE(layer->IsVisible());
  EXPECT_FALSE(layer->GetOverEffectsVisible());
  EXPECT_TRUE(layer->GetUnderEffectsVisible());
  EXPECT_TRUE(layer->GetLayerContentVisible());
  EXPECT_FALSE(above->IsVisible());
  EXPECT_TRUE(e.Layers().front()->IsVisible());
  EXPECT_EQ(update, e.GetUpdateScaledPreview());
}

TEST_F(PreviewTest, CachedTileIsKeptWithinTheTolerance) {
  CImageEngine e;
  MakeEngine(e, kImageModeGrayScale, 1, 40, 30);
  TestLayer* layer = AddLayer(e, CRect(0, 0, 30, 40), kRamp);
  CTile* first = e.GetLayerPreviewTile(layer->GetLayerID(), CRect(0, 0, 100, 100));
  ASSERT_NE(nullptr, first);
  EXPECT_EQ(100, first->width());
  // Matching off: the cached tile whatever the size.
  EXPECT_EQ(first, e.GetLayerPreviewTile(layer->GetLayerID(), CRect(0, 0, 20, 300)));
  e.PrivateMatchLayerPreviewRequestedDimensions(true);
  EXPECT_EQ(first, e.GetLayerPreviewTile(layer->GetLayerID(), CRect(0, 0, 95, 108)));
  CTile* second = e.GetLayerPreviewTile(layer->GetLayerID(), CRect(0, 0, 100, 111));
  ASSERT_NE(nullptr, second);
  EXPECT_EQ(111, second->width());
  EXPECT_EQ(100, second->height());
  // Nearest rows and columns of the image, tile by tile.
  for (int r = 0; r < 100; ++r)
    for (int c = 0; c < 111; ++c) {
      const ImagePixel at = NearestScaledSource(e, 111, 100, c, r);
      ASSERT_EQ(kRamp(0, at.x, at.y), second->buffer()[r * second->rowBytes() + c]) << c << "," << r;
    }
  EXPECT_EQ(nullptr, e.GetLayerPreviewTile(CLayerID(), CRect(0, 0, 10, 10)));
}

TEST_F(PreviewTest, MoreThan512LayersKeepTheirVisibility) {
  CImageEngine e;
  MakeEngine(e, kImageModeGrayScale, 1, 2, 2);
  std::vector<TestLayer*> layers;
  for (int i = 0; i < 600; ++i) {
    layers.push_back(AddLayer(e, CRect(0, 0, 2, 2), kRamp));
    if (i % 3 == 0) layers.back()->Hide();
  }
  ASSERT_NE(nullptr, e.GetLayerPreviewTile(layers[550]->GetLayerID(), CRect(0, 0, 2, 2)));
  for (int i = 0; i < 600; ++i) ASSERT_EQ(i % 3 != 0, layers[size_t(i)]->IsVisible()) << i;
}

// What the screen drawing is asked to draw, recorded by a stand-in hook.
struct DrawnTile {
  int calls = 0;
  const CTile* tile = nullptr;
  CRect where;
  SInt16 transferMode = 0;
  bool singleAsGrey = true;
  UInt32 options = 0;
  SInt32 chequerboard = 0;
  UInt32 visible = 0;
  std::vector<unsigned char> pixels;
};
DrawnTile gDrawn;

void RecordTile(const CPixelEngine& engine, OpaqueGrafPtr*, const CTile* tile, const CRect& where, SInt16 mode,
                bool singleAsGrey, UInt32 options) {
  ++gDrawn.calls;
  gDrawn.tile = tile;
  gDrawn.where = where;
  gDrawn.transferMode = mode;
  gDrawn.singleAsGrey = singleAsGrey;
  gDrawn.options = options;
  gDrawn.chequerboard = engine.GetCheckerboardSize();
  gDrawn.visible = engine.visibleChannels();
  gDrawn.pixels.assign(tile->buffer(), tile->buffer() + tile->bytes());
}

class DrawPreviewTest : public PreviewTest {
protected:
  void SetUp() override {
    PreviewTest::SetUp();
    gDrawn = DrawnTile();
    static const PixelEngineDrawingHooks hooks{nullptr, nullptr, &RecordTile};
    CPixelEngine::SetDrawingHooks(&hooks);
  }
  void TearDown() override {
    CPixelEngine::SetDrawingHooks(nullptr);
    PreviewTest::TearDown();
  }
};

TEST_F(DrawPreviewTest, LayerPreviewIsDrawnIntoTheRectangleWithEverySettingPutBack) {
  CImageEngine e;
  MakeEngine(e, kImageModeRGBColor, 3, 40, 30);
  AddLayer(e, CRect(0, 0, 30, 40), kRed);
  TestLayer* layer = AddLayer(e, CRect(0, 0, 30, 40), kRamp, Soft);
  e.SetVisibleChannels(0x40000000u);  // green only
  e.SetCheckerboardSize(8);

  const CRect where(10, 20, 25, 40);  // 20 x 15 at (20, 10)
  e.DrawLayerPreview(layer->GetLayerID(), nullptr, where, nullptr);
  ASSERT_EQ(1, gDrawn.calls);
  EXPECT_EQ(layer->GetPreviewTile(), gDrawn.tile);
  EXPECT_EQ(20, gDrawn.tile->width());
  EXPECT_EQ(15, gDrawn.tile->height());
  EXPECT_EQ(where, gDrawn.where);
  EXPECT_EQ(64, gDrawn.transferMode);  // dither copy
  EXPECT_FALSE(gDrawn.singleAsGrey);
  EXPECT_EQ(0x10004u, gDrawn.options);
  EXPECT_EQ(4, gDrawn.chequerboard);
  EXPECT_EQ(0xE0000000u, gDrawn.visible);  // the three primaries
  // Put back after the draw.
  EXPECT_EQ(8, e.GetCheckerboardSize());
  EXPECT_EQ(0x40000000u, e.visibleChannels());

  // An id that names no layer draws nothing.
  e.DrawLayerPreview(CLayerID(), nullptr, where, nullptr);
  EXPECT_EQ(1, gDrawn.calls);
}

TEST_F(DrawPreviewTest, PreloadBuildsThePreviewAheadOfDrawing) {
  CImageEngine e;
  MakeEngine(e, kImageModeGrayScale, 1, 40, 30);
  TestLayer* layer = AddLayer(e, CRect(0, 0, 30, 40), kRamp);
  e.SetVisibleChannels(0);
  ASSERT_EQ(nullptr, layer->GetPreviewTile());
  e.PreloadLayerPreview(layer->GetLayerID(), CRect(0, 0, 12, 16));
  ASSERT_NE(nullptr, layer->GetPreviewTile());
  EXPECT_EQ(16, layer->GetPreviewTile()->width());
  EXPECT_EQ(0u, e.visibleChannels());
  // Built with the grey channel visible: the image's own values, the
  // nearest pixels of the engine's tiles.
  const CTile* t = layer->GetPreviewTile();
  for (int r = 0; r < 12; ++r)
    for (int c = 0; c < 16; ++c) {
      const ImagePixel at = NearestScaledSource(e, 16, 12, c, r);
      ASSERT_EQ(kRamp(0, at.x, at.y), t->buffer()[r * t->rowBytes() + c]) << c << "," << r;
    }
  EXPECT_EQ(0, gDrawn.calls);
}

// The composite preview drawn into a port: the preview resampled to the
// rectangle, with every primary channel visible and a chequerboard of 4,
// the caller's options with 0x10004 added; both settings put back.
TEST_F(DrawPreviewTest, CompositePreviewIsDrawnWithEveryPrimaryChannel) {
  const int w = 16, h = 8;
  CImageEngine e;
  MakeEngine(e, kImageModeRGBColor, 3, w, h);
  AddLayer(e, CRect(0, 0, h, w), kRamp);
  e.SetVisibleChannels(0x40000000u);
  e.SetCheckerboardSize(8);
  const CRect where(2, 3, 2 + h, 3 + w);
  // Without a preview nothing is drawn.
  e.DrawCompositePreview(nullptr, where, nullptr, 0);
  EXPECT_EQ(0, gDrawn.calls);
  e.CPrivateImageEngine::SetPreviewCanvasSize(w, h);
  e.SetVisibleChannels(0xE0000000u);
  auto composite = Tile(e, CRect(0, 0, h, w));
  e.GetTile(composite.get());
  ASSERT_TRUE(e.HasCachedTile());
  e.SetVisibleChannels(0x40000000u);
  e.DrawCompositePreview(nullptr, where, nullptr, 0x100);
  ASSERT_EQ(1, gDrawn.calls);
  EXPECT_EQ(where, gDrawn.where);
  EXPECT_EQ(64, gDrawn.transferMode);
  EXPECT_FALSE(gDrawn.singleAsGrey);
  EXPECT_EQ(0x10104u, gDrawn.options);
  EXPECT_EQ(4, gDrawn.chequerboard);
  EXPECT_EQ(0xE0000000u, gDrawn.visible);
  EXPECT_EQ(8, e.GetCheckerboardSize());
  EXPECT_EQ(0x40000000u, e.visibleChannels());
}

TEST_F(PreviewTest, ChannelViewOfTheCompositeShowsOneChannelInEveryColourPlane) {
  const int w = 16, h = 8;
  CImageEngine e;
  MakeEngine(e, kImageModeRGBColor, 3, w, h);
  AddLayer(e, CRect(0, 0, h, w), kRamp);
  e.CPrivateImageEngine::SetPreviewCanvasSize(w, h);
  auto composite = Tile(e, CRect(0, 0, h, w));
  e.GetTile(composite.get());
  e.UpdateScaledPreview(composite.get());

  e.SetVisibleChannels(0x40000000u);  // green
  std::unique_ptr<CTile> full(e.GetCompositePreviewTile(CRect(0, 0, h, w)));
  std::unique_ptr<CTile> view(e.GetCompositeChannelPreviewTile(CRect(0, 0, h, w)));
  ASSERT_NE(nullptr, full);
  ASSERT_NE(nullptr, view);
  ASSERT_EQ(3, view->planes());
  for (int p = 0; p < 3; ++p)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        ASSERT_EQ(full->buffer()[full->planeBytes() + y * full->rowBytes() + x],
                  view->buffer()[p * view->planeBytes() + y * view->rowBytes() + x])
            << p << " " << x << "," << y;
}

// A 32-bit port whose pixels the drawers' output is read from.
struct Port {
  testsupport::World world;
  explicit Port(int w, int h) : world(32, Rect{0, 0, SInt16(h), SInt16(w)}) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) world.setRGB(x, y, 0x123456);
  }
  // The grey level at (x, y); -1 when the pixel is not grey.
  int grey(int x, int y) const {
    const UInt32 c = world.rgb(x, y);
    const int r = int(c >> 16), g = int((c >> 8) & 255), b = int(c & 255);
    return r == g && g == b ? r : -1;
  }
};

unsigned char MatteOf(int x, int y) { return (unsigned char)((x * 13 + y * 29) & 255); }

TEST_F(PreviewTest, MatteIsDrawnAsGreyScaledIntoTheRectangle) {
  CImageEngine e;
  MakeEngine(e, kImageModeGrayScale, 1, 40, 30);
  // A 20 x 20 layer at (10, 5) of the image, its matte opaque as white.
  TestLayer* layer = AddLayer(e, CRect(5, 10, 25, 30), kRamp, MatteOf);
  Port port(100, 80);
  // Twice the image's size, 10 right and 10 down.
  const CRect where(10, 10, 70, 90);
  e.DrawMatte(layer->GetLayerID(), port.world.get(), where, nullptr);
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 80; ++x) {
      const int ix = x / 2, iy = y / 2;  // the image pixel under (x, y)
      const bool onLayer = ix >= 10 && ix < 30 && iy >= 5 && iy < 25;
      // Off the layer: the complement of the default colour, turned back.
      const int expected = onLayer ? MatteOf(ix - 10, iy - 5) : layer->GetMaskDefaultColor();
      ASSERT_EQ(expected, port.grey(10 + x, 10 + y)) << x << "," << y;
    }
  // Outside the rectangle the port is untouched.
  EXPECT_EQ(0x123456u, port.world.rgb(5, 5));
  EXPECT_EQ(0x123456u, port.world.rgb(95, 75));
}

TEST_F(PreviewTest, ShrunkMatteAveragesEachSampleWithItsNeighbours) {
  CImageEngine e;
  MakeEngine(e, kImageModeGrayScale, 1, 40, 30);
  TestLayer* layer = AddLayer(e, CRect(0, 0, 30, 40), kRamp, MatteOf);
  Port port(20, 15);
  e.DrawMatte(layer->GetLayerID(), port.world.get(), CRect(0, 0, 15, 20), nullptr);
  for (int y = 0; y < 15; ++y)
    for (int x = 0; x < 20; ++x) {
      // Source column 2x of row 2y, with its left and right neighbours
      // (clamped at the row's ends).
      const int sx = 2 * x, sy = 2 * y;
      const int left = MatteOf(sx > 0 ? sx - 1 : 0, sy), right = MatteOf(sx < 39 ? sx + 1 : 39, sy);
      ASSERT_EQ(MatteOf(sx, sy) / 2 + left / 4 + right / 4, port.grey(x, y)) << x << "," << y;
    }
}

TEST_F(PreviewTest, MatteOfAnUnknownDepthOrMissingIsRefused) {
  CImageEngine e;
  MakeEngine(e, kImageModeGrayScale, 1, 8, 8);
  TestLayer* layer = AddLayer(e, CRect(0, 0, 8, 8), kRamp);
  Port port(8, 8);
  const SInt32 bitChannel = e.ChannelStore().NewChannel(8, 8, 1, 0, 0, TNewChannelFlags(0), true, false);
  try {
    e.DrawChannel(CRect(0, 0, 8, 8), bitChannel, port.world.get(), CRect(0, 0, 8, 8), nullptr, 0, false);
    FAIL() << "a one-bit channel was drawn";
  } catch (const CLoggingException& x) {
    EXPECT_NE(std::string::npos, std::string(x.what()).find("Cannot handle this mask depth")) << x.what();
  }
  layer->SetMatteChannel(-1);
  EXPECT_THROW(e.DrawMatte(layer->GetLayerID(), port.world.get(), CRect(0, 0, 8, 8), nullptr), CLoggingException);
  // An id that names no layer draws nothing and does not throw.
  e.DrawMatte(CLayerID(), port.world.get(), CRect(0, 0, 8, 8), nullptr);
  EXPECT_EQ(0x123456u, port.world.rgb(0, 0));
}

}  // namespace

}  // namespace preview_test
