// Corners of the layer loop and the driver not reached elsewhere: a spot
// layer leaves the output alone; with no primary channel visible only
// adjustment layers act; a hidden adjustment layer hides itself and not
// the layer clipped to it; a matte at half opacity; the multichannel copy
// road; and failures on the way: a silo that cannot be had throws, the
// single-tile fetch never hands out a partial tile, a layer
// preview puts every setting back when rendering throws.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "RenderTestSupport.h"
#include "compositing/BlendInfo.h"
#include "compositing/BufferSilo.h"
#include "effects/CLayerEffectsCollection.h"
#include "engine/PixelDataService.h"
#include "channels/TImageEngineError.h"
#include "pixels/ColorTransform.h"
#include "pixels/Ink.h"
#include "foundation/CException.h"
#include "toolbox/testing.h"

namespace loop_edges_test {

using namespace rendertest;

namespace {

class LoopEdgesTest : public ::testing::Test {
protected:
  void SetUp() override { tbtest::Reset(); }
  void TearDown() override { tbtest::Reset(); }
};

const int W = 20, H = 10;

unsigned char ColourValue(int seed, int p, int x, int y) { return (unsigned char)((x * 9 + y * 5 + p * 50 + seed * 37) & 255); }
Pattern Colour(int seed) {
  return [seed](int p, int x, int y) { return ColourValue(seed, p, x, y); };
}

std::vector<unsigned char> Render(const CImageEngine& e) {
  auto t = Tile(e, CRect(0, 0, H, W));
  e.GetTile(t.get());
  std::vector<unsigned char> bytes(t->buffer(), t->buffer() + t->bytes());
  bytes.insert(bytes.end(), t->opacityMap(), t->opacityMap() + t->getOpacityMapSize());
  return bytes;
}

unsigned char Sample(const CTile& t, int p, int x, int y) { return t.buffer()[p * t.planeBytes() + y * t.rowBytes() + x]; }

// An adjustment layer over the whole image that inverts what lies below
// it, so that the loop's calls of its join can be seen in the output.
class InvertingAdjustment : public CImageLayer {
public:
  explicit InvertingAdjustment(CPrivateImageEngine* e) : CImageLayer(e, true) {
    Show();
    ShowUserMask(false);
    SetMaskDefaultColor(255);
  }
  void Blend(SInt32, const BlendInfo& source, const BlendInfo& destination, unsigned char*, bool) const override {
    ++calls;
    for (SInt32 p = 0; p < source.channels; ++p)
      for (SInt32 y = 0; y < source.height; ++y)
        for (SInt32 x = 0; x < source.width; ++x) {
          unsigned char& v = destination.buffer[SInt64(p) * destination.planeBytes + SInt64(y) * destination.rowBytes + x];
          v = (unsigned char)(255 - v);
        }
  }
  mutable int calls = 0;
};

TEST_F(LoopEdgesTest, SpotLayerNeverChangesTheOutput) {
  CImageEngine reference;
  MakeEngine(reference, kImageModeRGBColor, 3, W, H);
  AddLayer(reference, CRect(0, 0, H, W), Colour(1));
  const auto expected = Render(reference);

  CImageEngine e;
  MakeEngine(e, kImageModeRGBColor, 3, W, H);
  AddLayer(e, CRect(0, 0, H, W), Colour(1));
  TestLayer* spot = AddLayer(e, CRect(0, 0, H, W), Colour(4));
  spot->SetIsSpotLayer();
  ASSERT_TRUE(spot->IsSpotLayer());
  EXPECT_EQ(expected, Render(e));
}

TEST_F(LoopEdgesTest, WithNoPrimaryChannelVisibleOnlyAdjustmentLayersAct) {
  CImageEngine e;
  MakeEngine(e, kImageModeRGBColor, 3, W, H);
  AddLayer(e, CRect(0, 0, H, W), Colour(2));
  auto* invert = new InvertingAdjustment(&e);
  e.AddLayer(invert, -1);

  // Every primary visible: the layer, then inverted.
  auto t = Tile(e, CRect(0, 0, H, W));
  e.GetTile(t.get());
  EXPECT_EQ(1, invert->calls);
  for (int p = 0; p < 3; ++p)
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) ASSERT_EQ(255 - ColourValue(2, p, x, y), Sample(*t, p, x, y)) << p << " " << x << "," << y;

