/*
 * Runs the choose-folder, save and open dialogs and turns their replies into CFileSpec values. A
 * caller adds its formats first; each dialog method then notes the current resource file, checks
 * that the dialogs can run, sets options, runs the dialog and unpacks the reply. During the save
 * and open dialogs the static callbacks get the object as user data and work from its format list
 * and noted resource file. The selected format is a position shared by all objects: the save
 * dialog's callback changes it, and the caller reads it back afterwards. Platform objects are
 * released by scope guards, so an early return needs no clean-up of its own.
 */
#include "foundation/CFileServices.h"

#include <cstring>
#include <utility>

#include "foundation/DrawingGuards.h"
#include "foundation/StringUtils.h"
#include "foundation/UString.h"
#include "foundation/Utilities.h"
#include "toolbox/CoreFoundation.h"
#include "toolbox/LaunchServices.h"
#include "toolbox/Memory.h"
#include "toolbox/OSUtils.h"
#include "toolbox/Resources.h"

namespace {

constexpr OSType kAnyCreator = '****';
constexpr ResType kOpenResourceType = 'open';
constexpr ResourceIndex kOpenResourceIndex = 128;

// Runs a clean-up when the scope ends, also by an exception.
template <class F>
class ScopeExit {
public:
  explicit ScopeExit(F f) : mF(std::move(f)) {}
  // Runs during unwinding too, so the clean-up must not throw: an exception leaving a destructor
  // ends the program.
  ~ScopeExit() { mF(); }
  // A copy would run the same clean-up a second time, releasing a handle or descriptor twice.
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;

private:
  F mF;
};

// The Appearance Manager's version, 0 when it is absent.
SInt32 AppearanceManagerVersion() {
  SInt32 version = 0;
  if (Gestalt(gestaltAppearanceVersion, &version) != noErr) return 0;
  return version;
}

// The first byte is the length and the text follows without a closing zero: the bytes 3, 'a', 'b',
// 'c' give "abc".
std::string PascalToString(const unsigned char* p) {
  return std::string(reinterpret_cast<const char*>(p + 1), p[0]);
}

// The name of the item a dialog descriptor names ('fss ' or 'fsrf').
bool ItemName(const AEDesc* item, std::string* name) {
  // The name is written only on success, so a caller must look at the answer before using it.
  FSSpec spec;
  memclr(spec);
  if (item->descriptorType == typeFSS) {
    // The size must match exactly: a shorter descriptor would fill only part of the spec and still
    // report no error.
    if (AEGetDescDataSize(item) != Size(sizeof(FSSpec)) ||
        AEGetDescData(item, &spec, sizeof(spec)) != noErr)
      return false;
  } else {
    // Any type other than typeFSS is read as an FSRef, so the caller has to turn other descriptors
    // away first, as NavigationalFileFilter does.
    FSRef ref;
    if (AEGetDescDataSize(item) != Size(sizeof(FSRef)) || AEGetDescData(item, &ref, sizeof(ref)) != noErr ||
        FSGetCatalogInfo(&ref, kFSCatInfoNone, nullptr, nullptr, &spec, nullptr) != noErr)
      return false;
  }
  *name = PascalToString(spec.name);
  return true;
}

}  // namespace

// Because it outlives the object that set it, this position may lie beyond the end of another
// object's format list; PutFile and GetFile bring it into range before they use it.
SInt32 CFileServices::mSelectedFormat = 1;
// False until a save dialog has reported its first format-menu selection, and false again once the
// dialog ends. It separates the report made on opening from a choice by the user.
bool CFileServices::isInitialized = false;
CFileServices::EventHookProc CFileServices::sEventHook = nullptr;

bool NavServicesAvailable() { return true; }

// ---------------------------------------------------------------------------
// File entries.

CFileServices::FileEntry::FileEntry() : mType(0), mCreator(0) {}

CFileServices::FileEntry::FileEntry(UInt32 type, UInt32 creator, const std::string& extension,
                                    const std::string& description)
    : mType(type), mCreator(creator), mExtension(extension), mDescription(description) {}

CFileServices::FileEntry::FileEntry(const FileEntry& other) = default;

CFileServices::FileEntry& CFileServices::FileEntry::operator=(const FileEntry& other) = default;

// ---------------------------------------------------------------------------
// Filters and the selected format.

