/*
 * Does the 3x3 matrix arithmetic of the colour engine and runs the matrix-shaper stage on one
 * three-sample pixel at a time. CreateMatrixHandler builds a stage: the constructor fixes
 * direction flags, matrix and curve length, then Initialise copies the curves, and
 * InitialiseOutputCurves may add a second set before Apply is called. Apply follows the flags
 * gathered during that set-up, so an identity matrix or a linear first set of curves costs no
 * step. Inversion goes through the 4x4 determinant and adjoint helpers in double precision.
 */
#include "colour/engine/ColorMatrix.h"

#include <cmath>
#include <cstring>

#include "foundation/CException.h"
#include "foundation/LStream.h"

CColorMatrix::CColorMatrix() { SetToIdentity(); }

CColorMatrix::CColorMatrix(float m0, float m1, float m2, float m3, float m4, float m5, float m6, float m7,
                           float m8)
    : m{m0, m1, m2, m3, m4, m5, m6, m7, m8} {}

CColorMatrix::CColorMatrix(const CColorMatrix& other) : LStreamable() { memcpy(m, other.m, sizeof m); }

CColorMatrix& CColorMatrix::operator=(const CColorMatrix& other) {
  memcpy(m, other.m, sizeof m);
  return *this;
}

CColorMatrix::~CColorMatrix() = default;

void CColorMatrix::SetToIdentity() {
  // Entries are stored row by row, so indices 0, 4 and 8 are the diagonal.
  for (int i = 0; i < 9; ++i) m[i] = (i % 4 == 0) ? 1.0f : 0.0f;
}

bool CColorMatrix::FuzzyEqual(const CColorMatrix& other, float tolerance) const {
  for (int i = 0; i < 9; ++i)
    if (m[i] < other.m[i] - tolerance || m[i] > other.m[i] + tolerance) return false;
  return true;
}

bool CColorMatrix::IsIdentity(float tolerance) const { return FuzzyEqual(CColorMatrix(), tolerance); }

SInt32 CColorMatrix::Invert() {
  // The 3x3 matrix sits in the upper left of a 4x4 one whose last diagonal entry is 1, which
  // leaves the determinant unchanged and lets the 4x4 helper do the work. m is written only after
  // success.
  Matrix4 a{}, r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) a.m[i][j] = m[i * 3 + j];
  a.m[3][3] = 1.0;
  if (inverse(a, r) < 0) return -1;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m[i * 3 + j] = float(r.m[i][j]);
  return 1;
}

CColorMatrix CColorMatrix::operator*(const CColorMatrix& b) const {
  // Vectors are columns in Transform, so (A * B) applied to v equals A applied to B v: the
  // right-hand matrix acts first. The result is gathered in r, so either operand may be the object
  // later assigned to.
  CColorMatrix r;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      r.m[i * 3 + j] = m[i * 3] * b.m[j] + m[i * 3 + 1] * b.m[3 + j] + m[i * 3 + 2] * b.m[6 + j];
  return r;
}

vec3 CColorMatrix::Transform(const vec3& v) const {
  return vec3(m[0] * v.x + m[1] * v.y + m[2] * v.z, m[3] * v.x + m[4] * v.y + m[5] * v.z,
              m[6] * v.x + m[7] * v.y + m[8] * v.z);
}

void CColorMatrix::read(LStream& in) {
  for (float& e : m) {
    SInt32 v;
    in >> v;
    // The division is done in double so that all 32 bits count before rounding to float:
    // 0x00010000 gives 1.0 and 0xFFFF8000 gives -0.5.
    e = float(double(v) / 65536.0);
  }
}

void CColorMatrix::write(LStream&) const {}

double det2x2(double a, double b, double c, double d) { return a * d - b * c; }

double det3x3(double a1, double a2, double a3, double b1, double b2, double b3, double c1, double c2, double c3) {
  return a1 * det2x2(b2, b3, c2, c3) - b1 * det2x2(a2, a3, c2, c3) + c1 * det2x2(a2, a3, b2, b3);
}

