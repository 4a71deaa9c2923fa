// Channel residency under memory pressure: channels moved to the disk cache
// and brought back with identical bytes, failures of memory and of the
// cache file, the purge and its order, the purge hook, work buffers, the
// scoped sampler and the rectangle copies.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <random>
#include <thread>
#include <vector>

#include "ChannelTestSupport.h"
#include "channels/SChannelCacheInfo.h"
#include "channels/ScratchObj.h"
#include "channels/channelCache.h"
#include "foundation/CException.h"
#include "foundation/MemoryServices.h"
#include "toolbox/testing.h"

namespace {

using chantest::Bytes;
using chantest::Pattern;

class ResidencyTest : public chantest::StoreFixture {
protected:
  // A resident 8-bit channel holding a pattern.
  SInt32 Filled(SInt32 width, SInt32 height, UInt32 seed, bool inMemory = true) {
    const SInt32 key = store->NewChannel(width, height, 8, 0, 0, 0, inMemory, false);
    const Bytes data = Pattern(size_t(width) * size_t(height), seed);
    EXPECT_EQ(kIENoError, store->WriteToChannel(key, 0, SInt32(data.size()), data.data()));
    return key;
  }
  SChannelCacheInfo& C(SInt32 key) { return *store->FindChannel(key); }
};

TEST_F(ResidencyTest, AVirtualisedChannelComesBackWithIdenticalBytes) {
  const SInt32 key = Filled(100, 50, 3);
  const Bytes data = Pattern(5000, 3);
  SChannelCacheInfo& c = C(key);
  ASSERT_TRUE(c.IsResident());
  ASSERT_TRUE(c.IsDirty());
  EXPECT_EQ(5000, store->VirtualiseChannel(key));
  EXPECT_FALSE(c.IsResident());
  EXPECT_FALSE(c.IsDirty());
  // The bytes are in the channel's area of the file.
  EXPECT_EQ(data, FileBytes(c.GetOffset(), 5000));
  EXPECT_TRUE(c.UnVirtualise(SChannelCacheInfo::kUnVirtualiseSystemMemory));
  EXPECT_TRUE(c.IsResident());
  EXPECT_FALSE(c.IsDirty());
  EXPECT_EQ(data, ChannelBytes(key));
  EXPECT_EQ(0, store->VirtualiseChannel(12345));  // unknown key
}

TEST_F(ResidencyTest, ACleanChannelIsFreedWithoutWritingAndALockedOneStays) {
  const SInt32 key = Filled(64, 64, 5);
  SChannelCacheInfo& c = C(key);
  ASSERT_EQ(4096, c.Virtualise());
  ASSERT_TRUE(c.UnVirtualise(0));
  store->Faulty().writesBeforeFailure = 0;  // any write would fail now
  EXPECT_EQ(4096, c.Virtualise());
  EXPECT_FALSE(c.IsResident());
  store->Faulty().writesBeforeFailure = -1;

  ASSERT_TRUE(c.UnVirtualise(0));
  c.lock(true);
  EXPECT_EQ(0, c.Virtualise());
  EXPECT_EQ(0, store->Purge(1 << 20, false));
  EXPECT_TRUE(c.IsResident());
  c.lock(false);
  EXPECT_EQ(4096, c.Virtualise());
}

TEST_F(ResidencyTest, AFailedWriteOutLeavesTheChannelResidentAndDirty) {
  const SInt32 key = Filled(80, 10, 9);
  SChannelCacheInfo& c = C(key);
  store->Faulty().writesBeforeFailure = 0;
  EXPECT_THROW(c.Virtualise(), CException);
  EXPECT_TRUE(c.IsResident());
  EXPECT_TRUE(c.IsDirty());
  EXPECT_FALSE(c.IsLocked());
  // A purge goes on past a channel it cannot write out.
  EXPECT_EQ(0, store->Purge(800, false));
  EXPECT_TRUE(c.IsResident());
  store->Faulty().writesBeforeFailure = -1;
  EXPECT_EQ(800, store->Purge(800, false));
  EXPECT_EQ(Pattern(800, 9), ChannelBytes(key));
}

TEST_F(ResidencyTest, AFailedReadBackLeavesTheChannelOnDisk) {
  const SInt32 key = Filled(30, 30, 4);
  SChannelCacheInfo& c = C(key);
  ASSERT_EQ(900, c.Virtualise());
  store->Faulty().readsBeforeFailure = 0;
  EXPECT_THROW(c.UnVirtualise(4), CException);
  EXPECT_FALSE(c.IsResident());
  store->Faulty().readsBeforeFailure = -1;
  EXPECT_TRUE(c.UnVirtualise(4));
  EXPECT_EQ(Pattern(900, 4), ChannelBytes(key));
}

TEST_F(ResidencyTest, WithoutMemoryChannelsWorkOnTheirDiskAreas) {
  const SInt32 key = Filled(40, 20, 11);
  ASSERT_EQ(800, store->VirtualiseChannel(key));
  SChannelCacheInfo& c = C(key);
  tbtest::FailAllAllocations(true);
  EXPECT_FALSE(c.UnVirtualise(SChannelCacheInfo::kUnVirtualiseSystemMemory));
  EXPECT_EQ(nullptr, store->GetChannel(key));
  EXPECT_FALSE(c.IsResident());
  // Reads and writes go to the file.
  Bytes row(40, 0x5A);
  EXPECT_EQ(kIENoError, store->SetChannelFromRect(row.data(), 40, 40, CRect(3, 0, 4, 40), key, false));
  EXPECT_EQ(row, FileBytes(c.GetOffset() + 120, 40));
  Bytes expected = Pattern(800, 11);
  std::fill(expected.begin() + 120, expected.begin() + 160, 0x5A);
  EXPECT_EQ(expected, ChannelBytes(key, true));
  tbtest::FailAllAllocations(false);
  EXPECT_TRUE(c.UnVirtualise(0));
  EXPECT_EQ(expected, ChannelBytes(key));
}

TEST_F(ResidencyTest, AChannelThatCannotBeFilledIsNotRegistered) {
  store->NewChannel(10, 10, 8, 0, 0, 0, false, false);
  const auto areas = store->ScratchAreas();
  const SInt32 count = store->ChannelCount();
  store->Faulty().writesBeforeFailure = 0;
  try {
    store->NewChannel(100, 100, 8, 0, 0, 0, false, false);
    FAIL() << "an unfilled channel was made";
  } catch (const CException& e) {
    EXPECT_NE(nullptr, std::strstr(e.what(), "could not fill"));
  }
  // Also when memory for the channel was asked and not had.
  tbtest::FailAllAllocations(true);
  EXPECT_THROW(store->NewChannel(100, 100, 8, 0, 0, 0, true, false), CException);
  tbtest::FailAllAllocations(false);
  store->Faulty().writesBeforeFailure = -1;
  EXPECT_EQ(count, store->ChannelCount());
  EXPECT_EQ(areas, store->ScratchAreas());
}

TEST_F(ResidencyTest, BringingAChannelInPurgesOthersWhenMemoryIsShort) {
  const SInt32 a = Filled(50, 50, 1);
  const SInt32 b = Filled(50, 50, 2);
  ASSERT_EQ(2500, store->VirtualiseChannel(b));
  UsePurgeHook();
  tbtest::FailNthAllocation(1);
  const auto held = store->GetChannel(b);
  ASSERT_NE(nullptr, held);
  EXPECT_EQ(1, chantest::PurgeCalls());
  EXPECT_FALSE(C(a).IsResident());  // purged to make room
  EXPECT_TRUE(C(b).IsResident());
  EXPECT_EQ(Pattern(2500, 1), ChannelBytes(a));
  EXPECT_EQ(0, std::memcmp(Pattern(2500, 2).data(), held->address(), 2500));
  // A handed-out block may be written through: the channel counts as changed.
  EXPECT_TRUE(C(b).IsDirty());
}

TEST_F(ResidencyTest, AHandedOutBlockStaysUntilItsHolderLetsItGo) {
  // The block of a channel handed out stays in memory, at its address, for
  // as long as the caller holds it: neither the channel's own move out nor
  // a purge of the store (as an allocation on another thread may start)
  // takes it away.  Written through, it reaches the disk area once it is
  // let go and the channel moves out.
  const SInt32 key = Filled(60, 40, 5, false);
  ASSERT_FALSE(C(key).IsResident());
  auto held = store->GetChannel(key);
  ASSERT_NE(nullptr, held);
  unsigned char* address = held->address();
  ASSERT_NE(nullptr, address);
  EXPECT_EQ(0, C(key).Virtualise());
  EXPECT_EQ(0, store->Purge(1 << 30, false));
  std::thread purger([&] { store->Purge(1 << 30, false); });
  purger.join();
  EXPECT_TRUE(C(key).IsResident());
  EXPECT_EQ(0, std::memcmp(Pattern(2400, 5).data(), address, 2400));
  std::memset(address, 0x3C, 2400);
  held.reset();
  EXPECT_EQ(2400, C(key).Virtualise());
  EXPECT_EQ(Bytes(2400, 0x3C), FileBytes(C(key).GetOffset(), 2400));
}

TEST_F(ResidencyTest, PurgeStopsOnceEnoughIsFreedAndTakesKeysInOrder) {
  std::map<SInt32, UInt32> seeds;
  for (UInt32 i = 0; i < 4; ++i) seeds[Filled(100, 10, i)] = i;
  std::vector<SInt32> keys;
  for (const auto& entry : seeds) keys.push_back(entry.first);
  EXPECT_EQ(0, store->Purge(0, false));
  EXPECT_EQ(4000, store->BytesInMemory());
  EXPECT_EQ(2000, store->Purge(1001, true));  // two channels, lowest keys first
  EXPECT_FALSE(C(keys[0]).IsResident());
  EXPECT_FALSE(C(keys[1]).IsResident());
  EXPECT_TRUE(C(keys[2]).IsResident());
  EXPECT_TRUE(C(keys[3]).IsResident());
  EXPECT_EQ(2000, store->BytesInHeap());
  for (const auto& [key, seed] : seeds) EXPECT_EQ(Pattern(1000, seed), ChannelBytes(key)) << seed;
}

// The memory model is decided by the first block any thread takes: threads
// that take their first blocks at once decide it without a race (the
// ThreadSanitizer tree reports one otherwise) and alike.
TEST_F(ResidencyTest, ThreadsTakingTheirFirstBlocksAtOnceDecideTheMemoryModelAlike) {
  const bool heap = UseMalloc();
  for (int round = 0; round < 20; ++round) {
    mem::SetMemoryModelForTesting(mem::kMemoryModelUndecided);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    std::atomic<int> taken{0};
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([&] {
        ready.fetch_add(1);
        while (ready.load() < 4) std::this_thread::yield();
        bool temporary = false;
        void* block = mem::GetNewHandle(64, temporary, false);
        if (block != nullptr) taken.fetch_add(1);
        mem::DisposeVHandle(block);
      });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(taken.load(), 4);
    EXPECT_EQ(UseMalloc(), heap);
  }
}

// Blocks from system temporary memory exist only in the handle model of
// the memory services, where the memory figures decide where a block comes
// from.
class HandleModelResidencyTest : public ResidencyTest {
protected:
  void SetUp() override {
    ResidencyTest::SetUp();
    mem::SetMemoryModelForTesting(mem::kMemoryModelHandle);
  }
  void TearDown() override {
    store.reset();  // its blocks belong to the handle model
    mem::SetMemoryModelForTesting(mem::kMemoryModelUndecided);
    ResidencyTest::TearDown();
  }
  void HeapOnly() {
    tbtest::SetMaxMem(64 << 20);
    tbtest::SetTempMaxMem(0);
  }
  void TemporaryOnly() {
    tbtest::SetMaxMem(0);
    tbtest::SetTempMaxMem(64 << 20);
  }
};

TEST_F(HandleModelResidencyTest, HeapBlocksArePurgedBeforeSystemMemoryInKeyOrder) {
  HeapOnly();
  std::vector<SInt32> heap = {Filled(100, 10, 1), Filled(100, 10, 2)};
  TemporaryOnly();
  std::vector<SInt32> temp = {Filled(100, 10, 3), Filled(100, 10, 4)};
  for (SInt32 k : heap) ASSERT_FALSE(C(k).InSystemMemory());
  for (SInt32 k : temp) ASSERT_TRUE(C(k).InSystemMemory());
  EXPECT_EQ(2000, store->BytesInHeap());
  EXPECT_EQ(4000, store->BytesInMemory());

  // Heap only: the system-memory channels are never touched.
  EXPECT_EQ(2000, store->Purge(1 << 20, true));
  for (SInt32 k : temp) EXPECT_TRUE(C(k).IsResident());
  // Otherwise they go too, but only as far as the need asks.
  EXPECT_EQ(1000, store->Purge(1, false));
  std::sort(temp.begin(), temp.end());
  EXPECT_FALSE(C(temp[0]).IsResident());
  EXPECT_TRUE(C(temp[1]).IsResident());
  for (UInt32 i = 0; i < 2; ++i) EXPECT_EQ(Pattern(1000, i + 1), ChannelBytes(heap[i]));
}

TEST_F(HandleModelResidencyTest, SwitchOutWritesSystemMemoryChannelsEvenWhenClean) {
  HeapOnly();
  const SInt32 h = Filled(20, 20, 1);
  TemporaryOnly();
  const SInt32 t = Filled(20, 20, 2);
  ASSERT_EQ(400, C(t).Virtualise());
  ASSERT_TRUE(C(t).UnVirtualise(SChannelCacheInfo::kUnVirtualiseSystemMemory));
  ASSERT_TRUE(C(t).InSystemMemory());
  ASSERT_FALSE(C(t).IsDirty());
  store->Faulty().writeCalls = 0;
  store->PurgeSystemHandles();
  EXPECT_EQ(1, store->Faulty().writeCalls);
  EXPECT_FALSE(C(t).IsResident());
  EXPECT_TRUE(C(h).IsResident());
  EXPECT_EQ(Pattern(400, 2), ChannelBytes(t));
}

TEST_F(HandleModelResidencyTest, MemoryFiguresKeepChannelsOnDisk) {
  tbtest::SetMaxMem(0);
  tbtest::SetTempMaxMem(0);
  const SInt32 key = store->NewChannel(30, 30, 8, 0, 0, 0, true, false);
  EXPECT_FALSE(C(key).IsResident());
  EXPECT_EQ(Bytes(900, 0xFF), ChannelBytes(key, true));
  EXPECT_FALSE(C(key).UnVirtualise(4));
  // Temporary memory is used only when the caller allows it.
  tbtest::SetTempMaxMem(1 << 20);
  EXPECT_FALSE(C(key).UnVirtualise(0));
  EXPECT_TRUE(C(key).UnVirtualise(4));
  EXPECT_TRUE(C(key).InSystemMemory());
}

TEST(ApplyForMemTest, CapsAndHalvesItsBuffer) {
  tbtest::Reset();
  SInt32 size = 2000000;
  unsigned char* buffer = ApplyForMem(size);
  EXPECT_NE(nullptr, buffer);
  EXPECT_EQ(524288, size);
  mem::free(buffer);
  size = 0;
  EXPECT_EQ(nullptr, ApplyForMem(size));
  size = -5;
  EXPECT_EQ(nullptr, ApplyForMem(size));
  EXPECT_EQ(0, size);
  tbtest::FailAllocationsOver(100000);
  size = 524288;
  buffer = ApplyForMem(size);
  EXPECT_EQ(65536, size);
  mem::free(buffer);
  tbtest::FailAllAllocations(true);
  size = 1000;
  EXPECT_EQ(nullptr, ApplyForMem(size));
  EXPECT_EQ(0, size);
  tbtest::Reset();
}

TEST_F(ResidencyTest, TheSamplerInterpolatesInMemoryAndReadsRowsFromDisk) {
  const SInt32 key = store->NewChannel(100, 100, 8, 0, 0, 0, true, false);
  Bytes data(10000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = UInt8(i % 251);
  store->WriteToChannel(key, 0, 10000, data.data());
  SChannelCacheInfo& c = C(key);
  {
    channelCache cache(&c);
    ASSERT_TRUE(cache.IsResident());
    EXPECT_TRUE(c.IsLocked());
    EXPECT_EQ(0, c.Virtualise());  // pinned
    EXPECT_EQ(data[5 * 100 + 7], cache.fetch(7, 5));
    // Bytes 10 and 11 of row 0 are 10 and 11; between them 10.5 truncates.
    EXPECT_EQ(10, cache.fetch(10.5, 0));
    // Halfway between rows 0 and 1 of column 10: (10 + 110) / 2.
    EXPECT_EQ(60, cache.fetch(10, 0.5));
  }
  EXPECT_FALSE(c.IsLocked());
  c.lock(true);
  { channelCache cache(&c); }
  EXPECT_TRUE(c.IsLocked());  // locked before, locked after
  c.lock(false);

  // On disk: the nearest byte, each row read once.
  ASSERT_EQ(10000, c.Virtualise());
  tbtest::FailAllocationsOver(5000);
  {
    channelCache cache(&c);
    ASSERT_FALSE(cache.IsResident());
    EXPECT_EQ(data[42 * 100 + 17], cache.fetch(17.9, 42.7));
    store->Faulty().readCalls = 0;
    EXPECT_EQ(data[42 * 100 + 99], cache.fetch(99, 42));
    EXPECT_EQ(0, store->Faulty().readCalls);
    EXPECT_EQ(1, cache.RowsHeld());
    // Short of memory for a second row, the first row's buffer is taken over.
    tbtest::FailNthAllocation(1);
    EXPECT_EQ(data[60 * 100 + 3], cache.fetch(3, 60));
    EXPECT_EQ(1, cache.RowsHeld());
    cache.clear();
    EXPECT_EQ(0, cache.RowsHeld());
  }
  tbtest::FailAllocationsOver(-1);
}

TEST_F(ResidencyTest, RectangleCopiesTakeWholeBytes) {
  // A 1-bit channel 40 pixels (5 bytes) wide: column 12 lies in byte 1.
  const SInt32 key = store->NewChannel(40, 6, 1, 0, 0, 0, true, false);
  const Bytes data = Pattern(30, 8);
  store->WriteToChannel(key, 0, 30, data.data());
  SChannelCacheInfo& c = C(key);

  bool temporary = false;
  void* block = mem::GetNewHandle(64, temporary, false);
  mem::Memset(block, 0xEE);
  // Rows 2..4, columns 12..22 (10 pixels: 2 bytes) into rows 1..3 at byte 0.
  c.CopyRect(CRect(2, 12, 5, 22), CRect(1, 0, 4, 10), 8, block);
  const auto* out = static_cast<const UInt8*>(mem::Lock(block));
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(data[size_t((2 + k) * 5 + 1)], out[(1 + k) * 8 + 0]) << k;
    EXPECT_EQ(data[size_t((2 + k) * 5 + 2)], out[(1 + k) * 8 + 1]) << k;
    EXPECT_EQ(0xEE, out[(1 + k) * 8 + 2]) << k;
  }
  EXPECT_EQ(0xEE, out[0]);
  mem::Unlock(block);
  // Nothing is copied from a channel on disk, or past the destination.
  EXPECT_THROW(c.CopyRect(CRect(0, 0, 6, 40), CRect(4, 0, 10, 40), 8, block), CException);
  ASSERT_EQ(30, c.Virtualise());
  mem::Memset(block, 0xEE);
  c.CopyRect(CRect(0, 0, 6, 40), CRect(0, 0, 6, 40), 8, block);
  EXPECT_EQ(0xEE, static_cast<const UInt8*>(mem::Lock(block))[0]);
  mem::Unlock(block);
  mem::DisposeVHandle(block);

  // From disk: a whole-width rectangle into rows of the channel's length is
  // one read.
  Bytes buffer(30, 0);
  store->Faulty().readCalls = 0;
  c.CopyRectFromScratch(CRect(0, 0, 6, 40), CRect(0, 0, 6, 40), 5, reinterpret_cast<char*>(buffer.data()));
  EXPECT_EQ(1, store->Faulty().readCalls);
  EXPECT_EQ(data, buffer);
  Bytes narrow(12, 0);
  c.CopyRectFromScratch(CRect(2, 12, 5, 22), CRect(0, 0, 3, 10), 4, reinterpret_cast<char*>(narrow.data()));
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(data[size_t((2 + k) * 5 + 1)], narrow[size_t(k * 4)]);
    EXPECT_EQ(data[size_t((2 + k) * 5 + 2)], narrow[size_t(k * 4 + 1)]);
  }
  EXPECT_THROW(c.CopyRectFromScratch(CRect(5, 0, 7, 40), CRect(0, 0, 2, 40), 5, reinterpret_cast<char*>(buffer.data())),
               CException);
}