CFileServices::CFileServices() : mPreviews(false), mSavedResFile(0) {}

CFileServices::~CFileServices() = default;

void CFileServices::SetEventHook(EventHookProc hook) { sEventHook = hook; }

void CFileServices::AddFileFilter(UInt32 type, UInt32 creator, const std::string& description,
                                  const std::string& extension) {
  // Description and extension change places here: FileEntry takes the extension first. Both are
  // strings, so the compiler would not notice a mix-up.
  mFilters.push_back(FileEntry(type, creator, extension, description));
}

void CFileServices::SetSelectedFileFormat(UInt32 type) {
  // Set before the search so that an unknown type ends at 1. With entries 'TEXT' and 'PICT',
  // asking for 'PICT' gives 2; of two entries with the same type the earlier one is taken.
  mSelectedFormat = 1;
  for (size_t i = 0; i < mFilters.size(); ++i) {
    if (mFilters[i].mType == type) {
      mSelectedFormat = SInt32(i + 1);
      return;
    }
  }
}

void CFileServices::SetSelectedFileFormatIndex(SInt32 index) {
  // The lower bound comes first and the upper bound second, so an empty list ends at 0 and not at
  // 1. With three entries, -2 becomes 1 and 5 becomes 3.
  if (index <= 0) index = 1;
  const SInt32 count = SInt32(mFilters.size());
  if (index > count) index = count;
  mSelectedFormat = index;
}

CFileServices::FileEntry CFileServices::GetSelectedFileFormat() const {
  // Both bounds are needed: the position is 0 after clamping against an empty list, and may be too
  // large when it was set for a longer one. Position 3 with two entries gives the empty entry.
  if (mSelectedFormat < 1 || size_t(mSelectedFormat) > mFilters.size()) return FileEntry();
  return mFilters[size_t(mSelectedFormat) - 1];
}

bool CFileServices::DialogsAvailable() const {
  // The comparison is strict, so version 1.0 (0x100) is refused along with 0 for an absent
  // manager. The first library version to pass is 0x01100000, which is 1.1.
  return AppearanceManagerVersion() > 0x100 && NavServicesAvailable() &&
         NavLibraryVersion() > 0x010FFFFF;
}

// ---------------------------------------------------------------------------
// Dialogs.

bool CFileServices::GetFolder(CFileSpec& folder, const std::string& message) {
  CSavePort savePort;
  mSavedResFile = CurResFile();
  if (!DialogsAvailable()) return false;

  NavDialogOptions options;
  if (NavGetDefaultDialogOptions(&options) != noErr) return false;
  options.dialogOptionFlags &= ~NavDialogOptionFlags(kNavAllowMultipleFiles);
  UString(message).copy(options.message);

  // The folder given is where the dialog starts, when it exists.
  AEDesc location;
  // The descriptor starts as typeNull. It keeps that type when the folder does not exist, which is
  // how the call below knows to pass no starting place; disposing of it is harmless either way.
  AEInitializeDesc(&location);
  ScopeExit disposeLocation([&location] { AEDisposeDesc(&location); });
  if (folder.Exists()) {
    const FSSpec& spec = folder;
    AECreateDesc(typeFSS, &spec, sizeof(FSSpec), &location);
  }

  NavReplyRecord reply;
  memclr(reply);
  AEInitializeDesc(&reply.selection);
  ScopeExit disposeReply([&reply] { NavDisposeReply(&reply); });
  // The user data is null here, so NavigationalEventFilter passes events on but leaves the current
  // resource file alone.
  const OSErr err = NavChooseFolder(location.descriptorType == typeNull ? nullptr : &location, &reply,
                                    &options, NavigationalEventFilter, nullptr, nullptr);
  if (err != noErr || !reply.validRecord) return false;
  SInt32 count = 0;
  if (AECountItems(&reply.selection, &count) != noErr || count < 1) return false;
  FSSpec spec;
  memclr(spec);
  AEKeyword keyword;
  DescType type;
  Size size;
  if (AEGetNthPtr(&reply.selection, 1, typeFSS, &keyword, &type, &spec, sizeof(spec), &size) != noErr)
    return false;
  // The caller's folder is assigned only here, so a cancelled or failed dialog leaves it as it
  // was.
  folder = CFileSpec(spec);
  return true;
}

