// A layer of pixels: one channel per primary channel of its engine's mode
// (at the engine's depth, the layer's size) and, once made, a matte (the
// layer's transparency) in the engine's channel store.  The channels are
// deleted from the store with the layer.
#pragma once

#include <vector>

#include "engine/CLayer.h"

class CImageLayer : public CLayer {
public:
  // Makes the primary channels for `bounds` (whole pixels).
  CImageLayer(CPrivateImageEngine& engine, const CRect& bounds);
  ~CImageLayer() override;

  SInt32 Type() const override { return kImageLayer; }
  SInt32 Channels() const override { return SInt32(mKeys.size()); }
  SInt32 operator[](SInt32 index) const override;
  SInt32 GetNumberOfPrimaryChannels() const override { return mPrimaryCount; }
  SInt32 GetMatteChannel() const override { return mMatte; }
  SInt32 MakeMatteChannel(UInt16 fill) override;
  // Takes over the channels of another image layer (with its id and
  // attributes), leaving it none.
  void TransferOwnerShip(CLayer& old) override;

private:
  void DeleteChannels();
  std::vector<SInt32> mKeys;
  SInt32 mPrimaryCount;
  SInt32 mMatte;
};
