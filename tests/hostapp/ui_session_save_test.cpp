// A scripted session's save: the document as it stands is written beside the
// shots, and names that would leave the shots folder are refused with their
// line.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "hostapp/DocumentFile.h"
#include "hostapp/Host.h"
#include "hostapp/UISession.h"
#include "toolbox/testing.h"

namespace {

using namespace hostapp;

std::vector<std::string> Play(const std::string& script, const std::string& dir) {
  QZHost host;
  UISessionOptions options;
  options.document = std::string(EXAMPLES_DIR) + "/poster.json";
  options.script = script;
  options.shotsDir = dir;
  auto shots = RunUISession(host, options);
  tbtest::Reset();
  tbtest::UseRealClock();
  return shots;
}

// The items of a document saved elsewhere, with each picture name made the
// one of the original after checking that both name the same file.
std::map<SInt32, Item> ItemsFindingTheSamePictures(const Document& saved, const Document& original) {
  std::map<SInt32, Item> items = saved.items;
  for (auto& [id, item] : items) {
    const Item* before = original.FindItem(id);
    if (before == nullptr || item.picture.file == before->picture.file) continue;
    std::error_code ec;
    EXPECT_TRUE(std::filesystem::equivalent(saved.ResolvePicturePath(item.picture.file),
                                            original.ResolvePicturePath(before->picture.file), ec))
        << "item " << id << ": " << item.picture.file;
    item.picture.file = before->picture.file;
  }
  return items;
}

TEST(UISessionSave, WritesTheDocumentAsItStandsBesideTheShots) {
  const std::string dir = ::testing::TempDir() + "/ui-session-save";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  Play("save first\nselect 2 5\nsave second\n", dir);
  const Document original = ReadDocument(std::string(EXAMPLES_DIR) + "/poster.json");
  const Document first = ReadDocument(dir + "/first.json");
  const Document second = ReadDocument(dir + "/second.json");
  // Its pictures are found from the shots folder.
  EXPECT_EQ(ItemsFindingTheSamePictures(first, original), original.items);
  EXPECT_EQ(first.selection, original.selection);
  EXPECT_EQ(ItemsFindingTheSamePictures(second, original), original.items);
  EXPECT_EQ(second.selection, (std::vector<SInt32>{2, 5}));
  // The example file itself is untouched.
  EXPECT_EQ(ReadDocument(std::string(EXAMPLES_DIR) + "/poster.json").items, original.items);
}

TEST(UISessionSave, NamesOutsideTheShotsFolderAreRefused) {
  const std::string dir = ::testing::TempDir();
  for (const char* script : {"save ../x\n", "save a/b\n", "save .hidden\n", "save\n", "save \"x\"\n"}) {
    try {
      Play(std::string("wait 0\n") + script, dir);
      ADD_FAILURE() << "accepted: " << script;
    } catch (const HostError& e) {
      EXPECT_EQ(std::string(e.what()).rfind("line 2: ", 0), 0u) << e.what();
    }
    tbtest::Reset();
    tbtest::UseRealClock();
  }
}

}  // namespace
