// The sixteen-pixel runs of the layer kernels against the plain reference:
// every (D, S) pair of every layer mode on 1, 3 and 4 channels, under a mask
// that visits 0, 1, 254, 255 and random values, at full and partial layer
// opacity, with and without the update flag, over an alpha that is 255 but
// for a few bytes (opaque runs beside the others) and over an alpha of 0,
// 255 and everything between (runs over any alpha).
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <sstream>

#include "BlendCalcs/OpaqueRuns.h"
#include "BlendReference.h"
#include "BlendTestSupport.h"

using namespace blendtest;

namespace {

PixelMode PixelModeFor(int channels, int blendMode) {
  if (channels == 1) return kImageModeGrayScale;
  if (channels == 3) return kImageModeRGBColor;
  // The component modes convert CMYK through the colour services, which
  // the reference does not model; four planes blend as multichannel there.
  return (blendMode >= 3 && blendMode <= 6) ? kImageModeMultichannel : kImageModeCMYKColor;
}

TEST(OpaqueRuns, EveryPairMatchesTheReference) {
  const int layerModes[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15, 16, 18, 19, 21, 22, 23, 24, 25, 26};
  std::mt19937 rng(0x0FA0E5u);
  for (int mode : layerModes)
    for (int channels : {1, 3, 4})
      for (bool update : {false, true})
        for (int opacity : {255, 100})
          for (bool mostlyOpaque : {true, false}) {
          // D along the rows, S along the columns; the other channels see
          // shifted pairs.
          LayerCase c(256, 256, channels);
          for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x) {
              for (int ch = 0; ch < channels; ++ch) {
                c.src.at(x, y, ch) = static_cast<uint8_t>(x + 77 * ch);
                c.dst.at(x, y, ch) = static_cast<uint8_t>(y + 31 * ch);
              }
              const uint32_t r = rng() % 16;
              c.m(x, y) = r == 0 ? 0 : r == 1 ? 1 : r == 2 ? 254 : r < 9 ? 255 : static_cast<uint8_t>(rng());
              const uint32_t q = rng() % 97;
              if (mostlyOpaque) c.a(x, y) = q == 0 ? static_cast<uint8_t>(rng()) : 255;
              else c.a(x, y) = q < 20 ? 0 : q < 40 ? 255 : static_cast<uint8_t>(rng());
            }
          const PixelMode pm = PixelModeFor(channels, mode);
          c.Bind(pm, opacity);
          LayerCase expected = c;
          expected.Bind(pm, opacity);
          blendref::Layer(mode, expected, update, pm);
          c.Run(LayerBlendProcFor(mode), update);
          std::ostringstream where;
          where << "mode " << mode << " channels " << channels << " update " << update << " opacity " << opacity
                << " mostly opaque " << mostlyOpaque;
          ASSERT_EQ(c.dst.data, expected.dst.data) << where.str();
          ASSERT_EQ(c.alpha, expected.alpha) << where.str();
          }
}

