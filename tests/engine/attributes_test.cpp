// The engine's layer-attribute interface: answers for ids that name no
// layer, the opacity checks, what each operation marks (the composite and
// the layer's area, recorded through the engine's tile cache), the canvas
// size, names, queries and the guards of nested public operations.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "LayerTestSupport.h"
#include "channels/ie_debuggingException.h"
#include "engine/CImageLayer.h"
#include "engine/CPrivateImageEngine.h"
#include "foundation/CException.h"
#include "foundation/CMatrix.h"
#include "foundation/CUniString.h"
#include "foundation/LHandleStream.h"
#include "paths/CPath.h"
#include "pixels/CPixelEngineOwnership.h"
#include "pixels/CTile.h"
#include "pixels/CTileCache.h"
#include "toolbox/testing.h"

namespace {

using enginetest::BareLayer;
using enginetest::PlanarInfo;
using enginetest::ThrownText;

// Everything recorded since the last Take. The areas keep the order in which they were reported,
// and the move tests rely on it to tell the old place from the new.
struct Marks {
  SInt32 composite = 0;
  std::vector<LongRect> areas;
};

// An engine whose tile cache records every dirty area and which counts the
// composite marks.
class RecordingEngine : public CImageEngine {
public:
  // Sets up the channel store and the pixel format directly, then hooks the tile cache. The two
  // 16-bit modes get 2 bytes a sample, all others 1.
  void Build(PixelMode mode, SInt32 planes, SInt32 w, SInt32 h) {
    ChannelStore().Initialize();
    const bool deep = mode == kImageModeGray16 || mode == kImageModeRGB48;
    CPixelEngine::Initialize(PlanarInfo(mode, planes, w, h, deep ? 2 : 1), 0);
    TileCacheObject* cache = TileCache();
    cache->enabled = true;
    // The hook is a plain function pointer and is not told which engine it serves, so Record finds
    // its engine through sRecorder.
    cache->setDirty = &RecordingEngine::Record;
    // The engine built last receives the areas. Once a test builds a second engine, areas of the
    // fixture's engine no longer reach its own marks; composite marks are still counted per
    // object.
    sRecorder = this;
  }
  // Clears the pointer only if no later engine has taken it over. The base destructors run after
  // this body, when marks is already gone, so an area reported then must find a null recorder.
  ~RecordingEngine() override {
    if (sRecorder == this) sRecorder = nullptr;
  }
  // Counts the call and passes it on, so the engine under test still does its own marking.
  void SetPreviewCompositeDirty() override {
    ++marks.composite;
    CImageEngine::SetPreviewCompositeDirty();
  }
  // Hands over the marks and starts again from zero. Tests also call it just before an operation
  // to throw away what the preparation recorded.
  Marks Take() {
    Marks m = marks;
    marks = Marks();
    return m;
  }
  Marks marks;

private:
  static void Record(TileCacheObject*, const LongRect* r) {
    if (sRecorder) sRecorder->marks.areas.push_back(*r);
  }
  static RecordingEngine* sRecorder;
};
RecordingEngine* RecordingEngine::sRecorder = nullptr;

// Both rectangle types list top, left, bottom, right, so CRect(5, 10, 15, 30) has its corner at x
// 10, y 5 and is 20 wide and 10 high.
LongRect L(const CRect& r) { return LongRect(SInt32(r.top), SInt32(r.left), SInt32(r.bottom), SInt32(r.right)); }
bool Same(const LongRect& a, const LongRect& b) {
  return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}

using Source = enginetest::PlanarSource;

// Gives each test a 40 x 30 RGB engine with three layers: index 0 covers the canvas, index 1 is a
// smaller image layer, and index 2 is a layer the engine does not treat as an image. Tests depend
// on this order and on the exact bounds.
class EngineAttributes : public ::testing::Test {
protected:
  void SetUp() override {
    tbtest::Reset();
    e.Build(kImageModeRGBColor, 3, 40, 30);
    bottom = new CImageLayer(&e, CRect(0, 0, 30, 40), kNormalBlend, false);
    e.AddLayer(bottom, -1);
    image = new CImageLayer(&e, CRect(5, 10, 15, 30), kNormalBlend, false);
    e.AddLayer(image, -1);
    bare = new BareLayer(&e);
    // A 2 x 2 area at x 2, y 1; the expected rectangles of the move test are worked from it.
    bare->SetBounds(CRect(1, 2, 3, 4));
    e.AddLayer(bare, -1);
    // Adding the layers may leave marks; dropping them lets a test's first Take show its own
    // operations only.
    e.Take();
  }
  void TearDown() override { tbtest::Reset(); }

