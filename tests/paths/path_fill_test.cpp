// Scan conversion into 8-bit masks, aliased and anti-aliased, measured
// against cairo.
//
// The aliased fill snaps vertices to the integer grid, samples rows at
// integer y and sets every pixel from the rounded left crossing to the
// rounded right crossing, both included.  For outlines with integer
// vertices it therefore holds every pixel that cairo's aliased fill (pixel
// centres sampled) sets for the same outline moved by half a pixel, and
// adds only pixels whose sample point lies within half a pixel of the
// outline; for curved outlines the flattening and the snapping move the
// outline by up to another pixel.
//
// The anti-aliased fill gives each pixel the covered share of its square,
// as cairo's default anti-aliasing does; the two differ by the sampling of
// each (16 sample rows here, cairo's own grid there): at most 24 of 255 on
// any pixel and on average at most 3 over the pixels either marks.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "foundation/CException.h"
#include "foundation/TInterfacePtr.h"
#include "paths/CPath.h"
#include "paths/FillObj.h"
#include "PathRaster.h"
#include "toolbox/testing.h"

namespace {

using pathtest::CairoMask;
using pathtest::Mask;
using pathtest::OurFill;

constexpr int kW = 96, kH = 80;

struct Shape {
  std::string name;
  CPath* (*make)();
  bool integerVertices;
  bool axisAligned;
};

CPath* Rectangle() {
  CPath* p = new CPath();
  p->MoveTo(10, 10);
  p->LineTo(60, 10);
  p->LineTo(60, 45);
  p->LineTo(10, 45);
  p->CloseSubPath();
  return p;
}

CPath* Triangle() {
  CPath* p = new CPath();
  p->MoveTo(48, 3);
  p->LineTo(90, 70);
  p->LineTo(5, 55);
  p->CloseSubPath();
  return p;
}

CPath* Star() {
  // A pentagram: its middle is wound twice (in under non-zero, out under even-odd).
  CPath* p = new CPath();
  const int pts[5][2] = {{48, 2}, {76, 76}, {8, 30}, {88, 30}, {20, 76}};
  p->MoveTo(pts[0][0], pts[0][1]);
  for (int i = 1; i < 5; ++i) p->LineTo(pts[i][0], pts[i][1]);
  p->CloseSubPath();
  return p;
}

CPath* OverlappingSquares() {
  CPath* p = new CPath();
  for (int k = 0; k < 2; ++k) {
    const int o = 20 * k;
    p->MoveTo(10 + o, 10 + o);
    p->LineTo(50 + o, 10 + o);
    p->LineTo(50 + o, 50 + o);
    p->LineTo(10 + o, 50 + o);
    p->CloseSubPath();
  }
  return p;
}

CPath* FrameWithHole() {
  CPath* p = new CPath();
  p->MoveTo(5, 5);
  p->LineTo(85, 5);
  p->LineTo(85, 75);
  p->LineTo(5, 75);
  p->CloseSubPath();
  p->MoveTo(25, 20);  // wound the other way
  p->LineTo(25, 60);
  p->LineTo(70, 60);
  p->LineTo(70, 20);
  p->CloseSubPath();
  return p;
}

CPath* PartlyOutside() {
  CPath* p = new CPath();
  p->MoveTo(-30, -20);
  p->LineTo(70, 10);
  p->LineTo(130, 95);
  p->LineTo(20, 60);
  p->CloseSubPath();
  return p;
}

CPath* Circle() {
  CPath* c = CPath::Circle(33.3);
  c->Offset(12.4, 6.7);
  return c;
}

CPath* Blob() {
  CPath* p = new CPath();
  p->MoveTo(10.5, 40.25);
  p->CurveTo(5, 0, 60, -10, 70.75, 20, false);
  p->CurveTo(90, 70, 40, 90, 30.2, 60.6, false);
  p->CurveTo(25, 50, 15, 75, 10.5, 40.25, false);
  p->CloseSubPath();
  return p;
}

CPath* Ring() {
  CPath* outer = CPath::Circle(35);
  outer->Offset(10, 5);
  TInterfacePtr<CPath> inner(CPath::Circle(15.5));
  inner->Offset(30, 25);
  *outer += *inner;
  return outer;
}

const std::vector<Shape>& Shapes() {
  static const std::vector<Shape> shapes = {
      {"rectangle", Rectangle, true, true},
      {"triangle", Triangle, true, false},
      {"star", Star, true, false},
      {"overlapping squares", OverlappingSquares, true, true},
      {"frame with hole", FrameWithHole, true, true},
      {"partly outside", PartlyOutside, true, false},
      {"circle", Circle, false, false},
      {"blob", Blob, false, false},
      {"ring", Ring, false, false},
  };
  return shapes;
}

class ScanConversion : public ::testing::Test {
protected:
  void SetUp() override { tbtest::Reset(); }
};

TEST_F(ScanConversion, AliasedAgainstCairo) {
  for (const Shape& s : Shapes()) {
    for (bool evenOdd : {false, true}) {
      SCOPED_TRACE(s.name + (evenOdd ? " even-odd" : " non-zero"));
      TInterfacePtr<CPath> p(s.make());
      const Mask ours = OurFill(*p, kW, kH, evenOdd);
      const Mask theirs = CairoMask(*p, kW, kH, evenOdd, CAIRO_ANTIALIAS_NONE, 0.5, 0.5);
      // The band around the outline where the two may differ.
      const double band = s.integerVertices ? 1.0 : 3.0;
      const Mask near = CairoMask(*p, kW, kH, evenOdd, CAIRO_ANTIALIAS_NONE, 0.5, 0.5, band * 2);
      int set = 0, differing = 0, missing = 0, stray = 0;
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
          const uint8_t o = ours.at(x, y), t = theirs.at(x, y);
          ASSERT_TRUE(o == 0 || o == 255);
          set += o != 0;
          if (o == t) continue;
          ++differing;
          if (near.at(x, y) == 0) ++stray;
          if (s.integerVertices && t != 0) ++missing;
        }
      EXPECT_GT(set, 200);
      EXPECT_EQ(stray, 0) << "pixels differing away from the outline";
      EXPECT_EQ(missing, 0) << "pixels cairo sets that we do not";
      EXPECT_LT(differing, set / 4 + 20);
    }
  }
}

