// The colour-list functions against the host stand-in's colour list: the
// document model is read back directly, and the expectations are worked by
// hand from the functions' rules.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../hostapp/TestDocs.h"
#include "LiveHost.h"
#include "colour/HostColours.h"
#include "host/HostColourList.h"
#include "host/HostColourValues.h"
#include "host/QZCall.h"
#include "pixels/CColorInfo.h"
#include "toolbox/Memory.h"

namespace colourlist_test {

namespace {

using namespace hostapp;

struct P {
  explicit P(const std::string& text) {
    bytes[0] = UInt8(text.size());
    text.copy(reinterpret_cast<char*>(bytes + 1), text.size());
  }
  operator const unsigned char*() const { return bytes; }
  unsigned char bytes[256];
};

constexpr SInt16 kMix = 30;

Document InkDoc() {
  Document d = testdocs::Blank();
  d.colours.push_back(Colour{5, "Cyan", {0, 40606, 57311}, {65535, 0, 0, 0}, false});
  d.colours.push_back(Colour{7, "Yellow", {65535, 60652, 0}, {0, 0, 65535, 0}, false});
  d.colours.push_back(Colour{20, "Spot Blue", {0, 0, 65535}, {65535, 32768, 0, 0}, true});
  d.colours.push_back(Colour{kMix, "Mix", {0, 65535, 0}, {65535, 0, 65535, 0}, false});
  d.multiInks[kMix] = {ColourInk{5, 0x0000FF00}, ColourInk{7, 0x00018000}, ColourInk{20, 0x000000FF}};
  return d;
}

class ColourList : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(live.SetUp());
    live.Add(InkDoc());
  }
  hosttest::LiveHost live;
};

}  // namespace

TEST_F(ColourList, MultiInkAndSpotColours) {
  EXPECT_TRUE(IsMultiInk(kMix));
  EXPECT_FALSE(IsMultiInk(5));
  EXPECT_FALSE(IsMultiInk(77));  // unknown
  EXPECT_TRUE(IsSpotColor(20));
  EXPECT_FALSE(IsSpotColor(5));
  EXPECT_FALSE(IsSpotColor(kMix));
}

TEST_F(ColourList, InksOfAMultiInkColourWithTheirRamps) {
  std::vector<SMultiInkInfo> inks;
  GetColorsInInk(kMix, inks);
  ASSERT_EQ(3u, inks.size());
  EXPECT_EQ(5, inks[0].mColorID);
  EXPECT_EQ(7, inks[1].mColorID);
  EXPECT_EQ(20, inks[2].mColorID);
  EXPECT_EQ(0xFF00, inks[0].mShade);
  EXPECT_EQ(0x8000, inks[1].mShade);  // the low 16 bits of 0x18000
  // Step 255: i up to 128, i - 1 from 129 on.
  for (int i = 0; i < 256; ++i) EXPECT_EQ(i <= 128 ? i : i - 1, inks[0].mRamp[i]) << i;
  // Step 128 (bits 8 to 15 of 0x18000): close to and never above i x 128 / 255.
  for (int i = 0; i < 256; ++i) {
    EXPECT_LE(inks[1].mRamp[i] * 255, i * 128) << i;
    EXPECT_GE(inks[1].mRamp[i] * 255 + 255, i * 128) << i;
  }
  // Step 0: all zero.
  for (int i = 0; i < 256; ++i) EXPECT_EQ(0, inks[2].mRamp[i]) << i;
  std::vector<SMultiInkInfo> none;
  GetColorsInInk(5, none);
  EXPECT_TRUE(none.empty());
}

