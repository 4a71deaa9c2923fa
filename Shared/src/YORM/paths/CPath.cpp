// The path model: segments, contours and the path with its drawing
// operations, copies, access and splitting.
#include "paths/CPath.h"

#include <cmath>
#include <cstdio>

#include "foundation/CException.h"

// ---------------------------------------------------------------------------
// Safe conversions

SInt32 TruncToLong(double v) {
  // A cast of NaN or of a value outside the integer range is undefined, so these cases are settled
  // first: NaN gives 0 and the rest stop at the nearest limit. Values in range lose their fraction
  // towards zero, so -2.9 gives -2.
  if (v != v) return 0;
  if (v >= 2147483647.0) return 2147483647;
  // The lowest value is written as a subtraction because 2147483648 by itself does not fit a
  // 32-bit int.
  if (v <= -2147483648.0) return -2147483647 - 1;
  return SInt32(v);
}

// Same rules as TruncToLong with 16-bit limits: 40000 gives 32767.
SInt16 TruncToShort(double v) {
  if (v != v) return 0;
  if (v >= 32767.0) return 32767;
  if (v <= -32768.0) return -32768;
  return SInt16(v);
}

// ---------------------------------------------------------------------------
// Segment

ISegment::~ISegment() = default;

// With no contour and no point indices, every coordinate of this segment reads as 0, and EndPoint
// throws.
Segment::Segment()
    : mContour(nullptr), mV0(kNoVertex), mV1(kNoVertex), mV2(kNoVertex), mType(kUndefined),
      m2ndDegree(false) {}

Segment::Segment(Contour* contour)
    : mContour(contour), mV0(kNoVertex), mV1(kNoVertex), mV2(kNoVertex), mType(kUndefined),
      m2ndDegree(false) {}

// A line stores only its end in mV0, since it begins where the previous segment ended. For a start
// point mV0 is the point itself.
Segment::Segment(Contour* contour, UInt16 index, bool isStart)
    : mContour(contour), mV0(index), mV1(kNoVertex), mV2(kNoVertex),
      mType(isStart ? kStartPoint : kLine), m2ndDegree(false) {}

// i0 and i1 are the control points and i2 is the end point, the order that EndPoint and GetBezier
// rely on.
Segment::Segment(Contour* contour, UInt16 i0, UInt16 i1, UInt16 i2, bool flag)
    : mContour(contour), mV0(i0), mV1(i1), mV2(i2), mType(kCubicCurve), m2ndDegree(flag) {}

// i0 is the control point and i1 the end point; mV2 stays unused.
Segment::Segment(Contour* contour, UInt16 i0, UInt16 i1)
    : mContour(contour), mV0(i0), mV1(i1), mV2(kNoVertex), mType(kQuadCurve), m2ndDegree(true) {}

// Makes an independent copy in another contour: the points are read through the old contour and
// added to the new one, so the indices differ but the coordinates agree. The contour must not be
// null if the source stores any point.
Segment::Segment(Contour* contour, const Segment& s)
    : mContour(contour), mV0(kNoVertex), mV1(kNoVertex), mV2(kNoVertex), mType(s.mType),
      m2ndDegree(s.m2ndDegree) {
  // The stored points go into the new vector in the order X2,Y2 (cubic),
  // X1,Y1 (cubic and quadratic), X0,Y0; nothing depends on the numbering.
  const SInt32 n = s.NumPointsStored();
  if (n >= 3) mV2 = contour->addVertex(s.X2(), s.Y2());
  if (n >= 2) mV1 = contour->addVertex(s.X1(), s.Y1());
  if (n >= 1) mV0 = contour->addVertex(s.X0(), s.Y0());
}

// Adds three points whatever the type. Points the source lacks read as 0 and so become (dx, dy),
// but NumPointsStored still goes by the type. Contour's shifting copy uses this for start points
// only.
Segment::Segment(Contour* contour, const Segment* s, double dx, double dy)
    : mContour(contour), mV0(kNoVertex), mV1(kNoVertex), mV2(kNoVertex), mType(s->mType),
      m2ndDegree(s->m2ndDegree) {
  mV0 = contour->addVertex(s->X0() + dx, s->Y0() + dy);
  mV1 = contour->addVertex(s->X1() + dx, s->Y1() + dy);
  mV2 = contour->addVertex(s->X2() + dx, s->Y2() + dy);
}

