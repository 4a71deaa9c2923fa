// The adjustment and fill settings a layer record reads from its blocks, and
// the file's getters the image engine builds its layers from.  Bodies are
// built by hand from the block layouts, or written by python3-psd-tools
// from values the script states; expectations come from those values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <unistd.h>
#include <vector>

#include "PSTestBytes.h"
#include "adjustments/AdjustmentSettings.h"
#include "adjustments/HueSaturation.h"
#include "common/OutsideTools.h"
#include "foundation/CException.h"
#include "foundation/LHandleStream.h"
#include "photoshop/PSLayerAdjustments.h"
#include "pixels/Ink.h"

namespace layer_getters_test {

using namespace pstest;

namespace {

// One record of 0 x 0, no channels, named `name`, with the blocks given.
Bytes Layer(const std::string& name, const Bytes& blocks) {
  return Record(0, 0, 0, 0, {}, "norm", 255, 0, 0, Extra(name, blocks));
}

// A section of the records; the file reads them all.
struct Section {
  explicit Section(const std::vector<Bytes>& layers) {
    Bytes all;
    for (const Bytes& l : layers) all.raw(l);
    src = std::make_unique<Source>(all);
    file = std::make_unique<TestLayeredFile>(src->stream.get());
    file->GetSourceStream()->SetMarker(0, LStream::kFromStart);
    file->ReadLayerInfo(SInt32(all.size()), SInt32(layers.size()), 8);
  }
  std::unique_ptr<Source> src;
  std::unique_ptr<TestLayeredFile> file;
};

UInt32 Code(const std::string& s) {
  UInt32 v = 0;
  for (size_t i = 0; i < 4; ++i) v = (v << 8) | UInt32(static_cast<unsigned char>(i < s.size() ? s[i] : ' '));
  return v;
}

Bytes Levels(SInt16 gamma0) {
  Bytes b;
  b.u16(2).u16(0).u16(255).u16(0).u16(255).u16(UInt16(gamma0));
  for (int i = 1; i < 29; ++i) b.u16(0).u16(255).u16(0).u16(255).u16(100);
  return b;
}

Bytes Mixer(SInt16 monochrome) {
  Bytes b;
  b.u16(1).u16(UInt16(monochrome));
  for (int m = 0; m < 4; ++m) b.u16(UInt16(10 * m + 1)).u16(2).u16(3).u16(4).u16(5);
  return b;
}

Bytes Selective(SInt16 first) {
  Bytes b;
  b.u16(1).u16(1);  // version, method
  for (int p = 0; p < 10; ++p) b.u16(UInt16(first + p)).u16(0).u16(0).u16(0);
  return b;
}

Bytes PhotoFilterBody(UInt32 c0) {
  Bytes b;
  b.u16(3).u32(c0).u32(65535).u32(7).u16(0).u16(40).u8(0).u8(0);
  return b;
}

// Runs the script that writes block bodies with psd-tools: answers "" and
// the values it states and the bodies it wrote by key, or what failed.
std::string PsdToolsBodies(nlohmann::json& expect, std::map<std::string, Bytes>& bodies) {
  char dir[] = "/tmp/kelvane_fill_XXXXXX";
  if (!mkdtemp(dir)) return "no temporary folder";
  int status = 0;
  const std::string json =
      testsupport::RunCapture(testsupport::SystemPython() + " " KELVANE_FILL_BLOCKS_SCRIPT " " + dir, &status);
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    std::ifstream f(entry.path(), std::ios::binary);
    Bytes b;
    b.b.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    bodies[entry.path().stem().string()] = b;
  }
  std::filesystem::remove_all(dir, ec);
  if (status != 0) return "the script failed: " + json;
  expect = nlohmann::json::parse(json);
  return "";
}

}  // namespace

