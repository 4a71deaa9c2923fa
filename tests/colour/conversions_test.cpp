// Row and single-colour conversions.  The formula results are worked out by
// hand from the formulas; HSL, HSV and HSB are judged by Python's colorsys
// over a grid, with this system's truncation and rounding applied to what
// colorsys answers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <vector>

#include "ColourTestSupport.h"
#include "common/OutsideTools.h"
#include "colour/ColorServices.h"
#include "colour/PixelPacking.h"
#include "foundation/CException.h"
#include "pixels/CColorInfo.h"

using colourtest::ColourTest;
using ::testing::HasSubstr;

namespace {

// One CMYK pixel (stored form) through the row conversion without a transform.
std::vector<int> CMYK(unsigned char c, unsigned char m, unsigned char y, unsigned char k) {
  const unsigned char src[4] = {c, m, y, k};
  unsigned char dst[3] = {0, 0, 0};
  ColorServices::CMYKToRGB(src, 1, 1, dst, 1, 1, 1, 1, true, nullptr);
  return {dst[0], dst[1], dst[2]};
}

}  // namespace

TEST_F(ColourTest, FormulasWithoutColorSync) {
  ReportColorSyncAbsent();
  EXPECT_EQ((std::vector<int>{255, 255, 255}), CMYK(255, 255, 255, 255));
  EXPECT_EQ((std::vector<int>{0, 0, 0}), CMYK(255, 255, 255, 0));
  // Cyan alone: dR = 221, dG = 91, dB = 21.
  EXPECT_EQ((std::vector<int>{34, 164, 234}), CMYK(0, 255, 255, 255));
  // Magenta and yellow: dR = 43 + 7, dG = dB = 255.
  EXPECT_EQ((std::vector<int>{205, 0, 0}), CMYK(255, 0, 0, 255));
  EXPECT_EQ((std::vector<int>{1, 0, 0}), CMYK(0, 0, 0, 0));
  // Ink amounts in the source (not inverted) give the same.
  const unsigned char inks[4] = {255, 0, 0, 0};
  unsigned char rgb[3];
  ColorServices::CMYKToRGB(inks, 1, 1, rgb, 1, 1, 1, 1, false, nullptr);
  EXPECT_EQ(34, rgb[0]);
  // The grey form: weights of 34, 164, 234.
  unsigned char grey = 0;
  const unsigned char cyan[4] = {0, 255, 255, 255};
  ColorServices::CMYKToGrayscale(cyan, 1, 1, &grey, 1, 1, 1, 1, true, nullptr);
  EXPECT_EQ((4915 * 34 + 9667 * 164 + 1802 * 234 + 8192) >> 14, grey);
  // The colour value's own conversion uses the same ink-amount formula.
  CColorInfo c(0, 0, 0, 0, true);
  unsigned char r, g, b;
  c.GetRGB(r, g, b);
  EXPECT_EQ(255, r);
}

// 16-bit planes go through the same formula on their high bytes: the low
// bytes (0x5A here) take no part.
TEST_F(ColourTest, SixteenBitFormulasUseTheHighBytes) {
  ReportColorSyncAbsent();
  auto sample = [](unsigned high) { return UInt16((high << 8) | 0x5A); };
  // Stored form (inverted): cyan alone, as in the 8-bit case above.
  const UInt16 cyan[4] = {sample(0), sample(255), sample(255), sample(255)};
  unsigned char rgb[3] = {0, 0, 0};
  ColorServices::CMYK16ToRGB(reinterpret_cast<const unsigned char*>(cyan), 2, 2, rgb, 1, 1, 1, 1, true, nullptr);
  EXPECT_EQ((std::vector<int>{34, 164, 234}), (std::vector<int>{rgb[0], rgb[1], rgb[2]}));
  unsigned char grey = 0;
  ColorServices::CMYK16ToGrayscale(reinterpret_cast<const unsigned char*>(cyan), 2, 2, &grey, 1, 1, 1, 1, true,
                                   nullptr);
  EXPECT_EQ((4915 * 34 + 9667 * 164 + 1802 * 234 + 8192) >> 14, grey);
  // Ink amounts (not inverted): magenta and yellow in full give red 205.
  const UInt16 red[4] = {sample(0), sample(255), sample(255), sample(0)};
  ColorServices::CMYK16ToRGB(reinterpret_cast<const unsigned char*>(red), 2, 2, rgb, 1, 1, 1, 1, false, nullptr);
  EXPECT_EQ((std::vector<int>{205, 0, 0}), (std::vector<int>{rgb[0], rgb[1], rgb[2]}));
}

