// The layered image engine: a tiled pixel source whose tiles are the
// composite of an ordered stack of layers, and the store of all their
// pixel channels.  CPrivateImageEngine holds the state and does the work
// without guards; CImageEngine adds no data and wraps the operations that
// callers reach in the engine's guards (an ownership claim, then a
// critical section).
//
// This file holds the engine object (defaults, ids, render settings,
// registry of live engines and the memory purge over them) and the layer
// stack (adding, inserting, substituting, deleting, moving, merging,
// hit testing).
#pragma once

#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "channels/ScratchObj.h"
#include "channels/MaskAdapters.h"
#include "engine/CLayer.h"
#include "engine/EngineIdentifiers.h"
#include "engine/LayerEffectParameters.h"
#include "engine/OutputResampling.h"
#include "engine/ScaledPreview.h"
#include "foundation/CriticalState.h"
#include "pixels/CColorInfo.h"
#include "pixels/CPixelEngine.h"
#include "pixels/CPixelEngineOwnership.h"
#include "channels/ChannelBlur.h"
#include "engine/Brushes.h"
#include "photoshop/CPatternContainer.h"

class ColorTransform;
class ColourBalance;
class mixingValues;
class selectiveColour;
class levelRecordArray;
class CurveMap;
class PSGradientInfo;
class PSPatternInfo;
class CHueSettings;
class CPoint;
class CFileSpec;
class CPath;
class CRegion;
class CUniString;
class IPSResourceTransport;
class CImageFile;
struct OpaqueGrafPtr;
class CMattePixelEngine;
class CImageLayer;
class DuotoneInfo;
struct MultitoneInkInfo;
struct HistogramInfo;
class Ink;
class SChannelInfo;
class BufferSilo;
struct PixelSample;
class IPixelDataService;
struct BlendBufferFields;
struct BlendInfo;
class CLayerEffectsCollection;
class CLayeredImageFile;
class CPath;
class ILayerChannelSource;
class LStream;
class PSContour;
struct LongRect;
struct ProgressRate;

namespace imageengine {

// The progress window of a long operation: reports run from start to end
// out of total; the procedure answers true to stop.  A total of 0 is first
// made 100 (start 0, end 100).
struct ProgressRate {
  SInt32 total = 0;
  SInt32 start = 0;
  SInt32 end = 0;
  bool (*proc)(SInt32 current, SInt32 total) = nullptr;
};

}  // namespace imageengine

