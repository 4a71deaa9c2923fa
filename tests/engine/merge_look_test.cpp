// Merging a layer into the one below never changes what the image looks
// like: the composite rendered before and after the merge is the same (to
// one step of rounding), on an engine that applies the layer opacity while
// blending and on one that does not (the engine's default).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "EngineTestSupport.h"
#include "engine/CImageLayer.h"
#include "engine/CPrivateImageEngine.h"
#include "foundation/CMatrix.h"
#include "pixels/CTile.h"
#include "toolbox/testing.h"

namespace mergelook {

constexpr SInt32 kWidth = 24, kHeight = 16;

// The opaque RGB background the engine is made from: a gradient.
class BackgroundSource : public CPixelEngine {
public:
  using CPixelEngine::GetTile;
  BackgroundSource() : CPixelEngine(enginetest::PlanarInfo(kImageModeRGBColor, 3, kWidth, kHeight), 0) {
    SetMatrix(CMatrix(kWidth, 0, 0, kHeight, 0, 0));
  }
  void GetTile(CTile* tile) const override {
    const CRect b = tile->bounds();
    for (SInt32 p = 0; p < tile->planes(); ++p)
      for (SInt32 y = 0; y < tile->height(); ++y)
        for (SInt32 x = 0; x < tile->width(); ++x)
          tile->buffer()[p * tile->planeBytes() + y * tile->rowBytes() + x] =
              static_cast<unsigned char>(20 + 70 * p + 6 * (SInt32(b.left) + x) + 3 * (SInt32(b.top) + y));
  }
  void SetTileContent(CTile&) override {}
};

using Pattern = unsigned char (*)(int channel, int x, int y);  // channel -1 is the matte

// An image layer over `bounds` with a matte, its samples from `value` in the
// layer's own pixels.
CImageLayer* AddPlainLayer(CImageEngine& e, const CRect& bounds, Pattern value) {
  LayerInfo info;
  info.bounds = bounds;
  info.visible = true;
  info.hasTransparencyChannel = true;
  auto* layer = new CImageLayer(&e, info, false);
  e.AddLayer(layer, -1);
  ScratchObj& store = e.ChannelStore();
  for (SInt32 c = 0; c < layer->Channels(); ++c) {
    const SInt32 key = (*layer)[c];
    const SInt32 w = store.GetChannelWidth(key), h = store.GetChannelHeight(key);
    std::vector<unsigned char> v(static_cast<size_t>(w * h));
    const int channel = key == layer->GetMatteChannel() ? -1 : int(c);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) v[size_t(y * w + x)] = value(channel, x, y);
    EXPECT_EQ(0, store.WriteToChannel(key, 0, w * h, v.data()));
  }
  return layer;
}

// The whole composite, its planes row by row, rendered into a tile that
// starts with every byte at `fill`.
std::vector<unsigned char> Render(CImageEngine& e, unsigned char fill = 0) {
  SPixelInfo s = e.info();
  CTile tile(s, nullptr);
  std::fill(tile.buffer(), tile.buffer() + SInt64(tile.planeBytes()) * tile.planes(), fill);
  e.GetTile(&tile);
  std::vector<unsigned char> out;
  for (SInt32 p = 0; p < 3; ++p)
    for (SInt32 y = 0; y < kHeight; ++y)
      for (SInt32 x = 0; x < kWidth; ++x) out.push_back(tile.buffer()[p * tile.planeBytes() + y * tile.rowBytes() + x]);
  return out;
}

int LargestDifference(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
  int most = 0;
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) most = std::max(most, std::abs(int(a[i]) - int(b[i])));
  return a.size() == b.size() ? most : 256;
}

class MergeLook : public ::testing::TestWithParam<bool> {
protected:
  void SetUp() override { tbtest::Reset(); }
  void TearDown() override { tbtest::Reset(); }
};

TEST_P(MergeLook, AMergeKeepsTheComposite) {
  const bool applyOpacity = GetParam();
  CImageEngine e;
  BackgroundSource background;
  e.Initialise(&background, CMatrix(), nullptr);
  ASSERT_EQ(1, e.GetLayerCount());
  e.SetOpacityPrecalcedInAlphaBeforeBlending(applyOpacity);

  // A lower layer with a matte of varying coverage, and above it a layer at
  // 60 % that reaches beyond it on the left and the right.
  CImageLayer* lower = AddPlainLayer(e, CRect(2, 3, 14, 20), [](int c, int x, int y) {
    return static_cast<unsigned char>(c < 0 ? 120 + 10 * x : 40 + 50 * c + 4 * x + 2 * y);
  });
  CImageLayer* upper = AddPlainLayer(e, CRect(4, 1, 12, 23), [](int c, int x, int y) {
    return static_cast<unsigned char>(c < 0 ? 255 - 9 * x - 3 * y : 230 - 60 * c - 2 * x + y);
  });
  e.SetLayerOpacity(upper->GetLayerID(), 0.6);

  const std::vector<unsigned char> before = Render(e);
  // The renderer really composites: the result is not the untouched
  // buffer, and every sample is written whatever the tile held.
  ASSERT_NE(std::vector<unsigned char>(before.size(), 0), before);
  ASSERT_EQ(before, Render(e, 255));
  // The upper layer shows: without it the composite differs.
  e.HideLayer(upper->GetLayerID());
  ASSERT_GT(LargestDifference(before, Render(e)), 20);
  e.ShowLayer(upper->GetLayerID());
  ASSERT_EQ(0, LargestDifference(before, Render(e)));

  const CLayerID lowerID = lower->GetLayerID();
  ASSERT_EQ(1, e.MergeLayers(lowerID, upper->GetLayerID()));
  ASSERT_EQ(2, e.GetLayerCount());
  ASSERT_EQ(lower, e.FindLayer(lowerID));
  EXPECT_EQ(CRect(2, 1, 14, 23), lower->Bounds());
  EXPECT_LE(LargestDifference(before, Render(e)), 1);

  // By hand at image (10, 6): below, matte 120 + 70 = 190 and red 40 + 28 +
  // 8 = 76; above, matte 255 - 81 - 6 = 168 and red 230 - 18 + 2 = 214,
  // its coverage 168, or 101 (168 x 153 / 255) where the opacity applies.
  // Over: coverage 190 + 168 - 190 x 168 / 255 = 233 (or 216), red
  // (214 x 168 + 76 x 190 x 87 / 255) / 233 = 175.4 (or 140.4).
  ScratchObj& store = e.ChannelStore();
  unsigned char matte = 0, red = 0;
  ASSERT_EQ(0, store.GetChannelFromRect(&matte, 1, CRect(4, 9, 5, 10), 1, lower->GetMatteChannel()));
  ASSERT_EQ(0, store.GetChannelFromRect(&red, 1, CRect(4, 9, 5, 10), 1, lower->GetPrimaryChannel(0)));
  EXPECT_EQ(applyOpacity ? 216 : 233, matte);
  EXPECT_EQ(applyOpacity ? 140 : 175, red);
}

INSTANTIATE_TEST_SUITE_P(OpacitySetting, MergeLook, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "OpacityApplied" : "OpacityNotApplied");
                         });

}  // namespace mergelook