// ---- The memory budget and readers on several threads ----------------------------

// Sets the process-wide budget of resident channel bytes for one test.
struct BudgetScope {
  explicit BudgetScope(SInt64 bytes) { SChannelCacheInfo::SetResidentBudget(bytes); }
  ~BudgetScope() { SChannelCacheInfo::SetResidentBudget(0); }
};

TEST_F(ResidencyTest, BeyondTheBudgetChannelsLiveAndAreReadOnDisk) {
  // Room for one channel of 8,000 bytes above what is held already.
  const BudgetScope budget(SChannelCacheInfo::ResidentBytesEverywhere() + 10000);
  const SInt32 a = Filled(100, 80, 11);
  const SInt32 b = Filled(100, 80, 12);
  EXPECT_TRUE(C(a).IsResident());
  EXPECT_FALSE(C(b).IsResident()) << "made on disk";
  // Both read back whole; reading does not bring b in.
  EXPECT_EQ(Pattern(8000, 11), ChannelBytes(a));
  Bytes got(8000, 0);
  ASSERT_EQ(kIENoError, store->GetChannelFromRect(got.data(), 8000, CRect(0, 0, 80, 100), 100, b));
  EXPECT_EQ(Pattern(8000, 12), got);
  EXPECT_FALSE(C(b).IsResident());
  EXPECT_FALSE(C(b).UnVirtualise(SChannelCacheInfo::kUnVirtualiseSystemMemory));
  // A caller that needs the bytes in memory gets them beyond the budget.
  ASSERT_NE(nullptr, C(b).GetChannelHndl());
  EXPECT_TRUE(C(b).IsResident());
  EXPECT_EQ(Pattern(8000, 12), ChannelBytes(b));
  // Moving a channel out makes room again.
  EXPECT_EQ(8000, C(a).Virtualise());
  EXPECT_EQ(8000, C(b).Virtualise());
  EXPECT_TRUE(C(a).UnVirtualise(SChannelCacheInfo::kUnVirtualiseSystemMemory));
  EXPECT_EQ(Pattern(8000, 11), ChannelBytes(a));
}