TEST(LayerGetters, EachKindThroughTheFile) {
  Bytes balance;
  balance.u16(UInt16(-10)).u16(20).u16(30).u16(1).u16(2).u16(3).u16(4).u16(5).u16(6).u8(0).u8(0x55);
  Bytes curves;
  curves.u8(0).u16(1).u32(1).u16(3).u16(0).u16(0).u16(160).u16(128).u16(255).u16(255);
  Section s({
      Layer("bright", Bytes().block("brit", Bytes().u16(20).u16(0xFFF6))),
      Layer("thresh", Bytes().block("thrs", Bytes().u16(0x0180))),
      Layer("post", Bytes().block("post", Bytes().u16(4))),
      Layer("levels", Bytes().block("levl", Levels(200))),
      Layer("mixer", Bytes().block("mixr", Mixer(1))),
      Layer("selective", Bytes().block("selc", Selective(5)).block("selc", Selective(9))),
      Layer("balance", Bytes().block("blnc", balance)),
      Layer("filter", Bytes().block("phfl", PhotoFilterBody(74565))),
      Layer("empty filter", Bytes().block("phfl", Bytes())),
      Layer("curves", Bytes().block("curv", curves)),
      Layer("solid", Bytes().block("SoCo", Bytes())),
  });
  CLayeredImageFile& f = *s.file;
  ASSERT_EQ(f.GetLayerCount(), 11);

  const SInt32 kinds[] = {8, 7, 6, 3, 9, 11, 10, 15, 0, 4, 14};
  for (SInt32 i = 0; i < 11; ++i) EXPECT_EQ(f.GetAdjustmentLayerType(i), kinds[i]) << i;

  SInt16 b = 0, c = 0;
  f.GetBrightnessContrast(b, c, 0);
  EXPECT_EQ(b, 20);
  EXPECT_EQ(c, -10);
  EXPECT_EQ(f.GetThreshhold(1), 0x80);
  EXPECT_EQ(f.GetPosterisationLevel(2), 4);

  // Levels with gamma 200: G[v] = trunc(sqrt(v / 255) * 255 + 0.5).
  levelRecordArray levels;
  ASSERT_TRUE(f.GetLevelRecord(&levels, 3));
  EXPECT_EQ(levels.records[0].gamma, 200);
  EXPECT_EQ(f.GetLayer(3)->GetLevelsCount(), 29);
  unsigned char in[27][256], out[27][256];
  levels.BuildLookUpTables(in, out);
  EXPECT_EQ(in[0][64], 128);
  EXPECT_FALSE(f.GetLevelRecord(&levels, 0));

  // Mixer with monochrome 1: four copies of the first mix.
  mixingValues mixer;
  f.GetMixingValues(mixer, 4);
  EXPECT_EQ(mixer.monochrome, 1);
  for (int m = 0; m < 4; ++m) {
    EXPECT_EQ(mixer.records[m].coefficients[0], 1) << m;
    EXPECT_EQ(mixer.records[m].constant, 5) << m;
  }

  // The second selective-colour block replaces the first.
  selectiveColour sel;
  ASSERT_TRUE(f.GetSelectiveColours(sel, 5));
  EXPECT_EQ(sel.plates[0][0], 9);
  EXPECT_EQ(sel.plates[9][0], 18);
  EXPECT_EQ(sel.method, 1);
  EXPECT_FALSE(f.GetSelectiveColours(sel, 4));

  // Colour balance; the target keeps its own pad byte.
  ColourBalance cb;
  cb.pad = 0x77;
  ASSERT_TRUE(f.GetColourBalance(cb, 6));
  EXPECT_EQ(cb.shadows.cyanRed, -10);
  EXPECT_EQ(cb.midtones.cyanRed, 1);
  EXPECT_EQ(cb.highlights.yellowBlue, 6);
  EXPECT_EQ(cb.preserveLuminosity, 0);
  EXPECT_EQ(cb.pad, 0x77);

  // Photo filter: components as the low 16 bits, signed.
  PhotoFilter* filter = f.GetPhotoFilterRecord(7);
  ASSERT_NE(filter, nullptr);
  EXPECT_EQ(filter->GetVal(0), 0x2345);
  EXPECT_EQ(filter->GetVal(1), -1);
  EXPECT_EQ(filter->GetVal(2), 7);
  EXPECT_EQ(filter->density, 40);
  EXPECT_EQ(filter->preserveLuminosity, 0);
  EXPECT_THROW(filter->GetVal(3), CLoggingException);
  // An empty 'phfl' makes neither a filter nor the kind.
  EXPECT_EQ(f.GetPhotoFilterRecord(8), nullptr);
  EXPECT_FALSE(f.GetLayer(8)->IsAdjustmentLayer());

  // Curves: three points on the composite.
  CurveMap map;
  f.GetAdjustmentCurves(map, 9);
  EXPECT_EQ(map.GetMapping(), 1u);
  ASSERT_EQ(map.GetCurve(0).size(), 3u);
  EXPECT_EQ(map.GetCurve(0)[1].output, 160);
  EXPECT_EQ(map.GetCurve(0)[1].input, 128);

  // An empty 'SoCo' block still makes a solid-colour fill layer.
  EXPECT_TRUE(f.GetLayer(10)->IsDynamicFillLayer());
  EXPECT_TRUE(f.HasDynamicFills());

  // Usage bits of the adjustments met: levels 1, curves 2, brightness 4,
  // balance 8, selective 32, threshold 64, posterize 256, mixer 512.
  EXPECT_EQ(f.GetAdjustmentMapping(), 1u | 2u | 4u | 8u | 32u | 64u | 256u | 512u);

  // -1 is the current layer.
  f.SetCurrentLayer(1);
  EXPECT_EQ(f.GetThreshhold(-1), 0x80);
  EXPECT_EQ(f.GetAdjustmentLayerType(-1), 7);
}

