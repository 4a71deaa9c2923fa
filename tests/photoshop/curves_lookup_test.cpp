// Curves blocks written by python3-psd-tools, of the lookup kind (tables
// only) and of the curves kind: read by the record, taken through a
// Photoshop document into the engine's curves layer, and exported again for
// psd-tools to read back.  The tables and the pixels passed through them are
// numpy's.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "PSTestBytes.h"
#include "adjustments/AdjustmentSettings.h"
#include "common/OutsideTools.h"
#include "engine/CAdjustmentLayer.h"
#include "engine/CFillLayer.h"
#include "engine/CPrivateImageEngine.h"
#include "engine/EngineLayerSource.h"
#include "engine/LayerTestSupport.h"
#include "foundation/CFileSpec.h"
#include "foundation/CMatrix.h"
#include "foundation/LDataStream.h"
#include "foundation/LHandleStream.h"
#include "photoshop/CPS6TIFFImageFile.h"
#include "photoshop/CPhotoshopImageFile.h"
#include "photoshop/CTIFFImageFile.h"
#include "toolbox/Files.h"

namespace curves_lookup_test {

using namespace pstest;

namespace {

struct Fixture {
  Fixture() = default;
  Fixture(const Fixture&) = delete;
  Fixture& operator=(const Fixture&) = delete;
  ~Fixture() {
    std::error_code ec;
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
  }
  std::string dir;
  nlohmann::json expect;
  Bytes lookup;
  Bytes points;
};

Bytes ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  Bytes b;
  b.b.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  return b;
}

// Runs the script's writer into a fresh directory.
bool MakeFixture(Fixture& fx) {
  char templ[] = "/tmp/kelvane_curvesXXXXXX";
  if (!mkdtemp(templ)) return false;
  fx.dir = templ;
  int status = 0;
  const std::string out = testsupport::RunCapture(
      testsupport::SystemPython() + " " KELVANE_CURVES_SCRIPT " write " + fx.dir, &status);
  if (status != 0) {
    ADD_FAILURE() << out;
    return false;
  }
  fx.expect = nlohmann::json::parse(out);
  fx.lookup = ReadFile(fx.dir + "/lookup.bin");
  fx.points = ReadFile(fx.dir + "/points.bin");
  return !fx.lookup.b.empty() && !fx.points.b.empty();
}

// psd-tools' reading of a 'curv' body.
nlohmann::json PsdToolsReads(const std::string& dir, const std::vector<unsigned char>& body) {
  const std::string path = dir + "/ours.bin";
  {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(body.data()), std::streamsize(body.size()));
  }
  int status = 0;
  const std::string out =
      testsupport::RunCapture(testsupport::SystemPython() + " " KELVANE_CURVES_SCRIPT " read " + path, &status);
  EXPECT_EQ(status, 0) << out;
  return nlohmann::json::parse(out);
}

std::vector<unsigned char> Body(const CurveMap& map) {
  LHandleStream out(LStream::kBigEndian);
  map.write(out);
  std::vector<unsigned char> b(static_cast<size_t>(out.GetLength()));
  out.SetMarker(0, LStream::kFromStart);
  out.ReadData(b.data(), SInt32(b.size()));
  return b;
}

std::vector<int> Table(const CurveMap& map, SInt32 slot) {
  const unsigned char* t = map.GetTable(slot);
  return std::vector<int>(t, t + 256);
}

std::vector<int> Identity() {
  std::vector<int> v(256);
  for (int i = 0; i < 256; ++i) v[i] = i;
  return v;
}

// A solid colour fill's body with no items.
Bytes SolidFill() { return Bytes().u32(16).u32(1).u16(0).u32(0).key("null").u32(0); }

// An 8-bit RGB document of 2 x 2 pixels: an image layer whose pixels are
// the script's image, then a layer carrying the 'curv' block given, and,
// when `withFill`, a solid colour fill layer on top (a document with a
// dynamic fill is imported layer by layer; one with adjustments alone is
// imported as its composite).
Bytes Document(const nlohmann::json& image, const Bytes& curv, bool withFill) {
  Bytes records;
  records.u16(withFill ? 3 : 2);
  records.raw(Record(0, 0, 2, 2, {{0, 6}, {1, 6}, {2, 6}}, "norm", 255, 0, 0, Extra("image")));
  records.raw(Record(0, 0, 2, 2, {{0, 6}, {1, 6}, {2, 6}}, "norm", 255, 0, 0,
                     Extra("curves", Bytes().block("curv", curv))));
  if (withFill)
    records.raw(Record(0, 0, 2, 2, {{0, 6}, {1, 6}, {2, 6}}, "norm", 255, 0, 0,
                       Extra("fill", Bytes().block("SoCo", SolidFill()))));
  for (int c = 0; c < 3; ++c) {
    records.u16(0);
    for (int p = 0; p < 4; ++p) records.u8(image[p * 3 + c].get<UInt32>());
  }
  for (int l = withFill ? 2 : 1; l > 0; --l)
    for (int c = 0; c < 3; ++c) records.u16(0).fill(4, 0);
  Bytes section;
  section.u32(UInt32(records.size())).raw(records).u32(0);

  Bytes d;
  d.key("8BPS").u16(1).fill(6).u16(3).u32(2).u32(2).u16(8).u16(3);
  d.u32(0).u32(0).u32(UInt32(section.size())).raw(section);
  d.u16(0).fill(12, 0);
  return d;
}