// The copy keeps the same contour and indices, so both segments share their points: moving a
// vertex through one is seen through the other. The constructors that take a contour and a segment
// make separate points.
Segment::Segment(const Segment& other)
    : ISegment(other), mContour(other.mContour), mV0(other.mV0), mV1(other.mV1),
      mV2(other.mV2), mType(other.mType), m2ndDegree(other.m2ndDegree) {}

Segment::Segment(const Segment* other) : Segment(*other) {}

Segment& Segment::operator=(const Segment& other) {
  mContour = other.mContour;
  mV0 = other.mV0;
  mV1 = other.mV1;
  mV2 = other.mV2;
  mType = other.mType;
  m2ndDegree = other.m2ndDegree;
  return *this;
}

Segment::~Segment() = default;

// A missing index, a missing contour and an index past the end all read as 0, so callers need no
// checks of their own. The contour must outlive the segment, since the pointer is followed on
// every read.
double Segment::Coord(UInt16 index, bool wantY) const {
  if (index == kNoVertex || !mContour || index >= mContour->mVertices.size()) return 0.0;
  const CPoint& p = mContour->mVertices[index];
  return wantY ? p.y : p.x;
}

double Segment::X0() const { return Coord(mV0, false); }
double Segment::Y0() const { return Coord(mV0, true); }
double Segment::X1() const { return Coord(mV1, false); }
double Segment::Y1() const { return Coord(mV1, true); }
double Segment::X2() const { return Coord(mV2, false); }
double Segment::Y2() const { return Coord(mV2, true); }

// The count follows from the type alone, not from which indices are set. The start of a line or
// curve is not counted because the previous segment holds it.
SInt32 Segment::NumPointsStored() const {
  switch (mType) {
    case kLine:
    case kStartPoint:
      return 1;
    case kCubicCurve:
      return 3;
    case kQuadCurve:
      return 2;
    default:
      return 0;
  }
}

// Answers the first stored point. For a start point that is the contour's start, but for a curve
// it is the first control point and for a line its end.
void Segment::StartPoint(double& x, double& y) const {
  x = X0();
  y = Y0();
}

// The end is the last point stored for the type: third for a cubic, second for a quadratic, first
// otherwise. Lines and curves answer relative to the contour's start, while a start point answers
// absolute coordinates.
void Segment::EndPoint(double& x, double& y) const {
  switch (mType) {
    case kLine:
    case kStartPoint:
      x = X0();
      y = Y0();
      break;
    case kCubicCurve:
      x = X2();
      y = Y2();
      break;
    case kQuadCurve:
      x = X1();
      y = Y1();
      break;
    default:
      throw CException("segment undefined", -1);
  }
}

// An index out of range answers (0, 0), which looks the same as a real point there; check
// NumPointsStored when the difference matters.
CPoint Segment::operator[](SInt32 k) const {
  if (k < 0 || k >= NumPointsStored()) return CPoint(0, 0);
  if (k == 0) return CPoint(X0(), Y0());
  if (k == 1) return CPoint(X1(), Y1());
  return CPoint(X2(), Y2());
}

// Coordinates are compared exactly and as stored, so equal segments of two contours may lie in
// different places. The contour and m2ndDegree are not compared, and an undefined segment equals
// nothing, not even itself.
bool Segment::operator==(const Segment& other) const {
  if (mType != other.mType || mType == kUndefined) return false;
  switch (mType) {
    case kCubicCurve:
      return X2() == other.X2() && Y2() == other.Y2() && X1() == other.X1() &&
             Y1() == other.Y1() && X0() == other.X0() && Y0() == other.Y0();
    case kQuadCurve:
      return X1() == other.X1() && Y1() == other.Y1() && X0() == other.X0() &&
             Y0() == other.Y0();
    case kLine:
    case kStartPoint:
      return X0() == other.X0() && Y0() == other.Y0();
    default:
      return false;
  }
}

