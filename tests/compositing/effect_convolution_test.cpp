// The soft masks of shadows and glows: the tent convolution against values
// worked by hand and against a numpy reference of its two integer passes,
// the rectangles of an effect pass, re-seating, mask offsets, the aligned
// mask buffers and the bounds of opaque pixels.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "EffectsTestSupport.h"
#include "channels/TImageEngineError.h"
#include "compositing/EffectConvolution.h"
#include "foundation/CException.h"
#include "foundation/CRect.h"
#include "foundation/MemoryServices.h"
#include "pixels/CTile.h"
#include "toolbox/testing.h"

namespace {

using Bytes = std::vector<unsigned char>;

std::string ScriptBeside(const char* sibling, const char* name) {
  std::string path(sibling);
  return path.substr(0, path.find_last_of('/') + 1) + name;
}

// A buffer for a destination of w x h at radius r, as CreateConvolutionImage
// reads it: sample (x + r, y + r) under destination pixel (x, y).
struct TentBuffer {
  effectTileRects rects;
  Bytes bytes;
  SInt32 r;
  TentBuffer(SInt32 w, SInt32 h, SInt32 radius) : r(radius) {
    rects.destination = LongRect(0, 0, h, w);
    rects.imageRowBytes = (w + 2 * r - 1 + 16) & ~15;
    rects.imageSize = rects.imageRowBytes * (h + 2 * r);
    bytes.assign(size_t(rects.imageSize), 0);
  }
  unsigned char& At(SInt32 x, SInt32 y) { return bytes[size_t(y) * size_t(rects.imageRowBytes) + size_t(x)]; }
  // Destination pixel (x, y) after the convolution.
  unsigned char Out(SInt32 x, SInt32 y) const {
    return bytes[size_t(y) * size_t(rects.imageRowBytes) + size_t(x)];
  }
  SInt32 Rows() const { return rects.imageSize / rects.imageRowBytes; }
};

Bytes NumpyTent(const TentBuffer& b, SInt32 w, SInt32 h, SInt32 spread, SInt32 flags) {
  char in[] = "/tmp/tent_inXXXXXX";
  char out[] = "/tmp/tent_outXXXXXX";
  const int fi = mkstemp(in);
  const int fo = mkstemp(out);
  if (fi >= 0) close(fi);
  if (fo >= 0) close(fo);
  std::ofstream(in, std::ios::binary)
      .write(reinterpret_cast<const char*>(b.bytes.data()), std::streamsize(b.bytes.size()));
  std::ostringstream args;
  args << in << " " << out << " " << b.rects.imageRowBytes << " " << b.Rows() << " " << w << " " << h << " " << b.r
       << " " << spread << " " << flags;
  const std::string said = fxtest::RunPython(ScriptBeside(KELVANE_FX_SCRIPT, "tent_ref.py"), args.str());
  EXPECT_EQ("", said);
  std::ifstream result(out, std::ios::binary);
  Bytes bytes((std::istreambuf_iterator<char>(result)), std::istreambuf_iterator<char>());
  std::remove(in);
  std::remove(out);
  return bytes;
}

class EffectConvolutionTest : public testing::Test {
protected:
  void SetUp() override { tbtest::Reset(); }
  void TearDown() override { tbtest::Reset(); }
};

TEST_F(EffectConvolutionTest, RadiusThreeSpreadsOnePixelOverTheTent) {
  TentBuffer b(5, 5, 3);
  b.At(2 + 3, 2 + 3) = 255;
  ASSERT_EQ(kIENoError, CreateConvolutionImage(b.rects, b.bytes.data(), 3, 0, 0));
  // (3 - |i|)(3 - |j|) / 81 of 255, through the two integer passes: the
  // row pass keeps floor(256 x 255 x w / 9), the column pass multiplies by
  // round(16 x 65536 / 9) = 116509 with 20 fraction bits (so the weight-4
  // places give 13 where 255 x 4 / 81 is 12.6).
  const SInt32 expected[5][5] = {
      {3, 6, 9, 6, 3}, {6, 13, 19, 13, 6}, {9, 19, 28, 19, 9}, {6, 13, 19, 13, 6}, {3, 6, 9, 6, 3}};
  for (SInt32 y = 0; y < 5; ++y)
    for (SInt32 x = 0; x < 5; ++x) EXPECT_EQ(expected[y][x], b.Out(x, y)) << x << "," << y;
}

TEST_F(EffectConvolutionTest, RadiusOneKeepsTheMatteAndSpreadDoublesIt) {
  const SInt32 w = 16, h = 16;
  for (SInt32 spread : {0, 100}) {
    TentBuffer b(w, h, 1);
    for (SInt32 y = 0; y < h; ++y)
      for (SInt32 x = 0; x < w; ++x) b.At(x + 1, y + 1) = static_cast<unsigned char>(y * 16 + x);
    ASSERT_EQ(kIENoError, CreateConvolutionImage(b.rects, b.bytes.data(), 1, spread, 0));
    for (SInt32 y = 0; y < h; ++y)
      for (SInt32 x = 0; x < w; ++x) {
        const SInt32 m = y * 16 + x;
        EXPECT_EQ(spread ? std::min(255, 2 * m) : m, b.Out(x, y)) << spread << " " << m;
      }
  }
}

TEST_F(EffectConvolutionTest, OpaqueSourcesStayOpaqueForEveryRadiusAndInvertedOnesVanish) {
  // Radii past 181 included: their sums do not wrap.
  for (SInt32 r : {2, 17, 181, 182, 250}) {
    SCOPED_TRACE(r);
    TentBuffer b(6, 4, r);
    std::fill(b.bytes.begin(), b.bytes.end(), 255);
    ASSERT_EQ(kIENoError, CreateConvolutionImage(b.rects, b.bytes.data(), r, 0, 0));
    for (SInt32 y = 0; y < 4; ++y)
      for (SInt32 x = 0; x < 6; ++x) EXPECT_EQ(255, b.Out(x, y));
  }
  for (SInt32 flags : {1 | 4, 1 | 8, 1 | 4 | 8}) {
    TentBuffer b(6, 4, 5);
    std::fill(b.bytes.begin(), b.bytes.end(), 255);
    ASSERT_EQ(kIENoError, CreateConvolutionImage(b.rects, b.bytes.data(), 5, 0, flags));
    for (SInt32 y = 0; y < 4; ++y)
      for (SInt32 x = 0; x < 6; ++x) EXPECT_EQ(0, b.Out(x, y)) << flags;
  }
  // Bit 2 or 3 without bit 0 does not invert.
  TentBuffer b(6, 4, 5);
  std::fill(b.bytes.begin(), b.bytes.end(), 255);
  ASSERT_EQ(kIENoError, CreateConvolutionImage(b.rects, b.bytes.data(), 5, 0, 8));
  EXPECT_EQ(255, b.Out(0, 0));
}

TEST_F(EffectConvolutionTest, EqualsTheNumpyPassesOverRandomMattes) {
  FXTEST_REQUIRE_PYTHON("numpy");
  struct Case {
    SInt32 w, h, r, spread, flags;
  };
  const Case cases[] = {
      {9, 7, 1, 0, 0},     {12, 10, 2, 37, 0},  {16, 16, 3, 0, 1 | 8}, {23, 5, 7, -50, 0},
      {8, 19, 31, 100, 0}, {6, 6, 64, 250, 1 | 4}, {5, 4, 182, 0, 0},  {4, 3, 250, 20, 0},
      {40, 30, 12, 0, 16},
  };
  std::mt19937 rng(19);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " r " << c.r << " spread " << c.spread);
    TentBuffer b(c.w, c.h, c.r);
    // Mattes with runs of shape, not just noise, so that the sums reach
    // their whole range.
    for (auto& v : b.bytes) v = static_cast<unsigned char>((rng() % 4 == 0) ? rng() : (rng() % 2) * 255);
    const Bytes expected = NumpyTent(b, c.w, c.h, c.spread, c.flags);
    ASSERT_EQ(kIENoError, CreateConvolutionImage(b.rects, b.bytes.data(), c.r, c.spread, c.flags));
    ASSERT_EQ(expected.size(), b.bytes.size());
    for (SInt32 y = 0; y < c.h; ++y)
      for (SInt32 x = 0; x < c.w; ++x)
        ASSERT_EQ(expected[size_t(y * b.rects.imageRowBytes + x)], b.Out(x, y)) << x << "," << y;
  }
}

