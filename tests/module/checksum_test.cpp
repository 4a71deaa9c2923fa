// The watcher's CRC-32, judged by zlib's crc32 (values from Python's
// zlib.crc32(data, start)).
#include <gtest/gtest.h>

#include <vector>

#include "module/pageitems/CheckSum.h"
#include "toolbox/Memory.h"

namespace {

std::vector<char> Pattern() {
  std::vector<char> d(1000);
  // 37 is odd, so the bytes pass through all 256 values before repeating: i = 0 gives 11, i = 7
  // gives 270 & 255 = 14.
  for (int i = 0; i < 1000; ++i) d[size_t(i)] = char((i * 37 + 11) & 255);
  return d;
}

TEST(CheckSum, MatchesZlib) {
  EXPECT_EQ(CRCCheckSum("abc", 3, 1), 0x34E62BF5u);
  // With a zero or negative length the start value comes back unchanged.
  EXPECT_EQ(CRCCheckSum("abc", 0, 1), 1u);
  EXPECT_EQ(CRCCheckSum("abc", -5, 7), 7u);
  const std::vector<char> d = Pattern();
  EXPECT_EQ(CRCCheckSum(d.data(), 1000, 1), 0x3209328Du);
  EXPECT_EQ(CRCCheckSum(d.data(), 1000, 0), 0xC3905A1Du);
  EXPECT_EQ(CRCCheckSum(d.data(), 1000, 0xDEADBEEF), 0xB42FD380u);
  // Continuing over two pieces is the same as one pass.
  EXPECT_EQ(CRCCheckSum(d.data() + 333, 667, CRCCheckSum(d.data(), 333, 1)), 0x3209328Du);
}

TEST(CheckSum, BlocksStartFromOne) {
  // A null handle gives 0 but an empty block gives the start value 1, so the two can be told
  // apart.
  EXPECT_EQ(CalcCheckSum(nullptr), 0u);
  Handle empty = NewHandle(0);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(CalcCheckSum(empty), 1u);
  DisposeHandle(empty);
  Handle abc = NewHandle(3);
  ASSERT_NE(abc, nullptr);
  (*abc)[0] = 'a';
  (*abc)[1] = 'b';
  (*abc)[2] = 'c';
  // The same value as CRCCheckSum over these three bytes from start 1.
  EXPECT_EQ(CalcCheckSum(abc), 0x34E62BF5u);
  DisposeHandle(abc);
}

}  // namespace
