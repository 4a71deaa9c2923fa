// Adjustment layers: image layers that hold the settings of a tonal or
// colour correction (and the tables built from them) instead of pixels.
// None of them changes the composite: their Blend is empty.  Each kind
// streams its settings after the image-layer record and writes them as a
// Photoshop additional-information block.
#pragma once

#include <memory>
#include <vector>

#include "adjustments/AdjustmentSettings.h"
#include "adjustments/HueSaturation.h"
#include "engine/CImageLayer.h"

class CLayeredImageFile;
struct LayerInfo;

enum TAdjustmentLayerType : UInt32 {
  kNotAdjustment = 0,
  kGenericAdjustment = 1,
  kHueSaturationAdjustment = 2,
  kLevelsAdjustment = 3,
  kCurvesAdjustment = 4,
  kInvertAdjustment = 5,
  kPosterizeAdjustment = 6,
  kThresholdAdjustment = 7,
  kBrightnessContrastAdjustment = 8,
  kChannelMixerAdjustment = 9,
  kColourBalanceAdjustment = 10,
  kSelectiveColourAdjustment = 11,
  kPatternFillAdjustment = 12,
  kGradientFillAdjustment = 13,
  kSolidColourFillAdjustment = 14,
  kPhotoFilterAdjustment = 15,
  kAdjustmentTypeCount = 16
};

class CAdjustmentLayer : public CImageLayer {
public:
  // The kind codes that begin the layers' stream records.
  static constexpr UInt32 kLVL1 = FourCharCode32("LVL1");
  static constexpr UInt32 kCRV1 = FourCharCode32("CRV1");
  static constexpr UInt32 kBAJ1 = FourCharCode32("BAJ1");
  static constexpr UInt32 kCBJ2 = FourCharCode32("CBJ2");
  static constexpr UInt32 kHUS1 = FourCharCode32("HUS1");
  static constexpr UInt32 kCMX1 = FourCharCode32("CMX1");
  static constexpr UInt32 kSLC1 = FourCharCode32("SLC1");
  static constexpr UInt32 kTHH1 = FourCharCode32("THH1");
  static constexpr UInt32 kINV1 = FourCharCode32("INV1");
  static constexpr UInt32 kPTN1 = FourCharCode32("PTN1");
  static constexpr UInt32 kSHP1 = FourCharCode32("SHP1");
  static constexpr UInt32 kPAJ1 = FourCharCode32("PAJ1");
  static constexpr UInt32 kPHF1 = FourCharCode32("PHF1");
  static constexpr UInt32 kGDT1 = FourCharCode32("GDT1");
  static constexpr UInt32 kSCF1 = FourCharCode32("SCF1");

  // The image-layer part with the channels of an adjustment layer and the
  // adjustment flag on; adjustment type 1.
  CAdjustmentLayer(CPrivateImageEngine* engine, UInt32 kind);
  // The image-layer part from a document's layer record (with its colour,
  // transparency and mask channels), the adjustment type of the file's
  // current layer, then the adjustment flag on.
  CAdjustmentLayer(CPrivateImageEngine* engine, LayerInfo& info, const CLayeredImageFile& file, UInt32 kind);
  ~CAdjustmentLayer() override;

  UInt32 GetKind() const { return mKind; }
  TAdjustmentLayerType GetAdjustmentType() const { return mAdjustmentType; }
  void SetAdjustmentType(TAdjustmentLayerType type) { mAdjustmentType = type; }
  // The bounds of the layer mask (empty without one).
  CRect Bounds() const override;

  // The kind code, the image-layer body and the adjustment type; reading
  // (after the kind code) refuses a type of 16 or more with CException
  // "CAdjustmentLayer does not recognise the adjustment type being streamed
  // in".
  void read(LStream& in) override;
  void write(LStream& out) const override;
  void Blend(SInt32 mode, const BlendInfo& source, const BlendInfo& destination, unsigned char* mask,
             bool flag) const override;

