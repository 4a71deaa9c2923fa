// The part of a layer the engine's stack works with: its id (issued by its
// engine), one reference count (the engine holds the one reference of a
// layer in its stack), visibility and selection, its rectangle, its kind,
// the dirty marking of its area and the merge of another layer into it.
#pragma once

#include "channels/IChannelEngine.h"
#include "engine/EngineIdentifiers.h"
#include "foundation/CRect.h"
#include "toolbox/MacTypes.h"

class CPrivateImageEngine;

class CLayer : public IChannelLayer {
public:
  // Kinds answered by Type().
  enum : SInt32 { kBaseLayer = 0, kAdjustmentLayer = 1, kImageLayer = 2, kAliasLayer = 3 };

  // Takes a new id from the engine; one reference, held by the creator.
  explicit CLayer(CPrivateImageEngine& engine);
  ~CLayer() override;
  CLayer(const CLayer&) = delete;
  CLayer& operator=(const CLayer&) = delete;

  void AddRef() { ++mRefCount; }
  // Deletes the layer when the last reference goes.
  void Release();
  SInt32 RefCount() const { return mRefCount; }

  const CLayerID& GetLayerID() const { return mID; }
  virtual SInt32 Type() const { return kBaseLayer; }
  bool IsImageLayer() const override { return Type() == kImageLayer || Type() == kAliasLayer; }
  // The layer another layer shows (alias layers), else an invalid id.
  virtual CLayerID TargetLayerID() const { return CLayerID(); }

  bool IsVisible() const override { return mVisible; }
  void Show() { mVisible = true; }
  void Hide() { mVisible = false; }
  // Blend modes 0 to 26; any other value is taken as normal (0).
  SInt32 GetBlendMode() const { return mBlendMode; }
  void SetMode(SInt32 mode) { mBlendMode = (mode >= 0 && mode <= 26) ? mode : 0; }
  bool IsSelected() const { return mSelected; }
  void SetSelected(bool selected) { mSelected = selected; }

  CRect Bounds() const override { return mBounds; }

  // Channels: a layer without pixels has none; an index throws
  // CLoggingException "operator[]" and the matte cannot be made.
  SInt32 Channels() const override { return 0; }
  SInt32 operator[](SInt32 index) const override;
  SInt32 GetNumberOfPrimaryChannels() const override { return 0; }
  SInt32 GetPrimaryChannel(SInt32 index) const override { return (*this)[index]; }
  SInt32 GetSpotChannelID(SInt32 index) const override;
  SInt32 GetMatteChannel() const override { return -1; }
  SInt32 MakeMatteChannel(UInt16 fill) override;
  void SetBounds(const CRect& bounds) { mBounds = bounds; }

  // Marks the layer's area as dirty in its engine's tile cache.
  virtual void GetDirtyRectangles() const;
  // Combines a layer above into this one; the base has no pixels and
  // answers false (nothing combined).
  virtual bool Merge(CLayer& above);
  // Takes over the attributes and the id of `old`, which it replaces.
  virtual void TransferOwnerShip(CLayer& old);

  CPrivateImageEngine& Engine() const { return mEngine; }

private:
  CPrivateImageEngine& mEngine;
  SInt32 mRefCount;
  CLayerID mID;
  bool mVisible;
  bool mSelected;
  CRect mBounds;
  SInt32 mBlendMode = 0;
};
