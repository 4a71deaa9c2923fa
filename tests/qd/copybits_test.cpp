// CopyBits, CopyMask and CopyDeepMask of the QuickDraw stand-in: scaling
// by replication and deletion, depth conversion both ways, colour-table
// mapping, transfer modes, mask regions, the current port's clip, masks of
// 1 and 8 bits and copies within one pixel map.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "common/GraphicsWorld.h"
#include "toolbox/Memory.h"
#include "toolbox/QDOffscreen.h"
#include "toolbox/Quickdraw.h"
#include "toolbox/testing.h"

namespace copybits_test {

namespace {

Rect R(int l, int t, int r, int b) {
  Rect x;
  SetRect(&x, SInt16(l), SInt16(t), SInt16(r), SInt16(b));
  return x;
}

// A world that is not made current (so copies into it are not clipped by
// a port) unless asked.
struct World : testsupport::World {
  World(int depth, const Rect& bounds, CTabHandle table = nullptr)
      : testsupport::World(depth, bounds, table, 0, false) {
    EXPECT_EQ(error(), noErr);
  }
  uint16_t word16(int h, int v) const {
    const uint8_t* p = row(v) + 2 * (h - pm().bounds.left);
    return uint16_t((p[0] << 8) | p[1]);
  }
};

// A pattern of distinct colours: each pixel's colour names its position.
uint32_t Probe(int h, int v) { return (uint32_t(h * 16 + 5) << 16) | (uint32_t(v * 16 + 9) << 8) | uint32_t((h ^ v) * 7); }

class CopyBitsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tbtest::Reset();
    GetGWorld(&savePort_, &saveDevice_);
    SetGWorld(CreateNewPort(), nullptr);  // a port that is none of the test worlds
    GetPort(&scratch_);
  }
  void TearDown() override {
    SetGWorld(savePort_, saveDevice_);
    DisposePort(scratch_);
  }
  CGrafPtr savePort_ = nullptr;
  GDHandle saveDevice_ = nullptr;
  GrafPtr scratch_ = nullptr;
};

TEST_F(CopyBitsTest, SameSizeCopyIsExactAndClippedToTheDestination) {
  World src(32, R(0, 0, 8, 6)), dst(32, R(0, 0, 8, 6));
  for (int v = 0; v < 6; ++v)
    for (int h = 0; h < 8; ++h) src.setRGB(h, v, Probe(h, v));
  // Copy a 4 × 3 piece to a place that runs off the destination's right edge.
  Rect s = R(1, 1, 5, 4), d = R(6, 2, 10, 5);
  CopyBits(src.bits(), dst.bits(), &s, &d, srcCopy, nullptr);
  for (int v = 0; v < 6; ++v)
    for (int h = 0; h < 8; ++h) {
      uint32_t want = (h >= 6 && v >= 2 && v < 5) ? Probe(h - 5, v - 1) : 0xFFFFFF;
      EXPECT_EQ(dst.rgb(h, v), want) << h << "," << v;
    }
  EXPECT_EQ(dst.row(2)[6 * 4], 0xFF);  // opaque alpha
  // Pixel maps with other bounds: coordinates are each map's own.
  World off(32, R(100, 200, 108, 206));
  Rect s2 = R(0, 0, 8, 6), d2 = R(100, 200, 108, 206);
  CopyBits(src.bits(), off.bits(), &s2, &d2, srcCopy, nullptr);
  EXPECT_EQ(off.rgb(103, 204), Probe(3, 4));
}

