// The layer kind that owns pixels.  An image layer keeps no pixels itself:
// each of its channels lives in the engine's channel store under a key, and
// the layer keeps the list of its keys (colour channels, then the matte and
// the layer mask when present), which of them is the matte and which the
// mask, the mask's bounds and default colour, and the flags that come from
// and go back to layered documents.  Adjustment, fill and alias layers
// derive from it.
#pragma once

#include "channels/ILayerChannelSource.h"
#include "channels/MaskAdapters.h"
#include "channels/TPixelBooleanOperation.h"
#include "engine/CLayer.h"

class CMattePixelEngine;
struct ProgressRate;

// A layered document as an image layer loads its channels from it: the
// channel data of its current layer, its number of layer records and the
// default colour of the current layer's mask.
class ILayeredDocumentSource : public ILayerChannelSource {
public:
  virtual SInt32 GetLayerCount() const = 0;
  virtual unsigned char GetCurrentLayerMaskDefaultColor() const = 0;
};

class CImageLayer : public CLayer {
public:
  enum : SInt32 { kMaxChannels = 24 };
  // The four-character codes of the layer's stream.
  static constexpr UInt32 kTagIL01 = FourCharCode32("IL01");
  static constexpr UInt32 kTagBR01 = FourCharCode32("BR01");
  static constexpr UInt32 kTagLYFX = FourCharCode32("LYFX");

  // A layer without engine named "Layer 1", no channels, type 0.
  CImageLayer();
  // An empty layer; with `adjustment` the channel set of an adjustment layer
  // (colour channels, matte, mask, all 0 x 0) is made at once.
  CImageLayer(CPrivateImageEngine* engine, bool adjustment);
  // A visible pixel layer of the bounds and mode with its colour channels
  // and an opaque matte.  The colour channels start as 0xFF; with
  // `colourWrittenByCaller` the caller promises to write every byte of them
  // before any read (a source that covers the layer), and resident ones are
  // then made without that fill (zeroed, see kNewChannelWrittenByCaller).
  CImageLayer(CPrivateImageEngine* engine, const CRect& bounds, SInt32 mode, bool adjustment,
              bool colourWrittenByCaller = false);
  // A layer from a document layer record, with channels for colour, the
  // transparency channel and the user mask as the record has them (their
  // data is loaded afterwards with LoadChannelData).
  CImageLayer(CPrivateImageEngine* engine, const LayerInfo& info, bool adjustment);
  ~CImageLayer() override;

  // ---- Stream ----
  // 'IL01' then the body.
  void write(LStream& out) const override;
  // `kind` then the body.
  void write(LStream& out, UInt32 kind) const;
  // The body alone.
  void writedata(LStream& out) const;
  // Reads a body.  The whole body is read and checked before the layer
  // changes: a bad 'BR01' marker throws CLoggingException "read" ("blending
  // control marker bad"), a channel count above 24 "streaming in bad number
  // of channels.", matte or mask keys not in the list "matte or mask key not
  // in the channel list".
  void read(LStream& in) override;

