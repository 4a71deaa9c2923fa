// The boolean pixel engine: its kernels on 8-bit and 1-bit rows, the race
// senses, union and intersection of sources with different bounds, curves
// (each applied once, with the same complements as without them) and the
// resampled combination.  Expected samples are computed here, sample by
// sample, from the two sources' patterns.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "PixelEngineTestSupport.h"
#include "pixels/CBooleanPixelEngine.h"
#include "pixels/CTile.h"
#include "toolbox/testing.h"

namespace boolean_engine_test {

using enginetest::Describe;
using enginetest::Interleaved;
using enginetest::Planar;
using enginetest::TestEngine;
using enginetest::ThrownText;

namespace {

int Op(int op, int a, int b) {
  switch (op) {
    case 1: return (a ^ b) & 0xFF;
    case 2: return a & b;
    case 3: return ~a & b & 0xFF;
    case 4: return a & ~b & 0xFF;
    default: return a | b;
  }
}

unsigned char A(SInt32 x, SInt32 y, SInt32 c) { return static_cast<unsigned char>((x * 29 + y * 7 + c * 50) & 0xFF); }
unsigned char B(SInt32 x, SInt32 y, SInt32 c) { return static_cast<unsigned char>((x * 11 + y * 23 + c * 90 + 5) & 0xFF); }

// A test engine that tells when it is deleted.
class CountedEngine : public TestEngine {
public:
  CountedEngine(const SPixelInfo& s, int* deleted) : TestEngine(s), mDeleted(deleted) {}
  ~CountedEngine() override {
    if (mDeleted) ++*mDeleted;
  }

private:
  int* mDeleted;
};

std::unique_ptr<TestEngine> Source(const SPixelInfo& s, unsigned char (*value)(SInt32, SInt32, SInt32)) {
  std::unique_ptr<TestEngine> e(new TestEngine(s));
  e->value = value;
  return e;
}

SPixelInfo GreyAt(SInt32 w, SInt32 h, double top = 0, double left = 0) {
  SPixelInfo s = Planar(kImageModeGrayScale, 1, w, h);
  s.bounds = CRect(top, left, top + h, left + w);
  return s;
}

// Sample (x, y, plane p) of the engine, in image coordinates, gathered from
// its own tiles.
std::vector<int> Collect(const CPixelEngine& engine, SInt32 plane = 0) {
  const SInt32 w = engine.width(), h = engine.height();
  std::vector<int> image(size_t(w) * size_t(h), -1);
  const CRect eb = engine.bounds();
  const SInt32 count = engine.GetTileCount();
  for (SInt32 n = 0; n < count; ++n) {
    std::unique_ptr<CTile> tile = engine.GetTile(n);
    const CRect tb = tile->bounds();
    for (SInt32 y = 0; y < tile->height(); ++y)
      for (SInt32 x = 0; x < tile->width(); ++x) {
        const SInt32 ix = SInt32(tb.left - eb.left) + x, iy = SInt32(tb.top - eb.top) + y;
        image[size_t(iy) * size_t(w) + size_t(ix)] =
            tile->buffer()[SInt64(y) * tile->rowBytes() + SInt64(x) * tile->colBytes() + SInt64(plane) * tile->planeBytes()];
      }
  }
  return image;
}

class BooleanEngineTest : public ::testing::Test {
protected:
  void SetUp() override { tbtest::Reset(); }
};

TEST_F(BooleanEngineTest, EqualBoundsCombineSampleBySample) {
  // Every operation, as stored and in both race senses, on tiles that are
  // not white-is-zero.
  for (int op = 0; op <= 4; ++op) {
    for (TBooleanRaceFlag race : {kBooleanRaceAsStored, kBooleanRaceWhiteIsZero, kBooleanRaceWhiteIsNotZero}) {
      SCOPED_TRACE(std::to_string(op) + " race " + std::to_string(race));
      CBooleanPixelEngine engine(Source(GreyAt(13, 4), A).release(), Source(GreyAt(13, 4), B).release(), true, 1.0,
                                 TPixelBooleanOperation(op), race, kBooleanBoundsUnion);
      EXPECT_FALSE(engine.BoundsDiffer());
      const std::vector<int> image = Collect(engine);
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 13; ++x) {
          const int a = A(x, y, 0), b = B(x, y, 0);
          int want = Op(op, a, b);
          // White-is-zero sense on tiles that are not: both samples and the
          // result complemented.
          if (race == kBooleanRaceWhiteIsZero) want = 255 - Op(op, 255 - a, 255 - b);
          ASSERT_EQ(want, image[size_t(y) * 13 + size_t(x)]) << x << "," << y;
        }
    }
  }
  // The documented readings of the white-is-zero sense.
  const int a = 0xA5, b = 0x3C;
  EXPECT_EQ(a & b, 255 - Op(0, 255 - a, 255 - b));
  EXPECT_EQ(a | b, 255 - Op(2, 255 - a, 255 - b));
  EXPECT_EQ((~a & 0xFF) | b, 255 - Op(3, 255 - a, 255 - b));
  EXPECT_EQ(a | (~b & 0xFF), 255 - Op(4, 255 - a, 255 - b));
}

TEST_F(BooleanEngineTest, UnknownOperationsAreOrAtScaleOne) {
  CBooleanPixelEngine engine(Source(GreyAt(8, 2), A).release(), Source(GreyAt(8, 2), B).release(), true, 1.0,
                             TPixelBooleanOperation(7), kBooleanRaceAsStored, kBooleanBoundsUnion);
  const std::vector<int> image = Collect(engine);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 8; ++x) ASSERT_EQ(A(x, y, 0) | B(x, y, 0), image[size_t(y) * 8 + size_t(x)]);

