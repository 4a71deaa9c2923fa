// The layer base: defaults, blend procedures by depth, attributes, dirty
// areas widened by effects, clipping paths, spot channels, keyed data,
// ownership transfer, and the engine's access to effect parameters by id.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "LayerTestSupport.h"
#include "effects/CLayerEffectsCollection.h"
#include "engine/CImageLayer.h"
#include "foundation/LHandleStream.h"
#include "paths/CPath.h"
#include "pixels/CTile.h"
#include "pixels/SChannelInfo.h"
#include "toolbox/testing.h"

using enginetest::BareLayer;
using enginetest::RecordingEngine;
using enginetest::SameRect;
using enginetest::ThrownText;

namespace {

// A layer in the engine's stack (the engine releases it).
BareLayer* AddBare(CImageEngine& e, const CRect& bounds, bool visible = true) {
  // Not released by the caller, who may use the pointer only as long as the engine keeps the
  // layer. Tests that count marks call Forget after the setup, so that marks made here don't enter
  // the count.
  auto* l = new BareLayer(&e);
  l->SetBounds(bounds);
  l->SetVisible(visible);
  e.AddLayer(l, -1);
  return l;
}

CLayerEffectsCollection* OuterShadow(double angle, double distance, double blur) {
  auto* fx = new CLayerEffectsCollection();
  fx->EnableOuterShadow(true);
  // Without this the engine's global angle would be used and the angle passed in would have no
  // effect.
  fx->SetOuterShadowUsersGlobalAngle(false);
  fx->SetOuterShadowAngle(angle);
  fx->SetOuterShadowDistance(distance);
  fx->SetOuterShadowBlur(blur);
  return fx;
}

}  // namespace

TEST(LayerBase, DefaultsOfALayerMadeWithAnEngine) {
  RecordingEngine e;
  BareLayer l(&e);
  EXPECT_NE(-1, SInt32(l.ID()));
  EXPECT_EQ(1.0, l.Opacity());
  EXPECT_EQ(255, l.GetFillOpacity());
  EXPECT_EQ(0, l.Mode());
  EXPECT_EQ(0, l.Type());
  EXPECT_TRUE(l.GetUnderEffectsVisible() && l.GetLayerContentVisible() && l.GetOverEffectsVisible());
  EXPECT_EQ(nullptr, l.GetLayerEffects());
  EXPECT_EQ(-1, l.GetMatteChannel());
  EXPECT_EQ(-1, l.GetCurrentClippingPathIndex());
  EXPECT_EQ(0, l.CountSpotChannels());
  EXPECT_FALSE(l.IsVisible());
  EXPECT_FALSE(l.IsImageLayer());
  // A layer needs no engine: its ID is then -1, and blend procedures are still answered. Many
  // tests below rely on this.
  BareLayer alone(nullptr);
  EXPECT_EQ(-1, SInt32(alone.ID()));
  EXPECT_EQ(&blendmodes::normal, alone.BlendFunction(0));
}

TEST(LayerBase, BlendProceduresByDepthAlwaysAnswerAProcedure) {
  RecordingEngine e8;
  BareLayer l(&e8);
  l.SetMode(kMultiplyBlend);
  // -1 asks for the layer's own mode; any other number is looked up as given, without touching the
  // layer's mode.
  EXPECT_EQ(&blendmodes::multiply, l.BlendFunction(-1));
  EXPECT_EQ(&blendmodes::screen, l.BlendFunction(kScreenBlend));
  EXPECT_EQ(&blendmodes::normal, l.BlendFunction(17));
  // Effect modes are numbered past the layer modes, which end at 26, and come from a table of
  // their own. 29 has no procedure of another kind and answers normal.
  EXPECT_EQ(&fxblendmodes::multiply, l.EffectBlendFunction(34));
  EXPECT_EQ(&fxblendmodes::darken, l.EffectBlendFunction(28));
  EXPECT_EQ(&fxblendmodes::normal, l.EffectBlendFunction(29));
  // The empty slots fall back to normal of the depth.
  EXPECT_EQ(&blendmodes::normal, l.BlendFunction(20));
  EXPECT_EQ(&fxblendmodes::normal, l.EffectBlendFunction(27 + 18));

  RecordingEngine e16(kImageModeRGB48, 3, 20, 10, 2);
  ASSERT_EQ(16, e16.depth());
  BareLayer deep(&e16);
  EXPECT_EQ(&blendmodes::normal16, deep.BlendFunction(0));
  deep.SetMode(kMultiplyBlend);
  // The same mode that gave multiply at 8 bits gives normal16 here, so the depth of the engine
  // decides as well as the mode.
  EXPECT_EQ(&blendmodes::normal16, deep.BlendFunction(-1));
  // Walks the 27 slots of the table; a caller may use the answer without a null check.
  for (SInt32 m = 0; m < 27; ++m) EXPECT_NE(nullptr, deep.BlendFunction(m)) << m;
}

