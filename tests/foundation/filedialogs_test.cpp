// The file dialogs over scripted Navigation Services replies: the filter
// list and the selected format, choosing a folder, saving under a format
// picked in the format menu (with the name's extension following it),
// opening one or several files through the type, creator and extension
// filter, and the callbacks' resource-file and event handling.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/CFileServices.h"
#include "foundation/CFileSpec.h"
#include "toolbox/Files.h"
#include "toolbox/Memory.h"
#include "toolbox/Navigation.h"
#include "toolbox/OSUtils.h"
#include "toolbox/Quickdraw.h"
#include "toolbox/Resources.h"
#include "toolbox/testing.h"
#include "toolbox/testing_cf.h"
#include "toolbox/testing_nav.h"

namespace {

constexpr UInt32 kTIFF = 'TIFF';
constexpr UInt32 kJPEG = 'JPEG';
constexpr UInt32 kTEXT = 'TEXT';
constexpr UInt32 kStyle = 'ssty';
constexpr UInt32 kTool = 'ZVG3';
constexpr UInt32 kYORM = 'YORM';
constexpr UInt32 kttxt = 'ttxt';

using Entry = CFileServices::FileEntry;

class FileDialogsTest : public ::testing::Test {
protected:
  void SetUp() override {
    tbtest::Reset();
    tbtest::ResetNavKnobs();
    CFileServices::mSelectedFormat = 1;
    char pattern[] = "/tmp/kelvane-dialogs-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    mDir = pattern;
    tbtest::SetVolumeRoot(mDir);
    tbtest::SetVolumeName("Disk");
    std::filesystem::create_directory(Posix("Out"));
    // The dialogs save the current port: the screen port (made once, with
    // its regions) must exist before the handles are counted.
    GrafPtr port = nullptr;
    GetPort(&port);
    mHandles = tbtest::LiveHandleCount();
    mCFObjects = tbtest::LiveCFObjectCount();
  }
  void TearDown() override {
    CFileServices::SetEventHook(nullptr);
    tbtest::ResetNavKnobs();
    tbtest::Reset();
    std::filesystem::remove_all(mDir);
  }

  std::string Posix(const std::string& name) const { return mDir + "/" + name; }

  void Touch(const std::string& name, UInt32 type = kUnknownType, UInt32 creator = kUnknownType) const {
    std::ofstream(Posix(name)) << "x";
    CFileSpec spec{"Disk:" + name};
    if (type != kUnknownType) {
      ASSERT_EQ(noErr, spec.SetFileType(type));
    }
    if (creator != kUnknownType) {
      ASSERT_EQ(noErr, spec.SetFileCreator(creator));
    }
  }

  // Nothing the dialogs made is left behind.
  void ExpectNothingLeft() const {
    EXPECT_EQ(mHandles, tbtest::LiveHandleCount());
    EXPECT_EQ(mCFObjects, tbtest::LiveCFObjectCount());
  }

  static const tbtest::NavDialogRecord& LastDialog() { return tbtest::NavDialogLog().back(); }

