// The page item over a host box: kinds, attributes written only on change,
// blends, geometry, stacking order and state, against the host stand-in's
// model and trace.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

#include "../hostapp/TestTiffs.h"
#include "HostTestSupport.h"
#include "PageItemFixture.h"
#include "module/pageitems/IPicturePageItem.h"
#include "host/QZCall.h"
#include "host/QZHelpers.h"
#include "host/QZPages.h"
#include "module/pageitems/CZVGMatrix.h"
#include "module/pageitems/CZVGPageItem.h"
#include "module/pageitems/PageItemViews.h"

namespace pageitem_test {

using namespace moduletest;

namespace {

// The host's record of a box, read and released.
BOX RecordOf(SInt32 id) {
  // The copy is bitwise and is taken before the record is released, so a caller may read plain
  // numbers from it, as the tests do with shade and anchoroffset, but nothing that the release
  // gives back.
  BOX b;
  std::memset(&b, 0, sizeof b);
  QZCall<qzslot::qzbox4_read>(&b, id, 0);
  BOX copy = b;
  disposeqzbox(&b, 0);
  return copy;
}

TEST_F(PageItemTest, KindsOfEachItem) {
  struct Case {
    SInt32 id;
    bool text, line, group, picture;
  };
  // The columns are text, line, group and picture. 999 and 0 name no box, so they must be invalid
  // and of no kind; a group is valid although it has none of the three typed views.
  const Case cases[] = {
      {kPicture, false, false, false, true}, {kText, true, false, false, false},
      {kLine, false, true, false, false},    {kGroup, false, false, true, false},
      {999, false, false, false, false},     {0, false, false, false, false},
  };
  for (const Case& c : cases) {
    const CPageItem item(c.id);
    EXPECT_EQ(item.IsValid(), c.id == kPicture || c.id == kText || c.id == kLine || c.id == kGroup) << c.id;
    EXPECT_EQ(item.IsText(), c.text) << c.id;
    EXPECT_EQ(item.IsLine(), c.line) << c.id;
    EXPECT_EQ(item.IsGroup(), c.group) << c.id;
    EXPECT_EQ(item.IsPicture(), c.picture) << c.id;
    EXPECT_EQ(bool(item.GetITextPageItem()), c.text);
    EXPECT_EQ(bool(item.GetILinePageItem()), c.line);
    EXPECT_EQ(bool(item.GetIPicturePageItem()), c.picture);
    // Unlike the text, line and picture views, which are null for a box of another kind, the drop
    // shadow view is handed out even for the ids that name no box. Code that gets one can't
    // conclude that the box exists.
    EXPECT_TRUE(item.GetIDropShadowPageItem() != nullptr);
  }
  EXPECT_EQ(CPageItem(kMember).GetParentGroupID(), kGroup);
  // The answer is compared with the group's id, not with true: the same value GetParentGroupID
  // gives, and usable as a box id.
  EXPECT_EQ(CPageItem(kMember).IsPartOfGroup(), kGroup);
  EXPECT_EQ(CPageItem(kGroup).GetParentGroupID(), 0);
  EXPECT_TRUE(CPageItem(kMember).IsTransparent());
  EXPECT_FALSE(CPageItem(kPicture).IsTransparent());
  EXPECT_EQ(CPageItem(kPicture).GetSpread(), 1);
  EXPECT_EQ(CPageItem(999).GetSpread(), 0);
  ExpectReleased();
}

TEST_F(PageItemTest, IdentityAndAssignment) {
  // Nothing is selected: the current box is none.
  EXPECT_EQ(CPageItem().GetID(), 0);
  // An item made without an id stands for the selected box, so what it means depends on the
  // document's selection at that time.
  live.Doc().selection = {kText};
  EXPECT_EQ(CPageItem().GetID(), kText);
  CPageItem a(kPicture);
  CPageItem b(kLine);
  // Assignment from an item, assignment from an id and the call operator each point the item at
  // another box.
  b = a;
  EXPECT_EQ(b.GetID(), kPicture);
  b = SInt32(kOther);
  EXPECT_EQ(SInt32(b), kOther);
  b(kText);
  EXPECT_EQ(b.GetID(), kText);
}

TEST_F(PageItemTest, ShadeIsWrittenOnlyWhenItChanges) {
  const CPageItem item(kPicture);
  EXPECT_DOUBLE_EQ(item.GetShade(), 0.5);
  // Clearing the trace here lets the counts below cover the setters alone. The same step comes
  // before the other checks that a setter wrote nothing.
  live.host.Trace().Clear();
  EXPECT_EQ(item.SetShade(0.5, true), 0);
  // 0.50001 is 32768.65 in 16.16: truncated, the stored 32768 again.
  EXPECT_EQ(item.SetShade(0.50001, true), 0);
  EXPECT_EQ(Count("qzbox.5"), 0u);
  EXPECT_EQ(item.SetShade(0.75, true), 0);
  EXPECT_EQ(Count("qzbox.5"), 1u);
  // The record holds the shade in 16.16 fixed point: 0.75 x 65536 = 49152. The host's model is
  // checked as well, so that both the stored number and its meaning are pinned.
  EXPECT_EQ(RecordOf(kPicture).shade, 49152);
  EXPECT_DOUBLE_EQ(ItemOf(kPicture).background.shade, 0.75);
  ExpectReleased();
}

TEST_F(PageItemTest, ColoursAndTheirNoneBits) {
  const CPageItem red(kPicture);
  EXPECT_EQ(red.GetColor(), "Test Red");
  EXPECT_EQ(red.SetColor("Test Red", true), 0);
  // An unknown colour name answers 0 and writes nothing, just like the colour already set. The
  // return value therefore doesn't tell a caller whether the name was found.
  EXPECT_EQ(red.SetColor("No Such Colour", true), 0);
  EXPECT_EQ(Count("qzbox.5"), 0u);

  const CPageItem clear(kMember);
  // A box without a colour gives an empty name and a set None flag. Setting a named colour must
  // clear the flag too, and setting the flag must put the None colour back in the model. The
  // frame's gap colour below follows the same convention.
  EXPECT_EQ(clear.GetColor(), "");
  EXPECT_TRUE(clear.GetColorNone());
  EXPECT_EQ(clear.SetColor("Black", true), 0);
  EXPECT_EQ(ItemOf(kMember).background.color, kColorBlack);
  EXPECT_FALSE(clear.GetColorNone());
  EXPECT_EQ(clear.SetColorNone(true, false), 0);
  EXPECT_EQ(ItemOf(kMember).background.color, kColorNone);

  EXPECT_EQ(red.GetFrameColor(), "Black");
  EXPECT_EQ(red.SetFrameColor("Test Red", false), 0);
  EXPECT_EQ(ItemOf(kPicture).frame.paint.color, testdocs::kRed);
  EXPECT_EQ(red.SetFrameShade(0.25, false), 0);
  EXPECT_DOUBLE_EQ(ItemOf(kPicture).frame.paint.shade, 0.25);
  EXPECT_DOUBLE_EQ(red.GetFrameWeight(), 2.0);
  EXPECT_TRUE(red.GetFrameGapColorNone());
  EXPECT_EQ(red.GetFrameGapColor(), "");
  // Opacities are fixed.
  EXPECT_DOUBLE_EQ(red.GetBoxOpacity(), 1.0);
  EXPECT_EQ(red.SetBoxOpacity(0.5, true), 0);
  EXPECT_DOUBLE_EQ(red.GetFrameOpacity(), 1.0);
  ExpectReleased();
}

TEST_F(PageItemTest, BezierShapesAreRefusedWithoutAHostCall) {
  const CPageItem item(kOther);
  live.host.Trace().Clear();
  EXPECT_EQ(item.SetShape(4, true), -1);
  EXPECT_EQ(item.SetShape(11, true), -1);
  // The trace must be empty, not merely free of writes: shapes 4 and 11 are refused from the
  // argument alone, before the box is read.
  EXPECT_TRUE(live.host.Trace().Lines().empty());
  EXPECT_EQ(item.GetShape(), 5);
  // Shape 5 is what the box already has, so this succeeds without a write; 7 is a real change and
  // arrives in the model as an oval.
  EXPECT_EQ(item.SetShape(5, true), 0);
  EXPECT_EQ(Count("qzbox.5"), 0u);
  EXPECT_EQ(item.SetShape(7, true), 0);
  EXPECT_EQ(ItemOf(kOther).shape, Shape::Oval);
  ExpectReleased();
}

TEST_F(PageItemTest, BlendTypesAndTheirRecords) {
  const CPageItem item(kOther);
  // A box without a blend record still answers: type 1, colour "Unknown", shade 1 and angle 1.
  // Setting a colour in that state returns 0 but must not create a record, which is left to
  // SetBlendType.
  EXPECT_EQ(item.GetBlendType(), 1);
  EXPECT_EQ(item.GetBlendColor(), "Unknown");
  EXPECT_DOUBLE_EQ(item.GetBlendShade(), 1.0);
  EXPECT_DOUBLE_EQ(item.GetBlendAngle(), 1.0);
  EXPECT_EQ(item.SetBlendColor("Test Red", true), 0);
  EXPECT_FALSE(ItemOf(kOther).blend.has_value());

  EXPECT_EQ(item.SetBlendType(3, true), 0);
  ASSERT_TRUE(ItemOf(kOther).blend.has_value());
  // The reference points into the optional in the host's model, so it may be used only while the
  // blend exists. Its last use comes well before type 1 empties the optional at the end of the
  // test.
  const Blend& b = *ItemOf(kOther).blend;
  EXPECT_EQ(b.style, 27672);
  EXPECT_EQ(b.variant, 0);
  char tag[4];
  // The tag is compared byte by byte as it lies in memory, so the expected text depends on the
  // byte order in which the number was built. On a little-endian machine these four bytes are the
  // number 0x4243565A.
  std::memcpy(tag, &b.tag, 4);
  EXPECT_EQ(std::string(tag, 4), "ZVCB");
  EXPECT_EQ(b.word8, 2);
  EXPECT_DOUBLE_EQ(b.shade, 1.0);
  EXPECT_DOUBLE_EQ(b.fixed22, 1.0);
  EXPECT_EQ(b.color, 1);
  EXPECT_EQ(item.GetBlendType(), 3);

  live.host.Trace().Clear();
  EXPECT_EQ(item.SetBlendType(3, true), 0);
  // Blends are counted by another host call than the box record: boxfields.2 here, qzbox.5
  // elsewhere. Counting the wrong one would let a needless write pass unseen.
  EXPECT_EQ(Count("boxfields.2"), 0u);

  EXPECT_EQ(item.SetBlendColor("Test Red", true), 0);
  EXPECT_EQ(item.GetBlendColor(), "Test Red");
  EXPECT_EQ(item.SetBlendShade(0.5, true), 0);
  EXPECT_DOUBLE_EQ(item.GetBlendShade(), 0.5);
  EXPECT_EQ(item.SetBlendAngle(45, true), 0);
  EXPECT_DOUBLE_EQ(item.GetBlendAngle(), 45.0);

  // Type 9 is stored exactly like type 2, with style 10000, no tag and variant 3, and reads back
  // as 2. A type written is thus not always the type read.
  for (SInt16 type : {SInt16(2), SInt16(9)}) {
    EXPECT_EQ(item.SetBlendType(type, true), 0);
    EXPECT_EQ(ItemOf(kOther).blend->style, 10000);
    EXPECT_EQ(ItemOf(kOther).blend->tag, 0u);
    EXPECT_EQ(ItemOf(kOther).blend->variant, 3);
    EXPECT_EQ(item.GetBlendType(), 2);
  }
  EXPECT_EQ(item.SetBlendType(5, true), 0);
  EXPECT_EQ(ItemOf(kOther).blend->variant, 4);
  // Type 1 means no blend: it removes the record instead of storing one, which takes the box back
  // to the state at the start of the test.
  EXPECT_EQ(item.SetBlendType(1, true), 0);
  EXPECT_FALSE(ItemOf(kOther).blend.has_value());
}

TEST_F(PageItemTest, AnchoredBaselineOffsetIsStoredNegated) {
  const CPageItem item(kOther);
  EXPECT_EQ(item.SetAnchoredBaselineOffset(3.0, false), 0);
  // 3.0 x 65536 = 196608, stored with its sign turned. The getter turns it back, and the test for
  // a change must do so as well: compared unnegated, the second call with 3.0 would look like a
  // change and write again.
  EXPECT_EQ(RecordOf(kOther).anchoroffset, -196608);
  EXPECT_DOUBLE_EQ(item.GetAnchoredBaselineOffset(), 3.0);
  live.host.Trace().Clear();
  EXPECT_EQ(item.SetAnchoredBaselineOffset(3.0, false), 0);
  EXPECT_EQ(Count("qzbox.5"), 0u);
  ExpectReleased();
}

TEST_F(PageItemTest, AnglesOfInvalidBoxesCallNothing) {
  const CPageItem gone(999);
  live.host.Trace().Clear();
  // A box that doesn't exist is no error for these setters: they answer 0, the angle reads as 0,
  // and the host call counted below is not made.
  EXPECT_EQ(gone.SetAngle(10, true), 0);
  EXPECT_EQ(gone.SetSkew(10, true), 0);
  EXPECT_DOUBLE_EQ(gone.GetAngle(), 0.0);
  EXPECT_EQ(Count("qzbox.4"), 0u);
  // The frame style is asked without a validity test.
  gone.SetFrameStyle(3, true);
  EXPECT_EQ(Count("qzbox.4"), 1u);
  ExpectReleased();

  const CPageItem item(kOther);
  EXPECT_EQ(item.SetAngle(30, false), 0);
  EXPECT_DOUBLE_EQ(ItemOf(kOther).angle, 30.0);
  EXPECT_DOUBLE_EQ(item.GetAngle(), 30.0);
}

TEST_F(PageItemTest, HorizontalFlipKeepsThePictureWhereItIsShown) {
  const CPageItem item(kPicture);
  // The expected shift is the width of the whole box, not of the inside of its frame. Turning the
  // flip on leaves the offset at that width and turning it off must take it back to 0; otherwise
  // the picture would wander with repeated flips. The vertical flip does the same with the height.
  const double width = item.GetWidth();
  EXPECT_EQ(item.SetHorizontalFlip(true, true), 0);
  EXPECT_TRUE(ItemOf(kPicture).flipH);
  EXPECT_DOUBLE_EQ(ItemOf(kPicture).picture.offsetX, width);
  EXPECT_EQ(item.SetHorizontalFlip(false, true), 0);
  EXPECT_DOUBLE_EQ(ItemOf(kPicture).picture.offsetX, 0.0);
  EXPECT_EQ(item.SetVerticalFlip(true, true), 0);
  EXPECT_DOUBLE_EQ(ItemOf(kPicture).picture.offsetY, item.GetHeight());
  ExpectReleased();
}

TEST_F(PageItemTest, LockVisibilityAndRunaround) {
  const CPageItem item(kOther);
  item.Lock(true);
  EXPECT_TRUE(ItemOf(kOther).locked);
  EXPECT_TRUE(item.IsLocked());
  live.host.Trace().Clear();
  item.Lock(true);
  EXPECT_EQ(Count("qzbox.5"), 0u);
  item.UnLock();
  EXPECT_FALSE(ItemOf(kOther).locked);

  EXPECT_TRUE(item.IsVisible());
  EXPECT_EQ(item.SetVisibleState(false, false), 0);
  // Visibility is stored the other way round: making the box invisible sets the model's note flag,
  // and IsVisible has to invert it again.
  EXPECT_TRUE(ItemOf(kOther).note);
  EXPECT_FALSE(item.IsVisible());

  EXPECT_TRUE(item.GetRunRestrictToBox());
  EXPECT_EQ(item.SetRunRestrictToBox(false, false), 0);
  EXPECT_FALSE(ItemOf(kOther).runaround.restrictToBox);
  EXPECT_TRUE(item.GetRunOutsideEdgeOnly());
  EXPECT_EQ(item.SetRunOutsideEdgeOnly(false, false), 0);
  EXPECT_FALSE(ItemOf(kOther).runaround.outsideOnly);
  EXPECT_EQ(item.SetRunInvert(true, false), 0);
  EXPECT_TRUE(ItemOf(kOther).runaround.invert);
  CRect outsets;
  EXPECT_TRUE(item.GetRunaroundOutsets(outsets));
  item.SetRunaroundOutsets(CRect(1, 2, 3, 4), false);
  // The model's array follows the order of the CRect arguments, so index 1 holds the second value
  // and index 3 the fourth.
  EXPECT_DOUBLE_EQ(ItemOf(kOther).runaround.outsets[1], 2.0);
  EXPECT_DOUBLE_EQ(ItemOf(kOther).runaround.outsets[3], 4.0);
  ExpectReleased();
}

TEST(ZVGMatrix, HostRecordIsTruncatedTowardZero) {
  const CZVGMatrix m(CMatrix(0.99999, -0.99999, 2.5, -2.5, 10.000001, -0.5));
  const xform& x = m;
  EXPECT_EQ(x.a, 65535);
  // 0.99999 x 65536 is 65535.34. Cutting toward zero gives 65535 and -65535, while rounding down
  // would give -65536 for the negative value; this is the line that tells the two apart.
  EXPECT_EQ(x.b, -65535);
  EXPECT_EQ(x.c, 163840);
  EXPECT_EQ(x.d, -163840);
  EXPECT_EQ(x.h, 655360);
  EXPECT_EQ(x.v, -32768);
  EXPECT_EQ(x.kind, kQZXformGeneral);
  // The way back divides by 65536: 0x18000 is 1.5, -0x8000 is -0.5 and 0x30000 is 3. The record
  // starts with its kind, which the matrix indices don't count, so h and v are elements 4 and 5.
  const xform in{kQZXformGeneral, 0x18000, 0, 0, 0x10000, -0x8000, 0x30000};
  const CZVGMatrix back(in);
  EXPECT_DOUBLE_EQ(back[0], 1.5);
  EXPECT_DOUBLE_EQ(back[4], -0.5);
  EXPECT_DOUBLE_EQ(back[5], 3.0);
}

TEST_F(PageItemTest, ClippingBoundingBoxIsTwoPointsLarger) {
  const CPageItem item(kOther);
  fixedrect host{0, 0, 0, 0};
  // The expectation is built from the host's own bounding box, so the test holds for whatever size
  // the host reports. One point is added on each side, which makes the width and height grow by 2
  // while left and top shrink by 1.
  QZCall<qzslot::box64_bbox>(kOther, &host, UInt8(0), SInt16(2));
  const CRect clip = item.GetClippingBoundingBox(false);
  EXPECT_DOUBLE_EQ(clip.left, host.left / 65536.0 - 1);
  EXPECT_DOUBLE_EQ(clip.top, host.top / 65536.0 - 1);
  EXPECT_DOUBLE_EQ(clip.Width(), (host.right - host.left) / 65536.0 + 2);
  EXPECT_DOUBLE_EQ(clip.Height(), (host.bottom - host.top) / 65536.0 + 2);
  EXPECT_TRUE(CPageItem(999).GetClippingBoundingBox(false).IsNull());
}

TEST_F(PageItemTest, MovesKeepTenPointsOnTheSpread) {
  const CPageItem item(kOther);
  live.host.Trace().Clear();
  EXPECT_EQ(item.Move(0, 0, true), 0);
  // A move by nothing returns before any host call, even though a redraw was asked for.
  EXPECT_TRUE(live.host.Trace().Lines().empty());

  EXPECT_EQ(item.Move(5, 7, false), 0);
  EXPECT_DOUBLE_EQ(ItemOf(kOther).bounds.left, 225.0);
  EXPECT_DOUBLE_EQ(ItemOf(kOther).bounds.top, 157.0);
  // The last argument asks for the redraw, counted as box.1. It is false here, so the box moves
  // without that call, and the total is still 1 after the later move that asks for it.
  EXPECT_EQ(Count("box.1"), 0u);

  fixedpoint spread{0, 0};
  ASSERT_TRUE(qzutil::getspreadsize(&spread));
  const double width = spread.h / 65536.0;
  const double left = item.GetClippingBoundingBox(false).left;
  // The limit is measured from the left of the clipping box. This step would put it at width - 9.5
  // and leave 9.5 points on the spread, so the move is refused with 37 and the box stays at 225.
  // Half a point less than the limit leaves 10.5 points, and the move goes through.
  EXPECT_EQ(item.Move(width - 10 - left + 0.5, 0, false), 37);
  EXPECT_DOUBLE_EQ(ItemOf(kOther).bounds.left, 225.0);
  EXPECT_EQ(item.Move(width - 10 - left - 0.5, 0, true), 0);
  // The position passes through 16.16 numbers, so it may differ from the exact sum by one unit of
  // 1/65536.
  EXPECT_NEAR(ItemOf(kOther).bounds.left, 225.0 + width - 10 - left - 0.5, 1.0 / 65536);
  EXPECT_EQ(Count("box.1"), 1u);
  // Nor may the box leave by the top.
  EXPECT_EQ(item.Move(0, -500, false), 37);
}

TEST_F(PageItemTest, SizeAndOrigin) {
  const CPageItem item(kOther);
  EXPECT_DOUBLE_EQ(item.GetWidth(), 70.0);
  EXPECT_DOUBLE_EQ(item.GetHeight(), 40.0);
  live.host.Trace().Clear();
  EXPECT_EQ(item.SetWidth(70.0, false), 0);
  EXPECT_EQ(Count("qzbox.5"), 0u);
  EXPECT_EQ(item.SetWidth(50.0, false), 0);
  EXPECT_DOUBLE_EQ(ItemOf(kOther).bounds.Width(), 50.0);
  // Setting the origin moves the box and keeps its size: the width stays at the 50 set just
  // before. SetBoundingBox below replaces the four edges together and gives a box of 40 x 100.
  EXPECT_EQ(item.SetOrigin(CPoint(100, 120), false, false), 0);
  EXPECT_DOUBLE_EQ(ItemOf(kOther).bounds.left, 100.0);
  EXPECT_DOUBLE_EQ(ItemOf(kOther).bounds.top, 120.0);
  EXPECT_DOUBLE_EQ(ItemOf(kOther).bounds.Width(), 50.0);
  const CPoint origin = item.GetOrigin(false);
  EXPECT_DOUBLE_EQ(origin.x, 100.0);
  EXPECT_DOUBLE_EQ(origin.y, 120.0);
  EXPECT_EQ(item.SetBoundingBox(CRect(20, 30, 60, 130), false, false), 0);
  EXPECT_EQ(ItemOf(kOther).bounds, (RectD{20, 30, 60, 130}));
  ExpectReleased();
}

TEST_F(PageItemTest, StackingOrderAndNeighbours) {
  const CPageItem picture(kPicture);
  const CPageItem other(kOther);
  EXPECT_TRUE(picture < other);
  EXPECT_FALSE(other < picture);
  // The comparison must be strict, as sorting requires: an item doesn't come before itself. It is
  // also false when the other box doesn't exist.
  EXPECT_FALSE(picture < picture);
  EXPECT_FALSE(picture < CPageItem(999));
  EXPECT_EQ(picture.GetNextPageItemID(false), kText);
  EXPECT_EQ(CPageItem(kText).GetPreviousPageItemID(false), kPicture);
  EXPECT_EQ(other.GetNextPageItemID(false), 0);
  EXPECT_EQ(CPageItem(kGroup).GetBoxesFromGroup(), std::vector<SInt32>{kMember});
  EXPECT_EQ(CPageItem(kGroup).GetAllBoxesFromGroup(false, true, false), std::vector<SInt32>{kMember});
  EXPECT_TRUE(picture.GetBoxesFromGroup().empty());
  // For a box that is no group, GetBoxesFromGroup gives nothing, while GetAllBoxesFromGroup with
  // these flags gives the box itself.
  EXPECT_EQ(picture.GetAllBoxesFromGroup(true, false, false), std::vector<SInt32>{kPicture});
}

TEST_F(PageItemTest, SelectAndDelete) {
  CPageItem item(kOther);
  item.Select();
  EXPECT_EQ(live.Doc().selection, std::vector<SInt32>{kOther});
  live.host.Trace().Clear();
  // Selecting the box that is already the selection makes no second box.14 call.
  item.Select();
  EXPECT_EQ(Count("box.14"), 0u);
  item.Delete();
  // Delete also resets the item's own id to 0, which is why the item isn't const here. The second
  // Delete then finds no box and must not call the host; without the reset it would pass on the id
  // of a box that is gone.
  EXPECT_EQ(item.GetID(), 0);
  EXPECT_EQ(live.Doc().FindItem(kOther), nullptr);
  live.host.Trace().Clear();
  item.Delete();
  EXPECT_TRUE(live.host.Trace().Matching("box.10(").empty());
}

TEST_F(PageItemTest, LineEndPointsAndAngles) {
  const CPageItem backwards(kBackLine);
  std::unique_ptr<ILinePageItem> line = backwards.GetILinePageItem();
  ASSERT_TRUE(line);
  // Drawn from right to left: the start is the left end.
  EXPECT_DOUBLE_EQ(line->GetStartPoint(false).x, 150.0);
  EXPECT_DOUBLE_EQ(line->GetStartPoint(false).y, 70.0);
  EXPECT_DOUBLE_EQ(line->GetEndPoint(false).x, 200.0);
  EXPECT_DOUBLE_EQ(line->GetEndPoint(false).y, 20.0);
  // From (150, 70) to (200, 20) the line goes 50 right and 50 up. As y grows downward, rising to
  // the right counts as a positive angle, here 45, and the length is 50 times the root of 2.
  EXPECT_NEAR(line->GetAngle(), 45.0, 1e-5);
  EXPECT_NEAR(line->GetLength(), 70.71067811865476, 1e-9);

  struct AngleCase {
    CPoint a, b;
    double angle, length;
  };
  // Angles lie above -90 and up to 90 inclusive, so a vertical line gives 90 even when drawn
  // downward, although a line falling to the right has a negative angle.
  const AngleCase cases[] = {
      {CPoint(0, 0), CPoint(10, 0), 0.0, 10.0},
      {CPoint(0, 0), CPoint(0, 10), 90.0, 10.0},
      {CPoint(0, 0), CPoint(10, 10), -45.0, 14.142135623730951},
      {CPoint(0, 0), CPoint(10, -10), 45.0, 14.142135623730951},
  };
  for (const AngleCase& c : cases) {
    double angle = 0, length = 0;
    line->GetLineAngleLength(c.a, c.b, angle, length);
    EXPECT_NEAR(angle, c.angle, 1e-5);
    EXPECT_NEAR(length, c.length, 1e-12);
    EXPECT_GT(angle, -90.0);
    EXPECT_LE(angle, 90.0);
  }

  // The end point is read as well as written: its old place tells which way the line points. At
  // 90.4 degrees the result is exactly vertical and goes down because the old end lay below the
  // start. At 45.7 the angle is used as it is: 10 cos 45.7 = 6.984 across and 7.157 upward, hence
  // the negative y.
  CPoint end(5, 0);
  line->GetNewEndPoint(CPoint(0, 0), 0, 10, end);
  EXPECT_DOUBLE_EQ(end.x, 10.0);
  end = CPoint(-5, 0);
  line->GetNewEndPoint(CPoint(0, 0), 180, 10, end);
  EXPECT_DOUBLE_EQ(end.x, -10.0);
  end = CPoint(0, 5);
  line->GetNewEndPoint(CPoint(0, 0), 90.4, 10, end);
  EXPECT_DOUBLE_EQ(end.x, 0.0);
  EXPECT_DOUBLE_EQ(end.y, 10.0);
  end = CPoint(5, 0);
  line->GetNewEndPoint(CPoint(0, 0), 45.7, 10, end);
  EXPECT_NEAR(end.x, 6.984153024368733, 1e-12);
  EXPECT_NEAR(end.y, -7.156927171084046, 1e-12);
  ExpectReleased();
}

TEST_F(PageItemTest, LineEndsAreSetWithoutRotation) {
  const CPageItem item(kLine);
  std::unique_ptr<ILinePageItem> line = item.GetILinePageItem();
  ASSERT_TRUE(line);
  // The line isn't turned, so the new end goes in as given and the start stays at (10, 150).
  EXPECT_EQ(line->SetEndPoint(CPoint(120, 160), false, true), 0);
  EXPECT_EQ(ItemOf(kLine).start, (PointD{10, 150}));
  EXPECT_EQ(ItemOf(kLine).end, (PointD{120, 160}));

  // A new start right of the end: with reordering the two change places.
  EXPECT_EQ(line->SetStartPoint(CPoint(150, 170), false, true, true), 0);
  EXPECT_EQ(ItemOf(kLine).start, (PointD{120, 160}));
  EXPECT_EQ(ItemOf(kLine).end, (PointD{150, 170}));

  // A line turned by 120 degrees is first folded to -60 (a write without
  // redraw), then set unrotated.
  ItemOf(kLine).angle = 120;
  live.host.Trace().Clear();
  EXPECT_EQ(line->SetEndPoint(CPoint(200, 170), false, true), 0);
  EXPECT_EQ(Count("qzbox.5"), 2u);
  // Once set, the slope is carried by the two end points alone. An angle left in the record would
  // turn the line a second time.
  EXPECT_DOUBLE_EQ(ItemOf(kLine).angle, 0.0);
  EXPECT_EQ(ItemOf(kLine).end, (PointD{200, 170}));

  EXPECT_EQ(line->GetEndCaps(), 0);
  EXPECT_EQ(line->SetEndCaps(5, false), 0);
  EXPECT_EQ(line->GetEndCaps(), 5);
  EXPECT_DOUBLE_EQ(line->GetWeight(), 1.0);
  EXPECT_EQ(line->SetWeight(3, false), 0);
  // A line keeps its weight in the frame width of its box.
  EXPECT_DOUBLE_EQ(ItemOf(kLine).frame.width, 3.0);
  ExpectReleased();
}

TEST_F(PageItemTest, DropShadowViewWithoutTheHostModule) {
  const CPageItem item(kPicture);
  std::unique_ptr<IDropShadowPageItem> shadow = item.GetIDropShadowPageItem();
  EXPECT_EQ(shadow->GetColorName(), "Black");
  EXPECT_DOUBLE_EQ(shadow->GetShade(), 0.0);
  EXPECT_EQ(shadow->SetAngle(45, true), 0);
  EXPECT_TRUE(shadow->GetSynchronizeAngle());
  // GetAttributes takes a reference to a record, so an aligned, zeroed buffer is lent to it. The
  // expected answer is the code for the absent module, whereas the plain getters and SetAngle
  // above work without it.
  alignas(8) unsigned char record[64] = {};
  auto& rec = *reinterpret_cast<DropShadowAttribRec*>(record);
  EXPECT_EQ(shadow->GetAttributes(rec), CZVGDropShadowPageItem::kNoDropShadowModule);
  EXPECT_EQ(shadow->RemoveDropShadow(), CZVGDropShadowPageItem::kNoDropShadowModule);
  EXPECT_FALSE(item.HasDropShadow());
}

TEST_F(PageItemTest, StyleAndParagraphRuns) {
  const CPageItem item(kText);
  std::unique_ptr<ITextPageItem> text = item.GetITextPageItem();
  ASSERT_TRUE(text);
  EXPECT_EQ(text->GetTextLength(), 11);
  EXPECT_TRUE(text->ContainsText());
  std::vector<TStyleRun> runs;
  // -1, -1 stands for the whole story. The end of a run is exclusive: the first covers characters
  // 0 to 4, and the second starts at 5, where the first ends.
  text->GetStyleRuns(runs, -1, -1);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].start, 0);
  EXPECT_EQ(runs[0].end, 5);
  EXPECT_EQ(runs[0].color, testdocs::kRed);
  EXPECT_DOUBLE_EQ(runs[0].shade, 0.5);
  EXPECT_DOUBLE_EQ(runs[0].size, 12.0);
  EXPECT_EQ(runs[1].start, 5);
  EXPECT_EQ(runs[1].end, 11);
  EXPECT_EQ(runs[1].color, kColorBlack);
  EXPECT_DOUBLE_EQ(runs[1].shade, 1.0);
  EXPECT_DOUBLE_EQ(text->FindLargestFontSize(-1, -1), 18.0);
  EXPECT_EQ(text->GetStyleRunCount(-1, -1), 2);

