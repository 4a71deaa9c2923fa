// The engine's output geometry: the outline of the transformed image that
// rotate, skew and every tile count refresh (and the export scalings do
// not), its edge roles as a scan from the bottom meets them; the export
// scalings; the disk cache sized for one image; the whole output scaled
// into a tile by nearest neighbours across the engine's own tiles; and the
// members that do nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "EngineTestSupport.h"
#include "channels/scratchHeader.h"
#include "engine/CImageLayer.h"
#include "engine/CPrivateImageEngine.h"
#include "foundation/CMatrix.h"
#include "foundation/LStream.h"
#include "pixels/CTile.h"
#include "toolbox/testing.h"

using enginetest::PlanarInfo;
using outputresampling::Edge;
using outputresampling::Outline;

namespace {

class OutputGeometryTest : public ::testing::Test {
protected:
  void SetUp() override { tbtest::Reset(); }
  void TearDown() override { tbtest::Reset(); }
};

// The unit square's corners under a matrix, as the outline should hold them.
void ExpectCorners(const Outline& o, const CMatrix& m) {
  const double unit[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (int k = 0; k < 4; ++k) {
    double x = unit[k][0], y = unit[k][1];
    m.Transform(x, y);
    EXPECT_DOUBLE_EQ(x, o.corners[k][0]) << k;
    EXPECT_DOUBLE_EQ(y, o.corners[k][1]) << k;
  }
}

TEST_F(OutputGeometryTest, ANewEngineKnowsTheOutlineOfTheUnitSquare) {
  CImageEngine e;
  const Outline o = e.GetOutline();
  ExpectCorners(o, CMatrix());
  // First-left the bottom edge, first-right the right side, second-left the
  // left side, second-right the top edge; all axis-parallel.
  EXPECT_EQ(2, o.states[0]);
  EXPECT_EQ(1, o.states[1]);
  EXPECT_EQ(3, o.states[2]);
  EXPECT_EQ(0, o.states[3]);
  for (const Edge& edge : o.edges) {
    EXPECT_EQ(0.0, edge.xStep);
    EXPECT_EQ(0.0, edge.xOffset);
    EXPECT_GE(edge.start.y, edge.end.y) << "the lower end first";
  }
}

TEST_F(OutputGeometryTest, ADiamondsEdgesRunFromTheirLowerEnds) {
  CImageEngine e;
  // The unit square onto the diamond with corners (5, 0), (10, 5), (5, 10),
  // (0, 5): x' = 5 + 5x - 5y, y' = 5x + 5y.
  e.SetMatrix(CMatrix(5, 5, -5, 5, 5, 0));
  e.GetTileCount();  // refreshes the outline
  const Outline d = e.GetOutline();
  ExpectCorners(d, e.GetMatrix());
  // Edge 1 joins (10, 5) to (5, 10): (5, 10) comes first; x step = dx / dy
  // before the exchange = (5 - 10) / (5 - 10) = 1; its top row is 5.
  EXPECT_EQ(5, d.edges[1].start.x);
  EXPECT_EQ(10, d.edges[1].start.y);
  EXPECT_DOUBLE_EQ(1.0, d.edges[1].xStep);
  EXPECT_EQ(5, d.edges[1].topRow);
  // The two sides that reach the bottom corner (5, 10): edge 2 on the left,
  // edge 1 on the right; the upper sides: edge 3 on the left, edge 0 on the
  // right.
  EXPECT_EQ(2, d.states[0]);
  EXPECT_EQ(1, d.states[1]);
  EXPECT_EQ(3, d.states[2]);
  EXPECT_EQ(0, d.states[3]);
}

TEST_F(OutputGeometryTest, RotateAndSkewRefreshTheOutlineTheExportScalingsDoNot) {
  CImageEngine e;
  e.Initialise(PlanarInfo(kImageModeRGBColor, 3, 40, 20), 0);
  CMatrix scaled;
  scaled.Scale(40, 20);
  e.SetMatrix(scaled);
  e.GetTileCount();
  ExpectCorners(e.GetOutline(), scaled);

  // A zero angle changes nothing.
  e.rotate(0);
  e.skew(0);
  EXPECT_EQ(0.0, e.GetRotation());
  ExpectCorners(e.GetOutline(), scaled);

  e.rotate(370);
  e.rotate(-20);
  EXPECT_DOUBLE_EQ(350, e.GetRotation());
  CMatrix turned = scaled;
  turned.Rotate(370);
  turned.Rotate(-20);
  ExpectCorners(e.GetOutline(), turned);
  ExpectCorners(e.GetOutline(), e.GetMatrix());

  e.skew(10);
  CMatrix skewed = turned;
  skewed.Skew(0, 10);
  ExpectCorners(e.GetOutline(), skewed);
  ExpectCorners(e.GetOutline(), e.GetMatrix());

  // The export scalings change the matrix but leave the outline until the
  // next tile count.
  e.SetMatrix(scaled);
  e.GetTileCount();
  e.scale_export(SInt32(50));
  ExpectCorners(e.GetOutline(), scaled);
  double x = 1, y = 1;
  e.GetMatrix().Transform(x, y);
  EXPECT_DOUBLE_EQ(20, x);
  EXPECT_DOUBLE_EQ(10, y);
  e.GetTileCount();
  ExpectCorners(e.GetOutline(), e.GetMatrix());

  // To a size in output pixels: 40 x 20 becomes 80 x 5.
  e.SetMatrix(scaled);
  e.scale_export(80.0, 5.0);
  x = 1, y = 1;
  e.GetMatrix().Transform(x, y);
  EXPECT_DOUBLE_EQ(80, x);
  EXPECT_DOUBLE_EQ(5, y);
  EXPECT_EQ(CRect(0, 0, 5, 80), e.CalcBounds());
}

TEST_F(OutputGeometryTest, AnEmptyEngineOfADescriptionHasRoomInItsCacheForOneImage) {
  CImageEngine e;
  e.Initialise(PlanarInfo(kImageModeCMYKColor, 4, 30, 20), 0);
  LStream* cache = e.ChannelStore().GetStream();
  ASSERT_NE(nullptr, cache);
  // 30 bytes a row, 20 rows, 4 planes, after the cache's 516-byte header.
  EXPECT_EQ(scratchHeader::kRegionLength + 30 * 20 * 4, cache->GetLength());
  ExpectCorners(e.GetOutline(), e.GetMatrix());
}

// ---- The whole output by nearest neighbours ----

// An RGB engine of w x h with one layer whose plane p holds p * 70 + x + 3y
// and whose matte is 100 + x + y, its tiles at most `tile` pixels a side.
void BuildRamp(CImageEngine& e, SInt32 w, SInt32 h, SInt32 tile) {
  e.Initialise(PlanarInfo(kImageModeRGBColor, 3, w, h), 0);
  CMatrix m;
  m.Scale(w, h);
  e.SetMatrix(m);
  e.SetMaximumTileWidth(tile);
  e.SetMaximumTileHeight(tile);
  auto* layer = new CImageLayer(&e, CRect(0, 0, h, w), kNormalBlend, false);
  e.AddLayer(layer, -1);
  std::vector<unsigned char> data(size_t(w * h));
  for (SInt32 p = 0; p < 3; ++p) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) data[size_t(y * w + x)] = static_cast<unsigned char>(p * 70 + x + 3 * y);
    ASSERT_EQ(kIENoError, e.ChannelStore().WriteToChannel((*layer)[p], 0, w * h, data.data()));
  }
  const SInt32 matte = layer->MakeMatteChannel(255);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) data[size_t(y * w + x)] = static_cast<unsigned char>(100 + x + y);
  ASSERT_EQ(kIENoError, e.ChannelStore().WriteToChannel(matte, 0, w * h, data.data()));
}