  std::string mDir;
  SInt32 mHandles = 0;
  SInt32 mCFObjects = 0;
};

// ---------------------------------------------------------------------------
// Filters and the selected format.

TEST_F(FileDialogsTest, SelectedFormatFollowsTheFilterList) {
  CFileServices empty;
  EXPECT_EQ(0u, empty.GetSelectedFileFormat().mType);  // position 1 of nothing
  empty.SetSelectedFileFormatIndex(3);
  EXPECT_EQ(0, CFileServices::mSelectedFormat);
  Entry none = empty.GetSelectedFileFormat();
  EXPECT_EQ(0u, none.mType);
  EXPECT_EQ(0u, none.mCreator);
  EXPECT_EQ("", none.mExtension);
  EXPECT_EQ("", none.mDescription);

  CFileServices files;
  files.AddFileFilter(kTIFF, kTool, "TIFF", "tif");
  files.AddFileFilter(kJPEG, kTool, "JPEG", "jpg");
  files.AddFileFilter(kTEXT, 0, "Text", "txt");
  struct Case {
    SInt32 index;
    SInt32 selected;
  };
  for (const Case& c : {Case{0, 1}, Case{-4, 1}, Case{2, 2}, Case{3, 3}, Case{9, 3}}) {
    files.SetSelectedFileFormatIndex(c.index);
    EXPECT_EQ(c.selected, CFileServices::mSelectedFormat) << c.index;
  }
  files.SetSelectedFileFormat(kJPEG);
  EXPECT_EQ(2, CFileServices::mSelectedFormat);
  const Entry jpeg = files.GetSelectedFileFormat();
  EXPECT_EQ(kJPEG, jpeg.mType);
  EXPECT_EQ(kTool, jpeg.mCreator);
  EXPECT_EQ("jpg", jpeg.mExtension);
  EXPECT_EQ("JPEG", jpeg.mDescription);
  files.SetSelectedFileFormat(kStyle);  // not in the list
  EXPECT_EQ(1, CFileServices::mSelectedFormat);

  // The selection is shared by every object.
  files.SetSelectedFileFormat(kTEXT);
  CFileServices other;
  EXPECT_EQ(3, CFileServices::mSelectedFormat);
  other.AddFileFilter(kTIFF, kTool, "TIFF", "tif");
  EXPECT_EQ(0u, other.GetSelectedFileFormat().mType);  // position 3 of one entry
}

TEST_F(FileDialogsTest, UpdateFileExtension) {
  struct Case {
    const char* name;
    const char* extension;
    const char* result;
    bool changed;
  };
  const Case cases[] = {
      {"Image.tif", "jpg", "Image.jpg", true},
      {"Image.jpg", "JPG", "Image.jpg", false},
      {"Image", "tif", "Image.tif", true},
      {"Image.", "tif", "Image.tif", true},
      {"Image.tif", "", "Image", true},
      {"Image.", "", "Image", true},
      {"Image", "", "Image", false},
      {"", "", "", false},
      {"archive.tiff2", "tif", "archive.tiff2.tif", true},  // five characters are no extension
      {"Image.tif", "jpeg", "Image.jpeg", true},
      {"Image.jpeg", "tif", "Image.tif", true},
  };
  for (const Case& c : cases) {
    std::string name = c.name;
    EXPECT_EQ(c.changed, CFileServices::UpdateFileExtension(name, c.extension)) << c.name << " " << c.extension;
    EXPECT_EQ(c.result, name) << c.name << " " << c.extension;
  }
}

// ---------------------------------------------------------------------------
// Choosing a folder.

TEST_F(FileDialogsTest, GetFolderAnswersTheChosenFolder) {
  std::filesystem::create_directory(Posix("Images"));
  CFileServices files;
  CFileSpec folder{std::string("Disk:Out:")};
  tbtest::QueueNavChoice(Posix("Images"));
  ASSERT_TRUE(files.GetFolder(folder, "Choose the image folder"));
  EXPECT_EQ("Disk:Images:", folder.GetFullPath());
  const tbtest::NavDialogRecord& rec = LastDialog();
  EXPECT_EQ(tbtest::NavDialogRecord::kChooseFolder, rec.kind);
  EXPECT_EQ("Choose the image folder", rec.message);
  EXPECT_EQ(0u, rec.flags & kNavAllowMultipleFiles);
  EXPECT_EQ(Posix("Out"), rec.defaultLocation);  // the folder given, which exists

  // Cancelled, or nothing queued: false, the folder untouched.
  tbtest::QueueNavCancel();
  EXPECT_FALSE(files.GetFolder(folder, "again"));
  EXPECT_FALSE(files.GetFolder(folder, "again"));
  EXPECT_EQ("Disk:Images:", folder.GetFullPath());
  EXPECT_EQ(3u, tbtest::NavDialogLog().size());

  // A folder that does not exist gives no default location.
  CFileSpec gone{std::string("Disk:Gone:")};
  EXPECT_FALSE(files.GetFolder(gone, "x"));
  EXPECT_EQ("", LastDialog().defaultLocation);
  ExpectNothingLeft();
}

TEST_F(FileDialogsTest, DialogsDoNotRunWithoutTheirServices) {
  CFileServices files;
  files.AddFileFilter(kTIFF, kTool, "TIFF", "tif");
  CFileSpec spec{std::string("Disk:Out:")};
  std::vector<CFileSpec> many;
  for (int variant = 0; variant < 3; ++variant) {
    tbtest::Reset();
    tbtest::SetVolumeRoot(mDir);
    tbtest::SetVolumeName("Disk");
    tbtest::ResetNavKnobs();
    if (variant == 0) tbtest::SetGestaltError(gestaltAppearanceVersion, gestaltUndefSelectorErr);
    if (variant == 1) tbtest::SetGestaltAnswer(gestaltAppearanceVersion, 0x0100);
    if (variant == 2) tbtest::SetNavLibraryVersion(0x01000000);  // Navigation Services 1.0
    tbtest::QueueNavChoice(Posix("Out"));
    EXPECT_FALSE(files.GetFolder(spec, "m")) << variant;
    EXPECT_FALSE(files.PutFile(spec, "m", "name")) << variant;
    EXPECT_FALSE(files.GetFile(many, "m", true)) << variant;
    EXPECT_TRUE(tbtest::NavDialogLog().empty()) << variant;
    EXPECT_EQ(1, tbtest::QueuedNavReplies()) << variant;
  }
}

// ---------------------------------------------------------------------------
// Saving.

TEST_F(FileDialogsTest, PutFileFollowsTheFormatChosenInTheMenu) {
  CFileServices files;
  files.AddFileFilter(kTIFF, kTool, "TIFF", "tif");
  files.AddFileFilter(kJPEG, kTool, "JPEG (high)", "jpg");
  files.SetSelectedFileFormat(kJPEG);

  // The name typed, then the first format picked in the menu.
  tbtest::QueueNavSave(Posix("Out"), "Composite", 1);
  CFileSpec file;
  ASSERT_TRUE(files.PutFile(file, "Save the image as:", "Untitled"));
  EXPECT_EQ("Disk:Out:Composite.tif", file.GetFullPath());
  EXPECT_EQ(1, CFileServices::mSelectedFormat);
  EXPECT_EQ(kTIFF, files.GetSelectedFileFormat().mType);

  const tbtest::NavDialogRecord& rec = LastDialog();
  EXPECT_EQ(tbtest::NavDialogRecord::kPutFile, rec.kind);
  EXPECT_EQ("Save the image as:", rec.message);
  EXPECT_EQ("Untitled", rec.savedFileName);
  EXPECT_EQ(kNavDontAutoTranslate | kNavDontAddTranslateItems,
            rec.flags & (kNavDontAutoTranslate | kNavDontAddTranslateItems));
  EXPECT_EQ(0u, rec.flags & (kNavAllowStationery | kNavAllowPreviews | kNavAllowMultipleFiles));
  // The format selected when the dialog opened gives the file type; this
  // library version wants any creator.
  EXPECT_EQ(kJPEG, rec.fileType);
  EXPECT_EQ(0x2A2A2A2Au, rec.fileCreator);
  ASSERT_EQ(2u, rec.formatMenu.size());
  EXPECT_EQ(kTIFF, rec.formatMenu[0].type);
  EXPECT_EQ(kTool, rec.formatMenu[0].creator);
  EXPECT_EQ("JPEG (high)", rec.formatMenu[1].name);
  // Preselected item 2 reported as the dialog opened, then item 1 picked.
  EXPECT_EQ((std::vector<SInt32>{2, 1}), rec.menuSelections);
  EXPECT_EQ("Composite.tif", rec.editFileName);
  EXPECT_EQ(0, rec.editSelStart);
  EXPECT_EQ(9, rec.editSelEnd);  // "Composite", before the extension

  // Next time the first format is preselected; the report as the dialog
  // opens changes nothing, but the default name takes its extension.
  tbtest::QueueNavSave(Posix("Out"), "");
  ASSERT_TRUE(files.PutFile(file, "Save the image as:", "Untitled.jpg"));
  EXPECT_EQ("Disk:Out:Untitled.tif", file.GetFullPath());
  EXPECT_EQ(1, CFileServices::mSelectedFormat);
  EXPECT_EQ((std::vector<SInt32>{1}), LastDialog().menuSelections);
  EXPECT_EQ(kTIFF, LastDialog().fileType);
  ExpectNothingLeft();
}

TEST_F(FileDialogsTest, PutFileWithOneFormatCancelAndOldLibraries) {
  CFileServices files;
  files.AddFileFilter(0x73737479, kTool, "Styles", "");
  CFileSpec file{std::string("Disk:Out:Keep")};

  // One entry: no format menu, the name as typed.
  tbtest::QueueNavSave(Posix("Out"), "Styles export");
  ASSERT_TRUE(files.PutFile(file, "Export", "Untitled"));
  EXPECT_EQ("Disk:Out:Styles export", file.GetFullPath());
  EXPECT_TRUE(LastDialog().formatMenu.empty());
  EXPECT_TRUE(LastDialog().menuSelections.empty());

  // Cancelled, or nothing queued: false, the file untouched.
  tbtest::QueueNavCancel();
  EXPECT_FALSE(files.PutFile(file, "Export", "Untitled"));
  EXPECT_FALSE(files.PutFile(file, "Export", "Untitled"));
  EXPECT_EQ("Disk:Out:Styles export", file.GetFullPath());

  // Before Navigation Services 2.0 the entry's creator is passed.
  tbtest::SetNavLibraryVersion(0x01108000);
  tbtest::QueueNavSave(Posix("Out"), "Old");
  ASSERT_TRUE(files.PutFile(file, "Export", "Untitled"));
  EXPECT_EQ(kTool, LastDialog().fileCreator);
  ExpectNothingLeft();
}

TEST_F(FileDialogsTest, PickingAFormatWithoutExtensionTakesTheExtensionAway) {
  CFileServices files;
  files.AddFileFilter(kTIFF, kTool, "TIFF", "tif");
  files.AddFileFilter(kTEXT, kTool, "Raw", "");
  tbtest::QueueNavSave(Posix("Out"), "Picture.tif", 2);
  CFileSpec file;
  ASSERT_TRUE(files.PutFile(file, "Save", "Picture"));
  EXPECT_EQ("Disk:Out:Picture", file.GetFullPath());
  EXPECT_EQ(2, CFileServices::mSelectedFormat);
  EXPECT_EQ(7, LastDialog().editSelEnd);  // the whole name
}

// ---------------------------------------------------------------------------
// Opening.

class OpenDialogTest : public FileDialogsTest {
protected:
  void SetUp() override {
    FileDialogsTest::SetUp();
    Touch("style.ssty", kStyle, kTool);
    Touch("other.ssty", kStyle, kYORM);
    Touch("note.txt", kTEXT, kttxt);
    Touch("photo.JPEG");
    Touch("archive.tiff2");
    std::filesystem::create_directory(Posix("Folder"));
    std::filesystem::create_directories(Posix("Tool.app/Contents"));
    std::ofstream(Posix("Tool.app/Contents/PkgInfo")) << "APPLZVG3";
    mFiles.AddFileFilter(kStyle, kTool, "Styles", "");
    mFiles.AddFileFilter(kTEXT, 0, "Text", "");
    mFiles.AddFileFilter(0, kTool, "Ours", "");
    mFiles.AddFileFilter(0, 0, "JPEG", "jpeg");
  }

