// One layer record of a Photoshop layer and mask section: the layer's
// rectangle, channel list, blend key, opacity, flags, mask data, blending
// ranges, name and the additional layer information blocks; and, per
// channel, where its compressed pixels lie and how they decode.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/CRect.h"
#include "photoshop/PSLayerRecords.h"
#include "toolbox/MacTypes.h"

class CLayeredImageFile;
class CHueSettings;
class CLayerEffectsCollection;
class CPath;
class TypeLayerInfo;
class TypeWarp;
class ColourBalance;
class CurveMap;
class Inflater;
class Ink;
class LStream;
class PSGradientInfo;
class PhotoFilter;
class levelRecordArray;
class mixingValues;
class selectiveColour;
struct ProgressRate;
namespace ps {
struct GradientFillSettings;
struct LayerAdjustments;
}  // namespace ps

// The layer mask data of a record.
class LayerMaskInfo {
public:
  // Reads `length` bytes of mask data; the stream ends right after them.  A
  // length of 15 or less reads nothing.
  void Load(LStream& in, SInt32 length);

  CRect GetBounds() const { return mBounds; }
  double Width() const { return mBounds.Width(); }
  double Height() const { return mBounds.Height(); }
  double Right() const { return mBounds.right; }
  double Bottom() const { return mBounds.bottom; }
  bool IsEmpty() const { return mBounds.IsEmpty(); }
  double EnclosingWidth() const { return mEnclosing.Width(); }
  double EnclosingHeight() const { return mEnclosing.Height(); }
  unsigned char GetDefaultColor() const { return mDefaultColor; }
  bool LayerMaskIsLinked() const { return (mFlags & 1) == 0; }
  bool LayerMaskIsEnabled() const { return (mFlags & 2) == 0; }
  bool InvertLayerMaskForBlending() const { return (mFlags & 4) != 0; }
  unsigned char GetFlags() const { return mFlags; }
  unsigned char GetRealFlags() const { return mRealFlags; }
  unsigned char GetRealBackground() const { return mRealBackground; }
  CRect GetEnclosingBounds() const { return mEnclosing; }

private:
  CRect mBounds{0, 0, 0, 0};
  CRect mEnclosing{0, 0, 0, 0};
  unsigned char mDefaultColor = 0;
  unsigned char mFlags = 0;
  unsigned char mRealFlags = 0;
  unsigned char mRealBackground = 0;
};

// One stored blend-if range: source quadruple, then destination quadruple.
struct blendRange {
  unsigned char source[4] = {0, 0, 255, 255};
  unsigned char destination[4] = {0, 0, 255, 255};
};

// The blending ranges of a record as read: the composite range and the
// channel ranges in file order.
struct CLayerBlendRanges {
  explicit CLayerBlendRanges(const blendRange& composite) : mComposite(composite) {}
  void AppendBlendRange(const blendRange& r) { mChannels.push_back(r); }
  blendRange mComposite;
  std::vector<blendRange> mChannels;
};

// One channel of a layer record.
class channelInfo {
public:
  // The largest channel side the reader accepts, in pixels.
  static constexpr SInt32 kMaxSide = 300000;

  channelInfo(SInt16 id, SInt32 length, double width, double height);
  ~channelInfo();
  channelInfo(const channelInfo&) = delete;
  channelInfo& operator=(const channelInfo&) = delete;

  // Sizes below 0 throw CLoggingException "SetDimensions" / "illegal dimension".
  void SetDimensions(double width, double height);

  // Reads the compression code (and, for RLE, the row counts of `rect`'s
  // rows) at the stream's position; the stream is left on the first data
  // byte.  Answers 0; failures are exceptions.
  SInt32 ReadChannelOffsets(LStream& s, const CRect& rect, SInt32 depth);

  // Decodes the area `rect` (output pixels) and writes `rows` rows of
  // `rowBytes` bytes to `out`, at `position` when it is 0 or more.
  void ReadRect(const CLayeredImageFile* file, LStream& out, SInt32 position, const CRect& rect, SInt32 rowBytes,
                SInt32 rows);
  // Decodes the area `rect` into memory, one row per `rowBytes`.
  void ReadRect(const CLayeredImageFile* file, unsigned char* dst, const CRect& rect, SInt32 rowBytes);
  // Rows firstRow to endRow - 1 into dst, rowBytes apart, each of
  // sourceRowBytes bytes at most.
  void ReadLines(const CLayeredImageFile* file, char* dst, SInt32 rowBytes, SInt32 firstRow, SInt32 endRow,
                 SInt32 sourceRowBytes);