TEST(LayerGetters, NoLayerAtTheIndex) {
  Section s({Layer("a", Bytes()), Layer("b", Bytes()), Layer("c", Bytes())});
  CLayeredImageFile& f = *s.file;
  ASSERT_EQ(f.GetLayerCount(), 3);
  for (SInt32 index : {7, -2, 3}) {
    SCOPED_TRACE(index);
    EXPECT_EQ(f.GetAdjustmentLayerType(index), 0);
    EXPECT_EQ(f.GetPosterisationLevel(index), 255);
    EXPECT_EQ(f.GetThreshhold(index), 0);
    SInt16 b = 5, c = 6;
    f.GetBrightnessContrast(b, c, index);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(c, 0);
    levelRecordArray levels;
    EXPECT_FALSE(f.GetLevelRecord(&levels, index));
    ColourBalance cb;
    EXPECT_FALSE(f.GetColourBalance(cb, index));
    selectiveColour sel;
    EXPECT_FALSE(f.GetSelectiveColours(sel, index));
    EXPECT_EQ(f.GetPhotoFilterRecord(index), nullptr);
    Ink ink(1, 2, 3, 4, kDisplayRGBColorMode);
    EXPECT_FALSE(f.GetSolidLayerInk(ink, index));
    EXPECT_EQ(ink, Ink(1, 2, 3, 4, kDisplayRGBColorMode));
    std::wstring name = L"x";
    std::string id = "y";
    EXPECT_FALSE(f.GetPatternNameAndID(name, id, index));
    EXPECT_TRUE(name.empty());
    EXPECT_TRUE(id.empty());
    double scale = 3.0;
    EXPECT_FALSE(f.GetPatternScale(scale, index));
    EXPECT_EQ(scale, 1.0);
    PSGradientInfo gradient;
    EXPECT_FALSE(f.GetGradientInfo(gradient, index));
    mixingValues mixer;
    try {
      f.GetMixingValues(mixer, index);
      ADD_FAILURE() << "no exception";
    } catch (const CLoggingException& e) {
      EXPECT_STREQ(e.what(), "GetMixingValues:unknown layer id");
    }
    CHueSettings hue;
    try {
      f.GetHueSaturationSettings(hue, index);
      ADD_FAILURE() << "no exception";
    } catch (const CLoggingException& e) {
      EXPECT_STREQ(e.what(), "GetHueSaturationSettings:called with invalid index to layer");
    }
  }
  // A plain layer answers the defaults of a record without such blocks.
  EXPECT_EQ(f.GetPosterisationLevel(0), 0);
  double scale = 0;
  EXPECT_TRUE(f.GetPatternScale(scale, 0));
  EXPECT_EQ(scale, 1.0);
  mixingValues mixer;
  f.GetMixingValues(mixer, 0);
  EXPECT_EQ(mixer.records[2].coefficients[2], 100);
  EXPECT_EQ(mixer.records[2].coefficients[0], 0);
}

