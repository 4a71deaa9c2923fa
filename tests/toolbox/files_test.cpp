// File Manager stand-in on real files in a temporary folder.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "toolbox/Files.h"
#include "toolbox/Folders.h"
#include "toolbox/testing.h"

namespace files_test {

namespace fs = std::filesystem;

namespace {

// A length-prefixed string made from bytes (Mac Roman in these tests).
struct PStr {
  // One length byte and up to 255 bytes of text.
  unsigned char b[256];
  // Copies by length and not up to a zero, so a name with a zero byte inside arrives whole; the
  // test of bad names depends on that.
  explicit PStr(const std::string& s) {
    b[0] = static_cast<unsigned char>(s.size());
    std::memcpy(b + 1, s.data(), s.size());
  }
  // Lets a temporary PStr be passed straight to a call. The bytes live until the end of that
  // statement, so a pointer kept longer needs a named PStr, as the parameter blocks below use.
  operator const unsigned char*() const { return b; }
};

// The reverse of PStr: p[0] is the length and the text begins at p + 1. No closing zero is
// expected.
std::string Str(const unsigned char* p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }

// A number in upper-case hexadecimal digits.
std::string Hex(SInt32 n) {
  char text[16];
  std::snprintf(text, sizeof text, "%X", unsigned(n));
  return text;
}

// Makes a file behind the File Manager's back, so it starts without Finder information. The stream
// closes on return, so the next call already sees the whole text.
void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// Reads what is really on disk, past the File Manager. A missing file reads as an empty string, so
// tests that care about existence ask for it separately.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The full colon path of an FSSpec, rebuilt the way the module's file
// name class CFileSpec does it: ask the catalog for each folder up to the root.
std::string RebuildFullPath(const FSSpec& spec) {
  std::string path = Str(spec.name);
  SInt32 id = spec.parID;
  for (;;) {
    CInfoPBRec pb{};
    Str255 name;
    pb.dirInfo.ioNamePtr = name;
    pb.dirInfo.ioVRefNum = spec.vRefNum;
    // Index -1 asks for the folder with the id in ioDrDirID; its name comes back in the buffer and
    // its parent's id in ioDrParID.
    pb.dirInfo.ioFDirIndex = -1;
    pb.dirInfo.ioDrDirID = id;
    // A failed lookup ends the walk with an empty string, which matches no expected path.
    if (PBGetCatInfoSync(&pb) != noErr) return "";
    path = Str(name) + ":" + path;
    // Tested after the name is put in front, because the root folder's name is the volume's and
    // belongs in the path. For a file in sub, the walk adds sub, then each folder above it, then
    // "Macintosh HD".
    if (id == fsRtDirID) return path;
    id = pb.dirInfo.ioDrParID;
  }
}

// Runs with an unprivileged effective user id while it lives, so that file
// permissions apply even when the tests run as root.
class Unprivileged {
 public:
  // seteuid changes just the effective id; the saved id stays root, which is what allows the
  // destructor to go back to 0.
  Unprivileged() : mWasRoot(geteuid() == 0) {
    if (mWasRoot) mOK = seteuid(65534) == 0;
  }
  // Undoes only a change that was made. The result is checked because later tests would otherwise
  // run without root's rights.
  ~Unprivileged() {
    if (mWasRoot && mOK) {
      EXPECT_EQ(0, seteuid(0));
    }
  }
  // Also true when the tests do not run as root: permissions apply then without any change of
  // user.
  bool ok() const { return !mWasRoot || mOK; }

 private:
  bool mWasRoot;
  bool mOK = false;
};

// Gives each test its own folder under /tmp and a freshly reset toolbox. Open records its paths in
// mOpen and Close takes them out again, so TearDown closes just those that a test left behind, for
// instance after a failed ASSERT.
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tbtest::Reset();
    char tmpl[] = "/tmp/kvfiles-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    mDir = fs::canonical(tmpl).string();
    // The folder is named but not made here; FindFolder creates it on demand, and its test checks
    // that it is absent at first.
    tbtest::SetFolderRoot(mDir + "/folders");
  }

  void TearDown() override {
    for (SInt16 ref : mOpen) FSClose(ref);
    // Give write permission back so everything can be removed.
    std::error_code ec;
    // Both the iterator and its increment report through ec instead of throwing, so the removal
    // and the reset below are still reached.
    for (auto it = fs::recursive_directory_iterator(mDir, ec); it != fs::recursive_directory_iterator();
         it.increment(ec))
      chmod(it->path().c_str(), 0755);
    fs::remove_all(mDir, ec);
    tbtest::Reset();
  }

  std::string P(const std::string& rel) const { return mDir + "/" + rel; }

  // Specification of a POSIX path under the test folder (which may not exist).
  FSSpec Spec(const std::string& rel) {
    FSSpec spec{};
    const OSErr err = tbfiles::PathToSpec(P(rel), &spec);
    // A missing last item gives fnfErr but still a filled specification, which is how tests get
    // the FSSpec of a file they are about to create.
    EXPECT_TRUE(err == noErr || err == fnfErr) << rel << ": " << err;
    return spec;
  }

  // The test folder as a colon path: "Macintosh HD:tmp:kvfiles-XXXXXX".
  std::string ColonDir() const {
    // /tmp/kvfiles-ab becomes "Macintosh HD:tmp:kvfiles-ab". relative_path drops the leading
    // slash, whose place the volume name takes. There is no colon at the end, so callers add
    // ":name" themselves.
    std::string out = "Macintosh HD";
    for (const auto& part : fs::path(mDir).relative_path()) out += ":" + part.string();
    return out;
  }

  SInt16 Open(const FSSpec& spec, SInt8 perm) {
    SInt16 ref = 0;
    EXPECT_EQ(noErr, FSpOpenDF(&spec, perm, &ref));
    mOpen.push_back(ref);
    return ref;
  }

  void Close(SInt16 ref) {
    EXPECT_EQ(noErr, FSClose(ref));
    // Taken out so that TearDown does not close the same number a second time.
    std::erase(mOpen, ref);
  }

  std::string mDir;
  std::vector<SInt16> mOpen;
};

// ---------------------------------------------------------------------------

TEST_F(FilesTest, WriteReadRoundTripWithMarkAndEndOfFile) {
  const FSSpec spec = Spec("data.bin");
  // The creator comes before the type: this file is of type TEXT and belongs to ttxt.
  ASSERT_EQ(noErr, FSpCreate(&spec, OSType('ttxt'), OSType('TEXT'), smSystemScript));
  const SInt16 ref = Open(spec, fsRdWrPerm);

  SInt32 count = 10;
  ASSERT_EQ(noErr, FSWrite(ref, &count, "0123456789"));
  EXPECT_EQ(10, count);
  SInt32 value = -1;
  EXPECT_EQ(noErr, GetFPos(ref, &value));
  EXPECT_EQ(10, value);
  EXPECT_EQ(noErr, GetEOF(ref, &value));
  EXPECT_EQ(10, value);

  char buf[16] = {};
  // Reading 4 bytes from 2 leaves the mark at 6. The next read asks for 8 but finds just the 4
  // bytes "6789".
  ASSERT_EQ(noErr, SetFPos(ref, fsFromStart, 2));
  count = 4;
  EXPECT_EQ(noErr, FSRead(ref, &count, buf));
  EXPECT_EQ(4, count);
  EXPECT_EQ("2345", std::string(buf, 4));

  // A read past the end delivers what is there and says so.
  count = 8;
  EXPECT_EQ(eofErr, FSRead(ref, &count, buf));
  EXPECT_EQ(4, count);
  EXPECT_EQ("6789", std::string(buf, 4));
  count = 1;
  EXPECT_EQ(eofErr, FSRead(ref, &count, buf));
  EXPECT_EQ(0, count);
  // Zero bytes can be read even at the end of the file and without a buffer.
  count = 0;
  EXPECT_EQ(noErr, FSRead(ref, &count, nullptr));

  // Overwrite in the middle, then shorten the file: the mark follows.
  ASSERT_EQ(noErr, SetFPos(ref, fsFromStart, 8));
  count = 2;
  // The file is now "01234567xy" with the mark at 10. Cutting it to 5 drops "567xy" and pulls the
  // mark back to 5.
  EXPECT_EQ(noErr, FSWrite(ref, &count, "xy"));
  EXPECT_EQ(noErr, SetEOF(ref, 5));
  EXPECT_EQ(noErr, GetFPos(ref, &value));
  EXPECT_EQ(5, value);
  EXPECT_EQ(noErr, SetEOF(ref, 12));  // grows with zeros
  Close(ref);
  // Five kept bytes and seven zeros make the 12: growing again does not bring back what was cut
  // off.
  EXPECT_EQ(std::string("01234") + std::string(7, '\0'), ReadText(P("data.bin")));
  EXPECT_EQ(rfNumErr, FSClose(ref));
  count = 1;
  EXPECT_EQ(rfNumErr, FSRead(ref, &count, buf));
}

