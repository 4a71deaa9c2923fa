// A Photoshop document with fill layers made by another library
// (python3-psd-tools), imported into the engine and written back as a
// Photoshop document and as a layered TIFF: every layer record agrees with
// its channel data, the fill layers keep the settings they were read with
// and the channels they carried.  The judges are psd-tools (which decodes
// each channel at its record's rectangle and refuses data that does not
// fill it) and ImageMagick (whose reading of every layer of the written
// file must equal its reading of the same layer of the document).  The
// gradient fill's record holds the document's gradient, and a gradient
// whose settings change is written with them, as psd-tools reads them; a
// pattern fill psd-tools writes keeps its name, id and scale.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "PSTestBytes.h"
#include "PSTestFiles.h"
#include "common/OutsideTools.h"
#include "engine/CFillLayer.h"
#include "engine/CPrivateImageEngine.h"
#include "engine/EngineLayerSource.h"
#include "foundation/CFileSpec.h"
#include "foundation/LStream.h"
#include "photoshop/CPS6TIFFImageFile.h"
#include "photoshop/CPhotoshopImageFile.h"
#include "toolbox/Files.h"

namespace {

std::string FillPath(const std::string& name) { return ::testing::TempDir() + "/fill_writeback_" + name; }

CFileSpec FillSpec(const std::string& path) { return pstest::SpecOfPath(path); }

// What the fill script prints for `args`; the test fails when it fails.
nlohmann::json FillScript(const std::string& args) { return pstest::ScriptJSON(KELVANE_FILL_DOCUMENT_SCRIPT, args); }

// ImageMagick's reading of the layers of a file (its images after the
// composite): each layer's name and geometry, then the RGBA samples of all
// of them in hex.
std::vector<std::string> MagickLayers(const std::string& path) {
  int status = 0;
  const std::string listed =
      testsupport::RunCapture("identify -format '%[label]|%wx%h%X%Y\\n' '" + path + "' 2>/dev/null", &status);
  EXPECT_EQ(status, 0) << path;
  std::vector<std::string> out;
  std::istringstream in(listed);
  for (std::string row; std::getline(in, row);) out.push_back(row);
  if (!out.empty()) out.erase(out.begin());
  out.push_back(testsupport::RunCapture(
      "convert '" + path + "' -delete 0 -depth 8 rgba:- | od -An -v -tx1 | tr -d ' \\n'", &status));
  EXPECT_EQ(status, 0) << path;
  return out;
}

}  // namespace

