/*
 * Converts 16-bit colours between the XYZ and Lab connection spaces of two profiles.
 * SelectConversionRoutines runs first: it sets the scale a and offset b to identity, then uses the
 * input and output phases to pick a routine and fill in the coefficients. The caller then passes
 * each colour to that routine together with a and b. Scaling happens in linear XYZ, so the
 * routines that start or end in Lab decode or encode around it. The routines keep no state between
 * calls.
 */
#include "colour/engine/PCSConversions.h"

#include <cmath>

#include "colour/engine/ColorMatrix.h"

namespace {
// Y of the white is 1 and needs no constant; only X and Z are divided or multiplied by the white.
constexpr double kD50X = 0.964294, kD50Z = 0.825104;

// The first test is written as a negation so that NaN also gives 0. The upper limit is tested
// before the cast because converting an out-of-range double to an integer is undefined.
UInt32 TruncU32(double v) {
  if (!(v > 0)) return 0;
  if (v >= 4294967295.0) return 0xFFFFFFFFu;
  return UInt32(v);
}

vec3 Sub(const vec3& p, const vec3& q) { return vec3(p.x - q.x, p.y - q.y, p.z - q.z); }
vec3 Add(const vec3& p, const vec3& q) { return vec3(p.x + q.x, p.y + q.y, p.z + q.z); }
vec3 Neg(const vec3& p) { return vec3(-p.x, -p.y, -p.z); }
}  // namespace

// Splits x into m * 2^e, moves e down to a multiple of 3 and fits the cube root of the remainder
// m2, which lies in 0.125 to 1, by a ratio of polynomials. For x = 8, m = 0.5 and e = 4, so r =
// -2, m2 = 0.125 and e2 = 2; the fit gives about 0.5, and 0.5 * 2^2 = 2. The fit does not hold for
// zero or negative x; f calls it only above 0.008856.
float CubeRoot(float x) {
  int e;
  const double m = std::frexp(double(x), &e);
  int r = e % 3;
  // C++ remainders take the sign of e, so this brings r into -2 to 0 and keeps e - r divisible by
  // 3.
  if (r >= 1) r -= 3;
  const int e2 = (e - r) / 3;
  const double m2 = std::ldexp(m, r);
  const double R = ((((45.2548339756803 * m2 + 192.2798368355061) * m2 + 119.16548242855816) * m2 +
                     13.432501390862399) * m2 + 0.16361612265857542) /
                   ((((14.808840932191346 * m2 + 151.97140510444356) * m2 + 168.52544141015682) * m2 +
                     33.99059413502156) * m2 + 1.0);
  return std::ldexp(float(R), e2);
}

// The Lab curve: near black a straight line replaces the cube root, whose slope grows without
// limit at 0. The two parts meet at t = 0.008856, where both give about 0.2069.
double f(double t) { return t > 0.008856 ? double(CubeRoot(float(t))) : 7.787 * t + 16.0 / 116.0; }

// Inverse of f, switching at the value f has at its own break. Inputs below 16/116 would come out
// negative on the line and are held at 0.
double f_1(double t) {
  if (t > 0.2068927064827586) return t * t * t;
  const double v = (t - 16.0 / 116.0) / 7.787;
  return v > 0 ? v : 0.0;
}

void cmsLab2XYZEncoded(const UInt16* lab, UInt16* xyz) {
  const double L = double(lab[0]) * 100.0 / 65280.0;
  // Zero lightness is black whatever a and b hold; without this the a and b terms could leave some
  // X or Z.
  if (L == 0) {
    xyz[0] = xyz[1] = xyz[2] = 0;
    return;
  }
  const double fy = (L + 16.0) / 116.0;
  // The factors 0.002 and 0.005 are 1/500 and 1/200 of the Lab formulas. An encoded 0x8000 is
  // 128.0 before the subtraction, so a neutral colour has fx = fy = fz.
  const double fx = fy + (double(lab[1]) / 256.0 - 128.0) * 0.002;
  const double fz = fy - (double(lab[2]) / 256.0 - 128.0) * 0.005;
  const double v[3] = {f_1(fx) * kD50X, f_1(fy), f_1(fz) * kD50Z};
  for (int k = 0; k < 3; ++k) {
    // Rounds at 1.0 = 65536 and then halves to the 1.0 = 0x8000 encoding: a v of 1.0 becomes
    // 65536, then 32768.
    const SInt64 e = SInt64(std::trunc(v[k] * 65536.0 + 0.5)) >> 1;
    xyz[k] = UInt16(Clamp_XYZ(float(e)));
  }
}

