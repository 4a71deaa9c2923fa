// The frames of the three kernel families and the worked values of each
// mode, computed by hand from the rules.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <tuple>
#include <vector>

#include "BlendTestSupport.h"

using namespace blendtest;

namespace {

struct Px {
  int value;
  int alpha;
};

// One pixel of one channel through a layer kernel.
Px Layer1(LayerBlendProc proc, int S, int D, int m, int a, bool update, PixelMode mode = kImageModeGrayScale,
          int opacity = 255) {
  LayerCase c(1, 1, 1);
  c.src.at(0, 0, 0) = static_cast<uint8_t>(S);
  c.dst.at(0, 0, 0) = static_cast<uint8_t>(D);
  c.m(0, 0) = static_cast<uint8_t>(m);
  c.a(0, 0) = static_cast<uint8_t>(a);
  c.Bind(mode, opacity);
  c.Run(proc, update);
  return {c.dst.at(0, 0, 0), c.a(0, 0)};
}

// One RGB pixel through a layer kernel.
std::array<int, 4> LayerRGB(LayerBlendProc proc, std::array<int, 3> S, std::array<int, 3> D, int m, int a,
                            bool update) {
  LayerCase c(1, 1, 3);
  for (int i = 0; i < 3; ++i) {
    c.src.at(0, 0, i) = static_cast<uint8_t>(S[static_cast<size_t>(i)]);
    c.dst.at(0, 0, i) = static_cast<uint8_t>(D[static_cast<size_t>(i)]);
  }
  c.m(0, 0) = static_cast<uint8_t>(m);
  c.a(0, 0) = static_cast<uint8_t>(a);
  c.Bind(kImageModeRGBColor);
  c.Run(proc, update);
  return {c.dst.at(0, 0, 0), c.dst.at(0, 0, 1), c.dst.at(0, 0, 2), c.a(0, 0)};
}

TEST(LayerFrame, NormalOnOneThreeAndFourChannels) {
  for (int channels : {1, 2, 3, 4, 5}) {
    for (bool update : {false, true}) {
      // Width 7 keeps the sixteen-pixel kernels in their remainder.
      LayerCase c(7, 3, channels, 2, 5);
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 7; ++x) {
          for (int ch = 0; ch < channels; ++ch) {
            c.src.at(x, y, ch) = static_cast<uint8_t>(30 * x + 7 * ch + y);
            c.dst.at(x, y, ch) = static_cast<uint8_t>(200 - 20 * x + ch);
          }
          c.m(x, y) = y == 0 ? 255 : y == 1 ? 0 : 255;
          c.a(x, y) = y == 2 ? 0 : 255;
        }
      c.Bind();
      const auto before = c.dst.data;
      c.Run(blendmodes::normal, update);
      for (int x = 0; x < 7; ++x)
        for (int ch = 0; ch < channels; ++ch) {
          // Opaque, full mask: the source exactly.
          EXPECT_EQ(c.dst.at(x, 0, ch), c.src.at(x, 0, ch)) << channels << update;
          // Mask 0: nothing changes.
          EXPECT_EQ(c.dst.at(x, 1, ch), before[static_cast<size_t>(ch * c.dst.planeBytes + c.dst.rowBytes + x)]);
          // Over alpha 0, full mask: the source, whatever was there.
          EXPECT_EQ(c.dst.at(x, 2, ch), c.src.at(x, 2, ch));
        }
      for (int x = 0; x < 7; ++x) {
        EXPECT_EQ(c.a(x, 1), 255);
        EXPECT_EQ(c.a(x, 2), update ? 255 : 0) << channels;
      }
    }
  }
}

TEST(LayerFrame, NormalStepsByTheMaskOverAnOpaqueDestination) {
  for (int m : {1, 77, 128, 254}) {
    for (int S : {0, 90, 255}) {
      const int D = 180;
      const int t = (S - D) * m + 128;
      const int expected = D + ((t + (t >> 8)) >> 8);
      for (bool update : {false, true}) {
        EXPECT_EQ(Layer1(blendmodes::normal, S, D, m, 255, update).value, expected);
      }
    }
  }
}

TEST(LayerFrame, AlphaReadAtTheTileOffsetWithinItsBounds) {
  // The alpha plane covers a larger area; the tile starts at (2, 1) in it.
  LayerCase c(3, 2, 1);
  std::vector<uint8_t> alpha(static_cast<size_t>(c.dst.rowBytes * 4), 255);
  c.src.at(0, 0, 0) = 10;
  c.dst.at(0, 0, 0) = 200;
  c.m(0, 0) = 255;
  c.Bind();
  c.s.top = c.d.top = 1;
  c.s.left = c.d.left = 2;
  c.s.bottom = 3;
  c.s.right = 5;
  c.s.alphaBounds = CRect(0, 0, 4, 8);
  c.s.alpha = alpha.data();
  alpha[static_cast<size_t>(1 * c.dst.rowBytes + 2)] = 0;  // the tile's first pixel
  c.Run(blendmodes::normal, true);
  EXPECT_EQ(alpha[static_cast<size_t>(1 * c.dst.rowBytes + 2)], 255);
  EXPECT_EQ(c.dst.at(0, 0, 0), 10);
}

