// The base of every layer of an image engine: what all layer kinds share
// (id, bounds, names, visibility, selection, opacities, blend mode and the
// table of blend procedures it selects, the effect set and its parameters,
// clipping paths, blend-if ranges, layer type, spot-colour channels, keyed
// opaque data of other parts, a cached preview tile and the three
// effect-visibility bits), and the marking of the engine's tile cache that
// a change of the layer makes dirty, widened by the reach of its effects.
//
// The layer takes no engine guards: the engine's public operations take them
// before they reach a layer.  The engine holds its layers through the
// counted (ILayer) side and lets them go with Release.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "BlendCalcs/BlendCalcs.h"
#include "channels/IChannelEngine.h"
#include "channels/SChannelCacheInfo.h"
#include "channels/TImageEngineError.h"
#include "effects/EffectTypes.h"
#include "engine/EngineIdentifiers.h"
#include "engine/LayerRecords.h"
#include "foundation/CRect.h"
#include "foundation/IUnknown.h"
#include "foundation/LStreamable.h"
#include "foundation/TAggregator.h"
#include "pixels/PixelMode.h"
#include "toolbox/MacTypes.h"

class CColorInfo;
class CLayerEffectsCollection;
class CMatrix;
class CPath;
class CPixelEngine;
class CPrivateImageEngine;
class CTile;
class CUniString;
class Ink;
class LStream;
class PSContour;
class SChannelInfo;
namespace imageengine {
struct ProgressRate;
}

// A quarter turn of a layer.
enum T90Rotation : SInt32 { k90Clockwise = 0, k90AntiClockwise = 1, k180 = 2 };

// The layer interface the engine holds its layers by; adds nothing to the
// counted interface.
class ILayer : public IUnknown {
public:
  virtual ~ILayer() = default;
};

// The procedure slots of a layer: 0 to 26 layer procedures by TBlendMode,
// 27 to 53 effect procedures by 27 + TBlendMode.
struct LayerBlendProcs {
  enum : SInt32 { kModes = 27, kSlots = 54 };
  LayerBlendProc layer[kModes] = {};
  EffectBlendProc effect[kModes] = {};
};

// Fills the table for an engine of `depth`: at depth 16 only the normal
// 16-bit procedure, otherwise the procedure of each mode (slot 20 and effect
// slots 17 to 20 stay empty).  The vector-unit flag selects nothing.
void DefaultBlendProcs(LayerBlendProcs& procs, bool hasVectorUnit, SInt32 depth);

// The Photoshop blend key of a mode ('norm' for a mode without one), and the
// mode of a key (any unknown key gives normal).
TLayeredBlendMode PhotoshopBlendKey(SInt32 mode);
SInt32 BlendModeFromPhotoshopKey(TLayeredBlendMode key);

class CLayer : public IChannelLayer, public LStreamable, public TAggregator<ILayer> {
public:
  // Layer types answered by Type().
  enum : SInt32 {
    kBaseLayer = 0,
    kImageLayer = 2,
    kHueLayer = 4,
    kLevelsLayer = 5,
    kCurvesLayer = 6,
    kInvertLayer = 7,
    kPosterizeLayer = 8,
    kThresholdLayer = 9,
    kBrightnessLayer = 10,
    kChannelMixerLayer = 11,
    kColourBalanceLayer = 12,
    kSelectiveColourLayer = 13,
    kPatternFillLayer = 14,
    kGradientFillLayer = 15,
    kSolidColourLayer = 16,
    kPhotoFilterLayer = 17,
    kSpotLayer = 18
  };
  // Effect-visibility bits.
  enum : UInt32 { kUnderEffectsVisible = 1, kLayerContentVisible = 2, kOverEffectsVisible = 4 };

  // A spot-colour channel: its record (owned) and the store key of its
  // pixels (-1 = none).
  struct TSpotInfo {
    SChannelInfo* info = nullptr;
    SInt32 key = -1;
  };

  // With an engine: a new id from it and the blend procedures of its depth;
  // without one the id stays -1 and the table is that of depth 8.
  explicit CLayer(CPrivateImageEngine* engine);
  ~CLayer() override;
  CLayer(const CLayer&) = delete;
  CLayer& operator=(const CLayer&) = delete;