  CFileServices mFiles;
};

TEST_F(OpenDialogTest, TheFilterShowsByTypeCreatorAndExtension) {
  tbtest::QueueNavChoices({Posix("style.ssty"), Posix("note.txt")});
  std::vector<CFileSpec> chosen{CFileSpec(std::string("Disk:stale"))};
  ASSERT_TRUE(mFiles.GetFile(chosen, "Import styles \x8E", true));
  ASSERT_EQ(2u, chosen.size());
  EXPECT_EQ("Disk:style.ssty", chosen[0].GetFullPath());
  EXPECT_EQ("Disk:note.txt", chosen[1].GetFullPath());

  const tbtest::NavDialogRecord& rec = LastDialog();
  EXPECT_EQ(tbtest::NavDialogRecord::kGetFile, rec.kind);
  EXPECT_EQ("Import styles \xC3\xA9", rec.message);  // Mac Roman text made Unicode
  // Type and creator, type with any creator, creator with any type, an
  // extension without regard to case, a package by its own type and
  // creator, and plain folders; not the style of another creator nor an
  // extension of five characters.
  EXPECT_EQ((std::vector<std::string>{"Folder", "Out", "Tool.app", "note.txt", "photo.JPEG", "style.ssty"}),
            rec.shownItems);
  const UInt32 set = kNavSelectDefaultLocation | kNavDontAutoTranslate | kNavAllowMultipleFiles |
                     kNavSupportPackages;
  EXPECT_EQ(set, rec.flags & set);
  EXPECT_EQ(0u, rec.flags & (kNavAllowStationery | kNavAllowPreviews));
  EXPECT_FALSE(rec.hasTypeList);  // the module's resources name no types
  ExpectNothingLeft();
}

TEST_F(OpenDialogTest, OneFileUnlessSeveralAreAllowed) {
  tbtest::QueueNavChoices({Posix("note.txt"), Posix("style.ssty")});
  std::vector<CFileSpec> chosen;
  ASSERT_TRUE(mFiles.GetFile(chosen, "Open", false));
  ASSERT_EQ(1u, chosen.size());
  EXPECT_EQ("Disk:note.txt", chosen[0].GetFullPath());
  EXPECT_EQ(0u, LastDialog().flags & kNavAllowMultipleFiles);

  CFileSpec one;
  tbtest::QueueNavChoice(Posix("Tool.app"));
  ASSERT_TRUE(mFiles.GetFile(one, "Choose the application"));
  EXPECT_EQ("Disk:Tool.app", one.GetFullPath());
  ExpectNothingLeft();
}

TEST_F(OpenDialogTest, CancelledHiddenOrUnansweredDialogsChooseNothing) {
  // A cancelled dialog answers true with no files; the one-file form false.
  tbtest::QueueNavCancel();
  std::vector<CFileSpec> chosen{CFileSpec(std::string("Disk:stale"))};
  EXPECT_TRUE(mFiles.GetFile(chosen, "Open", true));
  EXPECT_TRUE(chosen.empty());
  // A file the filter hides cannot be chosen.
  tbtest::QueueNavChoice(Posix("other.ssty"));
  EXPECT_TRUE(mFiles.GetFile(chosen, "Open", true));
  EXPECT_TRUE(chosen.empty());
  EXPECT_TRUE(LastDialog().cancelled);

  CFileSpec one{std::string("Disk:note.txt")};
  tbtest::QueueNavCancel();
  EXPECT_FALSE(mFiles.GetFile(one, "Open"));
  EXPECT_FALSE(mFiles.GetFile(one, "Open"));  // nothing queued
  EXPECT_EQ("Disk:note.txt", one.GetFullPath());
  ExpectNothingLeft();
}

TEST_F(OpenDialogTest, ItemsOfEitherFileFormOrAnUnknownForm) {
  tbtest::NavScriptedReply reply;
  reply.paths = {Posix("style.ssty")};
  reply.itemType = typeFSS;
  tbtest::QueueNavReply(reply);
  std::vector<CFileSpec> chosen;
  ASSERT_TRUE(mFiles.GetFile(chosen, "Open", true));
  ASSERT_EQ(1u, chosen.size());
  EXPECT_EQ("Disk:style.ssty", chosen[0].GetFullPath());

  // An item the module cannot name beeps three times and adds nothing.
  reply.itemType = kTEXT;
  tbtest::QueueNavReply(reply);
  const SInt32 beeps = tbtest::BeepCount();
  EXPECT_TRUE(mFiles.GetFile(chosen, "Open", true));
  EXPECT_TRUE(chosen.empty());
  EXPECT_EQ(beeps + 3, tbtest::BeepCount());
  ExpectNothingLeft();
}

TEST_F(OpenDialogTest, WithoutFiltersOrWithTheAllFilesEntryEverythingShows) {
  const std::vector<std::string> everything{"Folder",   "Out",         "Tool.app",   "archive.tiff2",
                                            "note.txt", "other.ssty", "photo.JPEG", "style.ssty"};
  CFileServices none;
  tbtest::QueueNavChoice(Posix("archive.tiff2"));
  std::vector<CFileSpec> chosen;
  ASSERT_TRUE(none.GetFile(chosen, "Open", false));
  EXPECT_EQ(1u, chosen.size());
  EXPECT_EQ(everything, LastDialog().shownItems);

  // Type and creator 0 and no extension stand for any file.
  CFileServices all;
  all.AddFileFilter(kStyle, kTool, "Styles", "");
  all.AddFileFilter(0, 0, "All files", "");
  tbtest::QueueNavChoice(Posix("archive.tiff2"));
  ASSERT_TRUE(all.GetFile(chosen, "Open", false));
  EXPECT_EQ(1u, chosen.size());
  EXPECT_EQ(everything, LastDialog().shownItems);
}

// ---------------------------------------------------------------------------
// Callbacks.

struct HookSeen {
  int calls = 0;
  EventRecord* event = nullptr;
  SInt16 resFile = -2;
};
HookSeen gHookSeen;

void RecordingHook(EventRecord* event, unsigned char* scratch) {
  ++gHookSeen.calls;
  gHookSeen.event = event;
  gHookSeen.resFile = CurResFile();
  ASSERT_NE(nullptr, scratch);
}

TEST_F(FileDialogsTest, CallbacksMakeTheSavedResourceFileCurrentAndPassEvents) {
  // A resource file of our own, current while the dialog is put up.
  const CFileSpec rsrc{std::string("Disk:Out:Module.rsrc")};
  FSpCreateResFile(rsrc, kTool, 0x72737263, smSystemScript);
  ASSERT_EQ(noErr, ResError());
  const ResFileRefNum ours = FSpOpenResFile(rsrc, fsRdPerm);
  ASSERT_GT(ours, 0);
  CFileServices files;
  CFileSpec folder;
  tbtest::QueueNavCancel();
  files.GetFolder(folder, "x");  // records the current resource file

  UseResFile(kSystemResFile);
  gHookSeen = HookSeen();
  CFileServices::SetEventHook(RecordingHook);
  NavCBRec parms{};
  EventRecord* const fakeEvent = reinterpret_cast<EventRecord*>(&parms);  // only passed along
  parms.eventData.eventDataParms.event = fakeEvent;
  CFileServices::NavigationalEventFilter(kNavCBEvent, &parms, &files);
  EXPECT_EQ(1, gHookSeen.calls);
  EXPECT_EQ(fakeEvent, gHookSeen.event);
  EXPECT_EQ(ours, gHookSeen.resFile);
  EXPECT_EQ(kSystemResFile, CurResFile());  // put back

  // Without user data the current file stays; other messages pass nothing.
  CFileServices::NavigationalEventFilter(kNavCBEvent, &parms, nullptr);
  EXPECT_EQ(kSystemResFile, gHookSeen.resFile);
  CFileServices::NavigationalEventFilter(kNavCBStart, &parms, &files);
  CFileServices::NavigationalSaveEventFilter(kNavCBEvent, &parms, &files);
  EXPECT_EQ(3, gHookSeen.calls);
  EXPECT_EQ(ours, gHookSeen.resFile);

  // No hook installed: events are left alone.
  CFileServices::SetEventHook(nullptr);
  CFileServices::NavigationalEventFilter(kNavCBEvent, &parms, &files);
  EXPECT_EQ(3, gHookSeen.calls);
  CloseResFile(ours);
}

TEST_F(FileDialogsTest, FileFilterLooksAtTheItemsItIsGiven) {
  CFileServices files;
  files.AddFileFilter(kTEXT, 0, "Text", "");
  NavFileOrFolderInfo info{};
  info.fileAndFolder.fileInfo.finderInfo.fdType = kTIFF;
  AEDesc other;
  ASSERT_EQ(noErr, AECreateDesc(kTEXT, "abc", 3, &other));
  // Items that are not files are shown; so is everything without filters.
  EXPECT_TRUE(CFileServices::NavigationalFileFilter(&other, &info, &files, kNavFilteringBrowserList));
  CFileServices none;
  Touch("a.tif", kTIFF, kTool);
  const FSSpec spec = CFileSpec(std::string("Disk:a.tif"));
  AEDesc file;
  ASSERT_EQ(noErr, AECreateDesc(typeFSS, &spec, sizeof(spec), &file));
  EXPECT_TRUE(CFileServices::NavigationalFileFilter(&file, &info, &none, kNavFilteringBrowserList));
  EXPECT_TRUE(CFileServices::NavigationalFileFilter(&file, &info, nullptr, kNavFilteringBrowserList));
  EXPECT_FALSE(CFileServices::NavigationalFileFilter(&file, &info, &files, kNavFilteringBrowserList));
  // A folder given as an FSSpec is shown.
  info.isFolder = true;
  EXPECT_TRUE(CFileServices::NavigationalFileFilter(&file, &info, &files, kNavFilteringBrowserList));
  AEDisposeDesc(&file);
  AEDisposeDesc(&other);
}

}  // namespace