TEST_F(FilesTest, SetFPosModes) {
  WriteText(P("ten"), "0123456789");
  const SInt16 ref = Open(Spec("ten"), fsRdPerm);
  // One call per row on a file of ten bytes. A target past the end gives eofErr and moves the mark
  // to the end, 10; a target before the start gives posErr and leaves the mark where it was.
  struct Case {
    SInt16 start;  // mark before the call
    SInt16 mode;
    SInt32 offset;
    OSErr result;
    SInt32 mark;   // mark after the call
  } cases[] = {
      {0, fsFromStart, 3, noErr, 3},   {5, fsFromLEOF, -3, noErr, 7},
      {5, fsFromLEOF, 0, noErr, 10},   {5, fsFromMark, 2, noErr, 7},
      {5, fsFromMark, -5, noErr, 0},   {4, fsAtMark, 99, noErr, 4},
      {5, fsFromStart, 11, eofErr, 10}, {5, fsFromLEOF, 1, eofErr, 10},
      {5, fsFromStart, -1, posErr, 5}, {5, fsFromMark, -6, posErr, 5},
      {5, 7, 0, paramErr, 5},
  };
  // Worked rows: -3 from the end is 10 - 3 = 7, and -5 from a mark of 5 is 0. fsAtMark ignores its
  // offset, so 99 leaves the mark at 4; mode 7 does not exist and gives paramErr.
  for (const Case& c : cases) {
    // The starting marks lie inside the file, so this call succeeds and no row depends on the one
    // before.
    ASSERT_EQ(noErr, SetFPos(ref, fsFromStart, c.start));
    EXPECT_EQ(c.result, SetFPos(ref, c.mode, c.offset)) << c.mode << " " << c.offset;
    SInt32 mark = -1;
    EXPECT_EQ(noErr, GetFPos(ref, &mark));
    EXPECT_EQ(c.mark, mark) << c.mode << " " << c.offset;
  }
}

TEST_F(FilesTest, ReadOnlyPathRefusesWrites) {
  WriteText(P("ro"), "abc");
  const SInt16 ref = Open(Spec("ro"), fsRdPerm);
  SInt32 count = 1;
  EXPECT_EQ(wrPermErr, FSWrite(ref, &count, "z"));
  // A refused write reports zero bytes written, not the count asked for.
  EXPECT_EQ(0, count);
  EXPECT_EQ(wrPermErr, SetEOF(ref, 0));
  EXPECT_EQ("abc", ReadText(P("ro")));
}

TEST_F(FilesTest, MissingItemsAndDuplicates) {
  FSSpec spec{};
  // A missing file in an existing folder: fnfErr, but the FSSpec is usable.
  const std::string missing = ColonDir() + ":new file";
  // The path starts with a volume name, so the two zeros for volume and folder play no part.
  EXPECT_EQ(fnfErr, FSMakeFSSpec(0, 0, PStr(missing), &spec));
  EXPECT_EQ(-100, spec.vRefNum);
  EXPECT_EQ("new file", Str(spec.name));
  SInt16 ref = 0;
  EXPECT_EQ(fnfErr, FSpOpenDF(&spec, fsRdPerm, &ref));
  EXPECT_EQ(fnfErr, FSpDelete(&spec));
  FInfo info;
  EXPECT_EQ(fnfErr, FSpGetFInfo(&spec, &info));
  ASSERT_EQ(noErr, FSpCreate(&spec, OSType('ttxt'), OSType('TEXT'), smSystemScript));
  EXPECT_TRUE(fs::is_regular_file(P("new file")));
  // Creating never replaces: the existing file makes the call fail with dupFNErr.
  EXPECT_EQ(dupFNErr, FSpCreate(&spec, OSType('ttxt'), OSType('TEXT'), smSystemScript));
  EXPECT_EQ(noErr, FSMakeFSSpec(0, 0, PStr(missing), &spec));

  // A missing folder on the way, an unknown volume.
  FSSpec other{};
  other.name[0] = 0;
  // Just a missing last item may be fnfErr with a usable FSSpec. A folder missing on the way is
  // dirNFErr, and the caller's FSSpec is not written.
  EXPECT_EQ(dirNFErr, FSMakeFSSpec(0, 0, PStr(ColonDir() + ":nowhere:file"), &other));
  EXPECT_EQ(0, other.name[0]);  // left alone
  EXPECT_EQ(nsvErr, FSMakeFSSpec(0, 0, PStr("No Such Disk:file"), &other));
  // A file used as a folder.
  EXPECT_EQ(dirNFErr, FSMakeFSSpec(0, 0, PStr(missing + ":inside"), &other));

  // Folders: a second DirCreate, deleting a folder that is not empty.
  SInt32 dirID = 0;
  const FSSpec folder = Spec("folder");
  ASSERT_EQ(noErr, FSpDirCreate(&folder, smSystemScript, &dirID));
  // fsRtDirID is the root folder's id, so any folder below it must have a larger one.
  EXPECT_GT(dirID, fsRtDirID);
  EXPECT_EQ(dupFNErr, DirCreate(folder.vRefNum, folder.parID, folder.name, &dirID));
  ASSERT_EQ(noErr, HCreate(folder.vRefNum, dirID, PStr("inner"), OSType('ttxt'), OSType('TEXT')));
  // A folder with something in it is busy. After "inner" is deleted, the same call on the same
  // FSSpec succeeds.
  EXPECT_EQ(fBsyErr, FSpDelete(&folder));
  EXPECT_EQ(noErr, HDelete(folder.vRefNum, dirID, PStr("inner")));
  EXPECT_EQ(noErr, FSpDelete(&folder));
  EXPECT_FALSE(fs::exists(P("folder")));
}

