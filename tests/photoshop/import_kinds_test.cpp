// The import of a layered document whose layers are adjustment, fill and
// shape layers: each becomes the engine layer of its kind holding the
// settings its block carries.  The block bodies are written by
// python3-psd-tools' own encoders; the expected settings are the values
// given to them, with the engine's clamps worked out by hand.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "PSTestBytes.h"
#include "common/OutsideTools.h"
#include "effects/CLayerEffectsCollection.h"
#include "engine/CAdjustmentLayer.h"
#include "engine/CFillLayer.h"
#include "engine/CIEPath.h"
#include "engine/CPrivateImageEngine.h"
#include "foundation/CException.h"
#include "foundation/LHandleStream.h"
#include "paths/CPath.h"
#include "photoshop/CPhotoshopImageFile.h"
#include "pixels/CTile.h"
#include "pixels/ColorTransform.h"
#include "toolbox/testing.h"

namespace import_kinds_test {

using namespace pstest;

namespace {

Bytes FromHex(const std::string& h) {
  Bytes v;
  for (size_t i = 0; i + 1 < h.size(); i += 2) v.u8(UInt32(std::stoi(h.substr(i, 2), nullptr, 16)));
  return v;
}

// An 8-bit RGB document of 2 x 2 pixels with the resources and layer
// section given, and a raw composite.
Bytes Document(const Bytes& resources, const Bytes& layers) {
  Bytes d;
  d.key("8BPS").u16(1).fill(6).u16(3).u32(2).u32(2).u16(8).u16(3);
  d.u32(0).u32(UInt32(resources.size())).raw(resources).u32(UInt32(layers.size())).raw(layers);
  d.u16(0);
  for (int i = 0; i < 12; ++i) d.u8(UInt32(i));
  return d;
}

// One 2 x 2 layer per entry, with the blocks given; three raw colour
// channels each.
Bytes Layers(const std::vector<Bytes>& blocks) {
  Bytes records;
  records.u16(UInt16(blocks.size()));
  for (size_t i = 0; i < blocks.size(); ++i)
    records.raw(Record(0, 0, 2, 2, {{0, 6}, {1, 6}, {2, 6}}, "norm", 255, 0, 0, Extra("L" + std::to_string(i), blocks[i])));
  for (size_t i = 0; i < blocks.size(); ++i)
    for (int c = 0; c < 3; ++c) records.u16(0).u8(UInt32(i)).u8(UInt32(c)).u8(7).u8(7);
  Bytes section;
  section.u32(UInt32(records.size())).raw(records).u32(0);
  return section;
}

Bytes Resource(UInt16 id, const Bytes& body) {
  Bytes r;
  r.key("8BIM").u16(id).u16(0).u32(UInt32(body.size())).raw(body);
  if (body.size() % 2) r.u8(0);
  return r;
}

// Photoshop path records: a closed subpath of three knots (26 bytes each),
// coordinates as 8.24 fractions (vertical first).
Bytes PathRecords() {
  Bytes p;
  p.u16(0).u16(3).fill(22);
  const UInt32 points[3][2] = {{0x00400000, 0x00400000}, {0x00400000, 0x00C00000}, {0x00C00000, 0x00800000}};
  for (const auto& pt : points) {
    p.u16(1);
    for (int k = 0; k < 3; ++k) p.u32(pt[0]).u32(pt[1]);
  }
  return p;
}

// The eight bytes of a double, big-endian.
Bytes Double(double d) {
  UInt64 bits = 0;
  std::memcpy(&bits, &d, sizeof bits);
  return Bytes().u32(UInt32(bits >> 32)).u32(UInt32(bits));
}

// A 'tySh' body without faces, styles or lines (95 bytes): version 6, the
// transform, font version 6, no faces or styles, text type 1, scaling 100,
// the character count, placements and selection 0, no lines, a colour and
// anti-aliasing on.
Bytes PlainType(UInt32 characters) {
  Bytes b;
  b.u16(6);
  for (double d : {1.0, 0.0, 0.0, 1.0, 7.0, 8.0}) b.raw(Double(d));
  b.u16(6).u16(0).u16(0);
  b.u16(1).u32(100).u32(characters).u32(0).u32(0).u32(0).u32(0);
  b.u16(0);
  b.u16(0).u16(0xFFFF).u16(0).u16(0).u16(0).u8(1);
  return b;
}

// A solid colour fill's body as Photoshop writes it, with no items: a
// document holding one is rendered layer by layer.
Bytes SolidFill() { return Bytes().u32(16).u32(1).u16(0).u32(0).key("null").u32(0); }

CLayer* LayerAt(CImageEngine& engine, SInt32 index) {
  auto it = engine.Layers().begin();
  std::advance(it, index);
  return *it;
}

// The block bodies psd-tools wrote, by key.
std::map<std::string, Bytes> PsdToolsBlocks() {
  std::map<std::string, Bytes> blocks;
  int status = 0;
  const std::string text =
      testsupport::RunCapture(testsupport::SystemPython() + " " KELVANE_LAYER_KINDS_SCRIPT, &status);
  EXPECT_EQ(status, 0) << text;
  std::istringstream lines(text);
  std::string key, hex;
  while (lines >> key >> hex) blocks[key] = FromHex(hex);
  return blocks;
}

}  // namespace

TEST(ImportKinds, EachLayerBecomesItsKindWithTheSettingsOfItsBlock) {
  KELVANE_REQUIRE_TOOL(testsupport::HavePsdTools(), "python3-psd-tools");
  std::map<std::string, Bytes> b = PsdToolsBlocks();
  const char* keys[] = {"levl", "brit", "post", "thrs", "blnc", "mixr", "selc",
                        "hue2", "phfl", "SoCo", "PtFl", "grdm", "curv"};
  std::vector<Bytes> layers;
  layers.push_back(Bytes());  // a plain image layer at the bottom
  for (const char* k : keys) {
    ASSERT_TRUE(b.count(k)) << k;
    layers.push_back(Bytes().block(k, b[k]));
  }
  layers.push_back(Bytes().block("nvrt", Bytes()));
  // A solid colour layer whose layer type is 'shap', with a vector mask.
  Bytes vmsk;
  vmsk.u32(3).u32(0).raw(PathRecords());
  layers.push_back(Bytes().block("SoCo", b["SoCo"]).block("lnsr", Bytes().key("shap")).block("vmsk", vmsk));
  // An image layer with a vector mask.
  layers.push_back(Bytes().block("vmsk", vmsk));
  // A type layer.
  layers.push_back(Bytes().block("tySh", PlainType(5)));

  Bytes resources;
  resources.raw(Resource(1037, Bytes().u32(100)));
  resources.raw(Resource(1049, Bytes().u32(45)));
  resources.raw(Resource(1010, Bytes().u16(0).u16(0x1111).u16(0x2222).u16(0x3333).u16(0)));
  Bytes working;
  working.u16(6).fill(24).raw(PathRecords());
  resources.raw(Resource(1025, working));

  Source src(Document(resources, Layers(layers)));
  CPhotoshopImageFile file(*src.stream);
  CImageEngine engine;
  tbtest::CaptureSystemLog(true);
  tbtest::ClearCapturedLog();
  ASSERT_EQ(engine.ImportPhotoshopDocument(file, 72, false), 0);
  tbtest::CaptureSystemLog(false);
  ASSERT_EQ(engine.GetLayerCount(), SInt32(layers.size()));

  SInt32 at = 1;
  {
    SCOPED_TRACE("levels");
    auto* l = dynamic_cast<CLevelAdjustmentLayer*>(LayerAt(engine, at++));
    ASSERT_TRUE(l);
    levelRecordArray levels;
    ASSERT_TRUE(l->GetLevels(&levels));
    const levelRecord& r0 = levels.records[0];
    EXPECT_EQ(r0.inputFloor, 10);
    EXPECT_EQ(r0.inputCeiling, 240);
    EXPECT_EQ(r0.outputFloor, 5);
    EXPECT_EQ(r0.outputCeiling, 250);
    EXPECT_EQ(r0.gamma, 150);
    for (SInt32 i = 1; i < levelRecordArray::kRecords; ++i) {
      EXPECT_EQ(levels.records[i].inputCeiling, 255) << i;
      EXPECT_EQ(levels.records[i].gamma, 100) << i;
    }
    EXPECT_EQ(l->GetAdjustmentType(), kLevelsAdjustment);
    EXPECT_TRUE(l->IsAdjustmentLayer());
  }
  {
    SCOPED_TRACE("brightness: 150 is clamped to 100");
    auto* l = dynamic_cast<CBrightnessAdjustmentLayer*>(LayerAt(engine, at++));
    ASSERT_TRUE(l);
    EXPECT_EQ(l->GetBrightness(), 100);
    EXPECT_EQ(l->GetContrast(), -20);
  }
  {
    SCOPED_TRACE("posterize: 1 level becomes 2, noted in the system log");
    auto* l = dynamic_cast<CPosterizeAdjustmentLayer*>(LayerAt(engine, at++));
    ASSERT_TRUE(l);
    EXPECT_EQ(l->GetPosterization(), 2);
    // Two levels: 0 below the middle, 255 from 128 on.
    EXPECT_EQ(l->Table()[127], 0);
    EXPECT_EQ(l->Table()[128], 255);
    bool logged = false;
    for (const auto& line : tbtest::CapturedLog())
      logged |= line.priority == 3 && line.text == "The posterisation level is out of range. Corrected to 2";
    EXPECT_TRUE(logged);
  }
  {
    SCOPED_TRACE("threshold 0x0180 keeps its low byte");
    auto* l = dynamic_cast<CThreshholdAdjustmentLayer*>(LayerAt(engine, at++));
    ASSERT_TRUE(l);
    EXPECT_EQ(l->GetThreshhold(), 0x80);
  }
  {
    SCOPED_TRACE("colour balance, -150 clamped to -100");
    auto* l = dynamic_cast<CColourBalanceAdjustmentLayer*>(LayerAt(engine, at++));
    ASSERT_TRUE(l);
    ColourBalance cb;
    l->GetColourBalance(cb);
    EXPECT_EQ(cb.shadows.cyanRed, 10);
    EXPECT_EQ(cb.shadows.magentaGreen, -20);
    EXPECT_EQ(cb.shadows.yellowBlue, 30);
    EXPECT_EQ(cb.midtones.magentaGreen, 5);
    EXPECT_EQ(cb.midtones.yellowBlue, -5);
    EXPECT_EQ(cb.highlights.cyanRed, -100);
    EXPECT_EQ(cb.highlights.yellowBlue, 99);
    EXPECT_EQ(cb.preserveLuminosity, 1);
  }
  {
    SCOPED_TRACE("channel mixer, monochrome: four copies of the first mix");
    auto* l = dynamic_cast<CColourMixingAdjustmentLayer*>(LayerAt(engine, at++));
    ASSERT_TRUE(l);
    mixingValues mv;
    l->GetMixingValues(mv);
    EXPECT_EQ(mv.monochrome, 1);
    for (const channelmix& m : mv.records) {
      EXPECT_EQ(m.coefficients[0], 50);
      EXPECT_EQ(m.coefficients[1], 30);
      EXPECT_EQ(m.coefficients[2], 20);
      EXPECT_EQ(m.coefficients[3], 0);
      EXPECT_EQ(m.constant, 10);
    }
  }
  {
    SCOPED_TRACE("selective colour");
    auto* l = dynamic_cast<CSelectiveColourAdjustmentLayer*>(LayerAt(engine, at++));
    ASSERT_TRUE(l);
    selectiveColour sc;
    l->GetSelectiveColors(sc);
    EXPECT_EQ(sc.method, 1);
    for (int i = 0; i < 10; ++i) {
      EXPECT_EQ(sc.plates[i][0], i);
      EXPECT_EQ(sc.plates[i][1], -i);
      EXPECT_EQ(sc.plates[i][2], 2 * i);
    }
  }
  {
    SCOPED_TRACE("hue and saturation, saturation 150 clamped to 100");
    auto* l = dynamic_cast<CHueAdjustmentLayer*>(LayerAt(engine, at++));
    ASSERT_TRUE(l);
    CHueSettings hs;
    l->GetSettings(hs);
    EXPECT_FALSE(hs.GetColorizationState());
    EXPECT_EQ(hs.GetColorization().saturation, 25);
    EXPECT_EQ(hs.GetMasterHue(), 60);
    EXPECT_EQ(hs.GetMasterSaturation(), 100);
    EXPECT_EQ(hs.GetMasterLightness(), -5);
  }
  {
    SCOPED_TRACE("photo filter: 74565 answers 9029");
    auto* l = dynamic_cast<CPhotoFilterAdjustmentLayer*>(LayerAt(engine, at++));
    ASSERT_TRUE(l);
    ASSERT_TRUE(l->GetPhotoFilter());
    EXPECT_EQ(l->GetPhotoFilter()->GetVal(0), 9029);
    EXPECT_EQ(l->GetPhotoFilter()->GetVal(1), 2);
    EXPECT_EQ(l->GetPhotoFilter()->density, 40);
    EXPECT_EQ(l->GetPhotoFilter()->preserveLuminosity, 1);
    EXPECT_EQ(l->GetAdjustmentType(), kPhotoFilterAdjustment);
    // The record is the file's own, shared.
    EXPECT_EQ(l->GetPhotoFilter(), file.GetPhotoFilterRecord(at - 1));
  }
  {
    SCOPED_TRACE("solid colour");
    auto* l = dynamic_cast<CSolidColourLayer*>(LayerAt(engine, at++));
    ASSERT_TRUE(l);
    EXPECT_FALSE(dynamic_cast<CShapeLayer*>(l));
    EXPECT_EQ(l->GetKind(), CAdjustmentLayer::kSCF1);
    Ink ink;
    l->GetInk(ink);
    EXPECT_EQ(ink.mValues[0], 0xFFFF);
    EXPECT_EQ(ink.mValues[1], 0x8080);
    EXPECT_EQ(ink.mValues[2], 0);
    EXPECT_TRUE(l->IsDynamicFillLayer());
    EXPECT_EQ(l->GetAdjustmentType(), kSolidColourFillAdjustment);
  }
  {
    SCOPED_TRACE("pattern: 50 percent is a scale of 0.5");
    auto* l = dynamic_cast<CPatternAdjustmentLayer*>(LayerAt(engine, at++));
    ASSERT_TRUE(l);
    EXPECT_EQ(l->GetPatternName(), L"Dots");
    EXPECT_EQ(l->GetPatternID(), "abc-123");
    EXPECT_DOUBLE_EQ(l->GetScale(), 0.5);
    // The document holds no pattern of that id: no scaled tile.
    EXPECT_EQ(l->GetScaledTile(), nullptr);
  }
  {
    SCOPED_TRACE("gradient map stops");
    auto* l = dynamic_cast<CGradientAdjustmentLayer*>(LayerAt(engine, at++));
    ASSERT_TRUE(l);
    PSGradientInfo g;
    l->GetGradientInfo(g);
    ASSERT_EQ(g.colourStops.size(), 2u);
    EXPECT_EQ(g.colourStops[0].location, 0);
    EXPECT_EQ(g.colourStops[0].midpoint, 50);
    EXPECT_EQ(g.colourStops[0].colour.mValues[0], 0xFFFF);
    EXPECT_EQ(g.colourStops[1].location, 4096);
    EXPECT_EQ(g.colourStops[1].midpoint, 25);
    EXPECT_EQ(g.colourStops[1].colour.mValues[2], 0xFFFF);
    ASSERT_EQ(g.opacityStops.size(), 2u);
    EXPECT_EQ(g.opacityStops[1].location, 4096);
    EXPECT_EQ(g.opacityStops[1].opacity, 80);
    EXPECT_TRUE(l->IsDynamicFillLayer());
  }
  {
    SCOPED_TRACE("curves of two channels");
    auto* l = dynamic_cast<CCurveAdjustmentLayer*>(LayerAt(engine, at++));
    ASSERT_TRUE(l);
    CurveMap curves;
    l->GetCurves(curves);
    EXPECT_EQ(curves.GetMapping(), 3u);
    const std::vector<CurvePoint> first = {{0, 0}, {100, 180}, {255, 255}};
    const std::vector<CurvePoint> second = {{0, 10}, {255, 255}};
    EXPECT_EQ(curves.GetCurve(0), first);
    EXPECT_EQ(curves.GetCurve(1), second);
  }
  {
    SCOPED_TRACE("invert keeps the document's name");
    auto* l = dynamic_cast<CInvertAdjustmentLayer*>(LayerAt(engine, at++));
    ASSERT_TRUE(l);
    std::string name;
    l->GetName(name);
    EXPECT_EQ(name, "L14");
  }
  {
    SCOPED_TRACE("shape");
    auto* l = dynamic_cast<CShapeLayer*>(LayerAt(engine, at++));
    ASSERT_TRUE(l);
    EXPECT_EQ(l->GetKind(), CAdjustmentLayer::kSHP1);
    ASSERT_TRUE(l->GetPath());
    EXPECT_FALSE(l->IsAdjustmentLayer());
    EXPECT_TRUE(l->IsDynamicFillLayer());
    // The shape took the mask as its path, not as a clipping path.
    EXPECT_EQ(l->GetClippingPathCount(), 0);
  }
  {
    SCOPED_TRACE("image layer with a vector mask");
    CLayer* l = LayerAt(engine, at++);
    ASSERT_EQ(l->GetClippingPathCount(), 1);
  }
  {
    SCOPED_TRACE("type layer: its text record goes to the layer, once");
    CLayer* l = LayerAt(engine, at++);
    ASSERT_TRUE(l->GetTypeLayerInfo());
    EXPECT_EQ(l->GetTypeLayerInfo()->characterCount, 5);
    EXPECT_EQ(file.GetTypeLayerInfo(at - 1), nullptr);
  }

  // The document-wide data.
  EXPECT_EQ(engine.GetGlobalAngle(), 100);
  EXPECT_EQ(engine.GetGlobalAltitude(), 45);
  EXPECT_FALSE(engine.GetWhiteBackground());
  UInt16 r = 0, g = 0, bl = 0;
  engine.GetBackgroundColor().GetRGB(r, g, bl);
  EXPECT_EQ(r, 0x1111);
  EXPECT_EQ(g, 0x2222);
  EXPECT_EQ(bl, 0x3333);
  ASSERT_TRUE(engine.GetWorkingPathRecord());
  EXPECT_EQ(engine.GetWorkingPathRecord()->GetName(), "Working Path");
  // One channel record per channel of the document, none left over from
  // the engine's start.
  EXPECT_EQ(engine.GetChannelInfoCount(), 3);
}

TEST(ImportKinds, ASelectiveColourBlockTooShortEndsInAnException) {
  // A 'selc' body too short for its record: the document ends in an
  // exception of the family, before or during the import, and no layer of
  // the kind is made without its settings.  A solid colour layer makes the
  // document one the engine renders layer by layer.
  const Bytes solid = SolidFill();
  std::vector<Bytes> layers = {Bytes().block("SoCo", solid), Bytes().block("selc", Bytes().u32(0x00010001))};
  Source src(Document(Bytes(), Layers(layers)));
  CImageEngine engine;
  EXPECT_THROW(
      {
        CPhotoshopImageFile file(*src.stream);
        engine.ImportPhotoshopDocument(file, 72, false);
      },
      CException);
  for (CLayer* layer : engine.Layers()) EXPECT_FALSE(dynamic_cast<CSelectiveColourAdjustmentLayer*>(layer));
}

TEST(ImportKinds, ASecondImportReplacesLayersAndPaths) {
  Bytes working;
  working.u16(6).fill(24).raw(PathRecords());
  Bytes resources = Resource(2000, working);
  resources.raw(Resource(1025, working));
  Source src(Document(resources, Layers({Bytes(), Bytes()})));
  CPhotoshopImageFile file(*src.stream);
  CImageEngine engine;
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    ASSERT_EQ(engine.ImportPhotoshopDocument(file, 72, false), 0);
    EXPECT_EQ(engine.GetLayerCount(), 2);
    EXPECT_EQ(engine.GetClippingPathCount(), 1);
    EXPECT_TRUE(engine.GetWorkingPathRecord());
    EXPECT_EQ(engine.GetChannelInfoCount(), 3);
  }
}

