// The Photoshop export of an effect set: 'lrFX' records and blocks by their
// bytes, 'lfx2' descriptors by their items, and python3-psd-tools reading
// both back.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "EffectsTestSupport.h"
#include "effects/CLayerEffectsCollection.h"
#include "effects/DescriptorObj.h"

namespace photoshop_export_test {

using namespace fxtest;
namespace fs = std::filesystem;

namespace {

// Writes the whole effects block of a set to a big-endian stream and returns its bytes. The global
// angle is an argument because the set does not hold it; default shadows are written with it.
Bytes LrFX(const CLayerEffectsCollection& set, SInt32 globalAngle, TPhotoShopExportVersion version) {
  LHandleStream out(LStream::kBigEndian);
  set.ExportToPhotoShop(out, globalAngle, version);
  return StreamBytes(out);
}

// Writes the descriptor form of the set. The export version is fixed at version 1 here, and
// effects that are held but disabled are left out unless includeDisabled is true.
Bytes Lfx2(const CLayerEffectsCollection& set, SInt32 globalAngle, bool includeDisabled = false) {
  LHandleStream out(LStream::kBigEndian);
  set.Exportlfx2(out, globalAngle, kPhotoShopExportVersion1, includeDisabled);
  return StreamBytes(out);
}

// Writes one effect's record without the block around it. The record starts with 12 bytes
// (signature, kind, body size), which is why the tests below write offsets as 12 + n, with n
// counted inside the body.
Bytes RecordOf(const CLayerEffect& e, TPhotoShopExportVersion version) {
  LHandleStream out(LStream::kBigEndian);
  e.ExportToPhotoShop(out, version);
  return StreamBytes(out);
}

// A four-character item key as descriptors write it: 32-bit 0, the code.
Bytes Key(const char* code) {
  // The leading zero stands where a length would be and says that a plain four-character code
  // follows. Longer names carry their real length instead, as masterFXSwitch does with 14.
  Bytes b = {0, 0, 0, 0};
  PutCode(b, code);
  return b;
}

// The double of the first 'UntF' item under `key` at or after `from`.
double UnitValue(const Bytes& data, const char* key, size_t from = 0) {
  // From the start of the key, 8 bytes are the key itself, 4 the type code and 4 the unit code, so
  // the type is read at +8 and the double at +16.
  const size_t at = Find(data, Key(key), from);
  EXPECT_NE(std::string::npos, at) << key;
  // EXPECT_NE does not stop the function, so this return keeps the reads below from using npos as
  // an offset.
  if (at == std::string::npos) return -999;
  EXPECT_EQ(Code("UntF"), BE32(data, at + 8)) << key;
  return BEDouble(data, at + 16);
}

}  // namespace

// Version 1 bodies are 10 bytes longer than version 0 ones for each second colour they end with:
// one for shadows, glows and the fill (51 - 41), two for the bevel (78 - 58).
TEST(LrFXRecords, SizesByKindAndExportVersion) {
  struct Case {
    const char* kind;
    UInt32 v1, v0;
  };
  const Case cases[] = {{"dsdw", 51, 41}, {"isdw", 51, 41}, {"oglw", 42, 32},
                        {"iglw", 43, 33}, {"bevl", 78, 58}, {"sofi", 34, 24}};
  for (const Case& c : cases) {
    IEffect* e = SpawnLayerEffect(Code(c.kind));
    for (TPhotoShopExportVersion v : {kPhotoShopExportVersion1, kPhotoShopExportVersion0}) {
      const Bytes r = RecordOf(*AsLayerEffect(e), v);
      const UInt32 size = v == 0 ? c.v0 : c.v1;
      ASSERT_EQ(12 + size, r.size()) << c.kind << " " << v;
      EXPECT_EQ(Code("8BIM"), BE32(r, 0));
      EXPECT_EQ(Code(c.kind), BE32(r, 4));
      // The size field counts the body only, so the whole record is 12 bytes longer than the
      // number stored here.
      EXPECT_EQ(size, BE32(r, 8));
      EXPECT_EQ(v == 0 ? 0u : 2u, BE32(r, 12)) << "record version";
    }
    e->Release();
  }
  // The common state effect writes no record of its own. The 'cmnS' record seen in a block appears
  // when the set is exported, even when the set is empty.
  CCommonStateEffect common;
  EXPECT_TRUE(RecordOf(common, kPhotoShopExportVersion1).empty());
}

TEST(LrFXRecords, ShadowFields) {
  struct Case {
    SInt32 angle;
    UInt32 written;
  };
  // Angles above 180 are brought down by full turns, and the negative result is kept in the low 16
  // bits only: 200 - 360 = -160 gives 0x0000FF60, not 0xFFFFFF60. 180 itself stays 180, 181
  // becomes -179 (0xFF4D), and 540 - 360 = 180 gives 0xB4.
  const Case angles[] = {{200, 0x0000FF60}, {120, 0x00000078}, {180, 0x000000B4}, {181, 0x0000FF4D}, {540, 0xB4}};
  for (const Case& c : angles) {
    CShadowEffect s(c.angle, 0, 2.5, true);
    const Bytes r = RecordOf(s, kPhotoShopExportVersion1);
    EXPECT_EQ(c.written, BE32(r, 12 + 10)) << c.angle;
    EXPECT_EQ(3u, BE32(r, 12 + 14)) << "distance 2.5 written as 3";
  }
  // Blur is rounded with halves going up, then held to 0 ... 50: 4.4 gives 4, 4.5 gives 5, 60
  // gives 50 and -2 gives 0.
  const double blurs[][2] = {{60.0, 50}, {4.4, 4}, {4.5, 5}, {-2.0, 0}, {50.4, 50}};
  for (const auto& b : blurs) {
    CShadowEffect s(0, 0, 0.0, false);
    s.SetBlur(b[0]);
    // The blur is a 16-bit field straight after the 32-bit record version, at body offset 4 in
    // both export versions.
    EXPECT_EQ(UInt16(b[1]), BE16(RecordOf(s, kPhotoShopExportVersion0), 12 + 4)) << b[0];
  }
  // The arguments are angle, intensity, distance and the global angle flag; the 77 comes back at
  // body offset 6, before the angle at 10.
  CShadowEffect s(90, 77, 1.0, true);
  s.SetBlendColor(Ink(0xAB00, 0xCD00, 0xEF00, 0, kDisplayRGBColorMode));
  s.SetOpacity(200);
  s.Enable(true);
  s.SetOuterShadowKnocksOut(true);
  const Bytes r = RecordOf(s, kPhotoShopExportVersion1);
  EXPECT_EQ(77u, BE32(r, 12 + 6));
  // A colour takes 10 bytes: a 16-bit class and four 16-bit components. The first one fills
  // offsets 20 to 29, so the blend mode signature follows at 30.
  EXPECT_EQ(0u, BE16(r, 12 + 20));  // RGB class
  EXPECT_EQ(0xAB00u, BE16(r, 12 + 22));
  EXPECT_EQ(Code("8BIM"), BE32(r, 12 + 30));
  EXPECT_EQ(Code("mul "), BE32(r, 12 + 34));
  EXPECT_EQ(1, r[12 + 38]);
  EXPECT_EQ(1, r[12 + 39]) << "made with the global angle";
  EXPECT_EQ(200, r[12 + 40]);
  // The second colour starts at 41, after the opacity byte, and its second component is 4 bytes
  // in, past the class and the first component. 41 + 10 = 51 is the full body size, which leaves
  // no room for a knock-out byte although the flag was set.
  EXPECT_EQ(0xCD00u, BE16(r, 12 + 41 + 4)) << "second colour last, no knock-out byte";
}

TEST(LrFXRecords, GlowBevelAndFillFields) {
  // The last argument tells an outer glow (true) from an inner one (false). The inner glow has one
  // extra edge byte at offset 32, which moves its second colour to 33 and makes its body 43 bytes
  // instead of 42.
  CGlowEffect inner(10, true, false);
  inner.SetBlendColor(Ink(1, 2, 3, 4, kDisplayCMYKColorMode));
  const Bytes g = RecordOf(inner, kPhotoShopExportVersion1);
  EXPECT_EQ(1, g[12 + 32]) << "edge byte";
  // Class 2 is CMYK, the mode of the ink set above, so the second colour repeats the blend
  // colour's class.
  EXPECT_EQ(2u, BE16(g, 12 + 33)) << "second colour after it";
  CGlowEffect outer(10, true, true);
  const Bytes o = RecordOf(outer, kPhotoShopExportVersion1);
  EXPECT_EQ(8u, BE16(o, 12 + 32)) << "no edge byte: the second colour (grey) follows the opacity";

  CBevelEffect bevel;
  bevel.SetAngle(200);
  bevel.SetStyle(kStrokeEmboss);
  bevel.SetBlur(70.0);
  const Bytes b = RecordOf(bevel, kPhotoShopExportVersion1);
  // The bevel keeps its angle in 16 bits at offset 4, where a shadow has its blur, so -160 is
  // 0xFF60 with no upper half.
  EXPECT_EQ(0xFF60u, BE16(b, 12 + 4));
  EXPECT_EQ(20u, BE32(b, 12 + 6)) << "depth 100 written as 20";
  // The bevel's blur of 70 is held to 50, the same limit as for shadows.
  EXPECT_EQ(50u, BE16(b, 12 + 12));
  EXPECT_EQ(Code("scrn"), BE32(b, 12 + 20));
  EXPECT_EQ(Code("mul "), BE32(b, 12 + 28));
  EXPECT_EQ(0xFFFFu, BE16(b, 12 + 34)) << "white highlight";
  EXPECT_EQ(5, b[12 + 52]);
  bevel.SetIntensity(7);
  // A depth of 7 lies under the limit of 20 and is written unchanged. The offset is the same in
  // version 0 because the colours that version 1 adds come at the end of the body.
  EXPECT_EQ(7u, BE32(RecordOf(bevel, kPhotoShopExportVersion0), 12 + 6));

  CColoriseEffect fill;
  fill.SetOpacity(33);
  fill.Enable(true);
  const Bytes f = RecordOf(fill, kPhotoShopExportVersion1);
  // Stops the test on a wrong size before the fixed offsets below are read. In the fill the
  // opacity comes before the enabled byte, the reverse of the shadow's order.
  ASSERT_EQ(12u + 34, f.size());
  EXPECT_EQ(33, f[12 + 22]);
  EXPECT_EQ(1, f[12 + 23]);
}

TEST(LrFXBlock, EmptySetWritesTheFixedCommonStateAndSixDisabledDefaults) {
  CLayerEffectsCollection set;
  for (TPhotoShopExportVersion v : {kPhotoShopExportVersion1, kPhotoShopExportVersion0}) {
    const Bytes b = LrFX(set, 120, v);
    // The sizes add up from a 4-byte head, a 19-byte common state record and six records of 12 +
    // body: 23 + 72 + 299 = 394 for version 1, and 23 + 72 + 229 = 324 for version 0.
    ASSERT_EQ(v == 0 ? 324u : 394u, b.size());
    EXPECT_EQ(0u, BE16(b, 0));
    // The count covers the common state record as well as the six effects.
    EXPECT_EQ(7u, BE16(b, 2));
    const Bytes common = {'8', 'B', 'I', 'M', 'c', 'm', 'n', 'S', 0, 0, 0, 7, 0, 0, 0, 0, 1, 0, 0};
    EXPECT_EQ(common, Bytes(b.begin() + 4, b.begin() + 23));
    size_t at = 23;
    for (const char* kind : {"dsdw", "isdw", "oglw", "iglw", "bevl", "sofi"}) {
      EXPECT_EQ(Code("8BIM"), BE32(b, at));
      EXPECT_EQ(Code(kind), BE32(b, at + 4));
      // The stored size is used to step to the next record, since body sizes differ by kind and by
      // version. If one size were wrong, the signature check of the following record would fail.
      const UInt32 size = BE32(b, at + 8);
      // The enabled byte of each kind, at its body offset.
      const size_t enabled = std::string(kind) == "bevl"   ? 55
                             : std::string(kind) == "sofi" ? 23
                             : kind[1] == 's'              ? 38
                                                           : 30;
      EXPECT_EQ(0, b[at + 12 + enabled]) << kind;
      at += 12 + size;
    }
    // The walk must end exactly at the end of the data, so no padding or trailing bytes are
    // allowed.
    EXPECT_EQ(b.size(), at);
    // The default shadows take the global angle.
    EXPECT_EQ(120u, BE32(b, 23 + 12 + 10));
  }
}

TEST(LrFXBlock, HeldEffectsAreWrittenEvenWhenDisabledAndReadBackWithoutKnockOut) {
  CLayerEffectsCollection set;
  set.SetOuterShadowKnocksOut(true);
  set.EnableOuterShadow(true);
  set.SetOuterShadowOpacity(40);
  set.SetBevelDepth(12);  // held, disabled
  // The set keeps 60, but the record can hold at most 50, so 50 is what comes back from the reader
  // below.
  set.SetOuterGlowBlur(60.0);
  const Bytes b = LrFX(set, 30, kPhotoShopExportVersion1);
  size_t at = 23;
  // Steps over the drop shadow, inner shadow, outer glow and inner glow to reach the bevel, the
  // fifth effect in the fixed order.
  for (int i = 0; i < 4; ++i) at += 12 + BE32(b, at + 8);
  EXPECT_EQ(Code("bevl"), BE32(b, at + 4));
  EXPECT_EQ(12u, BE32(b, at + 12 + 6)) << "the set's bevel, not a default one";

  // The block reader takes 'lrFX' data too: the 51-byte drop shadow has no
  // knock-out byte, and the next record stays whole.
  LHandleStream in(LStream::kBigEndian);
  Fill(in, b);
  CLayerEffectsCollection back;
  back.read(in);
  // The reader must consume the block to its last byte. Taking a knock-out byte that is not there
  // would shift each later record by one.
  EXPECT_EQ(in.GetLength(), in.GetMarker());
  // The defaults written for kinds the set did not hold come back as real effects, so a set read
  // from a block has six; the common state record is not counted.
  EXPECT_EQ(6, back.GetEffectCount());
  // Starts as true so that the test fails if the getter leaves the variable untouched.
  bool knocksOut = true;
  back.GetOuterShadowKnocksOut(knocksOut);
  EXPECT_FALSE(knocksOut);
  SInt32 opacity = 0;
  back.GetOuterShadowOpacity(opacity);
  // The percent survives the byte in the record: 40 * 255 / 100 = 102 on writing, and 102 * 100 /
  // 255 = 40 on reading.
  EXPECT_EQ(40, opacity);
  double blur = 0;
  back.GetOuterGlowBlur(blur);
  EXPECT_EQ(50.0, blur);
  SInt32 depth = 0;
  back.GetBevelDepth(depth);
  EXPECT_EQ(12, depth);
  EXPECT_EQ(19u, back.GetEffectsUsage() & 19u);
}

TEST(Lfx2Block, EmptySetIsTheRootWithScaleAndMasterSwitch) {
  CLayerEffectsCollection set;
  set.SetBevelDepth(5);  // disabled: left out
  Bytes expected;
  // The head is built by hand: a 32-bit 0, descriptor version 16, a name of one zero UTF-16 unit,
  // the class code 'null' with its zero length, then the number of items, 2.
  Put32(expected, 0);
  Put32(expected, 16);
  Put32(expected, 1);
  Put16(expected, 0);
  Put32(expected, 0);
  PutCode(expected, "null");
  Put32(expected, 2);
  Put32(expected, 0);
  PutCode(expected, "Scl ");
  PutCode(expected, "UntF");
  PutCode(expected, "#Prc");
  // These eight bytes are the double 100.0 in big-endian order.
  const Bytes hundred = {0x40, 0x59, 0, 0, 0, 0, 0, 0};
  expected.insert(expected.end(), hundred.begin(), hundred.end());
  Put32(expected, 14);
  const std::string master = "masterFXSwitch";
  expected.insert(expected.end(), master.begin(), master.end());
  PutCode(expected, "bool");
  expected.push_back(1);
  // The head takes 26 bytes, the scale item 24 (key 8, type 4, unit 4, double 8) and the master
  // switch 23 (length 4, name 14, type 4, value 1). The check guards the hand-built bytes before
  // they are compared.
  ASSERT_EQ(73u, expected.size());
  EXPECT_EQ(expected, Lfx2(set, 120));
  const Bytes all = Lfx2(set, 120, true);
  EXPECT_NE(std::string::npos, Find(all, Key("ebbl"))) << "included when disabled ones are asked for";
}

TEST(Lfx2Block, ValueItems) {
  CLayerEffectsCollection set;
  set.EnableOuterShadow(true);
  set.UseGlobalAngle(Code("dsdw"), true);
  // This setter takes the raw opacity byte, not a percent: 192 / 255 * 100 = 75.294..., which the
  // descriptor holds as an unrounded double.
  set.GetLayerEffectBySignature(Code("dsdw"))->SetOpacity(192);
  set.SetOuterShadowNoise(30);
  set.SetInnerShadowAngle(120.0);
  set.EnableInnerShadow(true);
  // With the global angle off, the inner shadow keeps its own 120 while the drop shadow takes the
  // exported 270, written as 270 - 360 = -90.
  set.SetInnerShadowUsersGlobalAngle(false);
  const Bytes d = Lfx2(set, 270);
  // Both shadows use the same item keys, so each lookup below starts from the offset of its own
  // descriptor.
  const size_t drop = Find(d, Key("DrSh"));
  const size_t inner = Find(d, Key("IrSh"));
  ASSERT_NE(std::string::npos, drop);
  ASSERT_NE(std::string::npos, inner);
  EXPECT_EQ(75.29411764705883, UnitValue(d, "Opct", drop));
  EXPECT_EQ(-90.0, UnitValue(d, "lagl", drop));
  EXPECT_EQ(30.0, UnitValue(d, "Nose", drop));
  EXPECT_EQ(120.0, UnitValue(d, "lagl", inner));
  EXPECT_EQ(0.0, UnitValue(d, "Ckmt", drop));
  EXPECT_NE(std::string::npos, Find(d, Text("layerConceals"), drop));

  // The contour standing for the intensity: "Linear", (0, 0), (r, 255).
  for (const auto& c : std::vector<std::pair<SInt32, double>>{{0, 255.0}, {100, 128.0}, {300, 64.0}}) {
    CLayerEffectsCollection s;
    s.EnableInnerShadow(true);
    // The expected end points fit 255 * 100 / (100 + intensity), rounded: 0 gives 255, 100 gives
    // 127.5 and so 128, 300 gives 63.75 and so 64.
    s.SetInnerShadowIntensity(c.first);
    const Bytes b = Lfx2(s, 0);
    const size_t trns = Find(b, Key("TrnS"));
    ASSERT_NE(std::string::npos, trns);
    // 'Nm  ' TEXT: count 7, "Linear" in UTF-16 and a zero.
    Bytes name = Key("Nm  ");
    PutCode(name, "TEXT");
    Put32(name, 7);
    for (char ch : std::string("Linear")) Put16(name, UInt16(ch));
    Put16(name, 0);
    EXPECT_NE(std::string::npos, Find(b, name, trns)) << c.first;
    // The first 'Hrzn' belongs to the point (0, 0). Adding 8 moves past that key so that the outer
    // search finds the second point.
    const size_t second = Find(b, Key("Hrzn"), Find(b, Key("Hrzn"), trns) + 8);
    ASSERT_NE(std::string::npos, second);
    EXPECT_EQ(c.second, BEDouble(b, second + 12)) << c.first;
    // The vertical item follows the horizontal one directly: 8 bytes of key, 4 of type and 8 of
    // double make 20, and its own double is again 12 bytes in.
    EXPECT_EQ(255.0, BEDouble(b, second + 20 + 12)) << c.first;
  }

  // Stroke emboss is a string enumerator; an unknown style stops the export.
  CLayerEffectsCollection bevel;
  bevel.EnableBevel(true);
  bevel.SetBevelStyle(kStrokeEmboss);
  const Bytes b = Lfx2(bevel, 0);
  Bytes style = Key("bvlS");
  PutCode(style, "enum");
  Put32(style, 0);
  PutCode(style, "BESl");
  // An enumerator without a four-character code is written as its length and text, here 12 and
  // "strokeEmboss", with no zero before it.
  Put32(style, 12);
  for (char ch : std::string("strokeEmboss")) style.push_back(UInt8(ch));
  EXPECT_NE(std::string::npos, Find(b, style));
  EXPECT_EQ(100.0, UnitValue(b, "srgR")) << "depth 100 as a percent";
  // The setter stands outside the try block: it must accept any style, and only the export refuses
  // one it cannot name.
  bevel.SetBevelStyle(TBevelStyle(0));
  try {
    Lfx2(bevel, 0);
    FAIL() << "no exception";
  } catch (const CException& e) {
    EXPECT_STREQ("Exportlfx2 this bevel style is not recognised", e.what());
  }
}

TEST(Lfx2Block, BlendKeysWithoutFourCharacterEnumeratorsAndOtherInks) {
  const struct {
    TBlendMode mode;
    const char* key;
    const char* enumerator;
  } cases[] = {{kLinearLightBlend, "lLit", "linearLight"}, {kPinLightBlend, "pLit", "pinLight"},
               {kVividLightBlend, "vLit", "vividLight"},   {kLinearBurnBlend, "lbrn", "linearBurn"},
               {kLinearDodgeBlend, "lddg", "linearDodge"}};
  for (const auto& c : cases) {
    CLayerEffectsCollection set;
    // Setting the mode is enough to make the glow appear in the default export, which leaves out
    // disabled effects, so no enable call is needed.
    set.SetOuterGlowBlendMode(c.mode);  // a spawned glow: grey ink
    Bytes data;
    ASSERT_NO_THROW(data = Lfx2(set, 0)) << c.key;
    Bytes mode = Key("Md  ");
    PutCode(mode, "enum");
    Put32(mode, 0);
    PutCode(mode, "BlnM");
    Put32(mode, UInt32(std::string(c.enumerator).size()));
    for (char ch : std::string(c.enumerator)) mode.push_back(UInt8(ch));
    EXPECT_NE(std::string::npos, Find(data, mode)) << c.key;
    // The grey ink is written as RGB.
    Bytes rgb = Key("Clr ");
    PutCode(rgb, "Objc");
    Put32(rgb, 1);
    Put16(rgb, 0);
    Put32(rgb, 0);
    PutCode(rgb, "RGBC");
    EXPECT_NE(std::string::npos, Find(data, rgb)) << c.key;
    // Its 'lrFX' record keeps the key.
    const Bytes r = LrFX(set, 0, kPhotoShopExportVersion1);
    EXPECT_NE(std::string::npos, Find(r, Text(c.key)));
  }
  // Hard mix and keys read from elsewhere.
  CLayerEffectsCollection set;
  set.EnableBevel(true);
  auto* bevel = dynamic_cast<CBevelEffect*>(set.GetLayerEffectBySignature(Code("bevl")));
  // Writing to the effect itself allows codes that have no blend mode constant in this test, as
  // can happen with keys read from data.
  bevel->SetBlendMode(Code("hMix"));
  bevel->SetShadowBlendMode(Code("????"));
  bevel->SetShadowBlendColor(Ink(100, 0, 0, 0, kDisplayPantoneColorMode));
  const Bytes data = Lfx2(set, 0);
  EXPECT_NE(std::string::npos, Find(data, Text("hardMix")));
  Bytes normal = Key("sdwM");
  PutCode(normal, "enum");
  Put32(normal, 0);
  PutCode(normal, "BlnM");
  // Normal has a four-character code, so its enumerator is a zero length and 'Nrml', unlike the
  // long names above.
  Put32(normal, 0);
  PutCode(normal, "Nrml");
  EXPECT_NE(std::string::npos, Find(data, normal)) << "an unknown key is written as normal";
  Bytes shadowColour = Key("sdwC");
  PutCode(shadowColour, "Objc");
  EXPECT_NE(std::string::npos, Find(data, shadowColour));

  // The node itself keeps refusing what it cannot name.
  LHandleStream out(LStream::kBigEndian);
  // The mode node accepts an unknown key when built and throws only when written, whereas the
  // colour and scale nodes below throw from their constructors. The fallback to normal seen above
  // is therefore not the node's doing.
  EXPECT_THROW(Mode_DescriptorObj(Code("????")).write(out), CLoggingException);
  EXPECT_THROW(ColourDescriptorObj(Ink(1, 2, 3, 4, kDisplayLabColorMode)), CLoggingException);
  EXPECT_THROW(ScaleDescriptorObj(1.0, Code("#Pxl")), CLoggingException);
}

// ---------------------------------------------------------------------------
// python3-psd-tools reads our data back.

namespace {

// Hands both exported blocks to a Python script through files in a temporary directory and gives
// the tests the script's JSON answer, so the bytes are judged by a reader independent of this
// code.
class PsdToolsOracle : public ::testing::Test {
protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time from sharing, or deleting, each
    // other's files.
    mDir = fs::temp_directory_path() / ("kelvane-fx-" + std::to_string(getpid()));
    fs::create_directories(mDir);
  }
  void TearDown() override {
    // The error_code overload keeps a failed clean-up from throwing out of TearDown.
    std::error_code ec;
    fs::remove_all(mDir, ec);
  }

