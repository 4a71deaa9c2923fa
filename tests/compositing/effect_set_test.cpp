// The effect set: unit conversions, creation on first use, copies and
// equality, and the summaries used by the Photoshop import.
#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include "EffectsTestSupport.h"
#include "effects/CLayerEffectsCollection.h"

using namespace fxtest;

// Drives the effect set through its setters and getters, with sets local to each test, so no state
// passes between tests. A set holds at most one effect per kind, found by a four-character code or
// by position. What a call does depends on whether the kind is already present: a getter may
// answer a default, and a setter may create the effect, so the order of Enable and Set calls
// inside a test matters. The later tests check copying, assignment, equality and the summaries
// over a whole set.
TEST(EffectSet, EmptySetAnswersDefaults) {
  EffectsSettings set;
  // Starting from true shows that the getter really writes its default as well as returning false.
  bool on = true;
  EXPECT_FALSE(set.IsOuterShadowEnabled(on));
  EXPECT_FALSE(on);
  SInt32 percent = 7;
  EXPECT_FALSE(set.GetInnerShadowOpacity(percent));
  EXPECT_EQ(0, percent);
  double d = 7;
  EXPECT_FALSE(set.GetOuterGlowBlur(d));
  EXPECT_EQ(0.0, d);
  EXPECT_FALSE(set.GetOuterShadowAngle(d));
  EXPECT_EQ(0.0, d);
  TBlendMode mode = kScreenBlend;
  EXPECT_FALSE(set.GetColorFillBlendMode(mode));
  EXPECT_EQ(kNormalBlend, mode);
  // Unlike the getters above, this one writes nothing when the effect is missing, so a caller must
  // initialise the variable or test the result.
  SInt32 depth = 7;
  EXPECT_FALSE(set.GetBevelDepth(depth));
  EXPECT_EQ(7, depth) << "left untouched";
  // The raw getters have no way to report a missing effect: they answer 255, full opacity, where
  // the percent getter above wrote 0.
  EXPECT_EQ(255, set.GetRawOuterShadowOpacity());
  EXPECT_EQ(255, set.GetRawBevelShadowOpacity());
  EXPECT_TRUE(set.AllOff());
  EXPECT_EQ(nullptr, set.GetLayerEffectByIndex(0));
  EXPECT_EQ(nullptr, set.GetLayerEffectByIndex(-1));
  EffectsSettings other;
  EXPECT_TRUE(set == other);
}

TEST(EffectSet, PercentAndByte) {
  // The round trip is exact for the whole range because the + 100 in the read makes up for the
  // truncation in the write. For 50: 12750 / 100 gives 127, and (12700 + 100) / 255 = 50.2 gives
  // 50 again.
  for (SInt32 percent = 0; percent <= 100; ++percent) {
    EffectsSettings set;
    ASSERT_TRUE(set.SetOuterGlowOpacity(percent));
    // Stored byte: percent x 255 / 100 truncated; read: (100 raw + 100) / 255.
    EXPECT_EQ(percent * 255 / 100, set.GetRawOuterGlowOpacity());
    SInt32 back = -1;
    EXPECT_TRUE(set.GetOuterGlowOpacity(back));
    EXPECT_EQ(percent, back);
  }
  // In-range values truncate, 75 to 191 (from 191.25) and 1 to 2 (from 2.55), while values outside
  // 0 to 100 end at the nearest limit, 255 or 0.
  const SInt32 cases[][2] = {{75, 191}, {150, 255}, {-5, 0}, {1, 2}};
  for (const auto& c : cases) {
    EffectsSettings set;
    set.SetBevelShadowOpacity(c[0]);
    EXPECT_EQ(c[1], set.GetRawBevelShadowOpacity()) << c[0];
  }
  // Raw 1 reads as 0 percent, raw 192 as 75.
  EffectsSettings set;
  // This call creates the shadow; without it the lookup on the next line would have no effect to
  // return.
  set.SetOuterShadowOpacity(0);
  // SetOpacity on the effect takes the raw byte and skips the percent conversion. Read back, (100
  // x 191 + 100) / 255 = 75.3, truncated to 75.
  set.GetLayerEffectBySignature(Code("dsdw"))->SetOpacity(191);
  SInt32 p = 0;
  set.GetOuterShadowOpacity(p);
  EXPECT_EQ(75, p);
  // (100 + 100) / 255 truncates to 0, so a reading of 0 percent does not prove that the stored
  // opacity is zero.
  set.GetLayerEffectBySignature(Code("dsdw"))->SetOpacity(1);
  set.GetOuterShadowOpacity(p);
  EXPECT_EQ(0, p);
}