void cmsXYZ2LabEncoded(const UInt16* xyz, UInt16* lab) {
  // Doubling turns the 1.0 = 0x8000 encoding into 1.0 = 65536, which the divisions below expect.
  const SInt32 X = 2 * SInt32(xyz[0]), Y = 2 * SInt32(xyz[1]), Z = 2 * SInt32(xyz[2]);
  if (X == 0 && Y == 0 && Z == 0) {
    lab[0] = 0;
    lab[1] = lab[2] = 0x7E00;
    return;
  }
  const double fx = f(double(float(double(X) / 65536.0 / kD50X)));
  const double fy = f(double(float(double(Y) / 65536.0)));
  const double fz = f(double(float(double(Z) / 65536.0 / kD50Z)));
  // 652.8 is 65280 / 100, so a Y of 1.0 gives L 100 and the code 65280, which is 0xFF00.
  double L = std::trunc((116.0 * fy - 16.0) * 652.8 + 0.5);
  if (L < 0) L = 0;
  SInt32 Li = SInt32(L);
  if (Li != 0xFFFF && Li > 0xFF00) Li = 0xFF00;
  if (Li > 0xFFFF) Li = 0xFF00;
  // The 128 is the neutral point before the factor 256 below: equal fx and fy give 128 * 256 =
  // 0x8000.
  const float da = (float(fx) - float(fy)) * 500.0f + 128.0f;
  const float db = (float(fy) - float(fz)) * 200.0f + 128.0f;
  lab[0] = UInt16(Li);
  lab[1] = UInt16(Clamp_ab(SInt32(std::trunc(double(da * 256.0f) + 0.5))));
  lab[2] = UInt16(Clamp_ab(SInt32(std::trunc(double(db * 256.0f) + 0.5))));
}

// Works out in * a + b for each component. The two truncated terms can each fill 32 bits, so they
// are added in 64 bits before the limit to 65535: 40000 with a scale of 2 and no offset gives
// 80000, stored as 65535.
void XYZ2XYZ(const UInt16* in, UInt16* out, const vec3& a, const vec3& b) {
  const float av[3] = {a.x, a.y, a.z}, bv[3] = {b.x, b.y, b.z};
  for (int k = 0; k < 3; ++k) {
    const UInt64 sum = UInt64(TruncU32(double(in[k]) * av[k])) + UInt64(TruncU32(bv[k]));
    out[k] = UInt16(sum > 65535 ? 65535 : sum);
  }
}

// The scaled colour goes through t, so in and out may be the same array.
void XYZ2Lab(const UInt16* in, UInt16* out, const vec3& a, const vec3& b) {
  UInt16 t[3];
  XYZ2XYZ(in, t, a, b);
  cmsXYZ2LabEncoded(t, out);
}

void Lab2XYZ2Lab(const UInt16* in, UInt16* out, const vec3& a, const vec3& b) {
  UInt16 t[3], u[3];
  cmsLab2XYZEncoded(in, t);
  XYZ2XYZ(t, u, a, b);
  cmsXYZ2LabEncoded(u, out);
}

// The offset is not used here; only a takes part. Fractions are dropped rather than rounded, and
// all inputs are read before out is written.
void Lab2XYZColourXFormProc(const UInt16* in, UInt16* out, const vec3& a, const vec3&) {
  if (in[0] == 0) {
    out[0] = out[1] = out[2] = 0;
    return;
  }
  // a and b keep their low bytes: whole units of a and b alone would move
  // a colour by up to 1.4 units of Lab.
  const double fy = (double(in[0]) * 0.001531862745 + 16.0) / 116.0;
  const double fx = fy + (double(in[1]) / 256.0 - 128.0) * 0.002;
  const double fz = fy - (double(in[2]) / 256.0 - 128.0) * 0.005;
  // Relative to the D50 white, as cmsLab2XYZEncoded, and in the
  // connection-space XYZ encoding (1.0 is 0x8000), as every other routine
  // that feeds an output stage writes it.
  const double v[3] = {f_1(fx) * kD50X * a.x * 32768.0, f_1(fy) * a.y * 32768.0,
                       f_1(fz) * kD50Z * a.z * 32768.0};
  for (int k = 0; k < 3; ++k) {
    const UInt32 u = TruncU32(v[k]);
    out[k] = UInt16(u > 65535 ? 65535 : u);
  }
}