// x0, y0 is the absolute start of the segment and ox, oy the start of its contour, which is added
// to the stored points. With the contour at (10, 20), a stored (5, 0) becomes (15, 20).
void Segment::GetBezier(IBezier& b, double ox, double oy, double x0, double y0) const {
  switch (mType) {
    case kCubicCurve:
      b.Reset(x0, y0, X0() + ox, Y0() + oy, X1() + ox, Y1() + oy, X2() + ox, Y2() + oy);
      break;
    case kLine:
      // The controls sit on the two ends, which makes the cubic trace the straight line.
      b.Reset(x0, y0, x0, y0, X0() + ox, Y0() + oy, X0() + ox, Y0() + oy);
      break;
    case kStartPoint:
      throw CException(
          "GetBezier does not operate well on a startPt segment. isStartPt is a good call to "
          "make... Please correct your code.",
          -1);
    case kQuadCurve:
      throw CException("GetBezier cannot yet upgrade a quadratic to a cubic", -1);
    // An undefined segment leaves b as the caller passed it.
    default:
      break;
  }
}

// Turns the segment into a cubic by overwriting its points in place, in coordinates relative to
// the contour. Segments that share these indices change with it. The old role of a point is lost:
// what was a line's end in mV0 becomes the first control.
void Segment::Repurpose(double x0, double y0, double x1, double y1, double x2, double y2) {
  if (!mContour) throw CException("Segment::Repurpose needs a contour for its points", -1);
  // Points the segment does not have yet are added to its contour.
  if (mV0 == kNoVertex) mV0 = mContour->addVertex(0, 0);
  if (mV1 == kNoVertex) mV1 = mContour->addVertex(0, 0);
  if (mV2 == kNoVertex) mV2 = mContour->addVertex(0, 0);
  mContour->setVertex(mV0, x0, y0);
  mContour->setVertex(mV1, x1, y1);
  mContour->setVertex(mV2, x2, y2);
  mType = kCubicCurve;
}

// The midpoint split in closed form, the middle being (P0 + 3 P1 + 3 P2 + P3) / 8. For x values 0,
// 0, 8, 8 the left half is 0, 0, 2, 4 and the right half 4, 6, 8, 8. P is still read while the
// results are written, so neither output may be the same array as P.
void Segment::HalveCurve(const CPoint P[4], CPoint left[4], CPoint right[4]) {
  const double mx = (P[0].x + P[3].x) / 8 + 3 * (P[1].x + P[2].x) / 8;
  const double my = (P[0].y + P[3].y) / 8 + 3 * (P[1].y + P[2].y) / 8;
  left[0] = P[0];
  left[1] = CPoint((P[0].x + P[1].x) / 2, (P[0].y + P[1].y) / 2);
  left[2] = CPoint((P[0].x + P[2].x) / 4 + P[1].x / 2, (P[0].y + P[2].y) / 4 + P[1].y / 2);
  left[3] = CPoint(mx, my);
  right[0] = CPoint(mx, my);
  right[1] = CPoint((P[1].x + P[3].x) / 4 + P[2].x / 2, (P[1].y + P[3].y) / 4 + P[2].y / 2);
  right[2] = CPoint((P[2].x + P[3].x) / 2, (P[2].y + P[3].y) / 2);
  right[3] = P[3];
}

// ---------------------------------------------------------------------------
// Contour

Contour::Contour()
    : mCurveCount(0), mBounds(), mWinding(0), mClosed(false), mClosedByForce(false) {
  // Room for small contours without regrowth. Growing is harmless to segments, because they hold
  // indices and not pointers into this vector.
  mVertices.reserve(64);
}

// A null source gives an empty open contour. Points are added again segment by segment, so
// vertices that no segment uses are left behind.
Contour::Contour(const Contour* c) : Contour() {
  if (!c) return;
  mSegments.reserve(c->mSegments.size());
  for (const Segment& s : c->mSegments) mSegments.emplace_back(this, s);
  mCurveCount = c->mCurveCount;
  mClosed = c->mClosed;
  mWinding = c->mWinding;
  mBounds = c->mBounds;
  mClosedByForce = c->mClosedByForce;
}

// Only the start point is shifted, because the other points are relative to it and move along.
// With a start at x = 10, a line of 5 and dx = 3, the start becomes 13, the line stays 5 and its
// end lies at 18.
Contour::Contour(const Contour* c, double dx, double dy) : Contour() {
  if (!c) return;
  mSegments.reserve(c->mSegments.size());
  for (const Segment& s : c->mSegments) {
    if (s.Type() == kStartPoint)
      mSegments.emplace_back(this, &s, dx, dy);
    else
      mSegments.emplace_back(this, s);
  }
  mCurveCount = c->mCurveCount;
  mClosed = c->mClosed;
  mWinding = c->mWinding;
  mClosedByForce = c->mClosedByForce;
  // The source's bounds do not fit the shifted contour, so they are computed anew instead of
  // copied.
  RecomputeBounds();
}

