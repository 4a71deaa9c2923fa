// Layer previews: the layer rendered alone, in normal mode at full opacity
// with its effects off, and everything put back as it was; the cached tile
// reused within the recache tolerance; more layers than a fixed record of
// 512 would hold.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "RenderTestSupport.h"
#include "toolbox/testing.h"

using namespace rendertest;

namespace {

class PreviewTest : public ::testing::Test {
protected:
  void SetUp() override { tbtest::Reset(); }
  void TearDown() override { tbtest::Reset(); }
};

const Pattern kRed = [](int p, int, int) { return (unsigned char)(p == 0 ? 255 : 0); };
const Pattern kRamp = [](int p, int x, int y) { return (unsigned char)(x * 9 + y * 5 + p * 70); };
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
  // Nearest rows and columns of the image: preview (55, 50) shows image
  // column (2 x 55 + 1) x 40 / 222 = 20 and row (2 x 50 + 1) x 30 / 200 = 15.
  EXPECT_EQ(kRamp(0, 20, 15), second->buffer()[50 * second->rowBytes() + 55]);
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

}  // namespace