namespace {
// The 3x3 minor of `in` without row r and column c.
double Minor(const Matrix4& in, int r, int c) {
  double v[9];
  int k = 0;
  for (int i = 0; i < 4; ++i) {
    if (i == r) continue;
    for (int j = 0; j < 4; ++j) {
      if (j == c) continue;
      v[k++] = in.m[i][j];
    }
  }
  // det3x3 takes its arguments column by column.
  return det3x3(v[0], v[3], v[6], v[1], v[4], v[7], v[2], v[5], v[8]);
}
}  // namespace

double det4x4(const Matrix4& in) {
  // Expands along row 0 with alternating signs, + - + -.
  double d = 0;
  for (int j = 0; j < 4; ++j) d += ((j & 1) ? -1.0 : 1.0) * in.m[0][j] * Minor(in, 0, j);
  return d;
}

void adjoint(const Matrix4& in, Matrix4& out) {
  // Writing to [j][i] transposes the cofactors, which makes this the adjoint and not the cofactor
  // matrix. in and out must be different objects, because entries of in are still read while out
  // is filled.
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) out.m[j][i] = (((i + j) & 1) ? -1.0 : 1.0) * Minor(in, i, j);
}

SInt32 inverse(const Matrix4& in, Matrix4& out) {
  const double det = det4x4(in);
  // Near-singular matrices are refused before out is touched, so a caller that gets -1 must not
  // read out.
  if (std::fabs(det) < 1e-8) return -1;
  adjoint(in, out);
  for (auto& row : out.m)
    for (double& e : row) e /= det;
  return 0;
}

float Clamp_XYZ(float x) { return x < 0 ? 0.0f : (x > 65535.0f ? 65535.0f : x); }
float Clamp_RGB(float x) { return x < 0 ? 0.0f : (x > 65535.0f ? 65535.0f : x); }
SInt32 Clamp_ab(SInt32 x) { return x < 0 ? 0 : (x > 65535 ? 65535 : x); }

ColourMatrixHandler::ColourMatrixHandler(UInt32 flags, const CMSGammaTable* curve, const CColorMatrix* matrix)
    : mFlags(flags & (kInput | kOutput)) {
  if (matrix) {
    mMatrix = *matrix;
    if (!mMatrix.IsIdentity(0.00001f)) mFlags |= kMatrix;
  }
  // The first curve sets the entry count for all three, so Initialise rejects a shorter second or
  // third curve.
  mParams.cmsCalcL16Params(curve ? curve->size() : 0);
}

ColourMatrixHandler::~ColourMatrixHandler() { clearLUTS(); }

void ColourMatrixHandler::clearLUTS() {
  for (auto& c : mCurves) {
    delete[] c;
    c = nullptr;
  }
  for (auto& c : mOutCurves) {
    delete[] c;
    c = nullptr;
  }
}

void ColourMatrixHandler::Initialise(const CMSGammaTable* c0, const CMSGammaTable* c1, const CMSGammaTable* c2) {
  const CMSGammaTable* in[3] = {c0, c1, c2};
  const SInt32 n = mParams.gridPoints;
  bool linear = true;
  for (int k = 0; k < 3; ++k) {
    // The old array is freed and its pointer nulled before the check that can throw, so clearLUTS
    // in the destructor cannot free it twice.
    delete[] mCurves[k];
    mCurves[k] = nullptr;
    // A stage interpolates over at least two entries of every curve.
    if (n < 2 || in[k] == nullptr || in[k]->size() < n)
      throw CLoggingException("ColourMatrixHandler::Initialise", "curve missing or shorter than %d entries", int(n));
    mCurves[k] = new UInt16[size_t(n)];
    in[k]->CopyGammaTable(mCurves[k], n);
    if (!cmsIsLinear(mCurves[k], n)) linear = false;
  }
  // One non-linear curve is enough to run all three; if all are linear, Apply skips them.
  if (!linear) mFlags |= kCurves;
}

