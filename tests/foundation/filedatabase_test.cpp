// The record database file: its format byte for byte (empty file, one
// record, records in type and id order, re-opening), damaged files, the
// open/save/revert/close cycle, and saves that fail part-way without
// touching the file that was there.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "foundation/CFileDatabase.h"
#include "foundation/CStringTable.h"
#include "foundation/Utilities.h"
#include "toolbox/Files.h"
#include "toolbox/Memory.h"
#include "toolbox/testing.h"

namespace filedatabase_test {

namespace {

using Bytes = std::vector<UInt8>;
using Key = TDatabaseKey;

constexpr UInt32 kPREF = TSysType(UInt32(0x50524546));  // 'PREF'
constexpr UInt32 kTBWL = TSysType(UInt32(0x5442574C));  // 'TBWL'
constexpr UInt32 kssty = TSysType(UInt32(0x73737479));  // 'ssty'
constexpr OSType kVDTA = 'VDTA';
constexpr OSType kZVG3 = 'ZVG3';

struct Long : LStreamable {
  explicit Long(SInt32 v = 0) : value(v) {}
  void read(LStream& in) override { in >> value; }
  void write(LStream& out) const override { out << value; }
  SInt32 value;
};

// A record of `size` bytes, each the low byte of `seed` + its index.
struct Blob : LStreamable {
  Blob(SInt32 n, UInt8 s) : size(n), seed(s) {}
  void read(LStream&) override {}
  void write(LStream& out) const override {
    for (SInt32 i = 0; i < size; ++i) out << UInt8(seed + i);
  }
  SInt32 size;
  UInt8 seed;
};

void Append(Bytes& b, std::initializer_list<UInt8> bytes) { b.insert(b.end(), bytes); }
void AppendLong(Bytes& b, UInt32 v) {
  Append(b, {UInt8(v >> 24), UInt8(v >> 16), UInt8(v >> 8), UInt8(v)});
}
void AppendCode(Bytes& b, const char* code) { b.insert(b.end(), code, code + 4); }
// One record of the file: type, id, version 1, byte order, size, contents.
void AppendRecord(Bytes& b, const char* code, SInt32 id, SInt32 order, const Bytes& contents) {
  AppendCode(b, code);
  AppendLong(b, UInt32(id));
  AppendLong(b, 1);
  AppendLong(b, UInt32(order));
  AppendLong(b, UInt32(contents.size()));
  b.insert(b.end(), contents.begin(), contents.end());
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

class FileDatabaseTest : public ::testing::Test {
protected:
  void SetUp() override {
    tbtest::Reset();
    char pattern[] = "/tmp/kelvane-filedb-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    mDir = pattern;
    tbtest::SetVolumeRoot(mDir);
    tbtest::SetVolumeName("Test Disk");
  }
  void TearDown() override {
    tbtest::Reset();
    std::filesystem::permissions(mDir, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add);
    std::filesystem::remove_all(mDir);
  }

  std::string Posix(const std::string& name) const { return mDir + "/" + name; }

  FSSpec Spec(const std::string& name) const {
    FSSpec spec{};
    const OSErr err = tbfiles::PathToSpec(Posix(name), &spec);
    EXPECT_TRUE(err == noErr || err == fnfErr) << err;
    return spec;
  }

  void WriteFile(const std::string& name, const Bytes& bytes) const {
    std::ofstream out(Posix(name), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }

  Bytes ReadFile(const std::string& name) const {
    std::ifstream in(Posix(name), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // Names in the folder, sorted.
  std::set<std::string> Listing() const {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(mDir))
      names.insert(e.path().filename().string());
    return names;
  }

  std::string mDir;
};

// --- The format ---------------------------------------------------------------

TEST_F(FileDatabaseTest, AMissingFileIsCreatedEmptyAndSavesAsAnEightByteHeader) {
  CFileDatabase db(Spec("prefs"));
  EXPECT_FALSE(db.IsOpen());
  EXPECT_TRUE(Listing().empty());  // the constructor does not touch the file
  db.Open(CDatabase::kReadWrite);
  EXPECT_TRUE(db.IsOpen());
  EXPECT_EQ(Bytes(), ReadFile("prefs"));
  FInfo info;
  const FSSpec spec = Spec("prefs");
  ASSERT_EQ(noErr, FSpGetFInfo(&spec, &info));
  EXPECT_EQ(kUnknownType, info.fdType);
  EXPECT_EQ(kUnknownType, info.fdCreator);
  db.Save();
  EXPECT_EQ((Bytes{0, 0, 0, 1, 0, 0, 0, 0}), ReadFile("prefs"));
}

TEST_F(FileDatabaseTest, OneRecordIsThirtyTwoBytesAndReadsBackClean) {
  {
    CFileDatabase db(Spec("prefs"));
    db.Open(CDatabase::kReadWrite);
    Long six(6);
    db.PutData(kPREF, 20000, six);
    db.Save();
    // Saving leaves the journal as it was.
    EXPECT_EQ((std::set<Key>{{kPREF, 20000}}), Dirty(db));
    db.Close();
  }
  Bytes expected;
  Append(expected, {0, 0, 0, 1, 0, 0, 0, 1});
  AppendRecord(expected, "PREF", 20000, 0, {0, 0, 0, 6});
  ASSERT_EQ(size_t(32), expected.size());
  EXPECT_EQ(expected, ReadFile("prefs"));
  EXPECT_EQ((Bytes{'P', 'R', 'E', 'F', 0x00, 0x00, 0x4E, 0x20}),
            Bytes(expected.begin() + 8, expected.begin() + 16));

  CFileDatabase again(Spec("prefs"));
  again.Open(CDatabase::kReadOnly);
  ASSERT_TRUE(again.Exists(kPREF, 20000));
  EXPECT_EQ(LStream::kBigEndian, again.GetData(kPREF, 20000).GetEndian());
  EXPECT_FALSE(again.IsDirty(Key(kPREF, 20000)));
  EXPECT_EQ(6, Value(again, kPREF, 20000));
}

TEST_F(FileDatabaseTest, RecordsAreWrittenByTypeThenIdAndAnyOrderIsRead) {
  {
    CFileDatabase db(Spec("prefs"));
    db.Open(CDatabase::kReadWrite);
    Long l(1);
    db.PutData(kssty, 20001, l);
    db.PutData(kPREF, 20000, l);
    db.PutData(kssty, -3, l);
    db.PutData(kTBWL, 20000, l);
    db.Save();
  }
  const Bytes file = ReadFile("prefs");
  ASSERT_EQ(size_t(8 + 4 * 24), file.size());
  // Types ascend as 32-bit values of their converted codes: 'PREF' ends in
  // F (0x46), 'TBWL' in L (0x4C), 'ssty' in y (0x79).
  const char* codes[] = {"PREF", "TBWL", "ssty", "ssty"};
  const SInt32 ids[] = {20000, 20000, -3, 20001};
  for (int i = 0; i < 4; ++i) {
    const size_t at = 8 + size_t(i) * 24;
    EXPECT_EQ(std::string(codes[i]), std::string(file.begin() + at, file.begin() + at + 4)) << i;
    const SInt32 id = SInt32(UInt32(file[at + 4]) << 24 | UInt32(file[at + 5]) << 16 |
                             UInt32(file[at + 6]) << 8 | file[at + 7]);
    EXPECT_EQ(ids[i], id) << i;
  }

  // A file written in another order, with a duplicate key and records of
  // both byte orders, is read as it stands; the later duplicate wins.
  Bytes other;
  Append(other, {0, 0, 0, 7, 0, 0, 0, 4});  // the version is ignored
  AppendRecord(other, "ssty", 5, 0, {0, 0, 0, 9});
  AppendRecord(other, "PREF", 20000, 1, {2, 0, 0, 0});
  AppendRecord(other, "ssty", 5, 0, {0, 0, 0, 10});
  AppendRecord(other, "TBWL", 1, 2, {});
  WriteFile("other", other);
  CFileDatabase db(Spec("other"));
  db.Open(CDatabase::kReadWrite);
  EXPECT_EQ(3, db.GetTypeCount());
  EXPECT_EQ(10, Value(db, kssty, 5));
  EXPECT_EQ(2, Value(db, kPREF, 20000));  // read little-endian as stored
  EXPECT_EQ(LStream::kLittleEndian, db.GetData(kPREF, 20000).GetEndian());
  EXPECT_EQ(0, db.GetData(kTBWL, 1).GetLength());
  EXPECT_TRUE(Dirty(db).empty());

  // Saved again, the records come out in order with their own byte orders.
  db.Save();
  Bytes expected;
  Append(expected, {0, 0, 0, 1, 0, 0, 0, 3});
  AppendRecord(expected, "PREF", 20000, 1, {2, 0, 0, 0});
  AppendRecord(expected, "TBWL", 1, 2, {});
  AppendRecord(expected, "ssty", 5, 0, {0, 0, 0, 10});
  EXPECT_EQ(expected, ReadFile("other"));
}

TEST_F(FileDatabaseTest, AStringTableRecordInTheFile) {
  {
    CFileDatabase db(Spec("styles"));
    db.Open(CDatabase::kReadWrite);
    CStringTable names;
    names.append("Soft");
    db.PutData(kCStringTableResType, 26000, names);
    db.Save();
  }
  Bytes expected;
  Append(expected, {0, 0, 0, 1, 0, 0, 0, 1});
  AppendRecord(expected, "STR#", 26000, 0, {0, 1, 4, 'S', 'o', 'f', 't'});
  EXPECT_EQ(expected, ReadFile("styles"));
}

// --- Damaged files --------------------------------------------------------------

TEST_F(FileDatabaseTest, AFileThatEndsEarlyKeepsTheRecordsBeforeTheDamage) {
  Bytes file;
  Append(file, {0, 0, 0, 1, 0, 0, 0, 3});
  AppendRecord(file, "PREF", 1, 0, {0, 0, 0, 5});
  AppendRecord(file, "PREF", 2, 0, {0, 0, 0, 6});
  file.erase(file.end() - 2, file.end());  // the second record is cut short
  WriteFile("cut", file);
  CFileDatabase db(Spec("cut"));
  EXPECT_THROW(db.Open(CDatabase::kReadOnly), LStream::ReadDataException);
  EXPECT_TRUE(db.IsOpen());
  EXPECT_EQ(1, db.GetIDCount(kPREF));
  EXPECT_EQ(5, Value(db, kPREF, 1));
}

TEST_F(FileDatabaseTest, DamagedCountsAndSizesFailCleanly) {
  struct Case {
    const char* what;
    Bytes bytes;
  };
  std::vector<Case> cases;
  {
    Bytes b;
    Append(b, {0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF});  // N = -1
    cases.push_back({"negative count", b});
  }
  {
    Bytes b;
    Append(b, {0, 0, 0, 1, 0x7F, 0xFF, 0xFF, 0xFF});  // N far beyond the file
    AppendRecord(b, "PREF", 1, 0, {0, 0, 0, 1});
    cases.push_back({"huge count", b});
  }
  {
    Bytes b;
    Append(b, {0, 0, 0, 1, 0, 0, 0, 1});
    AppendCode(b, "PREF");
    AppendLong(b, 1);
    AppendLong(b, 1);
    AppendLong(b, 0);
    AppendLong(b, 0x7FFFFFF0);  // a record size far beyond the file
    Append(b, {1, 2, 3, 4});
    cases.push_back({"huge record", b});
  }
  {
    Bytes b;
    Append(b, {0, 0, 0, 1, 0, 0, 0, 1});
    AppendCode(b, "PREF");
    AppendLong(b, 1);
    AppendLong(b, 1);
    AppendLong(b, 0);
    AppendLong(b, 0xFFFFFFFF);  // a negative record size
    cases.push_back({"negative record", b});
  }
  {
    Bytes b = {0, 0, 0, 1, 0, 0};  // header cut short
    cases.push_back({"short header", b});
  }
  for (const Case& c : cases) {
    WriteFile("bad", c.bytes);
    // No allocation beyond the file's few bytes is ever asked for.
    tbtest::FailAllocationsOver(4096);
    CFileDatabase db(Spec("bad"));
    EXPECT_THROW(db.Open(CDatabase::kReadOnly), LStream::ReadDataException) << c.what;
    tbtest::FailAllocationsOver(-1);
    // Only the complete record of the "huge count" file is there.
    EXPECT_LE(db.GetIDCount(kPREF), 1) << c.what;
  }
}

// --- Open, save, revert, close ------------------------------------------------------

TEST_F(FileDatabaseTest, ReadOnlyDatabasesNeitherWriteNorRevert) {
  Bytes file;
  Append(file, {0, 0, 0, 1, 0, 0, 0, 1});
  AppendRecord(file, "PREF", 1, 0, {0, 0, 0, 5});
  WriteFile("prefs", file);
  const auto before = std::filesystem::last_write_time(Posix("prefs"));
  CFileDatabase db(Spec("prefs"));
  db.Open(CDatabase::kReadOnly);
  EXPECT_TRUE(db.IsReadOnly());
  EXPECT_THROW({ Long l; db.PutData(kPREF, 2, l); }, CException);
  db.DeleteData(kPREF, 1);  // allowed in memory whatever the permission
  EXPECT_NO_THROW(db.Save());
  EXPECT_EQ(file, ReadFile("prefs"));
  EXPECT_EQ(before, std::filesystem::last_write_time(Posix("prefs")));
  EXPECT_EQ((std::set<std::string>{"prefs"}), Listing());
  db.Revert();  // keeps what it holds
  EXPECT_EQ(0, db.GetTypeCount());
}

TEST_F(FileDatabaseTest, UnopenedAndClosedDatabases) {
  CFileDatabase db(Spec("prefs"));
  try {
    db.Revert();
    ADD_FAILURE();
  } catch (const CException& e) {
    EXPECT_STREQ("CFileDatabase::Revert() - CFileDatabase has not been opened", e.what());
  }
  try {
    db.Revert(kPREF);
    ADD_FAILURE();
  } catch (const CException& e) {
    EXPECT_STREQ("CFileDatabase::Revert(SysType inSysType) - CFileDatabase has not been opened",
                 e.what());
  }
  // Never opened, it is read-only: Save writes nothing and reports nothing.
  EXPECT_NO_THROW(db.Save());
  EXPECT_TRUE(Listing().empty());

  db.Open(CDatabase::kReadWrite);
  Long l(3);
  db.PutData(kPREF, 1, l);
  db.Close();
  // Closing keeps the records in memory but the file is gone from the database.
  EXPECT_FALSE(db.IsOpen());
  EXPECT_EQ(3, Value(db, kPREF, 1));
  try {
    db.Save();
    ADD_FAILURE();
  } catch (const CException& e) {
    EXPECT_STREQ("CFileDatabase::Save() - CFileDatabase has not been opened", e.what());
  }
  EXPECT_EQ(Bytes(), ReadFile("prefs"));

  // A copy names the same file and starts closed and empty.
  CFileDatabase copy(db);
  EXPECT_FALSE(copy.IsOpen());
  EXPECT_EQ(0, copy.GetTypeCount());
  copy.Open(CDatabase::kReadWrite);
  copy.Close();
}

TEST_F(FileDatabaseTest, RevertReadsTheFileAgainWholeOrForOneType) {
  CFileDatabase db(Spec("prefs"));
  db.Open(CDatabase::kReadWrite);
  Long a(1), b(2);
  db.PutData(kPREF, 1, a);
  db.PutData(kssty, 1, a);
  db.Save();
  db.PutData(kPREF, 1, b);
  db.PutData(kPREF, 2, b);
  db.PutData(kssty, 1, b);
  db.Revert(kPREF);
  EXPECT_EQ(1, Value(db, kPREF, 1));
  EXPECT_FALSE(db.Exists(kPREF, 2));
  EXPECT_EQ(2, Value(db, kssty, 1));  // the other type keeps its change
  EXPECT_EQ((std::set<Key>{{kssty, 1}}), Dirty(db));
  db.Revert();
  EXPECT_EQ(1, Value(db, kssty, 1));
  EXPECT_TRUE(Dirty(db).empty());
}

TEST_F(FileDatabaseTest, SaveAfterSaveAndRevertSeeTheNewFile) {
  CFileDatabase db(Spec("prefs"));
  db.Open(CDatabase::kReadWrite);
  for (SInt32 round = 1; round <= 3; ++round) {
    Long l(round);
    db.PutData(kPREF, round, l);
    db.Save();
    db.Revert();
    EXPECT_EQ(round, db.GetIDCount(kPREF));
    EXPECT_EQ(round, Value(db, kPREF, round));
  }
  db.DeleteData(kPREF, 2);
  db.Save();
  EXPECT_EQ((std::set<Key>{{kPREF, 2}}), Deleted(db));
  db.Close();
  CFileDatabase again(Spec("prefs"));
  again.Open(CDatabase::kReadOnly);
  EXPECT_EQ(2, again.GetIDCount(kPREF));
  EXPECT_FALSE(again.Exists(kPREF, 2));
  EXPECT_EQ((std::set<std::string>{"prefs"}), Listing());
}

TEST_F(FileDatabaseTest, SaveKeepsFinderInformationAndPermissions) {
  const FSSpec spec = Spec("Kelvane.prf");
  CFileDatabase db(spec);
  db.Open(CDatabase::kReadWrite);
  FInfo info;
  ASSERT_EQ(noErr, FSpGetFInfo(&spec, &info));
  info.fdType = kVDTA;
  info.fdCreator = kZVG3;
  info.fdFlags = kIsInvisible;
  ASSERT_EQ(noErr, FSpSetFInfo(&spec, &info));
  ASSERT_EQ(0, chmod(Posix("Kelvane.prf").c_str(), 0640));
  Long l(1);
  db.PutData(kPREF, 20000, l);
  db.Save();
  FInfo after;
  ASSERT_EQ(noErr, FSpGetFInfo(&spec, &after));
  EXPECT_EQ(kVDTA, after.fdType);
  EXPECT_EQ(kZVG3, after.fdCreator);
  EXPECT_EQ(kIsInvisible, after.fdFlags & kIsInvisible);
  struct stat st;
  ASSERT_EQ(0, stat(Posix("Kelvane.prf").c_str(), &st));
  EXPECT_EQ(0640u, st.st_mode & 07777);
}

TEST_F(FileDatabaseTest, AFileThatCannotBeOpenedLeavesTheDatabaseClosed) {
  std::filesystem::create_directory(Posix("folder"));
  CFileDatabase db(Spec("folder"));
  EXPECT_THROW(db.Open(CDatabase::kReadWrite), CException);
  EXPECT_FALSE(db.IsOpen());
  EXPECT_TRUE(db.IsReadOnly());
  Long l;
  EXPECT_THROW(db.PutData(kPREF, 1, l), CException);
}

TEST_F(FileDatabaseTest, LeftoverTemporaryNamesAreLeftAloneAndLongNamesFit) {
  // A 31-character name: the temporary name must be cut to fit.
  const std::string name(31, 'n');
  WriteFile(name.substr(0, 28) + ".sv0", {'m', 'i', 'n', 'e'});
  CFileDatabase db(Spec(name));
  db.Open(CDatabase::kReadWrite);
  Long l(4);
  db.PutData(kPREF, 1, l);
  db.Save();
  EXPECT_EQ((Bytes{'m', 'i', 'n', 'e'}), ReadFile(name.substr(0, 28) + ".sv0"));
  EXPECT_EQ((std::set<std::string>{name, name.substr(0, 28) + ".sv0"}), Listing());
  EXPECT_EQ(size_t(32), ReadFile(name).size());
}

// --- Saves that fail ----------------------------------------------------------------

class FailingSaveTest : public FileDatabaseTest {
protected:
  // A database over "prefs" holding a saved record, and the file's bytes.
  void Prepare(CFileDatabase& db) {
    db.Open(CDatabase::kReadWrite);
    Long l(1);
    db.PutData(kPREF, 20000, l);
    db.Save();
    mSaved = ReadFile("prefs");
    ASSERT_EQ(size_t(32), mSaved.size());
    // Changes that the failing save is to write.
    Blob big(6000, 7);
    db.PutData(kssty, 20001, big);
    db.DeleteData(kPREF, 20000);
  }

  // The old file is whole, nothing else lies beside it, and the database
  // still holds its records and journal.
  void ExpectUntouched(const CFileDatabase& db) {
    EXPECT_EQ(mSaved, ReadFile("prefs"));
    EXPECT_EQ((std::set<std::string>{"prefs"}), Listing());
    EXPECT_EQ(6000, db.GetData(kssty, 20001).GetLength());
    EXPECT_EQ((std::set<Key>{{kssty, 20001}}), Dirty(db));
    EXPECT_EQ((std::set<Key>{{kPREF, 20000}}), Deleted(db));
  }

  Bytes mSaved;
};

// A full disk: the file size limit of the process stops the write of the
// new contents part-way, as a full disk would.
TEST_F(FailingSaveTest, ADiskThatFillsUpMidWayLeavesTheOldFileWhole) {
  CFileDatabase db(Spec("prefs"));
  Prepare(db);

  struct rlimit old;
  ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &old));
  void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = 1024;
  ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
  bool threw = false;
  try {
    db.Save();
  } catch (const LStream::WriteDataException& e) {
    threw = true;
    EXPECT_EQ(dskFulErr, e.error());
  }
  ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &old));
  signal(SIGXFSZ, oldHandler);
  EXPECT_TRUE(threw);
  ExpectUntouched(db);

