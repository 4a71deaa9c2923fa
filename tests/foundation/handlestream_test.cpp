// The memory streams: the fixed buffer of LDataStream, the growing handle of
// LHandleStream with its streamed (stored) form, and LByteStream's raw copy
// of bytes between streams.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "foundation/LDataStream.h"
#include "foundation/LHandleStream.h"
#include "toolbox/Memory.h"
#include "toolbox/testing.h"

namespace handlestream_test {

namespace {

using Bytes = std::vector<UInt8>;

// Returns everything in the stream, wherever the marker is, and does not move it. It also checks
// on each use that the handle is exactly as large as the stream's length, so a growth scheme that
// kept spare room in the handle would fail here.
Bytes Contents(const LHandleStream& s) {
  Handle h = s.GetSysHandle();
  const SInt32 n = s.GetLength();
  EXPECT_EQ(n, GetHandleSize(h));
  return n > 0 ? Bytes(*h, *h + n) : Bytes();
}

Bytes Contents(const LDataStream& s) {
  const auto* p = static_cast<const UInt8*>(s.GetBuffer());
  // A stream made without a buffer has length 0, and the test avoids doing pointer arithmetic on
  // whatever GetBuffer gives back then.
  return s.GetLength() > 0 ? Bytes(p, p + s.GetLength()) : Bytes();
}

// Writes at the marker and advances it, so a test that wants to read the bytes back through the
// stream must set the marker to the start first.
void Write(LStream& s, const Bytes& bytes) { s.WriteData(bytes.data(), SInt32(bytes.size())); }

class MemoryStreamTest : public ::testing::Test {
protected:
  // The toolbox test state is reset on both sides of each test, because many tests here arm an
  // allocation failure in it.
  void SetUp() override { tbtest::Reset(); }
  void TearDown() override { tbtest::Reset(); }
};

// --- LDataStream -------------------------------------------------------------

TEST_F(MemoryStreamTest, DataStreamConstructors) {
  LDataStream empty(LStream::kHostEndian);
  EXPECT_EQ(0, empty.GetLength());
  // This expects the host order to be little-endian, so the test is tied to such machines.
  EXPECT_EQ(LStream::kLittleEndian, empty.GetEndian());

  LDataStream owned(5, LStream::kBigEndian);
  EXPECT_EQ(5, owned.GetLength());
  EXPECT_EQ(0, owned.GetMarker());
  // An owned buffer starts filled with zero bytes, and its whole size counts as length at once,
  // before anything is written.
  EXPECT_EQ((Bytes{0, 0, 0, 0, 0}), Contents(owned));

  UInt8 mine[4] = {1, 2, 3, 4};
  LDataStream borrowed(mine, 4, LStream::kLittleEndian);
  EXPECT_EQ(mine, borrowed.GetBuffer());
  EXPECT_EQ(4, borrowed.GetLength());
  borrowed.SetMarker(1, LStream::kFromStart);
  const UInt8 x = 9;
  borrowed.WriteData(&x, 1);
  EXPECT_EQ(9, mine[1]);  // writes go to the caller's memory
}

TEST_F(MemoryStreamTest, DataStreamWritePastTheFixedEndChangesNothing) {
  LDataStream s(2, LStream::kBigEndian);
  const UInt8 four[4] = {1, 2, 3, 4};
  try {
    // A write is all or nothing: two of the four bytes would fit, but neither is stored and the
    // marker stays at 0.
    s.WriteData(four, 4);
    FAIL() << "no exception";
  } catch (const LStream::WriteDataException& e) {
    EXPECT_STREQ("LDataStream::WriteData() failed. Bytes requested: 4 Bytes available: 2",
                 e.what());
    EXPECT_EQ(4, e.GetBytesRequested());
    EXPECT_EQ(2, e.GetBytesAvailable());
    EXPECT_EQ(0, e.error());
  }
  EXPECT_EQ((Bytes{0, 0}), Contents(s));
  EXPECT_EQ(0, s.GetMarker());
  EXPECT_EQ(2, s.GetLength());
}

TEST_F(MemoryStreamTest, DataStreamReadPastTheEnd) {
  UInt8 bytes[5] = {1, 2, 3, 4, 5};
  LDataStream s(bytes, 5, LStream::kBigEndian);
  // With the marker at 2 in five bytes, 3 remain, which is the available count the message must
  // give.
  s.SetMarker(2, LStream::kFromStart);
  UInt8 out[8] = {};
  try {
    s.ReadData(out, 8);
    FAIL() << "no exception";
  } catch (const LStream::ReadDataException& e) {
    EXPECT_STREQ("LDataStream::ReadData() failed. Bytes requested: 8 Bytes available: 3", e.what());
  }
  // A failed read neither moves the marker nor copies the bytes that were there.
  EXPECT_EQ(2, s.GetMarker());
  EXPECT_EQ(0, out[0]);
}

TEST_F(MemoryStreamTest, ReadAtAPositionPutsTheMarkerBack) {
  UInt8 bytes[5] = {1, 2, 3, 4, 5};
  LDataStream s(bytes, 5, LStream::kBigEndian);
  // Reports that positioned reads on this stream must not run at the same time as other use of it.
  EXPECT_FALSE(s.ReadsAtConcurrently());
  s.SetMarker(1, LStream::kFromStart);
  UInt8 out[8] = {};
  s.ReadDataAt(2, out, 2);
  EXPECT_EQ((Bytes{3, 4}), Bytes(out, out + 2));
  EXPECT_EQ(1, s.GetMarker());
  // Position 3 plus 3 bytes passes the end at 5. The marker must be restored on this path as well,
  // or a caught exception would leave later reads in the wrong place.
  EXPECT_THROW(s.ReadDataAt(3, out, 3), LStream::ReadDataException);
  EXPECT_EQ(1, s.GetMarker());
}

TEST_F(MemoryStreamTest, NegativeOrZeroCountsMoveNothing) {
  UInt8 bytes[4] = {1, 2, 3, 4};
  LDataStream data(bytes, 4, LStream::kBigEndian);
  LHandleStream handle(4, LStream::kBigEndian);
  // Both stream types are driven through the base class, so they must agree that a count of zero
  // or less is silently ignored rather than reported.
  for (LStream* s : {static_cast<LStream*>(&data), static_cast<LStream*>(&handle)}) {
    s->SetMarker(2, LStream::kFromStart);
    // The sevens differ from the contents of both streams, so a stray read would change the buffer
    // and a stray write would change the fixed array checked at the end.
    UInt8 buffer[4] = {7, 7, 7, 7};
    s->ReadData(buffer, 0);
    s->ReadData(buffer, -3);
    s->WriteData(buffer, 0);
    s->WriteData(buffer, -3);
    EXPECT_EQ(2, s->GetMarker());
    EXPECT_EQ(4, s->GetLength());
    EXPECT_EQ(7, buffer[0]);
  }
  EXPECT_EQ((Bytes{1, 2, 3, 4}), Bytes(bytes, bytes + 4));
}

TEST_F(MemoryStreamTest, DataStreamGrowsOnlyAnOwnedBuffer) {
  UInt8 mine[4] = {1, 2, 3, 4};
  LDataStream borrowed(mine, 4, LStream::kBigEndian);
  try {
    // The stream cannot reallocate memory it does not own, so growth is refused with error 0 and
    // the length stays 4.
    borrowed.SetLength(5);
    FAIL() << "no exception";
  } catch (const CException& e) {
    EXPECT_STREQ("LDataStream::SetLength() failed.", e.what());
    EXPECT_EQ(0, e.error());
  }
  EXPECT_EQ(4, borrowed.GetLength());
  borrowed.SetLength(2);  // shrinking a borrowed buffer is allowed
  EXPECT_EQ(2, borrowed.GetLength());

  LDataStream owned(LStream::kBigEndian);  // no buffer yet
  owned.SetLength(3);
  Write(owned, {5, 6, 7});
  owned.SetLength(6);
  EXPECT_EQ(3, owned.GetMarker());  // growing does not move the marker
  // The old bytes survive the growth and the added ones are zero.
  EXPECT_EQ((Bytes{5, 6, 7, 0, 0, 0}), Contents(owned));
}

TEST_F(MemoryStreamTest, DataStreamGrowthFailureKeepsTheOldBuffer) {
  LDataStream s(2, LStream::kBigEndian);
  Write(s, {8, 9});
  // Remembered so that the test can tell a kept buffer from a replaced one with equal contents.
  void* before = s.GetBuffer();
  // Makes the next allocation fail, which is the one SetLength needs. The stream must obtain the
  // new block before giving up the old one, otherwise the bytes 8 and 9 would be lost.
  tbtest::FailNthAllocation(1);
  try {
    s.SetLength(100);
    FAIL() << "no exception";
  } catch (const CException& e) {
    EXPECT_STREQ("LDataStream::SetLength() failed. Could not re-allocate memory.", e.what());
    // A failed allocation carries an error code, unlike the refusal to grow a borrowed buffer,
    // which reports 0.
    EXPECT_EQ(-108, e.error());
  }
  EXPECT_EQ(before, s.GetBuffer());
  EXPECT_EQ(2, s.GetLength());
  EXPECT_EQ((Bytes{8, 9}), Contents(s));
}

TEST_F(MemoryStreamTest, SetBufferFreesAnOwnedBufferAndTakesTheCallersWithoutOwningIt) {
  UInt8 mine[3] = {4, 5, 6};
  {
    LDataStream s(16, LStream::kBigEndian);
    s.SetMarker(2, LStream::kFromStart);
    s.SetBuffer(mine, 3);  // the owned 16 bytes are freed here (a leak shows under ASan)
    EXPECT_EQ(mine, s.GetBuffer());
    EXPECT_EQ(3, s.GetLength());
    // Swapping the buffer does not rewind the stream. The marker is still 2, so the next read
    // returns the third byte of the new buffer, 6. Callers who want to start from the beginning
    // must set the marker themselves.
    EXPECT_EQ(2, s.GetMarker());
    UInt8 b = 0;
    s >> b;
    EXPECT_EQ(6, b);
  }  // the destructor must not free the caller's memory (ASan would report it)
  EXPECT_EQ(4, mine[0]);
}

TEST_F(MemoryStreamTest, DataStreamCopiesOwnTheirBytes) {
  UInt8 mine[3] = {1, 2, 3};
  LDataStream source(mine, 3, LStream::kBigEndian);
  source.SetEndian(LStream::kHostEndian);
  // A marker away from the start shows that copies do not inherit it: both the copy and the
  // assigned stream begin at 0, while the byte order is carried over.
  source.SetMarker(2, LStream::kFromStart);

  LDataStream copy(source);
  EXPECT_NE(source.GetBuffer(), copy.GetBuffer());
  EXPECT_EQ((Bytes{1, 2, 3}), Contents(copy));
  EXPECT_EQ(0, copy.GetMarker());
  EXPECT_EQ(LStream::kHostEndian, copy.GetEndian());
  copy.SetLength(10);  // it owns its buffer, so it may grow
  EXPECT_EQ(10, copy.GetLength());

  LDataStream assigned(4, LStream::kLittleEndian);
  assigned.SetMarker(4, LStream::kFromStart);
  assigned = source;
  EXPECT_NE(source.GetBuffer(), assigned.GetBuffer());
  EXPECT_EQ((Bytes{1, 2, 3}), Contents(assigned));
  EXPECT_EQ(0, assigned.GetMarker());
  EXPECT_EQ(LStream::kHostEndian, assigned.GetEndian());

  LDataStream& self = assigned;
  assigned.SetMarker(1, LStream::kFromStart);
  void* before = assigned.GetBuffer();
  // Assigning a stream to itself must do nothing. Freeing the old buffer first would destroy the
  // bytes about to be copied, and an ordinary copy would rewind the marker from 1 to 0.
  assigned = self;
  EXPECT_EQ(before, assigned.GetBuffer());
  EXPECT_EQ(1, assigned.GetMarker());
  EXPECT_EQ((Bytes{1, 2, 3}), Contents(assigned));
}

TEST_F(MemoryStreamTest, DataStreamStreamedForm) {
  UInt8 mine[3] = {0xA1, 0xA2, 0xA3};
  LDataStream s(mine, 3, LStream::kBigEndian);
  LHandleStream out(LStream::kBigEndian);
  out << s;
  // Three four-byte integers in the byte order of the receiving stream, then the raw bytes: a
  // version of 1, the byte order of the stored stream (0 for big-endian, 1 for little-endian), and
  // the length. Here that makes 12 + 3 = 15 bytes.
  const Bytes form = {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 3, 0xA1, 0xA2, 0xA3};
  EXPECT_EQ(form, Contents(out));

  LDataStream back(LStream::kLittleEndian);
  out.SetMarker(0, LStream::kFromStart);
  out >> back;
  // The byte order comes from the stored form and replaces the one given to the constructor.
  EXPECT_EQ(LStream::kBigEndian, back.GetEndian());
  EXPECT_EQ((Bytes{0xA1, 0xA2, 0xA3}), Contents(back));
  EXPECT_EQ(0, back.GetMarker());
  EXPECT_TRUE(out.AtEnd());
  back.SetLength(5);  // the buffer read is owned
  EXPECT_EQ(5, back.GetLength());
}

TEST_F(MemoryStreamTest, DataStreamCorruptSizeLeavesItUnchanged) {
  LDataStream s(2, LStream::kBigEndian);
  // The length field claims 0x7FFFFFF0 bytes while 3 follow. The byte order field says
  // little-endian, so that a change made too early can be seen below.
  Bytes form = {0, 0, 0, 1, 0, 0, 0, 1, 0x7F, 0xFF, 0xFF, 0xF0, 1, 2, 3};
  LDataStream in(form.data(), SInt32(form.size()), LStream::kBigEndian);
  const SInt64 allocations = tbtest::AllocationCount();
  EXPECT_THROW(in >> s, LStream::ReadDataException);
  // The length has to be checked against the bytes left in the source before memory is requested,
  // so a damaged form cannot trigger a huge allocation.
  EXPECT_EQ(allocations, tbtest::AllocationCount());
  EXPECT_EQ(2, s.GetLength());
  // The byte order may be applied only after the length has passed its check.
  EXPECT_EQ(LStream::kBigEndian, s.GetEndian());
}

// --- LHandleStream -------------------------------------------------------------

TEST_F(MemoryStreamTest, HandleStreamGrowsWhileWritten) {
  LHandleStream s(LStream::kBigEndian);
  Write(s, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  EXPECT_EQ(10, s.GetLength());
  EXPECT_EQ(10, s.GetMarker());
  s.SetMarker(5, LStream::kFromStart);
  Write(s, {0xA, 0xB, 0xC});
  // Writing inside the existing contents overwrites them without inserting, so the length stays 10
  // and the marker ends at 5 + 3 = 8.
  EXPECT_EQ(10, s.GetLength());
  EXPECT_EQ(8, s.GetMarker());
  EXPECT_EQ((Bytes{0, 1, 2, 3, 4, 0xA, 0xB, 0xC, 8, 9}), Contents(s));
  s.SetMarker(9, LStream::kFromStart);
  // The first byte replaces the one at position 9 and the second extends the stream to 11.
  Write(s, {0xD, 0xE});  // straddles the end
  EXPECT_EQ((Bytes{0, 1, 2, 3, 4, 0xA, 0xB, 0xC, 8, 0xD, 0xE}), Contents(s));
}

TEST_F(MemoryStreamTest, HandleStreamReadPastTheEnd) {
  LHandleStream s(LStream::kBigEndian);
  Write(s, {1, 2, 3});
  s.SetMarker(0, LStream::kFromStart);
  SInt32 value;
  try {
    s >> value;
    FAIL() << "no exception";
  } catch (const LStream::ReadDataException& e) {
    EXPECT_STREQ("LHandleStream::ReadData() failed. Bytes requested: 4 Bytes available: 3",
                 e.what());
  }
  // Four bytes were wanted and three were left; after the failure the marker is back where the
  // read began.
  EXPECT_EQ(0, s.GetMarker());
}

TEST_F(MemoryStreamTest, HandleStreamGrowthKeepsWorkingWhenTheBlockMoves) {
  // Many small writes make the block move repeatedly; every byte must land.
  LHandleStream s(LStream::kLittleEndian);
  // Each value takes 4 bytes, 20000 in all. Since growing a handle can move its block, the stream
  // has to fetch the block's address again after each growth.
  for (SInt32 i = 0; i < 5000; ++i) s << i;
  EXPECT_EQ(20000, s.GetLength());
  s.SetMarker(0, LStream::kFromStart);
  for (SInt32 i = 0; i < 5000; ++i) {
    SInt32 v = -1;
    s >> v;
    ASSERT_EQ(i, v);
  }
  // The handle must be left unlocked, because a locked block cannot be moved when it has to grow.
  EXPECT_EQ(0, HGetState(s.GetSysHandle()) & kHandleLockedMask);
}

TEST_F(MemoryStreamTest, HandleStreamShrinkMovesTheMarkerToTheNewEnd) {
  LHandleStream s(10, LStream::kBigEndian);
  s.SetMarker(2, LStream::kFromStart);
  // Shrinking puts the marker at the new end even though it was at 2, inside the part that is
  // kept. Code that goes on reading after a shrink must set the marker again.
  s.SetLength(4);
  EXPECT_EQ(4, s.GetLength());
  EXPECT_EQ(4, s.GetMarker());
  EXPECT_EQ(4, GetHandleSize(s.GetSysHandle()));
}

TEST_F(MemoryStreamTest, HandleStreamGrowingBySetLengthAddsZeroBytes) {
  LHandleStream s(LStream::kBigEndian);
  Write(s, {1, 2, 3, 4, 5, 6});
  // Cuts off the bytes 3 to 6 and then asks for the space again: the old values must not reappear.
  s.SetLength(2);
  s.SetLength(6);
  EXPECT_EQ((Bytes{1, 2, 0, 0, 0, 0}), Contents(s));
}

TEST_F(MemoryStreamTest, HandleStreamStreamedFormInBothByteOrders) {
  struct Case {
    LStream::Endian target;
    Bytes form;
  };
  const Case cases[] = {
      {LStream::kBigEndian, {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 3, 'x', 'y', 'z'}},
      {LStream::kLittleEndian, {1, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 'x', 'y', 'z'}},
  };
  // The byte order of the target decides how the three header integers are laid out, while the
  // second of them records the order of the stored stream, 0 in both rows. The contents are copied
  // untouched.
  for (const Case& c : cases) {
    LHandleStream s(LStream::kBigEndian);
    Write(s, {'x', 'y', 'z'});
    LHandleStream out(c.target);
    out << s;
    EXPECT_EQ(c.form, Contents(out));
  }
  // A little-endian stream records its own byte order, 1.
  LHandleStream little(LStream::kLittleEndian);
  LHandleStream out(LStream::kBigEndian);
  out << little;
  EXPECT_EQ((Bytes{0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0}), Contents(out));
}

TEST_F(MemoryStreamTest, HandleStreamReadsItsFormWhateverTheVersion) {
  // The version 99 is unknown, yet the form is read as usual. The extra byte 0xEE at the end
  // checks that reading stops after 12 + 3 = 15 bytes.
  Bytes form = {0, 0, 0, 99, 0, 0, 0, 0, 0, 0, 0, 3, 'x', 'y', 'z', 0xEE};
  LDataStream in(form.data(), SInt32(form.size()), LStream::kBigEndian);
  LHandleStream s(5, LStream::kLittleEndian);
  // The stream starts with contents and a marker at its end, so the read has to replace the first
  // and rewind the second.
  s.SetMarker(5, LStream::kFromStart);
  in >> s;
  EXPECT_EQ(3, s.GetLength());
  EXPECT_EQ(0, s.GetMarker());
  EXPECT_EQ(LStream::kBigEndian, s.GetEndian());
  EXPECT_EQ((Bytes{'x', 'y', 'z'}), Contents(s));
  EXPECT_EQ(15, in.GetMarker());

  // An empty block reads as an empty stream.
  Bytes empty = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0};
  LDataStream in2(empty.data(), SInt32(empty.size()), LStream::kBigEndian);
  in2 >> s;
  EXPECT_EQ(0, s.GetLength());
  EXPECT_EQ(LStream::kLittleEndian, s.GetEndian());
}

TEST_F(MemoryStreamTest, HandleStreamRoundTripThroughAnotherHandleStream) {
  LHandleStream record(LStream::kLittleEndian);
  record << SInt32(0x01020304) << std::string("name");
  LHandleStream store(LStream::kBigEndian);
  // The number after the nested stream is a sentinel: 77 comes back correctly only if reading the
  // nested form consumes exactly its own bytes.
  store << record << SInt16(77);
  store.SetMarker(0, LStream::kFromStart);
  LHandleStream back(LStream::kBigEndian);
  SInt16 after = 0;
  store >> back >> after;
  EXPECT_EQ(77, after);
  EXPECT_EQ(Contents(record), Contents(back));
  // The nested stream keeps its own little-endian order although the stream around it is
  // big-endian; without that, the values read below would come out with their bytes swapped.
  EXPECT_EQ(LStream::kLittleEndian, back.GetEndian());
  SInt32 v = 0;
  std::string name;
  back >> v >> name;
  EXPECT_EQ(0x01020304, v);
  EXPECT_EQ("name", name);
}

TEST_F(MemoryStreamTest, HandleStreamCorruptSizeLeavesItUnchanged) {
  LHandleStream s(LStream::kLittleEndian);
  Write(s, {1, 2});
  // The length field is 0x40000000 with one byte behind it; the exception reports both numbers.
  Bytes form = {0, 0, 0, 1, 0, 0, 0, 0, 0x40, 0, 0, 0, 'x'};
  LDataStream in(form.data(), SInt32(form.size()), LStream::kBigEndian);
  const SInt64 allocations = tbtest::AllocationCount();
  try {
    in >> s;
    FAIL() << "no exception";
  } catch (const LStream::ReadDataException& e) {
    EXPECT_EQ(0x40000000, e.GetBytesRequested());
    EXPECT_EQ(1, e.GetBytesAvailable());
  }
  EXPECT_EQ(allocations, tbtest::AllocationCount());
  EXPECT_EQ((Bytes{1, 2}), Contents(s));
  EXPECT_EQ(LStream::kLittleEndian, s.GetEndian());
}

TEST_F(MemoryStreamTest, HandleStreamAdoptsAndDetachesHandles) {
  Handle h = NewHandleClear(4);
  ASSERT_NE(nullptr, h);
  (*h)[3] = 9;
  // The stream takes over this very handle instead of copying it, so from here on the caller must
  // not dispose of it.
  LHandleStream s(h, LStream::kBigEndian);
  EXPECT_EQ(h, s.GetSysHandle());
  EXPECT_EQ(4, s.GetLength());

  s.SetMarker(2, LStream::kFromStart);
  // Detaching hands ownership to the caller and gives the stream a new, empty handle, which is why
  // it can be written again at once.
  Handle detached = s.DetachSysHandle();
  EXPECT_EQ(h, detached);
  EXPECT_NE(h, s.GetSysHandle());
  EXPECT_EQ(0, s.GetLength());
  EXPECT_EQ(0, s.GetMarker());
  EXPECT_EQ(9, (*detached)[3]);
  Write(s, {1, 2});  // can be written again
  EXPECT_EQ((Bytes{1, 2}), Contents(s));

  s.SetSysHandle(detached);  // adopts it back; the present one is disposed of
  EXPECT_EQ(detached, s.GetSysHandle());
  EXPECT_EQ(4, s.GetLength());
  EXPECT_EQ(0, s.GetMarker());
  // A null handle is ignored here and the present one kept, whereas the constructor below answers
  // null by creating an empty handle. Either way the stream has a handle afterwards.
  s.SetSysHandle(nullptr);  // ignored
  EXPECT_EQ(detached, s.GetSysHandle());

  LHandleStream fromNull(Handle(nullptr), LStream::kBigEndian);
  EXPECT_NE(nullptr, fromNull.GetSysHandle());
  EXPECT_EQ(0, fromNull.GetLength());
}

TEST_F(MemoryStreamTest, HandleStreamCopiesOwnTheirHandles) {
  LHandleStream s(LStream::kBigEndian);
  // Set explicitly so that the copy below is seen to take the source's current byte order, not the
  // one from its construction.
  s.SetEndian(LStream::kHostEndian);
  Write(s, {1, 2, 3});
  LHandleStream copy(s);
  EXPECT_NE(s.GetSysHandle(), copy.GetSysHandle());
  EXPECT_EQ(Contents(s), Contents(copy));
  EXPECT_EQ(0, copy.GetMarker());
  EXPECT_EQ(LStream::kHostEndian, copy.GetEndian());

  LHandleStream assigned(7, LStream::kLittleEndian);
  assigned.SetMarker(7, LStream::kFromStart);
  assigned = s;
  EXPECT_NE(s.GetSysHandle(), assigned.GetSysHandle());
  EXPECT_EQ((Bytes{1, 2, 3}), Contents(assigned));
  EXPECT_EQ(0, assigned.GetMarker());

  Handle before = assigned.GetSysHandle();
  LHandleStream& self = assigned;
  assigned.SetMarker(2, LStream::kFromStart);
  // Self-assignment keeps both the handle and the marker; a real copy would have made a new handle
  // and set the marker to 0.
  assigned = self;
  EXPECT_EQ(before, assigned.GetSysHandle());
  EXPECT_EQ(2, assigned.GetMarker());
}

TEST_F(MemoryStreamTest, HandleStreamCreationFailures) {
  const char* const texts[] = {
      "LHandleStream::LHandleStream(LStream::Endian format) CreateSysHandle failed.",
      "LHandleStream::LHandleStream(long inLength, LStream::Endian format) CreateSysHandle failed.",
      ("LHandleStream::LHandleStream(SysHandle inSysHandle, LStream::Endian format) "
       "CreateSysHandle failed."),
      "LHandleStream::LHandleStream(const LHandleStream &inHandleStream) CreateSysHandle failed.",
  };
  // Built before any failure is armed, since making it needs an allocation of its own.
  LHandleStream model(LStream::kBigEndian);
  for (int i = 0; i < 4; ++i) {
    // Armed again in each round, because each constructor must meet the failure on its first
    // allocation. The order of the texts matches the case numbers.
    tbtest::FailNthAllocation(1);
    try {
      switch (i) {
        case 0: { LHandleStream s(LStream::kBigEndian); break; }
        case 1: { LHandleStream s(8, LStream::kBigEndian); break; }
        case 2: { LHandleStream s(Handle(nullptr), LStream::kBigEndian); break; }
        case 3: { LHandleStream s(model); break; }
      }
      ADD_FAILURE() << "no exception " << i;
    } catch (const CException& e) {
      EXPECT_STREQ(texts[i], e.what());
      // The constructors report the failure by text alone and leave the error code at 0.
      EXPECT_EQ(0, e.error());
    }
  }
}

TEST_F(MemoryStreamTest, HandleStreamFailuresLeaveTheStreamAsItWas) {
  LHandleStream s(LStream::kBigEndian);
  Write(s, {1, 2, 3});
  Handle h = s.GetSysHandle();

  LHandleStream other(LStream::kLittleEndian);
  tbtest::FailNthAllocation(1);
  try {
    s = other;
    FAIL() << "no exception";
  } catch (const CException& e) {
    EXPECT_STREQ("LHandleStream::operator = () CreateSysHandle failed.", e.what());
  }
  tbtest::FailNthAllocation(1);
  try {
    // Detaching allocates the replacement handle, so it can fail; the stream must then keep its
    // present handle rather than end up without one.
    s.DetachSysHandle();
    FAIL() << "no exception";
  } catch (const CException& e) {
    EXPECT_STREQ("LHandleStream::DetachSysHandle(void) CreateSysHandle failed.", e.what());
  }
  tbtest::FailNthAllocation(1);
  try {
    s.SetLength(1000);
    FAIL() << "no exception";
  } catch (const CException& e) {
    EXPECT_STREQ("LHandleStream::SetLength() SetHandleSize failed.", e.what());
    EXPECT_EQ(memFullErr, e.error());
  }
  tbtest::FailNthAllocation(1);
  try {
    // The marker stands at the end of the three bytes, so the message counts 0 bytes available.
    // Unlike SetLength, which passes on memFullErr, a failed growth during a write is reported
    // with error 0.
    s.WriteData(std::vector<UInt8>(1000).data(), 1000);
    FAIL() << "no exception";
  } catch (const LStream::WriteDataException& e) {
    EXPECT_STREQ("LHandleStream::WriteData() failed. Bytes requested: 1000 Bytes available: 0",
                 e.what());
    EXPECT_EQ(0, e.error());
  }
  // After four failures in a row the handle, length, marker, byte order and contents must all be
  // as they were before the first.
  EXPECT_EQ(h, s.GetSysHandle());
  EXPECT_EQ(3, s.GetLength());
  EXPECT_EQ(3, s.GetMarker());
  EXPECT_EQ(LStream::kBigEndian, s.GetEndian());
  EXPECT_EQ((Bytes{1, 2, 3}), Contents(s));
}

// --- LByteStream -------------------------------------------------------------

TEST_F(MemoryStreamTest, ByteStreamTakesTheRestOfTheSourceAndItsByteOrder) {
  LByteStream bytes;
  EXPECT_EQ(LStream::kLittleEndian, bytes.GetEndian());
  LHandleStream source(LStream::kBigEndian);
  Write(source, {1, 2, 3, 4, 5});
  source.SetMarker(2, LStream::kFromStart);
  // Takes the raw bytes from the source's marker to its end, 5 - 2 = 3 of them, with no header
  // expected, and leaves the source at its end.
  source >> bytes;
  EXPECT_EQ((Bytes{3, 4, 5}), Contents(bytes));
  EXPECT_EQ(0, bytes.GetMarker());
  EXPECT_EQ(LStream::kBigEndian, bytes.GetEndian());
  EXPECT_TRUE(source.AtEnd());

  // At the end of the source: nothing to take.
  LByteStream none(4);
  // The source is exhausted, so the four bytes that none began with are replaced by nothing; this
  // is not an error.
  source >> none;
  EXPECT_EQ(0, none.GetLength());
}

TEST_F(MemoryStreamTest, ByteStreamWritesRawBytesAndGivesItsByteOrder) {
  LHandleStream record(LStream::kBigEndian);
  // Ten bytes: four for the number, four for the length of the string and two characters.
  record << SInt32(258) << std::string("ab");
  record.SetMarker(0, LStream::kFromStart);
  LByteStream carrier;
  record >> carrier;

  // The target takes the raw bytes at its marker and the record's order.
  LHandleStream target(LStream::kLittleEndian);
  Write(target, {0xEE, 0xEE});
  target.SetMarker(1, LStream::kFromStart);
  // The bytes go in without a header, overwriting the second 0xEE and growing the target to 1 + 10
  // = 11. The target also switches to big-endian for everything that follows, which lets the reads
  // below decode 258 correctly.
  target << carrier;
  EXPECT_EQ(LStream::kBigEndian, target.GetEndian());
  EXPECT_EQ((Bytes{0xEE, 0, 0, 1, 2, 0, 0, 0, 2, 'a', 'b'}), Contents(target));
  target.SetMarker(1, LStream::kFromStart);
  SInt32 v = 0;
  std::string s;
  target >> v >> s;
  EXPECT_EQ(258, v);
  EXPECT_EQ("ab", s);
  // The carrier's handle must not stay locked once its bytes have been written out.
  EXPECT_EQ(0, HGetState(carrier.GetSysHandle()) & kHandleLockedMask);
}

TEST_F(MemoryStreamTest, ByteStreamIntoAFixedBufferThatIsTooSmall) {
  LByteStream carrier(6);
  LDataStream small(4, LStream::kLittleEndian);
  EXPECT_THROW(small << carrier, LStream::WriteDataException);
  // Six bytes do not fit into four, so the write throws. The handle must be unlocked on this path
  // too, not just after a successful write.
  EXPECT_EQ(0, HGetState(carrier.GetSysHandle()) & kHandleLockedMask);
}

}  // namespace

}  // namespace handlestream_test
