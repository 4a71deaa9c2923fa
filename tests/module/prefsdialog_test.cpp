// The preferences dialog opened from the module's resources: what it shows
// of the stored record, the colour mode and file type rules, the
// resolution check on OK, choosing the creator and the folder through
// scripted file dialogs, and what OK installs.  Expected codes are written
// out from their four characters; expected texts are the resources' own.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "HostTestSupport.h"
#include "UIDialogFixture.h"
#include "dialogs/CButtons.h"
#include "dialogs/CPopUpMenu.h"
#include "colour/ProfileCatalog.h"
#include "dialogs/CTextEdit.h"
#include "../hostapp/TestDocs.h"
#include "host/HostColourValues.h"
#include "hostapp/DocumentFile.h"
#include "module/controller/CPageItemIEController.h"
#include "toolbox/Events.h"
#include "toolbox/testing_nav.h"

namespace {

using namespace uitest;

// A four-character code as the record holds it: its bytes as they lie in
// memory, read as one 32-bit value.
UInt32 Code(const char (&chars)[5]) {
  UInt32 value = 0;
  std::memcpy(&value, chars, 4);
  return value;
}

class PrefsDialog : public UIDialogTest {
protected:
  void SetUp() override {
    UIDialogTest::SetUp();
    tbtest::ResetNavKnobs();
  }
  void TearDown() override {
    tbtest::ResetNavKnobs();
    UIDialogTest::TearDown();
  }
  Preferences& Installed() { return obj->GetPreferences(); }
  template <class T>
  static T* Item(CDialogRef* d, SInt32 id) {
    return dynamic_cast<T*>(d->GetItem(id));
  }
  static CListPopUp* Popup(CDialogRef* d, SInt32 id) { return Item<CListPopUp>(d, id); }
  static void Choose(CDialogRef* d, SInt32 id, SInt32 value) {
    CDialogItemRef* item = d->GetItem(id);
    ASSERT_NE(item, nullptr);
    item->SetValue(value);
    Hit(item);
  }
};

TEST_F(PrefsDialog, ImageTypesByItem) {
  Installed().SetPixelMode(kImageModeRGBColor);
  CPrefsDialog* d = Open<CPrefsDialog>();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->GetDialogBoss()->GetTitle(), "Kelvane Preferences");
  ASSERT_EQ(Popup(d, CPrefsDialog::kImageTypeItem)->CountItems(), 7);
  const char* const types[] = {"TIFF", "..CT", "TIF2", "JPGL", "JPGM", "JPGH", "PICT"};
  for (SInt32 item = 1; item <= 7; ++item) {
    SCOPED_TRACE(item);
    Choose(d, CPrefsDialog::kImageTypeItem, item);
    UInt32 want = 0;
    std::memcpy(&want, types[item - 1], 4);
    EXPECT_EQ(d->GetWorkingPreferences().GetImageType(), want);
  }
  // Any other item is taken as TIFF, and an unknown type shows item 1.
  EXPECT_EQ(CPrefsDialog::ImageTypeOfItem(0), Code("TIFF"));
  EXPECT_EQ(CPrefsDialog::ImageTypeOfItem(8), Code("TIFF"));
  EXPECT_EQ(CPrefsDialog::ItemOfImageType(Code("GIFf")), 1);
  // Nothing is installed before OK.
  EXPECT_EQ(Installed().GetImageType(), Code("TIFF"));
}

TEST_F(PrefsDialog, StoredModesSelectTheirItemAndStayUntilTheUserPicks) {
  struct Case {
    PixelMode stored;
    SInt32 item;
  };
  const Case cases[] = {{kImageModeDefault, 1}, {kImageModeBitmap, 3},    {kImageModeGrayScale, 3},
                        {kImageModeRGBColor, 1}, {kImageModeCMYKColor, 2}, {kImageModeLabColor, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.stored));
    Installed().SetPixelMode(c.stored);
    CPrefsDialog* d = Open<CPrefsDialog>();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(Popup(d, CPrefsDialog::kModeItem)->GetValue(), c.item);
    EXPECT_EQ(d->GetWorkingPreferences().GetPixelMode(), c.stored);
  }
}

