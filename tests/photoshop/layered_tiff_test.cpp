// The layered TIFF end to end: an engine's layers and effects written
// into tag 37724 and read back by outside readers — python3-psd-tools'
// layer-info reader (on a big-endian file), ImageMagick's identify and
// libtiff's tiffdump (on a file in the host's byte order).  Expected blend
// keys, flags and counts come from the Photoshop file format by hand; the
// channels and effect values from what the engine holds.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "common/OutsideTools.h"
#include "effects/CLayerEffectsCollection.h"
#include "effects/PSContour.h"
#include "engine/CImageLayer.h"
#include "engine/EngineLayerSource.h"
#include "engine/LayerTestSupport.h"
#include "foundation/CFileSpec.h"
#include "foundation/CMatrix.h"
#include "photoshop/CPS6TIFFImageFile.h"
#include "pixels/Ink.h"
#include "toolbox/Files.h"

namespace layered_tiff_test {

namespace fs = std::filesystem;
using enginetest::RecordingEngine;
using Bytes = std::vector<unsigned char>;

namespace {

struct ModeKey {
  TBlendMode mode;
  const char* key;
};

// Every blend mode of the engine and its key in the Photoshop format.
const ModeKey kModes[] = {
    {kNormalBlend, "norm"},      {kDarkenBlend, "dark"},       {kLightenBlend, "lite"},
    {kHueBlend, "hue "},         {kSaturationBlend, "sat "},   {kColorBlend, "colr"},
    {kLuminosityBlend, "lum "},  {kMultiplyBlend, "mul "},     {kScreenBlend, "scrn"},
    {kDissolveBlend, "diss"},    {kOverlayBlend, "over"},      {kHardLightBlend, "hLit"},
    {kSoftLightBlend, "sLit"},   {kColorDodgeBlend, "div "},   {kColorBurnBlend, "idiv"},
    {kDifferenceBlend, "diff"},  {kExclusionBlend, "smud"},    {kLinearLightBlend, "lLit"},
    {kPinLightBlend, "pLit"},    {kVividLightBlend, "vLit"},   {kLinearBurnBlend, "lbrn"},
    {kLinearDodgeBlend, "lddg"}, {kHardMixBlend, "hMix"},
};

struct Planned {
  std::string name;
  CRect bounds;
  TBlendMode mode;
  double opacity;
  bool visible;
  bool clipped;
  bool masked;
  const char* key;
};

class LayeredTIFF : public ::testing::Test {
protected:
  LayeredTIFF() : engine(kImageModeRGBColor, 3, 12, 8) {}