TEST_F(EffectConvolutionTest, WithoutWorkMemoryTheMaskIsLeftAndNineAnswered) {
  TentBuffer b(8, 8, 3);
  for (size_t i = 0; i < b.bytes.size(); ++i) b.bytes[i] = static_cast<unsigned char>(i * 7);
  const Bytes before = b.bytes;
  tbtest::FailAllAllocations(true);
  EXPECT_EQ(kIEInsufficientMemory, CreateConvolutionImage(b.rects, b.bytes.data(), 3, 0, 1 | 8));
  tbtest::FailAllAllocations(false);
  EXPECT_EQ(before, b.bytes);
  // A radius beyond what the passes take is refused, the mask untouched.
  EXPECT_EQ(kIEBadParameter, CreateConvolutionImage(b.rects, b.bytes.data(), kMaxTentRadius + 1, 0, 0));
  EXPECT_EQ(before, b.bytes);
}

TEST_F(EffectConvolutionTest, PlansOfAnEffectPass) {
  // Source = destination widened by r before and r - 1 after.
  const convolutionLoopOffsets plan(10 - 4, 30 + 3, 10, 30, 4, 65536);
  EXPECT_EQ(4, plan.leadIn);
  EXPECT_EQ(3, plan.runIn);
  EXPECT_EQ(1, plan.entering);
  EXPECT_EQ(19, plan.full);
  EXPECT_EQ(0, plan.beforeSource + plan.leaving + plan.afterSource + plan.unused1 + plan.unused3);
  EXPECT_EQ(27, plan.sourceLength);
  EXPECT_EQ(0, plan.narrow);
  // 16 x 65536 / 16 = 65536; a spread of 100 doubles it.
  EXPECT_EQ(65536, plan.scale);
  EXPECT_EQ(131072, convolutionLoopOffsets(0, 27, 4, 24, 4, 131072).scale);
  EXPECT_EQ(1, convolutionLoopOffsets(0, 7, 4, 4, 4, 65536).narrow);

  EXPECT_EQ(1, getShiftFactor(0));
  EXPECT_EQ(1, getShiftFactor(1));
  EXPECT_EQ(2, getShiftFactor(3));
  EXPECT_EQ(3, getShiftFactor(4));
  EXPECT_EQ(32, getShiftFactor(-5));
  // Blur sizes to radii: 0.3, 0.4 and 1.4 give 2; 2.5 gives 3.
  EXPECT_EQ(2, EffectRadius(0.3));
  EXPECT_EQ(2, EffectRadius(0.4));
  EXPECT_EQ(2, EffectRadius(1.4));
  EXPECT_EQ(3, EffectRadius(2.5));
  EXPECT_EQ(250, EffectRadius(250.0));
  EXPECT_EQ(kMaxTentRadius, EffectRadius(1.0e12));
  EXPECT_EQ(2, EffectRadius(std::nan("")));
}

