#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "toolbox/Memory.h"
#include "toolbox/testing.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang announces the sanitizer through __has_feature. The test is nested because a preprocessor
// without that macro could not parse the call in a single condition.
#define TEST_WITH_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
// GCC defines this macro instead. Should both branches apply, the two definitions are identical,
// which the preprocessor allows.
#define TEST_WITH_ASAN 1
#endif

namespace {

// The leak check in TearDown also covers the parameterised Munger cases, which derive from this
// fixture.
class MemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The reset comes before the count, so a failure switch left on by an earlier test cannot
    // affect this one.
    tbtest::Reset();
    startHandles_ = tbtest::LiveHandleCount();
  }
  void TearDown() override { EXPECT_EQ(startHandles_, tbtest::LiveHandleCount()) << "handles leaked"; }

  // A handle holding the bytes of `text` (without terminator).
  static Handle HandleOf(const std::string& text) {
    Handle h = NewHandle(Size(text.size()));
    EXPECT_NE(nullptr, h);
    // An empty text skips the copy, and a failed allocation has already been reported by the
    // expectation above, so null is not dereferenced.
    if (h && !text.empty()) std::memcpy(*h, text.data(), text.size());
    return h;
  }
  // An emptied handle has a null master pointer and size 0; the "" stands in so that std::string
  // is not built from null.
  static std::string Contents(Handle h) { return std::string(*h ? *h : "", size_t(GetHandleSize(h))); }

  SInt32 startHandles_ = 0;
};

TEST_F(MemoryTest, NewHandleSizesAndErrors) {
  Handle h = NewHandle(100);
  ASSERT_NE(nullptr, h);
  EXPECT_EQ(noErr, MemError());
  EXPECT_NE(nullptr, *h);
  EXPECT_EQ(100, GetHandleSize(h));
  EXPECT_FALSE(IsTempHandle(h));
  EXPECT_EQ(0, HGetState(h));
  DisposeHandle(h);
  EXPECT_EQ(noErr, MemError());

  // A zero-length block still has a master pointer of its own.
  Handle zero = NewHandle(0);
  ASSERT_NE(nullptr, zero);
  EXPECT_NE(nullptr, *zero);
  EXPECT_EQ(0, GetHandleSize(zero));
  DisposeHandle(zero);

  Handle cleared = NewHandleClear(64);
  ASSERT_NE(nullptr, cleared);
  for (Size i = 0; i < 64; ++i) ASSERT_EQ(0, (*cleared)[i]) << i;
  DisposeHandle(cleared);

  // A negative size is an error of its own, memSCErr, distinct from memFullErr for a lack of
  // memory.
  EXPECT_EQ(nullptr, NewHandle(-1));
  EXPECT_EQ(memSCErr, MemError());
  EXPECT_EQ(nullptr, NewHandleClear(-5));
  EXPECT_EQ(memSCErr, MemError());
}

TEST_F(MemoryTest, HugeRequestsFailOrSucceedWithoutCrashing) {
  Handle h = NewHandle(0x7FFFFFFF);
  // Whether two gigabytes can be had depends on the host, so both outcomes pass, provided that
  // MemError agrees with the result.
  if (h) {
    EXPECT_EQ(noErr, MemError());
    EXPECT_EQ(0x7FFFFFFF, GetHandleSize(h));
    DisposeHandle(h);
  } else {
    EXPECT_EQ(memFullErr, MemError());
  }
  Handle small = NewHandle(4);
  ASSERT_NE(nullptr, small);
  SetHandleSize(small, -1);
  EXPECT_EQ(memSCErr, MemError());
  EXPECT_EQ(4, GetHandleSize(small));
  DisposeHandle(small);
}

TEST_F(MemoryTest, GrowingUnlockedBlockMovesAndKeepsData) {
  Handle h = HandleOf("abcdefgh");
  // This old address is later compared but not read through, since growing the handle gives up the
  // block it points to.
  Ptr before = *h;
  SetHandleSize(h, 4096);
  ASSERT_EQ(noErr, MemError());
  EXPECT_NE(before, *h) << "an unlocked block that grows is moved";
  EXPECT_EQ(4096, GetHandleSize(h));
  EXPECT_EQ(0, std::memcmp(*h, "abcdefgh", 8));

  // Shrinking keeps the block where it is and its leading bytes.
  Ptr grown = *h;
  SetHandleSize(h, 3);
  EXPECT_EQ(noErr, MemError());
  EXPECT_EQ(grown, *h);
  EXPECT_EQ("abc", Contents(h));
  DisposeHandle(h);
}

