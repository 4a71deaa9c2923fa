// A point with double coordinates (points at 72 per inch for host
// measurements, pixels for images), y growing downwards.  It keeps a
// QuickDraw view of itself that is rebuilt whenever the point is handed to
// a QuickDraw call.
#pragma once

#include "foundation/LStreamable.h"
#include "toolbox/MacTypes.h"

class CPoint : public LStreamable {
public:
  CPoint() : x(0), y(0), mQDPoint{0, 0} {}
  CPoint(const Point& p) : x(p.h), y(p.v), mQDPoint(p) {}
  CPoint(double inX, double inY) : x(inX), y(inY), mQDPoint{0, 0} {}
  CPoint(const CPoint& other) = default;
  CPoint& operator=(const CPoint& other) = default;
  ~CPoint() override;

  // Stream form: x, then y, each an 8-byte double in the stream's byte order.
  void read(LStream& in) override;
  void write(LStream& out) const override;

  // Each coordinate rounded half away from zero (tolong).
  void Round();
  bool IsNull() const { return x == 0 && y == 0; }
  void Scale(double sx, double sy) {
    x *= sx;
    y *= sy;
  }
  void Offset(double dx, double dy) {
    x += dx;
    y += dy;
  }

  bool operator==(const CPoint& other) const { return x == other.x && y == other.y; }
  bool operator!=(const CPoint& other) const { return !(*this == other); }

  CPoint& operator()(double inX, double inY) {
    x = inX;
    y = inY;
    return *this;
  }

  // The QuickDraw view: h from x and v from y, each truncated toward zero
  // and kept in 16 bits.  The answer stays valid until the next conversion
  // of the same point.
  operator Point const&() const;
  operator Point const*() const;

  double x;
  double y;

private:
  mutable Point mQDPoint;
};