TEST_F(ColourTest, RGBToCMYKAndGrey) {
  const unsigned char red[3] = {255, 0, 0}, black[3] = {0, 0, 0};
  unsigned char out[4];
  ColorServices::RGBToCMYK(red, 3, 3, 1, out, 1, 1, 1, 1, nullptr);
  EXPECT_EQ((std::vector<int>{255, 0, 0, 255}), std::vector<int>(out, out + 4));
  ColorServices::RGBToCMYK(black, 3, 3, 1, out, 1, 1, 1, 1, nullptr);
  EXPECT_EQ((std::vector<int>{255, 255, 255, 0}), std::vector<int>(out, out + 4));
  try {
    ColorServices::RGBToCMYK(red, 3, 3, 1, out, 1, 1, 1, 0, nullptr);
    ADD_FAILURE();
  } catch (const CException& e) {
    EXPECT_THAT(e.what(), HasSubstr("incoming height illegal"));
  }
  unsigned char grey = 0;
  ColorServices::RGBToGrayscale(red, 3, 3, 1, &grey, 1, 1, 1);
  EXPECT_EQ(76, grey);
  const unsigned char white[3] = {255, 255, 255};
  ColorServices::RGBToGrayscale(white, 3, 3, 1, &grey, 1, 1, 1);
  EXPECT_EQ(255, grey);
  const UInt16 wide[3] = {0x1234, 0xABCD, 0xFF00};
  unsigned char narrow[3];
  ColorServices::RGB48ToRGB(reinterpret_cast<const unsigned char*>(wide), 6, 6, 2, narrow, 3, 3, 1, 1, 1);
  EXPECT_EQ((std::vector<int>{0x12, 0xAB, 0xFF}), std::vector<int>(narrow, narrow + 3));
}

TEST_F(ColourTest, LabFormulasAndTheNeedForAProfile) {
  unsigned char r, g, b;
  ColorServices::LAB2RGB(255, 128, 128, &r, &g, &b);
  EXPECT_EQ((std::vector<int>{255, 255, 255}), (std::vector<int>{r, g, b}));
  ColorServices::LAB2RGB(0, 128, 128, &r, &g, &b);
  EXPECT_EQ((std::vector<int>{0, 0, 0}), (std::vector<int>{r, g, b}));
  labtorgb(255, 128, 128, &r, &g, &b);
  EXPECT_EQ((std::vector<int>{255, 255, 255}), (std::vector<int>{r, g, b}));
  unsigned char L, a, bb;
  rgbtolab(255, 255, 255, &L, &a, &bb);
  EXPECT_EQ(255, L);
  EXPECT_EQ(127, a);  // 128 / 256 of the byte range
  EXPECT_EQ(127, bb);
  const unsigned char lab[3] = {1, 2, 3};
  unsigned char out[3];
  try {
    ColorServices::LabToRGB(lab, 1, 1, out, 1, 1, 1, 1, nullptr);
    ADD_FAILURE();
  } catch (const CException& e) {
    EXPECT_STREQ("ColorServices::LabToRGB really needs a profile to get its job done", e.what());
    EXPECT_EQ(-1, e.error());
  }
  EXPECT_EQ(128.0, clampValTo0To255(0.5));
  EXPECT_EQ(255.0, clampValTo0To255(1.5));
  EXPECT_EQ(0.0, clampValTo0To255(-0.1));
}