  struct RangeCase {
    SInt32 start, end;
    std::vector<std::pair<SInt32, SInt32>> runs;
  };
  // Runs touched by the range come back whole, not cut to it: 2 to 3 gives 0 to 5. A negative
  // start other than the -1, -1 pair counts from the beginning, so -5 to 3 finds the first run.
  const RangeCase cases[] = {
      {2, 3, {{0, 5}}},
      {4, 6, {{0, 5}, {5, 11}}},
      {7, 100, {{5, 11}}},        // end clamped to the story
      {5, 5, {{5, 5}}},           // an insertion point: one record there
      {20, 30, {{11, 11}}},       // both clamped to the end
      {-5, 3, {{0, 5}}},
  };
  for (const RangeCase& c : cases) {
    // The vector still holds the runs of the previous case, so the comparison also shows that the
    // call replaces the contents and doesn't append.
    text->GetStyleRuns(runs, c.start, c.end);
    std::vector<std::pair<SInt32, SInt32>> got;
    for (const TStyleRun& r : runs) got.emplace_back(r.start, r.end);
    EXPECT_EQ(got, c.runs) << c.start << " " << c.end;
  }

  std::vector<TParaRun> paras;
  text->GetParaRuns(paras, -1, -1);
  ASSERT_EQ(paras.size(), 1u);
  EXPECT_EQ(paras[0].start, 0);
  EXPECT_EQ(paras[0].end, 11);
  EXPECT_EQ(text->GetParaRunCount(3, 3), 1);

