// The layer kernels with wide bodies (normal, darken, lighten, hue,
// saturation, colour, luminosity, multiply, screen, overlay, hard light,
// soft light, colour dodge, colour burn, difference, exclusion, add,
// subtract, linear light, pin light, vivid light, linear burn, linear dodge,
// hard mix, dissolve) on each vector unit the processor offers (the wide
// AVX2 bodies and the SSE2 bodies, selected in turn), against the plain
// reference: every width from 0 to 70 (no block, one, several, with and
// without a remainder), odd and aligned addresses, row padding, every
// channel count from 1 to 5 (grey, RGB, CMYK and multichannel), with and
// without the update flag, at full and partial layer opacity with hidden
// channels, over blocks whose mask or alpha is all 0, all 255 or mixed (the
// shortcuts of the bodies) beside random ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <ostream>
#include <sstream>
#include <string>

#include "BlendCalcs/VectorBodies.h"
#include "BlendReference.h"
#include "BlendTestSupport.h"

namespace blendcalc {
// Names the unit in the messages of the parametrised tests.
void PrintTo(VectorUnit unit, std::ostream* out) { *out << (unit == VectorUnit::kAVX2 ? "AVX2" : "SSE2"); }
}  // namespace blendcalc

namespace vector_bodies_test {

using namespace blendtest;
using blendcalc::VectorUnit;

namespace {

std::string UnitName(VectorUnit unit) { return unit == VectorUnit::kAVX2 ? "AVX2" : "SSE2"; }

// Runs each test on one vector unit and puts the previous choice back.
class VectorBodies : public ::testing::TestWithParam<VectorUnit> {
 protected:
  void SetUp() override {
    previous_ = blendcalc::ActiveVectorUnit();
    if (GetParam() == VectorUnit::kAVX2 && blendcalc::SupportedVectorUnit() != VectorUnit::kAVX2)
      GTEST_SKIP() << "this processor has no AVX2 with FMA; the wide bodies cannot run here";
    ASSERT_EQ(blendcalc::SelectVectorUnit(GetParam()), GetParam());
  }
  void TearDown() override { blendcalc::SelectVectorUnit(previous_); }

