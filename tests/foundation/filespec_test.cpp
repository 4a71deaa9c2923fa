// CFileSpec on real files in a temporary folder that stands for
// the volume "Disk": colon paths, names and extensions, folder tests, Finder
// type and creator, comparison, the stream form byte for byte with its alias
// part, and paths too long for a CFileSpec.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/CException.h"
#include "foundation/CFileSpec.h"
#include "foundation/LDataStream.h"
#include "foundation/LHandleStream.h"
#include "toolbox/Aliases.h"
#include "toolbox/Files.h"
#include "toolbox/Memory.h"
#include "toolbox/OSUtils.h"
#include "toolbox/testing.h"

namespace filespec_test {

namespace {

using Bytes = std::vector<UInt8>;

constexpr UInt32 kTEXT = 'TEXT';
constexpr UInt32 kTool = 'ZVG3';
constexpr UInt32 kVDTA = 'VDTA';

class FileSpecTest : public ::testing::Test {
protected:
  void SetUp() override {
    tbtest::Reset();
    char pattern[] = "/tmp/kelvane-filespec-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    mDir = pattern;
    tbtest::SetVolumeRoot(mDir);
    tbtest::SetVolumeName("Disk");
    std::filesystem::create_directory(Posix("Folder"));
    Touch("Folder/File.txt");
  }
  void TearDown() override {
    tbtest::Reset();
    std::filesystem::permissions(mDir, std::filesystem::perms::owner_all, std::filesystem::perm_options::add);
    std::filesystem::remove_all(mDir);
  }

  std::string Posix(const std::string& name) const { return mDir + "/" + name; }
  void Touch(const std::string& name, const std::string& text = "abc") const {
    std::ofstream(Posix(name), std::ios::binary) << text;
  }

  // The bytes written into a big-endian memory stream.
  static Bytes Written(const CFileSpec& spec) {
    LHandleStream out(LStream::kBigEndian);
    out << spec;
    Handle h = out.GetSysHandle();
    const Bytes bytes(reinterpret_cast<UInt8*>(*h), reinterpret_cast<UInt8*>(*h) + GetHandleSize(h));
    return bytes;
  }

  static Bytes StreamForm(SInt32 version, const Bytes& alias, const std::string& path, SInt32 aliasSize) {
    Bytes b;
    auto put32 = [&b](SInt32 v) {
      const UInt32 u = UInt32(v);
      for (int shift = 24; shift >= 0; shift -= 8) b.push_back(UInt8(u >> shift));
    };
    put32(version);
    put32(aliasSize);
    b.insert(b.end(), alias.begin(), alias.end());
    put32(SInt32(path.size()));
    b.insert(b.end(), path.begin(), path.end());
    return b;
  }