Contour::~Contour() = default;

// The pointer leads into a vector and may become invalid as soon as another segment is added.
Segment* Contour::operator[](SInt32 i) {
  if (i < 0 || i >= size()) return nullptr;
  return &mSegments[size_t(i)];
}

const Segment* Contour::operator[](SInt32 i) const {
  if (i < 0 || i >= size()) return nullptr;
  return &mSegments[size_t(i)];
}

// Appends without looking for an equal point, and the index stays valid as the contour grows.
UInt16 Contour::addVertex(double x, double y) {
  // Indices are 16 bits and 0xFFFF means "no point": a contour holds at most
  // 65,535 points.
  if (mVertices.size() >= size_t(kMaxContourVertices))
    throw CException("Contour::addVertex too many points in one contour", -1);
  mVertices.emplace_back(x, y);
  return UInt16(mVertices.size() - 1);
}

// An index out of range is ignored without an error.
void Contour::setVertex(SInt32 i, double x, double y) {
  if (i < 0 || size_t(i) >= mVertices.size()) return;
  mVertices[size_t(i)].x = x;
  mVertices[size_t(i)].y = y;
}

void Contour::offsetVertex(SInt32 i, double dx, double dy) {
  if (i < 0 || size_t(i) >= mVertices.size()) return;
  mVertices[size_t(i)].x += dx;
  mVertices[size_t(i)].y += dy;
}

// Goes by the first segment, which MoveTo makes a start point with absolute coordinates. The other
// segments are measured from this position.
void Contour::StartPoint(double& x, double& y) const {
  if (mSegments.empty()) {
    x = y = 0;
    return;
  }
  mSegments.front().StartPoint(x, y);
}

// A closed contour ignores further segments without an error. A segment of this contour is stored
// with its existing indices, so its points must already have been added.
Contour& Contour::operator+=(const Segment& s) {
  if (mClosed) return *this;
  // A segment of another contour is re-created here, with its points, so
  // that it never reads the points of a contour that may go away.
  if (s.GetContour() && s.GetContour() != this)
    mSegments.emplace_back(this, s);
  else
    mSegments.push_back(s);
  if (s.isCurve()) ++mCurveCount;
  return *this;
}

Contour& Contour::operator+=(const Segment* s) { return *this += *s; }

// The end is compared exactly with (0, 0), the contour's start in relative terms. A contour from
// (10, 10) whose last line ends at (30, 10) has a relative end of (20, 0), so a closing line is
// added and mClosedByForce set. An empty contour is simply marked closed.
void Contour::Close() {
  if (mClosed) return;
  if (!mSegments.empty()) {
    double x = 0, y = 0;
    const Segment& last = mSegments.back();
    if (last.Type() == kStartPoint) {
      x = y = 0;  // the start point is (0, 0) in relative terms
    } else if (last.Type() != kUndefined) {
      last.EndPoint(x, y);
    } else {
      x = y = 1;  // an undefined segment ends nowhere: close with a line
    }
    if (x != 0 || y != 0) {
      // The new point is the end of the closing line. last refers into the vector and must not be
      // used after the segment is added.
      const UInt16 v = addVertex(0, 0);
      mSegments.emplace_back(this, v, false);
      mClosedByForce = true;
    }
  }
  mClosed = true;
  RecomputeBounds();
}

void Contour::SplitSegment(SInt32, std::vector<Bezier>&) {
  // The pieces found by CPath::Intersect are not put back into the contour.
}

// ---------------------------------------------------------------------------
// CPath: construction and copies

IPath::~IPath() = default;

CPath::CPath()
    : mKnotPtProc(&CPath::defaultKnotPtProc), mControlPtProc(&CPath::defaultControlPtProc),
      mStartX(0), mStartY(0), mCurveTolerance(16), mCurveCount(0), mQuadDepth(3),
      mFlattenMethod(1), mEnded(false), mSpareFlag(false), mEvenOdd(false), mDrawHandles(false),
      mDrawAnchors(false) {}

// Sets only the start point; the first contour appears when MoveTo, a line or a curve asks for it.
CPath::CPath(double x, double y, bool evenOdd) : CPath() {
  mStartX = x;
  mStartY = y;
  mEvenOdd = evenOdd;
}

CPath::CPath(const CPath& other) : CPath() { *this = other; }

