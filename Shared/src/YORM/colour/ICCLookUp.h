// Lookup entities of lut8 and lut16 tags: the whole tag read into
// normalised tables, with the colour-space normalisers and the grid
// increments and cell-corner offsets that a multi-dimensional lookup needs.
#pragma once

#include <memory>
#include <vector>

#include "colour/ICCProfile.h"

namespace normalisation {
typedef void (*NormFunc)(double* out, const double* in);
void Lut_Lut2XYZ(double* out, const double* in);
void Lut_XYZ2Lut(double* out, const double* in);
void Lut_Lut2Lab8(double* out, const double* in);
void Lut_Lab2Lut8(double* out, const double* in);
void Lut_Lut2Lab16(double* out, const double* in);
void Lut_Lab2Lut16(double* out, const double* in);
void Lut_Lut2Luv(double* out, const double* in);
void Lut_Luv2Lut(double* out, const double* in);
void Lut_N(double* out, const double* in, SInt32 n);
}  // namespace normalisation

// a to the power n in 32-bit unsigned arithmetic (the transform engine
// defines it for its own tables).
UInt32 uipow(UInt32 a, UInt32 n);

class ICCEntity {
public:
  virtual ~ICCEntity() = default;
  virtual UInt32 size() const = 0;
  virtual void read(LStream& in, SInt32 length) = 0;

protected:
  icTagTypeSignature mType = 0;
};

class ICCLookUpEntity {
public:
  // The normaliser of a colour space: flags 0 and 2 from table values
  // (lut8 for 'mft1', lut16 for 'mft2'), 1 and 3 to table values.
  static normalisation::NormFunc getNormFunc(icColorSpaceSignature space, icTagTypeSignature type,
                                             icmNormFlag flag);

protected:
  SInt32 mLookupKind = -1;
  SInt32 mInSpace = -1;
  normalisation::NormFunc mInNorm = nullptr;
  normalisation::NormFunc mOutNorm = nullptr;
  icRenderingIntent mIntent = -1;
  XYZNumber mXYZ[3];
  icmLookupFunc mFunction = 0;
  SInt32 mInSpace2 = -1;
  SInt32 mOutSpace = -1;
};

class LUTICCEntity : public ICCEntity, public ICCLookUpEntity {
public:
  LUTICCEntity(icColorSpaceSignature in, icColorSpaceSignature out, const XYZNumber& a, const XYZNumber& b,
               const XYZNumber& c, icRenderingIntent intent, icmLookupFunc function, LStream& stream,
               SInt32 length);
  // Bytes the tag needs for its contents.
  UInt32 size() const override;
  void read(LStream& in, SInt32 length) override;

  UInt8 InputChannels() const { return mInputChannels; }
  UInt8 OutputChannels() const { return mOutputChannels; }
  UInt8 GridPoints() const { return mGridPoints; }
  bool UsesMatrix() const { return mUseMatrix; }
  const double* Matrix() const { return mMatrix; }
  SInt16 Increment(SInt32 channel) const { return mIncrements[channel]; }
  SInt16 CornerOffset(SInt32 i) const { return mCorners[size_t(i)]; }
  normalisation::NormFunc InputNormaliser() const { return mInNorm; }
  normalisation::NormFunc OutputNormaliser() const { return mOutNorm; }
  const std::vector<double>& InputTables() const { return mInputTables; }
  const std::vector<double>& GridTable() const { return mGrid; }
  const std::vector<double>& OutputTables() const { return mOutputTables; }

private:
  double mMatrix[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
  SInt16 mInputEntries = 0, mOutputEntries = 0;
  UInt8 mInputChannels = 0, mOutputChannels = 0, mGridPoints = 0;
  std::vector<double> mGrid, mInputTables, mOutputTables;
  SInt16 mIncrements[16] = {0};
  std::vector<SInt16> mCorners;
  bool mUseMatrix = false;
};
