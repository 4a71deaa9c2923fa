// The module's session: finding the module's bundle (through the resource
// file the host had current, or by the bundle's identifier), the bundle's
// "rsrc" resource file, the session database with language selection
// (resource 100n + L stands in for 100n), string lists of the compiled module
// resources read in the record's own byte order, and the preference file
// named after the module file with ".prf", type 'VDTA', creator 'ZVG3', in
// the preferences folder.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/xattr.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "foundation/CException.h"
#include "foundation/COrvellSession.h"
#include "foundation/CSession.h"
#include "foundation/CStringTable.h"
#include "foundation/DrawingGuards.h"
#include "foundation/LHandleStream.h"
#include "foundation/StringUtils.h"
#include "foundation/Utilities.h"
#include "toolbox/CoreFoundation.h"
#include "toolbox/Files.h"
#include "toolbox/Memory.h"
#include "toolbox/Resources.h"
#include "toolbox/testing.h"

namespace session_test {

#ifndef KELVANE_RESOURCE_FILE
#error "KELVANE_RESOURCE_FILE names the module's compiled resource file"
#endif

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<UInt8>;

// Plain four-character codes, as the Resource Manager reports them.
constexpr ResType kSTRs = 'STR#';
constexpr ResType kTBWL = 'TBWL';
constexpr ResType kVers = 'vers';
constexpr ResType kPICT = 'PICT';
constexpr UInt32 kPREF = TSysType(UInt32(0x50524546));  // 'PREF' as a database key

constexpr const char* kNotFound = "COrvellSession::GetSessionResourceFileSpec() does not exist.";
constexpr const char* kNoPreferencesFolder =
    "qzutil::GetZelvoPreferencesFolderSpec failed in COrvellSession::GetPreferenceDatabase";

struct Res {
  ResType type;
  ResID id;
  Bytes data;
};

// Reads every byte of a record.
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

// A string list resource in its stored (big-endian) layout.
Bytes StringList(const std::vector<std::string>& strings) {
  Bytes out{UInt8(strings.size() >> 8), UInt8(strings.size())};
  for (const std::string& s : strings) {
    out.push_back(UInt8(s.size()));
    out.insert(out.end(), s.begin(), s.end());
  }
  return out;
}

// A 4-byte value object, to put a record into a database.
struct Word : LStreamable {
  explicit Word(SInt32 v = 0) : value(v) {}
  void read(LStream& in) override { in >> value; }
  void write(LStream& out) const override { out << value; }
  SInt32 value;
};

std::string ErrorText(const std::function<void()>& f) {
  try {
    f();
  } catch (const CException& e) {
    return e.what();
  }
  return "(nothing thrown)";
}

class SessionTest : public ::testing::Test {
protected:
  void SetUp() override {
    tbtest::Reset();
    char pattern[] = "/tmp/kelvane-session-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    mDir = pattern;
    tbtest::SetVolumeRoot(mDir);
    tbtest::SetVolumeName("Test Disk");
    tbtest::SetFolderRoot(mDir + "/System");
    initialqzresfnum = 0;
    mCurrent = CurResFile();
  }
  void TearDown() override {
    mSession.reset();
    for (ResFileRefNum ref : mHostFiles) CloseResFile(ref);
    initialqzresfnum = 0;
    // The session leaves the current resource file where it found it.
    EXPECT_EQ(mCurrent, CurResFile());
    tbtest::Reset();
    fs::remove_all(mDir);
  }

  std::string Posix(const std::string& relative) const { return mDir + "/" + relative; }

  FSSpec Spec(const std::string& relative) const {
    FSSpec spec{};
    const OSErr err = tbfiles::PathToSpec(Posix(relative), &spec);
    EXPECT_TRUE(err == noErr || err == fnfErr) << err;
    return spec;
  }

