// How an image engine stores a tile a host delivers into its current
// layer: a planar tile whose planes go beyond the engine's colours and
// that carries an opacity map.  Each colour plane lands in the layer's
// channel of its place, the extra plane in the engine's alpha channel (the
// bottom layer) or in the layer's spot channel (a layer above it), and the
// opacity map in the layer's matte; what the tile does not cover, inside
// the layer or beyond it, is left as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "LayerTestSupport.h"
#include "channels/EnginePixelInput.h"
#include "pixels/SChannelInfo.h"
#include "engine/CImageLayer.h"
#include "pixels/CTile.h"

namespace store_tile_test {

using enginetest::ChannelBytes;
using enginetest::Fill;
using enginetest::PlanarInfo;
using enginetest::RecordingEngine;

namespace {

using StoreTileTest = enginetest::ToolboxTest;

// Sample of plane p at layer pixel (x, y), and the opacity there.
unsigned char Sample(int p, int x, int y) { return static_cast<unsigned char>(17 + 41 * p + 5 * x + 11 * y); }
unsigned char Opacity(int x, int y) { return static_cast<unsigned char>(250 - 9 * x - 23 * y); }

// A planar RGB tile of four planes (three colours and one more) over
// `bounds` (layer pixels) with an opacity map.
SPixelInfo TileInfo(const CRect& bounds) {
  return testsupport::Planar(kImageModeRGBColor, 4, SInt32(bounds.Width()), SInt32(bounds.Height()), 1, bounds);
}

void FillTile(CTile& tile) {
  const CRect b = tile.bounds();
  std::memset(tile.buffer(), 0, size_t(tile.bytes()));
  for (int p = 0; p < 4; ++p)
    for (int y = 0; y < tile.height(); ++y)
      for (int x = 0; x < tile.width(); ++x)
        tile.buffer()[p * tile.planeBytes() + y * tile.rowBytes() + x] = Sample(p, int(b.left) + x, int(b.top) + y);
  unsigned char* map = tile.makeOpacityMap(false);
  for (int y = 0; y < tile.height(); ++y)
    for (int x = 0; x < tile.width(); ++x)
      map[y * tile.getOpacityMapRowbytes() + x] = Opacity(int(b.left) + x, int(b.top) + y);
}

// Checks a channel of w x h pixels: inside `covered` f(x, y), elsewhere
// `before`.
void ExpectChannel(CPrivateImageEngine& e, SInt32 key, int w, int h, const CRect& covered,
                   unsigned char (*f)(int, int, int), int p, unsigned char before, const std::string& what) {
  const std::vector<unsigned char> got = ChannelBytes(e, key);
  ASSERT_EQ(size_t(w * h), got.size()) << what;
  int wrong = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const bool in = x >= covered.left && x < covered.right && y >= covered.top && y < covered.bottom;
      const unsigned char want = in ? f(p, x, y) : before;
      if (got[size_t(y * w + x)] != want && ++wrong <= 3)
        ADD_FAILURE() << what << " at " << x << "," << y << ": " << int(got[size_t(y * w + x)]) << " for "
                      << int(want);
    }
  EXPECT_EQ(0, wrong) << what;
}

unsigned char OpacityOf(int, int x, int y) { return Opacity(x, y); }

}  // namespace

TEST_F(StoreTileTest, APlanarTileWithAnExtraPlaneAndAnOpacityMap) {
  // An RGB engine of 12 x 10 with one alpha channel.
  RecordingEngine e(kImageModeRGBColor, 3, 12, 10);
  const SInt32 alpha = e.AddAlphaChannel();
  Fill(e, alpha, [](int, int) { return static_cast<unsigned char>(3); });

  // The bottom layer, over the whole image: the extra plane is the
  // engine's alpha channel.
  auto* bottom = new CImageLayer(&e, CRect(0, 0, 10, 12), kNormalBlend, false);
  e.AddLayer(bottom, -1);
  e.SetCurrentLayer(bottom->GetLayerID());
  ASSERT_NE(-1, bottom->GetMatteChannel());
  for (SInt32 p = 0; p < 3; ++p) Fill(e, (*bottom)[p], [](int, int) { return static_cast<unsigned char>(1); });
  Fill(e, bottom->GetMatteChannel(), [](int, int) { return static_cast<unsigned char>(2); });
  const CRect at(2, 3, 6, 9);  // rows 2 to 5, columns 3 to 8
  {
    CTile tile(TileInfo(at), nullptr);
    FillTile(tile);
    ASSERT_EQ(4, tile.planes());
    ASSERT_EQ(CPixelInfo::kPlanar, tile.format());
    EXPECT_EQ(kIENoError, CEnginePixelInput(e).StoreTile(tile));
  }
  for (int p = 0; p < 3; ++p)
    ExpectChannel(e, (*bottom)[p], 12, 10, at, Sample, p, 1, "colour plane " + std::to_string(p));
  ExpectChannel(e, alpha, 12, 10, at, Sample, 3, 3, "the extra plane in the alpha channel");
  ExpectChannel(e, bottom->GetMatteChannel(), 12, 10, at, OpacityOf, 0, 2, "the opacity map in the matte");

  // A layer above it, of 8 x 6 at (2, 3), with one spot channel: the extra
  // plane is the spot channel; the engine's alpha channel is not touched.
  // The tile reaches beyond the layer's right and bottom edges (layer
  // coordinates): only what lies in the layer is stored.
  auto* above = new CImageLayer(&e, CRect(2, 3, 8, 11), kNormalBlend, false);
  e.AddLayer(above, -1);
  e.SetCurrentLayer(above->GetLayerID());
  auto* spot = new SChannelInfo();
  spot->SetName("spot");
  above->AddSpotChannelRecord(spot, -1);
  const SInt32 spotKey = above->GetSpotChannelID(0);
  ASSERT_NE(-1, spotKey);
  Fill(e, spotKey, [](int, int) { return static_cast<unsigned char>(4); });
  for (SInt32 p = 0; p < 3; ++p) Fill(e, (*above)[p], [](int, int) { return static_cast<unsigned char>(5); });
  Fill(e, above->GetMatteChannel(), [](int, int) { return static_cast<unsigned char>(6); });
  {
    CTile tile(TileInfo(CRect(3, 2, 9, 12)), nullptr);
    FillTile(tile);
    EXPECT_EQ(kIENoError, CEnginePixelInput(e).StoreTile(tile));
  }
  const CRect inLayer(3, 2, 6, 8);  // the tile cut to the layer's 8 x 6
  for (int p = 0; p < 3; ++p)
    ExpectChannel(e, (*above)[p], 8, 6, inLayer, Sample, p, 5, "upper layer's colour plane " + std::to_string(p));
  ExpectChannel(e, spotKey, 8, 6, inLayer, Sample, 3, 4, "the extra plane in the spot channel");
  ExpectChannel(e, above->GetMatteChannel(), 8, 6, inLayer, OpacityOf, 0, 6, "the opacity map in the upper matte");
  ExpectChannel(e, alpha, 12, 10, at, Sample, 3, 3, "the alpha channel after the upper layer's tile");
}

}  // namespace store_tile_test