  // With room again the same save goes through.
  db.Save();
  CFileDatabase again(Spec("prefs"));
  again.Open(CDatabase::kReadOnly);
  EXPECT_FALSE(again.Exists(kPREF, 20000));
  EXPECT_EQ(6000, again.GetData(kssty, 20001).GetLength());
}

// A locked volume: the new file cannot even be made.
TEST_F(FailingSaveTest, ALockedVolumeFailsTheSaveBeforeAnythingIsWritten) {
  CFileDatabase db(Spec("prefs"));
  Prepare(db);
  tbtest::SetVolumeLocked(-100, true);
  try {
    db.Save();
    ADD_FAILURE();
  } catch (const CException& e) {
    EXPECT_EQ(vLckdErr, e.error());
  }
  tbtest::SetVolumeLocked(-100, false);
  ExpectUntouched(db);
}

// The file's place taken by a folder while the database was open: the new
// file is written but cannot replace it; it is removed again.
TEST_F(FailingSaveTest, AReplacementThatCannotTakePlaceRemovesTheNewFile) {
  CFileDatabase db(Spec("prefs"));
  Prepare(db);
  std::filesystem::remove(Posix("prefs"));
  std::filesystem::create_directory(Posix("prefs"));
  WriteFile("prefs/inside", {1});
  EXPECT_THROW(db.Save(), CException);
  EXPECT_TRUE(std::filesystem::is_directory(Posix("prefs")));
  EXPECT_EQ((std::set<std::string>{"prefs"}), Listing());
  EXPECT_EQ((Bytes{1}), ReadFile("prefs/inside"));
  EXPECT_EQ(6000, db.GetData(kssty, 20001).GetLength());
}

}  // namespace

}  // namespace filedatabase_test