  bool IsColourChannel() const { return mID >= 0; }
  bool IsTransparencyMatte() const { return mID == -1; }
  bool IsUserMask() const { return mID == -2; }
  bool IsClippingMask() const { return mID == -3; }
  SInt32 GetWidth() const { return mWidth; }
  SInt32 GetHeight() const { return mHeight; }
  SInt32 GetDepth() const { return mDepth; }
  SInt32 GetDataSetSize() const { return mDataSetSize; }
  SInt32 GetDataOffset() const { return mDataOffset; }
  SInt32 GetLength() const { return mLength; }
  SInt32 GetCompression() const { return mCompression; }
  SInt16 GetPhotoshopChannelID() const { return mID; }
  const std::vector<UInt16>& GetRowCounts() const { return mRowCounts; }

private:
  class RowDecoder;
  // Decodes output row by output row: `emit` is given each row of rowBytes.
  template <class Emit>
  void Decode(const CLayeredImageFile* file, const CRect& rect, SInt32 rowBytes, SInt32 rows, bool streamMap,
              Emit&& emit);

  SInt32 mWidth;
  SInt32 mHeight;
  SInt32 mDepth = -1;
  std::unique_ptr<Inflater> mInflater;
  SInt32 mDataOffset = -1;
  SInt32 mDataSetSize = 0;
  SInt32 mLength;
  std::vector<UInt16> mRowCounts;
  std::vector<SInt64> mRowStarts;  // RLE: offset of each row in the data, plus the end
  SInt32 mCompression = -1;
  SInt16 mID;
};

class CLayerInfo {
public:
  explicit CLayerInfo(SInt32 depth);
  ~CLayerInfo();
  CLayerInfo(const CLayerInfo&) = delete;
  CLayerInfo& operator=(const CLayerInfo&) = delete;

  // Reads one layer record from the file's source stream at its position;
  // the stream is left at the end of the record's extra data.
  void Initialise(CLayeredImageFile* file);
  // Notes where each channel's data lies and skips it: 0 when every
  // channel's offsets were read, 3 when a channel's could not be, 10 when a
  // channel's data runs past the stream.
  SInt32 ReadChannelOffsets(LStream& s);

  void GetName(std::string& name) const { name = mName; }
  void GetUnicodeName(std::wstring& name) const { name = mUnicodeName; }
  const CRect& GetBounds() const { return mBounds; }
  const LayerMaskInfo& GetMask() const { return mMask; }
  CRect GetLayerMaskBounds() const { return mMask.GetBounds(); }
  bool LayerMaskIsLinked() const { return mMask.LayerMaskIsLinked(); }
  bool LayerMaskIsEnabled() const { return mMask.LayerMaskIsEnabled(); }
  bool InvertLayerMaskForBlending() const { return mMask.InvertLayerMaskForBlending(); }
  unsigned char GetMaskDefaultColor() const { return mMask.GetDefaultColor(); }
  bool IsGroupedWithPrevious() const { return mClipping == 1; }
  UInt32 GetBlendKey() const { return mBlendKey; }
  unsigned char GetOpacity() const { return mOpacity; }
  unsigned char GetFlags() const { return mFlags; }
  bool IsVisible() const { return mVisible; }
  bool IsPixelDataIrrelevant() const { return mPixelDataIrrelevant; }
  bool IsTransparencyProtected() const { return mTransparencyProtected; }
  bool IsCompositeProtected() const { return mCompositeProtected; }
  bool IsPositionProtected() const { return mPositionProtected; }

