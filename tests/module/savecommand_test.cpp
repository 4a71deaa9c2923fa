// The main object's save command over the poster: the file is written into
// the preferred folder under a generated name, carries the Finder type and
// creator, is placed back as a picture box, and the working image goes
// unless Option is held.  The files are read by libtiff and their Finder
// information from the file system's extended attributes.

#include <gtest/gtest.h>
#include <sys/xattr.h>
#include <tiffio.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "../imagefiles/ImageFileTestSupport.h"
#include "PageEngineFixture.h"
#include "dialogs/EventDispatcher.h"
#include "host/QZEntry.h"
#include "module/KelvaneObj.h"
#include "module/controller/CPageItemIEController.h"
#include "module/controller/CompositeFile.h"
#include "toolbox/Events.h"
#include "toolbox/Files.h"
#include "toolbox/Resources.h"
#include "toolbox/testing.h"
#include "toolbox/testing_nav.h"

namespace {

using namespace moduletest;

// The four bytes of an extended attribute as text, empty without one.
std::string Attribute(const std::string& path, const char* name) {
  char value[4];
  const ssize_t n = ::getxattr(path.c_str(), name, value, sizeof value);
  return n == 4 ? std::string(value, 4) : std::string();
}

struct Written {
  bool read = false;
  float xres = 0;
  bool layers = false;  // the layered TIFF's Photoshop data, tag 37724
};

Written ReadTiff(const std::string& path) {
  Written w;
  TIFFSetWarningHandler(nullptr);
  TIFF* t = TIFFOpen(path.c_str(), "r");
  if (t == nullptr) return w;
  w.read = TIFFGetField(t, TIFFTAG_XRESOLUTION, &w.xres) == 1;
  uint32_t count = 0;
  void* data = nullptr;
  w.layers = TIFFGetField(t, 37724, &count, &data) == 1 && count > 0;
  TIFFClose(t);
  return w;
}

class SaveCommand : public PageEngineTest {
protected:
  void SetUp() override {
    PageEngineTest::SetUp();
    tbtest::EchoNotifications(false);
    FSSpec file;
    ASSERT_EQ(tbfiles::PathToSpec(KELVANE_RSRC_FILE, &file), noErr);
    const SInt16 before = CurResFile();
    const SInt16 ref = FSpOpenResFile(&file, 1);
    ASSERT_GT(ref, 0);
    UseResFile(before);
    initialqzresfnum = ref;
    main = std::make_unique<KelvaneObj>();
    main->XPreFlight();  // preview images at 72 dpi, output at 216
    controller = main->GetPageItemIEController();
    ASSERT_NE(controller, nullptr);
    Preferences& prefs = main->GetPreferences();
    prefs.SetLocationMethod(2);
    prefs.SetLocationSpec(imagefiles_test::TempDir::Spec(dir.File("")));
    prefs.SetImageType(compositefile::kLayeredTIFF);
  }
  void TearDown() override {
    HoldOption(false);
    main.reset();
  }
  // The modifiers of the last event the dialog toolkit saw.
  static void HoldOption(bool held) {
    EventRecord e{};
    e.what = nullEvent;
    e.modifiers = held ? optionKey : 0;
    EventDispatcher::HandleNullEvent(&e);
  }
  SInt32 PictureBoxesOf(const std::string& name) {
    SInt32 n = 0;
    for (const auto& [id, item] : live.Doc().items)
      if (item.kind == ItemKind::Picture && item.picture.file.find(name) != std::string::npos) ++n;
    return n;
  }

