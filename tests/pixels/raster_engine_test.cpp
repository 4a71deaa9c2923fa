// The raster pixel engine and its inner engines: region masks (at scale 1
// and reduced, 1-bit and 8-bit, with bands smaller than the region), flat
// colours in every mode they serve, and the forwarding of the raster engine
// itself.  Expected pixels come from QuickDraw's own PtInRgn and from a
// plain Mitchell filter written here.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/CException.h"
#include "foundation/CRegion.h"
#include "pixels/CRasterPixelEngine.h"
#include "pixels/CTile.h"
#include "toolbox/Quickdraw.h"
#include "toolbox/testing.h"

namespace raster_engine_test {

namespace {

template <class F>
std::string ThrownText(F body) {
  try {
    body();
  } catch (const CException& e) {
    return e.what();
  }
  return "";
}

// Every sample of plane p of an engine, gathered tile by tile by the tiles'
// own strides (bitmaps as 0 or 1).
std::vector<int> Collect(const CPixelEngine& engine, SInt32 plane = 0, bool* allWhiteIsZero = nullptr) {
  const SInt32 w = engine.width(), h = engine.height();
  std::vector<int> image(size_t(w) * size_t(h), -1);
  const SInt32 count = engine.GetTileCount();
  const CRect eb = engine.bounds();
  for (SInt32 n = 0; n < count; ++n) {
    std::unique_ptr<CTile> tile = engine.GetTile(n);
    if (allWhiteIsZero) *allWhiteIsZero = tile->whiteIsZero();
    const CRect tb = tile->bounds();
    for (SInt32 y = 0; y < tile->height(); ++y) {
      for (SInt32 x = 0; x < tile->width(); ++x) {
        const SInt32 ix = SInt32(tb.left - eb.left) + x, iy = SInt32(tb.top - eb.top) + y;
        const unsigned char* row = tile->buffer() + SInt64(y) * tile->rowBytes();
        int v;
        if (tile->depth() == 1) {
          v = (row[x >> 3] >> (7 - (x & 7))) & 1;
        } else {
          v = row[SInt64(x) * tile->colBytes() + SInt64(plane) * tile->planeBytes()];
        }
        image[size_t(iy) * size_t(w) + size_t(ix)] = v;
      }
    }
  }
  return image;
}

// A region of rectangles (left, top, right, bottom).
RgnHandle RectsRegion(std::initializer_list<Rect> rects) {
  RgnHandle all = NewRgn();
  for (const Rect& r : rects) {
    RgnHandle one = NewRgn();
    SetRectRgn(one, r.left, r.top, r.right, r.bottom);
    UnionRgn(all, one, all);
    DisposeRgn(one);
  }
  return all;
}

// The pixels of a region over its bounds: its rectangles, as
// QDRegionToRects lists them, filled into a plain array (PtInRgn answers the
// same, point by point, far more slowly).
OSStatus AddRect(UInt16 message, RgnHandle, const Rect* r, void* refCon) {
  if (message == kQDRegionToRectsMsgParse && r) static_cast<std::vector<Rect>*>(refCon)->push_back(*r);
  return noErr;
}

struct Mask {
  explicit Mask(RgnHandle rgn) {
    GetRegionBounds(rgn, &bounds);
    width = bounds.right - bounds.left;
    bits.assign(size_t(width) * size_t(bounds.bottom - bounds.top), 0);
    std::vector<Rect> rects;
    QDRegionToRects(rgn, kQDParseRegionFromTopLeft, AddRect, &rects);
    for (const Rect& r : rects)
      for (int v = r.top; v < r.bottom; ++v)
        for (int h = r.left; h < r.right; ++h) bits[size_t(v - bounds.top) * size_t(width) + size_t(h - bounds.left)] = 1;
  }
  bool operator()(int h, int v) const {
    if (h < bounds.left || h >= bounds.right || v < bounds.top || v >= bounds.bottom) return false;
    return bits[size_t(v - bounds.top) * size_t(width) + size_t(h - bounds.left)] != 0;
  }
  Rect bounds;
  int width = 0;
  std::vector<unsigned char> bits;
};

// The reduction of the region's 0/255 mask by a plain separable Mitchell
// filter (B = C = 1/3), positive lobes only, edge samples repeated.
double Mitchell(double x) {
  x = std::fabs(x);
  if (x < 1) return (7 * x * x * x - 12 * x * x + 16.0 / 3) / 6;
  if (x < 2) return (-7.0 / 3 * x * x * x + 12 * x * x - 20 * x + 32.0 / 3) / 6;
  return 0;
}

std::vector<std::pair<int, double>> Weights(int out, double scale, int sourceSize) {
  // Output d sits at source position d / scale; only the positive lobes of
  // the stretched kernel count, at most 16 taps, and the largest tap takes
  // up the excess of the sum over 1.
  const double centre = out / scale, support = 2 / scale;
  std::vector<std::pair<int, double>> taps;
  double sum = 0;
  size_t largest = 0;
  for (int j = int(std::ceil(centre - support)); j <= int(std::floor(centre + support)) && taps.size() < 16; ++j) {
    const double w = Mitchell((j - centre) * scale) * scale;
    if (w <= 0) continue;
    taps.push_back({std::min(std::max(j, 0), sourceSize - 1), w});
    if (w > taps[largest].second) largest = taps.size() - 1;
    sum += w;
  }
  taps[largest].second -= sum - 1;
  return taps;
}

std::vector<double> ReducedMask(const Mask& inside, const Rect& b, double scale, int outW, int outH) {
  const int sw = b.right - b.left, sh = b.bottom - b.top;
  std::vector<double> out(size_t(outW) * size_t(outH), 0);
  for (int y = 0; y < outH; ++y) {
    for (int x = 0; x < outW; ++x) {
      double v = 0;
      for (auto [j, wy] : Weights(y, scale, sh)) {
        for (auto [i, wx] : Weights(x, scale, sw)) {
          if (inside(b.left + i, b.top + j)) v += 255 * wx * wy;
        }
      }
      out[size_t(y) * size_t(outW) + size_t(x)] = v;
    }
  }
  return out;
}

class RasterEngineTest : public ::testing::Test {
protected:
  void SetUp() override { tbtest::Reset(); }
  void TearDown() override {
    for (RgnHandle r : mRegions) DisposeRgn(r);
    tbtest::Reset();
  }
  RgnHandle Keep(RgnHandle r) {
    mRegions.push_back(r);
    return r;
  }
  std::vector<RgnHandle> mRegions;
};

TEST_F(RasterEngineTest, RegionMaskAtScaleOneIsTheRegion) {
  RgnHandle rgn = Keep(RectsRegion({Rect{0, 0, 50, 40}, Rect{0, 60, 50, 100}}));
  CRegion region(rgn);
  const Mask inside(rgn);
  CRasterPixelEngine engine(region, 8, 1.0);
  EXPECT_EQ(100, engine.width());
  EXPECT_EQ(50, engine.height());
  for (Point p : {Point{0, 0}, Point{49, 39}, Point{10, 40}, Point{10, 59}, Point{10, 60}, Point{50, 10}}) {
    EXPECT_EQ(bool(PtInRgn(p, rgn)), inside(p.h, p.v)) << p.h << "," << p.v;
  }
  EXPECT_EQ(kImageModeGrayScale, engine.mode());
  EXPECT_TRUE(engine.whiteIsZero());
  bool wiz = false;
  const std::vector<int> image = Collect(engine, 0, &wiz);
  EXPECT_TRUE(wiz);
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 100; ++x)
      ASSERT_EQ(inside(x, y) ? 255 : 0, image[size_t(y) * 100 + size_t(x)]) << x << "," << y;