// A deep copy. The previous contours end up in the local vector and are freed on return, so
// pointers from GetContour or GetContourSegment do not survive an assignment.
CPath& CPath::operator=(const CPath& other) {
  if (this == &other) return *this;
  // The copies are made first: when one fails, this path is left as it was.
  std::vector<std::unique_ptr<Contour>> copies;
  copies.reserve(other.mContours.size());
  for (const auto& c : other.mContours) copies.push_back(std::make_unique<Contour>(c.get()));
  mContours.swap(copies);
  mStartX = other.mStartX;
  mStartY = other.mStartY;
  mEvenOdd = other.mEvenOdd;
  mFlattenMethod = other.mFlattenMethod;
  mCurveCount = other.mCurveCount;
  mSpareFlag = other.mSpareFlag;
  mCurveTolerance = other.mCurveTolerance;
  mQuadDepth = other.mQuadDepth;
  mEnded = other.mEnded;
  mDrawHandles = other.mDrawHandles;
  mDrawAnchors = other.mDrawAnchors;
  mKnotPtProc = other.mKnotPtProc;
  mControlPtProc = other.mControlPtProc;
  return *this;
}

CPath& CPath::operator+=(CPath& other) {
  // An empty path takes over the start point too, since LineTo and the curve operations subtract
  // it from their coordinates.
  if (mContours.empty()) {
    mStartX = other.mStartX;
    mStartY = other.mStartY;
  }
  // Copy first: appending a path to itself must not walk a growing list.
  std::vector<std::unique_ptr<Contour>> copies;
  copies.reserve(other.mContours.size());
  for (const auto& c : other.mContours) copies.push_back(std::make_unique<Contour>(c.get()));
  for (auto& c : copies) mContours.push_back(std::move(c));
  return *this;
}

CPath::~CPath() { ClearContours(); }

// The start point is kept, so a line drawn next begins a new contour there.
void CPath::ClearContours() { mContours.clear(); }

// ---------------------------------------------------------------------------
// Drawing operations

void CPath::NewSubPath() { mContours.push_back(std::make_unique<Contour>()); }

void CPath::EnsureContour() {
  // A line or curve without a contour starts one at the current start point,
  // as if MoveTo had been called there.
  if (mContours.empty()) MoveTo(mStartX, mStartY);
}

// Opens a new contour whose first vertex is absolute. The start point is remembered because the
// operations that follow store their points relative to it.
void CPath::MoveTo(double x, double y) {
  NewSubPath();
  Contour& c = *mContours.back();
  const UInt16 v = c.addVertex(x, y);
  c += Segment(&c, v, true);
  mStartX = x;
  mStartY = y;
}

// After MoveTo(10, 20), a line to (15, 20) is stored as (5, 0).
void CPath::LineTo(double x, double y) {
  EnsureContour();
  const double dx = x - mStartX;
  const double dy = y - mStartY;
  // The difference is taken from the contour's start, not from the current position, so a line
  // leading back to the start is not stored. Contour::Close adds that line when the contour is
  // closed.
  if (dx == 0 && dy == 0) return;
  Contour& c = *mContours.back();
  const UInt16 v = c.addVertex(dx, dy);
  c += Segment(&c, v, false);
}

void CPath::QuadTo(double cx, double cy, double x, double y) {
  EnsureContour();
  Contour& c = *mContours.back();
  const UInt16 end = c.addVertex(x - mStartX, y - mStartY);
  const UInt16 control = c.addVertex(cx - mStartX, cy - mStartY);
  // The end was added to the vertices before the control point, but the constructor expects the
  // control first; only this argument order decides their roles.
  c += Segment(&c, control, end);
  ++mCurveCount;
}

// The points are added before the comparison because segments read their coordinates through the
// contour. A curve equal to the last segment is dropped, though its three vertices remain and
// count towards the contour's limit.
void CPath::CurveTo(double x1, double y1, double x2, double y2, double x3, double y3, bool flag) {
  EnsureContour();
  Contour& c = *mContours.back();
  const UInt16 i0 = c.addVertex(x1 - mStartX, y1 - mStartY);
  const UInt16 i1 = c.addVertex(x2 - mStartX, y2 - mStartY);
  const UInt16 i2 = c.addVertex(x3 - mStartX, y3 - mStartY);
  const Segment s(&c, i0, i1, i2, flag);
  if (c.size() > 0 && c.back() == s) return;
  c += s;
}

