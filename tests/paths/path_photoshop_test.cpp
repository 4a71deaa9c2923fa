// Photoshop path records: 26-byte records read and written, knot kinds kept
// through a read and a write, negative coordinates written as the signed
// 8.24 values they are, counts held against the data; and the records
// checked with an outside reader (python3-psd-tools) in both directions.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/OutsideTools.h"
#include "foundation/TInterfacePtr.h"
#include "paths/CPath.h"
#include "toolbox/testing.h"

namespace {

void Put16(std::string& s, int v) {
  s.push_back(char((v >> 8) & 0xFF));
  s.push_back(char(v & 0xFF));
}
void Put32(std::string& s, int64_t v) {
  const uint32_t u = uint32_t(v);
  for (int i = 3; i >= 0; --i) s.push_back(char((u >> (8 * i)) & 0xFF));
}
int32_t Get32(const std::string& s, size_t at) {
  return int32_t((uint32_t(uint8_t(s[at])) << 24) | (uint32_t(uint8_t(s[at + 1])) << 16) |
                 (uint32_t(uint8_t(s[at + 2])) << 8) | uint32_t(uint8_t(s[at + 3])));
}
int Get16(const std::string& s, size_t at) { return int16_t((uint8_t(s[at]) << 8) | uint8_t(s[at + 1])); }

std::string LengthRecord(int selector, int count) {
  std::string r;
  Put16(r, selector);
  Put16(r, count);
  r.append(22, '\0');
  return r;
}

// A knot; values are 8.24 fractions of the size.
std::string Knot(int selector, double py, double px, double ay, double ax, double sy, double sx) {
  std::string r;
  Put16(r, selector);
  for (double v : {py, px, ay, ax, sy, sx}) Put32(r, int64_t(std::llround(v * 16777216.0)));
  return r;
}

struct KnotInfo {
  int selector;
  double py, px, ay, ax, sy, sx;  // in the fraction of the size
};

std::vector<KnotInfo> KnotsOf(const std::string& records) {
  std::vector<KnotInfo> k;
  for (size_t at = 0; at + 26 <= records.size(); at += 26) {
    const int sel = Get16(records, at);
    if (sel == 1 || sel == 2 || sel == 4 || sel == 5) {
      KnotInfo i{sel, 0, 0, 0, 0, 0, 0};
      double* v[6] = {&i.py, &i.px, &i.ay, &i.ax, &i.sy, &i.sx};
      for (int j = 0; j < 6; ++j) *v[j] = Get32(records, at + 2 + 4 * j) / 16777216.0;
      k.push_back(i);
    }
  }
  return k;
}

class PhotoshopRecords : public ::testing::Test {
protected:
  void SetUp() override { tbtest::Reset(); }
};

TEST_F(PhotoshopRecords, OneKnotClosedSubpath) {
  const std::string data = LengthRecord(0, 1) + Knot(1, 0.25, 0.5, 0.5, 0.5, 0.75, 0.5);
  ASSERT_EQ(data.size(), 52u);
  CPath p;
  p.ReadPShopPath(reinterpret_cast<const unsigned char*>(data.data()), SInt32(data.size()), 200, 100);
  ASSERT_EQ(p.GetNumContours(), 1);
  ASSERT_EQ(p.GetContourSegmentCount(0), 2);
  EXPECT_TRUE(p.GetContour(0)->IsClosed());
  EXPECT_FALSE(p.GetContour(0)->ClosedByForce());
  const Segment* start = p.GetContourSegment(0, 0);
  EXPECT_EQ(start->X0(), 100);
  EXPECT_EQ(start->Y0(), 50);
  const Segment* c = p.GetContourSegment(0, 1);
  EXPECT_EQ(c->Type(), kCubicCurve);
  // From the anchor back to the anchor: successor then predecessor.
  EXPECT_EQ(c->X0(), 0);
  EXPECT_EQ(c->Y0(), 25);
  EXPECT_EQ(c->X1(), 0);
  EXPECT_EQ(c->Y1(), -25);
  EXPECT_EQ(c->X2(), 0);
  EXPECT_EQ(c->Y2(), 0);
}

TEST_F(PhotoshopRecords, FourCornersMakeFourCurvesEndingOnTheStart) {
  std::string data;
  Put16(data, 6);
  data.append(24, '\0');
  data += LengthRecord(0, 4);
  const double corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (auto& c : corners) data += Knot(2, c[1], c[0], c[1], c[0], c[1], c[0]);
  CPath p;
  p.ReadPShopPath(reinterpret_cast<const unsigned char*>(data.data()), SInt32(data.size()), 100, 100);
  ASSERT_EQ(p.GetContourSegmentCount(0), 5);
  for (int i = 1; i <= 4; ++i) {
    const Segment* s = p.GetContourSegment(0, i);
    EXPECT_EQ(s->Type(), kCubicCurve);
    EXPECT_TRUE(s->is2ndDegree());  // every knot is unlinked
    EXPECT_EQ(s->X0(), i == 1 ? 0 : corners[i - 1][0] * 100);
  }
  double x, y;
  p.GetContourSegment(0, 4)->EndPoint(x, y);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  EXPECT_FALSE(p.GetContour(0)->ClosedByForce());
  CRect r;
  p.Bounds(r);
  EXPECT_EQ(r, CRect(0, 0, 100, 100));
}

TEST_F(PhotoshopRecords, UnknownSelectorIsLoggedAndSkipped) {
  tbtest::CaptureSystemLog(true);
  std::string data;
  Put16(data, 9);
  data.append(24, '\x55');
  data += LengthRecord(3, 1) + Knot(4, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1);
  CPath p;
  p.ReadPShopPath(reinterpret_cast<const unsigned char*>(data.data()), SInt32(data.size()), 100, 100);
  EXPECT_EQ(p.GetNumContours(), 1);
  EXPECT_FALSE(p.GetContour(0)->IsClosed());
  bool found = false;
  for (const auto& l : tbtest::CapturedLog())
    found |= l.priority == 3 && l.text == "GetClippingPath does not understand selector type(9)";
  EXPECT_TRUE(found);
}

TEST_F(PhotoshopRecords, SizeDecidesTheRecordCount) {
  std::string data = LengthRecord(3, 1) + Knot(4, 0.1, 0.1, 0.2, 0.2, 0.1, 0.1);
  CPath p;
  p.ReadPShopPath(reinterpret_cast<const unsigned char*>(data.data()), 27, 100, 100);
  EXPECT_EQ(p.GetNumContours(), 0);  // only the length record was read
  p.ReadPShopPath(reinterpret_cast<const unsigned char*>(data.data()), 25, 100, 100);
  EXPECT_EQ(p.GetNumContours(), 0);
  p.ReadPShopPath(reinterpret_cast<const unsigned char*>(data.data()), 52, 100, 100);
  EXPECT_EQ(p.GetNumContours(), 1);
  p.ReadPShopPath(nullptr, 52, 100, 100);
  p.ReadPShopPath(reinterpret_cast<const unsigned char*>(data.data()), -26, 100, 100);
  EXPECT_EQ(p.GetNumContours(), 1);
}

TEST_F(PhotoshopRecords, CountsAreHeldAgainstTheRecordsThatFollow) {
  tbtest::CaptureSystemLog(true);
  // A closed subpath announcing 40,000 knots followed by two: it is closed
  // with the knots it has when the records end.
  std::string data = LengthRecord(0, 40000) + Knot(1, 0, 0, 0, 0, 0, 0) + Knot(1, 0, 1, 0, 1, 0, 1);
  // A closed subpath of one knot followed by a stray knot, then a new subpath.
  std::string more = LengthRecord(0, 1) + Knot(1, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5) +
                     Knot(2, 0.9, 0.9, 0.9, 0.9, 0.9, 0.9) + LengthRecord(3, 2) +
                     Knot(4, 0.2, 0.2, 0.2, 0.2, 0.2, 0.2) + Knot(5, 0.3, 0.3, 0.3, 0.3, 0.3, 0.3);
  CPath p;
  p.ReadPShopPath(reinterpret_cast<const unsigned char*>(data.data()), SInt32(data.size()), 100, 100);
  ASSERT_EQ(p.GetNumContours(), 1);
  EXPECT_TRUE(p.GetContour(0)->IsClosed());
  EXPECT_EQ(p.GetContourSegmentCount(0), 3);
  CPath q;
  q.ReadPShopPath(reinterpret_cast<const unsigned char*>(more.data()), SInt32(more.size()), 100, 100);
  ASSERT_EQ(q.GetNumContours(), 2);
  EXPECT_EQ(q.GetContourSegmentCount(0), 2);
  EXPECT_EQ(q.GetContourSegmentCount(1), 2);
  EXPECT_FALSE(q.GetContour(1)->IsClosed());
}

TEST_F(PhotoshopRecords, EmptyPathWritesTheFillRuleRecord) {
  CPath p;
  std::string bytes = "x";
  SInt32 length = -1;
  p.WritePShopPath(length, 640, 480, bytes);
  EXPECT_EQ(length, 26);
  ASSERT_EQ(bytes.size(), 27u);
  EXPECT_EQ(Get16(bytes, 1), 6);
  EXPECT_EQ(bytes.substr(3), std::string(24, '\0'));
}

TEST_F(PhotoshopRecords, NegativeAndLargeCoordinatesAreSigned) {
  CPath p;
  p.MoveTo(-5, -50);
  p.LineTo(150, 20);
  p.LineTo(10, 1e12);
  std::string bytes;
  SInt32 length = 0;
  p.WritePShopPath(length, 100, 100, bytes);
  // fill rule, open length record, three knots
  ASSERT_EQ(length, 26 * 5);
  EXPECT_EQ(Get16(bytes, 26), 3);
  EXPECT_EQ(Get16(bytes, 28), 3);
  const auto knots = KnotsOf(bytes);
  ASSERT_EQ(knots.size(), 3u);
  EXPECT_EQ(Get32(bytes, 52 + 14), -5 * 167772);  // anchor x: -0.05 of the width
  EXPECT_DOUBLE_EQ(knots[0].ay, -0.5);
  EXPECT_DOUBLE_EQ(knots[1].ax, 1.5);
  EXPECT_EQ(Get32(bytes, 104 + 10), 2147483647);  // beyond the range: the largest value
  // Read back, the negative point is where it was.
  CPath q;
  q.ReadPShopPath(reinterpret_cast<const unsigned char*>(bytes.data()), length, 100, 100);
  EXPECT_NEAR(q.GetContourSegment(0, 0)->X0(), -5, 1e-5);
  EXPECT_NEAR(q.GetContourSegment(0, 0)->Y0(), -50, 1e-5);
}

TEST_F(PhotoshopRecords, KnotKindsSurviveAReadAndAWrite) {
  // Closed: linked, unlinked, unlinked, linked.  Open: unlinked, linked, then
  // the free end.
  std::string data;
  Put16(data, 6);
  data.append(24, '\0');
  data += LengthRecord(0, 4);
  data += Knot(1, 0.1, 0.2, 0.1, 0.3, 0.1, 0.4);
  data += Knot(2, 0.2, 0.6, 0.3, 0.6, 0.4, 0.6);
  data += Knot(2, 0.6, 0.5, 0.6, 0.4, 0.6, 0.3);
  data += Knot(1, 0.4, 0.2, 0.3, 0.2, 0.2, 0.2);
  data += LengthRecord(3, 3);
  data += Knot(5, 0.8, 0.1, 0.8, 0.1, 0.85, 0.15);
  data += Knot(4, 0.85, 0.3, 0.9, 0.35, 0.95, 0.4);
  data += Knot(4, 0.95, 0.6, 0.95, 0.7, 0.95, 0.7);
  CPath p;
  p.ReadPShopPath(reinterpret_cast<const unsigned char*>(data.data()), SInt32(data.size()), 300, 200);
  std::string out;
  SInt32 length = 0;
  p.WritePShopPath(length, 300, 200, out);
  ASSERT_EQ(out.size(), data.size());
  const auto in = KnotsOf(data), back = KnotsOf(out);
  ASSERT_EQ(in.size(), back.size());
  for (size_t i = 0; i < in.size(); ++i) {
    EXPECT_EQ(back[i].selector, in[i].selector) << "knot " << i;
    EXPECT_NEAR(back[i].py, in[i].py, 1e-6) << i;
    EXPECT_NEAR(back[i].px, in[i].px, 1e-6) << i;
    EXPECT_NEAR(back[i].ay, in[i].ay, 1e-6) << i;
    EXPECT_NEAR(back[i].ax, in[i].ax, 1e-6) << i;
    EXPECT_NEAR(back[i].sy, in[i].sy, 1e-6) << i;
    EXPECT_NEAR(back[i].sx, in[i].sx, 1e-6) << i;
  }
}

// A closed polygon: one unlinked knot per side, in order, its start point
// last (reached by the closing side).  The bytes are worked out by hand:
// each value is coordinate x 2^24 / 100, truncated toward zero.
TEST_F(PhotoshopRecords, PolygonIsWrittenSideBySideStartPointLast) {
  CPath p;
  p.MoveTo(10, 10);
  p.LineTo(90, 10);
  p.LineTo(50, 80);
  p.CloseSubPath();
  std::string out;
  SInt32 length = 0;
  p.WritePShopPath(length, 100, 100, out);

  // 10 -> 1677721.6, 50 -> 8388608, 80 -> 13421772.8, 90 -> 15099494.4
  const uint32_t v10 = 0x00199999, v50 = 0x00800000, v80 = 0x00CCCCCC, v90 = 0x00E66666;
  std::string expected;
  Put16(expected, 6);  // path fill rule record
  expected.append(24, '\0');
  expected += LengthRecord(0, 3);
  auto corner = [&](uint32_t y, uint32_t x) {
    Put16(expected, 2);
    for (int i = 0; i < 3; ++i) {
      Put32(expected, y);
      Put32(expected, x);
    }
  };
  corner(v10, v90);  // (90, 10), the end of the first side
  corner(v80, v50);  // (50, 80)
  corner(v10, v10);  // (10, 10), the start point, reached by the closing side
  ASSERT_EQ(length, SInt32(expected.size()));
  EXPECT_EQ(out, expected);

  // The same polygon returning to its start by a drawn side is written
  // with the same bytes.
  CPath q;
  q.MoveTo(10, 10);
  q.LineTo(90, 10);
  q.LineTo(50, 80);
  q.LineTo(10, 10);
  q.CloseSubPath();
  std::string out2;
  q.WritePShopPath(length, 100, 100, out2);
  EXPECT_EQ(out2, expected);
}

// A closed contour of curves keeps its start point first; a contour mixing
// curves and sides too.
TEST_F(PhotoshopRecords, ContoursWithCurvesKeepTheirStartPointFirst) {
  CPath curves;
  curves.MoveTo(20, 20);
  curves.CurveTo(40, 0, 60, 0, 80, 20, false);
  curves.CurveTo(60, 60, 40, 60, 20, 20, false);
  curves.CloseSubPath();
  CPath mixed;
  mixed.MoveTo(20, 20);
  mixed.LineTo(80, 20);
  mixed.CurveTo(80, 60, 20, 60, 20, 40, false);
  mixed.CloseSubPath();
  for (CPath* p : {&curves, &mixed}) {
    std::string out;
    SInt32 length = 0;
    p->WritePShopPath(length, 100, 100, out);
    const auto k = KnotsOf(out);
    ASSERT_GE(k.size(), 2u);
    EXPECT_NEAR(k[0].ax, 0.2, 1e-7);
    EXPECT_NEAR(k[0].ay, 0.2, 1e-7);
  }
}

// Reading takes the knots in either order: a polygon whose start point
// comes first and one whose start point comes last enclose the same area.
TEST_F(PhotoshopRecords, PolygonReadsTheSameInEitherOrder) {
  const double xs[3] = {0.1, 0.9, 0.5}, ys[3] = {0.1, 0.1, 0.8};
  auto records = [&](int first) {
    std::string r = LengthRecord(0, 3);
    for (int i = 0; i < 3; ++i) {
      const int j = (first + i) % 3;
      r += Knot(2, ys[j], xs[j], ys[j], xs[j], ys[j], xs[j]);
    }
    return r;
  };
  const std::string startFirst = records(0), startLast = records(1);
  CPath a, b;
  a.ReadPShopPath(reinterpret_cast<const unsigned char*>(startFirst.data()), SInt32(startFirst.size()), 100, 100);
  b.ReadPShopPath(reinterpret_cast<const unsigned char*>(startLast.data()), SInt32(startLast.size()), 100, 100);
  ASSERT_EQ(a.GetNumContours(), 1);
  ASSERT_EQ(b.GetNumContours(), 1);
  EXPECT_TRUE(b.GetContour(0)->IsClosed());
  // The anchors of each contour, as a cyclic sequence of corners.
  auto anchors = [](const CPath& p) {
    std::vector<std::pair<double, double>> v;
    const Contour& c = *p.GetContour(0);
    double sx = 0, sy = 0;
    c.StartPoint(sx, sy);
    for (SInt32 i = 1; i < c.size(); ++i) v.emplace_back(c[i]->X2() + sx, c[i]->Y2() + sy);
    return v;
  };
  const auto va = anchors(a), vb = anchors(b);
  ASSERT_EQ(va.size(), 3u);
  ASSERT_EQ(vb.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    // b starts one corner later than a.
    EXPECT_NEAR(vb[i].first, va[(i + 1) % 3].first, 1e-4) << i;
    EXPECT_NEAR(vb[i].second, va[(i + 1) % 3].second, 1e-4) << i;
  }
}

// ---------------------------------------------------------------------------
// The outside reader

using testsupport::HavePsdTools;
using testsupport::RunCapture;
using testsupport::SystemPython;

// A minimal grayscale Photoshop document carrying `records` as path
// resource 2000 (named "Path 1").
std::string PhotoshopDocument(const std::string& records, int width, int height) {
  std::string d = "8BPS";
  Put16(d, 1);
  d.append(6, '\0');
  Put16(d, 1);       // channels
  Put32(d, height);
  Put32(d, width);
  Put16(d, 8);       // depth
  Put16(d, 1);       // grayscale
  Put32(d, 0);       // colour mode data
  std::string block = "8BIM";
  Put16(block, 2000);
  const std::string name = "Path 1";
  block.push_back(char(name.size()));
  block += name;
  if ((name.size() + 1) % 2) block.push_back('\0');
  Put32(block, int64_t(records.size()));
  block += records;
  if (records.size() % 2) block.push_back('\0');
  Put32(d, int64_t(block.size()));
  d += block;
  Put32(d, 0);       // layer and mask information
  Put16(d, 0);       // raw image data
  d.append(size_t(width) * size_t(height), '\x80');
  return d;
}

class TempDir {
public:
  TempDir() {
    char tmpl[] = "/tmp/kelvane-paths-XXXXXX";
    const char* d = mkdtemp(tmpl);
    mPath = d ? d : "/tmp";
  }
  ~TempDir() {
    const std::string cmd = "rm -rf '" + mPath + "'";
    (void)std::system(cmd.c_str());
  }
  std::string File(const std::string& name) const { return mPath + "/" + name; }

private:
  std::string mPath;
};

void WriteFile(const std::string& path, const std::string& data) {
  std::ofstream f(path, std::ios::binary);
  f.write(data.data(), std::streamsize(data.size()));
}


// Prints every subpath and knot the outside reader finds in the document's
// path resource: "subpath closed|open <count>", then "knot <class> <6 values>".
const char* kDumpScript = R"PY(
import sys
from psd_tools import PSDImage
from psd_tools.constants import Resource
from psd_tools.psd.vector import Path, Subpath
psd = PSDImage.open(sys.argv[1])
assert psd.width == int(sys.argv[2]) and psd.height == int(sys.argv[3])
res = psd.image_resources
data = None
for key in res:
    if int(getattr(key, 'value', key)) == 2000:
        data = res[key].data
path = Path.frombytes(data)
for item in path:
    if isinstance(item, Subpath):
        print('subpath', 'closed' if item.is_closed() else 'open', len(item))
        for k in item:
            v = k.preceding + k.anchor + k.leaving
            print('knot', type(k).__name__, ' '.join('%.9f' % x for x in v))
    else:
        print('record', type(item).__name__)
)PY";