  // A tile asked for with white-is-zero false gets the complement.
  engine.GetTileCount();
  SPixelInfo s = engine.info();
  s.whiteIsZero = false;
  s.bounds = CRect(10, 30, 20, 70);
  s.rowBytes = 48;
  s.planeBytes = 48 * 10;
  CTile tile(s, nullptr);
  engine.GetTile(&tile);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 40; ++x)
      ASSERT_EQ(inside(30 + x, 10 + y) ? 0 : 255, tile.buffer()[y * tile.rowBytes() + x]) << x << "," << y;

  // A tile reaching past the region on both sides and below it: what lies
  // outside is clear.
  s = engine.info();
  s.bounds = CRect(45, -5, 55, 110);
  s.rowBytes = 128;
  s.planeBytes = 128 * 10;
  CTile wide(s, nullptr);
  std::memset(wide.buffer(), 77, size_t(wide.bytes()));
  engine.GetTile(&wide);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 115; ++x) {
      const int ix = x - 5, iy = 45 + y;
      const bool in = ix >= 0 && ix < 100 && iy < 50 && inside(ix, iy);
      ASSERT_EQ(in ? 255 : 0, wide.buffer()[y * wide.rowBytes() + x]) << x << "," << y;
    }
}

TEST_F(RasterEngineTest, RegionMaskOfAnOvalAwayFromTheOrigin) {
  // An oval whose bounds start at (13, 7): the engine's bounds start there
  // and its pixels are the region's, as PtInRgn says, in 1 and 8 bits.
  RgnHandle rgn = Keep(NewRgn());
  OpenRgn();
  Rect oval{7, 13, 40, 70};  // top, left, bottom, right
  FrameOval(&oval);
  CloseRgn(rgn);
  ASSERT_FALSE(EmptyRgn(rgn));
  CRegion region(rgn);
  const Mask inside(rgn);
  for (SInt32 depth : {1, 8}) {
    SCOPED_TRACE(depth);
    CRasterPixelEngine engine(region, depth, 1.0);
    EXPECT_EQ(CRect(7, 13, 40, 70), engine.bounds());
    EXPECT_EQ(depth == 1 ? kImageModeBitmap : kImageModeGrayScale, engine.mode());
    const std::vector<int> image = Collect(engine);
    const int on = depth == 1 ? 1 : 255;
    int covered = 0;
    for (int y = 0; y < 33; ++y)
      for (int x = 0; x < 57; ++x) {
        const bool in = inside(13 + x, 7 + y);
        covered += in;
        ASSERT_EQ(in ? on : 0, image[size_t(y) * 57 + size_t(x)]) << x << "," << y;
      }
    EXPECT_GT(covered, 1000);
  }
}