TEST(SixteenPixelKernels, BodyAndRemainderRoundings) {
  // Width 17: one body group and one remainder pixel; four channels with
  // the update flag (normal, darken, lighten) and three without (normal).
  const LayerBlendProc procs[] = {blendmodes::normal, blendmodes::darken, blendmodes::lighten};
  for (LayerBlendProc proc : procs) {
    LayerCase c(17, 1, 4);
    for (int x = 0; x < 17; ++x)
      for (int ch = 0; ch < 4; ++ch) {
        c.src.at(x, 0, ch) = 50;
        c.dst.at(x, 0, ch) = 100;
      }
    c.m(0, 0) = 0, c.a(0, 0) = 10;     // body, mask 0
    c.m(16, 0) = 0, c.a(16, 0) = 10;   // remainder, mask 0
    c.m(1, 0) = 200, c.a(1, 0) = 100;  // body: 100 + round(31000 / 255)
    c.m(2, 0) = 0, c.a(2, 0) = 0;      // body, alpha 0: B[255][0] = 0
    c.Bind();
    c.Run(proc, true);
    EXPECT_EQ(c.dst.at(0, 0, 0), 102);
    EXPECT_EQ(c.a(0, 0), 10);
    EXPECT_EQ(c.dst.at(16, 0, 0), 100);
    EXPECT_EQ(c.a(1, 0), 222);
    EXPECT_EQ(c.dst.at(2, 0, 3), 0);
    LayerCase r(3, 1, 4);
    r.m(0, 0) = 200, r.a(0, 0) = 100;
    r.Bind();
    r.Run(proc, true);
    EXPECT_EQ(r.a(0, 0), 221);
  }
  LayerCase n3(16, 1, 3);
  n3.m(5, 0) = 0, n3.a(5, 0) = 10;
  n3.dst.at(5, 0, 2) = 100;
  n3.Bind();
  n3.Run(blendmodes::normal, false);
  EXPECT_EQ(n3.dst.at(5, 0, 2), 102);
  EXPECT_EQ(n3.a(5, 0), 10);
}

TEST(EffectFrame, NormalVariantsOnOneThreeAndFourChannels) {
  for (int channels : {1, 3, 4}) {
    EffectCase e(4, 1, channels, 3);
    for (int ch = 0; ch < channels; ++ch) {
      e.colour[static_cast<size_t>(ch)] = static_cast<uint8_t>(40 + 50 * ch);
      for (int x = 0; x < 4; ++x) e.dst.at(x, 0, ch) = 200;
    }
    // Pixel 0: matte 255, mask 0. Pixel 1: matte 255, mask 255.
    // Pixel 2: matte 0, mask 128. Pixel 3: matte 255, mask 255, alpha 0.
    e.mt(0, 0) = 255, e.mk(0, 0) = 0;
    e.mt(1, 0) = 255, e.mk(1, 0) = 255;
    e.mt(2, 0) = 0, e.mk(2, 0) = 128;
    e.mt(3, 0) = 255, e.mk(3, 0) = 255, e.a(3, 0) = 0;
    auto base = e;
    // Matte variant: colour wherever the matte is full.
    e.Run(fxblendmodes::normal, 255, 0);
    for (int ch = 0; ch < channels; ++ch) {
      EXPECT_EQ(e.dst.at(0, 0, ch), e.colour[static_cast<size_t>(ch)]);
      EXPECT_EQ(e.dst.at(2, 0, ch), 200);
      EXPECT_EQ(e.dst.at(3, 0, ch), e.colour[static_cast<size_t>(ch)]);
    }
    EXPECT_EQ(e.a(3, 0), 255);
    // Knock-out and graded knock-out: a fully covered pixel gains alpha but
    // keeps its colour.
    for (UInt32 flags : {1u, 3u}) {
      auto k = base;
      k.Run(fxblendmodes::normal, 255, flags);
      for (int ch = 0; ch < channels; ++ch) {
        EXPECT_EQ(k.dst.at(1, 0, ch), 200) << flags;
        EXPECT_EQ(k.dst.at(0, 0, ch), k.colour[static_cast<size_t>(ch)]);
        EXPECT_EQ(k.dst.at(3, 0, ch), 200);
      }
      EXPECT_EQ(k.a(3, 0), 255);
    }
    // No matte: the mask decides; the colour goes on at the opacity.
    auto n = base;
    n.Run(fxblendmodes::normal, 255, 0, false);
    for (int ch = 0; ch < channels; ++ch) {
      EXPECT_EQ(n.dst.at(0, 0, ch), 200);
      EXPECT_EQ(n.dst.at(2, 0, ch), n.colour[static_cast<size_t>(ch)]);
    }
    // Opacity 0 changes nothing in any variant.
    for (UInt32 flags : {0u, 1u, 3u}) {
      for (bool withMatte : {true, false}) {
        auto z = base;
        z.Run(fxblendmodes::normal, 0, flags, withMatte);
        EXPECT_EQ(z.dst.data, base.dst.data);
        EXPECT_EQ(z.alpha, base.alpha);
      }
    }
  }
}