TEST_F(CopyBitsTest, ScalingReplicatesAndDeletesPixels) {
  World src(32, R(0, 0, 4, 4)), big(32, R(0, 0, 12, 8)), small(32, R(0, 0, 2, 2));
  for (int v = 0; v < 4; ++v)
    for (int h = 0; h < 4; ++h) src.setRGB(h, v, Probe(h, v));
  Rect s = R(0, 0, 4, 4), d = R(0, 0, 12, 8);
  CopyBits(src.bits(), big.bits(), &s, &d, srcCopy, nullptr);
  for (int v = 0; v < 8; ++v)
    for (int h = 0; h < 12; ++h) EXPECT_EQ(big.rgb(h, v), Probe(h / 3, v / 2)) << h << "," << v;
  Rect d2 = R(0, 0, 2, 2);
  CopyBits(src.bits(), small.bits(), &s, &d2, srcCopy, nullptr);
  for (int v = 0; v < 2; ++v)
    for (int h = 0; h < 2; ++h) EXPECT_EQ(small.rgb(h, v), Probe(2 * h, 2 * v)) << h << "," << v;
  // A source rectangle partly outside the source's pixels copies only the
  // part that has pixels.
  World dst(32, R(0, 0, 8, 8));
  Rect s3 = R(-4, 0, 4, 4), d3 = R(0, 0, 8, 4);
  CopyBits(src.bits(), dst.bits(), &s3, &d3, srcCopy, nullptr);
  EXPECT_EQ(dst.rgb(0, 0), 0xFFFFFFu);
  EXPECT_EQ(dst.rgb(3, 3), 0xFFFFFFu);
  EXPECT_EQ(dst.rgb(4, 0), Probe(0, 0));
  EXPECT_EQ(dst.rgb(7, 3), Probe(3, 3));
}

TEST_F(CopyBitsTest, DepthConversions) {
  World src(32, R(0, 0, 4, 1));
  const uint32_t colors[4] = {0xFF0000, 0x336699, 0xFFFFFF, 0x000000};
  for (int h = 0; h < 4; ++h) src.setRGB(h, 0, colors[h]);
  Rect r = R(0, 0, 4, 1);

  // To 16 bits: 5 bits per component, truncated; and back, replicated.
  World w16(16, R(0, 0, 4, 1));
  CopyBits(src.bits(), w16.bits(), &r, &r, srcCopy, nullptr);
  EXPECT_EQ(w16.word16(0, 0), 0x7C00);
  EXPECT_EQ(w16.word16(1, 0), uint16_t((0x33 >> 3) << 10 | (0x66 >> 3) << 5 | (0x99 >> 3)));
  EXPECT_EQ(w16.word16(2, 0), 0x7FFF);
  World back(32, R(0, 0, 4, 1));
  CopyBits(w16.bits(), back.bits(), &r, &r, srcCopy, nullptr);
  auto rep5 = [](uint32_t c8) { uint32_t c5 = c8 >> 3; return (c5 << 3) | (c5 >> 2); };
  EXPECT_EQ(back.rgb(0, 0), 0xFF0000u);
  EXPECT_EQ(back.rgb(1, 0), (rep5(0x33) << 16) | (rep5(0x66) << 8) | rep5(0x99));

  // To 8 bits with the standard table: exact cube colours find their entries.
  World w8(8, R(0, 0, 4, 1));
  CopyBits(src.bits(), w8.bits(), &r, &r, srcCopy, nullptr);
  EXPECT_EQ(w8.index(0, 0), 35u);                   // red
  EXPECT_EQ(w8.index(1, 0), 4u * 36 + 3 * 6 + 2);   // 33 66 99
  EXPECT_EQ(w8.index(2, 0), 0u);                    // white
  EXPECT_EQ(w8.index(3, 0), 255u);                  // black
  World from8(32, R(0, 0, 4, 1));
  CopyBits(w8.bits(), from8.bits(), &r, &r, srcCopy, nullptr);
  for (int h = 0; h < 4; ++h) EXPECT_EQ(from8.rgb(h, 0), colors[h]) << h;

  // To 1 bit: nearest of black and white.
  World w1(1, R(0, 0, 4, 1));
  CopyBits(src.bits(), w1.bits(), &r, &r, srcCopy, nullptr);
  EXPECT_EQ(w1.index(0, 0), 1u);  // red is nearer black than white
  EXPECT_EQ(w1.index(1, 0), 1u);
  EXPECT_EQ(w1.index(2, 0), 0u);
  EXPECT_EQ(w1.index(3, 0), 1u);

  // The 8-bit grey table (40): index i is grey 255 - i.
  CTabHandle grey = GetCTable(40);
  World g8(8, R(0, 0, 4, 1), grey);
  DisposeCTable(grey);
  for (int h = 0; h < 4; ++h) g8.setIndex(h, 0, uint32_t(h * 60));
  World fromGrey(32, R(0, 0, 4, 1));
  CopyBits(g8.bits(), fromGrey.bits(), &r, &r, srcCopy, nullptr);
  for (int h = 0; h < 4; ++h) {
    uint32_t g = 255u - uint32_t(h * 60);
    EXPECT_EQ(fromGrey.rgb(h, 0), (g << 16) | (g << 8) | g) << h;
  }
  // And grey back into the grey table lands on the same indices.
  World g8b(8, R(0, 0, 4, 1), (*GetGWorldPixMap(g8.get()))->pmTable);
  CopyBits(fromGrey.bits(), g8b.bits(), &r, &r, srcCopy, nullptr);
  for (int h = 0; h < 4; ++h) EXPECT_EQ(g8b.index(h, 0), uint32_t(h * 60)) << h;
}