// The effect-colour kernels in runs over an opaque composite: every mode
// with a reference, on 1, 3 and 4 channels, in every variant, over rows of
// 256 pixels whose alpha is 255 but for a few bytes.
TEST(OpaqueRuns, EffectKernelsMatchTheReference) {
  const struct {
    int mode;
    EffectBlendProc proc;
  } modes[] = {{0, fxblendmodes::normal},      {1, fxblendmodes::darken},     {2, fxblendmodes::lighten},
               {3, fxblendmodes::hue},         {4, fxblendmodes::saturation}, {5, fxblendmodes::colour},
               {6, fxblendmodes::luminosity},  {7, fxblendmodes::multiply},   {8, fxblendmodes::screen},
               {10, fxblendmodes::overlay},    {11, fxblendmodes::hardlight}, {12, fxblendmodes::softlight},
               {13, fxblendmodes::colordodge}, {14, fxblendmodes::colorburn}, {15, fxblendmodes::difference},
               {16, fxblendmodes::exclusion},  {21, fxblendmodes::linearlight}, {22, fxblendmodes::pinlight},
               {23, fxblendmodes::vividlight}, {24, fxblendmodes::linearburn}, {25, fxblendmodes::lineardodge}};
  std::mt19937 rng(0xEFFEC7u);
  for (const auto& mode : modes)
    for (int channels : {1, 3, 4}) {
      if (mode.mode >= 3 && mode.mode <= 6 && channels == 4) continue;  // through the colour services
      for (int variant = 0; variant < 4; ++variant)
        for (int opacity : {255, 200}) {
          EffectCase e(256, 24, channels);
          for (auto& v : e.dst.data) v = static_cast<uint8_t>(rng());
          for (auto& v : e.matte) {
            const uint32_t r = rng() % 8;
            v = r == 0 ? 0 : r == 1 ? 255 : r == 2 ? 1 : static_cast<uint8_t>(rng());
          }
          for (auto& v : e.mask) v = static_cast<uint8_t>(rng() % 4 == 0 ? 255 : rng() % 4 == 0 ? 0 : rng());
          for (auto& v : e.alpha) v = rng() % 61 == 0 ? static_cast<uint8_t>(rng()) : 255;
          for (auto& v : e.colour) v = static_cast<uint8_t>(rng());
          // Variants: matte, no matte, knock-out, graded knock-out.
          const UInt32 flags = variant == 2 ? 1u : variant == 3 ? 3u : 0u;
          const bool withMatte = variant != 1;
          EffectCase expected = e;
          blendref::Effect(mode.mode, expected, opacity, flags, withMatte);
          e.Run(mode.proc, opacity, flags, withMatte);
          std::ostringstream where;
          where << "effect mode " << mode.mode << " channels " << channels << " variant " << variant << " opacity "
                << opacity;
          ASSERT_EQ(e.dst.data, expected.dst.data) << where.str();
          ASSERT_EQ(e.alpha, expected.alpha) << where.str();
        }
    }
}

#if defined(__SSE2__)
// The runs compute the conversion tables' entries from their formula; every
// entry of both tables, as InitCalcs built them, must come out.
TEST(OpaqueRuns, LaneConversionsEqualTheTables) {
  InitCalcs();
  const unsigned char* black = BlackWorldTable();
  const unsigned char* white = WhiteWorldTable();
  ASSERT_NE(black, nullptr);
  ASSERT_NE(white, nullptr);
  for (int n = 0; n < 256; ++n)
    for (int a = 0; a < 256; a += 8) {
      const __m128i nv = _mm_set1_epi16(static_cast<short>(n));
      const __m128i av = _mm_setr_epi16(static_cast<short>(a), static_cast<short>(a + 1), static_cast<short>(a + 2),
                                        static_cast<short>(a + 3), static_cast<short>(a + 4),
                                        static_cast<short>(a + 5), static_cast<short>(a + 6),
                                        static_cast<short>(a + 7));
      alignas(16) uint16_t b[8], w[8], r[8], rw[8];
      _mm_store_si128(reinterpret_cast<__m128i*>(b), blendcalc::v16::BlackWorld(nv, av));
      _mm_store_si128(reinterpret_cast<__m128i*>(r),
                      blendcalc::v16::BlackWorldBy(nv, blendcalc::v16::ReciprocalOf(av)));
      _mm_store_si128(reinterpret_cast<__m128i*>(rw),
                      blendcalc::v16::WhiteWorldBy(nv, blendcalc::v16::ReciprocalOf(av)));
      _mm_store_si128(reinterpret_cast<__m128i*>(w), blendcalc::v16::WhiteWorld(nv, av));
      for (int i = 0; i < 8; ++i) {
        ASSERT_EQ(b[i], black[n * 256 + a + i]) << "B[" << n << "][" << a + i << "]";
        ASSERT_EQ(w[i], white[n * 256 + a + i]) << "W[" << n << "][" << a + i << "]";
        ASSERT_EQ(r[i], black[n * 256 + a + i]) << "B[" << n << "][" << a + i << "] by the reciprocal";
        ASSERT_EQ(rw[i], white[n * 256 + a + i]) << "W[" << n << "][" << a + i << "] by the reciprocal";
      }
    }
}
#endif

}  // namespace