TEST(LayerBase, ModesOutsideTheTableAndPhotoshopKeys) {
  BareLayer l(nullptr);
  // Valid modes are 0 to 26, so 27 is the first one past the end.
  for (SInt32 bad : {27, -1, 1000}) {
    l.SetMode(bad);
    EXPECT_EQ(0, l.Mode()) << bad;
  }
  // Keys of the document column, by hand from the table.
  EXPECT_EQ(0x6D756C20u, PhotoshopBlendKey(kMultiplyBlend));  // 'mul '
  EXPECT_EQ(0x684D6978u, PhotoshopBlendKey(kHardMixBlend));   // 'hMix'
  // Mode 18 shares the key of normal, so it cannot be recovered from a document by its key.
  EXPECT_EQ(0x6E6F726Du, PhotoshopBlendKey(18));              // 'norm' for add
  EXPECT_EQ(kColorDodgeBlend, BlendModeFromPhotoshopKey(0x64697620u));  // 'div '
  EXPECT_EQ(0, BlendModeFromPhotoshopKey(0x12345678u));
}

TEST(LayerBase, OpacitiesAndMoves) {
  BareLayer l(nullptr);
  // Handed over to the layer, which drops it when it goes stale. From then on the test only
  // compares the pointer and never follows it.
  auto* tile = new CTile();
  l.SetPreviewTile(tile);
  l.SetOpacity(1.0);  // the current value keeps the tile
  EXPECT_EQ(tile, l.GetPreviewTile());
  // NaN is the awkward one: it is neither below 0 nor above 1, so a plain test for values outside
  // the range would let it through.
  for (double bad : {1.5, -0.1, std::numeric_limits<double>::quiet_NaN()}) {
    l.SetOpacity(bad);
    EXPECT_EQ(1.0, l.Opacity());
  }
  EXPECT_EQ(tile, l.GetPreviewTile());
  l.SetOpacity(0.25);
  EXPECT_EQ(0.25, l.Opacity());
  EXPECT_EQ(nullptr, l.GetPreviewTile());

  const struct {
    double p;
    int fill;
  } cases[] = {{0.5, 127}, {2.0, 255}, {-1.0, 0}, {1.0, 255}};
  // The share is clamped to 0 to 1 and the product cut, not rounded: 0.5 x 255 = 127.5 gives 127.
  for (const auto& c : cases) {
    l.SetFillOpacityPercentage(c.p);
    EXPECT_EQ(c.fill, l.GetFillOpacity()) << c.p;
  }
  l.SetFillOpacityPercentage(0.5);
  // The percentage is worked out from the stored byte, so 0.5 reads back as about 0.498.
  EXPECT_DOUBLE_EQ(127.0 / 255.0, l.GetFillOpacityPercentage());

  l.SetBounds(CRect(0, 0, 50, 40));
  // Horizontal first, then vertical, the reverse of CRect's order. Left becomes 10 and top 20; the
  // height of 50 and width of 40 stay, which gives bottom 70 and right 50.
  l.MoveTo(10, 20);
  EXPECT_TRUE(SameRect(l.Bounds(), 20, 10, 70, 50));
  // Relative to the present place: left 10 - 5 = 5, top 20 + 3 = 23.
  l.Move(-5, 3);
  EXPECT_TRUE(SameRect(l.Bounds(), 23, 5, 73, 45));

  l.SetUnicodeName(std::string("Caf\x8E"));  // Mac OS Roman e acute
  std::wstring wide;
  l.GetUnicodeName(wide);
  EXPECT_EQ(std::wstring(L"Caf\u00E9"), wide);
  std::string narrow;
  l.GetName(narrow);
  // The two names are separate: setting the Unicode name, even from a narrow string, leaves the
  // plain one empty.
  EXPECT_EQ("", narrow);
}

