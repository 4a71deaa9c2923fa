/*
 * Checks rectangle geometry (moving, turning, centring, fitting, scaling and measuring) against
 * corners worked by hand. Each test builds its own rectangles, so no state passes between them.
 * Fractions and scales are 16.16 fixed point, where 0x10000 is 1 and 0x8000 is a half.
 */
#include <gtest/gtest.h>

#include "dialogs/WindowUtils.h"

namespace {
Rect R(SInt16 t, SInt16 l, SInt16 b, SInt16 r) { return Rect{t, l, b, r}; }
void ExpectRect(const Rect& r, SInt16 t, SInt16 l, SInt16 b, SInt16 rt) {
  EXPECT_EQ(r.top, t);
  EXPECT_EQ(r.left, l);
  EXPECT_EQ(r.bottom, b);
  EXPECT_EQ(r.right, rt);
}
}  // namespace

TEST(RectUtils, SlamRectMovesToTheOrigin) {
  Rect r = R(10, 20, 40, 100);
  EXPECT_EQ(SlamRect(&r), &r);
  ExpectRect(r, 0, 0, 30, 80);
}

TEST(RectUtils, RotateRectQuarterTurnsExchangeTheSides) {
  struct Case { short degrees; bool exchanged; };
  // The table fits degrees % 180 == 90, where the C++ remainder keeps the sign: 450 gives 90, but
  // -270 gives -90 and leaves the sides alone.
  const Case cases[] = {{90, true}, {270, true}, {450, true}, {-270, false}, {-90, false},
                        {180, false}, {0, false}, {360, false}, {630, true}};
  for (const Case& c : cases) {
    Rect r = R(5, 7, 15, 37);  // 30 wide, 10 high
    RotateRect(r, c.degrees);
    if (c.exchanged)
      ExpectRect(r, 5, 7, 35, 17);
    else
      ExpectRect(r, 5, 7, 15, 37);
  }
}

TEST(RectUtils, CenterRectInRectPlacesByFractions) {
  Rect container = R(0, 0, 100, 100);
  Rect r = R(3, 3, 13, 13);
  CenterRectInRect(&r, &container, 0x8000, 0x8000);
  ExpectRect(r, 45, 45, 55, 55);
  r = R(3, 3, 13, 13);
  // The horizontal fraction comes first: 0 keeps the left edge at 0, and the whole of the 90 free
  // puts the top at 90.
  CenterRectInRect(&r, &container, 0, 0x10000);
  ExpectRect(r, 90, 0, 100, 10);
  // Larger than the container: a negative offset.
  Rect big = R(0, 0, 30, 30);
  Rect small = R(10, 10, 20, 20);
  // Free space is 10 - 30 = -20, half of it -10, so each near edge lands at 10 - 10 = 0.
  CenterRectInRect(&big, &small, 0x8000, 0x8000);
  ExpectRect(big, 0, 0, 30, 30);
  // 3 of free space at a half: 1.5 rounds up to 2.
  Rect odd = R(0, 0, 7, 7);
  Rect box = R(0, 0, 10, 10);
  CenterRectInRect(&odd, &box, 0x8000, 0x8000);
  ExpectRect(odd, 2, 2, 9, 9);
}

TEST(RectUtils, FitRectInRectShrinksOrGrows) {
  Rect container = R(0, 0, 200, 100);  // 100 wide, 200 high
  Rect r = R(0, 0, 50, 50);
  EXPECT_EQ(FitRectInRect(&r, &container, false), 0x10000);
  ExpectRect(r, 75, 25, 125, 75);
  r = R(0, 0, 50, 50);
  // The smaller ratio wins: 100 / 50 = 2 across against 200 / 50 = 4 down.
  EXPECT_EQ(FitRectInRect(&r, &container, true), 0x20000);
  ExpectRect(r, 50, 0, 150, 100);
  // Too large: scaled down to a quarter.
  r = R(0, 0, 400, 400);
  EXPECT_EQ(FitRectInRect(&r, &container, false), 0x4000);
  ExpectRect(r, 50, 0, 150, 100);
}

TEST(RectUtils, ScaleRectRoundsHalvesUp) {
  Rect r = R(1, 3, 4, 8);  // left 3 top 1 width 5 height 3
  // The right edge rounds the exact sum; rounding left and width apart would give 2 + 3 = 5.
  ScaleRect(&r, 0x8000);    // halves: left 1.5->2, top 0.5->1, right 1.5+2.5=4, bottom 0.5+1.5=2
  ExpectRect(r, 1, 2, 2, 4);
  r = R(-3, -3, 3, 3);
  ScaleRect(&r, 0x8000);  // -1.5 -> -1 (halves up), right -1.5+3 = 1.5 -> 2
  ExpectRect(r, -1, -1, 2, 2);
  EXPECT_EQ(RoundFixedProduct(int64_t(70000) << 16), SInt16(70000 - 65536));
}

TEST(RectUtils, SizeAndArea) {
  const Rect r = R(10, 20, 40, 100);
  Point size{};
  GetRectSize(&r, &size);
  EXPECT_EQ(size.v, 30);
  EXPECT_EQ(size.h, 80);
  EXPECT_EQ(RectArea(r), 2400);
  // 65535 x 65535 = 0xFFFE0001 in 32 bits.
  EXPECT_EQ(RectArea(R(-32768, -32768, 32767, 32767)), -131071);
}
