// Single box properties read from and written back into box records, against
// the host stand-in's model and trace, and against services of the test's
// own where the stand-in would never answer so.

#include <gtest/gtest.h>

#include <cstring>

#include "../hostapp/TestDocs.h"
#include "HostTestSupport.h"
#include "LiveHost.h"
#include "host/QZBoxRecord.h"
#include "host/QZBoxes.h"
#include "host/QZDocuments.h"
#include "toolbox/Memory.h"

namespace boxes_test {

using namespace hostapp;
using namespace testdocs;

namespace {

// kGroup holds kMember and kInner, and kInner holds kInnerA and kInnerB; the lock tests depend on
// this nesting. Id 99 must stay unused, because the last test asks for it as a box that does not
// exist.
enum : SInt32 {
  kPicture = 1,
  kText = 2,
  kLine = 3,
  kMember = 4,
  kGroup = 10,
  kInner = 11,
  kInnerA = 5,
  kInnerB = 6,
  kAnchored = 7,
  kCharAnchored = 8,
};

// One page with a picture, a text box with a story, a line, a group holding
// a box and a nested group of two boxes, and two items anchored in text.
Document BoxesDoc() {
  Document d = Blank();
  Item picture = Box(kPicture, ItemKind::Picture, RectD{10, 10, 60, 80}, Paint{kRed, 0.5});
  // The width and the angle read back as 16.16 fixed-point numbers: 2 points become 0x20000 and 30
  // degrees become 30 << 16.
  picture.frame.width = 2;
  picture.angle = 30;
  picture.note = true;
  d.AddItem(picture, 1);
  Item text = Box(kText, ItemKind::Text, RectD{70, 10, 120, 150});
  // Must match the id of the story added below, whose own box list names kText in return.
  text.text.story = 1;
  d.AddItem(text, 1);
  Item line;
  line.id = kLine;
  line.kind = ItemKind::Line;
  line.shape = Shape::Line;
  line.start = PointD{10, 150};
  line.end = PointD{100, 190};
  line.frame.width = 1;
  d.AddItem(line, 1);
  d.AddItem(Box(kMember, ItemKind::Picture, RectD{130, 160, 150, 200}), 1);
  d.AddItem(Box(kInnerA, ItemKind::Picture, RectD{130, 210, 150, 230}), 1);
  // This text box gets no story, so containstext must answer false for it although its type is
  // text.
  d.AddItem(Box(kInnerB, ItemKind::Text, RectD{160, 210, 190, 230}), 1);
  Item inner = Box(kInner, ItemKind::Group, RectD{});
  inner.members = {kInnerA, kInnerB};
  d.AddItem(inner, 1);
  Item group = Box(kGroup, ItemKind::Group, RectD{});
  group.members = {kMember, kInner};
  d.AddItem(group, 1);
  Item anchored = Box(kAnchored, ItemKind::Picture, RectD{80, 20, 90, 30});
  anchored.anchored = 1;
  d.AddItem(anchored, 1);
  Item character = Box(kCharAnchored, ItemKind::Picture, RectD{80, 40, 90, 50});
  character.anchored = 1;
  // This flag is what sets the item apart from kAnchored: getanchorstate answers 2 with it and 1
  // without it.
  character.anchorFlags = kQZAnchorKind;
  d.AddItem(character, 1);
  Story story;
  story.id = 1;
  story.text = u"Some text";
  // The single run covers the whole text, here 9 characters. Text and runs have to change
  // together, as ContainsText does when it clears both.
  story.runs = {StyleRun{SInt32(story.text.size())}};
  story.boxes = {kText};
  d.stories.push_back(story);
  d.Validate();
  return d;
}

// Every test starts with a fresh host that has BoxesDoc open. The trace is cleared after the
// document is added, so the call counts in a test cover just the calls made by that test.
class BoxesTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(live.SetUp());
    live.Add(BoxesDoc());
    live.host.Trace().Clear();
  }
  // Gives direct access to the model, to check what a write did or to change a state behind the
  // back of the tested functions. The result of FindItem is dereferenced unchecked, so the id must
  // exist in the document.
  Item& ItemOf(SInt32 id) { return *live.Doc().FindItem(id); }

  hosttest::LiveHost live;
};

}  // namespace