TEST_F(PrefsDialog, CMYKTakesPICTAwayAndRGBGivesItBackWithoutChangingTheType) {
  Installed().SetPixelMode(kImageModeRGBColor);
  Installed().SetImageType(Code("PICT"));
  CPrefsDialog* d = Open<CPrefsDialog>();
  ASSERT_NE(d, nullptr);
  CListPopUp* types = Popup(d, CPrefsDialog::kImageTypeItem);
  EXPECT_EQ(types->GetValue(), 7);
  EXPECT_TRUE(types->IsItemEnabled(7));

  Choose(d, CPrefsDialog::kModeItem, 2);  // CMYK
  EXPECT_EQ(d->GetWorkingPreferences().GetPixelMode(), kImageModeCMYKColor);
  EXPECT_EQ(d->GetWorkingPreferences().GetImageType(), Code("TIFF"));
  EXPECT_EQ(types->GetValue(), 1);
  EXPECT_FALSE(types->IsItemEnabled(7));

  Choose(d, CPrefsDialog::kModeItem, 1);  // RGB
  EXPECT_EQ(d->GetWorkingPreferences().GetPixelMode(), kImageModeRGBColor);
  EXPECT_TRUE(types->IsItemEnabled(7));
  EXPECT_EQ(d->GetWorkingPreferences().GetImageType(), Code("TIFF"));

  Choose(d, CPrefsDialog::kModeItem, 3);
  EXPECT_EQ(d->GetWorkingPreferences().GetPixelMode(), kImageModeGrayScale);
}

TEST_F(PrefsDialog, AStoredCMYKPICTOpensAsTIFFWithPICTDisabled) {
  Installed().SetPixelMode(kImageModeCMYKColor);
  Installed().SetImageType(Code("PICT"));
  CPrefsDialog* d = Open<CPrefsDialog>();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(Popup(d, CPrefsDialog::kImageTypeItem)->GetValue(), 1);
  EXPECT_FALSE(Popup(d, CPrefsDialog::kImageTypeItem)->IsItemEnabled(7));
}

TEST_F(PrefsDialog, AResolutionOutside18To600ShowsTheHostErrorAndKeepsTheDialogOpen) {
  struct Case {
    SInt32 field;
    const char* text;
  };
  const Case cases[] = {{CPrefsDialog::kPreviewResolutionItem, "17"},
                        {CPrefsDialog::kPreviewResolutionItem, "601"},
                        {CPrefsDialog::kOutputResolutionItem, "17"},
                        {CPrefsDialog::kOutputResolutionItem, "dpi"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " in item " + std::to_string(c.field));
    Installed().SetOutputResolution(216);
    Installed().SetPreviewResolution(72);
    CPrefsDialog* d = Open<CPrefsDialog>();
    ASSERT_NE(d, nullptr);
    CTextEdit* field = Item<CTextEdit>(d, c.field);
    ASSERT_NE(field, nullptr);
    // The other field is moved to the front first: the error takes the
    // target back to the failing one.
    d->SetTarget(Item<CTextEdit>(d, c.field == CPrefsDialog::kPreviewResolutionItem
                                        ? CPrefsDialog::kOutputResolutionItem
                                        : CPrefsDialog::kPreviewResolutionItem),
                 false);
    field->SetText(c.text);
    d->GetDialogBoss()->Show();
    live.host.Trace().Clear();
    EXPECT_FALSE(d->GetDialogBoss()->Verify());
    EXPECT_EQ(ErrorAlerts().size(), 1u);
    EXPECT_EQ(d->GetTarget(), field);
    SInt32 from = -1, to = -1;
    field->GetSelectionRange(from, to);
    EXPECT_EQ(from, 0);
    EXPECT_EQ(to, SInt32(std::strlen(c.text)));
    EXPECT_TRUE(IsWindowVisible(d->GetWindowRef()));
    EXPECT_EQ(Installed().GetOutputResolution(), 216);
    EXPECT_EQ(Installed().GetPreviewResolution(), 72);
  }
}

