// The engine's mask, matte and adjustment-setting operations: which layers
// they accept, how they refuse the others, and what they mark.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "LayerTestSupport.h"
#include "engine/CImageLayer.h"
#include "engine/CPrivateImageEngine.h"
#include "foundation/CException.h"
#include "foundation/CMatrix.h"
#include "pixels/CPixelEngineOwnership.h"
#include "pixels/CTile.h"
#include "pixels/CTileCache.h"
#include "pixels/Ink.h"
#include "toolbox/testing.h"

namespace operations_test {

namespace {

using enginetest::BareLayer;
using enginetest::PlanarInfo;
using enginetest::ThrownText;

// Counts the composite marks and the dirty areas the tile cache receives.
class CountingEngine : public CImageEngine {
public:
  // Hooks the counters into a real engine. The channel store is set up before the engine itself,
  // then the tile cache is enabled and its setDirty callback replaced by Record. The callback is a
  // plain function pointer that gets no engine, so the object has to be reachable through
  // sCounter; the engine built last receives the counts.
  void Build(SInt32 w, SInt32 h) {
    ChannelStore().Initialize();
    CPixelEngine::Initialize(PlanarInfo(kImageModeRGBColor, 3, w, h), 0);
    TileCacheObject* cache = TileCache();
    cache->enabled = true;
    cache->setDirty = &CountingEngine::Record;
    sCounter = this;
  }
  // The pointer is cleared only if it still names this engine, so destroying an older one does not
  // cut off the counts of a later one.
  ~CountingEngine() override {
    if (sCounter == this) sCounter = nullptr;
  }
  // Counts and then passes the call on, so the engine's own marking still takes place.
  void SetPreviewCompositeDirty() override {
    ++composite;
    CImageEngine::SetPreviewCompositeDirty();
  }
  void Reset() { composite = areas = 0; }
  SInt32 composite = 0;
  SInt32 areas = 0;

private:
  // The rectangle is ignored: areas counts calls and says nothing of their extent.
  static void Record(TileCacheObject*, const LongRect*) {
    if (sCounter) ++sCounter->areas;
  }
  static CountingEngine* sCounter;
};
CountingEngine* CountingEngine::sCounter = nullptr;

// A planar 8-bit source of one mode whose samples are (x * 11 + y * 7) & 255.
class Source : public enginetest::PlanarSource {
public:
  Source(PixelMode mode, SInt32 planes, SInt32 w, SInt32 h) : PlanarSource(PlanarInfo(mode, planes, w, h)) {
    value = [](int, int x, int y) { return Value(x, y); };
  }
  static unsigned char Value(SInt32 x, SInt32 y) { return static_cast<unsigned char>((x * 11 + y * 7) & 255); }
};

class EngineOperations : public ::testing::Test {
protected:
  void SetUp() override {
    tbtest::Reset();
    e.Build(30, 20);
    // CRect takes top, left, bottom, right, so this covers the engine's 30 x 20 pixels.
    image = new CImageLayer(&e, CRect(0, 0, 20, 30), kNormalBlend, false);
    e.AddLayer(image, -1);
    adjustment = new CImageLayer(&e, true);
    e.AddLayer(adjustment, -1);
    bare = new BareLayer(&e);
    bare->SetBounds(CRect(0, 0, 5, 5));
    e.AddLayer(bare, -1);
    // Adding the layers may already have marked something, so the counts start from zero here.
    e.Reset();
  }
  void TearDown() override { tbtest::Reset(); }

