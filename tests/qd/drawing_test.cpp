// Drawing of the QuickDraw stand-in checked pixel by pixel on small
// graphics worlds: frame versus paint rules, pen sizes and lines, patterns
// and transfer modes, colours at several depths, clipping, origins,
// polygons, ScrollRect, hidden pens and the picture-recording hook.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "common/GraphicsWorld.h"
#include "toolbox/Memory.h"
#include "toolbox/QDOffscreen.h"
#include "toolbox/Quickdraw.h"
#include "toolbox/testing.h"

namespace drawing_test {

namespace {

Rect R(int l, int t, int r, int b) {
  Rect x;
  SetRect(&x, SInt16(l), SInt16(t), SInt16(r), SInt16(b));
  return x;
}

bool InRect(int h, int v, const Rect& r) { return h >= r.left && h < r.right && v >= r.top && v < r.bottom; }

// A world to draw into, made current for the test and restored after.
using testsupport::World;

constexpr uint32_t kBlack = 0x000000, kWhite = 0xFFFFFF;

// Compares every pixel of a 32-bit world with an expectation.
void ExpectPixels(const World& w, const std::function<uint32_t(int, int)>& want, const std::string& what) {
  const Rect b = w.pm().bounds;
  int bad = 0;
  for (int v = b.top; v < b.bottom; ++v)
    for (int h = b.left; h < b.right; ++h)
      if (w.rgb(h, v) != want(h, v) && ++bad <= 4)
        ADD_FAILURE() << what << ": (" << h << ", " << v << ") is " << std::hex << w.rgb(h, v) << " not "
                      << want(h, v);
  EXPECT_EQ(bad, 0) << what;
}

class DrawingTest : public ::testing::Test {
 protected:
  void SetUp() override { tbtest::Reset(); }
};

TEST_F(DrawingTest, NewWorldsStartWhiteAtEveryDepth) {
  for (int depth : {1, 2, 4, 8, 16, 32}) {
    World w(depth, R(-3, 5, 17, 12));
    ASSERT_EQ(w.error(), noErr) << depth;
    PixMap& pm = w.pm();
    EXPECT_EQ(pm.pixelSize, depth);
    EXPECT_TRUE(pm.rowBytes & 0x8000);
    EXPECT_EQ((pm.rowBytes & 0x3FFF) % 4, 0);
    EXPECT_GE((pm.rowBytes & 0x3FFF) * 8, 20 * depth);
    EXPECT_EQ(pm.hRes, 72 << 16);
    EXPECT_EQ(pm.pixelType, depth >= 16 ? RGBDirect : 0);
    EXPECT_EQ(pm.cmpCount, depth >= 16 ? 3 : 1);
    Rect pr;
    GetPortBounds(w.get(), &pr);
    EXPECT_TRUE(EqualRect(&pr, &pm.bounds));
    for (int v = 5; v < 12; ++v)
      for (int h = -3; h < 17; ++h) {
        RGBColor c;
        GetCPixel(SInt16(h), SInt16(v), &c);
        EXPECT_EQ(c.red & c.green & c.blue, 0xFFFF) << depth << " at " << h << "," << v;
      }
  }
  GWorldPtr bad = nullptr;
  Rect r = R(0, 0, 10, 10), empty = R(0, 0, 0, 10);
  EXPECT_EQ(NewGWorld(&bad, 3, &r, nullptr, nullptr, 0), cDepthErr);
  EXPECT_EQ(bad, nullptr);
  EXPECT_EQ(NewGWorld(&bad, 8, &empty, nullptr, nullptr, 0), qdParamErr);
  Rect wide = R(0, 0, 5000, 2);  // 20,000 row bytes do not fit in 14 bits
  EXPECT_NE(NewGWorld(&bad, 32, &wide, nullptr, nullptr, 0), noErr);
  EXPECT_EQ(bad, nullptr);
}

TEST_F(DrawingTest, FailedAllocationAnswersMemFull) {
  Rect r = R(0, 0, 64, 64);
  GWorldPtr gw = nullptr;
  tbtest::FailAllAllocations(true);
  EXPECT_EQ(NewGWorld(&gw, 32, &r, nullptr, nullptr, useTempMem), memFullErr);
  tbtest::FailAllAllocations(false);
  EXPECT_EQ(gw, nullptr);
  EXPECT_EQ(QDError(), memFullErr);
  // Temporary memory failing alone makes a temporary world fail, but the
  // application heap still serves.
  tbtest::FailTempAllocations(true);
  EXPECT_EQ(NewGWorld(&gw, 32, &r, nullptr, nullptr, useTempMem), memFullErr);
  EXPECT_EQ(NewGWorld(&gw, 32, &r, nullptr, nullptr, 0), noErr);
  tbtest::FailTempAllocations(false);
  DisposeGWorld(gw);
}

// Frames lie inside their shape, as wide and high as the pen.
TEST_F(DrawingTest, FrameAndPaintRectWithPenSizes) {
  World w(32, R(0, 0, 24, 20));
  const Rect r = R(3, 2, 15, 12);
  struct PenCase {
    int ph, pv;
  };
  for (PenCase pen : {PenCase{1, 1}, PenCase{2, 3}, PenCase{4, 1}, PenCase{7, 7}}) {
    EraseRect(&w.pm().bounds);
    PenSize(SInt16(pen.ph), SInt16(pen.pv));
    FrameRect(&r);
    Rect inner = r;
    inner.left = SInt16(inner.left + pen.ph);
    inner.right = SInt16(inner.right - pen.ph);
    inner.top = SInt16(inner.top + pen.pv);
    inner.bottom = SInt16(inner.bottom - pen.pv);
    ExpectPixels(w, [&](int h, int v) {
      return InRect(h, v, r) && !InRect(h, v, inner) ? kBlack : kWhite;
    }, "frame pen " + std::to_string(pen.ph) + "x" + std::to_string(pen.pv));
  }
  PenNormal();
  EraseRect(&w.pm().bounds);
  PaintRect(&r);
  ExpectPixels(w, [&](int h, int v) { return InRect(h, v, r) ? kBlack : kWhite; }, "paint");
  // An empty rectangle draws nothing.
  EraseRect(&w.pm().bounds);
  Rect empty = R(5, 5, 5, 9);
  FrameRect(&empty);
  PaintRect(&empty);
  ExpectPixels(w, [](int, int) { return kWhite; }, "empty");
}

TEST_F(DrawingTest, LinesIncludeBothEndsAndHangBelowRight) {
  World w(32, R(0, 0, 24, 20));
  // Horizontal: columns 2..8 of row 5.
  MoveTo(2, 5);
  LineTo(8, 5);
  ExpectPixels(w, [](int h, int v) { return v == 5 && h >= 2 && h <= 8 ? kBlack : kWhite; }, "horizontal");
  Point pen;
  GetPen(&pen);
  EXPECT_EQ(pen.h, 8);
  EXPECT_EQ(pen.v, 5);
  // With a 2 × 3 pen the pen rectangle hangs below and right of the line.
  EraseRect(&w.pm().bounds);
  PenSize(2, 3);
  MoveTo(2, 5);
  Line(6, 0);
  ExpectPixels(w, [](int h, int v) { return v >= 5 && v <= 7 && h >= 2 && h <= 9 ? kBlack : kWhite; }, "thick");
  // A diagonal with a 1-pixel pen: one pixel per row, on the diagonal.
  PenNormal();
  EraseRect(&w.pm().bounds);
  MoveTo(1, 1);
  LineTo(11, 11);
  ExpectPixels(w, [](int h, int v) { return h == v && h >= 1 && h <= 11 ? kBlack : kWhite; }, "diagonal");
  // A steep line covers max(|dh|, |dv|) + 1 pixels and both ends.
  EraseRect(&w.pm().bounds);
  MoveTo(3, 2);
  LineTo(7, 17);
  int count = 0;
  for (int v = 0; v < 20; ++v)
    for (int h = 0; h < 24; ++h) count += w.rgb(h, v) == kBlack;
  EXPECT_EQ(count, 16);
  EXPECT_EQ(w.rgb(3, 2), kBlack);
  EXPECT_EQ(w.rgb(7, 17), kBlack);
  // A zero pen draws nothing; a hidden pen neither, but still moves.
  EraseRect(&w.pm().bounds);
  PenSize(0, 3);
  MoveTo(0, 0);
  LineTo(10, 10);
  PenNormal();
  HidePen();
  LineTo(20, 10);
  ShowPen();
  GetPen(&pen);
  EXPECT_EQ(pen.h, 20);
  ExpectPixels(w, [](int, int) { return kWhite; }, "no pen");
}

TEST_F(DrawingTest, OvalsFrameVersusPaint) {
  World w(32, R(0, 0, 30, 24));
  const Rect r = R(2, 3, 27, 21);
  auto inOval = [](int h, int v, const Rect& o) {
    const int64_t wd = o.right - o.left, ht = o.bottom - o.top;
    if (wd <= 0 || ht <= 0 || !InRect(h, v, o)) return false;
    const int64_t xx = 2 * (h - o.left) + 1 - wd, yy = 2 * (v - o.top) + 1 - ht;
    return xx * xx * ht * ht + yy * yy * wd * wd <= wd * wd * ht * ht;
  };
  PaintOval(&r);
  ExpectPixels(w, [&](int h, int v) { return inOval(h, v, r) ? kBlack : kWhite; }, "paint oval");
  EraseRect(&w.pm().bounds);
  PenSize(3, 2);
  FrameOval(&r);
  const Rect in = R(5, 5, 24, 19);
  ExpectPixels(w, [&](int h, int v) { return inOval(h, v, r) && !inOval(h, v, in) ? kBlack : kWhite; },
               "frame oval");
  // The four quarter arcs paint the whole oval.
  PenNormal();
  EraseRect(&w.pm().bounds);
  for (int a = 0; a < 360; a += 90) PaintArc(&r, SInt16(a), 90);
  ExpectPixels(w, [&](int h, int v) { return inOval(h, v, r) ? kBlack : kWhite; }, "four arcs");
  // One quarter from 12 to 3 o'clock lies in the top-right quadrant.
  EraseRect(&w.pm().bounds);
  PaintArc(&r, 0, 90);
  int n = 0;
  for (int v = 0; v < 24; ++v)
    for (int h = 0; h < 30; ++h)
      if (w.rgb(h, v) == kBlack) {
        ++n;
        EXPECT_GE(2 * h + 1, r.left + r.right) << h << "," << v;
        EXPECT_LE(2 * v + 1, r.top + r.bottom) << h << "," << v;
      }
  EXPECT_GT(n, 60);
  // A negative angle runs anticlockwise: -90 from 90 is the same quarter.
  EraseRect(&w.pm().bounds);
  PaintArc(&r, 90, -90);
  int n2 = 0;
  for (int v = 0; v < 24; ++v)
    for (int h = 0; h < 30; ++h) n2 += w.rgb(h, v) == kBlack;
  EXPECT_EQ(n, n2);
}

TEST_F(DrawingTest, RoundRectCornersAreQuarterOvals) {
  World w(32, R(0, 0, 30, 24));
  const Rect r = R(1, 1, 29, 23);
  PaintRoundRect(&r, 10, 8);
  // Corners are cut, the middle of each edge is not.
  EXPECT_EQ(w.rgb(1, 1), kWhite);
  EXPECT_EQ(w.rgb(28, 1), kWhite);
  EXPECT_EQ(w.rgb(1, 22), kWhite);
  EXPECT_EQ(w.rgb(28, 22), kWhite);
  EXPECT_EQ(w.rgb(15, 1), kBlack);
  EXPECT_EQ(w.rgb(1, 12), kBlack);
  // Symmetric about both axes.
  for (int v = 1; v < 23; ++v)
    for (int h = 1; h < 29; ++h) {
      EXPECT_EQ(w.rgb(h, v), w.rgb(29 - h, v)) << h << "," << v;
      EXPECT_EQ(w.rgb(h, v), w.rgb(h, 23 - v)) << h << "," << v;
    }
  // Oval sizes of 0 give a plain rectangle.
  EraseRect(&w.pm().bounds);
  PaintRoundRect(&r, 0, 0);
  ExpectPixels(w, [&](int h, int v) { return InRect(h, v, r) ? kBlack : kWhite; }, "square corners");
}

TEST_F(DrawingTest, PatternsAndTransferModes) {
  World w(32, R(0, 0, 16, 16));
  Pattern gray, black;
  GetQDGlobalsGray(&gray);
  GetQDGlobalsBlack(&black);
  const Rect all = R(0, 0, 16, 16), left = R(0, 0, 8, 16);
  // Patterns are aligned to the pixel map: gray is black where h + v is even.
  FillRect(&all, &gray);
  ExpectPixels(w, [](int h, int v) { return (h + v) % 2 == 0 ? kBlack : kWhite; }, "gray");
  // patXor inverts under the pattern's ones; twice restores.
  PenMode(patXor);
  PaintRect(&left);
  ExpectPixels(w, [](int h, int v) { return ((h + v) % 2 == 0) != (h < 8) ? kBlack : kWhite; }, "xor");
  PaintRect(&left);
  ExpectPixels(w, [](int h, int v) { return (h + v) % 2 == 0 ? kBlack : kWhite; }, "xor twice");
  // patBic clears (to the background) where the pattern is set.
  PenMode(patBic);
  PaintRect(&all);
  ExpectPixels(w, [](int, int) { return kWhite; }, "bic");
  // patOr with gray sets only the pattern's ones; notPatOr the others.
  PenMode(patOr);
  PenPat(&gray);
  PaintRect(&left);
  PenMode(notPatOr);
  Rect right = R(8, 0, 16, 16);
  PaintRect(&right);
  ExpectPixels(w, [](int h, int v) { return ((h + v) % 2 == 0) == (h < 8) ? kBlack : kWhite; }, "or/notOr");
  // notPatCopy of black paints the background colour.
  PenMode(notPatCopy);
  PenPat(&black);
  PaintRect(&all);
  ExpectPixels(w, [](int, int) { return kWhite; }, "notPatCopy");
  // Source modes given to the pen act as their pattern modes.
  PenMode(srcXor);
  PaintRect(&left);
  ExpectPixels(w, [](int h, int) { return h < 8 ? kBlack : kWhite; }, "srcXor pen");
  // InvertRect inverts; EraseRect paints the background.
  PenNormal();
  InvertRect(&all);
  ExpectPixels(w, [](int h, int) { return h < 8 ? kWhite : kBlack; }, "invert");
  EraseRect(&right);
  ExpectPixels(w, [](int, int) { return kWhite; }, "erase");
}

// Solid patterns paint whole runs: every depth, runs that start and end
// inside a byte of a 1-, 2- or 4-bit row, and the copy, or, bic and their
// inverted modes, pixel by pixel against the rule of each mode (black is
// the foreground, white the background).
TEST_F(DrawingTest, SolidPatternsPaintWholeRunsAtEveryDepth) {
  Pattern black, white;
  GetQDGlobalsBlack(&black);
  GetQDGlobalsWhite(&white);
  struct ModeCase {
    SInt16 mode;
    const Pattern* pattern;
    int result;  // inside the rectangle: 1 black, 0 white, -1 as it was
  };
  const ModeCase modes[] = {{patCopy, &black, 1}, {patCopy, &white, 0},     {patOr, &black, 1},
                            {patOr, &white, -1},  {patBic, &black, 0},      {patBic, &white, -1},
                            {notPatCopy, &black, 0}, {notPatOr, &white, 1}, {notPatBic, &white, 0}};
  for (int depth : {1, 2, 4, 8, 16, 32}) {
    World w(depth, R(0, 0, 37, 3));
    ASSERT_TRUE(w.ok()) << depth;
    // The pixel's colour as QuickDraw reads it back.
    auto isBlack = [](int h, int v) {
      RGBColor c;
      GetCPixel(SInt16(h), SInt16(v), &c);
      return c.red < 0x8000 && c.green < 0x8000 && c.blue < 0x8000;
    };
    for (const ModeCase& m : modes) {
      for (const Rect& r : {R(3, 0, 30, 2), R(0, 1, 37, 3), R(9, 0, 10, 3), R(5, 0, 7, 3)}) {
        // A starting picture of black and white columns, so that "as it
        // was" shows.
        PenNormal();
        EraseRect(&w.pm().bounds);
        for (int h = 0; h < 37; h += 3) {
          const Rect column = R(h, 0, h + 1, 3);
          PaintRect(&column);
        }
        std::vector<bool> before;
        for (int v = 0; v < 3; ++v)
          for (int h = 0; h < 37; ++h) before.push_back(isBlack(h, v));
        PenMode(m.mode);
        PenPat(m.pattern);
        PaintRect(&r);
        int bad = 0;
        for (int v = 0; v < 3; ++v)
          for (int h = 0; h < 37; ++h) {
            const bool was = before[size_t(v * 37 + h)];
            const bool want = InRect(h, v, r) && m.result >= 0 ? m.result == 1 : was;
            if (isBlack(h, v) != want && ++bad <= 3)
              ADD_FAILURE() << "depth " << depth << " mode " << m.mode << " rect " << r.left << ".." << r.right
                            << " at (" << h << ", " << v << ")";
          }
        EXPECT_EQ(bad, 0);
      }
    }
  }
}

TEST_F(DrawingTest, ColoursAndArithmeticModes) {
  World w(32, R(0, 0, 8, 8));
  const Rect all = R(0, 0, 8, 8), one = R(0, 0, 1, 1);
  RGBColor red{0xFFFF, 0, 0}, blue{0, 0, 0xFFFF}, half{0x8000, 0x8000, 0x8000};
  RGBForeColor(&red);
  PaintRect(&one);
  const uint8_t* p = w.row(0);
  EXPECT_EQ(p[1], 0xFF);  // bytes A R G B
  EXPECT_EQ(p[2], 0x00);
  EXPECT_EQ(p[3], 0x00);
  RGBColor got;
  GetCPixel(0, 0, &got);
  EXPECT_EQ(got.red, 0xFFFF);
  EXPECT_EQ(got.green, 0);
  // The background colour is what EraseRect paints.
  RGBBackColor(&blue);
  EraseRect(&all);
  EXPECT_EQ(w.rgb(3, 3), 0x0000FFu);
  // blend with an op colour of one half: halfway between source and destination.
  OpColor(&half);
  PenMode(blend);
  PaintRect(&all);  // red over blue
  uint32_t c = w.rgb(4, 4);
  EXPECT_NEAR(int(c >> 16), 0x80, 1);
  EXPECT_EQ(int((c >> 8) & 0xFF), 0);
  EXPECT_NEAR(int(c & 0xFF), 0x7F, 1);
  // addPin caps at the op colour; adMin takes the smaller component.
  RGBColor white{0xFFFF, 0xFFFF, 0xFFFF}, grey{0x4040, 0x4040, 0x4040};
  RGBBackColor(&white);
  EraseRect(&all);
  RGBForeColor(&grey);
  PenMode(adMin);
  PaintRect(&all);
  EXPECT_EQ(w.rgb(1, 1), 0x404040u);
  PenMode(addPin);
  OpColor(&half);
  PaintRect(&all);  // 0x40 + 0x40 = 0x80, pinned at 0x80
  EXPECT_EQ(w.rgb(1, 1), 0x808080u);
  PenMode(addOver);
  PaintRect(&all);
  EXPECT_EQ(w.rgb(1, 1), 0xC0C0C0u);
  // hilite swaps the background and the highlight colour.
  RGBColor hl{0xFFFF, 0xFFFF, 0};
  HiliteColor(&hl);
  ForeColor(blackColor);
  BackColor(whiteColor);
  EraseRect(&all);
  Rect topHalf = R(0, 0, 8, 4);
  PenMode(patCopy);
  PaintRect(&topHalf);  // black top, white bottom
  PenMode(hilite);
  PaintRect(&all);
  EXPECT_EQ(w.rgb(2, 2), kBlack);      // neither colour: unchanged
  EXPECT_EQ(w.rgb(2, 6), 0xFFFF00u);   // background became highlight
  PaintRect(&all);
  EXPECT_EQ(w.rgb(2, 6), kWhite);      // and back
  // With the highlight bit cleared, the next inversion highlights instead
  // (once): white becomes the highlight colour; the one after inverts.
  PenNormal();
  EraseRect(&all);
  LMSetHiliteMode(UInt8(LMGetHiliteMode() & 0x7F));
  InvertRect(&topHalf);
  EXPECT_EQ(w.rgb(2, 2), 0xFFFF00u);
  EXPECT_TRUE(LMGetHiliteMode() & 0x80);
  InvertRect(&all);
  EXPECT_EQ(w.rgb(2, 6), kBlack);
  // The classic colours.
  PenNormal();
  ForeColor(greenColor);
  PaintRect(&all);
  EXPECT_EQ(w.rgb(0, 0), 0x00FF00u);
  ForeColor(blackColor);
}

TEST_F(DrawingTest, IndexedWorldsMatchColours) {
  // Standard 8-bit table: pure red is the cube entry 35 (r 0, g 5, b 5).
  World w(8, R(0, 0, 8, 8));
  const Rect all = R(0, 0, 8, 8);
  RGBColor red{0xFFFF, 0, 0};
  RGBForeColor(&red);
  PaintRect(&all);
  EXPECT_EQ(w.index(3, 3), 35u);
  RGBColor back;
  Index2Color(35, &back);
  EXPECT_EQ(back.red, 0xFFFF);
  EXPECT_EQ(back.green, 0);
  EXPECT_EQ(Color2Index(&red), 35);
  // Inverting an index takes its complement: red (35) becomes 220.
  InvertRect(&all);
  EXPECT_EQ(w.index(0, 0), 220u);
  ForeColor(blackColor);
  PaintRect(&all);
  EXPECT_EQ(w.index(0, 0), 255u);
  // 1-bit: black is 1.  2-bit grey-scale table by id.
  World one(1, R(0, 0, 16, 2));
  Rect half = R(0, 0, 9, 2);
  PaintRect(&half);
  for (int h = 0; h < 16; ++h) EXPECT_EQ(one.index(h, 1), h < 9 ? 1u : 0u) << h;
  CTabHandle grey = GetCTable(34);
  ASSERT_NE(grey, nullptr);
  EXPECT_EQ((*grey)->ctSize, 3);
  World two(2, R(0, 0, 8, 1), grey);
  DisposeCTable(grey);
  RGBColor dark{0x5555, 0x5555, 0x5555};
  RGBForeColor(&dark);
  Rect r2 = R(0, 0, 8, 1);
  PaintRect(&r2);
  EXPECT_EQ(two.index(5, 0), 2u);
  ForeColor(blackColor);
}

TEST_F(DrawingTest, ClippingAndVisibleRegion) {
  World w(32, R(0, 0, 20, 20));
  const Rect all = R(0, 0, 20, 20), clip = R(5, 5, 15, 15);
  ClipRect(&clip);
  PaintRect(&all);
  ExpectPixels(w, [&](int h, int v) { return InRect(h, v, clip) ? kBlack : kWhite; }, "clip rect");
  // A clip with a hole.
  RgnHandle rgn = NewRgn(), hole = NewRgn();
  Rect inner = R(8, 8, 12, 12);
  RectRgn(rgn, &all);
  RectRgn(hole, &inner);
  DiffRgn(rgn, hole, rgn);
  SetClip(rgn);
  EraseRect(&all);
  ExpectPixels(w, [&](int h, int v) { return InRect(h, v, inner) ? kBlack : kWhite; }, "clip hole");
  RgnHandle got = NewRgn();
  GetClip(got);
  EXPECT_TRUE(EqualRgn(got, rgn));
  // The visible region clips as well.
  ClipRect(&all);
  Rect vis = R(0, 0, 10, 20);
  RectRgn(rgn, &vis);
  SetPortVisibleRegion(w.get(), rgn);
  PaintRect(&all);
  ExpectPixels(w, [&](int h, int v) { return h < 10 || InRect(h, v, inner) ? kBlack : kWhite; }, "vis");
  DisposeRgn(rgn);
  DisposeRgn(hole);
  DisposeRgn(got);
}

TEST_F(DrawingTest, OriginAndCoordinates) {
  World w(32, R(0, 0, 10, 10));
  SetOrigin(100, 200);
  Rect pr;
  GetPortBounds(w.get(), &pr);
  EXPECT_EQ(pr.left, 100);
  EXPECT_EQ(pr.top, 200);
  // Local (102, 203) is pixel column 2, row 3.
  Rect r = R(102, 203, 103, 204);
  ClipRect(&pr);
  PaintRect(&r);
  const uint8_t* p = reinterpret_cast<uint8_t*>(w.pm().baseAddr) + 3 * (w.pm().rowBytes & 0x3FFF) + 2 * 4;
  EXPECT_EQ(p[1], 0);
  EXPECT_EQ(p[3], 0);
  // An off-screen world's global origin is its pixel map's top-left.
  Point pt{203, 102};
  LocalToGlobal(&pt);
  EXPECT_EQ(pt.h, 2);
  EXPECT_EQ(pt.v, 3);
  GlobalToLocal(&pt);
  EXPECT_EQ(pt.h, 102);
  EXPECT_EQ(pt.v, 203);
}

TEST_F(DrawingTest, PolygonsAndRegionShapes) {
  World w(32, R(0, 0, 20, 20));
  PolyHandle poly = OpenPoly();
  ASSERT_NE(poly, nullptr);
  MoveTo(2, 3);
  LineTo(12, 3);
  LineTo(12, 9);
  LineTo(2, 9);
  LineTo(2, 3);
  ClosePoly();
  EXPECT_EQ((*poly)->polySize, 10 + 5 * 4);
  EXPECT_EQ((*poly)->polyBBox.left, 2);
  EXPECT_EQ((*poly)->polyBBox.bottom, 9);
  // Nothing was drawn while the polygon was open.
  ExpectPixels(w, [](int, int) { return kWhite; }, "open poly");
  PaintPoly(poly);
  const Rect box = R(2, 3, 12, 9);
  ExpectPixels(w, [&](int h, int v) { return InRect(h, v, box) ? kBlack : kWhite; }, "paint poly");
  EraseRect(&w.pm().bounds);
  FramePoly(poly);  // lines with the pen: both ends included
  ExpectPixels(w, [&](int h, int v) {
    bool onH = (v == 3 || v == 9) && h >= 2 && h <= 12;
    bool onV = (h == 2 || h == 12) && v >= 3 && v <= 9;
    return onH || onV ? kBlack : kWhite;
  }, "frame poly");
  OffsetPoly(poly, 5, 5);
  EXPECT_EQ((*poly)->polyBBox.left, 7);
  KillPoly(poly);

  // FrameRgn of an L frames inside the region.
  EraseRect(&w.pm().bounds);
  RgnHandle l = NewRgn(), t = NewRgn();
  Rect a = R(2, 2, 6, 16), b = R(2, 12, 16, 16);
  RectRgn(l, &a);
  RectRgn(t, &b);
  UnionRgn(l, t, l);
  FrameRgn(l);
  auto inL = [&](int h, int v) { return InRect(h, v, a) || InRect(h, v, b); };
  ExpectPixels(w, [&](int h, int v) {
    if (!inL(h, v)) return kWhite;
    for (int dv = -1; dv <= 1; ++dv)
      for (int dh = -1; dh <= 1; ++dh)
        if (!inL(h + dh, v + dv)) return kBlack;
    return kWhite;
  }, "frame L");
  EraseRect(&w.pm().bounds);
  Pattern gray;
  GetQDGlobalsGray(&gray);
  FillRgn(l, &gray);
  ExpectPixels(w, [&](int h, int v) { return inL(h, v) && (h + v) % 2 == 0 ? kBlack : kWhite; }, "fill L");
  DisposeRgn(l);
  DisposeRgn(t);
}

TEST_F(DrawingTest, ScrollRectMovesBitsAndReportsTheVacatedArea) {
  World w(32, R(0, 0, 12, 12));
  // Column stripes: pixel h is black when h is a multiple of 3.
  for (int h = 0; h < 12; h += 3) {
    Rect s = R(h, 0, h + 1, 12);
    PaintRect(&s);
  }
  const Rect r = R(2, 2, 10, 10);
  RgnHandle upd = NewRgn();
  ScrollRect(&r, 2, 1, upd);
  ExpectPixels(w, [&](int h, int v) {
    if (!InRect(h, v, r)) return h % 3 == 0 ? kBlack : kWhite;
    if (h < 4 || v < 3) return kWhite;  // vacated: erased
    return (h - 2) % 3 == 0 ? kBlack : kWhite;
  }, "scroll");
  RgnHandle want = NewRgn(), moved = NewRgn();
  RectRgn(want, &r);
  Rect m = R(4, 3, 10, 10);
  RectRgn(moved, &m);
  DiffRgn(want, moved, want);
  EXPECT_TRUE(EqualRgn(upd, want));
  DisposeRgn(upd);
  DisposeRgn(want);
  DisposeRgn(moved);
}

TEST_F(DrawingTest, NativeEndianWorldsHoldBGRA) {
  World w(32, R(0, 0, 4, 4), nullptr, kNativeEndianPixMap);
  EXPECT_EQ(w.pm().pixelFormat, k32BGRAPixelFormat);
  RGBColor c{0x1010, 0x2020, 0x3030};
  RGBForeColor(&c);
  Rect one = R(1, 0, 2, 1);
  PaintRect(&one);
  const uint8_t* p = w.row(0) + 4;
  EXPECT_EQ(p[0], 0x30);
  EXPECT_EQ(p[1], 0x20);
  EXPECT_EQ(p[2], 0x10);
  ForeColor(blackColor);
}

TEST_F(DrawingTest, UpdateGWorldKeepsPixelsWhenAsked) {
  World w(32, R(0, 0, 10, 10));
  Rect dot = R(3, 4, 4, 5);
  PaintRect(&dot);
  GWorldPtr gw = w.get();
  Rect bigger = R(0, 0, 20, 16);
  GWorldFlags f = UpdateGWorld(&gw, 8, &bigger, nullptr, nullptr, clipPix);
  EXPECT_EQ(gw, w.get());  // the same world
  EXPECT_TRUE(f & newDepth);
  EXPECT_TRUE(f & reallocPix);
  EXPECT_EQ(w.pm().pixelSize, 8);
  EXPECT_EQ(w.index(3, 4), 255u);   // black in the standard table
  EXPECT_EQ(w.index(15, 12), 0u);   // new area white
  // Drawing still works (the world's device and port are consistent).
  SetGWorld(gw, nullptr);
  Rect corner = R(19, 15, 20, 16);
  PaintRect(&corner);
  EXPECT_EQ(w.index(19, 15), 255u);
  // Same parameters: nothing to do.
  EXPECT_EQ(UpdateGWorld(&gw, 8, &bigger, nullptr, nullptr, 0), GWorldFlags(0));
}

// A recorder that logs what it is told.
struct LogRecorder : QDPictureRecorder {
  std::vector<std::string> log;
  void OnLine(GrafPtr, Point a, Point b) override {
    log.push_back("line " + std::to_string(a.h) + "," + std::to_string(a.v) + "-" + std::to_string(b.h) + "," +
                  std::to_string(b.v));
  }
  void OnRect(GrafPtr, GrafVerb verb, const Rect& r) override {
    log.push_back("rect " + std::to_string(verb) + " " + std::to_string(r.left));
  }
  void OnRRect(GrafPtr, GrafVerb verb, const Rect&, SInt16, SInt16) override { log.push_back("rrect " + std::to_string(verb)); }
  void OnOval(GrafPtr, GrafVerb verb, const Rect&) override { log.push_back("oval " + std::to_string(verb)); }
  void OnArc(GrafPtr, GrafVerb verb, const Rect&, SInt16, SInt16) override { log.push_back("arc " + std::to_string(verb)); }
  void OnPoly(GrafPtr, GrafVerb verb, PolyHandle) override { log.push_back("poly " + std::to_string(verb)); }
  void OnRgn(GrafPtr, GrafVerb verb, RgnHandle) override { log.push_back("rgn " + std::to_string(verb)); }
  void OnBits(GrafPtr, const BitMap*, const Rect&, const Rect&, SInt16 mode, RgnHandle) override {
    log.push_back("bits " + std::to_string(mode));
  }
  void OnComment(GrafPtr, SInt16, SInt16, Handle) override {}
  void OnText(GrafPtr, Point, const char*, SInt16) override {}
  void OnClipChange(GrafPtr) override { log.push_back("clip"); }
};

TEST_F(DrawingTest, RecorderHearsEveryPrimitiveAndDrawingStillHappens) {
  World w(32, R(0, 0, 10, 10));
  LogRecorder rec;
  w.get()->picRecorder = &rec;
  Rect r = R(1, 1, 4, 4);
  Pattern gray;
  GetQDGlobalsGray(&gray);
  MoveTo(0, 9);
  LineTo(9, 9);
  PaintRect(&r);
  FillOval(&r, &gray);
  EXPECT_EQ(std::memcmp(w.get()->fillPat.pat, gray.pat, 8), 0);
  EraseRoundRect(&r, 2, 2);
  InvertArc(&r, 0, 45);
  ClipRect(&w.pm().bounds);
  RgnHandle rgn = NewRgn();
  RectRgn(rgn, &r);
  FrameRgn(rgn);
  const BitMap* bits = GetPortBitMapForCopyBits(w.get());
  CopyBits(bits, bits, &r, &r, srcXor, nullptr);
  // Outlines of an open region and lines of an open polygon build those,
  // not the picture; painting inside them is still told.
  RgnHandle built = NewRgn();
  OpenRgn();
  FrameRect(&r);
  LineTo(2, 2);
  PaintRect(&r);
  CloseRgn(built);
  PolyHandle poly = OpenPoly();
  MoveTo(1, 1);
  LineTo(5, 1);
  LineTo(1, 5);
  ClosePoly();
  KillPoly(poly);
  DisposeRgn(built);
  w.get()->picRecorder = nullptr;
  const std::vector<std::string> want = {"line 0,9-9,9", "rect 1 1", "oval 4", "rrect 2", "arc 3", "clip",
                                         "rgn 0", "bits 2", "rect 1 1"};
  EXPECT_EQ(rec.log, want);
  EXPECT_EQ(w.rgb(5, 9), kBlack);  // the line was drawn as well
  DisposeRgn(rgn);
}

TEST_F(DrawingTest, PortAccessorsAndPenState) {
  World w(32, R(0, 0, 10, 10));
  PenState s;
  GetPenState(&s);
  EXPECT_EQ(s.pnSize.h, 1);
  EXPECT_EQ(s.pnMode, patCopy);
  PenSize(3, 4);
  PenMode(patXor);
  MoveTo(5, 6);
  PenState changed;
  GetPenState(&changed);
  SetPenState(&s);
  Point size;
  GetPortPenSize(w.get(), &size);
  EXPECT_EQ(size.h, 1);
  EXPECT_EQ(GetPortPenMode(w.get()), patCopy);
  SetPenState(&changed);
  GetPortPenSize(w.get(), &size);
  EXPECT_EQ(size.h, 3);
  EXPECT_EQ(size.v, 4);
  Point loc;
  GetPortPenLocation(w.get(), &loc);
  EXPECT_EQ(loc.h, 5);
  EXPECT_EQ(loc.v, 6);
  EXPECT_TRUE(IsPortOffscreen(w.get()));
  EXPECT_EQ(GetPixDepth(GetPortPixMap(w.get())), 32);
  EXPECT_EQ(GetPixRowBytes(GetPortPixMap(w.get())), 40);
  CGrafPtr port;
  GDHandle dev;
  GetGWorld(&port, &dev);
  EXPECT_EQ(port, w.get());
  EXPECT_EQ(dev, GetGWorldDevice(w.get()));
  EXPECT_EQ((*dev)->gdPMap, GetGWorldPixMap(w.get()));
}

TEST_F(DrawingTest, RectangleAndPointHelpers) {
  Rect a = R(0, 0, 10, 10), b = R(5, 5, 15, 15), c = R(10, 0, 20, 10), out;
  EXPECT_TRUE(SectRect(&a, &b, &out));
  EXPECT_TRUE(EqualRect(&out, &(const Rect&)R(5, 5, 10, 10)));
  EXPECT_FALSE(SectRect(&a, &c, &out));  // sharing an edge is no overlap
  EXPECT_TRUE(EmptyRect(&out));
  EXPECT_EQ(out.left | out.top | out.right | out.bottom, 0);
  UnionRect(&a, &c, &out);
  EXPECT_TRUE(EqualRect(&out, &(const Rect&)R(0, 0, 20, 10)));
  Rect in = a;
  InsetRect(&in, 2, 3);
  EXPECT_TRUE(EqualRect(&in, &(const Rect&)R(2, 3, 8, 7)));
  InsetRect(&in, 4, 0);  // past itself: the empty rectangle
  EXPECT_TRUE(EmptyRect(&in));
  OffsetRect(&a, -3, 4);
  EXPECT_TRUE(EqualRect(&a, &(const Rect&)R(-3, 4, 7, 14)));
  EXPECT_TRUE(PtInRect(Point{4, -3}, &a));
  EXPECT_FALSE(PtInRect(Point{14, 0}, &a));  // bottom edge is outside
  Pt2Rect(Point{9, 1}, Point{2, 7}, &out);
  EXPECT_TRUE(EqualRect(&out, &(const Rect&)R(1, 2, 7, 9)));
  // Angles are clockwise from 12 o'clock, relative to the rectangle: its
  // corners lie at 45, 135, 225 and 315 degrees whatever its shape.
  const Rect wide = R(0, 0, 200, 50);
  struct AngleCase {
    int h, v, angle;
  };
  for (AngleCase k : {AngleCase{100, 0, 0}, AngleCase{200, 0, 45}, AngleCase{200, 25, 90}, AngleCase{200, 50, 135},
                      AngleCase{100, 50, 180}, AngleCase{0, 50, 225}, AngleCase{0, 25, 270}, AngleCase{0, 0, 315}}) {
    SInt16 angle = -1;
    PtToAngle(&wide, Point{SInt16(k.v), SInt16(k.h)}, &angle);
    EXPECT_EQ(angle, k.angle) << k.h << "," << k.v;
  }
  Point p{5, 10};
  Rect s = R(0, 0, 20, 10), d = R(100, 100, 140, 130);
  MapPt(&p, &s, &d);
  EXPECT_EQ(p.h, 120);
  EXPECT_EQ(p.v, 115);
  Pattern pat;
  GetIndPattern(&pat, sysPatListID, 1);
  EXPECT_EQ(pat.pat[0], 0xFF);
  Pattern gray;
  GetQDGlobalsGray(&gray);
  GetIndPattern(&pat, sysPatListID, 3);
  EXPECT_EQ(std::memcmp(pat.pat, gray.pat, 8), 0);
}

TEST_F(DrawingTest, PortsOnTheScreen) {
  CGrafPtr save;
  GDHandle dev;
  GetGWorld(&save, &dev);
  CGrafPtr port = CreateNewPort();
  ASSERT_NE(port, nullptr);
  GrafPtr cur;
  GetPort(&cur);
  EXPECT_NE(cur, port);  // CreateNewPort does not change the current port
  SetPort(port);
  Rect b;
  GetPortBounds(port, &b);
  EXPECT_EQ(b.right, 1024);
  // A port moved to (100, 50) on the screen: local (0, 0) is global (100, 50).
  MovePortTo(100, 50);
  Point p{0, 0};
  LocalToGlobal(&p);
  EXPECT_EQ(p.h, 100);
  EXPECT_EQ(p.v, 50);
  GlobalToLocal(&p);
  EXPECT_EQ(p.h, 0);
  SetGWorld(save, dev);
  DisposePort(port);
  // The pixel state of a world is kept per world.
  World w(32, R(0, 0, 4, 4));
  PixMapHandle pm = GetGWorldPixMap(w.get());
  EXPECT_TRUE(LockPixels(pm));
  EXPECT_TRUE(GetPixelsState(pm) & pixelsLocked);
  UnlockPixels(pm);
  EXPECT_FALSE(GetPixelsState(pm) & pixelsLocked);
  EXPECT_NE(GetPixBaseAddr(pm), nullptr);
}

TEST_F(DrawingTest, VirtualScreenDevice) {
  GDHandle main = GetMainDevice();
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(GetDeviceList(), main);
  EXPECT_EQ(GetNextDevice(main), nullptr);
  EXPECT_EQ((*main)->gdRect.right, 1024);
  EXPECT_EQ((*main)->gdRect.bottom, 768);
  EXPECT_EQ((*(*main)->gdPMap)->pixelSize, 32);
  EXPECT_TRUE(TestDeviceAttribute(main, mainScreen));
  Rect inside = R(10, 10, 20, 20), outside = R(2000, 0, 2010, 10);
  EXPECT_EQ(GetMaxDevice(&inside), main);
  EXPECT_EQ(GetMaxDevice(&outside), nullptr);
  // A world of depth 0 takes the screen's depth.
  World w(0, R(0, 0, 4, 4));
  EXPECT_EQ(w.pm().pixelSize, 32);
}

}  // namespace

}  // namespace drawing_test
