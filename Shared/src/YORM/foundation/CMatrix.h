// The two-dimensional affine transform of the toolkit.  A point (x, y) maps
// to x' = a*x + c*y + tx and y' = b*x + d*y + ty.  It places layers and page
// items in an image, maps tiles between an engine and the screen, and
// carries rotation, skew and scaling of boxes into the image engine.
#pragma once

#include <vector>

#include "foundation/CPoint.h"
#include "foundation/CRect.h"
#include "foundation/LStreamable.h"
#include "toolbox/MacTypes.h"

// The value of pi that the host application exports to the module, read by
// DegreesToRadians.  It starts as pi itself so that the toolkit works without
// a host; the host stand-in may set it when it loads the module.
extern "C" double pi;

class CMatrix : public LStreamable {
public:
  // The identity.
  CMatrix();
  CMatrix(double inA, double inB, double inC, double inD, double inTx, double inTy);
  CMatrix(const CMatrix& other) = default;
  CMatrix& operator=(const CMatrix& other) = default;
  ~CMatrix() override;

  // Stream form: a, b, c, d, tx, ty, each an 8-byte double in the stream's
  // byte order.
  void read(LStream& in) override;
  void write(LStream& out) const override;

  // Scales the linear part before the transform (input x by sx, input y by
  // sy) and the translation as if after it.
  virtual void Scale(double s);
  virtual void Scale(double sx, double sy);
  // Replaces the matrix by its inverse and answers true; answers false and
  // leaves the matrix unchanged when it has none.
  virtual bool Invert();
  // A rotation after the transform, in degrees.
  virtual void Rotate(double degrees);
  // A shear before the transform, horizontal part first, in degrees; angles
  // beyond 88 degrees either way are held at the limit.
  virtual void Skew(double hDegrees, double vDegrees);
  // A translation after the transform.
  virtual void Translate(double dx, double dy);
  // The bounding box of the four mapped corners.
  virtual void Transform(CRect& r) const;
  virtual void Transform(CPoint& p) const;
  virtual void Transform(double& x, double& y) const;
  virtual void Transform(std::vector<CPoint>& points) const;
  virtual bool IsIdentity() const;
  virtual void ResetToIdentity();

  // Coefficient i in the order a, b, c, d, tx, ty; any other index throws
  // CException "CMatrix::operator [] index out of range".
  double& operator[](SInt32 i);
  const double& operator[](SInt32 i) const;

  bool operator==(const CMatrix& m) const;
  bool operator!=(const CMatrix& m) const { return !(*this == m); }

  // The product this o m: applying it equals applying m first, then this.
  CMatrix operator*(const CMatrix& m) const;
  CMatrix& operator*=(const CMatrix& m);

  double a;
  double b;
  double c;
  double d;
  double tx;
  double ty;
};

// The matrix for resampling pixel engines: the same transform, and whole
// arrays of single-precision coordinates mapped at once.
class CVectorMatrix : public CMatrix {
public:
  CVectorMatrix() = default;
  CVectorMatrix(const CMatrix& m) : CMatrix(m) {}
  CVectorMatrix(double inA, double inB, double inC, double inD, double inTx, double inTy)
      : CMatrix(inA, inB, inC, inD, inTx, inTy) {}
  CVectorMatrix(const CVectorMatrix& other) = default;
  CVectorMatrix& operator=(const CVectorMatrix& other) = default;
  ~CVectorMatrix() override;

  void Transform(CRect& r) const override;
  void Transform(CPoint& p) const override;
  void Transform(double& x, double& y) const override;
  void Transform(std::vector<CPoint>& points) const override;
  // Maps n points: element i of xs and ys is read before element i of xOut
  // and yOut is written, so the outputs may be the inputs themselves.  The
  // mapping is computed in double precision and rounded to float.  n of 0 or
  // less does nothing.
  void Transform(float* xs, float* ys, float* xOut, float* yOut, SInt32 n) const;

  // False exactly when the linear part is the identity (the translation is
  // not looked at): callers then copy with an offset instead of resampling.
  bool AffineTransformationIsPresent() const;
};

// Whole degrees to radians with the host's value of pi.
double DegreesToRadians(SInt32 degrees);
