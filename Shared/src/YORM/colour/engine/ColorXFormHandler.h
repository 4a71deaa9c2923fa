// A transform of the engine: from an input profile and pixel format to an
// output profile and pixel format, optionally through a proofing profile.
// Set-up decides the whole pipeline once; Transform then converts buffers.
#pragma once

#include <map>
#include <vector>

#include "colour/engine/ColorXFormProfile.h"
#include "colour/engine/Formatters.h"
#include "colour/engine/PCSConversions.h"
#include "pixels/ColorTransform.h"

// True only while a table from CMYK is being precalculated.
extern bool gPrecalcing;

// Each value names one slot, so a handler holds at most one table of each kind. The numbers are
// fixed because mTables is keyed by plain SInt32.
enum TLookUpTableKey : SInt32 {
  kGamutCheckTable = 0,
  kPreviewTable = 1,
  kPrecalculatedTable = 2,
  kInputTable = 3,
  kOutputTable = 4
};

// Transform flags given to set-up.
enum : UInt32 {
  // Each flag is a bit of its own, so they combine by OR: kXFormNoInputLUT with kXFormNoPrecalc
  // gives 0x0101.
  kXFormNoInputLUT = 0x0001,
  kXFormNoOutputLUT = 0x0002,
  kXFormNoPrecalc = 0x0100,
  kXFormNull = 0x0200,
  kXFormGamutCheck = 0x1000,
  kXFormWhiteBlackCompensation = 0x2000
};

// Keeps what set-up chose as function pointers, stage objects and tables, so that converting a
// buffer needs no new decisions. The conversion entry points are const and read those members; the
// byte grid cache is mutable and can still change under them.
class ColorXFormHandler {
public:
  using StageRoutine = void (*)(const ColorXFormHandler*, const UInt16* in, UInt16* out);
  using TransformRoutine = SInt32 (*)(const ColorXFormHandler*, const ColorXFormParamBlock& src,
                                      const ColorXFormParamBlock& dst);

  // Both profiles come first and both formats after them, whereas cmsCreateProofingTransform puts
  // each format behind its profile. The formats share one type, as do the two intents, so the
  // compiler does not notice a swapped pair.
  ColorXFormHandler(icRenderingIntent intent, const ColorXFormProfile* in, const ColorXFormProfile* out,
                    ColorXFormProfile* proof, UInt32 inFormat, UInt32 outFormat, icRenderingIntent proofIntent);
  ~ColorXFormHandler();
  // A member-wise copy would leave two handlers pointing at the same stages and tables, so copying
  // is ruled out.
  ColorXFormHandler(const ColorXFormHandler&) = delete;
  ColorXFormHandler& operator=(const ColorXFormHandler&) = delete;

  // Must run before Transform. A constructor cannot return a status, so set-up reports failure
  // here, with a non-zero value.
  SInt32 Initialise(UInt32 flags);
  SInt32 Transform(const ColorXFormParamBlock& src, const ColorXFormParamBlock& dst) const;
  static SInt32 cmsDoTransform(ColorXFormHandler* handler, const ColorXFormParamBlock& src,
                               const ColorXFormParamBlock& dst);

  SInt32 SetLookUpTableByKey(TLookUpTableKey key, ColorXFormLUT* table);
  ColorXFormLUT* GetLookUpTableByKey(TLookUpTableKey key) const;
  bool GetWhiteBlackValues(icColorSpaceSignature cs, const UInt16** white, const UInt16** black,
                           SInt32* count) const;
  const UInt16* GetWhiteValues(icColorSpaceSignature cs) const;
  void cmsSetAlarmCodes(SInt32 r, SInt32 g, SInt32 b);
  void cmsGetAlarmCodes(SInt32* r, SInt32* g, SInt32* b) const;

  // Stage routines.
  static void LUTtoPCS(const ColorXFormHandler* h, const UInt16* in, UInt16* out);
  // The stage routines are static because StageRoutine is a plain function pointer, which cannot
  // hold a member function; the handler arrives as h instead.
  static void MatrixToPCSCallback(const ColorXFormHandler* h, const UInt16* in, UInt16* out);
  static void PCStoShaperMatrix(const ColorXFormHandler* h, const UInt16* in, UInt16* out);

  // Steps of the set-up.
  SInt32 InitConversionRoutines();
  SInt32 PrecalculateLUT33(SInt32 points);
  SInt32 PrecalculateLUT34(UInt8 points);
  // Four inputs make grids costly: 33 points per dimension are 35937 nodes for three inputs but
  // 1185921 for four.
  SInt32 PrecalculateLUTCMYKRGB(SInt32 points);
  SInt32 PrecalculateLUT36(SInt32) { return 0; }
  SInt32 PrecalculateLUT3X(SInt32, SInt32) { return 0; }
  void WhiteBlackCompensation();
  // The flags come by pointer, so this step can change them for the steps that follow.
  SInt32 CreateInputMatrix(UInt32* flags);
  SInt32 cmsBuildOutputMatrixHandler(UInt32* flags);
  SInt32 BuildRGBToRGBMatrix();
  void ComputeGammaTrans(icTagSignature sig, CMSGammaTable** out) const;