TEST_F(RasterEngineTest, RegionMaskReducedByHalf) {
  RgnHandle rgn = Keep(RectsRegion({Rect{0, 0, 50, 40}, Rect{0, 60, 50, 100}}));
  CRegion region(rgn);
  const Mask inside(rgn);
  CRasterPixelEngine engine(region, 8, 0.5);
  ASSERT_EQ(50, engine.width());
  ASSERT_EQ(25, engine.height());
  const std::vector<int> image = Collect(engine);
  const std::vector<double> expected = ReducedMask(inside, Rect{0, 0, 50, 100}, 0.5, 50, 25);
  for (size_t i = 0; i < image.size(); ++i) {
    const double want = std::min(255.0, std::max(0.0, expected[i]));
    ASSERT_NEAR(want, image[i], 2.0) << "pixel " << i % 50 << "," << i / 50;
  }
  // Far from the edges the mask is whole; at an edge it is in between.
  EXPECT_EQ(255, image[12 * 50 + 5]);
  EXPECT_EQ(0, image[12 * 50 + 25]);
  EXPECT_GT(image[12 * 50 + 20], 0);
  EXPECT_LT(image[12 * 50 + 20], 255);

  // 1-bit masks are reduced by nearest neighbour: output (x, y) is source (2x, 2y).
  CRasterPixelEngine bits(region, 1, 0.5);
  const std::vector<int> nearest = Collect(bits);
  for (int y = 0; y < 25; ++y)
    for (int x = 0; x < 50; ++x)
      ASSERT_EQ(inside(2 * x, 2 * y) ? 1 : 0, nearest[size_t(y) * 50 + size_t(x)]) << x << "," << y;
}

