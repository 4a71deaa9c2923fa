// protectedValue: a 32-bit value changed inside a critical section, which
// refuses changes while its locked flag is set.
#pragma once

#include "toolbox/MacTypes.h"

class protectedValue {
public:
  protectedValue() : mLocked(false), mValue(0) {}

  SInt32 GetValue() const { return mValue; }
  // True at once when `value` is already held; otherwise stores it inside a
  // critical section, unless the value is locked (false).
  bool SetValue(SInt32 value);

private:
  bool mLocked;
  SInt32 mValue;
};