  // Routines of the transform.
  static SInt32 NULLXFORM(const ColorXFormHandler*, const ColorXFormParamBlock&, const ColorXFormParamBlock&);
  // Has the signature of TransformRoutine, so its address can be stored in mTransform; the
  // Transform_ members below need an object and cannot be stored that way.
  static SInt32 NormalXFORM(const ColorXFormHandler*, const ColorXFormParamBlock&, const ColorXFormParamBlock&);
  static SInt32 MatrixHandlerXFORM(const ColorXFormHandler*, const ColorXFormParamBlock&,
                                   const ColorXFormParamBlock&);
  static SInt32 PrecalculatedXFORM(const ColorXFormHandler*, const ColorXFormParamBlock&,
                                   const ColorXFormParamBlock&);
  SInt32 Transform_Null(const ColorXFormParamBlock& src, const ColorXFormParamBlock& dst) const;
  SInt32 Transform_Normal(const ColorXFormParamBlock& src, const ColorXFormParamBlock& dst) const;
  SInt32 Transform_MatrixHandler(const ColorXFormParamBlock& src, const ColorXFormParamBlock& dst) const;
  SInt32 Transform_Precalculated(const ColorXFormParamBlock& src, const ColorXFormParamBlock& dst) const;

  // What set-up chose (for callers that report it and for tests).
  TransformRoutine GetTransformRoutine() const { return mTransform; }
  // The result can be compared with a stage routine, for example GetInputStage() ==
  // ColorXFormHandler::MatrixToPCSCallback. Null means that no stage is set.
  StageRoutine GetInputStage() const { return mInputStage; }
  StageRoutine GetOutputStage() const { return mOutputStage; }
  ConversionRoutine GetFirstConversion() const { return mFirstConversion; }
  ConversionRoutine GetSecondConversion() const { return mSecondConversion; }
  _cmsFIXFN GetInputFormatter() const { return mInputFormatter; }
  _cmsFIXFN GetOutputFormatter() const { return mOutputFormatter; }
  SInt32 GetInputPhase() const { return mInputPhase; }
  SInt32 GetOutputPhase() const { return mOutputPhase; }
  // Refers to a member, so the reference must not outlive the handler.
  const vec3& GetFirstScale() const { return mA1; }
  const vec3& GetFirstOffset() const { return mB1; }
  UInt32 GetFlags() const { return mFlags; }
  const ColourMatrixHandler* GetRGBToRGBStage() const { return mRGBStage; }
  const ColourMatrixHandler* GetInputMatrixStage() const { return mInputMatrix; }
  const ColourMatrixHandler* GetOutputMatrixStage() const { return mOutputMatrix; }
  const ColorXFormProfile* GetProofProfile() const { return mProof; }

private:
  const UInt8* ByteGrid(const ColorXFormLUT* lut) const;

  // The scales start at 1, so multiplying by them changes nothing until other values are stored.
  vec3 mA1{1.0f, 1.0f, 1.0f}, mB1, mA2{1.0f, 1.0f, 1.0f}, mB2;
  // Null in these three means that the stage does not exist, so test them before use.
  ColourMatrixHandler* mRGBStage = nullptr;
  ColourMatrixHandler* mInputMatrix = nullptr;
  ColourMatrixHandler* mOutputMatrix = nullptr;
  // These have no initialiser here, nor do the spaces, intents, profiles and mD50 below; a
  // constructor that left one out would leave it indeterminate.
  UInt32 mInputFormat, mOutputFormat;
  icColorSpaceSignature mInputSpace, mOutputSpace;
  SInt32 mInputPhase = 1, mProofPhase = 1, mOutputPhase = 1;
  UInt16 mDefaults[6][4] = {{0, 0, 0, 0},           {65535, 65535, 65535, 65535}, {0, 0, 0, 65535},
                            {0, 0, 0, 0},           {0, 0, 0, 0},                 {0xFF00, 0x8000, 0x8000, 0}};
  // Stored in 16 bits while the alarm setter and getter use SInt32, so only 0 to 65535 can be
  // kept.
  UInt16 mAlarm[3] = {0x7FFF, 0xFFFE, 0x7FFF};
  std::map<SInt32, ColorXFormLUT*> mTables;
  icRenderingIntent mIntent, mProofIntent;
  bool mGamutCheck = false;
  const ColorXFormProfile* mIn;
  const ColorXFormProfile* mOut;
  // Not const, unlike mIn and mOut, so the handler can call members that modify the proofing
  // profile.
  ColorXFormProfile* mProof;
  _cmsFIXFN mInputFormatter = nullptr;
  // Starts at a real routine and not at null, unlike the stages and conversions around it.
  TransformRoutine mTransform = NormalXFORM;
  StageRoutine mOutputStage = nullptr;
  StageRoutine mInputStage = nullptr;
  ConversionRoutine mFirstConversion = nullptr;
  ConversionRoutine mSecondConversion = nullptr;
  _cmsFIXFN mOutputFormatter = nullptr;
  cmsCIEXYZ* mD50;
  UInt32 mFlags = 0;
  // The fast kernels' byte copy of the precalculated table.
  mutable const ColorXFormLUT* mByteGridOf = nullptr;
  // Goes with mByteGridOf, which tells which table the bytes came from; the two must change
  // together. Refilling the vector can invalidate pointers taken into it earlier.
  mutable std::vector<UInt8> mByteGrid;
};

// Makes and sets up a handler; the caller owns it.  A set-up that answers a
// non-zero status throws instead of handing out a half-built pipeline.
extern "C" ColorXFormHandler* cmsCreateProofingTransform(ColorXFormProfile* in, UInt32 inFormat,
                                                         ColorXFormProfile* out, UInt32 outFormat,
                                                         ColorXFormProfile* proof, icRenderingIntent intent,
                                                         icRenderingIntent proofIntent, UInt32 flags);
