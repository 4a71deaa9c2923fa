// The resolution a picture file states, in pixels an inch, as every reader
// of the toolkit takes it: the rule the host's drawing takes it by too
// (toolbox/PictureResolution.h), so that a picture is sized alike on the
// page and in a composite.
#pragma once

#include "toolbox/PictureResolution.h"

namespace imagefiles {

using pictureresolution::kResolutionCentimetre;
using pictureresolution::kResolutionInch;
using pictureresolution::kResolutionNoUnit;

// The resolution a file states as `value` in `unit`, in pixels an inch
// (see pictureresolution::DotsPerInch).
using pictureresolution::DotsPerInch;

}  // namespace imagefiles
