// Effects of an adjustment layer take their shape from its user mask (an
// adjustment layer has no matte): a drop shadow of an adjustment layer is
// the drop shadow an image layer of the same shape casts.  The shape read
// for the effects, and the coverage, user mask and matte read into buffers
// of their own, worked out by hand.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <iterator>
#include <vector>

#include "RenderTestSupport.h"
#include "channels/TImageEngineError.h"
#include "effects/CLayerEffectsCollection.h"
#include "foundation/MemoryServices.h"
#include "pixels/Ink.h"
#include "toolbox/testing.h"

using namespace rendertest;

namespace {

constexpr SInt32 W = 40, H = 30;

class AdjustmentEffectsTest : public ::testing::Test {
protected:
  void SetUp() override { tbtest::Reset(); }
  void TearDown() override { tbtest::Reset(); }
};

// The square the shapes cover: columns 20 to 29, rows 10 to 19.
bool InSquare(int x, int y) { return x >= 20 && x < 30 && y >= 10 && y < 20; }

// A black drop shadow 12 pixels to the left (angle 0), blur 3, full
// opacity, normal mode, no knock-out.
CLayerEffectsCollection* Shadow() {
  auto* fx = new CLayerEffectsCollection;
  fx->SetOuterShadowOpacity(100);
  fx->SetOuterShadowAngle(0);
  fx->SetOuterShadowUsersGlobalAngle(false);
  fx->SetOuterShadowDistance(12);
  fx->SetOuterShadowBlur(3);
  fx->SetOuterShadowBlendMode(kNormalBlend);
  fx->SetOuterShadowBlendColor(Ink(0, 0, 0, 0, kDisplayRGBColorMode));
  fx->SetOuterShadowKnocksOut(false);
  return fx;
}

// An adjustment layer over the whole image whose user mask is the square.
TestLayer* AddMaskedAdjustment(CImageEngine& e) {
  auto* adjustment = new TestLayer(&e, CRect(0, 0, H, W), kNormalBlend, true);
  e.AddLayer(adjustment, -1);
  adjustment->ReplaceMask(nullptr);
  adjustment->ShowUserMask(true);
  adjustment->SetMaskDefaultColor(0);
  Fill(e, adjustment->GetMaskChannel(), W, H, [](int x, int y) { return (unsigned char)(InSquare(x, y) ? 255 : 0); });
  return adjustment;
}

// Gives an image layer a user mask over `bounds` (image pixels) holding f.
// Reaches the layer's mask bounds, which only the layer's own kinds set.
struct MaskBounds : CImageLayer {
  static void Set(CImageLayer& layer, const CRect& bounds) {
    void (CImageLayer::*set)(const CRect&) = &MaskBounds::SetMaskBounds;
    (layer.*set)(bounds);
  }
};

void GiveMask(CImageEngine& e, CImageLayer& layer, const CRect& bounds, const std::function<unsigned char(int, int)>& f) {
  layer.ReplaceMask(nullptr);
  MaskBounds::Set(layer, bounds);
  const SInt32 w = SInt32(bounds.Width()), h = SInt32(bounds.Height());
  ASSERT_EQ(kIENoError, e.ChannelStore().SetChannelSize(layer.GetMaskChannel(), w, h, 0, 0));
  layer.ShowUserMask(true);
  Fill(e, layer.GetMaskChannel(), w, h, f);
}

std::vector<unsigned char> Render(CImageEngine& e) {
  auto t = Tile(e, CRect(0, 0, H, W));
  e.GetTile(t.get());
  std::vector<unsigned char> out;
  for (int p = 0; p < 3; ++p)
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) out.push_back(t->buffer()[p * t->planeBytes() + y * t->rowBytes() + x]);
  return out;
}

const Pattern kWhite = [](int, int, int) { return (unsigned char)255; };

TEST_F(AdjustmentEffectsTest, ADropShadowFollowsTheUserMaskLikeAnImageLayersMatte) {
  // Over a white image, an adjustment layer (it changes no pixels) whose
  // user mask is the square, with the shadow.
  CImageEngine adjusted;
  MakeEngine(adjusted, kImageModeRGBColor, 3, W, H);
  AddLayer(adjusted, CRect(0, 0, H, W), kWhite);
  AddMaskedAdjustment(adjusted)->SetLayerEffects(Shadow());
  const std::vector<unsigned char> got = Render(adjusted);

  // The same shadow cast by a white image layer whose matte is the square:
  // the shadow lies wholly left of the square, so the layer's own white
  // pixels cover nothing of it.
  CImageEngine reference;
  MakeEngine(reference, kImageModeRGBColor, 3, W, H);
  AddLayer(reference, CRect(0, 0, H, W), kWhite);
  AddLayer(reference, CRect(0, 0, H, W), kWhite, [](int x, int y) { return (unsigned char)(InSquare(x, y) ? 255 : 0); })
      ->SetLayerEffects(Shadow());
  const std::vector<unsigned char> want = Render(reference);
  EXPECT_EQ(want, got);

  // The shadow is there: black in the middle of the moved square (columns 8
  // to 17), white far from it.
  for (int p = 0; p < 3; ++p) {
    EXPECT_EQ(0, got[size_t(p * W * H + 15 * W + 12)]) << p;
    EXPECT_EQ(255, got[size_t(p * W * H + 15 * W + 35)]) << p;
    EXPECT_EQ(255, got[size_t(p * W * H + 2 * W + 12)]) << p;
  }
}