TEST_F(PrefsDialog, OKInstallsAnOutputChangeAndPutsTheOldRecordBackWhenTheRebuildFails) {
  // Without a controller, a rebuild cannot run and answers false.
  CPrefsDialog* d = Open<CPrefsDialog>();
  ASSERT_NE(d, nullptr);
  Item<CTextEdit>(d, CPrefsDialog::kOutputResolutionItem)->SetText("300.7");
  Choose(d, CPrefsDialog::kEmbedProfileItem, 0);
  Choose(d, CPrefsDialog::kImageTypeItem, 3);
  d->GetDialogBoss()->Show();
  EXPECT_TRUE(d->GetDialogBoss()->Verify());
  // The window goes before the image would be rebuilt.
  EXPECT_FALSE(IsWindowVisible(d->GetWindowRef()));
  EXPECT_EQ(Installed().GetOutputResolution(), 300);
  EXPECT_FALSE(Installed().GetEmbedProfile());
  EXPECT_EQ(Installed().GetImageType(), Code("TIF2"));

  // A change of preview resolution needs a rebuild, which fails: nothing of
  // this dialog's changes stays.
  CPrefsDialog* again = Open<CPrefsDialog>();
  Item<CTextEdit>(again, CPrefsDialog::kPreviewResolutionItem)->SetText("96");
  Choose(again, CPrefsDialog::kAntiAliasItem, 1);
  EXPECT_TRUE(again->GetDialogBoss()->Verify());
  EXPECT_EQ(Installed().GetPreviewResolution(), 72);
  EXPECT_FALSE(Installed().GetAntiAlias());
  EXPECT_EQ(Installed().GetOutputResolution(), 300);
}

TEST_F(PrefsDialog, WithTheHighResolutionPreviewANewOutputResolutionRebuildsTheSavedImage) {
  // Command and Control held at start: the live image is built at the
  // output resolution, 300 dpi, and it is the one a save writes.
  InstallHostColourValues();
  live.Add(hostapp::ReadDocument(testdocs::ExamplePath("poster.json")));
  tbtest::SetKeyDown(55, true);
  tbtest::SetKeyDown(59, true);
  obj->XPreFlight();
  tbtest::SetKeyDown(55, false);
  tbtest::SetKeyDown(59, false);
  ASSERT_TRUE(Installed().GetPreviewHiResData());
  CPageItemIEController* controller = obj->GetPageItemIEController();
  ASSERT_NE(controller, nullptr);
  controller->AddMultipleLayers({3});
  ASSERT_TRUE(controller->HasImage());
  ASSERT_EQ(controller->GetDPI(), 300.0);

  CPrefsDialog* d = Open<CPrefsDialog>();
  ASSERT_NE(d, nullptr);
  Item<CTextEdit>(d, CPrefsDialog::kOutputResolutionItem)->SetText("150");
  EXPECT_TRUE(d->GetDialogBoss()->Verify());
  EXPECT_EQ(Installed().GetOutputResolution(), 150);
  EXPECT_TRUE(controller->HasImage());
  EXPECT_EQ(controller->GetDPI(), 150.0);
}

TEST_F(PrefsDialog, IncludeFramesIsHiddenUnlessOptionIsHeldAtOpening) {
  Installed().SetIncludeFrames(true);
  CPrefsDialog* d = Open<CPrefsDialog>();
  ASSERT_NE(d, nullptr);
  CDialogItemRef* frames = d->GetItem(CPrefsDialog::kIncludeFramesItem);
  ASSERT_NE(frames, nullptr);
  EXPECT_FALSE(frames->IsVisible());
  EXPECT_EQ(frames->GetValue(), 1);
  // Not listened to: a change does not reach the copy.
  frames->SetValue(0);
  frames->BroadcastMessage(kYORMItemHitMessage, frames);
  EXPECT_TRUE(d->GetWorkingPreferences().GetIncludeFrames());

  // With Option held in the event being handled, it shows and edits.
  EventRecord e{};
  e.what = nullEvent;
  e.modifiers = optionKey;
  EventDispatcher::EventHook(&e);
  CPrefsDialog* withOption = Open<CPrefsDialog>();
  frames = withOption->GetItem(CPrefsDialog::kIncludeFramesItem);
  EXPECT_TRUE(frames->IsVisible());
  Choose(withOption, CPrefsDialog::kIncludeFramesItem, 0);
  EXPECT_FALSE(withOption->GetWorkingPreferences().GetIncludeFrames());
  e.modifiers = 0;
  EventDispatcher::EventHook(&e);
}

