// Colour values and inks: their streams byte for byte, the conversions the
// getters keep, the colour books and the short names of spot colours.
// Expected values are worked out by hand from the formats and formulas.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ColourTestSupport.h"
#include "foundation/CException.h"
#include "foundation/LDataStream.h"
#include "pixels/CColorInfo.h"
#include "pixels/Ink.h"

namespace colourvalue_test {

using colourtest::ColourTest;
using ::testing::HasSubstr;

namespace {

template <class T>
std::vector<unsigned char> Written(const T& value) {
  LDataStream out(4096, LStream::kBigEndian);
  value.write(out);
  const auto* p = static_cast<const unsigned char*>(out.GetBuffer());
  return std::vector<unsigned char>(p, p + out.GetMarker());
}

std::vector<unsigned char> Hex(const char* text) {
  std::vector<unsigned char> out;
  for (const char* p = text; p[0] && p[1];) {
    if (*p == ' ') {
      ++p;
      continue;
    }
    out.push_back(static_cast<unsigned char>(std::stoi(std::string(p, 2), nullptr, 16)));
    p += 2;
  }
  return out;
}

CColorInfo ReadColour(std::vector<unsigned char> bytes) {
  LDataStream in(bytes.data(), SInt32(bytes.size()), LStream::kBigEndian);
  CColorInfo c;
  c.read(in);
  return c;
}

// An ink whose values spell an eight-byte key.
Ink KeyInk(const char* key, SInt32 mode) {
  unsigned char k[8] = {0};
  std::memcpy(k, key, std::min<size_t>(8, std::strlen(key)));
  return Ink(UInt16(k[0] << 8 | k[1]), UInt16(k[2] << 8 | k[3]), UInt16(k[4] << 8 | k[5]), UInt16(k[6] << 8 | k[7]),
             mode);
}

}  // namespace

TEST_F(ColourTest, DefaultValueStreamsAsItsThirtyFourBytes) {
  const CColorInfo black;
  EXPECT_EQ(kDisplayCMYKColorMode, black.mode());
  EXPECT_EQ(Hex("434C3034 000000000000 000000000000FFFF 00000005 00000000 00000000 00000000"), Written(black));
  UInt16 r = 1, g = 1, b = 1;
  black.GetRGB(r, g, b);
  EXPECT_EQ(0, r + g + b);
}

TEST_F(ColourTest, ValueRoundTripsWithProfileInksAndName) {
  CColorInfo c(10, 20, 30);
  c.AddInk(KeyInk("  100C", kDisplayPantoneColorMode));
  c.AddInk(Ink(1, 2, 3, 4, kDisplayInkListEntry));
  const unsigned char profile[5] = {1, 2, 3, 4, 5};
  c.SetICCProfile(profile, 5);
  c.SetUnicodeName(L"Blau");
  const std::vector<unsigned char> bytes = Written(c);
  // 4 tag + 14 components + 4 flags + 4 size + 5 profile + 4 count + 2 inks + 4 + 4 * 4 name.
  ASSERT_EQ(4u + 14 + 4 + 4 + 5 + 4 + 20 + 4 + 16, bytes.size());
  const CColorInfo back = ReadColour(bytes);
  EXPECT_TRUE(back == c);
  SInt32 size = 0;
  unsigned char* copy = back.GetICCProfile(size);
  ASSERT_EQ(5, size);
  EXPECT_EQ(0, std::memcmp(copy, profile, 5));
  delete[] copy;
  std::wstring name;
  back.GetUnicodeName(name);
  EXPECT_EQ(L"Blau", name);
  EXPECT_EQ(bytes, Written(back));
}

TEST_F(ColourTest, OldRecordsReadAndUnknownTagsThrow) {
  // 'CL02': components as bytes, no name; the value keeps its old name.
  std::vector<unsigned char> cl02 = Hex("434C3032 80 00 FF 00 00 00 7F 00000001 00000000 00000000");
  LDataStream in(cl02.data(), SInt32(cl02.size()), LStream::kBigEndian);
  CColorInfo c;
  c.SetUnicodeName(L"kept");
  c.read(in);
  UInt16 r, g, b;
  c.GetRGB(r, g, b);
  EXPECT_EQ(0x8080, r);
  EXPECT_EQ(0x0000, g);
  EXPECT_EQ(0xFFFF, b);
  std::wstring name;
  c.GetUnicodeName(name);
  EXPECT_EQ(L"kept", name);
  for (const char* tag : {"434C3031", "434C3035"}) {
    std::vector<unsigned char> bytes = Hex(tag);
    bytes.resize(40, 0);
    try {
      ReadColour(bytes);
      ADD_FAILURE() << "read " << tag;
    } catch (const CException& e) {
      EXPECT_THAT(e.what(), HasSubstr("CColorInfo cannot read this version"));
    }
  }
}

TEST_F(ColourTest, DownsaveWritesTheOlderRecordOrNothing) {
  CColorInfo c(1, 2, 3);
  c.SetUnicodeName(L"x");
  const std::vector<unsigned char> cl04 = Written(c);
  LDataStream out(256, LStream::kBigEndian);
  c.downsave(out, CColorInfo::kTagCL03);
  const auto* p = static_cast<const unsigned char*>(out.GetBuffer());
  std::vector<unsigned char> cl03(p, p + out.GetMarker());
  ASSERT_EQ(cl04.size() - 8, cl03.size());  // no name: length and one character
  EXPECT_EQ(0x33, cl03[3]);
  EXPECT_TRUE(std::equal(cl03.begin() + 4, cl03.end(), cl04.begin() + 4));
  LDataStream none(64, LStream::kBigEndian);
  c.downsave(none, 0x434C3035);
  EXPECT_EQ(0, none.GetMarker());
}

TEST_F(ColourTest, StreamSizesAreCheckedBeforeAnythingIsMade) {
  // A profile of 0x7FFFFFFF bytes in a record of a few dozen.
  std::vector<unsigned char> huge = Hex("434C3034 0000 0000 0000 0000 0000 0000 FFFF 00000005 7FFFFFFF");
  huge.resize(64, 0);
  EXPECT_THROW(ReadColour(huge), CException);
  // An ink count the stream cannot hold.
  std::vector<unsigned char> inks = Hex("434C3034 0000 0000 0000 0000 0000 0000 FFFF 00000005 00000000 10000000");
  inks.resize(64, 0);
  EXPECT_THROW(ReadColour(inks), CException);
  // Counts of 0 or below read nothing and go on to the name.
  const std::vector<unsigned char> negative =
      Hex("434C3034 0000 0000 0000 0000 0000 0000 FFFF 00000005 FFFFFFFF FFFFFFFF 00000000");
  EXPECT_NO_THROW(ReadColour(negative));
}

TEST_F(ColourTest, InkRecordAndIndexing) {
  EXPECT_EQ(Hex("0008 0000 0000 0000 0000"), Written(Ink()));
  const Ink undefined(1, 2, 3, 4, kDisplayUndefinedColorMode);
  const std::vector<unsigned char> bytes = Written(undefined);
  EXPECT_EQ(Hex("FFFF 0001 0002 0003 0004"), bytes);
  std::vector<unsigned char> copy = bytes;
  LDataStream in(copy.data(), SInt32(copy.size()), LStream::kBigEndian);
  Ink back;
  back.read(in);
  EXPECT_EQ(-1, back.GetMode());
  EXPECT_TRUE(back == undefined);
  for (SInt32 bad : {4, -1}) {
    try {
      (void)undefined[bad];
      ADD_FAILURE();
    } catch (const CException& e) {
      EXPECT_THAT(e.what(), HasSubstr("zerobasedColorIndex rangecheck error"));
    }
  }
  // Equal values, other modes: unequal, yet neither is less.
  const Ink a(5, 6, 7, 8, kDisplayRGBColorMode), b(5, 6, 7, 8, kDisplayCMYKColorMode);
  EXPECT_FALSE(a == b);
  EXPECT_FALSE(a < b);
  EXPECT_FALSE(b < a);
  EXPECT_TRUE(Ink(5, 6, 7, 9, 0) < Ink(5, 6, 8, 0, 0));
}

// Ink lists hold several inks of one mode: a value equals itself and its
// copy, and differs from a value whose second entry differs; the rank of an
// ink among its mode decides what it is compared with.
TEST_F(ColourTest, ValuesWithSeveralInksOfOneModeCompareRankByRank) {
  CColorInfo list;
  list.AddInk(Ink(1, 2, 3, 4, kDisplayInkListEntry));
  list.AddInk(Ink(9, 8, 7, 6, kDisplayInkListEntry));
  const CColorInfo copy = list;
  EXPECT_TRUE(list == list);
  EXPECT_TRUE(copy == list);
  CColorInfo other;
  other.AddInk(Ink(1, 2, 3, 4, kDisplayInkListEntry));
  other.AddInk(Ink(9, 8, 7, 5, kDisplayInkListEntry));
  EXPECT_FALSE(other == list);
  EXPECT_FALSE(list == other);
  // A value with only the first entry: the second has no counterpart and is
  // skipped, as an ink of a mode the other value lacks.
  CColorInfo first;
  first.AddInk(Ink(1, 2, 3, 4, kDisplayInkListEntry));
  EXPECT_TRUE(list == first);
}

TEST_F(ColourTest, GettersConvertAndKeepWhatTheyComputed) {
  const CColorInfo red(255, 0, 0);
  UInt16 c, m, y, k;
  red.GetCMYK(c, m, y, k, true);
  EXPECT_EQ(0, c);
  EXPECT_EQ(65535, m);
  EXPECT_EQ(65535, y);
  EXPECT_EQ(0, k);
  unsigned char c8, m8, y8, k8;
  red.GetCMYK(c8, m8, y8, k8, false);  // full black generation: C = 255 + 255 - 255 ...
  EXPECT_EQ(255, c8);
  EXPECT_EQ(0, m8);
  EXPECT_EQ(0, y8);
  EXPECT_EQ(255, k8);
  // A CMYK value gains RGB when asked, and no longer equals its old copy.
  CColorInfo cmyk(0, 0, 0, 0, true);
  const CColorInfo before = cmyk;
  unsigned char r, g, b;
  cmyk.GetRGB(r, g, b);
  EXPECT_EQ(CColorInfo::kRGBFlag | CColorInfo::kCMYKFlag, cmyk.GetColorFlags());
  EXPECT_FALSE(cmyk == before);
  // Full black ink gives black whatever else.
  CColorInfo black(0, 0, 0, 255, true);
  black.GetRGB(r, g, b);
  EXPECT_EQ(0, r + g + b);
  EXPECT_EQ(76, CColorInfo(255, 0, 0).GetGreyScaleValue());
}

TEST_F(ColourTest, InksReplaceOrAccumulateByKind) {
  CColorInfo c;
  c.SetInk(Ink(1, 2, 3, 0, kDisplayRGBColorMode));
  EXPECT_EQ(CColorInfo::kRGBFlag, c.GetColorFlags());
  EXPECT_TRUE(c.GetInks().empty());
  c.AddInk(KeyInk("  100C", kDisplayPantoneColorMode));
  c.AddInk(KeyInk("  103C", kDisplayPantoneColorMode));
  ASSERT_EQ(1u, c.GetInks().size());
  EXPECT_TRUE(c.GetInks()[0] == KeyInk("  103C", kDisplayPantoneColorMode));
  c.AddInk(Ink(1, 0, 0, 0, kDisplayInkListEntry));
  c.AddInk(Ink(2, 0, 0, 0, kDisplayInkListEntry));
  EXPECT_EQ(3u, c.GetInks().size());
  EXPECT_EQ(kDisplayInkListEntry, c.mode());
  // A grey ink's 16-bit grey becomes the three components as it is.
  CColorInfo grey;
  grey.SetInk(Ink(0x8000, 0, 0, 0, kDisplayGreyColorMode));
  UInt16 r, g, b;
  grey.GetRGB(r, g, b);
  EXPECT_EQ(0x8000, r);
  EXPECT_EQ(0x8000, g);
  EXPECT_EQ(0x8000, b);
  for (SInt32 mode : {9, 12, 13, 14, -1, 15})
    EXPECT_THROW(grey.AddInk(Ink(0, 0, 0, 0, mode)), CException) << mode;
}

TEST_F(ColourTest, ColourBooksFillBothRepresentations) {
  CColorInfo c;
  c.SetInk(KeyInk("  100C", kDisplayPantoneColorMode));
  UInt16 cy, ma, ye, bk;
  c.GetCMYK(cy, ma, ye, bk, false);
  // trunc(0.51 * 255) = 130; (255 - 130) * 257 = 32125.
  EXPECT_EQ(65535, cy);
  EXPECT_EQ(65535, ma);
  EXPECT_EQ(32125, ye);
  EXPECT_EQ(65535, bk);
  EXPECT_EQ(CColorInfo::kPantoneFlag | CColorInfo::kCMYKFlag | CColorInfo::kRGBFlag, c.GetColorFlags());
  // A book letter no book has: not looked up; RGB answers the components
  // as they were (black from the ink constructor) and the flags stay.
  CColorInfo unknown(KeyInk("  100X", kDisplayPantoneColorMode));
  EXPECT_FALSE(unknown.ConvertPantone("  100X"));
  UInt16 r = 1, g = 1, b = 1;
  unknown.GetRGB(r, g, b);
  EXPECT_EQ(0, r + g + b);
  EXPECT_EQ(CColorInfo::kPantoneFlag, unknown.GetColorFlags());
  // A Lab book: L = trunc(255 * 0.9725) = 247, a = b = trunc(-0.05 * 128 + 128) = 121,
  // through the Lab formula to RGB and from there to stored CMYK.
  CColorInfo anpa;
  anpa.SetInk(KeyInk("71-1D", kDisplayANPA));
  unsigned char c8, m8, y8, k8;
  anpa.GetCMYK(c8, m8, y8, k8, false);
  unsigned char R, G, B;
  anpa.GetRGB(R, G, B);
  const unsigned char mx = std::max({R, G, B});
  EXPECT_EQ(R + 255 - mx, c8);
  EXPECT_EQ(mx, k8);
}

TEST_F(ColourTest, ShortNamesOfSpotKeys) {
  struct Case {
    const char* key;
    TColorClass c;
    const char* name;
  } cases[] = {{"  185C", kPantoneCoatedClass, "185"},     {"  CG5C", kPantoneCoatedClass, "Cool Gray 5"},
               {" CG10C", kPantoneCoatedClass, "Cool Gray 10"}, {"PROBKC", kPantoneCoatedClass, "Process Black"},
               {"PROBLC", kPantoneUncoatedClass, "Process Blue"}, {"00101S", kPantoneProcessClass, "1-1"},
               {"33408S", kPantoneProcessClass, "334-8"},  {"871MC", kPantoneMetallicClass, "871"},
               {"0521PC", kPantonePClass, "0521"},         {"1000  ", kFocoltoneClass, "1000"},
               {"1-a1  ", kTrumatchClass, "1-a1"},         {"2637  ", kDICClass, "2637p"},
               {" 2637 ", kDICClass, "p"}};
  for (const Case& k : cases) {
    std::string name = "was";
    KeyInk(k.key, 0).ExpandKey(name, k.c);
    const bool replaces = std::string(k.name).find(' ') != std::string::npos;
    EXPECT_EQ(replaces ? std::string(k.name) : "was" + std::string(k.name), name) << k.key;
  }
  std::string twice;
  KeyInk("1000  ", 0).ExpandKey(twice, kFocoltoneClass);
  KeyInk("1000  ", 0).ExpandKey(twice, kFocoltoneClass);
  EXPECT_EQ("10001000", twice);
  std::string name;
  EXPECT_THROW(Ink().ExpandKey(name, kUndefinedColorClass), CException);
  EXPECT_THROW(Ink().ExpandKey(name, TColorClass(16)), CException);
  CColorInfo dic;
  dic.SetInk(KeyInk("2637  ", kDisplayDICColorMode));
  EXPECT_EQ(kDICClass, dic.GetShortName(name));
  EXPECT_EQ("2637p", name);
  EXPECT_EQ(kCMYKColorClass, CColorInfo().GetShortName(name));
  EXPECT_EQ("", name);
  CColorInfo none;
  none.SetNewRGB(UInt16(1), 1, 1);
  none.SetInk(Ink(0, 0, 0, 0, kDisplayInkListEntry));
  EXPECT_THROW(none.GetShortName(name), CException);
}

TEST_F(ColourTest, InkFromColourValueByKind) {
  const Ink rgb{CColorInfo(255, 0, 0)};
  EXPECT_TRUE(rgb == Ink(65535, 0, 0, 0, kDisplayRGBColorMode));
  CColorInfo lab;
  lab.SetNewLab(200, 100, 50);
  EXPECT_TRUE(Ink(lab) == Ink(200 * 257, 100 * 257, 50 * 257, 0, kDisplayLabColorMode));
  CColorInfo hsb;
  hsb.SetInk(Ink(0, 0, 0, 0, kDisplayHSBColorMode));
  EXPECT_THROW(Ink{hsb}, CException);
}

}  // namespace colourvalue_test
