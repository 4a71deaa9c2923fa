/*
 * Edits a working copy of the module's preferences and installs it on confirmation. InitSelf
 * copies the record and sets the items from it; ListenToMessage then writes pop-up and checkbox
 * changes straight into the copy, while the two resolutions are read from their fields only in
 * Verify. A new colour mode also refills the profile pop-up and limits the image types. Verify
 * stores the copy in the module's record and rebuilds the image if a setting that affects it has
 * changed. Cancelling needs no undo, because until then only the copy has been altered.
 */
#include "module/ui/CPrefsDialog.h"

#include <set>
#include <string>
#include <vector>

#include "colour/ProfileCatalog.h"
#include "dialogs/CButtons.h"
#include "dialogs/CDialogBoss.h"
#include "dialogs/CPopUpMenu.h"
#include "dialogs/CTextEdit.h"
#include "dialogs/EventDispatcher.h"
#include "foundation/CFileServices.h"
#include "foundation/CFileSpec.h"
#include "foundation/FileHelpers.h"
#include "foundation/Utilities.h"
#include "host/QZCall.h"
#include "module/KelvaneObj.h"
#include "toolbox/CoreFoundation.h"
#include "toolbox/Files.h"
#include "toolbox/LaunchServices.h"
#include "toolbox/OSUtils.h"

namespace {

constexpr SInt32 kModuleStrings = 20000;
constexpr SInt32 kTitleStrings = 20200;
constexpr SInt32 kLocationPrompt = 4;
constexpr SInt32 kCreatorPrompt = 17;
constexpr SInt32 kDefaultProfilePrefix = 19;
constexpr SInt32 kPreferencesTitle = 9;
// Location method 2: the folder chosen in this dialog.
constexpr SInt32 kChosenFolderMethod = 2;
// Colour matching can list profiles from this version on (above 0x260).
constexpr SInt32 kProfileListingVersion = 0x260;

// Image types as the record holds them (codes as they lie in memory), by
// pop-up item.
const UInt32 kImageTypes[] = {
    TSysType(UInt32('TIFF')), TSysType(UInt32('..CT')), TSysType(UInt32('TIF2')), TSysType(UInt32('JPGL')),
    TSysType(UInt32('JPGM')), TSysType(UInt32('JPGH')), TSysType(UInt32('PICT')),
};
constexpr SInt32 kImageTypeCount = SInt32(sizeof(kImageTypes) / sizeof(kImageTypes[0]));
constexpr SInt32 kFirstJPEGItem = 4;
constexpr SInt32 kLastJPEGItem = 6;

KelvaneObj* Obj() { return KelvaneObj::GetKelvaneObj(); }

std::string String(SInt32 list, SInt32 index) {
  KelvaneObj* obj = Obj();
  return obj != nullptr ? obj->GetStringByIndex(list, index) : std::string();
}

// Null both when the dialog has no such item and when the item is of another class, so one test by
// the caller covers both cases.
template <class T>
T* Item(const CDialogRef& dialog, SInt32 id) {
  return dynamic_cast<T*>(dialog.GetItem(id));
}

void Listen(CDialogRef& dialog, SInt32 id) {
  if (CDialogItemRef* item = dialog.GetItem(id)) item->AddListener(&dialog);
}

void EnableItem(CDialogRef& dialog, SInt32 id, bool on) {
  if (CDialogItemRef* item = dialog.GetItem(id)) item->Enable(on ? 1 : 0);
}

// Both Gestalt calls must succeed, bit 0 of the attributes must be set, and the version must be
// above the limit: 0x260 itself fails, 0x261 passes.
bool CanListProfiles() {
  SInt32 attributes = 0, version = 0;
  if (Gestalt('cmta', &attributes) != noErr || (attributes & 1) == 0) return false;
  return Gestalt('cmtc', &version) == noErr && version > kProfileListingVersion;
}

// The display name of an application as a Mac Roman text; empty when it
// cannot be had.
std::string DisplayName(const CFileSpec& file) {
  FSRef ref;
  // Launch Services wants an FSRef, so the file specification is converted first; a file that
  // cannot be converted has no display name.
  if (FSpMakeFSRef(file, &ref) != noErr) return std::string();
  CFStringRef name = nullptr;
  if (LSCopyDisplayNameForRef(&ref, &name) != noErr || name == nullptr) return std::string();
  char buffer[256] = {};
  // The conversion fails when the name has characters outside Mac Roman or does not fit the buffer
  // with its terminating zero, that is, above 255 bytes. The result is then empty rather than cut
  // short.
  const bool converted = CFStringGetCString(name, buffer, sizeof(buffer), kCFStringEncodingMacRoman);
  // The Copy call handed over ownership of the string, so it is released here whether or not the
  // conversion worked.
  CFRelease(name);
  return converted ? std::string(buffer) : std::string();
}

}  // namespace

