// Sets of boxes: text chains, groups, anchored items, stacking order, box-id
// handles and covered text boxes, against the host stand-in's model and
// trace, and against services of the test's own where the stand-in would
// never answer so.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "../hostapp/TestDocs.h"
#include "HostTestSupport.h"
#include "LiveHost.h"
#include "host/QZBoxLists.h"
#include "toolbox/Memory.h"
#include "toolbox/testing.h"

namespace boxlists_test {

using namespace hostapp;
using namespace testdocs;

namespace {

enum : SInt32 {
  kPicture = 1,
  kMember = 4,
  kInnerA = 5,
  kInnerB = 6,
  kGroup = 10,
  kInner = 11,
  kChainA = 21,
  kChainB = 22,
  kChainC = 23,
  kSingle = 24,
  kAnchorText = 30,
  kAnchored1 = 31,
  kAnchoredElsewhere = 32,
  kAnchorText2 = 33,
  kAnchored2 = 34,
  kGroupedA = 35,
  kGroupedB = 36,
  kCharAnchored = 38,
  kOuter = 40,
  kNested = 41,
  kOtherSpread = 50,
};

Item Anchored(SInt32 id, double left, bool asCharacter = false) {
  Item item = Box(id, ItemKind::Picture, RectD{350, left, 360, left + 10});
  item.anchored = 1;
  if (asCharacter) item.anchorFlags = kQZAnchorKind;
  return item;
}

Item Text(SInt32 id, const RectD& bounds, SInt32 story) {
  Item item = Box(id, ItemKind::Text, bounds);
  item.text.story = story;
  return item;
}

Story StoryOf(SInt32 id, const std::u16string& text, std::vector<SInt32> boxes) {
  Story s;
  s.id = id;
  s.text = text;
  s.runs = {StyleRun{SInt32(text.size())}};
  s.boxes = std::move(boxes);
  return s;
}

// One page of 600 x 400 points on spread 1, in this stacking order (back
// first): a text box of a chain lying under the picture, the picture, the
// rest of the chain (the next box over the picture), an unlinked text box,
// a group of a box and a nested group of two boxes, a group of a text box
// with anchored items and a nested group, the second text box of that
// story, the items anchored in its text and an item anchored as a
// character.  Spread 2 holds one box.
Document ListsDoc() {
  Document d = Blank();
  d.pageWidth = 600;
  d.pageHeight = 400;
  d.spreads.push_back(Spread{{Page{}}, {}});
  d.AddItem(Text(kChainB, RectD{20, 20, 50, 50}, 1), 1);
  d.AddItem(Box(kPicture, ItemKind::Picture, RectD{10, 10, 60, 60}), 1);
  d.AddItem(Text(kChainA, RectD{40, 40, 100, 100}, 1), 1);
  d.AddItem(Text(kChainC, RectD{200, 500, 250, 550}, 1), 1);
  d.AddItem(Text(kSingle, RectD{300, 300, 340, 340}, 2), 1);
  d.AddItem(Box(kMember, ItemKind::Picture, RectD{120, 120, 140, 140}), 1);
  d.AddItem(Box(kInnerA, ItemKind::Picture, RectD{120, 150, 140, 170}), 1);
  d.AddItem(Box(kInnerB, ItemKind::Picture, RectD{120, 180, 140, 200}), 1);
  Item inner = Box(kInner, ItemKind::Group, RectD{});
  inner.members = {kInnerA, kInnerB};
  d.AddItem(inner, 1);
  Item group = Box(kGroup, ItemKind::Group, RectD{});
  group.members = {kMember, kInner};
  d.AddItem(group, 1);
  d.AddItem(Text(kAnchorText, RectD{200, 10, 250, 100}, 3), 1);
  d.AddItem(Text(kAnchorText2, RectD{200, 120, 250, 200}, 3), 1);
  d.AddItem(Anchored(kAnchored1, 10), 1);
  d.AddItem(Anchored(kAnchored2, 30), 1);
  d.AddItem(Anchored(kAnchoredElsewhere, 50), 1);
  d.AddItem(Anchored(kCharAnchored, 70, true), 1);
  d.AddItem(Box(kGroupedA, ItemKind::Picture, RectD{260, 10, 270, 20}), 1);
  d.AddItem(Box(kGroupedB, ItemKind::Picture, RectD{260, 30, 270, 40}), 1);
  Item nested = Box(kNested, ItemKind::Group, RectD{});
  nested.members = {kGroupedA, kGroupedB};
  d.AddItem(nested, 1);
  Item outer = Box(kOuter, ItemKind::Group, RectD{});
  outer.members = {kAnchorText, kNested};
  d.AddItem(outer, 1);
  d.AddItem(Box(kOtherSpread, ItemKind::Picture, RectD{10, 10, 20, 20}), 2);

  d.stories.push_back(StoryOf(1, u"A chain of three boxes", {kChainA, kChainB, kChainC}));
  d.stories.push_back(StoryOf(2, u"Alone", {kSingle}));
  Story anchors = StoryOf(3, u"ab...cd...ef...gh...ij", {kAnchorText, kAnchorText2});
  anchors.anchors = {Anchor{2, kAnchored1, 0}, Anchor{7, kAnchored2, kAnchorText},
                     Anchor{12, kAnchoredElsewhere, kAnchorText2}};
  d.stories.push_back(anchors);
  d.Validate();
  return d;
}

class BoxListsTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(live.SetUp());
    live.Add(ListsDoc());
    live.host.Trace().Clear();
  }

