// Comparison of Pascal strings of Mac Roman text.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "toolbox/TextUtils.h"

// Compares pairs of Pascal strings under combinations of the case and mark switches. Each row of
// the table gives two strings, the two switches and the expected answer, and the loop prints the
// switches and both texts when a row fails.
TEST(TextUtils, EqualStringIgnoresCaseAndMarksAsAsked) {
  // Puts the length byte in front: three characters make four bytes, the first of them 3.
  auto P = [](std::initializer_list<unsigned char> bytes) {
    std::vector<unsigned char> s{static_cast<unsigned char>(bytes.size())};
    s.insert(s.end(), bytes);
    return s;
  };
  const auto preview = P({'P', 'r', 'e', 'v', 'i', 'e', 'w'});
  const auto lower = P({'p', 'r', 'e', 'v', 'i', 'e', 'w'});
  const auto accented = P({'p', 'r', 0x8E, 'v', 'i', 'e', 'w'});       // e acute
  const auto upperAccented = P({'P', 'R', 0x83, 'V', 'I', 'E', 'W'});  // E acute
  // The strings are held by reference; the temporary in the last row lives as long as the table
  // because brace initialization binds it directly to the member.
  struct Case {
    const std::vector<unsigned char>& a;
    const std::vector<unsigned char>& b;
    bool caseSens, diacSens, equal;
  } cases[] = {
      {preview, preview, true, true, true},       {preview, lower, true, true, false},
      {preview, lower, false, true, true},        {lower, accented, false, true, false},
      {lower, accented, false, false, true},      {lower, accented, true, false, true},
      {preview, upperAccented, false, false, true}, {accented, upperAccented, false, true, true},
      {preview, P({'P', 'r', 'e'}), false, false, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(bool(EqualString(c.a.data(), c.b.data(), c.caseSens, c.diacSens)), c.equal)
        << c.caseSens << c.diacSens << " " << std::string(c.a.begin() + 1, c.a.end()) << " / "
        << std::string(c.b.begin() + 1, c.b.end());
}
