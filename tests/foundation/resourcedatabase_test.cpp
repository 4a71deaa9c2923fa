// The resource-file database over resource files written by the Resource
// Manager: the inventory that reads no data, reads straight from the file,
// cached records, saving changed and deleted records, files open before,
// new and unusable files, packages, and saves that fail part-way.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "foundation/CResourceFileDatabase.h"
#include "foundation/CStringTable.h"
#include "foundation/LHandleStream.h"
#include "toolbox/Files.h"
#include "toolbox/Memory.h"
#include "toolbox/ResourceFormat.h"
#include "toolbox/Resources.h"
#include "toolbox/testing.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<UInt8>;
using Key = TDatabaseKey;

// Plain four-character codes, as the Resource Manager reports them.
constexpr ResType kSTRs = 'STR#';
constexpr ResType kTEXT = 'TEXT';
constexpr ResType kPICT = 'PICT';
constexpr ResType kNONE = 'NONE';

struct Res {
  ResType type;
  ResID id;
  Bytes data;
};

// Reads every byte of a record or resource.
struct Raw : LStreamable {
  void read(LStream& in) override {
    bytes.resize(size_t(in.GetLength() - in.GetMarker()));
    if (!bytes.empty()) in.ReadData(bytes.data(), SInt32(bytes.size()));
  }
  void write(LStream& out) const override {
    if (!bytes.empty()) out.WriteData(bytes.data(), SInt32(bytes.size()));
  }
  Bytes bytes;
};