  hosttest::LiveHost live;
};

// A box-id handle of the ids given, and the ids a handle holds.
SInt32** Ids(std::initializer_list<SInt32> ids) {
  Handle h = NewHandle(Size(ids.size() * sizeof(SInt32)));
  if (ids.size() > 0) std::memcpy(*h, std::data(ids), ids.size() * sizeof(SInt32));
  return reinterpret_cast<SInt32**>(h);
}

std::vector<SInt32> Held(SInt32** ids) {
  if (ids == nullptr) return {};
  const Size n = GetHandleSize(reinterpret_cast<Handle>(ids)) / Size(sizeof(SInt32));
  return std::vector<SInt32>(*ids, *ids + n);
}

// Takes over a handle the code under test gave out and disposes of it.
std::vector<SInt32> Take(SInt32** ids) {
  std::vector<SInt32> held = Held(ids);
  if (ids != nullptr) DisposeHandle(reinterpret_cast<Handle>(ids));
  return held;
}

typedef std::vector<SInt32> V;

}  // namespace

TEST_F(BoxListsTest, LinkedTextChains) {
  EXPECT_TRUE(qzutil::islinkedtextbox(kChainB));
  EXPECT_FALSE(qzutil::islinkedtextbox(0));
  EXPECT_FALSE(qzutil::islinkedtextbox(kPicture));
  EXPECT_EQ(qzutil::getfirstboxinchain(kChainC), kChainA);
  EXPECT_EQ(qzutil::getfirstboxinchain(kChainA), kChainA);
  EXPECT_EQ(Take(qzutil::getboxesinchain(kChainB)), (V{kChainA, kChainB, kChainC}));
  EXPECT_TRUE(qzutil::islastboxinchain(kChainC));
  EXPECT_FALSE(qzutil::islastboxinchain(kChainB));
  EXPECT_EQ(qzutil::countboxesinchain(kChainC), 3);
  EXPECT_EQ(qzutil::getboxeschainposition(kChainA), 1);
  EXPECT_EQ(qzutil::getboxeschainposition(kChainB), 2);
  EXPECT_EQ(qzutil::getboxeschainposition(kChainC), 3);
}