  // ---- Counting (the ILayer side) ----
  using TAggregator<ILayer>::AddRef;
  using TAggregator<ILayer>::Release;

  // ---- Stream (each kind streams itself; the base writes nothing) ----
  void read(LStream& in) override;
  void write(LStream& out) const override;

  // ---- Virtual operations of every kind ----
  virtual void TransferOwnerShip(CLayer& from);
  CRect Bounds() const override { return mBounds; }
  virtual void Hide() { mVisible = false; }
  virtual void GetLayerInfo(LayerInfo& info) const;
  SInt32 GetMatteChannel() const override { return mMatteChannel; }
  virtual void Rotate(T90Rotation rotation);
  virtual void Rotate(SInt32 cx, SInt32 cy, double degrees);
  virtual void Transform(const CMatrix& m);
  virtual void ModeSwitch(PixelMode from, PixelMode to);
  virtual TImageEngineError ReplacePixels(const CPixelEngine* source, SInt32 adapter, TCanvasAnchor anchor);
  virtual void SetCanvasSize(SInt32 width, SInt32 height, char fill, TCanvasAnchor anchor);
  // Combines another layer into this one; answers whether pixels were
  // combined.  The base refuses with CException.
  virtual bool Merge(CLayer* other);
  virtual void Scale(double xscale, double yscale, imageengine::ProgressRate* rate) = 0;
  virtual void CalcRangesInMask(const BlendInfo& source, const BlendInfo& destination,
                                unsigned char* mask) const = 0;
  virtual void Blend(SInt32 mode, const BlendInfo& source, const BlendInfo& destination, unsigned char* mask,
                     bool flag) const = 0;
  virtual SInt32 ExportToPhotoShop(LStream& out, SInt32 index, TPhotoShopExportVersion version,
                                   bool flag) const = 0;
  virtual void ExportChannelsToPhotoShop(LStream& out, SInt32 index, TPhotoShopExportVersion version) const;
  virtual void ReleaseChannelPointers() {}
  virtual void GetLockedChannelPointers(unsigned char** pointers) { (void)pointers; }
  virtual void GetLockedChannelPointers(const unsigned char** pointers) { (void)pointers; }
  // The store key of spot channel `index`; out of range throws
  // CLoggingException "GetSpotChannelID".
  SInt32 GetSpotChannelID(SInt32 index) const override;
  // The key of the first spot channel of that name, -1 when none.
  virtual SInt32 GetSpotChannelID(const std::string& name) const;

  // ---- The channel store's view (a layer without pixels has none) ----
  SInt32 Channels() const override { return 0; }
  SInt32 operator[](SInt32 index) const override;
  SInt32 GetNumberOfPrimaryChannels() const override { return 0; }
  SInt32 GetPrimaryChannel(SInt32 index) const override { return (*this)[index]; }
  SInt32 MakeMatteChannel(UInt16 fill) override;
  // The layer an alias layer shows; an invalid id for every other kind.
  virtual CLayerID TargetLayerID() const { return CLayerID(); }

  // ---- Attributes ----
  CLayerID ID() const { return mID; }
  const CLayerID& GetLayerID() const { return mID; }
  void Show() { mVisible = true; }
  bool IsVisible() const override { return mVisible; }
  bool IsSelected() const { return mSelected; }
  void SetSelected(bool selected) { mSelected = selected; }
  bool IsAlias() const { return mAlias; }
  bool IsSet() const { return mSet; }
  bool IsSampleLayer() const { return mSampleLayer; }
  bool GetGroupWithPreviousState() const { return mGroupedWithPrevious; }
  bool IsComposite() const { return mComposite; }
  void SetComposite() { mComposite = true; }
  void SetComposite(bool composite) { mComposite = composite; }
  SInt32 Type() const { return mLayerType; }
  void SetIsSpotLayer() { mLayerType = kSpotLayer; }
  bool IsSpotLayer() const { return mLayerType == kSpotLayer; }
  bool IsImageLayer() const override { return mImageLayerFlag && !mSet; }
  bool IsEffectsLayer() const { return mEffectsLayer; }
  bool GetFurtherFlag() const { return mFurtherFlag; }