TEST_F(FilesTest, NamesLongerThan31AreRefusedForNewItems) {
  const std::string name31(31, 'n');
  const std::string name32(32, 'n');
  FSSpec spec{};
  const std::string dir = ColonDir() + ":";
  // The limit belongs to creation, not to naming: FSMakeFSSpec takes 31 and 32 bytes alike and
  // answers fnfErr for both. The refusal of 32 comes from FSpCreate and FSpDirCreate.
  ASSERT_EQ(fnfErr, FSMakeFSSpec(0, 0, PStr(dir + name31), &spec));
  EXPECT_EQ(noErr, FSpCreate(&spec, OSType('ttxt'), OSType('TEXT'), smSystemScript));
  ASSERT_EQ(fnfErr, FSMakeFSSpec(0, 0, PStr(dir + name32), &spec));
  EXPECT_EQ(bdNamErr, FSpCreate(&spec, OSType('ttxt'), OSType('TEXT'), smSystemScript));
  SInt32 id;
  EXPECT_EQ(bdNamErr, FSpDirCreate(&spec, smSystemScript, &id));
  // An existing item with a longer name (made outside) can still be reached.
  WriteText(P(name32), "x");
  EXPECT_EQ(noErr, FSMakeFSSpec(0, 0, PStr(dir + name32), &spec));
  // Renaming: too long, a colon, an existing name.
  FSSpec shortSpec = Spec(name31);
  // New names in a rename meet the same limit as those of new files; a colon is refused since it
  // separates folders in a path, and so is an empty name.
  EXPECT_EQ(bdNamErr, FSpRename(&shortSpec, PStr(name32)));
  EXPECT_EQ(bdNamErr, FSpRename(&shortSpec, PStr("a:b")));
  EXPECT_EQ(bdNamErr, FSpRename(&shortSpec, PStr("")));
  WriteText(P("taken"), "t");
  // A rename does not replace another file either; the read below shows that "taken" kept its
  // contents.
  EXPECT_EQ(dupFNErr, FSpRename(&shortSpec, PStr("taken")));
  EXPECT_EQ("t", ReadText(P("taken")));
  EXPECT_EQ(noErr, FSpRename(&shortSpec, PStr("renamed")));
  EXPECT_TRUE(fs::exists(P("renamed")));
  EXPECT_TRUE(fs::exists(P(name32)));
  // The FSSpec still holds the old name after the rename, and nothing is found under it any more.
  EXPECT_FALSE(fs::exists(P(name31)));
}

TEST_F(FilesTest, OnlyOnePathWritesAFile) {
  const FSSpec spec = Spec("shared");
  ASSERT_EQ(noErr, FSpCreate(&spec, OSType('ttxt'), OSType('TEXT'), smSystemScript));
  const SInt16 writer = Open(spec, fsRdWrPerm);

  SInt16 second = 0;
  EXPECT_EQ(opWrErr, FSpOpenDF(&spec, fsRdWrPerm, &second));
  EXPECT_EQ(writer, second);  // the platform hands back the writing path
  second = 0;
  EXPECT_EQ(opWrErr, FSpOpenDF(&spec, fsWrPerm, &second));

  // Readers are welcome; fsCurPerm settles for reading.
  const SInt16 reader = Open(spec, fsRdPerm);
  const SInt16 current = Open(spec, fsCurPerm);
  FCBPBRec pb{};
  pb.ioRefNum = current;
  ASSERT_EQ(noErr, PBGetFCBInfoSync(&pb));
  // The write bit is clear: with a writer already open, fsCurPerm became a plain reading path
  // instead of failing with opWrErr.
  EXPECT_EQ(0, pb.ioFCBFlags & kioFCBWriteMask);

  // Each path has its own mark.
  SInt32 count = 3;
  ASSERT_EQ(noErr, FSWrite(writer, &count, "abc"));
  char buf[3];
  count = 3;
  // The writer's mark is at 3 by now, but the reader's is still at 0, so it gets all three bytes.
  EXPECT_EQ(noErr, FSRead(reader, &count, buf));
  EXPECT_EQ("abc", std::string(buf, 3));

  // The file is busy while open.
  EXPECT_EQ(fBsyErr, FSpDelete(&spec));
  Close(writer);
  // The two readers are still open here: they do not stand in the way of a new writer, only
  // another writer does.
  const SInt16 again = Open(spec, fsRdWrPerm);
  EXPECT_NE(0, again);
  Close(again);
  Close(reader);
  Close(current);

  // Shared writers may open together.
  const SInt16 s1 = Open(spec, fsRdWrShPerm);
  // With fsRdWrShPerm on both, the second open gets a reference of its own instead of opWrErr and
  // the first one's.
  const SInt16 s2 = Open(spec, fsRdWrShPerm);
  EXPECT_NE(s1, s2);
  Close(s1);
  Close(s2);
  EXPECT_EQ(noErr, FSpDelete(&spec));
}

TEST_F(FilesTest, LockedFiles) {
  const FSSpec spec = Spec("locked");
  ASSERT_EQ(noErr, FSpCreate(&spec, OSType('ttxt'), OSType('TEXT'), smSystemScript));
  ASSERT_EQ(noErr, FSpSetFLock(&spec));

  CInfoPBRec pb{};
  Str255 name;
  std::memcpy(name, spec.name, spec.name[0] + 1);
  pb.hFileInfo.ioNamePtr = name;
  pb.hFileInfo.ioVRefNum = spec.vRefNum;
  pb.hFileInfo.ioDirID = spec.parID;
  ASSERT_EQ(noErr, PBGetCatInfoSync(&pb));
  EXPECT_EQ(kioFlAttribLockedMask, pb.hFileInfo.ioFlAttrib & kioFlAttribLockedMask);

  SInt16 ref = 0;
  // A lock shows up under two codes: opening for writing gives permErr, while deleting, renaming
  // and setting Finder information give fLckdErr. Reading the Finder information is still allowed.
  EXPECT_EQ(permErr, FSpOpenDF(&spec, fsRdWrPerm, &ref));
  EXPECT_EQ(fLckdErr, FSpDelete(&spec));
  EXPECT_EQ(fLckdErr, FSpRename(&spec, PStr("other")));
  FInfo info{};
  EXPECT_EQ(noErr, FSpGetFInfo(&spec, &info));
  EXPECT_EQ(fLckdErr, FSpSetFInfo(&spec, &info));
  // Reading still works, and fsCurPerm falls back to it.
  const SInt16 cur = Open(spec, fsCurPerm);
  FCBPBRec fcb{};
  fcb.ioRefNum = cur;
  ASSERT_EQ(noErr, PBGetFCBInfoSync(&fcb));
  EXPECT_EQ(0, fcb.ioFCBFlags & kioFCBWriteMask);
  Close(cur);

  // The lock has to go first, since deletion was refused while it was set.
  ASSERT_EQ(noErr, FSpRstFLock(&spec));
  EXPECT_EQ(noErr, FSpDelete(&spec));
}

TEST_F(FilesTest, AccessDeniedByPermissions) {
  WriteText(P("secret"), "s");
  // mkdtemp makes the folder accessible to its owner alone. With 0755 another user can reach the
  // files inside but still cannot add one, so both refusals below come from the item in question
  // and not from the way to it.
  ASSERT_EQ(0, chmod(mDir.c_str(), 0755));
  const FSSpec secret = Spec("secret");
  const FSSpec newFile = Spec("new");
  if (geteuid() == 0) {
    ASSERT_EQ(0, chmod(P("secret").c_str(), 0600));  // root's own, unreadable for others
  } else {
    ASSERT_EQ(0, chmod(P("secret").c_str(), 0200));  // writable, not readable
    ASSERT_EQ(0, chmod(mDir.c_str(), 0555));
  }
  {
    // Lives just for this block: its destructor brings root back before the chmod that follows.
    Unprivileged guard;
    if (!guard.ok()) GTEST_SKIP() << "cannot take an unprivileged user id";
    SInt16 ref = 0;
    EXPECT_EQ(afpAccessDenied, FSpOpenDF(&secret, fsRdPerm, &ref));
    EXPECT_EQ(afpAccessDenied, FSpCreate(&newFile, OSType('ttxt'), OSType('TEXT'), smSystemScript));
  }
  // TearDown's walk restores permissions on what is inside mDir but not on mDir itself, so the
  // 0555 set above has to be undone here.
  ASSERT_EQ(0, chmod(mDir.c_str(), 0755));
  EXPECT_FALSE(fs::exists(P("new")));
}

TEST_F(FilesTest, PosixErrorsMapOntoFileManagerCodes) {
  // Several errors share one code, so the mapping cannot be reversed: EACCES and EPERM both become
  // afpAccessDenied, and ENOSPC and EDQUOT both become dskFulErr.
  const struct {
    int err;
    OSErr code;
  } cases[] = {
      {ENOENT, fnfErr},        {ENOTDIR, dirNFErr},  {EEXIST, dupFNErr},  {ENOTEMPTY, fBsyErr},
      {EACCES, afpAccessDenied}, {EPERM, afpAccessDenied}, {EROFS, wPrErr}, {ENOSPC, dskFulErr},
      {EDQUOT, dskFulErr},     {EMFILE, tmfoErr},    {ENFILE, tmfoErr},   {ENAMETOOLONG, bdNamErr},
      {EBADF, rfNumErr},       {EIO, ioErr},         {EBUSY, fBsyErr},
  };
  for (const auto& c : cases) EXPECT_EQ(c.code, tbfiles::ErrnoToOSErr(c.err)) << strerror(c.err);
}