class CPrivateImageEngine : public CPixelEngine,
                            public ScratchObj,
                            public IChannelEngine,
                            public CPreviewService,
                            public CPatternContainer {
public:
  using LayerList = std::list<CLayer*>;

  // ---- Photoshop layer export (LayerExport.cpp) ----
  // Every layer's record from the bottom up (position 0, 1, ...), then
  // every layer's channel data in the same order; answers the bytes
  // written from the stream's marker.
  SInt32 ExportLayersToPhotoShop(LStream& out, TPhotoShopExportVersion version, bool flag) const;

  // ---- Photoshop image resources (PSResourceWriter.cpp) ----
  // The document settings as image resources, handed to the sink one by
  // one in document order; `transparency` puts a channel named
  // "Transparency" ahead of the alpha channels.  `flags` chooses optional
  // resources (kPSResource... bits); version 1 names the resources.
  void TransferResources(IPSResourceTransport* sink, bool transparency, UInt32 flags,
                         TPhotoShopExportVersion version) const;
  // The resources into the file's resource store, version 1.
  void WritePSResources(CImageFile* file, bool transparency, UInt32 flags) const;
  // The image resource section of a Photoshop document: a 32-bit length,
  // then the resource blocks.
  void FlattenResources(LStream* stream, bool transparency, UInt32 flags, TPhotoShopExportVersion version) const;

  // ---- Photoshop document file (PSDocumentWriter.cpp) ----
  // Writes the engine as a Photoshop document: header, colour mode data,
  // resources (option bits `resourceFlags`), the layers when there are two
  // or more (`flag` goes to every layer's record writer), and the image
  // data.  A new file gets the type '8BPS' and creator '8BIM'.  A multitone
  // engine without ink record fails with "A duotone image must have a ptr
  // to a duotone obj!" leaving the file empty; a failure while the image
  // data is written deletes the file and passes on.
  void ExportPhotoshopDocument(const CFileSpec& file, bool flag, UInt32 resourceFlags) const;

  // ---- Flattening, sampling and histograms (Flatten.cpp) ----
  // Composites the layers of indexes first to last (from the bottom) into
  // the layer at first, whose id `result` receives.  (-1, -1) is the whole
  // stack; an unknown single index answers kIEUnknownLayer, other bad
  // ranges kIEBadParameter; no temporary file answers kIEIOError.  The
  // other layers of the range are deleted only after the flattened layer
  // took its new pixels.
  TImageEngineError PrivateFlatten(CLayerID& result, SInt32 first, SInt32 last);
  // Inserts the sampler directly below `at`, renders the whole composite in
  // blocks of at most 256 x 256 pixels (block rows from the top, blocks left
  // to right) so that it sees every pixel, then takes it out of the stack
  // again; the caller keeps it.  Nothing happens for an unknown `at`.
  virtual void PrivateSampleImage(const CLayerID& at, CLayer* sampler);
  // A new histogram of the composite that the caller owns: per plane, the
  // count of each byte value (the high-order byte of 16-bit samples); all
  // zero for a 1-bit image.
  HistogramInfo* Histogram() const;
  // For an indexed engine: its palette with only the indexes that the
  // bottom image layer uses marked valid, and their number (0 when the
  // bottom layer is not an image layer).
  SInt32 GetAccuratePalette(SPaletteInfo& palette) const;

  // ---- Multitone ink data (Multitone.cpp) ----
  // Replaces the engine's ink record by a copy of `info` (made when the
  // engine has none).  Outside multitone mode CLoggingException
  // "PrivateSetDuotoneInfo" ("not in duotone mode").
  void PrivateSetDuotoneInfo(const DuotoneInfo& info);
  // The multitone form of the pixel engine's operation.
  void SetDuotoneInfo(const DuotoneInfo& info) override { PrivateSetDuotoneInfo(info); }
  // Copies 14 values into the transfer curve of ink `index`; an index
  // outside the ink count changes nothing.
  void PrivateSetMultitoneInkCurves(const SInt16* curve, SInt32 index);
  // The ink count, 0 without a record; outside multitone mode
  // CLoggingException "GetMultitoneInkCount".
  SInt32 GetMultitoneInkCount() const;
  // Ink `index` (0 to count - 1) into `out`; any other index leaves it.
  void GetMultitoneInkInfo(MultitoneInkInfo& out, SInt32 index) const;
  // The engine builds no lookup from its inks.
  void BuildDuotoneLookUp() {}

  // ---- Brushes of brush files (kept, never drawn with) ----
  // Appends the brushes of a brush file stream; answers the count it gave.
  SInt16 LoadBrushes(LStream& in) { return LoadBrushList(in, mBrushes); }
  void ClearBrushes() { mBrushes.clear(); }
  const BrushList& GetBrushes() const { return mBrushes; }

  // ---- Blur of a layer's channels ----
  // Blurs every primary channel of the layer; nothing for an unknown id.
  void blurLayer(const CLayerID& id, double radius) { channelops::blurLayer(*this, FindLayer(id), radius); }
  // How far a blur of the radius reaches, in pixels plus one.
  static SInt32 blur_margin(double radius) { return channelops::blur_margin(radius); }

  CPrivateImageEngine();
  ~CPrivateImageEngine() override;
  CPrivateImageEngine(const CPrivateImageEngine&) = delete;
  CPrivateImageEngine& operator=(const CPrivateImageEngine&) = delete;

  // ---- Identifiers ----
  // The serial ORed into the upper 24 bits of time XOR clock; never an id
  // already in the layer map (the serial moves on until it is free).
  CLayerID NewLayerID();
  PathID NewPathID();
  ImageSettingsID NewImageSettingID() const;

  // ---- Render settings ----
  bool GetBackgroundTransparent() const { return mBackgroundTransparent; }
  bool GetWhiteBackground() const { return mWhiteBackground; }
  const CColorInfo& GetBackgroundColor() const { return mBackgroundColor; }
  bool IsOpacityPrecalcedInAlphaBeforeBlending() const { return (mOpacityFlags & 1u) != 0; }
  bool IsApplyOpacityToAccumulatedAlpha() const { return (mOpacityFlags & 2u) != 0; }
  SInt32 GetMaxBlurMargin() const { return mMaxBlurMargin; }
  SInt32 GetGlobalAngle() const { return mGlobalAngle; }
  SInt32 GetGlobalAltitude() const { return mGlobalAltitude; }
  // The spot channels of the last imported document: bit (31 - k) for its
  // channel k (alpha channels only).
  UInt32 GetSpotChannelMask() const { return mSpotChannelMask; }
  bool EffectsOn() const { return mEffectsOn; }
  bool GetUpdateScaledPreview() const { return mUpdateScaledPreview; }
  SInt32 GetPreviewRecacheTolerance() const { return mPreviewRecacheTolerance; }
  bool GetMatchPreviewDimensions() const { return mMatchPreviewDimensions; }
  SInt32 GetWidthUnit() const { return mWidthUnit; }
  SInt32 GetHeightUnit() const { return mHeightUnit; }
  double GetRotation() const { return mRotation; }
  SInt32 GetInterpolationMethod() const { return mInterpolationMethod; }
  double GetFilterSupport() const { return mFilterSupport; }
  outputresampling::FilterProc GetFilter() const { return mFilter; }
  const ImageSettingsID& GetImageSettingsID() const { return mImageSettingsID; }

  virtual void PrivateSetBackgroundTransparent(bool transparent) { mBackgroundTransparent = transparent; }
  virtual void PrivateSetBackgroundColor(const CColorInfo& colour);
  bool PrivateSetOpacityPrecalcedInAlphaBeforeBlending(bool on);
  bool PrivateSetApplyOpacityToAccumulatedAlpha(bool on);
  virtual void SetUpdateScaledPreview(bool update) { mUpdateScaledPreview = update; }
  void PrivateSwitchEffectsOff() { mEffectsOn = false; }
  void PrivateSwitchEffectsOn() { mEffectsOn = true; }
  void PrivateMatchLayerPreviewRequestedDimensions(bool match) { mMatchPreviewDimensions = match; }
  void PrivateSetLayerPreviewRecacheTolerance(unsigned char tolerance) { mPreviewRecacheTolerance = tolerance; }
  virtual void SetInterpolationMethod(SInt32 method);

  // ---- Output geometry (OutputGeometry.cpp) ----
  // The output matrix maps the image's unit square to output coordinates.
  // rotate and skew turn it (a zero angle is ignored) and refresh the
  // outline; rotate also keeps the sum of its angles in [0, 360).
  void rotate(double degrees);
  void skew(double degrees);
  // Scales the output matrix by percent / 100 on both axes, or to a width
  // and height in output pixels.  The outline is not refreshed.
  void scale_export(SInt32 percent);
  void scale_export(double width, double height);
  // The outline of the transformed image: the corners of the unit square
  // under the output matrix, its four edges (the lower end first) and the
  // edges' roles (first-left, first-right, second-left, second-right of a
  // scan from the bottom up).  Refreshed by rotate, skew, LocalInit, every
  // GetTileCount() and the constructor.
  void RefreshInverseVariables() const;
  outputresampling::Outline GetOutline() const;
  // Normalises one edge of the outline and records its role in the
  // engine's edge states.
  void DefineEdge(outputresampling::Edge* edge, SInt32 edgeNumber, CRect& bounds) const;
  // Sizes the disk cache for one full image and refreshes the outline.
  void LocalInit();
  // The source area of a scaled output tile, clipped to the image and at
  // least one of its pixels each way.
  void CalcSrcImageArea(double margin, double xScale, double yScale, const CRect& outputRect, CRect& sourceArea,
                        CPoint& sourceOrigin) const;
  // The tiling of the engine's output (the outline is refreshed first).
  using CPixelEngine::GetTileCount;
  SInt32 GetTileCount() const override;
  // The tiling of a description is made to cover the primary and the alpha
  // channels (tiles small enough for all of them); the tiles delivered
  // afterwards keep the planes the caller described.
  SInt32 GetTileCount(const CPixelInfo& info) const override;
  // A new tile of the description (the caller owns it), rendered.
  std::unique_ptr<CTile> GetTile(const SPixelInfo& info) const override;
  // The whole output, nearest-neighbour scaled into the tile at the tile's
  // size, from the engine's own tiles.  Planes the engine's tiles lack show
  // their first plane (a grey composite in every colour plane).
  void GetScaledTile(CTile* tile) const;
  // Draws the scaled composite preview into the port's rectangle with every
  // primary channel visible and a chequerboard of 4 (both put back after).
  // The region is not used.
  void DrawCompositePreview(OpaqueGrafPtr* port, const CRect& rect, const CRegion* region, SInt32 options);
  // A shown clipping path hears of the click.
  void Click(CPoint& where) override;
  void veczero(void* buffer, SInt32 bytes) const;
  void vec255(void* buffer, SInt32 bytes) const;
  // Operations of the engine's interface that do nothing.
  void ReadLines(char*, SInt32, SInt32) const {}
  void ReadLines(char*, SInt32, SInt32, SInt32, SInt32) const {}
  void crop(const CRect&) {}
  void ApplyBrushToPoint(const CPoint&) {}
  void UnsharpMask() {}
  void undo() {}
  void ResetCurrentLayerID() { mCurrentLayer = CLayerID(); }
  // Prepares the conversion of a source's tiles in another mode: for a
  // source of another mode (not bitmap, indexed or spot colour) a colour
  // transform from the source's mode and profile to the engine's, which the
  // mode switch of incoming tiles uses.  A transform that cannot be made,
  // or cannot convert, is not kept (the mode switch then converts with its
  // own formulas).
  void StartReceiveLayerData(const CPixelEngine* source);
  void EndReceiveLayerData();
  const ColorTransform* ReceiveTransform() const { return mReceiveTransform; }

  // ---- Alpha channels ----
  virtual SInt32 GetAlphaCount() const { return mAlphaCount; }
  virtual SInt32 GetAlphaChannelKey(SInt32 n) const;

  // ---- Clipping paths and the working path (EnginePaths.cpp) ----
  // An ordered list of named clipping paths (index from 0), at most one of
  // them current, and one working path outside the list.  One path,
  // clipping or working, may be shown (the pixel engine's shown path).
  class CIEPath;

  // Appends a new record (the path adopted, not shown) under a new id.
  PathID AddClippingPath(CPath* path, const std::string& name);
  // Takes over a record as the working path (the one before is deleted);
  // a record without a valid id is given a new one.
  void AdoptWorkingPath(CIEPath* record);
  // Deletes every record (last clipping path first), the working path, the
  // current index and the shown path.  Failures while deleting are dropped.
  void ClearPaths();
  SInt32 GetClippingPathCount() const override;
  // Null (after a debug line) for an index outside the list.
  CPath* GetClippingPath(SInt32 index) const override;
  // The working path's path when its id matches, else the first clipping
  // path's with the id, else null.
  CPath* GetClippingPathByID(const PathID& id) const;
  // The working path's id when it is shown, else the first shown clipping
  // path's, else null.
  const PathID* GetVisibleClippingPath() const;
  virtual void PrivateSetClippingVisible(const PathID& id, bool visible);
  // Below 0: no current path.  An index not below the count throws.
  virtual void PrivateSetCurrentClippingPathByIndex(SInt32 index);
  // Empty: no current path; else the first clipping path of that exact
  // name, or CLoggingException "no path = <name>".
  void SetCurrentClippingPathByName(const std::string& name);
  SInt32 GetCurrentClippingPathIndex() const { return mPaths.current; }
  void GetNameOfCurrentClippingPath(std::string& name) const override;
  void GetNameOfCurrentClippingPath(CUniString& name) const;
  // The name at an index: kIENoError with the name, kIEBadParameter with an
  // empty text for an index outside the list.
  SInt32 GetClippingPathName(SInt32 index, std::string& name) const override;
  TImageEngineError GetClippingPathUnicodeName(SInt32 index, CUniString& name) const;
  TImageEngineError GetClippingPathName(const PathID& id, std::string& name) const;
  TImageEngineError GetClippingPathUnicodeName(const PathID& id, CUniString& name) const;
  // Renaming: an index outside the list, an unknown id (or a destroyed
  // engine) throws CLoggingException "SetClippingPathName".
  void SetClippingPathName(SInt32 index, std::string& name) override;
  virtual void SetClippingPathName(const PathID& id, std::string& name);
  // Draws the path with QuickDraw lines into the port, scaled from the
  // engine's size onto `where`.
  void DrawClippingPathPreview(const PathID& id, OpaqueGrafPtr* port, const CRect& where, const CRegion* clip);
  // The path resources of a Photoshop export, in this order: each clipping
  // path with records as id 2000, 2001, ... (flag 0x100), the working path
  // as 1025 (0x200), the current clipping path's name as 2999 (0x400).
  // Names are given with export version 1 only.
  void TransferPathResources(IPSResourceTransport& sink, UInt32 flags, SInt32 version) const;
  // For the engine stream and the export: the records themselves.
  const CIEPath* GetClippingPathRecord(SInt32 index) const;
  const CIEPath* GetWorkingPathRecord() const { return mPaths.working; }
  bool PathIDInUse(const PathID& id) const;

  // ---- Layer attributes, masks and settings (EngineAttributes.cpp,
  // EngineOperations.cpp) ----
  // The layer of an id from the layer map (any kind), or null.
  CLayer* FindImageLayer(const CLayerID& id) { return FindLayer(id); }
  CLayer* ConstFindImageLayer(const CLayerID& id) const { return FindLayer(id); }
  // The first layer of the list, from the bottom, with the id, or null.
  CLayer* WalkLayers(const CLayerID& id) const;

  virtual bool PrivateSetCMM(ColorTransform* transform);
  // Resizes the canvas: the bottom layer follows (new area white, its
  // matte clear); the engine takes the new size.  An engine without layers
  // or a size below 1 x 1 is refused.
  virtual void SetCanvasSize(SInt32 width, SInt32 height, TCanvasAnchor anchor);
  // Drops every layer's cached preview tile, bottom to top.
  void RebuildLayerPreviews();

  virtual void SetLayerBlendMode(const CLayerID& id, SInt32 mode);
  SInt32 GetLayerBlendMode(const CLayerID& id) const;
  // Ignored on an indexed-colour engine; outside 0 to 1 throws
  // ie_debuggingException ("opacity out of range") before the lookup.
  virtual void SetLayerOpacity(const CLayerID& id, double opacity);
  virtual void SetLayerFillOpacity(const CLayerID& id, double opacity);
  double GetLayerOpacity(const CLayerID& id) const;
  double GetLayerFillOpacity(const CLayerID& id) const;
  virtual void SetLayerName(const CLayerID& id, const std::string& name, bool unicodeToo);
  void PrivateSetLayerUnicodeName(const CLayerID& id, const CUniString& name);
  void SetLayerUnicodeName(const CLayerID& id, const std::wstring& name);
  void GetLayerName(const CLayerID& id, std::string& name) const;
  void GetLayerUnicodeName(const CLayerID& id, CUniString& name) const;
  void PrivateShowLayer(const CLayerID& id);
  virtual void HideLayer(const CLayerID& id);
  bool IsLayerVisible(const CLayerID& id) const;
  void PrivateSetLayerSelected(const CLayerID& id, bool selected);
  bool IsLayerSelected(const CLayerID& id) const;
  void PrivateSetLayerData(const CLayerID& id, UInt32 key, LStream& stream);
  bool GetLayerData(const CLayerID& id, UInt32 key, LStream& stream) const;
  // Both adopt what they are given; for an unknown id it is freed.
  virtual void SetTypeLayerInfo(const CLayerID& id, TypeLayerInfo* info);
  void PrivateSetLayerEffects(const CLayerID& id, CLayerEffectsCollection* effects);
  virtual void AppendLayerClippingPath(const CLayerID& id, CPath* path);
  const CPath* GetLayerClippingPath(const CLayerID& id, SInt32 index) const;
  SInt32 GetLayerClippingPathCount(const CLayerID& id) const;
  SChannelInfo* GetLayerSpotChannel(const CLayerID& id, SInt32 index) const;
  SInt32 GetLayerSpotChannelCount(const CLayerID& id) const;
  // Unknown id: nothing is set, and null is answered.
  void SetClipRect(const CLayerID& id, CRect& r);
  const CRect* GetClipRect(const CLayerID& id) const;

  void PrivateMoveLayer(const CLayerID& id, SInt32 dx, SInt32 dy);
  void PrivateMoveLayerTo(const CLayerID& id, SInt32 x, SInt32 y);
  void PrivateRotateLayer(const CLayerID& id, SInt32 cx, SInt32 cy, double degrees);
  void PrivateTransformLayer(const CLayerID& id, const CMatrix& m);
  virtual void ScaleLayer(const CLayerID& id, double sx, double sy);
  void SetLayerCanvasSize(const CLayerID& id, SInt32 width, SInt32 height, bool flag, TCanvasAnchor anchor);
  // Re-dimensions a pixel layer to `rect` of the image, its pixels staying
  // where they lie (CImageLayer::SetBoundsInImage); false, and nothing
  // changes, for an unknown id, a layer without pixels or a rectangle that
  // does not meet the layer.
  bool PrivateSetLayerBoundsInImage(const CLayerID& id, const CRect& rect);
  TImageEngineError ReplaceLayerPixels(const CLayerID& id, const CPixelEngine* source, TMaskAdapter adapter,
                                       TCanvasAnchor anchor);

  void GetLayerInfo(const CLayerID& id, LayerInfo& info);
  SInt32 GetLayerType(const CLayerID& id) const;
  SInt32 GetAdjustmentLayerType(const CLayerID& id) const;
  // Unknown id: false.
  bool IsAlias(const CLayerID& id) const;
  // Throws CLoggingException "GetAliasTargetLayerID" unless the id names an
  // alias layer.
  CLayerID GetAliasTargetLayerID(const CLayerID& id) const;
  CRect GetLayerBounds(const CLayerID& id) const;
  TImageEngineError GetLayerChannelPixels(const CLayerID& id, const CRect& area, SInt32 channel, LStream** out,
                                          SInt32 rowBytes, unsigned char option);
  SInt32 ResolveChannelID(const CLayerID& id, SInt32 index) const;
  bool BackgroundLayerHasMatte() const;
  // The id of the layer at a position from the bottom; an invalid id for a
  // position outside the list.
  virtual CLayerID GetLayerID(SInt32 index) const;

  // Mattes and masks of image layers.
  SInt32 PrivateReplaceMatte(const CLayerID& id, const CPixelEngine* source);
  TImageEngineError PrivateApplyMaskToMatte(const CLayerID& id, const CPixelEngine* source,
                                            TPixelBooleanOperation op);
  TImageEngineError PrivateReplaceMatteIntersection(const CLayerID& id, const CPixelEngine* source);
  SInt32 ReplaceMask(const CLayerID& id, const CPixelEngine* source);
  SInt32 AddClippingMask(const CLayerID& id, const CPixelEngine* source);
  void ClipLayerToMask(const CLayerID& id);
  void SectMask(const CLayerID& id, CPixelEngine* source);
  virtual TImageEngineError AdaptLayerMask(const CLayerID& id, TMaskAdapter adapter);
  void LinkUserMaskToLayer(const CLayerID& id);
  void UnlinkUserMaskFromLayer(const CLayerID& id);
  virtual void ShowLayerUserMask(const CLayerID& id, bool show);
  bool IsUserMaskLinkedToLayer(const CLayerID& id) const;
  bool IsUserMaskVisible(const CLayerID& id) const;
  CMattePixelEngine* GetMatte(const CLayerID& id) const;
  SInt32 GetLayerMaskIndex(const CLayerID& id) const;
  ChannelID GetLayerMask(const CLayerID& id) const;

  // Adjustment and fill settings.  The refusals (value range, then not an
  // image layer, not of the kind, another adjustment type) throw
  // CLoggingException; an unknown id changes nothing.
  void PrivateSetLayerBrightnessAndContrast(const CLayerID& id, SInt32 brightness, SInt32 contrast);
  void GetLayerBrightnessAndContrast(const CLayerID& id, SInt32& brightness, SInt32& contrast) const;
  void PrivateSetLayerPosterization(const CLayerID& id, unsigned char levels);
  unsigned char GetLayerPosterization(const CLayerID& id) const;
  void PrivateSetLayerThreshhold(const CLayerID& id, unsigned char level);
  unsigned char GetLayerThreshhold(const CLayerID& id) const;
  void PrivateSetLayerPatternScale(const CLayerID& id, double scale);
  double GetLayerPatternScale(const CLayerID& id) const;
  void PrivateSetLayerSolidColorInk(const CLayerID& id, const Ink& ink);
  void GetLayerSolidColorInk(const CLayerID& id, Ink& ink) const;

  // ---- The stack ----
  virtual SInt32 GetLayerCount() const { return SInt32(mLayers.size()); }
  virtual CLayerID GetCurrentLayer() const { return mCurrentLayer; }
  virtual void SetCurrentLayer(const CLayerID& id);
  const LayerList& Layers() const { return mLayers; }
  CLayer* FindLayer(const CLayerID& id) const;
  bool InMap(const CLayerID& id) const { return mLayerMap.count(id) != 0; }
  SInt32 MapSize() const { return SInt32(mLayerMap.size()); }
  CLayerID BackgroundLayerID() const { return mLayers.empty() ? CLayerID() : mLayers.front()->GetLayerID(); }

  void AppendLayer(CLayer* layer);
  bool InsertLayer(const CLayerID& at, CLayer* layer);
  TImageEngineError InsertDefaultLayer(const CLayerID& after, CLayer* layer);
  virtual void PrivateAddLayer(CLayer* layer, SInt32 position);
  virtual void PrivateSubstituteLayer(const CLayerID& id, CLayer* newLayer);
  void RemoveLayer(CLayer* layer);
  virtual bool PrivateDeleteLayer(const CLayerID& id);
  virtual void PrivateRemoveLayer(const CLayerID& id) { PrivateDeleteLayer(id); }
  virtual void PrivateMoveLayerToTop(const CLayerID& id);
  virtual void PrivateMoveLayerToBottom(const CLayerID& id);
  virtual bool PrivateMoveLayerAfter(const CLayerID& id, const CLayerID& target);
  virtual bool PrivateMoveLayerBefore(const CLayerID& id, const CLayerID& target);
  virtual bool PrivateSetLayerPosition(const CLayerID& id, SInt32 index);
  // Combines the visible layers from `from` up to `to` (or the top) into
  // `from` and removes the layers combined; the walk ends at the first
  // visible layer whose pixels cannot be combined (or that has a layer
  // clipped to it), which stays with the layers above it; hidden layers
  // stay.  Answers the number removed.
  virtual SInt32 MergeLayers(const CLayerID& from, const CLayerID& to);
  void Hit(const CPoint& point, std::vector<CLayerID>& ids, UInt32 flags) const;
  void GetArrayOfSelectedLayers(std::vector<CLayerID>& ids, bool bottomFirst) const;
  void ClearLayers();

  // Marks an area dirty in the tile cache and counts it (see DirtyMarks).
  virtual void MarkAreaDirty(const CRect& area);
  virtual void SetPreviewCompositeDirty() { KillThreadTileCount(); }
  SInt32 DirtyMarks() const { return mDirtyMarks; }

  // ---- Registry and purge ----
  static void RegisterImageEngine(CPrivateImageEngine* engine);
  static void DeRegisterImageEngine(CPrivateImageEngine* engine);
  static bool IsRegistered(const CPrivateImageEngine* engine);
  static SInt32 RegisteredCount();
  // Frees `bytesNeeded` bytes across the live engines by moving channels
  // to their disk caches and clearing tile caches; answers the bytes the
  // engines freed (the global caches' share not counted).
  static SInt32 PurgeMemory(SInt32 bytesNeeded, bool heapOnly);

  // ---- The channel store's view of the engine ----
  ScratchObj& ChannelStore() override { return *this; }
  CPixelEngine& PixelEngine() override { return *this; }
  IChannelLayer* CurrentLayer() override { return FindLayer(mCurrentLayer); }
  IChannelLayer* LastLayer() override { return mLayers.empty() ? nullptr : mLayers.back(); }
  bool IsBackgroundLayer(const IChannelLayer& layer) const override {
    return !mLayers.empty() && static_cast<const IChannelLayer*>(mLayers.front()) == &layer;
  }
  SInt32 AlphaChannelCount() const override { return mAlphaCount; }
  SInt32 AlphaChannelKey(SInt32 index) const override { return GetAlphaChannelKey(index); }
  std::unique_ptr<CTile> ModeSwitch(const CTile& tile, const CColorInfo* colour) const override;

  // Adds an engine-level alpha channel of the engine's size (at most 32);
  // answers its key.
  SInt32 AddAlphaChannel();

  // Whether the engine can render a layered document's layers; `reason`
  // (when given) gets 0, or the bit that refuses them.
  static bool CanRenderPhotoshopDocument(const CLayeredImageFile& file, SInt32* reason);
  // Adds the document's composite as one image layer placed by `matrix`
  // (scaled by engine resolution / file resolution); answers its id.
  CLayerID PrivateAddCompositeLayer(CLayeredImageFile& file, CMatrix& matrix, SInt32 mode,
                                    imageengine::ProgressRate* rate);
  // The import of a layered document without the guards (CImageEngine's
  // ImportPhotoshopDocument takes them).
  SInt32 PrivateImportPhotoshopDocument(CLayeredImageFile& file, double resolution, bool compositeOnly);
  // The document's colour transform becomes the engine's: from its ICC
  // profile (taken out of the file), else a share of the file's own
  // transform, else the default of the engine's mode.  A failure leaves the
  // engine without a transform.
  void ImportColourTransform(CLayeredImageFile& file);

  // ---- Making the engine from a source ----
  // This (new) engine becomes the image of `source`: its size, resolution
  // and mode (made planar), one alpha channel per extra plane (more than 32
  // are refused before any is made) and one image layer with the source's
  // pixels.  Failures destroy the engine's content and pass on.
  void Initialise(CPixelEngine* source, const CMatrix& matrix, imageengine::ProgressRate* rate);
  // An empty engine of a description.
  virtual void Initialise(const SPixelInfo& info, SInt32 memoryHint);
  // A new image layer on top holding the source's pixels, placed by the
  // matrix (scaled by engine resolution / source resolution); becomes the
  // current layer.  A progress procedure answering true throws
  // userCancelledException between tiles.
  //
  // With `exact`, the matrix's scale and translation are kept as they are,
  // not rounded to whole pixels: the layer covers the whole pixels the
  // source reaches, [floor(tx), ceil(tx + width)) across and likewise down,
  // its pixels resampled at the exact scale and fraction of a pixel on, and
  // the pixels the source's edges cross are covered (the layer's matte) by
  // the share of them the source covers.  As the page draws a picture.
  CLayerID PrivateAddLayer(CPixelEngine* source, CMatrix& matrix, SInt32 blendMode, bool layerSource,
                           imageengine::ProgressRate* rate, bool exact = false);
  // Whether the engine's image is its one layer's pixels as they are
  // stored: one visible image layer (no adjustment, fill, mask, matte or
  // effects), normal at full opacity, the current one, over the engine's
  // whole extent, with no alpha channels, an opaque background and the
  // default resampling filter.  Its own current layer then stands for a
  // copy of its image when it is resampled.
  bool ImageIsOnePlainLayer() const;
  // The channel descriptions a new layer of `source` brings: for the
  // background layer the engine's records (the process channels and a spot
  // channel of the layer per plane of a spot-colour source; the source's
  // records, or default ones, for any other), for a layer above it a spot
  // channel of the layer per plane beyond the source's primaries.
  void AddSourceChannelRecords(const CPixelEngine& source, CLayer& layer);

  // ---- Pixels ----
  // Stores an incoming tile into the current layer (converted to the
  // engine's mode first when needed).
  void SetTileContent(CTile& tile) override;
  // Fills the tile with the composite of the visible layers (or the bottom
  // layer's channels as stored, for the kinds of tile not composited).
  using CPixelEngine::GetTile;
  void GetTile(CTile* tile) const override;
  // Resamples the current image layer (its primary channels, the engine's
  // alpha channels and the layer's matte into the opacity map) into the
  // tile at the given scales (output pixels per engine pixel).  The matte
  // is read at the engine's depth; a 16-bit sample's high-order byte is the
  // opacity.  Output pixels beyond the image, in a tile reaching across its
  // edge or lying wholly beyond it, take the image's nearest edge pixels.
  // When the whole source area cannot be held at once, its channels are
  // read and resampled in bands of fewer rows.  The image's pixels may lie
  // a fraction of an output pixel on from the output's (`xPhase`,
  // `yPhase`, output pixels): output pixel k is then centred on image
  // position (k + 0.5 - phase) / scale - 0.5.  An indexed image takes the
  // nearest pixel and no phase.
  void OutputTile(CTile& tile, double xScale, double yScale, double xPhase = 0.0, double yPhase = 0.0) const;
  // The colour planes of an output tile that OutputTile resampled plainly,
  // resampled again weighted by the layer's matte where it is neither clear
  // nor opaque under the filter and the tile's opacity map (made first)
  // does not show the pixel opaque (the weights of the columns and, unless
  // the rows are copied
  // one to one from `firstRow`, of the rows; `area` is the source area).
  void WeightByMatte(CTile& tile, const CImageLayer& layer, SInt32 matteKey,
                     const std::vector<outputresampling::pixelWeights>& columns,
                     const std::vector<outputresampling::pixelWeights>& rowTable, SInt32 firstRow, SInt32 outRows,
                     const CRect& area) const;
  void OutputIndexedTile(CTile& tile, double xScale, double yScale) const;
  // Rearranges a tile whose buffer holds planar samples (rows of the tile's
  // width rounded up to 16 samples, planes one after another) into the
  // tile's own interleaved layout, in place.  Without memory for a copy the
  // samples go through the disk cache.
  void ConvertToInterleaved(CTile& tile) const;

  // ---- Tile rendering (the renderer's sources in this folder) ----
  using LayerIterator = LayerList::const_iterator;
  void GetBitMapTile(CTile& tile) const;
  SInt32 BMapGetBMapTile(CTile& tile) const;
  // Composites every visible layer, bottom first, into the primary planes
  // of `out` and the first record's accumulated alpha; answers 0 or the
  // code of the last failed coverage request.
  SInt32 BlendLayers(const CRect& tile, BlendBufferFields& out, BlendInfo& first, BlendInfo& second,
                     const IPixelDataService* service) const;
  SInt32 BlendTile(LayerIterator layer, SInt32 x, SInt32 y, const CRect& local, BlendBufferFields& out,
                   const BlendInfo& first, const BlendInfo& second, const IPixelDataService* service,
                   bool adjustment) const;
  UInt32 DecideOpacity(LayerIterator layer) const;
  SInt32 GetMatteAndMask(LayerIterator layer, const BlendInfo& info, const CRect& rect, CRect& covered,
                         UInt32 flags) const;
  SInt32 GetMask(LayerIterator layer, BufferSilo* silo, const CRect& covered, SInt32 opacity) const;
  SInt32 GetAdjustmentMask(LayerIterator layer, const BlendInfo& info, const CRect& covered, SInt32 opacity) const;
  // The same coverage written into a caller's buffer (rows rowBytes apart,
  // room for the covered rectangle) instead of the silo; the opacity (when
  // asked) and the adjustment rules as in the silo's form.  Nothing is
  // written when the layer misses the rectangle.
  SInt32 GetMatteAndMask(LayerIterator layer, unsigned char* buffer, SInt32 rowBytes, const CRect& rect,
                         CRect& covered, bool applyOpacity, bool adjustment) const;
  // A new buffer (mem::alloc, the caller frees it with mem::free) of the
  // layer's user mask over rect, which becomes rect and the layer's bounds
  // intersected (rows of its width); where the mask does not reach, 255 for
  // an adjustment layer and 0 for any other.  Null for a layer that is not
  // an image layer, whose user mask is hidden or missing, or that misses
  // the rectangle.
  unsigned char* GetUserMask(LayerIterator layer, CRect& rect) const;
  // A new buffer of the layer's matte over rect and the layer's bounds
  // intersected, which `covered` receives; null (covered all 0) for a layer
  // that is not an image layer or has no matte, and when they do not meet.
  unsigned char* GetTransparencyMask(LayerIterator layer, const CRect& rect, CRect& covered) const;
  // The Lab blend of a layer: it finds the layer's part of the rectangle and
  // changes nothing.
  void BlendLab(LayerIterator layer, unsigned char* buffer, const CRect& rect, unsigned char*, unsigned char*) const;
  // An adjustment layer's shape for its effects: its user mask (its default
  // colour outside the mask's bounds, or everywhere when the mask is hidden
  // or missing) over `rect` in layer coordinates, each byte scaled by
  // fill / 255, into buffer + y x rowBytes + x.
  SInt32 GetOverlappingAdjustmentMask(LayerIterator layer, unsigned char* buffer, SInt32 rowBytes, SInt32 x, SInt32 y,
                                      const CRect& rect, unsigned char fill) const;
  // The rectangle an adjustment layer's coverage and effects start from:
  // its bounds, or the engine's when it has none.
  CRect AdjustmentBounds(const CLayer& layer) const;
  LayerIterator GroupTile(LayerIterator base, LayerIterator end, SInt32 x, SInt32 y, const CRect& local,
                          const CRect& covered, BlendBufferFields& out, BlendInfo& group, BlendInfo& target,
                          const IPixelDataService* service, UInt32 channelMask) const;
  SInt32 BlendGroupedTile(LayerIterator layer, SInt32 x, SInt32 y, const CRect& local, BlendInfo& group,
                          BlendInfo& target, const IPixelDataService* service, bool adjustment) const;
  SInt32 UpdateOpacityMap(LayerIterator layer, const BlendInfo& info, const CRect& rect, bool applyOpacity) const;
  void SetPlanarBufferToBackgroundColor(unsigned char* buffer, SInt32 planeBytes) const;
  void MakeChequerBoard(unsigned char* buffer, CRect& area, SInt32 planeBytes, SInt32 planes) const;
  void Make4BitChequerBoard(unsigned char* buffer, CRect& area, SInt32 rowBytes, SInt32 planeBytes, SInt32 planes,
                            bool fromOrigin) const;
  SInt32 GetPixelSample(SInt32 x, SInt32 y, PixelSample& sample) const;
  // Transformed rendering: tile n of the output (the caller owns it).
  std::unique_ptr<CTile> GetTile(SInt32 n, SInt32 mask) const;
  void TransformPixWorldWithGoodInversion(CMatrix& inverse, CTile* tile) const;
  void TransformPixWorldWithBadInversion(CMatrix& matrix, CTile* tile) const;

  // ---- Previews ----
  // The layer's preview for a requested size (only its width and height
  // count), built when the layer has none or (with matching on) its size
  // differs by more than the tolerance; none for an id that names no image
  // layer.  The layer keeps the tile.
  CTile* GetLayerPreviewTile(const CLayerID& id, const CRect& requested);
  // Draws the layer's preview into the port's rectangle (at a chequerboard
  // of 4 and with every primary channel visible, both put back after).  The
  // clip region is not used.
  virtual void PrivateDrawLayerPreview(const CLayerID& id, OpaqueGrafPtr* port, const CRect& where,
                                       const CRegion* clip);
  // Builds the layer's preview for the rectangle ahead of drawing.
  void PrivatePreloadLayerPreview(const CLayerID& id, const CRect& where);
  // Views of single channels, mattes and masks for a port.
  void DrawChannelPreview(const ChannelID& id, OpaqueGrafPtr* port, const CRect& where);
  // The composite preview with the first visible primary channel shown in
  // every colour plane (the caller owns it), or null.
  CTile* GetCompositeChannelPreviewTile(const CRect& size) const;
  // A channel of the given bounds as grey (its complement: opaque shows
  // white) scaled into the port's rectangle; the area outside the channel
  // shows the complement of the default colour.
  void DrawChannel(const CRect& channelBounds, SInt32 key, OpaqueGrafPtr* port, const CRect& where,
                   const CRegion* clip, unsigned char defaultColour, bool unused);
  void DrawMatte(const CLayerID& id, OpaqueGrafPtr* port, const CRect& where, const CRegion* clip);
  void DrawMask(const CLayerID& id, OpaqueGrafPtr* port, const CRect& where, const CRegion* clip);
  SInt32 CountAlphaChannels() const;

  // ---- Mode change and scaling ----
  using CPixelInfo::mode;
  // Between greyscale, RGB and CMYK; nothing when already in `to`.
  virtual void mode(PixelMode to);
  // Scales the whole image by the two factors.
  virtual void scale(double xScale, double yScale);

  // The part of a tile that lies over the image (tile rows and columns).
  void RenderRegion(CTile& tile, SInt32 top, SInt32 left, SInt32 rows, SInt32 cols) const;
  // Indexed and multitone tiles take the engine's palette; grey tiles take
  // it coloured by the display colour of the engine's first channel.
  void FixTilePalette(CTile& tile) const;

  // ---- Layers: channel services and effect parameters ----
  // The LongRect form of MarkAreaDirty (bottom and right exclusive).
  virtual void MarkAreaDirty(const LongRect& area);
  // A rectangle of a channel into a new stream (the store's read).
  TImageEngineError GetChannelPixels(const CRect& area, SInt32 key, LStream** out, SInt32 rowBytes,
                                     unsigned char option) const;
  // Resamples a channel with the engine's filter and support.
  SInt32 ScaleChannel(SInt32 key, double sx, double sy, const imageengine::ProgressRate* rate);
  // Loads channel `index` of a document's current layer into a channel;
  // answers the document's success flag (true for an unknown key).
  bool LoadChannelData(ILayerChannelSource& file, SInt32 key, SInt32 index, ProgressRate& rate);

#define KELVANE_DECLARE_EFFECT_GETTER(Getter, Value) bool Getter(const CLayerID& id, Value& value) const;
  KELVANE_LAYER_EFFECT_GETTERS(KELVANE_DECLARE_EFFECT_GETTER)
#undef KELVANE_DECLARE_EFFECT_GETTER
  // The shadows' angles follow the global angle when the effect uses it.
  bool GetOuterShadowAngle(const CLayerID& id, double& angle) const;
  bool GetInnerShadowAngle(const CLayerID& id, double& angle) const;
#define KELVANE_DECLARE_EFFECT_CONTOUR(Getter, Setter)                 \
  bool Getter(const CLayerID& id, const PSContour** contour) const;   \
  bool Private##Setter(const CLayerID& id, const PSContour* contour);
  KELVANE_LAYER_EFFECT_CONTOURS(KELVANE_DECLARE_EFFECT_CONTOUR)
#undef KELVANE_DECLARE_EFFECT_CONTOUR
#define KELVANE_DECLARE_EFFECT_COLOUR(Getter, Setter)                  \
  bool Getter(const CLayerID& id, Ink& ink) const;                     \
  bool Getter(const CLayerID& id, CColorInfo& colour) const;           \
  bool Private##Setter(const CLayerID& id, const Ink& ink);            \
  bool Private##Setter(const CLayerID& id, const CColorInfo& colour);
  KELVANE_LAYER_EFFECT_COLOURS(KELVANE_DECLARE_EFFECT_COLOUR)
#undef KELVANE_DECLARE_EFFECT_COLOUR
#define KELVANE_DECLARE_EFFECT_SETTER(Rule, Getter, Setter, Value, Argument) \
  bool Private##Setter(const CLayerID& id, Argument value);
  KELVANE_LAYER_EFFECT_SETTERS(KELVANE_DECLARE_EFFECT_SETTER)
#undef KELVANE_DECLARE_EFFECT_SETTER
#define KELVANE_DECLARE_EFFECT_VISIBILITY(Getter, Setter) \
  bool Getter(const CLayerID& id) const;                  \
  void Private##Setter(const CLayerID& id, bool on);
  KELVANE_LAYER_EFFECT_VISIBILITY(KELVANE_DECLARE_EFFECT_VISIBILITY)
#undef KELVANE_DECLARE_EFFECT_VISIBILITY
  // A new copy of the layer's effect set (the caller owns it), or null.
  CLayerEffectsCollection* GetLayerEffects(const CLayerID& id) const;

  // ---- Whole channels of the store, by key or by layer and index ----
  // The store key of channel `index` of a layer: 0 for an unknown layer, -1
  // for a layer without pixels, the matte for -2, else entry `index`.
  SInt32 LayerChannelKey(const CLayerID& layer, SInt32 index) const;
  // Attaches a curve to the engine's alpha channel of that record; a record
  // that is not an alpha channel throws CLoggingException
  // "SetAlphaChannelCurve".
  bool SetAlphaChannelCurve(const ChannelID& id, const unsigned char (*curve)[256]) override;
  // Moves every registered engine's channel blocks out of system memory and
  // clears their tile caches.
  static void SwitchOut();
  // The host switches the module back in: the channels come back into
  // memory as they are used, so there is nothing to do.
  static void SwitchIn();
  static SInt32 MemHeldInHeap();
  // Opens a disk-cache file written before: its header block must start
  // with 'CBZA' ("Bad header marker" otherwise).
  void Initialise(const CFileSpec& spec);
  TImageEngineError GetLayerSpotChannelPixels(const CLayerID& id, const CRect& rect, const std::string& name,
                                              LStream** out, SInt32 rowBytes, unsigned char option) const;
  SInt32 ExportChannelToPhotoShop(SInt32 key, LStream& out, TPhotoShopExportVersion version) const;
  // Inverts the image: the colour channels of the engine's mode, or the
  // palette's colour tables of grey and indexed engines.
  virtual void invert();
  virtual void InvertLayer(const CLayerID& id);
  TImageEngineError InvertChannel(const CLayerID& id, SInt32 index) const;
  SInt32 ShadeChannel(const CLayerID& id, SInt32 index, double shade) const;
  SInt32 ApplyChannelShade(SInt32 key, double shade) const;
  virtual void ApplyCurveToChannel(const CLayerID& id, SInt32 index, unsigned char (*curve)[256], bool inverted);
  TImageEngineError FillChannel(const CLayerID& id, SInt32 index, UInt16 value) const;
  SInt32 CopyChannel(const CLayerID& fromLayer, SInt32 fromIndex, const CLayerID& toLayer, SInt32 toIndex) const;
  SInt32 DupeChannel(SInt32 from, SInt32 to) const;
  virtual void RebuildChannelFromPath(SInt32 key, CPath* path);

  // ---- The engine stream, Save and the layer kinds (EngineStream.cpp) ----
  // The whole engine: pixel-engine and store records, 'CPTH' and the
  // clipping paths, 'WRK1' and the working path, 'MLEI' and the layers
  // (bottom first, each with its kind tag), 'ACHM' and the alpha keys,
  // 'PATZ' and the patterns, 'GANG' and the global light.
  void write(LStream& out) const override;
  // Replaces the engine by a record.  Wrong markers and a negative alpha
  // count throw CException (code -1) with the marker's text; an alpha count
  // above 32 is refused before any key is read; the global light is read
  // only when more than 11 bytes follow the patterns and begin with 'GANG'.
  void read(LStream& in) override;
  // Reads one kind tag and the layer's record; the caller owns the new
  // layer.  An unknown tag throws CLoggingException "CreateLayerFromStream"
  // ("unhandled layer type in stream"); a layer failing to read is freed.
  virtual CLayer* CreateLayerFromStream(LStream& in);
  // The engine's record into the header block of its disk-cache file.
  void Save();
  // An alias layer showing `target` (none for an unknown id) on top of the
  // stack; it becomes the current layer.
  CLayerID PrivateAddAliasLayer(const CLayerID& target, const CPoint& offset, const CRect& area, SInt32 mode);

  // Adjustment and fill settings of the other kinds (EngineOperations.cpp).
  void PrivateSetLayerColorBalance(const CLayerID& id, const ColourBalance& balance);
  void GetLayerColorBalance(const CLayerID& id, ColourBalance& balance) const;
  void PrivateSetLayerMixingValues(const CLayerID& id, const mixingValues& values);
  void GetLayerMixingValues(const CLayerID& id, mixingValues& values) const;
  void PrivateSetLayerSelectiveColors(const CLayerID& id, const selectiveColour& settings);
  void GetLayerSelectiveColors(const CLayerID& id, selectiveColour& settings) const;
  void PrivateSetLayerLevels(const CLayerID& id, levelRecordArray* levels);
  void GetLayerLevels(const CLayerID& id, levelRecordArray* levels) const;
  void PrivateSetLayerCurves(const CLayerID& id, const CurveMap& curves);
  void GetLayerCurves(const CLayerID& id, CurveMap& curves) const;
  void PrivateSetLayerGradientInfo(const CLayerID& id, const PSGradientInfo& gradient);
  void GetLayerGradientInfo(const CLayerID& id, PSGradientInfo& gradient) const;
  void PrivateSetLayerPatternInfo(const CLayerID& id, const PSPatternInfo& info);
  void GetLayerPatternInfo(const CLayerID& id, PSPatternInfo& info) const;
  bool PrivateSetLayerHueSaturationAdjustment(const CLayerID& id, const CHueSettings& settings);
  bool GetLayerHueSaturationAdjustment(const CLayerID& id, CHueSettings& settings) const;

protected:
  void Destroy();
  void ClearAlphaChannels() override;

private:
  BrushList mBrushes;
  void SwitchLayersMode(PixelMode from, PixelMode to);
  void ScaleLayers(double xScale, double yScale);
  LayerList::iterator Position(const CLayerID& id);
  void MoveBefore(LayerList::iterator what, LayerList::iterator where);

  LayerList mLayers;
  std::map<CLayerID, CLayer*> mLayerMap;
  CLayerID mCurrentLayer;
  SInt32 mAlphaCount;
  SInt32 mAlphaKeys[32];
  SInt32 mNextLayerSerial;
  SInt32 mNextPathSerial;
  SInt32 mGlobalAngle;
  SInt32 mGlobalAltitude;
  // Bit (31 - k) set: channel k of the imported document is a spot channel.
  UInt32 mSpotChannelMask = 0;
  double mRotation;
  ImageSettingsID mImageSettingsID;
  double mFilterSupport;
  outputresampling::FilterProc mFilter;
  SInt32 mInterpolationMethod;
  CColorInfo mBackgroundColor;
  bool mWhiteBackground;
  bool mBackgroundTransparent;
  UInt32 mOpacityFlags;
  SInt32 mWidthUnit;
  SInt32 mHeightUnit;
  SInt32 mMaxBlurMargin;
  SInt32 mPreviewRecacheTolerance;
  bool mEffectsOn;
  bool mUpdateScaledPreview;
  bool mMatchPreviewDimensions;
  ColorTransform* mReceiveTransform;
  SInt32 mDirtyMarks;
  // The outline of the transformed image (RefreshInverseVariables); its
  // lock lets tiles counted on several threads refresh it.
  mutable outputresampling::Outline mOutline;
  mutable std::mutex mOutlineLock;

  // The path records (EnginePaths.cpp); deleted with the engine.
  struct PathStore {
    PathStore() = default;
    ~PathStore();
    PathStore(const PathStore&) = delete;
    PathStore& operator=(const PathStore&) = delete;
    std::vector<CIEPath*> clipping;
    SInt32 current = -1;
    CIEPath* working = nullptr;
  };
  PathStore mPaths;
};