  // A kind without a settings block of its own writes back the one its
  // document layer carried: a gradient fill read from a document writes its
  // 'GdFl' descriptor as it was read while its settings are unchanged (the
  // engine's gradient record does not hold all it says: book colours, the
  // gradient's name, its offset).  Nothing for a layer the engine made.
  void ExportInPhotoShopFormat(LStream& out) const override;

protected:
  // '8BIM', the key, the length and the body of a settings block.
  static void WriteBlockHead(LStream& out, UInt32 key, SInt32 length);
  // Whether the layer still carries the settings block it was read with.
  bool HasDocumentBlock() const { return mDocumentBlockKey != 0 && !mDocumentBlock.empty(); }
  // The kept settings block no longer describes the layer once its settings
  // are changed: from then on the layer writes what the engine made does.
  void ForgetDocumentBlock() {
    mDocumentBlockKey = 0;
    mDocumentBlock.clear();
  }

private:
  UInt32 mKind;
  TAdjustmentLayerType mAdjustmentType = kGenericAdjustment;
  // The settings block read with the layer ('GdFl' of a gradient fill):
  // its key and body, the descriptor version first in the document's byte
  // order.
  UInt32 mDocumentBlockKey = 0;
  std::vector<unsigned char> mDocumentBlock;
};

class CLevelAdjustmentLayer : public CAdjustmentLayer {
public:
  explicit CLevelAdjustmentLayer(CPrivateImageEngine* engine);
  // The levels of the file's current layer (clamped into order when read);
  // without a levels record the layer stays without one.
  CLevelAdjustmentLayer(CPrivateImageEngine* engine, LayerInfo& info, const CLayeredImageFile& file);
  ~CLevelAdjustmentLayer() override;
  // False (and the record untouched) without levels.
  bool GetLevels(levelRecordArray* out) const;
  // Checks the 29 records in order (input floor at most 253, input ceiling
  // 2 to 255 and above the floor, output floor and ceiling at most 255,
  // gamma 10 to 999); the first failure throws CException naming the
  // record and leaves the levels as they were.
  void SetLevels(const levelRecordArray* levels);
  bool HasLevels() const { return mLevels != nullptr; }
  void BuildLookUpTables();
  const unsigned char* InputTable(SInt32 n) const { return mInput[n]; }
  const unsigned char* OutputTable(SInt32 n) const { return mOutput[n]; }
  void read(LStream& in) override;
  void write(LStream& out) const override;
  // 'levl', 292 bytes; a layer without levels writes the default record.
  void ExportInPhotoShopFormat(LStream& out) const override;

private:
  std::unique_ptr<levelRecordArray> mLevels;
  unsigned char mInput[levelRecordArray::kRecords][256] = {};
  unsigned char mOutput[levelRecordArray::kRecords][256] = {};
};

class CCurveAdjustmentLayer : public CAdjustmentLayer {
public:
  explicit CCurveAdjustmentLayer(CPrivateImageEngine* engine);
  // The curves of the file's current layer.
  CCurveAdjustmentLayer(CPrivateImageEngine* engine, LayerInfo& info, const CLayeredImageFile& file);
  ~CCurveAdjustmentLayer() override;
  void GetCurves(CurveMap& out) const { out = mCurves; }
  void SetCurves(const CurveMap& curves) { mCurves = curves; }
  void read(LStream& in) override;
  void write(LStream& out) const override;
  // 'curv', the map's form padded with zeros to a multiple of 4.
  void ExportInPhotoShopFormat(LStream& out) const override;

private:
  CurveMap mCurves;
};