TEST(EffectFrame, TwoOrFiveChannelsChangeNothing) {
  const EffectBlendProc fx[] = {fxblendmodes::normal,     fxblendmodes::darken,     fxblendmodes::multiply,
                                fxblendmodes::screen,     fxblendmodes::overlay,    fxblendmodes::hardlight,
                                fxblendmodes::softlight,  fxblendmodes::colordodge, fxblendmodes::colorburn,
                                fxblendmodes::difference, fxblendmodes::exclusion,  fxblendmodes::hue,
                                fxblendmodes::linearburn, fxblendmodes::linearlight, fxblendmodes::pinlight,
                                fxblendmodes::vividlight};
  const InnerEffectBlendProc inner[] = {fxblendmodes::ovrnormal, fxblendmodes::ovrmultiply, fxblendmodes::ovrscreen,
                                        fxblendmodes::ovrsoftlight, fxblendmodes::ovrluminosity,
                                        fxblendmodes::ovrlineardodge, fxblendmodes::ovrvividlight};
  for (int channels : {2, 5}) {
    EffectCase e(3, 2, channels);
    for (auto& v : e.matte) v = 255;
    for (auto& v : e.mask) v = 100;
    for (auto& v : e.colour) v = 17;
    for (auto& v : e.alpha) v = 120;
    for (auto& v : e.dst.data) v = 90;
    const auto before = e;
    for (auto proc : fx)
      for (UInt32 flags : {0u, 1u, 3u}) {
        e.Run(proc, 255, flags);
        e.Run(proc, 255, flags, false);
      }
    for (auto proc : inner) e.RunInner(proc, 255, false);
    EXPECT_EQ(e.dst.data, before.dst.data);
    EXPECT_EQ(e.alpha, before.alpha);
  }
}

TEST(InnerFrame, InvertMatteAndMask) {
  for (int channels : {1, 3, 4}) {
    EffectCase e(3, 1, channels);
    for (int ch = 0; ch < channels; ++ch) {
      e.colour[static_cast<size_t>(ch)] = 10;
      for (int x = 0; x < 3; ++x) e.dst.at(x, 0, ch) = 200;
    }
    e.mt(0, 0) = 0, e.mk(0, 0) = 255;
    e.mt(1, 0) = 255, e.mk(1, 0) = 255;
    e.mt(2, 0) = 0, e.mk(2, 0) = 0;
    auto plain = e;
    e.RunInner(fxblendmodes::ovrnormal, 255, true);
    plain.RunInner(fxblendmodes::ovrnormal, 255, false);
    for (int ch = 0; ch < channels; ++ch) {
      EXPECT_EQ(e.dst.at(0, 0, ch), 10);
      EXPECT_EQ(e.dst.at(1, 0, ch), 200);
      EXPECT_EQ(e.dst.at(2, 0, ch), 200);
      EXPECT_EQ(plain.dst.at(0, 0, ch), 200);
      EXPECT_EQ(plain.dst.at(1, 0, ch), 10);
    }
    EXPECT_EQ(e.alpha, std::vector<uint8_t>(e.alpha.size(), 255));
  }
}

TEST(Operators, NamedValues) {
  EXPECT_EQ(iadd(0, 200, 255), 0);
  EXPECT_EQ(iadd(255, 200, 255), 200);
  EXPECT_EQ(iadd(77, 200, 0), 200);
  EXPECT_EQ(isubtract(255, 100, 255), 100);
  EXPECT_EQ(isubtract(0, 100, 255), 255);
  EXPECT_EQ(icolorburn(0, 254, 255), 0);
  for (int c : {0, 100, 255}) EXPECT_EQ(icolorburn(40, 255, static_cast<UInt32>(c)), 255);
  for (int b = 0; b < 256; ++b) {
    const auto u = static_cast<unsigned char>(b);
    EXPECT_EQ(iexclusion(255, u, 255), 255 - b);
    EXPECT_EQ(iexclusion(0, u, 99), b);
    EXPECT_EQ(ihardlight(128, u, 255), b);
    EXPECT_EQ(ihardlight(0, u, 255), 0);
    EXPECT_EQ(ihardlight(255, u, 255), b + (255 - b) * 127 / 128);
    EXPECT_EQ(isyntheticmaskdarken(255, u, 77), b);
    EXPECT_EQ(isyntheticmaskscreen(255, u, 77), b);
    EXPECT_EQ(isyntheticmaskadd(0, u, 255), 0);
    EXPECT_EQ(isyntheticmasksubtract(0, u, 255), 255);
    EXPECT_EQ(isyntheticmasklighten(30, u, 0), 255);
  }
  EXPECT_EQ(iexclusion(200, 100, 255), 144);
  EXPECT_EQ(iexclusion(100, 200, 255), 144);
  EXPECT_EQ(iexclusion(255, 1, 255), 254);
  EXPECT_EQ(iexclusion(128, 128, 255), 128);
}

