// File Manager calls of the dialog toolkit's file helpers: resource forks,
// exchanging files, setting catalog information, volume parameters and the
// desktop database; and the File Manager's tables under two threads.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "toolbox/Files.h"
#include "toolbox/testing.h"

namespace fs = std::filesystem;

namespace {

// Runs File Manager calls on real files in a fresh temporary folder and checks the results both
// through further calls and by looking at the folder directly. The fixture resets the toolbox
// state, makes the folder and turns relative names into the FSSpecs that the tests hand to the
// calls. Test files are created through FSpCreate, so that they carry a type and creator, and then
// filled by an ordinary stream. State such as registered desktop applications outlives a single
// call, which is why the reset comes both before and after a test.
struct PStr {
  unsigned char b[256];
  explicit PStr(const std::string& s) {
    b[0] = static_cast<unsigned char>(s.size());
    std::memcpy(b + 1, s.data(), s.size());
  }
  operator const unsigned char*() const { return b; }
};

// Reads the data fork's bytes without the File Manager, so a test sees what is really stored. A
// file that cannot be opened gives an empty string, not an error.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class FilesMoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tbtest::Reset();
    char tmpl[] = "/tmp/kvfiles2-XXXXXX";
    // mkdtemp writes the final name over the X's, so the template has to be a writable array and
    // not a pointer to a literal.
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    mDir = fs::canonical(tmpl).string();
  }
  void TearDown() override {
    std::error_code ec;
    // The overload with an error code does not throw, so Reset below still runs when something
    // cannot be removed.
    fs::remove_all(mDir, ec);
    tbtest::Reset();
  }
  std::string P(const std::string& rel) const { return mDir + "/" + rel; }
  // Accepts fnfErr beside noErr because PathToSpec fills in the specification of a missing item
  // too. Make needs that to create a file, and tests use it to name files that are not there.
  FSSpec Spec(const std::string& rel) {
    FSSpec spec{};
    const OSErr err = tbfiles::PathToSpec(P(rel), &spec);
    EXPECT_TRUE(err == noErr || err == fnfErr) << rel;
    return spec;
  }
  // The order matters: FSpCreate wants a free name and sets type and creator, then the stream
  // fills the same file and leaves both in place. Note that type comes first here but creator
  // comes first in FSpCreate.
  void Make(const std::string& rel, const std::string& text, OSType type, OSType creator) {
    const FSSpec spec = Spec(rel);
    ASSERT_EQ(FSpCreate(&spec, creator, type, smRoman), noErr);
    std::ofstream(P(rel), std::ios::binary) << text;
  }
  std::string mDir;
};