CPrefsDialog::CPrefsDialog(LStream* stream) : CDialogRef(stream), mPreferences() {}
CPrefsDialog::~CPrefsDialog() = default;

// Pop-up items count from 1 and the table from 0: item 7 gives kImageTypes[6], the PICT entry.
// Items 0 and 8 are out of range and give the first entry.
UInt32 CPrefsDialog::ImageTypeOfItem(SInt32 item) {
  if (item < 1 || item > kImageTypeCount) return kImageTypes[0];
  return kImageTypes[item - 1];
}

// The inverse of ImageTypeOfItem for the types in the table. A type that is not there shows as
// item 1, so the pop-up has a valid item even for an unfamiliar stored code.
SInt32 CPrefsDialog::ItemOfImageType(UInt32 type) {
  for (SInt32 i = 0; i < kImageTypeCount; ++i)
    if (kImageTypes[i] == type) return i + 1;
  return 1;
}

// The record is copied before any item is filled, because the items and BuildProfileMenu all read
// the working copy. Most items are optional: one the dialog lacks is passed over.
void CPrefsDialog::InitSelf() {
  SetDefaultItem(GetItem(kOKItem));
  SetCancelItem(GetItem(kCancelItem));
  if (CDialogBoss* boss = GetDialogBoss()) boss->SetTitle(String(kTitleStrings, kPreferencesTitle));
  // An assignment by value, so later edits do not touch the module's own record. Without a module
  // object the copy keeps its initial values.
  if (KelvaneObj* obj = Obj()) mPreferences = obj->GetPreferences();

  // Colour mode: bitmap and grey show as greyscale, CMYK as CMYK, anything
  // else as RGB; the stored mode stays as it is until the user picks one.
  const SInt32 mode = mPreferences.GetPixelMode();
  if (auto* modes = Item<CListPopUp>(*this, kModeItem)) {
    modes->AddListener(this);
    SInt32 item = kRGBModeItem;
    PixelMode profiles = kImageModeRGBColor;
    if (mode == kImageModeBitmap || mode == kImageModeGrayScale) {
      item = kGreyModeItem;
      profiles = kImageModeGrayScale;
    } else if (mode == kImageModeCMYKColor) {
      item = kCMYKModeItem;
      profiles = kImageModeCMYKColor;
    }
    modes->SetValue(item);
    // The menu is built for the mode shown, not the stored one: a bitmap preference lists
    // greyscale profiles.
    BuildProfileMenu(profiles);
  }
  Listen(*this, kProfileItem);
  Listen(*this, kLocationButtonItem);
  Listen(*this, kCreatorButtonItem);

  if (CDialogItemRef* box = GetItem(kAntiAliasItem)) {
    box->SetValue(mPreferences.GetAntiAlias() ? 1 : 0);
    box->AddListener(this);
  }
  if (CDialogItemRef* box = GetItem(kEmbedProfileItem)) {
    box->SetValue(mPreferences.GetEmbedProfile() ? 1 : 0);
    box->AddListener(this);
  }
  if (CDialogItemRef* box = GetItem(kIncludeFramesItem)) {
    box->SetValue(mPreferences.GetIncludeFrames() ? 1 : 0);
    // Offered only when Option is held as the dialog opens.
    CTrackerRef tracker;
    EventDispatcher::GetTrackerRef(tracker);
    // The value is set in either case, but a hidden box gets no listener, so the stored flag goes
    // through the dialog unchanged.
    if (tracker.IsMacOptionKeyDown()) box->AddListener(this);
    else box->Hide();
  }

  if (auto* types = Item<CListPopUp>(*this, kImageTypeItem)) {
    types->AddListener(this);
    const bool cmyk = mode == kImageModeCMYKColor;
    if (cmyk) types->EnableItem(kPICTTypeItem, false);
    SInt32 item = ItemOfImageType(mPreferences.GetImageType());
    if (item == kPICTTypeItem && cmyk) item = 1;
    types->SetValue(item);
    KelvaneObj* obj = Obj();
    // Items 4 to 6, the JPEG types, stay in the menu but cannot be chosen unless the module
    // reports its JPEG support. A missing module object counts as no support.
    if (obj == nullptr || !obj->HasZelvoJPEGQZ())
      for (SInt32 i = kFirstJPEGItem; i <= kLastJPEGItem; ++i) types->EnableItem(i, false);
  }

  if (auto* creator = Item<CTextStatic>(*this, kCreatorNameItem)) {
    creator->SetTextEllipsis(true);
    creator->SetFontAttribute(kYORMLabelFont);
    creator->SetText(mPreferences.GetCreatorName());
  }
  if (auto* path = Item<CTextStatic>(*this, kLocationPathItem)) {
    path->SetTextEllipsis(true);
    path->SetFontAttribute(kYORMLabelFont);
  }
  if (CDialogItemRef* methods = GetItem(kLocationMethodItem)) {
    methods->AddListener(this);
    methods->SetValue(mPreferences.GetLocationMethod());
  }
  ShowLocation(mPreferences.GetLocationMethod() == kChosenFolderMethod);

  if (auto* preview = Item<CTextEdit>(*this, kPreviewResolutionItem)) {
    preview->SetUnits(100);
    preview->SetRange(kMinResolution, kMaxResolution);
    preview->SetTextValue(mPreferences.GetPreviewResolution());
    preview->AddListener(this);
    // The preview resolution starts as the target with its text selected, so typing replaces the
    // value at once.
    SetTarget(preview, true);
    preview->SelectAll();
  }
  if (auto* output = Item<CTextEdit>(*this, kOutputResolutionItem)) {
    output->SetUnits(100);
    output->SetRange(kMinResolution, kMaxResolution);
    output->SetTextValue(mPreferences.GetOutputResolution());
    output->AddListener(this);
  }
}