Raw RawOf(const Bytes& b) {
  Raw r;
  r.bytes = b;
  return r;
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

class ResourceDatabaseTest : public ::testing::Test {
protected:
  void SetUp() override {
    tbtest::Reset();
    char pattern[] = "/tmp/kelvane-resdb-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    mDir = pattern;
    tbtest::SetVolumeRoot(mDir);
    tbtest::SetVolumeName("Test Disk");
    mCurrent = CurResFile();
  }
  void TearDown() override {
    // Every operation leaves the current resource file where it was.
    EXPECT_EQ(mCurrent, CurResFile());
    tbtest::Reset();
    fs::remove_all(mDir);
  }

  std::string Posix(const std::string& name) const { return mDir + "/" + name; }

  FSSpec Spec(const std::string& name) const {
    FSSpec spec{};
    const OSErr err = tbfiles::PathToSpec(Posix(name), &spec);
    EXPECT_TRUE(err == noErr || err == fnfErr) << err;
    return spec;
  }

  Bytes ReadFile(const std::string& name) const {
    std::ifstream in(Posix(name), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  void WriteFile(const std::string& name, const Bytes& bytes) const {
    std::ofstream out(Posix(name), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }

  // Writes a resource file through the Resource Manager.
  void MakeResourceFile(const std::string& name, const std::vector<Res>& resources) {
    const FSSpec spec = Spec(name);
    FSpCreateResFile(&spec, 0x5A564733, 0x72737263, smSystemScript);
    ASSERT_EQ(noErr, ResError());
    const ResFileRefNum saved = CurResFile();
    const ResFileRefNum ref = FSpOpenResFile(&spec, fsRdWrPerm);
    ASSERT_NE(kResFileNotOpened, ref);
    for (const Res& r : resources) {
      Handle h = NewHandle(Size(r.data.size()));
      if (!r.data.empty()) memcpy(*h, r.data.data(), r.data.size());
      AddResource(h, r.type, r.id, nullptr);
      ASSERT_EQ(noErr, ResError());
    }
    CloseResFile(ref);
    ASSERT_EQ(noErr, ResError());
    UseResFile(saved);
  }

  // The resources of a file on disk, as the format reads them.
  std::vector<Res> Contents(const std::string& name) const {
    const Bytes bytes = ReadFile(name);
    resfmt::Image image;
    EXPECT_EQ(noErr, resfmt::Parse(bytes.data(), bytes.size(), &image));
    std::vector<Res> out;
    for (const resfmt::Type& t : image.types)
      for (const resfmt::Resource& r : t.resources)
        out.push_back(Res{t.type, r.id, Bytes(r.data, r.data + r.size)});
    return out;
  }

  const Res* Find(const std::vector<Res>& list, ResType type, ResID id) const {
    for (const Res& r : list)
      if (r.type == type && r.id == id) return &r;
    return nullptr;
  }

  // The standard fixture file.
  void MakeModuleFile() {
    MakeResourceFile("Module.rsrc", {{kSTRs, 128, {0x00, 0x01, 0x01, 'A'}},
                                     {kSTRs, 129, {0x00, 0x00}},
                                     {kTEXT, 200, {'h', 'e', 'l', 'l', 'o'}},
                                     {kPICT, -1, {9, 9}}});
  }

  std::string mDir;
  ResFileRefNum mCurrent = 0;
};

Bytes Read(const CResourceFileDatabase& db, ResType type, SInt32 id) {
  Raw r;
  db.GetData(type, id, r);
  return r.bytes;
}

// --- Inventory and reading ----------------------------------------------------------

TEST_F(ResourceDatabaseTest, OpenListsEveryResourceWithoutReadingItsData) {
  MakeModuleFile();
  const SInt32 handlesBefore = tbtest::LiveHandleCount();
  CResourceFileDatabase db(Spec("Module.rsrc"), false);
  EXPECT_FALSE(db.IsOpen());
  EXPECT_EQ(kResFileNotOpened, db.GetResFileRef());
  db.Open(CDatabase::kReadOnly);
  ASSERT_TRUE(db.IsOpen());
  EXPECT_FALSE(db.WasAlreadyOpen());
  EXPECT_EQ(LStream::kHostEndian, db.GetEndian());

  EXPECT_EQ(3, db.GetTypeCount());
  EXPECT_EQ(2, db.GetIDCount(kSTRs));
  EXPECT_EQ(128, db.GetNthID(kSTRs, 0));
  EXPECT_EQ(129, db.GetNthID(kSTRs, 1));
  EXPECT_TRUE(db.Exists(kTEXT, 200));
  EXPECT_TRUE(db.Exists(Key(kPICT, -1)));
  EXPECT_FALSE(db.Exists(kTEXT, 201));
  EXPECT_TRUE(Dirty(db).empty());
  // Listed, not read: no handle is left over and no resource is loaded.
  EXPECT_EQ(handlesBefore, tbtest::LiveHandleCount());
  EXPECT_THROW(db.GetData(kSTRs, 128), CException);  // nothing is cached
  {
    const ResFileRefNum saved = CurResFile();
    UseResFile(db.GetResFileRef());
    SetResLoad(false);
    Handle h = Get1Resource(kTEXT, 200);
    SetResLoad(true);
    ASSERT_NE(nullptr, h);
    EXPECT_EQ(nullptr, *h);
    ReleaseResource(h);
    UseResFile(saved);
  }
  db.Close();
  EXPECT_FALSE(db.IsOpen());
  EXPECT_EQ(0, db.GetTypeCount());
  EXPECT_EQ(handlesBefore, tbtest::LiveHandleCount());
}

TEST_F(ResourceDatabaseTest, ReadsComeFromTheFileUntilARecordIsPut) {
  MakeModuleFile();
  CResourceFileDatabase db(Spec("Module.rsrc"), false);
  db.Open(CDatabase::kReadWrite);
  const SInt32 handlesBefore = tbtest::LiveHandleCount();
  EXPECT_EQ((Bytes{'h', 'e', 'l', 'l', 'o'}), Read(db, kTEXT, 200));
  EXPECT_EQ(handlesBefore, tbtest::LiveHandleCount());  // the read's handle is gone again

  // Changed in the file behind the database's back: the next read sees it.
  {
    const ResFileRefNum saved = CurResFile();
    UseResFile(db.GetResFileRef());
    Handle h = Get1Resource(kTEXT, 200);
    ASSERT_NE(nullptr, h);
    SetHandleSize(h, 3);
    memcpy(*h, "new", 3);
    ChangedResource(h);
    WriteResource(h);
    ASSERT_EQ(noErr, ResError());
    ReleaseResource(h);
    UseResFile(saved);
  }
  EXPECT_EQ((Bytes{'n', 'e', 'w'}), Read(db, kTEXT, 200));

  // Once a record is put, it is what is read.
  Raw mine = RawOf({'m', 'i', 'n', 'e'});
  db.PutData(kTEXT, 200, mine);
  EXPECT_EQ((Bytes{'m', 'i', 'n', 'e'}), Read(db, kTEXT, 200));
  EXPECT_EQ((std::set<Key>{{kTEXT, 200}}), Dirty(db));
  db.Close();
}

TEST_F(ResourceDatabaseTest, AResourceThatSomeoneHoldsStaysTheirs) {
  MakeModuleFile();
  CResourceFileDatabase db(Spec("Module.rsrc"), false);
  db.Open(CDatabase::kReadOnly);
  const ResFileRefNum saved = CurResFile();
  UseResFile(db.GetResFileRef());
  Handle held = Get1Resource(kTEXT, 200);
  UseResFile(saved);
  ASSERT_NE(nullptr, held);
  ASSERT_NE(nullptr, *held);
  EXPECT_EQ((Bytes{'h', 'e', 'l', 'l', 'o'}), Read(db, kTEXT, 200));
  EXPECT_EQ((Bytes{'h', 'e', 'l', 'l', 'o'}), Read(db, kTEXT, 200));
  // Still a live resource of the file, with its bytes.
  EXPECT_EQ(db.GetResFileRef(), HomeResFile(held));
  ASSERT_EQ(5, GetHandleSize(held));
  EXPECT_EQ(0, memcmp(*held, "hello", 5));
  ReleaseResource(held);
  db.Close();
}

TEST_F(ResourceDatabaseTest, MissingResourcesAndIndexes) {
  MakeModuleFile();
  CResourceFileDatabase db(Spec("Module.rsrc"), false);
  db.Open(CDatabase::kReadOnly);
  Raw r;
  try {
    db.GetData(kSTRs, 130, r);
    ADD_FAILURE();
  } catch (const CException& e) {
    // The type's bytes in memory order: 'STR#' shows reversed.
    EXPECT_STREQ("CResourceFileDatabase::GetData(): Resource #RTS 130 not found.", e.what());
    EXPECT_EQ(0, e.error());
  }
  // An id beyond 16 bits is no resource (cut to 16 bits it would be 128).
  EXPECT_THROW(db.GetData(kSTRs, 65536 + 128, r), CException);

  // By index: the index-th id of the file.
  db.GetDataByIndex(kSTRs, 1, r);
  EXPECT_EQ((Bytes{0x00, 0x00}), r.bytes);
  // A type the file lacks lists id 0 for index 0, which is not there.
  try {
    db.GetDataByIndex(kNONE, 0, r);
    ADD_FAILURE();
  } catch (const CException& e) {
    EXPECT_STREQ("CResourceFileDatabase::GetDataByIndex(): index out of range", e.what());
    EXPECT_EQ(0, e.error());
  }
  // An index beyond the listing: the journal's own exception.
  try {
    db.GetDataByIndex(kSTRs, 2, r);
    ADD_FAILURE();
  } catch (const CException& e) {
    EXPECT_STREQ("CDataJournal::GetNthID(): index out of range", e.what());
    EXPECT_EQ(2, e.error());
  }
  db.Close();
  // Closed, nothing is read from any file.
  EXPECT_THROW(db.GetData(kTEXT, 200, r), CException);
}

TEST_F(ResourceDatabaseTest, AStringListReadStraightFromTheFile) {
  // Host-order count (little-endian here), as a record of this database holds it.
  MakeResourceFile("Strings.rsrc", {{kSTRs, 128, {0x02, 0x00, 0x01, 'A', 0x02, 'B', 'C'}},
                                    {kSTRs, 129, {0x10, 0x00, 0x05, 'A'}}});
  CResourceFileDatabase db(Spec("Strings.rsrc"), false);
  db.Open(CDatabase::kReadOnly);
  CStringTable t;
  db.GetData(kSTRs, 128, t);
  ASSERT_EQ(2, t.count());
  EXPECT_EQ("BC", t[1]);
  // A damaged list in the file fails cleanly.
  CStringTable bad;
  EXPECT_THROW(db.GetData(kSTRs, 129, bad), LStream::ReadDataException);
  EXPECT_EQ(0, bad.count());
  db.Close();
}

// --- Saving -------------------------------------------------------------------------

TEST_F(ResourceDatabaseTest, SaveWritesDirtyAndDeletedRecordsIntoTheFile) {
  MakeModuleFile();
  CResourceFileDatabase db(Spec("Module.rsrc"), false);
  db.Open(CDatabase::kReadWrite);
  Raw changed = RawOf({0x00, 0x01, 0x02, 'Z', 'Z'});
  Raw added = RawOf({'n', 'e', 'w'});
  db.PutData(kSTRs, 128, changed);
  db.PutData(kTEXT, 300, added);
  db.DeleteData(kSTRs, 129);
  db.DeleteData(kPICT, -1);
  EXPECT_EQ((std::set<Key>{{kSTRs, 128}, {kTEXT, 300}}), Dirty(db));
  EXPECT_EQ((std::set<Key>{{kSTRs, 129}, {kPICT, -1}}), Deleted(db));
  db.Save();

  EXPECT_TRUE(Dirty(db).empty());
  EXPECT_TRUE(Deleted(db).empty());
  EXPECT_THROW(db.GetData(kSTRs, 128), CException);  // the cache is empty
  EXPECT_TRUE(db.Exists(kTEXT, 300));
  // Later reads come from the file again.
  EXPECT_EQ(changed.bytes, Read(db, kSTRs, 128));
  EXPECT_EQ(added.bytes, Read(db, kTEXT, 300));

  // On disk, as soon as Save has returned.
  const std::vector<Res> file = Contents("Module.rsrc");
  ASSERT_EQ(size_t(3), file.size());
  ASSERT_NE(nullptr, Find(file, kSTRs, 128));
  EXPECT_EQ(changed.bytes, Find(file, kSTRs, 128)->data);
  ASSERT_NE(nullptr, Find(file, kTEXT, 300));
  EXPECT_EQ(added.bytes, Find(file, kTEXT, 300)->data);
  EXPECT_EQ((Bytes{'h', 'e', 'l', 'l', 'o'}), Find(file, kTEXT, 200)->data);
  EXPECT_EQ(nullptr, Find(file, kSTRs, 129));
  EXPECT_EQ(nullptr, Find(file, kPICT, -1));
  {
    const Bytes bytes = ReadFile("Module.rsrc");
    resfmt::Image image;
    ASSERT_EQ(noErr, resfmt::Parse(bytes.data(), bytes.size(), &image));
    for (const resfmt::Type& t : image.types)
      for (const resfmt::Resource& r : t.resources)
        if (t.type == kTEXT && r.id == 300) {
          EXPECT_FALSE(r.hasName);
          EXPECT_EQ(0, r.attributes);
        }
  }
  db.Close();

  // A fresh database over the file lists what was saved.
  CResourceFileDatabase again(Spec("Module.rsrc"), false);
  again.Open(CDatabase::kReadOnly);
  EXPECT_EQ(2, again.GetTypeCount());
  EXPECT_EQ(1, again.GetIDCount(kSTRs));
  EXPECT_EQ(2, again.GetIDCount(kTEXT));
  again.Close();
}

TEST_F(ResourceDatabaseTest, ReadOnlyDatabasesIgnoreSaveAndRevert) {
  MakeModuleFile();
  const Bytes before = ReadFile("Module.rsrc");
  CResourceFileDatabase db(Spec("Module.rsrc"), false);
  db.Open(CDatabase::kReadOnly);
  Raw r = RawOf({1});
  EXPECT_THROW(db.PutData(kTEXT, 1, r), CException);
  db.DeleteData(kTEXT, 200);
  EXPECT_NO_THROW(db.Save());
  EXPECT_EQ((std::set<Key>{{kTEXT, 200}}), Deleted(db));
  db.Revert();
  EXPECT_FALSE(db.Exists(kTEXT, 200));
  db.Close();
  EXPECT_EQ(before, ReadFile("Module.rsrc"));
}

TEST_F(ResourceDatabaseTest, RevertListsTheFileAgain) {
  MakeModuleFile();
  CResourceFileDatabase db(Spec("Module.rsrc"), false);
  try {
    db.Revert();
    ADD_FAILURE();
  } catch (const CException& e) {
    EXPECT_STREQ("CResourceFileDatabase::Revert() - CResourceFileDatabase has not been opened",
                 e.what());
  }
  EXPECT_THROW(db.Revert(kSTRs), CException);
  try {
    db.Save();  // never opened: read-only, nothing to do
  } catch (...) {
    ADD_FAILURE();
  }
  db.Open(CDatabase::kReadWrite);
  Raw r = RawOf({1, 2});
  db.PutData(kSTRs, 500, r);
  db.PutData(kTEXT, 500, r);
  db.DeleteData(kSTRs, 128);
  db.Revert(kSTRs);
  EXPECT_FALSE(db.Exists(kSTRs, 500));
  EXPECT_TRUE(db.Exists(kSTRs, 128));
  EXPECT_TRUE(db.Exists(kTEXT, 500));
  EXPECT_EQ((std::set<Key>{{kTEXT, 500}}), Dirty(db));
  db.Revert();
  EXPECT_FALSE(db.Exists(kTEXT, 500));
  EXPECT_EQ(4, db.GetIDCount(kSTRs) + db.GetIDCount(kTEXT) + db.GetIDCount(kPICT));
  db.Close();
  try {
    db.Save();
    ADD_FAILURE();
  } catch (const CException& e) {
    EXPECT_STREQ("CResourceFileDatabase::Save() - CResourceFileDatabase has not been opened",
                 e.what());
  }
}

// --- Files open before, new files, unusable files, packages -----------------------------

TEST_F(ResourceDatabaseTest, AFileOpenBeforeStaysOpenAfterClose) {
  MakeModuleFile();
  const FSSpec spec = Spec("Module.rsrc");
  const ResFileRefNum saved = CurResFile();
  const ResFileRefNum ref = FSpOpenResFile(&spec, fsRdPerm);
  ASSERT_NE(kResFileNotOpened, ref);
  UseResFile(saved);
  {
    CResourceFileDatabase db(spec, false);
    db.Open(CDatabase::kReadOnly);
    EXPECT_TRUE(db.WasAlreadyOpen());
    EXPECT_EQ(ref, db.GetResFileRef());
    db.Close();
  }
  UseResFile(ref);
  EXPECT_EQ(noErr, ResError());
  Handle h = Get1Resource(kTEXT, 200);
  EXPECT_NE(nullptr, h);
  ReleaseResource(h);
  CloseResFile(ref);
  UseResFile(saved);

  // Opened by the database itself, the file is closed with it.
  CResourceFileDatabase db(spec, false);
  db.Open(CDatabase::kReadOnly);
  const ResFileRefNum own = db.GetResFileRef();
  db.Close();
  UseResFile(own);
  EXPECT_EQ(resFNotFound, ResError());
}

// A save that the file refuses (opened read-only by someone else before the
// database, which then shares that path) is reported, and nothing is lost.
TEST_F(ResourceDatabaseTest, ASaveTheFileRefusesIsReportedAndLosesNothing) {
  MakeModuleFile();
  const FSSpec spec = Spec("Module.rsrc");
  const Bytes before = ReadFile("Module.rsrc");
  const ResFileRefNum saved = CurResFile();
  const ResFileRefNum ref = FSpOpenResFile(&spec, fsRdPerm);
  ASSERT_NE(kResFileNotOpened, ref);
  UseResFile(saved);
  CResourceFileDatabase db(spec, false);
  db.Open(CDatabase::kReadWrite);
  ASSERT_TRUE(db.WasAlreadyOpen());
  Raw r = RawOf({'x'});
  db.PutData(kTEXT, 700, r);
  db.DeleteData(kTEXT, 200);
  try {
    db.Save();
    ADD_FAILURE() << "a refused save was reported as success";
  } catch (const CException& e) {
    EXPECT_EQ(wrPermErr, e.error());
  }
  EXPECT_EQ((std::set<Key>{{kTEXT, 700}}), Dirty(db));
  EXPECT_EQ((std::set<Key>{{kTEXT, 200}}), Deleted(db));
  EXPECT_EQ(r.bytes, Read(db, kTEXT, 700));
  EXPECT_EQ(1, db.GetData(kTEXT, 700).GetLength());
  db.Close();
  CloseResFile(ref);
  UseResFile(saved);
  EXPECT_EQ(before, ReadFile("Module.rsrc"));
}

TEST_F(ResourceDatabaseTest, AMissingFileIsCreatedInEitherFork) {
  for (bool resourceFork : {false, true}) {
    const std::string name = resourceFork ? "New Fork" : "New Data";
    CResourceFileDatabase db(Spec(name), resourceFork);
    db.Open(CDatabase::kReadWrite);
    EXPECT_EQ(resfmt::EmptyFile(), ReadFile(name)) << name;
    EXPECT_EQ(0, db.GetTypeCount());
    Raw r = RawOf({1, 2, 3});
    db.PutData(kTEXT, 128, r);
    db.Save();
    db.Close();
    const std::vector<Res> file = Contents(name);
    ASSERT_EQ(size_t(1), file.size()) << name;
    EXPECT_EQ(r.bytes, file[0].data);
  }
}

TEST_F(ResourceDatabaseTest, FilesThatAreNoResourceFilesAreRefusedAndLeftAlone) {
  const Bytes text = {'p', 'l', 'a', 'i', 'n', ' ', 't', 'e', 'x', 't'};
  WriteFile("plain", text);
  struct Case {
    bool resourceFork;
    const char* message;
    OSErr code;
  };
  const Case cases[] = {
      {false, "CResourceFileDatabase::Open(): FSOpenResourceFile failed.", eofErr},
  };
  for (const Case& c : cases) {
    CResourceFileDatabase db(Spec("plain"), c.resourceFork);
    try {
      db.Open(CDatabase::kReadWrite);
      ADD_FAILURE();
    } catch (const CException& e) {
      EXPECT_STREQ(c.message, e.what());
      EXPECT_EQ(c.code, e.error());
    }
    EXPECT_FALSE(db.IsOpen());
    EXPECT_EQ(text, ReadFile("plain"));
    EXPECT_EQ(mCurrent, CurResFile());
  }
  // In resource-fork mode the file is given a resource fork (kept beside
  // it, in its companion "._plain"): its data stay as they were.
  {
    CResourceFileDatabase db(Spec("plain"), true);
    db.Open(CDatabase::kReadWrite);
    EXPECT_TRUE(db.IsOpen());
    EXPECT_EQ(0, db.GetTypeCount());
    db.Close();
    EXPECT_EQ(text, ReadFile("plain"));
    EXPECT_TRUE(fs::exists(Posix("._plain")));
  }
  // An empty file is given a resource file in resource-fork mode, in its
  // resource fork.
  WriteFile("empty", {});
  CResourceFileDatabase db(Spec("empty"), true);
  db.Open(CDatabase::kReadOnly);
  EXPECT_TRUE(ReadFile("empty").empty());
  EXPECT_TRUE(fs::exists(Posix("._empty")));
  db.Close();
}

TEST_F(ResourceDatabaseTest, APackageStandsForItsBundlesResourceFile) {
  fs::create_directories(Posix("Kelvane.bundle/Contents/Resources"));
  MakeResourceFile("Kelvane.bundle/Contents/Resources/Kelvane.rsrc", {{kTEXT, 1, {'b'}}});
  CResourceFileDatabase db(Spec("Kelvane.bundle"), false);
  db.Open(CDatabase::kReadWrite);
  EXPECT_TRUE(db.Exists(kTEXT, 1));
  EXPECT_EQ((Bytes{'b'}), Read(db, kTEXT, 1));
  Raw r = RawOf({'c'});
  db.PutData(kTEXT, 2, r);
  db.Save();
  db.Close();
  EXPECT_EQ(size_t(2), Contents("Kelvane.bundle/Contents/Resources/Kelvane.rsrc").size());

  CResourceFileDatabase readOnly(Spec("Kelvane.bundle"), false);
  readOnly.Open(CDatabase::kReadOnly);
  EXPECT_EQ(2, readOnly.GetIDCount(kTEXT));
  readOnly.Close();

  // A folder without a resource file.
  fs::create_directories(Posix("Empty.bundle/Contents/Resources"));
  CResourceFileDatabase none(Spec("Empty.bundle"), false);
  try {
    none.Open(CDatabase::kReadOnly);
    ADD_FAILURE();
  } catch (const CException& e) {
    EXPECT_STREQ("CResourceFileDatabase::Open(): CFBundleOpenBundleResourceMap failed.", e.what());
  }
  EXPECT_FALSE(none.IsOpen());
}

// --- Saves that fail part-way ---------------------------------------------------------

class FailingResourceSaveTest : public ResourceDatabaseTest {
protected:
  // Changes of every kind: a changed resource, a new one, a deleted one.
  void Change(CResourceFileDatabase& db) {
    db.PutData(kSTRs, 128, mChanged);
    db.PutData(kTEXT, 300, mAdded);
    db.DeleteData(kSTRs, 129);
  }

  void ExpectKept(const CResourceFileDatabase& db, const char* when) {
    EXPECT_EQ((std::set<Key>{{kSTRs, 128}, {kTEXT, 300}}), Dirty(db)) << when;
    EXPECT_EQ((std::set<Key>{{kSTRs, 129}}), Deleted(db)) << when;
    EXPECT_EQ(mChanged.bytes, Read(db, kSTRs, 128)) << when;
    EXPECT_EQ(mAdded.bytes, Read(db, kTEXT, 300)) << when;
  }

  void ExpectSaved() {
    const std::vector<Res> file = Contents("Module.rsrc");
    ASSERT_NE(nullptr, Find(file, kSTRs, 128));
    EXPECT_EQ(mChanged.bytes, Find(file, kSTRs, 128)->data);
    ASSERT_NE(nullptr, Find(file, kTEXT, 300));
    EXPECT_EQ(mAdded.bytes, Find(file, kTEXT, 300)->data);
    EXPECT_EQ(nullptr, Find(file, kSTRs, 129));
    EXPECT_EQ(4, SInt32(file.size()));  // with TEXT 200 and PICT -1
  }

  Raw mChanged = RawOf(Bytes(40, 'c'));
  Raw mAdded = RawOf(Bytes(3000, 'a'));
};

// Every allocation of the save fails in turn: each failure is reported and
// keeps the records and both sets; the save that finally goes through
// writes everything.
TEST_F(FailingResourceSaveTest, AllocationFailuresAreReportedAndTheSaveCanBeRepeated) {
  MakeModuleFile();
  CResourceFileDatabase db(Spec("Module.rsrc"), false);
  db.Open(CDatabase::kReadWrite);
  Change(db);
  SInt32 failures = 0;
  for (SInt32 n = 1;; ++n) {
    ASSERT_LT(n, 100);
    tbtest::FailNthAllocation(n);
    try {
      db.Save();
    } catch (const CException& e) {
      tbtest::FailNthAllocation(0);
      ++failures;
      EXPECT_EQ(memFullErr, e.error()) << n;
      ExpectKept(db, "after a failed save");
      continue;
    }
    break;
  }
  tbtest::FailNthAllocation(0);
  EXPECT_GE(failures, 3);  // copying, adding and reading each allocate
  EXPECT_TRUE(Dirty(db).empty());
  EXPECT_TRUE(Deleted(db).empty());
  db.Close();
  ExpectSaved();
}

// A full disk: the file size limit of the process stops the Resource
// Manager's write of the file.
TEST_F(FailingResourceSaveTest, AFullDiskIsReportedAndTheSaveCanBeRepeated) {
  MakeModuleFile();
  CResourceFileDatabase db(Spec("Module.rsrc"), false);
  db.Open(CDatabase::kReadWrite);
  Change(db);
  struct rlimit old;
  ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &old));
  void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = 1024;
  ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
  bool threw = false;
  try {
    db.Save();
  } catch (const CException& e) {
    threw = true;
    EXPECT_EQ(dskFulErr, e.error());
  }
  ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &old));
  signal(SIGXFSZ, oldHandler);
  EXPECT_TRUE(threw) << "a failed write was reported as success";
  ExpectKept(db, "after the disk filled up");
  db.Save();
  db.Close();
  ExpectSaved();
}

}  // namespace
