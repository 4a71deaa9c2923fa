// The layered image file: an image file that carries Photoshop layers, a
// pattern block and image resources beside its composite.  It owns the
// table of layer records read from a layer and mask section, knows which
// layer is current, sums up what the layers use (blend modes, effects,
// adjustment kinds, fill layers, largest effect size) so that the image
// engine can decide whether it can render them, and hands each layer to the
// engine as a LayerInfo.  The TIFF file and the Photoshop document file
// derive from it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "foundation/LDataStream.h"
#include "foundation/auto_data.h"
#include "imagefiles/CImageFile.h"
#include "paths/CPath.h"
#include "photoshop/CLayerInfo.h"
#include "photoshop/CPatternContainer.h"
#include "photoshop/PSImageResources.h"
#include "photoshop/PSLayerRecords.h"
#include "photoshop/PSResourceRecords.h"

class CColorInfo;
class CHueSettings;
class CLayerEffectsCollection;
class TypeLayerInfo;
class CTile;
class ColourBalance;
class CurveMap;
class DuotoneInfo;
class Ink;
class PSGradientInfo;
class PhotoFilter;
class levelRecordArray;
class mixingValues;
class selectiveColour;
struct ProgressRate;

// Blend-mode indices of the engine (TBlendMode) that layer keys map to.
SInt32 BlendModeOfLayerKey(UInt32 key);
// The bit a layer blend key sets in the blend-mode usage mask.
UInt32 BlendModeUsageBit(UInt32 key);

class CLayeredImageFile : public CImageFile, public CPatternContainer {
public:
  CLayeredImageFile();
  explicit CLayeredImageFile(const CFileSpec& spec);
  explicit CLayeredImageFile(LStream* stream);
  ~CLayeredImageFile() override;

  // Releases every layer record, the image resources and the patterns.
  void clear();

  SInt16 GetChannelCount() const { return mChannelCount; }
  SInt32 GetPrimaryChannelCount() const { return mPrimaryChannels; }
  bool FirstAlphaInCompositeIsMatte() const { return mFirstAlphaIsMatte; }
  bool MatteNamed() const { return mMatteNamed; }
  SInt32 GetLayerCount() const { return SInt32(mLayers.size()); }

  using CPixelEngine::GetChannelName;
  // Default channel names: "Channel 1", "Channel 2", ...
  void GetChannelName(SInt32 index, std::string& name) const {
    name = "Channel " + std::to_string(index + 1);
  }

  // Reads the '8BIM' records of the block of `length` bytes at `offset` into
  // the resource map (the first record of an id wins); the stream's
  // position is kept.
  // A length of 0 or less (the stream may then be null) reads the '8BIM'
  // resources of the current resource file instead.
  void ReadResources(LStream* stream, UInt32 offset, SInt32 length) {
    ps::ImageFileResources store(*this);
    if (!stream || length <= 0) {
      LDataStream none(nullptr, 0, LStream::kBigEndian);
      ps::ReadResources(none, offset, 0, store);
      return;
    }
    ps::ReadResources(*stream, offset, length, store);
  }

  // ---- Reading the layer and mask section ----
  // Reads `count` layer records from the source stream (which stands on
  // the first record), then their channel offsets.  `length` is the byte
  // length of what follows the layer count, `depth` the bits per sample.
  // The stream's marker is restored.  A failed channel-offset walk is kept
  // (ChannelOffsetsResult) and the layers are then not to be loaded.
  virtual void ReadLayerInfo(SInt32 length, SInt32 count, SInt32 depth);
  // An 'Lr16' block: its signed 16-bit layer count, then its records at 16
  // bits per sample.
  void Load16BitLayerInfo(LStream& stream, SInt32 length);
  // An 'LMsk' block: read and discarded.
  void LoadLayerMask(LStream& stream, SInt32 length);
  // A global 'Patt' block of `length` bytes at the stream's position: its
  // pattern records go into the file's pattern store.
  virtual void LoadPatterns(LStream& stream, SInt32 length);
  // A 'Pat2' block: accepted, nothing read.
  void LoadPat2Data(LStream& /*stream*/, SInt32 /*length*/) {}
  // Forgets every layer record and what they were summed up to.
  void DropLayers();
  // 0 when every layer's channel offsets were read; otherwise the code of
  // the walk that failed (3: a channel's offsets, 10: data past the end).
  SInt32 ChannelOffsetsResult() const { return mChannelOffsetsResult; }
  // True when the layers can be loaded: records read and every channel
  // located.
  bool LayersAreLoadable() const { return !mLayers.empty() && mChannelOffsetsResult == 0; }

