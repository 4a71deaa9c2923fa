// Lines that start (or end) far outside a small clipped world, in every
// direction: the pixels they change must be exactly those of the whole line
// (the pen rectangle stamped at every point of its walk from one end to the
// other) cut to the clip, however far away the walk begins.  Also a picture
// of a polygon whose edges run across the whole 16-bit plane, recorded and
// played back through a clip.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "toolbox/Memory.h"
#include "toolbox/QDOffscreen.h"
#include "toolbox/QDPictures.h"
#include "toolbox/Quickdraw.h"
#include "toolbox/testing.h"

namespace {

constexpr int kW = 40, kH = 32;

// A point from horizontal and vertical coordinates, held to the plane.
Point P(int h, int v) {
  auto clamp = [](int c) { return SInt16(c < -32768 ? -32768 : c > 32767 ? 32767 : c); };
  return Point{clamp(v), clamp(h)};
}
const Rect kWorld = {0, 0, kH, kW};

// The pixels of the world covered by a line with a pen, found the slow way:
// every point of the line's walk from `from` to `to`, both ends included,
// stamps the pen rectangle hanging below and to the right of it.
std::vector<bool> WholeLine(Point from, Point to, Point pen) {
  std::vector<bool> covered(size_t(kW * kH), false);
  const int64_t x0 = from.h, y0 = from.v, x1 = to.h, y1 = to.v;
  const int64_t dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
  const int64_t sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  int64_t err = dx + dy, x = x0, y = y0;
  for (;;) {
    if (x < kW && y < kH && x + pen.h > 0 && y + pen.v > 0) {
      for (int64_t v = std::max<int64_t>(y, 0); v < std::min<int64_t>(y + pen.v, kH); ++v)
        for (int64_t h = std::max<int64_t>(x, 0); h < std::min<int64_t>(x + pen.h, kW); ++h)
          covered[size_t(v * kW + h)] = true;
    }
    if (x == x1 && y == y1) break;
    const int64_t e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y += sy;
    }
  }
  return covered;
}

// An irregular clip: a rectangle joined to an oval, with a hole.
RgnHandle NewClip() {
  RgnHandle a = NewRgn(), b = NewRgn(), hole = NewRgn();
  Rect ra = {2, 3, 14, 20}, rb = {10, 12, 31, 38}, rh = {12, 15, 16, 18};
  RectRgn(a, &ra);
  OpenRgn();
  FrameOval(&rb);
  CloseRgn(b);
  RectRgn(hole, &rh);
  UnionRgn(a, b, a);
  DiffRgn(a, hole, a);
  DisposeRgn(b);
  DisposeRgn(hole);
  return a;
}

class FarLines : public ::testing::Test {
 protected:
  void SetUp() override {
    tbtest::Reset();
    GetGWorld(&savePort_, &saveDevice_);
    ASSERT_EQ(NewGWorld(&world_, 8, &kWorld, nullptr, nullptr, 0), noErr);
    SetGWorld(world_, nullptr);
    clip_ = NewClip();
  }
  void TearDown() override {
    SetGWorld(savePort_, saveDevice_);
    if (world_) DisposeGWorld(world_);
    if (clip_) DisposeRgn(clip_);
  }

  uint8_t Pixel(int h, int v) const {
    const PixMap& pm = **GetGWorldPixMap(world_);
    return reinterpret_cast<const uint8_t*>(pm.baseAddr)[size_t(v) * size_t(pm.rowBytes & 0x3FFF) + size_t(h)];
  }
  bool InClip(int h, int v) const { return PtInRgn(Point{SInt16(v), SInt16(h)}, clip_); }

  // Draws the line through the clip and compares every pixel with the
  // whole line cut to the clip; answers the number of pixels drawn.
  int Check(Point from, Point to, Point pen) {
    SCOPED_TRACE("line (" + std::to_string(from.h) + ", " + std::to_string(from.v) + ") to (" +
                 std::to_string(to.h) + ", " + std::to_string(to.v) + ") pen " + std::to_string(pen.h) + "x" +
                 std::to_string(pen.v));
    ClipRect(&kWorld);
    EraseRect(&kWorld);
    SetClip(clip_);
    PenNormal();
    PenSize(pen.h, pen.v);
    MoveTo(from.h, from.v);
    LineTo(to.h, to.v);
    const std::vector<bool> whole = WholeLine(from, to, pen);
    int drawn = 0, wrong = 0;
    for (int v = 0; v < kH; ++v) {
      for (int h = 0; h < kW; ++h) {
        const bool expect = whole[size_t(v * kW + h)] && InClip(h, v);
        const bool got = Pixel(h, v) == 255;
        drawn += got;
        if (got != expect && wrong++ == 0) ADD_FAILURE() << "first differing pixel at (" << h << ", " << v << ")";
      }
    }
    EXPECT_EQ(wrong, 0);
    return drawn;
  }

  GWorldPtr world_ = nullptr;
  RgnHandle clip_ = nullptr;
  CGrafPtr savePort_ = nullptr;
  GDHandle saveDevice_ = nullptr;
};