TEST_F(ScanConversion, AntiAliasedAgainstCairo) {
  for (const Shape& s : Shapes()) {
    for (bool evenOdd : {false, true}) {
      SCOPED_TRACE(s.name + (evenOdd ? " even-odd" : " non-zero"));
      TInterfacePtr<CPath> p(s.make());
      const Mask ours = OurFill(*p, kW, kH, evenOdd, true);
      const Mask theirs = CairoMask(*p, kW, kH, evenOdd, CAIRO_ANTIALIAS_DEFAULT);
      int worst = 0, marked = 0, partial = 0;
      double total = 0;
      for (size_t i = 0; i < ours.pixels.size(); ++i) {
        const int d = std::abs(int(ours.pixels[i]) - int(theirs.pixels[i]));
        worst = std::max(worst, d);
        if (ours.pixels[i] || theirs.pixels[i]) {
          ++marked;
          total += d;
        }
        partial += ours.pixels[i] > 0 && ours.pixels[i] < 255;
      }
      EXPECT_LE(worst, 24);
      EXPECT_LE(total / std::max(marked, 1), 3.0);
      if (!s.axisAligned) EXPECT_GT(partial, 20);  // the edges are really anti-aliased
      else EXPECT_EQ(partial, 0);                   // integer squares cover whole pixels
    }
  }
}

TEST_F(ScanConversion, AntiAliasedCoverageIsExactForAxisAlignedEdges) {
  CPath p;
  p.MoveTo(2.25, 1.5);
  p.LineTo(5.75, 1.5);
  p.LineTo(5.75, 3);
  p.LineTo(2.25, 3);
  p.CloseSubPath();
  const Mask m = OurFill(p, 8, 4, false, true);
  EXPECT_EQ(m.at(2, 1), 96);   // 0.75 x 0.5 of the square
  EXPECT_EQ(m.at(3, 1), 128);  // half
  EXPECT_EQ(m.at(3, 2), 255);
  EXPECT_EQ(m.at(5, 2), 191);  // 0.75
  EXPECT_EQ(m.at(1, 2), 0);
  EXPECT_EQ(m.at(3, 3), 0);
}