namespace {

Bytes Written(LHandleStream& s) {
  Bytes out;
  out.b.resize(size_t(s.GetLength()));
  s.SetMarker(0, LStream::kFromStart);
  if (!out.b.empty()) s.ReadData(out.b.data(), SInt32(out.b.size()));
  return out;
}

// The 32-bit big-endian number at `at`.
UInt32 At32(const Bytes& b, size_t at) {
  return (UInt32(b.b[at]) << 24) | (UInt32(b.b[at + 1]) << 16) | (UInt32(b.b[at + 2]) << 8) | UInt32(b.b[at + 3]);
}

}  // namespace

TEST(ImportKinds, FillBlocksTheFileWritesImportBack) {
  LHandleStream solid(LStream::kBigEndian);
  CLayeredImageFile::ExportSolidColorToPhotoshop(solid, Ink(0x1010, 0xF0F0, 0x8080, 0, kDisplayRGBColorMode));
  const Bytes soco = Written(solid);
  LHandleStream scaled(LStream::kBigEndian);
  CLayeredImageFile::ExportPatternToPhotoshop(scaled, L"Bricks", "id-9", 2.5);
  const Bytes ptfl = Written(scaled);
  LHandleStream unscaled(LStream::kBigEndian);
  CLayeredImageFile::ExportPatternToPhotoshop(unscaled, L"Bricks", "id-9", 0.0);
  const Bytes plain = Written(unscaled);

  // The frame: '8BIM', the key, the body's length (no padding after it),
  // descriptor version 16, class name length 1, one zero unit, class 'null'
  // (as 0 and the code), then the item count.
  struct Frame {
    const char* what;
    const Bytes* bytes;
    UInt32 key;
    UInt32 items;
  };
  const Frame frames[] = {{"SoCo", &soco, FourCharCode32("SoCo"), 1},
                          {"PtFl", &ptfl, FourCharCode32("PtFl"), 2},
                          {"PtFl, scale 0", &plain, FourCharCode32("PtFl"), 1}};
  for (const Frame& f : frames) {
    SCOPED_TRACE(f.what);
    const Bytes& b = *f.bytes;
    ASSERT_GT(b.size(), 34u);
    EXPECT_EQ(At32(b, 0), 0x3842494Du);
    EXPECT_EQ(At32(b, 4), f.key);
    EXPECT_EQ(At32(b, 8), UInt32(b.size() - 12));
    EXPECT_EQ(At32(b, 12), 16u);
    EXPECT_EQ(At32(b, 16), 1u);
    EXPECT_EQ(b.b[20], 0);
    EXPECT_EQ(b.b[21], 0);
    EXPECT_EQ(At32(b, 22), 0u);
    EXPECT_EQ(At32(b, 26), FourCharCode32("null"));
    EXPECT_EQ(At32(b, 30), f.items);
  }
  // The scale comes first: its key (as 0 and the code) follows the count.
  EXPECT_EQ(At32(ptfl, 34), 0u);
  EXPECT_EQ(At32(ptfl, 38), FourCharCode32("Scl "));

  Source src(Document(Bytes(), Layers({soco, ptfl, plain})));
  CPhotoshopImageFile file(*src.stream);
  CImageEngine engine;
  ASSERT_EQ(engine.ImportPhotoshopDocument(file, 72, false), 0);
  ASSERT_EQ(engine.GetLayerCount(), 3);
  auto* s = dynamic_cast<CSolidColourLayer*>(LayerAt(engine, 0));
  ASSERT_TRUE(s);
  Ink ink;
  s->GetInk(ink);
  EXPECT_EQ(ink.mValues[0], 0x1010);
  EXPECT_EQ(ink.mValues[1], 0xF0F0);
  EXPECT_EQ(ink.mValues[2], 0x8080);
  for (SInt32 i = 1; i < 3; ++i) {
    auto* p = dynamic_cast<CPatternAdjustmentLayer*>(LayerAt(engine, i));
    ASSERT_TRUE(p) << i;
    EXPECT_EQ(p->GetPatternName(), L"Bricks");
    EXPECT_EQ(p->GetPatternID(), "id-9");
    // Without a scale item the scale stays 1.
    EXPECT_DOUBLE_EQ(p->GetScale(), i == 1 ? 2.5 : 1.0);
  }
}