  CBooleanPixelEngine scaled(Source(GreyAt(8, 2), A).release(), Source(GreyAt(8, 2), B).release(), true, 0.5,
                             TPixelBooleanOperation(7), kBooleanRaceAsStored, kBooleanBoundsUnion);
  scaled.GetTileCount();
  EXPECT_EQ("CBooleanPixelEngine::xscalelinesWithOp.. nobody told me about this operation.",
            ThrownText([&] { scaled.GetTile(0); }));
}

TEST_F(BooleanEngineTest, SourcesWithDifferentBounds) {
  // Source 1 covers columns 0-9, source 2 columns 10-19: they only touch.
  int deleted = 0;
  auto* s1 = new CountedEngine(GreyAt(10, 3), &deleted);
  auto* s2 = new CountedEngine(GreyAt(10, 3, 0, 10), &deleted);
  s1->value = A;
  s2->value = B;
  EXPECT_EQ("CBooleanPixelEngine: source PixelEngines do not intersect!", ThrownText([&] {
              CBooleanPixelEngine engine(s1, s2, true, 1.0, kPixelBooleanAnd, kBooleanRaceAsStored,
                                         kBooleanBoundsIntersect);
            }));
  EXPECT_EQ(0, deleted);  // still the caller's

  {
    CBooleanPixelEngine engine(s1, s2, true, 1.0, kPixelBooleanAnd, kBooleanRaceAsStored, kBooleanBoundsUnion);
    EXPECT_TRUE(engine.BoundsDiffer());
    EXPECT_EQ(CRect(0, 0, 3, 20), engine.bounds());
    // Outside its bounds a source reads 255 in tiles that are not
    // white-is-zero, so "and" gives the other source.
    const std::vector<int> image = Collect(engine);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 20; ++x) ASSERT_EQ(x < 10 ? A(x, y, 0) : B(x, y, 0), image[size_t(y) * 20 + size_t(x)]);

    // A white-is-zero tile straddling the edge: 0 outside, so "and" is 0 there.
    SPixelInfo s = engine.info();
    s.whiteIsZero = true;
    s.bounds = CRect(0, 6, 2, 14);
    s.rowBytes = 16;
    s.planeBytes = 32;
    CTile tile(s, nullptr);
    engine.GetTile(&tile);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 8; ++x) ASSERT_EQ(0, tile.buffer()[y * 16 + x]) << x;
  }
  EXPECT_EQ(2, deleted);
}

TEST_F(BooleanEngineTest, IntersectionCoversTheOverlap) {
  // Source 2 (columns 4-13, rows 2-7) less source 1 (columns 0-9, rows 0-5)
  // over their overlap only.
  CBooleanPixelEngine engine(Source(GreyAt(10, 6), A).release(), Source(GreyAt(10, 6, 2, 4), B).release(), true, 1.0,
                             kPixelBooleanNotAnd, kBooleanRaceAsStored, kBooleanBoundsIntersect);
  ASSERT_EQ(CRect(2, 4, 6, 10), engine.bounds());
  const std::vector<int> image = Collect(engine);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) {
      const int ix = 4 + x, iy = 2 + y;
      ASSERT_EQ(~A(ix, iy, 0) & B(ix, iy, 0) & 0xFF, image[size_t(y) * 6 + size_t(x)]) << x << "," << y;
    }
}

