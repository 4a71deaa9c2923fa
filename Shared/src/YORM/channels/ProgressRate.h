// The progress record handed to long channel operations.  An operation
// reports by calling the callback with the current step and the value, then
// adding 1 to the current step; an operation made of parts gives each part a
// copy that covers a share of the remaining steps.  The callback answers
// true to ask the operation to stop: a channel load from a layered document
// stops there, an operation that cannot stop half way (a scale) goes on.
// The engine's progress procedure (current, total) serves as the callback,
// with the value holding the total.
#pragma once

#include "toolbox/MacTypes.h"

struct ProgressRate {
  typedef bool (*Callback)(SInt32 step, SInt32 value);

  SInt32 value = 0;    // handed back to the callback
  SInt32 current = 0;  // the next step to report
  SInt32 last = 0;     // the last step of the whole operation
  Callback callback = nullptr;
};