  // Starting from -1 makes sure that the zeros were written by the call. With no text selected,
  // both ends are 0.
  SInt32 a = -1, b = -1;
  text->GetSelection(a, b);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 0);
  EXPECT_FALSE(text->IsLinked());
  EXPECT_EQ(text->GetTopLinkInChain(), kText);
}

TEST_F(PageItemTest, EmptyStoryHasOneEmptyRun) {
  live.Doc().stories[0].text.clear();
  // The runs are reset together with the text, since the second run began at character 5, beyond
  // the end of an empty story.
  live.Doc().stories[0].runs = {StyleRun{0}};
  const CPageItem item(kText);
  std::unique_ptr<ITextPageItem> text = item.GetITextPageItem();
  ASSERT_TRUE(text);
  EXPECT_FALSE(text->ContainsText());
  std::vector<TStyleRun> runs;
  text->GetStyleRuns(runs, -1, -1);
  // An empty story gives one run from 0 to 0 instead of an empty list, so a caller can still take
  // the font size from the first run.
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].start, 0);
  EXPECT_EQ(runs[0].end, 0);
  EXPECT_DOUBLE_EQ(runs[0].size, 12.0);
  EXPECT_EQ(text->GetStyleRunCount(-1, -1), 1);
}

}  // namespace

namespace {

TEST_F(PageItemTest, ColumnsGutterAndInsets) {
  ItemOf(kText).text.columns = 3;
  ItemOf(kText).text.gutter = 12;
  const CPageItem item(kText);
  std::unique_ptr<ITextPageItem> text = item.GetITextPageItem();
  ASSERT_TRUE(text);
  EXPECT_DOUBLE_EQ(item.GetWidth(), 200.0);
  CRect insets;
  EXPECT_TRUE(text->GetTextInsets(insets));
  EXPECT_DOUBLE_EQ(insets.left, 10.0);
  EXPECT_DOUBLE_EQ(insets.right, 10.0);
  EXPECT_EQ(text->GetColumnCount(), 3);
  EXPECT_DOUBLE_EQ(text->GetGutterWidth(), 12.0);
  // (200 - 20 - 2 x 12) / 3
  EXPECT_DOUBLE_EQ(text->GetColumnWidth(), 52.0);

  live.host.Trace().Clear();
  EXPECT_EQ(text->SetColumnCount(3, true), 0);
  EXPECT_EQ(text->SetGutterWidth(12, true), 0);
  EXPECT_EQ(Count("qzbox.5"), 0u);
  EXPECT_EQ(text->SetColumnCount(2, true), 0);
  EXPECT_EQ(ItemOf(kText).text.columns, 2);
  EXPECT_EQ(text->SetGutterWidth(6.5, true), 0);
  EXPECT_DOUBLE_EQ(ItemOf(kText).text.gutter, 6.5);
  // Four different values, so that a mix-up of two edges would show.
  text->SetTextInsets(CRect(4, 5, 6, 7));
  EXPECT_DOUBLE_EQ(ItemOf(kText).text.insets[0], 4.0);
  EXPECT_DOUBLE_EQ(ItemOf(kText).text.insets[1], 5.0);
  EXPECT_DOUBLE_EQ(ItemOf(kText).text.insets[2], 6.0);
  EXPECT_DOUBLE_EQ(ItemOf(kText).text.insets[3], 7.0);
  ExpectReleased();
}

// ---------------------------------------------------------------------------
// The view of a picture box

class PictureViewTest : public PageItemTest {
protected:
  // The picture box shows a TIFF of 9 x 7 pixels at 72 dpi (9 x 7 points)
  // at the scale and offset.
  void ShowPicture(double sx, double sy, double ox, double oy) {
    testtiffs::TiffSpec t;
    t.xres = t.yres = 72;
    const std::string path = folder.Path() + "/p.tif";
    // A failed ASSERT leaves just this helper, not the test that called it. The tests therefore
    // wrap the call in ASSERT_NO_FATAL_FAILURE, or they would go on without a picture.
    ASSERT_TRUE(testtiffs::WriteTiff(path, t));
    hostapp::Picture& p = ItemOf(kPicture).picture;
    p.file = path;
    p.scaleX = sx;
    p.scaleY = sy;
    p.offsetX = ox;
    p.offsetY = oy;
  }
  // The view borrows the page item, which lives as long as the fixture.
  std::unique_ptr<IPicturePageItem> View() { return mItem.GetIPicturePageItem(); }

