#include "pixels/CPixelEngineOwnership.h"

#include "pixels/CPixelEngine.h"

CPixelEngineOwnership::CPixelEngineOwnership(CPixelEngine* engine) : mEngine(engine) {
  if (!mEngine) return;
  if (mEngine->Locked()) {
    if (mEngine->GetOwner() != kOwnerDraw) return;
    mEngine->KillThreadTileCount();
  }
  // The answer is not needed: when the engine stays owned after the tries,
  // the operation goes on without ownership.
  mEngine->ChangeOwnerShip(kOwnerSelf, kOwnerSelf, 100);
}

CPixelEngineOwnership::~CPixelEngineOwnership() {
  if (mEngine) mEngine->ChangeOwnerShip(kOwnerSelf, kOwnerNone, 0);
}
