// The layer loop's decisions and the coverage requests it makes: a layer
// whose coverage cannot be had (a plain, non-image layer) is left out and
// the others composite; hidden layers and layers missing the tile cost
// nothing; with no primary channel visible image layers change nothing; the
// flags of a coverage request for a layer that misses the rectangle; the
// no-opacity marker of overlay; the opacity map of dissolve.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "RenderTestSupport.h"
#include "channels/TImageEngineError.h"
#include "compositing/BlendInfo.h"
#include "compositing/BufferSilo.h"
#include "compositing/CompositingMasks.h"
#include "engine/PixelDataService.h"
#include "toolbox/testing.h"

using namespace rendertest;

namespace {

class LoopTest : public ::testing::Test {
protected:
  void SetUp() override { tbtest::Reset(); }
  void TearDown() override { tbtest::Reset(); }
};

const int W = 24, H = 12;

Pattern Colour(int seed) {
  return [seed](int p, int x, int y) { return (unsigned char)((x * 7 + y * 13 + p * 40 + seed * 31) & 255); };
}
unsigned char SoftMatte(int x, int y) { return (unsigned char)((x * 11 + y * 17) & 255); }

std::vector<unsigned char> Render(CImageEngine& e) {
  auto t = Tile(e, CRect(0, 0, H, W));
  e.GetTile(t.get());
  std::vector<unsigned char> bytes(t->buffer(), t->buffer() + t->bytes());
  bytes.insert(bytes.end(), t->opacityMap(), t->opacityMap() + t->getOpacityMapSize());
  return bytes;
}

TEST_F(LoopTest, LayerWithoutCoverageIsLeftOutAndTheOthersComposite) {
  CImageEngine reference;
  MakeEngine(reference, kImageModeRGBColor, 3, W, H);
  AddLayer(reference, CRect(0, 0, H, W), Colour(1));
  AddLayer(reference, CRect(2, 3, 10, 20), Colour(2), SoftMatte);
  const auto expected = Render(reference);

  CImageEngine e;
  MakeEngine(e, kImageModeRGBColor, 3, W, H);
  AddLayer(e, CRect(0, 0, H, W), Colour(1));
  // A layer that does not count as an image layer: its coverage request fails.
  AddLayer(e, CRect(0, 0, H, W), Colour(9))->SetImageLayerFlag(false);
  AddLayer(e, CRect(2, 3, 10, 20), Colour(2), SoftMatte);
  EXPECT_EQ(expected, Render(e));

  // The request itself answers 18 for it.
  BufferSilo silo(W, H, 3, 0);
  BlendInfo info;
  info.silo = &silo;
  CRect covered;
  auto it = std::next(e.Layers().cbegin());
  EXPECT_EQ(kIEGetMatteAndMaskForNonImageLayer, e.GetMatteAndMask(it, info, CRect(0, 0, H, W), covered, 0));
}

TEST_F(LoopTest, HiddenAndMissingLayersChangeNothing) {
  CImageEngine reference;
  MakeEngine(reference, kImageModeRGBColor, 3, W, H);
  AddLayer(reference, CRect(0, 0, H, W), Colour(1));
  const auto expected = Render(reference);

  CImageEngine e;
  MakeEngine(e, kImageModeRGBColor, 3, W, H);
  AddLayer(e, CRect(0, 0, H, W), Colour(1));
  AddLayer(e, CRect(0, 0, H, W), Colour(5))->Hide();
  AddLayer(e, CRect(40, 40, 50, 50), Colour(6));  // outside the image
  EXPECT_EQ(expected, Render(e));
}

TEST_F(LoopTest, NoPrimaryChannelVisibleLeavesTheBackground) {
  CImageEngine e;
  MakeEngine(e, kImageModeRGBColor, 3, W, H);
  AddLayer(e, CRect(0, 0, H, W), Colour(1));
  e.SetVisibleChannels(0);
  auto t = Tile(e, CRect(0, 0, H, W));
  e.GetTile(t.get());
  for (int p = 0; p < 3; ++p)
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) ASSERT_EQ(255, t->buffer()[p * t->planeBytes() + y * t->rowBytes() + x]);
}

TEST_F(LoopTest, CoverageOfALayerMissingTheRectangle) {
  CImageEngine e;
  MakeEngine(e, kImageModeRGBColor, 3, W, H);
  AddLayer(e, CRect(0, 0, 4, 4), Colour(1), SoftMatte);
  BufferSilo silo(8, 4, 3, 0);
  BlendInfo info;
  info.silo = &silo;
  const CRect away(6, 10, 10, 18);
  struct Case {
    UInt32 flags;
    unsigned char expected;
  } cases[] = {{4 | 8, 0}, {4, 0}, {8, 255}, {0, 77}};
  for (const Case& c : cases) {
    silo.ClearTransparencyMask(77);
    CRect covered;
    EXPECT_EQ(0, e.GetMatteAndMask(e.Layers().cbegin(), info, away, covered, c.flags));
    for (SInt32 i = 0; i < silo.mPlaneBytes; ++i) ASSERT_EQ(c.expected, silo.mTransparencyMask[i]) << c.flags;
  }
}

