// The description of one ink of a multitone image as the engine hands it
// out: the ink as a colour value, its transfer curve and its name.
#pragma once

#include <string>

#include "channels/EnginePixelInput.h"
#include "pixels/CColorInfo.h"
#include "toolbox/MacTypes.h"

struct MultitoneInkInfo {
  CColorInfo colour;
  SInt16 curve[14] = {};
  std::string name;
};

// ApplyCurveToBuffer, which maps pixels through an ink curve, is the
// channel store's (channels/EnginePixelInput.h).