TEST_F(ColourTest, HueModelsAgreeWithColorsys) {
  const std::string python = testsupport::SystemPython();
  KELVANE_REQUIRE_TOOL(!python.empty(), "python3");
  // Every 17th level of each component: rgb_to_hls, rgb_to_hsv, and back
  // from a grid of hue, saturation and lightness or value.
  const std::string script =
      "import colorsys\n"
      "L=range(0,256,17)\n"
      "for r in L:\n"
      " for g in L:\n"
      "  for b in L:\n"
      "   h,l,s=colorsys.rgb_to_hls(r/255,g/255,b/255); hv,sv,v=colorsys.rgb_to_hsv(r/255,g/255,b/255)\n"
      "   print('F',r,g,b,repr(h),repr(s),repr(l),repr(hv),repr(sv),repr(v))\n"
      "for h in L:\n"
      " for s in L:\n"
      "  for x in L:\n"
      "   a=colorsys.hls_to_rgb(h/255,x/255,s/255); c=colorsys.hsv_to_rgb(h/255,s/255,x/255)\n"
      "   print('B',h,s,x,*(repr(t) for t in a+c))\n";
  int status = 0;
  const std::string out =
      testsupport::RunCapture(python + " -c \"" + [&] {
        std::string q;
        for (char ch : script) q += (ch == '"' ? std::string("\\\"") : std::string(1, ch));
        return q;
      }() + "\"", &status);
  ASSERT_EQ(0, status);
  std::istringstream lines(out);
  std::string kind;
  int rows = 0;
  // A truncated component may differ by one where colorsys lands within
  // rounding noise of a whole number.
  auto truncated = [](double exact, int ours) {
    const double scaled = exact * 255.0;
    const int t = int(scaled);
    if (ours == t) return true;
    return std::fabs(scaled - std::round(scaled)) < 1e-9 && std::abs(ours - int(std::round(scaled))) <= 1;
  };
  while (lines >> kind) {
    ++rows;
    if (kind == "F") {
      int r, g, b;
      double h, s, l, hv, sv, v;
      lines >> r >> g >> b >> h >> s >> l >> hv >> sv >> v;
      double hh, ss, ll;
      rgb2hsl(r / 255.0, g / 255.0, b / 255.0, hh, ss, ll);
      EXPECT_NEAR(l, ll, 1e-12);
      EXPECT_NEAR(s, ss, 1e-12) << r << " " << g << " " << b;
      if (s > 0) {
        EXPECT_NEAR(h, hh, 1e-12) << r << " " << g << " " << b;
      }
      unsigned char h8, s8, l8;
      ColorServices::RGB2HSL(UInt16(r), UInt16(g), UInt16(b), h8, s8, l8);
      EXPECT_EQ(int(std::floor(l * 255 + 0.5)), l8);
      double hsb[3];
      ColorServices::RGBtoHSB(SInt16(r), SInt16(g), SInt16(b), hsb);
      EXPECT_NEAR(v, hsb[2], 1e-12);
      EXPECT_NEAR(sv, hsb[1], 1e-12);
      if (sv > 0) {
        EXPECT_NEAR(hv, hsb[0], 1e-12);
      }
    } else {
      int h, s, x;
      double t[6];
      lines >> h >> s >> x >> t[0] >> t[1] >> t[2] >> t[3] >> t[4] >> t[5];
      unsigned char r8, g8, b8;
      ColorServices::HSL2RGB(static_cast<unsigned char>(h), static_cast<unsigned char>(s),
                             static_cast<unsigned char>(x), r8, g8, b8);
      EXPECT_TRUE(truncated(t[0], r8) && truncated(t[1], g8) && truncated(t[2], b8))
          << "HSL " << h << " " << s << " " << x << ": " << int(r8) << " " << int(g8) << " " << int(b8);
      HSBtoRGB(h / 255.0, s / 255.0, x / 255.0, r8, g8, b8);
      // colorsys wraps a hue of 1.0 to red as this does.
      EXPECT_TRUE(truncated(t[3], r8) && truncated(t[4], g8) && truncated(t[5], b8))
          << "HSB " << h << " " << s << " " << x << ": " << int(r8) << " " << int(g8) << " " << int(b8);
    }
  }
  EXPECT_EQ(2 * 16 * 16 * 16, rows);
}

