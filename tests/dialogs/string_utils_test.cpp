// Pascal strings, string lists and numbers as text, with expectations
// worked by hand (and the printf texts as Python's % formatting gives them).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dialogs/StringUtils.h"
#include "toolbox/Memory.h"
#include "toolbox/testing.h"

namespace string_utils_test {

namespace {

// A Pascal string from text.
struct P {
  // The text may hold at most 255 characters, since the length has to fit in the first byte and
  // the rest in Str255.
  explicit P(const std::string& text) {
    s[0] = UInt8(text.size());
    for (size_t i = 0; i < text.size(); ++i) s[i + 1] = UInt8(text[i]);
  }
  Str255 s;
  // Lets a P be passed straight to the string functions. A temporary P lives until the end of the
  // full expression, long enough for the call but not for a pointer kept after it.
  operator StringPtr() { return s; }
};

std::string Text(ConstStr255Param s) { return std::string(reinterpret_cast<const char*>(s + 1), s[0]); }

// Builds the string list layout by hand: a two-byte count, high byte first, then each entry as a
// length byte and its characters. {"one", "two"} takes 2 + 4 + 4 = 10 bytes. The caller disposes
// the handle.
Handle ListOf(std::initializer_list<std::string> entries) {
  std::string bytes;
  bytes += char(entries.size() >> 8);
  bytes += char(entries.size() & 0xFF);
  for (const auto& e : entries) bytes += char(e.size()) + e;
  Handle h = NewHandle(SInt32(bytes.size()));
  std::memcpy(*h, bytes.data(), bytes.size());
  return h;
}

std::string EntryText(Handle list, short index) {
  Str255 out;
  if (!ExtractIndString(list, index, out)) return "<none>";
  return Text(out);
}

TEST(PStrings, CopyCatAndDelete) {
  P a("hello");
  Str255 d;
  yorm_pstrcpy(d, a);
  EXPECT_EQ(Text(d), "hello");
  yorm_pstrncpy(d, a, 3);
  EXPECT_EQ(Text(d), "hel");
  yorm_pstrncpy(d, a, 30);
  EXPECT_EQ(Text(d), "hello");
  P long250(std::string(250, 'x'));
  P ten("0123456789");
  // Only 5 of the 10 characters fit, as 250 + 5 = 255 is the largest length the first byte can
  // hold.
  pstrcat(long250, ten);
  EXPECT_EQ(long250.s[0], 255);
  EXPECT_EQ(Text(long250), std::string(250, 'x') + "01234");
  P s("abcdef");
  // Positions count from 1, so deleting 3 from position 2 removes b, c and d.
  pstrdel(s, 2, 3);
  EXPECT_EQ(Text(s), "aef");
  pstrdel(s, 2, 200);  // past the end: up to the end
  EXPECT_EQ(Text(s), "a");
  pstrdel(s, 5, 1);  // outside: nothing
  EXPECT_EQ(Text(s), "a");
  pstrclr(s);
  EXPECT_EQ(s.s[0], 0);
  // Room for the longest Pascal string, 255 characters, and the terminating zero.
  char c[256];
  pstrtocstr(P("abc"), c);
  EXPECT_STREQ(c, "abc");
  pstrtocstr(P(""), c);
  EXPECT_STREQ(c, "");
  EXPECT_EQ(yorm_cstrlen("four"), 4);
}

TEST(PStrings, Replace) {
  struct Case { const char *text, *find, *replace, *expected; };
  // Matching runs from left to right without overlap, so "aaaa" holds two matches of "aa", not
  // three. An empty search text changes nothing.
  const Case cases[] = {{"aba", "a", "xy", "xybxy"},
                        {"ab", "abc", "z", "ab"},
                        {"aaaa", "aa", "b", "bb"},
                        {"abcabc", "bc", "", "aa"},
                        {"xabx", "ab", "AB", "xABx"},
                        {"abc", "", "z", "abc"}};
  for (const Case& c : cases) {
    P s(c.text);
    pstrrep(s, P(c.find), P(c.replace));
    EXPECT_EQ(Text(s), c.expected) << c.text;
  }
  // Growing past 255 characters drops the rest: 127 "bc" and a "b".
  P many(std::string(200, 'a'));
  pstrrep(many, P("a"), P("bc"));
  std::string expected;
  for (int i = 0; i < 127; ++i) expected += "bc";
  EXPECT_EQ(Text(many), expected + "b");
}

TEST(PStrings, Compare) {
  EXPECT_EQ(yorm_pstrcmp(P("abc"), P("abc")), 0);
  // When the shared characters are equal, the result is the difference in length, 5 - 3 = 2;
  // otherwise it is the difference of the first unequal characters, as with 'd' - 'c' = 1.
  EXPECT_EQ(yorm_pstrcmp(P("abcde"), P("abc")), 2);
  EXPECT_EQ(yorm_pstrcmp(P("abc"), P("abcde")), -2);
  EXPECT_EQ(yorm_pstrcmp(P("abd"), P("abc")), 1);
  // Characters compare as unsigned bytes: 255 - 97 = 158. As signed ones, 0xFF would be -1 and
  // sort before 'a'.
  EXPECT_EQ(yorm_pstrcmp(P("\xff"), P("a")), 0xFF - 'a');
  EXPECT_EQ(yorm_pstrncmp(P("abcX"), P("abcY"), 3), 0);
  // Unlike yorm_pstrcmp, running out of characters before the limit does not count as a
  // difference: the two that both strings have are equal, so the result is 0.
  EXPECT_EQ(yorm_pstrncmp(P("ab"), P("abcd"), 10), 0);
  EXPECT_NE(yorm_pstrncmp(P("abcX"), P("abcY"), 4), 0);
  EXPECT_TRUE(EqualPString(P("Hello"), P("hELLO")));
  EXPECT_FALSE(EqualPString(P("Hello"), P("Hell")));
  EXPECT_FALSE(EqualPString(P("Hello"), P("Help!")));
}

TEST(StringLists, InsertDeleteExtract) {
  tbtest::Reset();
  Handle list = ListOf({"one", "two"});
  // An index beyond the end appends directly after the last entry, without empty entries in
  // between, so "three" becomes entry 3 and not 5.
  SetIndString(list, 5, P("three"));
  EXPECT_EQ(CountIndString(list), 3);
  EXPECT_EQ(EntryText(list, 3), "three");
  // An index already in use inserts before that entry and moves the others up by one.
  SetIndString(list, 1, P("zero"));
  EXPECT_EQ(CountIndString(list), 4);
  EXPECT_EQ(EntryText(list, 1), "zero");
  EXPECT_EQ(EntryText(list, 2), "one");
  // The count word, then "zero", "one", "two" and "three", each with its length byte: 21 bytes.
  // Deleting "one" must shrink the handle by exactly 4.
  EXPECT_EQ(GetHandleSize(list), 2 + 5 + 4 + 4 + 6);
  EXPECT_FALSE(DeleteIndString(list, 0));
  EXPECT_FALSE(DeleteIndString(list, 5));
  EXPECT_TRUE(DeleteIndString(list, 2));
  EXPECT_EQ(CountIndString(list), 3);
  EXPECT_EQ(EntryText(list, 2), "two");
  EXPECT_EQ(EntryText(list, 4), "<none>");
  EXPECT_EQ(GetHandleSize(list), 2 + 5 + 4 + 6);
  DisposeHandle(list);
}

TEST(StringLists, DamagedListsAreNotReadPastTheirEnd) {
  tbtest::Reset();
  // A count of 3 with one entry, then an entry whose length runs past the end.
  Handle list = ListOf({"ok"});
  // Byte 1 is the low half of the count. The handle still ends after "ok", so the count alone
  // cannot be used to decide which entries exist.
  reinterpret_cast<UInt8*>(*list)[1] = 3;
  EXPECT_EQ(EntryText(list, 1), "ok");
  EXPECT_EQ(EntryText(list, 2), "<none>");
  EXPECT_FALSE(DeleteIndString(list, 3));
  SetIndString(list, 9, P("new"));  // the entries before it are missing: unchanged
  EXPECT_EQ(CountIndString(list), 3);
  reinterpret_cast<UInt8*>(*list)[2] = 200;  // "ok" now claims 200 bytes
  EXPECT_EQ(EntryText(list, 1), "<none>");
  DisposeHandle(list);
  // One byte is too short even for the count word, so the list is taken as having no entries.
  Handle empty = NewHandle(1);
  EXPECT_EQ(CountIndString(empty), 0);
  EXPECT_EQ(EntryText(empty, 1), "<none>");
  DisposeHandle(empty);
}

TEST(StringLists, SortOrdersTheStrings) {
  tbtest::Reset();
  std::string packed;
  // StringSort works on bare packed strings, with no count word in front; the number of strings is
  // passed separately. "apple" appears twice to show that equal strings are both kept.
  for (const char* s : {"pear", "apple", "fig", "banana", "apple", "cherry"}) packed += char(strlen(s)) + std::string(s);
  Handle h = NewHandle(SInt32(packed.size()));
  std::memcpy(*h, packed.data(), packed.size());
  EXPECT_EQ(StringSort(h, 0), -27);
  EXPECT_EQ(StringSort(h, 6), noErr);
  std::string sorted;
  for (const char* s : {"apple", "apple", "banana", "cherry", "fig", "pear"}) sorted += char(strlen(s)) + std::string(s);
  // Must stop the test on failure, because the next check reads sorted.size() bytes from the
  // handle.
  ASSERT_EQ(GetHandleSize(h), SInt32(sorted.size()));
  EXPECT_EQ(std::string(*h, sorted.size()), sorted);
  // A count larger than the strings present sorts those present.
  EXPECT_EQ(StringSort(h, 40), noErr);
  EXPECT_EQ(GetHandleSize(h), SInt32(sorted.size()));
  DisposeHandle(h);
}

TEST(NumberTexts, FloatsFixedAndCodes) {
  struct Case { double value; short decimals; const char* text; };
  // Python: '%#*.*f' % (1, decimals, value).
  const Case cases[] = {{2.0, 0, "2."}, {1.5, 1, "1.5"}, {-0.25, 2, "-0.25"}, {1234567.891, 3, "1234567.891"}, {0.0, 0, "0."}};
  Str255 out;
  for (const Case& c : cases) {
    FloatToString(c.value, c.decimals, out);
    EXPECT_EQ(Text(out), c.text);
  }
  // A text of 304 characters is cut to 255, never past the string.
  FloatToString(1e300, 2, out);
  EXPECT_EQ(out[0], 255);
  EXPECT_EQ(Text(out).substr(0, 5), "10000");
  // 0x18000 is 98304, and 98304 / 65536 = 1.5.
  FixedToString(0x18000, 2, out);
  EXPECT_EQ(Text(out), "1.50");
  double d = 0;
  EXPECT_TRUE(StringToFloat(P("2.25"), &d));
  EXPECT_EQ(d, 2.25);
  EXPECT_FALSE(StringToFloat(P(""), &d));
  EXPECT_FALSE(StringToFloat(P("abc"), &d));
  // Only the first 31 characters are read.
  EXPECT_TRUE(StringToFloat(P(std::string(31, '1') + "999"), &d));
  // The value is 31 ones; had the three nines been read too, it would be about a thousand times
  // larger.
  EXPECT_EQ(d, 1111111111111111111111111111111.0);
  Fixed f = 0;
  EXPECT_TRUE(StringToFixed(P("1.5"), &f));
  EXPECT_EQ(f, 98304);
  EXPECT_TRUE(StringToFixed(P("-1.00001"), &f));
  EXPECT_EQ(f, -65536);  // -65536.65... truncated toward zero
  OSType code = 0;
  StringToOSType(P("ab"), &code);
  // The code is checked byte by byte in memory, because StringToOSType stores the characters in
  // string order. On a little-endian machine its numeric value therefore differs from the literal
  // 'ab  '. Short text is filled up with spaces.
  const UInt8* bytes = reinterpret_cast<const UInt8*>(&code);
  EXPECT_EQ(bytes[0], 'a');
  EXPECT_EQ(bytes[1], 'b');
  EXPECT_EQ(bytes[2], 0x20);
  EXPECT_EQ(bytes[3], 0x20);
  OSTypeToString(code, out);
  EXPECT_EQ(Text(out), "ab  ");
}

TEST(NumberTexts, MemorySizes) {
  struct Case { UInt32 bytes; const char* text; };
  // Kilobytes are cut down to whole numbers: 1536 / 1024 = 1.5 gives 1, and 1048575 stays at 1023
  // K. Megabytes are rounded to one decimal, which is left out when it is zero, so the largest
  // UInt32, just under 4096 MB, shows as 4096.
  const Case cases[] = {{0, "0 B"},          {1023, "1023 B"},         {1024, "1 K"},
                        {1536, "1 K"},       {1048575, "1023 K"},      {1048576, "1 MB"},
                        {1572864, "1.5 MB"}, {2097152, "2 MB"},        {0xFFFFFFFFu, "4096 MB"}};
  Str255 out;
  for (const Case& c : cases) {
    MemToString(c.bytes, out);
    EXPECT_EQ(Text(out), c.text) << c.bytes;
  }
}

TEST(NumberTexts, Dates) {
  // 2026-03-07 09:05:30, seconds from 1904 (Python's datetime difference).
  const UInt32 when = 3855719130u;
  Str255 out;
  DateToString(when, out, 0, 0);
  EXPECT_EQ(Text(out), "3/7/26 9:05 AM");
  // Together the three flags add leading zeros to month and day and write the year in full. The
  // time is not affected: the hour stays 9.
  DateToString(when, out, 0x80 | 0x40 | 0x20, 0);
  EXPECT_EQ(Text(out), "03/07/2026 9:05 AM");
  // The flags do not stay in the system's format.
  DateToString(when, out, 0, 0);
  EXPECT_EQ(Text(out), "3/7/26 9:05 AM");
  // The last argument chooses the long date with weekday and month names; the time part is the
  // same in both forms and leaves out the 30 seconds.
  DateToString(when, out, 0, 1);
  EXPECT_EQ(Text(out), "Saturday, March 7, 2026 9:05 AM");
}

}  // namespace

}  // namespace string_utils_test