class FillWriteBack : public ::testing::Test {
protected:
  void SetUp() override {
    KELVANE_REQUIRE_TOOL(testsupport::HavePsdTools(), "python3-psd-tools");
    KELVANE_REQUIRE_TOOL(testsupport::HaveTool("convert"), "ImageMagick");
    source = FillPath("source.psd");
    made = FillScript("make '" + source + "'");
    ASSERT_TRUE(made.contains("gradient"));
    original = FillScript("read '" + source + "'");
    ASSERT_EQ(original["layers"].size(), 3u);
    std::ifstream in(source, std::ios::binary);
    bytes.b.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // The written file's layers as psd-tools reads them, against the
  // document's: the same rectangles, masks, channels and fill settings.
  void ExpectLayersOfTheDocument(const nlohmann::json& written) {
    ASSERT_TRUE(written.contains("layers"));
    ASSERT_EQ(written["layers"].size(), original["layers"].size());
    for (size_t i = 0; i < original["layers"].size(); ++i) {
      const nlohmann::json& want = original["layers"][i];
      const nlohmann::json& got = written["layers"][i];
      SCOPED_TRACE(want["name"].get<std::string>());
      EXPECT_EQ(got["name"], want["name"]);
      EXPECT_EQ(got["bounds"], want["bounds"]);
      EXPECT_EQ(got["mask"], want["mask"]);
      ASSERT_EQ(got["channels"].size(), want["channels"].size());
      for (size_t c = 0; c < want["channels"].size(); ++c) {
        EXPECT_EQ(got["channels"][c]["id"], want["channels"][c]["id"]);
        EXPECT_EQ(got["channels"][c]["rect"], want["channels"][c]["rect"]);
        EXPECT_TRUE(got["channels"][c]["data"] == want["channels"][c]["data"])
            << "channel " << want["channels"][c]["id"];
      }
      // The fill settings as the document stores them: the gradient's
      // descriptor byte for byte, the solid fill's colour.
      EXPECT_EQ(got.value("gradient", std::string()), want.value("gradient", std::string()));
      EXPECT_EQ(got.value("solid", nlohmann::json()), want.value("solid", nlohmann::json()));
    }
  }

  std::string source;
  nlohmann::json made, original;
  pstest::Bytes bytes;
};

TEST_F(FillWriteBack, DocumentAndLayeredTIFFKeepTheFillLayers) {
  pstest::Source src(bytes);
  CPhotoshopImageFile file(*src.stream);
  CImageEngine engine;
  ASSERT_EQ(engine.ImportPhotoshopDocument(file, file.dpi(), false), 0);
  ASSERT_EQ(engine.GetLayerCount(), 3);
  auto layer = [&](SInt32 i) {
    auto it = engine.Layers().begin();
    std::advance(it, i);
    return *it;
  };
  ASSERT_TRUE(dynamic_cast<CGradientAdjustmentLayer*>(layer(1)));
  ASSERT_TRUE(dynamic_cast<CSolidColourLayer*>(layer(2)));
  // The psd-tools reading of the document is the one the checks compare
  // with: its gradient settings are those the script wrote.
  EXPECT_EQ(original["layers"][1]["gradient"], made["gradient"]);

  // ImageMagick's reading of the document: three layers of the canvas's size.
  const std::vector<std::string> magick = MagickLayers(source);
  ASSERT_EQ(magick.size(), 4u);
  EXPECT_EQ(magick[1], "Dusk|160x100+0+0");
  EXPECT_EQ(magick[3].size(), size_t(3 * 160 * 100 * 4 * 2));

  // As a Photoshop document.
  const std::string psd = FillPath("written.psd");
  engine.ExportPhotoshopDocument(FillSpec(psd), false, 0);
  {
    SCOPED_TRACE("Photoshop document");
    ExpectLayersOfTheDocument(FillScript("read '" + psd + "'"));
    EXPECT_EQ(MagickLayers(psd), magick);
  }

  // As a layered TIFF, big-endian for psd-tools, in the host's order for
  // ImageMagick.
  for (const LStream::Endian order : {LStream::kBigEndian, LStream::kLittleEndian}) {
    const bool big = order == LStream::kBigEndian;
    SCOPED_TRACE(big ? "big-endian layered TIFF" : "little-endian layered TIFF");
    const std::string tif = FillPath(big ? "written_be.tif" : "written_le.tif");
    pstest::WriteLayeredTIFF(engine, tif, order);
    if (big) {
      ExpectLayersOfTheDocument(FillScript("read '" + tif + "'"));
    } else {
      EXPECT_EQ(MagickLayers(tif), magick);
    }
  }
}

// The gradient fill's record holds the gradient psd-tools reads from the
// document: its type, angle, flags and stops, in the record's units (ink
// values of 16 bits, Lab in hundredths, opacities of 0 to 255).  A colour of
// a book has no components to take: it reads as black.
TEST_F(FillWriteBack, TheGradientRecordHoldsTheDocumentsGradient) {
  pstest::Source src(bytes);
  CPhotoshopImageFile file(*src.stream);
  CImageEngine engine;
  ASSERT_EQ(engine.ImportPhotoshopDocument(file, file.dpi(), false), 0);
  auto it = engine.Layers().begin();
  std::advance(it, 1);
  ASSERT_TRUE(dynamic_cast<CGradientAdjustmentLayer*>(*it));
  PSGradientInfo info;
  engine.GetLayerGradientInfo((*it)->GetLayerID(), info);

  const nlohmann::json& fill = original["layers"][1]["fill"];
  ASSERT_TRUE(fill.is_object());
  const char* types[] = {"Lnr ", "Rdl ", "Angl", "Rflc", "Dmnd"};
  ASSERT_GE(info.type, 0);
  ASSERT_LE(info.type, 4);
  EXPECT_EQ(types[info.type], fill["type"].get<std::string>());
  EXPECT_EQ(info.angle, fill["angle"].get<double>());
  EXPECT_EQ(info.scale, 100.0);  // the document gives none
  EXPECT_EQ((info.flags & PSGradientInfo::kReverse) != 0, fill["reverse"].get<bool>());
  EXPECT_EQ((info.flags & PSGradientInfo::kDither) != 0, fill["dither"].get<bool>());
  EXPECT_EQ((info.flags & PSGradientInfo::kAlignWithLayer) != 0, fill["align"].get<bool>());

  const nlohmann::json& colours = fill["colours"];
  ASSERT_EQ(info.colourStops.size(), colours.size());
  for (size_t i = 0; i < colours.size(); ++i) {
    SCOPED_TRACE(i);
    const GradientColourStop& stop = info.colourStops[i];
    EXPECT_EQ(stop.location, colours[i][2].get<int>());
    EXPECT_EQ(stop.midpoint, colours[i][3].get<int>());
    const std::string kind = colours[i][0];
    const nlohmann::json& c = colours[i][1];
    if (kind == "RGBC") {
      EXPECT_EQ(stop.colour.GetMode(), kDisplayRGBColorMode);
      EXPECT_EQ(stop.colour[0], std::lround(c["Rd  "].get<double>() * 257.0));
      EXPECT_EQ(stop.colour[1], std::lround(c["Grn "].get<double>() * 257.0));
      EXPECT_EQ(stop.colour[2], std::lround(c["Bl  "].get<double>() * 257.0));
    } else if (kind == "LbCl") {
      EXPECT_EQ(stop.colour.GetMode(), kDisplayLabColorMode);
      EXPECT_EQ(stop.colour[0], std::lround(c["Lmnc"].get<double>() * 100.0));
      EXPECT_EQ(SInt16(stop.colour[1]), std::lround(c["A   "].get<double>() * 100.0));
      EXPECT_EQ(SInt16(stop.colour[2]), std::lround(c["B   "].get<double>() * 100.0));
    } else {
      EXPECT_EQ(kind, "BkCl");
      EXPECT_EQ(stop.colour, Ink(0, 0, 0, 0, kDisplayRGBColorMode));
    }
  }
  const nlohmann::json& opacities = fill["opacities"];
  ASSERT_EQ(info.opacityStops.size(), opacities.size());
  for (size_t i = 0; i < opacities.size(); ++i) {
    EXPECT_EQ(info.opacityStops[i].opacity, std::lround(opacities[i][0].get<double>() * 255.0 / 100.0)) << i;
    EXPECT_EQ(info.opacityStops[i].location, opacities[i][1].get<int>()) << i;
    EXPECT_EQ(info.opacityStops[i].midpoint, opacities[i][2].get<int>()) << i;
  }
}

// A gradient whose settings change after the import is written with its
// new settings: psd-tools reads a gradient fill with the new type, angle,
// flags, scale and stops (each colour in its ink's class) from the
// Photoshop document and from the layered TIFF, and the engine reads the
// written document back to the same record.  Settings equal to the layer's
// keep the descriptor it was read with, byte for byte.
TEST_F(FillWriteBack, AChangedGradientIsWrittenWithItsNewSettings) {
  pstest::Source src(bytes);
  CPhotoshopImageFile file(*src.stream);
  CImageEngine engine;
  ASSERT_EQ(engine.ImportPhotoshopDocument(file, file.dpi(), false), 0);
  auto it = engine.Layers().begin();
  std::advance(it, 1);
  ASSERT_TRUE(dynamic_cast<CGradientAdjustmentLayer*>(*it));
  const CLayerID gradient = (*it)->GetLayerID();

  // The same settings: the document's descriptor goes back as it came.
  PSGradientInfo same;
  engine.GetLayerGradientInfo(gradient, same);
  engine.SetLayerGradientInfo(gradient, same);
  const std::string unchanged = FillPath("unchanged.psd");
  engine.ExportPhotoshopDocument(FillSpec(unchanged), false, 0);
  EXPECT_EQ(FillScript("read '" + unchanged + "'")["layers"][1].value("gradient", std::string()),
            original["layers"][1].value("gradient", std::string()));

  // New settings: a diamond at -30.5 degrees, 150 %, dithered and aligned,
  // from red through CMYK, grey and Lab stops to blue, fading to 20 %.
  PSGradientInfo info;
  info.type = PSGradientInfo::kDiamond;
  info.angle = -30.5;
  info.scale = 150.0;
  info.flags = PSGradientInfo::kDither | PSGradientInfo::kAlignWithLayer;
  info.colourStops.clear();
  auto colour = [&](SInt32 location, SInt32 midpoint, const Ink& ink) {
    GradientColourStop stop;
    stop.location = location;
    stop.midpoint = midpoint;
    stop.colour = ink;
    info.colourStops.push_back(stop);
  };
  colour(0, 50, Ink(65535, 0, 0, 0, kDisplayRGBColorMode));
  colour(1024, 30, Ink(65535 - 13107, 65535, 0, 65535, kDisplayCMYKColorMode));  // 20 % cyan, 100 % yellow
  colour(2048, 50, Ink(26214, 0, 0, 0, kDisplayGreyColorMode));  // 60 % black
  colour(3000, 65, Ink(6000, UInt16(SInt16(-2500)), 4250, 0, kDisplayLabColorMode));
  colour(4096, 50, Ink(0, 0, 65535, 0, kDisplayRGBColorMode));
  info.opacityStops.clear();
  GradientOpacityStop solid, faint;
  solid.opacity = 255;
  faint.location = 4096;
  faint.midpoint = 70;
  faint.opacity = 51;
  info.opacityStops = {solid, faint};
  engine.SetLayerGradientInfo(gradient, info);

  // What psd-tools must read: the stops' colours in their own classes, the
  // CMYK and grey inks as percents of ink, Lab in its units.
  const nlohmann::json colours = nlohmann::json::parse(R"([
      ["RGBC", {"Rd  ": 255.0, "Grn ": 0.0, "Bl  ": 0.0}, 0, 50],
      ["CMYC", {"Cyn ": 20.0, "Mgnt": 0.0, "Ylw ": 100.0, "Blck": 0.0}, 1024, 30],
      ["Grsc", {"Gry ": 60.0}, 2048, 50],
      ["LbCl", {"Lmnc": 60.0, "A   ": -25.0, "B   ": 42.5}, 3000, 65],
      ["RGBC", {"Rd  ": 0.0, "Grn ": 0.0, "Bl  ": 255.0}, 4096, 50]])");
  auto expectNewSettings = [&](const nlohmann::json& layer) {
    ASSERT_TRUE(layer.contains("fill")) << layer.dump();
    const nlohmann::json& fill = layer["fill"];
    EXPECT_EQ(fill["type"], "Dmnd");
    EXPECT_EQ(fill["angle"], -30.5);
    EXPECT_EQ(fill["scale"], 150.0);
    EXPECT_EQ(fill["reverse"], false);
    EXPECT_EQ(fill["dither"], true);
    EXPECT_EQ(fill["align"], true);
    ASSERT_EQ(fill["colours"].size(), colours.size());
    for (size_t i = 0; i < colours.size(); ++i) {
      SCOPED_TRACE(i);
      const nlohmann::json& got = fill["colours"][i];
      EXPECT_EQ(got[0], colours[i][0]);
      EXPECT_EQ(got[2], colours[i][2]);
      EXPECT_EQ(got[3], colours[i][3]);
      ASSERT_EQ(got[1].size(), colours[i][1].size());
      for (auto c = colours[i][1].begin(); c != colours[i][1].end(); ++c)
        EXPECT_NEAR(got[1].value(c.key(), -1000.0), c.value().get<double>(), 1e-9) << c.key();
    }
    ASSERT_EQ(fill["opacities"].size(), 2u);
    EXPECT_NEAR(fill["opacities"][0][0].get<double>(), 100.0, 1e-9);
    EXPECT_EQ(fill["opacities"][0][1], 0);
    EXPECT_EQ(fill["opacities"][0][2], 50);
    EXPECT_NEAR(fill["opacities"][1][0].get<double>(), 20.0, 1e-9);
    EXPECT_EQ(fill["opacities"][1][1], 4096);
    EXPECT_EQ(fill["opacities"][1][2], 70);
  };