  // None visible: the image layer is not joined, the white background is
  // inverted by the adjustment alone.
  e.SetVisibleChannels(0);
  auto u = Tile(e, CRect(0, 0, H, W));
  e.GetTile(u.get());
  EXPECT_EQ(2, invert->calls);
  for (int p = 0; p < 3; ++p)
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) ASSERT_EQ(0, Sample(*u, p, x, y)) << p << " " << x << "," << y;
}

TEST_F(LoopEdgesTest, HiddenAdjustmentHidesOnlyItselfNotTheLayerClippedToIt) {
  // What must come out: the base with the clipped layer over it as an
  // ordinary, opaque layer, that is the clipped layer's own pixels where
  // it lies and the base elsewhere.
  const CRect clippedBounds(2, 3, 8, 15);
  CImageEngine e;
  MakeEngine(e, kImageModeRGBColor, 3, W, H);
  AddLayer(e, CRect(0, 0, H, W), Colour(1));
  auto* invert = new InvertingAdjustment(&e);
  e.AddLayer(invert, -1);
  invert->Hide();
  TestLayer* clipped = AddLayer(e, clippedBounds, Colour(3));
  clipped->SetGroupWithPreviousState(true);

  auto t = Tile(e, CRect(0, 0, H, W));
  e.GetTile(t.get());
  EXPECT_EQ(0, invert->calls);
  for (int p = 0; p < 3; ++p)
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const bool inside = y >= 2 && y < 8 && x >= 3 && x < 15;
        const int expected = inside ? ColourValue(3, p, x - 3, y - 2) : ColourValue(1, p, x, y);
        ASSERT_EQ(expected, Sample(*t, p, x, y)) << p << " " << x << "," << y;
      }

  // A hidden image layer in the same place takes its clipped layer with it.
  CImageEngine f;
  MakeEngine(f, kImageModeRGBColor, 3, W, H);
  AddLayer(f, CRect(0, 0, H, W), Colour(1));
  AddLayer(f, CRect(0, 0, H, W), Colour(5))->Hide();
  AddLayer(f, clippedBounds, Colour(3))->SetGroupWithPreviousState(true);
  auto u = Tile(f, CRect(0, 0, H, W));
  f.GetTile(u.get());
  for (int p = 0; p < 3; ++p)
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) ASSERT_EQ(ColourValue(1, p, x, y), Sample(*u, p, x, y)) << p << " " << x << "," << y;
}

TEST_F(LoopEdgesTest, OpaqueMatteAtHalfOpacityCovers127) {
  CImageEngine e;
  MakeEngine(e, kImageModeRGBColor, 3, W, H);
  TestLayer* layer = AddLayer(e, CRect(0, 0, H, W), Colour(1));
  layer->SetOpacity(0.5);  // 0.5 x 255 = 127.5, truncated
  BufferSilo silo(W, H, 3, 0);
  BlendInfo info;
  info.silo = &silo;
  CRect covered;
  // Flag 2: the layer's opacity goes into its coverage.
  ASSERT_EQ(0, e.GetMatteAndMask(e.Layers().cbegin(), info, CRect(0, 0, H, W), covered, 2));
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) ASSERT_EQ(127, silo.mTransparencyMask[y * silo.mRowBytes + x]) << x << "," << y;
}

TEST_F(LoopEdgesTest, MultichannelTileCarriesTheBottomLayerAsStored) {
  CImageEngine e;
  MakeEngine(e, kImageModeMultichannel, 2, W, H);
  // The bottom layer's stored channels go to the planes untouched; a layer
  // above it never reaches the tile.
  TestLayer* bottom = AddLayer(e, CRect(0, 0, H, W), Colour(6), [](int x, int y) { return ColourValue(8, 0, x, y); });
  AddLayer(e, CRect(0, 0, H, W), Colour(7), [](int, int) { return (unsigned char)255; });
  const int channels = bottom->Channels();
  ASSERT_GE(channels, 1);
  // What the store holds under each of the layer's keys, written above: a
  // multichannel layer has no primaries, so its first key is its matte.
  auto stored = [&](int p, int x, int y) {
    return (*bottom)[p] == bottom->GetMatteChannel() ? ColourValue(8, 0, x, y) : ColourValue(6, p, x, y);
  };
  auto t = Tile(e, CRect(0, 0, H, W));
  ASSERT_EQ(2, t->planes());
  std::memset(t->buffer(), 7, size_t(t->bytes()));
  e.GetTile(t.get());
  for (int p = 0; p < 2; ++p)
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const int expected = p < channels ? stored(p, x, y) : 7;  // a plane without a channel is not written
        ASSERT_EQ(expected, Sample(*t, p, x, y)) << p << " " << x << "," << y;
      }
}

