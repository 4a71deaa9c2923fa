/*
 * Keeps a matrix in doubles and converts it to the host's fixed-point record on demand. Changes to
 * the coefficients reach only the doubles, so the record can be out of date until a conversion
 * operator calls Refresh. Transforming points and rectangles is left to CMatrix and does not use
 * the record.
 */
#include "module/pageitems/CZVGMatrix.h"

#include "module/pageitems/PageItemRecord.h"

using pageitems::DoubleToFixed;

namespace {

xform Identity() { return xform{kQZXformGeneral, 0x10000, 0, 0, 0x10000, 0, 0}; }

}  // namespace

CZVGMatrix::CZVGMatrix() : mXform(Identity()) {}

CZVGMatrix::CZVGMatrix(const xform& m) : mXform(Identity()) {
  (*this)[0] = Fix2X(m.a);
  (*this)[1] = Fix2X(m.b);
  (*this)[2] = Fix2X(m.c);
  (*this)[3] = Fix2X(m.d);
  (*this)[4] = Fix2X(m.h);
  (*this)[5] = Fix2X(m.v);
}

CZVGMatrix::CZVGMatrix(const CMatrix& m) : mXform(Identity()) {
  for (SInt32 i = 0; i < 6; ++i) (*this)[i] = m[i];
}

CZVGMatrix& CZVGMatrix::operator=(const CZVGMatrix& other) {
  CMatrix::operator=(other);
  mXform = other.mXform;
  return *this;
}

CZVGMatrix::~CZVGMatrix() = default;

void CZVGMatrix::Refresh() const {
  mXform.a = DoubleToFixed((*this)[0]);
  mXform.b = DoubleToFixed((*this)[1]);
  mXform.c = DoubleToFixed((*this)[2]);
  mXform.d = DoubleToFixed((*this)[3]);
  mXform.h = DoubleToFixed((*this)[4]);
  mXform.v = DoubleToFixed((*this)[5]);
}

// The result refers to the record inside this object: it ends with the matrix, and the next
// conversion overwrites it.
CZVGMatrix::operator const xform&() const {
  Refresh();
  return mXform;
}

CZVGMatrix::operator const xform*() const {
  Refresh();
  return &mXform;
}

void CZVGMatrix::Transform(CRect& r) const { CMatrix::Transform(r); }
void CZVGMatrix::Transform(CPoint& p) const { CMatrix::Transform(p); }
void CZVGMatrix::Transform(double& x, double& y) const { CMatrix::Transform(x, y); }
void CZVGMatrix::Transform(std::vector<CPoint>& points) const { CMatrix::Transform(points); }