TEST_F(FilesTest, FinderInfoLivesInExtendedAttributes) {
  WriteText(P("probe"), "");
  // Not every file system stores user attributes, so one is tried on a file of its own before
  // anything is checked; without them the test is skipped.
  if (setxattr(P("probe").c_str(), "user.kelvane.probe", "1", 1, 0) != 0)
    GTEST_SKIP() << "the file system under /tmp refuses user extended attributes: " << strerror(errno);

  // A file made outside has no Finder information: OSType(0x3F3F3F3F).
  FInfo info{};
  const FSSpec probe = Spec("probe");
  ASSERT_EQ(noErr, FSpGetFInfo(&probe, &info));
  EXPECT_EQ(kUnknownType, info.fdType);
  EXPECT_EQ(kUnknownType, info.fdCreator);

  const FSSpec spec = Spec("typed");
  ASSERT_EQ(noErr, FSpCreate(&spec, OSType('ZVG3'), OSType('VDTA'), smSystemScript));
  char raw[8] = {};
  // getxattr returns the size, so 4 means four plain bytes without a closing zero. They stand in
  // reading order, the high byte of the OSType first.
  ASSERT_EQ(4, getxattr(P("typed").c_str(), "user.finder.type", raw, sizeof(raw)));
  EXPECT_EQ("VDTA", std::string(raw, 4));
  ASSERT_EQ(4, getxattr(P("typed").c_str(), "user.finder.creator", raw, sizeof(raw)));
  EXPECT_EQ("ZVG3", std::string(raw, 4));
  ASSERT_EQ(noErr, HGetFInfo(spec.vRefNum, spec.parID, spec.name, &info));
  EXPECT_EQ(OSType('VDTA'), info.fdType);
  EXPECT_EQ(OSType('ZVG3'), info.fdCreator);

  // info still holds what HGetFInfo returned, so setting it back changes the type and flags and
  // keeps the creator ZVG3.
  info.fdType = OSType('TIFF');
  info.fdFlags = kIsInvisible;
  ASSERT_EQ(noErr, FSpSetFInfo(&spec, &info));
  ASSERT_EQ(4, getxattr(P("typed").c_str(), "user.finder.type", raw, sizeof(raw)));
  EXPECT_EQ("TIFF", std::string(raw, 4));
  FInfo back{};
  ASSERT_EQ(noErr, FSpGetFInfo(&spec, &back));
  EXPECT_EQ(OSType('TIFF'), back.fdType);
  EXPECT_EQ(OSType('ZVG3'), back.fdCreator);
  EXPECT_EQ(kIsInvisible, back.fdFlags);

  // OSType(0x3F3F3F3F) is stored as no attribute at all.
  back.fdType = kUnknownType;
  ASSERT_EQ(noErr, FSpSetFInfo(&spec, &back));
  // -1 means that the attribute is gone, not that it is empty: setting the unknown type removed
  // the one holding "TIFF".
  EXPECT_EQ(-1, getxattr(P("typed").c_str(), "user.finder.type", raw, sizeof(raw)));
  ASSERT_EQ(noErr, FSpGetFInfo(&spec, &back));
  EXPECT_EQ(kUnknownType, back.fdType);

  // An attribute of the wrong size is not a type.
  ASSERT_EQ(0, setxattr(P("typed").c_str(), "user.finder.type", "TOOLONG", 7, 0));
  // Seven bytes stand where a type has four. The call still succeeds and reports the unknown type
  // instead of using the first four.
  ASSERT_EQ(noErr, FSpGetFInfo(&spec, &back));
  EXPECT_EQ(kUnknownType, back.fdType);

  // Finder information belongs to files only.
  fs::create_directory(P("dir"));
  const FSSpec dir = Spec("dir");
  // The folder exists, yet the answer is the one for a missing file.
  EXPECT_EQ(fnfErr, FSpGetFInfo(&dir, &back));
}

TEST_F(FilesTest, ColonPathsAndMacRomanNames) {
  // "Café ƒ" in Mac Roman: é is 0x8E, ƒ is 0xC4.
  const std::string macName = "Caf\x8E \xC4";
  FSSpec spec{};
  ASSERT_EQ(noErr, DirCreate(0, 0, PStr(ColonDir() + ":sub"), nullptr));
  const std::string full = ColonDir() + ":sub:" + macName;
  ASSERT_EQ(fnfErr, FSMakeFSSpec(0, 0, PStr(full), &spec));
  ASSERT_EQ(noErr, FSpCreate(&spec, OSType('ttxt'), OSType('TEXT'), smSystemScript));
  EXPECT_TRUE(fs::is_regular_file(P("sub/Caf\xC3\xA9 \xC6\x92")));  // UTF-8 on disk
  // Goes up by folder ids alone and must arrive at the very path the file was made from, Mac Roman
  // bytes included.
  EXPECT_EQ(full, RebuildFullPath(spec));

  // Volume names match without regard to case; '/' in a name is ':' on disk.
  const std::string lower = "macintosh hd" + ColonDir().substr(12);
  FSSpec slash{};
  // lower is the same folder with the 12 characters of "Macintosh HD" replaced by small letters,
  // so it must resolve to the same volume.
  ASSERT_EQ(fnfErr, FSMakeFSSpec(0, 0, PStr(lower + ":sub:a/b"), &slash));
  ASSERT_EQ(noErr, FSpCreate(&slash, OSType('ttxt'), OSType('TEXT'), smSystemScript));
  EXPECT_TRUE(fs::is_regular_file(P("sub/a:b")));

  // Partial paths from a folder id; "::" steps up; a trailing colon names
  // the folder itself.
  FSSpec sub{};
  // noErr and not fnfErr, because the trailing colon refers to the existing folder itself, with
  // its own name and its parent's id.
  ASSERT_EQ(noErr, FSMakeFSSpec(0, 0, PStr(ColonDir() + ":sub:"), &sub));
  EXPECT_EQ("sub", Str(sub.name));
  CInfoPBRec pb{};
  pb.dirInfo.ioNamePtr = sub.name;
  pb.dirInfo.ioVRefNum = sub.vRefNum;
  pb.dirInfo.ioDrDirID = sub.parID;
  // ioDrDirID goes in as the id of the parent and comes back as the id of "sub"; the parent's id
  // is then found in ioDrParID.
  ASSERT_EQ(noErr, PBGetCatInfoSync(&pb));
  ASSERT_NE(0, pb.dirInfo.ioFlAttrib & kioFlAttribDirMask);
  const SInt32 subID = pb.dirInfo.ioDrDirID;
  EXPECT_EQ(sub.parID, pb.dirInfo.ioDrParID);
  // The two entries are the files made above, "Café ƒ" and "a/b".
  EXPECT_EQ(2, pb.dirInfo.ioDrNmFls);

  FSSpec viaPartial{};
  // With a leading colon or as a bare name, the path starts at the folder given by subID.
  EXPECT_EQ(noErr, FSMakeFSSpec(sub.vRefNum, subID, PStr(":" + macName), &viaPartial));
  EXPECT_EQ(spec.parID, viaPartial.parID);
  EXPECT_EQ(macName, Str(viaPartial.name));
  EXPECT_EQ(noErr, FSMakeFSSpec(sub.vRefNum, subID, PStr(macName), &viaPartial));
  FSSpec up{};
  // From "sub", the double colon goes up to its parent and "sub" leads down again, so the result
  // has the same parID as the full path gave.
  EXPECT_EQ(noErr, FSMakeFSSpec(sub.vRefNum, subID, PStr("::sub:" + macName), &up));
  EXPECT_EQ(spec.parID, up.parID);
  FSSpec self{};
  // Without a name, the result describes the folder given by the id: its parent's id and its own
  // name.
  EXPECT_EQ(noErr, FSMakeFSSpec(sub.vRefNum, subID, nullptr, &self));
  EXPECT_EQ(sub.parID, self.parID);
  EXPECT_EQ("sub", Str(self.name));

  // The volume itself.
  FSSpec root{};
  EXPECT_EQ(noErr, FSMakeFSSpec(0, 0, PStr("Macintosh HD:"), &root));
  // The root folder's parent is the special id fsRtParID, which also works as input in the next
  // call.
  EXPECT_EQ(fsRtParID, root.parID);
  EXPECT_EQ("Macintosh HD", Str(root.name));
  FSSpec rootAgain{};
  EXPECT_EQ(noErr, FSMakeFSSpec(-100, fsRtParID, PStr("Macintosh HD"), &rootAgain));
  EXPECT_EQ(fsRtParID, rootAgain.parID);
  // The root folder has nothing above it, so stepping up from it is a missing folder.
  EXPECT_EQ(dirNFErr, FSMakeFSSpec(-100, fsRtDirID, PStr("::x"), &rootAgain));

  // POSIX path and back.
  std::string path;
  ASSERT_EQ(noErr, tbfiles::SpecToPath(spec, &path));
  EXPECT_EQ(P("sub/Caf\xC3\xA9 \xC6\x92"), path);
  FSSpec back{};
  ASSERT_EQ(noErr, tbfiles::PathToSpec(path, &back));
  EXPECT_EQ(spec.vRefNum, back.vRefNum);
  EXPECT_EQ(spec.parID, back.parID);
  EXPECT_EQ(macName, Str(back.name));
}

