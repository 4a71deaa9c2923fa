// A Photoshop document whose layers and masks reach beyond its canvas
// (negative offsets, past the right and bottom, one layer wholly outside,
// one larger than the canvas, a layer without a transparency channel), made
// by python3-psd-tools, imported into the engine and written back as a
// Photoshop document and as a layered TIFF: every layer keeps its rectangle,
// its mask's rectangle and every byte of every channel, inside the canvas
// and beyond it.  psd-tools reads the document and both written files; the
// written layers must equal the document's.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <iterator>
#include <string>

#include "PSTestBytes.h"
#include "PSTestFiles.h"
#include "common/OutsideTools.h"
#include "engine/CPrivateImageEngine.h"
#include "engine/EngineLayerSource.h"
#include "photoshop/CPS6TIFFImageFile.h"
#include "photoshop/CPhotoshopImageFile.h"

namespace beyond_canvas_writeback_test {

namespace {

std::string BeyondPath(const std::string& name) { return ::testing::TempDir() + "/beyond_canvas_" + name; }

CFileSpec BeyondSpec(const std::string& path) { return pstest::SpecOfPath(path); }

nlohmann::json BeyondScript(const std::string& args) {
  return pstest::ScriptJSON(KELVANE_BEYOND_CANVAS_SCRIPT, args);
}

// A channel's rectangle beyond the 64 x 48 canvas in some direction.
bool ReachesBeyond(const nlohmann::json& rect) {
  return rect[0].get<int>() < 0 || rect[1].get<int>() < 0 || rect[2].get<int>() > 48 || rect[3].get<int>() > 64;
}

// The written file's layers as psd-tools reads them, against the
// document's: the same rectangles, masks and channels, byte for byte.  A
// layer the document stores without a transparency channel may be written
// with one that hides nothing (every sample 255): the engine keeps a matte
// for every pixel layer.
void ExpectTheDocumentsLayers(const nlohmann::json& original, const nlohmann::json& written) {
  ASSERT_TRUE(written.contains("layers"));
  ASSERT_EQ(written["layers"].size(), original["layers"].size());
  int beyond = 0;
  for (size_t i = 0; i < original["layers"].size(); ++i) {
    const nlohmann::json& want = original["layers"][i];
    const nlohmann::json& got = written["layers"][i];
    SCOPED_TRACE(want["name"].get<std::string>());
    EXPECT_EQ(got["name"], want["name"]);
    EXPECT_EQ(got["bounds"], want["bounds"]);
    EXPECT_EQ(got["mask"], want["mask"]);
    for (const nlohmann::json& w : want["channels"]) {
      const nlohmann::json* found = nullptr;
      for (const nlohmann::json& g : got["channels"])
        if (g["id"] == w["id"]) found = &g;
      ASSERT_NE(found, nullptr) << "channel " << w["id"];
      EXPECT_EQ((*found)["rect"], w["rect"]) << "channel " << w["id"];
      EXPECT_TRUE((*found)["data"] == w["data"]) << "channel " << w["id"];
      if (ReachesBeyond(w["rect"])) ++beyond;
    }
    for (const nlohmann::json& g : got["channels"]) {
      bool known = false;
      for (const nlohmann::json& w : want["channels"]) known = known || g["id"] == w["id"];
      if (known) continue;
      EXPECT_EQ(g["id"], -1) << "a channel the document does not have";
      const std::string data = g["data"];
      EXPECT_EQ(data, std::string(data.size(), 'f')) << "an added transparency channel hides nothing";
    }
  }
  // The document's channels that reach beyond the canvas were all among
  // those compared: the four of "larger", "outside" and "opaque" (its
  // colour channels and mask), and the five of "above" and "below".
  EXPECT_EQ(beyond, 3 * 4 + 2 * 5);
}

}  // namespace

TEST(BeyondCanvasWriteBack, DocumentAndLayeredTIFFKeepEveryLayerWhole) {
  KELVANE_REQUIRE_TOOL(testsupport::HavePsdTools(), "python3-psd-tools");
  const std::string source = BeyondPath("source.psd");
  BeyondScript("make '" + source + "'");
  const nlohmann::json original = BeyondScript("read '" + source + "'");
  ASSERT_EQ(original["layers"].size(), 6u);

  pstest::Bytes bytes;
  {
    std::ifstream in(source, std::ios::binary);
    bytes.b.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  pstest::Source src(bytes);
  CPhotoshopImageFile file(*src.stream);
  CImageEngine engine;
  ASSERT_EQ(engine.ImportPhotoshopDocument(file, file.dpi(), false), 0);
  ASSERT_EQ(engine.GetLayerCount(), 6);

  const std::string psd = BeyondPath("written.psd");
  engine.ExportPhotoshopDocument(BeyondSpec(psd), false, 0);
  {
    SCOPED_TRACE("Photoshop document");
    ExpectTheDocumentsLayers(original, BeyondScript("read '" + psd + "'"));
  }
  const std::string tif = BeyondPath("written.tif");
  pstest::WriteLayeredTIFF(engine, tif, LStream::kBigEndian);
  {
    SCOPED_TRACE("layered TIFF");
    ExpectTheDocumentsLayers(original, BeyondScript("read '" + tif + "'"));
  }
}

}  // namespace beyond_canvas_writeback_test