TEST_F(MemoryTest, LockedBlockNeverMoves) {
  Handle h = HandleOf("0123456789");
  HLock(h);
  Ptr at = *h;
  // The block was made with ten bytes, so one more would need a move. The lock forbids that, and
  // the call must fail with address, size and bytes unchanged.
  SetHandleSize(h, 11);
  EXPECT_EQ(memFullErr, MemError());
  EXPECT_EQ(at, *h);
  EXPECT_EQ("0123456789", Contents(h));

  // Within the room it had, a locked block shrinks and grows back in place.
  SetHandleSize(h, 4);
  EXPECT_EQ(noErr, MemError());
  SetHandleSize(h, 10);
  EXPECT_EQ(noErr, MemError());
  EXPECT_EQ(at, *h);
  // Four bytes are compared, not ten: the shrink to 4 gave up the rest, and growing back does not
  // promise to restore them.
  EXPECT_EQ(0, std::memcmp(*h, "0123", 4));

  // Unlocked, it may grow again (and moves).
  HUnlock(h);
  SetHandleSize(h, 100);
  EXPECT_EQ(noErr, MemError());
  EXPECT_EQ(100, GetHandleSize(h));
  EXPECT_EQ(0, std::memcmp(*h, "0123", 4));
  DisposeHandle(h);
}

#ifdef TEST_WITH_ASAN
using MemoryDeathTest = MemoryTest;

// The point of really moving blocks: a pointer kept across a growth is
// caught by the address sanitizer, as is a read past a shrunk block.
TEST_F(MemoryDeathTest, StalePointersAreCaught) {
  // The threadsafe style runs the test binary afresh for each death check instead of continuing
  // from a bare fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Handle h = HandleOf("stale");
  Ptr stale = *h;
  SetHandleSize(h, 1000);
  // The handle grew from 5 to 1000 bytes and moved, so the saved address lies in freed memory.
  EXPECT_DEATH({ volatile char c = stale[0]; (void)c; }, "heap-use-after-free");

  HLock(h);
  SetHandleSize(h, 10);
  Ptr locked = *h;
  // Offset 20 is still inside the 1000-byte block but beyond the 10 bytes now in use. The
  // sanitizer therefore reports poisoned memory, not an overflow of the heap block.
  EXPECT_DEATH({ volatile char c = locked[20]; (void)c; }, "use-after-poison");
  DisposeHandle(h);
}
#endif

TEST_F(MemoryTest, StateByteRoundTrips) {
  Handle h = NewHandle(8);
  HLock(h);
  EXPECT_EQ(SignedByte(kHandleLockedMask), HGetState(h));
  HPurge(h);
  HSetRBit(h);
  // The lock, purge and resource flags are separate bits, so setting or clearing one must leave
  // the other two as they were.
  const SignedByte all = SignedByte(kHandleLockedMask | kHandlePurgeableMask | kHandleIsResourceMask);
  EXPECT_EQ(all, HGetState(h));
  HUnlock(h);
  HNoPurge(h);
  EXPECT_EQ(SignedByte(kHandleIsResourceMask), HGetState(h));
  HClrRBit(h);
  EXPECT_EQ(0, HGetState(h));

  // HSetState restores a saved state and keeps only the three known bits.
  HSetState(h, all);
  EXPECT_EQ(all, HGetState(h));
  // The low five bits of 0x1F are not among the known flags and must be dropped, leaving just the
  // purgeable bit.
  HSetState(h, SignedByte(0x1F | kHandlePurgeableMask));
  EXPECT_EQ(SignedByte(kHandlePurgeableMask), HGetState(h));
  DisposeHandle(h);
}