  nlohmann::json Read(const Bytes& lrfx, const Bytes& lfx2) {
    const fs::path a = mDir / "lrfx.bin", b = mDir / "lfx2.bin";
    // The stream is a temporary, destroyed at the end of the statement, so the file is flushed and
    // closed before the script opens it.
    std::ofstream(a, std::ios::binary).write(reinterpret_cast<const char*>(lrfx.data()), std::streamsize(lrfx.size()));
    std::ofstream(b, std::ios::binary).write(reinterpret_cast<const char*>(lfx2.data()), std::streamsize(lfx2.size()));
    const std::string script = std::string(KELVANE_FX_SCRIPT);
    const std::string out = RunPython(script, a.string() + " " + b.string());
    try {
      return nlohmann::json::parse(out);
    } catch (const std::exception&) {
      // Output that is not JSON is reported in full and a null value returned. contains() is false
      // on null, so the ASSERT_TRUE checks in the callers then end the test.
      ADD_FAILURE() << "psd-tools answered: " << out;
      return {};
    }
  }

  fs::path mDir;
};

// A set with every kind on and distinct values.
void Configure(CLayerEffectsCollection& set) {
  set.EnableOuterShadow(true);
  set.SetOuterShadowBlendMode(kColorBurnBlend);
  set.SetOuterShadowOpacity(80);
  set.SetOuterShadowBlur(12.0);
  set.SetOuterShadowDistance(9.0);
  set.SetOuterShadowAngle(200.0);
  set.SetOuterShadowBlendColor(CColorInfo(255, 0, 0));
  set.EnableInnerShadow(true);
  set.SetInnerShadowBlendMode(kScreenBlend);
  set.SetInnerShadowOpacity(45);
  set.SetInnerShadowBlur(7.0);
  set.SetInnerShadowDistance(4.0);
  set.SetInnerShadowAngle(60.0);
  // The glows get no enable call, yet the tests expect them to be on: setting a glow's value
  // spawns it enabled, while the shadows, bevel and fill are enabled explicitly.
  set.SetOuterGlowBlendMode(kLightenBlend);
  set.SetOuterGlowOpacity(30);
  // Above the record limit of 50 on purpose: 'lrFX' must show 50, while the 'lfx2' descriptor
  // keeps 70.
  set.SetOuterGlowBlur(70.0);
  set.SetOuterGlowBlendColor(CColorInfo(0, 0, 255));
  set.SetInnerGlowBlendMode(kOverlayBlend);
  set.SetInnerGlowOpacity(55);
  set.SetInnerGlowBlur(3.0);
  set.SetInnerGlowBlendColor(CColorInfo(10, 20, 30, 40, false));
  set.EnableBevel(true);
  set.SetBevelHilightBlendMode(kDifferenceBlend);
  set.SetBevelHilightOpacity(66);
  set.SetBevelBlur(8.0);
  set.SetBevelAngle(300.0);
  // Tells the two formats apart: 'lrFX' caps the depth at 20, and 'lfx2' carries 250 as a percent.
  set.SetBevelDepth(250);
  set.SetBevelStyle(kEmboss);
  set.EnableColorFill(true);
  set.SetColorFillOpacity(20);
  set.SetColorFillBlendMode(kMultiplyBlend);
}

// The written opacity byte's percent as the Photoshop descriptor shows it.
double DescriptorPercent(SInt32 percent) { return double(percent * 255 / 100) / 255.0 * 100.0; }

}  // namespace

