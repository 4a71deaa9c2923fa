// Sampling the composite: a sampling layer put below a layer sees every
// pixel of what lies beneath it, block by block, and nothing of the layers
// above it; over a transparent background only the pixels something was
// painted on are counted.  The expected histograms are counted here from
// the patterns the layers were written with.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "RenderTestSupport.h"
#include "engine/CAliasLayer.h"
#include "toolbox/testing.h"

using namespace rendertest;

namespace {

class SamplingTest : public ::testing::Test {
protected:
  void SetUp() override { tbtest::Reset(); }
  void TearDown() override { tbtest::Reset(); }
};

unsigned char Value(int p, int x, int y) { return (unsigned char)((x * 3 + y * 7 + p * 50) & 255); }

TEST_F(SamplingTest, TheSamplerSeesEveryPixelBeneathItAndNothingAbove) {
  // 300 x 20 pixels: two blocks across (256 and 44 wide).
  const int w = 300, h = 20;
  CImageEngine e;
  MakeEngine(e, kImageModeRGBColor, 3, w, h);
  AddLayer(e, CRect(0, 0, h, w), Value);
  TestLayer* top = AddLayer(e, CRect(0, 0, h, w), [](int p, int, int) { return (unsigned char)(p == 0 ? 255 : 0); });
  CLayerSampler sampler(&e, kImageModeRGBColor);
  e.SampleImage(top->GetLayerID(), &sampler);
  // The sampler is out of the stack again.
  EXPECT_EQ(2, e.GetLayerCount());

  for (int p = 0; p < 3; ++p) {
    std::array<SInt32, 256> want{};
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) ++want[Value(p, x, y)];
    for (int v = 0; v < 256; ++v) ASSERT_EQ(want[size_t(v)], sampler.Histogram(p)[v]) << "plane " << p << " value " << v;
  }
}

TEST_F(SamplingTest, OverATransparentBackgroundOnlyPaintedPixelsCount) {
  const int w = 40, h = 30;
  CImageEngine e;
  MakeEngine(e, kImageModeGrayScale, 1, w, h);
  e.PrivateSetBackgroundTransparent(true);
  // A grey layer of value 90 over columns 10 to 19, rows 5 to 14, opaque.
  TestLayer* layer = AddLayer(e, CRect(5, 10, 15, 20), [](int, int, int) { return (unsigned char)90; });
  CLayerSampler sampler(&e, kImageModeGrayScale);
  // Below the only layer: the sampler sees nothing painted.
  e.SampleImage(layer->GetLayerID(), &sampler);
  for (int v = 0; v < 256; ++v) ASSERT_EQ(0, sampler.Histogram(0)[v]) << v;
  // Above it (below a second, hidden layer): 100 pixels of 90.
  TestLayer* above = AddLayer(e, CRect(0, 0, h, w), [](int, int, int) { return (unsigned char)7; });
  above->Hide();
  e.SampleImage(above->GetLayerID(), &sampler);
  EXPECT_EQ(100, sampler.Histogram(0)[90]);
  for (int v = 0; v < 256; ++v) {
    if (v != 90) {
      ASSERT_EQ(0, sampler.Histogram(0)[v]) << v;
    }
  }
}

}  // namespace
