// The effect parameter objects: setters' ranges, the factory's defaults,
// the blend-key translation and deep copies.
#include <gtest/gtest.h>

#include <memory>

#include "EffectsTestSupport.h"
#include "effects/LayerEffects.h"

using namespace fxtest;

namespace {

// Exercises the effect parameter objects on their own, with no rendering: a test sets a value,
// then reads it back through a getter, through the bytes the effect writes or through a clone.
// Effects from the factory or from Clone are reference counted, so EffectPtr holds them and gives
// up its reference with Release instead of delete. Effects built on the stack bypass that and end
// with their scope. The tests share no objects, so they can run in any order.
struct Releaser {
  void operator()(IEffect* e) const {
    if (e) e->Release();
  }
};
using EffectPtr = std::unique_ptr<IEffect, Releaser>;

// Taking the literal as an array of five chars admits just four characters plus the terminating
// zero; a code of another length does not compile.
EffectPtr Spawn(const char (&code)[5]) { return EffectPtr(SpawnLayerEffect(FourCharCode32(code))); }

}  // namespace

TEST(EffectObjects, BlurAbove250IsRefusedWithTheTruncatedValue) {
  struct Case {
    double value;
    bool accepted;
  };
  // The limit itself is accepted and there is no lower bound: -3.0 is stored as given, not clamped
  // to 0.
  const Case cases[] = {{250.0, true}, {250.5, false}, {-3.0, true}, {0.0, true}, {1e9, false}};
  for (const Case& c : cases) {
    CGlowEffect glow(true);
    if (c.accepted) {
      EXPECT_NO_THROW(glow.SetBlur(c.value));
      EXPECT_EQ(c.value, glow.GetBlur());
    } else {
      try {
        glow.SetBlur(c.value);
        ADD_FAILURE() << c.value << " accepted";
      } catch (const CLoggingException& e) {
        // 250.5 is refused although its message shows 250, so the limit is compared with the
        // double and the truncation affects just the text.
        const std::string expected =
            c.value == 250.5 ? "SetBlur:blur (250) out of range" : "SetBlur:blur (1000000000) out of range";
        EXPECT_EQ(expected, e.what());
      }
      EXPECT_EQ(5.0, glow.GetBlur()) << "a refused blur leaves the old one";
    }
  }
}

TEST(EffectObjects, IntensityAndNoiseRanges) {
  struct Case {
    SInt32 set, glowGets, shadowGets;
  };
  // The same input goes to both kinds: the glow clamps to 0..600, so -5 reads back as 0 and 601 as
  // 600, while the shadow keeps whatever it is given.
  const Case intensities[] = {{-5, 0, -5}, {601, 600, 601}, {600, 600, 600}, {900, 600, 900}};
  for (const Case& c : intensities) {
    CGlowEffect glow(0, false, true);
    glow.SetIntensity(c.set);
    EXPECT_EQ(c.glowGets, glow.GetIntensity()) << c.set;
    CShadowEffect shadow(135, 0, 5.0, true);
    shadow.SetIntensity(c.set);
    EXPECT_EQ(c.shadowGets, shadow.GetIntensity()) << c.set;
  }
  // Pairs of value set and value read: clamped to 0..100, with fractions kept.
  const double noises[][2] = {{150.0, 100.0}, {-1.0, 0.0}, {42.5, 42.5}};
  for (const auto& n : noises) {
    CShadowEffect shadow(135, 0, 5.0, false);
    shadow.SetNoisePercent(n[0]);
    EXPECT_EQ(n[1], shadow.GetNoisePercent());
    CGlowEffect glow(false);
    glow.SetNoisePercent(n[0]);
    EXPECT_EQ(n[1], glow.GetNoisePercent());
    glow.SetJitterPercent(n[0]);
    EXPECT_EQ(n[1], glow.GetJitterPercent());
  }
}

