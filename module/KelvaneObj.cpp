#include "module/KelvaneObj.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "channels/ChannelStoreSupport.h"
#include "colour/ColorTransforms.h"
#include "colour/engine/ColorSyncMatching.h"
#include "dialogs/CDialogBoss.h"
#include "dialogs/CTrackerRef.h"
#include "dialogs/EventDispatcher.h"
#include "dialogs/XDialogBoss.h"
#include "dialogs/XTabbedDialogBoss.h"
#include "display/OGLEnvironment.h"
#include "display/ScreenDrawing.h"
#include "engine/CPrivateImageEngine.h"
#include "foundation/Alerts.h"
#include "foundation/CDatabase.h"
#include "foundation/CFileSpec.h"
#include "foundation/CSession.h"
#include "foundation/CStringTable.h"
#include "foundation/DrawingGuards.h"
#include "foundation/FileHelpers.h"
#include "foundation/LHandleStream.h"
#include "foundation/Utilities.h"
#include "host/HostColourValues.h"
#include "host/QZCall.h"
#include "host/QZDocuments.h"
#include "host/QZEntry.h"
#include "host/QZGuards.h"
#include "host/QZPages.h"
#include "host/QZPictures.h"
#include "hostapi/QZPublished.h"
#include "module/controller/CPixelEngineDrawer.h"
#include "module/controller/CProgressBarObj.h"
#include "module/controller/CTaskThermObj.h"
#include "module/controller/CompositeFile.h"
#include "toolbox/CarbonEvents.h"
#include "toolbox/Events.h"
#include "toolbox/MacWindows.h"
#include "toolbox/Quickdraw.h"
#include "toolbox/Memory.h"
#include "toolbox/OSUtils.h"

#include "module/controller/CPageItemIEController.h"
#include "module/pageitems/CPageItemImageEngine.h"
#include "module/pageitems/CZVGPageItem.h"
#include "module/styles/CEffectSettings.h"
#include "module/styles/TStyleObj.h"
#include "module/ui/CreateTabDialog.h"
#include "module/ui/EffectsDialogBoss.h"
#include "module/ui/ModuleDialogs.h"
#include "module/ui/PreviewTabDialog.h"
#include "dialogs/URegistrar.h"

namespace {

// Boss and dialog-reference classes of the module's windows and tabs.
constexpr SInt32 kEffectsDialogBoss = 'ebos';
constexpr SInt32 kEffectsDialogID = 29800;
constexpr SInt32 kModalDialogBoss = 'xbs1';
constexpr SInt32 kLayersTab = 'ctab';
constexpr SInt32 kPreviewTab = 'ptab';
constexpr SInt32 kNameDialog = 'name';
constexpr SInt32 kStylesDialog = 'styl';
constexpr SInt32 kPreferencesDialog = 'pref';
constexpr SInt32 kNameStyleDialog = 'nstl';
// Window commands registered without a menu ask for this type (a modal
// dialog).
constexpr TWindowType kMenulessModal = 3;

// String lists of the module's resources.
constexpr SInt32 kModuleStrings = 20000;
constexpr SInt32 kTabTitles = 20200;
constexpr SInt32 kErrorStrings = 20100;
constexpr SInt32 kImageBaseName = 18;
constexpr SInt32 kSavingText = 23;
constexpr SInt32 kWritingText = 24;
constexpr SInt32 kRebuildingText = 25;
constexpr SInt32 kAddLayersText = 26;
// The effect styles: their record type and their names list.
constexpr UInt32 kStyleRecordType = TSysType(UInt32('ssty'));
constexpr SInt32 kStyleStrings = 26000;

// Key codes of Command and Control.
constexpr UInt16 kCommandKey = 55;
constexpr UInt16 kControlKey = 59;
constexpr SInt32 kHighResolution = 300;

constexpr UInt32 kPreferencesType = TSysType(UInt32('PREF'));
// Records copied into an empty preference database.
constexpr UInt32 kTabbedWindowListType = TSysType(UInt32('TBWL'));
constexpr UInt32 kDialogStateType = TSysType(UInt32('DBOS'));
constexpr SInt32 kSeedRecordID = 20000;

// The published function as other modules call it: plain types in, the
// main object's CompositeBoxes behind it.
SInt32 PublishedCompositeBoxes(const SInt32* boxes, SInt32 count, SInt16 document, UInt32 imageType,
                               SInt32 outputResolution, SInt32 pixelMode, const FSSpec* file,
                               QZCompositePlacement* placement) {
  try {
    // An empty list asks for nothing: answered at once, as a done job.
    if (count == 0) return 0;
    if (file == nullptr || count < 0 || boxes == nullptr) return kQZCompositeNothingWritten;
    const std::vector<SInt32> list(boxes, boxes + count);
    return KelvaneObj::CompositeBoxes(list, document, imageType, outputResolution, PixelMode(pixelMode),
                                      CFileSpec(*file), placement);
  } catch (...) {
    // Nothing crosses into the calling module.
    return kQZCompositeNothingWritten;
  }
}

// The controller as the document-change code sees it.
class ControllerChanges : public IDocumentChangeController {
public:
  explicit ControllerChanges(CPageItemIEController& c) : mController(c) {}
  void ColorChanged(SInt16 colour) override { mController.ColorChanged(colour); }
  void DocumentChanged() override { mController.DocumentChanged(); }
  bool HasImage() const override { return mController.HasImage(); }
  double GetDPI() const override { return mController.GetDPI(); }
  PixelMode GetPixelMode() const override { return mController.GetPixelMode(); }
  std::string GetProfileName() const override { return mController.GetProfileName(); }
  void StartProgressBar(const std::string& text, SInt32 tasks) override { mController.StartProgressBar(text, tasks); }
  void DoPendingUpdates(bool respectDelay) override { mController.DoPendingUpdates(respectDelay); }
  bool Rebuild() override { return mController.Rebuild(); }
  void EndProgressBar() override { mController.EndProgressBar(); }

private:
  CPageItemIEController& mController;
};

// The image settings of the preferences record.
class PreferenceSettings : public IImageSettings {
public:
  explicit PreferenceSettings(Preferences& p) : mPrefs(p) {}
  SInt32 GetPreviewResolution() const override { return mPrefs.GetPreviewResolution(); }
  void SetPreviewResolution(SInt32 dpi) override { mPrefs.SetPreviewResolution(dpi); }
  PixelMode GetPixelMode() const override { return mPrefs.GetPixelMode(); }
  void SetPixelMode(PixelMode mode) override { mPrefs.SetPixelMode(mode); }
  std::string GetProfileName() const override { return mPrefs.GetProfileName(); }
  void SetProfileName(const std::string& name) override { mPrefs.SetProfileName(name); }
  bool GetAutoUpdateState() const override { return mPrefs.GetAutoUpdateState(); }

private:
  Preferences& mPrefs;
};

}  // namespace