  imagefiles_test::TempDir dir;
  std::unique_ptr<KelvaneObj> main;
  CPageItemIEController* controller = nullptr;
};

TEST_F(SaveCommand, ALayeredTIFFIsWrittenAtOutputResolutionPlacedAndTheWorkingImageGoes) {
  controller->AddMultipleLayers({kPosterBody});
  ASSERT_TRUE(controller->HasImage());
  ASSERT_EQ(controller->GetDPI(), 72.0);
  EXPECT_EQ(main->Save(), 0);

  const std::string path = dir.File("Effects Image1.tif");
  ASSERT_TRUE(std::filesystem::exists(path));
  const Written w = ReadTiff(path);
  ASSERT_TRUE(w.read);
  // Built again at the output resolution for the file.
  EXPECT_FLOAT_EQ(w.xres, 216.0f);
  EXPECT_TRUE(w.layers);
  // A layered TIFF is typed as a plain TIFF; the creator is the
  // preferences' default, '8BIM'.
  EXPECT_EQ(Attribute(path, "user.finder.type"), "TIFF");
  EXPECT_EQ(Attribute(path, "user.finder.creator"), "8BIM");
  EXPECT_EQ(PictureBoxesOf("Effects Image1.tif"), 1);
  // Stacked just above the layer's box: the rule and the group that the
  // page draws above it stay above the picture.
  const std::vector<SInt32> stacking = live.Doc().StackingOrder(1);
  const auto body = std::find(stacking.begin(), stacking.end(), SInt32(kPosterBody));
  ASSERT_TRUE(body != stacking.end() && body + 1 != stacking.end());
  EXPECT_NE(live.Doc().FindItem(*(body + 1))->picture.file.find("Effects Image1.tif"), std::string::npos);
  EXPECT_FALSE(controller->HasImage());
  EXPECT_EQ(main->GetImageCounter(), 2);
}

TEST_F(SaveCommand, OptionKeepsTheWorkingImageAndTheHighResolutionPreviewIsSavedAsItIs) {
  main->GetPreferences().SetImageType(compositefile::kTIFF);
  main->GetPreferences().SetPreviewHiResData(true);
  controller->AddMultipleLayers({kPosterBody});
  HoldOption(true);
  EXPECT_EQ(main->Save(), 0);
  const std::string path = dir.File("Effects Image1.tif");
  const Written w = ReadTiff(path);
  ASSERT_TRUE(w.read);
  // The live 72-dpi image, not one at the output resolution.
  EXPECT_FLOAT_EQ(w.xres, 72.0f);
  EXPECT_FALSE(w.layers);
  EXPECT_EQ(Attribute(path, "user.finder.type"), "TIFF");
  EXPECT_TRUE(controller->HasImage());
  EXPECT_EQ(PictureBoxesOf("Effects Image1.tif"), 1);
}

TEST_F(SaveCommand, WithoutAnImageOnlyABeep) {
  const SInt32 beeps = tbtest::BeepCount();
  EXPECT_EQ(main->Save(), 0);
  EXPECT_EQ(tbtest::BeepCount(), beeps + 1);
  EXPECT_TRUE(std::filesystem::is_empty(dir.File("")));
  EXPECT_EQ(main->GetImageCounter(), 1);
}

TEST_F(SaveCommand, AMissingPreferredFolderAsksAndTheAnswerIsStored) {
  main->GetPreferences().SetLocationSpec(imagefiles_test::TempDir::Spec(dir.File("gone/")));
  main->GetPreferences().SetImageType(compositefile::kTIFF);
  controller->AddMultipleLayers({kPosterBody});
  // The dialog's third format is the layered TIFF.
  tbtest::QueueNavSave(dir.File(""), "chosen.tif", 3);
  EXPECT_EQ(main->Save(), 0);
  const std::vector<tbtest::NavDialogRecord> ran = tbtest::NavDialogLog();
  ASSERT_EQ(ran.size(), 1u);
  EXPECT_EQ(ran[0].savedFileName, "Effects Image1");
  const Written w = ReadTiff(dir.File("chosen.tif"));
  ASSERT_TRUE(w.read);
  EXPECT_TRUE(w.layers);
  EXPECT_EQ(main->GetPreferences().GetImageType(), compositefile::kLayeredTIFF);
  EXPECT_EQ(main->GetPreferences().GetLocationSpec().GetFileName(), "chosen.tif");
}

TEST_F(SaveCommand, CancellingTheDialogGivesTheNumberBack) {
  main->GetPreferences().SetLocationMethod(1);
  controller->AddMultipleLayers({kPosterBody});
  tbtest::QueueNavCancel();
  tbtest::QueueNavCancel();
  EXPECT_EQ(main->Save(), 0);
  EXPECT_EQ(main->Save(), 0);
  const std::vector<tbtest::NavDialogRecord> ran = tbtest::NavDialogLog();
  ASSERT_EQ(ran.size(), 2u);
  EXPECT_EQ(ran[0].savedFileName, "Effects Image1");
  EXPECT_EQ(ran[1].savedFileName, "Effects Image1");
  EXPECT_EQ(main->GetImageCounter(), 1);
  EXPECT_TRUE(std::filesystem::is_empty(dir.File("")));
  EXPECT_TRUE(controller->HasImage());
}

TEST_F(SaveCommand, ALockedTargetIsNotWritten) {
  main->GetPreferences().SetLocationMethod(1);
  main->GetPreferences().SetImageType(compositefile::kTIFF);
  controller->AddMultipleLayers({kPosterBody});
  const std::string path = dir.File("locked.tif");
  { std::ofstream(path) << "old"; }
  FSSpec locked;
  ASSERT_EQ(tbfiles::PathToSpec(path, &locked), noErr);
  ASSERT_EQ(FSpSetFLock(&locked), noErr);
  tbtest::QueueNavSave(dir.File(""), "locked.tif", 1);
  EXPECT_EQ(main->Save(), 0);
  // The old file is as it was, nothing is placed, the image stays.
  std::ifstream in(path);
  std::string text;
  in >> text;
  EXPECT_EQ(text, "old");
  EXPECT_EQ(PictureBoxesOf("locked.tif"), 0);
  EXPECT_TRUE(controller->HasImage());
  ASSERT_EQ(FSpRstFLock(&locked), noErr);
}

// The save dialog offers PICT only for an RGB or grey image the picture
// writer can take: by the preferences' mode while there is no image, by the
// image's own description when there is one.
TEST_F(SaveCommand, PICTIsOfferedForRGBAndGreyImagesOnly) {
  struct Case {
    PixelMode mode;
    bool offered;
  };
  const Case cases[] = {{kImageModeRGBColor, true},
                        {kImageModeGrayScale, true},
                        {kImageModeCMYKColor, false},
                        {kImageModeLabColor, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.mode));
    main->GetPreferences().SetPixelMode(c.mode);
    CPageItemIEController fresh(true);
    std::string name = "Effects Image 1";
    CFileSpec spec;
    UInt32 type = 0;
    tbtest::QueueNavCancel();
    EXPECT_FALSE(fresh.SelectSaveLocation(name, nullptr, spec, &type));
    const std::vector<tbtest::NavDialogRecord> ran = tbtest::NavDialogLog();
    ASSERT_FALSE(ran.empty());
    bool pict = false;
    for (const auto& item : ran.back().formatMenu) pict = pict || item.type == compositefile::kPICT;
    EXPECT_EQ(c.offered, pict);
  }
  // With an image, its own mode decides: the poster's layers made at RGB.
  main->GetPreferences().SetPixelMode(kImageModeRGBColor);
  CPageItemIEController rgb(true);
  rgb.AddMultipleLayers({kPosterBody});
  ASSERT_TRUE(rgb.HasImage());
  ASSERT_EQ(rgb.GetPixelMode(), kImageModeRGBColor);
  main->GetPreferences().SetPixelMode(kImageModeCMYKColor);
  std::string name = "Effects Image 1";
  CFileSpec spec;
  tbtest::QueueNavCancel();
  EXPECT_FALSE(rgb.SelectSaveLocation(name, nullptr, spec, nullptr));
  bool pict = false;
  for (const auto& item : tbtest::NavDialogLog().back().formatMenu) pict = pict || item.type == compositefile::kPICT;
  EXPECT_TRUE(pict);
}

}  // namespace
