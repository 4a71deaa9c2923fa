/*
 * Compares before testing the lock, so a locked value still accepts its own number.
 */
#include "foundation/protectedValue.h"

#include "foundation/CriticalState.h"

bool protectedValue::SetValue(SInt32 value) {
  if (value == mValue) return true;
  CriticalState critical;
  if (mLocked) return false;
  mValue = value;
  return true;
}