// ===========================================================================
// KelvaneObj

KelvaneObj* KelvaneObj::sKelvaneObj = nullptr;

qzObj* initqzObj() {
  KelvaneObj* obj = new KelvaneObj;
  return obj;
}

KelvaneObj::KelvaneObj() : qzObj(kDeveloperID), mSuppressPictureDrawing(false) {
  sKelvaneObj = this;
  // Colour management first: the matching engine into the host's ColorSync,
  // the transform factories and dither kinds into the pixel engines.
  InstallColourManagement();
  InstallHostColourValues();
  // Engines draw into windows and make pictures through the screen drawing.
  display::InstallScreenDrawing();
  // The window classes the host's window commands open.
  EffectsDialogBoss::RegisterClass();
  // The host-bound bosses the module's window commands open: modal dialogs
  // and floating tabbed palettes.
  TXDialogBossRegistrar<XModalDialogBoss>::Register();
  TXTabbedDialogBossRegistrar<XFloatingTabbedDialogBoss>::Register();
  // The palette's two tabs, made by the class registry when the host opens
  // the palette.
  TRegistrar<CreateTabDialog>::Register();
  TRegistrar<PreviewTabDialog>::Register();
}

KelvaneObj::~KelvaneObj() {
  // The store's destructor discards the style changes that were not saved.
  ReleaseStyles();
  delete mController;
  mController = nullptr;
  if (sKelvaneObj == this) sKelvaneObj = nullptr;
  // What colour management keeps for the process goes with the module: the
  // bundle is unloaded, and nothing would reach it any longer.
  ReleaseColourManagement();
  // The host's ColorSync must not call into a module that may be unloaded.
  RemoveEngineMatching();
  // Nor may the shared OpenGL context outlive it.
  (void)display::ShutDownOGL();
}

bool KelvaneObj::CheckHostVersion(const zvginforec*) const { return false; }

SInt32 KelvaneObj::setup(qzsetuprec* rec) {
  try {
    PurgeMem(FreeMem());
    if (MaxBlock() > kMinimumFreeBlock) return qzObj::setup(rec);
    util::ErrorAlert(
        "Kelvane requires at least 20 mb of free memory to load. Please allocate more memory to "
        "ZelvoPagora.");
  } catch (...) {
    // The alert could not be shown; set-up fails all the same.
  }
  return kQZFailure;
}

