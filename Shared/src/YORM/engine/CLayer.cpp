#include "engine/CLayer.h"

#include "engine/CPrivateImageEngine.h"
#include "foundation/CException.h"

CLayer::CLayer(CPrivateImageEngine& engine)
    : mEngine(engine), mRefCount(1), mID(engine.NewLayerID()), mVisible(true), mSelected(false), mBounds() {}

CLayer::~CLayer() = default;

void CLayer::Release() {
  if (--mRefCount == 0) delete this;
}

void CLayer::GetDirtyRectangles() const { mEngine.MarkAreaDirty(Bounds()); }

bool CLayer::Merge(CLayer& above) {
  (void)above;
  return false;
}

void CLayer::TransferOwnerShip(CLayer& old) {
  mID = old.mID;
  mVisible = old.mVisible;
  mSelected = old.mSelected;
}

SInt32 CLayer::operator[](SInt32 index) const {
  throw CLoggingException("operator[]", "idx (%d) out of range (%d)", int(index), int(Channels()));
}

SInt32 CLayer::GetSpotChannelID(SInt32 index) const {
  throw CLoggingException("GetSpotChannelID", "idx (%d) out of range (0)", int(index));
}

SInt32 CLayer::MakeMatteChannel(UInt16 fill) {
  (void)fill;
  throw CLoggingException("MakeMatteChannel", "this layer holds no pixels");
}