TEST_F(FilesTest, CatalogEntriesByIndex) {
  fs::create_directory(P("list"));
  WriteText(P("list/b.txt"), "bb");
  WriteText(P("list/Caf\xC3\xA9"), "c");
  WriteText(P("list/x:y"), "");
  WriteText(P("list/\xE6\x97\xA5\xE6\x9C\xAC.txt"), "ni");  // no Mac Roman name: listed by a stand-in
  fs::create_directory(P("list/a dir"));
  const FSSpec list = Spec("list");
  SInt32 listID = 0;
  {
    CInfoPBRec pb{};
    Str255 name;
    std::memcpy(name, list.name, list.name[0] + 1);
    pb.hFileInfo.ioNamePtr = name;
    pb.hFileInfo.ioVRefNum = list.vRefNum;
    pb.hFileInfo.ioDirID = list.parID;
    ASSERT_EQ(noErr, PBGetCatInfoSync(&pb));
    // Read through the other view of the same block: for a folder, the id that went in as the
    // parent's is now its own.
    listID = pb.dirInfo.ioDrDirID;
  }

  // In byte order of the names on disk; the last one, which Mac Roman cannot
  // spell, by "#", its catalog id in hexadecimal and its extension.
  const char* expected[] = {"Caf\x8E", "a dir", "b.txt", "x/y", nullptr};
  std::string standIn;
  // Index numbers start at 1, and the sixth call, one past the five entries, must give fnfErr. The
  // block is made anew each time because the call overwrites ioDirID with the id of the entry
  // found.
  for (SInt16 i = 1; i <= 6; ++i) {
    CInfoPBRec pb{};
    Str255 name = {0};
    pb.hFileInfo.ioNamePtr = name;
    pb.hFileInfo.ioVRefNum = list.vRefNum;
    pb.hFileInfo.ioDirID = listID;
    pb.hFileInfo.ioFDirIndex = i;
    const OSErr err = PBGetCatInfoSync(&pb);
    if (i == 6) {
      EXPECT_EQ(fnfErr, err);
      break;
    }
    ASSERT_EQ(noErr, err) << i;
    if (expected[i - 1] == nullptr) {
      standIn = Str(name);
      // The id comes from the same answer as the name: an entry with id 26 would be listed as
      // "#1A.txt".
      EXPECT_EQ(standIn, "#" + Hex(pb.hFileInfo.ioDirID) + ".txt");
      continue;
    }
    EXPECT_EQ(expected[i - 1], Str(name));
    // Of the entries compared here, the second, "a dir", is the one folder.
    EXPECT_EQ(i == 2, (pb.hFileInfo.ioFlAttrib & kioFlAttribDirMask) != 0) << i;
    if (i == 3) {
      EXPECT_EQ(2, pb.hFileInfo.ioFlLgLen);
      EXPECT_EQ(listID, pb.hFileInfo.ioFlParID);
      EXPECT_EQ(OSType(0x3F3F3F3F), pb.hFileInfo.ioFlFndrInfo.fdType);
    }
  }

  // Files only.
  const std::string files[] = {"Caf\x8E", "b.txt", "x/y", standIn};
  // The same folder counted by files alone: "a dir" takes up no index, so "b.txt" moves from 3 to
  // 2 and the list ends at 5 instead of 6.
  for (SInt16 i = 1; i <= 5; ++i) {
    HParamBlockRec pb{};
    Str255 name = {0};
    pb.fileParam.ioNamePtr = name;
    pb.fileParam.ioVRefNum = list.vRefNum;
    pb.fileParam.ioDirID = listID;
    pb.fileParam.ioFDirIndex = i;
    const OSErr err = PBHGetFInfoSync(&pb);
    if (i == 5) {
      EXPECT_EQ(fnfErr, err);
      break;
    }
    ASSERT_EQ(noErr, err);
    EXPECT_EQ(files[i - 1], Str(name));
  }

  // By name: a folder is not a file here.
  HParamBlockRec pb{};
  // Needs a name of its own, because the block keeps a pointer to the bytes until the call further
  // down.
  PStr dirName("a dir");
  pb.fileParam.ioNamePtr = dirName.b;
  pb.fileParam.ioVRefNum = list.vRefNum;
  pb.fileParam.ioDirID = listID;
  EXPECT_EQ(fnfErr, PBHGetFInfoSync(&pb));
  FInfo info;
  EXPECT_EQ(fnfErr, HGetFInfo(list.vRefNum, listID, PStr("a dir"), &info));

  // A file whose name the volume cannot spell has an FSSpec of its
  // stand-in name, which finds the file again; a new file is never made
  // under such a name.
  FSSpec odd{};
  ASSERT_EQ(noErr, tbfiles::PathToSpec(P("list/\xE6\x97\xA5\xE6\x9C\xAC.txt"), &odd));
  EXPECT_EQ(standIn, Str(odd.name));
  EXPECT_EQ(listID, odd.parID);
  std::string back;
  ASSERT_EQ(noErr, tbfiles::SpecToPath(odd, &back));
  EXPECT_EQ(P("list/\xE6\x97\xA5\xE6\x9C\xAC.txt"), back);
  SInt16 ref = 0;
  ASSERT_EQ(noErr, FSpOpenDF(&odd, fsRdPerm, &ref));
  char two[2] = {0, 0};
  SInt32 count = 2;
  EXPECT_EQ(noErr, FSRead(ref, &count, two));
  EXPECT_EQ("ni", std::string(two, 2));
  FSClose(ref);
  FSSpec again{};
  EXPECT_EQ(noErr, FSMakeFSSpec(list.vRefNum, listID, PStr(standIn), &again));
  FSSpec none{};
  EXPECT_EQ(bdNamErr, tbfiles::PathToSpec(P("list/new \xE2\x98\x80.txt"), &none));
}