TEST(ContrastModes, OverlayHardLightAndHardMixValues) {
  // Layer overlay over an opaque pixel at full coverage is OL(D, S).
  const std::tuple<int, int, int> ol[] = {{127, 255, 254}, {128, 0, 1}, {128, 128, 129}, {255, 0, 255}};
  for (auto [D, S, v] : ol) EXPECT_EQ(Layer1(blendmodes::overlay, S, D, 255, 255, true).value, v) << D << "," << S;
  // Inner overlay at full coverage is OE(D, u).
  const std::tuple<int, int, int> oe[] = {{127, 255, 253}, {128, 0, 0}, {255, 0, 254}, {255, 255, 255},
                                          {200, 255, 255}, {200, 0, 144}};
  for (auto [D, u, v] : oe) {
    EffectCase e(1, 1, 1);
    e.dst.at(0, 0, 0) = static_cast<uint8_t>(D);
    e.colour[0] = static_cast<uint8_t>(u);
    e.mt(0, 0) = 255, e.mk(0, 0) = 255;
    auto f = e;
    e.RunInner(fxblendmodes::ovroverlay, 255, false);
    EXPECT_EQ(e.dst.at(0, 0, 0), v) << D << "," << u;
    f.Run(fxblendmodes::overlay, 255, 0);
    EXPECT_EQ(f.dst.at(0, 0, 0), v);
  }
  // Hard light over an opaque pixel, full coverage: HL(S, D), 1 stored as 0.
  const std::tuple<int, int, int> hl[] = {{128, 77, 77}, {129, 0, 1 - 1}, {255, 0, 253}, {200, 100, 187}, {0, 90, 0}};
  for (auto [S, D, v] : hl) EXPECT_EQ(Layer1(blendmodes::hardlight, S, D, 255, 255, true).value, v) << S;
  EXPECT_EQ(Layer1(blendmodes::hardlight, 128, 1, 255, 255, false).value, 0);
  EXPECT_EQ(Layer1(blendmodes::hardlight, 128, 254, 255, 255, false).value, 254);
  // Opacity 0: an opaque pixel keeps its value; 200 at alpha 128 comes back as 199.
  EXPECT_EQ(Layer1(blendmodes::hardlight, 0, 90, 255, 255, true, kImageModeGrayScale, 0).value, 90);
  EXPECT_EQ(Layer1(blendmodes::hardlight, 0, 200, 255, 128, true, kImageModeGrayScale, 0).value, 199);
  EXPECT_EQ(Layer1(blendmodes::overlay, 0, 90, 255, 255, true, kImageModeGrayScale, 0).value, 90);
  // Overlay over alpha 0 with the update flag: the blend value over white.
  const Px o0 = Layer1(blendmodes::overlay, 0, 33, 128, 0, true);
  EXPECT_EQ(o0.value, 127);
  EXPECT_EQ(o0.alpha, 128);
  EXPECT_EQ(Layer1(blendmodes::overlay, 0, 33, 255, 0, false).value, 1);
  EXPECT_EQ(Layer1(blendmodes::overlay, 255, 33, 255, 0, false).value, 255);
  // Hard mix.
  const std::tuple<int, int, int, int> hm[] = {{100, 200, 255, 255}, {200, 100, 255, 254}, {100, 100, 255, 0},
                                               {55, 200, 255, 1},    {56, 200, 255, 255},  {0, 255, 255, 1},
                                               {100, 200, 128, 227}, {100, 100, 128, 50}};
  for (auto [S, D, m, v] : hm) EXPECT_EQ(Layer1(blendmodes::hardmix, S, D, m, 255, false).value, v) << S << "," << D;
  const Px h0 = Layer1(blendmodes::hardmix, 100, 200, 90, 0, true);
  EXPECT_EQ(h0.alpha, 90);
  EXPECT_EQ(h0.value, (200 * (255 - 90) + 127) / 255 + 90);
}

TEST(ContrastModes, OverlayHiddenChannelBlendsTheBlankValue) {
  LayerCase c(1, 1, 3);
  for (int ch = 0; ch < 3; ++ch) {
    c.src.at(0, 0, ch) = 255;
    c.dst.at(0, 0, ch) = 40;
  }
  c.m(0, 0) = 255;
  c.Bind(kImageModeRGBColor);
  c.d.visibleChannels = 0xA0000000u;  // channel 1 hidden
  c.Run(blendmodes::overlay, true);
  EXPECT_EQ(c.dst.at(0, 0, 0), 2 * 40 * 255 / 255);
  EXPECT_EQ(c.dst.at(0, 0, 1), 0);
  EXPECT_EQ(c.dst.at(0, 0, 2), 80);
}

TEST(DifferenceExclusion, WorkedValues) {
  EXPECT_EQ(Layer1(blendmodes::difference, 0, 200, 128, 255, true).value, 200);
  EXPECT_EQ(Layer1(blendmodes::difference, 200, 0, 128, 255, true).value, 100);
  const Px d0 = Layer1(blendmodes::difference, 100, 77, 128, 0, true);
  EXPECT_EQ(d0.value, 99);
  EXPECT_EQ(d0.alpha, 128);
  EXPECT_EQ(Layer1(blendmodes::exclusion, 100, 200, 128, 255, true).value, 172);
  EXPECT_EQ(Layer1(blendmodes::exclusion, 255, 60, 255, 255, true).value, 195);
  EXPECT_EQ(Layer1(blendmodes::exclusion, 100, 7, 128, 0, true).value, 99);
  // Effect difference with coverage 0 over alpha 128: W[100][128] = 199.
  EffectCase e(1, 1, 1);
  e.dst.at(0, 0, 0) = 200;
  e.a(0, 0) = 128;
  e.colour[0] = 90;
  e.mt(0, 0) = 1;  // k0 = 0 at opacity 128, but the one-channel matte rule only skips matte 0
  e.Run(fxblendmodes::difference, 128, 0);
  EXPECT_EQ(e.dst.at(0, 0, 0), 199);
  // Inner difference and exclusion with white at full coverage invert.
  for (auto proc : {fxblendmodes::ovrdifference, fxblendmodes::ovrexclusion}) {
    EffectCase i(1, 1, 3);
    for (int ch = 0; ch < 3; ++ch) i.dst.at(0, 0, ch) = static_cast<uint8_t>(30 + ch), i.colour[static_cast<size_t>(ch)] = 255;
    i.mt(0, 0) = 255, i.mk(0, 0) = 1;
    i.RunInner(proc, 255, false);
    for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(i.dst.at(0, 0, ch), 225 - ch);
  }
}

