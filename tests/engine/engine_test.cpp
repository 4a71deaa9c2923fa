// The engine object and its layer stack: defaults, ids from a fixed time
// source, result-code names, the registry and the memory purge across
// engines, the stack's placement and move rules, deletion, substitution,
// merging, nested guards, and a seeded run of random stack operations
// checked after each step against a plain list model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <list>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/CPrivateImageEngine.h"
#include "EngineTestSupport.h"
#include "foundation/CException.h"
#include "foundation/PurgeRegistry.h"
#include "toolbox/testing.h"

namespace {

// A layer with a rectangle and a name; it can be told to refuse merges and
// to act as an alias of another layer.
class TestLayer : public enginetest::BareLayer {
public:
  // The bounds and visibility set here matter to the tests: an engine refuses an empty first
  // layer, a hidden layer is neither hit nor merged, and several tests then shrink or hide a layer
  // from this common start.
  TestLayer(CPrivateImageEngine& e, char name, bool alias = false) : BareLayer(&e), mName(name) {
    SetLayerType(kImageLayer);
    SetAlias(alias);
    SetVisible(true);
    SetBounds(CRect(0, 0, 10, 10));
    ++sLive;
  }
  // The count falls here and nowhere else, so comparing sLive before and after an engine call
  // shows whether the engine really destroyed the layers it held.
  ~TestLayer() override { --sLive; }
  CLayerID TargetLayerID() const override { return mTarget; }
  // The cast is unchecked, so the engines in these tests must hold TestLayer objects and nothing
  // else. A name is recorded after both refusal checks, so mMerged lists the accepted layers in
  // the order they were combined.
  bool Merge(CLayer* above) override {
    const char name = static_cast<TestLayer*>(above)->mName;
    if (!mMerges || mRefuses.find(name) != std::string::npos) return false;
    mMerged.push_back(name);
    return true;
  }
  using CLayer::SetGroupWithPreviousState;
  char mName;
  std::string mRefuses;
  CLayerID mTarget;
  bool mMerges = true;
  std::string mMerged;
  // Shared by the layers of all engines; a test therefore notes the value at its start and
  // compares with that instead of with zero.
  static int sLive;
};
int TestLayer::sLive = 0;

class EngineTest : public ::testing::Test {
protected:
  void SetUp() override {
    tbtest::Reset();
    // The three functions give the time, the clock and the random number, in that order. Fixed
    // values make ids predictable: layer ids here start from 0x5A5A1234 ^ 0xF00 = 0x5A5A1D34 with
    // the low byte cleared, so small numbers such as 42 cannot be the id of a layer and serve as
    // unknown ids.
    idsource::Set({[] { return 0x5A5A1234u; }, [] { return 0x00000F00u; }, [] { return 7u; }});
  }
  void TearDown() override {
    // The fixed source is global and must be taken away again, or later tests would draw their ids
    // from it.
    idsource::Reset();
    tbtest::Reset();
  }
  // Reads the stack in the engine's own order, bottom first, so the leftmost letter is the lowest
  // layer.
  static std::string Names(const CPrivateImageEngine& e) {
    std::string s;
    for (CLayer* l : e.Layers()) s += static_cast<TestLayer*>(l)->mName;
    return s;
  }
  // Adds layers named by `names`, bottom first.
  static std::vector<TestLayer*> Stack(CImageEngine& e, const std::string& names) {
    // The returned pointers are borrowed: the engine destroys a layer when it is deleted, and the
    // rest when it ends itself, so a pointer must not be followed after its layer has gone.
    std::vector<TestLayer*> layers;
    for (char c : names) {
      layers.push_back(new TestLayer(e, c));
      e.AddLayer(layers.back(), -1);
    }
    return layers;
  }
};

TEST_F(EngineTest, NewEngineDefaults) {
  CImageEngine e;
  EXPECT_EQ(135, e.GetGlobalAngle());
  EXPECT_EQ(30, e.GetGlobalAltitude());
  EXPECT_FALSE(e.GetCurrentLayer().Valid());
  EXPECT_TRUE(e.EffectsOn());
  EXPECT_TRUE(e.GetUpdateScaledPreview());
  EXPECT_TRUE(e.GetWhiteBackground());
  EXPECT_FALSE(e.GetBackgroundTransparent());
  EXPECT_EQ(0, e.GetInterpolationMethod());
  EXPECT_EQ(2.0, e.GetFilterSupport());
  EXPECT_EQ(10, e.GetPreviewRecacheTolerance());
  EXPECT_EQ(0, e.GetMaxBlurMargin());
  EXPECT_EQ(0, e.GetLayerCount());
  EXPECT_EQ(0, e.GetAlphaCount());
  EXPECT_EQ(0, e.GetClippingPathCount());
  EXPECT_EQ(3, e.GetWidthUnit());
  EXPECT_EQ(3, e.GetHeightUnit());
  EXPECT_EQ(1, e.width());
  EXPECT_EQ(1, e.height());
  EXPECT_EQ(0xFFFFFFFFFFFFFFFFull, e.GetImageSettingsID().Value());
}

TEST_F(EngineTest, SettingsAnswerWhetherTheyChanged) {
  CImageEngine e;
  // The setter answers true when the value really changes, which is why the same call gives true
  // and then false.
  EXPECT_TRUE(e.PrivateSetOpacityPrecalcedInAlphaBeforeBlending(true));
  EXPECT_FALSE(e.PrivateSetOpacityPrecalcedInAlphaBeforeBlending(true));
  EXPECT_TRUE(e.IsOpacityPrecalcedInAlphaBeforeBlending());
  EXPECT_TRUE(e.PrivateSetApplyOpacityToAccumulatedAlpha(true));
  // Clearing the first flag must leave the second one set; the next line shows that the two are
  // stored apart.
  EXPECT_TRUE(e.PrivateSetOpacityPrecalcedInAlphaBeforeBlending(false));
  EXPECT_TRUE(e.IsApplyOpacityToAccumulatedAlpha());
  e.PrivateSetBackgroundColor(CColorInfo());
  EXPECT_FALSE(e.GetWhiteBackground());
  e.SetInterpolationMethod(7);
  EXPECT_EQ(0.5, e.GetFilterSupport());
  EXPECT_EQ(&outputresampling::box_filter, e.GetFilter());
  // The turns add up: 370 - 20 = 350. Had the first turn been wrapped to 10, then 10 - 20 = -10 is
  // the same direction, so the expected angle stays in the range from 0 up to 360.
  e.rotate(370);
  e.rotate(-20);
  EXPECT_DOUBLE_EQ(350.0, e.GetRotation());
}

TEST_F(EngineTest, LayerIdsCarryTheSerialInTheLowByte) {
  CImageEngine e;
  const UInt32 upper = (0x5A5A1234u ^ 0x00000F00u) & 0xFFFFFF00u;
  std::vector<TestLayer*> layers = Stack(e, "ABC");
  // With the fixed sources the three ids are 0x5A5A1D00, 0x5A5A1D01 and 0x5A5A1D02. Path ids below
  // start again at 0x5A5A1D00, so they count with a serial of their own.
  for (UInt32 i = 0; i < 3; ++i) EXPECT_EQ(SInt32(upper | i), layers[i]->GetLayerID().Value());
  EXPECT_EQ(SInt32(upper), e.NewPathID().Value());
  EXPECT_EQ(SInt32(upper | 1), e.NewPathID().Value());
  // High half of a settings id: (rand << 16) ^ clock; low half: the time.
  const ImageSettingsID s = e.NewImageSettingID();
  EXPECT_EQ(0x5A5A1234u, s.low);
  EXPECT_EQ((7u << 16) ^ 0xF00u, s.high);
}

TEST_F(EngineTest, IdsInUseAreNeverIssuedTwice) {
  // A clock that makes serial 256 collide with serial 0's id.
  CImageEngine e;
  idsource::Set({[] { return 0u; }, [] { return 0u; }, [] { return 0u; }});
  std::vector<CLayerID> ids;
  // 300 layers are more than the 256 values of the low byte, so the last 44 come after the serial
  // has gone round while the earlier ids are still in use. Each layer is added before the next is
  // made, so its id is known to the engine by then.
  for (int i = 0; i < 300; ++i) {
    auto* l = new TestLayer(e, 'x');
    e.AddLayer(l, -1);
    ids.push_back(l->GetLayerID());
  }
  // Sorting brings equal ids next to each other, so finding no equal neighbours proves that all of
  // them differ.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids.end(), std::adjacent_find(ids.begin(), ids.end()));
  EXPECT_EQ(300, e.MapSize());
}

TEST_F(EngineTest, BlendModesOutsideTheTableAreNormal) {
  CImageEngine e;
  auto* l = new TestLayer(e, 'A');
  // The modes are set on one layer in turn. 27 comes straight after 26, so the expected 0 shows
  // that a mode past the end falls back to normal and does not leave the previous mode in place.
  for (const auto& [mode, kept] : std::vector<std::pair<SInt32, SInt32>>{{0, 0}, {5, 5}, {26, 26}, {27, 0}, {-1, 0}, {1000, 0}}) {
    l->SetMode(mode);
    EXPECT_EQ(kept, l->Mode()) << mode;
  }
  // This layer was never added to an engine, so the test has to release it itself.
  l->Release();
}

TEST_F(EngineTest, ErrorNames) {
  std::string text;
  // The cases cover both ends of the named range, 0 to 22, and the first code beyond each end.
  const struct {
    SInt32 code;
    const char* name;
  } cases[] = {{0, "kIENoError"},
               {9, "kIEInsufficientMemory"},
               {19, "kIEIncomingDataOverflowsChannelSize"},
               {22, "kIEHeightRequestedGreaterThanChannelHeight"},
               {23, "Undefined error"},
               {-1, "Undefined error"}};
  for (const auto& c : cases) {
    TImageEngineErrorToString(TImageEngineError(c.code), text);
    EXPECT_EQ(c.name, text);
  }
  EXPECT_STREQ("cancelled", userCancelledException().what());
}

TEST_F(EngineTest, RegistryFollowsEngineLives) {
  // Counts are compared with this starting value, so engines registered before the test do not
  // disturb it.
  const SInt32 before = CPrivateImageEngine::RegisteredCount();
  auto first = std::make_unique<CImageEngine>();
  auto second = std::make_unique<CImageEngine>();
  EXPECT_TRUE(CPrivateImageEngine::IsRegistered(first.get()));
  EXPECT_TRUE(CPrivateImageEngine::IsRegistered(second.get()));
  EXPECT_EQ(before + 2, CPrivateImageEngine::RegisteredCount());
  CPrivateImageEngine::RegisterImageEngine(first.get());  // again: no change
  EXPECT_EQ(before + 2, CPrivateImageEngine::RegisteredCount());
  tbtest::CaptureSystemLog(true);
  CPrivateImageEngine::RegisterImageEngine(nullptr);
  bool logged = false;
  // Other lines may have been logged as well, so the whole log is searched for the text instead of
  // comparing one fixed entry.
  for (const auto& line : tbtest::CapturedLog()) logged |= line.text == "RegisterImageEngine called with NULL param";
  EXPECT_TRUE(logged);
  // Destroying an engine takes it out of the registry; the engine registered twice leaves a single
  // entry, so the count drops by exactly one.
  first.reset();
  EXPECT_EQ(before + 1, CPrivateImageEngine::RegisteredCount());
  second.reset();
  EXPECT_EQ(before, CPrivateImageEngine::RegisteredCount());
}

TEST_F(EngineTest, PositionTable) {
  struct Case {
    char layer;
    SInt32 index;
    const char* after;
    bool answer;
  };
  // The index counts in the stack as it stands before the move, and the layer goes in front of the
  // one found there. A to 2 in ABCD lands before C and gives BACD, so A ends at place 1. An index
  // equal to the count means the top, and a negative one is refused without touching the stack.
  const Case cases[] = {{'D', 1, "ADBC", true}, {'A', 2, "BACD", true}, {'A', 4, "BCDA", true},
                        {'A', -1, "ABCD", false}, {'B', 1, "ABCD", true}, {'C', 0, "CABD", true}};
  for (const Case& c : cases) {
    // Each case starts from a fresh stack, so no result depends on the case before it.
    CImageEngine e;
    std::vector<TestLayer*> l = Stack(e, "ABCD");
    EXPECT_EQ(c.answer, e.SetLayerPosition(l[size_t(c.layer - 'A')]->GetLayerID(), c.index));
    EXPECT_EQ(c.after, Names(e)) << c.layer << " to " << c.index;
  }
}

TEST_F(EngineTest, AddPositionsAndMoves) {
  // Negative positions and positions past the end both put the layer on top; values in between
  // insert it below the layer now at that place.
  for (const auto& [position, expected] : std::vector<std::pair<SInt32, std::string>>{
           {-1, "ABCX"}, {0, "XABC"}, {2, "ABXC"}, {99, "ABCX"}}) {
    CImageEngine e;
    Stack(e, "ABC");
    e.AddLayer(new TestLayer(e, 'X'), position);
    EXPECT_EQ(expected, Names(e)) << position;
  }
  CImageEngine e;
  std::vector<TestLayer*> l = Stack(e, "ABCD");
  EXPECT_TRUE(e.MoveLayerAfter(l[0]->GetLayerID(), l[3]->GetLayerID()));
  EXPECT_EQ("BCDA", Names(e));
  // Moving a layer after itself succeeds and changes nothing.
  EXPECT_TRUE(e.MoveLayerAfter(l[0]->GetLayerID(), l[0]->GetLayerID()));
  EXPECT_EQ("BCDA", Names(e));
  EXPECT_TRUE(e.MoveLayerAfter(l[0]->GetLayerID(), l[1]->GetLayerID()));
  EXPECT_EQ("BACD", Names(e));
  // An unknown layer is answered with false, and the order is the same for the next step.
  EXPECT_FALSE(e.MoveLayerAfter(CLayerID(42), l[1]->GetLayerID()));
  EXPECT_FALSE(e.MoveLayerBefore(l[3]->GetLayerID(), l[1]->GetLayerID()));  // moved, answers false
  EXPECT_EQ("DBAC", Names(e));
  // From DBAC, D to the top gives BACD, and then C to the bottom gives CBAD.
  e.MoveLayerToTop(l[3]->GetLayerID());
  e.MoveLayerToBottom(l[2]->GetLayerID());
  EXPECT_EQ("CBAD", Names(e));
  // A move of an unknown layer must not mark the engine dirty, so the count of marks is compared
  // as well as the order.
  const SInt32 marks = e.DirtyMarks();
  e.MoveLayerToTop(CLayerID(42));
  EXPECT_EQ(marks, e.DirtyMarks());
  EXPECT_EQ("CBAD", Names(e));
}

TEST_F(EngineTest, FirstLayerSizesTheEngine) {
  CImageEngine e;
  auto* empty = new TestLayer(e, 'E');
  // The rectangle is given as top, left, bottom, right: this one is 5 wide but has no height, and
  // one zero side is enough to make it empty.
  empty->SetBounds(CRect(0, 0, 0, 5));
  // The lambda returns the exception's text, or an empty string if nothing is thrown, so a missing
  // exception also fails the comparison.
  EXPECT_EQ("PrivateAddLayer:Cannot add an empty layer as the first layer in a CImageEngine",
            [&] {
              try {
                e.AddLayer(empty, -1);
              } catch (const CException& x) {
                return std::string(x.what());
              }
              return std::string();
            }());
  // The refused layer was not taken over by the engine, so the test still owns it.
  empty->Release();
  auto* l = new TestLayer(e, 'A');
  l->SetBounds(CRect(0, 0, 30, 50));
  e.AddLayer(l, -1);
  EXPECT_EQ(50, e.width());
  EXPECT_EQ(30, e.height());
  EXPECT_EQ(kImageModeCMYKColor, e.mode());
}

TEST_F(EngineTest, DeletingLayers) {
  const int live = TestLayer::sLive;
  {
    CImageEngine e;
    std::vector<TestLayer*> l = Stack(e, "ABC");
    e.SetCurrentLayer(l[2]->GetLayerID());
    EXPECT_TRUE(e.DeleteLayer(l[2]->GetLayerID()));
    // When the current layer is deleted, the bottom layer becomes current, not the neighbour of
    // the deleted one. Deleting the last layer leaves the current id invalid, as checked further
    // down.
    EXPECT_EQ(l[0]->GetLayerID(), e.GetCurrentLayer());
    EXPECT_FALSE(e.DeleteLayer(CLayerID(42)));
    EXPECT_TRUE(e.DeleteLayer(l[0]->GetLayerID()));
    EXPECT_TRUE(e.DeleteLayer(l[1]->GetLayerID()));
    EXPECT_EQ(0, e.GetLayerCount());
    EXPECT_EQ(0, e.MapSize());
    EXPECT_FALSE(e.GetCurrentLayer().Valid());
    EXPECT_EQ(0, e.ChannelStore().ChannelCount());
    EXPECT_EQ(0, e.GetAlphaCount());
    // Checked while the engine still exists, so the layers must have been destroyed by DeleteLayer
    // itself and not by the engine's end.
    EXPECT_EQ(live, TestLayer::sLive);
  }
  {
    // Alias layers showing a deleted layer go with it and are released.
    CImageEngine e;
    std::vector<TestLayer*> l = Stack(e, "AB");
    auto* alias = new TestLayer(e, 'a', true);
    alias->mTarget = l[0]->GetLayerID();
    e.AddLayer(alias, -1);
    // The id is copied now because the alias object is destroyed together with its target below.
    const CLayerID aliasId = alias->GetLayerID();
    EXPECT_TRUE(e.DeleteLayer(l[0]->GetLayerID()));
    EXPECT_EQ("B", Names(e));
    EXPECT_FALSE(e.InMap(aliasId));
    // Just B is left alive here; the check after this block shows that the engine's end releases
    // it too.
    EXPECT_EQ(live + 1, TestLayer::sLive);
  }
  EXPECT_EQ(live, TestLayer::sLive);
}

TEST_F(EngineTest, SubstitutionTakesPlaceAndId) {
  CImageEngine e;
  std::vector<TestLayer*> l = Stack(e, "ABC");
  const CLayerID id = l[1]->GetLayerID();
  auto* n = new TestLayer(e, 'N');
  e.PrivateSubstituteLayer(id, n);
  EXPECT_EQ("ANC", Names(e));
  // The new layer gives up the id it was made with and takes B's. That id must lead to the new
  // object, and the map must still hold three entries, so the unused id has left no trace.
  EXPECT_EQ(id, n->GetLayerID());
  EXPECT_EQ(n, e.FindLayer(id));
  EXPECT_EQ(3, e.MapSize());
  e.PrivateSubstituteLayer(CLayerID(42), nullptr);
  EXPECT_EQ("ANC", Names(e));
}

TEST_F(EngineTest, MergingRemovesOnlyCombinedLayers) {
  CImageEngine e;
  std::vector<TestLayer*> l = Stack(e, "ABCDE");
  l[2]->Hide();
  TestLayer* target = l[1];
  // B combines D and E up to `to` = E; C is hidden: not combined, kept.
  EXPECT_EQ(2, e.MergeLayers(target->GetLayerID(), l[4]->GetLayerID()));
  // The layers are combined from the bottom up: D before E.
  EXPECT_EQ("DE", target->mMerged);
  EXPECT_EQ("ABC", Names(e));
  // A target that cannot combine removes nothing.
  target->mMerges = false;
  l[2]->Show();
  EXPECT_EQ(0, e.MergeLayers(target->GetLayerID(), CLayerID(42)));
  EXPECT_EQ("ABC", Names(e));
  // With an unknown target there is nothing to merge into, and the answer is 0.
  EXPECT_EQ(0, e.MergeLayers(CLayerID(42), CLayerID(42)));
}

TEST_F(EngineTest, MergingEndsAtTheFirstLayerRefused) {
  {
    // A refuses C: B is combined, C and everything above it stay where
    // they were (D combined past C would move below it).
    CImageEngine e;
    std::vector<TestLayer*> l = Stack(e, "ABCDE");
    l[0]->mRefuses = "C";
    // With no valid upper layer given, the run upwards is ended by the refusal alone.
    EXPECT_EQ(1, e.MergeLayers(l[0]->GetLayerID(), CLayerID()));
    EXPECT_EQ("B", l[0]->mMerged);
    EXPECT_EQ("ACDE", Names(e));
  }
  {
    // C is clipped to B: B keeps its place as C's base, nothing is combined.
    CImageEngine e;
    std::vector<TestLayer*> l = Stack(e, "ABC");
    // This call is reachable from the test because TestLayer makes it public with a using
    // declaration.
    l[2]->SetGroupWithPreviousState(true);
    EXPECT_EQ(0, e.MergeLayers(l[0]->GetLayerID(), CLayerID()));
    EXPECT_EQ("", l[0]->mMerged);
    EXPECT_EQ("ABC", Names(e));
  }
}

TEST_F(EngineTest, HitAndSelection) {
  CImageEngine e;
  std::vector<TestLayer*> l = Stack(e, "ABC");
  l[1]->SetBounds(CRect(0, 0, 3, 3));
  l[2]->Hide();
  std::vector<CLayerID> ids;
  e.Hit(CPoint(1, 1), ids, 0);
  EXPECT_TRUE(ids.empty());
  // The same point gives no layers with a last argument of 0 and two with 1. C is hidden and
  // skipped, and the rest come topmost first.
  e.Hit(CPoint(1, 1), ids, 1);
  EXPECT_EQ((std::vector<CLayerID>{l[1]->GetLayerID(), l[0]->GetLayerID()}), ids);
  // The vector still holds the two ids of the last call; one id afterwards shows that each call
  // replaces the contents. The point lies outside B, which is 3 by 3, but inside A.
  e.Hit(CPoint(5, 5), ids, 1);
  EXPECT_EQ((std::vector<CLayerID>{l[0]->GetLayerID()}), ids);
  e.Hit(CPoint(50, 5), ids, 1);
  EXPECT_TRUE(ids.empty());
  l[0]->SetSelected(true);
  l[2]->SetSelected(true);
  // With false the selection is listed from the top down, with true from the bottom up. C is
  // hidden but still counts as selected.
  e.GetArrayOfSelectedLayers(ids, false);
  EXPECT_EQ((std::vector<CLayerID>{l[2]->GetLayerID(), l[0]->GetLayerID()}), ids);
  e.GetArrayOfSelectedLayers(ids, true);
  EXPECT_EQ((std::vector<CLayerID>{l[0]->GetLayerID(), l[2]->GetLayerID()}), ids);
}

TEST_F(EngineTest, NestedPublicOperationKeepsTheOuterClaim) {
  CImageEngine e;
  {
    CEngineGuard outer(&e);
    ASSERT_TRUE(e.Locked());
    e.SetUpdateScaledPreview(false);  // a public operation inside the claim
    // If the inner operation gave up the claim completely on its way out, this would fail and the
    // rest of the outer block would run unprotected.
    EXPECT_TRUE(e.Locked());
    EXPECT_EQ(UInt32(kOwnerSelf), e.GetOwner());
  }
  EXPECT_FALSE(e.Locked());
  EXPECT_EQ(0, ThreadCriticalDepth());
}

TEST_F(EngineTest, RandomStackOperationsMatchAListModel) {
  // The fixed seed gives the same sequence on each run, so the step number in a failure's trace is
  // enough to find it again.
  std::mt19937 rng(20261214);
  CImageEngine e;
  std::list<TestLayer*> model;
  CLayerID current;
  char next = 'a';
  // Returns null for an empty model and otherwise about once in eight, so that the operations also
  // meet ids the engine does not know.
  auto pick = [&]() -> TestLayer* {
    if (model.empty() || rng() % 8 == 0) return nullptr;
    return *std::next(model.begin(), rng() % model.size());
  };
  // 0x7777 differs from the issued ids in its upper bytes, so it can stand for an unknown layer.
  auto idOf = [](TestLayer* l) { return l ? l->GetLayerID() : CLayerID(0x7777); };
  for (int step = 0; step < 2000; ++step) {
    SCOPED_TRACE(step);
    const int op = int(rng() % 7);
    TestLayer* a = pick();
    TestLayer* b = pick();
    switch (op) {
      case 0: {
        // No layer is added once the model holds 13, which keeps the stack small enough for the
        // random positions to reach well into it.
        if (model.size() > 12) break;
        auto* l = new TestLayer(e, next);
        next = next == 'z' ? 'a' : char(next + 1);
        // The position runs from -2 to 5, so negative places, places inside the stack and places
        // past its end all occur.
        const SInt32 pos = SInt32(rng() % 8) - 2;
        e.AddLayer(l, pos);
        if (pos < 0 || pos >= SInt32(model.size())) model.push_back(l);
        else model.insert(std::next(model.begin(), pos), l);
        break;
      }
      case 1: {
        const bool found = a != nullptr;
        // The id is copied first, since the engine may destroy the layer in the next call.
        const CLayerID id = idOf(a);
        EXPECT_EQ(found, e.DeleteLayer(id));
        if (found) {
          // Removal compares pointer values and does not follow them, so it is allowed after the
          // layer has gone. It must come before the new current layer is chosen, or the front
          // could still be the deleted one.
          model.remove(a);
          if (current == id) current = model.empty() ? CLayerID() : model.front()->GetLayerID();
        }
        break;
      }
      case 2:
        e.MoveLayerToTop(idOf(a));
        if (a) model.splice(model.end(), model, std::find(model.begin(), model.end(), a));
        break;
      case 3:
        e.MoveLayerToBottom(idOf(a));
        if (a) model.splice(model.begin(), model, std::find(model.begin(), model.end(), a));
        break;
      case 4: {
        const bool answer = e.MoveLayerAfter(idOf(a), idOf(b));
        EXPECT_EQ(a && b, answer);
        // With a equal to b the answer is true but the order stays. The model must skip that case,
        // because it removes a first and could then no longer find b.
        if (a && b && a != b) {
          model.remove(a);
          model.insert(std::next(std::find(model.begin(), model.end(), b)), a);
        }
        break;
      }
      case 5: {
        const SInt32 index = SInt32(rng() % 8) - 1;
        const bool answer = e.SetLayerPosition(idOf(a), index);
        // The answer depends on the index alone: an unknown layer with a valid index also gives
        // true.
        EXPECT_EQ(index >= 0, answer);
        if (index >= SInt32(model.size())) {
          if (a) model.splice(model.end(), model, std::find(model.begin(), model.end(), a));
        } else if (index >= 0 && a) {
          // The place is looked up before the layer is taken out, which gives the same rule as in
          // the position table: the layer goes in front of the one standing there now.
          auto where = std::next(model.begin(), index);
          auto what = std::find(model.begin(), model.end(), a);
          if (what != where) model.splice(where, model, what);
        }
        break;
      }
      case 6:
        // A null pick is skipped, so the current id is changed to existing layers only.
        if (a) {
          e.SetCurrentLayer(a->GetLayerID());
          current = a->GetLayerID();
        }
        break;
    }
    // The sizes are compared first because the std::equal below is given just the start of the
    // engine's list and would read past its end if that were shorter.
    ASSERT_EQ(model.size(), e.Layers().size());
    ASSERT_TRUE(std::equal(model.begin(), model.end(), e.Layers().begin()));
    ASSERT_EQ(SInt32(model.size()), e.MapSize());
    for (TestLayer* l : model) ASSERT_EQ(l, e.FindLayer(l->GetLayerID()));
    ASSERT_EQ(current, e.GetCurrentLayer());
  }
}

}  // namespace