TEST_F(PrefsDialog, TheFolderIsChosenThroughTheFileDialogWhenMethod2IsPicked) {
  hosttest::TempFolder folder;
  Installed().SetLocationMethod(1);
  CPrefsDialog* d = Open<CPrefsDialog>();
  ASSERT_NE(d, nullptr);
  for (SInt32 id : {CPrefsDialog::kLocationPathItem, CPrefsDialog::kLocationButtonItem,
                    CPrefsDialog::kLocationLabelItem})
    EXPECT_FALSE(d->GetItem(id)->IsEnabled()) << id;
  EXPECT_EQ(d->GetItem(CPrefsDialog::kLocationPathItem)->GetText(), "");

  Choose(d, CPrefsDialog::kLocationMethodItem, 2);
  EXPECT_EQ(d->GetWorkingPreferences().GetLocationMethod(), 2);
  for (SInt32 id : {CPrefsDialog::kLocationPathItem, CPrefsDialog::kLocationButtonItem,
                    CPrefsDialog::kLocationLabelItem})
    EXPECT_TRUE(d->GetItem(id)->IsEnabled()) << id;

  tbtest::QueueNavChoice(folder.Path());
  Hit(d->GetItem(CPrefsDialog::kLocationButtonItem));
  FSSpec want;
  ASSERT_EQ(tbfiles::PathToSpec(folder.Path(), &want), noErr);
  EXPECT_EQ(d->GetWorkingPreferences().GetLocationSpec().GetFullPath(), CFileSpec(want).GetFullPath());
  EXPECT_EQ(d->GetItem(CPrefsDialog::kLocationPathItem)->GetText(), CFileSpec(want).GetFullPath());
  // The folder's own name and a colon end the colon-separated path.
  const std::string path = d->GetItem(CPrefsDialog::kLocationPathItem)->GetText();
  const std::string name = folder.Path().substr(folder.Path().rfind('/') + 1) + ":";
  ASSERT_GE(path.size(), name.size());
  EXPECT_EQ(path.substr(path.size() - name.size()), name);

  // Cancelling keeps the folder.
  tbtest::QueueNavCancel();
  Hit(d->GetItem(CPrefsDialog::kLocationButtonItem));
  EXPECT_EQ(d->GetWorkingPreferences().GetLocationSpec().GetFullPath(), CFileSpec(want).GetFullPath());

  // Another method empties the path and disables the three items again.
  Choose(d, CPrefsDialog::kLocationMethodItem, 3);
  EXPECT_EQ(d->GetItem(CPrefsDialog::kLocationPathItem)->GetText(), "");
  EXPECT_FALSE(d->GetItem(CPrefsDialog::kLocationButtonItem)->IsEnabled());
}

TEST_F(PrefsDialog, TheCreatorComesFromTheChosenApplicationAndACreatorOf0Beeps) {
  hosttest::TempFolder folder;
  auto makeApplication = [&](const std::string& name, const char (&creator)[5]) {
    const std::string path = folder.Path() + "/" + name;
    std::ofstream(path) << "application";
    FSSpec spec;
    EXPECT_EQ(tbfiles::PathToSpec(path, &spec), noErr);
    FInfo info{};
    info.fdType = 'APPL';
    info.fdCreator = (UInt32(UInt8(creator[0])) << 24) | (UInt32(UInt8(creator[1])) << 16) |
                     (UInt32(UInt8(creator[2])) << 8) | UInt32(UInt8(creator[3]));
    EXPECT_EQ(FSpSetFInfo(&spec, &info), noErr);
    return path;
  };
  const std::string viewer = makeApplication("Viewer", "VWR1");
  const std::string nameless = makeApplication("Nothing", "\0\0\0\0");

  CPrefsDialog* d = Open<CPrefsDialog>();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->GetItem(CPrefsDialog::kCreatorNameItem)->GetText(), "Adobe Photoshop");
  tbtest::QueueNavChoice(viewer);
  Hit(d->GetItem(CPrefsDialog::kCreatorButtonItem));
  EXPECT_EQ(d->GetWorkingPreferences().GetImageCreator(), UInt32('VWR1'));
  EXPECT_EQ(d->GetWorkingPreferences().GetCreatorName(), "Viewer");
  EXPECT_EQ(d->GetItem(CPrefsDialog::kCreatorNameItem)->GetText(), "Viewer");

  const SInt32 beeps = tbtest::BeepCount();
  tbtest::QueueNavChoice(nameless);
  Hit(d->GetItem(CPrefsDialog::kCreatorButtonItem));
  EXPECT_EQ(tbtest::BeepCount(), beeps + 1);
  EXPECT_EQ(d->GetWorkingPreferences().GetImageCreator(), UInt32('VWR1'));
  EXPECT_EQ(d->GetWorkingPreferences().GetCreatorName(), "Viewer");
}

