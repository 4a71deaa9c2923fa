// Scripted sessions: the same script over the example poster gives the
// same shots byte for byte, and the shots show what the script did (read
// back by ImageMagick).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "common/OutsideTools.h"
#include "hostapp/DocumentFile.h"
#include "hostapp/Host.h"
#include "hostapp/UISession.h"
#include "toolbox/testing.h"

namespace {

using namespace hostapp;

// The document window's content starts at (4, 44) below the 22-pixel menu
// bar, so its title bar spans rows 22 to 43; the script drags it by
// (+80, +50) from a point of the title bar.
const char* kScript =
    "# a session over the poster\n"
    "shot start\n"
    "drag 300 32 380 82 4\n"
    "wait 0.5\n"
    "shot moved\n"
    "click 500 400\n"
    "key a cmd\n"
    "type \"ok\"\n"
    "answer popup 2\n"
    "shot window window\n";

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::string> RunSession(const std::string& dir) {
  std::filesystem::create_directories(dir);
  QZHost host;
  UISessionOptions options;
  options.document = std::string(EXAMPLES_DIR) + "/poster.json";
  options.script = kScript;
  options.shotsDir = dir;
  options.bundle = FAKE_BUNDLE;
  auto shots = RunUISession(host, options);
  tbtest::Reset();
  tbtest::UseRealClock();
  return shots;
}

// ImageMagick's reading of one pixel: "R,G,B".
std::string PixelAt(const std::string& png, int x, int y) {
  const std::string out = testsupport::RunCapture("convert '" + png + "' -format '%[fx:int(255*p{" +
                                                  std::to_string(x) + "," + std::to_string(y) +
                                                  "}.r)],%[fx:int(255*p{" + std::to_string(x) + "," +
                                                  std::to_string(y) + "}.g)],%[fx:int(255*p{" +
                                                  std::to_string(x) + "," + std::to_string(y) + "}.b)]' info:-");
  return out;
}

TEST(UISessionTest, SameScriptGivesByteIdenticalShots) {
  const std::string root = ::testing::TempDir() + "/ui-session";
  std::filesystem::remove_all(root);
  const auto first = RunSession(root + "/one");
  const auto second = RunSession(root + "/two");
  ASSERT_EQ(first.size(), 3u);
  ASSERT_EQ(second.size(), 3u);
  for (size_t i = 0; i < first.size(); ++i) {
    const std::string a = ReadFile(first[i]), b = ReadFile(second[i]);
    EXPECT_FALSE(a.empty()) << first[i];
    EXPECT_EQ(a, b) << first[i] << " and " << second[i] << " differ";
  }
  EXPECT_NE(ReadFile(first[0]), ReadFile(first[1]));  // the window moved

  KELVANE_REQUIRE_TOOL(testsupport::HaveTool("convert"), "ImageMagick");
  EXPECT_EQ(testsupport::RunCapture("identify -format '%w %h' '" + first[0] + "'"), "1024 768");
  // The active title bar's face (0xDD grey) at the grab point before, the
  // desktop (0x66, 0x77, 0x99) there after, and the face 80 right and 50
  // down.
  EXPECT_EQ(PixelAt(first[0], 300, 32), "221,221,221");
  EXPECT_EQ(PixelAt(first[1], 300, 32), "102,119,153");
  EXPECT_EQ(PixelAt(first[1], 380, 82), "221,221,221");
}

TEST(UISessionTest, BadScriptLinesNameTheirLine) {
  QZHost host;
  UISessionOptions options;
  options.document = std::string(EXAMPLES_DIR) + "/poster.json";
  options.shotsDir = ::testing::TempDir();
  const char* bad[] = {"move 1\n", "click 1 2 hyper\n", "wait -1\n", "shot ../x\n", "fly 1 2\n",
                       "key return\nkey nothing\n", "move 1 99999\n"};
  for (const char* script : bad) {
    options.script = script;
    try {
      RunUISession(host, options);
      ADD_FAILURE() << "accepted: " << script;
    } catch (const HostError& e) {
      EXPECT_EQ(std::string(e.what()).rfind("line ", 0), 0u) << e.what();
    }
    tbtest::Reset();
  }
  tbtest::UseRealClock();
}

// A script that selects boxes of two spreads ends with its line named and
// the selection as it was: the host selects the items of one spread.  Boxes
// of one spread, the second's included, are selected.
TEST(UISessionTest, ASelectionOfTwoSpreadsEndsTheSession) {
  const std::string dir = ::testing::TempDir() + "/ui-two-spreads";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  Document d = ReadDocument(std::string(EXAMPLES_DIR) + "/poster.json");
  // Boxes 5 and 6 (the group 7) move to a second spread.
  d.spreads[0].items = {1, 2, 3, 4};
  d.spreads.push_back(Spread{{Page{}}, {5, 6, 7}});
  d.selection = {1};
  WriteDocument(d, dir + "/two.json");
  QZHost host;
  UISessionOptions options;
  options.document = dir + "/two.json";
  options.shotsDir = dir;
  options.script = "select 5 6\nsave fine\nwait 1\nselect 1 5\nsave after\n";
  try {
    RunUISession(host, options);
    ADD_FAILURE() << "accepted";
  } catch (const HostError& e) {
    EXPECT_EQ(std::string(e.what()),
              "line 4: 'select': the selection's items lie on different spreads (item 1 on spread 1 and item 5 on "
              "spread 2): a selection holds the items of one spread");
  }
  tbtest::Reset();
  tbtest::UseRealClock();
  EXPECT_EQ(ReadDocument(dir + "/fine.json").selection, (std::vector<SInt32>{5, 6}));
  EXPECT_FALSE(std::filesystem::exists(dir + "/after.json"));
}

}  // namespace