// Lines and curves drawn after this still go to the closed contour, which ignores them, until
// MoveTo opens another.
void CPath::CloseSubPath() {
  if (!mContours.empty()) mContours.back()->Close();
}

// Sets the flag only; the last contour is not closed.
void CPath::EndPath() { mEnded = true; }

CPath& CPath::operator+=(const Segment& s) {
  if (mContours.empty()) return *this;  // no contour to take the segment
  *mContours.back() += s;
  if (s.isCurve()) ++mCurveCount;
  return *this;
}

// ---------------------------------------------------------------------------
// Access

namespace {

// Throws the index error of the access operations: the text is formatted
// here (32-bit values) and handed to the logging exception whole.
[[noreturn]] void ThrowIndexError(const char* function, const char* what, SInt32 index,
                                  SInt32 count) {
  char text[160];
  snprintf(text, sizeof(text), "%s [%d] out of range [%d]", what, int(index), int(count));
  // The finished text is passed as an argument to "%s" so that it is never read as a format
  // itself.
  throw CLoggingException(function, "%s", text);
}

}  // namespace

// The start point counts as a segment: MoveTo, three lines and a closing line give 5.
SInt32 CPath::GetContourSegmentCount(SInt32 n) const {
  const SInt32 count = GetNumContours();
  if (n < 0 || n >= count)
    ThrowIndexError("GetContourSegmentCount", "zeroBasedContourIndex", n, count);
  return mContours[size_t(n)]->size();
}

// Gives access to the segment itself, not a copy, even from a const path. The contour index is
// checked before it is used to reach the segment count.
Segment* CPath::GetContourSegment(SInt32 n, SInt32 s) const {
  const SInt32 count = GetNumContours();
  if (n < 0 || n >= count) ThrowIndexError("GetContourSegment", "zeroBasedContourIndex", n, count);
  Contour& c = *mContours[size_t(n)];
  if (s < 0 || s >= c.size()) ThrowIndexError("GetContourSegment", "zerobasedSegmentIndex", s, c.size());
  return c[s];
}

// Unlike GetContourSegment, this answers null for a bad index instead of throwing, so the caller
// must test the result.
Contour* CPath::GetContour(SInt32 n) const {
  if (n < 0 || n >= GetNumContours()) return nullptr;
  return mContours[size_t(n)].get();
}

// Numbers the stored points through all contours: for a start point followed by a cubic, 0 is the
// start and 1 to 3 are the curve's points. n shrinks by the points passed over. Values are as
// stored, so only start points are absolute, and an index past the end gives (0, 0).
CPoint CPath::operator[](SInt32 n) const {
  if (n < 0) return CPoint(0, 0);
  for (const auto& c : mContours) {
    for (const Segment& s : c->mSegments) {
      const SInt32 k = s.NumPointsStored();
      if (n < k) return s[n];
      n -= k;
    }
  }
  return CPoint(0, 0);
}

// ---------------------------------------------------------------------------
// Splitting

void CPath::SplitSegment(SInt32 n, SInt32 s, std::vector<Bezier>& beziers) {
  if (n < 0 || n >= GetNumContours()) throw CException("CPath::SplitSegment index out of range", -1);
  mContours[size_t(n)]->SplitSegment(s, beziers);
}

// seg must be a cubic, as the other types lack points that are read here. first and second need a
// contour, or Repurpose throws, and must not share vertices, or the second call would overwrite
// the first result. Either may be seg itself, because its points are copied into b beforehand.
void CPath::SplitCurve(double x0, double y0, const Segment& seg, double t, Segment& first,
                       Segment& second) {
  // de Casteljau at t on the curve from (x0, y0), all in the contour's
  // relative coordinates.
  Bezier b(CPoint(x0, y0), CPoint(seg.X0(), seg.Y0()), CPoint(seg.X1(), seg.Y1()),
           CPoint(seg.X2(), seg.Y2()));
  // After this call b holds the part from t to 1. Its P0 equals left.P3, so only three points per
  // part need storing and the parts join without a gap.
  const Bezier left = b.ParameterSplitLeft(t);
  first.Repurpose(left.P1.x, left.P1.y, left.P2.x, left.P2.y, left.P3.x, left.P3.y);
  second.Repurpose(b.P1.x, b.P1.y, b.P2.x, b.P2.y, b.P3.x, b.P3.y);
}