bool CFileServices::PutFile(CFileSpec& file, const std::string& message, const std::string& defaultName) {
  CSavePort savePort;
  mSavedResFile = CurResFile();
  if (!DialogsAvailable()) return false;
  // Brings the shared position into the range of this object's list, so that the entry read next
  // is one of its own whenever it has any.
  SetSelectedFileFormatIndex(mSelectedFormat);
  // This copy only supplies the starting type and creator. The format the user ends up with is in
  // mSelectedFormat, not here.
  const FileEntry selected = GetSelectedFileFormat();

  NavDialogOptions options;
  if (NavGetDefaultDialogOptions(&options) != noErr) return false;
  options.dialogOptionFlags |= kNavDontAutoTranslate | kNavDontAddTranslateItems;
  options.dialogOptionFlags &=
      ~NavDialogOptionFlags(kNavAllowStationery | kNavAllowPreviews | kNavAllowMultipleFiles);
  UString(message).copy(options.message);
  UString(defaultName).copy(options.savedFileName);

  // With a choice of formats the dialog gets a format menu, one record per
  // entry in list order.
  Handle menu = nullptr;
  // Captures the variable by reference because the handle is made later, and only for two or more
  // formats. The options merely borrow the handle, so it has to live until NavPutFile has
  // returned.
  ScopeExit disposeMenu([&menu] {
    if (menu != nullptr) DisposeHandle(menu);
  });
  if (mFilters.size() >= 2) {
    menu = NewHandleClear(Size(mFilters.size() * sizeof(NavMenuItemSpec)));
    if (menu == nullptr) return false;
    NavMenuItemSpec* items = reinterpret_cast<NavMenuItemSpec*>(*menu);
    for (size_t i = 0; i < mFilters.size(); ++i) {
      items[i].version = kNavMenuItemSpecVersion;
      items[i].menuCreator = mFilters[i].mCreator;
      // This type is the key back to the entry: the popup callback receives the menu item and
      // passes its type to SetSelectedFileFormat.
      items[i].menuType = mFilters[i].mType;
      UString(mFilters[i].mDescription).copy(items[i].menuItemName);
    }
    options.popupExtension = reinterpret_cast<NavMenuItemSpecArrayHandle>(menu);
  }

  // Navigation Services before 2.0 want the creator; later ones any creator.
  const OSType creator = NavLibraryVersion() < 0x02000000 ? selected.mCreator : kAnyCreator;
  NavReplyRecord reply;
  memclr(reply);
  AEInitializeDesc(&reply.selection);
  ScopeExit disposeReply([&reply] { NavDisposeReply(&reply); });
  // Passing this as user data gives the callback the format list and the noted resource file.
  OSErr err = NavPutFile(nullptr, &reply, &options, NavigationalSaveEventFilter, selected.mType, creator,
                         this);
  if (err != noErr || !reply.validRecord) return false;

  FSSpec spec;
  memclr(spec);
  AEKeyword keyword;
  DescType type;
  Size size;
  err = AEGetNthPtr(&reply.selection, 1, typeFSS, &keyword, &type, &spec, sizeof(spec), &size);
  // The file is set before the completion runs, so it may have changed even when the answer is
  // false; callers must go by the answer.
  if (err == noErr) file = CFileSpec(spec);
  // Cleared so that the completion call does not translate the file.
  reply.translationNeeded = false;
  const OSErr completeErr = NavCompleteSave(&reply, kNavTranslateInPlace);
  // A reply whose file could not be had is no success, whatever the
  // completion answers.
  if (err == noErr) err = completeErr;
  return err == noErr;
}