TEST(EffectObjects, BevelAngleIsReducedWhenSetAndSignedWhenWritten) {
  // Whole turns are removed and the result is not negative: -90 + 360 = 270, 725 - 720 = 5, and
  // 360 itself becomes 0.
  const SInt32 set[][2] = {{-90, 270}, {725, 5}, {360, 0}, {-720, 0}, {200, 200}};
  for (const auto& a : set) {
    CBevelEffect bevel;
    bevel.SetAngle(a[0]);
    EXPECT_EQ(a[1], bevel.GetAngle()) << a[0];
  }
  // The written angle sits at body offset 4 of the bevel record, after
  // signature (4), size (4) and version (4).
  const SInt32 written[][2] = {{200, -160}, {180, 180}, {181, -179}, {359, -1}, {0, 0}};
  // Angles above 180 are written less a full turn, 200 - 360 = -160, while 180 stays positive.
  for (const auto& a : written) {
    CBevelEffect bevel;
    bevel.SetAngle(a[0]);
    LHandleStream out(LStream::kBigEndian);
    bevel.write(out);
    const Bytes b = StreamBytes(out);
    // Index 12 is the 8 bytes of signature and size plus body offset 4. The cast to SInt16
    // restores the sign of the two bytes read.
    EXPECT_EQ(SInt16(a[1]), SInt16(BE16(b, 12))) << a[0];
  }
}

TEST(EffectObjects, SpawnedDefaultsPerKind) {
  struct Case {
    const char* code;
    UInt32 key;
    UInt32 tag;
  };
  const Case cases[] = {{"dsdw", Code("mul "), 1}, {"isdw", Code("mul "), 1}, {"oglw", Code("norm"), 18},
                        {"iglw", Code("norm"), 18}, {"bevl", Code("scrn"), 4},  {"sofi", Code("norm"), 8},
                        {"cmnS", Code("norm"), 0}};
  for (const Case& c : cases) {
    EffectPtr e(SpawnLayerEffect(Code(c.code)));
    ASSERT_TRUE(e) << c.code;
    EXPECT_TRUE(e->Enabled()) << c.code;
    EXPECT_FALSE(e->GetUseGlobalAngle()) << c.code;
    EXPECT_EQ(192, e->GetOpacity()) << c.code;
    EXPECT_EQ(5.0, e->GetBlur()) << c.code;
    EXPECT_EQ(c.key, e->GetBlendMode()) << c.code;
    EXPECT_EQ(c.tag, e->GetEffectIdentityTag()) << c.code;
    EXPECT_EQ(nullptr, e->GetContour());
  }
  auto shadow = Spawn("dsdw");
  // The cast pointer only borrows: shadow still owns the object and must outlive s.
  auto* s = dynamic_cast<CShadowEffect*>(shadow.get());
  ASSERT_NE(nullptr, s);
  EXPECT_EQ(135, s->GetAngle());
  EXPECT_EQ(0, s->GetIntensity());
  EXPECT_EQ(5.0, s->GetDistance());
  EXPECT_EQ(28, s->GetRecordSize());
  EXPECT_EQ(1, s->GetVersion());
  auto bevel = Spawn("bevl");
  auto* b = dynamic_cast<CBevelEffect*>(bevel.get());
  ASSERT_NE(nullptr, b);
  EXPECT_EQ(0, b->GetVersion());
  EXPECT_EQ(58, b->GetRecordSize());
  EXPECT_EQ(100, b->GetIntensity());
  EXPECT_EQ(30.0, b->GetAltitude());
  EXPECT_EQ(kInnerBevel, b->GetStyle());
  EXPECT_EQ(FourCharCode32("mul "), b->GetShadowBlendMode());
  Ink hi, sh;
  b->GetBlendColor(hi);
  b->GetShadowBlendColor(sh);
  EXPECT_EQ(Ink(65535, 65535, 65535, 0, kDisplayRGBColorMode), hi);
  EXPECT_EQ(Ink(0, 0, 0, 0, kDisplayRGBColorMode), sh);
  auto glow = Spawn("iglw");
  EXPECT_EQ(43, dynamic_cast<CLayerEffect*>(glow.get())->GetRecordSize());
  // An unknown code gives null, not a default effect, so callers have to test the result.
  EXPECT_EQ(nullptr, SpawnLayerEffect(FourCharCode32("xxxx")));
  EXPECT_EQ(nullptr, SpawnLayerEffect(0));
}

TEST(EffectObjects, GlowTechniqueSetsTheIdentityTag) {
  CGlowEffect glow(true);
  EXPECT_EQ(18u, glow.GetEffectIdentityTag());
  glow.SetGlowTechnique(FourCharCode32("PrBL"));
  EXPECT_EQ(34u, glow.GetEffectIdentityTag());
  // An unknown technique is not refused but gets a tag of its own. The three tags are 2 + 16, 2 +
  // 32 and 2 + 64.
  glow.SetGlowTechnique(FourCharCode32("abcd"));
  EXPECT_EQ(66u, glow.GetEffectIdentityTag());
}