TEST_F(ResidencyTest, WholeRowsOnDiskReadIntoAWiderDestinationInPieces) {
  // A channel of 600 x 2,000 bytes (1.2 MB) on disk, read whole into rows
  // of 640 bytes: the rows arrive in pieces of at most 1 MB, each row at its
  // place, and the bytes between the rows are left alone.
  constexpr SInt32 kW = 600, kH = 2000, kStride = 640;
  const SInt32 key = Filled(kW, kH, 31, false);
  ASSERT_FALSE(C(key).IsResident());
  const BudgetScope budget(SChannelCacheInfo::ResidentBytesEverywhere() + 1);
  Bytes got(size_t(kStride) * kH, 0xA5);
  ASSERT_EQ(kIENoError, store->GetChannelFromRect(got.data(), SInt32(got.size()), CRect(0, 0, kH, kW), kStride, key));
  EXPECT_FALSE(C(key).IsResident());
  const Bytes data = Pattern(size_t(kW) * kH, 31);
  Bytes expected(got.size(), 0xA5);
  for (SInt32 y = 0; y < kH; ++y) std::memcpy(&expected[size_t(y) * kStride], &data[size_t(y) * kW], size_t(kW));
  EXPECT_TRUE(expected == got);
}

TEST_F(ResidencyTest, ReadersOnSeveralThreadsBringInNoMoreThanTheBudgetHolds) {
  // Eight channels of 1 MB on disk and room for one of them: eight threads,
  // started together, each ask for their own channel in memory.  Exactly
  // one gets it however the threads interleave; the others read on disk.
  constexpr SInt32 kSide = 1024;
  constexpr SInt64 kBytes = SInt64(kSide) * kSide;
  std::vector<SInt32> keys;
  for (UInt32 i = 0; i < 8; ++i) keys.push_back(Filled(kSide, kSide, 200 + i, false));
  const BudgetScope budget(SChannelCacheInfo::ResidentBytesEverywhere() + kBytes + kBytes / 2);
  for (int round = 0; round < 6; ++round) {
    for (SInt32 key : keys) C(key).Virtualise();
    const SInt64 before = SChannelCacheInfo::ResidentBytesEverywhere();
    std::atomic<int> waiting{8};
    std::vector<std::thread> threads;
    for (SInt32 key : keys) {
      threads.emplace_back([&, key] {
        waiting.fetch_sub(1);
        while (waiting.load() > 0) std::this_thread::yield();
        C(key).UnVirtualise(SChannelCacheInfo::kUnVirtualiseSystemMemory);
      });
    }
    for (auto& t : threads) t.join();
    const auto resident = std::count_if(keys.begin(), keys.end(), [&](SInt32 k) { return C(k).IsResident(); });
    EXPECT_EQ(1, resident) << "round " << round;
    EXPECT_EQ(before + kBytes, SChannelCacheInfo::ResidentBytesEverywhere()) << "round " << round;
    EXPECT_LE(SChannelCacheInfo::ResidentBytesEverywhere(), SChannelCacheInfo::ResidentBudget());
  }
  // The one brought in holds its pattern.
  for (UInt32 i = 0; i < 8; ++i) {
    if (C(keys[i]).IsResident()) {
      EXPECT_EQ(Pattern(size_t(kBytes), 200 + i), ChannelBytes(keys[i]));
    }
  }
}