TEST(EffectSet, GenericSetterCreatesAnEnabledEffectWithItsOwnAngle) {
  EffectsSettings set;
  EXPECT_TRUE(set.SetOuterShadowOpacity(75));
  ASSERT_EQ(1, set.GetEffectCount());
  IEffect* e = set.GetLayerEffectByIndex(0);
  EXPECT_EQ(Code("dsdw"), e->Signature());
  EXPECT_TRUE(e->Enabled());
  EXPECT_FALSE(e->GetUseGlobalAngle());
  EXPECT_EQ(191, e->GetOpacity());
  // AddRef returns the new count: one reference for the set and one for this call.
  // GetLayerEffectByIndex therefore adds none, and the Release below must balance this AddRef and
  // no more.
  EXPECT_EQ(2, e->AddRef()) << "the set holds the only reference";
  e->Release();
  // A code that names no known kind is refused with false, and the set gains no effect.
  EXPECT_FALSE(set.SetOpacity(Code("zzzz"), 50));
  EXPECT_EQ(1, set.GetEffectCount());
}

TEST(EffectSet, KindSpecificSetterCreatesADisabledEffect) {
  EffectsSettings set;
  // Setting the depth creates the bevel but leaves it off and on the global angle, the reverse of
  // what the opacity setter does in the test above. A caller who wants the bevel to show must also
  // enable it.
  EXPECT_TRUE(set.SetBevelDepth(40));
  bool on = true, global = false;
  EXPECT_TRUE(set.IsBevelEnabled(on));
  EXPECT_FALSE(on);
  EXPECT_TRUE(set.DoesBevelUseGlobalAngle(global));
  EXPECT_TRUE(global);
  EXPECT_TRUE(set.SetInnerShadowDistance(8.5));
  EXPECT_TRUE(set.IsInnerShadowEnabled(on));
  EXPECT_FALSE(on);
}

TEST(EffectSet, AnglesAndClamps) {
  EffectsSettings set;
  // Enabling first makes the shadow exist, so the angle setter takes its path for an existing
  // effect, which reduces the angle.
  set.EnableInnerShadow(true);
  double angle = 0;
  set.SetInnerShadowAngle(-90.0);
  set.GetInnerShadowAngle(angle);
  EXPECT_EQ(270.0, angle);
  // The fraction is dropped and whole turns are removed: 725 - 2 x 360 = 5.
  set.SetInnerShadowAngle(725.7);
  set.GetInnerShadowAngle(angle);
  EXPECT_EQ(5.0, angle);

  // On an empty set the same call stores the angle as given, so readers of an angle cannot rely on
  // it lying between 0 and 360.
  EffectsSettings fresh;
  fresh.SetInnerShadowAngle(-90.0);
  fresh.GetInnerShadowAngle(angle);
  EXPECT_EQ(-90.0, angle) << "a shadow created by the angle setter keeps the angle unreduced";

  EffectsSettings bevel;
  bevel.EnableBevel(true);
  bevel.SetBevelAngle(-90.0);
  bevel.GetBevelAngle(angle);
  EXPECT_EQ(270.0, angle);
  bevel.SetBevelAngle(725.7);
  bevel.GetBevelAngle(angle);
  EXPECT_EQ(5.0, angle);

  EffectsSettings blur;
  // The first call of the first pass meets an empty set and creates the glow; every later call
  // finds one. Unlike the shadow's angle, the blur is held to 0 to 250 on both paths.
  for (bool existing : {false, true}) {
    if (existing) blur.EnableInnerGlow(true);
    double b = 0;
    blur.SetInnerGlowBlur(300.0);
    blur.GetInnerGlowBlur(b);
    EXPECT_EQ(250.0, b);
    blur.SetInnerGlowBlur(-1.0);
    blur.GetInnerGlowBlur(b);
    EXPECT_EQ(0.0, b);
  }

  EffectsSettings intensity;
  intensity.SetOuterShadowIntensity(900);
  SInt32 i = 0;
  intensity.GetOuterShadowIntensity(i);
  EXPECT_EQ(900, i) << "created unclamped";
  // The same call now finds the shadow made by the first one, and only this path applies the limit
  // of 600.
  intensity.SetOuterShadowIntensity(900);
  intensity.GetOuterShadowIntensity(i);
  EXPECT_EQ(600, i) << "clamped on an existing shadow";
}

