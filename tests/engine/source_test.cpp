// Engines made from pixel sources: size and alpha channels from the
// source, placement by the matrix, a resolution change through the
// resampling path, a grey source in a channel colour, progress out of 100
// and a cancel at the first tile, and the refusal of sources with more
// than 32 extra planes.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "LayerTestSupport.h"
#include "engine/CImageLayer.h"
#include "engine/CPrivateImageEngine.h"
#include "engine/CIEPath.h"
#include "paths/CPath.h"
#include "foundation/CException.h"
#include "pixels/CTile.h"
#include "toolbox/testing.h"

namespace source_test {

using enginetest::PlanarInfo;

namespace {

using Source = enginetest::PlanarSource;

std::vector<unsigned char> ChannelBytes(CImageEngine& e, SInt32 key, SInt32 w, SInt32 h) {
  std::vector<unsigned char> out(size_t(w * h));
  EXPECT_EQ(kIENoError, e.ChannelStore().GetChannelFromRect(out.data(), w * h, CRect(0, 0, h, w), w, key));
  return out;
}

class SourceTest : public ::testing::Test {
protected:
  void SetUp() override { tbtest::Reset(); }
  void TearDown() override { tbtest::Reset(); }
};

TEST_F(SourceTest, InitialiseTakesSizeModeAlphaAndPixels) {
  SPixelInfo info = PlanarInfo(kImageModeRGBColor, 4, 20, 12);  // three primaries and one alpha
  Source source(info);
  CImageEngine e;
  e.Initialise(&source, CMatrix(), nullptr);
  EXPECT_EQ(20, e.width());
  EXPECT_EQ(12, e.height());
  EXPECT_EQ(kImageModeRGBColor, e.mode());
  EXPECT_EQ(1, e.GetAlphaCount());
  ASSERT_EQ(1, e.GetLayerCount());
  EXPECT_EQ(e.BackgroundLayerID(), e.GetCurrentLayer());
  auto* layer = dynamic_cast<CImageLayer*>(e.FindLayer(e.GetCurrentLayer()));
  ASSERT_TRUE(layer);
  for (int p = 0; p < 3; ++p) {
    const std::vector<unsigned char> bytes = ChannelBytes(e, (*layer)[p], 20, 12);
    for (int y = 0; y < 12; ++y)
      for (int x = 0; x < 20; ++x) ASSERT_EQ(source.value(p, x, y), bytes[size_t(y * 20 + x)]) << p;
  }
  const std::vector<unsigned char> alpha = ChannelBytes(e, e.GetAlphaChannelKey(0), 20, 12);
  EXPECT_EQ(source.value(3, 7, 5), alpha[5 * 20 + 7]);
}

TEST_F(SourceTest, MoreThan32ExtraPlanesAreRefusedBeforeAnyAlphaKey) {
  Source source(PlanarInfo(kImageModeRGBColor, 36, 4, 4));
  CImageEngine e;
  EXPECT_THROW(e.Initialise(&source, CMatrix(), nullptr), CException);
  EXPECT_EQ(0, e.GetAlphaCount());
  EXPECT_EQ(0, e.GetLayerCount());
  EXPECT_EQ(0, e.ChannelStore().ChannelCount());
}

// A source with two named clipping paths and one whose name cannot be had.
class PathSource : public enginetest::PlanarSource {
public:
  explicit PathSource(const SPixelInfo& s) : PlanarSource(s) {
    for (int i = 0; i < 3; ++i) {
      auto* p = new CPath();
      p->MoveTo(i, i);
      p->LineTo(10 + i, i);
      p->LineTo(10 + i, 5 + i);
      p->CloseSubPath();
      paths.push_back(p);
    }
  }
  ~PathSource() override {
    for (CPath* p : paths) p->Release();
  }
  SInt32 GetClippingPathCount() const override { return SInt32(paths.size()); }
  CPath* GetClippingPath(SInt32 index) const override { return paths[size_t(index)]; }
  SInt32 GetClippingPathName(SInt32 index, std::string& name) const override {
    if (index == 1) return 3;
    name = index == 0 ? "Outline" : "Inner";
    return 0;
  }
  std::vector<CPath*> paths;
};

TEST_F(SourceTest, TheSourcesClippingPathsComeWithIt) {
  PathSource source(PlanarInfo(kImageModeRGBColor, 3, 20, 12));
  CImageEngine e;
  e.Initialise(&source, CMatrix(), nullptr);
  // Named paths of the engine, hidden, with ids of their own; the path
  // whose name cannot be had is left out.
  ASSERT_EQ(2, e.GetClippingPathCount());
  std::string name;
  EXPECT_EQ(0, e.GetClippingPathName(0, name));
  EXPECT_EQ("Outline", name);
  EXPECT_EQ(0, e.GetClippingPathName(1, name));
  EXPECT_EQ("Inner", name);
  EXPECT_EQ(-1, e.GetCurrentClippingPathIndex());
  EXPECT_FALSE(e.GetClippingPathRecord(0)->IsVisible());
  EXPECT_NE(e.GetClippingPathRecord(0)->GetPathID(), e.GetClippingPathRecord(1)->GetPathID());
  // Copies: the source's paths stay the source's.
  EXPECT_NE(e.GetClippingPath(0), source.paths[0]);
  CRect r;
  e.GetClippingPath(1)->Bounds(r);
  EXPECT_DOUBLE_EQ(2, r.left);
  EXPECT_DOUBLE_EQ(12, r.right);
  // The layer made from the source carries all three.
  CLayer* layer = e.FindLayer(e.GetCurrentLayer());
  ASSERT_TRUE(layer);
  EXPECT_EQ(3, layer->GetClippingPathCount());
}

TEST_F(SourceTest, GreyInARedChannelColourShowsRed) {
  Source grey(PlanarInfo(kImageModeGrayScale, 1, 16, 16));
  grey.value = [](int, int x, int y) { return static_cast<unsigned char>(y * 16 + x); };
  grey.AddChannelRecord("Red", CColorInfo(255, 0, 0), 1.0, false, -1);
  CImageEngine e;
  e.Initialise(PlanarInfo(kImageModeRGBColor, 3, 16, 16), 0);
  CMatrix identity;
  const CLayerID id = e.AddLayer(&grey, identity, 0, nullptr);
  auto* layer = dynamic_cast<CImageLayer*>(e.FindLayer(id));
  ASSERT_TRUE(layer);
  const std::vector<unsigned char> r = ChannelBytes(e, (*layer)[0], 16, 16);
  const std::vector<unsigned char> g = ChannelBytes(e, (*layer)[1], 16, 16);
  const std::vector<unsigned char> b = ChannelBytes(e, (*layer)[2], 16, 16);
  for (int i = 0; i < 256; ++i) {
    ASSERT_EQ(255, r[size_t(i)]);
    ASSERT_EQ(i, g[size_t(i)]);
    ASSERT_EQ(i, b[size_t(i)]);
  }
}

TEST_F(SourceTest, PlacementAndResolution) {
  CImageEngine e;
  e.Initialise(PlanarInfo(kImageModeRGBColor, 3, 100, 100), 0);
  Source source(PlanarInfo(kImageModeRGBColor, 3, 40, 20));
  CMatrix moved(1, 0, 0, 1, 10.5, -3.5);
  const CLayerID id = e.AddLayer(&source, moved, 0, nullptr);
  const CRect b = e.FindLayer(id)->Bounds();
  EXPECT_EQ(11, b.left);
  EXPECT_EQ(-4, b.top);
  EXPECT_EQ(51, b.right);
  EXPECT_EQ(16, b.bottom);
  // 300 dpi into a 150 dpi engine: half the size, a flat source stays flat.
  SPixelInfo fine = PlanarInfo(kImageModeRGBColor, 3, 40, 20);
  fine.dpi = 300;
  Source sharp(fine);
  sharp.value = [](int p, int, int) { return static_cast<unsigned char>(50 + p * 70); };
  CImageEngine half;
  SPixelInfo coarse = PlanarInfo(kImageModeRGBColor, 3, 100, 100);
  coarse.dpi = 150;
  half.Initialise(coarse, 0);
  CMatrix identity;
  const CLayerID small = half.AddLayer(&sharp, identity, 0, nullptr);
  auto* layer = dynamic_cast<CImageLayer*>(half.FindLayer(small));
  ASSERT_TRUE(layer);
  EXPECT_EQ(20, layer->Bounds().Width());
  EXPECT_EQ(10, layer->Bounds().Height());
  for (int p = 0; p < 3; ++p)
    for (unsigned char v : ChannelBytes(half, (*layer)[p], 20, 10)) ASSERT_NEAR(50 + p * 70, v, 1) << p;
}

// The image of an engine, seen through a source that is not an engine: a
// layer made from it goes the way of any other source.
class EngineImage : public CPixelEngine {
public:
  using CPixelEngine::GetTile;
  explicit EngineImage(CImageEngine& e) : CPixelEngine(e.info(), 0), mEngine(e) {
    SetMatrix(CMatrix(e.width(), 0, 0, e.height(), 0, 0));
  }
  void GetTile(CTile* tile) const override { CPixelEngine::GetTile(&mEngine, tile); }
  void SetTileContent(CTile&) override {}

private:
  CImageEngine& mEngine;
};

// A layer placed at an exact scale and a fraction of a pixel on from an
// engine holds what it holds when made from the engine's image through any
// other source: whether the engine's one plain layer is resampled as it is
// or the image is copied first, the layer's colours and matte are the same,
// and an engine whose image is not its current layer as it is (the layer
// moved or hidden, a second layer over it) gives its image, not its layer.
TEST_F(SourceTest, AnEngineIsPlacedAsItsImage) {
  struct Case {
    const char* what;
    std::function<void(CImageEngine&)> make;
  };
  const Case cases[] = {
      {"one plain layer", [](CImageEngine&) {}},
      {"its layer moved", [](CImageEngine& e) { e.MoveLayerTo(e.GetCurrentLayer(), 4, 3); }},
      {"its layer hidden", [](CImageEngine& e) { e.HideLayer(e.GetCurrentLayer()); }},
      {"a second layer over it",
       [](CImageEngine& e) {
         Source top(PlanarInfo(kImageModeRGBColor, 3, 9, 7));
         top.value = [](int p, int x, int) { return static_cast<unsigned char>(200 - 40 * p + x); };
         CMatrix moved(1, 0, 0, 1, 5, 4);
         e.AddLayer(&top, moved, 0, nullptr);
       }},
  };
  for (const Case& c : cases) {
    Source pixels(PlanarInfo(kImageModeRGBColor, 3, 37, 29));
    pixels.value = [](int p, int x, int y) { return static_cast<unsigned char>((p * 70 + x * 23 + y * 41) % 256); };
    CImageEngine engine;
    engine.Initialise(&pixels, CMatrix(), nullptr);
    c.make(engine);
    EngineImage image(engine);
    CMatrix placement(0.61, 0, 0, 0.73, 3.3, 2.6);
    CImageEngine direct, through;
    direct.Initialise(PlanarInfo(kImageModeRGBColor, 3, 60, 50), 0);
    through.Initialise(PlanarInfo(kImageModeRGBColor, 3, 60, 50), 0);
    CMatrix m1 = placement, m2 = placement;
    auto* a = dynamic_cast<CImageLayer*>(direct.FindLayer(direct.AddPlacedLayer(&engine, m1, 0, nullptr)));
    auto* b = dynamic_cast<CImageLayer*>(through.FindLayer(through.AddPlacedLayer(&image, m2, 0, nullptr)));
    ASSERT_TRUE(a && b) << c.what;
    ASSERT_TRUE(a->Bounds() == b->Bounds()) << c.what;
    const SInt32 w = SInt32(a->Bounds().Width()), h = SInt32(a->Bounds().Height());
    EXPECT_EQ(23, w) << c.what;  // [3, 25.87) across: 37 x 0.61 from 3.3
    EXPECT_EQ(22, h) << c.what;  // [2, 23.77) down: 29 x 0.73 from 2.6
    for (int p = 0; p < 3; ++p)
      EXPECT_EQ(ChannelBytes(through, (*b)[p], w, h), ChannelBytes(direct, (*a)[p], w, h)) << c.what << " plane " << p;
    ASSERT_NE(-1, a->GetMatteChannel()) << c.what;
    ASSERT_NE(-1, b->GetMatteChannel()) << c.what;
    EXPECT_EQ(ChannelBytes(through, b->GetMatteChannel(), w, h), ChannelBytes(direct, a->GetMatteChannel(), w, h))
        << c.what;
  }
}

std::vector<std::pair<SInt32, SInt32>> gReports;
bool Record(SInt32 current, SInt32 total) {
  gReports.push_back({current, total});
  return false;
}
bool CancelAtOnce(SInt32, SInt32) { return true; }

TEST_F(SourceTest, ProgressOutOf100AndCancel) {
  SPixelInfo info = PlanarInfo(kImageModeRGBColor, 3, 64, 64);
  Source source(info);
  source.SetMaximumTileWidth(16);
  source.SetMaximumTileHeight(16);
  const SInt32 tiles = source.GetTileCount();
  ASSERT_GT(tiles, 1);
  CImageEngine e;
  e.Initialise(PlanarInfo(kImageModeRGBColor, 3, 64, 64), 0);
  gReports.clear();
  imageengine::ProgressRate rate;
  rate.proc = Record;
  CMatrix identity;
  e.AddLayer(&source, identity, 0, &rate);
  EXPECT_EQ(100, rate.total);
  ASSERT_EQ(size_t(tiles) + 1, gReports.size());
  for (SInt32 i = 0; i < tiles; ++i) EXPECT_EQ(((i + 1) * (100 / tiles)), gReports[size_t(i)].first);
  EXPECT_EQ(100, gReports.back().first);
  // A procedure that answers true stops at the first tile; the new layer stays.
  imageengine::ProgressRate stop;
  stop.proc = CancelAtOnce;
  const SInt32 before = e.GetLayerCount();
  EXPECT_THROW(e.AddLayer(&source, identity, 0, &stop), userCancelledException);
  EXPECT_EQ(before + 1, e.GetLayerCount());
  EXPECT_FALSE(e.Locked());
  EXPECT_EQ("AddLayer:pixelEngine = NULL", enginetest::ThrownText([&] { e.AddLayer(nullptr, identity, 0, nullptr); }));
}

}  // namespace

TEST_F(SourceTest, GreyIntoAnIndexedEngineStoresTheNearestIndexes) {
  // An indexed engine whose palette holds black, white and grey 96; a grey
  // source of 100, 200 and 40 in three columns.  The nearest entries (RGB
  // distance) are 96 (index 2), white (1) and black (0).
  CImageEngine e;
  e.Initialise(PlanarInfo(kImageModeIndexedColor, 1, 3, 2), 0);
  SPaletteInfo palette;
  palette.mType = kImageModeIndexedColor;
  palette.Invalidate();
  const unsigned char entries[3] = {0, 255, 96};
  for (int i = 0; i < 3; ++i) {
    for (int n = 0; n < 3; ++n) palette.mColorTable[n][i] = entries[i];
    palette.SetIndexValid(static_cast<unsigned char>(i), true);
  }
  e.SetColorPalette(palette);
  Source grey(PlanarInfo(kImageModeGrayScale, 1, 3, 2));
  grey.value = [](int, int x, int) { return static_cast<unsigned char>(x == 0 ? 100 : x == 1 ? 200 : 40); };
  CMatrix identity;
  const CLayerID id = e.AddLayer(&grey, identity, 0, nullptr);
  auto* layer = dynamic_cast<CImageLayer*>(e.FindLayer(id));
  ASSERT_TRUE(layer);
  EXPECT_EQ((std::vector<unsigned char>{2, 1, 0, 2, 1, 0}), ChannelBytes(e, (*layer)[0], 3, 2));
}

namespace {

std::vector<std::string> RecordNames(const CImageEngine& e) {
  std::vector<std::string> names;
  for (SInt32 i = 0; i < e.GetChannelIDCount(); ++i) {
    std::string name;
    e.GetChannelName(e.GetChannelID(i), name);
    names.push_back(name);
  }
  return names;
}

}  // namespace

TEST_F(SourceTest, ASpotColourSourceMakesASpotBackgroundLayer) {
  // Two spot planes with their records.
  Source spot(PlanarInfo(kImageModeSpotColor, 2, 6, 4));
  spot.value = [](int p, int x, int y) { return static_cast<unsigned char>(10 + 100 * p + 6 * y + x); };
  spot.AddChannelRecord("Gold", CColorInfo(200, 160, 40), 0.8, true, -1);
  spot.AddChannelRecord("Teal", CColorInfo(0, 128, 128), 0.5, true, -1);
  CImageEngine e;
  e.Initialise(&spot, CMatrix(), nullptr);
  EXPECT_EQ(kImageModeCMYKColor, e.mode());
  // The process channels' default names, then a copy of each spot record.
  EXPECT_EQ((std::vector<std::string>{"Cyan", "Magenta", "Yellow", "Black", "Gold", "Teal"}), RecordNames(e));
  EXPECT_DOUBLE_EQ(0.5, e.GetChannelOpacity(e.GetChannelID(5)));
  EXPECT_TRUE(e.GetChannelSpot(e.GetChannelID(4)));
  // The background layer is a spot layer holding each plane in a spot
  // channel of its own record.
  CLayer* layer = e.FindLayer(e.BackgroundLayerID());
  ASSERT_TRUE(layer);
  EXPECT_TRUE(layer->IsSpotLayer());
  ASSERT_EQ(2, layer->CountSpotChannels());
  EXPECT_EQ(std::string("Teal"), layer->GetSpotChannel(1)->GetName());
  for (int p = 0; p < 2; ++p) {
    const std::vector<unsigned char> bytes = ChannelBytes(e, layer->GetSpotChannelID(p), 6, 4);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 6; ++x) ASSERT_EQ(spot.value(p, x, y), bytes[size_t(y * 6 + x)]) << p;
  }
}

