// The adjustment and fill settings of the layers of a layered Photoshop
// document, read from each layer's additional-information blocks (key and
// body, in the order the layer record lists them), and the getters through
// which the image engine builds its adjustment and fill layers.  A layer
// is given by its position in the list (0 the first record, -1 the
// current layer).
#pragma once

#include <map>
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

class CLayeredImageFile;
class CLayerInfo;
class CPath;
class TypeLayerInfo;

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
  // The stops of a gradient map ('grdm'); none without one.
  std::unique_ptr<PSGradientInfo> gradient;
};

// A new path (the caller's reference) from the 'vmsk' block of the layer at
// `index` (-1: the current one), its coordinates fractions of the layer's
// rectangle, else of its mask's, else of the document's; null without a
// block, without path records, or when the block cannot be read.
CPath* ReadLayerVectorMask(const CLayeredImageFile& file, SInt32 index);

// A new text record (the caller owns it) from the 'tySh' block of the layer
// at `index` (-1: the current one); null without a block or when the block
// cannot be read.
TypeLayerInfo* ReadLayerTypeInfo(const CLayeredImageFile& file, SInt32 index);

// Reads the stops of a gradient-map body into `gradient`: version, reverse
// and dither bytes, the name, the colour stops (location, midpoint, ink and
// a short, 20 bytes each) and the opacity stops (location, midpoint and
// opacity, 10 bytes each).  Counts and the name are checked against the
// bytes there; stops beyond the record's limit are passed over.
void ReadGradientMap(LStream& in, SInt32 length, PSGradientInfo& gradient);

// The settings blocks that a layer record kept, read into a LayerSettings;
// the record's own kind code (set in block order as the record was read)
// is the layer's kind.  A block whose body cannot be read leaves the
// defaults of its settings.
std::unique_ptr<LayerSettings> ReadLayerSettings(const CLayerInfo& record, PixelMode documentMode);

// The settings of every layer of a document, with the getters.
class LayerSettingsList {
public:
  explicit LayerSettingsList(PixelMode documentMode = kImageModeRGBColor) : mMode(documentMode) {}
  // The layers of a layered file: each is read from its record's blocks
  // when first asked for; -1 is the file's current layer.  The file must
  // outlive the list.
  explicit LayerSettingsList(const CLayeredImageFile& file);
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
  // True and the gradient's stops when the layer carries a gradient map.
  bool GetGradientInfo(PSGradientInfo& gradient, SInt32 index) const;

private:
  PixelMode mMode;
  SInt32 mCurrent = 0;
  std::vector<std::unique_ptr<LayerSettings>> mLayers;
  const CLayeredImageFile* mFile = nullptr;
  mutable std::map<SInt32, std::unique_ptr<LayerSettings>> mRead;
};

}  // namespace ps