TEST(DodgeAndBurn, EndsAndWhiteDivisor) {
  // Layer colour dodge, grey, opaque, full mask.
  for (int D : {0, 1, 100, 254, 255}) {
    EXPECT_EQ(Layer1(blendmodes::colordodge, 0, D, 255, 255, true).value, D);                  // black source
    EXPECT_EQ(Layer1(blendmodes::colordodge, 255, D, 255, 255, true).value, D > 0 ? 255 : 0);  // white source
    EXPECT_EQ(Layer1(blendmodes::colordodge, 100, D, 255, 255, true).value, std::min(255, D * 255 / 155));
    // White source at half coverage steps towards 255.
    EXPECT_EQ(Layer1(blendmodes::colordodge, 255, D, 128, 255, true).value, D > 0 ? D + (255 - D) * 128 / 255 : 0);
    // Colour burn: black source gives 0 (below 255), white leaves it.
    EXPECT_EQ(Layer1(blendmodes::colorburn, 0, D, 255, 255, true).value, D == 255 ? 255 : 0);
    EXPECT_EQ(Layer1(blendmodes::colorburn, 255, D, 255, 255, true).value, D);
    EXPECT_EQ(Layer1(blendmodes::colorburn, 100, D, 255, 255, true).value,
              D == 255 ? 255 : 255 - std::min(255, (255 - D) * 255 / 100));
  }
  // Over alpha 0.
  const Px b1 = Layer1(blendmodes::colorburn, 50, 9, 128, 0, true);
  EXPECT_EQ(b1.value, 255 - (205 * 128 + 127) / 255);
  EXPECT_EQ(b1.alpha, 128);
  const Px b2 = Layer1(blendmodes::colorburn, 50, 9, 128, 0, false);
  EXPECT_EQ(b2.value, 255);
  EXPECT_EQ(b2.alpha, 0);
  // Modes the dodge entry does not know change nothing.
  EXPECT_EQ(Layer1(blendmodes::colordodge, 100, 50, 255, 255, true, kImageModeIndexedColor).value, 50);
  // Effect dodge by white over an opaque pixel; over alpha 0 the colour is 0.
  for (int D : {0, 60}) {
    EffectCase e(1, 1, 1);
    e.dst.at(0, 0, 0) = static_cast<uint8_t>(D);
    e.colour[0] = 255;
    e.mt(0, 0) = 255;
    e.Run(fxblendmodes::colordodge, 255, 0);
    EXPECT_EQ(e.dst.at(0, 0, 0), D > 0 ? 255 : 0);
  }
  EffectCase e(1, 1, 3);
  for (int ch = 0; ch < 3; ++ch) e.dst.at(0, 0, ch) = 100, e.colour[static_cast<size_t>(ch)] = static_cast<uint8_t>(100 + 60 * ch);
  e.mt(0, 0) = 255;
  e.Run(fxblendmodes::colordodge, 255, 0);
  for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(e.dst.at(0, 0, ch), std::min(255, 100 * 255 / (155 - 60 * ch)));
}

TEST(ComponentModes, WorkedColours) {
  // Colour of red over grey 200.
  auto r = LayerRGB(blendmodes::colour, {255, 0, 0}, {200, 200, 200}, 255, 255, false);
  EXPECT_EQ((std::array<int, 3>{r[0], r[1], r[2]}), (std::array<int, 3>{255, 177, 177}));
  // With the update flag at alpha 128 and coverage 128.
  r = LayerRGB(blendmodes::colour, {255, 0, 0}, {200, 200, 200}, 128, 128, true);
  EXPECT_EQ(r, (std::array<int, 4>{255, 252, 252, 191}));
  r = LayerRGB(blendmodes::saturation, {255, 0, 0}, {200, 200, 200}, 128, 128, true);
  EXPECT_EQ(r, (std::array<int, 4>{200, 200, 200, 192}));
  // Luminosity of red over any grey is the grey of Lum(red) = 76.
  r = LayerRGB(blendmodes::luminosity, {255, 0, 0}, {9, 9, 9}, 255, 255, false);
  EXPECT_EQ((std::array<int, 3>{r[0], r[1], r[2]}), (std::array<int, 3>{76, 76, 76}));
  r = LayerRGB(blendmodes::luminosity, {76, 76, 76}, {255, 0, 0}, 255, 255, false);
  EXPECT_EQ((std::array<int, 3>{r[0], r[1], r[2]}), (std::array<int, 3>{255, 0, 0}));
  r = LayerRGB(blendmodes::hue, {128, 128, 128}, {200, 100, 50}, 255, 255, false);
  EXPECT_EQ((std::array<int, 3>{r[0], r[1], r[2]}), (std::array<int, 3>{124, 124, 124}));
  r = LayerRGB(blendmodes::colour, {100, 150, 200}, {10, 20, 30}, 255, 255, false);
  EXPECT_EQ((std::array<int, 3>{r[0], r[1], r[2]}), (std::array<int, 3>{0, 22, 45}));
  r = LayerRGB(blendmodes::colour, {100, 150, 200}, {10, 20, 30}, 128, 255, false);
  EXPECT_EQ((std::array<int, 3>{r[0], r[1], r[2]}), (std::array<int, 3>{5, 21, 37}));
  // Over alpha 0: colour fades the source over white, hue keeps the source.
  r = LayerRGB(blendmodes::colour, {0, 0, 0}, {50, 50, 50}, 128, 0, false);
  EXPECT_EQ(r[0], 127);
  r = LayerRGB(blendmodes::hue, {0, 10, 20}, {50, 50, 50}, 128, 0, false);
  EXPECT_EQ((std::array<int, 3>{r[0], r[1], r[2]}), (std::array<int, 3>{0, 10, 20}));
  // A grey image blends as normal.
  EXPECT_EQ(Layer1(blendmodes::hue, 10, 200, 255, 255, false).value, 10);
}