  const CRect* GetClipRect() const { return &mClipRect; }
  void SetClipRect(const CRect& r) { mClipRect = r; }
  void SetBounds(const CRect& bounds) { mBounds = bounds; }

  // Neither moves the clip rectangle, the clipping paths or spot channels.
  void Move(SInt32 dx, SInt32 dy);
  void MoveTo(SInt32 x, SInt32 y);

  double Opacity() const { return mOpacity; }
  // Ignored outside 0.0 ... 1.0 (and for NaN).
  void SetOpacity(double value);
  unsigned char GetFillOpacity() const { return mFillOpacity; }
  void SetFillOpacity(unsigned char value);
  double GetFillOpacityPercentage() const { return mFillOpacity / 255.0; }
  void SetFillOpacityPercentage(double p);

  SInt32 Mode() const { return mBlendMode; }
  // Modes 0 to 26; any other value is taken as normal.
  void SetMode(SInt32 mode);
  // The procedure of slot `mode` (0 to 53), or of the layer's mode for -1.
  // Every slot answers a procedure: an empty slot (a 16-bit layer's other
  // modes, mode 20, effect slots 17 to 20) answers normal of the depth.
  LayerBlendProc BlendFunction(SInt32 mode) const;
  EffectBlendProc EffectBlendFunction(SInt32 slot) const;
  // Folds the blend-if ranges into the mask, then blends.
  void BlendWithRanges(SInt32 mode, const BlendInfo& source, const BlendInfo& destination, unsigned char* mask,
                       bool flag) const;
  void SetBlendingRange(const BlendingRange& ranges) { mBlendingRanges = ranges; }
  const BlendingRange& GetBlendingRange() const { return mBlendingRanges; }

  void GetName(std::string& name) const { name = mName; }
  void SetName(const std::string& name) { mName = name; }
  void GetUnicodeName(std::wstring& name) const { name = mUnicodeName; }
  void SetUnicodeName(const std::wstring& name) { mUnicodeName = name; }
  // The string's UTF-16 units, one wide character each.
  void SetUnicodeName(const CUniString& name);
  // The text read as Mac OS Roman.
  void SetUnicodeName(const std::string& text);

  bool GetUnderEffectsVisible() const { return (mEffectVisibility & kUnderEffectsVisible) != 0; }
  bool GetLayerContentVisible() const { return (mEffectVisibility & kLayerContentVisible) != 0; }
  bool GetOverEffectsVisible() const { return (mEffectVisibility & kOverEffectsVisible) != 0; }
  bool SetUnderEffectsVisible(bool on) { return SetVisibilityBit(kUnderEffectsVisible, on); }
  bool SetLayerContentVisible(bool on) { return SetVisibilityBit(kLayerContentVisible, on); }
  bool SetOverEffectsVisible(bool on) { return SetVisibilityBit(kOverEffectsVisible, on); }

  // Adopts the caller's reference; the old set is released; the preview
  // tile stays when the two sets are equal.  Null removes the set.
  void SetLayerEffects(CLayerEffectsCollection* set);
  // A new copy the caller owns, or null.
  CLayerEffectsCollection* GetLayerEffects() const;
  // The set itself (not a copy), or null; the layer keeps it.
  const CLayerEffectsCollection* EffectSet() const { return mEffects; }

  void SetTypeLayerInfo(TypeLayerInfo* info);
  const TypeLayerInfo* GetTypeLayerInfo() const { return mTypeLayerInfo; }

  CTile* GetPreviewTile() const { return mPreviewTile; }
  void SetPreviewTile(CTile* tile);

  // ---- Clipping paths ----
  void AppendClippingPath(const CPath* path);
  void ClearClippingPaths();
  void TransferClippingPaths(CLayer& from);
  SInt32 GetClippingPathCount() const { return SInt32(mClippingPaths.size()); }
  CPath* GetClippingPath(SInt32 index) const;
  CPath* GetCurrentClippingPath() const;
  SInt32 GetCurrentClippingPathIndex() const { return mCurrentClippingPath; }
  void SetCurrentClippingPath(SInt32 index);