  // ---- Layer-base operations ----
  void TransferOwnerShip(CLayer& from) override;
  void Hide() override;
  void GetLayerInfo(LayerInfo& info) const override;
  void Rotate(T90Rotation rotation) override;
  void Rotate(SInt32 cx, SInt32 cy, double degrees) override;
  void Transform(const CMatrix& m) override;
  void ModeSwitch(PixelMode from, PixelMode to) override;
  TImageEngineError ReplacePixels(const CPixelEngine* source, SInt32 adapter, TCanvasAnchor anchor) override;
  void SetCanvasSize(SInt32 width, SInt32 height, char fill, TCanvasAnchor anchor) override;
  // Re-dimensions the layer to `rect` of the image (whole pixels), every
  // pixel staying where it lies in the image: area new to the layer is
  // white and clear (matte 0), pixels outside `rect` are dropped; the user
  // mask keeps its own rectangle.  False, and nothing changes, without a
  // channel store or when `rect` is empty or does not meet the layer.
  bool SetBoundsInImage(const CRect& rect);
  // Combines `other`, the layer above, into this one: both plain 8-bit
  // pixel layers in normal mode without effects, user mask, blend-if ranges
  // or clipping, this one at full opacity.  The layer takes the union of
  // both bounds and other's pixels over its own (other's opacity included)
  // and answers true; any other pair is refused with false and nothing
  // changes.
  bool Merge(CLayer* other) override;
  void Scale(double xscale, double yscale, imageengine::ProgressRate* rate) override;
  void CalcRangesInMask(const BlendInfo& source, const BlendInfo& destination, unsigned char* mask) const override;
  void Blend(SInt32 mode, const BlendInfo& source, const BlendInfo& destination, unsigned char* mask,
             bool flag) const override;
  SInt32 ExportToPhotoShop(LStream& out, SInt32 index, TPhotoShopExportVersion version, bool flag) const override;
  void ExportChannelsToPhotoShop(LStream& out, SInt32 index, TPhotoShopExportVersion version) const override;
  // Adjustment kinds write their settings block; empty here.
  virtual void ExportInPhotoShopFormat(LStream& out) const;

  // ---- Photoshop export (ImageLayerExport.cpp) ----
  // The effect set's 'lfx2' body with the engine's global angle; nothing
  // without an effect set.  A failure of the set puts the marker back and
  // throws CLoggingException "Exportlfx2".
  void Exportlfx2(LStream& out, TPhotoShopExportVersion version, bool flag) const;
  // The effect set's 'lrFX' body; nothing without an effect set.
  void ExportLayerEffects(LStream& out, TPhotoShopExportVersion version) const;
  // The 'luni' block of the layer's Unicode name (the layer is not changed).
  void WriteUnicodeName(LStream& out, SInt32 index) const;
  // The text the 'luni' block carries, unpadded: the Unicode name, else the
  // 8-bit name read as Mac OS Roman, else "Background" for the bottom layer.
  std::wstring ExportUnicodeName(SInt32 index) const;

  // ---- Channels ----
  SInt32 operator[](SInt32 index) const override;
  SInt32 Channels() const override { return mChannelCount; }
  SInt32 GetNumberOfPrimaryChannels() const override { return mPrimaryCount; }
  // The key of the n-th colour channel (skipping matte and mask); -1 when
  // there is none.
  SInt32 GetPrimaryChannel(SInt32 n) const override;
  virtual SInt32 GetMaskChannel() const { return mMaskChannel; }
  virtual SInt32 GetMatteIndex() const { return mPrimaryCount; }
  virtual CRect GetMaskChannelBounds() const { return mMaskBounds; }
  SInt32 MakeMatteChannel(UInt16 value) override;
  // A rectangle of one channel (-2 mask, -1 matte, 0 and up colour) into a
  // new stream.
  TImageEngineError GetChannelPixels(const CRect& area, SInt32 channel, LStream** out, SInt32 rowBytes,
                                     unsigned char flag) const;

  // ---- Matte and mask ----
  TImageEngineError AdaptLayerMask(PixelMode mode, TMaskAdapter adapter);
  void ClipToMask();
  void SectMask(CPixelEngine* source);
  SInt32 ReplaceMask(const CPixelEngine* source);
  SInt32 ReplaceMatte(const CPixelEngine* source);
  TImageEngineError ApplyMaskToMatte(const CPixelEngine* source, TPixelBooleanOperation op);
  TImageEngineError ReplaceMatteIntersection(const CPixelEngine* source);
  SInt32 ReplaceClippingMask(const CPixelEngine* source);
  // A new matte engine (the caller owns it) of the layer's size, or null
  // without a matte or with empty bounds.
  CMattePixelEngine* GetMatte() const;

