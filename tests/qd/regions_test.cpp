// Region algebra of the QuickDraw stand-in checked against an independent
// pixel-by-pixel model: every shape is also a predicate on pixels, the
// region calls must agree with the predicates combined by the same boolean
// operation, over a window that holds every shape with a margin.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "toolbox/Memory.h"
#include "toolbox/Quickdraw.h"
#include "toolbox/testing.h"

namespace regions_test {

namespace {

using Pred = std::function<bool(int, int)>;  // (h, v) of a pixel

constexpr int kLo = -8, kHi = 56;  // the window checked, both axes

struct Shape {
  std::string name;
  Pred inside;
  std::function<void(RgnHandle)> build;  // makes the same shape with QuickDraw
};

// Exact oval membership: the pixel's centre in the ellipse inscribed in the
// rectangle, in integers.
bool InOval(int h, int v, const Rect& r) {
  const int64_t w = r.right - r.left, ht = r.bottom - r.top;
  if (w <= 0 || ht <= 0) return false;
  if (h < r.left || h >= r.right || v < r.top || v >= r.bottom) return false;
  const int64_t c = h - r.left, i = v - r.top;
  const int64_t xx = 2 * c + 1 - w, yy = 2 * i + 1 - ht;
  return xx * xx * ht * ht + yy * yy * w * w <= w * w * ht * ht;
}

bool InRect(int h, int v, const Rect& r) { return h >= r.left && h < r.right && v >= r.top && v < r.bottom; }

Rect R(int l, int t, int r, int b) {
  Rect x;
  SetRect(&x, SInt16(l), SInt16(t), SInt16(r), SInt16(b));
  return x;
}

// Builds a region from a predicate through a 1-bit bitmap of the window
// (BitMapToRegion), so the expected region never comes from region algebra.
void RegionFromPred(RgnHandle rgn, const Pred& p) {
  const int w = kHi - kLo;
  const int rowBytes = ((w + 15) / 16) * 2;
  std::vector<uint8_t> bits(size_t(rowBytes) * size_t(w), 0);
  for (int v = kLo; v < kHi; ++v)
    for (int h = kLo; h < kHi; ++h)
      if (p(h, v)) bits[size_t(v - kLo) * size_t(rowBytes) + size_t((h - kLo) >> 3)] |= uint8_t(0x80 >> ((h - kLo) & 7));
  BitMap bm;
  bm.baseAddr = reinterpret_cast<Ptr>(bits.data());
  bm.rowBytes = SInt16(rowBytes);
  bm.bounds = R(kLo, kLo, kHi, kHi);
  ASSERT_EQ(BitMapToRegion(rgn, &bm), noErr);
}

std::vector<Shape> Shapes() {
  std::vector<Shape> s;
  s.push_back({"empty", [](int, int) { return false; }, [](RgnHandle r) { SetEmptyRgn(r); }});
  const Rect a = R(2, 3, 20, 17);
  s.push_back({"rect", [a](int h, int v) { return InRect(h, v, a); }, [a](RgnHandle r) { RectRgn(r, &a); }});
  const Rect touch = R(20, 3, 31, 17);  // shares the right edge of `a`
  s.push_back({"touching", [touch](int h, int v) { return InRect(h, v, touch); },
               [touch](RgnHandle r) { RectRgn(r, &touch); }});
  const Rect nested = R(6, 6, 12, 11);  // inside `a`
  s.push_back({"nested", [nested](int h, int v) { return InRect(h, v, nested); },
               [nested](RgnHandle r) { RectRgn(r, &nested); }});
  // An L from two rectangles, built as a union.
  const Rect l1 = R(10, 10, 16, 40), l2 = R(10, 34, 40, 40);
  s.push_back({"L-shape", [l1, l2](int h, int v) { return InRect(h, v, l1) || InRect(h, v, l2); },
               [l1, l2](RgnHandle r) {
                 RgnHandle t = NewRgn();
                 RectRgn(r, &l1);
                 RectRgn(t, &l2);
                 UnionRgn(r, t, r);
                 DisposeRgn(t);
               }});
  // A ring (a hole) from two ovals, by the outline rule of OpenRgn.
  const Rect o1 = R(0, 0, 33, 27), o2 = R(8, 7, 25, 20);
  s.push_back({"oval ring",
               [o1, o2](int h, int v) { return InOval(h, v, o1) != InOval(h, v, o2); },
               [o1, o2](RgnHandle r) {
                 OpenRgn();
                 FrameOval(&o1);
                 FrameOval(&o2);
                 CloseRgn(r);
               }});
  const Rect o3 = R(15, 12, 44, 50);
  s.push_back({"oval", [o3](int h, int v) { return InOval(h, v, o3); }, [o3](RgnHandle r) {
                 OpenRgn();
                 FrameOval(&o3);
                 CloseRgn(r);
               }});
  const Rect thin = R(-5, 25, 50, 26);  // one row, crossing everything
  s.push_back({"thin", [thin](int h, int v) { return InRect(h, v, thin); },
               [thin](RgnHandle r) { RectRgn(r, &thin); }});
  return s;
}

// The pixels of a region, painted from its rectangles (QDRegionToRects).
std::vector<bool> Rasterise(RgnHandle rgn) {
  std::vector<bool> px(size_t(kHi - kLo) * size_t(kHi - kLo), false);
  auto proc = [](UInt16 message, RgnHandle, const Rect* r, void* data) -> OSStatus {
    if (message != kQDRegionToRectsMsgParse) return noErr;
    auto* out = static_cast<std::vector<bool>*>(data);
    for (int v = std::max<int>(r->top, kLo); v < std::min<int>(r->bottom, kHi); ++v)
      for (int h = std::max<int>(r->left, kLo); h < std::min<int>(r->right, kHi); ++h)
        (*out)[size_t(v - kLo) * size_t(kHi - kLo) + size_t(h - kLo)] = true;
    return noErr;
  };
  EXPECT_EQ(QDRegionToRects(rgn, kQDParseRegionFromTopLeft, proc, &px), noErr);
  return px;
}

void ExpectMatches(RgnHandle rgn, const Pred& p, const std::string& what) {
  const std::vector<bool> px = Rasterise(rgn);
  int mismatches = 0;
  int minH = 1 << 20, minV = 1 << 20, maxH = -(1 << 20), maxV = -(1 << 20);
  bool any = false;
  for (int v = kLo; v < kHi; ++v) {
    for (int h = kLo; h < kHi; ++h) {
      bool want = p(h, v);
      if (want) {
        any = true;
        minH = std::min(minH, h);
        minV = std::min(minV, v);
        maxH = std::max(maxH, h);
        maxV = std::max(maxV, v);
      }
      bool got = px[size_t(v - kLo) * size_t(kHi - kLo) + size_t(h - kLo)];
      // PtInRgn on a spread of the pixels (asking it of all of them is slow).
      if ((h * 7 + v * 3) % 5 == 0) {
        EXPECT_EQ(bool(PtInRgn(Point{SInt16(v), SInt16(h)}, rgn)), want) << what;
      }
      if (got != want && ++mismatches <= 3)
        ADD_FAILURE() << what << ": pixel (" << h << ", " << v << ") should be " << (want ? "in" : "out");
    }
  }
  EXPECT_EQ(mismatches, 0) << what;
  EXPECT_EQ(bool(EmptyRgn(rgn)), !any) << what;
  Rect b;
  GetRegionBounds(rgn, &b);
  if (any) {
    EXPECT_EQ(b.left, minH) << what;
    EXPECT_EQ(b.top, minV) << what;
    EXPECT_EQ(b.right, maxH + 1) << what;
    EXPECT_EQ(b.bottom, maxV + 1) << what;
  } else {
    EXPECT_TRUE(EmptyRect(&b)) << what;
  }
  // The canonical form: the same shape made another way is EqualRgn.
  RgnHandle ref = NewRgn();
  RegionFromPred(ref, p);
  EXPECT_TRUE(EqualRgn(rgn, ref)) << what;
  EXPECT_EQ(GetHandleSize(reinterpret_cast<Handle>(rgn)), GetHandleSize(reinterpret_cast<Handle>(ref))) << what;
  DisposeRgn(ref);
}

class RegionTest : public ::testing::Test {
 protected:
  void SetUp() override { tbtest::Reset(); }
};

TEST_F(RegionTest, ShapesMatchTheirPixels) {
  for (const Shape& s : Shapes()) {
    RgnHandle r = NewRgn();
    s.build(r);
    ExpectMatches(r, s.inside, s.name);
    DisposeRgn(r);
  }
}

TEST_F(RegionTest, BooleanOperationsAgreeWithPixelModel) {
  const std::vector<Shape> shapes = Shapes();
  struct Op {
    const char* name;
    void (*call)(RgnHandle, RgnHandle, RgnHandle);
    bool (*eval)(bool, bool);
  };
  const Op ops[] = {
      {"union", UnionRgn, [](bool a, bool b) { return a || b; }},
      {"sect", SectRgn, [](bool a, bool b) { return a && b; }},
      {"diff", DiffRgn, [](bool a, bool b) { return a && !b; }},
      {"xor", XorRgn, [](bool a, bool b) { return a != b; }},
  };
  for (const Shape& a : shapes) {
    for (const Shape& b : shapes) {
      RgnHandle ra = NewRgn(), rb = NewRgn(), out = NewRgn();
      a.build(ra);
      b.build(rb);
      for (const Op& op : ops) {
        op.call(ra, rb, out);
        Pred pa = a.inside, pb = b.inside;
        auto eval = op.eval;
        ExpectMatches(out, [=](int h, int v) { return eval(pa(h, v), pb(h, v)); },
                      a.name + " " + op.name + " " + b.name);
      }
      // The destination may be one of the sources.
      RgnHandle again = NewRgn();
      CopyRgn(ra, again);
      XorRgn(again, rb, again);
      XorRgn(again, rb, again);
      EXPECT_TRUE(EqualRgn(again, ra)) << a.name << " xor " << b.name << " twice";
      DisposeRgn(again);
      DisposeRgn(ra);
      DisposeRgn(rb);
      DisposeRgn(out);
    }
  }
}

TEST_F(RegionTest, OffsetInsetAndMap) {
  for (const Shape& s : Shapes()) {
    RgnHandle r = NewRgn();
    s.build(r);
    RgnHandle t = NewRgn();

    CopyRgn(r, t);
    OffsetRgn(t, 3, -2);
    Pred p = s.inside;
    ExpectMatches(t, [p](int h, int v) { return p(h - 3, v + 2); }, s.name + " offset");

    // Inset by (2, 1): a pixel stays when every pixel within 2 columns and 1
    // row of it is inside.  Outset by (-1, -2): when any such pixel is.
    CopyRgn(r, t);
    InsetRgn(t, 2, 1);
    ExpectMatches(t, [p](int h, int v) {
      for (int dv = -1; dv <= 1; ++dv)
        for (int dh = -2; dh <= 2; ++dh)
          if (!p(h + dh, v + dv)) return false;
      return true;
    }, s.name + " inset");
    CopyRgn(r, t);
    InsetRgn(t, -1, -2);
    ExpectMatches(t, [p](int h, int v) {
      for (int dv = -2; dv <= 2; ++dv)
        for (int dh = -1; dh <= 1; ++dh)
          if (p(h + dh, v + dv)) return true;
      return false;
    }, s.name + " outset");

    // Mapping (0,0,20,20) onto (0,0,10,10) sends a span [a, b) to
    // [a/2, b/2) rounded down, so a pixel of the result is in exactly when
    // the source pixel (2h+1, 2v+1) is.
    CopyRgn(r, t);
    Rect src = R(0, 0, 20, 20), dst = R(0, 0, 10, 10);
    MapRgn(t, &src, &dst);
    ExpectMatches(t, [p](int h, int v) { return p(2 * h + 1, 2 * v + 1); }, s.name + " halved");
    DisposeRgn(t);
    DisposeRgn(r);
  }
  // A rectangle maps exactly.
  RgnHandle r = NewRgn();
  Rect a = R(4, 6, 10, 9), src = R(0, 0, 10, 10), dst = R(100, 50, 130, 70);
  RectRgn(r, &a);
  MapRgn(r, &src, &dst);
  Rect b;
  GetRegionBounds(r, &b);
  EXPECT_EQ(b.left, 112);
  EXPECT_EQ(b.top, 62);
  EXPECT_EQ(b.right, 130);
  EXPECT_EQ(b.bottom, 68);
  EXPECT_TRUE(IsRegionRectangular(r));
  DisposeRgn(r);
}

TEST_F(RegionTest, RectInRgnAndPtInRgnOnAHole) {
  RgnHandle r = NewRgn(), hole = NewRgn();
  Rect outer = R(0, 0, 30, 30), inner = R(10, 10, 20, 20);
  RectRgn(r, &outer);
  RectRgn(hole, &inner);
  DiffRgn(r, hole, r);
  Rect inHole = R(12, 12, 18, 18), crossing = R(15, 15, 25, 25), outside = R(30, 0, 40, 30);
  EXPECT_FALSE(RectInRgn(&inHole, r));
  EXPECT_TRUE(RectInRgn(&crossing, r));
  EXPECT_FALSE(RectInRgn(&outside, r));  // touching the right edge only
  EXPECT_FALSE(PtInRgn(Point{15, 15}, r));
  EXPECT_TRUE(PtInRgn(Point{9, 15}, r));
  EXPECT_FALSE(PtInRgn(Point{15, 30}, r));
  EXPECT_FALSE(IsRegionRectangular(r));
  DisposeRgn(r);
  DisposeRgn(hole);
}

// The classic byte form: an L of (0,0,10,10) and (0,10,5,20).  Rows 0-9
// hold [0,10), rows 10-19 hold [0,5): inversion lines at 0 (0 10),
// 10 (5 10) and 20 (0 5).
TEST_F(RegionTest, ClassicByteFormIsExact) {
  RgnHandle r = NewRgn(), t = NewRgn();
  Rect a = R(0, 0, 10, 10), b = R(0, 10, 5, 20);
  RectRgn(r, &a);
  RectRgn(t, &b);
  UnionRgn(r, t, r);
  const uint16_t words[] = {36,     0,      0,      20,     10,                // size, bbox t l b r
                            0,      0,      10,     0x7FFF,                    // v 0
                            10,     5,      10,     0x7FFF,                    // v 10
                            20,     0,      5,      0x7FFF, 0x7FFF};           // v 20, end
  // In memory: host order.
  Handle h = reinterpret_cast<Handle>(r);
  ASSERT_EQ(GetHandleSize(h), 36);
  EXPECT_EQ(0, std::memcmp(*h, words, 36));
  // Flattened: big-endian.
  Handle flat = NewHandle(0);
  ASSERT_EQ(RgnToHandle(r, flat), noErr);
  ASSERT_EQ(GetHandleSize(flat), 36);
  for (int i = 0; i < 18; ++i) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(*flat) + 2 * i;
    EXPECT_EQ((p[0] << 8) | p[1], words[i]) << "word " << i;
  }
  // And back.
  RgnHandle back = NewRgn();
  EXPECT_EQ(HandleToRgn(flat, back), noErr);
  EXPECT_TRUE(EqualRgn(back, r));
  // A copy of the handle made by the Memory Manager is the same region.
  Handle copy = h;
  ASSERT_EQ(HandToHand(&copy), noErr);
  EXPECT_TRUE(EqualRgn(reinterpret_cast<RgnHandle>(copy), r));
  DisposeHandle(copy);
  // A rectangle is the 10-byte form.
  RectRgn(t, &a);
  EXPECT_EQ(GetHandleSize(reinterpret_cast<Handle>(t)), 10);
  ASSERT_EQ(RgnToHandle(t, flat), noErr);
  EXPECT_EQ(GetHandleSize(flat), 10);
  DisposeHandle(flat);
  DisposeRgn(back);
  DisposeRgn(r);
  DisposeRgn(t);
}

TEST_F(RegionTest, RoundTripOfEveryShape) {
  for (const Shape& s : Shapes()) {
    RgnHandle r = NewRgn(), back = NewRgn();
    s.build(r);
    Handle flat = NewHandle(0);
    ASSERT_EQ(RgnToHandle(r, flat), noErr) << s.name;
    ASSERT_EQ(HandleToRgn(flat, back), noErr) << s.name;
    EXPECT_TRUE(EqualRgn(r, back)) << s.name;
    DisposeHandle(flat);
    DisposeRgn(r);
    DisposeRgn(back);
  }
}

// Malformed flattened regions are refused and leave the region empty.
TEST_F(RegionTest, MalformedClassicBytesAreRefused) {
  auto bytes = [](std::vector<uint16_t> words) {
    Handle h = NewHandle(Size(words.size() * 2));
    for (size_t i = 0; i < words.size(); ++i) {
      (*h)[2 * i] = char(words[i] >> 8);
      (*h)[2 * i + 1] = char(words[i] & 0xFF);
    }
    return h;
  };
  struct Case {
    const char* what;
    std::vector<uint16_t> words;
  };
  const Case cases[] = {
      {"declared size beyond the data", {40, 0, 0, 20, 10, 0, 0, 10, 0x7FFF, 0x7FFF}},
      {"declared size below the header", {4, 0, 0, 20, 10}},
      {"no end of lines", {18, 0, 0, 20, 10, 0, 0, 10, 0x7FFF}},
      {"odd inversion count", {22, 0, 0, 20, 10, 0, 0, 5, 10, 0x7FFF, 0x7FFF}},
      {"rows out of order", {34, 0, 0, 20, 10, 10, 0, 10, 0x7FFF, 5, 0, 10, 0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF}},
      {"columns out of order", {22, 0, 0, 20, 10, 0, 10, 0, 0x7FFF, 0x7FFF}},
      {"last row never closes", {20, 0, 0, 20, 10, 0, 0, 10, 0x7FFF, 0x7FFF}},
  };
  for (const Case& c : cases) {
    Handle h = bytes(c.words);
    RgnHandle r = NewRgn();
    Rect a = R(1, 1, 5, 5);
    RectRgn(r, &a);
    EXPECT_NE(HandleToRgn(h, r), noErr) << c.what;
    EXPECT_TRUE(EmptyRgn(r)) << c.what;
    DisposeHandle(h);
    DisposeRgn(r);
  }
  // A region handle whose block was filled by hand with garbage reads as
  // empty instead of crashing any call.
  Handle junk = NewHandle(16);
  const uint16_t words[8] = {16, 0, 0, 20, 10, 3, 0x8000, 7};
  std::memcpy(*junk, words, 16);
  RgnHandle j = reinterpret_cast<RgnHandle>(junk);
  EXPECT_TRUE(EmptyRgn(j));
  RgnHandle u = NewRgn();
  UnionRgn(j, j, u);
  EXPECT_TRUE(EmptyRgn(u));
  DisposeRgn(u);
  DisposeHandle(junk);
}

TEST_F(RegionTest, BitMapToRegionAndItsErrors) {
  // A checkerboard of 2 × 2 cells in an 8 × 4 bitmap placed at (100, 50).
  uint8_t bits[4 * 2] = {0xCC, 0, 0xCC, 0, 0x33, 0, 0x33, 0};
  BitMap bm;
  bm.baseAddr = reinterpret_cast<Ptr>(bits);
  bm.rowBytes = 2;
  bm.bounds = R(100, 50, 108, 54);
  RgnHandle r = NewRgn();
  ASSERT_EQ(BitMapToRegion(r, &bm), noErr);
  for (int v = 48; v < 56; ++v)
    for (int h = 98; h < 110; ++h) {
      bool in = h >= 100 && h < 108 && v >= 50 && v < 54 && ((((h - 100) / 2) + ((v - 50) / 2)) % 2 == 0);
      EXPECT_EQ(bool(PtInRgn(Point{SInt16(v), SInt16(h)}, r)), in) << h << "," << v;
    }
  // A pixel map deeper than 1 bit is refused.
  PixMap pm{};
  pm.baseAddr = reinterpret_cast<Ptr>(bits);
  pm.rowBytes = SInt16(2 | 0x8000);
  pm.bounds = R(0, 0, 2, 4);
  pm.pixelSize = 8;
  EXPECT_EQ(BitMapToRegion(r, reinterpret_cast<BitMap*>(&pm)), pixMapTooDeepErr);
  DisposeRgn(r);
}

// Recording: lines and frames outline the region (even-odd), paints add
// nothing.  A polygon whose edges never pass through a pixel centre is
// checked against ray casting.
TEST_F(RegionTest, OpenRgnRecordsOutlines) {
  RgnHandle r = NewRgn();
  OpenRgn();
  MoveTo(0, 0);
  LineTo(21, 0);
  LineTo(0, 20);
  LineTo(0, 0);
  Rect painted = R(30, 30, 40, 40);
  PaintRect(&painted);  // not an outline
  CloseRgn(r);
  auto inTriangle = [](int h, int v) {
    // Pixel centre strictly inside (edges miss all centres for this triangle).
    double x = h + 0.5, y = v + 0.5;
    return x > 0 && y > 0 && x / 21.0 + y / 20.0 < 1.0;
  };
  ExpectMatches(r, inTriangle, "triangle");

  // Two framed rectangles overlapping: even-odd leaves their overlap out.
  Rect a = R(0, 0, 20, 20), b = R(10, 10, 30, 30);
  OpenRgn();
  FrameRect(&a);
  FrameRect(&b);
  CloseRgn(r);
  ExpectMatches(r, [&](int h, int v) { return InRect(h, v, a) != InRect(h, v, b); }, "framed rects");

  // The pen is hidden while recording and shown again afterwards.
  GrafPtr port;
  GetPort(&port);
  EXPECT_EQ(GetPortPenVisibility(port), 0);
  DisposeRgn(r);
}

TEST_F(RegionTest, AllocationFailureLeavesRegionsUsable) {
  RgnHandle r = NewRgn();
  Rect a = R(0, 0, 10, 10), b = R(5, 5, 15, 15);
  RectRgn(r, &a);
  RgnHandle t = NewRgn();
  RectRgn(t, &b);
  tbtest::FailAllAllocations(true);
  UnionRgn(r, t, r);  // needs to grow: fails
  tbtest::FailAllAllocations(false);
  EXPECT_EQ(QDError(), rgnOverflowErr);
  // The region is a valid region afterwards (empty), and usable.
  EXPECT_GE(GetHandleSize(reinterpret_cast<Handle>(r)), 10);
  UnionRgn(r, t, r);
  EXPECT_TRUE(PtInRgn(Point{14, 14}, r));
  DisposeRgn(r);
  DisposeRgn(t);
}

}  // namespace

}  // namespace regions_test
