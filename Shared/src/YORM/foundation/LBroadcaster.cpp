#include "foundation/LBroadcaster.h"

#include <algorithm>

#include "foundation/LListener.h"

LBroadcaster::LBroadcaster() : mIsBroadcasting(true) {}

LBroadcaster::LBroadcaster(const LBroadcaster& other) : mIsBroadcasting(other.mIsBroadcasting) {}

LBroadcaster& LBroadcaster::operator=(const LBroadcaster& other) {
  mIsBroadcasting = other.mIsBroadcasting;
  return *this;
}

LBroadcaster::~LBroadcaster() {
  // Take the list first, so that nothing a listener does can reach it.
  std::vector<LListener*> listeners;
  listeners.swap(mListeners);
  for (LListener* listener : listeners) listener->RemoveBroadcaster(this);
}

bool LBroadcaster::HasListener(const LListener* listener) const {
  return std::find(mListeners.begin(), mListeners.end(), listener) != mListeners.end();
}

void LBroadcaster::AddListener(LListener* listener) {
  if (listener == nullptr || HasListener(listener)) return;
  mListeners.push_back(listener);
  listener->AddBroadcaster(this);
}

void LBroadcaster::RemoveListener(LListener* listener) {
  if (listener == nullptr) return;
  mListeners.erase(std::remove(mListeners.begin(), mListeners.end(), listener), mListeners.end());
  listener->RemoveBroadcaster(this);
}

void LBroadcaster::BroadcastMessage(SInt32 message, void* parameter) {
  if (!mIsBroadcasting) return;
  // The handlers may change the live list; walk a snapshot and ask the live
  // list before each delivery.
  const std::vector<LListener*> snapshot = mListeners;
  for (LListener* listener : snapshot) {
    if (HasListener(listener) && listener->IsListening())
      listener->ListenToMessage(message, parameter);
  }
}
