// The path stream ('PT01' with 'CN02' contours, 'CN01' read): byte for byte,
// and the checks on counts read from outside data.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/CException.h"
#include "foundation/LDataStream.h"
#include "foundation/LHandleStream.h"
#include "paths/CPath.h"
#include "toolbox/testing.h"

namespace {

// Builds the expected bytes of a record by hand, big-endian.
class Bytes {
public:
  Bytes& tag(const char* t) {
    // Takes exactly four characters and no terminating zero, so the argument must hold at least
    // four.
    b.insert(b.end(), t, t + 4);
    return *this;
  }
  Bytes& u32(uint32_t v) {
    // Most significant byte first: 0x01020304 is pushed as 01, 02, 03, 04. A negative count is
    // written as its two's complement, so 0xFFFFFFFE stands for -2.
    for (int i = 3; i >= 0; --i) b.push_back(uint8_t(v >> (8 * i)));
    return *this;
  }
  Bytes& f64(double d) {
    uint64_t v;
    // Copies the bit pattern into an integer, so the shifts below give big-endian order whatever
    // the byte order of the host.
    std::memcpy(&v, &d, 8);
    for (int i = 7; i >= 0; --i) b.push_back(uint8_t(v >> (8 * i)));
    return *this;
  }
  Bytes& u8(uint8_t v) {
    b.push_back(v);
    return *this;
  }
  // One segment record is 53 bytes: six doubles (48), the kind (4) and a flag byte (1).
  Bytes& seg(double x0, double y0, double x1, double y1, double x2, double y2, uint32_t kind, uint8_t flag) {
    return f64(x0).f64(y0).f64(x1).f64(y1).f64(x2).f64(y2).u32(kind).u8(flag);
  }
  std::vector<uint8_t> b;
};

std::vector<uint8_t> Written(const CPath& p) {
  LHandleStream s(LStream::kBigEndian);
  p.write(&s);
  const Handle h = s.GetSysHandle();
  // Copied into a vector so that the result outlives the local stream.
  return std::vector<uint8_t>(reinterpret_cast<uint8_t*>(*h), reinterpret_cast<uint8_t*>(*h) + s.GetLength());
}

class PathStream : public ::testing::Test {
protected:
  void SetUp() override { tbtest::Reset(); }
};

TEST_F(PathStream, EmptyPathIs39Bytes) {
  CPath p;
  Bytes e;
  // 4 + 4 + 16 + 12 + 3 bytes make the 39.
  e.tag("PT01").u32(0).f64(0).f64(0).u32(0).u32(16).u32(3).u8(0).u8(0).u8(0);
  EXPECT_EQ(Written(p), e.b);
  EXPECT_EQ(e.b.size(), 39u);
}

TEST_F(PathStream, ClosedTriangleByteForByte) {
  CPath p;
  p.MoveTo(10, 20);
  p.LineTo(30, 20);
  p.CloseSubPath();
  p.EndPath();
  Bytes e;
  e.tag("PT01").u32(1);
  e.tag("CN02").u32(3);
  e.seg(10, 20, 0, 0, 0, 0, 3, 0);
  // Points after the start point are stored relative to it: (30, 20) less (10, 20) gives (20, 0).
  e.seg(20, 0, 0, 0, 0, 0, 1, 0);
  // The line added by CloseSubPath ends on the start point, so its offset is (0, 0).
  e.seg(0, 0, 0, 0, 0, 0, 1, 0);
  // The four doubles are the bounds in the order lowest y, lowest x, highest y, highest x. The
  // last two bytes are the closed flag and the closed-by-force flag.
  e.u32(0).f64(20).f64(10).f64(20).f64(30).u32(0).u8(1).u8(1);
  e.f64(10).f64(20).u32(0).u32(16).u32(3).u8(0).u8(0).u8(1);
  const auto got = Written(p);
  EXPECT_EQ(got, e.b);
  // A contour adds 50 bytes around its segments (8 for tag and count, 42 after the segments), so
  // the total is 39 + 50 + 159 = 248.
  EXPECT_EQ(got.size(), 39u + 50u + 3u * 53u);
}

TEST_F(PathStream, ReadBackWritesTheSameBytes) {
  CPath p;
  p.MoveTo(-3.25, 7.5);
  p.CurveTo(1, 2, 3, 4, 5, 6, true);
  p.QuadTo(9, 9, 12, -4);
  p.CloseSubPath();
  p.MoveTo(100, 100);
  p.LineTo(150, 120);
  p.SetEvenOdd(true);
  p.SetCurveTolerance(7);
  // The result is dropped. The call has to come before the write, so that the winding compared at
  // the end is the one in the record.
  p.GetContour(0)->GetWinding();
  const auto first = Written(p);

  LDataStream in(const_cast<uint8_t*>(first.data()), SInt32(first.size()), LStream::kBigEndian);
  CPath q;
  q.read(&in);
  // The reader must consume the whole record and nothing past it.
  EXPECT_EQ(in.GetMarker(), SInt32(first.size()));
  EXPECT_EQ(Written(q), first);
  EXPECT_TRUE(q.IsEvenOdd());
  EXPECT_EQ(q.GetCurveTolerance(), 7);
  EXPECT_EQ(q.GetContour(0)->StoredWinding(), p.GetContour(0)->StoredWinding());
  // Segments read back hold three points each.
  EXPECT_EQ(q.GetContour(1)->vertices().size(), 6u);
  // Drawing continues relative to the last start point.
  q.LineTo(160, 100);
  // 160 less the start point's 100 gives 60, so the start point was restored along with the
  // contours.
  EXPECT_EQ(q.GetContourSegment(1, 2)->X0(), 60);
}

TEST_F(PathStream, OldContourRecordHasNoClosedByForceByte) {
  Bytes e;
  e.tag("PT01").u32(2);
  e.tag("CN01").u32(1).seg(4, 5, 0, 0, 0, 0, 3, 0);
  // One flag byte ends a CN01 record. A reader expecting a second would swallow the 'C' of the
  // next tag and fail there.
  e.u32(0).f64(5).f64(4).f64(5).f64(4).u32(0).u8(1);
  e.tag("CN02").u32(1).seg(8, 9, 0, 0, 0, 0, 3, 0);
  e.u32(0).f64(9).f64(8).f64(9).f64(8).u32(0).u8(1).u8(1);
  e.f64(8).f64(9).u32(0).u32(16).u32(3).u8(0).u8(0).u8(0);
  LDataStream in(e.b.data(), SInt32(e.b.size()), LStream::kBigEndian);
  CPath q;
  q.read(&in);
  ASSERT_EQ(q.GetNumContours(), 2);
  EXPECT_FALSE(q.GetContour(0)->ClosedByForce());
  EXPECT_TRUE(q.GetContour(0)->IsClosed());
  EXPECT_TRUE(q.GetContour(1)->ClosedByForce());
  EXPECT_EQ(q.GetContourSegment(1, 0)->X0(), 8);
  EXPECT_EQ(in.GetMarker(), SInt32(e.b.size()));
}

TEST_F(PathStream, WrongTagsThrowAndKeepWhatWasThere) {
  CPath q;
  q.MoveTo(1, 1);
  q.LineTo(2, 2);
  Bytes bad;
  bad.tag("PT02").u32(0).f64(0).f64(0);
  LDataStream in(bad.b.data(), SInt32(bad.b.size()), LStream::kBigEndian);
  try {
    q.read(&in);
    FAIL();
  } catch (const CException& e) {
    EXPECT_STREQ(e.what(), "CPath::read version control failed");
  }
  // Tag and contour count are both consumed before the version check throws, hence 4 + 4.
  EXPECT_EQ(in.GetMarker(), 8);
  // The old contours may be dropped only after the tag has been accepted.
  EXPECT_EQ(q.GetNumContours(), 1);

  // The second contour's tag is wrong: the first stays.
  Bytes two;
  two.tag("PT01").u32(2);
  two.tag("CN02").u32(1).seg(4, 5, 0, 0, 0, 0, 3, 0);
  two.u32(0).f64(5).f64(4).f64(5).f64(4).u32(0).u8(1).u8(0);
  two.tag("CN03").u32(0).u32(0).f64(0).f64(0).f64(0).f64(0).u32(0).u8(0).u8(0);
  two.f64(0).f64(0).u32(0).u32(16).u32(3).u8(0).u8(0).u8(0);
  LDataStream in2(two.b.data(), SInt32(two.b.size()), LStream::kBigEndian);
  CPath r;
  try {
    r.read(&in2);
    FAIL();
  } catch (const CException& e) {
    EXPECT_STREQ(e.what(), "Contour::read version check failure");
  }
  EXPECT_EQ(r.GetNumContours(), 1);
}

TEST_F(PathStream, CountsBeyondTheDataFailCleanly) {
  struct Case {
    const char* name;
    Bytes bytes;
  };
  std::vector<Case> cases;
  {
    Bytes b;
    b.tag("PT01").u32(0x7FFFFFFF).f64(0);
    cases.push_back({"huge contour count", b});
  }
  {
    Bytes b;
    // The segment count must throw even if taken as signed, where it is -1. A negative contour
    // count, tested at the end, is accepted instead.
    b.tag("PT01").u32(1).tag("CN02").u32(0xFFFFFFFF).f64(0);
    cases.push_back({"huge segment count", b});
  }
  {
    Bytes b;
    b.tag("PT01").u32(1).tag("CN02").u32(2).seg(0, 0, 0, 0, 0, 0, 3, 0);
    cases.push_back({"segments cut short", b});
  }
  {
    // 30,000 segments are within the bytes but would need 90,000 points.
    Bytes b;
    b.tag("PT01").u32(1).tag("CN02").u32(30000);
    // The 100 spare bytes cover the 42 that end the contour and the 31 that end the path, so
    // running out of data can't be what throws.
    b.b.resize(b.b.size() + 30000 * 53 + 100, 0);
    cases.push_back({"more points than a contour holds", b});
  }
  {
    Bytes b;
    b.tag("PT01").u32(1).tag("CN02").u32(1).seg(0, 0, 0, 0, 0, 0, 9, 0);
    // Padding again, so that the kind 9 is the only reason to fail.
    b.b.resize(b.b.size() + 100, 0);
    cases.push_back({"unknown segment kind", b});
  }
  for (auto& c : cases) {
    LDataStream in(c.bytes.b.data(), SInt32(c.bytes.b.size()), LStream::kBigEndian);
    CPath q;
    q.MoveTo(1, 2);
    EXPECT_THROW(q.read(&in), CException) << c.name;
    // Either the old contour or one partly read may remain, so only an upper limit is checked.
    EXPECT_LE(q.GetNumContours(), 1) << c.name;
  }
  // A negative count reads no contour.
  Bytes neg;
  neg.tag("PT01").u32(0xFFFFFFFE).f64(1).f64(2).u32(0).u32(16).u32(3).u8(0).u8(0).u8(0);
  LDataStream in(neg.b.data(), SInt32(neg.b.size()), LStream::kBigEndian);
  CPath q;
  q.MoveTo(5, 5);
  q.read(&in);
  // The contour from MoveTo is gone: a count of -2 still replaces the old content.
  EXPECT_EQ(q.GetNumContours(), 0);
}

}  // namespace