TEST_F(ResidencyTest, ReadersOnSeveralThreadsSeeTheBytesWhileChannelsMoveInAndOut) {
  // Channels of several sizes, some beyond a small budget; four threads read
  // random rectangles of random channels and compare them with the
  // patterns written, while a fifth moves channels out of memory and back
  // (one at a time, by purges of the store, and whole), all from a fixed
  // seed.
  const BudgetScope budget(SChannelCacheInfo::ResidentBytesEverywhere() + 60000);
  struct Made {
    SInt32 key, width, height;
    UInt32 seed;
  };
  std::vector<Made> channels;
  for (UInt32 i = 0; i < 6; ++i) {
    const SInt32 w = 40 + SInt32(i) * 23, h = 30 + SInt32(i) * 17;
    channels.push_back({Filled(w, h, 100 + i), w, h, 100 + i});
  }
  std::atomic<bool> stop{false};
  std::atomic<int> failures{0};
  auto reader = [&](UInt32 seed) {
    std::mt19937 random(seed);
    Bytes got;
    for (int n = 0; n < 400 && failures.load() == 0; ++n) {
      const Made& m = channels[random() % channels.size()];
      const SInt32 top = SInt32(random() % UInt32(m.height)), left = SInt32(random() % UInt32(m.width));
      const SInt32 rows = 1 + SInt32(random() % UInt32(m.height - top)), cols = 1 + SInt32(random() % UInt32(m.width - left));
      got.assign(size_t(rows) * size_t(cols), 0);
      if (store->GetChannelFromRect(got.data(), SInt32(got.size()), CRect(top, left, top + rows, left + cols), cols,
                                    m.key) != kIENoError) {
        ++failures;
        return;
      }
      const Bytes all = Pattern(size_t(m.width) * size_t(m.height), m.seed);
      for (SInt32 y = 0; y < rows; ++y)
        for (SInt32 x = 0; x < cols; ++x)
          if (got[size_t(y * cols + x)] != all[size_t((top + y) * m.width + left + x)]) {
            ++failures;
            return;
          }
    }
  };
  auto mover = [&] {
    std::mt19937 random(7);
    while (!stop.load()) {
      SChannelCacheInfo& c = C(channels[random() % channels.size()].key);
      switch (random() % 4) {
        case 0: c.Virtualise(); break;
        case 1: c.UnVirtualise(SChannelCacheInfo::kUnVirtualiseSystemMemory); break;
        case 2: store->Purge(20000, false); break;
        default: store->UnVirtualiseAll(false); break;
      }
    }
  };
  std::thread moving(mover);
  std::vector<std::thread> readers;
  for (UInt32 t = 0; t < 4; ++t) readers.emplace_back(reader, 1000 + t);
  for (auto& r : readers) r.join();
  stop = true;
  moving.join();
  EXPECT_EQ(0, failures.load());
  // Every channel still holds its pattern, wherever it is.
  for (const Made& m : channels) EXPECT_EQ(Pattern(size_t(m.width) * size_t(m.height), m.seed), ChannelBytes(m.key));
}