  const std::string psd = FillPath("changed.psd");
  engine.ExportPhotoshopDocument(FillSpec(psd), false, 0);
  const nlohmann::json written = FillScript("read '" + psd + "'");
  ASSERT_TRUE(written.contains("layers"));
  ASSERT_EQ(written["layers"].size(), 3u);
  EXPECT_EQ(written["layers"][1]["name"], "Dusk");
  EXPECT_EQ(written["kinds"][1], "gradientfill");
  {
    SCOPED_TRACE("Photoshop document");
    expectNewSettings(written["layers"][1]);
  }
  // The solid fill beside it keeps its colour.
  EXPECT_EQ(written["layers"][2].value("solid", nlohmann::json()), original["layers"][2].value("solid", nlohmann::json()));

  const std::string tif = FillPath("changed_be.tif");
  pstest::WriteLayeredTIFF(engine, tif, LStream::kBigEndian);
  {
    SCOPED_TRACE("layered TIFF");
    const nlohmann::json t = FillScript("read '" + tif + "'");
    ASSERT_TRUE(t.contains("layers"));
    ASSERT_EQ(t["layers"].size(), 3u);
    expectNewSettings(t["layers"][1]);
  }

  // The engine reads the written document back to the settings it wrote.
  std::ifstream in(psd, std::ios::binary);
  pstest::Bytes back;
  back.b.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  pstest::Source again(back);
  CPhotoshopImageFile reread(*again.stream);
  CImageEngine second;
  ASSERT_EQ(second.ImportPhotoshopDocument(reread, reread.dpi(), false), 0);
  auto layer = second.Layers().begin();
  std::advance(layer, 1);
  ASSERT_TRUE(dynamic_cast<CGradientAdjustmentLayer*>(*layer));
  PSGradientInfo read;
  second.GetLayerGradientInfo((*layer)->GetLayerID(), read);
  EXPECT_TRUE(read == info);
}