TEST_F(AdjustmentEffectsTest, TheShapeIsTheUserMaskOrTheDefaultColour) {
  CImageEngine e;
  MakeEngine(e, kImageModeRGBColor, 3, W, H);
  // Bounds 0..30 x 0..40; the mask covers rows 10 to 19, columns 20 to 29
  // with values 100 + column - 20, default colour 255 outside.
  auto* adjustment = new TestLayer(&e, CRect(0, 0, H, W), kNormalBlend, true);
  e.AddLayer(adjustment, -1);
  GiveMask(e, *adjustment, CRect(10, 20, 20, 30), [](int x, int) { return (unsigned char)(100 + x); });
  adjustment->SetMaskDefaultColor(255);
  ASSERT_EQ(CRect(10, 20, 20, 30), adjustment->GetMaskChannelBounds());
  const auto it = std::prev(e.Layers().cend());

  // Layer rows 8 to 11, columns 18 to 23 into a buffer at (2, 1), rows 16
  // apart: the mask starts at row 10, column 20 (buffer row 3, column 4).
  std::vector<unsigned char> buffer(16 * 6, 7);
  ASSERT_EQ(kIENoError, e.GetOverlappingAdjustmentMask(it, buffer.data(), 16, 2, 1, CRect(8, 18, 12, 24), 255));
  for (int r = 0; r < 6; ++r)
    for (int c = 0; c < 16; ++c) {
      int want = 7;
      if (r >= 1 && r < 5 && c >= 2 && c < 8) {
        const int y = 8 + r - 1, x = 18 + c - 2;
        want = (y >= 10 && x >= 20) ? 100 + x - 20 : 255;
      }
      ASSERT_EQ(want, buffer[size_t(r * 16 + c)]) << c << "," << r;
    }
  // A fill of 128 scales every byte: 255 x 128 / 255 = 128, 102 x 128 / 255
  // = 51 (truncated).
  ASSERT_EQ(kIENoError, e.GetOverlappingAdjustmentMask(it, buffer.data(), 16, 0, 0, CRect(10, 19, 11, 22), 128));
  EXPECT_EQ(128, buffer[0]);
  EXPECT_EQ(100 * 128 / 255, buffer[1]);
  EXPECT_EQ(101 * 128 / 255, buffer[2]);

  // A hidden mask: the default colour everywhere.
  adjustment->ShowUserMask(false);
  ASSERT_EQ(kIENoError, e.GetOverlappingAdjustmentMask(it, buffer.data(), 16, 0, 0, CRect(10, 20, 12, 24), 255));
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(255, buffer[size_t(r * 16 + c)]);
}

// ---- Coverage, user mask and matte into buffers of their own ----


TEST_F(AdjustmentEffectsTest, CoverageIntoACallersBuffer) {
  CImageEngine e;
  MakeEngine(e, kImageModeRGBColor, 3, W, H);
  // An image layer at (4, 6) of 8 x 10 with matte 200 + x and a user mask
  // over its rows 4 to 9, columns 9 to 13 (image) holding 128, default 0.
  TestLayer* layer = AddLayer(e, CRect(4, 6, 12, 16), kWhite, [](int x, int) { return (unsigned char)(200 + x); });
  GiveMask(e, *layer, CRect(4, 9, 10, 14), [](int, int) { return (unsigned char)128; });
  layer->SetMaskDefaultColor(0);
  layer->SetOpacity(0.5);  // 127
  const auto it = std::prev(e.Layers().cend());

  // Asked over image rows 0 to 7, columns 0 to 11: covered is rows 4 to 7,
  // columns 6 to 11.
  std::vector<unsigned char> buffer(16 * 4, 9);
  CRect covered;
  ASSERT_EQ(kIENoError, e.GetMatteAndMask(it, buffer.data(), 16, CRect(0, 0, 8, 12), covered, true, false));
  EXPECT_EQ(CRect(4, 6, 8, 12), covered);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 6; ++c) {
      const int x = 6 + c;  // image column
      const int matte = 200 + c;
      // mergemasks: user 0 clears, else user x matte / 255, then x 127 / 255.
      const int merged = x >= 9 ? 128 * matte / 255 : 0;
      EXPECT_EQ(127 * merged / 255, buffer[size_t(r * 16 + c)]) << c << "," << r;
    }
  EXPECT_EQ(9, buffer[6]) << "nothing past the covered columns";

  // Without opacity and without the mask: the matte itself.
  layer->ShowUserMask(false);
  ASSERT_EQ(kIENoError, e.GetMatteAndMask(it, buffer.data(), 16, CRect(0, 0, 8, 12), covered, false, false));
  for (int c = 0; c < 6; ++c) EXPECT_EQ(200 + c, buffer[size_t(c)]);
  // A rectangle the layer misses writes nothing.
  std::fill(buffer.begin(), buffer.end(), 9);
  ASSERT_EQ(kIENoError, e.GetMatteAndMask(it, buffer.data(), 16, CRect(20, 20, 24, 24), covered, true, false));
  for (unsigned char b : buffer) ASSERT_EQ(9, b);
  // Too few row bytes for the covered width: refused.
  EXPECT_EQ(kIEBadParameter, e.GetMatteAndMask(it, buffer.data(), 4, CRect(0, 0, 8, 12), covered, true, false));

  // An adjustment layer without a shown mask: its default colour times the
  // opacity (255 x 102 / 255), over the whole engine.
  auto* adjustment = new CImageLayer(&e, true);
  e.AddLayer(adjustment, -1);
  adjustment->ShowUserMask(false);
  adjustment->SetMaskDefaultColor(255);
  adjustment->SetOpacity(0.4);
  std::vector<unsigned char> whole(size_t(W * H), 0);
  ASSERT_EQ(kIENoError,
            e.GetMatteAndMask(std::prev(e.Layers().cend()), whole.data(), W, CRect(0, 0, H, W), covered, true, true));
  EXPECT_EQ(CRect(0, 0, H, W), covered);
  for (unsigned char b : whole) ASSERT_EQ(102, b);
}