TEST_F(PrefsDialog, WithoutProfileListingTheProfileItemsAreDisabledAndTheNameStays) {
  Installed().SetProfileName("Kept profile");
  tbtest::SetGestaltAnswer('cmtc', 0x260);
  CPrefsDialog* d = Open<CPrefsDialog>();
  ASSERT_NE(d, nullptr);
  EXPECT_FALSE(d->GetItem(CPrefsDialog::kProfileItem)->IsEnabled());
  EXPECT_FALSE(d->GetItem(CPrefsDialog::kProfileLabelItem)->IsEnabled());
  EXPECT_FALSE(d->BuildProfileMenu(kImageModeRGBColor));
  Choose(d, CPrefsDialog::kModeItem, 2);
  EXPECT_EQ(d->GetWorkingPreferences().GetProfileName(), "Kept profile");
}

}  // namespace

namespace {

using namespace uitest;

// An application package shows under its name without ".app"; its creator
// comes from the package's PkgInfo.
TEST_F(PrefsDialog, AnApplicationPackageGivesItsCreatorAndItsNameWithoutTheExtension) {
  hosttest::TempFolder folder;
  const std::string package = folder.Path() + "/Big Viewer.app";
  std::filesystem::create_directories(package + "/Contents");
  std::ofstream(package + "/Contents/PkgInfo") << "APPLBVW1";
  CPrefsDialog* d = Open<CPrefsDialog>();
  ASSERT_NE(d, nullptr);
  tbtest::QueueNavChoice(package);
  Hit(d->GetItem(CPrefsDialog::kCreatorButtonItem));
  EXPECT_EQ(d->GetWorkingPreferences().GetImageCreator(), UInt32('BVW1'));
  EXPECT_EQ(d->GetItem(CPrefsDialog::kCreatorNameItem)->GetText(), "Big Viewer");
}

}  // namespace

namespace {

using namespace uitest;
namespace fs = std::filesystem;

void Put32(std::vector<unsigned char>& p, size_t at, UInt32 v) {
  if (p.size() < at + 4) p.resize(at + 4, 0);
  for (int i = 0; i < 4; ++i) p[at + size_t(i)] = UInt8(v >> (24 - 8 * i));
}

// The smallest profile the catalogue lists: an RGB header and a 'desc' tag
// holding the name.
void WriteProfile(const fs::path& path, const std::string& name) {
  std::vector<unsigned char> p(128, 0);
  Put32(p, 12, 'mntr');
  Put32(p, 16, 'RGB ');
  Put32(p, 20, 'XYZ ');
  Put32(p, 36, 'acsp');
  Put32(p, 128, 1);
  const size_t at = 132 + 12;
  Put32(p, 132, 'desc');
  Put32(p, 136, UInt32(at));
  Put32(p, 140, UInt32(12 + name.size() + 1));
  std::vector<unsigned char> data;
  Put32(data, 0, 'desc');
  Put32(data, 4, 0);
  Put32(data, 8, UInt32(name.size() + 1));
  data.insert(data.end(), name.begin(), name.end());
  data.push_back(0);
  p.resize(at);
  p.insert(p.end(), data.begin(), data.end());
  Put32(p, 0, UInt32(p.size()));
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(p.data()), std::streamsize(p.size()));
}

class ProfileMenu : public PrefsDialog {
protected:
  void TearDown() override {
    tbtest::SetColorProfileRoot("");
    CProfileCatalog(kImageModeRGBColor, nullptr, true);
    PrefsDialog::TearDown();
  }
  // A profile folder of the named RGB profiles; `defaultName` (when not
  // empty) is the system's default RGB profile.
  void UseProfiles(const std::vector<std::string>& names, const std::string& defaultName) {
    tbtest::SetColorProfileRoot("");
    root = std::make_unique<hosttest::TempFolder>();
    int n = 0;
    for (const std::string& name : names) WriteProfile(fs::path(root->Path()) / ("p" + std::to_string(n++) + ".icc"), name);
    if (!defaultName.empty()) WriteProfile(fs::path(root->Path()) / "sRGB.icc", defaultName);
    tbtest::SetColorProfileRoot(root->Path());
    CProfileCatalog(kImageModeRGBColor, nullptr, true);
  }
  static std::vector<std::string> Items(CListPopUp* popup) {
    std::vector<std::string> out;
    for (SInt32 i = 1; i <= popup->CountItems(); ++i) out.push_back(popup->GetItemText(i));
    return out;
  }
  std::unique_ptr<hosttest::TempFolder> root;
};