 private:
  VectorUnit previous_ = VectorUnit::kSSE2;
};

PixelMode ModeFor(int channels, int blendMode = 0) {
  if (channels == 1) return kImageModeGrayScale;
  if (channels == 3) return kImageModeRGBColor;
  // The component modes convert CMYK through the colour services, which the
  // reference does not model; four planes blend as multichannel there.
  if (channels == 4) return (blendMode >= 3 && blendMode <= 6) ? kImageModeMultichannel : kImageModeCMYKColor;
  return kImageModeMultichannel;
}

// A byte of 0, of 255 or anything, a third each.
uint8_t Biased(std::mt19937& rng) {
  const uint32_t r = rng() % 3;
  return r == 0 ? 0 : r == 1 ? 255 : static_cast<uint8_t>(rng());
}

// Fills one plane row by row in runs of sixteen counted from column 0 (the
// kernels' blocks): a run is all 0, all 255, all one random value, or
// random byte by byte.
template <class At>
void FillInRuns(std::mt19937& rng, int width, int height, At at) {
  for (int y = 0; y < height; ++y)
    for (int x0 = 0; x0 < width; x0 += 16) {
      const uint32_t kind = rng() % 5;
      const uint8_t same = kind == 0 ? 0 : kind == 1 ? 255 : static_cast<uint8_t>(rng());
      for (int x = x0; x < width && x < x0 + 16; ++x) at(x, y) = kind <= 2 ? same : Biased(rng);
    }
}

TEST_P(VectorBodies, EveryWidthAlignmentAndFlagMatchesTheReference) {
  const struct {
    int mode;
    LayerBlendProc proc;
  } modes[] = {{0, blendmodes::normal},       {1, blendmodes::darken},       {2, blendmodes::lighten},
               {3, blendmodes::hue},          {4, blendmodes::saturation},   {5, blendmodes::colour},
               {6, blendmodes::luminosity},   {7, blendmodes::multiply},     {8, blendmodes::screen},
               {10, blendmodes::overlay},     {11, blendmodes::hardlight},   {12, blendmodes::softlight},
               {13, blendmodes::colordodge},  {14, blendmodes::colorburn},   {15, blendmodes::difference},
               {16, blendmodes::exclusion},   {18, blendmodes::add},         {19, blendmodes::subtract},
               {21, blendmodes::linearlight}, {22, blendmodes::pinlight},    {23, blendmodes::vividlight},
               {24, blendmodes::linearburn},  {25, blendmodes::lineardodge}, {26, blendmodes::hardmix}};
  std::mt19937 rng(0x5EED0A72u);
  for (const auto& mode : modes)
    for (int channels = 1; channels <= 5; ++channels)
      for (bool update : {false, true})
        for (int width = 0; width <= 70; ++width) {
          const int height = 1 + static_cast<int>(rng() % 3);
          // Every other case has its buffers at odd addresses and odd row
          // bytes; the others start 16-byte aligned with row bytes a
          // multiple of 16 (the aligned road of the three-channel kernel).
          const bool odd = width % 2 == 0;
          Leads leads;
          int32_t sourcePad = 0, destinationPad = 0;
          if (odd) {
            leads.source = 1 + 2 * static_cast<int32_t>(rng() % 8);
            leads.destination = 1 + 2 * static_cast<int32_t>(rng() % 8);
            leads.mask = static_cast<int32_t>(rng() % 16);
            leads.alpha = static_cast<int32_t>(rng() % 16);
            sourcePad = static_cast<int32_t>(rng() % 8);
            destinationPad = static_cast<int32_t>(rng() % 8);
          } else {
            sourcePad = static_cast<int32_t>(rng() % 8);
            destinationPad = (16 - width % 16) % 16 + 16 * static_cast<int32_t>(rng() % 2);
          }
          LayerCase c(width, height, channels, sourcePad, destinationPad, leads);
          for (int ch = 0; ch < channels; ++ch) {
            FillInRuns(rng, width, height, [&](int x, int y) -> uint8_t& { return c.src.at(x, y, ch); });
            FillInRuns(rng, width, height, [&](int x, int y) -> uint8_t& { return c.dst.at(x, y, ch); });
          }
          FillInRuns(rng, width, height, [&](int x, int y) -> uint8_t& { return c.m(x, y); });
          FillInRuns(rng, width, height, [&](int x, int y) -> uint8_t& { return c.a(x, y); });
          // The bytes beside the pixels (padding and leads) are random too;
          // they must come out as they went in.
          for (auto* bytes : {&c.src.data, &c.dst.data, &c.mask, &c.alpha})
            for (size_t i = 0; i < bytes->size(); ++i)
              if (rng() % 4 == 0) (*bytes)[i] = static_cast<uint8_t>(rng());
          // The layer's opacity and hidden channels matter to overlay only,
          // which applies them itself; the other kernels ignore them.
          const PixelMode pm = ModeFor(channels, mode.mode);
          const int opacity = (rng() & 1) ? 255 : static_cast<int>(rng() % 256);
          c.Bind(pm, opacity);
          // (The reference does not model the component modes' hidden
          // channels.)
          const bool component = mode.mode >= 3 && mode.mode <= 6;
          if (!component && rng() % 4 == 0) c.d.visibleChannels = 0xFFFFFFFFu & ~(0x80000000u >> (rng() % 3));
          LayerCase expected = c;
          expected.Bind(pm, opacity);
          expected.d.visibleChannels = c.d.visibleChannels;
          blendref::Layer(mode.mode, expected, update, pm);
          c.Run(mode.proc, update);
          std::ostringstream where;
          where << UnitName(GetParam()) << " mode " << mode.mode << " channels " << channels << " width " << width
                << " height " << height << " update " << update << " opacity " << opacity << " visible "
                << std::hex << c.d.visibleChannels << std::dec << " leads " << leads.source << "/"
                << leads.destination << "/" << leads.mask << "/" << leads.alpha;
          ASSERT_EQ(c.dst.data, expected.dst.data) << where.str();
          ASSERT_EQ(c.alpha, expected.alpha) << where.str();
          ASSERT_EQ(c.src.data, expected.src.data) << where.str();
          ASSERT_EQ(c.mask, expected.mask) << where.str();
        }
}

// Dissolve takes whole pixels by the pattern of the absolute position:
// every width from 0 to 70 at odd addresses, every channel count, tiles
// placed anywhere (negative positions too), the expectation worked from the
// reference's own hash of the position and the pattern table.
TEST_P(VectorBodies, DissolveTakesThePatternsPixels) {
  std::mt19937 rng(0xD155017Eu);
  const signed char* table = DissolveLookupTable();
  for (int channels = 1; channels <= 5; ++channels)
    for (int width = 0; width <= 70; ++width) {
      const int height = 1 + static_cast<int>(rng() % 3);
      Leads leads;
      leads.source = static_cast<int32_t>(rng() % 16);
      leads.destination = 1 + 2 * static_cast<int32_t>(rng() % 8);
      leads.mask = static_cast<int32_t>(rng() % 16);
      leads.alpha = static_cast<int32_t>(rng() % 16);
      LayerCase c(width, height, channels, static_cast<int32_t>(rng() % 5), static_cast<int32_t>(rng() % 5), leads);
      for (auto& v : c.src.data) v = static_cast<uint8_t>(rng());
      for (auto& v : c.dst.data) v = static_cast<uint8_t>(rng());
      for (auto& v : c.alpha) v = static_cast<uint8_t>(rng());
      FillInRuns(rng, width, height, [&](int x, int y) -> uint8_t& { return c.m(x, y); });
      c.Bind(ModeFor(channels));
      const int left = static_cast<int>(rng() % 4000) - 2000, top = static_cast<int>(rng() % 4000) - 2000;
      c.d.left = left;
      c.d.top = top;
      LayerCase expected = c;
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
          const int m = expected.m(x, y);
          if (m == 0 || static_cast<uint8_t>(table[blendref::DissolvePosition(left + x, top + y)]) > m) continue;
          expected.a(x, y) = 255;
          for (int ch = 0; ch < channels; ++ch) expected.dst.at(x, y, ch) = expected.src.at(x, y, ch);
        }
      c.Run(blendmodes::dissolve, (rng() & 1) != 0);
      std::ostringstream where;
      where << UnitName(GetParam()) << " channels " << channels << " width " << width << " height " << height
            << " at " << left << "," << top;
      ASSERT_EQ(c.dst.data, expected.dst.data) << where.str();
      ASSERT_EQ(c.alpha, expected.alpha) << where.str();
    }
}

// The worked pixels of the sixteen-pixel kernels, in the second block of a
// row of 33 (two blocks and one remainder pixel), worked by hand:
// B[v][a] = 255 - min(255, floor((255 - v) 255 / a + 0.5)).
TEST_P(VectorBodies, WorkedPixelsOfTheSecondBlockAndTheRemainder) {
  const LayerBlendProc procs[] = {blendmodes::normal, blendmodes::darken, blendmodes::lighten};
  for (LayerBlendProc proc : procs) {
    LayerCase c(33, 1, 4, 0, 0, Leads{3, 5, 7, 9});
    for (int x = 0; x < 33; ++x)
      for (int ch = 0; ch < 4; ++ch) {
        c.src.at(x, 0, ch) = 50;
        c.dst.at(x, 0, ch) = 100;
      }
    // Body, mask 0, alpha 10: t = 255 - <155 * 10> = 249; B[249][10] =
    // 255 - round(1530 / 10) = 102, alpha kept.
    c.m(17, 0) = 0, c.a(17, 0) = 10;
    // Remainder, mask 0: untouched.
    c.m(32, 0) = 0, c.a(32, 0) = 10;
    // Body, alpha 0 and mask 0: B[255][0] = 0.
    c.m(18, 0) = 0, c.a(18, 0) = 0;
    // Body, alpha 100 and mask 200: 100 + <31,000> = 100 + 122 = 222.
    c.m(19, 0) = 200, c.a(19, 0) = 100;
    // Body, alpha 255 and mask 255: normal gives S, darken min(S, D) = 50,
    // lighten max(S, D) = 100.
    c.m(20, 0) = 255, c.a(20, 0) = 255;
    c.Bind(kImageModeCMYKColor);
    c.Run(proc, true);
    EXPECT_EQ(c.dst.at(17, 0, 0), 102);
    EXPECT_EQ(c.dst.at(17, 0, 3), 102);
    EXPECT_EQ(c.a(17, 0), 10);
    EXPECT_EQ(c.dst.at(32, 0, 1), 100);
    EXPECT_EQ(c.a(32, 0), 10);
    EXPECT_EQ(c.dst.at(18, 0, 2), 0);
    EXPECT_EQ(c.a(19, 0), 222);
    EXPECT_EQ(c.dst.at(20, 0, 0), proc == blendmodes::lighten ? 100 : 50);
    EXPECT_EQ(c.a(20, 0), 255);
    // The same gain in the remainder truncates: 100 + floor(31,000 / 255)
    // = 221.
    LayerCase r(33, 1, 4);
    r.m(32, 0) = 200, r.a(32, 0) = 100;
    r.Bind(kImageModeCMYKColor);
    r.Run(proc, true);
    EXPECT_EQ(r.a(32, 0), 221);
  }
}

// Over a transparent composite, normal with mask 255 gives exactly the
// source and alpha 255 in the blocks and the remainder alike; over an opaque
// one a mask of 0 everywhere changes nothing (the sixteen-pixel bodies write
// masked-out pixels too, but through column 255, the identity); on every
// channel count and flag.
TEST_P(VectorBodies, FullMaskCopiesAndEmptyMaskKeeps) {
  std::mt19937 rng(0xC0FFEEu);
  for (int channels = 1; channels <= 5; ++channels)
    for (bool update : {false, true}) {
      LayerCase full(37, 2, channels, 1, 3, Leads{1, 2, 3, 4});
      for (auto& v : full.src.data) v = static_cast<uint8_t>(rng());
      for (auto& v : full.dst.data) v = static_cast<uint8_t>(rng());
      for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 37; ++x) full.m(x, y) = 255, full.a(x, y) = 0;
      LayerCase empty = full;
      for (auto& v : empty.mask) v = 0;
      for (auto& v : empty.alpha) v = 255;
      full.Bind(ModeFor(channels));
      empty.Bind(ModeFor(channels));
      const LayerCase before = empty;
      full.Run(blendmodes::normal, update);
      empty.Run(blendmodes::normal, update);
      for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 37; ++x) {
          for (int ch = 0; ch < channels; ++ch)
            ASSERT_EQ(full.dst.at(x, y, ch), full.src.at(x, y, ch))
                << UnitName(GetParam()) << " channels " << channels << " update " << update << " at " << x;
          ASSERT_EQ(full.a(x, y), update ? 255 : 0) << UnitName(GetParam()) << " at " << x;
        }
      EXPECT_EQ(empty.dst.data, before.dst.data) << UnitName(GetParam()) << " channels " << channels;
      EXPECT_EQ(empty.alpha, before.alpha) << UnitName(GetParam()) << " channels " << channels;
    }
}

