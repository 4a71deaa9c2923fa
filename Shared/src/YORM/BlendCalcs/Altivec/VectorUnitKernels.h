// Entries of the vector-unit kernel set for screen and soft light.  The set
// has no body for either mode: both entries do nothing, and the layer
// kernels of BlendCalcs.h do the work.  They are declared here, apart from
// BlendCalcs.h, so that the layer kernels' names stay single functions
// wherever the kernel tables take their addresses.
#pragma once

#include "toolbox/MacTypes.h"

namespace blendmodes {
// Four 32-bit numbers, then the source and destination planes.
void screen(SInt32, SInt32, SInt32, SInt32, const unsigned char**, unsigned char**);
void softlight(SInt32, SInt32, SInt32, SInt32, const unsigned char**, unsigned char**);
}  // namespace blendmodes