  // Writes a resource file through the Resource Manager.
  void MakeResourceFile(const std::string& relative, const std::vector<Res>& resources) {
    const FSSpec spec = Spec(relative);
    FSpCreateResFile(&spec, 0x5A564733, 0x72737263, smSystemScript);
    ASSERT_EQ(noErr, ResError());
    const ResFileRefNum ref = FSpOpenResFile(&spec, fsRdWrPerm);
    ASSERT_NE(kResFileNotOpened, ref);
    for (const Res& r : resources) {
      Handle h = NewHandle(Size(r.data.size()));
      if (!r.data.empty()) std::memcpy(*h, r.data.data(), r.data.size());
      AddResource(h, r.type, r.id, nullptr);
      ASSERT_EQ(noErr, ResError());
    }
    CloseResFile(ref);
    ASSERT_EQ(noErr, ResError());
    UseResFile(mCurrent);
  }

  // Makes "<name>/Contents/{Info.plist,MacOS,Resources}" with a stray file
  // in the resources folder that sorts before the resource file; answers
  // the resources folder (relative).
  std::string MakeBundle(const std::string& name, const std::string& identifier) {
    fs::create_directories(Posix(name + "/Contents/MacOS"));
    fs::create_directories(Posix(name + "/Contents/Resources"));
    std::ofstream plist(Posix(name + "/Contents/Info.plist"));
    plist << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
          << "\t<key>CFBundleIdentifier</key>\n\t<string>" << identifier << "</string>\n"
          << "\t<key>CFBundleExecutable</key>\n\t<string>Kelvane.so</string>\n"
          << "</dict>\n</plist>\n";
    std::ofstream(Posix(name + "/Contents/Resources/About.txt")) << "not a resource file\n";
    return name + "/Contents/Resources";
  }

  // A bundle holding the module's compiled resources.
  void MakeModuleBundle(const std::string& name = "Kelvane.bundle",
                        const std::string& identifier = kModuleBundleIdentifier) {
    const std::string resources = MakeBundle(name, identifier);
    fs::copy_file(KELVANE_RESOURCE_FILE, Posix(resources + "/Kelvane.rsrc"));
  }

  // Opens a resource file as the host does before it loads the module, and
  // hands its reference to the module.
  void HostOpens(const std::string& relative) {
    const FSSpec spec = Spec(relative);
    const ResFileRefNum ref = FSpOpenResFile(&spec, fsRdPerm);
    ASSERT_NE(kResFileNotOpened, ref) << ResError();
    mHostFiles.push_back(ref);
    initialqzresfnum = ref;
    UseResFile(mCurrent);
  }

  COrvellSession& Session() {
    if (!mSession) mSession = std::make_unique<COrvellSession>();
    return *mSession;
  }