// Profiles are listed in byte order, once each; the stored profile is
// selected, else the default profile, else the first whose name begins with
// "sRGB" (string 19 of list 20000), else the first.
TEST_F(ProfileMenu, TheStoredProfileOrTheDefaultOrTheSRGBOneOrTheFirstIsSelected) {
  struct Case {
    std::string stored, defaultName;
    std::vector<std::string> listed;
    std::string selected;
  };
  const Case cases[] = {
      {"Zeta", "", {"Alpha", "Zeta", "sRGB Custom"}, "Zeta"},
      {"Gone", "Mine", {"Alpha", "Mine", "Zeta", "sRGB Custom"}, "Mine"},
      {"Gone", "", {"Alpha", "Zeta", "sRGB Custom"}, "sRGB Custom"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selected);
    UseProfiles({"Zeta", "sRGB Custom", "Alpha", "Zeta"}, c.defaultName);
    Installed().SetPixelMode(kImageModeRGBColor);
    Installed().SetProfileName(c.stored);
    CPrefsDialog* d = Open<CPrefsDialog>();
    ASSERT_NE(d, nullptr);
    CListPopUp* profiles = Popup(d, CPrefsDialog::kProfileItem);
    EXPECT_EQ(Items(profiles), c.listed);
    ASSERT_GE(profiles->GetValue(), 1);
    EXPECT_EQ(profiles->GetItemText(profiles->GetValue()), c.selected);
    EXPECT_TRUE(profiles->IsEnabled());
    // Opening changes no stored name; choosing a mode takes the selection.
    EXPECT_EQ(d->GetWorkingPreferences().GetProfileName(), c.stored);
    Choose(d, CPrefsDialog::kModeItem, 1);
    EXPECT_EQ(d->GetWorkingPreferences().GetProfileName(), c.selected);
  }

  UseProfiles({"Zeta", "Alpha"}, "");
  Installed().SetProfileName("Gone");
  CPrefsDialog* d = Open<CPrefsDialog>();
  CListPopUp* profiles = Popup(d, CPrefsDialog::kProfileItem);
  EXPECT_EQ(profiles->GetItemText(profiles->GetValue()), "Alpha");
  // Picking a profile stores it.
  Choose(d, CPrefsDialog::kProfileItem, 2);
  EXPECT_EQ(d->GetWorkingPreferences().GetProfileName(), "Zeta");
}

// A folder without profiles leaves the pop-up empty, at item 1 and
// disabled; the stored name stays.
TEST_F(ProfileMenu, NoProfilesLeaveTheMenuEmptyAndDisabled) {
  UseProfiles({}, "");
  Installed().SetPixelMode(kImageModeRGBColor);
  Installed().SetProfileName("Kept");
  CPrefsDialog* d = Open<CPrefsDialog>();
  ASSERT_NE(d, nullptr);
  CListPopUp* profiles = Popup(d, CPrefsDialog::kProfileItem);
  EXPECT_EQ(profiles->CountItems(), 0);
  EXPECT_EQ(profiles->GetValue(), 1);
  EXPECT_FALSE(profiles->IsEnabled());
  Choose(d, CPrefsDialog::kProfileItem, 1);
  EXPECT_EQ(d->GetWorkingPreferences().GetProfileName(), "Kept");
}

// A stored location method the menu does not have opens like "ask": no
// path, the folder items disabled, the method kept until one is chosen.
TEST_F(PrefsDialog, AnUnknownStoredLocationMethodOpensWithoutAFolder) {
  for (SInt32 method : {0, -1, 99}) {
    SCOPED_TRACE(method);
    Installed().SetLocationMethod(method);
    CPrefsDialog* d = Open<CPrefsDialog>();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->GetItem(CPrefsDialog::kLocationPathItem)->GetText(), "");
    EXPECT_FALSE(d->GetItem(CPrefsDialog::kLocationButtonItem)->IsEnabled());
    EXPECT_EQ(d->GetWorkingPreferences().GetLocationMethod(), method);
  }
}

}  // namespace
