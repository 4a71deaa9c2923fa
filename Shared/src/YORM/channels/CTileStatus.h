// The state of a walk over a channel in horizontal strips: the current
// strip in channel pixels, and the steps by which it moves.
#pragma once

#include "foundation/CRect.h"
#include "toolbox/MacTypes.h"

struct CTileStatus {
  CTileStatus() : rect(), hStep(0), vStep(0) {}

  CRect rect;
  SInt32 hStep;
  SInt32 vStep;
};