  // ---- Spot channels ----
  // Makes an 8-bit channel of the layer's size for `info` (the layer takes
  // it); a position of -1 or past the end appends.
  void AddSpotChannelRecord(SChannelInfo* info, SInt32 position);
  SInt32 CountSpotChannels() const { return SInt32(mSpots.size()); }
  SChannelInfo* GetSpotChannel(SInt32 index) const;
  SInt32 GetSpotChannelKeyByName(const std::string& name) const { return GetSpotChannelID(name); }
  TImageEngineError GetSpotChannelPixels(const CRect& area, const std::string& name, LStream** out, SInt32 rowBytes,
                                         unsigned char flag);
  void ClearSpotInfo();

  // ---- Keyed data of other parts ----
  // Stores the whole stream (whatever its marker); an empty stream removes
  // the key.  A buffer that cannot be had throws the memory error.
  void SetLayerData(UInt32 key, LStream& stream);
  // Writes the stored bytes at the marker and sets the marker back, so that
  // the caller reads them next; false when the key has no entry.
  bool GetLayerData(UInt32 key, LStream& stream) const;
  void RemoveLayerData(UInt32 key) { mLayerData.erase(key); }

  // ---- Dirty marking ----
  // Marks the layer's area (the engine's when the layer is empty) and the
  // reach of each enabled effect dirty in the engine's tile cache.  An
  // enabled shadow whose angle or distance cannot be read throws
  // CLoggingException "GetDirtyRectangles".
  void GetDirtyRectangles() const;

  CPrivateImageEngine* Engine() const { return mEngine; }

  // ---- Effect parameters (forwarded to the effect set; false without one) ----
  bool IsOuterShadowEnabled(bool& on) const;
  bool EnableOuterShadow(bool on);
  bool GetOuterShadowBlendMode(TBlendMode& mode) const;
  bool SetOuterShadowBlendMode(TBlendMode mode);
  bool GetOuterShadowBlendColor(Ink& ink) const;
  bool SetOuterShadowBlendColor(const Ink& ink);
  bool GetOuterShadowBlendColor(CColorInfo& colour) const;
  bool SetOuterShadowBlendColor(const CColorInfo& colour);
  bool GetOuterShadowOpacity(SInt32& percent) const;
  bool SetOuterShadowOpacity(SInt32 percent);
  bool GetOuterShadowAngle(double& angle) const;
  bool SetOuterShadowAngle(SInt32 angle);
  bool DoesOuterShadowUseGlobalAngle(bool& use) const;
  bool SetOuterShadowUsersGlobalAngle(bool use);
  bool GetOuterShadowDistance(double& distance) const;
  bool SetOuterShadowDistance(double distance);
  bool GetOuterShadowBlur(double& blur) const;
  bool SetOuterShadowBlur(double blur);
  bool GetOuterShadowIntensity(SInt32& intensity) const;
  bool SetOuterShadowIntensity(SInt32 intensity);
  bool GetOuterShadowContour(const PSContour** contour) const;
  bool SetOuterShadowContour(const PSContour* contour);
  bool GetOuterShadowKnocksOut(bool& on) const;
  bool SetOuterShadowKnocksOut(bool on);
  bool GetOuterShadowNoise(SInt32& percent) const;
  bool SetOuterShadowNoise(SInt32 percent);

  bool IsInnerShadowEnabled(bool& on) const;
  bool EnableInnerShadow(bool on);
  bool GetInnerShadowBlendMode(TBlendMode& mode) const;
  bool SetInnerShadowBlendMode(TBlendMode mode);
  bool GetInnerShadowBlendColor(Ink& ink) const;
  bool SetInnerShadowBlendColor(const Ink& ink);
  bool GetInnerShadowBlendColor(CColorInfo& colour) const;
  bool SetInnerShadowBlendColor(const CColorInfo& colour);
  bool GetInnerShadowOpacity(SInt32& percent) const;
  bool SetInnerShadowOpacity(SInt32 percent);
  bool GetInnerShadowAngle(double& angle) const;
  bool SetInnerShadowAngle(SInt32 angle);
  bool DoesInnerShadowUseGlobalAngle(bool& use) const;
  bool SetInnerShadowUsersGlobalAngle(bool use);
  bool GetInnerShadowDistance(double& distance) const;
  bool SetInnerShadowDistance(double distance);
  bool GetInnerShadowBlur(double& blur) const;
  bool SetInnerShadowBlur(double blur);
  bool GetInnerShadowIntensity(SInt32& intensity) const;
  // Takes its value by reference and is const, as its callers know it.
  bool SetInnerShadowIntensity(SInt32& intensity) const;
  bool GetInnerShadowContour(const PSContour** contour) const;
  bool SetInnerShadowContour(const PSContour* contour);
  bool GetInnerShadowNoise(SInt32& percent) const;
  bool SetInnerShadowNoise(SInt32 percent);