void KelvaneObj::XRequestForOpcodes(UInt32&) {
  RequestOpcode(kQZCBClose, kQZDefaultPriority);
  RequestOpcode(kQZCBRevert, kQZDefaultPriority);
  RequestOpcode(kQZCBEditSave, kQZDefaultPriority);
  RequestOpcode(kQZCBDocChange, kQZDefaultPriority);
  RequestOpcode(kQZCBSwitchOut, kQZDefaultPriority);
  RequestOpcode(kQZCBDrawPicture, kQZDefaultPriority);
  RequestOpcode(kQZCBOpenPalettes, kQZDefaultPriority);
}

void KelvaneObj::XRequestForCommands(SInt32) {
  mEffectsCommand = XAddWindowCommand(kEffectsDialogBoss, kEffectsDialogID, kMenulessModal);
  const std::string moduleName = GetStringByIndex(kModuleStrings, 0);
  mLayersTabCommand =
      XAddTabbedPaletteCommand(kViewMenuID, moduleName + " " + GetStringByIndex(kTabTitles, 0), kLayersTab);
  mPreviewTabCommand =
      XAddTabbedPaletteCommand(kViewMenuID, moduleName + " " + GetStringByIndex(kTabTitles, 1), kPreviewTab);
  for (SInt32 dialog : {kNameDialog, kStylesDialog, kPreferencesDialog, kNameStyleDialog})
    XAddWindowCommand(kModalDialogBoss, dialog, kMenulessModal);
  // The classes those commands open.
  RegisterModuleDialogs();
}

void KelvaneObj::XRequestForToolBarCommands(SInt32) {}

void KelvaneObj::RebuildPreferences() {
  CSession* session = CSession::Instance();
  CDatabase* resources = session->GetSessionDatabase();
  CDatabase* preferences = session->GetPreferenceDatabase();
  // The seed records of the tabbed windows and the dialogs' saved state go
  // over byte for byte; a resource file without one has nothing to seed.
  for (const UInt32 type : {kTabbedWindowListType, kDialogStateType}) {
    if (!resources->Exists(type, kSeedRecordID)) continue;
    LByteStream bytes;
    resources->GetData(type, kSeedRecordID, bytes, true, LStream::kBigEndian);
    preferences->PutData(type, kSeedRecordID, bytes);
  }
  // The style names, which the style store keeps in the preferences.
  if (resources->Exists(kCStringTableResType, kStyleStrings)) {
    CStringTable names;
    resources->GetData(kCStringTableResType, kStyleStrings, names, true, LStream::kHostEndian);
    preferences->PutData(kCStringTableResType, kStyleStrings, names);
  }
  preferences->Save();
}

void KelvaneObj::XPreFlight() {
  // A missing or unreadable record leaves the defaults.
  try {
    Preferences stored = mPreferences;
    GetPreference(kPreferencesType, kPreferencesID, stored);
    mPreferences = stored;
  } catch (...) {
  }
  // The shared OpenGL context of the preview's drawers; without it they
  // draw nothing through OpenGL, and the answer changes nothing here.
  (void)display::StartUpOGL();
  // Command and Control held: the live image is built at 300 dpi.
  KeyMap keys;
  GetKeys(keys);
  if (IsKeyDown(keys, kCommandKey) && IsKeyDown(keys, kControlKey)) {
    mPreferences.SetPreviewHiResData(true);
    mPreferences.SetPreviewResolution(kHighResolution);
    mPreferences.SetOutputResolution(kHighResolution);
  } else {
    mPreferences.SetPreviewHiResData(false);
  }
  if (mController == nullptr) mController = new CPageItemIEController(!mPreferences.GetPreviewHiResData());
}

void KelvaneObj::XPostFlight() {
  SetPreference(kPreferencesType, kPreferencesID, mPreferences);
  // The record reaches the preference file now: nothing later writes it.
  CSession::Instance()->GetPreferenceDatabase()->Save();
}

void KelvaneObj::XSwitchLanguage(SInt32 language) {
  mDuplicateStyleNameMessage = XSetErrorMessage(kErrorStrings, 9, 0);
  mUnableToWriteMessage = XSetErrorMessage(kErrorStrings, 10, 0);
  // The style store's names in the new language.  A localised resource
  // file without the list keeps the names the store has; the language
  // switch goes on either way.
  if (TStyleObj<CEffectSettings>* styles = GetStyles()) {
    try {
      CStringTable names;
      CSession::Instance()->GetSessionDatabase()->GetData(kCStringTableResType, kStyleStrings, names, true,
                                                          LStream::kHostEndian);
      styles->ApplyLocalizedStringTable(names);
    } catch (const std::exception& e) {
      LOGPROC("style names of the language not read (%s)", e.what());
    }
  }
  qzObj::XSwitchLanguage(language);
}

