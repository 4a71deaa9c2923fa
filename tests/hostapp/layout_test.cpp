// The host stand-in's pages, spreads, item order, anchored items and handle
// copies: the model's section starts and anchors (with their file form and
// checks), and the services behind the slots, called as a module calls them.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "TestDocs.h"
#include "hostapi/QZSlots.h"
#include "hostapp/DocumentFile.h"
#include "hostapp/Host.h"
#include "toolbox/Memory.h"
#include "toolbox/testing.h"

namespace layout_test {

using namespace hostapp;
using namespace testdocs;

namespace {

// Master spreads of 2 and 1 pages; spreads of 1, 3 and 2 pages, pages 3
// and 5 starting sections.  Spread 1 holds a box, a group of two boxes and
// a text box whose story anchors two items.
Document LayoutDoc() {
  // The expected values in the tests below are worked out from these numbers: 3 master pages and 6
  // document pages, 9 in all, each spread's pages counted from place 0. Changing the layout here
  // means reworking them.
  Document d = Blank();
  d.masters = {Spread{{Page{}, Page{}}, {}}, Spread{{Page{}}, {}}};
  Page start;
  start.sectionStart = true;
  // Page 3 is the second of spread 2 and page 5 the first of spread 3, so a section starts once
  // inside a spread and once at its beginning.
  d.spreads = {Spread{{Page{}}, {}}, Spread{{Page{}, start, Page{}}, {}}, Spread{{start, Page{}}, {}}};
  // The order of the AddItem calls is the stacking order that ItemOrderWithAndWithoutGroupMembers
  // expects. Item 8 goes in before 6 and 7, and the group after its members.
  d.AddItem(Box(1, ItemKind::Picture, RectD{10, 10, 50, 50}), 1);
  d.AddItem(Box(2, ItemKind::Picture, RectD{10, 60, 50, 90}), 1);
  d.AddItem(Box(3, ItemKind::Picture, RectD{10, 100, 50, 130}), 1);
  Item group = Box(4, ItemKind::Group, RectD{});
  group.members = {2, 3};
  d.AddItem(group, 1);
  Item text = Box(5, ItemKind::Text, RectD{60, 10, 150, 150});
  text.text.story = 1;
  d.AddItem(text, 1);
  Item more = Box(8, ItemKind::Text, RectD{160, 10, 190, 150});
  more.text.story = 1;
  d.AddItem(more, 1);
  for (SInt32 id : {6, 7}) {
    Item anchored = Box(id, ItemKind::Picture, RectD{70, 20.0 * id, 80, 20.0 * id + 10});
    anchored.anchored = 1;
    d.AddItem(anchored, 1);
  }
  Story story;
  story.id = 1;
  story.text = u"one two three four";
  // One run over all 18 characters; the runs have to cover the text exactly.
  story.runs = {StyleRun{SInt32(story.text.size())}};
  story.boxes = {5, 8};
  // Each anchor gives a position, an item and a box. Box 0 names none, so item 6 shows in the
  // story's first box, 5, while item 7 is tied to box 8.
  story.anchors = {Anchor{4, 6, 0}, Anchor{9, 7, 8}};
  d.stories.push_back(story);
  // A mistake in this layout throws here, before a test can blame the host for it.
  d.Validate();
  return d;
}

class Layout : public ::testing::Test {
 protected:
  // The toolbox is reset before the host is made, so the host is built on the fresh state. The
  // trace has to be on for the test that looks for a line in it. The id, the reference and the
  // view all name the same document, and the slots differ in which one they take.
  void SetUp() override {
    tbtest::Reset();
    host = std::make_unique<QZHost>();
    host->Trace().Enable(true);
    doc = host->AddDocument(LayoutDoc());
    ref = QZHost::RefOfDocument(doc);
    view = QZHost::ViewOfDocument(doc);
    setup = host->SetupRecord();
  }