TEST_F(ColourList, NewColourFromAnEntry) {
  tmpcelistelem entry;
  std::memset(&entry, 0, sizeof entry);
  entry.rgb = RGBColor{1000, 2000, 3000};
  entry.cmyk[0] = 10, entry.cmyk[1] = 20, entry.cmyk[2] = 30, entry.cmyk[3] = 40;
  entry.process = 0;       // a spot colour
  entry.without101 = 0;    // attribute 101 gets 1
  entry.attribute104 = 7;
  const size_t before = live.Doc().colours.size();
  ASSERT_TRUE(addcolor(&entry, P("Ink 7")));
  ASSERT_EQ(before + 1, live.Doc().colours.size());
  const Colour& made = live.Doc().colours.back();
  EXPECT_EQ(UInt8(made.id), entry.id);
  EXPECT_EQ("Ink 7", made.name);
  EXPECT_TRUE(made.spot);
  EXPECT_EQ(1, live.Doc().colourAttributes.at(made.id).at(101));
  EXPECT_EQ(7, live.Doc().colourAttributes.at(made.id).at(104));
  EXPECT_EQ(1000, made.rgb[0]);
  EXPECT_EQ(3000, made.rgb[2]);
  EXPECT_EQ(10, made.cmyk[0]);
  EXPECT_EQ(40, made.cmyk[3]);
  // Setting an existing colour: a process colour without attribute 101.
  entry.process = 1;
  entry.without101 = 1;
  entry.rgb = RGBColor{65535, 0, 0};
  ASSERT_TRUE(yorm_setcolorbyid(5, &entry, P("Cyan 2")));
  const Colour* cyan = live.Doc().FindColour(5);
  ASSERT_NE(nullptr, cyan);
  EXPECT_EQ("Cyan 2", cyan->name);
  EXPECT_FALSE(cyan->spot);
  EXPECT_EQ(0, live.Doc().colourAttributes.at(5).at(101));
  EXPECT_EQ(65535, cyan->rgb[0]);
}

TEST_F(ColourList, SortsEntriesByNameCaseAside) {
  // Names b, A, c, a, each entry marked in its first byte: "a" goes in
  // front of the equal "A" (it does not exceed it), so the order is a, A, b, c.
  const char names[] = {'b', 'A', 'c', 'a'};
  Handle block = NewHandle(Size(4 * sizeof(celistelem)));
  ASSERT_NE(nullptr, block);
  auto* entries = reinterpret_cast<celistelem*>(*block);
  for (int i = 0; i < 4; ++i) {
    std::memset(&entries[i], 0, sizeof(celistelem));
    entries[i].data[0] = UInt8(i + 1);
    entries[i].name[0] = 1;
    entries[i].name[1] = UInt8(names[i]);
  }
  sortcolorlist(reinterpret_cast<celistelem**>(block));
  ASSERT_EQ(Size(4 * sizeof(celistelem)), GetHandleSize(block));
  entries = reinterpret_cast<celistelem*>(*block);
  const UInt8 order[] = {4, 2, 1, 3};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(order[i], entries[i].data[0]) << i;
  EXPECT_EQ(0, HGetState(block) & 0x80);  // unlocked again
  DisposeHandle(block);
  // No entries: nothing to do.
  Handle empty = NewHandle(0);
  sortcolorlist(reinterpret_cast<celistelem**>(empty));
  EXPECT_EQ(0, GetHandleSize(empty));
  DisposeHandle(empty);
}

TEST_F(ColourList, HostConvertsRGBToCMYKForColoursWithoutInks) {
  // The stand-in's conversion: complements, their common part as black.
  const RGBColor red{65535, 0, 0}, grey{30000, 30000, 30000};
  UInt16 cmyk[4] = {1, 1, 1, 1};
  EXPECT_EQ(0, QZCall<qzslot::color2_rgb2cmyk>(&red, cmyk));
  EXPECT_EQ((std::vector<UInt16>{0, 65535, 65535, 0}), std::vector<UInt16>(cmyk, cmyk + 4));
  EXPECT_EQ(0, QZCall<qzslot::color2_rgb2cmyk>(&grey, cmyk));
  EXPECT_EQ((std::vector<UInt16>{0, 0, 0, 35535}), std::vector<UInt16>(cmyk, cmyk + 4));
  // Colour management falls back on it for a colour the host has no CMYK
  // of: an unknown id has RGB (0, 0, 0), which the host turns into full black.
  InstallHostColourValues();
  CColorInfo c;
  GetColorInfo(77, 1.0, &c, kImageModeCMYKColor);
  UInt16 v[4];
  c.GetCMYK(v[0], v[1], v[2], v[3], true);
  EXPECT_EQ((std::vector<UInt16>{0, 0, 0, 65535}), std::vector<UInt16>(v, v + 4));
  SetHostColourHooks(nullptr);
}

}  // namespace colourlist_test