namespace {

// One pattern record of the document's 'Patt' block: a grey pattern of
// width x height raw rows, all of `value`, named "P", with its id; one
// channel record.
Bytes PatternRecord(const std::string& id, UInt32 width, UInt32 height, UInt32 value) {
  Bytes channel;
  channel.u32(8).u32(0).u32(0).u32(height).u32(width).u16(8).u8(0).fill(size_t(width * height), UInt8(value));
  Bytes body;
  body.u32(1).u32(1).u16(height).u16(width).u32(1).u16('P').u8(UInt32(id.size()));
  body.b.insert(body.b.end(), id.begin(), id.end());
  body.u32(3).u32(0).u32(0).u32(0).u32(height).u32(width).u32(1);
  body.u32(1).u32(UInt32(channel.size())).raw(channel);
  Bytes record;
  record.u32(UInt32(body.size())).raw(body);
  while (record.size() % 4) record.u8(0);
  return record;
}

// The pattern fill's settings as Photoshop writes them: the scale in
// percent, then the pattern's name and id.
Bytes PatternFill(const std::string& id, double percent) {
  LHandleStream s(LStream::kBigEndian);
  CLayeredImageFile::ExportPatternToPhotoshop(s, L"P", id, percent / 100.0);
  return Written(s);
}

}  // namespace