// Builds a mask engine while allocations above `limit` bytes fail, so that
// its 1-bit band cannot be had for the whole region.
std::unique_ptr<CRasterPixelEngine> MaskWithSmallBand(CRegion& region, double scale, SInt64 limit) {
  {
    // What the first engine of a process sets up once (tables shared by
    // all engines) is had before the limit applies.
    RgnHandle small = NewRgn();
    SetRectRgn(small, 0, 0, 4, 4);
    CRegion warm(small);
    DisposeRgn(small);
    CRasterPixelEngine first(warm, 8, scale);
  }
  tbtest::FailAllocationsOver(limit);
  std::unique_ptr<CRasterPixelEngine> engine;
  try {
    engine.reset(new CRasterPixelEngine(region, 8, scale));
  } catch (...) {
    tbtest::FailAllocationsOver(-1);
    throw;
  }
  tbtest::FailAllocationsOver(-1);
  return engine;
}

TEST_F(RasterEngineTest, BandsSmallerThanTheRegionGiveTheSameMask) {
  // 300 rows of 16 bytes do not fit 1200 bytes: the band is cut to 75 rows
  // and the tiles, taller than a band, cross three band boundaries.
  RgnHandle rgn = Keep(NewRgn());
  OpenRgn();
  Rect oval{0, 0, 300, 120};
  FrameOval(&oval);
  CloseRgn(rgn);
  CRegion region(rgn);
  const Mask inside(rgn);
  std::unique_ptr<CRasterPixelEngine> engine = MaskWithSmallBand(region, 1.0, 1200);
  auto* mask = static_cast<CRasterPixelEngine::CRegionMaskPixelEngine*>(engine->GetInnerEngine());
  EXPECT_EQ(75, mask->BandHeight());
  engine->SetMaximumTileHeight(engine->height());
  const std::vector<int> image = Collect(*engine);
  for (int y = 0; y < 300; ++y)
    for (int x = 0; x < 120; ++x)
      ASSERT_EQ(inside(x, y) ? 255 : 0, image[size_t(y) * 120 + size_t(x)]) << x << "," << y;
}

TEST_F(RasterEngineTest, ReducedMaskAcrossBands) {
  // A 2000 x 2000 oval reduced by half with its band cut to 1000 rows: the
  // output rows around row 500 draw on both bands.
  RgnHandle rgn = Keep(NewRgn());
  OpenRgn();
  Rect oval{0, 0, 2000, 2000};
  FrameOval(&oval);
  CloseRgn(rgn);
  CRegion region(rgn);
  const Mask inside(rgn);
  std::unique_ptr<CRasterPixelEngine> engine = MaskWithSmallBand(region, 0.5, 300000);
  auto* mask = static_cast<CRasterPixelEngine::CRegionMaskPixelEngine*>(engine->GetInnerEngine());
  EXPECT_EQ(1000, mask->BandHeight());
  ASSERT_EQ(1000, engine->height());
  const std::vector<int> image = Collect(*engine);

  // The output rows around the band boundary.
  const int firstRow = 490, lastRow = 510;

  for (int y = firstRow; y <= lastRow; ++y) {
    const auto rows = Weights(y, 0.5, 2000);
    for (int x = 0; x < 1000; ++x) {
      double want = 0;
      for (auto [j, wy] : rows)
        for (auto [i, wx] : Weights(x, 0.5, 2000))
          if (inside(i, j)) want += 255 * wx * wy;
      want = std::min(255.0, std::max(0.0, want));
      ASSERT_NEAR(want, image[size_t(y) * 1000 + size_t(x)], 2.0) << x << "," << y;
    }
  }
}

