// Contour curves: the lookup table, the graph engine and the contour-list
// stream.  Expected values are worked out by hand from the curve rules:
// two points are joined by a straight line, table entries are clamped to a
// byte, and a column of the graph uses entry (column * 256 / width).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/PixelDescriptions.h"
#include "engine/BevelContours.h"
#include "foundation/CException.h"
#include "foundation/LDataStream.h"
#include "foundation/LHandleStream.h"
#include "pixels/CTile.h"

namespace contour_test {

namespace {

PSContour MakeContour(std::initializer_list<std::pair<int, int>> points, const std::string& name = "c") {
  PSContour c;
  for (const auto& [x, y] : points) c.AppendPoint(PSContourPoint(SInt16(x), SInt16(y)));
  c.SetName(name);
  return c;
}

SPixelInfo Info(PixelMode mode, SInt32 planes, SInt32 w, SInt32 h) { return testsupport::Planar(mode, planes, w, h); }

// The whole engine rendered into one tile.
std::unique_ptr<CTile> Render(const PSContourPixelEngine& e, PixelMode mode, SInt32 planes) {
  auto tile = std::make_unique<CTile>(Info(mode, planes, e.width(), e.height()), nullptr);
  e.GetTile(tile.get());
  return tile;
}

unsigned char At(const CTile& t, SInt32 plane, SInt32 x, SInt32 y) {
  return t.buffer()[plane * t.planeBytes() + y * t.rowBytes() + x];
}

}  // namespace

TEST(ContourTable, IdentityWithoutPointsAndForTheDiagonal) {
  for (const PSContour& c : {PSContour(), MakeContour({{0, 0}, {255, 255}})}) {
    PSContourPixelEngine e(Info(kImageModeRGBColor, 3, 16, 16), c);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(e.GetLookupTable()[i], i) << "entry " << i;
  }
}

TEST(ContourTable, ValuesOutsideAByteAreClamped) {
  // A line from -3 to 300: its ends leave the byte range.
  PSContourPixelEngine e(Info(kImageModeGrayScale, 1, 8, 8), MakeContour({{0, -3}, {255, 300}}));
  EXPECT_EQ(e.GetLookupTable()[0], 0);
  EXPECT_EQ(e.GetLookupTable()[255], 255);
  // 300 is reached well before 255: at 218, -3 + 303 * 218 / 255 = 256.04.
  EXPECT_EQ(e.GetLookupTable()[220], 255);
  // In the middle the line is kept: at 128, -3 + 303 * 128 / 255 = 149.09.
  EXPECT_NEAR(e.GetLookupTable()[128], 149, 1);
}

TEST(ContourTable, SwitchContourReplacesThePoints) {
  PSContourPixelEngine e(Info(kImageModeGrayScale, 1, 8, 8), MakeContour({{0, 255}, {255, 0}}));
  EXPECT_EQ(e.GetLookupTable()[0], 255);
  EXPECT_EQ(e.GetLookupTable()[255], 0);
  e.switchContour(MakeContour({{0, 0}, {255, 255}}, "up"));
  EXPECT_EQ(e.CountPoints(), 2);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(e.GetLookupTable()[i], i);
  std::string name;
  e.GetName(name);
  EXPECT_EQ(name, "up");
}

TEST(ContourSpline, EqualXReplacesYBeyondAppendsInsideInserts) {
  PSContourSpline s;
  EXPECT_EQ(s.AddSplinePoint(0, 0), 0);
  EXPECT_EQ(s.AddSplinePoint(255, 255), 1);   // beyond the last point
  EXPECT_EQ(s.AddSplinePoint(100, 50), 1);    // between: inserted
  EXPECT_EQ(s.CountPoints(), 3);
  EXPECT_EQ(s.AddSplinePoint(100, 80), 1);    // same x: y replaced
  EXPECT_EQ(s.CountPoints(), 3);
  double x = 0, y = 0;
  s.GetSplinePoint(1, x, y);
  EXPECT_EQ(x, 100);
  EXPECT_EQ(y, 80);
  EXPECT_EQ(s.GetCurrentIndex(), 1);
  // No snapping onto a close point, unlike the general spline.
  EXPECT_EQ(s.AddSplinePoint(101, 10), 2);
  EXPECT_EQ(s.CountPoints(), 4);
}

TEST(ContourGraph, ColumnsUseTheirTableEntry) {
  // Diagonal, 256 x 256: the curve height at column c is c, so column c is
  // white (255) on rows 0 to 255 - c and grey (128) below.
  const PSContour diagonal = MakeContour({{0, 0}, {255, 255}});
  PSContourPixelEngine e(Info(kImageModeRGBColor, 3, 256, 256), diagonal);
  auto t = Render(e, kImageModeRGBColor, 3);
  for (SInt32 c : {0, 1, 100, 255}) {
    for (SInt32 p = 0; p < 3; ++p) {
      EXPECT_EQ(At(*t, p, c, 255 - c), 255) << c;
      if (c > 0) {
        EXPECT_EQ(At(*t, p, c, 256 - c), 128) << c;
      }
      EXPECT_EQ(At(*t, p, c, 255), c == 0 ? 255 : 128) << c;
    }
  }
  // 512 wide: columns 2k and 2k + 1 are both the 256-wide column k.
  PSContourPixelEngine wide(Info(kImageModeRGBColor, 3, 512, 256), diagonal);
  auto w = Render(wide, kImageModeRGBColor, 3);
  for (SInt32 k : {0, 7, 128, 255}) {
    for (SInt32 r = 0; r < 256; ++r) {
      ASSERT_EQ(At(*w, 0, 2 * k, r), At(*t, 0, k, r)) << k << "," << r;
      ASSERT_EQ(At(*w, 0, 2 * k + 1, r), At(*t, 0, k, r)) << k << "," << r;
    }
  }
}

TEST(ContourGraph, ModesAndRefusedModes) {
  // A flat curve at 128 on a 4 x 8 engine: height (128 * 8 * 256) >> 16 = 4,
  // so rows 0 to 3 are above the curve.
  const PSContour flat = MakeContour({{0, 128}, {255, 128}});
  PSContourPixelEngine cmyk(Info(kImageModeCMYKColor, 4, 4, 8), flat);
  auto t = Render(cmyk, kImageModeCMYKColor, 4);
  for (SInt32 r = 0; r < 8; ++r) {
    for (SInt32 p = 0; p < 3; ++p) EXPECT_EQ(At(*t, p, 2, r), 255);
    EXPECT_EQ(At(*t, 3, 2, r), r < 4 ? 255 : 128) << r;
  }
  PSContourPixelEngine grey(Info(kImageModeGrayScale, 1, 4, 8), flat);
  auto g = Render(grey, kImageModeGrayScale, 1);
  for (SInt32 r = 0; r < 8; ++r) EXPECT_EQ(At(*g, 0, 1, r), r < 4 ? 128 : 0) << r;

  for (PixelMode m : {kImageModeLabColor, kImageModeIndexedColor, kImageModeMultichannel}) {
    CTile tile(Info(m, 3, 4, 8), nullptr);
    std::fill(tile.buffer(), tile.buffer() + tile.bytes(), 7);
    try {
      cmyk.GetTile(&tile);
      ADD_FAILURE() << "mode " << int(m) << " was drawn";
    } catch (const CException& ex) {
      EXPECT_NE(std::string(ex.what()).find("does not yet support this mode"), std::string::npos) << ex.what();
    }
    EXPECT_EQ(tile.buffer()[0], 7) << "nothing is written before the refusal";
  }
}

TEST(ContourGraph, ALowerTileMeasuresFromTheEngineBottom) {
  // The lower half of the diagonal graph as its own tile equals the lower
  // half of the whole graph.
  const PSContour diagonal = MakeContour({{0, 0}, {255, 255}});
  PSContourPixelEngine e(Info(kImageModeGrayScale, 1, 256, 256), diagonal);
  auto whole = Render(e, kImageModeGrayScale, 1);
  SPixelInfo s = Info(kImageModeGrayScale, 1, 256, 128);
  s.bounds = CRect(128, 0, 256, 256);
  CTile lower(s, nullptr);
  e.GetTile(&lower);
  for (SInt32 r = 0; r < 128; ++r)
    for (SInt32 c = 0; c < 256; c += 17) ASSERT_EQ(At(lower, 0, c, r), At(*whole, 0, c, r + 128)) << c << "," << r;
}

TEST(ContourGraph, AnEngineOfNoWidthDrawsNothing) {
  // Bounds 0.6 wide: a one-pixel buffer whose whole width truncates to 0.
  SPixelInfo narrow = Info(kImageModeGrayScale, 1, 1, 8);
  narrow.bounds = CRect(0, 0, 8, 0.6);
  PSContourPixelEngine e(narrow, MakeContour({{0, 0}, {255, 255}}));
  ASSERT_EQ(e.bounds().Width(), 0.6);
  CTile tile(Info(kImageModeGrayScale, 1, 4, 8), nullptr);
  std::fill(tile.buffer(), tile.buffer() + tile.bytes(), 9);
  EXPECT_NO_THROW(e.GetTile(&tile));
  for (SInt32 i = 0; i < tile.bytes(); ++i) ASSERT_EQ(tile.buffer()[i], 9);
}

namespace {

std::vector<unsigned char> Bytes(LHandleStream& s) {
  const auto* p = reinterpret_cast<const unsigned char*>(*s.GetSysHandle());
  return std::vector<unsigned char>(p, p + s.GetLength());
}

// Reads a list from the given bytes; answers the bytes consumed.
SInt32 ReadList(std::vector<unsigned char> bytes, SInt32& count) {
  LDataStream in(bytes.data(), SInt32(bytes.size()), LStream::kBigEndian);
  CBevelContourList list(in);
  count = list.ContourCount();
  return in.GetMarker();
}

}  // namespace

TEST(ContourList, WrongSignatureOrVersionStopsEarly) {
  SInt32 count = -1;
  // Bytes that would be a valid one-contour list but for the signature.
  std::vector<unsigned char> bad = {'8', 'B', 'F', 'X', 0, 1, 0, 0, 0, 0};
  EXPECT_EQ(ReadList(bad, count), 4);
  EXPECT_EQ(count, 0);
  std::vector<unsigned char> v2 = {'8', 'B', 'F', 'S', 0, 2, 0, 0, 0, 1};
  EXPECT_EQ(ReadList(v2, count), 6);
  EXPECT_EQ(count, 0);
  std::vector<unsigned char> empty = {'8', 'B', 'F', 'S', 0, 1, 0, 0, 0, 0};
  EXPECT_EQ(ReadList(empty, count), 10);
  EXPECT_EQ(count, 0);
}

TEST(ContourList, CountsBeyondTheDataAreRefused) {
  for (std::vector<unsigned char> b : {std::vector<unsigned char>{'8', 'B', 'F', 'S', 0, 1, 0x7F, 0xFF, 0xFF, 0xFF},
                                      std::vector<unsigned char>{'8', 'B', 'F', 'S', 0, 1, 0xFF, 0xFF, 0xFF, 0xFF},
                                      std::vector<unsigned char>{'8', 'B', 'F', 'S', 0, 1, 0, 0, 0, 1, 0, 0}}) {
    SInt32 count = 0;
    EXPECT_THROW(ReadList(b, count), CException);
  }
}

TEST(ContourList, TwoContoursRoundTrip) {
  // A list is only made by reading: start from the bytes of two contours
  // written by hand.
  const PSContour a = MakeContour({{0, 0}, {64, 200}, {255, 255}}, "Cone");
  const PSContour b = MakeContour({{0, 255}, {255, 0}}, "Ring");
  LHandleStream s(LStream::kBigEndian);
  s << UInt32(0x38424653) << SInt16(1) << SInt32(2);
  a.write(s);
  b.write(s);
  const std::vector<unsigned char> source = Bytes(s);
  // The header as a contour-list reader outside expects it.
  ASSERT_GE(source.size(), 10u);
  EXPECT_EQ(std::vector<unsigned char>(source.begin(), source.begin() + 10),
            (std::vector<unsigned char>{0x38, 0x42, 0x46, 0x53, 0, 1, 0, 0, 0, 2}));

  s.SetMarker(0, LStream::kFromStart);
  CBevelContourList list(s);
  ASSERT_EQ(list.ContourCount(), 2);
  EXPECT_TRUE(list.GetContour(0) == a);
  EXPECT_TRUE(list.GetContour(1) == b);

  LHandleStream out(LStream::kBigEndian);
  list.write(out);
  EXPECT_EQ(Bytes(out), source);
  out.SetMarker(0, LStream::kFromStart);
  CBevelContourList again(out);
  ASSERT_EQ(again.ContourCount(), 2);
  std::string name;
  again.GetContour(1).GetName(name);
  EXPECT_EQ(name, "Ring");
  EXPECT_EQ(again.GetContour(0).CountPoints(), 3);
  EXPECT_EQ(again.GetContour(0)[1].GetY(), 200);
  again.clear();
  EXPECT_EQ(again.ContourCount(), 0);
}

}  // namespace contour_test
