/*
 * Converts a resolution to dots per inch, with 72 as the fallback.
 */
#include "toolbox/PictureResolution.h"

#include <cmath>

namespace pictureresolution {

double UsableDotsPerInch(double dpi) {
  constexpr double kNone = 72;
  // The negated range test also catches NaN.
  if (!(dpi >= 1 && dpi <= 10000)) return kNone;
  const double whole = std::round(dpi);
  // 28.35 per centimetre becomes 72.009, which snaps to 72.
  return std::fabs(dpi - whole) < 0.05 ? whole : dpi;
}

double DotsPerInch(double value, SInt32 unit) {
  if (unit == kResolutionNoUnit) return 72;
  return UsableDotsPerInch(unit == kResolutionCentimetre ? value * 2.54 : value);
}

}  // namespace pictureresolution
