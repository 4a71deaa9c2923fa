#include "foundation/COwnedObject.h"

#include "foundation/CriticalState.h"
#include "toolbox/OSUtils.h"

bool COwnedObject::Locked() const {
  CriticalState critical;
  return mOwner != kOwnerNone;
}

UInt32 COwnedObject::GetOwner() const {
  CriticalState critical;
  return mOwner;
}

bool COwnedObject::ChangeOwnerShip(UInt32 from, UInt32 to, SInt32 tries) {
  {
    CriticalState critical;
    if (mOwner == from) {
      mOwner = to;
      return true;
    }
  }
  for (;;) {
    {
      // The test and the claim happen in one critical section, so nobody can
      // take the object between them.
      CriticalState critical;
      if (mOwner == kOwnerNone) {
        mOwner = to;
        return true;
      }
    }
    if (tries < 0) return false;
    // The yield happens outside the critical section so that the owner can
    // run and let go.
    YieldToAnyThread();
    --tries;
  }
}
