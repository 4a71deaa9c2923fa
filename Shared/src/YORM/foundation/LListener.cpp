/*
 * Keeps one listener's list of the broadcasters it is attached to and the flag that says whether
 * it listens. Destruction detaches through each broadcaster, so that both sides forget the link.
 */
#include "foundation/LListener.h"

#include <algorithm>

#include "foundation/LBroadcaster.h"

LListener::LListener() : mIsListening(true) {}

// The list stays empty because no broadcaster knows the copy yet.
LListener::LListener(const LListener& other) : mIsListening(other.mIsListening) {}

LListener& LListener::operator=(const LListener& other) {
  mIsListening = other.mIsListening;
  return *this;
}

LListener::~LListener() {
  // Each RemoveListener calls back RemoveBroadcaster, which shortens the list.
  while (!mBroadcasters.empty()) mBroadcasters.front()->RemoveListener(this);
}

void LListener::AddBroadcaster(LBroadcaster* broadcaster) { mBroadcasters.push_back(broadcaster); }

void LListener::RemoveBroadcaster(LBroadcaster* broadcaster) {
  mBroadcasters.erase(std::remove(mBroadcasters.begin(), mBroadcasters.end(), broadcaster),
                      mBroadcasters.end());
}