CCurveAdjustmentLayer* CurvesLayer(CImageEngine& engine) {
  for (CLayer* l : engine.Layers())
    if (auto* c = dynamic_cast<CCurveAdjustmentLayer*>(l)) return c;
  return nullptr;
}

}  // namespace

TEST(CurvesLookup, PsdToolsLookupBodyReadsIntoTheSlotsOfItsMask) {
  KELVANE_REQUIRE_TOOL(testsupport::HavePsdTools(), "python3-psd-tools");
  Fixture fx;
  ASSERT_TRUE(MakeFixture(fx));
  CurveMap map;
  LDataStream in(fx.lookup.b.data(), SInt32(fx.lookup.size()), LStream::kBigEndian);
  map.read(in);
  EXPECT_EQ(in.GetMarker(), 7 + 3 * 256) << "the padding after the tables is not read";
  EXPECT_EQ(map.GetKind(), CurveMap::kLookupKind);
  EXPECT_EQ(map.GetChannelMapping(), fx.expect["mask"].get<UInt32>());
  for (const char* slot : {"1", "2", "4"})
    EXPECT_EQ(Table(map, std::stoi(slot)), fx.expect["tables"][slot].get<std::vector<int>>()) << slot;
  EXPECT_EQ(Table(map, 0), Identity());
  EXPECT_EQ(Table(map, 3), Identity());

  // Our body of the same map, as psd-tools reads it.
  const nlohmann::json back = PsdToolsReads(fx.dir, Body(map));
  EXPECT_TRUE(back["is_map"].get<bool>());
  EXPECT_EQ(back["version"], 1);
  EXPECT_EQ(back["mask"], fx.expect["mask"]);
  ASSERT_EQ(back["data"].size(), 3u);
  EXPECT_EQ(back["data"][0], fx.expect["tables"]["1"]);
  EXPECT_EQ(back["data"][1], fx.expect["tables"]["2"]);
  EXPECT_EQ(back["data"][2], fx.expect["tables"]["4"]);
}

TEST(CurvesLookup, PsdToolsCurvesBodyRoundTripsThroughOurWriter) {
  KELVANE_REQUIRE_TOOL(testsupport::HavePsdTools(), "python3-psd-tools");
  Fixture fx;
  ASSERT_TRUE(MakeFixture(fx));
  CurveMap map;
  LDataStream in(fx.points.b.data(), SInt32(fx.points.size()), LStream::kBigEndian);
  map.read(in);
  EXPECT_EQ(map.GetKind(), CurveMap::kCurvesKind);
  EXPECT_EQ(map.GetChannelMapping(), 5u);
  const nlohmann::json& curves = fx.expect["curves"];
  const SInt32 slots[] = {0, 2};
  for (int c = 0; c < 2; ++c) {
    const std::vector<ioVals>& got = map.GetPoints(slots[c]);
    ASSERT_EQ(got.size(), curves[c].size());
    for (size_t p = 0; p < got.size(); ++p) EXPECT_EQ(got[p], ioVals(curves[c][p][0].get<SInt16>(), curves[c][p][1].get<SInt16>()));
  }
  const nlohmann::json back = PsdToolsReads(fx.dir, Body(map));
  EXPECT_FALSE(back["is_map"].get<bool>());
  EXPECT_EQ(back["mask"], 5);
  EXPECT_EQ(back["data"], curves);
}

