/*
 * Converts a stated resolution to pixels an inch, with 72 as the fallback.
 */
#include "imagefiles/PictureResolution.h"

#include <cmath>

namespace imagefiles {

double DotsPerInch(double value, SInt32 unit) {
  constexpr double kNone = 72;
  if (unit == kResolutionNoUnit) return kNone;
  const double dpi = unit == kResolutionCentimetre ? value * 2.54 : value;
  // The negated range test also turns a NaN into the fallback.
  if (!(dpi >= 1 && dpi <= 10000)) return kNone;
  const double whole = std::round(dpi);
  // 28.35 a centimetre gives 72.009, which becomes 72.
  return std::fabs(dpi - whole) < 0.05 ? whole : dpi;
}

}  // namespace imagefiles