TEST(LayerBase, VisibilityBitsDropTheTileOnlyOnAChange) {
  BareLayer l(nullptr);
  auto* tile = new CTile();
  l.SetPreviewTile(tile);
  EXPECT_TRUE(l.SetLayerContentVisible(true));
  EXPECT_EQ(tile, l.GetPreviewTile());
  // The answer is the new state and not a sign of success: setting true answered true, setting
  // false answers false.
  EXPECT_FALSE(l.SetLayerContentVisible(false));
  EXPECT_EQ(nullptr, l.GetPreviewTile());
  EXPECT_FALSE(l.GetLayerContentVisible());
  EXPECT_TRUE(l.GetUnderEffectsVisible());
  EXPECT_FALSE(l.SetOverEffectsVisible(false));
  EXPECT_FALSE(l.GetOverEffectsVisible());
}

TEST(LayerBase, DirtyRectanglesWidenedByEffects) {
  RecordingEngine e;
  BareLayer* l = AddBare(e, CRect(0, 0, 100, 100));
  l->SetLayerEffects(OuterShadow(120, 10, 5));
  // Drops the marks left by the setup, so that the two counted below come from GetDirtyRectangles
  // alone.
  e.Forget();
  l->GetDirtyRectangles();
  // cos 120 = -0.5: dx = -round(-5) = 5; sin 120 = 0.866: dy = round(8.66) = 9;
  // margin trunc(5.5) = 5.
  ASSERT_EQ(2u, e.marks.size());
  EXPECT_TRUE(SameRect(e.marks[0], 0, 0, 100, 100));
  // The bounds moved by the shadow, then widened: top 9 - 5 = 4, left 5 - 5 = 0, bottom 109 + 5 =
  // 114, right 105 + 5 = 110.
  EXPECT_TRUE(SameRect(e.marks[1], 4, 0, 114, 110));

  // Blur 1: margin 2.
  l->SetLayerEffects(OuterShadow(120, 10, 1));
  e.Forget();
  l->GetDirtyRectangles();
  ASSERT_EQ(2u, e.marks.size());
  // A blur of 1 would give a margin of 1, so the margin has a floor of 2. With the same shift as
  // before: 9 - 2 = 7, 5 - 2 = 3, 109 + 2 = 111, 105 + 2 = 107.
  EXPECT_TRUE(SameRect(e.marks[1], 7, 3, 111, 107));

  // The global angle of a new engine (135): right and down.
  auto* global = OuterShadow(0, 10, 0);
  // The layer's own angle of 0 would shift the area by 10 to the left and not at all downwards, so
  // the rectangle below shows which angle was used.
  global->SetOuterShadowUsersGlobalAngle(true);
  l->SetLayerEffects(global);
  e.Forget();
  l->GetDirtyRectangles();
  ASSERT_EQ(2u, e.marks.size());
  // dx = -round(cos 135 x 10) = 7, dy = round(sin 135 x 10) = 7, margin 2.
  EXPECT_TRUE(SameRect(e.marks[1], 5, 5, 109, 109));

  // A glow of blur 0 widens by 2 on every side; an empty layer uses the
  // engine's bounds.
  auto* glow = new CLayerEffectsCollection();
  glow->EnableOuterGlow(true);
  glow->SetOuterGlowBlur(0);
  l->SetLayerEffects(glow);
  l->SetBounds(CRect());
  e.Forget();
  l->GetDirtyRectangles();
  ASSERT_EQ(2u, e.marks.size());
  EXPECT_TRUE(SameRect(e.marks[0], 0, 0, 100, 200));
  // The widened area may reach past the canvas; it is marked with its negative corner and not cut
  // to the engine's bounds.
  EXPECT_TRUE(SameRect(e.marks[1], -2, -2, 102, 202));
}