TEST_F(MemoryTest, MoveHHiAndHLockHi) {
  Handle h = HandleOf("high");
  Ptr before = *h;
  MoveHHi(h);
  EXPECT_EQ(noErr, MemError());
  // Moving high gives the block a new address even though its size stays the same, so pointers
  // taken before MoveHHi are stale after it.
  EXPECT_NE(before, *h);
  EXPECT_EQ("high", Contents(h));

  HLockHi(h);
  EXPECT_EQ(noErr, MemError());
  EXPECT_TRUE(HGetState(h) & kHandleLockedMask);
  Ptr locked = *h;
  // A locked block is refused with memLockedErr and keeps its address, whereas HLockHi on a locked
  // handle simply leaves it there.
  MoveHHi(h);
  EXPECT_EQ(memLockedErr, MemError());
  EXPECT_EQ(locked, *h);
  HLockHi(h);  // already locked: stays put
  EXPECT_EQ(locked, *h);
  DisposeHandle(h);
}

TEST_F(MemoryTest, RegistryRefusesForeignAndDisposedHandles) {
  Handle h = NewHandle(16);
  EXPECT_TRUE(IsHandleValid(h));
  DisposeHandle(h);
  EXPECT_FALSE(IsHandleValid(h));
  EXPECT_FALSE(IsHandleValid(nullptr));

  // Every call on a disposed handle answers memWZErr without touching it.
  DisposeHandle(h);
  EXPECT_EQ(memWZErr, MemError());
  EXPECT_EQ(0, GetHandleSize(h));
  EXPECT_EQ(memWZErr, MemError());
  SetHandleSize(h, 10);
  EXPECT_EQ(memWZErr, MemError());
  HLock(h);
  EXPECT_EQ(memWZErr, MemError());
  // HandAndHand hands back its error directly, so it is checked without going through MemError.
  EXPECT_EQ(memWZErr, HandAndHand(h, h));

  // A "handle" that never came from the Memory Manager.
  char bytes[4] = {1, 2, 3, 4};
  // A local pointer variable plays the master pointer, giving an address of the right type that
  // the registry does not know. The later comparison with bytes shows that neither resizing nor
  // disposal wrote to it.
  Ptr master = bytes;
  Handle foreign = &master;
  EXPECT_FALSE(IsHandleValid(foreign));
  SetHandleSize(foreign, 100);
  EXPECT_EQ(memWZErr, MemError());
  DisposeHandle(foreign);
  EXPECT_EQ(memWZErr, MemError());
  EXPECT_EQ(bytes, master);

  // Null gets nilHandleErr, which sets it apart from an unknown handle's memWZErr.
  DisposeHandle(nullptr);
  EXPECT_EQ(nilHandleErr, MemError());
  EXPECT_EQ(0, GetHandleSize(nullptr));
  EXPECT_EQ(nilHandleErr, MemError());
}

TEST_F(MemoryTest, EmptyHandlesPurgingAndReallocation) {
  Handle e = NewEmptyHandle();
  ASSERT_NE(nullptr, e);
  EXPECT_EQ(nullptr, *e);
  EXPECT_EQ(0, GetHandleSize(e));
  // Sizing an empty handle gives it a block, so the handle value stays usable while its master
  // pointer goes from null to an address.
  SetHandleSize(e, 5);
  EXPECT_EQ(noErr, MemError());
  ASSERT_NE(nullptr, *e);
  EXPECT_EQ(5, GetHandleSize(e));

  HLock(e);
  EmptyHandle(e);
  // A locked block cannot be emptied. Once unlocked it can, and the handle itself remains valid
  // with a null master pointer.
  EXPECT_EQ(memPurErr, MemError());
  EXPECT_NE(nullptr, *e);
  HUnlock(e);
  EmptyHandle(e);
  EXPECT_EQ(noErr, MemError());
  EXPECT_EQ(nullptr, *e);
  EXPECT_TRUE(IsHandleValid(e));

  ReallocateHandle(e, 12);
  EXPECT_EQ(noErr, MemError());
  EXPECT_EQ(12, GetHandleSize(e));

  // PurgeMem empties purgeable, unlocked handles only.
  Handle keep = NewHandle(8);
  Handle lockedPurgeable = NewHandle(8);
  HPurge(e);
  HPurge(lockedPurgeable);
  HLock(lockedPurgeable);
  PurgeMem(1000);
  // PurgeMem and CompactMem share this counter, which is why the CompactMem call below brings it
  // to 2.
  EXPECT_EQ(1, tbtest::PurgeMemCount());
  EXPECT_EQ(nullptr, *e);
  EXPECT_NE(nullptr, *keep);
  EXPECT_NE(nullptr, *lockedPurgeable);
  CompactMem(0);
  EXPECT_EQ(2, tbtest::PurgeMemCount());

  DisposeHandle(e);
  DisposeHandle(keep);
  DisposeHandle(lockedPurgeable);
}