TEST_F(FilesTest, AFolderWhoseNameMacRomanCannotSpellIsReachedThroughItsStandIn) {
  // "soleil", a sun, a sharp s: what Mac Roman spells of it is kept.
  const std::string odd = "soleil \xE2\x98\x80 \xC3\x9F";
  fs::create_directory(P(odd));
  WriteText(P(odd + "/f.txt"), "f");
  // The FSSpec's parID is the id of the oddly named folder, which the catalog query and the
  // expected names below use.
  const FSSpec file = Spec(odd + "/f.txt");
  // The folder's own name, as the catalog gives it.
  CInfoPBRec pb{};
  Str255 name = {0};
  pb.dirInfo.ioNamePtr = name;
  pb.dirInfo.ioVRefNum = file.vRefNum;
  pb.dirInfo.ioDrDirID = file.parID;
  pb.dirInfo.ioFDirIndex = -1;
  ASSERT_EQ(noErr, PBGetCatInfoSync(&pb));
  // The sun is left out, so the spaces on both sides of it meet; the sharp s is 0xA7 in Mac Roman.
  // The "#" and the folder's id then make the name unique.
  EXPECT_EQ("soleil  \xA7#" + Hex(file.parID), Str(name));
  // A colon path through the stand-in finds the file.
  FSSpec again{};
  ASSERT_EQ(noErr, FSMakeFSSpec(0, 0, PStr(ColonDir() + ":" + Str(name) + ":f.txt"), &again));
  std::string path;
  ASSERT_EQ(noErr, tbfiles::SpecToPath(again, &path));
  EXPECT_EQ(P(odd + "/f.txt"), path);
  // A stand-in of another id, or one the folder does not hold, names nothing.
  FSSpec none{};
  // The readable part matches but the id is one too high. The id decides, and since a folder is
  // missing on the way the answer is dirNFErr.
  EXPECT_EQ(dirNFErr,
            FSMakeFSSpec(0, 0, PStr(ColonDir() + ":soleil  \xA7#" + Hex(file.parID + 1) + ":f.txt"), &none));
}

TEST_F(FilesTest, FolderIdsFollowRenamedFolders) {
  fs::create_directory(P("before"));
  WriteText(P("before/f"), "1");
  FSSpec f = Spec("before/f");
  // Taken before the rename; the lookup afterwards uses this number and not the folder's name.
  const SInt32 folderID = f.parID;
  const FSSpec folder = Spec("before");
  SInt16 ref = Open(f, fsRdPerm);
  // The file inside is open at this point, which does not keep its folder from being renamed.
  ASSERT_EQ(noErr, FSpRename(&folder, PStr("after")));
  EXPECT_TRUE(fs::exists(P("after/f")));

  FSSpec again{};
  // The old id with the same file name now leads to after/f: the id stands for the folder and not
  // for the path it once had.
  EXPECT_EQ(noErr, FSMakeFSSpec(f.vRefNum, folderID, PStr("f"), &again));
  std::string path;
  ASSERT_EQ(noErr, tbfiles::SpecToPath(again, &path));
  EXPECT_EQ(P("after/f"), path);
  EXPECT_EQ(ColonDir() + ":after:f", RebuildFullPath(again));
  Close(ref);

  // A folder id that no longer names a folder.
  fs::remove_all(P("after"));
  EXPECT_EQ(dirNFErr, FSMakeFSSpec(f.vRefNum, folderID, PStr("f"), &again));
}

TEST_F(FilesTest, OpenFileQueries) {
  WriteText(P("one"), "12345");
  WriteText(P("two"), "");
  const FSSpec one = Spec("one");
  const SInt16 r1 = Open(one, fsRdWrPerm);
  const SInt16 r2 = Open(Spec("two"), fsRdPerm);
  // Puts the mark at 3, away from both the start and the end at 5, so that the two positions
  // reported below cannot be mistaken for each other.
  ASSERT_EQ(noErr, SetFPos(r1, fsFromStart, 3));

  FCBPBRec pb{};
  Str255 name = {0};
  pb.ioNamePtr = name;
  pb.ioRefNum = r1;
  ASSERT_EQ(noErr, PBGetFCBInfoSync(&pb));
  EXPECT_EQ("one", Str(name));
  EXPECT_EQ(one.vRefNum, pb.ioFCBVRefNum);
  EXPECT_EQ(one.parID, pb.ioFCBParID);
  EXPECT_EQ(5, pb.ioFCBEOF);
  EXPECT_EQ(3, pb.ioFCBCrPs);
  EXPECT_EQ(kioFCBWriteMask, pb.ioFCBFlags & kioFCBWriteMask);

  // The open file keeps its place through a rename.
  ASSERT_EQ(noErr, FSpRename(&one, PStr("uno")));
  // The block still asks by reference number, so it finds the path although the old name is gone,
  // and reports the new one.
  ASSERT_EQ(noErr, PBGetFCBInfoSync(&pb));
  EXPECT_EQ("uno", Str(name));

  // Walking the open files of the volume by index ends with fnOpnErr.
  std::vector<SInt16> seen;
  // Index numbers start at 1. The limit of 100 ends the loop even if fnOpnErr does not come.
  for (SInt16 i = 1; i < 100; ++i) {
    FCBPBRec walk{};
    walk.ioVRefNum = one.vRefNum;
    walk.ioFCBIndx = i;
    const OSErr err = PBGetFCBInfoSync(&walk);
    if (err == fnOpnErr) break;
    ASSERT_EQ(noErr, err);
    seen.push_back(walk.ioRefNum);
  }
  // Looks just for presence: the order of the list is not part of what is tested.
  EXPECT_NE(std::find(seen.begin(), seen.end(), r1), seen.end());
  EXPECT_NE(std::find(seen.begin(), seen.end(), r2), seen.end());

  FCBPBRec bad{};
  bad.ioRefNum = 12345;
  EXPECT_EQ(rfNumErr, PBGetFCBInfoSync(&bad));

  // The catalog reports an open file.
  HParamBlockRec hp{};
  PStr uno("uno");
  hp.fileParam.ioNamePtr = uno.b;
  hp.fileParam.ioVRefNum = one.vRefNum;
  hp.fileParam.ioDirID = one.parID;
  ASSERT_EQ(noErr, PBHGetFInfoSync(&hp));
  // The lookup went by the new name and still finds the path opened before the rename.
  EXPECT_EQ(r1, hp.fileParam.ioFRefNum);
  EXPECT_EQ(5, hp.fileParam.ioFlLgLen);
  EXPECT_NE(0, hp.fileParam.ioFlAttrib & kioFlAttribFileOpenMask);
}