TEST(LayerBase, ClippingPathsAndCurrentIndex) {
  BareLayer l(nullptr);
  CPath path;
  l.AppendClippingPath(nullptr);
  EXPECT_EQ(0, l.GetClippingPathCount());
  l.AppendClippingPath(&path);
  // The first path appended becomes the current one; before that the index is -1.
  EXPECT_EQ(0, l.GetCurrentClippingPathIndex());
  l.AppendClippingPath(&path);
  // The layer keeps a copy, so the caller's path may live on the stack and be appended twice.
  EXPECT_NE(&path, l.GetClippingPath(1));
  // An index past the end is ignored and the current path stays.
  l.SetCurrentClippingPath(5);
  EXPECT_EQ(0, l.GetCurrentClippingPathIndex());
  l.SetCurrentClippingPath(1);
  EXPECT_EQ(l.GetClippingPath(1), l.GetCurrentClippingPath());
  EXPECT_EQ(nullptr, l.GetClippingPath(2));
  BareLayer other(nullptr);
  other.TransferClippingPaths(l);
  EXPECT_EQ(2, other.GetClippingPathCount());
  EXPECT_EQ(1, other.GetCurrentClippingPathIndex());
  // Despite its name the transfer leaves the source with its two paths, unlike TransferOwnerShip,
  // which leaves the donor nothing to free.
  EXPECT_EQ(2, l.GetClippingPathCount());
  l.ClearClippingPaths();
  EXPECT_EQ(-1, l.GetCurrentClippingPathIndex());
  EXPECT_EQ(nullptr, l.GetCurrentClippingPath());
}

TEST(LayerBase, SpotChannelsByPositionAndName) {
  RecordingEngine e;
  {
    BareLayer l(&e);
    // Set before any record is added, because the channels take their size from the bounds: 10
    // high and 20 wide.
    l.SetBounds(CRect(0, 0, 10, 20));
    auto named = [](const char* n) {
      auto* info = new SChannelInfo();
      info->SetName(n);
      return info;
    };
    l.AddSpotChannelRecord(named("a"), -1);
    // Any negative position appends, not just -1. The order runs a, then a b, and after the
    // insertion at 0, c a b.
    l.AddSpotChannelRecord(named("b"), -7);
    l.AddSpotChannelRecord(named("c"), 0);
    ASSERT_EQ(3, l.CountSpotChannels());
    EXPECT_STREQ("c", l.GetSpotChannel(0)->GetName());
    EXPECT_STREQ("a", l.GetSpotChannel(1)->GetName());
    EXPECT_STREQ("b", l.GetSpotChannel(2)->GetName());
    // Past the end the record getter answers null, while the key getter throws for the same index
    // further down.
    EXPECT_EQ(nullptr, l.GetSpotChannel(3));
    const SInt32 key = l.GetSpotChannelID(1);
    EXPECT_EQ(key, l.GetSpotChannelKeyByName("a"));
    EXPECT_EQ(SInt32(l.GetSpotChannel(1)->GetID()), key);
    EXPECT_EQ(20, e.ChannelStore().GetChannelWidth(key));
    EXPECT_EQ(10, e.ChannelStore().GetChannelHeight(key));
    // The explicit std::string picks the lookup by name, which answers -1 for an unknown name and
    // does not throw.
    EXPECT_EQ(-1, l.GetSpotChannelID(std::string("zz")));
    EXPECT_EQ("GetSpotChannelID:zeroBasedIndex[3] range check error (range= [0:3])", ThrownText([&] { l.GetSpotChannelID(3); }));
    LHandleStream dummy(LStream::kBigEndian);
    LStream* out = &dummy;
    EXPECT_EQ(kIEBadParameter, l.GetSpotChannelPixels(CRect(0, 0, 1, 1), "a", nullptr, 0, 0));
    EXPECT_EQ(kIEEmptyChannel, l.GetSpotChannelPixels(CRect(0, 0, 1, 1), "zz", &out, 0, 0));
    EXPECT_EQ(nullptr, out);
    // The refused requests above left no channel behind.
    EXPECT_EQ(3, e.ChannelStore().ChannelCount());
  }
  // The layer's channels go with it.
  EXPECT_EQ(0, e.ChannelStore().ChannelCount());
}

