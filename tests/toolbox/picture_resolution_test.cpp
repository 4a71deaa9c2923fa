// The one rule by which the host draws a picture and every reader of the
// toolkit sizes it: a resolution's unit, its usable range, and the whole
// numbers that resolutions stored per centimetre or per metre stand for.
// The expectations are worked by hand: 56.6929 a centimetre is 143.99997
// an inch, 5669 per metre 143.9926, 47.3 a centimetre 120.142.
#include <gtest/gtest.h>

#include <limits>

#include "toolbox/PictureResolution.h"

namespace {

using namespace pictureresolution;

TEST(PictureResolution, TheUnitTheRangeAndTheWholeNumbers) {
  const struct {
    double value;
    SInt32 unit;
    double dpi;
  } cases[] = {
      {300, kResolutionInch, 300},
      {300, kResolutionCentimetre, 762},
      {56.6929, kResolutionCentimetre, 144},
      {118.11, kResolutionCentimetre, 300},
      {47.3, kResolutionCentimetre, 120.142},
      {300, kResolutionNoUnit, 72},
      {150.5, kResolutionInch, 150.5},
      {143.94, kResolutionInch, 143.94},
      {143.99, kResolutionInch, 144},
      {299.97, 7, 300},  // an unknown unit: inches
      {0, kResolutionInch, 72},
      {0.5, kResolutionInch, 72},
      {10001, kResolutionInch, 72},
      {-300, kResolutionInch, 72},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.value) + " in unit " + std::to_string(c.unit));
    EXPECT_NEAR(DotsPerInch(c.value, c.unit), c.dpi, 1e-9);
  }
  // A resolution already in inches, as the formats other than TIFF give it
  // (5669 per metre times 0.0254).
  EXPECT_EQ(UsableDotsPerInch(5669 * 0.0254), 144);
  EXPECT_NEAR(UsableDotsPerInch(72.06), 72.06, 1e-12);
  EXPECT_EQ(UsableDotsPerInch(std::numeric_limits<double>::quiet_NaN()), 72);
  EXPECT_EQ(UsableDotsPerInch(1e300), 72);
}

}  // namespace
