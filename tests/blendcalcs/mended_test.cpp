// Behaviour that keeps colours and alphas sound where a plain reading of
// the rules would lose them: effect colours over partly transparent pixels,
// CMYK and Lab round trips of untouched pixels, a white dodge divisor, and
// the CMYK component blend under a failed allocation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "BlendCalcs/BlendColour.h"
#include "BlendTestSupport.h"
#include "foundation/CException.h"
#include "toolbox/testing.h"

using namespace blendtest;

namespace {

// Pixels an effect rewrites with coverage 0 (graded knock-out under a full
// mask) over alpha 128 keep their colour within one level.
TEST(Mended, EffectColoursOverPartlyTransparentPixelsKeepTheirColour) {
  const EffectBlendProc procs[] = {fxblendmodes::colordodge, fxblendmodes::overlay, fxblendmodes::hardlight,
                                   fxblendmodes::hue,        fxblendmodes::saturation, fxblendmodes::colour,
                                   fxblendmodes::luminosity, fxblendmodes::colorburn};
  for (auto proc : procs) {
    EffectCase e(256, 1, 3);
    for (int x = 0; x < 256; ++x) {
      for (int ch = 0; ch < 3; ++ch) e.dst.at(x, 0, ch) = static_cast<uint8_t>(x);
      e.mt(x, 0) = 200, e.mk(x, 0) = 255, e.a(x, 0) = 128;
    }
    e.colour = {10, 200, 90, 0};
    e.Run(proc, 255, 3);
    for (int x = 0; x < 256; ++x) {
      EXPECT_EQ(e.a(x, 0), 128 + 127 * 200 / 255);
      // Hard light stores a value of 1 as 0, also a premultiplied 1.
      const int tolerance = proc == fxblendmodes::hardlight && x <= 3 ? 3 : 1;
      for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(e.dst.at(x, 0, ch), x, tolerance) << x;
    }
  }
}

TEST(Mended, EffectColourDodgeOverHalfAlphaIsAColourForThatAlpha) {
  // Dodge of 100 over alpha 128 by colour 155 at full coverage: the value
  // premultiplied by the old alpha, dodged, and turned back: about the
  // opaque dodge of 100 (160), not the premultiplied 80.
  EffectCase e(1, 1, 1);
  e.dst.at(0, 0, 0) = 100;
  e.a(0, 0) = 128;
  e.colour[0] = 155;
  e.mt(0, 0) = 255;
  e.Run(fxblendmodes::colordodge, 255, 0);
  EXPECT_NEAR(e.dst.at(0, 0, 0), 100 * 255 / 100, 2);
}

TEST(Mended, WhiteDodgeDivisorIsDefinedEverywhere) {
  for (int D = 0; D < 256; ++D)
    for (int m : {0, 1, 128, 255}) {
      LayerCase c(1, 1, 1);
      c.src.at(0, 0, 0) = 255;
      c.dst.at(0, 0, 0) = static_cast<uint8_t>(D);
      c.m(0, 0) = static_cast<uint8_t>(m);
      c.Bind();
      c.Run(blendmodes::colordodge, false);
      const int expected = D == 0 ? 0 : D + (255 - D) * m / 255;
      ASSERT_EQ(c.dst.at(0, 0, 0), expected) << D << "," << m;
      EffectCase i(1, 1, 1);
      i.dst.at(0, 0, 0) = static_cast<uint8_t>(D);
      i.colour[0] = 255;
      i.mt(0, 0) = static_cast<uint8_t>(m);
      i.mk(0, 0) = 1;
      i.RunInner(fxblendmodes::ovrcolordodge, 255, false);
      ASSERT_EQ(i.dst.at(0, 0, 0), expected);
    }
}

TEST(Mended, FourChannelInnerDodgeWorksOnTheCMYKPlanes) {
  EffectCase e(2, 1, 4);
  for (int ch = 0; ch < 4; ++ch) {
    e.dst.at(0, 0, ch) = static_cast<uint8_t>(60 + 40 * ch);
    e.dst.at(1, 0, ch) = static_cast<uint8_t>(61 + 40 * ch);
    e.colour[static_cast<size_t>(ch)] = static_cast<uint8_t>(100);
  }
  e.mt(0, 0) = 255, e.mk(0, 0) = 255;
  e.mt(1, 0) = 0, e.mk(1, 0) = 255;  // coverage 0: untouched
  e.RunInner(fxblendmodes::ovrcolordodge, 255, false);
  for (int ch = 0; ch < 4; ++ch) {
    EXPECT_EQ(e.dst.at(0, 0, ch), std::min(255, (60 + 40 * ch) * 255 / 155));
    EXPECT_EQ(e.dst.at(1, 0, ch), 61 + 40 * ch);
  }
}

TEST(Mended, CMYKComponentEffectsLeaveUntouchedPixelsExactly) {
  for (bool innerFamily : {false, true}) {
    EffectCase e(3, 2, 4);
    for (auto& v : e.dst.data) v = static_cast<uint8_t>(37 + (&v - e.dst.data.data()) * 11 % 200);
    const auto before = e.dst.data;
    e.colour = {20, 240, 130, 200};
    e.mt(1, 1) = 255, e.mk(1, 1) = 255;
    if (innerFamily) e.RunInner(fxblendmodes::ovrcolour, 255, false);
    else e.Run(fxblendmodes::colour, 255, 0);
    int changed = 0;
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x)
        for (int ch = 0; ch < 4; ++ch) {
          const size_t i = static_cast<size_t>(ch * e.dst.planeBytes + y * e.dst.rowBytes + x);
          if (x == 1 && y == 1) changed += e.dst.data[i] != before[i];
          else EXPECT_EQ(e.dst.data[i], before[i]) << x << "," << y << "," << ch;
        }
    EXPECT_GT(changed, 0);
  }
}

