// The page-item image engine: layers of the example's boxes, entries, the
// order of the layer stack, and what a failed build leaves behind.

#include <gtest/gtest.h>

#include "PageEngineFixture.h"
#include "effects/CLayerEffectsCollection.h"
#include "module/styles/CEffectSettings.h"
#include "toolbox/testing.h"

using namespace moduletest;

namespace {

TEST_F(PageEngineTest, FirstLayerSetsSpreadAndTileLimits) {
  // A box of 600 x 600 points, wider than every limit below at these
  // resolutions (the engine keeps no limit above its width).
  live.Doc().AddItem(testdocs::Box(30, ItemKind::Picture, RectD{0, 0, 600, 600}, Paint{kColorBlack, 0.5}), 1);
  // max(272, round(272 x dpi / 72)): by hand, 216 dpi gives 816, 300 dpi
  // 1133.33 rounded 1133, 36 dpi 136 raised to 272.
  const struct {
    double dpi;
    SInt32 limit;
  } cases[] = {{72, 272}, {216, 816}, {300, 1133}, {36, 272}};
  for (const auto& c : cases) {
    auto e = MakeEngine(c.dpi);
    EXPECT_EQ(0, e->GetSpread());
    const CLayerID first = e->AddLayer(new CPageItemWatcher(30), nullptr);
    ASSERT_TRUE(first.Valid()) << c.dpi;
    EXPECT_EQ(1, e->GetSpread());
    EXPECT_EQ(c.limit, e->GetMaximumTileWidth()) << c.dpi;
    EXPECT_EQ(c.limit, e->GetMaximumTileHeight()) << c.dpi;
    // A later layer leaves them as they are.
    e->SetMaximumTileWidth(250);
    ASSERT_TRUE(e->AddLayer(new CPageItemWatcher(kPosterLine), nullptr).Valid());
    EXPECT_EQ(250, e->GetMaximumTileWidth());
    EXPECT_EQ(2, e->GetEntryCount());
  }
}

TEST_F(PageEngineTest, AddLayerRecordsAnEntryWithEffects) {
  auto e = MakeEngine();
  MessageCounter counter;
  e->AddListener(&counter);
  const CLayerID layer = e->AddLayer(new CPageItemWatcher(kPosterPicture), nullptr);
  ASSERT_TRUE(layer.Valid());
  EXPECT_EQ(4, counter.Count(CPageItemImageEngine::kPageItemStepMessage));
  EXPECT_EQ(e->GetAddLayerTaskCount(), counter.Count(CPageItemImageEngine::kPageItemStepMessage));
  CPageItemEntry* entry = e->Find(layer);
  ASSERT_NE(nullptr, entry);
  EXPECT_EQ(kPosterPicture, entry->GetPageItem()->GetID());
  ASSERT_NE(nullptr, entry->GetEffects());
  ASSERT_NE(nullptr, entry->GetEffects()->GetLayerEffects());
  EXPECT_TRUE(entry->GetEffects()->GetLayerEffects()->AllOff());
  // In preview mode the picture is the host's screen rendering.
  EXPECT_FALSE(entry->HasRealData());
  EXPECT_EQ(entry, e->Find(kPosterPicture));
  EXPECT_EQ(nullptr, e->Find(CLayerID()));
  e->RemoveListener(&counter);
}

TEST_F(PageEngineTest, AnItemWithoutContentMakesNoLayer) {
  // A box that is not in the document.
  for (SInt32 id : {999, -3}) {
    auto e = MakeEngine();
    MessageCounter counter;
    e->AddListener(&counter);
    const CLayerID layer = e->AddLayer(new CPageItemWatcher(id), nullptr);
    EXPECT_FALSE(layer.Valid());
    EXPECT_EQ(4, counter.Count(CPageItemImageEngine::kPageItemStepMessage));
    EXPECT_EQ(0, e->GetEntryCount());
    EXPECT_EQ(0, e->GetLayerCount());
    e->RemoveListener(&counter);
  }
}

TEST_F(PageEngineTest, FindsGroupsAndMembers) {
  auto e = MakeEngine();
  const CLayerID group = e->AddLayer(new CPageItemWatcher(kPosterGroup), nullptr);
  ASSERT_TRUE(group.Valid());
  const CLayerID line = e->AddLayer(new CPageItemWatcher(kPosterLine), nullptr);
  ASSERT_TRUE(line.Valid());
  CPageItemEntry* groupEntry = e->Find(group);
  ASSERT_NE(nullptr, groupEntry);
  // The members in the reverse of the host's group order.
  std::vector<SInt32> members;
  for (CPageItemWatcher* w : groupEntry->GetPageItems()) members.push_back(w->GetID());
  EXPECT_EQ((std::vector<SInt32>{6, 5}), members);
  EXPECT_EQ(groupEntry, e->Find(kPosterGroup));
  EXPECT_EQ(groupEntry, e->Find(kPosterSun));
  EXPECT_EQ(groupEntry, e->Find(kPosterPanel));
  EXPECT_EQ(e->Find(line), e->Find(kPosterLine));
  EXPECT_EQ(nullptr, e->Find(0));
  EXPECT_EQ(nullptr, e->Find(kPosterBody));
  // Removing a member that is not there changes nothing; a member goes.
  EXPECT_FALSE(groupEntry->RemovePageItem(kPosterLine));
  EXPECT_EQ(2u, groupEntry->GetPageItems().size());
  EXPECT_TRUE(groupEntry->RemovePageItem(kPosterSun));
  EXPECT_EQ(1u, groupEntry->GetPageItems().size());
  e->RemoveLayer(kPosterGroup);
  EXPECT_EQ(1, e->GetEntryCount());
  EXPECT_EQ(1, e->GetLayerCount());
  e->RemoveLayer(12345);
  EXPECT_EQ(1, e->GetEntryCount());
}

TEST_F(PageEngineTest, FindsAnEntryByAnEnclosingGroup) {
  // A group of the poster's group and the line: an entry of the inner group
  // is found by the outer group's id, at any depth.
  Item outer = testdocs::Box(20, ItemKind::Group, RectD{});
  outer.members = {kPosterGroup, kPosterLine};
  live.Doc().AddItem(outer, 1);
  auto e = MakeEngine();
  const CLayerID sun = e->AddLayer(new CPageItemWatcher(kPosterGroup), nullptr);
  ASSERT_TRUE(sun.Valid());
  EXPECT_EQ(e->Find(sun), e->Find(20));
}

TEST_F(PageEngineTest, SortAndStackPutTheFirstBoxOfTheChainAtTheBottom) {
  // Added against the host's order: the chain runs 1, 2, 3, 4, 5, 6, 7
  // upward, as the page draws the boxes.
  auto e = MakeEngine();
  const SInt32 order[] = {kPosterLine, kPosterPicture, kPosterGroup, kPosterHeadline};
  for (SInt32 id : order) ASSERT_TRUE(e->AddLayer(new CPageItemWatcher(id), nullptr).Valid()) << id;
  e->Sort();
  e->StackLayers();
  std::vector<SInt32> entries;
  for (SInt32 i = 0; i < e->GetEntryCount(); ++i) entries.push_back(e->GetPageEntryByIndex(i)->GetPageItem()->GetID());
  EXPECT_EQ((std::vector<SInt32>{kPosterPicture, kPosterHeadline, kPosterLine, kPosterGroup}), entries);
  // Layer index 0 is the bottom of the stack: the layers run up as the
  // entries do.
  std::vector<SInt32> bottomUp;
  for (SInt32 i = 0; i < e->GetLayerCount(); ++i) bottomUp.push_back(e->Find(e->GetLayerID(i))->GetPageItem()->GetID());
  EXPECT_EQ(entries, bottomUp);
}

TEST_F(PageEngineTest, MembersOfGroupsStackAsTheSpreadListsThem) {
  // The host's chain of next boxes passes over the members of groups: the
  // sun (5) and the panel (6) are ordered among the others by their places
  // in the spread's item list, 1 to 7 from the bottom.  Moved: the line
  // above the panel, the sky between the sun and the panel.
  std::vector<SInt32>& items = live.Doc().spreads[0].items;
  items = {kPosterHeadline, kPosterBody, kPosterSun, kPosterPicture, kPosterPanel, kPosterGroup, kPosterLine};
  auto e = MakeEngine();
  for (SInt32 id : {kPosterLine, kPosterPanel, kPosterPicture, kPosterSun, kPosterHeadline})
    ASSERT_TRUE(e->AddLayer(new CPageItemWatcher(id), nullptr).Valid()) << id;
  e->Sort();
  e->StackLayers();
  std::vector<SInt32> bottomUp;
  for (SInt32 i = 0; i < e->GetLayerCount(); ++i) bottomUp.push_back(e->Find(e->GetLayerID(i))->GetPageItem()->GetID());
  EXPECT_EQ((std::vector<SInt32>{kPosterHeadline, kPosterSun, kPosterPicture, kPosterPanel, kPosterLine}), bottomUp);
}

TEST_F(PageEngineTest, AddPageEntryRefusesInvalidIdsAndTakesLayerEffects) {
  auto e = MakeEngine();
  auto watcher = std::make_unique<CPageItemWatcher>(kPosterLine);
  EXPECT_EQ(nullptr, e->AddPageEntry(CLayerID(), watcher.get()));
  auto none = std::make_unique<CPageItemWatcher>(0);
  EXPECT_EQ(nullptr, e->AddPageEntry(CLayerID(5), none.get()));
  EXPECT_EQ(0, e->GetEntryCount());
  // A layer that carries effects: the entry's settings start from a copy.
  const CLayerID layer = e->AddLayer(new CPageItemWatcher(kPosterHeadline), nullptr);
  ASSERT_TRUE(layer.Valid());
  auto* effects = new CLayerEffectsCollection();
  effects->EnableOuterGlow(true);
  effects->SetOuterGlowBlur(7);
  e->SetLayerEffects(layer, effects);
  CPageItemEntry* entry = e->AddPageEntry(layer, watcher.release());
  ASSERT_NE(nullptr, entry);
  bool on = false;
  EXPECT_TRUE(entry->GetEffects()->GetLayerEffects()->IsOuterGlowEnabled(on) && on);
  EXPECT_NE(effects, entry->GetEffects()->GetLayerEffects());
}

TEST_F(PageEngineTest, ReplaceLayerRebuildsAndAnswersFalseForUnknownBoxes) {
  auto e = MakeEngine();
  const CLayerID layer = e->AddLayer(new CPageItemWatcher(kPosterHeadline), nullptr);
  ASSERT_TRUE(layer.Valid());
  MessageCounter counter;
  e->AddListener(&counter);
  EXPECT_FALSE(e->ReplaceLayer(kPosterBody));
  EXPECT_EQ(0, counter.Count(CPageItemImageEngine::kPageItemStepMessage));
  EXPECT_TRUE(e->ReplaceLayer(kPosterHeadline));
  EXPECT_EQ(4, counter.Count(CPageItemImageEngine::kPageItemStepMessage));
  EXPECT_EQ(1, e->GetLayerCount());
  e->RemoveListener(&counter);
}

TEST_F(PageEngineTest, AFailedBuildLeavesNoOrphanLayer) {
  // Allocation failures at every step of the build after the first: the
  // engine either holds the layer with its entry, or neither.
  bool sawFailure = false;
  for (SInt32 n = 1; n < 400; n += 7) {
    auto e = MakeEngine();
    tbtest::FailNthAllocation(n);
    const CLayerID layer = e->AddLayer(new CPageItemWatcher(kPosterHeadline), nullptr);
    tbtest::FailNthAllocation(0);
    if (layer.Valid()) {
      EXPECT_EQ(1, e->GetLayerCount()) << n;
      EXPECT_EQ(1, e->GetEntryCount()) << n;
    } else {
      sawFailure = true;
      EXPECT_EQ(0, e->GetLayerCount()) << n;
      EXPECT_EQ(0, e->GetEntryCount()) << n;
    }
  }
  EXPECT_TRUE(sawFailure);
}

TEST_F(PageEngineTest, ColorChangedMarksTheLayersThatUseTheColour) {
  auto e = MakeEngine();
  for (SInt32 id : {kPosterPicture, kPosterHeadline, kPosterLine, kPosterGroup})
    ASSERT_TRUE(e->AddLayer(new CPageItemWatcher(id), nullptr).Valid()) << id;
  auto pending = [&] {
    std::vector<SInt32> out;
    for (SInt32 i = 0; i < e->GetEntryCount(); ++i) out.push_back(SInt32(e->GetPageEntryByIndex(i)->IsUpdatePending()));
    return out;
  };
  // Colour 9: the headline's first run and the line's frame.
  e->ColorChanged(9);
  EXPECT_EQ((std::vector<SInt32>{0, 2, 2, 0}), pending());
  // Colour 10: the background of the group's second member.
  e->GetPageEntryByIndex(3)->SetPendingUpdate(CPageItemEntry::kCheckForChanges);
  e->ColorChanged(10);
  EXPECT_EQ((std::vector<SInt32>{0, 2, 2, 2}), pending());
  // Colour 1: the picture's frame; nothing is lowered from 2.
  e->ColorChanged(1);
  EXPECT_EQ((std::vector<SInt32>{2, 2, 2, 2}), pending());
}

TEST_F(PageEngineTest, EntryCopyAndEffects) {
  CPageItemEntry entry(CLayerID(42), new CPageItemWatcher(kPosterLine));
  entry.SetPendingUpdate(CPageItemEntry::kRebuild);
  entry.SetHasRealData(false);
  entry.SetLayerBounds(CRect(1, 2, 3, 4));
  entry.SetContentRect(CRect(-7, -5, 130, 260));
  entry.AddPageItem(new CPageItemWatcher(kPosterSun));
  auto* settings = new CEffectSettings();
  settings->SetOuterShadowBlur(12);
  entry.SetEffects(settings);
  entry.SetEffects(settings);  // the same pointer again is kept
  const CPageItemEntry copy(entry);
  EXPECT_EQ(CLayerID(42), copy.GetLayerID());
  EXPECT_EQ(CPageItemEntry::kRebuild, copy.IsUpdatePending());
  EXPECT_FALSE(copy.HasRealData());
  EXPECT_TRUE(copy.GetLayerBounds().IsNull());
  // The content rectangle (where the layer's pixels lie against the box)
  // is the original's.
  EXPECT_EQ(CRect(-7, -5, 130, 260), copy.GetContentRect());
  EXPECT_EQ(-5, copy.GetContentLeft());
  EXPECT_EQ(-7, copy.GetContentTop());
  EXPECT_TRUE(copy.GetPageItems().empty());
  ASSERT_NE(nullptr, copy.GetEffects());
  EXPECT_NE(entry.GetEffects(), copy.GetEffects());
  EXPECT_EQ(12, copy.GetEffects()->GetOuterShadowBlur());
  EXPECT_EQ(kPosterLine, copy.GetPageItem()->GetID());
  EXPECT_NE(entry.GetPageItem(), copy.GetPageItem());
}

}  // namespace