TEST_F(BoxListsTest, SingleUnlinkedTextBox) {
  EXPECT_FALSE(qzutil::islinkedtextbox(kSingle));
  EXPECT_EQ(qzutil::getfirstboxinchain(kSingle), kSingle);
  EXPECT_TRUE(qzutil::islastboxinchain(kSingle));
  EXPECT_EQ(qzutil::countboxesinchain(kSingle), 0);
  EXPECT_EQ(qzutil::getboxeschainposition(kSingle), 0);
  EXPECT_EQ(qzutil::getboxesinchain(kSingle), nullptr);
}

namespace {
SInt32 FakeNext(SInt32 box) { return box == 1 ? 2 : box == 2 ? 3 : box == 3 ? 1 : 0; }
SInt32 FakePrevious(SInt32 box) { return box == 1 ? 3 : box == 2 ? 1 : box == 3 ? 2 : 0; }
}  // namespace

TEST(BoxListsFake, ChainsThatComeBackOnThemselvesEnd) {
  hosttest::FakeServices s;
  s.Serve<qzslot::info3_istext>([](SInt32) -> SInt32 { return 1; });
  s.Serve<qzslot::qzbox10_nextlink>(FakeNext);
  s.Serve<qzslot::qzbox9_prevlink>(FakePrevious);
  EXPECT_TRUE(qzutil::islinkedtextbox(2));
  EXPECT_EQ(qzutil::getfirstboxinchain(2), 3);
  EXPECT_EQ(qzutil::countboxesinchain(2), 3);
  EXPECT_EQ(Take(qzutil::getboxesinchain(1)), (V{2, 3, 1}));
}

TEST_F(BoxListsTest, OutermostGroups) {
  EXPECT_EQ(qzutil::getmaingrpbox(kInnerA), kGroup);
  EXPECT_EQ(qzutil::getmaingrpbox(kMember), kGroup);
  EXPECT_EQ(qzutil::getmaingrpbox(kInner), kGroup);
  EXPECT_EQ(qzutil::getmaingrpbox(kGroup), kGroup);
  EXPECT_EQ(qzutil::getmaingrpbox(kPicture), kPicture);
  EXPECT_EQ(qzutil::getmaingrpbox(0), 0);
}

TEST_F(BoxListsTest, FirstAndLastBoxOfGroups) {
  EXPECT_EQ(qzutil::getfirstboxingroup(kGroup), kMember);
  EXPECT_EQ(qzutil::getlastboxingroup(kGroup), kInner);
  EXPECT_EQ(qzutil::getfirstboxingroup(kInner), kMember);  // by the outermost group
  EXPECT_EQ(qzutil::getfirstboxingroup(kOuter), kAnchorText);
  EXPECT_EQ(qzutil::getlastboxingroup(kOuter), kNested);
  EXPECT_EQ(qzutil::getfirstboxingroup(kPicture), kPicture);
  EXPECT_EQ(qzutil::getlastboxingroup(kPicture), kPicture);
}

TEST_F(BoxListsTest, BoxesFromGroups) {
  SInt16 n = -1;
  EXPECT_EQ(Take(qzutil::getboxesfromgroups(kGroup, &n, false)), (V{kMember, kInnerA, kInnerB}));
  EXPECT_EQ(n, 3);
  n = -1;
  EXPECT_EQ(qzutil::getboxesfromgroups(kPicture, &n, false), nullptr);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(Take(qzutil::getboxesfromgroups(kPicture, &n, true)), (V{kPicture}));
  EXPECT_EQ(n, 1);
  EXPECT_EQ(qzutil::getboxesfromgroups(0, &n, true), nullptr);

  SInt32** ids = Ids({kPicture, kGroup, kSingle});
  n = 3;
  qzutil::search4moregroups(ids, &n);
  EXPECT_EQ(n, 5);
  EXPECT_EQ(Take(ids), (V{kPicture, kSingle, kMember, kInnerA, kInnerB}));
}

