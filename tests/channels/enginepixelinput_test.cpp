// How an image engine takes pixels in, against the pixels expected from the
// rules: tiles (interleaved and planar, 8 and 16 bits, bitmaps, spot
// colours) into the current layer's channels, extra planes and opacity
// maps; and whole pixel engines into one channel (replacement with its
// depth conversions, intersection, sect and mask combination), plus the
// alpha plane made for indexed and grey tiles.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "ChannelOpsTestSupport.h"
#include "channels/EnginePixelInput.h"
#include "channels/ie_debuggingException.h"
#include "pixels/CTilePixelEngine.h"
#include "toolbox/testing.h"

namespace {

using chantest::Bytes;
using opstest::FakeEngine;
using opstest::FakeLayer;
using opstest::MakeChannel;
using opstest::RandomBytes;

// The value of sample c of pixel (x, y) in the tests' tiles.
UInt8 Value(SInt32 x, SInt32 y, SInt32 c) { return UInt8((x * 7 + y * 13 + c * 61 + 3) & 0xFF); }

// Fills every sample of a tile by its image position: 8-bit samples get
// Value, 16-bit ones Value x 257 + c, bits Value & 1.
void FillTile(CTile& tile, const std::function<UInt8(SInt32, SInt32, SInt32)>& value = Value) {
  const CRect b = tile.bounds();
  const bool interleaved = tile.format() == CPixelInfo::kInterleaved;
  const SInt32 sampleBytes = tile.depth() == 16 ? 2 : 1;
  for (SInt32 p = 0; p < tile.planes(); ++p) {
    for (SInt32 y = 0; y < tile.height(); ++y) {
      unsigned char* row = tile.buffer() + SInt64(y) * tile.rowBytes();
      for (SInt32 x = 0; x < tile.width(); ++x) {
        const UInt8 v = value(SInt32(b.left) + x, SInt32(b.top) + y, p);
        if (tile.depth() == 1) {
          if (v & 1) row[x >> 3] |= UInt8(0x80 >> (x & 7));
          continue;
        }
        unsigned char* s = interleaved ? row + SInt64(x) * tile.colBytes() + p * sampleBytes
                                       : row + SInt64(x) * sampleBytes + SInt64(p) * tile.planeBytes();
        if (sampleBytes == 2) {
          const UInt16 w = UInt16(v * 257 + p);
          std::memcpy(s, &w, 2);
        } else {
          *s = v;
        }
      }
    }
  }
}

// A channel's bytes of the expected image: `value` inside `r` (channel
// pixels), `outside` elsewhere.
Bytes Expected(SInt32 w, SInt32 h, SInt32 depth, const CRect& r, const std::function<UInt32(SInt32, SInt32)>& value,
               UInt8 outside) {
  const SInt32 rowBytes = (w * depth + 7) / 8;
  Bytes b(size_t(rowBytes) * h, outside);
  for (SInt32 y = 0; y < h; ++y) {
    for (SInt32 x = 0; x < w; ++x) {
      if (x < r.left || x >= r.right || y < r.top || y >= r.bottom) continue;
      const UInt32 v = value(x, y);
      UInt8* row = b.data() + size_t(y) * rowBytes;
      if (depth == 8) row[x] = UInt8(v);
      if (depth == 16) std::memcpy(row + 2 * x, &v, 2);
      if (depth == 1) row[x >> 3] = UInt8(v ? (row[x >> 3] | (0x80 >> (x & 7))) : (row[x >> 3] & ~(0x80 >> (x & 7))));
    }
  }
  return b;
}

// A source engine over a tile placed at its bounds, cut into tiles of at
// most the given size.
struct Source {
  Source(const SPixelInfo& s, SInt32 tileWidth, SInt32 tileHeight,
         const std::function<UInt8(SInt32, SInt32, SInt32)>& value = Value)
      : tile(s, nullptr) {
    std::memset(tile.buffer(), 0, size_t(tile.bytes()));
    FillTile(tile, value);
    // The engine's tiles lie where the tile lies.
    engine = std::make_unique<CTilePixelEngine>(&tile);
    engine->SetMinimumTileWidth(1);
    engine->SetMinimumTileHeight(1);
    engine->SetMaximumTileWidth(tileWidth);
    engine->SetMaximumTileHeight(tileHeight);
  }
  CTile tile;
  std::unique_ptr<CTilePixelEngine> engine;
};

class PixelInputTest : public chantest::StoreFixture {
protected:
  void SetUp() override {
    chantest::StoreFixture::SetUp();
    engine = std::make_unique<FakeEngine>(*store, opstest::Planar(kImageModeRGBColor, 3, 40, 30));
    background = &engine->AddLayer(CRect(0, 0, 30, 40), 8);
    for (int i = 0; i < 3; ++i) background->channels.push_back(background->AddChannel(0));
    background->primaries = 3;
    input = std::make_unique<CEnginePixelInput>(*engine);
  }
  // A second layer of 24 x 20, made current.
  FakeLayer& SecondLayer(SInt32 depth = 8) {
    FakeLayer& layer = engine->AddLayer(CRect(3, 4, 23, 28), depth);
    for (int i = 0; i < 3; ++i) layer.channels.push_back(layer.AddChannel(0));
    layer.primaries = 3;
    return layer;
  }
  std::unique_ptr<FakeEngine> engine;
  FakeLayer* background = nullptr;
  std::unique_ptr<CEnginePixelInput> input;
};

TEST_F(PixelInputTest, InterleavedTilesSplitIntoTheLayersChannels) {
  // A tile with a fourth sample, reaching past the layer's right edge.
  engine->alphas.push_back(MakeChannel(*store, 40, 30, 8, Bytes(1200, 9)));
  CTile tile(opstest::Interleaved(kImageModeRGBColor, 4, 30, 12, 1, CRect(5, 20, 0, 0)), nullptr);
  FillTile(tile);
  ASSERT_EQ(0, input->StoreTile(tile));
  const CRect stored(5, 20, 17, 40);
  for (SInt32 c = 0; c < 3; ++c) {
    EXPECT_EQ(Expected(40, 30, 8, stored, [c](SInt32 x, SInt32 y) { return Value(x, y, c); }, 0),
              ChannelBytes(background->channels[size_t(c)]))
        << "channel " << c;
  }
  // The fourth sample went to the engine's alpha channel.
  EXPECT_EQ(Expected(40, 30, 8, stored, [](SInt32 x, SInt32 y) { return Value(x, y, 3); }, 9),
            ChannelBytes(engine->alphas[0]));
  // Without a matte, the tile's opacity map is not stored.
  tile.makeOpacityMap(true);
  input->StoreTile(tile);
  EXPECT_EQ(-1, background->matte);
}

// Three-sample pixels across the whole width of the layer (long enough rows
// for the wide loops and their remainders), each sample to its channel.
TEST_F(PixelInputTest, InterleavedThreeSampleTilesSplitIntoTheLayersChannels) {
  CTile tile(opstest::Interleaved(kImageModeRGBColor, 3, 40, 7, 1, CRect(2, 0, 0, 0)), nullptr);
  FillTile(tile);
  ASSERT_EQ(0, input->StoreTile(tile));
  const CRect stored(2, 0, 9, 40);
  for (SInt32 c = 0; c < 3; ++c) {
    EXPECT_EQ(Expected(40, 30, 8, stored, [c](SInt32 x, SInt32 y) { return Value(x, y, c); }, 0),
              ChannelBytes(background->channels[size_t(c)]))
        << "channel " << c;
  }
}

// A band large enough for its samples to be picked on threads of their
// own: four samples per pixel, three to the layer's channels and the fourth
// to the engine's alpha channel, each byte where the tile had it.
TEST_F(PixelInputTest, LargeInterleavedBandsSplitIntoTheirChannels) {
  const SInt32 w = 700, h = 400;  // planes of 280,000 bytes
  engine = std::make_unique<FakeEngine>(*store, opstest::Planar(kImageModeRGBColor, 3, w, h));
  FakeLayer& layer = engine->AddLayer(CRect(0, 0, h, w), 8);
  for (int i = 0; i < 3; ++i) layer.channels.push_back(layer.AddChannel(0));
  layer.primaries = 3;
  engine->alphas.push_back(MakeChannel(*store, w, h, 8, Bytes(size_t(w) * h, 9)));
  input = std::make_unique<CEnginePixelInput>(*engine);
  CTile tile(opstest::Interleaved(kImageModeRGBColor, 4, w, h, 1, CRect(0, 0, 0, 0)), nullptr);
  FillTile(tile);
  ASSERT_EQ(0, input->StoreTile(tile));
  const CRect all(0, 0, h, w);
  for (SInt32 c = 0; c < 3; ++c) {
    EXPECT_EQ(Expected(w, h, 8, all, [c](SInt32 x, SInt32 y) { return Value(x, y, c); }, 0),
              ChannelBytes(layer.channels[size_t(c)]))
        << "channel " << c;
  }
  EXPECT_EQ(Expected(w, h, 8, all, [](SInt32 x, SInt32 y) { return Value(x, y, 3); }, 9),
            ChannelBytes(engine->alphas[0]));
}

TEST_F(PixelInputTest, InterleavedOpacityMapsGoToAnExistingMatte) {
  FakeLayer& layer = SecondLayer();
  layer.matte = layer.AddChannel(0);
  CTile tile(opstest::Interleaved(kImageModeRGBColor, 3, 10, 6, 1, CRect(2, 3, 0, 0)), nullptr);
  FillTile(tile);
  unsigned char* map = tile.makeOpacityMap(false);
  for (SInt32 y = 0; y < 6; ++y) {
    for (SInt32 x = 0; x < 10; ++x) map[y * tile.getOpacityMapRowbytes() + x] = UInt8(x * 20 + y);
  }
  ASSERT_EQ(0, input->StoreTile(tile));
  EXPECT_EQ(Expected(24, 20, 8, CRect(2, 3, 8, 13), [](SInt32 x, SInt32 y) { return UInt32((x - 3) * 20 + y - 2); }, 0),
            ChannelBytes(layer.matte));
}

TEST_F(PixelInputTest, SixteenBitInterleavedTilesReadBackUnchanged) {
  FakeEngine deep(*store, opstest::Planar(kImageModeRGB48, 3, 100, 8, 2));
  FakeLayer& layer = deep.AddLayer(CRect(0, 0, 8, 100), 16);
  for (int i = 0; i < 3; ++i) layer.channels.push_back(layer.AddChannel(0));
  layer.primaries = 3;
  CEnginePixelInput deepInput(deep);
  CTile tile(opstest::Interleaved(kImageModeRGB48, 3, 100, 8, 2), nullptr);
  FillTile(tile);
  ASSERT_EQ(0, deepInput.StoreTile(tile));
  for (SInt32 c = 0; c < 3; ++c) {
    EXPECT_EQ(Expected(100, 8, 16, CRect(0, 0, 8, 100), [c](SInt32 x, SInt32 y) { return Value(x, y, c) * 257u + c; }, 0),
              ChannelBytes(layer.channels[size_t(c)]));
  }
}

TEST_F(PixelInputTest, ExtraPlanarPlanesGoToAlphaOrSpotChannels) {
  CTile tile(opstest::Planar(kImageModeRGBColor, 4, 12, 9, 1, CRect(1, 2, 0, 0)), nullptr);
  FillTile(tile);
  const CRect at(1, 2, 10, 14);

  // Background layer: the engine's first alpha channel.
  engine->alphas.push_back(MakeChannel(*store, 40, 30, 8, Bytes(1200, 0)));
  ASSERT_EQ(0, input->StoreTile(tile));
  EXPECT_EQ(Expected(40, 30, 8, at, [](SInt32 x, SInt32 y) { return Value(x, y, 3); }, 0),
            ChannelBytes(engine->alphas[0]));
  EXPECT_EQ(Expected(40, 30, 8, at, [](SInt32 x, SInt32 y) { return Value(x, y, 1); }, 0),
            ChannelBytes(background->channels[1]));

  // Another layer: its first spot channel.
  FakeLayer& layer = SecondLayer();
  layer.spots.push_back(layer.AddChannel(0));
  ASSERT_EQ(0, input->StoreTile(tile));
  EXPECT_EQ(Expected(24, 20, 8, at, [](SInt32 x, SInt32 y) { return Value(x, y, 3); }, 0),
            ChannelBytes(layer.spots[0]));

  // A layer without spot channels: the primaries are stored, then the
  // spot index is out of range.
  FakeLayer& third = SecondLayer();
  EXPECT_EQ("GetSpotChannelID:zeroBasedIndex[0] range check error (range= [0:0])",
            opstest::ThrownText([&] { input->StoreTile(tile); }));
  EXPECT_EQ(Expected(24, 20, 8, at, [](SInt32 x, SInt32 y) { return Value(x, y, 2); }, 0),
            ChannelBytes(third.channels[2]));
}

TEST_F(PixelInputTest, GreyPlanarTilesGoThroughTheirTableAndMapsMakeAMatte) {
  FakeEngine grey(*store, opstest::Planar(kImageModeGrayScale, 1, 16, 8));
  FakeLayer& layer = grey.AddLayer(CRect(0, 0, 8, 16), 8);
  layer.channels.push_back(layer.AddChannel(1));
  layer.primaries = 1;
  CEnginePixelInput greyInput(grey);
  CTile tile(opstest::Planar(kImageModeGrayScale, 1, 10, 5, 1, CRect(2, 4, 0, 0)), nullptr);
  FillTile(tile);
  for (SInt32 i = 0; i < 256; ++i) tile.mColorTable[0][i] = UInt8(255 - i);
  unsigned char* map = tile.makeOpacityMap(false);
  std::memset(map, 77, size_t(tile.getOpacityMapRowbytes()) * 5);
  ASSERT_EQ(0, greyInput.StoreTile(tile));
  const CRect at(2, 4, 7, 14);
  EXPECT_EQ(Expected(16, 8, 8, at, [](SInt32 x, SInt32 y) { return UInt32(255 - Value(x, y, 0)); }, 1),
            ChannelBytes(layer.channels[0]));
  // The map made the layer's matte (filled with 0) and went into it.
  EXPECT_EQ(1, layer.mattesMade);
  EXPECT_EQ(Expected(16, 8, 8, at, [](SInt32, SInt32) { return 77u; }, 0), ChannelBytes(layer.matte));
}

TEST_F(PixelInputTest, TilesAreRoutedByModeAndNeedACurrentImageLayer) {
  // Spot tiles: every plane into the current layer's spot channels.
  FakeLayer& layer = SecondLayer();
  layer.spots = {layer.AddChannel(0), layer.AddChannel(0)};
  CTile spot(opstest::Planar(kImageModeSpotColor, 2, 5, 4, 1, CRect(1, 1, 0, 0)), nullptr);
  FillTile(spot);
  input->SetTileContent(spot);
  EXPECT_EQ(0, engine->modeSwitches);
  EXPECT_EQ(Expected(24, 20, 8, CRect(1, 1, 5, 6), [](SInt32 x, SInt32 y) { return Value(x, y, 1); }, 0),
            ChannelBytes(layer.spots[1]));

  // Other tiles are offered to the mode switch first.
  CTile rgb(opstest::Planar(kImageModeRGBColor, 3, 5, 4), nullptr);
  FillTile(rgb);
  input->SetTileContent(rgb);
  EXPECT_EQ(1, engine->modeSwitches);
  EXPECT_EQ(Value(2, 3, 0), ChannelBytes(layer.channels[0])[3 * 24 + 2]);

  layer.imageLayer = false;
  EXPECT_EQ(kIEUnknownLayer, input->StoreTile(rgb));
  EXPECT_EQ("StoreSpotTile:called on non-image layer", opstest::ThrownText([&] { input->StoreSpotTile(spot); }));
  engine->current = nullptr;
  EXPECT_EQ(kIEUnknownLayer, input->StoreSpotTile(spot));
  EXPECT_EQ(nullptr, input->AddAlphaChannelToIndxdTile(&rgb, false, false));
}

TEST_F(PixelInputTest, ASpotTileWithoutAPlaceIsAnError) {
  // Two spot planes for one spot channel: the second plane has no channel
  // and the store says so instead of dropping the tile.
  FakeLayer& layer = SecondLayer();
  layer.spots = {layer.AddChannel(0)};
  CTile spot(opstest::Planar(kImageModeSpotColor, 2, 5, 4, 1, CRect(1, 1, 0, 0)), nullptr);
  FillTile(spot);
  EXPECT_THROW(input->SetTileContent(spot), CException);
  // Without a current layer the tile has nowhere to go.
  engine->current = nullptr;
  EXPECT_EQ("SetTileContent:spot tile not stored (error 4)",
            opstest::ThrownText([&] { input->SetTileContent(spot); }));
}

TEST_F(PixelInputTest, BitmapTilesReplaceExactlyTheirBits) {
  FakeEngine bitmap(*store, opstest::Bitmap(21, 4));
  FakeLayer& layer = bitmap.AddLayer(CRect(0, 0, 4, 21), 1);
  const Bytes original(12, 0xFF);
  layer.channels.push_back(MakeChannel(*store, 21, 4, 1, original));
  CEnginePixelInput bits(bitmap);

  // 13 pixels at the left edge: pixels 0 to 12 change, 13 to 15 keep theirs.
  CTile left(opstest::Bitmap(13, 2, CRect(1, 0, 0, 0)), nullptr);
  std::memset(left.buffer(), 0, size_t(left.bytes()));
  ASSERT_EQ(0, bits.SetBitMapTile(left));
  Bytes expected(original);
  expected[3] = 0x00;
  expected[4] = 0x07;
  expected[6] = 0x00;
  expected[7] = 0x07;
  EXPECT_EQ(expected, ChannelBytes(layer.channels[0]));

  // A tile starting at pixel 5 and running past the engine's right edge.
  CTile mid(opstest::Bitmap(20, 1, CRect(3, 5, 0, 0)), nullptr);
  std::memset(mid.buffer(), 0, size_t(mid.bytes()));
  mid.buffer()[0] = 0xA0;  // its pixels 0 and 2 set
  ASSERT_EQ(0, bits.SetBitMapToBitMap(mid));
  expected[9] = 0xFD;   // pixels 0..4 kept, 5 set, 6 clear, 7 set
  expected[10] = 0x00;
  expected[11] = 0x07;  // spare bits kept
  EXPECT_EQ(expected, ChannelBytes(layer.channels[0]));

  CTile grey(opstest::Planar(kImageModeGrayScale, 1, 4, 4), nullptr);
  EXPECT_EQ("SetBitMapTile:SetBitMapTile only accepts 1 bit tiles.",
            opstest::ThrownText([&] { bits.SetBitMapTile(grey); }));
}

class WholeEngineTest : public PixelInputTest {
protected:
  void SetUp() override {
    PixelInputTest::SetUp();
    greyEngine = std::make_unique<FakeEngine>(*store, opstest::Planar(kImageModeGrayScale, 1, 40, 30));
    greyInput = std::make_unique<CEnginePixelInput>(*greyEngine);
  }
  std::unique_ptr<FakeEngine> greyEngine;
  std::unique_ptr<CEnginePixelInput> greyInput;
};

TEST_F(WholeEngineTest, ReplacementConvertsTheSourcesDepth) {
  // A grey source of several tiles covering the channel and more.
  Source source(opstest::Planar(kImageModeGrayScale, 1, 30, 22, 1, CRect(-2, -3, 0, 0)), 8, 7);
  ASSERT_GT(source.engine->GetTileCount(), 4);
  auto grey = [](SInt32 x, SInt32 y) { return UInt32(Value(x, y, 0)); };
  for (bool invert : {false, true}) {
    SCOPED_TRACE(invert ? "inverted" : "plain");
    const SInt32 eight = MakeChannel(*store, 24, 16, 8, Bytes(24 * 16, 5));
    ASSERT_EQ(0, greyInput->SetChannel(eight, source.engine.get(), invert));
    EXPECT_EQ(Expected(24, 16, 8, CRect(0, 0, 16, 24),
                       [&](SInt32 x, SInt32 y) { return invert ? 255 - grey(x, y) : grey(x, y); }, 5),
              ChannelBytes(eight));

    const SInt32 sixteen = MakeChannel(*store, 24, 16, 16, Bytes(24 * 16 * 2, 5));
    ASSERT_EQ(0, greyInput->SetChannel(sixteen, source.engine.get(), invert));
    EXPECT_EQ(Expected(24, 16, 16, CRect(0, 0, 16, 24),
                       [&](SInt32 x, SInt32 y) { return (invert ? 255 - grey(x, y) : grey(x, y)) * 257; }, 5),
              ChannelBytes(sixteen));
  }

  // A bitmap source into an 8-bit channel: 255 for a set bit.
  Source bits(opstest::Bitmap(13, 9, CRect(2, 1, 0, 0)), 5, 4);
  const SInt32 eight = MakeChannel(*store, 20, 15, 8, Bytes(300, 5));
  ASSERT_EQ(0, greyInput->SetChannel(eight, bits.engine.get(), false));
  EXPECT_EQ(Expected(20, 15, 8, CRect(2, 1, 11, 14), [](SInt32 x, SInt32 y) { return (Value(x, y, 0) & 1) ? 255u : 0u; }, 5),
            ChannelBytes(eight));
  ASSERT_EQ(0, greyInput->SetChannel(eight, bits.engine.get(), true));
  EXPECT_EQ(Expected(20, 15, 8, CRect(2, 1, 11, 14), [](SInt32 x, SInt32 y) { return (Value(x, y, 0) & 1) ? 0u : 255u; }, 5),
            ChannelBytes(eight));

  // Tiles wholly below or right of the channel are skipped.
  Source far(opstest::Planar(kImageModeGrayScale, 1, 10, 10, 1, CRect(40, 50, 0, 0)), 10, 10);
  const Bytes before = ChannelBytes(eight);
  ASSERT_EQ(0, greyInput->SetChannel(eight, far.engine.get(), false));
  EXPECT_EQ(before, ChannelBytes(eight));
  EXPECT_EQ(kIEUnknownChannel, greyInput->SetChannel(-1, far.engine.get(), false));
}

// A source that records the height of every tile it is asked for.
class CountingTileEngine : public CTilePixelEngine {
public:
  using CTilePixelEngine::CTilePixelEngine;
  using CTilePixelEngine::GetTile;
  void GetTile(CTile* destination) const override {
    heights.push_back(tolong(destination->bounds().Height()));
    CTilePixelEngine::GetTile(destination);
  }
  mutable std::vector<SInt32> heights;
};

// A source taller than a few megabytes, which would hand out its whole
// height as one tile, is fetched in bands of at most 8 MB: every byte still
// arrives, and the source's own tile limit is as it was afterwards.
TEST_F(WholeEngineTest, ALargeSourceIsFetchedInBands) {
  const SInt32 w = 3000, h = 4000;  // 12,000,000 bytes
  CTile tile(opstest::Planar(kImageModeGrayScale, 1, w, h), nullptr);
  FillTile(tile);
  CountingTileEngine source(&tile);
  source.SetMaximumTileHeight(h);
  const SInt32 key = MakeChannel(*store, w, h, 8, Bytes(size_t(w) * h, 5));
  FakeEngine engine(*store, opstest::Planar(kImageModeGrayScale, 1, w, h));
  CEnginePixelInput in(engine);
  ASSERT_EQ(0, in.SetChannel(key, &source, false));
  EXPECT_EQ(Expected(w, h, 8, CRect(0, 0, h, w), [](SInt32 x, SInt32 y) { return UInt32(Value(x, y, 0)); }, 5),
            ChannelBytes(key));
  ASSERT_GE(source.heights.size(), 2u);
  SInt32 rows = 0;
  for (SInt32 n : source.heights) {
    EXPECT_LE(SInt64(n) * w, SInt64(8) << 20);
    rows += n;
  }
  EXPECT_EQ(h, rows);
  EXPECT_EQ(h, source.GetMaximumTileHeight());
}

TEST_F(WholeEngineTest, IntersectionTakesTheAreaAtItsPlace) {
  Source source(opstest::Planar(kImageModeGrayScale, 1, 30, 25), 9, 8);
  const SInt32 key = MakeChannel(*store, 12, 10, 8, Bytes(120, 1));
  ASSERT_EQ(0, greyInput->SetChannelIntersection(key, 5, 3, source.engine.get(), false));
  EXPECT_EQ(Expected(12, 10, 8, CRect(0, 0, 10, 12), [](SInt32 x, SInt32 y) { return UInt32(Value(x + 5, y + 3, 0)); }, 1),
            ChannelBytes(key));
  // Only the part of the area that the source covers.
  ASSERT_EQ(0, greyInput->SetChannelIntersection(key, 22, 20, source.engine.get(), true));
  EXPECT_EQ(UInt8(255 - Value(22, 20, 0)), ChannelBytes(key)[0]);
  EXPECT_EQ(UInt8(255 - Value(22 + 7, 20 + 4, 0)), ChannelBytes(key)[4 * 12 + 7]);
  EXPECT_EQ(Value(8 + 5, 5 + 3, 0), ChannelBytes(key)[5 * 12 + 8]);
}

TEST_F(WholeEngineTest, SectKeepsTheChannelWhereTheMaskIsBlack) {
  const SInt32 w = 20, h = 8;
  const Bytes original = RandomBytes(size_t(w) * h, 4);
  // A white-is-zero bitmap, all black, over the left half.
  SPixelInfo half = opstest::Bitmap(10, 8);
  half.whiteIsZero = true;
  Source black(half, 4, 3, [](SInt32, SInt32, SInt32) { return UInt8(1); });
  for (bool opaque : {false, true}) {
    const SInt32 key = MakeChannel(*store, w, h, 8, original);
    ASSERT_EQ(0, greyInput->SectChannel(key, black.engine.get(), opaque));
    Bytes expected(original);
    for (SInt32 y = 0; y < h; ++y) {
      for (SInt32 x = 10; x < w; ++x) expected[size_t(y * w + x)] = opaque ? 255 : 0;
    }
    EXPECT_EQ(expected, ChannelBytes(key));
    // The three background channels and the ones made here: the duplicate
    // taken for the sect is gone.
    EXPECT_EQ(opaque ? 5 : 4, store->ChannelCount());
  }
  // An all-white mask, or one that does not meet the channel: all fill.
  Source white(opstest::Bitmap(20, 8), 20, 8, [](SInt32, SInt32, SInt32) { return UInt8(1); });
  Source away(opstest::Bitmap(5, 5, CRect(50, 50, 0, 0)), 5, 5, [](SInt32, SInt32, SInt32) { return UInt8(0); });
  for (const Source* mask : {&white, &away}) {
    const SInt32 key = MakeChannel(*store, w, h, 8, original);
    ASSERT_EQ(0, greyInput->SectChannel(key, mask->engine.get(), true));
    EXPECT_EQ(Bytes(size_t(w) * h, 255), ChannelBytes(key));
  }
}

TEST_F(WholeEngineTest, ASectWithoutMemoryRestoresTheChannel) {
  const Bytes original = RandomBytes(600 * 8, 12);
  const SInt32 key = MakeChannel(*store, 600, 8, 8, original);
  Source black(opstest::Bitmap(30, 8), 30, 8, [](SInt32, SInt32, SInt32) { return UInt8(0); });
  const SInt32 count = store->ChannelCount();
  // Room for the mask's tile, none for a band of the channel.
  tbtest::FailAllocationsOver(400);
  try {
    greyInput->SectChannel(key, black.engine.get(), true);
    ADD_FAILURE() << "no exception";
  } catch (const CException& e) {
    EXPECT_STREQ("Insufficient memory to sect a channel", e.what());
    EXPECT_EQ(-108, e.error());
  }
  tbtest::FailAllocationsOver(-1);
  EXPECT_EQ(original, ChannelBytes(key));
  EXPECT_EQ(count, store->ChannelCount());
}

TEST_F(WholeEngineTest, MaskEnginesCombineIntoTheChannel) {
  const Bytes original = RandomBytes(16 * 10, 6);
  Source mask(opstest::Planar(kImageModeGrayScale, 1, 10, 6, 1, CRect(6, 9, 0, 0)), 10, 6);
  for (SInt32 op = 0; op <= 6; ++op) {
    SCOPED_TRACE(testing::Message() << "op " << op);
    const SInt32 key = MakeChannel(*store, 16, 10, 8, original);
    ASSERT_EQ(0, greyInput->ApplyMaskToChannel(key, mask.engine.get(), TPixelBooleanOperation(op)));
    Bytes expected(original);
    for (SInt32 y = 6; y < 10; ++y) {
      for (SInt32 x = 9; x < 16; ++x) {
        const UInt8 d = original[size_t(y * 16 + x)];
        const UInt8 s = Value(x, y, 0);
        UInt8 v = d;
        switch (op) {
          case 0: v = d | s; break;
          case 1: v = d ^ s; break;
          case 2: v = d & s; break;
          case 3: v = UInt8(~d & s); break;
          case 4: v = UInt8(d & ~s); break;
          case 5: v = s; break;
          default: break;
        }
        expected[size_t(y * 16 + x)] = v;
      }
    }
    EXPECT_EQ(expected, ChannelBytes(key));
  }
  Source away(opstest::Planar(kImageModeGrayScale, 1, 4, 4, 1, CRect(40, 40, 0, 0)), 4, 4);
  const SInt32 key = MakeChannel(*store, 16, 10, 8, original);
  EXPECT_EQ(0, greyInput->ApplyMaskToChannel(key, away.engine.get(), kPixelBooleanReplace));
  EXPECT_EQ(original, ChannelBytes(key));
}

TEST_F(PixelInputTest, AlphaPlanesForIndexedAndGreyTiles) {
  CTile indexed(opstest::Planar(kImageModeIndexedColor, 1, 6, 3), nullptr);
  FillTile(indexed, [](SInt32 x, SInt32 y, SInt32) { return UInt8(250 + (x + y) % 6); });
  indexed.mType = kImageModeRGBColor;
  for (SInt32 i = 0; i < 256; ++i) {
    indexed.mColorTable[0][i] = indexed.mColorTable[1][i] = indexed.mColorTable[2][i] = UInt8(i / 2);
  }
  // The brightest entry is 252.
  indexed.mColorTable[0][252] = 255;
  indexed.mColorTable[1][252] = 255;
  indexed.mColorTable[2][252] = 255;

  auto plane = [](const CTile& t, SInt32 p, SInt32 x, SInt32 y) {
    return t.buffer()[SInt64(p) * t.planeBytes() + SInt64(y) * t.rowBytes() + x];
  };
  for (bool alphaFirst : {false, true}) {
    std::unique_ptr<CTile> out = input->AddAlphaChannelToIndxdTile(&indexed, alphaFirst, true);
    ASSERT_NE(nullptr, out);
    EXPECT_EQ(2, out->planes());
    EXPECT_FALSE(out->whiteIsZero());
    const SInt32 data = alphaFirst ? 1 : 0, alpha = alphaFirst ? 0 : 1;
    for (SInt32 y = 0; y < 3; ++y) {
      for (SInt32 x = 0; x < 6; ++x) {
        const UInt8 index = UInt8(250 + (x + y) % 6);
        EXPECT_EQ(index, plane(*out, data, x, y));
        EXPECT_EQ(index == 252 ? 0 : 255, plane(*out, alpha, x, y));
      }
    }
    // Without deriving: the indices and an opaque alpha.
    std::unique_ptr<CTile> plain = input->AddAlphaChannelToIndxdTile(&indexed, alphaFirst, false);
    EXPECT_EQ(UInt8(251), plane(*plain, data, 1, 0));
    EXPECT_EQ(255, plane(*plain, alpha, 1, 0));
  }

  // Grey: data 0 and alpha 255 - v, both complemented when alpha comes first.
  CTile grey(opstest::Planar(kImageModeGrayScale, 2, 5, 2), nullptr);
  FillTile(grey);
  std::unique_ptr<CTile> out = input->AddAlphaChannelToIndxdTile(&grey, false, true);
  ASSERT_EQ(3, out->planes());
  EXPECT_EQ(0, plane(*out, 0, 3, 1));
  EXPECT_EQ(255 - Value(3, 1, 0), plane(*out, 1, 3, 1));
  EXPECT_EQ(Value(3, 1, 1), plane(*out, 2, 3, 1));
  out = input->AddAlphaChannelToIndxdTile(&grey, true, true);
  EXPECT_EQ(Value(3, 1, 0), plane(*out, 0, 3, 1));
  EXPECT_EQ(255, plane(*out, 1, 3, 1));

  indexed.mType = kImageModeGrayScale;
  CTile rgb(opstest::Planar(kImageModeRGBColor, 3, 2, 2), nullptr);
  for (const CTile* bad : {static_cast<const CTile*>(&indexed), static_cast<const CTile*>(&rgb)}) {
    try {
      input->AddAlphaChannelToIndxdTile(bad, false, true);
      ADD_FAILURE() << "no exception";
    } catch (const ie_debuggingException& e) {
      EXPECT_STREQ("CPrivateImageEngine::AddAlphaChannelToIndxdTile", e.where());
      EXPECT_STREQ(bad == &rgb ? "called with non-indexed mode" : "cannot take the sum of the squares from this palette mode",
                   e.what());
    }
  }
}

TEST(WriteMaskAndData, MaskIsTheComplementAndDataIsZero) {
  const Bytes src = {0, 10, 200, 255, 1, 2, 3, 4};  // two samples per pixel
  Bytes data(4, 9), mask(4, 9);
  WriteMaskAndDataChannels(src.data(), 8, data.data(), mask.data(), 4, 4, 1, 2);
  EXPECT_EQ((Bytes{255, 55, 254, 252}), mask);
  EXPECT_EQ(Bytes(4, 0), data);
}

}  // namespace