  std::string mDir;
  ResFileRefNum mCurrent = 0;
  std::vector<ResFileRefNum> mHostFiles;
  std::unique_ptr<COrvellSession> mSession;
};

// Holds a bundle open in the process, as the loaded module's bundle is.
class BundleHolder {
public:
  explicit BundleHolder(const std::string& posix) {
    CFURLRef url = CFURLCreateFromFileSystemRepresentation(
        nullptr, reinterpret_cast<const UInt8*>(posix.c_str()), CFIndex(posix.size()), true);
    mBundle = CFBundleCreate(nullptr, url);
    CFRelease(url);
  }
  ~BundleHolder() { CFRelease(mBundle); }
  CFBundleRef get() const { return mBundle; }

private:
  CFBundleRef mBundle;
};

// --- Finding the module ---------------------------------------------------------------

TEST_F(SessionTest, TheBundleHoldingTheHostsResourceFileIsTheModule) {
  MakeModuleBundle();
  HostOpens("Kelvane.bundle/Contents/Resources/Kelvane.rsrc");

  COrvellSession& session = Session();
  const CFileSpec module = session.GetSessionFileSpec();
  EXPECT_EQ("Test Disk:Kelvane.bundle", module.GetFullPath());
  EXPECT_TRUE(module.IsPackage());
  EXPECT_EQ("Kelvane.bundle", module.GetFileName());
  EXPECT_EQ(module, session.GetSessionEnglishResourceFileSpec());
  EXPECT_EQ(module, session.GetSessionLocalizedResourceFileSpec());

  // The bundle's first "rsrc" resource; the stray text file is passed over.
  EXPECT_EQ(nullptr, session.GetResourceFileDatabase());
  const CFileSpec resources = session.GetSessionResourceFileSpec();
  EXPECT_EQ("Test Disk:Kelvane.bundle:Contents:Resources:Kelvane.rsrc", resources.GetFullPath());
  ASSERT_NE(nullptr, session.GetResourceFileDatabase());
  EXPECT_TRUE(session.GetResourceFileDatabase()->IsOpen());
  EXPECT_TRUE(session.GetResourceFileDatabase()->IsReadOnly());
  // The host has the file open: the session uses the same path.
  EXPECT_TRUE(session.GetResourceFileDatabase()->WasAlreadyOpen());
  EXPECT_EQ(mHostFiles[0], session.GetResourceFileDatabase()->GetResFileRef());
  EXPECT_EQ(8, session.GetResourceFileDatabase()->GetIDCount(kSTRs));  // four lists, four copies
}

TEST_F(SessionTest, TheFirstRsrcFileByNameIsTheResourceFile) {
  const std::string folder = MakeBundle("Kelvane.bundle", kModuleBundleIdentifier);
  MakeResourceFile(folder + "/Zed.rsrc", {{kSTRs, 20000, StringList({"zed"})}});
  MakeResourceFile(folder + "/Base.rsrc", {{kSTRs, 20000, StringList({"base"})}});
  HostOpens(folder + "/Zed.rsrc");

  EXPECT_EQ("Test Disk:Kelvane.bundle:Contents:Resources:Base.rsrc",
            Session().GetSessionResourceFileSpec().GetFullPath());
  CStringTable table;
  Session().GetSessionDatabase()->GetData(kCStringTableResType, 20000, table);
  EXPECT_EQ("base", table[0]);
}

TEST_F(SessionTest, WithoutTheHostsFileTheBundleIsFoundByItsIdentifier) {
  MakeModuleBundle();
  MakeModuleBundle("Other.bundle", "com.example.other");
  initialqzresfnum = 12345;  // names no open file
  BundleHolder other(Posix("Other.bundle"));
  ASSERT_NE(nullptr, other.get());
  {
    // Only the bundle with the module's identifier will do.
    COrvellSession session;
    EXPECT_EQ(kNotFound, ErrorText([&] { session.GetSessionResourceFileSpec(); }));
    EXPECT_EQ(nullptr, session.GetResourceFileDatabase());
  }
  BundleHolder module(Posix("Kelvane.bundle"));
  ASSERT_NE(nullptr, module.get());
  const SInt32 liveObjects = tbtest::LiveCFObjectCount();
  {
    COrvellSession session;
    EXPECT_EQ("Test Disk:Kelvane.bundle", session.GetSessionFileSpec().GetFullPath());
    EXPECT_EQ("Test Disk:Kelvane.bundle:Contents:Resources:Kelvane.rsrc",
              session.GetSessionResourceFileSpec().GetFullPath());
    // Nobody else has the file open: the session opened it itself.
    ASSERT_NE(nullptr, session.GetResourceFileDatabase());
    EXPECT_FALSE(session.GetResourceFileDatabase()->WasAlreadyOpen());
  }
  // The lookups release every Core Foundation object they made.
  EXPECT_EQ(liveObjects, tbtest::LiveCFObjectCount());
}

TEST_F(SessionTest, AResourceFileInNoBundleIsItselfTheModuleFile) {
  MakeResourceFile("Module.rsrc", {{kSTRs, 20000, StringList({"flat"})}});
  HostOpens("Module.rsrc");
  COrvellSession& session = Session();
  EXPECT_EQ("Test Disk:Module.rsrc", session.GetSessionFileSpec().GetFullPath());
  EXPECT_EQ("Test Disk:Module.rsrc", session.GetSessionResourceFileSpec().GetFullPath());
  CStringTable table;
  session.GetSessionDatabase()->GetData(kCStringTableResType, 20000, table);
  EXPECT_EQ("flat", table[0]);
}

TEST_F(SessionTest, WithoutAResourceFileNothingIsKeptAndTheNextCallTriesAgain) {
  COrvellSession& session = Session();
  EXPECT_EQ(kNotFound, ErrorText([&] { session.GetSessionResourceFileSpec(); }));
  EXPECT_EQ(kNotFound, ErrorText([&] { session.GetSessionDatabase(); }));
  // A failed build keeps no empty database to answer later calls with.
  EXPECT_EQ(kNotFound, ErrorText([&] { session.GetSessionDatabase(); }));
  EXPECT_EQ(nullptr, session.GetResourceFileDatabase());

  // A bundle without any resource file: opening the package fails, and the
  // failure is reported again on the next call.
  MakeBundle("Kelvane.bundle", kModuleBundleIdentifier);
  BundleHolder held(Posix("Kelvane.bundle"));
  EXPECT_EQ("Test Disk:Kelvane.bundle", session.GetSessionFileSpec().GetFullPath());
  EXPECT_THROW(session.GetSessionDatabase(), CException);
  EXPECT_THROW(session.GetSessionDatabase(), CException);
  EXPECT_EQ(nullptr, session.GetResourceFileDatabase());

  // Once the file is there, the same session finds it.
  fs::copy_file(KELVANE_RESOURCE_FILE, Posix("Kelvane.bundle/Contents/Resources/Kelvane.rsrc"));
  CDatabase* database = session.GetSessionDatabase();
  ASSERT_NE(nullptr, database);
  EXPECT_TRUE(database->Exists(kCStringTableResType, 20000));
}

TEST_F(SessionTest, InstanceIsOneOrvellSessionForTheProcess) {
  CSession* session = CSession::Instance();
  ASSERT_NE(nullptr, session);
  EXPECT_EQ(session, CSession::Instance());
  EXPECT_NE(nullptr, dynamic_cast<COrvellSession*>(session));
  std::unique_ptr<CSession> made = CreateSessionFactory();
  EXPECT_NE(nullptr, dynamic_cast<COrvellSession*>(made.get()));
  EXPECT_NE(session, made.get());
  EXPECT_EQ(0, made->GetLanguageID());
}

// --- Language selection ---------------------------------------------------------------

class LanguageTest : public SessionTest {
protected:
  void SetUp() override {
    SessionTest::SetUp();
    MakeResourceFile("Module.rsrc",
                     {{kSTRs, 20000, StringList({"base 20000"})},
                      {kSTRs, 20003, StringList({"lang 3 of 20000", "second"})},
                      {kSTRs, 20004, StringList({"lang 4 of 20000"})},
                      {kSTRs, 20100, StringList({"base 20100"})},
                      {kSTRs, 26003, StringList({"lang 3 of 26000 only"})},
                      {kSTRs, 20150, StringList({"neither"})},
                      {kTBWL, 20000, {0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x01, 0x02}},
                      {kPICT, -100, {1, 2}},
                      {kPICT, -97, {3, 4}},
                      {kVers, 1, {9}}});
    HostOpens("Module.rsrc");
  }