TEST(CurvesLookup, DocumentWithALookupCurvesLayerImportsAndExportsIt) {
  KELVANE_REQUIRE_TOOL(testsupport::HavePsdTools(), "python3-psd-tools");
  Fixture fx;
  ASSERT_TRUE(MakeFixture(fx));
  const nlohmann::json& image = fx.expect["image"];
  {
    // Adjustments alone: the composite is taken (the document opens).
    Source src(Document(image, fx.lookup, false));
    CPhotoshopImageFile file(*src.stream);
    CImageEngine engine;
    EXPECT_EQ(engine.ImportPhotoshopDocument(file, 72, false), 1);
    EXPECT_EQ(engine.GetLayerCount(), 1);
  }
  Source src(Document(image, fx.lookup, true));
  CPhotoshopImageFile file(*src.stream);
  CImageEngine engine;
  ASSERT_EQ(engine.ImportPhotoshopDocument(file, 72, false), 0);
  ASSERT_EQ(engine.GetLayerCount(), 3);
  EXPECT_EQ(file.GetAdjustmentLayerType(1), 4);
  CCurveAdjustmentLayer* layer = CurvesLayer(engine);
  ASSERT_TRUE(layer);
  CurveMap map;
  layer->GetCurves(map);
  EXPECT_EQ(map.GetKind(), CurveMap::kLookupKind);

  // The image's pixels through the layer's tables (slot k on channel k - 1)
  // are numpy's.
  const std::vector<int> applied = fx.expect["applied"].get<std::vector<int>>();
  for (int p = 0; p < 4; ++p)
    for (int c = 0; c < 3; ++c)
      EXPECT_EQ(map.GetTable(c + 1)[image[p * 3 + c].get<int>()], applied[p * 3 + c]) << p << "," << c;

  // The layer's export: an '8BIM' 'curv' block padded to 4, whose body
  // psd-tools reads as the tables it wrote.
  LHandleStream out(LStream::kBigEndian);
  layer->ExportInPhotoShopFormat(out);
  std::vector<unsigned char> block(static_cast<size_t>(out.GetLength()));
  out.SetMarker(0, LStream::kFromStart);
  out.ReadData(block.data(), SInt32(block.size()));
  ASSERT_GE(block.size(), 12u);
  const UInt32 length = (UInt32(block[8]) << 24) | (UInt32(block[9]) << 16) | (UInt32(block[10]) << 8) | block[11];
  EXPECT_EQ(std::string(block.begin(), block.begin() + 8), "8BIMcurv");
  EXPECT_EQ(length, 776u) << "7 + 768 bytes padded to a multiple of 4";
  EXPECT_EQ(block.size(), 12u + length);
  const nlohmann::json back = PsdToolsReads(fx.dir, std::vector<unsigned char>(block.begin() + 12, block.end()));
  EXPECT_TRUE(back["is_map"].get<bool>());
  EXPECT_EQ(back["mask"], fx.expect["mask"]);
  ASSERT_EQ(back["data"].size(), 3u);
  EXPECT_EQ(back["data"][1], fx.expect["tables"]["2"]);

  // The engine's own stream keeps the tables.
  LHandleStream s(LStream::kBigEndian);
  layer->write(s);
  s.SetMarker(4, LStream::kFromStart);
  CCurveAdjustmentLayer again(&engine);
  again.read(s);
  EXPECT_EQ(s.GetMarker(), s.GetLength());
  CurveMap copy;
  again.GetCurves(copy);
  EXPECT_TRUE(copy == map);
  EXPECT_EQ(Table(copy, 4), fx.expect["tables"]["4"].get<std::vector<int>>());
}

TEST(CurvesLookup, LayeredTIFFKeepsALookupCurvesLayer) {
  // An engine with an image layer, a curves layer holding psd-tools' tables
  // and a solid colour layer, written as a layered TIFF and made into a new
  // engine from that file: the curves layer comes back with its tables
  // (the file is not taken as its composite).
  KELVANE_REQUIRE_TOOL(testsupport::HavePsdTools(), "python3-psd-tools");
  Fixture fx;
  ASSERT_TRUE(MakeFixture(fx));
  CurveMap tables;
  LDataStream body(fx.lookup.b.data(), SInt32(fx.lookup.size()), LStream::kBigEndian);
  tables.read(body);

  enginetest::RecordingEngine source(kImageModeRGBColor, 3, 4, 3);
  LayerInfo info;
  info.bounds = CRect(0, 0, 3, 4);
  info.visible = true;
  source.AddLayer(new CImageLayer(&source, info, false), -1);
  auto* curves = new CCurveAdjustmentLayer(&source);
  curves->SetCurves(tables);
  source.AddLayer(curves, -1);
  auto* solid = new CSolidColourLayer(&source, CAdjustmentLayer::kSCF1);
  solid->SetInk(Ink(0x8080, 0x1010, 0xF0F0, 0, kDisplayRGBColorMode));
  source.AddLayer(solid, -1);
  source.SetMatrix(CMatrix(4, 0, 0, 3, 0, 0));

  const std::filesystem::path path = std::filesystem::path(fx.dir) / ("curves-" + std::to_string(getpid()) + ".tif");
  FSSpec spec;
  tbfiles::PathToSpec(path.string(), &spec);
  {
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
  ASSERT_EQ(made.GetLayerCount(), 3);
  CCurveAdjustmentLayer* back = CurvesLayer(made);
  ASSERT_TRUE(back);
  CurveMap got;
  back->GetCurves(got);
  EXPECT_EQ(got.GetKind(), CurveMap::kLookupKind);
  EXPECT_EQ(got.GetChannelMapping(), fx.expect["mask"].get<UInt32>());
  for (const char* slot : {"1", "2", "4"})
    EXPECT_EQ(Table(got, std::stoi(slot)), fx.expect["tables"][slot].get<std::vector<int>>()) << slot;
  EXPECT_EQ(Table(got, 0), Identity());
}

}  // namespace curves_lookup_test