void Rel2AbsCoefs(const vec3& B, const vec3& W, const vec3& I, vec3& a, vec3& b) {
  a = Sub(W, B) / I;
  b = Neg(B);
}

// Solves a * B + b = 0 and a * W + b = I, so the black point lands on zero and the white point on
// the illuminant. W must differ from B in each component, since their difference is the divisor.
void Abs2RelCoefs(const vec3& B, const vec3& W, const vec3& I, vec3& a, vec3& b) {
  a = I / Sub(W, B);
  b = Neg(a * B);
}

// Folds two steps into one pair: a2 * (a1 * x + b1) + b2 equals (a2 * a1) * x + (a2 * b1 + b2), so
// each colour needs a single pass.
void Rel2RelStepAbsCoefs(const vec3& B1, const vec3& W1, const vec3& I1, const vec3& B2, const vec3& W2,
                         const vec3& I2, vec3& a, vec3& b) {
  vec3 a1, b1, a2, b2;
  Rel2AbsCoefs(B1, W1, I1, a1, b1);
  Abs2RelCoefs(B2, W2, I2, a2, b2);
  a = a2 * a1;
  b = Add(a2 * b1, b2);
}

vec3 BetweenIlluminants(const vec3& A, const vec3& B) { return B / A; }
vec3 FromD50(const vec3& X, const vec3& d50) { return X / d50; }
// Reads v and overwrites it with the quotient; the first argument plays no part.
void ToD50(const vec3&, vec3& v, const vec3& d50) { v = d50 / v; }