// Only method 2 shows a path and enables the label, button and path items. The folder itself stays
// in the working copy, so switching to another method and back shows the same path again.
void CPrefsDialog::ShowLocation(bool chosenFolder) {
  if (CDialogItemRef* path = GetItem(kLocationPathItem))
    path->SetText(chosenFolder ? mPreferences.GetLocationSpec().GetFullPath() : std::string());
  for (SInt32 id : {kLocationLabelItem, kLocationButtonItem, kLocationPathItem}) EnableItem(*this, id, chosenFolder);
}

// Brings the settings that depend on the colour mode into line with it. An item outside the three
// known ones changes nothing.
void CPrefsDialog::ModeChosen(SInt32 item) {
  PixelMode mode;
  switch (item) {
    case kRGBModeItem: mode = kImageModeRGBColor; break;
    case kCMYKModeItem: mode = kImageModeCMYKColor; break;
    case kGreyModeItem: mode = kImageModeGrayScale; break;
    default: return;
  }
  mPreferences.SetPixelMode(mode);
  // The old profile may not exist for the new mode, so the name is taken from what the refilled
  // pop-up now shows. Where profiles cannot be listed, the stored name is kept.
  if (BuildProfileMenu(mode)) {
    if (auto* profiles = Item<CListPopUp>(*this, kProfileItem))
      mPreferences.SetProfileName(profiles->GetItemText(profiles->GetValue()));
  }
  auto* types = Item<CListPopUp>(*this, kImageTypeItem);
  if (types == nullptr) return;
  if (mode == kImageModeCMYKColor) {
    types->EnableItem(kPICTTypeItem, false);
    // CMYK excludes PICT, so a working copy set to PICT moves to the first type, in the record and
    // in the pop-up alike. Other types are kept, and going back to RGB or grey does not restore
    // PICT.
    if (mPreferences.GetImageType() == ImageTypeOfItem(kPICTTypeItem)) {
      mPreferences.SetImageType(ImageTypeOfItem(1));
      types->SetValue(1);
    }
  } else {
    types->EnableItem(kPICTTypeItem, true);
  }
}