TEST_F(ScanConversion, SquareCoversElevenColumnsAndTenRows) {
  CPath p;
  p.MoveTo(10, 10);
  p.LineTo(20, 10);
  p.LineTo(20, 20);
  p.LineTo(10, 20);
  p.CloseSubPath();
  const Mask m = OurFill(p, 32, 32, false);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      const bool in = y >= 10 && y <= 19 && x >= 10 && x <= 20;
      EXPECT_EQ(m.at(x, y), in ? 255 : 0) << x << "," << y;
    }
}

TEST_F(ScanConversion, ApexRowAndPrefilledMask) {
  CPath p;
  p.MoveTo(10, 5);
  p.LineTo(20, 15);
  p.LineTo(0, 15);
  p.CloseSubPath();
  for (bool evenOdd : {false, true}) {
    Mask m = pathtest::NewMask(24, 20, 7);
    p.DrawFill(m.pixels.data(), 24, 20, 24, evenOdd);
    EXPECT_EQ(m.at(10, 5), 7);  // both edges start at the apex: an empty span
    EXPECT_EQ(m.at(10, 6), 255);
    EXPECT_EQ(m.at(0, 0), 7);
    EXPECT_EQ(m.at(23, 19), 7);
  }
}

TEST_F(ScanConversion, EvenOddPairsTheCrossingsInOrder) {
  // A sliver one pixel wide once snapped, then a square on the same rows:
  // the gap between them stays empty.
  CPath p;
  p.MoveTo(2, 2);
  p.LineTo(2.6, 2);
  p.LineTo(2.6, 12);
  p.LineTo(2, 12);
  p.CloseSubPath();
  p.MoveTo(10, 2);
  p.LineTo(20, 2);
  p.LineTo(20, 12);
  p.LineTo(10, 12);
  p.CloseSubPath();
  const Mask m = OurFill(p, 24, 16, true);
  for (int x = 4; x < 10; ++x) EXPECT_EQ(m.at(x, 6), 0) << x;
  EXPECT_EQ(m.at(3, 6), 255);
  EXPECT_EQ(m.at(2, 6), 255);
  EXPECT_EQ(m.at(15, 6), 255);
}

TEST_F(ScanConversion, MasksWithShortRowsAreLeftAlone) {
  TInterfacePtr<CPath> p(Rectangle());
  Mask m = pathtest::NewMask(kW, kH);
  p->DrawFill(m.pixels.data(), kW, kH, kW - 1, false);
  p->DrawAntiAliasedFill(m.pixels.data(), kW, kH, -kW, false);
  for (uint8_t v : m.pixels) EXPECT_EQ(v, 0);
}

TEST_F(ScanConversion, OpenContoursAndEmptyPaths) {
  Mask m = pathtest::NewMask(16, 16);
  CPath empty;
  empty.DrawFill(m.pixels.data(), 16, 16, 16, false);
  CPath lone;
  lone.MoveTo(3, 3);
  lone.MoveTo(8, 8);
  lone.DrawFill(m.pixels.data(), 16, 16, 16, false);
  CPath open;
  open.MoveTo(0, 0);
  open.LineTo(10, 0);
  open.LineTo(10, 10);
  open.LineTo(0, 10);  // no way back: every row is crossed once
  open.DrawFill(m.pixels.data(), 16, 16, 16, false);
  open.DrawFill(m.pixels.data(), 16, 16, 16, true);
  for (uint8_t v : m.pixels) EXPECT_EQ(v, 0);
}

TEST_F(ScanConversion, TooManyActiveEdgesAndQuadraticsThrowAndRestore) {
  // A zigzag whose 128 slanted edges all cross the middle row.
  auto zigzag = [](int edges) {
    CPath* p = new CPath();
    p->MoveTo(0, 0);
    for (int i = 1; i <= edges; ++i) p->LineTo(i * 2, (i % 2) ? 10 : 0);
    p->CloseSubPath();
    return p;
  };
  Mask m = pathtest::NewMask(300, 16);
  TInterfacePtr<CPath> ok(zigzag(126));
  EXPECT_NO_THROW(ok->DrawFill(m.pixels.data(), 300, 16, 300, true));
  TInterfacePtr<CPath> many(zigzag(128));
  many->SetEvenOdd(false);
  try {
    many->DrawFill(m.pixels.data(), 300, 16, 300, true);
    FAIL();
  } catch (const CException& e) {
    EXPECT_STREQ(e.what(), "List overflow");
    EXPECT_EQ(e.error(), -1);
  }
  EXPECT_FALSE(many->IsEvenOdd());
  EXPECT_EQ(many->GetFlattenMethod(), 1);

  CPath quad;
  quad.MoveTo(1, 1);
  quad.LineTo(10, 1);
  quad.QuadTo(10, 10, 1, 10);
  Mask q = pathtest::NewMask(16, 16);
  try {
    quad.DrawFill(q.pixels.data(), 16, 16, 16, false);
    FAIL();
  } catch (const CException& e) {
    EXPECT_STREQ(e.what(), "CPath::Fill does not yet support quadratic curves");
    EXPECT_EQ(e.error(), 0);
  }
  for (uint8_t v : q.pixels) EXPECT_EQ(v, 0);
}