TEST(ImportKinds, APatternLayerScalesTheDocumentsPatternOfItsId) {
  // The layer and mask section: two pattern layers, the (empty) global
  // mask, then the global 'Patt' block.
  Bytes withPatterns = Layers({PatternFill("grey-4x2", 200), PatternFill("absent", 200)});
  withPatterns.block("Patt", PatternRecord("grey-4x2", 4, 2, 0x40));
  Source src(Document(Bytes(), withPatterns));
  CPhotoshopImageFile file(*src.stream);
  ASSERT_TRUE(file.FindPatternByID("grey-4x2"));
  CImageEngine engine;
  ASSERT_EQ(engine.ImportPhotoshopDocument(file, 72, false), 0);
  ASSERT_EQ(engine.GetLayerCount(), 2);
  auto* scaled = dynamic_cast<CPatternAdjustmentLayer*>(LayerAt(engine, 0));
  ASSERT_TRUE(scaled);
  EXPECT_DOUBLE_EQ(scaled->GetScale(), 2.0);
  ASSERT_TRUE(scaled->GetScaledTile());
  // 4 x 2 at twice the size.
  EXPECT_EQ(scaled->GetScaledTile()->bounds().Width(), 8);
  EXPECT_EQ(scaled->GetScaledTile()->bounds().Height(), 4);
  // A pattern id the document does not hold: no scaled tile.
  auto* absent = dynamic_cast<CPatternAdjustmentLayer*>(LayerAt(engine, 1));
  ASSERT_TRUE(absent);
  EXPECT_EQ(absent->GetScaledTile(), nullptr);
  // The document's patterns went over to the engine.
  EXPECT_TRUE(engine.FindPatternByID("grey-4x2"));
}

