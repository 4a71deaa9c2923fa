// A matrix of the toolkit that carries the host's fixed-point matrix record
// beside its doubles, so that transforms can be handed to host services and
// host matrices taken back.
#pragma once

#include "foundation/CMatrix.h"
#include "hostapi/QZTypes.h"

class CZVGMatrix : public CMatrix {
public:
  // The identity; the host record is the identity of kind 4.
  CZVGMatrix();
  // The host matrix's coefficients / 65536; the own record stays the
  // identity until it is next handed out.
  explicit CZVGMatrix(const xform& m);
  explicit CZVGMatrix(const CMatrix& m);
  CZVGMatrix(const CZVGMatrix& other) = default;
  CZVGMatrix& operator=(const CZVGMatrix& other);
  ~CZVGMatrix() override;

  // The host record with its six coefficients refreshed from the doubles
  // (times 65536, truncated toward zero); the kind word is kept.
  operator const xform&() const;
  operator const xform*() const;

  void Transform(CRect& r) const override;
  void Transform(CPoint& p) const override;
  void Transform(double& x, double& y) const override;
  void Transform(std::vector<CPoint>& points) const override;

private:
  void Refresh() const;
  mutable xform mXform;
};