TEST_F(OutputGeometryTest, ScaledTileTakesNearestPixelsFromEveryEngineTile) {
  const SInt32 w = 48, h = 32;
  CImageEngine e;
  BuildRamp(e, w, h, 16);
  ASSERT_EQ(6, e.GetTileCount());  // 3 x 2 tiles of 16
  // What the engine's own tiles hold: the composite over white.
  std::vector<unsigned char> whole(size_t(3 * w * h)), opacity(size_t(w * h));
  {
    std::unique_ptr<CTile> all = e.GetTile(SPixelInfo(PlanarInfo(kImageModeRGBColor, 3, w, h)));
    ASSERT_TRUE(all);
    ASSERT_TRUE(all->constOpacityMap());
    for (int p = 0; p < 3; ++p)
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          whole[size_t(p * w * h + y * w + x)] = all->buffer()[p * all->planeBytes() + y * all->rowBytes() + x];
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) opacity[size_t(y * w + x)] = all->constOpacityMap()[y * all->getOpacityMapRowbytes() + x];
  }
  // Scale 1: every pixel and opacity byte.
  CTile same(PlanarInfo(kImageModeRGBColor, 3, w, h), nullptr);
  e.GetScaledTile(&same);
  ASSERT_TRUE(same.constOpacityMap());
  for (int p = 0; p < 3; ++p)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        ASSERT_EQ(whole[size_t(p * w * h + y * w + x)], same.buffer()[p * same.planeBytes() + y * same.rowBytes() + x]);
        if (p == 0) {
          ASSERT_EQ(opacity[size_t(y * w + x)], same.constOpacityMap()[y * same.getOpacityMapRowbytes() + x]);
        }
      }
  // Scale 0.5: every second column and row, also across the engine's tiles.
  CTile half(PlanarInfo(kImageModeRGBColor, 3, w / 2, h / 2), nullptr);
  e.GetScaledTile(&half);
  for (int p = 0; p < 3; ++p)
    for (int y = 0; y < h / 2; ++y)
      for (int x = 0; x < w / 2; ++x) {
        ASSERT_EQ(whole[size_t(p * w * h + 2 * y * w + 2 * x)],
                  half.buffer()[p * half.planeBytes() + y * half.rowBytes() + x])
            << p << " " << x << "," << y;
        if (p == 0) {
          ASSERT_EQ(opacity[size_t(2 * y * w + 2 * x)], half.constOpacityMap()[y * half.getOpacityMapRowbytes() + x]);
        }
      }
  // Scale 1/3 across, 11/32 down, over tiles of 16: tile t's columns go to
  // the preview columns from round(16 t / 3) to round(16 (t + 1) / 3), each
  // reading column ((j - first) x xStep) >> 16 of its tile, and likewise
  // for the rows.
  const int tw = w / 3, th = 11;
  CTile third(PlanarInfo(kImageModeRGBColor, 3, tw, th), nullptr);
  e.GetScaledTile(&third);
  const double sx = double(tw) / w, sy = double(th) / h;
  const SInt64 xStep = SInt64(65536.0 / sx), yStep = SInt64(65536.0 / sy);
  // The source index of preview index i along an axis of engine tiles of
  // 16 scaled by s.
  auto source = [](int i, double s, SInt64 step) {
    for (int t = 0;; ++t) {
      const int lo = int(std::lround(16.0 * t * s)), hi = int(std::lround(16.0 * (t + 1) * s));
      if (i >= lo && i < hi) return 16 * t + int((SInt64(i - lo) * step) >> 16);
    }
  };
  for (int y = 0; y < th; ++y)
    for (int x = 0; x < tw; ++x)
      ASSERT_EQ(whole[size_t(source(y, sy, yStep) * w + source(x, sx, xStep))], third.buffer()[y * third.rowBytes() + x])
          << x << "," << y;
}