TEST_F(FilesMoreTest, AResourceForkOpensEmptyAndTakesData) {
  Make("doc", "data fork", 'TEXT', 'ABCD');
  const FSSpec spec = Spec("doc");
  SInt16 ref = 0;
  // A file that does not exist gives fnfErr, while an existing file without a companion opens as
  // an empty fork.
  EXPECT_EQ(HOpenRF(spec.vRefNum, spec.parID, PStr("missing"), fsRdPerm, &ref), fnfErr);
  ASSERT_EQ(HOpenRF(spec.vRefNum, spec.parID, spec.name, fsRdWrPerm, &ref), noErr);
  char buffer[16];
  SInt32 count = 10;
  EXPECT_EQ(FSRead(ref, &count, buffer), eofErr);
  EXPECT_EQ(count, 0);
  SInt32 eof = -1;
  EXPECT_EQ(GetEOF(ref, &eof), noErr);
  EXPECT_EQ(eof, 0);
  // Copying an empty fork writes nothing: no companion is made for it.
  count = 0;
  EXPECT_EQ(FSWrite(ref, &count, buffer), noErr);
  EXPECT_EQ(SetEOF(ref, 0), noErr);
  EXPECT_FALSE(fs::exists(P("._doc")));
  // Bytes go into the file's companion; the data fork stays.
  count = 3;
  EXPECT_EQ(FSWrite(ref, &count, "abc"), noErr);
  EXPECT_EQ(count, 3);
  // Grows the fork from the 3 bytes written to 5; the read further down finds the two added bytes
  // as zeros.
  EXPECT_EQ(SetEOF(ref, 5), noErr);
  EXPECT_EQ(GetEOF(ref, &eof), noErr);
  EXPECT_EQ(eof, 5);
  EXPECT_EQ(FSClose(ref), noErr);
  EXPECT_EQ(ReadText(P("doc")), "data fork");
  EXPECT_TRUE(fs::exists(P("._doc")));

  // Read-only: not even an empty write.
  ASSERT_EQ(FSpOpenRF(&spec, fsRdPerm, &ref), noErr);
  count = 0;
  // The permission is checked ahead of the count: the same write of zero bytes returned noErr on
  // the read-write path above.
  EXPECT_EQ(FSWrite(ref, &count, buffer), wrPermErr);
  count = 16;
  EXPECT_EQ(FSRead(ref, &count, buffer), eofErr);
  // Of 16 bytes asked for, the 5 that exist arrive and count says 5. The expected string needs its
  // explicit length, since a plain literal would end at the first zero.
  EXPECT_EQ(std::string(buffer, size_t(count)), std::string("abc\0\0", 5));
  // The data fork can still be opened for writing beside it.
  SInt16 data = 0;
  EXPECT_EQ(FSpOpenDF(&spec, fsRdWrPerm, &data), noErr);
  EXPECT_EQ(FSClose(data), noErr);
  EXPECT_EQ(FSClose(ref), noErr);

  fs::create_directory(P("folder"));
  const FSSpec folder = Spec("folder");
  EXPECT_EQ(FSpOpenRF(&folder, fsRdPerm, &ref), notAFileErr);
}

// The descriptor of an open data fork reads the file itself, wherever the
// fork's mark is; a resource fork (inside its companion) and a closed
// reference have none.
TEST_F(FilesMoreTest, ADataForkHandsOverItsDescriptor) {
  Make("doc", "0123456789", 'TEXT', 'ABCD');
  const FSSpec spec = Spec("doc");
  SInt16 data = 0;
  ASSERT_EQ(FSpOpenDF(&spec, fsRdPerm, &data), noErr);
  ASSERT_EQ(SetFPos(data, fsFromStart, 7), noErr);
  int fd = -1;
  ASSERT_EQ(tbfiles::ForkDescriptor(data, &fd), noErr);
  char bytes[4] = {};
  // pread takes its own offset: with the fork's mark at 7 it still reads from 2 and gets "2345".
  EXPECT_EQ(pread(fd, bytes, 4, 2), 4);
  EXPECT_EQ(std::string(bytes, 4), "2345");
  EXPECT_EQ(tbfiles::ForkDescriptor(data, nullptr), paramErr);
  SInt16 resources = 0;
  ASSERT_EQ(FSpOpenRF(&spec, fsRdPerm, &resources), noErr);
  int none = -1;
  EXPECT_EQ(tbfiles::ForkDescriptor(resources, &none), paramErr);
  // A refused call leaves the caller's variable as it was, here and after the fork is closed.
  EXPECT_EQ(none, -1);
  EXPECT_EQ(FSClose(resources), noErr);
  EXPECT_EQ(FSClose(data), noErr);
  // Once closed, the number names no path at all, hence rfNumErr; paramErr above was for an open
  // fork of the wrong kind.
  EXPECT_EQ(tbfiles::ForkDescriptor(data, &none), rfNumErr);
  EXPECT_EQ(none, -1);
}