TEST_F(LoopEdgesTest, SiloThatCannotBeHadThrowsAtEveryBlock) {
  // Each of the silo's five blocks fails in turn: the constructor throws
  // rather than handing out a silo with a missing block.
  for (SInt32 n = 1; n <= 5; ++n) {
    tbtest::Reset();
    tbtest::FailNthAllocation(n);
    EXPECT_THROW(BufferSilo(40, 20, 3, 4), CException) << "allocation " << n;
  }
  tbtest::Reset();
  BufferSilo whole(40, 20, 3, 4);
  EXPECT_NE(nullptr, whole.mSecondaryChannelBuffer);
}

TEST_F(LoopEdgesTest, SingleTileFetchHandsOutWholeTilesOrThrows) {
  CImageEngine e;
  MakeEngine(e, kImageModeRGBColor, 3, W, H);
  AddLayer(e, CRect(0, 0, H, W), Colour(1));
  AddLayer(e, CRect(1, 2, 9, 18), Colour(2), [](int x, int y) { return (unsigned char)(x * 13 + y * 7); });
  ASSERT_GT(e.GetTileCount(), 0);
  std::unique_ptr<CTile> good = e.GetTile(0, SInt32(e.visibleChannels()));
  ASSERT_NE(nullptr, good);
  int thrown = 0;
  for (SInt32 n = 1; n <= 12; ++n) {
    tbtest::Reset();
    tbtest::FailNthAllocation(n);
    try {
      std::unique_ptr<CTile> t = e.GetTile(0, SInt32(e.visibleChannels()));
      tbtest::Reset();
      ASSERT_NE(nullptr, t);
      ASSERT_EQ(good->bytes(), t->bytes());
      EXPECT_EQ(0, std::memcmp(good->buffer(), t->buffer(), size_t(t->bytes()))) << "allocation " << n;
    } catch (const CException& x) {
      // A failure while rendering comes wrapped under the fetch's name; one
      // while making the tile itself comes as it is.
      const std::string text = x.what();
      if (text.rfind("GetTile", 0) == 0) ++thrown;
      EXPECT_TRUE(text.rfind("GetTile", 0) == 0 || text == "Insufficient memory to create a tile.") << text;
    }
  }
  tbtest::Reset();
  EXPECT_GT(thrown, 0);
}

TEST_F(LoopEdgesTest, LayerPreviewPutsEverythingBackWhenRenderingThrows) {
  CImageEngine e;
  MakeEngine(e, kImageModeRGBColor, 3, W, H);
  TestLayer* below = AddLayer(e, CRect(0, 0, H, W), Colour(1));
  TestLayer* layer = AddLayer(e, CRect(0, 0, H, W), Colour(2));
  TestLayer* above = AddLayer(e, CRect(0, 0, H, W), Colour(3));
  layer->SetMode(7);
  layer->SetOpacity(0.3);
  layer->Hide();
  layer->SetOverEffectsVisible(false);
  above->Hide();
  e.SetUpdateScaledPreview(true);
  int thrown = 0;
  for (SInt32 n = 1; n <= 12; ++n) {
    tbtest::Reset();
    tbtest::FailNthAllocation(n);
    try {
      e.GetLayerPreviewTile(layer->GetLayerID(), CRect(0, 0, 6, 8));
      tbtest::Reset();
      layer->SetPreviewTile(nullptr);  // build it again on the next pass
    } catch (const CException&) {
      ++thrown;
    }
    tbtest::Reset();
    SCOPED_TRACE(n);
    EXPECT_EQ(7, layer->Mode());
    EXPECT_DOUBLE_EQ(0.3, layer->Opacity());
    EXPECT_FALSE(layer->IsVisible());
    EXPECT_TRUE(layer->GetLayerContentVisible());
    EXPECT_FALSE(layer->GetOverEffectsVisible());
    EXPECT_TRUE(layer->GetUnderEffectsVisible());
    EXPECT_TRUE(below->IsVisible());
    EXPECT_FALSE(above->IsVisible());
    EXPECT_TRUE(e.GetUpdateScaledPreview());
  }
  EXPECT_GT(thrown, 0);
}

