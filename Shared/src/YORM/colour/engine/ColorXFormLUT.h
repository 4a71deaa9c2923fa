// Multidimensional lookup tables of the engine: ICC lut8 and lut16 tags
// widened to 16 bits, and the device-to-device grids that set-up computes.
#pragma once

#include "colour/engine/ColorMatrix.h"

class ColorXFormHandler;

class ColorXFormLUT : public TUnknown<IColorProfileTag> {
public:
  enum : UInt32 { kMatrix = 1, kInputCurves = 2, kOutputCurves = 8, kGrid = 0x10 };
  // Inputs and outputs the lookups serve.
  enum { kMaxChannels = 4 };

  ColorXFormLUT();
  ~ColorXFormLUT() override;
  ColorXFormLUT(const ColorXFormLUT&) = delete;
  ColorXFormLUT& operator=(const ColorXFormLUT&) = delete;

  // Reading.  `end` is the stream offset where the tag's bytes end.
  void ReadLUTHeader(LStream& stream);
  void ReadLUT8(LStream& stream, SInt64 end);
  void ReadLUT16(LStream& stream, SInt64 end);

  // Building.
  void AllocateClut(SInt32 count);
  void Allocate3DGrid(UInt8 points, UInt8 inputs, UInt8 outputs);
  void FillNode(SInt32 i, SInt32 j, SInt32 k, UInt16 a, UInt16 b, UInt16 c);
  void FillNode(SInt32 i, SInt32 j, SInt32 k, UInt16 a, UInt16 b, UInt16 c, UInt16 d);
  void FillCMYKNode(SInt32 i, SInt32 j, SInt32 k, SInt32 l, UInt16 a, UInt16 b, UInt16 c);
  void PatchLUT(const UInt16* in, const UInt16* out, SInt32 outputs, SInt32 inputs) const;
  void cmsAllocLinearTable(CMSGammaTable** curves, SInt32 which);
  void ClearIOLUTArrays();

  // Lookups.  `out` must hold four values.
  void LookUp(const UInt16* in, UInt16* out, bool precalculating) const;
  static void ConvertConnectionSpaceToLookUpTableValue(const ColorXFormHandler* handler, const UInt16* in,
                                                       UInt16* out);
  static void cmsTrilinearInterp16(const UInt16* in, UInt16* out, const UInt16* grid, const L16PARAMS* p);
  static void cmsTetrahedralInterp16(const UInt16*, UInt16*, const UInt16*, const L16PARAMS*) {}

  // An 8-bit table whose inputs are version 2 Lab: its grid spans the byte
  // values 0 to 255, where the 16-bit encoding puts 255 at 0xFF00, so the
  // inputs are stretched by 65535 / 65280 before the lookup.
  void SetLabInput8(bool on) { mLabInput8 = on; }
  bool IsLabInput8() const { return mLabInput8; }
  // Likewise for outputs that are Lab: the first three results are shrunk
  // by 65280 / 65535 into the 16-bit encoding.
  void SetLabOutput8(bool on) { mLabOutput8 = on; }
  bool IsLabOutput8() const { return mLabOutput8; }

  UInt32 GetFlags() const { return mFlags; }
  UInt8 InputChannels() const { return mInputs; }
  UInt8 OutputChannels() const { return mOutputs; }
  UInt8 GridPoints() const { return mPoints; }
  UInt16 InputEntries() const { return mInputEntries; }
  UInt16 OutputEntries() const { return mOutputEntries; }
  const CColorMatrix& GetMatrix() const { return mMatrix; }
  const UInt16* InputCurve(int k) const { return mInputCurves[k]; }
  const UInt16* OutputCurve(int k) const { return mOutputCurves[k]; }
  const UInt16* Grid() const { return mGrid; }
  SInt32 GridEntryCount() const { return mGridCount; }
  const L16PARAMS& GridParams() const { return mGridParams; }

private:
  void ReadCurves8(LStream& stream, SInt32 channels, UInt16** curves, bool& allIdentity);
  void ReadCurves16(LStream& stream, SInt32 channels, UInt16** curves, SInt32 entries, bool& allIdentity);
  void CheckGrid(SInt64 bytesPerValue, LStream& stream, SInt64 end, SInt64 curveBytes, SInt64& values) const;
  void Interp4(const UInt16* in, UInt16* out) const;

  UInt32 mFlags = 0;
  bool mLabInput8 = false;
  bool mLabOutput8 = false;
  CColorMatrix mMatrix;
  UInt8 mInputs = 0, mOutputs = 0, mPoints = 0;
  UInt16 mInputEntries = 0, mOutputEntries = 0;
  UInt16* mInputCurves[16] = {};
  UInt16* mOutputCurves[16] = {};
  UInt16* mGrid = nullptr;
  SInt32 mGridCount = 0;
  L16PARAMS mInputParams, mOutputParams, mGridParams;
};

// Trilinear interpolation of three 16-bit inputs through a grid; keeps the
// high byte of each result.
void lutInterp(const UInt16* in, UInt16* out, const UInt16* grid, const L16PARAMS* p);