TEST_F(CopyBitsTest, ColourTableMapping) {
  // A two-entry table of red and green in a 1-bit map, copied into the
  // standard 4-bit table: red and green find their nearest entries.
  Handle h = NewHandleClear(ColorTableSize(2));
  ColorTable* ct = reinterpret_cast<ColorTable*>(*h);
  ct->ctSeed = GetCTSeed();
  ct->ctSize = 1;
  ct->ctTable[0] = ColorSpec{0, {0xFFFF, 0, 0}};
  ct->ctTable[1] = ColorSpec{1, {0, 0xFFFF, 0}};
  CTabHandle table = reinterpret_cast<CTabHandle>(h);
  World src(1, R(0, 0, 8, 1), table);
  DisposeCTable(table);
  for (int x = 0; x < 8; ++x) src.setIndex(x, 0, uint32_t(x & 1));
  World dst(4, R(0, 0, 8, 1));
  Rect r = R(0, 0, 8, 1);
  CopyBits(src.bits(), dst.bits(), &r, &r, srcCopy, nullptr);
  // Entry 3 is the standard red (DD6B 08C2 06A2), entry 8 the green
  // (1F21 B793 1431).
  for (int x = 0; x < 8; ++x) EXPECT_EQ(dst.index(x, 0), (x & 1) ? 8u : 3u) << x;
  // Between maps with equal tables indices are copied as they are, even
  // when two entries hold the same colour.
  Handle h2 = NewHandleClear(ColorTableSize(4));
  ColorTable* dup = reinterpret_cast<ColorTable*>(*h2);
  dup->ctSize = 3;
  for (int i = 0; i < 4; ++i) dup->ctTable[i] = ColorSpec{SInt16(i), {0x1234, 0x1234, 0x1234}};
  CTabHandle dupTable = reinterpret_cast<CTabHandle>(h2);
  World a(2, R(0, 0, 4, 1), dupTable), b(2, R(0, 0, 4, 1), dupTable);
  DisposeCTable(dupTable);
  for (int x = 0; x < 4; ++x) a.setIndex(x, 0, uint32_t(3 - x));
  Rect r4 = R(0, 0, 4, 1);
  CopyBits(a.bits(), b.bits(), &r4, &r4, srcCopy, nullptr);
  for (int x = 0; x < 4; ++x) EXPECT_EQ(b.index(x, 0), uint32_t(3 - x));
}

TEST_F(CopyBitsTest, OneBitSourcesInBooleanModesAndColorizing) {
  World src(1, R(0, 0, 4, 1));
  src.setIndex(1, 0, 1);
  src.setIndex(3, 0, 1);  // pixels 1 and 3 black
  World dst(32, R(0, 0, 4, 1));
  const uint32_t base[4] = {0x102030, 0x405060, 0x708090, 0xA0B0C0};
  auto reset = [&] {
    for (int x = 0; x < 4; ++x) dst.setRGB(x, 0, base[x]);
  };
  Rect r = R(0, 0, 4, 1);
  struct Case {
    SInt16 mode;
    uint32_t want[4];
  };
  const Case cases[] = {
      {srcCopy, {0xFFFFFF, 0x000000, 0xFFFFFF, 0x000000}},
      {srcOr, {0x102030, 0x000000, 0x708090, 0x000000}},
      {srcXor, {0x102030, 0x405060 ^ 0xFFFFFF, 0x708090, 0xA0B0C0 ^ 0xFFFFFF}},
      {srcBic, {0x102030, 0xFFFFFF, 0x708090, 0xFFFFFF}},
      {notSrcCopy, {0x000000, 0xFFFFFF, 0x000000, 0xFFFFFF}},
      {notSrcOr, {0x000000, 0x405060, 0x000000, 0xA0B0C0}},
      {ditherCopy, {0xFFFFFF, 0x000000, 0xFFFFFF, 0x000000}},
  };
  for (const Case& c : cases) {
    reset();
    CopyBits(src.bits(), dst.bits(), &r, &r, c.mode, nullptr);
    for (int x = 0; x < 4; ++x) EXPECT_EQ(dst.rgb(x, 0), c.want[x]) << "mode " << c.mode << " pixel " << x;
  }
  // With colours set, black source pixels take the foreground colour and
  // white ones the background.
  RGBColor fg{0xFFFF, 0, 0}, bk{0, 0, 0xFFFF};
  RGBForeColor(&fg);
  RGBBackColor(&bk);
  CopyBits(src.bits(), dst.bits(), &r, &r, srcCopy, nullptr);
  EXPECT_EQ(dst.rgb(0, 0), 0x0000FFu);
  EXPECT_EQ(dst.rgb(1, 0), 0xFF0000u);
  reset();
  CopyBits(src.bits(), dst.bits(), &r, &r, srcOr, nullptr);
  EXPECT_EQ(dst.rgb(0, 0), base[0]);
  EXPECT_EQ(dst.rgb(1, 0), 0xFF0000u);
  ForeColor(blackColor);
  BackColor(whiteColor);
}

