#include "foundation/CPoint.h"

#include <cmath>

#include "foundation/LStream.h"
#include "foundation/Utilities.h"

namespace {

// A coordinate as QuickDraw holds it: truncated toward zero, then the low
// 16 bits of the integer.  fmod is exact, so this is right for every finite
// double; NaN and the infinities give 0 instead of an undefined conversion.
SInt16 QuickDrawCoordinate(double value) {
  const double low = std::fmod(std::trunc(value), 65536.0);
  if (!std::isfinite(low)) return 0;
  return static_cast<SInt16>(static_cast<UInt16>(static_cast<SInt32>(low)));
}

}  // namespace

CPoint::~CPoint() = default;

void CPoint::read(LStream& in) { in >> x >> y; }

void CPoint::write(LStream& out) const { out << x << y; }

void CPoint::Round() {
  x = tolong(x);
  y = tolong(y);
}

CPoint::operator Point const&() const {
  mQDPoint.h = QuickDrawCoordinate(x);
  mQDPoint.v = QuickDrawCoordinate(y);
  return mQDPoint;
}

CPoint::operator Point const*() const { return &static_cast<Point const&>(*this); }