void ColourMatrixHandler::InitialiseOutputCurves(const CMSGammaTable* c0, const CMSGammaTable* c1,
                                                 const CMSGammaTable* c2) {
  const CMSGammaTable* in[3] = {c0, c1, c2};
  const SInt32 n = c0 ? c0->size() : 0;
  // The output curves have their own length, independent of the first set, for instance 4096
  // inverted entries behind shorter input curves.
  mOutParams.cmsCalcL16Params(n);
  for (int k = 0; k < 3; ++k) {
    delete[] mOutCurves[k];
    mOutCurves[k] = nullptr;
    if (n < 2 || in[k] == nullptr || in[k]->size() < n)
      throw CLoggingException("ColourMatrixHandler::InitialiseOutputCurves", "curve missing");
    mOutCurves[k] = new UInt16[size_t(n)];
    in[k]->CopyGammaTable(mOutCurves[k], n);
  }
}

inline UInt16 ColourMatrixHandler::Curve(const L16PARAMS& p, const UInt16* table, UInt16 v) const {
  // The product is a table position with 16 fraction bits. With lastIndex 3, v = 32768 gives
  // 98304, which is entry 1 and fraction 32768, halfway to entry 2. Signed 64-bit terms let
  // falling curves interpolate as well, and 0x8000 rounds the result.
  const SInt64 t = SInt64(v) * p.lastIndex;
  const SInt32 i = SInt32(t >> 16);
  const SInt64 f = t & 0xFFFF;
  if (i >= p.lastIndex) return table[p.lastIndex];
  const SInt64 e0 = table[i];
  const SInt64 e1 = table[i + 1];
  return UInt16(e0 + ((f * (e1 - e0) + 0x8000) >> 16));
}

namespace {
inline UInt16 ToWord(float v) {
  // The negated test also sends NaN to 0. In range, 1.0 stands for 65535, so 0.5 gives 32767.5 +
  // 0.5, which is 32768.
  if (!(v > 0.0f)) return 0;
  if (v >= 1.0f) return 65535;
  return UInt16(v * 65535.0f + 0.5f);
}
}  // namespace

void ColourMatrixHandler::Apply(const UInt16* in, UInt16* out) const {
  // The input is copied first and the output written last, so in and out may be the same array.
  UInt16 v[3] = {in[0], in[1], in[2]};
  const bool curvesFirst = (mFlags & kInput) != 0;
  if (curvesFirst && (mFlags & kCurves) && mCurves[0])
    for (int k = 0; k < 3; ++k) v[k] = Curve(mParams, mCurves[k], v[k]);
  vec3 f(v[0], v[1], v[2]);
  if (mFlags & kMatrix) f = mMatrix.Transform(f);
  UInt16 r[3] = {ToWord(f.x), ToWord(f.y), ToWord(f.z)};
  if (!curvesFirst && (mFlags & kCurves) && mCurves[0])
    for (int k = 0; k < 3; ++k) r[k] = Curve(mParams, mCurves[k], r[k]);
  if (mOutCurves[0])
    for (int k = 0; k < 3; ++k) r[k] = Curve(mOutParams, mOutCurves[k], r[k]);
  out[0] = r[0];
  out[1] = r[1];
  out[2] = r[2];
}

SInt32 CreateMatrixHandler(const CColorMatrix* m, const CMSGammaTable* c0, const CMSGammaTable* c1,
                           const CMSGammaTable* c2, UInt32 flags, ColourMatrixHandler** out) {
  // Until Initialise has succeeded the stage belongs to this function, which deletes it on a throw
  // and leaves *out unchanged; afterwards the caller owns it.
  auto* stage = new ColourMatrixHandler(flags, c0, m);
  try {
    stage->Initialise(c0, c1, c2);
  } catch (...) {
    delete stage;
    throw;
  }
  *out = stage;
  return 0;
}

SInt32 CreateGreyscaleMatrixHandler(const CMSGammaTable* c0, const CMSGammaTable* c1, const CMSGammaTable* c2,
                                    UInt32 flags, ColourMatrixHandler** out) {
  // Without a matrix the stage keeps its default identity and kMatrix stays clear, so only curves
  // are applied.
  return CreateMatrixHandler(nullptr, c0, c1, c2, flags, out);
}

void CalcColorMatrixTransform(const ColourMatrixHandler* stage, const UInt16* in, UInt16* out) {
  if (stage == nullptr) throw CLoggingException("CalcColorMatrixTransform", "inMatrix NULL");
  stage->Apply(in, out);
}