INSTANTIATE_TEST_SUITE_P(Units, VectorBodies, ::testing::Values(VectorUnit::kSSE2, VectorUnit::kAVX2),
                         [](const ::testing::TestParamInfo<VectorUnit>& info) { return UnitName(info.param); });

// The wide bodies turn results back under the new alpha on the lanes:
// every entry of the black and white tables and every truncated quotient
// (of the value, and of its distance from white) must come out as its
// defining formula gives it, worked in double precision here.
TEST(WideBodies, ConversionLanesEqualTheirFormulas) {
  if (blendcalc::SupportedVectorUnit() != VectorUnit::kAVX2)
    GTEST_SKIP() << "this processor has no AVX2 with FMA; the wide bodies cannot run here";
  const char* names[] = {"B", "W", "quotient", "quotient from white"};
  for (int conversion = 0; conversion < 4; ++conversion)
    for (int r = 0; r < 256; ++r)
      for (int a0 = 0; a0 < 256; a0 += 16) {
        unsigned char rs[16], as[16], out[16];
        for (int i = 0; i < 16; ++i) rs[i] = static_cast<unsigned char>(r), as[i] = static_cast<unsigned char>(a0 + i);
        blendcalc::wide::ConversionLanes(conversion, rs, as, out);
        for (int i = 0; i < 16; ++i) {
          const int a = a0 + i;
          int expected = 0;
          if (a > 0 && conversion == 0)
            expected = 255 - std::min(255, static_cast<int>(std::floor(255.0 * (255 - r) / a + 0.5)));
          if (a > 0 && conversion == 1) expected = std::min(255, static_cast<int>(std::floor(255.0 * r / a + 0.5)));
          if (a > 0 && conversion == 2) expected = std::min(255, 255 * r / a);
          if (conversion == 3) expected = a == 0 ? 255 : 255 - std::min(255, 255 * (255 - r) / a);
          ASSERT_EQ(out[i], expected) << names[conversion] << "[" << r << "][" << a << "]";
        }
      }
}

