#include "engine/CImageLayer.h"

#include <cstring>
#include <vector>

#include "engine/CPrivateImageEngine.h"
#include "foundation/CException.h"
#include "foundation/Utilities.h"

CImageLayer::CImageLayer(CPrivateImageEngine& engine, const CRect& bounds)
    : CLayer(engine), mKeys(), mPrimaryCount(0), mMatte(-1) {
  CRect b = bounds;
  b.Round();
  SetBounds(b);
  const SInt32 w = tolong(b.Width()), h = tolong(b.Height());
  const SInt32 primaries = std::max<SInt32>(engine.primaryChannelCount(), 1);
  try {
    for (SInt32 i = 0; i < primaries; ++i) {
      mKeys.push_back(engine.ChannelStore().NewChannel(w, h, engine.depth() == 16 ? 16 : 8, 0, 0, 0, true, false));
    }
  } catch (...) {
    DeleteChannels();
    throw;
  }
  mPrimaryCount = primaries;
}

CImageLayer::~CImageLayer() { DeleteChannels(); }

void CImageLayer::DeleteChannels() {
  ScratchObj& store = Engine().ChannelStore();
  for (SInt32 key : mKeys) store.DeleteChannel(key);
  if (mMatte != -1) store.DeleteChannel(mMatte);
  mKeys.clear();
  mMatte = -1;
}

SInt32 CImageLayer::operator[](SInt32 index) const {
  if (index < 0 || index >= SInt32(mKeys.size())) {
    throw CLoggingException("operator[]", "idx (%d) out of range (%d)", int(index), int(mKeys.size()));
  }
  return mKeys[size_t(index)];
}

SInt32 CImageLayer::MakeMatteChannel(UInt16 fill) {
  if (mMatte != -1) return mMatte;
  const CRect b = Bounds();
  const SInt32 w = tolong(b.Width()), h = tolong(b.Height());
  ScratchObj& store = Engine().ChannelStore();
  const SInt32 key = store.NewChannel(w, h, 8, 0, 0, 0, true, false);
  std::vector<unsigned char> row(size_t(std::max<SInt32>(w, 1)) * size_t(std::max<SInt32>(h, 1)),
                                 static_cast<unsigned char>(fill > 255 ? fill >> 8 : fill));
  store.WriteToChannel(key, 0, SInt32(row.size()), row.data());
  mMatte = key;
  return key;
}

void CImageLayer::TransferOwnerShip(CLayer& old) {
  CLayer::TransferOwnerShip(old);
  if (auto* image = dynamic_cast<CImageLayer*>(&old)) {
    DeleteChannels();
    mKeys.swap(image->mKeys);
    mPrimaryCount = image->mPrimaryCount;
    mMatte = image->mMatte;
    image->mMatte = -1;
    SetBounds(image->Bounds());
  }
}