TEST(ScreenAndSoftLight, WorkedValues) {
  for (int channels : {3, 4}) {
    EffectCase e(1, 1, channels);
    for (int ch = 0; ch < channels; ++ch) e.colour[static_cast<size_t>(ch)] = 101, e.dst.at(0, 0, ch) = 0;
    e.mt(0, 0) = 128;
    e.Run(fxblendmodes::screen, 255, 0);
    EXPECT_EQ(e.dst.at(0, 0, 0), channels == 3 ? 50 : 51);
  }
  const Px s0 = Layer1(blendmodes::screen, 77, 200, 255, 0, true);
  EXPECT_EQ(s0.value, 77);
  EXPECT_EQ(s0.alpha, 255);
  EXPECT_EQ(Layer1(blendmodes::screen, 0, 140, 200, 255, false).value, 140);
  EXPECT_EQ(Layer1(blendmodes::screen, 255, 140, 255, 255, false).value, 255);
  // Soft light, update path over a partly opaque pixel.
  const Px sl = Layer1(blendmodes::softlight, 128, 100, 100, 100, true, kImageModeGrayScale, 255);
  EXPECT_EQ(sl.alpha, 160);
  EXPECT_EQ(sl.value, 159);
  // Opaque path: 127 and 128 leave values, except 1 becomes 0.
  for (int D : {0, 1, 2, 100, 200, 254, 255})
    for (int S : {127, 128}) EXPECT_EQ(Layer1(blendmodes::softlight, S, D, 255, 255, false).value, D == 1 ? 0 : D);
  // Layer opacity 128 with a full mask blends with coverage 127.
  // (the record's opacity is 0.5 * 255 truncated, 127).
  const Px h = Layer1(blendmodes::softlight, 0, 80, 255, 0, true, kImageModeGrayScale,
                      static_cast<int>(0.5 * 255.0));
  EXPECT_EQ(h.alpha, 127);
  EXPECT_EQ(h.value, 255 - 255 * 127 / 255);
}

TEST(LinearModes, WorkedValues) {
  EXPECT_EQ(Layer1(blendmodes::lineardodge, 255, 3, 255, 255, false).value, 255);
  EXPECT_EQ(Layer1(blendmodes::lineardodge, 0, 3, 255, 255, false).value, 3);
  EXPECT_EQ(Layer1(blendmodes::linearburn, 255, 3, 255, 255, false).value, 3);
  EXPECT_EQ(Layer1(blendmodes::linearburn, 0, 3, 255, 255, false).value, 0);
  EXPECT_EQ(Layer1(blendmodes::linearburn, 0, 99, 255, 0, false).value, 0);
  EXPECT_EQ(Layer1(blendmodes::linearburn, 0, 99, 128, 0, false).value, 127);
  EXPECT_EQ(Layer1(blendmodes::linearlight, 0, 200, 255, 255, false).value, 0);
  EXPECT_EQ(Layer1(blendmodes::linearlight, 255, 1, 255, 255, false).value, 255);
  // 128 leaves a channel at full coverage and lowers it by one below it.
  for (int channels : {1, 2, 3, 4, 5}) {
    for (int m : {255, 100, 200}) {
      LayerCase c(2, 1, channels);
      for (int ch = 0; ch < channels; ++ch)
        for (int x = 0; x < 2; ++x) c.src.at(x, 0, ch) = 128, c.dst.at(x, 0, ch) = static_cast<uint8_t>(x == 0 ? 90 : 0);
      c.m(0, 0) = c.m(1, 0) = static_cast<uint8_t>(m);
      c.Bind();
      c.Run(blendmodes::linearlight, false);
      // The rounded path lowers by one below coverage 128, the truncated one
      // (2 and 5 channels) below 255.
      const bool rounded = channels == 1 || channels == 3 || channels == 4;
      const bool lowered = m < (rounded ? 128 : 255);
      for (int ch = 0; ch < channels; ++ch) {
        EXPECT_EQ(c.dst.at(0, 0, ch), lowered ? 89 : 90) << channels << "," << m;
        EXPECT_EQ(c.dst.at(1, 0, ch), 0);
      }
    }
  }
  // The update flag changes only the alpha of covered pixels.
  LayerCase c(3, 1, 1);
  c.m(1, 0) = 100;
  for (int x = 0; x < 3; ++x) c.a(x, 0) = 50;
  c.Bind();
  c.Run(blendmodes::linearlight, true);
  EXPECT_EQ(c.a(0, 0), 50);
  EXPECT_EQ(c.a(1, 0), 50 + 205 * 100 / 255);
  EXPECT_EQ(c.a(2, 0), 50);
}