TEST_F(PsdToolsOracle, ReadsOurLrFXAndLfx2) {
  FXTEST_REQUIRE_PYTHON("psd_tools");
  CLayerEffectsCollection set;
  Configure(set);
  // The global angle 135 is in none of the expected angles, because the shadows and the bevel were
  // given angles of their own, which win.
  const nlohmann::json j = Read(LrFX(set, 135, kPhotoShopExportVersion1), Lfx2(set, 135));
  ASSERT_TRUE(j.contains("lrFX")) << j.dump();
  ASSERT_TRUE(j.contains("lfx2")) << j.dump();

  // 'lrFX': psd-tools reads blur, intensity, angle and distance as 32-bit
  // fields from body offset 4, which hold them as 16.16 numbers.
  const auto& items = j["lrFX"]["items"];
  ASSERT_EQ(7u, items.size()) << j.dump();
  std::map<std::string, nlohmann::json> byKind;
  for (const auto& it : items) byKind[it["type"].get<std::string>()] = it;
  // Checks the fields the kinds have in common. A blur of -1 means the kind has none, as for the
  // colour fill. The opacity is compared as a byte: 80 percent is 80 * 255 / 100 = 204.
  auto check = [&](const char* kind, const char* mode, SInt32 percent, SInt32 blur) {
    SCOPED_TRACE(kind);
    ASSERT_TRUE(byKind.count(kind)) << j.dump();
    const auto& it = byKind[kind];
    EXPECT_EQ(1, it["enabled"].get<int>());
    EXPECT_EQ(percent * 255 / 100, it["opacity"].get<int>());
    const std::string m = it.contains("blend_mode") ? it["blend_mode"].get<std::string>()
                                                     : it["highlight_blend_mode"].get<std::string>();
    EXPECT_EQ(mode, m);
    if (blur >= 0) {
      EXPECT_EQ(blur, it["blur"].get<SInt64>() >> 16);
    }
  };
  check("dsdw", "idiv", 80, 12);
  check("isdw", "scrn", 45, 7);
  check("oglw", "lite", 30, 50);
  check("iglw", "over", 55, 3);
  check("sofi", "mul ", 20, -1);
  // We write 0x0000FF60 at offset 10, but psd-tools reads its angle from offset 12, so 0xFF60
  // lands in the upper half of its value. Narrowing to 32 bits restores the sign before the shift,
  // which gives -160.
  EXPECT_EQ(-160, SInt32(byKind["dsdw"]["angle"].get<SInt64>()) >> 16);
  EXPECT_EQ(9, byKind["dsdw"]["distance"].get<SInt64>() >> 16);
  EXPECT_EQ(60, SInt32(byKind["isdw"]["angle"].get<SInt64>()) >> 16);
  EXPECT_EQ(4, byKind["isdw"]["distance"].get<SInt64>() >> 16);
  const auto& bevel = byKind["bevl"];
  EXPECT_EQ(1, bevel["enabled"].get<int>());
  EXPECT_EQ("diff", bevel["highlight_blend_mode"].get<std::string>());
  EXPECT_EQ(66 * 255 / 100, bevel["highlight_opacity"].get<int>());
  EXPECT_EQ(-60, SInt32(bevel["angle"].get<SInt64>()) >> 16);
  EXPECT_EQ(20, bevel["depth"].get<SInt64>() >> 16) << "capped at 20";
  EXPECT_EQ(8, bevel["blur"].get<SInt64>() >> 16);
  EXPECT_EQ(3, bevel["bevel_style"].get<int>());

  // 'lfx2': no colour fill; glows without angle or distance.
  const auto& root = j["lfx2"]["descriptor"];
  EXPECT_EQ(0, j["lfx2"]["version"].get<int>());
  EXPECT_EQ(16, j["lfx2"]["descriptor_version"].get<int>());
  EXPECT_FALSE(root.contains("SoFi"));
  auto unitValue = [](const nlohmann::json& v) { return v["value"].get<double>(); };
  struct Expect {
    const char* key;
    const char* mode;
    SInt32 percent;
    double blur;
  };
  const Expect expects[] = {{"DrSh", "CBrn", 80, 12.0},
                            {"IrSh", "Scrn", 45, 7.0},
                            {"OrGl", "Lghn", 30, 70.0},
                            {"IrGl", "Ovrl", 55, 3.0}};
  for (const Expect& e : expects) {
    SCOPED_TRACE(e.key);
    ASSERT_TRUE(root.contains(e.key)) << root.dump();
    const auto& d = root[e.key];
    EXPECT_EQ(true, d["enab"].get<bool>());
    EXPECT_EQ(e.mode, d["Md  "]["enum"].get<std::string>());
    // The percent passes through a byte and loses its fraction there: 45 gives 45 * 255 / 100 =
    // 114, and 114 / 255 * 100 is about 44.7, not 45.
    EXPECT_DOUBLE_EQ(DescriptorPercent(e.percent), unitValue(d["Opct"]));
    EXPECT_DOUBLE_EQ(e.blur, unitValue(d["blur"]));
    // The last two letters of the key pick out 'DrSh' and 'IrSh', the two descriptors that must
    // have an angle and a distance; the glows must have neither.
    const bool shadow = std::string(e.key).substr(2) == "Sh";
    EXPECT_EQ(shadow, d.contains("lagl"));
    EXPECT_EQ(shadow, d.contains("Dstn"));
  }
  EXPECT_DOUBLE_EQ(-160.0, unitValue(root["DrSh"]["lagl"]));
  EXPECT_DOUBLE_EQ(9.0, unitValue(root["DrSh"]["Dstn"]));
  EXPECT_DOUBLE_EQ(60.0, unitValue(root["IrSh"]["lagl"]));
  EXPECT_DOUBLE_EQ(4.0, unitValue(root["IrSh"]["Dstn"]));
  EXPECT_DOUBLE_EQ(255.0, root["DrSh"]["Clr "]["Rd  "].get<double>());
  EXPECT_DOUBLE_EQ(255.0, root["OrGl"]["Clr "]["Bl  "].get<double>());
  const auto& eb = root["ebbl"];
  EXPECT_EQ(true, eb["enab"].get<bool>());
  EXPECT_EQ("Dfrn", eb["hglM"]["enum"].get<std::string>());
  EXPECT_DOUBLE_EQ(DescriptorPercent(66), unitValue(eb["hglO"]));
  EXPECT_DOUBLE_EQ(8.0, unitValue(eb["blur"]));
  EXPECT_DOUBLE_EQ(-60.0, unitValue(eb["lagl"]));
  EXPECT_DOUBLE_EQ(250.0, unitValue(eb["srgR"]));
  EXPECT_EQ("Embs", eb["bvlS"]["enum"].get<std::string>());
  const auto& curve = root["DrSh"]["TrnS"]["Crv "];
  ASSERT_EQ(2u, curve.size());
  // Configure sets no intensity, and 255 is the same end point that intensity 0 gives.
  EXPECT_DOUBLE_EQ(255.0, curve[1]["Hrzn"].get<double>());
}

