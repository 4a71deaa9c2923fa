// File and folder helpers over a temporary folder on the main volume
// ("Macintosh HD", the POSIX root).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdlib.h>
#include <string>

#include "DialogFixture.h"
#include "dialogs/FileUtils.h"
#include "toolbox/testing.h"

namespace fs = std::filesystem;

namespace {

using dlgtest::PStr;
using dlgtest::Text;

// Each test gets a fresh temporary folder. The member folder names that folder as an item in its
// parent, and tests that need its contents call DescendFolder on a copy, which puts the folder's
// own id in parID. The helpers take names relative to the folder; File creates the item through
// the File Manager and writes its bytes through a stream.
class FileUtilsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tbtest::Reset();
    char tmpl[] = "/tmp/kvfu-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    mDir = tmpl;
    ASSERT_EQ(tbfiles::PathToSpec(mDir, &folder), noErr);
  }
  void TearDown() override {
    std::error_code ec;
    // Gives the owner full rights back before the removal, since a folder without write permission
    // could not be emptied.
    fs::permissions(mDir, fs::perms::owner_all, ec);
    fs::remove_all(mDir, ec);
    tbtest::Reset();
  }
  FSSpec File(const std::string& rel, const std::string& bytes, OSType type = 'TEXT', OSType creator = 'KVLN') {
    FSSpec spec;
    tbfiles::PathToSpec(mDir + "/" + rel, &spec);
    // Creating comes first because it sets the type and creator; the stream then writes into the
    // existing file. A second call with the same name fails here.
    EXPECT_EQ(FSpCreate(&spec, creator, type, 0), noErr);
    std::ofstream(mDir + "/" + rel, std::ios::binary) << bytes;
    return spec;
  }
  FSSpec Spec(const std::string& rel) {
    FSSpec spec;
    tbfiles::PathToSpec(mDir + "/" + rel, &spec);
    return spec;
  }
  std::string Read(const std::string& rel) {
    std::ifstream in(mDir + "/" + rel, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  std::string mDir;
  FSSpec folder{};
};

TEST_F(FileUtilsTest, CountsAndListings) {
  File("a.txt", "1");
  File("b.pict", "2", 'PICT');
  fs::create_directory(mDir + "/sub");
  FSSpec contents = folder;
  ASSERT_EQ(DescendFolder(&contents, false), noErr);
  // '****' matches any type or creator. Both files count but the subfolder does not, so the answer
  // is 2 and not 3.
  EXPECT_EQ(GetFileCount(contents.vRefNum, contents.parID, '****', '****'), 2);
  EXPECT_EQ(GetFileCount(contents.vRefNum, contents.parID, 'PICT', '****'), 1);
  EXPECT_EQ(GetFolderCount(contents.vRefNum, contents.parID), 1);
  Str255 name;
  // Indexes start at 1. With one subfolder, index 2 is already past the end and answers false.
  EXPECT_TRUE(GetIndFolderName(contents.vRefNum, contents.parID, 1, name));
  EXPECT_EQ(Text(name), "sub");
  EXPECT_FALSE(GetIndFolderName(contents.vRefNum, contents.parID, 2, name));
  EXPECT_TRUE(GetIndFileName(contents.vRefNum, contents.parID, 'PICT', '****', 1, name));
  EXPECT_EQ(Text(name), "b.pict");
  FSSpec out;
  // This call takes the spec that names the folder, where the calls before it take the id of its
  // contents. The spec it answers has that contents id as its parent.
  EXPECT_EQ(GetIndFileSpec(folder, &out, '****', '****', 2), noErr);
  EXPECT_EQ(out.parID, contents.parID);
  EXPECT_EQ(GetIndFolderSpec(folder, &out, 1), noErr);
  EXPECT_EQ(Text(out.name), "sub");
  EXPECT_EQ(GetIndFolderSpec(folder, &out, 2), fnfErr);
  SInt32 id = 0;
  EXPECT_EQ(FolderExists(&folder, &id), noErr);
  EXPECT_EQ(id, contents.parID);
  EXPECT_TRUE(FolderExists(contents.vRefNum, contents.parID));
  const FSSpec file = Spec("a.txt");
  // A file is there under this name but is not a folder, which is answered as a bad parameter and
  // not as a missing item. The id may be left out by passing null.
  EXPECT_EQ(FolderExists(&file, nullptr), paramErr);
}

TEST_F(FileUtilsTest, DescendingOntoAFile) {
  File("thing", "x");
  FSSpec spec = Spec("thing");
  // Looking without creating leaves the file alone.
  EXPECT_EQ(DescendFolder(&spec, false), paramErr);
  EXPECT_TRUE(fs::is_regular_file(mDir + "/thing"));
  // Creating moves it aside.
  EXPECT_EQ(DescendFolder(&spec, true), noErr);
  EXPECT_TRUE(fs::is_directory(mDir + "/thing"));
  // The file in the way is kept under a new name with " copy" added, so creating a folder never
  // costs its contents.
  EXPECT_EQ(Read("thing copy"), "x");
  // On success the spec has moved into the new folder, so its parID is now the id of a folder that
  // exists.
  EXPECT_TRUE(FolderExists(spec.vRefNum, spec.parID));
  FSSpec fresh = Spec("new");
  EXPECT_EQ(DescendFolder(&fresh, true), noErr);
  EXPECT_TRUE(fs::is_directory(mDir + "/new"));
}

TEST_F(FileUtilsTest, DeletingFolders) {
  fs::create_directories(mDir + "/top/inner");
  std::ofstream(mDir + "/top/inner/deep") << "d";
  std::ofstream(mDir + "/top/file") << "f";
  std::ofstream(mDir + "/keep") << "k";
  // Not recursive: the non-empty subfolder cannot go, and that is answered.
  EXPECT_NE(DeleteFolder(Spec("top"), true, false), noErr);
  EXPECT_TRUE(fs::exists(mDir + "/top/inner/deep"));
  // The second argument says whether the folder itself goes too, and the third whether its
  // subfolders are emptied as well. The last case passes false and true, and the empty folder
  // stays.
  EXPECT_EQ(DeleteFolder(Spec("top"), true, true), noErr);
  EXPECT_FALSE(fs::exists(mDir + "/top"));
  // A folder that is not there: its error, and nothing beside it is touched.
  EXPECT_NE(DeleteFolder(Spec("missing"), true, true), noErr);
  EXPECT_TRUE(fs::exists(mDir + "/keep"));
  // Emptied but kept.
  fs::create_directories(mDir + "/box");
  std::ofstream(mDir + "/box/x") << "x";
  EXPECT_EQ(DeleteFolder(Spec("box"), false, true), noErr);
  EXPECT_TRUE(fs::is_directory(mDir + "/box"));
  EXPECT_TRUE(fs::is_empty(mDir + "/box"));
}

TEST_F(FileUtilsTest, PathsAndSpecs) {
  const FSSpec file = File("f.txt", "abc");
  Str255 path;
  ASSERT_EQ(FullPathFromFSSpec(path, file), noErr);
  const std::string expected = "Macintosh HD" + std::string(mDir).replace(0, 0, "") + "/f.txt";
  std::string colons = expected;
  for (char& c : colons)
    if (c == '/') c = ':';
  // The POSIX root is the main volume, so /tmp/x/f.txt becomes Macintosh HD:tmp:x:f.txt.
  EXPECT_EQ(Text(path), colons);
  FSSpec contents = folder;
  DescendFolder(&contents, false);
  ASSERT_EQ(FullPathFromDirID(contents.vRefNum, contents.parID, path), noErr);
  // Taking off the five characters of "f.txt" leaves the final colon, which marks the path as that
  // of a folder.
  EXPECT_EQ(Text(path), colons.substr(0, colons.size() - 5));  // "...:kvfu-XXXXXX:"
  Str255 name;
  FileNameFromFullPath(name, PStr("Vol:a:b"));
  EXPECT_EQ(Text(name), "b");
  FileNameFromFullPath(name, PStr("plain"));
  // With no colon in it, the whole string is the name.
  EXPECT_EQ(Text(name), "plain");
  VolumeNameFromFullPath(name, PStr("Vol:a:b"));
  EXPECT_EQ(Text(name), "Vol");
  FSSpec back;
  Str255 filePath;
  FullPathFromFSSpec(filePath, file);
  ASSERT_EQ(FSSpecFromFullPath(&back, filePath), noErr);
  EXPECT_TRUE(EqualFSSpec(back, file));
  FullPathFromDirID(contents.vRefNum, contents.parID, path);
  ASSERT_EQ(FSSpecFromFullPath(&back, path), noErr);
  // A path that ends in a colon gives a spec with an empty name and the folder's own id as parent,
  // so it stands for the contents.
  EXPECT_EQ(back.name[0], 0);
  EXPECT_EQ(back.parID, contents.parID);
  short vRefNum = 0;
  EXPECT_EQ(VolumeRefFromFullPath(&vRefNum, path), noErr);
  EXPECT_EQ(vRefNum, file.vRefNum);
  FSSpec dirSpec;
  ASSERT_EQ(FSSpecFromDirID(contents.vRefNum, contents.parID, &dirSpec), noErr);
  // Going from the id gives the other form: the folder named inside its parent, equal to the spec
  // made in SetUp.
  EXPECT_TRUE(EqualFSSpec(dirSpec, folder));
  VolNameFromFSSpec(name, &file);
  EXPECT_EQ(Text(name), "Macintosh HD");
  SInt16 ref = 0;
  ASSERT_EQ(FSpOpenDF(&file, fsRdPerm, &ref), noErr);
  FSSpec open;
  EXPECT_EQ(FSSpecFromReference(&open, ref), noErr);
  EXPECT_TRUE(EqualFSSpec(open, file));
  EXPECT_EQ(FullPathFromReference(path, ref), noErr);
  EXPECT_EQ(Text(path), colons);
  // The file must stay open until here, because both calls before this work from its reference
  // number.
  FSClose(ref);
  FSSpec upper = file;
  // name[0] is the length, so this changes the first letter. The specs still compare equal: case
  // does not count in file names.
  upper.name[1] = 'F';
  EXPECT_TRUE(EqualFSSpec(upper, file));
}

TEST_F(FileUtilsTest, OverLongPathsAnswerAnErrorAndNoPath) {
  std::string rel;
  // Each step adds 28 characters, slash included, so ten of them make 280. Each name is short
  // enough by itself; it is the whole path that does not fit in 255.
  for (int i = 0; i < 10; ++i) rel += "/a-rather-long-folder-name-" + std::to_string(i);
  fs::create_directories(mDir + rel);
  FSSpec deep;
  ASSERT_EQ(tbfiles::PathToSpec(mDir + rel, &deep), noErr);
  Str255 path;
  // A length that is not zero beforehand, so the 0 below must have been written by the call.
  path[0] = 7;
  EXPECT_EQ(FullPathFromFSSpec(path, deep), kPathTooLongErr);
  EXPECT_EQ(path[0], 0);
  FSSpec contents = deep;
  DescendFolder(&contents, false);
  EXPECT_EQ(FullPathFromDirID(contents.vRefNum, contents.parID, path), kPathTooLongErr);
  EXPECT_EQ(path[0], 0);
}

// A path that fills the 255 characters of a Pascal string exactly is
// answered whole; one character more would have to be cut, and a path cut
// short names another item, so it is refused rather than answered as if it
// were whole.
TEST_F(FileUtilsTest, AFullPathOfExactly255CharactersFitsAndOneMoreIsRefused) {
  // The colon path of the temporary folder, from its POSIX path.
  std::string expected = "Macintosh HD" + mDir + "/";
  for (char& c : expected)
    if (c == '/') c = ':';
  std::string rel;
  // Adds folders until at most 30 characters are left. From a start of 29, seven names of 30
  // letters and a colon bring the path to 246 and leave 9. The 2 taken off in the length keeps at
  // least one character for the file name: with 31 left, n is 29 and 1 remains.
  for (int i = 0; 255 - int(expected.size()) > 30; ++i) {
    const size_t n = std::min<size_t>(30, 255 - expected.size() - 2);
    // The last letter differs from level to level, so no two folders in the chain share a name.
    const std::string name = std::string(n - 1, 'd') + char('a' + i);
    rel += "/" + name;
    expected += name + ":";
  }
  fs::create_directories(mDir + rel);
  // Spec puts in its own slash, so the leading one is dropped.
  FSSpec deep = Spec(rel.substr(1));
  ASSERT_EQ(DescendFolder(&deep, false), noErr);
  const size_t rest = 255 - expected.size();
  ASSERT_GE(rest, 1u);
  // The longer of the two names must still be a legal file name of at most 31 characters, or the
  // refusal could have another cause than the path length.
  ASSERT_LE(rest + 1, 31u);
  // The file itself is never created. The path is put together from its name and its parent
  // folder, which does exist.
  FSSpec file = deep;
  file.name[0] = UInt8(rest);
  std::memset(file.name + 1, 'f', rest);
  Str255 path;
  ASSERT_EQ(FullPathFromFSSpec(path, file), noErr);
  EXPECT_EQ(path[0], 255);
  EXPECT_EQ(Text(path), expected + std::string(rest, 'f'));
  // Adds one character to the same name, which takes the path from 255 to 256.
  file.name[0] = UInt8(rest + 1);
  file.name[rest + 1] = 'f';
  EXPECT_EQ(FullPathFromFSSpec(path, file), kPathTooLongErr);
  EXPECT_EQ(path[0], 0);
}

TEST_F(FileUtilsTest, FactsCopiesAndTouch) {
  // With "tail" added the file has 65540 bytes, four more than 65536, so a copy that stopped after
  // one buffer of that size would lose the end.
  const std::string big(65536, 'q');
  const FSSpec file = File("big", big + "tail", 'DATA', 'ABCD');
  UInt32 size = 0;
  EXPECT_EQ(FileSizeFromFSSpec(file, size, false), noErr);
  EXPECT_EQ(size, 65540u);
  UInt32 date = 0;
  EXPECT_EQ(CreationDateFromFSSpec(file, date), noErr);
  EXPECT_GT(date, 0u);
  EXPECT_EQ(ModificationDateFromFSSpec(file, date), noErr);
  EXPECT_EQ(LockedFSSpec(file), noErr);
  FSpSetFLock(&file);
  EXPECT_EQ(LockedFSSpec(file), fLckdErr);
  // Each lock is taken off again before the next step: the file lock would hide which lock gave
  // the second answer, and a locked volume could not take the copies made below.
  FSpRstFLock(&file);
  tbtest::SetVolumeLocked(file.vRefNum, true);
  EXPECT_EQ(LockedFSSpec(file), vLckdErr);
  tbtest::SetVolumeLocked(file.vRefNum, false);
  EXPECT_GT(GetVolumeFreeSpace(file.vRefNum), 0u);

  EXPECT_EQ(CopyFile(&file, &file), noErr);
  EXPECT_EQ(Read("big"), big + "tail");
  const FSSpec copy = Spec("copy");
  EXPECT_EQ(CopyFile(&file, &copy), noErr);
  EXPECT_EQ(Read("copy"), big + "tail");
  FInfo info;
  ASSERT_EQ(FSpGetFInfo(&copy, &info), noErr);
  EXPECT_EQ(info.fdType, OSType('DATA'));
  EXPECT_EQ(info.fdCreator, OSType('ABCD'));

  EXPECT_EQ(TouchFile(&file), noErr);
  // Touching must keep the bytes, the type and the creator; only the date may change.
  EXPECT_EQ(Read("big"), big + "tail");
  ASSERT_EQ(FSpGetFInfo(&file, &info), noErr);
  EXPECT_EQ(info.fdType, OSType('DATA'));
  EXPECT_EQ(GetFileCount(copy.vRefNum, copy.parID, '****', '****'), 2);  // no temporary left
  // A file that cannot be copied keeps its name and contents.
  const FSSpec missing = Spec("nothing");
  EXPECT_NE(TouchFile(&missing), noErr);

  fs::create_directories(mDir + "/src/inner");
  std::ofstream(mDir + "/src/one") << "1";
  std::ofstream(mDir + "/src/inner/two") << "2";
  FSSpec target = Spec("dst");
  // Creates dst and moves the spec inside it. CopyFolder takes the source as a named folder but
  // the target as contents, so without this step it would get the wrong parent.
  ASSERT_EQ(DescendFolder(&target, true), noErr);
  EXPECT_EQ(CopyFolder(Spec("src"), target, '****', '****', false), noErr);
  EXPECT_EQ(Read("dst/one"), "1");
  EXPECT_FALSE(fs::exists(mDir + "/dst/inner"));
  // Copies again into the folder that already holds "one". The file in the way is no error, and
  // this time the inner folder comes along.
  EXPECT_EQ(CopyFolder(Spec("src"), target, '****', '****', true), noErr);
  EXPECT_EQ(Read("dst/inner/two"), "2");
}

}  // namespace
