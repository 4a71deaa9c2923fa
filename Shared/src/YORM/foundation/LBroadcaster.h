// The sending side of broadcaster/listener messaging: a broadcaster keeps a
// list of listeners (LListener) and sends each of them a message, a 32-bit
// code and an untyped parameter.  Neither side owns the other; the two lists
// mirror each other, and destroying either side detaches both.
#pragma once

#include <vector>

#include "toolbox/MacTypes.h"

class LListener;

class LBroadcaster {
public:
  // No listeners, broadcasting on.
  LBroadcaster();
  // The copy is attached to nobody; only the broadcasting flag is copied.
  LBroadcaster(const LBroadcaster& other);
  // Copies the broadcasting flag; each side keeps its own listeners.
  LBroadcaster& operator=(const LBroadcaster& other);
  // Detaches every listener (each forgets this broadcaster).
  virtual ~LBroadcaster();

  // Appends the listener unless it is already in the list, and tells it
  // (LListener::AddBroadcaster).
  void AddListener(LListener* listener);
  // Removes the listener from the list and tells it (RemoveBroadcaster).
  void RemoveListener(LListener* listener);

  // Sends the message to each listener, in the order they were added, that
  // is still attached when its turn comes and is listening.  Handlers may
  // add, remove or destroy listeners, or broadcast again: a listener removed
  // before its turn is skipped, one added during the broadcast first hears
  // the next message.  A broadcaster must not be destroyed by a handler of
  // its own broadcast.
  void BroadcastMessage(SInt32 message, void* parameter);

  void StartBroadcasting() { mIsBroadcasting = true; }
  void StopBroadcasting() { mIsBroadcasting = false; }
  bool IsBroadcasting() const { return mIsBroadcasting; }

  const std::vector<LListener*>& GetListeners() const { return mListeners; }
  bool HasListener(const LListener* listener) const;

protected:
  std::vector<LListener*> mListeners;
  bool mIsBroadcasting;
};
