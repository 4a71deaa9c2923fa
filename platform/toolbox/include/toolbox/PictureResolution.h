// The resolution a picture file states, in pixels an inch, as the host
// draws a picture by it and as every reader of the toolkit takes it: one
// rule in one place, so that a picture is sized alike on the page and in a
// composite.
#pragma once

#include "toolbox/MacTypes.h"

namespace pictureresolution {

// Units of a TIFF file's ResolutionUnit tag.
enum : SInt32 { kResolutionNoUnit = 1, kResolutionInch = 2, kResolutionCentimetre = 3 };

// A resolution in pixels an inch as it is used: one outside 1 to 10000 (or
// none at all) is 72; one within 0.05 of a whole number is that number: a
// resolution stored per centimetre or per metre cannot hold most whole
// numbers an inch (144 dpi is 56.6929 per centimetre, 143.99997 dpi, and
// 5669 per metre, 143.99 dpi), and the picture is meant at the whole number.
double UsableDotsPerInch(double dpi);

// The resolution a TIFF file states as `value` in `unit`, in pixels an
// inch: a resolution per centimetre is multiplied by 2.54 (an inch is
// 2.54 cm exactly), one in any other unit is taken in inches; one without
// an absolute unit (which gives only the pixels' aspect) is 72; then as
// UsableDotsPerInch.
double DotsPerInch(double value, SInt32 unit);

}  // namespace pictureresolution