TEST_F(CopyBitsTest, ArithmeticAndTransparentModes) {
  World src(32, R(0, 0, 3, 1)), dst(32, R(0, 0, 3, 1));
  src.setRGB(0, 0, 0x204060);
  src.setRGB(1, 0, 0xFFFFFF);
  src.setRGB(2, 0, 0x808080);
  Rect r = R(0, 0, 3, 1);
  auto reset = [&] {
    for (int x = 0; x < 3; ++x) dst.setRGB(x, 0, 0x404040);
  };
  reset();
  CopyBits(src.bits(), dst.bits(), &r, &r, transparent, nullptr);  // white is the background
  EXPECT_EQ(dst.rgb(0, 0), 0x204060u);
  EXPECT_EQ(dst.rgb(1, 0), 0x404040u);
  EXPECT_EQ(dst.rgb(2, 0), 0x808080u);
  reset();
  CopyBits(src.bits(), dst.bits(), &r, &r, addMax, nullptr);
  EXPECT_EQ(dst.rgb(0, 0), 0x404060u);
  reset();
  CopyBits(src.bits(), dst.bits(), &r, &r, adMin, nullptr);
  EXPECT_EQ(dst.rgb(0, 0), 0x204040u);
  reset();
  CopyBits(src.bits(), dst.bits(), &r, &r, subOver, nullptr);  // dst - src, wrapping
  EXPECT_EQ(dst.rgb(0, 0), 0x2000E0u);
  RGBColor half{0x8000, 0x8000, 0x8000};
  OpColor(&half);
  reset();
  CopyBits(src.bits(), dst.bits(), &r, &r, blend, nullptr);
  EXPECT_EQ(dst.rgb(0, 0), 0x304050u);
}

TEST_F(CopyBitsTest, MaskRegionAndPortClip) {
  World src(32, R(0, 0, 10, 10)), dst(32, R(0, 0, 10, 10));
  for (int v = 0; v < 10; ++v)
    for (int h = 0; h < 10; ++h) src.setRGB(h, v, 0);
  Rect all = R(0, 0, 10, 10), maskR = R(2, 2, 5, 8);
  RgnHandle mask = NewRgn();
  RectRgn(mask, &maskR);
  CopyBits(src.bits(), dst.bits(), &all, &all, srcCopy, mask);
  for (int v = 0; v < 10; ++v)
    for (int h = 0; h < 10; ++h)
      EXPECT_EQ(dst.rgb(h, v), (h >= 2 && h < 5 && v >= 2 && v < 8) ? 0u : 0xFFFFFFu) << h << "," << v;
  // When the destination is the current port's, its clip applies too; when
  // it is not, the current port's clip does not.
  World other(32, R(0, 0, 10, 10));
  CGrafPtr save;
  GDHandle dev;
  GetGWorld(&save, &dev);
  SetGWorld(dst.get(), nullptr);
  EraseRect(&all);
  Rect clip = R(0, 0, 3, 3);
  ClipRect(&clip);
  CopyBits(src.bits(), dst.bits(), &all, &all, srcCopy, nullptr);
  CopyBits(src.bits(), other.bits(), &all, &all, srcCopy, nullptr);
  SetGWorld(save, dev);
  EXPECT_EQ(dst.rgb(2, 2), 0u);
  EXPECT_EQ(dst.rgb(3, 3), 0xFFFFFFu);
  EXPECT_EQ(other.rgb(9, 9), 0u);
  DisposeRgn(mask);
}