TEST_F(RasterEngineTest, RegionMaskRefusesOtherTileModes) {
  RgnHandle rgn = Keep(RectsRegion({Rect{0, 0, 10, 10}}));
  CRegion region(rgn);
  const Mask inside(rgn);
  CRasterPixelEngine engine(region, 8, 1.0);
  SPixelInfo s = engine.info();
  s.mode = kImageModeRGBColor;
  s.hiPlane = 2;
  s.colBytes = 3;
  s.rowBytes = 32;
  s.planeBytes = 1;
  CTile tile(s, nullptr);
  EXPECT_EQ("GetTile:outTile mode not supported", ThrownText([&] { engine.GetTile(&tile); }));
}

TEST_F(RasterEngineTest, Scale1BitPacksTheLastPartialByteFromTheTop) {
  // Source row: bits 0, 2, 4, ... set (0xAA pattern); at scale 1 the
  // first 10 output pixels are the first 10 source pixels.
  const unsigned char source[4] = {0xAA, 0xAA, 0xAA, 0xAA};
  unsigned char out[2] = {0xFF, 0xFF};
  scale1bit(source, 4, out, 2, 10, 1, 1.0, out + 2);
  EXPECT_EQ(0xAA, out[0]);
  EXPECT_EQ(0x80, out[1]);  // pixels 8 and 9 (on, off) in bits 7 and 6; the rest cleared
  // At scale 2 each source pixel is repeated.
  const unsigned char one[1] = {0x80};
  unsigned char wide[1] = {0};
  scale1bit(one, 1, wide, 1, 4, 1, 2.0, wide + 1);
  EXPECT_EQ(0xC0, wide[0]);
}

// ---- Flat colours ----

SPixelInfo Description(PixelMode mode, SInt32 planes, SInt32 colBytes, bool interleaved, SInt32 w, SInt32 h,
                       bool whiteIsZero) {
  SPixelInfo s;
  s.bounds = CRect(0, 0, h, w);
  s.loPlane = 0;
  s.hiPlane = planes - 1;
  s.colBytes = colBytes;
  s.rowBytes = calcRowBytes(w * (interleaved ? colBytes : 1));
  s.planeBytes = interleaved ? 1 : s.rowBytes * h;
  s.mode = mode;
  s.whiteIsZero = whiteIsZero;
  return s;
}

TEST_F(RasterEngineTest, FlatColourInEveryServedMode) {
  CColorInfo grey(static_cast<unsigned char>(128), 128, 128);
  const int greyValue = (128 * 4915 + 128 * 9667 + 128 * 1802 + 8192) >> 14;
  {
    SCOPED_TRACE("grey, white is zero");
    CRasterPixelEngine engine(Description(kImageModeGrayScale, 1, 1, false, 13, 5, true), grey);
    for (int v : Collect(engine)) ASSERT_EQ(255 - greyValue, v);
  }
  {
    SCOPED_TRACE("indexed");
    CColorInfo colour(static_cast<unsigned char>(200), 100, 50);
    CRasterPixelEngine engine(Description(kImageModeIndexedColor, 1, 1, false, 7, 3, false), colour);
    for (int v : Collect(engine)) ASSERT_EQ(0, v);
    EXPECT_EQ(kImageModeIndexedColor, engine.mType);
    EXPECT_EQ(200, engine.mColorTable[0][0]);
    EXPECT_EQ(100, engine.mColorTable[1][0]);
    EXPECT_EQ(50, engine.mColorTable[2][0]);
  }
  {
    SCOPED_TRACE("RGB, interleaved and planar");
    CColorInfo colour(static_cast<unsigned char>(10), 20, 30);
    for (bool interleaved : {true, false}) {
      CRasterPixelEngine engine(Description(kImageModeRGBColor, 3, interleaved ? 3 : 1, interleaved, 9, 4, false),
                                colour);
      for (int p = 0; p < 3; ++p)
        for (int v : Collect(engine, p)) ASSERT_EQ(10 * (p + 1), v);
    }
  }
  {
    SCOPED_TRACE("CMYK");
    CColorInfo colour(static_cast<unsigned char>(40), 80, 120, 160, true);
    unsigned char ink[4];
    colour.GetCMYK(ink[0], ink[1], ink[2], ink[3], true);
    CRasterPixelEngine engine(Description(kImageModeCMYKColor, 4, 4, true, 6, 2, false), colour);
    for (int p = 0; p < 4; ++p)
      for (int v : Collect(engine, p)) ASSERT_EQ(ink[p], v);
  }
  {
    SCOPED_TRACE("multichannel");
    CRasterPixelEngine engine(Description(kImageModeMultichannel, 2, 1, false, 5, 5, false), grey);
    for (int v : Collect(engine)) ASSERT_EQ(255, v);
    EXPECT_EQ(0, engine.GetChannelInfoCount());
  }
}

