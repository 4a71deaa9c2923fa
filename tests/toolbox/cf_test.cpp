// Core Foundation and Appearance stand-ins.  Text encodings are checked
// against Python's codecs, run as a separate program, so that our tables and
// converters are judged by an implementation that shares nothing with them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/OutsideTools.h"
#include "toolbox/Appearance.h"
#include "toolbox/CoreFoundation.h"
#include "toolbox/Files.h"
#include "toolbox/Memory.h"
#include "toolbox/Quickdraw.h"
#include "toolbox/Resources.h"
#include "toolbox/testing.h"
#include "toolbox/testing_cf.h"

namespace fs = std::filesystem;

using testsupport::RunPython;

namespace {

// ---------------------------------------------------------------------------
// The outside oracle.

std::vector<std::string> Lines(const std::string& text) {
  // Blank lines are dropped, so the counts that tests assert are counts of real answers and do not
  // depend on a trailing newline in the program's output.
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line))
    if (!line.empty()) lines.push_back(line);
  return lines;
}

// Splits on runs of whitespace. The "-" that the oracle prints for "no answer" survives as a word
// of its own, and callers compare against it before they parse a number.
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  std::string w;
  while (in >> w) words.push_back(w);
  return words;
}

std::vector<UInt8> FromHex(const std::string& hex) {
  std::vector<UInt8> bytes;
  // Stopping at i + 1 < size means an unpaired last digit is ignored: "889f" gives 0x88, 0x9F and
  // "889" gives only 0x88. A pair that does not start with a hex digit makes std::stoul throw.
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(UInt8(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

std::string ToHex(const std::vector<UInt8>& bytes) {
  // The digits are lower case because the results are compared as text with what Python's
  // bytes.hex() prints, which is lower case too. 0x9F becomes "9f".
  static const char* kDigits = "0123456789abcdef";
  std::string out;
  for (UInt8 b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

// ---------------------------------------------------------------------------
// Helpers over the stand-in.

// Owns one Core Foundation reference.
template <class T>
class CFHolder {
 public:
  // Takes over a reference the caller already owns and does not retain it. Wrap the results of
  // Create and Copy calls; wrapping a Get result would release a reference that belongs to someone
  // else.
  explicit CFHolder(T ref = nullptr) : mRef(ref) {}
  ~CFHolder() {
    if (mRef) CFRelease(mRef);
  }
  // A copy would hold the same reference without a retain of its own, and the two destructors
  // would release it twice.
  CFHolder(const CFHolder&) = delete;
  CFHolder& operator=(const CFHolder&) = delete;
  // The caller borrows the reference, which this holder keeps only until its scope ends. Retain it
  // if it has to outlive the holder.
  T get() const { return mRef; }
  explicit operator bool() const { return mRef != nullptr; }

 private:
  T mRef;
};
using Str = CFHolder<CFStringRef>;
using URL = CFHolder<CFURLRef>;

// Gives the string's UTF-16 code units, so a character above U+FFFF counts as two. The buffer is
// sized first and then filled in place, which relies on UniChar and char16_t having the same
// 16-bit layout.
std::u16string Units(CFStringRef s) {
  std::u16string units(size_t(CFStringGetLength(s)), u'\0');
  CFStringGetCharacters(s, CFRangeMake(0, CFStringGetLength(s)), reinterpret_cast<UniChar*>(units.data()));
  return units;
}

// The caller owns the result, and the tests put it straight into a Str. Units are passed on as
// they are, including surrogate pairs.
CFStringRef MakeUnits(const std::u16string& units) {
  return CFStringCreateWithCharacters(nullptr, reinterpret_cast<const UniChar*>(units.data()),
                                      CFIndex(units.size()));
}

// The caller owns the result, which is null when the text is not valid UTF-8. The length is passed
// explicitly, so no terminating zero is needed.
CFStringRef MakeUTF8(const std::string& text) {
  return CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>(text.data()), CFIndex(text.size()),
                                 kCFStringEncodingUTF8, false);
}

std::string UTF8Of(CFStringRef s) {
  // The maximum size leaves out the terminating zero, hence the extra byte. "mega" has 4 units, so
  // the buffer is 4 * 3 + 1 = 13 bytes.
  std::vector<char> buffer(size_t(CFStringGetMaximumSizeForEncoding(CFStringGetLength(s), kCFStringEncodingUTF8)) + 1);
  // A marker text instead of an empty string keeps a failed conversion from passing as a match for
  // "".
  if (!CFStringGetCString(s, buffer.data(), CFIndex(buffer.size()), kCFStringEncodingUTF8)) return "<failed>";
  return buffer.data();
}

// The bytes of a string in an encoding, or false.
bool Encode(CFStringRef s, CFStringEncoding encoding, std::vector<UInt8>* out) {
  // The extra byte is for the terminating zero, which the maximum size does not include.
  const CFIndex size = CFStringGetMaximumSizeForEncoding(CFStringGetLength(s), encoding) + 1;
  // Filling with 'x' means the end found by strlen below comes from a zero the conversion wrote,
  // not from a zeroed buffer.
  std::vector<char> buffer(size_t(size), 'x');
  if (!CFStringGetCString(s, buffer.data(), size, encoding)) return false;
  // The length is taken up to the first zero byte, so this helper suits only text without U+0000
  // in encodings that produce no zero bytes. That is why the oracle's probe characters start at 1.
  // On failure *out has not been touched.
  const size_t n = std::strlen(buffer.data());
  out->assign(buffer.begin(), buffer.begin() + std::ptrdiff_t(n));
  return true;
}

// Reads hexadecimal code points from words[from] onward and appends their UTF-16 form. The tests
// pass a single word with from = 0.
std::u16string UnitsFromHexList(const std::vector<std::string>& words, size_t from) {
  std::u16string units;
  for (size_t i = from; i < words.size(); ++i) {
    UnicodeScalarValue u = UnicodeScalarValue(std::stoul(words[i], nullptr, 16));
    if (u >= 0x10000) {
      // Splits a supplementary character into a surrogate pair. For 1F600, subtracting 0x10000
      // leaves 0xF600; its upper bits, 0x3D, give 0xD83D and its low ten bits, 0x200, give 0xDE00.
      u -= 0x10000;
      units.push_back(char16_t(0xD800 + (u >> 10)));
      units.push_back(char16_t(0xDC00 + (u & 0x3FF)));
    } else {
      units.push_back(char16_t(u));
    }
  }
  return units;
}

class CFTest : public ::testing::Test {
 protected:
  // Resets the toolbox state before counting live objects, so the baseline describes the state the
  // test body starts from. Derived fixtures must call this first in their own SetUp.
  void SetUp() override {
    tbtest::Reset();
    tbtest::ResetCFKnobs();
    mLiveBefore = tbtest::LiveCFObjectCount();
  }
  void TearDown() override {
    // Holders declared in a test body are destroyed before TearDown runs, so only references
    // nobody released show up here. An equality check also catches a release too many, which would
    // bring the count below the baseline.
    EXPECT_EQ(mLiveBefore, tbtest::LiveCFObjectCount()) << "a test left Core Foundation objects alive";
    tbtest::ResetCFKnobs();
  }
  SInt32 mLiveBefore = 0;
};

// ---------------------------------------------------------------------------
// The oracle's answers, in tagged lines:
//   B <codec> <hex byte> <hex char>|-      each byte of a single-byte codec
//   P <codec> <hex char> <hex bytes>|-     probe characters encoded
//   D <codec> <hex bytes> <hex char>       every two-byte character
//   S <codec> <hex byte> <hex char>|-      single bytes of a double-byte codec
//   T <index> <hex bytes>                  the sentences encoded

struct SingleByteCase {
  // The encoding under test, paired with the name of the Python codec that judges it. The codec
  // name also ends up in the test's name, so it must be unique within its table and hold only
  // letters, digits and underscores.
  CFStringEncoding encoding;
  const char* codec;
};

const SingleByteCase kSingleByte[] = {
    {kCFStringEncodingMacRoman, "mac_roman"},
    {kCFStringEncodingASCII, "ascii"},
    {kCFStringEncodingWindowsLatin1, "cp1252"},
    {kCFStringEncodingMacCentralEurRoman, "mac_latin2"},
    {kCFStringEncodingMacGreek, "mac_greek"},
    {kCFStringEncodingMacCyrillic, "mac_cyrillic"},
    {kCFStringEncodingMacTurkish, "mac_turkish"},
    {kCFStringEncodingMacCroatian, "mac_croatian"},
};

struct DoubleByteCase {
  // The encoding is judged by two codecs: one for the two-byte characters, another for lone bytes.
  // They can differ, as they do for Mac Japanese.
  CFStringEncoding encoding;
  const char* codec;        // the full vendor table
  const char* singleCodec;  // the codec that judges single bytes
};

// GoogleTest finds these overloads by argument-dependent lookup, so they must stay in the
// namespace of the case types. Without them a failing parameter would be printed as raw bytes.
void PrintTo(const SingleByteCase& c, std::ostream* os) { *os << c.codec; }
void PrintTo(const DoubleByteCase& c, std::ostream* os) { *os << c.codec; }

const DoubleByteCase kDoubleByte[] = {
    // Mac Japanese: Shift-JIS with the vendor rows.  Single bytes follow
    // plain Shift-JIS (Python's cp932 gives private-use characters to the
    // unassigned bytes 0x80, 0xA0 and 0xFD-0xFF, which we refuse).
    {kCFStringEncodingMacJapanese, "cp932", "shift_jis"},
    // Mac Korean: EUC-KR with the unified Hangul extension.
    {kCFStringEncodingMacKorean, "cp949", "cp949"},
};

struct Sentence {
  // The encoding our converter uses, the Python codec expected to give the same bytes, and the
  // text in UTF-8. The codec may cover less than the encoding, which pins the text to the common
  // part of both.
  CFStringEncoding encoding;
  const char* codec;
  const char* utf8;
};

// Python receives these entries in order and answers with their positions, which the test uses to
// index this table again. Each text must be representable in its codec, or the script stops with
// an exception and the later sentences go unanswered.
const Sentence kSentences[] = {
    {kCFStringEncodingMacJapanese, "shift_jis", "日本語のテキスト、カタカナとｶﾀｶﾅ。ABC 123"},
    {kCFStringEncodingMacJapanese, "cp932", "①②③ ㈱ ～ ｱ"},
    {kCFStringEncodingMacKorean, "euc_kr", "한국어 텍스트입니다. 漢字 ABC"},
    {kCFStringEncodingMacKorean, "cp949", "똠방각하 펲시콜라"},
    {kCFStringEncodingUTF8, "utf-8", "Zürich – 東京 – 😀 – Ελληνικά"},
    {kCFStringEncodingMacRoman, "mac_roman", "Café « déjà vu » – €"},
    {kCFStringEncodingMacCentralEurRoman, "mac_latin2", "Příliš žluťoučký kůň"},
    {kCFStringEncodingMacGreek, "mac_greek", "Καλημέρα κόσμε"},
    {kCFStringEncodingMacCyrillic, "mac_cyrillic", "Съешь же ещё этих мягких булок €"},
    {kCFStringEncodingMacTurkish, "mac_turkish", "Işık ğüşöç İĞÜŞÖÇ"},
    {kCFStringEncodingMacCroatian, "mac_croatian", "Čćđšž ČĆĐŠŽ"},
    {kCFStringEncodingWindowsLatin1, "cp1252", "Œuvre “quoted” — €"},
};

// argv[1] chooses what to answer: "B <codec>" (bytes and probes of a
// single-byte codec), "D <codec> <single codec>" (a double-byte codec) or
// "T" (the sentences, given as codec and text pairs after it).
const char* kOracleScript = R"(
import sys
what = sys.argv[1].split()
if what[0] == 'B':
    c = what[1]
    probes = list(range(1, 0x500)) + list(range(0x2000, 0x2300)) + [0x20AC, 0xF8FF, 0xFB01, 0xFB02, 0x3042, 0x4E00, 0x1F600]
    for b in range(256):
        try:
            print('B %s %02X %04X' % (c, b, ord(bytes([b]).decode(c))))
        except UnicodeDecodeError:
            print('B %s %02X -' % (c, b))
    for p in probes:
        try:
            print('P %s %X %s' % (c, p, chr(p).encode(c).hex()))
        except UnicodeEncodeError:
            print('P %s %X -' % (c, p))
elif what[0] == 'D':
    c, sc = what[1], what[2]
    for l in range(0x81, 0xFF):
        for t in range(0x40, 0xFF):
            b = bytes([l, t])
            try:
                u = b.decode(c)
            except UnicodeDecodeError:
                continue
            if len(u) == 1:
                print('D %s %s %04X' % (c, b.hex(), ord(u)))
    for b in range(256):
        try:
            print('S %s %02X %04X' % (c, b, ord(bytes([b]).decode(sc))))
        except UnicodeDecodeError:
            print('S %s %02X -' % (c, b))
else:
    for i in range(2, len(sys.argv), 2):
        print('T %d %s' % (i // 2 - 1, sys.argv[i + 1].encode(sys.argv[i]).hex()))
)";

// The oracle's lines for one question, by tag and codec ("B mac_roman",
// "P mac_roman" ...) or "T"; each question runs Python once per process.
const std::vector<std::vector<std::string>>& OracleLines(const std::string& question,
                                                         const std::string& key) {
  // Both statics last for the whole process, so all tests that ask the same question share one
  // Python run.
  static std::map<std::string, std::vector<std::vector<std::string>>> sAnswers;
  static std::vector<std::string> sAsked;
  if (std::find(sAsked.begin(), sAsked.end(), question) == sAsked.end()) {
    // The question is noted before Python runs, so a failed run is not repeated. The answers then
    // stay empty, and the tests report it through their checks on the number of answers.
    sAsked.push_back(question);
    std::vector<std::string> args = {question};
    // Only the "T" question needs data from this side. Its arguments go out as codec, text, codec,
    // text, which the script reads in steps of two.
    if (question == "T") {
      for (const Sentence& s : kSentences) {
        args.push_back(s.codec);
        args.push_back(s.utf8);
      }
    }
    std::string out;
    if (RunPython(kOracleScript, args, &out)) {
      for (const std::string& line : Lines(out)) {
        std::vector<std::string> w = Words(line);
        // Every complete answer has at least three words, so shorter lines are skipped before w[1]
        // and w[2] are read.
        if (w.size() < 3) continue;
        if (w[0] == "T") {
          // Sentence answers carry no codec name; the stored row is the sentence's index followed
          // by its bytes in hex.
          sAnswers["T"].push_back({w[1], w[2]});
        } else {
          // The tag and codec become the key and the rest becomes the row. "B mac_roman 80 00C4"
          // is stored under "B mac_roman" as {"80", "00C4"}, so in the tests w[0] is the input and
          // w[1] the expected answer or "-".
          sAnswers[w[0] + " " + w[1]].push_back(std::vector<std::string>(w.begin() + 2, w.end()));
        }
      }
    }
  }
  // An unknown key yields an empty list, not an error, because operator[] creates it. References
  // returned earlier remain valid when other keys are added, since std::map does not move its
  // elements; the tests hold two such lists at once.
  return sAnswers[key];
}

// ---------------------------------------------------------------------------
// Single-byte encodings, byte by byte and character by character.

class SingleByteEncodingTest : public CFTest, public ::testing::WithParamInterface<SingleByteCase> {};

TEST_P(SingleByteEncodingTest, MatchesPythonCodecInBothDirections) {
  const SingleByteCase& c = GetParam();
  // This text serves both as the question for the script and as the key of the byte answers, since
  // "B mac_roman" has the same form as tag plus codec. The probe answers of the same run sit under
  // "P mac_roman".
  const std::string question = std::string("B ") + c.codec;
  const auto& bytes = OracleLines(question, question);
  // The script prints a line for each of the 256 byte values, defined or not, so any other count
  // means the run failed. Without this check an empty answer would let the loop below pass without
  // testing anything.
  ASSERT_EQ(256u, bytes.size()) << "python3 answered nothing for " << c.codec;
  for (const auto& w : bytes) {
    const UInt8 byte = UInt8(std::stoul(w[0], nullptr, 16));
    // The byte is passed by address with a length of 1, so byte 0 is tested like the others and is
    // not taken for the end of a string.
    Str s(CFStringCreateWithBytes(nullptr, &byte, 1, c.encoding, false));
    if (w[1] == "-") {
      EXPECT_FALSE(s) << c.codec << " byte " << w[0] << " is not valid";
    } else {
      ASSERT_TRUE(s) << c.codec << " byte " << w[0];
      ASSERT_EQ(1, CFStringGetLength(s.get()));
      EXPECT_EQ(std::stoul(w[1], nullptr, 16), CFStringGetCharacterAtIndex(s.get(), 0))
          << c.codec << " byte " << w[0];
    }
  }
  const auto& probes = OracleLines(question, std::string("P ") + c.codec);
  // The script prints one line for each probe, 1279 + 768 + 7 = 2054 in all, whether or not the
  // codec can encode it. The lower bound detects a missing or cut-off answer and leaves room to
  // change the probe list.
  EXPECT_GT(probes.size(), 1800u);
  for (const auto& w : probes) {
    // U+1F600 becomes a surrogate pair here, so the probes also cover a character of two units
    // that the single-byte encodings must refuse.
    Str s(MakeUnits(UnitsFromHexList({w[0]}, 0)));
    std::vector<UInt8> out;
    const bool ok = Encode(s.get(), c.encoding, &out);
    if (w[1] == "-") {
      EXPECT_FALSE(ok) << c.codec << " has no form for U+" << w[0];
    } else {
      EXPECT_TRUE(ok) << c.codec << " U+" << w[0];
      EXPECT_EQ(w[1], ToHex(out)) << c.codec << " U+" << w[0];
    }
  }
}

// The generator at the end names each instance after its codec, so a failure reads as mac_greek or
// cp1252 instead of a number.
INSTANTIATE_TEST_SUITE_P(Encodings, SingleByteEncodingTest, ::testing::ValuesIn(kSingleByte),
                         [](const auto& info) { return std::string(info.param.codec); });

// ---------------------------------------------------------------------------
// Double-byte encodings: every valid two-byte character and every single
// byte.  Some characters have two codes (the vendor rows repeat a few
// kanji); our encoding of a character must be one of the codes Python
// decodes to it.

class DoubleByteEncodingTest : public CFTest, public ::testing::WithParamInterface<DoubleByteCase> {};

TEST_P(DoubleByteEncodingTest, EveryCodeMatchesPythonCodec) {
  const DoubleByteCase& c = GetParam();
  // The question names both codecs, but the script labels its "D" and "S" lines with the first one
  // only. Both lookups in this test therefore use c.codec, even for the bytes that singleCodec
  // judged.
  const std::string question = std::string("D ") + c.codec + " " + c.singleCodec;
  const auto& codes = OracleLines(question, std::string("D ") + c.codec);
  // A lower bound, not the exact size of the table. It stops the test when the oracle gave no
  // answer or only a fragment.
  ASSERT_GT(codes.size(), 9000u) << "python3 answered nothing for " << c.codec;
  // Built completely before any checking, because the codes of one character can lie far apart. In
  // cp932 both 81e0 and 8790 decode to U+2252, so the entry "2252" lists the two and either is
  // accepted as our encoding.
  std::map<std::string, std::vector<std::string>> codesOf;  // char -> its codes
  for (const auto& w : codes) codesOf[w[1]].push_back(w[0]);
  for (const auto& w : codes) {
    const std::vector<UInt8> bytes = FromHex(w[0]);
    Str s(CFStringCreateWithBytes(nullptr, bytes.data(), CFIndex(bytes.size()), c.encoding, false));
    ASSERT_TRUE(s) << c.codec << " code " << w[0];
    // Assertions, not expectations, end the test at the first mismatch; a wrong table could
    // otherwise report thousands of failures.
    ASSERT_EQ(UnitsFromHexList({w[1]}, 0), Units(s.get())) << c.codec << " code " << w[0];
    std::vector<UInt8> back;
    ASSERT_TRUE(Encode(s.get(), c.encoding, &back)) << c.codec << " code " << w[0];
    const auto& valid = codesOf[w[1]];
    // Compared as hex text, which works because ToHex and Python's hex() both write lower case.
    ASSERT_NE(valid.end(), std::find(valid.begin(), valid.end(), ToHex(back)))
        << c.codec << " U+" << w[1] << " encoded as " << ToHex(back);
  }
  const auto& singles = OracleLines(question, std::string("S ") + c.codec);
  ASSERT_EQ(256u, singles.size());
  for (const auto& w : singles) {
    const UInt8 byte = UInt8(std::stoul(w[0], nullptr, 16));
    Str s(CFStringCreateWithBytes(nullptr, &byte, 1, c.encoding, false));
    if (w[1] == "-") {
      // A byte that only makes sense as the first half of a pair lands here: alone it is
      // incomplete, and creation must return null.
      EXPECT_FALSE(s) << c.codec << " single byte " << w[0];
    } else {
      ASSERT_TRUE(s) << c.codec << " single byte " << w[0];
      EXPECT_EQ(std::stoul(w[1], nullptr, 16), CFStringGetCharacterAtIndex(s.get(), 0)) << w[0];
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Encodings, DoubleByteEncodingTest, ::testing::ValuesIn(kDoubleByte),
                         [](const auto& info) { return std::string(info.param.codec); });

// Sentences in the narrower standards (Shift-JIS, EUC-KR), in UTF-8 and in
// each 8-bit encoding encode to exactly the bytes Python gives, and decode
// back.
TEST_F(CFTest, SentencesMatchStandardCodecs) {
  const auto& encoded = OracleLines("T", "T");
  // Ensures that each sentence got an answer, so that the index lookup below covers the whole
  // table.
  ASSERT_EQ(std::size(kSentences), encoded.size());
  for (size_t i = 0; i < encoded.size(); ++i) {
    // The row's own index selects the sentence, so the expected bytes are matched with the right
    // text by what Python reported.
    const Sentence& c = kSentences[std::stoul(encoded[i][0])];
    Str s(MakeUTF8(c.utf8));
    ASSERT_TRUE(s) << c.utf8;
    std::vector<UInt8> bytes;
    ASSERT_TRUE(Encode(s.get(), c.encoding, &bytes)) << c.codec << ": " << c.utf8;
    EXPECT_EQ(encoded[i][1], ToHex(bytes)) << c.codec << ": " << c.utf8;
    Str back(CFStringCreateWithBytes(nullptr, bytes.data(), CFIndex(bytes.size()), c.encoding, false));
    ASSERT_TRUE(back);
    // Decoding is compared unit by unit with the string made from UTF-8, so errors that cancel out
    // in a byte round trip would still show.
    EXPECT_EQ(Units(s.get()), Units(back.get())) << c.codec;
  }
}

TEST_F(CFTest, MalformedBytesMakeNoString) {
  struct Case {
    CFStringEncoding encoding;
    std::vector<UInt8> bytes;
  };
  // Some of the values worked out: C0 AF would decode to 0x2F, which needs only one byte; ED A0 80
  // would be U+D800, half of a surrogate pair; F4 90 80 80 would be U+110000, one past the last
  // code point.
  const Case cases[] = {
      {kCFStringEncodingUTF8, {0xC0, 0xAF}},              // overlong '/'
      {kCFStringEncodingUTF8, {0xED, 0xA0, 0x80}},        // a surrogate
      {kCFStringEncodingUTF8, {0xE6, 0x97}},              // truncated
      {kCFStringEncodingUTF8, {0xF4, 0x90, 0x80, 0x80}},  // above U+10FFFF
      {kCFStringEncodingASCII, {'a', 0x80}},
      {kCFStringEncodingMacJapanese, {0x88}},             // lead byte without its trail
      {kCFStringEncodingMacJapanese, {0x88, 0x20}},       // bad trail byte
      {kCFStringEncodingMacKorean, {0xB0}},
      {kCFStringEncodingUTF16, {0x41}},                   // odd count
      {kCFStringEncodingWindowsLatin1, {0x81}},           // unassigned
      {0x12345, {'a'}},                                   // unknown encoding
  };
  for (const Case& c : cases) {
    Str s(CFStringCreateWithBytes(nullptr, c.bytes.data(), CFIndex(c.bytes.size()), c.encoding, false));
    EXPECT_FALSE(s) << "encoding " << c.encoding << " bytes " << ToHex(c.bytes);
  }
}

TEST_F(CFTest, UTF16ExternalRepresentationHonoursByteOrderMark) {
  // All three arrays spell U+0041 U+03A9. The first two start with a byte order mark in their own
  // order, and the third has none and is read as big-endian when the external flag is set.
  const UInt8 be[] = {0xFE, 0xFF, 0x00, 0x41, 0x03, 0xA9};
  const UInt8 le[] = {0xFF, 0xFE, 0x41, 0x00, 0xA9, 0x03};
  const UInt8 bare[] = {0x00, 0x41, 0x03, 0xA9};
  // Each size is stored beside its pointer because the array decays inside std::pair and sizeof
  // would then give the size of a pointer.
  for (const auto& [bytes, size] : {std::pair{be, sizeof be}, std::pair{le, sizeof le}, std::pair{bare, sizeof bare}}) {
    Str s(CFStringCreateWithBytes(nullptr, bytes, CFIndex(size), kCFStringEncodingUTF16, true));
    ASSERT_TRUE(s);
    EXPECT_EQ(u"A\u03A9", Units(s.get()));
  }
  // Without the external flag UTF-16 is host order (little-endian here) and a
  // mark is still taken as one.
  Str host(CFStringCreateWithBytes(nullptr, le + 2, 4, kCFStringEncodingUTF16, false));
  // Reads the little-endian bytes from behind their mark, so the result depends on the host-order
  // default and on nothing in the data.
  EXPECT_EQ(u"A\u03A9", Units(host.get()));
  Str big(CFStringCreateWithBytes(nullptr, bare, 4, kCFStringEncodingUTF16BE, false));
  EXPECT_EQ(u"A\u03A9", Units(big.get()));

  // Out again with a mark in front.
  UInt8 buffer[16];
  CFIndex used = 0;
  EXPECT_EQ(2, CFStringGetBytes(host.get(), CFRangeMake(0, 2), kCFStringEncodingUTF16, 0, true, buffer,
                                sizeof buffer, &used));
  // The count includes the mark: 2 bytes for it and 2 for each of the two characters. The result
  // is the same six bytes as the little-endian input above.
  EXPECT_EQ(6, used);
  EXPECT_EQ(0, std::memcmp(buffer, le, 6));
}

// ---------------------------------------------------------------------------
// String calls.

TEST_F(CFTest, RetainCountsAndCopiesShareTheString) {
  // Counts are taken relative to this value, so objects that exist for other reasons do not
  // disturb the test.
  const SInt32 live = tbtest::LiveCFObjectCount();
  CFStringRef s = CFStringCreateWithCString(nullptr, "abc", kCFStringEncodingMacRoman);
  ASSERT_NE(nullptr, s);
  EXPECT_EQ(live + 1, tbtest::LiveCFObjectCount());
  EXPECT_EQ(1, CFGetRetainCount(s));
  EXPECT_EQ(CFStringGetTypeID(), CFGetTypeID(s));
  // CFRetain hands back its argument, which lets a retain be written inside an expression. The
  // count goes 1, 2 with this retain and 3 with the copy, and each needs its own release.
  EXPECT_EQ(s, CFRetain(s));
  EXPECT_EQ(2, CFGetRetainCount(s));
  CFStringRef copy = CFStringCreateCopy(nullptr, s);
  EXPECT_EQ(s, copy);  // immutable: the copy is the same string
  EXPECT_EQ(3, CFGetRetainCount(s));
  // Releasing through the copy's name and through the original's lowers the same count, from 3 to
  // 1.
  CFRelease(copy);
  CFRelease(s);
  EXPECT_EQ(1, CFGetRetainCount(s));
  EXPECT_EQ(live + 1, tbtest::LiveCFObjectCount());
  CFRelease(s);
  EXPECT_EQ(live, tbtest::LiveCFObjectCount());
  // Null is tolerated.
  CFRelease(nullptr);
  EXPECT_EQ(nullptr, CFRetain(nullptr));
}

TEST_F(CFTest, ConstantStringsAreUniqueAndLiveForever) {
  const SInt32 live = tbtest::LiveCFObjectCount();
  CFStringRef a = CFSTR("Zelvo constant");
  CFStringRef b = CFSTR("Zelvo constant");
  EXPECT_EQ(a, b);
  EXPECT_NE(a, CFSTR("Zelvo other"));
  // These releases have no matching retain. An ordinary string would be destroyed by the first
  // one; the constant must still be readable afterwards.
  CFRelease(a);
  CFRelease(a);
  EXPECT_EQ(CFIndex(14), CFStringGetLength(a));
  // The baseline was read before the first CFSTR, so this shows that constants are left out of the
  // live count and cannot trip the leak check in TearDown.
  EXPECT_EQ(live, tbtest::LiveCFObjectCount());
  EXPECT_STREQ("Zelvo constant", CFStringGetCStringPtr(a, kCFStringEncodingMacRoman));
  // An ordinary string with the same text is a different object, yet it must compare equal and, as
  // equal objects have to, hash to the same value.
  Str equal(CFStringCreateWithCString(nullptr, "Zelvo constant", kCFStringEncodingASCII));
  EXPECT_TRUE(CFEqual(a, equal.get()));
  EXPECT_EQ(CFHash(a), CFHash(equal.get()));
}

TEST_F(CFTest, CStringConversionFailsCleanlyWhenTheBufferOrEncodingCannotHoldIt) {
  Str s(MakeUTF8("Grüße"));
  ASSERT_TRUE(s);
  char buffer[16];
  // Filled with a nonzero byte so that the zero found after the failed call must have been written
  // by it: a failure leaves an empty string, not a partial one.
  std::memset(buffer, 'x', sizeof buffer);
  // "Grüße" is 5 bytes in Mac Roman: a 5-byte buffer has no room for the zero.
  EXPECT_FALSE(CFStringGetCString(s.get(), buffer, 5, kCFStringEncodingMacRoman));
  EXPECT_EQ(0, buffer[0]);
  EXPECT_TRUE(CFStringGetCString(s.get(), buffer, 6, kCFStringEncodingMacRoman));
  // The literal is split because a hex escape takes in all hex digits that follow; written
  // together, the final e would become part of \xA7. In Mac Roman 0x9F is ü and 0xA7 is ß.
  EXPECT_STREQ("Gr\x9F\xA7""e", buffer);
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_FALSE(CFStringGetCString(s.get(), buffer, sizeof buffer, kCFStringEncodingASCII));
  EXPECT_EQ(0, buffer[0]);
  // A C string cannot be UTF-16.
  EXPECT_FALSE(CFStringGetCString(s.get(), buffer, sizeof buffer, kCFStringEncodingUTF16));
  // UTF-16 text can contain zero bytes inside a character, so a zero-terminated string cannot
  // carry it in either direction. A null C string likewise gives null.
  EXPECT_EQ(nullptr, CFStringCreateWithCString(nullptr, "a", kCFStringEncodingUTF16));
  EXPECT_EQ(nullptr, CFStringCreateWithCString(nullptr, nullptr, kCFStringEncodingMacRoman));
}

TEST_F(CFTest, GetBytesSubstitutesOrStopsAndCounts) {
  Str s(MakeUTF8("a東b😀c"));
  ASSERT_TRUE(s);
  ASSERT_EQ(6, CFStringGetLength(s.get()));  // the emoji is a surrogate pair
  UInt8 buffer[32];
  // Starts at a value no conversion reports, so a call that forgot to store the byte count would
  // be noticed.
  CFIndex used = -1;
  // A loss byte stands in for each character the encoding lacks.
  EXPECT_EQ(6, CFStringGetBytes(s.get(), CFRangeMake(0, 6), kCFStringEncodingMacRoman, '?', false, buffer,
                                sizeof buffer, &used));
  // Six units were converted but only five bytes written, because the surrogate pair is one
  // character and gets one loss byte.
  EXPECT_EQ(5, used);
  EXPECT_EQ("a?b?c", std::string(reinterpret_cast<char*>(buffer), size_t(used)));
  // Without one the conversion stops at the first.
  EXPECT_EQ(1, CFStringGetBytes(s.get(), CFRangeMake(0, 6), kCFStringEncodingMacRoman, 0, false, buffer,
                                sizeof buffer, &used));
  // Only 'a' precedes the first character that Mac Roman lacks. The returned count tells a caller
  // where to resume.
  EXPECT_EQ(1, used);
  // A null buffer only counts; a small one stops before what does not fit.
  EXPECT_EQ(6, CFStringGetBytes(s.get(), CFRangeMake(0, 6), kCFStringEncodingUTF8, 0, false, nullptr, 0, &used));
  // The terms are the UTF-8 lengths of a, 東, b, 😀 and c, 10 bytes together.
  EXPECT_EQ(1 + 3 + 1 + 4 + 1, used);
  // The result counts the units converted and used counts the bytes, so 3 units give 1 + 3 + 1 = 5
  // bytes. The sixth byte stays unused, since a character is not split across the end of the
  // buffer.
  EXPECT_EQ(3, CFStringGetBytes(s.get(), CFRangeMake(0, 6), kCFStringEncodingUTF8, 0, false, buffer, 6, &used));
  EXPECT_EQ(5, used);  // "a東b": the emoji's four bytes do not fit
  // A range outside the string converts nothing.
  EXPECT_EQ(0, CFStringGetBytes(s.get(), CFRangeMake(4, 3), kCFStringEncodingUTF8, 0, false, buffer, 32, &used));
  // The range would end at 4 + 3 = 7 in a string of 6 units. It is refused as a whole, not
  // shortened to the part that exists.
  EXPECT_EQ(0, used);
}

TEST_F(CFTest, MaximumSizeCoversEveryEncodingAndRefusesOverflow) {
  // The bound is the number of units times the largest size per unit, whatever the text. UTF-8
  // needs only 3 per unit, because a 4-byte character already takes up two units.
  EXPECT_EQ(10, CFStringGetMaximumSizeForEncoding(10, kCFStringEncodingMacRoman));
  EXPECT_EQ(20, CFStringGetMaximumSizeForEncoding(10, kCFStringEncodingMacJapanese));
  EXPECT_EQ(20, CFStringGetMaximumSizeForEncoding(10, kCFStringEncodingMacKorean));
  EXPECT_EQ(30, CFStringGetMaximumSizeForEncoding(10, kCFStringEncodingUTF8));
  EXPECT_EQ(20, CFStringGetMaximumSizeForEncoding(10, kCFStringEncodingUTF16));
  // 0x40000000 * 3 is 0xC0000000, more than a signed 32-bit count can hold, so the call reports
  // kCFNotFound instead of a wrapped number that a caller might allocate.
  EXPECT_EQ(kCFNotFound, CFStringGetMaximumSizeForEncoding(0x40000000, kCFStringEncodingUTF8));
  EXPECT_EQ(kCFNotFound, CFStringGetMaximumSizeForEncoding(-1, kCFStringEncodingMacRoman));
  EXPECT_EQ(kCFNotFound, CFStringGetMaximumSizeForEncoding(4, 0x9999));
  // Every character of a sentence fits in what the maximum promises.
  Str s(MakeUTF8("東京😀€"));
  std::vector<UInt8> bytes;
  ASSERT_TRUE(Encode(s.get(), kCFStringEncodingUTF8, &bytes));
  // The four characters take 3 + 3 + 4 + 3 = 13 bytes, and the string's 5 units promise 15.
  EXPECT_LE(CFIndex(bytes.size()), CFStringGetMaximumSizeForEncoding(CFStringGetLength(s.get()), kCFStringEncodingUTF8));
}

TEST_F(CFTest, CStringPointerOnlyWithoutConversion) {
  Str roman(CFStringCreateWithCString(nullptr, "caf\x8E", kCFStringEncodingMacRoman));
  ASSERT_TRUE(roman);
  // A pointer is possible because the string was made from bytes in this very encoding.
  EXPECT_STREQ("caf\x8E", CFStringGetCStringPtr(roman.get(), kCFStringEncodingMacRoman));
  // é has a different byte in Windows Latin 1 than in Mac Roman, so an answer would need a
  // conversion, and null tells the caller to use CFStringGetCString.
  EXPECT_EQ(nullptr, CFStringGetCStringPtr(roman.get(), kCFStringEncodingWindowsLatin1));
  const UniChar units[] = {'p', 'l', 'a', 'i', 'n'};
  Str ascii(CFStringCreateWithCharacters(nullptr, units, 5));
  // Pure ASCII text has the same bytes in both encodings, so the pointer is available even though
  // the string was made from UTF-16 units.
  EXPECT_STREQ("plain", CFStringGetCStringPtr(ascii.get(), kCFStringEncodingWindowsLatin1));
  EXPECT_EQ(nullptr, CFStringGetCStringPtr(ascii.get(), kCFStringEncodingUTF16));
  Str greek(MakeUTF8("λ"));
  // The letter exists in Mac Greek, but the string came from UTF-8. Null here means "not without
  // converting" and does not mean that the text cannot be encoded.
  EXPECT_EQ(nullptr, CFStringGetCStringPtr(greek.get(), kCFStringEncodingMacGreek));
}

TEST_F(CFTest, PascalStringsRoundTripAndRefuseWhatDoesNotFit) {
  const unsigned char pascal[] = "\x05" "Stra\xA7";  // "Straß" in Mac Roman
  Str s(CFStringCreateWithPascalString(nullptr, pascal, kCFStringEncodingMacRoman));
  ASSERT_TRUE(s);
  EXPECT_EQ(u"Stra\u00DF", Units(s.get()));
  Str255 out;
  ASSERT_TRUE(CFStringGetPascalString(s.get(), out, sizeof out, kCFStringEncodingMacRoman));
  // Six bytes are compared: the length byte and the five characters it counts. Nothing after them
  // belongs to a Pascal string.
  EXPECT_EQ(0, std::memcmp(out, pascal, 6));
  // Five characters and the length byte need 6 bytes, so a buffer of 5 is refused and left as an
  // empty string, its length byte set to 0.
  EXPECT_FALSE(CFStringGetPascalString(s.get(), out, 5, kCFStringEncodingMacRoman));
  EXPECT_EQ(0, out[0]);
  // The length byte can count to 255 at most, so 300 characters cannot be stored however large the
  // buffer is.
  const std::string longText(300, 'x');
  Str tooLong(CFStringCreateWithCString(nullptr, longText.c_str(), kCFStringEncodingASCII));
  EXPECT_FALSE(CFStringGetPascalString(tooLong.get(), out, sizeof out, kCFStringEncodingASCII));
  EXPECT_EQ(0, out[0]);
}

TEST_F(CFTest, CaseInsensitiveCompareFoldsLettersOfEveryScript) {
  struct Case {
    // Each row gives two strings and the results expected with and without regard to case. The
    // sensitive result follows the code values: "H" (0x48) sorts before "h" (0x68).
    const char* a;
    const char* b;
    CFComparisonResult sensitive;
    CFComparisonResult insensitive;
  };
  const Case cases[] = {
      {"Hello", "hELLO", kCFCompareLessThan, kCFCompareEqualTo},
      {"ÉCOLE", "école", kCFCompareLessThan, kCFCompareEqualTo},
      {"ΟΔΟΣ", "οδος", kCFCompareLessThan, kCFCompareEqualTo},  // final sigma folds with sigma
      {"ΟΔΟΣ", "οδoς", kCFCompareLessThan, kCFCompareGreaterThan},  // Latin o is not omicron
      {"МОСКВА", "москва", kCFCompareLessThan, kCFCompareEqualTo},
      {"ŁÓDŹ", "łódź", kCFCompareLessThan, kCFCompareEqualTo},
      {"abc", "abcd", kCFCompareLessThan, kCFCompareLessThan},
      {"abd", "ABC", kCFCompareGreaterThan, kCFCompareGreaterThan},
      {"", "", kCFCompareEqualTo, kCFCompareEqualTo},
  };
  for (const Case& c : cases) {
    Str a(MakeUTF8(c.a)), b(MakeUTF8(c.b));
    EXPECT_EQ(c.sensitive, CFStringCompare(a.get(), b.get(), 0)) << c.a << " / " << c.b;
    EXPECT_EQ(c.insensitive, CFStringCompare(a.get(), b.get(), kCFCompareCaseInsensitive)) << c.a << " / " << c.b;
    // Swapping the operands must reverse the order. Negation expresses this because the three
    // results are -1, 0 and 1, so "equal" stays equal.
    EXPECT_EQ(-c.insensitive, CFStringCompare(b.get(), a.get(), kCFCompareCaseInsensitive)) << c.b << " / " << c.a;
  }
}

TEST_F(CFTest, CharactersSubstringsAndNoCopyBuffers) {
  Str s(MakeUTF8("Ωmega"));
  EXPECT_EQ(0x03A9, CFStringGetCharacterAtIndex(s.get(), 0));
  // The string has 5 units, so index 5 is just past the end and yields 0 instead of reading beyond
  // the text.
  EXPECT_EQ(0, CFStringGetCharacterAtIndex(s.get(), 5));
  UniChar two[2] = {1, 1};
  CFStringGetCharacters(s.get(), CFRangeMake(4, 2), two);  // outside: nothing copied
  // Position 4 exists but position 5 does not; even the valid character is not copied, so the
  // caller's buffer keeps its old contents.
  EXPECT_EQ(1, two[0]);
  Str sub(CFStringCreateWithSubstring(nullptr, s.get(), CFRangeMake(1, 4)));
  EXPECT_EQ("mega", UTF8Of(sub.get()));
  // 2 + 4 = 6 passes the end of the 5-unit string. Creation gives null and does not return a
  // shorter piece.
  EXPECT_EQ(nullptr, CFStringCreateWithSubstring(nullptr, s.get(), CFRangeMake(2, 4)));

  // A buffer handed over is the string's (freed by it); with kCFAllocatorNull
  // the caller keeps it.
  auto* owned = static_cast<UniChar*>(std::malloc(2 * sizeof(UniChar)));
  // The buffer has to come from malloc, since the string disposes of it through the default
  // allocator. It must not be freed here as well.
  owned[0] = 'o';
  owned[1] = 'k';
  Str adopted(CFStringCreateWithCharactersNoCopy(nullptr, owned, 2, kCFAllocatorDefault));
  EXPECT_EQ("ok", UTF8Of(adopted.get()));
  UniChar kept[2] = {'n', 'o'};
  Str borrowed(CFStringCreateWithCharactersNoCopy(nullptr, kept, 2, kCFAllocatorNull));
  kept[0] = 'N';
  EXPECT_EQ("no", UTF8Of(borrowed.get()));
  EXPECT_EQ(nullptr, CFStringCreateWithCharacters(nullptr, kept, -1));
}

// ---------------------------------------------------------------------------
// URLs, bundles.

class CFFilesTest : public CFTest {
 protected:
  // The base class goes first, since it resets the toolbox and takes the object baseline; the
  // folder and the current resource file are set up on top of that.
  void SetUp() override {
    CFTest::SetUp();
    // An array, not a pointer to a literal, because mkdtemp overwrites the X characters in place.
    char tmpl[] = "/tmp/kelvane-cf-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    // The tests compare full paths as text, so symbolic links in the temporary path are resolved
    // once here.
    mDir = fs::canonical(tmpl).string();
    UseResFile(kSystemResFile);
  }
  void TearDown() override {
    // With an error code, remove_all reports a problem there and does not throw, so the steps
    // below still run.
    std::error_code ec;
    fs::remove_all(mDir, ec);
    UseResFile(kSystemResFile);
    CFTest::TearDown();
  }

  // Writes a resource file holding one 'TEXT' resource 128 with `text`.
  void MakeResourceFile(const std::string& path, const std::string& text) {
    FSSpec spec;
    // The file normally does not exist yet, so fnfErr is as good as noErr: the spec is filled in
    // either case and can be used to create the file. A failed ASSERT leaves only this helper, not
    // the test that called it.
    const OSErr err = tbfiles::PathToSpec(path, &spec);
    ASSERT_TRUE(err == noErr || err == fnfErr) << err;
    FSpCreateResFile(&spec, ResType('ZVG3'), ResType('rsrc'), smSystemScript);
    ASSERT_EQ(noErr, ResError());
    const ResFileRefNum ref = FSpOpenResFile(&spec, fsRdWrPerm);
    ASSERT_NE(kResFileNotOpened, ref);
    Handle h = NewHandle(Size(text.size()));
    std::memcpy(*h, text.data(), text.size());
    // From here on the handle belongs to the open resource file. It must not be disposed here;
    // CloseResFile writes it out and releases it.
    AddResource(h, ResType('TEXT'), 128, nullptr);
    ASSERT_EQ(noErr, ResError());
    CloseResFile(ref);
  }

  // Makes a bundle folder with an Info.plist and a resources folder.
  std::string MakeBundle(const std::string& name, const std::string& identifier, const std::string& executable) {
    // Returns the bundle's path. The identifier and executable go into the XML unescaped, so they
    // must not contain characters such as & or <. The resources folder is left empty for the test
    // to fill.
    const std::string bundle = mDir + "/" + name;
    fs::create_directories(bundle + "/Contents/MacOS");
    fs::create_directories(bundle + "/Contents/Resources");
    std::ofstream plist(bundle + "/Contents/Info.plist");
    plist << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
          << "\t<key>CFBundleExecutable</key>\n\t<string>" << executable << "</string>\n"
          << "\t<key>CFBundleIdentifier</key>\n\t<string>" << identifier << "</string>\n"
          << "</dict>\n</plist>\n";
    std::ofstream(bundle + "/Contents/MacOS/" + executable) << "not really a program";
    return bundle;
  }

  std::string mDir;
};

std::string PosixOf(CFURLRef url) {
  Str s(CFURLCopyFileSystemPath(url, kCFURLPOSIXPathStyle));
  // The marker keeps a null result out of UTF8Of, which needs a real string, and shows up plainly
  // in a failed comparison.
  return s ? UTF8Of(s.get()) : "<null>";
}

std::string HFSOf(CFURLRef url) {
  Str s(CFURLCopyFileSystemPath(url, kCFURLHFSPathStyle));
  return s ? UTF8Of(s.get()) : "<null>";
}

TEST_F(CFFilesTest, PosixPathsAreNormalisedAndComponentsWork) {
  Str path(MakeUTF8("/a//b/./c/../d.rsrc"));
  URL url(CFURLCreateWithFileSystemPath(nullptr, path.get(), kCFURLPOSIXPathStyle, false));
  ASSERT_TRUE(url);
  // Doubled slashes and "." disappear, and ".." cancels the "c" before it. This is done on the
  // text alone, since none of these folders exists.
  EXPECT_EQ("/a/b/d.rsrc", PosixOf(url.get()));
  EXPECT_FALSE(CFURLHasDirectoryPath(url.get()));
  Str last(CFURLCopyLastPathComponent(url.get()));
  EXPECT_EQ("d.rsrc", UTF8Of(last.get()));
  Str ext(CFURLCopyPathExtension(url.get()));
  EXPECT_EQ("rsrc", UTF8Of(ext.get()));

  URL up1(CFURLCreateCopyDeletingLastPathComponent(nullptr, url.get()));
  URL up2(CFURLCreateCopyDeletingLastPathComponent(nullptr, up1.get()));
  URL up3(CFURLCreateCopyDeletingLastPathComponent(nullptr, up2.get()));
  EXPECT_EQ("/a/b", PosixOf(up1.get()));
  EXPECT_TRUE(CFURLHasDirectoryPath(up1.get()));
  EXPECT_EQ("/a", PosixOf(up2.get()));
  EXPECT_EQ("/", PosixOf(up3.get()));
  URL up4(CFURLCreateCopyDeletingLastPathComponent(nullptr, up3.get()));
  // The root is its own parent, so a loop that climbs folders has to compare paths to know when to
  // stop; it will not get null.
  EXPECT_EQ("/", PosixOf(up4.get()));

  Str name(MakeUTF8("e f"));
  URL appended(CFURLCreateCopyAppendingPathComponent(nullptr, up1.get(), name.get(), true));
  EXPECT_EQ("/a/b/e f", PosixOf(appended.get()));
  Str bad(MakeUTF8("../x"));
  // A component must be a single name. One with a slash or a step upward is refused, so appending
  // cannot leave the folder.
  EXPECT_EQ(nullptr, CFURLCreateCopyAppendingPathComponent(nullptr, up1.get(), bad.get(), false));

  UInt8 small[6];
  // "/a/b/d.rsrc" needs 11 bytes and a zero. The call fails when the buffer is too short and does
  // not return a truncated path, which could name another file.
  EXPECT_FALSE(CFURLGetFileSystemRepresentation(url.get(), true, small, sizeof small));
  UInt8 big[64];
  ASSERT_TRUE(CFURLGetFileSystemRepresentation(url.get(), true, big, sizeof big));
  EXPECT_STREQ("/a/b/d.rsrc", reinterpret_cast<char*>(big));
  URL same(CFURLCreateFromFileSystemRepresentation(nullptr, big, CFIndex(std::strlen(reinterpret_cast<char*>(big))), false));
  EXPECT_TRUE(CFEqual(url.get(), same.get()));
  EXPECT_FALSE(CFEqual(url.get(), up1.get()));
}

TEST_F(CFFilesTest, HFSPathsFollowTheVolumeTable) {
  fs::create_directories(mDir + "/vol/Folder");
  // The volume must be mapped before HFS paths on it are converted, since the name before the
  // first colon is looked up among the known volumes.
  ASSERT_NE(0, tbtest::MapVolume("Test Disk", mDir + "/vol"));
  // A Mac name with a slash is stored with a colon on disk.
  Str hfs(MakeUTF8("Test Disk:Folder:Résumé 1/2"));
  URL url(CFURLCreateWithFileSystemPath(nullptr, hfs.get(), kCFURLHFSPathStyle, false));
  ASSERT_TRUE(url);
  // Colon and slash trade places between the two styles: a slash is legal in a Mac name but
  // separates folders in POSIX paths. "1/2" therefore becomes "1:2" and is turned back in the HFS
  // form.
  EXPECT_EQ(mDir + "/vol/Folder/Résumé 1:2", PosixOf(url.get()));
  EXPECT_EQ("Test Disk:Folder:Résumé 1/2", HFSOf(url.get()));

  Str root(MakeUTF8("test disk:"));  // volume names ignore case
  URL rootURL(CFURLCreateWithFileSystemPath(nullptr, root.get(), kCFURLHFSPathStyle, true));
  ASSERT_TRUE(rootURL);
  EXPECT_EQ(mDir + "/vol", PosixOf(rootURL.get()));
  // The path was given as "test disk:", but the answer uses the spelling under which the volume
  // was mapped.
  EXPECT_EQ("Test Disk:", HFSOf(rootURL.get()));

  // An empty name steps up a folder.
  Str up(MakeUTF8("Test Disk:Folder::Other"));
  URL upURL(CFURLCreateWithFileSystemPath(nullptr, up.get(), kCFURLHFSPathStyle, false));
  EXPECT_EQ(mDir + "/vol/Other", PosixOf(upURL.get()));

  // Paths outside the mapped volume belong to the main volume.
  Str posix(MakeUTF8(mDir + "/elsewhere"));
  URL other(CFURLCreateWithFileSystemPath(nullptr, posix.get(), kCFURLPOSIXPathStyle, false));
  std::string expected = "Macintosh HD";
  // Builds the HFS path from the parts of the real folder, so a folder /tmp/abc would give
  // "Macintosh HD:tmp:abc". The first part is the name of the main volume.
  for (const auto& part : fs::path(mDir).relative_path()) expected += ":" + part.string();
  EXPECT_EQ(expected + ":elsewhere", HFSOf(other.get()));

  // Each fails for its own reason: a leading colon marks a partial path, the second names an
  // unknown volume, and the third has no colon to end a volume name.
  for (const char* bad : {":Folder:x", "No Such Disk:x", "JustAName"}) {
    Str s(MakeUTF8(bad));
    EXPECT_EQ(nullptr, CFURLCreateWithFileSystemPath(nullptr, s.get(), kCFURLHFSPathStyle, false)) << bad;
  }
}

TEST_F(CFFilesTest, FSRefConversionsRoundTrip) {
  fs::create_directories(mDir + "/dir");
  std::ofstream(mDir + "/dir/file.txt") << "x";
  FSRef ref;
  Boolean isDir = true;
  ASSERT_EQ(noErr, FSPathMakeRef(reinterpret_cast<const UInt8*>((mDir + "/dir/file.txt").c_str()), &ref, &isDir));
  URL url(CFURLCreateFromFSRef(nullptr, &ref));
  ASSERT_TRUE(url);
  EXPECT_EQ(mDir + "/dir/file.txt", PosixOf(url.get()));
  EXPECT_FALSE(CFURLHasDirectoryPath(url.get()));
  URL folder(CFURLCreateCopyDeletingLastPathComponent(nullptr, url.get()));
  FSRef folderRef;
  // An FSRef identifies an existing object, so this works only because the folder was created
  // above; the missing file at the end of the test has none.
  ASSERT_TRUE(CFURLGetFSRef(folder.get(), &folderRef));
  UInt8 path[1024];
  ASSERT_EQ(noErr, FSRefMakePath(&folderRef, path, sizeof path));
  EXPECT_EQ(mDir + "/dir", std::string(reinterpret_cast<char*>(path)));
  URL again(CFURLCreateFromFSRef(nullptr, &folderRef));
  EXPECT_TRUE(CFURLHasDirectoryPath(again.get()));

  Str missing(MakeUTF8(mDir + "/dir/missing"));
  URL missingURL(CFURLCreateWithFileSystemPath(nullptr, missing.get(), kCFURLPOSIXPathStyle, false));
  EXPECT_FALSE(CFURLGetFSRef(missingURL.get(), &ref));
}

TEST_F(CFFilesTest, BundleFindsItsResourcesAndIdentifier) {
  const std::string bundle = MakeBundle("Kelvane.bundle", "com.zelvo.kelvane.test", "Kelvane.so");
  MakeResourceFile(bundle + "/Contents/Resources/Kelvane.rsrc", "module text");
  MakeResourceFile(bundle + "/Contents/Resources/Aardvark.rsrc", "other text");
  std::ofstream(bundle + "/Contents/Resources/notes.txt") << "n";

  Str identifier(MakeUTF8("com.zelvo.kelvane.test"));
  // Lookup by identifier finds only bundles that have been created and are still alive, so a
  // folder on disk is not enough.
  EXPECT_EQ(nullptr, CFBundleGetBundleWithIdentifier(identifier.get()));
  Str path(MakeUTF8(bundle));
  URL url(CFURLCreateWithFileSystemPath(nullptr, path.get(), kCFURLPOSIXPathStyle, true));
  // Held as a plain reference and not in a holder, because the test follows the retain count and
  // needs to release the last reference before its final check.
  CFBundleRef b = CFBundleCreate(nullptr, url.get());
  ASSERT_NE(nullptr, b);
  EXPECT_EQ(CFBundleGetTypeID(), CFGetTypeID(b));
  // One bundle per folder.
  CFBundleRef again = CFBundleCreate(nullptr, url.get());
  EXPECT_EQ(b, again);
  EXPECT_EQ(2, CFGetRetainCount(b));
  CFRelease(again);
  // This is a Get call, so the result is borrowed and is not released.
  EXPECT_EQ(b, CFBundleGetBundleWithIdentifier(identifier.get()));
  EXPECT_TRUE(CFEqual(identifier.get(), CFBundleGetIdentifier(b)));

  // The first resource of type "rsrc", in name order.
  URL first(CFBundleCopyResourceURL(b, nullptr, CFSTR("rsrc"), nullptr));
  EXPECT_EQ(bundle + "/Contents/Resources/Aardvark.rsrc", PosixOf(first.get()));
  URL named(CFBundleCopyResourceURL(b, CFSTR("Kelvane"), CFSTR("rsrc"), nullptr));
  EXPECT_EQ(bundle + "/Contents/Resources/Kelvane.rsrc", PosixOf(named.get()));
  EXPECT_EQ(nullptr, CFBundleCopyResourceURL(b, nullptr, CFSTR("tiff"), nullptr));
  // The subfolder argument must not lead out of the resources folder, even though the path could
  // be resolved.
  EXPECT_EQ(nullptr, CFBundleCopyResourceURL(b, nullptr, CFSTR("rsrc"), CFSTR("../..")));
  URL exe(CFBundleCopyExecutableURL(b));
  EXPECT_EQ(bundle + "/Contents/MacOS/Kelvane.so", PosixOf(exe.get()));
  URL bundleURL(CFBundleCopyBundleURL(b));
  EXPECT_TRUE(CFEqual(url.get(), bundleURL.get()));

  // The resource map is the file named after the executable.
  const ResFileRefNum before = CurResFile();
  const CFBundleRefNum ref = CFBundleOpenBundleResourceMap(b);
  ASSERT_GT(ref, 0);
  Handle h = Get1Resource(ResType('TEXT'), 128);
  ASSERT_NE(nullptr, h);
  // The two resource files hold different texts under the same type and id, so the text shows
  // which was opened. It is copied into a std::string before the map is closed, because the handle
  // goes away with the file.
  EXPECT_EQ("module text", std::string(*h, size_t(GetHandleSize(h))));
  CFBundleCloseBundleResourceMap(b, ref);
  UseResFile(before);

  CFRelease(b);
  // Releasing the last reference also takes the bundle out of the identifier table. The lookup
  // must give null, not a dangling pointer.
  EXPECT_EQ(nullptr, CFBundleGetBundleWithIdentifier(identifier.get()));
}

TEST_F(CFFilesTest, BundleWithoutResourceFileOrFolder) {
  const std::string bundle = MakeBundle("Empty.bundle", "com.zelvo.empty", "Empty");
  Str path(MakeUTF8(bundle));
  URL url(CFURLCreateWithFileSystemPath(nullptr, path.get(), kCFURLPOSIXPathStyle, true));
  CFHolder<CFBundleRef> b(CFBundleCreate(nullptr, url.get()));
  ASSERT_TRUE(b);
  // The resources folder exists but holds no file named after the executable, so no map can be
  // opened.
  EXPECT_EQ(kResFileNotOpened, CFBundleOpenBundleResourceMap(b.get()));
  Str missing(MakeUTF8(mDir + "/Missing.bundle"));
  URL missingURL(CFURLCreateWithFileSystemPath(nullptr, missing.get(), kCFURLPOSIXPathStyle, true));
  EXPECT_EQ(nullptr, CFBundleCreate(nullptr, missingURL.get()));
  // A bundle whose plist names no identifier.
  fs::create_directories(mDir + "/Bare.bundle/Contents");
  Str bare(MakeUTF8(mDir + "/Bare.bundle"));
  URL bareURL(CFURLCreateWithFileSystemPath(nullptr, bare.get(), kCFURLPOSIXPathStyle, true));
  CFHolder<CFBundleRef> bareBundle(CFBundleCreate(nullptr, bareURL.get()));
  ASSERT_TRUE(bareBundle);
  // A Contents folder is enough to make a bundle. What its missing plist and resources folder
  // would provide comes back as null.
  EXPECT_EQ(nullptr, CFBundleGetIdentifier(bareBundle.get()));
  EXPECT_EQ(nullptr, CFBundleCopyResourceURL(bareBundle.get(), nullptr, CFSTR("rsrc"), nullptr));
}

TEST_F(CFTest, MainBundleIsTheProgramsFolder) {
  CFBundleRef main = CFBundleGetMainBundle();
  ASSERT_NE(nullptr, main);
  // Repeated calls give the same object, and as a Get result it is not released here.
  EXPECT_EQ(main, CFBundleGetMainBundle());
  URL exe(CFBundleCopyExecutableURL(main));
  char self[4096];
  // readlink does not write a terminating zero, so the text is built from the returned length n.
  // This compares the bundle's executable with what the kernel says is running.
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(self, size_t(n)), PosixOf(exe.get()));
}

// ---------------------------------------------------------------------------
// User notifications.

TEST_F(CFTest, AlertsAreRecordedPrintedAndAnswered) {
  testing::internal::CaptureStderr();
  // Both response variables start at 99, a value that neither alert is expected to return, so a
  // call that stored nothing would be noticed.
  CFOptionFlags response = 99;
  Str message(MakeUTF8("Ça ne marche pas."));
  EXPECT_EQ(0, CFUserNotificationDisplayAlert(0, kCFUserNotificationStopAlertLevel, nullptr, nullptr, nullptr,
                                              CFSTR("Header"), message.get(), nullptr, nullptr, nullptr, &response));
  // Queued answers serve later alerts. The first alert ran with nothing queued and so got the
  // default button; this one goes to the second.
  tbtest::QueueNotificationResponse(kCFUserNotificationAlternateResponse);
  CFOptionFlags second = 99;
  CFUserNotificationDisplayAlert(5, kCFUserNotificationCautionAlertLevel, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 CFSTR("Yes"), CFSTR("No"), nullptr, &second);
  // Ends the capture before the expectations, so that anything they print goes to the real error
  // stream.
  const std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_EQ(kCFUserNotificationDefaultResponse, response);
  EXPECT_EQ(kCFUserNotificationAlternateResponse, second);
  EXPECT_NE(std::string::npos, printed.find("Header\nÇa ne marche pas.\n[OK]")) << printed;
  EXPECT_NE(std::string::npos, printed.find("[Yes] [No]")) << printed;

  const auto& records = tbtest::CapturedNotifications();
  ASSERT_EQ(2u, records.size());
  EXPECT_EQ("Header", records[0].header);
  EXPECT_EQ("Ça ne marche pas.", records[0].message);
  EXPECT_EQ("OK", records[0].defaultButton);
  // The low two bits of the flags hold the alert level, so other option bits are masked off before
  // comparing.
  EXPECT_EQ(kCFUserNotificationStopAlertLevel, records[0].flags & 3);
  EXPECT_FALSE(records[1].hasHeader);
  EXPECT_FALSE(records[1].hasMessage);
  EXPECT_EQ("No", records[1].alternateButton);
  EXPECT_EQ(kCFUserNotificationAlternateResponse, records[1].response);
  tbtest::ClearCapturedNotifications();
  EXPECT_TRUE(tbtest::CapturedNotifications().empty());
}

// ---------------------------------------------------------------------------
// Appearance.

std::vector<UInt8> CursorBytes(const Cursor& c) {
  // Lays a cursor out as a 'CURS' resource does: 16 image rows, 16 mask rows and the hot spot, 34
  // words or 68 bytes. Comparing bytes in this fixed order makes the result independent of the
  // host's byte order.
  std::vector<UInt8> out;
  auto put = [&out](SInt16 v) {
    // The conversion to unsigned comes before the shift, so a row with its top bit set, such as
    // 0x8001, gives 0x80 and 0x01 without sign extension.
    out.push_back(UInt8(UInt16(v) >> 8));
    out.push_back(UInt8(UInt16(v) & 0xFF));
  };
  for (SInt16 v : c.data) put(v);
  for (SInt16 v : c.mask) put(v);
  // Vertical comes before horizontal, the order of QuickDraw's Point and of the resource data.
  put(c.hotSpot.v);
  put(c.hotSpot.h);
  return out;
}

class AppearanceTest : public CFFilesTest {};

TEST_F(AppearanceTest, CursorsAreRecordedAsShown) {
  EXPECT_EQ(tbtest::CursorKind::kArrow, tbtest::CurrentCursor().kind);
  CursHandle watch = GetCursor(watchCursor);
  ASSERT_NE(nullptr, watch);
  SetCursor(*watch);
  tbtest::CursorState state = tbtest::CurrentCursor();
  EXPECT_EQ(tbtest::CursorKind::kBlackWhite, state.kind);
  EXPECT_EQ(CursorBytes(**watch), state.image);
  // Shows that the count restarts with each test: the initial arrow is not counted, only the
  // SetCursor call above.
  EXPECT_EQ(1, state.setCount);
  // Each standard cursor has its own image.
  std::vector<std::vector<UInt8>> images;
  for (SInt16 id : {iBeamCursor, crossCursor, plusCursor, watchCursor}) {
    CursHandle h = GetCursor(id);
    ASSERT_NE(nullptr, h) << id;
    images.push_back(CursorBytes(**h));
  }
  // Compares each pair once, so two standard cursors that shared an image by mistake would be
  // found.
  for (size_t i = 0; i < images.size(); ++i)
    for (size_t j = i + 1; j < images.size(); ++j) EXPECT_NE(images[i], images[j]);
  EXPECT_EQ(nullptr, GetCursor(5));

  InitCursor();
  EXPECT_EQ(tbtest::CursorKind::kArrow, tbtest::CurrentCursor().kind);
  Cursor arrow;
  SetCursor(GetQDGlobalsArrow(&arrow));
  // The arrow is recognised by its image, so passing it to SetCursor gives the same state as
  // InitCursor does.
  EXPECT_EQ(tbtest::CursorKind::kArrow, tbtest::CurrentCursor().kind);
  EXPECT_EQ(CursorBytes(arrow), tbtest::CurrentCursor().image);

  EXPECT_EQ(noErr, SetThemeCursor(kThemeWatchCursor));
  EXPECT_EQ(tbtest::CursorKind::kTheme, tbtest::CurrentCursor().kind);
  EXPECT_EQ(SInt32(kThemeWatchCursor), tbtest::CurrentCursor().themeCursor);
  EXPECT_EQ(appearanceBadCursorIndexErr, SetThemeCursor(99));
  // A refused index leaves the previous theme cursor in place.
  EXPECT_EQ(SInt32(kThemeWatchCursor), tbtest::CurrentCursor().themeCursor);

  // Hiding nests: after two hides and one show the cursor is still hidden, and only the second
  // show brings it back.
  HideCursor();
  HideCursor();
  ShowCursor();
  EXPECT_TRUE(tbtest::CursorHidden());
  ShowCursor();
  EXPECT_FALSE(tbtest::CursorHidden());
}

TEST_F(AppearanceTest, CursorResourcesAreReadBigEndian) {
  // A 'CURS' resource: rows 0x8001, 0x4002 ..., mask all ones, hot spot (3, 5).
  std::vector<UInt8> curs;
  for (int i = 0; i < 16; ++i) {
    // Draws both diagonals, so each row differs from its neighbours and a swapped byte or shifted
    // row is noticed. Row 0 is 0x8000 | 0x0001 = 0x8001 and row 1 is 0x4000 | 0x0002 = 0x4002.
    const UInt16 row = UInt16((0x8000u >> i) | (1u << i));
    curs.push_back(UInt8(row >> 8));
    curs.push_back(UInt8(row));
  }
  for (int i = 0; i < 32; ++i) curs.push_back(0xFF);
  for (UInt8 b : {0, 3, 0, 5}) curs.push_back(b);
  // A 'crsr' resource: its 96-byte header with a distinct 1-bit image.
  std::vector<UInt8> crsr(96 + 8, 0);
  // The first word is the type, stored high byte first: 0x80, 0x01 reads as 0x8001.
  crsr[0] = 0x80;
  crsr[1] = 0x01;
  // Image bytes run 0x00, 0x11, up to 0xFF and repeat, while the mask is a constant 0xF0, so
  // taking one for the other or starting at a wrong offset changes the result.
  for (int i = 0; i < 32; ++i) crsr[20 + i] = UInt8(0x11 * (i % 16));
  for (int i = 0; i < 32; ++i) crsr[52 + i] = 0xF0;
  // Only the low bytes are set, each at the end of its big-endian field: 85 ends the vertical and
  // 87 the horizontal hot spot, and 95 ends the 32-bit id that begins at 92.
  crsr[85] = 7;
  crsr[87] = 2;
  crsr[95] = 42;

  const std::string path = mDir + "/cursors.rsrc";
  FSSpec spec;
  tbfiles::PathToSpec(path, &spec);
  FSpCreateResFile(&spec, ResType('ZVG3'), ResType('rsrc'), smSystemScript);
  const ResFileRefNum ref = FSpOpenResFile(&spec, fsRdWrPerm);
  ASSERT_NE(kResFileNotOpened, ref);
  for (auto [type, bytes] : {std::pair{ResType('CURS'), &curs}, std::pair{ResType('crsr'), &crsr}}) {
    Handle h = NewHandle(Size(bytes->size()));
    std::memcpy(*h, bytes->data(), bytes->size());
    // The resource file takes over the handle, so the loop does not dispose of it. The two
    // resources can share id 300 because their types differ.
    AddResource(h, type, 300, nullptr);
    ASSERT_EQ(noErr, ResError());
  }
  // Writes the additions to disk but keeps the file open and current, so the Get calls below can
  // find them.
  UpdateResFile(ref);

  CursHandle c = GetCursor(300);
  ASSERT_NE(nullptr, c);
  EXPECT_EQ(SInt16(UInt16(0x8001)), (*c)->data[0]);
  EXPECT_EQ(SInt16(0x4002), (*c)->data[1]);
  // A mask row of 0xFFFF is -1 in the signed 16-bit type that Cursor uses.
  EXPECT_EQ(-1, (*c)->mask[7]);
  EXPECT_EQ(3, (*c)->hotSpot.v);
  EXPECT_EQ(5, (*c)->hotSpot.h);
  // Turning the cursor back into big-endian bytes must reproduce the whole resource, which covers
  // the rows not checked singly above.
  EXPECT_EQ(curs, CursorBytes(**c));

  ASSERT_NE(nullptr, GetResource(ResType('crsr'), 300));  // loaded before counting handles
  const SInt32 handlesBefore = tbtest::LiveHandleCount();
  CCrsrHandle cc = GetCCursor(300);
  ASSERT_NE(nullptr, cc);
  EXPECT_EQ(SInt16(UInt16(0x8001)), (*cc)->crsrType);
  EXPECT_EQ(7, (*cc)->crsrHotSpot.v);
  EXPECT_EQ(2, (*cc)->crsrHotSpot.h);
  EXPECT_EQ(42, (*cc)->crsrID);
  SetCCursor(cc);
  EXPECT_EQ(tbtest::CursorKind::kColour, tbtest::CurrentCursor().kind);
  // Bytes 20 to 87 are the 1-bit image, its mask and the hot spot, 68 bytes in the same layout
  // that CursorBytes gives for a plain cursor.
  EXPECT_EQ(std::vector<UInt8>(crsr.begin() + 20, crsr.begin() + 88), tbtest::CurrentCursor().image);
  DisposeCCursor(cc);
  // GetCCursor builds its own handles, and disposing must free all of them while leaving the
  // loaded resource alone, so the count returns to exactly what it was.
  EXPECT_EQ(handlesBefore, tbtest::LiveHandleCount());

  // A resource shorter than its header is refused.
  Handle shortOne = NewHandle(40);
  // The 40 bytes are zeroed so that the refusal rests on the length, not on leftover contents. Id
  // 302 after it was not added at all and gives null as well.
  std::memset(*shortOne, 0, 40);
  AddResource(shortOne, ResType('crsr'), 301, nullptr);
  EXPECT_EQ(nullptr, GetCCursor(301));
  EXPECT_EQ(nullptr, GetCCursor(302));
  CloseResFile(ref);
}

TEST_F(AppearanceTest, ThemeIdentifierAccentsAndColours) {
  CFStringRef id = nullptr;
  ASSERT_EQ(noErr, CopyThemeIdentifier(&id));
  EXPECT_EQ("com.apple.theme.appearance.aqua", UTF8Of(id));
  // A Copy call gives the caller a reference, so it has to be released before id is used for the
  // next one.
  CFRelease(id);
  tbtest::SetThemeIdentifier("com.apple.theme.appearance.platinum");
  ASSERT_EQ(noErr, CopyThemeIdentifier(&id));
  EXPECT_EQ("com.apple.theme.appearance.platinum", UTF8Of(id));
  CFRelease(id);

  CTabHandle accents = nullptr;
  ASSERT_EQ(noErr, GetThemeAccentColors(&accents));
  ASSERT_NE(nullptr, accents);
  // ctSize holds the index of the last entry, not the number of entries, so 7 means eight colours;
  // the next check confirms it from the size of the handle.
  EXPECT_EQ(7, (*accents)->ctSize);
  EXPECT_EQ(ColorTableSize(8), GetHandleSize(reinterpret_cast<Handle>(accents)));
  DisposeCTable(accents);
  tbtest::SetThemeHasAccentColors(false);
  EXPECT_EQ(appearanceThemeHasNoAccents, GetThemeAccentColors(&accents));
  // accents still held the disposed table, so the failing call must set it to null and not leave
  // the old pointer behind.
  EXPECT_EQ(nullptr, accents);

  // Starts out nonzero, so that the black result below must have been written by the call.
  RGBColor c{1, 2, 3};
  EXPECT_EQ(noErr, GetThemeTextColor(kThemeTextColorDialogActive, 32, true, &c));
  // OR-ing the parts gives 0 only if all three are 0. The white check further down uses AND in the
  // same way: the result is 0xFFFF only if all three are.
  EXPECT_EQ(0, c.red | c.green | c.blue);
  EXPECT_EQ(noErr, GetThemeTextColor(kThemeTextColorDialogInactive, 32, true, &c));
  EXPECT_GT(c.red, 0);
  EXPECT_EQ(appearanceBadTextColorIndexErr, GetThemeTextColor(99, 32, true, &c));
  EXPECT_EQ(noErr, GetThemeBrushAsColor(kThemeBrushWhite, 32, true, &c));
  EXPECT_EQ(0xFFFF, c.red & c.green & c.blue);
  EXPECT_EQ(appearanceBadBrushIndexErr, GetThemeBrushAsColor(-9, 32, true, &c));
  EXPECT_EQ(0xFFFF, c.red);  // unchanged by the failure

  // The highlight brush follows the system highlight colour.
  const RGBColor pink{0xFFFF, 0x8000, 0x8000};
  LMSetHiliteRGB(&pink);
  RGBColor hilite;
  LMGetHiliteRGB(&hilite);
  EXPECT_EQ(0x8000, hilite.green);
  EXPECT_EQ(noErr, GetThemeBrushAsColor(kThemeBrushPrimaryHighlightColor, 32, true, &c));
  // The green part read back above only shows that the colour was stored. This shows that the
  // brush looks it up when asked and does not keep a fixed value.
  EXPECT_EQ(0x8000, c.blue);

  // Theme colours reach the current port.
  EXPECT_EQ(noErr, SetThemeBackground(kThemeBrushDialogBackgroundActive, 32, true));
  RGBColor back;
  GetBackColor(&back);
  RGBColor dialog;
  GetThemeBrushAsColor(kThemeBrushDialogBackgroundActive, 32, true, &dialog);
  EXPECT_EQ(dialog.red, back.red);
  EXPECT_EQ(noErr, SetThemeTextColor(kThemeTextColorWhite, 32, true));
  RGBColor fore;
  GetForeColor(&fore);
  EXPECT_EQ(0xFFFF, fore.green);
  const RGBColor black{0, 0, 0}, white{0xFFFF, 0xFFFF, 0xFFFF};
  // Puts plain black and white back, because the port's colours were changed above and would
  // otherwise stay that way.
  RGBForeColor(&black);
  RGBBackColor(&white);
}

TEST_F(CFTest, HSVConversionsMatchPythonColorsys) {
  // Black and the greys have no hue, the primaries lie at thirds of the circle, and the last
  // colour sits next to yellow, where the largest part changes from red to green.
  const RGBColor colours[] = {{0, 0, 0},          {0xFFFF, 0xFFFF, 0xFFFF}, {0xFFFF, 0, 0},
                              {0, 0xFFFF, 0},     {0, 0, 0xFFFF},           {0x1234, 0x5678, 0x9ABC},
                              {0xEEEE, 0xEEEE, 0xDDDD}, {0x8000, 0x4000, 0xC000}, {0xFFFF, 0xFFFE, 0}};
  std::vector<std::string> args;
  for (const RGBColor& c : colours)
    args.push_back(std::to_string(c.red) + "," + std::to_string(c.green) + "," + std::to_string(c.blue));
  std::string out;
  ASSERT_TRUE(RunPython(R"(
import sys, colorsys
for a in sys.argv[1:]:
    r, g, b = (int(x) / 65535.0 for x in a.split(','))
    h, s, v = colorsys.rgb_to_hsv(r, g, b)
    print('%.9f %.9f %.9f' % (h, s, v))
)", args, &out));
  const std::vector<std::string> lines = Lines(out);
  ASSERT_EQ(std::size(colours), lines.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::vector<std::string> w = Words(lines[i]);
    HSVColor hsv;
    RGB2HSV(&colours[i], &hsv);
    // The hue is a fraction of a full turn (0x10000), and circular.
    const double hue = std::stod(w[0]) * 65536.0;
    // Distance on a circle: hues of 10 and 65530 differ by 65520 on the line but by only 16 the
    // other way round, and the smaller one counts.
    const double dh = std::min(std::abs(hsv.hue - hue), 65536.0 - std::abs(hsv.hue - hue));
    EXPECT_LE(dh, 1.0) << args[i];
    EXPECT_NEAR(std::stod(w[1]) * 65535.0, hsv.saturation, 1.0) << args[i];
    // Value is simply the largest of the three parts, so it allows only half a step. Hue and
    // saturation come from divisions and are allowed a whole one: green's hue is 65536 / 3 =
    // 21845.33, which no integer matches.
    EXPECT_NEAR(std::stod(w[2]) * 65535.0, hsv.value, 0.5) << args[i];
    RGBColor back;
    HSV2RGB(&hsv, &back);
    // The way back starts from hue, saturation and value that were already rounded to 16 bits, so
    // small errors add up and each part may be off by 3.
    EXPECT_NEAR(colours[i].red, back.red, 3) << args[i];
    EXPECT_NEAR(colours[i].green, back.green, 3) << args[i];
    EXPECT_NEAR(colours[i].blue, back.blue, 3) << args[i];
  }
}

}  // namespace
