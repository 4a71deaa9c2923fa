#include "module/KelvaneObj.h"

#include "colour/ColorTransforms.h"
#include "colour/engine/ColorSyncMatching.h"
#include "foundation/Alerts.h"
#include "host/HostColourValues.h"
#include "host/QZEntry.h"
#include "toolbox/Memory.h"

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

}  // namespace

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
}

KelvaneObj::~KelvaneObj() {
  if (sKelvaneObj == this) sKelvaneObj = nullptr;
  // The host's ColorSync must not call into a module that may be unloaded.
  RemoveEngineMatching();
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
}

void KelvaneObj::XRequestForToolBarCommands(SInt32) {}

void KelvaneObj::drawpicture(qz_drawpicturerec* rec) {
  if (!mSuppressPictureDrawing) return;
  rec->skip = 1;
  rec->result = kQZDontDrawPicture;
}