TEST_F(BooleanEngineTest, InterleavedSourcesStraddlingAnEdge) {
  // RGB sources of different bounds: the part of a tile inside a source
  // comes from it, sample for sample, the rest is white.
  SPixelInfo left = Interleaved(kImageModeRGBColor, 3, 12, 4);
  SPixelInfo right = Interleaved(kImageModeRGBColor, 3, 12, 4);
  right.bounds = CRect(2, 5, 6, 17);
  CBooleanPixelEngine engine(Source(left, A).release(), Source(right, B).release(), true, 1.0, kPixelBooleanAnd,
                             kBooleanRaceAsStored, kBooleanBoundsUnion);
  ASSERT_EQ(CRect(0, 0, 6, 17), engine.bounds());
  // The engine's own description keeps the samples side by side, as its
  // source does: planes one byte apart within a pixel of three.
  EXPECT_EQ(CPixelInfo::kInterleaved, engine.format());
  EXPECT_EQ(3, engine.colBytes());
  EXPECT_EQ(1, engine.planeBytes());
  EXPECT_TRUE(engine.IsConsistent());
  for (SInt32 p = 0; p < 3; ++p) {
    const std::vector<int> image = Collect(engine, p);
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 17; ++x) {
        const int a = (x < 12 && y < 4) ? A(x, y, p) : 255;
        const int b = (x >= 5 && y >= 2) ? B(x, y, p) : 255;
        ASSERT_EQ(a & b, image[size_t(y) * 17 + size_t(x)]) << x << "," << y << " plane " << p;
      }
  }
}

TEST_F(BooleanEngineTest, KernelsLeaveBytesPastTheWidth) {
  unsigned char a[2][16], b[2][16];
  for (int r = 0; r < 2; ++r)
    for (int i = 0; i < 16; ++i) {
      a[r][i] = A(i, r, 0);
      b[r][i] = B(i, r, 0);
    }
  using Kernel = void (*)(const unsigned char*, SInt32, SInt32, const unsigned char*, SInt32, SInt32, unsigned char*,
                          SInt32, SInt32, SInt32, SInt32, SInt32, SInt32, SInt32);
  const Kernel kernels[5] = {orData, xorData, andData, notAndData, andNotData};
  for (int op = 0; op < 5; ++op)
    for (int mask = 0; mask < 4; ++mask) {
      SCOPED_TRACE(std::to_string(op) + " mask " + std::to_string(mask));
      unsigned char d[2][16];
      std::memset(d, 0x5A, sizeof d);
      kernels[op](&a[0][0], 16, 32, &b[0][0], 16, 32, &d[0][0], 16, 32, 13, 2, 1, 8, mask);
      for (int r = 0; r < 2; ++r)
        for (int i = 0; i < 16; ++i) {
          const int x = (mask & 1) ? 255 - a[r][i] : a[r][i];
          const int y = (mask & 2) ? 255 - b[r][i] : b[r][i];
          ASSERT_EQ(i < 13 ? Op(op, x, y) : 0x5A, d[r][i]) << i;
        }
    }
}

TEST_F(BooleanEngineTest, OneBitKernelsWriteOnlyTheirBits) {
  // 11 pixels: the last five bits of the second byte keep their values.
  const unsigned char a[2] = {0xF0, 0xC0}, b[2] = {0xAA, 0x80};
  for (int mask = 0; mask < 4; ++mask) {
    for (int op = 0; op < 5; ++op) {
      SCOPED_TRACE(std::to_string(op) + " mask " + std::to_string(mask));
      unsigned char d[2] = {0x00, 0x15};
      using Kernel = void (*)(const unsigned char*, SInt32, SInt32, const unsigned char*, SInt32, SInt32,
                              unsigned char*, SInt32, SInt32, SInt32, SInt32, SInt32, SInt32, SInt32);
      const Kernel kernels[5] = {orData, xorData, andData, notAndData, andNotData};
      kernels[op](a, 2, 2, b, 2, 2, d, 2, 2, 11, 1, 1, 1, mask);
      for (int x = 0; x < 16; ++x) {
        const int bit = (d[x / 8] >> (7 - x % 8)) & 1;
        if (x >= 11) {
          ASSERT_EQ((0x15 >> (7 - x % 8)) & 1, bit) << x;
          continue;
        }
        int ia = (a[x / 8] >> (7 - x % 8)) & 1, ib = (b[x / 8] >> (7 - x % 8)) & 1;
        if (mask & 1) ia ^= 1;
        if (mask & 2) ib ^= 1;
        ASSERT_EQ(Op(op, ia, ib) & 1, bit) << x;
      }
    }
  }
}