TEST_F(ScanConversion, RoundingAddsAHalfAndTruncates) {
  vRect e(2.5f, -0.5f, -2.7f, 7.4f);
  e.RoundValues();
  EXPECT_EQ(e.mX0, 3);
  EXPECT_EQ(e.mY0, 0);
  EXPECT_EQ(e.mX1, -2);
  EXPECT_EQ(e.mY1, 7);
  EXPECT_EQ(e.mBounds.left, -2);
  EXPECT_TRUE(e.TravellingTopToBottom());
  vRect d;
  EXPECT_EQ(d.XMin(), float(kPathHuge));
}

TEST_F(ScanConversion, EdgesAtOrAboveTheTopAreLogged) {
  tbtest::CaptureSystemLog(true);
  FillObj f(false);
  f += vRect(0, 0, 5, 5);
  f += vRect(0, 5, 5, -1);
  f += vRect(1, 1, 1, 1);  // a point: dropped
  EXPECT_EQ(f.EdgeCount(), 2);
  ASSERT_EQ(tbtest::CapturedLog().size(), 2u);
  EXPECT_EQ(tbtest::CapturedLog()[0].text, "vRect y <= 0.0");
  EXPECT_EQ(tbtest::CapturedLog()[1].text, "vRect y1 <= 0.0");
  EXPECT_EQ(tbtest::CapturedLog()[0].priority, 3);
}

struct Span {
  double a, b, y;
};
void CollectSpan(double x0, double y0, double x1, double y1, void* d) {
  EXPECT_EQ(y0, y1);
  static_cast<std::vector<Span>*>(d)->push_back({x0, x1, y0});
}

TEST_F(ScanConversion, FillHandsSpansToTheLineProcedure) {
  CPath p;
  p.MoveTo(1, 1);
  p.LineTo(5, 1);
  p.LineTo(5, 4);
  p.LineTo(1, 4);
  p.CloseSubPath();
  std::vector<Span> spans;
  CMatrix m;
  m.Scale(2, 1);
  p.Fill(m, CollectSpan, nullptr, &spans);
  ASSERT_EQ(spans.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(spans[i].a, 2);
    EXPECT_EQ(spans[i].b, 10);
    EXPECT_EQ(spans[i].y, 1 + double(i));
  }
}

TEST_F(ScanConversion, HugeAndBrokenCoordinatesStayBounded) {
  CPath p;
  p.MoveTo(-1e12, -1e12);
  p.LineTo(1e12, -1e12);
  p.LineTo(1e12, 1e12);
  p.LineTo(-1e12, 1e12);
  p.CloseSubPath();
  Mask m = OurFill(p, 40, 30, false);
  for (uint8_t v : m.pixels) EXPECT_EQ(v, 255);  // everything is inside
  Mask a = OurFill(p, 40, 30, false, true);
  for (uint8_t v : a.pixels) EXPECT_EQ(v, 255);

  CPath broken;
  broken.MoveTo(NAN, 3);
  broken.LineTo(10, INFINITY);
  broken.CurveTo(1e300, -1e300, 5, 5, 7, NAN, false);
  broken.CloseSubPath();
  // Coordinates that are not numbers end in a clean fill (no undefined
  // conversion, no endless subdivision), whatever it sets.
  Mask b = OurFill(broken, 16, 16, true);
  for (uint8_t v : b.pixels) EXPECT_TRUE(v == 0 || v == 255);
  Mask c = OurFill(broken, 16, 16, false, true);
  EXPECT_EQ(c.pixels.size(), 256u);
}

}  // namespace