TEST(BoxListsFake, GroupsThatContainThemselvesAreExpandedOnce) {
  hosttest::FakeServices s;
  s.Serve<qzslot::info4_isgroup>([](SInt32 box) -> SInt32 { return box == 7 ? 1 : 0; });
  s.Serve<qzslot::group9_members>([](SInt32, Handle* members, SInt16* count) -> SInt32 {
    const SInt32 ids[2] = {7, 8};
    *members = NewHandle(sizeof ids);
    std::memcpy(**members, ids, sizeof ids);
    *count = 2;
    return 0;
  });
  SInt16 n = 0;
  SInt32** ids = qzutil::getboxesfromgroups(7, &n, false);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(Take(ids), (V{8, 8}));
}

TEST_F(BoxListsTest, BoxesAndGroupsWithAnchoredItems) {
  SInt32** groups = Ids({kOuter});
  SInt16 n = 0;
  EXPECT_EQ(Take(qzutil::getboxesandgroups(groups, &n, false)), (V{kAnchorText, kGroupedA, kGroupedB}));
  EXPECT_EQ(n, 3);
  EXPECT_EQ(Held(groups), (V{kOuter, kNested}));

  // The items anchored in the text box's own text come after it; the item
  // anchored in the story's second box ends the search.
  SetHandleSize(reinterpret_cast<Handle>(groups), sizeof(SInt32));
  EXPECT_EQ(Take(qzutil::getboxesandgroups(groups, &n, true)),
            (V{kAnchorText, kAnchored1, kAnchored2, kGroupedA, kGroupedB}));
  EXPECT_EQ(n, 5);
  Take(groups);
  EXPECT_FALSE(live.Calls("anch.4").empty());
  EXPECT_FALSE(live.Calls("hidden.6").empty());

  // An item anchored as a character also ends the search.
  live.Doc().FindItem(kAnchored2)->anchorFlags = kQZAnchorKind;
  SInt32** ids = Ids({kAnchorText});
  n = 1;
  qzutil::moreboxesandgroups(ids, &n, nullptr, true);
  EXPECT_EQ(Take(ids), (V{kAnchorText, kAnchored1}));
  EXPECT_EQ(n, 2);

  // Without anchored items asked for, a text box is just itself.
  ids = Ids({kAnchorText});
  n = 1;
  qzutil::moreboxesandgroups(ids, &n, nullptr, false);
  EXPECT_EQ(Take(ids), (V{kAnchorText}));
}

TEST_F(BoxListsTest, BoxesAndGroupsOfNoGroup) {
  SInt32** ids = Ids({kPicture});
  SInt16 n = 5;
  EXPECT_EQ(qzutil::getboxesandgroups(ids, &n, true), nullptr);
  EXPECT_EQ(n, 0);
  Take(ids);
  ids = Ids({});
  EXPECT_EQ(qzutil::getboxesandgroups(ids, &n, true), nullptr);
  Take(ids);
  EXPECT_EQ(qzutil::getboxesandgroups(nullptr, &n, true), nullptr);
}

namespace {
SInt32 gFoundAt;
SInt32 gAnchorSearches;
}  // namespace

TEST(BoxListsFake, AnchorSearchEndsWhenTheHostStopsMoving) {
  hosttest::FakeServices s;
  static SInt32 sStory = 0;
  s.Serve<qzslot::info3_istext>([](SInt32 box) -> SInt32 { return box == 3 ? 1 : 0; });
  s.Serve<qzslot::getsettext1_story>(
      [](SInt32, Handle* text, SInt32* start, SInt32*, SInt32* length) -> SInt32 {
        *text = reinterpret_cast<Handle>(&sStory);
        *start = 0;
        *length = 100;
        return 0;
      });
  // A host that answers the same opcode whatever it is asked.
  s.Serve<qzslot::hidden6_findopcode>(
      [](Handle, SInt32* pos, SInt32, SInt32, SInt32*, SInt16, SInt32, UInt8* found) -> SInt32 {
        ++gAnchorSearches;
        *pos = gFoundAt;
        *found = 1;
        return 0;
      });
  s.Serve<qzslot::anch4_anchoreditem>([](Handle, SInt32, SInt32) -> SInt32 { return 9; });
  s.Serve<qzslot::anch1_textbox>([](SInt32) -> SInt32 { return 3; });
  s.Serve<qzslot::qzbox4_read>([](BOX* r, SInt32, SInt32) -> SInt32 {
    r->anchored = 1;
    return 1;
  });
  gFoundAt = 10;
  gAnchorSearches = 0;
  SInt32** ids = Ids({3});
  SInt16 n = 1;
  qzutil::moreboxesandgroups(ids, &n, nullptr, true);
  // The item is taken once at 10; the next search from 13 answers 10 again
  // and ends it.
  EXPECT_EQ(Take(ids), (V{3, 9}));
  EXPECT_EQ(gAnchorSearches, 2);
}