// The tiling of a description is sized for the colour and the alpha planes
// together, and the tiles then delivered have the planes asked for.
TEST_F(OutputGeometryTest, TilingOfADescriptionMakesRoomForTheAlphaPlanes) {
  CImageEngine e;
  e.Initialise(PlanarInfo(kImageModeRGBColor, 3, 100, 100), 0);
  CMatrix m;
  m.Scale(100, 100);
  e.SetMatrix(m);
  e.SetMaximumTileWidth(100);
  e.SetMaximumTileHeight(100);
  e.AddAlphaChannel();
  e.AddAlphaChannel();
  ASSERT_EQ(2, e.GetAlphaCount());
  // With 32000 bytes the largest block, a planar tiling may use an eighth
  // of it (4000 bytes) for its rows; a planar row of 100 pixels counts its
  // planes plus one.  Three colour planes alone: 400 bytes a row, tiles of
  // 10 rows, 10 tiles; with the two alpha planes: 600 bytes a row, tiles of
  // 6 rows, 17 tiles.
  tbtest::SetMaxBlock(32000);
  const CPixelInfo colours(PlanarInfo(kImageModeRGBColor, 3, 100, 100));
  EXPECT_EQ(17, e.GetTileCount(colours));
  EXPECT_EQ(6, e.GetExportTileHeight());
  EXPECT_EQ(2, e.GetExportInfo().hiPlane()) << "tiles keep the planes asked for";
  std::unique_ptr<CTile> first(e.GetTile(0));
  ASSERT_NE(nullptr, first);
  EXPECT_EQ(3, first->planes());
  EXPECT_EQ(CRect(0, 0, 6, 100), first->bounds());
}

TEST_F(OutputGeometryTest, MembersThatDoNothingLeaveTheImage) {
  CImageEngine e;
  BuildRamp(e, 8, 4, 16);
  std::unique_ptr<CTile> before = e.GetTile(SPixelInfo(PlanarInfo(kImageModeRGBColor, 3, 8, 4)));
  char lines[64] = {};
  e.ReadLines(lines, 8, 0);
  e.ReadLines(lines, 8, 0, 1, 0);
  e.crop(CRect(0, 0, 2, 2));
  e.ApplyBrushToPoint(CPoint(1, 1));
  e.UnsharpMask();
  e.undo();
  CPoint click(1, 1);
  e.Click(click);
  for (char c : lines) ASSERT_EQ(0, c);
  std::unique_ptr<CTile> after = e.GetTile(SPixelInfo(PlanarInfo(kImageModeRGBColor, 3, 8, 4)));
  EXPECT_EQ(0, std::memcmp(before->buffer(), after->buffer(), size_t(before->bytes())));
  EXPECT_EQ(8, e.width());
  unsigned char bytes[5] = {1, 2, 3, 4, 5};
  e.veczero(bytes, 3);
  e.vec255(bytes + 3, 2);
  EXPECT_EQ(0, bytes[0] | bytes[1] | bytes[2]);
  EXPECT_EQ(255, bytes[3]);
  EXPECT_EQ(255, bytes[4]);
}

}  // namespace