TEST(EffectSet, NoiseOnlyForShadowsAndGlows) {
  EffectsSettings set;
  EXPECT_TRUE(set.SetOuterShadowNoise(30));
  SInt32 noise = 0;
  EXPECT_TRUE(set.GetOuterShadowNoise(noise));
  EXPECT_EQ(30, noise);
  try {
    // The set has no bevel yet. The refusal comes as an exception, not as a false result, so
    // callers that pass a kind at run time must be ready to catch it.
    set.SetNoise(Code("bevl"), 10);
    FAIL() << "no exception";
  } catch (const CException& e) {
    EXPECT_STREQ("Can't set noise for this kind of object", e.what());
    EXPECT_EQ(0, e.error());
  }
  EXPECT_EQ(1, set.GetEffectCount()) << "the bevel made for the call is not kept";
  // The fill must be present here, so that the getter has an effect to refuse instead of a missing
  // one to report.
  set.EnableColorFill(true);
  EXPECT_THROW(set.GetNoise(Code("sofi"), noise), CException);
}

TEST(EffectSet, InnerGlowIntensityGetterAddsADisabledGlow) {
  EffectsSettings set, plain;
  // This setter does not create a missing glow: it returns false and stores nothing, unlike the
  // other setters tried on an empty set here.
  EXPECT_FALSE(set.SetInnerGlowIntensity(10));
  EXPECT_EQ(0, set.GetEffectCount());
  SInt32 i = -1;
  // The getter is the one that creates, so reading the intensity changes the set and makes a later
  // SetInnerGlowIntensity succeed. Code that only inspects a set should allow for this.
  EXPECT_TRUE(set.GetInnerGlowIntensity(i));
  EXPECT_EQ(0, i);
  EXPECT_EQ(1, set.GetEffectCount());
  bool on = true;
  set.IsInnerGlowEnabled(on);
  EXPECT_FALSE(on);
  // The counts are 1 and 0, yet the sets compare equal, because a disabled effect counts as
  // missing.
  EXPECT_TRUE(set == plain);
  EXPECT_TRUE(set.SetInnerGlowIntensity(700));
  set.GetInnerGlowIntensity(i);
  EXPECT_EQ(600, i);
}

TEST(EffectSet, KnockOutAndEdge) {
  EffectsSettings set;
  EXPECT_TRUE(set.SetOuterShadowKnocksOut(true)) << "created";
  // The result tells whether anything changed, not whether the call worked, so false here is no
  // failure.
  EXPECT_FALSE(set.SetOuterShadowKnocksOut(true)) << "unchanged";
  EXPECT_TRUE(set.SetOuterShadowKnocksOut(false));
  set.SetInnerGlowEdge(true);
  auto* glow = dynamic_cast<CGlowEffect*>(set.GetLayerEffectBySignature(Code("iglw")));
  ASSERT_NE(nullptr, glow);
  // GetEdge returns a reference, so the test can plant a byte whose bit 0 is clear while two other
  // bits are set. The setter may touch bit 0 only: true gives 0x82 | 1 = 0x83, and false gives
  // 0x82 again.
  glow->GetEdge() = 0x82;
  set.SetInnerGlowEdge(true);
  EXPECT_EQ(0x83, glow->GetEdge()) << "other bits kept";
  bool edge = false;
  set.GetInnerGlowEdge(edge);
  EXPECT_TRUE(edge);
  set.SetInnerGlowEdge(false);
  EXPECT_EQ(0x82, glow->GetEdge());
}