  // The document's rectangle as the layer records see it while they are
  // read (a vector mask of a layer without bounds is scaled by it): what a
  // reader set with SetDocumentBounds, else the file's own bounds.
  CRect GetDocumentBounds() const;
  // The document's pixel mode as the layer records see it while they are
  // read (the channel mixer keeps it): what a reader set with
  // SetDocumentBounds, else the file's own mode.
  SInt32 GetDocumentMode() const { return mHasDocumentBounds ? mDocumentMode : SInt32(mode()); }
  void SetDocumentBounds(const CRect& bounds, SInt32 documentMode) {
    mDocumentBounds = bounds;
    mDocumentMode = documentMode;
    mHasDocumentBounds = true;
  }

  // ---- Layers ----
  void SetCurrentLayer(SInt32 index);
  SInt32 GetCurrentLayerIndex() const { return mCurrentLayer; }
  CLayerInfo* GetCurrentLayer() const;
  // The record at `index` (-1: the current one), or null.
  CLayerInfo* GetLayer(SInt32 index) const;
  unsigned char GetCurrentLayerMaskDefaultColor() const;
  void GetLayerInfo(LayerInfo& info, SInt32 index) const;
  SInt32 ProgressMax() const;
  UInt32 GetLayerType(SInt32 index) const;
  void GetLayerBounds(CRect& bounds, SInt32 index) const;
  SInt32 CountLayersOfType(UInt32 mask) const;
  void GetBlendingRanges(SInt32 index, BlendingRange& ranges) const;
  void MapLayerBlendModeUsage(UInt32 key);
  void MapAdjustmentLayer(UInt32 bits) { mAdjustmentMapping |= bits; }
  // Adds a layer's effect usage and size to the document's summary.
  void MapLayerEffects(UInt32 usage, SInt32 largestSize);

  // ---- Adjustment and fill settings of a layer ----
  // (bodies in photoshop/PSLayerGetters.cpp)  Each takes the layer's
  // position in the list, -1 for the current layer.  They do not check
  // that the layer is of the matching kind: another layer gives the
  // record's defaults.  Where no layer has the index, each answers as
  // noted.
  // The adjustment kind code (0 none, 2 to 15); 0.
  SInt32 GetAdjustmentLayerType(SInt32 index) const;
  // The curves record; the argument unchanged.
  void GetAdjustmentCurves(CurveMap& curves, SInt32 index) const;
  // True and the levels record, false when the layer has none; false.
  bool GetLevelRecord(levelRecordArray* levels, SInt32 index) const;
  // Both 0.
  void GetBrightnessContrast(SInt16& brightness, SInt16& contrast, SInt32 index) const;
  // The threshold level 0 to 255; 0.
  SInt32 GetThreshhold(SInt32 index) const;
  // The posterize level count; 255.
  SInt32 GetPosterisationLevel(SInt32 index) const;
  // Throws CLoggingException "GetMixingValues" / "unknown layer id".
  void GetMixingValues(mixingValues& values, SInt32 index) const;
  // True and the record (the target keeps its pad byte); false.
  bool GetColourBalance(ColourBalance& balance, SInt32 index) const;
  // True and the record, false when the layer has none; false.
  bool GetSelectiveColours(selectiveColour& selective, SInt32 index) const;
  // Throws CLoggingException "GetHueSaturationSettings" / "called with
  // invalid index to layer".
  void GetHueSaturationSettings(CHueSettings& hue, SInt32 index) const;
  // The layer's photo filter, no reference added; null.
  PhotoFilter* GetPhotoFilterRecord(SInt32 index) const;
  // True and the colour; false, the argument unchanged.
  bool GetSolidLayerInk(Ink& ink, SInt32 index) const;
  // True and both; false, both cleared.
  bool GetPatternNameAndID(std::wstring& name, std::string& id, SInt32 index) const;
  // True and the scale; false, scale 1.0.
  bool GetPatternScale(double& scale, SInt32 index) const;
  // True and the gradient record; false.
  bool GetGradientInfo(PSGradientInfo& gradient, SInt32 index) const;

  // ---- Objects of a layer, handed over ----
  // Each gives the caller the layer's object (the caller then owns it, or
  // its reference) and leaves none in the record: null for an index without
  // a layer, a layer without one, and on a second call.
  CLayerEffectsCollection* GetLayerEffects(SInt32 index);
  TypeLayerInfo* GetTypeLayerInfo(SInt32 index);
  CPath* GetVectorMask(SInt32 index);