// psd-tools reads shadow records only in their long (version 2) form, so the
// short records of export version 0 are judged by their bytes above.
TEST_F(PsdToolsOracle, ReadsTheEmptySet) {
  FXTEST_REQUIRE_PYTHON("psd_tools");
  CLayerEffectsCollection set;
  const nlohmann::json j = Read(LrFX(set, 90, kPhotoShopExportVersion1), Lfx2(set, 90));
  ASSERT_TRUE(j.contains("lrFX")) << j.dump();
  const auto& items = j["lrFX"]["items"];
  ASSERT_EQ(7u, items.size());
  const char* kinds[] = {"cmnS", "dsdw", "isdw", "oglw", "iglw", "bevl", "sofi"};
  for (size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(kinds[i], items[i]["type"].get<std::string>());
    // The common state record comes first and is not an effect, so the enabled and version checks
    // begin with the second item.
    if (i > 0) {
      EXPECT_EQ(0, items[i]["enabled"].get<int>()) << kinds[i];
      EXPECT_EQ(2, items[i]["version"].get<int>()) << kinds[i];
    }
  }
  const auto& root = j["lfx2"]["descriptor"];
  EXPECT_DOUBLE_EQ(100.0, root["Scl "]["value"].get<double>());
  // The master switch is on even when the set holds no effects.
  EXPECT_EQ(true, root["masterFXSwitch"].get<bool>());
}

}  // namespace photoshop_export_test
