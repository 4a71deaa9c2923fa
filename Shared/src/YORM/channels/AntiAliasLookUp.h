// Two small drawing utilities of the channel store's unit: the coverage
// table for anti-aliased lines of a given half width (AntiAliasLookUp) and
// a line segment clipped against a rectangle (Line).  Neither draws into a
// channel; they hold the tables and the clipping that such drawing needs.
#pragma once

#include <vector>

#include "toolbox/MacTypes.h"

class CRect;

class AntiAliasLookUp {
public:
  // Entries of the reciprocal-root table.
  static constexpr SInt32 kRootTableEntries = 1025;

  // Builds the coverage table for lines of half width `halfWidth` pixels
  // seen through a disc filter of radius sqrt(2), and the root table.  A
  // negative half width is refused with CLoggingException "AntiAliasLookUp".
  // The second argument is not read.
  AntiAliasLookUp(SInt32 halfWidth, SInt32 unused);

  // Coverage (0 to 255) of a pixel whose centre lies at distance index *
  // DistanceStep() from the line's centre; CoverageEntries() entries, the
  // last one 0.
  const std::vector<SInt32>& Coverage() const { return mCoverage; }
  SInt32 CoverageEntries() const { return SInt32(mCoverage.size()); }
  SInt32 CoverageShift() const { return mCoverageShift; }
  // The entry count (CoverageEntries() - 2) shifted left by the coverage
  // shift: the distance, in 16.16 fixed point, that the table spans.
  SInt64 TableExtent() const { return mTableExtent; }
  double DistanceStep() const { return mStep; }

  // 65,536 / sqrt(1 + t^2) for t = k / 1,024 (k = 0 ... 1,024), the length
  // factor of a line of slope t.
  const std::vector<SInt32>& RootTable() const { return mRootTable; }
  SInt32 RootTableShift() const { return mRootTableShift; }

  // Drawing a line through the table is not part of this unit: does nothing.
  void Line(SInt32 x1, SInt32 y1, SInt32 x2, SInt32 y2) const;

  // The share of the area of a disc of radius sqrt(2) that lies beyond a
  // chord at distance u from its centre (0 <= u <= sqrt(2)).
  static double DiscShareBeyond(double u);

private:
  void InitialiseSQRTTable();

  SInt32 mCoverageShift;
  SInt64 mTableExtent;
  SInt32 mRootTableShift;
  double mStep;
  std::vector<SInt32> mCoverage;
  std::vector<SInt32> mRootTable;
};

namespace channelstore {

// A line segment between two points, each stored vertical coordinate first
// and then horizontal, as QuickDraw points are.
class Line {
public:
  struct EndPoint {
    SInt32 v;
    SInt32 h;
  };

  Line() : mStart{0, 0}, mEnd{0, 0} {}
  Line(EndPoint start, EndPoint end) : mStart(start), mEnd(end) {}

  // Outcode of a point against a rectangle: 1 left of it, else 2 right of
  // it; plus 4 above it, else 8 below it.  Edges belong to the rectangle.
  static SInt32 Flag(SInt32 x, SInt32 y, const CRect& r);
  // Clips the segment to the rectangle (end points moved onto its edges):
  // answers 0 when the clipped segment lies inside, or the second point's
  // outcode when both end points lie outside.  Nothing is drawn.
  SInt32 Draw(const CRect& r);

  const EndPoint& Start() const { return mStart; }
  const EndPoint& End() const { return mEnd; }

private:
  EndPoint mStart;
  EndPoint mEnd;
};

}  // namespace channelstore
