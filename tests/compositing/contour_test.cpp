// Contour curves (their record, indexes and names) and splines (values,
// rounding and the slopes of the natural-spline system, judged by numpy).
#include <gtest/gtest.h>

#include <sstream>

#include "EffectsTestSupport.h"
#include "effects/PSContour.h"

using namespace fxtest;

namespace {

// The smallest useful curve, two points on the diagonal. Its name of six characters and its point
// count fix the 42 bytes checked below.
PSContour Linear() {
  PSContour c;
  c.SetName(std::wstring(L"Linear"));
  c.AppendPoint(PSContourPoint(0, 0));
  c.AppendPoint(PSContourPoint(255, 255));
  return c;
}

}  // namespace

TEST(Contour, LinearRecordIs42BytesWithYBeforeX) {
  PSContour c = Linear();
  // Adding a third point and removing it again must leave no trace in the record, neither in the
  // count nor in the bytes.
  c.AppendPoint(PSContourPoint(10, 200));
  c.RemovePoint(2);
  LHandleStream out(LStream::kBigEndian);
  c.write(out);
  Bytes expected;
  Put32(expected, 0);
  // The name's length counts characters, not bytes; each one then takes two bytes.
  Put32(expected, 6);
  for (char ch : std::string("Linear")) Put16(expected, UInt16(ch));
  Put16(expected, 0);
  // The number of points, which also sets how many flag bytes follow the coordinates.
  Put16(expected, 2);
  Put16(expected, 0);  // y
  Put16(expected, 0);  // x
  Put16(expected, 255);
  Put16(expected, 255);
  // One flag byte for each point, stored together after all the coordinates. The sum is 4 + 4 + 12
  // + 2 + 2 + 8 + 2 + 4 + 4 = 42.
  expected.push_back(0);
  expected.push_back(0);
  Put32(expected, 0);
  Put32(expected, 0);
  ASSERT_EQ(42u, expected.size());
  EXPECT_EQ(expected, StreamBytes(out));

  // y before x: a point (3, 9) is written 00 09 00 03.
  PSContour p;
  p.AppendPoint(PSContourPoint(3, 9));
  LHandleStream o2(LStream::kBigEndian);
  p.write(o2);
  // With an empty name the first point starts at 4 + 4 + 2 + 2 = 12.
  EXPECT_EQ(9u, BE16(StreamBytes(o2), 12));
  EXPECT_EQ(3u, BE16(StreamBytes(o2), 14));

  // Writing leaves the marker at the end of the stream, so it has to go back before the record can
  // be read.
  out.SetMarker(0, LStream::kFromStart);
  PSContour back;
  back.read(out);
  EXPECT_EQ(c, back);
}

// Gives the fields values other than the zeros Linear() writes, so one that is dropped by the copy
// constructor, the assignment or the round trip through a stream shows up.
TEST(Contour, CopiesCarryEveryValue) {
  PSContour c = Linear();
  c.SetHeader(-7);
  c.SetTrailing1(11);
  c.SetTrailing2(12);
  c.SetPreCount(3);
  PSContourPoint flagged(5, 6);
  // The top bit of the byte is set, so a signed reading would come back as -128 and fail.
  flagged.SetFlags(0x80);
  c.AppendPoint(flagged);
  PSContour copy(c);
  EXPECT_EQ(c, copy);
  PSContour assigned;
  assigned = c;
  EXPECT_EQ(-7, assigned.GetHeader());
  EXPECT_EQ(12, assigned.GetTrailing2());
  EXPECT_EQ(3, assigned.GetPreCount());
  EXPECT_EQ(0x80, assigned[2].GetFlags());
  LHandleStream s(LStream::kBigEndian);
  c.write(s);
  s.SetMarker(0, LStream::kFromStart);
  PSContour back;
  back.read(s);
  EXPECT_EQ(c, back);
}

