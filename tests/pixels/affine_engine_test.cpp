// The affine-transform pixel engine: its bounds, nearest-neighbour sampling
// of pixel centres through the inverse matrix (against a reference mapping
// computed here in double precision, and mirrors by hand), opacity and fill colours outside the source, thin
// mapped areas, and bilinear and bicubic sampling of sources whose values
// are linear, where the expected samples follow in closed form.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "PixelEngineTestSupport.h"
#include "pixels/CTile.h"
#include "pixels/CXFormPixelEngine.h"
#include "toolbox/testing.h"

using enginetest::Describe;
using enginetest::Interleaved;
using enginetest::Pattern;
using enginetest::Planar;
using enginetest::TestEngine;
using enginetest::ThrownText;

namespace {

// A test engine whose tiles carry an opacity map of its own pattern.
class OpaqueEngine : public TestEngine {
public:
  using TestEngine::TestEngine;
  void GetTile(CTile* tile) const override {
    TestEngine::GetTile(tile);
    unsigned char* map = tile->makeOpacityMap(false);
    const CRect b = tile->bounds();
    for (SInt32 y = 0; y < tile->height(); ++y)
      for (SInt32 x = 0; x < tile->width(); ++x)
        map[SInt64(y) * tile->getOpacityMapRowbytes() + x] = Opacity(SInt32(b.left) + x, SInt32(b.top) + y);
  }
  static unsigned char Opacity(SInt32 x, SInt32 y) { return static_cast<unsigned char>(100 + ((x + 3 * y) % 150)); }
};

struct Sample {
  int value = -1;
  int opacity = -1;
};

// Plane p and opacity of every pixel of the engine, from its own tiles.
std::vector<Sample> Collect(const CPixelEngine& engine, SInt32 plane = 0) {
  const SInt32 w = engine.width(), h = engine.height();
  std::vector<Sample> image(size_t(w) * size_t(h));
  const SInt32 count = engine.GetTileCount();
  for (SInt32 n = 0; n < count; ++n) {
    std::unique_ptr<CTile> tile = engine.GetTile(n);
    const CRect tb = tile->bounds();
    for (SInt32 y = 0; y < tile->height(); ++y)
      for (SInt32 x = 0; x < tile->width(); ++x) {
        Sample& s = image[size_t(SInt32(tb.top) + y) * size_t(w) + size_t(SInt32(tb.left) + x)];
        const unsigned char* row = tile->buffer() + SInt64(y) * tile->rowBytes();
        s.value = tile->depth() == 1 ? (row[x >> 3] >> (7 - (x & 7))) & 1
                                      : row[SInt64(x) * tile->colBytes() + SInt64(plane) * tile->planeBytes()];
        s.opacity = tile->opacityMap() ? tile->opacityMap()[SInt64(y) * tile->getOpacityMapRowbytes() + x] : -1;
      }
  }
  return image;
}

class AffineEngineTest : public ::testing::Test {
protected:
  void SetUp() override { tbtest::Reset(); }
};

TEST_F(AffineEngineTest, IdentityGivesTheSourceWithItsOpacity) {
  auto* source = new OpaqueEngine(Planar(kImageModeRGBColor, 3, 300, 40));
  CXFormPixelEngine engine(source, CVectorMatrix(), CColorInfo(), true, false);
  EXPECT_EQ(CRect(0, 0, 40, 300), engine.bounds());
  // Tiles are at most 256 pixels wide: two columns of tiles.
  EXPECT_EQ(256, engine.GetMaximumTileWidth());
  for (SInt32 p = 0; p < 3; ++p) {
    const std::vector<Sample> image = Collect(engine, p);
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 300; ++x) {
        const Sample& s = image[size_t(y) * 300 + size_t(x)];
        ASSERT_EQ(Pattern(x, y, p), s.value) << x << "," << y;
        ASSERT_EQ(OpaqueEngine::Opacity(x, y), s.opacity) << x << "," << y;
      }
  }
  EXPECT_EQ("CXFormPixelEngine::SetTileContent unimplemented", ThrownText([&] {
              CTile tile;
              engine.SetTileContent(tile);
            }));
}