  RecordingEngine e;
  CImageLayer* bottom = nullptr;
  CImageLayer* image = nullptr;
  BareLayer* bare = nullptr;
  const CLayerID unknown = CLayerID(0x7F7F7F00);
};

// ---------------------------------------------------------------------------
// Ids that name no layer

TEST_F(EngineAttributes, UnknownIdsAnswerFixedValuesAndMarkNothing) {
  // All the answers below presume that the id finds nothing, so the test stops here if it does.
  ASSERT_EQ(e.FindImageLayer(unknown), nullptr);
  EXPECT_EQ(e.GetLayerBlendMode(unknown), 0);
  EXPECT_EQ(e.GetLayerOpacity(unknown), 1.0);
  EXPECT_EQ(e.GetLayerFillOpacity(unknown), 1.0);
  EXPECT_FALSE(e.IsLayerVisible(unknown));
  EXPECT_FALSE(e.IsLayerSelected(unknown));
  LHandleStream data(LStream::kBigEndian);
  EXPECT_FALSE(e.GetLayerData(unknown, 'abcd', data));
  EXPECT_EQ(e.GetLayerClippingPath(unknown, 0), nullptr);
  EXPECT_EQ(e.GetLayerClippingPathCount(unknown), 0);
  EXPECT_EQ(e.GetLayerSpotChannel(unknown, 0), nullptr);
  EXPECT_EQ(e.GetLayerSpotChannelCount(unknown), 0);
  EXPECT_EQ(e.GetLayerType(unknown), 0);
  EXPECT_EQ(e.GetAdjustmentLayerType(unknown), 0);
  EXPECT_FALSE(e.IsAlias(unknown));
  EXPECT_EQ(e.GetClipRect(unknown), nullptr);
  const CRect none = e.GetLayerBounds(unknown);
  EXPECT_TRUE(none.top == 0 && none.left == 0 && none.bottom == 0 && none.right == 0);
  // An unknown layer answers 0, whereas a known layer without a matte answers -1 for the same key.
  EXPECT_EQ(e.ResolveChannelID(unknown, -2), 0);
  // The name getters have no result to signal failure: for an unknown id they leave the caller's
  // string as it was instead of emptying it.
  std::string name = "kept";
  e.GetLayerName(unknown, name);
  EXPECT_EQ(name, "kept");
  CUniString uname = CUniString::FromAscii("kept");
  e.GetLayerUnicodeName(unknown, uname);
  EXPECT_TRUE(uname == CUniString::FromAscii("kept"));
  // Any non-null value will do: it is there to show that the call resets the pointer to null even
  // when it fails.
  LStream* out = reinterpret_cast<LStream*>(&data);
  EXPECT_EQ(e.GetLayerChannelPixels(unknown, CRect(0, 0, 1, 1), 0, &out, 0, 0), kIEUnknownLayer);
  EXPECT_EQ(out, nullptr);
  // A valid source in the engine's own mode, so that the id is the only thing wrong with the call.
  Source src(PlanarInfo(kImageModeRGBColor, 3, 4, 4));
  EXPECT_EQ(e.ReplaceLayerPixels(unknown, &src, kMaskAdapterNone, 0), kIEUnknownLayer);
  EXPECT_EQ(ThrownText([&] { e.GetAliasTargetLayerID(unknown); }), "GetAliasTargetLayerID:this is not an alias layer");
  // An existing layer that is no alias gets the same exception as an id that names nothing.
  EXPECT_EQ(ThrownText([&] { e.GetAliasTargetLayerID(image->ID()); }),
            "GetAliasTargetLayerID:this is not an alias layer");

  // Setters change nothing and mark nothing.
  e.SetLayerBlendMode(unknown, 3);
  // 0.5 is within range on purpose: a value out of range would throw even for an unknown id.
  e.SetLayerOpacity(unknown, 0.5);
  e.SetLayerFillOpacity(unknown, 0.5);
  e.ShowLayer(unknown);
  e.HideLayer(unknown);
  e.MoveLayer(unknown, 1, 1);
  e.MoveLayerTo(unknown, 1, 1);
  e.RotateLayer(unknown, 0, 0, 90);
  e.ScaleLayer(unknown, 2, 2);
  e.SetLayerCanvasSize(unknown, 5, 5, true, 0);
  e.SetLayerName(unknown, "x", true);
  e.SetLayerEffects(unknown, nullptr);
  e.SetTypeLayerInfo(unknown, new TypeLayerInfo());  // freed, not leaked
  CRect clip(0, 0, 1, 1);
  e.SetClipRect(unknown, clip);
  // There is no Take earlier in this test, so this one covers the queries above as well as the
  // setters.
  const Marks m = e.Take();
  EXPECT_EQ(m.composite, 0);
  EXPECT_TRUE(m.areas.empty());
}

// ---------------------------------------------------------------------------
// Opacity checks

TEST_F(EngineAttributes, OpacityChecksComeBeforeTheLookup) {
  struct Case {
    double value;
    bool accepted;
  };
  // NaN compares false with everything, so a check written as "below 0 or above 1" would let it
  // through; it has to be refused like the values just outside the range.
  const Case cases[] = {{1.0, true}, {0.0, true}, {0.5, true}, {1.0001, false}, {-0.0001, false},
                        {std::numeric_limits<double>::quiet_NaN(), false}};
  for (const Case& c : cases) {
    // Running the unknown id through the same cases shows the order: a bad value throws although
    // there is no layer to set it on.
    for (const CLayerID& id : {image->ID(), unknown}) {
      // An empty string stands for "nothing thrown". Each setter has its own try block, so a throw
      // from the first does not skip the second.
      std::string opacity, fill;
      try {
        e.SetLayerOpacity(id, c.value);
      } catch (const ie_debuggingException& x) {
        opacity = std::string(x.where()) + "|" + x.what();
      }
      try {
        e.SetLayerFillOpacity(id, c.value);
      } catch (const ie_debuggingException& x) {
        fill = std::string(x.where()) + "|" + x.what();
      }
      EXPECT_EQ(opacity, c.accepted ? "" : "CPrivateImageEngine::SetLayerOpacity|opacity out of range") << c.value;
      EXPECT_EQ(fill, c.accepted ? "" : "CPrivateImageEngine::SetLayerFillOpacity|opacity out of range") << c.value;
    }
  }
  // 0.5 is the last accepted value in the table; the three refused after it must leave it in
  // place.
  EXPECT_EQ(e.GetLayerOpacity(image->ID()), 0.5);
  // 0.5 of 255 is truncated to 127.
  EXPECT_EQ(e.GetLayerFillOpacity(image->ID()), 127 / 255.0);
}

TEST_F(EngineAttributes, IndexedEnginesIgnoreBothOpacitySetters) {
  RecordingEngine indexed;
  indexed.Build(kImageModeIndexedColor, 1, 8, 8);
  auto* layer = new BareLayer(&indexed);
  indexed.AddLayer(layer, -1);
  indexed.Take();
  // 2.0 here and -3.0 below would throw in an RGB engine. An exception would fail the test, so the
  // mode must be looked at before the range.
  indexed.SetLayerOpacity(layer->ID(), 2.0);
  indexed.SetLayerOpacity(layer->ID(), 0.5);
  indexed.SetLayerFillOpacity(layer->ID(), -3.0);
  indexed.SetLayerFillOpacity(layer->ID(), 0.5);
  // The valid 0.5 was not stored either: both values still read as the initial 1.0.
  EXPECT_EQ(indexed.GetLayerOpacity(layer->ID()), 1.0);
  EXPECT_EQ(indexed.GetLayerFillOpacity(layer->ID()), 1.0);
  EXPECT_EQ(indexed.Take().composite, 0);
}

// ---------------------------------------------------------------------------
// Marks

TEST_F(EngineAttributes, EachOperationMarksAsItsRowSays) {
  // One operation and the marks it should leave. The composite count is the same for visible and
  // hidden layers; only the areas depend on visibility.
  struct Row {
    const char* name;
    std::function<void(const CLayerID&)> op;
    SInt32 composite;
    SInt32 areasVisible;  // areas recorded for a visible layer
    SInt32 areasHidden;   // ... for a hidden one
  };
  // All rows act on the same layer one after another, so each starts from the bounds the rows
  // before it left. Scaling by 1.0 still marks once, while moving to the present corner would mark
  // nothing.
  const std::vector<Row> rows = {
      {"blend mode", [&](const CLayerID& id) { e.SetLayerBlendMode(id, 4); }, 1, 1, 0},
      {"opacity", [&](const CLayerID& id) { e.SetLayerOpacity(id, 0.25); }, 1, 1, 0},
      {"fill opacity", [&](const CLayerID& id) { e.SetLayerFillOpacity(id, 0.75); }, 1, 1, 0},
      {"effects", [&](const CLayerID& id) { e.SetLayerEffects(id, nullptr); }, 0, 2, 0},
      {"type record", [&](const CLayerID& id) { e.SetTypeLayerInfo(id, new TypeLayerInfo()); }, 0, 1, 0},
      {"move", [&](const CLayerID& id) { e.MoveLayer(id, 1, 2); }, 0, 2, 0},
      {"move to", [&](const CLayerID& id) { e.MoveLayerTo(id, 7, 9); }, 0, 2, 0},
      {"scale", [&](const CLayerID& id) { e.ScaleLayer(id, 1.0, 1.0); }, 0, 1, 0},
      {"layer canvas", [&](const CLayerID& id) { e.SetLayerCanvasSize(id, 12, 6, false, 0); }, 1, 2, 0},
      {"name", [&](const CLayerID& id) { e.SetLayerName(id, "Name", true); }, 0, 0, 0},
      {"selected", [&](const CLayerID& id) { e.SetLayerSelected(id, true); }, 0, 0, 0},
      {"transform", [&](const CLayerID& id) { e.TransformLayer(id, CMatrix()); }, 0, 0, 0},
      {"clip path", [&](const CLayerID& id) {
         CPath p;
         p.MoveTo(0, 0);
         p.LineTo(1, 1);
         e.AppendLayerClippingPath(id, &p);
       }, 0, 0, 0},
      {"data", [&](const CLayerID& id) {
         LHandleStream s(LStream::kBigEndian);
         s << SInt32(5);
         // Writing leaves the marker behind the four bytes; it goes back to the start so that the
         // value lies ahead of it for the engine to read.
         s.SetMarker(0, LStream::kFromStart);
         e.SetLayerData(id, 'abcd', s);
       }, 0, 0, 0},
  };
  for (const Row& row : rows) {
    // The visible pass has to come first. "move to" takes the layer to (7, 9), and a second call
    // finds it there already; with the passes swapped, the visible one would record no area
    // instead of two.
    for (bool visible : {true, false}) {
      // Set on the layer itself, as ShowLayer and HideLayer leave marks of their own; the Take
      // that follows drops anything this causes.
      bare->SetVisible(visible);
      e.Take();
      row.op(bare->ID());
      const Marks m = e.Take();
      EXPECT_EQ(m.composite, row.composite) << row.name << (visible ? " visible" : " hidden");
      EXPECT_EQ(SInt32(m.areas.size()), visible ? row.areasVisible : row.areasHidden)
          << row.name << (visible ? " visible" : " hidden");
    }
  }
}

TEST_F(EngineAttributes, ShowAndHideMarkTheAreaWhateverTheVisibility) {
  for (bool visible : {true, false}) {
    bare->SetVisible(visible);
    e.Take();
    e.ShowLayer(bare->ID());
    Marks m = e.Take();
    EXPECT_EQ(m.composite, 1);
    EXPECT_EQ(m.areas.size(), 1u);
    EXPECT_TRUE(e.IsLayerVisible(bare->ID()));
    // ShowLayer has just made the layer visible, so the starting state is restored; otherwise
    // hiding an already hidden layer would go untested.
    bare->SetVisible(visible);
    e.HideLayer(bare->ID());
    m = e.Take();
    EXPECT_EQ(m.composite, 1);
    EXPECT_EQ(m.areas.size(), 1u);
    EXPECT_FALSE(e.IsLayerVisible(bare->ID()));
  }
}

TEST_F(EngineAttributes, MovesMarkTheOldAndTheNewArea) {
  // Hidden layers record no area when moved, so the layer must be visible here.
  bare->SetVisible(true);
  const CRect before = bare->Bounds();
  e.MoveLayer(bare->ID(), 5, -1);
  Marks m = e.Take();
  ASSERT_EQ(m.areas.size(), 2u);
  EXPECT_TRUE(Same(m.areas[0], L(before)));
  // Top 1, left 2, bottom 3, right 4 moved by x 5 and y -1 gives top 0, left 7, bottom 2, right 9.
  EXPECT_TRUE(Same(m.areas[1], LongRect(0, 7, 2, 9)));
  // To the corner it is at: nothing at all.
  e.MoveLayerTo(bare->ID(), 7, 0);
  m = e.Take();
  EXPECT_TRUE(m.areas.empty());
  EXPECT_EQ(m.composite, 0);
  e.MoveLayerTo(bare->ID(), 0, 0);
  m = e.Take();
  ASSERT_EQ(m.areas.size(), 2u);
  EXPECT_TRUE(Same(m.areas[1], LongRect(0, 0, 2, 2)));
}

TEST_F(EngineAttributes, ReplacingPixelsMarksOnlyOnSuccess) {
  // 20 x 10 is exactly the size of the image layer.
  Source rgb(PlanarInfo(kImageModeRGBColor, 3, 20, 10));
  EXPECT_EQ(e.ReplaceLayerPixels(bare->ID(), &rgb, kMaskAdapterNone, 0), kIEActivityUnsuitableForNonImageLayer);
  EXPECT_EQ(e.ReplaceLayerPixels(image->ID(), nullptr, kMaskAdapterNone, 0), kIEBadParameter);
  // One Take checks both refusals: neither the wrong kind of layer nor the null source may have
  // marked anything.
  EXPECT_TRUE(e.Take().areas.empty());
  EXPECT_EQ(e.ReplaceLayerPixels(image->ID(), &rgb, kMaskAdapterNone, 0), kIENoError);
  const Marks m = e.Take();
  EXPECT_EQ(m.composite, 0);
  EXPECT_EQ(m.areas.size(), 1u);
}

// ---------------------------------------------------------------------------
// Engine-wide settings

TEST_F(EngineAttributes, OpacityOptionsAnswerWhetherTheSetChanged) {
  // The result says whether the value changed, so the first call shows that the option starts out
  // false, and repeating it answers false.
  EXPECT_TRUE(e.SetOpacityPrecalcedInAlphaBeforeBlending(true));
  EXPECT_FALSE(e.SetOpacityPrecalcedInAlphaBeforeBlending(true));
  EXPECT_TRUE(e.IsOpacityPrecalcedInAlphaBeforeBlending());
  EXPECT_TRUE(e.SetApplyOpacityToAccumulatedAlpha(true));
  EXPECT_FALSE(e.SetApplyOpacityToAccumulatedAlpha(true));
  EXPECT_TRUE(e.SetOpacityPrecalcedInAlphaBeforeBlending(false));
  // Switching the other option off leaves this one on: the two are kept separately.
  EXPECT_TRUE(e.IsApplyOpacityToAccumulatedAlpha());
  e.SetLayerPreviewRecacheTolerance(200);
  EXPECT_EQ(e.GetPreviewRecacheTolerance(), 200);
  e.MatchLayerPreviewRequestedDimensions(true);
  EXPECT_TRUE(e.GetMatchPreviewDimensions());
  e.SetBackgroundTransparent(true);
  EXPECT_TRUE(e.GetBackgroundTransparent());
  // Transparency alone does not end the white background; setting a colour does, even a default
  // one.
  EXPECT_TRUE(e.GetWhiteBackground());
  e.SetBackgroundColor(CColorInfo());
  EXPECT_FALSE(e.GetWhiteBackground());
  // None of them marks anything.
  const Marks m = e.Take();
  EXPECT_EQ(m.composite, 0);
  EXPECT_TRUE(m.areas.empty());
}

TEST_F(EngineAttributes, NullTransformIsTakenAndTransformsNeedLayers) {
  EXPECT_TRUE(e.SetCMM(nullptr));
  CImageEngine empty;
  EXPECT_TRUE(empty.SetCMM(nullptr));
  // The engine has no layers, so a transform that is not null is refused. The pointer is just some
  // non-null address.
  EXPECT_FALSE(empty.SetCMM(reinterpret_cast<ColorTransform*>(&empty)));  // never looked at
  // The refusal must not leave the engine claimed.
  EXPECT_FALSE(empty.Locked());
}

TEST_F(EngineAttributes, CanvasSizeResizesTheBottomLayerOnly) {
  const CRect other = image->Bounds();
  const SInt32 rowBytes = e.rowBytes();
  const SInt32 previewWidth = e.GetPreviewCanvasWidth();
  // The size is the one the canvas already has, so row bytes, preview width and the bottom layer
  // stay as they are.
  e.SetCanvasSize(40, 30, 4);
  EXPECT_EQ(e.GetPreviewCanvasWidth(), previewWidth);
  EXPECT_EQ(e.width(), 40);
  EXPECT_EQ(e.rowBytes(), rowBytes);
  EXPECT_EQ(bottom->Bounds().right, 40);

  // Grown to the right and down from the top-left anchor.
  std::vector<unsigned char> before(40 * 30, 9);
  // Fills the first colour plane with 9, a value that differs from the 255 expected in the added
  // area, so old and new pixels can be told apart.
  ASSERT_EQ(kIENoError, e.ChannelStore().WriteToChannel((*bottom)[0], 0, 40 * 30, before.data()));
  e.SetCanvasSize(50, 35, 0);
  EXPECT_EQ(e.width(), 50);
  EXPECT_EQ(e.height(), 35);
  EXPECT_EQ(e.rowBytes(), 64);  // 50 samples rounded up to 16
  EXPECT_EQ(e.GetPreviewCanvasWidth(), 50);
  EXPECT_EQ(e.GetPreviewCanvasHeight(), 35);
  EXPECT_EQ(e.planeBytes(), 64 * 35);
  const CRect b = bottom->Bounds();
  EXPECT_TRUE(b.left == 0 && b.top == 0 && b.right == 50 && b.bottom == 35);
  const CRect o = image->Bounds();
  EXPECT_TRUE(o.left == other.left && o.top == other.top && o.right == other.right && o.bottom == other.bottom);
  // These buffers are packed at 50 bytes a row, unlike the engine's 64, which is why pixels are
  // found at y * 50 + x.
  std::vector<unsigned char> colour(50 * 35), matte(50 * 35);
  ASSERT_EQ(kIENoError,
            e.ChannelStore().GetChannelFromRect(colour.data(), 50 * 35, CRect(0, 0, 35, 50), 50, (*bottom)[0]));
  ASSERT_EQ(kIENoError, e.ChannelStore().GetChannelFromRect(matte.data(), 50 * 35, CRect(0, 0, 35, 50), 50,
                                                            bottom->GetMatteChannel()));
  for (int y = 0; y < 35; ++y)
    for (int x = 0; x < 50; ++x) {
      // (39, 29) is the last old pixel. From x 40 or y 30 on, the colour is 255 and the matte 0,
      // so the added area is white but transparent.
      const bool old = x < 40 && y < 30;
      ASSERT_EQ(colour[size_t(y * 50 + x)], old ? 9 : 255) << x << "," << y;
      ASSERT_EQ(matte[size_t(y * 50 + x)], old ? 255 : 0) << x << "," << y;
    }
}

TEST_F(EngineAttributes, PlanarSixteenBitRowsHoldTwoBytesASample) {
  RecordingEngine deep;
  deep.Build(kImageModeGray16, 1, 10, 4);
  SPixelInfo info = PlanarInfo(kImageModeGray16, 1, 10, 4, 2);
  deep.CPixelEngine::Initialize(info, 0);
  auto* layer = new BareLayer(&deep);
  layer->SetBounds(CRect(0, 0, 4, 10));
  deep.AddLayer(layer, -1);
  deep.SetCanvasSize(13, 5, 0);
  EXPECT_EQ(deep.width(), 13);
  EXPECT_EQ(deep.rowBytes(), 32);  // 13 x 2 bytes, rounded up to 16
  EXPECT_EQ(deep.planeBytes(), 32 * 5);
  // The layer at the bottom follows the canvas even though it is no image layer: its position
  // decides, not its kind.
  EXPECT_EQ(layer->Bounds().right, 13);
}

// ---------------------------------------------------------------------------
// Names and queries

TEST_F(EngineAttributes, NamesAndUnicodeNames) {
  // 0x8E is é in the Mac Roman encoding, which is why the wide name below holds 0x00E9. The last
  // argument decides whether the wide name is set too.
  e.SetLayerName(image->ID(), std::string("Caf\x8E", 4), false);
  std::string name;
  e.GetLayerName(image->ID(), name);
  EXPECT_EQ(name, std::string("Caf\x8E", 4));
  // For a layer that exists the getter overwrites the string, here with an empty name, unlike for
  // an unknown id.
  CUniString u = CUniString::FromAscii("untouched");
  e.GetLayerUnicodeName(image->ID(), u);
  EXPECT_TRUE(u.IsEmpty());  // the wide name was not set
  e.SetLayerName(image->ID(), std::string("Caf\x8E", 4), true);
  e.GetLayerUnicodeName(image->ID(), u);
  const unsigned short cafe[] = {'C', 'a', 'f', 0x00E9};
  EXPECT_TRUE(u == CUniString(cafe, 4));
  // Characters beyond 16 bits keep their low 16 bits.
  e.SetLayerUnicodeName(image->ID(), std::wstring{L'A', wchar_t(0x1F600)});
  e.GetLayerUnicodeName(image->ID(), u);
  const unsigned short low[] = {'A', 0xF600};
  EXPECT_TRUE(u == CUniString(low, 2));
}

TEST_F(EngineAttributes, ChannelKeysBoundsAndPositions) {
  // Key -2 asks for the matte; keys from 0 up pick a colour channel, as the check of key 1 shows.
  EXPECT_EQ(e.ResolveChannelID(image->ID(), -2), image->GetMatteChannel());
  EXPECT_NE(image->GetMatteChannel(), -1);
  EXPECT_EQ(e.ResolveChannelID(image->ID(), 1), (*image)[1]);
  EXPECT_EQ(e.ResolveChannelID(bare->ID(), -2), -1);
  EXPECT_TRUE(e.BackgroundLayerHasMatte());
  EXPECT_EQ(e.GetLayerID(0), bottom->ID());
  EXPECT_EQ(e.GetLayerID(2), bare->ID());
  // Three layers have indices 0 to 2. One past the end and -1 both answer an invalid id instead of
  // failing.
  EXPECT_FALSE(e.GetLayerID(3).Valid());
  EXPECT_FALSE(e.GetLayerID(-1).Valid());
  const CRect b = e.GetLayerBounds(image->ID());
  EXPECT_TRUE(b.left == 10 && b.top == 5 && b.right == 30 && b.bottom == 15);
  EXPECT_EQ(e.GetLayerType(image->ID()), image->Type());
  LStream* out = nullptr;
  EXPECT_EQ(e.GetLayerChannelPixels(bare->ID(), CRect(0, 0, 1, 1), 0, &out, 0, 0),
            kIEActivityUnsuitableForNonImageLayer);
  // The rectangle is in canvas coordinates: 2 x 2 pixels at the layer's own corner, x 10, y 5.
  EXPECT_EQ(e.GetLayerChannelPixels(image->ID(), CRect(5, 10, 7, 12), 0, &out, 0, 0), kIENoError);
  ASSERT_NE(out, nullptr);
  // On success the caller owns the stream.
  delete out;
  CRect clip(1, 1, 2, 2);
  e.SetClipRect(image->ID(), clip);
  ASSERT_NE(e.GetClipRect(image->ID()), nullptr);
  EXPECT_EQ(e.GetClipRect(image->ID())->right, 2);
}

TEST_F(EngineAttributes, NestedPublicOperationKeepsTheOuterClaim) {
  // Claims the engine for the whole test, so each call below runs as a nested operation that must
  // neither be refused nor release this claim.
  CPixelEngineOwnership outer(&e);
  ASSERT_TRUE(e.Locked());
  e.SetLayerOpacity(image->ID(), 0.5);
  e.MoveLayer(image->ID(), 1, 1);
  // Leaving through an exception is the harder case: unwinding the inner operation must keep the
  // outer claim as well.
  EXPECT_THROW(e.SetLayerOpacity(image->ID(), 3.0), ie_debuggingException);
  EXPECT_TRUE(e.Locked());
  EXPECT_EQ(e.GetOwner(), UInt32(kOwnerSelf));
}

TEST_F(EngineAttributes, RebuildingPreviewsDropsEveryCachedTile) {
  // One image layer and one plain layer get a tile, so the rebuild has to reach both kinds.
  image->SetPreviewTile(new CTile());
  bare->SetPreviewTile(new CTile());
  e.RebuildLayerPreviews();
  EXPECT_EQ(image->GetPreviewTile(), nullptr);
  EXPECT_EQ(bare->GetPreviewTile(), nullptr);
}

}  // namespace
