// The adjustment and fill settings of the layers of a layered Photoshop
// document, read from each layer's additional-information blocks (key and
// body, in the order the layer record lists them), and the getters through
// which the image engine builds its adjustment and fill layers.  A layer
// is given by its position in the list (0 the first record, -1 the
// current layer).
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/AdjustmentSettings.h"
#include "engine/HueSaturation.h"
#include "foundation/TInterfacePtr.h"
#include "pixels/Ink.h"
#include "pixels/PixelMode.h"
#include "toolbox/MacTypes.h"

namespace ps {

// One additional-information block of a layer: key and body.
struct LayerBlock {
  UInt32 key = 0;
  std::vector<unsigned char> body;
};

// What one layer's blocks say of its adjustment or fill.
class LayerSettings {
public:
  // The document's mode goes into the channel mixer's record.
  explicit LayerSettings(PixelMode documentMode = kImageModeRGBColor);
  LayerSettings(const LayerSettings&) = delete;
  LayerSettings& operator=(const LayerSettings&) = delete;

  // Reads one block (big-endian body); keys of no adjustment or fill are
  // passed over.  A body shorter than its reader needs throws the stream's
  // exception; what was read before stays.
  void ReadBlock(UInt32 key, const unsigned char* body, SInt32 length);

  // The adjustment kind code: 0 none, 2 hue and saturation ... 15 photo
  // filter; the last block read decides.
  SInt32 kind = 0;
  SInt16 brightness = 0;
  SInt16 contrast = 0;
  UInt8 threshold = 0;
  SInt16 posterize = 0;
  std::unique_ptr<levelRecordArray> levels;
  std::unique_ptr<CurveMap> curves;
  mixingValues mixer;
  std::unique_ptr<ColourBalance> balance;
  std::unique_ptr<selectiveColour> selective;
  TInterfacePtr<PhotoFilter> photoFilter;
  CHueSettings hue;
  bool hasSolid = false;
  Ink solid;
  bool hasPattern = false;
  std::wstring patternName;
  std::string patternID;
  double patternScale = 1.0;
};

// The settings of every layer of a document, with the getters.
class LayerSettingsList {
public:
  explicit LayerSettingsList(PixelMode documentMode = kImageModeRGBColor) : mMode(documentMode) {}
  // Appends a layer read from its blocks.
  void AddLayer(const std::vector<LayerBlock>& blocks);
  void SetCurrentLayer(SInt32 index) { mCurrent = index; }
  SInt32 CountLayers() const { return SInt32(mLayers.size()); }
  // The layer at the position (-1: the current one), or null.
  const LayerSettings* Layer(SInt32 index) const;

  SInt32 GetAdjustmentLayerType(SInt32 index) const;
  void GetAdjustmentCurves(CurveMap& curves, SInt32 index) const;
  bool GetLevelRecord(levelRecordArray* levels, SInt32 index) const;
  void GetBrightnessContrast(SInt16& brightness, SInt16& contrast, SInt32 index) const;
  SInt32 GetThreshhold(SInt32 index) const;
  SInt32 GetPosterisationLevel(SInt32 index) const;
  // Throws CLoggingException "GetMixingValues" / "unknown layer id".
  void GetMixingValues(mixingValues& values, SInt32 index) const;
  bool GetColourBalance(ColourBalance& balance, SInt32 index) const;
  bool GetSelectiveColours(selectiveColour& selective, SInt32 index) const;
  // Throws CLoggingException "GetHueSaturationSettings" / "called with
  // invalid index to layer".
  void GetHueSaturationSettings(CHueSettings& hue, SInt32 index) const;
  // The layer's photo filter (no reference added), or null.
  PhotoFilter* GetPhotoFilterRecord(SInt32 index) const;
  bool GetSolidLayerInk(Ink& ink, SInt32 index) const;
  bool GetPatternNameAndID(std::wstring& name, std::string& id, SInt32 index) const;
  bool GetPatternScale(double& scale, SInt32 index) const;

private:
  PixelMode mMode;
  SInt32 mCurrent = 0;
  std::vector<std::unique_ptr<LayerSettings>> mLayers;
};

}  // namespace ps