TEST_F(AffineEngineTest, RotationSamplesTheNearestSourcePixel) {
  const double angle = 30.0 * 3.14159265358979323846 / 180.0;
  const double a = std::cos(angle), b = std::sin(angle), c = -std::sin(angle), d = std::cos(angle);
  const int W = 50, H = 30;
  auto* source = new OpaqueEngine(Planar(kImageModeGrayScale, 1, W, H));
  CColorInfo fill(static_cast<unsigned char>(90), 90, 90);
  CXFormPixelEngine engine(source, CVectorMatrix(a, b, c, d, 0, 0), fill, true, false);

  // The rotated corners' bounding box, moved to (0, 0).
  double xs[4] = {0, double(W), double(W), 0}, ys[4] = {0, 0, double(H), double(H)};
  double minX = 1e9, minY = 1e9, maxX = -1e9, maxY = -1e9;
  for (int i = 0; i < 4; ++i) {
    const double x = a * xs[i] + c * ys[i], y = b * xs[i] + d * ys[i];
    minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
  }
  ASSERT_EQ(std::lround(maxX - minX), engine.width());
  ASSERT_EQ(std::lround(maxY - minY), engine.height());

  const std::vector<Sample> image = Collect(engine);
  const double det = a * d - b * c;
  int inside = 0, outside = 0;
  for (int y = 0; y < engine.height(); ++y)
    for (int x = 0; x < engine.width(); ++x) {
      // The pixel's centre back into the source: undo the move, then the
      // rotation.
      const double u = x + 0.5 + minX, v = y + 0.5 + minY;
      const double X = (d * u - c * v) / det, Y = (-b * u + a * v) / det;
      // Skip positions within rounding of a pixel boundary.
      const double fx = X - std::floor(X), fy = Y - std::floor(Y);
      if (fx < 1e-3 || fx > 1 - 1e-3 || fy < 1e-3 || fy > 1 - 1e-3) continue;
      // The source pixel whose square holds the centre.
      const double col = std::floor(X), row = std::floor(Y);
      const Sample& s = image[size_t(y) * size_t(engine.width()) + size_t(x)];
      if (col >= 0 && col < W && row >= 0 && row < H) {
        ++inside;
        ASSERT_EQ(Pattern(int(col), int(row), 0), s.value) << x << "," << y;
        ASSERT_EQ(OpaqueEngine::Opacity(int(col), int(row)), s.opacity) << x << "," << y;
      } else {
        // Outside the source: transparent, in the fill colour.
        ++outside;
        ASSERT_EQ(0, s.opacity) << x << "," << y;
        ASSERT_EQ(90, s.value) << x << "," << y;
      }
    }
  // A turn keeps the area: about W x H pixels inside.
  EXPECT_GT(inside, W * H * 9 / 10);
  EXPECT_LT(inside, W * H * 11 / 10);
  EXPECT_GT(outside, 100);
}

