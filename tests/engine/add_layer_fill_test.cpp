// A layer added from a source that covers it: its colour channels hold the
// source's samples wherever the tiles fall (one tile, a grid of tiles with
// ragged edges, above and at the bottom of the stack), its matte is opaque,
// and an add cancelled part way leaves the fill where no tile was written.
// Layers made without a source keep the fill in every channel.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "LayerTestSupport.h"
#include "channels/SChannelCacheInfo.h"
#include "engine/CImageLayer.h"
#include "engine/CPrivateImageEngine.h"

namespace {

using enginetest::ChannelBytes;
using enginetest::PlanarInfo;
using enginetest::PlanarSource;

// The source's samples, written out here rather than asked of the source.
unsigned char Sample(int p, int x, int y) { return static_cast<unsigned char>(p * 71 + x * 13 + y * 7 + (x * y) % 5); }

CImageLayer* Layer(CImageEngine& e, CLayerID id) { return dynamic_cast<CImageLayer*>(e.FindLayer(id)); }

class AddLayerFillTest : public enginetest::ToolboxTest {};

struct CoverCase {
  const char* name;
  SInt32 width, height;
  SInt32 tileWidth, tileHeight;  // 0: the source's own tiling
};

TEST_F(AddLayerFillTest, ColourChannelsEqualTheSourceAndTheMatteIsOpaque) {
  const CoverCase cases[] = {
      {"one tile", 40, 30, 0, 0},
      {"grid of tiles", 64, 48, 16, 16},
      {"ragged grid", 50, 37, 16, 10},
      {"rows", 33, 21, 0, 1},
  };
  for (const CoverCase& c : cases) {
    SCOPED_TRACE(c.name);
    PlanarSource source(PlanarInfo(kImageModeRGBColor, 3, c.width, c.height));
    source.value = [](int p, int x, int y) { return Sample(p, x, y); };
    if (c.tileWidth > 0) source.SetMaximumTileWidth(c.tileWidth);
    if (c.tileHeight > 0) source.SetMaximumTileHeight(c.tileHeight);
    CImageEngine e;
    e.Initialise(PlanarInfo(kImageModeRGBColor, 3, c.width, c.height), 0);
    CMatrix identity;
    // The first layer is the bottom one; the second sits above it and takes
    // its matte from its own channel list.
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(round == 0 ? "bottom" : "above");
      CImageLayer* layer = Layer(e, e.AddLayer(&source, identity, 0, nullptr));
      ASSERT_NE(nullptr, layer);
      for (int p = 0; p < 3; ++p) {
        const std::vector<unsigned char> bytes = ChannelBytes(e, (*layer)[p]);
        ASSERT_EQ(size_t(c.width * c.height), bytes.size());
        for (int y = 0; y < c.height; ++y)
          for (int x = 0; x < c.width; ++x)
            ASSERT_EQ(Sample(p, x, y), bytes[size_t(y * c.width + x)]) << "plane " << p << " at " << x << "," << y;
      }
      const std::vector<unsigned char> matte = ChannelBytes(e, layer->GetMatteChannel());
      ASSERT_EQ(size_t(c.width * c.height), matte.size());
      for (size_t i = 0; i < matte.size(); ++i) ASSERT_EQ(255, matte[i]) << i;
    }
  }
}

// The source's tiles, as the import asked for them.
class RecordingSource : public PlanarSource {
public:
  using PlanarSource::PlanarSource;
  using CPixelEngine::GetTile;
  void GetTile(CTile* tile) const override {
    asked.push_back(tile->bounds());
    PlanarSource::GetTile(tile);
  }
  mutable std::vector<CRect> asked;
};

TEST_F(AddLayerFillTest, AWholeImageSourceIsReadInBoundedBandsThatCoverTheLayer) {
  // An engine made from a source asks it for one tile of the whole image,
  // and a source that sets no limits of its own gives one too; 2000 x 1600
  // RGB pixels (with the opacity map a composited source adds, 4 bytes
  // each) are 12.8 MB.  The import takes them as bands of full rows of at
  // most 8 MiB each, top to bottom, and the source's own limit is put back
  // afterwards.  Both the engine's first layer and a layer added above it.
  constexpr SInt32 kW = 2000, kH = 1600;
  auto checkBands = [&](const RecordingSource& source) {
    ASSERT_GE(source.asked.size(), size_t(2));
    SInt64 area = 0;
    double next = 0;
    for (const CRect& b : source.asked) {
      EXPECT_EQ(0, b.left);
      EXPECT_EQ(kW, b.right);
      EXPECT_EQ(next, b.top);
      next = b.bottom;
      EXPECT_LE(SInt64(b.Width()) * SInt64(b.Height()) * 4, SInt64(8) << 20);
      area += SInt64(b.Width()) * SInt64(b.Height());
    }
    EXPECT_EQ(SInt64(kW) * kH, area);
  };
  auto checkLayer = [&](CImageEngine& e, CLayerID id) {
    CImageLayer* layer = Layer(e, id);
    ASSERT_NE(nullptr, layer);
    for (int p = 0; p < 3; ++p) {
      const std::vector<unsigned char> bytes = ChannelBytes(e, (*layer)[p]);
      ASSERT_EQ(size_t(kW) * kH, bytes.size());
      std::vector<unsigned char> expected(bytes.size());
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) expected[size_t(y) * kW + size_t(x)] = Sample(p, x, y);
      EXPECT_TRUE(expected == bytes) << "plane " << p;
    }
  };
  RecordingSource first(PlanarInfo(kImageModeRGBColor, 3, kW, kH));
  first.value = [](int p, int x, int y) { return Sample(p, x, y); };
  CImageEngine e;
  e.Initialise(&first, CMatrix(), nullptr);
  EXPECT_EQ(kH, first.GetMaximumTileHeight());
  {
    SCOPED_TRACE("first layer");
    checkBands(first);
    checkLayer(e, e.GetCurrentLayer());
  }
  // As a flat colour source does, this one limits its tiles' height to the
  // image's and leaves their width unlimited.
  RecordingSource above(PlanarInfo(kImageModeRGBColor, 3, kW, kH));
  above.value = first.value;
  above.SetMaximumTileHeight(kH);
  ASSERT_LE(above.GetMaximumTileWidth(), 1);
  const SInt32 widthLimit = above.GetMaximumTileWidth(), heightLimit = above.GetMaximumTileHeight();
  CMatrix identity;
  const CLayerID id = e.AddLayer(&above, identity, 0, nullptr);
  EXPECT_EQ(widthLimit, above.GetMaximumTileWidth());
  EXPECT_EQ(heightLimit, above.GetMaximumTileHeight());
  {
    SCOPED_TRACE("layer above");
    checkBands(above);
    checkLayer(e, id);
  }
}