  // The keys of the session database.
  std::set<TDatabaseKey> Keys(const CDatabase& db) const {
    std::set<TDatabaseKey> keys;
    for (SInt32 t = 0; t < db.GetTypeCount(); ++t) {
      const UInt32 type = db.GetNthType(t);
      for (SInt32 i = 0; i < db.GetIDCount(type); ++i) keys.insert(TDatabaseKey(type, db.GetNthID(type, i)));
    }
    return keys;
  }

  std::string First(const CDatabase& db, SInt32 id) const {
    CStringTable table;
    db.GetData(kCStringTableResType, id, table);
    return table[0];
  }
};

TEST_F(LanguageTest, EachLanguageCopiesItsResourcesOverTheBaseOnes) {
  const UInt32 kSTRsKey = kCStringTableResType;
  const UInt32 kTBWLKey = TSysType(kTBWL);
  const UInt32 kPICTKey = TSysType(kPICT);
  const UInt32 kVersKey = TSysType(kVers);
  struct Case {
    SInt32 language;
    std::set<TDatabaseKey> keys;
    std::string first20000;
    std::set<TDatabaseKey> localized;  // plain type, own id
  };
  const std::set<TDatabaseKey> base = {{kSTRsKey, 20000}, {kSTRsKey, 20100}, {kTBWLKey, 20000}, {kPICTKey, -100}};
  std::set<TDatabaseKey> with3 = base;
  with3.insert({kSTRsKey, 26000});
  std::set<TDatabaseKey> with1 = base;
  with1.insert({kVersKey, 0});
  const Case cases[] = {
      {0, base, "base 20000", {}},
      {3, with3, "lang 3 of 20000", {{kSTRs, 20003}, {kSTRs, 26003}, {kPICT, -97}}},
      {4, base, "lang 4 of 20000", {{kSTRs, 20004}}},
      {1, with1, "base 20000", {{kVers, 1}}},
      {150, base, "base 20000", {}},  // 100 and above count as 0
      {103, base, "base 20000", {}},
      {-3, base, "base 20000", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    COrvellSession session;
    session.SetLanguageID(c.language);
    EXPECT_EQ(c.language, session.GetLanguageID());
    CDatabase* db = session.GetSessionDatabase();
    ASSERT_NE(nullptr, db);
    EXPECT_TRUE(db->IsOpen());
    EXPECT_FALSE(db->IsReadOnly());
    EXPECT_EQ(c.keys, Keys(*db));
    EXPECT_EQ(c.first20000, First(*db, 20000));
    EXPECT_EQ("base 20100", First(*db, 20100));
    for (const TDatabaseKey& key : {TDatabaseKey(kSTRs, 20003), TDatabaseKey(kSTRs, 20004),
                                    TDatabaseKey(kSTRs, 26003), TDatabaseKey(kPICT, -97),
                                    TDatabaseKey(kVers, 1), TDatabaseKey(kSTRs, 20000)})
      EXPECT_EQ(c.localized.count(key) == 1, session.LocalizedResourceExists(key.first, key.second))
          << std::hex << key.first << " " << std::dec << key.second;
    // The localised copy replaces the base one whole.
    if (c.language == 3) {
      CStringTable table;
      db->GetData(kCStringTableResType, 20000, table);
      EXPECT_EQ(2, table.count());
      EXPECT_EQ("lang 3 of 26000 only", First(*db, 26000));
      Raw pict;
      db->GetData(kPICTKey, -100, pict);
      EXPECT_EQ((Bytes{3, 4}), pict.bytes);
    }
  }
}

TEST_F(LanguageTest, RecordsOfTheModulesOwnKeepTheirStoredBytes) {
  COrvellSession& session = Session();
  CDatabase* db = session.GetSessionDatabase();
  // The bytes as stored, marked host order.
  const LHandleStream& record = static_cast<const CDatabase*>(db)->GetData(TSysType(kTBWL), 20000);
  EXPECT_EQ(LStream::kLittleEndian, record.GetEndian());
  Raw raw;
  db->GetData(TSysType(kTBWL), 20000, raw);
  EXPECT_EQ((Bytes{0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x01, 0x02}), raw.bytes);
  // Read with big-endian order forced, they give the stored numbers.
  struct TwoWords : LStreamable {
    void read(LStream& in) override { in >> a >> b; }
    void write(LStream& out) const override { out << a << b; }
    SInt32 a = 0, b = 0;
  } words;
  db->GetData(TSysType(kTBWL), 20000, words, true, LStream::kBigEndian);
  EXPECT_EQ(2, words.a);
  EXPECT_EQ(0x102, words.b);
  // Every record is dirty in the session database, none is deleted.
  std::set<TDatabaseKey> dirty;
  db->GetDirtyEntrySet(dirty);
  EXPECT_EQ(Keys(*db), dirty);
}

TEST_F(LanguageTest, ChangingTheLanguageRebuildsTheSessionDatabase) {
  COrvellSession& session = Session();
  CDatabase* db = session.GetSessionDatabase();
  EXPECT_EQ("base 20000", First(*db, 20000));
  Word word(7);
  db->PutData(TSysType(kTBWL), 555, word);
  EXPECT_TRUE(db->Exists(TSysType(kTBWL), 555));
  // Asking again answers the same database.
  EXPECT_EQ(db, session.GetSessionDatabase());

  session.SetLanguageID(3);
  EXPECT_FALSE(session.LocalizedResourceExists(kSTRs, 20003));  // not built yet
  db = session.GetSessionDatabase();
  EXPECT_EQ("lang 3 of 20000", First(*db, 20000));
  EXPECT_FALSE(db->Exists(TSysType(kTBWL), 555));
  EXPECT_TRUE(session.LocalizedResourceExists(kSTRs, 20003));

  session.SetLanguageID(0);
  EXPECT_FALSE(session.LocalizedResourceExists(kSTRs, 20003));
  db = session.GetSessionDatabase();
  EXPECT_EQ("base 20000", First(*db, 20000));
  EXPECT_FALSE(session.LocalizedResourceExists(kSTRs, 20003));
}

TEST_F(SessionTest, ADamagedStringListFailsWhenItIsRead) {
  // A count that promises more strings than the resource holds: the copy
  // keeps the bytes, and reading the list fails cleanly.
  MakeResourceFile("Damaged.rsrc", {{kSTRs, 20000, {0x7F, 0xFF, 0x01, 'A'}},
                                    {kSTRs, 20100, {0x00}}});
  HostOpens("Damaged.rsrc");
  CDatabase* db = Session().GetSessionDatabase();
  CStringTable table;
  EXPECT_THROW(db->GetData(kCStringTableResType, 20000, table), LStream::ReadDataException);
  EXPECT_EQ(0, table.count());
  EXPECT_THROW(db->GetData(kCStringTableResType, 20100, table), LStream::ReadDataException);
}

// --- The module's compiled string lists -----------------------------------------------

TEST_F(SessionTest, CompiledStringListsReadAsGetIndStringReadsThem) {
  MakeModuleBundle();
  HostOpens("Kelvane.bundle/Contents/Resources/Kelvane.rsrc");
  const ResFileRefNum moduleFile = mHostFiles[0];
  COrvellSession& session = Session();

  for (SInt32 language : {0, 3}) {
    SCOPED_TRACE(language);
    session.SetLanguageID(language);
    CDatabase* db = session.GetSessionDatabase();
    for (SInt16 list : {20000, 20100, 20200, 26000}) {
      SCOPED_TRACE(list);
      // In the record's own byte order, and with host order forced.
      CStringTable stored, host;
      db->GetData(kCStringTableResType, list, stored);
      db->GetData(kCStringTableResType, list, host, true, LStream::kHostEndian);
      ASSERT_GT(stored.count(), 0);
      ASSERT_LT(stored.count(), 256);
      EXPECT_EQ(stored.count(), host.count());

      // Entry i of the session's list is entry i + 1 of the resource
      // 100n + L, as the Resource Manager reads it.
      CSaveResFile current(moduleFile);
      const SInt16 resourceID = SInt16(list + language);
      for (SInt32 i = 0; i < stored.count(); ++i) {
        EXPECT_EQ(util::GetStringResource(resourceID, SInt16(i + 1)), stored[i]) << i;
        EXPECT_EQ(stored[i], host[i]);
      }
      EXPECT_EQ("", util::GetStringResource(resourceID, SInt16(stored.count() + 1)));

      // The record holds exactly what the list writes in host order.
      LHandleStream expected(LStream::kHostEndian);
      stored.write(expected);
      Raw raw;
      db->GetData(kCStringTableResType, list, raw);
      ASSERT_EQ(size_t(expected.GetLength()), raw.bytes.size());
      EXPECT_EQ(0, std::memcmp(*expected.GetSysHandle(), raw.bytes.data(), raw.bytes.size()));
    }
  }

  session.SetLanguageID(0);
  CStringTable texts, tabs;
  session.GetSessionDatabase()->GetData(kCStringTableResType, 20000, texts);
  EXPECT_EQ("Kelvane", texts[0]);
  EXPECT_EQ("Show ", texts[1]);
  session.SetLanguageID(3);
  texts.clear();  // a list read is appended to what the table holds
  session.GetSessionDatabase()->GetData(kCStringTableResType, 20000, texts);
  session.GetSessionDatabase()->GetData(kCStringTableResType, 20200, tabs);
  EXPECT_EQ("Zeige ", texts[1]);
  EXPECT_EQ("Au\xA7" "enschatten", tabs[2]);  // Mac Roman
  EXPECT_TRUE(session.LocalizedResourceExists(kSTRs, 20003));
  EXPECT_TRUE(session.LocalizedResourceExists(kSTRs, 26003));
}

TEST_F(SessionTest, GetStringResourceCountsFromOneAndAnswersEmptyWhenMissing) {
  MakeModuleBundle();
  HostOpens("Kelvane.bundle/Contents/Resources/Kelvane.rsrc");
  CSaveResFile current(mHostFiles[0]);
  EXPECT_EQ("Kelvane", util::GetStringResource(20000, 1));
  EXPECT_EQ("Show ", util::GetStringResource(20000, 2));
  EXPECT_EQ("Verberge ", util::GetStringResource(20003, 3));
  EXPECT_EQ("Layers", util::GetStringResource(20200, 1));
  EXPECT_EQ("", util::GetStringResource(20200, 0));
  EXPECT_EQ("", util::GetStringResource(20200, -1));
  EXPECT_EQ("", util::GetStringResource(20200, 999));
  EXPECT_EQ("", util::GetStringResource(20001, 1));
}

// --- The preference file --------------------------------------------------------------

std::string Xattr(const std::string& path, const char* name) {
  char buffer[16];
  const ssize_t n = getxattr(path.c_str(), name, buffer, sizeof(buffer));
  return n < 0 ? std::string() : std::string(buffer, size_t(n));
}

TEST_F(SessionTest, ThePreferenceFileIsNamedAfterTheModuleInThePreferencesFolder) {
  MakeModuleBundle();
  HostOpens("Kelvane.bundle/Contents/Resources/Kelvane.rsrc");
  COrvellSession& session = Session();
  EXPECT_EQ("", session.GetSessionPreferencesFileSpec().GetFileName());

  CDatabase* prefs = session.GetPreferenceDatabase();
  ASSERT_NE(nullptr, prefs);
  EXPECT_EQ(prefs, session.GetPreferenceDatabase());
  EXPECT_TRUE(prefs->IsOpen());
  EXPECT_FALSE(prefs->IsReadOnly());
  EXPECT_EQ(LStream::kBigEndian, prefs->GetEndian());

  const std::string file = Posix("System/Preferences/Kelvane.prf");
  ASSERT_TRUE(fs::is_regular_file(file));
  EXPECT_EQ(0u, fs::file_size(file));  // made empty, not written yet
  EXPECT_EQ("Test Disk:System:Preferences:Kelvane.prf",
            session.GetSessionPreferencesFileSpec().GetFullPath());
  // Finder type and creator, as the file system holds them and as the File
  // Manager reads them.
  EXPECT_EQ("VDTA", Xattr(file, "user.finder.type"));
  EXPECT_EQ("ZVG3", Xattr(file, "user.finder.creator"));
  FInfo info;
  const FSSpec spec = session.GetSessionPreferencesFileSpec();
  ASSERT_EQ(noErr, FSpGetFInfo(&spec, &info));
  EXPECT_EQ(kPreferenceFileType, info.fdType);
  EXPECT_EQ(kPreferenceFileCreator, info.fdCreator);

  // Records saved there are read by the next session.
  Word word(6);
  prefs->PutData(kPREF, 20000, word);
  prefs->Save();
  EXPECT_EQ(32u, fs::file_size(file));
  EXPECT_EQ("VDTA", Xattr(file, "user.finder.type"));
  mSession.reset();
  COrvellSession next;
  Word read;
  next.GetPreferenceDatabase()->GetData(kPREF, 20000, read);
  EXPECT_EQ(6, read.value);
}

TEST_F(SessionTest, TheModuleFilesExtensionIsReplacedByPrf) {
  struct Case {
    std::string module;
    std::string preferences;
  };
  const Case cases[] = {{"Module.rsrc", "Module.prf"},
                        {"Plain", "Plain.prf"},
                        {"Effects.v2.res", "Effects.v2.prf"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.module);
    MakeResourceFile(c.module, {{kSTRs, 20000, StringList({"x"})}});
    HostOpens(c.module);
    COrvellSession session;
    session.GetPreferenceDatabase();
    EXPECT_EQ(c.preferences, session.GetSessionPreferencesFileSpec().GetFileName());
    EXPECT_TRUE(fs::is_regular_file(Posix("System/Preferences/" + c.preferences)));
  }
}

TEST_F(SessionTest, WithoutAPreferencesFolderNothingIsKept) {
  MakeModuleBundle();
  HostOpens("Kelvane.bundle/Contents/Resources/Kelvane.rsrc");
  // A file where the preferences folder belongs.
  fs::create_directories(Posix("System"));
  std::ofstream(Posix("System/Preferences")) << "in the way";
  COrvellSession& session = Session();
  EXPECT_EQ(kNoPreferencesFolder, ErrorText([&] { session.GetPreferenceDatabase(); }));
  EXPECT_EQ("", session.GetSessionPreferencesFileSpec().GetFileName());
  EXPECT_EQ(kNoPreferencesFolder, ErrorText([&] { session.GetPreferenceDatabase(); }));

  // The next call tries again.
  fs::remove(Posix("System/Preferences"));
  ASSERT_NE(nullptr, session.GetPreferenceDatabase());
  EXPECT_EQ("Kelvane.prf", session.GetSessionPreferencesFileSpec().GetFileName());
}

TEST_F(SessionTest, WithoutAModuleFileThePreferenceFileHasNoName) {
  COrvellSession& session = Session();
  EXPECT_THROW(session.GetPreferenceDatabase(), CException);
  EXPECT_FALSE(fs::exists(Posix("System/Preferences/.prf")));
}

TEST_F(SessionTest, DeletingTheSessionClosesWhatItOpenedAndSavesNothing) {
  MakeModuleBundle();
  BundleHolder held(Posix("Kelvane.bundle"));
  auto session = std::make_unique<COrvellSession>();
  session->GetSessionDatabase();
  const ResFileRefNum ref = session->GetResourceFileDatabase()->GetResFileRef();
  ASSERT_NE(kResFileNotOpened, ref);
  ASSERT_FALSE(session->GetResourceFileDatabase()->WasAlreadyOpen());
  Word word(1);
  session->GetPreferenceDatabase()->PutData(kPREF, 20000, word);
  session.reset();

  // The resource file is closed; the preference file was not written.
  UseResFile(ref);
  EXPECT_NE(noErr, ResError());
  UseResFile(mCurrent);
  EXPECT_EQ(0u, fs::file_size(Posix("System/Preferences/Kelvane.prf")));
}

TEST_F(SessionTest, AFileTheHostHasOpenStaysOpenAfterTheSession) {
  MakeModuleBundle();
  HostOpens("Kelvane.bundle/Contents/Resources/Kelvane.rsrc");
  Session().GetSessionDatabase();
  mSession.reset();
  CSaveResFile current(mHostFiles[0]);
  EXPECT_EQ(noErr, ResError());
  EXPECT_EQ("Kelvane", util::GetStringResource(20000, 1));
}

}  // namespace

}  // namespace session_test
