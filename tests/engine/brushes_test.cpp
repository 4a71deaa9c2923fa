// Brush files: the list of computed and sampled brushes, skipped kinds,
// PackBits rows, and refusals of bad records.
#include <gtest/gtest.h>

#include <vector>

#include "engine/Brushes.h"
#include "engine/CPrivateImageEngine.h"
#include "foundation/CException.h"
#include "foundation/LDataStream.h"

namespace {

struct Writer {
  std::vector<unsigned char> b;
  Writer& u8(UInt32 v) { b.push_back(UInt8(v)); return *this; }
  Writer& s16(SInt32 v) { u8(UInt32(v) >> 8); return u8(UInt32(v)); }
  Writer& s32(SInt32 v) { s16(SInt32(UInt32(v) >> 16)); return s16(SInt32(UInt32(v) & 0xFFFF)); }
  Writer& bytes(std::vector<unsigned char> v) { b.insert(b.end(), v.begin(), v.end()); return *this; }
};

// A sampled record's fields up to and including the compression byte.
Writer& Sampled(Writer& w, SInt32 size, SInt32 top, SInt32 left, SInt32 bottom, SInt32 right, SInt32 compression) {
  w.s16(2).s32(size).s32(0).s16(25).u8(1);
  w.s16(top).s16(left).s16(bottom).s16(right);
  w.s32(top).s32(left).s32(bottom).s32(right);
  return w.s16(8).u8(UInt32(compression));
}

SInt16 Load(std::vector<unsigned char>& bytes, BrushList& list) {
  LDataStream s(bytes.data(), SInt32(bytes.size()), LStream::kBigEndian);
  return LoadBrushList(s, list);
}

}  // namespace

TEST(Brushes, CountZeroAndSkippedKinds) {
  BrushList list;
  Writer empty;
  empty.s16(1).s16(0);
  EXPECT_EQ(Load(empty.b, list), 0);
  EXPECT_TRUE(list.empty());

  // A kind-3 record of 20 bytes is skipped whole; the computed record after
  // it is read.
  Writer w;
  w.s16(2).s16(2);
  w.s16(3).s32(20).bytes(std::vector<unsigned char>(20, 0xEE));
  w.s16(1).s32(14).s32(0).s16(25).s16(30).s16(90).s16(-45).s16(100);
  ASSERT_EQ(Load(w.b, list), 2);
  ASSERT_EQ(list.size(), 1u);
  auto* c = dynamic_cast<ComputedBrushComponent*>(list[0].get());
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->GetBrushType(), 1);
  EXPECT_EQ(c->GetSize(), 14);
  EXPECT_EQ(c->mSpacing, 25);
  EXPECT_EQ(c->mDiameter, 30);
  EXPECT_EQ(c->mRoundness, 90);
  EXPECT_EQ(c->mAngle, -45);
  EXPECT_EQ(c->mHardness, 100);
  // Loading appends.
  Writer again;
  again.s16(1).s16(1).s16(1).s32(14).s32(0).s16(1).s16(2).s16(3).s16(4).s16(5);
  EXPECT_EQ(Load(again.b, list), 1);
  EXPECT_EQ(list.size(), 2u);
}

