// Shapes drawn through a clip: a shape drawn into a small world whose clip
// is an irregular region must change exactly the pixels that the same shape
// changes in a world large enough to hold all of it, cut to the clip, and
// leave every other pixel alone.  Checked for ovals, round rectangles, arcs,
// polygons, rectangles and wide-pen lines, with every transfer mode the pen
// takes, at 1, 8 and 32 bits.  Shapes that span the whole 16-bit plane are
// checked against their closed form.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "common/GraphicsWorld.h"
#include "toolbox/Memory.h"
#include "toolbox/QDOffscreen.h"
#include "toolbox/Quickdraw.h"
#include "toolbox/testing.h"

namespace {

Rect R(int l, int t, int r, int b) {
  Rect x;
  SetRect(&x, SInt16(l), SInt16(t), SInt16(r), SInt16(b));
  return x;
}

// A world made current for its lifetime; a pixel is read and written as
// 0xRRGGBB at 32 bits (alpha 0) and as its value at 1 to 8 bits.
class World : public testsupport::World {
 public:
  World(int depth, const Rect& bounds) : testsupport::World(depth, bounds) { EXPECT_TRUE(ok()); }
  uint32_t Get(int h, int v) const { return depth() == 32 ? rgb(h, v) : index(h, v); }
  void Set(int h, int v, uint32_t value) {
    if (depth() == 32)
      setRGB(h, v, value, 0);
    else
      setIndex(h, v, value);
  }
};

// The same noisy starting pixels at the same coordinates in every world, so
// that modes that read the destination show what they did.
uint32_t Noise(int h, int v, int depth) {
  uint32_t x = (uint32_t(h) * 73856093u) ^ (uint32_t(v) * 19349663u);
  x ^= x >> 13;
  x *= 0x5bd1e995u;
  x ^= x >> 15;
  return depth == 32 ? (x & 0xFFFFFFu) : (x & ((1u << depth) - 1));
}

void FillNoise(World& w, const Rect& b) {
  for (int v = b.top; v < b.bottom; ++v)
    for (int h = b.left; h < b.right; ++h) w.Set(h, v, Noise(h, v, w.depth()));
}

// The small world and its clip: a rectangle joined to an oval, with a hole.
const Rect kSmall = R(0, 0, 40, 32);
// A world holding every shape below whole; its corner lies on the pattern
// grid of the small one (patterns are aligned to a map's corner).
const Rect kLarge = R(-96, -96, 136, 128);

RgnHandle NewClipRegion() {
  RgnHandle a = NewRgn(), b = NewRgn(), hole = NewRgn();
  Rect ra = R(3, 2, 20, 14), rb = R(12, 10, 38, 31), rh = R(15, 12, 18, 16);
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

const Pattern kPenPat = {{0x81, 0x42, 0x24, 0x18, 0x0F, 0xF0, 0x33, 0xCC}};
const Pattern kFillPat = {{0xF0, 0x0F, 0xAA, 0x55, 0xFF, 0x00, 0x3C, 0xC3}};
const Pattern kBackPat = {{0x11, 0x22, 0x44, 0x88, 0x11, 0x22, 0x44, 0x88}};

void SetPenState(int16_t mode, Point pen) {
  PenNormal();
  PenMode(mode);
  PenPat(&kPenPat);
  BackPat(&kBackPat);
  PenSize(pen.h, pen.v);
  RGBColor fg{0xC000, 0x2000, 0x8000}, bk{0x1000, 0xE000, 0x6000}, op{0x7000, 0x9000, 0x3000};
  RGBForeColor(&fg);
  RGBBackColor(&bk);
  OpColor(&op);
}

struct DrawCase {
  std::string name;
  Point pen;
  std::function<void()> draw;
};

PolyHandle Star() {
  PolyHandle p = OpenPoly();
  MoveTo(-30, 5);
  LineTo(60, -20);
  LineTo(10, 45);
  LineTo(5, -40);
  LineTo(55, 38);
  LineTo(-30, 5);
  ClosePoly();
  return p;
}

std::vector<DrawCase> Cases() {
  // Frames lie near a shape's edge, so theirs is placed to cross the clip.
  static const Rect oval = R(-25, -15, 58, 44), inner = R(6, 4, 35, 28), frameBox = R(-10, -8, 30, 24);
  std::vector<DrawCase> c;
  c.push_back({"FrameOval", {3, 4}, [] { FrameOval(&frameBox); }});
  c.push_back({"PaintOval", {1, 1}, [] { PaintOval(&oval); }});
  c.push_back({"FrameRoundRect", {2, 5}, [] { FrameRoundRect(&frameBox, 40, 30); }});
  c.push_back({"PaintRoundRect", {1, 1}, [] { PaintRoundRect(&inner, 22, 50); }});
  c.push_back({"FrameArc", {4, 3}, [] { FrameArc(&frameBox, 20, 250); }});
  c.push_back({"FrameArcNegative", {6, 6}, [] { FrameArc(&inner, 300, -100); }});
  c.push_back({"PaintArc", {1, 1}, [] { PaintArc(&oval, 45, 100); }});
  c.push_back({"PaintArcWide", {1, 1}, [] { PaintArc(&inner, 170, 300); }});
  c.push_back({"FramePoly", {3, 2}, [] {
                 PolyHandle p = Star();
                 FramePoly(p);
                 KillPoly(p);
               }});
  c.push_back({"PaintPoly", {1, 1}, [] {
                 PolyHandle p = Star();
                 PaintPoly(p);
                 KillPoly(p);
               }});
  c.push_back({"FrameRect", {4, 3}, [] { FrameRect(&frameBox); }});
  c.push_back({"LinesWidePen", {7, 5}, [] {
                 MoveTo(-40, -30);
                 LineTo(70, 50);
                 LineTo(-20, 40);
                 LineTo(30, -35);
                 LineTo(33, 60);
                 LineTo(-50, 12);
               }});
  c.push_back({"LineSteepWidePen", {2, 9}, [] {
                 MoveTo(17, -60);
                 LineTo(24, 90);
               }});
  return c;
}

// Verbs that take no pen mode, drawn once per depth.
std::vector<DrawCase> FixedModeCases() {
  static const Rect oval = R(-25, -15, 58, 44);
  std::vector<DrawCase> c;
  c.push_back({"InvertOval", {1, 1}, [] { InvertOval(&oval); }});
  c.push_back({"EraseRoundRect", {1, 1}, [] { EraseRoundRect(&oval, 30, 44); }});
  c.push_back({"FillArc", {1, 1}, [] { FillArc(&oval, 200, 120, &kFillPat); }});
  c.push_back({"InvertArc", {1, 1}, [] { InvertArc(&oval, 10, -80); }});
  c.push_back({"FillPoly", {1, 1}, [] {
                 PolyHandle p = Star();
                 FillPoly(p, &kFillPat);
                 KillPoly(p);
               }});
  c.push_back({"ErasePoly", {1, 1}, [] {
                 PolyHandle p = Star();
                 ErasePoly(p);
                 KillPoly(p);
               }});
  c.push_back({"FillOval", {1, 1}, [] { FillOval(&oval, &kFillPat); }});
  return c;
}

class ClippedShapes : public ::testing::Test {
 protected:
  void SetUp() override { tbtest::Reset(); }

  // Draws `dc` whole into the large world and through the clip into the
  // small one; answers the number of pixels that differ from what the
  // large world shows cut to the clip (and reports the first).
  void Compare(int depth, int16_t mode, const DrawCase& dc, bool mustChange) {
    SCOPED_TRACE(dc.name + " depth " + std::to_string(depth) + " mode " + std::to_string(mode));
    World large(depth, kLarge);
    ASSERT_TRUE(large.ok());
    FillNoise(large, kLarge);
    SetPenState(mode, dc.pen);
    dc.draw();

    World small(depth, kSmall);
    ASSERT_TRUE(small.ok());
    FillNoise(small, kSmall);
    RgnHandle clip = NewClipRegion();
    SetClip(clip);
    SetPenState(mode, dc.pen);
    dc.draw();

    int changed = 0, wrong = 0;
    for (int v = kSmall.top; v < kSmall.bottom; ++v) {
      for (int h = kSmall.left; h < kSmall.right; ++h) {
        Point pt{SInt16(v), SInt16(h)};
        const uint32_t expect = PtInRgn(pt, clip) ? large.Get(h, v) : Noise(h, v, depth);
        if (small.Get(h, v) != Noise(h, v, depth)) ++changed;
        if (small.Get(h, v) != expect) {
          if (wrong == 0) ADD_FAILURE() << "first differing pixel at (" << h << ", " << v << ")";
          ++wrong;
        }
      }
    }
    EXPECT_EQ(wrong, 0);
    // Every case draws something visible through the clip, so an empty
    // drawing cannot pass for a correct one.  Copy modes write every pixel
    // of the shape; other modes may leave them all as they were (hilite
    // finds no background colour in the noise, some arithmetic modes fold
    // onto the same value at 1 bit).
    if (mustChange) {
      EXPECT_GT(changed, 0);
    }
    DisposeRgn(clip);
  }
};

TEST_F(ClippedShapes, PenModesMatchTheWholeShapeCutToTheClip) {
  std::vector<int16_t> modes;
  for (int16_t m = srcCopy; m <= notPatBic; ++m) modes.push_back(m);  // source and pattern modes
  for (int16_t m = blend; m <= adMin; ++m) modes.push_back(m);        // arithmetic modes
  modes.push_back(hilite);
  for (int depth : {1, 8, 32}) {
    for (int16_t mode : modes) {
      for (const DrawCase& dc : Cases()) Compare(depth, mode, dc, mode == srcCopy || mode == patCopy);
    }
  }
}

TEST_F(ClippedShapes, FixedModeVerbsMatchTheWholeShapeCutToTheClip) {
  for (int depth : {1, 8, 32})
    for (const DrawCase& dc : FixedModeCases()) Compare(depth, patCopy, dc, true);
}

// Shapes as large as the 16-bit plane, seen through a small world: the
// pixels follow the closed form of each shape.
class PlaneSizedShapes : public ::testing::Test {
 protected:
  void SetUp() override { tbtest::Reset(); }
};

TEST_F(PlaneSizedShapes, OvalAndArcCoverThePixelsOfTheirClosedForm) {
  World w(8, kSmall);
  ASSERT_TRUE(w.ok());
  // An oval centred far left of and above the world, its edge crossing the
  // world at 45 degrees: a pixel is inside when its centre lies in the
  // ellipse.
  const Rect oval = R(-27294, -27298, 4706, 4702);
  const int64_t ow = int64_t(oval.right) - oval.left, oh = int64_t(oval.bottom) - oval.top;
  auto inOval = [&](int h, int v) {
    using i128 = __int128;
    const i128 xx = 2 * (int64_t(h) - oval.left) + 1 - ow, yy = 2 * (int64_t(v) - oval.top) + 1 - oh;
    return xx * xx * i128(oh) * oh + yy * yy * i128(ow) * ow <= i128(ow) * ow * i128(oh) * oh;
  };
  EraseRect(&kSmall);
  PaintOval(&oval);
  int inside = 0;
  for (int v = kSmall.top; v < kSmall.bottom; ++v)
    for (int h = kSmall.left; h < kSmall.right; ++h) {
      const bool black = w.Get(h, v) == 255;
      EXPECT_EQ(black, inOval(h, v)) << "oval pixel (" << h << ", " << v << ")";
      inside += black;
    }
  EXPECT_GT(inside, 0);
  EXPECT_LT(inside, 40 * 32);  // the edge passes through the world

  // A quarter arc from 3 o'clock to 6 o'clock of a plane-sized circle
  // centred on the world's corner: the whole world lies in it, and nothing
  // in a quarter from 6 to 9 o'clock.
  const Rect circle = R(-32767, -32767, 32767, 32767);
  EraseRect(&kSmall);
  PaintArc(&circle, 90, 90);
  for (int v = kSmall.top; v < kSmall.bottom; ++v)
    for (int h = kSmall.left; h < kSmall.right; ++h) EXPECT_EQ(w.Get(h, v), 255u) << h << ", " << v;
  EraseRect(&kSmall);
  PenSize(20000, 20000);
  FrameArc(&circle, 180, 90);
  for (int v = kSmall.top; v < kSmall.bottom; ++v)
    for (int h = kSmall.left; h < kSmall.right; ++h) EXPECT_EQ(w.Get(h, v), 0u) << h << ", " << v;
}

TEST_F(PlaneSizedShapes, WidePenLinesAcrossThePlaneCoverTheirPenRectangles) {
  World w(8, kSmall);
  ASSERT_TRUE(w.ok());
  // The diagonal steps one pixel each way, so with a p × p pen it covers
  // exactly the pixels with |h - v| < p... offset by the pen hanging below
  // and to the right: 0 <= h - k < p and 0 <= v - k < p for some k.
  for (int p : {1, 8, 100}) {
    EraseRect(&kSmall);
    PenNormal();
    PenSize(SInt16(p), SInt16(p));
    MoveTo(-32767, -32767);
    LineTo(32767, 32767);
    for (int v = kSmall.top; v < kSmall.bottom; ++v)
      for (int h = kSmall.left; h < kSmall.right; ++h)
        EXPECT_EQ(w.Get(h, v) == 255, std::abs(h - v) < p) << "pen " << p << " at (" << h << ", " << v << ")";
  }
  // A horizontal line with the largest pen covers everything at and below
  // its row from its start on; one far above or left covers everything.
  EraseRect(&kSmall);
  PenSize(32767, 32767);
  MoveTo(-32767, 10);
  LineTo(32767, 10);
  for (int v = kSmall.top; v < kSmall.bottom; ++v)
    for (int h = kSmall.left; h < kSmall.right; ++h) EXPECT_EQ(w.Get(h, v) == 255, v >= 10) << h << ", " << v;
  EraseRect(&kSmall);
  MoveTo(-32000, -30000);
  LineTo(-31000, 32767);
  for (int v = kSmall.top; v < kSmall.bottom; ++v)
    for (int h = kSmall.left; h < kSmall.right; ++h) EXPECT_EQ(w.Get(h, v), 255u) << h << ", " << v;
}

}  // namespace