  bool IsOuterGlowEnabled(bool& on) const;
  bool EnableOuterGlow(bool on);
  bool GetOuterGlowBlendMode(TBlendMode& mode) const;
  bool SetOuterGlowBlendMode(TBlendMode mode);
  bool GetOuterGlowBlendColor(Ink& ink) const;
  bool SetOuterGlowBlendColor(const Ink& ink);
  bool GetOuterGlowBlendColor(CColorInfo& colour) const;
  bool SetOuterGlowBlendColor(const CColorInfo& colour);
  bool GetOuterGlowOpacity(SInt32& percent) const;
  bool SetOuterGlowOpacity(SInt32 percent);
  bool GetOuterGlowBlur(double& blur) const;
  bool SetOuterGlowBlur(double blur);
  bool GetOuterGlowIntensity(SInt32& intensity) const;
  bool SetOuterGlowIntensity(SInt32 intensity);
  bool GetOuterGlowContour(const PSContour** contour) const;
  bool SetOuterGlowContour(const PSContour* contour);
  bool GetOuterGlowNoise(SInt32& percent) const;
  bool SetOuterGlowNoise(SInt32 percent);

  bool IsInnerGlowEnabled(bool& on) const;
  bool EnableInnerGlow(bool on);
  bool GetInnerGlowBlendMode(TBlendMode& mode) const;
  bool SetInnerGlowBlendMode(TBlendMode mode);
  bool GetInnerGlowBlendColor(Ink& ink) const;
  bool SetInnerGlowBlendColor(const Ink& ink);
  bool GetInnerGlowBlendColor(CColorInfo& colour) const;
  bool SetInnerGlowBlendColor(const CColorInfo& colour);
  bool GetInnerGlowOpacity(SInt32& percent) const;
  bool SetInnerGlowOpacity(SInt32 percent);
  bool GetInnerGlowBlur(double& blur) const;
  bool SetInnerGlowBlur(double blur);
  bool GetInnerGlowIntensity(SInt32& intensity) const;
  bool SetInnerGlowIntensity(SInt32 intensity);
  bool GetInnerGlowEdge(bool& fromEdge) const;
  bool SetInnerGlowEdge(bool fromEdge);
  bool GetInnerGlowContour(const PSContour** contour) const;
  bool SetInnerGlowContour(const PSContour* contour);
  bool GetInnerGlowNoise(SInt32& percent) const;
  bool SetInnerGlowNoise(SInt32 percent);

  bool IsBevelEnabled(bool& on) const;
  bool EnableBevel(bool on);
  bool GetBevelHilightBlendMode(TBlendMode& mode) const;
  bool SetBevelHilightBlendMode(TBlendMode mode);
  bool GetBevelHilightBlendColor(Ink& ink) const;
  bool SetBevelHilightBlendColor(const Ink& ink);
  bool GetBevelHilightBlendColor(CColorInfo& colour) const;
  bool SetBevelHilightBlendColor(const CColorInfo& colour);
  bool GetBevelHilightOpacity(SInt32& percent) const;
  bool SetBevelHilightOpacity(SInt32 percent);
  bool GetBevelShadowBlendMode(TBlendMode& mode) const;
  bool SetBevelShadowBlendMode(TBlendMode mode);
  bool GetBevelShadowBlendColor(Ink& ink) const;
  bool SetBevelShadowBlendColor(const Ink& ink);
  bool GetBevelShadowBlendColor(CColorInfo& colour) const;
  bool SetBevelShadowBlendColor(const CColorInfo& colour);
  bool GetBevelShadowOpacity(SInt32& percent) const;
  bool SetBevelShadowOpacity(SInt32 percent);
  bool GetBevelAngle(double& angle) const;
  bool SetBevelAngle(SInt32 angle);
  bool DoesBevelUseGlobalAngle(bool& use) const;
  bool SetBevelUsesGlobalAngle(bool use);
  bool GetBevelDepth(SInt32& depth) const;
  bool SetBevelDepth(SInt32 depth);
  bool GetBevelBlur(double& blur) const;
  bool SetBevelBlur(double blur);
  bool GetBevelStyle(TBevelStyle& style) const;
  bool SetBevelStyle(TBevelStyle style);
  bool IsBevelInverted(bool& inverted) const;
  bool InvertBevel(bool inverted);
  bool GetBevelContour(const PSContour** contour) const;
  bool SetBevelContour(const PSContour* contour);

