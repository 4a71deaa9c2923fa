// The path stream: the module's own stored form of a path.  It holds the
// model as it is, points relative to their contour's start point included,
// so that a path read back equals the path written.
//
//   path     'PT01', SInt32 contour count, the contours, double start x,
//            double start y, SInt32 curve count, SInt32 curve tolerance,
//            SInt32 quadratic depth, bool even-odd, bool spare, bool ended
//   contour  'CN02' ('CN01' is also read), SInt32 segment count, the
//            segments, SInt32 curve count, double top, left, bottom, right,
//            UInt32 winding, bool closed, bool closed by force (not in 'CN01')
//   segment  six doubles X0, Y0, X1, Y1, X2, Y2, UInt32 kind, char flag
#include "foundation/CException.h"
#include "foundation/LStream.h"
#include "paths/CPath.h"

namespace {

constexpr UInt32 kPathTag = 'PT01';
constexpr UInt32 kContourTag = 'CN02';
constexpr UInt32 kOldContourTag = 'CN01';

// Sizes of the records, used to check counts against the bytes left.
constexpr SInt64 kSegmentRecordSize = 53;
constexpr SInt64 kSmallestContourRecord = 49;  // a 'CN01' contour without segments
constexpr SInt64 kPathTrailerSize = 31;        // what follows the contours of a path

}  // namespace

LStream* Segment::write(LStream* s) const {
  *s << X0() << Y0() << X1() << Y1() << X2() << Y2();
  *s << UInt32(mType);
  *s << char(m2ndDegree ? 1 : 0);
  return s;
}

LStream* Segment::read(LStream* s) {
  double x0, y0, x1, y1, x2, y2;
  UInt32 kind;
  char flag;
  *s >> x0 >> y0 >> x1 >> y1 >> x2 >> y2 >> kind >> flag;
  if (kind > UInt32(kQuadCurve)) throw CException("Segment::read unknown segment kind", -1);
  // Every segment read back holds three points, whatever its kind.
  mV0 = mContour->addVertex(x0, y0);
  mV1 = mContour->addVertex(x1, y1);
  mV2 = mContour->addVertex(x2, y2);
  mType = TSegmentType(kind);
  m2ndDegree = flag != 0;
  return s;
}

LStream* Contour::write(LStream* s) const {
  *s << kContourTag << SInt32(mSegments.size());
  for (const Segment& seg : mSegments) seg.write(s);
  *s << mCurveCount;
  *s << mBounds.top << mBounds.left << mBounds.bottom << mBounds.right;
  *s << UInt32(mWinding);
  *s << mClosed << mClosedByForce;
  return s;
}

LStream* Contour::read(LStream* s) {
  UInt32 tag = 0, count = 0;
  *s >> tag >> count;
  if (tag - kOldContourTag > 1u) throw CException("Contour::read version check failure", -1);
  // The count comes from outside: it must fit the bytes that are left and
  // the 16-bit point indices (three points per segment read).
  s->CheckReadable(SInt64(count) * kSegmentRecordSize, "Contour::read segment count");
  if (SInt64(count) * 3 + SInt64(mVertices.size()) > kMaxContourVertices)
    throw CException("Contour::read too many segments for one contour", -1);
  mSegments.clear();
  mSegments.reserve(count);
  for (UInt32 i = 0; i < count; ++i) {
    Segment seg(this);
    seg.read(s);
    mSegments.push_back(seg);
  }
  UInt32 winding = 0;
  *s >> mCurveCount;
  *s >> mBounds.top >> mBounds.left >> mBounds.bottom >> mBounds.right;
  *s >> winding >> mClosed;
  mWinding = SInt32(winding);
  if (tag == kOldContourTag)
    mClosedByForce = false;
  else
    *s >> mClosedByForce;
  return s;
}

LStream* CPath::write(LStream* s) const {
  *s << kPathTag << SInt32(mContours.size());
  for (const auto& c : mContours) c->write(s);
  *s << mStartX << mStartY;
  *s << mCurveCount << mCurveTolerance << mQuadDepth;
  *s << mEvenOdd << mSpareFlag << mEnded;
  return s;
}

LStream* CPath::read(LStream* s) {
  UInt32 tag = 0;
  SInt32 count = 0;
  *s >> tag >> count;
  if (tag != kPathTag) throw CException("CPath::read version control failed", -1);
  // A count the remaining bytes cannot hold fails here, before the path
  // loses its contours.
  if (count > 0)
    s->CheckReadable(SInt64(count) * kSmallestContourRecord + kPathTrailerSize,
                     "CPath::read contour count");
  ClearContours();
  for (; count > 0; --count) {
    auto c = std::make_unique<Contour>();
    c->read(s);
    mContours.push_back(std::move(c));
  }
  *s >> mStartX >> mStartY;
  *s >> mCurveCount >> mCurveTolerance >> mQuadDepth;
  *s >> mEvenOdd >> mSpareFlag >> mEnded;
  return s;
}
