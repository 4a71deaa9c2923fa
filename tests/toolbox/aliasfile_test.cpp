// Alias files: a file with the alias bit whose data fork names its target,
// resolved one step or along a chain; folders, missing targets and chains in
// a circle.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <cstring>
#include <string>

#include "toolbox/Aliases.h"
#include "toolbox/Files.h"

namespace aliasfile_test {

namespace {

namespace fs = std::filesystem;

// Each test works in a directory of its own, named after the process id. Tests of one process
// share that name, so SetUp clears whatever is there before it builds the folder and target.txt.
class AliasFiles : public ::testing::Test {
protected:
  void SetUp() override {
    mRoot = fs::temp_directory_path() / ("kelvane-alias-" + std::to_string(::getpid()));
    fs::remove_all(mRoot);
    fs::create_directories(mRoot / "folder");
    std::ofstream(mRoot / "target.txt") << "data";
  }
  void TearDown() override { fs::remove_all(mRoot); }

  // Expects noErr, so the path must name something that exists; Alias writes its file before it
  // calls this.
  FSSpec Spec(const fs::path& p) {
    FSSpec spec{};
    EXPECT_EQ(noErr, tbfiles::PathToSpec(p.string(), &spec)) << p;
    return spec;
  }
  // Writes the target as the whole data fork, with no newline, then adds the alias bit to the
  // flags already there. The target is not checked, so it may be relative, missing or empty.
  void Alias(const std::string& name, const std::string& target) {
    std::ofstream(mRoot / name) << target;
    FSSpec spec = Spec(mRoot / name);
    FInfo info{};
    FSpGetFInfo(&spec, &info);
    info.fdFlags = UInt16(info.fdFlags | kIsAlias);
    ASSERT_EQ(noErr, FSpSetFInfo(&spec, &info));
  }
  std::string PathOf(const FSSpec& spec) {
    std::string path;
    EXPECT_EQ(noErr, tbfiles::SpecToPath(spec, &path));
    return fs::path(path).lexically_normal().string();
  }
  fs::path mRoot;
};

}  // namespace

TEST_F(AliasFiles, ResolvesOneStepOrTheWholeChain) {
  Alias("one", (mRoot / "target.txt").string());
  Alias("two", "one");  // relative to its own folder
  // Both start as the opposite of what is expected, so the call has to set them.
  Boolean folder = true, aliased = false;
  FSSpec spec = Spec(mRoot / "two");
  ASSERT_EQ(noErr, ResolveAliasFile(&spec, true, &folder, &aliased));
  EXPECT_EQ((mRoot / "target.txt").string(), PathOf(spec));
  EXPECT_FALSE(folder);
  EXPECT_TRUE(aliased);
  // Resolving overwrote spec with target.txt, so it is taken anew. With false the walk stops at
  // "one", itself an alias.
  spec = Spec(mRoot / "two");
  ASSERT_EQ(noErr, ResolveAliasFile(&spec, false, &folder, &aliased));
  EXPECT_EQ((mRoot / "one").string(), PathOf(spec));
  // A file that is no alias stays as it is.
  spec = Spec(mRoot / "target.txt");
  // aliased is still true from the call before, so this one must clear it.
  ASSERT_EQ(noErr, ResolveAliasFile(&spec, true, &folder, &aliased));
  EXPECT_FALSE(aliased);
  EXPECT_EQ((mRoot / "target.txt").string(), PathOf(spec));
}

TEST_F(AliasFiles, FoldersMissingTargetsAndCircles) {
  Alias("to folder", (mRoot / "folder").string());
  Alias("missing", (mRoot / "gone").string());
  // "b" does not exist yet, which is fine for plain text; the next line closes the circle.
  Alias("a", "b");
  Alias("b", "a");
  Alias("empty", "");
  Boolean folder = false, aliased = false;
  FSSpec spec = Spec(mRoot / "to folder");
  ASSERT_EQ(noErr, ResolveAliasFile(&spec, true, &folder, &aliased));
  EXPECT_TRUE(folder);
  EXPECT_EQ((mRoot / "folder").string(), PathOf(spec));
  for (const char* name : {"missing", "a", "empty"}) {
    spec = Spec(mRoot / name);
    const FSSpec before = spec;
    EXPECT_EQ(fnfErr, ResolveAliasFile(&spec, true, &folder, &aliased)) << name;
    // Compares the whole struct, so a chain that fails halfway, say at "b", must not leave that
    // step in the caller's spec.
    EXPECT_EQ(0, std::memcmp(&before, &spec, sizeof spec)) << name << ": the file reference was changed";
  }
  EXPECT_EQ(paramErr, ResolveAliasFile(nullptr, true, &folder, &aliased));
}

}  // namespace aliasfile_test