// The guards of a public engine operation: an ownership claim on the
// engine (unless the caller already holds one: a nested public operation
// must not release the outer claim), then a critical section.
class CEngineGuard {
public:
  explicit CEngineGuard(CPixelEngine* engine);
  CEngineGuard(const CEngineGuard&) = delete;
  CEngineGuard& operator=(const CEngineGuard&) = delete;

private:
  std::optional<CPixelEngineOwnership> mClaim;
  std::optional<CriticalState> mCritical;
};

class CImageEngine : public CPrivateImageEngine {
public:
  CImageEngine() = default;

  void AddLayer(CLayer* layer, SInt32 position);
  // Fills the engine from a layered document at `resolution` dpi: 0 layers
  // imported, 1 composite imported (asked for, or layers the engine cannot
  // render), 2 as 1 for CMYK with colour-balance or hue adjustments, -1 no
  // composite to give or the user stopped, -2 layers not renderable and no
  // composite, -3 more than 32 channels.  The previous content goes.
  SInt32 ImportPhotoshopDocument(CLayeredImageFile& file, double resolution, bool compositeOnly);
  // A null source throws CLoggingException "AddLayer" ("pixelEngine = NULL")
  // before the guards are taken.
  CLayerID AddLayer(CPixelEngine* source, CMatrix& matrix, SInt32 blendMode, imageengine::ProgressRate* rate);
  CLayerID AddLayer(CPixelEngine* source, CMatrix& matrix, SInt32 blendMode, bool layerSource,
                    imageengine::ProgressRate* rate);
  // A new layer of the source placed at the matrix's exact scale and
  // translation (PrivateAddLayer with `exact`): no part of the placement is
  // rounded to whole pixels.
  CLayerID AddPlacedLayer(CPixelEngine* source, CMatrix& matrix, SInt32 blendMode, imageengine::ProgressRate* rate);
  bool DeleteLayer(const CLayerID& id);
  void RemoveLayer(const CLayerID& id);
  void MoveLayerToTop(const CLayerID& id);
  void MoveLayerToBottom(const CLayerID& id);
  bool MoveLayerAfter(const CLayerID& id, const CLayerID& target);
  bool MoveLayerBefore(const CLayerID& id, const CLayerID& target);
  bool SetLayerPosition(const CLayerID& id, SInt32 index);
  void SetCurrentLayer(const CLayerID& id) override;
  void SetUpdateScaledPreview(bool update) override;

