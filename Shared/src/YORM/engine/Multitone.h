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
