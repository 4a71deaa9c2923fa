// The resolution a picture file states, in pixels an inch, as every reader
// of the toolkit takes it and as the host's own drawing takes it, so that
// a picture is sized alike on the page and in a composite.
#pragma once

#include "toolbox/MacTypes.h"

namespace imagefiles {

// Units of a TIFF file's ResolutionUnit tag.
enum : SInt32 { kResolutionNoUnit = 1, kResolutionInch = 2, kResolutionCentimetre = 3 };

// The resolution a file states as `value` in `unit`, in pixels an inch: a
// resolution per centimetre is multiplied by 2.54 (an inch is 2.54 cm
// exactly), one in any other unit is taken in inches; one without an
// absolute unit (which gives only the pixels' aspect), none at all, or one
// outside 1 to 10000 is 72.  A resolution
// within 0.05 of a whole number is that number: a resolution stored per
// centimetre or per metre cannot hold most whole numbers an inch (144 dpi
// is 56.6929 per centimetre, 143.99997 dpi), and the picture is meant at
// the whole number.
double DotsPerInch(double value, SInt32 unit);

}  // namespace imagefiles