// Each hit changes only the working copy. The resolution fields also send their messages here but
// fall to the default case, since Verify reads them when the user confirms.
void CPrefsDialog::ListenToMessage(SInt32 message, void* parameter) {
  if (message != kYORMItemHitMessage || parameter == nullptr) return;
  auto* item = static_cast<CDialogItemRef*>(parameter);
  switch (item->GetItemID()) {
    case kModeItem: ModeChosen(item->GetValue()); break;
    case kProfileItem:
      // A disabled pop-up offers no real choice, so the stored profile name is not overwritten
      // from it.
      if (item->IsEnabled()) {
        if (auto* profiles = dynamic_cast<CListPopUp*>(item))
          mPreferences.SetProfileName(profiles->GetItemText(profiles->GetValue()));
      }
      break;
    case kImageTypeItem: mPreferences.SetImageType(ImageTypeOfItem(item->GetValue())); break;
    case kCreatorButtonItem: SelectImageCreator(); break;
    case kLocationMethodItem:
      mPreferences.SetLocationMethod(item->GetValue());
      ShowLocation(mPreferences.GetLocationMethod() == kChosenFolderMethod);
      break;
    case kLocationButtonItem: SelectImageLocation(); break;
    case kEmbedProfileItem: mPreferences.SetEmbedProfile(item->GetValue() != 0); break;
    case kAntiAliasItem: mPreferences.SetAntiAlias(item->GetValue() != 0); break;
    case kIncludeFramesItem: mPreferences.SetIncludeFrames(item->GetValue() != 0); break;
    default: break;
  }
}

// The result tells whether the system can list profiles, not whether any were found: true also
// comes back when the pop-up is missing, when the catalogue is empty, and when reading it throws.
bool CPrefsDialog::BuildProfileMenu(PixelMode mode) const {
  if (!CanListProfiles()) {
    if (CDialogItemRef* label = GetItem(kProfileLabelItem)) label->Enable(0);
    if (CDialogItemRef* profiles = GetItem(kProfileItem)) profiles->Enable(0);
    return false;
  }
  auto* profiles = Item<CListPopUp>(*this, kProfileItem);
  if (profiles == nullptr) return true;
  profiles->Hide();
  try {
    CProfileCatalog catalog(mode, nullptr, false);
    // The old items are removed only once the new catalogue is known to hold something; an empty
    // one leaves the menu as it was.
    if (catalog.size() > 0) {
      profiles->RemoveAllItems();
      // The set drops repeated names and puts the rest in order by character code, so the menu
      // order does not follow the catalogue's.
      std::set<std::string> names;
      for (SInt32 i = 0; i < catalog.size(); ++i) {
        std::string name;
        catalog.GetProfileNameByIndex(i, name);
        names.insert(name);
      }
      for (const std::string& name : names) profiles->AppendItem(name);
    }
    if (profiles->CountItems() > 0) {
      // Items count from 1, and 0 means the name was not found. The choice goes from the stored
      // name to the catalogue's default, then to the first item; the prefix search is used only
      // when the catalogue names no default.
      SInt32 item = profiles->FindItem(mPreferences.GetProfileName(), 1);
      if (item == 0) {
        std::string fallback;
        catalog.GetDefaultProfile(fallback);
        if (fallback.empty()) {
          // The first profile whose name begins with the usual prefix.
          const std::string prefix = String(kModuleStrings, kDefaultProfilePrefix);
          item = 1;
          for (SInt32 i = 1; i <= profiles->CountItems(); ++i) {
            // An empty prefix matches every name, so the loop then stops at item 1, which is also
            // the result when nothing matches.
            if (profiles->GetItemText(i).compare(0, prefix.size(), prefix) == 0) {
              item = i;
              break;
            }
          }
        } else {
          item = profiles->FindItem(fallback, 1);
          if (item == 0) item = 1;
        }
      }
      profiles->CheckItem(item, true);
    }
  } catch (const std::exception&) {
    // What the pop-up holds by now stays.
  }
  if (profiles->CountItems() == 0) {
    profiles->SetValue(1);
    profiles->Enable(0);
  }
  // A caught exception also arrives here, so the pop-up hidden before the rebuild is shown again
  // either way.
  profiles->Show();
  return true;
}