// Cancels at the given call of the progress procedure.
int gCallsLeft = 0;
bool CancelAtCall(SInt32, SInt32) { return --gCallsLeft <= 0; }

TEST_F(AddLayerFillTest, CancelledAddLeavesTheFillWhereNoTileWasWritten) {
  // 64 x 48 in 16 x 16 tiles: 4 columns, 3 rows, numbered row by row.  The
  // procedure is asked before each tile is stored; answering true at the
  // sixth call leaves tiles 0 to 4 stored.
  PlanarSource source(PlanarInfo(kImageModeRGBColor, 3, 64, 48));
  source.value = [](int p, int x, int y) { return Sample(p, x, y); };
  source.SetMaximumTileWidth(16);
  source.SetMaximumTileHeight(16);
  CImageEngine e;
  e.Initialise(PlanarInfo(kImageModeRGBColor, 3, 64, 48), 0);
  imageengine::ProgressRate rate;
  rate.proc = CancelAtCall;
  gCallsLeft = 6;
  CMatrix identity;
  EXPECT_THROW(e.AddLayer(&source, identity, 0, &rate), userCancelledException);
  ASSERT_EQ(1, e.GetLayerCount());
  CImageLayer* layer = Layer(e, e.GetCurrentLayer());
  ASSERT_NE(nullptr, layer);
  for (int p = 0; p < 3; ++p) {
    const std::vector<unsigned char> bytes = ChannelBytes(e, (*layer)[p]);
    ASSERT_EQ(size_t(64 * 48), bytes.size());
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64; ++x) {
        const int tile = (y / 16) * 4 + x / 16;
        const unsigned char expected = tile < 5 ? Sample(p, x, y) : 0xFF;
        ASSERT_EQ(expected, bytes[size_t(y * 64 + x)]) << "plane " << p << " at " << x << "," << y;
      }
  }
}

TEST_F(AddLayerFillTest, LayersMadeWithoutASourceStartAtTheFill) {
  // 8-bit samples: every byte of every channel 0xFF.
  {
    CImageEngine e;
    e.Initialise(PlanarInfo(kImageModeRGBColor, 3, 24, 10), 0);
    for (int round = 0; round < 2; ++round) {
      auto* layer = new CImageLayer(&e, CRect(0, 0, 10, 24), kNormalBlend, false);
      e.AddLayer(layer, -1);
      ASSERT_EQ(4, layer->Channels());
      for (SInt32 i = 0; i < layer->Channels(); ++i) {
        const std::vector<unsigned char> bytes = ChannelBytes(e, (*layer)[i]);
        ASSERT_EQ(size_t(240), bytes.size());
        for (unsigned char b : bytes) ASSERT_EQ(0xFF, b) << "channel " << i << " of layer " << round;
      }
    }
  }
  // 16-bit samples (CMYK of two-byte samples): every sample 0xFFFF, the
  // matte's too (opaque: a 16-bit matte holds its opacity at full scale).
  {
    CImageEngine e;
    e.Initialise(PlanarInfo(kImageModeCMYKColor, 4, 6, 4, 2), 0);
    ASSERT_EQ(16, e.depth());
    auto* layer = new CImageLayer(&e, CRect(0, 0, 4, 6), kNormalBlend, false);
    e.AddLayer(layer, -1);
    ASSERT_EQ(5, layer->Channels());
    for (SInt32 i = 0; i < layer->Channels(); ++i) {
      const SChannelCacheInfo* c = e.ChannelStore().FindChannel((*layer)[i]);
      ASSERT_NE(nullptr, c);
      ASSERT_EQ(48, c->Length());
      std::vector<unsigned char> bytes(48);
      c->ReadChannelBytes(0, 48, bytes.data());
      for (size_t s = 0; s < 24; ++s) {
        UInt16 sample = 0;
        std::memcpy(&sample, bytes.data() + 2 * s, 2);
        ASSERT_EQ(0xFFFF, sample) << "channel " << i << " sample " << s;
      }
    }
  }
}

}  // namespace