bool KelvaneObj::XHandleCommand(UInt16 command) {
  mDocumentChanges.HandleCommand(command);
  return qzObj::XHandleCommand(command);
}

void KelvaneObj::qzeditsave(qzeditsaverec* rec) {
  if (mController == nullptr) return;
  ControllerChanges controller(*mController);
  mDocumentChanges.EditSave(rec, &controller);
}

void KelvaneObj::DocumentChanged() {
  if (mController == nullptr) return;
  ControllerChanges controller(*mController);
  PreferenceSettings settings(mPreferences);
  mDocumentChanges.DocumentChanged(&controller, settings, GetStringByIndex(kModuleStrings, kRebuildingText));
}

bool KelvaneObj::RebuildImage() {
  if (mController == nullptr) return false;
  ControllerChanges controller(*mController);
  PreferenceSettings settings(mPreferences);
  return mDocumentChanges.RebuildImage(&controller, settings, GetStringByIndex(kModuleStrings, kRebuildingText));
}

TStyleObj<CEffectSettings>* KelvaneObj::GetStyles() {
  if (mStyles == nullptr)
    mStyles = new TStyleObj<CEffectSettings>(*CSession::Instance()->GetPreferenceDatabase(), kStyleRecordType,
                                             kStyleStrings);
  return mStyles;
}

void KelvaneObj::ReleaseStyles() {
  delete mStyles;
  mStyles = nullptr;
}

void KelvaneObj::openpalettes() { qzObj::openpalettes(); }

void KelvaneObj::idle() {
  if (CBlockIdle::IsBlocked()) return;
  if (mController != nullptr) {
    // The host's event record need not be aligned: its kind is read bytewise.
    UInt16 what = nullEvent;
    if (_myevent != nullptr) std::memcpy(&what, _myevent, sizeof what);
    const bool isNullEvent = what == nullEvent;
    if (isNullEvent && mPreferences.GetAutoUpdateState()) mController->DoPendingUpdates(true);
    else mController->ResetUpdateDelay();
    try {
      TrackPreviewMouse();
    } catch (const std::exception& e) {
      util::ErrorAlert(e.what());
    } catch (...) {
      util::ErrorAlert("Unknown exception caught in KelvaneObj::idle.");
    }
  }
  qzObj::idle();
}

void KelvaneObj::TrackPreviewMouse() {
  if (_myevent == nullptr) return;
  // The host's event record need not be aligned: it is worked on in a copy
  // and written back whole.
  EventRecord event;
  std::memcpy(&event, _myevent, sizeof event);
  if (event.what != mouseDown) return;
  // Only while the preview tab and the effects dialog are both open.
  if (GetDialogBoss(mPreviewTabCommand) == nullptr || GetDialogBoss(mEffectsCommand) == nullptr) return;
  WindowRef window = nullptr;
  const WindowPartCode part = FindWindow(event.where, &window);
  CDialogBoss* boss = window != nullptr ? EventDispatcher::GetDialogBoss(window) : nullptr;
  if (boss == nullptr) return;
  PreviewTabDialog* preview = dynamic_cast<PreviewTabDialog*>(boss->GetDialogRef());
  if (preview == nullptr) return;
  CSavePort port(window);
  if (part != inContent) return;
  const CPixelEngineDrawer* drawer = mController->GetPreviewDrawer();
  if (drawer == nullptr) return;
  // The drawer draws at once while the mouse is tracked, and as before
  // afterwards, also when tracking fails.
  struct AsynchronousState {
    explicit AsynchronousState(const CPixelEngineDrawer* d) : drawer(d), saved(d->GetAsynchronousState()) {
      drawer->SetAsynchronousState(false);
    }
    ~AsynchronousState() { drawer->SetAsynchronousState(saved); }
    const CPixelEngineDrawer* drawer;
    bool saved;
  } keep(drawer);

  CTrackerRef tracker(event);
  preview->Track(tracker);
  tracker.MouseCapture();
  while (StillDown()) {
    Point where;
    GetMouse(&where);
    LocalToGlobal(&where);
    event.where = where;
    tracker(&event);
    preview->Track(tracker);
    RunCurrentEventLoop(0.001);
  }
  event.what = mouseUp;
  tracker(&event);
  preview->Track(tracker);
  tracker.ReleaseMouseCapture();
  // The host sees no mouse-down: the click was the preview's.
  event.what = nullEvent;
  std::memcpy(_myevent, &event, sizeof event);
}