TEST(Brushes, SampledBitmapsRawAndPacked) {
  BrushList list;
  Writer w;
  w.s16(2).s16(2);
  // Raw: bounds (0, 0, 2, 20): two rows of 20 bytes, kept 32 bytes apart.
  Sampled(w, 0, 0, 0, 2, 20, 0);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 20; ++x) w.u8(UInt32(y * 100 + x));
  // PackBits: one row of 4 from FD 07, one row of 4 from literals.
  Sampled(w, 0, 0, 0, 2, 4, 1);
  w.s16(2).s16(5).bytes({0xFD, 0x07}).bytes({0x03, 1, 2, 3, 4});
  ASSERT_EQ(Load(w.b, list), 2);
  ASSERT_EQ(list.size(), 2u);
  auto* raw = dynamic_cast<SampledBrushComponent*>(list[0].get());
  ASSERT_NE(raw, nullptr);
  EXPECT_EQ(raw->Width(), 20);
  EXPECT_EQ(raw->Height(), 2);
  EXPECT_EQ(raw->RowBytes(), 32);
  EXPECT_EQ(raw->mSpacing, 25);
  EXPECT_EQ(raw->mDepth, 8);
  EXPECT_EQ(raw->Bitmap()[19], 19);
  EXPECT_EQ(raw->Bitmap()[32], 100);
  EXPECT_EQ(raw->Bitmap()[32 + 19], 119);
  auto* packed = dynamic_cast<SampledBrushComponent*>(list[1].get());
  ASSERT_NE(packed, nullptr);
  const unsigned char* p = packed->Bitmap();
  EXPECT_EQ(std::vector<unsigned char>(p, p + 4), (std::vector<unsigned char>{7, 7, 7, 7}));
  EXPECT_EQ(std::vector<unsigned char>(p + 16, p + 20), (std::vector<unsigned char>{1, 2, 3, 4}));
}

TEST(Brushes, BadRecordsAreRefusedKeepingTheBrushesBefore) {
  struct Case {
    const char* what;
    std::vector<unsigned char> record;
  };
  std::vector<Case> cases;
  {
    Writer w;
    Sampled(w, 0, 0, 0, 2, 4, 2);
    cases.push_back({"compression 2", w.b});
  }
  {
    Writer w;
    Sampled(w, 0, 5, 0, 2, 4, 0);  // bottom above top
    cases.push_back({"reversed bounds", w.b});
  }
  {
    Writer w;
    Sampled(w, 0, 0, 0, 0x7FFFFFFF, 0x7FFFFFFF, 0);
    cases.push_back({"outsized bounds", w.b});
  }
  {
    Writer w;
    Sampled(w, 0, 0, 0, 1, 4, 1);
    w.s16(2).bytes({0xF9, 0x07});  // eight bytes into a row of four
    cases.push_back({"run past the row", w.b});
  }
  {
    Writer w;
    Sampled(w, 0, 0, 0, 1000, 1000, 0);  // rows that are not in the stream
    cases.push_back({"raw rows missing", w.b});
  }
  {
    Writer w;
    w.s16(3).s32(-5);
    cases.push_back({"negative size of a skipped kind", w.b});
  }
  for (const Case& c : cases) {
    Writer w;
    w.s16(2).s16(2).s16(1).s32(14).s32(0).s16(1).s16(2).s16(3).s16(4).s16(5).bytes(c.record);
    BrushList list;
    EXPECT_THROW(Load(w.b, list), CException) << c.what;
    EXPECT_EQ(list.size(), 1u) << c.what;
  }
}

TEST(Brushes, EngineKeepsItsListAndPatterns) {
  CImageEngine engine;
  Writer w;
  w.s16(1).s16(1).s16(1).s32(14).s32(0).s16(1).s16(2).s16(3).s16(4).s16(5);
  LDataStream s(w.b.data(), SInt32(w.b.size()), LStream::kBigEndian);
  EXPECT_EQ(engine.LoadBrushes(s), 1);
  LDataStream again(w.b.data(), SInt32(w.b.size()), LStream::kBigEndian);
  EXPECT_EQ(engine.LoadBrushes(again), 1);
  EXPECT_EQ(engine.GetBrushes().size(), 2u);
  engine.ClearBrushes();
  EXPECT_TRUE(engine.GetBrushes().empty());
  // The engine is a pattern store.
  engine.StorePattern(L"P", "p", nullptr);
  EXPECT_EQ(engine.CountPatterns(), 1);
  // A blur of radius 1 reaches 3 pixels, one of 0 none.
  EXPECT_EQ(CPrivateImageEngine::blur_margin(1.0), 3);
  EXPECT_EQ(CPrivateImageEngine::blur_margin(0.0), 0);
}