TEST_F(FilesMoreTest, ExchangedFilesKeepTheirNamesAndFinderInformation) {
  Make("alpha", "contents of alpha", 'TEXT', 'ABCD');
  Make("beta", "beta's", 'DATA', 'WXYZ');
  const FSSpec a = Spec("alpha"), b = Spec("beta");
  SInt16 open = 0;
  // Opened before the exchange and kept open across it, to show below which of the two files the
  // path stays with.
  ASSERT_EQ(FSpOpenDF(&a, fsRdPerm, &open), noErr);
  ASSERT_EQ(FSpExchangeFiles(&a, &b), noErr);
  EXPECT_EQ(ReadText(P("alpha")), "beta's");
  EXPECT_EQ(ReadText(P("beta")), "contents of alpha");
  FInfo info{};
  ASSERT_EQ(FSpGetFInfo(&a, &info), noErr);
  // alpha now holds beta's bytes but keeps its own TEXT and ABCD: the contents move, while the
  // name and Finder information stay.
  EXPECT_EQ(info.fdType, OSType('TEXT'));
  EXPECT_EQ(info.fdCreator, OSType('ABCD'));
  ASSERT_EQ(FSpGetFInfo(&b, &info), noErr);
  EXPECT_EQ(info.fdType, OSType('DATA'));
  EXPECT_EQ(info.fdCreator, OSType('WXYZ'));
  // The open path follows the contents, now under the other name.
  char text[32] = {0};
  SInt32 count = 8;
  EXPECT_EQ(FSRead(open, &count, text), noErr);
  EXPECT_EQ(std::string(text, 8), "contents");
  FCBPBRec fcb{};
  Str255 name;
  fcb.ioNamePtr = name;
  fcb.ioRefNum = open;
  ASSERT_EQ(PBGetFCBInfoSync(&fcb), noErr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(name + 1), name[0]), "beta");
  EXPECT_EQ(FSClose(open), noErr);

  // Exchanging a file with itself succeeds and changes nothing, as the read below confirms.
  EXPECT_EQ(FSpExchangeFiles(&a, &a), noErr);
  EXPECT_EQ(ReadText(P("alpha")), "beta's");
  const FSSpec missing = Spec("missing");
  EXPECT_EQ(FSpExchangeFiles(&a, &missing), fnfErr);
  fs::create_directory(P("folder"));
  const FSSpec folder = Spec("folder");
  EXPECT_EQ(FSpExchangeFiles(&folder, &a), notAFileErr);
  // Across volumes: refused.
  fs::create_directory(P("other"));
  // From here the folder is the root of a volume of its own, so other/gamma resolves to a
  // different vRefNum than alpha although both lie under the same test folder.
  ASSERT_NE(tbtest::MapVolume("Other", P("other")), 0);
  Make("other/gamma", "g", 'TEXT', 'ABCD');
  const FSSpec g = Spec("other/gamma");
  EXPECT_NE(g.vRefNum, a.vRefNum);
  EXPECT_EQ(FSpExchangeFiles(&a, &g), diffVolErr);
}