  CountingEngine e;
  CImageLayer* image = nullptr;
  CImageLayer* adjustment = nullptr;
  BareLayer* bare = nullptr;
  const CLayerID unknown = CLayerID(0x7F7F7F00);
};

// ---------------------------------------------------------------------------
// Mattes and masks

TEST_F(EngineOperations, UnknownAndNonImageLayersAnswerTheUnknownIdResult) {
  Source grey(kImageModeGrayScale, 1, 30, 20);
  for (const CLayerID& id : {unknown, bare->ID()}) {
    SCOPED_TRACE(id == unknown ? "unknown" : "not an image layer");
    // ReplaceMatte answers with a channel key and therefore reports a miss as -1, while
    // ApplyMaskToMatte returns an error code and answers kIEUnknownLayer.
    EXPECT_EQ(e.ReplaceMatte(id, &grey), -1);
    EXPECT_EQ(e.ApplyMaskToMatte(id, &grey, kPixelBooleanOr), kIEUnknownLayer);
    EXPECT_EQ(e.ReplaceMatteIntersection(id, &grey), kIEUnknownLayer);
    EXPECT_EQ(e.ReplaceMask(id, &grey), -1);
    EXPECT_EQ(e.AddClippingMask(id, &grey), -1);
    EXPECT_EQ(e.AdaptLayerMask(id, kMaskAdapterNone), kIEUnknownLayer);
    // These calls return nothing, so that they did nothing is seen only from the two counts
    // staying at 0 below.
    e.ClipLayerToMask(id);
    e.SectMask(id, &grey);
    e.LinkUserMaskToLayer(id);
    e.ShowLayerUserMask(id, true);
    EXPECT_FALSE(e.IsUserMaskVisible(id));
    EXPECT_EQ(e.GetMatte(id), nullptr);
    EXPECT_EQ(e.GetLayerMaskIndex(id), -1);
    EXPECT_EQ(e.composite, 0);
    EXPECT_EQ(e.areas, 0);
  }
  // The two ids part ways here: an unknown id counts as linked, while a layer that exists but is
  // not an image layer does not.
  EXPECT_TRUE(e.IsUserMaskLinkedToLayer(unknown));
  EXPECT_FALSE(e.IsUserMaskLinkedToLayer(bare->ID()));
  EXPECT_EQ(e.GetLayerMask(unknown).value(), -1);
  // -2 names a layer's mask whatever the layer's kind.
  EXPECT_EQ(e.GetLayerMask(bare->ID()).value(), -2);
  EXPECT_EQ(e.GetLayerMask(adjustment->ID()).value(), -2);
}

TEST_F(EngineOperations, NonGreySourcesAreRefusedBeforeTheGuards) {
  Source rgb(kImageModeRGBColor, 3, 30, 20);
  // Another owner holds the engine: a claim would have to wait for it.
  ASSERT_TRUE(e.ChangeOwnerShip(kOwnerNone, kOwnerDraw, 0));
  // An unknown id would otherwise give -1, so the text shows that the source is checked before the
  // layer is looked up.
  EXPECT_EQ(ThrownText([&] { e.ReplaceMatte(unknown, &rgb); }), "ReplaceMatte:expecting grayscale source");
  EXPECT_EQ(ThrownText([&] { e.ApplyMaskToMatte(image->ID(), &rgb, kPixelBooleanAnd); }),
            "ApplyMaskToMatte:expecting grayscale source");
  EXPECT_EQ(ThrownText([&] { e.ReplaceMatte(image->ID(), nullptr); }), "ReplaceMatte:expecting grayscale source");
  // The owner is still the one set above, so the refused calls did not claim the engine. It is
  // handed back before the fixture takes the engine down.
  EXPECT_EQ(e.GetOwner(), UInt32(kOwnerDraw));
  EXPECT_EQ(e.composite, 0);
  e.ChangeOwnerShip(kOwnerDraw, kOwnerNone, 0);
}

TEST_F(EngineOperations, ReplaceMatteTakesTheGreyPixelsAndMarks) {
  Source grey(kImageModeGrayScale, 1, 30, 20);
  const SInt32 key = e.ReplaceMatte(image->ID(), &grey);
  EXPECT_EQ(key, image->GetMatteChannel());
  ASSERT_NE(key, -1);
  EXPECT_EQ(e.composite, 1);
  EXPECT_EQ(e.areas, 1);
  std::vector<unsigned char> matte(30 * 20);
  // Reads the 30 x 20 matte back tightly packed. Pixel (1, 1) of the source is 18, so the matte
  // has 255 - 18 = 237 there; with white as zero, further down, it stays 18.
  ASSERT_EQ(kIENoError, e.ChannelStore().GetChannelFromRect(matte.data(), 30 * 20, CRect(0, 0, 20, 30), 30, key));
  // Grey 255 is white: white is clear and black opaque in the matte.
  for (SInt32 y = 0; y < 20; ++y)
    for (SInt32 x = 0; x < 30; ++x)
      ASSERT_EQ(matte[size_t(y * 30 + x)], 255 - Source::Value(x, y)) << x << "," << y;
  // A white-is-zero source is taken as it is.
  Source zero(kImageModeGrayScale, 1, 30, 20);
  SPixelInfo info = PlanarInfo(kImageModeGrayScale, 1, 30, 20);
  info.whiteIsZero = true;
  zero.Initialize(info, 0);
  zero.SetMatrix(CMatrix(30, 0, 0, 20, 0, 0));
  ASSERT_TRUE(zero.whiteIsZero());
  // The layer's matte channel is reused, so the key stays the same and only the contents change.
  EXPECT_EQ(e.ReplaceMatte(image->ID(), &zero), key);
  ASSERT_EQ(kIENoError, e.ChannelStore().GetChannelFromRect(matte.data(), 30 * 20, CRect(0, 0, 20, 30), 30, key));
  for (SInt32 y = 0; y < 20; ++y)
    for (SInt32 x = 0; x < 30; ++x) ASSERT_EQ(matte[size_t(y * 30 + x)], Source::Value(x, y)) << x << "," << y;

  // A hidden layer: the composite only.
  e.Reset();
  e.HideLayer(image->ID());
  // Hiding the layer can leave marks of its own, which have to be cleared so that only
  // ReplaceMatte is counted.
  e.Reset();
  e.ReplaceMatte(image->ID(), &grey);
  EXPECT_EQ(e.composite, 1);
  EXPECT_EQ(e.areas, 0);
}

TEST_F(EngineOperations, ErrorsOfTheLayerAreAnsweredAndStillMark) {
  Source grey(kImageModeGrayScale, 1, 30, 20);
  // The adjustment layer's matte is 0 x 0 but exists; a layer without one
  // answers "unknown channel".
  auto* plain = new CImageLayer(&e, false);
  e.AddLayer(plain, -1);
  ASSERT_EQ(plain->GetMatteChannel(), -1);
  e.Reset();
  // The layer exists but has no matte to work on, and the composite is marked in spite of the
  // error. This differs from an unknown id, which marks nothing. The count is not reset between
  // the calls, so it goes on to 2.
  EXPECT_EQ(e.ApplyMaskToMatte(plain->ID(), &grey, kPixelBooleanOr), kIEUnknownChannel);
  EXPECT_EQ(e.composite, 1);
  EXPECT_EQ(e.ReplaceMatteIntersection(plain->ID(), &grey), kIEUnknownChannel);
  EXPECT_EQ(e.composite, 2);
}

TEST_F(EngineOperations, UserMaskFlagsMarkNothing) {
  // Unlinking comes first, so that the linked answer afterwards is known to come from the second
  // call and not from the initial state.
  e.UnlinkUserMaskFromLayer(image->ID());
  EXPECT_FALSE(e.IsUserMaskLinkedToLayer(image->ID()));
  e.LinkUserMaskToLayer(image->ID());
  EXPECT_TRUE(e.IsUserMaskLinkedToLayer(image->ID()));
  e.ShowLayerUserMask(image->ID(), true);
  EXPECT_TRUE(e.IsUserMaskVisible(image->ID()));
  e.ShowLayerUserMask(image->ID(), false);
  EXPECT_FALSE(e.IsUserMaskVisible(image->ID()));
  EXPECT_EQ(e.composite, 0);
  EXPECT_EQ(e.areas, 0);
  EXPECT_EQ(e.GetLayerMaskIndex(image->ID()), 3);  // after the three colour channels
}

// ---------------------------------------------------------------------------
// Adjustment and fill settings

TEST_F(EngineOperations, BrightnessAndContrastRangesAreCheckedFirst) {
  // The limits themselves are allowed. The unknown id lets the range check be tested without
  // changing a layer: a value in range passes and the call then ends quietly.
  for (SInt32 v : {-100, 100, 0}) {
    EXPECT_NO_THROW(e.SetLayerBrightnessAndContrast(unknown, v, 0));
    EXPECT_NO_THROW(e.SetLayerBrightnessAndContrast(unknown, 0, v));
  }
  const char* f = "PrivateSetLayerBrightnessAndContrast:";
  for (SInt32 v : {-101, 101}) {
    EXPECT_EQ(ThrownText([&] { e.SetLayerBrightnessAndContrast(unknown, v, 0); }),
              std::string(f) + "brightness value out of range");
    EXPECT_EQ(ThrownText([&] { e.SetLayerBrightnessAndContrast(unknown, 0, v); }),
              std::string(f) + "contrast value out of range");
  }
  // Brightness is checked before contrast.
  EXPECT_EQ(ThrownText([&] { e.SetLayerBrightnessAndContrast(unknown, 200, 200); }),
            std::string(f) + "brightness value out of range");
}

TEST_F(EngineOperations, SettingsRefuseLayersInOrderImageKindType) {
  struct Row {
    const char* what;
    // Setters and getters of different signatures are wrapped to take only the id, so one loop can
    // run them all. The lambdas refer to the fixture's engine.
    std::function<void(const CLayerID&)> op;
    std::string notImage, notKind, otherType;
  };
  const std::vector<Row> rows = {
      {"brightness", [&](const CLayerID& id) { e.SetLayerBrightnessAndContrast(id, 10, 10); },
       "PrivateSetLayerBrightnessAndContrast:non-image layer",
       "PrivateSetLayerBrightnessAndContrast:not an adjustment layer",
       "PrivateSetLayerBrightnessAndContrast:not a brightness adjustment layer"},
      {"brightness getter", [&](const CLayerID& id) {
         SInt32 b = 1, c = 2;
         e.GetLayerBrightnessAndContrast(id, b, c);
       },
       "GetLayerBrightnessAndContrast:non-image layer", "GetLayerBrightnessAndContrast:not an adjustment layer",
       "GetLayerBrightnessAndContrast:not a brightness adjustment layer"},
      {"posterization", [&](const CLayerID& id) { e.SetLayerPosterization(id, 4); },
       "PrivateSetLayerPosterization:non-image layer", "PrivateSetLayerPosterization:not an adjustment layer",
       "PrivateSetLayerPosterization:not a posterization adjustment layer"},
      {"posterization getter", [&](const CLayerID& id) { e.GetLayerPosterization(id); },
       "GetLayerPosterization:non-image layer", "GetLayerPosterization:not an adjustment layer",
       "GetLayerPosterization:not a posterization adjustment layer"},
      {"threshold", [&](const CLayerID& id) { e.SetLayerThreshhold(id, 128); },
       "PrivateSetLayerThreshhold:non-image layer", "PrivateSetLayerThreshhold:not an adjustment layer",
       "PrivateSetLayerThreshhold:Not a Threshhold adjustment layer"},
      {"threshold getter", [&](const CLayerID& id) { e.GetLayerThreshhold(id); },
       "GetLayerThreshhold:non-image layer", "GetLayerThreshhold:not an adjustment layer",
       "GetLayerThreshhold:not a Threshhold adjustment layer"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(ThrownText([&] { row.op(bare->ID()); }), row.notImage);
    EXPECT_EQ(ThrownText([&] { row.op(image->ID()); }), row.notKind);
    // The adjustment layer passes the first two checks and fails only at the third, as it was
    // created without one of these types. The three layers thus stop at one check after the other.
    EXPECT_EQ(ThrownText([&] { row.op(adjustment->ID()); }), row.otherType);
    EXPECT_EQ(ThrownText([&] { row.op(unknown); }), "");
  }
  EXPECT_EQ(e.composite, 0);
  EXPECT_EQ(e.areas, 0);
}

TEST_F(EngineOperations, FillSettingsTestTheDynamicFillFlag) {
  // Neither the image layer nor the adjustment layer is a dynamic fill, so both fail on the flag;
  // the bare layer already fails the image check before it.
  EXPECT_EQ(ThrownText([&] { e.SetLayerPatternScale(image->ID(), 2.0); }),
            "PrivateSetLayerPatternScale:not a dynamic fill layer");
  EXPECT_EQ(ThrownText([&] { e.GetLayerPatternScale(adjustment->ID()); }),
            "GetLayerPatternScale:not an dynamic layer");
  EXPECT_EQ(ThrownText([&] { e.SetLayerPatternScale(bare->ID(), 2.0); }), "PrivateSetLayerPatternScale:non-image layer");
  EXPECT_EQ(ThrownText([&] { e.SetLayerSolidColorInk(image->ID(), Ink()); }),
            "PrivateSetLayerSolidColorInk:not an dynamic layer");
  Ink ink;
  EXPECT_EQ(ThrownText([&] { e.GetLayerSolidColorInk(bare->ID(), ink); }), "GetLayerSolidColorInk:non-image layer");
  // Unknown ids: getters answer 0 and 0.0.
  EXPECT_EQ(e.GetLayerPosterization(unknown), 0);
  EXPECT_EQ(e.GetLayerThreshhold(unknown), 0);
  EXPECT_EQ(e.GetLayerPatternScale(unknown), 0.0);
  // 7 and 8 are presets: for an unknown id the getter must leave the caller's variables alone,
  // unlike the getters above, which return 0.
  SInt32 b = 7, c = 8;
  e.GetLayerBrightnessAndContrast(unknown, b, c);
  EXPECT_EQ(b, 7);
  EXPECT_EQ(c, 8);
  // A layer that is not an adjustment answers type 0 here instead of throwing.
  EXPECT_EQ(e.GetAdjustmentLayerType(image->ID()), 0);
}

}  // namespace

}  // namespace operations_test