TEST(PinAndVividLight, WorkedValues) {
  for (int D : {0, 1, 90, 254, 255}) {
    EXPECT_EQ(Layer1(blendmodes::pinlight, 128, D, 200, 255, false).value, D);
    EXPECT_EQ(Layer1(blendmodes::pinlight, 255, D, 255, 255, false).value, 255);
    EXPECT_EQ(Layer1(blendmodes::pinlight, 0, D, 255, 255, false).value, 0);
    EXPECT_EQ(Layer1(blendmodes::vividlight, 128, D, 255, 255, false).value, D);
    EXPECT_EQ(Layer1(blendmodes::vividlight, 0, D, 255, 255, false).value, 0);
    EXPECT_EQ(Layer1(blendmodes::vividlight, 255, D, 255, 255, false).value, 255);
  }
  EXPECT_EQ(Layer1(blendmodes::vividlight, 127, 0, 255, 255, false).value, 0);
  // Over a transparent background a dark pin-light layer keeps colour 0.
  const Px p = Layer1(blendmodes::pinlight, 40, 0, 77, 0, true);
  EXPECT_EQ(p.value, 0);
  EXPECT_EQ(p.alpha, 77);
}

TEST(Dissolve, TakesWholePixelsByThePattern) {
  LayerCase c(40, 30, 3);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) {
      c.m(x, y) = static_cast<uint8_t>((x * 7 + y * 3) % 256);
      c.a(x, y) = 0;
      for (int ch = 0; ch < 3; ++ch) c.src.at(x, y, ch) = static_cast<uint8_t>(x + ch), c.dst.at(x, y, ch) = 9;
    }
  c.Bind();
  c.d.left = 100, c.d.top = -7;
  c.Run(blendmodes::dissolve, false);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) {
      const int t = static_cast<uint8_t>(DissolveLookupTable()[DissolveIndex(100 + x, -7 + y)]);
      const bool taken = c.m(x, y) > 0 && t <= c.m(x, y);
      EXPECT_EQ(c.a(x, y), taken ? 255 : 0);
      for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(c.dst.at(x, y, ch), taken ? x + ch : 9);
    }
}

TEST(Dissolve, EffectCoverageDiffersByChannelCount) {
  // Find a pixel whose table entry is exactly 51.
  int px = -1;
  for (int x = 0; x < 100000 && px < 0; ++x)
    if (static_cast<uint8_t>(DissolveLookupTable()[DissolveIndex(x, 0)]) == 51) px = x;
  ASSERT_GE(px, 0);
  for (int channels : {1, 3, 4}) {
    for (UInt32 flags : {1u, 3u}) {
      EffectCase e(1, 1, channels);
      e.mt(0, 0) = 103, e.mk(0, 0) = 3, e.a(0, 0) = 0;
      for (int ch = 0; ch < channels; ++ch) e.colour[static_cast<size_t>(ch)] = 200;
      fxblendmodes::dissolve(px, 0, px + 1, 1, e.matte.data(), e.matteRowBytes, e.dst.base(), e.dst.rowBytes,
                             e.dst.planeBytes, 128, channels, e.colour.data(), e.alpha.data(), e.mask.data(),
                             e.maskRowBytes, flags);
      EXPECT_EQ(e.a(0, 0), channels == 3 ? 255 : 0) << channels;
      EXPECT_EQ(e.dst.at(0, 0, 0), channels == 3 ? 200 : 0);
    }
  }
}

TEST(AddAndSubtract, WorkedValues) {
  for (int D : {0, 90, 255})
    for (int S : {0, 100, 255}) EXPECT_EQ(Layer1(blendmodes::add, S, D, 255, 255, false).value, std::max(0, S + D - 255));
  EXPECT_EQ(Layer1(blendmodes::add, 255, 90, 100, 255, false).value, 90);
  const Px a0 = Layer1(blendmodes::add, 70, 3, 255, 0, true);
  EXPECT_EQ(a0.value, 70);
  EXPECT_EQ(a0.alpha, 255);  // stored like every other layer kernel
  EXPECT_EQ(Layer1(blendmodes::add, 70, 3, 255, 0, false).alpha, 0);
  const Px s0 = Layer1(blendmodes::subtract, 40, 200, 255, 0, true);
  EXPECT_EQ(s0.alpha, 0);
  EXPECT_EQ(Layer1(blendmodes::subtract, 0, 100, 255, 255, true).value, 255);
  EXPECT_EQ(Layer1(blendmodes::subtract, 255, 100, 255, 255, true).value, 100);
}

