// A rectangle with double coordinates, ordered top, left, bottom, right.
// No invariant orders the edges: a rectangle whose right lies left of its
// left is allowed and is simply empty.  It keeps a QuickDraw view of itself
// that is rebuilt whenever the rectangle is handed to a QuickDraw call.
#pragma once

#include <iosfwd>

#include "foundation/CPoint.h"
#include "foundation/LStreamable.h"
#include "toolbox/MacTypes.h"

class CRect : public LStreamable {
public:
  // All four coordinates 0 (the QuickDraw view is made on first conversion).
  CRect() : top(0), left(0), bottom(0), right(0), mQDRect{0, 0, 0, 0} {}
  CRect(const Rect& r)
      : top(r.top), left(r.left), bottom(r.bottom), right(r.right), mQDRect(r) {}
  CRect(double inTop, double inLeft, double inBottom, double inRight)
      : top(inTop), left(inLeft), bottom(inBottom), right(inRight), mQDRect{0, 0, 0, 0} {}
  CRect(const CRect& other) = default;
  CRect& operator=(const CRect& other) = default;
  ~CRect() override;

  // Stream form: top, left, bottom, right, each an 8-byte double in the
  // stream's byte order.
  void read(LStream& in) override;
  void write(LStream& out) const override;

  double Width() const { return right - left; }
  double Height() const { return bottom - top; }
  // Right becomes left plus w; bottom becomes top plus h.
  void SetWidth(double w) { right = left + w; }
  void SetHeight(double h) { bottom = top + h; }

  // Scales about the origin, not about the rectangle.
  void Scale(double sx, double sy);
  // Positive values shrink the rectangle, negative ones grow it.
  void Inset(double dx, double dy);
  void Offset(double dx, double dy);
  // Left becomes x and top becomes y; the size is kept.
  void MoveTo(double x, double y);

  bool IsEmpty() const { return left >= right || top >= bottom; }
  bool IsNull() const { return top == 0 && left == 0 && bottom == 0 && right == 0; }
  // All four edges belong to the rectangle; an empty rectangle holds nothing.
  bool Contains(const CPoint& p) const;
  // Whether the overlap of the two has a positive width and height.
  bool Intersects(const CRect& other) const;
  // The same test; the overlap is written into `out` in every case (also
  // when it is empty).  Only the coordinates of `out` are written.
  bool Intersects(const CRect& other, CRect& out) const;

  // Each coordinate rounded half away from zero (tolong).
  void Round();
  CPoint GetCenter() const;
  // Moves the rectangle, keeping its size, so that its centre is `p`.
  void CenterOn(const CPoint& p);
  void CenterOn(const CRect& r) { CenterOn(r.GetCenter()); }
  // Without keepProportions the rectangle becomes a copy of `other`.  With
  // it, the rectangle is scaled by the smaller of the two size ratios,
  // keeping its top-left corner.
  void FitTo(const CRect& other, bool keepProportions);
  // Scales about the origin so that this rectangle's proportions fit inside
  // `other`, then centres it on `other`.
  void ScaleTo(const CRect& other);

  bool operator==(const CRect& other) const {
    return top == other.top && left == other.left && bottom == other.bottom && right == other.right;
  }
  bool operator!=(const CRect& other) const { return !(*this == other); }

  CRect& operator()(double inTop, double inLeft, double inBottom, double inRight) {
    top = inTop;
    left = inLeft;
    bottom = inBottom;
    right = inRight;
    return *this;
  }

  // The QuickDraw view: each coordinate truncated toward zero and kept in
  // 16 bits; a rectangle that is not empty but thinner than one unit after
  // truncation still covers one row or column.  The answer stays valid until
  // the next conversion of the same rectangle.
  operator Rect const&() const;
  operator Rect const*() const;

  double top;
  double left;
  double bottom;
  double right;

private:
  mutable Rect mQDRect;
};

// "(top 1, left 2, bottom 3, right 4)": how logs and failed test
// comparisons show a rectangle.
std::ostream& operator<<(std::ostream& out, const CRect& r);

// Width and height of a QuickDraw rectangle, computed in 16 bits and
// answered sign-extended.
SInt32 RectWidth(const Rect& r);
SInt32 RectHeight(const Rect& r);