TEST(LayerBase, KeyedDataKeepsTheCallersMarker) {
  BareLayer l(nullptr);
  LHandleStream in(LStream::kBigEndian);
  const unsigned char bytes[5] = {1, 2, 3, 4, 5};
  in.WriteData(bytes, 5);
  // Off the start on purpose: all five bytes must be stored, not just those after the marker, and
  // the marker must be put back at 2.
  in.SetMarker(2, LStream::kFromStart);
  l.SetLayerData(0x41424344u, in);
  EXPECT_EQ(2, in.GetMarker());

  LHandleStream out(LStream::kBigEndian);
  const unsigned char lead[3] = {9, 9, 9};
  out.WriteData(lead, 3);
  // Writes at the marker, after the three lead bytes, and returns the marker to where the data
  // begins, so the caller can read on at once.
  EXPECT_TRUE(l.GetLayerData(0x41424344u, out));
  EXPECT_EQ(3, out.GetMarker());
  unsigned char back[5] = {};
  out.ReadData(back, 5);
  EXPECT_EQ(0, std::memcmp(bytes, back, 5));
  EXPECT_FALSE(l.GetLayerData(0x41424345u, out));

  // Memory short: the store refuses loudly and keeps the entry it had.
  LHandleStream big(LStream::kBigEndian);
  const std::vector<unsigned char> many(5000, 7);
  big.WriteData(many.data(), SInt32(many.size()));
  // 5,000 bytes of data ask for a block of 5,002, which is over this limit. The limit is lifted
  // right after the call, as it would hit any other large allocation too.
  tbtest::FailAllocationsOver(4096);
  EXPECT_EQ("alloc:insufficient RAM to garner 5002 bytes.", ThrownText([&] { l.SetLayerData(0x41424344u, big); }));
  tbtest::FailAllocationsOver(-1);
  // The marker stands at the end of the stream, where writing left it, even though the call threw.
  EXPECT_EQ(5000, big.GetMarker());
  LHandleStream check(LStream::kBigEndian);
  EXPECT_TRUE(l.GetLayerData(0x41424344u, check));
  EXPECT_EQ(5, check.GetLength());

  LHandleStream empty(LStream::kBigEndian);
  // Storing an empty stream removes the entry, so the key is then unknown.
  l.SetLayerData(0x41424344u, empty);
  EXPECT_FALSE(l.GetLayerData(0x41424344u, out));
}

TEST(LayerBase, EffectSetsAndTheirPreviewTile) {
  BareLayer l(nullptr);
  l.SetLayerEffects(OuterShadow(30, 4, 2));
  auto* tile = new CTile();
  l.SetPreviewTile(tile);
  // Another object with the same values: sets are compared by content, not by address.
  l.SetLayerEffects(OuterShadow(30, 4, 2));  // equal: the tile stays
  EXPECT_EQ(tile, l.GetPreviewTile());
  l.SetLayerEffects(OuterShadow(31, 4, 2));
  EXPECT_EQ(nullptr, l.GetPreviewTile());
  // The getter hands out a copy that the caller owns and must give back through Release.
  std::unique_ptr<CLayerEffectsCollection> copy(l.GetLayerEffects());
  ASSERT_NE(nullptr, copy);
  double angle = 0;
  EXPECT_TRUE(copy->GetOuterShadowAngle(angle));
  EXPECT_EQ(31.0, angle);
  copy->Release();
  // The pointer is taken out of the unique_ptr because Release has already given up the copy;
  // otherwise it would be deleted a second time.
  copy.release();

  // Layer setters by their rule: the outer shadow blur drops the tile, the
  // inner shadow blur keeps it; an equal opacity changes nothing.
  l.SetPreviewTile(new CTile());
  EXPECT_TRUE(l.SetInnerShadowBlur(3));
  EXPECT_NE(nullptr, l.GetPreviewTile());
  EXPECT_TRUE(l.SetOuterShadowBlur(3));
  EXPECT_EQ(nullptr, l.GetPreviewTile());
  l.SetPreviewTile(new CTile());
  SInt32 opacity = 0;
  // Reads the present value first, so that the setter below is given an equal one.
  ASSERT_TRUE(l.GetOuterShadowOpacity(opacity));
  EXPECT_TRUE(l.SetOuterShadowOpacity(opacity));
  EXPECT_NE(nullptr, l.GetPreviewTile());

  // The outer shadow's contour always drops the tile.
  EXPECT_TRUE(l.SetOuterShadowContour(nullptr));
  EXPECT_EQ(nullptr, l.GetPreviewTile());

  BareLayer none(nullptr);
  // Without an effect set the raw getter falls back to 255. The ordinary getter answers false and
  // leaves the caller's variable as it was, and a setter answers false too.
  EXPECT_EQ(255, none.GetRawOuterGlowOpacity());
  SInt32 v = 42;
  EXPECT_FALSE(none.GetOuterGlowOpacity(v));
  EXPECT_EQ(42, v);
  EXPECT_FALSE(none.SetOuterShadowNoise(3));
}