bool CFileServices::GetFile(std::vector<CFileSpec>& files, const std::string& message, bool allowMultiple) {
  files.clear();
  CSavePort savePort;
  mSavedResFile = CurResFile();
  if (!DialogsAvailable()) return false;
  SetSelectedFileFormatIndex(mSelectedFormat);

  NavDialogCreationOptions options;
  if (NavGetDefaultDialogCreationOptions(&options) != noErr) return false;
  // The message bytes are taken as Mac Roman. The result may be null, which the guard below allows
  // for.
  CFStringRef text = CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>(message.data()),
                                             CFIndex(message.size()), kCFStringEncodingMacRoman, false);
  ScopeExit releaseText([text] {
    if (text != nullptr) CFRelease(text);
  });
  // The options hold the string without owning it; the guard above releases it after the dialog is
  // gone.
  options.message = text;
  options.optionFlags |= kNavSelectDefaultLocation | kNavDontAutoTranslate;
  if (allowMultiple)
    options.optionFlags |= kNavAllowMultipleFiles;
  else
    options.optionFlags &= ~NavDialogOptionFlags(kNavAllowMultipleFiles);
  options.optionFlags &= ~NavDialogOptionFlags(kNavAllowStationery);
  if (!mPreviews) options.optionFlags &= ~NavDialogOptionFlags(kNavAllowPreviews);
  options.optionFlags |= kNavSupportPackages;

  // The file types the module opens, when its resource file names them.
  Handle typeList = Get1IndResource(kOpenResourceType, kOpenResourceIndex);
  ScopeExit releaseTypeList([typeList] {
    if (typeList != nullptr) ReleaseResource(typeList);
  });

  NavDialogRef dialog = nullptr;
  // Guards run in reverse order of declaration: the reply goes first, then the dialog, then the
  // type list and the message it was created with.
  ScopeExit disposeDialog([&dialog] {
    if (dialog != nullptr) NavDialogDispose(dialog);
  });
  NavReplyRecord reply;
  memclr(reply);
  AEInitializeDesc(&reply.selection);
  ScopeExit disposeReply([&reply] { NavDisposeReply(&reply); });

  OSStatus err = NavCreateGetFileDialog(&options, reinterpret_cast<NavTypeListHandle>(typeList),
                                        NavigationalEventFilter, nullptr, NavigationalFileFilter, this,
                                        &dialog);
  // Each step runs only if the one before it succeeded, so err holds the first failure and no null
  // dialog is run.
  if (err == noErr) err = NavDialogRun(dialog);
  if (err == noErr) err = NavDialogGetReply(dialog, &reply);
  // An invalid reply without an error means that nothing was chosen: the answer is true and files
  // stays empty.
  if (err != noErr || !reply.validRecord) return err == noErr;

  SInt32 count = 0;
  err = AECountItems(&reply.selection, &count);
  // Apple event lists count from 1. The loop stops at the first error, and items already added
  // stay: a failure on the third leaves two in files while the answer is false.
  for (SInt32 i = 1; err == noErr && i <= count; ++i) {
    AEKeyword keyword;
    AEDesc item;
    // The wild card keeps each item in its own type, so the branches below can take an FSRef or an
    // FSSpec as it comes.
    err = AEGetNthDesc(&reply.selection, i, typeWildCard, &keyword, &item);
    if (err != noErr) break;
    // Declared inside the loop so that each item is disposed of before the next is fetched.
    ScopeExit disposeItem([&item] { AEDisposeDesc(&item); });
    if (item.descriptorType == typeFSRef) {
      FSRef ref;
      // A size mismatch is turned into an error, which ends the loop, so that a partly filled
      // reference is never added.
      err = AEGetDescDataSize(&item) == Size(sizeof(ref)) ? AEGetDescData(&item, &ref, sizeof(ref))
                                                          : OSErr(errAECoercionFail);
      if (err == noErr) files.push_back(CFileSpec(ref));
    } else if (item.descriptorType == typeFSS) {
      FSSpec spec;
      err = AEGetDescDataSize(&item) == Size(sizeof(spec)) ? AEGetDescData(&item, &spec, sizeof(spec))
                                                           : OSErr(errAECoercionFail);
      if (err == noErr) files.push_back(CFileSpec(spec));
    } else {
      // An item the module cannot name: tell the user, add nothing.
      SysBeep(1);
      SysBeep(1);
      SysBeep(1);
    }
  }
  // An item skipped with a beep is not an error, so true can come with fewer files than were
  // chosen, or with none.
  return err == noErr;
}

bool CFileServices::GetFile(CFileSpec& file, const std::string& message) {
  std::vector<CFileSpec> files;
  // The list has to be checked as well, because the other GetFile answers true for a cancelled
  // dialog.
  if (!GetFile(files, message, false) || files.empty()) return false;
  file = files.front();
  return true;
}

// ---------------------------------------------------------------------------
// Extensions.