TEST_F(FilesMoreTest, CatalogInformationIsSetByNameOrForTheFolderItself) {
  Make("doc", "x", 'TEXT', 'ABCD');
  const FSSpec spec = Spec("doc");
  CInfoPBRec pb{};
  Str255 name;
  // The parameter block wants a writable name, and spec is const. The copy takes the length byte
  // plus the text.
  std::memcpy(name, spec.name, size_t(spec.name[0]) + 1);
  pb.hFileInfo.ioNamePtr = name;
  pb.hFileInfo.ioVRefNum = spec.vRefNum;
  pb.hFileInfo.ioDirID = spec.parID;
  ASSERT_EQ(PBGetCatInfoSync(&pb), noErr);
  // 2 January 2001, 00:00:00 local time: 97 years and 24 leap days after 1904.
  const UInt32 date = (97u * 365u + 24u + 1u) * 86400u;
  // Type, flags and date change, while the creator keeps the value just read; ABCD must therefore
  // still be there afterwards.
  pb.hFileInfo.ioFlFndrInfo.fdType = 'PICT';
  pb.hFileInfo.ioFlFndrInfo.fdFlags = kIsInvisible;
  pb.hFileInfo.ioFlMdDat = date;
  pb.hFileInfo.ioDirID = spec.parID;  // PBGetCatInfoSync gave the file's own id
  ASSERT_EQ(PBSetCatInfoSync(&pb), noErr);
  CInfoPBRec back{};
  back.hFileInfo.ioNamePtr = name;
  back.hFileInfo.ioVRefNum = spec.vRefNum;
  back.hFileInfo.ioDirID = spec.parID;
  ASSERT_EQ(PBGetCatInfoSync(&back), noErr);
  EXPECT_EQ(back.hFileInfo.ioFlFndrInfo.fdType, OSType('PICT'));
  EXPECT_EQ(back.hFileInfo.ioFlFndrInfo.fdCreator, OSType('ABCD'));
  EXPECT_EQ(back.hFileInfo.ioFlFndrInfo.fdFlags, kIsInvisible);
  EXPECT_EQ(back.hFileInfo.ioFlMdDat, date);

  // The folder itself: no name, its own id.
  fs::create_directory(P("folder"));
  CInfoPBRec dir{};
  dir.dirInfo.ioVRefNum = spec.vRefNum;
  // Index -1 asks about the folder whose id is in ioDrDirID, so the name buffer is for output and
  // need not be filled first.
  dir.dirInfo.ioFDirIndex = -1;
  Str255 dirName;
  dir.dirInfo.ioNamePtr = dirName;
  const FSSpec folder = Spec("folder");
  CInfoPBRec byName{};
  byName.dirInfo.ioNamePtr = const_cast<StringPtr>(folder.name);
  byName.dirInfo.ioVRefNum = folder.vRefNum;
  byName.dirInfo.ioDrDirID = folder.parID;
  ASSERT_EQ(PBGetCatInfoSync(&byName), noErr);
  // The lookup by name takes the parent's id in ioDrDirID and replaces it with the folder's own,
  // which the next two calls need.
  const SInt32 folderID = byName.dirInfo.ioDrDirID;
  CInfoPBRec set{};
  set.dirInfo.ioVRefNum = folder.vRefNum;
  set.dirInfo.ioDrDirID = folderID;
  // With no name set, the id alone picks the folder. The date is an hour past the file's, so the
  // two cannot be confused.
  set.dirInfo.ioDrMdDat = date + 3600;
  ASSERT_EQ(PBSetCatInfoSync(&set), noErr);
  dir.dirInfo.ioDrDirID = folderID;
  ASSERT_EQ(PBGetCatInfoSync(&dir), noErr);
  EXPECT_EQ(dir.dirInfo.ioDrMdDat, date + 3600);

  CInfoPBRec missing{};
  PStr missingName("missing");
  missing.hFileInfo.ioNamePtr = missingName.b;
  missing.hFileInfo.ioVRefNum = spec.vRefNum;
  missing.hFileInfo.ioDirID = spec.parID;
  EXPECT_EQ(PBSetCatInfoSync(&missing), fnfErr);
}

TEST_F(FilesMoreTest, VolumesAreLocalAndTheirDesktopDatabasesListRegisteredApplications) {
  GetVolParmsInfoBuffer parms{};
  // A nonzero start value, so that the 0 expected below proves the call filled the field.
  parms.vMServerAdr = 99;
  HParamBlockRec pb{};
  pb.ioParam.ioVRefNum = -100;
  pb.ioParam.ioBuffer = reinterpret_cast<Ptr>(&parms);
  pb.ioParam.ioReqCount = SInt32(sizeof parms);
  ASSERT_EQ(PBHGetVolParmsSync(&pb), noErr);
  EXPECT_EQ(parms.vMVersion, 2);
  EXPECT_EQ(parms.vMServerAdr, 0);
  EXPECT_EQ(pb.ioParam.ioActCount, SInt32(sizeof parms));
  // A short buffer gets what fits.
  pb.ioParam.ioReqCount = 2;
  ASSERT_EQ(PBHGetVolParmsSync(&pb), noErr);
  EXPECT_EQ(pb.ioParam.ioActCount, 2);
  pb.ioParam.ioVRefNum = -999;
  EXPECT_EQ(PBHGetVolParmsSync(&pb), nsvErr);

  DTPBRec dt{};
  dt.ioVRefNum = -100;
  // Leaves the desktop database's reference in the block, where the PBDTGetAPPLSync calls below
  // look for it.
  ASSERT_EQ(PBDTGetPath(&dt), noErr);
  Str255 name;
  dt.ioNamePtr = name;
  dt.ioFileCreator = 'ZVG3';
  dt.ioIndex = 0;
  EXPECT_EQ(PBDTGetAPPLSync(&dt), afpItemNotFound);
  Make("Viewer", "", 'APPL', 'ZVG3');
  const FSSpec app = Spec("Viewer");
  // Registers one application for the creator: index 0 then finds it, and index 2 lies past the
  // end of the list.
  tbtest::AddDesktopApplication(app, 'ZVG3');
  ASSERT_EQ(PBDTGetAPPLSync(&dt), noErr);
  EXPECT_EQ(dt.ioAPPLParID, app.parID);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(name + 1), name[0]), "Viewer");
  dt.ioIndex = 2;
  EXPECT_EQ(PBDTGetAPPLSync(&dt), afpItemNotFound);
  dt.ioDTRefNum = 12345;
  EXPECT_EQ(PBDTGetAPPLSync(&dt), rfNumErr);
  dt.ioVRefNum = -999;
  EXPECT_EQ(PBDTGetPath(&dt), nsvErr);
  tbtest::Reset();
  // Replaces the bad reference 12345 left from above, so that afpItemNotFound speaks of the list
  // emptied by Reset and not of the reference.
  dt.ioDTRefNum = -100;
  dt.ioIndex = 0;
  EXPECT_EQ(PBDTGetAPPLSync(&dt), afpItemNotFound);
}