TEST_F(ColourTest, IntegerHSVAndItsInverse) {
  unsigned char h, s, v, r, g, b;
  rgbtohsv(255, 0, 0, h, s, v);
  EXPECT_EQ((std::vector<int>{0, 255, 255}), (std::vector<int>{h, s, v}));
  rgbtohsv(0, 255, 0, h, s, v);
  EXPECT_EQ(85, h);  // (131072 * 255 / 6) >> 16
  // Red: f = 0, so t = 255 * (255 - (255 * 65535 >> 16)) = 255, which the
  // rounded division by 255 makes 1.
  hsvtorgb(0, 255, 255, r, g, b);
  EXPECT_EQ((std::vector<int>{255, 1, 0}), (std::vector<int>{r, g, b}));
  hsvtorgb(77, 0, 200, r, g, b);
  EXPECT_EQ((std::vector<int>{200, 200, 200}), (std::vector<int>{r, g, b}));
  // Round trips stay within a few levels over the cube of every 15th level.
  for (int R = 0; R < 256; R += 15)
    for (int G = 0; G < 256; G += 15)
      for (int B = 0; B < 256; B += 15) {
        if (R == G && G == B) continue;
        rgbtohsv(static_cast<unsigned char>(R), static_cast<unsigned char>(G), static_cast<unsigned char>(B), h, s,
                 v);
        hsvtorgb(h, s, v, r, g, b);
        EXPECT_NEAR(R, r, 8);
        EXPECT_NEAR(G, g, 8);
        EXPECT_NEAR(B, b, 8);
      }
}

TEST_F(ColourTest, PackingMasksAndInverts) {
  const unsigned char src[4] = {10, 20, 30, 40};
  unsigned char dst[4] = {9, 9, 9, 9};
  convertPixelFormat(1, 1, src, dst, 4, 4, 1, 1, 4, 4, 0xC0000000u, 4, false);
  EXPECT_EQ((std::vector<int>{10, 20, 0, 0}), std::vector<int>(dst, dst + 4));
  const UInt16 planes[4] = {1, 2, 3, 4};
  std::vector<unsigned char> zeros(16, 7);
  swizzle4Channels(reinterpret_cast<const unsigned char*>(planes), zeros.data(), 1, 2, 2, 2, 0, 8, true);
  EXPECT_EQ(std::vector<unsigned char>(16, 0), zeros);
  const unsigned char lab[3] = {200, 128, 0};
  unsigned char inter[3];
  planarLabToInterleaved(lab, 3, 1, 1, 1, inter, 3);
  EXPECT_EQ((std::vector<int>{200, 0, 128}), std::vector<int>(inter, inter + 3));
}

TEST_F(ColourTest, FastInvertingLoopsEqualAPlainLoop) {
  // Widths 1 to 17, source column strides 1 and 3, aligned and unaligned
  // sources, destination column strides 4 and 3.
  std::vector<unsigned char> src(80);
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<unsigned char>(i * 37 + 11);
  for (SInt32 width = 1; width <= 17; ++width)
    for (SInt32 srcCol : {1, 3})
      for (SInt32 offset : {0, 1})
        for (SInt32 dstCol : {4, 3}) {
          const unsigned char* s = src.data() + 4 + offset;  // vector storage is aligned
          std::vector<unsigned char> fast(size_t(width) * size_t(dstCol) * 2, 0xAA), plain = fast;
          convertPixelFormat(width, 2, s, fast.data(), 20, width * dstCol, 0, 0, srcCol, dstCol, 0xFFFFFFFFu, 1,
                             true);
          for (SInt32 y = 0; y < 2; ++y)
            for (SInt32 x = 0; x < width; ++x)
              plain[size_t(y * width * dstCol + x * dstCol)] = static_cast<unsigned char>(255 - s[y * 20 + x * srcCol]);
          EXPECT_EQ(plain, fast) << width << " " << srcCol << " " << offset << " " << dstCol;
        }
}