TEST_F(AffineEngineTest, EdgePixelsByHand) {
  // A shear (x, y) -> (x + y / 2, y) keeps rows and shifts each one half a
  // pixel further right: the centre of destination pixel (x, y), at
  // (x + 0.5, y + 0.5), maps back to source position (x + 0.5 - (y + 0.5)
  // / 2, y + 0.5).  Row 2 starts at X = -0.75: outside, pixel 1 at 0.25
  // takes column 0; row 1 starts at X = -0.25, also outside; row 0 at
  // 0.25.  The transposed shear shows the same at the top edge, with
  // columns and rows exchanged.
  for (const bool top : {false, true}) {
    SCOPED_TRACE(top ? "top edge" : "left edge");
    const int W = top ? 4 : 6, H = top ? 6 : 4;
    auto* source = new OpaqueEngine(Planar(kImageModeGrayScale, 1, W, H));
    CColorInfo fill(static_cast<unsigned char>(200), 200, 200);
    const CVectorMatrix shear = top ? CVectorMatrix(1, 0.5, 0, 1, 0, 0) : CVectorMatrix(1, 0, 0.5, 1, 0, 0);
    CXFormPixelEngine engine(source, shear, fill, true, false);
    ASSERT_EQ(top ? 4 : 8, engine.width());
    ASSERT_EQ(top ? 8 : 4, engine.height());
    const std::vector<Sample> image = Collect(engine);
    // Pixel (along, across) of the sheared direction: along the edge
    // runs x for the left edge and y for the top edge.
    auto at = [&](int along, int across) {
      return top ? image[size_t(along) * size_t(engine.width()) + size_t(across)]
                 : image[size_t(across) * size_t(engine.width()) + size_t(along)];
    };
    auto pattern = [&](int along, int across) { return top ? Pattern(across, along, 0) : Pattern(along, across, 0); };
    auto opacity = [&](int along, int across) {
      return top ? OpaqueEngine::Opacity(across, along) : OpaqueEngine::Opacity(along, across);
    };
    // First line: pixel i at X = i + 0.25, column i; pixel 6 at 6.25 is
    // beyond the last column (5): outside.
    for (int i = 0; i < 6; ++i) {
      EXPECT_EQ(pattern(i, 0), at(i, 0).value) << i;
      EXPECT_EQ(opacity(i, 0), at(i, 0).opacity) << i;
    }
    EXPECT_EQ(0, at(6, 0).opacity);
    EXPECT_EQ(200, at(6, 0).value);
    // Line 1: pixel i at X = i - 0.25: pixel 0 is outside, pixel i takes
    // column i - 1 up to pixel 6 (column 5), every column once.
    EXPECT_EQ(0, at(0, 1).opacity);
    EXPECT_EQ(200, at(0, 1).value);
    for (int i = 1; i <= 6; ++i) {
      EXPECT_EQ(pattern(i - 1, 1), at(i, 1).value) << i;
      EXPECT_EQ(opacity(i - 1, 1), at(i, 1).opacity) << i;
    }
    EXPECT_EQ(0, at(7, 1).opacity);
    // Line 3: pixel i at X = i - 1.25: pixels 0 and 1 are outside, pixel 2
    // takes column 0, pixel 7 column 5.
    EXPECT_EQ(0, at(1, 3).opacity);
    EXPECT_EQ(pattern(0, 3), at(2, 3).value);
    EXPECT_EQ(pattern(5, 3), at(7, 3).value);
  }
}

TEST_F(AffineEngineTest, MirrorsHoldEveryPixelOnce) {
  // A mirror maps pixel centres onto pixel centres: column x of the view
  // is column W - 1 - x of the source (row y is row H - 1 - y), first and
  // last included, all opaque.
  const int W = 9, H = 5;
  for (const bool across : {true, false}) {
    SCOPED_TRACE(across ? "left to right" : "top to bottom");
    const CVectorMatrix mirror = across ? CVectorMatrix(-1, 0, 0, 1, 0, 0) : CVectorMatrix(1, 0, 0, -1, 0, 0);
    CXFormPixelEngine engine(new OpaqueEngine(Planar(kImageModeGrayScale, 1, W, H)), mirror, CColorInfo(), true,
                             false);
    ASSERT_EQ(W, engine.width());
    ASSERT_EQ(H, engine.height());
    const std::vector<Sample> image = Collect(engine);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const int sx = across ? W - 1 - x : x, sy = across ? y : H - 1 - y;
        const Sample& s = image[size_t(y * W + x)];
        ASSERT_EQ(Pattern(sx, sy, 0), s.value) << x << "," << y;
        ASSERT_EQ(OpaqueEngine::Opacity(sx, sy), s.opacity) << x << "," << y;
      }
  }
}

TEST_F(AffineEngineTest, SourcesAboveAndLeftOfTheOriginKeepTheirRows) {
  // The identity over a source whose bounds start at (-5, -3): the view is
  // the source moved to (0, 0), every row and column in place.
  const int W = 20, H = 12;
  auto* source = new OpaqueEngine(Describe(kImageModeGrayScale, 0, 0, 1, 32, 32 * H, W, H, -5, -3));
  CXFormPixelEngine engine(source, CVectorMatrix(), CColorInfo(), true, false);
  ASSERT_EQ(CRect(0, 0, H, W), engine.bounds());
  const std::vector<Sample> image = Collect(engine);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const Sample& s = image[size_t(y) * W + size_t(x)];
      ASSERT_EQ(Pattern(x - 3, y - 5, 0), s.value) << x << "," << y;
      ASSERT_EQ(OpaqueEngine::Opacity(x - 3, y - 5), s.opacity) << x << "," << y;
    }
}