// Cancelling the file dialog, or picking an application without a creator code, leaves the earlier
// creator and its name in place.
void CPrefsDialog::SelectImageCreator() {
  CFileServices files;
  files.AddFileFilter('APPL', 0, std::string(), std::string());
  CFileSpec application;
  if (!files.GetFile(application, String(kModuleStrings, kCreatorPrompt))) return;
  UInt32 creator = 0;
  if (application.GetFileCreator(creator) != noErr || creator == 0) {
    SysBeep(1);
    return;
  }
  mPreferences.SetImageCreator(creator);
  // The creator code is kept even if no display name can be had; the name is then empty, and the
  // item shows nothing.
  mPreferences.SetCreatorName(DisplayName(application));
  if (CDialogItemRef* name = GetItem(kCreatorNameItem)) name->SetText(mPreferences.GetCreatorName());
}

void CPrefsDialog::SelectImageLocation() {
  CFileServices files;
  const std::string prompt = String(kModuleStrings, kLocationPrompt);
  CFileSpec folder;
  // Asks again until the chosen folder exists or the user cancels. Only an existing folder reaches
  // the working copy.
  do {
    if (!files.GetFolder(folder, prompt)) return;
  } while (!util::FolderExists(folder));
  mPreferences.SetLocationSpec(folder);
  if (CDialogItemRef* path = GetItem(kLocationPathItem)) path->SetText(folder.GetFullPath());
}

// Works in three steps: read and check both resolutions, hide the dialog, then install the copy
// and rebuild if needed. A rejected field stops at the first step with false, before the module's
// record is touched.
bool CPrefsDialog::Verify() {
  try {
    for (SInt32 id : {kPreviewResolutionItem, kOutputResolutionItem}) {
      auto* field = Item<CTextEdit>(*this, id);
      if (field == nullptr) continue;
      field->Verify();
      double value = 0;
      field->GetTextValue(value);
      // The fraction is cut off, not rounded: 72.9 is stored as 72.
      const SInt32 dpi = SInt32(value);
      if (id == kPreviewResolutionItem) mPreferences.SetPreviewResolution(dpi);
      else mPreferences.SetOutputResolution(dpi);
    }
  } catch (const CTextEditError& error) {
    QZCall<qzslot::error14_showmessage>(SInt16(error.GetError()));
    // The error carries the number of the item it came from, so the faulty field becomes the
    // target with its text selected, ready to be retyped.
    if (auto* field = Item<CTextEdit>(*this, error.GetItemID())) {
      SetTarget(field, false);
      field->SelectAll();
    }
    return false;
  }
  if (CDialogBoss* boss = GetDialogBoss()) boss->Hide();
  KelvaneObj* obj = Obj();
  if (obj == nullptr) return true;
  // A reference to the module's own record: assigning through it is what installs the new
  // settings.
  Preferences& installed = obj->GetPreferences();
  // With the high-resolution preview on, the working image is built at the
  // output resolution and is the one saved: a new output resolution then
  // needs a rebuild as well, or the saved file keeps the old one.
  const bool outputImage = installed.GetPreviewHiResData();
  // Compares the installed record with the copy, so this must come before the assignment. Changing
  // the output resolution from 300 to 600 asks for a rebuild only while the high-resolution
  // preview is on; a new creator or folder never does.
  const bool rebuild = installed.GetPixelMode() != mPreferences.GetPixelMode() ||
                       installed.GetAntiAlias() != mPreferences.GetAntiAlias() ||
                       installed.GetProfileName() != mPreferences.GetProfileName() ||
                       installed.GetPreviewResolution() != mPreferences.GetPreviewResolution() ||
                       installed.GetIncludeFrames() != mPreferences.GetIncludeFrames() ||
                       (outputImage && installed.GetOutputResolution() != mPreferences.GetOutputResolution());
  if (rebuild) {
    // This has to be a real copy, because the next line overwrites the record the reference names.
    // If the rebuild fails, the old settings return in full, including those that needed no
    // rebuild, and the dialog still closes.
    const Preferences previous = installed;
    installed = mPreferences;
    if (!obj->RebuildImage()) installed = previous;
  } else {
    installed = mPreferences;
  }
  return true;
}
