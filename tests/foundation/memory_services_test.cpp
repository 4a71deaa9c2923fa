/*
 * Checks arrays, resizable blocks, scratch buffers and the purge registry against a Memory Manager
 * whose failures, reported room and Gestalt answers are scripted through tbtest. The first
 * UseMalloc call that gets a system version settles the memory model, heap or handles, and the
 * block functions then follow it. A test must therefore script Gestalt before that call, and the
 * fixture puts the model back to undecided around the test body. Scratch buffers go from temporary
 * memory to the heap and then to the registered purgers, whose calls and answers live in two
 * global scripts.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/CException.h"
#include "foundation/MemoryServices.h"
#include "foundation/PurgeRegistry.h"
#include "foundation/auto_data.h"
#include "foundation/temp_data.h"
#include "toolbox/Memory.h"
#include "toolbox/OSUtils.h"
#include "toolbox/testing.h"

namespace memory_services_test {

namespace {

// Room the ordinary heap must still have after a handle is made in it. A 1000 byte request passes
// with kHeadroom + 1000 bytes reported and is refused with kHeadroom + 999.
constexpr SInt32 kHeadroom = 2097152;

// What the test purgers saw and do.
struct PurgeScript {
  // The arguments of the calls (bytes wanted, inHeap) in order of arrival.
  std::vector<std::pair<SInt32, bool>> calls;
  // Bytes the purger claims to have freed. It is independent of freeMemory, so a test can claim
  // too little while memory is in fact available again.
  SInt32 answer = 0;
  bool freeMemory = false;  // lift the injected failures, as a real purge would make room
};
// Global because the registry takes plain function pointers, which carry no context of their own.
// SetUp clears both scripts.
PurgeScript gFirstPurger;
PurgeScript gSecondPurger;

// Lifts the failures before returning, so that a caller who retries right after the purge finds
// memory. Both kinds are lifted, since a scratch buffer may retry in temporary memory or in the
// heap.
SInt32 Purge(PurgeScript& script, SInt32 bytes, bool inHeap) {
  script.calls.emplace_back(bytes, inHeap);
  if (script.freeMemory) {
    tbtest::FailAllAllocations(false);
    tbtest::FailTempAllocations(false);
  }
  return script.answer;
}
// Two functions with separate scripts give the registry two distinct addresses, which lets a test
// see who was asked, in what order and for how much.
SInt32 FirstPurger(SInt32 bytes, bool inHeap) { return Purge(gFirstPurger, bytes, inHeap); }
SInt32 SecondPurger(SInt32 bytes, bool inHeap) { return Purge(gSecondPurger, bytes, inHeap); }

class MemoryServicesTest : public ::testing::Test {
protected:
  void SetUp() override {
    tbtest::Reset();
    // The decided model is cached, so without this a test would inherit the one its predecessor
    // settled on.
    mem::SetMemoryModelForTesting(mem::kMemoryModelUndecided);
    gFirstPurger = PurgeScript{};
    gSecondPurger = PurgeScript{};
    // Taken before the test body runs, so that TearDown compares only what the test itself
    // created.
    mLiveHandles = tbtest::LiveHandleCount();
  }
  void TearDown() override {
    // Unregistering a purger that was not registered is harmless, so this runs for every test. A
    // purger left behind would be asked during later tests and change their counts.
    CPurgeRegistry::Unregister(&FirstPurger);
    CPurgeRegistry::Unregister(&SecondPurger);
    mem::SetMemoryModelForTesting(mem::kMemoryModelUndecided);
    // Every path leaves no handle behind.
    EXPECT_EQ(mLiveHandles, tbtest::LiveHandleCount());
    tbtest::Reset();
  }

  // Decides the handle model the way an old system would.
  void UseHandleModel() {
    // 0x0904 is below 0x1000 and the attribute has bit 0 clear, which together select handles. The
    // UseMalloc call then fixes that choice, so a test may change the Gestalt answers afterwards
    // without switching the model.
    tbtest::SetGestaltAnswer(gestaltSystemVersion, 0x0904);
    tbtest::SetGestaltAnswer(gestaltBugFixAttrsThree, 0);
    ASSERT_FALSE(UseMalloc());
  }

  SInt32 mLiveHandles = 0;
};

}  // namespace

// ---------------------------------------------------------------------------
// The memory model.

TEST_F(MemoryServicesTest, ModelFollowsSystemVersionAndCompatibilityEnvironment) {
  // A non-zero error replaces the value beside it, which then plays no part. In the last row bbox
  // is 1, which would select the heap if it were read, but the query fails and the model stays
  // with handles.
  struct Case {
    OSErr sysvErr;
    SInt32 version;
    OSErr bboxErr;
    SInt32 bbox;
    bool heap;
  };
  const Case cases[] = {
      {noErr, 0x1049, noErr, 0, true},     // Mac OS X
      {noErr, 0x1000, gestaltUndefSelectorErr, 0, true},
      {noErr, 0x0FFF, noErr, 1, true},     // older system in the compatibility environment
      {noErr, 0x0FFF, noErr, 2, false},    // bit 0 clear
      {noErr, 0x0922, gestaltUndefSelectorErr, 1, false},
  };
  for (const Case& c : cases) {
    // Both resets are needed in each round: the first drops the scripted answers of the previous
    // row, the second its cached model.
    tbtest::Reset();
    mem::SetMemoryModelForTesting(mem::kMemoryModelUndecided);
    if (c.sysvErr) tbtest::SetGestaltError(gestaltSystemVersion, c.sysvErr);
    else tbtest::SetGestaltAnswer(gestaltSystemVersion, c.version);
    if (c.bboxErr) tbtest::SetGestaltError(gestaltBugFixAttrsThree, c.bboxErr);
    else tbtest::SetGestaltAnswer(gestaltBugFixAttrsThree, c.bbox);
    EXPECT_EQ(c.heap, UseMalloc()) << std::hex << c.version << " bbox " << c.bbox;
    // Decided once: later answers of Gestalt change nothing.
    tbtest::SetGestaltAnswer(gestaltSystemVersion, c.heap ? 0x0800 : 0x1049);
    // In the first row, 0x0800 with bbox 0 would mean handles if Gestalt were asked afresh, so an
    // unchanged true shows that the cached decision is used.
    EXPECT_EQ(c.heap, UseMalloc());
  }
}

TEST_F(MemoryServicesTest, FailedVersionQueryLeavesModelUndecidedUntilItWorks) {
  tbtest::SetGestaltError(gestaltSystemVersion, gestaltUndefSelectorErr);
  // A failed query answers false without caching it. Asking twice shows that repeated failure does
  // not settle the model either, and the first good answer then turns the result to true.
  EXPECT_FALSE(UseMalloc());
  EXPECT_FALSE(UseMalloc());
  tbtest::SetGestaltAnswer(gestaltSystemVersion, 0x1049);
  EXPECT_TRUE(UseMalloc());
}

// ---------------------------------------------------------------------------
// Arrays.

TEST_F(MemoryServicesTest, AllocAsksTwoBytesMore) {
  // Zero is a legal request: it yields a real 2 byte block, not null.
  for (SInt32 n : {0, 1, 100, 4095}) {
    unsigned char* p = mem::alloc(n);
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(n + 2, GetPtrSize(reinterpret_cast<Ptr>(p)));
    std::memset(p, 0xA5, size_t(n) + 2);  // every byte is there (ASan checks)
    mem::free(p);
  }
  // The request that reaches the Memory Manager is n + 2: a limit of n + 1
  // refuses it, a limit of n + 2 lets it through.
  tbtest::FailAllocationsOver(101);
  // 100 + 2 = 102 is over the limit of 101, so this request is refused, while the same request
  // passes below with the limit at 102.
  EXPECT_THROW(mem::alloc(100), CLoggingException);
  tbtest::FailAllocationsOver(102);
  mem::free(mem::alloc(100));
}

TEST_F(MemoryServicesTest, AllocFailureThrowsAndLogsTheText) {
  tbtest::CaptureSystemLog(true);
  struct Case {
    SInt32 n;
    const char* text;
  };
  const Case cases[] = {
      {100, "alloc:insufficient RAM to garner 102 bytes."},
      {0, "alloc:insufficient RAM to garner 2 bytes."},
  };
  for (const Case& c : cases) {
    // The log gathers entries across rows, so it is emptied to let the size check below count this
    // row's message alone.
    tbtest::ClearCapturedLog();
    // Refuses the next allocation, counted from this call, so it has to be set again for each row.
    tbtest::FailNthAllocation(1);
    try {
      mem::alloc(c.n);
      ADD_FAILURE() << "no exception for " << c.n;
    } catch (const CLoggingException& e) {
      // The text names the size really requested, not the caller's: 100 becomes 102 and 0 becomes
      // 2.
      EXPECT_STREQ(c.text, e.what());
    }
    ASSERT_EQ(1u, tbtest::CapturedLog().size());
    EXPECT_EQ(3, tbtest::CapturedLog()[0].priority);
    EXPECT_EQ(c.text, tbtest::CapturedLog()[0].text);
  }
}

TEST_F(MemoryServicesTest, AllocRefusesSizesThatDoNotFitInsteadOfWrapping) {
  // n + 2 beyond 32 bits, and negative sizes, never reach the allocator.
  const SInt64 before = tbtest::AllocationCount();
  // INT32_MAX + 2 has to be computed in 64 bits to print 2147483649. In 32 bits it would wrap to
  // -2147483647.
  try {
    mem::alloc(INT32_MAX);
    ADD_FAILURE();
  } catch (const CLoggingException& e) {
    EXPECT_STREQ("alloc:insufficient RAM to garner 2147483649 bytes.", e.what());
  }
  // The sums -1 + 2 = 1 and -2 + 2 = 0 are not negative, so a check of the sum alone would let
  // these sizes through. The size itself must be tested.
  EXPECT_THROW(mem::alloc(-1), CLoggingException);
  EXPECT_THROW(mem::alloc(-2), CLoggingException);
  // An unchanged count shows that the sizes were refused up front and not by a failing allocator.
  EXPECT_EQ(before, tbtest::AllocationCount());
}

TEST_F(MemoryServicesTest, ReallocCopiesTheSmallerSize) {
  struct Case {
    // The number of bytes that must survive, the smaller of oldSize and newSize.
    SInt32 oldSize, newSize, copied;
  };
  for (const Case& c : {Case{10, 20, 10}, Case{20, 10, 10}, Case{16, 16, 16}}) {
    unsigned char* p = mem::alloc(c.oldSize);
    // Values start at 1, so a byte that was not copied and happens to be zero cannot pass for a
    // copied one.
    for (SInt32 i = 0; i < c.oldSize; ++i) p[i] = static_cast<unsigned char>(i + 1);
    // The caller supplies the old size. On success the old array is no longer the caller's, and
    // only q is freed below.
    auto* q = static_cast<unsigned char*>(mem::realloc(c.oldSize, c.newSize, p));
    ASSERT_NE(nullptr, q);
    EXPECT_EQ(c.newSize + 2, GetPtrSize(reinterpret_cast<Ptr>(q)));
    for (SInt32 i = 0; i < c.copied; ++i) EXPECT_EQ(i + 1, q[i]);
    mem::free(q);
  }
  const SInt64 before = tbtest::AllocationCount();
  // A null array gives null even with a positive new size, and the count shows that nothing is
  // allocated for it.
  EXPECT_EQ(nullptr, mem::realloc(10, 20, nullptr));
  EXPECT_EQ(before, tbtest::AllocationCount());
  mem::free(nullptr);
  EXPECT_EQ(nullptr, mem::GetPagedMem(100));
}

TEST_F(MemoryServicesTest, ReallocFailureThrowsAndKeepsTheOldArray) {
  unsigned char* p = mem::alloc(10);
  p[0] = 42;
  tbtest::FailNthAllocation(1);
  // The exception leaves ownership with the caller: p is still readable, and the test has to free
  // it.
  EXPECT_THROW(mem::realloc(10, 20, p), CLoggingException);
  EXPECT_EQ(42, p[0]);
  mem::free(p);
}

TEST_F(MemoryServicesTest, AutoDataOwnsItsArray) {
  // The object takes over the array and frees it on destruction. It is told no length: the 16
  // bytes for 4 elements are the caller's arithmetic.
  auto_data<SInt32> data(reinterpret_cast<SInt32*>(mem::alloc(4 * sizeof(SInt32))));
  data[3] = -7;
  EXPECT_EQ(-7, data.get()[3]);
  // The conversions to char, unsigned char and void pointers must yield the very address of get(),
  // since callers pass the object straight to functions that expect raw bytes.
  EXPECT_EQ(static_cast<void*>(data.get()), static_cast<void*>(static_cast<char*>(data)));
  EXPECT_EQ(static_cast<void*>(data.get()), static_cast<void*>(static_cast<unsigned char*>(data)));
  EXPECT_EQ(static_cast<void*>(data.get()), static_cast<void*>(data));

  // reset with the owned array keeps it (ASan would report a use after free).
  data.reset(data.get());
  data[0] = 1;
  EXPECT_EQ(1, data[0]);

  // reset with another array frees the first (ASan reports a leak otherwise).
  data.reset(reinterpret_cast<SInt32*>(mem::alloc(8)));
  // release gives up ownership and leaves null inside, so the destructor will not free this array
  // and the test must.
  SInt32* kept = data.release();
  EXPECT_EQ(nullptr, data.get());
  mem::free(kept);

  auto_data<unsigned char> bytes(mem::alloc(3));
  bytes[2] = 9;
  EXPECT_EQ(9, static_cast<unsigned char*>(bytes)[2]);
}

// ---------------------------------------------------------------------------
// Blocks, heap model.

TEST_F(MemoryServicesTest, HeapBlocksCarryTheirSizeAndResizeInPlaceOfTheOld) {
  // With no Gestalt answer scripted the model comes out as heap. The call also settles it before
  // the first block is made.
  ASSERT_TRUE(UseMalloc());
  // Starts as true so that the false below proves GetNewHandle wrote the flag.
  bool isTemporary = true;
  void* block = mem::GetNewHandle(100, isTemporary, true);
  ASSERT_NE(nullptr, block);
  EXPECT_FALSE(isTemporary);
  EXPECT_EQ(100, mem::GetVHandleSize(block));
  // In this model the block is its own data pointer, so Lock answers the same address.
  EXPECT_EQ(block, mem::Lock(block));
  mem::Unlock(block);
  for (int i = 0; i < 100; ++i) static_cast<unsigned char*>(block)[i] = static_cast<unsigned char>(i);

  // Growing needs a new allocation, as the injected failure further down shows, so the data may
  // move. The test reads block again after a resize and keeps no pointer from before it.
  EXPECT_EQ(0, mem::SetVHandleSize(block, 200));
  EXPECT_EQ(200, mem::GetVHandleSize(block));
  for (int i = 0; i < 100; ++i) ASSERT_EQ(i, static_cast<unsigned char*>(block)[i]);
  static_cast<unsigned char*>(block)[199] = 1;  // the new room is there

  EXPECT_EQ(0, mem::SetVHandleSize(block, 50));
  EXPECT_EQ(50, mem::GetVHandleSize(block));
  // Index 49 is the last byte inside the shrunken block.
  EXPECT_EQ(49, static_cast<unsigned char*>(block)[49]);

  // A failed resize answers non-zero and leaves the block as it was.
  void* const before = block;
  tbtest::FailNthAllocation(1);
  // Running out of memory is reported by the result, whereas an illegal size throws.
  EXPECT_NE(0, mem::SetVHandleSize(block, 400));
  EXPECT_EQ(before, block);
  EXPECT_EQ(50, mem::GetVHandleSize(block));
  EXPECT_EQ(10, static_cast<unsigned char*>(block)[10]);

  mem::DisposeVHandle(block);
  // Disposal clears the caller's variable, which makes the second call below harmless.
  EXPECT_EQ(nullptr, block);
  mem::DisposeVHandle(block);  // null: nothing happens
  EXPECT_EQ(nullptr, block);
}

TEST_F(MemoryServicesTest, GetNewHandleAnswersNullWithoutThrowing) {
  ASSERT_TRUE(UseMalloc());
  bool isTemporary = true;
  tbtest::FailNthAllocation(1);
  EXPECT_EQ(nullptr, mem::GetNewHandle(100, isTemporary, true));
  // The flag is written even when no block is made, so a caller never sees a stale true.
  EXPECT_FALSE(isTemporary);
  // A size whose prefix would not fit in 32 bits, and a negative size.
  EXPECT_EQ(nullptr, mem::GetNewHandle(INT32_MAX - 1, isTemporary, true));
  // Sizes that cannot be served answer null here, while mem::alloc throws for a negative size.
  EXPECT_EQ(nullptr, mem::GetNewHandle(-1, isTemporary, true));
}

TEST_F(MemoryServicesTest, IllegalBlockSizeThrowsWithTheSizeInTheText) {
  bool isTemporary = false;
  void* block = mem::GetNewHandle(10, isTemporary, false);
  // Zero is illegal for a resize, although alloc accepts it. The size is printed signed, so the
  // second text contains -5.
  for (SInt32 size : {0, -5}) {
    try {
      mem::SetVHandleSize(block, size);
      ADD_FAILURE() << size;
    } catch (const CLoggingException& e) {
      EXPECT_EQ("SetVHandleSize:Illegal requested handle size of " + std::to_string(size) + " bytes",
                std::string(e.what()));
    }
  }
  // Neither refusal touched the block, which keeps its 10 bytes.
  EXPECT_EQ(10, mem::GetVHandleSize(block));
  mem::DisposeVHandle(block);
}

// Runs the same body under both models. The parameter is true for handles.
class BlockCopyTest : public MemoryServicesTest, public ::testing::WithParamInterface<bool> {};

TEST_P(BlockCopyTest, ReadAndWriteOnlyWithinTheBlock) {
  if (GetParam()) UseHandleModel();
  bool isTemporary = false;
  void* block = mem::GetNewHandle(100, isTemporary, false);
  ASSERT_NE(nullptr, block);
  // Memset gets no length and fills the block by its own recorded size.
  mem::Memset(block, 0x11);

  struct Case {
    SInt32 offset, length;
    bool copies;
  };
  // A range that does not fit is refused whole and not trimmed: 95 + 10 = 105 passes the end at
  // 100, so not even the first 5 bytes are copied. With INT32_MAX + 10 a 32 bit sum would wrap to
  // a negative number and seem to fit. Offset 100 with length 0 ends exactly at the end and is
  // legal.
  const Case cases[] = {
      {90, 10, true}, {0, 100, true}, {95, 10, false}, {-1, 10, false},
      {0, 101, false}, {10, -1, false}, {INT32_MAX, 10, false}, {100, 0, true},
  };
  for (const Case& c : cases) {
    unsigned char source[128];
    std::memset(source, 0x22, sizeof(source));
    // Three fill values tell the outcomes apart: 0x22 means both copies ran, 0x33 means Read left
    // the buffer alone, and 0x11 would mean that Write was refused but Read was not.
    mem::Memset(block, 0x11);
    mem::Write(block, c.offset, c.length, source);
    unsigned char back[128];
    std::memset(back, 0x33, sizeof(back));
    mem::Read(block, c.offset, c.length, back);
    const unsigned char expected = c.copies ? 0x22 : 0x33;
    // The maximum with 0 makes the loop empty for the row with length -1.
    for (SInt32 i = 0; i < std::max<SInt32>(c.length, 0) && i < 128; ++i) {
      ASSERT_EQ(expected, back[i]) << "offset " << c.offset << " length " << c.length;
    }
    // The byte just behind the requested length must keep its fill, which shows that Read does not
    // run over.
    if (c.length > 0 && c.length < 128) {
      EXPECT_EQ(0x33, back[c.length]);
    }
  }
  // Null buffers are ignored.
  mem::Read(block, 0, 10, nullptr);
  mem::Write(block, 0, 10, nullptr);
  mem::DisposeVHandle(block);
}

INSTANTIATE_TEST_SUITE_P(Models, BlockCopyTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "HandleModel" : "HeapModel"; });

// ---------------------------------------------------------------------------
// Blocks, handle model.

TEST_F(MemoryServicesTest, HandleModelPrefersThePoolWithMoreRoom) {
  constexpr SInt32 kSize = 1000;
  enum Expect { kNull, kHeap, kTemp };
  struct Case {
    SInt32 heap, temp;
    bool mayUseTemporary;
    Expect expect;
  };
  // With 5000 bytes above the headroom, temporary room of 5000 wins and 4999 loses, so a tie goes
  // to temporary memory. Whichever pool is used must also hold the 1000 bytes of kSize, which is
  // why the rows step between 999 and 1000.
  const Case cases[] = {
      {kHeadroom + 1000, 0, true, kHeap},     // heap preferred and usable (2 MB stay free)
      {kHeadroom + 999, 0, true, kNull},      // heap would dip into the headroom
      {kHeadroom + 5000, 5000, true, kTemp},  // temporary memory has as much room: preferred
      {kHeadroom + 5000, 4999, true, kHeap},
      {kHeadroom + 999, 4999, true, kTemp},   // preferred, and the heap is not usable anyway
      {kHeadroom + 500, 999, true, kNull},    // neither pool is large enough
      {kHeadroom + 1000, 999, true, kHeap},   // temporary preferred but too small: heap
      {0, 1000, true, kTemp},
      {0, 1000000, false, kNull},             // temporary memory not allowed
      {kHeadroom + 1000, 1000000, false, kHeap},
  };
  // Done once before the loop, which does not reset the settled model. The rows change only the
  // reported room.
  UseHandleModel();
  for (const Case& c : cases) {
    tbtest::SetMaxMem(c.heap);
    tbtest::SetTempMaxMem(c.temp);
    // Starts as the opposite of what is expected, so an output that is not written fails the
    // check.
    bool isTemporary = !(c.expect == kTemp);
    void* block = mem::GetNewHandle(kSize, isTemporary, c.mayUseTemporary);
    SCOPED_TRACE("heap " + std::to_string(c.heap) + " temp " + std::to_string(c.temp));
    if (c.expect == kNull) {
      EXPECT_EQ(nullptr, block);
      EXPECT_FALSE(isTemporary);
      continue;
    }
    ASSERT_NE(nullptr, block);
    // In this model the block is the Handle itself, so Memory Manager calls can inspect it
    // directly.
    Handle h = static_cast<Handle>(block);
    EXPECT_TRUE(IsHandleValid(h));
    EXPECT_EQ(c.expect == kTemp, isTemporary);
    EXPECT_EQ(c.expect == kTemp, IsTempHandle(h));
    EXPECT_EQ(kSize, mem::GetVHandleSize(block));
    mem::DisposeVHandle(block);
    EXPECT_EQ(nullptr, block);
  }
}

TEST_F(MemoryServicesTest, HandleModelSkipsTemporaryMemoryInTheCompatibilityEnvironment) {
  UseHandleModel();
  // The model was settled with bit 0 clear and stays with handles. Setting the bit now shows that
  // GetNewHandle asks for the attribute again: a million bytes of temporary room go unused, and
  // the heap reports none.
  tbtest::SetGestaltAnswer(gestaltBugFixAttrsThree, 1);
  tbtest::SetMaxMem(0);
  tbtest::SetTempMaxMem(1000000);
  bool isTemporary = false;
  EXPECT_EQ(nullptr, mem::GetNewHandle(1000, isTemporary, true));
}

TEST_F(MemoryServicesTest, HandleModelFailedTemporaryHandleAnswersNull) {
  UseHandleModel();
  tbtest::SetMaxMem(0);
  tbtest::SetTempMaxMem(1000000);
  // The reported room still makes temporary memory the choice, but creating the handle then fails.
  // With no heap room left the answer is null, and the flag is cleared.
  tbtest::FailTempAllocations(true);
  bool isTemporary = true;
  EXPECT_EQ(nullptr, mem::GetNewHandle(1000, isTemporary, true));
  EXPECT_FALSE(isTemporary);
}

TEST_F(MemoryServicesTest, HandleModelLocksResizesAndKeepsTheCallersLock) {
  UseHandleModel();
  // Leaves 2 MB above the headroom and no temporary room, so the block is an ordinary heap handle.
  tbtest::SetMaxMem(kHeadroom * 2);
  tbtest::SetTempMaxMem(0);
  bool isTemporary = false;
  void* block = mem::GetNewHandle(64, isTemporary, true);
  ASSERT_NE(nullptr, block);
  Handle h = static_cast<Handle>(block);

  void* data = mem::Lock(block);
  EXPECT_EQ(static_cast<void*>(*h), data);
  EXPECT_NE(0, HGetState(h) & kHandleLockedMask);
  // A copy in or out does not undo the caller's lock.
  unsigned char bytes[4] = {1, 2, 3, 4};
  mem::Write(block, 0, 4, bytes);
  EXPECT_NE(0, HGetState(h) & kHandleLockedMask);
  // Comparing through the pointer from Lock also shows that the block has not moved while the
  // caller holds the lock.
  EXPECT_EQ(0, std::memcmp(data, bytes, 4));
  mem::Unlock(block);
  EXPECT_EQ(0, HGetState(h) & kHandleLockedMask);
  // Nor does it leave an unlocked block locked.
  mem::Read(block, 0, 4, bytes);
  EXPECT_EQ(0, HGetState(h) & kHandleLockedMask);

  // The block is unlocked here and may move, so data is not used from now on. The content is
  // checked through Read instead.
  EXPECT_EQ(0, mem::SetVHandleSize(block, 128));
  EXPECT_EQ(128, mem::GetVHandleSize(block));
  unsigned char back[4] = {};
  mem::Read(block, 0, 4, back);
  EXPECT_EQ(0, std::memcmp(back, bytes, 4));

  tbtest::FailNthAllocation(1);
  // Here the result is the Memory Manager's own error code, and the old size stays in force.
  EXPECT_EQ(memFullErr, mem::SetVHandleSize(block, 4096));
  EXPECT_EQ(128, mem::GetVHandleSize(block));

  mem::DisposeVHandle(block);
  EXPECT_EQ(nullptr, block);
  EXPECT_FALSE(IsHandleValid(h));
}

// ---------------------------------------------------------------------------
// The engines' purge.

TEST_F(MemoryServicesTest, PurgeAsksRegisteredPurgersForWhatIsStillWanted) {
  EXPECT_EQ(0, CallImageEngineToPurgeMemory(5000));  // nobody to ask

  CPurgeRegistry::Register(&FirstPurger);
  CPurgeRegistry::Register(&SecondPurger);
  CPurgeRegistry::Register(&FirstPurger);  // once only
  gFirstPurger.answer = 3000;
  gSecondPurger.answer = 4000;
  // The first purger is asked for 5000 and answers 3000, so the second is asked for the remaining
  // 2000. Its 4000 counts in full: the total of 7000 is not cut to the request.
  EXPECT_EQ(7000, CallImageEngineToPurgeMemory(5000));
  ASSERT_EQ(1u, gFirstPurger.calls.size());
  EXPECT_EQ(std::make_pair(SInt32(5000), false), gFirstPurger.calls[0]);
  ASSERT_EQ(1u, gSecondPurger.calls.size());
  EXPECT_EQ(std::make_pair(SInt32(2000), false), gSecondPurger.calls[0]);

  // The first one meets the request: the second is not asked.
  gFirstPurger = PurgeScript{};
  gSecondPurger = PurgeScript{};
  gFirstPurger.answer = 6000;
  EXPECT_EQ(6000, CallImageEngineToPurgeMemory(5000));
  EXPECT_TRUE(gSecondPurger.calls.empty());

  // A nonsensical negative answer counts as nothing freed.
  gFirstPurger.answer = -100;
  gSecondPurger.answer = 0;
  // Adding the -100 as it stands would give a negative total. It counts as 0, and so does the
  // second answer.
  EXPECT_EQ(0, CallImageEngineToPurgeMemory(5000));

  CPurgeRegistry::Unregister(&FirstPurger);
  EXPECT_FALSE(CPurgeRegistry::IsRegistered(&FirstPurger));
  EXPECT_TRUE(CPurgeRegistry::IsRegistered(&SecondPurger));
}

// ---------------------------------------------------------------------------
// Scratch buffers: temporary memory, then the heap, then the engines' purge.

static Handle HandleOf(const void* data) { return RecoverHandle(static_cast<Ptr>(const_cast<void*>(data))); }

TEST_F(MemoryServicesTest, ScratchBufferComesFromTemporaryMemoryLockedHigh) {
  // 5 elements of 4 bytes make a handle of exactly 20 bytes, without the 2 extra bytes that
  // mem::alloc adds.
  temp_data<SInt32> buffer(5);
  Handle h = HandleOf(buffer.get());
  ASSERT_NE(nullptr, h);
  EXPECT_EQ(20, GetHandleSize(h));
  EXPECT_TRUE(IsTempHandle(h));
  EXPECT_NE(0, HGetState(h) & kHandleLockedMask);
  buffer.get()[4] = 99;
  EXPECT_EQ(static_cast<void*>(buffer.get()), static_cast<void*>(static_cast<unsigned char*>(buffer)));
}

TEST_F(MemoryServicesTest, ScratchBufferTriesTemporaryAgainOnlyWhenItReportsRoom) {
  // The first temporary handle fails; temporary memory reports room, so it
  // is asked again and gives the buffer.
  tbtest::FailNthAllocation(1);
  {
    temp_data<char> buffer(20);
    EXPECT_TRUE(IsTempHandle(HandleOf(buffer.get())));
  }
  // The same, but temporary memory reports less than asked: the heap gives it.
  tbtest::FailNthAllocation(1);
  tbtest::SetTempMaxMem(20);  // not more than the 20 bytes wanted
  const SInt64 before = tbtest::AllocationCount();
  temp_data<char> buffer(20);
  EXPECT_FALSE(IsTempHandle(HandleOf(buffer.get())));
  // The failed attempt is counted too: one refused temporary handle plus one from the heap makes
  // 2. A second temporary attempt would make it 3.
  EXPECT_EQ(before + 2, tbtest::AllocationCount());
}

TEST_F(MemoryServicesTest, ScratchBufferFallsBackToTheHeap) {
  CPurgeRegistry::Register(&FirstPurger);
  tbtest::FailTempAllocations(true);
  temp_data<SInt32> buffer(5);
  Handle h = HandleOf(buffer.get());
  ASSERT_NE(nullptr, h);
  EXPECT_FALSE(IsTempHandle(h));
  EXPECT_EQ(20, GetHandleSize(h));
  EXPECT_NE(0, HGetState(h) & kHandleLockedMask);
  EXPECT_TRUE(gFirstPurger.calls.empty());  // no purge while the heap has room
}

TEST_F(MemoryServicesTest, ScratchBufferAsksTheEnginesToPurgeAndRetries) {
  CPurgeRegistry::Register(&FirstPurger);
  gFirstPurger.answer = 20;
  gFirstPurger.freeMemory = true;
  // Refuses temporary memory and the heap alike, so both must fail before the purger is asked. The
  // purger then lifts the refusal through freeMemory.
  tbtest::FailAllAllocations(true);
  temp_data<SInt32> buffer(5);
  ASSERT_EQ(1u, gFirstPurger.calls.size());
  EXPECT_EQ(std::make_pair(SInt32(20), false), gFirstPurger.calls[0]);
  Handle h = HandleOf(buffer.get());
  ASSERT_NE(nullptr, h);
  EXPECT_TRUE(IsTempHandle(h));  // after the purge temporary memory is asked first again
  EXPECT_EQ(20, GetHandleSize(h));
}

// A purger that makes room in the heap only (temporary memory stays refused).
static SInt32 HeapPurger(SInt32 bytes, bool inHeap) {
  // Records into the second script to avoid a third global, so a test using it must not use
  // SecondPurger as well.
  gSecondPurger.calls.emplace_back(bytes, inHeap);
  tbtest::FailAllocationsOver(-1);
  return bytes;
}

TEST_F(MemoryServicesTest, ScratchBufferAfterPurgeFallsBackToTheHeap) {
  CPurgeRegistry::Register(&HeapPurger);
  tbtest::FailTempAllocations(true);
  // TearDown does not know HeapPurger, so this test has to unregister it itself before it ends.
  tbtest::FailAllocationsOver(19);  // the heap refuses the 20 bytes until the purge
  {
    temp_data<SInt32> buffer(5);
    Handle h = HandleOf(buffer.get());
    ASSERT_NE(nullptr, h);
    EXPECT_FALSE(IsTempHandle(h));
    EXPECT_EQ(20, GetHandleSize(h));
  }
  EXPECT_EQ(1u, gSecondPurger.calls.size());
  CPurgeRegistry::Unregister(&HeapPurger);
}

TEST_F(MemoryServicesTest, ScratchBufferFailsWhenThePurgeFreesTooLittle) {
  struct Case {
    bool registered;
    SInt32 answer;
  };
  // The last row answers 19 for 20 wanted, one byte short. Registration carries over between rows,
  // and registering again in that row does not make the purger asked twice.
  for (const Case& c : {Case{false, 0}, Case{true, 0}, Case{true, 19}}) {
    gFirstPurger = PurgeScript{};
    gFirstPurger.answer = c.answer;
    gFirstPurger.freeMemory = true;  // even though memory would be there now
    if (c.registered) CPurgeRegistry::Register(&FirstPurger);
    else CPurgeRegistry::Unregister(&FirstPurger);
    // Set anew in each row, because a purger that was asked has lifted the failures.
    tbtest::FailAllAllocations(true);
    try {
      temp_data<SInt32> buffer(5);
      ADD_FAILURE() << "no exception, purge answer " << c.answer;
    } catch (const CException& e) {
      EXPECT_EQ(-108, e.error());
      EXPECT_STREQ("no mem to create temporary 20 byte buffer", e.what());
    }
    // Asked once; less than the 20 bytes wanted means nothing more is tried.
    EXPECT_EQ(c.registered ? 1u : 0u, gFirstPurger.calls.size());
    tbtest::FailAllAllocations(false);
  }
}

TEST_F(MemoryServicesTest, ScratchBufferRefusesSizesBeyond32Bits) {
  const SInt64 before = tbtest::AllocationCount();
  // The byte count is formed in 64 bits: INT32_MAX * 4 is 8589934588, which in 32 bits would wrap
  // to -4, the same as for a count of -1. The text must show the full number.
  for (SInt32 count : {-1, INT32_MAX}) {
    try {
      temp_data<SInt32> buffer(count);
      ADD_FAILURE() << count;
    } catch (const CException& e) {
      EXPECT_EQ(-108, e.error());
      EXPECT_EQ("no mem to create temporary " + std::to_string(SInt64(count) * 4) + " byte buffer",
                std::string(e.what()));
    }
  }
  EXPECT_EQ(before, tbtest::AllocationCount());
}

TEST_F(MemoryServicesTest, ScratchBufferResetMakesANewBufferOrHoldsNothing) {
  temp_data<char> buffer(10);
  buffer.reset(300);
  Handle h = HandleOf(buffer.get());
  ASSERT_NE(nullptr, h);
  EXPECT_EQ(300, GetHandleSize(h));
  EXPECT_NE(0, HGetState(h) & kHandleLockedMask);

  tbtest::FailAllAllocations(true);
  // The old buffer is given up even though no new one could be made, so a caller must not use
  // get() after this exception.
  EXPECT_THROW(buffer.reset(400), CException);
  EXPECT_EQ(nullptr, buffer.get());
  tbtest::FailAllAllocations(false);
  // Memory is available again, yet an object that holds nothing stays empty. After a failed reset
  // a new object is needed.
  buffer.reset(50);  // nothing held: nothing happens
  EXPECT_EQ(nullptr, buffer.get());
}

}  // namespace memory_services_test