class CBrightnessAdjustmentLayer : public CAdjustmentLayer {
public:
  CBrightnessAdjustmentLayer(CPrivateImageEngine* engine, signed char brightness = 0, signed char contrast = 0);
  // Brightness and contrast of the file's current layer, clamped to -100
  // to 100; tables built.
  CBrightnessAdjustmentLayer(CPrivateImageEngine* engine, LayerInfo& info, const CLayeredImageFile& file);
  ~CBrightnessAdjustmentLayer() override;
  SInt16 GetBrightness() const { return mBrightness; }
  SInt16 GetContrast() const { return mContrast; }
  void SetBrightnessAndContrast(SInt16 brightness, SInt16 contrast);
  void BuildLookUpTables();
  const unsigned char* ContrastCurve() const { return mContrastCurve; }
  const unsigned char* ContrastTable() const { return mContrastTable; }
  const unsigned char* BrightnessTable() const { return mBrightnessTable; }
  // Values read are clamped to -100 to 100.
  void read(LStream& in) override;
  void write(LStream& out) const override;
  // 'brit', 8 bytes: brightness, contrast, 0x007F0000.
  void ExportInPhotoShopFormat(LStream& out) const override;

private:
  unsigned char mContrastCurve[256] = {};
  unsigned char mContrastTable[256] = {};
  unsigned char mBrightnessTable[256] = {};
  SInt16 mBrightness = 0;
  SInt16 mContrast = 0;
};

class CColourBalanceAdjustmentLayer : public CAdjustmentLayer {
public:
  explicit CColourBalanceAdjustmentLayer(CPrivateImageEngine* engine);
  // The colour balance of the file's current layer, clamped to -100 to
  // 100; tables built.
  CColourBalanceAdjustmentLayer(CPrivateImageEngine* engine, LayerInfo& info, const CLayeredImageFile& file);
  ~CColourBalanceAdjustmentLayer() override;
  void GetColourBalance(ColourBalance& out) const { out = mBalance; }
  // Clamped to -100 to 100, then the tables are rebuilt.
  void SetColourBalance(const ColourBalance& balance);
  void BuildLookUpTables();
  const unsigned char* Table(SInt32 channel) const { return mTables[channel]; }
  void read(LStream& in) override;
  void write(LStream& out) const override;
  void ExportInPhotoShopFormat(LStream& out) const override;

private:
  ColourBalance mBalance;
  unsigned char mTables[3][256] = {};
};

class CHueAdjustmentLayer : public CAdjustmentLayer {
public:
  explicit CHueAdjustmentLayer(CPrivateImageEngine* engine);
  // The hue settings of the file's current layer, clamped into range;
  // tables built.
  CHueAdjustmentLayer(CPrivateImageEngine* engine, LayerInfo& info, const CLayeredImageFile& file);
  ~CHueAdjustmentLayer() override;
  void GetSettings(CHueSettings& out) const { out = mSettings; }
  // Validates (the validator's exception passes on), copies, rebuilds.
  bool SetSettings(const CHueSettings& settings);
  void BuildLookUpTables() { mColorizer.Reset(&mSettings); }
  const HSBColorizer& Colorizer() const { return mColorizer; }
  void read(LStream& in) override;
  void write(LStream& out) const override;
  // 'hue2', 52 bytes for version-1 settings, else 100.
  void ExportInPhotoShopFormat(LStream& out) const override;

private:
  HSBColorizer mColorizer;
  CHueSettings mSettings;
};

class CColourMixingAdjustmentLayer : public CAdjustmentLayer {
public:
  explicit CColourMixingAdjustmentLayer(CPrivateImageEngine* engine);
  // The mixer settings of the file's current layer; tables built.
  CColourMixingAdjustmentLayer(CPrivateImageEngine* engine, LayerInfo& info, const CLayeredImageFile& file);
  ~CColourMixingAdjustmentLayer() override;
  void GetMixingValues(mixingValues& out) const { out = mValues; }
  void SetMixingValues(const mixingValues& values);
  void BuildLookUpTables();
  const channelmix& Working(SInt32 i) const { return mWorking[i]; }
  SInt32 Constant(SInt32 i) const { return mConstants[i]; }
  void read(LStream& in) override;
  void write(LStream& out) const override;
  void ExportInPhotoShopFormat(LStream& out) const override;

private:
  mixingValues mValues;
  SInt32 mConstants[4] = {};
  channelmix mWorking[4];
};

