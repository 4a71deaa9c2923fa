// Mac Roman conversion, judged by the C library's own converter.

#include <gtest/gtest.h>

#include <iconv.h>

#include <string>

#include "common/OutsideTools.h"
#include "toolbox/MacRoman.h"

namespace {

// The C library's conversion of one Mac Roman byte to UTF-8 ("" on failure).
std::string IconvToUTF8(unsigned char byte) {
  iconv_t cd = iconv_open("UTF-8", "MACINTOSH");
  if (cd == reinterpret_cast<iconv_t>(-1)) return "";
  char in[1] = {static_cast<char>(byte)};
  char out[8] = {};
  char* inp = in;
  char* outp = out;
  size_t inLeft = 1, outLeft = sizeof(out);
  const size_t r = iconv(cd, &inp, &inLeft, &outp, &outLeft);
  iconv_close(cd);
  if (r == static_cast<size_t>(-1)) return "";
  return std::string(out, sizeof(out) - outLeft);
}

TEST(MacRoman, EveryByteAgreesWithTheCLibrary) {
  iconv_t probe = iconv_open("UTF-8", "MACINTOSH");
  KELVANE_REQUIRE_TOOL(probe != reinterpret_cast<iconv_t>(-1), "the C library's MACINTOSH converter");
  iconv_close(probe);
  for (int b = 1; b < 256; ++b) {
    // Two bytes where the C library keeps older readings: 0xC6 as the Greek
    // capital delta (the Mac OS Roman table has U+2206 INCREMENT) and the
    // Apple logo at U+E01E (the table has U+F8FF).  Both are checked below.
    if (b == 0xC6 || b == 0xF0) continue;
    const unsigned char byte = static_cast<unsigned char>(b);
    EXPECT_EQ(IconvToUTF8(byte), macroman::ToUTF8(&byte, 1)) << "byte " << b;
  }
}

TEST(MacRoman, RoundTripsAndKnownCharacters) {
  for (int b = 0; b < 256; ++b) {
    const unsigned char byte = static_cast<unsigned char>(b);
    std::string back;
    ASSERT_TRUE(macroman::FromUTF8(macroman::ToUTF8(&byte, 1), &back)) << b;
    ASSERT_EQ(1u, back.size());
    EXPECT_EQ(byte, static_cast<unsigned char>(back[0]));
    EXPECT_EQ(b, macroman::FromUnicode(macroman::ToUnicode(byte)));
  }
  EXPECT_EQ(0x00E9, macroman::ToUnicode(0x8E));  // é
  EXPECT_EQ(0x20AC, macroman::ToUnicode(0xDB));  // €
  EXPECT_EQ(0xF8FF, macroman::ToUnicode(0xF0));
  EXPECT_EQ(0x2206, macroman::ToUnicode(0xC6));
  EXPECT_EQ(0x02C7, macroman::ToUnicode(0xFF));
  EXPECT_EQ("Caf\xC3\xA9", macroman::ToUTF8("Caf\x8E"));
}

TEST(MacRoman, RefusesWhatItCannotSpell) {
  std::string out;
  const char* bad[] = {
      "\xE6\x97\xA5",      // a character Mac Roman lacks
      "\xC3",              // truncated sequence
      "\xC3\x28",          // bad continuation byte
      "\xC0\xAF",          // overlong '/'
      "\xED\xA0\x80",      // surrogate
      "\xF4\x90\x80\x80",  // beyond U+10FFFF
      "\xFF",
  };
  for (const char* s : bad) EXPECT_FALSE(macroman::FromUTF8(s, &out)) << s;
  EXPECT_TRUE(macroman::FromUTF8("plain \xE2\x84\xA2", &out));
  EXPECT_EQ("plain \xAA", out);
}

TEST(MacRoman, UTF16Conversions) {
  std::u16string u16;
  ASSERT_TRUE(macroman::UTF8ToUTF16("a\xC3\xA9\xF0\x9F\x98\x80", &u16, 255));
  EXPECT_EQ((std::u16string{u'a', 0x00E9, 0xD83D, 0xDE00}), u16);
  std::string u8;
  ASSERT_TRUE(macroman::UTF16ToUTF8(u16, &u8));
  EXPECT_EQ("a\xC3\xA9\xF0\x9F\x98\x80", u8);
  EXPECT_FALSE(macroman::UTF8ToUTF16("abc", &u16, 2));
  EXPECT_FALSE(macroman::UTF16ToUTF8(std::u16string(1, char16_t(0xD800)), &u8));
  EXPECT_FALSE(macroman::UTF16ToUTF8(std::u16string(1, char16_t(0xDC00)), &u8));
}

}  // namespace
