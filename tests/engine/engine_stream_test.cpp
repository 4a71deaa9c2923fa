// The engine's own stream: the record's bytes after the pixel-engine and
// store records, a round trip of an engine holding every layer kind, the
// optional global light, the refusals, alias layers, and Save with the
// restore from the disk cache's header block.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "LayerTestSupport.h"
#include "engine/CAliasLayer.h"
#include "engine/CFillLayer.h"
#include "engine/CIEPath.h"
#include "foundation/CFileSpec.h"
#include "foundation/LHandleStream.h"
#include "paths/CPath.h"
#include "pixels/CTile.h"
#include "toolbox/Files.h"

namespace engine_stream_test {

using enginetest::PlanarInfo;
using enginetest::ThrownText;

namespace {

using Bytes = std::vector<unsigned char>;

Bytes All(LHandleStream& s) {
  Bytes b(static_cast<size_t>(s.GetLength()));
  s.SetMarker(0, LStream::kFromStart);
  if (!b.empty()) s.ReadData(b.data(), SInt32(b.size()));
  return b;
}

Bytes Hex(const std::string& text) {
  Bytes b;
  std::string digits;
  for (char c : text)
    if (std::isxdigit(static_cast<unsigned char>(c))) digits += c;
  for (size_t i = 0; i + 1 < digits.size(); i += 2)
    b.push_back(static_cast<unsigned char>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  return b;
}

void Append(Bytes& to, const Bytes& more) { to.insert(to.end(), more.begin(), more.end()); }

Bytes Record(const CPrivateImageEngine& e) {
  LHandleStream s(LStream::kBigEndian);
  e.write(s);
  return All(s);
}

// Reads a record into the engine from a stream over the bytes.
void ReadInto(CPrivateImageEngine& e, const Bytes& bytes, SInt32* endMarker = nullptr) {
  LHandleStream s(LStream::kBigEndian);
  if (!bytes.empty()) s.WriteData(bytes.data(), SInt32(bytes.size()));
  s.SetMarker(0, LStream::kFromStart);
  e.read(s);
  if (endMarker) *endMarker = s.GetMarker();
}

CTile* GreyTile(SInt32 w, SInt32 h) {
  SPixelInfo s = PlanarInfo(kImageModeGrayScale, 1, w, h);
  auto* t = new CTile(s, nullptr);
  for (SInt32 i = 0; i < s.planeBytes; ++i) t->buffer()[i] = static_cast<unsigned char>(i * 7);
  return t;
}

CPath* Triangle() {
  auto* p = new CPath();
  p->MoveTo(1, 1);
  p->LineTo(9, 1);
  p->LineTo(5, 7);
  p->CloseSubPath();
  return p;
}

class EngineStream : public ::testing::Test {
protected:
  EngineStream() { engine.Initialise(PlanarInfo(kImageModeRGBColor, 3, 40, 30), 0); }

  // The bytes the engine writes before its own fields.
  Bytes Prefix(const CPrivateImageEngine& e) const {
    LHandleStream s(LStream::kBigEndian);
    e.CPixelEngine::write(s);
    e.ScratchObj::write(s);
    return All(s);
  }

  CImageLayer* AddImageLayer(CImageEngine& e) {
    auto* layer = new CImageLayer(&e, CRect(2, 3, 12, 23), 0, false);
    e.AppendLayer(layer);
    return layer;
  }

  // An engine holding one layer of every kind, an alpha channel, paths and
  // patterns.
  void FillWithEveryKind(CImageEngine& e) {
    CImageLayer* bottom = AddImageLayer(e);
    const CLayerID after = bottom->GetLayerID();
    CLayerID id;
    e.AddLevelsLayer(after, id);
    levelRecordArray levels;
    levels.records[1] = levelRecord{5, 250, 3, 252, 140};
    e.SetLayerLevels(id, &levels);
    e.AddCurveLayer(after, id);
    e.AddBrightnessContrastLayer(after, id, 12, -34);
    e.AddColorBalanceLayer(after, id);
    ColourBalance balance;
    balance.midtones.magentaGreen = 44;
    e.SetLayerColorBalance(id, balance);
    e.AddHueLayer(after, id);
    CHueSettings hue;
    hue.SetMaster(30, -10, 5);
    e.SetLayerHueSaturationAdjustment(id, hue);
    e.AddColorMixingLayer(after, id);
    e.AddSelectiveColorLayer(after, id);
    e.AddThreshholdLayer(after, id, 77);
    e.AddInvertLayer(after, id);
    e.AddPosterizeLayer(after, id, 6);
    e.AddSolidColorLayer(after, id, Ink(1, 2, 3, 0, kDisplayRGBColorMode));

    auto* pattern = new CPatternAdjustmentLayer(&e);
    pattern->SetPattern(L"Grid", "grid");
    pattern->SetScale(2.0);
    e.AppendLayer(pattern);
    auto* gradient = new CGradientAdjustmentLayer(&e);
    e.AppendLayer(gradient);
    auto* shape = new CShapeLayer(&e);
    shape->SetPath(Triangle());
    e.AppendLayer(shape);
    auto* filter = new CPhotoFilterAdjustmentLayer(&e);
    PhotoFilter* record = new PhotoFilter();
    record->density = 70;
    filter->SetPhotoFilter(record);
    record->Release();
    e.AppendLayer(filter);
    e.AddAliasLayer(after, CPoint(4, -2), CRect(0, 0, 5, 5), 3);

    e.AddAlphaChannel();
    e.AddClippingPath(Triangle(), "Outline");
    e.StorePattern(L"Grid", "grid", GreyTile(10, 4));
    e.StorePattern(L"Empty", "empty", nullptr);
  }

  CImageEngine engine;
};

TEST_F(EngineStream, RecordBytesAfterThePixelEngineAndStore) {
  CImageLayer* layer = AddImageLayer(engine);
  Bytes expected = Prefix(engine);
  Append(expected, Hex("43505448 00000000 57524B31 00000000 4D4C4549 00000001"));
  LHandleStream l(LStream::kBigEndian);
  layer->write(l);
  Append(expected, All(l));
  Append(expected, Hex("4143484D 00000000 5041545A 50545A31 00000000 47414E47 00000087 0000001E"));
  EXPECT_EQ(expected, Record(engine));
}

// A cache file whose saved block does not begin with 'CBZA' is no engine's:
// it is refused, and the engine leaves the registry of live engines.
TEST_F(EngineStream, ACacheFileWithoutTheMarkerIsRefused) {
  const std::string path = ::testing::TempDir() + "/engine_stream_bad_marker";
  std::remove(path.c_str());
  FSSpec fs{};
  tbfiles::PathToSpec(path, &fs);
  const CFileSpec spec(fs);
  {
    CImageEngine writer;
    writer.Initialise(spec);
    LHandleStream block(LStream::kBigEndian);
    block << UInt32(0x43425A42u) << UInt32(0);  // 'CBZB', then a count
    writer.SaveHeader(block);
  }
  CImageEngine back;
  ASSERT_TRUE(CPrivateImageEngine::IsRegistered(&back));
  EXPECT_EQ("Initialise:Bad header marker", ThrownText([&] { back.Initialise(spec); }));
  EXPECT_FALSE(CPrivateImageEngine::IsRegistered(&back));
  EXPECT_FALSE(back.FetchedFromCache());
  EXPECT_EQ(0, back.GetLayerCount());
  std::remove(path.c_str());
}

// The record names channel areas of the store's disk cache, so a whole
// engine goes back through its cache file: Save, then Initialise over the
// same file.
TEST_F(EngineStream, EveryKindSavedAndRestoredFromTheDiskCache) {
  const std::string path = ::testing::TempDir() + "/engine_stream_cache";
  std::remove(path.c_str());
  FSSpec fs{};
  tbfiles::PathToSpec(path, &fs);
  const CFileSpec spec(fs);
  Bytes written;
  std::vector<SInt32> types;
  std::vector<std::string> classes;
  SInt32 alphaKey = 0;
  {
    CImageEngine saved;
    saved.Initialise(spec);  // a new cache file: the engine stays empty
    EXPECT_EQ(0, saved.GetLayerCount());
    saved.Initialise(PlanarInfo(kImageModeRGBColor, 3, 40, 30), 0);
    FillWithEveryKind(saved);
    written = Record(saved);
    for (const CLayer* layer : saved.Layers()) {
      types.push_back(layer->Type());
      classes.push_back(typeid(*layer).name());
    }
    alphaKey = saved.GetAlphaChannelKey(0);
    saved.Save();
  }
  CImageEngine back;
  back.Initialise(spec);
  EXPECT_TRUE(back.FetchedFromCache());
  EXPECT_EQ(40, back.width());
  EXPECT_EQ(30, back.height());
  EXPECT_EQ(kImageModeRGBColor, back.mode());
  ASSERT_EQ(17, back.GetLayerCount());
  size_t i = 0;
  for (const CLayer* layer : back.Layers()) {
    EXPECT_EQ(types[i], layer->Type()) << i;
    EXPECT_EQ(classes[i], typeid(*layer).name()) << i;
    ++i;
  }
  EXPECT_EQ(1, back.GetAlphaCount());
  EXPECT_EQ(alphaKey, back.GetAlphaChannelKey(0));
  EXPECT_EQ(2, back.CountPatterns());
  ASSERT_NE(nullptr, back.FindPatternByID("grid"));
  EXPECT_NE(nullptr, back.FindPatternByID("grid")->GetTile());
  EXPECT_EQ(1, back.GetClippingPathCount());
  EXPECT_EQ(135, back.GetGlobalAngle());
  EXPECT_EQ(30, back.GetGlobalAltitude());
  // Settings, channels, paths and alias come back as they were: the
  // restored engine writes the same record.
  EXPECT_EQ(written, Record(back));

  // The alias shows the bottom layer of the engine it was read into.
  const CLayer* alias = back.Layers().back();
  ASSERT_TRUE(alias->IsAlias());
  EXPECT_EQ(back.BackgroundLayerID(), alias->TargetLayerID());
  EXPECT_EQ(4.0, static_cast<const CAliasImageLayer*>(alias)->Offset().x);
  // Settings through the engine's own operations.
  SInt32 brightness = 0, contrast = 0;
  for (const CLayer* layer : back.Layers())
    if (layer->Type() == CLayer::kBrightnessLayer)
      back.GetLayerBrightnessAndContrast(layer->GetLayerID(), brightness, contrast);
  EXPECT_EQ(12, brightness);
  EXPECT_EQ(-34, contrast);
  std::remove(path.c_str());
}

TEST_F(EngineStream, GlobalLightIsOptional) {
  AddImageLayer(engine);
  Bytes written = Record(engine);
  // Angle 90, altitude 45 in place of 135 and 30.
  Bytes changed = written;
  const Bytes light = Hex("0000005A 0000002D");
  std::copy(light.begin(), light.end(), changed.end() - 8);
  CImageEngine a;
  ReadInto(a, changed);
  EXPECT_EQ(90, a.GetGlobalAngle());
  EXPECT_EQ(45, a.GetGlobalAltitude());

  // A record ending after the patterns keeps the engine's light.
  Bytes shortRecord(changed.begin(), changed.end() - 12);
  CImageEngine b;
  ReadInto(b, shortRecord);
  EXPECT_EQ(135, b.GetGlobalAngle());
  EXPECT_EQ(30, b.GetGlobalAltitude());

  // Exactly 11 bytes beginning with 'GANG' are not the global light.
  Bytes eleven = shortRecord;
  Append(eleven, Hex("47414E47 0000005A 000000"));
  CImageEngine c;
  SInt32 end = 0;
  ReadInto(c, eleven, &end);
  EXPECT_EQ(135, c.GetGlobalAngle());
  EXPECT_EQ(SInt32(shortRecord.size()), end);
}

TEST_F(EngineStream, Refusals) {
  CImageLayer* layer = AddImageLayer(engine);
  const Bytes prefix = Prefix(engine);
  LHandleStream l(LStream::kBigEndian);
  layer->write(l);
  const Bytes layerBytes = All(l);

  // An unknown layer kind.
  Bytes unknown = prefix;
  Append(unknown, Hex("43505448 00000000 57524B31 00000000 4D4C4549 00000001 58585858"));
  Append(unknown, Bytes(layerBytes.begin() + 4, layerBytes.end()));
  CImageEngine a;
  EXPECT_EQ("CreateLayerFromStream:unhandled layer type in stream", ThrownText([&] { ReadInto(a, unknown); }));

  // Wrong markers end reading with code -1.
  Bytes badPaths = prefix;
  Append(badPaths, Hex("43505449 00000000"));
  CImageEngine b;
  try {
    ReadInto(b, badPaths);
    ADD_FAILURE() << "a wrong path marker was read";
  } catch (const CException& e) {
    EXPECT_EQ(-1, e.error());
    EXPECT_STREQ("Expecting a clipping path flag here", e.what());
  }

  // More than 32 alpha keys are refused before any key is read: the
  // record ends at the count.
  Bytes alphas = prefix;
  Append(alphas, Hex("43505448 00000000 57524B31 00000000 4D4C4549 00000000 4143484D 00000021"));
  CImageEngine c;
  EXPECT_EQ("alpha count above the 32 alpha channels an engine keeps", ThrownText([&] { ReadInto(c, alphas); }));
  Bytes negative = prefix;
  Append(negative, Hex("43505448 00000000 57524B31 00000000 4D4C4549 00000000 4143484D FFFFFFFF"));
  EXPECT_EQ("alpha cound bad", ThrownText([&] { ReadInto(c, negative); }));

  // A layer whose record ends early is freed (the sanitizer's leak check
  // would see it) and the failure passes on.
  Bytes cut = prefix;
  Append(cut, Hex("43505448 00000000 57524B31 00000000 4D4C4549 00000001"));
  Append(cut, Bytes(layerBytes.begin(), layerBytes.begin() + 40));
  CImageEngine d;
  EXPECT_THROW(ReadInto(d, cut), CException);
  EXPECT_EQ(0, d.GetLayerCount());

  // An alias whose source position names no layer of the record.
  CImageEngine e;
  e.Initialise(PlanarInfo(kImageModeRGBColor, 3, 40, 30), 0);
  CImageLayer* target = AddImageLayer(e);
  e.AddAliasLayer(target->GetLayerID(), CPoint(1, 1), CRect(0, 0, 2, 2), 0);
  Bytes alias = Record(e);
  const Bytes tag = Hex("414C5331 00000000");  // 'ALS1', position 0
  auto at = std::search(alias.begin(), alias.end(), tag.begin(), tag.end());
  ASSERT_NE(alias.end(), at);
  at[7] = 5;
  CImageEngine f;
  EXPECT_EQ("alias layer source not in stream", ThrownText([&] { ReadInto(f, alias); }));
}

}  // namespace

}  // namespace engine_stream_test