TEST_F(FarLines, LinesFromFarAwayInEveryOctantMatchTheWholeLineCutToTheClip) {
  // Far ends in all four quadrants around the world: shallow, steep, near
  // and exact diagonals, and along the axes.
  struct Far {
    int u, v;
  };
  const Far fars[] = {{32000, 9001}, {9001, 32000}, {31000, 30713}, {30713, 31000}, {32500, 32500},
                      {32000, 0},    {0, 32000},    {32767, 1},     {1, 32767}};
  const Point pens[] = {P(1, 1), P(3, 7), P(11, 2)};
  const Point nears[] = {P(20, 16), P(9, 5), P(33, 29), P(45, -3)};  // inside, and just outside
  int drawnTotal = 0;
  for (int qx : {-1, 1}) {
    for (int qy : {-1, 1}) {
      for (const Far& f : fars) {
        for (const Point& pen : pens) {
          const Point far = P(20 + qx * f.u, 16 + qy * f.v);
          for (const Point& near : nears) {
            // Walked towards the world, and away from it.
            drawnTotal += Check(far, near, pen);
            drawnTotal += Check(near, far, pen);
          }
          // Right across the plane, from one far end to the opposite one,
          // passing through or beside the world.
          for (int shift : {0, 7, -13}) drawnTotal += Check(far, P(20 - qx * (f.u + shift), 16 - qy * (f.v - shift)), pen);
        }
      }
    }
  }
  EXPECT_GT(drawnTotal, 0);
}

TEST_F(FarLines, PlaneWideLinesWithPensReachingBackIntoTheWorld) {
  // The walk's point nearest the world lies outside it, yet a pen as large
  // as the world's distance reaches in: the walk must start early enough.
  EXPECT_GT(Check(P(-32000, -32000), P(-45, -30), P(50, 40)), 0);
  EXPECT_GT(Check(P(-60, -32000), P(-20, 32000), P(70, 5)), 0);
  EXPECT_GT(Check(P(32000, -45), P(-32000, -5), P(3, 37)), 0);
  // Pens that stop one pixel short of the world draw nothing.
  EXPECT_EQ(Check(P(-32000, -32000), P(-45, -30), P(45, 40)), 0);
  EXPECT_EQ(Check(P(32000, -45), P(-32000, -5), P(3, 5)), 0);
  // A point walk: start and end the same.
  EXPECT_GT(Check(P(20, 20), P(20, 20), P(3, 3)), 0);
  EXPECT_EQ(Check(P(-32000, -32000), P(-32000, -32000), P(3, 3)), 0);
}

TEST_F(FarLines, PictureOfAPolygonWithPlaneWideEdgesPlaysBackAsDrawn) {
  // A framed polygon whose every edge runs from near one end of the plane
  // to near the opposite one, passing a few pixels from the world's centre;
  // each edge turns a little further, so the edges take many slopes.
  // Framed through the clip it covers its edges' whole lines cut to the
  // clip, and recorded then played back it draws the same.
  const int kPoints = 1600;
  std::vector<Point> pts;
  double angle = 0.3;
  for (int k = 0; k < kPoints; ++k) {
    pts.push_back(P(20 + int(std::lround(32000 * std::cos(angle))), 16 + int(std::lround(32000 * std::sin(angle)))));
    angle += 3.14159265358979 + 0.001;
  }
  PolyHandle poly = OpenPoly();
  MoveTo(pts[0].h, pts[0].v);
  for (size_t k = 1; k < pts.size(); ++k) LineTo(pts[k].h, pts[k].v);
  ClosePoly();
  const Point pen = P(2, 3);
  std::vector<bool> whole(size_t(kW * kH), false);
  for (size_t k = 0; k + 1 < pts.size(); ++k) {
    const std::vector<bool> edge = WholeLine(pts[k], pts[k + 1], pen);
    for (size_t i = 0; i < whole.size(); ++i) whole[i] = whole[i] || edge[i];
  }

  ClipRect(&kWorld);
  PicHandle pic = OpenPicture(&kWorld);
  PenSize(pen.h, pen.v);
  FramePoly(poly);
  ClosePicture();
  ASSERT_NE(pic, nullptr);

  EraseRect(&kWorld);
  SetClip(clip_);
  PenSize(pen.h, pen.v);
  FramePoly(poly);
  std::vector<uint8_t> direct;
  int drawn = 0, wrong = 0;
  for (int v = 0; v < kH; ++v) {
    for (int h = 0; h < kW; ++h) {
      direct.push_back(Pixel(h, v));
      drawn += Pixel(h, v) == 255;
      if ((Pixel(h, v) == 255) != (whole[size_t(v * kW + h)] && InClip(h, v)) && wrong++ == 0)
        ADD_FAILURE() << "first differing pixel at (" << h << ", " << v << ")";
    }
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(drawn, 0);

  ClipRect(&kWorld);
  EraseRect(&kWorld);
  SetClip(clip_);
  PenNormal();
  DrawPicture(pic, &kWorld);
  EXPECT_EQ(QDError(), noErr);
  for (int v = 0; v < kH; ++v)
    for (int h = 0; h < kW; ++h) EXPECT_EQ(Pixel(h, v), direct[size_t(v * kW + h)]) << "at (" << h << ", " << v << ")";
  KillPicture(pic);
  KillPoly(poly);
}

}  // namespace