TEST_F(RasterEngineTest, FlatColourOfInksIsOneSpotChannel) {
  CColorInfo inks;
  inks.AddInk(Ink(100, 200, 300, 400, kDisplayInkListEntry));
  CRasterPixelEngine engine(Description(kImageModeRGBColor, 3, 3, true, 20, 10, false), inks);
  EXPECT_EQ(kImageModeSpotColor, engine.mode());
  EXPECT_EQ(1, engine.planes());
  ASSERT_EQ(1, engine.GetChannelInfoCount());
  ASSERT_NE(nullptr, engine.GetIndexedChanInfo(0));
  EXPECT_EQ(std::string("spot channel"), engine.GetIndexedChanInfo(0)->GetName());
  for (int v : Collect(engine)) ASSERT_EQ(255, v);
}

TEST_F(RasterEngineTest, TakingOverADescriptionNamesThePrimaries) {
  CColorInfo colour(static_cast<unsigned char>(1), 2, 3);
  CRasterPixelEngine cmyk(Description(kImageModeCMYKColor, 4, 4, true, 4, 4, false), colour);
  // The raster engine's own records (it forwards the count to the inner
  // engine, which has none): four, named after the inks.
  EXPECT_EQ(4, cmyk.GetChannelIDCount());
  EXPECT_EQ(0, cmyk.GetChannelInfoCount());

  EXPECT_EQ("CRasterPixelEngine::Init this mode is not supported", ThrownText([&] {
              CRasterPixelEngine lab(Description(kImageModeLabColor, 3, 1, false, 4, 4, false), colour);
            }));
  EXPECT_EQ("GetTile:Mode Unsupported", ThrownText([&] {
              CRasterPixelEngine::ColorizedPixelEngine lab(Description(kImageModeLabColor, 3, 1, false, 4, 4, false),
                                                           colour);
              lab.GetTileCount();
              lab.GetTile(0);
            }));
}

TEST_F(RasterEngineTest, RasterEngineForwardsItsTilingAndAppliesCurvesOnce) {
  RgnHandle rgn = Keep(RectsRegion({Rect{0, 0, 64, 32}}));
  CRegion region(rgn);
  const Mask inside(rgn);
  CRasterPixelEngine engine(region, 8, 1.0);
  engine.SetMaximumTileWidth(20);
  engine.SetMaximumTileHeight(16);
  const CPixelEngine* inner = engine.GetInnerEngine();
  EXPECT_EQ(20, inner->GetMaximumTileWidth());
  const SInt32 n = engine.GetTileCount();
  EXPECT_EQ(inner->GetExportTileCount(), n);
  EXPECT_EQ(2 * 4, n);  // 32 wide in tiles of 20, 64 high in tiles of 16
  for (SInt32 i = 0; i < n; ++i) EXPECT_EQ(inner->GetTileBounds(i), engine.GetTileBounds(i));

  // A curve set on the raster engine maps each sample once.
  unsigned char curve[256];
  for (int i = 0; i < 256; ++i) curve[i] = static_cast<unsigned char>(i / 2);
  engine.SetTransferCurves(&curve, true);
  for (int v : Collect(engine)) {
    // 255 inside, mapped once: 255 / 2 = 127 (white-is-zero tiles take 255 - curve).
    ASSERT_EQ(255 - 127, v);
  }
}

}  // namespace

}  // namespace raster_engine_test