TEST(LayerBase, TransferOwnershipHandsEverythingOver) {
  RecordingEngine e;
  // Ended by Release at the bottom, once the donor on the stack is gone.
  auto* to = new BareLayer(&e);
  {
    BareLayer from(&e);
    from.SetBounds(CRect(1, 2, 11, 22));
    from.SetName("from");
    from.SetVisible(true);
    from.SetOpacity(0.5);
    from.SetMode(kScreenBlend);
    from.SetLayerEffects(OuterShadow(10, 1, 1));
    CPath path;
    from.AppendClippingPath(&path);
    from.AddSpotChannelRecord(new SChannelInfo(), -1);
    from.SetPreviewTile(new CTile());
    to->TransferOwnerShip(from);
    // The receiver takes over the ID as well, so two live layers carry the same one until the
    // donor dies.
    EXPECT_EQ(from.ID(), to->ID());
  }
  // The donor's destruction freed nothing the receiver holds.
  EXPECT_EQ(1, e.ChannelStore().ChannelCount());
  EXPECT_EQ(1, to->CountSpotChannels());
  EXPECT_EQ(1, to->GetClippingPathCount());
  EXPECT_NE(nullptr, to->GetPreviewTile());
  EXPECT_NE(nullptr, to->EffectSet());
  std::string name;
  to->GetName(name);
  EXPECT_EQ("from", name);
  EXPECT_TRUE(SameRect(*to->GetClipRect(), 1, 2, 11, 22));
  EXPECT_EQ(kScreenBlend, to->Mode());
  // The blend procedure must follow the mode that came over, not the one the receiver was made
  // with.
  EXPECT_EQ(&blendmodes::screen, to->BlendFunction(-1));
  to->Release();
  // The spot channel belonged to the receiver alone, so its release empties the store.
  EXPECT_EQ(0, e.ChannelStore().ChannelCount());
}

TEST(LayerBase, BaseRefusals) {
  BareLayer l(nullptr);
  // These operations have no default in the base: a layer type that lacks its own version throws
  // when they are called.
  EXPECT_EQ("You should override CLayer::Rotate(T90Rotation)!!!", ThrownText([&] { l.Rotate(k180); }));
  EXPECT_EQ("You should override CLayer::Rotate!!!", ThrownText([&] { l.Rotate(0, 0, 1.0); }));
  EXPECT_EQ("Ahem. You should probably override CLayer::Merge!!!", ThrownText([&] { l.Merge(&l); }));
  // The base layer has no channels, so even index 0 is out of range.
  EXPECT_EQ("operator[]:idx (0) out of range (0)", ThrownText([&] { (void)l[0]; }));
}

// ---- The engine's access to effect parameters by layer id ----

class EffectAccess : public ::testing::Test {
protected:
  void SetUp() override {
    tbtest::Reset();
    layer = AddBare(e, CRect(0, 0, 100, 100));
    // The counts in the tests below rest on this set: a shadow and an inner glow, both enabled,
    // give three marks for each GetDirtyRectangles, the bounds first, then the shadow, then the
    // glow.
    auto* fx = new CLayerEffectsCollection();
    fx->SetOuterShadowOpacity(75);
    fx->EnableOuterShadow(true);
    fx->SetOuterShadowBlur(20);
    fx->EnableInnerGlow(true);
    fx->SetInnerGlowBlur(20);
    fx->SetOuterShadowUsersGlobalAngle(true);
    layer->SetLayerEffects(fx);
    e.Forget();
  }
  void TearDown() override { tbtest::Reset(); }
  RecordingEngine e;
  // Not owned: the engine above releases the layer with its stack.
  BareLayer* layer = nullptr;
};

