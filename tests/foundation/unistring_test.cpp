// The Unicode string: conversions in every encoding it names checked against
// Python's codecs (run as a separate program), its buffers, comparison and
// the encoding mappings with their errors.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "common/OutsideTools.h"
#include "foundation/CException.h"
#include "foundation/CUniString.h"
#include "toolbox/CoreFoundation.h"
#include "toolbox/testing.h"
#include "toolbox/testing_cf.h"

using testsupport::RunPython;

namespace {

// Two lowercase digits a byte, as Python's bytes.hex() prints them, so the results can be compared
// as text. The bytes are read as unsigned: a plain char of 0xE9 could be negative, and its shift
// would index before kDigits.
std::string Hex(const void* data, size_t n) {
  static const char* kDigits = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    const UInt8 b = static_cast<const UInt8*>(data)[i];
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

// The inverse of Hex: "c3a9" gives the two bytes C3 A9. An odd digit at the end is dropped, and
// empty text gives no bytes. Text that does not start with a hex digit makes std::stoul throw.
std::string FromHex(const std::string& hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(char(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

// The string's UTF-16 units as big-endian hex, to compare with Python.
std::string UnitsHex(const CUniString& s) {
  // The conversion lends the object's own reference, so nothing is released here. An absent string
  // and an empty one both come out as "", so tests that must tell them apart look at the reference
  // itself.
  CFStringRef ref = s;
  std::string out;
  if (ref == nullptr) return out;
  for (CFIndex i = 0; i < CFStringGetLength(ref); ++i) {
    const UniChar u = CFStringGetCharacterAtIndex(ref, i);
    // The high byte goes first whatever the machine's byte order: the euro sign, U+20AC, gives
    // "20ac". A character above U+FFFF would give its two surrogates in turn, as utf-16-be does.
    const UInt8 be[2] = {UInt8(u >> 8), UInt8(u & 0xFF)};
    out += Hex(be, 2);
  }
  return out;
}

// Checks each test for leaked Core Foundation objects. A test's local strings are destroyed when
// its body returns, before TearDown counts, so only a reference that was never released makes the
// numbers differ.
class UniStringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tbtest::Reset();
    tbtest::ResetCFKnobs();
    // Taken after both resets, so that the body starts from exactly this count.
    mLive = tbtest::LiveCFObjectCount();
  }
  void TearDown() override { EXPECT_EQ(mLive, tbtest::LiveCFObjectCount()) << "strings were not released"; }
  SInt32 mLive = 0;
};

// One text with the same encoding named twice, for CUniString and for Python. The codec must be
// able to encode all of the text, as the script encodes strictly and an unknown character raises
// an error there. The text must not be empty either, or its line would lack fields.
struct Sample {
  CUniString::Encoding encoding;
  const char* codec;
  const char* utf8;
};

// kEncodingDefault is paired with mac_roman, the same codec as kEncodingMacintosh.
const Sample kSamples[] = {
    {CUniString::kEncodingDefault, "mac_roman", "Crème brûlée – 5 €"},
    {CUniString::kEncodingAscii, "ascii", "Plain layer 1"},
    {CUniString::kEncodingMacintosh, "mac_roman", "Ébauche ∆ π ≠ ﬁ"},
    {CUniString::kEncodingWindows, "cp1252", "Œuvre “quoted” — € ÿ"},
    {CUniString::kEncodingJapanese, "shift_jis", "レイヤー 1 と背景"},
    {CUniString::kEncodingKorean, "euc_kr", "레이어 배경 한글"},
    {CUniString::kEncodingCentralEurRoman, "mac_latin2", "Vrstva čísla ŁÓDŹ"},
    {CUniString::kEncodingGreek, "mac_greek", "Στρώμα φόντου ΐ"},
};

// Prints, for each (codec, text) pair, the text's bytes in the codec and
// its UTF-16 units (big-endian), both in hex.
const char* kScript = R"(
import sys
for i in range(1, len(sys.argv), 2):
    t = sys.argv[i + 1]
    print(t.encode(sys.argv[i]).hex(), t.encode('utf-16-be').hex())
)";

TEST_F(UniStringTest, EveryEncodingMatchesPythonCodecs) {
  std::vector<std::string> args;
  // Codec and text alternate, as the script steps through its arguments by two. It prints one line
  // a sample in this order, which the second loop relies on.
  for (const Sample& s : kSamples) {
    args.push_back(s.codec);
    args.push_back(s.utf8);
  }
  std::string out;
  ASSERT_TRUE(RunPython(kScript, args, &out)) << "python3";
  std::istringstream lines(out);
  for (const Sample& s : kSamples) {
    std::string bytesHex, unitsHex;
    // Hex holds no spaces, so each extraction takes one field. The test stops here on short
    // output, since later samples would be compared with nothing.
    ASSERT_TRUE(lines >> bytesHex >> unitsHex) << s.codec;
    const std::string bytes = FromHex(bytesHex);
    // In: from counted bytes, from a zero-terminated string, from a std::string.
    const CUniString counted(bytes.data(), SInt32(bytes.size()), s.encoding);
    // c_str() supplies the final zero. This works because no sample encodes to a zero byte, at
    // which the text would end early.
    const CUniString terminated(reinterpret_cast<const unsigned char*>(bytes.c_str()), s.encoding);
    const CUniString fromString(bytes, s.encoding);
    EXPECT_EQ(unitsHex, UnitsHex(counted)) << s.codec;
    EXPECT_EQ(unitsHex, UnitsHex(terminated)) << s.codec;
    EXPECT_EQ(unitsHex, UnitsHex(fromString)) << s.codec;
    // Out: the same bytes again, zero-terminated.
    const char* encoded = counted.EncodeStringTo(s.encoding);
    EXPECT_EQ(bytesHex, Hex(encoded, std::strlen(encoded))) << s.codec;
    // Asks for the same bytes through ToBuffer. This comes after the check of `encoded`, whose
    // text may not outlive another conversion. Only the text's own bytes are compared, not what
    // follows them.
    EXPECT_EQ(bytesHex, Hex(counted.ToBuffer(s.encoding), bytes.size())) << s.codec;
  }
}

TEST_F(UniStringTest, ConversionsAcrossEncodingsMatchPython) {
  // One text made from Windows bytes, handed out in the other encodings.
  const char* text = "Déjà vu — Ωmega";
  std::string out;
  // One line for each codec, read back below in the same order. The last one, utf-16-be, loses
  // nothing and serves as the source for the string itself.
  ASSERT_TRUE(RunPython(R"(
import sys
t = sys.argv[1]
for c in ('cp1252', 'mac_roman', 'mac_latin2', 'mac_greek', 'utf-16-be'):
    print(t.encode(c, 'replace').hex())
)", {text}, &out));
  std::istringstream lines(out);
  std::string windows, mac, central, greek, units;
  ASSERT_TRUE(lines >> windows >> mac >> central >> greek >> units);
  // Windows Latin 1 has no omega: make the string from the characters.
  std::u16string chars;
  // Four hex digits make one UTF-16 unit: "03a9" becomes 0x03A9, the omega.
  for (size_t i = 0; i + 4 <= units.size(); i += 4) chars.push_back(char16_t(std::stoul(units.substr(i, 4), nullptr, 16)));
  const CUniString s(reinterpret_cast<const unsigned short*>(chars.data()), SInt32(chars.size()));
  // Python's 'replace' puts '?' for what a codec lacks, as CUniString does.
  // Each conversion's text lives until the string's next conversion.
  auto hexOf = [](const char* text) { return Hex(text, std::strlen(text)); };
  EXPECT_EQ(windows, hexOf(s.ToWindows()));
  EXPECT_EQ(mac, hexOf(s.ToMacintosh()));
  EXPECT_EQ(central, hexOf(s.ToCentralEurRoman()));
  EXPECT_EQ(greek, hexOf(s.ToGreek()));
  // The local encoding is expected to be Mac Roman, so the bytes are those of ToMacintosh.
  EXPECT_EQ(mac, hexOf(s.ToLocal()));
  // Each of é, à, the dash and the omega is a single character and gives a single '?'.
  EXPECT_STREQ("D?j? vu ? ?mega", s.ToAscii());
  const unsigned char* pascal = s.GetPascalString(CUniString::kEncodingGreek);
  EXPECT_EQ(greek, Hex(pascal + 1, pascal[0]));
}

// Tells an absent string, which holds no reference, from an empty one, which holds a string of
// length 0. Both answer IsEmpty, but they are not equal to each other, while two absent strings
// are.
TEST_F(UniStringTest, EmptyAndAbsentStrings) {
  const CUniString none;
  EXPECT_TRUE(none.IsEmpty());
  EXPECT_EQ(nullptr, static_cast<CFStringRef>(none));
  // An absent string still answers readable text of length 0 rather than null.
  const char* c = none.EncodeStringTo(CUniString::kEncodingMacintosh);
  EXPECT_EQ(0, c[0]);
  EXPECT_EQ(0, none.GetPascalString(CUniString::kEncodingWindows)[0]);
  const CUniString empty("", CUniString::kEncodingMacintosh);
  EXPECT_TRUE(empty.IsEmpty());
  EXPECT_NE(nullptr, static_cast<CFStringRef>(empty));
  EXPECT_TRUE(none == CUniString());
  EXPECT_FALSE(none == empty);
  EXPECT_TRUE(none != empty);
  // Bytes that are not valid in the encoding give no string.
  const CUniString bad = CUniString::FromAscii("caf\xE9");
  EXPECT_TRUE(bad.IsEmpty());
  // The cast chooses the constructor for char text, as a bare nullptr fits several pointer types
  // equally well.
  const CUniString nullText(static_cast<const char*>(nullptr), CUniString::kEncodingMacintosh);
  EXPECT_TRUE(nullText.IsEmpty());
}

// The strings come from different encodings, so equality has to work on characters and not on
// bytes: É is 0x83 in Mac Roman and 0xC9 in Windows Latin 1. The Greek pair shows that case is
// ignored beyond ASCII too.
TEST_F(UniStringTest, EqualityIgnoresCaseButNotLength) {
  const CUniString a = CUniString::FromMacintosh("Layer \x83ric");  // É
  const CUniString b("LAYER \xC9RIC", CUniString::kEncodingWindows);
  EXPECT_TRUE(a == b);
  const CUniString c = CUniString::FromMacintosh("Layer \x83rics");
  EXPECT_TRUE(a != c);
  const CUniString greekUpper("\xAA\xA4\xB8", CUniString::kEncodingGreek);  // ΣΛΗ
  const CUniString greekLower("\xF3\xEC\xE8", CUniString::kEncodingGreek);  // σλη
  EXPECT_TRUE(greekUpper == greekLower);
}

TEST_F(UniStringTest, PascalStringIsCutAt255Bytes) {
  std::string text;
  for (int i = 0; i < 300; ++i) text.push_back(char('a' + i % 26));
  const CUniString s(text, CUniString::kEncodingMacintosh);
  const unsigned char* p = s.GetPascalString(CUniString::kEncodingMacintosh);
  // 300 does not fit the length byte and would wrap to 44, so the text is cut. An ASSERT, because
  // the next check reads 255 bytes after it.
  ASSERT_EQ(255, p[0]);
  EXPECT_EQ(text.substr(0, 255), std::string(reinterpret_cast<const char*>(p + 1), 255));
  // The C string has no length byte and keeps all 300 characters.
  EXPECT_EQ(300u, std::strlen(s.GetCString(CUniString::kEncodingDefault)));
}

TEST_F(UniStringTest, EncodingMappingsAndTheirErrors) {
  using U = CUniString;
  EXPECT_EQ(kCFStringEncodingMacRoman, U::ToHostEncoding(U::kEncodingDefault));
  EXPECT_EQ(kCFStringEncodingASCII, U::ToHostEncoding(U::kEncodingAscii));
  EXPECT_EQ(kCFStringEncodingMacRoman, U::ToHostEncoding(U::kEncodingMacintosh));
  EXPECT_EQ(kCFStringEncodingWindowsLatin1, U::ToHostEncoding(U::kEncodingWindows));
  // The host's numbers are written out here, and FromHostEncoding is checked against the same ones
  // below.
  EXPECT_EQ(1u, U::ToHostEncoding(U::kEncodingJapanese));
  EXPECT_EQ(3u, U::ToHostEncoding(U::kEncodingKorean));
  EXPECT_EQ(29u, U::ToHostEncoding(U::kEncodingCentralEurRoman));
  EXPECT_EQ(6u, U::ToHostEncoding(U::kEncodingGreek));
  try {
    U::ToHostEncoding(U::Encoding(8));
    ADD_FAILURE() << "no exception";
  } catch (const CException& e) {
    EXPECT_STREQ("CUniString::ToHostEncoding() inEncoding not supported", e.what());
    // The exception's error code carries the refused value itself.
    EXPECT_EQ(8, e.error());
  }
  EXPECT_THROW(U("x", U::Encoding(-1)), CException);
  EXPECT_EQ(U::kEncodingJapanese, U::FromHostEncoding(1));
  EXPECT_EQ(U::kEncodingKorean, U::FromHostEncoding(3));
  EXPECT_EQ(U::kEncodingGreek, U::FromHostEncoding(6));
  EXPECT_EQ(U::kEncodingCentralEurRoman, U::FromHostEncoding(29));
  // 0x0600 is Core Foundation's ASCII, which ToHostEncoding gives for kEncodingAscii. The way back
  // answers the default instead, so the two mappings are not inverses for every encoding.
  EXPECT_EQ(U::kEncodingDefault, U::FromHostEncoding(0x0600));
  EXPECT_EQ(U::kEncodingDefault, U::FromHostEncoding(7));  // Cyrillic has none

  const CUniString s = CUniString::FromAscii("abc");
  EXPECT_STREQ("abc", s.ToAscii());
  // ToAscii has just worked on this string, yet GetCString refuses ASCII: the limit belongs to the
  // method, not to the text.
  for (U::Encoding refused : {U::kEncodingAscii, U::kEncodingJapanese, U::kEncodingKorean}) {
    try {
      s.GetCString(refused);
      ADD_FAILURE() << "no exception for " << refused;
    } catch (const CException& e) {
      EXPECT_STREQ(
          "CUniString::GetCString() only supports Macintosh, Windows, Greek and Central European encoding and "
          "is not intendend for any other encodings.",
          e.what());
      EXPECT_EQ(SInt32(refused), e.error());
    }
  }
  EXPECT_THROW(s.GetPascalString(U::kEncodingAscii), CException);
  EXPECT_STREQ("abc", s.GetCString(U::kEncodingWindows));
}

TEST_F(UniStringTest, BuffersBelongToTheObjectAndCopiesShareTheString) {
  const CUniString s = CUniString::FromWindows("caf\xE9");
  const char* windows = s.ToWindows();
  EXPECT_STREQ("caf\xE9", windows);
  // The next conversion replaces the buffer: only its own answer is valid.
  const char* mac = s.ToMacintosh();
  EXPECT_STREQ("caf\x8E", mac);

  CUniString copy(s);
  // Copying retains the same Core Foundation string instead of duplicating its characters, which
  // the retain counts below follow: 2 with the copy, 3 with `assigned`, 2 again once that is
  // emptied.
  EXPECT_EQ(static_cast<CFStringRef>(s), static_cast<CFStringRef>(copy));
  EXPECT_EQ(2, CFGetRetainCount(static_cast<CFStringRef>(s)));
  CUniString assigned;
  assigned = copy;
  const CUniString& alias = assigned;
  assigned = alias;  // assigning to itself changes nothing
  EXPECT_EQ(3, CFGetRetainCount(static_cast<CFStringRef>(s)));
  assigned = CUniString();
  EXPECT_TRUE(assigned.IsEmpty());
  EXPECT_EQ(2, CFGetRetainCount(static_cast<CFStringRef>(s)));

  // From a Core Foundation string: a copy the object owns.
  CFStringRef ref = CFStringCreateWithCString(nullptr, "from CF", kCFStringEncodingASCII);
  {
    const CUniString wrapped(ref);
    EXPECT_STREQ("from CF", wrapped.ToAscii());
    // The wrapper adds a reference of its own and gives it back at the end of the block. The
    // caller keeps the first one and must still release it, or TearDown would find a live object.
    EXPECT_EQ(2, CFGetRetainCount(ref));
    // Both conversions lead to the reference stored inside the object, not to a temporary.
    EXPECT_EQ(&static_cast<CFStringRef const&>(wrapped), static_cast<CFStringRef const*>(wrapped));
  }
  EXPECT_EQ(1, CFGetRetainCount(ref));
  CFRelease(ref);
  const CUniString fromLength = CUniString::FromLocal("abcdef", 3);
  EXPECT_STREQ("abc", fromLength.ToLocal());
}

}  // namespace