  // The folder is a member so that the TIFF outlives ShowPicture; the model keeps its path, not
  // its contents.
  hosttest::TempFolder folder;
  const CPageItem mItem{kPicture};
};

TEST_F(PictureViewTest, TheImageTypeIsTheFilesAndPICTWithoutInformation) {
  ASSERT_NE(View(), nullptr);
  // Each View() call makes a new view, so the last one sees the file that ShowPicture has put into
  // the model in the meantime.
  EXPECT_EQ(View()->GetImageType(), UInt32('PICT'));
  ASSERT_NO_FATAL_FAILURE(ShowPicture(1, 1, 0, 0));
  EXPECT_EQ(View()->GetImageType(), UInt32('TIFF'));
  ExpectReleased();
}

TEST_F(PictureViewTest, ScaledSizesFollowTheScale) {
  ASSERT_NO_FATAL_FAILURE(ShowPicture(0.5, 2.0, 0, 0));
  std::unique_ptr<IPicturePageItem> view = View();
  // False asks for the unscaled size, true for the size as shown: 9 x 0.5 = 4.5 and 7 x 2 = 14.
  // The two scales differ so that swapped axes would be noticed.
  EXPECT_DOUBLE_EQ(view->GetWidth(false), 9.0);
  EXPECT_DOUBLE_EQ(view->GetHeight(false), 7.0);
  // The auxiliary scale of the stand-in's pictures is 100 %.
  EXPECT_EQ(view->GetAuxScale(), CPoint(1, 1));
  EXPECT_DOUBLE_EQ(view->GetWidth(true), 4.5);
  EXPECT_DOUBLE_EQ(view->GetHeight(true), 14.0);
}

// Each clipping setter rebuilds the clipping path (the host's path update)
// only when it changed the record; the outsets only in clipping mode 5.
TEST_F(PictureViewTest, ClippingSettersRebuildThePathOnlyForAChange) {
  ASSERT_NO_FATAL_FAILURE(ShowPicture(1, 1, 0, 0));
  std::unique_ptr<IPicturePageItem> view = View();
  auto rebuilds = [&]() { return Count("picture.67"); };
  struct Setter {
    const char* what;
    std::function<SInt16(bool)> set;  // with the current value (true) or another
  };
  // The values are taken before the first setter runs, because the lambdas decide from them what
  // is "the same" and what is a change. The other mode is 1 for 0 and 0 for anything else, so mode
  // 5 is not entered here.
  const SInt16 mode = view->GetClippingMode();
  const bool invert = view->GetClipInvert(), outside = view->GetClipOutsideEdgeOnly();
  const bool restrict = view->GetClipRestrictToBox();
  const Setter setters[] = {
      {"mode", [&](bool same) { return view->SetClippingMode(same ? mode : SInt16(mode == 0 ? 1 : 0), false); }},
      {"invert", [&](bool same) { return view->SetClipInvert(same ? invert : !invert, false); }},
      {"outside edge", [&](bool same) { return view->SetClipOutsideEdgeOnly(same ? outside : !outside, false); }},
      {"restrict", [&](bool same) { return view->SetClipRestrictToBox(same ? restrict : !restrict, false); }},
  };
  for (const Setter& s : setters) {
    SCOPED_TRACE(s.what);
    // The order matters: the unchanged value goes first, while the record still holds it. After
    // the change it would itself be a change and rebuild the path. The trace is cleared before
    // both calls so that each count stands alone.
    live.host.Trace().Clear();
    EXPECT_EQ(s.set(true), 0);
    EXPECT_EQ(rebuilds(), 0u);
    live.host.Trace().Clear();
    s.set(false);
    EXPECT_EQ(rebuilds(), 1u);
  }
  // Outsets: written, but the stand-in's pictures are clipped in mode 0 or
  // 1, never 5: no rebuild.
  ASSERT_NE(view->GetClippingMode(), 5);
  live.host.Trace().Clear();
  view->SetClippingOutsets(CRect(1, 2, 3, 4), false);
  EXPECT_EQ(rebuilds(), 0u);
  ExpectReleased();
}

// Without rotation, skew or flips the host moved the picture by its offset:
// the translation is the offset, and alignment to an edge keeps the other
// coordinate of the offset and puts the picture against that edge of the
// frame's inside (box 100 x 50, frame 2: 96 x 46 inside).
TEST_F(PictureViewTest, TranslationAndAlignmentOfAnUnrotatedPicture) {
  ASSERT_NO_FATAL_FAILURE(ShowPicture(0.5, 0.5, 5, 3));
  std::unique_ptr<IPicturePageItem> view = View();
  // The translation is asked of the concrete class, so the view has to be cast; the test stops if
  // it is of another type.
  const auto* zvg = dynamic_cast<const CZVGPicturePageItem*>(view.get());
  ASSERT_NE(zvg, nullptr);
  const CPoint t = zvg->GetXYTranslation();
  EXPECT_NEAR(t.x, 5, 1e-3);
  EXPECT_NEAR(t.y, 3, 1e-3);
  struct Case {
    TPicboxAlignment alignment;
    double x, y;
  };
  // The picture shows 4.5 x 3.5 points.
  const Case cases[] = {{0, 5, 0}, {1, 0, 3}, {2, 96 - 4.5, 3}, {3, 5, 46 - 3.5}};
  // Alignments 0 to 3 are the top, left, right and bottom edges. For the right edge x becomes 96 -
  // 4.5 = 91.5 and y stays 3; for the bottom edge y becomes 46 - 3.5 = 42.5 and x stays 5.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.alignment);
    const CPoint p = view->CalcPictureScrollsForAlignment(c.alignment);
    EXPECT_NEAR(p.x, c.x, 1e-3);
    EXPECT_NEAR(p.y, c.y, 1e-3);
  }
  // Centred: the host centres the picture in the box, (100 - 4.5) / 2 and
  // (50 - 3.5) / 2; the picture keeps its own offset and scale.
  for (const TPicboxAlignment centre : {TPicboxAlignment(4), TPicboxAlignment(5)}) {
    const CPoint c = view->CalcPictureScrollsForAlignment(centre);
    // Centring uses the full box of 100 x 50. Measured in the frame's inside it would be (96 -
    // 4.5) / 2 = 45.75 instead.
    EXPECT_NEAR(c.x, 47.75, 1e-3);
    EXPECT_NEAR(c.y, 23.25, 1e-3);
    // The call is meant to calculate only. If the host's centring were left behind it would show
    // here, and the second value would start from a moved picture.
    EXPECT_EQ(ItemOf(kPicture).picture.offsetX, 5);
    EXPECT_EQ(ItemOf(kPicture).picture.offsetY, 3);
    EXPECT_EQ(ItemOf(kPicture).picture.scaleX, 0.5);
  }
  ExpectReleased();
}

}  // namespace

}  // namespace pageitem_test