TEST_F(EffectConvolutionTest, RectanglesOfATile) {
  // A layer at (20, 30)-(120, 230), a tile (0, 0)-(64, 64), a shadow moved
  // 10 left (dx -10) and 5 down, radius 4.
  effectTileRects rects;
  ASSERT_EQ(0, rects.Initialize(-10, 5, 4, 0, 0, 64, 64, CRect(20.4, 30.5, 120, 230)));
  EXPECT_EQ(20, rects.layer.top);
  EXPECT_EQ(31, rects.layer.left);  // 30.5 rounds half away from zero
  // Requested source (-9, 6, 63, 77) clipped to the layer.
  EXPECT_EQ(20, rects.source.top);
  EXPECT_EQ(31, rects.source.left);
  EXPECT_EQ(63, rects.source.bottom);
  EXPECT_EQ(77, rects.source.right);
  EXPECT_EQ(20, rects.clippedTile.top);
  EXPECT_EQ(31, rects.clippedTile.left);
  // Destination (5 + 20 - 3, -10 + 31 - 3, 5 + 63 + 4, -10 + 77 + 4) in the tile.
  EXPECT_EQ(22, rects.destination.top);
  EXPECT_EQ(18, rects.destination.left);
  EXPECT_EQ(64, rects.destination.bottom);
  EXPECT_EQ(64, rects.destination.right);
  EXPECT_EQ(18, rects.convolution.top);
  EXPECT_EQ(14, rects.convolution.left);
  EXPECT_EQ(67, rects.convolution.bottom);
  EXPECT_EQ(67, rects.convolution.right);
  // The requested source starts 25 columns and 14 rows before the layer:
  // offsets of at most 2r - 1 = 7.
  EXPECT_EQ(7, rects.maskOffsetX);
  EXPECT_EQ(7, rects.maskOffsetY);
  EXPECT_EQ((67 - 14 + 7 + 16) & ~15, rects.imageRowBytes);
  EXPECT_EQ(rects.imageRowBytes * (67 - 18 + 7 + 1), rects.imageSize);

  // A shadow carried wholly off the layer, or a layer far from the tile.
  effectTileRects off;
  EXPECT_EQ(-1, off.Initialize(0, 0, 4, 0, 0, 64, 64, CRect(200, 200, 300, 300)));
  EXPECT_EQ(-1, off.Initialize(300, 0, 4, 0, 0, 64, 64, CRect(0, 0, 64, 64)));
}