bool CFileServices::UpdateFileExtension(std::string& name, const std::string& extension) {
  const std::string current = util::ExtractExtension(name);
  if (extension.empty()) {
    if (name.empty()) return false;
    if (!current.empty()) {
      // The extra 1 takes the dot as well: "report.txt" has 10 characters and an extension of 3,
      // so it is cut at 6 and leaves "report".
      name.erase(name.size() - current.size() - 1);
      return true;
    }
    // A name ending in a bare dot has no extension but still loses the dot: "report." becomes
    // "report".
    if (name.back() == '.') {
      name.pop_back();
      return true;
    }
    return false;
  }
  if (current.empty()) {
    // A dot already at the end is reused, so "report" and "report." both become "report.txt".
    if (name.empty() || name.back() != '.') name += '.';
    name += extension;
    return true;
  }
  // A difference in case alone is no change: "A.TXT" keeps its spelling when the extension is
  // "txt".
  if (util::NoCaseEq(current, extension)) return false;
  // Only the part after the dot is replaced: for "photo.jpeg" and "tif", 10 - 4 = 6, so the four
  // characters from position 6 give way and the result is "photo.tif".
  name.replace(name.size() - current.size(), current.size(), extension);
  return true;
}

// ---------------------------------------------------------------------------
// Callbacks.

void CFileServices::PassEvent(NavCBRecPtr parms) {
  if (sEventHook == nullptr || parms == nullptr) return;
  // The router requires a byte to write to; what it leaves there is not used.
  unsigned char scratch = 0;
  sEventHook(parms->eventData.eventDataParms.event, &scratch);
}

void CFileServices::NavigationalEventFilter(NavEventCallbackMessage message, NavCBRecPtr parms,
                                            void* userData) {
  try {
    CSavePort savePort;
    CSaveResFile saveResFile;
    // GetFolder passes no object, in which case there is no noted resource file to switch to.
    if (userData != nullptr) saveResFile.Use(static_cast<CFileServices*>(userData)->mSavedResFile);
    if (message == kNavCBEvent) PassEvent(parms);
  } catch (...) {
    // Nothing may cross back into Navigation Services.
  }
}

void CFileServices::NavigationalSaveEventFilter(NavEventCallbackMessage message, NavCBRecPtr parms,
                                                void* userData) {
  try {
    CFileServices* self = static_cast<CFileServices*>(userData);
    CSavePort savePort;
    CSaveResFile saveResFile;
    if (self != nullptr) saveResFile.Use(self->mSavedResFile);
    // The messages build on each other: the start preselects a format, the first popup selection
    // sets isInitialized, later selections change the format, and the end clears the flag for the
    // next dialog.
    switch (message) {
      case kNavCBEvent:
        PassEvent(parms);
        break;
      case kNavCBStart:
        if (self != nullptr && parms != nullptr) {
          // Preselect the selected format in the format menu.
          const FileEntry selected = self->GetSelectedFileFormat();
          NavMenuItemSpec item;
          std::memset(&item, 0, sizeof(item));
          item.version = kNavMenuItemSpecVersion;
          item.menuType = selected.mType;
          item.menuCreator = selected.mCreator;
          UString(selected.mDescription).copy(item.menuItemName);
          NavCustomControl(parms->context, kNavCtlSelectCustomType, &item);
        }
        break;
      case kNavCBTerminate:
        isInitialized = false;
        break;
      case kNavCBPopupMenuSelect: {
        if (parms == nullptr || self == nullptr || parms->eventData.eventDataParms.param == nullptr) break;
        const NavMenuItemSpec* item = static_cast<const NavMenuItemSpec*>(parms->eventData.eventDataParms.param);
        // The selection reported as the dialog opens is the preselected
        // format: it changes nothing.
        if (isInitialized) self->SetSelectedFileFormat(item->menuType);
        Str255 field;
        // An empty name beforehand means that a failed read of the edit field is treated as no
        // name, and the field is then left alone.
        field[0] = 0;
        NavCustomControl(parms->context, kNavCtlGetEditFileName, field);
        std::string name = PascalToString(field);
        if (!name.empty()) {
          // Read after the selection was applied, so this is the extension of the newly chosen
          // format.
          const std::string extension = self->GetSelectedFileFormat().mExtension;
          if (UpdateFileExtension(name, extension)) {
            UString(name).copy(field);
            NavCustomControl(parms->context, kNavCtlSetEditFileName, field);
            // Read back from the field so that the selection below is measured on the text the
            // dialog was given.
            name = PascalToString(field);
          }
          // Select the part of the name before the extension.
          ControlEditTextSelectionRec selection;
          selection.selStart = 0;
          // For "report.txt" the end is 10 - 3 - 1 = 6, which selects "report". Without an
          // extension the whole name is selected, and a negative end is raised to 0.
          const SInt32 end = extension.empty() ? SInt32(name.size())
                                               : SInt32(name.size()) - SInt32(extension.size()) - 1;
          selection.selEnd = SInt16(end < 0 ? 0 : end);
          NavCustomControl(parms->context, kNavCtlSelectEditFileName, &selection);
        }
        // Set even when the name was empty, so that the next selection counts as the user's
        // choice.
        isInitialized = true;
        break;
      }
      default:
        break;
    }
  } catch (...) {
    // Nothing may cross back into Navigation Services.
  }
}

