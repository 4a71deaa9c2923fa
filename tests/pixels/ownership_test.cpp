// The engine ownership guard, the adorner list and the PackBits encoder.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "PixelEngineTestSupport.h"
#include "foundation/CMatrix.h"
#include "pixels/CPixelEngineOwnership.h"
#include "pixels/IPlatformBitMap.h"
#include "pixels/PixelPackBits.h"
#include "toolbox/OSUtils.h"
#include "toolbox/PackBits.h"
#include "toolbox/testing.h"

using enginetest::Planar;
using enginetest::TestEngine;

namespace {

// The yield count and yield hook belong to the toolbox and not to an engine, so they outlast a
// test. They are cleared on both sides to keep one test's hook out of the next.
class OwnershipTest : public ::testing::Test {
protected:
  void SetUp() override { tbtest::Reset(); }
  void TearDown() override { tbtest::Reset(); }
};

TEST_F(OwnershipTest, GuardOwnsAFreeEngineForItsScope) {
  // The inner scope ends the guard before the final checks. A free engine is taken at once, hence
  // no yields, and a critical depth of 0 shows that each entry was matched by an exit.
  TestEngine engine(Planar(kImageModeGrayScale, 1, 4, 4));
  {
    CPixelEngineOwnership guard(&engine);
    EXPECT_EQ(engine.GetOwner(), kOwnerSelf);
  }
  EXPECT_EQ(engine.GetOwner(), kOwnerNone);
  EXPECT_EQ(tbtest::YieldCount(), 0);
  EXPECT_EQ(ThreadCriticalDepth(), 0);
}

// Ownership is a state and not a count. The inner guard accepts an engine that is already
// self-owned, and its destructor frees it although the outer guard is still alive, so code after a
// nested guard no longer holds the engine.
TEST_F(OwnershipTest, NestedGuardDoesNotWaitAndFreesAtItsEnd) {
  TestEngine engine(Planar(kImageModeGrayScale, 1, 4, 4));
  CPixelEngineOwnership outer(&engine);
  {
    CPixelEngineOwnership inner(&engine);
    EXPECT_EQ(engine.GetOwner(), kOwnerSelf);
  }
  EXPECT_EQ(tbtest::YieldCount(), 0);
  EXPECT_EQ(engine.GetOwner(), kOwnerNone) << "the inner guard frees the engine";
}

TEST_F(OwnershipTest, DrawingOwnerHasItsTileRunStoppedFirst) {
  TestEngine engine(Planar(kImageModeGrayScale, 1, 4, 4));
  engine.SetThreadTileCount(12);
  // A change of owner names the expected current owner and succeeds when it matches, so this sets
  // up a drawing in progress on a free engine.
  ASSERT_TRUE(engine.ChangeOwnerShip(kOwnerNone, kOwnerDraw, 0));
  // The drawing lets go at the third yield.
  static TestEngine* drawn;
  static int yields;
  drawn = &engine;
  yields = 0;
  tbtest::SetYieldHook(
      [](void*) {
        if (++yields == 3) drawn->ChangeOwnerShip(kOwnerDraw, kOwnerNone, 0);
      },
      nullptr);
  {
    CPixelEngineOwnership guard(&engine);
    // The guard clears the tile count while waiting, which asks the drawing to stop. It then
    // yields until the engine is free: exactly three yields, with none after the release.
    EXPECT_EQ(engine.GetThreadTileCount(), 0);
    EXPECT_EQ(engine.GetOwner(), kOwnerSelf);
  }
  EXPECT_EQ(yields, 3);
  EXPECT_EQ(engine.GetOwner(), kOwnerNone);
}

// Waiting is bounded. The constructor gives up without throwing and leaves the drawing as owner,
// so a guard's existence does not prove ownership. The destructor must not free an engine the
// guard failed to claim.
TEST_F(OwnershipTest, DrawingOwnerThatNeverLetsGoKeepsTheEngine) {
  TestEngine engine(Planar(kImageModeGrayScale, 1, 4, 4));
  engine.SetThreadTileCount(5);
  ASSERT_TRUE(engine.ChangeOwnerShip(kOwnerNone, kOwnerDraw, 0));
  {
    CPixelEngineOwnership guard(&engine);
    EXPECT_EQ(engine.GetThreadTileCount(), 0);
    EXPECT_EQ(engine.GetOwner(), kOwnerDraw);
  }
  // 101 yields while claiming, one more while releasing.
  EXPECT_EQ(tbtest::YieldCount(), 101 + 1);
  EXPECT_EQ(engine.GetOwner(), kOwnerDraw);
}

TEST_F(OwnershipTest, GuardOfNoEngineDoesNothing) {
  {
    CPixelEngineOwnership guard(nullptr);
    EXPECT_EQ(0, ThreadCriticalDepth());
  }
  EXPECT_EQ(0, tbtest::YieldCount());
  EXPECT_EQ(0, ThreadCriticalDepth());
}

// ---- Adorners ----

class Adorner : public IAdornerObj {
public:
  Adorner(UInt32 flags, std::vector<int>* log, int tag) : mFlags(flags), mLog(log), mTag(tag) {}
  SInt32 QueryInterface(const GUID&, void** out) override {
    *out = nullptr;
    return kInterfaceNotFoundErr;
  }
  SInt32 AddRef() override { return ++refs; }
  SInt32 Release() override {
    // The count is kept in a local because the object may be gone by the time it is returned.
    const SInt32 count = --refs;
    if (count == 0) {
      mLog->push_back(-mTag);
      delete this;
    }
    return count;
  }
  UInt32 GetDrawFlags() override { return mFlags; }
  void Draw(OpaqueGrafPtr*, const CMatrix&, const CRegion*) override { mLog->push_back(mTag); }
  void DrawIntoMatte(const IPlatformBitMap*, IPlatformBitMap* matte) override {
    mLog->push_back(100 + mTag);
    auto* grey = static_cast<CMemoryGreyBitMap*>(matte);
    grey->Pixels()[0] = static_cast<unsigned char>(mTag);
  }
  SInt32 refs = 1;

private:
  ~Adorner() override = default;
  UInt32 mFlags;
  std::vector<int>* mLog;
  int mTag;
};

TEST_F(OwnershipTest, AdornerIdsAndDrawing) {
  // Declared outside the engine's scope, because the engine's destructor releases adorners that
  // still write to the log.
  std::vector<int> log;
  {
    TestEngine engine(Planar(kImageModeGrayScale, 1, 4, 4));
    EXPECT_EQ(engine.GetMatteFromAdorners(nullptr, CRect(0, 0, 4, 4)), nullptr);
    Adorner* first = new Adorner(0x1, &log, 1);
    Adorner* second = new Adorner(0x6, &log, 2);
    const double a = engine.AddAdorner(first);
    const double b = engine.AddAdorner(second);
    // The test gives up its own references, so from here the engine's list keeps both adorners
    // alive. Comparing with second below is valid while that holds.
    first->Release();
    second->Release();
    EXPECT_EQ(b - a, 1.0);
    EXPECT_EQ(engine.GetAdornerCount(), 2);
    EXPECT_EQ(engine.GetAdorner(b), second);
    EXPECT_EQ(engine.GetAdorner(b + 1.0), nullptr);

    const CMatrix identity;
    engine.TellAdornersToDraw(nullptr, identity, nullptr, 0);
    EXPECT_TRUE(log.empty());
    // An adorner draws when its flags share a bit with the mask. 0x4 meets 0x6 alone, while 0x3
    // meets both 0x1 and 0x6, drawn in the order they were added.
    engine.TellAdornersToDraw(nullptr, identity, nullptr, 0x4);
    engine.TellAdornersToDraw(nullptr, identity, nullptr, 0x3);
    EXPECT_EQ(log, (std::vector<int>{2, 1, 2}));

    // Only adorners with flag bit 0 draw into the matte.
    log.clear();
    // The matte has one byte per pixel, 3 * 5 = 15, and belongs to the caller, who releases it.
    // With no adorners the result is null, as checked above.
    IPlatformBitMap* matte = engine.GetMatteFromAdorners(nullptr, CRect(0, 0, 3, 5));
    ASSERT_NE(matte, nullptr);
    EXPECT_EQ(matte->Size(), 15);
    EXPECT_EQ(static_cast<CMemoryGreyBitMap*>(matte)->Pixels()[0], 1);
    matte->Release();
    EXPECT_EQ(log, (std::vector<int>{101}));

    log.clear();
    engine.RemoveAdorner(a);
    // Removing the same id again does nothing, so the log shows a single destruction.
    engine.RemoveAdorner(a);
    EXPECT_EQ(log, (std::vector<int>{-1}));
    EXPECT_EQ(engine.GetAdornerCount(), 1);
  }
  // The engine's list releases the rest when it goes.
  EXPECT_EQ(log, (std::vector<int>{-1, -2}));
}

// ---- PackBits ----

std::vector<unsigned char> Pack(const std::vector<unsigned char>& in) {
  // One byte more than the bound is reserved and marked 0xEE. It is checked before the buffer is
  // cut to the packed length.
  std::vector<unsigned char> out(size_t(pixels::PackBitsBound(SInt64(in.size()))) + 1, 0xEE);
  const SInt32 n = pixels::packbits(in.data(), out.data(), SInt32(in.size()));
  EXPECT_LE(n, pixels::PackBitsBound(SInt64(in.size())));
  EXPECT_EQ(out[size_t(pixels::PackBitsBound(SInt64(in.size())))], 0xEE) << "wrote past the bound";
  out.resize(size_t(n));
  return out;
}

// All packed bytes must be used up as well, so a stray packet at the end fails even when the
// output is right.
std::vector<unsigned char> Unpack(const std::vector<unsigned char>& packed, size_t n) {
  std::vector<unsigned char> out(n);
  size_t consumed = 0;
  EXPECT_TRUE(packbits::Unpack(packed.data(), packed.size(), out.data(), n, &consumed));
  EXPECT_EQ(consumed, packed.size());
  return out;
}

TEST(PackBits, PacketForms) {
  using V = std::vector<unsigned char>;
  // A header of 0xFE repeats the next byte 257 - 254 = 3 times, and a header n up to 0x7F copies n
  // + 1 bytes. Two equal bytes stay literal when other bytes follow.
  EXPECT_EQ(Pack(V{0x61, 0x61, 0x61}), (V{0xFE, 0x61}));
  EXPECT_EQ(Pack(V{0x61, 0x61, 0x62}), (V{0x02, 0x61, 0x61, 0x62}));
  // A run packet holds at most 128 bytes, header 0x81. The remainders of 1, 2 and 3 show where a
  // leftover turns from a literal into a run of its own.
  EXPECT_EQ(Pack(V(129, 0x42)), (V{0x81, 0x42, 0x00, 0x42}));
  EXPECT_EQ(Pack(V(130, 0x42)), (V{0x81, 0x42, 0x01, 0x42, 0x42}));
  EXPECT_EQ(Pack(V(131, 0x42)), (V{0x81, 0x42, 0xFE, 0x42}));
  EXPECT_EQ(Pack(V{0x07}), (V{0x00, 0x07}));
  EXPECT_EQ(Pack(V{}), V{});
  V distinct(128);
  for (int i = 0; i < 128; ++i) distinct[size_t(i)] = static_cast<unsigned char>(i);
  V expected{0x7F};
  expected.insert(expected.end(), distinct.begin(), distinct.end());
  EXPECT_EQ(Pack(distinct), expected);
  unsigned char dummy = 0;
  EXPECT_EQ(pixels::packbits(&dummy, &dummy, -3), 0);
}

TEST(PackBits, LongRowsCountInThirtyTwoBitsAndUnpackToTheInput) {
  // A row whose packed form is beyond a 16-bit count: 40,000 bytes without
  // runs pack to 40,313 bytes, answered as such and not wrapped.
  std::vector<unsigned char> row(40000);
  for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<unsigned char>((i * 37 + i / 256) & 0xFF);
  for (size_t i = 0; i + 1 < row.size(); ++i) {
    if (row[i] == row[i + 1]) row[i + 1] = static_cast<unsigned char>(row[i + 1] + 1);
  }
  const std::vector<unsigned char> packed = Pack(row);
  // Literal packets hold up to 128 bytes, so 40,000 bytes need 312.5 of them, rounded up to 313
  // headers.
  EXPECT_EQ(packed.size(), 40000u + 313u);
  EXPECT_EQ(Unpack(packed, row.size()), row);

  // Mixed runs and literals of every length near the packet limits.
  std::vector<unsigned char> mixed;
  for (int run : {1, 2, 3, 127, 128, 129, 255, 256, 257}) {
    mixed.insert(mixed.end(), size_t(run), static_cast<unsigned char>(run));
    // Between 1 and 7 differing bytes follow each run, so that packets switch from run to literal
    // at varied offsets.
    for (int i = 0; i < run % 7 + 1; ++i) mixed.push_back(static_cast<unsigned char>(200 + i));
  }
  EXPECT_EQ(Unpack(Pack(mixed), mixed.size()), mixed);
}

}  // namespace