TEST(LayerGetters, HueSettingsThroughTheFile) {
  // Version 2: colourise off, colourisation (0, 25, 0), master (10, -20,
  // 5), then six ranges of four range values and their hue, saturation
  // and lightness.
  Bytes hue2;
  hue2.u16(2).u8(0).u8(0).u16(0).u16(25).u16(0).u16(10).u16(UInt16(-20)).u16(5);
  for (int r = 0; r < 6; ++r) hue2.u16(315).u16(345).u16(15).u16(45).u16(UInt16(r + 1)).u16(0).u16(0);
  Section s({Layer("hue", Bytes().block("hue2", hue2))});
  EXPECT_EQ(s.file->GetAdjustmentLayerType(0), 2);
  CHueSettings from;
  s.file->GetHueSaturationSettings(from, 0);
  EXPECT_EQ(from.GetVersion(), 2);
  EXPECT_FALSE(from.GetColorizationState());
  EXPECT_EQ(from.GetColorization().saturation, 25);
  EXPECT_EQ(from.GetMasterHue(), 10);
  EXPECT_EQ(from.GetMasterSaturation(), -20);
  EXPECT_EQ(from.GetMasterLightness(), 5);
  for (SInt32 r = 0; r < 6; ++r) EXPECT_EQ(from.GetIndexedHue(r), r + 1) << r;
  EXPECT_EQ(s.file->GetAdjustmentMapping(), 16u);
}

TEST(LayerGetters, MonochromeOtherThanOneKeepsTheMixes) {
  Section s({Layer("m", Bytes().block("mixr", Mixer(2)))});
  mixingValues mixer;
  s.file->GetMixingValues(mixer, 0);
  for (int m = 0; m < 4; ++m) EXPECT_EQ(mixer.records[m].coefficients[0], 10 * m + 1) << m;
}