void KelvaneObj::switchout() { CPrivateImageEngine::SwitchOut(); }

void KelvaneObj::misc_close() {
  if (mController != nullptr) mController->RemoveImage();
}

void KelvaneObj::misc_revert() {
  if (mController != nullptr) mController->RemoveImage();
}

void KelvaneObj::drawpicture(qz_drawpicturerec* rec) {
  if (!mSuppressPictureDrawing) return;
  rec->skip = 1;
  rec->result = kQZDontDrawPicture;
}

SInt16 KelvaneObj::qzaddfunchandle(Handle& handle, SInt32& a, SInt32& b) {
  // A native pointer: eight bytes here.
  handle = NewHandleClear(sizeof(QZCompositeBoxesProc));
  SInt16 result = 0;
  if (handle != nullptr) {
    const QZCompositeBoxesProc proc = &PublishedCompositeBoxes;
    BlockMoveData(&proc, *handle, sizeof(proc));
  } else {
    result = MemError();
  }
  a = 2;
  b = 0;
  return result;
}

void KelvaneObj::DisplayDuplicateStyleNameError() const {
  QZCall<qzslot::error14_showmessage>(mDuplicateStyleNameMessage);
}

void KelvaneObj::DisplayUnableToWriteToFileError() const {
  QZCall<qzslot::error14_showmessage>(mUnableToWriteMessage);
}

// ===========================================================================
// Generated file names

void KelvaneObj::MakeImageFileName(std::string& name) {
  name = GetStringByIndex(kModuleStrings, kImageBaseName) + std::to_string(mImageCounter);
  ++mImageCounter;
}

void KelvaneObj::AppendImageFileName(CFileSpec& spec) {
  std::string base = GetStringByIndex(kModuleStrings, kImageBaseName);
  const std::string suffix = compositefile::SuffixFor(mPreferences.GetImageType());
  // Names are at most 255 bytes where a file is named by a long-name
  // reference.  This one travels in a file specification (an FSSpec): the
  // image file's stream is opened through it, its Finder type and creator
  // are set through it and the host places the picture by it, and a new
  // file's specification holds 31 bytes of name.  So the base gives way to
  // that limit, and the number and the suffix always fit: a name cut to fit
  // the file record would lose them, and every further name tried would be
  // the same one.
  constexpr size_t kLimit = std::min<size_t>(255, size_t(kMaxFileNameLength));
  spec.SetFileName(compositefile::GeneratedName(base, std::to_string(mImageCounter++), suffix, kLimit));
  while (spec.Exists())
    spec.SetFileName(compositefile::GeneratedName(base, std::to_string(mImageCounter++), suffix, kLimit));
}

// ===========================================================================
// Saving and the published function (they drive the page-item controller)

SInt32 KelvaneObj::Save() {
  if (mController == nullptr) return 0;
  mController->DoPendingUpdates(false);
  if (!mController->HasImage()) {
    SysBeep(1);
    return 0;
  }
  // Option held at the event that gave the command keeps the working image
  // after placing.
  CTrackerRef tracker;
  EventDispatcher::GetTrackerRef(tracker);
  const bool option = tracker.IsMacOptionKeyDown();
  if (mController->VerifyPictures() != 0) return 0;
  SaveImage(!option);
  return 0;
}

