// Regions recorded from outlines whose edges cross many rows at one column
// (steep edges, tall thin ovals) and many columns in few rows (shallow
// edges, wide flat ovals): the recorded region must hold exactly the pixels
// of the pixel rules, checked pixel by pixel against a model of its own.
//   - An edge from (h1, v1) to (h2, v2), v1 < v2, toggles the pixels of
//     each row v1 <= v < v2 whose centre lies at or right of the point
//     where the edge crosses the row's centre line:
//     (2c + 1 - 2 h1) (v2 - v1) >= (2v + 1 - 2 v1) (h2 - h1); a pixel is
//     inside when an odd number of edges toggle it.
//   - A pixel is inside the oval inscribed in a w x h rectangle when its
//     centre is inside the ellipse:
//     (2c + 1 - w)^2 h^2 + (2i + 1 - h)^2 w^2 <= w^2 h^2.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "toolbox/QDOffscreen.h"
#include "toolbox/Quickdraw.h"
#include "toolbox/testing.h"

namespace {

using Wide = __int128;

// The pixels of a box, row by row.
struct Pixels {
  Rect box;
  std::vector<char> in;
  explicit Pixels(const Rect& b)
      : box(b), in(size_t(b.right - b.left) * size_t(b.bottom - b.top), 0) {}
  int Width() const { return box.right - box.left; }
  char& At(int h, int v) { return in[size_t(v - box.top) * size_t(Width()) + size_t(h - box.left)]; }
};

// The region's pixels inside the box, painted from its rectangles; a
// rectangle reaching out of the box marks `outside`.
struct Painted {
  Pixels* pixels;
  bool outside = false;
};

OSStatus PaintRects(UInt16 message, RgnHandle, const Rect* r, void* data) {
  if (message != kQDRegionToRectsMsgParse) return noErr;
  Painted* p = static_cast<Painted*>(data);
  const Rect& b = p->pixels->box;
  if (r->left < b.left || r->top < b.top || r->right > b.right || r->bottom > b.bottom) p->outside = true;
  for (int v = std::max(r->top, b.top); v < std::min(r->bottom, b.bottom); ++v)
    for (int h = std::max(r->left, b.left); h < std::min(r->right, b.right); ++h) p->pixels->At(h, v) = 1;
  return noErr;
}

// Compares the region with the model's pixels over the box (which holds
// the whole shape); answers the first difference or "".
std::string Compare(RgnHandle rgn, Pixels& model) {
  Pixels got(model.box);
  Painted painted{&got};
  EXPECT_EQ(noErr, QDRegionToRects(rgn, kQDParseRegionFromTopLeft, PaintRects, &painted));
  if (painted.outside) return "the region reaches outside the shape's box";
  for (int v = model.box.top; v < model.box.bottom; ++v)
    for (int h = model.box.left; h < model.box.right; ++h)
      if (got.At(h, v) != model.At(h, v))
        return "pixel (" + std::to_string(h) + ", " + std::to_string(v) + ") is " +
               (got.At(h, v) ? "in" : "out") + " of the region";
  return "";
}

// The pixels a closed polygon encloses by the edge rule above.
void PolygonModel(const std::vector<Point>& pts, Pixels& model) {
  for (size_t i = 0; i < pts.size(); ++i) {
    Point a = pts[i], b = pts[(i + 1) % pts.size()];
    if (a.v == b.v) continue;
    if (a.v > b.v) std::swap(a, b);
    const Wide dv = b.v - a.v, dh = b.h - a.h;
    for (int v = a.v; v < b.v; ++v)
      for (int c = model.box.left; c < model.box.right; ++c)
        if (Wide(2 * c + 1 - 2 * a.h) * dv >= Wide(2 * v + 1 - 2 * a.v) * dh) model.At(c, v) ^= 1;
  }
}

bool InOval(int c, int v, const Rect& r) {
  const Wide w = r.right - r.left, h = r.bottom - r.top;
  if (c < r.left || c >= r.right || v < r.top || v >= r.bottom) return false;
  const Wide x = 2 * (c - r.left) + 1 - w, y = 2 * (v - r.top) + 1 - h;
  return x * x * h * h + y * y * w * w <= w * w * h * h;
}

class RecordedOutlineRuns : public ::testing::Test {
 protected:
  void SetUp() override {
    tbtest::Reset();
    GetGWorld(&mSavedPort, &mSavedDevice);
    const Rect one = {0, 0, 1, 1};
    ASSERT_EQ(noErr, NewGWorld(&mWorld, 1, &one, nullptr, nullptr, 0));
    SetGWorld(mWorld, nullptr);
  }
  void TearDown() override {
    SetGWorld(mSavedPort, mSavedDevice);
    if (mWorld) DisposeGWorld(mWorld);
    tbtest::Reset();
  }