TEST_F(MemoryTest, RecoverHandleFindsTheMasterPointer) {
  Handle h = NewHandle(4);
  EXPECT_EQ(h, RecoverHandle(*h));
  EXPECT_EQ(noErr, MemError());
  char other;
  // The address of a local variable belongs to no handle, so the lookup answers null and memWZErr.
  EXPECT_EQ(nullptr, RecoverHandle(&other));
  EXPECT_EQ(memWZErr, MemError());
  DisposeHandle(h);
}

TEST_F(MemoryTest, CopiesBetweenPointersAndHandles) {
  Handle a = HandleOf("abc");
  // The source is locked so that a copy which inherited its state byte would show up in the check
  // below.
  HLock(a);
  // HandToHand replaces the handle it is given with the copy, so the original has to be kept in
  // another variable.
  Handle copy = a;
  ASSERT_EQ(noErr, HandToHand(&copy));
  EXPECT_NE(a, copy);
  EXPECT_EQ("abc", Contents(copy));
  EXPECT_EQ(0, HGetState(copy)) << "the copy is a plain unlocked heap handle";
  HUnlock(a);

  ASSERT_EQ(noErr, HandAndHand(a, copy));
  EXPECT_EQ("abcabc", Contents(copy));
  // A handle appended to itself doubles.
  ASSERT_EQ(noErr, HandAndHand(copy, copy));
  EXPECT_EQ("abcabcabcabc", Contents(copy));

  ASSERT_EQ(noErr, PtrAndHand("xyz", a, 3));
  EXPECT_EQ("abcxyz", Contents(a));
  // Appending the first three bytes, "abc", grows "abcxyz" to nine bytes. The growth moves the
  // block, so the source has to be found again at its new place.
  ASSERT_EQ(noErr, PtrAndHand(*a, a, 3));  // source inside the handle itself
  EXPECT_EQ("abcxyzabc", Contents(a));
  EXPECT_EQ(memSCErr, PtrAndHand("x", a, -1));

  ASSERT_EQ(noErr, PtrToXHand("hello world", a, 11));
  EXPECT_EQ("hello world", Contents(a));
  // Offset 6 is where "world" begins. The five bytes must reach the front before the block is cut
  // from 11 to 5, or they would be lost.
  ASSERT_EQ(noErr, PtrToXHand(*a + 6, a, 5));  // source inside the handle itself
  EXPECT_EQ("world", Contents(a));

  Handle fresh = nullptr;
  ASSERT_EQ(noErr, PtrToHand("data", &fresh, 4));
  EXPECT_EQ("data", Contents(fresh));
  // It starts as a non-null value so that the check can tell a stored null from an untouched
  // variable; it is not dereferenced.
  Handle none = reinterpret_cast<Handle>(&fresh);
  EXPECT_EQ(memSCErr, PtrToHand("data", &none, -4));
  EXPECT_EQ(nullptr, none);

  // An empty handle takes appended bytes.
  Handle empty = NewEmptyHandle();
  ASSERT_EQ(noErr, PtrAndHand("12", empty, 2));
  EXPECT_EQ("12", Contents(empty));

  DisposeHandle(a);
  DisposeHandle(copy);
  DisposeHandle(fresh);
  DisposeHandle(empty);
}

TEST_F(MemoryTest, FailedCopiesLeaveTheirTargetsAlone) {
  Handle a = HandleOf("abc");
  Handle b = HandleOf("def");
  // The two handles are made first, because from here on each request for memory fails.
  tbtest::FailAllAllocations(true);
  EXPECT_EQ(memFullErr, HandAndHand(a, b));
  EXPECT_EQ("def", Contents(b));
  EXPECT_EQ(memFullErr, PtrAndHand("ghi", b, 3));
  EXPECT_EQ("def", Contents(b));
  Handle same = a;
  EXPECT_EQ(memFullErr, HandToHand(&same));
  // On failure HandToHand leaves the caller's handle in place, while PtrToHand below overwrites
  // its output with null.
  EXPECT_EQ(a, same);
  Handle out = a;
  EXPECT_EQ(memFullErr, PtrToHand("x", &out, 1));
  EXPECT_EQ(nullptr, out);
  // Shrinking needs no memory.
  EXPECT_EQ(noErr, PtrToXHand("d", b, 1));
  EXPECT_EQ("d", Contents(b));
  tbtest::FailAllAllocations(false);
  DisposeHandle(a);
  DisposeHandle(b);
}