void KelvaneObj::SaveImage(bool removeWorkingImage) {
  CSavePort port;
  qzutil::SelectCurrentDocument();
  if (mController == nullptr) return;
  CPageItemIEController* saver = mController;
  std::unique_ptr<CPageItemIEController> temporary;
  bool allReal = mController->GetDPI() == double(mPreferences.GetOutputResolution());
  for (SInt32 i = 0; allReal && i < mController->GetEntryCount(); ++i)
    if (const CPageItemEntry* entry = mController->GetPageEntryByIndex(i)) allReal = entry->HasRealData();
  if (!mPreferences.GetPreviewHiResData() && !allReal) {
    temporary = std::make_unique<CPageItemIEController>(false);
    saver = temporary.get();
  }
  UInt32 type = mPreferences.GetImageType();
  CFileSpec spec;
  auto ask = [&]() -> bool {
    std::string name;
    MakeImageFileName(name);
    if (saver->SelectSaveLocation(name, mController, spec, &type)) return true;
    --mImageCounter;
    if (mImageCounter < 1) mImageCounter = 1;
    return false;
  };
  const SInt32 method = mPreferences.GetLocationMethod();
  if (method == 2 || method == 3) {
    bool folder = false;
    if (method == 2) {
      spec = mPreferences.GetLocationSpec();
      folder = util::FolderExists(spec);
    } else if (qzutil::getdocumentspec(spec)) {
      spec = CFileSpec(spec.GetDirectoryName());
      folder = util::FolderExists(spec);
    }
    if (folder) {
      AppendImageFileName(spec);
    } else {
      if (!ask()) return;
      mPreferences.SetImageType(type);
      mPreferences.SetLocationSpec(spec);
    }
  } else if (!ask()) {
    return;
  }
  if (util::FileIsLocked(spec)) {
    DisplayUnableToWriteToFileError();
    return;
  }
  saver->StartProgressBar(GetStringByIndex(kModuleStrings, kSavingText), 2);
  try {
    if (!mPreferences.GetAutoUpdateState()) mController->DoPendingUpdates(false);
    if (saver == mController) {
      saver->NextProgressBarTask();
    } else if (!saver->Copy(*mController, true, true)) {
      saver->EndProgressBar();
      return;
    }
    saver->SetMinCanvasMargin(0.0);
    saver->AdjustCanvas();
    saver->DisableCancel();
    saver->SetProgressBarText(GetStringByIndex(kModuleStrings, kWritingText));
    // The file replaces one of the same name only once it is complete.
    if (saver->Save(spec, type)) {
      spec.SetFileType(compositefile::FinderTypeFor(type));
      spec.SetFileCreator(TSysType(mPreferences.GetImageCreator()));
      saver->Place(spec);
      if (removeWorkingImage) mController->RemoveImage();
    }
  } catch (...) {
    saver->EndProgressBar();
    throw;
  }
  saver->EndProgressBar();
}