  // ---- Pixels of the current layer ----
  // Writes channel `channel` of the current layer (-1 transparency, -2 user
  // mask, 0, 1, 2 ... colour) decoded and resampled to width x height as
  // rows of rowBytes bytes; answers true when the work was stopped.
  virtual bool GetCurrentLayerChannelData(LStream& out, SInt32 width, SInt32 height, SInt32 rowBytes,
                                          SInt32 channel, ProgressRate& progress) const;
  void GetCurrentLayerTile(CTile& tile) const;
  void ReadCurrentLayer(char* dst, SInt32 rowBytes, SInt32 firstRow, SInt32 endRow, SInt32 firstPlane,
                        SInt32 lastPlane) const;
  unsigned char GetUserMask(LStream& out, SInt32 position, SInt32 width, SInt32 height) const;
  // The user mask of layer `index` (-1 the current one) into memory: no
  // layer gives false, and a layer writes nothing and answers false.
  bool GetUserMask(unsigned char* dst, SInt32 width, SInt32 height, SInt32 index) const;
  // The same for the current layer into a handle: a null handle throws
  // CLoggingException "GetUserMask" ("parameter error"), a width or height
  // below 1 answers false; the handle's lock state is put back.
  bool GetUserMask(char** handle, SInt32 width, SInt32 height) const;
  SInt32 GetAlphaTileCount() const;
  // Tiles of the composite at the scaling factor: the file's own tiling at
  // 1.0, else the tiling of the description scaled (sides rounded half
  // away from zero).
  SInt32 GetCompositeTileCount() const;
  // Composite tile `index` (the caller owns it), read in composite mode;
  // the mode is switched off again afterwards, also on failure.
  std::unique_ptr<CTile> GetCompositeTile(SInt32 index) const;

  // ---- Summaries ----
  bool HasLayerEffects() const { return mEffectsMapping != 0; }
  bool HasDynamicFills() const { return mDynamicFills; }
  bool HasAdjustmentLayers() const { return mAdjustmentMapping != 0; }
  UInt32 GetEffectsMapping() const { return mEffectsMapping; }
  UInt32 GetBlendModeMapping() const { return mBlendModeMapping; }
  UInt32 GetAdjustmentMapping() const { return mAdjustmentMapping; }
  SInt32 GetMaximumEffectSize() const { return mMaximumEffectSize; }
  LStream* GetSourceStream() const { return mStream; }
  void SetScalingFactor(double f) { mScalingFactor = f; }
  double GetScalingFactor() const { return mScalingFactor; }
  void SetCompositeMode(bool on) const { mCompositeMode = on; }
  bool GetCompositeMode() const { return mCompositeMode; }
  virtual bool CompositeIsPresent() const { return false; }
  // The duotone record of the document, handed to the caller; none here.
  virtual DuotoneInfo* ReleaseDuotoneInformation() { return nullptr; }

  // The name of path resource 2000 + i: 0 on success.
  SInt32 GetLayeredClippingPathName(SInt32 index, std::string& name) const {
    return GetResourceName(SInt16(2000 + index), name) ? 0 : -1;
  }

  // A new path (the caller owns it) from the Photoshop path records of
  // resource 2000 + i, for the image's width and height; an empty path when
  // that resource does not exist.
  CPath* ReleaseLayeredClippingPath(SInt32 index) const {
    CPath* path = new CPath();
    SInt32 length = 0;
    auto_data<char> data(GetResource(UInt32(2000 + index), length));
    if (data.get() && length > 0)
      path->ReadPShopPath(reinterpret_cast<const unsigned char*>(data.get()), length, width(), height());
    return path;
  }

  // A caller-owned tile of the alpha samples of band n; none here.
  virtual CTile* GetAlphaTile(SInt32 /*n*/) const { return nullptr; }