// The component modes on CMYK blend RGB rows converted from the planes and
// back; the wide conversions against their formulas, worked here: RGB =
// floor(C K / 255 + 0.5) for every (C, K), and back K = max(R, G, B), C =
// min(255, floor((255 R + floor(K / 2)) / K)) (255 for K = 0) on random
// colours, greys and black, only where the mask is not 0.
TEST(WideBodies, CMYKConversionsEqualTheirFormulas) {
  if (blendcalc::SupportedVectorUnit() != VectorUnit::kAVX2)
    GTEST_SKIP() << "this processor has no AVX2 with FMA; the wide bodies cannot run here";
  for (int c = 0; c < 256; ++c)
    for (int k0 = 0; k0 < 256; k0 += 16) {
      unsigned char cmyk[4 * 16], rgb[3 * 16];
      for (int i = 0; i < 16; ++i) {
        for (int p = 0; p < 3; ++p) cmyk[p * 16 + i] = static_cast<unsigned char>(c);
        cmyk[3 * 16 + i] = static_cast<unsigned char>(k0 + i);
      }
      blendcalc::wide::CMYKRowToRGB(cmyk, 16, rgb, 16, 16);
      for (int i = 0; i < 16; ++i)
        for (int p = 0; p < 3; ++p)
          ASSERT_EQ(rgb[p * 16 + i], static_cast<int>(std::floor(c * (k0 + i) / 255.0 + 0.5))) << c << " " << k0 + i;
    }
  std::mt19937 rng(0xC3A7u);
  for (int round = 0; round < 20000; ++round) {
    unsigned char rgb[3 * 16], cmyk[4 * 16], mask[16];
    for (int i = 0; i < 16; ++i) {
      const uint32_t kind = rng() % 4;
      const uint8_t grey = static_cast<uint8_t>(rng());
      for (int p = 0; p < 3; ++p) rgb[p * 16 + i] = kind == 0 ? 0 : kind == 1 ? grey : static_cast<uint8_t>(rng());
      mask[i] = rng() % 5 == 0 ? 0 : static_cast<uint8_t>(1 + rng() % 255);
    }
    for (auto& v : cmyk) v = static_cast<uint8_t>(rng());
    unsigned char before[4 * 16];
    std::copy(std::begin(cmyk), std::end(cmyk), before);
    blendcalc::wide::RGBRowToCMYK(rgb, 16, cmyk, 16, mask, 16);
    for (int i = 0; i < 16; ++i) {
      const int r[3] = {rgb[i], rgb[16 + i], rgb[32 + i]};
      const int k = std::max({r[0], r[1], r[2]});
      for (int p = 0; p < 4; ++p) {
        int expected = before[p * 16 + i];
        if (mask[i] != 0) expected = p == 3 ? k : k == 0 ? 255 : std::min(255, (255 * r[p] + k / 2) / k);
        ASSERT_EQ(cmyk[p * 16 + i], expected) << "RGB " << r[0] << "," << r[1] << "," << r[2] << " plane " << p;
      }
    }
  }
}

