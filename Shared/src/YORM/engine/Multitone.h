// The description of one ink of a multitone image as the engine hands it
// out: the ink as a colour value, its transfer curve and its name.
#pragma once

#include <string>

#include "pixels/CColorInfo.h"
#include "toolbox/MacTypes.h"

struct MultitoneInkInfo {
  CColorInfo colour;
  SInt16 curve[14] = {};
  std::string name;
};

// Maps every byte of `height` rows of `width` bytes (rows `rowBytes` apart)
// through a 256-entry curve, in place.  Above 256 pixels an identity curve
// returns at once without touching the buffer; smaller areas are always
// mapped.  `end` (one past the buffer) is not used.
void ApplyCurveToBuffer(unsigned char* buffer, SInt32 width, SInt32 height, SInt32 rowBytes,
                        const unsigned char* curve, const unsigned char* end);