TEST(EffectSet, AddEffectReplacesTheSameKindAtTheEnd) {
  EffectsSettings set;
  set.EnableOuterShadow(true);
  set.EnableBevel(true);
  IEffect* first = set.GetLayerEffectBySignature(Code("dsdw"));
  // This extra reference keeps the first shadow alive after the set drops it; without it the
  // Release at the end would touch a destroyed object.
  first->AddRef();
  IEffect* second = SpawnLayerEffect(Code("dsdw"));
  set.AddEffect(second);
  // The set keeps its own reference from AddEffect, so the caller still has to give up the one it
  // got from SpawnLayerEffect.
  second->Release();
  EXPECT_EQ(2, set.GetEffectCount());
  // The order was shadow, bevel. The replacement does not take the old slot, so the bevel moves to
  // index 0, and any index held across AddEffect may point to another effect.
  EXPECT_EQ(second, set.GetLayerEffectByIndex(1));
  EXPECT_EQ(0, first->Release()) << "the set let go of the first";
}

TEST(EffectSet, CopyIsDeepAndKeepsOrder) {
  CLayerEffectsCollection source;
  source.EnableBevel(true);
  source.SetOuterShadowDistance(4.0);
  source.SetVersion(2);
  PSContour contour;
  contour.AppendPoint(PSContourPoint(3, 4));
  source.SetBevelContour(&contour);
  CLayerEffectsCollection copy(source);
  ASSERT_EQ(2, copy.GetEffectCount());
  EXPECT_EQ(2, copy.GetVersion());
  for (SInt32 i = 0; i < 2; ++i) {
    // Different pointers with the same signature at the same index show that the effects were
    // cloned, not shared, and that their order was kept.
    EXPECT_NE(source.GetLayerEffectByIndex(i), copy.GetLayerEffectByIndex(i));
    EXPECT_EQ(source.GetLayerEffectByIndex(i)->Signature(), copy.GetLayerEffectByIndex(i)->Signature());
  }
  const PSContour* c = nullptr;
  copy.GetBevelContour(&c);
  ASSERT_NE(nullptr, c);
  EXPECT_EQ(contour, *c);
  // An assignment that released its own effects before reading the source would leave the set
  // empty here.
  CLayerEffectsCollection& alias = copy;
  copy = alias;  // from itself: nothing changes
  EXPECT_EQ(2, copy.GetEffectCount());

  // The base class copies deeply too, so both copies release their own.
  auto* base = new EffectsSettings();
  base->SetOuterGlowOpacity(40);
  EffectsSettings byValue(*base);
  EffectsSettings assigned;
  // The target starts with an inner glow, so the later count of 1 shows that assignment replaces
  // the old effects and does not merge the two sets.
  assigned.SetInnerGlowOpacity(1);
  assigned = *base;
  // The source is given up before the copies are read; copies that merely borrowed its effects
  // would now read freed memory.
  base->Release();
  SInt32 p = 0;
  EXPECT_TRUE(byValue.GetOuterGlowOpacity(p));
  EXPECT_EQ(40, p);
  EXPECT_EQ(1, assigned.GetEffectCount());
  EXPECT_TRUE(assigned.GetOuterGlowOpacity(p));
}

