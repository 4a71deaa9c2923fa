// Geometry changes of a channel that keep its pixels, against reference
// code written here: the canvas change by each anchor, the move between
// rectangles, the rectangle copy into a stream, the affine transform
// (bilinear in memory, nearest from disk, whole samples at 1 and 16 bits)
// and the channel made from a path.  Every depth, with and without memory
// for the new bytes, and failures that leave the channel as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "ChannelOpsTestSupport.h"
#include "foundation/CMatrix.h"
#include "foundation/LDataStream.h"
#include "foundation/TInterfacePtr.h"
#include "paths/CPath.h"
#include "toolbox/testing.h"

namespace transform_test {

namespace {

using chantest::Bytes;
using opstest::MakeChannel;
using opstest::RandomBytes;

// Rows are packed to whole bytes with no further padding. At depth 1 a row of 20 pixels takes (20
// + 7) / 8 = 3 bytes, so its last 4 bits are spare.
SInt32 RowBytes(SInt32 width, SInt32 depth) { return (width * depth + 7) / 8; }

// Copies sample (sx, sy) of one channel image to (dx, dy) of another.
void CopySample(const Bytes& src, SInt32 srcWidth, SInt32 sx, SInt32 sy, Bytes& dst, SInt32 dstWidth, SInt32 dx,
                SInt32 dy, SInt32 depth) {
  const UInt8* s = src.data() + size_t(sy) * RowBytes(srcWidth, depth);
  UInt8* d = dst.data() + size_t(dy) * RowBytes(dstWidth, depth);
  if (depth == 8) d[dx] = s[sx];
  if (depth == 16) std::memcpy(d + 2 * dx, s + 2 * sx, 2);
  if (depth == 1) {
    // The leftmost pixel is the top bit of its byte: dx = 10 falls in byte 1 under the mask 0x20.
    const UInt8 bit = UInt8(0x80 >> (dx & 7));
    if ((s[sx >> 3] >> (7 - (sx & 7))) & 1) {
      d[dx >> 3] |= bit;
    } else {
      // A zero sample has to clear its bit, since the destination arrives already holding the fill
      // pattern.
      d[dx >> 3] &= UInt8(~bit);
    }
  }
}

// Halves towards minus infinity, where plain division would round towards zero: 3 gives 1, and -3
// gives -(4 / 2) = -2 instead of -1.
SInt32 FloorHalf(SInt32 v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); }

// The canvas change by the rules: the old pixels shifted by the anchor's
// position, the rest the fill byte.
Bytes ReferenceCanvas(const Bytes& old, SInt32 w, SInt32 h, SInt32 depth, SInt32 nw, SInt32 nh, UInt8 fill,
                      SInt32 anchor) {
  if (nw == w && nh == h) return old;  // nothing changes, not even spare bits
  // Anchors outside 0 to 8 count as 8, the bottom right; the test passes -1 and 9 to reach this.
  if (anchor < 0 || anchor > 8) anchor = 8;
  // Position 0 keeps the near edge in place, 1 centres the old pixels and 2 keeps the far edge.
  // Going from 20 to 23 wide shifts them by 0, 1 or 3.
  auto shift = [](SInt32 position, SInt32 grown) { return position == 0 ? 0 : (position == 1 ? FloorHalf(grown) : grown); };
  // An anchor numbers a 3 by 3 grid row by row: the remainder is the column and the quotient the
  // row, so 4 is the centre.
  const SInt32 dx = shift(anchor % 3, nw - w);
  const SInt32 dy = shift(anchor / 3, nh - h);
  // The fill is a byte and not a sample: at depth 1 it lays down eight pixels of pattern, at 16 it
  // is both halves of a sample, and spare bits at the row ends take it too.
  Bytes out(size_t(RowBytes(nw, depth)) * nh, fill);
  for (SInt32 y = 0; y < nh; ++y) {
    for (SInt32 x = 0; x < nw; ++x) {
      const SInt32 sx = x - dx;
      const SInt32 sy = y - dy;
      // The test drops old pixels pushed off the canvas when a side shrinks, and leaves the fill
      // where a side has grown.
      if (sx >= 0 && sx < w && sy >= 0 && sy < h) CopySample(old, w, sx, sy, out, nw, x, y, depth);
    }
  }
  return out;
}

class GeometryTest : public chantest::StoreFixture {};

TEST_F(GeometryTest, CanvasChangesPlaceThePixelsByTheAnchor) {
  struct Size {
    SInt32 w, h;
  };
  // Against the 20 x 19 channel these widen it alone, widen and shorten it, narrow and heighten
  // it, and leave it unchanged.
  const Size sizes[] = {{23, 19}, {26, 15}, {19, 22}, {20, 19}};
  for (SInt32 depth : {8, 1, 16}) {
    for (const Size& n : sizes) {
      for (SInt32 anchor = -1; anchor <= 9; ++anchor) {
        for (bool memory : {true, false}) {
          SCOPED_TRACE(testing::Message() << "depth " << depth << " to " << n.w << "x" << n.h << " anchor "
                                          << anchor << " memory " << memory);
          const Bytes old = RandomBytes(size_t(RowBytes(20, depth)) * 19, UInt32(anchor + 20 * depth));
          const SInt32 key = MakeChannel(*store, 20, 19, depth, old);
          // Even the smallest changed image, 3 x 22 = 66 bytes at depth 1, is far over this limit,
          // so the new bytes cannot be held in memory.
          if (!memory) tbtest::FailAllocationsOver(8);
          ASSERT_EQ(0, store->SetChannelSize(key, n.w, n.h, char(0xA5), anchor));
          // A call with the same size returns without touching the channel, so it says nothing
          // about where new bytes go and is left out of this check.
          if (!memory && (n.w != 20 || n.h != 19)) {
            EXPECT_FALSE(store->FindChannel(key)->IsResident());
          }
          // The limit has to go before the bytes are read back, because the comparison needs
          // buffers of its own.
          tbtest::FailAllocationsOver(-1);
          EXPECT_EQ(n.w, store->GetChannelWidth(key));
          EXPECT_EQ(n.h, store->GetChannelHeight(key));
          const Bytes expected = ReferenceCanvas(old, 20, 19, depth, n.w, n.h, 0xA5, anchor);
          EXPECT_EQ(expected, ChannelBytes(key));
          // Consistent on disk too.
          store->VirtualiseChannel(key);
          EXPECT_EQ(expected, ChannelBytes(key));
          store->DeleteChannel(key);
        }
      }
    }
  }
}

TEST_F(GeometryTest, CanvasExamplesOfACentredChange) {
  Bytes old(100 * 100);
  for (SInt32 y = 0; y < 100; ++y) {
    // Each pixel holds its own column number, so one row read back shows the shift directly.
    for (SInt32 x = 0; x < 100; ++x) old[size_t(y * 100 + x)] = UInt8(x);
  }
  const SInt32 grown = MakeChannel(*store, 100, 100, 8, old);
  // Growing by 2 about the centre shifts by 1: column 0 lands at 1, column 99 at 100, and columns
  // 0 and 101 are fill.
  ASSERT_EQ(0, store->SetChannelSize(grown, 102, 100, char(7), 4));
  Bytes row(102);
  SInt32 written = 0;
  // The rectangle's order is top, left, bottom, right, so this reads row 50 over columns 0 to 101.
  store->FindChannel(grown)->GetDataFromRect(row.data(), CRect(50, 0, 51, 102), written, 0, false);
  EXPECT_EQ(7, row[0]);
  EXPECT_EQ(0, row[1]);
  EXPECT_EQ(99, row[100]);
  EXPECT_EQ(7, row[101]);

  const SInt32 shrunk = MakeChannel(*store, 100, 100, 8, old);
  // The change of -3 shifts by -2, so columns 2 to 98 survive: two are lost on the left and one on
  // the right.
  ASSERT_EQ(0, store->SetChannelSize(shrunk, 97, 100, char(7), 4));
  store->FindChannel(shrunk)->GetDataFromRect(row.data(), CRect(0, 0, 1, 97), written, 0, false);
  EXPECT_EQ(2, row[0]);    // -3 / 2 rounds down to -2
  EXPECT_EQ(98, row[96]);

  // The same size does nothing, whatever the anchor.
  const SInt32 offset = store->GetChannelPositionInStream(shrunk);
  const Bytes before = ChannelBytes(shrunk);
  ASSERT_EQ(0, store->SetChannelSize(shrunk, 97, 100, char(0), 0));
  EXPECT_EQ(before, ChannelBytes(shrunk));
  // An unchanged stream position shows that the channel was not given a new disk area.
  EXPECT_EQ(offset, store->GetChannelPositionInStream(shrunk));
  EXPECT_EQ(kIEUnknownChannel, store->SetChannelSize(-1, 5, 5, char(0), 0));
}

TEST_F(GeometryTest, AFailedCanvasChangeLeavesTheChannelAsItWas) {
  const Bytes old = RandomBytes(40 * 30, 3);
  const SInt32 key = MakeChannel(*store, 40, 30, 8, old);
  // The channel goes to disk before the fault is set, so its own write cannot use up the failure.
  // The areas are noted after that, and comparing them later shows that the failed change kept no
  // area for itself.
  store->VirtualiseChannel(key);
  const auto areas = store->ScratchAreas();
  // No memory for the new bytes, and the disk fails writing them (they go
  // out in one band here).
  tbtest::FailAllocationsOver(64);
  // Zero lets no write through, and -1 below turns the fault off again.
  store->Faulty().writesBeforeFailure = 0;
  EXPECT_THROW(store->SetChannelSize(key, 60, 50, char(0), 4), CException);
  store->Faulty().writesBeforeFailure = -1;
  tbtest::FailAllocationsOver(-1);
  EXPECT_EQ(40, store->GetChannelWidth(key));
  EXPECT_EQ(30, store->GetChannelHeight(key));
  EXPECT_EQ(old, ChannelBytes(key));
  EXPECT_EQ(areas, store->ScratchAreas());
  // And the channel still changes size later.
  ASSERT_EQ(0, store->SetChannelSize(key, 60, 50, char(0), 4));
  EXPECT_EQ(ReferenceCanvas(old, 40, 30, 8, 60, 50, 0, 4), ChannelBytes(key));
}

TEST_F(GeometryTest, MovesBetweenRectanglesKeepTheOverlap) {
  // In top, left, bottom, right order these share rows 10 to 39 and columns 30 to 59, a 30 x 30
  // overlap.
  const CRect from(10, 20, 40, 60);  // 40 x 30
  const CRect to(0, 30, 50, 80);     // 50 x 50
  for (SInt32 depth : {8, 16, 1}) {
    SCOPED_TRACE(testing::Message() << "depth " << depth);
    const Bytes old = RandomBytes(size_t(RowBytes(40, depth)) * 30, UInt32(depth));
    const SInt32 key = MakeChannel(*store, 40, 30, depth, old);
    ASSERT_EQ(0, store->SetChannelSize(key, from, to, 0x3C, nullptr));
    Bytes expected(size_t(RowBytes(50, depth)) * 50, 0x3C);
    for (SInt32 y = 10; y < 40; ++y) {
      // Both images count from their own rectangle's corner. Point (30, 10) is pixel (10, 0) of
      // the old image and pixel (0, 10) of the new one.
      for (SInt32 x = 30; x < 60; ++x) CopySample(old, 40, x - 20, y - 10, expected, 50, x - 30, y, depth);
    }
    EXPECT_EQ(50, store->GetChannelWidth(key));
    EXPECT_EQ(50, store->GetChannelHeight(key));
    EXPECT_EQ(expected, ChannelBytes(key));
    const SChannelCacheInfo* c = store->FindChannel(key);
    // The move leaves its result on disk alone: nothing resident, nothing waiting to be written,
    // and an offset on a 512 byte boundary that the store lists among its areas.
    EXPECT_FALSE(c->IsResident());
    EXPECT_FALSE(c->IsDirty());
    EXPECT_EQ(0, c->GetOffset() % 512);
    EXPECT_EQ(1u, store->ScratchAreas().count(c->GetOffset()));
  }

  // Equal or disjoint rectangles: nothing happens.
  const Bytes bytes = RandomBytes(100, 9);
  const SInt32 key = MakeChannel(*store, 10, 10, 8, bytes);
  ASSERT_EQ(0, store->SetChannelSize(key, CRect(0, 0, 10, 10), CRect(0, 0, 10, 10), 0, nullptr));
  ASSERT_EQ(0, store->SetChannelSize(key, CRect(0, 0, 10, 10), CRect(20, 20, 30, 30), 0, nullptr));
  EXPECT_EQ(bytes, ChannelBytes(key));
  EXPECT_EQ(10, store->GetChannelWidth(key));
  EXPECT_TRUE(store->FindChannel(key)->IsResident());

  // A channel pinned in memory cannot be moved.
  store->FindChannel(key)->lock(true);
  EXPECT_EQ("SetSize:lockedInMem", opstest::ThrownText([&] {
              store->SetChannelSize(key, CRect(0, 0, 10, 10), CRect(5, 5, 15, 15), 0, nullptr);
            }));
  store->FindChannel(key)->lock(false);
  EXPECT_EQ(bytes, ChannelBytes(key));
}

TEST_F(GeometryTest, RectangleCopiesLandAtTheirPlaceInTheStream) {
  const Bytes bytes = RandomBytes(16 * 12, 4);
  for (bool onDisk : {false, true}) {
    const SInt32 key = MakeChannel(*store, 16, 12, 8, bytes);
    if (onDisk) store->VirtualiseChannel(key);
    LDataStream out(200, LStream::kBigEndian);
    // A marker away from the start shows that the destination is counted from the marker and not
    // from the start of the stream.
    out.SetMarker(7, LStream::kFromStart);
    store->FindChannel(key)->CopyRect(CRect(2, 3, 5, 9), CRect(1, 2, 4, 8), 10, out);
    Bytes expected(200, 0);
    for (SInt32 k = 0; k < 3; ++k) {
      // With 10 bytes to a destination row, the first copied byte lands at 7 + 10 + 2 = 19 and the
      // last at 7 + 30 + 2 + 5 = 44. Everything else must stay zero.
      for (SInt32 x = 0; x < 6; ++x) expected[size_t(7 + 10 * (1 + k) + 2 + x)] = bytes[size_t((2 + k) * 16 + 3 + x)];
    }
    const auto* data = static_cast<const UInt8*>(out.GetBuffer());
    EXPECT_EQ(expected, Bytes(data, data + 200)) << (onDisk ? "on disk" : "in memory");
    // The copy puts the marker back where it found it.
    EXPECT_EQ(7, out.GetMarker());
    // Rows 10 to 12 reach one past the last row of a 12 row channel.
    EXPECT_THROW(store->FindChannel(key)->CopyRect(CRect(10, 0, 13, 4), CRect(0, 0, 3, 4), 4, out), CException);
  }
}

// The transform's rules, computed here: the destination bounds, the
// inverse mapping in single precision, and the sampling of the channel.
struct Sampler {
  // Held by reference, so the bytes must outlive the sampler.
  const Bytes& bytes;
  SInt32 w, h, depth;
  bool bilinear;
  // There is no bounds check here: callers keep x and y inside the image.
  UInt32 sample(SInt32 x, SInt32 y) const {
    const UInt8* row = bytes.data() + size_t(y) * RowBytes(w, depth);
    if (depth == 1) return (row[x >> 3] >> (7 - (x & 7))) & 1;
    if (depth == 16) {
      UInt16 v;
      std::memcpy(&v, row + 2 * x, 2);
      return v;
    }
    return row[x];
  }
  // Nearest sample below and left of the position, or the bilinear blend
  // of the four around it with positions beyond the last sample taken at
  // the last sample.
  UInt32 fetch(double X, double Y) const {
    // Positions are never negative here, so the casts round down. Only 8 bit samples are blended;
    // the other depths take one whole sample even when bilinear is set.
    if (!bilinear || depth != 8) return sample(SInt32(X), SInt32(Y));
    // In a 21 wide channel a position of 20.6 becomes 20, which makes fx zero and gives the last
    // column's own value.
    X = std::min(X, double(w - 1));
    Y = std::min(Y, double(h - 1));
    const SInt32 ix = SInt32(X);
    const SInt32 iy = SInt32(Y);
    const double fx = X - ix;
    const double fy = Y - iy;
    // At the last column the right neighbour has no weight, but it is still read, so its index
    // must stay inside the row.
    const SInt32 nx = std::min(ix + 1, w - 1);
    const SInt32 ny = std::min(iy + 1, h - 1);
    const double v = double(sample(ix, iy)) * (1 - fx) * (1 - fy) + double(sample(nx, iy)) * fx * (1 - fy) +
                     double(sample(ix, ny)) * (1 - fx) * fy + double(sample(nx, ny)) * fx * fy;
    // The blend is cut off and not rounded: 127.9 gives 127.
    return UInt32(std::trunc(v));
  }
};

// Works backwards from the result: it finds the transformed bounds, moves their corner to the
// origin, inverts that matrix and looks up a source position for each destination pixel.
Bytes ReferenceTransform(const Bytes& bytes, SInt32 w, SInt32 h, SInt32 depth, const CMatrix& m, bool bilinear,
                         SInt32* nw, SInt32* nh) {
  CRect b(0, 0, h, w);
  m.Transform(b);
  CMatrix v(m);
  // The shift uses the exact corner, so it has to come before the bounds are rounded to whole
  // pixels for the size.
  v.Translate(-b.left, -b.top);
  b.Round();
  EXPECT_TRUE(v.Invert());
  *nw = SInt32(b.right - b.left);
  *nh = SInt32(b.bottom - b.top);
  Bytes out(size_t(RowBytes(*nw, depth)) * *nh, 0);
  const Sampler s{bytes, w, h, depth, bilinear};
  for (SInt32 y = 0; y < *nh; ++y) {
    for (SInt32 x = 0; x < *nw; ++x) {
      // Narrowing to float matters: it can carry a position across a whole number and so change
      // which sample is taken, or whether the pixel counts as inside.
      const double X = float(v.a * x + v.c * y + v.tx);
      const double Y = float(v.b * x + v.d * y + v.ty);
      // Destination pixels that map outside the source keep the zero they started with. The
      // negated form also skips a position that is not a number.
      if (!(X >= 0 && X < w && Y >= 0 && Y < h)) continue;
      const UInt32 value = s.fetch(X, Y);
      UInt8* row = out.data() + size_t(y) * RowBytes(*nw, depth);
      if (depth == 8) row[x] = UInt8(value);
      if (depth == 16) {
        const UInt16 v16 = UInt16(value);
        std::memcpy(row + 2 * x, &v16, 2);
      }
      if (depth == 1 && value) row[x >> 3] |= UInt8(0x80 >> (x & 7));
    }
  }
  return out;
}

TEST_F(GeometryTest, TransformsResampleThroughTheInverseMatrix) {
  // Sends (x, y) to (-y, x), so the 21 x 13 channel covers -13 to 0 across and comes out 13 x 21
  // once its corner is moved to the origin.
  const CMatrix rotate90(0, 1, -1, 0, 0, 0);
  const CMatrix scale(2.0, 0, 0, 1.5, 0, 0);
  CMatrix rotate30;
  rotate30.Rotate(30);
  const CMatrix shear(1, 0.25, 0.4, 1, 3.5, -2.25);
  const CMatrix matrices[] = {rotate90, scale, rotate30, shear};
  for (SInt32 depth : {8, 16, 1}) {
    for (const CMatrix& m : matrices) {
      for (bool memory : {true, false}) {
        SCOPED_TRACE(testing::Message() << "depth " << depth << " matrix " << m.a << "," << m.b << "," << m.c << ","
                                        << m.d << " memory " << memory);
        const SInt32 w = 21, h = 13;
        const Bytes bytes = RandomBytes(size_t(RowBytes(w, depth)) * h, UInt32(depth));
        const SInt32 key = MakeChannel(*store, w, h, depth, bytes);
        if (!memory) {
          // Room for a row of the channel, not for the channel.
          store->VirtualiseChannel(key);
          // At 8 bits the channel has 273 bytes and the limit is 136, well over a 21 byte row. At
          // 1 bit it has 39, half would be 19, and the floor of 32 still keeps the whole channel
          // out.
          tbtest::FailAllocationsOver(std::max<SInt32>(32, store->GetChannelSize(key) / 2));
        }
        ASSERT_EQ(0, store->TransformChannel(key, m));
        tbtest::FailAllocationsOver(-1);
        SInt32 nw = 0, nh = 0;
        // The memory flag doubles as the choice of sampling, which makes a difference at 8 bits
        // only.
        const Bytes expected = ReferenceTransform(bytes, w, h, depth, m, memory, &nw, &nh);
        EXPECT_EQ(nw, store->GetChannelWidth(key));
        EXPECT_EQ(nh, store->GetChannelHeight(key));
        EXPECT_EQ(expected, ChannelBytes(key));
        EXPECT_EQ(memory, store->FindChannel(key)->IsResident());
        store->DeleteChannel(key);
      }
    }
  }
}

TEST_F(GeometryTest, IdentityKeepsTheChannelAndSingularMatricesChangeNothing) {
  const Bytes bytes = RandomBytes(30 * 20, 6);
  const SInt32 key = MakeChannel(*store, 30, 20, 8, bytes);
  ASSERT_EQ(0, store->TransformChannel(key, CMatrix()));
  EXPECT_EQ(30, store->GetChannelWidth(key));
  EXPECT_EQ(20, store->GetChannelHeight(key));
  EXPECT_EQ(bytes, ChannelBytes(key));

  const SInt32 offset = store->GetChannelPositionInStream(key);
  const SInt64 length = FileLength();
  // Both matrices have a zero determinant (1 * 4 - 2 * 2 for the first) and so no inverse. The
  // call still returns 0, and the same offset and file length show that no disk space was taken.
  ASSERT_EQ(0, store->TransformChannel(key, CMatrix(1, 2, 2, 4, 0, 0)));
  ASSERT_EQ(0, store->TransformChannel(key, CMatrix(0, 0, 0, 0, 5, 5)));
  EXPECT_EQ(bytes, ChannelBytes(key));
  EXPECT_EQ(offset, store->GetChannelPositionInStream(key));
  EXPECT_EQ(length, FileLength());
  EXPECT_EQ(kIEUnknownChannel, store->TransformChannel(-1, CMatrix()));
}

// A closed polygon as a path.
CPath* Polygon(const std::vector<CPoint>& points) {
  // The caller takes over the new path; both tests hand it to a TInterfacePtr. At least one point
  // is needed, as the first is read unconditionally.
  CPath* path = new CPath();
  path->MoveTo(points[0].x, points[0].y);
  for (size_t i = 1; i < points.size(); ++i) path->LineTo(points[i].x, points[i].y);
  path->CloseSubPath();
  path->EndPath();
  return path;
}

// Counts the edges crossed to the right of the point: an odd number means inside. A horizontal
// edge fails the first test, so the division never sees a zero height.
bool InsidePolygon(const std::vector<CPoint>& p, double x, double y) {
  bool inside = false;
  for (size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) {
    if ((p[i].y > y) != (p[j].y > y) && x < (p[j].x - p[i].x) * (y - p[i].y) / (p[j].y - p[i].y) + p[i].x) {
      inside = !inside;
    }
  }
  return inside;
}

double DistanceToEdges(const std::vector<CPoint>& p, double x, double y) {
  double best = 1e9;
  for (size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) {
    const double dx = p[i].x - p[j].x, dy = p[i].y - p[j].y;
    // The clamp keeps the nearest point on the edge itself and not on its extension. Neighbouring
    // points must differ, or the edge's squared length in the divisor is zero.
    const double t = std::clamp(((x - p[j].x) * dx + (y - p[j].y) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    best = std::min(best, std::hypot(x - (p[j].x + t * dx), y - (p[j].y + t * dy)));
  }
  return best;
}

TEST_F(GeometryTest, AChannelFromAPathHoldsItsInside) {
  // A triangle away from the origin: the channel takes the size of its
  // bounds and the triangle drawn from their corner.
  const std::vector<CPoint> triangle = {CPoint(110, 40), CPoint(170, 55), CPoint(130, 95)};
  TInterfacePtr<CPath> path(Polygon(triangle));
  for (SInt32 depth : {8, 16, 1}) {
    SCOPED_TRACE(testing::Message() << "depth " << depth);
    // The channel starts smaller than the path and full of random bytes, so the call has to both
    // grow it and replace what it held.
    const SInt32 key = MakeChannel(*store, 10, 10, depth, RandomBytes(size_t(RowBytes(10, depth)) * 10, 1), false);
    ASSERT_EQ(0, store->RecreateChannelFromPath(key, path.get()));
    ASSERT_EQ(60, store->GetChannelWidth(key));
    ASSERT_EQ(55, store->GetChannelHeight(key));
    EXPECT_TRUE(store->FindChannel(key)->IsResident());
    const Bytes bytes = ChannelBytes(key);
    const Sampler s{bytes, 60, 55, depth, false};
    // Inside pixels have every bit of the sample set, and the check below allows no value in
    // between, so edges are not smoothed.
    const UInt32 full = depth == 1 ? 1 : (depth == 8 ? 255 : 65535);
    SInt32 inside = 0;
    for (SInt32 y = 0; y < 55; ++y) {
      for (SInt32 x = 0; x < 60; ++x) {
        // Pixels are judged at their centres, moved back to the path's coordinates by the corner
        // of its bounds.
        const double cx = 110 + x + 0.5, cy = 40 + y + 0.5;
        const UInt32 v = s.sample(x, y);
        ASSERT_TRUE(v == 0 || v == full) << x << "," << y;
        inside += v != 0;
        // Pixels well away from the edges are decided by the triangle.
        if (DistanceToEdges(triangle, cx, cy) > 1.0) {
          EXPECT_EQ(InsidePolygon(triangle, cx, cy), v != 0) << x << "," << y;
        }
      }
    }
    // The triangle's area is 1,500 pixels.
    EXPECT_NEAR(1500, inside, 120);

    // The grown channel has a disk area of its size: it survives a trip to
    // disk next to a channel made after it.
    const Bytes neighbour = RandomBytes(4000, 2);
    const SInt32 other = MakeChannel(*store, 4000, 1, 8, neighbour);
    store->VirtualiseChannel(other);
    // Written after its neighbour, so a disk area too small for the grown channel would show as
    // damage to one of the two.
    store->VirtualiseChannel(key);
    EXPECT_EQ(bytes, ChannelBytes(key));
    EXPECT_EQ(neighbour, ChannelBytes(other));
    store->DeleteChannel(other);
  }
}

TEST_F(GeometryTest, APathMatchingTheChannelKeepsItsSizeAndFillsIt) {
  TInterfacePtr<CPath> path(Polygon({CPoint(5, 5), CPoint(25, 5), CPoint(25, 15), CPoint(5, 15)}));
  const SInt32 key = MakeChannel(*store, 20, 10, 8, RandomBytes(200, 3), false);
  // The path's bounds are 20 x 10 like the channel, so it should keep its disk area as well as its
  // size.
  const SInt32 offset = store->GetChannelPositionInStream(key);
  ASSERT_EQ(0, store->RecreateChannelFromPath(key, path.get()));
  EXPECT_EQ(20, store->GetChannelWidth(key));
  EXPECT_EQ(10, store->GetChannelHeight(key));
  EXPECT_EQ(offset, store->GetChannelPositionInStream(key));
  EXPECT_TRUE(store->FindChannel(key)->IsResident());
  EXPECT_EQ(Bytes(200, 255), ChannelBytes(key));

  // Without memory for the channel.
  store->VirtualiseChannel(key);
  // The channel needs 200 bytes and has just left memory, so this limit stops it from being
  // brought back.
  tbtest::FailAllocationsOver(64);
  try {
    store->RecreateChannelFromPath(key, path.get());
    ADD_FAILURE() << "no exception";
  } catch (const CException& e) {
    EXPECT_STREQ("RecreateFromPath insufficient room to hold the channel in memory", e.what());
    EXPECT_EQ(-108, e.error());
  }
  tbtest::FailAllocationsOver(-1);
  EXPECT_EQ(kIEUnknownChannel, store->RecreateChannelFromPath(-1, path.get()));
}

}  // namespace

}  // namespace transform_test
