// The 3x3 colour matrix with its inversion, and the matrix-shaper stage that
// turns device RGB or grey into connection-space XYZ, XYZ into device values,
// or one RGB space directly into another.
#pragma once

#include "colour/engine/CMSGammaTable.h"
#include "foundation/LStreamable.h"

class CColorMatrix : public LStreamable {
public:
  CColorMatrix();
  CColorMatrix(float m0, float m1, float m2, float m3, float m4, float m5, float m6, float m7, float m8);
  CColorMatrix(const CColorMatrix& other);
  CColorMatrix& operator=(const CColorMatrix& other);
  ~CColorMatrix() override;

  void SetToIdentity();
  bool FuzzyEqual(const CColorMatrix& other, float tolerance) const;
  bool IsIdentity(float tolerance) const;
  // Replaces the matrix by its inverse: 1, or negative for a singular matrix
  // (which is then left as it was).
  SInt32 Invert();
  CColorMatrix operator*(const CColorMatrix& b) const;
  vec3 Transform(const vec3& v) const;

  // Nine big-endian s15Fixed16 numbers, row by row.
  void read(LStream& in) override;
  void write(LStream& out) const override;

  float m[9];
};

// 4x4 helpers of the inversion.
struct Matrix4 {
  double m[4][4];
};
double det2x2(double a, double b, double c, double d);
double det3x3(double a1, double a2, double a3, double b1, double b2, double b3, double c1, double c2, double c3);
double det4x4(const Matrix4& in);
void adjoint(const Matrix4& in, Matrix4& out);
SInt32 inverse(const Matrix4& in, Matrix4& out);

float Clamp_XYZ(float x);
float Clamp_RGB(float x);
SInt32 Clamp_ab(SInt32 x);

class ColourMatrixHandler {
public:
  enum : UInt32 { kMatrix = 1, kCurves = 2, kInput = 4, kOutput = 8 };

  ColourMatrixHandler(UInt32 flags, const CMSGammaTable* curve, const CColorMatrix* matrix);
  ~ColourMatrixHandler();
  ColourMatrixHandler(const ColourMatrixHandler&) = delete;
  ColourMatrixHandler& operator=(const ColourMatrixHandler&) = delete;

  void Initialise(const CMSGammaTable* c0, const CMSGammaTable* c1, const CMSGammaTable* c2);
  // Curves applied after the matrix of a stage that runs in both directions
  // (device RGB to device RGB): the second device's inverted curves.
  void InitialiseOutputCurves(const CMSGammaTable* c0, const CMSGammaTable* c1, const CMSGammaTable* c2);

  // Input stages run curves, then the matrix; output stages run the matrix,
  // then the (inverted) curves; a stage of both directions runs curves,
  // matrix and output curves.  Results are limited to 0 ... 65535.
  void Apply(const UInt16* in, UInt16* out) const;
  vec3 ApplyMatrix(const vec3& v) const { return mMatrix.Transform(v); }
  UInt16 InterpolateLUT0(UInt16 v) const { return mParams.cmsLinearInterpFixed(v, mCurves[0]); }
  UInt16 InterpolateLUT1(UInt16 v) const { return mParams.cmsLinearInterpFixed(v, mCurves[1]); }
  UInt16 InterpolateLUT2(UInt16 v) const { return mParams.cmsLinearInterpFixed(v, mCurves[2]); }

  bool HasInput() const { return (mFlags & kInput) != 0; }
  bool HasShaper() const { return (mFlags & kCurves) != 0; }
  bool IsAllSmelted() const { return (mFlags & (kInput | kOutput)) != 0; }
  UInt32 GetFlags() const { return mFlags; }
  const CColorMatrix& GetMatrix() const { return mMatrix; }
  void clearLUTS();

private:
  UInt16 Curve(const L16PARAMS& p, const UInt16* table, UInt16 v) const;

  UInt32 mFlags;
  CColorMatrix mMatrix;
  L16PARAMS mParams;
  UInt16* mCurves[3] = {nullptr, nullptr, nullptr};
  L16PARAMS mOutParams;
  UInt16* mOutCurves[3] = {nullptr, nullptr, nullptr};
};

SInt32 CreateMatrixHandler(const CColorMatrix* m, const CMSGammaTable* c0, const CMSGammaTable* c1,
                           const CMSGammaTable* c2, UInt32 flags, ColourMatrixHandler** out);
SInt32 CreateGreyscaleMatrixHandler(const CMSGammaTable* c0, const CMSGammaTable* c1, const CMSGammaTable* c2,
                                    UInt32 flags, ColourMatrixHandler** out);
void CalcColorMatrixTransform(const ColourMatrixHandler* stage, const UInt16* in, UInt16* out);
