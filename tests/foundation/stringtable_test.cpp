// The string table in the layout of a string-list resource: its bytes in
// both byte orders, indexing errors, damaged lists, and strings too long for
// the layout.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/CMemoryDatabase.h"
#include "foundation/CStringTable.h"
#include "foundation/LHandleStream.h"
#include "toolbox/Memory.h"
#include "toolbox/testing.h"

namespace stringtable_test {

namespace {

using Bytes = std::vector<UInt8>;

// Copies the stream's length in bytes from the start of its handle, wherever the marker stands. An
// empty stream returns early, without its handle being dereferenced.
Bytes Contents(const LHandleStream& s) {
  Handle h = s.GetSysHandle();
  return s.GetLength() > 0 ? Bytes(*h, *h + s.GetLength()) : Bytes();
}

// A rewound stream holding `bytes`.
void Fill(LHandleStream& s, const Bytes& bytes) {
  s.WriteData(bytes.data(), SInt32(bytes.size()));
  // Writing leaves the marker behind the last byte, where a read would find nothing.
  s.SetMarker(0, LStream::kFromStart);
}

std::vector<std::string> Strings(const CStringTable& t) {
  std::vector<std::string> out;
  for (SInt32 i = 0; i < t.count(); ++i) out.push_back(t[i]);
  return out;
}

class StringTableTest : public ::testing::Test {
protected:
  void SetUp() override { tbtest::Reset(); }
  void TearDown() override { tbtest::Reset(); }
};

TEST_F(StringTableTest, ResourceTypeSpellsSTRInMemory) {
  const UInt32 type = kCStringTableResType;
  // Compares the bytes as they lie in memory, not the numeric value. On a host that stores the low
  // byte first the number is 0x23525453.
  EXPECT_EQ(0, memcmp(&type, "STR#", 4));
}

TEST_F(StringTableTest, ReadsAndWritesTheStringListLayoutInBothByteOrders) {
  struct Case {
    LStream::Endian order;
    Bytes bytes;
  };
  const Case cases[] = {
      {LStream::kBigEndian, {0x00, 0x02, 0x01, 'A', 0x02, 'B', 'C'}},
      {LStream::kLittleEndian, {0x02, 0x00, 0x01, 'A', 0x02, 'B', 'C'}},
      {LStream::kHostEndian, {0x02, 0x00, 0x01, 'A', 0x02, 'B', 'C'}},
  };
  // The layout is a two-byte count, then for each string a length byte and its characters. The
  // byte order touches the count alone, so the cases differ in their first two bytes. The host
  // case expects the low byte first.
  for (const Case& c : cases) {
    LHandleStream in(c.order);
    Fill(in, c.bytes);
    CStringTable t;
    in >> t;
    EXPECT_EQ((std::vector<std::string>{"A", "BC"}), Strings(t));
    // The read must use up exactly the bytes of the list, or data following it in a stream would
    // be read from the wrong place.
    EXPECT_TRUE(in.AtEnd());
    LHandleStream out(c.order);
    out << t;
    EXPECT_EQ(c.bytes, Contents(out));
  }
}

TEST_F(StringTableTest, EmptyStringsAndAnEmptyTable) {
  CStringTable t;
  LHandleStream out(LStream::kBigEndian);
  out << t;
  EXPECT_EQ((Bytes{0, 0}), Contents(out));
  t.append("");
  t.append("x");
  LHandleStream out2(LStream::kBigEndian);
  out2 << t;
  // An empty string still takes its length byte: count 2, then 0 for the first string, then 1 and
  // 'x'.
  EXPECT_EQ((Bytes{0, 2, 0, 1, 'x'}), Contents(out2));
}

TEST_F(StringTableTest, ReadAppendsToTheStringsHeld) {
  CStringTable t;
  t.append("first");
  LHandleStream in(LStream::kBigEndian);
  Fill(in, {0x00, 0x01, 0x03, 'a', 'b', 'c'});
  in >> t;
  EXPECT_EQ((std::vector<std::string>{"first", "abc"}), Strings(t));
}

TEST_F(StringTableTest, ACountOfZeroOrLessReadsNoString) {
  // The count is a signed 16-bit value: FF FF is -1 and 80 00 is -32768, not 65535 and 32768.
  for (const Bytes& bytes : {Bytes{0x00, 0x00, 0x01, 'A'}, Bytes{0xFF, 0xFF, 0x01, 'A'},
                             Bytes{0x80, 0x00, 0x01, 'A'}}) {
    LHandleStream in(LStream::kBigEndian);
    Fill(in, bytes);
    CStringTable t;
    in >> t;
    EXPECT_EQ(0, t.count());
    // Only the count is consumed; the string bytes behind it stay unread.
    EXPECT_EQ(2, in.GetMarker());
  }
}

TEST_F(StringTableTest, DamagedListsFailCleanlyAndLeaveTheTableAsItWas) {
  const Bytes damaged[] = {
      {0x00},                                     // count cut short
      {0x00, 0x03, 0x01, 'A'},                    // fewer strings than counted
      {0x00, 0x02, 0x01, 'A', 0x05, 'B', 'C'},    // a length beyond the end
      {0x7F, 0xFF, 0x00, 0x00},                   // a huge count on 4 bytes
  };
  for (const Bytes& bytes : damaged) {
    LHandleStream in(LStream::kBigEndian);
    Fill(in, bytes);
    CStringTable t;
    t.append("kept");
    EXPECT_THROW(in >> t, LStream::ReadDataException);
    // Two of the lists hold a complete "A" before the damage. It must not appear here, so a read
    // either adds its whole list or nothing.
    EXPECT_EQ((std::vector<std::string>{"kept"}), Strings(t));
  }
}

TEST_F(StringTableTest, IndexOutOfRangeThrowsWithIndexAndCount) {
  CStringTable t;
  t.append("a");
  t.append("b");
  struct Case {
    SInt32 index;
    const char* text;
  };
  const Case cases[] = {
      {2, "CStringTable::operator [] - index [2] out of range [2]"},
      {-1, "CStringTable::operator [] - index [-1] out of range [2]"},
  };
  for (const Case& c : cases) {
    try {
      (void)t[c.index];
      // Reached only when the index did not throw.
      ADD_FAILURE() << c.index;
    } catch (const CException& e) {
      EXPECT_STREQ(c.text, e.what());
      EXPECT_EQ(0, e.error());
    }
    // The const reference makes the subscript go through the const operator, which has to check
    // the range as well.
    const CStringTable& constant = t;
    EXPECT_THROW((void)constant[c.index], CException);
  }
  // The subscript gives access to the stored string itself, so assigning through it changes the
  // table.
  t[1] = "changed";
  EXPECT_EQ("changed", t[1]);
}

TEST_F(StringTableTest, CopyAndAssignmentCopyTheStrings) {
  CStringTable a;
  a.append("one");
  CStringTable b(a);
  CStringTable c;
  c.append("gone");
  c = a;
  // Changed after both copies were made, so a copy sharing its strings with a would show it.
  // Assignment also drops "gone", whereas reading from a stream appends.
  a[0] = "changed";
  EXPECT_EQ((std::vector<std::string>{"one"}), Strings(b));
  EXPECT_EQ((std::vector<std::string>{"one"}), Strings(c));
  a.clear();
  EXPECT_EQ(0, a.count());
}

TEST_F(StringTableTest, AStringOverTheLimitIsCutTo255BytesAndTheListStaysReadable) {
  std::string longer(300, 'x');
  longer[254] = 'L';  // the last byte kept
  longer[255] = 'D';  // the first byte dropped
  CStringTable t;
  t.append(longer);
  t.append("after");
  LHandleStream out(LStream::kBigEndian);
  out << t;
  const Bytes bytes = Contents(out);
  // 264 bytes: the count, a length byte with 255 characters, and a length byte with the 5 of
  // "after".
  ASSERT_EQ(size_t(2 + 1 + 255 + 1 + 5), bytes.size());
  EXPECT_EQ(0xFF, bytes[2]);
  // The characters start at index 3, so the one at 254 lies at 257. The next length byte follows
  // at 258; were the text longer than its length byte says, a reader would take a character for
  // that length.
  EXPECT_EQ('L', bytes[2 + 255]);
  EXPECT_EQ(5, bytes[2 + 1 + 255]);

  out.SetMarker(0, LStream::kFromStart);
  CStringTable back;
  out >> back;
  EXPECT_EQ((std::vector<std::string>{longer.substr(0, 255), "after"}), Strings(back));
  EXPECT_TRUE(out.AtEnd());
}

TEST_F(StringTableTest, MoreStringsThanTheLayoutCanReadBackAreRefusedBeforeWriting) {
  CStringTable t;
  for (size_t i = 0; i < CStringTable::kMaxCount; ++i) t.append("");
  // Sized beforehand so that the stream does not grow byte by byte.
  LHandleStream ok(SInt32(2 + CStringTable::kMaxCount), LStream::kBigEndian);
  ok << t;
  const Bytes bytes = Contents(ok);
  ASSERT_EQ(size_t(2 + CStringTable::kMaxCount), bytes.size());
  // 0x7FFF, or 32767, is the largest count that stays positive in 16 signed bits. One more would
  // be 0x8000, which reads back as negative and so as no strings.
  EXPECT_EQ(0x7F, bytes[0]);
  EXPECT_EQ(0xFF, bytes[1]);
  ok.SetMarker(0, LStream::kFromStart);
  CStringTable back;
  ok >> back;
  EXPECT_EQ(t.count(), back.count());

  t.append("");
  LHandleStream refused(LStream::kBigEndian);
  EXPECT_THROW(refused << t, CException);
  // The check comes before the count is written, so a refused table leaves no partial list in the
  // stream.
  EXPECT_EQ(0, refused.GetLength());
}

TEST_F(StringTableTest, KeptAsARecordOfAMemoryDatabase) {
  CMemoryDatabase db;
  db.Open(CDatabase::kReadWrite);
  CStringTable t;
  t.append("Default");
  t.append("None");
  db.PutData(kCStringTableResType, 26000, t);
  // The record has the same layout, with the count's low byte first as in the host order case
  // above.
  EXPECT_EQ((Bytes{0x02, 0x00, 7, 'D', 'e', 'f', 'a', 'u', 'l', 't', 4, 'N', 'o', 'n', 'e'}),
            Contents(db.GetData(kCStringTableResType, 26000)));
  CStringTable back;
  db.GetData(kCStringTableResType, 26000, back);
  EXPECT_EQ(Strings(t), Strings(back));
}

}  // namespace

}  // namespace stringtable_test