TEST_F(CopyBitsTest, OverlappingCopiesWithinOneMap) {
  World w(32, R(0, 0, 10, 1));
  for (int h = 0; h < 10; ++h) w.setRGB(h, 0, uint32_t(h));
  Rect s = R(0, 0, 7, 1), d = R(3, 0, 10, 1);
  CopyBits(w.bits(), w.bits(), &s, &d, srcCopy, nullptr);
  for (int h = 0; h < 10; ++h) EXPECT_EQ(w.rgb(h, 0), uint32_t(h < 3 ? h : h - 3)) << h;
  CopyBits(w.bits(), w.bits(), &d, &s, srcCopy, nullptr);
  for (int h = 0; h < 7; ++h) EXPECT_EQ(w.rgb(h, 0), uint32_t(h)) << h;
}

TEST_F(CopyBitsTest, MasksOfOneAndEightBits) {
  World src(32, R(0, 0, 4, 1)), dst(32, R(0, 0, 4, 1));
  for (int h = 0; h < 4; ++h) {
    src.setRGB(h, 0, 0x000000);
    dst.setRGB(h, 0, 0xFFFFFF);
  }
  Rect r = R(0, 0, 4, 1);
  World m1(1, R(0, 0, 4, 1));
  m1.setIndex(0, 0, 1);
  m1.setIndex(2, 0, 1);
  CopyMask(src.bits(), m1.bits(), dst.bits(), &r, &r, &r);
  EXPECT_EQ(dst.rgb(0, 0), 0u);
  EXPECT_EQ(dst.rgb(1, 0), 0xFFFFFFu);
  EXPECT_EQ(dst.rgb(2, 0), 0u);
  EXPECT_EQ(dst.rgb(3, 0), 0xFFFFFFu);
  // A grey mask mixes: mask grey g keeps g/255 of the destination.
  CTabHandle grey = GetCTable(40);
  World m8(8, R(0, 0, 4, 1), grey);
  DisposeCTable(grey);
  const uint32_t idx[4] = {0, 64, 128, 255};  // white ... black
  for (int h = 0; h < 4; ++h) {
    m8.setIndex(h, 0, idx[h]);
    dst.setRGB(h, 0, 0xFFFFFF);
  }
  CopyDeepMask(src.bits(), m8.bits(), dst.bits(), &r, &r, &r, srcCopy, nullptr);
  for (int h = 0; h < 4; ++h) {
    int keep = 255 - int(idx[h]);  // destination share
    EXPECT_NEAR(int(dst.rgb(h, 0) >> 16), keep, 1) << h;
  }
  // The mask rectangle scales like the source.
  World m2(1, R(0, 0, 2, 1));
  m2.setIndex(1, 0, 1);
  for (int h = 0; h < 4; ++h) dst.setRGB(h, 0, 0xFFFFFF);
  Rect mr = R(0, 0, 2, 1);
  CopyMask(src.bits(), m2.bits(), dst.bits(), &r, &mr, &r);
  EXPECT_EQ(dst.rgb(1, 0), 0xFFFFFFu);
  EXPECT_EQ(dst.rgb(2, 0), 0u);
  EXPECT_EQ(dst.rgb(3, 0), 0u);
}

TEST_F(CopyBitsTest, BadMapsAreRefused) {
  World dst(32, R(0, 0, 4, 4));
  BitMap none{nullptr, 2, R(0, 0, 4, 4)};
  Rect r = R(0, 0, 4, 4);
  CopyBits(&none, dst.bits(), &r, &r, srcCopy, nullptr);
  EXPECT_EQ(QDError(), qdParamErr);
  uint8_t bits[2] = {0xFF, 0xFF};
  BitMap narrow{reinterpret_cast<Ptr>(bits), 1, R(0, 0, 16, 1)};  // 1 row byte for 16 pixels
  CopyBits(&narrow, dst.bits(), &r, &r, srcCopy, nullptr);
  EXPECT_EQ(QDError(), qdParamErr);
  EXPECT_EQ(dst.rgb(0, 0), 0xFFFFFFu);
}

}  // namespace

}  // namespace copybits_test