// One call to Munger with its expected answer and the bytes left in the handle.
struct MungerCase {
  const char* name;
  const char* start;
  SInt32 offset;
  const char* target;  // null: no search
  // With a target this is the number of bytes to match. Without one it is the length of the range
  // to replace: 0 inserts, a negative length reaches to the end, and a range past the end is
  // clipped.
  SInt32 len1;
  const char* replacement;  // null: search only
  // Zero with a non-null replacement deletes the match or range.
  SInt32 len2;
  // The offset just past the replacement, or that of the match when there is no replacement; -1
  // when nothing matches or the offset lies outside the data.
  SInt32 answer;
  const char* after;
};

class MungerTest : public MemoryTest, public ::testing::WithParamInterface<MungerCase> {};

TEST_P(MungerTest, SearchReplaceInsertDelete) {
  const MungerCase& c = GetParam();
  Handle h = HandleOf(c.start);
  EXPECT_EQ(c.answer, Munger(h, c.offset, c.target, c.len1, c.replacement, c.len2));
  EXPECT_EQ(c.after, Contents(h));
  DisposeHandle(h);
}

// In the first case "two" is found at 4 and replaced by one byte, so the answer is 4 + 1 = 5. In
// RangePastEndIsClipped, ten bytes from offset 4 shrink to the two that remain, and one byte takes
// their place, again giving 5. The names become test name suffixes and so hold just letters and
// digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, MungerTest,
    ::testing::Values(
        MungerCase{"ReplaceFirstMatch", "one two two", 0, "two", 3, "2", 1, 5, "one 2 two"},
        MungerCase{"SearchStartsAtOffset", "one two two", 5, "two", 3, "2", 1, 9, "one two 2"},
        MungerCase{"ReplaceWithLonger", "a-b", 0, "-", 1, "<=>", 3, 4, "a<=>b"},
        MungerCase{"SearchOnly", "abcabc", 1, "abc", 3, nullptr, 0, 3, "abcabc"},
        MungerCase{"NotFound", "abcabc", 0, "x", 1, "y", 1, -1, "abcabc"},
        MungerCase{"TargetLongerThanRest", "abc", 2, "cd", 2, "y", 1, -1, "abc"},
        MungerCase{"DeleteMatch", "keep-cut-keep", 0, "cut-", 4, "", 0, 5, "keep-keep"},
        MungerCase{"InsertAtOffset", "ac", 1, nullptr, 0, "b", 1, 2, "abc"},
        MungerCase{"InsertAtEnd", "ab", 2, nullptr, 0, "cd", 2, 4, "abcd"},
        MungerCase{"EmptyTargetInsertsAtOffset", "ac", 1, "zz", 0, "b", 1, 2, "abc"},
        MungerCase{"ReplaceRangeNoSearch", "abcdef", 1, nullptr, 2, "XYZ", 3, 4, "aXYZdef"},
        MungerCase{"DeleteRangeNoSearch", "0123456789", 4, nullptr, 4, "", 0, 4, "012389"},
        MungerCase{"RangePastEndIsClipped", "abcdef", 4, nullptr, 10, "!", 1, 5, "abcd!"},
        MungerCase{"NegativeLengthMeansToEnd", "abcdef", 2, nullptr, -1, "?", 1, 3, "ab?"},
        MungerCase{"NoSearchNoReplaceAnswersOffset", "abc", 2, nullptr, 1, nullptr, 0, 2, "abc"},
        MungerCase{"OffsetPastEnd", "abc", 4, nullptr, 0, "x", 1, -1, "abc"},
        MungerCase{"NegativeOffset", "abc", -1, nullptr, 0, "x", 1, -1, "abc"}),
    [](const ::testing::TestParamInfo<MungerCase>& info) { return std::string(info.param.name); });

