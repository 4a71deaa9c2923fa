// The burn-in of shadows, glows and bevels: the parameters each effect
// takes from its layer, the image modes, shapes and knock-out, the bevel's
// styles and opacities, and the same bytes from every tiling of an image
// with all five effects.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "EffectBurnInTestSupport.h"
#include "effects/LayerEffects.h"
#include "foundation/CException.h"
#include "pixels/Ink.h"
#include "channels/TImageEngineError.h"
#include "toolbox/testing.h"

namespace {

using burntest::Bytes;
using burntest::Layer;
using burntest::Render;
using burntest::Steps;
using burntest::Tile;
using namespace effectburnin;

EffectEngine RGB() {
  EffectEngine e;
  e.mode = kImageModeRGBColor;
  e.primaryChannels = 3;
  e.globalAngle = 120;
  return e;
}

Ink Black() { return Ink(0, 0, 0, 0, kDisplayRGBColorMode); }

// A 30 x 30 layer at (20, 20) with a disc of radius 10.
void MakeLayer(Layer& layer) {
  layer.bounds = LongRect(20, 20, 50, 50);
  burntest::DiscMatte(layer, 10.0);
}

void DropShadow(Layer& layer, double angle, double distance, double blur) {
  EffectsSettings& fx = layer.effects;
  fx.SetOuterShadowOpacity(100);
  fx.SetOuterShadowAngle(angle);
  fx.SetOuterShadowUsersGlobalAngle(false);
  fx.SetOuterShadowDistance(distance);
  fx.SetOuterShadowBlur(blur);
  fx.SetOuterShadowIntensity(0);
  fx.SetOuterShadowBlendMode(kNormalBlend);
  fx.SetOuterShadowBlendColor(Black());
}

TEST(EffectParameters, ShadowOffsets) {
  struct Case {
    double angle, distance;
    SInt32 dx, dy;
  };
  // dx = -round(d cos a), dy = round(d sin a), halves away from zero.  In
  // doubles cos 120 degrees lies just above -0.5, so 15 at 120 gives dx 7.
  const Case cases[] = {{0, 10, -10, 0}, {90, 10, 0, 10}, {0, 2.5, -3, 0}, {120, 15, 7, 13}, {180, 2.5, 3, 0}};
  for (const Case& c : cases) {
    SInt32 dx = 99, dy = 99;
    ShadowOffset(c.angle, c.distance, dx, dy);
    EXPECT_EQ(c.dx, dx) << c.angle << " " << c.distance;
    EXPECT_EQ(c.dy, dy) << c.angle << " " << c.distance;
  }
}

TEST(EffectParameters, ShadowsUseTheirOffsetAndBlurAndOpacityScaledByTheLayer) {
  Layer layer;
  MakeLayer(layer);
  DropShadow(layer, 0, 10, 1.4);
  layer.effects.GetLayerEffectBySignature(effectsig::kDropShadow)->SetOpacity(128);
  layer.opacity = 0.5;
  Tile viaLayer(0, 0, 64, 64, 3, 255), direct(0, 0, 64, 64, 3, 255);
  Bytes mask(30 * 30, 0);
  const EffectLayer view = layer.View();
  ASSERT_EQ(0, OuterShadow(RGB(), view, viaLayer.info, viaLayer.alpha.data(), mask.data(), 30));
  // Angle 0, distance 10: 10 to the left; blur 1.4: radius 2; opacity 128
  // on a layer at 0.5: 64; no knock-out, the content visible.
  ASSERT_EQ(0, ConvolveForGlowOrShadow(RGB(), view, direct.info, direct.alpha.data(), 2, -10, 0, 0, 64, kNormalBlend,
                                       Black(), mask.data(), 30, kPassContentVisible, 0));
  EXPECT_EQ(direct.planes, viaLayer.planes);
  EXPECT_EQ(direct.alpha, viaLayer.alpha);
  // The shadow lies left of the disc: darker at x 25 than at x 45 on the
  // disc's middle row.
  EXPECT_LT(viaLayer.At(0, 25, 35), 128);
  EXPECT_EQ(255, viaLayer.At(0, 45, 35));

  // The inner glow keeps its raw opacity whatever the layer's.
  layer.effects.SetInnerGlowOpacity(50);
  layer.effects.GetLayerEffectBySignature(effectsig::kInnerGlow)->SetOpacity(128);
  layer.effects.SetInnerGlowBlur(2.5);
  layer.effects.SetInnerGlowBlendColor(Ink(65535, 65535, 0, 0, kDisplayRGBColorMode));
  Bytes cover(30 * 30);
  for (size_t i = 0; i < cover.size(); ++i) cover[i] = layer.matte[i];
  Tile glow(20, 20, 50, 50, 3, 10), glowDirect(20, 20, 50, 50, 3, 10);
  ASSERT_EQ(0, InnerGlow(RGB(), layer.View(), glow.info, glow.alpha.data(), cover.data(), 30));
  ASSERT_EQ(0, ConvolveForGlowOrShadow(RGB(), layer.View(), glowDirect.info, glowDirect.alpha.data(), 3, 0, 0, 0, 128,
                                       kNormalBlend, Ink(65535, 65535, 0, 0, kDisplayRGBColorMode), cover.data(), 30,
                                       kPassInner, 0));
  EXPECT_EQ(glowDirect.planes, glow.planes);
  EXPECT_NE(Bytes(glow.planes.size(), 10), glow.planes);
}

TEST(EffectParameters, GlobalAngleIsFollowedWhenAsked) {
  Layer layer;
  MakeLayer(layer);
  DropShadow(layer, 0, 10, 3);
  layer.effects.SetOuterShadowUsersGlobalAngle(true);
  Bytes mask(30 * 30, 0);
  for (SInt32 global : {90, 270}) {
    EffectEngine e = RGB();
    e.globalAngle = global;
    Tile t(0, 0, 70, 70, 3, 255);
    OuterShadow(e, layer.View(), t.info, t.alpha.data(), mask.data(), 30);
    // 90 moves the shadow down, 270 up.
    const SInt32 below = t.At(0, 35, 48), above = t.At(0, 35, 22);
    if (global == 90) {
      EXPECT_LT(below, above);
    } else {
      EXPECT_LT(above, below);
    }
  }
}

TEST(EffectParameters, ModesWithoutAnEffectKernelDrawAsNormal) {
  Layer layer;
  MakeLayer(layer);
  DropShadow(layer, 45, 4, 3);
  layer.effects.GetLayerEffectBySignature(effectsig::kDropShadow)->SetOpacity(200);
  // A colour that multiply and normal lay differently.
  layer.effects.SetOuterShadowBlendColor(Ink(51400, 25700, 12850, 0, kDisplayRGBColorMode));
  Bytes mask(30 * 30, 0);
  auto render = [&](TBlendMode mode) {
    layer.effects.SetOuterShadowBlendMode(mode);
    Tile t(10, 10, 64, 64, 3, 180);
    OuterShadow(RGB(), layer.View(), t.info, t.alpha.data(), mask.data(), 30);
    return t.planes;
  };
  const Bytes normal = render(kNormalBlend);
  EXPECT_EQ(normal, render(kLinearBurnBlend));
  EXPECT_EQ(normal, render(kHardMixBlend));
  EXPECT_NE(normal, render(kMultiplyBlend));
}

TEST(EffectParameters, OtherImageModesAreRefused) {
  Layer layer;
  MakeLayer(layer);
  DropShadow(layer, 0, 5, 3);
  Bytes mask(30 * 30, 0);
  for (PixelMode mode : {kImageModeHSBColor, kImageModeMultichannel}) {
    EffectEngine e = RGB();
    e.mode = mode;
    Tile t(0, 0, 64, 64, 3, 255);
    try {
      OuterShadow(e, layer.View(), t.info, t.alpha.data(), mask.data(), 30);
      ADD_FAILURE() << "no exception for mode " << mode;
    } catch (const CException& ex) {
      EXPECT_STREQ("CPrivateImageEngine::ConvolveForGlowOrShadow unexpected image mode!", ex.what());
    }
  }
}

TEST(EffectParameters, NoMatteNoShape) {
  Layer layer;
  MakeLayer(layer);
  layer.hasMatte = false;
  DropShadow(layer, 0, 5, 3);
  layer.effects.SetOuterGlowOpacity(100);
  layer.effects.SetOuterGlowBlur(5);
  Bytes mask(30 * 30, 0);
  Tile t(0, 0, 64, 64, 3, 255);
  OuterShadow(RGB(), layer.View(), t.info, t.alpha.data(), mask.data(), 30);
  OuterGlow(RGB(), layer.View(), t.info, t.alpha.data(), mask.data(), 30);
  EXPECT_EQ(Bytes(t.planes.size(), 255), t.planes);
}

TEST(EffectParameters, KnockOutKeepsTheShadowFromUnderTheLayer) {
  // A square layer fully opaque on its left half; the shadow falls right
  // under the layer (distance 0) with a blur.
  Layer layer;
  layer.bounds = LongRect(10, 10, 40, 40);
  layer.matte.assign(30 * 30, 0);
  for (SInt32 y = 0; y < 30; ++y)
    for (SInt32 x = 0; x < 15; ++x) layer.matte[size_t(y) * 30 + size_t(x)] = 255;
  DropShadow(layer, 0, 0, 4);
  layer.effects.SetOuterShadowKnocksOut(true);
  Bytes mask = layer.matte;
  for (bool visible : {true, false}) {
    layer.contentVisible = visible;
    Tile t(0, 0, 50, 50, 3, 255);
    OuterShadow(RGB(), layer.View(), t.info, t.alpha.data(), mask.data(), 30);
    // Under full coverage no shadow colour; beside the layer the shadow.
    EXPECT_EQ(255, t.At(0, 15, 25)) << visible;
    EXPECT_LT(t.At(0, 8, 25), 255) << visible;
    // Without knock-out the shadow shows under the layer too.
    layer.effects.SetOuterShadowKnocksOut(false);
    Tile plain(0, 0, 50, 50, 3, 255);
    OuterShadow(RGB(), layer.View(), plain.info, plain.alpha.data(), mask.data(), 30);
    EXPECT_LT(plain.At(0, 15, 25), 255) << visible;
    layer.effects.SetOuterShadowKnocksOut(true);
  }
}

TEST(EffectParameters, NoiseRoughensButNeverErases) {
  Layer layer;
  MakeLayer(layer);
  DropShadow(layer, 90, 6, 4);
  Bytes mask(30 * 30, 0);
  auto darkened = [&](SInt32 noise) {
    layer.effects.SetOuterShadowNoise(noise);
    Tile t(0, 0, 70, 70, 3, 255);
    OuterShadow(RGB(), layer.View(), t.info, t.alpha.data(), mask.data(), 30);
    SInt32 n = 0;
    for (SInt32 y = 0; y < 70; ++y)
      for (SInt32 x = 0; x < 70; ++x) n += t.At(0, x, y) < 250;
    return std::make_pair(n, t.planes);
  };
  const auto clean = darkened(0);
  for (SInt32 noise : {10, 50, 100}) {
    const auto rough = darkened(noise);
    EXPECT_NE(clean.second, rough.second) << noise;
    EXPECT_GT(rough.first, clean.first / 3) << noise;
  }
}

TEST(EffectParameters, AConvolutionWithoutMemoryEndsThePassUnpainted) {
  Layer layer;
  MakeLayer(layer);
  DropShadow(layer, 0, 5, 3);
  Bytes mask(30 * 30, 0);
  Tile t(0, 0, 64, 64, 3, 255, 255);
  tbtest::Reset();
  // The effect buffer comes first, then the convolution's work buffer.
  tbtest::FailNthAllocation(2);
  EXPECT_EQ(kIEInsufficientMemory, OuterShadow(RGB(), layer.View(), t.info, t.alpha.data(), mask.data(), 30));
  tbtest::Reset();
  EXPECT_EQ(Bytes(t.planes.size(), 255), t.planes);
}

TEST(EffectParameters, InnerEffectsStayInsideTheCoverage) {
  Layer layer;
  MakeLayer(layer);
  layer.effects.SetInnerShadowOpacity(100);
  layer.effects.SetInnerShadowAngle(0);
  layer.effects.SetInnerShadowUsersGlobalAngle(false);
  layer.effects.SetInnerShadowDistance(4);
  layer.effects.SetInnerShadowBlur(3);
  layer.effects.SetInnerShadowBlendMode(kNormalBlend);
  layer.effects.SetInnerShadowBlendColor(Black());
  Bytes cover = layer.matte;
  Tile t(20, 20, 50, 50, 3, 200);
  ASSERT_EQ(0, InnerShadow(RGB(), layer.View(), t.info, t.alpha.data(), cover.data(), 30));
  // Outside the disc nothing changes; inside, near the edge the light comes
  // from (the shadow is moved 4 to the left, so the right rim darkens).
  EXPECT_EQ(200, t.At(0, 21, 21));
  EXPECT_LT(t.At(0, 44, 35), t.At(0, 26, 35));
  // Without coverage the inner effects answer at once.
  EXPECT_EQ(0, InnerShadow(RGB(), layer.View(), t.info, t.alpha.data(), nullptr, 30));
}

TEST(EffectParameters, AnInnerEffectCarriedOffTheLayerCoversTheClippedTile) {
  Layer layer;
  layer.bounds = LongRect(0, 0, 8, 8);
  layer.matte.assign(64, 255);
  Bytes cover(64, 255);
  Tile t(0, 0, 8, 8, 3, 200);
  // A distance far beyond the layer: the source never reaches the tile.
  ASSERT_EQ(0, ConvolveForGlowOrShadow(RGB(), layer.View(), t.info, t.alpha.data(), 2, -500, 0, 0, 255, kNormalBlend,
                                       Black(), cover.data(), 8, kPassInner + kPassInnerShadow, 0));
  EXPECT_EQ(0, t.At(0, 3, 3));
  EXPECT_EQ(0, t.At(2, 7, 7));
}

// ---- Bevels ----

void Bevel(Layer& layer, TBevelStyle style, double angle) {
  EffectsSettings& fx = layer.effects;
  fx.SetBevelStyle(style);
  fx.SetBevelUsesGlobalAngle(false);
  fx.SetBevelAngle(angle);
  fx.SetBevelDepth(200);
  fx.SetBevelBlur(4);
  fx.SetBevelHilightBlendMode(kNormalBlend);
  fx.SetBevelShadowBlendMode(kNormalBlend);
  fx.GetLayerEffectBySignature(effectsig::kBevel)->SetOpacity(255);
  dynamic_cast<CBevelEffect*>(fx.GetLayerEffectBySignature(effectsig::kBevel))->SetShadowOpacity(200);
}

TEST(BevelBurnIn, StylesChooseTheParts) {
  struct Case {
    TBevelStyle style;
    bool under, over;
  };
  const Case cases[] = {{kOuterBevel, true, false},  {kInnerBevel, false, true}, {kEmboss, true, true},
                        {kPillowEmboss, true, true}, {kStrokeEmboss, true, true}};
  for (const Case& c : cases) {
    Layer layer;
    MakeLayer(layer);
    Bevel(layer, c.style, 135);
    Tile under(0, 0, 70, 70, 3, 128);
    UnderBevel(RGB(), layer.View(), under.info, under.alpha.data(), 255);
    Bytes cover = layer.matte;
    Tile over(20, 20, 50, 50, 3, 128);
    OverBevel(RGB(), layer.View(), over.info, over.alpha.data(), 255, cover.data(), 30);
    EXPECT_EQ(c.under, under.planes != Bytes(under.planes.size(), 128)) << c.style;
    EXPECT_EQ(c.over, over.planes != Bytes(over.planes.size(), 128)) << c.style;
  }
}

TEST(BevelBurnIn, AnglesInversionAndOpacities) {
  Layer layer;
  MakeLayer(layer);
  Bevel(layer, kEmboss, 270);
  layer.effects.InvertBevel(true);
  Ink hi, sh;
  layer.effects.GetBevelHilightBlendColor(hi);
  layer.effects.GetBevelShadowBlendColor(sh);
  // Inverted 270 is lit from 90; raw 255 and 200 on layer byte 128 give
  // 128 and 100; blur 4 gives radius 4; the matte is read at the layer's
  // byte.
  Tile viaLayer(0, 0, 70, 70, 3, 128), direct(0, 0, 70, 70, 3, 128);
  layer.decidedOpacity = 128;
  UnderBevel(RGB(), layer.View(), viaLayer.info, viaLayer.alpha.data(), 128);
  ASSERT_FALSE(layer.readOpacities.empty());
  EXPECT_EQ(128, layer.readOpacities.back());
  ConvolveForUnderBevel(RGB(), layer.View(), direct.info, direct.alpha.data(), 4, 90, 128, 100, kNormalBlend,
                        kNormalBlend, hi, sh, 200, 128);
  EXPECT_EQ(direct.planes, viaLayer.planes);

  // Pillow emboss lights its under part from the other side.
  Bevel(layer, kPillowEmboss, 30);
  layer.effects.InvertBevel(false);
  Tile pillow(0, 0, 70, 70, 3, 128), flipped(0, 0, 70, 70, 3, 128);
  UnderBevel(RGB(), layer.View(), pillow.info, pillow.alpha.data(), 128);
  ConvolveForUnderBevel(RGB(), layer.View(), flipped.info, flipped.alpha.data(), 4, 210, 128, 100, kNormalBlend,
                        kNormalBlend, hi, sh, 200, 128);
  EXPECT_EQ(flipped.planes, pillow.planes);

  // A layer whose mode takes its opacity later reads the matte whole.
  layer.decidedOpacity = 1000;
  layer.readOpacities.clear();
  Tile marker(0, 0, 70, 70, 3, 128);
  UnderBevel(RGB(), layer.View(), marker.info, marker.alpha.data(), 128);
  ASSERT_FALSE(layer.readOpacities.empty());
  EXPECT_EQ(255, layer.readOpacities.back());
}

TEST(BevelBurnIn, FailuresOfStyleAndMode) {
  Layer layer;
  MakeLayer(layer);
  Tile t(0, 0, 70, 70, 3, 128);
  try {
    UnderBevel(RGB(), layer.View(), t.info, t.alpha.data(), 255);
    ADD_FAILURE() << "no exception";
  } catch (const CException& e) {
    EXPECT_STREQ("Burn_UnderBevel:unable to get bevel style", e.what());
  }
  Bevel(layer, kEmboss, 0);
  EffectEngine multi = RGB();
  multi.mode = kImageModeMultichannel;
  try {
    UnderBevel(multi, layer.View(), t.info, t.alpha.data(), 255);
    ADD_FAILURE() << "no exception";
  } catch (const CException& e) {
    EXPECT_STREQ("BlendBevels unexpected image mode!", e.what());
  }
  // A layer wholly outside the tile after the margin draws nothing.
  Tile far(200, 200, 240, 240, 3, 128);
  EXPECT_EQ(0, UnderBevel(RGB(), layer.View(), far.info, far.alpha.data(), 255));
  EXPECT_EQ(Bytes(far.planes.size(), 128), far.planes);
}

// ---- Whole images ----

void AllFive(Layer& layer, SInt32 noise) {
  DropShadow(layer, 120, 6, 5);
  layer.effects.SetOuterShadowBlendMode(kMultiplyBlend);
  layer.effects.SetOuterShadowNoise(noise);
  layer.effects.SetOuterGlowOpacity(75);
  layer.effects.SetOuterGlowBlur(6);
  layer.effects.SetOuterGlowBlendColor(Ink(65535, 50000, 0, 0, kDisplayRGBColorMode));
  layer.effects.SetOuterGlowBlendMode(kScreenBlend);
  layer.effects.SetOuterGlowNoise(noise);
  layer.effects.SetInnerGlowOpacity(60);
  layer.effects.SetInnerGlowBlur(4);
  layer.effects.SetInnerGlowEdge(true);
  layer.effects.SetInnerGlowBlendColor(Ink(65535, 65535, 40000, 0, kDisplayRGBColorMode));
  layer.effects.SetInnerGlowNoise(noise);
  layer.effects.SetInnerShadowOpacity(70);
  layer.effects.SetInnerShadowUsersGlobalAngle(true);
  layer.effects.SetInnerShadowDistance(3);
  layer.effects.SetInnerShadowBlur(3);
  layer.effects.SetInnerShadowBlendColor(Black());
  layer.effects.SetInnerShadowBlendMode(kMultiplyBlend);
  layer.effects.SetInnerShadowNoise(noise);
  Bevel(layer, kEmboss, 135);
  layer.effects.SetBevelBlur(3);
  layer.effects.SetBevelHilightBlendMode(kScreenBlend);
  layer.effects.SetBevelShadowBlendMode(kMultiplyBlend);
}

TEST(EffectImages, EveryTilingGivesTheSameBytes) {
  Layer layer;
  layer.bounds = LongRect(9, 7, 37, 41);
  burntest::DiscMatte(layer, 12.0);
  AllFive(layer, 20);
  Steps all;
  all.outerShadow = all.outerGlow = all.underBevel = all.innerGlow = all.innerShadow = all.overBevel = true;
  const SInt32 w = 48, h = 44;
  const Bytes whole = Render(layer, all, w, h, w, h, RGB());
  // The effects are there: the image is not the layer alone.
  Steps none;
  EXPECT_NE(Render(layer, none, w, h, w, h, RGB()), whole);
  const SInt32 tilings[][2] = {{1, 1}, {5, 3}, {7, 11}, {16, 16}, {32, 20}};
  for (const auto& t : tilings) EXPECT_EQ(whole, Render(layer, all, w, h, t[0], t[1], RGB())) << t[0] << "x" << t[1];
  // Dissolve takes the absolute rectangle: its grain does not move with
  // the tiles either.
  layer.effects.SetOuterShadowBlendMode(kDissolveBlend);
  Steps shadow;
  shadow.outerShadow = true;
  const Bytes dissolved = Render(layer, shadow, w, h, w, h, RGB());
  EXPECT_EQ(dissolved, Render(layer, shadow, w, h, 7, 5, RGB()));
}

}  // namespace