TEST_F(EffectConvolutionTest, MaskOffsets) {
  SInt32 dx = -1, dy = -1;
  // Source clipped 3 columns and 20 rows into the layer: 3 and the size.
  CalcEffectsMaskOffsets(7, LongRect(-20, -3, 10, 10), LongRect(0, 0, 10, 10), LongRect(0, 0, 50, 50), dx, dy);
  EXPECT_EQ(3, dx);
  EXPECT_EQ(7, dy);
  // A source starting left of (and above) the bounds keeps the incoming
  // values, or 0 when they were negative.
  dx = 4;
  dy = -1;
  CalcEffectsMaskOffsets(7, LongRect(0, 0, 10, 10), LongRect(-2, -2, 10, 10), LongRect(0, 0, 50, 50), dx, dy);
  EXPECT_EQ(4, dx);
  EXPECT_EQ(0, dy);
  // Not clipped: 0.
  dx = dy = -1;
  CalcEffectsMaskOffsets(7, LongRect(5, 5, 10, 10), LongRect(5, 5, 10, 10), LongRect(0, 0, 50, 50), dx, dy);
  EXPECT_EQ(0, dx);
  EXPECT_EQ(0, dy);
}

TEST_F(EffectConvolutionTest, ReSeating) {
  const Bytes src = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};  // 2 rows of 5
  // dx 2 into 4 columns: 2 bytes a row.
  unsigned char* m = ReSeatTransparencyMask(2, 0, src.data(), 5, 5, 2, 4, 2, 4, false, 9);
  ASSERT_NE(nullptr, m);
  EXPECT_EQ((Bytes{9, 9, 1, 2, 9, 9, 6, 7}), Bytes(m, m + 8));
  mem::free(m);
  // dx -3 from 2 columns: nothing left to copy, the filled mask.
  m = ReSeatTransparencyMask(-3, 0, src.data(), 5, 2, 2, 4, 2, 4, false, 77);
  ASSERT_NE(nullptr, m);
  EXPECT_EQ(Bytes(8, 77), Bytes(m, m + 8));
  mem::free(m);
  // Rows skipped above, inverted.
  m = ReSeatTransparencyMask(-1, -1, src.data(), 5, 5, 2, 3, 2, 3, true, 0);
  ASSERT_NE(nullptr, m);
  EXPECT_EQ((Bytes{248, 247, 246, 0, 0, 0}), Bytes(m, m + 6));
  mem::free(m);
  EXPECT_EQ(nullptr, ReSeatTransparencyMask(0, 0, src.data(), 5, 5, 2, 0, 2, 4, false, 0));
  EXPECT_EQ(nullptr, ReSeatTransparencyMask(0, 0, src.data(), 5, 5, 2, 4, 0, 4, false, 0));

  // The bevel's form keeps the geometry: dx -2 on rows 5 wide copies 3.
  m = ReSeatTransparencyMask1(-2, 1, src.data(), 5, 5, 2);
  ASSERT_NE(nullptr, m);
  EXPECT_EQ((Bytes{0, 0, 0, 0, 0, 3, 4, 5, 0, 0}), Bytes(m, m + 10));
  mem::free(m);
  m = ReSeatTransparencyMask1(2, -1, src.data(), 5, 5, 2);
  ASSERT_NE(nullptr, m);
  EXPECT_EQ((Bytes{0, 0, 6, 7, 8, 0, 0, 0, 0, 0}), Bytes(m, m + 10));
  mem::free(m);
}