TEST_F(BoxListsTest, StackPositions) {
  // Top-level items in order: chain B, picture, chain A, chain C, single,
  // group, second anchor text box, three anchored items, (the item
  // anchored as a character is not counted), outer group.
  EXPECT_EQ(qzutil::getitemsstackposition(kSingle, 1, false), 11 * 65536 + 5);
  // Everything: 20 items.
  EXPECT_EQ(qzutil::getitemsstackposition(kSingle, 1, true), 20 * 65536 + 5);
  EXPECT_EQ(qzutil::getitemsstackposition(kCharAnchored, 1, true), 20 * 65536 + 16);
  EXPECT_EQ(qzutil::getitemsstackposition(kCharAnchored, 1, false), 11 * 65536 + 0);
  // A group stands for its first member, which only the walk over all
  // items meets.
  EXPECT_EQ(qzutil::getitemsstackposition(kGroup, 1, false), 11 * 65536 + 0);
  EXPECT_EQ(qzutil::getitemsstackposition(kGroup, 1, true), 20 * 65536 + 6);
  EXPECT_EQ(qzutil::getitemsstackposition(kSingle, 0, true), 0);
  EXPECT_EQ(qzutil::getitemsstackposition(kOtherSpread, 2, false), 1 * 65536 + 1);

  // The five-argument form adds to what it is given.
  SInt16 position = 100, count = 1000;
  qzutil::getitemsstackposition(kPicture, 1, false, position, count);
  EXPECT_EQ(position, 1002);
  EXPECT_EQ(count, 1011);
}

TEST(BoxListsNoDocument, StackPositionIsLeftAlone) {
  hosttest::LiveHost live;
  ASSERT_TRUE(live.SetUp());
  SInt16 position = 3, count = 4;
  qzutil::getitemsstackposition(1, 1, true, position, count);
  EXPECT_EQ(position, 3);
  EXPECT_EQ(count, 4);
  EXPECT_EQ(qzutil::getitemsstackposition(1, 1, true), 0);
  EXPECT_EQ(qzutil::findcoveredtextboxes(1), nullptr);
}

TEST_F(BoxListsTest, ContainsAndRemovesDuplicates) {
  SInt32** ids = Ids({5, 7, 5, 9, 7});
  EXPECT_TRUE(qzutil::containsbox(9, ids));
  EXPECT_FALSE(qzutil::containsbox(8, ids));
  EXPECT_FALSE(qzutil::containsbox(8, nullptr));
  qzutil::removeduplicateboxids(ids);
  EXPECT_EQ(Held(ids), (V{5, 7, 9}));
  EXPECT_EQ(live.Calls("memory.1").size(), 1u);
  qzutil::removeduplicateboxids(ids);
  EXPECT_EQ(Held(ids), (V{5, 7, 9}));

  // Without memory for the copy the handle stays as it was.
  SInt32** more = Ids({1, 1, 2, 2});
  tbtest::FailAllAllocations(true);
  qzutil::removeduplicateboxids(more);
  tbtest::FailAllAllocations(false);
  EXPECT_EQ(Held(more), (V{1, 1, 2, 2}));
  tbtest::FailNthAllocation(2);  // the copy is made, growing it fails
  qzutil::removeduplicateboxids(more);
  tbtest::FailNthAllocation(0);
  EXPECT_EQ(Held(more), (V{1, 1, 2, 2}));
  qzutil::removeduplicateboxids(nullptr);
  Take(ids);
  Take(more);
}