TEST(EffectObjects, BlendKeyTableBothWays) {
  // Keys are four characters, so the trailing space in "hue " or "mul " counts. Modes jump from 16
  // to 21.
  const struct {
    const char* key;
    SInt32 mode;
  } table[] = {{"norm", 0},  {"dark", 1},  {"lite", 2},  {"hue ", 3},  {"sat ", 4},  {"colr", 5},
               {"lum ", 6},  {"mul ", 7},  {"scrn", 8},  {"diss", 9},  {"over", 10}, {"hLit", 11},
               {"sLit", 12}, {"div ", 13}, {"idiv", 14}, {"diff", 15}, {"smud", 16}, {"lLit", 21},
               {"pLit", 22}, {"vLit", 23}, {"lbrn", 24}, {"lddg", 25}};
  for (const auto& t : table) {
    const UInt32 key = Code(t.key);
    EXPECT_EQ(t.mode, PhotoshopBlendModeToTBlendMode(key)) << t.key;
    EXPECT_EQ(key, TBlendModeToPhotoshopBlendMode(TBlendMode(t.mode))) << t.key;
  }
  // Unknown keys fall back to 0, the mode of "norm", so the result cannot tell them from a real
  // "norm".
  EXPECT_EQ(0, PhotoshopBlendModeToTBlendMode(FourCharCode32("hMix")));
  EXPECT_EQ(0, PhotoshopBlendModeToTBlendMode(FourCharCode32("????")));
  // Covers the gap 17 to 20, the values just past 25, a negative one and a far one.
  for (SInt32 unknown : {17, 18, 19, 20, 26, 27, -1, 1000})
    EXPECT_EQ(FourCharCode32("norm"), TBlendModeToPhotoshopBlendMode(TBlendMode(unknown))) << unknown;
}

TEST(EffectObjects, CloneCopiesTheContourApart) {
  PSContour contour;
  contour.SetName(std::wstring(L"Cone"));
  contour.AppendPoint(PSContourPoint(0, 0));
  contour.AppendPoint(PSContourPoint(128, 255));
  auto original = Spawn("oglw");
  original->SetContour(&contour);
  original->SetBlur(17.0);
  EffectPtr copy(original->Clone());
  ASSERT_NE(nullptr, copy->GetContour());
  // Different pointers with equal contents show that the clone holds a contour of its own.
  EXPECT_NE(original->GetContour(), copy->GetContour());
  EXPECT_EQ(*original->GetContour(), *copy->GetContour());
  EXPECT_EQ(17.0, copy->GetBlur());
  // Dropping the original's contour must leave the clone's two points intact.
  original->SetContour(nullptr);
  ASSERT_NE(nullptr, copy->GetContour());
  EXPECT_EQ(2, copy->GetContour()->CountPoints());
  // AddRef returns the new count, 2 here, so 2 - 1 is the count before the call. The Release below
  // balances it and leaves the last reference to EffectPtr.
  EXPECT_EQ(1, copy->AddRef() - 1) << "a clone starts with its own single reference";
  copy->Release();
}

TEST(EffectObjects, ChangeReportingSetters) {
  // These setters return whether the value changed, so repeating a value gives false and going
  // back to the earlier one gives true again.
  CShadowEffect shadow(135, 0, 5.0, true);
  EXPECT_TRUE(shadow.SetAntiAliased(true));
  EXPECT_FALSE(shadow.SetAntiAliased(true));
  EXPECT_TRUE(shadow.SetOuterShadowKnocksOut(true));
  EXPECT_FALSE(shadow.SetOuterShadowKnocksOut(true));
  EXPECT_TRUE(shadow.SetOuterShadowKnocksOut(false));
}

TEST(EffectObjects, BlendColourSetsTheSecondColourExceptForTheBevelHighlight) {
  const Ink red(65535, 0, 0, 0, kDisplayRGBColorMode);
  CColoriseEffect fill;
  fill.SetBlendColor(red);
  EXPECT_EQ(red, fill.GetSecondColor());
  CBevelEffect bevel;
  bevel.SetBlendColor(red);
  // The bevel's second colour stays at the default Ink, whereas its shadow colour does carry over
  // to the shadow's second colour.
  EXPECT_EQ(Ink(), bevel.GetSecondColor());
  bevel.SetShadowBlendColor(red);
  EXPECT_EQ(red, bevel.GetShadowSecondColor());
}