namespace {

// What the published function says of a picture it will not composite.
std::string PictureProblemText(const CPageItemIEController::PictureProblem& p) {
  std::string text = "The picture ";
  if (!p.name.empty()) text += "\"" + p.name + "\" ";
  text += "of box " + std::to_string(p.box);
  switch (p.status) {
    case kQZImageStatusMissing: text += " is missing"; break;
    case kQZImageStatusModified: text += " has changed since it was imported"; break;
    case kQZImageStatusWrongType: text += " is not of a type that can be read or drawn here"; break;
    default: text += " cannot be read: the file is damaged or incomplete"; break;
  }
  return text + ". No image was made.";
}

// The image engine keeps every layer's channels beyond its memory budget in
// one disk cache per image, which holds at most 2 GB.  A layer takes there
// about three times its colour planes and transparency over the area of
// its box (its channels, and the content and mattes it is built from).
constexpr double kCacheBytesPerChannelPixel = 3.0;

// The disk cache the layers of the boxes need at `dpi`, by that measure.
double CacheBytesNeeded(const std::vector<SInt32>& boxes, SInt32 dpi, PixelMode mode) {
  const SInt32 primaries = getPrimaryCount(mode);
  const double channels = (primaries > 0 ? primaries : 4) + 1;
  const double pixelsPerPoint = dpi / 72.0;
  std::vector<SInt32> seen;
  double pixels = 0;
  for (SInt32 box : boxes) {
    if (std::find(seen.begin(), seen.end(), box) != seen.end()) continue;
    seen.push_back(box);
    const CPageItem item(box);
    if (!item.IsValid()) continue;
    const CRect b = item.GetBoundingBox(true);
    pixels += (std::ceil(b.Width() * pixelsPerPoint) + 2) * (std::ceil(b.Height() * pixelsPerPoint) + 2);
  }
  return pixels * channels * kCacheBytesPerChannelPixel;
}

// Refuses, before any work, a composite whose layers the disk cache cannot
// hold, naming the limit and the highest resolution it allows.
bool CacheCanHold(const std::vector<SInt32>& boxes, SInt32 dpi, PixelMode mode) {
  const double needed = CacheBytesNeeded(boxes, dpi, mode);
  const double limit = double(channelstore::kMaxCacheFileLength);
  if (needed <= limit) return true;
  const SInt32 highest = SInt32(std::floor(dpi * std::sqrt(limit / needed)));
  char text[400];
  std::snprintf(text, sizeof text,
                "At %d dpi the layers of these boxes need about %.1f GB of disk cache, more than the 2 GB an image "
                "can keep there. The highest resolution for them is about %d dpi. No image was made.",
                int(dpi), needed / double(SInt64(1) << 30), int(highest));
  util::ErrorAlert(text);
  return false;
}

// The image's layers lie on one spread, the first layer's: the controller
// leaves a box of another spread out.  A list of boxes of several spreads
// would give an image without some of them, which ones hanging on the
// order of the list; it is refused before any work, each box named with
// its spread as the host records it (a box of a master page that is not
// shown is on no spread).  Boxes that are no box are not counted: the
// controller skips them.
bool OnOneSpread(const std::vector<SInt32>& boxes) {
  std::vector<std::pair<SInt16, std::vector<SInt32>>> spreads;
  for (SInt32 box : boxes) {
    if (box == 0 || !CPageItem(box).IsValid()) continue;
    const SInt16 spread = qzutil::getspread(box);
    auto it = std::find_if(spreads.begin(), spreads.end(), [spread](const auto& s) { return s.first == spread; });
    if (it == spreads.end()) it = spreads.insert(spreads.end(), {spread, {}});
    if (std::find(it->second.begin(), it->second.end(), box) == it->second.end()) it->second.push_back(box);
  }
  if (spreads.size() <= 1) return true;
  std::string text = "The boxes lie on different spreads: ";
  for (size_t s = 0; s < spreads.size(); ++s) {
    const std::vector<SInt32>& ids = spreads[s].second;
    text += s == 0 ? "" : s + 1 == spreads.size() ? " and " : ", ";
    text += ids.size() == 1 ? "box " : "boxes ";
    for (size_t i = 0; i < ids.size(); ++i)
      text += (i == 0 ? "" : i + 1 == ids.size() ? " and " : ", ") + std::to_string(ids[i]);
    text += spreads[s].first == 0 ? " on a master page" : " on spread " + std::to_string(spreads[s].first);
  }
  util::ErrorAlert(text + ". An image is made of the boxes of one spread. No image was made.");
  return false;
}

// A group is made one layer of all its members, nested groups' included: a
// list that names a group and one of its members as well would make that
// member twice, once in the group's layer and once as a layer of its own,
// and the image would hang on the list's order (the group's layer takes the
// settings of whichever comes first).  The host never selects a group with
// one of its members; such a list is refused before any work, each box
// named with the listed group it belongs to.
bool NoGroupWithItsMembers(const std::vector<SInt32>& boxes) {
  const auto listed = [&boxes](SInt32 id) { return std::find(boxes.begin(), boxes.end(), id) != boxes.end(); };
  // Groups in groups are followed outwards a bounded number of steps: a
  // document's groups cannot go round in a circle forever.
  constexpr int kDeepestNesting = 256;
  std::vector<std::pair<SInt32, SInt32>> found;  // member, group
  for (SInt32 box : boxes) {
    if (box == 0 || !CPageItem(box).IsValid()) continue;
    if (std::any_of(found.begin(), found.end(), [box](const auto& f) { return f.first == box; })) continue;
    SInt32 group = CPageItem(box).GetParentGroupID();
    for (int step = 0; group != 0 && group != box && step < kDeepestNesting; ++step) {
      if (listed(group)) {
        found.emplace_back(box, group);
        break;
      }
      group = CPageItem(group).GetParentGroupID();
    }
  }
  if (found.empty()) return true;
  std::string text;
  for (size_t i = 0; i < found.size(); ++i)
    text += (i == 0 ? "Box " : i + 1 == found.size() ? " and box " : ", box ") + std::to_string(found[i].first) +
            " is a member of group " + std::to_string(found[i].second);
  util::ErrorAlert(text + ": a group is made one layer with its members, so name either the group or its members. "
                          "No image was made.");
  return false;
}

}  // namespace