// A plain TEST without the fixture, so the host runs but no document is added. The neutral answer
// is not zero everywhere: the type is 0x7FFF and a picture counts as clipped.
TEST(BoxesNoDocument, NeutralAnswers) {
  hosttest::LiveHost live;
  ASSERT_TRUE(live.SetUp());
  EXPECT_EQ(qzutil::mygetboxtype(kPicture), 0x7FFF);
  EXPECT_EQ(qzutil::mycurboxtype(), 0x7FFF);
  EXPECT_EQ(qzutil::getanchorstate(kPicture), 0);
  EXPECT_FALSE(qzutil::isboxlocked(kPicture));
  EXPECT_FALSE(qzutil::istransparent(kPicture));
  EXPECT_EQ(qzutil::getitemshape(kPicture), 0);
  EXPECT_FALSE(qzutil::isline(kLine));
  EXPECT_FALSE(qzutil::containstext(kText));
  EXPECT_FALSE(qzutil::istextoverflow(kText));
  EXPECT_TRUE(qzutil::isimageclippedtobox(kPicture));
  frameinfo f{};
  // A recognisable value shows that a failed read leaves the caller's record alone. getitemshade
  // below behaves differently and overwrites the 77 with 0.
  f.width = 0x12345;
  EXPECT_FALSE(qzutil::getframeinfo(kPicture, f));
  EXPECT_EQ(f.width, 0x12345);
  EXPECT_EQ(qzutil::getframeweight(kPicture), 0);
  SInt32 shade = 77;
  qzutil::getitemshade(kPicture, &shade);
  EXPECT_EQ(shade, 0);
  // Writing to a box nobody could read writes nothing back.
  qzutil::settransparent(kPicture, true, true);
  qzutil::setlockstate(kPicture, true);
  EXPECT_TRUE(live.Calls("qzbox.5").empty());
}

TEST_F(BoxesTest, BoxTypeOfBoxZeroAndOfItems) {
  EXPECT_EQ(qzutil::mygetboxtype(0), 0x7FFF);
  EXPECT_EQ(qzutil::mygetboxtype(kPicture), kQZBoxTypePicture);
  EXPECT_EQ(qzutil::mygetboxtype(kText), kQZBoxTypeText);
  EXPECT_EQ(qzutil::mygetboxtype(kGroup), kQZBoxTypeGroup);
  // Each read is released once.
  EXPECT_EQ(live.Calls("qzbox.4").size(), live.Calls("qzbox.2").size());
  // The current box type follows the selection of the document, so an empty selection gives the
  // same 0x7FFF as box 0.
  live.Doc().selection = {kText};
  EXPECT_EQ(qzutil::mycurboxtype(), kQZBoxTypeText);
  live.Doc().selection.clear();
  EXPECT_EQ(qzutil::mycurboxtype(), 0x7FFF);
}

TEST_F(BoxesTest, FrameRecordReadAndWritten) {
  frameinfo f{};
  ASSERT_TRUE(qzutil::getframeinfo(kPicture, f));
  EXPECT_EQ(f.width, 0x20000);
  EXPECT_EQ(qzutil::getframeweight(kPicture), 0x20000);

  // In 16.16 form the high half is 4 and the low half 0x8000 is one half of 0x10000, which makes
  // 4.5.
  f.width = 0x48000;  // 4.5 points
  EXPECT_EQ(qzutil::setframeinfo(kPicture, f, true), 0);
  EXPECT_DOUBLE_EQ(ItemOf(kPicture).frame.width, 4.5);
  const auto writes = live.Calls("qzbox.5");
  ASSERT_EQ(writes.size(), 1u);
  // The true given to setframeinfo arrives as the last traced argument, 1, and the host's result
  // follows as "= 0". Writes made with false end in ", 0) = 0" instead.
  EXPECT_NE(writes[0].find(", 1, 0, 1) = 0"), std::string::npos) << writes[0];
}

TEST_F(BoxesTest, GroupHasNoFrameRecord) {
  frameinfo f{};
  f.width = 0x7777;
  EXPECT_FALSE(qzutil::getframeinfo(kGroup, f));
  EXPECT_EQ(f.width, 0x7777);
  EXPECT_EQ(qzutil::getframeweight(kGroup), 0);
  // The result is 0 even though nothing is written, so the result alone does not tell that a frame
  // was stored; the empty trace does.
  EXPECT_EQ(qzutil::setframeinfo(kGroup, f, true), 0);
  EXPECT_TRUE(live.Calls("qzbox.5").empty());
}