// A curve that is not idempotent: applied twice it differs from once.
unsigned char Halve(int v) { return static_cast<unsigned char>(v / 2 + 7); }

TEST_F(BooleanEngineTest, CurvesMapEachSourceOnceWithTheSameComplements) {
  unsigned char halve[256], output[256], other[256];
  for (int i = 0; i < 256; ++i) {
    halve[i] = Halve(i);
    output[i] = static_cast<unsigned char>(255 - i / 3);
    other[i] = static_cast<unsigned char>((i * 5) & 0xFF);
  }
  for (int op = 0; op <= 4; ++op)
    for (TBooleanRaceFlag race : {kBooleanRaceAsStored, kBooleanRaceWhiteIsZero}) {
      SCOPED_TRACE(std::to_string(op) + " race " + std::to_string(race));
      // Source 1 has a transfer curve; source 2 gets a curve of the engine's.
      std::unique_ptr<TestEngine> s1 = Source(GreyAt(9, 3), A);
      s1->SetTransferCurves(&halve, true);
      CBooleanPixelEngine engine(s1.release(), Source(GreyAt(9, 3), B).release(), true, 1.0,
                                 TPixelBooleanOperation(op), race, kBooleanBoundsUnion);
      EXPECT_EQ(UInt32(CBooleanPixelEngine::kSource1Curve), engine.GetCurveFlags());
      engine.SetSource2Curve(other);
      engine.SetOutPutCurve(output);
      const std::vector<int> image = Collect(engine);
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 9; ++x) {
          int a = halve[A(x, y, 0)], b = other[B(x, y, 0)];
          int want;
          if (race == kBooleanRaceWhiteIsZero) {
            want = 255 - output[Op(op, 255 - a, 255 - b)];
          } else {
            want = output[Op(op, a, b)];
          }
          ASSERT_EQ(want, image[size_t(y) * 9 + size_t(x)]) << x << "," << y;
        }
      // Clearing the output curve keeps the source curves in force.
      engine.SetOutPutCurve(nullptr);
      EXPECT_EQ(UInt32(CBooleanPixelEngine::kSource1Curve | CBooleanPixelEngine::kSource2Curve),
                engine.GetCurveFlags());
    }
}

TEST_F(BooleanEngineTest, CurveKernelsMatchThePlainKernels) {
  CBooleanPixelEngine engine(Source(GreyAt(4, 1), A).release(), Source(GreyAt(4, 1), B).release(), true, 1.0,
                             kPixelBooleanOr, kBooleanRaceAsStored, kBooleanBoundsUnion);
  unsigned char c1[256], c2[256];
  for (int i = 0; i < 256; ++i) {
    c1[i] = static_cast<unsigned char>(i ^ 0x33);
    c2[i] = static_cast<unsigned char>(255 - i);
  }
  engine.SetSource1Curve(c1);
  engine.SetSource2Curve(c2);
  unsigned char a[10], b[10], ma[10], mb[10];
  for (int i = 0; i < 10; ++i) {
    a[i] = A(i, 0, 0);
    b[i] = B(i, 0, 0);
    ma[i] = c1[a[i]];
    mb[i] = c2[b[i]];
  }
  using Member = void (CBooleanPixelEngine::*)(const unsigned char*, SInt32, SInt32, const unsigned char*, SInt32,
                                               SInt32, unsigned char*, SInt32, SInt32, SInt32, SInt32, SInt32, SInt32,
                                               SInt32) const;
  using Kernel = void (*)(const unsigned char*, SInt32, SInt32, const unsigned char*, SInt32, SInt32, unsigned char*,
                          SInt32, SInt32, SInt32, SInt32, SInt32, SInt32, SInt32);
  const Member members[5] = {&CBooleanPixelEngine::orDataWithCurves, &CBooleanPixelEngine::xorDataWithCurves,
                             &CBooleanPixelEngine::andDataWithCurves, &CBooleanPixelEngine::notAndDataWithCurves,
                             &CBooleanPixelEngine::andNotDataWithCurves};
  const Kernel plain[5] = {orData, xorData, andData, notAndData, andNotData};
  for (int op = 0; op < 5; ++op)
    for (int mask = 0; mask < 4; ++mask) {
      unsigned char withCurves[10], expected[10];
      std::memset(withCurves, 0, sizeof withCurves);
      std::memset(expected, 0, sizeof expected);
      (engine.*members[op])(a, 10, 10, b, 10, 10, withCurves, 10, 10, 10, 1, 1, 8, mask);
      plain[op](ma, 10, 10, mb, 10, 10, expected, 10, 10, 10, 1, 1, 8, mask);
      EXPECT_EQ(0, std::memcmp(withCurves, expected, 10)) << op << " mask " << mask;
    }
}