namespace {

// The work of the published function once the document and the settings
// are in place: answers whether the composite took the file's place.  A
// failure the module reports while it works (a box whose layer or matte
// could not be made, a picture it cannot read, a file that could not be
// written) means the file would not be the composite asked for: nothing is
// written then.  The image is written beside the file first and takes the
// file's place only when the whole work went well, so a failure leaves
// whatever was at the file's place as it was.
bool CompositeInto(KelvaneObj& obj, const std::vector<SInt32>& boxes, UInt32 imageType, SInt32 dpi,
                   PixelMode mode, const CFileSpec& file, QZCompositePlacement* placement) {
  const UInt32 reportsBefore = MessagesShown();
  const auto quiet = [reportsBefore]() { return MessagesShown() == reportsBefore; };
  // A place no file can be written to, boxes of several spreads, a group
  // listed with one of its members and layers the disk cache cannot hold
  // are refused before any work.
  compositefile::CheckTarget(file);
  if (!OnOneSpread(boxes)) return false;
  if (!NoGroupWithItsMembers(boxes)) return false;
  if (!CacheCanHold(boxes, dpi, mode)) return false;
  CPageItemIEController controller(false);
  // The work shows its progress (layers, then the writing) as any long
  // job of the module does; the bar is closed on every way out.
  struct Bar {
    CPageItemIEController& c;
    ~Bar() { c.EndProgressBar(); }
  } bar{controller};
  controller.StartProgressBar(obj.GetStringByIndex(kModuleStrings, kAddLayersText), 1);
  // Whoever called asked for this work and waits for it: its progress is
  // shown from the start, not only once it has taken a second.
  if (CProgressBarObj* shown = controller.GetProgressBar()) {
    try {
      shown->GetThermObj()->Open(true);
    } catch (const CException&) {
      // Without its dialog resource the work goes on unseen.
    }
  }
  controller.AddMultipleLayers(boxes);
  if (controller.ProgressBarCanceled() || !quiet()) return false;
  if (!controller.HasImage()) {
    util::ErrorAlert("None of the boxes can be made a layer. No image was made.");
    return false;
  }
  // The pictures are checked as the save command checks them; with no one
  // to ask whether to go on, a picture the host reports missing, changed,
  // unreadable or damaged keeps the composite from being written, and each
  // such picture is named.
  const std::vector<CPageItemIEController::PictureProblem> problems = controller.FindPictureProblems();
  for (const CPageItemIEController::PictureProblem& p : problems) util::ErrorAlert(PictureProblemText(p));
  if (!problems.empty()) return false;
  controller.AddProgressBarTask(2);
  controller.NextProgressBarTask();
  controller.DisableCancel();
  controller.SetProgressBarText(obj.GetStringByIndex(kModuleStrings, kSavingText));
  // The save writes beside the file and moves the image into its place
  // only when no failure was reported while it was written.
  if (!controller.Save(file, imageType, quiet)) return false;
  // Where the image lies, worked out as the save command's placing works
  // it out, in the document the boxes are in.
  CPageItemIEController::Placement where;
  if (placement != nullptr && controller.GetPlacement(where)) {
    const CPageItemImageEngine* image = controller.GetImageEngine();
    const auto fixed = [](double v) { return Fixed(SInt32(std::trunc(v * 65536.0))); };
    QZCompositePlacement out{};
    out.bounds = where.bounds;
    out.offseth = fixed(where.offset.x);
    out.offsetv = fixed(where.offset.y);
    out.reference = where.reference;
    out.width = image->width();
    out.height = image->height();
    out.resolution = tolong(image->dpi());
    out.items = fixedrect{fixed(where.items.top), fixed(where.items.left), fixed(where.items.bottom),
                          fixed(where.items.right)};
    out.marginTop = tolong(where.margin.top);
    out.marginLeft = tolong(where.margin.left);
    out.marginBottom = tolong(where.margin.bottom);
    out.marginRight = tolong(where.margin.right);
    *placement = out;
  }
  return true;
}

}  // namespace

SInt32 KelvaneObj::CompositeBoxes(const std::vector<SInt32>& boxes, SInt16 document, UInt32 imageType,
                                  SInt32 outputResolution, PixelMode pixelMode, const CFileSpec& file,
                                  QZCompositePlacement* placement) {
  // Nothing to do: the current document and the preferences stay untouched.
  if (boxes.empty()) return 0;
  KelvaneObj* obj = GetKelvaneObj();
  if (obj == nullptr) return kQZCompositeNothingWritten;
  CQZSaveCurDoc keepDocument;
  QZCall<qzslot::getsetdoc2_setcurdoc>(document);
  // The controller built for the job works at the arguments' resolution and
  // mode; the preferences get theirs back on every way out.
  struct KeepImageSettings {
    Preferences& prefs;
    const SInt32 resolution;
    const PixelMode mode;
    explicit KeepImageSettings(Preferences& p)
        : prefs(p), resolution(p.GetOutputResolution()), mode(p.GetPixelMode()) {}
    ~KeepImageSettings() {
      prefs.SetOutputResolution(resolution);
      prefs.SetPixelMode(mode);
    }
  } keepSettings(obj->GetPreferences());
  obj->GetPreferences().SetOutputResolution(outputResolution);
  obj->GetPreferences().SetPixelMode(pixelMode);
  bool written = false;
  try {
    written = CompositeInto(*obj, boxes, imageType, outputResolution, pixelMode, file, placement);
  } catch (...) {
    // Said as the save says it: nothing for a cancelled or ended work.
    CPageItemIEController::ReportFailure("KelvaneObj::CompositeBoxes()");
  }
  return written ? 0 : kQZCompositeNothingWritten;
}
