// COwnedObject: an object that records which agent owns it through a
// four-character owner tag.  An agent claims it with ChangeOwnerShip, which
// waits for the current owner through a bounded number of yields; the owner
// tag is only read and written inside a critical section.
#pragma once

#include "toolbox/MacTypes.h"

// Owner tags (first character in the most significant byte).
enum : UInt32 {
  kOwnerNone = 'NOWN',  // free
  kOwnerSelf = 'SELF',  // an image-engine operation is running
  kOwnerDraw = 'DRAW',  // the drawing side owns the object
};

class COwnedObject {
public:
  COwnedObject() : mOwner(kOwnerNone) {}

  // Whether anyone owns the object.
  bool Locked() const;
  UInt32 GetOwner() const;

  // Moves ownership from `from` to `to`.  When the owner already is `from`
  // this succeeds at once.  Otherwise, while the object is owned, it yields
  // to the other threads up to tries + 1 times (no wait at all when `tries`
  // is negative) and claims the object as soon as it is found free.  Answers
  // false when the tries ran out.  Releasing is ChangeOwnerShip(owner,
  // kOwnerNone, 0).
  bool ChangeOwnerShip(UInt32 from, UInt32 to, SInt32 tries);

private:
  UInt32 mOwner;
};