// The component modes on CMYK, whose colour goes through those conversions,
// give the same bytes on both vector units (the SSE2 one converts pixel by
// pixel), over every width from 0 to 70, both flags and odd addresses.
TEST(WideBodies, ComponentModesOnCMYKMatchTheFallback) {
  if (blendcalc::SupportedVectorUnit() != VectorUnit::kAVX2)
    GTEST_SKIP() << "this processor has no AVX2 with FMA; the wide bodies cannot run here";
  const VectorUnit previous = blendcalc::ActiveVectorUnit();
  const LayerBlendProc procs[] = {blendmodes::hue, blendmodes::saturation, blendmodes::colour, blendmodes::luminosity};
  std::mt19937 rng(0xC0C0Au);
  for (int mode = 0; mode < 4; ++mode)
    for (bool update : {false, true})
      for (int width = 0; width <= 70; ++width) {
        const int height = 1 + static_cast<int>(rng() % 2);
        LayerCase c(width, height, 4, static_cast<int32_t>(rng() % 4), static_cast<int32_t>(rng() % 4),
                    Leads{1, 3, 5, 7});
        for (auto& v : c.src.data) v = static_cast<uint8_t>(rng());
        for (auto& v : c.dst.data) v = static_cast<uint8_t>(rng());
        FillInRuns(rng, width, height, [&](int x, int y) -> uint8_t& { return c.m(x, y); });
        FillInRuns(rng, width, height, [&](int x, int y) -> uint8_t& { return c.a(x, y); });
        c.Bind(kImageModeCMYKColor);
        LayerCase fallback = c;
        fallback.Bind(kImageModeCMYKColor);
        blendcalc::SelectVectorUnit(VectorUnit::kSSE2);
        fallback.Run(procs[mode], update);
        blendcalc::SelectVectorUnit(VectorUnit::kAVX2);
        c.Run(procs[mode], update);
        blendcalc::SelectVectorUnit(previous);
        ASSERT_EQ(c.dst.data, fallback.dst.data) << "mode " << mode << " update " << update << " width " << width;
        ASSERT_EQ(c.alpha, fallback.alpha) << "mode " << mode << " update " << update << " width " << width;
      }
}

}  // namespace

}  // namespace vector_bodies_test