TEST(ImportKinds, TheDocumentsProfileBecomesTheEnginesTransform) {
  SetColourManagementHooks(nullptr);
  // A profile header of 128 bytes and an empty tag table: RGB data, XYZ
  // connection space.
  Bytes profile;
  profile.u32(132).key("none").u32(0x02100000).key("mntr").key("RGB ").key("XYZ ").fill(12).key("acsp").fill(88).u32(0);
  ASSERT_EQ(profile.size(), 132u);
  Source src(Document(Resource(1039, profile), Layers({Bytes()})));
  CPhotoshopImageFile file(*src.stream);
  ASSERT_EQ(file.GetSizeOfICCProfile(), 132);
  CImageEngine engine;
  ASSERT_EQ(engine.ImportPhotoshopDocument(file, 72, false), 0);
  const ColorTransform* transform = engine.GetCMM();
  ASSERT_TRUE(transform);
  ASSERT_EQ(transform->GetProfileSize(), 132);
  EXPECT_EQ(std::memcmp(transform->GetProfile(), profile.b.data(), 132), 0);
  // The profile was taken out of the document for the engine.
  EXPECT_EQ(file.GetSizeOfICCProfile(), 0);
}

TEST(ImportKinds, AnAdjustmentLayerWithOnlyItsMaskImports) {
  // Photoshop's usual adjustment layer: an empty rectangle, no colour
  // channels, a 2 x 2 user mask.  A solid colour layer below makes the
  // document one the engine renders layer by layer.
  const Bytes solid = SolidFill();
  Bytes records;
  records.u16(2);
  records.raw(Record(0, 0, 2, 2, {{0, 6}, {1, 6}, {2, 6}}, "norm", 255, 0, 0, Extra("fill", Bytes().block("SoCo", solid))));
  Bytes extra;
  extra.u32(20).u32(0).u32(0).u32(2).u32(2).u8(255).u8(0).u16(0);  // the mask: (0, 0)-(2, 2), default 255
  extra.u32(0).name("levels");
  records.raw(Record(0, 0, 0, 0, {{-2, 6}}, "norm", 255, 0, 0, extra.raw(Bytes().block("post", Bytes().u16(4).u16(0)))));
  for (int c = 0; c < 3; ++c) records.u16(0).u8(9).u8(9).u8(9).u8(9);
  records.u16(0).u8(0).u8(255).u8(255).u8(0);
  Bytes section;
  section.u32(UInt32(records.size())).raw(records).u32(0);
  Source src(Document(Bytes(), section));
  CPhotoshopImageFile file(*src.stream);
  CImageEngine engine;
  ASSERT_EQ(engine.ImportPhotoshopDocument(file, 72, false), 0);
  ASSERT_EQ(engine.GetLayerCount(), 2);
  auto* l = dynamic_cast<CPosterizeAdjustmentLayer*>(LayerAt(engine, 1));
  ASSERT_TRUE(l);
  EXPECT_EQ(l->GetPosterization(), 4);
  // The adjustment's bounds are those of its mask.
  EXPECT_EQ(l->Bounds(), CRect(0, 0, 2, 2));
}

