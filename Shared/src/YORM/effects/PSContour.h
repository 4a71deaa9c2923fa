// Contour curves of layer effects: a named list of control points mapping an
// input level (0 to 255) to an output level, with its stream record, and the
// spline that turns control points into a smooth curve.
#pragma once

#include <string>
#include <vector>

#include "foundation/CPoint.h"
#include "foundation/LStreamable.h"
#include "toolbox/MacTypes.h"

class LStream;

// One control point: x (input level) and y (output level), a flag byte that
// travels with the point and three reserved bytes, all zero when made.
class PSContourPoint {
public:
  PSContourPoint() = default;
  PSContourPoint(SInt16 x, SInt16 y) : mX(x), mY(y) {}

  SInt16 GetX() const { return mX; }
  SInt16 GetY() const { return mY; }
  UInt8 GetFlags() const { return mFlags; }
  void SetX(SInt16 x) { mX = x; }
  void SetY(SInt16 y) { mY = y; }
  void SetFlags(UInt8 flags) { mFlags = flags; }

  // Ordered by x.
  bool operator<(const PSContourPoint& other) const { return mX < other.mX; }
  bool operator==(const PSContourPoint& other) const {
    return mX == other.mX && mY == other.mY && mFlags == other.mFlags;
  }

  SInt16 mX = 0;
  SInt16 mY = 0;
  UInt8 mFlags = 0;
  UInt8 mReserved[3] = {0, 0, 0};
};

// A copy of a point ordered by its y.
class YDominantPSContourPoint : public PSContourPoint {
public:
  explicit YDominantPSContourPoint(const PSContourPoint& p) : PSContourPoint(p) {}
  bool operator<(const YDominantPSContourPoint& other) const { return mY < other.mY; }
};

class PSContour : public LStreamable {
public:
  PSContour();
  PSContour(const PSContour& other);
  PSContour& operator=(const PSContour& other);
  ~PSContour() override;

  // Copies points, name and the four further values.
  void assign(const PSContour& other) { *this = other; }

  SInt32 CountPoints() const { return SInt32(mPoints.size()); }
  // The point at index; an index outside the curve throws CException
  // "PSContour::operator [] zerobasedIndex < 0" or
  // "PSContour::operator [] zerobasedIndex >= mPoints.size()".
  const PSContourPoint& operator[](SInt32 index) const;
  void AppendPoint(const PSContourPoint& point) { mPoints.push_back(point); }
  // Inserts before index (a negative index throws, one at or past the end
  // appends).
  void InsertPoint(SInt32 index, const PSContourPoint& point);
  void RemovePoint(SInt32 index);
  void SortOnAscendingX();
  void SortOnDescendingX();
  void SortOnAscendingY();
  void SortOnDescendingY();

  void GetName(std::wstring& name) const { name = mName; }
  void SetName(const std::wstring& name) { mName = name; }
  // The name in the system encoding (Mac Roman); empty when it has no form
  // there.
  void GetName(std::string& name) const;
  // The name from an 8-bit string in the system encoding; should the
  // conversion fail, each byte becomes one character.
  void SetName(const std::string& name);

  SInt32 GetHeader() const { return mHeader; }
  void SetHeader(SInt32 v) { mHeader = v; }
  SInt32 GetTrailing1() const { return mTrailing1; }
  void SetTrailing1(SInt32 v) { mTrailing1 = v; }
  SInt32 GetTrailing2() const { return mTrailing2; }
  void SetTrailing2(SInt32 v) { mTrailing2 = v; }
  SInt16 GetPreCount() const { return mPreCount; }
  void SetPreCount(SInt16 v) { mPreCount = v; }

  bool operator==(const PSContour& other) const;
  bool operator!=(const PSContour& other) const { return !(*this == other); }

  // Record: header (32), name length n (32), n UTF-16 units, pre-count (16),
  // point count c (16), c times y and x (16 each), c flag bytes, two
  // trailing 32-bit values.  Reading appends to a new, empty contour; every
  // count is checked against the bytes left before anything is kept.
  void read(LStream& in) override;
  void write(LStream& out) const override;

private:
  std::wstring mName;
  std::vector<PSContourPoint> mPoints;
  SInt32 mHeader;
  SInt32 mTrailing1;
  SInt32 mTrailing2;
  SInt16 mPreCount;
};

// A cubic through control points kept in increasing x, with slopes from a
// natural-spline system, evaluated at any x.
class Spline {
public:
  Spline();
  Spline(double x0, double y0, double x1, double y1, SInt32 tolerance);
  virtual ~Spline();

  void SetReserveSize(SInt32 n);
  // Adds (x, y), or finds the point already at x; answers the current index.
  virtual SInt32 AddSplinePoint(double x, double y);
  // Index of the point hit by (x, y) within the tolerance, or -1; moves x
  // (and y) onto the point hit.
  SInt32 GetSplinePointIndex(double& x, double& y, bool xOnly) const;
  bool IsASplinePoint(double x, double y, bool xOnly) const;
  void DeleteSplinePoint(SInt32 index);
  // Moves the point at index; answers index when it stayed in its place,
  // 1 when (x, y) is already a point, else the index the point moved to.
  SInt32 ChangeSplinePoint(SInt32& index, double x, double y);
  void CreateCoefficients();
  // The curve at x, rounded (cubic) or truncated (ends, straight line).
  SInt32 GetSplineYValue(double x) const;
  long double GetRealYValue(long double x) const;
  void GetSplinePoint(SInt32 index, double& x, double& y) const;
  bool PointIsOnLine(double& x, double& y) const;
  void PointIsBetween(SInt32 x, double& before, double& after) const;

  SInt32 CountPoints() const { return SInt32(mPoints.size()); }
  const std::vector<long double>& GetSlopes() const { return mSlopes; }
  SInt32 GetCurrentIndex() const { return mCurrentIndex; }
  SInt32 GetTolerance() const { return mTolerance; }
  void SetTolerance(SInt32 t) { mTolerance = t; }

protected:
  // Inserts (x, y) in ascending x, or replaces the y of the point with the
  // same x, without snapping it onto a neighbour; answers the point's index
  // and keeps it as the current index.
  SInt32 InsertSplinePoint(double x, double y);
  std::vector<CPoint> mPoints;
  std::vector<long double> mSlopes;
  SInt32 mReserveSize;
  SInt32 mTolerance;
  SInt32 mCurrentIndex;
};
