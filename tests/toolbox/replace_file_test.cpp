// Moving a finished file over another (tbfiles::ReplaceFile): the contents,
// the resource fork in the AppleDouble companion and the Finder information
// go with the file that moves; the replaced file's companion goes with it;
// no companion is left beside a name that has no file.  Folders, locked and
// open files are not replaced.  Companions are judged by the outside
// reader of tests/toolbox/forks.py.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/OutsideTools.h"
#include "toolbox/Files.h"
#include "toolbox/testing.h"

namespace replace_file_test {

namespace fs = std::filesystem;

namespace {

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What the outside reader finds in a file's companion: the resource fork's
// bytes as text ("" without a companion or without a fork).
std::string OutsideResourceFork(const std::string& path) {
  const std::string companion = (fs::path(path).parent_path() / ("._" + fs::path(path).filename().string())).string();
  if (!fs::exists(companion)) return "";
  std::string text;
  // The script reads its own arguments after its path.
  if (!testsupport::RunPython("import runpy,sys;sys.argv=sys.argv[1:];runpy.run_path(sys.argv[0],run_name='__main__')",
                              {KELVANE_FORKS_SCRIPT, "read", companion}, &text)) {
    ADD_FAILURE() << "forks.py failed: " << text;
    return "?";
  }
  const nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  if (!j.is_object() || !j.contains("fork") || !j["fork"].is_string()) return "";
  const std::string hex = j["fork"].get<std::string>();
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes += char(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

class ReplaceFileTest : public ::testing::Test {
protected:
  void SetUp() override {
    tbtest::Reset();
    char pattern[] = "/tmp/kvreplace-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    mDir = fs::canonical(pattern).string();
  }
  void TearDown() override { fs::remove_all(mDir); }

  std::string Path(const std::string& name) const { return mDir + "/" + name; }
  FSSpec Spec(const std::string& name) const {
    FSSpec spec{};
    const OSErr err = tbfiles::PathToSpec(Path(name), &spec);
    EXPECT_TRUE(err == noErr || err == fnfErr) << name << ": " << err;
    return spec;
  }
  // A file with data and, when `fork` is not empty, a resource fork (which
  // the File Manager keeps in the file's companion).
  void Make(const std::string& name, const std::string& data, const std::string& fork) {
    std::ofstream(Path(name), std::ios::binary) << data;
    if (fork.empty()) return;
    const FSSpec spec = Spec(name);
    SInt16 ref = 0;
    ASSERT_EQ(FSpOpenRF(&spec, fsRdWrPerm, &ref), noErr);
    SInt32 count = SInt32(fork.size());
    ASSERT_EQ(FSWrite(ref, &count, fork.data()), noErr);
    ASSERT_EQ(FSClose(ref), noErr);
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(mDir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string mDir;
};

TEST_F(ReplaceFileTest, TheFileTakesThePlaceOfAnotherWithItsCompanionAndNoneIsLeftBehind) {
  KELVANE_REQUIRE_TOOL(!testsupport::SystemPython().empty(), "python3");
  const struct {
    const char* name;
    const char* newFork;  // the moving file's resource fork ("" none)
    bool targetExists;
    const char* oldFork;  // the replaced file's resource fork ("" none)
  } cases[] = {
      {"both have companions", "new fork", true, "old fork"},
      {"only the new file has one", "new fork", true, ""},
      {"only the replaced file has one", "", true, "old fork"},
      {"nothing was there", "new fork", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(mDir);
    fs::create_directory(mDir);
    Make("~0-image.tif", "new data", c.newFork);
    if (c.targetExists) Make("image.tif", "old data", c.oldFork);
    const FSSpec from = Spec("~0-image.tif"), to = Spec("image.tif");
    ASSERT_EQ(tbfiles::ReplaceFile(&from, &to), noErr);
    EXPECT_EQ(ReadText(Path("image.tif")), "new data");
    EXPECT_EQ(OutsideResourceFork(Path("image.tif")), c.newFork);
    const std::vector<std::string> expected =
        *c.newFork != 0 ? std::vector<std::string>{"._image.tif", "image.tif"} : std::vector<std::string>{"image.tif"};
    EXPECT_EQ(Names(), expected);
  }
}

TEST_F(ReplaceFileTest, ALongNameTheFileManagerWouldNotMakeIsTheCallersToAsk) {
  Make("~0-a-name-longer-than-31-bytes", "data", "fork");
  const std::string name = "a-name-longer-than-31-bytes-for-the-image.tif";
  const FSSpec from = Spec("~0-a-name-longer-than-31-bytes"), to = Spec(name);
  ASSERT_EQ(tbfiles::ReplaceFile(&from, &to), noErr);
  EXPECT_EQ(ReadText(Path(name)), "data");
  EXPECT_EQ(Names(), (std::vector<std::string>{"._" + name, name}));
}

TEST_F(ReplaceFileTest, AFolderALockedFileAndAnOpenFileAreNotReplaced) {
  Make("~0-x", "new", "new fork");
  const FSSpec from = Spec("~0-x");
  // A folder at the place.
  fs::create_directory(Path("folder"));
  const FSSpec folder = Spec("folder");
  EXPECT_EQ(tbfiles::ReplaceFile(&from, &folder), notAFileErr);
  EXPECT_TRUE(fs::is_directory(Path("folder")));
  // A locked file (no write permission for its owner).
  Make("locked", "old", "");
  const FSSpec locked = Spec("locked");
  ASSERT_EQ(FSpSetFLock(&locked), noErr);
  EXPECT_EQ(tbfiles::ReplaceFile(&from, &locked), fLckdErr);
  EXPECT_EQ(ReadText(Path("locked")), "old");
  // A file open through the File Manager.
  Make("open", "old", "");
  const FSSpec open = Spec("open");
  SInt16 ref = 0;
  ASSERT_EQ(FSpOpenDF(&open, fsRdPerm, &ref), noErr);
  EXPECT_EQ(tbfiles::ReplaceFile(&from, &open), fBsyErr);
  EXPECT_EQ(FSClose(ref), noErr);
  EXPECT_EQ(ReadText(Path("open")), "old");
  // The file that was to move is where it was, with its companion.
  EXPECT_EQ(ReadText(Path("~0-x")), "new");
  EXPECT_TRUE(fs::exists(Path("._~0-x")));
  // A file that is not there moves nowhere.
  const FSSpec missing = Spec("missing");
  EXPECT_EQ(tbfiles::ReplaceFile(&missing, &open), fnfErr);
}

}  // namespace

}  // namespace replace_file_test