  std::string mDir;
};

TEST_F(FileSpecTest, PathsNamesAndExtensions) {
  struct Case {
    const char* path;
    const char* fullPath;
    const char* name;
    const char* extension;
    const char* basePath;
    const char* directory;
    bool isFolder;
  };
  const Case cases[] = {
      // An existing file, one not made yet, a folder with and without its colon.
      {"Disk:Folder:File.txt", "Disk:Folder:File.txt", "File.txt", ".txt", "Disk:Folder:", "Disk:Folder:", false},
      {"Disk:Folder:New.tar.gz", "Disk:Folder:New.tar.gz", "New.tar.gz", ".gz", "Disk:Folder:", "Disk:Folder:", false},
      {"Disk:Folder:", "Disk:Folder:", "", "", "Disk:Folder:", "Disk:Folder:", true},
      {"disk:Folder", "Disk:Folder:", "", "", "Disk:Folder:", "Disk:Folder:", true},
      // A single word names a volume.
      {"Disk", "Disk:", "", "", "Disk:", "Disk:", true},
      {"Disk:NoDot", "Disk:NoDot", "NoDot", "", "Disk:", "Disk:", false},
  };
  for (const Case& c : cases) {
    const CFileSpec spec{std::string(c.path)};
    EXPECT_EQ(c.fullPath, spec.GetFullPath()) << c.path;
    EXPECT_EQ(c.name, spec.GetFileName()) << c.path;
    EXPECT_EQ(c.extension, spec.GetFileExtension()) << c.path;
    EXPECT_EQ(c.basePath, spec.GetBasePath()) << c.path;
    EXPECT_EQ(c.directory, spec.GetDirectoryName()) << c.path;
    EXPECT_EQ("Disk:", spec.GetVolumeName()) << c.path;
    EXPECT_EQ(c.isFolder, spec.IsDirectory()) << c.path;
  }

  // A path that leads nowhere still answers its name, but no path.
  const CFileSpec lost{std::string("Elsewhere:Sub:Picture.tif")};
  EXPECT_EQ("", lost.GetFullPath());
  EXPECT_EQ("Picture.tif", lost.GetFileName());
  EXPECT_EQ(".tif", lost.GetFileExtension());
  EXPECT_EQ("", lost.GetBasePath());
  EXPECT_FALSE(lost.Exists());
  EXPECT_EQ(1, static_cast<const FSSpec&>(lost).vRefNum);

  // The default FSSpec is the default folder with an empty name.
  const CFileSpec here;
  EXPECT_EQ("Disk:", here.GetFullPath());
  EXPECT_TRUE(here.IsDirectory());
}

TEST_F(FileSpecTest, SettingNamesExtensionsAndFolders) {
  CFileSpec spec{std::string("Disk:Folder:File.txt")};
  spec.SetFileName(std::string(40, 'n'));
  EXPECT_EQ(std::string(31, 'n'), spec.GetFileName());
  EXPECT_EQ("Disk:Folder:", spec.GetBasePath());

  struct Case {
    std::string name;
    const char* extension;
    std::string expected;
  };
  const Case cases[] = {
      {"Picture.tif", ".jpg", "Picture.jpg"},
      {"Picture", ".jpg", "Picture.jpg"},
      {"Picture.tif", "jpg", "Picture.jpg"},
      {std::string(27, 'p'), "tif", std::string(27, 'p') + ".tif"},
      {std::string(28, 'p'), "tif", std::string(28, 'p')},  // 32 characters: left alone
  };
  for (const Case& c : cases) {
    CFileSpec s{std::string("Disk:Folder:x")};
    s.SetFileName(c.name);
    s.SetFileExtension(c.extension);
    EXPECT_EQ(c.expected, s.GetFileName()) << c.name << " " << c.extension;
  }

  // A folder's FSSpec moves into the folder when given a name.
  CFileSpec folder{std::string("Disk:Folder:")};
  folder.SetFileName("Inside.txt");
  EXPECT_EQ("Disk:Folder:Inside.txt", folder.GetFullPath());

  // The same name in another folder.
  std::filesystem::create_directory(Posix("Other"));
  CFileSpec moved{std::string("Disk:Folder:File.txt")};
  moved.SetBasePath("Disk:Other");
  EXPECT_EQ("Disk:Other:File.txt", moved.GetFullPath());
  moved.SetBasePath("Disk:Folder:");
  EXPECT_EQ("Disk:Folder:File.txt", moved.GetFullPath());
  EXPECT_TRUE(moved.Exists());
}

TEST_F(FileSpecTest, FolderAndFileTests) {
  std::filesystem::create_directories(Posix("Tool.app/Contents"));
  Touch("Folder/Big", std::string(1000, 'b'));
  struct Case {
    const char* path;
    bool exists, isFile, isFolder, isPackage;
    UInt32 size;
  };
  const Case cases[] = {
      {"Disk:Folder:File.txt", true, true, false, false, 3},
      {"Disk:Folder:Big", true, true, false, false, 1000},
      {"Disk:Folder:", true, false, true, false, 0},
      {"Disk:Tool.app", true, false, true, true, 0},
      {"Disk:Folder:Missing", false, false, false, false, 0},
      {"Disk:Gone:Missing", false, false, false, false, 0},
  };
  for (const Case& c : cases) {
    const CFileSpec spec{std::string(c.path)};
    EXPECT_EQ(c.exists, spec.Exists()) << c.path;
    EXPECT_EQ(c.isFile, spec.IsFile()) << c.path;
    EXPECT_EQ(c.isFolder, spec.IsDirectory()) << c.path;
    EXPECT_EQ(c.isPackage, spec.IsPackage()) << c.path;
    EXPECT_EQ(c.size, spec.GetFileSize()) << c.path;
  }
  // A package is not shown as a folder in its path: its name is its last part.
  const CFileSpec package{std::string("Disk:Tool.app")};
  EXPECT_EQ("Disk:Tool.app", package.GetFullPath());
  EXPECT_EQ("Tool.app", package.GetFileName());
}

TEST_F(FileSpecTest, FinderTypeAndCreator) {
  CFileSpec spec{std::string("Disk:Folder:File.txt")};
  UInt32 type = 1, creator = 1;
  // No Finder information stored: unknown.
  EXPECT_EQ(noErr, spec.GetFileType(type));
  EXPECT_EQ(UInt32(kUnknownType), type);
  EXPECT_EQ(noErr, spec.SetFileType(kVDTA));
  EXPECT_EQ(noErr, spec.SetFileCreator(kTool));
  EXPECT_EQ(noErr, spec.GetFileType(type));
  EXPECT_EQ(noErr, spec.GetFileCreator(creator));
  EXPECT_EQ(kVDTA, type);
  EXPECT_EQ(kTool, creator);
  FInfo info;
  ASSERT_EQ(noErr, FSpGetFInfo(spec, &info));
  EXPECT_EQ(kVDTA, info.fdType);
  EXPECT_EQ(kTool, info.fdCreator);

  // A missing item answers -1 and leaves the outputs alone.
  const CFileSpec missing{std::string("Disk:Folder:Missing")};
  type = 7;
  EXPECT_EQ(-1, missing.GetFileType(type));
  EXPECT_EQ(-1, missing.GetFileCreator(type));
  EXPECT_EQ(7u, type);
  CFileSpec missingToo = missing;
  EXPECT_EQ(fnfErr, missingToo.SetFileType(kTEXT));

  // A locked file refuses the change, and says so.
  ASSERT_EQ(noErr, FSpSetFLock(spec));
  EXPECT_EQ(fLckdErr, spec.SetFileType(kTEXT));
  EXPECT_EQ(fLckdErr, spec.SetFileCreator(kTEXT));
  EXPECT_EQ(noErr, spec.GetFileType(type));
  EXPECT_EQ(kVDTA, type);
  ASSERT_EQ(noErr, FSpRstFLock(spec));
}

TEST_F(FileSpecTest, ComparisonIgnoresCaseAndDiacriticalMarks) {
  const CFileSpec a{std::string("Disk:Folder:Caf\x8E.txt")};  // Mac Roman e-acute
  const CFileSpec b{std::string("Disk:Folder:CAFE.TXT")};
  const CFileSpec c{std::string("Disk:Folder:Cafe.tif")};
  const CFileSpec d{std::string("Disk:Cafe.txt")};
  EXPECT_TRUE(a == b);
  EXPECT_FALSE(a != b);
  EXPECT_TRUE(a != c);
  EXPECT_TRUE(a != d);  // another folder

  struct Case {
    const char* left;
    const char* right;
    bool less;
  };
  const Case cases[] = {
      {"Disk:Folder:a", "Disk:Folder:b", true},
      {"Disk:Folder:B", "Disk:Folder:a", false},
      {"Disk:Folder:A", "Disk:Folder:a", false},  // equal after tolower
      {"Disk:Folder:a", "Disk:Folder:ab", true},
      {"Disk:Folder:ab", "Disk:Folder:a", false},
      // A byte of 0x80 or above is negative: the path that ends first is
      // not the smaller then.
      {"Disk:Folder:a", "Disk:Folder:a\x8E", false},
      {"Disk:Folder:a\x8E", "Disk:Folder:a", true},
      {"Disk:Folder:\x8E", "Disk:Folder:z", true},
  };
  for (const Case& k : cases)
    EXPECT_EQ(k.less, CFileSpec(std::string(k.left)) < CFileSpec(std::string(k.right)))
        << k.left << " < " << k.right;
}

TEST_F(FileSpecTest, MadeFromAReference) {
  FSRef ref;
  ASSERT_EQ(noErr, FSPathMakeRef(reinterpret_cast<const UInt8*>(Posix("Folder/File.txt").c_str()), &ref, nullptr));
  EXPECT_EQ("Disk:Folder:File.txt", CFileSpec(ref).GetFullPath());
  FSRef bad{};
  const CFileSpec nothing(bad);
  EXPECT_EQ(0, static_cast<const FSSpec&>(nothing).name[0]);
  EXPECT_EQ(0, static_cast<const FSSpec&>(nothing).parID);
}

TEST_F(FileSpecTest, StreamFormWithoutTheAliasManager) {
  const CFileSpec spec{std::string("Disk:Folder:File.txt")};
  const Bytes expected = StreamForm(0, {}, "Disk:Folder:File.txt", 0);
  EXPECT_EQ(expected, Written(spec));
  // With the Alias Manager reported present no alias can be made either:
  // the form is the same.
  tbtest::SetGestaltAnswer(gestaltAliasMgrAttr, 1);
  EXPECT_EQ(expected, Written(spec));
  tbtest::Reset();
  tbtest::SetVolumeRoot(mDir);
  tbtest::SetVolumeName("Disk");

  LDataStream in(const_cast<UInt8*>(expected.data()), SInt32(expected.size()), LStream::kBigEndian);
  CFileSpec back;
  in >> back;
  EXPECT_TRUE(back == spec);
  EXPECT_EQ("Disk:Folder:File.txt", back.GetFullPath());
  EXPECT_TRUE(in.AtEnd());
}

TEST_F(FileSpecTest, ReadingAnAliasThatDoesNotResolveUsesThePath) {
  const Bytes form = StreamForm(0, {'A', 'L', 'I', 'A', 'S'}, "Disk:Folder:File.txt", 5);
  for (bool aliasManager : {false, true}) {
    if (aliasManager) tbtest::SetGestaltAnswer(gestaltAliasMgrAttr, 1);
    const SInt32 handles = tbtest::LiveHandleCount();
    LDataStream in(const_cast<UInt8*>(form.data()), SInt32(form.size()), LStream::kBigEndian);
    CFileSpec spec{std::string("Disk:Folder:")};
    in >> spec;
    EXPECT_EQ("Disk:Folder:File.txt", spec.GetFullPath()) << aliasManager;
    EXPECT_TRUE(in.AtEnd());
    EXPECT_EQ(handles, tbtest::LiveHandleCount());  // the alias copy is gone again
  }
}

TEST_F(FileSpecTest, ReadingRefusesDamagedFormsAndSkipsOtherVersions) {
  // Another version: nothing more is read and the file name keeps its value.
  {
    const Bytes form = StreamForm(1, {}, "Disk:Folder:File.txt", 0);
    LDataStream in(const_cast<UInt8*>(form.data()), SInt32(form.size()), LStream::kBigEndian);
    CFileSpec spec{std::string("Disk:Folder:")};
    in >> spec;
    EXPECT_EQ("Disk:Folder:", spec.GetFullPath());
    EXPECT_EQ(4, in.GetMarker());
  }
  // Alias sizes beyond the stream, or negative, end in a stream exception
  // before anything is set aside, with or without the Alias Manager.
  for (bool aliasManager : {false, true}) {
    if (aliasManager) tbtest::SetGestaltAnswer(gestaltAliasMgrAttr, 1);
    tbtest::FailAllocationsOver(1 << 20);
    for (SInt32 size : {SInt32(0x7FFFFFF0), SInt32(6), SInt32(-5)}) {
      const Bytes form = StreamForm(0, {'x', 'y', 'z'}, "", size);
      LDataStream in(const_cast<UInt8*>(form.data()), SInt32(form.size()), LStream::kBigEndian);
      CFileSpec spec{std::string("Disk:Folder:File.txt")};
      EXPECT_THROW(in >> spec, LStream::ReadDataException) << size << " " << aliasManager;
      EXPECT_EQ("Disk:Folder:File.txt", spec.GetFullPath());
    }
  }
}

TEST_F(FileSpecTest, PathsTooLongForASpecificationFailClearly) {
  // Deep folders whose path passes 255 characters.
  std::string posix = "Folder";
  std::string colon = "Disk:Folder";
  while (colon.size() < 250) {
    posix += "/" + std::string(30, 'd');
    colon += ":" + std::string(30, 'd');
  }
  std::filesystem::create_directories(Posix(posix));
  const std::string longPath = colon + ":File.txt";
  ASSERT_GT(longPath.size(), 255u);

  CFileSpec spec{std::string("Disk:Folder:File.txt")};
  try {
    spec.SetFullPath(longPath);
    FAIL() << "a path of " << longPath.size() << " characters was taken";
  } catch (const CException& e) {
    EXPECT_EQ(bdNamErr, e.error());
    EXPECT_NE(std::string::npos, std::string(e.what()).find("longer than 255 characters")) << e.what();
  }
  EXPECT_EQ("Disk:Folder:File.txt", spec.GetFullPath());  // unchanged
  EXPECT_THROW(CFileSpec{longPath}, CException);

  // A last name longer than a CFileSpec holds.
  EXPECT_THROW(spec.SetFullPath("Disk:Folder:" + std::string(64, 'n')), CException);
  EXPECT_THROW(spec.SetFullPath("Nowhere:" + std::string(64, 'n')), CException);
  spec.SetFullPath("Nowhere:" + std::string(63, 'n'));
  EXPECT_EQ(std::string(63, 'n'), spec.GetFileName());

  // A path of exactly 255 characters is still taken.
  const std::string edge = "Disk:Folder:" + std::string(255 - 12 - 31 - 1, 'e') + ":" + std::string(31, 'f');
  ASSERT_EQ(255u, edge.size());
  EXPECT_NO_THROW(spec.SetFullPath(edge));

  // A stored path that is too long is refused the same way.
  const Bytes form = StreamForm(0, {}, longPath, 0);
  LDataStream in(const_cast<UInt8*>(form.data()), SInt32(form.size()), LStream::kBigEndian);
  EXPECT_THROW(in >> spec, CException);

  // An FSSpec of such a deep item made another way answers its whole path.
  std::ofstream(Posix(posix + "/File.txt")) << "deep";
  FSSpec deep{};
  ASSERT_EQ(noErr, tbfiles::PathToSpec(Posix(posix + "/File.txt"), &deep));
  EXPECT_EQ(longPath, CFileSpec(deep).GetFullPath());
}

}  // namespace

}  // namespace filespec_test
