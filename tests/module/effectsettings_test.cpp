// The effect-settings record: defaults, the 'EFXS' stream of every
// version, the old 'EFCT' form, copies and equality.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "ModuleTestSupport.h"
#include "PageItemFixture.h"
#include "effects/CLayerEffectsCollection.h"
#include "foundation/CException.h"
#include "foundation/LHandleStream.h"
#include "module/styles/CEffectSettings.h"

using moduletest::Hex;

namespace {

class EffectSettingsTest : public moduletest::PageItemTest {};

// Writes a string as the stream does: a long count, then the bytes.
void PutString(LStream& s, const std::string& text) { s << text; }

// The style part and the six colours of a stream of the given version.
void PutHead(LStream& s, SInt32 version) {
  CStyle style;
  style.SetName("Old");
  style.write(s);
  s << version;
  for (const char* name : {"Black", "Black", "Yellow", "Yellow", "White", "Black"}) {
    PutString(s, name);
    s << 0.5;
  }
}

// An effect set with an outer shadow (on) of noise 7, blur 12 and distance
// 9, and an outer glow (off) of blur 20.
CLayerEffectsCollection SampleSet() {
  CLayerEffectsCollection set;
  set.EnableOuterShadow(true);
  set.SetOuterShadowNoise(7);
  set.SetOuterShadowBlur(12);
  set.SetOuterShadowDistance(9);
  set.SetOuterGlowBlur(20);
  set.EnableOuterGlow(false);
  return set;
}

TEST_F(EffectSettingsTest, DefaultRecord) {
  const CEffectSettings s;
  EXPECT_EQ(s.GetOuterShadowColorName(), "Black");
  EXPECT_EQ(s.GetInnerShadowColorName(), "Black");
  EXPECT_EQ(s.GetBevelShadowColorName(), "Black");
  EXPECT_EQ(s.GetOuterGlowColorName(), "Yellow");
  EXPECT_EQ(s.GetInnerGlowColorName(), "Yellow");
  EXPECT_EQ(s.GetBevelHighlightColorName(), "White");
  EXPECT_DOUBLE_EQ(s.GetOuterShadowColorShade(), 1.0);
  // 5 at the default 216 dpi output, seen at the 72 dpi preview.
  const double n = 5.0 * 72.0 / 216.0;
  for (double v : {s.GetOuterShadowBlur(), s.GetOuterShadowDistance(), s.GetInnerShadowBlur(),
                   s.GetInnerShadowDistance(), s.GetOuterGlowBlur(), s.GetInnerGlowBlur(), s.GetBevelBlur()})
    EXPECT_DOUBLE_EQ(v, n);
  EXPECT_EQ(s.GetOuterShadowNoise(), 0);
  const CLayerEffectsCollection& set = *s.GetLayerEffects();
  EXPECT_EQ(set.GetEffectCount(), 5);
  bool on = true;
  EXPECT_TRUE(set.IsOuterShadowEnabled(on));
  EXPECT_FALSE(on);
  EXPECT_TRUE(set.IsBevelEnabled(on));
  EXPECT_FALSE(on);
  double blur = 0;
  EXPECT_TRUE(set.GetBevelBlur(blur));
  EXPECT_DOUBLE_EQ(blur, n);
}

TEST_F(EffectSettingsTest, Version3StreamRoundTrips) {
  CEffectSettings s;
  s.SetName("Glow");
  s.SetOuterGlowColorName("Test Red");
  s.SetOuterGlowColorShade(0.25);
  s.SetOuterShadowNoise(12);
  s.SetInnerShadowDistance(7.5);
  s.GetLayerEffects()->EnableOuterGlow(true);
  LHandleStream out(LStream::kBigEndian);
  s.write(out);
  // The style part (4 + 12 + 4 + 4 bytes), then the settings version 3.
  EXPECT_EQ(Hex(out).substr(48, 8), "00000003");

  out.SetMarker(0, LStream::kFromStart);
  CEffectSettings back;
  back.read(out);
  EXPECT_TRUE(back == s);
  EXPECT_EQ(back.GetID(), s.GetID());
  EXPECT_EQ(back.GetName(), "Glow");
  EXPECT_EQ(back.GetOuterGlowColorName(), "Test Red");
  EXPECT_EQ(back.GetOuterShadowNoise(), 12);
  EXPECT_DOUBLE_EQ(back.GetInnerShadowDistance(), 7.5);
  bool on = false;
  back.GetLayerEffects()->IsOuterGlowEnabled(on);
  EXPECT_TRUE(on);
  EXPECT_EQ(out.GetMarker(), out.GetLength());
}

TEST_F(EffectSettingsTest, OlderVersionsTakeTheirValuesFromTheSet) {
  // Version 1: no noise and no sizes in the stream.
  {
    LHandleStream in(LStream::kBigEndian);
    PutHead(in, 1);
    SampleSet().write(in);
    in.SetMarker(0, LStream::kFromStart);
    CEffectSettings s;
    s.read(in);
    EXPECT_EQ(s.GetName(), "Old");
    // The block of the set does not carry noise: the set read has none.
    SInt32 held = -1;
    s.GetLayerEffects()->GetOuterShadowNoise(held);
    EXPECT_EQ(s.GetOuterShadowNoise(), held);
    EXPECT_DOUBLE_EQ(s.GetOuterShadowBlur(), 12.0);
    EXPECT_DOUBLE_EQ(s.GetOuterShadowDistance(), 9.0);
    EXPECT_DOUBLE_EQ(s.GetOuterGlowBlur(), 20.0);
    EXPECT_DOUBLE_EQ(s.GetInnerGlowBlur(), 0.0);  // the set has no inner glow
    EXPECT_DOUBLE_EQ(s.GetBevelHighlightColorShade(), 0.5);
    EXPECT_EQ(s.GetBevelHighlightColorName(), "White");
    EXPECT_EQ(s.GetBevelShadowColorName(), "Black");
  }
  // Version 2: noise from the stream (outer glow, inner glow, outer
  // shadow, inner shadow), sizes from the set.
  {
    LHandleStream in(LStream::kBigEndian);
    PutHead(in, 2);
    in << SInt32(1) << SInt32(2) << SInt32(33) << SInt32(4);
    SampleSet().write(in);
    in.SetMarker(0, LStream::kFromStart);
    CEffectSettings s;
    s.read(in);
    EXPECT_EQ(s.GetOuterGlowNoise(), 1);
    EXPECT_EQ(s.GetInnerGlowNoise(), 2);
    EXPECT_EQ(s.GetOuterShadowNoise(), 33);
    EXPECT_EQ(s.GetInnerShadowNoise(), 4);
    EXPECT_DOUBLE_EQ(s.GetOuterShadowBlur(), 12.0);
    SInt32 noise = 0;
    s.GetLayerEffects()->GetOuterShadowNoise(noise);
    EXPECT_EQ(noise, 33);
    // The noise was set without changing whether the effect is on.
    bool on = false;
    s.GetLayerEffects()->IsOuterShadowEnabled(on);
    EXPECT_TRUE(on);
    s.GetLayerEffects()->IsOuterGlowEnabled(on);
    EXPECT_FALSE(on);
  }
}

TEST_F(EffectSettingsTest, RefusedStylePartAndShortStream) {
  LHandleStream in(LStream::kBigEndian);
  in << SInt32(2);
  in.SetMarker(0, LStream::kFromStart);
  CEffectSettings s;
  try {
    s.read(in);
    ADD_FAILURE();
  } catch (const CException& e) {
    EXPECT_EQ(std::string(e.what()), "Unexpected version number -- CStyle::read()");
  }
  LHandleStream cut(LStream::kBigEndian);
  PutHead(cut, 3);
  cut.SetMarker(0, LStream::kFromStart);
  EXPECT_THROW(s.read(cut), CException);
}

TEST_F(EffectSettingsTest, BlurFieldKeepsWhatTheSetLimits) {
  CEffectSettings s;
  s.SetOuterGlowBlur(300);
  EXPECT_DOUBLE_EQ(s.GetOuterGlowBlur(), 300.0);
  double blur = 0;
  s.GetLayerEffects()->GetOuterGlowBlur(blur);
  EXPECT_DOUBLE_EQ(blur, 250.0);
}

TEST_F(EffectSettingsTest, EqualityIgnoresTheStyleAndNaNIsUnequal) {
  CEffectSettings a;
  CEffectSettings b(a);
  b.SetName("Other");
  b.AssignNewID();
  EXPECT_TRUE(a == b);
  b.SetInnerGlowNoise(3);
  EXPECT_TRUE(a != b);
  CEffectSettings nan;
  nan.SetOuterShadowColorShade(std::numeric_limits<double>::quiet_NaN());
  EXPECT_FALSE(nan == nan);
  CEffectSettings c;
  c.GetLayerEffects()->EnableBevel(true);
  EXPECT_TRUE(a != c);
}

TEST_F(EffectSettingsTest, CopiesHaveTheirOwnSet) {
  CEffectSettings a;
  a.GetLayerEffects()->EnableInnerShadow(true);
  const CEffectSettings copy(a);
  EXPECT_NE(copy.GetLayerEffects(), a.GetLayerEffects());
  EXPECT_EQ(copy.GetID(), a.GetID());
  bool on = false;
  copy.GetLayerEffects()->IsInnerShadowEnabled(on);
  EXPECT_TRUE(on);
  copy.GetLayerEffects()->IsOuterShadowEnabled(on);
  EXPECT_FALSE(on);
  a.GetLayerEffects()->EnableInnerShadow(false);
  copy.GetLayerEffects()->IsInnerShadowEnabled(on);
  EXPECT_TRUE(on);

  CEffectSettings assigned;
  assigned = a;
  EXPECT_TRUE(assigned == a);
  EXPECT_NE(assigned.GetLayerEffects(), a.GetLayerEffects());
  CLayerEffectsCollection* before = assigned.GetLayerEffects();
  const CEffectSettings& same = assigned;
  assigned = same;
  EXPECT_EQ(assigned.GetLayerEffects(), before);
}

TEST_F(EffectSettingsTest, OldPerBoxForm) {
  // Version 1: C strings, shades, an unused long, then the set.
  {
    LByteStream raw;
    raw.SetEndian(LStream::kBigEndian);
    auto cstr = [&](const char* t) { raw.WriteData(t, SInt32(std::strlen(t) + 1)); };
    raw << SInt32(1);
    cstr("Black");
    raw << 0.5;
    cstr("Black");
    raw << 0.6;
    cstr("Yellow");
    raw << 0.7;
    cstr("Yellow");
    raw << 0.8;
    raw << 0.9;
    cstr("White");
    raw << 0.4;
    cstr("Test Red");
    raw << SInt32(99);
    SampleSet().write(raw);
    raw.SetMarker(0, LStream::kFromStart);
    raw.SetEndian(LStream::kLittleEndian);
    const CEffectSettings s(raw);
    EXPECT_EQ(s.GetName(), "");
    EXPECT_EQ(s.GetOuterShadowColorName(), "Black");
    EXPECT_DOUBLE_EQ(s.GetInnerShadowColorShade(), 0.6);
    EXPECT_DOUBLE_EQ(s.GetBevelHighlightColorShade(), 0.9);
    EXPECT_EQ(s.GetBevelHighlightColorName(), "White");
    EXPECT_DOUBLE_EQ(s.GetBevelShadowColorShade(), 0.4);
    EXPECT_EQ(s.GetBevelShadowColorName(), "Test Red");
    EXPECT_DOUBLE_EQ(s.GetOuterShadowBlur(), 12.0);
  }
  // Any other version: the default colours, an empty set, zero sizes.
  {
    LByteStream raw;
    raw.SetEndian(LStream::kBigEndian);
    raw << SInt32(2);
    raw.SetMarker(0, LStream::kFromStart);
    const CEffectSettings s(raw);
    EXPECT_EQ(s.GetOuterGlowColorName(), "Yellow");
    EXPECT_EQ(s.GetLayerEffects()->GetEffectCount(), 0);
    EXPECT_DOUBLE_EQ(s.GetOuterShadowBlur(), 0.0);
    EXPECT_DOUBLE_EQ(s.GetBevelBlur(), 0.0);
  }
  // A name without its end is refused by the stream.
  {
    LByteStream raw;
    raw.SetEndian(LStream::kBigEndian);
    raw << SInt32(1);
    raw.WriteData("Black", 5);
    raw.SetMarker(0, LStream::kFromStart);
    EXPECT_THROW(CEffectSettings{raw}, CException);
  }
}

}  // namespace
