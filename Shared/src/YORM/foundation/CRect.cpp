#include "foundation/CRect.h"

#include <algorithm>
#include <cmath>
#include <ostream>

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

CRect::~CRect() = default;

std::ostream& operator<<(std::ostream& out, const CRect& r) {
  return out << "(top " << r.top << ", left " << r.left << ", bottom " << r.bottom << ", right " << r.right << ")";
}

void CRect::read(LStream& in) { in >> top >> left >> bottom >> right; }

void CRect::write(LStream& out) const { out << top << left << bottom << right; }

void CRect::Scale(double sx, double sy) {
  left *= sx;
  right *= sx;
  top *= sy;
  bottom *= sy;
}

void CRect::Inset(double dx, double dy) {
  left += dx;
  right -= dx;
  top += dy;
  bottom -= dy;
}

void CRect::Offset(double dx, double dy) {
  left += dx;
  right += dx;
  top += dy;
  bottom += dy;
}

void CRect::MoveTo(double x, double y) {
  const double w = Width();
  const double h = Height();
  left = x;
  top = y;
  right = x + w;
  bottom = y + h;
}

bool CRect::Contains(const CPoint& p) const {
  if (IsEmpty()) return false;
  return left <= p.x && p.x <= right && top <= p.y && p.y <= bottom;
}

bool CRect::Intersects(const CRect& other) const {
  CRect overlap;
  return Intersects(other, overlap);
}

bool CRect::Intersects(const CRect& other, CRect& out) const {
  out.top = std::max(top, other.top);
  out.left = std::max(left, other.left);
  out.bottom = std::min(bottom, other.bottom);
  out.right = std::min(right, other.right);
  return out.Width() > 0 && out.Height() > 0;
}

void CRect::Round() {
  top = tolong(top);
  left = tolong(left);
  bottom = tolong(bottom);
  right = tolong(right);
}

CPoint CRect::GetCenter() const { return CPoint(left + (right - left) * 0.5, top + (bottom - top) * 0.5); }

void CRect::CenterOn(const CPoint& p) {
  const double w = Width();
  const double h = Height();
  // To the origin first, then to the corner that centres the rectangle on p.
  Offset(-left, -top);
  Offset(p.x - 0.5 * w, p.y - 0.5 * h);
}

void CRect::FitTo(const CRect& other, bool keepProportions) {
  if (!keepProportions) {
    top = other.top;
    left = other.left;
    bottom = other.bottom;
    right = other.right;
    return;
  }
  double s = other.Width() / Width();
  const double sh = other.Height() / Height();
  if (sh <= s) s = sh;
  const double w = Width();
  const double h = Height();
  SetWidth(s * w);
  SetHeight(s * h);
}

void CRect::ScaleTo(const CRect& other) {
  const double s = std::min(other.Height() / Height(), other.Width() / Width());
  Scale(s, s);
  CenterOn(other);
}

CRect::operator Rect const&() const {
  mQDRect.top = QuickDrawCoordinate(top);
  mQDRect.left = QuickDrawCoordinate(left);
  mQDRect.bottom = QuickDrawCoordinate(bottom);
  mQDRect.right = QuickDrawCoordinate(right);
  // A rectangle with an area keeps at least one pixel row and column, even
  // when truncation collapses its edges onto each other.
  if (!IsEmpty()) {
    if (mQDRect.top >= mQDRect.bottom) mQDRect.bottom = static_cast<SInt16>(mQDRect.top + 1);
    if (mQDRect.left >= mQDRect.right) mQDRect.right = static_cast<SInt16>(mQDRect.left + 1);
  }
  return mQDRect;
}

CRect::operator Rect const*() const { return &static_cast<Rect const&>(*this); }

SInt32 RectWidth(const Rect& r) { return static_cast<SInt16>(r.right - r.left); }

SInt32 RectHeight(const Rect& r) { return static_cast<SInt16>(r.bottom - r.top); }
