// The module's main object: the one application object of the module, made
// when the host loads it and deleted after shut-down.  The host interface
// turns every host callback into a call of one of its handlers.
//
// This is the part of the main object the host interface needs: the host
// check, the memory check at set-up, the callbacks it asks for, its commands,
// and keeping the host from drawing pictures while the module renders a
// matte.  Its preferences, effect styles and page-item controller join it
// with the module core.
#pragma once

#include "host/qzObj.h"
#include "module/ui/Preferences.h"

class KelvaneObj : public qzObj {
public:
  // The module's developer id.
  static constexpr UInt32 kDeveloperID = 'DIZU';
  // Set-up needs a free block larger than this after purging.
  static constexpr SInt32 kMinimumFreeBlock = 20480000;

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
  // While picture drawing is suppressed the host is told to skip pictures.
  void drawpicture(qz_drawpicturerec* rec) override;

  // Set while the module has the host render a box for a matte.
  void SuppressPictureDrawing(bool suppress) { mSuppressPictureDrawing = suppress; }
  bool IsSuppressingPictureDrawing() const { return mSuppressPictureDrawing; }

  // The module's preferences.
  Preferences& GetPreferences() { return mPreferences; }
  const Preferences& GetPreferences() const { return mPreferences; }

  const TCommandID& GetEffectsCommand() const { return mEffectsCommand; }
  const TCommandID& GetLayersTabCommand() const { return mLayersTabCommand; }
  const TCommandID& GetPreviewTabCommand() const { return mPreviewTabCommand; }

private:
  static KelvaneObj* sKelvaneObj;

  TCommandID mEffectsCommand;
  TCommandID mLayersTabCommand;
  TCommandID mPreviewTabCommand;
  bool mSuppressPictureDrawing;
  Preferences mPreferences;
};