class CSelectiveColourAdjustmentLayer : public CAdjustmentLayer {
public:
  explicit CSelectiveColourAdjustmentLayer(CPrivateImageEngine* engine);
  // The selective colours of the file's current layer; without them
  // CException "CSelectiveColourAdjustmentLayer: selective colours not
  // available".  Tables built.
  CSelectiveColourAdjustmentLayer(CPrivateImageEngine* engine, LayerInfo& info, const CLayeredImageFile& file);
  ~CSelectiveColourAdjustmentLayer() override;
  void GetSelectiveColors(selectiveColour& out) const { out = mSettings; }
  void SetSelectiveColors(const selectiveColour& settings);
  void BuildLookUpTables();
  const unsigned char* PlateTable(SInt32 n) const { return mPlates[n]; }
  SInt32 GetEngineMode() const { return mMode; }
  void read(LStream& in) override;
  void write(LStream& out) const override;
  void ExportInPhotoShopFormat(LStream& out) const override;

private:
  selectiveColour mSettings;
  unsigned char mPlates[40][256] = {};
  SInt32 mMode;
};

class CThreshholdAdjustmentLayer : public CAdjustmentLayer {
public:
  CThreshholdAdjustmentLayer(CPrivateImageEngine* engine, unsigned char level);
  // The threshold level of the file's current layer.
  CThreshholdAdjustmentLayer(CPrivateImageEngine* engine, LayerInfo& info, const CLayeredImageFile& file);
  ~CThreshholdAdjustmentLayer() override;
  unsigned char GetThreshhold() const { return mLevel; }
  void SetThreshhold(unsigned char level) { mLevel = level; }
  void read(LStream& in) override;
  void write(LStream& out) const override;
  // 'thrs', 4 bytes: the level as 16 bits, then 0.
  void ExportInPhotoShopFormat(LStream& out) const override;

private:
  unsigned char mLevel;
};

class CInvertAdjustmentLayer : public CAdjustmentLayer {
public:
  explicit CInvertAdjustmentLayer(CPrivateImageEngine* engine);
  // The layer as the document names it.
  CInvertAdjustmentLayer(CPrivateImageEngine* engine, LayerInfo& info, const CLayeredImageFile& file);
  ~CInvertAdjustmentLayer() override;
  void write(LStream& out) const override;
  // 'nvrt', length 0.
  void ExportInPhotoShopFormat(LStream& out) const override;
};

class CPosterizeAdjustmentLayer : public CAdjustmentLayer {
public:
  // Levels below 2 are taken as 2.
  CPosterizeAdjustmentLayer(CPrivateImageEngine* engine, SInt32 levels);
  // The level count of the file's current layer; 1 or less becomes 2
  // (noted in the system log), more than 255 becomes 255; table built.
  CPosterizeAdjustmentLayer(CPrivateImageEngine* engine, LayerInfo& info, const CLayeredImageFile& file);
  ~CPosterizeAdjustmentLayer() override;
  unsigned char GetPosterization() const { return static_cast<unsigned char>(mLevels); }
  // The same value does nothing; 2 or more is taken and the table rebuilt;
  // 0 and 1 throw CLoggingException "SetPosterization" ("Posterisation
  // level out of range").
  void SetPosterization(unsigned char levels);
  void BuildLookUpTables() { adjtables_BuildPosterize(); }
  const unsigned char* Table() const { return mTable; }
  // A level read below 2 becomes 2, above 255 becomes 255.
  void read(LStream& in) override;
  void write(LStream& out) const override;
  // 'post', 4 bytes: the levels as 16 bits, then 0.
  void ExportInPhotoShopFormat(LStream& out) const override;

private:
  void adjtables_BuildPosterize();
  SInt32 mLevels;
  unsigned char mTable[256] = {};
};
