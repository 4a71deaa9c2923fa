/*
 * Pins 16.16 fixed-point conversion, arithmetic, rounding and saturation to known values.
 */
#include <gtest/gtest.h>

#include "toolbox/MacTypes.h"

TEST(FixMath, Conversions) {
  EXPECT_EQ(0x00018000, X2Fix(1.5));
  EXPECT_DOUBLE_EQ(-2.25, Fix2X(X2Fix(-2.25)));
  EXPECT_EQ(0x00030000, FixMul(0x00018000, 0x00020000));
  EXPECT_EQ(0x00008000, FixDiv(0x00010000, 0x00020000));
  // 65536 / 3 is 21845.33, held as 21845, or 0x5555.
  EXPECT_EQ(0x00005555, FixRatio(1, 3));
  EXPECT_EQ(2, FixRound(0x00018000));
  EXPECT_EQ(positiveInfinity, FixDiv(fixed1, 0));
  // 32767 times -32767 lies far below the 16.16 minimum of -32768, so it must saturate, not wrap.
  EXPECT_EQ(negativeInfinity, FixMul(0x7FFF0000, -0x7FFF0000));
}
