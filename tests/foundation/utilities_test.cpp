/*
 * Checks small helpers one by one: rounding to a 32-bit integer, reversing four bytes, zeroing a
 * record, reading a Pascal string's length, the loggers and the beep. The rounding and the byte
 * reversal are also evaluated in static_asserts, so both must stay constexpr. The logger and beep
 * tests share a fixture that resets the toolbox before and after, as they read its captured log
 * and its beep count.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>

#include "foundation/Utilities.h"
#include "toolbox/testing.h"

// The cases at 2147483646.5 and -2147483647.5 round exactly onto the two ends of the range, so
// limiting must not set in before them.
TEST(UtilitiesTest, TolongRoundsHalfAwayFromZero) {
  struct Case {
    double x;
    SInt32 expected;
  } const cases[] = {
      {2.5, 3},
      {-2.5, -3},
      {2.49, 2},
      {-0.4, 0},
      {0.5, 1},
      {-0.5, -1},
      {-1.5, -2},
      {1e6 + 0.5, 1000001},
      {2147483646.5, 2147483647},
      {-2147483647.5, -2147483647 - 1},
      // Out of range and NaN answer the nearest limit and 0 rather than an
      // undefined conversion.
      {1e12, 2147483647},
      {-1e12, -2147483647 - 1},
      {std::numeric_limits<double>::infinity(), 2147483647},
      {std::numeric_limits<double>::quiet_NaN(), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, tolong(c.x)) << c.x;
  static_assert(tolong(-2.5) == -3);
}

TEST(UtilitiesTest, TSysTypeReversesTheBytes) {
  const UInt32 pref = 'PREF';
  const UInt32 swapped = TSysType(pref);
  EXPECT_EQ(0x46455250u, swapped);
  char memory[4];
  // On a little-endian machine the reversed value lies in memory as P, R, E, F, the order of a
  // big-endian file.
  std::memcpy(memory, &swapped, 4);
  EXPECT_EQ(0, std::memcmp(memory, "PREF", 4));
  EXPECT_EQ(pref, TSysType(swapped));

  const int str = 'STR#';
  EXPECT_EQ(0x23525453, TSysType(str));
  EXPECT_EQ(str, TSysType(TSysType(str)));
  // The low byte 0x80 lands in the sign bit, so the int result is negative.
  EXPECT_EQ(int(0x80000000u), TSysType(0x00000080));
  static_assert(TSysType(UInt32(0x11223344)) == 0x44332211u);
}

TEST(UtilitiesTest, MemclrZeroesTheWholeRecord) {
  struct Record {
    SInt16 a;
    SInt32 b;
    double c;
    unsigned char name[7];
  } r;
  std::memset(&r, 0xAB, sizeof(r));  // padding too
  memclr(r);
  unsigned char zeros[sizeof(Record)] = {};
  EXPECT_EQ(0, std::memcmp(&r, zeros, sizeof(r)));
}

TEST(UtilitiesTest, StrLengthIsTheLengthByte) {
  const unsigned char empty[] = {0};
  const unsigned char abc[] = {3, 'a', 'b', 'c'};
  unsigned char full[256];
  std::memset(full, 'x', sizeof(full));
  full[0] = 255;
  EXPECT_EQ(0, StrLength(empty));
  EXPECT_EQ(3, StrLength(abc));
  // The length byte must be read as unsigned, or 255 would come out as -1.
  EXPECT_EQ(255, StrLength(full));
}

class QuietUtilitiesTest : public ::testing::Test {
protected:
  void SetUp() override { tbtest::Reset(); }
  void TearDown() override { tbtest::Reset(); }
};

TEST_F(QuietUtilitiesTest, LoggersWriteNothing) {
  tbtest::CaptureSystemLog(true);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  LOGPROC("Gestalt passed back error %i", -5551);
  LOGPROC("%s %s %s", "no", "arguments", "used");
  // Arguments of any type and number must compile, a std::string and none at all included.
  LOG("anything", 1, 2.5, std::string("at all"));
  LOG();
  EXPECT_EQ("", testing::internal::GetCapturedStdout());
  EXPECT_EQ("", testing::internal::GetCapturedStderr());
  EXPECT_TRUE(tbtest::CapturedLog().empty());
}

TEST_F(QuietUtilitiesTest, BeepIsOneSystemBeep) {
  EXPECT_EQ(0, tbtest::BeepCount());
  Beep();
  EXPECT_EQ(1, tbtest::BeepCount());
  Beep();
  Beep();
  EXPECT_EQ(3, tbtest::BeepCount());
}