  void SetUp() override {
    dir = fs::temp_directory_path() / ("kelvane-layered-tiff-" + std::to_string(getpid()));
    fs::create_directories(dir);
    Build();
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  // A hidden unnamed bottom layer, then one layer per blend mode (opacity
  // 0.5 and 1.0 in turn, every third hidden, every fourth clipped, every
  // fifth masked, every other one named), and on top a layer with all five
  // effects.
  void Build() {
    plan.push_back({"", CRect(0, 0, 8, 12), kNormalBlend, 1.0, false, false, false, "norm"});
    int i = 0;
    for (const ModeKey& m : kModes) {
      const double top = i % 6, left = i % 9;
      plan.push_back({i % 2 ? "" : "Mode " + std::to_string(i), CRect(top, left, top + 2, left + 3), m.mode,
                      i % 2 ? 1.0 : 0.5, i % 3 != 1, i % 4 == 3, i % 5 == 2, m.key});
      ++i;
    }
    plan.push_back({"Effects", CRect(2, 2, 6, 9), kNormalBlend, 1.0, true, false, false, "norm"});
    for (size_t n = 0; n < plan.size(); ++n) {
      const Planned& p = plan[n];
      LayerInfo info;
      info.bounds = p.bounds;
      info.name = p.name;
      info.blendMode = p.mode;
      info.opacity = p.opacity;
      info.visible = p.visible;
      info.groupedWithPrevious = p.clipped;
      info.hasUserMask = p.masked;
      info.maskBounds = p.bounds;
      auto* layer = new CImageLayer(&engine, info, false);
      engine.AddLayer(layer, -1);
      for (SInt32 c = 0; c < layer->Channels(); ++c)
        enginetest::Fill(engine, (*layer)[c], [n, c](int x, int y) {
          return static_cast<unsigned char>(7 * n + 40 * c + 3 * y + x);
        });
      layers.push_back(layer);
    }
    effects = new CLayerEffectsCollection();
    PSContour cone;
    cone.AppendPoint(PSContourPoint(0, 0));
    cone.AppendPoint(PSContourPoint(128, 255));
    cone.AppendPoint(PSContourPoint(255, 0));
    cone.SetName(std::string("Cone"));
    effects->EnableOuterShadow(true);
    effects->SetOuterShadowBlendMode(kMultiplyBlend);
    effects->SetOuterShadowBlendColor(Ink(0x1000, 0x2000, 0x3000, 0, 0));
    effects->SetOuterShadowOpacity(60);
    effects->SetOuterShadowAngle(30.0);
    effects->SetOuterShadowDistance(7.0);
    effects->SetOuterShadowBlur(4.0);
    effects->SetOuterShadowContour(&cone);
    effects->EnableInnerShadow(true);
    effects->SetInnerShadowOpacity(45);
    effects->SetInnerShadowDistance(3.0);
    effects->SetInnerShadowBlur(2.0);
    effects->EnableOuterGlow(true);
    effects->SetOuterGlowOpacity(80);
    effects->SetOuterGlowBlur(9.0);
    effects->SetOuterGlowBlendMode(kScreenBlend);
    effects->EnableInnerGlow(true);
    effects->SetInnerGlowOpacity(35);
    effects->SetInnerGlowBlur(5.0);
    effects->EnableBevel(true);
    effects->SetBevelStyle(kInnerBevel);
    effects->SetBevelDepth(150);
    effects->SetBevelBlur(6.0);
    engine.SetLayerEffects(layers.back()->GetLayerID(), effects);
    engine.SetMatrix(CMatrix(12, 0, 0, 8, 0, 0));
  }

  std::string Write(const std::string& name, LStream::Endian order) {
    const std::string path = (dir / name).string();
    FSSpec spec;
    tbfiles::PathToSpec(path, &spec);
    CEngineLayerSource source(engine);
    CPS6TIFFImageFile file(CFileSpec(spec), &source);
    file.SetEndian(order);
    file.Create(engine);
    file.Close();
    return path;
  }

  RecordingEngine engine;
  fs::path dir;
  std::vector<Planned> plan;
  std::vector<CImageLayer*> layers;
  CLayerEffectsCollection* effects = nullptr;
};

nlohmann::json Find(const nlohmann::json& descriptor, const std::string& key) {
  return descriptor.contains(key) ? descriptor[key] : nlohmann::json();
}

}  // namespace

TEST_F(LayeredTIFF, PsdToolsReadsEveryLayerOfTheBigEndianBlock) {
  KELVANE_REQUIRE_TOOL(testsupport::HavePsdTools(), "python3-psd-tools");
  const std::string path = Write("be.tif", LStream::kBigEndian);
  int status = 0;
  const std::string text =
      testsupport::RunCapture(testsupport::SystemPython() + " " KELVANE_TIFF_LAYERS_SCRIPT " '" + path + "' 2>&1", &status);
  ASSERT_EQ(status, 0) << text;
  const nlohmann::json got = nlohmann::json::parse(text);

  // The tag's count covers the block up to its closing four zero bytes.
  EXPECT_EQ(got["count"].get<SInt64>(), got["structure_end"].get<SInt64>());
  EXPECT_EQ(got["after"], nlohmann::json({0, 0, 0, 0}));
  ASSERT_EQ(got["layers"].size(), plan.size());
  EXPECT_EQ(got["layer_count"], SInt32(plan.size()));

  for (size_t n = 0; n < plan.size(); ++n) {
    SCOPED_TRACE("layer " + std::to_string(n));
    const Planned& p = plan[n];
    const nlohmann::json& l = got["layers"][n];
    const std::string shown = n == 0 ? "Background" : p.name.empty() ? "" : p.name;
    EXPECT_EQ(l["name"], shown);
    EXPECT_EQ(l["luni"], shown);
    EXPECT_EQ(l["bounds"], nlohmann::json({SInt32(p.bounds.top), SInt32(p.bounds.left), SInt32(p.bounds.bottom),
                                            SInt32(p.bounds.right)}));
    EXPECT_EQ(l["blend"], p.key);
    EXPECT_EQ(l["opacity"], p.opacity == 1.0 ? 255 : 127);
    EXPECT_EQ(l["clipping"], p.clipped ? 1 : 0);
    if (n == 0) {
      EXPECT_EQ(l["flags"], 0x2B) << "hidden bottom layer";
      EXPECT_EQ(l["lnsr"], "bgnd");
    } else {
      // Bit 1: hidden; bit 3: the format's version bit.
      EXPECT_EQ(l["flags"].get<int>() & 0x02, p.visible ? 0 : 2);
      EXPECT_EQ(l["lnsr"], "layr");
    }
    EXPECT_TRUE(l.contains("lyid"));
    EXPECT_TRUE(l.contains("lspf"));
    EXPECT_TRUE(l.contains("knko"));
    // Every channel as the engine holds it.
    const nlohmann::json& ch = l["channels"];
    EXPECT_EQ(ch.size(), size_t(layers[n]->Channels()));
    for (SInt32 c = 0; c < 3; ++c)
      EXPECT_EQ(ch[std::to_string(c)].get<Bytes>(), enginetest::ChannelBytes(engine, (*layers[n])[c])) << c;
    if (p.masked) {
      ASSERT_TRUE(ch.contains("-2"));
      EXPECT_EQ(ch["-2"].get<Bytes>(), enginetest::ChannelBytes(engine, layers[n]->GetMaskChannel()));
    }
  }

  // The effects layer: the five effects with the values the set holds.
  const nlohmann::json& fx = got["layers"].back()["lfx2"];
  ASSERT_FALSE(fx.is_null());
  for (const char* key : {"DrSh", "IrSh", "OrGl", "IrGl", "ebbl"}) EXPECT_TRUE(fx.contains(key)) << key;
  const nlohmann::json dr = Find(fx, "DrSh");
  SInt32 opacity = 0;
  double angle = 0, distance = 0, blur = 0;
  effects->GetOuterShadowOpacity(opacity);
  effects->GetOuterShadowAngle(angle);
  effects->GetOuterShadowDistance(distance);
  effects->GetOuterShadowBlur(blur);
  EXPECT_NEAR(Find(dr, "Opct")["value"].get<double>(), opacity, 0.5);
  EXPECT_DOUBLE_EQ(Find(dr, "lagl")["value"].get<double>(), angle);
  EXPECT_DOUBLE_EQ(Find(dr, "Dstn")["value"].get<double>(), distance);
  EXPECT_DOUBLE_EQ(Find(dr, "blur")["value"].get<double>(), blur);
  EXPECT_EQ(Find(dr, "Md  ")["enum"], "Mltp");
  const nlohmann::json colour = Find(dr, "Clr ");
  EXPECT_NEAR(Find(colour, "Rd  ").get<double>(), 0x1000 / 257.0, 0.5);
  EXPECT_NEAR(Find(colour, "Grn ").get<double>(), 0x2000 / 257.0, 0.5);
  EXPECT_NEAR(Find(colour, "Bl  ").get<double>(), 0x3000 / 257.0, 0.5);
  const nlohmann::json curve = Find(Find(dr, "TrnS"), "Crv ");
  ASSERT_EQ(curve.size(), 3u);
  EXPECT_DOUBLE_EQ(Find(curve[1], "Hrzn").get<double>(), 128);
  EXPECT_DOUBLE_EQ(Find(curve[1], "Vrtc").get<double>(), 255);
  // Opacities travel as a byte of 255: within half a percent.
  effects->GetInnerShadowOpacity(opacity);
  EXPECT_NEAR(Find(Find(fx, "IrSh"), "Opct")["value"].get<double>(), opacity, 0.5);
  effects->GetOuterGlowOpacity(opacity);
  EXPECT_NEAR(Find(Find(fx, "OrGl"), "Opct")["value"].get<double>(), opacity, 0.5);
  EXPECT_EQ(Find(Find(fx, "OrGl"), "Md  ")["enum"], "Scrn");
  effects->GetInnerGlowBlur(blur);
  EXPECT_DOUBLE_EQ(Find(Find(fx, "IrGl"), "blur")["value"].get<double>(), blur);
  EXPECT_DOUBLE_EQ(Find(Find(fx, "ebbl"), "srgR")["value"].get<double>(), 150);

  // Both effect blocks are padded to whole multiples of 4.
  for (const char* key : {"lfx2", "lrFX"}) {
    ASSERT_FALSE(got["effect_block_lengths"][key].empty()) << key;
    for (const auto& n : got["effect_block_lengths"][key]) EXPECT_EQ(n.get<int>() % 4, 0) << key;
  }
}

TEST_F(LayeredTIFF, HostOrderFileForImageMagickAndTiffdump) {
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("identify"), "ImageMagick");
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("tiffdump"), "libtiff-tools");
  const std::string path = Write("host.tif", LStream::kLittleEndian);

