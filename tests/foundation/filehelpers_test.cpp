// The file helpers (deleting, folder and lock tests) and the line reader
// over carriage return, line feed and CR LF endings, lines longer than its
// buffer and a CR LF split between two fills.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/CFileSpec.h"
#include "foundation/CReadLine.h"
#include "foundation/FileHelpers.h"
#include "foundation/LFileStream.h"
#include "toolbox/Files.h"
#include "toolbox/testing.h"

namespace {

class FileHelpersTest : public ::testing::Test {
protected:
  void SetUp() override {
    tbtest::Reset();
    char pattern[] = "/tmp/kelvane-helpers-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    mDir = pattern;
    tbtest::SetVolumeRoot(mDir);
    tbtest::SetVolumeName("Disk");
  }
  void TearDown() override {
    tbtest::Reset();
    std::filesystem::remove_all(mDir);
  }

  std::string Posix(const std::string& name) const { return mDir + "/" + name; }
  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(Posix(name), std::ios::binary) << bytes;
  }
  static CFileSpec Spec(const std::string& colonPath) { return CFileSpec(colonPath); }

  std::vector<std::string> Lines(const std::string& name) const {
    CReadLine reader(Spec("Disk:" + name));
    std::vector<std::string> lines;
    std::string line = "stale";
    while (reader.GetNextLine(line)) lines.push_back(line);
    EXPECT_EQ("", line);
    EXPECT_FALSE(reader.GetNextLine(line));  // and it stays done
    return lines;
  }

  std::string mDir;
};

TEST_F(FileHelpersTest, DeleteFile) {
  Write("doomed", "x");
  const CFileSpec doomed = Spec("Disk:doomed");
  EXPECT_EQ(noErr, util::DeleteFile(doomed));
  EXPECT_FALSE(std::filesystem::exists(Posix("doomed")));
  EXPECT_EQ(fnfErr, util::DeleteFile(doomed));
}

TEST_F(FileHelpersTest, FolderExists) {
  std::filesystem::create_directory(Posix("Folder"));
  Write("plain", "x");
  EXPECT_TRUE(util::FolderExists(Spec("Disk:Folder:")));
  EXPECT_TRUE(util::FolderExists(Spec("Disk")));
  EXPECT_FALSE(util::FolderExists(Spec("Disk:plain")));
  EXPECT_FALSE(util::FolderExists(Spec("Disk:Missing:")));
}

TEST_F(FileHelpersTest, FileIsLockedByItsFlagOrItsVolume) {
  Write("free", "x");
  Write("locked", "x");
  const CFileSpec freeFile = Spec("Disk:free");
  const CFileSpec locked = Spec("Disk:locked");
  ASSERT_EQ(noErr, FSpSetFLock(locked));
  EXPECT_FALSE(util::FileIsLocked(freeFile));
  EXPECT_TRUE(util::FileIsLocked(locked));
  EXPECT_FALSE(util::FileIsLocked(Spec("Disk:missing")));

  // On a locked volume every file counts as locked, its own flag clear.
  tbtest::SetVolumeLocked(static_cast<const FSSpec&>(freeFile).vRefNum, true);
  EXPECT_TRUE(util::FileIsLocked(freeFile));
  EXPECT_TRUE(util::FileIsLocked(Spec("Disk:missing")));
  tbtest::SetVolumeLocked(static_cast<const FSSpec&>(freeFile).vRefNum, false);
  ASSERT_EQ(noErr, FSpRstFLock(locked));
}

TEST_F(FileHelpersTest, LineReaderEndings) {
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"a\r\nb", {"a", "b"}},
      {"", {}},
      {"a", {"a"}},
      {"a\rb\nc\r\n", {"a", "b", "c"}},
      {"a\n\nb\n", {"a", "", "b"}},
      {"\r\n", {""}},
      {"a\r\r\nb", {"a", "", "b"}},
      {"a\n\rb", {"a", "", "b"}},  // LF CR is two line ends
      {std::string("x\0y\n", 4), {std::string("x\0y", 3)}},
  };
  for (const Case& c : cases) {
    Write("text", c.bytes);
    EXPECT_EQ(c.lines, Lines("text")) << "[" << c.bytes << "]";
  }
}

TEST_F(FileHelpersTest, LineReaderLongLinesAndEndingsAcrossFills) {
  // A line three times the buffer, then one whose CR ends one fill and whose
  // LF begins the next.
  const std::string longLine(3 * 65536 + 17, 'L');
  std::string bytes = longLine + "\n";
  const size_t toBoundary = 4 * 65536 - 1 - bytes.size();
  const std::string split(toBoundary, 's');
  bytes += split + "\r\n" + "last";
  ASSERT_EQ(4u * 65536 - 1, bytes.find('\r'));
  Write("long", bytes);
  const std::vector<std::string> lines = Lines("long");
  ASSERT_EQ(3u, lines.size());
  EXPECT_EQ(longLine, lines[0]);
  EXPECT_EQ(split, lines[1]);
  EXPECT_EQ("last", lines[2]);

  // A file that is exactly one buffer ending in CR LF across the boundary.
  Write("edge", std::string(65535, 'e') + "\r\n");
  EXPECT_EQ(std::vector<std::string>{std::string(65535, 'e')}, Lines("edge"));
}

TEST_F(FileHelpersTest, LineReaderOfAMissingFileThrows) {
  try {
    CReadLine reader(Spec("Disk:missing"));
    FAIL() << "a missing file was opened";
  } catch (const LFileStream::Exception& e) {
    EXPECT_EQ(fnfErr, e.error());
  }
}

}  // namespace
