// The open access path of a file, and the icon and picture lookups that
// fall back to the system when the module's file has nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdlib.h>

#include "dialogs/ResourceUtils.h"
#include "toolbox/Files.h"
#include "toolbox/Resources.h"
#include "toolbox/testing.h"

namespace fs = std::filesystem;

namespace {

class ResourceRefTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tbtest::Reset();
    char tmpl[] = "/tmp/kvresref-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    mDir = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(mDir, ec);
    tbtest::Reset();
  }
  std::string mDir;
};

TEST_F(ResourceRefTest, ReferenceOfAnOpenResourceFile) {
  FSSpec spec;
  ASSERT_EQ(tbfiles::PathToSpec(mDir + "/Module.rsrc", &spec), fnfErr);
  FSpCreateResFile(&spec, 'KVLN', 'rsrc', 0);
  ASSERT_EQ(ResError(), noErr);
  SInt16 reference = -1;
  // Not open: 0.
  EXPECT_EQ(ReferenceFromFSSpec(&spec, &reference), noErr);
  EXPECT_EQ(reference, 0);
  const SInt16 before = CurResFile();
  const SInt16 file = FSpOpenResFile(&spec, fsRdPerm);
  ASSERT_GT(file, 0);
  UseResFile(before);
  EXPECT_EQ(ReferenceFromFSSpec(&spec, &reference), noErr);
  EXPECT_EQ(reference, file);
  CloseResFile(file);
  EXPECT_EQ(ReferenceFromFSSpec(&spec, &reference), noErr);
  EXPECT_EQ(reference, 0);
  // A file that is not there: the lookup's error, and 0.
  FSSpec missing;
  ASSERT_EQ(tbfiles::PathToSpec(mDir + "/Missing.rsrc", &missing), fnfErr);
  reference = -1;
  EXPECT_EQ(ReferenceFromFSSpec(&missing, &reference), fnfErr);
  EXPECT_EQ(reference, 0);
  EXPECT_EQ(ReferenceFromFSSpec(nullptr, &reference), paramErr);
}

TEST_F(ResourceRefTest, NothingToDisposeIsHarmless) {
  const SInt32 live = tbtest::LiveHandleCount();
  ResourceUtils::DisposePictureRef(nullptr);
  ResourceUtils::DisposeIconRef(nullptr);
  EXPECT_EQ(tbtest::LiveHandleCount(), live);
}

}  // namespace