TEST(Mended, CMYKComponentLayerBlendRoundTripsOnlyCoveredPixels) {
  LayerCase c(4, 1, 4);
  for (int x = 0; x < 4; ++x)
    for (int ch = 0; ch < 4; ++ch) {
      c.src.at(x, 0, ch) = static_cast<uint8_t>(30 + 50 * ch);
      c.dst.at(x, 0, ch) = static_cast<uint8_t>(200 - 30 * ch + x);
    }
  c.m(0, 0) = 255;
  c.Bind(kImageModeCMYKColor);
  const auto before = c.dst.data;
  c.Run(blendmodes::hue, true);
  for (int x = 1; x < 4; ++x)
    for (int ch = 0; ch < 4; ++ch) EXPECT_EQ(c.dst.at(x, 0, ch), before[static_cast<size_t>(ch * c.dst.planeBytes + x)]);
  // The covered pixel holds the blend of the RGB forms, turned back: its RGB
  // form is the hue result on the RGB forms of both pixels.
  unsigned char s[4], d[4], rgb[3], got[4], gotRGB[3];
  for (int ch = 0; ch < 4; ++ch) s[ch] = c.src.at(0, 0, ch), d[ch] = before[static_cast<size_t>(ch * c.dst.planeBytes)], got[ch] = c.dst.at(0, 0, ch);
  blendcolour::CMYKToRGB(d, rgb);
  blendcolour::CMYKToRGB(got, gotRGB);
  unsigned char srgb[3];
  blendcolour::CMYKToRGB(s, srgb);
  // Hue over an opaque pixel keeps the backdrop's luminosity.
  const int lumBefore = (4915 * rgb[0] + 9667 * rgb[1] + 1802 * rgb[2] + 8192) >> 14;
  const int lumAfter = (4915 * gotRGB[0] + 9667 * gotRGB[1] + 1802 * gotRGB[2] + 8192) >> 14;
  EXPECT_NEAR(lumAfter, lumBefore, 2);
}

TEST(Mended, CMYKComponentLayerBlendTouchesNothingWhenMemoryFails) {
  // Either of the blend's two scratch rows failing.
  for (int n = 1; n <= 2; ++n) {
    LayerCase c(4, 2, 4);
    for (auto& v : c.dst.data) v = 99;
    for (auto& v : c.src.data) v = 10;
    for (auto& v : c.mask) v = 200;
    for (auto& v : c.alpha) v = 50;
    c.Bind(kImageModeCMYKColor);
    const auto dst = c.dst.data;
    const auto alpha = c.alpha;
    tbtest::FailNthAllocation(n);
    EXPECT_THROW(c.Run(blendmodes::colour, true), CLoggingException) << n;
    tbtest::Reset();
    EXPECT_EQ(c.dst.data, dst);
    EXPECT_EQ(c.alpha, alpha);
  }
}

TEST(Mended, LabDodgeKeepsUncoveredPixelsAndStoresTheAlpha) {
  LayerCase c(3, 1, 3);
  for (int x = 0; x < 3; ++x)
    for (int ch = 0; ch < 3; ++ch) {
      c.src.at(x, 0, ch) = static_cast<uint8_t>(ch == 0 ? 200 : 140);
      c.dst.at(x, 0, ch) = static_cast<uint8_t>(ch == 0 ? 100 + x : 120 + 3 * ch);
    }
  c.m(1, 0) = 255;
  c.a(1, 0) = 90;
  c.a(0, 0) = 90;
  c.Bind(kImageModeLabColor);
  const auto before = c.dst.data;
  c.Run(blendmodes::colordodge, true);
  EXPECT_EQ(c.a(1, 0), 255);
  EXPECT_EQ(c.a(0, 0), 90);
  for (int x : {0, 2})
    for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(c.dst.at(x, 0, ch), before[static_cast<size_t>(ch * c.dst.planeBytes + x)]);
  EXPECT_GT(c.dst.at(1, 0, 0), 101);  // dodged lighter
}

