// The module's main object: the one application object of the module, made
// when the host loads it and deleted after shut-down.  The host interface
// turns every host callback into a call of one of its handlers.
//
// It owns the preferences, the page-item image controller (from the first
// language callback on) and the counter of generated image names; it feeds
// the controller idle time, brings it in step with documents closing and
// reverting, keeps the host from drawing pictures while the module renders
// a matte, saves and places the composite, and publishes the function
// through which other host modules composite boxes into an image file.
#pragma once

#include <string>
#include <vector>

#include "host/qzObj.h"
#include "module/CDocumentChanges.h"
#include "module/pageitems/CBlockIdle.h"
#include "module/ui/Preferences.h"
#include "pixels/PixelMode.h"

class CEffectSettings;
struct QZCompositePlacement;
class CFileSpec;
class CPageItemIEController;
template <class T>
class TStyleObj;

class KelvaneObj : public qzObj {
public:
  // The module's developer id.
  static constexpr UInt32 kDeveloperID = 'DIZU';
  // Set-up needs a free block larger than this after purging.
  static constexpr SInt32 kMinimumFreeBlock = 20480000;
  // The preferences record in the preference database.
  static constexpr SInt32 kPreferencesID = 20000;

  KelvaneObj();
  ~KelvaneObj() override;

  // The one main object, null when there is none.
  static KelvaneObj* GetKelvaneObj() { return sKelvaneObj; }

  // Every host is accepted.
  bool CheckHostVersion(const zvginforec* info) const override;
  // Purges memory; with too little left the user is told and set-up fails.
  SInt32 setup(qzsetuprec* rec) override;
  void XRequestForOpcodes(UInt32& unused) override;
  void XRequestForCommands(SInt32 language) override;
  void XRequestForToolBarCommands(SInt32 language) override;
  // Seeds an empty preference database from the module's resources: the
  // saved tab-window list and dialog state, and the style names list.
  void RebuildPreferences() override;
  // First language callback: preferences, the key chord, the controller.
  void XPreFlight() override;
  // Shut-down: the preferences go to the preference database.
  void XPostFlight() override;
  void XSwitchLanguage(SInt32 language) override;
  void openpalettes() override;
  void idle() override;
  void switchout() override;
  void misc_close() override;
  void misc_revert() override;
  // While picture drawing is suppressed the host is told to skip pictures.
  void drawpicture(qz_drawpicturerec* rec) override;
  // Command 215 (the host's colour dialog) takes a copy of the colour
  // database; the dialog's edit-save rebuilds the layers whose colours
  // changed.
  bool XHandleCommand(UInt16 command) override;
  void qzeditsave(qzeditsaverec* rec) override;
  // The front document changed: the controller follows, and the image is
  // rebuilt when its settings differ from the preferences.
  void DocumentChanged();
  // Rebuilds the controller's image with the preferences' settings; false
  // without a controller or when no rebuild happened.
  bool RebuildImage();
  // The effect-style store, made on first use over the preference database.
  TStyleObj<CEffectSettings>* GetStyles();
  void ReleaseStyles();
  // The block holding the published compositing function.
  SInt16 qzaddfunchandle(Handle& handle, SInt32& a, SInt32& b) override;

  // Set while the module has the host render a box for a matte.
  void SuppressPictureDrawing(bool suppress) { mSuppressPictureDrawing = suppress; }
  bool IsSuppressingPictureDrawing() const { return mSuppressPictureDrawing; }

  Preferences& GetPreferences() { return mPreferences; }
  const Preferences& GetPreferences() const { return mPreferences; }
  // Null before the first language callback.
  CPageItemIEController* GetPageItemIEController() const { return mController; }

  const TCommandID& GetEffectsCommand() const { return mEffectsCommand; }
  const TCommandID& GetLayersTabCommand() const { return mLayersTabCommand; }
  const TCommandID& GetPreviewTabCommand() const { return mPreviewTabCommand; }

  // ---- saving and placing the composite ----
  // The save command: pending updates, then save and place (always 0).
  SInt32 Save();
  void SaveImage(bool removeWorkingImage);
  // The default name offered in the save dialog (the counter advances).
  void MakeImageFileName(std::string& name);
  // A free generated file name in the file reference's folder (the counter advances).
  void AppendImageFileName(CFileSpec& spec);
  SInt32 GetImageCounter() const { return mImageCounter; }
  void SetImageCounter(SInt32 counter) { mImageCounter = counter; }

  // ---- the published compositing function ----
  // Composites the boxes of `document` into `file` at the resolution and
  // mode given, with their stored effects.  Answers 0 when the file was
  // written or the list is empty (nothing asked, nothing done),
  // kQZCompositeNothingWritten otherwise; the preferences and the current
  // document are as they were before.  With `placement`, a written image's
  // place on the boxes' spread, as the save command would place it.
  static SInt32 CompositeBoxes(const std::vector<SInt32>& boxes, SInt16 document, UInt32 imageType,
                               SInt32 outputResolution, PixelMode pixelMode, const CFileSpec& file,
                               QZCompositePlacement* placement = nullptr);

  void DisplayDuplicateStyleNameError() const;
  void DisplayUnableToWriteToFileError() const;

private:
  // A mouse-down in the preview tab's content while the effects dialog is
  // open: the preview tracks the mouse until the button goes up, and the
  // host's event becomes a null event.
  void TrackPreviewMouse();

  static KelvaneObj* sKelvaneObj;

  Preferences mPreferences;
  SInt32 mImageCounter = 1;
  CPageItemIEController* mController = nullptr;
  TStyleObj<CEffectSettings>* mStyles = nullptr;
  CDocumentChanges mDocumentChanges;
  SInt16 mDuplicateStyleNameMessage = 0;
  SInt16 mUnableToWriteMessage = 0;
  TCommandID mEffectsCommand;
  TCommandID mLayersTabCommand;
  TCommandID mPreviewTabCommand;
  bool mSuppressPictureDrawing;
};
