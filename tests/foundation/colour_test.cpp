// The toolkit's colours: the stream forms byte for byte in both byte orders,
// the version errors, and dynamic colours resolved from the port, the
// system highlight colour and the theme's accent colours.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/CException.h"
#include "foundation/CRGBColor.h"
#include "foundation/LHandleStream.h"
#include "foundation/TDynamicColorID.h"
#include "toolbox/Appearance.h"
#include "toolbox/Quickdraw.h"
#include "toolbox/testing.h"
#include "toolbox/testing_cf.h"

namespace {

using Bytes = std::vector<UInt8>;

Bytes Contents(const LHandleStream& s) {
  Handle h = s.GetSysHandle();
  const SInt32 n = s.GetLength();
  // The handle is dereferenced only when there are bytes, so an empty stream gives an empty
  // vector. The bytes are copied out, and the result no longer depends on the stream.
  return n > 0 ? Bytes(*h, *h + n) : Bytes();
}

// A stream holding exactly these bytes, marker at the start.
void Fill(LHandleStream& s, const Bytes& bytes) {
  s.WriteData(bytes.data(), SInt32(bytes.size()));
  // Writing moves the marker past the data; without this step the next read would start at the
  // end.
  s.SetMarker(0, LStream::kFromStart);
}

// The cast is what resolves a dynamic colour. It also refreshes the fields stored in c, although c
// is const: the stream test writes the same object before and after this call and gets different
// bytes.
RGBColor Resolved(const CRGBColor& c) { return static_cast<const RGBColor&>(c); }

::testing::AssertionResult SameRGB(const RGBColor& a, UInt16 r, UInt16 g, UInt16 b, int tolerance = 0) {
  // The tolerance is inclusive and applies to each channel separately: with 3, an expected 0x6800
  // accepts 0x67FD to 0x6803.
  if (std::abs(int(a.red) - r) <= tolerance && std::abs(int(a.green) - g) <= tolerance &&
      std::abs(int(a.blue) - b) <= tolerance)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << std::hex << "got " << a.red << "," << a.green << "," << a.blue
                                       << " expected " << r << "," << g << "," << b;
}

// The background colour belongs to the current port and outlives a test, so the fixture saves it
// before each test and puts it back afterwards.
class ColourTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tbtest::Reset();
    tbtest::ResetCFKnobs();
    GetBackColor(&mSavedBack);
  }
  void TearDown() override {
    RGBBackColor(&mSavedBack);
    tbtest::ResetCFKnobs();
  }
  void SetBack(UInt16 r, UInt16 g, UInt16 b) {
    const RGBColor c{r, g, b};
    RGBBackColor(&c);
  }
  RGBColor mSavedBack{};
};

TEST_F(ColourTest, StreamFormByteForByteInBothOrders) {
  const CRGBColor c(0x1000, 0x2000, 0x3000);
  LHandleStream big(LStream::kBigEndian);
  big << c;
  // Four-byte colour version 2, four-byte id version 1, the id, then two bytes per channel: 18
  // bytes. A plain colour writes its id as -1, hence the four 0xFF.
  EXPECT_EQ((Bytes{0, 0, 0, 2, 0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0x10, 0x00, 0x20, 0x00, 0x30, 0x00}),
            Contents(big));
  LHandleStream little(LStream::kLittleEndian);
  little << c;
  // Each field is swapped by itself; the order of the fields stays the same.
  EXPECT_EQ((Bytes{2, 0, 0, 0, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x10, 0x00, 0x20, 0x00, 0x30}),
            Contents(little));

  // Read back: the same colour and no dynamic id.
  CRGBColor back(kYORMTextColorID);
  // The target starts with a valid dynamic id, so the check below shows that reading the -1
  // replaces it.
  big.SetMarker(0, LStream::kFromStart);
  big >> back;
  EXPECT_FALSE(back.GetDynamicID().IsValid());
  EXPECT_EQ(0x2000, back.green());

  // A dynamic colour writes its id and the fields as they stand, unresolved.
  const RGBColor hilite{0x1111, 0x2222, 0x3333};
  LMSetHiliteRGB(&hilite);
  CRGBColor dynamic(kYORMHiliteColorID);
  LHandleStream before(LStream::kBigEndian);
  before << dynamic;
  EXPECT_EQ((Bytes{0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0}), Contents(before));
  // Called only for its effect on the stored fields, which were still zero in the bytes above.
  Resolved(dynamic);
  LHandleStream after(LStream::kBigEndian);
  after << dynamic;
  EXPECT_EQ((Bytes{0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 5, 0x11, 0x11, 0x22, 0x22, 0x33, 0x33}), Contents(after));
  CRGBColor read;
  after.SetMarker(0, LStream::kFromStart);
  after >> read;
  EXPECT_EQ(kYORMHiliteColorID, read.GetDynamicID());
}