TEST(ImportKinds, PathsFollowTheEngineResolution) {
  // Corner points at the fractions (0.25, 0.25), (0.25, 0.75), (0.75, 0.5)
  // of a 2 x 2 document and of a 2 x 2 layer: x and y from 0.5 to 1.5.
  Bytes working;
  working.u16(6).fill(24).raw(PathRecords());
  Bytes resources = Resource(2000, working);
  resources.raw(Resource(1025, working));
  Bytes vmsk;
  vmsk.u32(3).u32(0).raw(PathRecords());
  const Bytes document = Document(resources, Layers({Bytes().block("vmsk", vmsk)}));
  struct Case {
    double dpi;
    CRect bounds;  // top, left, bottom, right
  };
  const Case cases[] = {{72, CRect(0.5, 0.5, 1.5, 1.5)}, {36, CRect(0.25, 0.25, 0.75, 0.75)}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.dpi);
    Source src(document);
    CPhotoshopImageFile file(*src.stream);
    CImageEngine engine;
    ASSERT_EQ(engine.ImportPhotoshopDocument(file, k.dpi, false), 0);
    CRect r;
    ASSERT_TRUE(engine.GetWorkingPathRecord() && engine.GetWorkingPathRecord()->GetPath());
    engine.GetWorkingPathRecord()->GetPath()->Bounds(r);
    EXPECT_EQ(r, k.bounds);
    ASSERT_EQ(engine.GetClippingPathCount(), 1);
    engine.GetClippingPath(0)->Bounds(r);
    EXPECT_EQ(r, k.bounds);
    ASSERT_EQ(LayerAt(engine, 0)->GetClippingPathCount(), 1);
    LayerAt(engine, 0)->GetClippingPath(0)->Bounds(r);
    EXPECT_EQ(r, k.bounds);
  }
}