TEST_F(BoxListsTest, SortsIntoTheSpreadsItemOrder) {
  SInt32** ids = Ids({kOuter, kSingle, kPicture, kGroup, kChainB});
  qzutil::sortboxes(ids);
  EXPECT_EQ(Take(ids), (V{kChainB, kPicture, kSingle, kGroup, kOuter}));
  // Boxes of other spreads, and group members, stay behind the sorted ones.
  ids = Ids({kSingle, kOtherSpread, kMember, kPicture});
  qzutil::sortboxes(ids);
  EXPECT_EQ(Take(ids), (V{kPicture, kSingle, kMember, kOtherSpread}));
  ids = Ids({kSingle});
  qzutil::sortboxes(ids);
  EXPECT_EQ(Take(ids), (V{kSingle}));
  qzutil::sortboxes(nullptr);
}

TEST_F(BoxListsTest, CoveredTextBoxes) {
  // Only text boxes in front of the box that meet its bounds.
  EXPECT_EQ(Take(qzutil::findcoveredtextboxes(kPicture)), (V{kChainA}));
  EXPECT_EQ(qzutil::findcoveredtextboxes(kSingle), nullptr);
  live.host.Trace().Clear();
  qzutil::invalallcoveredtboxes(kPicture);
  const auto lines = live.Calls("box.1");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "box.1(" + std::to_string(kChainA) + ", 2, 1) = 0");
}

TEST_F(BoxListsTest, InvalidatingBoxesAndWhatTheyCover) {
  SInt32** ids = Ids({kPicture, kSingle});
  qzutil::invalallboxes(ids);
  EXPECT_EQ(live.Calls("box.1").size(), 2u);
  live.host.Trace().Clear();
  SInt32** covered = qzutil::invalallcoveredtboxes(ids, true, false);
  EXPECT_EQ(Take(covered), (V{kChainA}));
  EXPECT_TRUE(live.Calls("box.1").empty());
  EXPECT_EQ(qzutil::invalallcoveredtboxes(ids, false, true), nullptr);
  EXPECT_EQ(live.Calls("box.1").size(), 1u);
  Take(ids);

  live.host.Trace().Clear();
  EXPECT_EQ(qzutil::invalallboxes(kPicture, false, false), nullptr);
  EXPECT_TRUE(live.Calls("box.1").empty());

  // Kept: the covered text boxes, then the boxes themselves.
  EXPECT_EQ(Take(qzutil::invalallboxes(kPicture, true, true)), (V{kChainA, kPicture}));
  EXPECT_EQ(live.Calls("box.1").size(), 2u);
  live.host.Trace().Clear();
  EXPECT_EQ(Take(qzutil::invalallboxes(kGroup, true, false)), (V{kMember, kInnerA, kInnerB}));
  EXPECT_TRUE(live.Calls("box.1").empty());
  EXPECT_EQ(qzutil::invalallboxes(0, true, true), nullptr);
}

TEST(BoxListsHandles, MungerDeleteRemovesBytes) {
  tbtest::Reset();
  SInt32** ids = Ids({1, 2, 3, 4});
  EXPECT_EQ(qzutil::MungerDelete(reinterpret_cast<char**>(ids), 4, 8), 4);
  EXPECT_EQ(Take(ids), (V{1, 4}));
  ids = Ids({1, 2});
  EXPECT_LT(qzutil::MungerDelete(reinterpret_cast<char**>(ids), 12, 4), 0);
  EXPECT_EQ(Take(ids), (V{1, 2}));
}

}  // namespace boxlists_test