TEST_F(PhotoshopRecords, OutsideReaderReadsOurRecords) {
  KELVANE_REQUIRE_TOOL(HavePsdTools(), "python3-psd-tools");
  // A closed curve with linked and unlinked knots and a point outside the
  // canvas, an open polyline, and a closed polygon.
  CPath p;
  p.MoveTo(20, 10);
  p.CurveTo(40, 0, 60, 5, 70, 30, false);
  p.CurveTo(80, 60, 30, 70, -10, 40, true);
  p.CurveTo(-20, 30, 0, 20, 20, 10, false);
  p.CloseSubPath();
  p.MoveTo(5, 90);
  p.LineTo(50, 95);
  p.LineTo(95, 85);
  p.MoveTo(60, 60);
  p.LineTo(90, 60);
  p.LineTo(75, 80);
  p.CloseSubPath();
  const int W = 100, H = 120;
  std::string records;
  SInt32 length = 0;
  p.WritePShopPath(length, W, H, records);

  TempDir dir;
  WriteFile(dir.File("doc.psd"), PhotoshopDocument(records, W, H));
  WriteFile(dir.File("dump.py"), kDumpScript);
  const std::string out = RunCapture(SystemPython() + " " + dir.File("dump.py") + " " + dir.File("doc.psd") +
                                     " " + std::to_string(W) + " " + std::to_string(H) + " 2>&1");
  std::istringstream lines(out);
  std::vector<std::string> subpaths, kinds;
  std::vector<std::vector<double>> values;
  std::string word;
  while (lines >> word) {
    if (word == "subpath") {
      std::string closed, count;
      lines >> closed >> count;
      subpaths.push_back(closed + " " + count);
    } else if (word == "knot") {
      std::string kind;
      lines >> kind;
      kinds.push_back(kind);
      std::vector<double> v(6);
      for (double& x : v) lines >> x;
      values.push_back(v);
    } else if (word == "record") {
      lines >> word;
    } else {
      FAIL() << "outside reader said: " << out;
    }
  }
  ASSERT_EQ(subpaths, (std::vector<std::string>{"closed 3", "open 3", "closed 3"})) << out;
  ASSERT_EQ(kinds.size(), 9u);
  EXPECT_EQ(kinds[0], "ClosedKnotLinked");
  EXPECT_EQ(kinds[1], "ClosedKnotUnlinked");
  EXPECT_EQ(kinds[2], "ClosedKnotLinked");
  for (int i = 3; i < 6; ++i) EXPECT_EQ(kinds[size_t(i)], "OpenKnotUnlinked");
  for (int i = 6; i < 9; ++i) EXPECT_EQ(kinds[size_t(i)], "ClosedKnotUnlinked");
  // Knot 2 is the anchor (70, 30), entered from (60, 5), left towards (80, 60);
  // knot 3 lies left of the canvas at (-10, 40).  Values are (y, x) pairs.
  const std::vector<double> k1 = {5.0 / H, 60.0 / W, 30.0 / H, 70.0 / W, 60.0 / H, 80.0 / W};
  for (int j = 0; j < 6; ++j) EXPECT_NEAR(values[1][size_t(j)], k1[size_t(j)], 1e-7) << j;
  EXPECT_NEAR(values[2][3], -10.0 / W, 1e-7);
  EXPECT_NEAR(values[2][5], -20.0 / W, 1e-7);
  EXPECT_NEAR(values[4][2], 95.0 / H, 1e-7);
  // The polygon (60, 60) (90, 60) (75, 80) reads as its corners side by
  // side, its start point last.
  const double corners[3][2] = {{90, 60}, {75, 80}, {60, 60}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      EXPECT_NEAR(values[size_t(6 + i)][size_t(2 * j)], corners[i][1] / H, 1e-7) << i << " " << j;
      EXPECT_NEAR(values[size_t(6 + i)][size_t(2 * j + 1)], corners[i][0] / W, 1e-7) << i << " " << j;
    }
}

