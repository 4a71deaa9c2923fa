// Polygons and framed ovals of a picture are their whole shapes, wherever
// they lie against the picture's frame (polygons cut to the clip region):
// the content region is what the QuickDraw stand-in records for the whole
// shape, and a picture whose shapes reach across the whole plane costs
// what its bytes allow, no more.  The reference recording is the
// stand-in's own (OpenRgn, LineTo or FrameOval, CloseRgn over the whole
// plane, a framed polygon's ring by InsetRgn, MapRgn and OffsetRgn);
// pict_content_rule_test.cpp checks shapes against pixel rules of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "foundation/CRegion.h"
#include "foundation/LDataStream.h"
#include "imagefiles/CPictFile.h"
#include "toolbox/QDOffscreen.h"
#include "toolbox/Quickdraw.h"
#include "toolbox/testing.h"

namespace pictframewindow {

// A version-2 picture built opcode by opcode (big-endian), with an
// extended header at `dpi`.
struct Picture {
  std::vector<unsigned char> b;
  void w8(SInt32 v) { b.push_back(static_cast<unsigned char>(v)); }
  void w16(SInt32 v) {
    w8(v >> 8);
    w8(v);
  }
  void w32(UInt32 v) {
    w16(SInt32(v >> 16));
    w16(SInt32(v & 0xFFFF));
  }
  void rect(const Rect& r) {
    w16(r.top);
    w16(r.left);
    w16(r.bottom);
    w16(r.right);
  }
  Picture(const Rect& frame, double dpi) {
    w16(0);
    rect(frame);
    w16(0x0011);
    w16(0x02FF);
    w16(0x0C00);
    w32(0xFFFE0000);
    w32(UInt32(dpi * 65536));
    w32(UInt32(dpi * 65536));
    rect(frame);
    w32(0);
  }
  void clip(const Rect& r) {
    w16(0x0001);
    w16(10);
    rect(r);
  }
  void pen(SInt16 height, SInt16 width) {
    w16(0x0007);
    w16(height);
    w16(width);
  }
  void polygon(SInt16 opcode, const Rect& box, const std::vector<Point>& pts) {
    w16(opcode);
    w16(SInt32(10 + 4 * pts.size()));
    rect(box);
    for (const Point& p : pts) {
      w16(p.v);
      w16(p.h);
    }
  }
  void end() {
    if (b.size() & 1) w8(0);
    w16(0x00FF);
  }
};

// The content region the scan gathers.
CRegion Content(std::vector<unsigned char> bytes) {
  LDataStream stream(bytes.data(), SInt32(bytes.size()), LStream::kBigEndian);
  CPictFile file(&stream);
  SPixelInfo info;
  file.ReadHeader(info);
  return CRegion(file.GetContentRegion());
}

SInt16 Clamp16(SInt64 v) { return SInt16(std::clamp<SInt64>(v, -32768, 32767)); }

// The polygon's region as the stand-in records the whole outline, the frame
// polygon's ring mapped onto its box and moved by the pen.
CRegion WholePlanePolygon(SInt16 opcode, const Rect& box, const std::vector<Point>& pts, SInt16 penHeight,
                          SInt16 penWidth) {
  const bool frame = opcode == 0x0070;
  const bool small = std::max({std::abs(box.top + 0.5), std::abs(box.left + 0.5), std::abs(box.bottom + 0.5),
                               std::abs(box.right + 0.5)}) <= 8191.5;
  const SInt32 s = frame && small ? 4 : 1;
  CGrafPtr savedPort = nullptr;
  GDHandle savedDevice = nullptr;
  GetGWorld(&savedPort, &savedDevice);
  GWorldPtr world = nullptr;
  const Rect one = {0, 0, 1, 1};
  EXPECT_EQ(noErr, NewGWorld(&world, 1, &one, nullptr, nullptr, 0));
  SetGWorld(world, nullptr);
  RgnHandle rgn = NewRgn();
  OpenRgn();
  MoveTo(Clamp16(SInt64(pts[0].h) * s), Clamp16(SInt64(pts[0].v) * s));
  for (size_t i = 1; i < pts.size(); ++i) LineTo(Clamp16(SInt64(pts[i].h) * s), Clamp16(SInt64(pts[i].v) * s));
  LineTo(Clamp16(SInt64(pts[0].h) * s), Clamp16(SInt64(pts[0].v) * s));
  CloseRgn(rgn);
  if (frame && !EmptyRgn(rgn)) {
    RgnHandle inner = NewRgn();
    CopyRgn(rgn, inner);
    InsetRgn(inner, Clamp16(SInt64(s) * penWidth), Clamp16(SInt64(s) * penHeight));
    DiffRgn(rgn, inner, rgn);
    DisposeRgn(inner);
    Rect own;
    GetRegionBounds(rgn, &own);
    if (own.right > own.left && own.bottom > own.top && box.right > box.left && box.bottom > box.top)
      MapRgn(rgn, &own, &box);
    OffsetRgn(rgn, SInt16(-penWidth), penHeight);
  }
  CRegion out(rgn);
  DisposeRgn(rgn);
  SetGWorld(savedPort, savedDevice);
  DisposeGWorld(world);
  return out;
}

// The frame at the picture's resolution (the opcodes' plane), rounded out.
CRect FrameAt(const Rect& frame, double dpi) {
  const double k = dpi / 72.0;
  return CRect(std::floor(frame.top * k), std::floor(frame.left * k), std::ceil(frame.bottom * k),
               std::ceil(frame.right * k));
}

struct PolygonRecord {
  SInt16 opcode;
  Rect box;
  std::vector<Point> pts;
};

Rect BoundsOf(const std::vector<Point>& pts) {
  Rect r = {pts[0].v, pts[0].h, pts[0].v, pts[0].h};
  for (const Point& p : pts) {
    r.top = std::min(r.top, p.v);
    r.left = std::min(r.left, p.h);
    r.bottom = std::max(r.bottom, p.v);
    r.right = std::max(r.right, p.h);
  }
  return r;
}

class PictFrameWindow : public ::testing::Test {
protected:
  void SetUp() override { tbtest::Reset(); }
  void TearDown() override { tbtest::Reset(); }
};

TEST_F(PictFrameWindow, PolygonsAreTheWholeOutlineCutToTheClip) {
  // Seeded pictures: a frame at 72 or 144 dpi, a clip rectangle (inside,
  // around, wide open) or none, a pen, and up to three polygons of every
  // opcode: painted ones reaching anywhere in the plane, framed ones inside
  // a box around the frame (their box is their points' bounds, as QuickDraw
  // makes it).
  std::mt19937 random(5501);
  auto uniform = [&](SInt32 lo, SInt32 hi) { return std::uniform_int_distribution<SInt32>(lo, hi)(random); };
  int nonEmpty = 0, beyond = 0;
  for (int picture = 0; picture < 120; ++picture) {
    SCOPED_TRACE(picture);
    const double dpi = uniform(0, 1) ? 144 : 72;
    const SInt16 top = SInt16(uniform(-60, 60)), left = SInt16(uniform(-60, 60));
    const Rect frame = {top, left, SInt16(top + uniform(1, 120)), SInt16(left + uniform(1, 120))};
    const CRect opcodeFrame = FrameAt(frame, dpi);
    Picture p(frame, dpi);
    CRegion clip;
    const int clipKind = uniform(0, 3);
    if (clipKind > 0) {
      Rect c;
      if (clipKind == 1) {
        c = {-32767, -32767, 32767, 32767};
      } else {
        const SInt32 t = uniform(SInt32(opcodeFrame.top) - 40, SInt32(opcodeFrame.bottom));
        const SInt32 l = uniform(SInt32(opcodeFrame.left) - 40, SInt32(opcodeFrame.right));
        c = {SInt16(t), SInt16(l), SInt16(t + uniform(1, 200)), SInt16(l + uniform(1, 200))};
      }
      p.clip(c);
      clip = CRegion(CRect(c.top, c.left, c.bottom, c.right));
    }
    const SInt16 penHeight = SInt16(uniform(1, 4)), penWidth = SInt16(uniform(1, 4));
    p.pen(penHeight, penWidth);
    CRegion expected;
    for (int k = uniform(1, 3); k > 0; --k) {
      PolygonRecord r;
      r.opcode = SInt16(0x0070 + uniform(0, 4));
      const int count = uniform(1, 12);
      for (int i = 0; i < count; ++i) {
        Point pt;
        if (r.opcode == 0x0070) {
          // Around the frame at 72 dpi (the frame polygon's points are
          // scaled by 4 before they are recorded).
          pt.v = SInt16(uniform(top - 40, frame.bottom + 40));
          pt.h = SInt16(uniform(left - 40, frame.right + 40));
        } else if (uniform(0, 1)) {
          // Far beyond the frame on every side (the whole plane is left to
          // the test below: its reference is slow to record).
          pt.v = SInt16(uniform(-1500, 1500));
          pt.h = SInt16(uniform(-1500, 1500));
        } else {
          pt.v = SInt16(uniform(SInt32(opcodeFrame.top) - 30, SInt32(opcodeFrame.bottom) + 30));
          pt.h = SInt16(uniform(SInt32(opcodeFrame.left) - 30, SInt32(opcodeFrame.right) + 30));
        }
        r.pts.push_back(pt);
      }
      r.box = BoundsOf(r.pts);
      p.polygon(r.opcode, r.box, r.pts);
      CRegion shape = WholePlanePolygon(r.opcode, r.box, r.pts, penHeight, penWidth);
      if (!clip.IsEmpty()) shape &= clip;
      CRegion inside(shape);
      inside &= CRegion(opcodeFrame);
      if (!(EqualRgn(inside, shape))) ++beyond;
      expected += shape;
    }
    p.end();
    const CRegion got = Content(p.b);
    if (!got.IsEmpty()) ++nonEmpty;
    ASSERT_TRUE(EqualRgn(got, expected));
  }
  // The cases reach both sides: shapes inside, and shapes beyond the frame.
  EXPECT_GT(nonEmpty, 60);
  EXPECT_GT(beyond, 20);
}

// A small framed picture whose painted polygon zigzags across the whole
// plane, as the hostile pictures found by the fuzzer do.
Picture Zigzag(SInt16 opcode, int points, bool withClip) {
  const Rect frame = {0, 0, 50, 60};
  Picture p(frame, 72);
  if (withClip) p.clip(frame);
  std::vector<Point> pts;
  for (int i = 0; i < points; ++i) {
    const SInt16 v = SInt16((i & 1) ? 32000 - 37 * i : -32000 + 53 * i);
    const SInt16 h = SInt16(-20 * points / 2 + 20 * i);
    pts.push_back(Point{v, h});
  }
  p.polygon(opcode, BoundsOf(pts), pts);
  p.end();
  return p;
}

TEST_F(PictFrameWindow, APolygonAcrossThePlaneCostsTheColumnsItsEdgesStepThrough) {
  for (bool withClip : {true, false}) {
    SCOPED_TRACE(withClip ? "clip" : "no clip");
    Picture p = Zigzag(0x0071, 16, withClip);
    std::vector<Point> pts;
    for (size_t at = p.b.size() - 2 - 4 * 16; at < p.b.size() - 2; at += 4)
      pts.push_back(Point{SInt16(p.b[at] << 8 | p.b[at + 1]), SInt16(p.b[at + 2] << 8 | p.b[at + 3])});
    // Its edges span the plane's rows but step through some twenty columns
    // each: the whole outline's region takes a few kilobytes, cut to a
    // clip of the frame or not.
    CRegion expected = WholePlanePolygon(0x0071, BoundsOf(pts), pts, 1, 1);
    if (withClip) expected &= CRegion(CRect(0, 0, 50, 60));
    ASSERT_FALSE(expected.IsEmpty());
    // No block larger than 64 KB may be asked for while the picture is scanned.
    tbtest::FailAllocationsOver(64 * 1024);
    const CRegion got = Content(p.b);
    tbtest::FailAllocationsOver(-1);
    EXPECT_TRUE(EqualRgn(got, expected));
  }
}

TEST_F(PictFrameWindow, AFramedPolygonFarTallerThanTheFrameIsWhole) {
  // A ring of 4 x 8000 rows for a frame of 50: its edges step through few
  // columns, so its whole region is made, as the stand-in does, in a frame
  // that holds it or not; the painted rectangle after it counts too.
  const std::vector<Point> pts = {{-4000, 10}, {4000, 20}, {4000, 50}, {-4000, 40}};
  CRegion ring = WholePlanePolygon(0x0070, BoundsOf(pts), pts, 1, 1);
  ASSERT_FALSE(ring.IsEmpty());
  Picture p({0, 0, 50, 60}, 72);
  p.polygon(0x0070, BoundsOf(pts), pts);
  p.w16(0x0031);
  p.rect({5, 6, 7, 8});
  p.end();
  CRegion expected(ring);
  expected += CRegion(CRect(5, 6, 7, 8));
  EXPECT_TRUE(EqualRgn(Content(p.b), expected));
  Picture q({-4010, 0, 4010, 60}, 72);
  q.polygon(0x0070, BoundsOf(pts), pts);
  q.end();
  EXPECT_TRUE(EqualRgn(Content(q.b), ring));
}

TEST_F(PictFrameWindow, TheFuzzerFindingsScanInTheMemoryOfTheirClip) {
  // The slow pictures of the fuzzer: each gives the content region it gives
  // without a limit while no block beyond 64 KB is asked for.
  const std::string folder = std::string(KELVANE_TEST_DATA) + "/../../fuzz/corpus/pict_scan";
  int seen = 0;
  for (const char* name : {"regress-slow-paint-poly-55-points", "regress-timeout-paint-poly-x8"}) {
    SCOPED_TRACE(name);
    std::ifstream in(folder + "/" + name, std::ios::binary);
    ASSERT_TRUE(in) << folder;
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const CRegion whole = Content(bytes);
    EXPECT_FALSE(whole.IsEmpty());
    tbtest::FailAllocationsOver(64 * 1024);
    const CRegion bounded = Content(bytes);
    tbtest::FailAllocationsOver(-1);
    EXPECT_TRUE(EqualRgn(whole, bounded));
    ++seen;
  }
  EXPECT_EQ(2, seen);
}

// The area a framed oval records over the whole plane.
CRegion WholePlaneOval(const Rect& r) {
  CGrafPtr savedPort = nullptr;
  GDHandle savedDevice = nullptr;
  GetGWorld(&savedPort, &savedDevice);
  GWorldPtr world = nullptr;
  const Rect one = {0, 0, 1, 1};
  EXPECT_EQ(noErr, NewGWorld(&world, 1, &one, nullptr, nullptr, 0));
  SetGWorld(world, nullptr);
  RgnHandle rgn = NewRgn();
  OpenRgn();
  FrameOval(&r);
  CloseRgn(rgn);
  CRegion out(rgn);
  DisposeRgn(rgn);
  SetGWorld(savedPort, savedDevice);
  DisposeGWorld(world);
  return out;
}

TEST_F(PictFrameWindow, FramedOvalsAreTheirWholeArea) {
  // Seeded pictures at 72 or 144 dpi with up to three framed ovals inside,
  // across or far beyond the frame (ovals are not clipped: a clip opcode
  // changes nothing), and a painted one, which records nothing.
  std::mt19937 random(5502);
  auto uniform = [&](SInt32 lo, SInt32 hi) { return std::uniform_int_distribution<SInt32>(lo, hi)(random); };
  int nonEmpty = 0, beyond = 0;
  for (int picture = 0; picture < 120; ++picture) {
    SCOPED_TRACE(picture);
    const double dpi = uniform(0, 1) ? 144 : 72;
    const SInt16 top = SInt16(uniform(-60, 60)), left = SInt16(uniform(-60, 60));
    const Rect frame = {top, left, SInt16(top + uniform(1, 120)), SInt16(left + uniform(1, 120))};
    const CRect opcodeFrame = FrameAt(frame, dpi);
    Picture p(frame, dpi);
    if (uniform(0, 1)) p.clip({SInt16(top + 5), SInt16(left + 5), SInt16(top + 10), SInt16(left + 10)});
    CRegion expected;
    for (int k = uniform(1, 3); k > 0; --k) {
      const SInt32 reach = uniform(0, 1) ? 1500 : 60;
      const SInt32 t = uniform(SInt32(opcodeFrame.top) - reach, SInt32(opcodeFrame.bottom));
      const SInt32 l = uniform(SInt32(opcodeFrame.left) - reach, SInt32(opcodeFrame.right));
      const Rect r = {SInt16(t), SInt16(l), SInt16(t + uniform(-2, 2 * reach)), SInt16(l + uniform(-2, 2 * reach))};
      const bool framed = uniform(0, 3) > 0;
      p.w16(framed ? 0x0050 : 0x0051);
      p.rect(r);
      if (!framed) continue;
      CRegion shape = WholePlaneOval(r);
      CRegion inside(shape);
      inside &= CRegion(opcodeFrame);
      if (!EqualRgn(inside, shape)) ++beyond;
      expected += shape;
    }
    p.end();
    const CRegion got = Content(p.b);
    if (!got.IsEmpty()) ++nonEmpty;
    ASSERT_TRUE(EqualRgn(got, expected));
  }
  EXPECT_GT(nonEmpty, 60);
  EXPECT_GT(beyond, 20);
}

TEST_F(PictFrameWindow, AnOvalAsLargeAsThePlaneCostsWhatItsBytesHold) {
  // Framed ovals of the whole plane in a 50 x 60 frame: the whole oval's
  // region takes over half a megabyte, more than a picture of a few dozen
  // bytes allows; the content region is then the rectangle bounding the
  // ovals' rectangles.
  const Rect frame = {0, 0, 50, 60};
  Picture p(frame, 72);
  const Rect ovals[] = {{-32000, -32000, 32000, 32000}, {-32768, 0, 100, 32767}, {20, -30000, 40, 30000}};
  for (const Rect& r : ovals) {
    p.w16(0x0050);
    p.rect(r);
  }
  p.end();
  const CRegion expected(CRect(-32768, -32000, 32000, 32767));
  tbtest::FailAllocationsOver(64 * 1024);
  const CRegion got = Content(p.b);
  tbtest::FailAllocationsOver(-1);
  EXPECT_TRUE(EqualRgn(got, expected));
}

}  // namespace pictframewindow