TEST_F(AffineEngineTest, TilesThatMissTheSourceOnlyGetAnOpacityMap) {
  auto* source = new TestEngine(Planar(kImageModeGrayScale, 1, 100, 100));
  CVectorMatrix rotate;
  rotate.Rotate(45);
  CXFormPixelEngine engine(source, rotate, CColorInfo(), true, false);
  SPixelInfo s = engine.info();
  s.bounds = CRect(0, 0, 3, 3);
  s.rowBytes = 16;
  s.planeBytes = 48;
  CTile corner(s, nullptr);
  std::memset(corner.buffer(), 0x77, size_t(corner.bytes()));
  engine.GetTile(&corner);
  ASSERT_NE(nullptr, corner.opacityMap());
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) {
      EXPECT_EQ(0x77, corner.buffer()[y * 16 + x]);
      EXPECT_EQ(0, corner.opacityMap()[y * corner.getOpacityMapRowbytes() + x]);
    }
}

TEST_F(AffineEngineTest, FillColoursByMode) {
  // A quarter turn of a 4 x 4 source skewed so that corners fall outside.
  CVectorMatrix skew(1, 0, 0.5, 1, 0, 0);
  struct Case {
    const char* name;
    SPixelInfo description;
    CColorInfo fill;
    std::vector<int> expected;  // by plane
  };
  CColorInfo rgb(static_cast<unsigned char>(0x12), 0x34, 0x56);
  CColorInfo cmyk(static_cast<unsigned char>(10), 20, 30, 40, true);
  UInt16 c16[4];
  cmyk.GetCMYK(c16[0], c16[1], c16[2], c16[3], false);
  CColorInfo lab;
  lab.AddInk(Ink(0x8000, 0x4000, 0xC000, 0, kDisplayLabColorMode));
  std::vector<Case> cases = {
      {"RGB", Planar(kImageModeRGBColor, 3, 4, 4), rgb, {0x12, 0x34, 0x56}},
      {"grey", Planar(kImageModeGrayScale, 1, 4, 4), rgb, {rgb.GetGreyScaleValue()}},
      {"CMYK", Planar(kImageModeCMYKColor, 4, 4, 4), cmyk, {c16[0] >> 8, c16[1] >> 8, c16[2] >> 8, c16[3] >> 8}},
      // A fifth plane (an alpha channel) has no fill component: 0.
      {"CMYK and alpha", Planar(kImageModeCMYKColor, 5, 4, 4), cmyk,
       {c16[0] >> 8, c16[1] >> 8, c16[2] >> 8, c16[3] >> 8, 0}},
      {"Lab", Planar(kImageModeLabColor, 3, 4, 4), lab, {0x80, 0x40, 0xC0}},
      {"multichannel", Planar(kImageModeMultichannel, 2, 4, 4), rgb, {0, 0}},
  };
  for (Case& k : cases) {
    SCOPED_TRACE(k.name);
    CXFormPixelEngine engine(new TestEngine(k.description), skew, k.fill, true, false);
    ASSERT_EQ(6, engine.width());
    // Pixel (0, 3) maps to source x = -1.5: outside.
    for (size_t p = 0; p < k.expected.size(); ++p) {
      const std::vector<Sample> image = Collect(engine, SInt32(p));
      const Sample& s = image[size_t(3) * 6 + 0];
      EXPECT_EQ(0, s.opacity);
      EXPECT_EQ(k.expected[p], s.value) << "plane " << p;
      if (p < 4) {
        EXPECT_EQ(UInt16(k.expected[p]), engine.GetFillComponent(SInt32(p)));
      }
    }
    EXPECT_EQ(0, engine.GetFillComponent(4));
  }
  // A bitmap source fills with 0 and marks inside pixels opaque.
  SPixelInfo bits = Describe(kImageModeBitmap, 0, 0, 1, 16, 64, 4, 4);
  auto* ones = new TestEngine(bits);
  ones->value = [](SInt32, SInt32, SInt32) { return static_cast<unsigned char>(1); };
  CXFormPixelEngine bitmap(ones, skew, rgb, true, false);
  const std::vector<Sample> image = Collect(bitmap);
  EXPECT_EQ(0, image[3 * 6 + 0].value);
  EXPECT_EQ(0, image[3 * 6 + 0].opacity);
  EXPECT_EQ(1, image[0 * 6 + 1].value);
  EXPECT_EQ(255, image[0 * 6 + 1].opacity);
}

