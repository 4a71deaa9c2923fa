// Pieces of the main object that need no host: the idle guard and its
// nesting, the answer to the draw-picture callback, and the generated names
// of saved images (the base name is string 18 of list 20000 in the module's
// resources, "Effects Image").

#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>
#include <memory>
#include <string>

#include "../imagefiles/ImageFileTestSupport.h"
#include "foundation/CFileSpec.h"
#include "host/QZEntry.h"
#include "module/KelvaneObj.h"
#include "module/controller/CompositeFile.h"
#include "toolbox/Files.h"
#include "toolbox/Resources.h"
#include "toolbox/testing.h"

namespace {

TEST(BlockIdle, NestedGuardsShareTheOutermostOnesState) {
  EXPECT_FALSE(CBlockIdle::IsBlocked());
  {
    CBlockIdle outer;
    EXPECT_TRUE(CBlockIdle::IsBlocked());
    {
      CBlockIdle inner;
      EXPECT_TRUE(CBlockIdle::IsBlocked());
    }
    // The inner one's end does not unblock.
    EXPECT_TRUE(CBlockIdle::IsBlocked());
  }
  EXPECT_FALSE(CBlockIdle::IsBlocked());
}

TEST(DrawPictureRecord, TheSkipByteIsByte25AndTheResultBytes4To7) {
  // The host reads the record at these places.
  EXPECT_EQ(offsetof(qz_drawpicturerec, skip), 25u);
  EXPECT_EQ(offsetof(qz_drawpicturerec, result), 4u);
  EXPECT_EQ(kQZDontDrawPicture, 0x5100040B);
}

// The main object over the module's built resource file.
class ImageNames : public ::testing::Test {
protected:
  void SetUp() override {
    tbtest::Reset();
    FSSpec file;
    ASSERT_EQ(tbfiles::PathToSpec(KELVANE_RSRC_FILE, &file), noErr);
    const SInt16 before = CurResFile();
    const SInt16 ref = FSpOpenResFile(&file, 1);
    ASSERT_GT(ref, 0);
    UseResFile(before);
    initialqzresfnum = ref;
    main = std::make_unique<KelvaneObj>();
  }
  void TearDown() override { main.reset(); }
  // A file of that name in the folder.
  void Touch(const std::string& name) { std::ofstream(dir.File(name)) << "x"; }
  CFileSpec Folder() const { return imagefiles_test::TempDir::Spec(dir.File("")); }

  imagefiles_test::TempDir dir;
  std::unique_ptr<KelvaneObj> main;
};

TEST_F(ImageNames, GeneratedNamesSkipTheFilesThatExist) {
  main->GetPreferences().SetImageType(compositefile::kTIFF);
  Touch("Effects Image1.tif");
  Touch("Effects Image2.tif");
  ASSERT_EQ(main->GetImageCounter(), 1);
  CFileSpec spec = Folder();
  main->AppendImageFileName(spec);
  EXPECT_EQ(spec.GetFileName(), "Effects Image3.tif");
  EXPECT_EQ(main->GetImageCounter(), 4);
  // The name is in the folder that was given (colon paths: "...:tmp:kvtiffXXXXXX:").
  const std::string posix = dir.File("");
  const std::string folderName = posix.substr(5, posix.size() - 6);  // after "/tmp/", without the last "/"
  EXPECT_NE(spec.GetDirectoryName().find(":tmp:" + folderName + ":"), std::string::npos) << spec.GetDirectoryName();

  // The next call goes on from the counter.
  CFileSpec next = Folder();
  main->AppendImageFileName(next);
  EXPECT_EQ(next.GetFileName(), "Effects Image4.tif");
  EXPECT_EQ(main->GetImageCounter(), 5);
}

TEST_F(ImageNames, TheSuffixFollowsTheImageType) {
  struct Case {
    UInt32 type;
    const char* name;
  };
  const Case cases[] = {
      {compositefile::kLayeredTIFF, "Effects Image1.tif"}, {compositefile::kJPEG, "Effects Image2.jpg"},
      {compositefile::kJPEGLow, "Effects Image3.jpg"},     {compositefile::kScitexCT, "Effects Image4.sct"},
      {compositefile::kPICT, "Effects Image5"},
  };
  for (const Case& c : cases) {
    main->GetPreferences().SetImageType(c.type);
    CFileSpec spec = Folder();
    main->AppendImageFileName(spec);
    EXPECT_EQ(spec.GetFileName(), c.name);
  }
}

TEST_F(ImageNames, TheDialogsDefaultNameHasTheCounterAndNoSuffix) {
  main->GetPreferences().SetImageType(compositefile::kTIFF);
  main->SetImageCounter(7);
  std::string name;
  main->MakeImageFileName(name);
  EXPECT_EQ(name, "Effects Image7");
  EXPECT_EQ(main->GetImageCounter(), 8);
}

}  // namespace

namespace {

// While picture drawing is suppressed the host is told to skip the picture
// (byte 25 set, the answer 0x5100040B); otherwise the record is left as the
// host filled it.
TEST_F(ImageNames, DrawPictureTellsTheHostToSkipOnlyWhileSuppressed) {
  qz_drawpicturerec rec{};
  rec.opcode = 266;
  rec.result = 7;
  rec.box = 3;
  EXPECT_FALSE(main->IsSuppressingPictureDrawing());
  main->drawpicture(&rec);
  EXPECT_EQ(rec.skip, 0);
  EXPECT_EQ(rec.result, 7);
  main->SuppressPictureDrawing(true);
  main->drawpicture(&rec);
  EXPECT_EQ(rec.skip, 1);
  EXPECT_EQ(rec.result, SInt32(0x5100040B));
  EXPECT_EQ(rec.box, 3);
  main->SuppressPictureDrawing(false);
  qz_drawpicturerec again{};
  again.result = 9;
  main->drawpicture(&again);
  EXPECT_EQ(again.skip, 0);
  EXPECT_EQ(again.result, 9);
}

}  // namespace