// Valid indexes run from 0 to size - 1. The cases take the value just below, the value just above
// and one far beyond, and check the exact text as well as the error code 0.
TEST(Contour, OutOfRangeIndexesThrow) {
  const PSContour c = Linear();
  const struct {
    SInt32 index;
    const char* text;
  } cases[] = {{-1, "PSContour::operator [] zerobasedIndex < 0"},
               {2, "PSContour::operator [] zerobasedIndex >= mPoints.size()"},
               {1000, "PSContour::operator [] zerobasedIndex >= mPoints.size()"}};
  for (const auto& k : cases) {
    try {
      (void)c[k.index];
      // Reached only when the access did not throw.
      ADD_FAILURE() << k.index;
    } catch (const CException& e) {
      EXPECT_STREQ(k.text, e.what());
      EXPECT_EQ(0, e.error());
    }
  }
  EXPECT_EQ(255, c[1].GetY());
  // The refused calls must leave both points in place, since the indexes checked further down rely
  // on it.
  PSContour m = Linear();
  EXPECT_THROW(m.RemovePoint(-1), CException);
  EXPECT_THROW(m.RemovePoint(2), CException);
  EXPECT_THROW(m.InsertPoint(-1, PSContourPoint()), CException);
  m.InsertPoint(1, PSContourPoint(100, 50));
  // Insertion is lenient at the upper end: an index past the last point appends, so this one
  // becomes point 3. Only a negative index throws.
  m.InsertPoint(99, PSContourPoint(300, 1));
  EXPECT_EQ(100, m[1].GetX());
  EXPECT_EQ(300, m[3].GetX());
  // The y values 0, 50, 255, 1 become 255, 50, 1, 0.
  m.SortOnDescendingY();
  EXPECT_EQ(255, m[0].GetY());
  EXPECT_EQ(0, m[3].GetY());
  m.SortOnAscendingX();
  EXPECT_EQ(0, m[0].GetX());
  EXPECT_EQ(300, m[3].GetX());
}

TEST(Contour, NamesInTheSystemEncoding) {
  PSContour c;
  c.SetName(std::string("Caf\x8E"));  // "Café" in Mac Roman
  std::wstring wide;
  c.GetName(wide);
  EXPECT_EQ(std::wstring(L"Caf\u00E9"), wide);
  std::string narrow;
  c.GetName(narrow);
  EXPECT_EQ(std::string("Caf\x8E"), narrow);
  c.SetName(std::wstring(L"Cone"));
  c.GetName(narrow);
  EXPECT_EQ("Cone", narrow);
  // A name that cannot be converted comes back empty, with no substitute character.
  c.SetName(std::wstring(L"\u4E00"));  // no form in Mac Roman
  c.GetName(narrow);
  EXPECT_EQ("", narrow);
  c.SetName(std::wstring());
  c.GetName(narrow);
  EXPECT_EQ("", narrow);
}

TEST(Contour, HostileRecordsFailCleanly) {
  // Parses raw bytes as one record; an exception from the reader passes through to the caller.
  auto read = [](const Bytes& b) {
    LHandleStream s(LStream::kBigEndian);
    Fill(s, b);
    PSContour c;
    c.read(s);
    return c;
  };
  Bytes negative;
  Put32(negative, 0);
  // Read as a signed number this is -16.
  Put32(negative, 0xFFFFFFF0);  // n < 0: no characters
  Put16(negative, 0);
  Put16(negative, 0x8000);  // c < 0: no points
  Put32(negative, 1);
  Put32(negative, 2);
  PSContour c = read(negative);
  EXPECT_EQ(0, c.CountPoints());
  // The second trailing value is right only if the reader skipped name and points without losing
  // its place.
  EXPECT_EQ(2, c.GetTrailing2());
  Bytes huge;
  Put32(huge, 0);
  // Announces about two billion characters with none behind them. The reader has to report this as
  // a CException; another exception type, such as a failed allocation, would fail the test.
  Put32(huge, 0x7FFFFFFF);
  EXPECT_THROW(read(huge), CException);
  Bytes manyPoints;
  Put32(manyPoints, 0);
  Put32(manyPoints, 0);
  Put16(manyPoints, 0);
  // The same for points: 32767 announced, none present.
  Put16(manyPoints, 0x7FFF);
  EXPECT_THROW(read(manyPoints), CException);
  Bytes whole;
  {
    LHandleStream s(LStream::kBigEndian);
    Linear().write(s);
    whole = StreamBytes(s);
  }
  // Tries each shorter prefix, 0 to 41 bytes. No field is optional, so even a record lacking just
  // its last byte must throw.
  for (size_t cut = 0; cut < whole.size(); ++cut)
    EXPECT_THROW(read(Bytes(whole.begin(), whole.begin() + std::ptrdiff_t(cut))), CException) << cut;
}