TEST(EffectSet, EqualityIgnoresWhatTheRendererDoesNotSee) {
  auto make = [] {
    EffectsSettings s;
    s.EnableOuterShadow(true);
    s.SetOuterShadowDistance(3.0);
    s.SetInnerShadowBlur(10.0);
    // The inner shadow must be off for the blur change below to stay invisible to the comparison.
    s.EnableInnerShadow(false);
    return s;
  };
  EffectsSettings a = make(), b = make();
  EXPECT_TRUE(a == b);
  b.SetInnerShadowBlur(20.0);  // a disabled kind's parameter
  EXPECT_TRUE(a == b);
  // Anti-aliasing and the contour are stored with the shadow but take no part in equality, even
  // though the shadow is enabled.
  b.SetOuterShadowAntiAliased(true);
  PSContour contour;
  b.SetOuterShadowContour(&contour);
  EXPECT_TRUE(a == b);
  b.EnableColorFill(false);  // present but disabled equals missing
  EXPECT_TRUE(a == b);
  b.SetOuterShadowDistance(3.001);
  EXPECT_FALSE(a == b);
  EXPECT_TRUE(a != b);
  // Putting the distance back makes the sets equal again, so the next checks test one difference
  // at a time.
  b.SetOuterShadowDistance(3.0);
  // Raw opacities that give the same percent are equal.
  a.GetLayerEffectBySignature(Code("dsdw"))->SetOpacity(191);
  // 191 gives 19200 / 255 and 192 gives 19300 / 255, both truncated to 75, so equality compares
  // percentages and not stored bytes.
  b.GetLayerEffectBySignature(Code("dsdw"))->SetOpacity(192);
  EXPECT_TRUE(a == b);
  b.SetBevelDepth(50);
  // Setting the depth alone would leave a disabled bevel, which counts as missing; enabling it is
  // what makes the sets differ.
  b.EnableBevel(true);
  EXPECT_FALSE(a == b);
}

TEST(EffectSet, ColourValuesAreConvertedToInks) {
  EffectsSettings set;
  set.SetOuterShadowBlendColor(CColorInfo(10, 20, 30));
  Ink ink;
  set.GetOuterShadowBlendColor(ink);
  // Multiplying by 257 spreads a byte over the full 16-bit range, since 255 x 257 = 65535; 10
  // becomes 2570.
  EXPECT_EQ(Ink(10 * 257, 20 * 257, 30 * 257, 0, kDisplayRGBColorMode), ink);
  set.SetInnerGlowBlendColor(CColorInfo(1, 2, 3, 4, false));
  set.GetInnerGlowBlendColor(ink);
  EXPECT_EQ(Ink(257, 514, 771, 1028, kDisplayCMYKColorMode), ink);
  set.SetBevelShadowBlendColor(CColorInfo(200, 100, 0));
  CColorInfo back;
  ASSERT_TRUE(set.GetBevelShadowBlendColor(back));
  unsigned char r = 0, g = 0, b = 0;
  back.GetRGB(r, g, b);
  EXPECT_EQ(200, r);
  EXPECT_EQ(100, g);
  EXPECT_EQ(0, b);
  TBlendMode mode = kNormalBlend;
  set.SetOuterShadowBlendMode(kLinearDodgeBlend);
  set.GetOuterShadowBlendMode(mode);
  EXPECT_EQ(kLinearDodgeBlend, mode);
  // The effect itself keeps the mode as a four-character code, and the set translates to and from
  // TBlendMode.
  EXPECT_EQ(Code("lddg"), set.GetLayerEffectBySignature(Code("dsdw"))->GetBlendMode());
}

TEST(EffectSet, UsageAndLargestSize) {
  CLayerEffectsCollection set;
  EXPECT_EQ(0u, set.GetEffectsUsage());
  EXPECT_EQ(0, set.GetMaximumEffectSize());
  set.EnableOuterShadow(true);
  set.SetOuterShadowBlur(5.0);
  set.SetBevelDepth(10);  // disabled bevel
  EXPECT_EQ(1u, set.GetEffectsUsage());
  set.EnableOuterGlow(true);
  set.SetOuterGlowBlur(12.7);
  // 19 is 16 + 2 + 1: the shadow's 1 stays and the enabled glow brings two bits, so the usage is
  // not a count of effects.
  EXPECT_EQ(19u, set.GetEffectsUsage());
  set.SetBevelBlur(20.0);
  // The bevel is off, yet its blur of 20 still decides the largest size over the glow's 12.7.
  // Unlike the usage bits, the size takes in disabled effects.
  set.EnableBevel(false);
  EXPECT_EQ(20, set.GetMaximumEffectSize());
}