  // Asks the way a module does: the tag, then all the group's ordinals. A refused request fails
  // the test by the group's name.
  QZFuncHandle Group(QZGroup group) {
    const QZGroupInfo& info = QZGetGroupInfo(group);
    std::vector<SInt32> list{kQZRequestListTag};
    list.insert(list.end(), info.ordinals, info.ordinals + info.count);
    QZFuncHandle handle = nullptr;
    EXPECT_EQ(setup.requestgroup(info.tag(), &handle, list.data(), SInt32(list.size())), 0) << info.name;
    return handle;
  }

  // Finds the group from the slot type and requests it anew on every call, so no handle has to be
  // kept between calls.
  template <class S, class... A>
  auto Call(A... args) {
    return QZSlotProc<S>(Group(S::group))(args...);
  }

  // The host's own document, not a copy: switching showMaster or the selection through it changes
  // what the slots answer next.
  Document& Doc() { return *host->DocumentByID(doc); }

  std::unique_ptr<QZHost> host;
  SInt16 doc = -1;
  DocRef ref = 0;
  QZViewRef view = 0;
  qzsetuprec setup{};
};

}  // namespace

TEST(LayoutModel, SectionStartsAndAnchorsKeptInTheFile) {
  Document d = LayoutDoc();
  const Document back = ParseDocument(FormatDocument(d), "/tmp/layout.json");
  EXPECT_TRUE(back.spreads[1].pages[1].sectionStart);
  // The neighbour on the same spread stays unmarked, so the mark belongs to the page and not to
  // the spread.
  EXPECT_FALSE(back.spreads[1].pages[0].sectionStart);
  ASSERT_EQ(back.stories.size(), 1u);
  EXPECT_EQ(back.stories[0].anchors, d.stories[0].anchors);
  EXPECT_EQ(back.spreads, d.spreads);
  // Nothing is written for a document without them.
  EXPECT_EQ(FormatDocument(Blank()).find("sectionStart"), std::string::npos);
  EXPECT_EQ(FormatDocument(Blank()).find("anchors"), std::string::npos);
}

TEST(LayoutModel, BadAnchorsAreRefused) {
  struct Case {
    const char* what;
    std::vector<Anchor> anchors;
  };
  // Each row breaks one rule. Position 16 leaves only two of the 18 characters, too few for an
  // anchor, and 4 and 6 are too close together, while the layout's own 4 and 9 are not. Item 1
  // exists but is not marked as anchored, and box 1 is not among the story's boxes 5 and 8.
  const Case cases[] = {
      {"unknown item", {Anchor{0, 99, 0}}},
      {"item not anchored", {Anchor{0, 1, 0}}},
      {"past the text", {Anchor{16, 6, 0}}},
      {"overlapping", {Anchor{4, 6, 0}, Anchor{6, 7, 0}}},
      {"out of order", {Anchor{9, 6, 0}, Anchor{4, 7, 0}}},
      {"item twice", {Anchor{0, 6, 0}, Anchor{5, 6, 0}}},
      {"box of no story", {Anchor{0, 6, 1}}},
  };
  for (const Case& c : cases) {
    Document d = LayoutDoc();
    d.stories[0].anchors = c.anchors;
    EXPECT_THROW(d.Validate(), DocumentError) << c.what;
  }
  // The file form is checked as it is read: a good file, then the same with
  // one bad value.
  const std::string good = FormatDocument(LayoutDoc());
  // Shows that the unedited text is accepted, so that each refusal below is due to its edit.
  EXPECT_NO_THROW(ParseDocument(good, "/tmp/layout.json"));
  struct Edit {
    const char* from;
    const char* to;
  };
  // The first three put a negative number, a string and a number where a position, an id and a
  // true or false belong. The last has the right type but moves the second anchor onto the first,
  // from 9 to 5, so only a check of the anchors against each other finds it.
  for (const Edit& e : {Edit{"\"at\": 4", "\"at\": -1"}, Edit{"\"item\": 6", "\"item\": \"6\""},
                        Edit{"\"sectionStart\": true", "\"sectionStart\": 1"}, Edit{"\"at\": 9", "\"at\": 5"}}) {
    std::string bad = good;
    const size_t at = bad.find(e.from);
    // Must stop the test: with the pattern missing, the replace below would be called at an
    // invalid position.
    ASSERT_NE(at, std::string::npos) << e.from;
    bad.replace(at, std::strlen(e.from), e.to);
    EXPECT_THROW(ParseDocument(bad, "/tmp/layout.json"), DocumentError) << e.to;
  }
}

TEST(LayoutModel, RemovingItemsKeepsAnchorsSound) {
  Document d = LayoutDoc();
  // The anchor goes with its item, which leaves the one of item 7 as the first in the list.
  d.RemoveItem(6);
  ASSERT_EQ(d.stories[0].anchors.size(), 1u);
  EXPECT_EQ(d.stories[0].anchors[0].item, 7);
  d.RemoveItem(8);  // the box the anchor showed in
  // The anchor itself survives, but its box falls back to 0. AnchorBox then answers 5, the story's
  // first box.
  EXPECT_EQ(d.stories[0].anchors[0].box, 0);
  EXPECT_NO_THROW(d.Validate());
  const Story* story = nullptr;
  const Anchor* anchor = d.AnchorOf(7, &story);
  ASSERT_NE(anchor, nullptr);
  EXPECT_EQ(Document::AnchorBox(*story, *anchor), 5);
  EXPECT_EQ(d.AnchorOf(1), nullptr);
}

TEST_F(Layout, PageRecordsCountMasterPagesFirst) {
  struct Case {
    SInt16 page;
    SInt16 spread, place, pages, number;
  };
  // Pages 1 to 3 are master pages and 4 to 9 document pages, whose number starts again at 1. Page
  // 6 is thus document page 3: spread 2, place 1, one of 3 pages. It keeps the number 3 although
  // it starts a section.
  for (const Case& c : {Case{1, 1, 0, 2, 1}, Case{2, 1, 1, 2, 2}, Case{3, 2, 0, 1, 3}, Case{4, 1, 0, 1, 1},
                        Case{6, 2, 1, 3, 3}, Case{9, 3, 1, 2, 6}}) {
    pagenumdata r{};
    ASSERT_EQ((Call<qzslot::page20_pagerecord>(ref, c.page, &r)), 0) << c.page;
    EXPECT_EQ(r.spread, c.spread) << c.page;
    EXPECT_EQ(r.place, c.place) << c.page;
    EXPECT_EQ(r.pages, c.pages) << c.page;
    EXPECT_EQ(r.page, c.number) << c.page;
  }
  pagenumdata r{};
  // 10 is one past the 9 pages, and 0 is below the first.
  EXPECT_NE((Call<qzslot::page20_pagerecord>(ref, 10, &r)), 0);
  EXPECT_NE((Call<qzslot::page20_pagerecord>(ref, 0, &r)), 0);
  EXPECT_NE((Call<qzslot::page20_pagerecord>(ref, 1, nullptr)), 0);
  EXPECT_NE((Call<qzslot::page20_pagerecord>(kQZNoDocRef, 1, &r)), 0);

  // Unlike the page records, these two counts leave the master pages and spreads out.
  SInt16 n = 0;
  EXPECT_EQ((Call<qzslot::page9_pagecount>(ref, &n)), 0);
  EXPECT_EQ(n, 6);
  EXPECT_EQ((Call<qzslot::spread3_spreadcount>(ref, &n)), 0);
  EXPECT_EQ(n, 3);
  EXPECT_NE((Call<qzslot::spread3_spreadcount>(kQZNoDocRef, &n)), 0);
}

TEST_F(Layout, SequentialPagesCountMasterPagesInMasterMode) {
  pagenumdata r{};
  ASSERT_EQ((Call<qzslot::page22_pagenumdata>(view, SInt16(3), SInt16(0), &r)), 0);
  EXPECT_EQ(r.spread, 2);
  EXPECT_EQ(r.page, 3);
  Doc().view.showMaster = true;
  // The same number now means the third master page. Its spread is 2 in both modes, so place and
  // page count tell them apart: document page 3 is at place 1 of three, this one alone at place 0.
  ASSERT_EQ((Call<qzslot::page22_pagenumdata>(view, SInt16(3), SInt16(0), &r)), 0);
  EXPECT_EQ(r.spread, 2);
  EXPECT_EQ(r.place, 0);
  EXPECT_EQ(r.pages, 1);
  // There are only 3 master pages, while document page 4 does exist.
  EXPECT_NE((Call<qzslot::page22_pagenumdata>(view, SInt16(4), SInt16(0), &r)), 0);
}

TEST_F(Layout, PagesPlacedOnTheirSpreads) {
  pagenumdata r{};
  r.place = 2;
  fixedrect rect{0, 0x10000, 0x20000, 0x30000};
  // Place 2 lies two page widths of 300 points to the right, so left and right grow by 600 and top
  // does not move. The values are 16.16 fixed point, where 0x10000 is one point.
  ASSERT_EQ((Call<qzslot::spread9_placepage>(ref, &r, &rect)), 0);
  EXPECT_EQ(rect.left, 0x10000 + 600 * 0x10000);
  EXPECT_EQ(rect.right, 0x30000 + 600 * 0x10000);
  EXPECT_EQ(rect.top, 0);
  r.place = -1;
  EXPECT_NE((Call<qzslot::spread9_placepage>(ref, &r, &rect)), 0);
  EXPECT_NE((Call<qzslot::spread9_placepage>(ref, nullptr, &rect)), 0);
}

TEST_F(Layout, MeasuresOfPagesAndSpreads) {
  Fixed v = 0;
  ASSERT_EQ((Call<qzslot::docmeasure1_spreadwidth>(ref, &v)), 0);
  // The widest spread counts: three pages of 300 points. In master mode it is the master spread of
  // two pages, hence 600 below.
  EXPECT_EQ(v, 900 << 16);
  ASSERT_EQ((Call<qzslot::docmeasure2_spreadheight>(ref, &v)), 0);
  EXPECT_EQ(v, 200 << 16);
  ASSERT_EQ((Call<qzslot::docmeasure3_pagewidth>(ref, &v)), 0);
  EXPECT_EQ(v, 300 << 16);
  ASSERT_EQ((Call<qzslot::docmeasure4_pageheight>(ref, &v)), 0);
  EXPECT_EQ(v, 200 << 16);
  Doc().view.showMaster = true;
  ASSERT_EQ((Call<qzslot::docmeasure1_spreadwidth>(ref, &v)), 0);
  EXPECT_EQ(v, 600 << 16);
  EXPECT_NE((Call<qzslot::docmeasure3_pagewidth>(kQZNoDocRef, &v)), 0);
}

TEST_F(Layout, SpreadBoxRecordsCarryPageEntriesWithSectionFlags) {
  SInt32 spreadBox = 0;
  ASSERT_EQ((Call<qzslot::page6_spreadbox>(ref, SInt16(2), &spreadBox)), 0);
  BOX record{};
  // This slot answers nonzero when it succeeds, the reverse of most calls here.
  ASSERT_NE((Call<qzslot::qzbox4_read>(&record, spreadBox, 0)), 0);
  ASSERT_NE(record.info, nullptr);
  // A 2-byte count, then 100 bytes for each of the spread's three pages: 302 bytes.
  ASSERT_EQ(GetHandleSize(record.info), 2 + 3 * 100);
  const UInt8* data = reinterpret_cast<const UInt8*>(*record.info);
  SInt16 count = 0;
  std::memcpy(&count, data, 2);
  EXPECT_EQ(count, 3);
  // The section flag is byte 36 of an entry, and entry k starts at 2 + 100k, which gives 38, 138
  // and 238. Only the middle page, page 3, starts a section.
  EXPECT_EQ(SInt8(data[38]), 0);
  EXPECT_GT(SInt8(data[138]), 0);
  EXPECT_EQ(SInt8(data[238]), 0);
  pagenumdata entry{};
  // The second entry starts at byte 102 and begins with a page record. Copying it out avoids
  // reading it through a cast pointer.
  std::memcpy(&entry, data + 2 + 100, sizeof entry);
  EXPECT_EQ(entry.spread, 2);
  EXPECT_EQ(entry.place, 1);
  EXPECT_EQ(entry.page, 3);
  EXPECT_EQ((Call<qzslot::qzbox2_dispose>(&record, SInt16(0))), 0);
  EXPECT_EQ(record.info, nullptr);
}

TEST_F(Layout, ItemOrderWithAndWithoutGroupMembers) {
  // Stacking order: 1, 2, 3, 4 (the group of 2 and 3), 5, 8, 6, 7.
  auto Next = [&](SInt32 item, SInt16 flag) { return Call<qzslot::box8_nextbox>(item, flag); };
  auto Previous = [&](SInt32 item, SInt16 flag) { return Call<qzslot::box9_prevbox>(item, flag); };
  // With flag 1 the walk enters groups, so 2 follows 1. With flag 0 it passes over the members and
  // goes straight to the group, 4, even when it starts from a member. An answer of 0 means that
  // there is no further item or that the id is unknown.
  EXPECT_EQ(Next(1, 1), 2);
  EXPECT_EQ(Next(1, 0), 4);
  EXPECT_EQ(Next(2, 0), 4);
  EXPECT_EQ(Next(7, 1), 0);
  EXPECT_EQ(Previous(4, 1), 3);
  EXPECT_EQ(Previous(4, 0), 1);
  EXPECT_EQ(Previous(1, 0), 0);
  EXPECT_EQ(Next(99, 1), 0);
  // 7 was added last. The numbers 2 and 9 both give 0, so the answer does not tell an empty place
  // from one that does not exist.
  EXPECT_EQ((Call<qzslot::box7_lastbox>(0, SInt16(1))), 7);
  EXPECT_EQ((Call<qzslot::box7_lastbox>(0, SInt16(2))), 0);
  EXPECT_EQ((Call<qzslot::box7_lastbox>(0, SInt16(9))), 0);
  EXPECT_EQ((Call<qzslot::box1_invalidate>(1, SInt16(2), SInt16(1))), 0);
  EXPECT_NE((Call<qzslot::box1_invalidate>(99, SInt16(2), SInt16(1))), 0);
  // A trace line holds the slot, its arguments and its answer; it is there because SetUp turned
  // the trace on.
  EXPECT_TRUE(host->Trace().Contains("box.1(1, 2, 1) = 0"));
}

TEST_F(Layout, SelectionAnchor) {
  auto SetAnchor = [&](SInt32 value) { return Call<qzslot::box21_anchorvalue>(value); };
  // An item that is not selected yet replaces the selection.
  EXPECT_EQ(SetAnchor(5), 0);
  EXPECT_EQ(Doc().selection, (std::vector<SInt32>{5}));
  Doc().selection = {1, 5};
  EXPECT_EQ(SetAnchor(5), 0);  // already selected: the selection stays
  EXPECT_EQ(Doc().selection, (std::vector<SInt32>{1, 5}));
  // An unknown item is refused and the selection stays as it was, whereas 0 is accepted and clears
  // it.
  EXPECT_NE(SetAnchor(99), 0);
  EXPECT_EQ(Doc().selection, (std::vector<SInt32>{1, 5}));
  EXPECT_EQ(SetAnchor(0), 0);
  EXPECT_TRUE(Doc().selection.empty());
}

TEST_F(Layout, HandleContentsCopied) {
  Handle from = NewHandle(6);
  std::memcpy(*from, "abcdef", 6);
  // Smaller than the source, so the copy has to grow it from 2 to 6 bytes.
  Handle to = NewHandle(2);
  EXPECT_EQ((Call<qzslot::memory1_copyhandle>(from, to)), 0);
  ASSERT_EQ(GetHandleSize(to), 6);
  EXPECT_EQ(std::memcmp(*to, "abcdef", 6), 0);
  // An empty source is not an error: the target shrinks to nothing.
  SetHandleSize(from, 0);
  EXPECT_EQ((Call<qzslot::memory1_copyhandle>(from, to)), 0);
  EXPECT_EQ(GetHandleSize(to), 0);
  EXPECT_NE((Call<qzslot::memory1_copyhandle>(from, nullptr)), 0);
  // A pointer to ordinary memory that the toolbox never handed out must be refused.
  char notAHandle[8] = {0};
  EXPECT_NE((Call<qzslot::memory1_copyhandle>(reinterpret_cast<Handle>(notAHandle), to)), 0);
  // A copy that cannot grow its target leaves it as it was.
  SetHandleSize(from, 64);
  // Fetched before allocations are made to fail, so that the refusal comes from the copy and not
  // from requesting the group.
  const auto copy = QZSlotProc<qzslot::memory1_copyhandle>(Group(QZGroup::memory));
  tbtest::FailAllAllocations(true);
  EXPECT_NE(copy(from, to), 0);
  tbtest::FailAllAllocations(false);
  // Still the size left by the copy of the empty handle, not the 64 bytes asked for.
  EXPECT_EQ(GetHandleSize(to), 0);
  DisposeHandle(from);
  DisposeHandle(to);
}

TEST_F(Layout, AnchoredItemsFoundInTheText) {
  Handle text = nullptr;
  SInt32 start = 0, end = 0, length = 0;
  ASSERT_EQ((Call<qzslot::getsettext1_story>(5, &text, &start, &end, &length)), 0);
  ASSERT_NE(text, nullptr);
  // The slot moves pos to the place it finds, or to -1 when there is none. That is why the lambda
  // works on a copy of the start and returns it.
  auto Find = [&](SInt32 from, SInt32 limit, SInt16 code, UInt8* found) {
    SInt32 pos = from;
    Call<qzslot::hidden6_findopcode>(text, &pos, limit, SInt32(1), static_cast<SInt32*>(nullptr), code, SInt32(0),
                                     found);
    return pos;
  };
  UInt8 found = 0;
  EXPECT_EQ(Find(0, length, 1, &found), 4);
  EXPECT_EQ(found, 1);
  // Starting one past the first anchor's position passes over it and finds the next, at 9.
  EXPECT_EQ(Find(5, length, 1, &found), 9);
  EXPECT_EQ(Find(10, length, 1, &found), -1);
  EXPECT_EQ(found, 0);
  EXPECT_EQ(Find(5, 9, 1, &found), -1);   // the limit ends the search
  EXPECT_EQ(Find(0, length, 2, &found), -1);  // no other opcodes

  EXPECT_EQ((Call<qzslot::anch4_anchoreditem>(text, SInt32(4), SInt32(5))), 6);
  // Position 10 lies inside the anchor that starts at 9, so a position need not be an anchor's
  // first character to find its item.
  EXPECT_EQ((Call<qzslot::anch4_anchoreditem>(text, SInt32(10), SInt32(5))), 7);
  EXPECT_EQ((Call<qzslot::anch4_anchoreditem>(text, SInt32(0), SInt32(5))), 0);
  EXPECT_EQ((Call<qzslot::anch4_anchoreditem>(text, SInt32(4), SInt32(1))), 0);  // not a box of the story
  EXPECT_EQ((Call<qzslot::anch1_textbox>(6)), 5);  // the story's first box
  // This anchor names its box, so the answer is 8 and not the first box.
  EXPECT_EQ((Call<qzslot::anch1_textbox>(7)), 8);
  EXPECT_EQ((Call<qzslot::anch1_textbox>(1)), 0);
  // An address that is not a text handle is answered with 0, the same as finding no item.
  EXPECT_EQ((Call<qzslot::anch4_anchoreditem>(reinterpret_cast<Handle>(&found), SInt32(4), SInt32(5))), 0);
}

}  // namespace layout_test