TEST_F(ColourTest, VersionOneSetsOnlyTheColour) {
  CRGBColor c(kYORMShadowColorID);
  LHandleStream s(LStream::kBigEndian);
  // Version 1 has no id: four bytes of version and three channels of two bytes make the 10 bytes
  // the marker check expects.
  Fill(s, Bytes{0, 0, 0, 1, 0xAB, 0xCD, 0x12, 0x34, 0x56, 0x78});
  s >> c;
  EXPECT_EQ(kYORMShadowColorID, c.GetDynamicID());
  // The accessors return the stored fields without resolving them; otherwise the shadow id, which
  // is still set, would replace the values just read.
  EXPECT_EQ(0xABCD, c.red());
  EXPECT_EQ(0x1234, c.green());
  EXPECT_EQ(0x5678, c.blue());
  EXPECT_EQ(10, s.GetMarker());
}

TEST_F(ColourTest, BadVersionsAndShortStreamsThrowAndLeaveTheColour) {
  struct Case {
    Bytes bytes;
    const char* text;  // null: a stream exception
  };
  // In order: a colour version too high, one too low, an id version too high, a stream that ends
  // inside red, and one too short for the version itself.
  const Case cases[] = {
      {{0, 0, 0, 3, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0}, "Unexpected version number -- CRGBColor::read()."},
      {{0, 0, 0, 0, 0, 1, 0, 2, 0, 3}, "Unexpected version number -- CRGBColor::read()."},
      {{0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0}, "Unexpected version number -- TDynamicColorID::read()"},
      {{0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 1, 0xFF}, nullptr},
      {{0, 0}, nullptr},
  };
  for (const Case& c : cases) {
    CRGBColor colour(0x0102, 0x0304, 0x0506);
    LHandleStream s(LStream::kBigEndian);
    Fill(s, c.bytes);
    try {
      s >> colour;
      ADD_FAILURE() << "no exception";
    } catch (const LStream::Exception&) {
      EXPECT_EQ(nullptr, c.text);
    } catch (const CException& e) {
      ASSERT_NE(nullptr, c.text) << e.what();
      EXPECT_STREQ(c.text, e.what());
      EXPECT_EQ(0, e.error());
    }
    // In the fourth case a valid id 1 has been read before the data runs out, so a reader may
    // store nothing in the colour until every field has arrived.
    EXPECT_FALSE(colour.GetDynamicID().IsValid());
    EXPECT_EQ(0x0304, colour.green());
  }
  // The id alone: version 1 and anything below reads, above throws.
  TDynamicColorID id;
  LHandleStream s(LStream::kBigEndian);
  Fill(s, Bytes{0, 0, 0, 1, 0, 0, 0, 9});
  s >> id;
  EXPECT_EQ(9, id.GetID());
  LHandleStream out(LStream::kLittleEndian);
  out << TDynamicColorID(14);
  EXPECT_EQ((Bytes{1, 0, 0, 0, 14, 0, 0, 0}), Contents(out));
}

TEST_F(ColourTest, EqualityComparesResolvedColoursNotIds) {
  EXPECT_TRUE(kYORMTextColor == kYORMBlackColor);
  EXPECT_TRUE(kYORMWindowColor == kYORMWhiteColor);
  EXPECT_TRUE(kYORMDisabledTextColor == kYORMDisabledColor);
  EXPECT_TRUE(kYORMDockLightShadow == kYORMDockActiveColor);
  EXPECT_TRUE(kYORMDockDarkShadow == CRGBColor(0x8800, 0x8800, 0x8800));
  EXPECT_TRUE(kYORMDockInActiveColor == CRGBColor(0x8800, 0x8800, 0x8800));
  EXPECT_TRUE(kYORMDockBackgroundColor == CRGBColor(0xD800, 0xD800, 0xD800));
  EXPECT_TRUE(kYORMRedColor != kYORMMagentaColor);
  EXPECT_TRUE(SameRGB(Resolved(kYORMCyanColor), 0, 0xFFFF, 0xFFFF));
  EXPECT_TRUE(SameRGB(Resolved(kYORMYellowColor), 0xFFFF, 0xFFFF, 0));
  EXPECT_EQ(1, kYORMTextColorID.GetID());
  EXPECT_EQ(14, kYORMDockBackgroundColorID.GetID());
  // Ids compare by number, unlike the colours above, which are equal whenever they resolve to the
  // same RGB.
  EXPECT_NE(kYORMTextColorID, kYORMLightColorID);
}