Boolean CFileServices::NavigationalFileFilter(AEDesc* item, void* info, void* userData,
                                              NavFilterModes /*mode*/) {
  try {
    const CFileServices* self = static_cast<const CFileServices*>(userData);
    // True means that the item is shown. Without formats there is nothing to filter by, and in the
    // doubtful cases below the item is shown too.
    if (self == nullptr || self->mFilters.empty()) return true;
    CSaveResFile saveResFile(self->mSavedResFile);
    if (item == nullptr || info == nullptr) return true;
    if (item->descriptorType != typeFSS && item->descriptorType != typeFSRef) return true;
    const NavFileOrFolderInfo* itemInfo = static_cast<const NavFileOrFolderInfo*>(info);

    UInt32 type = 0;
    UInt32 creator = 0;
    if (itemInfo->isFolder) {
      // A package is offered like a file, with the type and creator Launch
      // Services gives it; any other folder is shown so it can be opened.
      if (item->descriptorType != typeFSRef) return true;
      FSRef ref;
      if (AEGetDescDataSize(item) != Size(sizeof(ref)) || AEGetDescData(item, &ref, sizeof(ref)) != noErr)
        return true;
      LSItemInfoRecord ls;
      const OSStatus err = LSCopyItemInfoForRef(&ref, kLSRequestTypeCreator | kLSRequestBasicFlagsOnly, &ls);
      if (err != noErr) {
        LOGPROC("LSCopyItemInfoForRef returned error %d", err);
        // Without an answer from Launch Services the folder cannot be told from a package, so it
        // goes through the format check with the Finder type and creator the dialog supplied.
        type = itemInfo->fileAndFolder.folderInfo.folderType;
        creator = itemInfo->fileAndFolder.folderInfo.folderCreator;
      } else if (ls.flags & kLSItemInfoIsPackage) {
        type = ls.filetype;
        creator = ls.creator;
      } else {
        return true;
      }
    } else {
      type = itemInfo->fileAndFolder.fileInfo.finderInfo.fdType;
      creator = itemInfo->fileAndFolder.fileInfo.finderInfo.fdCreator;
    }

    std::string name;
    // An item whose name cannot be read gets an empty extension, which matches no entry; its type
    // and creator can still match.
    const std::string extension = ItemName(item, &name) ? util::ExtractExtension(name) : std::string();
    // One matching entry is enough, so adding an entry can only widen what is shown.
    for (const FileEntry& entry : self->mFilters) {
      // Type 0 and creator 0 both stand for any: an entry of neither (and
      // no extension) is the "all files" entry and shows everything.
      if (entry.mType == 0 && entry.mCreator == 0 && entry.mExtension.empty()) return true;
      if (type == entry.mType && entry.mCreator == 0) return true;
      // An entry with type 'TEXT' and creator 'abcd' shows only that pair through this test, while
      // an entry with type 0 and creator 'abcd' shows everything of that creator.
      if (creator == entry.mCreator && (entry.mType == 0 || entry.mType == type)) return true;
      // The extension suffices by itself, so a file with a foreign or absent type and creator is
      // still offered when its name fits.
      if (!entry.mExtension.empty() && util::NoCaseEq(entry.mExtension, extension)) return true;
    }
    return false;
  } catch (...) {
    // After a failure the item is shown, since hiding it would keep the user from choosing it; the
    // exception itself must not reach the dialog.
    return true;
  }
}