// Separable Mitchell weights (B = C = 1/3), positive lobes only, edges repeated.
double Mitchell(double x) {
  x = std::fabs(x);
  if (x < 1) return (7 * x * x * x - 12 * x * x + 16.0 / 3) / 6;
  if (x < 2) return (-7.0 / 3 * x * x * x + 12 * x * x - 20 * x + 32.0 / 3) / 6;
  return 0;
}

std::vector<std::pair<int, double>> Weights(int out, double scale, int size) {
  // Output d sits at source position d / scale; only the positive lobes of
  // the stretched kernel count, at most 16 taps, and the largest tap takes
  // up the excess of the sum over 1.
  const double centre = out / scale, support = 2 / scale;
  std::vector<std::pair<int, double>> taps;
  double sum = 0;
  size_t largest = 0;
  for (int j = int(std::ceil(centre - support)); j <= int(std::floor(centre + support)) && taps.size() < 16; ++j) {
    const double w = Mitchell((j - centre) * scale) * scale;
    if (w <= 0) continue;
    taps.push_back({std::min(std::max(j, 0), size - 1), w});
    if (w > taps[largest].second) largest = taps.size() - 1;
    sum += w;
  }
  taps[largest].second -= sum - 1;
  return taps;
}

TEST_F(BooleanEngineTest, AtHalfScaleTheCombinationIsResampled) {
  // 40 x 24 sources reduced to 20 x 12; in the white-is-zero sense on
  // tiles that are not, the samples are complemented before the operation
  // and the result after it, as at scale 1; source 1's curve maps it once.
  unsigned char halve[256];
  for (int i = 0; i < 256; ++i) halve[i] = Halve(i);
  for (int op : {0, 2, 3}) {
    SCOPED_TRACE(op);
    std::unique_ptr<TestEngine> s1 = Source(GreyAt(40, 24), A);
    s1->SetTransferCurves(&halve, true);
    CBooleanPixelEngine engine(s1.release(), Source(GreyAt(40, 24), B).release(), true, 0.5,
                               TPixelBooleanOperation(op), kBooleanRaceWhiteIsZero, kBooleanBoundsUnion);
    ASSERT_EQ(20, engine.width());
    ASSERT_EQ(12, engine.height());
    const std::vector<int> image = Collect(engine);
    // Separable: rows reduced first to 8-bit samples, then columns.
    auto to8 = [](double v) { return std::min(255.0, std::max(0.0, std::floor(v + 0.5))); };
    std::vector<double> rows(size_t(24) * 20);
    for (int j = 0; j < 24; ++j)
      for (int x = 0; x < 20; ++x) {
        double v = 0;
        for (auto [i, wx] : Weights(x, 0.5, 40)) v += wx * Op(op, 255 - halve[A(i, j, 0)], 255 - B(i, j, 0));
        rows[size_t(j) * 20 + size_t(x)] = to8(v);
      }
    for (int y = 0; y < 12; ++y)
      for (int x = 0; x < 20; ++x) {
        double v = 0;
        for (auto [j, wy] : Weights(y, 0.5, 24)) v += wy * rows[size_t(j) * 20 + size_t(x)];
        ASSERT_NEAR(255 - to8(v), image[size_t(y) * 20 + size_t(x)], 1.0) << x << "," << y;
      }
  }
}

}  // namespace

}  // namespace boolean_engine_test