TEST_F(SourceTest, AnEngineTakesTheSourcesChannelRecords) {
  {
    // A CMYK source without records: four records of the default names.
    Source cmyk(PlanarInfo(kImageModeCMYKColor, 4, 5, 3));
    CImageEngine e;
    e.Initialise(&cmyk, CMatrix(), nullptr);
    EXPECT_EQ((std::vector<std::string>{"Cyan", "Magenta", "Yellow", "Black"}), RecordNames(e));
  }
  {
    // An RGB source with an alpha plane whose record names and colours it:
    // the engine keeps that record.
    Source rgb(PlanarInfo(kImageModeRGBColor, 4, 5, 3));
    rgb.AddChannelRecord("Red", CColorInfo(255, 0, 0), 1.0, false, -1);
    rgb.AddChannelRecord("Green", CColorInfo(0, 255, 0), 1.0, false, -1);
    rgb.AddChannelRecord("Blue", CColorInfo(0, 0, 255), 1.0, false, -1);
    rgb.AddChannelRecord("Outline", CColorInfo(20, 200, 30), 0.25, false, -1);
    CImageEngine e;
    e.Initialise(&rgb, CMatrix(), nullptr);
    EXPECT_EQ((std::vector<std::string>{"Red", "Green", "Blue", "Outline"}), RecordNames(e));
    unsigned char r = 0, g = 0, b = 0;
    e.GetChannelColor(e.GetChannelID(3)).GetRGB(r, g, b);
    EXPECT_EQ(20, r);
    EXPECT_EQ(200, g);
    EXPECT_EQ(30, b);
    EXPECT_DOUBLE_EQ(0.25, e.GetChannelOpacity(e.GetChannelID(3)));
    // A layer of a source with an extra plane, above the background, keeps
    // that plane in a spot channel of its own, named by the source.
    Source above(PlanarInfo(kImageModeRGBColor, 4, 5, 3));
    above.value = [](int p, int x, int y) { return static_cast<unsigned char>(p * 50 + y * 5 + x); };
    CMatrix identity;
    const CLayerID id = e.AddLayer(&above, identity, 0, nullptr);
    CLayer* layer = e.FindLayer(id);
    ASSERT_TRUE(layer);
    ASSERT_EQ(1, layer->CountSpotChannels());
    EXPECT_EQ(std::string("Alpha 1"), layer->GetSpotChannel(0)->GetName());
    const std::vector<unsigned char> plane = ChannelBytes(e, layer->GetSpotChannelID(0), 5, 3);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) ASSERT_EQ(above.value(3, x, y), plane[size_t(y * 5 + x)]);
    // The engine's records are the background's.
    EXPECT_EQ(4, e.GetChannelIDCount());
  }
}

}  // namespace source_test
