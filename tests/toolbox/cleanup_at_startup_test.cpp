// "Cleanup At Startup" is emptied when a program first asks for it and no
// other program uses it: files and folders left there by a program that
// ended without cleaning up go (symbolic links without what they point
// to); files made afterwards stay; and while another process holds the
// folder, nothing of it is touched.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "toolbox/Files.h"
#include "toolbox/Folders.h"
#include "toolbox/testing.h"

namespace cleanup_at_startup_test {

namespace fs = std::filesystem;

namespace {

class CleanupAtStartup : public ::testing::Test {
protected:
  void SetUp() override {
    tbtest::Reset();
    char pattern[] = "/tmp/kvcleanup-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    mRoot = fs::canonical(pattern).string();
    // Each test has a folder root of its own, which this process has not
    // used before.
    tbtest::SetFolderRoot(mRoot + "/root");
    fs::create_directories(Chewable());
    fs::permissions(mRoot + "/root", fs::perms::owner_all, fs::perm_options::replace);
  }
  void TearDown() override {
    tbtest::Reset();
    fs::remove_all(mRoot);
  }
  std::string Chewable() const { return mRoot + "/root/Temporary Items/Cleanup At Startup"; }
  // Leftovers of an earlier program: a cache file, a folder with a file, and
  // a link to a file outside the folder.
  void LeaveDebris() {
    std::ofstream(Chewable() + "/YORM 1234-1") << "cache";
    fs::create_directory(Chewable() + "/folder");
    std::ofstream(Chewable() + "/folder/inner") << "x";
    std::ofstream(mRoot + "/outside") << "keep";
    fs::create_symlink(mRoot + "/outside", Chewable() + "/link");
  }
  bool Empty() const { return fs::is_empty(Chewable()); }
  OSErr Find() {
    SInt16 volume = 0;
    SInt32 folder = 0;
    return FindFolder(kOnSystemDisk, kChewableItemsFolderType, kCreateFolder, &volume, &folder);
  }

  std::string mRoot;
};

TEST_F(CleanupAtStartup, TheFirstUseEmptiesTheFolderOnceAndLeavesWhatLinksPointTo) {
  LeaveDebris();
  ASSERT_FALSE(Empty());
  ASSERT_EQ(Find(), noErr);
  EXPECT_TRUE(Empty());
  EXPECT_TRUE(fs::exists(Chewable()));
  EXPECT_TRUE(fs::exists(mRoot + "/outside"));
  // What this program puts there afterwards is its own: asking again
  // removes nothing.
  std::ofstream(Chewable() + "/YORM 5678-1") << "mine";
  ASSERT_EQ(Find(), noErr);
  EXPECT_TRUE(fs::exists(Chewable() + "/YORM 5678-1"));
}

TEST_F(CleanupAtStartup, AFolderAnotherProgramUsesIsLeftAsItIs) {
  LeaveDebris();
  // Another process uses the folder: it holds it as every user of it does,
  // until this test lets it end.
  int ready[2], done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int fd = open(Chewable().c_str(), O_RDONLY | O_DIRECTORY);
    const char ok = (fd >= 0 && flock(fd, LOCK_SH) == 0) ? 1 : 0;
    (void)!write(ready[1], &ok, 1);
    char wait = 0;
    (void)!read(done[0], &wait, 1);
    _exit(0);
  }
  char ok = 0;
  ASSERT_EQ(read(ready[0], &ok, 1), 1);
  ASSERT_EQ(ok, 1);
  EXPECT_EQ(Find(), noErr);
  EXPECT_TRUE(fs::exists(Chewable() + "/YORM 1234-1"));
  EXPECT_TRUE(fs::exists(Chewable() + "/folder/inner"));
  const char go = 1;
  ASSERT_EQ(write(done[1], &go, 1), 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  for (int fd : {ready[0], ready[1], done[0], done[1]}) close(fd);
}

TEST_F(CleanupAtStartup, AskingWithoutMakingTheFolderMakesNothing) {
  fs::remove_all(mRoot + "/root/Temporary Items");
  SInt16 volume = 0;
  SInt32 folder = 0;
  EXPECT_EQ(FindFolder(kOnSystemDisk, kChewableItemsFolderType, kDontCreateFolder, &volume, &folder), fnfErr);
  EXPECT_FALSE(fs::exists(mRoot + "/root/Temporary Items"));
}

}  // namespace

}  // namespace cleanup_at_startup_test
