// How a source byte b is combined into a destination (or first-source) byte
// a, bitwise: the boolean pixel engine's operations, to which the channel
// writes add kPixelBooleanReplace.  The pixel engines define them; the
// channel store uses them as they are.
#pragma once

#include "pixels/CBooleanPixelEngine.h"
