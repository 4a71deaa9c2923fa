// Upper-casing and sort order of Pascal strings of Mac Roman text.  The
// expectations are written out by hand from the Mac Roman code chart.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "toolbox/TextUtils.h"

namespace {

std::vector<unsigned char> P(std::initializer_list<unsigned char> bytes) {
  std::vector<unsigned char> s{static_cast<unsigned char>(bytes.size())};
  s.insert(s.end(), bytes);
  return s;
}

std::vector<unsigned char> Upper(std::vector<unsigned char> s, bool diac) {
  s.resize(256);
  UpperString(s.data(), diac);
  s.resize(size_t(s[0]) + 1);
  return s;
}

}  // namespace

TEST(TextUtils, UpperStringKeepsOrDropsMarks) {
  // "délà 1ßæ": d, e acute (0x8E), l, a grave (0x88), space, 1, sharp s (0xA7), ae (0xBE)
  const auto text = P({'d', 0x8E, 'l', 0x88, ' ', '1', 0xA7, 0xBE});
  // With marks: E acute 0x83, A grave 0xCB, AE 0xAE; sharp s has no capital.
  EXPECT_EQ(Upper(text, true), P({'D', 0x83, 'L', 0xCB, ' ', '1', 0xA7, 0xAE}));
  EXPECT_EQ(Upper(text, false), P({'D', 'E', 'L', 'A', ' ', '1', 0xA7, 0xAE}));
  // Capitals and the empty string stay as they are; y diaeresis (0xD8) goes to 0xD9.
  EXPECT_EQ(Upper(P({'A', 0x83, 0xD8}), true), P({'A', 0x83, 0xD9}));
  EXPECT_EQ(Upper(P({}), true), P({}));
}

TEST(TextUtils, CompareStringSortsByLetterThenMarkThenCase) {
  struct Case {
    std::vector<unsigned char> a, b;
    SInt16 answer;
  } cases[] = {
      {P({'a', 'p', 'p', 'l', 'e'}), P({'B', 'a', 'n'}), -1},   // letters first, case aside
      {P({'B', 'a', 'n'}), P({'a', 'p', 'p', 'l', 'e'}), 1},
      {P({0x8E, 'l', 'a', 'n'}), P({'f'}), -1},                 // e acute sorts with e
      {P({'a', 'b'}), P({'a', 'b', 'c'}), -1},                  // a beginning comes first
      {P({'A', 'B', 'C'}), P({'a', 'b'}), 1},
      {P({'e', 'z'}), P({0x8E, 'a'}), 1},                       // the letter beats the mark
      {P({'e'}), P({0x8E}), -1},                                // then unmarked first
      {P({'A'}), P({'a'}), -1},                                 // then the capital
      {P({'a'}), P({'A'}), 1},
      {P({'a', 'b'}), P({'a', 'b'}), 0},
      {P({}), P({'a'}), -1},
      {P({}), P({}), 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CompareString(c.a.data(), c.b.data(), nullptr), c.answer)
        << std::string(c.a.begin() + 1, c.a.end()) << " / " << std::string(c.b.begin() + 1, c.b.end());
}