TEST_F(MemoryTest, MungerWithReplacementFromTheHandleItself) {
  Handle h = HandleOf("abc");
  // Insert the handle's own bytes at its end: the block moves while growing.
  EXPECT_EQ(6, Munger(h, 3, nullptr, 0, *h, 3));
  EXPECT_EQ("abcabc", Contents(h));
  DisposeHandle(h);
}

TEST_F(MemoryTest, MungerOnLockedHandleThatMustGrow) {
  Handle h = HandleOf("abc");
  HLock(h);
  // Any negative answer passes; the precise cause is read from MemError.
  EXPECT_LT(Munger(h, 0, nullptr, 0, "0123456789", 10), 0);
  EXPECT_EQ(memFullErr, MemError());
  EXPECT_EQ("abc", Contents(h));
  // Replacing without growth still works on a locked block.
  EXPECT_EQ(1, Munger(h, 0, "a", 1, "A", 1));
  EXPECT_EQ("Abc", Contents(h));
  DisposeHandle(h);
}

TEST_F(MemoryTest, FailNthAllocationCountsEveryKindOfRequest) {
  EXPECT_EQ(0, tbtest::AllocationCount());
  // The count starts when the failure is armed and covers handles, pointers and growth alike. Here
  // the third request fails, and the setting is then used up.
  tbtest::FailNthAllocation(3);
  Handle a = NewHandle(1);               // 1
  Ptr p = NewPtr(1);                     // 2
  ASSERT_NE(nullptr, a);
  ASSERT_NE(nullptr, p);
  SetHandleSize(a, 100);                 // 3: fails
  EXPECT_EQ(memFullErr, MemError());
  EXPECT_EQ(1, GetHandleSize(a));
  SetHandleSize(a, 100);                 // 4: the failure happened once
  EXPECT_EQ(noErr, MemError());
  SetHandleSize(a, 10);                  // shrinking is not counted
  EXPECT_EQ(4, tbtest::AllocationCount());

  tbtest::FailNthAllocation(1);
  OSErr err = noErr;
  EXPECT_EQ(nullptr, TempNewHandle(10, &err));
  EXPECT_EQ(memFullErr, err);
  tbtest::FailNthAllocation(1);
  EXPECT_EQ(nullptr, MPAllocateAligned(16, kMPAllocate16ByteAligned, 0));
  // The failed requests count too: four before, then the temporary handle and the aligned block
  // make six.
  EXPECT_EQ(6, tbtest::AllocationCount());

  // Had this stayed armed, the second of the two handles below would have failed.
  tbtest::FailNthAllocation(2);
  tbtest::FailNthAllocation(0);  // off again
  Handle b = NewHandle(1);
  Handle c = NewHandle(1);
  EXPECT_NE(nullptr, b);
  EXPECT_NE(nullptr, c);
  DisposeHandle(a);
  DisposeHandle(b);
  DisposeHandle(c);
  DisposePtr(p);
}

TEST_F(MemoryTest, FailAllocationsOverASize) {
  // The limit is inclusive, so 1000 bytes still succeed and 1001 do not. It applies to growth as
  // well as to new blocks, and -1 lifts it.
  tbtest::FailAllocationsOver(1000);
  Handle ok = NewHandle(1000);
  EXPECT_NE(nullptr, ok);
  EXPECT_EQ(nullptr, NewHandle(1001));
  EXPECT_EQ(memFullErr, MemError());
  EXPECT_EQ(nullptr, NewPtr(5000));
  SetHandleSize(ok, 1001);
  EXPECT_EQ(memFullErr, MemError());
  EXPECT_EQ(1000, GetHandleSize(ok));
  tbtest::FailAllocationsOver(-1);
  SetHandleSize(ok, 1001);
  EXPECT_EQ(noErr, MemError());
  DisposeHandle(ok);
}

