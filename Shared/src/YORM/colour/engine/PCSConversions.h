// Connection-space encodings (16-bit XYZ with 1.0 = 0x8000 and 16-bit Lab
// with L 100 = 0xFF00, a = b = 0 at 0x8000) and the conversions between the
// connection spaces of two profiles.
#pragma once

#include "colour/engine/EngineTypes.h"

using ConversionRoutine = void (*)(const UInt16* in, UInt16* out, const vec3& a, const vec3& b);

void cmsLab2XYZEncoded(const UInt16* lab, UInt16* xyz);
void cmsXYZ2LabEncoded(const UInt16* xyz, UInt16* lab);
double f(double t);
double f_1(double t);
float CubeRoot(float x);

void XYZ2XYZ(const UInt16* in, UInt16* out, const vec3& a, const vec3& b);
void XYZ2Lab(const UInt16* in, UInt16* out, const vec3& a, const vec3& b);
void Lab2XYZ2Lab(const UInt16* in, UInt16* out, const vec3& a, const vec3& b);
// Lab to XYZ in the connection-space XYZ encoding (1.0 = 0x8000), scaled by a.
void Lab2XYZColourXFormProc(const UInt16* in, UInt16* out, const vec3& a, const vec3& b);

void Rel2AbsCoefs(const vec3& B, const vec3& W, const vec3& I, vec3& a, vec3& b);
void Abs2RelCoefs(const vec3& B, const vec3& W, const vec3& I, vec3& a, vec3& b);
void Rel2RelStepAbsCoefs(const vec3& B1, const vec3& W1, const vec3& I1, const vec3& B2, const vec3& W2,
                         const vec3& I2, vec3& a, vec3& b);
vec3 BetweenIlluminants(const vec3& A, const vec3& B);
vec3 FromD50(const vec3& X, const vec3& d50);
void ToD50(const vec3& X, vec3& v, const vec3& d50);

SInt32 SelectConversionRoutines(bool absolute, SInt32 inPhase, const cmsCIEXYZ* B1, const cmsCIEXYZ* W1,
                                const cmsCIEXYZ* I1, SInt32 outPhase, const cmsCIEXYZ* B2, const cmsCIEXYZ* W2,
                                const cmsCIEXYZ* I2, ConversionRoutine* routine, vec3& a, vec3& b,
                                const cmsCIEXYZ* d50);