TEST(ImportKinds, AdjustmentAndFillLayersLeaveTheCompositeAsTheImageBelow) {
  KELVANE_REQUIRE_TOOL(testsupport::HavePsdTools(), "python3-psd-tools");
  std::map<std::string, Bytes> b = PsdToolsBlocks();
  // Layer i's colour channel c holds (i, c, 7, 7); the bottom one is an
  // opaque image layer, every one above an adjustment or fill layer.
  std::vector<Bytes> layers = {Bytes()};
  for (const char* k : {"levl", "post", "thrs", "blnc", "mixr", "selc", "hue2", "phfl", "SoCo", "PtFl", "curv"})
    layers.push_back(Bytes().block(k, b[k]));
  layers.push_back(Bytes().block("nvrt", Bytes()));
  Source src(Document(Bytes(), Layers(layers)));
  CPhotoshopImageFile file(*src.stream);
  CImageEngine engine;
  ASSERT_EQ(engine.ImportPhotoshopDocument(file, 72, false), 0);
  ASSERT_EQ(engine.GetLayerCount(), SInt32(layers.size()));
  SPixelInfo s = engine.info();
  s.rowBytes = 16;
  s.planeBytes = 32;
  s.whiteIsZero = false;
  CTile tile(s, nullptr);
  CPixelEngine::GetTile(&engine, &tile);
  for (SInt32 c = 0; c < 3; ++c) {
    const unsigned char* p = tile.buffer() + c * tile.planeBytes();
    const std::vector<unsigned char> got = {p[0], p[1], p[tile.rowBytes()], p[tile.rowBytes() + 1]};
    EXPECT_EQ(got, (std::vector<unsigned char>{0, static_cast<unsigned char>(c), 7, 7})) << "channel " << c;
  }
}

