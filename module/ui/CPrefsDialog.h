// The module's preferences dialog: working colour mode and profile, preview
// and output resolutions, the file type, creator and folder of saved
// composite images, and the embed-profile, anti-aliasing and include-frames
// flags.  It edits a copy of the module's preferences and installs it only
// when the user confirms; a confirmed change of what the image is built
// from rebuilds the image, and a failed rebuild puts the old record back.
#pragma once

#include "dialogs/CDialogRef.h"
#include "module/ui/Preferences.h"
#include "pixels/PixelMode.h"

class CPrefsDialog : public CDialogRef {
public:
  static constexpr UInt32 kClassID = 'pref';
  static constexpr SInt32 kDialogID = 26100;

  // Items of dialog 26100.
  enum : SInt32 {
    kOKItem = 1,
    kCancelItem = 2,
    kModeItem = 4,
    kProfileLabelItem = 5,
    kProfileItem = 6,
    kPreviewResolutionItem = 8,
    kOutputResolutionItem = 11,
    kImageTypeItem = 14,
    kCreatorNameItem = 15,
    kCreatorButtonItem = 16,
    kLocationMethodItem = 19,
    kLocationPathItem = 20,
    kLocationButtonItem = 21,
    kLocationLabelItem = 22,
    kEmbedProfileItem = 23,
    kAntiAliasItem = 28,
    kIncludeFramesItem = 29,
  };
  // Items of the colour-mode pop-up.
  enum : SInt32 { kRGBModeItem = 1, kCMYKModeItem = 2, kGreyModeItem = 3 };
  // The item of the image-type pop-up that CMYK images cannot have.
  static constexpr SInt32 kPICTTypeItem = 7;
  // The resolutions the fields accept, in dots per inch.
  static constexpr double kMinResolution = 18;
  static constexpr double kMaxResolution = 600;

  explicit CPrefsDialog(LStream* stream);
  ~CPrefsDialog() override;

  void ListenToMessage(SInt32 message, void* parameter) override;
  UInt32 GetClassID() const override { return kClassID; }
  SInt32 GetDialogID() const override { return kDialogID; }
  void InitSelf() override;
  using CDialogRef::Verify;
  bool Verify() override;

  // Fills the profile pop-up with the installed profiles of `mode` and
  // selects the stored one (or the catalogue's default); false when
  // profiles cannot be listed.
  bool BuildProfileMenu(PixelMode mode) const;
  void SelectImageCreator();
  void SelectImageLocation();

  // The image type of a pop-up item ('TIFF' for any other item), and the
  // item of a type (1 for any other type).  Codes as the record holds them.
  static UInt32 ImageTypeOfItem(SInt32 item);
  static SInt32 ItemOfImageType(UInt32 type);

  // The working copy.
  const Preferences& GetWorkingPreferences() const { return mPreferences; }

private:
  void ShowLocation(bool chosenFolder);
  void ModeChosen(SInt32 item);

  Preferences mPreferences;
};