// The engine's own service, except that the first coverage request for
// one layer (the one its outer shadow makes) fails.
class ShadowCoverageFails : public LayerPixelDataService {
public:
  ShadowCoverageFails(const CPrivateImageEngine* e, const CLayer* target) : LayerPixelDataService(e), mTarget(target) {}
  SInt32 GetMatteAndMask(LayerIterator layer, const BlendInfo& info, const CRect& rect, CRect& covered,
                         UInt32 flags) const override {
    if (*layer == mTarget && ++requests == 1) return kIEInsufficientMemory;
    return LayerPixelDataService::GetMatteAndMask(layer, info, rect, covered, flags);
  }
  mutable int requests = 0;

private:
  const CLayer* mTarget;
};

// The loop over a whole W x H tile with the given service, as the driver
// sets it up: planes and accumulated alpha in the silo's geometry.
struct LoopRun {
  std::vector<unsigned char> planes, alpha;
  SInt32 answer = 0;
  SInt32 rowBytes = 0, planeBytes = 0;
  LoopRun(const CImageEngine& e, const IPixelDataService& service) {
    BufferSilo silo(W, H, 3, e.GetMaxBlurMargin());
    rowBytes = silo.mRowBytes;
    planeBytes = silo.mPlaneBytes;
    planes.assign(size_t(planeBytes) * 3, 0);
    alpha.assign(size_t(planeBytes), 0);
    BlendBufferFields out;
    out.top = 0, out.left = 0, out.bottom = H, out.right = W;
    out.width = W, out.height = H;
    out.channels = 3;
    out.rowBytes = rowBytes;
    out.planeBytes = planeBytes;
    out.buffer = planes.data();
    out.bytes = SInt32(planes.size());
    out.mode = e.mode();
    out.visibleChannels = e.visibleChannels();
    BlendInfo first;
    static_cast<BlendBufferFields&>(first) = out;
    first.silo = &silo;
    first.alphaBounds = CRect(0, 0, H, W);
    BlendInfo second = first;
    first.alpha = alpha.data();
    first.alphaRowBytes = rowBytes;
    answer = e.BlendLayers(CRect(0, 0, H, W), out, first, second, &service);
  }
  int at(int p, int x, int y) const { return planes[size_t(p * planeBytes + y * rowBytes + x)]; }
};

TEST_F(LoopEdgesTest, OuterShadowWithoutCoverageIsLeftOutAndTheRestComposites) {
  auto build = [](CImageEngine& e, bool shadow) -> const CLayer* {
    MakeEngine(e, kImageModeRGBColor, 3, W, H);
    AddLayer(e, CRect(0, 0, H, W), Colour(1));
    TestLayer* middle = AddLayer(e, CRect(2, 3, 8, 13), Colour(2), [](int x, int y) { return (unsigned char)(x * 20 + y * 9); });
    if (shadow) {
      auto* fx = new CLayerEffectsCollection;
      fx->SetOuterShadowOpacity(100);
      fx->SetOuterShadowDistance(3);
      fx->SetOuterShadowBlur(2);
      fx->SetOuterShadowBlendColor(Ink(0, 0, 0, 0, kDisplayRGBColorMode));
      middle->SetLayerEffects(fx);
    }
    AddLayer(e, CRect(5, 10, 10, 20), Colour(3), [](int x, int) { return (unsigned char)(x * 25); });
    return middle;
  };
  CImageEngine plain;
  build(plain, false);
  const LayerPixelDataService plainService(&plain);
  const LoopRun expected(plain, plainService);
  EXPECT_EQ(0, expected.answer);

  CImageEngine shadowed;
  const CLayer* middle = build(shadowed, true);
  // With its coverage the shadow darkens the image somewhere.
  const LayerPixelDataService whole(&shadowed);
  const LoopRun withShadow(shadowed, whole);
  EXPECT_NE(expected.planes, withShadow.planes);

  // Without it the shadow alone is missing: the layer and the one above
  // are there, and the failure is the answer.
  const ShadowCoverageFails failing(&shadowed, middle);
  const LoopRun run(shadowed, failing);
  EXPECT_GE(failing.requests, 2);  // the shadow's, then the content's
  EXPECT_EQ(kIEInsufficientMemory, run.answer);
  for (int p = 0; p < 3; ++p)
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) ASSERT_EQ(expected.at(p, x, y), run.at(p, x, y)) << p << " " << x << "," << y;
}