TEST_F(ResidencyTest, ThreadsReadAChannelOnDiskAtOnceWhileOthersAreWrittenAndMoved) {
  // A channel of 700 x 400 bytes stays on disk; four threads read random,
  // overlapping rectangles and whole rows of it from the cache file, while
  // a fifth writes another channel on disk row by row (through the cache
  // stream's marker) and moves small channels out and back in, all from
  // fixed seeds.  Every read sees the bytes written, and every write lands
  // in its own channel's area.
  const BudgetScope budget(SChannelCacheInfo::ResidentBytesEverywhere() + 40000);
  constexpr SInt32 kW = 700, kH = 400;
  const SInt32 big = Filled(kW, kH, 41, false);
  constexpr SInt32 kWW = 300, kWH = 120;
  const SInt32 rewritten = Filled(kWW, kWH, 42, false);
  std::vector<SInt32> small;
  for (UInt32 i = 0; i < 4; ++i) small.push_back(Filled(80, 60, 50 + i));
  ASSERT_FALSE(C(big).IsResident());
  ASSERT_FALSE(C(rewritten).IsResident());
  const Bytes bigBytes = Pattern(size_t(kW) * kH, 41);
  // The rewritten channel ends with row y holding row y of pattern 43.
  const Bytes finalBytes = Pattern(size_t(kWW) * kWH, 43);

  std::atomic<int> running{4};
  std::atomic<int> failures{0};
  auto reader = [&](UInt32 seed) {
    std::mt19937 random(seed);
    Bytes got;
    for (int n = 0; n < 150 && failures.load() == 0; ++n) {
      SInt32 top = SInt32(random() % UInt32(kH)), left = 0, cols = kW;
      SInt32 rows = 1 + SInt32(random() % UInt32(std::min(kH - top, 40)));
      if (random() % 2) {
        left = SInt32(random() % UInt32(kW));
        cols = 1 + SInt32(random() % UInt32(kW - left));
      }
      got.assign(size_t(rows) * size_t(cols), 0);
      if (store->GetChannelFromRect(got.data(), SInt32(got.size()), CRect(top, left, top + rows, left + cols), cols,
                                    big) != kIENoError) {
        ++failures;
        break;
      }
      for (SInt32 y = 0; y < rows; ++y)
        if (std::memcmp(&got[size_t(y) * size_t(cols)], &bigBytes[size_t(top + y) * kW + size_t(left)], size_t(cols))) {
          ++failures;
          break;
        }
    }
    running.fetch_sub(1);
  };
  auto writer = [&] {
    std::mt19937 random(9);
    SInt32 row = 0;
    while (running.load() > 0 || row < kWH) {
      if (row < kWH) {
        EXPECT_EQ(kIENoError, store->WriteToChannel(rewritten, row * kWW, kWW, &finalBytes[size_t(row) * kWW]));
        ++row;
      }
      SChannelCacheInfo& c = C(small[random() % small.size()]);
      switch (random() % 3) {
        case 0: c.Virtualise(); break;
        case 1: c.UnVirtualise(SChannelCacheInfo::kUnVirtualiseSystemMemory); break;
        default: store->Purge(10000, false); break;
      }
    }
  };
  std::thread writing(writer);
  std::vector<std::thread> readers;
  for (UInt32 t = 0; t < 4; ++t) readers.emplace_back(reader, 3000 + t);
  for (auto& r : readers) r.join();
  writing.join();
  EXPECT_EQ(0, failures.load());
  EXPECT_FALSE(C(big).IsResident());
  EXPECT_TRUE(bigBytes == ChannelBytes(big));
  EXPECT_FALSE(C(rewritten).IsResident());
  EXPECT_TRUE(finalBytes == FileBytes(C(rewritten).GetOffset(), kWW * kWH));
  for (UInt32 i = 0; i < 4; ++i) EXPECT_EQ(Pattern(4800, 50 + i), ChannelBytes(small[i])) << i;
}

}  // namespace