TEST_F(BoxesTest, TransparencyColourShadeAngle) {
  EXPECT_FALSE(qzutil::istransparent(kPicture));
  // kText was built without a paint and counts as transparent, while kPicture has a red background
  // until settransparent replaces it with kColorNone.
  EXPECT_TRUE(qzutil::istransparent(kText));
  qzutil::settransparent(kPicture, true, false);
  EXPECT_EQ(ItemOf(kPicture).background.color, kColorNone);
  EXPECT_NE(live.Calls("qzbox.5")[0].find(", 0) = 0"), std::string::npos);

  SInt32 shade = 0;
  qzutil::getitemshade(kText, &shade);
  EXPECT_EQ(shade, 0x10000);
  // Starts at a value other than the expected 0, so that the 0 must come from the call.
  SInt16 colour = -5;
  qzutil::getitemcolor(kMember, &colour);
  EXPECT_EQ(colour, 0);
  SInt32 angle = 0;
  qzutil::getitemangle(kPicture, &angle);
  EXPECT_EQ(angle, 30 << 16);
}

TEST_F(BoxesTest, ShapeCodesAndLines) {
  EXPECT_EQ(qzutil::getitemshape(0), 0);
  EXPECT_EQ(qzutil::getitemshape(kPicture), kQZShapeRectangle);
  EXPECT_EQ(qzutil::getitemshape(kLine), kQZShapeStraightLine);
  EXPECT_TRUE(qzutil::isline(kLine));
  EXPECT_FALSE(qzutil::isline(kPicture));
  EXPECT_FALSE(qzutil::istextonpath(kLine));  // the stand-in's lines carry no text
  EXPECT_FALSE(qzutil::ispolygonbox(kPicture));
  // Box 0 is answered without asking the host for a shape code.
  EXPECT_TRUE(live.Calls("qzbox.8(0").empty());
}

TEST(BoxesFake, TextOnPathIsALineOfBoxTypeThree) {
  hosttest::FakeServices s;
  // The served lambdas capture nothing, so the values of the current case reach them through
  // statics.
  static SInt32 sShape;
  static UInt8 sType;
  s.Serve<qzslot::qzbox8_shapecode>([](SInt32, SInt32* shape) -> SInt32 {
    *shape = sShape | 0x7700;  // only the low byte is the code
    return 0;
  });
  s.Serve<qzslot::qzbox4_read>([](BOX* r, SInt32, SInt32) -> SInt32 {
    r->boxtype = sType;
    return 1;
  });
  s.Serve<qzslot::qzbox2_dispose>([](BOX*, SInt16) -> SInt32 { return 0; });
  struct Case {
    SInt32 shape;
    UInt8 type;
    bool line;
    bool onPath;
  };
  // Shape codes 1, 2 and 4 are lines, 5 and 11 are not. Text on a path needs both a line shape and
  // box type 3: shape 4 with type 2 is a line without a path, and shape 5 with type 3 is neither.
  for (const Case& c : {Case{1, 3, true, true}, Case{2, 3, true, true}, Case{4, 3, true, true},
                        Case{4, 2, true, false}, Case{5, 3, false, false}, Case{11, 3, false, false}}) {
    sShape = c.shape;
    sType = c.type;
    EXPECT_EQ(qzutil::isline(9), c.line) << c.shape;
    EXPECT_EQ(qzutil::istextonpath(9), c.onPath) << c.shape << " " << int(c.type);
  }
}

TEST_F(BoxesTest, MultipleSelection) {
  EXPECT_FALSE(qzutil::ismultselect(kPicture));
  live.Doc().selection = {kPicture, kText};
  SInt32 current = 0;
  // With two items selected, the current box value stands for the selection as a whole.
  // ismultselect is true for that value but not for the id of a selected item.
  qzutil::yorm_qzget_curbox(&current);
  EXPECT_TRUE(qzutil::ismultselect(current));
  EXPECT_FALSE(qzutil::ismultselect(kPicture));
}

TEST_F(BoxesTest, PictureClipping) {
  EXPECT_TRUE(qzutil::isimageclippedtobox(0));
  EXPECT_TRUE(qzutil::isimageclippedtobox(kText));
  EXPECT_TRUE(qzutil::isimageclippedtobox(kPicture));
  // Not clipped only when clipping is off and the picture is free of the box.
  ItemOf(kPicture).picture.clipToBox = false;
  // Clipping is off here but restrictToBox still holds the picture in its box. The steps below
  // switch off both, which gives false, and then turn clipping on again, which is enough for true.
  EXPECT_TRUE(qzutil::isimageclippedtobox(kPicture));
  ItemOf(kPicture).runaround.restrictToBox = false;
  EXPECT_FALSE(qzutil::isimageclippedtobox(kPicture));
  ItemOf(kPicture).picture.clipToBox = true;
  EXPECT_TRUE(qzutil::isimageclippedtobox(kPicture));
}

