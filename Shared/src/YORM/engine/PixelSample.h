// One pixel of an engine's composite in every description a colour picker
// needs.
#pragma once

#include "toolbox/MacTypes.h"

struct PixelSample {
  unsigned char red = 0, green = 0, blue = 0;
  unsigned char cyan = 0, magenta = 0, yellow = 0, black = 0;
  unsigned char hue = 0, saturation = 0, lightness = 0;
  unsigned char grey = 0;
};