TEST(LayerGetters, ShortBodiesFailTheRecord) {
  // Bodies shorter than their readers need end the section's reading with
  // an exception, never a read past the body.
  const struct {
    const char* key;
    size_t bytes;
  } cases[] = {{"levl", 100}, {"mixr", 20}, {"selc", 40}, {"blnc", 10}, {"phfl", 12}, {"grdm", 9}, {"curv", 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    Bytes body;
    body.u16(1).fill(c.bytes - 2, 0);
    Bytes all = Layer("x", Bytes().block(c.key, body));
    Source src(all);
    TestLayeredFile file(src.stream.get());
    EXPECT_THROW(file.ReadLayerInfo(SInt32(all.size()), 1, 8), CException);
  }
}

TEST(LayerGetters, GradientMapStopCountsAreBounded) {
  // A name longer than the body and more stops than a gradient holds are
  // refused before anything is allocated for them.
  Bytes longName;
  longName.u16(1).u8(0).u8(0).u32(0x40000000);
  Bytes manyStops;
  manyStops.u16(1).u8(0).u8(0).u32(0).u16(0x7FFF);
  for (const Bytes& body : {longName, manyStops}) {
    Bytes all = Layer("g", Bytes().block("grdm", body));
    Source src(all);
    TestLayeredFile file(src.stream.get());
    EXPECT_THROW(file.ReadLayerInfo(SInt32(all.size()), 1, 8), CLoggingException);
  }
}

TEST(LayerGetters, FillAndFilterBodiesWrittenByPsdTools) {
  KELVANE_REQUIRE_TOOL(testsupport::HavePsdTools(), "python3-psd-tools");
  nlohmann::json e;
  std::map<std::string, Bytes> bodies;
  ASSERT_EQ(PsdToolsBodies(e, bodies), "");
  auto body = [&](const char* key) { return bodies[key]; };
  Section s({
      Layer("grdm", Bytes().block("grdm", body("grdm"))),
      Layer("phfl", Bytes().block("phfl", body("phfl"))),
      Layer("GdFl", Bytes().block("GdFl", body("GdFl"))),
      Layer("SoCo", Bytes().block("SoCo", body("SoCo"))),
      Layer("PtFl", Bytes().block("PtFl", body("PtFl"))),
  });
  CLayeredImageFile& f = *s.file;
  ASSERT_EQ(f.GetLayerCount(), 5);

  // Gradient map: the stops and the header fields.
  const auto& g = e["grdm"];
  PSGradientInfo gradient;
  ASSERT_TRUE(f.GetGradientInfo(gradient, 0));
  EXPECT_EQ(f.GetAdjustmentLayerType(0), 13);
  ASSERT_EQ(gradient.colourStops.size(), g["colours"].size());
  for (size_t i = 0; i < gradient.colourStops.size(); ++i) {
    const auto& stop = g["colours"][i];
    EXPECT_EQ(gradient.colourStops[i].location, stop[0].get<int>()) << i;
    EXPECT_EQ(gradient.colourStops[i].midpoint, stop[1].get<int>()) << i;
    for (int k = 0; k < 4; ++k) EXPECT_EQ(gradient.colourStops[i].colour[k], stop[2][k].get<int>()) << i << k;
  }
  ASSERT_EQ(gradient.opacityStops.size(), g["opacities"].size());
  for (size_t i = 0; i < gradient.opacityStops.size(); ++i) {
    const auto& stop = g["opacities"][i];
    EXPECT_EQ(gradient.opacityStops[i].location, stop[0].get<int>()) << i;
    EXPECT_EQ(gradient.opacityStops[i].midpoint, stop[1].get<int>()) << i;
    EXPECT_EQ(gradient.opacityStops[i].opacity, stop[2].get<int>()) << i;
  }
  const ps::GradientFillSettings& map = f.GetLayer(0)->GetGradientFillSettings();
  EXPECT_EQ(map.reverse, g["reverse"].get<bool>());
  EXPECT_EQ(map.dither, g["dither"].get<bool>());
  EXPECT_EQ(map.interpolation, g["interpolation"].get<int>());
  EXPECT_EQ(map.name, L"Sunset");
  // Written back, the body is psd-tools' own, byte for byte (psd-tools pads
  // its body to a multiple of 4 bytes; the padding is not part of it).
  LHandleStream back(LStream::kBigEndian);
  ps::WriteGradientMap(back, gradient, map);
  const Bytes written = body("grdm");
  ASSERT_GE(written.size(), size_t(back.GetLength()));
  ASSERT_LT(written.size() - size_t(back.GetLength()), 4u);
  const auto* w = reinterpret_cast<const unsigned char*>(*back.GetSysHandle());
  EXPECT_EQ(std::vector<unsigned char>(w, w + back.GetLength()),
            std::vector<unsigned char>(written.b.begin(), written.b.begin() + back.GetLength()));

  // Photo filter.
  const auto& p = e["phfl"];
  PhotoFilter* filter = f.GetPhotoFilterRecord(1);
  ASSERT_NE(filter, nullptr);
  EXPECT_EQ(f.GetAdjustmentLayerType(1), 15);
  EXPECT_EQ(filter->GetMode(), p["mode"].get<int>());
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(filter->GetVal(i), SInt16(UInt16(p["components"][i].get<UInt32>() & 0xFFFF))) << i;
  EXPECT_EQ(filter->density, p["density"].get<int>());
  EXPECT_EQ(filter->preserveLuminosity != 0, p["preserve"].get<bool>());

  // Gradient fill: what the descriptor says; the full smoothness stands
  // for a custom form.
  const auto& d = e["GdFl"];
  EXPECT_EQ(f.GetAdjustmentLayerType(2), 13);
  const ps::GradientFillSettings& fill = f.GetLayer(2)->GetGradientFillSettings();
  EXPECT_EQ(fill.type, Code(d["type"].get<std::string>()));
  EXPECT_EQ(fill.form, Code(d["form"].get<std::string>()));
  EXPECT_EQ(fill.dither, d["dither"].get<bool>());
  EXPECT_EQ(fill.reverse, d["reverse"].get<bool>());
  EXPECT_EQ(fill.align, d["align"].get<bool>());
  EXPECT_EQ(fill.name, L"Dusk");
  EXPECT_EQ(fill.interpolation, 4096);

  // Solid colour.
  Ink ink;
  ASSERT_TRUE(f.GetSolidLayerInk(ink, 3));
  EXPECT_EQ(f.GetAdjustmentLayerType(3), 14);
  for (int k = 0; k < 3; ++k) {
    const UInt32 v = e["SoCo"]["rgb"][k].get<UInt32>();
    EXPECT_EQ(ink[k], (v << 8) | v) << k;
  }

  // Pattern fill.
  std::wstring name;
  std::string id;
  ASSERT_TRUE(f.GetPatternNameAndID(name, id, 4));
  EXPECT_EQ(f.GetAdjustmentLayerType(4), 12);
  EXPECT_EQ(name, L"Bubbles");
  EXPECT_EQ(id, e["PtFl"]["id"].get<std::string>());
  double scale = 0;
  ASSERT_TRUE(f.GetPatternScale(scale, 4));
  EXPECT_NEAR(scale, e["PtFl"]["scale"].get<double>() / 100.0, 1e-9);
}

// Fill descriptors the reader cannot use leave their layers fill layers
// with the defaults, and the records after them are read: a 'GdFl' holding
// a value of no descriptor type, a 'SoCo' cut short inside its colour, and
// a 'GdFl' whose items name nothing the fill needs.  Bodies by hand from
// the descriptor layout (descriptor version, class name, class identifier,
// item count, items).
TEST(LayerGetters, FillDescriptorsTheReaderCannotUseKeepTheDefaults) {
  Bytes unknownType;
  unknownType.u32(16).u32(1).u16(0).u32(0).key("null").u32(3);
  unknownType.u32(0).key("Type").key("enum").u32(0).key("GrdT").u32(0).key("Rdl ");
  unknownType.u32(0).key("Zzzz").key("Zzzz").u32(0);
  unknownType.u32(0).key("Dthr").key("bool").u8(1);
  Bytes cut;
  cut.u32(16).u32(1).u16(0).u32(0).key("null").u32(1).u32(0).key("Clr ").key("Objc").u32(1).u16(0).u32(0);
  Bytes strange;
  strange.u32(16).u32(1).u16(0).u32(0).key("null").u32(2);
  strange.u32(4).key("Zzzy").key("long").u32(7);
  strange.u32(0).key("Zzzz").key("UntF").key("#Pxl").u32(0x40000000).u32(0);
  Bytes solid;
  solid.u32(16).u32(1).u16(0).u32(0).key("null").u32(1);
  solid.u32(0).key("Clr ").key("Objc").u32(1).u16(0).u32(0).key("RGBC").u32(3);
  solid.u32(0).key("Rd  ").key("doub").u32(0x406FE000).u32(0);  // 255.0
  solid.u32(0).key("Grn ").key("doub").u32(0x40600000).u32(0);  // 128.0
  solid.u32(0).key("Bl  ").key("doub").u32(0).u32(0);           // 0.0
  Section s({
      Layer("unknown", Bytes().block("GdFl", unknownType)),
      Layer("cut", Bytes().block("SoCo", cut)),
      Layer("strange", Bytes().block("GdFl", strange)),
      Layer("solid", Bytes().block("SoCo", solid)),
  });
  CLayeredImageFile& f = *s.file;
  ASSERT_EQ(f.GetLayerCount(), 4);
  const SInt32 kinds[] = {13, 14, 13, 14};
  for (SInt32 i = 0; i < 4; ++i) {
    EXPECT_EQ(f.GetAdjustmentLayerType(i), kinds[i]) << i;
    EXPECT_TRUE(f.GetLayer(i)->IsDynamicFillLayer()) << i;
  }
  for (SInt32 i : {0, 2}) {
    const ps::GradientFillSettings& g = f.GetLayer(i)->GetGradientFillSettings();
    EXPECT_EQ(g.type, Code("Lnr ")) << i;
    EXPECT_EQ(g.form, Code("CstS")) << i;
    EXPECT_FALSE(g.dither) << i;
    EXPECT_FALSE(g.reverse) << i;
    EXPECT_TRUE(g.align) << i;
    EXPECT_EQ(g.angle, 0.0) << i;
    EXPECT_EQ(g.name, L"") << i;
  }
  Ink cutInk, defaultInk;
  ASSERT_TRUE(f.GetSolidLayerInk(cutInk, 1));
  for (int k = 0; k < 4; ++k) EXPECT_EQ(cutInk[k], defaultInk[k]) << k;
  Ink ink;
  ASSERT_TRUE(f.GetSolidLayerInk(ink, 3));
  EXPECT_EQ(ink[0], 255 * 257);
  EXPECT_EQ(ink[1], 128 * 257);
  EXPECT_EQ(ink[2], 0);
}

// A gradient fill as a current editor writes it (python3-psd-tools builds
// it: stops of RGB, Lab and book colours, opacity stops, an offset and the
// string-keyed interpolation method): the layer gets the type, flags, name
// and form psd-tools reads from the same bytes, and the next record is read.
TEST(LayerGetters, GradientFillOfACurrentEditor) {
  KELVANE_REQUIRE_TOOL(testsupport::HavePsdTools(), "python3-psd-tools");
  char path[] = "/tmp/kelvane_gdfl_XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  int status = 0;
  const std::string written = testsupport::RunCapture(
      testsupport::SystemPython() + " " KELVANE_DESCRIPTOR_SCRIPT " write GRADIENT " + path, &status);
  ASSERT_EQ(status, 0) << written;
  const std::string json =
      testsupport::RunCapture(testsupport::SystemPython() + " " KELVANE_DESCRIPTOR_SCRIPT " read " + path, &status);
  ASSERT_EQ(status, 0) << json;
  std::ifstream in(path, std::ios::binary);
  Bytes body;
  body.u32(16);
  body.b.insert(body.b.end(), std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  std::remove(path);
  const nlohmann::json tree = nlohmann::json::parse(json)["tree"];
  auto item = [](const nlohmann::json& object, const std::string& key) -> const nlohmann::json& {
    for (const auto& i : object["items"])
      if (i[0] == key) return i[2];
    static const nlohmann::json none;
    return none;
  };

  Section s({Layer("gradient", Bytes().block("GdFl", body)), Layer("solid", Bytes().block("SoCo", Bytes()))});
  CLayeredImageFile& f = *s.file;
  ASSERT_EQ(f.GetLayerCount(), 2);
  EXPECT_EQ(f.GetAdjustmentLayerType(0), 13);
  EXPECT_EQ(f.GetAdjustmentLayerType(1), 14);
  const ps::GradientFillSettings& g = f.GetLayer(0)->GetGradientFillSettings();
  EXPECT_EQ(g.type, Code(item(tree, "Type")[1].get<std::string>()));
  EXPECT_EQ(g.dither, item(tree, "Dthr").get<bool>());
  EXPECT_EQ(g.reverse, item(tree, "Rvrs").get<bool>());
  EXPECT_EQ(g.align, item(tree, "Algn").get<bool>());
  const nlohmann::json& grad = item(tree, "Grad");
  EXPECT_EQ(g.form, Code(item(grad, "GrdF")[1].get<std::string>()));
  const std::string name = item(grad, "Nm  ").get<std::string>();
  EXPECT_EQ(g.name, std::wstring(name.begin(), name.end()));
  // The interpolation is looked for inside the form item, which has no
  // items of its own: the full smoothness stands.
  EXPECT_EQ(g.interpolation, 4096);
}

TEST(LayerGetters, AdjustmentBodiesWrittenByPsdTools) {
  KELVANE_REQUIRE_TOOL(testsupport::HavePsdTools(), "python3-psd-tools");
  nlohmann::json e;
  std::map<std::string, Bytes> bodies;
  ASSERT_EQ(PsdToolsBodies(e, bodies), "");
  const char* keys[] = {"levl", "curv", "brit", "mixr", "selc", "blnc", "hue2"};
  std::vector<Bytes> layers;
  for (const char* k : keys) layers.push_back(Layer(k, Bytes().block(k, bodies[k])));
  Section s(layers);
  CLayeredImageFile& f = *s.file;
  ASSERT_EQ(f.GetLayerCount(), 7);
  const SInt32 kinds[] = {3, 4, 8, 9, 11, 10, 2};
  for (SInt32 i = 0; i < 7; ++i) EXPECT_EQ(f.GetAdjustmentLayerType(i), kinds[i]) << keys[i];

  levelRecordArray levels;
  ASSERT_TRUE(f.GetLevelRecord(&levels, 0));
  const auto& r0 = e["levl"]["record0"];
  EXPECT_EQ(levels.records[0].inputFloor, r0[0].get<int>());
  EXPECT_EQ(levels.records[0].inputCeiling, r0[1].get<int>());
  EXPECT_EQ(levels.records[0].outputFloor, r0[2].get<int>());
  EXPECT_EQ(levels.records[0].outputCeiling, r0[3].get<int>());
  EXPECT_EQ(levels.records[0].gamma, r0[4].get<int>());
  EXPECT_EQ(levels.records[28].gamma, 100);

  CurveMap curves;
  f.GetAdjustmentCurves(curves, 1);
  EXPECT_EQ(curves.GetMapping(), e["curv"]["mask"].get<UInt32>());
  const SInt32 slots[] = {0, 2};
  for (int c = 0; c < 2; ++c) {
    const auto& points = e["curv"]["curves"][c];
    const std::vector<CurvePoint>& got = curves.GetCurve(slots[c]);
    ASSERT_EQ(got.size(), points.size()) << c;
    for (size_t p = 0; p < got.size(); ++p) {
      EXPECT_EQ(got[p].output, points[p][0].get<int>()) << c << "," << p;
      EXPECT_EQ(got[p].input, points[p][1].get<int>()) << c << "," << p;
    }
  }

  SInt16 brightness = 0, contrast = 0;
  f.GetBrightnessContrast(brightness, contrast, 2);
  EXPECT_EQ(brightness, e["brit"]["brightness"].get<int>());
  EXPECT_EQ(contrast, e["brit"]["contrast"].get<int>());

  mixingValues mixer;
  f.GetMixingValues(mixer, 3);
  EXPECT_EQ(mixer.monochrome, e["mixr"]["monochrome"].get<int>());
  for (int m = 0; m < 4; ++m) {
    const auto& mix = e["mixr"]["mixes"][m];
    for (int k = 0; k < 4; ++k) EXPECT_EQ(mixer.records[m].coefficients[k], mix[k].get<int>()) << m << "," << k;
    EXPECT_EQ(mixer.records[m].constant, mix[4].get<int>()) << m;
  }

  selectiveColour selective;
  ASSERT_TRUE(f.GetSelectiveColours(selective, 4));
  EXPECT_EQ(selective.method, e["selc"]["method"].get<int>());
  for (int p = 0; p < 10; ++p)
    for (int k = 0; k < 4; ++k) EXPECT_EQ(selective.plates[p][k], e["selc"]["plates"][p][k].get<int>()) << p << "," << k;

  ColourBalance balance;
  ASSERT_TRUE(f.GetColourBalance(balance, 5));
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(balance.shadows[k], e["blnc"]["shadows"][k].get<int>()) << k;
    EXPECT_EQ(balance.midtones[k], e["blnc"]["midtones"][k].get<int>()) << k;
    EXPECT_EQ(balance.highlights[k], e["blnc"]["highlights"][k].get<int>()) << k;
  }
  EXPECT_EQ(balance.preserveLuminosity != 0, e["blnc"]["preserve"].get<bool>());

  CHueSettings hue;
  f.GetHueSaturationSettings(hue, 6);
  EXPECT_EQ(hue.GetMasterHue(), e["hue2"]["master"][0].get<int>());
  EXPECT_EQ(hue.GetMasterSaturation(), e["hue2"]["master"][1].get<int>());
  EXPECT_EQ(hue.GetMasterLightness(), e["hue2"]["master"][2].get<int>());
  for (SInt32 r = 0; r < 6; ++r) EXPECT_EQ(hue.GetIndexedHue(r), e["hue2"]["hues"][r].get<int>()) << r;
}

}  // namespace layer_getters_test