TEST_F(BoxesTest, ContainsText) {
  EXPECT_TRUE(qzutil::containstext(kText));
  EXPECT_FALSE(qzutil::containstext(kPicture));
  EXPECT_FALSE(qzutil::containstext(kInnerB));  // a text box without a story
  EXPECT_FALSE(qzutil::istextoverflow(kText));   // the stand-in's lines always fit
  // One call in total, although containstext ran three times before: the line records are fetched
  // for the overflow question alone.
  EXPECT_EQ(live.Calls("getsettext.23").size(), 1u);
  live.Doc().stories[0].text.clear();
  live.Doc().stories[0].runs.clear();
  EXPECT_FALSE(qzutil::containstext(kText));
}

namespace {

// Line records the test's getlos writes: `records` whole records, the last
// one marked as overflowing when `overflow`, and `extra` bytes of a record
// cut short.
struct LosPlan {
  int records = 0;
  bool overflow = false;
  int extra = 0;
};
// FakeGetLos is a plain function without state of its own, so a test sets the plan here before
// each call.
LosPlan gLos;

SInt16 FakeGetLos(SInt32*, SInt32*, UInt8, fixedpoint*, Handle where) {
  // The address of the caller's line handle.
  Handle lines = *reinterpret_cast<Handle*>(where);
  // Resizing may move the block, so the code below goes through *lines each time and keeps no
  // pointer into it. One record with 40 extra bytes makes 104 bytes.
  SetHandleSize(lines, Size(gLos.records * 64 + gLos.extra));
  std::memset(*lines, 0, size_t(GetHandleSize(lines)));
  for (int i = 0; i < gLos.records; ++i) {
    losrec r{};
    r.overflow = (gLos.overflow && i == gLos.records - 1) ? kQZLineOverflow : 0;
    std::memcpy(*lines + i * 64, &r, sizeof r);
  }
  // The mark occupies bytes 24 to 27 of the record, so at least 28 bytes of it must exist. With
  // one whole record it lands at bytes 88 to 91.
  if (gLos.extra >= 28) {
    // A record cut short, marked as overflowing: it does not count.
    const SInt32 mark = kQZLineOverflow;
    std::memcpy(*lines + gLos.records * 64 + 24, &mark, sizeof mark);
  }
  return 0;
}

}  // namespace

TEST(BoxesFake, TextOverflowFromTheLastCompleteLineRecord) {
  hosttest::FakeServices s;
  s.Serve<qzslot::info3_istext>([](SInt32 box) -> SInt32 { return box == 2 ? 1 : 0; });
  s.Serve<qzslot::getsettext23_getlos>(FakeGetLos);
  struct Case {
    LosPlan plan;
    bool overflow;
  };
  // The cases with 40 extra bytes carry a mark in the cut record. For {1, false, 40} the 104 bytes
  // hold one whole record, which is unmarked, so the answer is false; for {0, false, 40} there is
  // no whole record at all.
  for (const Case& c : {Case{{0, false, 0}, false}, Case{{2, true, 0}, true}, Case{{2, false, 0}, false},
                        Case{{1, true, 40}, true}, Case{{1, false, 40}, false}, Case{{0, false, 40}, false}}) {
    gLos = c.plan;
    EXPECT_EQ(qzutil::istextoverflow(2), c.overflow) << c.plan.records << " " << c.plan.extra;
  }
  // The plan would report an overflow, so the false for box 1 can come only from the text check.
  gLos = LosPlan{3, true, 0};
  EXPECT_FALSE(qzutil::istextoverflow(1));  // not a text box
}

TEST_F(BoxesTest, AnchorStates) {
  EXPECT_EQ(qzutil::getanchorstate(kPicture), 0);
  EXPECT_EQ(qzutil::getanchorstate(kAnchored), 1);
  EXPECT_EQ(qzutil::getanchorstate(kCharAnchored), 2);
  EXPECT_EQ(qzutil::getanchorstate(0), 0);
}

TEST_F(BoxesTest, NoteGreekingLock) {
  EXPECT_TRUE(qzutil::isnotebox(kPicture));
  EXPECT_FALSE(qzutil::isnotebox(kText));
  EXPECT_FALSE(qzutil::isgreeked(kPicture));
  qzutil::setgreekstate(kPicture, true);
  EXPECT_TRUE(ItemOf(kPicture).picture.greeked);
  EXPECT_TRUE(qzutil::isgreeked(kPicture));
  qzutil::setgreekstate(kPicture, false);
  EXPECT_FALSE(ItemOf(kPicture).picture.greeked);
  // setgreekstate takes no flag for the last argument of the write; its writes pass 0 there.
  for (const auto& line : live.Calls("qzbox.5")) EXPECT_NE(line.find(", 0) = 0"), std::string::npos) << line;
}

