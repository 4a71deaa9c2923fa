// Hue and saturation: the hue circle, the humps of the colour ranges, the
// master corrections, colourisation, the stream forms and their refusals.
// Expected numbers are worked by hand from the definitions.
#include <gtest/gtest.h>

#include <vector>

#include "LayerTestSupport.h"
#include "adjustments/HueSaturation.h"
#include "engine/CAdjustmentLayer.h"
#include "foundation/LHandleStream.h"

using enginetest::ThrownText;

namespace {

SInt32 Written(const CHueSettings& s) {
  LHandleStream out(LStream::kBigEndian);
  s.write(out);
  return out.GetLength();
}

TEST(HueSaturation, HueCircleAndTheRedsHump) {
  EXPECT_EQ(1530, hue::DegreesToHSBSystemWorld(360));
  EXPECT_EQ(-255, hue::DegreesToHSBSystemWorld(-60));
  const CHueSettings defaults;
  const Hump reds(defaults[0]);
  // 315, 345, 15, 45 unwrap to 315, 345, 375, 405.
  EXPECT_EQ(315, reds.degrees[0]);
  EXPECT_EQ(375, reds.degrees[2]);
  EXPECT_EQ(405, reds.degrees[3]);
  EXPECT_EQ(1338, reds.p[0]);
  EXPECT_EQ(1466, reds.p[1]);
  EXPECT_EQ(1593, reds.p[2]);
  EXPECT_EQ(1721, reds.p[3]);
}

TEST(HueSaturation, DefaultAndMasterTables) {
  CHueSettings s;
  HSBColorizer c(&s);
  for (int i = 0; i < 1530; ++i) {
    ASSERT_EQ(i, c.HueTable()[i]);
    ASSERT_EQ(256, c.SaturationTable()[i]);
    ASSERT_EQ(0, c.BrightnessTable()[i]);
  }
  for (int k = 0; k < 256; ++k) ASSERT_EQ(k, c.LightnessTable()[k]);

  s.SetMaster(60, 0, 0);
  c.Reset(&s);
  for (int i = 0; i < 1530; ++i) ASSERT_EQ((i + 255) % 1530, c.HueTable()[i]) << i;

  s.SetMaster(0, -100, 100);
  c.Reset(&s);
  EXPECT_EQ(254, c.LightnessTable()[0]);
  EXPECT_EQ(255, c.LightnessTable()[255]);
  for (int i = 0; i < 1530; ++i) ASSERT_EQ(0, c.SaturationTable()[i]);
  s.SetMaster(0, 0, -100);
  c.Reset(&s);
  for (int k = 0; k < 256; ++k) ASSERT_EQ(0, c.LightnessTable()[k]);
  EXPECT_EQ("Reset:Passed bogus hue settings", ThrownText([&] { c.Reset(nullptr); }));
}

TEST(HueSaturation, RangeHumpsWorkedByHand) {
  // Yellows (15, 45, 75, 105) at positions 63, 191, 318, 446, shifted by 30
  // degrees (127 steps): ramps of 128 steps with a step of 65024.
  CHueSettings s;
  s.SetIndexedHue(1, 30);
  HSBColorizer c(&s);
  EXPECT_EQ(62, c.HueTable()[62]);
  EXPECT_EQ(63, c.HueTable()[63]);          // h = 0 adds 0
  EXPECT_EQ(127 + 64, c.HueTable()[127]);   // h = 64 adds 64
  EXPECT_EQ(200 + 127, c.HueTable()[200]);  // sustain
  EXPECT_EQ(446 + 1, c.HueTable()[446]);    // ramp down, k = 0
  EXPECT_EQ(447, c.HueTable()[447]);

  // A range with zero-width ramps: only the sustain changes.
  CHueSettings flat;
  flat.SetIndexedRanges(2, 100, 100, 200, 200);
  flat.SetIndexedSaturation(2, 50);
  HSBColorizer f(&flat);
  EXPECT_EQ(256, f.SaturationTable()[424]);
  EXPECT_EQ(256 + 254, f.SaturationTable()[425]);
  EXPECT_EQ(256 + 254, f.SaturationTable()[850]);
  EXPECT_EQ(256, f.SaturationTable()[851]);

  // A range of a whole turn corrects each position once.
  CHueSettings turn;
  turn.SetIndexedRanges(3, 0, 0, 360, 360);
  turn.SetIndexedHue(3, 10);
  HSBColorizer t(&turn);
  EXPECT_EQ(42, t.HueTable()[0]);
  EXPECT_EQ(1500 + 42 - 1530, t.HueTable()[1500]);
  EXPECT_EQ(1529, t.HueTable()[1529]);
}

TEST(HueSaturation, ColourisationTable) {
  CHueSettings s;
  s.SetColorizationState(true);
  s.SetColorization(0, 100, 0);
  HSBColorizer c(&s);
  EXPECT_TRUE(c.IsColourising());
  // Saturation 100 gives the byte (100 x 167116) >> 16 = 254; at grey 128
  // the chroma is (254 x 254 >> 1) / 127 = 254 over a base of 128 - 127.
  EXPECT_EQ(255, c.RedTable()[128]);
  EXPECT_EQ(1, c.GreenTable()[128]);
  EXPECT_EQ(1, c.BlueTable()[128]);
  EXPECT_EQ(0, c.RedTable()[0]);
  EXPECT_EQ(255, c.BlueTable()[255]);
}

TEST(HueSaturation, ValidationAndStreams) {
  CHueSettings s;
  EXPECT_NO_THROW(s.SetColorizationHue(400));
  s.SetColorizationState(true);
  EXPECT_EQ("hue out of range", ThrownText([&] { s.SetColorizationHue(400); }));
  EXPECT_NO_THROW(s.SetIndexedHue(0, 400));
  EXPECT_EQ("saturation out of range", ThrownText([&] { s.SetMasterSaturation(101); }));
  EXPECT_EQ("Range check error in hue settings", ThrownText([&] { s.SetIndexedHue(6, 0); }));

  CHueSettings v1;
  v1.SetVersion(1);
  EXPECT_EQ(52, Written(v1));
  EXPECT_EQ(100, Written(CHueSettings()));

  LHandleStream three(LStream::kBigEndian);
  three << SInt16(3) << SInt16(0) << SInt16(0) << SInt16(25) << SInt16(0);
  three.SetMarker(0, LStream::kFromStart);
  CHueSettings read;
  EXPECT_EQ("Hue settings version unrecognised", ThrownText([&] { read.read(three); }));

  // Values out of range from outside are clamped, never refused.
  CHueSettings wild;
  wild.SetIndexedHue(2, 400);
  LHandleStream out(LStream::kBigEndian);
  wild.write(out);
  // Master saturation (bytes 12 and 13) becomes 300.
  out.SetMarker(12, LStream::kFromStart);
  out << SInt16(300);
  out.SetMarker(0, LStream::kFromStart);
  CHueSettings back;
  back.read(out);
  EXPECT_EQ(100, back.GetMasterSaturation());
  EXPECT_EQ(180, back.GetIndexedHue(2));
  EXPECT_NO_THROW(back.Validate());

  // Photoshop settings of version 2 are the stream form with a byte flag.
  CHueSettings ps;
  ps.SetMaster(-20, 30, -40);
  ps.SetIndexedSetting(4, 15, -25, 35);
  LHandleStream body(LStream::kBigEndian);
  ps.write(body);
  body.SetMarker(0, LStream::kFromStart);
  CHueSettings fromPs;
  fromPs.ReadPhotoshopSettings(body);
  EXPECT_TRUE(fromPs == ps);
}

TEST(HueSaturation, LayerSettingsAndExport) {
  enginetest::RecordingEngine rgb;
  CHueAdjustmentLayer layer(&rgb);
  CHueSettings bad;
  bad.SetIndexedHue(0, 0);
  bad[0].correction.saturation = 150;
  EXPECT_THROW(layer.SetSettings(bad), CException);
  CHueSettings good;
  good.SetMaster(60, 0, 0);
  EXPECT_TRUE(layer.SetSettings(good));
  EXPECT_EQ(255, layer.Colorizer().HueTable()[0]);
  for (SInt16 version : {SInt16(1), SInt16(2)}) {
    good.SetVersion(version);
    layer.SetSettings(good);
    LHandleStream out(LStream::kBigEndian);
    layer.ExportInPhotoShopFormat(out);
    EXPECT_EQ(12 + (version == 1 ? 52 : 100), out.GetLength());
    out.SetMarker(8, LStream::kFromStart);
    SInt32 length = 0;
    out >> length;
    EXPECT_EQ(version == 1 ? 52 : 100, length);
  }
}

TEST(HueSaturation, ApplyCorrectsPixels) {
  // Three planes of 64 pixels each; defaults change nothing.
  std::vector<unsigned char> src(3 * 64), dst(3 * 64);
  UInt32 seed = 12345;
  for (unsigned char& v : src) {
    seed = seed * 1103515245u + 12345u;
    v = static_cast<unsigned char>(seed >> 16);
  }
  src[0] = 255, src[64] = 0, src[128] = 0;  // pixel 0 pure red
  CHueSettings s;
  HSBColorizer c(&s);
  c.Apply(8, 8, src.data(), 8, 1, 64, dst.data(), 8, 1, 64);
  EXPECT_EQ(src, dst);
  // Master hue 120 degrees (510 steps) turns red into green.
  s.SetMaster(120, 0, 0);
  c.Reset(&s);
  c.Apply(1, 1, src.data(), 8, 1, 64, dst.data(), 8, 1, 64);
  EXPECT_EQ(0, dst[0]);
  EXPECT_EQ(255, dst[64]);
  EXPECT_EQ(0, dst[128]);
  // Saturation -100 leaves the grey of lightness (255 + 0) / 2.
  s.SetMaster(0, -100, 0);
  c.Reset(&s);
  c.Apply(1, 1, src.data(), 8, 1, 64, dst.data(), 8, 1, 64);
  EXPECT_EQ(127, dst[0]);
  EXPECT_EQ(127, dst[64]);
  EXPECT_EQ(127, dst[128]);
  // Colourising maps the grey (min + max) >> 1 through the tables.
  s.SetMaster(0, 0, 0);
  s.SetColorizationState(true);
  s.SetColorization(0, 100, 0);
  c.Reset(&s);
  c.Apply(1, 1, src.data(), 8, 1, 64, dst.data(), 8, 1, 64);
  EXPECT_EQ(c.RedTable()[127], dst[0]);
  EXPECT_EQ(c.GreenTable()[127], dst[64]);
  EXPECT_EQ(c.BlueTable()[127], dst[128]);
}

}  // namespace