// Every parameter the renderer sees tells two sets with every kind on apart:
// each change below, made alone to a copy, makes it unequal.
TEST(EffectSet, EqualityTellsEachVisibleParameterOfAnEnabledKind) {
  auto make = [] {
    EffectsSettings s;
    const Ink grey(100, 100, 100, 0, kDisplayRGBColorMode);
    // All kinds are enabled first because equality skips disabled ones, and because
    // SetInnerGlowIntensity fails without a glow.
    s.EnableOuterShadow(true);
    s.EnableInnerShadow(true);
    s.EnableOuterGlow(true);
    s.EnableInnerGlow(true);
    s.EnableBevel(true);
    s.EnableColorFill(true);
    // The bevel is not in this list: it has separate hilight and shadow values, set by their own
    // calls further down.
    for (UInt32 sig : {Code("dsdw"), Code("isdw"), Code("oglw"), Code("iglw"), Code("sofi")}) {
      s.SetBlendMode(sig, kNormalBlend);
      s.SetOpacity(sig, 75);
      s.SetBlendColor(sig, grey);
    }
    // The bevel and the colour fill must stay out of this loop, since the noise calls throw for
    // them.
    for (UInt32 sig : {Code("dsdw"), Code("isdw"), Code("oglw"), Code("iglw")}) {
      s.SetBlur(sig, 5.0);
      s.SetNoise(sig, 0);
    }
    s.SetOuterShadowAngle(30.0);
    s.SetInnerShadowAngle(30.0);
    s.SetOuterShadowDistance(4.0);
    s.SetInnerShadowDistance(4.0);
    s.SetOuterGlowIntensity(0);
    s.SetInnerGlowIntensity(0);
    s.SetBevelHilightBlendMode(kNormalBlend);
    s.SetBevelShadowBlendMode(kNormalBlend);
    s.SetBevelAngle(30.0);
    s.SetBevelDepth(100);
    s.SetBevelStyle(kInnerBevel);
    return s;
  };
  // The colour changes capture this ink by reference, so it must outlive the list.
  const Ink red(200, 0, 0, 0, kDisplayRGBColorMode);
  // An entry is only useful if its value differs from the one in make, such as opacity 50 against
  // 75. A new visible parameter needs an entry here.
  const std::vector<std::pair<const char*, std::function<void(EffectsSettings&)>>> changes = {
      {"outer shadow mode", [](EffectsSettings& s) { s.SetOuterShadowBlendMode(kDarkenBlend); }},
      {"outer shadow opacity", [](EffectsSettings& s) { s.SetOuterShadowOpacity(50); }},
      {"outer shadow colour", [&](EffectsSettings& s) { s.SetOuterShadowBlendColor(red); }},
      {"outer shadow blur", [](EffectsSettings& s) { s.SetOuterShadowBlur(8.0); }},
      {"outer shadow angle", [](EffectsSettings& s) { s.SetOuterShadowAngle(60.0); }},
      {"outer shadow global angle", [](EffectsSettings& s) { s.SetOuterShadowUsersGlobalAngle(true); }},
      {"outer shadow distance", [](EffectsSettings& s) { s.SetOuterShadowDistance(9.0); }},
      {"outer shadow intensity", [](EffectsSettings& s) { s.SetOuterShadowIntensity(20); }},
      {"outer shadow knock-out", [](EffectsSettings& s) { s.SetOuterShadowKnocksOut(true); }},
      {"outer shadow noise", [](EffectsSettings& s) { s.SetOuterShadowNoise(10); }},
      {"inner shadow mode", [](EffectsSettings& s) { s.SetInnerShadowBlendMode(kDarkenBlend); }},
      {"inner shadow opacity", [](EffectsSettings& s) { s.SetInnerShadowOpacity(50); }},
      {"inner shadow colour", [&](EffectsSettings& s) { s.SetInnerShadowBlendColor(red); }},
      {"inner shadow blur", [](EffectsSettings& s) { s.SetInnerShadowBlur(8.0); }},
      {"inner shadow angle", [](EffectsSettings& s) { s.SetInnerShadowAngle(60.0); }},
      {"inner shadow global angle", [](EffectsSettings& s) { s.SetInnerShadowUsersGlobalAngle(true); }},
      {"inner shadow distance", [](EffectsSettings& s) { s.SetInnerShadowDistance(9.0); }},
      {"inner shadow intensity", [](EffectsSettings& s) { s.SetInnerShadowIntensity(20); }},
      {"inner shadow noise", [](EffectsSettings& s) { s.SetInnerShadowNoise(10); }},
      {"outer glow mode", [](EffectsSettings& s) { s.SetOuterGlowBlendMode(kDarkenBlend); }},
      {"outer glow opacity", [](EffectsSettings& s) { s.SetOuterGlowOpacity(50); }},
      {"outer glow colour", [&](EffectsSettings& s) { s.SetOuterGlowBlendColor(red); }},
      {"outer glow blur", [](EffectsSettings& s) { s.SetOuterGlowBlur(8.0); }},
      {"outer glow intensity", [](EffectsSettings& s) { s.SetOuterGlowIntensity(20); }},
      {"outer glow noise", [](EffectsSettings& s) { s.SetOuterGlowNoise(10); }},
      {"inner glow mode", [](EffectsSettings& s) { s.SetInnerGlowBlendMode(kDarkenBlend); }},
      {"inner glow opacity", [](EffectsSettings& s) { s.SetInnerGlowOpacity(50); }},
      {"inner glow colour", [&](EffectsSettings& s) { s.SetInnerGlowBlendColor(red); }},
      {"inner glow blur", [](EffectsSettings& s) { s.SetInnerGlowBlur(8.0); }},
      {"inner glow intensity", [](EffectsSettings& s) { s.SetInnerGlowIntensity(20); }},
      {"inner glow edge", [](EffectsSettings& s) { s.SetInnerGlowEdge(true); }},
      {"inner glow noise", [](EffectsSettings& s) { s.SetInnerGlowNoise(10); }},
      {"bevel hilight mode", [](EffectsSettings& s) { s.SetBevelHilightBlendMode(kDarkenBlend); }},
      {"bevel hilight opacity", [](EffectsSettings& s) { s.SetBevelHilightOpacity(50); }},
      {"bevel hilight colour", [&](EffectsSettings& s) { s.SetBevelHilightBlendColor(red); }},
      {"bevel shadow mode", [](EffectsSettings& s) { s.SetBevelShadowBlendMode(kDarkenBlend); }},
      {"bevel shadow opacity", [](EffectsSettings& s) { s.SetBevelShadowOpacity(50); }},
      {"bevel shadow colour", [&](EffectsSettings& s) { s.SetBevelShadowBlendColor(red); }},
      {"bevel angle", [](EffectsSettings& s) { s.SetBevelAngle(60.0); }},
      {"bevel depth", [](EffectsSettings& s) { s.SetBevelDepth(200); }},
      {"bevel blur", [](EffectsSettings& s) { s.SetBevelBlur(8.0); }},
      {"bevel style", [](EffectsSettings& s) { s.SetBevelStyle(kEmboss); }},
      {"bevel inverted", [](EffectsSettings& s) { s.InvertBevel(true); }},
      {"colour fill mode", [](EffectsSettings& s) { s.SetColorFillBlendMode(kDarkenBlend); }},
      {"colour fill opacity", [](EffectsSettings& s) { s.SetColorFillOpacity(50); }},
      {"colour fill colour", [&](EffectsSettings& s) { s.SetColorFillBlendColor(red); }},
  };
  const EffectsSettings base = make();
  // If two fresh sets already differed, every inequality check below would pass without testing
  // anything.
  ASSERT_TRUE(base == make());
  for (const auto& [name, change] : changes) {
    SCOPED_TRACE(name);
    // Each change gets a fresh set, so an earlier change cannot hide one that equality overlooks.
    EffectsSettings changed = make();
    change(changed);
    EXPECT_FALSE(base == changed);
    // Both orders are tried because a comparison that walks only one side's effects could give
    // different answers.
    EXPECT_FALSE(changed == base);
  }
}