TEST_F(BoxesTest, LockingAMemberMarksItsGroup) {
  qzutil::setlockstate(kInnerA, true);
  EXPECT_TRUE(ItemOf(kInnerA).locked);
  EXPECT_TRUE(ItemOf(kInner).locked);
  EXPECT_FALSE(ItemOf(kGroup).locked);  // only the group around the box
  qzutil::setlockstate(kInnerB, true);
  qzutil::setlockstate(kInnerA, false);
  EXPECT_TRUE(ItemOf(kInner).locked);   // its other member is still locked
  qzutil::setlockstate(kInnerB, false);
  EXPECT_FALSE(ItemOf(kInner).locked);  // the last locked member unlocked

  // The outer group counts members of nested groups too.
  qzutil::setlockstate(kMember, true);
  EXPECT_TRUE(ItemOf(kGroup).locked);
  // Set in the model directly, so kInner is not marked as it would be by setlockstate. When
  // kMember is unlocked, kGroup can stay locked only because the search reaches kInnerB two levels
  // down.
  ItemOf(kInnerB).locked = true;
  qzutil::setlockstate(kMember, false);
  EXPECT_TRUE(ItemOf(kGroup).locked);
  for (const auto& line : live.Calls("qzbox.5")) EXPECT_NE(line.find(", 0) = 0"), std::string::npos) << line;
}

// Locking goes down through both levels of nesting, and unlocking the outer group clears the same
// five items again.
TEST_F(BoxesTest, LockingAGroupLocksEveryMember) {
  qzutil::setlockstate(kGroup, true);
  for (SInt32 id : {kGroup, kInner, kMember, kInnerA, kInnerB}) EXPECT_TRUE(ItemOf(id).locked) << id;
  EXPECT_TRUE(qzutil::isboxlocked(kInnerB));
  qzutil::setlockstate(kGroup, false);
  for (SInt32 id : {kGroup, kInner, kMember, kInnerA, kInnerB}) EXPECT_FALSE(ItemOf(id).locked) << id;
  EXPECT_FALSE(ItemOf(kPicture).locked);
}

namespace {
// The fake service stores what it receives here, copying the record by value, because the checks
// run after UpdateClipPath has returned.
runaroundinfo gPathRecord;
bool gPathRecordGiven;
SInt16 gRedraw;
}  // namespace

TEST(BoxesFake, UpdateClipPathPassesACopyOfTheClippingRecord) {
  hosttest::FakeServices s;
  s.Serve<qzslot::qzbox4_read>([](BOX* r, SInt32, SInt32) -> SInt32 {
    r->clip.mode = kQZClipItem;
    r->clip.outsets.top = 0x30000;
    // Each read allocates a path handle that the dispose service below frees, so a copy made from
    // the record must not keep this pointer.
    r->clip.path = NewHandle(16);
    return 1;
  });
  s.Serve<qzslot::qzbox2_dispose>([](BOX* r, SInt16) -> SInt32 {
    DisposeHandle(r->clip.path);
    r->clip.path = nullptr;
    return 0;
  });
  s.Serve<qzslot::picture67_updatepath>([](SInt32, runaroundinfo* info, UInt8, SInt16 redraw, SInt32) -> SInt16 {
    gPathRecordGiven = info != nullptr;
    if (info) gPathRecord = *info;
    gRedraw = redraw;
    // A result other than 0 shows that UpdateClipPath hands the service's answer back to its
    // caller.
    return 7;
  });
  EXPECT_EQ(qzutil::UpdateClipPath(3, true), 7);
  // Must stop the test if no record came, since gPathRecord would then hold nothing from this
  // call.
  ASSERT_TRUE(gPathRecordGiven);
  EXPECT_EQ(gPathRecord.mode, kQZClipItem);
  EXPECT_EQ(gPathRecord.outsets.top, 0x30000);
  // The record's own path went with the release: the copy does not point at it.
  EXPECT_EQ(gPathRecord.path, nullptr);
  EXPECT_EQ(gRedraw, 1);
}

TEST_F(BoxesTest, UpdateClipPathAppliesTheRecordsClipping) {
  EXPECT_EQ(qzutil::UpdateClipPath(kPicture, false), 0);
  EXPECT_TRUE(ItemOf(kPicture).picture.clipToBox);
  EXPECT_EQ(live.Calls("picture.67").size(), 1u);
  // A box that cannot be read gives -1, as distinct from the 0 of the successful update above.
  EXPECT_EQ(qzutil::UpdateClipPath(99, false), -1);
}

}  // namespace boxes_test
