// The working form of the boolean operations on paths.  Every segment of a
// path becomes a cubic piece; a contour is a closed ring of pieces.  Two
// working forms are combined in three steps:
//
//   1. IntersectTest cuts the pieces of both at every place where a piece
//      meets another one that is not its neighbour: crossings, a corner
//      lying on another piece, and the ends of stretches where two pieces
//      run along each other.  Each such place becomes one shared end point.
//   2. Label marks every piece as lying outside (1) or inside (2) the other
//      path, or on it (3, a piece that runs along a piece of the other).
//   3. The gathering keeps the pieces that separate the inside of the
//      result from its outside - judged by testing a point just to either
//      side of each piece against both paths - turns each so that the
//      result lies on its right, and chains them into contours again.
//
// Both paths are read by the even-odd rule: a region is inside a path when
// a ray from it crosses the path's outline an odd number of times, so
// contours nested in others are holes.  The contours of a result run with
// the area on their right (negative signed area) and holes the other way.
#pragma once

#include <memory>
#include <vector>

#include "paths/CPath.h"
#include "toolbox/MacTypes.h"

struct TaggedPoint {
  double x = 0;
  double y = 0;
  bool operator==(const TaggedPoint& o) const { return x == o.x && y == o.y; }
  bool operator!=(const TaggedPoint& o) const { return !(*this == o); }
};

class TaggedContour {
public:
  // A cubic piece.  Straight pieces keep their control points at a third
  // and two thirds of the way, so that their parameter runs evenly.
  class TaggedSegment {
  public:
    TaggedSegment();
    TaggedSegment(const TaggedPoint& p0, const TaggedPoint& p1, const TaggedPoint& p2,
                  const TaggedPoint& p3);
    // A straight piece from a to b.
    static TaggedSegment Line(const TaggedPoint& a, const TaggedPoint& b);

    void CalcHull();
    // de Casteljau at 1/2.
    void Split(TaggedSegment& left, TaggedSegment& right) const;
    // de Casteljau at t.
    void SplitAt(double t, TaggedSegment& left, TaggedSegment& right) const;
    TaggedPoint PointAt(double t) const;
    TaggedPoint Derivative(double t) const;
    // All eight coordinates exactly equal.
    bool equal(const TaggedSegment& other) const;
    void Reverse();
    // The larger side of the hull.
    double Extent() const;

    TaggedPoint mP0, mP1, mP2, mP3;
    struct Hull {
      double xMin, xMax, yMin, yMax;
    } mHull;
    SInt32 mLabel;    // 0 not labelled, 1 outside the other path, 2 inside, 3 on it
    bool mStraight;   // the piece is a straight line
    bool mVisited;    // used while gathering
  };

  TaggedContour();
  TaggedContour(const TaggedContour& other) = default;
  TaggedContour& operator=(const TaggedContour& other) = default;

  SInt32 size() const { return SInt32(mPieces.size()); }
  TaggedSegment& operator[](SInt32 i) { return mPieces[size_t(i)]; }
  const TaggedSegment& operator[](SInt32 i) const { return mPieces[size_t(i)]; }
  TaggedContour& operator+=(const TaggedSegment& s);

  // Signed area (positive counter-clockwise with y upward): the chords for
  // more than four pieces, the sampled curves otherwise.
  void CalcArea();
  double Area() const { return mArea; }
  void CalcBounds();
  // Reverses the order of the pieces and each piece's direction.
  void Reverse();
  // Makes the contour a ring: its last end point snaps to its first start
  // point when they differ by less than 0.001 in both x and y, else a
  // straight piece closes it.
  void Close();
  // Whether the same pieces follow each other, starting anywhere.
  bool operator==(const TaggedContour& other) const;
  bool operator!=(const TaggedContour& other) const { return !(*this == other); }
  // Smaller absolute area first.
  bool operator<(const TaggedContour& other) const;

  std::vector<TaggedSegment> mPieces;
  std::vector<TaggedContour*> mHoles;  // contours lying inside this one (not owned)
  TaggedContour* mParent;              // the contour this one is a hole of
  double mArea;
  struct Bounds {
    double xMin, xMax, yMin, yMax;
  } mBounds;
  SInt32 mLabel;  // for a contour that does not cross the other path: 1 outside, 2 inside
  bool mCrosses;  // the contour meets a contour of the other path
};

class TaggedCPath {
public:
  TaggedCPath();
  // The working form of a path: contours of at least two segments, every
  // segment a cubic piece (a quadratic throws CException), pieces whose
  // four points coincide left out, self-intersections cut into separate
  // loops, holes turned against their containers.
  explicit TaggedCPath(const IPath& p);
  TaggedCPath(const TaggedCPath& other);
  TaggedCPath& operator=(const TaggedCPath& other);
  virtual ~TaggedCPath();

  void Clear();
  SInt32 size() const { return SInt32(mContours.size()); }
  TaggedContour* operator[](SInt32 i) { return mContours[size_t(i)].get(); }
  const TaggedContour* operator[](SInt32 i) const { return mContours[size_t(i)].get(); }
  // Appends a contour, taking ownership.
  TaggedCPath& operator+=(TaggedContour* contour);
  // Same number of contours, each equal to the one at its place.
  bool operator==(const TaggedCPath& other) const;

  // This path becomes its intersection with `other`, which is left cut and
  // labelled.
  virtual TaggedCPath& operator&=(TaggedCPath& other);
  // This path becomes the result of the operation with `other` (unite,
  // intersect, subtract other, subtract from other, exclusive or); `other`
  // is left cut and labelled.
  void Combine(TaggedCPath& other, TBooleanOperation op);

  // Step 1: cuts the pieces of both paths where they meet (see above) and
  // marks the contours that meet the other path.  Answers the number of
  // places where the two paths meet.
  SInt32 IntersectTest(TaggedCPath& other);
  // Step 2: labels the pieces and contours of this path against `other`.
  void Label(const TaggedCPath& other);
  // Whether a point lies inside the path (even-odd).
  bool Inside(double x, double y) const;

  // Cuts the loops off a self-intersecting contour of this path; they
  // become further contours.  Answers the number of loops cut off.
  SInt32 RemoveSelfIntersections(TaggedContour* contour);
  // Whether a's bounds lie within b's (edges included).
  static bool HoleTest(const TaggedContour* a, const TaggedContour* b);

  // A new path (one reference, owned by the caller): each contour as a
  // start point and one cubic per piece, closed.
  CPath* GetPath() const;

private:
  // Notes which contours lie within which (by their bounds); with `orient`
  // also turns holes against their containers and outer contours to a
  // negative area.
  void BuildHoles(bool orient);
  std::vector<std::unique_ptr<TaggedContour>> mContours;
};