  // ---- Fill settings in Photoshop form ----
  // '8BIM' 'SoCo', the body's length and the body: descriptor version 16,
  // an empty class name (length 1, one zero unit) and a root holding the
  // ink under 'Clr ' (a grey ink as the RGB grey of its level).  The body is
  // measured in a handle stream of the target's byte order; no padding.
  static void ExportSolidColorToPhotoshop(LStream& out, const Ink& ink);
  // '8BIM' 'PtFl', the length and the body in the same frame: a root
  // holding, when the scale is not 0, the scale in percent ('Scl '), then
  // the pattern ('Ptrn': its name 'Nm  ' and id 'Idnt').
  static void ExportPatternToPhotoshop(LStream& out, const std::wstring& name, std::string id, double scale);
  // '8BIM' 'GdFl', the length (padded to a multiple of 4) and the body:
  // descriptor version 16 in the target's byte order, then, big-endian as in
  // every document, a root holding the gradient as a gradient fill is
  // stored: 'Angl' (degrees), 'Type' ('GrdT': 'Lnr ', 'Rdl ', 'Angl',
  // 'Rflc' or 'Dmnd'), 'Grad' (a 'Grdn' object named "Custom" with the form
  // 'CstS', the smoothness 'Intr' 4096, the colour stops 'Clrs' and the
  // opacity stops 'Trns'), 'Rvrs', 'Dthr', 'Algn' and 'Scl ' (percent).
  // Stop colours go in their ink's own class (RGB, CMYK, grey, Lab or HSB;
  // any other ink as its RGB colour).
  static void ExportGradientToPhotoshop(LStream& out, const PSGradientInfo& gradient);

  // ==== Image-resource getters (bodies in photoshop/PSResourceGetters.cpp) ====
  // Each reads one resource of the store; absent resources give defaults.
  ps::ResourceContext GetResourceContext() const;
  double GetResolution() const;
  virtual void GetWidthHeightMeasurementUnits(ps::TUnitOfMeasurement& width, ps::TUnitOfMeasurement& height);
  SInt32 GetGlobalAngle() const;
  SInt32 GetGlobalAltitude() const;
  SInt32 GetColorSamplerCount() const;
  void GetWorkflowURL(std::wstring& url) const;
  bool GetCaption(std::string& caption) const;
  SInt32 GetBackgroundColor(CColorInfo& colour) const;
  SInt32 GetSizeOfICCProfile() const;
  bool GetICCProfile(unsigned char** data, SInt32& size) const;
  SInt32 GetSliceCount() const;
  void GetSliceResName(std::wstring& name) const;
  bool GetSliceByIndex(Slice& slice, SInt32 index) const;
  GuideInfoObj* GetGridAndGuidesInfo() const;
  SInt32 GetTotalClippingPathCount() const;
  SInt32 GetClippingPathName(SInt32 index, std::string& name) const override;
  CPath* ReleaseClippingPath(SInt32 index) const override;
  CPath* GetWorkingPath() const;
  void GetNameOfCurrentClippingPath(std::string& name) const override;
  void GetResourceChannelName(SInt32 index, std::string& name) const;
  using CPixelEngine::GetChannelUnicodeName;
  void GetChannelUnicodeName(SInt32 index, CUniString& name) const;
  bool GetChannelDisplayColour(SInt32 index, CColorInfo& colour, double& opacity) const;
  void LoadTxt2Data(LStream& /*stream*/, SInt32 /*length*/) {}
  // The matte-named flag that the getters use; the layer-record reader
  // sets it.
  void SetMatteNamed(bool on) { mMatteNamed = on; }
  // ==== end of the image-resource getters ====

protected:
  void SetChannelCount(SInt16 n) { mChannelCount = n; }
  void SetPrimaryChannelCount(SInt32 n) { mPrimaryChannels = n; }
  void SetFirstAlphaIsMatte(bool on) { mFirstAlphaIsMatte = on; }

  double mScalingFactor = 1.0;
  std::vector<std::unique_ptr<CLayerInfo>> mLayers;
  SInt32 mCurrentLayer = 0;
  SInt32 mPrimaryChannels = 1;
  SInt16 mChannelCount = 0;
  bool mDynamicFills = false;
  bool mFirstAlphaIsMatte = false;
  bool mMatteNamed = false;
  UInt32 mAdjustmentMapping = 0;
  UInt32 mBlendModeMapping = 0;
  UInt32 mEffectsMapping = 0;
  SInt32 mMaximumEffectSize = 0;
  mutable bool mCompositeMode = false;
  SInt32 mChannelOffsetsResult = 0;
  CRect mDocumentBounds{0, 0, 0, 0};
  SInt32 mDocumentMode = 0;
  bool mHasDocumentBounds = false;
};

// The writers of the fill blocks under the names the engine's code has used
// (CLayeredImageFile::ExportSolidColorToPhotoshop and ExportPatternToPhotoshop).
namespace psfill {
void ExportSolidColorToPhotoshop(LStream& out, const Ink& ink);
void ExportPatternToPhotoshop(LStream& out, const std::wstring& name, const std::string& id, double scale);
}  // namespace psfill
