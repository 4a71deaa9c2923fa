// The layer loop's decisions and the coverage requests it makes: a layer
// whose coverage cannot be had (a plain, non-image layer) is left out and
// the others composite; hidden layers and layers missing the tile cost
// nothing; with no primary channel visible image layers change nothing; the
// flags of a coverage request for a layer that misses the rectangle; the
// no-opacity marker of overlay; the opacity map of dissolve; the coverage
// of a layer without matte that carries a user mask.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "RenderTestSupport.h"
#include "channels/TImageEngineError.h"
#include "compositing/BlendInfo.h"
#include "compositing/BufferSilo.h"
#include "compositing/CompositingMasks.h"
#include "engine/PixelDataService.h"
#include "photoshop/PSLayerRecords.h"
#include "toolbox/testing.h"

namespace loop_test {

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

namespace {

// A layer without transparency channel that carries a user mask, made from
// a document's layer record as the import makes it: its coverage is the
// mask (its default colour outside the mask's rectangle) times the
// opacity, in the tile's silo and in a caller's buffer alike, whether or
// not the requested rectangle meets the mask.  Expected values worked by
// hand: the mask's byte, or the default colour, then x opacity / 255
// truncated when the opacity applies (mergemasks); a default of 255 beside
// a mask the rectangle misses is rounded instead (255 x 127 / 255 is 127
// either way).
TEST_F(LoopTest, LayerWithoutMatteIsShapedByItsUserMask) {
  CImageEngine e;
  MakeEngine(e, kImageModeRGBColor, 3, W, H);
  LayerInfo record;
  record.bounds = CRect(2, 3, 10, 20);
  record.visible = true;
  record.hasTransparencyChannel = false;
  record.hasUserMask = true;
  record.maskBounds = CRect(4, 8, 9, 15);
  record.maskEnabled = true;
  record.maskLinked = true;
  auto* layer = new CImageLayer(&e, record, false);
  e.AddLayer(layer, -1);
  ASSERT_LT(layer->GetMatteChannel(), 0);
  ASSERT_GE(layer->GetMaskChannel(), 0);
  const auto mask = [](int x, int y) { return (unsigned char)((x + y) % 3 == 0 ? 0 : (x * 37 + y * 11) & 255); };
  Fill(e, layer->GetMaskChannel(), 7, 5, mask);
  const auto it = e.Layers().cbegin();

  struct Case {
    unsigned char maskDefault;
    bool halfOpacity;
    CRect rect;  // the request, image pixels
  };
  const CRect whole(0, 0, H, W), missingTheMask(2, 16, 10, 20);
  std::vector<Case> cases;
  // Default colours 0 and 255, and one between that stands for the mask
  // alike where the mask is read and where the rectangle misses it.
  for (const unsigned char maskDefault : {0, 128, 255})
    for (const bool half : {false, true})
      for (const CRect& rect : {whole, missingTheMask}) cases.push_back({maskDefault, half, rect});
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.maskDefault) + (c.halfOpacity ? " at half opacity" : "") + " over " +
                 std::to_string(int(c.rect.left)));
    layer->SetMaskDefaultColor(c.maskDefault);
    layer->SetOpacity(c.halfOpacity ? 0.5 : 1.0);  // 127
    const CRect expectedCovered(2, std::max(3, int(c.rect.left)), 10, 20);
    auto expected = [&](int x, int y) {
      const bool inMask = y >= 4 && y < 9 && x >= 8 && x < 15;
      const int m = inMask ? mask(x - 8, y - 4) : c.maskDefault;
      return c.halfOpacity ? m * 127 / 255 : m;
    };

    BufferSilo silo(W, H, 3, 0);
    BlendInfo info;
    info.silo = &silo;
    CRect covered;
    ASSERT_EQ(0, e.GetMatteAndMask(it, info, c.rect, covered, c.halfOpacity ? 2u : 0u));
    ASSERT_EQ(expectedCovered, covered);
    std::vector<unsigned char> buffer(size_t(W * H), 9);
    CRect intoBuffer;
    ASSERT_EQ(0, e.GetMatteAndMask(it, buffer.data(), W, c.rect, intoBuffer, c.halfOpacity, false));
    ASSERT_EQ(expectedCovered, intoBuffer);
    for (int r = 0; r < int(covered.Height()); ++r)
      for (int col = 0; col < int(covered.Width()); ++col) {
        const int x = int(covered.left) + col, y = int(covered.top) + r;
        ASSERT_EQ(expected(x, y), silo.mTransparencyMask[r * silo.mRowBytes + col]) << "silo " << x << "," << y;
        ASSERT_EQ(expected(x, y), buffer[size_t(r * W + col)]) << "buffer " << x << "," << y;
      }
  }

  // With the mask hidden the layer is opaque over its bounds: the opacity.
  layer->ShowUserMask(false);
  layer->SetMaskDefaultColor(0);
  layer->SetOpacity(0.5);
  BufferSilo silo(W, H, 3, 0);
  BlendInfo info;
  info.silo = &silo;
  CRect covered;
  ASSERT_EQ(0, e.GetMatteAndMask(it, info, whole, covered, 2));
  for (int r = 0; r < int(covered.Height()); ++r)
    for (int col = 0; col < int(covered.Width()); ++col)
      ASSERT_EQ(127, silo.mTransparencyMask[r * silo.mRowBytes + col]);
}

}  // namespace

}  // namespace loop_test