TEST_F(FilesTest, FileReferences) {
  WriteText(P("ref.txt"), "abcdef");
  const FSSpec spec = Spec("ref.txt");
  FSRef ref;
  ASSERT_EQ(noErr, FSpMakeFSRef(&spec, &ref));
  UInt8 path[1024];
  ASSERT_EQ(noErr, FSRefMakePath(&ref, path, sizeof(path)));
  EXPECT_EQ(P("ref.txt"), std::string(reinterpret_cast<char*>(path)));
  // Four bytes cannot hold the path, and the call says so instead of giving a shortened one.
  EXPECT_EQ(errFSBadBuffer, FSRefMakePath(&ref, path, 4));

  FSRef byPath;
  // Starts as 1, so the 0 below must have been written by the call.
  Boolean isDir = 1;
  ASSERT_EQ(noErr, FSPathMakeRef(reinterpret_cast<const UInt8*>(P("ref.txt").c_str()), &byPath, &isDir));
  EXPECT_EQ(0, isDir);

  FSCatalogInfo info{};
  HFSUniStr255 name{};
  FSSpec back{};
  FSRef parent;
  ASSERT_EQ(noErr, FSGetCatalogInfo(&byPath, kFSCatInfoNodeFlags | kFSCatInfoDataSizes |
                                                 kFSCatInfoParentDirID | kFSCatInfoVolume |
                                                 kFSCatInfoFinderInfo,
                                    &info, &name, &back, &parent));
  FInfo finder;
  // The catalog record holds the Finder information as raw bytes, so it is copied into an FInfo
  // before its fields are read.
  std::memcpy(&finder, info.finderInfo, sizeof(finder));
  EXPECT_EQ(OSType(0x3F3F3F3F), finder.fdType);
  EXPECT_EQ(OSType(0x3F3F3F3F), finder.fdCreator);
  EXPECT_EQ(0, info.nodeFlags & kFSNodeIsDirectoryMask);
  EXPECT_EQ(6u, info.dataLogicalSize);
  EXPECT_EQ(UInt32(spec.parID), info.parentDirID);
  EXPECT_EQ(spec.vRefNum, info.volume);
  // This name is UTF-16 with a separate length and no closing zero, unlike the Mac Roman name in
  // the FSSpec below.
  EXPECT_EQ(u"ref.txt", std::u16string(reinterpret_cast<char16_t*>(name.unicode), name.length));
  EXPECT_EQ(spec.parID, back.parID);
  EXPECT_EQ("ref.txt", Str(back.name));
  ASSERT_EQ(noErr, FSRefMakePath(&parent, path, sizeof(path)));
  EXPECT_EQ(mDir, std::string(reinterpret_cast<char*>(path)));
  ASSERT_EQ(noErr, FSGetCatalogInfo(&parent, kFSCatInfoNodeFlags, &info, nullptr, nullptr, nullptr));
  EXPECT_NE(0, info.nodeFlags & kFSNodeIsDirectoryMask);

  // The root of the volume has no parent.
  FSRef rootRef;
  ASSERT_EQ(noErr, FSPathMakeRef(reinterpret_cast<const UInt8*>("/"), &rootRef, &isDir));
  EXPECT_EQ(1, isDir);
  // Nothing is asked of the catalog record, so its pointer may be null; the FSSpec is still filled
  // in.
  ASSERT_EQ(noErr, FSGetCatalogInfo(&rootRef, kFSCatInfoNone, nullptr, nullptr, &back, nullptr));
  EXPECT_EQ(fsRtParID, back.parID);
  EXPECT_EQ("Macintosh HD", Str(back.name));

  FSRef missing;
  EXPECT_EQ(fnfErr, FSPathMakeRef(reinterpret_cast<const UInt8*>(P("none").c_str()), &missing, nullptr));
  FSSpec absent = Spec("none");
  EXPECT_EQ(fnfErr, FSpMakeFSRef(&absent, &missing));
  FSRef garbage;
  // Bytes that were never a reference give errFSBadFSRef. A proper reference whose file has been
  // removed gives fnfErr, as the end of the test shows.
  std::memset(&garbage, 0x5A, sizeof(garbage));
  EXPECT_EQ(errFSBadFSRef, FSGetCatalogInfo(&garbage, kFSCatInfoNone, nullptr, nullptr, nullptr, nullptr));
  // A reference whose item went away.
  fs::remove(P("ref.txt"));
  EXPECT_EQ(fnfErr, FSGetCatalogInfo(&ref, kFSCatInfoNone, nullptr, nullptr, &back, nullptr));
}

TEST_F(FilesTest, VolumesFromTheTable) {
  fs::create_directory(P("disk"));
  fs::create_directory(P("scratch"));
  // Moves the main volume to a folder of the test and renames it. Its reference stays -100, which
  // the checks below rely on.
  tbtest::SetVolumeRoot(P("disk"));
  tbtest::SetVolumeName("Work");
  const SInt16 scratch = tbtest::MapVolume("Scratch", P("scratch"));
  ASSERT_NE(0, scratch);
  // Names are compared without regard to case, so "scratch" collides with "Scratch" and the result
  // is 0, which is no volume.
  EXPECT_EQ(0, tbtest::MapVolume("scratch", P("disk")));  // the name is taken

  FSSpec spec{};
  ASSERT_EQ(fnfErr, FSMakeFSSpec(0, 0, PStr("Work:file"), &spec));
  EXPECT_EQ(-100, spec.vRefNum);
  // The file lies directly in the volume's root folder, so its parent is the root id.
  EXPECT_EQ(fsRtDirID, spec.parID);
  ASSERT_EQ(noErr, FSpCreate(&spec, OSType('ttxt'), OSType('TEXT'), smSystemScript));
  EXPECT_TRUE(fs::exists(P("disk/file")));
  EXPECT_EQ(dirNFErr, FSMakeFSSpec(0, 0, PStr("Work:::file"), &spec));  // never above the root

  ASSERT_EQ(fnfErr, FSMakeFSSpec(0, 0, PStr("Scratch:file"), &spec));
  EXPECT_EQ(scratch, spec.vRefNum);

  // Volume information by index, by name and by reference.
  HParamBlockRec pb{};
  Str255 name = {0};
  pb.volumeParam.ioNamePtr = name;
  // Volumes are counted from 1: the main one first, then the mapped one. Index 3 is past the end.
  pb.volumeParam.ioVolIndex = 2;
  ASSERT_EQ(noErr, PBHGetVInfoSync(&pb));
  EXPECT_EQ("Scratch", Str(name));
  EXPECT_EQ(scratch, pb.volumeParam.ioVRefNum);
  EXPECT_GT(pb.volumeParam.ioVAlBlkSiz, 0u);
  EXPECT_LE(pb.volumeParam.ioVFrBlk, pb.volumeParam.ioVNmAlBlks);
  pb.volumeParam.ioVolIndex = 3;
  EXPECT_EQ(nsvErr, PBHGetVInfoSync(&pb));

  PStr byName("work:");
  // Cleared first: the block still holds the reference of "Scratch", and the answer must come from
  // the name alone.
  pb = HParamBlockRec{};
  pb.volumeParam.ioNamePtr = byName.b;
  // Index -1 selects by name. Small letters and the trailing colon are both accepted.
  pb.volumeParam.ioVolIndex = -1;
  ASSERT_EQ(noErr, PBHGetVInfoSync(&pb));
  EXPECT_EQ(-100, pb.volumeParam.ioVRefNum);

  // A locked volume refuses changes and says so in its attributes.
  tbtest::SetVolumeLocked(scratch, true);
  pb = HParamBlockRec{};
  pb.volumeParam.ioVRefNum = scratch;
  ASSERT_EQ(noErr, PBHGetVInfoSync(&pb));
  EXPECT_NE(0, pb.volumeParam.ioVAtrb & kHFSVolumeSoftwareLockMask);
  // spec still names "Scratch:file" from above, so the refusals here come from the lock on that
  // volume.
  EXPECT_EQ(vLckdErr, FSpCreate(&spec, OSType('ttxt'), OSType('TEXT'), smSystemScript));
  // The lock binds the File Manager and not the real folder, so the file can be made directly. It
  // has to exist for the read-only open below to succeed.
  WriteText(P("scratch/file"), "x");
  SInt16 ref = 0;
  EXPECT_EQ(vLckdErr, FSpOpenDF(&spec, fsRdWrPerm, &ref));
  EXPECT_EQ(vLckdErr, FSpDelete(&spec));
  const SInt16 reader = Open(spec, fsRdPerm);
  Close(reader);
  // Flushing works on a locked volume; a reference that names no volume is an error.
  EXPECT_EQ(noErr, FlushVol(nullptr, scratch));
  EXPECT_EQ(nsvErr, FlushVol(nullptr, -99));

  // Reset brings back the one main volume.
  tbtest::ResetFileKnobs();
  EXPECT_EQ(nsvErr, FSMakeFSSpec(0, 0, PStr("Scratch:file"), &spec));
  EXPECT_EQ(noErr, FSMakeFSSpec(0, 0, PStr("Macintosh HD:"), &spec));
}