TEST(BlendProcTable, IndicesOfTheModes) {
  EXPECT_EQ(LayerBlendProcFor(0), &blendmodes::normal);
  EXPECT_EQ(LayerBlendProcFor(17), &blendmodes::normal);
  EXPECT_EQ(LayerBlendProcFor(20), nullptr);
  EXPECT_EQ(LayerBlendProcFor(26), &blendmodes::hardmix);
  EXPECT_EQ(LayerBlendProcFor(27), nullptr);
  EXPECT_EQ(EffectBlendProcFor(7), &fxblendmodes::multiply);
  EXPECT_EQ(EffectBlendProcFor(21), &fxblendmodes::normal);
  EXPECT_EQ(InnerEffectBlendProcFor(16), &fxblendmodes::ovrexclusion);
  EXPECT_EQ(InnerEffectBlendProcFor(0), &fxblendmodes::ovrnormal);
}

}  // namespace

namespace {

TEST(Normal16, OpaqueAndTransparentDestinations) {
  // Two pixels, one channel, 16-bit rows of 4 bytes; mask rows 2 bytes.
  std::vector<uint16_t> src = {1000, 50000}, dst = {60000, 123}, alpha = {65535, 0};
  std::vector<uint8_t> mask = {255, 255};
  BlendInfo s, d;
  for (BlendInfo* r : {&s, &d}) {
    r->bottom = 1, r->right = 2, r->width = 2, r->height = 1, r->channels = 1;
    r->rowBytes = 4, r->planeBytes = 4;
    r->alpha = reinterpret_cast<unsigned char*>(alpha.data());
    r->alphaBounds = CRect(0, 0, 1, 2);
  }
  s.buffer = reinterpret_cast<unsigned char*>(src.data());
  d.buffer = reinterpret_cast<unsigned char*>(dst.data());
  blendmodes::normal16(s, d, mask.data(), false);
  EXPECT_EQ(dst[0], 1000);
  EXPECT_EQ(dst[1], 50000);
  EXPECT_EQ(alpha[0], 65535);
  EXPECT_EQ(alpha[1], 65535);
  // Half coverage over an opaque pixel: halfway, alpha stays opaque.
  dst = {60000, 0}, alpha = {65535, 65535}, mask = {128, 0};
  blendmodes::normal16(s, d, mask.data(), false);
  EXPECT_NEAR(dst[0], 60000 - (59000.0 * 128 * 257 / 65535), 1.0);
  EXPECT_EQ(dst[1], 0);
}

}  // namespace

namespace {

// The synthetic-mask blends, one grey pixel each, against values worked
// out by hand from their rules (mask m, opacity byte a, a' = a + (255 - a)m
// / 255, h = D a / 255, e = m (255 - S) / 255, every quotient rounded down).
TEST(SyntheticMaskBlends, WorkedValuesAndTheOpacityMapLeftAlone) {
  struct Case {
    const char* what;
    LayerBlendProc proc;
    int S, D, m, a;
    int expected;
  };
  const Case cases[] = {
      // Replace: D moves towards S by m / 255 of the way; a mask of 0 leaves D.
      {"replace up", SyntheticMaskBlendReplace, 200, 100, 128, 77, 150},    // 100 + 100*128/255
      {"replace down", SyntheticMaskBlendReplace, 10, 200, 100, 77, 126},   // 200 - 190*100/255
      {"replace, no mask", SyntheticMaskBlendReplace, 10, 200, 0, 77, 200},
      // Screen: 255 - x (255 - h) / 255 with x = 255 - e, divided back by a'.
      {"screen, full", SyntheticMaskBlendScreen, 100, 200, 255, 255, 234},  // x 100, 255 - 21
      {"screen, half", SyntheticMaskBlendScreen, 100, 200, 128, 128, 196},  // a' 191, h 100, x 178, r 147
      {"screen, no mask", SyntheticMaskBlendScreen, 100, 200, 0, 128, 200},
      // Add: max(0, h - e).
      {"add, full", SyntheticMaskBlendAdd, 100, 200, 255, 255, 45},         // 200 - 155
      {"add, half", SyntheticMaskBlendAdd, 100, 200, 128, 128, 30},         // (100 - 77) * 255 / 191
      // Subtract: min(255, h + e).
      {"subtract, full", SyntheticMaskBlendSubtract, 220, 50, 255, 255, 85},  // 50 + 35
      {"subtract, capped", SyntheticMaskBlendSubtract, 100, 200, 255, 255, 255},
      {"subtract, half", SyntheticMaskBlendSubtract, 100, 200, 128, 128, 236},  // 177 * 255 / 191
      // Difference: |h - x| with x = 255 - (255 - S) m / 255, divided back.
      {"difference, full", SyntheticMaskBlendDifference, 100, 200, 255, 255, 100},
      {"difference, half", SyntheticMaskBlendDifference, 100, 200, 128, 128, 104},  // 78 * 255 / 191
      // a' = 10 (a = 0, m = 10): 245 * 255 / 10 is capped.
      {"difference, capped", SyntheticMaskBlendDifference, 0, 255, 10, 0, 255},
      {"difference, no mask", SyntheticMaskBlendDifference, 0, 255, 0, 0, 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const bool update : {false, true}) {
      const Px p = Layer1(c.proc, c.S, c.D, c.m, c.a, update);
      EXPECT_EQ(p.value, c.expected);
      EXPECT_EQ(p.alpha, c.a);
    }
  }
}

}  // namespace