TEST_F(ColourTest, SettingAColourMakesItPlain) {
  CRGBColor c(kYORMBackgroundColorID);
  SetBack(0x1000, 0x2000, 0x3000);
  EXPECT_TRUE(SameRGB(Resolved(c), 0x1000, 0x2000, 0x3000));
  c(0x4000, 0x5000, 0x6000);
  EXPECT_FALSE(c.GetDynamicID().IsValid());
  // If the id had survived the call, c would now resolve to this red.
  SetBack(0xFFFF, 0, 0);
  EXPECT_TRUE(SameRGB(Resolved(c), 0x4000, 0x5000, 0x6000));
  CRGBColor d(kYORMBackgroundColorID);
  d(RGBColor{1, 2, 3});
  EXPECT_TRUE(SameRGB(*static_cast<const RGBColor*>(d), 1, 2, 3));
  // Assignment copies the id too, so the copy follows the port again.
  d = CRGBColor(kYORMBackgroundColorID);
  // The port's background is still the red set earlier in this test.
  EXPECT_TRUE(SameRGB(Resolved(d), 0xFFFF, 0, 0));
  // An id that is none of the toolkit's leaves the colour alone.
  CRGBColor unknown(TDynamicColorID(99));
  unknown.update();
  EXPECT_TRUE(SameRGB(Resolved(unknown), 0, 0, 0));
}

TEST_F(ColourTest, LightAndShadowMoveTheBackgroundsValue) {
  struct Case {
    RGBColor back;
    RGBColor light;
    RGBColor shadow;
  };
  // The largest channel moves up or down by 0x5000, held within 0 and 0xFFFF. In the last case
  // 0x8000 becomes 0xD000, a factor of 1.625, so 0x4000 becomes 0x6800 and 0x2000 becomes 0x3400;
  // the shadow's factor is 0.375.
  const Case cases[] = {
      {{0xFFFF, 0xFFFF, 0xFFFF}, {0xFFFF, 0xFFFF, 0xFFFF}, {0xAFFF, 0xAFFF, 0xAFFF}},
      {{0, 0, 0}, {0x5000, 0x5000, 0x5000}, {0, 0, 0}},
      {{0x8000, 0x8000, 0x8000}, {0xD000, 0xD000, 0xD000}, {0x3000, 0x3000, 0x3000}},
      // Hue and saturation stay: every channel scales with the value.
      {{0x8000, 0x4000, 0x2000}, {0xD000, 0x6800, 0x3400}, {0x3000, 0x1800, 0x0C00}},
  };
  for (const Case& c : cases) {
    SetBack(c.back.red, c.back.green, c.back.blue);
    // Light and shadow are calculated, so small rounding differences are allowed; the background
    // itself must match exactly.
    EXPECT_TRUE(SameRGB(Resolved(kYORMLightColor), c.light.red, c.light.green, c.light.blue, 3));
    EXPECT_TRUE(SameRGB(Resolved(kYORMShadowColor), c.shadow.red, c.shadow.green, c.shadow.blue, 3));
    EXPECT_TRUE(SameRGB(Resolved(kYORMBackgroundColor), c.back.red, c.back.green, c.back.blue));
  }
}

TEST_F(ColourTest, HighlightColoursFollowTheSystem) {
  const RGBColor blue{0x3333, 0x6666, 0xFFFF};
  LMSetHiliteRGB(&blue);
  EXPECT_TRUE(SameRGB(Resolved(kYORMHiliteColor), 0x3333, 0x6666, 0xFFFF));
  EXPECT_TRUE(kYORMHiliteTextColor == kYORMBlackColor);
  const RGBColor black{0, 0, 0};
  LMSetHiliteRGB(&black);
  // The same constant gave black a moment ago: its colour is worked out from the current highlight
  // at each comparison.
  EXPECT_TRUE(kYORMHiliteTextColor == kYORMWhiteColor);
}

TEST_F(ColourTest, ControlHiliteIsTheFourthAccentColour) {
  CTabHandle accents = nullptr;
  ASSERT_EQ(noErr, GetThemeAccentColors(&accents));
  // The index counts from zero. The entry is copied because the table is disposed of on the next
  // line.
  const RGBColor fourth = (*accents)->ctTable[3].rgb;
  DisposeCTable(accents);
  // Counted after the test's own table is gone, so any difference comes from resolving the colour.
  const SInt32 handles = tbtest::LiveHandleCount();
  EXPECT_TRUE(SameRGB(Resolved(kYORMControlHiliteColor), fourth.red, fourth.green, fourth.blue));
  EXPECT_EQ(handles, tbtest::LiveHandleCount()) << "the accent table must be disposed of";
  // Shows that the accent is not black by itself, so the black below can only be the fallback for
  // a theme without accent colours.
  EXPECT_FALSE(kYORMControlHiliteColor == kYORMBlackColor);
  tbtest::SetThemeHasAccentColors(false);
  EXPECT_TRUE(kYORMControlHiliteColor == kYORMBlackColor);
}

}  // namespace