  bool SetAlphaChannelCurve(const ChannelID& id, const unsigned char (*curve)[256]) override;
  void ApplyCurveToChannel(const CLayerID& id, SInt32 index, unsigned char (*curve)[256], bool inverted) override;
  void RebuildChannelFromPath(SInt32 key, CPath* path) override;

  // Clipping paths (EnginePaths.cpp).
  void SetClippingVisible(const PathID& id, bool visible);
  void SetCurrentClippingPathByIndex(SInt32 index);
  void SetClippingPathName(SInt32 index, std::string& name) override;
  void SetClippingPathName(const PathID& id, std::string& name) override;

  // Attributes, masks and settings (EngineAttributes.cpp, EngineOperations.cpp).
  bool SetCMM(ColorTransform* transform) override;
  void MatchLayerPreviewRequestedDimensions(bool match);
  void SetLayerPreviewRecacheTolerance(unsigned char tolerance);
  // The layers palette's thumbnails, under the engine's guards.
  void DrawLayerPreview(const CLayerID& id, OpaqueGrafPtr* port, const CRect& where, const CRegion* clip);
  void PreloadLayerPreview(const CLayerID& id, const CRect& where);
  void SetBackgroundTransparent(bool transparent);
  bool SetOpacityPrecalcedInAlphaBeforeBlending(bool on);
  bool SetApplyOpacityToAccumulatedAlpha(bool on);
  void SetBackgroundColor(const CColorInfo& colour);
  void SetDuotoneInfo(const DuotoneInfo& info) override;
  // Guarded forms of PrivateFlatten and PrivateSampleImage.
  TImageEngineError Flatten(CLayerID& result, SInt32 first, SInt32 last);
  void SampleImage(const CLayerID& at, CLayer* sampler);
  // Guarded form of PrivateSetMultitoneInkCurves.
  void SetMultitoneInkCurves(const SInt16* curve, SInt32 index);
  void SetCanvasSize(SInt32 width, SInt32 height, TCanvasAnchor anchor) override;
  void SetLayerBlendMode(const CLayerID& id, SInt32 mode) override;
  void SetLayerOpacity(const CLayerID& id, double opacity) override;
  void SetLayerFillOpacity(const CLayerID& id, double opacity) override;
  void SetLayerName(const CLayerID& id, const std::string& name, bool unicodeToo) override;
  using CPrivateImageEngine::SetLayerUnicodeName;
  void SetLayerUnicodeName(const CLayerID& id, const CUniString& name);
  void ShowLayer(const CLayerID& id);
  void HideLayer(const CLayerID& id) override;
  void SetLayerSelected(const CLayerID& id, bool selected);
  void SetLayerData(const CLayerID& id, UInt32 key, LStream& stream);
  void SetLayerEffects(const CLayerID& id, CLayerEffectsCollection* effects);
  void MoveLayer(const CLayerID& id, SInt32 dx, SInt32 dy);
  void MoveLayerTo(const CLayerID& id, SInt32 x, SInt32 y);
  bool SetLayerBoundsInImage(const CLayerID& id, const CRect& rect);
  void RotateLayer(const CLayerID& id, SInt32 cx, SInt32 cy, double degrees);
  void TransformLayer(const CLayerID& id, const CMatrix& m);
  // A source that is not grey (8 or 16 bits) throws CLoggingException
  // "expecting grayscale source" before the guards.
  SInt32 ReplaceMatte(const CLayerID& id, const CPixelEngine* source);
  TImageEngineError ApplyMaskToMatte(const CLayerID& id, const CPixelEngine* source, TPixelBooleanOperation op);
  TImageEngineError ReplaceMatteIntersection(const CLayerID& id, const CPixelEngine* source);
  void ShowLayerUserMask(const CLayerID& id, bool show) override;
  void SetLayerBrightnessAndContrast(const CLayerID& id, SInt32 brightness, SInt32 contrast);
  void SetLayerPosterization(const CLayerID& id, unsigned char levels);
  void SetLayerThreshhold(const CLayerID& id, unsigned char level);
  void SetLayerPatternScale(const CLayerID& id, double scale);
  void SetLayerSolidColorInk(const CLayerID& id, const Ink& ink);

