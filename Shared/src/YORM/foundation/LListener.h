// The receiving side of broadcaster/listener messaging (see LBroadcaster).
#pragma once

#include <vector>

#include "toolbox/MacTypes.h"

class LBroadcaster;

class LListener {
public:
  // Attached to nothing, listening on.
  LListener();
  // The copy is attached to nothing; only the listening flag is copied.
  LListener(const LListener& other);
  // Copies the listening flag; each side keeps its own broadcasters.
  LListener& operator=(const LListener& other);
  // Leaves every broadcaster this listener is attached to.
  virtual ~LListener();

  // Receives one message of a broadcaster.
  virtual void ListenToMessage(SInt32 message, void* parameter) = 0;

  // Bookkeeping of the broadcaster side: AddBroadcaster is called by
  // LBroadcaster::AddListener only; RemoveBroadcaster forgets every
  // occurrence of the broadcaster without touching it.
  void AddBroadcaster(LBroadcaster* broadcaster);
  void RemoveBroadcaster(LBroadcaster* broadcaster);

  // A listener that is not listening stays attached but hears nothing.
  bool IsListening() const { return mIsListening; }
  void StartListening() { mIsListening = true; }
  void StopListening() { mIsListening = false; }

  const std::vector<LBroadcaster*>& GetBroadcasters() const { return mBroadcasters; }

protected:
  bool mIsListening;
  std::vector<LBroadcaster*> mBroadcasters;
};
