// Host colours as colour values, over a small colour list of the test's
// own lent through the hooks the host interface installs.  Expected values
// are worked out by hand from the shade formulas.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "ColourTestSupport.h"
#include "colour/HostColours.h"
#include "pixels/CColorInfo.h"

namespace hostcolours_test {

using colourtest::ColourTest;

namespace {

struct ListColour {
  UInt16 rgb[3];
  UInt16 cmyk[4];  // ink amounts
  bool hasCMYK;
};
std::map<SInt16, ListColour> gList;
std::map<std::string, SInt16> gNames;

bool Id(const unsigned char* name, SInt16* id) {
  auto it = gNames.find(std::string(reinterpret_cast<const char*>(name + 1), name[0]));
  if (it == gNames.end()) return false;
  *id = it->second;
  return true;
}
bool Rgb(SInt16 id, UInt16 rgb[3]) {
  auto it = gList.find(id);
  if (it == gList.end()) return false;
  std::memcpy(rgb, it->second.rgb, 6);
  return true;
}
bool Cmyk(SInt16 id, UInt16 cmyk[4]) {
  auto it = gList.find(id);
  if (it == gList.end() || !it->second.hasCMYK) return false;
  std::memcpy(cmyk, it->second.cmyk, 8);
  return true;
}
void Convert(const UInt16 rgb[3], UInt16 cmyk[4]) {
  for (int i = 0; i < 3; ++i) cmyk[i] = UInt16(65535 - rgb[i]);
  cmyk[3] = 0;
}

class HostColourTest : public ColourTest {
protected:
  void SetUp() override {
    ColourTest::SetUp();
    gList = {{9, {{0, 65535, 65535}, {65535, 0, 0, 0}, true}},      // cyan
             {10, {{65535, 0, 0}, {0, 0, 0, 0}, false}},             // red, CMYK from the host's conversion
             {11, {{20000, 30000, 40000}, {40000, 0, 0, 0}, true}}};
    gNames = {{"Cyan", 9}, {"Red", 10}, {"Odd", 11}};
    const HostColourHooks hooks = {Id, Rgb, Cmyk, Convert};
    SetHostColourHooks(&hooks);
  }
  void TearDown() override {
    SetHostColourHooks(nullptr);
    ColourTest::TearDown();
  }
};

std::vector<int> StoredCMYK(const CColorInfo& c) {
  UInt16 v[4];
  c.GetCMYK(v[0], v[1], v[2], v[3], false);
  return {v[0], v[1], v[2], v[3]};
}
std::vector<int> RGBOf(const CColorInfo& c) {
  UInt16 v[3];
  c.GetRGB(v[0], v[1], v[2]);
  return {v[0], v[1], v[2]};
}

}  // namespace

TEST_F(HostColourTest, ColoursByIdAtAShade) {
  CColorInfo c;
  GetColorInfo(8, 1.0, &c, kImageModeCMYKColor);  // registration: 65534 ink on every plate
  EXPECT_EQ(CColorInfo::kCMYKFlag, c.GetColorFlags());
  EXPECT_EQ((std::vector<int>{1, 1, 1, 1}), StoredCMYK(c));
  GetColorInfo(9, 0.5, &c, kImageModeCMYKColor);  // trunc(65535 * 0.5) = 32767 of cyan
  EXPECT_EQ((std::vector<int>{32768, 65535, 65535, 65535}), StoredCMYK(c));
  GetColorInfo(9, 0.5, &c, kImageModeRGBColor);  // 65535 - trunc(65535 * 0.5) for the red 0
  EXPECT_EQ(CColorInfo::kRGBFlag, c.GetColorFlags());
  EXPECT_EQ((std::vector<int>{32768, 65535, 65535}), RGBOf(c));
  GetColorInfo(9, 0.0, &c, kImageModeDefault);
  EXPECT_EQ(CColorInfo::kRGBFlag | CColorInfo::kCMYKFlag, c.GetColorFlags());
  EXPECT_EQ((std::vector<int>{65535, 65535, 65535}), RGBOf(c));
  EXPECT_EQ((std::vector<int>{65535, 65535, 65535, 65535}), StoredCMYK(c));
  // Without a CMYK record the host's conversion of the RGB gives the inks.
  GetColorInfo(10, 1.0, &c, kImageModeCMYKColor);
  EXPECT_EQ((std::vector<int>{65535, 0, 0, 65535}), StoredCMYK(c));
}

TEST_F(HostColourTest, ShadesAboveOneStopAtFullInk) {
  EXPECT_EQ(65535, ShadeInk(40000, 2.0));  // not the low 16 bits of 80000
  EXPECT_EQ(0, ShadeRGB(40000, 3.0));
  EXPECT_EQ(20000, ShadeInk(40000, 0.5));
  EXPECT_EQ(0, ShadeInk(40000, -1.0));
  CColorInfo c;
  GetColorInfo(11, 2.0, &c, kImageModeCMYKColor);
  EXPECT_EQ((std::vector<int>{0, 65535, 65535, 65535}), StoredCMYK(c));
}

TEST_F(HostColourTest, ByNameAndShadingAHeldValue) {
  CColorInfo c(1, 2, 3);
  const CColorInfo before = c;
  GetColorInfo(std::string("No such colour"), 1.0, &c, kImageModeRGBColor);
  EXPECT_TRUE(c == before);
  GetColorInfo(std::string("Cyan"), 1.0, &c, kImageModeRGBColor);
  EXPECT_EQ((std::vector<int>{0, 65535, 65535}), RGBOf(c));
  // A Pantone value shaded in the default mode: CMYK and RGB, no inks.
  CColorInfo spot(Ink(0x2020, 0x3130, 0x3043, 0, kDisplayPantoneColorMode));  // '  100C'
  spot.SetUnicodeName(L"Spot");
  ShadeColorInfo(spot, 1.0, kImageModeDefault);
  EXPECT_EQ(CColorInfo::kRGBFlag | CColorInfo::kCMYKFlag, spot.GetColorFlags());
  EXPECT_TRUE(spot.GetInks().empty());
  EXPECT_EQ((std::vector<int>{65535, 65535, 32125, 65535}), StoredCMYK(spot));
  std::wstring name;
  spot.GetUnicodeName(name);
  EXPECT_EQ(L"Spot", name);
  CColorInfo half(0, 0, 0, 255, true);  // full black ink
  ShadeColorInfo(half, 0.5, kImageModeCMYKColor);
  EXPECT_EQ((std::vector<int>{65535, 65535, 65535, 65535 - 32767}), StoredCMYK(half));
}

}  // namespace hostcolours_test