TEST_F(EffectAccess, CompareRuleMarksOnlyAChange) {
  // The value from SetUp again: the call succeeds, but nothing is marked and the preview stays
  // clean.
  EXPECT_TRUE(e.SetOuterShadowOpacity(layer->ID(), 75));
  EXPECT_EQ(0, e.previewDirty);
  EXPECT_TRUE(e.marks.empty());
  EXPECT_TRUE(e.SetOuterShadowOpacity(layer->ID(), 50));
  EXPECT_EQ(1, e.previewDirty);
  // One GetDirtyRectangles: the bounds, the shadow's and the glow's areas.
  EXPECT_EQ(3u, e.marks.size());
  SInt32 now = 0;
  EXPECT_TRUE(e.GetOuterShadowOpacity(layer->ID(), now));
  EXPECT_EQ(50, now);

  // An unknown ID is refused, and so is a known layer without an effect set, tried next.
  EXPECT_FALSE(e.SetOuterShadowOpacity(CLayerID(12345), 50));
  BareLayer* bare = AddBare(e, CRect(0, 0, 10, 10));
  e.Forget();
  EXPECT_FALSE(e.SetOuterShadowOpacity(bare->ID(), 50));
  // The area rule answers true although nothing was set.
  EXPECT_TRUE(e.SetOuterShadowNoise(bare->ID(), 5));
  EXPECT_TRUE(e.marks.empty());
}

TEST_F(EffectAccess, BlurAndDistanceMarkBeforeAndAfter) {
  // Outer shadow blur 20 -> 5: the 20-pixel reach, then the 5-pixel reach.
  EXPECT_TRUE(e.SetOuterShadowBlur(layer->ID(), 5));
  // Each GetDirtyRectangles marks bounds, shadow and inner glow.
  ASSERT_EQ(6u, e.marks.size());
  double distance = -1;
  ASSERT_TRUE(layer->GetOuterShadowDistance(distance));
  // Width is used because the shadow's shift cancels out of it: 100 + 2 x 20 = 140 in the first
  // pass, 100 + 2 x 5 = 110 in the second.
  EXPECT_EQ(e.marks[1].Width() - 100, 2 * 20);
  EXPECT_EQ(e.marks[4].Width() - 100, 2 * 5);
  e.Forget();
  // Inner glow blur 20 -> 5: only after.
  EXPECT_TRUE(e.SetInnerGlowBlur(layer->ID(), 5));
  ASSERT_EQ(3u, e.marks.size());
  EXPECT_TRUE(SameRect(e.marks[2], -5, -5, 105, 105));
  e.Forget();
  // Distance: marked before and after even when unchanged, no preview.
  EXPECT_TRUE(e.SetOuterShadowDistance(layer->ID(), distance));
  // Two passes of three marks each.
  EXPECT_EQ(6u, e.marks.size());
  EXPECT_EQ(0, e.previewDirty);
}

TEST_F(EffectAccess, GlobalAngleVisibilityAndColours) {
  double angle = 0;
  EXPECT_TRUE(e.GetOuterShadowAngle(layer->ID(), angle));
  // The set uses the global angle, so the getter answers the engine's 135 and not the set's own
  // value.
  EXPECT_EQ(135.0, angle);

  layer->SetVisible(false);
  // Changes the flag without marking anything on this hidden layer; the public setter, called on
  // the visible layer below, marks one full pass.
  e.PrivateSetLayerContentVisible(layer->ID(), false);
  EXPECT_FALSE(layer->GetLayerContentVisible());
  EXPECT_TRUE(e.marks.empty());
  layer->SetVisible(true);
  e.SetLayerContentVisible(layer->ID(), false);
  EXPECT_EQ(3u, e.marks.size());
  EXPECT_FALSE(e.GetLayerContentVisible(layer->ID()));
  // An unknown ID answers false, just as hidden content does, so false alone does not prove that
  // the layer exists.
  EXPECT_FALSE(e.GetLayerContentVisible(CLayerID(777)));

  e.Forget();
  const Ink red(65535, 0, 0, 0, kDisplayRGBColorMode);
  EXPECT_TRUE(e.SetInnerShadowBlendColor(layer->ID(), red));
  EXPECT_EQ(1, e.previewDirty);
  Ink back;
  EXPECT_TRUE(e.GetInnerShadowBlendColor(layer->ID(), back));
  EXPECT_FALSE(back != red);
  std::unique_ptr<CLayerEffectsCollection> copy(e.GetLayerEffects(layer->ID()));
  EXPECT_NE(nullptr, copy);
  // EXPECT_NE does not stop the test, hence the null check. The pointer leaves the unique_ptr
  // before Release, so the copy is given up only once.
  if (copy) copy.release()->Release();
  EXPECT_EQ(nullptr, e.GetLayerEffects(CLayerID(777)));
}
