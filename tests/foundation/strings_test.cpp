/*
 * Checks the string utilities and the UString class by their results, mainly through tables of
 * inputs with expected outputs walked by a loop. PStr builds a length-prefixed string (one length
 * byte, then the characters) as input, and Text turns such a string back into a std::string for
 * comparison. The in-place functions are given their own writable copy for each call. Much of the
 * table data sits at limits: empty text, 255 and 511 characters, bytes above 0x7F, and text where
 * a match ignores letter case.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <string>

#include "foundation/StringUtils.h"
#include "foundation/UString.h"

namespace {

// A length-prefixed string from C text.
std::basic_string<unsigned char> PStr(const char* text) {
  std::basic_string<unsigned char> s;
  // The length must fit in this one byte, so the text may hold at most 255 characters; 256 would
  // be stored as 0.
  s.push_back(static_cast<unsigned char>(std::strlen(text)));
  s.append(reinterpret_cast<const unsigned char*>(text), std::strlen(text));
  return s;
}

// Takes the length from p[0] and not from a terminator, so p must point to a full length byte plus
// that many characters.
std::string Text(const unsigned char* p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }

}  // namespace

TEST(UStringTest, LengthPrefixedFormIsCutAt255) {
  std::string long300;
  for (int i = 0; i < 300; ++i) long300 += static_cast<char>('a' + i % 26);
  // 254, 255 and 256 straddle the largest length one byte can hold; 0 and 300 cover the empty and
  // the clearly oversized text.
  for (size_t len : {size_t(0), size_t(1), size_t(254), size_t(255), size_t(256), size_t(300)}) {
    const UString u(long300.substr(0, len));
    const size_t expected = std::min<size_t>(len, 255);
    const unsigned char* p = u.p_str();
    // This has to stop the test on a mismatch, because the checks below read as many bytes as the
    // length byte and expected promise.
    ASSERT_EQ(expected, p[0]) << len;
    EXPECT_EQ(long300.substr(0, expected), Text(p)) << len;
    EXPECT_EQ(len, u.size());  // the text itself is kept whole

    unsigned char buffer[256];
    // 0xEE does not occur in the letters, so a byte that still holds it was not written by copy.
    std::memset(buffer, 0xEE, sizeof(buffer));
    u.copy(buffer);
    EXPECT_EQ(0, std::memcmp(p, buffer, expected + 1)) << len;
    // At the full length the text fills the buffer through index 255, and expected + 1 would be
    // 256, outside it. For 254 characters the byte looked at is the last one, index 255.
    if (expected < 255) {
      EXPECT_EQ(0xEE, buffer[expected + 1]) << "wrote past the text";
    }
  }
}

TEST(UStringTest, LengthPrefixedFormFollowsTheText) {
  UString u(std::string("abc"));
  // The pointer is asked for again after each change, so nothing here depends on an older pointer
  // following the text.
  EXPECT_EQ("abc", Text(u.p_str()));
  u += "def";  // every std::string operation applies
  EXPECT_EQ("abcdef", Text(u.GetSysString()));
  u = std::string("xy");
  EXPECT_EQ("xy", Text(u.p_str()));
  const UString other(std::string("copy me"));
  u = other;
  EXPECT_EQ("copy me", Text(u.p_str()));
  const UString& alias = u;
  u = alias;  // assignment to itself keeps the text
  EXPECT_EQ("copy me", std::string(u));
}

TEST(UStringTest, ConstructionAndAssignmentFromLengthPrefixed) {
  const auto p = PStr("Hello, world");
  const UString u(p.data());
  EXPECT_EQ("Hello, world", std::string(u));
  // The array ends right after its zero length byte, so the constructor has no character it may
  // read.
  const unsigned char empty[1] = {0};
  EXPECT_TRUE(UString(empty).empty());

  UString v;
  EXPECT_TRUE(v.empty());
  EXPECT_EQ(0, v.p_str()[0]);
  const auto q = PStr("Kelvin");
  v = q.data();
  EXPECT_EQ("Kelvin", std::string(v));

  // The substring constructor: from pos, at most n characters.
  const std::string source("0123456789");
  // Position 3 with 4 characters gives "3456". A count beyond the end is clipped: from 7 three
  // characters are left, although 100 are asked for. Without a count the text runs to the end.
  EXPECT_EQ("3456", std::string(UString(source, 3, 4)));
  EXPECT_EQ("789", std::string(UString(source, 7, 100)));
  EXPECT_EQ("56789", std::string(UString(source, 5)));
  EXPECT_EQ(source, std::string(UString(source)));

  // A copy takes the text only; both hand out their own buffers.
  UString first(std::string("same"));
  // Taken before the copy is made, so the last check shows that building and reading the second
  // string left this buffer's contents alone.
  const unsigned char* firstBuffer = first.p_str();
  UString second(first);
  EXPECT_EQ("same", std::string(second));
  EXPECT_NE(firstBuffer, second.p_str());
  EXPECT_EQ("same", Text(firstBuffer));
}

TEST(StringCompareTest, NoCaseEqualAndLess) {
  EXPECT_TRUE(util::NoCaseEq('a', 'A'));
  EXPECT_FALSE(util::NoCaseEq('a', 'b'));
  // 0xE9 and 0xC9 are a lower and upper case pair in Latin-1, so a comparison that followed such a
  // character set would call them equal.
  EXPECT_TRUE(util::NoCaseEq('\xE9', '\xE9'));
  EXPECT_FALSE(util::NoCaseEq('\xE9', '\xC9'));  // only ASCII letters change case

  struct Case {
    const char* a;
    const char* b;
    bool eq, less, greater;
  } const cases[] = {
      {"Alpha", "ALPHA", true, false, false},
      {"Alpha", "Alph", false, false, true},
      {"abc", "ABCD", false, true, false},
      {"ABCD", "abc", false, false, true},
      {"", "", true, false, false},
      {"", "a", false, true, false},
      {"abx", "ABY", false, true, false},
      // High bytes are negative as signed bytes: they order before ASCII.
      {"\xE9t\xE9", "ete", false, true, false},
  };
  // Less is asked in both directions. In each row exactly one of the three flags is true, which
  // ties equality to the ordering: two texts are equal just when neither is less.
  for (const Case& c : cases) {
    EXPECT_EQ(c.eq, util::NoCaseEq(std::string(c.a), std::string(c.b))) << c.a << " / " << c.b;
    EXPECT_EQ(c.less, util::NoCaseLess(c.a, c.b)) << c.a << " < " << c.b;
    EXPECT_EQ(c.greater, util::NoCaseLess(c.b, c.a)) << c.b << " < " << c.a;
  }

  const nocase_eq eq("unused");
  // The text given to the constructor has no influence on the two results checked; the two
  // characters decide.
  EXPECT_TRUE(eq('q', 'Q'));
  EXPECT_FALSE(eq('q', 'R'));
}

TEST(StringCompareTest, SmartLessThanNaturalOrder) {
  struct Case {
    const char* a;
    const char* b;
    bool less;
  } const cases[] = {
      {"2 apples", "10 apples", true},  {"10 apples", "2 apples", false},
      {"-5 x", "3 x", true},            {"7 b", "7 a", false},
      {"7 a", "7 B", true},             {"7.a", "7-b", true},
      {"12", "name", true},             {"name", "12", false},
      {"", "x", true},                  {"x", "", false},
      {"abc", "ABD", true},             {"abd", "ABC", false},
      {"99999999999 z", "5 z", false},  {"- 3", "abc", true},  // "- 3" has no number: compares as text
  };
  // Leading numbers are compared by value first, so 2 comes before 10 although '1' sorts before
  // '2'. With equal numbers the text after them decides without regard to case. In "7.a" and "7-b"
  // the separator does not count, since '.' sorts after '-' and yet the first is less. A number
  // beyond 32 bits still orders after 5.
  for (const Case& c : cases) EXPECT_EQ(c.less, util::SmartLessThan(c.a, c.b)) << c.a << " < " << c.b;
}

TEST(StringCaseTest, UpperLowerCapitalize) {
  std::string s("mixed Case 1\xE9");
  // Given a modifiable string, toupper changes it in place and also returns the result; given a
  // const one, it leaves the argument alone and returns the converted text.
  const std::string copy = util::toupper(s);
  EXPECT_EQ("MIXED CASE 1\xE9", s);
  EXPECT_EQ(s, copy);

  const std::string fixed("keep me");
  EXPECT_EQ("KEEP ME", util::toupper(fixed));
  EXPECT_EQ("keep me", fixed);

  std::string t("hello World");
  // Capitalize raises the first letter and leaves the rest, so the W stays upper case. The next
  // two results are the same whether or not t was changed by the call before.
  EXPECT_EQ("Hello World", util::Capitalize(t));
  EXPECT_EQ("hello world", util::LowerCase(t));
  EXPECT_EQ("HELLO WORLD", util::UpperCase(t));
  std::string empty;
  EXPECT_EQ("", util::Capitalize(empty));
}

TEST(StringReplaceTest, ReplaceAllCases) {
  struct Case {
    const char* in;
    const char* find;
    const char* replacement;
    const char* out;
  } const cases[] = {
      {"aXbxc", "x", "yx", "ayxbyxc"},  // a replacement holding find is not replaced again
      {"Hello HELLO hello", "hello", "bye", "bye bye bye"},
      {"aaaa", "aa", "b", "bb"},
      {"aaa", "a", "", ""},
      {"abc", "", "zz", "abc"},  // an empty find changes nothing
      {"abc", "abcd", "x", "abc"},
      {"", "a", "b", ""},
      {"tail.TIF", ".tif", ".jpg", "tail.jpg"},
  };
  for (const Case& c : cases) {
    std::string s(c.in);
    // Matching ignores case, and the search goes on behind the inserted text. With "x" replaced by
    // "yx", searching the inserted text again would never end. "aaaa" holds two matches of "aa"
    // that do not overlap, at 0 and 2, hence "bb".
    util::ReplaceAll(s, c.find, c.replacement);
    EXPECT_EQ(c.out, s) << c.in << " / " << c.find;
  }
}

TEST(StringReplaceTest, FirstOccurrenceOnly) {
  std::string s("One two ONE two");
  // The match at the start is "One"; the later "ONE" stays. The return value tells whether
  // something was replaced, and an empty search text counts as not found.
  EXPECT_TRUE(util::FindReplace(s, "one", "1"));
  EXPECT_EQ("1 two ONE two", s);
  EXPECT_TRUE(util::FindReplace(s, std::string("TWO"), std::string("2")));
  EXPECT_EQ("1 2 ONE two", s);
  EXPECT_FALSE(util::FindReplace(s, "three", "3"));
  EXPECT_FALSE(util::FindReplace(s, "", "3"));
  EXPECT_EQ("1 2 ONE two", s);

  // The first "One" has already become "1", so the match is now "ONE " with its blank.
  EXPECT_TRUE(util::EraseSubstring(s, "one "));
  EXPECT_EQ("1 2 two", s);
  EXPECT_TRUE(util::EraseSubstring(s, std::string("2 ")));
  EXPECT_EQ("1 two", s);
  EXPECT_FALSE(util::EraseSubstring(s, "xyz"));
  EXPECT_EQ("1 two", s);
}

TEST(PascalStringTest, StripBlanksAndCharacters) {
  struct Case {
    const char* in;
    const char* leading;
    const char* trailing;
    const char* both;
  } const cases[] = {
      {"  ab ", "ab ", "  ab", "ab"},
      {"   ", "", "", ""},
      {"", "", "", ""},
      {"a b", "a b", "a b", "a b"},
      {" x", "x", " x", "x"},
  };
  for (const Case& c : cases) {
    // The strip functions shorten the string in its own bytes, so each needs a fresh copy. The
    // result is never longer than the input and fits the same buffer.
    auto lead = PStr(c.in), trail = PStr(c.in), both = PStr(c.in);
    util::StripLeadingBlanks(lead.data());
    util::StripTrailingBlanks(trail.data());
    util::StripBlanks(both.data());
    EXPECT_EQ(c.leading, Text(lead.data())) << "[" << c.in << "]";
    EXPECT_EQ(c.trailing, Text(trail.data())) << "[" << c.in << "]";
    EXPECT_EQ(c.both, Text(both.data())) << "[" << c.in << "]";
  }

  auto p = PStr("&Save && quit&");
  util::StripCharacter(p.data(), '&');
  // Both blanks around "&&" remain, which leaves two in a row.
  EXPECT_EQ("Save  quit", Text(p.data()));
  std::string s("a-b--c-");
  util::StripCharacter(s, '-');
  EXPECT_EQ("abc", s);
}

TEST(FileNameTest, ExtractExtension) {
  struct Case {
    const char* name;
    const char* ext;
  } const cases[] = {
      {"a.b.tif", "tif"},       {"photo.jpeg", "jpeg"}, {".a", "a"},         {"x.ps", "ps"},
      {"archive.tiff2", ""},    {"noextension", ""},    {"", ""},            {"a.", ""},
      {"dir.d/file", ""},       {"name.tif.gz", "gz"},  {"ab", ""},          {"v1.2", "2"},
  };
  // The extension is what follows the last dot, provided it has one to four characters: "jpeg"
  // passes, "tiff2" has five and gives nothing. "dir.d/file" gives nothing too, as "d/file" is six
  // characters long.
  for (const Case& c : cases) EXPECT_EQ(c.ext, util::ExtractExtension(c.name)) << c.name;
}

TEST(FormatTest, FormatStringIsCutAt511) {
  EXPECT_EQ("7-abc-ff", util::FormatString("%d-%s-%x", 7, "abc", 255));
  EXPECT_EQ("", util::FormatString("%s", ""));
  const std::string big(600, 'q');
  const std::string out = util::FormatString("<%s>", big.c_str());
  EXPECT_EQ(511u, out.size());
  // The '<' takes one of the 511 places, which leaves 510 for the q's and none for the closing
  // '>'. A text of exactly 511 characters comes through whole.
  EXPECT_EQ("<" + big.substr(0, 510), out);
  const std::string exact(511, 'r');
  EXPECT_EQ(exact, util::FormatString("%s", exact.c_str()));
}

TEST(FormatTest, MemToString) {
  struct Case {
    UInt32 bytes;
    const char* text;
  } const cases[] = {
      {0, "0 B"},         {1023, "1023 B"},      {1024, "1 K"},        {2047, "1 K"},
      {1048575, "1023 K"}, {1048576, "1 MB"},    {1572864, "1.5 MB"},  {2097152, "2 MB"},
      {0xFFFFFFFFu, "4096 MB"},
  };
  // Kilobytes are cut down, so 2047 gives "1 K", while megabytes are rounded: 0xFFFFFFFF is just
  // under 4096 MB and shows as 4096.
  for (const Case& c : cases) EXPECT_EQ(c.text, util::MemToString(c.bytes)) << c.bytes;
}

TEST(FormatTest, CurrentTimeString) {
  EXPECT_EQ("plain text", util::GetCurrentTimeString("plain text"));
  // Read before the year is asked for, so that year can be equal or later, but not earlier.
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const std::string year = util::GetCurrentTimeString("%Y");
  ASSERT_EQ(4u, year.size());
  // Allow for the test running across New Year.
  const int y = std::stoi(year);
  EXPECT_TRUE(y == local.tm_year + 1900 || y == local.tm_year + 1901) << year;
  const std::string long_format(600, 'z');
  // Unlike FormatString, which cuts a long result, this gives an empty string.
  EXPECT_EQ("", util::GetCurrentTimeString(long_format.c_str()));  // does not fit: nothing
}

TEST(TypeCodeTest, ToAndFromText) {
  struct Case {
    UInt32 code;
    const char* text;
  } const toText[] = {
      {0x54455854, "TEXT"}, {0x00004142, "AB"}, {0x41004200, "AB"}, {0, ""}, {0x3F3F3F3F, "????"},
      {0x20202020, "    "},
  };
  // The high byte comes first, and zero bytes are left out wherever they stand: 0x00004142 and
  // 0x41004200 both give "AB".
  for (const Case& c : toText) {
    EXPECT_EQ(c.text, util::ResTypeToString(c.code)) << std::hex << c.code;
    // Filled beforehand to show that the old text is replaced and not appended to.
    std::string out("previous");
    util::ResTypeToString(c.code, out);
    EXPECT_EQ(c.text, out);
  }

  const Case fromText[] = {
      {0x54455854, "TEXT"}, {0x00004142, "AB"}, {0, ""}, {0x41424344, "ABCDE"}, {0x000000FF, "\xFF"},
      {0x49443320, "ID3 "},
  };
  // Characters enter from the low end, so "AB" becomes 0x00004142, and a fifth character is
  // ignored. "\xFF" must give 0x000000FF; extending its sign would fill the upper bytes.
  for (const Case& c : fromText) {
    EXPECT_EQ(c.code, util::StringToResType(std::string(c.text))) << c.text;
    // Bits left over from this value would show in the short texts, most plainly in the empty one,
    // which must give 0.
    UInt32 code = 0xDEADBEEF;
    util::StringToResType(c.text, code);
    EXPECT_EQ(c.code, code) << c.text;
  }
  // Round trip whenever the text holds no zero character.
  for (const char* text : {"AB", "TEXT", "8BIM", "x", "abc"})
    EXPECT_EQ(text, util::ResTypeToString(util::StringToResType(std::string(text))));
}

TEST(ByteBufferTest, ExtractLinesWhiteSpaceHex) {
  const char src[] = "0123456789";
  char dst[8];
  std::memset(dst, '#', sizeof(dst));
  util::cstrextract(src, dst, 3, 4);
  EXPECT_EQ(0, std::memcmp(dst, "3456####", 8));  // no terminator added
  // A count of zero or less copies nothing.
  util::cstrextract(src, dst, 0, 0);
  util::cstrextract(src, dst, 0, -3);
  EXPECT_EQ(0, std::memcmp(dst, "3456####", 8));

  const char text[] = "line one\rline two\nx\xFFy";
  // The terminator is left out of the range. The return is at index 8, the newline at 17 and the
  // 0xFF byte at 19; all three end a line.
  const char* end = text + sizeof(text) - 1;
  EXPECT_EQ(8, util::LineLen(text, end));
  // Stops on the line break itself, not behind it, so a caller that wants the next line has to
  // step over the break.
  EXPECT_EQ(text + 8, util::SkipLine(text, end));
  EXPECT_EQ(8, util::LineLen(text + 9, end));
  EXPECT_EQ(1, util::LineLen(text + 18, end));
  EXPECT_EQ(1, util::LineLen(text + 20, end));  // "y" up to the end
  EXPECT_EQ(0, util::LineLen(end, end));
  EXPECT_EQ(3, util::LineLen(text, text + 3));  // the end bounds the line

  const char spaces[] = " \t\r\n\v\fword ";
  const char* spacesEnd = spaces + sizeof(spaces) - 1;
  // Six characters count as white space here: blank, tab, return, newline, vertical tab and form
  // feed. The skip also stops at the given end, as the next two checks show.
  EXPECT_EQ(spaces + 6, util::SkipWhiteSpace(spaces, spacesEnd));
  EXPECT_EQ(spaces + 3, util::SkipWhiteSpace(spaces, spaces + 3));
  EXPECT_EQ(spacesEnd, util::SkipWhiteSpace(spacesEnd - 1, spacesEnd));

  struct Hex {
    const char* digits;
    unsigned char value;
  } const hexes[] = {{"00", 0x00}, {"4F", 0x4F}, {"a0", 0xA0}, {"ff", 0xFF}, {"9B", 0x9B}, {"1c", 0x1C}};
  // The first digit is the high half, in either letter case: "9B" is 9 * 16 + 11 = 155.
  for (const Hex& h : hexes)
    EXPECT_EQ(h.value, util::HexStr2Char(reinterpret_cast<const unsigned char*>(h.digits))) << h.digits;
}