 private:
  CGrafPtr mSavedPort = nullptr;
  GDHandle mSavedDevice = nullptr;
  GWorldPtr mWorld = nullptr;
};

TEST_F(RecordedOutlineRuns, PolygonsOfSteepAndShallowEdgesHoldThePixelsOfTheEdgeRule) {
  // Seeded polygons in boxes tall and narrow (edges that keep one column
  // for hundreds of rows), wide and flat (a new column every row and more),
  // and square.  The points are whole, so a crossing can fall exactly on a
  // pixel centre too.
  std::mt19937 random(6201);
  auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  const struct {
    int width, height;
  } boxes[] = {{12, 3000}, {60, 1200}, {1500, 20}, {300, 90}, {80, 80}};
  int nonEmpty = 0;
  for (int k = 0; k < 60; ++k) {
    const auto box = boxes[k % 5];
    const int left = uniform(-400, 400), top = uniform(-400, 400);
    std::vector<Point> pts;
    for (int n = uniform(3, 9); n > 0; --n)
      pts.push_back(Point{SInt16(top + uniform(0, box.height)), SInt16(left + uniform(0, box.width))});
    RgnHandle rgn = NewRgn();
    OpenRgn();
    MoveTo(pts[0].h, pts[0].v);
    for (size_t i = 1; i < pts.size(); ++i) LineTo(pts[i].h, pts[i].v);
    LineTo(pts[0].h, pts[0].v);
    CloseRgn(rgn);
    Pixels model(Rect{SInt16(top - 1), SInt16(left - 1), SInt16(top + box.height + 1), SInt16(left + box.width + 1)});
    PolygonModel(pts, model);
    const std::string difference = Compare(rgn, model);
    EXPECT_EQ(difference, "") << "polygon " << k << " in a " << box.width << " x " << box.height << " box";
    if (!EmptyRgn(rgn)) ++nonEmpty;
    DisposeRgn(rgn);
  }
  EXPECT_GT(nonEmpty, 40);
}

TEST_F(RecordedOutlineRuns, FramedOvalsTallThinWideAndFlatHoldThePixelsOfTheEllipse) {
  // Rows of one span run long in a tall thin oval (most of its height) and
  // in the middle of any oval; the ends of such runs are what is checked,
  // in both halves and across the middle row, for even and odd sizes.
  std::mt19937 random(6202);
  auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  std::vector<Rect> ovals = {{0, 0, 12594, 60}, {-3, 5, 5000, 6},   {10, -7, 11, 3000}, {0, 0, 2, 2},
                             {0, 0, 1, 7},      {-20, -30, 21, 31}, {0, 0, 7001, 2}};
  for (int k = 0; k < 40; ++k) {
    const int w = uniform(1, k % 2 ? 40 : 1500), h = uniform(1, k % 2 ? 4000 : 40);
    const int top = uniform(-500, 500), left = uniform(-500, 500);
    ovals.push_back(Rect{SInt16(top), SInt16(left), SInt16(top + h), SInt16(left + w)});
  }
  for (const Rect& r : ovals) {
    RgnHandle rgn = NewRgn();
    OpenRgn();
    FrameOval(&r);
    CloseRgn(rgn);
    Pixels model(Rect{SInt16(r.top - 1), SInt16(r.left - 1), SInt16(r.bottom + 1), SInt16(r.right + 1)});
    for (int v = model.box.top; v < model.box.bottom; ++v)
      for (int h = model.box.left; h < model.box.right; ++h) model.At(h, v) = InOval(h, v, r) ? 1 : 0;
    EXPECT_EQ(Compare(rgn, model), "") << "oval " << r.top << ", " << r.left << ", " << r.bottom << ", " << r.right;
    DisposeRgn(rgn);
  }
}

}  // namespace