TEST_F(FilesMoreTest, TwoThreadsOpenReadAndCloseFilesWithoutMixingTheirPaths) {
  // The preview thread reads its files while the main thread opens, writes
  // and closes others: every path reads what its own file holds and every
  // reference number stays one thread's.
  constexpr int kFiles = 4, kRounds = 600;
  // Each file's text names its thread and number, for example "thread 0 file 1", so a read through
  // a mixed-up path shows in the comparison. All files exist before the second thread starts.
  for (int t = 0; t < 2; ++t)
    for (int f = 0; f < kFiles; ++f)
      Make("t" + std::to_string(t) + "-" + std::to_string(f), "thread " + std::to_string(t) + " file " + std::to_string(f),
           'TEXT', 'ABCD');
  std::vector<FSSpec> specs[2];
  for (int t = 0; t < 2; ++t)
    for (int f = 0; f < kFiles; ++f) specs[t].push_back(Spec("t" + std::to_string(t) + "-" + std::to_string(f)));
  // Each thread counts in its own element, so no lock is needed; the totals are read after join.
  int failures[2] = {0, 0};
  auto work = [&](int t) {
    for (int round = 0; round < kRounds; ++round) {
      const int f = round % kFiles;
      SInt16 ref = 0;
      // A failed open leaves nothing to read or close, so the round ends after counting it.
      if (FSpOpenDF(&specs[t][size_t(f)], fsRdPerm, &ref) != noErr) {
        ++failures[t];
        continue;
      }
      const std::string want = "thread " + std::to_string(t) + " file " + std::to_string(f);
      char text[64] = {0};
      SInt32 count = SInt32(want.size());
      // Asks for exactly the expected length, 15 bytes for "thread 0 file 1", so the end of the
      // file is not met and noErr is due.
      if (FSRead(ref, &count, text) != noErr || std::string(text, size_t(count)) != want) ++failures[t];
      FInfo info{};
      if (FSpGetFInfo(&specs[t][size_t(f)], &info) != noErr || info.fdType != OSType('TEXT')) ++failures[t];
      if (FSClose(ref) != noErr) ++failures[t];
    }
  };
  std::thread preview(work, 1);
  work(0);
  preview.join();
  EXPECT_EQ(failures[0], 0);
  EXPECT_EQ(failures[1], 0);
  // Nothing was left open.
  FCBPBRec fcb{};
  // Index 1 stands for the first open file; an error for it means that both threads closed what
  // they opened.
  fcb.ioFCBIndx = 1;
  EXPECT_NE(PBGetFCBInfoSync(&fcb), noErr);
}

}  // namespace
