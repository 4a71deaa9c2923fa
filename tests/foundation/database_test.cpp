// The record database in memory: putting and getting objects, the listing of
// types and ids in their order, the journal of dirty and deleted keys, byte
// orders of records, and a failed put that leaves everything as it was.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "foundation/CDatabase.h"
#include "foundation/CMemoryDatabase.h"
#include "foundation/Utilities.h"
#include "toolbox/Memory.h"
#include "toolbox/testing.h"

namespace database_test {

namespace {

using Bytes = std::vector<UInt8>;
using Key = TDatabaseKey;

constexpr UInt32 kPREF = TSysType(UInt32(0x50524546));  // 'PREF'
constexpr UInt32 kSTRs = TSysType(UInt32(0x53545223));  // 'STR#'
constexpr UInt32 kssty = TSysType(UInt32(0x73737479));  // 'ssty'

// A streamable long.
struct Long : LStreamable {
  explicit Long(SInt32 v = 0) : value(v) {}
  void read(LStream& in) override { in >> value; }
  void write(LStream& out) const override { out << value; }
  SInt32 value;
};

// An object whose write fails half-way.
struct Broken : LStreamable {
  void read(LStream&) override {}
  void write(LStream& out) const override {
    out << SInt32(1);
    throw CException("Broken::write", 7);
  }
};

Bytes Contents(const LHandleStream& s) {
  Handle h = s.GetSysHandle();
  return s.GetLength() > 0 ? Bytes(*h, *h + s.GetLength()) : Bytes();
}

std::vector<UInt32> Types(const CDatabase& db) {
  std::vector<UInt32> out;
  for (SInt32 i = 0; i < db.GetTypeCount(); ++i) out.push_back(db.GetNthType(i));
  return out;
}

std::vector<SInt32> IDs(const CDatabase& db, UInt32 type) {
  std::vector<SInt32> out;
  for (SInt32 i = 0; i < db.GetIDCount(type); ++i) out.push_back(db.GetNthID(type, i));
  return out;
}

std::set<Key> Dirty(const CDatabase& db) {
  std::set<Key> out;
  db.GetDirtyEntrySet(out);
  return out;
}

std::set<Key> Deleted(const CDatabase& db) {
  std::set<Key> out;
  db.GetDeletedEntrySet(out);
  return out;
}

SInt32 Value(const CDatabase& db, UInt32 type, SInt32 id) {
  Long l;
  db.GetData(type, id, l);
  return l.value;
}

template <class F>
void ExpectCException(F f, const char* text, SInt32 code) {
  try {
    f();
    ADD_FAILURE() << "no exception, expected: " << text;
  } catch (const CException& e) {
    EXPECT_STREQ(text, e.what());
    EXPECT_EQ(code, e.error());
  }
}

class DatabaseTest : public ::testing::Test {
protected:
  void SetUp() override { tbtest::Reset(); }
  void TearDown() override { tbtest::Reset(); }
};

TEST_F(DatabaseTest, ANeverOpenedOrReadOnlyDatabaseRefusesPuts) {
  CMemoryDatabase db;
  EXPECT_FALSE(db.IsOpen());
  EXPECT_TRUE(db.IsReadOnly());
  EXPECT_EQ(CDatabase::kReadOnly, db.GetPermission());
  Long l(5);
  ExpectCException([&] { db.PutData(kPREF, 1, l); }, "CDatabase::PutData() - DataBase is kReadOnly",
                   0);
  db.Open(CDatabase::kReadOnly);
  EXPECT_TRUE(db.IsOpen());
  ExpectCException([&] { db.PutData(kPREF, 1, l); }, "CDatabase::PutData() - DataBase is kReadOnly",
                   0);
  EXPECT_EQ(0, db.GetTypeCount());
  EXPECT_TRUE(Dirty(db).empty());
}

TEST_F(DatabaseTest, OpeningAnOpenDatabaseKeepsItsPermissionAndCloseForgetsEverything) {
  CMemoryDatabase db;
  db.Open(CDatabase::kReadWrite);
  db.Open(CDatabase::kReadOnly);
  EXPECT_FALSE(db.IsReadOnly());
  Long l(1);
  db.PutData(kPREF, 1, l);
  db.PutData(kSTRs, 2, l);
  db.DeleteData(kSTRs, 2);
  db.Close();
  EXPECT_FALSE(db.IsOpen());
  db.Open(CDatabase::kReadWrite);
  EXPECT_EQ(0, db.GetTypeCount());
  EXPECT_FALSE(db.Exists(kPREF, 1));
  EXPECT_TRUE(Dirty(db).empty());
  EXPECT_TRUE(Deleted(db).empty());
  EXPECT_THROW(db.GetData(kPREF, 1), CException);
}

TEST_F(DatabaseTest, RecordsAreWrittenInHostOrderAndCopiedFromTheObject) {
  CMemoryDatabase db;
  db.Open(CDatabase::kReadWrite);
  EXPECT_EQ(LStream::kHostEndian, db.GetEndian());
  Long l(0x01020304);
  db.PutData(kPREF, 20000, l);
  l.value = 99;  // the record holds a copy
  LHandleStream& record = db.GetData(kPREF, 20000);
  EXPECT_EQ((Bytes{0x04, 0x03, 0x02, 0x01}), Contents(record));
  EXPECT_EQ(0, record.GetMarker());
  EXPECT_EQ(0x01020304, Value(db, kPREF, 20000));
  // Reading again starts at the record's beginning, wherever a reader left it.
  record.SetMarker(3, LStream::kFromStart);
  EXPECT_EQ(0x01020304, Value(db, kPREF, 20000));
}

TEST_F(DatabaseTest, ForcingTheByteOrderReadsALittleEndianRecordAsBigEndianAndSticks) {
  CMemoryDatabase db;
  db.Open(CDatabase::kReadWrite);
  Long l(0x01020304);
  db.PutData(kPREF, 1, l);
  Long out;
  db.GetData(kPREF, 1, out, true, LStream::kBigEndian);
  EXPECT_EQ(0x04030201, out.value);
  EXPECT_EQ(LStream::kBigEndian, db.GetData(kPREF, 1).GetEndian());
  // Without forcing, the record is read in the order it now has.
  db.GetData(kPREF, 1, out);
  EXPECT_EQ(0x04030201, out.value);
  db.GetData(kPREF, 1, out, true, LStream::kHostEndian);
  EXPECT_EQ(0x01020304, out.value);
}

TEST_F(DatabaseTest, PuttingTwiceKeepsTheSecondAndCountsTheIdOnce) {
  CMemoryDatabase db;
  db.Open(CDatabase::kReadWrite);
  Long a(1), b(2);
  db.PutData(kPREF, 7, a);
  db.PutData(kPREF, 7, b);
  EXPECT_EQ(1, db.GetIDCount(kPREF));
  EXPECT_EQ(2, Value(db, kPREF, 7));
}

TEST_F(DatabaseTest, TypesListInUnsignedOrderAndIdsInSignedOrder) {
  CMemoryDatabase db;
  db.Open(CDatabase::kReadWrite);
  Long l;
  const UInt32 high = 0x80000001;  // above every ASCII code as an unsigned value
  for (UInt32 type : {high, kssty, kPREF, kSTRs})
    for (SInt32 id : {7, -5, 0, 32767, INT32_MIN}) db.PutData(type, id, l);
  // Converted codes order by their last character first: '#' (0x23) of
  // 'STR#', then 'F' (0x46) of 'PREF', then 'y' (0x79) of 'ssty'.
  EXPECT_EQ((std::vector<UInt32>{kSTRs, kPREF, kssty, high}), Types(db));
  EXPECT_EQ((std::vector<SInt32>{INT32_MIN, -5, 0, 7, 32767}), IDs(db, kPREF));
  EXPECT_EQ(5, db.GetIDCount(high));
  EXPECT_EQ(0, db.GetIDCount(TSysType(UInt32(0x4E4F4E45))));  // absent type
}

TEST_F(DatabaseTest, ListingIndexesOutOfRangeThrowWithTheIndexAsCode) {
  CMemoryDatabase db;
  db.Open(CDatabase::kReadWrite);
  Long l;
  db.PutData(kPREF, 10, l);
  db.PutData(kPREF, 11, l);
  for (SInt32 n : {1, -1, 1000}) {
    ExpectCException([&] { db.GetNthType(n); }, "CDataJournal::GetNthType(): index out of range",
                     n);
  }
  for (SInt32 n : {2, -1}) {
    ExpectCException([&] { db.GetNthID(kPREF, n); }, "CDataJournal::GetNthID(): index out of range",
                     n);
  }
  // An absent type answers 0 for any index.
  EXPECT_EQ(0, db.GetNthID(kSTRs, 0));
  EXPECT_EQ(0, db.GetNthID(kSTRs, 99));
}

TEST_F(DatabaseTest, MissingRecordsThrow) {
  CMemoryDatabase db;
  db.Open(CDatabase::kReadWrite);
  Long l;
  ExpectCException([&] { db.GetData(kPREF, 1); },
                   "CDatabase::GetData - The resource was not found in the database.", 0);
  ExpectCException([&] { db.GetData(kPREF, 1, l); },
                   "CDatabase::GetData - The resource was not found in the database.", 0);
  // An absent type lists id 0, which is not there either.
  ExpectCException([&] { db.GetDataByIndex(kPREF, 0, l); },
                   "CDatabase::GetDataByIndex - The resource was not found in the database.", 0);
}

TEST_F(DatabaseTest, GetDataByIndexReadsTheNthIdInItsStoredOrder) {
  CMemoryDatabase db;
  db.Open(CDatabase::kReadWrite);
  for (SInt32 id : {30, 10, 20}) {
    Long l(id * 2);
    db.PutData(kssty, id, l);
  }
  Long out;
  db.GetDataByIndex(kssty, 0, out);
  EXPECT_EQ(20, out.value);
  db.GetDataByIndex(kssty, 2, out);
  EXPECT_EQ(60, out.value);
  EXPECT_THROW(db.GetDataByIndex(kssty, 3, out), CException);
}

TEST_F(DatabaseTest, TheJournalFollowsPutsAndDeletes) {
  CMemoryDatabase db;
  db.Open(CDatabase::kReadWrite);
  Long l;
  const Key pref(kPREF, 1), str(kSTRs, 5);
  db.PutData(kPREF, 1, l);
  db.PutData(kSTRs, 5, l);
  EXPECT_TRUE(db.IsDirty(pref));
  EXPECT_FALSE(db.IsDeleted(pref));
  EXPECT_EQ((std::set<Key>{pref, str}), Dirty(db));
  EXPECT_TRUE(Deleted(db).empty());

  // Deleting the last id of a type removes the type and marks the key deleted.
  db.DeleteData(kSTRs, 5);
  EXPECT_EQ(1, db.GetTypeCount());
  EXPECT_FALSE(db.Exists(kSTRs, 5));
  EXPECT_FALSE(db.Exists(str));
  EXPECT_TRUE(db.IsDeleted(str));
  EXPECT_EQ((std::set<Key>{pref}), Dirty(db));
  EXPECT_EQ((std::set<Key>{str}), Deleted(db));
  ExpectCException([&] { db.IsDirty(str); }, "CDataJournal::IsDirty() - JournalEntry not found", 0);
  EXPECT_THROW(db.GetData(kSTRs, 5), CException);
  // Deleting an absent key changes nothing.
  db.DeleteData(kSTRs, 6);
  EXPECT_EQ((std::set<Key>{str}), Deleted(db));

  // Putting it again: listed, dirty, no longer deleted.
  db.PutData(kSTRs, 5, l);
  EXPECT_FALSE(db.IsDeleted(str));
  EXPECT_TRUE(db.IsDirty(str));
  EXPECT_TRUE(Deleted(db).empty());

  db.DeleteData(kPREF, 1);
  db.ClearDeleted();
  EXPECT_TRUE(Deleted(db).empty());
  EXPECT_FALSE(db.IsDeleted(pref));
}

TEST_F(DatabaseTest, ClearDirtyDropsTheCachedRecordsButKeepsTheIds) {
  CMemoryDatabase db;
  db.Open(CDatabase::kReadWrite);
  Long l(3);
  db.PutData(kPREF, 1, l);
  db.PutData(kPREF, 2, l);
  db.ClearDirty();
  EXPECT_TRUE(Dirty(db).empty());
  EXPECT_EQ(2, db.GetIDCount(kPREF));
  EXPECT_FALSE(db.IsDirty(Key(kPREF, 1)));
  // The records are to be read again from the backing store; memory has none.
  EXPECT_THROW(db.GetData(kPREF, 1), CException);
}

TEST_F(DatabaseTest, DeleteDataOfATypeAndClearOfATypeTouchOnlyThatType) {
  CMemoryDatabase db;
  db.Open(CDatabase::kReadWrite);
  Long l(4);
  for (SInt32 id : {1, 2, 3}) db.PutData(kssty, id, l);
  db.PutData(kPREF, 1, l);
  db.PutData(kSTRs, 1, l);
  db.DeleteData(kSTRs, 1);

  db.DeleteData(kssty);
  EXPECT_EQ(0, db.GetIDCount(kssty));
  EXPECT_EQ((std::set<Key>{{kssty, 1}, {kssty, 2}, {kssty, 3}, {kSTRs, 1}}), Deleted(db));
  EXPECT_EQ((std::set<Key>{{kPREF, 1}}), Dirty(db));

  db.Clear(kssty);
  EXPECT_EQ((std::set<Key>{{kSTRs, 1}}), Deleted(db));
  db.Clear(kPREF);
  EXPECT_TRUE(Dirty(db).empty());
  EXPECT_EQ(0, db.GetTypeCount());
  EXPECT_THROW(db.GetData(kPREF, 1), CException);
  db.Clear();
  EXPECT_TRUE(Deleted(db).empty());
}

TEST_F(DatabaseTest, ThePlainIstyCodeIsStoredUnderTheConvertedOne) {
  CMemoryDatabase db;
  db.Open(CDatabase::kReadWrite);
  Long l(8);
  const UInt32 plain = 0x69737479;  // bytes in memory: y t s i
  db.PutData(plain, 3, l);
  EXPECT_FALSE(db.Exists(plain, 3));
  EXPECT_TRUE(db.Exists(TSysType(plain), 3));
  EXPECT_EQ(8, Value(db, TSysType(plain), 3));
  // No other type is changed.
  db.PutData(0x50524546, 3, l);
  EXPECT_TRUE(db.Exists(0x50524546, 3));
}

TEST_F(DatabaseTest, AFailedPutLeavesTheDatabaseAsItWas) {
  CMemoryDatabase db;
  db.Open(CDatabase::kReadWrite);
  Long old(1);
  db.PutData(kPREF, 1, old);
  db.ClearDirty();
  db.PutData(kPREF, 1, old);  // cached again, dirty
  db.DeleteData(kSTRs, 2);

  Broken broken;
  ExpectCException([&] { db.PutData(kPREF, 1, broken); }, "Broken::write", 7);
  EXPECT_EQ(1, Value(db, kPREF, 1));

  // Every allocation the put makes fails in turn; each failure leaves the
  // old record, the listing and the journal untouched.
  Long fresh(0x11223344);
  SInt32 n = 1;
  for (;; ++n) {
    ASSERT_LT(n, 20);
    tbtest::FailNthAllocation(n);
    try {
      db.PutData(kPREF, 1, fresh);
    } catch (const CException&) {
      EXPECT_EQ(1, Value(db, kPREF, 1)) << n;
      EXPECT_EQ(1, db.GetIDCount(kPREF));
      continue;
    }
    break;
  }
  tbtest::FailNthAllocation(0);
  EXPECT_GT(n, 1);  // at least one allocation was made to fail
  EXPECT_EQ(0x11223344, Value(db, kPREF, 1));
}

TEST_F(DatabaseTest, JournalAlone) {
  CDataJournal j;
  const Key a(kPREF, 1);
  ExpectCException([&] { j.SetDirty(a, true); },
                   "CDataJournal::SetDirty() - JournalEntry not found", 0);
  j.AddEntry(a);
  EXPECT_FALSE(j.IsDirty(a));
  j.SetDirty(a, true);
  EXPECT_TRUE(j.IsDirty(a));
  j.SetDirty(a, false);
  EXPECT_FALSE(j.IsDirty(a));
  j.SetDirty(a, true);
  // Listing it again clears the dirty state.
  j.AddEntry(a);
  EXPECT_FALSE(j.IsDirty(a));
  j.DeleteEntry(a);
  EXPECT_TRUE(j.IsDeleted(a));
  EXPECT_EQ(0, j.GetTypeCount());
  j.Clear();
  EXPECT_FALSE(j.IsDeleted(a));
}

}  // namespace

}  // namespace database_test