  bool IsEffectsLayer() const { return mEffectsLayer; }
  UInt32 GetEffectsUsage() const { return mEffectsUsage; }
  SInt32 GetMaximumEffectSize() const { return mLargestEffectSize; }
  // Records what the effect set read from the layer's 'lrFX' block holds.
  void SetEffectsSummary(bool effectsLayer, UInt32 usage, SInt32 largestSize);
  bool IsAdjustmentLayer() const { return mAdjustmentLayer; }
  bool IsDynamicFillLayer() const { return mDynamicFill; }
  bool HasTypeRecord() const { return mHasTypeRecord; }
  SInt32 GetAdjustmentType() const { return mAdjustmentKind; }
  SInt16 GetPosterisationLevel() const { return mPosterizeLevel; }
  void GetBrightnessContrast(SInt16& brightness, SInt16& contrast) const {
    brightness = mBrightness;
    contrast = mContrast;
  }
  unsigned char GetThreshhold() const { return static_cast<unsigned char>(mThreshold & 0xFF); }
  UInt32 GetLayerType() const { return mNameSourceKey; }
  bool IsHiddenSetLayer() const { return mNameSourceKey == 'lset'; }
  SInt32 GetLayerID() const { return mLayerID; }
  unsigned char GetKnockout() const { return mKnockout; }
  bool GetBlendClippedElements() const { return mBlendClippedElements; }
  bool GetBlendInteriorElements() const { return mBlendInteriorElements; }
  unsigned char GetFillOpacity() const { return mFillOpacity; }
  const std::vector<SInt32>& GetRestrictedChannels() const { return mRestrictedChannels; }
  UInt32 GetDividerBlendKey() const { return mDividerBlendKey; }
  SInt32 GetDividerType() const { return mDividerType; }
  SInt32 GetForeignEffectID() const { return mForeignEffectID; }
  const SInt16* GetSheetColour() const { return mSheetColour; }
  void GroupWithLayer(SInt16 link) { mGroupLink = link; }

  // The body of the last block of `key` the record carried (the blocks
  // other readers interpret: effects, type, vector mask, adjustment and fill
  // settings); null when the record had none.
  const std::vector<unsigned char>* GetBlock(UInt32 key) const;

  // ---- Adjustment and fill settings (copies of the stored records) ----
  void GetHueSaturationSettings(CHueSettings& hue) const;
  void GetMixingValues(mixingValues& values) const;
  void GetColourBalance(ColourBalance& balance) const;
  void GetGradientInfo(PSGradientInfo& gradient) const;
  // What the gradient fill's descriptor and the gradient map's header say
  // beyond the stops.
  const ps::GradientFillSettings& GetGradientFillSettings() const;
  void GetAdjustmentCurves(CurveMap& curves) const;
  void GetSolidLayerInk(Ink& ink) const;
  void GetPatternNameAndID(std::wstring& name, std::string& id) const;
  double GetPatternScale() const;
  // The levels record when the layer has one: assigned to *out, true.
  bool GetLevelRecord(levelRecordArray* out) const;
  // (length - 2) / 10 of the last 'levl' block.
  SInt32 GetLevelsCount() const;
  // The selective-colour record when the layer has one: copied, true.
  bool GetSelectiveColours(selectiveColour& out) const;
  // Reads a photo-filter body into the layer's filter, made when it has
  // none.
  void ReadPhotoFilter(LStream& in);
  // The layer's photo filter, or null; no reference is added for the
  // caller.
  PhotoFilter* GetPhotoFilterRecord() const;

  // ---- Objects the blocks make ----
  // A 'vmsk' block of `length` bytes: the path records become the layer's
  // vector mask, their coordinates fractions of the layer's rectangle, else
  // its mask's, else `documentBounds`.  A block of 8 bytes or less keeps
  // the mask as it was.
  void ReadVectorMask(LStream& in, SInt32 length, const CRect& documentBounds);
  // An 'Anno' block: its annotations are read and passed over.
  void ReadAnnotations(LStream& in);
  // A 'shmd' block: read and passed over.
  void ReadMetaData(LStream& in);
  // An 'fxrp' block: the two doubles of the reference point.
  void ReadReferencePoint(LStream& in);
  void GetReferencePoint(double& x, double& y) const;
  // An 'lfx2' block: the usage mask of the object-based effects beyond the
  // 'lrFX' kinds (0x100 scale, 0x200 satin, 0x400 gradient overlay, 0x800
  // pattern overlay).
  UInt32 ReadLayerEffects2(LStream& in);
  // A 'Patt' block inside the record: the pattern headers are walked and
  // nothing is kept.  A header shorter than itself or reaching past the
  // block is refused (CLoggingException "read", PShopPattern).
  void ReadPatterns(LStream& in);
  // A 'TySh' block (the type tool object setting): when it carries a warp,
  // the record keeps the warp (GetTypeWarp); nothing else stays.
  void ReadTypeToolObjectSetting(LStream& in);
  // The warp kept from a 'TySh' block, no reference added; null when none.
  TypeWarp* GetTypeWarp() const;
  // Each hands its object to the caller (who then owns the reference) and
  // keeps none; null when there is none.
  CPath* ReleaseVectorMask();
  CLayerEffectsCollection* ReleaseLayerEffects();
  TypeLayerInfo* ReleaseTypeLayerInfo();
  // The objects still held, no reference added.
  const CPath* GetVectorMask() const;
  const CLayerEffectsCollection* GetLayerEffects() const;
  const TypeLayerInfo* GetTypeLayerInfo() const;