TEST_F(MemoryTest, TemporaryAndHeapOrigins) {
  // Starting from a value other than noErr shows that a successful call writes its result.
  OSErr err = -1;
  Handle t = TempNewHandle(32, &err);
  ASSERT_NE(nullptr, t);
  EXPECT_EQ(noErr, err);
  EXPECT_TRUE(IsTempHandle(t));
  Handle copy = t;
  ASSERT_EQ(noErr, HandToHand(&copy));
  EXPECT_FALSE(IsTempHandle(copy)) << "a copy comes from the heap";

  tbtest::FailTempAllocations(true);
  EXPECT_EQ(nullptr, TempNewHandle(32, &err));
  EXPECT_EQ(memFullErr, err);
  // The error pointer may be null; the failure then shows in the null handle alone.
  EXPECT_EQ(nullptr, TempNewHandle(32, nullptr));
  Handle heap = NewHandle(32);
  EXPECT_NE(nullptr, heap) << "the heap still gives";
  // Growing a temporary handle draws on temporary memory too.
  SetHandleSize(t, 64);
  EXPECT_EQ(memFullErr, MemError());
  tbtest::FailTempAllocations(false);

  EXPECT_EQ(nullptr, TempNewHandle(-1, &err));
  EXPECT_EQ(memSCErr, err);
  EXPECT_FALSE(IsTempHandle(nullptr));

  DisposeHandle(t);
  EXPECT_FALSE(IsTempHandle(t));
  DisposeHandle(copy);
  DisposeHandle(heap);
}

TEST_F(MemoryTest, MemoryFigures) {
  Size grow = -1;
  const SInt32 defaultMax = MaxMem(&grow);
  // MaxMem must write zero here, since the variable began at -1.
  EXPECT_EQ(0, grow);
  EXPECT_GT(defaultMax, 20480000);
  EXPECT_LE(defaultMax, 0x7FFFFFF0);
  EXPECT_GT(MaxBlock(), 0);
  EXPECT_GT(FreeMem(), 0);
  EXPECT_GT(TempFreeMem(), 0);

  tbtest::SetMaxBlock(1234);
  tbtest::SetMaxMem(5678);
  tbtest::SetFreeMem(910);
  tbtest::SetTempMaxMem(1112);
  EXPECT_EQ(1234, MaxBlock());
  EXPECT_EQ(5678, MaxMem(nullptr));
  EXPECT_EQ(910, FreeMem());
  grow = -1;
  EXPECT_EQ(1112, TempMaxMem(&grow));
  EXPECT_EQ(0, grow);
  EXPECT_EQ(1112, TempFreeMem());

  // A negative figure removes the override and brings back the default recorded at the start.
  tbtest::SetMaxMem(-1);
  EXPECT_EQ(defaultMax, MaxMem(nullptr));
  tbtest::Reset();
  EXPECT_NE(1234, MaxBlock());
}

TEST_F(MemoryTest, NonRelocatableBlocks) {
  Ptr p = NewPtr(10);
  ASSERT_NE(nullptr, p);
  EXPECT_EQ(10, GetPtrSize(p));
  std::memcpy(p, "0123456789", 10);
  SetPtrSize(p, 4);
  EXPECT_EQ(noErr, MemError());
  EXPECT_EQ(4, GetPtrSize(p));
  SetPtrSize(p, 10);  // back within its room
  EXPECT_EQ(noErr, MemError());
  // Ten bytes is the room the block was made with, so 11 cannot fit in place, and the size stays
  // 10.
  SetPtrSize(p, 11);  // a pointer block never moves
  EXPECT_EQ(memFullErr, MemError());
  EXPECT_EQ(10, GetPtrSize(p));
  EXPECT_EQ(0, std::memcmp(p, "0123", 4));
  SetPtrSize(p, -2);
  EXPECT_EQ(memSCErr, MemError());

  DisposePtr(p);
  EXPECT_EQ(noErr, MemError());
  // The second disposal must be recognised from the address alone, as the block is already gone.
  DisposePtr(p);
  EXPECT_EQ(memWZErr, MemError());
  EXPECT_EQ(0, GetPtrSize(p));
  EXPECT_EQ(memWZErr, MemError());
  DisposePtr(nullptr);
  EXPECT_EQ(nilHandleErr, MemError());

  Ptr z = NewPtrClear(32);
  ASSERT_NE(nullptr, z);
  for (int i = 0; i < 32; ++i) ASSERT_EQ(0, z[i]);
  DisposePtr(z);
  EXPECT_EQ(nullptr, NewPtr(-1));
  EXPECT_EQ(memSCErr, MemError());
}

