// An engine holding adjustment and fill layers written as a Photoshop
// document by the engine's own writer, opened and imported into a new
// engine: every layer comes back as its kind with the settings it was
// given.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

#include "engine/CAdjustmentLayer.h"
#include "engine/CFillLayer.h"
#include "engine/LayerTestSupport.h"
#include "foundation/CFileSpec.h"
#include "photoshop/CPhotoshopImageFile.h"
#include "toolbox/Files.h"

namespace fs = std::filesystem;

namespace {

CLayer* LayerAt(CImageEngine& engine, SInt32 index) {
  auto it = engine.Layers().begin();
  std::advance(it, index);
  return *it;
}

}  // namespace

TEST(ImportKindsRoundTrip, WrittenAdjustmentAndFillLayersImportBackAsTheirKinds) {
  enginetest::RecordingEngine source(kImageModeRGBColor, 3, 9, 6);
  LayerInfo info;
  info.bounds = CRect(0, 0, 6, 9);
  info.visible = true;
  info.name = "Image";
  source.AddLayer(new CImageLayer(&source, info, false), -1);
  CLayerID id, last = LayerAt(source, 0)->GetLayerID();
  ASSERT_EQ(source.AddPosterizeLayer(last, id, 5), kIENoError);
  last = id;
  ASSERT_EQ(source.AddBrightnessContrastLayer(last, id, 12, -30), kIENoError);
  last = id;
  ASSERT_EQ(source.AddThreshholdLayer(last, id, 99), kIENoError);
  last = id;
  ASSERT_EQ(source.AddInvertLayer(last, id), kIENoError);
  last = id;
  ASSERT_EQ(source.AddSolidColorLayer(last, id, Ink(0x2020, 0x4040, 0x6060, 0, kDisplayRGBColorMode)), kIENoError);
  ASSERT_EQ(source.GetLayerCount(), 6);

  const fs::path dir = fs::temp_directory_path() / ("kelvane-kinds-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string path = (dir / "kinds.psd").string();
  FSSpec spec;
  tbfiles::PathToSpec(path, &spec);
  source.ExportPhotoshopDocument(CFileSpec(spec), false, 0);

  CPhotoshopImageFile file{CFileSpec(spec)};
  file.Open();
  CImageEngine engine;
  ASSERT_EQ(engine.ImportPhotoshopDocument(file, file.dpi(), false), 0);
  ASSERT_EQ(engine.GetLayerCount(), 6);
  EXPECT_TRUE(dynamic_cast<CImageLayer*>(LayerAt(engine, 0)));
  auto* posterize = dynamic_cast<CPosterizeAdjustmentLayer*>(LayerAt(engine, 1));
  ASSERT_TRUE(posterize);
  EXPECT_EQ(posterize->GetPosterization(), 5);
  auto* brightness = dynamic_cast<CBrightnessAdjustmentLayer*>(LayerAt(engine, 2));
  ASSERT_TRUE(brightness);
  EXPECT_EQ(brightness->GetBrightness(), 12);
  EXPECT_EQ(brightness->GetContrast(), -30);
  auto* threshold = dynamic_cast<CThreshholdAdjustmentLayer*>(LayerAt(engine, 3));
  ASSERT_TRUE(threshold);
  EXPECT_EQ(threshold->GetThreshhold(), 99);
  EXPECT_TRUE(dynamic_cast<CInvertAdjustmentLayer*>(LayerAt(engine, 4)));
  auto* solid = dynamic_cast<CSolidColourLayer*>(LayerAt(engine, 5));
  ASSERT_TRUE(solid);
  Ink ink;
  solid->GetInk(ink);
  EXPECT_EQ(ink.mValues[0], 0x2020);
  EXPECT_EQ(ink.mValues[1], 0x4040);
  EXPECT_EQ(ink.mValues[2], 0x6060);
  std::error_code ec;
  fs::remove_all(dir, ec);
}