TEST_F(AffineEngineTest, ThinAreasAndFarEdges) {
  // Ten times wider: a one-pixel tile maps to a tenth of a source pixel;
  // the source pixel holding it is fetched whole.
  auto* source = new TestEngine(Planar(kImageModeGrayScale, 1, 6, 3));
  CXFormPixelEngine wide(source, CVectorMatrix(10, 0, 0, 1, 0, 0), CColorInfo(), true, false);
  ASSERT_EQ(60, wide.width());
  SPixelInfo s = wide.info();
  s.bounds = CRect(1, 33, 2, 34);
  s.rowBytes = 16;
  s.planeBytes = 16;
  CTile one(s, nullptr);
  wide.GetTile(&one);
  EXPECT_EQ(Pattern(3, 1, 0), one.buffer()[0]);
  EXPECT_EQ(255, one.opacityMap()[0]);

  // Twice as wide: the centre of pixel x lies at (x + 0.5) / 2 in the
  // source, in column x / 2: each column twice, the last one too.
  const std::vector<Sample> image = Collect(CXFormPixelEngine(new TestEngine(Planar(kImageModeGrayScale, 1, 4, 2)),
                                                              CVectorMatrix(2, 0, 0, 1, 0, 0), CColorInfo(), true,
                                                              false));
  for (int x = 0; x < 8; ++x) {
    EXPECT_EQ(Pattern(x / 2, 0, 0), image[size_t(x)].value) << x;
    EXPECT_EQ(255, image[size_t(x)].opacity) << x;
  }
}

TEST_F(AffineEngineTest, BilinearAndBicubicReproduceLinearSources) {
  // s(x) = 10 + 4x: a doubling samples s at x / 2 - 1/4 (pixel centres),
  // the edges held at the first and last pixel.
  const int W = 20;
  for (TXFormInterpolation kind : {kXFormBilinear, kXFormBicubic}) {
    SCOPED_TRACE(kind);
    auto* source = new TestEngine(Planar(kImageModeGrayScale, 1, W, 3));
    source->value = [](SInt32 x, SInt32, SInt32) { return static_cast<unsigned char>(10 + 4 * x); };
    CXFormPixelEngine engine(source, CVectorMatrix(2, 0, 0, 1, 0, 0), CColorInfo(), true, false, kind);
    ASSERT_EQ(2 * W, engine.width());
    const std::vector<Sample> image = Collect(engine);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 2 * W; ++x) {
        const double u = x / 2.0 - 0.25;
        const Sample& s = image[size_t(y) * size_t(2 * W) + size_t(x)];
        EXPECT_EQ(255, s.opacity);
        if (kind == kXFormBilinear) {
          const double clamped = std::min(std::max(u, 0.0), double(W - 1));
          ASSERT_EQ(int(10 + 4 * clamped), s.value) << x << "," << y;
        } else if (u >= 1 && u <= W - 3) {
          // Cubic convolution (a = -0.6) follows a straight line to within a
          // tenth of a step away from the edges: rounding gives the line.
          ASSERT_EQ(std::lround(10 + 4 * u), s.value) << x << "," << y;
        }
      }
  }

  // A quarter turn maps pixel centres onto pixel centres: both kinds copy.
  for (TXFormInterpolation kind : {kXFormBilinear, kXFormBicubic}) {
    SCOPED_TRACE(kind);
    CVectorMatrix quarter;
    quarter.Rotate(90);
    CXFormPixelEngine engine(new TestEngine(Planar(kImageModeGrayScale, 1, 7, 5)), quarter, CColorInfo(), true, false,
                             kind);
    ASSERT_EQ(5, engine.width());
    ASSERT_EQ(7, engine.height());
    const std::vector<Sample> image = Collect(engine);
    // Each engine pixel holds one source pixel; every source pixel appears once.
    std::vector<int> seen(35, 0);
    for (const Sample& s : image) {
      EXPECT_EQ(255, s.opacity);
      for (int sy = 0; sy < 5; ++sy)
        for (int sx = 0; sx < 7; ++sx)
          if (Pattern(sx, sy, 0) == s.value) ++seen[size_t(sy * 7 + sx)];
    }
    for (int i = 0; i < 35; ++i) EXPECT_EQ(1, seen[size_t(i)]) << i;
  }
}