TEST_F(LoopEdgesTest, EveryModeChangeDropsTheColourTransform) {
  // Each allowed change, the grey to CMYK one included, leaves the engine
  // without the transform measured for its old mode.
  const struct {
    PixelMode from;
    SInt32 planes;
    PixelMode to;
  } changes[] = {{kImageModeGrayScale, 1, kImageModeCMYKColor}, {kImageModeGrayScale, 1, kImageModeRGBColor},
                 {kImageModeRGBColor, 3, kImageModeCMYKColor},  {kImageModeRGBColor, 3, kImageModeGrayScale},
                 {kImageModeCMYKColor, 4, kImageModeRGBColor},  {kImageModeCMYKColor, 4, kImageModeGrayScale}};
  std::vector<unsigned char> profile(64, 0x5A);
  for (const auto& c : changes) {
    CImageEngine e;
    MakeEngine(e, c.from, c.planes, 10, 4);
    if (e.GetChannelIDCount() == 0)
      for (SInt32 k = 0; k < c.planes; ++k) e.AddChannelRecord("c", CColorInfo(0, 0, 0), 1.0, false, -1);
    auto transform = std::make_unique<CProfileOnlyTransform>(profile.data(), SInt32(profile.size()), c.from);
    ASSERT_TRUE(e.PrivateSetCMM(transform.get()));
    transform.release();  // the engine holds it now
    ASSERT_NE(nullptr, e.GetCMM());
    e.mode(c.to);
    EXPECT_EQ(c.to, e.mode()) << c.from << " -> " << c.to;
    EXPECT_EQ(nullptr, e.GetCMM()) << c.from << " -> " << c.to;
  }
}

TEST_F(LoopEdgesTest, InverseMappingAtTheRightEdgeReadsTheLastColumn) {
  // A 4 x 4 grey image over (0..4, 0..4); the inverse handed in maps
  // x to u = x / 3 and y to v = y / 4, so column x = 3 lands on u = 1
  // exactly, whose source column u x 4 + 0.5 = 4.5 lies one past the image
  // and is read from the last column, 3.
  const int N = 4;
  CImageEngine e;
  MakeEngine(e, kImageModeGrayScale, 1, N, N);
  AddLayer(e, CRect(0, 0, N, N), [](int, int x, int y) { return (unsigned char)(10 + 40 * x + y); });
  auto t = Tile(e, CRect(0, 0, N, N));
  std::memset(t->buffer(), 7, size_t(t->bytes()));
  CMatrix inverse;
  inverse.Scale(1.0 / 3.0, 1.0 / 4.0);
  e.TransformPixWorldWithGoodInversion(inverse, t.get());
  // Tile row r is scan line y = 4 - r; by hand from the mapping:
  // columns x = 0..3 read source columns 0, 1 (1.83), 3 (3.17), 3 (clamped);
  // rows y = 4..1 read source rows 0 (-0.5 truncated), 0 (0.5), 1 (1.5), 2 (2.5).
  const int sourceColumn[N] = {0, 1, 3, 3};
  const int sourceRow[N] = {0, 0, 1, 2};
  for (int r = 0; r < N; ++r)
    for (int x = 0; x < N; ++x)
      ASSERT_EQ(10 + 40 * sourceColumn[x] + sourceRow[r], t->buffer()[r * t->rowBytes() + x]) << x << "," << r;
}

}  // namespace

}  // namespace loop_edges_test