// Writes a path resource with the outside library's own classes and
// prints its bytes in hex.
const char* kWriteScript = R"PY(
import sys
from psd_tools.psd.vector import (Path, PathFillRule, ClosedPath, OpenPath, ClosedKnotLinked,
                                  ClosedKnotUnlinked, OpenKnotLinked, OpenKnotUnlinked)
k = lambda cls, p, a, l: cls(preceding=p, anchor=a, leaving=l)
closed = ClosedPath(items=[
    k(ClosedKnotUnlinked, (0.1, 0.1), (0.1, 0.2), (0.1, 0.3)),
    k(ClosedKnotLinked, (0.2, 0.8), (0.5, 0.8), (0.8, 0.8)),
    k(ClosedKnotLinked, (0.9, 0.5), (0.9, 0.2), (0.9, -0.1)),
])
opened = OpenPath(items=[
    k(OpenKnotLinked, (-0.25, 0.5), (-0.25, 0.5), (-0.2, 0.6)),
    k(OpenKnotUnlinked, (0.0, 0.7), (0.1, 0.75), (0.2, 0.8)),
])
path = Path(items=[PathFillRule(), closed, opened])
sys.stdout.write(path.tobytes().hex())
)PY";

TEST_F(PhotoshopRecords, RecordsWrittenByTheOutsideLibraryReadAndWriteBack) {
  KELVANE_REQUIRE_TOOL(HavePsdTools(), "python3-psd-tools");
  TempDir dir;
  WriteFile(dir.File("write.py"), kWriteScript);
  const std::string hex = RunCapture(SystemPython() + " " + dir.File("write.py"));
  ASSERT_GE(hex.size(), 2u * 26 * 8) << hex;
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(char(std::stoi(hex.substr(i, 2), nullptr, 16)));
  const int W = 400, H = 200;
  CPath p;
  p.ReadPShopPath(reinterpret_cast<const unsigned char*>(bytes.data()), SInt32(bytes.size()), W, H);
  ASSERT_EQ(p.GetNumContours(), 2);
  EXPECT_TRUE(p.GetContour(0)->IsClosed());
  EXPECT_FALSE(p.GetContour(1)->IsClosed());
  // Within the precision of 8.24 values read through the 64-bit product
  // shifted by 8 (about 2^-16 of a pixel plus one step of the size/2^24).
  const double near = 1e-4;
  EXPECT_NEAR(p.GetContourSegment(0, 0)->X0(), 0.2 * W, near);
  EXPECT_NEAR(p.GetContourSegment(0, 0)->Y0(), 0.1 * H, near);
  // The open subpath starts above the canvas.
  EXPECT_NEAR(p.GetContourSegment(1, 0)->Y0(), -0.25 * H, near);
  // The first curve leaves an unlinked knot: its flag is set.
  EXPECT_TRUE(p.GetContourSegment(0, 1)->is2ndDegree());
  EXPECT_FALSE(p.GetContourSegment(0, 2)->is2ndDegree());

  // Our records of that path give back the library's records (26 bytes
  // each; the library pads its output to a multiple of 4 bytes).
  std::string out;
  SInt32 length = 0;
  p.WritePShopPath(length, W, H, out);
  ASSERT_EQ(out.size(), 26u * 8);
  const auto theirs = KnotsOf(bytes.substr(0, 26 * 8)), ours = KnotsOf(out);
  ASSERT_EQ(ours.size(), 5u);
  // Two steps of 2^-24 at most: the read truncates, and so does the write.
  const double step = 3.0 / 16777216.0;
  for (size_t i = 0; i < ours.size(); ++i) {
    // The free end of an open subpath has no curve leaving it, so the model
    // holds no kind for it (nor its leaving control): it is written linked.
    if (i != 4)
      EXPECT_EQ(ours[i].selector, theirs[i].selector) << i;
    else
      EXPECT_EQ(ours[i].selector, 4);
    EXPECT_NEAR(ours[i].ax, theirs[i].ax, step) << i;
    EXPECT_NEAR(ours[i].ay, theirs[i].ay, step) << i;
    if (i != 3) {  // the free start of an open subpath has no entering curve
      EXPECT_NEAR(ours[i].px, theirs[i].px, step) << i;
      EXPECT_NEAR(ours[i].py, theirs[i].py, step) << i;
    }
    if (i != 4) {
      EXPECT_NEAR(ours[i].sx, theirs[i].sx, step) << i;
      EXPECT_NEAR(ours[i].sy, theirs[i].sy, step) << i;
    }
  }
}

}  // namespace