TEST_F(AffineEngineTest, MitchellWeighsAlongTheSourceAndCoversTheOutlineByItsShare) {
  // A step from 50 to 200 between columns 3 and 4, at its own size, moved
  // half a pixel right and a quarter down into the view's pixels.  View
  // column x's centre falls on source position x - 0.5 (in pixel centres):
  // the cubic gives 0.5347 to each of columns x - 1 and x (those 1.5 away
  // are negative, left out) and the second takes only what brings the sum
  // to 1, 0.4653.  Column 4: 0.5347 x 50 + 0.4653 x 200 = 119.8.  The
  // opacity is the share of each pixel the moved source covers: half of
  // the first and last columns, three quarters of the first row, a quarter
  // of the last.
  auto* step = new TestEngine(Planar(kImageModeGrayScale, 1, 8, 6));
  step->value = [](SInt32 x, SInt32, SInt32) { return static_cast<unsigned char>(x < 4 ? 50 : 200); };
  CXFormPixelEngine moved(step, CVectorMatrix(), CColorInfo(), true, false, kXFormMitchell);
  moved.ShiftOrigin(0.5, 0.25);
  ASSERT_EQ(9, moved.width());
  ASSERT_EQ(7, moved.height());
  const std::vector<Sample> image = Collect(moved);
  const int expected[9] = {50, 50, 50, 50, 120, 200, 200, 200, 200};
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 9; ++x) {
      const Sample& s = image[size_t(y) * 9 + size_t(x)];
      const double across = (x == 0 || x == 8) ? 0.5 : 1.0;
      const double down = y == 0 ? 0.75 : y == 6 ? 0.25 : 1.0;
      EXPECT_EQ(expected[x], s.value) << x << "," << y;
      EXPECT_EQ(int(std::floor(255 * across * down + 0.5)), s.opacity) << x << "," << y;
    }

  // Turned 30 degrees: a flat source stays flat wherever the outline
  // reaches, and the opacities add up to the source's area (each pixel's
  // exact share of it, rounded to 1/255).
  auto* flat = new TestEngine(Planar(kImageModeGrayScale, 1, 40, 24));
  flat->value = [](SInt32, SInt32, SInt32) { return static_cast<unsigned char>(77); };
  CVectorMatrix turn;
  turn.Rotate(30);
  CXFormPixelEngine turned(flat, turn, CColorInfo(), true, false, kXFormMitchell);
  turned.ShiftOrigin(0.3, 0.7);
  double area = 0;
  int whole = 0;
  for (const Sample& s : Collect(turned)) {
    if (s.opacity > 0) EXPECT_EQ(77, s.value);
    whole += s.opacity == 255;
    area += s.opacity / 255.0;
  }
  EXPECT_NEAR(40.0 * 24.0, area, 0.5);
  EXPECT_GT(whole, 800);

  // Reduced beyond a sixteenth the cubic would weigh thousands of pixels
  // for each one: refused.
  EXPECT_FALSE(ThrownText([] {
                 CXFormPixelEngine(new TestEngine(Planar(kImageModeGrayScale, 1, 64, 64)),
                                   CVectorMatrix(0.05, 0, 0, 0.05, 0, 0), CColorInfo(), true, false, kXFormMitchell);
               }).empty());
}

TEST_F(AffineEngineTest, ACollapsingMatrixGivesAnEmptyView) {
  // All of x mapped onto one column: no image to describe, nothing to
  // sample, and no failure.
  CXFormPixelEngine engine(new TestEngine(Planar(kImageModeGrayScale, 1, 8, 8)), CVectorMatrix(0, 0, 0, 1, 0, 0),
                           CColorInfo(), true, false);
  EXPECT_EQ(1, engine.width());
  const std::vector<Sample> image = Collect(engine);
  ASSERT_EQ(1u, image.size());
  EXPECT_EQ(0, image[0].opacity);
}

TEST_F(AffineEngineTest, ChannelRecordsPaletteAndOwnership) {
  auto* source = new TestEngine(Planar(kImageModeGrayScale, 2, 8, 8));
  source->AddChannelRecord("Alpha 1", CColorInfo(), 0.5, false, -1);
  SPaletteInfo palette;
  palette.mColorTable[0][5] = 99;
  source->SetColorPalette(palette);
  CXFormPixelEngine engine(source, CVectorMatrix(), CColorInfo(), true, false);
  ASSERT_EQ(1, engine.GetChannelInfoCount());
  EXPECT_EQ(std::string("Alpha 1"), engine.GetIndexedChanInfo(0)->GetName());
  EXPECT_EQ(99, engine.mColorTable[0][5]);
  EXPECT_EQ(2, engine.planes());
}

}  // namespace