TEST_F(EffectConvolutionTest, ConvolutionMaskBuffersAndTheirFailure) {
  {
    ConvolutionMask aligned(LongRect(0, 0, 3, 5), 2);
    EXPECT_EQ(16, aligned.RowBytes());
    EXPECT_EQ(48, aligned.Length());
    EXPECT_FALSE(aligned.InHandle());
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(aligned.Buffer()) % 16);
    EXPECT_EQ(Bytes(48, 0), Bytes(aligned.Buffer(), aligned.Buffer() + 48));
  }
  tbtest::SetMPFullyInitialized(false);
  {
    ConvolutionMask inHandle(LongRect(0, 0, 4, 17), 1);
    EXPECT_EQ(32, inHandle.RowBytes());
    EXPECT_TRUE(inHandle.InHandle());
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(inHandle.Buffer()) % 16);
    EXPECT_EQ(Bytes(128, 0), Bytes(inHandle.Buffer(), inHandle.Buffer() + 128));
  }
  tbtest::FailTempAllocations(true);
  {
    ConvolutionMask heap(LongRect(0, 0, 4, 17), 1);
    EXPECT_TRUE(heap.InHandle());
  }
  tbtest::FailAllAllocations(true);
  try {
    ConvolutionMask none(LongRect(0, 0, 4, 17), 1);
    ADD_FAILURE() << "no exception";
  } catch (const CException& e) {
    EXPECT_STREQ("ConvolutionMask could not find sufficient spare memory", e.what());
  }
  tbtest::FailAllAllocations(false);
}

TEST_F(EffectConvolutionTest, TileBoundsOfOpaquePixels) {
  TileBoundsBuilder b;
  CRect r;
  b.GetBounds(r);
  EXPECT_GT(r.left, r.right);
  b.AddTile(nullptr);
  SPixelInfo s;
  s.dpi = 72;
  s.bounds = CRect(0, 0, 16, 16);
  s.loPlane = 0;
  s.hiPlane = 0;
  s.colBytes = 1;
  s.rowBytes = 16;
  s.planeBytes = 256;
  s.mode = kImageModeGrayScale;
  CTile tile(s, nullptr);
  b.AddTile(&tile);  // no opacity map
  tile.makeOpacityMap(false);
  tile.opacityMap()[7 * tile.getOpacityMapRowbytes() + 5] = 200;
  b.AddTile(&tile);
  b.GetBounds(r);
  EXPECT_EQ(5, r.left);
  EXPECT_EQ(5, r.right);
  EXPECT_EQ(7, r.top);
  EXPECT_EQ(7, r.bottom);
}

}  // namespace
