// The import of layered documents into the image engine: its answers over
// documents laid out by hand, and ImageMagick documents whose layer and
// composite pixels python3-psd-tools reads alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "PSTestBytes.h"
#include "common/OutsideTools.h"
#include "engine/CImageLayer.h"
#include "engine/CPrivateImageEngine.h"
#include "foundation/CException.h"
#include "foundation/LHandleStream.h"
#include "photoshop/CPhotoshopImageFile.h"
#include "pixels/CTile.h"

namespace import_test {

using namespace pstest;

namespace {

std::vector<unsigned char> Hex(const std::string& h) {
  std::vector<unsigned char> v;
  for (size_t i = 0; i + 1 < h.size(); i += 2)
    v.push_back(static_cast<unsigned char>(std::stoi(h.substr(i, 2), nullptr, 16)));
  return v;
}

Bytes Document(UInt32 channels, UInt32 rows, UInt32 columns, UInt32 mode, const Bytes& layers, bool composite) {
  Bytes d;
  d.key("8BPS").u16(1).fill(6).u16(channels).u32(rows).u32(columns).u16(8).u16(mode);
  d.u32(0).u32(0).u32(UInt32(layers.size())).raw(layers);
  if (composite) {
    d.u16(0);
    for (UInt32 i = 0; i < channels * rows * columns; ++i) d.u8(i & 0xFF);
  }
  return d;
}

// A section of `n` plain 2 x 2 layers of three raw channels, each layer's
// blocks as given.
Bytes Layers(SInt32 n, const Bytes& blocks = Bytes()) {
  Bytes records;
  records.u16(UInt16(n));
  for (SInt32 i = 0; i < n; ++i)
    records.raw(Record(0, 0, 2, 2, {{0, 6}, {1, 6}, {2, 6}}, "norm", 255, 0, 0, Extra("L" + std::to_string(i), blocks)));
  for (SInt32 i = 0; i < n; ++i)
    for (int c = 0; c < 3; ++c) records.u16(0).u8(UInt32(i)).u8(UInt32(c)).u8(9).u8(9);
  Bytes section;
  section.u32(UInt32(records.size())).raw(records).u32(0);
  return section;
}

CLayer* LayerAt(CImageEngine& engine, SInt32 index) {
  auto it = engine.Layers().begin();
  std::advance(it, index);
  return *it;
}

std::vector<unsigned char> LayerChannel(CImageEngine& engine, SInt32 layerIndex, SInt32 channel, SInt32 w, SInt32 h) {
  const CLayerID id = LayerAt(engine, layerIndex)->GetLayerID();
  auto* layer = dynamic_cast<CImageLayer*>(engine.FindImageLayer(id));
  if (!layer) return {};
  LStream* out = nullptr;
  if (layer->GetChannelPixels(CRect(0, 0, h, w), channel, &out, w, 0) != kIENoError || !out) return {};
  std::unique_ptr<LStream> owned(out);
  std::vector<unsigned char> v(size_t(w * h));
  out->SetMarker(0, LStream::kFromStart);
  out->ReadData(v.data(), SInt32(v.size()));
  return v;
}

int sCalls = 0;
int sCancelAt = 0;
bool CancelOnCall(SInt32, SInt32) { return ++sCalls >= sCancelAt; }

}  // namespace

TEST(Import, AnswersOverHandMadeDocuments) {
  struct Case {
    const char* what;
    Bytes document;
    bool compositeOnly;
    SInt32 answer;
    SInt32 layers;
  };
  const Bytes nvrt = Bytes().block("nvrt", Bytes());
  const Bytes blnc = Bytes().block("blnc", Bytes().fill(28));
  const Case cases[] = {
      {"renderable layers", Document(3, 2, 2, 3, Layers(2), true), false, 0, 2},
      {"composite asked for", Document(3, 2, 2, 3, Layers(2), true), true, 1, 1},
      {"composite asked for, none there", Document(3, 2, 2, 3, Layers(2), false), true, -1, 0},
      {"a layer the engine cannot render", Document(3, 2, 2, 3, Layers(1, Bytes().block("levl", Bytes().fill(292))), true), false, 1, 1},
      {"not renderable, no composite", Document(3, 2, 2, 3, Layers(1, Bytes().block("levl", Bytes().fill(292))), false), false, -2, 0},
      {"40 channels", Document(40, 2, 2, 3, Layers(1), true), false, -3, 0},
      {"CMYK with colour balance", Document(4, 2, 2, 4, Layers(1, blnc), true), false, 2, 1},
      {"no layers", Document(3, 2, 2, 3, Bytes(), true), false, 0, 1},
      {"invert adjustment renders no layer kind refused", Document(3, 2, 2, 3, Layers(1, nvrt), true), false, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Source src(c.document);
    CPhotoshopImageFile file(*src.stream);
    CImageEngine engine;
    EXPECT_EQ(engine.ImportPhotoshopDocument(file, 72, c.compositeOnly), c.answer);
    EXPECT_EQ(engine.GetLayerCount(), c.layers);
  }
}

TEST(Import, LayersPixelsCancelAndHalfResolution) {
  Source src(Document(3, 2, 2, 3, Layers(3), true));
  CPhotoshopImageFile file(*src.stream);
  {
    CImageEngine engine;
    ASSERT_EQ(engine.ImportPhotoshopDocument(file, 72, false), 0);
    ASSERT_EQ(engine.GetLayerCount(), 3);
    // Layer i, channel c holds i, c, 9, 9.
    EXPECT_EQ(LayerChannel(engine, 2, 1, 2, 2), (std::vector<unsigned char>{2, 1, 9, 9}));
    // A second import releases what the first made.
    ASSERT_EQ(engine.ImportPhotoshopDocument(file, 72, false), 0);
    EXPECT_EQ(engine.GetLayerCount(), 3);
  }
  {
    // Each of a layer's three channels reports once as it loads: the fourth
    // report is the first of the second layer.  A stop asked for there ends
    // the import with the two layers made so far.
    CImageEngine engine;
    sCalls = 0;
    sCancelAt = 4;
    engine.SetProgressProc(CancelOnCall);
    EXPECT_EQ(engine.ImportPhotoshopDocument(file, 72, false), -1);
    EXPECT_EQ(engine.GetLayerCount(), 2);
    EXPECT_EQ(sCalls, 4);
  }
  {
    // A stop in the middle of the first layer's channels.
    CImageEngine engine;
    sCalls = 0;
    sCancelAt = 2;
    engine.SetProgressProc(CancelOnCall);
    EXPECT_EQ(engine.ImportPhotoshopDocument(file, 72, false), -1);
    EXPECT_EQ(engine.GetLayerCount(), 1);
    EXPECT_EQ(sCalls, 2);
  }
  {
    Source big(Document(3, 12, 16, 3, Layers(1), true));
    CPhotoshopImageFile half(*big.stream);
    CImageEngine engine;
    ASSERT_EQ(engine.ImportPhotoshopDocument(half, 36, false), 0);
    EXPECT_EQ(engine.width(), 8);
    EXPECT_EQ(engine.height(), 6);
    LayerInfo info;
    half.GetLayerInfo(info, 0);
    EXPECT_EQ(info.bounds, CRect(0, 0, 1, 1));
  }
}

TEST(Import, ImageMagickDocumentsGiveWhatPsdToolsReads) {
  KELVANE_REQUIRE_TOOL(testsupport::HavePsdTools(), "python3-psd-tools");
  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("convert"), "ImageMagick");
  const std::string path = ::testing::TempDir() + "/psimport.psd";
  int status = 0;
  const std::string text =
      testsupport::RunCapture(testsupport::SystemPython() + " " KELVANE_DOCUMENT_SCRIPT " " + path + " RLE", &status);
  ASSERT_EQ(status, 0) << text;
  std::ifstream in(path, std::ios::binary);
  Bytes bytes;
  bytes.b.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  Source src(bytes);
  CPhotoshopImageFile file(*src.stream);
  std::istringstream lines(text);
  std::string word, r, g, b;
  SInt32 w = 0, h = 0, channels = 0, packing = 0;
  lines >> word >> w >> h >> channels >> packing >> word >> r >> g >> b;
  {
    CImageEngine engine;
    ASSERT_EQ(engine.ImportPhotoshopDocument(file, 72, true), 1);
    ASSERT_EQ(engine.GetLayerCount(), 1);
    EXPECT_EQ(LayerChannel(engine, 0, 0, w, h), Hex(r));
    EXPECT_EQ(LayerChannel(engine, 0, 2, w, h), Hex(b));
  }
  CImageEngine engine;
  ASSERT_EQ(engine.ImportPhotoshopDocument(file, 72, false), 0);
  SInt32 index = 0;
  while (lines >> word) {
    std::string name;
    SInt32 left = 0, top = 0, right = 0, bottom = 0;
    lines >> name >> left >> top >> right >> bottom >> r >> g >> b;
    ASSERT_LT(index, engine.GetLayerCount());
    std::string got;
    LayerAt(engine, index)->GetName(got);
    EXPECT_EQ(got, name);
    EXPECT_EQ(LayerAt(engine, index)->Bounds(), CRect(top, left, bottom, right));
    EXPECT_EQ(LayerChannel(engine, index, 1, right - left, bottom - top), Hex(g)) << name;
    ++index;
  }
  EXPECT_EQ(index, 2);
}

namespace {

// A 6 x 4 RGB document whose one layer the engine cannot render (a levels
// adjustment), with a raw composite of three planes and no matte: sample
// of plane p at (x, y) = 50 + 6y + x + 2p, 50 to 77.
Bytes UnrenderableDocument() {
  Bytes d;
  d.key("8BPS").u16(1).fill(6).u16(3).u32(4).u32(6).u16(8).u16(3);
  const Bytes layers = Layers(1, Bytes().block("levl", Bytes().fill(292)));
  d.u32(0).u32(0).u32(UInt32(layers.size())).raw(layers);
  d.u16(0);
  for (UInt32 p = 0; p < 3; ++p)
    for (UInt32 y = 0; y < 4; ++y)
      for (UInt32 x = 0; x < 6; ++x) d.u8(50 + 6 * y + x + 2 * p);
  return d;
}

// The engine's whole composite: each plane's samples, then the opacity.
std::vector<unsigned char> Rendered(CImageEngine& engine, std::vector<unsigned char>* opacity) {
  CTile tile(engine.info(), nullptr);
  engine.GetTile(&tile);
  std::vector<unsigned char> planes;
  const SInt32 w = engine.width(), h = engine.height();
  for (SInt32 p = 0; p < 3; ++p)
    for (SInt32 y = 0; y < h; ++y)
      for (SInt32 x = 0; x < w; ++x) planes.push_back(tile.buffer()[p * tile.planeBytes() + y * tile.rowBytes() + x]);
  if (opacity) {
    const unsigned char* map = tile.makeOpacityMap(false);
    for (SInt32 y = 0; y < h; ++y)
      for (SInt32 x = 0; x < w; ++x) opacity->push_back(map[y * tile.getOpacityMapRowbytes() + x]);
  }
  return planes;
}

}  // namespace

TEST(Import, ACompositeWithoutMatteRendersOpaque) {
  Source src(UnrenderableDocument());
  CPhotoshopImageFile file(*src.stream);
  CImageEngine engine;
  ASSERT_EQ(engine.ImportPhotoshopDocument(file, 72, false), 1);
  ASSERT_EQ(engine.GetLayerCount(), 1);
  ASSERT_EQ(engine.width(), 6);
  ASSERT_EQ(engine.height(), 4);
  // The composite layer is opaque: the render is the document's composite
  // (normal blend of an opaque layer), not the background.
  std::vector<unsigned char> expected;
  for (SInt32 p = 0; p < 3; ++p)
    for (SInt32 i = 0; i < 24; ++i) expected.push_back(static_cast<unsigned char>(50 + i + 2 * p));
  std::vector<unsigned char> opacity;
  EXPECT_EQ(Rendered(engine, &opacity), expected);
  EXPECT_EQ(opacity, std::vector<unsigned char>(24, 255));
  // The layer's matte says the same.
  EXPECT_EQ(LayerChannel(engine, 0, -1, 6, 4), std::vector<unsigned char>(24, 255));
}

TEST(Import, AStopWhileTheCompositeLoadsAnswersMinusOne) {
  Source src(UnrenderableDocument());
  CPhotoshopImageFile file(*src.stream);
  CImageEngine engine;
  sCalls = 0;
  sCancelAt = 1;
  engine.SetProgressProc(CancelOnCall);
  EXPECT_EQ(engine.ImportPhotoshopDocument(file, 72, false), -1);
  // The composite layer holds the one row loaded; nothing more was read.
  EXPECT_EQ(engine.GetLayerCount(), 1);
  EXPECT_EQ(sCalls, 1);
}

TEST(Import, TheDiskCacheIsMadeRoomForOneFullChannel) {
  // A 100 x 100 RGB document: one channel is 100 x 100 bytes.  The cache
  // file is made 516 + 10000 bytes long before any channel is placed, so
  // the first channel's area starts at the next multiple of 512 after it:
  // 10516 -> 10752.
  Source src(Document(3, 100, 100, 3, Bytes(), true));
  CPhotoshopImageFile file(*src.stream);
  CImageEngine engine;
  ASSERT_EQ(engine.ImportPhotoshopDocument(file, 72, false), 0);
  auto* layer = dynamic_cast<CImageLayer*>(engine.FindImageLayer(engine.GetLayerID(0)));
  ASSERT_TRUE(layer);
  SInt32 first = INT32_MAX;
  for (SInt32 c = 0; c < layer->Channels(); ++c)
    first = std::min(first, engine.ChannelStore().GetChannelPositionInStream((*layer)[c]));
  EXPECT_EQ(first, 10752);
}

}  // namespace import_test
