// An engine holding adjustment and fill layers written as a Photoshop
// document by the engine's own writer, opened and imported into a new
// engine: every layer comes back as its kind with the settings it was
// given.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "engine/CAdjustmentLayer.h"
#include "engine/CFillLayer.h"
#include "engine/LayerTestSupport.h"
#include "engine/EngineLayerSource.h"
#include "foundation/CFileSpec.h"
#include "foundation/CMatrix.h"
#include "photoshop/CPS6TIFFImageFile.h"
#include "photoshop/CTIFFImageFile.h"
#include "photoshop/CPhotoshopImageFile.h"
#include "pixels/CTile.h"
#include "toolbox/Files.h"

namespace fs = std::filesystem;

namespace {

// Walks from the front of the layer list, so index 0 is the first layer in the stack. There is no
// range check: the caller must keep the index below GetLayerCount(), which is why the tests assert
// the count of a newly read engine before they look up its layers.
CLayer* LayerAt(CImageEngine& engine, SInt32 index) {
  auto it = engine.Layers().begin();
  std::advance(it, index);
  return *it;
}

}  // namespace

// Each kind gets its settings in the call that adds it, and after the trip through the file the
// layers are found again by position. Kind is checked with dynamic_cast, settings through the
// getters of the class found.
TEST(ImportKindsRoundTrip, WrittenAdjustmentAndFillLayersImportBackAsTheirKinds) {
  enginetest::RecordingEngine source(kImageModeRGBColor, 3, 9, 6);
  LayerInfo info;
  // The rectangle covers the whole 9 x 6 canvas; the height 6 comes before the width 9 here, the
  // other way round from the engine's arguments above.
  info.bounds = CRect(0, 0, 6, 9);
  info.visible = true;
  info.name = "Image";
  // Position -1 puts the layer after those already there. The test never deletes the layer it
  // made; it leaves it to the engine.
  source.AddLayer(new CImageLayer(&source, info, false), -1);
  // Each Add call takes the id of the layer before it and hands back the new one in id, which then
  // becomes last. That chain fixes the order: image 0, posterize 1, brightness 2, threshold 3,
  // invert 4, solid colour 5, the indexes used after the import.
  CLayerID id, last = LayerAt(source, 0)->GetLayerID();
  ASSERT_EQ(source.AddPosterizeLayer(last, id, 5), kIENoError);
  last = id;
  ASSERT_EQ(source.AddBrightnessContrastLayer(last, id, 12, -30), kIENoError);
  last = id;
  ASSERT_EQ(source.AddThreshholdLayer(last, id, 99), kIENoError);
  last = id;
  ASSERT_EQ(source.AddInvertLayer(last, id), kIENoError);
  last = id;
  // Three different components, so a swap of channels shows. Each has two equal bytes, 0x2020
  // being 0x20 * 257, so the value survives being cut to 8 bits and widened again by 257.
  ASSERT_EQ(source.AddSolidColorLayer(last, id, Ink(0x2020, 0x4040, 0x6060, 0, kDisplayRGBColorMode)), kIENoError);
  ASSERT_EQ(source.GetLayerCount(), 6);

  // The process id keeps runs going on at the same time apart, and each test has its own prefix.
  const fs::path dir = fs::temp_directory_path() / ("kelvane-kinds-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string path = (dir / "kinds.psd").string();
  FSSpec spec;
  tbfiles::PathToSpec(path, &spec);
  source.ExportPhotoshopDocument(CFileSpec(spec), false, 0);

  // Braces are needed: with parentheses this line would declare a function taking a CFileSpec
  // named spec.
  CPhotoshopImageFile file{CFileSpec(spec)};
  file.Open();
  CImageEngine engine;
  ASSERT_EQ(engine.ImportPhotoshopDocument(file, file.dpi(), false), 0);
  ASSERT_EQ(engine.GetLayerCount(), 6);
  EXPECT_TRUE(dynamic_cast<CImageLayer*>(LayerAt(engine, 0)));
  auto* posterize = dynamic_cast<CPosterizeAdjustmentLayer*>(LayerAt(engine, 1));
  // A layer of another kind gives a null pointer, so this must stop the test before the getter is
  // called.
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
  // With an error code remove_all reports a failure instead of throwing, and the result is
  // ignored. A failed ASSERT returns before this point, so the directory then stays on disk.
  std::error_code ec;
  fs::remove_all(dir, ec);
}

// Here the adjustment layers are added first and get their settings afterwards by id, so each
// needs its own id variable. Most are compared as whole records, which also covers the fields left
// at their starting values.
TEST(ImportKindsRoundTrip, SettingsRecordsComeBackAsTheyWereSet) {
  enginetest::RecordingEngine source(kImageModeRGBColor, 3, 9, 6);
  LayerInfo info;
  info.bounds = CRect(0, 0, 6, 9);
  info.visible = true;
  source.AddLayer(new CImageLayer(&source, info, false), -1);
  CLayerID levels, curves, balance, mixer, selective, hue, solid;
  CLayerID last = LayerAt(source, 0)->GetLayerID();
  ASSERT_EQ(source.AddLevelsLayer(last, levels), kIENoError);
  ASSERT_EQ(source.AddCurveLayer(levels, curves), kIENoError);
  ASSERT_EQ(source.AddColorBalanceLayer(curves, balance), kIENoError);
  ASSERT_EQ(source.AddColorMixingLayer(balance, mixer), kIENoError);
  ASSERT_EQ(source.AddSelectiveColorLayer(mixer, selective), kIENoError);
  ASSERT_EQ(source.AddHueLayer(selective, hue), kIENoError);
  // A fill layer: the engine renders such a document layer by layer.
  ASSERT_EQ(source.AddSolidColorLayer(hue, solid, Ink(0, 0, 0, 0, kDisplayRGBColorMode)), kIENoError);

  levelRecordArray lv;
  // Every record gets known values first, as the loop after the import compares all of them.
  // Record 1 stays like this between the changed records 0 and 2, so records that shifted by one
  // would not match.
  for (SInt32 i = 0; i < levelRecordArray::kRecords; ++i) lv.records[i] = levelRecord{0, 255, 0, 255, 100};
  lv.records[0] = levelRecord{12, 230, 4, 250, 180};
  lv.records[2] = levelRecord{0, 128, 0, 255, 50};
  source.SetLayerLevels(levels, &lv);
  CurveMap cm;
  cm.SetCurve(0, {{0, 0}, {90, 160}, {255, 255}});
  // Curve 1 is passed over, so curve 2 comes back right only if its index is kept along with its
  // points.
  cm.SetCurve(2, {{20, 0}, {255, 240}});
  source.SetLayerCurves(curves, cm);
  ColourBalance cb;
  // Nine values of different size and mixed sign: a swapped range or component, or a lost sign,
  // breaks the comparison.
  cb.shadows = {10, -20, 30};
  cb.midtones = {-40, 50, -60};
  cb.highlights = {70, -80, 90};
  cb.preserveLuminosity = 0;
  source.SetLayerColorBalance(balance, cb);
  mixingValues mv;
  // One change in each of three records, at different places, with a negative value and one above
  // 100. The fourth record is left as constructed and is still compared.
  mv.records[0].coefficients[1] = 40;
  mv.records[1].constant = -25;
  mv.records[2].coefficients[0] = 150;
  source.SetLayerMixingValues(mixer, mv);
  selectiveColour sc;
  sc.method = 1;
  sc.plates[3][1] = -45;
  sc.plates[9][3] = 66;
  source.SetLayerSelectiveColors(selective, sc);
  CHueSettings hs;
  hs.SetMasterHue(-30);
  hs.SetMasterSaturation(40);
  hs.SetMasterLightness(-10);
  ASSERT_TRUE(source.SetLayerHueSaturationAdjustment(hue, hs));

  const fs::path dir = fs::temp_directory_path() / ("kelvane-kinds2-" + std::to_string(getpid()));
  fs::create_directories(dir);
  FSSpec spec;
  tbfiles::PathToSpec((dir / "settings.psd").string(), &spec);
  source.ExportPhotoshopDocument(CFileSpec(spec), false, 0);
  CPhotoshopImageFile file{CFileSpec(spec)};
  file.Open();
  CImageEngine engine;
  ASSERT_EQ(engine.ImportPhotoshopDocument(file, file.dpi(), false), 0);
  ASSERT_EQ(engine.GetLayerCount(), 8);
  // Ids are asked of the imported engine's own layers; nothing here relies on the source engine's
  // ids carrying over.
  auto idAt = [&](SInt32 i) { return LayerAt(engine, i)->GetLayerID(); };

  levelRecordArray gotLevels;
  engine.GetLayerLevels(idAt(1), &gotLevels);
  for (SInt32 i = 0; i < levelRecordArray::kRecords; ++i) {
    const levelRecord& a = gotLevels.records[i];
    const levelRecord& e = lv.records[i];
    EXPECT_TRUE(a == e) << "record " << i;
  }
  CurveMap gotCurves;
  engine.GetLayerCurves(idAt(2), gotCurves);
  // The mapping is compared as a whole, then the points of the two curves that were set.
  EXPECT_EQ(gotCurves.GetMapping(), cm.GetMapping());
  EXPECT_EQ(gotCurves.GetCurve(0), cm.GetCurve(0));
  EXPECT_EQ(gotCurves.GetCurve(2), cm.GetCurve(2));
  ColourBalance gotBalance;
  engine.GetLayerColorBalance(idAt(3), gotBalance);
  EXPECT_TRUE(gotBalance == cb);
  mixingValues gotMixer;
  engine.GetLayerMixingValues(idAt(4), gotMixer);
  for (SInt32 i = 0; i < 4; ++i) EXPECT_TRUE(gotMixer.records[i] == mv.records[i]) << i;
  selectiveColour gotSelective;
  engine.GetLayerSelectiveColors(idAt(5), gotSelective);
  EXPECT_TRUE(gotSelective == sc);
  CHueSettings gotHue;
  ASSERT_TRUE(engine.GetLayerHueSaturationAdjustment(idAt(6), gotHue));
  EXPECT_EQ(gotHue.GetMasterHue(), -30);
  EXPECT_EQ(gotHue.GetMasterSaturation(), 40);
  EXPECT_EQ(gotHue.GetMasterLightness(), -10);
  EXPECT_TRUE(dynamic_cast<CSolidColourLayer*>(LayerAt(engine, 7)));
  std::error_code ec;
  fs::remove_all(dir, ec);
}

// Takes the other way in: the file is written through a layer source, and the new engine is built
// by Initialise from the opened TIFF instead of by ImportPhotoshopDocument.
TEST(ImportKindsRoundTrip, ALayeredTIFFsFillLayersComeBackThroughTheEngineMadeFromIt) {
  enginetest::RecordingEngine source(kImageModeRGBColor, 3, 9, 6);
  LayerInfo info;
  info.bounds = CRect(0, 0, 6, 9);
  info.visible = true;
  source.AddLayer(new CImageLayer(&source, info, false), -1);
  // A grey 4 x 2 pattern in the engine's store, and a layer that fills with
  // it at twice its size.
  SPixelInfo grey = enginetest::PlanarInfo(kImageModeGrayScale, 1, 4, 2);
  grey.dpi = 72;
  auto* tile = new CTile(grey, nullptr);
  // The tile has a single grey plane, so planeBytes() covers all its samples.
  std::fill(tile->buffer(), tile->buffer() + tile->planeBytes(), static_cast<unsigned char>(0x40));
  source.StorePattern(L"Dots", "dots-1", tile);
  auto* pattern = new CPatternAdjustmentLayer(&source);
  // The layer refers to the stored pattern by the same name and id; that id must also find the
  // pattern in the new engine.
  pattern->SetPattern(L"Dots", "dots-1");
  ASSERT_TRUE(pattern->SetScale(2.0));
  source.AddLayer(pattern, -1);
  auto* filter = new CPhotoFilterAdjustmentLayer(&source);
  PhotoFilter* record = new PhotoFilter();
  record->x = 1000;
  record->y = 2000;
  record->z = 3000;
  record->density = 60;
  filter->SetPhotoFilter(record);
  // The test gives up its own hold once the filter has the record, and does not touch the record
  // again.
  record->Release();
  source.AddLayer(filter, -1);
  auto* solid = new CSolidColourLayer(&source, CAdjustmentLayer::kSCF1);
  solid->SetInk(Ink(0x8080, 0x1010, 0xF0F0, 0, kDisplayRGBColorMode));
  source.AddLayer(solid, -1);
  ASSERT_EQ(source.GetLayerCount(), 4);
  // The image's place: its own size (the file's composite is read through
  // it).
  source.SetMatrix(CMatrix(9, 0, 0, 6, 0, 0));

  const fs::path dir = fs::temp_directory_path() / ("kelvane-kinds3-" + std::to_string(getpid()));
  fs::create_directories(dir);
  FSSpec spec;
  tbfiles::PathToSpec((dir / "fills.tif").string(), &spec);
  {
    // Declared before the file that keeps a pointer to it, so it is destroyed after the file. The
    // block ends the writer before the same path is opened for reading.
    CEngineLayerSource layerSource(source);
    CPS6TIFFImageFile file(CFileSpec(spec), &layerSource);
    file.Create(source);
    file.Close();
  }
  CTIFFImageFile file{CFileSpec(spec)};
  file.Open();
  ASSERT_TRUE(file.SupportsMultipleLayers());
  CImageEngine made;
  CMatrix identity;
  made.Initialise(&file, identity, nullptr);
  ASSERT_EQ(made.GetLayerCount(), 4);

  auto* p = dynamic_cast<CPatternAdjustmentLayer*>(LayerAt(made, 1));
  ASSERT_TRUE(p);
  EXPECT_EQ(p->GetPatternName(), L"Dots");
  EXPECT_EQ(p->GetPatternID(), "dots-1");
  EXPECT_DOUBLE_EQ(p->GetScale(), 2.0);
  // The file's pattern of that id, at twice its size.
  ASSERT_TRUE(p->GetScaledTile());
  // The 4 x 2 tile at scale 2.0 gives 8 x 4.
  EXPECT_EQ(p->GetScaledTile()->bounds().Width(), 8);
  EXPECT_EQ(p->GetScaledTile()->bounds().Height(), 4);
  EXPECT_TRUE(made.FindPatternByID("dots-1"));

  auto* f = dynamic_cast<CPhotoFilterAdjustmentLayer*>(LayerAt(made, 2));
  ASSERT_TRUE(f);
  ASSERT_TRUE(f->GetPhotoFilter());
  // GetVal(0), (1) and (2) give back x, y and z, set above to 1000, 2000 and 3000.
  EXPECT_EQ(f->GetPhotoFilter()->GetVal(0), 1000);
  EXPECT_EQ(f->GetPhotoFilter()->GetVal(1), 2000);
  EXPECT_EQ(f->GetPhotoFilter()->GetVal(2), 3000);
  EXPECT_EQ(f->GetPhotoFilter()->density, 60);

  auto* s = dynamic_cast<CSolidColourLayer*>(LayerAt(made, 3));
  ASSERT_TRUE(s);
  Ink ink;
  s->GetInk(ink);
  EXPECT_EQ(ink.mValues[0], 0x8080);
  EXPECT_EQ(ink.mValues[1], 0x1010);
  EXPECT_EQ(ink.mValues[2], 0xF0F0);
  std::error_code ec;
  fs::remove_all(dir, ec);
}
