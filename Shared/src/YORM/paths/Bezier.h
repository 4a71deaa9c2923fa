// A cubic Bezier curve of four absolute points (start, two controls, end),
// with de Casteljau splitting and the subdivision search for the crossings
// of two curves.
#pragma once

#include <utility>
#include <vector>

#include "foundation/CPoint.h"
#include "toolbox/MacTypes.h"

// The root interface of curve holders: a segment fills one through
// Segment::GetBezier.
class IBezier {
public:
  virtual void Reset(double x0, double y0, double x1, double y1, double x2, double y2, double x3,
                     double y3) = 0;
  virtual ~IBezier();

protected:
  IBezier() = default;
  IBezier(const IBezier&) = default;
  // Assignment of the interface part does nothing.
  IBezier& operator=(const IBezier&) { return *this; }
};

class Bezier : public IBezier {
public:
  Bezier();
  Bezier(const Bezier& other);
  Bezier(const CPoint& p0, const CPoint& p1, const CPoint& p2, const CPoint& p3);
  Bezier& operator=(const Bezier& other);
  ~Bezier() override;

  void Reset(double x0, double y0, double x1, double y1, double x2, double y2, double x3,
             double y3) override;

  // The point at parameter t (de Casteljau).
  CPoint PointAt(double t) const;

  // Halves the curve at t = 1/2 into left and right.
  void Split(Bezier& left, Bezier& right) const;
  // Answers the part [0, t] and keeps the part [t, 1] in this curve.
  Bezier ParameterSplitLeft(double t);

  // Cuts this curve and b at every crossing of the two: the pieces of this
  // curve before each crossing go to piecesA in order, those of b to piecesB,
  // followed by the two remainders.
  void Intersect(Bezier& b, std::vector<Bezier>& piecesA, std::vector<Bezier>& piecesB);

  // The crossings of b1 and b2 found by recursive subdivision: pairs of
  // parameters (on b1, on b2).  The first members and the second members are
  // each sorted ascending on their own, as the cutting expects.  There is no
  // limit on how many are reported.
  static std::vector<std::pair<double, double>> FindIntersections(const Bezier& b1, const Bezier& b2);
  // Whether the boxes of the control points overlap (edges included).
  static bool BoundingBoxesIntersect(const Bezier& b1, const Bezier& b2);
  // The subdivision depth FindIntersections uses for a curve: enough halvings
  // for its chords to stand for it within a small fraction of a unit.
  static SInt32 SubdivisionDepth(const Bezier& b);

  CPoint P0;
  CPoint P1;
  CPoint P2;
  CPoint P3;

private:
  static void RecursivelyIntersect(const Bezier& b1, double lo1, double hi1, SInt32 depth1,
                                   const Bezier& b2, double lo2, double hi2, SInt32 depth2,
                                   std::vector<std::pair<double, double>>& found);
};

// Ascending comparison of two doubles in the form qsort expects.
int compare_doubles(const void* a, const void* b);