TEST(Spline, ValuesAndRounding) {
  Spline line(0, 0, 255, 255, 0);
  EXPECT_EQ(100, line.GetSplineYValue(100));
  Spline three;
  for (auto p : {std::pair{0.0, 0.0}, {128.0, 64.0}, {255.0, 255.0}}) three.AddSplinePoint(p.first, p.second);
  EXPECT_EQ(64, three.GetSplineYValue(128));
  EXPECT_EQ(0, three.GetSplineYValue(0));
  EXPECT_EQ(255, three.GetSplineYValue(255));
  // At x = 2 the line is at 0.67, which rounding would turn into 1.
  Spline straight(0, 0, 3, 1, 0);
  EXPECT_EQ(0, straight.GetSplineYValue(2)) << "a straight line is truncated";
  // At its control points the cubic is the point's y exactly, so these
  // values show the rounding: + 0.5, truncated toward zero.
  Spline rounding;
  // -0.6 + 0.5 = -0.1, which truncates to 0; rounding down would give -1.
  rounding.AddSplinePoint(0, -0.6);
  // 254.5 + 0.5 is exactly 255, while 254.4 at the next point reaches only 254.9 and stays 254.
  rounding.AddSplinePoint(10, 254.5);
  rounding.AddSplinePoint(20, 254.4);
  EXPECT_EQ(0, rounding.GetSplineYValue(0));
  EXPECT_EQ(255, rounding.GetSplineYValue(10));
  EXPECT_EQ(254, rounding.GetSplineYValue(20));
  EXPECT_EQ(0, rounding.GetSplineYValue(-5)) << "below the first point: its y truncated";
  // Beyond the last point the curve stays at that point's y.
  EXPECT_EQ(254, rounding.GetSplineYValue(99));
  Spline empty;
  EXPECT_EQ(0, empty.GetSplineYValue(3));
}

TEST(Spline, AddingAtAnExistingXChangesNothing) {
  Spline s(0, 0, 255, 255, 0);
  // Bends the line at x = 100, so the value there tells whether the point is in force: 30 with it,
  // 100 without.
  s.AddSplinePoint(100, 30);
  EXPECT_EQ(1, s.AddSplinePoint(100, 200));
  EXPECT_EQ(3, s.CountPoints());
  EXPECT_EQ(30, s.GetSplineYValue(100));
  double x = 0, y = 0;
  s.GetSplinePoint(1, x, y);
  EXPECT_EQ(30.0, y);
  s.DeleteSplinePoint(1);
  EXPECT_EQ(2, s.CountPoints());
  // Back on the straight line, so nothing computed for the deleted point is still in use.
  EXPECT_EQ(100, s.GetSplineYValue(100));
  s.DeleteSplinePoint(5);  // ignored
  EXPECT_EQ(2, s.CountPoints());
}

TEST(Spline, SlopesMatchTheTridiagonalSystemSolvedByNumpy) {
  FXTEST_REQUIRE_PYTHON("numpy");
  // The curves include strong zigzags and very uneven spacing, such as x = 40 and 41 beside gaps
  // of 59 and 80. The three point curve is the shortest, with one inner point.
  const std::vector<std::vector<std::pair<double, double>>> curves = {
      {{0, 0}, {64, 90}, {192, 120}, {255, 255}},
      {{0, 255}, {30, 10}, {90, 200}, {128, 128}, {255, 0}},
      {{0, 0}, {10, 50}, {40, 45}, {41, 46}, {100, 250}, {180, 30}, {255, 255}},
      {{0, 0}, {128, 64}, {255, 255}},
  };
  for (const auto& pts : curves) {
    Spline s;
    std::string args;
    // Added last first: the spline keeps its points sorted by x.
    for (size_t i = pts.size(); i-- > 0;) s.AddSplinePoint(pts[i].first, pts[i].second);
    // The script gets the points in ascending x, the order the spline must have reached by itself,
    // so the slopes can be compared by index.
    for (const auto& p : pts) {
      std::ostringstream a;
      // 17 significant digits carry a double through text unchanged.
      a.precision(17);
      a << p.first << "," << p.second << " ";
      args += a.str();
    }
    std::istringstream out(RunPython(KELVANE_SPLINE_SCRIPT, args));
    std::vector<double> expected;
    for (double v; out >> v;) expected.push_back(v);
    // Stops here when the script printed too little or too much, before the loop indexes both
    // lists.
    ASSERT_EQ(pts.size(), expected.size()) << args;
    ASSERT_EQ(pts.size(), s.GetSlopes().size());
    // The tolerance grows with the slope but keeps a floor of 1e-9, so slopes near zero can be
    // compared too.
    for (size_t i = 0; i < pts.size(); ++i)
      EXPECT_NEAR(expected[i], double(s.GetSlopes()[i]), 1e-9 * (1 + std::abs(expected[i]))) << args << " #" << i;
    // The curve passes through its points.
    for (const auto& p : pts) EXPECT_EQ(SInt32(p.second + 0.5), s.GetSplineYValue(p.first));
  }
}