  // ---- Pixels as a whole ----
  // Loads every channel of the list from the document's current layer;
  // true when a load did not succeed (the user stopped it).
  bool LoadChannelData(ILayeredDocumentSource& file, ProgressRate& rate);
  // Channels of list entries first to last over the area into consecutive
  // planes, masked by the matte.
  void GetImage(unsigned char* buffer, const CRect& area, SInt32 first, SInt32 last) const;

  // ---- Flags ----
  bool IsAdjustmentLayer() const { return mAdjustment; }
  bool IsDynamicFillLayer() const { return mDynamicFill; }
  SInt32 GetKnockOut() const { return mKnockOut; }
  bool GetBlendClippingElements() const { return mBlendClippedElements; }
  bool GetBlendInteriorElements() const { return mBlendInteriorElements; }
  bool InvertLayerMaskForBlending() const { return mInvertMaskForBlending; }
  unsigned char GetMaskDefaultColor() const { return mMaskDefaultColor; }
  void SetMaskDefaultColor(unsigned char colour) { mMaskDefaultColor = colour; }
  void ShowUserMask(bool show) { mUserMaskShown = show; }
  bool UserMaskIsVisible() const { return mUserMaskShown; }
  bool IsUserMaskLinkedToLayer() const { return mUserMaskLinked; }
  void LinkUserMaskToLayer() { mUserMaskLinked = true; }
  void UnlinkUserMaskFromLayer() { mUserMaskLinked = false; }
  SInt32 GetDocumentLayerID() const { return mDocumentLayerID; }
  bool IsTypeLayer() const { return mTypeLayer; }
  bool IsPositionLocked() const { return mPositionLocked; }
  bool IsCompositeLocked() const { return mCompositeLocked; }
  bool IsTransparencyLocked() const { return mTransparencyLocked; }

protected:
  // Makes a channel of the layer in the store and appends its key.
  SInt32 NewLayerChannel(SInt32 width, SInt32 height, SInt32 x, SInt32 y, UInt32 flags, bool inMemory);
  void AppendKey(SInt32 key);
  ScratchObj* Store() const;
  // Sets the fields every constructor sets.
  void InitialiseImageLayer(bool adjustment);
  // ---- Flags of the adjustment and fill kinds ----
  void SetAdjustmentFlag(bool on) { mAdjustment = on; }
  void SetDynamicFillFlag(bool on) { mDynamicFill = on; }
  void SetMaskBounds(const CRect& bounds) { mMaskBounds = bounds; }

private:
  void DeleteChannels();

  SInt32 mReserved = 0;
  SInt32 mMaskChannel = -1;
  SInt32 mChannelCount = 0;
  SInt32 mPrimaryCount = 0;
  CRect mMaskBounds;
  SInt32 mDocumentLayerID = -1;
  unsigned char mMaskDefaultColor = 255;
  SInt32 mKnockOut = 0;
  bool mTypeLayer = false;
  bool mAdjustment = false;
  bool mDynamicFill = false;
  bool mPositionLocked = false;
  bool mCompositeLocked = false;
  bool mUserMaskShown = true;
  bool mUserMaskLinked = true;
  bool mTransparencyLocked = false;
  bool mBlendClippedElements = false;
  bool mBlendInteriorElements = false;
  bool mInvertMaskForBlending = false;
  SInt32 mKeys[kMaxChannels];
};

// Bit (31 - m) of entry e: a source of mode m may replace the pixels of a
// layer in an engine of mode e.
extern const UInt32 gImageLayerModeMap[15];

// The blend-if folds of one tile (grey, RGB and CMYK layers).
void greyRanges(const BlendingRange& ranges, const BlendInfo& source, const BlendInfo& destination,
                unsigned char* mask);
void RGBRanges(const BlendingRange& ranges, const BlendInfo& source, const BlendInfo& destination,
               unsigned char* mask);
void CMYKRanges(const BlendingRange& ranges, const BlendInfo& source, const BlendInfo& destination,
                unsigned char* mask);
