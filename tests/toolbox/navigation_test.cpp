// The Navigation Services stand-in: descriptor lists and their conversions,
// the three dialogs answered from scripted replies (chosen, cancelled, none
// queued) with the callbacks they make, the command-line form of a reply,
// and the Launch Services and Alias Manager answers beside them.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "toolbox/Aliases.h"
#include "toolbox/Files.h"
#include "toolbox/LaunchServices.h"
#include "toolbox/Memory.h"
#include "toolbox/Navigation.h"
#include "toolbox/OSUtils.h"
#include "toolbox/testing.h"
#include "toolbox/testing_nav.h"

namespace {

// These are multi-character literals, which mainstream compilers pack with the first character in
// the highest byte, so 'TEXT' becomes 0x54455854. The comparisons with types read back from files
// and lists rely on every part of the program using that same packing.
constexpr OSType kTEXT = 'TEXT';
constexpr OSType kTIFF = 'TIFF';
constexpr OSType kJPEG = 'JPEG';
constexpr OSType kTool = 'ZVG3';
constexpr OSType kAPPL = 'APPL';

// Gives each test its own temporary directory posing as the root of a volume, with nothing
// scripted and a count of live handles to compare against at the end.
class NavigationTest : public ::testing::Test {
protected:
  // The order matters: the resets come first so that no state from another test survives, and the
  // handle count is taken last so that it includes whatever the setup itself leaves allocated.
  void SetUp() override {
    tbtest::Reset();
    tbtest::ResetNavKnobs();
    // mkdtemp replaces the six X characters in place, so the pattern has to be a writable array
    // and not a pointer to a literal.
    char pattern[] = "/tmp/kelvane-nav-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    mDir = pattern;
    tbtest::SetVolumeRoot(mDir);
    tbtest::SetVolumeName("Test Disk");
    mHandles = tbtest::LiveHandleCount();
  }
  // gtest runs this even when an ASSERT ended the test early, so a failed test leaves neither
  // scripted replies nor files behind. remove_all deletes the whole tree, including folders the
  // test created.
  void TearDown() override {
    tbtest::ResetNavKnobs();
    tbtest::Reset();
    std::filesystem::remove_all(mDir);
  }

  // A plain join with no checks. The name may contain a slash, as in "Out/Final.tif", to reach
  // into a subfolder that already exists.
  std::string Posix(const std::string& name) const { return mDir + "/" + name; }

  // Creates a one-byte file. The temporary stream is closed at the end of its statement, so the
  // file is on disk before Spec looks it up. Finder information is written only when a type or
  // creator is given; a file touched by name alone keeps none, which the "bare" case further down
  // depends on.
  void Touch(const std::string& name, OSType type = kUnknownType, OSType creator = kUnknownType) {
    std::ofstream(Posix(name)) << "x";
    if (type != kUnknownType || creator != kUnknownType) {
      const FSSpec spec = Spec(name);
      FInfo info;
      // The existing information is read first and only two of its fields changed, so the
      // remaining Finder fields are written back as they were.
      ASSERT_EQ(noErr, FSpGetFInfo(&spec, &info));
      info.fdType = type;
      info.fdCreator = creator;
      ASSERT_EQ(noErr, FSpSetFInfo(&spec, &info));
    }
  }

  // fnfErr is accepted because a spec may name a file that does not exist yet. Any other error is
  // reported with EXPECT, since the ASSERT macros return without a value and cannot be used in a
  // function that returns one.
  FSSpec Spec(const std::string& name) const {
    FSSpec spec{};
    const OSErr err = tbfiles::PathToSpec(Posix(name), &spec);
    EXPECT_TRUE(err == noErr || err == fnfErr) << err;
    return spec;
  }

  // The name is a Pascal string: byte 0 holds the length and the text starts at byte 1, without a
  // terminator to rely on.
  static std::string Name(const FSSpec& spec) {
    return std::string(reinterpret_cast<const char*>(spec.name + 1), spec.name[0]);
  }

