// The abstract byte stream: the on-stream form of every typed operator in
// both byte orders, the marker and length rules, PeekData, the mark saver,
// and counts read from a stream that do not fit what it holds.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/LDataStream.h"
#include "foundation/LHandleStream.h"
#include "foundation/LStream.h"
#include "toolbox/Memory.h"
#include "toolbox/testing.h"

namespace stream_test {

namespace {

using Bytes = std::vector<UInt8>;

// Copies out what the stream holds. The handle still belongs to the stream, so it is not disposed
// here, and an empty stream returns before the handle is dereferenced.
Bytes Contents(const LHandleStream& s) {
  Handle h = s.GetSysHandle();
  const SInt32 n = s.GetLength();
  return n > 0 ? Bytes(*h, *h + n) : Bytes();
}

class StreamTest : public ::testing::Test {
protected:
  // Runs on both sides of each test because some tests arm FailNthAllocation or compare
  // AllocationCount, and neither may carry over into the next one.
  void SetUp() override { tbtest::Reset(); }
  void TearDown() override { tbtest::Reset(); }
};

// One value of every typed operator, written in a fixed order.
void WriteEveryType(LStream& s, Handle handle) {
  // The order here must match the expected tables and the read chain below. The casts pick the
  // overload, since a bare literal such as 258 would be an int. std::string goes out with a count
  // in front, while the literal "ab" goes out as a C string with a closing zero and no count.
  s << 'A' << static_cast<unsigned char>(0xFE) << static_cast<signed char>(-2) << true << false
    << SInt16(0x0102) << UInt16(0xFFFE) << SInt32(258) << UInt32(0x89ABCDEFu)
    << SInt64(0x0102030405060708) << UInt64(0xF1F2F3F4F5F6F7F8u) << 1.0f << -2.0
    << std::string("abc") << std::wstring(L"AB") << "ab" << handle;
}

TEST_F(StreamTest, EveryTypedFormInBothByteOrders) {
  // Single-byte values look the same in both orders: -2 is stored as 0xFE, true as 1 and false as
  // 0.
  const Bytes shared = {'A', 0xFE, 0xFE, 0x01, 0x00};
  const Bytes big = {
      0x01, 0x02,                                      // short
      0xFF, 0xFE,                                      // unsigned short
      0x00, 0x00, 0x01, 0x02,                          // long 258
      0x89, 0xAB, 0xCD, 0xEF,                          // unsigned long
      0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,  // long long
      0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8,  // unsigned long long
      0x3F, 0x80, 0x00, 0x00,                          // float 1
      0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // double -2
      0x00, 0x00, 0x00, 0x03, 'a', 'b', 'c',           // string
      0x00, 0x00, 0x00, 0x02,                          // wide string count
      'A', 0, 0, 0, 'B', 0, 0, 0,                      // its characters, never reversed
      'a', 'b', 0x00,                                  // C string
      0x00, 0x00, 0x00, 0x03, 7, 8, 9,                 // handle
  };
  // The same values as in the big-endian table. Numbers and counts are reversed, while string
  // bytes, wide characters and handle contents keep their order. The wide count is 2 characters,
  // not the 8 bytes they take.
  const Bytes little = {
      0x02, 0x01,
      0xFE, 0xFF,
      0x02, 0x01, 0x00, 0x00,
      0xEF, 0xCD, 0xAB, 0x89,
      0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01,
      0xF8, 0xF7, 0xF6, 0xF5, 0xF4, 0xF3, 0xF2, 0xF1,
      0x00, 0x00, 0x80, 0x3F,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0,
      0x03, 0x00, 0x00, 0x00, 'a', 'b', 'c',
      0x02, 0x00, 0x00, 0x00,
      'A', 0, 0, 0, 'B', 0, 0, 0,
      'a', 'b', 0x00,
      0x03, 0x00, 0x00, 0x00, 7, 8, 9,
  };
  const char block[3] = {7, 8, 9};
  for (LStream::Endian order : {LStream::kBigEndian, LStream::kLittleEndian}) {
    SCOPED_TRACE(order);
    Handle handle = nullptr;
    ASSERT_EQ(noErr, PtrToHand(block, &handle, 3));
    LHandleStream s(order);
    WriteEveryType(s, handle);
    // The stream holds its own copy of the three bytes, so the handle can go before the contents
    // are compared.
    DisposeHandle(handle);
    Bytes expected = shared;
    const Bytes& rest = order == LStream::kBigEndian ? big : little;
    expected.insert(expected.end(), rest.begin(), rest.end());
    EXPECT_EQ(expected, Contents(s));

    // Read back everything but the C string, which is write-only: its
    // three bytes are read as chars.
    s.SetMarker(0, LStream::kFromStart);
    char c = 0, c1 = 0, c2 = 0, c3 = 0;
    unsigned char uc = 0;
    signed char sc = 0;
    // Each starts as the opposite of the value expected, so a read that stored nothing would be
    // noticed.
    bool t = false, f = true;
    SInt16 i16 = 0;
    UInt16 u16 = 0;
    SInt32 i32 = 0;
    UInt32 u32 = 0;
    SInt64 i64 = 0;
    UInt64 u64 = 0;
    float fl = 0;
    double d = 0;
    std::string str;
    std::wstring wide;
    // A null handle makes the read allocate a new one, which the caller then has to dispose.
    Handle readBack = nullptr;
    s >> c >> uc >> sc >> t >> f >> i16 >> u16 >> i32 >> u32 >> i64 >> u64 >> fl >> d >> str >>
        wide >> c1 >> c2 >> c3 >> readBack;
    EXPECT_EQ('A', c);
    EXPECT_EQ(0xFE, uc);
    EXPECT_EQ(-2, sc);
    EXPECT_TRUE(t);
    EXPECT_FALSE(f);
    EXPECT_EQ(0x0102, i16);
    EXPECT_EQ(0xFFFE, u16);
    EXPECT_EQ(258, i32);
    EXPECT_EQ(0x89ABCDEFu, u32);
    EXPECT_EQ(SInt64(0x0102030405060708), i64);
    EXPECT_EQ(UInt64(0xF1F2F3F4F5F6F7F8u), u64);
    EXPECT_EQ(1.0f, fl);
    EXPECT_EQ(-2.0, d);
    EXPECT_EQ("abc", str);
    EXPECT_EQ(L"AB", wide);
    EXPECT_EQ('a', c1);
    EXPECT_EQ('b', c2);
    EXPECT_EQ(0, c3);
    ASSERT_NE(nullptr, readBack);
    ASSERT_EQ(3, GetHandleSize(readBack));
    EXPECT_EQ(0, memcmp(*readBack, block, 3));
    DisposeHandle(readBack);
    // Shows that the reads together consumed exactly as many bytes as the writes produced.
    EXPECT_TRUE(s.AtEnd());
  }
}

TEST_F(StreamTest, AnyNonZeroByteReadsAsTrue) {
  UInt8 bytes[] = {0x00, 0x01, 0x7F, 0x80, 0xFF};
  LDataStream s(bytes, sizeof bytes, LStream::kBigEndian);
  // The first flag starts true and the others false, so every read has to change its flag to pass.
  bool values[5] = {true, false, false, false, false};
  for (bool& v : values) s >> v;
  EXPECT_FALSE(values[0]);
  for (int i = 1; i < 5; ++i) EXPECT_TRUE(values[i]) << i;
}

TEST_F(StreamTest, HostOrderIsStoredAsLittleEndianByTheConstructorOnly) {
  LHandleStream s(LStream::kHostEndian);
  EXPECT_EQ(LStream::kLittleEndian, s.GetEndian());
  // SetEndian keeps the value as given, whereas the constructor turned kHostEndian into
  // kLittleEndian. Code that compares GetEndian() must therefore be ready for either value.
  s.SetEndian(LStream::kHostEndian);
  EXPECT_EQ(LStream::kHostEndian, s.GetEndian());
  s << SInt32(258);
  EXPECT_EQ((Bytes{0x02, 0x01, 0x00, 0x00}), Contents(s));
  // Any stored value other than 0 reads and writes as little-endian.
  s.SetEndian(LStream::Endian(7));
  // The order applies to each write as it happens. The same number goes out as 02 01 here and as
  // 01 02 after the switch to big-endian, and bytes already written stay as they were.
  s << SInt16(0x0102);
  s.SetEndian(LStream::kBigEndian);
  s << SInt16(0x0102);
  EXPECT_EQ((Bytes{0x02, 0x01, 0x00, 0x00, 0x02, 0x01, 0x01, 0x02}), Contents(s));
}

TEST_F(StreamTest, EmptyStringsAndNonPositiveCounts) {
  LHandleStream s(LStream::kBigEndian);
  // An empty string of either kind is just its four-byte count of 0, which makes eight zero bytes
  // here.
  s << std::string() << std::wstring();
  EXPECT_EQ((Bytes{0, 0, 0, 0, 0, 0, 0, 0}), Contents(s));

  // Count 0, count -5 followed by bytes that must not be consumed.
  UInt8 bytes[] = {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFB, 'x', 'y'};
  LDataStream in(bytes, sizeof bytes, LStream::kBigEndian);
  std::string str = "previous";
  in >> str;
  EXPECT_EQ("", str);
  EXPECT_EQ(4, in.GetMarker());
  // The next count, 0xFFFFFFFB, is -5. It reads as an empty string and moves the marker only past
  // the count, from 4 to 8, leaving 'x' and 'y' unread.
  std::wstring wide = L"previous";
  in >> wide;
  EXPECT_EQ(L"", wide);
  EXPECT_EQ(8, in.GetMarker());
}

TEST_F(StreamTest, ReadPastTheEndThrowsTheConcreteStreamsExceptionAndEmptiesTheString) {
  UInt8 bytes[] = {0x01, 0x02, 0x03};
  LDataStream in(bytes, sizeof bytes, LStream::kBigEndian);
  SInt32 value = 0;
  try {
    in >> value;
    FAIL() << "no exception";
  } catch (const LStream::ReadDataException& e) {
    EXPECT_STREQ("LDataStream::ReadData() failed. Bytes requested: 4 Bytes available: 3", e.what());
    EXPECT_EQ(0, e.error());
  }
  // A refused read consumes nothing, not even the three bytes that were there.
  EXPECT_EQ(0, in.GetMarker());

  // Two bytes are too few even for the count. The string still loses its old text, so a caller
  // cannot rely on the previous value after a failure.
  LDataStream truncated(bytes, 2, LStream::kBigEndian);
  std::string str = "previous";
  EXPECT_THROW(truncated >> str, LStream::ReadDataException);
  EXPECT_EQ("", str);
}

TEST_F(StreamTest, SetMarkerOrigins) {
  LHandleStream s(10, LStream::kBigEndian);
  s.SetMarker(0, LStream::kFromEnd);
  EXPECT_EQ(10, s.GetMarker());
  EXPECT_TRUE(s.AtEnd());
  // From the end, the offset counts backwards: 10 - 1 = 9. From the marker it is added with its
  // sign: 9 - 4 = 5.
  s.SetMarker(1, LStream::kFromEnd);
  EXPECT_EQ(9, s.GetMarker());
  s.SetMarker(-4, LStream::kFromMarker);
  EXPECT_EQ(5, s.GetMarker());
  s.SetMarker(3, LStream::kFromStart);
  EXPECT_EQ(3, s.GetMarker());
  // An unknown origin keeps the current marker and raises nothing.
  s.SetMarker(8, LStream::Offset(9));
  EXPECT_EQ(3, s.GetMarker());
  // The length itself is a valid position, one past the last byte.
  s.SetMarker(10, LStream::kFromStart);
  EXPECT_EQ(10, s.GetMarker());
}

TEST_F(StreamTest, SetMarkerOutsideTheStreamThrowsAndKeepsTheMarker) {
  struct Case {
    SInt32 offset;
    LStream::Offset from;
    const char* text;
  };
  // The reported mark is the computed target. With length 10 and marker 4, -1 from the end gives
  // 10 + 1 = 11, and 8 from the marker gives 4 + 8 = 12. The last case gives 2147483647 + 4 =
  // 2147483651, which does not fit in an SInt32, so the sum needs a wider type.
  const Case cases[] = {
      {-1, LStream::kFromStart, "LStream::SetMarker() failed. Attempted mark -1. Stream length 10"},
      {11, LStream::kFromStart, "LStream::SetMarker() failed. Attempted mark 11. Stream length 10"},
      {-1, LStream::kFromEnd, "LStream::SetMarker() failed. Attempted mark 11. Stream length 10"},
      {8, LStream::kFromMarker, "LStream::SetMarker() failed. Attempted mark 12. Stream length 10"},
      {-5, LStream::kFromMarker, "LStream::SetMarker() failed. Attempted mark -1. Stream length 10"},
      // Far outside: reported as it is, not wrapped into range.
      {2147483647, LStream::kFromMarker,
       "LStream::SetMarker() failed. Attempted mark 2147483651. Stream length 10"},
  };
  for (const Case& c : cases) {
    LHandleStream s(10, LStream::kBigEndian);
    s.SetMarker(4, LStream::kFromStart);
    try {
      s.SetMarker(c.offset, c.from);
      // ADD_FAILURE lets the remaining cases run, where FAIL would return from the test.
      ADD_FAILURE() << "no exception for " << c.text;
    } catch (const CException& e) {
      EXPECT_STREQ(c.text, e.what());
      EXPECT_EQ(0, e.error());
    }
    EXPECT_EQ(4, s.GetMarker());
  }
}

TEST_F(StreamTest, ShrinkingMovesTheMarkerToTheNewEndGrowingLeavesIt) {
  LDataStream s(10, LStream::kBigEndian);
  s.SetMarker(2, LStream::kFromStart);
  // Shrinking puts the marker at the new end, here forward from 2 to 4, so a caller that wants its
  // old position must set it again.
  s.SetLength(4);
  EXPECT_EQ(4, s.GetLength());
  EXPECT_EQ(4, s.GetMarker());  // even though it stood before the new end
  s.SetLength(8);
  EXPECT_EQ(8, s.GetLength());
  EXPECT_EQ(4, s.GetMarker());
}

// The length is rejected before any state changes, so both length and marker keep their values.
TEST_F(StreamTest, NegativeLengthIsRefusedAndChangesNothing) {
  LDataStream s(10, LStream::kBigEndian);
  s.SetMarker(3, LStream::kFromStart);
  try {
    s.SetLength(-1);
    FAIL() << "no exception";
  } catch (const CException& e) {
    EXPECT_STREQ("LStream::SetLength() failed.", e.what());
    EXPECT_EQ(0, e.error());
  }
  EXPECT_EQ(10, s.GetLength());
  EXPECT_EQ(3, s.GetMarker());
}

TEST_F(StreamTest, PeekDataLeavesTheMarker) {
  UInt8 bytes[] = {1, 2, 3, 4, 5};
  LDataStream s(bytes, sizeof bytes, LStream::kBigEndian);
  s.SetMarker(1, LStream::kFromStart);
  UInt8 peeked[3] = {};
  // Peeking starts at the marker, not at the start of the stream, so marker 1 yields 2, 3, 4.
  s.PeekData(peeked, 3);
  EXPECT_EQ((Bytes{2, 3, 4}), Bytes(peeked, peeked + 3));
  EXPECT_EQ(1, s.GetMarker());
}

TEST_F(StreamTest, PeekDataPastTheEndThrowsPeekDataException) {
  UInt8 bytes[] = {1, 2, 3};
  LDataStream s(bytes, sizeof bytes, LStream::kBigEndian);
  struct Case {
    SInt32 marker, count;
    const char* text;
  };
  // Available bytes are counted from the marker: 3 - 3 = 0 in the first case and 3 - 0 = 3 in the
  // second.
  const Case cases[] = {
      {3, 4, "LStream::PeekData() failed. Bytes requested: 4 Bytes available: 0"},
      {0, 4, "LStream::PeekData() failed. Bytes requested: 4 Bytes available: 3"},
  };
  for (const Case& c : cases) {
    s.SetMarker(c.marker, LStream::kFromStart);
    UInt8 buffer[4] = {};
    try {
      s.PeekData(buffer, c.count);
      ADD_FAILURE() << "no exception";
    } catch (const LStream::PeekDataException& e) {
      EXPECT_STREQ(c.text, e.what());
      EXPECT_EQ(0, e.error());
    }
    // The marker is also kept when the peek fails.
    EXPECT_EQ(c.marker, s.GetMarker());
  }
}

// A stream whose reads fail with some other exception: PeekData lets it pass.
class FailingStream : public LStream {
public:
  // A length of 4 puts the two-byte peek well inside the stream, so the only failure is the one
  // ReadData raises.
  FailingStream() : LStream(kBigEndian) { mLength = 4; }
  void ReadData(void*, SInt32) override { throw CException("device gone", -36); }
  void WriteData(const void*, SInt32) override {}
};

TEST_F(StreamTest, PeekDataPassesOtherExceptionsUnchanged) {
  FailingStream s;
  char buffer[2];
  try {
    s.PeekData(buffer, 2);
    FAIL() << "no exception";
  } catch (const LStream::PeekDataException&) {
    FAIL() << "turned into a peek exception";
  } catch (const CException& e) {
    EXPECT_STREQ("device gone", e.what());
    EXPECT_EQ(-36, e.error());
  }
}

TEST_F(StreamTest, MarkSaverRestoresOnNormalExitAndOnException) {
  LHandleStream s(10, LStream::kBigEndian);
  s.SetMarker(3, LStream::kFromStart);
  {
    // The saver notes marker 3 now and puts it back when the inner block ends.
    LStreamMarkSaver saver(&s);
    s.SetMarker(9, LStream::kFromStart);
  }
  EXPECT_EQ(3, s.GetMarker());
  try {
    // Declared inside the try block so that unwinding destroys it, and restores the marker, before
    // the handler is entered.
    LStreamMarkSaver saver(&s);
    SInt64 value;
    s.SetMarker(7, LStream::kFromStart);
    s >> value;  // 3 bytes left: throws
    FAIL() << "no exception";
  } catch (const LStream::ReadDataException&) {
  }
  EXPECT_EQ(3, s.GetMarker());
}

TEST_F(StreamTest, MarkSaverNeverThrowsWhenTheStreamShrankBelowIt) {
  LHandleStream s(10, LStream::kBigEndian);
  s.SetMarker(8, LStream::kFromStart);
  {
    LStreamMarkSaver saver(&s);
    // The saved position 8 no longer exists in a stream of length 2, so the marker stays at the
    // new end. The saver must not throw here, because an exception leaving a destructor normally
    // ends the program.
    s.SetLength(2);
  }
  EXPECT_EQ(2, s.GetMarker());
}

TEST_F(StreamTest, HandleWriteKeepsTheHandlesLockState) {
  Handle h = NewHandleClear(4);
  ASSERT_NE(nullptr, h);
  LHandleStream s(LStream::kBigEndian);
  s << h;
  // Writing must leave an unlocked handle unlocked and, as the second write checks, a locked one
  // locked.
  EXPECT_EQ(0, HGetState(h) & kHandleLockedMask);
  HLock(h);
  s << h;
  EXPECT_NE(0, HGetState(h) & kHandleLockedMask);
  DisposeHandle(h);
  // Each write adds a four-byte count and four bytes of data, so two writes make 16.
  EXPECT_EQ(16, s.GetLength());
}

TEST_F(StreamTest, HandleReadResizesAnExistingHandle) {
  UInt8 bytes[] = {0, 0, 0, 2, 0xAA, 0xBB};
  LDataStream in(bytes, sizeof bytes, LStream::kBigEndian);
  Handle h = NewHandleClear(10);
  ASSERT_NE(nullptr, h);
  // Kept to show that the read resizes the caller's handle, here from 10 bytes to 2, and does not
  // replace it. Other copies of the handle therefore stay valid.
  Handle before = h;
  in >> h;
  EXPECT_EQ(before, h);
  ASSERT_EQ(2, GetHandleSize(h));
  EXPECT_EQ(0xAA, UInt8((*h)[0]));
  EXPECT_EQ(0xBB, UInt8((*h)[1]));
  EXPECT_EQ(0, HGetState(h) & kHandleLockedMask);
  DisposeHandle(h);
}

TEST_F(StreamTest, HandleReadMemoryManagerFailures) {
  // The count of 20 is followed by exactly 20 bytes, so the length check passes and only the
  // memory manager can make the read fail.
  UInt8 bytes[] = {0, 0, 0, 20, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  {
    LDataStream in(bytes, sizeof bytes, LStream::kBigEndian);
    Handle h = NewHandleClear(1);
    ASSERT_NE(nullptr, h);
    // Armed after NewHandleClear, so the allocation that fails is the growth from 1 to 20 bytes
    // inside the read.
    tbtest::FailNthAllocation(1);
    try {
      in >> h;
      ADD_FAILURE() << "no exception";
    } catch (const CException& e) {
      EXPECT_STREQ("LStream::operator >> (SysHandle &outSysHandle) - SetHandleSize failed.",
                   e.what());
      EXPECT_EQ(memFullErr, e.error());
    }
    DisposeHandle(h);
  }
  {
    LDataStream in(bytes, sizeof bytes, LStream::kBigEndian);
    // A null handle takes the other path, through NewHandleClear, and has its own message.
    Handle h = nullptr;
    tbtest::FailNthAllocation(1);
    try {
      in >> h;
      ADD_FAILURE() << "no exception";
    } catch (const CException& e) {
      EXPECT_STREQ("LStream::operator >> (SysHandle &outSysHandle) - NewHandleClear failed.",
                   e.what());
      EXPECT_EQ(memFullErr, e.error());
    }
    // After a failed allocation the caller's handle is still null, so there is nothing to dispose.
    EXPECT_EQ(nullptr, h);
  }
}

// Counts read from the stream that promise more than the stream holds are
// refused before anything is allocated for them.
TEST_F(StreamTest, CorruptCountsThrowTheReadExceptionWithoutAllocating) {
  struct Case {
    const char* name;
    Bytes bytes;
    // Both are in bytes and signed, since a negative request is reported as it stands.
    SInt32 requested, available;
  };
  // Wide counts are multiplied by four bytes per character: 0x10000000 becomes 0x40000000, while
  // 0x7FFFFFFF would overflow and is reported as 0x7FFFFFFF. A negative handle count is refused,
  // unlike a negative string count, which reads as empty.
  const Case cases[] = {
      {"string 2 GB", {0x7F, 0xFF, 0xFF, 0xFF, 'a', 'b'}, 0x7FFFFFFF, 2},
      {"string one too many", {0, 0, 0, 3, 'a', 'b'}, 3, 2},
      {"wide string 8 GB", {0x7F, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}, 0x7FFFFFFF, 4},
      {"wide string 1 GB", {0x10, 0, 0, 0, 0, 0, 0, 0}, 0x40000000, 4},
      {"handle 2 GB", {0x7F, 0xFF, 0xFF, 0xFF, 1}, 0x7FFFFFFF, 1},
      {"handle negative", {0xFF, 0xFF, 0xFF, 0xFE, 1}, -2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes data = c.bytes;
    LDataStream in(data.data(), SInt32(data.size()), LStream::kBigEndian);
    // Taken once the stream exists, so that only allocations made by the read itself are compared.
    const SInt64 allocationsBefore = tbtest::AllocationCount();
    try {
      const std::string which = c.name;
      // rfind with position 0 tests for a prefix, so the start of the case name selects which
      // operator is run.
      if (which.rfind("string", 0) == 0) {
        std::string s;
        in >> s;
      } else if (which.rfind("wide", 0) == 0) {
        std::wstring s;
        in >> s;
      } else {
        Handle h = nullptr;
        in >> h;
        EXPECT_EQ(nullptr, h);
      }
      ADD_FAILURE() << "no exception";
    } catch (const LStream::ReadDataException& e) {
      EXPECT_EQ(c.requested, e.GetBytesRequested());
      EXPECT_EQ(c.available, e.GetBytesAvailable());
      EXPECT_NE(nullptr, strstr(e.what(), "failed."));
    }
    EXPECT_EQ(allocationsBefore, tbtest::AllocationCount());
    // The count itself was read successfully and stays consumed, so the marker is 4 and not back
    // at 0. A caller that wants to retry has to move it.
    EXPECT_EQ(4, in.GetMarker());
  }
}

TEST_F(StreamTest, CorruptCountInAnExistingHandleLeavesItAlone) {
  UInt8 bytes[] = {0x40, 0, 0, 0, 1, 2};
  LDataStream in(bytes, sizeof bytes, LStream::kBigEndian);
  Handle h = NewHandleClear(3);
  ASSERT_NE(nullptr, h);
  // The count promises 0x40000000 bytes but two remain. The check comes before the resize, so the
  // handle keeps its three bytes and still belongs to the caller.
  EXPECT_THROW(in >> h, LStream::ReadDataException);
  EXPECT_EQ(3, GetHandleSize(h));
  DisposeHandle(h);
}

}  // namespace

}  // namespace stream_test
