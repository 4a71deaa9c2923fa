// The path model: drawing operations, stored points relative to the start
// point, copies, access by index and splitting.
#include <gtest/gtest.h>

#include <string>

#include "foundation/CException.h"
#include "foundation/TInterfacePtr.h"
#include "paths/CPath.h"
#include "toolbox/testing.h"

namespace {

// These tests cover how CPath stores what is drawn. MoveTo starts a contour, and the drawing calls
// append segments whose points go into that contour's vector, as offsets from its absolute start
// point. The tests then read the result back through GetContourSegment, GetContour or the point
// index, so an expected value is usually the drawn coordinate minus the start point. The fixture
// calls tbtest::Reset before each test, and the index error test switches log capture on after
// that.
class PathModel : public ::testing::Test {
protected:
  void SetUp() override { tbtest::Reset(); }
};

TEST_F(PathModel, LineIsStoredRelativeToTheStartPoint) {
  CPath p;
  p.MoveTo(10, 20);
  p.LineTo(30, 20);
  ASSERT_EQ(p.GetNumContours(), 1);
  ASSERT_EQ(p.GetContourSegmentCount(0), 2);
  const Segment* start = p.GetContourSegment(0, 0);
  EXPECT_EQ(start->Type(), kStartPoint);
  EXPECT_EQ(start->X0(), 10);
  EXPECT_EQ(start->Y0(), 20);
  const Segment* line = p.GetContourSegment(0, 1);
  EXPECT_EQ(line->Type(), kLine);
  // Starting from -1 makes the checks fail if EndPoint leaves its outputs unwritten.
  double x = -1, y = -1;
  line->EndPoint(x, y);
  EXPECT_EQ(x, 20);
  EXPECT_EQ(y, 0);
}

TEST_F(PathModel, LineToTheStartPointAddsNothingButARepeatedEndDoes) {
  CPath p;
  p.MoveTo(5, 5);
  p.LineTo(5, 5);
  EXPECT_EQ(p.GetContourSegmentCount(0), 1);
  p.LineTo(9, 5);
  // LineTo compares with the contour's start point, not with the last end, so this zero-length
  // line is stored: one start point plus two lines.
  p.LineTo(9, 5);
  EXPECT_EQ(p.GetContourSegmentCount(0), 3);
}

TEST_F(PathModel, CurveEqualToTheLastSegmentIsNotAppended) {
  CPath p;
  p.MoveTo(0, 0);
  p.CurveTo(1, 2, 3, 4, 5, 6, false);
  // This curve would begin at (5, 6), so it isn't the same shape, but its stored offsets match the
  // last segment's and it is dropped.
  p.CurveTo(1, 2, 3, 4, 5, 6, false);
  EXPECT_EQ(p.GetContourSegmentCount(0), 2);
  // The points stay in the vector all the same.
  EXPECT_EQ(p.GetContour(0)->vertices().size(), 7u);
  // The flag is part of the segment but not of its equality.
  p.CurveTo(1, 2, 3, 4, 5, 6, true);
  EXPECT_EQ(p.GetContourSegmentCount(0), 2);
  EXPECT_FALSE(p.GetContourSegment(0, 1)->is2ndDegree());
}

TEST_F(PathModel, CloseAddsALineOnlyWhenTheContourEndsElsewhere) {
  // A line back to the start point adds nothing, so only a curve can end
  // a contour there.
  CPath ends;
  ends.MoveTo(0, 0);
  ends.LineTo(10, 0);
  ends.LineTo(0, 0);
  EXPECT_EQ(ends.GetContourSegmentCount(0), 2);
  ends.CurveTo(10, 5, 0, 5, 0, 0, false);
  // The curve already ends on the start point, so closing adds no line and ClosedByForce stays
  // false.
  ends.CloseSubPath();
  EXPECT_EQ(ends.GetContourSegmentCount(0), 3);
  EXPECT_TRUE(ends.GetContour(0)->IsClosed());
  EXPECT_FALSE(ends.GetContour(0)->ClosedByForce());

  CPath open;
  open.MoveTo(0, 0);
  open.LineTo(10, 0);
  open.LineTo(0, 10);
  // The contour ends at (0, 10), away from its start, so closing appends a line back as segment 3,
  // and ClosedByForce reports it.
  open.CloseSubPath();
  ASSERT_EQ(open.GetContourSegmentCount(0), 4);
  EXPECT_TRUE(open.GetContour(0)->ClosedByForce());
  double x = -1, y = -1;
  open.GetContourSegment(0, 3)->EndPoint(x, y);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  // A closed contour takes no further segments.
  open.LineTo(50, 50);
  EXPECT_EQ(open.GetContourSegmentCount(0), 4);
}

TEST_F(PathModel, QuadraticStoresControlThenEnd) {
  CPath p;
  p.MoveTo(1, 1);
  p.QuadTo(5, 9, 11, 1);
  const Segment* q = p.GetContourSegment(0, 1);
  EXPECT_EQ(q->Type(), kQuadCurve);
  EXPECT_TRUE(q->is2ndDegree());
  EXPECT_EQ(q->X0(), 4);
  EXPECT_EQ(q->Y0(), 8);
  EXPECT_EQ(q->X1(), 10);
  EXPECT_EQ(q->Y1(), 0);
  // A quadratic has only two points, and the third pair reads as 0. Its end is in X1 and Y1,
  // unlike a cubic's, which is in X2 and Y2.
  EXPECT_EQ(q->X2(), 0.0);
  EXPECT_EQ(q->Y2(), 0.0);
  EXPECT_EQ(p.GetCurveCount(), 1);
}

TEST_F(PathModel, IndexErrorsThrowTheLoggingExceptionWithTheCounts) {
  tbtest::CaptureSystemLog(true);
  CPath p;
  p.MoveTo(0, 0);
  p.LineTo(1, 0);
  p.LineTo(1, 1);
  try {
    // Segment indexes include the start point, so two lines give three segments and 2 is the last
    // valid index.
    p.GetContourSegment(0, 5);
    FAIL() << "no exception";
  } catch (const CLoggingException& e) {
    EXPECT_STREQ(e.what(), "GetContourSegment:zerobasedSegmentIndex [5] out of range [3]");
  }
  try {
    p.GetContourSegmentCount(-1);
    FAIL() << "no exception";
  } catch (const CLoggingException& e) {
    EXPECT_STREQ(e.what(), "GetContourSegmentCount:zeroBasedContourIndex [-1] out of range [1]");
  }
  EXPECT_THROW(p.GetContourSegment(1, 0), CLoggingException);
  std::vector<Bezier> pieces;
  EXPECT_THROW(p.SplitSegment(3, 0, pieces), CException);
  // Capture was switched on before the first bad index, so the failures above must have left at
  // least two entries.
  ASSERT_GE(tbtest::CapturedLog().size(), 2u);
}

TEST_F(PathModel, CopyIsDeepAndOutlivesTheOriginal) {
  CPath* original = new CPath();
  original->MoveTo(3, 4);
  original->CurveTo(5, 6, 7, 8, 9, 10, true);
  // The line ends at (3, 10) and the start is (3, 4), so the close that follows has to add a side.
  // The copy must carry that forced state over.
  original->LineTo(3, 10);
  original->CloseSubPath();
  original->MoveTo(-5, -5);
  original->QuadTo(0, -10, 5, -5);
  original->SetEvenOdd(true);
  TInterfacePtr<CPath> copy(new CPath(*original));
  // The original is let go before any check, so a copy that still leaned on its segments or points
  // would be caught out.
  original->Release();

  ASSERT_EQ(copy->GetNumContours(), 2);
  const Contour* c0 = copy->GetContour(0);
  EXPECT_TRUE(c0->IsClosed());
  EXPECT_TRUE(c0->ClosedByForce());
  const Segment* curve = copy->GetContourSegment(0, 1);
  EXPECT_EQ(curve->Type(), kCubicCurve);
  EXPECT_TRUE(curve->is2ndDegree());
  EXPECT_EQ(curve->X0(), 2);
  EXPECT_EQ(curve->Y2(), 6);
  EXPECT_EQ(copy->GetContourSegment(1, 1)->Type(), kQuadCurve);
  EXPECT_TRUE(copy->IsEvenOdd());
  double sx, sy;
  // With several contours, GetStartPoint gives the start of the latest one, here (-5, -5), not
  // that of the first.
  copy->GetStartPoint(sx, sy);
  EXPECT_EQ(sx, -5);
  EXPECT_EQ(sy, -5);
  // Writing to the copy's points leaves nothing shared behind.
  CPath other(*copy);
  other.Offset(100, 0);
  EXPECT_EQ(copy->GetContourSegment(0, 0)->X0(), 3);
  EXPECT_EQ(other.GetContourSegment(0, 0)->X0(), 103);
}

TEST_F(PathModel, PointIndexWalksTheStoredPoints) {
  CPath p;
  p.MoveTo(1, 2);
  p.CurveTo(2, 3, 4, 5, 6, 7, false);
  EXPECT_EQ(p[0].x, 1);
  EXPECT_EQ(p[1].x, 1);  // the first control, relative
  EXPECT_EQ(p[3].y, 5);  // the end, relative
  // Unlike the segment index, an out-of-range point index doesn't throw; it reads as 0 on either
  // side.
  EXPECT_EQ(p[4].x, 0);  // past the end
  EXPECT_EQ(p[-1].x, 0);
}

TEST_F(PathModel, GetBezierOfALineAndItsRefusals) {
  CPath p;
  p.MoveTo(0, 0);
  p.LineTo(5, 0);
  p.QuadTo(1, 1, 2, 2);
  Bezier b;
  // The line's end offset (5, 0) is added to (10, 10), giving (15, 10), while the last pair of
  // arguments becomes P0. The controls collapse onto the ends: P1 equals P0 and P2 equals P3.
  p.GetContourSegment(0, 1)->GetBezier(b, 10, 10, 0, 0);
  EXPECT_EQ(b.P0.x, 0);
  EXPECT_EQ(b.P1.x, 0);
  EXPECT_EQ(b.P2.x, 15);
  EXPECT_EQ(b.P2.y, 10);
  EXPECT_EQ(b.P3.x, 15);
  EXPECT_EQ(b.P3.y, 10);
  // GetBezier refuses a start point, and on the next line a quadratic, so callers must check the
  // type first.
  EXPECT_THROW(p.GetContourSegment(0, 0)->GetBezier(b, 0, 0, 0, 0), CException);
  EXPECT_THROW(p.GetContourSegment(0, 2)->GetBezier(b, 0, 0, 0, 0), CException);
  Segment undefined;
  double x, y;
  try {
    undefined.EndPoint(x, y);
    FAIL();
  } catch (const CException& e) {
    EXPECT_STREQ(e.what(), "segment undefined");
    EXPECT_EQ(e.error(), -1);
  }
  // An undefined segment doesn't even equal itself, so equality can't be used to find one.
  EXPECT_FALSE(undefined == undefined);
}

TEST_F(PathModel, LinesWithoutAContourStartOneAtTheCurrentStartPoint) {
  // This constructor sets a start point without opening a contour; the first LineTo opens it there
  // and stores 9 - 7 = 2.
  CPath p(7, 8, false);
  p.LineTo(9, 8);
  ASSERT_EQ(p.GetNumContours(), 1);
  EXPECT_EQ(p.GetContourSegment(0, 0)->X0(), 7);
  EXPECT_EQ(p.GetContourSegment(0, 1)->X0(), 2);
}

TEST_F(PathModel, AContourHoldsAtMost65535Points) {
  CPath p;
  p.MoveTo(0, 0);
  // Keeping y at 1 means no line ends on the start point, which would be skipped. The start and
  // 65534 ends fill the contour exactly.
  for (int i = 1; i <= 65534; ++i) p.LineTo(i, 1);
  EXPECT_EQ(p.GetContour(0)->vertices().size(), 65535u);
  EXPECT_THROW(p.LineTo(-1, -1), CException);
  // The refused line leaves the segment count as it was.
  EXPECT_EQ(p.GetContourSegmentCount(0), 65535);
}

TEST_F(PathModel, SplitCurveGivesTheTwoHalvesInRelativeCoordinates) {
  CPath p;
  p.MoveTo(10, 10);
  p.CurveTo(10, 20, 30, 20, 30, 10, false);
  Contour* c = p.GetContour(0);
  Segment first(c), second(c);
  // The offsets are (0, 0), (0, 10), (20, 10), (20, 0), so the midpoint is ((3 * 20 + 20) / 8, (3
  // * 10 + 3 * 10) / 8) = (10, 7.5). The second half is measured from the contour's start too, not
  // from the split point, hence its end at (20, 0).
  p.SplitCurve(0, 0, *p.GetContourSegment(0, 1), 0.5, first, second);
  EXPECT_EQ(first.Type(), kCubicCurve);
  EXPECT_DOUBLE_EQ(first.X2(), 10);   // the middle of the arch, relative
  EXPECT_DOUBLE_EQ(first.Y2(), 7.5);
  EXPECT_DOUBLE_EQ(second.X2(), 20);
  EXPECT_DOUBLE_EQ(second.Y2(), 0);
  CPoint P[4] = {CPoint(0, 0), CPoint(0, 10), CPoint(20, 10), CPoint(20, 0)}, L[4], R[4];
  // Repeated midpoints give the right half as (10, 7.5), (15, 7.5), (20, 5), (20, 0).
  Segment::HalveCurve(P, L, R);
  EXPECT_DOUBLE_EQ(L[3].x, 10);
  EXPECT_DOUBLE_EQ(L[3].y, 7.5);
  EXPECT_DOUBLE_EQ(R[1].x, 15);
  EXPECT_DOUBLE_EQ(R[2].x, 20);
  EXPECT_DOUBLE_EQ(R[2].y, 5);
}

TEST_F(PathModel, SegmentsOfAnotherContourAreRecreatedWithTheirPoints) {
  CPath target;
  target.MoveTo(0, 0);
  {
    CPath source;
    source.MoveTo(5, 5);
    source.CurveTo(6, 7, 8, 9, 10, 11, true);
    // The offsets are carried over unchanged, for example 6 - 5 = 1 and 11 - 5 = 6, so the curve
    // now hangs from the target's own start point.
    target += *source.GetContourSegment(0, 1);
  }  // the source and its points are gone
  const Segment* s = target.GetContourSegment(0, 1);
  EXPECT_EQ(s->GetContour(), target.GetContour(0));
  EXPECT_EQ(s->X0(), 1);
  EXPECT_EQ(s->Y2(), 6);
  EXPECT_TRUE(s->is2ndDegree());
  EXPECT_EQ(target.GetCurveCount(), 1);
  EXPECT_EQ(target.GetContour(0)->CurveCount(), 1);
}

TEST_F(PathModel, OffsetCopyMovesOnlyTheStartPoint) {
  CPath p;
  p.MoveTo(1, 2);
  p.LineTo(11, 2);
  p.LineTo(11, 12);
  p.CloseSubPath();
  Contour moved(p.GetContour(0), 100, 50);
  EXPECT_EQ(moved.size(), 4);
  EXPECT_EQ(moved[0]->X0(), 101);
  EXPECT_EQ(moved[0]->Y0(), 52);
  EXPECT_EQ(moved[1]->X0(), 10);
  EXPECT_TRUE(moved.IsClosed());
  // The cached bounds must include the shift: (1, 2) to (11, 12) moves to (101, 52) to (111, 62).
  EXPECT_EQ(moved.CachedBounds(), CRect(52, 101, 62, 111));
  // A contour built from a null pointer is valid and simply has no segments.
  Contour empty(nullptr);
  EXPECT_EQ(empty.size(), 0);
}

}  // namespace