TEST_F(AdjustmentEffectsTest, UserMaskAndMatteIntoNewBuffers) {
  CImageEngine e;
  MakeEngine(e, kImageModeRGBColor, 3, W, H);
  TestLayer* layer = AddLayer(e, CRect(4, 6, 12, 16), kWhite, [](int x, int y) { return (unsigned char)(x + 10 * y); });
  const auto it = std::prev(e.Layers().cend());
  CRect rect(0, 0, 6, 9);
  // No user mask yet: none.
  EXPECT_EQ(nullptr, e.GetUserMask(it, rect));
  GiveMask(e, *layer, CRect(5, 8, 7, 10), [](int x, int y) { return (unsigned char)(50 + x + 2 * y); });
  // Rows 4 and 5, columns 6 to 8: the mask reaches row 5, columns 8.
  unsigned char* mask = e.GetUserMask(it, rect);
  ASSERT_NE(nullptr, mask);
  EXPECT_EQ(CRect(4, 6, 6, 9), rect);
  const unsigned char want[6] = {0, 0, 0, 0, 0, 50};
  EXPECT_EQ(0, std::memcmp(want, mask, 6));
  mem::free(mask);
  layer->ShowUserMask(false);
  rect = CRect(0, 0, 6, 9);
  EXPECT_EQ(nullptr, e.GetUserMask(it, rect));
  layer->ShowUserMask(true);
  rect = CRect(20, 20, 25, 25);
  EXPECT_EQ(nullptr, e.GetUserMask(it, rect)) << "no overlap";

  // The matte of rows 4 to 5, columns 6 to 8 of the image: layer pixels
  // (0..2, 0..1).
  CRect covered;
  unsigned char* matte = e.GetTransparencyMask(it, CRect(0, 0, 6, 9), covered);
  ASSERT_NE(nullptr, matte);
  EXPECT_EQ(CRect(4, 6, 6, 9), covered);
  const unsigned char wantMatte[6] = {0, 1, 2, 10, 11, 12};
  EXPECT_EQ(0, std::memcmp(wantMatte, matte, 6));
  mem::free(matte);
  EXPECT_EQ(nullptr, e.GetTransparencyMask(it, CRect(20, 20, 25, 25), covered));
  EXPECT_EQ(CRect(0, 0, 0, 0), covered);

  // An adjustment layer: its user mask where it reaches, 255 elsewhere.
  auto* adjustment = new TestLayer(&e, CRect(0, 0, H, W), kNormalBlend, true);
  e.AddLayer(adjustment, -1);
  GiveMask(e, *adjustment, CRect(1, 1, 2, 2), [](int, int) { return (unsigned char)33; });
  const auto top = std::prev(e.Layers().cend());
  rect = CRect(0, 0, 2, 3);
  mask = e.GetUserMask(top, rect);
  ASSERT_NE(nullptr, mask);
  const unsigned char wantAdjustment[6] = {255, 255, 255, 255, 33, 255};
  EXPECT_EQ(0, std::memcmp(wantAdjustment, mask, 6));
  mem::free(mask);
  // The Lab blend changes nothing.
  unsigned char untouched[4] = {1, 2, 3, 4};
  e.BlendLab(top, untouched, CRect(0, 0, 1, 4), nullptr, nullptr);
  EXPECT_EQ(1, untouched[0]);
  EXPECT_EQ(4, untouched[3]);
}

}  // namespace
