// A Photoshop document with fill layers made by another library
// (python3-psd-tools), imported into the engine and written back as a
// Photoshop document and as a layered TIFF: every layer record agrees with
// its channel data, the fill layers keep the settings they were read with
// and the channels they carried.  The judges are psd-tools (which decodes
// each channel at its record's rectangle and refuses data that does not
// fill it) and ImageMagick (whose reading of every layer of the written
// file must equal its reading of the same layer of the document).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "PSTestBytes.h"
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

CFileSpec FillSpec(const std::string& path) {
  FSSpec spec;
  tbfiles::PathToSpec(path, &spec);
  return CFileSpec(spec);
}

// What the fill script prints for `args`; the test fails when it fails.
nlohmann::json FillScript(const std::string& args) {
  int status = 0;
  const std::string text =
      testsupport::RunCapture(testsupport::SystemPython() + " " KELVANE_FILL_DOCUMENT_SCRIPT " " + args + " 2>&1", &status);
  EXPECT_EQ(status, 0) << args << ": " << text;
  if (status != 0) return nlohmann::json();
  return nlohmann::json::parse(text);
}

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
    {
      CEngineLayerSource layers(engine);
      CPS6TIFFImageFile out(FillSpec(tif), &layers);
      out.SetEndian(order);
      out.Create(engine);
      out.Close();
    }
    if (big) {
      ExpectLayersOfTheDocument(FillScript("read '" + tif + "'"));
    } else {
      EXPECT_EQ(MagickLayers(tif), magick);
    }
  }
}

// A gradient whose settings are changed after the import no longer writes
// the descriptor it was read with: that would bring the old gradient back.
TEST_F(FillWriteBack, AChangedGradientDropsTheDescriptorItWasReadWith) {
  pstest::Source src(bytes);
  CPhotoshopImageFile file(*src.stream);
  CImageEngine engine;
  ASSERT_EQ(engine.ImportPhotoshopDocument(file, file.dpi(), false), 0);
  auto it = engine.Layers().begin();
  std::advance(it, 1);
  ASSERT_TRUE(dynamic_cast<CGradientAdjustmentLayer*>(*it));
  const CLayerID gradient = (*it)->GetLayerID();
  PSGradientInfo info;
  engine.GetLayerGradientInfo(gradient, info);
  info.angle = info.angle == 45.0 ? 30.0 : 45.0;
  engine.SetLayerGradientInfo(gradient, info);

  const std::string psd = FillPath("changed.psd");
  engine.ExportPhotoshopDocument(FillSpec(psd), false, 0);
  const nlohmann::json written = FillScript("read '" + psd + "'");
  ASSERT_TRUE(written.contains("layers"));
  ASSERT_EQ(written["layers"].size(), 3u);
  EXPECT_EQ(written["layers"][1]["name"], "Dusk");
  EXPECT_EQ(written["layers"][1].value("gradient", std::string()), "");
  // The solid fill beside it keeps its colour.
  EXPECT_EQ(written["layers"][2].value("solid", nlohmann::json()), original["layers"][2].value("solid", nlohmann::json()));
}