// A pattern fill whose settings psd-tools wrote with its own defaults (class
// names of no units) keeps its pattern's name and id and its scale, and
// writes them back.
TEST(PatternFillWriteBack, APatternFillOfPsdToolsKeepsItsSettings) {
  KELVANE_REQUIRE_TOOL(testsupport::HavePsdTools(), "python3-psd-tools");
  const std::string source = FillPath("pattern.psd");
  int status = 0;
  const std::string made = testsupport::RunCapture(
      testsupport::SystemPython() + " " KELVANE_FILL_DOCUMENT_SCRIPT " make-pattern '" + source + "' 2>&1", &status);
  ASSERT_EQ(status, 0) << made;
  const nlohmann::json read = FillScript("read '" + source + "'");
  ASSERT_TRUE(read.contains("layers"));
  ASSERT_EQ(read["layers"].size(), 2u);
  const nlohmann::json& want = read["layers"][1]["pattern"];
  ASSERT_TRUE(want.is_object());

  std::ifstream in(source, std::ios::binary);
  pstest::Bytes bytes;
  bytes.b.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  pstest::Source src(bytes);
  CPhotoshopImageFile file(*src.stream);
  CImageEngine engine;
  ASSERT_EQ(engine.ImportPhotoshopDocument(file, file.dpi(), false), 0);
  ASSERT_EQ(engine.GetLayerCount(), 2);
  auto* pattern = dynamic_cast<CPatternAdjustmentLayer*>(*std::next(engine.Layers().begin()));
  ASSERT_NE(pattern, nullptr);
  const std::string name = want["name"];
  EXPECT_EQ(pattern->GetPatternName(), std::wstring(name.begin(), name.end()));
  EXPECT_EQ(pattern->GetPatternID(), want["id"].get<std::string>());
  EXPECT_DOUBLE_EQ(pattern->GetScale(), want["scale"].get<double>() / 100.0);

  const std::string psd = FillPath("pattern_out.psd");
  engine.ExportPhotoshopDocument(FillSpec(psd), false, 0);
  const nlohmann::json written = FillScript("read '" + psd + "'");
  ASSERT_TRUE(written.contains("layers"));
  ASSERT_EQ(written["layers"].size(), 2u);
  EXPECT_EQ(written["kinds"][1], "patternfill");
  EXPECT_EQ(written["layers"][1]["pattern"], want);
}