  // tiffdump: tag 37724 holds the block up to its closing four zero
  // bytes, which follow the counted bytes in the file.
  int status = 0;
  const std::string dump = testsupport::RunCapture("tiffdump '" + path + "' 2>&1", &status);
  ASSERT_EQ(status, 0) << dump;
  ASSERT_NE(dump.find("little-endian"), std::string::npos) << dump;
  const std::string entry = "37724 (0x935c) UNDEFINED (7) ";
  const size_t at = dump.find(entry);
  ASSERT_NE(at, std::string::npos) << dump;
  const SInt64 count = std::stoll(dump.substr(at + entry.size()));
  // The block's own lengths, read from the file: name, 'Layr' and its
  // padding to 4, 'LMsk', 'Patt'.  Every length is checked against the
  // file before it is followed.
  const Bytes file = [&] {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }();
  auto le32 = [&file](size_t i) {
    return UInt32(file[i]) | UInt32(file[i + 1]) << 8 | UInt32(file[i + 2]) << 16 | UInt32(file[i + 3]) << 24;
  };
  const size_t ifd = le32(4);
  const size_t entries = file[ifd] | file[ifd + 1] << 8;
  size_t offset = 0;
  for (size_t e = 0; e < entries; ++e) {
    const size_t p = ifd + 2 + 12 * e;
    if ((file[p] | file[p + 1] << 8) == 37724) offset = le32(p + 8);
  }
  ASSERT_GT(offset, 0u);
  ASSERT_LT(offset + 48, file.size());
  size_t end = 36 + 12 + le32(offset + 44);
  end += (4 - (end - 36) % 4) % 4;
  // Each block's length raised to a multiple of 4, as readers take it.
  for (int block = 0; block < 2; ++block) {
    ASSERT_LT(offset + end + 12, file.size());
    end += 12 + ((le32(offset + end + 8) + 3) & ~3u);
  }
  ASSERT_LT(offset + end + 4, file.size());
  EXPECT_EQ(count, SInt64(end));
  EXPECT_EQ(le32(offset + end), 0u);

  // ImageMagick: one image for the composite and one per layer, with each
  // layer's geometry and name.
  const std::string listed = testsupport::RunCapture(
      "identify -format '%[label]|%wx%h%X%Y\\n' '" + path + "' 2>/dev/null", &status);
  ASSERT_EQ(status, 0) << listed;
  std::vector<std::string> rows;
  std::istringstream in(listed);
  for (std::string row; std::getline(in, row);) rows.push_back(row);
  ASSERT_EQ(rows.size(), plan.size() + 1) << listed;
  for (size_t n = 0; n < plan.size(); ++n) {
    const Planned& p = plan[n];
    std::ostringstream want;
    want << (n == 0 ? "Background" : p.name) << '|' << SInt32(p.bounds.Width()) << 'x' << SInt32(p.bounds.Height())
         << '+' << SInt32(p.bounds.left) << '+' << SInt32(p.bounds.top);
    EXPECT_EQ(rows[n + 1], want.str()) << n;
  }
}

}  // namespace layered_tiff_test