TEST(ImportKinds, ALayersEffectSetGoesOverToItsEngineLayer) {
  // A drop shadow of blur 5, written in its 'lrFX' form.
  CLayerEffectsCollection written;
  ASSERT_TRUE(written.EnableOuterShadow(true));
  written.SetOuterShadowBlur(5);
  LHandleStream out(LStream::kBigEndian);
  written.ExportToPhotoShop(out, 120, 1);
  const Bytes lrfx = Written(out);
  Source src(Document(Bytes(), Layers({Bytes().block("lrFX", lrfx), Bytes()})));
  CPhotoshopImageFile file(*src.stream);
  {
    CImageEngine engine;
    ASSERT_EQ(engine.ImportPhotoshopDocument(file, 72, false), 0);
    ASSERT_EQ(engine.GetLayerCount(), 2);
    CLayerEffectsCollection* got = LayerAt(engine, 0)->GetLayerEffects();
    ASSERT_TRUE(got);
    bool on = false;
    EXPECT_TRUE(got->IsOuterShadowEnabled(on));
    EXPECT_TRUE(on);
    got->Release();
    EXPECT_EQ(LayerAt(engine, 1)->GetLayerEffects(), nullptr);
  }
  // The file gave the set up: nothing is left to hand over.
  EXPECT_EQ(file.GetLayerEffects(0), nullptr);
}

TEST(ImportKinds, AnAdjustmentLayerOfAKindTheEngineDoesNotMakeIsPassedOver) {
  KELVANE_REQUIRE_TOOL(testsupport::HavePsdTools(), "python3-psd-tools");
  std::map<std::string, Bytes> b = PsdToolsBlocks();
  // A levels block makes the layer an adjustment layer; the pattern block
  // read after it makes its kind 12, which no adjustment kind of the engine
  // takes.
  std::vector<Bytes> layers = {Bytes(), Bytes().block("levl", b["levl"]).block("PtFl", b["PtFl"]),
                               Bytes().block("SoCo", b["SoCo"])};
  Source src(Document(Bytes(), Layers(layers)));
  CPhotoshopImageFile file(*src.stream);
  ASSERT_EQ(file.GetAdjustmentLayerType(1), 12);
  CImageEngine engine;
  ASSERT_EQ(engine.ImportPhotoshopDocument(file, 72, false), 0);
  ASSERT_EQ(engine.GetLayerCount(), 2);
  std::string name;
  LayerAt(engine, 0)->GetName(name);
  EXPECT_EQ(name, "L0");
  EXPECT_FALSE(dynamic_cast<CAdjustmentLayer*>(LayerAt(engine, 0)));
  EXPECT_TRUE(dynamic_cast<CSolidColourLayer*>(LayerAt(engine, 1)));
}

TEST(ImportKinds, ChannelRecordsComeFromTheDocument) {
  // An RGB document with one alpha channel, named "Mask" (1006), shown as
  // a spot channel of pure red at 50 % (1007: colour, opacity, kind bit 1).
  Bytes resources = Resource(1006, Bytes().u8(4).key("Mask"));
  resources.raw(Resource(1007, Bytes().u16(0).u16(0xFFFF).u16(0).u16(0).u16(0).u16(50).u8(2).u8(0)));
  Bytes d;
  d.key("8BPS").u16(1).fill(6).u16(4).u32(2).u32(2).u16(8).u16(3);
  const Bytes layers = Layers({Bytes(), Bytes().block("SoCo", SolidFill())});
  d.u32(0).u32(UInt32(resources.size())).raw(resources).u32(UInt32(layers.size())).raw(layers);
  d.u16(0);
  for (int i = 0; i < 16; ++i) d.u8(UInt32(i));
  Source src(d);
  CPhotoshopImageFile file(*src.stream);
  CImageEngine engine;
  ASSERT_EQ(engine.ImportPhotoshopDocument(file, 72, false), 0);
  ASSERT_EQ(engine.GetChannelInfoCount(), 4);
  const char* names[] = {"Red", "Green", "Blue", "Mask"};
  for (SInt32 k = 0; k < 4; ++k) {
    const SChannelInfo* record = engine.GetIndexedChanInfo(k);
    ASSERT_TRUE(record) << k;
    EXPECT_EQ(record->GetNameString(), names[k]) << k;
    EXPECT_EQ(record->IsSpot(), k == 3) << k;
  }
  EXPECT_DOUBLE_EQ(engine.GetIndexedChanInfo(0)->Opacity(), 1.0);
  EXPECT_DOUBLE_EQ(engine.GetIndexedChanInfo(3)->Opacity(), 0.5);
  UInt16 r = 0, g = 0, bl = 0;
  engine.GetIndexedChanInfo(3)->GetRGB(r, g, bl);
  EXPECT_EQ(r, 0xFFFF);
  EXPECT_EQ(g, 0);
  EXPECT_EQ(bl, 0);
  // The alpha channel itself came from the composite's fourth plane; it is
  // channel 3, a spot channel: bit 31 - 3 of the mask.
  EXPECT_EQ(engine.GetAlphaCount(), 1);
  EXPECT_EQ(engine.GetSpotChannelMask(), 0x10000000u);
}

}  // namespace import_kinds_test