TEST_F(LoopTest, OverlayCoverageLeavesTheOpacityToItsKernel) {
  CImageEngine e;
  MakeEngine(e, kImageModeRGBColor, 3, W, H);
  auto* withMatte = AddLayer(e, CRect(0, 0, 4, 4), Colour(1), [](int, int) { return (unsigned char)200; });
  auto* noMatte = AddLayer(e, CRect(0, 0, 4, 4), Colour(2));
  noMatte->SetMatteChannel(-1);
  withMatte->SetMode(10);
  noMatte->SetMode(10);
  EXPECT_EQ(UInt32(compositing::kNoOpacity), e.DecideOpacity(e.Layers().cbegin()));
  BufferSilo silo(4, 4, 3, 0);
  BlendInfo info;
  info.silo = &silo;
  CRect covered;
  ASSERT_EQ(0, e.GetMatteAndMask(e.Layers().cbegin(), info, CRect(0, 0, 4, 4), covered, 2));
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) ASSERT_EQ(200, silo.mTransparencyMask[y * silo.mRowBytes + x]);
  ASSERT_EQ(0, e.GetMatteAndMask(std::next(e.Layers().cbegin()), info, CRect(0, 0, 4, 4), covered, 2));
  for (SInt32 i = 0; i < silo.mPlaneBytes; ++i) ASSERT_EQ(255, silo.mTransparencyMask[i]);
  // Normal mode at full opacity: the matte as it is.
  withMatte->SetMode(0);
  EXPECT_EQ(255u, e.DecideOpacity(e.Layers().cbegin()));
}

TEST_F(LoopTest, OpacityMapAccumulatesCoverageExceptInDissolve) {
  CImageEngine e;
  MakeEngine(e, kImageModeRGBColor, 3, W, H);
  auto* layer = AddLayer(e, CRect(0, 0, 4, 4), Colour(1));
  BufferSilo silo(4, 4, 3, 0);
  std::vector<unsigned char> alpha(size_t(silo.mPlaneBytes), 128);
  BlendInfo info;
  info.silo = &silo;
  info.top = 0, info.left = 0, info.bottom = 4, info.right = 4;
  info.alpha = alpha.data();
  info.alphaRowBytes = silo.mRowBytes;
  silo.ClearTransparencyMask(255);
  layer->SetMode(9);
  e.UpdateOpacityMap(e.Layers().cbegin(), info, CRect(0, 0, 4, 4), true);
  EXPECT_EQ(128, alpha[0]);
  layer->SetMode(0);
  e.UpdateOpacityMap(e.Layers().cbegin(), info, CRect(0, 0, 2, 2), true);
  EXPECT_EQ(255, alpha[0]);
  EXPECT_EQ(255, alpha[size_t(silo.mRowBytes + 1)]);
  EXPECT_EQ(128, alpha[2]);  // outside the rectangle
}

}  // namespace

namespace {

TEST_F(LoopTest, AdjustmentCoverageFromDefaultColourAndOpacity) {
  CImageEngine e;
  MakeEngine(e, kImageModeRGBColor, 3, W, H);
  auto* adjustment = new CImageLayer(&e, true);
  e.AddLayer(adjustment, -1);
  adjustment->ShowUserMask(false);
  adjustment->SetMaskDefaultColor(255);
  adjustment->SetOpacity(0.4);  // 102
  BufferSilo silo(W, H, 3, 0);
  BlendInfo info;
  info.silo = &silo;
  CRect covered;
  ASSERT_EQ(0, e.GetMatteAndMask(e.Layers().cbegin(), info, CRect(0, 0, H, W), covered, 1 | 2));
  EXPECT_EQ(CRect(0, 0, H, W), covered);  // no bounds: the whole engine
  for (SInt32 i = 0; i < silo.mPlaneBytes; ++i) ASSERT_EQ(102, silo.mTransparencyMask[i]);
}

TEST_F(LoopTest, DissolveAdjustmentCoverageFollowsTheAccumulatedAlpha) {
  CImageEngine e;
  MakeEngine(e, kImageModeRGBColor, 3, W, H);
  auto* adjustment = new TestLayer(&e, CRect(2, 4, 8, 12), 9, true);
  e.AddLayer(adjustment, -1);
  adjustment->ReplaceMask(nullptr);
  adjustment->ShowUserMask(true);
  adjustment->SetMaskDefaultColor(255);
  Fill(e, adjustment->GetMaskChannel(), 8, 6, [](int, int) { return (unsigned char)200; });
  BufferSilo silo(W, H, 3, 0);
  std::vector<unsigned char> alpha(size_t(silo.mPlaneBytes), 0);
  BlendInfo info;
  info.silo = &silo;
  info.alpha = alpha.data();
  info.alphaRowBytes = silo.mRowBytes;
  CRect covered;
  // Over a transparent tile (alpha 0) the coverage is 0 everywhere.
  ASSERT_EQ(0, e.GetMatteAndMask(e.Layers().cbegin(), info, CRect(0, 0, H, W), covered, 1));
  for (int y = 0; y < int(covered.Height()); ++y)
    for (int x = 0; x < int(covered.Width()); ++x) ASSERT_EQ(0, silo.mTransparencyMask[y * silo.mRowBytes + x]);
  // Over alpha that is 255 only at image row 5: the user mask's rows meet
  // the alpha of the same image rows (200 x 255 / 255 x 255 / 255 = 200).
  for (int x = 0; x < W; ++x) alpha[size_t(5 * silo.mRowBytes + x)] = 255;
  ASSERT_EQ(0, e.GetMatteAndMask(e.Layers().cbegin(), info, CRect(0, 0, H, W), covered, 1));
  const int top = int(covered.top), left = int(covered.left);
  for (int y = 0; y < int(covered.Height()); ++y)
    for (int x = 0; x < int(covered.Width()); ++x) {
      const int imageY = top + y, imageX = left + x;
      const bool inMask = imageY >= 2 && imageY < 8 && imageX >= 4 && imageX < 12;
      const int expected = imageY == 5 ? (inMask ? 200 : 255) : 0;
      ASSERT_EQ(expected, silo.mTransparencyMask[y * silo.mRowBytes + x]) << imageX << "," << imageY;
    }
}

}  // namespace