  std::string mDir;
  // Live handles at the end of SetUp. Tests compare with this figure after their last disposal, so
  // a descriptor, reply or dialog that is not released shows up as a difference.
  SInt32 mHandles = 0;
};

// ---------------------------------------------------------------------------
// Descriptors.

TEST_F(NavigationTest, ListsHoldItemsAndConvertBetweenSpecAndReference) {
  Touch("a.txt");
  const FSSpec spec = Spec("a.txt");
  FSRef ref;
  ASSERT_EQ(noErr, FSpMakeFSRef(&spec, &ref));

  AEDescList list;
  ASSERT_EQ(noErr, AECreateList(nullptr, 0, false, &list));
  // Index 0 means append, so the spec becomes item 1 and the reference item 2. Both name the same
  // file, which lets the loop below expect equal answers from the two.
  ASSERT_EQ(noErr, AEPutPtr(&list, 0, typeFSS, &spec, sizeof(spec)));
  ASSERT_EQ(noErr, AEPutPtr(&list, 0, typeFSRef, &ref, sizeof(ref)));
  ASSERT_EQ(noErr, AEPutPtr(&list, 3, typeChar, "abc", 3));  // one past the end appends
  SInt32 count = 0;
  ASSERT_EQ(noErr, AECountItems(&list, &count));
  EXPECT_EQ(3, count);

  // Each item as it is, and the file items in the other form.
  for (SInt32 i : {1, 2}) {
    // Asking for typeFSS returns item 1 as stored but has to convert item 2 from a reference. The
    // request for typeFSRef further down does the opposite, so each item is read once directly and
    // once through a conversion.
    FSSpec out{};
    DescType type = 0;
    Size size = 0;
    AEKeyword keyword;
    ASSERT_EQ(noErr, AEGetNthPtr(&list, i, typeFSS, &keyword, &type, &out, sizeof(out), &size)) << i;
    EXPECT_EQ(typeFSS, type);
    EXPECT_EQ(Size(sizeof(FSSpec)), size);
    EXPECT_EQ(spec.vRefNum, out.vRefNum);
    EXPECT_EQ(spec.parID, out.parID);
    EXPECT_EQ("a.txt", Name(out));

    AEDesc desc;
    ASSERT_EQ(noErr, AEGetNthDesc(&list, i, typeFSRef, &keyword, &desc));
    EXPECT_EQ(typeFSRef, desc.descriptorType);
    FSRef back;
    ASSERT_EQ(noErr, AEGetDescData(&desc, &back, sizeof(back)));
    UInt8 path[1024];
    ASSERT_EQ(noErr, FSRefMakePath(&back, path, sizeof(path)));
    EXPECT_EQ(Posix("a.txt"), std::string(reinterpret_cast<char*>(path)));
    // Each descriptor obtained in the loop is disposed in the same round; otherwise the handle
    // count at the end of the test would not match.
    AEDisposeDesc(&desc);
  }
  char text[8] = {0};
  Size size = 0;
  // The wildcard asks for the item in its stored type. The buffer was zeroed, so the two bytes
  // copied from "abc" read as the string "ab".
  ASSERT_EQ(noErr, AEGetNthPtr(&list, 3, typeWildCard, nullptr, nullptr, text, 2, &size));
  EXPECT_EQ(3, size);  // the whole size, though only two bytes were asked for
  EXPECT_STREQ("ab", text);
  FSSpec none;
  // Stored text has no conversion to a file spec, which is a different error from a bad index.
  // With three items, reading index 4 or 0 is refused; 0 has its special meaning only when
  // putting.
  EXPECT_EQ(errAECoercionFail, AEGetNthPtr(&list, 3, typeFSS, nullptr, nullptr, &none, sizeof(none), &size));
  EXPECT_EQ(errAEIllegalIndex, AEGetNthPtr(&list, 4, typeWildCard, nullptr, nullptr, text, 8, &size));
  EXPECT_EQ(errAEIllegalIndex, AEGetNthPtr(&list, 0, typeWildCard, nullptr, nullptr, text, 8, &size));
  // Index 4 would append here, but 9 would leave a gap after item 3 and is refused.
  EXPECT_EQ(errAEIllegalIndex, AEPutPtr(&list, 9, typeChar, "x", 1));

  // Replacing an item keeps the count.
  ASSERT_EQ(noErr, AEPutPtr(&list, 3, typeChar, "xyzw", 4));
  ASSERT_EQ(noErr, AECountItems(&list, &count));
  EXPECT_EQ(3, count);
  // The new text is one byte longer than the old, so the item has to grow in place of the old one;
  // the size of 4 shows that nothing of the three-byte item remains in effect.
  ASSERT_EQ(noErr, AEGetNthPtr(&list, 3, typeChar, nullptr, nullptr, text, 8, &size));
  EXPECT_EQ(4, size);

  // Disposal also sets the type to typeNull, so a list that has been released can be told from a
  // live one.
  AEDisposeDesc(&list);
  EXPECT_EQ(typeNull, list.descriptorType);
  EXPECT_EQ(mHandles, tbtest::LiveHandleCount());
}

// The bytes are little-endian: 'TXET' is 'TEXT' reversed, and FF FF 00 00 is a size of 65535 with
// only two data bytes behind it. Creating the descriptor succeeds because its contents are not
// examined then; counting and reading must each detect the bad size themselves.
TEST_F(NavigationTest, ADamagedListIsRefusedNotReadPastItsEnd) {
  // An item header that claims more bytes than the list holds.
  const UInt8 bytes[] = {'T', 'X', 'E', 'T', 0xFF, 0xFF, 0x00, 0x00, 'a', 'b'};
  AEDesc list;
  ASSERT_EQ(noErr, AECreateDesc(typeAEList, bytes, sizeof(bytes), &list));
  SInt32 count = 0;
  EXPECT_EQ(errAEBadListItem, AECountItems(&list, &count));
  char out[4];
  EXPECT_EQ(errAEBadListItem, AEGetNthPtr(&list, 1, typeWildCard, nullptr, nullptr, out, 4, nullptr));
  AEDisposeDesc(&list);

  // A descriptor that is not a list at all gets errAEWrongDataType, distinct from the
  // errAEBadListItem of a list with broken contents.
  AEDesc notAList;
  ASSERT_EQ(noErr, AECreateDesc(typeChar, "abc", 3, &notAList));
  EXPECT_EQ(errAEWrongDataType, AECountItems(&notAList, &count));
  AEDisposeDesc(&notAList);
  EXPECT_EQ(mHandles, tbtest::LiveHandleCount());
}

// ---------------------------------------------------------------------------
// Choose-folder dialog.

TEST_F(NavigationTest, ChooseFolderAnswersTheQueuedFolderOrCancels) {
  std::filesystem::create_directory(Posix("Images"));
  Touch("plain");
  // Replies are used up in the order queued, one for each dialog, so the calls below must follow
  // the same order: folder, cancel, plain file.
  tbtest::QueueNavChoice(Posix("Images"));
  tbtest::QueueNavCancel();
  tbtest::QueueNavChoice(Posix("plain"));  // not a folder: no one could choose it
  EXPECT_EQ(3, tbtest::QueuedNavReplies());

  NavDialogOptions options;
  ASSERT_EQ(noErr, NavGetDefaultDialogOptions(&options));
  EXPECT_EQ(NavDialogOptionFlags(kNavDefaultNavDlogOptions), options.dialogOptionFlags);
  // The length byte 0x0b counts 11 characters: nine in "Pick one " with its space, the accented
  // letter and the exclamation mark. Twelve bytes are copied to include the length itself. The log
  // later shows the message in UTF-8, where the accented letter takes two bytes.
  std::memcpy(options.message, "\x0bPick one \x8E!", 12);  // Mac Roman e-acute

  const FSSpec start = Spec("Images");
  AEDesc location;
  ASSERT_EQ(noErr, AECreateDesc(typeFSS, &start, sizeof(start), &location));
  NavReplyRecord reply;
  ASSERT_EQ(noErr, NavChooseFolder(&location, &reply, &options, nullptr, nullptr, nullptr));
  AEDisposeDesc(&location);
  ASSERT_TRUE(reply.validRecord);
  FSSpec chosen{};
  ASSERT_EQ(noErr, AEGetNthPtr(&reply.selection, 1, typeFSS, nullptr, nullptr, &chosen, sizeof(chosen), nullptr));
  EXPECT_EQ("Images", Name(chosen));
  EXPECT_EQ(noErr, NavDisposeReply(&reply));

  // The three rounds end alike for different reasons. The unsuitable choice is consumed as well,
  // which is why the queue is empty afterwards, and replies that are not valid are still disposed.
  for (int i = 0; i < 3; ++i) {  // cancel, a file, none queued
    EXPECT_EQ(userCanceledErr, NavChooseFolder(nullptr, &reply, &options, nullptr, nullptr, nullptr)) << i;
    EXPECT_FALSE(reply.validRecord);
    NavDisposeReply(&reply);
  }

  const auto& log = tbtest::NavDialogLog();
  // One accepted dialog and three cancelled ones: a dialog is logged even if nothing was queued
  // for it. The later three were given no location, so theirs is empty.
  ASSERT_EQ(4u, log.size());
  EXPECT_EQ(tbtest::NavDialogRecord::kChooseFolder, log[0].kind);
  EXPECT_EQ("Pick one \xC3\xA9!", log[0].message);
  EXPECT_EQ(Posix("Images"), log[0].defaultLocation);
  EXPECT_FALSE(log[0].cancelled);
  for (size_t i = 1; i < 4; ++i) {
    EXPECT_TRUE(log[i].cancelled);
    EXPECT_TRUE(log[i].defaultLocation.empty());
  }
  EXPECT_EQ(0, tbtest::QueuedNavReplies());
  EXPECT_EQ(mHandles, tbtest::LiveHandleCount());
}

// ---------------------------------------------------------------------------
// Save dialog.

// Records the callbacks of a save dialog and, like a caller would, puts an
// extension on the name for each format chosen.
struct SaveWatcher {
  std::vector<NavEventCallbackMessage> messages;
  std::vector<OSType> menuTypes;
  // Starts at a value other than noErr, so finding noErr later proves that the callback ran and
  // its request succeeded.
  OSErr selectErr = 1;
};

// Handles two messages: at the start it asks for the JPEG format, and on each format selection it
// rewrites the name. An ASSERT failing here leaves only the callback; the dialog call that invoked
// it carries on.
void SaveCallback(NavEventCallbackMessage message, NavCBRecPtr parms, NavCallBackUserData ud) {
  SaveWatcher* w = static_cast<SaveWatcher*>(ud);
  w->messages.push_back(message);
  if (message == kNavCBStart) {
    NavMenuItemSpec want{};
    want.menuType = kJPEG;
    want.menuCreator = kTool;
    // The request itself leads to a kNavCBPopupMenuSelect message, so the name gets its first
    // extension before the scripted user has done anything.
    w->selectErr = NavCustomControl(parms->context, kNavCtlSelectCustomType, &want);
  } else if (message == kNavCBPopupMenuSelect) {
    const NavMenuItemSpec* item = static_cast<const NavMenuItemSpec*>(parms->eventData.eventDataParms.param);
    const OSType type = item->menuType;  // a packed field: copied, never bound
    w->menuTypes.push_back(type);
    Str255 name;
    ASSERT_EQ(noErr, NavCustomControl(parms->context, kNavCtlGetEditFileName, name));
    std::string n(reinterpret_cast<char*>(name + 1), name[0]);
    // Everything from the first dot on is replaced. With no dot, find returns npos and substr
    // keeps the whole name, so "Final" becomes "Final.tif" and a name already ending in ".jpg"
    // changes extension instead of gaining a second one.
    n = n.substr(0, n.find('.')) + (type == kJPEG ? ".jpg" : ".tif");
    name[0] = UInt8(n.size());
    std::memcpy(name + 1, n.data(), n.size());
    ASSERT_EQ(noErr, NavCustomControl(parms->context, kNavCtlSetEditFileName, name));
    // Both extensions are four characters long, so subtracting 4 selects just the stem:
    // "Final.tif" has 9 characters and the selection runs from 0 to 5.
    ControlEditTextSelectionRec sel{0, SInt16(n.size() - 4)};
    ASSERT_EQ(noErr, NavCustomControl(parms->context, kNavCtlSelectEditFileName, &sel));
  }
}

// Follows one save from the preselected format through the typed name and chosen format to the
// reply, then repeats the dialog with a cancel and with nothing queued. The watcher shows what the
// callback was told, and the log shows what the dialog ended up holding.
TEST_F(NavigationTest, SaveDialogRunsItsFormatMenuThroughTheCallback) {
  std::filesystem::create_directory(Posix("Out"));
  Touch("Out/Final.tif");
  // The handle is cleared on allocation, so fields not set below are zero. Its size is what
  // determines the number of menu items: two records, two items.
  Handle menu = NewHandleClear(2 * sizeof(NavMenuItemSpec));
  ASSERT_NE(nullptr, menu);
  NavMenuItemSpec* items = reinterpret_cast<NavMenuItemSpec*>(*menu);
  items[0].menuType = kTIFF;
  items[0].menuCreator = kTool;
  std::memcpy(items[0].menuItemName, "\x04TIFF", 5);
  items[1].menuType = kJPEG;
  items[1].menuCreator = kTool;
  std::memcpy(items[1].menuItemName, "\x04JPEG", 5);

  NavDialogOptions options;
  NavGetDefaultDialogOptions(&options);
  std::memcpy(options.savedFileName, "\x08Untitled", 9);
  // The options hold only the handle, which the test still owns, so it is disposed after the last
  // dialog that uses these options.
  options.popupExtension = reinterpret_cast<NavMenuItemSpecArrayHandle>(menu);

  // The user types a name, then picks the first format: the callback
  // changes the name's extension, and the file exists already.
  tbtest::QueueNavSave(Posix("Out"), "Final", 1);
  SaveWatcher watcher;
  NavReplyRecord reply;
  ASSERT_EQ(noErr, NavPutFile(nullptr, &reply, &options, SaveCallback, kTIFF, 0x2A2A2A2A, &watcher));
  ASSERT_TRUE(reply.validRecord);
  // The test for an existing file has to use the name as the callback left it: "Final" does not
  // exist in the folder, while "Final.tif" does.
  EXPECT_TRUE(reply.replacing);
  FSSpec file{};
  ASSERT_EQ(noErr, AEGetNthPtr(&reply.selection, 1, typeFSS, nullptr, nullptr, &file, sizeof(file), nullptr));
  EXPECT_EQ("Final.tif", Name(file));
  EXPECT_EQ(Spec("Out/Final.tif").parID, file.parID);
  EXPECT_EQ(noErr, NavCompleteSave(&reply, kNavTranslateInPlace));
  NavDisposeReply(&reply);

  EXPECT_EQ(noErr, watcher.selectErr);
  // Two selection messages arrive although the user picks once, because the callback's own request
  // at the start counts as a selection too.
  EXPECT_EQ((std::vector<NavEventCallbackMessage>{kNavCBStart, kNavCBPopupMenuSelect, kNavCBPopupMenuSelect,
                                                   kNavCBTerminate}),
            watcher.messages);
  // The item preselected at the start is reported first, then the choice.
  EXPECT_EQ((std::vector<OSType>{kJPEG, kTIFF}), watcher.menuTypes);

  const tbtest::NavDialogRecord& rec = tbtest::NavDialogLog().back();
  EXPECT_EQ(tbtest::NavDialogRecord::kPutFile, rec.kind);
  EXPECT_EQ("Untitled", rec.savedFileName);
  EXPECT_EQ(kTIFF, rec.fileType);
  EXPECT_EQ(OSType(0x2A2A2A2A), rec.fileCreator);
  ASSERT_EQ(2u, rec.formatMenu.size());
  EXPECT_EQ("JPEG", rec.formatMenu[1].name);
  // Menu items are numbered from 1, so this is JPEG from the start message followed by TIFF from
  // the scripted choice.
  EXPECT_EQ((std::vector<SInt32>{2, 1}), rec.menuSelections);
  EXPECT_EQ(1, rec.selectedFormatItem);
  EXPECT_EQ("Final.tif", rec.editFileName);
  EXPECT_EQ(0, rec.editSelStart);
  EXPECT_EQ(5, rec.editSelEnd);

  // Cancelled, and nothing queued: userCanceledErr, an empty reply, and the
  // callback still sees the dialog open and close.
  tbtest::QueueNavCancel();
  for (int i = 0; i < 2; ++i) {
    SaveWatcher w;
    EXPECT_EQ(userCanceledErr, NavPutFile(nullptr, &reply, &options, SaveCallback, kTIFF, kTool, &w));
    EXPECT_FALSE(reply.validRecord);
    EXPECT_EQ(kNavCBTerminate, w.messages.back());
    NavDisposeReply(&reply);
  }
  DisposeHandle(menu);
  EXPECT_EQ(mHandles, tbtest::LiveHandleCount());
}

// An empty typed name means that the user left the proposed one alone, so the saved file name from
// the options is used. Without a format menu there is nothing to select, and item 0 stands for no
// format.
TEST_F(NavigationTest, SaveDialogWithoutFormatsOrNameKeepsTheDefaultName) {
  std::filesystem::create_directory(Posix("Out"));
  NavDialogOptions options;
  NavGetDefaultDialogOptions(&options);
  std::memcpy(options.savedFileName, "\x07New.prf", 8);
  tbtest::QueueNavSave(Posix("Out"), "");
  NavReplyRecord reply;
  ASSERT_EQ(noErr, NavPutFile(nullptr, &reply, &options, nullptr, kTEXT, kTool, nullptr));
  FSSpec file{};
  ASSERT_EQ(noErr, AEGetNthPtr(&reply.selection, 1, typeFSS, nullptr, nullptr, &file, sizeof(file), nullptr));
  EXPECT_EQ("New.prf", Name(file));
  EXPECT_FALSE(reply.replacing);
  NavDisposeReply(&reply);
  const tbtest::NavDialogRecord& rec = tbtest::NavDialogLog().back();
  EXPECT_TRUE(rec.formatMenu.empty());
  EXPECT_TRUE(rec.menuSelections.empty());
  EXPECT_EQ(0, rec.selectedFormatItem);

  // A save into a folder that is not there cannot be answered.
  tbtest::QueueNavSave(Posix("Missing"), "x");
  // The missing folder turns the scripted save into a cancel, the same result as an unsuitable
  // choice in the folder dialog.
  EXPECT_EQ(userCanceledErr, NavPutFile(nullptr, &reply, &options, nullptr, kTEXT, kTool, nullptr));
  NavDisposeReply(&reply);
}

// ---------------------------------------------------------------------------
// Open dialog.

struct FilterWatcher {
  std::vector<std::string> seen;
  std::vector<DescType> descTypes;
};

// Returns true for entries to show. Folders are accepted first, so the file part of the
// information, which shares its storage with the folder part, is read only for files. The name is
// narrowed from UTF-16 one unit at a time, which suits the ASCII names used here.
Boolean HideJpegs(AEDesc* item, void* info, NavCallBackUserData ud, NavFilterModes) {
  FilterWatcher* w = static_cast<FilterWatcher*>(ud);
  const NavFileOrFolderInfo* fi = static_cast<const NavFileOrFolderInfo*>(info);
  w->descTypes.push_back(item->descriptorType);
  FSRef ref;
  AEGetDescData(item, &ref, sizeof(ref));
  HFSUniStr255 name;
  FSGetCatalogInfo(&ref, kFSCatInfoNone, nullptr, &name, nullptr, nullptr);
  std::string n(name.unicode, name.unicode + name.length);
  w->seen.push_back(n);
  return fi->isFolder || fi->fileAndFolder.fileInfo.finderInfo.fdType != kJPEG;
}

// Goes through the whole life of a dialog: create, run, get the reply, dispose. The filter decides
// both which entries are shown and which scripted choices count, so b.jpg is dropped from the
// reply although the script names it.
TEST_F(NavigationTest, OpenDialogFiltersTheFolderAndAnswersTheChosenFiles) {
  Touch("a.tif", kTIFF, kTool);
  Touch("b.jpg", kJPEG, kTool);
  Touch("c.txt", kTEXT, kTool);
  // Given a type that the filter accepts, so its absence can only come from the leading dot.
  Touch(".hidden", kTIFF, kTool);
  std::filesystem::create_directory(Posix("Sub"));

  NavDialogCreationOptions options;
  ASSERT_EQ(noErr, NavGetDefaultDialogCreationOptions(&options));
  options.optionFlags |= kNavAllowMultipleFiles;
  options.message = CFStringCreateWithCString(nullptr, "Open \xC3\xA9", kCFStringEncodingUTF8);

  // Three chosen, one of which the filter hides: two come back, as
  // references unless another descriptor type was scripted.
  tbtest::QueueNavChoices({Posix("a.tif"), Posix("b.jpg"), Posix("c.txt")});
  FilterWatcher watcher;
  NavDialogRef dialog = nullptr;
  ASSERT_EQ(noErr, NavCreateGetFileDialog(&options, nullptr, nullptr, nullptr, HideJpegs, &watcher, &dialog));
  NavReplyRecord reply;
  // A reply exists only after the dialog has run, and a dialog runs once; breaking either rule
  // gives paramErr.
  EXPECT_EQ(paramErr, NavDialogGetReply(dialog, &reply));  // not run yet
  ASSERT_EQ(noErr, NavDialogRun(dialog));
  EXPECT_EQ(paramErr, NavDialogRun(dialog));
  ASSERT_EQ(noErr, NavDialogGetReply(dialog, &reply));
  ASSERT_TRUE(reply.validRecord);
  EXPECT_EQ(kNavUserActionOpen, NavDialogGetUserAction(dialog));
  SInt32 count = 0;
  ASSERT_EQ(noErr, AECountItems(&reply.selection, &count));
  ASSERT_EQ(2, count);
  std::vector<std::string> names;
  for (SInt32 i = 1; i <= count; ++i) {
    AEDesc item;
    // The wildcard reveals the stored type, a reference, before the same item is converted to a
    // spec to compare its name.
    ASSERT_EQ(noErr, AEGetNthDesc(&reply.selection, i, typeWildCard, nullptr, &item));
    EXPECT_EQ(typeFSRef, item.descriptorType);
    AEDisposeDesc(&item);
    FSSpec spec{};
    ASSERT_EQ(noErr, AEGetNthPtr(&reply.selection, i, typeFSS, nullptr, nullptr, &spec, sizeof(spec), nullptr));
    names.push_back(Name(spec));
  }
  EXPECT_EQ((std::vector<std::string>{"a.tif", "c.txt"}), names);
  NavDisposeReply(&reply);
  NavDialogDispose(dialog);
  CFRelease(options.message);

  // The filter saw every visible entry of the folder (the invisible one is
  // not offered), as references.
  const tbtest::NavDialogRecord& rec = tbtest::NavDialogLog().back();
  EXPECT_EQ((std::vector<std::string>{"Sub", "a.tif", "c.txt"}), rec.shownItems);
  EXPECT_EQ("Open \xC3\xA9", rec.message);
  for (DescType t : watcher.descTypes) EXPECT_EQ(typeFSRef, t);
  EXPECT_EQ(std::count(watcher.seen.begin(), watcher.seen.end(), ".hidden"), 0);
  // The start and terminate messages are logged even though no event callback was passed when
  // creating the dialog.
  EXPECT_EQ((std::vector<SInt32>{kNavCBStart, kNavCBTerminate}), rec.callbackMessages);
  EXPECT_EQ(mHandles, tbtest::LiveHandleCount());
}

// With several files disallowed and only 'TEXT' listed, a script naming two files must still yield
// one, c.txt. The second half reuses the same handle to check the bounds of the type list.
TEST_F(NavigationTest, OpenDialogTakesOneFileUnlessSeveralAreAllowedAndHonoursTheTypeList) {
  Touch("a.tif", kTIFF, kTool);
  Touch("c.txt", kTEXT, kTool);
  NavDialogCreationOptions options;
  NavGetDefaultDialogCreationOptions(&options);
  options.optionFlags &= ~NavDialogOptionFlags(kNavAllowMultipleFiles);

  // Type list naming only 'TEXT'.
  Handle types = NewHandleClear(12);
  NavTypeList* list = reinterpret_cast<NavTypeList*>(*types);
  list->osTypeCount = 1;
  const OSType text = kTEXT;
  // The list has an 8-byte header followed by the types, four bytes each, so 12 bytes hold exactly
  // one. The type is copied to offset 8 as raw bytes.
  std::memcpy(reinterpret_cast<char*>(*types) + 8, &text, 4);

  tbtest::NavScriptedReply scripted;
  scripted.paths = {Posix("c.txt"), Posix("a.tif")};
  // Overrides the reference form that replies have by default, so the item comes back stored as a
  // spec.
  scripted.itemType = typeFSS;
  tbtest::QueueNavReply(scripted);
  NavDialogRef dialog = nullptr;
  ASSERT_EQ(noErr, NavCreateGetFileDialog(&options, reinterpret_cast<NavTypeListHandle>(types), nullptr,
                                          nullptr, nullptr, nullptr, &dialog));
  ASSERT_EQ(noErr, NavDialogRun(dialog));
  NavReplyRecord reply;
  ASSERT_EQ(noErr, NavDialogGetReply(dialog, &reply));
  SInt32 count = 0;
  AECountItems(&reply.selection, &count);
  EXPECT_EQ(1, count);
  AEDesc item;
  ASSERT_EQ(noErr, AEGetNthDesc(&reply.selection, 1, typeWildCard, nullptr, &item));
  EXPECT_EQ(typeFSS, item.descriptorType);
  AEDisposeDesc(&item);
  NavDisposeReply(&reply);
  NavDialogDispose(dialog);
  EXPECT_EQ((std::vector<std::string>{"c.txt"}), tbtest::NavDialogLog().back().shownItems);
  EXPECT_TRUE(tbtest::NavDialogLog().back().hasTypeList);

  // A type list whose count runs past its handle is refused.
  list = reinterpret_cast<NavTypeList*>(*types);
  // The handle is dereferenced again first because its block may have moved during the dialog
  // calls. A count of 100 would need 8 + 400 bytes where the handle has 12, so creation fails and
  // dialog stays null.
  list->osTypeCount = 100;
  dialog = nullptr;
  EXPECT_EQ(paramErr, NavCreateGetFileDialog(&options, reinterpret_cast<NavTypeListHandle>(types), nullptr,
                                             nullptr, nullptr, nullptr, &dialog));
  EXPECT_EQ(nullptr, dialog);
  DisposeHandle(types);
  EXPECT_EQ(mHandles, tbtest::LiveHandleCount());
}

// Running the dialog returns noErr even when it is cancelled, unlike NavPutFile and
// NavChooseFolder, which return userCanceledErr. The outcome must be read from validRecord or from
// the user action.
TEST_F(NavigationTest, OpenDialogCancelledOrUnansweredGivesAReplyThatIsNotValid) {
  Touch("a.tif");
  tbtest::QueueNavCancel();
  tbtest::QueueNavChoice(Posix("missing.tif"));
  for (int i = 0; i < 3; ++i) {  // cancel, a file that is not there, none queued
    NavDialogRef dialog = nullptr;
    ASSERT_EQ(noErr, NavCreateGetFileDialog(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &dialog));
    EXPECT_EQ(noErr, NavDialogRun(dialog));
    NavReplyRecord reply;
    EXPECT_EQ(noErr, NavDialogGetReply(dialog, &reply)) << i;
    EXPECT_FALSE(reply.validRecord) << i;
    EXPECT_EQ(kNavUserActionCancel, NavDialogGetUserAction(dialog));
    NavDisposeReply(&reply);
    NavDialogDispose(dialog);
    EXPECT_TRUE(tbtest::NavDialogLog().back().cancelled);
  }
  // A disposed dialog is no longer a context.
  EXPECT_EQ(mHandles, tbtest::LiveHandleCount());
}

// A dialog is a valid context from creation to disposal, even if it never runs. Its edit name is
// empty here because no options supplied one. After disposal the old reference is refused, just as
// null is.
TEST_F(NavigationTest, CustomControlRefusesUnknownContextsAndSelectors) {
  NavDialogRef dialog = nullptr;
  ASSERT_EQ(noErr, NavCreateGetFileDialog(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &dialog));
  Str255 name;
  EXPECT_EQ(noErr, NavCustomControl(dialog, kNavCtlGetEditFileName, name));
  EXPECT_EQ(0, name[0]);
  EXPECT_EQ(paramErr, NavCustomControl(dialog, 99, name));
  NavMenuItemSpec item{};
  EXPECT_EQ(paramErr, NavCustomControl(dialog, kNavCtlSelectCustomType, &item));  // no such menu item
  NavDialogDispose(dialog);
  EXPECT_EQ(paramErr, NavCustomControl(dialog, kNavCtlGetEditFileName, name));
  EXPECT_EQ(paramErr, NavCustomControl(nullptr, kNavCtlGetEditFileName, name));
}

// The prefixes are case-sensitive, paths are separated by a bar, and a save needs a folder and a
// name, with an optional format number. Empty parts are rejected, as is a format that is not a
// number. Rejected text must leave the queue as it was.
TEST_F(NavigationTest, RepliesWrittenAsOnACommandLine) {
  struct Case {
    const char* text;
    bool accepted;
  };
  const Case cases[] = {
      {"cancel", true},           {"open:/a/b", true},      {"open:/a|/b|/c", true},
      {"save:/out|Name.tif", true}, {"save:/out|Name|2", true}, {"save:/out", false},
      {"save:/out|", false},      {"save:/out|n|x", false}, {"open:", false},
      {"open:/a||/b", false},     {"Cancel", false},        {"", false},
  };
  SInt32 queued = 0;
  for (const Case& c : cases) {
    EXPECT_EQ(c.accepted, tbtest::QueueNavReplyFromText(c.text)) << c.text;
    if (c.accepted) ++queued;
    EXPECT_EQ(queued, tbtest::QueuedNavReplies()) << c.text;
  }

  // The save form with an item, as a dialog sees it.
  tbtest::ResetNavKnobs();
  std::filesystem::create_directory(Posix("Out"));
  // The reset above discarded the five replies accepted from the table; otherwise the dialog below
  // would take the first of them, the cancel.
  ASSERT_TRUE(tbtest::QueueNavReplyFromText("save:" + Posix("Out") + "|Picked.jpg"));
  NavDialogOptions options;
  NavGetDefaultDialogOptions(&options);
  NavReplyRecord reply;
  ASSERT_EQ(noErr, NavPutFile(nullptr, &reply, &options, nullptr, kTEXT, kTool, nullptr));
  FSSpec file{};
  AEGetNthPtr(&reply.selection, 1, typeFSS, nullptr, nullptr, &file, sizeof(file), nullptr);
  EXPECT_EQ("Picked.jpg", Name(file));
  NavDisposeReply(&reply);
}

// The reset restores the default version, and since SetUp and TearDown both call it, a version set
// in one test does not reach another.
TEST_F(NavigationTest, LibraryVersionIsAKnob) {
  EXPECT_EQ(0x03008000u, NavLibraryVersion());
  tbtest::SetNavLibraryVersion(0x01100000);
  EXPECT_EQ(0x01100000u, NavLibraryVersion());
  tbtest::ResetNavKnobs();
  EXPECT_EQ(0x03008000u, NavLibraryVersion());
}

// ---------------------------------------------------------------------------
// Launch Services and the Alias Manager.

TEST_F(NavigationTest, LaunchServicesKnowsKindsTypesAndCreators) {
  Touch("doc.txt", kTEXT, kTool);
  Touch("bare");
  std::filesystem::create_directories(Posix("Tool.app/Contents"));
  // PkgInfo holds the four type characters followed directly by the four creator characters, so
  // "APPLZVG3" gives kAPPL and kTool.
  std::ofstream(Posix("Tool.app/Contents/PkgInfo")) << "APPLZVG3";
  // Left empty, so its name alone has to mark it as a package; the capital B shows that the
  // extension is matched without regard to case.
  std::filesystem::create_directory(Posix("Plug.Bundle"));
  std::filesystem::create_directory(Posix("Folder"));

  struct Case {
    const char* name;
    LSItemInfoFlags flags;
    OSType type;
    OSType creator;
  };
  const Case cases[] = {
      {"doc.txt", kLSItemInfoIsPlainFile, kTEXT, kTool},
      {"bare", kLSItemInfoIsPlainFile, kUnknownType, kUnknownType},
      {"Tool.app", kLSItemInfoIsContainer | kLSItemInfoIsPackage | kLSItemInfoIsApplication, kAPPL, kTool},
      {"Plug.Bundle", kLSItemInfoIsContainer | kLSItemInfoIsPackage, 0x424E444C, kUnknownType},
      {"Folder", kLSItemInfoIsContainer, 0, 0},
  };
  for (const Case& c : cases) {
    FSRef ref;
    ASSERT_EQ(noErr, FSPathMakeRef(reinterpret_cast<const UInt8*>(Posix(c.name).c_str()), &ref, nullptr));
    LSItemInfoRecord info;
    ASSERT_EQ(noErr, LSCopyItemInfoForRef(&ref, kLSRequestAllInfo, &info)) << c.name;
    EXPECT_EQ(c.flags, info.flags) << c.name;
    EXPECT_EQ(c.type, info.filetype) << c.name;
    EXPECT_EQ(c.creator, info.creator) << c.name;
    // The extension stays null even though all information was requested.
    EXPECT_EQ(nullptr, info.extension);
    // Only what was asked for is filled.
    ASSERT_EQ(noErr, LSCopyItemInfoForRef(&ref, kLSRequestBasicFlagsOnly, &info));
    EXPECT_EQ(c.flags, info.flags) << c.name;
    // The record is the one filled by the previous call, so a zero type for doc.txt shows that the
    // second call cleared the field instead of leaving the old value.
    EXPECT_EQ(0u, info.filetype) << c.name;
  }
  FSRef root;
  ASSERT_EQ(noErr, FSPathMakeRef(reinterpret_cast<const UInt8*>(mDir.c_str()), &root, nullptr));
  LSItemInfoRecord info;
  ASSERT_EQ(noErr, LSCopyItemInfoForRef(&root, kLSRequestBasicFlagsOnly, &info));
  // SetUp made this directory the volume root, hence the volume flag. Only that bit is tested;
  // others may be set as well.
  EXPECT_NE(0u, info.flags & kLSItemInfoIsVolume);

  FSRef bad{};
  EXPECT_NE(noErr, LSCopyItemInfoForRef(&bad, kLSRequestAllInfo, &info));
}

TEST_F(NavigationTest, TheAliasManagerMakesAndResolvesNothing) {
  Touch("f");
  const FSSpec spec = Spec("f");
  // Starts as an arbitrary non-null value that is never dereferenced, so finding null afterwards
  // proves that the failing call wrote its output.
  AliasHandle alias = reinterpret_cast<AliasHandle>(1);
  EXPECT_EQ(unimpErr, NewAlias(nullptr, &spec, &alias));
  EXPECT_EQ(nullptr, alias);
  Handle bytes = NewHandleClear(20);
  FSSpec target{};
  Boolean changed = false;
  EXPECT_EQ(unimpErr, ResolveAlias(nullptr, reinterpret_cast<AliasHandle>(bytes), &target, &changed));
  EXPECT_EQ(0, target.name[0]);
  // The size reported is that of the handle, 20 bytes, although its zeroed contents could not be
  // resolved. A null alias has size 0.
  EXPECT_EQ(20, GetAliasSize(reinterpret_cast<AliasHandle>(bytes)));
  EXPECT_EQ(0, GetAliasSize(nullptr));
  DisposeHandle(bytes);
  SInt32 response = 0;
  EXPECT_NE(noErr, Gestalt(gestaltAliasMgrAttr, &response));
}

}  // namespace
