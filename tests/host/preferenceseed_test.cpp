// An empty preference file is seeded at set-up from the module's resources:
// the style names list 'STR#' 26000 (its texts are in resources/Kelvane.r)
// is in the preference file as soon as set-up is over.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "HostTestSupport.h"
#include "hostapp/Host.h"
#include "toolbox/testing.h"

using namespace hostapp;

namespace {

class PreferenceSeed : public ::testing::Test {
protected:
  void SetUp() override {
    tbtest::Reset();
    tbtest::SetFolderRoot(folder.Path());
    tbtest::EchoNotifications(false);
    host = std::make_unique<QZHost>();
  }
  void TearDown() override {
    host.reset();
    tbtest::Reset();
  }
  // Whether a file under the folder root holds the bytes.
  bool SomeFileHolds(const std::string& bytes) {
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder.Path())) {
      if (!e.is_regular_file()) continue;
      std::ifstream in(e.path(), std::ios::binary);
      const std::vector<char> f{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      if (std::search(f.begin(), f.end(), bytes.begin(), bytes.end()) != f.end()) return true;
    }
    return false;
  }
  // A string as a string list holds it: a length byte, then the text.
  static std::string Pascal(const std::string& text) { return std::string(1, char(text.size())) + text; }

  hosttest::TempFolder folder;
  std::unique_ptr<QZHost> host;
};

TEST_F(PreferenceSeed, SetUpWritesTheStyleNamesIntoAnEmptyPreferenceFile) {
  EXPECT_FALSE(SomeFileHolds(Pascal("Kelvane effect styles")));
  host->LoadBundle(KELVANE_BUNDLE);
  ASSERT_EQ(host->Activate(), 0);
  ASSERT_EQ(host->RunSetup(), 0);
  // Entries 10, 7 and 1 of the list, before any language callback.
  EXPECT_TRUE(SomeFileHolds(Pascal("Kelvane effect styles")));
  EXPECT_TRUE(SomeFileHolds(Pascal("Choose an effect styles file to import:")));
  EXPECT_TRUE(SomeFileHolds(Pascal("No Style")));
  host->UnloadBundle();
}

}  // namespace
