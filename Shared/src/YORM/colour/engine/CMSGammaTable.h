// Tone curves of the engine (tables of 16-bit entries over the whole 16-bit
// input range), the interpolation record L16PARAMS and the fixed-point
// helpers shared by the lookup tables, matrix-shaper stages and set-up.
#pragma once

#include <cstdio>

#include "colour/engine/EngineTypes.h"

class LStream;

// Bytes that curves written without a file would have taken.
extern UInt32 gUsedSpace;

// a * 65536 / 65535 rounded: a product of a 16-bit value and a domain as a
// 16.16 table position.
// Computed in 64 bits: the product of two 16-bit values exceeds 31 bits.
inline SInt64 ToFixedDomain(SInt64 a) { return a + ((a + 0x7FFF) / 0xFFFF); }
SInt32 FromFixedDomain(SInt32 a);
SInt32 FixedLERP(SInt32 t, SInt32 a, SInt32 b);
UInt16 FixedScale(UInt16 v, SInt32 s);
double Convert8Fixed8(UInt16 v);
UInt16 QuantizeVal(SInt32 i, SInt32 n);
bool cmsIsLinear(const UInt16* table, SInt32 n);
UInt32 uipow(UInt32 a, UInt32 n);
UInt32 UIpow(UInt32 a, UInt32 n);

struct L16PARAMS {
  SInt32 gridPoints = 0;
  SInt32 inputChannels = 0;
  SInt32 outputChannels = 0;
  UInt16 lastIndex = 0;
  SInt32 strides[4] = {0, 0, 0, 0};

  void cmsCalcL16Params(SInt32 n);
  void cmsCalcCLUT16Params(SInt32 points, SInt32 inputs, SInt32 outputs);
  // Rounded linear interpolation of v through a table of gridPoints entries.
  UInt16 cmsLinearInterpLUT16(UInt16 v, const UInt16* table) const;
  // Truncated linear interpolation.
  UInt16 cmsLinearInterpFixed(UInt16 v, const UInt16* table) const;
  // The input whose interpolated value is v (bisection; non-decreasing curves).
  UInt16 cmsReverseLinearInterpLUT16(UInt16 v, const UInt16* table) const;
};

class CMSGammaTable : public TUnknown<IColorProfileTag> {
public:
  CMSGammaTable(SInt32 count, icTagSignature tag);
  CMSGammaTable(SInt32 count, double gamma, icTagSignature tag);
  CMSGammaTable(SInt32 count, LStream& stream, icTagSignature tag);
  CMSGammaTable(const CMSGammaTable& other);
  CMSGammaTable(const CMSGammaTable& other, SInt32 scale);
  CMSGammaTable& operator=(const CMSGammaTable&) = delete;
  ~CMSGammaTable() override;

  void SetValue(SInt32 index, UInt16 value);
  void CopyGammaTable(UInt16* dst, SInt32 count) const;
  static CMSGammaTable* JoinGamma(const CMSGammaTable* first, const CMSGammaTable* second);
  CMSGammaTable* ReverseGamma(SInt32 count) const;
  bool Save(FILE* file) const;

  SInt32 size() const { return mCount; }
  const UInt16* data() const { return mTable; }

private:
  SInt32 mCount = 0;
  UInt16* mTable = nullptr;
};