namespace {
SInt32 FromXYZRelLUT(bool absolute, SInt32 outPhase, const vec3& B1, const vec3& W1, const vec3& I1,
                     const vec3& B2, const vec3& W2, const vec3& I2, ConversionRoutine* routine, vec3& a, vec3& b,
                     const vec3& d50) {
  switch (outPhase) {
    case 1:
      *routine = XYZ2XYZ;
      if (absolute)
        Rel2RelStepAbsCoefs(B1, W1, I1, B2, W2, I2, a, b);
      else
        a = BetweenIlluminants(I1, I2);
      return 0;
    case 2:
      *routine = XYZ2Lab;
      if (absolute) {
        Rel2RelStepAbsCoefs(B1, W1, I1, B2, W2, I2, a, b);
        const vec3 k = BetweenIlluminants(I1, d50);
        a = a * k;
        // The offset is added after the multiplication, so it must take the same factor as a or it
        // would stay in the old scale.
        b = b * k;
      } else {
        // Lab is measured against D50, so the source illuminant is moved onto D50 before encoding.
        a = BetweenIlluminants(I1, d50);
      }
      return 0;
    case 3:
      *routine = XYZ2XYZ;
      Rel2AbsCoefs(B1, W1, I1, a, b);
      return 0;
    case 4: {
      *routine = XYZ2Lab;
      Rel2RelStepAbsCoefs(B1, W1, I1, B2, W2, I2, a, b);
      const vec3 k = BetweenIlluminants(I2, d50);
      a = a * k;
      b = b * k;
      return 0;
    }
    default:
      return 8;
  }
}

// Colours decoded from Lab are relative to D50, so d50 stands in the place of I1 in most of these
// coefficients.
SInt32 FromLabRelLUT(bool absolute, SInt32 outPhase, const vec3& B1, const vec3& W1, const vec3& I1,
                     const vec3& B2, const vec3& W2, const vec3& I2, ConversionRoutine* routine, vec3& a, vec3& b,
                     const vec3& d50) {
  switch (outPhase) {
    case 1:
      *routine = Lab2XYZColourXFormProc;
      if (absolute)
        Rel2RelStepAbsCoefs(B1, W1, d50, B2, W2, I2, a, b);
      else
        a = FromD50(I2, d50);
      return 0;
    case 2:
      // Relative Lab to relative Lab needs no work: the function answers 0 without writing
      // *routine, so the caller must set it beforehand and be ready to find it unchanged.
      if (absolute) {
        *routine = Lab2XYZ2Lab;
        Rel2RelStepAbsCoefs(B1, W1, I1, B2, W2, d50, a, b);
      }
      return 0;
    case 3:
      *routine = Lab2XYZColourXFormProc;
      Rel2AbsCoefs(B1, W1, d50, a, b);
      return 0;
    case 4:
      *routine = Lab2XYZ2Lab;
      Rel2AbsCoefs(B1, W1, d50, a, b);
      return 0;
    default:
      return 11;
  }
}

SInt32 FromXYZAbsLUT(SInt32 outPhase, const vec3& B2, const vec3& W2, const vec3& I2, ConversionRoutine* routine,
                     vec3& a, vec3& b, const vec3& d50) {
  switch (outPhase) {
    case 1:
      *routine = XYZ2XYZ;
      Abs2RelCoefs(B2, W2, I2, a, b);
      return 0;
    case 2:
      *routine = XYZ2Lab;
      Abs2RelCoefs(B2, W2, I2, a, b);
      return 0;
    // Same space on both sides: *routine is left as the caller set it and a and b stay at
    // identity.
    case 3:
      return 0;
    case 4:
      *routine = XYZ2Lab;
      a = FromD50(I2, d50);
      return 0;
    default:
      return 9;
  }
}

SInt32 FromLabAbsLUT(SInt32 outPhase, const vec3& B1, const vec3& W1, const vec3& I1, const vec3& B2,
                     const vec3& W2, const vec3& I2, ConversionRoutine* routine, vec3& a, vec3& b,
                     const vec3& d50) {
  switch (outPhase) {
    case 1:
      *routine = Lab2XYZColourXFormProc;
      Abs2RelCoefs(B1, W1, I1, a, b);
      ToD50(b, b, d50);
      return 0;
    case 2:
      *routine = Lab2XYZ2Lab;
      Abs2RelCoefs(B2, W2, I2, a, b);
      return 0;
    case 3:
      *routine = Lab2XYZColourXFormProc;
      Abs2RelCoefs(B2, W2, I2, a, b);
      return 0;
    // As in the other same-space cases, success is reported without a routine being written.
    case 4:
      return 0;
    default:
      return 10;
  }
}
}  // namespace

// Answers 0 on success, 7 for an unknown input phase, and 8, 11, 9 or 10 for an unknown output
// phase under input phase 1, 2, 3 or 4. The pointers are dereferenced without a test, except that
// input phase 3 never touches B1, W1 and I1. The absolute flag matters only for input phases 1 and
// 2.
SInt32 SelectConversionRoutines(bool absolute, SInt32 inPhase, const cmsCIEXYZ* B1, const cmsCIEXYZ* W1,
                                const cmsCIEXYZ* I1, SInt32 outPhase, const cmsCIEXYZ* B2, const cmsCIEXYZ* W2,
                                const cmsCIEXYZ* I2, ConversionRoutine* routine, vec3& a, vec3& b,
                                const cmsCIEXYZ* d50) {
  // Must come before the switch: several branches set only a, and some set neither.
  a = vec3(1.0f, 1.0f, 1.0f);
  b = vec3(0.0f, 0.0f, 0.0f);
  const vec3& D = *d50;
  switch (inPhase) {
    case 1: return FromXYZRelLUT(absolute, outPhase, *B1, *W1, *I1, *B2, *W2, *I2, routine, a, b, D);
    case 2: return FromLabRelLUT(absolute, outPhase, *B1, *W1, *I1, *B2, *W2, *I2, routine, a, b, D);
    case 3: return FromXYZAbsLUT(outPhase, *B2, *W2, *I2, routine, a, b, D);
    case 4: return FromLabAbsLUT(outPhase, *B1, *W1, *I1, *B2, *W2, *I2, routine, a, b, D);
    default: return 7;  // "(internal) Phase error"
  }
}