TEST_F(MemoryTest, BlockMoveHandlesOverlap) {
  char buf[] = "abcdefgh";
  // Source and destination overlap by four bytes. A plain forward byte copy would repeat "ab"
  // throughout; the right result keeps "ab" and follows it with the original "abcdef".
  BlockMove(buf, buf + 2, 6);
  EXPECT_STREQ("ababcdef", buf);
  BlockMoveData(buf + 2, buf, 6);
  EXPECT_STREQ("abcdefef", buf);
  BlockMove(buf, buf + 1, 0);
  BlockMove(buf, buf + 1, -3);
  EXPECT_STREQ("abcdefef", buf);
  BlockZero(buf, 3);
  // Eight bytes are compared with memcmp because a string comparison would stop at the first zero.
  EXPECT_EQ(0, std::memcmp(buf, "\0\0\0defef", 8));
}

TEST_F(MemoryTest, AlignedBlocks) {
  struct { UInt8 code; uintptr_t align; } cases[] = {
      {kMPAllocateDefaultAligned, 16}, {kMPAllocate8ByteAligned, 8}, {kMPAllocate16ByteAligned, 16},
      {kMPAllocate32ByteAligned, 32}, {kMPAllocate1024ByteAligned, 1024}, {kMPAllocate4096ByteAligned, 4096}};
  for (const auto& c : cases) {
    auto* p = static_cast<unsigned char*>(MPAllocateAligned(100, c.code, kMPAllocateClearMask));
    ASSERT_NE(nullptr, p) << int(c.code);
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(p) % c.align) << int(c.code);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(0, p[i]);
    MPFree(p);
  }
  // The value 40 is not an accepted alignment code, so the request is refused with null.
  EXPECT_EQ(nullptr, MPAllocateAligned(16, 40, 0));
  MPFree(nullptr);
  char local[8];
  MPFree(local);  // not ours: ignored

  EXPECT_TRUE(MPIsFullyInitialized());
  tbtest::SetMPFullyInitialized(false);
  EXPECT_FALSE(MPIsFullyInitialized());
}

TEST_F(MemoryTest, MemErrorReportsTheLastCall) {
  EXPECT_EQ(nullptr, NewHandle(-1));
  EXPECT_EQ(memSCErr, MemError());
  Handle h = NewHandle(1);
  EXPECT_EQ(noErr, MemError());
  tbtest::FailAllAllocations(true);
  SetHandleSize(h, 2);
  EXPECT_EQ(memFullErr, MemError());
  // Reset lifts the failure switch and clears the error, yet the handle made earlier stays usable.
  tbtest::Reset();
  EXPECT_EQ(noErr, MemError());
  SetHandleSize(h, 2);
  EXPECT_EQ(noErr, MemError());
  DisposeHandle(h);
}

// Image tiles are rendered on several threads, each taking and freeing
// scratch blocks: blocks and handles made, grown and freed on four threads
// at once keep their bytes, and every one is freed at the end.
TEST_F(MemoryTest, BlocksAndHandlesFromSeveralThreadsAtOnce) {
  std::vector<std::thread> pool;
  // Each thread writes to its own slot and the vector is not resized, so no lock is needed. The
  // slots are read after the joins.
  std::vector<int> faults(4, 0);
  for (int t = 0; t < 4; ++t)
    pool.emplace_back([t, &faults] {
      for (int i = 0; i < 2000; ++i) {
        // The marks of the threads do not overlap: thread 0 uses 0 to 49 and thread 3 uses 150 to
        // 199, so a byte written by another thread is noticed.
        const unsigned char mark = static_cast<unsigned char>(t * 50 + i % 50);
        Ptr p = NewPtr(64 + i % 512);
        Handle h = NewHandle(16);
        if (!p || !h) {
          ++faults[size_t(t)];
          continue;
        }
        std::memset(p, mark, size_t(64 + i % 512));
        **h = static_cast<char>(mark);
        // Growing from 16 bytes to at least 4096 forces a move, so the mark is read again through
        // the handle. Index 63 below is within even the smallest pointer block, which has 64
        // bytes.
        SetHandleSize(h, 4096 + i);
        if (MemError() != noErr || static_cast<unsigned char>(**h) != mark ||
            static_cast<unsigned char>(p[63]) != mark || GetPtrSize(p) != 64 + i % 512)
          ++faults[size_t(t)];
        DisposeHandle(h);
        DisposePtr(p);
      }
    });
  for (auto& th : pool) th.join();
  for (int t = 0; t < 4; ++t) EXPECT_EQ(0, faults[size_t(t)]) << "thread " << t;
}

}  // namespace