  bool IsColorFillEnabled(bool& on) const;
  bool EnableColorFill(bool on);
  bool GetColorFillBlendMode(TBlendMode& mode) const;
  bool SetColorFillBlendMode(TBlendMode mode);
  bool GetColorFillBlendColor(Ink& ink) const;
  bool SetColorFillBlendColor(const Ink& ink);
  bool GetColorFillBlendColor(CColorInfo& colour) const;
  bool SetColorFillBlendColor(const CColorInfo& colour);
  bool GetColorFillOpacity(SInt32& percent) const;
  bool SetColorFillOpacity(SInt32 percent);

  // The stored opacity bytes (255 without an effect set).
  unsigned char GetRawOuterShadowOpacity() const;
  unsigned char GetRawInnerShadowOpacity() const;
  unsigned char GetRawOuterGlowOpacity() const;
  unsigned char GetRawInnerGlowOpacity() const;
  unsigned char GetRawBevelHilightOpacity() const;
  unsigned char GetRawBevelShadowOpacity() const;

protected:
  void DropPreviewTile() { SetPreviewTile(nullptr); }
  void SetLayerType(SInt32 type) { mLayerType = type; }
  void SetImageLayerFlag(bool on) { mImageLayerFlag = on; }
  void SetAlias(bool on) { mAlias = on; }
  void SetSampleLayer(bool on) { mSampleLayer = on; }
  void SetSet(bool on) { mSet = on; }
  void SetEffectsLayer(bool on) { mEffectsLayer = on; }
  void SetFurtherFlag(bool on) { mFurtherFlag = on; }
  void SetGroupWithPreviousState(bool on) { mGroupedWithPrevious = on; }
  void SetVisible(bool on) { mVisible = on; }
  void SetMatteChannel(SInt32 key) { mMatteChannel = key; }
  CLayerEffectsCollection* MutableEffectSet() const { return mEffects; }
  // Adopts a set without comparing or dropping the tile (stream reading).
  void AdoptEffectSet(CLayerEffectsCollection* set);

private:
  bool SetVisibilityBit(UInt32 bit, bool on);

  CLayerID mID;
  CRect mBounds;
  CRect mClipRect;
  std::string mName;
  std::wstring mUnicodeName;
  bool mVisible = false;
  bool mFurtherFlag = false;
  bool mImageLayerFlag = false;
  bool mEffectsLayer = false;
  bool mGroupedWithPrevious = false;
  bool mAlias = false;
  bool mSet = false;
  double mOpacity = 1.0;
  unsigned char mFillOpacity = 255;
  SInt32 mBlendMode = kNormalBlend;
  CLayerEffectsCollection* mEffects = nullptr;
  TypeLayerInfo* mTypeLayerInfo = nullptr;
  CPrivateImageEngine* mEngine;
  SInt32 mCurrentClippingPath = -1;
  std::vector<CPath*> mClippingPaths;
  BlendingRange mBlendingRanges;
  LayerBlendProcs mBlendProcs;
  SInt32 mDepth = 8;
  SInt32 mMatteChannel = -1;
  SInt32 mLayerType = kBaseLayer;
  bool mSelected = false;
  bool mSampleLayer = false;
  bool mComposite = false;
  CTile* mPreviewTile = nullptr;
  UInt32 mEffectVisibility = 7;
  std::vector<TSpotInfo> mSpots;
  std::map<UInt32, std::string> mLayerData;
};