TEST(Mended, TablesNeverAbsent) {
  // The kernels reach the tables through accessors built on first use; a
  // kernel called before any engine construction still reads full tables.
  EXPECT_EQ(BlackWorldTable()[(128 << 8) | 255], 128);
  EXPECT_EQ(WhiteWorldTable()[(64 << 8) | 128], 128);
}

// A CMYK layer blend of a component mode is the RGB blend of the RGB forms
// (R = C K / 255 rounded), turned back where the mask covers (K the largest
// of R, G, B; C = (R 255 + K / 2) / K, 255 for black): every pixel of a
// random tile, over every alpha, with and without the update flag.
TEST(Mended, CMYKComponentLayerBlendIsTheRGBBlendOfTheRGBForms) {
  const LayerBlendProc procs[] = {blendmodes::hue, blendmodes::saturation, blendmodes::colour, blendmodes::luminosity};
  const int w = 37, h = 5;
  unsigned seed = 12345;
  auto next = [&seed] { return static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 16); };
  auto toRGB = [](int c, int k) { return (c * k + 127) / 255; };
  for (LayerBlendProc proc : procs)
    for (bool update : {false, true}) {
      LayerCase cmyk(w, h, 4, 3, 1);
      LayerCase rgb(w, h, 3);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          for (int ch = 0; ch < 4; ++ch) cmyk.src.at(x, y, ch) = next(), cmyk.dst.at(x, y, ch) = next();
          // Black, white and covered-or-not pixels appear among the random ones.
          if (x == 3) cmyk.dst.at(x, y, 3) = 0;
          if (x == 4) cmyk.src.at(x, y, 3) = 0;
          cmyk.m(x, y) = (x % 5 == 0) ? 0 : next();
          cmyk.a(x, y) = (x % 7 == 0) ? 0 : next();
          for (int ch = 0; ch < 3; ++ch) {
            rgb.src.at(x, y, ch) = static_cast<uint8_t>(toRGB(cmyk.src.at(x, y, ch), cmyk.src.at(x, y, 3)));
            rgb.dst.at(x, y, ch) = static_cast<uint8_t>(toRGB(cmyk.dst.at(x, y, ch), cmyk.dst.at(x, y, 3)));
          }
          rgb.m(x, y) = cmyk.m(x, y);
          rgb.a(x, y) = cmyk.a(x, y);
        }
      const auto before = cmyk.dst.data;
      cmyk.Bind(kImageModeCMYKColor);
      rgb.Bind(kImageModeRGBColor);
      cmyk.Run(proc, update);
      rgb.Run(proc, update);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          SCOPED_TRACE(testing::Message() << "update " << update << " at " << x << "," << y);
          ASSERT_EQ(cmyk.a(x, y), rgb.a(x, y));
          int expected[4];
          if (cmyk.m(x, y) == 0) {
            for (int ch = 0; ch < 4; ++ch)
              expected[ch] = before[static_cast<size_t>(ch * cmyk.dst.planeBytes + y * cmyk.dst.rowBytes + x)];
          } else {
            const int r = rgb.dst.at(x, y, 0), g = rgb.dst.at(x, y, 1), b = rgb.dst.at(x, y, 2);
            const int k = std::max({r, g, b});
            const int c[3] = {r, g, b};
            for (int ch = 0; ch < 3; ++ch) expected[ch] = k == 0 ? 255 : std::min(255, (c[ch] * 255 + k / 2) / k);
            expected[3] = k;
          }
          for (int ch = 0; ch < 4; ++ch) ASSERT_EQ(int(cmyk.dst.at(x, y, ch)), expected[ch]) << "channel " << ch;
        }
    }
}

// The RGB to CMYK formula for every K and every channel value up to K.
TEST(Mended, RGBToCMYKQuotientsForEveryBlackAndValue) {
  for (int k = 0; k < 256; ++k)
    for (int v = 0; v <= k; ++v) {
      unsigned char got[4];
      blendcolour::RGBToCMYK(v, k, 0, got);
      const int want = k == 0 ? 255 : std::min(255, (v * 255 + k / 2) / k);
      const int wantZero = k == 0 ? 255 : 0;
      ASSERT_EQ(int(got[0]), want) << v << " of " << k;
      ASSERT_EQ(int(got[1]), 255) << k;
      ASSERT_EQ(int(got[2]), wantZero) << k;
      ASSERT_EQ(int(got[3]), k);
    }
}

}  // namespace