TEST_F(FilesTest, DefaultVolumeAndFolderAreTheWorkingDirectory) {
  const fs::path saved = fs::current_path();
  // The working directory belongs to the whole process, so it is put back once the calls have run,
  // ahead of the checks on their results.
  fs::current_path(mDir);
  WriteText(P("here"), "");
  SInt16 vRefNum = 0;
  SInt32 dirID = 0;
  Str255 volName;
  ASSERT_EQ(noErr, HGetVol(volName, &vRefNum, &dirID));
  FSSpec a{}, b{};
  // Zeros for volume and folder mean the defaults. Naming the same two by the ids from HGetVol
  // must give the same parent.
  const OSErr viaDefault = FSMakeFSSpec(0, 0, PStr("here"), &a);
  const OSErr viaIDs = FSMakeFSSpec(vRefNum, dirID, PStr("here"), &b);
  fs::current_path(saved);
  EXPECT_EQ("Macintosh HD", Str(volName));
  EXPECT_EQ(-100, vRefNum);
  EXPECT_EQ(noErr, viaDefault);
  EXPECT_EQ(noErr, viaIDs);
  EXPECT_EQ(a.parID, b.parID);
  EXPECT_EQ(dirID, a.parID);
}

TEST_F(FilesTest, FindFolderMakesSpecialFoldersOnDemand) {
  const std::string root = mDir + "/folders";
  SInt16 vRefNum = 0;
  SInt32 dirID = 0;
  // With kDontCreateFolder a missing folder is reported and nothing is made, not even the root
  // above it.
  EXPECT_EQ(fnfErr, FindFolder(kOnSystemDisk, kPreferencesFolderType, kDontCreateFolder, &vRefNum, &dirID));
  EXPECT_FALSE(fs::exists(root));

  // The third folder lies inside the second, so its path has two levels; the rest lie directly
  // under the root.
  const struct {
    OSType type;
    const char* path;
  } folders[] = {
      {kPreferencesFolderType, "Preferences"},
      {kTemporaryFolderType, "Temporary Items"},
      {kChewableItemsFolderType, "Temporary Items/Cleanup At Startup"},
      {kDesktopFolderType, "Desktop"},
      {kTrashFolderType, "Trash"},
  };
  for (const auto& f : folders) {
    ASSERT_EQ(noErr, FindFolder(kOnSystemDisk, f.type, kCreateFolder, &vRefNum, &dirID)) << f.path;
    EXPECT_TRUE(fs::is_directory(root + "/" + f.path));
    FSSpec spec{};
    // fnfErr is the good result: the folder was found by its id and just the file in it is
    // missing.
    ASSERT_EQ(fnfErr, FSMakeFSSpec(vRefNum, dirID, PStr(":file"), &spec));
    std::string path;
    ASSERT_EQ(noErr, tbfiles::SpecToPath(spec, &path));
    EXPECT_EQ(root + "/" + f.path + "/file", path);
    SInt32 again = 0;
    // A second request must find the folder instead of making another: the id is the same, even
    // when asked for by kUserDomain in place of kOnSystemDisk.
    EXPECT_EQ(noErr, FindFolder(kUserDomain, f.type, kDontCreateFolder, &vRefNum, &again));
    EXPECT_EQ(dirID, again);
  }
  struct stat st;
  ASSERT_EQ(0, stat(root.c_str(), &st));
  // The root is made for its owner alone, without any rights for group or others.
  EXPECT_EQ(0700u, st.st_mode & 0777);

  FSRef ref;
  ASSERT_EQ(noErr, FSFindFolder(kOnSystemDisk, kTrashFolderType, kDontCreateFolder, &ref));
  UInt8 path[1024];
  ASSERT_EQ(noErr, FSRefMakePath(&ref, path, sizeof(path)));
  EXPECT_EQ(root + "/Trash", std::string(reinterpret_cast<char*>(path)));

  // This type has no folder here, so even kCreateFolder makes nothing.
  EXPECT_EQ(fnfErr, FindFolder(kOnSystemDisk, kSystemFolderType, kCreateFolder, &vRefNum, &dirID));
  EXPECT_EQ(nsvErr, FindFolder(-5, kPreferencesFolderType, kCreateFolder, &vRefNum, &dirID));

  // A folder root that belongs to someone else is not used.
  if (geteuid() == 0) {
    // Giving a folder to another user takes root's rights, so this part runs just then; ownership
    // is returned afterwards.
    ASSERT_EQ(0, chown(root.c_str(), 65534, 65534));
    EXPECT_EQ(afpAccessDenied, FindFolder(kOnSystemDisk, kDesktopFolderType, kCreateFolder, &vRefNum, &dirID));
    ASSERT_EQ(0, chown(root.c_str(), 0, 0));
  }
}

TEST_F(FilesTest, NullArgumentsAndBadNames) {
  EXPECT_EQ(paramErr, FSMakeFSSpec(0, 0, PStr("x"), nullptr));
  EXPECT_EQ(paramErr, FSpOpenDF(nullptr, fsRdPerm, nullptr));
  EXPECT_EQ(paramErr, PBGetCatInfoSync(nullptr));
  EXPECT_EQ(paramErr, PBHGetFInfoSync(nullptr));
  EXPECT_EQ(paramErr, PBHGetVInfoSync(nullptr));
  EXPECT_EQ(paramErr, PBGetFCBInfoSync(nullptr));
  FSSpec spec{};
  // On disk, ".." would mean the parent folder. As a name in a colon path it is refused, since
  // stepping up is written "::".
  EXPECT_EQ(bdNamErr, FSMakeFSSpec(0, 0, PStr(ColonDir() + ":.."), &spec));
  // The length of 4 keeps the zero byte in the name. In a POSIX path it would end the name after
  // "a".
  EXPECT_EQ(bdNamErr, FSMakeFSSpec(0, 0, PStr(ColonDir() + std::string(":a\0b", 4)), &spec));
  // An FSSpec whose name length runs past its 63 bytes.
  FSSpec bad = Spec("x");
  // A length of 200 would reach beyond the FSSpec, so the name must be refused before its bytes
  // are used.
  bad.name[0] = 200;
  SInt16 ref;
  EXPECT_EQ(bdNamErr, FSpOpenDF(&bad, fsRdPerm, &ref));
  WriteText(P("x"), "");
  const FSSpec x = Spec("x");
  EXPECT_EQ(paramErr, FSpOpenDF(&x, 9, &ref));
  const SInt16 r = Open(x, fsRdPerm);
  SInt32 count = -1;
  char c;
  // A negative count is refused before anything is read, so the single byte at c is enough.
  EXPECT_EQ(paramErr, FSRead(r, &count, &c));

  // An empty name stands for the folder itself: never created, deleted or
  // renamed through an FSSpec.
  fs::create_directory(P("keep"));
  FSSpec inside{};
  ASSERT_EQ(fnfErr, FSMakeFSSpec(0, 0, PStr(ColonDir() + ":keep:x"), &inside));
  // Leaves an FSSpec with the id of "keep" and no name, which a careless call could take for the
  // folder itself.
  inside.name[0] = 0;
  EXPECT_EQ(bdNamErr, FSpDelete(&inside));
  EXPECT_EQ(bdNamErr, FSpRename(&inside, PStr("gone")));
  EXPECT_EQ(bdNamErr, FSpCreate(&inside, OSType('ttxt'), OSType('TEXT'), smSystemScript));
  // A null name counts as an empty one.
  EXPECT_EQ(bdNamErr, HDelete(inside.vRefNum, inside.parID, nullptr));
  EXPECT_TRUE(fs::is_directory(P("keep")));
  // Opening harms nothing, so the answer differs: the empty name does stand for the folder, and a
  // folder is not a file.
  EXPECT_EQ(notAFileErr, FSpOpenDF(&inside, fsRdPerm, &ref));

  // A pipe has no data fork (and opening it must not wait for a writer).
  ASSERT_EQ(0, mkfifo(P("pipe").c_str(), 0600));
  const FSSpec pipe = Spec("pipe");
  EXPECT_EQ(notAFileErr, FSpOpenDF(&pipe, fsRdPerm, &ref));
}

}  // namespace

}  // namespace files_test