  // ---- Layer kinds: stream, factories and settings (EngineStream.cpp,
  // EngineOperations.cpp) ----
  CLayer* CreateLayerFromStream(LStream& in) override;
  // Each factory adds its kind directly above `after` (shown, in the layer
  // map, the current layer unchanged), sets newId and answers 0; an
  // unknown `after` answers 4 (kIEUnknownLayer) and adds nothing.
  TImageEngineError AddLevelsLayer(const CLayerID& after, CLayerID& newId);
  TImageEngineError AddCurveLayer(const CLayerID& after, CLayerID& newId);
  // A CMYK engine throws CLoggingException "AddHueLayer" ("not supported
  // for CMYK, messieurs").
  TImageEngineError AddHueLayer(const CLayerID& after, CLayerID& newId);
  TImageEngineError AddInvertLayer(const CLayerID& after, CLayerID& newId);
  TImageEngineError AddColorMixingLayer(const CLayerID& after, CLayerID& newId);
  TImageEngineError AddColorBalanceLayer(const CLayerID& after, CLayerID& newId);
  TImageEngineError AddSelectiveColorLayer(const CLayerID& after, CLayerID& newId);
  TImageEngineError AddPosterizeLayer(const CLayerID& after, CLayerID& newId, unsigned char levels);
  TImageEngineError AddSolidColorLayer(const CLayerID& after, CLayerID& newId, const Ink& ink);
  TImageEngineError AddBrightnessContrastLayer(const CLayerID& after, CLayerID& newId, signed char brightness,
                                               signed char contrast);
  TImageEngineError AddThreshholdLayer(const CLayerID& after, CLayerID& newId, unsigned char level);
  CLayerID AddAliasLayer(const CLayerID& target, const CPoint& offset, const CRect& area, SInt32 mode);
  void SetLayerColorBalance(const CLayerID& id, const ColourBalance& balance);
  void SetLayerMixingValues(const CLayerID& id, const mixingValues& values);
  void SetLayerSelectiveColors(const CLayerID& id, const selectiveColour& settings);
  void SetLayerLevels(const CLayerID& id, levelRecordArray* levels);
  void SetLayerCurves(const CLayerID& id, const CurveMap& curves);
  void SetLayerGradientInfo(const CLayerID& id, const PSGradientInfo& gradient);
  void SetLayerPatternInfo(const CLayerID& id, const PSPatternInfo& info);
  bool SetLayerHueSaturationAdjustment(const CLayerID& id, const CHueSettings& settings);

private:
  TImageEngineError InsertNewLayer(const CLayerID& after, CLayer* layer, CLayerID& newId);

public:
  // ---- Layers' effect parameters (guarded) ----
#define KELVANE_DECLARE_PUBLIC_EFFECT_SETTER(Rule, Getter, Setter, Value, Argument) \
  virtual bool Setter(const CLayerID& id, Argument value);
  KELVANE_LAYER_EFFECT_SETTERS(KELVANE_DECLARE_PUBLIC_EFFECT_SETTER)
#undef KELVANE_DECLARE_PUBLIC_EFFECT_SETTER
#define KELVANE_DECLARE_PUBLIC_EFFECT_CONTOUR(Getter, Setter) \
  virtual bool Setter(const CLayerID& id, const PSContour* contour);
  KELVANE_LAYER_EFFECT_CONTOURS(KELVANE_DECLARE_PUBLIC_EFFECT_CONTOUR)
#undef KELVANE_DECLARE_PUBLIC_EFFECT_CONTOUR
#define KELVANE_DECLARE_PUBLIC_EFFECT_COLOUR(Getter, Setter)   \
  virtual bool Setter(const CLayerID& id, const Ink& ink);     \
  virtual bool Setter(const CLayerID& id, const CColorInfo& colour);
  KELVANE_LAYER_EFFECT_COLOURS(KELVANE_DECLARE_PUBLIC_EFFECT_COLOUR)
#undef KELVANE_DECLARE_PUBLIC_EFFECT_COLOUR
#define KELVANE_DECLARE_PUBLIC_EFFECT_VISIBILITY(Getter, Setter) \
  virtual void Setter(const CLayerID& id, bool on);
  KELVANE_LAYER_EFFECT_VISIBILITY(KELVANE_DECLARE_PUBLIC_EFFECT_VISIBILITY)
#undef KELVANE_DECLARE_PUBLIC_EFFECT_VISIBILITY
};