  bool HasTransparencyChannel() const;
  bool HasUserTransparencyMask() const;
  bool HasClippingMask() const;
  SInt32 GetScanlineCount() const;
  SInt32 GetChannelCount() const { return SInt32(mChannels.size()); }
  channelInfo* GetChannel(SInt32 index) const { return mChannels[size_t(index)].get(); }
  channelInfo* FindChannel(SInt32 id) const;
  void ClearChannelInfo() { mChannels.clear(); }
  SInt32 GetChannelDepth() const { return mDepth; }

  // The record's ranges in engine form; default ranges when it has none.
  void GetBlendingRanges(BlendingRange& ranges) const;
  const CLayerBlendRanges* GetStoredBlendingRanges() const { return mBlendRanges.get(); }

  // Decodes the channel of Photoshop id `channelId` over (0, 0)-(width,
  // height) into `out`, then reports the channel's rows; answers true when
  // the progress callback asked to stop.
  bool GetChannelData(const CLayeredImageFile* file, LStream& out, SInt32 width, SInt32 height, SInt32 rowBytes,
                      SInt32 channelId, ProgressRate& progress) const;
  // The tile's buffer from the colour channels and the transparency.
  void GetTile(const CLayeredImageFile* file, class CTile* tile) const;
  // Line reading of several planes.
  void ReadLines(const CLayeredImageFile* file, char* dst, SInt32 rowBytes, SInt32 firstRow, SInt32 endRow,
                 SInt32 firstPlane, SInt32 lastPlane) const;
  // The user mask over (0, 0)-(width, height) into `out`; answers the
  // mask's default colour.
  unsigned char GetUserMask(const CLayeredImageFile* file, LStream& out, SInt32 position, SInt32 width,
                            SInt32 height) const;
  // The memory form writes nothing and answers false.
  bool GetUserMask(const CLayeredImageFile* file, unsigned char* dst, SInt32 width, SInt32 height) const;

private:
  void ReadBlock(CLayeredImageFile* file, UInt32 key, SInt32 length, LStream* body);
  void SetAdjustment(CLayeredImageFile* file, SInt32 kind, UInt32 usage);

  CRect mBounds{0, 0, 0, 0};
  std::vector<std::unique_ptr<channelInfo>> mChannels;
  std::unique_ptr<CLayerBlendRanges> mBlendRanges;
  std::string mName;
  std::wstring mUnicodeName;
  UInt32 mBlendKey = 0;
  UInt32 mNameSourceKey = 0x3F3F3F3F;
  LayerMaskInfo mMask;
  SInt32 mDepth;
  std::vector<SInt32> mRestrictedChannels;
  std::map<UInt32, std::vector<unsigned char>> mBlocks;
  std::unique_ptr<ps::LayerAdjustments> mAdjustments;
  SInt16 mBrightness = 0;
  SInt16 mContrast = 0;
  SInt32 mLayerID = -3;
  UInt32 mDividerBlendKey = 'norm';
  SInt16 mSheetColour[4] = {0, 0, 0, 0};
  SInt32 mGroupLink = -1;
  SInt32 mForeignEffectID = 0;
  SInt32 mDividerType = 0;
  SInt32 mAdjustmentKind = 0;
  SInt16 mPosterizeLevel = 0;
  unsigned char mOpacity = 255;
  unsigned char mClipping = 0;
  unsigned char mFlags = 0;
  UInt16 mThreshold = 0;
  UInt32 mEffectsUsage = 0;
  SInt32 mLargestEffectSize = 0;
  bool mVisible = true;
  bool mHasTypeRecord = false;
  bool mEffectsLayer = false;
  bool mAdjustmentLayer = false;
  bool mDynamicFill = false;
  bool mPixelDataIrrelevant = false;
  bool mTransparencyProtected = false;
  bool mCompositeProtected = false;
  bool mPositionProtected = false;
  unsigned char mKnockout = 0;
  bool mBlendClippedElements = false;
  bool mBlendInteriorElements = false;
  unsigned char mFillOpacity = 255;
};
